/*
 * Runs the shell's main menu over a live background game or a still picture, and prepares what its
 * buttons lead to: new levels, saved games, films and picture sequences. Work here mostly ends by
 * naming the next shell state, after the shared game setup has been filled in where a game is to
 * start. Each dialog that stays open is built by one function and then driven by an item
 * procedure, which gets idle calls as item -1. The shell globals carry the dialog, its collection
 * and the idle count between the two, while a static record remembers what the menu itself must
 * know.
 */
#include "game/main_menu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/errors.h"
#include "base/machine.h"
#include "game/recording.h"
#include "game/recording_dialogs.h"
#include "game/shell.h"
#include "game/vosk.h"
#include "interface/action_queue.h"
#include "interface/controls/list_control.h"
#include "interface/controls/standard_controls.h"
#include "interface/entry_points.h"
#include "interface/game_preferences.h"
#include "interface/input_controller_linux.h"
#include "interface/interface.h"
#include "interface/preferences_dialog.h"
#include "network/vosk_networking.h"
#include "platform/shell_linux.h"
#include "render/screen.h"
#include "shapes/collections.h"
#include "sound/movies.h"
#include "tags/tag_file_opening.h"
#include "tags/tag_files.h"

static constexpr int16_t single_player_game_type = 13;
// Rules version 3, the overhead map shows everything, a campaign level, the
// single-player marker and limited visibility.
static constexpr uint32_t single_player_game_flags = 0x4408C;
static constexpr tag      tutorial_map = '00tm';
static constexpr tag      first_scenario = 'thkm';

// ---- The menu ----

enum : int16_t
{
    menu_picture = 1,
    menu_cancel_button = 9,
    menu_version_text = 1000,
    menu_overlay_sequence = 8,
    menu_background_sequence = 9
};
static constexpr uint16_t menu_flags_over_game =
    dialog_redraw_every_frame | dialog_no_background | dialog_centred;
static constexpr uint16_t menu_flags_still = dialog_centred | dialog_fills_interface_black;
static constexpr rectangle2d menu_version_bounds = {0, 0, 60, 640};
static const char            menu_version_text_string[] = "|iv1.3|p";
static constexpr int16_t     menu_version_font_slot = 4;

// Over a game left alone the buttons fade out: from the first idle call
// after fade_start for fade_length calls.
static constexpr int32_t fade_start = 300;
static constexpr int32_t fade_length = 150;
static constexpr int32_t fully_faded = 0xFFFF;

typedef bool (*menu_button_test)();
typedef void (*menu_button_action)();

struct menu_button
{
    int16_t            id;
    int16_t            sequence; // of the button art in the menu collection
    char               shortcut; // with Alt
    menu_button_test   enabled;  // null: always
    menu_button_action action;
};

struct main_menu_state
{
    bool    background_game; // a game runs behind the menu
    bool    cache_built;     // the entry-point cache was built in this run
    bool    film_list_last;  // the film list was the last choice
    int16_t mouse_x;         // where the mouse was when last looked at
    int16_t mouse_y;
};

// Outlives a single run of the menu, so the cache flag and the film choice still stand when the
// shell comes back to it. The background flag and the mouse position are written again as the menu
// is set up.
static main_menu_state         menu = {};
// Kept apart from the shell's own setup, which the buttons fill for the game to be played.
static game_setup              background_setup;
static network_check_procedure network_check = check_network_available;

// Null puts the real check back. Both the network button's state and the notice go through this
// pointer, so a test's procedure governs the two together.
void set_network_check_for_testing(network_check_procedure check)
{
    network_check = check ? check : check_network_available;
}

// Asks for one index at most, since only the existence of a tag matters and not which one it is.
static bool any_tag_of_group(tag group)
{
    tag_info query;
    initialize_tag_query(&query);
    query.group = group;
    int32_t index;
    return query_tags(&query, &index, 1) > 0;
}

static bool saved_game_exists()
{
    return any_tag_of_group('save');
}

static bool recording_exists()
{
    return any_tag_of_group('reco');
}

static bool network_available()
{
    // The text is dropped here; show_network_notice makes the check again when it needs the
    // message.
    char message[256];
    return network_check(message);
}

static bool prologue_exists()
{
    return cutscene_exists("prologue.mpg");
}

// The result can be ignored: open_saved_game names the next state itself on success, and on
// failure no state is set, so the menu stays.
static void press_load()
{
    load_saved_game();
}

