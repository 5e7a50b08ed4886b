/*
 * Draws a small picture of the map in the view's top right corner, with unit blips, flags, the
 * camera's outline and players' lines. Preprocessing makes two recoloured copies of the map's
 * picture, for relation and team colours; a refresh composes an 8-bit working bitmap from one, and
 * the render callback copies it to the view through that mode's colour table. Clicks go the other
 * way, from mouse to picture pixel to stroke point, target or camera move. All state sits in one
 * block behind globals: it must be allocated at start-up, then preprocessed for a map before
 * anything shows.
 */
#include "interface/overhead_map.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "base/errors.h"
#include "base/memory_blocks.h"
#include "base/world_math.h"
#include "game/flags.h"
#include "game/game_data.h"
#include "game/players.h"
#include "game/recording.h"
#include "game/shell.h"
#include "interface/interface_messages.h"
#include "interface/status_panel.h"
#include "platform/zorv_config.h"
#include "render/bitmap_copies.h"
#include "render/camera_modes.h"
#include "render/drawing_primitives.h"
#include "render/observer.h"
#include "render/render.h"
#include "shapes/bitmaps.h"
#include "shapes/collections.h"
#include "shapes/shading_tables.h"
#include "shapes/table_builders.h"
#include "tags/string_lists.h"
#include "units/monster_commands.h"
#include "units/monster_definitions.h"
#include "units/monster_visibility.h"
#include "units/monsters.h"
#include "world/mesh.h"
#include "world/objects.h"

static const char overhead_map_source[] = "overhead_map.cpp";

static constexpr int16_t default_maximum_size = 128;
static constexpr int16_t relation_slot_count = 6;
static constexpr int16_t maximum_blips = 400;
static constexpr int32_t refresh_ticks = 15;
static constexpr int32_t blink_ticks = 16;
// A running fade has steps 0 to 14 and step 15 ends it, so opening or closing from step 0 takes 15
// calls of handle_overhead_map_click.
static constexpr int16_t last_step = 14;
static constexpr tag     mode_names_list = 'inom';

// Map header flags the overhead map reads.
static constexpr uint32_t mesh_flag_explored_only = 0x00080000;
// Has an effect only together with the flag above: the working bitmap may then be as large as the
// source instead of at most 128 by 128.
static constexpr uint32_t mesh_flag_explored_at_full_size = 0x08000000;

// The blip slots.
enum : int16_t
{
    slot_camera = 0,
    slot_allied = 1,
    slot_neutral = 2,
    slot_drawing = 3,
    slot_own = 4,
    slot_enemy = 5,
    // Teams share their numbers with the last two relation slots: 4 and 5 mean own and enemy in
    // mode 0, but teams 0 and 1 in mode 1. With three teams, mode 1 uses slots 0 to 6.
    slot_first_team = 4
};

// Slot colours: the first row, or the second with the "alt-colors" option.
static const rgb_color slot_colors[2][relation_slot_count] = {
    {{0xffff, 0xffff, 0, 0},
     {0, 0, 0xffff, 0},
     {0xffff, 0xffff, 0, 0},
     {0xffff, 0, 0, 0},
     {0, 0xffff, 0, 0},
     {0xffff, 0, 0, 0}},
    {{0, 0xffff, 0xffff, 0},
     {0, 0, 0xffff, 0},
     {0, 0xffff, 0xffff, 0},
     {0xffff, 0, 0, 0},
     {0, 0xffff, 0xffff, 0},
     {0xffff, 0, 0, 0}},
};

// A colour mode (0 relation colours, 1 team colours): the palette indexes
// taken over for the slots, the pixel colour table the picture is drawn
// through, and the picture repainted so that no pixel uses a slot's index.
struct overhead_color_mode
{
    uint32_t* pixel_table; // 256 entries in the screen's format
    uint8_t*  pixels;      // width × height
    // A slot at or past this count has no palette index in the mode; unit blips with such a slot
    // are skipped and flags fall back to neutral.
    int16_t   slot_count;
    uint8_t   slots[maximum_overhead_map_slots];
    rgb_color slot_colors[maximum_overhead_map_slots];
};

// The list is rebuilt at each refresh. It keeps no position: that is read from the object when the
// blip is drawn.
struct overhead_blip
{
    int16_t object;
    int16_t slot;
};

// Preprocessing zeroes the whole block for a new map. The buffers in modes and picture are owned
// here, so they must be freed before that or they leak.
struct overhead_map_globals
{
    int32_t             valid;
    int32_t             explored_only;
    int32_t             half_resolution;
    int16_t             open_state;
    int32_t             step;
    int32_t             last_blink_time;   // real ticks
    int32_t             last_refresh_time; // game time
    int32_t             last_refresh_real_time;
    int32_t             refreshed;
    int32_t             blink;
    int32_t             press; // 0 none, 1 began outside, 2 inside
    rectangle2d         screen_rect;
    // Where the working bitmap's top left pixel lies in the source picture; both stay 0 unless
    // only explored ground is shown.
    int16_t             crop_x, crop_y;
    // Shift that centres the explored part on the screen; negative values move the picture left or
    // up.
    int16_t             centre_x, centre_y;
    int16_t             width, height; // of the source picture
    overhead_color_mode modes[2];
    int16_t             colour_mode;
    // Becomes colour_mode at the next refresh and not at once, because the pixels already composed
    // hold palette indexes of the current mode.
    int16_t             requested_colour_mode;
    bitmap_data*        picture; // the working bitmap, 8-bit
    int32_t             drawing_tool;
    // Remembers that elimination has switched the colours once, so that the player can switch back
    // afterwards.
    int32_t             team_colours_forced;
    int32_t             stroke_time;
    int16_t             stroke_length;
    // The extra place is for the {0, 0} that send_stroke writes after the last point of a full
    // stroke.
    overhead_map_point  stroke[maximum_overhead_map_stroke + 1];
    int16_t             drawing_length;
    // The points of all strokes in one row, with {0, 0} ending a stroke. Refreshes redraw the
    // lines from here.
    overhead_map_point  drawing[maximum_overhead_map_drawing];
    int32_t             target_pending;
    world_point2d       target;
    int16_t             max_width, max_height;
    int16_t             blip_count;
    overhead_blip       blips[maximum_blips];
    int32_t             observer_mode;
};

// Stays null until start-up, and afterwards if the allocation fails; the public functions that use
// the block test this first and then do nothing.
static overhead_map_globals* globals = nullptr;
static int16_t               color_row = 0; // 1 with "alt-colors"

