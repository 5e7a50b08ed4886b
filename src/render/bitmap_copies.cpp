/*
 * Copies bitmaps between pixel formats with clipping, halving, colour tables and blending, and
 * builds shape drawing on top of that. A copy first cuts the target rectangle to the clip, then
 * picks one mode from the two formats and the alpha, and finally walks the drawn stretches of
 * rows, handing pixel pairs to that mode's small write function. Single shapes are placed in a
 * rectangle by alignment flags and copied once. Framed panels are tiled from up to nine pieces,
 * whose corners must be drawn before the edges because they set the edges' limits. Both shape
 * routines dispose of the colour tables they build.
 */
#include "render/bitmap_copies.h"

#include <algorithm>
#include <cstring>

#include "render/drawing_primitives.h"
#include "render/pixel_blending.h"
#include "shapes/collections.h"
#include "shapes/shading_tables.h"

namespace {

// The copy modes, by target depth, source kind and whether the call blends.
enum class copy_mode
{
    none,
    indexed_16,                     // table[s]
    indexed_transparent_16,         // table[s], index 0 left alone
    indexed_blended_16,             // table[s] blended at the call's level
    indexed_blended_transparent_16, //   and index 0 left alone
    same_16,                        // s
    from_555_to_565,
    from_565_to_555,
    from_32_to_555,
    from_32_to_565,
    alpha_index_16, // table[index] at the pixel's own level or the call's
    indexed_32,
    indexed_transparent_32,
    indexed_blended_32,
    indexed_blended_transparent_32,
    from_565_to_32,
    from_555_to_32,
    same_32,
    alpha_index_32
};

// Where the drawn pixels lie: the target rectangle, the target point of the
// source's top-left corner and the source columns and rows per target pixel.
struct copy_geometry
{
    // Already clipped, so the row walk does no further bounds checks on the target.
    rectangle2d drawn;
    int32_t     origin_x;
    int32_t     origin_y;
    int32_t     step; // 2 at half size
};

struct copy_parameters
{
    // Entries are in the target's pixel format; for a 16-bit target only the low half is stored.
    const uint32_t* color_table;
    const uint8_t*  tables; // null: blends write the colour
    // Zero asks for no blending; otherwise the top four bits are the level, so 0x8000 means level
    // 8.
    uint16_t        alpha;
    int16_t         format; // the target's
};

} // namespace

// Alpha-index sources: 16-bit pixels whose low byte is a colour index and
// bits 8-11 a transparency level.
static bool has_alpha_index_pixels(const bitmap_data* source)
{
    // With either of the two excluded flags, a 16-bit source is copied as plain colours instead.
    return source->bit_depth == 16 && (source->flags & bitmap_flag_alpha_index_other) &&
           !(source->flags & (bitmap_flag_transparent | bitmap_flag_not_remappable));
}

static copy_mode choose_indexed_mode(bool blended, bool transparent, bool thirty_two)
{
    // Indexed by 32-bit target, then blended, then transparent.
    static const copy_mode modes[2][2][2] = {
        {{copy_mode::indexed_16, copy_mode::indexed_transparent_16},
         {copy_mode::indexed_blended_16, copy_mode::indexed_blended_transparent_16}},
        {{copy_mode::indexed_32, copy_mode::indexed_transparent_32},
         {copy_mode::indexed_blended_32, copy_mode::indexed_blended_transparent_32}}};
    return modes[thirty_two][blended][transparent];
}

