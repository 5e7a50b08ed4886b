/*
 * Loads geometry definitions into per-slot run-time blocks and builds the fixed-point transforms
 * between geometry space and world space. postprocess_geometry_definition drives a load: it reads
 * the data block, checks the layout, addresses the blocks, byte-swaps them, checks their contents,
 * then resolves the artwork and allocates the material states. Each step relies on the ones before
 * it, and a failure at any of them leaves the slot empty. The lookups hand out a slot's definition
 * and blocks once it is ready. The transform functions use no slot state; they work on 3 × 3
 * matrices of 16-bit words in which 512 stands for 1.
 */
#include "world/geometry_definitions.h"

#include <cstring>

#include "base/errors.h"
#include "base/geometry.h"
#include "base/memory_blocks.h"
#include "shapes/collection_references.h"
#include "shapes/collections.h"
#include "tags/local_tags.h"
#include "tags/tag_files.h"

static constexpr const char* geometry_source = "geometry_definitions";

// Named codes swap a field and plain numbers pass over that many bytes. The codes must cover the
// whole record in field order: here they add up to 128 bytes. A field added to geometry_definition
// without its code would shift the swapping of all fields after it.
static const byte_swap_code geometry_definition_codes[] = {
    _begin_bs_array, 1,
    _4byte, _4byte,                 // flags, collection reference
    _2byte, _2byte, _2byte, _2byte, // counts
    _2byte, _2byte, _2byte, _2byte, // anchor, carried
    4,                              // run time
    _4byte, _4byte, 4,              // materials
    _4byte, _4byte, 4,              // vertices
    _4byte, _4byte, 4,              // surfaces
    _4byte, _4byte, 4,              // dependency list
    _4byte, _4byte, 4,              // data block
    _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, // bounding box
    26,                             // raw
    _2byte,                         // run time
    _end_bs_array};

// 64 bytes: 12 up to the plane constant, 16 in the array of 8 words, 24 in the corners, 10 in the
// array of 5 words and 2 passed over.
static const byte_swap_code geometry_surface_codes[] = {
    _begin_bs_array, 1,
    _2byte, _2byte, _2byte, _2byte, _4byte, // flags, normal, plane constant
    _begin_bs_array, 8, _2byte, _end_bs_array,
    _begin_bs_array, 12, _2byte, _end_bs_array, // corners
    _begin_bs_array, 5, _2byte, _end_bs_array,
    2,
    _end_bs_array};

// 64 bytes, of which the word at offset 32 alone is swapped; the 32 bytes before it and the 30
// after it stay as read.
static const byte_swap_code geometry_material_codes[] = {_begin_bs_array, 1, 32, _2byte, 30,
                                                         _end_bs_array};
static const byte_swap_code geometry_vertex_codes[] = {_begin_bs_array, 1, _2byte, _2byte, _2byte,
                                                       _end_bs_array};
static const byte_swap_code geometry_dependency_codes[] = {_begin_bs_array, 1, _2byte,
                                                           _end_bs_array};

// Used through the group, unlike the four below, which byte_swap_geometry_blocks applies.
// Postprocessing reads counts and offsets as they stand, so the record must already be swapped
// when it is called.
const byte_swap_definition geometry_definition_byte_swap = {
    "geometry definition", sizeof(geometry_definition), geometry_definition_codes};
const byte_swap_definition geometry_surface_byte_swap = {
    "geometry surface", sizeof(geometry_surface), geometry_surface_codes};
const byte_swap_definition geometry_material_byte_swap = {
    "geometry material", sizeof(geometry_material), geometry_material_codes};
const byte_swap_definition geometry_vertex_byte_swap = {"geometry vertex", sizeof(short_point3d),
                                                        geometry_vertex_codes};
const byte_swap_definition geometry_dependency_byte_swap = {"geometry dependency list",
                                                            sizeof(int16_t),
                                                            geometry_dependency_codes};

