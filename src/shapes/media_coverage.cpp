/*
 * Holds the media coverage of the current map, answers whether a texel is covered, and stamps
 * decals into the landscape bitmaps. A build checks the region and indexes where each row starts;
 * queries then count the toggles in one row and take the parity. Stamping picks a frame and view,
 * checks the two bitmaps, remaps the colours once, and draws into up to four tiles, asking about
 * coverage at each texel. All of this rests on the single static coverage record, so a build must
 * come before queries or stamps have an effect.
 */
#include "shapes/media_coverage.h"

#include <cstdio>

#include "base/errors.h"
#include "base/memory_blocks.h"
#include "base/world_math.h"
#include "shapes/bitmaps.h"
#include "shapes/collections.h"
#include "shapes/shading_tables.h"

static constexpr const char* coverage_source = "shapes";

constexpr int32_t texels_per_cell = 8;
constexpr int32_t cells_per_tile = 32;
// This comes to 256, which the shifts by 8 in stamp_map_decal rely on to turn texels into tiles.
constexpr int32_t texels_per_tile = texels_per_cell * cells_per_tile;

// The record owns default_region and row_starts and frees them on disposal. The region pointer is
// borrowed: it refers either to the caller's array, which must outlive the record, or to
// default_region.
struct media_coverage
{
    const uint16_t* region; // the mesh's, or default_region
    uint16_t*       default_region;
    int32_t*        row_starts; // per texel row, the index of its first entry; then the end
    int32_t         columns;    // texel columns and rows of the map
    int32_t         rows;
    int16_t         width_in_cells;
    int16_t         height_in_cells;
    int16_t         landscape_collection;
    const void*     landscape_shading_table;
    const uint8_t*  landscape_blend_table;
};

// A null region and a landscape collection of -1 mean that no map is set up; queries then answer
// false and decals are dropped.
static media_coverage coverage = {nullptr, nullptr, nullptr, 0, 0, 0, 0, -1, nullptr, nullptr};
static bool           textures_changed = false;

static void print_shapes_message(const char* text)
{
    // The text goes in as an argument and not as the format, so a percent sign in a name is
    // printed as it stands.
    print_warning("%s", text);
}

static shapes_message_procedure message_procedure = print_shapes_message;

void set_shapes_message_procedure(shapes_message_procedure procedure)
{
    // Null brings back the default, so message_procedure can be called without a check.
    message_procedure = procedure ? procedure : print_shapes_message;
}

void set_landscape_textures_changed(bool changed)
{
    textures_changed = changed;
}
bool landscape_textures_changed()
{
    return textures_changed;
}

void dispose_media_coverage()
{
    // The blocks must be freed before the record is overwritten, since it holds their addresses. A
    // region supplied by the caller is left alone.
    free_and_clear_block(&coverage.row_starts);
    free_and_clear_block(&coverage.default_region);
    coverage = {nullptr, nullptr, nullptr, 0, 0, 0, 0, -1, nullptr, nullptr};
}

// Fills the row table from the region; false at the first row that does not
// rise to a terminator inside the region.
static bool index_region_rows(const uint16_t* region, int32_t entry_count)
{
    int32_t position = 0;
    for (int32_t row = 0; row < coverage.rows; row++) {
        coverage.row_starts[row] = position;
        // Starting each row at -1 lets a toggle at column 0 count as rising, and lets the next row
        // begin again at a low column.
        int32_t previous = -1;
        for (;;) {
            // The bound is tested before the entry is read. With 16 columns, 2 rows and the region
            // 3, 9, 16, 16, row 0 takes the first three entries and row 1 the last, so row_starts
            // becomes 0, 3, 4. A repeated or falling value before the terminator fails the whole
            // region.
            if (position >= entry_count || region[position] <= previous)
                return false;
            previous = region[position++];
            if (previous >= coverage.columns)
                break;
        }
    }
    coverage.row_starts[coverage.rows] = position;
    return true;
}

