// The screen: the screen devices and their modes, the player's "screen
// preferences", the video mode of the game's window, and where on the screen
// the interface and the world view lie. The menus run at 640 x 480 at full
// resolution; a game runs in the mode the player chose. The game shell
// changes the mode with the shell states and saves the preferences at exit.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "base/byte_swapping.h"
#include "base/world_types.h"
#include "render/render.h"
#include "shapes/bitmaps.h"

constexpr int16_t maximum_screen_devices = 16;
constexpr int16_t maximum_screen_modes = 64;

// Interface size classes.
enum : int16_t
{
    size_class_none = -1,
    size_class_640  = 0, // 640 x 480
    size_class_800  = 1, // 800 x 600
    size_class_1024 = 2  // 1024 x 768
};

// Device kinds: 0 the software device; 1 to 4 accelerated devices, of which
// this platform has none.
enum : int16_t
{
    screen_device_software = 0
};

// Flags of a mode.
enum : uint32_t
{
    screen_mode_preferred = 0x1,
    screen_mode_unusable  = 0x2
};

// Flags of the screen preferences and the screen globals.
enum : uint32_t
{
    screen_full_resolution     = 0x1, // else the world is drawn at half size and doubled
    screen_landscape_smoothing = 0x2,
    screen_device_option       = 0x4  // offered by accelerated devices only
};

struct screen_mode
{
    uint32_t flags;
    int16_t  width;
    int16_t  height;
    int16_t  depth;        // bits per pixel
    int16_t  refresh_rate; // Hz, 0 when not given
};
static_assert(sizeof(screen_mode) == 12);

struct screen_device
{
    int16_t     kind;
    char        name[70];
    int16_t     mode_count;
    screen_mode modes[maximum_screen_modes];
};
static_assert(sizeof(screen_device) == 844);

// The "screen preferences" record, 12 bytes, version 2, stored big-endian.
struct screen_preferences
{
    uint32_t flags;  // screen_full_resolution, screen_landscape_smoothing, screen_device_option
    int16_t  device; // index into the device list
    int16_t  mode;   // index into the device's modes
    int16_t  value;  // 128 to 341, kept for accelerated devices
    int16_t  reserved;
};
static_assert(sizeof(screen_preferences) == 12);

extern const byte_swap_definition screen_preferences_byte_swap;

// The screen's settings for the whole run; the shell compares them before
// and after a state change to know whether the mode must change.
struct screen_globals
{
    bool     ready;        // set at the end of start-up
    uint32_t flags;        // screen_full_resolution, screen_landscape_smoothing
    int16_t  pixel_format; // pixel_format_...
    int16_t  device_index; // -1 until a mode is chosen
    int16_t  mode_index;
    int16_t  value;
    int16_t  size_class;
    int16_t  device_kind;
    int16_t  width;
    int16_t  height;
    int16_t  depth;

    bool operator==(const screen_globals&) const = default;
};

// What the display offers, as SDL tells it (tests hand in their own): the
// desktop's pixel layout and size, whether windows take any size, and else
// the sizes it lists.
struct display_size
{
    int32_t width;
    int32_t height;
};

struct display_information
{
    int32_t      bits_per_pixel;
    int32_t      bytes_per_pixel;
    uint32_t     red_mask;
    uint32_t     green_mask;
    uint32_t     blue_mask;
    int32_t      desktop_width;
    int32_t      desktop_height;
    bool         any_size;
    int32_t      listed_size_count; // at most maximum_screen_modes are taken
    display_size listed_sizes[maximum_screen_modes];
};

// False when the display cannot be asked. Null restores SDL's answer.
typedef bool (*display_query_procedure)(display_information* information);
void set_display_query_for_testing(display_query_procedure query);

// The screen's pixel format for the display: 5-6-5 gives 1, other 16-bit
// layouts 0, 3- and 4-byte pixels 2; 3-byte pixels and any other size warn
// on standard error (the latter then take 1).
int16_t choose_pixel_format(const display_information* information);

// Start-up: lists the devices (exit status 255 when there is none), loads
// the screen preferences and opens the window at 640 x 480.
void initialize_screen();

// The settings and the player's preferences, valid after initialize_screen.
screen_globals*     get_screen_globals();
screen_preferences* get_screen_preferences();

// Stores the indexes and takes kind, size and depth from the mode; both -1
// select the software device at 640 x 480 x 16.
void set_screen_device_and_mode(int16_t device, int16_t mode);

// After the screen globals changed: the window takes the new mode when the
// device, the mode, the size class or the depth changed.
void change_screen_mode(int16_t old_device, int16_t old_mode);

// Copies device, mode, the two flags and the value from the preferences into
// the screen globals.
void apply_screen_preferences();

// Opens the window in the device's mode (full screen unless "windowed" is
// set) and prepares the surface the drawing bitmaps describe: 0, 1 when SDL
// refuses the window, 2 when it cannot make the off-screen surface, 200 for
// an unknown device kind.
int16_t allocate_drawing_buffers(int16_t device, int16_t mode);

