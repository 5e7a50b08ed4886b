// Model effects: scripted changes of models (a bridge that falls, a door
// that opens).
#pragma once

// Start-up.
void initialize_model_effects();
void initialize_model_effects_for_new_map();
void dispose_model_effects();

// Per tick: advances the scripted model changes.
void update_model_effects();
