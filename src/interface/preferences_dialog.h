// The preferences dialog 'pref': one modal dialog gathering the option panes
// of several modules (game, sound, screen, keyboard), with the game pane's
// lock and its two password prompts. The main menu and the shell run it.
#pragma once

#include <cstdint>

#include "interface/dialogs.h"

// A pane: (dialog, message, control); true. Messages: 0 set up (control
// -1), 2 one of its controls was hit, 3 accepted, 4 cancelled.
typedef bool (*preferences_pane_proc)(dialog_record* dialog, int16_t message, int16_t control);

enum : int16_t
{
    preferences_set_up = 0,
    preferences_item_hit = 2,
    preferences_accept = 3,
    preferences_cancel = 4
};

// Runs it until OK or Cancel.
void run_preferences_dialog();

// The panes this module provides.
bool game_preferences_pane(dialog_record* dialog, int16_t message, int16_t control);
bool sound_preferences_pane(dialog_record* dialog, int16_t message, int16_t control);

// The lock's prompts: true when a new password was typed twice alike (and
// stored), or when the typed one matches the stored one.
bool ask_new_password();
bool ask_password();

// The lock password of the "game" preferences. The field holds a marker
// byte, a random salt and a slow salted digest of the password, never the
// password; a field without the marker is a plain text an earlier version
// stored, matched once and replaced by a digest at once. Both save the
// record when the field changes.
void store_lock_password(const char* password);
bool lock_password_matches(const char* password);
