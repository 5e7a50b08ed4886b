/*
 * Runs a single tips dialog whose whole state is one static record, where a null dialog means
 * closed. Opening loads the collection and string lists, takes the general tip from the
 * preferences, then fills the tabs, the hint list and the texts. Control hits come back through
 * one handler, which steps the tip of the selected tab and redraws. OK writes the tip and the
 * checkbox to the preferences before closing, because closing clears the record. Closing also
 * unpauses the game.
 */
#include "interface/tips_dialog.h"

#include "base/string_functions.h"
#include "game/game_data.h"
#include "game/game_evaluation.h"
#include "game/recording.h"
#include "game/tick_loop.h"
#include "interface/controls/choice_controls.h"
#include "interface/controls/list_control.h"
#include "interface/controls/standard_controls.h"
#include "interface/dialogs.h"
#include "interface/game_menu.h"
#include "interface/game_preferences.h"
#include "interface/interface_messages.h"
#include "interface/status_panel.h"
#include "shapes/collections.h"
#include "tags/string_lists.h"
#include "world/mesh.h"

constexpr tag      tips_dialog_id = 'gati';
constexpr tag      tips_collection = 'ingh';
constexpr tag      tips_list = 'ingt';
constexpr uint16_t tips_dialog_flags = 24;
constexpr uint32_t map_forbids_tips = 0x800000;
// 'ingt' entries 0 and 1 name the tabs; the tips follow.
constexpr int16_t first_tip_entry = 2;

enum : int16_t
{
    ok_button = 1,
    show_at_start_checkbox = 2,
    tip_text = 3,
    hint_list = 4,
    next_tip_button = 5,
    tabs = 6,
    tip_number_text = 7
};

enum : int16_t
{
    general_tab = 0,
    map_tab = 1
};

// The defaults describe the closed state, with -1 for a collection or list that is not loaded.
// Both tip fields are zero-based positions among the tips of their tab, not entries of the string
// list.
static struct
{
    dialog_record* dialog = nullptr;
    int16_t        collection = -1;
    int16_t        tips = -1; // 'ingt'
    int16_t        tip_count = 0;
    int16_t        tip = 0;
    int16_t        map_tips = -1; // the map's tip list
    int16_t        map_tip_count = 0;
    int16_t        map_tip = 0;
} tips;

// The dialog goes before the collection that its background uses. The fresh record at the end puts
// back null and -1, so a second call releases nothing twice.
static void dispose_tips()
{
    if (tips.dialog)
        dispose_dialog(tips.dialog);
    if (tips.collection != -1)
        unload_collection(tips.collection);
    if (tips.tips != -1)
        unload_string_list(tips.tips);
    if (tips.map_tips != -1)
        unload_string_list(tips.map_tips);
    tips = {};
}

// A stored tip below 0 counts as the first, one past the last as the last.
static int16_t limit_tip(int32_t tip, int16_t count)
{
    // An empty list must give 0 here, as count - 1 would be -1. With 6 tips, a stored 9 becomes 5.
    if (tip < 0 || count <= 0)
        return 0;
    return static_cast<int16_t>(tip >= count ? count - 1 : tip);
}

// The entry is the place in the list and the number the zero-based tip: number 2 of 10 reads "3 /
// 10". With a count of 0 the list is not read, so it may be -1, and both texts are cleared.
static void show_tip(int16_t list, int32_t entry, int16_t number, int16_t count)
{
    char counter[32] = "";
    const char* text = "";
    if (count > 0) {
        bounded_sprintf(counter, "%d / %d", number + 1, count);
        text = get_string_list_text(list, entry);
    }
    set_static_text(tips.dialog, tip_number_text, counter);
    set_static_text(tips.dialog, tip_text, text ? text : "");
}

// General tip 0 is entry 2 of its list but map tip 0 is entry 0, since the map's list has no tab
// names in front. Without map tips the general ones are shown whichever tab is selected.
static void refresh_tip_texts()
{
    if (get_selected_tab(tips.dialog, tabs) == map_tab && tips.map_tip_count > 0)
        show_tip(tips.map_tips, tips.map_tip, tips.map_tip, tips.map_tip_count);
    else
        show_tip(tips.tips, tips.tip + first_tip_entry, tips.tip, tips.tip_count);
}

// Moves to the next tip, back to the first after the last; nothing without
// tips.
static int16_t next_tip(int16_t tip, int16_t count)
{
    // With 5 tips, tip 4 gives (4 + 1) % 5 = 0. Testing the count first avoids a modulo by zero.
    return count > 0 ? static_cast<int16_t>((tip + 1) % count) : tip;
}

static void tips_item_hit(dialog_record*, int16_t id)
{
    if (id == ok_button) {
        game_preferences* preferences = get_game_preferences();
        if (preferences) {
            // The general tip is the one remembered; the map's tip starts from 0 at the next
            // opening, since closing resets the record.
            preferences->current_tip = tips.tip;
            if (get_checkbox_state(tips.dialog, show_at_start_checkbox))
                preferences->flags &= ~game_preferences_tips_off;
            else
                preferences->flags |= game_preferences_tips_off;
        }
        release_tips_button();
        // Without the panel's button nothing else closes it.
        close_tips_dialog();
        return;
    }
    if (id == next_tip_button) {
        if (get_selected_tab(tips.dialog, tabs) == map_tab)
            tips.map_tip = next_tip(tips.map_tip, tips.map_tip_count);
        else
            tips.tip = next_tip(tips.tip, tips.tip_count);
    }
    // Other hits end here too, so after a change of tab the texts follow the newly selected one.
    if (tips.dialog)
        refresh_tip_texts();
}

