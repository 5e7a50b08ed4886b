/*
 * Picks a display mode, gives the game a surface to draw in and shows the drawn rectangles in the
 * window. At start-up initialize_screen scans the devices, loads the preferences and calls
 * change_screen_mode, which makes the surface and the bitmap records again when the mode differs.
 * Drawing code gets bitmap views that point straight into the current SDL surface, so views must
 * be fetched again after a mode change. Presenting then copies from the off-screen surface, if
 * there is one, and updates the window. The screen and surfaces records carry the state that all
 * of this shares; the preferences pane, the frame-rate overlay and the screenshots build on it.
 */
#include "render/screen.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "base/accelerated_device.h"
#include "base/errors.h"
#include "base/machine.h"
#include "base/memory_blocks.h"
#include "base/memory_budget.h"
#include "base/raw_files.h"
#include "base/stand_ins.h"
#include "game/game_data.h"
#include "game/shell.h"
#include "game/preferences.h"
#include "interface/command_bar.h"
#include "interface/controls/choice_controls.h"
#include "interface/controls/list_control.h"
#include "interface/controls/standard_controls.h"
#include "interface/controls/value_controls.h"
#include "interface/interface.h"
#include "interface/status_panel.h"
#include "platform/media_layer.h"
#include "platform/shell_linux.h"
#include "platform/window_system.h"
#include "platform/zorv_config.h"
#include "platform/zorv_paths.h"
#include "render/drawing_primitives.h"
#include "render/fonts.h"
#include "shapes/shading_tables.h"
#include "interface/unit_trading_dialog.h"

static constexpr const char* screen_source = "screen";
static constexpr int16_t     minimum_screen_value = 128;
static constexpr int16_t     maximum_screen_value = 341;
static constexpr int16_t     default_screen_value = 256;
// Written into each mode of the software device; the display is not asked for its real rate.
static constexpr int16_t     software_refresh_rate = 70;
static constexpr int32_t     debug_overlay_priority = 100;
// How long a present call sleeps while the game is paused.
static constexpr uint32_t    paused_present_milliseconds = 16;
static constexpr int         maximum_screenshots = 100;

// Four bytes of flags, then device, mode and value at two bytes each, then two bytes left
// unswapped: 12 in all.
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

// Indexed by size class, width before height. The rows have to ascend, since find_size_class walks
// down from the largest and takes the first that fits.
static const int16_t size_class_sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}};

static screen_device       devices[maximum_screen_devices];
static int16_t             device_count = 0;
static screen_preferences* preferences = nullptr;
// The state before any mode is set: no device or mode chosen (-1), and the 640 by 480 size that
// set_screen_device_and_mode also falls back to.
static screen_globals      screen = {false, 0, pixel_format_16_565, -1, -1, default_screen_value,
                                     size_class_640, screen_device_software, 640, 480, 16};
// Makes the first change_screen_mode allocate even though there is no older mode to compare with.
static bool                first_mode_change = true;

static int16_t first_usable_mode_of(const screen_device& device);

// The largest size class that fits in the size, so that a mode of another
// size shows the interface centred; size_class_none when none fits.
static int16_t find_size_class(int16_t width, int16_t height)
{
    // Both sides have to fit: 1280 by 720 is too low for 1024 by 768 and so gets the 800 by 600
    // class.
    for (int16_t size_class = size_class_1024; size_class >= size_class_640; size_class--)
        if (size_class_sizes[size_class][0] <= width && size_class_sizes[size_class][1] <= height)
            return size_class;
    return size_class_none;
}

// ---- The display ----

// What SDL tells of the display: its desktop mode's pixel layout and size,
// and the sizes it lists.
static bool query_sdl_display(display_information* information)
{
    SDL_DisplayMode desktop;
    int             bits = 0;
    Uint32          alpha_mask = 0;
    *information = {};
    // Asks for display 0 and needs both answers; on failure the caller gets false and must not
    // rely on the record.
    if (SDL_GetDesktopDisplayMode(0, &desktop) != 0 ||
        !SDL_PixelFormatEnumToMasks(desktop.format, &bits, &information->red_mask,
                                    &information->green_mask, &information->blue_mask,
                                    &alpha_mask))
        return false;
    information->bits_per_pixel = bits;
    // Both the format choice and the mode depth go by this byte count, not by the bit count.
    information->bytes_per_pixel = SDL_BYTESPERPIXEL(desktop.format);
    information->desktop_width = desktop.w;
    information->desktop_height = desktop.h;
    // SDL2 windows take any size; the listed sizes are for displays whose
    // windows cannot.
    information->any_size = true;
    return true;
}

static display_query_procedure display_query = query_sdl_display;

void set_display_query_for_testing(display_query_procedure query)
{
    // Null puts the SDL query back.
    display_query = query ? query : query_sdl_display;
}

// The display's bits per pixel as the device's modes give it: its bytes of a
// pixel, as the window system counts a 24-bit visual in 32-bit pixels.
static int16_t get_display_depth(const display_information& information)
{
    int32_t depth = information.bytes_per_pixel * 8;
    // Held between 16 and the largest 16-bit value, so a display of one byte a pixel still counts
    // as 16 and one of four bytes as 32.
    return static_cast<int16_t>(depth < 16 ? 16 : depth > INT16_MAX ? INT16_MAX : depth);
}

static bool fits_in_int16(int32_t value)
{
    // Mode sizes are stored in 16 bits; a width of 40000 would turn negative in the cast.
    return value > 0 && value <= INT16_MAX;
}

// ---- Devices ----

// A window takes any size, so the software device offers the three sizes of
// the interface at the display's depth; a display that lists its sizes
// gives one mode per listed size, unusable when no size class fits in it.
static bool build_software_device(screen_device* device)
{
    display_information information;
    if (!display_query(&information))
        return false;
    int16_t depth = get_display_depth(information);
    // Clears mode_count too, which the loops below use as the place of the next mode.
    std::memset(device, 0, sizeof *device);
    device->kind = screen_device_software;
    std::snprintf(device->name, sizeof device->name, "Software X11 Screen");
    if (information.any_size) {
        for (const auto& size : size_class_sizes)
            device->modes[device->mode_count++] = {0, size[0], size[1], depth,
                                                   software_refresh_rate};
        // The smallest size, 640 by 480, is the one the default preferences pick.
        device->modes[0].flags = screen_mode_preferred;
        return true;
    }
    // Cut to the room in the device's mode table. Sizes that are skipped in the loop take no
    // entry, because mode_count moves on only for accepted ones.
    int32_t listed = std::min<int32_t>(information.listed_size_count, maximum_screen_modes);
    for (int32_t i = 0; i < listed; i++) {
        int32_t width = information.listed_sizes[i].width;
        int32_t height = information.listed_sizes[i].height;
        if (!fits_in_int16(width) || !fits_in_int16(height))
            continue;
        screen_mode& mode = device->modes[device->mode_count++];
        mode = {0, static_cast<int16_t>(width), static_cast<int16_t>(height), 16,
                software_refresh_rate};
        // The mode keeps its place in the table and is only flagged; mode_usable filters it out
        // wherever a mode is chosen.
        if (find_size_class(mode.width, mode.height) == size_class_none)
            mode.flags = screen_mode_unusable;
    }
    return true;
}

