/*
 * Reaches the game's window through SDL, and through raw X11 where SDL's own answer is not enough.
 * The window is fetched anew in each call that needs it, so no window pointer is kept between
 * calls. What does last is the grab wish, the iconified flag and one clipboard buffer. A clipboard
 * read picks the primary selection or cut buffer 0 and ends in that shared buffer either way, so a
 * returned text is good only until the next read; a write goes straight to the cut buffer.
 */
#include "platform/window_system.h"

#include "base/errors.h"
#include "base/memory_blocks.h"
#include "platform/media_layer.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cstring>

// The input code applies the wish again from the event hook.
static std::atomic<bool> input_grab_wish;
// The state last asked for through set_window_iconified; the window system is not consulted, so a
// change made elsewhere does not show here.
static bool              window_iconified;
// One buffer reused by every clipboard read.
static char* clipboard_buffer;

// The X11 display and window of the media layer's window; false without one.
static bool get_x11_information(SDL_SysWMinfo* information)
{
    SDL_Window* window = get_media_window();
    // SDL_GetWindowWMInfo reads this version to learn the structure's layout and fails when it is
    // not filled in.
    SDL_VERSION(&information->version);
    return window && SDL_GetWindowWMInfo(window, information) &&
           information->subsystem == SDL_SYSWM_X11;
}

bool get_screen_size(int16_t* width, int16_t* height)
{
    SDL_Window*     window  = get_media_window();
    int             display = window ? SDL_GetWindowDisplayIndex(window) : 0;
    SDL_DisplayMode mode;
    // The display index is negative when SDL cannot tell the window's display. The outputs are
    // written only on success.
    if (display < 0 || SDL_GetDesktopDisplayMode(display, &mode) != 0)
        return false;
    *width  = static_cast<int16_t>(mode.w);
    *height = static_cast<int16_t>(mode.h);
    return true;
}

bool get_window_position(int16_t* x, int16_t* y)
{
    SDL_Window* window = get_media_window();
    if (!window)
        return false;
    int left, top;
    SDL_GetWindowPosition(window, &left, &top);
    *x = static_cast<int16_t>(left);
    *y = static_cast<int16_t>(top);
    return true;
}

// SDL keeps the pointer's screen position from the events it has pumped;
// the server knows where it is now.
bool get_pointer_position(int16_t* x, int16_t* y)
{
    SDL_SysWMinfo information;
    if (!get_x11_information(&information))
        return false;
    Window       root, child;
    int          root_x, root_y, window_x, window_y;
    unsigned int buttons;
    // False also when the pointer is on another X screen than the window, where it has no position
    // relative to it.
    if (!XQueryPointer(information.info.x11.display, information.info.x11.window, &root, &child,
                       &root_x, &root_y, &window_x, &window_y, &buttons))
        return false;
    map_window_point_to_picture(&window_x, &window_y);
    *x = static_cast<int16_t>(window_x);
    *y = static_cast<int16_t>(window_y);
    return true;
}

static bool set_window_bordered(bool bordered)
{
    SDL_Window* window = get_media_window();
    if (!window)
        return false;
    SDL_SetWindowBordered(window, bordered ? SDL_TRUE : SDL_FALSE);
    return true;
}

bool remove_window_decorations() { return set_window_bordered(false); }

bool restore_window_decorations() { return set_window_bordered(true); }

bool raise_and_focus_window()
{
    SDL_Window* window = get_media_window();
    if (!window)
        return false;
    // A hidden window must be shown before it can be raised.
    SDL_ShowWindow(window);
    SDL_RaiseWindow(window);
    return true;
}

// Answers with the wish, not the grab in force: after set_input_grab(false, false) this can still
// be true, which lets a caller put the remembered grab back later.
bool get_input_grab() { return input_grab_wish.load(); }

void set_input_grab(bool on, bool remember)
{
    SDL_Window* window = get_media_window();
    if (window)
    {
        // Returns before the wish is stored, so a toggle in full-screen mode leaves both the grab
        // and the wish as they were.
        if (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN)
            return;
        SDL_SetWindowGrab(window, on ? SDL_TRUE : SDL_FALSE);
    }
    if (remember)
        input_grab_wish.store(on);
}

void toggle_input_grab() { set_input_grab(!get_input_grab(), true); }

bool get_window_iconified() { return window_iconified; }

bool set_window_iconified(bool on)
{
    SDL_Window* window = get_media_window();
    if (!window)
        return false;
    if (on)
        SDL_MinimizeWindow(window);
    else
        SDL_RestoreWindow(window);
    window_iconified = on;
    return true;
}