// The copy-mode table. 16- and 32-bit sources are never read as colour
// indexes: a blended copy of them has no mode.
static copy_mode choose_copy_mode(const bitmap_data* target, const bitmap_data* source,
                                  uint16_t alpha)
{
    bool thirty_two = target->bit_depth == 32;
    // Tested before the pixel formats, because these sources are 16 bits deep and would otherwise
    // be copied as plain colours.
    if (has_alpha_index_pixels(source))
        return thirty_two ? copy_mode::alpha_index_32 : copy_mode::alpha_index_16;
    // The masked flag turns into a bool on the way in, so it can serve as a table index of 0 or 1.
    if (source->bit_depth == 8)
        return choose_indexed_mode(alpha != 0, source->flags & bitmap_flag_transparent, thirty_two);
    if (alpha != 0)
        return copy_mode::none;
    int16_t from = source->pixel_format;
    int16_t to = target->pixel_format;
    if (from == to)
        return thirty_two ? copy_mode::same_32 : copy_mode::same_16;
    if (to == pixel_format_16_565 && from == pixel_format_16_555)
        return copy_mode::from_555_to_565;
    if (to == pixel_format_16_555 && from == pixel_format_16_565)
        return copy_mode::from_565_to_555;
    // Equal formats have returned already, so the target here is one of the 16-bit formats.
    if (from == pixel_format_32)
        return to == pixel_format_16_555 ? copy_mode::from_32_to_555 : copy_mode::from_32_to_565;
    if (thirty_two && from == pixel_format_16_565)
        return copy_mode::from_565_to_32;
    if (thirty_two && from == pixel_format_16_555)
        return copy_mode::from_555_to_32;
    return copy_mode::none;
}

// Calls run(target pixels, source pixels, count) for every stretch of a row
// that is drawn: the visible part of a plain row, or of each run-length span
// (the columns between spans are left alone).
template <typename Run>
static void for_each_drawn_run(bitmap_data* target, const bitmap_data* source,
                               const copy_geometry& geometry, Run run)
{
    // At half size one target pixel stands for two source columns and two source rows; the first
    // of each pair is taken.
    int32_t step = geometry.step;
    int16_t source_shift = source->log2_bytes_per_pixel;
    int16_t target_shift = target->log2_bytes_per_pixel;
    // With the origin at -10 and drawing from column 0, this is 10: the columns cut off at the
    // left.
    int32_t first = geometry.drawn.left - geometry.origin_x; // source columns / step
    int32_t end = geometry.drawn.right - geometry.origin_x;
    for (int32_t y = geometry.drawn.top; y < geometry.drawn.bottom; y++) {
        const uint8_t* row = bitmap_row_address(source, (y - geometry.origin_y) * step);
        uint8_t*       target_row =
            get_pixel_address(target, geometry.drawn.left, static_cast<int16_t>(y));
        if (!(source->flags & bitmap_flag_run_length)) {
            run(target_row, row + ((first * step) << source_shift), end - first);
            continue;
        }
        // Run-length rows were checked when their collection was linked.
        int32_t        span_count = load_unaligned<int16_t>(row);
        const uint8_t* spans = row + 4;
        const uint8_t* pixels = spans + 4 * span_count;
        for (int32_t n = 0; n < span_count; n++) {
            int32_t span_first = load_unaligned<int16_t>(spans + 4 * n);
            int32_t span_end = load_unaligned<int16_t>(spans + 4 * n + 2);
            int32_t from = std::max(span_first, first * step);
            // Rounds up to an even column, so that run-length rows sample the same columns as
            // plain rows. For a span from 5 to 12 at half size, columns 6, 8 and 10 are drawn: the
            // count is (12 - 6 + 1) / 2 = 3, starting one pixel into the span's data.
            if (step == 2)
                from = (from + 1) & ~1;
            int32_t to = std::min(span_end, end * step);
            // A span wholly outside the drawn columns leaves an empty or reversed range and is
            // passed over.
            if (from < to)
                run(target_row + ((from / step - first) << target_shift),
                    pixels + ((from - span_first) << source_shift), (to - from + step - 1) / step);
            // Moves on by the full span even when it was clipped or passed over, since the next
            // span's pixels follow directly.
            pixels += (span_end - span_first) << source_shift;
        }
    }
}

template <typename Target, typename Source, typename Write>
static void copy_pixels(bitmap_data* target, const bitmap_data* source,
                        const copy_geometry& geometry, Write write)
{
    // The write function receives the source pixel by value and the target pixel by reference, so
    // it can blend with what is there or leave it alone.
    int32_t step = geometry.step;
    for_each_drawn_run(
        target, source, geometry, [step, &write](uint8_t* to, const uint8_t* from, int32_t count) {
            // Target pixels are accessed in place and must be aligned for their type; source
            // pixels are loaded byte-safe and need no alignment.
            Target* pixels = reinterpret_cast<Target*>(to);
            for (int32_t i = 0; i < count; i++)
                write(load_unaligned<Source>(from + i * step * int32_t{sizeof(Source)}), pixels[i]);
        });
}

