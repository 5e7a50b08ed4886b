/*
 * Loads a map's mesh, checks it, converts it in place and hands its parts to the modules that use
 * them. The header sits in the definition group's slot, while cells, coverage, LOD words,
 * connectors and markers are pointers into one allocated data block. initialize_mesh_for_new_map
 * runs the steps in a strict order: header, layout check, data block, addressing and swapping,
 * then the modules that read the result. The accessors return what the shared loaded_mesh holds,
 * which is null or zero after dispose_mesh. dispose_mesh undoes the load and also serves as
 * cleanup when a late step fails.
 */
#include "world/mesh.h"

#include <cstring>

#include "base/errors.h"
#include "base/memory_blocks.h"
#include "scripting/map_actions.h"
#include "shapes/collections.h"
#include "shapes/media_coverage.h"
#include "shapes/shading_tables.h"
#include "sound/sound_definitions.h"
#include "tags/local_tags.h"
#include "tags/string_lists.h"
#include "tags/tag_file_writer.h"
#include "tags/tag_files.h"
#include "world/connectors.h"
#include "world/markers.h"
#include "world/media.h"
#include "world/mesh_queries.h"

static constexpr const char* mesh_source = "mesh";

// Plain numbers are bytes left unconverted. The widths must track the struct: 140 bytes come
// before the nested array and 192 by its end, as its comment says. The 14 run-time bytes near the
// end are the seven 16-bit indexes that clear_mesh_run_time_fields resets.
static const byte_swap_code mesh_header_codes[] = {
    _begin_bs_array, 1,
    _4byte, _4byte, _2byte, _2byte,             // landscape, media, width and height in blocks
    _4byte, _4byte, 4,                          // cells: offset, size, run time
    _4byte, _4byte, 4,                          // data block: offset, size, run time
    _4byte, _4byte, _4byte, 4,                  // marker palette
    _4byte, _4byte, _4byte, 4,                  // markers
    _4byte, _4byte, _4byte, _4byte, _4byte,     // code, connectors, flags, particles, teams
    _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, // tint amounts, dark colour, spare
    _2byte, _2byte, _2byte, _2byte, _4byte,     // light colour, spare, split point
    _2byte, 2,                                  // ceiling, raw
    _2byte, _2byte, _2byte, _2byte,             // camera insets
    _4byte, _4byte, _4byte, _4byte,             // ambient sound, map actions
    _begin_bs_array, 13, _4byte, _end_bs_array, // +140 to +191: tags and carried words
    _4byte, _4byte, 4,                          // media coverage
    _4byte, _4byte, 4,                          // LOD data
    _2byte, _2byte, _2byte, _2byte, _2byte, 2,  // sprite tint, amount, raw
    _4byte, _4byte, _4byte, _4byte,             // wind, carried
    _2byte, _2byte, _2byte, _2byte,             // carried
    _4byte, _4byte, _4byte, _4byte, _4byte,     // briefing strings and narration, carried
    _4byte, _4byte, _4byte,                     // the three unread values
    _4byte, _4byte, _4byte, 4,                  // connectors
    192,                                        // cut-scene names
    _4byte, _2byte, _2byte, _2byte, _2byte, _4byte, _4byte, // hints, version-11 words
    482, 14, 16,                                // raw, run time, raw
    _end_bs_array};

const byte_swap_definition mesh_header_byte_swap = {"mesh header", sizeof(mesh_header),
                                                    mesh_header_codes};

static const byte_swap_code mesh_cell_codes[] = {
    _begin_bs_array, 1, _2byte, _2byte, _2byte, 2, _2byte, 2, _end_bs_array};

const byte_swap_definition mesh_cell_byte_swap = {"mesh cell", sizeof(mesh_cell),
                                                  mesh_cell_codes};

// Thirty-two 16-bit words make the 64 bytes per connector that validate_mesh_layout expects.
static const byte_swap_code mesh_connector_codes[] = {
    _begin_bs_array, 32, _2byte, _end_bs_array};

const byte_swap_definition mesh_connector_byte_swap = {"connector", sizeof(mesh_connector),
                                                       mesh_connector_codes};

