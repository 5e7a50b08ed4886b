#include "game/shell.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/accelerated_device.h"
#include "base/errors.h"
#include "base/machine.h"
#include "game/game_evaluation.h"
#include "game/game_results.h"
#include "game/main_menu.h"
#include "game/players.h"
#include "game/recording.h"
#include "game/tick_loop.h"
#include "game/vosk.h"
#include "interface/command_bar.h"
#include "interface/end_of_level.h"
#include "interface/game_menu.h"
#include "interface/game_preferences.h"
#include "interface/input_controller_linux.h"
#include "interface/interface.h"
#include "interface/interface_messages.h"
#include "interface/narration.h"
#include "interface/overhead_map.h"
#include "interface/post_game_dialog.h"
#include "interface/preferences_dialog.h"
#include "interface/progress_dialog.h"
#include "interface/selection.h"
#include "interface/status_panel.h"
#include "interface/tips_dialog.h"
#include "network/vosk_networking.h"
#include "platform/shell_linux.h"
#include "platform/window_system.h"
#include "platform/zorv_paths.h"
#include "render/camera_modes.h"
#include "render/drawing_primitives.h"
#include "render/observer.h"
#include "render/picking.h"
#include "render/screen.h"
#include "scripting/sniffing.h"
#include "sound/movies.h"
#include "sound/sound_manager.h"
#include "tags/string_lists.h"
#include "tags/tag_file_opening.h"
#include "interface/unit_trading_dialog.h"
#include "world/local_projectile_groups.h"

static constexpr tag      tutorial_map = '00tm';
static constexpr int16_t  cached_patch_level = 3;
static constexpr uint32_t splash_wait_milliseconds = 3000;
static constexpr uint32_t closing_wait_milliseconds = 10000;
static constexpr int32_t  caption_ticks = 15;
static constexpr uint32_t input_wait_milliseconds = 50; // a little over one tick
// A saved game is re-simulated in steps of a minute of game time.
static constexpr int32_t  resimulation_ticks = 1800;

static shell_globals        globals;
static shell_state_observer state_observer = nullptr;
static bool                 team_highlighted = false;

shell_globals* get_shell_globals()
{
    return &globals;
}

game_setup* get_game_setup()
{
    return &globals.setup;
}

bool restore_is_pending()
{
    return globals.restore_pending != 0;
}

uint16_t get_shell_flags()
{
    return globals.shell_flags;
}

static bool launched_into_game()
{
    return (globals.shell_flags &
            (shell_flag_launched_with_map | shell_flag_launched_with_network)) != 0;
}

void get_entry_point_player_range(int16_t* minimum, int16_t* maximum)
{
    *minimum = INT16_MIN;
    *maximum = INT16_MAX;
}

char* get_first_game_name(char* buffer)
{
    return get_port_message(buffer, 128, port_message_first_game_name);
}

void note_screen_mode_change() {}

void set_shell_state_observer_for_testing(shell_state_observer observer)
{
    state_observer = observer;
}

// ---- Launch keywords ----

// "-ten <number>": the network game setup first. A number that is missing or
// does not fit is no keyword.
static const char* read_network_keyword(const char* number)
{
    if (!std::isdigit(static_cast<unsigned char>(*number)))
        return number;
    char* end;
    long  value = std::strtol(number, &end, 10);
    if (value <= INT16_MAX) {
        globals.shell_flags |= shell_flag_launched_with_network;
        globals.network_launch_flag = 1;
        globals.network_launch_number = static_cast<int16_t>(value);
    }
    return end;
}

// "-mesh <tag>": a single-player game on that map. A word that makes no tag
// is no keyword.
static const char* read_map_keyword(const char* word)
{
    size_t length = std::strcspn(word, " ");
    char   text[maximum_command_line_length + 1];
    copy_string(text, word, static_cast<int64_t>(std::min(length + 1, sizeof text)));
    tag map_id = string_to_tag(text);
    if (map_id != NONE_TAG) {
        globals.shell_flags |= shell_flag_launched_with_map;
        globals.launch_map = map_id;
    }
    return word + length;
}

