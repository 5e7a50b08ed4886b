// The keyboard dialog 'kepd': the player edits the five keyboard sets of the
// "input" preferences, one set at a time, with a key field per listed
// binding; two bindings sharing a key are reported and keep OK inactive. The
// preferences dialog opens it from its keyboard pane.
#pragma once

#include <cstdint>

#include "interface/dialogs.h"

// Runs the dialog; true when it closed with OK (the sets are then saved and
// the edited one loaded).
bool edit_keyboard_preferences();

// The keyboard pane of the preferences dialog: a hit on control 17 opens
// the keyboard dialog; true.
bool input_preferences_pane(dialog_record* dialog, int16_t message, int16_t control);