static const uint8_t* level_table(const copy_parameters& parameters, int32_t level)
{
    // The levels lie one after another, transparency_level_size bytes apart; the mask keeps the
    // offset within 16 of them.
    return parameters.tables ? parameters.tables + (level & 15) * transparency_level_size : nullptr;
}

static uint32_t blend_or_write(const copy_parameters& parameters, uint32_t color,
                               uint32_t destination, const uint8_t* level)
{
    // A null level means either an unblended copy or missing tables; both store the plain colour.
    return level ? blend_pixel(parameters.format, color, destination, level) : color;
}

// c = table[index]; the pixel's own level n, or the call's level where the
// pixel is less transparent than the call asks; level n = 0 writes c.
template <typename Target>
static void copy_alpha_index_pixels(bitmap_data* target, const bitmap_data* source,
                                    const copy_geometry& geometry, const copy_parameters& p)
{
    copy_pixels<Target, uint16_t>(target, source, geometry, [&p](uint16_t s, Target& d) {
        uint32_t color = p.color_table[s & 0xff];
        int32_t  level = (s >> 8) & 15;
        // Shifting alpha by 4 lines its level up with bits 8-11 of the pixel. With alpha 0x8000
        // the bound is 0x800: a pixel 0x0312 is raised from level 3 to 8, while 0x0a12 keeps its
        // own level 10.
        if (p.alpha != 0 && s < (p.alpha >> 4))
            level = p.alpha >> 12;
        else if (level == 0) {
            d = static_cast<Target>(color);
            return;
        }
        d = static_cast<Target>(blend_or_write(p, color, d, level_table(p, level)));
    });
}

template <typename Target>
static void copy_indexed_pixels(bitmap_data* target, const bitmap_data* source,
                                const copy_geometry& geometry, const copy_parameters& p,
                                bool blended, bool transparent)
{
    const uint32_t* table = p.color_table;
    // One level serves the whole copy, so its table is looked up once; null makes the shared
    // writer store the colour unblended.
    const uint8_t*  level = blended ? level_table(p, p.alpha >> 12) : nullptr;
    copy_pixels<Target, uint8_t>(target, source, geometry, [&](uint8_t s, Target& d) {
        // The test is on the index, not the colour, so another index with the same colour as index
        // 0 is still drawn.
        if (transparent && s == 0)
            return;
        d = static_cast<Target>(blend_or_write(p, table[s], d, level));
    });
}

// The listed modes work on the colours in the pixels themselves; the others look an index up, so
// the caller has to stop when no table is given.
static bool mode_needs_color_table(copy_mode mode)
{
    switch (mode) {
    case copy_mode::same_16:
    case copy_mode::from_555_to_565:
    case copy_mode::from_565_to_555:
    case copy_mode::from_32_to_555:
    case copy_mode::from_32_to_565:
    case copy_mode::from_565_to_32:
    case copy_mode::from_555_to_32:
    case copy_mode::same_32:
        return false;
    default:
        return true;
    }
}

