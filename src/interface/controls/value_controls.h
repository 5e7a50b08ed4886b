// The standard kinds that show or edit one value: the number field with up
// and down arrows, the slider, the two-bar gauge, the progress bar and the
// colour picker (a hue and saturation disc, a brightness bar and a swatch).
// Main thread only.
#pragma once

#include <cstdint>

#include "base/world_types.h"
#include "interface/dialogs.h"
#include "shapes/colors.h"

// {threshold, step}: a value below the threshold (going down: at most it)
// steps by step.
struct number_step
{
    int32_t threshold;
    int32_t step;
};

// Writes the shown text (buffer of 256 bytes) of a value.
typedef void (*number_formatter)(char* buffer, int32_t value);

intptr_t number_control_handler(int16_t message, dialog_record* dialog, int16_t id, void* parameter);
intptr_t slider_control_handler(int16_t message, dialog_record* dialog, int16_t id, void* parameter);
intptr_t gauge_control_handler(int16_t message, dialog_record* dialog, int16_t id, void* parameter);
intptr_t progress_control_handler(int16_t message, dialog_record* dialog, int16_t id, void* parameter);
intptr_t color_picker_control_handler(int16_t message, dialog_record* dialog, int16_t id,
                                      void* parameter);

// ---- Number fields (dialog and control id first; another id does nothing) ----

// -1 keeps each; then maximum >= minimum and the value in the range.
void    set_number_range(dialog_record* dialog, int16_t id, int32_t minimum, int32_t maximum,
                         int32_t value);
// The table is the caller's and must outlive the control.
void    set_number_steps(dialog_record* dialog, int16_t id, int16_t count, const number_step* steps);
int32_t get_number_value(dialog_record* dialog, int16_t id); // 0 for another id
void    set_number_formatter(dialog_record* dialog, int16_t id, number_formatter formatter);
// "m:ss" of 30 Hz ticks, kept within 0 .. 99:59.
void    format_ticks_as_minutes_seconds(char* buffer, int32_t ticks);

// ---- Sliders ----

void    set_slider_range(dialog_record* dialog, int16_t id, int32_t minimum, int32_t maximum);
int32_t get_slider_value(dialog_record* dialog, int16_t id);
void    set_slider_value(dialog_record* dialog, int16_t id, int32_t value);

// ---- Gauges and progress bars (values 0 .. 256) ----

void set_gauge_value(dialog_record* dialog, int16_t id, int16_t value);
void set_gauge_second_value(dialog_record* dialog, int16_t id, int16_t value);
// The bar's value, or its marker's (-1 none); -1 for another id.
int16_t get_gauge_value(dialog_record* dialog, int16_t id, bool second);
// Then lets the window system's events through, so a long task stays alive.
void set_progress_value(dialog_record* dialog, int16_t id, int16_t value);

// ---- Colour pickers ----

void get_color_control_color(dialog_record* dialog, int16_t id, rgb_color* color);
void set_color_control_color(dialog_record* dialog, int16_t id, const rgb_color* color);
