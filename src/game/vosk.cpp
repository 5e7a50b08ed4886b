/*
 * Walks static tables of named steps to bring the game's modules up at start-up, load a map into
 * them and release it again. A load goes through two tables: the preparation steps, which also run
 * for a null setup, and then the map steps, entered only with a setup and no pending error. Errors
 * mostly travel beside the steps as a pending state that handle_error collects at fixed points,
 * while a map step can also stop the load by returning false. Because table rows are plain
 * function pointers that cannot capture anything, what one phase decides for a later one is kept
 * in file-level variables. initialize_vosk has to run first, and its last row disposes a map, so
 * the modules begin in the same state that leaving a map gives.
 */
#include "game/vosk.h"

#include <cstdlib>
#include <span>

#include "base/accelerated_device.h"
#include "base/errors.h"
#include "base/geometry.h"
#include "base/machine.h"
#include "base/memory_budget.h"
#include "base/world_math.h"
#include "game/announcements.h"
#include "game/command_queues.h"
#include "game/flags.h"
#include "game/game_evaluation.h"
#include "game/players.h"
#include "game/recording.h"
#include "game/shell.h"
#include "game/tick_loop.h"
#include "interface/action_queue.h"
#include "interface/command_bar.h"
#include "interface/dialogs.h"
#include "interface/game_preferences.h"
#include "interface/input_controller_linux.h"
#include "interface/interface.h"
#include "interface/interface_messages.h"
#include "interface/keyboard_configurations.h"
#include "interface/overhead_map.h"
#include "interface/progress_dialog.h"
#include "interface/selection.h"
#include "interface/status_panel.h"
#include "platform/shell_linux.h"
#include "render/camera_modes.h"
#include "render/fades.h"
#include "render/fonts.h"
#include "render/observer.h"
#include "render/render.h"
#include "render/screen.h"
#include "render/shapes.h"
#include "scripting/map_actions.h"
#include "scripting/sniffing.h"
#include "shapes/shapes.h"
#include "sound/movies.h"
#include "sound/sound_definitions.h"
#include "sound/sound_manager.h"
#include "tags/definitions.h"
#include "tags/preload_list.h"
#include "tags/string_lists.h"
#include "tags/tag_file_opening.h"
#include "tags/tag_file_writer.h"
#include "tags/tag_files.h"
#include "units/formations.h"
#include "units/monster_definitions.h"
#include "interface/unit_trading_dialog.h"
#include "units/monster_initializers.h"
#include "units/monster_visibility.h"
#include "units/monsters.h"
#include "world/connectors.h"
#include "world/explosions.h"
#include "world/fire.h"
#include "world/lightning.h"
#include "world/local_projectiles.h"
#include "world/markers.h"
#include "world/media.h"
#include "world/mesh.h"
#include "world/mesh_effects.h"
#include "world/model_animations.h"
#include "world/model_effects.h"
#include "world/models.h"
#include "world/objects.h"
#include "world/particle_systems.h"
#include "world/projectiles.h"
#include "world/scenery.h"
#include "world/wind.h"

// These tags are fixed rather than taken from the setup, so the rows below open the same
// interface, observer constants and formations whatever map is loaded.
static constexpr tag     interface_definition = 'stin';
static constexpr tag     observer_constants = 'obpc';
static constexpr tag     map_formations = 'info';

// Null means nobody is watching, and trace_vosk_step then does nothing.
static vosk_step_tracer step_tracer = nullptr;
// False only until start-up finishes: the last start-up row runs dispose_vosk_map, which sets it,
// so the first game after launch is treated like any later one.
static bool             first_tick_after_map_load = false;
// The map whose preload list the tag cache holds, and whether the map being
// loaded needs the cache written anew.
static tag              last_cached_map = NONE_TAG;
// Decided in initialize_vosk_for_new_map after the preparation steps and before the map steps. It
// is kept here because the table rows that read it take no argument but the setup. Reading it
// during preparation would give the previous load's answer.
static bool             map_needs_caching = false;

// Holds one tracer at a time; a second call replaces the first.
void set_vosk_step_tracer_for_testing(vosk_step_tracer tracer)
{
    step_tracer = tracer;
}