static int32_t real_ticks_now()
{
    // Relaxed order is enough, since the tick count is used by itself and no other data depends on
    // when it is read.
    return current_game_data->real_ticks.load(std::memory_order_relaxed);
}

// ---- Conversions ----

point2d world_to_overhead_pixel(const world_point2d* point, int32_t width, int32_t height,
                                int32_t world_width, int32_t world_height)
{
    // The product is taken in 64 bits so that large worlds cannot overflow it. The x axis is
    // mirrored: with 128 pixels and a world 12800 wide, x 6400 gives 127 * 6400 / 12800 = 63, and
    // so pixel 127 - 63 = 64.
    const int64_t x = world_width > 0 ? int64_t{width - 1} * point->x / world_width : 0;
    const int64_t y = world_height > 0 ? int64_t{height - 1} * point->y / world_height : 0;
    // Points off the map give pixels outside the picture; clamping keeps them from wrapping round
    // to a pixel inside it when they are narrowed to 16 bits.
    return {static_cast<int16_t>(std::clamp<int64_t>(width - 1 - x, INT16_MIN, INT16_MAX)),
            static_cast<int16_t>(std::clamp<int64_t>(y, INT16_MIN, INT16_MAX))};
}

world_point2d overhead_pixel_to_world(int32_t x, int32_t y, int32_t width, int32_t height,
                                      int32_t world_width, int32_t world_height)
{
    if (width <= 0 || height <= 0)
        return {0, 0};
    // Undoes the mirroring, and the -1 keeps the result inside the world: with 128 pixels and a
    // world 12800 wide, pixel 0 gives 12799 and pixel 127 gives 12800 - 12700 - 1 = 99.
    return {static_cast<int32_t>(world_width - int64_t{x} * world_width / width - 1),
            static_cast<int32_t>(int64_t{y} * world_height / height)};
}

static int32_t world_width()
{
    return int32_t{get_mesh_width()} * mesh_cell_world_size;
}

static int32_t world_height()
{
    return int32_t{get_mesh_height_in_cells()} * mesh_cell_world_size;
}

// A world point as a pixel of the working bitmap.
static point2d world_to_picture(const world_point2d* point)
{
    point2d pixel =
        world_to_overhead_pixel(point, globals->width, globals->height, world_width(), world_height());
    // The conversion gives a pixel of the whole source picture, so the window's corner is taken
    // off. The result may lie outside the bitmap, and plot_block clips it.
    pixel.x = static_cast<int16_t>(pixel.x - globals->crop_x);
    pixel.y = static_cast<int16_t>(pixel.y - globals->crop_y);
    return pixel;
}

// ---- Preparation ----

static int64_t color_distance(const rgb_color* a, const rgb_color* b)
{
    const int64_t red = (a->red >> 4) - (b->red >> 4);
    const int64_t green = (a->green >> 4) - (b->green >> 4);
    const int64_t blue = (a->blue >> 4) - (b->blue >> 4);
    // A weighted squared distance in which green counts most and blue least; no root is needed, as
    // the values are only compared.
    return 2 * red * red + 5 * green * green + blue * blue;
}

// The nearest entry of the table that is neither the index itself nor taken.
static int16_t find_nearest_other_color(const color_table* table, const bool* taken, int16_t index,
                                        const rgb_color* color)
{
    int16_t best = -1;
    int64_t best_distance = INT64_MAX;
    // Starts at 1 because index 0 is the clear pixel: a repaint with it would punch holes in the
    // picture. Of equally near colours the lowest index wins, and -1 comes back when no entry is
    // left.
    for (int16_t n = 1; n < std::min<int32_t>(table->count, 256); n++) {
        if (n == index || taken[n])
            continue;
        const int64_t distance = color_distance(color, &table->colors[n]);
        if (distance < best_distance) {
            best = n;
            best_distance = distance;
        }
    }
    return best;
}

// The slot colours of the mode: the row's, and in mode 1 the captains'.
static rgb_color slot_color(int16_t mode, int16_t slot)
{
    // Slots below 4 keep their fixed colours in both modes. A team without a captain falls through
    // to the fixed table, or to white past its six entries.
    if (mode == 1 && slot >= slot_first_team) {
        const team_data*   team = get_team_data(static_cast<int16_t>(slot - slot_first_team));
        const player_data* captain = team ? get_player_data(team->captain) : nullptr;
        if (captain)
            return captain->appearance.primary_color;
    }
    return slot < relation_slot_count ? slot_colors[color_row][slot] : rgb_white;
}

// Takes the least used palette indexes for the mode's slots (index 0 stays:
// it is the clear pixel) and repaints their pixels with the nearest other
// colour. The histogram covers 256 indexes; entries past the table count as
// unused black.
static bool build_color_mode(int16_t mode, const bitmap_data* source, const color_table* table)
{
    overhead_color_mode* colors = &globals->modes[mode];
    const int32_t        area = int32_t{source->width} * source->height;
    colors->pixels = static_cast<uint8_t*>(allocate_block(area));
    colors->pixel_table = static_cast<uint32_t*>(allocate_block(256 * sizeof(uint32_t)));
    // Whatever was allocated stays in the mode, for the caller to release with free_color_modes.
    if (!colors->pixels || !colors->pixel_table)
        return false;
    // Copying row by row packs the pixels without padding, so that later code can find a pixel at
    // row * width + column.
    for (int16_t row = 0; row < source->height; row++)
        std::memcpy(colors->pixels + row * source->width, bitmap_row_address(source, row),
                    static_cast<size_t>(source->width));
    // Works on a zeroed copy, so indexes past the collection's colours read as black and the
    // collection's own table is left unchanged.
    color_table palette = {};
    palette.count = std::min<int32_t>(std::max<int32_t>(table->count, 0), 256);
    std::memcpy(palette.colors, table->colors, sizeof(rgb_color) * static_cast<size_t>(palette.count));

    int32_t counts[256] = {};
    bool    taken[256] = {};
    for (int32_t n = 0; n < area; n++)
        counts[colors->pixels[n]]++;
    // The highest possible count keeps the clear index from being picked as least used; the slots
    // taken below are shut out in the same way.
    counts[0] = INT32_MAX;
    colors->slot_count = mode == 0 ? relation_slot_count
                                   : static_cast<int16_t>(slot_first_team + get_team_count());
    colors->slot_count = std::min(colors->slot_count, maximum_overhead_map_slots);
    for (int16_t slot = 0; slot < colors->slot_count; slot++) {
        int16_t least = 1;
        // Only a strictly lower count replaces the choice, so among equally rare indexes the
        // lowest is taken.
        for (int16_t n = 2; n < 256; n++)
            if (counts[n] < counts[least])
                least = n;
        colors->slots[slot] = static_cast<uint8_t>(least);
        counts[least] = INT32_MAX;
        taken[least] = true;
        const rgb_color old_color = palette.colors[least];
        palette.colors[least] = rgb_black;
        // Taken indexes are skipped, so a repaint cannot bring back a pixel with the index of an
        // earlier slot.
        const int16_t nearest = find_nearest_other_color(&palette, taken, least, &old_color);
        // Counts are not updated by the repaint, so a later slot may pick the very index used
        // here. That still works, since its own pass scans the pixels as they are by then and
        // moves the repainted ones on as well.
        for (int32_t n = 0; n < area && nearest != -1; n++)
            if (colors->pixels[n] == least)
                colors->pixels[n] = static_cast<uint8_t>(nearest);
    }
    const int16_t format = get_shapes_pixel_format();
    for (int16_t n = 0; n < 256; n++) {
        const rgb_color* color = n < palette.count ? &palette.colors[n] : &rgb_black;
        colors->pixel_table[n] = pack_pixel_color(format, color->red, color->green, color->blue, false);
    }
    // Must follow the loop above, which fills in the picture's colours for all 256 indexes; here
    // the taken ones get their slot's colour instead.
    for (int16_t slot = 0; slot < colors->slot_count; slot++) {
        colors->slot_colors[slot] = slot_color(mode, slot);
        const rgb_color* color = &colors->slot_colors[slot];
        colors->pixel_table[colors->slots[slot]] =
            pack_pixel_color(format, color->red, color->green, color->blue, false);
    }
    return true;
}

