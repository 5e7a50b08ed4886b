// Model animations: models that change shape over time.
#pragma once

#include "world/markers.h"

// Start-up.
void initialize_model_animations();
void initialize_model_animations_for_new_map();
void dispose_model_animations();

// Per tick: advances the model animations.
void update_model_animations();

// The model animation marker type's procedures.
void    resolve_model_animation_marker(marker_palette_entry* entry);
int16_t new_model_animation_from_marker(marker_data* marker);
void    delete_model_animation(int16_t animation_index);
