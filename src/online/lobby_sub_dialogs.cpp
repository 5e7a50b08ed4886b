/*
 * Runs the small modal boxes around the lobby, from the game password to the login's message. Each
 * run function opens its dialog, turns run_modal_dialog until an ending control is hit and
 * disposes of the dialog before it returns. All but the password prompt and the question also call
 * idle_metaserver_client on every turn. Answers from the service reach the open search or
 * information page through the two static records, search and information, which the take
 * functions check first: with no such page open the packet is dropped.
 */
#include "online/lobby_sub_dialogs.h"

#include "base/errors.h"
#include "base/string_functions.h"
#include "interface/controls/choice_controls.h"
#include "interface/controls/list_control.h"
#include "interface/controls/standard_controls.h"
#include "interface/controls/text_edit.h"
#include "interface/controls/value_controls.h"
#include "interface/dialogs.h"
#include "interface/entry_points.h"
#include "interface/player_lists.h"
#include "network/network_setup_dialogs.h"
#include "online/metaserver_client.h"
#include "online/metaserver_data.h"
#include "online/metaserver_lobby.h"
#include "online/metaserver_packets.h"
#include "online/metaserver_preferences.h"
#include "shapes/collections.h"
#include "tags/string_lists.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

enum : int16_t
{
    password_ok = 1,
    password_cancel = 2,
    password_field = 4
};

// Counts the NUL, so the field takes 31 characters and the caller's buffer must hold 32 bytes.
static constexpr int16_t game_password_size = 32;

// True only when password_ok ended the prompt. The buffer is emptied first, so a prompt that could
// not open or was cancelled leaves an empty string there and not the caller's old content.
bool ask_metaserver_password(char* password)
{
    password[0] = '\0';
    dialog_record* dialog = new_dialog('gapd', nullptr, nullptr, period_none, dialog_centred);
    if (!dialog)
        return false;
    bool entered = false;
    // Without its cancel button the prompt could not be left: it counts as
    // cancelled.
    if (find_dialog_control(dialog, password_cancel)) {
        set_dialog_background(dialog, load_collection('innb'), dialog->background_sequence);
        set_dialog_default_control(dialog, password_ok);
        set_dialog_cancel_control(dialog, password_cancel);
        if (text_edit* edit = get_edit_control_data(dialog, password_field))
            set_text_edit_max_length(edit, game_password_size - 1);
        set_dialog_focus(dialog, password_field);
        int16_t hit;
        do
            hit = run_modal_dialog();
        while (hit != password_ok && hit != password_cancel);
        entered = hit == password_ok;
        // The text has to be fetched before the dialog is disposed of, as it is held by the edit
        // control.
        if (entered)
            get_edit_text(dialog, password_field, password, game_password_size);
    }
    dispose_dialog(dialog);
    return entered;
}