// The maximum count is the same constant that sizes geometry_run_times, so a slot of this group is
// also a valid index there. The two must change together.
definition_group geometry_definition_group = {.name = "geometry",
                                              .group_code = 'geom',
                                              .version = 1,
                                              .maximum_count =
                                                  maximum_geometry_definitions_per_map,
                                              .definition_size = sizeof(geometry_definition),
                                              .postprocess = postprocess_geometry_definition,
                                              .convert = convert_geometry_definition,
                                              .default_definition = nullptr,
                                              .byte_swap = &geometry_definition_byte_swap};

// The run-time addresses of each slot: a 4-byte slot cannot hold them.
namespace {
// Owns two allocations: data and blocks.material_states. The other pointers in blocks point into
// data and must not be freed on their own.
struct geometry_run_time
{
    // Null while the slot holds no geometry; get_ready_run_time relies on this.
    uint8_t*        data;
    geometry_blocks blocks;
};
} // namespace

// Indexed by definition slot. Static storage starts zeroed, so a slot that was not loaded yet
// reads as not ready.
static geometry_run_time geometry_run_times[maximum_geometry_definitions_per_map];

// Leaves the slot as if it had not been loaded. Pointers got earlier from get_geometry_blocks for
// this slot dangle afterwards.
static void free_geometry_run_time(int16_t slot)
{
    geometry_run_time* run_time = &geometry_run_times[slot];
    // The reset after the two frees clears the material, vertex, surface and dependency pointers,
    // which would otherwise still point into the freed data.
    free_and_clear_block(&run_time->data);
    free_and_clear_block(&run_time->blocks.material_states);
    *run_time = {};
}

// ---- Reading ----

static bool is_data_block_inside_tag(int32_t offset, int32_t size, int32_t tag_index)
{
    tag_info info;
    // The tag must be found before its size is compared. The sum is taken in 64 bits: an offset of
    // 2147483647 and a size of 1 would overflow 32 bits and could pass as a small number.
    return get_tag_info(tag_index, &info) && offset >= 0 && size >= 0 &&
           int64_t{offset} + size <= info.size;
}

// Returns a new block that the caller owns and must free, or null after reporting the error. The
// flag from_open_file selects tag_file_read_ahead instead of tag_file_read; kind and source only
// shape the error messages.
uint8_t* read_definition_data_block(int32_t tag_index, int32_t offset, int32_t size,
                                    bool from_open_file, const char* kind, const char* source)
{
    const char* name = get_tag_name(tag_index);
    // A block that does not lie inside the tag cannot be read; the size is
    // known sound from here on.
    if (!is_data_block_inside_tag(offset, size, tag_index)) {
        report_error(error_file_read, source, __LINE__, "couldn't read data from %s %s.", kind,
                     name);
        return nullptr;
    }
    // A block of 0 bytes still gets an address, so that a valid empty block
    // is told from a missing one.
    auto* data = static_cast<uint8_t*>(allocate_block(size > 0 ? size : 1));
    if (!data) {
        report_error(error_out_of_memory, source, __LINE__, "allocation failed for data from %s %s.",
                     kind, name);
        return nullptr;
    }
    // A size of 0 counts as read without touching the file, so the 1-byte block is returned with
    // its content unset.
    bool read = size == 0 || (from_open_file ? tag_file_read_ahead(tag_index, offset, size, data)
                                             : tag_file_read(tag_index, offset, size, data));
    if (!read) {
        report_error(error_file_read, source, __LINE__, "couldn't read data from %s %s.", kind,
                     name);
        // The caller sees only null and could not free the block itself.
        free_block(data);
        return nullptr;
    }
    return data;
}

// Tests that count records fit between the offset and the end of the data. With 3 records of 6
// bytes at offset 4 the end is 4 + 18 = 22, so 22 bytes of data pass and 21 fail. An empty block
// still needs an aligned offset that is not beyond the end.
bool is_block_inside_data(const geometry_block* block, int32_t count, int32_t record_size,
                          int32_t alignment, int32_t data_size)
{
    // The count is tested for being negative first, since a negative product would pull the end
    // back inside the data. The 64-bit product cannot overflow.
    return count >= 0 && block->offset >= 0 && block->offset % alignment == 0 &&
           int64_t{block->offset} + int64_t{count} * record_size <= data_size;
}

