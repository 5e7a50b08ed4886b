// Model animations: animated scenery made of models (a turning windmill, a
// drawbridge). An 'anim' definition lists up to 31 frames, each a model
// definition and permutation, played forward, looped or back and forth with a
// start and an end sound, and optionally one shadow map per frame that darkens
// the landscape under it. Animations come from markers of type 11 and are
// driven by the per-tick update, scenery and map actions; the renderer reads
// them through get_model_animation_shadow_state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_swapping.h"
#include "base/world_types.h"
#include "tags/definitions.h"
#include "world/markers.h"

constexpr int16_t maximum_model_animations_per_map = 32;
constexpr int16_t maximum_model_animation_definitions_per_map = 8;
constexpr int16_t maximum_model_animation_frames = 31;

// Definition flags.
enum : int32_t
{
    model_animation_definition_random_start = 0x1,
    model_animation_definition_loops = 0x2,
    model_animation_definition_back_and_forth = 0x4,
    model_animation_definition_playing = 0x8
};

// A frame, 16 bytes.
struct model_animation_frame
{
    int32_t carried;
    tag     model; // 'mode'
    int16_t model_index; // run time
    int16_t permutation;
    uint8_t raw[4];
};
static_assert(sizeof(model_animation_frame) == 16);

// The 'anim' definition, 1024 bytes stored big-endian. The shadow maps'
// address slot is never read: the module keeps the address.
struct model_animation_definition
{
    int32_t               flags;
    int16_t               frame_count;
    int16_t               ticks_per_frame; // a frame lasts this many ticks plus one
    model_animation_frame frames[maximum_model_animation_frames];
    uint8_t               raw0[444];
    int16_t               shadow_map_width;  // texels
    int16_t               shadow_map_height; // rows
    int16_t               shadow_map_stride; // bytes per row
    uint8_t               raw1[2];
    int16_t               shadow_map_x_offset; // world units from the position
    int16_t               shadow_map_y_offset;
    tag                   start_sound; // 'soun'
    tag                   end_sound;
    int16_t               start_sound_index; // run time
    int16_t               end_sound_index;   // run time
    uint8_t               raw2[40];
    int32_t               shadow_maps_offset; // within the tag, height × stride per frame
    int32_t               shadow_maps_size;   // 0: none
    uint32_t              shadow_maps_address_slot; // run time
};
static_assert(sizeof(model_animation_definition) == 1024);
static_assert(offsetof(model_animation_definition, raw0) == 504);
static_assert(offsetof(model_animation_definition, shadow_map_width) == 948);
static_assert(offsetof(model_animation_definition, start_sound) == 960);
static_assert(offsetof(model_animation_definition, shadow_maps_offset) == 1012);
extern const byte_swap_definition model_animation_definition_byte_swap;

// The "model animation" group ('anim', version 1, 8 definitions per map).
extern definition_group model_animation_definition_group;

bool postprocess_model_animation_definition(definition_group* group, int16_t slot,
                                            int32_t tag_index, void* definition);

// Reports the model of every frame (the group itself never asks).
void report_model_animation_dependencies(const model_animation_definition* definition,
                                         definition_dependency_report report);

// A ready definition, or null for -1 or a slot not ready.
const model_animation_definition* get_model_animation_definition(int16_t index);

// Instance flags: note the crossing with the definition's bits.
enum : uint16_t
{
    model_animation_moving_forward = 0x1,
    model_animation_back_and_forth = 0x2, // definition flag 0x4
    model_animation_loops = 0x4           // definition flag 0x2
};

struct model_animation_placement
{
    world_point3d position;
    int16_t       values[5]; // carried
    angle         pitch;     // of the frame models
};
static_assert(sizeof(model_animation_placement) == 24);

struct model_animation_data
{
    int16_t                   model_animation_identifier;
    uint16_t                  flags; // model_animation_...
    int16_t                   definition_index;
    int16_t                   playing; // 1 playing, 0 stopped
    model_animation_placement placement;
    int16_t                   ticks_in_frame;
    int16_t                   frame; // -1 none
    int16_t                   model_index; // the current frame's model, -1 none
    uint8_t*                  saved_shadow_texels; // height × stride bytes, null: none
};

struct model_animation_request
{
    int16_t                   definition_index;
    model_animation_placement placement;
};

// Start-up allocates the array and registers the group; a new map empties
// both; dispose frees every definition's shadow maps and every animation's
// saved texels, then empties the array and ends the group.
void initialize_model_animations();
void initialize_model_animations_for_new_map();
void dispose_model_animations();

// The model animation marker type's procedures.
void    resolve_model_animation_marker(marker_palette_entry* entry);
int16_t new_model_animation_from_marker(marker_data* marker);
void    delete_model_animation(int16_t animation_index);

// A new animation showing its first frame, or -1 (no definition, the array is
// full).
int16_t new_model_animation(const model_animation_request* request);

// Shows a frame; a frame outside the definition's frames is ignored.
void set_model_animation_frame(int16_t animation_index, int16_t frame);
// Steps one frame in the animation's direction, with its sounds.
void advance_model_animation(int16_t animation_index);
// Sets the animation playing.
void start_model_animation(int16_t animation_index);
// Plays a sound at the animation's position (nothing for -1).
void play_model_animation_sound(int16_t animation_index, int16_t sound_index);

// Per tick: advances the playing animations.
void update_model_animations();

// An animation in use, or null.
model_animation_data* get_model_animation(int16_t animation_index);

// The first animation in use with that identifier, or -1.
int16_t find_model_animation(int16_t identifier);
// The animations of count identifiers into out, those without one dropped;
// returns how many were found.
int16_t model_animation_identifiers_to_indexes(const int16_t* identifiers, int16_t* out,
                                               int16_t count);

// What the renderer needs to darken the landscape under an animation: the
// definition's maps and rectangle, the current frame and the saved texels.
struct model_animation_shadow_state
{
    const model_animation_definition* definition;
    const uint8_t*                    shadow_maps; // frame n at n × height × stride
    const uint8_t*                    saved_texels;
    int16_t                           frame;
    int32_t                           texel_x, texel_y; // the rectangle's first texel
};
// False for an animation not in use or whose definition has no shadow maps.
bool get_model_animation_shadow_state(int16_t animation_index,
                                      model_animation_shadow_state* state);

// Called by delete_model: the animation no longer has a model.
void forget_model_animation_model(int16_t animation_index, int16_t model_index);
