/*
 * Lets a player choose a network protocol and identity in one modal dialog, then host or join a
 * game in a second, and reports failures in small message dialogs. The first dialog redraws itself
 * from its mode and flags after each handled hit, and confirming it starts the protocol module
 * that the second one relies on. The second keeps an enumeration of hosts running while it waits
 * for a choice, and restarts it after a failed attempt. The tab-separated configuration string
 * links typed names, addresses and ports to the protocol's config objects. Each dialog keeps its
 * working state in a static record cleared when it opens, so neither can run nested in itself.
 */
#include "network/network_setup_dialogs.h"

#include "base/errors.h"
#include "base/string_functions.h"
#include "interface/controls/choice_controls.h"
#include "interface/controls/icon_popup_control.h"
#include "interface/controls/list_control.h"
#include "interface/controls/standard_controls.h"
#include "interface/controls/text_edit.h"
#include "interface/controls/value_controls.h"
#include "interface/dialogs.h"
#include "network/net_connections.h"
#include "network/net_sessions.h"
#include "network/network_game_description.h"
#include "network/tcp_module.h"
#include "network/vosk_networking.h"
#include "network/yarl.h"
#include "online/lobby_sub_dialogs.h"
#include "online/metaserver_preferences.h"
#include "shapes/collections.h"
#include "tags/string_lists.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

static constexpr uint32_t tcp_protocol = 'Inet';
static constexpr int16_t  error_button_text = 14;

// ---- Configuration strings ----

const char* config_field_value(const char* field, const char* key)
{
    // The '=' must follow the key directly, so a key that merely begins another does not match: in
    // "IPport=3453" the key "IPport" yields "3453", while "IP" finds 'p' at index 2 and yields
    // null. The result points into the field and runs to its terminator, not to the next tab, so
    // callers cut out a single field first.
    const size_t length = std::strlen(key);
    if (std::strncmp(field, key, length) != 0 || field[length] != '=')
        return nullptr;
    return field + length + 1;
}

// An empty text holds no separator, so an empty value is accepted and leaves "key=".
static bool holds_field_separator(const char* text)
{
    return std::strpbrk(text, "\t\r\n") != nullptr;
}

// Rewrites the value of each field that has the key and copies the others in order. It never adds
// a field: when the key is absent the string stays as it was and the result is still true. The
// string must be terminated within size, and size may not exceed the local buffers.
bool set_config_string_field(char* string, int32_t size, const char* key, const char* value)
{
    // The first field of a key wins when the string is read: a value with a
    // separator could add a field that redirects the connection.
    if (holds_field_separator(value) || size <= 0 || size > game_config_string_size)
        return false;
    // The new string is assembled aside because the loop is still reading the old one. This also
    // means that running out of room leaves the caller's string untouched.
    char    rebuilt[game_config_string_size];
    int32_t used = 0;
    for (const char* field = string; *field;) {
        const char* end = std::strchr(field, '\t');
        const int32_t field_length =
            static_cast<int32_t>(end ? end - field : static_cast<int64_t>(std::strlen(field)));
        char text[game_config_string_size];
        // The size counts the terminator, so field_length + 1 copies the field without its tab.
        copy_string(text, field, field_length + 1);
        char replaced[game_config_string_size];
        const char* piece = text;
        if (config_field_value(text, key)) {
            std::snprintf(replaced, sizeof replaced, "%s=%s", key, value);
            piece = replaced;
        }
        // The tab counts as part of the piece, and the >= test keeps a byte for the final
        // terminator. Setting a to 10 in "a=1\tb=2": "a=10" takes 5 bytes with its tab at index 4,
        // "b=2" brings used to 8, and the terminator goes to index 8.
        const int32_t piece_length = static_cast<int32_t>(std::strlen(piece)) + (end ? 1 : 0);
        if (used + piece_length >= size)
            return false;
        std::memcpy(rebuilt + used, piece, std::strlen(piece));
        used += piece_length;
        if (end)
            rebuilt[used - 1] = '\t';
        // An empty field between two tabs is kept as a lone tab, and a tab at the end is kept too,
        // because the loop then stops at the terminator behind it.
        field = end ? end + 1 : field + field_length;
    }
    rebuilt[used] = '\0';
    std::memcpy(string, rebuilt, static_cast<size_t>(used) + 1);
    return true;
}

// Makes the protocol's default configuration text by creating a config object, asking it for its
// string and disposing of it again. A failed disposal is logged but does not change the result.
bool build_game_config_string(uint32_t protocol, const char* game_name, char* out, int32_t size)
{
    // Gives the caller an empty string even when the config cannot be created.
    out[0] = '\0';
    NMConfig* config = nullptr;
    NMErr     error =
        ProtocolCreateConfig(protocol, vosk_game_identifier, game_name, 0, 0, nullptr, &config);
    if (error) {
        print_warning("Err %d on ProtocolCreateConfig!", static_cast<int>(error));
        return false;
    }
    // The capacity is passed as 16 bits; without the clamp a size of 40000 would turn into -25536.
    const int16_t capacity = static_cast<int16_t>(size > 0x7FFF ? 0x7FFF : size);
    error = ProtocolGetConfigString(config, out, capacity);
    bool built = error == 0;
    // For this protocol the port in the string is replaced by 3453. A string that came without an
    // IPport field is left alone and still counts as built.
    if (!built)
        print_warning("Err %d on ProtocolGetConfigString!", static_cast<int>(error));
    else if (protocol == tcp_protocol)
        built = set_config_string_field(out, size, "IPport", "3453");
    error = ProtocolDisposeConfig(config);
    if (error)
        print_warning("Err %d on Disposeconfig!", static_cast<int>(error));
    return built;
}