static void copy_in_mode(copy_mode mode, bitmap_data* target, const bitmap_data* source,
                         const copy_geometry& g, const copy_parameters& p)
{
    switch (mode) {
    case copy_mode::none:
        break;
    case copy_mode::indexed_16:
        copy_indexed_pixels<uint16_t>(target, source, g, p, false, false);
        break;
    case copy_mode::indexed_transparent_16:
        copy_indexed_pixels<uint16_t>(target, source, g, p, false, true);
        break;
    case copy_mode::indexed_blended_16:
        copy_indexed_pixels<uint16_t>(target, source, g, p, true, false);
        break;
    case copy_mode::indexed_blended_transparent_16:
        copy_indexed_pixels<uint16_t>(target, source, g, p, true, true);
        break;
    case copy_mode::same_16:
        copy_pixels<uint16_t, uint16_t>(target, source, g, [](uint16_t s, uint16_t& d) { d = s; });
        break;
    case copy_mode::from_555_to_565:
        copy_pixels<uint16_t, uint16_t>(target, source, g, [](uint16_t s, uint16_t& d) {
            // Red and green move up one bit, and green's lowest bit stays behind in bit 5 as the
            // sixth green bit. Full green 0x03e0 thus becomes 0x07e0, and white 0x7fff becomes
            // 0xffff.
            d = static_cast<uint16_t>((s & 0x3f) | ((s & 0x7fe0) << 1));
        });
        break;
    case copy_mode::from_565_to_555:
        copy_pixels<uint16_t, uint16_t>(target, source, g, [](uint16_t s, uint16_t& d) {
            // Red and green move down one bit and green's lowest bit is masked away: 0x07e0
            // becomes 0x03e0.
            d = static_cast<uint16_t>((s & 0x1f) | ((s >> 1) & 0x7fe0));
        });
        break;
    case copy_mode::from_32_to_555:
        copy_pixels<uint16_t, uint32_t>(target, source, g, [](uint32_t s, uint16_t& d) {
            // Keeps the top five bits of each colour byte; the masks also remove the highest byte
            // of the source.
            d = static_cast<uint16_t>(((s >> 19) & 0x1f) << 10 | ((s >> 11) & 0x1f) << 5 |
                                      (s & 0xff) >> 3);
        });
        break;
    case copy_mode::from_32_to_565:
        copy_pixels<uint16_t, uint32_t>(target, source, g, [](uint32_t s, uint16_t& d) {
            // The highest byte is not masked, but after the shift it lies above bit 15 and the
            // cast drops it. Green keeps five bits and bit 5 stays clear, so 0xffffff becomes
            // 0xffdf.
            d = static_cast<uint16_t>((s >> 19) << 11 | ((s >> 11) & 0x1f) << 6 | (s & 0xff) >> 3);
        });
        break;
    case copy_mode::alpha_index_16:
        copy_alpha_index_pixels<uint16_t>(target, source, g, p);
        break;
    case copy_mode::indexed_32:
        copy_indexed_pixels<uint32_t>(target, source, g, p, false, false);
        break;
    case copy_mode::indexed_transparent_32:
        copy_indexed_pixels<uint32_t>(target, source, g, p, false, true);
        break;
    case copy_mode::indexed_blended_32:
        copy_indexed_pixels<uint32_t>(target, source, g, p, true, false);
        break;
    case copy_mode::indexed_blended_transparent_32:
        copy_indexed_pixels<uint32_t>(target, source, g, p, true, true);
        break;
    case copy_mode::from_565_to_32:
        copy_pixels<uint32_t, uint16_t>(target, source, g, [](uint16_t s, uint32_t& d) {
            // Each colour's top five bits go to the top of its byte, the low three bits stay zero
            // and the highest byte is set to 0xff. White 0xffff becomes 0xfff8f8f8; green's sixth
            // bit is not carried over.
            d = 0xff000000u | uint32_t{s} >> 11 << 19 | ((s >> 6) & 0x1fu) << 11 | (s & 0x1fu) << 3;
        });
        break;
    case copy_mode::from_555_to_32:
        copy_pixels<uint32_t, uint16_t>(target, source, g, [](uint16_t s, uint32_t& d) {
            // Same layout as the 565 case, with red and green read one bit lower: 0x7fff also
            // gives 0xfff8f8f8.
            d = 0xff000000u | ((s >> 10) & 0x1fu) << 19 | ((s >> 5) & 0x1fu) << 11 |
                (s & 0x1fu) << 3;
        });
        break;
    case copy_mode::same_32:
        copy_pixels<uint32_t, uint32_t>(target, source, g, [](uint32_t s, uint32_t& d) { d = s; });
        break;
    case copy_mode::alpha_index_32:
        copy_alpha_index_pixels<uint32_t>(target, source, g, p);
        break;
    }
}