static void press_network()
{
    set_next_shell_state(shell_state_network_setup);
    flush_action_queue();
}

// A chooser left without a choice sets no state, which keeps the menu up. Compare
// start_single_player_level, which must name the menu state because it can be called from
// elsewhere.
static void start_game_on(tag map_id)
{
    if (setup_single_player_game(get_game_setup(), map_id))
        set_next_shell_state(shell_state_new_level);
}

static void press_new_game()
{
    // NONE_TAG stands for no fixed map and makes choose_single_player_map run the level chooser.
    start_game_on(NONE_TAG);
}

static void press_films()
{
    game_setup* setup = get_game_setup();
    // Holds the outcome of the latest film dialog until this button is pressed again; the other
    // buttons leave it alone.
    menu.film_list_last = run_replay_dialog(setup);
    if (menu.film_list_last) {
        const game_preferences* preferences = get_game_preferences();
        if (preferences && (preferences->flags & game_preferences_camera_follows))
            setup->parameters.game_flags |= game_flag_camera_follows;
        set_next_shell_state(shell_state_game);
    }
    flush_action_queue();
}

static void press_tutorial()
{
    start_game_on(tutorial_map);
}

static void press_prologue()
{
    set_next_shell_state(shell_state_prologue_movie);
}

// A change of the background-game option starts the menu over, with or
// without the game.
static void press_preferences()
{
    run_preferences_dialog();
    const game_preferences* preferences = get_game_preferences();
    bool no_game_wanted =
        preferences && (preferences->flags & game_preferences_no_background_game);
    // The two are equal exactly when the option and the running menu disagree. With a game running
    // (true) and no game wanted (true) the menu starts over; with a game running and one still
    // wanted (false) it stays.
    if (no_game_wanted == menu.background_game)
        set_next_shell_state(shell_state_main_menu);
    flush_action_queue();
}

static void press_quit()
{
    set_next_shell_state(shell_state_closing_picture);
}

// The set-up, the fades and the item procedure all walk this table, so a button's art, shortcut,
// test and action are changed in one row. Each id must occur once, because the item procedure
// stops at the first match.
static const menu_button menu_buttons[] = {
    {4, 1, 'C', saved_game_exists, press_load},
    {3, 2, 'G', network_available, press_network},
    {2, 0, 'N', nullptr, press_new_game},
    {5, 3, 'F', recording_exists, press_films},
    {6, 4, 'T', nullptr, press_tutorial},
    {7, 5, 'I', prologue_exists, press_prologue},
    {8, 6, 'P', nullptr, press_preferences},
    {9, 7, 'Q', nullptr, press_quit},
};

bool film_list_was_last_choice()
{
    return menu.film_list_last;
}

// Builds a game of four computer players with nobody at the controls. When the map's mesh tag is
// missing it returns false before touching the setup, so the caller can go on to the empty map.
bool setup_menu_background_game(game_setup* setup)
{
    struct player_colors
    {
        rgb_color primary;
        rgb_color secondary;
    };
    static const player_colors colors[] = {
        {{0xE000, 0xD000, 0xFFFF, 0}, {0xFFFF, 0xFFFF, 0xFFFF, 0}},
        {{0x2000, 0x4000, 0x8000, 0}, {0x3000, 0xC000, 0x8000, 0}},
        {{0x8000, 0x2000, 0x0000, 0}, {0x4000, 0x0000, 0x4000, 0}},
        {{0x0000, 0x5000, 0x2000, 0}, {0x5000, 0x5000, 0x5000, 0}},
    };
    if (find_tag('mesh', menu_background_map) == -1)
        return false;
    std::memset(setup, 0, sizeof *setup);
    new_game_parameters& parameters = setup->parameters;
    build_new_game_parameters(&parameters, game_mode_background, menu_background_map);
    parameters.game_type = 0;
    // One clock reading feeds both seeds, so the game differs from one start to another. The team
    // seed keeps only the low 16 bits: a clock of 0x12345 gives 0x2345.
    uint32_t clock = machine_tick_count();
    parameters.random_seed = clock;
    parameters.team_seed = static_cast<int16_t>(clock);
    parameters.game_flags |= game_flag_camera_follows;
    setup->local_player = -1;
    for (const player_colors& color : colors) {
        // The count starts at 0 from the memset above, so the index, the identifier and the number
        // in the name agree: "Player 0" to "Player 3".
        int16_t             index = setup->player_count++;
        player_information& player = setup->players[index];
        player.team = -1;
        player.computer_controlled = 1;
        player.flags = 0x01;
        player.captain_identifier = -1;
        player.player_identifier = index;
        char name[sizeof player.appearance.name];
        std::snprintf(name, sizeof name, "Player %d", index);
        copy_string(player.appearance.name, name, sizeof player.appearance.name);
        player.appearance.primary_color = color.primary;
        player.appearance.secondary_color = color.secondary;
    }
    return true;
}