// Called before a step's work begins, so the last name a tracer saw is the step that was running
// when something stopped. Names are not unique: step_loading_progress and handle_error are
// reported several times in one load.
void trace_vosk_step(const char* name)
{
    if (step_tracer)
        step_tracer(name);
}

bool is_first_tick_after_map_load()
{
    return first_tick_after_map_load;
}

// Only dispose_vosk_map raises the flag again, so loading a second map without disposing the first
// would leave it down.
void clear_first_tick_after_map_load()
{
    first_tick_after_map_load = false;
}

// Empty, but still a row of the dispose table, so its name is traced in its place there.
void dispose_game_shell_for_map() {}

// The local "game" preference that hides some projectiles; it changes only
// what this machine draws and scorches.
static bool projectiles_hidden_by_game_preferences()
{
    // Without preferences the answer is false and nothing is hidden. The preferences are fetched
    // on each call, so a changed flag shows up the next time the question is asked.
    const game_preferences* preferences = get_game_preferences();
    return preferences && (preferences->flags & game_preferences_lock_on);
}

// Registered with atexit by a late start-up row, so an exit before that row, such as the one for a
// second running copy, saves nothing. The screen preferences are skipped when there are none,
// while the game preferences are saved regardless.
void save_preferences_at_exit()
{
    save_game_preferences();
    if (const screen_preferences* preferences = get_screen_preferences())
        save_screen_preferences(preferences);
}

// ---- Start-up ----

struct start_up_step
{
    // Shared by the start-up and dispose tables. The name goes only to the tracer and does not
    // affect what runs. A function that takes arguments or returns a value has to be wrapped in a
    // lambda without captures to fit the procedure pointer.
    const char* name;
    void (*procedure)();
};

// A start-up step has no result through which it could stop the table, so refusing to run has to
// end the process here. The modules in later rows have not been initialised at that point.
static void acquire_instance_lock_or_exit()
{
    if (acquire_instance_lock())
        return;
    print_warning("Vosk II, Qell, or Brackwyn is already running. Please exit the other "
                  "application and try again.");
    std::exit(1);
}

static const start_up_step start_up_steps[] = {
    {"initialize_platform", initialize_platform},
    {"clear_definition_groups", clear_definition_groups},
    {"initialize_errors", [] { initialize_errors("Vosk II"); }},
    {"register_preload_definitions", register_preload_definitions},
    {"initialize_shapes", initialize_shapes},
    {"register_string_definitions", register_string_definitions},
    {"register_fonts", register_fonts},
    {"allocate_game_data", allocate_game_data},
    // The plug-in scan of the opening already reports to the progress dialog.
    {"initialize_tag_files",
     [] {
         // Both calls run under one traced name, so a tracer sees initialize_tag_files but no
         // separate step for the progress dialog. They must both come before the open_tag_files
         // row.
         initialize_tag_files();
         initialize_progress_dialog();
     }},
    {"open_tag_files", [] { open_tag_files(-1); }},
    {"acquire_instance_lock", acquire_instance_lock_or_exit},
    {"initialize_keyboard_configurations", initialize_keyboard_configurations},
    {"initialize_world_math", initialize_world_math},
    {"initialize_pi_constants", initialize_pi_constants},
    {"initialize_render", initialize_render},
    {"initialize_interface", initialize_interface},
    {"initialize_interface_messages", initialize_interface_messages},
    {"initialize_fades", initialize_fades},
    {"initialize_overhead_map", initialize_overhead_map},
    {"register_definition_group media", [] { register_definition_group(&media_definition_group); }},
    {"initialize_models", initialize_models},
    {"initialize_markers", [] { initialize_markers(step_loading_progress); }},
    {"initialize_objects", initialize_objects},
    {"initialize_scenery", initialize_scenery},
    {"initialize_projectiles",
     [] {
         // The projectile module receives the function, not its current answer, so the preference
         // can change later without registering it again.
         initialize_projectiles();
         set_projectile_hiding_query(projectiles_hidden_by_game_preferences);
     }},
    {"initialize_monsters", initialize_monsters},
    {"initialize_explosions", initialize_explosions},
    {"initialize_players", initialize_players},
    {"initialize_game_evaluation", initialize_game_evaluation},
    {"initialize_flags", initialize_flags},
    {"initialize_mesh_effects", initialize_mesh_effects},
    {"initialize_map_actions", initialize_map_actions},
    {"initialize_particle_systems", initialize_particle_systems},
    {"initialize_wind", initialize_wind},
    {"allocate_command_queues", allocate_command_queues},
    {"initialize_recording", initialize_recording},
    {"initialize_mesh", initialize_mesh},
    {"initialize_lightning", initialize_lightning},
    {"initialize_connectors", initialize_connectors},
    {"initialize_fire", initialize_fire},
    {"initialize_local_projectiles", initialize_local_projectiles},
    {"initialize_model_animations", initialize_model_animations},
    {"initialize_key_reference_overlay", initialize_key_reference_overlay},
    {"initialize_cd_audio", initialize_cd_audio},
    {"initialize_screen", initialize_screen},
    {"count_game_launch", count_game_launch},
    {"atexit save_preferences_at_exit", [] { std::atexit(save_preferences_at_exit); }},
    {"initialize_action_queue", initialize_action_queue},
    {"initialize_observer", initialize_observer},
    {"initialize_formations", initialize_formations},
    {"initialize_sound_manager", initialize_sound_manager},
    {"register_definition_group sound list",
     [] { register_definition_group(&sound_list_definition_group); }},
    {"initialize_announcements", initialize_announcements},
    {"initialize_model_effects", initialize_model_effects},
    {"show_cursor", show_cursor},
    {"handle_error", [] { handle_error(); }},
    {"dispose_vosk_map", [] { dispose_vosk_map(); }},
};

