/*
 * Builds player, buddy and order lists, and a chat log, on top of the general list control:
 * messages pass through a handler here that sets up drawing and sorting and then mostly go on to
 * list_control_handler. A player is stored as a fixed-size row found by his identifier, and a
 * captain has a second, team row with the same key. Edits read a copy of a row, change it and
 * write it back; those that can affect the order then recompute the sort keys and sort the list.
 * Chat lines are rows of another type, so each public procedure first checks which handler the
 * control has.
 */
#include "interface/player_lists.h"

#include <cstring>

#include "base/errors.h"
#include "base/machine.h"
#include "base/memory_blocks.h"
#include "interface/controls/control_frames.h"
#include "interface/controls/list_control.h"
#include "interface/interface.h"
#include "online/metaserver_client.h"
#include "render/bitmap_copies.h"
#include "render/drawing_primitives.h"
#include "render/fonts.h"
#include "shapes/collections.h"
#include "shapes/shading_tables.h"

static constexpr tag     player_icons_collection = 'nepi';
static constexpr int16_t player_icon_sequence = 0;
static constexpr int16_t selected_row_sequence = 1;
static constexpr int16_t badge_sequence = 2;
static constexpr int16_t status_icon_sequence = 4;
static constexpr int16_t player_row_height = 21;
static constexpr int16_t badge_frame_none = -1;  // 0xffff
static constexpr int16_t badge_frame_last = 800; // the sequence's last frame
static constexpr uint16_t player_flag_watermark = 0x2;
// Compared with a strict greater-than: after a request at tick 1000 the next one goes out at 61001
// at the earliest, not at 61000.
static constexpr uint32_t request_interval = 60000; // ms between buddy or order list requests
static constexpr int32_t  maximum_chat_rows = 64;
static constexpr int16_t  chat_tag_width = 90;
static constexpr int16_t  chat_text_offset = 96;
static constexpr int16_t  chat_wrap_margin = 24;
static constexpr uint16_t chat_list_options = list_rows_at_bottom | list_scroll_to_added_row;
static constexpr uint16_t list_keeps_selection_option = 0x200;
static constexpr uint16_t text_centred_shadowed = text_vertically_centred | text_shadowed;

static const char watermark_text[] = "QUORVI   QUORVI   QUORVI   QUORVI   QUORVI   QUORVI";
static const rgb_color white = {0xffff, 0xffff, 0xffff, 0};
static const rgb_color black = {0, 0, 0, 0};

// The player lists' private data.
struct player_list_private
{
    int16_t  reserved; // 0
    uint32_t signature; // 'play'
};
static_assert(sizeof(player_list_private) == 8);

// When 'pbli' and 'poli' last asked the service.
static uint32_t last_buddy_request = 0;
// The stamp belongs to the kind of list and not to one control, so several open lists of a kind
// share one request per interval. It starts at 0, so the first idle message asks at once when the
// tick count is already above 60000.
static uint32_t last_order_request = 0;

// ---- Row access ----

static bool is_player_list(dialog_record* dialog, int16_t control)
{
    // The handler tells what the rows hold, so this test must come before any row is read as a
    // player_list_row; a list with another handler, or a control without list data, is refused.
    dialog_control* node = find_dialog_control(dialog, control);
    return node && get_list_data(dialog, control) &&
           (node->handler == player_list_control_handler || node->handler == buddy_list_control_handler ||
            node->handler == order_list_control_handler);
}

static bool read_player_row(dialog_record* dialog, int16_t control, int16_t row, player_list_row* record)
{
    // The row counts as read only when the list hands back exactly the size of a player_list_row;
    // on false the record must not be used.
    return get_list_item(dialog, control, row, record, sizeof *record) == static_cast<int16_t>(sizeof *record);
}

// The row of the player (team false) or of his team (team true), -1 when absent.
static int16_t find_row(dialog_record* dialog, int16_t control, int32_t key, bool team)
{
    // The key alone is ambiguous, because a captain's own row and his team row carry the same one;
    // the team bit decides between them. Row numbers found here go stale as soon as the list is
    // sorted or a row is added or removed.
    int16_t         count = count_list_items(dialog, control);
    player_list_row record;
    for (int16_t row = 0; row < count; row++)
        if (read_player_row(dialog, control, row, &record) && record.key == key &&
            ((record.row_flags & player_row_team) != 0) == team)
            return row;
    return -1;
}

