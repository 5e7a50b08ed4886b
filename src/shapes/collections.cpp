/*
 * Loads each collection as one block of memory, checks and converts that block in place, and
 * answers lookups of its colours, bitmaps, sequences and instances by index. Resolving a tag leads
 * to postprocess_collection, which reads the block, has link_collection_data check, byte-swap and
 * prepare it, and then enters it in run_times. Record lookups go through get_linked_collection and
 * get_section_record, so a record that is not there gives null. The pointers they return lie
 * inside the block and last until it is released. Offsets and counts are checked before conversion
 * because the later steps follow them without asking again.
 */
#include "shapes/collections.h"

#include <cstring>
#include <initializer_list>

#include "base/accelerated_device.h"
#include "base/errors.h"
#include "base/heap_sort.h"
#include "base/memory_blocks.h"
#include "base/world_math.h"
#include "shapes/shading_tables.h"
#include "tags/local_tags.h"
#include "tags/tag_files.h"

static constexpr const char* collections_source = "shapes";

// clang-format off
static const byte_swap_code collection_definition_codes[] = {
    _begin_bs_array, 1,
    _4byte, _4byte, 56,                  // flags, reserved
    _begin_bs_array, number_of_collection_sections,
    _4byte, _4byte, _4byte, 4,           // count, offset, size; address (run time)
    _end_bs_array,
    _4byte, 4, 48,                       // shading tables (run time), reserved
    _4byte, _4byte, _4byte, 4, 56,       // data block, reserved; address (run time)
    _end_bs_array};

// After the opening repeat count, a bare number passes over that many bytes unswapped: text, byte
// arrays, reserved space or fields filled at run time. This list covers 64 + 2 + 2 + 32 + 6 + 22 =
// 128 bytes.
static const byte_swap_code hue_change_codes[] = {
    _begin_bs_array, 1,
    64, _2byte, _2byte, 32,              // unused, hue range, colour set
    _2byte, _2byte, _2byte, 22,          // saturation, reference hue, flags, reserved
    _end_bs_array};

// The offset and size fall at bytes 64 and 68. check_stored_block reads them at those places
// before any conversion, so moving a field here means changing the numbers there.
static const byte_swap_code bitmap_reference_codes[] = {
    _begin_bs_array, 1,
    64, _4byte, _4byte, 4,               // name, offset, size; address (run time)
    _2byte, _2byte, 32, 16,              // width, height; run time; reserved
    _end_bs_array};

static const byte_swap_code bitmap_instance_codes[] = {
    _begin_bs_array, 1,
    _4byte, _2byte, _2byte, _2byte, 2,   // flags, three values, reserved
    _2byte, _2byte,                      // registration point
    _2byte, _2byte, _2byte, _2byte,      // top, left, right, bottom
    _2byte, _2byte, _2byte, 34,          // key point, bitmap index, reserved
    _end_bs_array};

static const byte_swap_code sequence_reference_codes[] = {
    _begin_bs_array, 1,
    64, _4byte, _4byte, 4, 52,           // name, offset, size; address (run time); reserved
    _end_bs_array};

// The view and frame counts fall at bytes 8 and 10, where check_stored_block reads them raw. The
// header adds up to 64 bytes, and the first frame follows directly behind it.
static const byte_swap_code sequence_data_codes[] = {
    _begin_bs_array, 1,
    _4byte, _4byte,                      // flags, scale
    _2byte, _2byte, _2byte, _2byte, _2byte, // views, frames, ticks, key frame, loop frame
    _2byte, _2byte, _2byte,              // sound indexes (run time)
    _4byte, _4byte, _4byte,              // sound tags
    _2byte, _2byte,                      // transfer mode and period
    _4byte, _4byte, _4byte,              // radius, bottom, top
    _2byte, _2byte, _2byte, 6,           // the same in world units (run time), reserved
    _end_bs_array};

// These 46 bytes are only the fixed part of a frame. One 16-bit instance index per view follows,
// which convert_sequences swaps separately because the number of views differs between sequences.
static const byte_swap_code sequence_frame_codes[] = {
    _begin_bs_array, 1,
    _2byte, _2byte, _2byte, _2byte, 38,  // shadow map, three computed values, reserved
    _end_bs_array};

static const byte_swap_code bitmap_instance_index_codes[] = {
    _begin_bs_array, 1, _2byte, _end_bs_array};

static const byte_swap_code shadow_map_codes[] = {
    _begin_bs_array, 1,
    _4byte, _4byte, _4byte, _2byte, 18,  // flags, registration point, bitmap, reserved
    _end_bs_array};
// clang-format on

const byte_swap_definition collection_definition_definition = {
    "collection definition", sizeof(collection_definition), collection_definition_codes};
const byte_swap_definition hue_change_definition = {"hue change", sizeof(hue_change),
                                                    hue_change_codes};
const byte_swap_definition bitmap_reference_definition = {
    "bitmap reference", sizeof(bitmap_reference), bitmap_reference_codes};
const byte_swap_definition bitmap_instance_definition = {"bitmap instance", sizeof(bitmap_instance),
                                                         bitmap_instance_codes};
const byte_swap_definition sequence_reference_definition = {
    "sequence reference", sizeof(sequence_reference), sequence_reference_codes};
const byte_swap_definition sequence_data_definition = {"sequence data", sizeof(sequence_data),
                                                       sequence_data_codes};
const byte_swap_definition sequence_frame_definition = {
    "sequence frame data", sizeof(sequence_frame), sequence_frame_codes};
const byte_swap_definition bitmap_instance_indexes_definition = {
    "bitmap instance indexes", sizeof(int16_t), bitmap_instance_index_codes};
const byte_swap_definition shadow_map_definition = {"shadow map", sizeof(shadow_map),
                                                    shadow_map_codes};

// The bytes one record of each section takes; the blend and remap tables
// are one table each.
static const int32_t section_record_sizes[number_of_collection_sections] = {
    sizeof(color_table),        sizeof(hue_change),
    sizeof(bitmap_reference),   sizeof(bitmap_instance),
    sizeof(sequence_reference), sizeof(shadow_map),
    blend_table_size,           remap_table_size};

// What a loaded collection keeps beside its stored definition.
struct collection_run_time
{
    // Owned by this entry and freed in release_collection_data. Even an empty block is one
    // allocated byte, so a pointer that is not null marks a slot with a loaded collection.
    uint8_t* data; // the data block, read whole at load
    int32_t  data_size;
    // These point into data and are not freed on their own; they have to be cleared whenever data
    // is.
    uint8_t* sections[number_of_collection_sections]; // null when the section is empty
};

static bool postprocess_collection(definition_group* group, int16_t slot, int32_t tag_index,
                                   void* definition);
static bool convert_collection(definition_group* group, int32_t tag_index, int16_t stored_version,
                               const void* old_definition, void* definition);

static collection_definition default_collection = {};