static bool make_default_region()
{
    // A map without rows still asks for one entry, so the request is never for zero bytes.
    int64_t bytes = int64_t{coverage.rows > 0 ? coverage.rows : 1} * int64_t{sizeof(uint16_t)};
    coverage.default_region = static_cast<uint16_t*>(allocate_block(bytes));
    if (!coverage.default_region) {
        report_error(error_out_of_memory, coverage_source, __LINE__,
                     "couldn't allocate #%d bytes for media coverage region",
                     static_cast<int>(bytes));
        return false;
    }
    // A map wider than 16-bit columns can name is covered nowhere.
    for (int32_t row = 0; row < coverage.rows; row++) {
        // Each row is one entry, its terminator, so row_starts is simply the row number. On a map
        // of 64 columns each entry is 64 and no toggle is ever counted.
        coverage.default_region[row] =
            static_cast<uint16_t>(coverage.columns < 0xffff ? coverage.columns : 0xffff);
        coverage.row_starts[row] = row;
    }
    coverage.row_starts[coverage.rows] = coverage.rows;
    coverage.region = coverage.default_region;
    return true;
}

// False has two outcomes. After a failed allocation there is no region, and queries answer false.
// After a corrupted region the default one is in place, the landscape tables are looked up and
// decals can be stamped. Having no region at all is normal and gives true.
bool build_media_coverage(const uint16_t* region, int32_t entry_count, bool has_region,
                          int16_t width_in_cells, int16_t height_in_cells,
                          int16_t landscape_collection)
{
    // Frees the blocks of an earlier map, so a second build does not leak them.
    dispose_media_coverage();
    coverage.width_in_cells = width_in_cells > 0 ? width_in_cells : 0;
    coverage.height_in_cells = height_in_cells > 0 ? height_in_cells : 0;
    coverage.columns = coverage.width_in_cells * texels_per_cell;
    coverage.rows = coverage.height_in_cells * texels_per_cell;
    // One more than the rows, so that row + 1 is a valid index for the end of the last row.
    int64_t bytes = (int64_t{coverage.rows} + 1) * int64_t{sizeof(int32_t)};
    coverage.row_starts = static_cast<int32_t*>(allocate_block(bytes));
    if (!coverage.row_starts) {
        report_error(error_out_of_memory, coverage_source, __LINE__,
                     "couldn't allocate #%d bytes for media coverage row addresses",
                     static_cast<int>(bytes));
        return false;
    }
    bool sound = true;
    // The row table is filled as the region is checked; if that stops partway, make_default_region
    // overwrites the entries already written.
    if (has_region && region && index_region_rows(region, entry_count))
        coverage.region = region;
    else {
        if (has_region) {
            report_error(error_data_corrupted, coverage_source, __LINE__,
                         "media coverage region is corrupted.");
            sound = false;
        }
        if (!make_default_region())
            return false;
    }
    coverage.landscape_collection = landscape_collection;
    // Level -1 asks for the start of the whole table. If the collection has no table yet, this
    // call makes a five-level one, so a full table must be added before the build. The pointer is
    // kept here and goes stale once release_shading_tables is called for the collection.
    coverage.landscape_shading_table = get_shading_table(landscape_collection, 0, -1);
    coverage.landscape_blend_table = get_collection_blend_table(landscape_collection);
    return sound;
}

const void* get_landscape_shading_table()
{
    return coverage.landscape_shading_table;
}
const uint8_t* get_landscape_blend_table()
{
    return coverage.landscape_blend_table;
}

// How many of the row's toggles lie before column (or at it, when counted
// inclusive); the walk stays within the row's entries.
static int32_t count_row_toggles(int32_t column, int32_t row, bool inclusive)
{
    // With toggles at 3 and 9, the exclusive count is odd for columns 4 to 9 and the inclusive
    // count for columns 3 to 8. Entries rise within a row, so the walk can stop at the first one
    // past the column.
    int32_t count = 0;
    for (int32_t entry = coverage.row_starts[row]; entry < coverage.row_starts[row + 1]; entry++) {
        int32_t value = coverage.region[entry];
        if (value >= coverage.columns || value > column || (value == column && !inclusive))
            break;
        count++;
    }
    return count;
}

bool point_under_media(int32_t column, int32_t row)
{
    // The bounds must be checked before counting, because row is used directly as an index into
    // row_starts.
    if (!coverage.region || column < 0 || column >= coverage.columns || row < 0 ||
        row >= coverage.rows)
        return false;
    return count_row_toggles(column, row, false) & 1;
}