static void read_launch_keywords(const char* text)
{
    static const char network_keyword[] = "ten ";
    static const char map_keyword[] = "mesh ";
    const char*       cursor = text;
    while (*cursor) {
        if (*cursor++ != '-')
            continue;
        if (std::strncmp(cursor, network_keyword, sizeof network_keyword - 1) == 0)
            cursor = read_network_keyword(cursor + sizeof network_keyword - 1);
        else if (std::strncmp(cursor, map_keyword, sizeof map_keyword - 1) == 0)
            cursor = read_map_keyword(cursor + sizeof map_keyword - 1);
    }
    globals.shell_flags |= shell_flag_launch_keywords_read;
}

// ---- Start-up and the turn ----

static bool network_game_running()
{
    return current_game_data->game_mode == game_mode_network && game_in_progress();
}

// What a cut-scene movie needs from above: the map ended and the screen's
// drawing surface, shown whole, with the interface blacked out afterwards.
static bool get_movie_picture(movie_picture* picture)
{
    // The surface's own layout: without an off-screen surface it is the
    // window's, whatever the mode's format says.
    SDL_Surface* surface = get_video_surface();
    if (!surface || !surface->pixels)
        return false;
    int16_t format;
    if (surface->format->BytesPerPixel == 4 && surface->format->Rmask == 0x00FF0000 &&
        surface->format->Bmask == 0x000000FF)
        format = pixel_format_32;
    else if (surface->format->BytesPerPixel == 2)
        format = surface->format->Gmask == 0x07E0 ? pixel_format_16_565 : pixel_format_16_555;
    else
        return false;
    *picture = {static_cast<uint8_t*>(surface->pixels), surface->w, surface->h, surface->pitch,
                format};
    return true;
}

static void present_movie_picture()
{
    rectangle2d rectangle;
    get_screen_rectangle(&rectangle);
    copy_drawing_bitmap_to_screen(nullptr, nullptr, &rectangle, &rectangle);
}

static void clear_movie_interface_rectangle()
{
    rectangle2d rectangle;
    get_interface_rectangle(&rectangle);
    if (SDL_Surface* surface = get_video_surface()) {
        SDL_Rect area = {rectangle.left, rectangle.top, rectangle.right - rectangle.left,
                         rectangle.bottom - rectangle.top};
        SDL_FillRect(surface, &area, 0);
    }
    copy_drawing_bitmap_to_screen(nullptr, nullptr, &rectangle, &rectangle);
}

static void install_movie_neighbours()
{
    movie_neighbour_procedures movie = {};
    movie.dispose_map = [] { dispose_vosk_map(); };
    movie.get_picture = get_movie_picture;
    movie.present_picture = present_movie_picture;
    movie.clear_interface_rectangle = clear_movie_interface_rectangle;
    set_movie_neighbour_procedures(&movie);
}

static void follow_camera_after_elimination();

void initialize_game_shell()
{
    std::memset(&globals, 0, sizeof globals);
    globals.sequence_collection = -1;
    globals.network_launch_flag = 0;
    globals.network_launch_number = -1;
    globals.next_shell_state = shell_state_none;

    shell_neighbour_procedures neighbours = {};
    neighbours.set_next_shell_state = set_next_shell_state;
    neighbours.network_game_running = network_game_running;
    neighbours.save_screenshot = save_screenshot;
    neighbours.present_whole_screen = present_whole_screen;
    neighbours.scroll_observer = scroll_observer;
    neighbours.pick_terrain_point = pick_terrain_point;
    set_shell_neighbour_procedures(&neighbours);
    install_movie_neighbours();
    set_local_team_eliminated_procedure(follow_camera_after_elimination);
    set_replay_over_procedure(open_post_game_dialog);

    read_launch_keywords(get_command_line());
    if (globals.shell_flags & shell_flag_launched_with_map) {
        enable_input_sampling(true);
        if (setup_single_player_game(&globals.setup, globals.launch_map)) {
            set_next_shell_state(shell_state_new_level);
            return;
        }
    } else if (globals.shell_flags & shell_flag_launched_with_network) {
        set_next_shell_state(shell_state_network_setup);
        return;
    }
    // Without a game to launch (or when its setup fails) the program starts
    // as a plain launch does.
    set_next_shell_state(shell_state_splash_picture);
}

