#include "game/tick_loop.h"

#include <algorithm>
#include <atomic>

#include "base/world_math.h"
#include "game/announcements.h"
#include "game/command_queues.h"
#include "game/game_data.h"
#include "game/game_evaluation.h"
#include "game/game_results.h"
#include "game/players.h"
#include "game/recording.h"
#include "game/shell.h"
#include "game/vosk.h"
#include "interface/command_bar.h"
#include "interface/end_of_level.h"
#include "interface/game_preferences.h"
#include "interface/interface_messages.h"
#include "interface/status_panel.h"
#include "network/vosk_networking.h"
#include "render/camera_modes.h"
#include "scripting/map_actions.h"
#include "sound/sound_manager.h"
#include "tags/string_lists.h"
#include "units/formations.h"
#include "units/monster_commands.h"
#include "interface/unit_trading_dialog.h"
#include "units/monster_initializers.h"
#include "units/monsters.h"
#include "world/connectors.h"
#include "world/explosions.h"
#include "world/fire.h"
#include "world/lightning.h"
#include "world/mesh.h"
#include "world/mesh_effects.h"
#include "world/mirror_groups.h"
#include "world/model_animations.h"
#include "world/model_effects.h"
#include "world/particle_systems.h"
#include "world/projectiles.h"
#include "world/scenery.h"
#include "world/wind.h"

// The game speed by speed index, in 1/256ths of real time.
static const int32_t speed_factors[] = {0, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096};

constexpr int16_t normal_speed_index = 5;
constexpr int16_t fastest_speed_index = 9;
constexpr int16_t slowest_replay_speed_index = 0;
constexpr int16_t slowest_single_player_speed_index = 4;

// More than this many stalls within a window of real ticks raise the lead.
constexpr int16_t stalls_before_lead_increase = 11;
constexpr int32_t stall_window_ticks = 600;
constexpr int16_t lead_increase = 2;

constexpr int32_t seed_checkpoint_ticks = 512;
constexpr int32_t game_over_ticks = 300;

constexpr tag     speed_captions = 'inrs';
constexpr int32_t speed_caption_ticks = 15;
constexpr int16_t team_captain_message = 34;
constexpr int32_t team_captain_caption_ticks = 150;

enum : int16_t
{
    announcement_pre_end       = 5,
    announcement_game_over     = 6,
    announcement_planning_over = 25
};

// The time-left announcements of a timed game, by the countdown that
// queues them.
static const struct
{
    int32_t countdown;
    int16_t announcement;
} time_left_announcements[] = {{9000, 0}, {1800, 1}, {900, 2}};

struct tick_update
{
    const char* name;
    void (*update)();
};

// Every module's per-tick update, in the order the world advances.
static const tick_update tick_updates[] = {
    {"update_lightning", update_lightning},
    {"update_projectiles", update_projectiles},
    {"update_monsters", update_monsters},
    {"update_mesh_effects", update_mesh_effects},
    {"update_map_actions", update_map_actions},
    {"update_explosions", update_explosions},
    {"update_particles", update_particles},
    {"update_game_evaluation", update_game_evaluation},
    {"update_model_effects", update_model_effects},
    {"update_fire", update_fire},
    {"update_mirror_groups", update_mirror_groups},
    {"update_camera_tracking", update_camera_tracking},
    {"update_scripted_camera", update_scripted_camera},
    {"update_connectors", update_connectors},
    {"update_animated_scenery", update_animated_scenery},
    {"update_wind", update_wind},
    {"update_model_animations", update_model_animations},
};

// ---- Game state switches ----

void mark_game_out_of_sync()
{
    set_game_end_state(0);
    current_game_data->runtime_flags |= runtime_flag_out_of_sync;
}

static void set_runtime_flag(uint32_t flag, bool on)
{
    if (on)
        current_game_data->runtime_flags |= flag;
    else
        current_game_data->runtime_flags &= ~flag;
}

void request_pre_end(bool on)
{
    set_runtime_flag(runtime_flag_pre_end_requested, on);
}

// Every machine of a network game must keep running, so nobody pauses it.
void set_game_paused(bool on)
{
    if (current_game_data->game_mode != game_mode_network)
        set_runtime_flag(runtime_flag_paused, on);
}

void set_game_clock_frozen(bool on)
{
    if (current_game_data->game_mode != game_mode_network)
        set_runtime_flag(runtime_flag_clock_frozen, on);
}

void count_real_tick()
{
    game_data* game = current_game_data;
    if (!(game->runtime_flags.load(std::memory_order_relaxed) & runtime_flag_clock_frozen))
        game->real_ticks.fetch_add(1, std::memory_order_relaxed);
}

