// Sound definitions: the "sound" group (one sound with its variants, or
// permutations, and their IMA ADPCM samples), the "sound list" group
// (numbered lists of sounds that other definitions refer to by position) and
// the "ambient sound" group (a loop sound with a one-shot around it). The
// game shell registers, begins and ends the "sound list" group around every
// map; the sound manager owns the other two and has a sound's samples
// decoded when it first plays it.
//
// The 4-byte address slots of the stored records cannot hold 64-bit
// addresses: a sound's permutation records and loaded samples stay beside its
// record, and a permutation's samples are found by their place in the loaded
// block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_swapping.h"
#include "base/string_functions.h"
#include "tags/definitions.h"

constexpr int16_t maximum_sound_definitions = 270;
constexpr int16_t maximum_sound_list_definitions = 16;
constexpr int16_t maximum_ambient_sound_definitions = 32;

// A sound's played mask has a bit per permutation.
constexpr int32_t maximum_sound_permutations = 16;
constexpr int16_t maximum_sound_list_entries = 30;

// Flags of a 'soun' definition.
enum : int32_t
{
    sound_flag_no_repeat                  = 0x01, // channel choice, see the sound manager
    sound_flag_spread                     = 0x02, // channel choice; ambient instances kept apart
    sound_flag_stops_with_source          = 0x04,
    sound_flag_not_muffled                = 0x08,
    sound_flag_caption_ignores_permutation = 0x40
};

// A 'soun' definition, 64 bytes stored big-endian.
struct sound_definition
{
    // Bits 0 and 1 (1, 2): how the manager picks a channel; bit 1 also keeps
    // ambient instances of this loop sound apart; bit 2 (4): stops when its
    // source object goes; bit 3 (8): not muffled under media; bit 6 (0x40):
    // the caption ignores the permutation.
    int32_t  flags;
    int16_t  loudness_class; // 0-3
    uint16_t play_chance;    // plays when a 16-bit random value is at most this
    int16_t  unused;         // 256 by default; not read
    int16_t  pitch_base;     // 256 normal
    int16_t  pitch_range;    // random addition 0 to range - 1
    int16_t  volume_base;    // 256 full
    int16_t  volume_range;
    int16_t  first_caption; // caption list entry of permutation 0
    int32_t  sample_offset; // within the tag's data
    int32_t  sample_size;
    tag      caption_list_tag; // 'stli'; -1 or 0 to 0xFF0000: none

    int16_t caption_list_index; // run time: -1 none
    int16_t unused_caption_slot;

    int32_t permutation_count;
    int32_t permutation_offset; // within the tag's data
    int32_t permutation_size;

    // Run time from here on, rebuilt at every load.
    uint32_t permutations_slot; // unused in memory: the records stay beside the definition
    int16_t  channel_use_count; // channels holding this sound
    uint16_t played_mask;       // bit n: permutation n played in this cycle
    int32_t  last_played_tick;  // real tick of the last permutation choice
    uint32_t samples_slot;      // unused in memory: the samples stay beside the definition
};
static_assert(sizeof(sound_definition) == 64);
static_assert(offsetof(sound_definition, sample_offset) == 20);
static_assert(offsetof(sound_definition, caption_list_index) == 32);
static_assert(offsetof(sound_definition, permutation_count) == 36);
static_assert(offsetof(sound_definition, channel_use_count) == 52);
static_assert(offsetof(sound_definition, samples_slot) == 60);

extern const byte_swap_definition sound_definition_byte_swap;

// One permutation's record ("sound permutation"), 32 bytes big-endian.
struct sound_permutation
{
    int16_t  unused;
    uint16_t acceptance_threshold; // accepted when a 16-bit random value is at least this
    uint8_t  unused_bytes[28];     // carried unchanged, not converted
};
static_assert(sizeof(sound_permutation) == 32);

extern const byte_swap_definition sound_permutation_byte_swap;

// One per permutation at the start of a sound's sample data ("sampled sound
// header"), 32 bytes big-endian; the packets follow in permutation order.
struct sampled_sound_header
{
    int32_t  flags; // bit 0: the permutation may play
    int16_t  unused_a;
    int16_t  unused_b;
    int16_t  channel_count; // 1 mono, 2 stereo (packets alternate left, right)
    uint8_t  unused_bytes[2];
    int32_t  unused_c;
    int32_t  sample_count; // stored: 34-byte packets; once loaded: 16-bit samples
    int32_t  unused_d;
    int32_t  unused_e;
    uint32_t samples_offset; // run time: where its samples start in the loaded block
};
static_assert(sizeof(sampled_sound_header) == 32);
static_assert(offsetof(sampled_sound_header, sample_count) == 16);

extern const byte_swap_definition sampled_sound_header_byte_swap;

struct sound_list_entry
{
    tag     sound;       // 'soun', NONE_TAG for none
    int16_t unused;      // carried unchanged, not converted
    int16_t sound_index; // run time: the sound's definition index, -1 none
};
static_assert(sizeof(sound_list_entry) == 8);

