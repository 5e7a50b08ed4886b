/*
 * Keeps one dialog on screen during long work and turns step counts or amounts done into a bar of
 * 0 to 256. The map-loading, saved-game and transfer wrappers set up the shared progress record
 * and do much of their dialog work through run_progress_operation, which the tag files also
 * receive at start-up. Each family goes begin, then step or update, then end; since they share one
 * dialog and one counter, opening a second closes the first. When no dialog could be made, the
 * later calls of a family do nothing.
 */
#include "interface/progress_dialog.h"

#include <cstring>

#include "base/machine.h"
#include "game/preferences.h"
#include "game/recording.h"
#include "game/shell.h"
#include "interface/controls/standard_controls.h"
#include "interface/controls/value_controls.h"
#include "interface/dialogs.h"
#include "shapes/collections.h"
#include "tags/string_lists.h"
#include "tags/tag_file_writer.h"
#include "tags/tag_files.h"

constexpr tag bar_dialog = 'prdb';
constexpr tag no_bar_dialog = 'prdn';
constexpr tag bar_background = 'inbp';
constexpr tag no_bar_background = 'innb';
constexpr tag progress_strings = 'in05';
constexpr uint16_t progress_dialog_flags =
    dialog_clears_drawing_area | dialog_centred | dialog_modal_kind;

enum : int16_t
{
    main_line = 1,
    cancel_button = 2,
    progress_bar = 3,
    second_line = 4
};

enum : int32_t
{
    map_loading_string = 0,
    saved_game_string = 1,
    tag_cache_string = 2
};

constexpr int16_t  default_expected_steps = 41;
constexpr int32_t  full_bar = 256;
constexpr uint32_t redraw_delay_ms = 5000;
constexpr int32_t  line_size = 256;
constexpr int32_t  map_name_size = 64;

// The codes walk the record field by field: one element of two 2-byte fields and one 4-byte field,
// which adds up to the 8 bytes of progress_preferences. A change to the struct needs the same
// change here.
static const byte_swap_code progress_preferences_codes[] = {
    _begin_bs_array, 1, _2byte, _2byte, _4byte, _end_bs_array};

const byte_swap_definition progress_preferences_byte_swap = {
    "progress preferences", sizeof(progress_preferences), progress_preferences_codes};

static preferences_definition progress_preferences_definition = {
    "progress", sizeof(progress_preferences), 1, set_default_progress_preferences, nullptr,
    &progress_preferences_byte_swap, nullptr};

// steps and expected_steps serve both the map-loading and the saved-game counter, so a begin call
// must set them before the first step. opened_at times the delayed drawing, started_at the
// duration that is saved.
static struct
{
    dialog_record* dialog;
    bool           redraws_delayed;
    uint32_t       opened_at;
    int16_t        expected_steps;
    int32_t        steps;
    // Set when the last load kept a step count of 0: there is nothing to scale by, so the dialog
    // without a bar is used while steps are still counted.
    bool           no_estimate;
    uint32_t       started_at;
    int32_t        transfer_total;
    char           transfer_text[line_size];
    char           text[line_size];
} progress = {};

void set_default_progress_preferences(void* record)
{
    auto* preferences = static_cast<progress_preferences*>(record);
    std::memset(preferences, 0, sizeof *preferences);
    preferences->steps = default_expected_steps;
}

// ---- The controls ----

static void show_line(int16_t id, const char* text)
{
    set_static_text(progress.dialog, id, text ? text : "");
}

// The value is clamped here: the bar's setter takes 16 bits, and a long load's
// steps × 256 would wrap to a negative (empty) bar.
static void show_bar(int32_t value)
{
    int16_t clamped = static_cast<int16_t>(value < 0 ? 0 : value > full_bar ? full_bar : value);
    set_progress_value(progress.dialog, progress_bar, clamped);
}

// ---- The operations ----

static void close_progress_dialog()
{
    if (!progress.dialog)
        return;
    dispose_dialog(progress.dialog);
    progress.dialog = nullptr;
}