void set_next_shell_state(int16_t state)
{
    globals.next_shell_state = state;
}

void update_game_shell()
{
    process_system_events();
    if (system_is_paused())
        return;
    apply_shell_state_changes();
    // The 30 Hz input timer queues a snapshot every tick: the turn waits for
    // one rather than spinning through empty turns.
    wait_for_input_snapshot(input_wait_milliseconds);
    int32_t ticks = process_action_queue();
    update_and_draw_frame(ticks, false);
    update_sound_manager(ticks);
    handle_error();
    handle_error();
}

void apply_shell_state_changes()
{
    process_system_events();
    // A state requested while a modal dialog runs waits for its end: entered
    // now, it would be overwritten when the dialog puts back the state it
    // interrupted (a quit would be lost).
    while (globals.next_shell_state != shell_state_none &&
           current_game_data->shell_state != shell_state_modal_dialog) {
        int16_t state = static_cast<int16_t>(globals.next_shell_state);
        globals.next_shell_state = shell_state_none;
        enter_shell_state(state);
    }
}

bool game_in_progress()
{
    int16_t state = current_game_data->shell_state;
    return (state == shell_state_main_menu || state == shell_state_game) &&
           !(current_game_data->runtime_flags & runtime_flag_no_game_loaded);
}

// ---- Shell states ----

// What an entry handler may need of the state that was left.
struct shell_state_change
{
    int16_t old_state;
    int16_t remembered_result; // game_data's outcome before the change
    int16_t sound_volume;      // the master volume before the change
};

void close_shell_dialog()
{
    if (!globals.shell_dialog)
        return;
    dispose_dialog(globals.shell_dialog);
    globals.shell_dialog = nullptr;
    dispose_vosk_map();
    globals.sequence_collection = -1;
}

static void leave_shell_state(int16_t state)
{
    switch (state) {
    case shell_state_splash_picture:
    case shell_state_main_menu:
    case shell_state_information_screen:
    case shell_state_closing_picture:
        // Closing an open dialog disposes the map already; a second dispose
        // would take back the replay the menu's film dialog opened.
        if (globals.shell_dialog)
            close_shell_dialog();
        else
            dispose_vosk_map();
        break;
    case shell_state_game:
        leave_network_game_state();
        dispose_vosk_map();
        break;
    case shell_state_network_setup:
    case shell_state_preferences_dialog:
    case shell_state_network_game_over:
    case shell_state_new_level:
    case shell_state_next_level:
    case shell_state_prologue_movie:
        dispose_vosk_map();
        break;
    default:
        break;
    }
}

// The menus and every screen without a game run at 640 x 480 at full
// resolution; the game runs in the player's mode. The mode changes only when
// a setting does.
static void reload_screen_mode(int16_t state)
{
    screen_globals* screen = get_screen_globals();
    screen_globals  before = *screen;
    apply_screen_preferences();
    if (state != shell_state_game) {
        screen->flags |= screen_full_resolution;
        screen->device_index = -1;
        screen->mode_index = -1;
    }
    if (!(*screen == before))
        change_screen_mode(before.device_index, before.mode_index);
}

// Shows a picture of the data directory centred on the screen.
static bool show_data_picture(const char* name)
{
    SDL_Surface* surface = get_video_surface();
    if (!surface || !show_splash_bitmap(zorv_getdatafile(name), surface))
        return false;
    present_whole_screen();
    return true;
}

// The screens without a game keep every module in its no-map state; when
// even that cannot be had, the program ends as a failure (the error that
// caused it is already in the log).
void load_empty_map_or_exit()
{
    if (!initialize_vosk_for_new_map(nullptr))
        std::exit(1);
}

static bool single_player_setup()
{
    return globals.setup.parameters.game_mode == game_mode_single_player;
}

static void enter_splash_picture(const shell_state_change&)
{
    if (show_data_picture("splash.bmp"))
        wait_for_click(splash_wait_milliseconds);
    set_next_shell_state(shell_state_prologue_movie);
}

static void enter_main_menu(const shell_state_change&)
{
    run_main_menu();
    if (film_list_was_last_choice())
        main_menu_item_hit(globals.shell_dialog, main_menu_film_button);
}

