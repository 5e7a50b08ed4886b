// The tick loop: how many ticks a frame runs, the stall rule, the order of
// the per-tick updates, seed checkpoints, the sync-check countdown, the end
// of a game, and the stamping of local commands. The game speed keys need
// the string lists and run in a started program.
#include "game/tick_loop.h"

#include "base/stand_ins.h"
#include "base/world_math.h"
#include "game/announcements.h"
#include "game/command_queues.h"
#include "game/players.h"
#include "game/recording.h"
#include "game/shell.h"
#include "game/main_menu.h"
#include "game/vosk.h"
#include "interface/dialogs.h"
#include "interface/end_of_level.h"
#include "interface/game_controls.h"
#include "interface/game_preferences.h"
#include "interface/tips_dialog.h"
#include "support/game_modules.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "units/monster_commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Each test names only the fields it cares about with designated initializers and keeps these
// defaults for the rest. A limit of 0 leaves the timed and planning phases out of the tests that
// do not ask for them.
struct game_start
{
    int16_t  mode = game_mode_single_player;
    int32_t  time_limit = 0;
    int32_t  planning_time = 0;
    uint32_t seed = 77;
};

// A game as a map load leaves it: game_data from a setup of three players,
// the local one first, empty queues and a full sync countdown.
void start_game(const game_start& start)
{
    // Tests in one process share the recording module, so it is brought up once, by whichever test
    // starts a game first. The game data and queues are set up again on every call.
    static bool recording_started = false;
    start_game_modules();
    if (!recording_started)
        initialize_recording();
    recording_started = true;
    game_setup setup = {};
    setup.parameters.game_mode = start.mode;
    setup.parameters.time_limit = start.time_limit;
    setup.parameters.planning_time = start.planning_time;
    setup.parameters.random_seed = start.seed;
    setup.player_count = 3;
    // Only the single-player mode names a local player, index 0. Network, replay and background
    // games get -1, so a test that checks the player stamped on a local command has to start a
    // single-player game.
    setup.local_player = start.mode == game_mode_single_player ? 0 : -1;
    // A fatal assertion leaves only this function, not the test that called it. The test still
    // records a failure, but it goes on with game data that was not fully set up.
    ASSERT_TRUE(initialize_game_data(&setup));
    build_players_and_teams(setup.player_count, setup.players, setup.local_player);
    set_random_seed(start.seed);
    reset_command_queues();
    current_game_data->sync_countdown = sync_check_ticks;
    // Without this the first tick would count as the first after a map load, which in a
    // single-player game opens the tips. That path needs a started program and is tested at the
    // end.
    clear_first_tick_after_map_load();
    // Shell state outlives a game. A state requested by an earlier test would end at once the loop
    // below that waits for the next shell state.
    set_next_shell_state(shell_state_none);
    clear_error();
}

// Runs frames of nominal ticks; the game time each frame advanced by.
std::vector<int32_t> run_frames(int frames, int32_t nominal_ticks)
{
    // The advance is measured from game_time before and after each call, so it shows ticks that
    // really ran and not ticks that were wanted.
    std::vector<int32_t> advanced;
    for (int frame = 0; frame < frames; frame++) {
        int32_t before = current_game_data->game_time;
        run_game_ticks(nominal_ticks);
        advanced.push_back(current_game_data->game_time - before);
    }
    return advanced;
}