// Names come from peers and the service: they end at their last byte.
static void terminate_player_names(player_information* player)
{
    player->appearance.name[sizeof player->appearance.name - 1] = '\0';
    player->appearance.team_name[sizeof player->appearance.team_name - 1] = '\0';
}

static bool is_captain(const player_information* player)
{
    // A player leads a team when his captain identifier is his own. Members carry the identifier
    // of another player there, and -1 stands for no team.
    return player->player_identifier == player->captain_identifier;
}

static void add_row(dialog_record* dialog, int16_t control, const player_information* player, int32_t key,
                    int32_t value, uint16_t row_flags, bool selectable)
{
    player_list_row record;
    // Clearing the whole record leaves sort_key at 0, so the caller has to run sort_player_list
    // afterwards to give the new row its real place.
    std::memset(&record, 0, sizeof record);
    record.player = *player;
    // The names are cut in the row's copy; the caller's record stays as it was.
    terminate_player_names(&record.player);
    record.key = key;
    record.value = value;
    record.row_flags = row_flags;
    add_list_item(dialog, control, &record, sizeof record, 0, selectable);
}

static void remove_row(dialog_record* dialog, int16_t control, int32_t key, bool team)
{
    // Does nothing when the row is absent, which lets callers remove a team row without first
    // asking whether the player is a captain.
    int16_t row = find_row(dialog, control, key, team);
    if (row != -1)
        remove_list_item(dialog, control, row);
}

// ---- Sorting ----

static int compare_player_rows(const void* a, int16_t, const void* b, int16_t)
{
    // Works on copies, so the names can be terminated without writing into the list's own items.
    player_list_row first, second;
    std::memcpy(&first, a, sizeof first);
    std::memcpy(&second, b, sizeof second);
    if (first.sort_key != second.sort_key)
        return first.sort_key < second.sort_key ? -1 : 1;
    terminate_player_names(&first.player);
    terminate_player_names(&second.player);
    // The name decides only between equal keys, for example rows whose player or captain was not
    // found in the team order and so share one fallback position.
    return case_insensitive_compare(first.player.appearance.name, second.player.appearance.name);
}

// The position of the player in the team order, the count when absent.
static int16_t find_sorted_player(const player_information* sorted, int16_t count, int32_t player_id)
{
    for (int16_t i = 0; i < count; i++)
        if (sorted[i].player_identifier == player_id)
            return i;
    // The count serves as a position behind the last player, so a row without a match sorts after
    // the matched rows of its group instead of failing.
    return count;
}

// Team members follow each other, each team row just before its captain,
// inactive players after every active one.
static void sort_player_list(dialog_record* dialog, int16_t control)
{
    int16_t count = count_list_items(dialog, control);
    if (count <= 0)
        return;
    // Sized for all rows although team rows are not copied, so the block is large enough whatever
    // the mix. When it cannot be had, the rows keep their old keys and order.
    auto* sorted = static_cast<player_information*>(allocate_block(int64_t{count} * int64_t{sizeof(player_information)}));
    if (!sorted) {
        report_error(error_out_of_memory, __FILE__, __LINE__, "Out of memory sorting player list");
        return;
    }
    int16_t         players = 0;
    player_list_row record;
    // First pass: gathers the players alone, since a team row repeats its captain and would put
    // him in the team order twice.
    for (int16_t row = 0; row < count; row++)
        if (read_player_row(dialog, control, row, &record) && !(record.row_flags & player_row_team))
            sorted[players++] = record.player;
    sort_players_by_team(sorted, players, false);
    for (int16_t row = 0; row < count; row++) {
        if (!read_player_row(dialog, control, row, &record))
            continue;
        int32_t key;
        if (record.row_flags & player_row_team) {
            // Positions are spread ten apart to leave a gap for team rows. A captain at position 3
            // gets 30, his team row 29, and a member at position 4 gets 40, so the team row lands
            // between the previous player at 20 and the captain.
            key = 10 * int32_t{find_sorted_player(sorted, players, record.player.captain_identifier)} - 1;
        } else {
            int16_t i = find_sorted_player(sorted, players, record.player.player_identifier);
            key = 10 * int32_t{i};
            // The flags are taken back from the sorted copy, so what the team sort left in them
            // reaches the row. With i equal to players there is no entry to read.
            if (i < players)
                record.player.flags = sorted[i].flags;
        }
        // Lifts inactive rows over the active ones: position 3 becomes 6030. This separates the
        // groups as long as active keys stay below 6000, which holds for up to 600 players, and
        // the sums must also fit the 16-bit sort_key.
        if (!(record.row_flags & player_row_active))
            key += 6000;
        record.sort_key = static_cast<int16_t>(key);
        // Rows are rewritten in place and sorted after the loop; sorting earlier would move rows
        // under the running index, so some would be keyed twice and others missed.
        replace_list_item(dialog, control, row, &record);
    }
    free_block(sorted);
    sort_list(dialog, control);
}

