/*
 * Backs two list controls of network games and a panel that describes one game. The public list
 * procedures check that a control uses the right handler, then share one implementation for both
 * lists. Rows are stored as copies of the game descriptions with the host address as their key,
 * and idle messages drive the pings, the time left and the re-sorting. Ping results arrive through
 * a reply procedure into a locked table, and the idle pass carries them from there into the rows.
 * The panel keeps its own copy of its game, apart from the lists.
 */
#include "interface/network_game_lists.h"

#include <cstring>
#include <mutex>
#include <string>

#include "base/machine.h"
#include "base/memory_blocks.h"
#include "interface/controls/control_frames.h"
#include "interface/controls/list_control.h"
#include "interface/entry_points.h"
#include "interface/interface.h"
#include "network/network_players.h"
#include "network/ping_service.h"
#include "online/metaserver_client.h"
#include "online/metaserver_lobby.h"
#include "render/bitmap_copies.h"
#include "render/drawing_primitives.h"
#include "render/fonts.h"
#include "shapes/collections.h"
#include "shapes/shading_tables.h"
#include "tags/string_lists.h"
#include "tags/tag_file_opening.h"
#include "world/mesh.h"

static constexpr tag      game_icons_collection = 'negi';
static constexpr tag      fallback_preview_collection = 'insr';
static constexpr tag      game_strings = 'ingo';
static constexpr tag      game_type_names = 'innn';
static constexpr tag      difficulty_names = 'indl';
static constexpr int16_t  game_type_sequence = 0;
static constexpr int16_t  selected_row_sequence = 1;
static constexpr int16_t  preview_sequence = 1;
static constexpr int16_t  default_game_row_height = 40;
static constexpr int16_t  game_type_without_name = 13;
static constexpr uint32_t ping_interval = 1500;      // ms between pings of one host
static constexpr uint32_t resort_interval = 2000;    // ms between re-sorts of 'gaml'
static constexpr uint32_t countdown_interval = 1000; // ms: one second of time left
static constexpr uint32_t player_info_interval = 10000;
static constexpr uint16_t list_sorts_without_redraw = 0x2000;
static constexpr uint16_t text_centred_shadowed = text_vertically_centred | text_shadowed;
// append_game_string works out the room left from this size, so a buffer passed to it or to
// append_line must be this long.
static constexpr int32_t  text_size = 256;

static const rgb_color white = {0xffff, 0xffff, 0xffff, 0};
static const rgb_color black = {0, 0, 0, 0};

// ---- The ping table ----

struct game_ping_slot
{
    // A slot of zeros is a free one, so freeing and clearing are plain memsets.
    int32_t in_use;
    int32_t host_address;
    int16_t pings_sent;
    int16_t replies;
    int32_t last_send; // machine_tick_count
    int32_t round_trip_total;
    // The total at the time the row was last written; a difference from round_trip_total means new
    // replies to show.
    int32_t total_last_written;
};
static_assert(sizeof(game_ping_slot) == 24);

// The reply procedure adds to a slot's two counters under the lock; the main
// thread takes it to claim, free, clear and read a slot as a whole.
static std::mutex     ping_lock;
static game_ping_slot ping_slots[game_ping_slot_count];
// Zero while the service is down, so replies that still come in change no slot.
static int32_t        scanned_slot_count = 0; // slots the reply procedure looks at
static bool           ping_service_open = false;

// The lists' module state: the last countdown per kind, the last re-sort,
// the last player-info send and whether a row's ping changed.
static uint32_t last_countdown[2] = {0, 0};
static uint32_t last_resort = 0;
static uint32_t last_player_info_send = 0;
static bool     pings_changed = false;

// Takes no lock itself: each caller already holds ping_lock, which cannot be taken twice by one
// thread.
static int32_t find_ping_slot(uint32_t address)
{
    for (int32_t i = 0; i < game_ping_slot_count; i++)
        if (ping_slots[i].in_use && static_cast<uint32_t>(ping_slots[i].host_address) == address)
            return i;
    return -1;
}

// A host already in the table keeps its slot and its counts. When the table is full nothing is
// claimed, and ping_game_rows then passes over that host's row.
static void claim_ping_slot(uint32_t address)
{
    std::lock_guard<std::mutex> lock(ping_lock);
    if (find_ping_slot(address) != -1)
        return;
    for (game_ping_slot& slot : ping_slots)
        if (!slot.in_use) {
            // Zeroing gives a new host fresh counts, and a last_send of 0 lets its first ping go
            // out without waiting on an earlier send.
            std::memset(&slot, 0, sizeof slot);
            slot.in_use = 1;
            slot.host_address = static_cast<int32_t>(address);
            return;
        }
}

static void free_ping_slot(uint32_t address)
{
    std::lock_guard<std::mutex> lock(ping_lock);
    int32_t                     slot = find_ping_slot(address);
    if (slot != -1)
        std::memset(&ping_slots[slot], 0, sizeof ping_slots[slot]);
}

static void clear_ping_table()
{
    std::lock_guard<std::mutex> lock(ping_lock);
    std::memset(ping_slots, 0, sizeof ping_slots);
}

