// Modal runs over the real main loop: the program starts in a child as main
// does, dialogs are written as local tags, and snapshots reach the dialogs
// through the real action queue, one scripted snapshot queued at the end of
// each main-loop turn (the sound manager's update is its last step).
#include "interface/dialogs.h"

#include "base/stand_ins.h"
#include "dialog_test_fixture.h"
#include "game/game_data.h"
#include "game/shell.h"
#include "interface/input_controller_linux.h"
#include "render/render.h"
#include "sound/sound_manager.h"
#include "support/pushed_events.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "tags/local_tags.h"

#include <gtest/gtest.h>

#include <cstring>

namespace dialog_tests {
namespace {

// The next snapshot to queue is script[script_at]. prepare_modal_runs queues the first one itself
// and watch_turns the rest, so the index runs one ahead of the turns ended until the script is
// used up.
std::vector<input_snapshot> script;    // queued one per turn
size_t                      script_at = 0;
int32_t                     turns = 0; // main-loop turns ended
std::vector<std::string>    rendered;  // stand-ins of the world view seen

// A drawn world view runs the post-render callbacks.
void record_rendered_frame(render_view*)
{
    // Keeps the shell state as text, so that a test can tell frames drawn during a modal run, when
    // the state is 6, from frames drawn in any other state.
    rendered.push_back(std::to_string(current_game_data->shell_state));
}

void watch_turns(const char*, const char* function)
{
    // Two observers report through here, so other calls have to be dropped by name; otherwise
    // turns would count calls instead of main-loop turns.
    if (std::strcmp(function, "update_sound_manager") != 0)
        return;
    turns++;
    // A snapshot queued here waits for the next turn, because the current one is ending. Once the
    // script has run out nothing is queued, and the run goes on without input.
    if (script_at < script.size())
        enqueue_input_snapshot(&script[script_at++]);
}

void write_dialog_tag(tag tag_id, const written_dialog& dialog)
{
    std::vector<uint8_t> bytes = write_dialog(dialog);
    int32_t index = create_local_tag_with_id(dialog_tag_group, tag_to_string(tag_id), 1, tag_id);
    // The dialogs are written inside the child, which answers only with its text and exit status,
    // so a failed write ends it at once.
    if (index == -1 || !tag_file_write(&index, 0, static_cast<int32_t>(bytes.size()), bytes.data()))
        std::abort();
}

// Sampling by hand, the turn watcher, and the script.
void prepare_modal_runs(const std::vector<input_snapshot>& snapshots)
{
    // Sampling stops before the queue is flushed; the other way round a sampled snapshot could
    // slip in ahead of the script. The flush also drops scripted snapshots that an earlier run
    // left queued.
    enable_input_sampling(false);
    flush_action_queue();
    script = snapshots;
    script_at = 0;
    turns = 0;
    set_stand_in_observer_for_testing(watch_turns);
    set_sound_call_observer_for_testing(watch_turns);
    // A test may call this more than once in one process, and the callback must not be added twice
    // or each frame would be recorded twice. A failed registration leaves the flag false, so the
    // next call tries again.
    static bool watching_frames = false;
    if (!watching_frames)
        watching_frames = add_post_render_callback(0, record_rendered_frame);
    // Queued before the run starts, so that its first turn already has input: with a key and an
    // idle snapshot, turn 1 takes the key and turn 2 the idle one.
    if (!script.empty())
        enqueue_input_snapshot(&script[script_at++]);
}

// Rectangles are top, left, bottom, right, and those of the controls count from the dialog's
// corner.
const written_dialog two_buttons = {{100, 100, 200, 300},
                                    {test_control(1, {10, 10, 30, 90}), test_control(2, {40, 10, 60, 90})}};

dialog_record* open_two_buttons(tag tag_id, int16_t period, dialog_item_hit_procedure item_hit)
{
    // The tag has to exist before new_dialog looks it up. A modal run leaves the dialog open, so a
    // caller can run it again, as the flash test does. The -1 in the shortcuts asks for no held
    // action: s alone presses 1 and x alone presses 2.
    write_dialog_tag(tag_id, two_buttons);
    dialog_record* dialog = new_dialog(tag_id, item_hit, nullptr, period, dialog_no_background);
    set_dialog_control_shortcut(dialog, 1, 's', -1);
    set_dialog_control_shortcut(dialog, 2, 'x', -1);
    return dialog;
}

void push_quit_event()
{
    SDL_Event event = {};
    event.type = SDL_QUIT;
    SDL_PushEvent(&event);
}

input_snapshot typed(int16_t character)
{
    // One key code serves for every letter, since shortcuts are matched by the typed character.
    return key_snapshot(40, character);
}

class ModalRuns : public testing::Test
{
  protected:
    // Runs body in the started child once the shell has settled, and brings its string back as
    // body_result. Expectations belong after the call, in the parent; the body only builds text.
    started_program_result run(const std::function<std::string()>& body,
                               const std::vector<std::string>& arguments = {"-s", "-c"})
    {
        return run_in_started_program(arguments, home.path(), [&] {
            register_dialog_control_type(test_kind, recording_handler);
            initialize_game_shell();
            // Startup takes several turns and ends in the menu or, with other arguments, in a
            // game. The limit of 100 keeps a start that reaches neither from looping forever.
            for (int turn = 0; turn < 100 && current_game_data->shell_state != shell_state_main_menu &&
                               current_game_data->shell_state != shell_state_game;
                 turn++)
                update_game_shell();
            return body();
        });
    }