// The world is fast-forwarded to the time the saved game was taken, with
// the sound muted, and then goes on as a single-player game.
void resimulate_saved_game()
{
    set_max_ticks_per_frame(resimulation_ticks);
    set_sound_muted(true);
    begin_saved_game_progress(globals.restore_game_time / resimulation_ticks + 1);
    while (!replay_finished()) {
        run_game_ticks(resimulation_ticks);
        prewarm_local_projectile_groups(resimulation_ticks);
        step_saved_game_progress();
    }
    set_sound_muted(false);
    set_max_ticks_per_frame(-1);
    end_saved_game_progress();
    globals.setup.parameters.game_mode = game_mode_single_player;
    current_game_data->game_mode = game_mode_single_player;
    current_game_data->real_ticks = current_game_data->ticks_available;
    set_observer_position(&globals.restore_camera_location, globals.restore_camera_zoom);
    set_message_history(globals.restore_message_history, globals.restore_message_count);
    globals.restore_pending = 0;
}

static void start_loaded_game()
{
    if (restore_is_pending()) {
        resimulate_saved_game();
        return;
    }
    if (globals.setup.parameters.game_mode == game_mode_network &&
        !synchronize_network_game_start()) {
        set_game_end_state(1);
        handle_error();
        build_game_results(1);
        quit_current_game();
    }
    current_game_data->real_ticks = 0;
}

static void enter_game(const shell_state_change& change)
{
    // A grab wished for before the window could take it takes effect now.
    set_input_grab(get_input_grab(), false);
    flush_action_queue();
    bool loaded = initialize_vosk_for_new_map(&globals.setup);
    current_game_data->real_ticks = 0;
    flush_action_queue();
    if (loaded) {
        start_loaded_game();
    } else {
        if (globals.setup.parameters.game_mode == game_mode_network)
            end_network_game(&globals.setup, change.remembered_result, true);
        set_next_shell_state(shell_state_main_menu);
    }
    const game_preferences* preferences = get_game_preferences();
    uint32_t flags = preferences ? preferences->flags : 0;
    show_status_panel((flags & game_preferences_status_panel_shown) != 0);
    show_command_bar((flags & game_preferences_command_bar_shown) != 0);
}

static void enter_information_screen(const shell_state_change&)
{
    run_interface_sequence('inee', shell_state_main_menu, 15, -1);
}

static void enter_closing_picture(const shell_state_change&)
{
    if (show_data_picture("trailer.bmp"))
        wait_for_click(closing_wait_milliseconds);
    else
        std::fprintf(stderr, "Could not open file!\n");
    set_next_shell_state(shell_state_quit);
}

static void enter_network_setup(const shell_state_change&)
{
    load_empty_map_or_exit();
    switch (run_network_game_setup(globals.network_launch_flag, &globals.setup)) {
    case 0:
        set_next_shell_state(shell_state_main_menu);
        break;
    case 1:
        set_next_shell_state(shell_state_game);
        break;
    case 2:
        set_next_shell_state(shell_state_closing_picture);
        break;
    default:
        break;
    }
}

static void enter_preferences_dialog(const shell_state_change&)
{
    run_preferences_dialog();
}

static void enter_network_game_over(const shell_state_change& change)
{
    load_empty_map_or_exit();
    if (end_network_game(&globals.setup, change.remembered_result, false))
        set_next_shell_state(shell_state_game);
    else
        set_next_shell_state(launched_into_game() ? shell_state_closing_picture
                                                  : shell_state_main_menu);
}

// The briefing of a single-player level, read from the plug-in that holds
// the level when the setup requires one.
static void enter_new_level(const shell_state_change&)
{
    load_empty_map_or_exit();
    if (single_player_setup()) {
        const new_game_parameters& parameters = globals.setup.parameters;
        int16_t                    rows[maximum_required_plugin_count];
        int32_t                    row_count = 0;
        if (parameters.required_plugin_count > 0) {
            decode_required_plugins(rows, &row_count, parameters.required_plugin_list,
                                    required_plugin_list_size, nullptr, 0);
            if (row_count > 0)
                open_game_plugin(rows[0]);
        }
        run_narration_dialog(parameters.map);
        if (parameters.required_plugin_count > 0)
            close_game_plugin();
    }
    set_next_shell_state(shell_state_game);
}