void record_game_list_ping_reply(void*, uint32_t address, int16_t, int32_t echo_time)
{
    std::lock_guard<std::mutex> lock(ping_lock);
    // A host may answer more often than it was asked, and with any time:
    // the counters stop short of overflowing.
    if (echo_time < 0)
        return;
    // The slot is looked up by address on each reply, so an answer from a host that was removed
    // meanwhile finds nothing and is dropped.
    for (int32_t i = 0; i < scanned_slot_count && i < game_ping_slot_count; i++) {
        game_ping_slot& slot = ping_slots[i];
        if (slot.in_use && static_cast<uint32_t>(slot.host_address) == address && slot.replies < INT16_MAX &&
            slot.round_trip_total <= INT32_MAX - echo_time) {
            slot.replies++;
            slot.round_trip_total += echo_time;
        }
    }
}

void start_game_list_pings()
{
    if (!open_ping_service(record_game_list_ping_reply, nullptr))
        return;
    // Locks ping_lock itself, so it has to come before the guard below; the mutex is not
    // recursive.
    clear_ping_table();
    std::lock_guard<std::mutex> lock(ping_lock);
    ping_service_open = true;
    scanned_slot_count = game_ping_slot_count;
}

static void stop_game_list_pings()
{
    // Closed before the lock is taken, so a reply procedure waiting for the lock can still finish.
    close_ping_service();
    std::lock_guard<std::mutex> lock(ping_lock);
    ping_service_open = false;
    scanned_slot_count = 0;
}

// The outputs are written only when the host has a slot.
bool get_game_ping_slot_for_testing(uint32_t host_address, int16_t* pings_sent, int16_t* replies, int32_t* total)
{
    std::lock_guard<std::mutex> lock(ping_lock);
    int32_t                     slot = find_ping_slot(host_address);
    if (slot == -1)
        return false;
    *pings_sent = ping_slots[slot].pings_sent;
    *replies = ping_slots[slot].replies;
    *total = ping_slots[slot].round_trip_total;
    return true;
}

void reset_game_pings_for_testing(bool service_open)
{
    clear_ping_table();
    std::lock_guard<std::mutex> lock(ping_lock);
    ping_service_open = service_open;
    scanned_slot_count = service_open ? game_ping_slot_count : 0;
    last_countdown[0] = last_countdown[1] = last_resort = last_player_info_send = 0;
    pings_changed = false;
}

// ---- Texts ----

// Peers fill the descriptions: their names end at their last byte.
static void terminate_game_names(network_game_description* game)
{
    game->game_name[sizeof game->game_name - 1] = '\0';
    game->map_name[sizeof game->map_name - 1] = '\0';
    game->password[sizeof game->password - 1] = '\0';
}

static const char* get_list_string(tag list, int32_t entry)
{
    return get_string_list_text(load_optional_string_list(list), entry);
}

// String n of 'ingo' filled with its declared arguments, behind the text.
static void append_game_string(char* text, int32_t n, std::initializer_list<data_format_argument> arguments)
{
    size_t length = std::strlen(text);
    format_data_text(text + length, text_size - static_cast<int64_t>(length), get_list_string(game_strings, n),
                     arguments.begin(), static_cast<int32_t>(arguments.size()));
}

static data_format_argument text_argument(const char* text)
{
    return {'s', text, 0};
}

static data_format_argument number_argument(int64_t number)
{
    return {'d', nullptr, number};
}

// The installed map's name, else the one the description gives.
static void get_game_map_name(const network_game_description* game, char* name, int32_t size)
{
    if (!get_entry_point_name(game->parameters.map, name, size))
        copy_string(name, game->map_name, size);
}

// A control of another kind, or a list without data, fails here, so the procedures built on this
// check do nothing on a wrong control.
static bool is_game_list_kind(dialog_record* dialog, int16_t control, control_handler handler)
{
    dialog_control* node = find_dialog_control(dialog, control);
    return node && node->handler == handler && get_list_data(dialog, control);
}

// ---- Rows ----

static bool read_game_row(dialog_record* dialog, int16_t control, int16_t row, network_game_description* game)
{
    // The row is copied out, so a change to game reaches the list only through replace_list_item.
    // An item of another size counts as unreadable.
    return get_list_item(dialog, control, row, game, sizeof *game) == static_cast<int16_t>(sizeof *game);
}

// The host address is the row's identity. A row number holds only until the next sort or removal,
// so it is looked up afresh each time.
static int16_t find_game_row(dialog_record* dialog, int16_t control, uint32_t address)
{
    int16_t                  count = count_list_items(dialog, control);
    network_game_description game;
    for (int16_t row = 0; row < count; row++)
        if (read_game_row(dialog, control, row, &game) && game.host_address == address)
            return row;
    return -1;
}

static bool game_is_selectable(const network_game_description* game)
{
    return !(game->flags & (game_row_running | game_row_unavailable | game_row_full));
}

// The order is open 0, full 1, running 2, unavailable 3, unavailable and running 4. The full flag
// is looked at last, so a running game that is also full counts as 2.
static int16_t sort_category(const network_game_description* game)
{
    bool unavailable = game->flags & game_row_unavailable;
    bool running = game->flags & game_row_running;
    if (unavailable)
        return running ? 4 : 3;
    if (running)
        return 2;
    return (game->flags & game_row_full) ? 1 : 0;
}