static definition_group collection_group = {.name = "collection",
                                            .group_code = '.256',
                                            .version = 4,
                                            .maximum_count = maximum_collections_per_map,
                                            .definition_size = sizeof(collection_definition),
                                            .postprocess = postprocess_collection,
                                            .convert = convert_collection,
                                            .default_definition = &default_collection,
                                            .byte_swap = &collection_definition_definition};

// Indexed by the slot numbers of collection_group, so one index finds both the definition and its
// data. An entry is filled only after linking has succeeded.
static collection_run_time run_times[maximum_collections_per_map];

void register_collection_definitions()
{
    register_definition_group(&collection_group);
}

definition_group* get_collection_group()
{
    return &collection_group;
}

// The step from one frame to the next: 46 fixed bytes plus 2 per view, so 56 for 5 views. Stored
// blocks are checked with it and converted ones are walked with it, which keeps both agreed on
// where a frame starts.
int32_t sequence_frame_size(int16_t view_count)
{
    return int32_t{sizeof(sequence_frame)} + 2 * int32_t{view_count};
}

// Reads from the index list that follows the frame's fixed part. The view is not checked: it must
// lie from 0 to below the sequence's view count, or bytes beyond the list are taken for an index.
// A result of -1 means the view has no instance.
int16_t get_frame_instance_index(const sequence_frame* frame, int16_t view)
{
    int16_t index;
    std::memcpy(&index, reinterpret_cast<const uint8_t*>(frame + 1) + 2 * view, sizeof index);
    return index;
}

// The slot's definition when it is loaded, ready and linked; else null.
static collection_definition* get_linked_collection(int16_t collection)
{
    // The range test comes first because callers hand on -1 and unchecked slots. The linked flag
    // is needed as well as readiness, since it is what tells that the block's offsets and indexes
    // have been checked.
    if (collection < 0 || collection >= maximum_collections_per_map ||
        !is_definition_ready(&collection_group, collection))
        return nullptr;
    auto* definition =
        static_cast<collection_definition*>(get_definition(&collection_group, collection));
    return definition && (definition->run_time_flags & collection_flag_linked) ? definition
                                                                               : nullptr;
}

// The record count of a section; 0 when the collection is not there.
static int32_t get_section_count(int16_t collection, int16_t section)
{
    const collection_definition* definition = get_linked_collection(collection);
    return definition ? definition->sections[section].count : 0;
}

// The record of a section, or null when the collection or the record is not there.
static uint8_t* get_section_record(int16_t collection, int16_t section, int32_t index)
{
    const collection_definition* definition = get_linked_collection(collection);
    // The section pointer is tested too. release_all_collections clears it but leaves the
    // definition in the group, so a count above zero does not prove that the data is still there.
    if (!definition || index < 0 || index >= definition->sections[section].count ||
        !run_times[collection].sections[section])
        return nullptr;
    return run_times[collection].sections[section] + int64_t{index} * section_record_sizes[section];
}

// ---- checking a data block ------------------------------------------------

// A region of the data block that conversion or preparation rewrites.
struct block_region
{
    int64_t offset;
    int64_t end;
    int32_t kind; // records of one kind at one place may be named twice
};

// Orders by start and then by end, which puts identical regions next to each other. The kind is
// not compared; two kinds at one place are refused afterwards as an overlap.
static int compare_block_regions(const void* a, const void* b)
{
    const auto* first = static_cast<const block_region*>(a);
    const auto* second = static_cast<const block_region*>(b);
    if (first->offset != second->offset)
        return first->offset < second->offset ? -1 : 1;
    return first->end < second->end ? -1 : first->end > second->end ? 1 : 0;
}

struct link_check
{
    const char*   name;
    // Null as long as nothing is wrong. link_collection_data goes by this and not by the return
    // values of the checks.
    const char*   fault;
    // Sized beforehand in link_collection_data. claim_region appends without testing for room, so
    // claiming a further kind of region means raising that size as well.
    block_region* regions;
    int32_t       region_count;
};

static bool refuse(link_check* check, const char* fault)
{
    check->fault = fault;
    return false;
}

// True when [offset, offset + size) lies in the block and starts on a 4-byte
// boundary (the records hold 32-bit fields); the region is remembered.
static bool claim_region(link_check* check, int64_t offset, int64_t size, int64_t data_size,
                         int32_t kind, const char* fault)
{
    // The arguments are 64 bits wide, so a large offset cannot wrap round and look small. In a
    // block of 128 bytes, offset 96 with size 32 ends at 128 and fits, while offset 100 with size
    // 32 ends at 132 and is refused.
    if (offset < 0 || size < 0 || (offset & 3) || offset + size > data_size)
        return refuse(check, fault);
    if (size > 0)
        check->regions[check->region_count++] = {offset, offset + size, kind};
    return true;
}

// No two regions may share bytes, or converting one would corrupt the
// other after it was checked; the same record named twice is one region.
static bool check_regions_apart(link_check* check)
{
    // Once sorted, comparing neighbours is enough: a region that reaches into a later one also
    // reaches into whatever starts between them. Ends are exclusive, so 0 to 64 beside 64 to 128
    // passes, while 0 to 64 and 32 to 96 are refused.
    heap_sort(check->regions, check->region_count, sizeof(block_region), compare_block_regions);
    for (int32_t index = 1; index < check->region_count; index++) {
        const block_region* previous = &check->regions[index - 1];
        const block_region* region = &check->regions[index];
        bool same = region->offset == previous->offset && region->end == previous->end &&
                    region->kind == previous->kind;
        if (!same && region->offset < previous->end)
            return refuse(check, "records overlap");
    }
    return true;
}

// The kind keeps a sequence and a bitmap with the same offset and size from passing as one record
// named twice; the two are converted by different rules.
enum : int32_t
{
    region_section = 0,
    region_sequence = 1,
    region_bitmap = 2
};