namespace {

constexpr tag     service_strings = 'inms';
// Room n is named by string 39 + n: room 2 by string 41, and the last one, room 85, by string 124.
// Writing a search row and reading it back both count on this.
constexpr int32_t first_room_name = 39;
constexpr int32_t room_name_count = 86; // strings 39 to 124
constexpr int32_t header_size = sizeof(metaserver_packet_header);
// Without the NUL; the buffers for a name add one byte for it.
constexpr int16_t player_name_length = 31;
// The sub-dialogs that pump the connection run one turn at a time.
constexpr int16_t every_turn = 0;
// String list entries all listed and selectable.
constexpr uint32_t every_entry = 0xFFFFFFFF;

// The search dialog 'fipl'.
enum : int16_t
{
    search_select = 1,
    search_cancel = 2,
    search_results = 3,
    search_name = 5,
    search_start = 6
};

// The information page 'stat'.
enum : int16_t
{
    information_ok = 1,
    information_close = 2,
    information_name = 3,
    information_first_text = 4,
    information_third_text = 5,
    information_second_group = 14,
    information_list = 15,
    information_count = 16,
    information_icon = 25,
    information_number = 27,
    information_scale_name = 28
};
constexpr int16_t description_edits[4] = {7, 9, 11, 13};
// Text n and gauge n show the same statistic, 17 with 18 up to 23 with 24. One index walks both
// arrays, so their order must match the value lists in show_statistics_page.
constexpr int16_t statistic_texts[4] = {17, 19, 21, 23};
constexpr int16_t statistic_gauges[4] = {18, 20, 22, 24};

// Strings of 'inms' the page shows.
enum : int32_t
{
    number_string = 125,
    scale_name_string = 126,
    count_string = 134,
    first_statistic_string = 135, // to 138
    first_text_string = 139,
    name_string = 140,
    third_text_string = 141
};

// The settings dialog 'gase'.
enum : int16_t
{
    settings_name = 2,
    settings_scenario_box = 3,
    settings_scenarios = 4,
    settings_icon_box = 5,
    settings_icons = 6,
    settings_cancel = 15,
    settings_ok = 16
};
// Each button has its text in the control with the next id, 7 with 8 up to 13 with 14;
// show_setting_text finds it by adding 1.
constexpr int16_t setting_buttons[4] = {7, 9, 11, 13};
// The three texts of each button, by its state.
constexpr int32_t setting_strings[4] = {27, 30, 36, 33};
// 'baie' sequence of the three-state buttons.
constexpr int16_t three_state_button_sequence = 19;

// The question box 'meud'.
enum : int16_t
{
    question_text = 1,
    question_cancel = 2,
    question_accept = 3
};

// Game-type list item -> row within a group, counted from 2.
constexpr int16_t game_type_rows[14] = {-1, 1, 2, 4, 5, 0, 7, 8, 9, 10, 11, 12, 6, 3};

// Shared by run_player_search_dialog, which sets and clears it, and take_player_search_results,
// which adds its rows to the dialog named here. A null dialog means that no search is open.
struct search_dialog_state
{
    dialog_record* dialog; // while open
    int16_t        strings;
};

// Shared by run_player_info_dialog, which resets it and shows what it holds, and
// take_player_statistics, which fills it. It is static, so each opening has to clear what the page
// before left behind.
struct information_dialog_state
{
    bool                         open;
    // The name from the list row at the time the page opened; an arriving record is matched by
    // this name alone, not by an id.
    char                         asked_name[32];
    bool                         arrived;
    int32_t                      changes; // counts the accepted statistics
    metaserver_player_statistics statistics;
};

search_dialog_state      search = {nullptr, -1};
information_dialog_state information = {};

// While a sub-dialog runs it is the lobby context's dialog, so that the
// events find it, and the lobby knows one is open.
class lobby_dialog_scope
{
  public:
    // The dialog and flag found here are kept and put back at the end, so sub-dialogs can nest: a
    // question raised during a search hands the context back to the search. The scope must end
    // before its dialog is disposed of, or the context would point to a dialog that is gone; hence
    // the inner blocks around the loops.
    explicit lobby_dialog_scope(dialog_record* dialog)
        : lobby_(get_metaserver_lobby_context()), dialog_(lobby_->dialog),
          open_(lobby_->sub_dialog_open)
    {
        lobby_->dialog = dialog;
        lobby_->sub_dialog_open = true;
    }
    ~lobby_dialog_scope()
    {
        lobby_->dialog = dialog_;
        lobby_->sub_dialog_open = open_;
    }
    // A copy would put the old values back a second time, possibly over those of a dialog opened
    // since.
    lobby_dialog_scope(const lobby_dialog_scope&) = delete;
    lobby_dialog_scope& operator=(const lobby_dialog_scope&) = delete;