// There is no result and no early stop: each row runs even if an earlier one left an error
// pending. Such an error is picked up by the handle_error row near the end, or by the one inside
// dispose_vosk_map.
void initialize_vosk()
{
    for (const start_up_step& step : start_up_steps) {
        trace_vosk_step(step.name);
        step.procedure();
    }
}

// ---- New map ----

// A step of the new-map order: a call that cannot fail, or one given the
// setup whose false fails the load. Steps whose condition does not hold for
// this load are left out.
struct new_map_step
{
    // Used only for tracing. A row whose condition fails is not traced, so the trace lists the
    // steps that really ran.
    const char* name;
    // Looked at first: when this is set, call_with_setup is ignored. A row must fill one of the
    // two, since the runner calls call_with_setup without a null check when this is null.
    void (*call)() = nullptr;
    // Returning false ends the whole table at this row. Steps that need the setup but cannot fail
    // return true for that reason. In the preparation table the setup may be null, so a row there
    // that reads it needs a condition that rules null out.
    bool (*call_with_setup)(const game_setup* setup) = nullptr;
    // Null means the step runs in every load. It is asked just before its own step, not up front,
    // so it sees what the earlier steps have changed.
    bool (*applies)(const game_setup* setup) = nullptr;
    // Read only for the map steps. For example, when the observer step fails, the bar is still
    // ended, but when the mesh step fails, end_loading_progress is not called.
    bool failure_closes_progress = false; // a failure still closes the loading bar
};

// Guards the preparation rows that read through the setup, which is null when a screen without a
// game is brought up.
static bool with_setup(const game_setup* setup)
{
    return setup != nullptr;
}

static bool without_setup(const game_setup* setup)
{
    return setup == nullptr;
}

// A game that does not continue the previous one starts its rankings and
// carried units afresh.
static bool starts_afresh(const game_setup* setup)
{
    // A null setup gives false, so bringing up a screen without a game does not run the rows that
    // reset the rankings and clear the carried units.
    return setup && !(setup->parameters.game_flags & game_flag_continues_previous);
}

// The background game and a game launched from the command line load
// without a bar.
static bool shows_loading_progress(const game_setup* setup)
{
    // Reads the setup without a null check, which holds because only map steps use it. It decides
    // only whether the bar is begun: the step and end calls have no such condition, so they must
    // cope with a bar that was never begun.
    return setup->parameters.game_mode != game_mode_background &&
           !(get_shell_flags() & shell_flag_launched_with_map);
}

static bool needs_caching(const game_setup*)
{
    return map_needs_caching;
}