// Each case runs as many frames as its list has entries and compares the whole list. With a lead
// of 5, single player at a tick a frame extends its horizon to 5 in five waiting frames and runs
// from the sixth. The background game wants 2 a frame, reaches 6 in three frames and runs from the
// fourth.
TEST(TickLoop, TicksPerFrameFollowTheSpeedTheCommandsTheLeadAndTheCap)
{
    const struct
    {
        const char*          name;
        int16_t              mode;
        int16_t              speed_index;
        // The ticks asked for before speed is applied. Speed scales them in 256ths: at speed 9 the
        // 8 here become 8 x 4096 / 256 = 128, which the scaled cap cuts to 64, while at speed 4
        // one becomes half a tick and every second frame completes a whole one.
        int32_t              nominal_ticks;
        int32_t              ticks_available; // before the first frame
        std::vector<int32_t> advanced;
    } cases[] = {
        {"single player waits for the lead, then runs a tick a frame", game_mode_single_player,
         5, 1, 0, {0, 0, 0, 0, 0, 1, 1, 1}},
        {"catching up keeps the lead, capped at 4", game_mode_single_player, 5, 1, 20,
         {4, 4, 4, 4, 3, 1}},
        {"speed 9 runs up to 4 x 4096 / 256 = 64 ticks", game_mode_single_player, 9, 8, 0,
         {0, 64, 64}},
        {"speed 4 runs a tick every other frame", game_mode_single_player, 4, 1, 6,
         {0, 1, 0, 1}},
        {"a replay at speed 0 stands still", game_mode_replay, 0, 1, 100, {0, 0}},
        {"a network game runs up to 30 a frame", game_mode_network, 5, 40, 100, {30, 30, 30}},
        {"the background game stamps and runs like single player", game_mode_background, 5, 2,
         0, {0, 0, 0, 2, 2}},
    };
    for (const auto& c : cases) {
        start_game({.mode = c.mode});
        // These have to follow start_game, which sets up the game data afresh and would overwrite
        // them.
        current_game_data->speed_index = c.speed_index;
        current_game_data->ticks_available = c.ticks_available;
        EXPECT_EQ(run_frames(static_cast<int>(c.advanced.size()), c.nominal_ticks), c.advanced)
            << c.name;
        // The out-of-sync flag is raised when game time stands past the horizon, so this shows
        // that no case ran more ticks than were available.
        EXPECT_FALSE(current_game_data->runtime_flags & runtime_flag_out_of_sync) << c.name;
    }
}

// Twenty frames extend the horizon to 20. The first five wait and the other fifteen run a tick
// each, so the gap settles at 20 - 15 = 5. The five waiting frames are one continuous stall and
// count once.
TEST(TickLoop, ASinglePlayerGameTrailsItsHorizonByTheLeadAfterOneStall)
{
    start_game({});
    run_frames(20, 1);
    EXPECT_EQ(current_game_data->ticks_available - current_game_data->game_time, 5);
    EXPECT_EQ(current_game_data->stall_count, 1);
    EXPECT_EQ(current_game_data->ticks_run, 15);
}

TEST(TickLoop, PausingStopsTheWorldExceptInNetworkGames)
{
    for (int16_t mode : {game_mode_single_player, game_mode_network}) {
        start_game({.mode = mode});
        // Six ticks are more than the lead of 5, so a single-player game could run at once and a
        // game time of 0 can only come from the pause. A network game runs 3 of the 6, a tick a
        // frame.
        current_game_data->ticks_available = 6;
        set_game_paused(true);
        run_frames(3, 1);
        bool network = mode == game_mode_network;
        EXPECT_EQ(current_game_data->game_time, network ? 3 : 0) << mode;
        set_game_paused(false);
        EXPECT_FALSE(current_game_data->runtime_flags & runtime_flag_paused);
    }
}

// Stalls counted at the given real ticks: network frames that find no tick
// to run, each after the stall state was released.
void stall_at(int32_t real_ticks)
{
    current_game_data->real_ticks = real_ticks;
    // A stall that lasts over several frames counts once, so the state is released before each
    // frame to make every call a stall of its own. No ticks are available in the callers' games,
    // and network frames do not extend the horizon by themselves.
    current_game_data->stall_state = 0;
    run_game_ticks(1);
}

TEST(TickLoop, TwelveStallsWithinSixHundredRealTicksRaiseTheLead)
{
    // 40000 real ticks is beyond what a 16-bit window start could hold.
    for (int32_t base : {10, 40000}) {
        start_game({.mode = game_mode_network});
        // Eleven stalls on consecutive real ticks leave the lead at 5. The twelfth raises it by 2
        // to 7 and sets the count back to 0.
        for (int stall = 0; stall < 11; stall++)
            stall_at(base + stall);
        EXPECT_EQ(current_game_data->lead, 5) << base;
        stall_at(base + 11);
        EXPECT_EQ(current_game_data->lead, 7) << base;
        EXPECT_EQ(current_game_data->stall_count, 0) << base;
        // The raise began a new window; one stall 601 ticks later begins
        // another without raising the lead.
        stall_at(base + 11 + 601);
        EXPECT_EQ(current_game_data->lead, 7) << base;
        EXPECT_EQ(current_game_data->stall_window_start, base + 11 + 601) << base;
        EXPECT_EQ(current_game_data->stall_count, 1) << base;
    }
}