void set_max_ticks_per_frame(int16_t ticks)
{
    game_data* game = current_game_data;
    game->maximum_ticks_per_frame =
        ticks == -1 ? maximum_ticks_per_frame_by_mode[game->game_mode] : ticks;
}

void change_game_speed(bool up, bool to_limit)
{
    game_data* game = current_game_data;
    int16_t    slowest;
    if (game->game_mode == game_mode_replay)
        slowest = slowest_replay_speed_index;
    else if (game->game_mode == game_mode_single_player)
        slowest = slowest_single_player_speed_index;
    else
        return;
    if (get_mesh_flags() & mesh_flag_fixed_game_speed)
        return;
    int32_t index = game->speed_index;
    if (up)
        index = to_limit ? fastest_speed_index : index + 1;
    else if (to_limit)
        index = game->game_mode == game_mode_single_player ? normal_speed_index : slowest;
    else
        index -= 1;
    index = std::clamp<int32_t>(index, slowest, fastest_speed_index);
    if (index == game->speed_index)
        return;
    int16_t list = load_string_list(speed_captions);
    show_caption(get_string_list_text(list, 0), get_string_list_text(list, index + 1),
                 speed_caption_ticks);
    game->speed_index = static_cast<int16_t>(index);
}

void end_game()
{
    game_data* game = current_game_data;
    int16_t    end_state;
    int32_t    countdown;
    int16_t    announcement;
    if (game->runtime_flags & runtime_flag_pre_end_requested) {
        game->runtime_flags |= runtime_flag_pre_end_entered;
        end_state = end_state_pre_end;
        countdown = 1;
        announcement = announcement_pre_end;
    } else {
        build_game_results(0);
        decide_winner();
        clear_limited_visibility();
        game->runtime_flags |= runtime_flag_game_over;
        game->outcome = 3;
        end_state = end_state_over;
        countdown = game_over_ticks;
        announcement = announcement_game_over;
    }
    if (game->end_state < end_state) {
        game->end_state = end_state;
        game->countdown = countdown;
        queue_announcement(announcement);
    }
}

// ---- Commands ----

// Single player and the background game: every command the local player's
// input built is stamped with the horizon, queued and recorded. It runs a
// lead's worth of ticks later (where the trigger watch may drop it).
static void stamp_local_commands(int32_t ticks)
{
    game_data* game = current_game_data;
    uint8_t    player = static_cast<uint8_t>(get_local_player_index());
    while (const command_header* queued = dequeue_outgoing_command()) {
        command_buffer command;
        std::copy_n(reinterpret_cast<const uint8_t*>(queued), queued->size, command.bytes);
        command.header.time = game->ticks_available;
        command.header.player = player;
        enqueue_incoming_command(&command);
        record_command(&command);
    }
    game->ticks_available += ticks;
}

void gather_tick_commands(int32_t ticks)
{
    switch (current_game_data->game_mode) {
    case game_mode_replay:
        read_replay_commands(ticks);
        break;
    case game_mode_network:
        idle_network_game();
        break;
    default:
        stamp_local_commands(ticks);
        break;
    }
}

// ---- One frame ----

// A frame that finds no command-covered tick to run; too many of them within
// a window of real time lengthen the lead.
static void count_stall(game_data* game)
{
    int32_t now = game->real_ticks.load(std::memory_order_relaxed);
    if (int64_t{game->stall_window_start} + stall_window_ticks < now) {
        game->stall_window_start = now;
        game->stall_count = 0;
    }
    if (++game->stall_count > stalls_before_lead_increase) {
        game->lead = static_cast<int16_t>(game->lead + lead_increase);
        game->stall_window_start = now;
        game->stall_count = 0;
    }
    game->stall_state = 1;
}

// The ticks to run this frame: as many as wanted while commands cover them,
// catching up when they are ahead but keeping the lead in reserve, and never
// more than the cap. Caps wanted as well.
static int32_t count_ticks_to_run(game_data* game, int32_t* wanted)
{
    int32_t available = game->ticks_available - game->game_time;
    if (game->stall_state == 1) {
        if (available < game->lead)
            available = 0;
        else
            game->stall_state = 0;
    }
    int32_t run = available > *wanted && available >= game->lead
                      ? std::max(available - game->lead, *wanted)
                      : std::min(available, *wanted);
    if (run == 0 && game->game_mode != game_mode_replay && game->stall_state != 1)
        count_stall(game);
    int32_t cap = game->maximum_ticks_per_frame;
    if (game->speed_index > normal_speed_index)
        cap = cap * speed_factors[game->speed_index] >> 8;
    run = std::min(run, cap);
    *wanted = std::min(*wanted, cap);
    if (game->runtime_flags & runtime_flag_paused) {
        run = 0;
        *wanted = 0;
    }
    return run;
}