// A single-player level that restarts gets back the units it was begun with.
static bool restores_carried_units(const game_setup* setup)
{
    // All three must hold. A single-player level with the restart flag and no pending restore gets
    // its units back; the same level with a restore pending does not, nor does any network game.
    return setup->parameters.game_mode == game_mode_single_player && !restore_is_pending() &&
           (setup->parameters.game_flags & game_flag_level_restarts);
}

// The exact opposite, so of the restore and backup rows one runs per load. The question is asked
// anew for the second row, so this relies on nothing in between changing the game mode, the flags
// or the pending restore.
static bool keeps_carried_units(const game_setup* setup)
{
    return !restores_carried_units(setup);
}

static bool is_campaign_level(const game_setup* setup)
{
    return (setup->parameters.game_flags & game_flag_campaign_level) != 0;
}

// Steps 1 to 6: the map's memory, preloaded definitions, recording and game
// data, and the modules every screen needs, with or without a game.
static const new_map_step preparation_steps[] = {
    {"partition_memory_pools", nullptr,
     [](const game_setup* setup) {
         // The argument is true for the no-map state and false for a game. It comes first, before
         // any step that could use the pools it divides.
         partition_memory_pools(setup == nullptr);
         return true;
     }},
    {"step_loading_progress", step_loading_progress},
    {"load_map_preload_list", nullptr,
     [](const game_setup* setup) {
         load_map_preload_list(setup->parameters.map);
         return true;
     },
     with_setup},
    {"load_preloaded_definitions", load_preloaded_definitions, nullptr, with_setup},
    {"begin_string_definitions", begin_string_definitions},
    {"start_new_recording", nullptr,
     [](const game_setup* setup) {
         // Also called with a null setup. For a restarted level the recording begun here is
         // replaced later, once the carried units are back.
         start_new_recording(setup);
         return true;
     }},
    {"close_cache_tag_files", close_cache_tag_files, nullptr, with_setup},
    {"update_tag_data_signature", update_tag_data_signature, nullptr, with_setup},
    {"reset_player_rankings", reset_player_rankings, nullptr, starts_afresh},
    {"clear_monster_initializers", clear_monster_initializers, nullptr, starts_afresh},
    {"set_random_seed", nullptr,
     [](const game_setup* setup) {
         // Set before the game data and all map steps, so whatever they draw from this seed starts
         // from the same point for the same setup.
         set_random_seed(setup->parameters.random_seed);
         return true;
     },
     with_setup},
    // A setup it refuses leaves an error pending, which fails the load below.
    {"initialize_game_data", nullptr,
     [](const game_setup* setup) {
         // Skipped for a null setup, where the next row instead overwrites the runtime flags with
         // the no-game flag alone. Returning true lets the remaining preparation steps run even
         // after a refusal.
         initialize_game_data(setup);
         return true;
     },
     with_setup},
    {"set_no_game_loaded",
     [] { current_game_data->runtime_flags = runtime_flag_no_game_loaded; }, nullptr,
     without_setup},
    {"initialize_shapes_for_new_map", nullptr,
     [](const game_setup* setup) {
         initialize_shapes_for_new_map(setup == nullptr);
         return true;
     }},
    {"initialize_fonts_for_new_map", initialize_fonts_for_new_map},
    {"initialize_sound_manager_for_new_map", initialize_sound_manager_for_new_map},
    {"initialize_input_for_new_map", [] { initialize_input_for_new_map(); }},
    // A missing interface is reported, which fails the load below.
    {"initialize_interface_for_new_map",
     [] { initialize_interface_for_new_map(interface_definition); }},
    {"reset_command_queues", reset_command_queues},
    {"flush_action_queue", flush_action_queue},
};

