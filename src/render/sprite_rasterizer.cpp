#include "render/sprite_rasterizer.h"

#include <algorithm>

#include "render/pixel_blending.h"
#include "shapes/collections.h"
#include "shapes/shading_tables.h"

namespace {

// How a sprite's texels become pixels; chosen once per node.
enum class texel_rule
{
    opaque,         // 8-bit: the shaded colour is written
    blended,        // 8-bit: the shaded colour is blended at the node's level
    alpha_or_level, // 16-bit, flag 0x10: the texel's alpha, or the node's level below it
    alpha_added     // 16-bit, flag 0x08: the texel's alpha added to the node's level
};

template <int16_t format> struct sprite_tables
{
    using pixel = typename screen_format<format>::pixel;
    const pixel*   shading;
    const uint8_t* transparency;       // at the node's level, or at level 0 for alpha_or_level
    uint32_t       level;              // the node's, 0 to 15
    uint32_t       transparency_value; // the node's 16-bit level
};

// One covered stretch of a run: count pixels from pixel, whose source columns
// are source >> 16 (relative to the run's first column), source stepping by
// step per pixel.
template <int16_t format, texel_rule rule>
void draw_sprite_run(const sprite_tables<format>&           tables,
                     typename screen_format<format>::pixel* pixel, const uint8_t* texels,
                     uint32_t source, int32_t step, int32_t count)
{
    using formats = screen_format<format>;
    for (; count > 0; count--, pixel++, source += uint32_t(step)) {
        uint32_t column = source >> 16;
        if constexpr (rule == texel_rule::opaque) {
            *pixel = tables.shading[texels[column]];
        } else if constexpr (rule == texel_rule::blended) {
            *pixel = formats::blend(tables.shading[texels[column]], *pixel, tables.transparency);
        } else {
            uint32_t texel = load_unaligned<uint16_t>(texels + 2 * column);
            uint32_t level = (texel >> 8) & 15;
            if constexpr (rule == texel_rule::alpha_or_level) {
                if (((texel << 4) & 0xffff) < tables.transparency_value)
                    level = tables.level;
            } else {
                // The table was taken at the node's level; the sum stays in it.
                level = std::min<uint32_t>(level + tables.level, 15) - tables.level;
            }
            *pixel = formats::blend(tables.shading[texel & 255], *pixel,
                                    tables.transparency + level * transparency_level_size);
        }
    }
}

int64_t divide_rounding_down(int64_t numerator, int64_t denominator)
{
    int64_t quotient = numerator / denominator;
    return quotient * denominator > numerator ? quotient - 1 : quotient;
}

// The screen pixels k (from the rectangle's left) whose source column
// ((start + step × k) >> 16) lies in [first, end); step is not 0.
void find_covered_pixels(int64_t start, int64_t step, int32_t first, int32_t end, int64_t* k_first,
                         int64_t* k_end)
{
    int64_t low = int64_t(first) << 16, high = int64_t(end) << 16;
    if (step > 0) {
        // start + step k >= low and < high: rounded-up divisions.
        *k_first = -divide_rounding_down(start - low, step);
        *k_end = -divide_rounding_down(start - high, step);
    } else {
        // start - |step| k >= low and < high.
        int64_t magnitude = -step;
        *k_first = divide_rounding_down(start - high, magnitude) + 1;
        *k_end = divide_rounding_down(start - low, magnitude) + 1;
    }
}

struct sprite_walk
{
    int32_t first_row, end_row;        // screen rows drawn
    int32_t first_column, end_column;  // screen columns drawn
    int64_t row_source, row_step;      // 16.16 source row of the first drawn row
    int64_t column_start, column_step; // 16.16 source column of the rectangle's left
    int32_t left;
};

// The clipped rows and columns and the scale steps; false when nothing is
// drawn.
bool plan_sprite_walk(const bitmap_data* destination, const render_rectangle_node* node,
                      const bitmap_data* bitmap, sprite_walk* walk)
{
    int32_t top_clip = std::max<int32_t>(node->top_clip, 0);
    int32_t bottom_clip = std::min<int32_t>(node->bottom_clip, destination->height);
    int32_t width = node->right - node->left, height = node->bottom - node->top;
    if (width < 1 || height < 1 || node->left >= destination->width || node->right <= 0 ||
        node->top >= bottom_clip || top_clip >= node->bottom || top_clip >= bottom_clip)
        return false;
    if (bitmap->width <= 0 || bitmap->height <= 0)
        return false;
    walk->row_step = (int64_t(bitmap->height) << 16) / height;
    walk->column_step = (int64_t(bitmap->width) << 16) / width;
    walk->first_row = std::max<int32_t>(node->top, top_clip);
    walk->end_row = std::min<int32_t>(node->bottom, bottom_clip);
    walk->first_column = std::max<int32_t>(node->left, 0);
    walk->end_column = std::min<int32_t>(node->right, destination->width);
    walk->left = node->left;
    walk->row_source = 0;
    if (node->flags & node_flag_mirrored_vertical) {
        walk->row_source = height * walk->row_step - 1;
        walk->row_step = -walk->row_step;
    }
    walk->row_source += walk->row_step * (walk->first_row - node->top);
    walk->column_start = 0;
    if (node->flags & node_flag_mirrored_horizontal) {
        walk->column_start = width * walk->column_step - 1;
        walk->column_step = -walk->column_step;
    }
    return true;
}

template <int16_t format, texel_rule rule>
void draw_sprite_rows(bitmap_data* destination, const bitmap_data* bitmap, const sprite_walk& walk,
                      const sprite_tables<format>& tables)
{
    using pixel = typename screen_format<format>::pixel;
    int16_t texel_shift = bitmap->log2_bytes_per_pixel;
    int64_t row_source = walk.row_source;
    for (int32_t y = walk.first_row; y < walk.end_row; y++, row_source += walk.row_step) {
        const uint8_t* row = bitmap_row_address(bitmap, int32_t(row_source >> 16));
        int32_t        run_count = load_unaligned<int16_t>(row);
        const uint8_t* runs = row + 4;
        const uint8_t* texels = runs + 4 * run_count;
        pixel*         target = reinterpret_cast<pixel*>(bitmap_row_address(destination, y));
        // Runs cover disjoint pixels, so their order does not change the
        // picture: they are walked in source order whichever way the sprite
        // faces.
        for (int32_t run = 0; run < run_count; run++) {
            int32_t first = load_unaligned<int16_t>(runs + 4 * run);
            int32_t end = load_unaligned<int16_t>(runs + 4 * run + 2);
            int64_t k_first, k_end;
            find_covered_pixels(walk.column_start, walk.column_step, first, end, &k_first, &k_end);
            k_first = std::max<int64_t>(k_first, walk.first_column - walk.left);
            k_end = std::min<int64_t>(k_end, walk.end_column - walk.left);
            if (k_first < k_end) {
                int64_t source =
                    walk.column_start + walk.column_step * k_first - (int64_t(first) << 16);
                draw_sprite_run<format, rule>(tables, target + walk.left + k_first, texels,
                                              uint32_t(source), int32_t(walk.column_step),
                                              int32_t(k_end - k_first));
            }
            texels += (end - first) << texel_shift;
        }
    }
}

template <int16_t format>
void draw_sprite(bitmap_data* destination, const render_rectangle_node* node,
                 const bitmap_data* bitmap, const void* shading_table)
{
    using pixel = typename screen_format<format>::pixel;
    // Only run-length rows are walked; anything else would be misread.
    bool wide_texels = bitmap->flags & (bitmap_flag_alpha_index | bitmap_flag_alpha_index_other);
    if (!(bitmap->flags & bitmap_flag_run_length) || !shading_table ||
        bitmap->bit_depth != (wide_texels ? 16 : 8))
        return;
    sprite_walk walk;
    if (!plan_sprite_walk(destination, node, bitmap, &walk))
        return;
    sprite_tables<format> tables = {static_cast<const pixel*>(shading_table), nullptr,
                                    uint32_t(node->transparency >> 12), node->transparency};
    bool                  blended = node->transparency != 0 || (node->flags & node_flag_blended);
    if (!blended && !wide_texels) {
        draw_sprite_rows<format, texel_rule::opaque>(destination, bitmap, walk, tables);
        return;
    }
    bool other = bitmap->flags & bitmap_flag_alpha_index_other;
    bool table_1 = (node->flags & node_flag_transparency_table_1) && !other;
    tables.transparency = get_transparency_table(table_1 ? 1 : 0);
    if (!tables.transparency)
        return;
    if (!other)
        tables.transparency += tables.level * transparency_level_size;
    if (!wide_texels)
        draw_sprite_rows<format, texel_rule::blended>(destination, bitmap, walk, tables);
    else if (other)
        draw_sprite_rows<format, texel_rule::alpha_or_level>(destination, bitmap, walk, tables);
    else
        draw_sprite_rows<format, texel_rule::alpha_added>(destination, bitmap, walk, tables);
}

} // namespace