// Sections, colour-table counts, sequences and bitmaps of the stored
// (big-endian) block; nothing is converted yet.
static bool check_stored_block(link_check* check, const collection_definition* definition,
                               const uint8_t* data, int32_t data_size)
{
    // Sections come first because the loops further down read records out of them, which is
    // possible only when each is known to lie inside the block. An empty section is passed over
    // without looking at its offset.
    for (int16_t section = 0; section < number_of_collection_sections; section++) {
        const collection_section* descriptor = &definition->sections[section];
        if (descriptor->count < 0)
            return refuse(check, "negative section count");
        if (descriptor->count == 0)
            continue;
        // A blend or remap section is a single table of fixed size, so its count is not multiplied
        // in; any count above zero stands for that one table.
        int64_t size = section >= collection_section_blend_table
                           ? section_record_sizes[section]
                           : int64_t{descriptor->count} * section_record_sizes[section];
        // The tables are read as bytes and never rewritten: no region of theirs.
        if (section >= collection_section_blend_table) {
            if (descriptor->offset < 0 || descriptor->offset + size > data_size)
                return refuse(check, "table past the data block");
        } else if (!claim_region(check, descriptor->offset, size, data_size, region_section,
                                 "section past the data block"))
            return false;
    }
    const collection_section* colors = &definition->sections[collection_section_color_tables];
    for (int32_t index = 0; index < colors->count; index++) {
        // The count is the table's first field and still big-endian. The signed cast makes a value
        // with its top bit set negative, which the range test then refuses.
        int32_t count = static_cast<int32_t>(
            read_big_endian_32(data + colors->offset + int64_t{index} * sizeof(color_table)));
        if (count < 0 || count > maximum_color_table_entries)
            return refuse(check, "colour table count out of range");
    }
    const collection_section* sequences = &definition->sections[collection_section_sequences];
    for (int32_t index = 0; index < sequences->count; index++) {
        // 128 is the stored size of a reference. The offset and size are read as signed values and
        // widened, so that a negative one reaches claim_region as negative and is refused there.
        const uint8_t* reference = data + sequences->offset + int64_t{index} * 128;
        int64_t        offset = static_cast<int32_t>(read_big_endian_32(reference + 64));
        int64_t        size = static_cast<int32_t>(read_big_endian_32(reference + 68));
        if (!claim_region(check, offset, size, data_size, region_sequence,
                          "sequence past the data block"))
            return false;
        // This has to come before the reads below, which take the two counts from inside the
        // header.
        if (size < int64_t{sizeof(sequence_data)})
            return refuse(check, "sequence shorter than its header");
        int16_t views = static_cast<int16_t>(read_big_endian_16(data + offset + 8));
        int16_t frames = static_cast<int16_t>(read_big_endian_16(data + offset + 10));
        // The frames must end within the sequence's own size, not merely within the block. Two
        // frames of 5 views need 64 + 2 * 56 = 176 bytes; spare bytes behind them are allowed.
        if (views < 0 || frames < 0 ||
            int64_t{sizeof(sequence_data)} + int64_t{frames} * sequence_frame_size(views) > size)
            return refuse(check, "sequence frames past the sequence");
    }
    const collection_section* bitmaps = &definition->sections[collection_section_bitmaps];
    for (int32_t index = 0; index < bitmaps->count; index++) {
        const uint8_t* reference = data + bitmaps->offset + int64_t{index} * 128;
        int64_t        offset = static_cast<int32_t>(read_big_endian_32(reference + 64));
        int64_t        size = static_cast<int32_t>(read_big_endian_32(reference + 68));
        if (!claim_region(check, offset, size, data_size, region_bitmap,
                          "bitmap past the data block"))
            return false;
        const char* reason = nullptr;
        if (!validate_stored_bitmap(data + offset, static_cast<int32_t>(size), &reason))
            return refuse(check, reason);
    }
    return check_regions_apart(check);
}

// The indexes the converted records hold.
static bool check_record_indexes(link_check* check, const collection_definition* definition,
                                 const collection_run_time* run_time)
{
    // Reads native fields, so it has to run after both conversions. Checking each index once here
    // is what lets prepare_sequence use instance indexes without testing their upper bound. The
    // value -1 is accepted and means none.
    int32_t bitmap_count = definition->sections[collection_section_bitmaps].count;
    int32_t instance_count = definition->sections[collection_section_instances].count;
    int32_t shadow_count = definition->sections[collection_section_shadow_maps].count;
    for (int32_t index = 0; index < instance_count; index++) {
        const auto* instance = reinterpret_cast<const bitmap_instance*>(
                                   run_time->sections[collection_section_instances]) +
                               index;
        if (instance->bitmap_index < -1 || instance->bitmap_index >= bitmap_count)
            return refuse(check, "instance names a missing bitmap");
    }
    for (int32_t index = 0; index < definition->sections[collection_section_sequences].count;
         index++) {
        const auto* reference = reinterpret_cast<const sequence_reference*>(
                                    run_time->sections[collection_section_sequences]) +
                                index;
        const auto* sequence =
            reinterpret_cast<const sequence_data*>(run_time->data + reference->offset);
        // The walk stays inside the block because check_stored_block has already held the frame
        // and view counts to the sequence's size.
        for (int16_t frame = 0; frame < sequence->frame_count; frame++) {
            const sequence_frame* record = get_sequence_frame(sequence, frame);
            if (record->shadow_map_index < -1 || record->shadow_map_index >= shadow_count)
                return refuse(check, "frame names a missing shadow map");
            for (int16_t view = 0; view < sequence->view_count; view++) {
                int16_t instance = get_frame_instance_index(record, view);
                if (instance < -1 || instance >= instance_count)
                    return refuse(check, "frame names a missing instance");
            }
        }
    }
    return true;
}

// ---- linking ---------------------------------------------------------------

static void convert_sections(const collection_definition* definition, collection_run_time* run_time)
{
    // Listed in section order, because the loop uses one number for both the section and its entry
    // here. The blend and remap tables come after the shadow maps and are read as bytes, so the
    // loop stops before them.
    static const byte_swap_definition* const converted[] = {
        &color_table_definition,     &hue_change_definition,         &bitmap_reference_definition,
        &bitmap_instance_definition, &sequence_reference_definition, &shadow_map_definition};
    for (int16_t section = 0; section <= collection_section_shadow_maps; section++)
        if (run_time->sections[section])
            byte_swap_data(converted[section]->name, run_time->sections[section],
                           converted[section]->size, definition->sections[section].count,
                           converted[section]->codes);
}

// Converts each sequence once (two references may name the same data).
static void convert_sequences(const collection_definition* definition,
                              collection_run_time*         run_time)
{
    auto* references =
        reinterpret_cast<sequence_reference*>(run_time->sections[collection_section_sequences]);
    int32_t count = definition->sections[collection_section_sequences].count;
    for (int32_t index = 0; index < count; index++) {
        sequence_reference* reference = &references[index];
        // A stored name may fill its whole field, so the last byte is made a terminator before the
        // name is handled as a string. The searches by name later compare against the lowercase
        // form.
        reference->name[sizeof reference->name - 1] = 0;
        lowercase_string(reference->name);
        bool seen = false;
        // A second swap would turn the data back to big-endian, so a sequence met under an earlier
        // reference is left alone. Comparing offsets is enough, as sequences that start together
        // but end apart were refused as overlapping.
        for (int32_t earlier = 0; earlier < index && !seen; earlier++)
            seen = references[earlier].offset == reference->offset;
        if (seen)
            continue;
        auto* sequence = reinterpret_cast<sequence_data*>(run_time->data + reference->offset);
        // The header goes first: the frame and view counts that steer the loop are right only once
        // they are in native order.
        byte_swap_data(sequence_data_definition.name, sequence, sizeof(sequence_data), 1,
                       sequence_data_definition.codes);
        for (int16_t frame = 0; frame < sequence->frame_count; frame++) {
            sequence_frame* record = get_sequence_frame(sequence, frame);
            byte_swap_data(sequence_frame_definition.name, record, sizeof(sequence_frame), 1,
                           sequence_frame_definition.codes);
            byte_swap_array(bitmap_instance_indexes_definition.name, record + 1,
                            sequence->view_count, _2byte);
        }
    }
}

