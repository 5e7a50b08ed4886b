#include "render/screen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/accelerated_device.h"
#include "base/errors.h"
#include "base/machine.h"
#include "base/memory_blocks.h"
#include "base/memory_budget.h"
#include "base/stand_ins.h"
#include "game/game_data.h"
#include "game/shell.h"
#include "game/preferences.h"
#include "interface/command_bar.h"
#include "interface/status_panel.h"
#include "platform/media_layer.h"
#include "platform/window_system.h"
#include "render/drawing_primitives.h"
#include "units/monster_initializers.h"

static constexpr const char* screen_source = "screen";
static constexpr int16_t     minimum_screen_value = 128;
static constexpr int16_t     maximum_screen_value = 341;
static constexpr int16_t     default_screen_value = 256;
static constexpr int16_t     software_refresh_rate = 70;

static const byte_swap_code screen_preferences_codes[] = {
    _begin_bs_array, 1, _4byte, _2byte, _2byte, _2byte, 2, _end_bs_array};

const byte_swap_definition screen_preferences_byte_swap = {
    "screen preferences", sizeof(screen_preferences), screen_preferences_codes};

static preferences_definition screen_preferences_definition = {
    "screen preferences",
    sizeof(screen_preferences),
    2,
    set_default_screen_preferences,
    validate_screen_preferences,
    &screen_preferences_byte_swap,
    nullptr};

static const int16_t size_class_sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}};

static screen_device       devices[maximum_screen_devices];
static int16_t             device_count = 0;
static screen_preferences* preferences = nullptr;
static screen_globals      screen = {false, 0, pixel_format_16_565, -1, -1, default_screen_value,
                                     size_class_640, screen_device_software, 640, 480, 16};
static bool                first_mode_change = true;

// ---- Devices ----

// The display's bits per pixel: the bytes of its pixels, as the window
// system counts a 24-bit visual in 32-bit pixels; 0 when SDL cannot tell.
static int16_t get_display_depth()
{
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0)
        return 0;
    return static_cast<int16_t>(SDL_BYTESPERPIXEL(mode.format) * 8);
}

// A window takes any size, so the software device offers the three sizes of
// the interface at the display's depth.
static bool build_software_device(screen_device* device)
{
    int16_t depth = get_display_depth();
    if (depth == 0)
        return false;
    if (depth < 16)
        depth = 16;
    std::memset(device, 0, sizeof *device);
    device->kind = screen_device_software;
    std::snprintf(device->name, sizeof device->name, "Software X11 Screen");
    for (const auto& size : size_class_sizes)
        device->modes[device->mode_count++] = {0, size[0], size[1], depth, software_refresh_rate};
    device->modes[0].flags = screen_mode_preferred;
    return true;
}

static void scan_screen_devices()
{
    log_message(nullptr, 0, "Scanning for software devices...");
    device_count = 0;
    if (build_software_device(&devices[device_count]))
        device_count++;
    log_message(nullptr, 0, "\tFound %d to use", static_cast<int>(device_count));
}

const screen_device* get_screen_device(int16_t index)
{
    return index >= 0 && index < device_count ? &devices[index] : nullptr;
}

bool screen_mode_usable(int16_t device, int16_t mode)
{
    const screen_device* record = get_screen_device(device);
    return record && mode >= 0 && mode < record->mode_count &&
           !(record->modes[mode].flags & screen_mode_unusable);
}

int16_t first_usable_screen_mode(int16_t device)
{
    const screen_device* record = get_screen_device(device);
    for (int16_t mode = 0; record && mode < record->mode_count; mode++)
        if (screen_mode_usable(device, mode))
            return mode;
    return -1;
}

bool screen_device_has_usable_modes(int16_t index)
{
    if (first_usable_screen_mode(index) != -1)
        return true;
    if (const screen_device* device = get_screen_device(index))
        log_message(nullptr, 0, "Couldn't find any switchable modes for %s", device->name);
    return false;
}

bool get_size_class_size(int16_t size_class, int16_t* width, int16_t* height)
{
    if (size_class < size_class_640 || size_class > size_class_1024)
        return false;
    *width = size_class_sizes[size_class][0];
    *height = size_class_sizes[size_class][1];
    return true;
}

static int16_t find_size_class(int16_t width, int16_t height)
{
    for (int16_t size_class = size_class_640; size_class <= size_class_1024; size_class++)
        if (size_class_sizes[size_class][0] == width && size_class_sizes[size_class][1] == height)
            return size_class;
    return size_class_none;
}

// ---- Preferences ----

void set_default_screen_preferences(void* record)
{
    auto* defaults = static_cast<screen_preferences*>(record);
    int16_t device = 0;
    while (device < device_count && devices[device].kind != screen_device_software)
        device++;
    if (device == device_count) {
        platform_alert();
        std::exit(255);
    }
    int16_t mode = 0;
    for (int16_t i = 0; i < devices[device].mode_count; i++)
        if (devices[device].modes[i].flags & screen_mode_preferred) {
            mode = screen_mode_usable(device, i) ? i : first_usable_screen_mode(device);
            break;
        }
    *defaults = {screen_full_resolution | screen_landscape_smoothing, device, mode,
                 default_screen_value, 0};
}