  private:
    // Stays the first member: the other two are initialised by reading through it, and members are
    // initialised in the order of their declaration.
    metaserver_lobby_context* lobby_;
    dialog_record*            dialog_;
    bool                      open_;
};

bool connection_lost()
{
    return get_metaserver_lobby_context()->state == metaserver_state_connection_lost;
}

// A text of 'inms' with one number or one text, through the checked
// formatter: the service's strings are arguments, never formats.
void set_number_text(dialog_record* dialog, int16_t id, int16_t strings, int32_t entry,
                     int64_t value)
{
    const data_format_argument argument = {'d', nullptr, value};
    char                       text[static_text_size];
    format_data_text(text, sizeof text, get_string_list_text(strings, entry), &argument, 1);
    set_static_text(dialog, id, text);
}

void set_string_text(dialog_record* dialog, int16_t id, int16_t strings, int32_t entry,
                     const char* value)
{
    const data_format_argument argument = {'s', value, 0};
    char                       text[static_text_size];
    format_data_text(text, sizeof text, get_string_list_text(strings, entry), &argument, 1);
    set_static_text(dialog, id, text);
}

// A bar of value against maximum, 0 to 256, rounded; a maximum of 0 gives
// an empty bar.
int16_t gauge_share(int32_t value, int32_t maximum)
{
    if (maximum == 0)
        return 0;
    // Worked in double, so that value times 256 cannot overflow 32 bits. 50 of 200 gives 64; 300
    // of 200 gives 384 and is cut to 256; a share below zero becomes 0.
    const double share = std::round(static_cast<double>(value) * 256.0 / maximum);
    return static_cast<int16_t>(std::clamp(share, 0.0, 256.0));
}

// Copies the string at *offset (cut to size - 1) and moves past its NUL;
// a string running past the packet is cut at its end.
void take_packet_string(const uint8_t* packet, int32_t length, int32_t* offset, char* field,
                        int32_t size)
{
    // Once the offset has reached the length nothing is left, and each further string comes out
    // empty.
    const int32_t left = std::max(length - *offset, 0);
    const char*   text = reinterpret_cast<const char*>(packet) + *offset;
    const int32_t count = bounded_string_length(text, left);
    // Only the field is cut, not the step: a string of 40 characters leaves 31 in a field of 32
    // bytes, yet the offset moves on by 41, so that the next string is still found at its start.
    std::memcpy(field, text, static_cast<size_t>(std::min(count, size - 1)));
    field[std::min(count, size - 1)] = '\0';
    *offset = std::min(*offset + count + 1, length);
}

void show_player_picture(dialog_record* dialog, const metaserver_player_statistics* statistics)
{
    picture_tint tint;
    // Even entries of the tint take the primary colour and odd ones the secondary.
    for (int32_t n = 0; n < picture_tint_color_count; n++)
        tint.colors[n] = n % 2 ? statistics->secondary_color : statistics->primary_color;
    set_bitmap_control_picture(dialog, information_icon, load_collection('nepi'), 0,
                               statistics->icon);
    set_bitmap_control_colors(dialog, information_icon, &tint);
}

// What arrived for the player asked for: the list, the names, his picture
// and the third text when the record's flag asks for it.
void show_arrived_statistics(dialog_record* dialog, int16_t strings)
{
    const metaserver_player_statistics& statistics = information.statistics;
    set_dialog_control_active(dialog, information_list, true);
    set_string_text(dialog, information_first_text, strings, first_text_string,
                    statistics.first_text);
    set_string_text(dialog, information_name, strings, name_string, statistics.name);
    show_player_picture(dialog, &statistics);
    // Both controls were hidden when the page opened, and only a set flag brings them up. The
    // checkbox does more than appear: its state picks the second block of rows in
    // show_statistics_page.
    if (statistics.flag) {
        set_string_text(dialog, information_third_text, strings, third_text_string,
                        statistics.texts[0]);
        set_dialog_control_visible(dialog, information_third_text, true);
        set_dialog_control_visible(dialog, information_second_group, true);
    }
}

// The ending control of a three-state button's stored value and back: 0
// shows state 1, 2 state 0 and 1 state 2.
int16_t setting_state(int16_t stored)
{
    return stored == 0 ? 1 : stored == 1 ? 2 : 0;
}

// The inverse of setting_state: stored values 0, 1 and 2 become states 1, 2 and 0 and come back
// unchanged. A state other than 1 or 2, a negative one included, is stored as 2.
int16_t stored_setting(int16_t state)
{
    return state == 1 ? 0 : state == 2 ? 1 : 2;
}

void show_setting_text(dialog_record* dialog, int16_t strings, int32_t button)
{
    // A negative state counts as 0. The state is then the distance from the button's first string:
    // button 0 in state 2 shows string 27 + 2 = 29.
    const int16_t state = std::max<int16_t>(get_button_state(dialog, setting_buttons[button]), 0);
    const data_format_argument argument = {
        's', get_string_list_text(strings, setting_strings[button] + state), 0};
    char text[static_text_size];
    format_data_text(text, sizeof text, "%s", &argument, 1);
    set_static_text(dialog, static_cast<int16_t>(setting_buttons[button] + 1), text);
}

} // namespace