// ---- Row drawing ----

// The player's icon tinted with his two colours.
static void draw_player_icon(bitmap_data* bitmap, int16_t collection, const player_information* player,
                             const rectangle2d* box, const rectangle2d* clip, uint16_t alpha)
{
    rgb_color hues[8];
    // Fills the eight hues alternately, even entries with the primary colour and odd ones with the
    // secondary.
    for (int i = 0; i < 8; i++)
        hues[i] = (i % 2) ? player->appearance.secondary_color : player->appearance.primary_color;
    draw_tinted_collection_frame(bitmap, collection, player_icon_sequence, player->appearance.icon_frame, box, clip,
                                 hues, 8, alpha, shape_align_registration_point);
}

static void draw_player_row_text(bitmap_data* bitmap, int16_t collection, const player_list_row* record,
                                 const rectangle2d* row, const rectangle2d* clip, int32_t font,
                                 uint16_t fill_alpha, uint16_t text_alpha)
{
    const player_information& player = record->player;
    rectangle2d icon_box;
    set_rectangle(&icon_box, row->left + 2, row->top + 2, row->left + 2 + 22, row->top + 2 + 17);
    draw_player_icon(bitmap, collection, &player, &icon_box, clip, text_alpha);

    // Players in a team are set in by ten pixels under their team row and take the secondary
    // colour for their bar. A captain identifier of -1 or the not-indented flag keeps a row at
    // full width in the primary colour.
    bool        indented = player.captain_identifier != -1 && !(record->row_flags & player_row_not_indented);
    rectangle2d name_box;
    // The bar runs from left + 26 to left + 190, the same right edge as a team row's bar (2 +
    // 188). Indenting moves the left edge alone, so the right edges stay in line.
    set_rectangle(&name_box, row->left + 26, row->top + 2, row->left + 26 + 164, row->top + 2 + 17);
    if (indented)
        name_box.left += 10;
    fill_rectangle(bitmap, indented ? &player.appearance.secondary_color : &player.appearance.primary_color,
                   &name_box, clip, fill_alpha, get_transparency_table(0));
    bool watermark = (player.flags & player_flag_watermark) != 0;
    if (watermark) {
        // Three copies of the text, shifted above, into and below the bar, make a staggered
        // pattern. The bar itself is the clip rectangle, so the parts outside it are cut off, and
        // drawing this before the name keeps the name on top.
        static const point2d offsets[3] = {{0, -3}, {20, 7}, {0, 17}};
        for (const point2d& offset : offsets) {
            rectangle2d place = name_box;
            offset_rectangle(&place, offset.x, offset.y);
            draw_text(bitmap, nullptr, &place, &name_box, get_interface_font(0), -1, &white, watermark_text, 0,
                      fill_alpha);
        }
    }
    // A missing player id wins over a status value: it picks frame 0 even when status_values[0] is
    // set, while a status value by itself picks frame 1.
    bool no_player_id = (record->row_flags & player_row_no_player_id) != 0;
    if (!(record->row_flags & player_row_status_hidden) && (player.status_values[0] != 0 || no_player_id))
        draw_collection_frame(bitmap, collection, status_icon_sequence, no_player_id ? 0 : 1, &icon_box, clip,
                              nullptr, text_alpha, shape_align_registration_point);
    draw_text(bitmap, nullptr, &name_box, clip, static_cast<int16_t>(font), -1, &white, player.appearance.name,
              text_centred_shadowed, text_alpha);
    int16_t badge = player.appearance.badge_frame;
    if (badge == badge_frame_none && !watermark)
        return;
    // The value 800 is a marker and not a frame number: it is turned into the last frame that
    // exists, so in a sequence of 12 frames it draws frame 11. Other values are used as the frame
    // number directly.
    int32_t frame = badge == badge_frame_last
        ? get_sequence_counts(collection, badge_sequence, sequence_count_frames_times_views) - 1
        : static_cast<uint16_t>(badge);
    draw_collection_frame(bitmap, collection, badge_sequence, frame, &name_box, clip, nullptr, text_alpha,
                          shape_align_registration_point | shape_align_right);
}