static void enter_next_level(const shell_state_change&)
{
    load_empty_map_or_exit();
    if (single_player_setup())
        run_end_of_level_sequence(globals.setup.parameters.map);
}

static void enter_prologue_movie(const shell_state_change& change)
{
    char name[] = "prologue.mpg";
    clear_video_surface();
    play_cutscene(name, true, change.sound_volume);
    set_next_shell_state(shell_state_main_menu);
}

typedef void (*shell_state_entry)(const shell_state_change& change);

// What entering each state does; quit, the modal dialog and the unused 8 do
// nothing.
static const shell_state_entry shell_state_entries[number_of_shell_states] = {
    enter_splash_picture,     // 0
    enter_main_menu,          // 1
    enter_game,               // 2
    enter_information_screen, // 3
    enter_closing_picture,    // 4
    nullptr,                  // 5 quit
    nullptr,                  // 6 modal dialog
    enter_network_setup,      // 7
    nullptr,                  // 8 not used
    enter_preferences_dialog, // 9
    enter_network_game_over,  // 10
    enter_new_level,          // 11
    enter_next_level,         // 12
    enter_prologue_movie,     // 13
};

void enter_shell_state(int16_t state)
{
    game_data*         game = current_game_data;
    shell_state_change change = {game->shell_state, game->outcome, get_master_sound_volume()};
    game->shell_state = state;
    if (get_tag_files_patch_level() != cached_patch_level)
        open_tag_files(-1);
    leave_shell_state(change.old_state);
    reload_screen_mode(state);
    if (state_observer)
        state_observer(state);
    if (state >= 0 && state < number_of_shell_states && shell_state_entries[state])
        shell_state_entries[state](change);
}

void quit_current_game()
{
    fade_out_cd_audio();
    switch (current_game_data->game_mode) {
    case game_mode_replay:
        log_message(nullptr, 0, "Quitting replay...");
        set_next_shell_state(shell_state_main_menu);
        break;
    case game_mode_network:
        log_message(nullptr, 0, "Quitting networked game...");
        set_next_shell_state(shell_state_network_game_over);
        break;
    case game_mode_single_player:
        log_message(nullptr, 0, "Quitting single player game...");
        set_next_shell_state(launched_into_game() ? shell_state_closing_picture
                                                  : shell_state_main_menu);
        break;
    case game_mode_background:
        log_message(nullptr, 0, "Quitting demo...");
        set_next_shell_state(shell_state_main_menu);
        break;
    default:
        break;
    }
}

void finish_game()
{
    close_post_game_dialog();
    close_game_menu();
    close_tips_dialog();
    if (current_game_data->game_mode == game_mode_single_player)
        set_next_shell_state(shell_state_next_level);
    else
        quit_current_game();
}

// ---- Input ----

// Hands the snapshot to the trigger watch once the camera has moved with it:
// the watch may empty it for the handlers after it.
static void sniff_input_snapshot(input_snapshot* snapshot)
{
    update_observer(snapshot);
    sniff_player_input(snapshot);
}

void handle_input_action(input_snapshot* snapshot)
{
    if (handle_global_key(snapshot) || process_dialog_events(snapshot))
        return;
    if (!game_in_progress() || application_in_background())
        return;
    rectangle2d world_view;
    rectangle2d input_screen;
    get_world_view_rectangle(&world_view);
    get_input_screen_rectangle(&input_screen);
    apply_input_motion(snapshot, &world_view, &input_screen,
                       (get_screen_globals()->flags & screen_full_resolution) != 0,
                       get_camera_mode());
    sniff_input_snapshot(snapshot);
    if (handle_overhead_map_click(snapshot))
        return;
    update_middle_button_scroll();
    handle_battlefield_input(snapshot);
}

static bool in_game_state()
{
    return current_game_data->shell_state == shell_state_game;
}

static bool accelerated_screen()
{
    return is_accelerated_screen_device(get_screen_globals()->device_kind);
}