// Reads the room back out of a row that take_player_search_results wrote. It takes the last ')'
// and the last '(' before it, as the player's name may hold brackets too: "Bob (x) (Hall)" gives
// Hall. The result is a room number from 0 to 85, or -1 when the row has no such pair or no room
// bears that name.
int find_search_result_room(const char* row)
{
    const char* close = std::strrchr(row, ')');
    if (!close)
        return -1;
    const char* open = nullptr;
    for (const char* at = row; at < close; at++)
        if (*at == '(')
            open = at;
    if (!open)
        return -1;
    const std::string inside(open + 1, close);
    const int16_t     strings = load_optional_string_list(service_strings);
    int               room = -1;
    for (int32_t n = 0; n < room_name_count && room < 0; n++) {
        const char* name = get_string_list_text(strings, first_room_name + n);
        // A room without a name is passed over, or a row that ends in empty brackets would match
        // it. Of two rooms with the same name the first is found.
        if (*name && inside == name)
            room = n;
    }
    unload_string_list(strings);
    return room;
}

// Returns the room of the player picked, or run_dialog_cancelled when the dialog was cancelled or
// the connection went. It is -1 when the dialog could not be opened or the picked row leads to no
// room.
int run_player_search_dialog()
{
    dialog_record* dialog =
        open_dialog_with_art('fipl', 'infp', every_turn, dialog_centred, search_start, search_cancel);
    if (!dialog) {
        log_message(__FILE__, __LINE__, "could not create player search dialog");
        return -1;
    }
    set_dialog_cancel_control(dialog, search_cancel);
    set_list_double_click_control(dialog, search_results, search_select);
    if (text_edit* edit = get_edit_control_data(dialog, search_name))
        set_text_edit_max_length(edit, player_name_length + 2);
    set_dialog_focus(dialog, search_name);
    // Has to be set before the first turn: from here on take_player_search_results finds the
    // dialog and the room names in it.
    search = {dialog, load_optional_string_list(service_strings)};
    int result = run_dialog_cancelled;
    {
        lobby_dialog_scope scope(dialog);
        for (bool done = false; !done;) {
            char name[player_name_length + 1];
            // This one reading decides whether the search button is active and is also the name
            // sent if that button is hit in this turn.
            get_edit_text(dialog, search_name, name, sizeof name);
            set_dialog_control_active(dialog, search_start, name[0] != '\0');
            set_dialog_control_active(dialog, search_select,
                                      get_list_selection(dialog, search_results) >= 0);
            const int16_t hit = run_modal_dialog();
            idle_metaserver_client();
            // Tested right behind the idle call, which may change the state. A hit from the same
            // turn is then dropped, and the result is still run_dialog_cancelled.
            if (connection_lost())
                break;
            char    row[static_text_size];
            int16_t position = 0;
            switch (hit) {
            case search_start:
                // Arriving players are added to the rows already listed, so the list is emptied
                // before each request to keep two searches from mixing.
                clear_list(dialog, search_results);
                send_player_search(name);
                break;
            case search_select:
                // Without a selected row the dialog stays open. With one it closes, even when the
                // row's room is not found and the result is -1.
                if (get_next_selected_string(dialog, search_results, row, &position)) {
                    result = find_search_result_room(row);
                    done = true;
                }
                break;
            case search_cancel:
                done = true;
                break;
            default:
                break;
            }
        }
    }
    unload_string_list(search.strings);
    // With the dialog null again, answers that arrive after this are ignored and do not reach a
    // disposed dialog.
    search = {nullptr, -1};
    dispose_dialog(dialog);
    return result;
}

