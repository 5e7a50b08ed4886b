#include "platform/media_layer.h"

#include "base/machine.h"
#include "platform/color_cursor.h"

#include <cstring>

static std::atomic<SDL_Window*>        media_window;
static std::atomic<media_event_filter> event_filter;
static std::atomic<post_event_hook>    event_hook;

static std::atomic<uint8_t> key_state[number_of_classic_keys];
static std::atomic<uint8_t> typed_key_state[typed_key_state_entries];
// The typed-key entry each held key set, by scancode, so that its release
// clears the same entry whatever the modifiers are by then; -1 none.
static std::atomic<int16_t>  typed_entry_of_scancode[SDL_NUM_SCANCODES];
static std::atomic<uint32_t> mouse_buttons;
static std::atomic<int32_t>  mouse_x;
static std::atomic<int32_t>  mouse_y;

// The picture's placement in the window; a width of 0 means no clamping.
static std::atomic<int32_t> picture_offset_x, picture_offset_y;
static std::atomic<int32_t> picture_factor{1};
static std::atomic<int32_t> picture_width, picture_height;

constexpr auto relaxed = std::memory_order_relaxed;

struct classic_key_entry
{
    SDL_Keycode key;
    int16_t     symbol;
};

// Keys outside the character range; F1 to F15 and the keypad digits are
// counted on in get_classic_key_symbol.
static const classic_key_entry classic_keys[] = {
    {SDLK_CLEAR, classic_key_clear},
    {SDLK_PAUSE, classic_key_pause},
    {SDLK_KP_PERIOD, classic_key_keypad_period},
    {SDLK_KP_DIVIDE, classic_key_keypad_divide},
    {SDLK_KP_MULTIPLY, classic_key_keypad_multiply},
    {SDLK_KP_MINUS, classic_key_keypad_minus},
    {SDLK_KP_PLUS, classic_key_keypad_plus},
    {SDLK_KP_ENTER, classic_key_keypad_enter},
    {SDLK_KP_EQUALS, classic_key_keypad_equals},
    {SDLK_UP, classic_key_up},
    {SDLK_DOWN, classic_key_down},
    {SDLK_RIGHT, classic_key_right},
    {SDLK_LEFT, classic_key_left},
    {SDLK_INSERT, classic_key_insert},
    {SDLK_HOME, classic_key_home},
    {SDLK_END, classic_key_end},
    {SDLK_PAGEUP, classic_key_page_up},
    {SDLK_PAGEDOWN, classic_key_page_down},
    {SDLK_NUMLOCKCLEAR, classic_key_num_lock},
    {SDLK_CAPSLOCK, classic_key_caps_lock},
    {SDLK_SCROLLLOCK, classic_key_scroll_lock},
    {SDLK_RSHIFT, classic_key_right_shift},
    {SDLK_LSHIFT, classic_key_left_shift},
    {SDLK_RCTRL, classic_key_right_control},
    {SDLK_LCTRL, classic_key_left_control},
    {SDLK_RALT, classic_key_right_alt},
    {SDLK_LALT, classic_key_left_alt},
    {SDLK_LGUI, classic_key_left_super},
    {SDLK_RGUI, classic_key_right_super},
    {SDLK_MODE, classic_key_mode},
    {SDLK_HELP, classic_key_help},
    {SDLK_PRINTSCREEN, classic_key_print},
    {SDLK_SYSREQ, classic_key_system_request},
    {SDLK_MENU, classic_key_menu},
    {SDLK_APPLICATION, classic_key_menu}, // the X server's Menu key
    {SDLK_POWER, classic_key_power},
    {SDLK_UNDO, classic_key_undo},
};

int16_t get_classic_key_symbol(SDL_Keycode key)
{
    if (key >= 0 && key <= 0xFF)
        return static_cast<int16_t>(key);
    if (key >= SDLK_F1 && key <= SDLK_F12)
        return static_cast<int16_t>(classic_key_f1 + (key - SDLK_F1));
    if (key >= SDLK_F13 && key <= SDLK_F15)
        return static_cast<int16_t>(classic_key_f1 + 12 + (key - SDLK_F13));
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9)
        return static_cast<int16_t>(classic_key_keypad_0 + 1 + (key - SDLK_KP_1));
    if (key == SDLK_KP_0)
        return classic_key_keypad_0;
    for (const classic_key_entry& entry : classic_keys)
        if (entry.key == key)
            return entry.symbol;
    return classic_key_none;
}