// Replaces the slot's data with the raw bytes from the tag, neither checked nor swapped. The block
// pointers stay null until address_geometry_blocks runs, and the material states are gone as well.
bool read_geometry_data(int32_t tag_index, int16_t slot, bool from_open_file)
{
    auto* definition =
        static_cast<geometry_definition*>(get_definition(&geometry_definition_group, slot));
    // Freed before the new read, so a failed read leaves the slot empty rather than holding the
    // old geometry.
    free_geometry_run_time(slot);
    geometry_run_times[slot].data =
        read_definition_data_block(tag_index, definition->data_offset, definition->data_size,
                                   from_open_file, "geometry", geometry_source);
    return geometry_run_times[slot].data != nullptr;
}

// ---- Checks ----

// The reason a definition's layout is unusable, or null. Geometries come from
// plug-ins and are converted in place: nothing is addressed before this.
static const char* find_geometry_layout_fault(const geometry_definition* definition)
{
    // The data size was held against the tag's own size when the block was read, so it is a sound
    // limit for the four tests.
    int32_t size = definition->data_size;
    if (!is_block_inside_data(&definition->vertices, definition->vertex_count,
                              sizeof(short_point3d), 2, size))
        return "vertices outside the data";
    // Surfaces need an alignment of 4 because they hold a 32-bit plane constant; the other three
    // blocks are tested for 2.
    if (!is_block_inside_data(&definition->surfaces, definition->surface_count,
                              sizeof(geometry_surface), 4, size))
        return "surfaces outside the data";
    if (!is_block_inside_data(&definition->materials, definition->material_count,
                              sizeof(geometry_material), 2, size))
        return "materials outside the data";
    if (!is_block_inside_data(&definition->dependencies, definition->dependency_count,
                              sizeof(int16_t), 2, size))
        return "dependency list outside the data";
    return nullptr;
}

// True when the list from start holds surface indexes up to a -1 inside the
// dependency list.
static bool is_drawn_after_list_valid(const int16_t* dependencies, int16_t count, int16_t start,
                                      int16_t surface_count)
{
    // -1 means that the surface has no list, which is valid even when the dependency list is
    // empty.
    if (start == -1)
        return true;
    if (start < 0 || start >= count)
        return false;
    // With 5 surfaces and the list 4, 2, -1, a start of 1 meets 2, which is in range, then -1, and
    // is valid. Several surfaces may share one run of entries, since each start is followed on its
    // own.
    for (int16_t i = start; i < count; i++) {
        if (dependencies[i] == -1)
            return true;
        if (dependencies[i] < 0 || dependencies[i] >= surface_count)
            return false;
    }
    // The list ended without a -1: a reader that follows it to its terminator would run past the
    // block.
    return false;
}

// Needs swapped blocks, since it compares the indexes themselves. It stops at the first fault, and
// the text it returns goes into the error message.
static const char* find_geometry_content_fault(const geometry_definition* definition,
                                               const geometry_blocks* blocks)
{
    for (int16_t s = 0; s < definition->surface_count; s++) {
        const geometry_surface* surface = &blocks->surfaces[s];
        // Every entry of the corner array is tested, so unused corners must name an existing
        // vertex too.
        for (const geometry_corner& corner : surface->corners)
            if (corner.vertex_index < 0 || corner.vertex_index >= definition->vertex_count)
                return "a corner names no vertex";
        if (surface->material_index < 0 || surface->material_index >= definition->material_count)
            return "a surface names no material";
        // The dependency pointer may be null here. The count is then 0, and any start but -1 is
        // refused before the pointer is read.
        if (!is_drawn_after_list_valid(blocks->dependencies, definition->dependency_count,
                                       surface->drawn_after_start, definition->surface_count))
            return "a drawn-after list is broken";
    }
    return nullptr;
}

