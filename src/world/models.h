// Models: the landscape's 3D features standing on mesh cells, with their
// definitions.
#pragma once

// Start-up: registers the model groups and allocates the model array.
void initialize_models();
void initialize_models_for_new_map();
void dispose_models();