static bool is_modifier_key(int16_t symbol)
{
    return symbol >= classic_key_right_shift && symbol <= classic_key_mode;
}

// The character a key types with these modifiers on a US keyboard, or -1:
// Shift (and Caps Lock for letters) shifts; other character keys type their
// own code. Keypad keys answer -1, so that they keep the entry of their own
// symbol: as the character they type they would read as the main keyboard's
// key of that character (keypad plus as Shift and equals).
static int32_t get_typed_character(SDL_Keycode key, uint16_t modifiers)
{
    static const char plain[]   = "`1234567890-=[]\\;',./";
    static const char shifted[] = "~!@#$%^&*()_+{}|:\"<>?";
    bool              shift     = (modifiers & KMOD_SHIFT) != 0;
    if (key >= 'a' && key <= 'z')
        return shift != ((modifiers & KMOD_CAPS) != 0) ? key - 'a' + 'A' : key;
    if (key > ' ' && key < 0x7F)
    {
        const char* found = std::strchr(plain, static_cast<char>(key));
        return shift && found ? shifted[found - plain] : key;
    }
    if (key > 0 && (key & SDLK_SCANCODE_MASK) == 0)
        return key;
    return -1;
}

static void clear_typed_key_state()
{
    for (std::atomic<uint8_t>& entry : typed_key_state)
        entry.store(0, relaxed);
    for (std::atomic<int16_t>& entry : typed_entry_of_scancode)
        entry.store(-1, relaxed);
}

static bool is_known_scancode(SDL_Scancode scancode)
{
    return scancode >= 0 && scancode < SDL_NUM_SCANCODES;
}

// Sets the key's entry of the key state; answers its classic symbol.
static int16_t take_key_state(SDL_Keycode key, uint8_t down)
{
    int16_t symbol = get_classic_key_symbol(key);
    if (symbol != classic_key_none)
        key_state[symbol].store(down, relaxed);
    return symbol;
}

static void take_key_down(const SDL_Keysym& keysym)
{
    int16_t symbol    = take_key_state(keysym.sym, 1);
    int32_t character = get_typed_character(keysym.sym, keysym.mod);
    int32_t code      = character >= 0 ? character : symbol;
    if (code < 0)
        return;
    int16_t entry = static_cast<int16_t>(code % typed_key_state_entries);
    typed_key_state[entry].store(1, relaxed);
    if (!is_known_scancode(keysym.scancode))
        return;
    // A repeat after a change of modifiers types another character: the
    // entry of the earlier one would otherwise stay set after the release.
    int16_t earlier = typed_entry_of_scancode[keysym.scancode].exchange(entry, relaxed);
    if (earlier >= 0 && earlier != entry)
        typed_key_state[earlier].store(0, relaxed);
}

static void take_key_up(const SDL_Keysym& keysym)
{
    int16_t symbol = take_key_state(keysym.sym, 0);
    if (is_modifier_key(symbol))
        clear_typed_key_state();
    else if (is_known_scancode(keysym.scancode))
    {
        int16_t entry = typed_entry_of_scancode[keysym.scancode].exchange(-1, relaxed);
        if (entry >= 0)
            typed_key_state[entry].store(0, relaxed);
    }
}

static void take_mouse_position(int32_t x, int32_t y)
{
    mouse_x.store(x, relaxed);
    mouse_y.store(y, relaxed);
}

static void take_mouse_button(const SDL_MouseButtonEvent& event)
{
    // The mask has a bit for buttons 1 to 32; a pushed event may name others.
    if (event.button >= 1 && event.button <= 32)
    {
        uint32_t mask = SDL_BUTTON(event.button);
        if (event.type == SDL_MOUSEBUTTONDOWN)
            mouse_buttons.fetch_or(mask, relaxed);
        else
            mouse_buttons.fetch_and(~mask, relaxed);
    }
    take_mouse_position(event.x, event.y);
}