// Returns false in every case, so that a caller can report and fail in one expression.
static bool report_corrupt_geometry(int32_t tag_index, const char* fault)
{
    report_error(error_data_corrupted, geometry_source, __LINE__, "geometry %s is corrupt (%s).",
                 get_tag_name(tag_index), fault);
    return false;
}

// Forms pointers from the tag's offsets, so find_geometry_layout_fault must have passed first. It
// does not set material_states, which has its own allocation.
static void address_geometry_blocks(const geometry_definition* definition,
                                    geometry_run_time* run_time)
{
    uint8_t*         data = run_time->data;
    geometry_blocks* blocks = &run_time->blocks;
    blocks->materials = reinterpret_cast<geometry_material*>(data + definition->materials.offset);
    blocks->vertices = reinterpret_cast<short_point3d*>(data + definition->vertices.offset);
    blocks->surfaces = reinterpret_cast<geometry_surface*>(data + definition->surfaces.offset);
    blocks->dependencies = definition->dependency_count > 0
                               ? reinterpret_cast<int16_t*>(data + definition->dependencies.offset)
                               : nullptr;
}

// Swaps in place, so it must run once for each read of the data: a second pass would reverse the
// first.
static void byte_swap_geometry_blocks(const geometry_definition* definition,
                                      const geometry_blocks* blocks)
{
    byte_swap_data(geometry_material_byte_swap.name, blocks->materials,
                   sizeof(geometry_material), definition->material_count,
                   geometry_material_byte_swap.codes);
    byte_swap_data(geometry_vertex_byte_swap.name, blocks->vertices, sizeof(short_point3d),
                   definition->vertex_count, geometry_vertex_byte_swap.codes);
    byte_swap_data(geometry_surface_byte_swap.name, blocks->surfaces, sizeof(geometry_surface),
                   definition->surface_count, geometry_surface_byte_swap.codes);
    byte_swap_data(geometry_dependency_byte_swap.name, blocks->dependencies, sizeof(int16_t),
                   definition->dependency_count, geometry_dependency_byte_swap.codes);
}

// The collection reference and the materials' sequences in its collection.
static bool resolve_geometry_artwork(geometry_definition* definition,
                                     const geometry_blocks* blocks, int32_t tag_index)
{
    // A missing tag is this geometry's fault: it is reported here, not as the
    // loader's failure to open it.
    int16_t reference = find_tag('core', definition->collection_reference) == -1
                            ? -1
                            : load_collection_reference(definition->collection_reference);
    // Covers both a missing collection tag and a reference that failed to load.
    if (reference == -1) {
        report_error(error_unknown, geometry_source, __LINE__,
                     "unable to get collection reference '%s' for geometry %s.",
                     tag_to_string(definition->collection_reference), get_tag_name(tag_index));
        return false;
    }
    definition->collection_reference_index = reference;
    // May be -1. The geometry is then still accepted if none of its materials names a sequence.
    int16_t collection = get_collection_reference(reference)->collection_index;
    for (int16_t m = 0; m < definition->material_count; m++) {
        // -1 means no sequence. Otherwise, in a collection of 6 sequences, 0 to 5 are valid and 6
        // makes the geometry corrupt.
        int16_t sequence = blocks->materials[m].sequence;
        if (sequence != -1 &&
            (collection == -1 || sequence < 0 ||
             sequence >= get_collection_sequence_count(collection)))
            return report_corrupt_geometry(tag_index, "a material names no sequence");
    }
    return true;
}