static void fill_hint_list()
{
    // Sorting is off and no comparison is set, so the hints stay in the order of their string
    // list.
    set_string_list_sorted(tips.dialog, hint_list, false);
    set_list_compare_proc(tips.dialog, hint_list, nullptr);
    set_list_flag(tips.dialog, hint_list, list_rows_keep_heights | list_clicks_do_not_select, true);
    set_list_flag(tips.dialog, hint_list, list_takes_focus, false);
    const int16_t mode = current_game_data->game_mode;
    const mesh_header* header = get_mesh_header();
    const int16_t hints = header ? header->hint_strings_index : -1;
    // A replay of a single-player game lists the map's hints as the game itself does.
    if ((mode == game_mode_single_player || (mode == game_mode_replay && replay_is_single_player())) &&
        hints != -1) {
        const int16_t current = get_hint_index();
        const int16_t count = count_string_list(hints);
        // Entry 0 is passed over, so entry 1 becomes item 0. With a current hint index of 2, items
        // 0 and 1 pass false as the last argument and the later ones true.
        for (int16_t entry = 1; entry < count; entry++) {
            char text[string_list_text_size];
            // The hint is an argument and not the format, so percent signs in it are copied as
            // they are.
            bounded_sprintf(text, "%s", get_string_list_text(hints, entry));
            add_string_list_item(tips.dialog, hint_list, text, entry - 1, entry - 1 >= current);
        }
        return;
    }
    // Other modes, and maps without a hint list, get this one row describing the game type.
    add_string_list_item(tips.dialog, hint_list,
                         get_game_type_description(current_game_data->game_type), 0, true);
}

// Needs the general list loaded, as its entries 0 and 1 match the tab numbers. It loads the map's
// list itself, so it must run before refresh_tip_texts. A map without tips leaves its tab
// disabled.
static void set_up_tabs()
{
    set_tab_count(tips.dialog, tabs, 2);
    for (int16_t tab = general_tab; tab <= map_tab; tab++) {
        const char* name = tips.tips != -1 ? get_string_list_text(tips.tips, tab) : nullptr;
        set_tab_name(tips.dialog, tabs, tab, name ? name : "");
    }
    const mesh_header* header = get_mesh_header();
    if (header && header->briefing_strings != NONE_TAG)
        tips.map_tips = load_optional_string_list(header->briefing_strings);
    tips.map_tip_count = tips.map_tips != -1 ? count_string_list(tips.map_tips) : 0;
    set_tab_enabled(tips.dialog, tabs, map_tab, tips.map_tip_count > 0);
    set_selected_tab(tips.dialog, tabs, general_tab);
}

void show_tips_dialog(bool pause)
{
    // Refusing while a dialog is open also protects the record, whose handles a second opening
    // would overwrite.
    if (tips.dialog || game_menu_is_open() || (get_mesh_flags() & map_forbids_tips) ||
        get_entry_line_state() == entry_line_typing)
        return;
    tips.dialog = new_dialog(tips_dialog_id, tips_item_hit, nullptr, period_none, tips_dialog_flags);
    // Nothing else has been loaded at this point, so there is nothing to release.
    if (!tips.dialog)
        return;
    tips.collection = load_collection(tips_collection);
    set_dialog_background(tips.dialog, tips.collection, tips.dialog->background_sequence);
    tips.tips = load_optional_string_list(tips_list);
    const int16_t entries = tips.tips != -1 ? count_string_list(tips.tips) : 0;
    // Takes off the two tab names: 12 entries give 10 tips, and 2 or fewer give 0 instead of a
    // negative count.
    tips.tip_count = entries > first_tip_entry ? static_cast<int16_t>(entries - first_tip_entry) : 0;
    const game_preferences* preferences = get_game_preferences();
    tips.tip = limit_tip(preferences ? preferences->current_tip : 0, tips.tip_count);
    set_up_tabs();
    fill_hint_list();
    // The stored flag means "off", hence the negation. Without preferences the box starts ticked.
    set_checkbox_state(tips.dialog, show_at_start_checkbox,
                       !preferences || !(preferences->flags & game_preferences_tips_off));
    set_dialog_default_control(tips.dialog, ok_button);
    // Cancelling goes through the OK button as well, so both ways out store the tip and the flag.
    set_dialog_cancel_control(tips.dialog, ok_button);
    refresh_tip_texts();
    // Comes after the early returns, so a dialog that did not open cannot leave the game paused.
    if (pause)
        set_game_paused(true);
}

void close_tips_dialog()
{
    if (!tips.dialog)
        return;
    // Unpauses whether or not the opening paused. The return above keeps a call without a dialog
    // from lifting a pause set for another reason.
    set_game_paused(false);
    dispose_tips();
}

bool tips_dialog_is_open()
{
    return tips.dialog != nullptr;
}