static void prepare_bitmaps(const collection_definition* definition, collection_run_time* run_time)
{
    auto* references =
        reinterpret_cast<bitmap_reference*>(run_time->sections[collection_section_bitmaps]);
    int32_t count = definition->sections[collection_section_bitmaps].count;
    for (int32_t index = 0; index < count; index++) {
        bitmap_reference* reference = &references[index];
        reference->name[sizeof reference->name - 1] = 0;
        lowercase_string(reference->name);
        // Preparation changes the bitmap in place, so one that several references name must go
        // through it only once.
        bool seen = false;
        for (int32_t earlier = 0; earlier < index && !seen; earlier++)
            seen = references[earlier].offset == reference->offset;
        if (reference->size > 0 && !seen)
            prepare_stored_bitmap(
                reinterpret_cast<bitmap_data*>(run_time->data + reference->offset));
    }
}

// A 16.16 multiplication: a scale of 65536 leaves the value as it is. The shift rounds downwards,
// below zero too, so -3 at a scale of 32768 gives -2 and not -1.
static int64_t scaled(int64_t value, int64_t scale)
{
    return (value * scale) >> 16;
}

// World-unit bounds of an instance, mirrored or not.
static void set_instance_bounds(bitmap_instance* instance, const bitmap_reference* reference,
                                int64_t scale, bool mirrored)
{
    // Bounds are distances from the registration point, with y turned to point upwards. A bitmap
    // 40 wide with registration x = 10, at a scale of 65536, gets left -10 and right 30; mirrored,
    // it gets left -30 and right 10.
    int64_t width = reference->width, height = reference->height;
    int64_t x = instance->registration_x, y = instance->registration_y;
    instance->top = static_cast<int16_t>(scaled(y, scale));
    instance->bottom = static_cast<int16_t>(-scaled(height - y, scale));
    if (mirrored) {
        instance->left = static_cast<int16_t>(-scaled(width - x, scale));
        instance->right = static_cast<int16_t>(scaled(x, scale));
        // Changed in place, so it has to start from an unmirrored value, such as the one
        // prepare_sequence copies in from the source view. In a bitmap 40 wide, 12 becomes 28.
        instance->key_x = static_cast<int16_t>(width - instance->key_x);
    } else {
        instance->left = static_cast<int16_t>(-scaled(x, scale));
        instance->right = static_cast<int16_t>(scaled(width - x, scale));
    }
}

// The three frame values from the key points of the frame's views.
static void set_frame_key_values(sequence_frame* frame, const sequence_data* sequence,
                                 const bitmap_instance* instances, int64_t scale)
{
    // Views without an instance are left out of these. first is the horizontal offset of view 0
    // alone and stays 0 when that view is empty, while lowest and highest cover all views that
    // have an instance.
    int64_t first = 0, lowest = 0, highest = 0, sum = 0;
    bool    any = false;
    for (int16_t view = 0; view < sequence->view_count; view++) {
        int16_t index = get_frame_instance_index(frame, view);
        if (index < 0)
            continue;
        const bitmap_instance* instance = &instances[index];
        int64_t                offset = instance->key_x - instance->registration_x;
        if (view == 0)
            first = offset;
        // The starting zeros must not take part, or offsets from 5 to 9 would come out as a range
        // from 0 to 9. That is why the first view counted sets both ends.
        lowest = any && lowest < offset ? lowest : offset;
        highest = any && highest > offset ? highest : offset;
        any = true;
        sum += instance->key_y - instance->registration_y;
    }
    // Half the horizontal spread of the key points, in world units. Offsets from -4 to 6 at a
    // scale of 65536 give 5; if view 0 has offset 3, the root is taken of 25 - 9 = 16 and
    // key_reach is 4.
    int64_t half_spread = (scaled(highest, scale) - scaled(lowest, scale)) / 2;
    int64_t reach = scaled(first, scale);
    // The square root is taken of whatever m² − n² gives, as a 32-bit
    // unsigned value, and kept in 16 bits.
    uint32_t square =
        static_cast<uint32_t>(static_cast<uint64_t>(half_spread * half_spread - reach * reach));
    frame->key_reach = static_cast<int16_t>(isqrt(square));
    frame->key_offset_x = static_cast<int16_t>(reach);
    // The average is over all views, those without an instance included, and is negated because
    // bitmap rows count downwards. A sum of 24 over 4 views at a scale of 65536 gives -6. The test
    // avoids a division by zero.
    frame->key_offset_y = sequence->view_count
                              ? static_cast<int16_t>(-((scale * sum / sequence->view_count) >> 16))
                              : 0;
}

static void prepare_sequence(sequence_data* sequence, int32_t sequence_index, const char* name,
                             const collection_run_time*   run_time,
                             const collection_definition* definition)
{
    // The two flags exclude each other and mirroring wins. The flag is cleared in the loaded
    // record itself, so later readers do not meet both.
    if ((sequence->flags & sequence_flag_mirrored_views) &&
        (sequence->flags & sequence_flag_no_rotation)) {
        sequence->flags &= ~sequence_flag_no_rotation;
        print_warning("%s: sequence #%d had mirroring and no rotation flags set.", name,
                      static_cast<int>(sequence_index));
    }
    // Widened before multiplying so that the product cannot overflow 32 bits. The same scale
    // serves the sequence's extents, its instances' bounds and its key values, which keeps them
    // comparable.
    int64_t scale = int64_t{sequence->scale} * 10;
    // The whole part is taken first and the fraction dropped. A radius of 30 << 16 with a stored
    // scale of 3277 gives (30 * 32770) >> 16 = 15.
    sequence->world_radius = static_cast<int16_t>(scaled(sequence->radius >> 16, scale));
    sequence->world_bottom = static_cast<int16_t>(scaled(sequence->bottom >> 16, scale));
    sequence->world_top = static_cast<int16_t>(scaled(sequence->top >> 16, scale));

    int16_t views = sequence->view_count;
    // With mirroring, only the first half of the views and one more are stored. For 8 views that
    // is 8 / 2 + 1 = 5, so views 0 to 4 are stored and 5 to 7 are made from them. One or two views
    // are all stored.
    int16_t stored_views = views < 3 ? views : static_cast<int16_t>(views / 2 + 1);
    bool    mirrored = sequence->flags & sequence_flag_mirrored_views;
    auto*   instances =
        reinterpret_cast<bitmap_instance*>(run_time->sections[collection_section_instances]);
    const auto* references =
        reinterpret_cast<const bitmap_reference*>(run_time->sections[collection_section_bitmaps]);
    int32_t bitmap_count = definition->sections[collection_section_bitmaps].count;
    for (int16_t frame = 0; frame < sequence->frame_count; frame++) {
        sequence_frame* record = get_sequence_frame(sequence, frame);
        for (int16_t view = 0; view < views; view++) {
            int16_t index = get_frame_instance_index(record, view);
            if (index < 0)
                continue;
            bitmap_instance* instance = &instances[index];
            bool             mirrored_view = mirrored && view >= stored_views;
            if (mirrored_view) {
                // Counts back from the far side: with 8 views, 5, 6 and 7 take from 3, 2 and 1;
                // with 5 views, 3 and 4 take from 2 and 1. The source is always a stored view, so
                // this loop has already passed it and has not mirrored it in this frame.
                int16_t source_view =
                    static_cast<int16_t>(2 * stored_views + (views & 1) - view - 2);
                int16_t source = get_frame_instance_index(record, source_view);
                // The whole instance is overwritten, bitmap index and registration point included,
                // and then the mirror flag is flipped. When the source view is empty the instance
                // keeps its own contents.
                if (source >= 0) {
                    *instance = instances[source];
                    instance->flags ^= instance_flag_mirrored_horizontally;
                }
            }
            if (instance->bitmap_index >= 0 && instance->bitmap_index < bitmap_count)
                set_instance_bounds(instance, &references[instance->bitmap_index], scale,
                                    mirrored_view);
        }
        // Has to wait until all views of the frame are done, because mirrored views receive their
        // key points in the loop above.
        set_frame_key_values(record, sequence, instances, scale);
    }
}