// Steps 8 to 25, only for a game: every module brought up for the map, in an
// order where each step finds what it needs ready.
static const new_map_step map_steps[] = {
    {"initialize_render_for_new_map", nullptr,
     [](const game_setup*) { return initialize_render_for_new_map(); }},
    {"begin_loading_progress", nullptr,
     [](const game_setup* setup) {
         begin_loading_progress(setup->parameters.map, map_needs_caching);
         return true;
     },
     shows_loading_progress},
    {"set_sync_countdown", [] { current_game_data->sync_countdown = sync_check_ticks; }},
    {"write_cache_tag_file", nullptr,
     [](const game_setup* setup) {
         // Used without a null check because needs_caching holds only when preload_list_is_new
         // found preload data. If the write fails, last_cached_map keeps its old value: the load
         // goes on, and the next load of this map tries to write the cache again.
         const preload_header* list = get_map_preload_data();
         if (write_cache_tag_file(reinterpret_cast<const tag*>(get_map_preload_entries()),
                                  list->definition_count))
             last_cached_map = setup->parameters.map;
         return true;
     },
     needs_caching},
    {"clear_loading_progress_text", clear_loading_progress_text, nullptr, needs_caching},
    {"open_cache_tag_file", [] { open_cache_tag_file(); }},
    {"step_loading_progress", step_loading_progress},
    {"set_sound_muted", [] { set_sound_muted(true); }},
    {"begin_definition_group sound list",
     [] { begin_definition_group(&sound_list_definition_group); }},
    {"initialize_announcements_for_new_map", initialize_announcements_for_new_map},
    {"initialize_local_projectiles_for_new_map", initialize_local_projectiles_for_new_map},
    {"initialize_models_for_new_map", initialize_models_for_new_map},
    {"initialize_model_animations_for_new_map", initialize_model_animations_for_new_map},
    {"step_loading_progress", step_loading_progress},
    {"initialize_map_actions_for_new_map", initialize_map_actions_for_new_map},
    {"initialize_objects_for_new_map", initialize_objects_for_new_map},
    {"initialize_scenery_for_new_map", initialize_scenery_for_new_map},
    {"initialize_projectiles_for_new_map", initialize_projectiles_for_new_map},
    {"initialize_monsters_for_new_map", initialize_monsters_for_new_map},
    {"initialize_explosions_for_new_map", initialize_explosions_for_new_map},
    {"initialize_mesh_effects_for_new_map", initialize_mesh_effects_for_new_map},
    {"step_loading_progress", step_loading_progress},
    {"initialize_model_effects_for_new_map", initialize_model_effects_for_new_map},
    {"begin_definition_group media", [] { begin_definition_group(&media_definition_group); }},
    {"initialize_connectors_for_new_map", initialize_connectors_for_new_map},
    {"initialize_lightning_for_new_map", initialize_lightning_for_new_map},
    {"step_loading_progress", step_loading_progress},
    {"initialize_mesh_for_new_map", nullptr,
     [](const game_setup* setup) { return initialize_mesh_for_new_map(setup->parameters.map); }},
    {"notify_sound_device_map_loaded", notify_sound_device_map_loaded},
    {"initialize_accelerated_renderer_for_new_map", initialize_accelerated_renderer_for_new_map},
    {"reset_markers", reset_markers},
    {"build_players_and_teams", nullptr,
     [](const game_setup* setup) {
         build_players_and_teams(setup->player_count, setup->players, setup->local_player);
         return true;
     }},
    {"initialize_game_evaluation_for_new_map", initialize_game_evaluation_for_new_map},
    {"initialize_flags_for_new_map", initialize_flags_for_new_map},
    {"initialize_fire_for_new_map", initialize_fire_for_new_map},
    {"step_loading_progress", step_loading_progress},
    {"set_error_map_loaded", [] { set_error_map_loaded(true); }},
    {"initialize_interface_messages_for_new_map", initialize_interface_messages_for_new_map},
    {"initialize_observer_for_new_map", nullptr,
     [](const game_setup*) { return initialize_observer_for_new_map(observer_constants); },
     nullptr, true},
    {"preprocess_overhead_map", preprocess_overhead_map},
    {"initialize_wind_for_new_map", [] { initialize_wind_for_new_map(get_mesh_wind_tag()); }},
    {"initialize_particle_systems_for_new_map",
     [] { initialize_particle_systems_for_new_map(get_mesh_particle_system_tag()); }},
    // The recording begun at step 4 holds the list as it was then: begun
    // again (no command is recorded before the first tick), it holds the
    // veterans the restarted level starts with, so its replay claims them too.
    {"restore_monster_initializers", nullptr,
     [](const game_setup* setup) {
         restore_monster_initializers();
         start_new_recording(setup);
         return true;
     },
     restores_carried_units},
    {"backup_monster_initializers", backup_monster_initializers, nullptr, keeps_carried_units},
    {"place_markers_for_new_map", place_markers_for_new_map},
    {"handle_error", nullptr, [](const game_setup*) { return !handle_error(); }, nullptr, true},
    {"sort_unit_types_by_name", sort_unit_types_by_name},
    {"initialize_visibility_for_new_map", initialize_visibility_for_new_map},
    {"initialize_camera_for_new_map", initialize_camera_for_new_map},
    {"initialize_sniffing", initialize_sniffing},
    {"place_connectors_for_new_map", place_connectors_for_new_map},
    {"step_loading_progress", step_loading_progress},
    {"preload_submesh_textures_near_observer", preload_submesh_textures_near_observer},
    {"step_loading_progress", step_loading_progress},
    {"preload_monster_shapes", preload_monster_shapes},
    {"step_loading_progress", step_loading_progress},
    {"update_game_evaluation", update_game_evaluation},
    {"update_map_actions", update_map_actions},
    {"initialize_formations_for_new_map",
     [] { initialize_formations_for_new_map(map_formations); }},
    {"new_status_panel", new_status_panel},
    {"new_command_bar", nullptr,
     [](const game_setup* setup) {
         // The bar is made in both cases; only the argument differs. It is true when the game is
         // not a replay and there is a local team: a replay passes false, and so does a game where
         // the local team index is -1.
         new_command_bar(setup->parameters.game_mode != game_mode_replay &&
                         get_local_team_index() != -1);
         return true;
     }},
    {"open_unit_trading_dialog", open_unit_trading_dialog},
    {"mark_scenario_reached", nullptr,
     [](const game_setup* setup) {
         // The last row, so a load that fails at an earlier step does not mark the level. An error
         // left pending after the handle_error row is found only once this has run.
         mark_scenario_reached(setup->parameters.map);
         return true;
     },
     is_campaign_level},
};