static void draw_player_row(bitmap_data* bitmap, const rectangle2d* row, const rectangle2d* clip,
                            const void* data, int16_t size, int32_t font, int16_t row_flags)
{
    // A row of any other size is left undrawn, because the copy below reads a full record.
    if (size != static_cast<int16_t>(sizeof(player_list_row)))
        return;
    player_list_row record;
    std::memcpy(&record, data, sizeof record);
    terminate_player_names(&record.player);
    bool     enabled = (row_flags & list_row_selectable) != 0;
    uint16_t fill_alpha = enabled ? 0x4000 : 0xc000;
    uint16_t text_alpha = enabled ? 0 : 0x8000;
    int16_t  collection = load_collection(player_icons_collection);
    // The selection frame goes first so that the bars, icons and text are painted over it.
    if (row_flags & list_row_selected)
        draw_collection_frame(bitmap, collection, selected_row_sequence, 0, row, clip, nullptr, 0,
                              shape_align_registration_point);
    // A team row holds the captain's record, so its colour and team name come from his appearance;
    // it gets no icon, status or badge.
    if (record.row_flags & player_row_team) {
        rectangle2d box;
        set_rectangle(&box, row->left + 2, row->top + 2, row->left + 2 + 188, row->top + 2 + 17);
        fill_rectangle(bitmap, &record.player.appearance.primary_color, &box, clip, fill_alpha,
                       get_transparency_table(0));
        draw_text(bitmap, nullptr, &box, clip, get_interface_font(0), -1, &white,
                  record.player.appearance.team_name, text_centred_shadowed, text_alpha);
        return;
    }
    draw_player_row_text(bitmap, collection, &record, row, clip, font, fill_alpha, text_alpha);
}

// ---- Handlers ----

static void initialize_player_list(dialog_record* dialog, int16_t control)
{
    load_collection(player_icons_collection);
    set_list_draw_proc(dialog, control, draw_player_row);
    set_list_row_height(dialog, control, player_row_height);
    set_list_compare_proc(dialog, control, compare_player_rows);
    set_list_margins(dialog, control, 2, 2);
    set_list_flag(dialog, control, list_takes_focus | list_draws_frame, false);
    set_list_flag(dialog, control, list_draws_bar_background | list_all_rows_selectable, true);
    auto* data = static_cast<player_list_private*>(allocate_block(sizeof(player_list_private)));
    // The allocation may fail. The null pointer is stored all the same, and the dispose message
    // checks for it, so the list works without the block.
    if (data) {
        data->reserved = 0;
        data->signature = 'play';
    }
    set_list_user_data(dialog, control, data);
}

