/*
 * Fills and outlines rectangles and polygons, draws lines, and doubles bitmaps in size. A drawing
 * call first turns the colour into a pen and the clip into a region inside the bitmap, and ends
 * without drawing when either fails. Shapes are then reduced to horizontal spans, which draw_span
 * writes opaquely or blended; it does no clipping, so its callers must pass columns and rows
 * inside the region. Rectangles include their left and top edges and exclude right and bottom,
 * while lines include both end points. Doubling stands apart and copies raw pixels without a pen.
 */
#include "render/drawing_primitives.h"

#include <algorithm>
#include <cstdlib>

#include "base/memory_blocks.h"
#include "render/pixel_blending.h"
#include "shapes/table_builders.h"

// ---- Rectangles and points ----

void set_rectangle(rectangle2d* rectangle, int16_t left, int16_t top, int16_t right, int16_t bottom)
{
    rectangle->left = left;
    rectangle->top = top;
    rectangle->right = right;
    rectangle->bottom = bottom;
}

void set_point(point2d* point, int16_t x, int16_t y)
{
    point->x = x;
    point->y = y;
}

int16_t rectangle_width(const rectangle2d* rectangle)
{
    // The result is 16 bits wide, so it holds only for spans up to 32767. An inverted rectangle
    // gives a negative width.
    return static_cast<int16_t>(rectangle->right - rectangle->left);
}

int16_t rectangle_height(const rectangle2d* rectangle)
{
    return static_cast<int16_t>(rectangle->bottom - rectangle->top);
}

void offset_rectangle(rectangle2d* rectangle, int16_t dx, int16_t dy)
{
    rectangle->left = static_cast<int16_t>(rectangle->left + dx);
    rectangle->right = static_cast<int16_t>(rectangle->right + dx);
    rectangle->top = static_cast<int16_t>(rectangle->top + dy);
    rectangle->bottom = static_cast<int16_t>(rectangle->bottom + dy);
}

void inset_rectangle(rectangle2d* rectangle, int16_t dx, int16_t dy)
{
    // Positive amounts shrink and negative ones grow: 0 to 10 inset by 2 becomes 2 to 8. Nothing
    // stops the edges from crossing, but intersect_rectangles treats a crossed rectangle as empty.
    rectangle->left = static_cast<int16_t>(rectangle->left + dx);
    rectangle->right = static_cast<int16_t>(rectangle->right - dx);
    rectangle->top = static_cast<int16_t>(rectangle->top + dy);
    rectangle->bottom = static_cast<int16_t>(rectangle->bottom - dy);
}

bool intersect_rectangles(const rectangle2d* a, const rectangle2d* b, rectangle2d* out)
{
    // The members of rectangle2d run top, left, bottom, right, unlike the arguments of
    // set_rectangle. Building the overlap apart from out lets out be a or b.
    rectangle2d overlap = {std::max(a->top, b->top), std::max(a->left, b->left),
                           std::min(a->bottom, b->bottom), std::min(a->right, b->right)};
    // Rectangles that merely touch, such as columns 0 to 10 and 10 to 20, share no pixel and count
    // as empty.
    if (overlap.left >= overlap.right || overlap.top >= overlap.bottom) {
        *out = {0, 0, 0, 0};
        return false;
    }
    *out = overlap;
    return true;
}

bool point_in_rectangle(const rectangle2d* rectangle, const point2d* point)
{
    return point->x >= rectangle->left && point->x < rectangle->right &&
           point->y >= rectangle->top && point->y < rectangle->bottom;
}

void align_rectangle(const rectangle2d* container, const rectangle2d* rectangle, rectangle2d* out,
                     int16_t mode)
{
    int32_t width = rectangle_width(rectangle);
    int32_t height = rectangle_height(rectangle);
    int32_t container_width = rectangle_width(container);
    int32_t container_height = rectangle_height(container);
    int32_t left;
    int32_t top;
    switch (mode) {
    case align_centred:
        // Each width is halved separately, so odd sizes can round differently from halving the
        // difference: 100 and 51 give 25 here, but 24 in the mode below.
        left = container->left + container_width / 2 - width / 2;
        top = container->top + container_height / 2 - height / 2;
        break;
    case align_centred_high:
        left = container->left + (container_width - width) / 2;
        // A third of the free height goes above: a height of 100 in 400 starts 100 down, where
        // true centring would start at 150.
        top = container->top + (container_height - height) / 3;
        break;
    // An unknown mode leaves the rectangle where it was.
    default:
        *out = *rectangle;
        return;
    }
    set_rectangle(out, static_cast<int16_t>(left), static_cast<int16_t>(top),
                  static_cast<int16_t>(left + width), static_cast<int16_t>(top + height));
}

