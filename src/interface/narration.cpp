/*
 * Plays the narration of a level as a fixed run of phases: a fade from black to the first picture,
 * a wait, a cross-fade to the scrolling text and slides, the main phase and a fade to black, then
 * the level's movie. A single static record holds the dialog, the loaded tags and the clock of the
 * last step, so one narration runs at a time. The phases are paced by real ticks through
 * wait_real_ticks, while the slides follow millisecond times. A narration that cannot be loaded is
 * skipped, but the clean-up and the movie still follow.
 */
#include "interface/narration.h"

#include <chrono>
#include <thread>

#include "base/machine.h"
#include "game/game_data.h"
#include "interface/action_queue.h"
#include "interface/controls/scrolling_text_control.h"
#include "interface/controls/standard_controls.h"
#include "interface/dialogs.h"
#include "interface/game_preferences.h"
#include "interface/interface.h"
#include "render/fonts.h"
#include "shapes/collections.h"
#include "sound/movies.h"
#include "sound/sound_definitions.h"
#include "sound/sound_manager.h"
#include "tags/definitions.h"
#include "tags/string_lists.h"
#include "tags/tag_files.h"
#include "world/mesh.h"

constexpr tag      narration_dialog_id = 'prdi';
constexpr uint16_t narration_dialog_flags = 16;
constexpr tag      collection_group = '.256';
constexpr tag      text_group = 'text';
constexpr tag      sound_group = 'soun';

// set_controls_visible walks ranges of these ids, so 3 to 6 must stay together.
enum : int16_t
{
    black_panel = 1,
    hidden_control = 2,
    scrolling_text = 3,
    title_text = 4,
    slide_picture = 5,
    first_picture = 6
};

enum : int16_t
{
    background_sequence = 0,
    slides_sequence = 2,
    colors_sequence = 3,
    first_picture_sequence = 4
};

constexpr int16_t  title_font_slot = 3;
constexpr int16_t  text_font_slot = 4;
constexpr int16_t  text_style = 150;
constexpr int32_t  fade_steps = 7;
constexpr int32_t  fade_out_steps = 9;
constexpr int32_t  title_wait_ticks = 151;
constexpr int32_t  main_step_ticks = 3;
constexpr int32_t  sound_fade_ticks = 30;
constexpr uint16_t slide_flags = 148;
// A wait for the real tick count gives up after this many milliseconds: a
// frozen clock or stopped sampling never moves it.
constexpr int32_t  tick_wait_limit_milliseconds = 100;

// In the index fields -1 means not loaded, since 0 is a valid index. run_narration_dialog sets
// them before anything is loaded, and release_narration can then run after a partial load.
static struct
{
    dialog_record* dialog;
    int16_t        collection;
    int16_t        titles;
    int16_t        strings;
    int16_t        sound;
    const char*    text;
    int32_t        change_times[maximum_narration_change_times];
    int32_t        change_count;
    uint32_t       start_time;
    // The slide asked for, not the frame shown: with fewer frames than slides, storing the frame
    // would make the main phase set the picture again at each step.
    int16_t        picture;
    int32_t        last_tick; // real tick of the last step
} narration;

static void (*phase_observer)(const char* phase) = nullptr;

void set_narration_phase_observer_for_testing(void (*observer)(const char* phase))
{
    phase_observer = observer;
}

static void enter_phase(const char* phase)
{
    if (phase_observer)
        phase_observer(phase);
}