// Finds the "sound" group by its code: the sound module lies above us.
static definition_group* find_sound_group()
{
    for (int16_t index = 0; index < get_definition_group_count(); index++) {
        definition_group* group = get_registered_definition_group(index);
        if (group->group_code == 'soun')
            return group;
    }
    return nullptr;
}

static void load_sequence_sounds(sequence_data* sequence, const char* collection_name,
                                 const char* sequence_name)
{
    definition_group* sounds = find_sound_group();
    for (int index = 0; index < 3; index++) {
        tag sound = sequence->sound_tags[index];
        // Written even when no sound is named, so that whatever the stored bytes held is replaced.
        sequence->sound_indexes[index] = -1;
        if (sound == NONE_TAG)
            continue;
        int16_t slot = -1;
        // Resolving is tried only when the group is in use and the tag exists. A failure is
        // reported but does not refuse the collection; the index simply stays -1.
        if (sounds && is_definition_group_in_use(sounds) && find_tag('soun', sound) != -1)
            slot = resolve_definition_index(sounds, sound);
        if (slot == -1)
            report_error(error_data_missing, collections_source, __LINE__,
                         "failed to load sequence sound %s:%s:'%s'", collection_name, sequence_name,
                         tag_to_string(sound));
        sequence->sound_indexes[index] = slot;
    }
}

// Works on the block in place: checks, then conversion, then preparation. The block remains the
// caller's, to keep on success and to free on failure. A refused block must not be linked again,
// because the index check comes after conversion and the data may already be in native order.
bool link_collection_data(collection_definition* definition, uint8_t* data, int32_t data_size,
                          const char* name)
{
    // Room for what check_stored_block can claim: at most six sections, as the blend and remap
    // tables are not claimed, plus one region per sequence and bitmap. With 10 sequences and 20
    // bitmaps that makes 38 entries.
    int64_t most_regions = 8;
    for (int16_t section : {collection_section_sequences, collection_section_bitmaps})
        if (definition->sections[section].count > 0)
            most_regions += definition->sections[section].count;
    link_check check = {name, nullptr, nullptr, 0};
    // Counts are checked against the block before they size anything.
    for (int16_t section = 0; section < collection_section_blend_table && !check.fault; section++)
        if (int64_t{definition->sections[section].count} * section_record_sizes[section] >
            data_size)
            check.fault = "section past the data block";
    if (!check.fault) {
        check.regions = static_cast<block_region*>(
            allocate_block(most_regions * int64_t{sizeof(block_region)}));
        if (!check.regions) {
            report_error(error_out_of_memory, collections_source, __LINE__,
                         "couldn't allocate #%d bytes for %s collection.",
                         static_cast<int>(most_regions * sizeof(block_region)), name);
            return false;
        }
        // The return value can be dropped because a refusal also leaves its text in check.fault.
        // The regions serve this one check and are freed whatever it finds.
        check_stored_block(&check, definition, data, data_size);
        free_block(check.regions);
    }

    // The helpers work on a local entry because this function is not told a slot. After success
    // postprocess_collection fills run_times with the same pointers.
    collection_run_time run_time = {data, data_size, {}};
    if (!check.fault) {
        for (int16_t section = 0; section < number_of_collection_sections; section++)
            if (definition->sections[section].count > 0)
                run_time.sections[section] = data + definition->sections[section].offset;
        // Sections go before sequences: the sequence references hold the offsets that
        // convert_sequences follows, and those must be native first.
        convert_sections(definition, &run_time);
        convert_sequences(definition, &run_time);
        check_record_indexes(&check, definition, &run_time);
    }
    if (check.fault) {
        report_error(error_data_corrupted, collections_source, __LINE__,
                     "%s collection is corrupted (%s).", name, check.fault);
        return false;
    }
    prepare_bitmaps(definition, &run_time);
    // Entry 0 of the first colour table is forced to black with its flags kept. Landscape
    // collections are excepted and keep their stored colour there.
    if (run_time.sections[collection_section_color_tables] &&
        !(definition->flags & collection_flag_landscape)) {
        auto* table =
            reinterpret_cast<color_table*>(run_time.sections[collection_section_color_tables]);
        table->colors[0] = {0, 0, 0, table->colors[0].flags};
    }
    const auto* references = reinterpret_cast<const sequence_reference*>(
        run_time.sections[collection_section_sequences]);
    for (int32_t index = 0; index < definition->sections[collection_section_sequences].count;
         index++)
        prepare_sequence(reinterpret_cast<sequence_data*>(data + references[index].offset), index,
                         name, &run_time, definition);
    // Set last, because this flag is what opens the block to the lookups; a block refused above
    // never gets it.
    definition->run_time_flags |= collection_flag_linked;
    return true;
}

// ---- the group's procedures ---------------------------------------------------

static bool convert_collection(definition_group*, int32_t, int16_t stored_version,
                               const void* old_definition, void* definition)
{
    // Version 1 is accepted for any collection and version 3 only for landscapes. Both are copied
    // whole without rearranging a field; other versions are refused.
    const auto* old = static_cast<const collection_definition*>(old_definition);
    bool        accepted =
        stored_version == 1 || (stored_version == 3 && (old->flags & collection_flag_landscape));
    if (accepted)
        std::memcpy(definition, old_definition, sizeof(collection_definition));
    return accepted;
}

// The shading tables go first, while the collection's data is still there. Clearing the entry
// afterwards removes the section pointers, which would otherwise point into freed memory.
static void release_collection_data(int16_t collection)
{
    release_shading_tables(collection);
    free_and_clear_block(&run_times[collection].data);
    run_times[collection] = {};
}