uint8_t* get_pixel_address(const bitmap_data* bitmap, int16_t x, int16_t y)
{
    // No bounds are checked; the caller must keep x and y inside the bitmap. The shift turns a
    // column into bytes, so column 3 at four bytes per pixel lies 12 bytes in.
    return bitmap_row_address(bitmap, y) +
           (static_cast<int32_t>(x) << bitmap->log2_bytes_per_pixel);
}

bool get_drawing_clip_region(const bitmap_data* bitmap, const rectangle2d* clip,
                             rectangle2d* region)
{
    // Also in the order top, left, bottom, right. The result is false when no pixel is left, which
    // callers take as nothing to draw.
    rectangle2d bounds = {0, 0, bitmap->height, bitmap->width};
    if (!clip) {
        *region = bounds;
        return bounds.left < bounds.right && bounds.top < bounds.bottom;
    }
    return intersect_rectangles(&bounds, clip, region);
}

// ---- The pen: one colour in the target's format, opaque or blended ----

namespace {

struct pen
{
    bitmap_data*   bitmap;
    // Packed for the bitmap's format, or the bare colour index on an 8-bit target.
    uint32_t       pixel;
    const uint8_t* level; // null: opaque
    int16_t        format;
    int16_t        bit_depth;
};

} // namespace

// False when nothing may be drawn. Lines may also draw on 8-bit targets,
// where the colour's first word is the index and nothing is blended.
static bool make_pen(bitmap_data* bitmap, const rgb_color* color, uint16_t alpha,
                     const void* tables, bool eight_bit_allowed, pen* out)
{
    if (!bitmap || !color)
        return false;
    out->bitmap = bitmap;
    out->format = bitmap->pixel_format;
    out->bit_depth = bitmap->bit_depth;
    out->level = nullptr;
    // Tested ahead of bitmap_accepts_drawing, so an 8-bit target admitted here needs only these
    // conditions. It returns with level still null, and alpha has no effect.
    if (eight_bit_allowed && bitmap->pixel_format == pixel_format_8_index &&
        bitmap->bit_depth == 8 && !(bitmap->flags & bitmap_flags_refusing_drawing)) {
        out->pixel = color->red & 0xff;
        return true;
    }
    if (!bitmap_accepts_drawing(bitmap))
        return false;
    out->pixel =
        pack_pixel_color(bitmap->pixel_format, color->red, color->green, color->blue, false);
    // The top four bits of alpha choose the level: 0x8000 gives level 8. Values from 1 to 0x0fff
    // still blend, with level 0; only exactly 0 is opaque.
    if (alpha != 0)
        out->level = transparency_level_table(tables, alpha >> 12);
    return true;
}

// Columns left to right - 1 of row y, all inside the bitmap.
static void draw_span(const pen& pen, int32_t y, int32_t left, int32_t right)
{
    // Keeps an empty or inverted span from reaching the fills with a count of 0 or less.
    if (left >= right)
        return;
    uint8_t* row =
        get_pixel_address(pen.bitmap, static_cast<int16_t>(left), static_cast<int16_t>(y));
    int32_t count = right - left;
    switch (pen.bit_depth) {
    case 8:
        std::fill_n(row, count, static_cast<uint8_t>(pen.pixel));
        break;
    case 16: {
        uint16_t* pixels = reinterpret_cast<uint16_t*>(row);
        if (!pen.level) {
            std::fill_n(pixels, count, static_cast<uint16_t>(pen.pixel));
        } else if (pen.format == pixel_format_16_555) {
            // The 16-bit formats divide their bits differently, so each needs its own blend.
            // Whatever is not 555 is treated as 565.
            for (int32_t i = 0; i < count; i++)
                pixels[i] = blend_pixel_555(pen.pixel, pixels[i], pen.level);
        } else {
            for (int32_t i = 0; i < count; i++)
                pixels[i] = blend_pixel_565(pen.pixel, pixels[i], pen.level);
        }
        break;
    }
    case 32: {
        uint32_t* pixels = reinterpret_cast<uint32_t*>(row);
        if (!pen.level) {
            std::fill_n(pixels, count, pen.pixel);
        } else {
            for (int32_t i = 0; i < count; i++)
                pixels[i] = blend_pixel_32(pen.pixel, pixels[i], pen.level);
        }
        break;
    }
    default:
        break;
    }
}