// Keeps the state from each event as it is queued, then hands the event on.
static int watch_queued_event(void*, SDL_Event* event)
{
    switch (event->type)
    {
    case SDL_KEYDOWN: take_key_down(event->key.keysym); break;
    case SDL_KEYUP: take_key_up(event->key.keysym); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: take_mouse_button(event->button); break;
    case SDL_MOUSEMOTION: take_mouse_position(event->motion.x, event->motion.y); break;
    default: break;
    }
    if (post_event_hook hook = event_hook.load())
        hook(event);
    return 0;
}

void set_media_picture_placement(int32_t offset_x, int32_t offset_y, int32_t factor,
                                 int32_t width, int32_t height)
{
    picture_offset_x.store(offset_x, relaxed);
    picture_offset_y.store(offset_y, relaxed);
    picture_factor.store(factor > 0 ? factor : 1, relaxed);
    picture_width.store(width, relaxed);
    picture_height.store(height, relaxed);
}

static int32_t map_coordinate_to_picture(int32_t value, int32_t offset, int32_t size)
{
    value = (value - offset) / picture_factor.load(relaxed);
    if (size <= 0)
        return value;
    return value < 0 ? 0 : value >= size ? size - 1 : value;
}

void map_window_point_to_picture(int32_t* x, int32_t* y)
{
    *x = map_coordinate_to_picture(*x, picture_offset_x.load(relaxed), picture_width.load(relaxed));
    *y = map_coordinate_to_picture(*y, picture_offset_y.load(relaxed),
                                   picture_height.load(relaxed));
}

void map_picture_point_to_window(int32_t* x, int32_t* y)
{
    int32_t factor = picture_factor.load(relaxed);
    *x = *x * factor + picture_offset_x.load(relaxed);
    *y = *y * factor + picture_offset_y.load(relaxed);
}

// Every mouse position the game sees is one of its picture: the event is
// changed before anything takes it in.
static void map_mouse_event_to_picture(SDL_Event* event)
{
    switch (event->type)
    {
    case SDL_MOUSEMOTION:
        map_window_point_to_picture(&event->motion.x, &event->motion.y);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        map_window_point_to_picture(&event->button.x, &event->button.y);
        break;
    default: break;
    }
}

static int filter_event(void*, SDL_Event* event)
{
    map_mouse_event_to_picture(event);
    media_event_filter filter = event_filter.load();
    return !filter || filter(event);
}

static void reset_input_state()
{
    for (std::atomic<uint8_t>& entry : key_state)
        entry.store(0, relaxed);
    clear_typed_key_state();
    mouse_buttons.store(0, relaxed);
    take_mouse_position(0, 0);
}

bool start_media_layer()
{
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS) != 0)
        return false;
    reset_input_state();
    set_media_picture_placement(0, 0, 1, 0, 0);
    SDL_SetEventFilter(filter_event, nullptr);
    SDL_AddEventWatch(watch_queued_event, nullptr);
    return true;
}

const char* get_media_layer_error() { return SDL_GetError(); }

void shut_down_media_layer()
{
    stop_timer_task();
    SDL_DelEventWatch(watch_queued_event, nullptr);
    set_media_event_filter(nullptr);
    SDL_SetEventFilter(nullptr, nullptr);
    event_hook.store(nullptr);
    media_window.store(nullptr);
    remove_color_cursor(); // SDL_Quit frees it, and a later start must not
    SDL_Quit();
}

void set_media_window(SDL_Window* window) { media_window.store(window); }

SDL_Window* get_media_window() { return media_window.load(); }

void set_media_event_filter(media_event_filter filter)
{
    event_filter.store(filter);
}

void set_post_event_hook(post_event_hook hook)
{
    event_hook.store(hook);
    drop_media_events();
}

void drop_media_events()
{
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

const std::atomic<uint8_t>* get_media_key_state(int32_t* size)
{
    *size = number_of_classic_keys;
    return key_state;
}

const std::atomic<uint8_t>* get_typed_key_state(int32_t* size)
{
    *size = typed_key_state_told_size;
    return typed_key_state;
}

uint32_t get_media_mouse_state(int32_t* x, int32_t* y)
{
    if (x)
        *x = mouse_x.load(relaxed);
    if (y)
        *y = mouse_y.load(relaxed);
    return mouse_buttons.load(relaxed);
}