definition_group mesh_definition_group = {.name = "mesh",
                                          .group_code = 'mesh',
                                          .version = mesh_version,
                                          .maximum_count = 1,
                                          .definition_size = sizeof(mesh_header),
                                          .postprocess = postprocess_mesh_definition,
                                          .convert = upgrade_mesh_definition,
                                          .byte_swap = &mesh_header_byte_swap};

// The loaded mesh. The header lives in the group's slot; the rest beside it.
static struct
{
    // Owned by the definition group, so it must be dropped before the group is ended and is not
    // freed here.
    mesh_header*    header;
    // The one block allocated here. After a load, cells, coverage, LOD words and connectors point
    // into it and die with it.
    uint8_t*        data;
    mesh_cell*      cells;
    // Derived from the size in blocks by set_mesh_size; the two pairs must change together.
    int16_t         width, height;             // in cells
    int16_t         width_blocks, height_blocks;
    int16_t*        media_coverage;
    // Null when the mesh has no LOD data.
    uint16_t*       lod_words;
    mesh_connector* connectors;
} loaded_mesh;

mesh_header* get_mesh_header()
{
    return loaded_mesh.header;
}

uint8_t* get_mesh_data()
{
    return loaded_mesh.data;
}

mesh_cell* get_mesh_cells()
{
    return loaded_mesh.cells;
}

int16_t get_mesh_width()
{
    return loaded_mesh.width;
}

int16_t get_mesh_height_in_cells()
{
    return loaded_mesh.height;
}

int16_t get_mesh_width_blocks()
{
    return loaded_mesh.width_blocks;
}

int16_t get_mesh_height_blocks()
{
    return loaded_mesh.height_blocks;
}

int16_t* get_mesh_media_coverage()
{
    return loaded_mesh.media_coverage;
}

uint16_t* get_mesh_lod_words()
{
    return loaded_mesh.lod_words;
}

mesh_connector* get_mesh_connectors()
{
    return loaded_mesh.connectors;
}

tag get_mesh_wind_tag()
{
    // Callers may ask while no mesh is loaded and then get the same answer as for a mesh that
    // names no wind.
    return loaded_mesh.header ? loaded_mesh.header->wind : NONE_TAG;
}

tag get_mesh_particle_system_tag()
{
    return loaded_mesh.header ? loaded_mesh.header->particle_system : NONE_TAG;
}

uint32_t get_mesh_flags()
{
    return loaded_mesh.header ? loaded_mesh.header->mesh_flags : 0;
}

void get_mesh_cut_scene_name(int16_t n, char* name_out)
{
    // Written first, so the caller gets a valid empty string on the early return and for a name
    // that is not terminated.
    name_out[0] = '\0';
    if (!loaded_mesh.header || n < 0 || n >= mesh_cut_scene_count)
        return;
    // A name with no NUL inside its 64 bytes is taken for none.
    const char* name = loaded_mesh.header->cut_scene_names[n];
    size_t      length = strnlen(name, mesh_cut_scene_name_size);
    // The copy includes the NUL, so name_out needs room for mesh_cut_scene_name_size bytes: a name
    // of 63 characters copies 64.
    if (length < size_t(mesh_cut_scene_name_size))
        std::memcpy(name_out, name, length + 1);
}

// ---- Reading ----

bool read_mesh_map_strings(tag mesh_id, tag* map_strings)
{
    // The header is read into a local copy, so the title of another map can be looked up without
    // disturbing the loaded mesh.
    mesh_header header;
    if (!read_mesh_header(mesh_id, &header))
        return false;
    *map_strings = header.map_strings;
    return true;
}

void initialize_mesh()
{
    register_definition_group(&mesh_definition_group);
    build_precalculated_normal_table();
    set_mesh_title_reader(read_mesh_map_strings);
}

// Goes straight to the tag file and not through the definition group, so neither
// upgrade_mesh_definition nor the postprocess runs. The run-time indexes in the result are just
// stored bytes.
bool read_mesh_header(tag mesh_id, mesh_header* header)
{
    int32_t index = find_tag('mesh', mesh_id);
    if (index == -1 || !tag_file_read(index, 0, mesh_header_size, header))
        return false;
    byte_swap_data(mesh_header_byte_swap.name, header, mesh_header_size, 1,
                   mesh_header_byte_swap.codes);
    return true;
}