// The first map load of the menu in a run looks for plug-ins and reads the
// scenarios they offer; the scan opens the progress dialog, the cache
// closes it.
static void build_scenario_cache_once()
{
    if (menu.cache_built)
        return;
    // Set before the work, so the scan is tried once in a run whatever comes of it.
    menu.cache_built = true;
    rescan_plugins();
    build_entry_point_cache();
}

// Loads the background game, or the empty map when the player wants no game
// or its map is missing; the program ends when even that fails.
static void load_menu_map()
{
    bool has_map = setup_menu_background_game(&background_setup);
    if (!has_map)
        handle_error();
    const game_preferences* preferences = get_game_preferences();
    // Missing preferences count as wanting the game; only the option itself or a missing map turns
    // it off.
    bool game_wanted =
        has_map && !(preferences && (preferences->flags & game_preferences_no_background_game));
    flush_action_queue();
    if (game_wanted) {
        if (!initialize_vosk_for_new_map(&background_setup))
            std::exit(1);
    } else {
        load_empty_map_or_exit();
    }
    // run_main_menu picks its dialog flags and artwork by this field, so the map has to be loaded
    // before the dialog is built.
    menu.background_game = game_wanted;
    current_game_data->real_ticks = 0;
    // Flushed a second time, so that input queued while the map loaded does not reach the new
    // menu.
    flush_action_queue();
    build_scenario_cache_once();
}

// The tag returned names both the dialog and the collection with its art, so each size needs the
// two under the same tag. Any size class other than the two listed gets the last one.
static tag menu_tag_for_screen()
{
    switch (get_screen_globals()->size_class) {
    case size_class_800:
        return 'imm8';
    case size_class_1024:
        return 'imm1';
    default:
        return 'imm6';
    }
}

// Gives all buttons the same fade, from 0 for fully shown to fully_faded.
static void set_button_fades(dialog_record* dialog, int32_t fade)
{
    for (const menu_button& button : menu_buttons)
        set_button_fade(dialog, button.id, fade);
}

static void set_up_menu_controls(dialog_record* dialog, int16_t collection)
{
    add_dialog_control(dialog, static_text_control_kind, menu_version_text, &menu_version_bounds,
                       menu_version_text_string);
    set_static_text(dialog, menu_version_text, menu_version_text_string);
    set_static_text_style(dialog, menu_version_text, get_interface_font(menu_version_font_slot), -1,
                          nullptr, -1);
    // Over a game the picture control carries the overlay art and the dialog has no background.
    // Without one the background art fills the dialog, and the picture control is hidden so that
    // it does not cover it.
    if (menu.background_game) {
        set_bitmap_control_picture(dialog, menu_picture, collection, menu_overlay_sequence, 0);
    } else {
        set_dialog_background(dialog, collection, menu_background_sequence);
        set_dialog_control_visible(dialog, menu_picture, false);
    }
    for (const menu_button& button : menu_buttons) {
        set_button_picture(dialog, button.id, collection, button.sequence);
        set_dialog_control_shortcut(dialog, button.id, button.shortcut, alt_action);
        // The tests run only here, while the menu is being built. A button does not change its
        // state later, for example when a first saved game appears, until the menu is run again.
        set_dialog_control_active(dialog, button.id, !button.enabled || button.enabled());
    }
    set_button_fades(dialog, 0);
}