bool add_screen_device(const screen_device* device)
{
    if (device_count >= maximum_screen_devices) {
        log_message(nullptr, 0, "Found too many screen devices!");
        return false;
    }
    // The record is copied, so the caller may pass a local one, as the scan does.
    devices[device_count++] = *device;
    return true;
}

static void scan_screen_devices()
{
    log_message(nullptr, 0, "Scanning for software devices...");
    // A new scan starts from an empty table, so devices added earlier are gone and old device
    // indexes no longer hold.
    device_count = 0;
    screen_device device;
    // A device without a usable mode could never be chosen.
    if (build_software_device(&device) && first_usable_mode_of(device) != -1)
        add_screen_device(&device);
    log_message(nullptr, 0, "\tFound %d to use", static_cast<int>(device_count));
}

const screen_device* get_screen_device(int16_t index)
{
    // Null past the last device is also what ends the loop over devices in the preferences pane.
    return index >= 0 && index < device_count ? &devices[index] : nullptr;
}

static bool mode_usable(const screen_device& device, int16_t mode)
{
    // The range is checked before the flags are read, so -1 and indexes left from another device
    // simply count as unusable.
    return mode >= 0 && mode < device.mode_count &&
           !(device.modes[mode].flags & screen_mode_unusable);
}

static int16_t first_usable_mode_of(const screen_device& device)
{
    for (int16_t mode = 0; mode < device.mode_count; mode++)
        if (mode_usable(device, mode))
            return mode;
    return -1;
}

bool screen_mode_usable(int16_t device, int16_t mode)
{
    const screen_device* record = get_screen_device(device);
    return record && mode_usable(*record, mode);
}

int16_t first_usable_screen_mode(int16_t device)
{
    const screen_device* record = get_screen_device(device);
    return record ? first_usable_mode_of(*record) : -1;
}

bool screen_device_has_usable_modes(int16_t index)
{
    // A device index that does not exist returns false without a message, as there is no name to
    // log.
    if (first_usable_screen_mode(index) != -1)
        return true;
    if (const screen_device* device = get_screen_device(index))
        log_message(nullptr, 0, "Couldn't find any switchable modes for %s", device->name);
    return false;
}

bool get_size_class_size(int16_t size_class, int16_t* width, int16_t* height)
{
    // The outputs stay untouched for an unknown class; get_interface_rectangle relies on this to
    // keep its 640 by 480 start values.
    if (size_class < size_class_640 || size_class > size_class_1024)
        return false;
    *width = size_class_sizes[size_class][0];
    *height = size_class_sizes[size_class][1];
    return true;
}

bool is_size_class_size(int16_t width, int16_t height)
{
    for (const auto& size : size_class_sizes)
        if (size[0] == width && size[1] == height)
            return true;
    return false;
}

// ---- Preferences ----

void set_default_screen_preferences(void* record)
{
    auto* defaults = static_cast<screen_preferences*>(record);
    int16_t device = 0;
    while (device < device_count && devices[device].kind != screen_device_software)
        device++;
    // The defaults need a software device. Without one there is no mode to offer, and the program
    // ends.
    if (device == device_count) {
        platform_alert();
        std::exit(255);
    }
    // Without a preferred mode the first usable one, which mode 0 of a
    // listed-size device need not be.
    int16_t mode = first_usable_screen_mode(device);
    for (int16_t i = 0; i < devices[device].mode_count; i++)
        if (devices[device].modes[i].flags & screen_mode_preferred) {
            // The first preferred mode settles the search even when it is unusable; the first
            // usable mode then stands in for it.
            mode = screen_mode_usable(device, i) ? i : first_usable_screen_mode(device);
            break;
        }
    *defaults = {screen_full_resolution | screen_landscape_smoothing, device, mode,
                 default_screen_value, 0};
}

bool validate_screen_preferences(void* record)
{
    auto* stored = static_cast<screen_preferences*>(record);
    // Checked against the devices of the current scan, so the scan has to come before the
    // preferences are loaded. A record that fails is replaced as a whole by the defaults, good
    // fields included.
    if (screen_mode_usable(stored->device, stored->mode) &&
        stored->value >= minimum_screen_value && stored->value <= maximum_screen_value)
        return true;
    set_default_screen_preferences(stored);
    return false;
}

void load_screen_preferences(screen_preferences* out)
{
    // The record is copied out before it is disposed of. When loading gives null, out keeps what
    // it held.
    if (const void* record = load_preferences(&screen_preferences_definition))
        std::memcpy(out, record, sizeof *out);
    dispose_preferences(&screen_preferences_definition);
}

void save_screen_preferences(const screen_preferences* in)
{
    // Loading first provides the record to overwrite; if that fails nothing is saved, and the
    // caller is not told.
    if (void* record = load_preferences(&screen_preferences_definition)) {
        std::memcpy(record, in, sizeof *in);
        save_preferences(&screen_preferences_definition);
    }
    dispose_preferences(&screen_preferences_definition);
}

// ---- The screen pane of the preferences dialog ----

enum : int16_t
{
    // These are item ids passed to the dialog calls, so the gaps between them matter and they
    // cannot be renumbered freely.
    full_resolution_checkbox = 7,
    smoothing_checkbox = 8,
    device_list = 10,
    value_label = 11,
    value_slider = 12,
    mode_list = 19,
    device_option_checkbox = 21
};
// The slider runs over twice the stored range of 128 to 341. The pane doubles the value when it
// opens and halves it when it saves.
constexpr int32_t minimum_slider_value = 256;
constexpr int32_t maximum_slider_value = 682;

static void prepare_unsorted_list(dialog_record* dialog, int16_t id)
{
    // With sorting and the compare procedure off, devices and modes are listed in the order they
    // are added.
    set_string_list_sorted(dialog, id, false);
    set_list_compare_proc(dialog, id, nullptr);
    set_list_flag(dialog, id, list_click_keeps_selection, true);
    set_list_flag(dialog, id, list_draws_frame, false);
}