// The three kinds; request names what 'pbli' and 'poli' ask the service
// for every minute (null for 'plli').
static intptr_t handle_player_list(int16_t message, dialog_record* dialog, int16_t control, void* parameter,
                                   void (*request)(), uint32_t* last_request)
{
    switch (message) {
    case control_message_initialize:
        // The set-up runs before the message goes on to the list control, and is skipped when the
        // list has no data to configure.
        if (get_list_data(dialog, control))
            initialize_player_list(dialog, control);
        break;
    case control_message_dispose:
        // The block is reached through the list, so it is freed before the dispose message is
        // passed on.
        if (void* data = get_list_user_data(dialog, control))
            free_block(data);
        break;
    case control_message_wants_idle:
        // Idle time is asked for only by the kinds that have a request to repeat.
        return request ? 1 : 0;
    case control_message_idle:
        // Testing request first also protects last_request, which is null whenever request is
        // null. The stamp is renewed after the call, so the interval counts from the end of the
        // request.
        if (request && machine_tick_count() - *last_request > request_interval) {
            request();
            *last_request = machine_tick_count();
        }
        // Idle messages end here and are not passed to the list control.
        return 0;
    default:
        break;
    }
    return list_control_handler(message, dialog, control, parameter);
}

intptr_t player_list_control_handler(int16_t message, dialog_record* dialog, int16_t id, void* parameter)
{
    return handle_player_list(message, dialog, id, parameter, nullptr, nullptr);
}

intptr_t buddy_list_control_handler(int16_t message, dialog_record* dialog, int16_t id, void* parameter)
{
    return handle_player_list(message, dialog, id, parameter, request_buddy_list, &last_buddy_request);
}

intptr_t order_list_control_handler(int16_t message, dialog_record* dialog, int16_t id, void* parameter)
{
    return handle_player_list(message, dialog, id, parameter, request_order_list, &last_order_request);
}

// ---- Player list procedures ----

void add_player_list_entry(dialog_record* dialog, int16_t control, const player_information* record,
                           int32_t player_id, int32_t value, bool active)
{
    if (!is_player_list(dialog, control) || !record)
        return;
    // Both old rows go first, so adding a listed player replaces him instead of listing him twice,
    // and a team row does not outlive a lost captaincy.
    remove_row(dialog, control, player_id, false);
    remove_row(dialog, control, player_id, true);
    uint16_t flags = active ? player_row_active : 0;
    // An inactive entry is added as not selectable, and the current selection of the whole list is
    // dropped along with it.
    if (!active)
        deselect_list(dialog, control);
    // Identifier 0 means that the player has no id; the flag later selects the matching status
    // icon.
    if (player_id == 0)
        flags |= player_row_no_player_id;
    add_row(dialog, control, record, player_id, value, flags, active);
    // The captain's team row is added active and selectable whatever the active argument says.
    if (is_captain(record))
        add_row(dialog, control, record, player_id, value, player_row_active | player_row_team, true);
    sort_player_list(dialog, control);
}

void update_player_list_entry(dialog_record* dialog, int16_t control, const player_information* record,
                              int32_t player_id)
{
    if (!is_player_list(dialog, control) || !record)
        return;
    // Changes a listed player only; an unknown identifier is ignored and not added. The key, the
    // value and the active and marked flags of his row survive the update.
    int16_t         row = find_row(dialog, control, player_id, false);
    player_list_row listed;
    if (row == -1 || !read_player_row(dialog, control, row, &listed))
        return;
    listed.player = *record;
    terminate_player_names(&listed.player);
    // Clears the bit before setting it again, so a row that once had identifier 0 cannot keep a
    // stale flag.
    listed.row_flags = static_cast<uint16_t>((listed.row_flags & ~player_row_no_player_id) |
                                             (player_id == 0 ? player_row_no_player_id : 0));
    replace_list_item(dialog, control, row, &listed);
    // Looked up after the player's row is written, to bring the team row in line with the new
    // record: it is removed when he is no longer captain, added when he has become one, and
    // otherwise refreshed.
    int16_t team_row = find_row(dialog, control, player_id, true);
    if (!is_captain(record)) {
        if (team_row != -1)
            remove_list_item(dialog, control, team_row);
    } else if (team_row == -1) {
        add_row(dialog, control, record, player_id, listed.value, player_row_active | player_row_team, true);
    } else if (read_player_row(dialog, control, team_row, &listed)) {
        // The buffer now holds the team row, so its own flags, key and value are written back with
        // the new player data.
        listed.player = *record;
        terminate_player_names(&listed.player);
        replace_list_item(dialog, control, team_row, &listed);
    }
    sort_player_list(dialog, control);
}