// Needs loaded_mesh.header to be set already, with its offset and size checked by
// validate_mesh_layout. The bytes are left in stored order; address_mesh_blocks converts them.
bool read_mesh_data(tag mesh_id, bool from_open_file)
{
    mesh_header* header = loaded_mesh.header;
    int32_t      index = find_tag('mesh', mesh_id);
    const char*  name = get_tag_name(index);
    // The old pointer is overwritten, so an earlier data block must have been released by then, as
    // forget_loaded_mesh does.
    loaded_mesh.data = static_cast<uint8_t*>(allocate_block(header->data_size));
    if (!loaded_mesh.data) {
        report_error(error_out_of_memory, mesh_source, __LINE__,
                     "couldn't allocate #%d bytes for mesh data for %s.",
                     static_cast<int>(header->data_size), name);
        return false;
    }
    // The preload reads its maps' tags in file order through the read-ahead
    // window; that is its open file.
    bool read = from_open_file
                    ? tag_file_read_ahead(index, header->data_offset, header->data_size,
                                          loaded_mesh.data)
                    : tag_file_read(index, header->data_offset, header->data_size,
                                    loaded_mesh.data);
    if (!read) {
        report_error(error_file_read, mesh_source, __LINE__, "couldn't read mesh data from %s.",
                     name);
        // Frees the block and clears the pointer, so a failed read leaves no half-filled data
        // behind for later code to find.
        free_and_clear_block(&loaded_mesh.data);
        return false;
    }
    return true;
}

// upgrade_mesh_definition fills these in for meshes stored as version 7 or older, which have no
// landscape tints of their own.
void set_default_landscape_tints(mesh_header* header)
{
    header->landscape_dark_tint_amount = 230;
    header->landscape_light_tint_amount = 25;
    header->landscape_dark_tint_color[0] = 0;
    header->landscape_dark_tint_color[1] = 0;
    header->landscape_dark_tint_color[2] = 3932;
    header->landscape_light_tint_color[0] = 0xFFFF;
    header->landscape_light_tint_color[1] = 41287;
    header->landscape_light_tint_color[2] = 0;
    header->landscape_tint_split_point = 62259;
}

// ---- Validation ----

namespace {
struct mesh_block_check
{
    const char* name;
    int32_t     offset;
    int32_t     size;
    int32_t     alignment; // the block's records hold fields of this width
};
} // namespace

// The chain of tests keeps the first fault it meets, and that one is named in the error. Cells,
// palette, markers and connectors must match their counts exactly. Map actions need at least 64
// bytes each but may take more, so for them just the minimum is tested.
bool validate_mesh_layout(const mesh_header* header, int32_t tag_size, const char* tag_name)
{
    // Meshes come from plug-ins and local files and are converted in place:
    // nothing is addressed before every count, offset and size fits.
    const char* fault = nullptr;
    // Sizes are worked out in 64 bits, so large counts or offsets cannot wrap around and appear to
    // fit.
    int64_t     width = int64_t{header->width_blocks} * mesh_block_cells;
    int64_t     height = int64_t{header->height_blocks} * mesh_block_cells;
    // One 16-bit word for each two by two cells: a grid of 64 by 64 cells needs 32 * 32 * 2 = 2048
    // bytes. A size of 0 is also accepted and means no LOD data.
    int64_t     lod_size = (width / 2) * (height / 2) * 2;
    if (header->data_offset != mesh_header_size || header->data_size < 0 ||
        int64_t{header->data_offset} + header->data_size > tag_size)
        fault = "data block outside the tag";
    else if (header->width_blocks < 1 || header->height_blocks < 1 ||
             width > maximum_mesh_cells_per_side || height > maximum_mesh_cells_per_side)
        fault = "size in blocks";
    else if (header->marker_palette_count < 0 || header->marker_count < 0 ||
             header->map_action_count < 0 || header->connector_count < 0)
        fault = "negative count";
    else if (header->cells_size != width * height * int64_t{sizeof(mesh_cell)})
        fault = "cells size";
    else if (header->marker_palette_size != int64_t{header->marker_palette_count} * 32)
        fault = "marker palette size";
    else if (header->markers_size != int64_t{header->marker_count} * 64)
        fault = "markers size";
    else if (header->connectors_size != int64_t{header->connector_count} * 64)
        fault = "connectors size";
    else if (header->map_actions_size < int64_t{header->map_action_count} * 64)
        fault = "map actions size";
    else if (header->media_coverage_size % 2 || header->lod_size % 2)
        fault = "odd coverage or LOD size";
    else if (header->lod_size != 0 && header->lod_size != lod_size)
        fault = "LOD size";
    // Offsets count from the start of the data block, not of the tag. The alignment matters
    // because the blocks are later used through typed pointers without being copied.
    const mesh_block_check blocks[] = {
        {"cells", header->cells_offset, header->cells_size, 4},
        {"marker palette", header->marker_palette_offset, header->marker_palette_size, 4},
        {"markers", header->markers_offset, header->markers_size, 4},
        {"map actions", header->map_actions_offset, header->map_actions_size, 1},
        {"media coverage", header->media_coverage_offset, header->media_coverage_size, 2},
        {"LOD data", header->lod_offset, header->lod_size, 2},
        {"connectors", header->connectors_offset, header->connectors_size, 2}};
    // A block must end inside the data: offset 100 with size 64 ends at 164 and fails when
    // data_size is 160. Once a fault is known, the remaining blocks are passed over.
    for (const mesh_block_check& block : blocks)
        if (!fault && (block.offset < 0 || block.size < 0 ||
                       int64_t{block.offset} + block.size > header->data_size ||
                       block.offset % block.alignment))
            fault = block.name;
    if (!fault)
        return true;
    report_error(error_data_corrupted, mesh_source, __LINE__, "mesh %s is corrupt (%s).",
                 tag_name, fault);
    return false;
}