// A decal texel is spared when an odd number of toggles lie at or before it.
static bool decal_texel_under_media(int32_t column, int32_t row)
{
    // Needs no bounds check, as stamp_decal_tile passes only texels of whole tiles inside the map.
    return count_row_toggles(column, row, true) & 1;
}

// Stamping addresses texels as single bytes by column, which run-length rows or other depths would
// not allow. Null is refused too.
static bool is_plain_8_bit(const bitmap_data* bitmap)
{
    return bitmap && bitmap->bit_depth == 8 && !(bitmap->flags & bitmap_flag_run_length);
}

// The two bitmaps must have equal sizes, since the colour bitmap's width and height are used to
// index both. x0 and y0 may be negative.
struct decal_pieces
{
    const bitmap_data* color;
    const bitmap_data* shadow;
    int32_t            x0; // map texel of the decal's top-left
    int32_t            y0;
    bool               mirror_x;
    bool               mirror_y;
};

// Stamps the part of the decal that falls in tile (tile_x, tile_y).
static void stamp_decal_tile(const decal_pieces* decal, int32_t tile_x, int32_t tile_y)
{
    // Whole tiles only: a map 40 cells wide has one tile per row, and its last 8 cells take no
    // decals.
    int32_t tiles_per_row = coverage.width_in_cells / cells_per_tile;
    int32_t tile_rows = coverage.height_in_cells / cells_per_tile;
    if (tile_x < 0 || tile_y < 0 || tile_x >= tiles_per_row || tile_y >= tile_rows)
        return;
    // On a map 128 cells wide, tile (1, 2) is 1 + 2 * 4 = 9, with bitmaps 18 and 19.
    int32_t tile = tile_x + tile_y * tiles_per_row;
    // A landscape collection with fewer tiles than the map: those are skipped.
    if (2 * tile + 1 >= get_collection_bitmap_count(coverage.landscape_collection))
        return;
    bitmap_data* ground =
        get_collection_bitmap(coverage.landscape_collection, static_cast<int16_t>(2 * tile));
    bitmap_data* light =
        get_collection_bitmap(coverage.landscape_collection, static_cast<int16_t>(2 * tile + 1));
    if (!is_plain_8_bit(ground) || !is_plain_8_bit(light) || ground->width < texels_per_tile ||
        ground->height < texels_per_tile || light->width < texels_per_tile ||
        light->height < texels_per_tile)
        return;
    const uint8_t* blend = coverage.landscape_blend_table;
    int32_t        left = tile_x * texels_per_tile, top = tile_y * texels_per_tile;
    // Clips the decal to the tile. A decal 20 wide at x0 250 covers 250 to 255 in tile 0 and 256
    // to 269 in tile 1. Where they do not meet, the start is not below the end and the loops do
    // nothing.
    int32_t        first_x = decal->x0 > left ? decal->x0 : left;
    int32_t        first_y = decal->y0 > top ? decal->y0 : top;
    int32_t end_x = decal->x0 + decal->color->width, end_y = decal->y0 + decal->color->height;
    end_x = end_x < left + texels_per_tile ? end_x : left + texels_per_tile;
    end_y = end_y < top + texels_per_tile ? end_y : top + texels_per_tile;
    for (int32_t y = first_y; y < end_y; y++) {
        int32_t source_row = y - decal->y0;
        // Mirroring reverses the lookup inside the same rectangle, so the decal does not move: at
        // height 10, row 0 reads row 9.
        if (decal->mirror_y)
            source_row = decal->color->height - 1 - source_row;
        const uint8_t* colors = bitmap_row_address(decal->color, source_row);
        const uint8_t* shadows = bitmap_row_address(decal->shadow, source_row);
        uint8_t*       ground_row = bitmap_row_address(ground, y - top);
        uint8_t*       light_row = bitmap_row_address(light, y - top);
        for (int32_t x = first_x; x < end_x; x++) {
            if (decal_texel_under_media(x, y))
                continue;
            int32_t source_column = x - decal->x0;
            if (decal->mirror_x)
                source_column = decal->color->width - 1 - source_column;
            // A stronger shadow leaves less light: shadow 55 on light 200 gives 200 * 200 >> 8 =
            // 156, and shadow 255 gives 0.
            uint8_t* texel_light = &light_row[x - left];
            *texel_light =
                static_cast<uint8_t>(((255 - shadows[source_column]) * *texel_light) >> 8);
            uint8_t  color = colors[source_column];
            uint8_t* texel_ground = &ground_row[x - left];
            // Colour 0 is transparent and leaves the ground as it is, though the light above is
            // still scaled. The ground texel picks the row of 256 in the blend table and the decal
            // colour the place in it.
            if (color && blend)
                *texel_ground = blend[color + *texel_ground * 256];
        }
    }
}