static void start_first_tick(const game_data* game)
{
    if (!restore_is_pending()) {
        set_sound_muted(false);
        if (game->game_mode != game_mode_replay)
            send_formation_settings();
    }
    if (game->game_mode == game_mode_single_player) {
        // The tips open unless the player cleared "show tips" (the flag's
        // owner sets 0x100 for that).
        const game_preferences* preferences = get_game_preferences();
        if (preferences && !(preferences->flags & game_preferences_tips_off))
            press_tips_button();
    }
    clear_first_tick_after_map_load();
}

// A team of several players learns at the start who leads it.
static void show_team_captain_caption()
{
    int16_t team = get_local_team_index();
    if (team != -1 && get_team_player_count(team) > 1 &&
        get_team_captain(team) == get_local_player_index())
        show_caption(get_network_message_string(team_captain_message), "",
                     team_captain_caption_ticks);
}

// The end-state machine after the countdown ran one tick; true when the game
// is over and the loop stops after this tick.
static bool run_end_state_machine(game_data* game)
{
    if (game->countdown == 0) {
        switch (game->end_state) {
        case end_state_planning:
            submit_unit_trading();
            game->end_state = end_state_timed;
            game->countdown = game->time_limit;
            queue_announcement(announcement_planning_over);
            break;
        case end_state_timed:
            end_game();
            break;
        case end_state_pre_end:
            game->countdown = 1;
            end_game();
            break;
        case end_state_over:
            return true;
        default:
            break;
        }
        return false;
    }
    if (game->game_mode == game_mode_network && game->game_time == 1)
        show_team_captain_caption();
    if (game->end_state == end_state_timed)
        for (const auto& time_left : time_left_announcements)
            if (game->countdown == time_left.countdown)
                queue_announcement(time_left.announcement);
    return false;
}

// One tick of the world; true when the game is over.
static bool run_tick(game_data* game)
{
    if (game->game_time != 0 && game->game_time % seed_checkpoint_ticks == 0) {
        game->sync_tick = game->game_time;
        game->sync_seed = get_random_seed();
    }
    trace_vosk_step("execute_monster_commands");
    execute_monster_commands(game->game_time);
    if (is_first_tick_after_map_load())
        start_first_tick(game);
    for (const tick_update& step : tick_updates) {
        trace_vosk_step(step.name);
        step.update();
    }
    game->game_time += 1;
    game->countdown -= 1;
    bool over = run_end_state_machine(game);
    trace_vosk_step("tick_done");
    return over;
}

// The single player, or the server of a network game, sends every machine
// its seed checkpoint every so many ticks.
static void count_down_sync_check(game_data* game, int32_t wanted)
{
    bool single_player = game->game_mode == game_mode_single_player;
    if (!single_player && game->game_mode != game_mode_network)
        return;
    game->sync_countdown -= wanted;
    if (game->sync_countdown >= 0)
        return;
    if (single_player || is_network_server())
        issue_sync_check_command();
    game->sync_countdown = sync_check_ticks;
}

// A campaign level keeps its veterans only when a team led by a person won.
static bool keeps_veterans(const game_data* game)
{
    if (!(game->game_flags & game_flag_campaign_level))
        return true;
    if (game->winner_team == -1)
        return false;
    int16_t captain = get_team_captain(game->winner_team);
    return captain == -1 || !is_player_computer_controlled(captain);
}

static void finish_ended_game(const game_data* game)
{
    if (keeps_veterans(game))
        collect_veterans();
    build_post_game_text();
    set_last_game_outcome(game->outcome);
    finish_game();
}

static void advance_world(game_data* game, int32_t wanted)
{
    int32_t run = count_ticks_to_run(game, &wanted);
    gather_tick_commands(wanted);
    if ((run < 0 || int64_t{game->game_time} + run > game->ticks_available) &&
        !(game->runtime_flags & runtime_flag_out_of_sync))
        mark_game_out_of_sync();
    game->ticks_run += run;
    bool over = false;
    for (int32_t tick = 0; tick < run && !over; tick++)
        over = run_tick(game);
    count_down_sync_check(game, wanted);
    if (over) {
        finish_ended_game(game);
    } else {
        update_command_bar();
        spawn_particles(wanted);
        update_announcements(wanted);
    }
}

void run_game_ticks(int32_t nominal_ticks)
{
    game_data* game = current_game_data;
    int64_t    accumulated =
        int64_t{nominal_ticks} * speed_factors[game->speed_index] + game->tick_fraction;
    game->tick_fraction = static_cast<int16_t>(accumulated & 0xFF);
    int64_t wanted = accumulated >> 8;
    if (wanted > 0)
        advance_world(game, static_cast<int32_t>(std::min<int64_t>(wanted, INT32_MAX)));
    update_status_panel();
}