static bool network_game()
{
    return current_game_data->game_mode == game_mode_network;
}

static bool replay_of_network_game()
{
    return current_game_data->game_mode == game_mode_replay && !replay_recorded_single_player();
}

static const bitmap_data* find_source_picture()
{
    const mesh_header* header = get_mesh_header();
    const int16_t      collection = header ? header->overhead_map_collection_index : -1;
    if (collection == -1 || !sequence_index_valid(collection, 0))
        return nullptr;
    // The checks on this bitmap matter to the code that follows: it copies rows as plain bytes and
    // counts each byte as a palette index, which needs 8 bits per pixel and no run-length packing.
    const bitmap_data* source = get_sequence_bitmap(collection, 0, 0, 0, nullptr, nullptr);
    // Narrower than 2 pixels would divide by 0 once halved.
    if (!source || source->width < 2 || source->height < 2 ||
        source->width > maximum_overhead_map_picture_size ||
        source->height > maximum_overhead_map_picture_size || source->bit_depth != 8 ||
        (source->flags & bitmap_flag_run_length))
        return nullptr;
    return source;
}

static void free_color_modes()
{
    // Clearing the entries after freeing them makes a second call harmless, which matters because
    // both the failure path and the disposal come here.
    for (overhead_color_mode& colors : globals->modes) {
        if (colors.pixels)
            free_block(colors.pixels);
        if (colors.pixel_table)
            free_block(colors.pixel_table);
        colors = {};
    }
}

void preprocess_overhead_map()
{
    if (!globals)
        return;
    // Has to come before the block is zeroed, as the pointers to the last map's buffers would be
    // lost otherwise.
    dispose_overhead_map_for_map();
    std::memset(globals, 0, sizeof *globals);
    globals->max_width = globals->max_height = default_maximum_size;
    const bitmap_data* source = find_source_picture();
    // A network player without a team watches all sides, so relation colours would say little;
    // such a player starts in team colours, as does a replay of a network game.
    const bool observer = network_game() && get_local_team_index() == -1;
    globals->colour_mode = globals->requested_colour_mode =
        (replay_of_network_game() || observer) ? 1 : 0;
    globals->observer_mode = observer;
    const uint32_t flags = get_mesh_flags();
    globals->explored_only = (flags & mesh_flag_explored_only) != 0;
    bool ready = source != nullptr;
    if (source) {
        globals->width = source->width;
        globals->height = source->height;
        if (globals->explored_only && (flags & mesh_flag_explored_at_full_size)) {
            globals->max_width = source->width;
            globals->max_height = source->height;
        }
        // With explored-only the bitmap is a window on the source: a 200 by 100 picture gets a
        // window of 128 by 100. Otherwise it has the source's full size.
        const int16_t width = globals->explored_only ? std::min(source->width, globals->max_width)
                                                     : source->width;
        const int16_t height = globals->explored_only
                                   ? std::min(source->height, globals->max_height)
                                   : source->height;
        globals->picture = new_bitmap(width, height, width, pixel_format_8_index,
                                      bitmap_flag_transparent);
        const color_table* table = get_collection_color_table(
            get_mesh_header()->overhead_map_collection_index);
        // Evaluation stops at the first failure, so the second mode may never be built; the
        // cleanup below copes with missing buffers.
        ready = globals->picture && table && build_color_mode(0, source, table) &&
                build_color_mode(1, source, table);
    }
    if (!ready) {
        free_color_modes();
        if (globals->picture)
            dispose_bitmap(globals->picture);
        globals->picture = nullptr;
        post_interface_message("### overhead map preprocessing failed");
        return;
    }
    globals->valid = true;
}

void dispose_overhead_map_for_map()
{
    if (!globals)
        return;
    // Cleared first, so that clicks and drawing ignore the map from here on until another one has
    // been prepared.
    globals->valid = false;
    free_color_modes();
    if (globals->picture)
        dispose_bitmap(globals->picture);
    globals->picture = nullptr;
}

// ---- Opening and closing ----

void set_overhead_map_open(bool open)
{
    if (!globals)
        return;
    // Closing the map puts the drawing tool away, which also sends the points of a stroke still
    // being drawn.
    if (!open && globals->drawing_tool)
        set_drawing_tool(false);
    switch (globals->open_state) {
    case overhead_map_closed:
        if (open) {
            globals->open_state = overhead_map_opening;
            globals->step = 0;
        }
        break;
    case overhead_map_opening:
        if (!open) {
            globals->open_state = overhead_map_closing;
            // Turns a running fade round without a jump. Stopped at step 4, opening becomes
            // closing at step 10; the next call makes that 11, whose transparency (52428) is
            // within one of what opening had at step 4 (52429).
            globals->step = last_step - globals->step;
        }
        break;
    case overhead_map_open:
        if (!open) {
            globals->open_state = overhead_map_closing;
            globals->step = 0;
        }
        break;
    case overhead_map_closing:
        if (open) {
            globals->open_state = overhead_map_opening;
            globals->step = last_step - globals->step;
        }
        break;
    }
}

