#include "interface/end_of_level.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/machine.h"
#include "game/game_data.h"
#include "game/main_menu.h"
#include "game/recording.h"
#include "game/recording_dialogs.h"
#include "game/shell.h"
#include "interface/action_queue.h"
#include "interface/controls/scrolling_text_control.h"
#include "interface/controls/standard_controls.h"
#include "interface/dialogs.h"
#include "interface/game_preferences.h"
#include "interface/post_game_dialog.h"
#include "shapes/collections.h"
#include "sound/sound_definitions.h"
#include "sound/sound_manager.h"
#include "tags/definitions.h"
#include "tags/tag_file_formats.h"
#include "tags/tag_files.h"
#include "units/monster_initializers.h"
#include "world/mesh.h"

static int16_t last_game_outcome = game_outcome_none;

void set_last_game_outcome(int16_t outcome)
{
    last_game_outcome = outcome;
}

int16_t get_last_game_outcome()
{
    return last_game_outcome;
}

static constexpr tag end_of_level_dialog = 'epdi';
static constexpr tag ending_tag = 'inge'; // the ending's dialog and collection
static constexpr tag victory_sound = 'wisc';
static constexpr tag defeat_sound = 'losc';
static constexpr tag tutorial_level = '00tm';

// Controls of 'epdi'; the sequence's results are these numbers.
enum : int16_t
{
    end_picture = 1, // the black over the picture, for the fades
    end_next_level = 2,
    end_restore = 3,
    end_replay = 4,
    end_main_menu = 5,
    end_go_on = 6,
    end_report = 7,
    end_save_film = 9
};

// Picture sequences of the end-picture collection.
enum : int16_t
{
    victory_picture = 0,
    defeat_picture = 1,
    report_colors = 2 // pixels 0-2 of its first row: title, first row, other rows
};

static constexpr int16_t ending_text = 1;
static constexpr int32_t ending_pass_ticks = 4;
static constexpr int16_t fade_steps = 9;

// ---- Waiting for the real-tick count ----

static int32_t real_ticks()
{
    return current_game_data->real_ticks.load(std::memory_order_relaxed);
}

