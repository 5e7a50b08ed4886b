// The game's own dialog control kinds (lists of scenarios, players and
// games, pictures, gauges...), registered beside the standard kinds.
#pragma once

// Start-up: registers the standard and the game's control kinds.
void register_game_dialog_controls();