void copy_bitmap(bitmap_data* target, point2d point, const bitmap_data* source,
                 const rectangle2d* clip, const uint32_t* color_table, uint16_t alpha,
                 const void* tables)
{
    rectangle2d region;
    if (!source || !bitmap_accepts_drawing(target) ||
        !get_drawing_clip_region(target, clip, &region))
        return;
    // Half size applies when exactly one of the two bitmaps carries the flag; if both or neither
    // do, pixels map one to one.
    bool          half_size = (target->flags ^ source->flags) & bitmap_flag_half_resolution;
    int32_t       step = half_size ? 2 : 1;
    // An odd last column or row is dropped: a width of 101 draws 50 pixels.
    int32_t       width = source->width / step;
    int32_t       height = source->height / step;
    copy_geometry geometry;
    geometry.origin_x = point.x;
    geometry.origin_y = point.y;
    geometry.step = step;
    // The fields are in the order top, left, bottom, right. The sums are formed in 32 bits, and
    // the limits of the region bring them back into 16-bit range before the casts.
    geometry.drawn = {static_cast<int16_t>(std::max<int32_t>(point.y, region.top)),
                      static_cast<int16_t>(std::max<int32_t>(point.x, region.left)),
                      static_cast<int16_t>(std::min<int32_t>(point.y + height, region.bottom)),
                      static_cast<int16_t>(std::min<int32_t>(point.x + width, region.right))};
    // Nothing of the bitmap lies inside the region. The row walk relies on a range that is not
    // empty.
    if (geometry.drawn.left >= geometry.drawn.right || geometry.drawn.top >= geometry.drawn.bottom)
        return;
    copy_mode mode = choose_copy_mode(target, source, alpha);
    if (mode == copy_mode::none || (mode_needs_color_table(mode) && !color_table))
        return;
    copy_parameters parameters;
    parameters.color_table = color_table;
    // Fetched once at level 0; the per-level offsets are added from here.
    parameters.tables = transparency_level_table(tables, 0);
    parameters.alpha = alpha;
    parameters.format = target->pixel_format;
    copy_in_mode(mode, target, source, geometry, parameters);
}

// ---- Shapes in rectangles ----

void draw_shape_in_rectangle(bitmap_data* target, int16_t collection, int16_t sequence,
                             int16_t view, int16_t frame, rectangle2d* rectangle,
                             const rectangle2d* clip, const uint32_t* color_table, uint16_t alpha,
                             int16_t transparency_selector, uint32_t flags, int16_t margin)
{
    int16_t      registration[2];
    bitmap_data* bitmap =
        get_sequence_bitmap(collection, sequence, view, frame, registration, nullptr);
    if (!bitmap)
        return;
    uint32_t* built_table = nullptr;
    // Without this flag the color_table argument is ignored and a table is built for this one
    // draw.
    if (!(flags & shape_caller_color_table)) {
        built_table = build_collection_color_table(collection, nullptr, true);
        color_table = built_table;
    }
    // A failed build also ends here, with nothing to dispose of.
    if (!color_table)
        return;
    int32_t width = bitmap->width;
    int32_t height = bitmap->height;
    int32_t x;
    int32_t y;
    // Right wins when both horizontal flags are set, while top wins vertically. With neither flag
    // the shape is centred and the margin is not used.
    if (flags & shape_align_right)
        x = rectangle->right - width - margin;
    else if (flags & shape_align_left)
        x = rectangle->left + margin;
    else
        x = rectangle->left + (rectangle->right - rectangle->left) / 2 - width / 2;
    if (flags & shape_align_top)
        y = rectangle->top + margin;
    else if (flags & shape_align_bottom)
        y = rectangle->bottom - height - margin;
    else
        y = rectangle->top + (rectangle->bottom - rectangle->top) / 2 - height / 2;
    // Shifts the shape so that its registration point takes the place of its centre. With a width
    // of 40 and a registration x of 10, the shape moves 20 - 10 = 10 to the right.
    if (flags & shape_align_registration_point) {
        x += width / 2 - registration[0];
        y += height / 2 - registration[1];
    }
    // Reports the shape's full extent, not cut to the clip. The early returns above leave the
    // rectangle as it was.
    if (flags & shape_return_drawn_rectangle)
        set_rectangle(rectangle, static_cast<int16_t>(x), static_cast<int16_t>(y),
                      static_cast<int16_t>(x + width), static_cast<int16_t>(y + height));
    copy_bitmap(target, {static_cast<int16_t>(x), static_cast<int16_t>(y)}, bitmap, clip,
                color_table, alpha, get_transparency_table(transparency_selector));
    // Only a table built here is released; one passed in stays with the caller.
    if (built_table)
        dispose_collection_color_table(built_table);
}

