/*
 * Turns the visible part of the ground mesh into triangle nodes in the view's buckets, and copies
 * the tile pictures under those triangles into two window-sized maps, one for colour and one for
 * shadow. Both jobs walk the same bands of two cell rows and take their columns from
 * get_landscape_band_columns, which keeps triangles and texels in step. Both also measure cells
 * from the region's first_column and first_row, the copy wrapping them to the window size. The
 * maps are allocated once by initialize_landscape_maps; until then the copy moves no texels and
 * the map getters return null.
 */
#include "render/landscape.h"

#include <algorithm>
#include <cstring>

#include "base/errors.h"
#include "base/memory_blocks.h"
#include "render/render_nodes.h"
#include "render/visible_region.h"
#include "shapes/bitmaps.h"
#include "shapes/media_coverage.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"

// Used both as the highest window index and as a wrapping mask. The mask needs visible_window_size
// to be a power of two; it also brings negative offsets into range, so -1 becomes the last column
// or row.
constexpr int32_t window_mask = visible_window_size - 1;
constexpr int32_t tile_cells = mesh_block_cells;
constexpr int32_t tile_texels = tile_cells * landscape_texels_per_cell;

struct landscape_maps
{
    uint8_t* color_block;
    uint8_t* shadow_block;
    // Set on each copy, even when the blocks are missing. It speaks for the colour map only, since
    // the shadow map is copied every time.
    bool     refreshed;
};

static landscape_maps maps = {nullptr, nullptr, false};

bool initialize_landscape_maps()
{
    struct
    {
        uint8_t**   block;
        const char* message;
    } const wanted[] = {
        {&maps.color_block, "unable to allocate %d bytes for volatile color map."},
        {&maps.shadow_block, "unable to allocate %d bytes for volatile shadow map."},
    };
    for (const auto& map : wanted) {
        *map.block = static_cast<uint8_t*>(allocate_block(volatile_map_block_size));
        if (!*map.block) {
            report_error(error_out_of_memory, "render_scene", __LINE__, map.message,
                         static_cast<int>(volatile_map_block_size));
            return false;
        }
        // Texels that no copy has reached yet, and the guard bytes, read as 0.
        memset(*map.block, 0, volatile_map_block_size);
    }
    return true;
}

uint8_t* get_volatile_color_map()
{
    // The block starts with volatile_map_guard bytes ahead of the first texel, so callers never
    // see the block's own start. The null test comes first because adding the guard to null would
    // look like a valid pointer.
    return maps.color_block ? maps.color_block + volatile_map_guard : nullptr;
}

uint8_t* get_volatile_shadow_map()
{
    return maps.shadow_block ? maps.shadow_block + volatile_map_guard : nullptr;
}

void invalidate_landscape_textures()
{
    // The next copy_landscape_textures reads this flag, copies the colour map even if the view has
    // not moved, and then clears it.
    set_landscape_textures_changed(true);
}

bool landscape_textures_refreshed()
{
    return maps.refreshed;
}

// ---- Bands ----

static const visible_row_span& row_span(const render_visible_region* region, int32_t row)
{
    // Spans are stored from origin_row, not first_row. The row is not checked, so callers pass
    // only rows between first_row and end_row.
    return region->spans[row - region->origin_row];
}

// Finds the even-aligned columns [first, end) that cover both cell rows of band a. Columns 5 to 8
// give first 4 and end 10, which is three whole blocks of two cells. Both outputs are written even
// when the result is false.
bool get_landscape_band_columns(const render_visible_region* region, int32_t a, int32_t* first,
                                int32_t* end)
{
    int32_t lowest, highest;
    // Rounding an odd first_row down to an even band puts row a above the region, where it has no
    // span; only row a + 1 counts. The last branch is the mirror case, where row a + 1 is already
    // past the end.
    if (a < region->first_row) {
        lowest = row_span(region, a + 1).first_column;
        highest = row_span(region, a + 1).last_column;
    } else if (a + 1 < region->end_row) {
        lowest = std::min(row_span(region, a).first_column, row_span(region, a + 1).first_column);
        highest = std::max(row_span(region, a).last_column, row_span(region, a + 1).last_column);
    } else {
        lowest = row_span(region, a).first_column;
        highest = row_span(region, a).last_column;
    }
    *first = lowest & ~1;
    *end = (highest | 1) + 1;
    // A band past the window has no grid points to stand on; an empty span
    // names no column of the window at all.
    return *end - region->origin_column <= window_mask &&
           a - region->origin_row + 2 <= window_mask && *first >= region->origin_column &&
           *first < *end;
}

