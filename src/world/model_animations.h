// Model animations: models that change shape over time.
#pragma once

// Start-up.
void initialize_model_animations();
void initialize_model_animations_for_new_map();
void dispose_model_animations();

// Per tick: advances the model animations.
void update_model_animations();