// ---- Small dialogs ----

dialog_record* open_dialog_with_art(tag dialog_id, tag art, int16_t period, uint16_t flags,
                                    int16_t default_control, int16_t ending_control)
{
    // Returns null both when the dialog cannot be made and when it lacks the ending control.
    // run_until waits for exactly that control, so a dialog without it could never be left. The
    // caller owns the dialog returned.
    dialog_record* dialog = new_dialog(dialog_id, nullptr, nullptr, period, flags);
    if (!dialog)
        return nullptr;
    if (!find_dialog_control(dialog, ending_control)) {
        dispose_dialog(dialog);
        return nullptr;
    }
    set_dialog_background(dialog, load_collection(art), dialog->background_sequence);
    set_dialog_default_control(dialog, default_control);
    return dialog;
}

static void run_until(dialog_record* dialog, int16_t control)
{
    // Hits on other controls are ignored. The dialog is disposed of below, so callers must not
    // touch it after this returns.
    while (run_modal_dialog() != control) {
    }
    dispose_dialog(dialog);
}

void show_network_error_dialog(const char* text, const char* button_text)
{
    dialog_record* dialog = open_dialog_with_art('prdn', 'innb', period_none, dialog_centred, 2, 2);
    if (!dialog)
        return;
    set_static_text(dialog, 1, text);
    set_button_text(dialog, 2, button_text);
    run_until(dialog, 2);
}

void show_join_failed_dialog(const char* lines)
{
    dialog_record* dialog = open_dialog_with_art('jogf', 'injg', period_none, dialog_centred, 1, 1);
    if (!dialog)
        return;
    // Null is treated as an empty text: the dialog opens with its five lines hidden.
    const char* line = lines ? lines : "";
    // Spreads the text over controls 2 to 6, one line for each carriage return. With "No
    // answer\rTry again" controls 2 and 3 show the two lines and 4 to 6 are hidden. A sixth line
    // is dropped, while a blank line in the middle stays visible and empty, since only the end of
    // the text hides a control.
    for (int16_t id = 2; id <= 6; id++) {
        const char* end = std::strchr(line, '\r');
        const bool  shown = *line != '\0';
        char        text[static_text_size];
        // The length up to the return plus one for the terminator, held to the buffer size so that
        // a long line is cut rather than overrun.
        copy_string(text, line, end ? std::min<int64_t>(end - line + 1, sizeof text) : sizeof text);
        set_static_text(dialog, id, shown ? text : "");
        set_dialog_control_visible(dialog, id, shown);
        // Without another return this moves to the terminator, which makes the remaining controls
        // find nothing and hide.
        line = end ? end + 1 : line + std::strlen(line);
    }
    run_until(dialog, 1);
}

// A message of the networking list with one argument, through the checked
// formatter.
static void format_network_message(char* text, int32_t size, int16_t message,
                                   const data_format_argument* arguments, int32_t count)
{
    format_data_text(text, size, get_network_message_string(message), arguments, count);
}

// ---- The setup dialog 'nesp' ----

enum : int16_t
{
    setup_ok = 1,
    setup_cancel = 2,
    setup_player_name = 3,
    setup_team_name = 4,
    setup_icon = 5,
    setup_primary_color = 6,
    setup_secondary_color = 7,
    // These three ids must stay consecutive: they are passed as a radio button range, and
    // fill_setup_dialog derives each button's picture from its distance to the first.
    setup_online = 8,
    setup_direct = 9,
    setup_third_choice = 10,
    setup_remember = 11,
    setup_protocols = 12,
    setup_login_name = 13,
    setup_password = 14,
    setup_status = 15,
    setup_appearance_changed = 16,
    setup_protocols_label = 17,
    setup_login_label = 18,
    setup_password_label = 19
};

static constexpr int32_t maximum_listed_protocols = 16;
// The password buffers are one byte larger for the terminator, so the buffer given to
// run_network_setup_dialog needs at least 16 bytes.
static constexpr int16_t login_password_length = 15;

// What one run of 'nesp' works on.
struct setup_dialog_state
{
    // Types and names share an index, which is also the id of the protocol's row in the list.
    uint32_t          protocol_types[maximum_listed_protocols];
    char              protocol_names[maximum_listed_protocols][32];
    int16_t           protocol_count;
    // The metaserver_flag bits, taken from the caller at the start and handed back at the end,
    // after a cancel as well.
    int16_t           flags;
    int16_t           mode; // 0 online, 1 direct, 2 the third choice, -1 no protocol
    // Set at the first detected difference and not cleared during the run, so the box is ticked
    // automatically just once.
    bool              appearance_changed;
    // The appearance as it was when the dialog opened, the baseline for detecting a change.
    player_appearance given;
};

static setup_dialog_state setup;

static bool is_tcp_protocol(uint32_t type)
{
    return type == 'Inet' || type == 'INET' || type == 'inet';
}

// The limit is used for the status text of the direct mode; nothing here enforces it.
static int16_t player_limit_of(uint32_t type)
{
    return type == 'Modm' || type == 'Serl' ? 2 : 16;
}