// Measured pings first, in ascending order; unmeasured ones after them.
static int compare_pings(int32_t a, int32_t b)
{
    // Exactly one of the two is unmeasured here, and it goes last whatever number stands for
    // ping_unmeasured.
    if ((a == ping_unmeasured) != (b == ping_unmeasured))
        return a == ping_unmeasured ? 1 : -1;
    return a < b ? -1 : (a > b ? 1 : 0);
}

// The category decides first. Running games (2 and 4) then go by the time left, shortest first;
// the others go by ping if that is asked for, and ties go by arrival if that is. An open game at
// 300 ms comes before a full one at 20 ms, since category 0 is below 1.
static int compare_game_rows_by(const void* a, const void* b, bool by_ping, bool by_arrival)
{
    network_game_description first, second;
    std::memcpy(&first, a, sizeof first);
    std::memcpy(&second, b, sizeof second);
    int16_t category = sort_category(&first);
    if (category != sort_category(&second))
        return category < sort_category(&second) ? -1 : 1;
    int result = 0;
    if (category == 2 || category == 4)
        result = game_time_left(&first) - game_time_left(&second);
    else if (by_ping)
        result = compare_pings(first.ping_time, second.ping_time);
    if (result == 0 && by_arrival)
        result = game_arrival(&first) < game_arrival(&second) ? -1 : (game_arrival(&first) > game_arrival(&second));
    return result;
}

// While the ping service is down the ping is left out, and games that are not running keep their
// order of arrival within a category.
static int compare_game_rows(const void* a, int16_t, const void* b, int16_t)
{
    return compare_game_rows_by(a, b, ping_service_open, true);
}

// Without the tie-break by arrival, equal games compare as 0 and their order is left to the list's
// sort.
static int compare_room_game_rows(const void* a, int16_t, const void* b, int16_t)
{
    return compare_game_rows_by(a, b, true, false);
}

// ---- Row drawing ----

static void append_game_status(char* text, const network_game_description* game, bool room_list)
{
    if (game->flags & game_row_running) {
        // The time left is in seconds, and -1 picks string 6 without a number. 150 gives string 17
        // with 2; from 60 down string 18 is used, where 60 gives 1 and 45 gives 0.
        int16_t left = game->lobby_value;
        if (left == -1)
            append_game_string(text, 6, {});
        else
            append_game_string(text, left < 61 ? 18 : 17, {number_argument(left / 60)});
        return;
    }
    int32_t ping = game->ping_time;
    if (ping == ping_unmeasured || ping == ping_none) {
        // The dashes stand for a ping that may still come, so the game list leaves them out while
        // no service runs.
        if (ping_service_open || room_list)
            copy_string(text + std::strlen(text), "--", text_size - static_cast<int64_t>(std::strlen(text)));
    } else if (ping > 999) {
        // From 1000 ms up the ping is shown in seconds: 1500 gives 1.5.
        data_format_argument seconds = {'f', nullptr, 0, ping / 1000.0};
        append_game_string(text, 1, {seconds});
    } else {
        append_game_string(text, 0, {number_argument(ping)});
    }
}

static void append_game_summary(char* text, const network_game_description* game, bool room_list)
{
    uint32_t flags = game->parameters.game_flags;
    if (game->flags & game_row_password)
        append_game_string(text, 13, {});
    if (game->flags & game_row_running) {
        if (game->player_count < 2)
            append_game_string(text, 16, {});
        else
            append_game_string(text, 15, {number_argument(game->player_count)});
    } else {
        // The larger of the two, so the limit shown is not below the players present; a full game
        // shows its count twice. With 3 players and a limit of 8 the numbers are 3 and 8, and with
        // the full flag 3 and 3.
        int32_t limit = game->parameters.player_limit > game->player_count ? game->parameters.player_limit
                                                                           : game->player_count;
        if (game->flags & game_row_full)
            limit = game->player_count;
        append_game_string(text, 14, {number_argument(game->player_count), number_argument(limit)});
    }
    // This flag leaves out all that follows, the time limit included.
    if (flags & 0x80000000u)
        return;
    append_game_string(text, 12, {});
    // The number is in whole units of 1800: 18000 gives 10 with string 8, and 1800 gives 1 with
    // string 7.
    append_game_string(text, game->parameters.time_limit > 1800 ? 8 : 7,
                       {number_argument(game->parameters.time_limit / 1800)});
    if (flags & 0x2) {
        append_game_string(text, 12, {});
        append_game_string(text, 9, {});
    }
    if ((flags & 0x100000) && !room_list) {
        append_game_string(text, 12, {});
        append_game_string(text, 11, {});
    }
}

static void draw_text_line(bitmap_data* bitmap, const rectangle2d* box, const rectangle2d* clip, int16_t font,
                           int16_t line, int16_t style, const rgb_color* color, const char* text, uint16_t alpha)
{
    int16_t     height = get_font_line_height(font);
    rectangle2d place = *box;
    place.top = static_cast<int16_t>(place.top + line * height);
    place.bottom = static_cast<int16_t>(place.top + height);
    draw_text(bitmap, nullptr, &place, clip, font, style, color, text, 0, alpha);
}