TEST(TickLoop, ReplaysCountNoStalls)
{
    start_game({.mode = game_mode_replay});
    // Twenty stalls within twenty real ticks would have raised the lead of a network game at the
    // twelfth. Here neither the count nor the lead moves.
    for (int stall = 0; stall < 20; stall++)
        stall_at(stall);
    EXPECT_EQ(current_game_data->stall_count, 0);
    EXPECT_EQ(current_game_data->lead, 5);
}

// Global because the tracer is a lambda without captures and has nowhere else to put the steps it
// is given.
std::vector<std::string> traced_steps;

TEST(TickLoop, EachTickRunsTheCommandsThenEveryModuleInItsOrder)
{
    start_game({.mode = game_mode_network});
    // Exactly one tick is available, so the trace holds one pass through the updates and can be
    // compared as a whole. A step that is missing, repeated or out of place fails the comparison.
    current_game_data->ticks_available = 1;
    traced_steps.clear();
    set_vosk_step_tracer_for_testing([](const char* step) { traced_steps.emplace_back(step); });
    run_game_ticks(1);
    // The tracer stays installed until it is taken out, and later tests would go on adding to the
    // list.
    set_vosk_step_tracer_for_testing(nullptr);
    const std::vector<std::string> order = {
        "execute_monster_commands", "update_lightning",       "update_projectiles",
        "update_monsters",          "update_mesh_effects",    "update_map_actions",
        "update_explosions",        "update_particles",       "update_game_evaluation",
        "update_model_effects",     "update_fire",            "update_mirror_groups",
        "update_camera_tracking",   "update_scripted_camera", "update_connectors",
        "update_animated_scenery",  "update_wind",            "update_model_animations",
        "tick_done"};
    EXPECT_EQ(traced_steps, order);
}

// The game starts from seed 1234 and the seed is then changed to 99, so the two possible sources
// of the checkpoint can be told apart. After tick 0 it still holds 1234, the seed of the setup.
TEST(TickLoop, TheSeedIsStoredAsACheckpointEvery512TicksButNotAtZero)
{
    start_game({.mode = game_mode_network, .seed = 1234});
    current_game_data->ticks_available = 2000;
    set_random_seed(99);
    run_frames(1, 1);
    EXPECT_EQ(current_game_data->sync_tick, 0);
    EXPECT_EQ(current_game_data->sync_seed, 1234u);
    // Runs until game time is 513, because the checkpoint is taken while tick 512 itself runs. It
    // reads 99 only as long as the ticks before it draw no random numbers in this world without a
    // map.
    while (current_game_data->game_time <= 512)
        run_game_ticks(1);
    EXPECT_EQ(current_game_data->sync_tick, 512);
    EXPECT_EQ(current_game_data->sync_seed, 99u);
}

// The frames after which a sync check stood on the outgoing queue; each is
// taken off at once.
std::vector<int> frames_issuing_sync_checks(int frames, int32_t nominal_ticks)
{
    std::vector<int> issued;
    for (int frame = 1; frame <= frames; frame++) {
        run_game_ticks(nominal_ticks);
        // At most one command is taken per frame, and null means that none was waiting. A command
        // of another type fails the check but its frame is still listed.
        if (const command_header* command = dequeue_outgoing_command()) {
            EXPECT_EQ(command->type, monster_command_sync_check);
            issued.push_back(frame);
        }
    }
    return issued;
}