static bool postprocess_collection(definition_group*, int16_t slot, int32_t tag_index, void* stored)
{
    auto*       definition = static_cast<collection_definition*>(stored);
    const char* name = get_tag_name(tag_index);
    // The slot may still hold the block of an earlier load, which would be lost when the entry is
    // filled again below.
    release_collection_data(slot);
    // Run-time fields arrive with the stored record, so a linked flag found there must not count.
    definition->run_time_flags &= ~collection_flag_linked;
    definition->shading_table_count = 0;
    tag_info info;
    // A tag whose information cannot be had counts as 0 bytes long, so any block that is not empty
    // is refused below.
    int64_t  tag_size = get_tag_info(tag_index, &info) ? info.size : 0;
    // Added in 64 bits, because two large positive 32-bit values could otherwise wrap to a
    // negative sum and pass the test.
    if (definition->data_offset < 0 || definition->data_size < 0 ||
        int64_t{definition->data_offset} + definition->data_size > tag_size) {
        report_error(error_data_corrupted, collections_source, __LINE__,
                     "%s collection is corrupted (data block past the tag).", name);
        return false;
    }
    int32_t size = definition->data_size;
    // An empty block still asks for one byte, so that null can only mean a failed allocation and
    // release_all_collections can recognise the slot by its pointer.
    auto*   data = static_cast<uint8_t*>(allocate_block(size > 0 ? size : 1));
    if (!data) {
        report_error(error_out_of_memory, collections_source, __LINE__,
                     "couldn't allocate #%d bytes for %s collection.", static_cast<int>(size),
                     name);
        return false;
    }
    if (size > 0 && !tag_file_read(tag_index, definition->data_offset, size, data)) {
        free_block(data);
        report_error(error_file_read, collections_source, __LINE__,
                     "failed to bootstrap %s collection.", name);
        return false;
    }
    // Until this succeeds the block belongs to this function and run_times stays empty, so a
    // refusal has only the block itself to free.
    if (!link_collection_data(definition, data, size, name)) {
        free_block(data);
        return false;
    }
    collection_run_time* run_time = &run_times[slot];
    run_time->data = data;
    run_time->data_size = size;
    for (int16_t section = 0; section < number_of_collection_sections; section++)
        if (definition->sections[section].count > 0)
            run_time->sections[section] = data + definition->sections[section].offset;
    const auto* references = reinterpret_cast<const sequence_reference*>(
        run_time->sections[collection_section_sequences]);
    for (int32_t index = 0; index < definition->sections[collection_section_sequences].count;
         index++)
        load_sequence_sounds(reinterpret_cast<sequence_data*>(data + references[index].offset),
                             name, references[index].name);
    // Sent last, when the data and section pointers are in place and the sounds have been looked
    // up.
    notify_accelerated_collection_loaded(slot);
    return true;
}

// ---- collections ------------------------------------------------------------------

int16_t load_collection(tag collection_tag)
{
    // The slot is handed out only when the collection is also linked, so a caller with anything
    // but -1 can look up records straight away.
    if (collection_tag == NONE_TAG)
        return -1;
    int16_t slot = resolve_definition_index(&collection_group, collection_tag);
    return get_linked_collection(slot) ? slot : -1;
}

// The order matters: the device is told while the data still exists, then the shading tables and
// the block go, and the definition is removed last.
void unload_collection(int16_t collection)
{
    if (collection < 0 || collection >= maximum_collections_per_map ||
        !get_definition(&collection_group, collection))
        return;
    notify_accelerated_collection_disposed(collection);
    release_collection_data(collection);
    remove_definition(&collection_group, collection);
}

// Goes by the data pointers and not by the group, so slots without a block are passed over. The
// definitions stay in the group; only their blocks and shading tables are given up.
void release_all_collections()
{
    for (int16_t collection = 0; collection < maximum_collections_per_map; collection++)
        if (run_times[collection].data) {
            notify_accelerated_collection_disposed(collection);
            release_collection_data(collection);
        }
}

const collection_definition* get_collection_definition(int16_t collection)
{
    return get_linked_collection(collection);
}

// Does not ask for the linked flag, so a collection that failed to link can still be named. A
// missing one gives an empty string and not null, which suits the error messages that print the
// result.
const char* get_collection_name(int16_t collection)
{
    if (collection < 0 || collection >= maximum_collections_per_map ||
        !get_definition(&collection_group, collection))
        return "";
    return get_definition_name(&collection_group, collection);
}

tag get_collection_tag(int16_t collection)
{
    if (collection < 0 || collection >= maximum_collections_per_map)
        return NONE_TAG;
    return get_definition_tag(&collection_group, collection);
}

bool collection_is_landscape(int16_t collection)
{
    const collection_definition* definition = get_linked_collection(collection);
    return definition && (definition->flags & collection_flag_landscape);
}

int32_t get_collection_bitmap_count(int16_t collection)
{
    return get_section_count(collection, collection_section_bitmaps);
}

const bitmap_reference* get_bitmap_reference(int16_t collection, int16_t bitmap_index)
{
    return reinterpret_cast<const bitmap_reference*>(
        get_section_record(collection, collection_section_bitmaps, bitmap_index));
}

// The first use of a bitmap records where it belongs and whether it has
// clear pixels.
static void scan_bitmap_transparency(bitmap_data* bitmap, int16_t collection, int16_t index)
{
    // The flag is set before looking, so the outcome is kept whether or not a clear pixel turns
    // up, and the rows are searched only once.
    if (bitmap->flags & bitmap_flag_transparency_known)
        return;
    bitmap->flags |= bitmap_flag_transparency_known;
    bitmap->collection_index = collection;
    bitmap->bitmap_index = index;
    // A bitmap already marked transparent needs no search, and run-length rows hold span counts
    // and columns beside their pixels, so a zero byte there would prove nothing.
    if (bitmap->flags & (bitmap_flag_transparent | bitmap_flag_run_length |
                         bitmap_flag_alpha_index | bitmap_flag_alpha_index_other))
        return;
    for (int32_t row = 0; row < bitmap->height; row++)
        if (std::memchr(bitmap_row_address(bitmap, row), 0, static_cast<size_t>(bitmap->width))) {
            bitmap->flags |= bitmap_flag_transparent;
            return;
        }
}

// More than a lookup: the first call for a bitmap writes its collection, its index and its
// transparency into the loaded header. An index of -1 or a reference without data gives null.
bitmap_data* get_collection_bitmap(int16_t collection, int16_t bitmap_index)
{
    const bitmap_reference* reference = get_bitmap_reference(collection, bitmap_index);
    if (!reference || reference->size <= 0)
        return nullptr;
    auto* bitmap = reinterpret_cast<bitmap_data*>(run_times[collection].data + reference->offset);
    scan_bitmap_transparency(bitmap, collection, bitmap_index);
    return bitmap;
}

