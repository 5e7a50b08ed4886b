#include "sound/sound_definitions.h"

#include "base/errors.h"
#include "base/memory_blocks.h"
#include "sound/adpcm_decoder.h"
#include "sound/sound_sources.h"
#include "tags/local_tags.h"
#include "tags/string_lists.h"

static constexpr const char* sound_definitions_source = "sound_definitions";

// clang-format off
static const byte_swap_code sound_definition_codes[] = {
    _begin_bs_array, 1,
    _4byte,                                                 // flags
    _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, // class, chance, 256, pitch, volume
    _2byte,                                                 // first caption
    _4byte, _4byte, _4byte,                                 // samples, caption list
    _2byte, 2,                                              // caption list index
    _4byte, _4byte, _4byte,                                 // permutations
    4,                                                      // permutations' address
    _2byte, _2byte, _4byte,                                 // channels, played mask, tick
    4,                                                      // samples' address
    _end_bs_array};

const byte_swap_definition sound_definition_byte_swap = {
    "sound definition", sizeof(sound_definition), sound_definition_codes};

static const byte_swap_code sound_permutation_codes[] = {
    _begin_bs_array, 1,
    _2byte, _2byte, // unused, acceptance threshold
    28,             // carried unchanged
    _end_bs_array};

const byte_swap_definition sound_permutation_byte_swap = {
    "sound permutation", sizeof(sound_permutation), sound_permutation_codes};

static const byte_swap_code sampled_sound_header_codes[] = {
    _begin_bs_array, 1,
    _4byte, _2byte, _2byte, _2byte, // flags, two values, channel count
    2,                              // carried unchanged
    _4byte, _4byte, _4byte, _4byte, // a value, packet count, two values
    4,                              // run time
    _end_bs_array};

const byte_swap_definition sampled_sound_header_byte_swap = {
    "sampled sound header", sizeof(sampled_sound_header), sampled_sound_header_codes};

static const byte_swap_code sound_list_definition_codes[] = {
    _begin_bs_array, 1,
    _2byte,                                  // count
    14,                                      // carried unchanged
    _begin_bs_array, maximum_sound_list_entries,
    _4byte,                                  // sound tag
    2,                                       // carried unchanged
    2,                                       // run time
    _end_bs_array,
    _end_bs_array};

const byte_swap_definition sound_list_definition_byte_swap = {
    "sound list definition", sizeof(sound_list_definition), sound_list_definition_codes};

static const byte_swap_code ambient_sound_definition_codes[] = {
    _begin_bs_array, 1,
    _4byte, _2byte, _2byte, _2byte, _2byte,         // flags, radii, one-shot delay
    _4byte, _4byte, _4byte, _4byte, _4byte, _4byte, // sounds
    _2byte,                                         // one-shot distance range
    10,                                             // carried unchanged
    _2byte, _2byte, 8, _2byte, _2byte,              // run time
    _end_bs_array};

const byte_swap_definition ambient_sound_definition_byte_swap = {
    "ambient sound definition", sizeof(ambient_sound_definition), ambient_sound_definition_codes};
// clang-format on

// Played always, at normal pitch and full volume, without captions.
static constexpr sound_definition default_sound_definition = {.flags = 0,
                                                              .loudness_class = 1,
                                                              .play_chance = 0xFFFF,
                                                              .unused = 256,
                                                              .pitch_base = 256,
                                                              .pitch_range = 0,
                                                              .volume_base = 256,
                                                              .volume_range = 0,
                                                              .first_caption = 0,
                                                              .sample_offset = 0,
                                                              .sample_size = 0,
                                                              .caption_list_tag = 0,
                                                              .caption_list_index = 0,
                                                              .unused_caption_slot = 0,
                                                              .permutation_count = 0,
                                                              .permutation_offset = 0,
                                                              .permutation_size = 0,
                                                              .permutations_slot = 0,
                                                              .channel_use_count = 0,
                                                              .played_mask = 0,
                                                              .last_played_tick = 0,
                                                              .samples_slot = 0};

// An empty list.
static constexpr sound_list_definition default_sound_list_definition = {};