static void draw_game_row_in(bitmap_data* bitmap, const rectangle2d* row, const rectangle2d* clip,
                             const void* data, int16_t size, int16_t font, int16_t row_flags, bool room_list)
{
    // An item of another size is no game description and is left undrawn.
    if (size != static_cast<int16_t>(sizeof(network_game_description)))
        return;
    network_game_description game;
    std::memcpy(&game, data, sizeof game);
    terminate_game_names(&game);
    bool     unavailable = game.flags & game_row_unavailable;
    bool     selected = row_flags & list_row_selected;
    // 0 is solid here, and 0x8000 dims the icon and texts of a row that cannot be chosen.
    uint16_t alpha = (row_flags & list_row_selectable) ? 0 : 0x8000;
    int16_t  collection = load_collection(game_icons_collection);
    if (selected)
        draw_collection_frame(bitmap, collection, selected_row_sequence, 0, row, clip, nullptr, 0,
                              shape_align_registration_point);
    // The icon takes a square as high as the row, and the text box starts 4 past its right edge.
    int16_t     height = rectangle_height(row);
    rectangle2d icon = *row;
    icon.right = static_cast<int16_t>(icon.left + height);
    draw_collection_frame(bitmap, collection, game_type_sequence, game.parameters.game_type, &icon, clip, nullptr,
                          alpha, shape_align_left);
    rgb_color color;
    // A host with a lower network version than ours gets its version written over the icon.
    // Unavailable games and the room list leave it out.
    if (!room_list && get_game_network_version(&game) < get_network_version() && !unavailable) {
        char version[16];
        std::snprintf(version, sizeof version, "v1.%d", static_cast<int>(get_game_network_version(&game)));
        get_interface_color(3, &color);
        rectangle2d place = icon;
        offset_rectangle(&place, 3, -4);
        draw_text(bitmap, nullptr, &place, clip, font, 0, &color, version, text_from_bottom, 0);
    }
    get_interface_color(unavailable ? 5 : (selected ? 7 : 3), &color);
    rectangle2d text_box = *row;
    text_box.left = static_cast<int16_t>(row->left + height + 4);

    char text[text_size] = "";
    if (game.parameters.game_mode != 0) {
        if (room_list) {
            metaserver_room room;
            // A room that is not found counts as unrestricted and takes string 35.
            bool            restricted = get_room(game.parameters.room_identifier, &room) && room.kind == 1;
            std::snprintf(text, sizeof text, "%s ", get_list_string(game_strings, restricted ? 34 : 35));
        }
        append_game_status(text, &game, room_list);
        draw_text(bitmap, nullptr, &text_box, clip, font, 0, &color, text, text_right_aligned, alpha);
    }
    // One buffer serves all the texts, and append_game_string writes behind what is there, so it
    // must be emptied before each new text.
    text[0] = '\0';
    append_game_string(text, 2, {text_argument(game.game_name)});
    draw_text_line(bitmap, &text_box, clip, font, 0, 1, &color, text, alpha);
    text[0] = '\0';
    if (game.parameters.game_type != game_type_without_name) {
        append_game_string(text, 3, {text_argument(get_list_string(game_type_names, game.parameters.game_type))});
        append_game_string(text, 4, {});
    }
    char map_name[entry_point_name_size];
    get_game_map_name(&game, map_name, sizeof map_name);
    append_game_string(text, 2, {text_argument(map_name)});
    draw_text_line(bitmap, &text_box, clip, font, 1, 0, &color, text, alpha);
    text[0] = '\0';
    append_game_summary(text, &game, room_list);
    draw_text_line(bitmap, &text_box, clip, font, 2, 0, &color, text, alpha);
}

static void draw_game_row(bitmap_data* bitmap, const rectangle2d* row, const rectangle2d* clip, const void* data,
                          int16_t size, int32_t font, int16_t row_flags)
{
    draw_game_row_in(bitmap, row, clip, data, size, static_cast<int16_t>(font), row_flags, false);
}

static void draw_room_game_row(bitmap_data* bitmap, const rectangle2d* row, const rectangle2d* clip,
                               const void* data, int16_t size, int32_t font, int16_t row_flags)
{
    draw_game_row_in(bitmap, row, clip, data, size, static_cast<int16_t>(font), row_flags, true);
}

// ---- Idle ----