// Builds the menu and returns; from then on the shell's idle calls and item hits reach
// main_menu_item_hit. The shell fields are filled in even if the dialog could not be made, and the
// rest of the set-up is then skipped.
void run_main_menu()
{
    load_menu_map();
    shell_globals* shell = get_shell_globals();
    tag            menu_id = menu_tag_for_screen();
    int16_t        collection = load_collection(menu_id);
    dialog_record* dialog = new_dialog(menu_id, main_menu_item_hit, nullptr, 0,
                                       menu.background_game ? menu_flags_over_game
                                                            : menu_flags_still);
    shell->shell_dialog = dialog;
    shell->sequence_collection = collection;
    shell->sequence_idle_count = 0;
    if (!dialog)
        return;
    // This is the Quit button's id in menu_buttons, so cancelling the menu and pressing Quit run
    // the same action.
    set_dialog_cancel_control(dialog, menu_cancel_button);
    set_up_menu_controls(dialog, collection);
    // Taken as the starting point for idle_main_menu, which would otherwise see the difference
    // from an old position as a movement. The notice comes last, so it opens over a finished menu.
    get_screen_mouse_position(&menu.mouse_x, &menu.mouse_y);
    show_network_notice(true);
}

// Counts idle calls and fades the buttons by that count. Without a background game the count still
// rises, but nothing fades.
static void idle_main_menu(dialog_record* dialog)
{
    shell_globals* shell = get_shell_globals();
    shell->sequence_idle_count++;
    if (!menu.background_game)
        return;
    // At count 301 elapsed is 1 and the fade 65536 / 150 = 436; at 449 it is 149 * 65536 / 150 =
    // 65099; from 450 on it is held at fully_faded. Below 301 the buttons are left as they are.
    int32_t elapsed = shell->sequence_idle_count - fade_start;
    if (elapsed >= fade_length)
        set_button_fades(dialog, fully_faded);
    else if (elapsed >= 1)
        set_button_fades(dialog, elapsed * 65536 / fade_length);
    int16_t x, y;
    get_screen_mouse_position(&x, &y);
    // Any movement starts the wait over, even before the fade has begun, and brings the buttons
    // back at once. It comes after the fade is set, so a movement wins in the same call.
    if (x != menu.mouse_x || y != menu.mouse_y) {
        shell->sequence_idle_count = 0;
        menu.mouse_x = x;
        menu.mouse_y = y;
        set_button_fades(dialog, 0);
    }
}

// Item -1 is an idle call and no control. An item without a row in the table, such as the version
// text, is ignored.
void main_menu_item_hit(dialog_record* dialog, int16_t item)
{
    if (item == -1) {
        idle_main_menu(dialog);
        return;
    }
    for (const menu_button& button : menu_buttons)
        if (button.id == item) {
            button.action();
            return;
        }
}

// ---- Single-player games ----

enum : int16_t
{
    chooser_ok = 1,
    chooser_cancel = 2,
    chooser_list = 3,
    chooser_picture = 4
};
static constexpr tag      chooser_dialog = 'nega';
static constexpr tag      chooser_background = 'inng';
static constexpr tag      scenario_picture_collection = '##s#';
static constexpr uint32_t chooser_list_mask = scenario_single_player;
static constexpr uint16_t chooser_picture_flags = 5;

// The plug-in that holds the scenario becomes the one the game requires.
static void require_scenario_plugin(new_game_parameters* parameters, int16_t plugin)
{
    // A plug-in of -1 means the scenario needs none. The count is raised only once the list is
    // encoded, so a failed encoding leaves no count without an entry. Callers build the parameters
    // first and then call this.
    if (plugin != -1 &&
        encode_required_plugins(&plugin, 1, parameters->required_plugin_list) >= 0)
        parameters->required_plugin_count = 1;
}

// The picture of the selected scenario, from its plug-in's collection
// '##s#'; none hides the picture.
static void show_scenario_picture(dialog_record* dialog, int16_t* picture_collection)
{
    // The same tag names the picture in every plug-in, so the old collection is unloaded and the
    // plug-in switched before the tag is looked up again. The caller's variable carries the
    // collection from one selection to the next, with -1 for none.
    if (*picture_collection != -1)
        unload_collection(*picture_collection);
    int16_t plugin = get_selected_entry_point_plugin(dialog, chooser_list);
    if (plugin == -1)
        close_game_plugin();
    else
        open_game_plugin(plugin);
    *picture_collection = find_tag('.256', scenario_picture_collection) == -1
                              ? -1
                              : load_collection(scenario_picture_collection);
    if (*picture_collection == -1) {
        set_dialog_control_visible(dialog, chooser_picture, false);
        return;
    }
    set_bitmap_control_picture(dialog, chooser_picture, *picture_collection, 0, 0);
    set_dialog_control_visible(dialog, chooser_picture, true);
}