// No sounds; heard within 10240 units, a one-shot every 5 to 10 seconds.
static constexpr ambient_sound_definition default_ambient_sound_definition = {
    .flags = 0,
    .inner_radius = 6144,
    .outer_radius = 10240,
    .one_shot_delay_base = 150,
    .one_shot_delay_range = 150,
    .loop_sound = NONE_TAG,
    .one_shot_sound = NONE_TAG,
    .further_sounds = {NONE_TAG, NONE_TAG, NONE_TAG, NONE_TAG},
    .one_shot_distance_range = 3072,
    .unused = {},
    .loop_sound_index = 0,
    .one_shot_sound_index = 0,
    .unused_run_time = {},
    .ticks_since_one_shot = 0,
    .one_shot_delay = 0};

definition_group sound_definition_group = {.name = "sound",
                                           .group_code = 'soun',
                                           .version = 1,
                                           .maximum_count = maximum_sound_definitions,
                                           .definition_size = sizeof(sound_definition),
                                           .postprocess = postprocess_sound_definition,
                                           .default_definition = &default_sound_definition,
                                           .byte_swap = &sound_definition_byte_swap};

definition_group sound_list_definition_group = {.name = "sound list",
                                                .group_code = 'soli',
                                                .version = 1,
                                                .maximum_count = maximum_sound_list_definitions,
                                                .definition_size = sizeof(sound_list_definition),
                                                .postprocess = postprocess_sound_list_definition,
                                                .default_definition =
                                                    &default_sound_list_definition,
                                                .byte_swap = &sound_list_definition_byte_swap};

definition_group ambient_sound_definition_group = {
    .name = "ambient sound",
    .group_code = 'amso',
    .version = 1,
    .maximum_count = maximum_ambient_sound_definitions,
    .definition_size = sizeof(ambient_sound_definition),
    .postprocess = postprocess_ambient_sound_definition,
    .default_definition = &default_ambient_sound_definition,
    .byte_swap = &ambient_sound_definition_byte_swap};

// What a loaded sound owns beside its record, by slot.
struct sound_memory
{
    sound_permutation* permutations; // permutation_count records, or null
    uint8_t*           samples;      // headers then decoded samples; null until loaded
};

static sound_memory sound_memories[maximum_sound_definitions];

void register_sound_definitions()
{
    register_definition_group(&sound_definition_group);
    register_definition_group(&ambient_sound_definition_group);
}

void begin_sound_definitions()
{
    begin_definition_group(&sound_definition_group);
    begin_definition_group(&ambient_sound_definition_group);
}

void dispose_sound_definitions()
{
    for (sound_memory& memory : sound_memories)
        free_and_clear_block(&memory.permutations);
    free_sound_samples();
    end_definition_group(&sound_definition_group);
    end_definition_group(&ambient_sound_definition_group);
}

sound_definition* get_sound_definition(int16_t definition_index)
{
    return is_definition_ready(&sound_definition_group, definition_index)
               ? static_cast<sound_definition*>(
                     get_definition(&sound_definition_group, definition_index))
               : nullptr;
}

ambient_sound_definition* get_ambient_sound_definition(int16_t definition_index)
{
    return is_definition_ready(&ambient_sound_definition_group, definition_index)
               ? static_cast<ambient_sound_definition*>(
                     get_definition(&ambient_sound_definition_group, definition_index))
               : nullptr;
}

// The size of a tag's data; -1 when the tag is not visible.
static int32_t get_tag_data_size(int32_t tag_index)
{
    tag_info info;
    return get_tag_info(tag_index, &info) ? info.size : -1;
}

// True when size bytes at offset lie inside tag data of tag_size bytes.
static bool lies_inside_tag(int32_t offset, int32_t size, int32_t tag_size)
{
    return offset >= 0 && size >= 0 && int64_t{offset} + size <= tag_size;
}