// A dialog already open is closed first: it would otherwise stay in the
// dialog list, drawn for ever.
static void open_progress_dialog(tag dialog_id, tag background, const char* text, bool delayed)
{
    close_progress_dialog();
    progress.dialog = new_dialog(dialog_id, nullptr, nullptr, 0, progress_dialog_flags);
    if (!progress.dialog)
        return;
    progress.redraws_delayed = delayed;
    progress.opened_at = machine_tick_count();
    show_line(main_line, text ? text : "Loading...");
    set_dialog_background(progress.dialog, load_collection(background),
                          progress.dialog->background_sequence);
}

// Opening and closing work without a dialog, so they are handled first; the operations from poll
// to redraw need one and return 0 without it, as does a number outside the range. Only a poll can
// return 1.
static int32_t run_progress_operation(int16_t operation, const char* text, int32_t value)
{
    switch (operation) {
    case progress_open:
        open_progress_dialog(bar_dialog, bar_background, text, false);
        return 0;
    case progress_open_without_bar:
        open_progress_dialog(no_bar_dialog, no_bar_background, text, false);
        return 0;
    case progress_open_delayed:
        open_progress_dialog(bar_dialog, bar_background, text, true);
        if (progress.dialog)
            set_dialog_control_visible(progress.dialog, cancel_button, false);
        return 0;
    case progress_close:
        close_progress_dialog();
        return 0;
    default:
        break;
    }
    if (!progress.dialog || operation < progress_poll || operation > progress_redraw)
        return 0;
    switch (operation) {
    case progress_poll:
        // A single pass of the modal dialog, so the caller keeps its own loop running and must
        // poll again for the next chance to cancel.
        return run_modal_dialog() == cancel_button ? 1 : 0;
    case progress_set_value:
        show_bar(value);
        return 0;
    case progress_set_text:
        show_line(main_line, text);
        return 0;
    // A delayed dialog opened at tick 1000 skips redraws up to tick 6000 and takes them from 6001;
    // the unsigned difference stays right when the tick count wraps.
    default: {
        // The delayed dialog exists at once (a cancel poll works) but is drawn
        // only when the job is long enough to be seen.
        if (progress.redraws_delayed &&
            machine_tick_count() - progress.opened_at <= redraw_delay_ms)
            return 0;
        rectangle2d dirty;
        bool        clear_first;
        if (get_dialogs_dirty_rect(&dirty, &clear_first))
            redraw_screen();
        return 0;
    }
    }
}

// ---- Steps ----

static void show_steps()
{
    // With 41 expected steps, step 20 gives 20 × 256 / 41 = 124, and step 50 gives 312, which
    // show_bar cuts to 256. An expected count of 0 or less falls back to 41, so the division never
    // meets a zero.
    int32_t expected = progress.expected_steps > 0 ? progress.expected_steps
                                                   : default_expected_steps;
    show_bar(progress.steps * full_bar / expected);
}

static void step_map_loading()
{
    if (!progress.dialog)
        return;
    // Counted even when no bar is shown: end_loading_progress keeps this number as the next load's
    // estimate.
    progress.steps++;
    if (!progress.no_estimate)
        show_steps();
    run_progress_operation(progress_redraw, nullptr, 0);
}

// Formats an 'in05' line with one name: the format comes from tag data.
static void format_progress_line(int32_t entry, const char* name)
{
    int16_t                    strings = load_string_list(progress_strings);
    const data_format_argument argument = {'s', name, 0};
    format_data_text(progress.text, sizeof progress.text, get_string_list_text(strings, entry),
                     &argument, 1);
}

void initialize_progress_dialog()
{
    set_tag_files_progress_procedures(run_progress_operation, step_map_loading);
}