// Captions of the global keys: a title and a subtitle of a string list.
static void show_key_caption(tag list_id, int16_t title_entry, int16_t subtitle_entry)
{
    int16_t list = load_string_list(list_id);
    show_caption(get_string_list_text(list, title_entry),
                 get_string_list_text(list, subtitle_entry), caption_ticks);
}

static bool press_game_menu(const input_snapshot*)
{
    return in_game_state() && press_game_menu_button();
}

static bool change_speed(const input_snapshot* snapshot)
{
    if (game_in_progress() && globals.setup.parameters.map != tutorial_map)
        change_game_speed(snapshot->key_code == key_code_f2,
                          test_action_flag(snapshot, shift_action));
    return false;
}

static bool turn_volume_down(const input_snapshot* snapshot)
{
    adjust_sound_volume(test_action_flag(snapshot, shift_action) ? 2 : 1);
    return false;
}

static bool turn_volume_up(const input_snapshot* snapshot)
{
    adjust_sound_volume(test_action_flag(snapshot, shift_action) ? 3 : 0);
    return false;
}

// Toggles a flag of the screen preferences; true when it is now on.
static bool toggle_screen_preference(uint32_t flag)
{
    screen_preferences* preferences = get_screen_preferences();
    preferences->flags ^= flag;
    return (preferences->flags & flag) != 0;
}

static bool toggle_full_resolution(const input_snapshot*)
{
    if (!game_in_progress() || accelerated_screen())
        return false;
    bool on = toggle_screen_preference(screen_full_resolution);
    reload_screen_mode(current_game_data->shell_state);
    show_key_caption('inrp', 0, on ? 1 : 2);
    return false;
}

static bool toggle_panel(const input_snapshot* snapshot)
{
    if (!in_game_state())
        return false;
    if (test_action_flag(snapshot, shift_action))
        show_command_bar(!get_command_bar_rect(nullptr));
    else
        show_status_panel(!get_status_panel_rect(nullptr));
    if (accelerated_screen())
        redraw_screen();
    return false;
}

static bool cycle_overhead_map(const input_snapshot*)
{
    if (current_game_data->game_mode == game_mode_network && get_local_team_index() != -1)
        cycle_overhead_map_mode();
    return false;
}

static bool toggle_landscape_smoothing(const input_snapshot*)
{
    if (!in_game_state() || accelerated_screen())
        return false;
    bool on = toggle_screen_preference(screen_landscape_smoothing);
    apply_screen_preferences();
    show_key_caption('ingp', 1, on ? 2 : 3);
    return false;
}

// The follow camera may be switched where the player has no units to lead:
// in replays and as an observer of a network game.
static bool may_switch_follow_camera()
{
    switch (current_game_data->game_mode) {
    case game_mode_replay:
        return true;
    case game_mode_network: {
        int16_t team = get_local_team_index();
        return team == -1 || is_team_eliminated(team);
    }
    default:
        return false;
    }
}

// A network player whose team is out watches through the follow camera when
// his preferences ask for it.
static void follow_camera_after_elimination()
{
    const game_preferences* preferences = get_game_preferences();
    if (!preferences || !(preferences->flags & game_preferences_camera_follows))
        return;
    set_camera_mode(camera_mode_follow);
    show_key_caption('inct', 0, 1);
}

static bool toggle_follow_camera(const input_snapshot*)
{
    if (!in_game_state() || !may_switch_follow_camera())
        return false;
    set_camera_mode(static_cast<int16_t>(get_camera_mode() ^ camera_mode_follow));
    if (game_preferences* preferences = get_game_preferences())
        preferences->flags ^= game_preferences_camera_follows;
    show_key_caption('inct', 0, (get_camera_mode() & camera_mode_follow) ? 1 : 2);
    return false;
}

// Alt+Control+Q leaves at once, except where it would drop other players.
static bool quit_at_once(const input_snapshot* snapshot)
{
    bool alt = test_action_flag(snapshot, alt_action);
    if (alt && test_action_flag(snapshot, control_action) &&
        !(current_game_data->game_mode == game_mode_network && get_team_count() > 1))
        std::exit(0);
    return game_in_progress() && alt && press_game_menu(snapshot);
}

