// The sound manager: turns the game's requests (play this sound here, this
// object is gone, one more turn passed) into the settings of the mixer's
// eight channels. Channels 0-4 carry the sounds the game plays, 5 and 6 the
// two strongest ambient sources near the listener, 7 the listener's ambient
// sound and the background sound. It owns each sound's variant, random pitch
// and volume, loudness over distance and under media, pan, channel choice,
// captions, the master volume and the "sound" preferences. The game shell
// runs its hooks; the world and units play sounds at points and objects.
//
// With no sound device ("nosound", or SDL refusing) there is no manager for
// the run: every call returns at once and no caption is shown. Sound draws
// only local_random.
#pragma once

#include <cstdint>

#include "base/byte_swapping.h"
#include "base/world_types.h"

constexpr int16_t number_of_sound_channels = 8;
constexpr int16_t number_of_played_sound_channels = 5; // channels 0-4
constexpr int16_t first_nearby_ambient_channel = 5;    // and 6
constexpr int16_t listener_ambient_channel = 7;

// The "sound" preferences: 8 bytes, version 1, four big-endian int16 fields.
struct sound_preferences
{
    int16_t flags;         // sound_preferences_...
    int16_t setting;       // 1-5, kept only
    int16_t master_volume; // 0-256, scales every channel
    int16_t pitch_scale;   // 1-25600, 256 = 1
};
static_assert(sizeof(sound_preferences) == 8);

enum : int16_t
{
    sound_preferences_pane_flag  = 0x1, // the preferences pane's own bit
    sound_preferences_ambient_on = 0x2  // channels 5 and 6, and 7 during a game
};

extern const byte_swap_definition sound_preferences_byte_swap;

void set_default_sound_preferences(void* record);
// Clamps each field into its range; always accepts.
bool validate_sound_preferences(void* record);

// The loaded record (from a map's start to its end), else null.
sound_preferences* get_sound_preferences();

// Start-up: registers the "sound" and "ambient sound" groups, allocates the
// sound sources and opens the device; without a device there is no manager.
void initialize_sound_manager();
// A map's start: begins the groups, resets the sources; with a manager loads
// the "sound" record, starts the device and enables the manager, unmuted.
void initialize_sound_manager_for_new_map();
// A map's end: fades everything out, stops the device, frees the samples,
// saves the "sound" record, disposes the definitions and the sources.
void dispose_sound_manager_for_map();

// Told when a map's mesh is loaded; nothing to do on this platform.
void notify_sound_device_map_loaded();

// Mutes or unmutes (captions still show while muted); answers the value given.
bool set_sound_muted(bool muted);
// The muted flag; true while there is no sound manager.
bool sound_is_muted();

// Once per main-loop turn, with the ticks since the last call; acts only
// when the real tick count moved.
void update_sound_manager(int32_t ticks);

// The volume keys: mode 0 up 32, 1 down 32, 2 silent, 3 full; shows the
// volume as a caption during a game.
void adjust_sound_volume(int16_t mode);

// The master volume, 0 to 256; 256 while there is no record.
int16_t get_master_sound_volume();

// Applies the master volume to every occupied channel (after the
// preferences pane changed it).
void update_sound_channel_volumes();

// True when the manager exists (a device opened); the memory budget gives
// sounds a pool only then.
bool sound_manager_available();

// Starts a sound on channels 0-4: at location when one is given (source: a
// key the caller uses to move or stop it later, or -1), heard everywhere
// otherwise; pitch 256 is normal. A moving owner (an object) keeps location
// pointing at its position and a key; with key -1 the point is copied.
void play_sound(int16_t sound_index, int32_t source, const world_point3d* location, int16_t pitch);

// Tests of the modules that play sounds, run turns or press the volume keys
// watch the calls of play_sound (heard or not), update_sound_manager and
// adjust_sound_volume as they watch stand-ins:
// the observer gets ("sound_manager", the function); null stops watching.
void set_sound_call_observer_for_testing(void (*observer)(const char* module,
                                                          const char* function));

// Starts a sound without location on channel 7 (narration and the like).
void play_background_sound(int16_t sound_index);