// ---- Nodes ----

// A grid point the fill did not reach, on the plain ground even in media
// cells. Points on the map's far edges have no cell of their own and take
// the height of the edge cell beside them.
static render_vertex* make_grid_vertex(const render_view* view, render_visible_region* region,
                                       int32_t column, int32_t row)
{
    render_vertex** slot = &region->vertex_grid[(row - region->origin_row) * visible_window_size +
                                                column - region->origin_column];
    // Neighbouring blocks share their edge points, so a point is made and transformed once and
    // then reused through the grid.
    if (*slot)
        return *slot;
    auto* vertex = static_cast<render_vertex*>(allocate_render_memory(sizeof(render_vertex)));
    if (!vertex)
        return nullptr;
    // A mesh of W cells has W + 1 points across. Point W borrows the height of cell W - 1 but
    // keeps its own position, because only the cell lookup is clamped.
    int32_t       cell_column = std::min<int32_t>(column, get_mesh_width() - 1);
    int32_t       cell_row = std::min<int32_t>(row, get_mesh_height_in_cells() - 1);
    world_point3d point = {column * mesh_cell_world_size, row * mesh_cell_world_size,
                           get_mesh_cell(cell_column, cell_row)->height};
    *vertex = {0, static_cast<int16_t>(column), static_cast<int16_t>(row), 0, 0, 0, 0, 0};
    transform_point_to_view(view, &point, vertex, false);
    compute_vertex_clip_codes(view, vertex);
    *slot = vertex;
    return vertex;
}

// A block's 3 × 3 grid points and texture coordinates, by (column offset,
// row offset).
struct landscape_block
{
    render_vertex* vertices[3][3]; // [row][column]
    int32_t        u, v;           // of the top-left point, in cells of the maps
};

struct block_point
{
    // Column comes first here, while landscape_block's vertices are indexed by row first.
    int8_t column, row;
};

// Quadrant k: centre, corner a, side midpoint, corner b.
static const block_point quadrant_points[4][4] = {
    {{1, 1}, {2, 0}, {1, 0}, {0, 0}},
    {{1, 1}, {2, 2}, {2, 1}, {2, 0}},
    {{1, 1}, {0, 2}, {1, 2}, {2, 2}},
    {{1, 1}, {0, 0}, {0, 1}, {0, 2}},
};

// An unsplit block's corners c0 to c3 by diagonal choice.
static const block_point unsplit_corners[2][4] = {
    {{2, 2}, {2, 0}, {0, 0}, {0, 2}},
    {{2, 0}, {0, 0}, {0, 2}, {2, 2}},
};

// Null when the pool is full.
static bool add_landscape_triangle(render_view* view, const landscape_block* block,
                                   block_point p0, block_point p1, block_point p2, uint32_t flags)
{
    auto* node = static_cast<render_triangle_node*>(allocate_render_memory(sizeof(render_triangle_node)));
    if (!node)
        return false;
    *node = {};
    node->node_class = render_node_class_triangle;
    node->kind = render_node_landscape_triangle;
    node->flags = flags;
    const block_point points[3] = {p0, p1, p2};
    int32_t           depth = 0;
    for (int16_t corner = 0; corner < 3; corner++) {
        render_vertex* vertex = block->vertices[points[corner].row][points[corner].column];
        node->corners[corner] = {vertex, block->u + points[corner].column,
                                 block->v + points[corner].row};
        // The node's depth is the smallest z of its three corners, starting from corner 0.
        depth = corner == 0 ? vertex->z : std::min<int32_t>(depth, vertex->z);
    }
    node->depth = depth;
    insert_render_node(view->buckets, node);
    return true;
}