// The header has to be in machine order in both directions, because the offsets and counts are
// read from it. When saving, the blocks are therefore converted before the header is. Map actions
// are not touched here; unpack_map_actions receives them as stored.
void byte_swap_mesh_blocks(const mesh_header* header, void* data, bool to_file)
{
    uint8_t* bytes = static_cast<uint8_t*>(data);
    byte_swap_data(mesh_cell_byte_swap.name, bytes + header->cells_offset, sizeof(mesh_cell),
                   header->cells_size / int32_t{sizeof(mesh_cell)}, mesh_cell_byte_swap.codes);
    auto* palette = reinterpret_cast<marker_palette_entry*>(bytes + header->marker_palette_offset);
    auto* markers = reinterpret_cast<marker_data*>(bytes + header->markers_offset);
    byte_swap_marker_palette(palette, header->marker_palette_count);
    // Markers are the one block where direction matters, since their user data can be converted
    // only while the type is readable. For the others the same swap works both ways.
    if (to_file)
        byte_swap_markers_to_file(markers, header->marker_count);
    else
        byte_swap_markers_from_file(markers, header->marker_count);
    // Sizes are in bytes while the swap counts 16-bit words, hence the halving here and for the
    // LOD data.
    byte_swap_array("media coverage region", bytes + header->media_coverage_offset,
                    header->media_coverage_size / 2, _2byte);
    byte_swap_array("mesh LOD data", bytes + header->lod_offset, header->lod_size / 2, _2byte);
    byte_swap_data(mesh_connector_byte_swap.name, bytes + header->connectors_offset,
                   sizeof(mesh_connector), header->connector_count,
                   mesh_connector_byte_swap.codes);
}

// ---- Loading ----