// The states are a separate block because they are not part of the tag's data;
// free_geometry_run_time releases them together with it.
static bool allocate_material_states(const geometry_definition* definition,
                                     geometry_blocks* blocks, int32_t tag_index)
{
    // At least one state, so that a geometry without materials does not ask for 0 bytes and a null
    // result can only mean failure.
    int32_t count = definition->material_count > 0 ? definition->material_count : 1;
    blocks->material_states = static_cast<geometry_material_state*>(
        allocate_block(count * int32_t{sizeof(geometry_material_state)}));
    if (!blocks->material_states) {
        report_error(error_out_of_memory, geometry_source, __LINE__,
                     "allocation failed for materials of geometry %s.", get_tag_name(tag_index));
        return false;
    }
    for (int32_t m = 0; m < count; m++)
        blocks->material_states[m] = {-1, -1, -1, 0};
    return true;
}

// Returns true only with the slot fully usable: data read, blocks addressed and swapped,
// collection resolved and material states allocated.
bool postprocess_geometry_definition(definition_group*, int16_t slot, int32_t tag_index,
                                     void* stored)
{
    auto* definition = static_cast<geometry_definition*>(stored);
    // These fields have a meaning only at run time, so whatever the tag stored in them is dropped.
    definition->run_time0 = 0;
    definition->materials_address_slot = definition->vertices_address_slot = 0;
    definition->surfaces_address_slot = definition->dependencies_address_slot = 0;
    definition->data_address_slot = 0;
    definition->collection_reference_index = -1;
    free_geometry_run_time(slot);

    geometry_run_time* run_time = &geometry_run_times[slot];
    bool               ready = read_geometry_data(tag_index, slot, false);
    if (ready) {
        // Must come before addressing and swapping: swapping writes through the offsets and
        // counts, and bad ones would change memory outside the block.
        if (const char* fault = find_geometry_layout_fault(definition)) {
            free_geometry_run_time(slot);
            return report_corrupt_geometry(tag_index, fault);
        }
        address_geometry_blocks(definition, run_time);
        byte_swap_geometry_blocks(definition, &run_time->blocks);
        const char* fault = find_geometry_content_fault(definition, &run_time->blocks);
        // The short-circuit keeps the order: material states are allocated only once the artwork
        // is resolved.
        ready = fault ? report_corrupt_geometry(tag_index, fault)
                      : resolve_geometry_artwork(definition, &run_time->blocks, tag_index) &&
                            allocate_material_states(definition, &run_time->blocks, tag_index);
    }
    // One cleanup for a failed read, bad contents, unresolved artwork and failed allocation. With
    // data null again, the lookups refuse the slot.
    if (!ready)
        free_geometry_run_time(slot);
    return ready;
}

// Refuses every conversion and touches none of its arguments.
bool convert_geometry_definition(definition_group*, int32_t, int16_t, const void*, void*)
{
    return false;
}

// Hands over the address of the index as well as the tag, so the callback can reach the field that
// resolve_geometry_artwork fills.
void list_geometry_dependencies(geometry_definition* definition,
                                definition_dependency_report report)
{
    report('core', definition->collection_reference, &definition->collection_reference_index, 0);
}

void dispose_geometry_definitions()
{
    // Walks all slots, loaded or not, because the run-time blocks live in an array of their own
    // beside the group.
    for (int16_t slot = 0; slot < maximum_geometry_definitions_per_map; slot++)
        free_geometry_run_time(slot);
    end_definition_group(&geometry_definition_group);
}

// ---- Lookups ----

int16_t get_geometry_definition_index(tag geometry_tag)
{
    if (geometry_tag == NONE_TAG)
        return -1;
    return resolve_definition_index(&geometry_definition_group, geometry_tag);
}

// The common gate of both lookups. The range test stands first because the index is then used on
// the group and on the array; -1 from a failed tag lookup thus ends as null.
static const geometry_run_time* get_ready_run_time(int16_t index)
{
    if (index < 0 || index >= maximum_geometry_definitions_per_map ||
        !is_definition_ready(&geometry_definition_group, index) ||
        !geometry_run_times[index].data)
        return nullptr;
    return &geometry_run_times[index];
}