// Adds the players of one packet to the open result list. It does not clear the list, so the
// players of several packets add up. The packet is ignored when no search is open or it is shorter
// than its header.
void take_player_search_results(const void* packet, int32_t length)
{
    if (!search.dialog || length < header_size)
        return;
    int32_t                 room_id;
    metaserver_player_entry entry;
    int16_t                 data_length;
    const uint8_t*          data;
    for (int32_t n = 0; get_room_player_list_item(packet, n, &room_id, &entry, &data_length, &data);
         n++) {
        player_appearance appearance = {};
        int16_t           state;
        if (!decode_metaserver_player_data(data, data_length, &appearance, &state))
            appearance.name[0] = '\0';
        // A room the names do not cover shows no name, and so leads nowhere.
        const char* room = room_id >= 0 && room_id < room_name_count
                               ? get_string_list_text(search.strings, first_room_name + room_id)
                               : "";
        char        row[static_text_size];
        // The room has to stay last and in brackets, because find_search_result_room takes it from
        // this text when the row is picked. A player whose data could not be decoded still gets a
        // row, with an empty name but a usable room.
        std::snprintf(row, sizeof row, "%.31s (%s)", appearance.name, room);
        add_string_list_item(search.dialog, search_results, row, entry.player_id, true);
    }
}

// Stays up until control 1 is hit. A dialog that cannot be opened is only logged; the caller is
// not told.
void run_join_failure_dialog(const char* text)
{
    dialog_record* dialog = open_dialog_with_art('jogf', 'injg', every_turn, dialog_centred, 1, 1);
    if (!dialog) {
        log_message(__FILE__, __LINE__, "could not create join game failed dialog");
        return;
    }
    set_static_text(dialog, 2, text ? text : "");
    for (int16_t id = 3; id <= 6; id++)
        set_dialog_control_visible(dialog, id, false);
    {
        lobby_dialog_scope scope(dialog);
        while (run_modal_dialog() != 1)
            idle_metaserver_client();
    }
    dispose_dialog(dialog);
}

// Shows one row of the statistics against the scale with the same index; both tables of the record
// are laid out alike.
void show_statistics_page(dialog_record* dialog, const metaserver_player_statistics* statistics,
                          int16_t item, bool second_group)
{
    // Item 5 maps to 0 and so to row 2, item 13 maps to 3 and so to row 5. Item 0, a negative item
    // and one past the table all end at row 1. The second group lies statistics_group_rows further
    // on.
    const int32_t row_in_group = item > 0 && item < static_cast<int16_t>(std::size(game_type_rows))
                                     ? game_type_rows[item] + 2
                                     : 1;
    const int32_t index = row_in_group + (second_group ? statistics_group_rows : 0);
    const metaserver_statistics_row&   row = statistics->rows[index];
    const metaserver_statistics_scale& scale = statistics->scales[index];
    const int32_t values[4] = {row.first_statistic, row.second_statistic, row.third_statistic,
                               row.fourth_statistic};
    const int32_t references[4] = {scale.first_reference, scale.second_reference,
                                   scale.third_reference, scale.fourth_reference};
    const int32_t maximums[4] = {scale.first_maximum, scale.second_maximum, scale.third_maximum,
                                 scale.fourth_maximum};
    const int16_t strings = load_optional_string_list(service_strings);
    set_number_text(dialog, information_count, strings, count_string, row.count);
    for (int32_t n = 0; n < 4; n++) {
        // Value and reference are measured against the same maximum, so that the two marks of a
        // gauge can be compared with each other.
        set_gauge_value(dialog, statistic_gauges[n], gauge_share(values[n], maximums[n]));
        set_gauge_second_value(dialog, statistic_gauges[n],
                               gauge_share(references[n], maximums[n]));
        set_number_text(dialog, statistic_texts[n], strings, first_statistic_string + n, values[n]);
    }
    set_number_text(dialog, information_number, strings, number_string, row.number);
    // One byte longer than the field, which leaves room for a NUL behind a name that fills it.
    char name[sizeof scale.name + 1];
    copy_string(name, scale.name, sizeof name);
    set_string_text(dialog, information_scale_name, strings, scale_name_string, name);
    unload_string_list(strings);
}