// Load the "screen preferences" and copy them into or out of preferences
// (saving the record when storing).
void load_screen_preferences(screen_preferences* preferences);
void save_screen_preferences(const screen_preferences* preferences);

// The record's default and validate procedures.
void set_default_screen_preferences(void* record);
bool validate_screen_preferences(void* record);

// The screen pane of the preferences dialog, called with message 0 (set up),
// 2 (item hit), 3 (accepted, the "screen preferences" are saved) or 4
// (cancelled); true. The new mode takes effect at the next shell-state
// change.
struct dialog_record;
bool screen_preferences_pane(dialog_record* dialog, int16_t message, int16_t item);

// The device list: a device by index (null outside the list), whether a mode
// can be used, a device's first usable mode (-1 none), and whether a device
// has any (logged when it has none).
const screen_device* get_screen_device(int16_t index);
bool                 screen_mode_usable(int16_t device, int16_t mode);
int16_t              first_usable_screen_mode(int16_t device);
bool                 screen_device_has_usable_modes(int16_t index);

// Adds a device to the list; false, with a warning, when it holds 16.
bool add_screen_device(const screen_device* device);

// Width and height of a size class; false for another value.
bool get_size_class_size(int16_t size_class, int16_t* width, int16_t* height);
// Whether the size is exactly one of the three classes.
bool is_size_class_size(int16_t width, int16_t height);

// The surface the drawing bitmaps describe, of the mode's size (the
// window's own, or an off-screen one), and its size (0 x 0 without one).
SDL_Surface* get_video_surface();
void         get_video_surface_size(int16_t* width, int16_t* height);

// Fills the whole picture with black and shows it.
void clear_video_surface();

// The colour tables the fades would work on: a grey ramp after every mode
// change, the visible one a copy of the world's.
const color_table* get_world_color_table();
const color_table* get_interface_color_table();
const color_table* get_visible_color_table();

// Where things lie: the mode's rectangle; the size class's rectangle centred
// in it, which holds every menu and panel; the world view inside the
// interface, less the status panel (or the unit trading dialog) and the
// command bar; that view in drawing-buffer coordinates, halved at half
// resolution keeping its right and bottom edges; and the rectangle in which
// the pointer at the edge scrolls the camera.
void get_screen_rectangle(rectangle2d* rectangle);
void get_interface_rectangle(rectangle2d* rectangle);
void get_world_view_rectangle(rectangle2d* rectangle);
void get_world_view_buffer_rectangle(rectangle2d* rectangle);
void get_input_screen_rectangle(rectangle2d* rectangle);

// The drawing bitmaps: rectangles (counted from the interface rectangle's
// corner) of the drawing surface, flagged half resolution while the world
// is drawn at half size; null without a surface. The world view's and the
// interface's are two records, valid until the next mode change.
bitmap_data* get_world_drawing_bitmap(const rectangle2d* rectangle);
void         release_world_drawing_bitmap();
bitmap_data* get_screen_drawing_bitmap(const rectangle2d* rectangle);
void         release_screen_drawing_bitmap();

// Copies a rectangle of the drawing buffer to the screen, doubling it when
// the sizes differ; with the same bitmap on both sides the view is doubled
// in place. Null bitmaps take the drawing and screen bitmaps.
void copy_drawing_bitmap_to_screen(bitmap_data* source, bitmap_data* destination,
                                   const rectangle2d* source_rectangle,
                                   const rectangle2d* destination_rectangle);

// Shows the destination rectangle (screen coordinates) of the picture in the
// window, doubling the source rectangle onto it first when their sizes
// differ (null bitmaps take the drawing bitmaps). While the game is paused
// and iconified it waits 16 ms and shows nothing.
void present_screen_rect(bitmap_data* source, bitmap_data* destination,
                         const rectangle2d* source_rectangle,
                         const rectangle2d* destination_rectangle);
// Shows the whole picture again (an uncovered or restored window).
void present_whole_screen();
// Tests watch every rectangle (screen coordinates) handed to the window;
// null stops watching.
typedef void (*presentation_observer)(const rectangle2d* rectangle);
void set_presentation_observer_for_testing(presentation_observer observer);

// Delete: the frame-rate display on or off.
void toggle_frame_rate_display();
bool frame_rate_display_shown();
// The post-render procedure of the frame-rate display; the clock is the
// machine's unless a test hands in its own (null restores it).
void draw_debug_overlay(render_view* view);
void set_frame_rate_clock_for_testing(uint32_t (*clock)());
// Tests draw the text in a font of their own; -1 restores the interface's.
void set_frame_rate_font_for_testing(int16_t font);

// The 8-bit red, green and blue of a pixel of a screen format (0 to 2).
void read_screen_pixel(const uint8_t* pixel, int16_t pixel_format, uint8_t* rgb);

// Print: the interface's picture into the first free "screenNN.ppm" (00 to
// 99) of the working directory; nothing when all exist.
void save_screenshot();