const geometry_definition* get_geometry_definition(int16_t index)
{
    return get_ready_run_time(index) ? static_cast<const geometry_definition*>(
                                           get_definition(&geometry_definition_group, index))
                                     : nullptr;
}

// The result holds until the slot is freed or loaded again. Its const covers the pointers, not
// what they point to, so the material states can still be written through it.
const geometry_blocks* get_geometry_blocks(int16_t index)
{
    const geometry_run_time* run_time = get_ready_run_time(index);
    return run_time ? &run_time->blocks : nullptr;
}

// ---- Transforms ----

static int16_t truncate_to_int16(int64_t value)
{
    // Keeps the low 16 bits and lets large values wrap instead of clamping them: 40000 becomes
    // 40000 - 65536 = -25536.
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(value) & 0xFFFF));
}

// The 2 × 2 minor of m without row i and column k, each product shifted
// before the subtraction, signed as a cofactor.
static int64_t geometry_cofactor(const int16_t m[9], int32_t i, int32_t k)
{
    // Picks the two rows and columns that remain: leaving out 0 gives 1 and 2, leaving out 1 gives
    // 0 and 2, leaving out 2 gives 0 and 1.
    int32_t r0 = i == 0 ? 1 : 0, r1 = i == 2 ? 1 : 2;
    int32_t c0 = k == 0 ? 1 : 0, c1 = k == 2 ? 1 : 2;
    // Shifting by 9 keeps the product on the scale where 512 is 1: 512 * 512 >> 9 is 512 again.
    // The products are 64-bit, as are the results the caller multiplies further.
    int64_t minor = ((int64_t{m[r0 * 3 + c0]} * m[r1 * 3 + c1]) >> 9) -
                    ((int64_t{m[r0 * 3 + c1]} * m[r1 * 3 + c0]) >> 9);
    return (i + k) % 2 ? -minor : minor;
}

// Fills transform in every case. Returns false when there is no usable inverse, and inverse is
// then all zeros, which is_geometry_transform_singular recognises. A scale of 512 on an axis
// leaves it unchanged.
bool build_geometry_transform(const vector3d* forward, const vector3d* up, const int16_t scale[3],
                              int16_t transform[9], int16_t inverse[9])
{
    rotation_matrix matrix;
    build_matrix_from_vectors(&matrix, forward, up);
    // The shift by 5 brings the matrix words to the scale of the transform: 16384 becomes 512.
    for (int32_t row = 0; row < 3; row++)
        for (int32_t column = 0; column < 3; column++)
            transform[row * 3 + column] = static_cast<int16_t>(matrix.rows[row][column] >> 5);
    // Without scaling the transform is a pure rotation, whose inverse is its transpose, so no
    // division and no determinant are needed.
    if (scale[0] == geometry_transform_one && scale[1] == geometry_transform_one &&
        scale[2] == geometry_transform_one) {
        build_transposed_matrix_from_vectors(&matrix, forward, up);
        for (int32_t row = 0; row < 3; row++)
            for (int32_t column = 0; column < 3; column++)
                inverse[row * 3 + column] = static_cast<int16_t>(matrix.rows[row][column] >> 5);
        return true;
    }
    // Each column yields one component of the result in transform_geometry_vector, so scale[0]
    // stretches the result's x. A word of 256 with a scale of 1024 becomes 256 * 1024 >> 9 = 512.
    for (int32_t row = 0; row < 3; row++)
        for (int32_t column = 0; column < 3; column++)
            transform[row * 3 + column] =
                truncate_to_int16((int64_t{transform[row * 3 + column]} * scale[column]) >> 9);
    // Expanded along the first row. For a model scaled to twice its size each cofactor on the
    // diagonal is 1024 * 1024 >> 9 = 2048, and the determinant is 1024 * 2048 >> 9 = 4096, eight
    // times 512.
    int64_t determinant = 0;
    for (int32_t k = 0; k < 3; k++)
        determinant += (int64_t{transform[k]} * geometry_cofactor(transform, 0, k)) >> 9;
    // A flattened model has no inverse: no segment can hit it.
    std::memset(inverse, 0, 9 * sizeof(int16_t));
    // Also catches scales so small that the shifts reduce the determinant to 0; it guards the
    // division below.
    if (determinant == 0)
        return false;
    // Collected apart, so that a word out of range halfway through leaves inverse all zeros and
    // not partly filled.
    int16_t result[9];
    for (int32_t i = 0; i < 3; i++)
        for (int32_t k = 0; k < 3; k++) {
            // The factor 512 restores the scale that the division removes. In the example of
            // double size, 2048 * 512 / 4096 = 256, which is one half.
            int64_t word = geometry_cofactor(transform, i, k) * 512 / determinant;
            if (word < INT16_MIN || word > INT16_MAX)
                return false;
            // Row and column change places: the inverse is the transposed matrix of cofactors over
            // the determinant.
            result[k * 3 + i] = static_cast<int16_t>(word);
        }
    std::memcpy(inverse, result, sizeof result);
    return true;
}