static void list_protocols(dialog_record* dialog)
{
    setup.protocol_count = 0;
    char     name[64];
    uint32_t type = 0;
    // Index and count advance together because no protocol is skipped, which lets the count serve
    // as row id and array index. The loop ends at the first index without a name or when the
    // arrays are full.
    for (int16_t index = 0;
         setup.protocol_count < maximum_listed_protocols && get_protocol_name(index, name, &type);
         index++) {
        copy_string(setup.protocol_names[setup.protocol_count], name, 32);
        setup.protocol_types[setup.protocol_count] = type;
        add_string_list_item(dialog, setup_protocols, name, setup.protocol_count, true);
        setup.protocol_count++;
    }
}

static int16_t selected_protocol(dialog_record* dialog)
{
    // Any id outside the listed rows, including the -1 of an empty selection, comes back as -1, so
    // callers need to test just for a negative row before indexing the arrays.
    const int32_t row = get_selected_string_list_id(dialog, setup_protocols);
    return row >= 0 && row < setup.protocol_count ? static_cast<int16_t>(row) : -1;
}

static bool account_key_remembered()
{
    // Looks at the stored preferences, not at the flags of the running dialog. Both the stored
    // flag and a nonzero key byte are needed, the opposite of what forget_account_key leaves
    // behind.
    const metaserver_preferences* preferences = load_metaserver_preferences();
    if (!preferences || !(preferences->flags & metaserver_flag_remember_password))
        return false;
    for (uint8_t byte : preferences->account_key)
        if (byte)
            return true;
    return false;
}

// Clears the flag together with the key, in the loaded record itself. When the preferences cannot
// be loaded there is nothing to clear.
static void forget_account_key()
{
    if (metaserver_preferences* preferences = load_metaserver_preferences()) {
        preferences->flags &= ~metaserver_flag_remember_password;
        std::memset(preferences->account_key, 0, sizeof preferences->account_key);
    }
}

// Derives the online controls from the current edits and flags, so it can run after any hit. OK
// stays active even with a missing login: the button text changes and a flag tells the caller.
static void refresh_online_mode(dialog_record* dialog)
{
    char login[metaserver_login_name_size];
    char password[16];
    get_edit_text(dialog, setup_login_name, login, sizeof login);
    get_edit_text(dialog, setup_password, password, sizeof password);
    // A remembered account key stands for a given password.
    const bool password_given = password[0] || account_key_remembered();
    set_checkbox_state(dialog, setup_remember, setup.flags & metaserver_flag_remember_password);
    set_checkbox_state(dialog, setup_appearance_changed, setup.flags & metaserver_flag_appearance_changed);
    set_static_text(dialog, setup_status, "");
    set_dialog_control_active(dialog, setup_remember, password_given);
    // With a login name, an empty password edit and a remembered key, password_given is true, the
    // missing flag is cleared and the button takes message 13. Without a login name it takes
    // message 12, whatever the password.
    const bool incomplete = !login[0] || !password_given;
    if (incomplete)
        setup.flags |= metaserver_flag_login_missing;
    else
        setup.flags &= ~metaserver_flag_login_missing;
    set_button_text(dialog, setup_ok, get_network_message_string(incomplete ? 12 : 13));
    set_dialog_control_active(dialog, setup_ok, true);
}

static void refresh_direct_mode(dialog_record* dialog)
{
    // OK stays active without a selected row; confirm_setup then refuses and the dialog keeps
    // running.
    const int16_t row = selected_protocol(dialog);
    char          text[static_text_size];
    if (row < 0) {
        copy_string(text, get_network_message_string(11), sizeof text);
    } else {
        // The number goes first and the name second, to suit the message's format. A 'Serl' row
        // passes 2, an 'Inet' row 16.
        const data_format_argument arguments[2] = {
            {'d', nullptr, player_limit_of(setup.protocol_types[row])},
            {'s', setup.protocol_names[row], 0}};
        format_network_message(text, sizeof text, 10, arguments, 2);
    }
    set_static_text(dialog, setup_status, text);
    set_button_text(dialog, setup_ok, get_network_message_string(14));
    set_dialog_control_active(dialog, setup_ok, true);
}

// This is also the working refresh, called through refresh_setup_dialog. It stores the mode it is
// given, so a -1 passed for an empty protocol list replaces the player's choice in the state.
void refresh_network_setup_dialog_for_testing(dialog_record* dialog, int16_t mode)
{
    setup.mode = mode;
    select_radio_button(dialog, setup_online, mode == 1 ? setup_direct : mode == 2 ? setup_third_choice : setup_online,
                        setup_third_choice);
    static const int16_t online_controls[] = {setup_login_label, setup_login_name,
                                              setup_password_label, setup_password,
                                              setup_appearance_changed, setup_remember};
    // This must precede the switch: it activates the whole login group in mode 0, and
    // refresh_online_mode may then turn the remember box off again.
    for (int16_t id : online_controls) {
        set_dialog_control_visible(dialog, id, mode == 0);
        set_dialog_control_active(dialog, id, mode == 0);
    }
    set_dialog_control_visible(dialog, setup_protocols, mode == 1);
    set_dialog_control_visible(dialog, setup_protocols_label, mode == 1);
    // The third choice is hidden in every mode, though mode 2 still has its own texts below.
    set_dialog_control_visible(dialog, setup_third_choice, false);
    switch (mode) {
    case 0:
        refresh_online_mode(dialog);
        break;
    case 1:
        refresh_direct_mode(dialog);
        break;
    case 2:
        set_button_text(dialog, setup_ok, get_network_message_string(14));
        set_dialog_control_active(dialog, setup_ok, true);
        set_static_text(dialog, setup_status, get_network_message_string(18));
        break;
    // Reached with -1, when no protocol is available. This is the one mode that turns OK off,
    // which is why the other modes turn it on explicitly.
    default:
        set_button_text(dialog, setup_ok, get_network_message_string(14));
        set_static_text(dialog, setup_status, get_network_message_string(9));
        set_dialog_control_active(dialog, setup_ok, false);
        break;
    }
}