bool validate_screen_preferences(void* record)
{
    auto* stored = static_cast<screen_preferences*>(record);
    if (screen_mode_usable(stored->device, stored->mode) &&
        stored->value >= minimum_screen_value && stored->value <= maximum_screen_value)
        return true;
    set_default_screen_preferences(stored);
    return false;
}

void load_screen_preferences(screen_preferences* out)
{
    if (const void* record = load_preferences(&screen_preferences_definition))
        std::memcpy(out, record, sizeof *out);
    dispose_preferences(&screen_preferences_definition);
}

void save_screen_preferences(const screen_preferences* in)
{
    if (void* record = load_preferences(&screen_preferences_definition)) {
        std::memcpy(record, in, sizeof *in);
        save_preferences(&screen_preferences_definition);
    }
    dispose_preferences(&screen_preferences_definition);
}

// ---- Modes ----

screen_globals* get_screen_globals()
{
    return &screen;
}

screen_preferences* get_screen_preferences()
{
    return preferences;
}

void set_screen_device_and_mode(int16_t device, int16_t mode)
{
    screen.device_index = device;
    screen.mode_index = mode;
    const screen_device* record = get_screen_device(device);
    if (record && mode >= 0 && mode < record->mode_count) {
        screen.device_kind = record->kind;
        screen.width = record->modes[mode].width;
        screen.height = record->modes[mode].height;
        screen.depth = record->modes[mode].depth;
    } else {
        screen.device_kind = screen_device_software;
        screen.width = size_class_sizes[size_class_640][0];
        screen.height = size_class_sizes[size_class_640][1];
        screen.depth = 16;
    }
    screen.size_class = find_size_class(screen.width, screen.height);
}

void apply_screen_preferences()
{
    screen.device_index = preferences->device;
    screen.mode_index = preferences->mode;
    screen.flags = preferences->flags & (screen_full_resolution | screen_landscape_smoothing);
    screen.value = preferences->value;
}

// The pixel format of the display; 24-bit displays are drawn as 32-bit ones.
static int16_t choose_pixel_format()
{
    int16_t depth = get_display_depth();
    if (depth == 16) {
        SDL_DisplayMode mode;
        SDL_GetDesktopDisplayMode(0, &mode);
        return mode.format == SDL_PIXELFORMAT_RGB565 ? pixel_format_16_565 : pixel_format_16_555;
    }
    if (depth != 32)
        std::fprintf(stderr,
                     "You are running a %d bpp display. If possible, try to switch either to a\n"
                     "16bpp or 32bpp display to drastically improve game performance.\n",
                     depth);
    return depth == 24 || depth == 32 ? pixel_format_32 : pixel_format_16_565;
}

// Stand-in for the drawing buffers over the window: what the game needs of
// them so far is a window of the mode's size with the game's caption.
int16_t allocate_drawing_buffers(int16_t device, int16_t mode)
{
    announce_stand_in_call("screen", "allocate_drawing_buffers");
    set_screen_device_and_mode(device, mode);
    screen.pixel_format = choose_pixel_format();
    SDL_Window* window = get_media_window();
    if (window)
        SDL_SetWindowSize(window, screen.width, screen.height);
    else
        window = SDL_CreateWindow("Vosk II: Greyharrower", SDL_WINDOWPOS_UNDEFINED,
                                  SDL_WINDOWPOS_UNDEFINED, screen.width, screen.height, 0);
    if (!window) {
        std::fprintf(stderr, "allocate_drawing_buffers: SDL_SetVideoMode\n");
        return 1;
    }
    set_media_window(window);
    set_input_grab(get_input_grab(), false);
    return 0;
}

void change_screen_mode(int16_t old_device, int16_t old_mode)
{
    screen_globals old = screen;
    set_screen_device_and_mode(screen.device_index, screen.mode_index);
    bool allocate = first_mode_change;
    if (!first_mode_change) {
        if (screen.device_kind != old.device_kind)
            show_cursor();
        allocate = screen.device_index != old_device || screen.mode_index != old_mode ||
                   screen.size_class != old.size_class || screen.depth != old.depth;
    }
    first_mode_change = false;
    if (allocate)
        allocate_drawing_buffers(screen.device_index, screen.mode_index);

    const screen_device* device = get_screen_device(screen.device_index);
    if (current_game_data && current_game_data->shell_state == shell_state_game && device &&
        screen.mode_index >= 0) {
        const screen_mode& mode = device->modes[screen.mode_index];
        if (mode.refresh_rate)
            log_message(nullptr, 0, "Running %s at %d x %d, %d Hz, %d bit", device->name,
                        mode.width, mode.height, mode.refresh_rate, mode.depth);
        else
            log_message(nullptr, 0, "Running %s at %d x %d, %d bit", device->name, mode.width,
                        mode.height, mode.depth);
    }
}