// Runs the chooser until a scenario is taken (its tag) or it is cancelled
// (NONE_TAG).
static tag run_scenario_chooser(dialog_record* dialog)
{
    // Without its cancel control nothing in the dialog could end the run.
    if (!find_dialog_control(dialog, chooser_cancel))
        return NONE_TAG;
    set_dialog_focus(dialog, chooser_list);
    set_dialog_default_control(dialog, chooser_ok);
    set_dialog_cancel_control(dialog, chooser_cancel);
    int16_t picture_collection = -1;
    tag     chosen = NONE_TAG;
    for (bool running = true; running;) {
        switch (run_modal_dialog()) {
        case chooser_cancel:
            running = false;
            break;
        case chooser_ok:
            chosen = get_selected_entry_point_tag(dialog, chooser_list);
            running = false;
            break;
        case chooser_list:
            show_scenario_picture(dialog, &picture_collection);
            break;
        default:
            break;
        }
    }
    // Both ways out of the loop come here, so the plug-in opened for a picture and the last
    // picture loaded are released whether a level was taken or not.
    close_game_plugin();
    if (picture_collection != -1)
        unload_collection(picture_collection);
    return chosen;
}

// The level chooser: the single-player levels reached so far; with one
// alone it is taken at once.
static bool choose_listed_scenario(game_setup* setup)
{
    dialog_record* dialog = new_dialog(chooser_dialog, nullptr, nullptr, -1, dialog_centred);
    if (!dialog)
        return false;
    set_dialog_background(dialog, load_collection(chooser_background), dialog->background_sequence);
    int16_t count =
        fill_entry_point_list(dialog, chooser_list, chooser_list_mask, first_scenario, true);
    set_list_double_click_control(dialog, chooser_list, chooser_ok);
    set_bitmap_control_flags(dialog, chooser_picture, chooser_picture_flags);
    // With a single level in the list the dialog is never run and the first scenario is taken.
    // With two or more, or an empty list, the player decides or cancels.
    tag     chosen = count == 1 ? first_scenario : run_scenario_chooser(dialog);
    // Read before dispose_dialog below, because the selection belongs to the dialog's list.
    int16_t plugin = get_selected_entry_point_plugin(dialog, chooser_list);
    if (chosen != NONE_TAG) {
        build_new_game_parameters(&setup->parameters, game_mode_single_player, chosen);
        if (const game_preferences* preferences = get_game_preferences())
            setup->parameters.difficulty = preferences->difficulty;
        require_scenario_plugin(&setup->parameters, plugin);
    }
    dispose_dialog(dialog);
    return chosen != NONE_TAG;
}

// NONE_TAG lets the player choose and counts as a fresh start; a given map counts as going on from
// the level before, which the continues flag records. Only the chooser can make this return false.
bool choose_single_player_map(game_setup* setup, tag map_id)
{
    setup->parameters.game_flags &= ~game_flag_continues_previous;
    if (map_id == NONE_TAG) {
        bool chosen = choose_listed_scenario(setup);
        // Done whether a level was taken or the chooser was cancelled.
        forget_last_saved_game();
        return chosen;
    }
    // A map without an entry point is still accepted; it just names no required plug-in.
    int32_t entry_point = find_entry_point_index(map_id);
    build_new_game_parameters(&setup->parameters, game_mode_single_player, map_id);
    if (entry_point != -1)
        require_scenario_plugin(&setup->parameters, find_entry_point_plugin(map_id));
    // Set after build_new_game_parameters, which fills in the parameters this flag belongs to.
    setup->parameters.game_flags |= game_flag_continues_previous;
    return true;
}

struct single_player_side
{
    const char* name;
    int16_t     team;
    int16_t     computer_controlled;
    rgb_color   color; // both colours
};

// The row number becomes the player index, and setup_single_player_game makes player 0 the local
// one. The side led by a person must therefore stay first.
static const single_player_side single_player_sides[] = {
    {"Light", 0, 0, {0xFFFF, 0xFFFF, 0xFFFF, 0}},
    {"Dark", 1, 1, {0x4000, 0x4000, 0x4000, 0}},
    {"Neutral", 2, 1, {0x4000, 0, 0, 0}},
};