// At a tick a frame the first check comes on frame 171. At 10 wanted ticks, capped to 4, it comes
// on frame 43, since 43 x 4 = 172. The countdown then restarts in full without carrying the
// overshoot, so the fourth check falls on frame 4 x 43 = 172; with a carry it would fall on 171.
TEST(TickLoop, TheSyncCountdownFallsByEachFramesWantedTicks)
{
    const struct
    {
        const char*      name;
        int16_t          mode;
        int32_t          nominal_ticks;
        std::vector<int> frames;
    } cases[] = {
        {"single player, a tick a frame", game_mode_single_player, 1, {171}},
        {"single player, wanted ticks capped at 4", game_mode_single_player, 10,
         {43, 86, 129, 172}},
        {"a network client counts down but issues nothing", game_mode_network, 1, {}},
        {"a replay issues nothing", game_mode_replay, 1, {}},
        {"the background game issues nothing", game_mode_background, 1, {}},
    };
    for (const auto& c : cases) {
        start_game({.mode = c.mode});
        // Taken off the queue at once, the checks never reach the world.
        EXPECT_EQ(frames_issuing_sync_checks(200, c.nominal_ticks), c.frames) << c.name;
        bool counts = c.mode == game_mode_single_player || c.mode == game_mode_network;
        if (!counts) {
            EXPECT_EQ(current_game_data->sync_countdown, sync_check_ticks) << c.name;
        }
    }
    // After the 200 frames above the countdown is part of the way into its second round. Stopping
    // at frame 171 shows that a network client restarts it at the moment a check would be due,
    // though it issues none.
    start_game({.mode = game_mode_network});
    frames_issuing_sync_checks(171, 1);
    EXPECT_EQ(current_game_data->sync_countdown, sync_check_ticks);
}

TEST(TickLoop, ASyncCheckCarriesTheCheckpointAndMatchesOnItsOwnMachine)
{
    start_game({.mode = game_mode_single_player, .seed = 4321});
    // The first five frames wait, so 600 frames reach game time 595. That is past checkpoint 512
    // and past the ticks of the checks issued on frames 171, 342 and 513, so all three have been
    // carried out.
    run_frames(600, 1);
    EXPECT_EQ(current_game_data->sync_tick, 512);
    EXPECT_FALSE(current_game_data->runtime_flags & runtime_flag_out_of_sync);
    // The game's own checks ran on their ticks and matched.
    EXPECT_EQ(dequeue_incoming_command(current_game_data->game_time), nullptr);
}

TEST(TickLoop, LocalCommandsAreStampedWithTheHorizonAndTheLocalPlayer)
{
    start_game({});
    current_game_data->ticks_available = 7;
    command_buffer  buffer;
    command_builder builder;
    begin_command(&builder, &buffer, monster_command_chat_message);
    ASSERT_TRUE(enqueue_outgoing_command(&buffer));
    // Gathering stamps waiting commands with the horizon as it stood and only then extends it by
    // 3. The command therefore runs at tick 7 while the horizon moves to 10, and it has left the
    // outgoing queue.
    gather_tick_commands(3);
    EXPECT_EQ(current_game_data->ticks_available, 10);
    const command_header* command = dequeue_incoming_command(7);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->time, 7);
    EXPECT_EQ(command->player, 0);
    EXPECT_EQ(dequeue_outgoing_command(), nullptr);
}

TEST(TickLoop, AHorizonThatRunsBackwardsMarksTheGameOutOfSyncOnce)
{
    start_game({.mode = game_mode_network});
    // Game time is 10 ticks past the horizon, so the number of ticks to run comes out negative.
    // The game is flagged and its time stays at 50 instead of moving back.
    current_game_data->game_time = 50;
    current_game_data->ticks_available = 40;
    run_frames(3, 1);
    EXPECT_TRUE(current_game_data->runtime_flags & runtime_flag_out_of_sync);
    EXPECT_EQ(current_game_data->game_time, 50);
}

std::vector<int16_t> queued_announcements;

void record_announcement(int16_t id)
{
    queued_announcements.push_back(id);
}

