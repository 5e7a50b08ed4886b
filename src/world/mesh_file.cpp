/*
 * Writes 'mesh' tags, either a blank one or the mesh now loaded. create_blank_mesh fills cells and
 * a header and writes them directly; save_mesh gathers the loaded blocks, has build_mesh_tag_bytes
 * lay them out and byte-swap a copy, and writes that copy block by block. On both paths the header
 * goes out last, after the data it describes. Block offsets count from the end of the header, not
 * from the start of the tag. Saving also changes the loaded mesh: its markers are sorted, its
 * burning flags cleared, and its header's offsets, sizes and counts rewritten.
 */
#include "world/mesh_file.h"

#include <cstring>

#include "base/errors.h"
#include "base/memory_blocks.h"
#include "game/players.h"
#include "scripting/map_actions.h"
#include "tags/local_tags.h"
#include "tags/tag_files.h"
#include "world/objects.h"

static constexpr const char* mesh_file_source = "mesh_file";
static constexpr int16_t     blank_ceiling_height = 2048;

// Byte ranges of the run-time fields of the header, zero in every copy that
// is written.
static void clear_header_run_time_fields(mesh_header* header)
{
    // Meant for the copy that is about to be stored. Clearing the loaded header instead would lose
    // the indexes and address slots the running game holds there.
    header->cells_address_slot = 0;
    header->data_address_slot = 0;
    header->marker_palette_address_slot = 0;
    header->markers_address_slot = 0;
    header->media_coverage_address_slot = 0;
    header->lod_address_slot = 0;
    header->connectors_address_slot = 0;
    header->connector_definitions_index = 0;
    header->map_strings_index = 0;
    header->overhead_map_collection_index = 0;
    header->landscape_collection_index = 0;
    header->ambient_sound_index = 0;
    header->media_index = 0;
    header->hint_strings_index = 0;
}

// Gives each block its offset behind the one before it.
static void lay_out_mesh_blocks(mesh_header* header, const mesh_blocks* blocks)
{
    // Works on the caller's header in place, and each offset depends on the one before, so the
    // order of these steps is the order of the blocks in the tag. With 1000 bytes of cells and 32
    // of palette, the markers start at 1032. An empty block has size 0 and shares its offset with
    // the block after it.
    int32_t width = header->width_blocks * mesh_block_cells;
    int32_t height = header->height_blocks * mesh_block_cells;
    header->cells_offset = 0;
    header->cells_size = width * height * int32_t{sizeof(mesh_cell)};
    header->marker_palette_count = blocks->palette_count;
    header->marker_palette_offset = header->cells_offset + header->cells_size;
    header->marker_palette_size = blocks->palette_count * int32_t{sizeof(marker_palette_entry)};
    header->marker_count = blocks->marker_count;
    header->markers_offset = header->marker_palette_offset + header->marker_palette_size;
    header->markers_size = blocks->marker_count * int32_t{sizeof(marker_data)};
    header->map_action_count = blocks->map_action_count;
    header->map_actions_offset = header->markers_offset + header->markers_size;
    header->map_actions_size = blocks->map_actions_size;
    header->media_coverage_offset = header->map_actions_offset + header->map_actions_size;
    header->media_coverage_size = blocks->media_coverage_size;
    header->lod_offset = header->media_coverage_offset + header->media_coverage_size;
    header->lod_size = blocks->lod_size;
    header->connector_count = blocks->connector_count;
    header->connectors_offset = header->lod_offset + header->lod_size;
    header->connectors_size = blocks->connector_count * int32_t{sizeof(mesh_connector)};
    header->data_offset = mesh_header_size;
    // The end of the last block is the size of the data, so a block added after the connectors has
    // to be counted here.
    header->data_size = header->connectors_offset + header->connectors_size;
}