// Shows the page of one player, at first with zeros and empty texts, and fills it once his
// statistics arrive. Returns 0 when the page was closed, run_dialog_cancelled when the connection
// was lost and -1 when the dialog could not be opened.
int run_player_info_dialog(const player_list_row* player)
{
    dialog_record* dialog = open_dialog_with_art('stat', 'inst', every_turn, dialog_centred,
                                            information_ok, information_close);
    if (!dialog) {
        log_message(__FILE__, __LINE__, "could not create player info dialog");
        return -1;
    }
    set_dialog_cancel_control(dialog, information_close);
    // Only the user's own page has active description fields, and only from there are the texts
    // sent back.
    const bool    local = player->key == get_user_id();
    const int16_t strings = load_optional_string_list(service_strings);
    // Reset as a whole before the request goes out: an arrived flag or a count left from the page
    // before would show that player's numbers under this one.
    information.open = true;
    information.arrived = false;
    information.changes = 0;
    information.statistics = {};
    copy_string(information.asked_name, player->player.appearance.name,
                sizeof information.asked_name);

    for (int16_t edit : description_edits) {
        set_edit_text(dialog, edit, "");
        set_dialog_control_active(dialog, edit, local);
    }
    fill_string_list_control(dialog, information_list, 'inas', every_entry, true);
    select_first_string_list_item(dialog, information_list);
    // The list stays inactive until a record is there to show; show_arrived_statistics wakes it.
    set_dialog_control_active(dialog, information_list, false);
    set_number_text(dialog, information_count, strings, count_string, 0);
    for (int32_t n = 0; n < 4; n++) {
        set_number_text(dialog, statistic_texts[n], strings, first_statistic_string + n, 0);
        set_gauge_value(dialog, statistic_gauges[n], 0);
        set_gauge_second_value(dialog, statistic_gauges[n], 0);
    }
    set_number_text(dialog, information_number, strings, number_string, 0);
    set_string_text(dialog, information_scale_name, strings, scale_name_string, "");
    set_dialog_control_visible(dialog, information_third_text, false);
    set_dialog_control_visible(dialog, information_second_group, false);
    // Sent only after the record is open and the asked name is set, because an answer is accepted
    // on those two conditions.
    request_player_info(player->key);

    int result = 0;
    {
        lobby_dialog_scope scope(dialog);
        // These three remember what the page shows, so that it is redrawn only for a newer record,
        // another item or the other group. They start at values that make the first record count
        // as new.
        int32_t            shown_changes = 0;
        int32_t            shown_item = -1;
        bool               shown_group = false;
        for (bool done = false; !done;) {
            const int16_t hit = run_modal_dialog();
            idle_metaserver_client();
            if (connection_lost()) {
                result = run_dialog_cancelled;
                break;
            }
            if (information.arrived) {
                // The count shown is 0 only until the first record has been displayed. The
                // descriptions are filled just that once, so a later record does not overwrite
                // what the user is typing.
                if (shown_changes == 0) {
                    for (int32_t n = 0; n < 4; n++)
                        set_edit_text(dialog, description_edits[n],
                                      information.statistics.texts[n]);
                }
                if (shown_changes != information.changes)
                    show_arrived_statistics(dialog, strings);
                // No selection counts as item 0, which shows row 1.
                const int32_t item =
                    std::max(get_selected_string_list_id(dialog, information_list), 0);
                const bool group = get_checkbox_state(dialog, information_second_group);
                if (shown_changes != information.changes || item != shown_item ||
                    group != shown_group)
                    show_statistics_page(dialog, &information.statistics,
                                         static_cast<int16_t>(item), group);
                // Updated only now, after both comparisons above have used the old values; moved
                // up, the page would not be redrawn.
                shown_changes = information.changes;
                shown_item = item;
                shown_group = group;
            }
            if (hit == information_ok && local) {
                char  texts[4][statistics_text_size];
                char* pointers[4];
                for (int32_t n = 0; n < 4; n++) {
                    get_edit_text(dialog, description_edits[n], texts[n], statistics_text_size);
                    pointers[n] = texts[n];
                }
                send_player_info_text(pointers);
            }
            done = hit == information_ok || hit == information_close;
        }
    }
    // Closed before the dialog goes, so that statistics still on their way are dropped.
    information.open = false;
    information.arrived = false;
    unload_string_list(strings);
    dispose_dialog(dialog);
    return result;
}