// The device's usable modes, the wanted one selected when it is usable,
// else the first usable one.
static void fill_mode_list(dialog_record* dialog, int16_t device, int16_t wanted)
{
    // Cleared before the device is looked up, so an unknown device leaves an empty list and not
    // the modes of the one before.
    clear_list(dialog, mode_list);
    const screen_device* record = get_screen_device(device);
    if (!record)
        return;
    for (int16_t mode = 0; mode < record->mode_count && mode < maximum_screen_modes; mode++) {
        if (!screen_mode_usable(device, mode))
            continue;
        const screen_mode& entry = record->modes[mode];
        char size[64], text[80];
        if (entry.refresh_rate)
            bounded_sprintf(size, "%d x %d, %d Hz", entry.width, entry.height, entry.refresh_rate);
        else
            bounded_sprintf(size, "%d x %d", entry.width, entry.height);
        if (entry.flags & screen_mode_preferred)
            bounded_sprintf(text, "|i%s|p", size);
        else
            copy_string(text, size, sizeof text);
        // The mode's index is the item's id. Unusable modes are left out of the list, yet the
        // selected id still indexes the device's mode table directly.
        add_string_list_item(dialog, mode_list, text, mode, true);
    }
    // This also catches an id of -1 or one carried over from another device.
    if (!screen_mode_usable(device, wanted))
        wanted = first_usable_screen_mode(device);
    select_string_list_id(dialog, mode_list, wanted);
}

// What only accelerated devices offer: the option and the value.
static void show_device_offers(dialog_record* dialog)
{
    set_dialog_control_active(dialog, device_option_checkbox, false);
    // Cleared as well as disabled, so that saving the pane reads the option as off.
    set_checkbox_state(dialog, device_option_checkbox, false);
    set_dialog_control_active(dialog, value_slider, false);
    set_dialog_control_active(dialog, value_label, false);
}

bool screen_preferences_pane(dialog_record* dialog, int16_t message, int16_t item)
{
    // The local name hides the file's pointer of the same name. It is the record the rest of the
    // game reads, so changes made here are live before they are saved.
    screen_preferences* preferences = get_screen_preferences();
    // Message 0 fills the controls, 2 answers a change of the item and 3 stores the settings;
    // other messages do nothing.
    switch (message) {
    case 0: {
        prepare_unsorted_list(dialog, device_list);
        // Devices without a usable mode are left out of the list, but the others keep their table
        // index as id.
        for (int16_t device = 0; get_screen_device(device); device++)
            if (screen_device_has_usable_modes(device))
                add_string_list_item(dialog, device_list, get_screen_device(device)->name, device,
                                     true);
        select_string_list_id(dialog, device_list, preferences->device);
        prepare_unsorted_list(dialog, mode_list);
        fill_mode_list(dialog, preferences->device, preferences->mode);
        set_checkbox_state(dialog, full_resolution_checkbox,
                           (preferences->flags & screen_full_resolution) != 0);
        set_checkbox_state(dialog, smoothing_checkbox,
                           (preferences->flags & screen_landscape_smoothing) != 0);
        set_slider_range(dialog, value_slider, minimum_slider_value, maximum_slider_value);
        set_slider_value(dialog, value_slider, preferences->value * 2);
        show_device_offers(dialog);
        break;
    }
    case 2:
        if (item == device_list) {
            const int32_t device = get_selected_string_list_id(dialog, device_list);
            // The selected mode is read as an argument, before fill_mode_list clears the list, so
            // the choice survives when the new device has a usable mode of that index.
            if (device >= 0)
                fill_mode_list(dialog, static_cast<int16_t>(device),
                               static_cast<int16_t>(get_selected_string_list_id(dialog, mode_list)));
            show_device_offers(dialog);
        }
        break;
    case 3: {
        const int32_t device = get_selected_string_list_id(dialog, device_list);
        const int32_t mode = get_selected_string_list_id(dialog, mode_list);
        // Without a selection in both lists the old pair stays, because a device and a mode only
        // make sense together; the flags and the value are stored either way.
        if (device >= 0 && mode >= 0) {
            preferences->device = static_cast<int16_t>(device);
            preferences->mode = static_cast<int16_t>(mode);
        }
        // Rebuilt from the three checkboxes, so any other bit in the old flags is lost on saving.
        uint32_t flags = 0;
        if (get_checkbox_state(dialog, full_resolution_checkbox))
            flags |= screen_full_resolution;
        if (get_checkbox_state(dialog, smoothing_checkbox))
            flags |= screen_landscape_smoothing;
        if (get_checkbox_state(dialog, device_option_checkbox))
            flags |= screen_device_option;
        preferences->flags = flags;
        preferences->value = static_cast<int16_t>(get_slider_value(dialog, value_slider) / 2);
        // Writes the choice to the preferences only. The display itself changes once
        // apply_screen_preferences and change_screen_mode are called.
        save_screen_preferences(preferences);
        break;
    }
    default:
        break;
    }
    return true;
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
    // The indexes are kept even when they name no mode; the size, depth and kind then come from
    // the fallback, so the screen record always has a size to work with.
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
    // Worked out last, from the width and height just set, so it cannot disagree with them.
    screen.size_class = find_size_class(screen.width, screen.height);
}

void apply_screen_preferences()
{
    // Copies the choice without working out the new size or depth; change_screen_mode does that
    // from these indexes. The preferences must have been allocated by initialize_screen.
    screen.device_index = preferences->device;
    screen.mode_index = preferences->mode;
    // The device option is masked out and does not reach the running screen.
    screen.flags = preferences->flags & (screen_full_resolution | screen_landscape_smoothing);
    screen.value = preferences->value;
}

// ---- Pixel formats and surfaces ----

static void warn_of_slow_display(int32_t bits_per_pixel)
{
    std::fprintf(stderr,
                 "You are running a %d bpp display. If possible, try to switch either to a\n"
                 "16bpp or 32bpp display to drastically improve game performance.\n",
                 static_cast<int>(bits_per_pixel));
}

int16_t choose_pixel_format(const display_information* information)
{
    // Goes by the bytes of a pixel. The result is the layout the game draws in, which need not be
    // the display's: for a display of three bytes a pixel the game draws in 32 bits and SDL
    // converts when the picture is copied.
    switch (information->bytes_per_pixel) {
    case 2:
        // All three masks have to match the 5-6-5 layout; any other 2-byte display, such as one
        // with red at 0x7C00, is taken as 5-5-5.
        return information->red_mask == 0xF800 && information->green_mask == 0x07E0 &&
                       information->blue_mask == 0x001F
                   ? pixel_format_16_565
                   : pixel_format_16_555;
    case 3:
        warn_of_slow_display(information->bits_per_pixel);
        return pixel_format_32;
    case 4:
        return pixel_format_32;
    default:
        // Displays of one byte a pixel end up here, and so does the all-zero record used when the
        // query failed.
        warn_of_slow_display(information->bits_per_pixel);
        return pixel_format_16_565;
    }
}

