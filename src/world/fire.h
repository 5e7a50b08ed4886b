// Fire: burning cells that spread over the mesh.
#pragma once

#include <cstdint>

// Start-up.
void initialize_fire();
void initialize_fire_for_new_map();
void dispose_fire_for_map();

// Per tick: burns and spreads the fire cells.
void update_fire();

// Whether a fire burns on the cell now. No fire burns yet, unless a test
// chose burning cells (null: none).
bool cell_is_burning(int16_t cell_x, int16_t cell_y);
typedef bool (*burning_cell_test)(int16_t cell_x, int16_t cell_y);
void set_burning_cells_for_testing(burning_cell_test test);

struct world_point3d;

// Sets fire to the cell of a point for an owner (definition, unit and its
// identifier; -1 none).
void start_fire(const world_point3d* point, int16_t owner_definition, int16_t owner,
                int16_t owner_identifier);

// Offers the loudest burning cell near the sound listener, with the fire's
// ambient sound, to add (context, point, 'amso' index, volume) while the
// caller's count of candidates is below 7, and counts it. No fire burns yet:
// nothing is offered.
typedef void (*fire_ambient_sound_procedure)(void* context, const world_point3d* point,
                                             int16_t ambient_definition, int16_t volume);
void collect_fire_ambient_sounds(void* context, int16_t* count, fire_ambient_sound_procedure add);