void begin_loading_progress(tag map_id, bool show_cache_line)
{
    int16_t strings = load_string_list(progress_strings);
    const auto* stored =
        static_cast<progress_preferences*>(load_preferences(&progress_preferences_definition));
    progress.expected_steps = stored ? stored->steps : default_expected_steps;
    dispose_preferences(&progress_preferences_definition);
    progress.steps = 0;
    progress.no_estimate = progress.expected_steps == 0;
    progress.started_at = machine_tick_count();

    char name[map_name_size] = {};
    if (read_mesh_name(map_id, name))
        format_progress_line(map_loading_string, name);
    else
        progress.text[0] = '\0';
    run_progress_operation(progress.no_estimate ? progress_open_without_bar : progress_open,
                           progress.text, 0);
    if (!progress.dialog)
        return;
    // step_map_loading only redraws and never polls, so a cancel button would have no effect here.
    set_dialog_control_visible(progress.dialog, cancel_button, false);
    if (show_cache_line)
        show_line(second_line, get_string_list_text(strings, tag_cache_string));
}

void clear_loading_progress_text()
{
    if (!progress.dialog)
        return;
    show_line(second_line, "");
    // Starting at -1 lets the step below bring the count to 0, which draws an empty bar at once.
    // The count that end_loading_progress saves then covers only the steps after this call.
    progress.steps = -1;
    step_map_loading();
}

void end_loading_progress()
{
    if (!progress.dialog)
        return;
    auto* stored =
        static_cast<progress_preferences*>(load_preferences(&progress_preferences_definition));
    if (stored) {
        // Saved before the record is disposed, and only when a dialog is open, so a load without
        // one leaves the earlier estimate in place.
        stored->steps = static_cast<int16_t>(progress.steps);
        stored->milliseconds = static_cast<int32_t>(machine_tick_count() - progress.started_at);
        save_preferences(&progress_preferences_definition);
        dispose_preferences(&progress_preferences_definition);
    }
    close_progress_dialog();
}

// ---- Saved games ----

void begin_saved_game_progress(int32_t chunk_count)
{
    progress.expected_steps = static_cast<int16_t>(chunk_count);
    progress.steps = 0;
    progress.no_estimate = false;
    format_progress_line(saved_game_string, get_current_recording_name());
    run_progress_operation(progress_open, progress.text, 0);
    if (progress.dialog)
        set_dialog_control_visible(progress.dialog, cancel_button, false);
}

void step_saved_game_progress()
{
    if (!progress.dialog)
        return;
    // One step per chunk fills the bar: with a chunk_count of 8, the second step gives 2 × 256 / 8
    // = 64.
    progress.steps++;
    show_steps();
    run_progress_operation(progress_redraw, nullptr, 0);
}

void end_saved_game_progress()
{
    run_progress_operation(progress_close, nullptr, 0);
}

// ---- Transfers ----

void begin_transfer_progress(const char* text, int32_t total)
{
    progress.no_estimate = false;
    progress.steps = 0;
    progress.started_at = machine_tick_count();
    run_progress_operation(progress_open, text, 0);
    if (!progress.dialog)
        return;
    set_dialog_control_active(progress.dialog, cancel_button, true);
    progress.transfer_total = total;
    copy_string(progress.transfer_text, text ? text : "", sizeof progress.transfer_text);
}

// A total of 0 or less (it comes from the update server) gives an empty bar.
bool update_transfer_progress(int32_t done, const char* text)
{
    if (!progress.dialog)
        return false;
    // Computed in floating point because done × 256 would overflow 32 bits for a large transfer.
    // 300 of 1200 gives 0.25 and a bar of 64.
    double fraction =
        progress.transfer_total > 0 ? static_cast<double>(done) / progress.transfer_total : 0.0;
    if (fraction != 0.0) {
        double bar = fraction * full_bar;
        show_bar(bar >= full_bar ? full_bar : bar <= 0 ? 0 : static_cast<int32_t>(bar));
        run_progress_operation(progress_redraw, nullptr, 0);
    }
    // The line is set only when the text differs from the last one shown, which the copy in
    // transfer_text remembers.
    if (text && std::strcmp(text, progress.transfer_text) != 0) {
        run_progress_operation(progress_set_text, text, 0);
        copy_string(progress.transfer_text, text, sizeof progress.transfer_text);
    }
    return run_progress_operation(progress_poll, nullptr, 0) != 0;
}

void end_transfer_progress()
{
    run_progress_operation(progress_close, nullptr, 0);
}

dialog_record* get_progress_dialog()
{
    return progress.dialog;
}