// The memory budget lays its pools out by the device kind once the screen is
// ready; before that it counts as the software device.
static int16_t screen_device_kind_for_budget()
{
    return screen.ready ? screen.device_kind : 0;
}

void initialize_screen()
{
    set_memory_budget_screen_procedure(screen_device_kind_for_budget);
    // The game draws every pixel itself: the window's surface is plain memory
    // that SDL copies to the window, never a texture of a 3D driver.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    scan_screen_devices();
    if (device_count == 0) {
        log_message(nullptr, 0, "No valid screen devices were found!");
        std::exit(255);
    }
    preferences = static_cast<screen_preferences*>(allocate_block(sizeof(screen_preferences)));
    if (!preferences) {
        report_error(error_out_of_memory, screen_source, __LINE__,
                     "couldn't allocate #%d bytes for screen_prefs",
                     static_cast<int>(sizeof(screen_preferences)));
        return;
    }
    load_screen_preferences(preferences);
    screen.ready = true;
    change_screen_mode(screen.device_index, screen.mode_index);
}

// ---- The window's surface ----

SDL_Surface* get_video_surface()
{
    SDL_Window* window = get_media_window();
    return window ? SDL_GetWindowSurface(window) : nullptr;
}

void get_video_surface_size(int16_t* width, int16_t* height)
{
    SDL_Surface* surface = get_video_surface();
    *width = surface ? static_cast<int16_t>(surface->w) : 0;
    *height = surface ? static_cast<int16_t>(surface->h) : 0;
}

void clear_video_surface()
{
    SDL_Surface* surface = get_video_surface();
    if (!surface)
        return;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    SDL_UpdateWindowSurface(get_media_window());
}

// ---- Rectangles ----

void get_screen_rectangle(rectangle2d* rectangle)
{
    *rectangle = {0, 0, screen.height, screen.width};
}

void get_interface_rectangle(rectangle2d* rectangle)
{
    int16_t width = size_class_sizes[size_class_640][0];
    int16_t height = size_class_sizes[size_class_640][1];
    get_size_class_size(screen.size_class, &width, &height);
    int16_t top = static_cast<int16_t>((screen.height - height) / 2);
    int16_t left = static_cast<int16_t>((screen.width - width) / 2);
    *rectangle = {top, left, static_cast<int16_t>(top + height),
                  static_cast<int16_t>(left + width)};
}

void get_world_view_rectangle(rectangle2d* rectangle)
{
    get_interface_rectangle(rectangle);
    rectangle2d panel;
    if (get_status_panel_rect(&panel) || get_unit_trading_dialog_rectangle(&panel))
        rectangle->top = static_cast<int16_t>(rectangle->top + rectangle_height(&panel));
    if (get_command_bar_rect(&panel))
        rectangle->bottom = static_cast<int16_t>(rectangle->bottom - rectangle_height(&panel));
}

void get_world_view_buffer_rectangle(rectangle2d* rectangle)
{
    rectangle2d interface;
    get_interface_rectangle(&interface);
    get_world_view_rectangle(rectangle);
    offset_rectangle(rectangle, static_cast<int16_t>(-interface.left),
                     static_cast<int16_t>(-interface.top));
    if (!(screen.flags & screen_full_resolution)) {
        rectangle->left = static_cast<int16_t>(rectangle->right - rectangle_width(rectangle) / 2);
        rectangle->top = static_cast<int16_t>(rectangle->bottom - rectangle_height(rectangle) / 2);
    }
}

void get_input_screen_rectangle(rectangle2d* rectangle)
{
    if (is_accelerated_screen_device(screen.device_kind))
        get_interface_rectangle(rectangle);
    else
        get_screen_rectangle(rectangle);
}

// ---- Drawing bitmaps (stand-ins until the bitmaps exist) ----

bitmap_data* get_world_drawing_bitmap(const rectangle2d*)
{
    announce_stand_in_call("screen", "get_world_drawing_bitmap");
    return nullptr;
}

void release_world_drawing_bitmap()
{
    announce_stand_in_call("screen", "release_world_drawing_bitmap");
}

bitmap_data* get_screen_drawing_bitmap(const rectangle2d*)
{
    announce_stand_in_call("screen", "get_screen_drawing_bitmap");
    return nullptr;
}

void release_screen_drawing_bitmap()
{
    announce_stand_in_call("screen", "release_screen_drawing_bitmap");
}

void copy_drawing_bitmap_to_screen(bitmap_data*, bitmap_data*, const rectangle2d*,
                                   const rectangle2d*)
{
    announce_stand_in_call("screen", "copy_drawing_bitmap_to_screen");
}

void toggle_frame_rate_display()
{
    announce_stand_in_call("screen", "toggle_frame_rate_display");
}