// Sleeps a millisecond at a time until the count has advanced ticks past
// since. A frozen clock or disabled input sampling stops the count, so each
// tick is waited for at most 100 ms. Answers the count reached.
static int32_t wait_for_real_ticks(int32_t since, int32_t ticks)
{
    for (int32_t waited = 0; waited < ticks * 100 && real_ticks() - since < ticks; waited++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return real_ticks();
}

// ---- The 'epdi' screen ----

struct end_screen
{
    dialog_record* dialog;
    int16_t        collection;
    int16_t        result; // -1 none
    bool           done;
};

// One modal pass; true when it took a control as the result.
static bool run_end_screen_pass(end_screen* screen)
{
    int16_t hit = run_modal_dialog();
    switch (hit) {
    case -1:
    case end_picture:
    case end_report:
    case 8:
        return false;
    case end_save_film:
        if (save_last_recording_as(nullptr))
            set_dialog_control_active(screen->dialog, end_save_film, false);
        return false;
    default:
        screen->result = hit;
        screen->done = true;
        return true;
    }
}

// Nine steps one real tick apart, black over the picture at fade levels
// from opaque to clear (in) or back (out); stops at a result taken.
static void fade_end_screen(end_screen* screen, bool in)
{
    const rgb_color black = {0, 0, 0, 0};
    set_bitmap_control_color(screen->dialog, end_picture, &black);
    int32_t tick = real_ticks();
    for (int16_t k = 0; k < fade_steps; k++) {
        if (k > 0)
            tick = wait_for_real_ticks(tick, 1);
        int32_t level = std::min(k * 32, 255);
        if (!in)
            level = 255 - level;
        set_bitmap_control_alpha(screen->dialog, end_picture, static_cast<int16_t>(level * 256));
        if (run_end_screen_pass(screen))
            break;
    }
    set_bitmap_control_color(screen->dialog, end_picture, nullptr);
}

static bool collection_has_sequence(int16_t collection, int16_t sequence)
{
    return collection != -1 && sequence >= 0 &&
           sequence < get_collection_sequence_count(collection) &&
           get_sequence_bitmap_index(collection, sequence, 0, 0, nullptr, nullptr) != -1;
}

static void play_end_screen_sound(tag sound)
{
    if (find_tag('amso', sound) == -1)
        return;
    int16_t index = resolve_definition_index(&ambient_sound_definition_group, sound);
    if (index != -1)
        set_ambient_sound(index);
}

static void set_end_screen_report_colors(dialog_record* dialog, int16_t collection)
{
    if (!collection_has_sequence(collection, report_colors))
        return;
    rgb_color colors[3];
    for (int16_t x = 0; x < 3; x++)
        colors[x] = get_collection_color(collection, report_colors, x);
    set_report_colors(dialog, end_report, &colors[0], &colors[1], &colors[2]);
}

// The buttons and sound of the outcome.
static void lay_out_end_screen(dialog_record* dialog, bool victory_layout)
{
    set_dialog_control_visible(dialog, end_go_on, false);
    if (victory_layout) {
        set_dialog_control_visible(dialog, end_restore, false);
        set_dialog_control_visible(dialog, end_replay, false);
        set_dialog_default_control(dialog, end_next_level);
        play_end_screen_sound(victory_sound);
    } else {
        bool saved = last_saved_game_exists();
        set_dialog_control_visible(dialog, end_next_level, false);
        set_dialog_control_visible(dialog, end_restore, saved);
        set_dialog_default_control(dialog, saved ? end_restore : end_replay);
        set_dialog_control_visible(dialog, end_go_on,
                                   last_game_outcome == game_outcome_failed_victory);
        play_end_screen_sound(defeat_sound);
    }
    set_dialog_cancel_control(dialog, end_main_menu);
}

// The picture fades in, waits for a choice and fades out; the control
// chosen, or default_result when the dialog is missing.
static int16_t run_end_picture_screen(int16_t collection, int16_t sequence, int16_t default_result)
{
    if (find_tag(dialog_tag_group, end_of_level_dialog) == -1)
        return default_result;
    end_screen screen = {new_dialog(end_of_level_dialog, nullptr, nullptr, 0, dialog_centred),
                         collection, -1, false};
    if (!screen.dialog)
        return default_result;
    lay_out_end_screen(screen.dialog, sequence == victory_picture);
    // A dialog from other data that lacks its default button would hold
    // the player for ever: it counts as none.
    if (!find_dialog_control(screen.dialog, get_dialog_default_control(screen.dialog))) {
        dispose_dialog(screen.dialog);
        return default_result;
    }
    set_dialog_background(screen.dialog, collection, sequence);
    set_bitmap_control_flags(screen.dialog, end_picture, 0);
    set_dialog_control_active(screen.dialog, end_picture, false);
    set_end_screen_report_colors(screen.dialog, collection);
    fade_end_screen(&screen, true);
    int32_t tick = real_ticks();
    while (!screen.done) {
        tick = wait_for_real_ticks(tick, 1);
        run_end_screen_pass(&screen);
    }
    fade_end_screen(&screen, false);
    dispose_dialog(screen.dialog);
    return screen.result;
}

// ---- The ending screen ----

// Modal passes a few ticks apart until the player dismisses the text, which
// moves up a pixel at each pass: without the steps it would stay below the
// control, unseen.
static void run_ending_screen()
{
    flush_action_queue();
    hide_cursor();
    int16_t collection = find_tag('.256', ending_tag) != -1 ? load_collection(ending_tag) : -1;
    dialog_record* dialog = collection != -1 && find_tag(dialog_tag_group, ending_tag) != -1
                                ? new_dialog(ending_tag, nullptr, nullptr, 0, dialog_centred)
                                : nullptr;
    if (dialog) {
        set_dialog_background(dialog, collection, 0);
        int32_t tick = real_ticks();
        run_modal_dialog();
        while (!scrolling_text_dismissed(dialog, ending_text)) {
            tick = wait_for_real_ticks(tick, ending_pass_ticks);
            scroll_text_step(dialog, ending_text);
            run_modal_dialog();
        }
        dispose_dialog(dialog);
    }
    show_cursor();
}

// ---- The sequence ----

static bool mesh_is_base_data(tag scenario_id)
{
    tag_info info;
    int32_t  index = find_tag('mesh', scenario_id);
    return index != -1 && get_tag_info(index, &info) && info.file_type == tag_file_type_base_data;
}

static void start_level_or_main_menu(tag level)
{
    if (level == NONE_TAG)
        set_next_shell_state(shell_state_main_menu);
    else
        start_single_player_level(level, false);
}

void run_end_of_level_sequence(tag scenario_id)
{
    flush_action_queue();
    mesh_header header;
    if (!read_mesh_header(scenario_id, &header)) {
        set_next_shell_state(shell_state_main_menu);
        return;
    }
    const int16_t outcome = last_game_outcome;
    const tag     successor_a = header.reached_level;
    const tag     successor_b = header.tested_level;
    int16_t       collection = header.end_picture_collection != NONE_TAG
                                   ? load_collection(header.end_picture_collection)
                                   : -1;
    int16_t       sequence = -1, result = -1;
    if (outcome == game_outcome_victory ||
        (outcome == game_outcome_failed_victory && successor_b != NONE_TAG)) {
        sequence = victory_picture;
        result = end_next_level;
    } else if (outcome == game_outcome_failed_victory || outcome == game_outcome_defeat) {
        sequence = defeat_picture;
        result = end_restore;
    }
    if (outcome == game_outcome_victory && successor_a != NONE_TAG)
        mark_scenario_reached(successor_a);
    if (scenario_id == tutorial_level) {
        set_next_shell_state(shell_state_main_menu);
        return;
    }
    if ((outcome == game_outcome_victory || outcome == game_outcome_failed_victory) &&
        successor_a == NONE_TAG && mesh_is_base_data(scenario_id)) {
        run_ending_screen();
        set_next_shell_state(shell_state_main_menu);
        return;
    }
    if (sequence != -1 && collection_has_sequence(collection, sequence))
        result = run_end_picture_screen(collection, sequence, result);
    switch (result) {
    case end_next_level:
        start_level_or_main_menu(outcome == game_outcome_failed_victory ? successor_b
                                                                        : successor_a);
        break;
    case end_go_on:
        start_level_or_main_menu(successor_a);
        break;
    case end_replay:
        start_single_player_level(scenario_id, true);
        break;
    case end_main_menu:
        set_next_shell_state(shell_state_main_menu);
        break;
    default:
        if (!last_saved_game_exists()) {
            clear_monster_initializers();
            start_single_player_level(scenario_id, false);
        } else if (!reload_last_saved_game()) {
            // A saved game that cannot be opened requests nothing: without
            // this the shell would stay on an empty screen.
            set_next_shell_state(shell_state_main_menu);
        }
        break;
    }
}