// Network frames of 30 ticks divide every phase evenly, so the loops stop exactly on the
// boundaries: 900 for the planning, 900 + 9300 = 10200 for the timed game, and 300 more for the
// ending. The horizon of 20000 covers them all, so no frame stalls.
TEST(TickLoop, APlanningPhaseLeadsToATimedGameThatEndsTenSecondsAfterItsTime)
{
    start_game({.mode = game_mode_network, .time_limit = 9300, .planning_time = 900});
    current_game_data->ticks_available = 20000;
    set_last_game_outcome(game_outcome_none);
    queued_announcements.clear();
    set_announcement_recorder_for_testing(record_announcement);
    EXPECT_EQ(current_game_data->end_state, end_state_planning);
    while (current_game_data->game_time < 900)
        run_game_ticks(30);
    EXPECT_EQ(current_game_data->end_state, end_state_timed);
    // The timed game starts its own countdown in full after the planning. It starts 300 ticks
    // above the first mark at 9000, so that announcement is also crossed during play.
    EXPECT_EQ(current_game_data->countdown, 9300);
    while (current_game_data->game_time < 900 + 9300)
        run_game_ticks(30);
    // The planning's end, the time left at 9000, 1800 and 900 ticks, and the
    // game's end.
    EXPECT_EQ(queued_announcements, (std::vector<int16_t>{25, 0, 1, 2, 6}));
    set_announcement_recorder_for_testing(nullptr);
    EXPECT_EQ(current_game_data->end_state, end_state_over);
    EXPECT_EQ(current_game_data->countdown, 300);
    EXPECT_EQ(current_game_data->outcome, 3);
    EXPECT_TRUE(current_game_data->runtime_flags & runtime_flag_game_over);
    // The end of the timed game settles the outcome inside game_data at once. What the shell reads
    // is written only when the closing countdown has run out, together with the next shell state.
    EXPECT_EQ(get_last_game_outcome(), game_outcome_none);
    // The bound on game time ends the loop if no shell state is ever requested, so a failure shows
    // in the checks below and not as a hang.
    while (get_shell_globals()->next_shell_state == shell_state_none &&
           current_game_data->game_time < 20000)
        run_game_ticks(30);
    // The loop stopped on the tick the countdown ran out.
    EXPECT_EQ(current_game_data->game_time, 900 + 9300 + 300);
    EXPECT_EQ(get_last_game_outcome(), game_outcome_defeat);
    EXPECT_EQ(get_shell_globals()->next_shell_state, shell_state_network_game_over);
}

TEST(TickLoop, APreEndHoldsTheGameUntilTheRequestIsWithdrawn)
{
    start_game({.mode = game_mode_network});
    current_game_data->ticks_available = 1000;
    // One tick at most per frame. After the request is withdrawn a single frame has to show both
    // the change of state and a full countdown of 300; a second tick in that frame would already
    // have lowered it.
    set_max_ticks_per_frame(1);
    // The request has to stand before end_game is called, since end_game then enters the pre-end
    // state instead of ending the game directly. Each later tick looks at the request again.
    request_pre_end(true);
    end_game();
    EXPECT_EQ(current_game_data->end_state, end_state_pre_end);
    EXPECT_TRUE(current_game_data->runtime_flags & runtime_flag_pre_end_entered);
    run_frames(10, 1);
    EXPECT_EQ(current_game_data->end_state, end_state_pre_end);
    request_pre_end(false);
    run_frames(1, 1);
    EXPECT_EQ(current_game_data->end_state, end_state_over);
    EXPECT_EQ(current_game_data->countdown, 300);
}

// In the single-player game the first call counts and the frozen second one does not. The network
// game starts again from 0 and reaches 1 although the clock is frozen.
TEST(TickLoop, RealTicksCountUnlessTheClockIsFrozenWhichNetworkGamesIgnore)
{
    start_game({});
    count_real_tick();
    set_game_clock_frozen(true);
    count_real_tick();
    EXPECT_EQ(current_game_data->real_ticks, 1);
    set_game_clock_frozen(false);
    start_game({.mode = game_mode_network});
    set_game_clock_frozen(true);
    count_real_tick();
    EXPECT_EQ(current_game_data->real_ticks, 1);
}

TEST(TickLoop, TheCapPerFrameIsSetAndRestoredToTheGameModes)
{
    start_game({.mode = game_mode_network});
    set_max_ticks_per_frame(1800);
    EXPECT_EQ(current_game_data->maximum_ticks_per_frame, 1800);
    // A value of -1 selects the cap that belongs to the game mode, 30 for a network game. An
    // explicit cap may be higher than that, as the 1800 above.
    set_max_ticks_per_frame(-1);
    EXPECT_EQ(current_game_data->maximum_ticks_per_frame, 30);
}