// The fixed part lies right behind the packet header. The strings follow it packed end to end,
// with no offsets of their own, so they have to be taken in exactly this order. A packet too short
// for the fixed part is ignored, while strings missing at its end just come out empty.
void take_player_statistics(const void* packet, int32_t length)
{
    constexpr int32_t fixed_end = header_size + metaserver_player_statistics_size;
    // The copy below fills the front of the struct in one go; this stops the build should the
    // strings no longer begin right behind that part.
    static_assert(offsetof(metaserver_player_statistics, first_text) ==
                  metaserver_player_statistics_size);
    if (!information.open || length < fixed_end)
        return;
    const uint8_t*               bytes = static_cast<const uint8_t*>(packet);
    // Unpacked into a local record first, so that one for another player leaves the page's own
    // untouched.
    metaserver_player_statistics arrived = {};
    std::memcpy(&arrived, bytes + header_size, metaserver_player_statistics_size);
    int32_t offset = fixed_end;
    take_packet_string(bytes, length, &offset, arrived.first_text, sizeof arrived.first_text);
    take_packet_string(bytes, length, &offset, arrived.name, sizeof arrived.name);
    for (char* text : arrived.texts)
        take_packet_string(bytes, length, &offset, text, statistics_text_size);
    // Another player's statistics never take the place of the one asked for.
    if (std::strcmp(arrived.name, information.asked_name) != 0)
        return;
    information.statistics = arrived;
    information.arrived = true;
    // A count and not just a flag, so that the page also notices a second record for the same
    // player.
    information.changes++;
}

// Shows the stored settings and on settings_ok passes the new ones to the client and saves them.
// Cancelling changes nothing. Without preferences or a dialog it returns without a word to the
// caller.
void run_player_settings_dialog(int16_t player_range)
{
    metaserver_preferences* preferences = load_metaserver_preferences();
    if (!preferences)
        return;
    metaserver_player_info info;
    get_stored_player_info(preferences, &info);
    dialog_record* dialog =
        open_dialog_with_art('gase', 'ings', every_turn, dialog_centred, settings_ok, settings_cancel);
    if (!dialog)
        return;
    set_dialog_cancel_control(dialog, settings_cancel);
    const int16_t strings = load_optional_string_list(service_strings);

    if (text_edit* edit = get_edit_control_data(dialog, settings_name))
        set_text_edit_max_length(edit, player_name_length + 2);
    set_edit_text(dialog, settings_name, info.name);
    select_edit_text(dialog, settings_name, text_edit_selection_first, text_edit_selection_last);
    set_dialog_focus(dialog, settings_name);

    fill_entry_point_list(dialog, settings_scenarios, 0xffff, NONE_TAG, player_range != 0);
    // An empty text stands for no scenario chosen: the box is then clear and the list inactive.
    // The icon works alike, with -1 as its mark.
    const bool scenario_given = info.text[0] != '\0';
    for (int16_t row = 0; row < count_list_items(dialog, settings_scenarios); row++) {
        char name[entry_point_name_size];
        if (get_entry_point_list_name(dialog, settings_scenarios, row, name) &&
            std::strncmp(name, info.text, sizeof info.text) == 0)
            set_list_selection(dialog, settings_scenarios, row);
    }
    set_checkbox_state(dialog, settings_scenario_box, scenario_given);
    set_dialog_control_active(dialog, settings_scenarios, scenario_given);

    fill_string_list_control(dialog, settings_icons, 'innn', every_entry, true);
    const bool icon_given = info.values[1] != -1;
    if (icon_given)
        select_string_list_id(dialog, settings_icons, info.values[1]);
    set_checkbox_state(dialog, settings_icon_box, icon_given);
    set_dialog_control_active(dialog, settings_icons, icon_given);

    // Values 3 to 6 of the record belong to the four buttons, in the order of setting_buttons;
    // settings_ok writes them back to the same places.
    for (int32_t n = 0; n < 4; n++) {
        set_button_picture(dialog, setting_buttons[n], load_collection(dialog_art_collection),
                           three_state_button_sequence);
        set_button_state(dialog, setting_buttons[n], setting_state(info.values[3 + n]));
        show_setting_text(dialog, strings, n);
    }

    {
        lobby_dialog_scope scope(dialog);
        for (bool done = false; !done;) {
            const int16_t hit = run_modal_dialog();
            idle_metaserver_client();
            // The label does not follow its button by itself, so a hit on one of the four looks up
            // the text for the new state.
            for (int32_t n = 0; n < 4; n++)
                if (hit == setting_buttons[n])
                    show_setting_text(dialog, strings, n);
            // Each box is directly followed by its list, 3 by 4 and 5 by 6, so the id after the
            // hit one is the list to switch on or off.
            if (hit == settings_scenario_box || hit == settings_icon_box)
                set_dialog_control_active(dialog, static_cast<int16_t>(hit + 1),
                                          get_checkbox_state(dialog, hit));
            if (hit == settings_ok) {
                // Starts from zeros and not from the stored record, so a value not set below is
                // saved as 0.
                metaserver_player_info chosen = {};
                chosen.values[0] = -1;
                const int32_t icon = get_selected_string_list_id(dialog, settings_icons);
                // -1 when the box is clear or no icon is selected, which the next opening reads as
                // no icon given.
                chosen.values[1] = static_cast<int16_t>(
                    get_checkbox_state(dialog, settings_icon_box) && icon >= 0 ? icon : -1);
                chosen.values[2] = 2;
                for (int32_t n = 0; n < 4; n++)
                    chosen.values[3 + n] =
                        stored_setting(get_button_state(dialog, setting_buttons[n]));
                get_edit_text(dialog, settings_name, chosen.name, player_name_length + 1);
                // Begins empty, so a clear box stores an empty text even if a row of the list is
                // still selected.
                char scenario[entry_point_name_size] = "";
                if (get_checkbox_state(dialog, settings_scenario_box))
                    get_selected_entry_point_name(dialog, settings_scenarios, scenario);
                copy_string(chosen.text, scenario, sizeof chosen.text);
                set_metaserver_player_info(&chosen);
                // The preferences keep their old user id while the login is marked as missing.
                if (!(preferences->flags & metaserver_flag_login_missing))
                    preferences->user_id = get_user_id();
                save_metaserver_preferences(-1, nullptr, &chosen);
            }
            done = hit == settings_ok || hit == settings_cancel;
        }
    }
    unload_string_list(strings);
    dispose_dialog(dialog);
}