// A 'soli' definition, 256 bytes stored big-endian.
struct sound_list_definition
{
    int16_t          count;      // at most 30
    uint8_t          unused[14]; // carried unchanged, not converted
    sound_list_entry entries[maximum_sound_list_entries];
};
static_assert(sizeof(sound_list_definition) == 256);
static_assert(offsetof(sound_list_definition, entries) == 16);

extern const byte_swap_definition sound_list_definition_byte_swap;

// An 'amso' definition, 64 bytes stored big-endian.
struct ambient_sound_definition
{
    int32_t flags;                   // not read
    int16_t inner_radius;            // full volume within it
    int16_t outer_radius;            // silent from it on
    int16_t one_shot_delay_base;     // ticks
    int16_t one_shot_delay_range;    // ticks
    tag     loop_sound;              // 'soun', NONE_TAG for none
    tag     one_shot_sound;          // 'soun', NONE_TAG for none
    tag     further_sounds[4];       // not read
    int16_t one_shot_distance_range; // world units
    uint8_t unused[10];              // carried unchanged, not converted

    // Run time from here on.
    int16_t loop_sound_index;     // -1 none
    int16_t one_shot_sound_index; // -1 none
    uint8_t unused_run_time[8];
    int16_t ticks_since_one_shot;
    int16_t one_shot_delay; // 0 before the first one-shot
};
static_assert(sizeof(ambient_sound_definition) == 64);
static_assert(offsetof(ambient_sound_definition, one_shot_distance_range) == 36);
static_assert(offsetof(ambient_sound_definition, loop_sound_index) == 48);
static_assert(offsetof(ambient_sound_definition, ticks_since_one_shot) == 60);

extern const byte_swap_definition ambient_sound_definition_byte_swap;

// The "sound" ('soun', 270 per map), "sound list" ('soli', 16 per map) and
// "ambient sound" ('amso', 32 per map) groups, all of version 1.
extern definition_group sound_definition_group;
extern definition_group sound_list_definition_group;
extern definition_group ambient_sound_definition_group;

// Start-up: registers the "sound" and "ambient sound" groups.
void register_sound_definitions();
// New map: begins both.
void begin_sound_definitions();
// End of map: frees every loaded sound's permutation records and samples and
// ends both groups.
void dispose_sound_definitions();

// The groups' postprocess procedures. A sound reads its permutation records
// and loads its caption list; one whose permutations or sample data do not
// fit its tag is refused (kind 3) and keeps its slot with nothing to play. A
// sound list finds the sound of every entry (a missing one stays -1); a count
// beyond 30 is refused and leaves the list empty. An ambient sound finds its
// loop and one-shot sounds and succeeds when every sound it names was found.
bool postprocess_sound_definition(definition_group* group, int16_t slot, int32_t tag_index,
                                  void* definition);
bool postprocess_sound_list_definition(definition_group* group, int16_t slot, int32_t tag_index,
                                       void* definition);
bool postprocess_ambient_sound_definition(definition_group* group, int16_t slot, int32_t tag_index,
                                          void* definition);

// The definitions of a slot that passed their checks, or null.
sound_definition*         get_sound_definition(int16_t definition_index);
ambient_sound_definition* get_ambient_sound_definition(int16_t definition_index);

// Reads a sound's permutation records from its tag (tag_index), or through
// the read-ahead path of the preloader when from_preload_file, into a block
// kept beside the definition of that slot, and converts them. Refuses
// (kind 3) records outside the tag, fewer bytes than permutation_count
// records, and more than 16 permutations. False after a report.
bool load_sound_permutations(int32_t tag_index, int16_t definition_index, bool from_preload_file);

// A permutation's record; null when the sound has no such permutation.
const sound_permutation* get_sound_permutation(int16_t definition_index, int32_t permutation);

// The bytes a sound's decoded samples take: the headers, then 128 bytes for
// every 34-byte packet of its sample data. -1 for a slot without a sound.
int32_t get_sound_sample_memory_size(int16_t definition_index);

// Reads and decodes a sound's samples into memory (a block of
// get_sound_sample_memory_size bytes from allocate_block), which from then on
// belongs to the sound. Packets pass through the decompression buffer of the
// sound sources. On a failure (kind 3: headers or packets unreadable, or not
// fitting the sample data) the block is freed and the sound stays without
// samples.
bool load_sound_samples(int16_t definition_index, void* memory);

// True once a sound's samples are loaded.
bool sound_samples_loaded(int16_t definition_index);

// A permutation's loaded header (sample_count counts 16-bit samples) and its
// decoded samples; null while the samples are not loaded or for a
// permutation the sound does not have.
const sampled_sound_header* get_sound_permutation_header(int16_t definition_index,
                                                         int32_t permutation);
const int16_t* get_sound_permutation_samples(int16_t definition_index, int32_t permutation);

// Frees every loaded sound's samples (the sound device must be stopped).
void free_sound_samples();

// Entry n's sound definition index; -1 for n outside the list or a missing
// sound.
int16_t get_sound_list_sound(int16_t list_index, int16_t n);

// The dependency procedure of the "sound list" group: reports, for every
// entry of the list, the group 'soun', the entry's tag, the address of its
// index field and flags 0.
void list_sound_list_dependencies(sound_list_definition* list, definition_dependency_report report);