namespace {

// The flags combine into a placement: 0x35 is a limited top-left corner, and 0x24 a limited top
// edge.
enum : uint32_t
{
    piece_left = 0x1,
    piece_right = 0x2,
    piece_top = 0x4,
    piece_bottom = 0x8,
    piece_corner = 0x10, // its region limits the edges
    piece_limited = 0x20 // kept clear of the corners drawn before it
};

// Frame 0 the interior, 1-4 the corners, 5-8 the top, left, bottom and
// right edges.
constexpr uint32_t nine_piece_placements[9] = {0x0, 0x35, 0x36, 0x39, 0x3a, 0x24, 0x21, 0x28, 0x22};

// How far the corners drawn so far reach in from the rectangle's edges.
struct corner_limits
{
    // Each name gives the corner, then the side of it: top_left_right is the right side of the
    // top-left corner.
    int16_t top_left_right, top_left_bottom;
    int16_t top_right_left, top_right_bottom;
    int16_t bottom_left_right, bottom_left_top;
    int16_t bottom_right_left, bottom_right_top;
};

} // namespace

// Top and bottom pieces are narrowed between the corners of their row, left and right pieces
// between the corners of their column. Corners are limited too: in a rectangle 30 wide with
// corners 20 wide, the first takes 0 to 20 and the second shrinks from 10-30 to 20-30.
static void limit_piece_region(uint32_t placement, const corner_limits& limits, rectangle2d* region)
{
    if (placement & piece_top) {
        region->left = std::max(region->left, limits.top_left_right);
        region->right = std::min(region->right, limits.top_right_left);
    }
    if (placement & piece_bottom) {
        region->left = std::max(region->left, limits.bottom_left_right);
        region->right = std::min(region->right, limits.bottom_right_left);
    }
    if (placement & piece_left) {
        region->top = std::max(region->top, limits.top_left_bottom);
        region->bottom = std::min(region->bottom, limits.bottom_left_top);
    }
    if (placement & piece_right) {
        region->top = std::max(region->top, limits.top_right_bottom);
        region->bottom = std::min(region->bottom, limits.bottom_right_top);
    }
}

// Expects the region after limiting, so that a corner that was cut short records the sides it
// really has.
static void record_corner_limits(uint32_t placement, const rectangle2d& region,
                                 corner_limits* limits)
{
    switch (placement & (piece_left | piece_right | piece_top | piece_bottom)) {
    case piece_top | piece_left:
        limits->top_left_right = region.right;
        limits->top_left_bottom = region.bottom;
        break;
    case piece_top | piece_right:
        limits->top_right_left = region.left;
        limits->top_right_bottom = region.bottom;
        break;
    case piece_bottom | piece_left:
        limits->bottom_left_right = region.right;
        limits->bottom_left_top = region.top;
        break;
    case piece_bottom | piece_right:
        limits->bottom_right_left = region.left;
        limits->bottom_right_top = region.top;
        break;
    default:
        break;
    }
}

// The first tile of a row or column of tiles of size from start, stepped by
// size, that reaches past low, and the end of those that begin before high.
static void visible_tile_range(int32_t start, int32_t size, int32_t count, int32_t low,
                               int32_t high, int32_t* first, int32_t* end)
{
    *first = low > start ? (low - start) / size : 0;
    *end = high > start ? std::min(count, (high - start + size - 1) / size) : 0;
}