int16_t get_overhead_map_state()
{
    return globals ? globals->open_state : int16_t{overhead_map_closed};
}

bool overhead_map_is_open()
{
    return globals && globals->valid && globals->open_state == overhead_map_open;
}

static void advance_open_step()
{
    if (globals->open_state == overhead_map_closed)
        return;
    // Once the map is open the step stays at 15, which is harmless because the fades read it only
    // while opening or closing.
    globals->step = std::min(globals->step + 1, last_step + 1);
    if (globals->step > last_step) {
        if (globals->open_state == overhead_map_opening)
            globals->open_state = overhead_map_open;
        else if (globals->open_state == overhead_map_closing)
            globals->open_state = overhead_map_closed;
    }
}

// The picture's transparency for the state: clear to 0x4000 while opening,
// back while closing.
static uint16_t picture_alpha()
{
    // At step 15 the fade is the full 0xbfff, so opening ends at 0xffff - 0xbfff = 0x4000, the
    // same value an open map has, and no jump shows.
    const int32_t fade = 0xbfff * globals->step / 15;
    switch (globals->open_state) {
    case overhead_map_opening: return static_cast<uint16_t>(0xffff - fade);
    case overhead_map_closing: return static_cast<uint16_t>(0x4000 + fade);
    default: return 0x4000;
    }
}

static uint16_t line_alpha()
{
    // Fifteen steps of 0x1111 make exactly 0xffff. Unlike the picture, the camera's lines
    // therefore end fully opaque (0) when the map is open.
    const int32_t fade = 0x1111 * std::min(globals->step, 15);
    switch (globals->open_state) {
    case overhead_map_opening: return static_cast<uint16_t>(0xffff - fade);
    case overhead_map_closing: return static_cast<uint16_t>(fade);
    default: return 0;
    }
}

// ---- The drawing ----

static void draw_picture_line(overhead_map_point from, overhead_map_point to)
{
    // The target is an 8-bit bitmap, so the red component carries a palette index here and not an
    // amount of red.
    const rgb_color index = {globals->modes[globals->colour_mode].slots[slot_drawing], 0, 0, 0};
    draw_line(globals->picture, &index, 0, nullptr, nullptr, {from.x, from.y}, {to.x, to.y});
}

static bool is_stroke_end(overhead_map_point point)
{
    return point.x == 0 && point.y == 0;
}

// Appends points, dropping the oldest beyond 200 (of a longer list only the
// last 200 stay).
static void append_drawing(int16_t count, const overhead_map_point* points)
{
    if (count <= 0)
        return;
    if (count > maximum_overhead_map_drawing) {
        // Skips the front of an overlong list, so the newest 200 points survive and the sum below
        // cannot ask for more room than there is.
        points += count - maximum_overhead_map_drawing;
        count = maximum_overhead_map_drawing;
    }
    // With 190 points held and 30 to add, the excess is 20: the last 170 move to the front and the
    // new ones fill the places from 170 to 199.
    const int16_t excess =
        static_cast<int16_t>(globals->drawing_length + count - maximum_overhead_map_drawing);
    if (excess > 0) {
        // The ranges can overlap, which is why the points are moved with memmove and not copied.
        std::memmove(globals->drawing, globals->drawing + excess,
                     sizeof(overhead_map_point) * static_cast<size_t>(globals->drawing_length - excess));
        globals->drawing_length = static_cast<int16_t>(globals->drawing_length - excess);
    }
    std::memcpy(globals->drawing + globals->drawing_length, points,
                sizeof(overhead_map_point) * static_cast<size_t>(count));
    globals->drawing_length = static_cast<int16_t>(globals->drawing_length + count);
}

// Sends the stroke with the flags (nothing when both are empty); an ended
// stroke becomes empty, a continuing one keeps its last point as its first.
static void send_stroke(uint16_t flags, bool end)
{
    const int16_t length = globals->stroke_length;
    if (flags == 0 && length == 0)
        return;
    int16_t count = length;
    // Ends the points sent, so the next stroke in the list is not joined to this one; the length
    // itself does not count it.
    if (length > 0)
        globals->stroke[count++] = {0, 0};
    // With no points but flags set, this still issues a command with a count of 0, as when the
    // tool is switched on.
    const overhead_map_drawing_command_data data = {flags};
    issue_overhead_map_drawing_command(&data, count, globals->stroke);
    append_drawing(count, globals->stroke);
    if (end || length == 0) {
        globals->stroke_length = 0;
    } else {
        // Starting the next part with the last point sent closes the gap that would otherwise open
        // between two parts of one line.
        globals->stroke[0] = globals->stroke[length - 1];
        globals->stroke_length = 1;
    }
}

void set_drawing_tool(bool on)
{
    // A request for the state the tool already has is dropped, so no command is sent twice.
    if (!globals || bool(globals->drawing_tool) == on)
        return;
    globals->drawing_tool = on;
    // Switching on sends flag 0x01. Switching off sends no flag, so a command goes out only if
    // points are still waiting.
    send_stroke(on ? 0x01 : 0, true);
}

void clear_overhead_map_drawing(bool send)
{
    if (!globals)
        return;
    // Sending must precede the reset below: send_stroke also appends waiting points to the
    // drawing, and these have to go with the rest.
    if (send)
        send_stroke(0x02, true);
    globals->drawing_length = 0;
}

void add_overhead_map_drawing(int16_t, int16_t count, const overhead_map_point* points)
{
    // Added points are only stored here and become visible at the next refresh; the 200-point
    // limit covers them and the local strokes together.
    if (globals && points)
        append_drawing(count, points);
}

// ---- Input ----

bool get_overhead_map_target(world_point2d* target)
{
    // The target holds until the next call of handle_overhead_map_click, which clears it; reading
    // it does not use it up.
    if (!globals || !globals->target_pending)
        return false;
    *target = globals->target;
    return true;
}

static int16_t resolution_scale()
{
    return globals->half_resolution ? 2 : 1;
}