// Triangles of one block by its level-of-detail word; false when the pool
// is full.
static bool add_block_triangles(render_view* view, const landscape_block* block, uint16_t word,
                                int32_t block_column, int32_t block_row, uint32_t base_flags)
{
    if ((word & 0xf) == 0) {
        // The diagonal runs from c0 to c2 and flips every two blocks in either direction. Blocks 0
        // and 1 of row 0 use the first set, blocks 2 and 3 the second.
        const block_point* c = unsplit_corners[((block_row & 2) != 0) != ((block_column & 2) != 0)];
        uint32_t flags = base_flags | (word & 0x100 ? uint32_t{node_flag_first_pass} : 0u);
        return add_landscape_triangle(view, block, c[0], c[1], c[2], flags) &&
               add_landscape_triangle(view, block, c[2], c[3], c[0], flags);
    }
    // Bits 0 to 3 split the block's sides at their midpoints. Bits 4 to 7 keep the cells at
    // corners (0,0), (2,0), (2,2) and (0,2), and bits 8 to 15 mark the first pass, two for each
    // side. Word 0x11 splits side 0 and keeps only its half by corner (0,0); the other three sides
    // get one whole triangle each.
    for (int32_t k = 0; k < 4; k++) {
        const block_point* q = quadrant_points[k];
        auto flags_of = [&](int32_t media_bit) {
            return base_flags | (word & (1u << media_bit) ? uint32_t{node_flag_first_pass} : 0u);
        };
        if (!(word & (1u << k))) {
            if (!add_landscape_triangle(view, block, q[0], q[1], q[3], flags_of(8 + 2 * k)))
                return false;
            continue;
        }
        // This half touches corner a, which is corner b of the next quadrant, hence the bit of k +
        // 1. Clearing one cell bit therefore drops the halves on both sides of that corner.
        if (word & (1u << (4 + ((k + 1) & 3))) &&
            !add_landscape_triangle(view, block, q[0], q[1], q[2], flags_of(9 + 2 * k)))
            return false;
        if (word & (1u << (4 + k)) &&
            !add_landscape_triangle(view, block, q[0], q[2], q[3], flags_of(8 + 2 * k)))
            return false;
    }
    return true;
}

void add_landscape_render_nodes(render_view* view, render_visible_region* region)
{
    uint32_t        base_flags = view->flags & view_flag_camera_at_rest ? uint32_t{node_flag_smoothed} : 0u;
    const uint16_t* lod_words = get_mesh_lod_words();
    int32_t         words_per_row = get_mesh_width() / 2;
    // Starting on an even row keeps blocks aligned with the level-of-detail words, which hold one
    // word per 2 × 2 cells.
    for (int32_t a = region->first_row & ~1; a < region->end_row; a += 2) {
        int32_t first, end;
        if (!get_landscape_band_columns(region, a, &first, &end))
            continue;
        for (int32_t g = first; g < end; g += 2) {
            landscape_block block;
            for (int32_t row = 0; row < 3; row++)
                for (int32_t column = 0; column < 3; column++) {
                    block.vertices[row][column] = make_grid_vertex(view, region, g + column, a + row);
                    // A full pool ends the whole pass; triangles already inserted stay in the
                    // buckets.
                    if (!block.vertices[row][column])
                        return;
                }
            // Can be negative: with first_column 5 and g 4, u is -1. The copy wraps the same cell
            // to the window's last column.
            block.u = g - region->first_column;
            block.v = a - region->first_row;
            // A mesh without level-of-detail data reads word 0: unsplit, dry.
            uint16_t word = lod_words ? lod_words[(a / 2) * words_per_row + g / 2] : 0;
            if (!add_block_triangles(view, &block, word, g / 2, a / 2, base_flags))
                return;
        }
    }
}

// ---- Texture copy ----