// Copies of bitmap from the region's top-left corner, enough to cover it;
// the last ones may pass the region, never the clip. Tiles wholly outside
// the clip are not drawn, which changes no pixel.
static void tile_piece(bitmap_data* target, const bitmap_data* bitmap, const rectangle2d& region,
                       const rectangle2d& clip, const uint32_t* color_table, uint16_t alpha,
                       const void* tables)
{
    // Both sides must be above zero, as they are divisors below; the caller checks this.
    int32_t width = bitmap->width;
    int32_t height = bitmap->height;
    // Rounded up, so a region 50 wide takes four tiles of 16. A region squeezed to nothing or
    // reversed by the corners gives a count of zero or less, and no tile is drawn.
    int32_t columns = (region.right - region.left + width - 1) / width;
    int32_t rows = (region.bottom - region.top + height - 1) / height;
    int32_t first_column, end_column, first_row, end_row;
    // With tiles of 16 starting at 0 and a clip from 40 to 70, the range is tiles 2 to 4, covering
    // 32 to 80; the copy trims the rest.
    visible_tile_range(region.left, width, columns, clip.left, clip.right, &first_column,
                       &end_column);
    visible_tile_range(region.top, height, rows, clip.top, clip.bottom, &first_row, &end_row);
    for (int32_t row = first_row; row < end_row; row++)
        for (int32_t column = first_column; column < end_column; column++)
            copy_bitmap(target,
                        {static_cast<int16_t>(region.left + column * width),
                         static_cast<int16_t>(region.top + row * height)},
                        bitmap, &clip, color_table, alpha, tables);
}

void draw_nine_piece_shape_in_rectangle(bitmap_data* target, int16_t collection, int16_t sequence,
                                        int16_t view, const rectangle2d* rectangle,
                                        const rectangle2d* clip, uint16_t alpha,
                                        int16_t transparency_selector)
{
    // Starts as the rectangle and is only narrowed, by the caller's clip if there is one and then
    // by the target's own. This is what stops the last tiles of a piece from spilling out of the
    // rectangle.
    rectangle2d piece_clip = *rectangle;
    if (!target || (clip && !intersect_rectangles(rectangle, clip, &piece_clip)) ||
        !get_drawing_clip_region(target, &piece_clip, &piece_clip))
        return;
    // Built only once something is known to be visible, so the return above has nothing to dispose
    // of.
    uint32_t* color_table = build_collection_color_table(collection, nullptr, true);
    if (!color_table)
        return;
    const uint8_t* tables = get_transparency_table(transparency_selector);
    // Until a corner is drawn, its limits are the rectangle's own edges, so a missing corner
    // bitmap leaves its edges running the full length.
    corner_limits  limits = {rectangle->left,  rectangle->top,   rectangle->right,
                             rectangle->top,   rectangle->left,  rectangle->bottom,
                             rectangle->right, rectangle->bottom};
    // A sequence with fewer than nine frames draws just the pieces it has; frames past the ninth
    // are ignored.
    int32_t        frames =
        std::min<int32_t>(9, get_sequence_counts(collection, sequence, sequence_count_frames));
    // The frame order matters: the interior fills the whole rectangle first, the corners go over
    // it and set limits, and the edges then fit between them.
    for (int16_t k = 0; k < frames; k++) {
        const bitmap_data* bitmap =
            get_sequence_bitmap(collection, sequence, view, k, nullptr, nullptr);
        // Tiling divides by the bitmap's sides.
        if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0)
            continue;
        uint32_t    placement = nine_piece_placements[k];
        rectangle2d region = *rectangle;
        // A piece is as thick as its bitmap on the sides it is attached to and spans the rectangle
        // otherwise: a top edge with a bitmap 8 high gets a region 8 high and, before limiting,
        // the full width.
        if (placement & piece_top)
            region.bottom = static_cast<int16_t>(region.top + bitmap->height);
        if (placement & piece_bottom)
            region.top = static_cast<int16_t>(region.bottom - bitmap->height);
        if (placement & piece_left)
            region.right = static_cast<int16_t>(region.left + bitmap->width);
        if (placement & piece_right)
            region.left = static_cast<int16_t>(region.right - bitmap->width);
        // Limiting comes before recording, so a later piece is kept off the area a corner was
        // really given.
        if (placement & piece_limited)
            limit_piece_region(placement, limits, &region);
        if (placement & piece_corner)
            record_corner_limits(placement, region, &limits);
        tile_piece(target, bitmap, region, piece_clip, color_table, alpha, tables);
    }
    dispose_collection_color_table(color_table);
}