// True only for question_accept; a box that could not be opened counts as a refusal.
bool run_metaserver_question_dialog(const char* text)
{
    // The question comes from inside the event procedure: it pumps nothing.
    dialog_record* dialog =
        open_dialog_with_art('meud', 'innb', period_none, dialog_modal_kind | dialog_centred,
                        question_accept, question_cancel);
    if (!dialog)
        return false;
    set_dialog_cancel_control(dialog, question_cancel);
    set_static_text(dialog, question_text, text ? text : "");
    int16_t hit;
    {
        // This box may come up over another sub-dialog, whose place in the lobby context the scope
        // gives back when the loop ends.
        lobby_dialog_scope scope(dialog);
        do
            hit = run_modal_dialog();
        while (hit != question_accept && hit != question_cancel);
    }
    dispose_dialog(dialog);
    return hit == question_accept;
}

// ---- The message box of the login ----

enum : int16_t
{
    message_text = 1,
    message_button = 2
};

// Returns once the button is hit, or at once when the dialog or its button is missing, so the
// caller cannot take a return as proof that the text was read. Null texts are shown as empty ones.
// The lobby context is left as it is: no lobby_dialog_scope is used here.
void show_metaserver_message_dialog(const char* text, const char* button)
{
    // A period of one turn, so that packets keep arriving between turns.
    dialog_record* dialog = new_dialog('prdn', nullptr, nullptr, 0, dialog_centred);
    if (!dialog)
        return;
    // Without its button the box could not be left.
    if (find_dialog_control(dialog, message_button)) {
        set_dialog_background(dialog, load_collection('innb'), dialog->background_sequence);
        set_static_text(dialog, message_text, text ? text : "");
        set_button_text(dialog, message_button, button ? button : "");
        set_dialog_default_control(dialog, message_button);
        while (run_modal_dialog() != message_button)
            idle_metaserver_client();
    }
    dispose_dialog(dialog);
}