void derive_mesh_cell_flags(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    // Row by row, x increasing: each cell reads its neighbours as this pass
    // has already left them.
    for (int32_t y = y0 < 1 ? 1 : y0; y < y1; y++)
        for (int32_t x = x0 < 1 ? 1 : x0; x < x1; x++) {
            // Starting at 1 guarantees the neighbours at x - 1 and y - 1. Row 0 and column 0 are
            // therefore never rewritten, and x1 and y1 are exclusive.
            mesh_cell* cell = get_mesh_cell(x, y);
            uint8_t    corners[4] = {get_cell_flags(cell), get_cell_flags(get_mesh_cell(x - 1, y - 1)),
                                     get_cell_flags(get_mesh_cell(x, y - 1)),
                                     get_cell_flags(get_mesh_cell(x - 1, y))};
            // Despite its name, this collects the bits set at any of the four corners; the next
            // value holds the bits set at all four.
            uint8_t    all = corners[0] | corners[1] | corners[2] | corners[3];
            uint8_t    every = corners[0] & corners[1] & corners[2] & corners[3];
            uint8_t    flags = corners[0] & ~cell_flag_burning;
            // One corner with any of the media bits is enough, provided no corner lacks ground and
            // no model stands on the cell. Cells this pass has visited have already lost
            // cell_flag_no_ground, so the bit comes from the cell itself or from a neighbour
            // outside the pass, such as one in column 0.
            if ((all & cell_flags_under_media) && !(all & cell_flag_no_ground) &&
                cell->model_index == -1)
                flags |= cell_flag_drawn_at_media_height;
            // Stricter than the test above: each corner must have the full set of media bits, so
            // one dry corner rules waves out.
            if ((every & cell_flags_under_media) == cell_flags_under_media)
                flags |= cell_flag_media_waves;
            // Cleared last, after the cell's own bit has been read through the corners.
            set_cell_flags(cell, flags & ~cell_flag_no_ground);
        }
}

// Addresses the blocks of the data block and converts them to machine order.
static void address_mesh_blocks(mesh_header* header)
{
    // The offsets are added without further tests, so validate_mesh_layout must have accepted the
    // header first.
    uint8_t* data = loaded_mesh.data;
    loaded_mesh.cells = reinterpret_cast<mesh_cell*>(data + header->cells_offset);
    loaded_mesh.media_coverage = reinterpret_cast<int16_t*>(data + header->media_coverage_offset);
    // An empty block would still yield a pointer into the data, so null marks the absence of LOD
    // data clearly.
    loaded_mesh.lod_words =
        header->lod_size ? reinterpret_cast<uint16_t*>(data + header->lod_offset) : nullptr;
    loaded_mesh.connectors = reinterpret_cast<mesh_connector*>(data + header->connectors_offset);
    // Must run once per load: swapping a second time would turn the values back to stored order.
    byte_swap_mesh_blocks(header, data, false);
    // Comes after the swap, as the marker module expects its records in machine order.
    set_marker_list(reinterpret_cast<marker_palette_entry*>(data + header->marker_palette_offset),
                    header->marker_palette_count,
                    reinterpret_cast<marker_data*>(data + header->markers_offset),
                    header->marker_count);
}

static void forget_loaded_mesh()
{
    // Freed before the struct is cleared, because clearing it first would lose the only pointer to
    // the block.
    free_and_clear_block(&loaded_mesh.data);
    loaded_mesh = {};
    // The marker module's pointers lead into the block just freed, so they have to be withdrawn as
    // well.
    set_marker_list(nullptr, 0, nullptr, 0);
    set_mesh_neighbour_offsets(0);
}

// The grid of a header whose size is known good.
static void set_mesh_size(const mesh_header* header)
{
    loaded_mesh.width_blocks = header->width_blocks;
    loaded_mesh.height_blocks = header->height_blocks;
    loaded_mesh.width = static_cast<int16_t>(header->width_blocks * mesh_block_cells);
    loaded_mesh.height = static_cast<int16_t>(header->height_blocks * mesh_block_cells);
    // The offsets depend on the row width, so they have to be set again whenever the size changes.
    set_mesh_neighbour_offsets(loaded_mesh.width);
}

// Points the accessors at a header, cells and LOD words owned by the caller, with no data block
// behind them. Coverage and connectors stay null in this state. Passing a null header detaches
// everything again.
void set_mesh_for_writing(mesh_header* header, mesh_cell* cells, uint16_t* lod_words)
{
    loaded_mesh = {};
    set_mesh_neighbour_offsets(0);
    if (!header)
        return;
    loaded_mesh.header = header;
    loaded_mesh.cells = cells;
    loaded_mesh.lod_words = lod_words;
    set_mesh_size(header);
}