template <int16_t format> void rasterize_sprite(bitmap_data* destination, const render_node* node)
{
    using pixel = typename screen_format<format>::pixel;
    // Tables made for another depth would be read past their end.
    if (get_shapes_bit_depth() != int16_t(sizeof(pixel) * 8))
        return;
    const auto*        sprite = static_cast<const render_rectangle_node*>(node);
    const bitmap_data* bitmap =
        get_collection_bitmap(sprite->collection, int16_t(sprite->bitmap_index));
    if (!bitmap)
        return;
    draw_sprite<format>(destination, sprite, bitmap,
                        get_shading_table(sprite->collection, sprite->color_table, sprite->shade));
}

// Bars: a flat colour through transparency table 0, four pixels per turn.
template <int16_t format>
void rasterize_rectangle(bitmap_data* destination, const render_node* node)
{
    using formats = screen_format<format>;
    using pixel = typename formats::pixel;
    const auto* bar = static_cast<const render_rectangle_node*>(node);
    int32_t     left = std::max<int32_t>(bar->left, 0);
    int32_t     right = std::min<int32_t>(bar->right, destination->width);
    int32_t     top = std::max({0, int32_t(bar->top), int32_t(bar->top_clip)});
    int32_t     bottom =
        std::min({int32_t(bar->bottom), int32_t(bar->bottom_clip), int32_t(destination->height)});
    const uint8_t* level = transparency_level_table(nullptr, bar->transparency >> 12);
    if (left >= right || top >= bottom || !level)
        return;
    pixel   color = formats::pack(bar->red >> 11, bar->green >> 11, bar->blue >> 11);
    int32_t count = right - left;
    for (int32_t y = top; y < bottom; y++) {
        pixel*  target = reinterpret_cast<pixel*>(bitmap_row_address(destination, y)) + left;
        int32_t lead = count & 3;
        for (int32_t x = 0; x < lead; x++)
            target[x] = formats::blend(color, target[x], level);
        for (pixel* quad = target + lead; quad < target + count; quad += 4) {
            quad[0] = formats::blend(color, quad[0], level);
            quad[1] = formats::blend(color, quad[1], level);
            quad[2] = formats::blend(color, quad[2], level);
            quad[3] = formats::blend(color, quad[3], level);
        }
    }
}

void draw_sprite_bitmap(bitmap_data* destination, const render_rectangle_node* node,
                        const bitmap_data* bitmap, const void* shading_table)
{
    switch (destination->pixel_format) {
    case pixel_format_16_555:
        draw_sprite<pixel_format_16_555>(destination, node, bitmap, shading_table);
        break;
    case pixel_format_16_565:
        draw_sprite<pixel_format_16_565>(destination, node, bitmap, shading_table);
        break;
    case pixel_format_32:
        draw_sprite<pixel_format_32>(destination, node, bitmap, shading_table);
        break;
    default:
        break;
    }
}

template void rasterize_sprite<pixel_format_16_555>(bitmap_data*, const render_node*);
template void rasterize_sprite<pixel_format_16_565>(bitmap_data*, const render_node*);
template void rasterize_sprite<pixel_format_32>(bitmap_data*, const render_node*);
template void rasterize_rectangle<pixel_format_16_555>(bitmap_data*, const render_node*);
template void rasterize_rectangle<pixel_format_16_565>(bitmap_data*, const render_node*);
template void rasterize_rectangle<pixel_format_32>(bitmap_data*, const render_node*);