int16_t remove_player_list_entry(dialog_record* dialog, int16_t control, int32_t player_id)
{
    // Returns -1 when the player is not listed and 0 after a removal. His own row decides this; a
    // team row alone does not count.
    if (!is_player_list(dialog, control) || find_row(dialog, control, player_id, false) == -1)
        return -1;
    remove_row(dialog, control, player_id, false);
    remove_row(dialog, control, player_id, true);
    sort_player_list(dialog, control);
    return 0;
}

bool player_list_contains(dialog_record* dialog, int16_t control, int32_t player_id)
{
    return find_player_list_entry(dialog, control, player_id) != -1;
}

int16_t find_player_list_entry(dialog_record* dialog, int16_t control, int32_t player_id)
{
    return is_player_list(dialog, control) ? find_row(dialog, control, player_id, false) : -1;
}

int32_t get_player_list_entry(dialog_record* dialog, int16_t control, int16_t row)
{
    player_list_row record;
    // Takes a row number and not an identifier. A team row gives its captain's identifier, and -1
    // means that no row could be read.
    return is_player_list(dialog, control) && read_player_row(dialog, control, row, &record) ? record.key : -1;
}

bool get_player_list_record(dialog_record* dialog, int16_t control, int32_t player_id, player_information* out)
{
    player_list_row record;
    int16_t         row = find_player_list_entry(dialog, control, player_id);
    // On failure the caller's record is left untouched.
    if (row == -1 || !read_player_row(dialog, control, row, &record))
        return false;
    *out = record.player;
    return true;
}

void get_player_list_data(dialog_record* dialog, int16_t control, int32_t player_id, player_appearance* appearance)
{
    player_information record;
    if (get_player_list_record(dialog, control, player_id, &record))
        *appearance = record.appearance;
}

// Changes the player's row through change (his team row stays as it is).
template <typename change_type>
static bool change_player_row(dialog_record* dialog, int16_t control, int32_t player_id, change_type change)
{
    // Reads a copy, lets change edit it and writes it back without sorting, so a caller whose
    // change can affect the order has to sort afterwards.
    int16_t         row = find_player_list_entry(dialog, control, player_id);
    player_list_row record;
    if (row == -1 || !read_player_row(dialog, control, row, &record))
        return false;
    change(&record);
    replace_list_item(dialog, control, row, &record);
    return true;
}

void set_player_list_data(dialog_record* dialog, int16_t control, const player_appearance* appearance,
                          int32_t player_id)
{
    // The appearance is tested before the row is touched, because the change dereferences it.
    // Sorting follows since the name breaks ties between equal keys.
    if (appearance && change_player_row(dialog, control, player_id, [&](player_list_row* record) {
            record->player.appearance = *appearance;
            terminate_player_names(&record->player);
        }))
        sort_player_list(dialog, control);
}

bool player_list_row_is_team(dialog_record* dialog, int16_t control, int16_t row, int16_t* captain)
{
    player_list_row record;
    if (!is_player_list(dialog, control) || !read_player_row(dialog, control, row, &record) ||
        !(record.row_flags & player_row_team))
        return false;
    // The pointer may be null when just the answer is wanted; it is written for team rows alone.
    if (captain)
        *captain = static_cast<int16_t>(record.player.captain_identifier & 0xffff);
    return true;
}

void select_player_list_entry(dialog_record* dialog, int16_t control, int32_t player_id)
{
    int16_t row = find_player_list_entry(dialog, control, player_id);
    if (row != -1)
        set_list_selection(dialog, control, row);
}

void clear_player_list(dialog_record* dialog, int16_t control)
{
    if (is_player_list(dialog, control))
        clear_list(dialog, control);
}

bool player_list_entry_is_marked(dialog_record* dialog, int16_t control, int32_t player_id)
{
    player_list_row record;
    int16_t         row = find_player_list_entry(dialog, control, player_id);
    return row != -1 && read_player_row(dialog, control, row, &record) && (record.row_flags & player_row_marked);
}

void mark_player_list_entry(dialog_record* dialog, int16_t control, int32_t player_id, bool on)
{
    // No sort is needed, as the mark has no part in the keys. It lives in the row, so it survives
    // an update but is lost when the player is added again.
    change_player_row(dialog, control, player_id, [on](player_list_row* record) {
        record->row_flags = static_cast<uint16_t>(on ? record->row_flags | player_row_marked
                                                     : record->row_flags & ~player_row_marked);
    });
}