// The working bitmap's pixel under the mouse, or false outside the picture
// (with explored-only, a clear pixel is outside).
static bool find_mouse_pixel(const input_snapshot* snapshot, point2d* pixel)
{
    const point2d mouse = {snapshot->mouse_x, snapshot->mouse_y};
    if (!point_in_rectangle(&globals->screen_rect, &mouse))
        return false;
    // At half resolution a screen pixel covers two bitmap pixels, so a mouse 10 pixels inside the
    // picture's edge is over bitmap pixel 20. The rectangle is the one set by the last drawing.
    const int16_t scale = resolution_scale();
    pixel->x = static_cast<int16_t>((mouse.x - globals->screen_rect.left) * scale);
    pixel->y = static_cast<int16_t>((mouse.y - globals->screen_rect.top) * scale);
    const bitmap_data* picture = globals->picture;
    if (pixel->x < 0 || pixel->y < 0 || pixel->x >= picture->width || pixel->y >= picture->height)
        return false;
    // Unexplored ground was composed as index 0, so a click on it counts as a click past the
    // picture.
    return !globals->explored_only || *get_pixel_address(picture, pixel->x, pixel->y) != 0;
}

static void add_stroke_point(point2d pixel)
{
    // Stroke points are stored as bytes, so positions past 255 are held at 255 instead of wrapping
    // round.
    const overhead_map_point point = {static_cast<uint8_t>(std::clamp<int16_t>(pixel.x, 0, 255)),
                                      static_cast<uint8_t>(std::clamp<int16_t>(pixel.y, 0, 255))};
    const int32_t now = real_ticks_now();
    if (globals->stroke_length > 0) {
        const overhead_map_point last = globals->stroke[globals->stroke_length - 1];
        const int32_t            dx = point.x - last.x, dy = point.y - last.y;
        const int32_t            distance = dx * dx + dy * dy;
        // Thins the points out. A move of more than 10 pixels is taken at once, one under 3 pixels
        // is dropped, and those between need a later tick: 2 across and 2 down gives 8 and is
        // dropped, 3 across gives 9 and is taken if a tick has passed.
        if (distance <= 100 && (distance < 9 || now < globals->stroke_time + 1))
            return;
        // A full stroke is sent on without ending it, which leaves its last point in place 0 and
        // makes room for the new one.
        if (globals->stroke_length == maximum_overhead_map_stroke)
            send_stroke(0, false);
    }
    globals->stroke[globals->stroke_length++] = point;
    globals->stroke_time = now;
    // Shows the new piece at once; the next refresh wipes the bitmap and draws the piece again
    // from the stored drawing.
    if (globals->stroke_length > 1)
        draw_picture_line(globals->stroke[globals->stroke_length - 2], point);
}

// A press inside the picture without the drawing tool: a target point, or
// the camera moved there. True when the snapshot was used.
static bool press_on_picture(const input_snapshot* snapshot, point2d pixel)
{
    const int16_t scale = resolution_scale();
    const int32_t width = globals->width / scale, height = globals->height / scale;
    // The crop offset turns the window's pixel into one of the source picture. Pixel and picture
    // size are divided by the same scale, so the world point stays about the same at half
    // resolution.
    const world_point2d point =
        overhead_pixel_to_world(globals->crop_x / scale + pixel.x / scale,
                                globals->crop_y / scale + pixel.y / scale, width, height,
                                world_width(), world_height());
    const bool left = test_action_flag(snapshot, left_button_action);
    const bool super = test_action_flag(snapshot, super_action);
    // Only records the target and reports the snapshot as unused; whoever needs the point asks
    // get_overhead_map_target before the next click is handled.
    if (test_action_flag(snapshot, right_press_action) ||
        (test_action_flag(snapshot, left_press_action) && super)) {
        globals->target_pending = true;
        globals->target = point;
        return false;
    }
    if (!left || super)
        return false;
    // Holding the button moves the camera on every call, which makes dragging over the map scroll
    // the view. In other camera modes the press is swallowed without moving anything.
    if (get_camera_mode() == 0) {
        const observer_position* camera = get_observer_position();
        // Keeps the camera's present facing, so that only its place changes.
        const observer_location  location = {point, camera ? camera->facing : angle{0}};
        center_observer_on_point(&location);
    }
    return true;
}

bool handle_overhead_map_click(const input_snapshot* snapshot)
{
    if (!globals || !globals->valid)
        return false;
    // The fade advances here and not in the drawing, so its speed follows the calls of this method
    // and not the frame rate.
    advance_open_step();
    globals->target_pending = false;
    if (test_action_flag(snapshot, overhead_map_action))
        press_overhead_map_button(0);
    const bool left = test_action_flag(snapshot, left_button_action);
    const bool right = test_action_flag(snapshot, right_button_action);
    // With both buttons up the press is over: the next one is judged afresh, and a stroke in
    // progress is sent and ended.
    if (!left && !right) {
        globals->press = 0;
        if (globals->stroke_length > 0)
            send_stroke(0, true);
        return false;
    }
    if (globals->open_state == overhead_map_closed)
        return false;
    point2d    pixel = {};
    const bool inside = find_mouse_pixel(snapshot, &pixel);
    // Decided once for each press and kept until release. A drag that began outside does not act
    // when it crosses the picture, and one that began inside may leave it and resume.
    if (globals->press == 0)
        globals->press = inside ? 2 : 1;
    if (globals->press != 2 || !inside)
        return false;
    if (!globals->drawing_tool)
        return press_on_picture(snapshot, pixel);
    if (!left)
        return false;
    add_stroke_point(pixel);
    return true;
}

void cycle_overhead_map_mode()
{
    if (!globals)
        return;
    // Without the list of mode names the mode cannot be changed, as the switch comes after this
    // test.
    const int16_t list = load_optional_string_list(mode_names_list);
    if (list == -1)
        return;
    globals->requested_colour_mode = globals->requested_colour_mode ? 0 : 1;
    // Text 0 is the heading and the modes' names follow it, so mode 0 shows text 1 and mode 1
    // shows text 2.
    show_caption(get_string_list_text(list, 0),
                 get_string_list_text(list, globals->requested_colour_mode + 1), refresh_ticks);
}

// ---- Refresh ----

