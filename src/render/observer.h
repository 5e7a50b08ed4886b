// The observer (camera): a point above the map with a facing, a pitch and a
// zoom. The battlefield input moves it once per input snapshot on five axes
// (forward, sideways, turn, orbit, zoom) with the map's physics constants,
// keeping it inside the map's camera insets; every frame it fills the
// renderer's view, with the screen shake of effects and scripts. The sound
// code hears from it and the interface reads and sets where it stands.
// Presentation only: nothing here touches the synchronised random stream.
#pragma once

#include <cstdint>

#include "base/string_functions.h"
#include "base/world_types.h"
#include "render/render.h"

struct input_snapshot;
struct marker_palette_entry;

// Where the camera stands and looks.
struct observer_location
{
    world_point2d point;
    angle         facing;
};

enum : uint32_t
{
    observer_flag_at_rest       = 0x1,
    observer_flag_inside_insets = 0x2, // kept inside the map's camera insets
    observer_flag_shaking       = 0x4
};

enum : int16_t
{
    camera_shake_rising_and_falling = 0,
    camera_shake_decaying           = 1
};

constexpr angle   observer_placed_pitch = 60620;
constexpr angle   observer_minimum_pitch = 60108;
constexpr angle   observer_maximum_pitch = 60876;
constexpr int32_t observer_placed_height = 4096;
constexpr int32_t observer_maximum_zoom = 0xFFFF;

// The camera's position and motion.
struct observer_position
{
    world_point3d location;
    int32_t       location_extra[2]; // handed to the view with the location; 0
    angle         facing;
    angle         pitch;
    int32_t       zoom; // -0xFFFF (out) to 0xFFFF (in)
    int32_t       vertical_velocity;
    int32_t       pitch_velocity;
    int32_t       forward_velocity;
    int32_t       sideways_velocity; // positive: to the left
    int32_t       turn_velocity;
    int32_t       orbit_velocity;
    int32_t       zoom_velocity;

    // What the last view built was given.
    world_point3d view_location;
    int32_t       view_location_extra[2];
    angle         view_facing;
    angle         view_elevation;
};

// Start-up: allocates the camera, registers its constants group and builds
// the terrain smoothing kernel.
void initialize_observer();

// New map: loads the constants (false, after a report, when they are
// missing), places the camera at the local team's Observer marker (else the
// map centre) and resets the selection.
bool initialize_observer_for_new_map(tag constants_id);

// End of map: ends the constants group and disposes the selection.
void dispose_observer_for_map();

// One input step: the snapshot's camera action flags, scaled by the speed
// factors set before it.
void update_observer(const input_snapshot* snapshot);

// Per frame: fills the camera's part of the view for the ticks of this turn
// and resets game_data's count of ticks run.
void build_observer_view(render_view* view, int32_t ticks);

// The speed factors of the next input steps, each -1 to 1 (the sign is
// ignored).
void set_observer_speed_factors(float turn, float forward, float sideways, float orbit, float zoom);
void get_observer_speed_factors(float* turn, float* forward, float* sideways, float* orbit,
                                float* zoom);

// Places the camera to look at the point with about that facing (turned
// until the camera stands within the insets); the zoom is kept when it is
// zoomed out.
void center_observer_on_point(const observer_location* target);

// Places the camera at a point with a facing and a zoom (a restored saved
// game).
void set_observer_position(const observer_location* location, int32_t zoom);

// The camera's point and facing; zeros before the camera exists.
void                     get_observer_location(observer_location* location);
const observer_position* get_observer_position();
// The camera modes place the camera themselves, bypassing its physics.
observer_position*       get_observer_position_for_writing();
int32_t                  get_observer_zoom();

// Adds delta to the zoom, kept within -0xFFFF..0xFFFF.
void change_observer_zoom(int32_t delta);

// Whether the input steps keep the camera inside the camera insets.
bool observer_stays_inside_insets();
void set_observer_stays_inside_insets(bool inside);

// Shakes the view: kind camera_shake_..., magnitude in world units, duration
// in ticks; -1 takes the kind's default (256 or 128 units, 240 or 120 ticks).
// A duration of 0 or less otherwise ends the shake.
void start_camera_shake(int16_t kind, int32_t magnitude, int32_t duration);

// Where the sound is heard: 3072 units ahead of the camera; false while no
// game is loaded.
bool get_observer_listener_position(world_point3d* listener);

// Moves the camera by (dx, dy), kept within the camera insets (the
// middle-button drag).
void scroll_observer(int32_t dx, int32_t dy);

// The terrain height the camera follows on maps that ask for it: the ground
// under a point smoothed with its 13 × 13 cells around.
float get_smoothed_terrain_height(const world_point2d* point);

// The resolve procedure of the camera-start marker type: nothing to resolve.
void resolve_observer_marker(marker_palette_entry* entry);