bool is_geometry_transform_singular(const int16_t inverse[9])
{
    for (int32_t i = 0; i < 9; i++)
        if (inverse[i] != 0)
            return false;
    return true;
}

// Multiplies d as a row vector by the matrix. Components beyond 16 bits wrap. The result is built
// apart before it is stored, so out may be d itself, as transform_geometry_offset needs.
void transform_geometry_vector(const world_point3d* d, const int16_t transform[9],
                               world_point3d* out)
{
    // Widened to 64 bits, since the sum of three products can exceed 32.
    const int64_t x = d->x, y = d->y, z = d->z;
    world_point3d result;
    // Shifted once after the sum, so the fractions of the three products add up before they are
    // dropped. The shift rounds down: -256 >> 9 is -1, not 0.
    result.x = truncate_to_int16((x * transform[0] + y * transform[3] + z * transform[6]) >> 9);
    result.y = truncate_to_int16((x * transform[1] + y * transform[4] + z * transform[7]) >> 9);
    result.z = truncate_to_int16((x * transform[2] + y * transform[5] + z * transform[8]) >> 9);
    *out = result;
}

static bool is_unrotated_unit_diagonal(const int16_t transform[9])
{
    return transform[0] == geometry_transform_one && transform[4] == geometry_transform_one &&
           transform[8] == geometry_transform_one;
}

// The offset d carried through the transform unless its diagonal is 512.
static void transform_geometry_offset(world_point3d* d, const int16_t transform[9])
{
    // Skipping the multiplication also keeps the offset at its full width, whereas a transformed
    // one is cut to 16 bits.
    if (!is_unrotated_unit_diagonal(transform))
        transform_geometry_vector(d, transform, d);
}

// The anchor is the point of the geometry that lands on position. With anchor x 10, position x
// 1000 and a transform of double size, point x 110 gives 100, then 200, then 1200.
void geometry_point_to_world(const world_point3d* position, const short_point3d* anchor,
                             const world_point3d* point, const int16_t transform[9],
                             world_point3d* result)
{
    world_point3d d = {point->x - anchor->x, point->y - anchor->y, point->z - anchor->z};
    transform_geometry_offset(&d, transform);
    *result = {position->x + d.x, position->y + d.y, position->z + d.z};
}

// Takes the same steps backwards: world x 1200 gives 200, halved by the inverse to 100, then 110
// with the anchor. An all-zero inverse sends every point to the anchor, so callers need
// is_geometry_transform_singular to tell that case.
void world_point_to_geometry(const world_point3d* position, const short_point3d* anchor,
                             const world_point3d* point, const int16_t inverse[9],
                             world_point3d* result)
{
    world_point3d d = {point->x - position->x, point->y - position->y, point->z - position->z};
    transform_geometry_offset(&d, inverse);
    *result = {anchor->x + d.x, anchor->y + d.y, anchor->z + d.z};
}
