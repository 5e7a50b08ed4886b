// Map sound sources: each marker of the sound-source type becomes an ambient
// sound ('amso') at the marker's position, with a volume that map actions
// fade by the marker's identifier. The markers module resolves and creates
// them while it places a map; the sound manager's nearby ambient layer asks
// for the sources the listener hears. The module also owns the buffer
// through which sample packets are read and decoded.
#pragma once

#include <cstdint>

#include "base/data_arrays.h"
#include "base/string_functions.h"
#include "base/world_types.h"

constexpr int16_t maximum_sound_sources = 64;

// 30840 whole 34-byte packets, an even number, so stereo pairs stay whole.
constexpr int32_t sound_decompression_buffer_size = 0xFFFF0;

// Only sources this close to the listener on both axes are heard.
constexpr world_distance sound_source_hearing_range = 0x6000;

// An element of the "sound source" data array (32 bytes). Never stored.
struct sound_source
{
    datum_identifier     identifier;         // the marker's, when no other source has it
    int16_t              ambient_definition; // 'amso' definition index
    int16_t              current_volume;     // 0-256
    int16_t              target_volume;
    int32_t              fade_start;    // real tick count when the fade began; -1 none
    int32_t              fade_duration; // ticks
    uint8_t              unused[8];
    const world_point3d* position; // the marker's position
};
static_assert(sizeof(sound_source) == 32);

// A marker of the sound-source type as the markers module hands it over:
// what the source reads of the marker and of its palette entry, and the
// marker's two run-time fields that creation writes. The marker stays where
// it is for the whole map, so the source keeps the address of its position.
struct sound_source_marker
{
    uint32_t             flags;              // bit 0: the source starts silent
    int16_t              identifier;         // the marker's identifier
    int16_t              ambient_definition; // the palette entry's resolved 'amso' index
    const world_point3d* position;
    int16_t*             created_index;      // the index of the source made, -1 none
    int16_t*             created_identifier; // that source's identifier
};

// Start-up: allocates the "sound source" array and the decompression buffer
// (a failure ends the program); once for the run, later calls do nothing.
void allocate_sound_sources();
// New map: no sources.
void initialize_sound_sources_for_new_map();
// End of map.
void dispose_sound_sources();

// The decompression buffer of sound_decompression_buffer_size bytes; null
// before allocate_sound_sources.
uint8_t* get_sound_decompression_buffer();

// The resolve procedure of the sound-source marker type: the "ambient sound"
// definition of a palette entry's 'amso' tag, which the markers module keeps
// in the entry; -1 after a report.
int16_t resolve_sound_source_marker(tag ambient_sound_tag);

// The create procedure of the sound-source marker type: a source for a marker
// whose palette entry has an ambient sound, silent when marker flag bit 0 is
// set and at full volume otherwise, carrying the marker's identifier. Its
// index (-1 when the entry has no ambient sound or the array is full) goes
// into the marker's created index, its identifier into the marker's created
// identifier; returns the index.
int16_t create_sound_source_marker(const sound_source_marker* marker);

// Fades the first source with that identifier towards volume over ticks real
// ticks, unless it is already there or already fading there.
void set_sound_source_volume(int16_t identifier, int16_t volume, int32_t ticks);

// The position of the source with that identifier; (0, 0, 0) when there is
// none.
void get_sound_source_location(int16_t identifier, world_point3d* location);

// Hands every source the listener hears, in array order, to add with its
// position, its 'amso' index and its volume: its faded volume, full within
// the ambient sound's inner radius and falling linearly to nothing at its
// outer radius. Fades that have run their time end here.
typedef void (*audible_sound_source_procedure)(const world_point3d* location,
                                               int16_t ambient_definition, int16_t volume,
                                               void* context);
void collect_audible_sound_sources(const world_point3d*           listener,
                                   audible_sound_source_procedure add, void* context);