static void compose_explored_window(const uint8_t* pixels)
{
    bitmap_data*  picture = globals->picture;
    int16_t       center_x = 0, center_y = 0;
    get_visibility_center(&center_x, &center_y);
    // Takes the middle of the cell, since the visibility centre comes as cell numbers.
    const world_point2d center = {center_x * mesh_cell_world_size + mesh_cell_world_size / 2,
                                  center_y * mesh_cell_world_size + mesh_cell_world_size / 2};
    const point2d       middle = world_to_overhead_pixel(&center, globals->width, globals->height,
                                                         world_width(), world_height());
    // Centres the window there but keeps it within the source. With a source 300 wide and a window
    // of 128, a centre at pixel 280 asks for 216 and gets 172, the furthest start that still fits.
    globals->crop_x = static_cast<int16_t>(
        std::clamp(middle.x - picture->width / 2, 0, globals->width - picture->width));
    globals->crop_y = static_cast<int16_t>(
        std::clamp(middle.y - picture->height / 2, 0, globals->height - picture->height));
    const uint32_t* seen = get_permanent_visibility_buffer();
    // The bounds start inverted, so the first pixel shown sets all four, and a right edge still at
    // -1 afterwards means that nothing was shown.
    int32_t         left = picture->width, right = -1, top = picture->height, bottom = -1;
    for (int16_t y = 0; y < picture->height; y++) {
        uint8_t* row = bitmap_row_address(picture, y);
        for (int16_t x = 0; x < picture->width; x++) {
            const int32_t       source_x = globals->crop_x + x, source_y = globals->crop_y + y;
            const world_point2d point = overhead_pixel_to_world(
                source_x, source_y, globals->width, globals->height, world_width(), world_height());
            // Without a visibility buffer all ground counts as explored.
            const bool explored =
                !seen || get_visibility_value(seen, point.x >> mesh_cell_shift,
                                              point.y >> mesh_cell_shift) != 0;
            row[x] = explored ? pixels[source_y * globals->width + source_x] : 0;
            if (explored && row[x]) {
                left = std::min<int32_t>(left, x);
                right = std::max<int32_t>(right, x);
                top = std::min<int32_t>(top, y);
                bottom = std::max<int32_t>(bottom, y);
            }
        }
    }
    // Half the difference between the right and left clear margins. In a bitmap 128 wide with
    // pixels shown from 40 to 127 this is (127 - 127 - 40) / 2 = -20, which draws it 20 pixels
    // further left.
    globals->centre_x = right < 0 ? 0 : static_cast<int16_t>((picture->width - 1 - right - left) / 2);
    globals->centre_y = bottom < 0 ? 0 : static_cast<int16_t>((picture->height - 1 - bottom - top) / 2);
}

static void compose_picture()
{
    bitmap_data*   picture = globals->picture;
    // Has to be the copy of the mode whose colour table the drawing will use, or the indexes would
    // show wrong colours.
    const uint8_t* pixels = globals->modes[globals->colour_mode].pixels;
    if (globals->explored_only) {
        compose_explored_window(pixels);
    } else {
        for (int16_t y = 0; y < picture->height; y++)
            std::memcpy(bitmap_row_address(picture, y), pixels + y * globals->width,
                        static_cast<size_t>(picture->width));
    }
    // Rounds the corners by clearing 4, 2, 1 and 1 pixels at both ends of the outer four rows,
    // counted inwards from the top and the bottom.
    static const int16_t cut[4] = {4, 2, 1, 1};
    for (int16_t n = 0; n < 4 && n < picture->height; n++) {
        const int16_t count = std::min(cut[n], picture->width);
        for (int16_t row : {n, static_cast<int16_t>(picture->height - 1 - n)}) {
            uint8_t* pixel_row = bitmap_row_address(picture, row);
            std::memset(pixel_row, 0, static_cast<size_t>(count));
            std::memset(pixel_row + picture->width - count, 0, static_cast<size_t>(count));
        }
    }
    // Comes after the corners are cut, so these bars run across the full width and show that the
    // drawing tool is on.
    if (globals->drawing_tool) {
        const uint8_t index = globals->modes[globals->colour_mode].slots[slot_drawing];
        for (int16_t row : {0, 1, picture->height - 2, picture->height - 1})
            if (row >= 0 && row < picture->height)
                std::memset(bitmap_row_address(picture, row), index,
                            static_cast<size_t>(picture->width));
    }
}

// Sets the pixels of a width × height block at (x, y) that lie in the
// picture.
static void plot_block(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t index)
{
    bitmap_data* picture = globals->picture;
    // Clips the block to the bitmap, so callers may pass positions partly or wholly outside it.
    for (int32_t row = std::max(y, 0); row < std::min(y + height, int32_t{picture->height}); row++)
        for (int32_t column = std::max(x, 0); column < std::min(x + width, int32_t{picture->width});
             column++)
            bitmap_row_address(picture, row)[column] = index;
}

// The slot of a unit's blip, -1 for none.
static int16_t find_unit_slot(int16_t unit, const monster_data* monster)
{
    const monster_definition* definition = get_monster_definition(monster->definition);
    const object_data*        object = get_object(monster->object);
    if (!definition || !object || (monster->flags & monster_flag_out_of_play) ||
        definition->monster_class == monster_class_never_allied)
        return -1;
    const int16_t team = monster->team;
    const bool    team_slot = team >= 0 && slot_first_team + team < maximum_overhead_map_slots;
    // An observer has no side, so units are shown by team without the tests of alliance and
    // visibility below.
    if (globals->observer_mode) {
        if (current_game_data->game_type == 12 && (monster->flags2 & 0x2000))
            return slot_neutral;
        return team_slot ? static_cast<int16_t>(slot_first_team + team) : -1;
    }
    const uint16_t control = get_monster_control_flags(unit);
    const bool     allied = (control & monster_control_allied) != 0;
    int16_t        slot = -1;
    if (allied) {
        const uint16_t owned = monster_control_owned | monster_control_commands;
        // Both control bits are needed for the player's own colour; with one of them the unit is
        // drawn as an ally.
        slot = (control & owned) == owned ? slot_own : slot_allied;
    } else if (((current_game_data->game_flags & game_flag_overhead_map_all) ||
                replay_of_network_game()) &&
               !(object->flags & 0x08000080) && object->transfer_mode != 6) {
        // Units that are not allied appear only if the game's flags or a network replay allow it,
        // and not when the object's flags or transfer mode tested above rule it out.
        slot = slot_enemy;
    }
    if (slot == -1)
        return -1;
    const bool local_team = team == get_local_team_index();
    // Under limited visibility a unit of another side is left out while its cell is not visible.
    // Allies and the local team's units skip this test.
    if ((current_game_data->game_flags & game_flag_limited_visibility) && !allied && !local_team &&
        !cell_is_visible(object->position.x >> mesh_cell_shift, object->position.y >> mesh_cell_shift))
        return -1;
    // In team colours the relation found above has served only to decide whether the unit shows at
    // all; its team now picks the slot.
    if (globals->colour_mode == 1)
        return team_slot ? static_cast<int16_t>(slot_first_team + team) : -1;
    return slot;
}

