/*
 * Tests a device kind or pixel format against a fixed range of codes and gives constant answers to
 * the rest; no state is kept, so the hooks may be called in any order and any number of times.
 */
#include "base/accelerated_device.h"

bool is_accelerated_screen_device(int16_t kind)
{
    return kind >= 1 && kind <= 4;
}

bool is_accelerated_pixel_format(int16_t format)
{
    return format >= 5 && format <= 8;
}

void initialize_accelerated_renderer_for_new_map() {}

void notify_accelerated_collection_loaded(int32_t) {}

void notify_accelerated_collection_disposed(int32_t) {}

void begin_accelerated_drawing() {}

void end_accelerated_drawing(bool) {}

bool accelerated_cursor_is_hardware()
{
    return true;
}

bool accelerated_device_offers_option()
{
    return false;
}

bool accelerated_device_offers_value()
{
    return false;
}

bool accelerated_device_wants_square_textures()
{
    return false;
}

bool accelerated_device_spare_query()
{
    return false;
}