bool load_sound_permutations(int32_t tag_index, int16_t definition_index, bool from_preload_file)
{
    auto* sound =
        static_cast<sound_definition*>(get_definition(&sound_definition_group, definition_index));
    const char* name = get_tag_name(tag_index);
    // The block is converted as permutation_count records of 32 bytes, and
    // the played mask holds a bit per permutation.
    if (!sound || sound->permutation_count < 0 ||
        sound->permutation_count > maximum_sound_permutations ||
        sound->permutation_size < sound->permutation_count * int32_t{sizeof(sound_permutation)} ||
        !lies_inside_tag(sound->permutation_offset, sound->permutation_size,
                         get_tag_data_size(tag_index))) {
        report_error(error_file_read, sound_definitions_source, __LINE__,
                     "couldn't read permutation list from sound '%s'.", name);
        return false;
    }
    sound_memory& memory = sound_memories[definition_index];
    free_and_clear_block(&memory.permutations);
    if (sound->permutation_size == 0)
        return true;
    auto* records = static_cast<sound_permutation*>(allocate_block(sound->permutation_size));
    if (!records) {
        report_error(error_out_of_memory, sound_definitions_source, __LINE__,
                     "couldn't allocate #%d bytes for permutation list of sound '%s'.",
                     static_cast<int>(sound->permutation_size), name);
        return false;
    }
    bool read = from_preload_file ? tag_file_read_ahead(tag_index, sound->permutation_offset,
                                                        sound->permutation_size, records)
                                  : tag_file_read(tag_index, sound->permutation_offset,
                                                  sound->permutation_size, records);
    if (!read) {
        free_block(records);
        report_error(error_file_read, sound_definitions_source, __LINE__,
                     "couldn't read permutation list from sound '%s'.", name);
        return false;
    }
    byte_swap_data(sound_permutation_byte_swap.name, records, sound_permutation_byte_swap.size,
                   sound->permutation_count, sound_permutation_byte_swap.codes);
    memory.permutations = records;
    return true;
}

// The decoded size of sample data: the headers, then 64 16-bit samples for
// every whole 34-byte packet behind them.
static int64_t compute_sample_memory_size(const sound_definition* sound)
{
    int64_t header_size = int64_t{sound->permutation_count} * int64_t{sizeof(sampled_sound_header)};
    return header_size + (sound->sample_size - header_size) / ima_adpcm_packet_size *
                             ima_adpcm_samples_per_packet * int64_t{sizeof(int16_t)};
}

// The sample data must hold every permutation's header, lie inside the tag
// and decode into a block whose size an int32 can hold.
static bool check_sample_data(const sound_definition* sound, int32_t tag_index)
{
    int64_t header_size = int64_t{sound->permutation_count} * int64_t{sizeof(sampled_sound_header)};
    if (sound->sample_size >= header_size &&
        lies_inside_tag(sound->sample_offset, sound->sample_size, get_tag_data_size(tag_index)) &&
        compute_sample_memory_size(sound) <= INT32_MAX)
        return true;
    report_error(error_file_read, sound_definitions_source, __LINE__,
                 "sample data of sound '%s' does not fit its tag.", get_tag_name(tag_index));
    return false;
}

bool postprocess_sound_definition(definition_group*, int16_t slot, int32_t tag_index,
                                  void* definition)
{
    auto* sound = static_cast<sound_definition*>(definition);
    sound->caption_list_index = -1;
    sound->permutations_slot = 0;
    sound->channel_use_count = 0;
    sound->played_mask = 0;
    sound->last_played_tick = 0;
    sound->samples_slot = 0;
    free_and_clear_block(&sound_memories[slot].samples);
    if (!load_sound_permutations(tag_index, slot, false) || !check_sample_data(sound, tag_index)) {
        // Refused: the sound keeps its slot with nothing to play.
        free_and_clear_block(&sound_memories[slot].permutations);
        sound->permutation_count = 0;
        sound->sample_offset = 0;
        sound->sample_size = 0;
        return false;
    }
    tag captions = sound->caption_list_tag;
    if (captions == NONE_TAG || (captions >= 0 && captions <= 0xFF0000))
        return true;
    sound->caption_list_index = load_string_list(captions);
    return sound->caption_list_index != -1;
}

