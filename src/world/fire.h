// Fire: burning terrain cells. A detonation with the fire flag may set a
// cell alight; each fire cell damages what stands on it every 8 ticks,
// spreads to its neighbours for up to three generations, drives nearby
// units away and goes out 391 to 510 ticks after it caught. Its flames and
// smoke are mirror groups of shared templates. Fire exists only on maps
// whose mesh flags allow it; elsewhere every operation does nothing. All
// game state here draws from global_random; the ambient sound alone uses
// local_random.
#pragma once

#include <cstdint>

#include "base/data_arrays.h"
#include "base/world_types.h"
#include "world/explosions.h"

constexpr int16_t maximum_fire_cells = 128;
constexpr int16_t maximum_fire_candidates = 128;
constexpr int16_t fire_smoke_templates = 3;
constexpr int16_t fire_flame_templates = 5;

// An element of "fire cells".
struct fire_cell_data
{
    datum_identifier identifier;
    int16_t          cell_x;
    int16_t          cell_y;
    uint16_t         intensity; // the chance of spreading to a neighbour
    int16_t          flame_mirror_group; // -1 none
    int16_t          flame_mirror_identifier;
    int16_t          owner_definition; // unit definition, -1 none
    int16_t          owner;            // unit, -1 none
    int16_t          owner_identifier;
    int32_t          ignition_tick;
    int32_t          life; // ticks its flame lives between the fades
};

struct fire_cell_request
{
    int16_t  cell_x;
    int16_t  cell_y;
    uint16_t intensity;
    int16_t  owner_definition;
    int16_t  owner;
    int16_t  owner_identifier;
};

// The damage a burning cell does around its centre every 8 ticks.
extern const damage_definition fire_damage;

// Start-up: allocates "fire cells" and the mirror groups.
void initialize_fire();
// On maps that allow fire: empties both arrays, creates the flame and smoke
// templates and sets the spread countdown.
void initialize_fire_for_new_map();
void dispose_fire_for_map();

// Per tick, after the model effects and before the mirror groups: damage,
// spreading and cells going out.
void update_fire();

// Sets the cell alight for an owner (unit definition, unit and its
// identifier; -1 none), with the ignition chance of its terrain; nothing on
// a burning cell or next to a model.
void start_fire_at_cell(int16_t owner_definition, int16_t owner, int16_t owner_identifier,
                        int16_t cell_x, int16_t cell_y);

// Marks the cell burning and makes its fire cell; its index, or -1 ("new_
// fire_cell failed!" when the array is full: the cell stays marked).
int16_t new_fire_cell(const fire_cell_request* request);

// Puts out the first fire cell at the cell, alerting the units around it.
void extinguish_fire_cell(int16_t cell_x, int16_t cell_y);

// The fire cell in a used slot, else null.
const fire_cell_data* get_fire_cell(int16_t index);
// The spread countdown in ticks.
int32_t get_fire_spread_countdown();

// The ignition and spread chances of a cell (0 to 65535) from its terrain.
uint16_t get_cell_ignition_chance(int16_t cell_x, int16_t cell_y);
uint16_t get_cell_spread_chance(int16_t cell_x, int16_t cell_y);

// Whether a fire cell burns there now.
bool cell_is_burning(int16_t cell_x, int16_t cell_y);

// Offers the loudest burning cell near the sound listener, with the fire's
// ambient sound, to add (context, point, 'amso' index, volume) while the
// caller's count of candidates is below 7, and counts it.
typedef void (*fire_ambient_sound_procedure)(void* context, const world_point3d* point,
                                             int16_t ambient_definition, int16_t volume);
void collect_fire_ambient_sounds(void* context, int16_t* count, fire_ambient_sound_procedure add);