static bool point_in_region(const rectangle2d& region, int32_t x, int32_t y)
{
    return x >= region.left && x < region.right && y >= region.top && y < region.bottom;
}

// The stepping of draw_line, plotting the points inside region.
static void draw_clipped_line(const pen& pen, const rectangle2d& region, point2d from, point2d to)
{
    // Stepping runs from the upper end down, so a line covers the same pixels whichever end is
    // given first.
    if (to.y < from.y)
        std::swap(from, to);
    int32_t dx = to.x - from.x;
    int32_t dy = to.y - from.y;
    // The deltas are doubled so that half of the major one, needed for the error term, is a whole
    // number.
    int32_t ax = std::abs(dx) * 2;
    int32_t ay = std::abs(dy) * 2;
    int32_t sx = (dx > 0) - (dx < 0);
    int32_t sy = (dy > 0) - (dy < 0);
    int32_t x = from.x;
    int32_t y = from.y;
    // One stepping for both cases: the axis of the larger delta is major.
    bool     x_major = ay < ax;
    // References to x and y, so that stepping along the major or minor axis moves the plotted
    // point directly.
    int32_t& major = x_major ? x : y;
    int32_t& minor = x_major ? y : x;
    int32_t  major_end = x_major ? to.x : to.y;
    int32_t  major_step = x_major ? sx : sy;
    int32_t  minor_step = x_major ? sy : sx;
    int32_t  major_delta = x_major ? ax : ay;
    int32_t  minor_delta = x_major ? ay : ax;
    // The error term decides when the minor axis steps. From (0,0) to (4,2) the deltas are 8 and 4
    // and e starts at 0, which plots (0,0), (1,1), (2,1), (3,2), (4,2).
    int32_t  e = minor_delta - (major_delta >> 1);
    for (;;) {
        // The whole line is stepped and points outside are skipped, so clipping never shifts the
        // pixels that remain.
        if (point_in_region(region, x, y))
            draw_span(pen, y, x, x + 1);
        // Tested after plotting, so the end point is drawn and a line whose ends coincide gives
        // one pixel.
        if (major == major_end)
            break;
        if (e >= 0) {
            minor += minor_step;
            e -= major_delta;
        }
        major += major_step;
        e += minor_delta;
    }
}

// ---- Drawing ----

void fill_rectangle(bitmap_data* bitmap, const rgb_color* color, const rectangle2d* rectangle,
                    const rectangle2d* clip, uint16_t alpha, const void* tables)
{
    pen         pen;
    rectangle2d region;
    rectangle2d filled;
    // Once cut to the region the rectangle meets draw_span's demand for columns inside the bitmap.
    // The false argument withholds the 8-bit exception that lines have.
    if (!make_pen(bitmap, color, alpha, tables, false, &pen) ||
        !get_drawing_clip_region(bitmap, clip, &region) ||
        !intersect_rectangles(rectangle, &region, &filled))
        return;
    for (int32_t y = filled.top; y < filled.bottom; y++)
        draw_span(pen, y, filled.left, filled.right);
}

void draw_line(bitmap_data* bitmap, const rgb_color* color, uint16_t alpha, const void* tables,
               const rectangle2d* clip, point2d from, point2d to)
{
    pen         pen;
    rectangle2d region;
    if (make_pen(bitmap, color, alpha, tables, true, &pen) &&
        get_drawing_clip_region(bitmap, clip, &region))
        draw_clipped_line(pen, region, from, to);
}

void frame_rectangle(bitmap_data* bitmap, const rgb_color* color, const rectangle2d* rectangle,
                     const rectangle2d* clip, uint16_t alpha, const void* tables)
{
    // An empty or inverted rectangle has no pixels to outline.
    if (rectangle->left >= rectangle->right || rectangle->top >= rectangle->bottom)
        return;
    // Lines include their end points, so the outline runs through the last column and row inside
    // the rectangle, not through its excluded edges.
    int16_t last_column = static_cast<int16_t>(rectangle->right - 1);
    int16_t last_row = static_cast<int16_t>(rectangle->bottom - 1);
    point2d corners[4] = {{rectangle->left, rectangle->top},
                          {last_column, rectangle->top},
                          {last_column, last_row},
                          {rectangle->left, last_row}};
    frame_polygon(bitmap, color, clip, alpha, tables, corners, 4);
}

