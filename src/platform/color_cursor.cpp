/*
 * Cursor values become RGBA pixels, which are wrapped in a temporary SDL surface and turned into
 * the one cursor owned here. The last image is kept apart from that cursor, so it can be asked for
 * even when installing failed.
 */
#include "platform/color_cursor.h"

#include <SDL.h>

#include <cstring>

static SDL_Cursor*        installed_cursor = nullptr;
static color_cursor_image last_image;
static bool               image_built = false;

void build_color_cursor_image(const uint16_t* values, const rgb_color* palette, int16_t hotspot_x,
                              int16_t hotspot_y, color_cursor_image* image)
{
    image->hotspot_x = hotspot_x;
    image->hotspot_y = hotspot_y;
    for (int32_t n = 0; n < color_cursor_size * color_cursor_size; n++) {
        // The value 0x8005 takes palette entry 5 and alpha 0x80; a component of 0xffff becomes
        // 255.
        const rgb_color& color = palette[values[n] & 0xff];
        uint8_t*         pixel = image->pixels + 4 * n;
        pixel[0] = static_cast<uint8_t>(color.red >> 8);
        pixel[1] = static_cast<uint8_t>(color.green >> 8);
        pixel[2] = static_cast<uint8_t>(color.blue >> 8);
        pixel[3] = static_cast<uint8_t>(values[n] >> 8);
    }
}

bool install_color_cursor(const color_cursor_image* image)
{
    // Copied before anything can fail, and the surface below reads its pixels from this copy.
    last_image = *image;
    image_built = true;
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        remove_color_cursor();
        return false;
    }
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        last_image.pixels, color_cursor_size, color_cursor_size, 32, 4 * color_cursor_size,
        SDL_PIXELFORMAT_RGBA32);
    SDL_Cursor* cursor =
        surface ? SDL_CreateColorCursor(surface, image->hotspot_x, image->hotspot_y) : nullptr;
    // The cursor no longer needs the surface once made; a null surface is ignored.
    SDL_FreeSurface(surface);
    if (!cursor) {
        // The earlier picture would show a shape the game no longer has.
        remove_color_cursor();
        return false;
    }
    // The new cursor is set before the old one is freed, so the cursor in use is not the one
    // destroyed.
    SDL_SetCursor(cursor);
    if (installed_cursor)
        SDL_FreeCursor(installed_cursor);
    installed_cursor = cursor;
    return true;
}

void remove_color_cursor()
{
    if (!installed_cursor)
        return;
    // The default cursor takes over first, for the same reason.
    SDL_SetCursor(SDL_GetDefaultCursor());
    SDL_FreeCursor(installed_cursor);
    installed_cursor = nullptr;
}

bool color_cursor_installed() { return installed_cursor != nullptr; }

const color_cursor_image* get_last_color_cursor_image()
{
    return image_built ? &last_image : nullptr;
}