// Copies a block into the tag's data at its offset (nothing for an empty one).
static void copy_mesh_block(uint8_t* data, int32_t offset, const void* block, int32_t size)
{
    // A null block with a size leaves its range as it is, which is zeros, because
    // build_mesh_tag_bytes clears the buffer first.
    if (block && size > 0)
        std::memcpy(data + offset, block, size_t(size));
}

// Returns the whole tag, header and data, in stored byte order; the caller releases it with
// free_block. If the allocation fails it returns null and leaves size_out alone, but the header
// has already been laid out by then.
uint8_t* build_mesh_tag_bytes(mesh_header* header, const mesh_blocks* blocks, int32_t* size_out)
{
    lay_out_mesh_blocks(header, blocks);
    int32_t  size = mesh_header_size + header->data_size;
    uint8_t* bytes = static_cast<uint8_t*>(allocate_block(size));
    if (!bytes)
        return nullptr;
    std::memset(bytes, 0, size_t(size));
    uint8_t* data = bytes + mesh_header_size;
    copy_mesh_block(data, header->cells_offset, blocks->cells, header->cells_size);
    copy_mesh_block(data, header->marker_palette_offset, blocks->palette,
                    header->marker_palette_size);
    copy_mesh_block(data, header->markers_offset, blocks->markers, header->markers_size);
    copy_mesh_block(data, header->map_actions_offset, blocks->map_actions,
                    header->map_actions_size);
    copy_mesh_block(data, header->media_coverage_offset, blocks->media_coverage,
                    header->media_coverage_size);
    copy_mesh_block(data, header->lod_offset, blocks->lod_words, header->lod_size);
    copy_mesh_block(data, header->connectors_offset, blocks->connectors,
                    header->connectors_size);
    // Run-time fields of the copies are never written.
    auto* cells = reinterpret_cast<mesh_cell*>(data + header->cells_offset);
    // The clearing is done on the copied cells, so the loaded ones keep their object lists and
    // model indexes. The same goes for the palette and markers below.
    for (int32_t i = 0; i < header->cells_size / int32_t{sizeof(mesh_cell)}; i++)
        cells[i].first_object = cells[i].model_index = 0;
    auto* palette = reinterpret_cast<marker_palette_entry*>(data + header->marker_palette_offset);
    for (int32_t i = 0; i < blocks->palette_count; i++)
        palette[i].count = palette[i].definition_index = 0;
    auto* markers = reinterpret_cast<marker_data*>(data + header->markers_offset);
    for (int32_t i = 0; i < blocks->marker_count; i++)
        markers[i].created_index = markers[i].created_identifier = 0;
    // The blocks are swapped while the header passed in is still in native order, because its
    // offsets and counts are needed to find them. The structs are not read as native values after
    // this.
    byte_swap_mesh_blocks(header, data, true);
    auto* stored_header = reinterpret_cast<mesh_header*>(bytes);
    // The caller's header is copied first, and just the copy is cleared and swapped, so the loaded
    // mesh can go on using its own.
    std::memcpy(stored_header, header, sizeof(mesh_header));
    clear_header_run_time_fields(stored_header);
    byte_swap_data(mesh_header_byte_swap.name, stored_header, sizeof(mesh_header), 1,
                   mesh_header_byte_swap.codes);
    *size_out = size;
    return bytes;
}

// ---- Blank mesh ----