void dim_player_list(dialog_record* dialog, int16_t control, bool shown)
{
    if (!is_player_list(dialog, control))
        return;
    int16_t         count = count_list_items(dialog, control);
    player_list_row record;
    for (int16_t row = 0; row < count; row++)
        if (read_player_row(dialog, control, row, &record)) {
            // Sets or clears the bit that suppresses the status icon in draw_player_row_text. It
            // covers the rows present now; rows added later start with the icon allowed.
            record.row_flags = static_cast<uint16_t>(shown ? record.row_flags & ~player_row_status_hidden
                                                           : record.row_flags | player_row_status_hidden);
            replace_list_item(dialog, control, row, &record);
        }
    invalidate_dialog_control(dialog, control);
}

bool player_list_keeps_selection(dialog_record* dialog, int16_t control)
{
    // The list takes its flags from the definition's options at creation.
    return is_player_list(dialog, control) && test_list_flag(dialog, control, list_keeps_selection_option);
}

int32_t get_selected_player_id(dialog_record* dialog, int16_t control)
{
    player_list_row record;
    // Gives 0 when no row can be read, which is also the key of a player without an id, so 0
    // cannot tell the two apart. A selected team row yields its captain.
    return is_player_list(dialog, control) &&
                   read_player_row(dialog, control, get_list_selection(dialog, control), &record)
        ? record.key
        : 0;
}

int16_t get_selected_player_buddy_status(dialog_record* dialog, int16_t control)
{
    // The selection is tested here because get_selected_player_id would turn a missing one into 0,
    // and the buddy lookup would then be asked about identifier 0.
    if (!is_player_list(dialog, control) || get_list_selection(dialog, control) == -1)
        return 0;
    return get_buddy_status(get_selected_player_id(dialog, control));
}

// ---- The chat log ----

static bool is_chat(dialog_record* dialog, int16_t control)
{
    dialog_control* node = find_dialog_control(dialog, control);
    return node && node->handler == chat_control_handler && get_list_data(dialog, control);
}

static void draw_chat_row(bitmap_data* bitmap, const rectangle2d* row, const rectangle2d* clip, const void* data,
                          int16_t size, int32_t font, int16_t)
{
    if (size != static_cast<int16_t>(sizeof(chat_row)))
        return;
    chat_row line;
    std::memcpy(&line, data, sizeof line);
    // Terminates the strings in the local copy, so the drawing calls below stop inside their
    // buffers.
    line.sender[sizeof line.sender - 1] = '\0';
    line.text[sizeof line.text - 1] = '\0';
    rectangle2d place = *row;
    place.left += 3;
    place.right -= 3;
    place.top += 1;
    static const rgb_color red = {0xffff, 0, 0, 0};
    static const rgb_color blue = {0, 0, 0xffff, 0};
    // Highlighted lines get a red background and system lines a blue one; ordinary lines are drawn
    // without a fill.
    if (line.kind == chat_highlighted_line || line.kind == chat_system_line)
        fill_rectangle(bitmap, line.kind == chat_highlighted_line ? &red : &blue, &place, clip, 0x8000,
                       get_transparency_table(0));
    rectangle2d text_box = place;
    // System lines have no sender tag, so their text keeps the full width of the row.
    if (line.kind != chat_system_line) {
        int16_t height = rectangle_height(&place);
        int16_t tip = static_cast<int16_t>(place.left + chat_tag_width);
        int16_t middle = static_cast<int16_t>(place.top + height / 2);
        // The tag is a box with an arrow point on its right, listed clockwise from the top left.
        // The point reaches out by half the height: with 12 pixels it ends at left + 96, just
        // where the text begins.
        const point2d tag_shape[6] = {{place.left, place.top},
                                      {tip, place.top},
                                      {static_cast<int16_t>(tip + height / 2), static_cast<int16_t>(middle - 1)},
                                      {static_cast<int16_t>(tip + height / 2), static_cast<int16_t>(middle + 1)},
                                      {tip, place.bottom},
                                      {place.left, place.bottom}};
        fill_polygon(bitmap, &line.sender_color, clip, 0, nullptr, tag_shape, 6);
        rectangle2d sender_box = place;
        sender_box.right = tip;
        draw_text(bitmap, nullptr, &sender_box, clip, static_cast<int16_t>(font), -1, &white, line.sender,
                  text_centred_shadowed, 0);
        text_box.left = static_cast<int16_t>(place.left + chat_text_offset);
    }
    draw_text(bitmap, nullptr, &text_box, clip, static_cast<int16_t>(font), -1, &white, line.text,
              text_centred_shadowed, 0);
}

