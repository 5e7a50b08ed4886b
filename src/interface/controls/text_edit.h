// The single-line text editor and the 'edit', 'pass' and 'keyb' controls.
// text_edit keeps at most 255 bytes of text in the fonts' encoding with a
// selection, takes typed characters and editing keys from input snapshots,
// copies to and pastes from the window system's clipboard (pasted text comes
// back as queued snapshots, one per character), masks passwords and draws
// itself with a blinking caret. The in-game chat line drives one directly.
#pragma once

#include <cstdint>

#include "base/world_types.h"
#include "interface/action_queue.h"
#include "interface/dialogs.h"
#include "shapes/bitmaps.h"
#include "shapes/colors.h"

constexpr uint32_t edit_control_kind = 'edit';
constexpr uint32_t password_control_kind = 'pass';
constexpr uint32_t key_field_control_kind = 'keyb';
constexpr int32_t  text_edit_buffer_size = 256; // 255 bytes and a terminator

// Edit flags.
enum : uint16_t
{
    edit_no_caret_keys = 0x01,     // Left, Right, Home, End and their Control letters
    edit_no_highlight = 0x02,      // no selection highlight and no caret
    edit_caret_shown = 0x04,       // toggled by the blink
    edit_password = 0x08,          // every byte drawn as character 165
    edit_no_frame = 0x10,
    edit_focus_frame = 0x20,
    edit_digits_only = 0x40,       // only 0 to 9 and "-" may be typed
    edit_unlimited_width = 0x80    // typing is not limited by the box width
};

// click_state
enum : int32_t
{
    edit_click_none = 0,
    edit_click_gave_focus = 1,
    edit_click_moved_caret = 2
};

struct text_edit
{
    uint32_t    signature; // 'edit'; 'bad ' once freed
    char        text[text_edit_buffer_size];
    rgb_color   color;
    int32_t     font;
    int32_t     text_flags; // for draw_text
    uint16_t    edit_flags;
    int16_t     maximum; // buffer size: at most maximum - 2 bytes are typed
    int16_t     selection_start;
    int16_t     selection_end; // start <= end; equal: a caret
    rectangle2d bounds;        // in the bitmap's coordinates
    int32_t     blink_time;    // machine_tick_count of the last key or click
    int32_t     click_state;
    int32_t     middle_button_tick; // snapshot tick of the last middle-button paste, -1 none
};

// Selection arguments that select everything, and that put the caret at the end.
constexpr int16_t text_edit_selection_first = static_cast<int16_t>(0x8000);
constexpr int16_t text_edit_selection_last = 0x7fff;

// ---- Engine ----

// Empty text; null when out of memory.
text_edit* new_text_edit(const rectangle2d* box, uint16_t edit_flags);
void       dispose_text_edit(text_edit* edit);
// One snapshot; true when its key was used.
bool       text_edit_key(text_edit* edit, const input_snapshot* snapshot);
void       draw_text_edit(text_edit* edit, bitmap_data* bitmap, bool focused);
// Copies at most 255 bytes (never half a two-byte character); caret at 0.
void       set_text_edit_text(text_edit* edit, const char* text);
// At most size - 1 bytes and a terminator.
void       get_text_edit_text(const text_edit* edit, char* text, int16_t size);
void       set_text_edit_selection(text_edit* edit, int16_t start, int16_t end);
void       get_text_edit_selection(const text_edit* edit, int16_t* start, int16_t* end);
void       set_text_edit_rect(text_edit* edit, const rectangle2d* box);
// Kept between 2 and the buffer size.
void       set_text_edit_max_length(text_edit* edit, int16_t maximum);
void       set_text_edit_style(text_edit* edit, int32_t font, int32_t text_flags,
                               const rgb_color* color);
void       set_text_edit_flags(text_edit* edit, uint16_t bits, bool on);
bool       test_text_edit_flags(const text_edit* edit, uint16_t bits);
// Pastes the clipboard as queued snapshots of key code 45, one per byte.
void       paste_into_text_edit(const input_snapshot* snapshot);
// Latin-1 from the clipboard to the fonts' Mac OS Roman and back, in place,
// '?' for what the other set lacks; only in the single-byte encoding.
void       convert_clipboard_text_to_fonts(char* text, int32_t length);
void       convert_fonts_text_to_clipboard(char* text, int32_t length);

// ---- Controls ----

intptr_t edit_control_handler(int16_t message, dialog_record* dialog, int16_t id, void* parameter);
intptr_t password_control_handler(int16_t message, dialog_record* dialog, int16_t id,
                                  void* parameter);
intptr_t key_field_control_handler(int16_t message, dialog_record* dialog, int16_t id,
                                   void* parameter);

// Dialog and control id first; an id that is not a text field does nothing.
void       set_edit_text(dialog_record* dialog, int16_t id, const char* text);
void       get_edit_text(dialog_record* dialog, int16_t id, char* text, int16_t size);
void       select_edit_text(dialog_record* dialog, int16_t id, int16_t start, int16_t end);
void       set_edit_text_flags(dialog_record* dialog, int16_t id, int32_t bits, bool on);
void       set_edit_flags(dialog_record* dialog, int16_t id, uint16_t bits, bool on);
// The field shows that key's name from 'inkn' (empty when it has none).
void       set_key_field_code(dialog_record* dialog, int16_t id, int16_t key_code);
text_edit* get_edit_control_data(dialog_record* dialog, int16_t id);
