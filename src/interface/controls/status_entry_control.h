// The unit status entry 'STAT': one entry of the in-game status panel, two
// lines of text (a title and a text) at the left, up to two pictures with
// counts at the right and, between them, two rows of pips (empty, then
// full) out of sequence 2 of the status panel's collection.
#pragma once

#include <cstdint>

#include "interface/dialogs.h"
#include "shapes/colors.h"

constexpr uint32_t status_entry_control_kind = 'STAT';

intptr_t status_entry_control_handler(int16_t message, dialog_record* dialog, int16_t id,
                                      void* parameter);

// Setters (another kind or id does nothing). Texts keep 255 characters;
// view -1 hides the pips, collection -1 a picture; spare is kept beside the
// picture and not drawn.
void set_status_entry_title(dialog_record* dialog, int16_t id, const char* text);
void set_status_entry_text(dialog_record* dialog, int16_t id, const char* text);
void set_status_entry_pips(dialog_record* dialog, int16_t id, int16_t full, int16_t empty,
                           int16_t view);
void set_status_entry_picture(dialog_record* dialog, int16_t id, int16_t count,
                              int16_t collection, int16_t sequence, int16_t spare);
void set_status_entry_second_picture(dialog_record* dialog, int16_t id, int16_t collection,
                                     int16_t sequence, int16_t spare, int16_t count);
void set_status_entry_frame(dialog_record* dialog, int16_t id, int16_t frame_base);
void set_status_entry_color(dialog_record* dialog, int16_t id, const rgb_color* color);
// The title shown ("" for another kind or id).
const char* get_status_entry_title(dialog_record* dialog, int16_t id);