// Pings the hosts not yet asked ten times and writes new averages into the
// rows; true when a row changed.
static bool ping_game_rows(dialog_record* dialog, int16_t control)
{
    bool                     changed = false;
    int16_t                  count = count_list_items(dialog, control);
    network_game_description game;
    for (int16_t row = 0; row < count; row++) {
        if (!read_game_row(dialog, control, row, &game))
            continue;
        int16_t  sequence = -1;
        int32_t  average = 0;
        bool     measured = false;
        uint32_t now = machine_tick_count();
        {
            // The lock covers the work on the slot alone. Sending and changing the list happen
            // after the block, from the local copies, so the reply procedure is not held up
            // meanwhile. The continue below releases the lock too.
            std::lock_guard<std::mutex> lock(ping_lock);
            int32_t                     index = find_ping_slot(game.host_address);
            if (index == -1)
                continue;
            game_ping_slot& slot = ping_slots[index];
            // The unsigned difference stays right when the tick count wraps. The pings of a host
            // are numbered from 0, and sequence stays -1 when none is due.
            if (slot.pings_sent < maximum_pings_per_host && now - static_cast<uint32_t>(slot.last_send) > ping_interval) {
                slot.last_send = static_cast<int32_t>(now);
                sequence = slot.pings_sent++;
            }
            // The average runs over all replies so far: 80 and 120 ms give 200 / 2 = 100. The row
            // is rewritten only after the total has moved.
            if (slot.replies > 0 && slot.round_trip_total != slot.total_last_written) {
                average = slot.round_trip_total / slot.replies;
                slot.total_last_written = slot.round_trip_total;
                measured = true;
            }
        }
        if (sequence != -1)
            send_ping(game.host_address, sequence);
        if (measured) {
            // The order of the rows is not touched here; pings_changed asks idle_game_list for a
            // sort later.
            game.ping_time = average;
            replace_list_item(dialog, control, row, &game);
            pings_changed = changed = true;
        }
    }
    return changed;
}

// One second off the time left of every running game that shows one.
static bool count_games_down(dialog_record* dialog, int16_t control)
{
    bool                     changed = false;
    int16_t                  count = count_list_items(dialog, control);
    network_game_description game;
    for (int16_t row = 0; row < count; row++)
        if (read_game_row(dialog, control, row, &game) && (game.flags & game_row_running) &&
            game_time_left(&game) > 0) {
            // The value changes in the copy, so the row must be replaced. Games at 0 or below are
            // left as they are.
            game_time_left(&game)--;
            replace_list_item(dialog, control, row, &game);
            changed = true;
        }
    return changed;
}

// The record 'opak' announces to the service while it is up.
static void send_lobby_player_info()
{
    // Also called when the room list is set up, so the next send from the idle pass is counted
    // from that one.
    last_player_info_send = machine_tick_count();
    metaserver_player_info info;
    std::memset(&info, 0, sizeof info);
    const int16_t values[7] = {-1, 5, 1, 1, 1, 1, 1};
    std::memcpy(info.values, values, sizeof values);
    set_metaserver_player_info(&info);
}

static bool idle_game_list(dialog_record* dialog, int16_t control, bool room_list)
{
    bool     redraw = ping_game_rows(dialog, control);
    uint32_t now = machine_tick_count();
    // Sorting at most once per interval keeps the rows from moving with each reply.
    if (!room_list && now - last_resort > resort_interval) {
        last_resort = now;
        if (pings_changed) {
            sort_list(dialog, control);
            pings_changed = false;
            redraw = true;
        }
    }
    // Each kind has its own clock; with a shared one, whichever list idled first would use up the
    // other's second.
    uint32_t& countdown = last_countdown[room_list ? 1 : 0];
    if (now - countdown > countdown_interval) {
        countdown = now;
        // The count comes first in the expression, so it runs even when redraw is already true.
        redraw = count_games_down(dialog, control) || redraw;
    }
    if (room_list && now - last_player_info_send > player_info_interval)
        send_lobby_player_info();
    return redraw;
}

// ---- List handlers ----

static void initialize_game_list(dialog_record* dialog, int16_t control, bool room_list)
{
    int16_t width = 0, height = default_game_row_height;
    // A row is as high as the selection frame. On failure the default is set again, in case the
    // call changed height.
    if (!get_collection_frame_size(load_collection(game_icons_collection), selected_row_sequence, &width, &height))
        height = default_game_row_height;
    set_list_draw_proc(dialog, control, room_list ? draw_room_game_row : draw_game_row);
    set_list_compare_proc(dialog, control, room_list ? compare_room_game_rows : compare_game_rows);
    set_list_row_height(dialog, control, height);
    set_list_margins(dialog, control, 2, 2);
    set_list_flag(dialog, control, list_takes_focus | list_draws_frame, false);
    set_list_flag(dialog, control, list_draws_bar_background | list_all_rows_selectable, true);
    if (!room_list)
        set_list_flag(dialog, control, list_sorts_without_redraw, true);
    else
        send_lobby_player_info();
}

static intptr_t handle_game_list(int16_t message, dialog_record* dialog, int16_t control, void* parameter,
                                 bool room_list)
{
    switch (message) {
    // The initialize and dispose messages go on to list_control_handler after the work here, while
    // the two idle messages are answered here and do not reach it.
    case control_message_initialize:
        if (get_list_data(dialog, control))
            initialize_game_list(dialog, control, room_list);
        break;
    case control_message_dispose:
        // The ping service is stopped with the game list alone; the room list leaves it as it is.
        if (!room_list)
            stop_game_list_pings();
        break;
    case control_message_wants_idle:
        return 1;
    case control_message_idle:
        return get_list_data(dialog, control) && idle_game_list(dialog, control, room_list) ? 1 : 0;
    default:
        break;
    }
    return list_control_handler(message, dialog, control, parameter);
}