    temporary_folder home;
};

TEST_F(ModalRuns, APeriodOfZeroRunsOneTurn)
{
    started_program_result result = run([] {
        open_two_buttons('per0', 0, nullptr);
        prepare_modal_runs({});
        // A run whose period elapses without a hit returns -1. The number of turns is one more
        // than the period: 0 gives 1 turn, 2 gives 3.
        int16_t hit = run_modal_dialog();
        std::string text = std::to_string(hit) + " after " + std::to_string(turns);
        // The observers and the empty script are still in place, so only the count has to start
        // again.
        turns = 0;
        open_two_buttons('per2', 2, nullptr);
        hit = run_modal_dialog();
        return text + "; " + std::to_string(hit) + " after " + std::to_string(turns) +
               ", state " + std::to_string(current_game_data->shell_state);
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "-1 after 1; -1 after 3, state 1");
}

TEST_F(ModalRuns, AFlashingHitEndsTheRunInTheTurnOfItsNinthSnapshot)
{
    started_program_result result = run([] {
        dialog_record* dialog = open_two_buttons('flsh', -1, nullptr);
        find_dialog_control(dialog, 1)->flags |= control_flashes_when_hit;
        std::vector<input_snapshot> snapshots = {typed('s')};
        // One key and 19 idle snapshots, more than the run needs, so that the script cannot run
        // dry before the hit. Turn 1 takes the key, turns 2 to 10 the nine snapshots of the flash,
        // hence 10 turns.
        snapshots.resize(20, snapshot_at());
        prepare_modal_runs(snapshots);
        int16_t     hit = run_modal_dialog();
        std::string text = std::to_string(hit) + " after " + std::to_string(turns);
        // Without the flag the hit comes with the next snapshot.
        prepare_modal_runs({typed('x'), snapshot_at(), snapshot_at()});
        hit = run_modal_dialog();
        return text + "; " + std::to_string(hit) + " after " + std::to_string(turns);
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "1 after 10; 2 after 2");
}

TEST_F(ModalRuns, AQuitRequestedDuringARunActsAfterIt)
{
    started_program_result result = run([] {
        open_two_buttons('quit', 3, nullptr);
        prepare_modal_runs({});
        // The quit event is waiting before the run begins, yet the run still lasts until its
        // period elapses and the shell is back in state 1; the next shell turn then moves to 5.
        push_quit_event();
        run_modal_dialog();
        std::string text = "after the run " + std::to_string(current_game_data->shell_state);
        update_game_shell();
        return text + ", then " + std::to_string(current_game_data->shell_state);
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "after the run 1, then 5");
}

TEST_F(ModalRuns, TheWorldIsDrawnBehindAModalDialogOverAGame)
{
    started_program_result result = run(
        [] {
            std::string text = "state " + std::to_string(current_game_data->shell_state);
            open_two_buttons('game', 4, nullptr);
            prepare_modal_runs({});
            // prepare_modal_runs does not reset this list, so it is emptied here to hold the
            // frames of this run.
            rendered.clear();
            enable_input_sampling(true);
            run_modal_dialog();
            enable_input_sampling(false);
            bool drawn_under_the_dialog = false;
            // One frame recorded in state 6 is enough; frames drawn just before or after the modal
            // state do not count.
            for (const std::string& state : rendered)
                drawn_under_the_dialog |= state == "6";
            return text + (drawn_under_the_dialog ? ", drawn" : ", not drawn") + ", back in " +
                   std::to_string(current_game_data->shell_state);
        },
        {"-s", "-c", "--", "-mesh", "thkm"});
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "state 2, drawn, back in 2");
}

TEST_F(ModalRuns, ADialogRedrawnEveryFrameWaitsWhileAModalDialogRuns)
{
    started_program_result result = run([] {
        write_dialog_tag('evry', {{0, 0, 50, 50}, {test_control(9, {10, 10, 20, 20})}});
        new_dialog('evry', nullptr, nullptr, -1, dialog_no_background | dialog_redraw_every_frame);
        // Out of a game frames are drawn on request, as progress dialogs
        // ask for them; under the modal dialog its focus control asks at
        // each key.
        messages.clear();
        for (int frame = 0; frame < 3; frame++)
            redraw_screen();
        std::string text = "before: " + messages_starting("draw 9");
        // Set before the dialog is opened, because controls are offered the focus at creation and
        // keys go to the control that took it.
        answers.accepts_focus = {1};
        key_hook = redraw_screen;
        open_two_buttons('modl', 2, nullptr);
        prepare_modal_runs({key_snapshot(40), key_snapshot(40), key_snapshot(40)});
        // Drops the draws and focus messages of opening. A period of 2 lasts three turns, one
        // scripted key each, so three key messages without a draw of 9 show that redraws were
        // asked for and left that dialog out.
        messages.clear();
        run_modal_dialog();
        text += "; during: " + messages_starting("draw 9") + "; " + messages_starting("key");
        key_hook = nullptr;
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "before: draw 9 0; draw 9 0; draw 9 0; during: ; key 1 40; key 1 40; key 1 40");
}

// The nested run: the outer dialog's first hit runs an inner dialog modally,
// as a progress poll inside an item-hit procedure does.
std::string nested_trace;

void inner_hit(dialog_record*, int16_t id)
{
    nested_trace += " inner hit " + std::to_string(id);
}

void outer_hit(dialog_record*, int16_t id)
{
    nested_trace += " outer hit " + std::to_string(id);
    if (id != 1)
        return;
    // Opened from inside the outer dialog's report, so the inner run starts while the outer one is
    // still on the stack. Its tag must have been written beforehand.
    dialog_record* inner = new_dialog('innr', inner_hit, nullptr, -1, dialog_no_background);
    set_dialog_control_shortcut(inner, 2, 'b', -1);
    int16_t result = run_modal_dialog();
    // Read after the inner run: the state is still 6, because the outer run goes on, and the saved
    // state is still the menu's 1 and not overwritten with 6.
    nested_trace += " inner run " + std::to_string(result) + " saved " +
                    std::to_string(current_game_data->saved_shell_state) + " state " +
                    std::to_string(current_game_data->shell_state);
    dispose_dialog(inner);
}

TEST_F(ModalRuns, ARunInsideARunReturnsToTheOuterOne)
{
    started_program_result result = run([] {
        write_dialog_tag('innr', two_buttons);
        open_two_buttons('outr', -1, outer_hit);
        // s presses outer 1; its report runs the inner dialog, where b
        // presses inner 2; then x presses outer 2 in the owner's next run.
        prepare_modal_runs({typed('s'), snapshot_at(), typed('b'), snapshot_at(), typed('x'),
                            snapshot_at()});
        // Returns 1, the outer hit, although the inner dialog reported 2 in the meantime. The rest
        // of the script stays queued for the second run.
        int16_t first = run_modal_dialog();
        nested_trace += " | outer run " + std::to_string(first);
        int16_t second = run_modal_dialog();
        nested_trace += " | outer run " + std::to_string(second) + " state " +
                        std::to_string(current_game_data->shell_state);
        return nested_trace;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, " outer hit 1 inner hit 2 inner run 2 saved 1 state 6 | outer "
                                  "run 1 outer hit 2 | outer run 2 state 1");
}

} // namespace
} // namespace dialog_tests
