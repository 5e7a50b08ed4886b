// Models: the landscape's 3D features standing on mesh cells, with their
// definitions.
#pragma once

#include "world/markers.h"

// Start-up: registers the model groups and allocates the model array.
void initialize_models();
void initialize_models_for_new_map();
void dispose_models();

// The model marker type's procedures.
void    resolve_model_marker(marker_palette_entry* entry);
int16_t new_model_from_marker(marker_data* marker);
void    delete_model(int16_t model_index);