// A tile's texture when it is the plain 8-bit 256 × 256 picture the copy
// reads; null otherwise (its texels then read 0).
static const bitmap_data* usable_tile_texture(const bitmap_data* texture)
{
    // A larger picture passes too, but only its top-left tile_texels square is read.
    if (!texture || texture->bit_depth != 8 || (texture->flags & bitmap_flag_run_length) ||
        texture->width < tile_texels || texture->height < tile_texels)
        return nullptr;
    return texture;
}

// Cells [first, end) of cell row of one tile into the map at the window's
// cell (destination column, destination row).
static void copy_tile_piece(uint8_t* map, const bitmap_data* texture, int32_t row, int32_t first,
                            int32_t end, int32_t destination_column, int32_t destination_row)
{
    // One byte per texel. The piece must stay inside one tile and must not cross the window's
    // wrap, since each texel row is a single straight copy.
    size_t   bytes = size_t(end - first) * landscape_texels_per_cell;
    uint8_t* destination = map + destination_row * landscape_texels_per_cell * volatile_map_size +
                           destination_column * landscape_texels_per_cell;
    for (int32_t texel_row = 0; texel_row < landscape_texels_per_cell; texel_row++) {
        uint8_t* target = destination + texel_row * volatile_map_size;
        if (!texture) {
            memset(target, 0, bytes);
            continue;
        }
        const uint8_t* source =
            bitmap_row_address(texture, (row & (tile_cells - 1)) * landscape_texels_per_cell + texel_row) +
            (first & (tile_cells - 1)) * landscape_texels_per_cell;
        memcpy(target, source, bytes);
    }
}

// One cell row of a band: pieces cut at tile boundaries and where the
// window's columns wrap.
static void copy_band_row(const render_visible_region* region, int32_t row, int32_t first, int32_t end,
                          bool refresh)
{
    int32_t tiles_per_row = get_mesh_width() / tile_cells;
    int32_t destination_row = (row - region->first_row) & window_mask;
    // Rounding to whole blocks can carry the band past the mesh edge, where there is no tile to
    // read.
    end = std::min<int32_t>(end, get_mesh_width());
    for (int32_t column = std::max(first, 0); column < end;) {
        int32_t piece_end = std::min(end, (column / tile_cells + 1) * tile_cells);
        // Columns left of first_column wrap to the far end of the window. With first_column 5,
        // column 4 lands in the last window column and column 5 in column 0, so the piece has to
        // be cut between them.
        if (column < region->first_column)
            piece_end = std::min<int32_t>(piece_end, region->first_column);
        int32_t tile = column / tile_cells + row / tile_cells * tiles_per_row;
        int32_t destination_column = (column - region->first_column) & window_mask;
        if (refresh)
            copy_tile_piece(get_volatile_color_map(), usable_tile_texture(get_submesh_texture(tile, true)),
                            row, column, piece_end, destination_column, destination_row);
        copy_tile_piece(get_volatile_shadow_map(),
                        usable_tile_texture(get_submesh_shadow_texture(tile, true)), row, column,
                        piece_end, destination_column, destination_row);
        column = piece_end;
    }
}

// The cells copied are those the band's triangles cover, so that no
// triangle reads a texel left from another frame.
void copy_landscape_textures(const render_view* view, const render_visible_region* region)
{
    // Read before the flag is cleared below. When neither condition holds, the colour texels of
    // the previous copy are kept.
    maps.refreshed = (view->change_flags & view_change_moved) || landscape_textures_changed();
    if (maps.color_block && maps.shadow_block) {
        for (int32_t a = region->first_row & ~1; a < region->end_row; a += 2) {
            int32_t first, end;
            if (!get_landscape_band_columns(region, a, &first, &end))
                continue;
            // The clamps drop band rows that lie outside the mesh.
            for (int32_t row = std::max(a, 0); row < std::min<int32_t>(a + 2, get_mesh_height_in_cells()); row++)
                copy_band_row(region, row, first, end, maps.refreshed);
        }
    }
    set_landscape_textures_changed(false);
}