// Ramps every channel down over duration real ticks (measured by the
// machine clock, at most a second longer), releases them all and restores
// the master volume; 0 or less releases at once.
void fade_out_sounds(int32_t duration);

// Whether the sound (any sound for -1) plays on one of the channels.
bool sound_is_playing(int16_t sound_index);

// Releases channels 0-4 holding a sound of that source key and definition
// (-1 matches any).
void stop_sounds(int16_t source, int16_t sound_index);

// A deleted object's sounds: those of definition flag 4 stop, the others
// play on where they are, without source.
void detach_sounds_from_object(int16_t object_index);

// The listener ambient sound ('amso' index, -1 none), played on channel 7.
void set_ambient_sound(int16_t ambient_index);

// While on (from start-up) the update follows moving sounds.
void set_positional_sound_updates(bool on);
bool positional_sound_updates_enabled();

// ---- What the ambient layers share with the manager ----

// One playing sound's working values, before master scaling.
struct sound_parameters
{
    int16_t       base_volume;  // volume base + random part (0-256 normal)
    int16_t       volume;       // after distance
    int16_t       left_volume;  // after pan
    int16_t       right_volume;
    int16_t       pitch;         // 256 normal
    int16_t       current_pitch;
    int16_t       loudness_class; // 0-3
    world_point3d location;
    bool          has_location;
    bool          no_source;
};

enum : int16_t
{
    sound_channel_without_location = 0x1 // started without location: never moves
};

struct sound_channel
{
    int16_t              flags;      // sound_channel_...
    int16_t              definition; // -1 free
    int16_t              source;     // the caller's key, -1 none
    const world_point3d* source_location; // a point moving with its owner, or null
    world_point3d        location;        // its last copy, or the point given with key -1
    sound_parameters     parameters;
    int32_t              start_tick; // real ticks when claimed
};

// Channel 0-7; null without a manager or out of range.
const sound_channel* get_sound_channel(int16_t channel);

// Whether the manager is enabled (a map is running); the ambient layers and
// the per-map operations act only then.
bool sound_manager_enabled();
// Whether the "sound" record has ambient sounds on.
bool ambient_sounds_enabled();
// The 'amso' index set with set_ambient_sound, -1 none.
int16_t get_listener_ambient_sound();

// The sound code's random numbers: local_random, unless a test installed its
// own source (null restores local_random).
uint16_t draw_sound_random();
void     set_sound_random_for_testing(uint16_t (*source)());
// A random part of range, 0 to range − 1; a range below 1 draws nothing.
int32_t draw_random_part(int32_t range);

// Where the sound is heard and which way the listener faces: the camera's
// listener, unless a test set one (null restores the camera). False while
// there is none.
bool get_sound_listener(world_point3d* listener, angle* facing);
void set_sound_listener_for_testing(const world_point3d* listener, angle facing);

// The volume a loudness class gives at a distance: the clear curve, or the
// muffled one under media unless the definition's flag 8 is set. A class
// outside 0-3 counts as the nearest of them.
int16_t loudness_class_volume(int16_t loudness_class, int32_t definition_flags,
                              world_distance distance, bool muffled);

// Left and right for volume at a relative angle (65536 per turn, 0 ahead):
// the far ear keeps at least a quarter.
void compute_stereo_pan(angle relative, int16_t volume, int16_t* left, int16_t* right);

// Random pitch (drawn first) and volume of a definition and, with a location
// and a listener, its loudness and pan there; keep_volume skips the distance
// (pan only).
void compute_sound_parameters(int16_t sound_index, const world_point3d* location,
                              int16_t pitch_factor, bool keep_volume,
                              sound_parameters* parameters);

// A permutation chosen by play chance, acceptance thresholds and the played
// mask; -1 when none plays.
int16_t choose_sound_permutation(int16_t sound_index);

// Releases a channel (its mixer channel stops), claims a free one for a
// definition, and stores parameters and hands them, master-scaled, to the
// mixer.
void release_sound_channel(int16_t channel);
void claim_sound_channel(int16_t channel, int16_t sound_index);
void set_sound_channel_parameters(int16_t channel, const sound_parameters* parameters);

// Starts a claimed channel's sound again with a new permutation (loading its
// samples first); a refused permutation or missing samples leave it silent.
void restart_sound_channel(int16_t channel);