const sound_permutation* get_sound_permutation(int16_t definition_index, int32_t permutation)
{
    const sound_definition* sound = get_sound_definition(definition_index);
    if (!sound || permutation < 0 || permutation >= sound->permutation_count)
        return nullptr;
    return sound_memories[definition_index].permutations + permutation;
}

int32_t get_sound_sample_memory_size(int16_t definition_index)
{
    const sound_definition* sound = get_sound_definition(definition_index);
    return sound ? static_cast<int32_t>(compute_sample_memory_size(sound)) : -1;
}

// Every header must give a channel count of 1 or 2 and whole stereo pairs,
// and the packets together must fit the packet_area_size bytes behind the
// headers.
static bool check_sample_headers(const sampled_sound_header* headers, int32_t count,
                                 int32_t packet_area_size)
{
    int64_t packet_bytes = 0;
    for (int32_t permutation = 0; permutation < count; permutation++) {
        const sampled_sound_header& header = headers[permutation];
        if ((header.channel_count != 1 && header.channel_count != 2) || header.sample_count < 0 ||
            header.sample_count % header.channel_count != 0)
            return false;
        packet_bytes += int64_t{header.sample_count} * ima_adpcm_packet_size;
    }
    return packet_bytes <= packet_area_size;
}

// Reads one permutation's packets from offset of the tag's data through the
// decompression buffer, a buffer-full at a time, and decodes them to samples.
static bool read_permutation_samples(int32_t tag_index, int32_t offset,
                                     const sampled_sound_header* header, int16_t* samples)
{
    uint8_t* buffer = get_sound_decompression_buffer();
    if (!buffer)
        return false;
    constexpr int32_t packets_per_buffer = sound_decompression_buffer_size / ima_adpcm_packet_size;
    for (int32_t packets_left = header->sample_count; packets_left > 0;) {
        int32_t packets = packets_left < packets_per_buffer ? packets_left : packets_per_buffer;
        int32_t size = packets * ima_adpcm_packet_size;
        int32_t sample_count = packets * ima_adpcm_samples_per_packet;
        if (!tag_file_read(tag_index, offset, size, buffer) ||
            decode_ima_adpcm_packets(buffer, size, header->channel_count, samples, sample_count) !=
                sample_count)
            return false;
        samples += sample_count;
        offset += size;
        packets_left -= packets;
    }
    return true;
}

// Fills memory with the converted headers and the decoded samples behind
// them; reports what failed.
static bool read_sound_samples(const sound_definition* sound, int32_t tag_index, uint8_t* memory)
{
    auto*   headers = reinterpret_cast<sampled_sound_header*>(memory);
    int32_t count = sound->permutation_count;
    int32_t header_size = count * int32_t{sizeof(sampled_sound_header)};
    if (!tag_file_read(tag_index, sound->sample_offset, header_size, headers)) {
        report_error(error_file_read, sound_definitions_source, __LINE__,
                     "couldn't read headers for sound.");
        return false;
    }
    byte_swap_data(sampled_sound_header_byte_swap.name, headers,
                   sampled_sound_header_byte_swap.size, count,
                   sampled_sound_header_byte_swap.codes);
    if (!check_sample_headers(headers, count, sound->sample_size - header_size)) {
        report_error(error_file_read, sound_definitions_source, __LINE__,
                     "couldn't read headers for sound.");
        return false;
    }
    int32_t packet_offset = sound->sample_offset + header_size;
    int32_t samples_offset = header_size;
    for (int32_t permutation = 0; permutation < count; permutation++) {
        sampled_sound_header& header = headers[permutation];
        header.samples_offset = static_cast<uint32_t>(samples_offset);
        if (!read_permutation_samples(tag_index, packet_offset, &header,
                                      reinterpret_cast<int16_t*>(memory + samples_offset))) {
            report_error(error_file_read, sound_definitions_source, __LINE__,
                         "couldn't read samples from sound.");
            return false;
        }
        packet_offset += header.sample_count * ima_adpcm_packet_size;
        samples_offset +=
            header.sample_count * ima_adpcm_samples_per_packet * int32_t{sizeof(int16_t)};
    }
    for (int32_t permutation = 0; permutation < count; permutation++)
        headers[permutation].sample_count *= ima_adpcm_samples_per_packet;
    return true;
}