int16_t get_collection_sequence_count(int16_t collection)
{
    return static_cast<int16_t>(get_section_count(collection, collection_section_sequences));
}

// -1 means no sequence and is accepted with any collection, even -1. A missing collection is
// refused silently, while an index outside the range is also reported. bitmap_index_valid makes no
// such exception for -1.
bool sequence_index_valid(int16_t collection, int16_t sequence)
{
    if (sequence == -1)
        return true;
    if (collection == -1)
        return false;
    int16_t count = get_collection_sequence_count(collection);
    if (sequence >= 0 && sequence < count)
        return true;
    report_error(error_out_of_bounds, collections_source, __LINE__,
                 "sequence #%d not in [#0,#%d) for \"%s\" collection", static_cast<int>(sequence),
                 static_cast<int>(count), get_collection_name(collection));
    return false;
}

bool bitmap_index_valid(int16_t collection, int16_t bitmap_index)
{
    int32_t count = get_collection_bitmap_count(collection);
    if (bitmap_index >= 0 && bitmap_index < count)
        return true;
    report_error(error_out_of_bounds, collections_source, __LINE__,
                 "bitmap #%d not in [#0,#%d) for \"%s\" collection", static_cast<int>(bitmap_index),
                 static_cast<int>(count), get_collection_name(collection));
    return false;
}

// An index out of range falls back to sequence 0, so null comes back only when the collection or
// its sequences are not there. With 6 sequences, 9 gives the same record as 0. A caller that must
// refuse a bad index has to test it first.
const sequence_reference* get_sequence_reference(int16_t collection, int16_t sequence)
{
    if (sequence < 0 || sequence >= get_collection_sequence_count(collection))
        sequence = 0;
    return reinterpret_cast<const sequence_reference*>(
        get_section_record(collection, collection_section_sequences, sequence));
}

// Takes over the fallback to sequence 0. The offset is followed without a test because linking has
// already held it inside the block.
sequence_data* get_sequence_data(int16_t collection, int16_t sequence)
{
    const sequence_reference* reference = get_sequence_reference(collection, sequence);
    return reference
               ? reinterpret_cast<sequence_data*>(run_times[collection].data + reference->offset)
               : nullptr;
}

// Works out the position from the view count, as frames have no address table. Frame 2 of a
// sequence with 5 views starts 64 + 2 * 56 = 176 bytes in. The header must already be converted,
// or the counts are misread.
sequence_frame* get_sequence_frame(const sequence_data* sequence, int16_t frame)
{
    if (!sequence || frame < 0 || frame >= sequence->frame_count)
        return nullptr;
    const uint8_t* address = reinterpret_cast<const uint8_t*>(sequence) + sizeof(sequence_data) +
                             int64_t{frame} * sequence_frame_size(sequence->view_count);
    return reinterpret_cast<sequence_frame*>(const_cast<uint8_t*>(address));
}

bitmap_instance* get_bitmap_instance(int16_t collection, int16_t instance)
{
    return reinterpret_cast<bitmap_instance*>(
        get_section_record(collection, collection_section_instances, instance));
}

// Tests the index itself, because get_sequence_data would answer a bad one with sequence 0. Only
// view 0 is looked at, and an instance without a bitmap counts as none.
bitmap_instance* get_sequence_frame_bitmap_instance(int16_t collection, int16_t sequence,
                                                    int16_t frame)
{
    if (sequence < 0 || sequence >= get_collection_sequence_count(collection))
        return nullptr;
    const sequence_data*  data = get_sequence_data(collection, sequence);
    const sequence_frame* picture = get_sequence_frame(data, frame);
    if (!picture || data->view_count <= 0)
        return nullptr;
    bitmap_instance* instance = get_bitmap_instance(collection, get_frame_instance_index(picture, 0));
    return instance && instance->bitmap_index != -1 ? instance : nullptr;
}

const shadow_map* get_shadow_map(int16_t collection, int16_t shadow)
{
    return reinterpret_cast<const shadow_map*>(
        get_section_record(collection, collection_section_shadow_maps, shadow));
}

int16_t get_collection_shadow_map_count(int16_t collection)
{
    return static_cast<int16_t>(get_section_count(collection, collection_section_shadow_maps));
}

const color_table* get_collection_color_table(int16_t collection)
{
    return reinterpret_cast<const color_table*>(
        get_section_record(collection, collection_section_color_tables, 0));
}

const hue_change* get_collection_hue_change(int16_t collection, int16_t index)
{
    return reinterpret_cast<const hue_change*>(
        get_section_record(collection, collection_section_hue_changes, index));
}

int16_t get_collection_hue_change_count(int16_t collection)
{
    return static_cast<int16_t>(get_section_count(collection, collection_section_hue_changes));
}

const uint8_t* get_collection_blend_table(int16_t collection)
{
    return get_section_record(collection, collection_section_blend_table, 0);
}

const uint8_t* get_collection_remap_table(int16_t collection)
{
    return get_section_record(collection, collection_section_remap_table, 0);
}

// Wraps frame and view into range, so running counters can be passed in. The output arrays take x
// and then y, and either may be null. They are left alone when no instance is found, but are
// filled when an instance without a bitmap gives -1.
int16_t get_sequence_bitmap_index(int16_t collection, int16_t sequence, int16_t view, int16_t frame,
                                  int16_t* registration_out, int16_t* key_point_out)
{
    // Answers -1 without an error report. It also stops sequence -1, which sequence_index_valid
    // accepts, from reaching the fallback to sequence 0.
    if (collection == -1 || sequence == -1)
        return -1;
    if (!sequence_index_valid(collection, sequence))
        return -1;
    const sequence_data* data = get_sequence_data(collection, sequence);
    if (!data)
        return -1;
    int32_t frames = data->frame_count, views = data->view_count;
    if (frames <= 0 || views <= 0)
        return -1;
    int32_t chosen_view = view, chosen_frame = frame;
    // With view -1 the frame number runs through all frames of view 0, then those of view 1, and
    // so on. With 4 frames and 3 views, frame 9 gives view 9 / 4 = 2 and frame 9 % 4 = 1.
    if (view == -1) {
        chosen_frame = frame % (frames * views);
        chosen_view = chosen_frame / frames;
        chosen_frame %= frames;
    } else {
        chosen_frame = frame % frames;
        chosen_view = view % views;
    }
    // A remainder keeps the sign of its left side in C++, so frame -3 of 4 stays -3 and ends here.
    if (chosen_frame < 0 || chosen_view < 0)
        return -1;
    const sequence_frame*  record = get_sequence_frame(data, static_cast<int16_t>(chosen_frame));
    const bitmap_instance* instance = get_bitmap_instance(
        collection, get_frame_instance_index(record, static_cast<int16_t>(chosen_view)));
    if (!instance)
        return -1;
    if (registration_out) {
        registration_out[0] = instance->registration_x;
        registration_out[1] = instance->registration_y;
    }
    if (key_point_out) {
        key_point_out[0] = instance->key_x;
        key_point_out[1] = instance->key_y;
    }
    return instance->bitmap_index;
}

