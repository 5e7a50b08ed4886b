/*
 * Only the device-kind range test computes anything; the map and frame hooks return at once.
 */
#include "render/accelerated_device.h"

bool is_accelerated_screen_device(int16_t kind)
{
    return kind >= 1 && kind <= 4;
}

void initialize_accelerated_renderer_for_new_map() {}

void begin_accelerated_drawing() {}

void end_accelerated_drawing(bool) {}

bool accelerated_cursor_is_hardware()
{
    return true;
}