static bool press_tips(const input_snapshot*)
{
    if (in_game_state() && !tips_dialog_is_open())
        press_tips_button();
    return false;
}

static bool toggle_frame_rate(const input_snapshot*)
{
    toggle_frame_rate_display();
    return false;
}

// Developer keys: Control with keypad minus loses, with keypad plus wins a
// single-player game.
static bool end_single_player_game(const input_snapshot* snapshot)
{
    if (!key_down(key_code_control) || current_game_data->game_mode != game_mode_single_player)
        return false;
    bool won = snapshot->key_code == key_code_keypad_plus;
    current_game_data->winner_team = won ? 0 : 1;
    end_game();
    if (won)
        current_game_data->outcome = 1;
    return false;
}

struct global_key
{
    int16_t code;
    bool (*handle)(const input_snapshot* snapshot); // true: the snapshot is used up
};

static const global_key global_keys[] = {
    {key_code_escape, press_game_menu},
    {key_code_f15, press_game_menu},
    {key_code_f1, change_speed},
    {key_code_f2, change_speed},
    {key_code_f3, turn_volume_down},
    {key_code_f4, turn_volume_up},
    {key_code_f5, toggle_full_resolution},
    {key_code_f6, toggle_panel},
    {key_code_f9, cycle_overhead_map},
    {key_code_f11, toggle_landscape_smoothing},
    {key_code_f12, toggle_follow_camera},
    {key_code_q, quit_at_once},
    {key_code_question_mark, press_tips},
    {key_code_delete, toggle_frame_rate},
    {key_code_keypad_minus, end_single_player_game},
    {key_code_keypad_plus, end_single_player_game},
};

bool handle_global_key(const input_snapshot* snapshot)
{
    for (const global_key& key : global_keys)
        if (key.code == snapshot->key_code)
            return key.handle(snapshot);
    return false;
}

// ---- The frame ----

// F10 held highlights the local team's units; its release takes it away.
static void update_team_highlight()
{
    if (key_down(key_code_f10)) {
        highlight_team_units(true);
        team_highlighted = true;
    } else if (team_highlighted) {
        highlight_team_units(false);
        team_highlighted = false;
    }
}

// The world is drawn in the game and behind the main menu while its
// background game runs (a modal dialog over them included).
static bool world_is_drawn()
{
    int16_t state = current_game_data->shell_state;
    if (state == shell_state_modal_dialog)
        state = current_game_data->saved_shell_state;
    return state == shell_state_game ||
           (state == shell_state_main_menu &&
            !(current_game_data->runtime_flags & runtime_flag_no_game_loaded));
}

// Renders the camera's view into the world view's part of the drawing
// buffer; true when it is drawn at half resolution.
static bool render_world_view(int32_t ticks, const rectangle2d* view_buffer, bool accelerated)
{
    if (get_camera_mode() != 0)
        move_camera_with_tracked_object();
    render_view view = {};
    build_observer_view(&view, ticks);
    if (accelerated)
        view.flags |= view_flag_accelerated;
    if (!(get_screen_globals()->flags & screen_landscape_smoothing))
        view.flags &= static_cast<uint8_t>(~view_flag_camera_at_rest);
    view.destination = get_world_drawing_bitmap(view_buffer);
    invalidate_screen_rect(view_buffer);
    render_frame(&view);
    release_world_drawing_bitmap();
    return !(get_screen_globals()->flags & screen_full_resolution);
}

// Idles the dialogs and draws the dirty ones into the interface's part of
// the drawing buffer; false when nothing needed drawing.
static bool draw_dialog_layer(const rectangle2d* interface, bool redraw_only)
{
    idle_dialogs();
    rectangle2d dirty;
    bool        clear = false;
    if (!get_dialogs_dirty_rect(&dirty, &clear) && !redraw_only)
        return false;
    bitmap_data* frame = get_screen_drawing_bitmap(interface);
    if (clear) {
        static const rgb_color black = {0, 0, 0, 0};
        fill_rectangle(frame, &black, &dirty, interface, 0, nullptr);
        invalidate_screen_rect(&dirty);
    }
    draw_dialogs(frame);
    return true;
}