static void refresh_setup_dialog(dialog_record* dialog)
{
    refresh_network_setup_dialog_for_testing(dialog, setup.protocol_count ? setup.mode : -1);
}

static void read_appearance(dialog_record* dialog, player_appearance* appearance)
{
    get_edit_text(dialog, setup_player_name, appearance->name, sizeof appearance->name);
    get_edit_text(dialog, setup_team_name, appearance->team_name, sizeof appearance->team_name);
    // A negative selection keeps the icon already in the record, so callers must pass an
    // appearance that is filled in beforehand.
    const int16_t icon = get_icon_popup_selection(dialog, setup_icon);
    if (icon >= 0)
        appearance->icon_frame = icon;
    get_color_control_color(dialog, setup_primary_color, &appearance->primary_color);
    get_color_control_color(dialog, setup_secondary_color, &appearance->secondary_color);
}

static void fill_setup_dialog(dialog_record* dialog, const player_appearance* appearance,
                              uint32_t protocol_type, const char* login_name)
{
    const int16_t art = load_collection('inmg');
    // The picture number follows from the id: 8 gives 1, 9 gives 2 and 10 gives 3.
    for (int16_t id = setup_online; id <= setup_third_choice; id++) {
        set_button_picture(dialog, id, art, static_cast<int16_t>(id - setup_online + 1));
        set_button_text(dialog, id, "");
    }
    set_dialog_default_control(dialog, setup_ok);
    set_dialog_cancel_control(dialog, setup_cancel);
    set_edit_text(dialog, setup_player_name, appearance->name);
    set_edit_text(dialog, setup_team_name, appearance->team_name);
    set_icon_popup_sequence(dialog, setup_icon, load_collection('nepi'), 0, -1, 0,
                            appearance->icon_frame);
    set_icon_popup_colors(dialog, setup_icon, &appearance->primary_color, 1);
    set_icon_popup_columns(dialog, setup_icon, 9);
    set_icon_popup_rows(dialog, setup_icon, 7);
    set_color_control_color(dialog, setup_primary_color, &appearance->primary_color);
    set_color_control_color(dialog, setup_secondary_color, &appearance->secondary_color);

    // The rows must exist before one can be selected, and their types before the search for TCP
    // below.
    list_protocols(dialog);
    set_list_flag(dialog, setup_protocols, 0x0008, true);
    bool offers_online = false;
    // The first row is the fallback when the caller's protocol is not listed; the loop replaces it
    // when a row matches.
    select_first_string_list_item(dialog, setup_protocols);
    for (int16_t row = 0; row < setup.protocol_count; row++) {
        if (setup.protocol_types[row] == protocol_type)
            select_string_list_id(dialog, setup_protocols, row);
        offers_online |= is_tcp_protocol(setup.protocol_types[row]);
    }
    // The online service needs a TCP protocol. Without one its flag is dropped, which makes the
    // mode chosen at the end the direct one, and its button stays inactive because the refresh
    // never reactivates it.
    if (!offers_online) {
        setup.flags &= ~metaserver_flag_use_service;
        set_dialog_control_active(dialog, setup_online, false);
    }

    set_edit_text(dialog, setup_login_name, login_name);
    if (text_edit* edit = get_edit_control_data(dialog, setup_password))
        set_text_edit_max_length(edit, login_password_length);
    // The password itself is never kept: a remembered account key leaves the
    // edit empty.
    set_edit_text(dialog, setup_password, "");
    if (setup.protocol_count && (setup.flags & metaserver_flag_use_service))
        set_dialog_focus(dialog, setup_password);
    // Must come after the TCP check, which may have just cleared the flag.
    setup.mode = setup.flags & metaserver_flag_use_service ? 0 : 1;
}