static void place_unit_blips()
{
    globals->blip_count = 0;
    // Stops at 400 blips, so units with higher numbers go without one in very large games.
    for (int16_t unit = 0; unit < get_monster_slot_count() && globals->blip_count < maximum_blips;
         unit++) {
        const monster_data* monster = get_monster(unit);
        if (!monster)
            continue;
        const int16_t slot = find_unit_slot(unit, monster);
        if (slot != -1)
            globals->blips[globals->blip_count++] = {monster->object, slot};
    }
}

// Team slots first, then allies, neutral, enemies and the player's own on
// top.
static void draw_unit_blips()
{
    const overhead_color_mode* colors = &globals->modes[globals->colour_mode];
    static const int16_t       order[] = {-1, slot_allied, slot_neutral, slot_enemy, slot_own};
    // Later passes paint over earlier ones. Pass -1 takes slots above 5, which in team colours are
    // teams 2 and up; teams 0 and 1 have slots 5 and below and come in the last two passes.
    for (int16_t pass : order)
        for (int16_t n = 0; n < globals->blip_count; n++) {
            const overhead_blip* blip = &globals->blips[n];
            const bool           matches =
                pass == -1 ? blip->slot > slot_enemy : blip->slot == pass;
            const object_data* object = get_object(blip->object);
            // The slot test also keeps the lookup within the palette indexes this mode has set.
            if (!matches || !object || blip->slot >= colors->slot_count)
                continue;
            const world_point2d point = {object->position.x, object->position.y};
            const point2d       pixel = world_to_picture(&point);
            plot_block(pixel.x - 1, pixel.y, 2, 2, colors->slots[blip->slot]);
        }
}

static int16_t flag_owner_team(const flag_data* flag)
{
    // A flag without a goal bit names its owner itself. One with a bit belongs to the local team
    // if that team's goal flags hold the bit, and otherwise to nobody.
    if (flag->goal_bit < 0)
        return flag->owner;
    const int16_t    local_team = get_local_team_index();
    const team_data* team = local_team != -1 ? get_team_data(local_team) : nullptr;
    return team && (team->goal_flags & (1u << flag->goal_bit)) ? local_team : int16_t{-1};
}

static void draw_flags()
{
    const overhead_color_mode* colors = &globals->modes[globals->colour_mode];
    static const uint8_t       plain[6] = {0x3f, 0x3f, 0x33, 0x33, 0x3f, 0x3f};
    static const uint8_t       marked[6] = {0x33, 0x33, 0x0c, 0x0c, 0x33, 0x33};
    for (int16_t n = 0; n < maximum_flags; n++) {
        const flag_data*   flag = get_flag(n);
        const object_data* object = flag ? get_object(flag->object) : nullptr;
        if (!object)
            continue;
        // Objects with this flag are left out while their cell is visible, and drawn when it is
        // not.
        if ((object->flags & 0x04000000) &&
            cell_is_visible(object->position.x >> mesh_cell_shift, object->position.y >> mesh_cell_shift))
            continue;
        const int16_t owner = flag_owner_team(flag);
        int16_t       slot = slot_neutral;
        if (owner != -1 && globals->colour_mode == 1)
            slot = static_cast<int16_t>(slot_first_team + owner);
        else if (owner != -1)
            slot = owner == get_local_team_index() ? slot_own : slot_enemy;
        // Keeps a team number beyond the mode's slots from reading past them, and still shows the
        // flag.
        if (slot >= colors->slot_count)
            slot = slot_neutral;
        const world_point2d point = {object->position.x, object->position.y};
        const point2d       corner = world_to_picture(&point);
        const uint8_t*      rows = (flag->flags & flag_taken_once) ? marked : plain;
        // Flags blink by turning the pattern inside out: on even counts the set bits are drawn and
        // on odd counts the clear ones, so something is visible in both phases.
        const bool          set_bits = (globals->blink & 1) == 0;
        for (int16_t row = 0; row < 6; row++)
            for (int16_t bit = 0; bit < 6; bit++)
                if (bool(rows[row] & (1 << bit)) == set_bits)
                    plot_block(corner.x - 4 + bit, corner.y - 3 + row, 1, 1, colors->slots[slot]);
    }
}

static void draw_drawing_lines()
{
    for (int16_t n = 1; n < globals->drawing_length; n++) {
        const overhead_map_point from = globals->drawing[n - 1], to = globals->drawing[n];
        // Skips a pair that touches an end mark: the points A, B, {0, 0}, C, D give the lines A to
        // B and C to D, but none from B to C.
        if (!is_stroke_end(from) && !is_stroke_end(to))
            draw_picture_line(from, to);
    }
}

static void refresh_overhead_map()
{
    const int16_t local_team = get_local_team_index();
    // A player whose team is out of a network game is switched to team colours, once for each map.
    if (network_game() && local_team != -1 && is_team_eliminated(local_team) &&
        !globals->team_colours_forced) {
        globals->requested_colour_mode = 1;
        globals->team_colours_forced = true;
    }
    // Must precede the composing, which wipes the lines drawn directly on the bitmap: sending puts
    // the points into the stored drawing, from which they are drawn again below.
    if (globals->stroke_length > 0)
        send_stroke(0, false);
    // The mode changes only here, right before the bitmap is filled anew, so its pixels and the
    // colour table used to show them belong together.
    globals->colour_mode = globals->requested_colour_mode;
    compose_picture();
    // What is drawn later covers what came before: flags lie over unit blips, and the players'
    // lines lie over both.
    place_unit_blips();
    draw_unit_blips();
    draw_flags();
    draw_drawing_lines();
    const int32_t now = real_ticks_now();
    // The phase changes only at a refresh, and not before 16 real ticks have passed since the last
    // change.
    if (now - globals->last_blink_time >= blink_ticks) {
        globals->blink++;
        globals->last_blink_time = now;
    }
    globals->refreshed = true;
    globals->last_refresh_time = current_game_data->game_time;
    globals->last_refresh_real_time = now;
}

static bool refresh_due()
{
    // Either clock is enough. Real time keeps the picture fresh while game time stands still, and
    // the first test forces a refresh right after a map is prepared.
    return !globals->refreshed ||
           current_game_data->game_time - globals->last_refresh_time > refresh_ticks ||
           real_ticks_now() - globals->last_refresh_real_time > refresh_ticks;
}