bitmap_data* get_sequence_bitmap(int16_t collection, int16_t sequence, int16_t view, int16_t frame,
                                 int16_t* registration_out, int16_t* key_point_out)
{
    return get_collection_bitmap(collection,
                                 get_sequence_bitmap_index(collection, sequence, view, frame,
                                                           registration_out, key_point_out));
}

// A sequence index out of range gets the counts of sequence 0, by way of get_sequence_data. A
// missing collection or an unknown selector gives 0.
int32_t get_sequence_counts(int16_t collection, int16_t sequence, int16_t selector)
{
    const sequence_data* data = get_sequence_data(collection, sequence);
    if (!data)
        return 0;
    switch (selector) {
    case sequence_count_frames_times_views:
        return int32_t{data->frame_count} * data->view_count;
    case sequence_count_frames:
        return data->frame_count;
    case sequence_count_views:
        return data->view_count;
    default:
        return 0;
    }
}

// The comparison is exact and the stored names were lowercased while linking, so a name with
// capitals is not found. When names repeat, the lowest index wins.
int16_t find_collection_bitmap_by_name(int16_t collection, const char* name)
{
    for (int32_t index = 0; index < get_collection_bitmap_count(collection); index++)
        if (!std::strcmp(get_bitmap_reference(collection, static_cast<int16_t>(index))->name, name))
            return static_cast<int16_t>(index);
    return -1;
}

int16_t find_collection_sequence_by_name(int16_t collection, const char* name)
{
    for (int16_t index = 0; index < get_collection_sequence_count(collection); index++)
        if (!std::strcmp(get_sequence_reference(collection, index)->name, name))
            return index;
    return -1;
}

// The world values are copied along with the stored ones because they are worked out only while
// linking. They stay in the source's scale; the destination's own is not applied.
void copy_sequence_parameters(int16_t collection, int16_t from, int16_t to)
{
    const sequence_data* source = get_sequence_data(collection, from);
    sequence_data*       destination = get_sequence_data(collection, to);
    if (!source || !destination)
        return;
    destination->radius = source->radius;
    destination->bottom = source->bottom;
    destination->top = source->top;
    destination->world_radius = source->world_radius;
    destination->world_bottom = source->world_bottom;
    destination->world_top = source->world_top;
}

// The colour index at column x of a bitmap's first row (0 where a run-length
// row has no pixel).
static int32_t first_row_color_index(const bitmap_data* bitmap, int32_t x)
{
    const uint8_t* row = bitmap_row_address(bitmap, 0);
    int32_t        bytes_per_pixel = 1 << bitmap->log2_bytes_per_pixel;
    // A run-length row starts with a span count and two further bytes, then holds a first and an
    // end column per span, then the pixels of all spans without gaps. With 2 spans the pixels
    // start at byte 4 + 4 * 2 = 12.
    if (bitmap->flags & bitmap_flag_run_length) {
        int16_t span_count, first, end;
        std::memcpy(&span_count, row, 2);
        const uint8_t* pixels = row + 4 + 4 * span_count;
        for (int32_t span = 0; span < span_count; span++) {
            std::memcpy(&first, row + 4 + 4 * span, 2);
            std::memcpy(&end, row + 6 + 4 * span, 2);
            // End columns are exclusive. With spans 2 to 5 and 8 to 10, column 9 lies in the
            // second: the 3 pixels of the first are stepped over and the pixel at position 3 + 1 =
            // 4 is taken.
            if (x >= first && x < end)
                return pixels[(x - first) * bytes_per_pixel];
            pixels += (end - first) * bytes_per_pixel;
        }
        return 0;
    }
    uint16_t value = row[x * bytes_per_pixel];
    // A 16-bit pixel is read whole, and the mask below then keeps its low byte as the colour
    // index.
    if (bitmap->bit_depth == 16)
        std::memcpy(&value, row + 2 * x, 2);
    return value & 0xff;
}

// Uses the first row of view 0, frame 0 as a strip of colours. Anything missing gives white, and
// the column is tested against the width before the row is read.
rgb_color get_collection_color(int16_t collection, int16_t sequence, int16_t x)
{
    const bitmap_data* bitmap = get_sequence_bitmap(collection, sequence, 0, 0, nullptr, nullptr);
    const color_table* table = get_collection_color_table(collection);
    if (!bitmap || !table || x < 0 || x >= bitmap->width || bitmap->height <= 0)
        return rgb_white;
    return table->colors[first_row_color_index(bitmap, x)];
}

// read_out becomes false in every case, because the block was read whole at load and no file is
// touched here. What the loop brings forward is the transparency scan that comes with a bitmap's
// first use.
void preload_sequence_bitmaps(int16_t collection, int16_t sequence, bool* read_out)
{
    if (read_out)
        *read_out = false;
    const sequence_data* data = get_sequence_data(collection, sequence);
    if (!data || !sequence_index_valid(collection, sequence))
        return;
    for (int16_t frame = 0; frame < data->frame_count; frame++)
        for (int16_t view = 0; view < data->view_count; view++)
            get_sequence_bitmap(collection, sequence, view, frame, nullptr, nullptr);
}

void preload_collection_bitmap(int16_t collection, int16_t bitmap_index, bool* read_out)
{
    if (read_out)
        *read_out = false;
    get_collection_bitmap(collection, bitmap_index);
}

// Fills 32 bytes with 256 bits, one per colour index, for the colours whose hue and saturation
// fall under the change. The set is cleared first, so indexes beyond the table's count stay out of
// it.
void compute_hue_change_color_set(const hue_change* change, const color_table* table,
                                  uint8_t color_set_out[32])
{
    std::memset(color_set_out, 0, 32);
    int32_t count =
        table->count < maximum_color_table_entries ? table->count : maximum_color_table_entries;
    // The fields are signed but hues use the full unsigned 16-bit circle, so a stored -5536 has to
    // be read as 60000.
    uint16_t start = static_cast<uint16_t>(change->hue_start);
    uint16_t end = static_cast<uint16_t>(change->hue_end);
    for (int32_t index = 0; index < count; index++) {
        hsv_color hsv;
        rgb_to_hsv(&table->colors[index], &hsv);
        // A range whose start lies above its end passes through zero. From 60000 to 5000, the hues
        // 62000 and 3000 are inside and 30000 is not.
        bool in_range =
            start <= end ? hsv.hue >= start && hsv.hue <= end : hsv.hue >= start || hsv.hue <= end;
        // The saturation must be strictly above the minimum, so pure greys stay out even when the
        // minimum is 0. Colour 10 sets bit 2 of byte 1.
        if (hsv.saturation > static_cast<uint16_t>(change->minimum_saturation) && in_range)
            color_set_out[index >> 3] |= static_cast<uint8_t>(1 << (index & 7));
    }
}