void frame_polygon(bitmap_data* bitmap, const rgb_color* color, const rectangle2d* clip,
                   uint16_t alpha, const void* tables, const point2d* points, int16_t count)
{
    pen         pen;
    rectangle2d region;
    if (!points || count <= 0 || !make_pen(bitmap, color, alpha, tables, true, &pen) ||
        !get_drawing_clip_region(bitmap, clip, &region))
        return;
    // The last point joins back to the first. A single point is joined to itself and gives one
    // pixel.
    for (int16_t i = 0; i < count; i++)
        draw_clipped_line(pen, region, points[i], points[i + 1 < count ? i + 1 : 0]);
}

// ---- Filled polygons ----

namespace {

// Edge x values and slopes are 16.16 in 64 bits: an edge crossing more than
// 32767 columns would overflow 32.
struct polygon_edge
{
    int32_t top;
    // Exclusive: an edge covers the rows top to bottom - 1, so where one edge ends and another
    // begins at a vertex, the row is counted once.
    int32_t bottom;
    // The crossing at the row being filled, moved on by slope after each row.
    int64_t x;
    int64_t slope;
    int32_t next;        // in the list ordered by top, -1 at the end
    int32_t next_active; // in the row's list ordered by x
};

// Polygons with more points than this take their edges from the heap.
constexpr int32_t edges_on_stack = 64;

} // namespace

// The non-horizontal edges, linked in order of their tops; the first edge's
// index, -1 when there is none.
static int32_t build_polygon_edges(const point2d* points, int32_t count, polygon_edge* edges)
{
    int32_t first = -1;
    int32_t used = 0;
    for (int32_t i = 0; i < count; i++) {
        // Each point is paired with the one before it, the first with the last, which closes the
        // polygon.
        point2d a = points[i == 0 ? count - 1 : i - 1];
        point2d b = points[i];
        // A horizontal edge covers no row and would make the slope divide by zero.
        if (a.y == b.y)
            continue;
        if (b.y < a.y)
            std::swap(a, b);
        polygon_edge& edge = edges[used];
        edge.top = a.y;
        edge.bottom = b.y;
        edge.x = static_cast<int64_t>(a.x) * 65536;
        // Columns per row: an edge from (0,0) to (3,2) gets 3 * 65536 / 2 = 98304, or 1.5 columns.
        edge.slope = static_cast<int64_t>(b.x - a.x) * 65536 / (b.y - a.y);
        // link points at the index to be changed, be it first or some edge's next, so inserting at
        // the head needs no case of its own. The rows rely on this order to stop early.
        int32_t* link = &first;
        while (*link != -1 && edges[*link].top < edge.top)
            link = &edges[*link].next;
        edge.next = *link;
        *link = used++;
    }
    return first;
}

static void fill_polygon_rows(const pen& pen, const rectangle2d& region, polygon_edge* edges,
                              int32_t first)
{
    int32_t first_row = std::max<int32_t>(region.top, edges[first].top);
    // Edges that start above the first row filled are moved down to it: with a top of -10 and a
    // first row of 0, x advances by ten slopes. Without this the clipped part would shift the rest
    // sideways.
    for (int32_t e = first; e != -1; e = edges[e].next)
        if (edges[e].top < first_row)
            edges[e].x += static_cast<int64_t>(first_row - edges[e].top) * edges[e].slope;
    for (int32_t y = first_row; y < region.bottom; y++) {
        int32_t active = -1;
        // Ordered by top, so the first edge that has not begun ends the search. Finished edges
        // stay in the list and are passed over.
        for (int32_t e = first; e != -1 && edges[e].top <= y; e = edges[e].next) {
            if (y >= edges[e].bottom)
                continue;
            // The row's list is rebuilt every time, because edges may cross between rows and
            // change their order in x.
            int32_t* link = &active;
            while (*link != -1 && edges[*link].x < edges[e].x)
                link = &edges[*link].next_active;
            edges[e].next_active = *link;
            *link = e;
        }
        // A closed outline has edges on all rows between its top and bottom, so a row without them
        // lies below the polygon.
        if (active == -1)
            break;
        // Edges are taken in pairs, filling between first and second, third and fourth; an area
        // enclosed twice by the outline therefore stays empty.
        for (int32_t a = active; a != -1 && edges[a].next_active != -1;
             a = edges[edges[a].next_active].next_active) {
            int32_t b = edges[a].next_active;
            // The left end rounds down and the right end up, so partly covered columns are filled:
            // 2.5 to 5.25 draws columns 2 to 5. Limiting to the region in 64 bits comes before the
            // narrowing below.
            int64_t left = std::max<int64_t>(region.left, edges[a].x >> 16);
            int64_t right = std::min<int64_t>(region.right, (edges[b].x + 0xffff) >> 16);
            if (left < right)
                draw_span(pen, y, static_cast<int32_t>(left), static_cast<int32_t>(right));
        }
        // Only edges active in this row advance; those still to come must keep the x of their top.
        for (int32_t a = active; a != -1; a = edges[a].next_active)
            edges[a].x += edges[a].slope;
    }
}