TEST(TickLoop, TheTickFractionStartsAfreshWithEveryGame)
{
    start_game({});
    current_game_data->speed_index = 4;
    run_game_ticks(1);
    // At speed 4 one nominal tick is 128/256, half a tick, which is kept for the next frame. If it
    // passed into a new game, that game would complete its first half-speed tick a frame early.
    EXPECT_EQ(current_game_data->tick_fraction, 128);
    start_game({});
    EXPECT_EQ(current_game_data->tick_fraction, 0);
}

TEST(GameSpeed, ChangesOnlyInReplaysAndSinglePlayerGamesWithinTheirLimits)
{
    temporary_folder       home;
    // The body's text is the only thing compared, so the speeds are gathered in one string and
    // checked after the program has ended.
    started_program_result result = run_in_started_program({"-s", "-c", "-w"}, home.path(), [] {
        const struct
        {
            int16_t mode;
            int16_t index;
            bool    up;
            bool    to_limit;
        } cases[] = {
            {game_mode_single_player, 5, true, false},  {game_mode_single_player, 5, true, true},
            {game_mode_single_player, 9, true, false},  {game_mode_single_player, 8, false, true},
            {game_mode_single_player, 4, false, false}, {game_mode_replay, 1, false, false},
            {game_mode_replay, 7, false, true},         {game_mode_network, 5, true, false},
            {game_mode_background, 5, false, false},
        };
        initialize_vosk_for_new_map(nullptr);
        std::string text;
        for (const auto& c : cases) {
            // All cases share one game, so both the mode and the index are set before every
            // change.
            current_game_data->game_mode = c.mode;
            current_game_data->speed_index = c.index;
            change_game_speed(c.up, c.to_limit);
            text += std::to_string(current_game_data->speed_index) + " ";
        }
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    // Single player moves between 5 and 9: 5 goes up to 6 or straight to 9, 9 stays, and 8 goes
    // down to 5. An index already below the lower limit, 4, is left alone and not raised to it.
    // Replays go down to 0, while network and background games keep 5.
    EXPECT_EQ(result.body_result, "6 9 9 5 4 0 0 5 5 ");
}

} // namespace

namespace {

// The first tick of a single-player game opens the tips, unless the player
// cleared "show tips" in the tips dialog, which sets the flag.
TEST(TickLoop, TheFirstTickOpensTheTipsUnlessThePlayerTurnedThemOff)
{
    for (bool tips_off : {false, true}) {
        SCOPED_TRACE(tips_off ? "tips off" : "tips on");
        // Each pass gets a home folder of its own, so preferences that one run may save cannot
        // reach the other.
        temporary_folder home;
        started_program_result result =
            run_in_started_program({"-s", "-c", "-w"}, home.path(), [tips_off] {
                game_preferences* preferences = get_game_preferences();
                // Only the tips bit is set or cleared; the other preference flags stay as the
                // program loaded them.
                preferences->flags = tips_off ? preferences->flags | game_preferences_tips_off
                                              : preferences->flags & ~game_preferences_tips_off;
                register_game_dialog_controls();
                game_setup setup;
                // The map is loaded only if the setup succeeded. The text for a failure is neither
                // 0 nor 1, so the comparison at the end fails for both passes.
                if (!setup_single_player_game(&setup, 'thkm') || !initialize_vosk_for_new_map(&setup))
                    return std::string("no game");
                // The first frames only build up the lead, so the loop goes on until game time
                // leaves 0, which means the first tick has run. The limit of 60 frames keeps a
                // game that never starts from hanging the test.
                for (int frame = 0; frame < 60 && current_game_data->game_time == 0; frame++)
                    run_game_ticks(1);
                // The status panel's tips button reports its press with the
                // next snapshot the dialogs take.
                input_snapshot idle = {};
                idle.typed_character = idle.key_code = -1;
                process_dialog_events(&idle);
                return std::to_string(tips_dialog_is_open());
            });
        EXPECT_EQ(result.body_result, tips_off ? "0" : "1") << result.standard_error;
    }
}

} // namespace