// Turns a chosen map into a full three-sided game. On false the players and the game type have not
// been touched.
bool setup_single_player_game(game_setup* setup, tag map_id)
{
    if (!choose_single_player_map(setup, map_id))
        return false;
    new_game_parameters& parameters = setup->parameters;
    parameters.game_type = single_player_game_type;
    // Only the restart flag is removed, so the continues flag set by choose_single_player_map is
    // kept. A caller that wants a restart sets its flag after this function returns.
    parameters.game_flags =
        (parameters.game_flags & ~game_flag_level_restarts) | single_player_game_flags;
    parameters.time_limit = 0;
    uint32_t clock = machine_tick_count();
    parameters.random_seed = clock;
    parameters.team_seed = static_cast<int16_t>(clock);
    // The chooser has already done this for a listed level, but a map given by its tag gets the
    // player's difficulty only here.
    if (const game_preferences* preferences = get_game_preferences())
        parameters.difficulty = preferences->difficulty;

    setup->local_player = 0;
    setup->player_count = 0;
    // Clears the whole array and not just three entries, so nothing of an earlier game with more
    // players is left behind.
    std::memset(setup->players, 0, sizeof setup->players);
    for (const single_player_side& side : single_player_sides) {
        int16_t             index = setup->player_count++;
        player_information& player = setup->players[index];
        player.team = side.team;
        player.computer_controlled = side.computer_controlled;
        player.captain_identifier = -1;
        player.player_identifier = index;
        copy_string(player.appearance.name, side.name, sizeof player.appearance.name);
        player.appearance.primary_color = side.color;
        player.appearance.secondary_color = side.color;
    }
    return true;
}

// A direct start goes straight to the game state; otherwise the new-level state comes first.
void start_single_player_level(tag map_id, bool direct)
{
    game_setup* setup = get_game_setup();
    if (!setup_single_player_game(setup, map_id)) {
        // A level chooser left without a choice goes back to the menu.
        set_next_shell_state(shell_state_main_menu);
        return;
    }
    if (direct) {
        setup->parameters.game_flags |= game_flag_level_restarts;
        set_next_shell_state(shell_state_game);
    } else {
        set_next_shell_state(shell_state_new_level);
    }
}

void restart_current_level()
{
    // The tag is passed by value, so it survives the rewriting of the very setup it is read from.
    start_single_player_level(get_game_setup()->parameters.map, true);
}

// ---- Saved games ----

typedef bool (*saved_game_opener)(game_setup* setup, shell_globals* restore);

// The game is opened into copies, so that a failure leaves the shell's
// setup and restore fields as they were.
static bool open_saved_game(saved_game_opener open)
{
    // There is one copy for all calls, so an opener must not come back into this function while it
    // runs.
    static shell_globals opened;
    shell_globals*       shell = get_shell_globals();
    opened = *shell;
    if (!open(&opened.setup, &opened))
        return false;
    // The fields are copied one by one, so whatever else the opener changed in its copy is
    // dropped, and changes made meanwhile to the real globals stand. A new restore field has to be
    // added to this list.
    shell->setup = opened.setup;
    shell->restore_game_time = opened.restore_game_time;
    shell->restore_camera_location = opened.restore_camera_location;
    shell->restore_camera_zoom = opened.restore_camera_zoom;
    std::memcpy(shell->restore_message_history, opened.restore_message_history,
                sizeof shell->restore_message_history);
    shell->restore_message_count = opened.restore_message_count;
    shell->restore_pending = 1;
    set_next_shell_state(shell_state_game);
    return true;
}

bool reload_last_saved_game()
{
    return open_saved_game(open_last_saved_game);
}

bool load_saved_game()
{
    screen_globals* screen = get_screen_globals();
    // Noted before the opener runs, because a load that fails must not leave full resolution on
    // when it was off. After a successful load the flag stays as the opener left it.
    bool            full_resolution = (screen->flags & screen_full_resolution) != 0;
    bool            loaded = open_saved_game(load_saved_game_chosen);
    if (loaded) {
        // The loaded game's difficulty becomes the preferred one, so the next level started from
        // the menu uses it too.
        if (game_preferences* preferences = get_game_preferences())
            preferences->difficulty = get_game_setup()->parameters.difficulty;
    } else if (!full_resolution) {
        screen->flags &= ~screen_full_resolution;
    }
    flush_action_queue();
    return loaded;
}

// ---- The network notice ----

enum : int16_t
{
    notice_close = 1,
    notice_never_again = 2,
    notice_text = 3
};
static constexpr tag notice_dialog = 'nelf';