// Runs the steps that apply to this load, in order, until one fails; the
// failed step, or null.
static const new_map_step* run_new_map_steps(std::span<const new_map_step> steps,
                                             const game_setup*             setup)
{
    // The returned pointer refers to a row of a static table, so it stays valid after the call.
    // Nothing is undone for the steps that ran before the failed one.
    for (const new_map_step& step : steps) {
        if (step.applies && !step.applies(setup))
            continue;
        trace_vosk_step(step.name);
        if (step.call)
            step.call();
        else if (!step.call_with_setup(setup))
            return &step;
    }
    return nullptr;
}

// The map's preload list names what it loaded the last time it was played;
// the tag cache is written anew when the list is of another map.
static bool preload_list_is_new(tag map_id)
{
    // Relies on load_map_preload_list having run during preparation. A map without preload data is
    // never new, so no cache is written for it. With a cache for map A, loading A again gives
    // false, loading B gives true, and once B's cache is written, going back to A gives true
    // again.
    return get_map_preload_data() && map_id != last_cached_map;
}

// With a null setup only the preparation steps run, and the result depends on pending errors
// alone. A failed load is not cleaned up here: what the earlier steps brought up remains until
// dispose_vosk_map runs.
bool initialize_vosk_for_new_map(const game_setup* setup)
{
    // The result is dropped because no preparation step returns false; their failures show only as
    // a pending error, collected just below.
    run_new_map_steps(preparation_steps, setup);
    trace_vosk_step("handle_error");
    bool loaded = !handle_error();
    if (loaded && setup) {
        // Must come after preparation, which loads the preload list, and before the map steps,
        // whose caching rows and loading bar read it.
        map_needs_caching = preload_list_is_new(setup->parameters.map);
        const new_map_step* failed = run_new_map_steps(map_steps, setup);
        loaded = !failed;
        // The bar is ended after a full run, or after a failure in a row that asks for it. If the
        // render step fails, the bar has not been begun yet and this is skipped.
        if (!failed || failed->failure_closes_progress) {
            trace_vosk_step("end_loading_progress");
            end_loading_progress();
        }
        // Space held at the end of a load: the developer's way to write the
        // map's preload list from what it loaded.
        if (loaded && key_down(key_code_space)) {
            // Reached only after all the map steps have succeeded, so the list can cover what they
            // loaded.
            trace_vosk_step("save_preload_data");
            save_preload_data(setup->parameters.map);
        }
    }
    trace_vosk_step("handle_error");
    // handle_error stands on the left so that it is called even when the load has already failed;
    // with the operands swapped, a failed load would skip it. It also catches errors raised by
    // steps after the table's own check.
    return !handle_error() && loaded;
}