// Must remain a function of its own: its address marks a control as a game list, and
// is_game_list_kind compares it.
intptr_t game_list_control_handler(int16_t message, dialog_record* dialog, int16_t id, void* parameter)
{
    return handle_game_list(message, dialog, id, parameter, false);
}

intptr_t room_game_list_control_handler(int16_t message, dialog_record* dialog, int16_t id, void* parameter)
{
    return handle_game_list(message, dialog, id, parameter, true);
}

// ---- List procedures ----

static void add_game_row(dialog_record* dialog, int16_t control, const network_game_description* game,
                         control_handler kind)
{
    if (!is_game_list_kind(dialog, control, kind) || !game)
        return;
    // The names are terminated in this copy, so the caller's description stays unchanged.
    network_game_description row = *game;
    terminate_game_names(&row);
    add_list_item(dialog, control, &row, sizeof row, 0, game_is_selectable(&row));
    // Both kinds of list share the table, and claiming twice for one host gives one slot.
    claim_ping_slot(row.host_address);
}

static void update_game_row(dialog_record* dialog, int16_t control, const network_game_description* game,
                            control_handler kind)
{
    if (!is_game_list_kind(dialog, control, kind) || !game)
        return;
    int16_t                  row = find_game_row(dialog, control, game->host_address);
    network_game_description old;
    // An update for a host without a row is dropped, not added.
    if (row == -1 || !read_game_row(dialog, control, row, &old))
        return;
    network_game_description updated = *game;
    terminate_game_names(&updated);
    // The ping is measured here and not by the host, so the row's own value replaces the incoming
    // one.
    updated.ping_time = old.ping_time;
    replace_list_item(dialog, control, row, &updated);
    bool selectable = game_is_selectable(&updated);
    // The list is sorted again only when this changes. After the sort row may point at another
    // game, so nothing below may use it.
    if (selectable != list_item_is_selectable(dialog, control, row)) {
        set_list_item_selectable(dialog, control, row, selectable);
        sort_list(dialog, control);
    }
    invalidate_dialog_control(dialog, control);
}

static void remove_game_row(dialog_record* dialog, int16_t control, uint32_t address, control_handler kind)
{
    if (!is_game_list_kind(dialog, control, kind))
        return;
    // Done before the search for the row, so the slot is freed even when no row is found.
    free_ping_slot(address);
    int16_t row = find_game_row(dialog, control, address);
    if (row != -1)
        remove_list_item(dialog, control, row);
}

static void select_game_row(dialog_record* dialog, int16_t control, uint32_t address, control_handler kind)
{
    if (!is_game_list_kind(dialog, control, kind))
        return;
    int16_t row = find_game_row(dialog, control, address);
    if (row != -1)
        set_list_selection(dialog, control, row);
}

static bool get_selected_game_row(dialog_record* dialog, int16_t control, network_game_description* game,
                                  control_handler kind)
{
    return is_game_list_kind(dialog, control, kind) &&
           read_game_row(dialog, control, get_list_selection(dialog, control), game);
}

static void clear_game_rows(dialog_record* dialog, int16_t control, control_handler kind)
{
    if (!is_game_list_kind(dialog, control, kind))
        return;
    clear_list(dialog, control);
    // The table is shared, so clearing one kind of list drops the ping counts of the other too.
    clear_ping_table();
}

void add_game_list_entry(dialog_record* dialog, int16_t control, const network_game_description* game)
{
    add_game_row(dialog, control, game, game_list_control_handler);
}

void update_game_list_entry(dialog_record* dialog, int16_t control, const network_game_description* game)
{
    update_game_row(dialog, control, game, game_list_control_handler);
}

void remove_game_list_entry(dialog_record* dialog, int16_t control, uint32_t host_address)
{
    remove_game_row(dialog, control, host_address, game_list_control_handler);
}

void select_game_list_entry(dialog_record* dialog, int16_t control, uint32_t host_address)
{
    select_game_row(dialog, control, host_address, game_list_control_handler);
}

bool get_selected_game_list_entry(dialog_record* dialog, int16_t control, network_game_description* game)
{
    return get_selected_game_row(dialog, control, game, game_list_control_handler);
}

void clear_game_list(dialog_record* dialog, int16_t control)
{
    clear_game_rows(dialog, control, game_list_control_handler);
}

// The peer procedures differ from those above just in the handler they accept; a control of the
// game list's kind is ignored here.
void add_peer_list_entry(dialog_record* dialog, int16_t control, const network_game_description* game)
{
    add_game_row(dialog, control, game, room_game_list_control_handler);
}

void update_peer_list_entry(dialog_record* dialog, int16_t control, const network_game_description* game)
{
    update_game_row(dialog, control, game, room_game_list_control_handler);
}

void remove_peer_list_entry(dialog_record* dialog, int16_t control, uint32_t host_address)
{
    remove_game_row(dialog, control, host_address, room_game_list_control_handler);
}

void select_peer_list_entry(dialog_record* dialog, int16_t control, uint32_t host_address)
{
    select_game_row(dialog, control, host_address, room_game_list_control_handler);
}

bool get_selected_peer_list_entry(dialog_record* dialog, int16_t control, network_game_description* game)
{
    return get_selected_game_row(dialog, control, game, room_game_list_control_handler);
}