intptr_t chat_control_handler(int16_t message, dialog_record* dialog, int16_t id, void* parameter)
{
    if (message == control_message_create) {
        auto*              create = static_cast<control_create_parameters*>(parameter);
        // The options are added to a copy, so the caller's definition stays unchanged. This must
        // happen at creation, when the list takes its flags from the options; the copy lives until
        // the handler returns.
        control_definition definition = *create->definition;
        definition.options = static_cast<int16_t>(definition.options | chat_list_options);
        control_create_parameters changed = {&definition, create->name};
        return list_control_handler(message, dialog, id, &changed);
    }
    if (message == control_message_initialize && get_list_data(dialog, id)) {
        set_list_draw_proc(dialog, id, draw_chat_row);
        // Two pixels are added to the height the list already has, so the row still follows its
        // font.
        set_list_row_height(dialog, id, static_cast<int16_t>(get_list_row_height(dialog, id) + 2));
        set_list_flag(dialog, id, list_takes_focus | list_draws_frame, false);
        set_list_flag(dialog, id, list_draws_bar_background, true);
        set_list_margins(dialog, id, 1, 4);
        set_list_maximum(dialog, id, maximum_chat_rows);
    }
    return list_control_handler(message, dialog, id, parameter);
}

void add_chat_line(dialog_record* dialog, int16_t control, int16_t kind, const char* sender,
                   const rgb_color* color, const char* text)
{
    // The range test relies on chat_line being the lowest kind and chat_system_line the highest; a
    // kind outside it adds nothing.
    if (!is_chat(dialog, control) || kind < chat_line || kind > chat_system_line)
        return;
    chat_row line;
    std::memset(&line, 0, sizeof line);
    line.kind = kind;
    copy_string(line.sender, sender ? sender : "", sizeof line.sender);
    line.sender_color = color ? *color : black;
    // A peer's text may be any length: only 255 characters are kept.
    char whole[sizeof line.text];
    copy_string(whole, text ? text : "", sizeof whole);
    // Lines from players become one row each and are not wrapped; system lines are split over as
    // many rows as they need.
    if (kind != chat_system_line) {
        copy_string(line.text, whole, sizeof line.text);
        add_list_item(dialog, control, &line, sizeof line, 0, true);
        return;
    }
    rectangle2d bounds;
    get_dialog_control_rect(dialog, control, &bounds);
    // Wrapping measures against the control's width less 24 pixels, so a control 300 wide breaks
    // its lines at 276.
    auto    width = static_cast<int16_t>(rectangle_width(&bounds) - chat_wrap_margin);
    auto    font = static_cast<int16_t>(get_list_font(dialog, control));
    int32_t length = static_cast<int32_t>(std::strlen(whole));
    for (int32_t start = 0;;) {
        int32_t end = length;
        bool    fits = fit_text_to_width(font, -1, whole, width, start, &end);
        // The size includes the terminator, hence the + 1. A text of 100 characters that breaks at
        // 40 and 80 gives rows from 0 to 39, 40 to 79 and 80 to 99. Each piece fits, because whole
        // is no larger than line.text.
        copy_string(line.text, whole + start, end - start + 1);
        add_list_item(dialog, control, &line, sizeof line, 0, true);
        // The second test ends the loop when not even one character fits; without it start would
        // stand still and rows would be added forever. An empty text still adds one empty row.
        if (fits || end <= start)
            break;
        start = end;
    }
}

void clear_chat_control(dialog_record* dialog, int16_t control)
{
    if (is_chat(dialog, control))
        clear_list(dialog, control);
}