// Returns whether the network can be used; showing the notice does not change that answer. With
// ask false it is a silent test.
bool show_network_notice(bool ask)
{
    char message[256];
    if (network_check(message))
        return true;
    game_preferences* preferences = get_game_preferences();
    if (!ask || !preferences || !(preferences->flags & game_preferences_network_notice))
        return false;
    dialog_record* dialog = new_dialog(notice_dialog, nullptr, nullptr, -1, dialog_centred);
    if (!dialog)
        return false;
    // Without its buttons nothing in the dialog could end the run.
    if (find_dialog_control(dialog, notice_close) || find_dialog_control(dialog, notice_never_again)) {
        set_static_text(dialog, notice_text, message);
        // The notice is run once: any item that ends it closes it, and only the one tested here
        // also turns the notice off, which is saved at once.
        if (run_modal_dialog() == notice_never_again) {
            preferences->flags &= ~game_preferences_network_notice;
            save_game_preferences();
        }
    }
    dispose_dialog(dialog);
    return false;
}

// ---- Picture sequences ----

static void end_interface_sequence(int16_t next_state)
{
    dispose_vosk_map();
    get_shell_globals()->sequence_collection = -1;
    set_next_shell_state(next_state);
}

static void show_sequence_page(dialog_record* dialog)
{
    const shell_globals* shell = get_shell_globals();
    set_bitmap_control_picture(dialog, 1, static_cast<int16_t>(shell->sequence_collection),
                               static_cast<int16_t>(shell->sequence_page), 0);
}

void run_interface_sequence(tag collection_id, int16_t next_state, int32_t page_time,
                            int32_t auto_advance)
{
    static constexpr uint16_t sequence_dialog_flags = dialog_no_background | dialog_centred;
    // Looked for before the map is set up, so a missing collection goes straight on to the next
    // state without that work.
    if (find_tag('.256', collection_id) == -1) {
        end_interface_sequence(next_state);
        return;
    }
    if (!initialize_vosk_for_new_map(nullptr)) {
        print_warning("initialize_vosk_for_new_map(NULL) failed.");
        std::exit(1);
    }
    int16_t collection = load_collection(collection_id);
    // A collection that fails to load counts as having no pages, so one test covers both cases.
    int16_t pages = collection == -1 ? 0 : get_collection_sequence_count(collection);
    if (pages <= 0) {
        end_interface_sequence(next_state);
        return;
    }
    shell_globals* shell = get_shell_globals();
    shell->sequence_collection = collection;
    shell->sequence_page_count = pages;
    shell->sequence_page = 0;
    shell->sequence_next_state = next_state;
    shell->sequence_idle_count = 0;
    shell->sequence_auto_advance = auto_advance;
    shell->sequence_page_time = page_time;
    dialog_record* dialog = new_dialog('imdc', sequence_item_hit, nullptr, 0, sequence_dialog_flags);
    shell->shell_dialog = dialog;
    if (!dialog)
        return;
    // The picture takes the keys and has the focus, so a key reaches the item procedure as item 1,
    // just as a click on it does.
    set_bitmap_control_takes_keys(dialog, 1, true);
    set_dialog_focus(dialog, 1);
    show_sequence_page(dialog);
}

void sequence_item_hit(dialog_record* dialog, int16_t item)
{
    shell_globals* shell = get_shell_globals();
    switch (item) {
    case -1:
        // A page waits auto_advance + page_time idle calls, and the call after them turns it: with
        // 30 and 60 the count climbs to 90 and the 91st call moves on. A value of -1 for
        // auto_advance keeps the page until the player acts.
        if (shell->sequence_auto_advance == -1 ||
            shell->sequence_idle_count < shell->sequence_auto_advance + shell->sequence_page_time) {
            shell->sequence_idle_count++;
        } else if (shell->sequence_page + 1 < shell->sequence_page_count) {
            shell->sequence_page++;
            shell->sequence_idle_count = 0;
            show_sequence_page(dialog);
        } else {
            set_next_shell_state(static_cast<int16_t>(shell->sequence_next_state));
        }
        break;
    case 1:
        // Leaves the whole sequence, skipping the pages still to come, and not just the page on
        // show.
        set_next_shell_state(static_cast<int16_t>(shell->sequence_next_state));
        break;
    default:
        print_warning("What dialog item %d?;g", item);
        break;
    }
}