bool initialize_mesh_for_new_map(tag map_id)
{
    // Drops the previous map first, since its header lives in the slot that the group is about to
    // reuse.
    forget_loaded_mesh();
    begin_definition_group(&mesh_definition_group);
    int16_t slot = get_definition_index(&mesh_definition_group, map_id);
    if (!is_definition_ready(&mesh_definition_group, slot))
        return false;
    auto*    header = static_cast<mesh_header*>(get_definition(&mesh_definition_group, slot));
    int32_t  index = find_tag('mesh', map_id);
    tag_info info;
    // The layout check needs the real size of the tag, which comes from the tag's info and not
    // from the header.
    if (!get_tag_info(index, &info) || !validate_mesh_layout(header, info.size, info.name))
        return false;
    // Set after the checks, so a rejected mesh never shows up through get_mesh_header. It has to
    // precede read_mesh_data, which takes the offset and size from it.
    loaded_mesh.header = header;
    set_mesh_size(header);
    if (!read_mesh_data(map_id, false)) {
        // read_mesh_data has already released its block, so there is nothing to free before the
        // pointers are cleared.
        loaded_mesh = {};
        return false;
    }
    address_mesh_blocks(header);
    if (!build_media_coverage(reinterpret_cast<const uint16_t*>(loaded_mesh.media_coverage),
                              header->media_coverage_size / 2, header->media_coverage_size > 0,
                              loaded_mesh.width, loaded_mesh.height,
                              header->landscape_collection_index)) {
        // From here on the cells are addressed and other modules may hold state, so a failure
        // needs the full dispose_mesh.
        dispose_mesh();
        return false;
    }
    // A level whose script is dropped could never be won or lost: corrupt
    // actions fail the load.
    if (!unpack_map_actions(header->map_action_count, header->map_actions_size,
                            loaded_mesh.data + header->map_actions_offset, true)) {
        dispose_mesh();
        return false;
    }
    // These two cell fields are set on each load and not taken from the file. The loop must finish
    // before the flags are derived, because derive_mesh_cell_flags tests model_index against -1.
    int32_t cell_count = int32_t{loaded_mesh.width} * loaded_mesh.height;
    for (int32_t i = 0; i < cell_count; i++) {
        loaded_mesh.cells[i].first_object = -1;
        loaded_mesh.cells[i].model_index = -1;
    }
    derive_mesh_cell_flags(0, 0, loaded_mesh.width, loaded_mesh.height);
    resolve_map_action_parameters();
    start_media_effect(get_media_definition(header->media_index));
    return true;
}

void dispose_mesh()
{
    // Cells are set by address_mesh_blocks, just before coverage and map actions are built, so
    // their presence tells whether there is anything for those two modules to dispose of.
    if (loaded_mesh.cells) {
        dispose_media_coverage();
        dispose_map_actions();
    }
    // Runs before the group ends, so loaded_mesh does not keep a header pointer into a slot the
    // group has given up.
    forget_loaded_mesh();
    end_definition_group(&mesh_definition_group);
}

// ---- The group's procedures ----

// A tag of a group resolved to a ready definition slot; -1 for none or not
// ready.
static int16_t resolve_definition(definition_group* group, tag tag_id)
{
    // None and not ready both return -1; a caller that must tell them apart compares the tag
    // itself, as the postprocess does.
    if (tag_id == NONE_TAG)
        return -1;
    int16_t slot = get_definition_index(group, tag_id);
    return is_definition_ready(group, slot) ? slot : -1;
}

// A string list loaded and detached, so the next load of its tag reads it
// afresh.
static int16_t load_detached_string_list(tag list)
{
    if (list == NONE_TAG)
        return -1;
    int16_t slot = load_string_list(list);
    // A list that failed to load has no slot to detach.
    if (slot != -1)
        detach_string_list(slot);
    return slot;
}

static rgb_color make_color(const uint16_t components[3])
{
    return {components[0], components[1], components[2], 0};
}

// The landscape tints go to the artwork, and the landscape collection gets
// its shading table built with them; false when it cannot.
static bool add_landscape_shading(int16_t landscape, const mesh_header* header)
{
    rgb_color dark = make_color(header->landscape_dark_tint_color);
    rgb_color light = make_color(header->landscape_light_tint_color);
    // The same tints and split point go to both calls, so the artwork and the landscape's own
    // shading table agree.
    set_landscape_tints(header->landscape_dark_tint_amount, &dark,
                        header->landscape_tint_split_point, header->landscape_light_tint_amount,
                        &light);
    return add_tinted_shading_table(landscape, header->landscape_dark_tint_amount, &dark,
                                    header->landscape_tint_split_point,
                                    header->landscape_light_tint_amount, &light) != -1;
}