// ---- Drawing on the view ----

static point2d world_to_screen(const world_point2d* point)
{
    // Uses the screen rectangle, so it gives right results only after draw_overhead_map has set it
    // for the frame.
    const point2d pixel = world_to_picture(point);
    const int16_t scale = resolution_scale();
    return {static_cast<int16_t>(globals->screen_rect.left + pixel.x / scale),
            static_cast<int16_t>(globals->screen_rect.top + pixel.y / scale)};
}

static void draw_camera(bitmap_data* destination)
{
    const observer_position* camera = get_observer_position();
    if (!camera)
        return;
    const rgb_color*    color = &globals->modes[globals->colour_mode].slot_colors[slot_camera];
    const uint16_t      alpha = line_alpha();
    const rectangle2d*  clip = &globals->screen_rect;
    const world_point2d position = {camera->location.x, camera->location.y};
    world_point2d       tip = position;
    translate_point2d(&tip, 7680, camera->facing);
    auto line = [&](const world_point2d& from, const world_point2d& to) {
        draw_line(destination, color, alpha, nullptr, clip, world_to_screen(&from),
                  world_to_screen(&to));
    };
    line(position, tip);
    // Two short lines run back from the tip at 27307 of 65536 units, or 150 degrees, to either
    // side of the facing; they are left out at half resolution.
    if (!globals->half_resolution)
        for (int32_t side : {27307, -27307}) {
            world_point2d head = tip;
            translate_point2d(&head, 2560, static_cast<angle>(camera->facing + side));
            line(tip, head);
        }
    world_point2d corners[4];
    get_view_trapezoid(&position, camera->facing, corners);
    // The remainder joins corner 3 back to corner 0 and so closes the outline.
    for (int16_t n = 0; n < 4; n++)
        line(corners[n], corners[(n + 1) % 4]);
}

static void draw_overhead_map(render_view* view)
{
    if (!globals || !globals->valid || globals->open_state == overhead_map_closed ||
        !view->destination)
        return;
    // Has to be set before anything asks for the scale; the click handler goes on using this value
    // until the next frame.
    globals->half_resolution = (view->change_flags & view_change_half_resolution) != 0;
    // Refreshes happen only while the map is at least partly open, so a closed map costs no
    // composing.
    if (refresh_due())
        refresh_overhead_map();
    const int16_t scale = resolution_scale();
    const bitmap_data* picture = globals->picture;
    // Leaves a margin of 5 pixels at the right. On a view 640 wide, a bitmap of 128 without a
    // shift starts at 640 - 133 = 507 and ends at 635; the shift from composing moves it from
    // there.
    const int16_t left = static_cast<int16_t>(view->destination->width -
                                              (picture->width - globals->centre_x + 5) / scale);
    const int16_t top = static_cast<int16_t>((globals->centre_y + 5) / scale);
    set_rectangle(&globals->screen_rect, left, top, static_cast<int16_t>(left + picture->width / scale),
                  static_cast<int16_t>(top + picture->height / scale));
    // Turns palette indexes into screen colours on the way, with the table of the mode the bitmap
    // was composed in.
    copy_bitmap(view->destination, {left, top}, picture, nullptr,
                globals->modes[globals->colour_mode].pixel_table, picture_alpha(), nullptr);
    draw_camera(view->destination);
    invalidate_view_rectangle(&globals->screen_rect);
}

// ---- Start-up, the camera outline and the tests' view ----

void initialize_overhead_map()
{
    // A second call does nothing, which also keeps the render callback from being added twice.
    if (globals)
        return;
    globals = static_cast<overhead_map_globals*>(allocate_block(sizeof(overhead_map_globals)));
    if (!globals) {
        report_error(error_out_of_memory, overhead_map_source, __LINE__,
                     "couldn't allocate #%d bytes for overhead map globals",
                     static_cast<int>(sizeof(overhead_map_globals)));
        return;
    }
    // Leaves the map marked as not valid, so the callback added below draws nothing until a
    // picture has been prepared.
    std::memset(globals, 0, sizeof *globals);
    color_row = zorv_getconfig_bool("alt-colors") ? 1 : 0;
    add_post_render_callback(1, draw_overhead_map);
}

// The point ahead units along the facing and aside units to its left.
static world_point2d point_ahead_and_aside(const world_point2d* point, angle facing,
                                           int32_t ahead, int32_t aside)
{
    world_point2d corner = *point;
    translate_point2d(&corner, ahead, facing);
    // A quarter turn is 0x4000, so a negative distance here goes to the right; the cast wraps the
    // sum back into one full turn.
    translate_point2d(&corner, aside, static_cast<angle>(facing + 0x4000));
    return corner;
}

void get_view_trapezoid(const world_point2d* point, angle facing, world_point2d corners[4])
{
    // The corners run round the shape, far left, far right, near right, near left, so that joining
    // neighbours gives an outline that does not cross itself. The far side is wider, 15360 against
    // 7168.
    corners[0] = point_ahead_and_aside(point, facing, 15360, 7680);
    corners[1] = point_ahead_and_aside(point, facing, 15360, -7680);
    corners[2] = point_ahead_and_aside(point, facing, 3072, -3584);
    corners[3] = point_ahead_and_aside(point, facing, 3072, 3584);
}

int16_t get_overhead_map_slots(int16_t mode, uint8_t* slots)
{
    if (!globals || !globals->valid || mode < 0 || mode > 1)
        return 0;
    // Copies the whole array whatever the count, so the caller's buffer needs
    // maximum_overhead_map_slots bytes.
    std::memcpy(slots, globals->modes[mode].slots, sizeof globals->modes[mode].slots);
    return globals->modes[mode].slot_count;
}

const uint8_t* get_overhead_map_source_pixels(int16_t mode)
{
    // The pixels still belong to the map's state, and the pointer is dead once the map is disposed
    // of or another one is prepared.
    return globals && globals->valid && mode >= 0 && mode <= 1 ? globals->modes[mode].pixels
                                                               : nullptr;
}

const bitmap_data* get_overhead_map_picture()
{
    return globals && globals->valid ? globals->picture : nullptr;
}

int16_t get_overhead_map_drawing(overhead_map_point* points)
{
    if (!globals)
        return 0;
    // Copies all places, used or not, so the buffer must hold maximum_overhead_map_drawing points;
    // those past the returned length mean nothing.
    std::memcpy(points, globals->drawing, sizeof globals->drawing);
    return globals->drawing_length;
}