bool show_splash_bitmap(const char* path, SDL_Surface* surface)
{
    SDL_Surface* picture = SDL_LoadBMP(path);
    if (!picture)
        return false;
    // A 320x200 picture on a 640x480 surface lands at 160, 140. A picture 800 wide gets x = -80,
    // and the blit clips area to x 0 and width 640, so the update below stays inside the window.
    SDL_Rect area = {(surface->w - picture->w) / 2, (surface->h - picture->h) / 2, picture->w,
                     picture->h};
    SDL_BlitSurface(picture, nullptr, surface, &area); // area becomes the part drawn
    SDL_FreeSurface(picture);
    if (SDL_Window* window = get_media_window())
        SDL_UpdateWindowSurfaceRects(window, &area, 1);
    return true;
}

static Display* get_x11_display()
{
    SDL_SysWMinfo information;
    return get_x11_information(&information) ? information.info.x11.display : nullptr;
}

// Room for size bytes in the clipboard buffer; null when the heap refuses
// (the earlier buffer then stays).
static char* reserve_clipboard_buffer(int64_t size)
{
    void* buffer = reallocate_block(clipboard_buffer, size);
    if (!buffer)
    {
        print_warning("couldn't allocate #%lld bytes for the clipboard text",
                      static_cast<long long>(size));
        return nullptr;
    }
    clipboard_buffer = static_cast<char*>(buffer);
    return clipboard_buffer;
}

// Decodes UTF-8 into Latin-1 in out (which holds at least strlen(text) + 1
// bytes); characters Latin-1 lacks, NULs and broken sequences become '?'.
static void convert_utf8_to_latin1(const char* text, char* out)
{
    const unsigned char* next = reinterpret_cast<const unsigned char*>(text);
    while (*next)
    {
        // The lead byte's high bits tell how many bytes follow; -1 marks a byte that cannot start
        // a character.
        uint32_t lead      = *next;
        int      followers = lead < 0x80             ? 0
                             : (lead & 0xE0) == 0xC0 ? 1
                             : (lead & 0xF0) == 0xE0 ? 2
                             : (lead & 0xF8) == 0xF0 ? 3
                                                     : -1;
        // For 0xC3 0xA9 the mask 0x3F >> 1 = 0x1F leaves 3, and the follower makes it 3 << 6 |
        // 0x29 = 0xE9. The loop stops at the first byte that is no follower, the final NUL
        // included, so a cut-off sequence is never read past the end.
        uint32_t code      = followers > 0 ? lead & (0x3Fu >> followers) : lead;
        int      taken     = 1;
        for (; taken <= followers && (next[taken] & 0xC0) == 0x80; taken++)
            code = code << 6 | (next[taken] & 0x3F);
        bool whole = followers >= 0 && taken == followers + 1;
        *out++     = whole && code != 0 && code <= 0xFF ? static_cast<char>(code) : '?';
        // At least one byte is consumed for each one written, so the output cannot outgrow the
        // input, and decoding resumes at the byte that broke a sequence.
        next += taken;
    }
    *out = '\0';
}

static const char* read_primary_selection()
{
    char* selection = SDL_GetPrimarySelectionText();
    if (!selection)
        return nullptr;
    char* out = reserve_clipboard_buffer(static_cast<int64_t>(std::strlen(selection)) + 1);
    if (out)
        convert_utf8_to_latin1(selection, out);
    SDL_free(selection);
    return out;
}

static const char* read_cut_buffer(Display* display)
{
    int   count = 0;
    char* bytes = XFetchBuffer(display, &count, 0);
    if (!bytes)
        return nullptr;
    // The cut buffer's bytes come with a count and need not end in a NUL, hence the extra byte and
    // the terminator set by hand.
    char* out = count >= 0 ? reserve_clipboard_buffer(static_cast<int64_t>(count) + 1) : nullptr;
    if (out)
    {
        std::memcpy(out, bytes, static_cast<size_t>(count));
        out[count] = '\0';
    }
    XFree(bytes);
    return out;
}

const char* get_clipboard_text(int32_t* length)
{
    *length          = 0;
    Display* display = get_x11_display();
    if (!display)
        return nullptr;
    // SDL is asked only when some client owns the selection; otherwise the older cut buffer is the
    // one place left to look.
    const char* text = XGetSelectionOwner(display, XA_PRIMARY) != None ? read_primary_selection()
                                                                       : read_cut_buffer(display);
    if (!text || !text[0])
        return nullptr;
    *length = static_cast<int32_t>(std::strlen(text));
    return text;
}

bool put_clipboard_text(const char* text)
{
    Display* display = get_x11_display();
    if (!display)
        return false;
    XStoreBuffer(display, text, static_cast<int>(std::strlen(text)), 0);
    // XStoreBuffer only queues its request; without the flush other clients might not see the text
    // until later X11 traffic sends it.
    XFlush(display);
    return true;
}