// "3,4,5" gives 3000, 7000 and 12000. In "2,-5,x,4" the second and third numbers add nothing,
// which gives 2000, 2000, 2000 and 6000. "2.5" counts as 2, as the fraction is skipped.
int32_t read_narration_change_times(const char* name, int32_t size,
                                    int32_t times[maximum_narration_change_times])
{
    constexpr int64_t limit = INT32_MAX;
    int32_t           count = 0;
    int64_t           sum = 0;
    int32_t           position = 0;
    // Without this an empty name would still yield one time of 0.
    if (!name || size <= 0 || !name[0])
        return 0;
    while (count < maximum_narration_change_times) {
        bool    negative = false;
        int64_t seconds = 0;
        while (position < size && name[position] == ' ')
            position++;
        if (position < size && name[position] == '-') {
            negative = true;
            position++;
        }
        while (position < size && name[position] >= '0' && name[position] <= '9') {
            seconds = seconds * 10 + (name[position] - '0');
            // The cap inside the digit loop keeps a long run of digits from overflowing 64 bits.
            if (seconds > limit)
                seconds = limit;
            position++;
        }
        sum += negative ? 0 : seconds * 1000;
        if (sum > limit)
            sum = limit;
        times[count++] = static_cast<int32_t>(sum);
        // Whatever else the number holds runs to the next comma.
        while (position < size && name[position] && name[position] != ',')
            position++;
        // A comma at the very end starts one more number: "3," gives 3000 twice.
        if (position >= size || name[position] != ',')
            break;
        position++;
    }
    return count;
}

static int32_t read_real_ticks()
{
    return current_game_data->real_ticks.load(std::memory_order_relaxed);
}