void fill_polygon(bitmap_data* bitmap, const rgb_color* color, const rectangle2d* clip,
                  uint16_t alpha, const void* tables, const point2d* points, int16_t count)
{
    pen         pen;
    rectangle2d region;
    if (!points || count <= 0 || !make_pen(bitmap, color, alpha, tables, false, &pen) ||
        !get_drawing_clip_region(bitmap, clip, &region))
        return;
    polygon_edge  stack_edges[edges_on_stack];
    polygon_edge* edges = stack_edges;
    if (count > edges_on_stack) {
        // One edge per point is the most build_polygon_edges can store, so count entries suffice.
        // When the allocation fails nothing is drawn.
        edges = static_cast<polygon_edge*>(allocate_block(count * int64_t{sizeof(polygon_edge)}));
        if (!edges)
            return;
    }
    int32_t first = build_polygon_edges(points, count, edges);
    // Without an edge, as when all points lie on one row, there is no first entry for the row
    // filler to read.
    if (first != -1)
        fill_polygon_rows(pen, region, edges, first);
    if (edges != stack_edges)
        free_block(edges);
}

// ---- Pixel doubling ----

template <typename Pixel>
static void double_rows(const bitmap_data* source, bitmap_data* destination)
{
    // Rounded up so that an odd destination is filled to its edge: a width of 5 takes 3 source
    // columns, the last written once instead of twice.
    int32_t columns = std::min<int32_t>(source->width, (destination->width + 1) / 2);
    int32_t rows = std::min<int32_t>(source->height, (destination->height + 1) / 2);
    for (int32_t y = 0; y < rows; y++) {
        // In place, the second destination row may be this very source row:
        // every pixel is read before the four it becomes are written, left
        // to right, so nothing unread is overwritten.
        const Pixel* from = reinterpret_cast<const Pixel*>(bitmap_row_address(source, y));
        Pixel*       upper = reinterpret_cast<Pixel*>(bitmap_row_address(destination, 2 * y));
        // Null when an odd height leaves no second row for the last source row.
        Pixel*       lower = 2 * y + 1 < destination->height
                                 ? reinterpret_cast<Pixel*>(bitmap_row_address(destination, 2 * y + 1))
                                 : nullptr;
        for (int32_t x = 0; x < columns; x++) {
            Pixel pixel = from[x];
            bool  both = 2 * x + 1 < destination->width;
            upper[2 * x] = pixel;
            if (both)
                upper[2 * x + 1] = pixel;
            if (lower) {
                lower[2 * x] = pixel;
                if (both)
                    lower[2 * x + 1] = pixel;
            }
        }
    }
}

void double_bitmap(const bitmap_data* source, bitmap_data* destination)
{
    // Pixels are copied as raw values found by column, so run-length rows cannot be read here and
    // both bitmaps need the same depth. Depths other than 16 and 32 draw nothing.
    if (!source || !bitmap_accepts_drawing(destination) ||
        (source->flags & bitmap_flag_run_length) || source->bit_depth != destination->bit_depth)
        return;
    if (destination->bit_depth == 16)
        double_rows<uint16_t>(source, destination);
    else if (destination->bit_depth == 32)
        double_rows<uint32_t>(source, destination);
}