// ---- End of map ----

static const start_up_step dispose_steps[] = {
    {"set_error_map_loaded", [] { set_error_map_loaded(false); }},
    {"dispose_preload_definitions", dispose_preload_definitions},
    {"dispose_sound_manager_for_map", dispose_sound_manager_for_map},
    {"close_unit_trading_dialog", close_unit_trading_dialog},
    {"dispose_observer_for_map", dispose_observer_for_map},
    {"end_definition_group formations",
     [] { end_definition_group(&formations_definition_group); }},
    {"dispose_camera_for_map", dispose_camera_for_map},
    {"end_definition_group media", [] { end_definition_group(&media_definition_group); }},
    {"dispose_models", dispose_models},
    {"dispose_model_effects", dispose_model_effects},
    {"dispose_fire_for_map", dispose_fire_for_map},
    {"dispose_mesh", dispose_mesh},
    {"deactivate_command_queues", deactivate_command_queues},
    {"dispose_particle_systems_for_map", dispose_particle_systems_for_map},
    {"dispose_wind_for_map", dispose_wind_for_map},
    {"dispose_lightning_for_map", dispose_lightning_for_map},
    {"dispose_connectors_for_map", dispose_connectors_for_map},
    {"dispose_mesh_effects_for_map", dispose_mesh_effects_for_map},
    {"dispose_map_actions", dispose_map_actions},
    {"dispose_game_evaluation_for_map", dispose_game_evaluation_for_map},
    {"dispose_sniffing", dispose_sniffing},
    {"dispose_flags_for_map", dispose_flags_for_map},
    {"dispose_players_for_map", dispose_players_for_map},
    {"dispose_monsters", dispose_monsters},
    {"dispose_explosions_for_map", dispose_explosions_for_map},
    {"dispose_projectiles_for_map", dispose_projectiles_for_map},
    {"dispose_local_projectiles_for_map", dispose_local_projectiles_for_map},
    {"dispose_model_animations", dispose_model_animations},
    {"dispose_scenery", dispose_scenery},
    {"dispose_objects", dispose_objects},
    {"dispose_input_for_map", dispose_input_for_map},
    {"dispose_recording_for_map", dispose_recording_for_map},
    {"dispose_overhead_map_for_map", dispose_overhead_map_for_map},
    {"dispose_announcements_for_map", dispose_announcements_for_map},
    {"end_definition_group sound list",
     [] { end_definition_group(&sound_list_definition_group); }},
    {"dispose_string_definitions", dispose_string_definitions},
    {"dispose_fonts_for_map", dispose_fonts_for_map},
    {"dispose_shapes_for_map", dispose_shapes_for_map},
    {"dispose_interface_for_map", dispose_interface_for_map},
    {"dispose_interface_messages_for_map", dispose_interface_messages_for_map},
    {"dispose_render_for_map", dispose_render_for_map},
    {"dispose_game_shell_for_map", dispose_game_shell_for_map},
    {"dispose_status_panel", dispose_status_panel},
    {"dispose_command_bar", dispose_command_bar},
    {"dispose_dialogs_for_map", dispose_dialogs_for_map},
    {"reset_memory_pools", reset_memory_pools},
};

// Also runs at the end of start-up, when no map has been loaded, so a procedure in the table has
// to work for a module that never had one. True is the bad answer here, the reverse of
// initialize_vosk_for_new_map.
bool dispose_vosk_map()
{
    // No row can stop the others. The table's last row resets the memory pools, so a module that
    // still needs its pool memory to shut down must be disposed before it.
    for (const start_up_step& step : dispose_steps) {
        trace_vosk_step(step.name);
        step.procedure();
    }
    trace_vosk_step("handle_error");
    // Kept in a variable so that the flag below is set whether or not an error was pending.
    bool error_was_pending = handle_error();
    first_tick_after_map_load = true;
    return error_was_pending;
}