bool create_blank_mesh(tag mesh_id, tag media_id, int16_t width_blocks, int16_t height_blocks)
{
    // An existing tag with this id is written over; a new local tag is made when there is none.
    int32_t index = find_tag('mesh', mesh_id);
    if (index == -1)
        index = create_local_tag_with_id('mesh', tag_to_string(mesh_id), mesh_version, mesh_id);
    const char* name = get_tag_name(index);
    // The sides are given in blocks, so 2 by 3 blocks hold 6 times mesh_block_cells squared cells.
    int32_t     cell_count = width_blocks * mesh_block_cells * height_blocks * mesh_block_cells;
    int32_t     cells_size = cell_count * int32_t{sizeof(mesh_cell)};
    auto*       cells = static_cast<mesh_cell*>(allocate_block(cells_size));
    if (!cells) {
        report_error(error_out_of_memory, mesh_file_source, __LINE__,
                     "couldn't allocate mesh cells for %s.", name);
        return false;
    }
    std::memset(cells, 0, size_t(cells_size));
    for (int32_t i = 0; i < cell_count; i++)
        cells[i].flags_and_types = 0x66;
    mesh_header header;
    std::memset(&header, 0, sizeof header);
    header.landscape_collection = mesh_id;
    header.media = media_id;
    header.width_blocks = width_blocks;
    header.height_blocks = height_blocks;
    header.cells_size = cells_size;
    header.data_offset = mesh_header_size;
    header.data_size = cells_size;
    // Both lists are empty, so they start where the cells end, as lay_out_mesh_blocks would place
    // them. Their counts stay 0 from the memset.
    header.marker_palette_offset = cells_size;
    header.markers_offset = cells_size;
    header.terrain_code = 'gras';
    header.connector_definitions = header.particle_system = header.ambient_sound = NONE_TAG;
    header.wind = header.hint_strings = NONE_TAG;
    // Sets the bytes from map_strings up to, but not including, media_coverage_offset to 0xFF,
    // which makes the signed integers among them -1. The range follows the member order of
    // mesh_header, so moving a field across either end changes its blank value. Assignments to
    // fields inside the range must come after this.
    std::memset(&header.map_strings, 0xFF, offsetof(mesh_header, media_coverage_offset) -
                                               offsetof(mesh_header, map_strings));
    header.carried3[0] = -1;
    set_default_landscape_tints(&header);
    header.ceiling_height = blank_ceiling_height;
    header.carried4[2] = 0;
    header.unread_values[0] = 0.5f;
    header.unread_values[1] = 1.493f;
    header.unread_values[2] = 0.5f;
    // The cells go right behind the header's place. A tag index of -1 skips the write and is
    // reported as a failed one.
    bool written = index != -1 &&
                   tag_file_write_byte_swapped(&index, mesh_header_size, sizeof(mesh_cell),
                                               cell_count, cells, mesh_cell_byte_swap.codes);
    if (!written)
        report_error(error_file_write, mesh_file_source, __LINE__,
                     "couldn't write mesh cells from %s.", name);
    else if (!(written = tag_file_write_byte_swapped(&index, 0, sizeof header, 1, &header,
                                                     mesh_header_byte_swap.codes)))
        report_error(error_file_write, mesh_file_source, __LINE__,
                     "couldn't write mesh header from %s.", name);
    // Closing and freeing happen whether or not the writes worked.
    close_local_tag_file();
    free_block(cells);
    return written;
}

// ---- Saving ----

namespace {
// A block of the tag as save_mesh writes it, in this order.
struct written_block
{
    int32_t     offset; // from the start of the tag
    int32_t     size;
    // A format string with a single %s, which write_mesh_tag_blocks fills with the tag's name.
    const char* failure;
};
} // namespace

// Writes the tag's bytes block by block, the header last; false after a
// report.
static bool write_mesh_tag_blocks(int32_t* index, const mesh_header* header, const uint8_t* bytes,
                                  const char* name)
{
    // Adding data_offset turns a block's offset into one from the start of the tag. The same
    // number then serves as the position in the file and in bytes, since the built tag is laid out
    // identically.
    const int32_t       data = header->data_offset;
    const written_block blocks[] = {
        {data + header->cells_offset, header->cells_size, "couldn't write mesh cells from %s."},
        {data + header->marker_palette_offset, header->marker_palette_size,
         "couldn't write mesh marker palette from %s."},
        {data + header->markers_offset, header->markers_size,
         "couldn't write mesh marker list from %s."},
        {data + header->map_actions_offset, header->map_actions_size,
         "couldn't write map actions from %s."},
        {data + header->media_coverage_offset, header->media_coverage_size,
         "couldn't write media coverage region from %s."},
        {data + header->lod_offset, header->lod_size, "couldn't write mesh LOD data from %s."},
        {data + header->connectors_offset, header->connectors_size,
         "couldn't write connectors from %s."},
        {0, mesh_header_size, "couldn't write mesh header from %s."}};
    // Empty blocks are skipped without counting as failures. The first failed write ends the loop,
    // so the header is not written after it, though earlier blocks already are.
    for (const written_block& block : blocks)
        if (block.size > 0 && !tag_file_write(index, block.offset, block.size, bytes + block.offset)) {
            report_error(error_file_write, mesh_file_source, __LINE__, block.failure, name);
            return false;
        }
    return true;
}