static bool same_color(const rgb_color& a, const rgb_color& b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// Compares the five parts this dialog can edit. Comparing the names as strings keeps leftover
// bytes behind a terminator from counting as a change.
static bool same_appearance(const player_appearance& a, const player_appearance& b)
{
    return std::strcmp(a.name, b.name) == 0 && std::strcmp(a.team_name, b.team_name) == 0 &&
           a.icon_frame == b.icon_frame && same_color(a.primary_color, b.primary_color) &&
           same_color(a.secondary_color, b.secondary_color);
}

static void note_appearance_change(dialog_record* dialog)
{
    // Starting from the given appearance lets read_appearance keep the old icon when none is
    // selected.
    player_appearance current = setup.given;
    read_appearance(dialog, &current);
    // Once the first difference has ticked the box, the player may untick it and further typing
    // will not tick it again. Typing the old name back does not untick it either.
    if (!setup.appearance_changed && !same_appearance(current, setup.given)) {
        setup.appearance_changed = true;
        set_checkbox_state(dialog, setup_appearance_changed, true);
        setup.flags |= metaserver_flag_appearance_changed;
    }
    // The icons are drawn in the primary colour, so they follow it even when the change was noted
    // before.
    set_icon_popup_colors(dialog, setup_icon, &current.primary_color, 1);
    invalidate_dialog_control(dialog, setup_icon);
}

// Starts the chosen protocol's module; false when nothing could be chosen.
static bool confirm_setup(dialog_record* dialog, player_appearance* appearance,
                          uint32_t* protocol_type, char* login_name, char* password)
{
    // Online mode ignores the list and takes the first TCP row; the other modes take the selected
    // one.
    int16_t row = -1;
    if (setup.mode == 0) {
        for (int16_t n = 0; n < setup.protocol_count && row < 0; n++)
            if (is_tcp_protocol(setup.protocol_types[n]))
                row = n;
    } else {
        row = selected_protocol(dialog);
    }
    if (row < 0)
        return false;
    // The outputs are written once a row is certain, so a refusal leaves the caller's values
    // alone. The login buffer must hold metaserver_login_name_size bytes.
    read_appearance(dialog, appearance);
    get_edit_text(dialog, setup_login_name, login_name, metaserver_login_name_size);
    get_edit_text(dialog, setup_password, password, login_password_length + 1);
    // The box has the last word on the flag, over what the automatic detection set.
    if (get_checkbox_state(dialog, setup_appearance_changed))
        setup.flags |= metaserver_flag_appearance_changed;
    else
        setup.flags &= ~metaserver_flag_appearance_changed;
    *protocol_type = setup.protocol_types[row];
    // A module that fails to start is logged, and the dialog still closes as confirmed.
    const NMErr error = ProtocolStartModule(*protocol_type);
    if (error)
        print_warning("Err %d on ProtocolStartModule!", static_cast<int>(error));
    return true;
}

static void handle_setup_hit(dialog_record* dialog, int16_t hit)
{
    switch (hit) {
    case setup_player_name:
    case setup_team_name:
    case setup_icon:
    case setup_primary_color:
    case setup_secondary_color:
        note_appearance_change(dialog);
        break;
    // Mode and flag change together: the mode steers this run, and the flag goes back to the
    // caller and picks the mode at the next opening.
    case setup_online:
        setup.mode = 0;
        setup.flags |= metaserver_flag_use_service;
        break;
    case setup_remember:
        if (get_checkbox_state(dialog, setup_remember))
            setup.flags |= metaserver_flag_remember_password;
        else
            setup.flags &= ~metaserver_flag_remember_password;
        break;
    case setup_direct:
    case setup_third_choice:
        setup.flags &= ~metaserver_flag_use_service;
        setup.mode = hit == setup_direct ? 1 : 2;
        break;
    case setup_login_name:
        // Another account: a remembered key is not its key.
        if (setup.flags & metaserver_flag_remember_password) {
            // Clearing the flag makes this happen at the first edit of the name. Later edits then
            // leave a newly typed password alone, unless the remember box was ticked again.
            setup.flags &= ~metaserver_flag_remember_password;
            forget_account_key();
            set_edit_text(dialog, setup_password, "");
        }
        break;
    case setup_appearance_changed:
        if (get_checkbox_state(dialog, setup_appearance_changed))
            setup.flags |= metaserver_flag_appearance_changed;
        else
            setup.flags &= ~metaserver_flag_appearance_changed;
        break;
    default:
        break;
    }
    // Runs for unlisted controls as well, so typing a password updates the OK text and the
    // remember box.
    refresh_setup_dialog(dialog);
}

bool run_network_setup_dialog(player_appearance* appearance, uint32_t* protocol_type,
                              int16_t* online_flags, char* login_name, char* password)
{
    // Done before anything can fail, so the caller has a terminated password on each path.
    password[0] = '\0';
    dialog_record* dialog = new_dialog('nesp', nullptr, nullptr, period_none, dialog_centred);
    if (!dialog)
        return false;
    setup = {};
    setup.flags = *online_flags;
    setup.given = *appearance;
    bool confirmed = false;
    // Without a cancel control the loop might have no way out, so the dialog is closed as
    // unconfirmed.
    if (find_dialog_control(dialog, setup_cancel)) {
        fill_setup_dialog(dialog, appearance, *protocol_type, login_name);
        refresh_setup_dialog(dialog);
        for (bool running = true; running;) {
            const int16_t hit = run_modal_dialog();
            // A refused confirmation leaves running true and the dialog open. OK without any
            // protocol matches none of the branches and is ignored.
            if (hit == setup_ok && setup.protocol_count)
                running = !(confirmed =
                                confirm_setup(dialog, appearance, protocol_type, login_name, password));
            else if (hit == setup_cancel)
                running = false;
            else if (hit != setup_ok)
                handle_setup_hit(dialog, hit);
        }
    }
    *online_flags = setup.flags;
    dispose_dialog(dialog);
    return confirmed;
}

// ---- The join-or-gather dialog ----

enum : int16_t
{
    join_ok = 1,
    join_cancel = 2,
    join_game_name = 3,
    join_games = 4,
    join_password = 7,
    join_address = 8,
    join_port = 11,
    join_by_address = 16,
    join_choice_join = 17,
    join_choice_gather = 18
};

static constexpr int16_t join_dialog_period = 1;

// What one run of the join-or-gather dialog works on.
struct join_dialog_state
{
    uint32_t     protocol;
    bool         own_dialog; // the protocol's dialog, with the address fields
    char         config_string[game_config_string_size];
    // Created and disposed of once per round of the dialog loop; joining a listed game borrows it.
    NMConfig*    enumeration;
    // Belongs to the caller and is not disposed of here.
    net_session* session;
};

static join_dialog_state joining;

static const char* join_text(int16_t entry)
{
    return get_string_list_text(load_optional_string_list('inni'), entry);
}

static bool gathering(dialog_record* dialog)
{
    return get_radio_button(dialog, join_choice_gather);
}

// Gathering needs a name with something visible in it. Joining needs a selected game or, for TCP,
// the by-address box; the address is not looked at here, because handle_join_hit turns OK off when
// one is refused.
bool game_config_is_complete(dialog_record* dialog, uint32_t protocol)
{
    if (gathering(dialog)) {
        char name[32];
        get_edit_text(dialog, join_game_name, name, sizeof name);
        return name_has_visible_character(name);
    }
    return get_selected_string_list_id(dialog, join_games) != -1 ||
           (protocol == tcp_protocol && get_checkbox_state(dialog, join_by_address));
}

static void update_join_ok(dialog_record* dialog)
{
    set_dialog_control_active(dialog, join_ok, game_config_is_complete(dialog, joining.protocol));
}

// Called by the protocol module while hosts are enumerated; context is the dialog given to
// ProtocolStartEnumeration, so the enumeration must end before that dialog is disposed of.
void enumeration_changed(void* context, int32_t event, NMEnumerationItem* game)
{
    auto*         dialog = static_cast<dialog_record*>(context);
    // Read before the list changes and put back afterwards by id, since adding or removing hosts
    // can shift the rows.
    const int32_t selected = get_selected_string_list_id(dialog, join_games);
    switch (event) {
    case kNMEnumerationHostFound:
        if (game) {
            char name[32];
            copy_string(name, game->name ? game->name : "", sizeof name);
            // The host's address serves as the row id, and join_selected_game converts it back for
            // binding. The conversion keeps the bits: 0x80000001 becomes -2147483647 in the list
            // and 0x80000001 again later.
            add_string_list_item(dialog, join_games, name, static_cast<int32_t>(game->address), true);
        }
        break;
    case kNMEnumerationHostGone:
        if (game)
            remove_string_list_id(dialog, join_games, static_cast<int32_t>(game->address));
        break;
    case kNMEnumerationStarted:
        clear_list(dialog, join_games);
        break;
    default:
        break;
    }
    if (selected != -1)
        select_string_list_id(dialog, join_games, selected);
    update_join_ok(dialog);
}

// The address field receives the typed text whole, port included, and a number after the first
// colon goes to the port field as well. "host:4000x" sets the port to 4000; "host", "host:" and
// "host:abc" leave it as it was and succeed.
bool set_config_address_fields(char* string, int32_t size, const char* typed)
{
    if (!set_config_string_field(string, size, "IPaddr", typed))
        return false;
    const char* colon = std::strchr(typed, ':');
    if (!colon)
        return true;
    // The decimal number right after the colon; nothing when there is none.
    char    port[8];
    int32_t digits = 0;
    // Stops at seven digits, leaving the last byte of the buffer for the terminator.
    while (digits < 7 && colon[1 + digits] >= '0' && colon[1 + digits] <= '9') {
        port[digits] = colon[1 + digits];
        digits++;
    }
    port[digits] = '\0';
    return !digits || set_config_string_field(string, size, "IPport", port);
}

static bool take_typed_address(dialog_record* dialog)
{
    char address[256];
    get_edit_text(dialog, join_address, address, sizeof address);
    return set_config_address_fields(joining.config_string, sizeof joining.config_string, address);
}

static void show_join_choice(dialog_record* dialog)
{
    // Shows the controls of the chosen side and hides those of the other. It reads the radio
    // buttons, so they must be set before it is called.
    const bool gather = gathering(dialog);
    static const int16_t gather_controls[] = {5, 3, 6, 7, 12, 13, 11};
    for (int16_t id : gather_controls)
        set_dialog_control_visible(dialog, id, gather);
    set_dialog_control_visible(dialog, join_by_address, !gather);
    set_dialog_control_visible(dialog, 9, !gather);
    set_dialog_control_active(dialog, join_games, !gather);
    if (gather) {
        set_dialog_control_visible(dialog, join_address, false);
        // Unticked so that a return to joining begins with the game list and not with a hidden
        // address.
        set_checkbox_state(dialog, join_by_address, false);
    } else {
        set_dialog_control_visible(dialog, join_address,
                                   joining.own_dialog && get_checkbox_state(dialog, join_by_address));
    }
    set_button_text(dialog, join_ok, join_text(gather ? 0 : 1));
    // Comes last because completeness depends on the radio buttons and on the box just changed.
    update_join_ok(dialog);
}

static void fill_address_fields(dialog_record* dialog)
{
    // Each field is copied out first, because a value found in the whole string would run on
    // through the fields behind it.
    for (char* field = joining.config_string; *field;) {
        char* end = std::strchr(field, '\t');
        char  text[game_config_string_size];
        copy_string(text, field, end ? end - field + 1 : static_cast<int64_t>(sizeof text));
        if (const char* value = config_field_value(text, "IPaddr"))
            set_edit_text(dialog, join_address, value);
        if (const char* value = config_field_value(text, "IPport"))
            set_edit_text(dialog, join_port, value);
        field = end ? end + 1 : field + std::strlen(field);
    }
    set_checkbox_state(dialog, join_by_address, false);
    set_dialog_control_visible(dialog, join_address, false);
}

static void toggle_join_by_address(dialog_record* dialog)
{
    const bool by_address = get_checkbox_state(dialog, join_by_address);
    // The rows are made selectable again before the first one is selected below; while an address
    // is used none can be picked.
    const int16_t rows = count_list_items(dialog, join_games);
    for (int16_t row = 0; row < rows; row++)
        set_list_item_selectable(dialog, join_games, row, !by_address);
    if (by_address)
        deselect_list(dialog, join_games);
    else
        select_first_string_list_item(dialog, join_games);
    // Each toggle starts with an empty address, so text from an earlier attempt is not reused.
    set_edit_text(dialog, join_address, "");
    set_dialog_control_visible(dialog, join_address, by_address);
    update_join_ok(dialog);
    set_dialog_default_control(dialog, join_ok);
    char port[16];
    get_edit_text(dialog, join_port, port, sizeof port);
    // An empty port edit keeps the port already in the string. A port typed after the address
    // replaces this one later, in take_typed_address.
    if (by_address && port[0])
        set_config_string_field(joining.config_string, sizeof joining.config_string, "IPport", port);
}

static void handle_join_hit(dialog_record* dialog, int16_t hit)
{
    if (joining.own_dialog && hit == join_address) {
        // A refused address leaves OK off until it is typed again.
        if (!take_typed_address(dialog))
            set_dialog_control_active(dialog, join_ok, false);
        else
            update_join_ok(dialog);
    } else if (joining.own_dialog && hit == join_by_address) {
        toggle_join_by_address(dialog);
    } else if (hit == join_choice_join || hit == join_choice_gather) {
        // The radio buttons change first because show_join_choice reads the choice from them.
        select_radio_button(dialog, join_choice_join, hit, join_choice_gather);
        show_join_choice(dialog);
    } else {
        // Covers the remaining controls, such as the game name and the game list, whose changes
        // can complete the configuration or make it incomplete.
        update_join_ok(dialog);
    }
}

static void show_error_text(const char* text)
{
    show_network_error_dialog(text, get_network_message_string(error_button_text));
}

// Tries without a password first and asks for one only if the session says it is needed, then
// retries once. The config remains the caller's to dispose of.
static bool join_with_config(NMConfig* config, const char* player_name, const void* player_data,
                             int16_t player_data_size)
{
    char error[256] = "";
    if (join_net_session(joining.session, config, player_name, "", player_data, player_data_size,
                         error, sizeof error, false))
        return true;
    // The failure arrives as text, so the need for a password is recognised by comparing with the
    // session's own string. If the player gives none, that same text is shown; a failed retry
    // shows whatever error it left.
    if (std::strcmp(error, get_net_session_string(joining.session, net_string_password_needed)) == 0) {
        char password[32] = "";
        if (ask_metaserver_password(password) &&
            join_net_session(joining.session, config, player_name, password, player_data,
                             player_data_size, error, sizeof error, false))
            return true;
    }
    show_error_text(error);
    return false;
}

bool join_selected_game(dialog_record* dialog, const char* player_name, const void* player_data,
                        int16_t player_data_size)
{
    NMConfig* created = nullptr;
    NMErr     error = 0;
    // A typed address needs a config of its own, built from the edited string; a listed game is
    // bound to the running enumeration's config instead.
    if (joining.own_dialog && get_checkbox_state(dialog, join_by_address)) {
        if (!take_typed_address(dialog))
            error = kNMHostNotFoundErr;
        else
            error = ProtocolCreateConfig(joining.protocol, vosk_game_identifier, "", 0, 0,
                                         joining.config_string, &created);
    } else {
        const int32_t selected = get_selected_string_list_id(dialog, join_games);
        error = selected == -1 ? -1
                               : ProtocolBindEnumerationItem(joining.enumeration,
                                                             static_cast<uint32_t>(selected));
    }
    // When the address is refused nothing was created and this falls back to the enumeration, but
    // the error tested next stops the join.
    NMConfig* config = created ? created : joining.enumeration;
    bool      joined = false;
    if (!config || error)
        print_warning("nothing selected and join game was hit!");
    else
        joined = join_with_config(config, player_name, player_data, player_data_size);
    // The enumeration's config is left alone here, since the dialog loop still has to end and
    // dispose of it.
    if (created)
        ProtocolDisposeConfig(created);
    return joined;
}

static bool host_game(dialog_record* dialog, const char* player_name, char* game_name,
                      char* password, const void* player_data, int16_t player_data_size)
{
    // Both output buffers must hold 32 bytes. They are filled even when hosting fails, so the next
    // round starts from the name typed last.
    get_edit_text(dialog, join_password, password, 32);
    get_edit_text(dialog, join_game_name, game_name, 32);
    // A name is shown in lists, never read as fields: separators become blanks.
    for (char* c = game_name; *c; c++)
        if (*c == '\t' || *c == '\r' || *c == '\n')
            *c = ' ';
    // Follows the replacement above, since set_config_string_field refuses a value with
    // separators.
    set_config_string_field(joining.config_string, sizeof joining.config_string, "gameName",
                            game_name);
    NMConfig* config = nullptr;
    if (ProtocolCreateConfig(joining.protocol, vosk_game_identifier, game_name, 0, 0,
                             joining.config_string, &config)) {
        show_error_text(join_text(27));
        return false;
    }
    char error[256] = "";
    // The session is hosted first and the host then joins it as a player, without a config and
    // with the last argument true. Either step failing shows its error and gives false.
    bool hosted = host_net_session(joining.session, config, password, 0, error, sizeof error);
    if (!hosted) {
        char                       text[512];
        const data_format_argument argument = {'s', error, 0};
        format_data_text(text, sizeof text, join_text(26), &argument, 1);
        show_error_text(text);
    } else if (!join_net_session(joining.session, nullptr, player_name, password, player_data,
                                 player_data_size, error, sizeof error, true)) {
        show_error_text(error);
        hosted = false;
    }
    // Reached after success and failure alike, so the config is released on both paths.
    ProtocolDisposeConfig(config);
    return hosted;
}

static void open_join_dialog_fields(dialog_record* dialog, const char* game_name)
{
    set_dialog_background(dialog, load_collection('intc'), dialog->background_sequence);
    set_dialog_default_control(dialog, join_ok);
    set_dialog_cancel_control(dialog, join_cancel);
    select_radio_button(dialog, join_choice_join, join_choice_join, join_choice_gather);
    set_edit_text(dialog, join_game_name, game_name);
    // Selects the whole name, so that typing replaces it.
    select_edit_text(dialog, join_game_name, 0, 0x7FFF);
    set_dialog_focus(dialog, join_game_name);
    set_edit_text(dialog, join_password, "");
    set_edit_text(dialog, join_address, "");
    set_list_double_click_control(dialog, join_games, join_ok);
    // Last, because it sets visibility and the OK button from the choices and fields filled in
    // above.
    show_join_choice(dialog);
}

bool run_join_or_gather_dialog(uint32_t protocol, net_session* session, const char* player_name,
                               char* game_name, char* password, const void* player_data,
                               int16_t player_data_size)
{
    joining = {};
    joining.protocol = protocol;
    joining.session = session;
    // The protocol's type doubles as the id of a dialog of its own. If that is missing or has no
    // controls, the general dialog is used and own_dialog stays false, which keeps the address
    // handling off.
    dialog_record* dialog = new_dialog(protocol, nullptr, nullptr, join_dialog_period, dialog_centred);
    if (dialog && count_dialog_controls(dialog) > 0) {
        joining.own_dialog = true;
    } else {
        if (dialog)
            dispose_dialog(dialog);
        dialog = new_dialog('necg', nullptr, nullptr, join_dialog_period, dialog_centred);
    }
    if (!dialog)
        return false;
    bool result = false;
    // The order matters: without a cancel control the string is not built at all. Either failure
    // skips the loop and returns false.
    bool cancelled = !find_dialog_control(dialog, join_cancel) ||
                     !build_game_config_string(protocol, game_name, joining.config_string,
                                               sizeof joining.config_string);
    if (!cancelled)
        open_join_dialog_fields(dialog, game_name);
    // One round lasts until an attempt or a cancel. A failed attempt starts another with a new
    // config and enumeration, in the same dialog with its fields kept.
    for (bool first = true; !result && !cancelled; first = false) {
        NMErr error = ProtocolCreateConfig(protocol, vosk_game_identifier, game_name, 0, 0,
                                           joining.config_string, &joining.enumeration);
        if (error) {
            print_warning("Err %d on ProtocolCreateConfig!", static_cast<int>(error));
            break;
        }
        clear_list(dialog, join_games);
        // A failed start is only logged, since hosting and joining by address do not need the
        // list.
        if ((error = ProtocolStartEnumeration(joining.enumeration, enumeration_changed, dialog, 1)))
            print_warning("Err %d on ProtocolStartEnumeration", static_cast<int>(error));
        // Limited to the first round so that an address typed before a failed attempt is not
        // overwritten.
        if (first && joining.own_dialog)
            fill_address_fields(dialog);
        for (bool running = true; running;) {
            const int16_t hit = run_modal_dialog();
            // Completeness is tested again at the hit. An incomplete OK falls through to
            // handle_join_hit, which turns the button off.
            if (hit == join_ok && game_config_is_complete(dialog, protocol)) {
                result = gathering(dialog)
                             ? host_game(dialog, player_name, game_name, password, player_data,
                                         player_data_size)
                             : join_selected_game(dialog, player_name, player_data, player_data_size);
                running = false;
            } else if (hit == join_cancel) {
                cancelled = true;
                running = false;
            } else if (hit > 0) {
                handle_join_hit(dialog, hit);
            }
            // Gives the session and the enumeration time after each return of the dialog,
            // including those with no positive hit. The session may be null. Once the round is
            // over neither is idled again.
            if (running) {
                if (session)
                    idle_net_session(session);
                if ((error = ProtocolIdleEnumeration(joining.enumeration)))
                    print_warning("Err: %d", static_cast<int>(error));
            }
        }
        // Ended after the attempt, because a joined game uses the enumeration's config, and before
        // the config and the dialog that the callback works on are disposed of.
        if ((error = ProtocolEndEnumeration(joining.enumeration)))
            print_warning("Err %d on ProtocolEndEnumeration", static_cast<int>(error));
        ProtocolDisposeConfig(joining.enumeration);
        joining.enumeration = nullptr;
    }
    dispose_dialog(dialog);
    return result;
}
