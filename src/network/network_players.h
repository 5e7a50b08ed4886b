// The players and teams of a network game as its dialogs see them. For now
// only the start test that the game lists show; the rest comes with the
// network game setup.
#pragma once

// True when the players gathered so far may start the game.
bool network_game_can_start();
