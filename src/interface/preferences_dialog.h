// The preferences dialog with its panes (game, screen, sound, keyboard).
#pragma once

// Runs it until OK or Cancel.
void run_preferences_dialog();