bool load_sound_samples(int16_t definition_index, void* memory)
{
    const sound_definition* sound = get_sound_definition(definition_index);
    auto*                   block = static_cast<uint8_t*>(memory);
    if (!block || !sound ||
        !read_sound_samples(
            sound, get_definition_tag_index(&sound_definition_group, definition_index), block)) {
        free_and_clear_block(&block);
        return false;
    }
    free_and_clear_block(&sound_memories[definition_index].samples);
    sound_memories[definition_index].samples = block;
    return true;
}

bool sound_samples_loaded(int16_t definition_index)
{
    return get_sound_definition(definition_index) && sound_memories[definition_index].samples;
}

const sampled_sound_header* get_sound_permutation_header(int16_t definition_index,
                                                         int32_t permutation)
{
    if (!sound_samples_loaded(definition_index) ||
        !get_sound_permutation(definition_index, permutation))
        return nullptr;
    return reinterpret_cast<const sampled_sound_header*>(sound_memories[definition_index].samples) +
           permutation;
}

const int16_t* get_sound_permutation_samples(int16_t definition_index, int32_t permutation)
{
    const sampled_sound_header* header =
        get_sound_permutation_header(definition_index, permutation);
    return header ? reinterpret_cast<const int16_t*>(sound_memories[definition_index].samples +
                                                     header->samples_offset)
                  : nullptr;
}

void free_sound_samples()
{
    for (sound_memory& memory : sound_memories)
        free_and_clear_block(&memory.samples);
}

// A sound tag's definition index; -1 for NONE_TAG or a sound that cannot be
// had.
static int16_t resolve_sound_tag(tag sound)
{
    return sound == NONE_TAG ? -1 : resolve_definition_index(&sound_definition_group, sound);
}

bool postprocess_sound_list_definition(definition_group*, int16_t, int32_t tag_index,
                                       void* definition)
{
    auto* list = static_cast<sound_list_definition*>(definition);
    if (list->count < 0 || list->count > maximum_sound_list_entries) {
        report_error(error_data_corrupted, sound_definitions_source, __LINE__,
                     "sound list '%s' has #%d entries (at most #%d).", get_tag_name(tag_index),
                     static_cast<int>(list->count), static_cast<int>(maximum_sound_list_entries));
        list->count = 0;
        return false;
    }
    for (int16_t n = 0; n < list->count; n++)
        list->entries[n].sound_index = resolve_sound_tag(list->entries[n].sound);
    return true;
}

int16_t get_sound_list_sound(int16_t list_index, int16_t n)
{
    const auto* list = static_cast<const sound_list_definition*>(
        is_definition_ready(&sound_list_definition_group, list_index)
            ? get_definition(&sound_list_definition_group, list_index)
            : nullptr);
    return list && n >= 0 && n < list->count ? list->entries[n].sound_index : -1;
}

void list_sound_list_dependencies(sound_list_definition* list, definition_dependency_report report)
{
    int16_t count =
        list->count < maximum_sound_list_entries ? list->count : maximum_sound_list_entries;
    for (int16_t n = 0; n < count; n++)
        report('soun', list->entries[n].sound, &list->entries[n].sound_index, 0);
}

bool postprocess_ambient_sound_definition(definition_group*, int16_t, int32_t, void* definition)
{
    auto* ambient = static_cast<ambient_sound_definition*>(definition);
    ambient->loop_sound_index = resolve_sound_tag(ambient->loop_sound);
    ambient->one_shot_sound_index = resolve_sound_tag(ambient->one_shot_sound);
    ambient->ticks_since_one_shot = 0;
    ambient->one_shot_delay = 0;
    return (ambient->loop_sound == NONE_TAG || ambient->loop_sound_index != -1) &&
           (ambient->one_shot_sound == NONE_TAG || ambient->one_shot_sound_index != -1);
}