void clear_peer_list(dialog_record* dialog, int16_t control)
{
    clear_game_rows(dialog, control, room_game_list_control_handler);
}

// ---- The game panel ----

struct game_info_data
{
    // find_game_info refuses data without this mark.
    uint32_t                 signature;
    network_game_description game;
    int16_t                  preview_collection; // -1 none
    int16_t                  reserved;           // -1
    int16_t                  maximum_team_count;
    int16_t                  plugin_index;       // -1 none
};

static constexpr uint32_t game_info_signature = 'game';

static int16_t fallback_preview = -1;
// True while a plug-in opened for drawing is still open. It lets many draws share one opening, and
// tells the dispose message whether there is something to close.
static bool    panel_opened_plugin = false;
static network_game_description last_game_shown;
static bool                     game_shown = false;

// The handler is tested before the data is cast, since another kind of control keeps other data
// there.
static game_info_data* find_game_info(dialog_record* dialog, int16_t control)
{
    dialog_control* node = find_dialog_control(dialog, control);
    if (!node || node->handler != game_info_control_handler || !node->data)
        return nullptr;
    auto* data = static_cast<game_info_data*>(node->data);
    return data->signature == game_info_signature ? data : nullptr;
}

// The last plug-in the game requires, -1 when its list does not decode.
static int16_t find_required_plugin(const network_game_description* game)
{
    int16_t count = game->parameters.required_plugin_count;
    if (count <= 0)
        return -1;
    int16_t rows[maximum_required_plugin_count];
    int32_t decoded = 0;
    // decoded is checked against the size of the array before it serves as an index; with 3
    // decoded, rows[2] is the answer.
    if (!decode_required_plugins(rows, &decoded, game->parameters.required_plugin_list, required_plugin_list_size,
                                 nullptr, 0) ||
        decoded <= 0 || decoded > maximum_required_plugin_count)
        return -1;
    return rows[decoded - 1];
}

void set_game_info(dialog_record* dialog, int16_t control, const network_game_description* game,
                   int16_t plugin_index)
{
    if (!game)
        return;
    // Noted before the panel is looked up, so it is kept even when the control is no game panel.
    last_game_shown = *game;
    game_shown = true;
    game_info_data* data = find_game_info(dialog, control);
    if (!data)
        return;
    data->game = *game;
    // The running mark is dropped in the panel's copy alone; last_game_shown keeps it.
    data->game.flags &= static_cast<uint16_t>(~game_row_running);
    terminate_game_names(&data->game);
    // From the caller -1 means not given, so the game's own list is asked. After this line -1
    // means that no plug-in is opened.
    if (plugin_index == -1)
        plugin_index = find_required_plugin(&data->game);
    data->plugin_index = plugin_index;
    // These values stand when the map's header cannot be read, so nothing of the previous game is
    // left.
    data->preview_collection = -1;
    data->maximum_team_count = 0;
    // Opened before the header is read, since the map may come from the plug-in, and closed again
    // below.
    if (plugin_index != -1)
        open_game_plugin(plugin_index);
    mesh_header header;
    if (read_mesh_header(data->game.parameters.map, &header)) {
        data->preview_collection = load_collection(header.briefing_picture_collection);
        data->maximum_team_count = static_cast<int16_t>(header.team_count);
    }
    // Closing it also closed any plug-in the panel had opened for drawing.
    if (plugin_index != -1) {
        close_game_plugin();
        panel_opened_plugin = false;
    }
    invalidate_dialog_control(dialog, control);
}

const network_game_description* get_game_info_for_testing()
{
    return game_shown ? &last_game_shown : nullptr;
}

static void append_line(char* text, int32_t n, std::initializer_list<data_format_argument> arguments)
{
    append_game_string(text, n, arguments);
    size_t length = std::strlen(text);
    // The newline is added only if it and the terminator fit in text_size, so a full buffer can
    // end without one.
    if (length + 1 < text_size) {
        text[length] = '\n';
        text[length + 1] = '\0';
    }
}

// The options of the game, one per line, behind the text.
static void append_game_options(char* text, const game_info_data* data)
{
    // Some lines stand for a set bit and others, such as strings 23 and 25, for a clear one.
    // Strings 22 and 27 share a bit and split on team_limit: -1 gives 22, another value gives 27
    // with the number.
    const new_game_parameters& game = data->game.parameters;
    uint32_t                   flags = game.game_flags;
    if (game.planning_time > 0 && (flags & 0x10))
        append_line(text, 20, {});
    if (flags & 0x20)
        append_line(text, 21, {});
    if ((flags & 0x2) && game.team_limit == -1)
        append_line(text, 22, {});
    if (!(flags & 0x2000))
        append_line(text, 23, {});
    if (flags & 0x10000)
        append_line(text, 24, {});
    if (!(flags & 0x4000))
        append_line(text, 25, {});
    if (flags & 0x100000)
        append_line(text, 26, {});
    if ((flags & 0x2) && game.team_limit != -1)
        append_line(text, 27, {number_argument(game.team_limit)});
    append_line(text, 28, {number_argument(game.time_limit / 1800)});
    // 2700 gives 2700 / 1800 = 1 with string 29, 900 gives 900 / 30 = 30 with string 30, and 0
    // gives no line.
    if (game.planning_time >= 1800)
        append_line(text, 29, {number_argument(game.planning_time / 1800)});
    else if (game.planning_time >= 1)
        append_line(text, 30, {number_argument(game.planning_time / 30)});
    // Difficulty 2 is passed over, so a line appears just for the others.
    if (game.difficulty != 2)
        append_line(text, 31, {text_argument(get_list_string(difficulty_names, game.difficulty))});
    append_line(text, -1, {});
    if (network_game_can_start())
        append_line(text, 32, {number_argument(data->maximum_team_count)});
    else
        append_line(text, 33, {});
}