// Copies a rectangle of the interface's part of the buffer to the same place
// on the screen.
static void copy_interface_rectangle(rectangle2d buffer, const rectangle2d* interface_on_screen)
{
    rectangle2d on_screen = buffer;
    offset_rectangle(&on_screen, interface_on_screen->left, interface_on_screen->top);
    copy_drawing_bitmap_to_screen(nullptr, nullptr, &buffer, &on_screen);
}

// At half resolution the doubled view is copied as it is; the panels drawn
// over the interface go to the screen one by one.
static void copy_panels(const rectangle2d* interface, const rectangle2d* interface_on_screen)
{
    rectangle2d panel;
    if (get_unit_trading_dialog_rectangle(&panel))
        copy_interface_rectangle(panel, interface_on_screen);
    if (get_status_panel_rect(&panel))
        copy_interface_rectangle(panel, interface_on_screen);
    if (get_command_bar_rect(&panel)) {
        offset_rectangle(&panel, 0, static_cast<int16_t>(interface->bottom - panel.bottom));
        copy_interface_rectangle(panel, interface_on_screen);
    }
}

void update_and_draw_frame(int32_t ticks, bool redraw_only)
{
    rectangle2d view_buffer;
    rectangle2d view_screen;
    get_world_view_buffer_rectangle(&view_buffer);
    get_world_view_rectangle(&view_screen);
    update_team_highlight();
    // Out of a game the world stands still, but the screens without one (the
    // menu without its background game, the picture sequences) are still
    // drawn on every turn that had input ticks.
    int32_t world_ticks = ticks;
    if (!redraw_only) {
        if (game_in_progress() && ticks > 0)
            run_game_ticks(ticks);
        else
            world_ticks = 0;
    }
    bool world_drawn = world_is_drawn();
    if (application_in_background())
        return;
    bool accelerated = accelerated_screen();
    if (accelerated)
        begin_accelerated_drawing();
    bool half_resolution = false;
    if (!redraw_only && world_drawn)
        half_resolution = render_world_view(world_ticks, &view_buffer, accelerated);

    rectangle2d interface_on_screen;
    get_interface_rectangle(&interface_on_screen);
    rectangle2d interface = interface_on_screen;
    offset_rectangle(&interface, static_cast<int16_t>(-interface.left),
                     static_cast<int16_t>(-interface.top));
    bool copy = false;
    if (redraw_only || ticks > 0) {
        bool stretched = false;
        if (half_resolution && dialogs_overlap_rect(&view_screen)) {
            rectangle2d full_size = view_screen;
            offset_rectangle(&full_size, static_cast<int16_t>(-interface_on_screen.left),
                             static_cast<int16_t>(-interface_on_screen.top));
            bitmap_data* buffer = get_screen_drawing_bitmap(&interface);
            copy_drawing_bitmap_to_screen(buffer, buffer, &view_buffer, &full_size);
            invalidate_screen_rect(&view_screen);
            stretched = true;
        }
        bool dialogs_drawn = draw_dialog_layer(&interface, redraw_only);
        if (dialogs_drawn) {
            if (half_resolution && !stretched) {
                copy_panels(&interface, &interface_on_screen);
            } else {
                view_buffer = interface;
                view_screen = interface_on_screen;
            }
        }
        // A colour cursor installed in the window is the cursor the player
        // sees; drawing the picture as well would show two.
        if (!(accelerated && accelerated_cursor_is_hardware()) && cursor_is_drawn_into_frames())
            draw_cursor(get_screen_drawing_bitmap(&interface));
        copy = dialogs_drawn || game_in_progress();
    }
    if (accelerated)
        end_accelerated_drawing(!copy);
    if (copy)
        copy_drawing_bitmap_to_screen(nullptr, nullptr, &view_buffer, &view_screen);
}

void redraw_screen()
{
    update_and_draw_frame(0, true);
}

void invalidate_view_rectangle(const rectangle2d* rectangle)
{
    rectangle2d moved = *rectangle;
    rectangle2d panel;
    if (get_status_panel_rect(&panel))
        offset_rectangle(&moved, 0, rectangle_height(&panel));
    invalidate_screen_rect(&moved);
}