// The SDL layout of each of the screen's formats.
static Uint32 get_sdl_pixel_format(int16_t pixel_format)
{
    switch (pixel_format) {
    case pixel_format_16_555: return SDL_PIXELFORMAT_RGB555;
    case pixel_format_16_565: return SDL_PIXELFORMAT_RGB565;
    default: return SDL_PIXELFORMAT_RGB888; // 0x00RRGGBB
    }
}

// Where the picture of the mode lies in the window: the window's own surface
// when it has the mode's size and layout, else an off-screen surface that
// presenting copies (scaled in full screen) into the window's surface.
struct screen_surfaces
{
    SDL_Window*  window;
    SDL_Surface* off_screen;     // null when the window's surface is drawn into
    // In a window the factor is 1 and both offsets are 0, so the same arithmetic serves both
    // cases.
    int32_t      factor;         // full screen: the picture's scale and place
    int32_t      offset_x;
    int32_t      offset_y;
    bool         full_screen;
    bool         window_framed; // the window has its frame
};

// Starts as framed, matching a newly created window, so the first fit_window_to_screen removes the
// frame only when it has to.
static screen_surfaces surfaces = {nullptr, nullptr, 1, 0, 0, false, true};

// SDL makes the window's surface again whenever the window's size changes
// and frees the old one, so it is never kept.
static SDL_Surface* get_window_surface()
{
    return surfaces.window ? SDL_GetWindowSurface(surfaces.window) : nullptr;
}

// The surface the drawing bitmaps describe.
static SDL_Surface* get_drawing_surface()
{
    // Null as long as there is no window, so callers have to check it.
    return surfaces.off_screen ? surfaces.off_screen : get_window_surface();
}

static bool surface_is_of_mode(const SDL_Surface* surface)
{
    // The layout counts as much as the size: drawing code writes pixels in screen.pixel_format,
    // and a surface of another layout would show wrong colours.
    return surface && surface->w == screen.width && surface->h == screen.height &&
           surface->format->format == get_sdl_pixel_format(screen.pixel_format);
}

// Sets the icon from the data directory; without a readable one the window
// has none.
static void set_window_icon(SDL_Window* window)
{
    if (SDL_Surface* icon = SDL_LoadBMP(zorv_getdatafile("icon.bmp"))) {
        SDL_SetWindowIcon(window, icon);
        // SDL makes its own copy for the window, so the loaded picture can go at once.
        SDL_FreeSurface(icon);
    }
}