static void get_game_info_text(const game_info_data* data, char lines[3][text_size])
{
    const network_game_description& game = data->game;
    // The name, the type with the map, and the options each have a buffer of their own, so long
    // options cannot cut the other texts short.
    lines[0][0] = lines[1][0] = lines[2][0] = '\0';
    append_game_string(lines[0], 2, {text_argument(game.game_name)});
    if (game.parameters.game_type != game_type_without_name)
        append_line(lines[1], 3, {text_argument(get_list_string(game_type_names, game.parameters.game_type))});
    char map_name[entry_point_name_size];
    get_game_map_name(&game, map_name, sizeof map_name);
    append_line(lines[1], 2, {text_argument(map_name)});
    append_line(lines[1], -1, {});
    // This flag withholds the options from the panel.
    if (!(game.parameters.game_flags & 0x80))
        append_game_options(lines[2], data);
}

void get_game_info_text_for_testing(dialog_record* dialog, int16_t control, std::string* text)
{
    text->clear();
    game_info_data* data = find_game_info(dialog, control);
    if (!data)
        return;
    char lines[3][text_size];
    get_game_info_text(data, lines);
    *text = std::string(lines[0]) + "\n" + lines[1] + lines[2];
}

static void draw_game_info(dialog_record* dialog, int16_t control, game_info_data* data, bitmap_data* bitmap)
{
    // The plug-in stays open from one draw to the next; the dispose message closes it, or
    // set_game_info does when it works with a plug-in itself.
    if (data->plugin_index != -1 && !panel_opened_plugin) {
        open_game_plugin(data->plugin_index);
        panel_opened_plugin = true;
    }
    rectangle2d bounds;
    get_dialog_control_rect(dialog, control, &bounds);
    // The pictures are tried in order: the map's own, the common fallback, then a plain black fill
    // at half strength.
    if (!draw_collection_frame(bitmap, data->preview_collection, preview_sequence, 0, &bounds, &bounds, nullptr, 0,
                               0) &&
        !draw_collection_frame(bitmap, fallback_preview, preview_sequence, 0, &bounds, &bounds, nullptr, 0, 0))
        fill_rectangle(bitmap, &black, &bounds, nullptr, 0x8000, get_transparency_table(0));
    char lines[3][text_size];
    get_game_info_text(data, lines);
    rectangle2d inside = bounds;
    inset_rectangle(&inside, 15, 15);
    int16_t font = get_interface_font(0);
    int16_t height = get_font_line_height(font);
    // The name in style 1, then every line of the rest on its own.
    int16_t line = 0;
    draw_text_line(bitmap, &inside, &bounds, font, line++, 1, &white, lines[0], 0);
    // Newlines are overwritten with terminators as the loop goes, which is possible because lines
    // is local to this call.
    for (int part = 1; part < 3; part++)
        for (char* text = lines[part]; *text;) {
            char* end = std::strchr(text, '\n');
            if (end)
                *end = '\0';
            if (inside.top + (line + 1) * height <= inside.bottom)
                draw_text_line(bitmap, &inside, &bounds, font, line, 0, &white, text, 0);
            line++;
            // The last line can lack a newline; moving to its terminator ends the loop.
            text = end ? end + 1 : text + std::strlen(text);
        }
}

intptr_t game_info_control_handler(int16_t message, dialog_record* dialog, int16_t id, void* parameter)
{
    switch (message) {
    // The answer is the address of the new block, or 0 without memory. The -1 values keep a draw
    // before the first set_game_info from opening a plug-in.
    case control_message_create: {
        auto* data = static_cast<game_info_data*>(allocate_block(sizeof(game_info_data)));
        if (!data)
            return 0;
        std::memset(data, 0, sizeof *data);
        data->signature = game_info_signature;
        data->preview_collection = -1;
        data->reserved = -1;
        data->plugin_index = -1;
        fallback_preview = load_collection(fallback_preview_collection);
        return reinterpret_cast<intptr_t>(data);
    }
    case control_message_dispose:
        // The plug-in can still be open from the last draw, so it is closed here before the
        // default handler gets the message.
        if (panel_opened_plugin) {
            close_game_plugin();
            panel_opened_plugin = false;
        }
        break;
    case control_message_draw:
        if (game_info_data* data = find_game_info(dialog, id))
            draw_game_info(dialog, id, data, static_cast<control_draw_parameters*>(parameter)->bitmap);
        return 0;
    default:
        break;
    }
    return default_control_handler(message, dialog, id, parameter);
}