// The tag of the loaded mesh at the current version.
static int32_t find_loaded_mesh_tag()
{
    // The loaded mesh is definition 0 of its group. A tag older than mesh_version is raised to it
    // before the blocks are written, because they are stored in the current layout; -1 means there
    // is no tag or the update failed.
    int32_t  index = get_definition_tag_index(&mesh_definition_group, 0);
    tag_info info;
    if (index != -1 && get_tag_info(index, &info) && info.version < mesh_version) {
        info.version = mesh_version;
        if (!update_local_tag(&index, &info))
            return -1;
    }
    return index;
}

bool save_mesh()
{
    mesh_header* header = get_mesh_header();
    if (!header)
        return false;
    int32_t action_count = 0, actions_size = 0;
    // The packed actions are a separate block that belongs to this function and is freed near the
    // end.
    void*   actions = pack_map_actions(&action_count, &actions_size);
    // Sorting comes before the marker list is fetched below, so the markers are stored in sorted
    // order.
    sort_markers();
    int32_t     index = find_loaded_mesh_tag();
    const char* name = get_tag_name(index);
    int32_t     cell_count = int32_t{get_mesh_width()} * get_mesh_height_in_cells();
    // Burning is a passing state and is not stored. The flag is cleared in the loaded cells
    // themselves, so it stays off after the save.
    for (int32_t i = 0; i < cell_count; i++)
        set_cell_flags(&get_mesh_cells()[i],
                       get_cell_flags(&get_mesh_cells()[i]) & ~cell_flag_burning);
    header->team_count = get_team_count();
    marker_data*  markers;
    int32_t       marker_count = get_marker_list(&markers);
    marker_palette_entry* palette;
    int32_t               palette_count = get_marker_palette(&palette);
    // The values are given by position and must follow the member order of mesh_blocks. Sizes and
    // counts are read from the header here, before the layout writes them back. Missing actions or
    // LOD words get size 0, so they leave no gap in the tag.
    mesh_blocks blocks = {get_mesh_cells(),
                          palette,
                          palette_count,
                          markers,
                          marker_count,
                          actions,
                          actions ? action_count : 0,
                          actions ? actions_size : 0,
                          get_mesh_media_coverage(),
                          header->media_coverage_size,
                          get_mesh_lod_words(),
                          get_mesh_lod_words() ? header->lod_size : 0,
                          get_mesh_connectors(),
                          header->connector_count};
    int32_t  size = 0;
    uint8_t* bytes = index == -1 ? nullptr : build_mesh_tag_bytes(header, &blocks, &size);
    bool     saved = bytes && write_mesh_tag_blocks(&index, header, bytes, name);
    // Covers a missing tag and a failed allocation; write_mesh_tag_blocks reports its own
    // failures, so an error is not reported twice.
    if (!bytes)
        report_error(error_file_write, mesh_file_source, __LINE__,
                     "couldn't write mesh header from %s.", name);
    close_local_tag_file();
    if (bytes)
        free_block(bytes);
    if (actions)
        free_block(actions);
    // Runs after a failed save as well as a good one.
    rebuild_cell_object_lists();
    return saved;
}