// Done before anything is resolved, so an index that is never reached reads as none and not as
// bytes from the file.
static void clear_mesh_run_time_fields(mesh_header* header)
{
    header->connector_definitions_index = -1;
    header->map_strings_index = -1;
    header->overhead_map_collection_index = -1;
    header->landscape_collection_index = -1;
    header->ambient_sound_index = -1;
    header->media_index = -1;
    header->hint_strings_index = -1;
}

bool postprocess_mesh_definition(definition_group*, int16_t, int32_t, void* definition)
{
    auto* header = static_cast<mesh_header*>(definition);
    clear_mesh_run_time_fields(header);
    int16_t landscape = load_collection(header->landscape_collection);
    int16_t media = resolve_definition(&media_definition_group, header->media);
    // The mesh cannot do without its landscape and media. The test stops at the first failure, so
    // the shading table is not built unless both were found, and both indexes stay -1 on failure.
    if (landscape == -1 || media == -1 || !add_landscape_shading(landscape, header))
        return false;
    header->landscape_collection_index = landscape;
    header->media_index = media;
    rgb_color sprite_tint = make_color(header->sprite_tint_color);
    set_collection_tint(&sprite_tint, header->sprite_tint_amount);
    // The references from here on are optional: a failure is remembered while the rest are still
    // loaded.
    bool resolved = true;
    // Hands the slot back unchanged, so it can wrap each assignment. A tag of NONE_TAG with slot
    // -1 is fine, while a named tag with slot -1 turns the overall result false for good.
    auto resolve = [&resolved](tag tag_id, int16_t slot) {
        resolved = resolved && (tag_id == NONE_TAG || slot != -1);
        return slot;
    };
    header->ambient_sound_index =
        resolve(header->ambient_sound,
                resolve_definition(&ambient_sound_definition_group, header->ambient_sound));
    header->overhead_map_collection_index =
        resolve(header->overhead_map_collection, load_collection(header->overhead_map_collection));
    header->map_strings_index =
        resolve(header->map_strings, load_detached_string_list(header->map_strings));
    header->connector_definitions_index =
        resolve(header->connector_definitions,
                get_connector_definition_index(header->connector_definitions));
    header->hint_strings_index =
        resolve(header->hint_strings, load_detached_string_list(header->hint_strings));
    return resolved;
}

bool upgrade_mesh_definition(definition_group*, int32_t, int16_t stored_version,
                             const void* old_definition, void* definition)
{
    // Versions below 5 have no upgrade path, and versions above the current one cannot be
    // interpreted.
    if (stored_version < 5 || stored_version > mesh_version)
        return false;
    auto* header = static_cast<mesh_header*>(definition);
    // The whole header is copied at its current size, so old_definition must be that long. Fields
    // that an older version lacked hold leftover bytes until the steps below overwrite them.
    std::memcpy(header, old_definition, sizeof(mesh_header));
    // Each step fills what the next version added.
    for (int16_t version = stored_version; version < mesh_version; version++)
        switch (version) {
        // Each case is the version being left. A mesh stored as 8 enters at case 8, goes on
        // through 9 and 10, and keeps its own landscape tints because case 7 is behind it.
        case 5:
            header->particle_system = NONE_TAG;
            break;
        case 7:
            set_default_landscape_tints(header);
            break;
        case 8:
            header->connector_definitions = NONE_TAG;
            break;
        case 9:
            std::memset(header->cut_scene_names, 0, sizeof header->cut_scene_names);
            break;
        case 10:
            header->hint_strings = NONE_TAG;
            header->version_11_words[0] = -1;
            header->version_11_words[1] = -1;
            header->version_11_words[2] = -1;
            header->version_11_words[3] = 0;
            header->version_11_longs[0] = 0;
            break;
        // Version 6 lands here: the step to 7 has no field to fill.
        default:
            break;
        }
    return true;
}

// Reports the landscape and the media, the two references postprocess_mesh_definition insists on.
// Each comes with the address of its run-time index inside the header, so the header must outlive
// any use the callback makes of it.
void list_mesh_dependencies(mesh_header* header, mesh_dependency_report report)
{
    report('.256', header->landscape_collection, &header->landscape_collection_index);
    report('medi', header->media, &header->media_index);
}