void stamp_map_decal(const decal_request* request)
{
    if (!coverage.region || coverage.landscape_collection == -1)
        return;
    int16_t              collection = request->collection;
    const sequence_data* sequence = sequence_index_valid(collection, request->sequence)
                                        ? get_sequence_data(collection, request->sequence)
                                        : nullptr;
    // Positive counts are needed before the remainders below. Selector 7 with 3 frames and 4 views
    // picks frame 1 and view 3.
    if (!sequence || sequence->view_count <= 0 || sequence->frame_count <= 0)
        return;
    const sequence_frame* frame = get_sequence_frame(
        sequence, static_cast<int16_t>(request->selector % sequence->frame_count));
    int16_t instance_index = get_frame_instance_index(
        frame, static_cast<int16_t>(request->selector % sequence->view_count));
    const bitmap_instance* instance = get_bitmap_instance(collection, instance_index);
    const shadow_map*      shadow = get_shadow_map(collection, frame->shadow_map_index);
    if (!instance || !shadow)
        return;
    bitmap_data*       color = get_collection_bitmap(collection, instance->bitmap_index);
    const bitmap_data* shade = get_collection_bitmap(collection, shadow->bitmap_index);
    if (!color || !shade)
        return;
    // Unequal sizes would make the stamping loops read outside the shadow bitmap, so the decal is
    // reported and dropped.
    if (color->width != shade->width || color->height != shade->height) {
        char text[256];
        std::snprintf(text, sizeof text, "### %s:%s color(#%dx#%d) != shadow(#%dx#%d)",
                      get_collection_name(collection),
                      get_sequence_reference(collection, request->sequence)->name,
                      static_cast<int>(color->width), static_cast<int>(color->height),
                      static_cast<int>(shade->width), static_cast<int>(shade->height));
        message_procedure(text);
        return;
    }
    if (!is_plain_8_bit(color) || !is_plain_8_bit(shade))
        return;
    // Subtracting the registration point puts that point of the unmirrored bitmap on the requested
    // texel.
    decal_pieces decal = {color,
                          shade,
                          request->texel_x - instance->registration_x,
                          request->texel_y - instance->registration_y,
                          false,
                          false};
    decal.mirror_x = local_random() & 1;
    decal.mirror_y = local_random() & 1;
    // The remap changes the collection's own bitmap, so the flag keeps a later stamp from
    // translating the indices again. It is set even when a colour table is missing.
    if (!(color->flags & bitmap_flag_remapped)) {
        const color_table* source = get_collection_color_table(collection);
        const color_table* destination = get_collection_color_table(coverage.landscape_collection);
        if (source && destination)
            remap_bitmap(color, source, destination);
        color->flags |= bitmap_flag_remapped;
    }
    // Arithmetic shifts: a decal hanging off the top or left edge starts in tile -1.
    int32_t tile_x = decal.x0 >> 8, tile_y = decal.y0 >> 8;
    // The decal begins in the first tile, so up to 256 texels each way it reaches no further than
    // the next tile across and down. Tiles it misses or that lie off the map are left untouched.
    stamp_decal_tile(&decal, tile_x, tile_y);
    stamp_decal_tile(&decal, tile_x + 1, tile_y);
    stamp_decal_tile(&decal, tile_x + 1, tile_y + 1);
    stamp_decal_tile(&decal, tile_x, tile_y + 1);
    set_landscape_textures_changed(true);
}
