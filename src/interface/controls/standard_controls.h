// The picture-based standard control kinds and the registration of every
// standard kind. Push buttons, check boxes and radio buttons are one button
// kind whose picture sequence in 'baie' holds a view per state (frame 0 up,
// 1 pressed); pictures show a collection frame, a private copy of one or a
// plain colour, with a cross-fade and a caption; static text draws a
// string; the banner steps through the frames of every sequence of its
// collection as the real ticks pass. Main thread only.
#pragma once

#include <cstdint>

#include "base/world_types.h"
#include "interface/dialogs.h"
#include "shapes/colors.h"

constexpr uint32_t button_control_kind = 'butt';
constexpr uint32_t static_text_control_kind = 'stat';
constexpr uint32_t picture_control_kind = 'bitm';
constexpr uint32_t radio_button_control_kind = 'radi';
constexpr uint32_t checkbox_control_kind = 'chek';
constexpr uint32_t banner_control_kind = 'bann';
// Kinds of the list and value families, registered here in their places.
constexpr uint32_t popup_control_kind = 'popu';
constexpr uint32_t string_list_control_kind = 'slst';
constexpr uint32_t color_picker_control_kind = 'colr';
constexpr uint32_t progress_control_kind = 'prog';
constexpr uint32_t slider_control_kind = 'slid';
constexpr uint32_t number_control_kind = 'numb';
constexpr uint32_t tabs_control_kind = 'tabc';
constexpr uint32_t gauge_control_kind = 'sacc';

constexpr int32_t button_text_size = 128;      // 127 characters and a terminator
constexpr int32_t static_text_size = 256;      // 255 characters and a terminator
constexpr int32_t picture_tint_color_count = 8; // one per recoloured hue change

// Button styles.
enum : uint16_t
{
    button_picture_left = 0x1,  // check box: the picture left of the text
    button_state_stays = 0x2,   // radio button: a state other than 0 stays when hit
    button_wide_picture = 0x4   // the text starts 45 pixels in
};

// Picture drawing flags (besides the shape placement flags of the copies).
enum : uint16_t
{
    picture_by_registration_point = 0x10,
    picture_animates = 0x80 // with a frame other than 0: cross-fades from the frame before
};

struct picture_tint
{
    rgb_color colors[picture_tint_color_count];
};

// The alpha a button is drawn at: intensity 255 active, 127 not; a fade
// from 0 (fully drawn) to 0xffff.
uint16_t button_alpha(int32_t intensity, int32_t fade);

// The rectangle grown to hold the sequence's bitmaps, their bounding box
// centred on it.
rectangle2d grow_to_sequence_box(const rectangle2d* bounds, int16_t collection, int16_t sequence);

// Registers the 16 standard kinds in their fixed order; false at the first
// one the registry refuses (the rest are not registered).
bool register_standard_controls();

intptr_t button_control_handler(int16_t message, dialog_record* dialog, int16_t id, void* parameter);
intptr_t checkbox_control_handler(int16_t message, dialog_record* dialog, int16_t id,
                                  void* parameter);
intptr_t radio_button_control_handler(int16_t message, dialog_record* dialog, int16_t id,
                                      void* parameter);
intptr_t picture_control_handler(int16_t message, dialog_record* dialog, int16_t id,
                                 void* parameter);
intptr_t static_text_control_handler(int16_t message, dialog_record* dialog, int16_t id,
                                     void* parameter);
intptr_t banner_control_handler(int16_t message, dialog_record* dialog, int16_t id, void* parameter);

// ---- Buttons (dialog and control id first; another id does nothing) ----

// Sequence -1: no picture (the button then draws nothing and has no state).
void    set_button_picture(dialog_record* dialog, int16_t id, int16_t collection, int16_t sequence);
void    set_button_overlay(dialog_record* dialog, int16_t id, int16_t collection, int16_t sequence);
void    set_button_shading(dialog_record* dialog, int16_t id, const uint32_t* color_table);
// At most 127 characters are kept.
void    set_button_text(dialog_record* dialog, int16_t id, const char* text);
// Copies out at most size - 1 characters and a terminator.
void    get_button_text(dialog_record* dialog, int16_t id, char* text, int16_t size);
void    set_button_text_color(dialog_record* dialog, int16_t id, const rgb_color* color);
void    set_button_fade(dialog_record* dialog, int16_t id, int32_t fade);
int32_t get_button_fade(dialog_record* dialog, int16_t id); // 0 for another id
// False for another id.
bool    get_button_picture(dialog_record* dialog, int16_t id, int16_t* collection,
                           int16_t* sequence);
void    set_button_style(dialog_record* dialog, int16_t id, uint16_t style);
// Clamped to the states the picture has; -1 without a picture.
void    set_button_state(dialog_record* dialog, int16_t id, int16_t state);
int16_t get_button_state(dialog_record* dialog, int16_t id); // -1 for another id
void    set_checkbox_state(dialog_record* dialog, int16_t id, bool on);
bool    get_checkbox_state(dialog_record* dialog, int16_t id);
void    set_radio_button(dialog_record* dialog, int16_t id, bool on);
bool    get_radio_button(dialog_record* dialog, int16_t id);
// Every radio button from first to last is on when it is the chosen one.
void    select_radio_button(dialog_record* dialog, int16_t first, int16_t chosen, int16_t last);

// ---- Pictures ----

void set_bitmap_control_picture(dialog_record* dialog, int16_t id, int16_t collection,
                                int16_t sequence, int16_t frame);
// Null shows nothing.
void set_bitmap_control_color(dialog_record* dialog, int16_t id, const rgb_color* color);
void set_bitmap_control_flags(dialog_record* dialog, int16_t id, uint16_t flags);
void set_bitmap_control_colors(dialog_record* dialog, int16_t id, const picture_tint* tint);
void set_bitmap_control_alpha(dialog_record* dialog, int16_t id, int16_t alpha);
// What a picture shows (sequence and frame -1 without a collection); false
// for another id.
struct bitmap_control_state
{
    int16_t  sequence;
    int16_t  frame;
    int16_t  alpha;
    uint16_t flags;
    bool     filled; // with a plain colour
};
bool get_bitmap_control_state(dialog_record* dialog, int16_t id, bitmap_control_state* state);
void set_bitmap_control_takes_keys(dialog_record* dialog, int16_t id, bool takes_keys);
// The text is the caller's and must outlive the control (or be replaced).
void set_bitmap_control_text(dialog_record* dialog, int16_t id, int16_t font, const rgb_color* color,
                             const char* text, uint16_t text_flags);
// Keeps a copy of the current frame so the collection is no longer needed.
void capture_bitmap_control_picture(dialog_record* dialog, int16_t id);

// ---- Static text ----

// At most 255 characters are kept.
void set_static_text(dialog_record* dialog, int16_t id, const char* text);
void get_static_text(dialog_record* dialog, int16_t id, char* text, int16_t size);
// Font -1, colour null and flags -1 keep what is set.
void set_static_text_style(dialog_record* dialog, int16_t id, int16_t font, int16_t line_spacing,
                           const rgb_color* color, int32_t flags);

// ---- Banner ----

void set_banner_sequence(dialog_record* dialog, int16_t id, int16_t collection, int16_t sequence);