// Waits until ticks real ticks have passed since the last step, sleeping a
// millisecond at a time; answers the ticks that passed, at least 1 (a given
// up wait counts as one, so timed phases end on a frozen clock too).
static int32_t wait_real_ticks(int32_t ticks)
{
    // The target counts from the last step, so time spent drawing is part of the wait. With the
    // last step at 100 and ticks 3, a call at tick 102 waits for 103, and a call at 105 returns at
    // once with 5.
    const int32_t target = narration.last_tick + ticks;
    for (int32_t waited = 0; waited < tick_wait_limit_milliseconds && read_real_ticks() < target;
         waited++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int32_t now = read_real_ticks();
    const int32_t passed = now - narration.last_tick;
    narration.last_tick = now;
    return passed > 0 ? passed : 1;
}

// One pass of the dialog loop: a main-loop turn, which also keeps the sound
// manager running.
static void run_narration_pass()
{
    run_modal_dialog();
}

// Step of steps from 0 to 0xff00.
static int32_t fade_level(int32_t step, int32_t steps)
{
    // steps must be above 1, or the division fails. With 7 steps, step 3 gives 128, so 0x8000, and
    // step 6 gives 256, held at 255, so 0xff00.
    const int32_t level = step * 256 / (steps - 1);
    return (level > 255 ? 255 : level) << 8;
}

// The pictures keep their alpha (0 to 0xffff) in 16 bits.
static int16_t picture_alpha(int32_t alpha)
{
    // 0xff00 exceeds the signed range; going through the unsigned type keeps its 16 bits, stored
    // as -256.
    return static_cast<int16_t>(static_cast<uint16_t>(alpha));
}

static void set_controls_visible(int16_t first, int16_t last, bool visible)
{
    for (int16_t id = first; id <= last; id++)
        set_dialog_control_visible(narration.dialog, id, visible);
}

static void show_slide(int16_t picture)
{
    const int32_t frames =
        get_sequence_counts(narration.collection, slides_sequence, sequence_count_frames);
    int16_t frame = picture;
    if (frame > frames - 1)
        frame = static_cast<int16_t>(frames > 0 ? frames - 1 : 0);
    set_bitmap_control_picture(narration.dialog, slide_picture, narration.collection,
                               slides_sequence, frame);
    set_bitmap_control_flags(narration.dialog, slide_picture, slide_flags);
    narration.picture = picture;
}

// The slide whose index is the number of change times passed, at most the
// last one.
static int16_t current_slide()
{
    // The unsigned difference stays right when the tick count wraps.
    const uint32_t elapsed = machine_tick_count() - narration.start_time;
    int32_t        passed = 0;
    while (passed < narration.change_count &&
           elapsed >= static_cast<uint32_t>(narration.change_times[passed]))
        passed++;
    // With times 3000, 7000 and 12000, an elapsed 7500 has passed two of them, which gives slide
    // 2. At 12000 the count reaches 3 and is held at 2, so the last time brings no new slide.
    if (passed > narration.change_count - 1)
        passed = narration.change_count > 0 ? narration.change_count - 1 : 0;
    return static_cast<int16_t>(passed);
}

static bool narration_sound_playing()
{
    return narration.sound != -1 && sound_is_playing(narration.sound);
}

static void set_up_controls()
{
    dialog_record* dialog = narration.dialog;
    set_dialog_control_visible(dialog, hidden_control, false);
    set_bitmap_control_flags(dialog, black_panel, 0);
    set_bitmap_control_flags(dialog, first_picture, 0);
    set_dialog_control_active(dialog, first_picture, false);
    const rgb_color title_color = get_collection_color(narration.collection, colors_sequence, 0);
    const rgb_color text_color = get_collection_color(narration.collection, colors_sequence, 1);
    set_static_text(dialog, title_text, get_string_list_text(narration.titles, 0));
    set_static_text_style(dialog, title_text, get_interface_font(title_font_slot), -1,
                          &title_color, text_wrapped | text_shadowed);
    set_scrolling_text(dialog, scrolling_text, text_style, &text_color,
                       get_interface_font(text_font_slot), narration.text);
    // The name is read within the size of its field, so it needs no terminator. Without a slides
    // sequence the count is 0 and slide 0 stays up.
    const sequence_reference* slides = get_sequence_reference(narration.collection, slides_sequence);
    narration.change_count =
        slides && get_collection_sequence_count(narration.collection) > slides_sequence
            ? read_narration_change_times(slides->name, sizeof slides->name, narration.change_times)
            : 0;
}

// Alpha here works as transparency: the panel starts at 0, solid black, and clears as the value
// rises to 0xff00. The first picture serves as the background, and controls 3 to 6 stay hidden
// until the cross-fade.
static void fade_in()
{
    enter_phase("fade in");
    set_dialog_background(narration.dialog, narration.collection, first_picture_sequence);
    set_bitmap_control_color(narration.dialog, black_panel, &rgb_black);
    set_controls_visible(scrolling_text, first_picture, false);
    for (int32_t step = 0; step < fade_steps; step++) {
        if (step > 0)
            wait_real_ticks(1);
        set_bitmap_control_alpha(narration.dialog, black_panel,
                                 picture_alpha(fade_level(step, fade_steps)));
        run_narration_pass();
    }
    set_dialog_control_visible(narration.dialog, black_panel, false);
}

// Counts the ticks that really passed, so slow passes do not lengthen the wait. On a frozen clock
// each pass counts 1 after at least 100 ms, so the 151 passes take some 15 seconds.
static void wait_on_title()
{
    enter_phase("title");
    for (int32_t waited = 0;
         waited < title_wait_ticks && !scrolling_text_dismissed(narration.dialog, scrolling_text);) {
        waited += wait_real_ticks(1);
        run_narration_pass();
    }
}

static void cross_fade()
{
    enter_phase("cross-fade");
    dialog_record* dialog = narration.dialog;
    // The background changes to sequence 0 while control 6, showing the picture that was the
    // background until now, covers it. The switch is thus unseen, and fading control 6 out
    // uncovers the new background. No pass runs between making the controls visible and setting
    // their first alpha.
    set_dialog_background(dialog, narration.collection, background_sequence);
    set_bitmap_control_picture(dialog, first_picture, narration.collection, first_picture_sequence,
                               0);
    set_controls_visible(scrolling_text, first_picture, true);
    for (int32_t step = 0; step < fade_steps; step++) {
        wait_real_ticks(1);
        const int32_t level = fade_level(step, fade_steps);
        set_scrolling_text_fade(dialog, scrolling_text, 0xff00 - level);
        set_bitmap_control_alpha(dialog, slide_picture, picture_alpha(0xff00 - level));
        set_bitmap_control_alpha(dialog, first_picture, picture_alpha(level));
        run_narration_pass();
    }
    set_bitmap_control_color(dialog, first_picture, nullptr);
    set_dialog_control_visible(dialog, first_picture, false);
}

static void run_main_phase()
{
    enter_phase("main");
    // Slide times count from here, so the title wait and the fades take nothing from the first
    // slide.
    narration.start_time = machine_tick_count();
    for (;;) {
        wait_real_ticks(main_step_ticks);
        const int16_t slide = current_slide();
        if (slide != narration.picture)
            show_slide(slide);
        scroll_text_step(narration.dialog, scrolling_text);
        run_narration_pass();
        // The text and the sound must both be over, while a dismissal ends the phase by itself.
        // The test comes after the step, so at least one step runs.
        if ((scrolling_text_finished(narration.dialog, scrolling_text) &&
             !narration_sound_playing()) ||
            scrolling_text_dismissed(narration.dialog, scrolling_text))
            break;
    }
}

static void fade_out()
{
    enter_phase("fade out");
    fade_out_sounds(sound_fade_ticks);
    set_dialog_control_visible(narration.dialog, black_panel, true);
    for (int32_t step = 0; step < fade_out_steps; step++) {
        if (step > 0)
            wait_real_ticks(1);
        // Step 8 reaches 256, held at 255, so over the nine steps the panel goes from 0xff00,
        // clear, to 0, solid black. The text moves on at steps 0, 4 and 8.
        const int32_t level = step * 32 > 255 ? 255 : step * 32;
        set_bitmap_control_alpha(narration.dialog, black_panel, picture_alpha((255 - level) << 8));
        if (step % 4 == 0)
            scroll_text_step(narration.dialog, scrolling_text);
        run_narration_pass();
    }
}

// Loads what the header names; false when a part the screen needs is
// missing (what was loaded stays for release_narration).
static bool load_narration(const mesh_header& header)
{
    // The tags are looked up before loading, so a missing collection or text ends here with
    // nothing loaded.
    if (header.briefing_picture_collection == NONE_TAG || header.briefing_text == NONE_TAG ||
        find_tag(collection_group, header.briefing_picture_collection) == -1 ||
        find_tag(text_group, header.briefing_text) == -1)
        return false;
    narration.collection = load_collection(header.briefing_picture_collection);
    narration.titles = load_optional_string_list(header.map_strings);
    narration.strings = load_optional_string_list(header.briefing_strings);
    const int16_t text = load_text_string(header.briefing_text);
    narration.text = text == -1 ? nullptr : get_text_string(text, nullptr);
    if (header.briefing_narration != NONE_TAG &&
        find_tag(sound_group, header.briefing_narration) != -1)
        narration.sound = resolve_definition_index(&sound_definition_group, header.briefing_narration);
    // Sequences 0 to 3 must exist, because set_up_controls reads the colours from the last of
    // them. The titles and the sound are not asked for.
    return narration.collection != -1 && narration.text &&
           get_collection_sequence_count(narration.collection) > colors_sequence;
}

static void release_narration()
{
    if (narration.dialog)
        dispose_dialog(narration.dialog);
    if (narration.collection != -1)
        unload_collection(narration.collection);
    unload_string_list(narration.titles);
    unload_string_list(narration.strings);
}

static void show_narration(tag scenario_id)
{
    mesh_header header;
    if (!read_mesh_header(scenario_id, &header) || !load_narration(header))
        return;
    narration.dialog =
        new_dialog(narration_dialog_id, nullptr, nullptr, 0, narration_dialog_flags);
    if (!narration.dialog)
        return;
    set_up_controls();
    // Must be set before the first wait; from the zero of the cleared record, that wait would
    // count the clock's whole value as passed.
    narration.last_tick = read_real_ticks();
    show_slide(0);
    mark_scenario_reached(scenario_id);
    if (narration.sound != -1)
        play_background_sound(narration.sound);
    fade_in();
    wait_on_title();
    cross_fade();
    run_main_phase();
    fade_out();
}

void run_narration_dialog(tag scenario_id)
{
    narration = {};
    narration.collection = narration.titles = narration.strings = narration.sound = -1;
    flush_action_queue();
    hide_cursor();
    show_narration(scenario_id);
    release_narration();
    narration = {};
    show_cursor();
    enter_phase("movie");
    play_map_cutscene(scenario_id, 0, get_master_sound_volume());
}