// Creates the window, or gives it the mode's size; null when SDL refuses.
static SDL_Window* prepare_window(bool full_screen)
{
    // One window serves all modes and is kept by the media layer, so a mode change reuses it.
    SDL_Window* window = get_media_window();
    if (!window) {
        Uint32 flags = SDL_WINDOW_SHOWN | (full_screen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        window = SDL_CreateWindow("Vosk II: Greyharrower", SDL_WINDOWPOS_UNDEFINED,
                                  SDL_WINDOWPOS_UNDEFINED, screen.width, screen.height, flags);
        if (!window)
            return nullptr;
        set_window_icon(window);
        set_media_window(window);
    } else if (!full_screen) {
        // A full-screen window keeps the desktop's size; the picture is placed inside it instead.
        SDL_SetWindowSize(window, screen.width, screen.height);
    }
    return window;
}

// Full screen shows the mode's picture enlarged by the largest whole factor
// that fits the desktop, centred; the display's own mode never changes.
static void place_picture(const display_information& display)
{
    surfaces.factor = 1;
    surfaces.offset_x = 0;
    surfaces.offset_y = 0;
    if (surfaces.full_screen && display.desktop_width > 0 && display.desktop_height > 0) {
        // The smaller of the two whole factors fits both ways. On a 1920 by 1080 desktop 640 by
        // 480 gives 3 and 2, so the picture is doubled to 1280 by 960 and placed at 320, 60.
        int32_t factor = std::min(display.desktop_width / screen.width,
                                  display.desktop_height / screen.height);
        // A mode larger than the desktop divides to 0 and is shown at its own size from the top
        // left corner, with what lies outside cut off.
        surfaces.factor = std::max(factor, 1);
        surfaces.offset_x = std::max((display.desktop_width - screen.width * surfaces.factor) / 2, 0);
        surfaces.offset_y =
            std::max((display.desktop_height - screen.height * surfaces.factor) / 2, 0);
    }
    // The media layer is given the same placement that presenting uses, so both must be changed
    // together.
    set_media_picture_placement(surfaces.offset_x, surfaces.offset_y, surfaces.factor,
                                screen.width, screen.height);
}

// The off-screen surface of the mode's size and format, made again only when
// either changed; false when SDL cannot make it.
static bool prepare_off_screen_surface()
{
    // A surface that still fits is kept with its old picture; only a new one starts out black.
    if (surface_is_of_mode(surfaces.off_screen))
        return true;
    if (surfaces.off_screen)
        SDL_FreeSurface(surfaces.off_screen);
    // The result is stored even when it is null, so no pointer to the freed surface remains and
    // get_drawing_surface falls back to the window's own.
    surfaces.off_screen = SDL_CreateRGBSurfaceWithFormat(0, screen.width, screen.height, 32,
                                                         get_sdl_pixel_format(screen.pixel_format));
    if (!surfaces.off_screen)
        return false;
    // Copies replace the window's pixels and are not mixed with them.
    SDL_SetSurfaceBlendMode(surfaces.off_screen, SDL_BLENDMODE_NONE);
    SDL_FillRect(surfaces.off_screen, nullptr, 0);
    return true;
}

// A window as large as the X screen loses its frame and holds the pointer;
// a smaller one gets its frame back.
static void fit_window_to_screen()
{
    int16_t screen_width, screen_height;
    // Full screen has no frame to manage, and without a known screen size the window stays as it
    // is.
    if (surfaces.full_screen || !get_screen_size(&screen_width, &screen_height))
        return;
    bool fills_screen = screen_width == screen.width && screen_height == screen.height;
    // window_framed remembers what was done last, so the frame and the focus are touched only when
    // the state changes, not on every mode change.
    if (fills_screen && surfaces.window_framed) {
        remove_window_decorations();
        raise_and_focus_window();
        surfaces.window_framed = false;
    } else if (!fills_screen && !surfaces.window_framed) {
        restore_window_decorations();
        raise_and_focus_window();
        surfaces.window_framed = true;
    }
}

// Returns 0 when done, 1 without a window or its surface, 2 without the off-screen surface and 200
// for an unknown device kind. At start-up change_screen_mode treats just 1 as fatal.
int16_t allocate_drawing_buffers(int16_t device, int16_t mode)
{
    set_screen_device_and_mode(device, mode);
    if (screen.device_kind != screen_device_software) {
        // This kind succeeds without any window or surface being made here.
        if (screen.device_kind == 4)
            return 0;
        std::fprintf(stderr, "Unknown rasterizer\n");
        return 200;
    }
    display_information display;
    // A failed query is replaced by zeros: the format becomes 5-6-5 and the picture is placed at
    // factor 1 without offsets.
    if (!display_query(&display))
        display = {};
    screen.pixel_format = choose_pixel_format(&display);
    surfaces.full_screen = !zorv_getconfig_bool("windowed");

    SDL_Window* window = prepare_window(surfaces.full_screen);
    if (!window) {
        std::fprintf(stderr, "allocate_drawing_buffers: SDL_SetVideoMode\n");
        return 1;
    }
    surfaces.window = window;
    // Fetched after prepare_window, because a resize there makes SDL replace the surface.
    SDL_Surface* window_surface = get_window_surface();
    if (!window_surface) {
        std::fprintf(stderr, "allocate_drawing_buffers: SDL_SetVideoMode\n");
        return 1;
    }
    place_picture(display);
    int16_t result = 0;
    // A window of the right size and layout is drawn into directly, which saves the copy when
    // presenting. Full screen goes off screen even at matching size, since the picture may be
    // scaled and moved.
    if (!surfaces.full_screen && surface_is_of_mode(window_surface)) {
        if (surfaces.off_screen)
            SDL_FreeSurface(surfaces.off_screen);
        surfaces.off_screen = nullptr;
    } else if (!prepare_off_screen_surface()) {
        std::fprintf(stderr, "allocate_drawing_buffers: SDL_AllocSurface\n");
        // Does not return yet: the window is still cleared and fitted to the screen before the
        // caller learns of the failure.
        result = 2;
    }
    SDL_FillRect(window_surface, nullptr, 0);
    fit_window_to_screen();
    // Comes after the fitting, which settles window_framed. A frameless window grabs the input in
    // any case; a framed one keeps the grab it had.
    set_input_grab(!surfaces.window_framed || get_input_grab(), !surfaces.window_framed);
    return result;
}

// ---- Mode changes ----

// Frame-rate overlay: kind 0 off, 1 the frame rate.
constexpr int16_t frame_rate_ring_size = 20;

// A ring of the last 20 draw times. The index names the next slot to overwrite, which is also the
// oldest time once the ring is full.
struct frame_rate_overlay
{
    int16_t  kind;
    uint32_t stamps[frame_rate_ring_size];
    int16_t  index;
    int16_t  frames_counted;
};

static frame_rate_overlay overlay = {};
static uint32_t           (*overlay_clock)() = machine_tick_count;

static void reset_frame_rate_counters()
{
    // The old stamps may stay, because the count of 0 keeps them from being used until all have
    // been overwritten.
    overlay.index = 0;
    overlay.frames_counted = 0;
}

static color_table* world_color_table = nullptr;
static color_table* interface_color_table = nullptr;
static color_table* visible_color_table = nullptr;

const color_table* get_world_color_table()
{
    return world_color_table;
}

const color_table* get_interface_color_table()
{
    return interface_color_table;
}

const color_table* get_visible_color_table()
{
    return visible_color_table;
}

// A ramp of 32 greys from black to white, stamped with the time it was made.
static void fill_grey_ramp(color_table* table)
{
    constexpr int32_t levels = 32;
    table->count = levels;
    table->unused[0] = static_cast<int32_t>(machine_tick_count());
    for (int32_t i = 0; i < levels; i++) {
        // Dividing by 31 and not 32 makes the last entry full white: entry 1 is 2114 and entry 31
        // is 65535.
        uint16_t grey = static_cast<uint16_t>(i * 65535 / (levels - 1));
        set_rgb_color(&table->colors[i], grey, grey, grey);
    }
}

static bitmap_data* world_bitmap = nullptr;
static bitmap_data* screen_bitmap = nullptr;

static void free_drawing_bitmaps()
{
    // Frees the records alone. The pixels they describe belong to the SDL surface.
    if (world_bitmap)
        free_block(world_bitmap);
    if (screen_bitmap)
        free_block(screen_bitmap);
    world_bitmap = nullptr;
    screen_bitmap = nullptr;
}

// The two bitmap records describe rectangles of the drawing surface; their
// pixels stay the surface's.
static void allocate_drawing_bitmaps()
{
    world_bitmap = static_cast<bitmap_data*>(allocate_block(sizeof(bitmap_data)));
    screen_bitmap = static_cast<bitmap_data*>(allocate_block(sizeof(bitmap_data)));
    // Both records or neither: if one is missing the other is freed too, and
    // describe_drawing_rectangle then returns null for both.
    if (world_bitmap && screen_bitmap)
        return;
    platform_alert();
    report_error(error_out_of_memory, screen_source, __LINE__,
                 "couldn't allocate #%d bytes for the drawing bitmaps",
                 static_cast<int>(2 * sizeof(bitmap_data)));
    free_drawing_bitmaps();
}

static void log_running_mode()
{
    const screen_device* device = get_screen_device(screen.device_index);
    // Logs only while the game proper is running, and only when the indexes name a real mode.
    if (!current_game_data || current_game_data->shell_state != shell_state_game || !device ||
        screen.mode_index < 0 || screen.mode_index >= device->mode_count)
        return;
    const screen_mode& mode = device->modes[screen.mode_index];
    if (mode.refresh_rate)
        log_message(nullptr, 0, "Running %s at %d x %d, %d Hz, %d bit", device->name, mode.width,
                    mode.height, mode.refresh_rate, mode.depth);
    else
        log_message(nullptr, 0, "Running %s at %d x %d, %d bit", device->name, mode.width,
                    mode.height, mode.depth);
}

// The old device and mode are passed in because the screen record may already hold the new ones,
// for instance after apply_screen_preferences.
void change_screen_mode(int16_t old_device, int16_t old_mode)
{
    // Copied before the next line works out the kind, size class and depth anew, so the two states
    // can be compared.
    screen_globals old = screen;
    set_screen_device_and_mode(screen.device_index, screen.mode_index);
    bool first = first_mode_change;
    bool allocate = first;
    if (!first) {
        if (screen.device_kind != old.device_kind)
            show_cursor();
        // The same indexes are not enough to keep the surfaces; the size class or depth behind
        // them may have changed.
        allocate = screen.device_index != old_device || screen.mode_index != old_mode ||
                   screen.size_class != old.size_class || screen.depth != old.depth;
    }
    first_mode_change = false;
    if (allocate) {
        // Bitmap pointers fetched before this point are dead afterwards, as the records are freed
        // and made again.
        free_drawing_bitmaps();
        // At start-up there is no earlier window to go on with.
        if (allocate_drawing_buffers(screen.device_index, screen.mode_index) == 1 && first)
            std::exit(1);
        allocate_drawing_bitmaps();
        // Has to follow the allocation, which is where the pixel format is chosen for the display.
        set_shapes_screen_format(screen.pixel_format);
    }
    if (world_color_table && visible_color_table) {
        // Done on every call, even when nothing was allocated. The visible table becomes a copy of
        // the world's, and the interface table is left alone.
        fill_grey_ramp(world_color_table);
        std::memcpy(visible_color_table, world_color_table, sizeof *visible_color_table);
    }
    // Times from before the change would spoil the rate, so the overlay counts 20 new frames
    // first.
    reset_frame_rate_counters();
    log_running_mode();
    note_screen_mode_change();
}

// The memory budget lays its pools out by the device kind once the screen is
// ready; before that it counts as the software device.
static int16_t screen_device_kind_for_budget()
{
    return screen.ready ? screen.device_kind : 0;
}

// Start-up allocations are fatal when they fail.
static void* allocate_screen_block(int32_t size, const char* name)
{
    void* block = allocate_block(size);
    if (!block)
        report_error(error_out_of_memory, screen_source, __LINE__,
                     "couldn't allocate #%d bytes for %s", static_cast<int>(size), name);
    return block;
}

void initialize_screen()
{
    set_memory_budget_screen_procedure(screen_device_kind_for_budget);
    // The game draws every pixel itself: the window's surface is plain memory
    // that SDL copies to the window, never a texture of a 3D driver.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Runs before the preferences are loaded, since validating them and making defaults both look
    // at the device table.
    scan_screen_devices();
    if (device_count == 0) {
        log_message(nullptr, 0, "No valid screen devices were found!");
        std::exit(255);
    }
    preferences = static_cast<screen_preferences*>(
        allocate_screen_block(sizeof(screen_preferences), "screen_prefs"));
    world_color_table = static_cast<color_table*>(
        allocate_screen_block(sizeof(color_table), "world_color_table"));
    visible_color_table = static_cast<color_table*>(
        allocate_screen_block(sizeof(color_table), "visible_color_table"));
    interface_color_table = static_cast<color_table*>(
        allocate_screen_block(sizeof(color_table), "interface_color_table"));
    // If any block is missing the screen stays unready and no mode is set.
    if (!preferences || !world_color_table || !visible_color_table || !interface_color_table)
        return;
    std::memset(world_color_table, 0, sizeof *world_color_table);
    std::memset(visible_color_table, 0, sizeof *visible_color_table);
    std::memset(interface_color_table, 0, sizeof *interface_color_table);
    add_post_render_callback(debug_overlay_priority, draw_debug_overlay);
    load_screen_preferences(preferences);
    // Set before the mode change, so that the memory budget sees the real device kind from then
    // on.
    screen.ready = true;
    // The loaded preferences are not applied here. Unless the indexes were set earlier they are
    // -1, and the first mode is the 640 by 480 fallback.
    change_screen_mode(screen.device_index, screen.mode_index);
}

// ---- The video surface ----

SDL_Surface* get_video_surface()
{
    return get_drawing_surface();
}

void get_video_surface_size(int16_t* width, int16_t* height)
{
    // Without a surface both sides come out as 0.
    SDL_Surface* surface = get_drawing_surface();
    *width = surface ? static_cast<int16_t>(surface->w) : 0;
    *height = surface ? static_cast<int16_t>(surface->h) : 0;
}

void clear_video_surface()
{
    if (SDL_Surface* surface = get_drawing_surface())
        SDL_FillRect(surface, nullptr, 0);
    present_whole_screen();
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
    // With no fitting size class the 640 by 480 start values remain.
    get_size_class_size(screen.size_class, &width, &height);
    // Centres the interface: a 1280 by 720 screen has the 800 by 600 class, so top is 60 and left
    // is 240.
    int16_t top = static_cast<int16_t>((screen.height - height) / 2);
    int16_t left = static_cast<int16_t>((screen.width - width) / 2);
    *rectangle = {top, left, static_cast<int16_t>(top + height),
                  static_cast<int16_t>(left + width)};
}

void get_world_view_rectangle(rectangle2d* rectangle)
{
    get_interface_rectangle(rectangle);
    rectangle2d panel;
    // The trading dialog is asked only when there is no status panel, so at most one of them takes
    // height from the top.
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
    // Turns screen positions into positions from the interface's corner, which is what the drawing
    // bitmaps expect.
    offset_rectangle(rectangle, static_cast<int16_t>(-interface.left),
                     static_cast<int16_t>(-interface.top));
    if (!(screen.flags & screen_full_resolution)) {
        // At half resolution the world is drawn into the lower right quarter: 640 by 480 at 0, 0
        // becomes 320 by 240 at 320, 240. present_screen_rect doubles it later, because the sizes
        // then differ.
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

// ---- Drawing bitmaps ----

// Describes the rectangle (relative to the interface rectangle, which holds
// the drawing buffer) of the drawing surface, cut to the surface; null
// without a surface or a bitmap record.
static bitmap_data* describe_drawing_rectangle(bitmap_data* bitmap, const rectangle2d* rectangle)
{
    SDL_Surface* surface = get_drawing_surface();
    // The bitmap record stores the row length in 16 bits, so a surface with longer rows cannot be
    // described and gives null.
    if (!bitmap || !surface || surface->pitch > INT16_MAX)
        return nullptr;
    rectangle2d interface;
    get_interface_rectangle(&interface);
    // The corner is moved inside the surface and the far edges are cut. On a surface 640 wide,
    // with the interface at 0, a rectangle from 600 to 700 becomes 40 wide, and one entirely
    // outside becomes 0 wide, not negative.
    int32_t left = std::clamp(interface.left + rectangle->left, 0, surface->w);
    int32_t top = std::clamp(interface.top + rectangle->top, 0, surface->h);
    int32_t right = std::min(interface.left + rectangle->right, surface->w);
    int32_t bottom = std::min(interface.top + rectangle->bottom, surface->h);
    int32_t width = std::max(right - left, 0);
    int32_t height = std::max(bottom - top, 0);
    uint8_t* first_row = static_cast<uint8_t*>(surface->pixels) +
                         static_cast<int64_t>(top) * surface->pitch +
                         static_cast<int64_t>(left) * surface->format->BytesPerPixel;
    // Taken from the screen's setting, not from the rectangle's size, so the screen bitmap carries
    // the flag as well.
    uint16_t flags = screen.flags & screen_full_resolution ? 0 : bitmap_flag_half_resolution;
    initialize_bitmap_view(bitmap, first_row, static_cast<int16_t>(width),
                           static_cast<int16_t>(height), static_cast<int16_t>(surface->pitch),
                           screen.pixel_format, flags);
    return bitmap;
}

// Every call rewrites the same record, so a pointer from an earlier call then describes the new
// rectangle.
bitmap_data* get_world_drawing_bitmap(const rectangle2d* rectangle)
{
    return describe_drawing_rectangle(world_bitmap, rectangle);
}

// The view owns no pixels, so there is nothing to give back.
void release_world_drawing_bitmap() {}

// Uses a record of its own, which lets a world view and a screen view be held together, as
// doubling needs.
bitmap_data* get_screen_drawing_bitmap(const rectangle2d* rectangle)
{
    return describe_drawing_rectangle(screen_bitmap, rectangle);
}

void release_screen_drawing_bitmap() {}

// ---- Presentation ----

static presentation_observer observe_presentation = nullptr;

void set_presentation_observer_for_testing(presentation_observer observer)
{
    observe_presentation = observer;
}

// Shows the rectangle of the picture (screen coordinates) in the window: the
// off-screen surface is copied there first, scaled in full screen.
static void show_picture_rectangle(const rectangle2d* rectangle)
{
    // Called before any check, so it sees each request even when there is no window.
    if (observe_presentation)
        observe_presentation(rectangle);
    SDL_Surface* window_surface = get_window_surface();
    if (!window_surface)
        return;
    SDL_Rect area = {rectangle->left, rectangle->top, rectangle_width(rectangle),
                     rectangle_height(rectangle)};
    if (area.w <= 0 || area.h <= 0)
        return;
    // With factor 2 and offsets 320 and 60, a 100 by 50 area at 10, 20 is shown at 340, 100 with a
    // size of 200 by 100.
    SDL_Rect shown = {surfaces.offset_x + area.x * surfaces.factor,
                      surfaces.offset_y + area.y * surfaces.factor, area.w * surfaces.factor,
                      area.h * surfaces.factor};
    // Without an off-screen surface the picture was drawn into the window's surface already, and
    // updating it is all that remains.
    if (surfaces.off_screen) {
        if (surfaces.factor == 1)
            SDL_BlitSurface(surfaces.off_screen, &area, window_surface, &shown);
        else
            SDL_BlitScaled(surfaces.off_screen, &area, window_surface, &shown);
    }
    // SDL refuses rectangles reaching outside the window.
    SDL_Rect window_area = {0, 0, window_surface->w, window_surface->h};
    SDL_Rect update;
    // A rectangle wholly outside the window is dropped here.
    if (SDL_IntersectRect(&shown, &window_area, &update))
        SDL_UpdateWindowSurfaceRects(surfaces.window, &update, 1);
}

void present_whole_screen()
{
    SDL_Surface* window_surface = get_window_surface();
    if (!window_surface)
        return;
    rectangle2d whole;
    get_screen_rectangle(&whole);
    if (!surfaces.full_screen) {
        show_picture_rectangle(&whole);
        return;
    }
    // Full screen: the black around the picture too.
    SDL_FillRect(window_surface, nullptr, 0);
    // Has to follow the fill, which also blackens the picture's place. It updates just the
    // picture, so the whole surface is updated once more for the margins.
    show_picture_rectangle(&whole);
    SDL_UpdateWindowSurface(surfaces.window);
}

static bool same_size(const rectangle2d* a, const rectangle2d* b)
{
    return rectangle_width(a) == rectangle_width(b) && rectangle_height(a) == rectangle_height(b);
}

void present_screen_rect(bitmap_data* source, bitmap_data* destination,
                         const rectangle2d* source_rectangle,
                         const rectangle2d* destination_rectangle)
{
    // Nothing is shown while paused; the delay keeps a caller that presents in a loop from using
    // the whole processor.
    if (system_is_paused()) {
        SDL_Delay(paused_present_milliseconds);
        return;
    }
    // Different sizes mean that the world was drawn small and has to be doubled into place. At
    // equal sizes the picture is where it belongs and is only shown.
    if (!same_size(source_rectangle, destination_rectangle)) {
        // Views are made only when the caller passed neither bitmap. With just one of them nothing
        // is doubled, though the rectangle is still shown.
        if (!source && !destination) {
            // The destination is given on the screen, the bitmaps count from
            // the interface's corner.
            rectangle2d interface;
            get_interface_rectangle(&interface);
            rectangle2d in_buffer = *destination_rectangle;
            offset_rectangle(&in_buffer, static_cast<int16_t>(-interface.left),
                             static_cast<int16_t>(-interface.top));
            destination = get_screen_drawing_bitmap(&in_buffer);
            // Used as given, because the source rectangle already counts from the interface's
            // corner.
            source = get_world_drawing_bitmap(source_rectangle);
        }
        if (source && destination)
            double_bitmap(source, destination);
    }
    show_picture_rectangle(destination_rectangle);
}

void copy_drawing_bitmap_to_screen(bitmap_data* source, bitmap_data* destination,
                                   const rectangle2d* source_rectangle,
                                   const rectangle2d* destination_rectangle)
{
    // One bitmap as both source and destination is doubled within itself below, and nothing is
    // shown then. Every other call, null included, goes through presenting.
    if (!source || source != destination) {
        present_screen_rect(source, destination, source_rectangle, destination_rectangle);
        return;
    }
    // Local views leave the caller's record as it was. If either rectangle cannot be narrowed,
    // nothing is copied.
    bitmap_data from, to;
    if (narrow_bitmap_view(&from, source, source_rectangle->left, source_rectangle->top,
                           rectangle_width(source_rectangle), rectangle_height(source_rectangle)) &&
        narrow_bitmap_view(&to, destination, destination_rectangle->left,
                           destination_rectangle->top, rectangle_width(destination_rectangle),
                           rectangle_height(destination_rectangle)))
        double_bitmap(&from, &to);
}

// ---- The frame-rate overlay ----

void toggle_frame_rate_display()
{
    overlay.kind = overlay.kind ? 0 : 1;
}

bool frame_rate_display_shown()
{
    return overlay.kind != 0;
}

void set_frame_rate_clock_for_testing(uint32_t (*clock)())
{
    overlay_clock = clock ? clock : machine_tick_count;
}

static int16_t overlay_font_for_testing = -1;

void set_frame_rate_font_for_testing(int16_t font)
{
    overlay_font_for_testing = font;
}

// The text after one more frame: "--" until 20 frames are counted (or when
// they took no time), then the rate over the last 20.
static void format_frame_rate(char* text, size_t size)
{
    uint32_t now = overlay_clock();
    // Read before the slot is overwritten, because this slot holds the time of 20 frames ago.
    uint32_t twenty_frames_ago = overlay.stamps[overlay.index];
    overlay.stamps[overlay.index] = now;
    overlay.index = static_cast<int16_t>((overlay.index + 1) % frame_rate_ring_size);
    // Taken before the count goes up, so the first 20 calls give "--" and call 21 is the first
    // with a rate.
    bool counted = overlay.frames_counted >= frame_rate_ring_size;
    if (!counted)
        overlay.frames_counted++;
    // Unsigned subtraction stays right when the clock wraps past its largest value. A span of 400
    // milliseconds gives 20 * 1000 / 400, or 50.00 fps.
    uint32_t span = now - twenty_frames_ago;
    if (!counted || span == 0)
        std::snprintf(text, size, "--");
    else
        std::snprintf(text, size, "%3.2f fps", frame_rate_ring_size * 1000.0 / span);
}

void draw_debug_overlay(render_view* view)
{
    if (overlay.kind == 0) {
        // Reset on every frame while off, so switching the overlay on starts a clean count and
        // does not include the time it was hidden.
        reset_frame_rate_counters();
        return;
    }
    char text[32];
    // Runs before the destination is checked, so a frame without one still counts.
    format_frame_rate(text, sizeof text);
    const bitmap_data* destination = view->destination;
    if (!destination)
        return;
    rectangle2d whole = {0, 0, destination->height, destination->width};
    int16_t font = overlay_font_for_testing != -1 ? overlay_font_for_testing : get_interface_font(2);
    draw_text(view->destination, nullptr, &whole, nullptr, font, -1, &rgb_white,
              text, text_right_aligned | text_wrapped, 0);
}

// ---- Screenshots ----

void read_screen_pixel(const uint8_t* pixel, int16_t pixel_format, uint8_t* rgb)
{
    if (pixel_format == pixel_format_32) {
        uint32_t p;
        // Copied bytewise, so the pixel's address need not be aligned for a 32-bit read.
        std::memcpy(&p, pixel, sizeof p);
        rgb[0] = static_cast<uint8_t>((p >> 16) & 0xFF);
        rgb[1] = static_cast<uint8_t>((p >> 8) & 0xFF);
        rgb[2] = static_cast<uint8_t>(p & 0xFF);
        return;
    }
    uint16_t p;
    std::memcpy(&p, pixel, sizeof p);
    if (pixel_format == pixel_format_16_555) {
        // Moves the five red bits to the top of the byte: 0x7C00 becomes 0xF8. The low bits stay
        // 0, so full white reads as 248 and not 255.
        rgb[0] = static_cast<uint8_t>((p >> 7) & 0xF8);
        rgb[1] = static_cast<uint8_t>((p >> 2) & 0xF8);
    } else {
        rgb[0] = static_cast<uint8_t>((p >> 8) & 0xF8);
        // Green has six bits in this layout, so its mask keeps one more and the largest value is
        // 252.
        rgb[1] = static_cast<uint8_t>((p >> 3) & 0xFC);
    }
    // Blue lies in the lowest five bits of both 16-bit layouts, so one line serves them.
    rgb[2] = static_cast<uint8_t>((p << 3) & 0xF8);
}

// The interface's picture as a PPM file in a block the caller frees; null
// without memory or a surface.
static uint8_t* build_screenshot(int64_t* size)
{
    rectangle2d interface;
    get_interface_rectangle(&interface);
    // Shifted to start at 0, 0, because describe_drawing_rectangle adds the interface's corner
    // again.
    offset_rectangle(&interface, static_cast<int16_t>(-interface.left),
                     static_cast<int16_t>(-interface.top));
    bitmap_data  picture;
    SDL_Surface* surface = get_drawing_surface();
    // Describes into a local record, so taking a screenshot does not disturb the world and screen
    // views.
    if (!surface || !describe_drawing_rectangle(&picture, &interface))
        return nullptr;
    char header[64];
    int  header_length =
        std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", picture.width, picture.height);
    // Three bytes a pixel and no padding between rows: 640 by 480 needs 921600 bytes and a header
    // of 15.
    int64_t  row_bytes = int64_t{picture.width} * 3;
    *size = header_length + row_bytes * picture.height;
    auto* file = static_cast<uint8_t*>(allocate_block(*size));
    if (!file)
        return nullptr;
    std::memcpy(file, header, static_cast<size_t>(header_length));
    int32_t bytes_per_pixel = surface->format->BytesPerPixel;
    // Remembers whether the lock was really taken, so that the unlock below matches it.
    bool    locked = SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) == 0;
    for (int32_t row = 0; row < picture.height; row++) {
        const uint8_t* pixel = bitmap_row_address(&picture, row);
        uint8_t*       out = file + header_length + row * row_bytes;
        for (int32_t column = 0; column < picture.width; column++, out += 3)
            read_screen_pixel(pixel + column * bytes_per_pixel, picture.pixel_format, out);
    }
    if (locked)
        SDL_UnlockSurface(surface);
    return file;
}

// The first free "screenNN.ppm"; -1 when all hundred exist or the file
// cannot be made. Made exclusively, so that a name taken meanwhile or a link
// planted under it is never written through.
static int create_screenshot_file()
{
    for (int number = 0; number < maximum_screenshots; number++) {
        char name[32];
        // The name has no directory, so the file lands in the current one.
        std::snprintf(name, sizeof name, "screen%02d.ppm", number);
        int file = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        // Only an existing file leads on to the next number. Any other error, such as a directory
        // that cannot be written, would meet every name alike and ends the search with -1.
        if (file >= 0 || errno != EEXIST)
            return file;
    }
    return -1;
}

void save_screenshot()
{
    if (is_accelerated_screen_device(screen.device_kind))
        return;
    int64_t  size = 0;
    uint8_t* picture = build_screenshot(&size);
    if (!picture)
        return;
    // The picture is complete in memory before a file is made, so a failed build leaves no empty
    // file and uses up no number.
    int file = create_screenshot_file();
    if (file >= 0) {
        int error;
        write_all_bytes(file, picture, size, &error);
        close(file);
    }
    // Reached whether or not a file could be made, since the block from build_screenshot belongs
    // to this function.
    free_block(picture);
}
