/*
 * Keeps and draws the text laid over the game view: message log, longer history, prompt bar with
 * its entry line, end banner, captions and choice lists. The outside calls mostly just change one
 * block of state, globals, and draw_interface_messages, run as a post-render callback, turns that
 * state into pictures. Hints are the exception: their text and timing are kept here, but callers
 * fetch them. A posted line goes into both the log, where it fades by the real tick count, and the
 * history, where it stays until pushed out. The block is allocated once at start-up, cleared and
 * filled for each new map, and switched off when the map ends.
 */
#include "interface/interface_messages.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/errors.h"
#include "base/memory_blocks.h"
#include "game/game_data.h"
#include "game/game_evaluation.h"
#include "game/players.h"
#include "game/recording.h"
#include "game/shell.h"
#include "interface/controls/text_edit.h"
#include "interface/input_controller_linux.h"
#include "interface/interface.h"
#include "render/drawing_primitives.h"
#include "render/fonts.h"
#include "render/render.h"
#include "render/screen.h"
#include "shapes/media_coverage.h"
#include "tags/string_lists.h"
#include "world/mesh.h"

// clang-format off
static const byte_swap_code message_history_codes[] = {
    _begin_bs_array, message_history_length,
    _2byte,                     // player
    message_history_text_size,  // text
    _end_bs_array};
// clang-format on

const byte_swap_definition message_history_byte_swap = {
    "message history", message_history_length * int32_t{sizeof(message_history_entry)},
    message_history_codes};

static constexpr int32_t maximum_message_length = 1023;
static constexpr int32_t log_text_size = 4096;
// Sets the size of the lines array. The number of lines really kept is max_lines, which must not
// exceed this, because post_line lets the log grow up to max_lines.
static constexpr int16_t maximum_log_lines = 50;
static constexpr int32_t prompt_size = 129; // 128 characters and a terminator
static constexpr tag     end_text_list_id = 'ince';
static constexpr int16_t text_palette_color = 56;
static constexpr int16_t up_arrow_key_code = 72;
static constexpr int16_t return_key_code = 56;
static constexpr int16_t enter_key_code = 98;
static constexpr int32_t fade_ticks = 15;
static constexpr int32_t caption_fade_ticks = 7;
static constexpr int32_t caret_period = 30;
static constexpr int32_t player_name_length = 31;

// Describes one string of log_text. The strings lie in the same order as the lines, so a line's
// text is found by adding up the lengths of the newer ones.
struct message_line
{
    int16_t player;      // -1 none
    int32_t posted_time; // real ticks
    int32_t length;      // with the terminator
};

// The log keeps two rules: text_used is the sum of the lengths of the first line_count lines, and
// those lines match the strings packed in log_text one for one. Change them together.
struct interface_message_data
{
    int32_t               active;
    // Written afresh at each drawn frame from the state of the up arrow key, so a value set
    // elsewhere lasts until the next frame.
    int16_t               show_log;
    // An index into end_text_list, -1 while the game has not ended.
    int16_t               end_state;
    int16_t               line_count;
    message_line          lines[maximum_log_lines]; // 0 the newest
    // How long a line stays fully visible before its fade begins.
    int32_t               line_ticks;
    int16_t               max_lines;
    int32_t               text_used;
    char                  log_text[log_text_size]; // newest first, as lines
    char                  prompt_title[prompt_size];
    char                  prompt_text[prompt_size];
    int16_t               end_text_list;
    int16_t               entry_state;
    // The tick of opening or of the last change to the text; the caret's blink is counted from
    // here.
    int32_t               entry_edit_time;
    // Owned here: made for each map, and disposed of at the map's end or before the block is
    // cleared.
    text_edit*            entry_line;
    message_history_entry history[message_history_length]; // oldest first
    int16_t               history_count;
};

struct choice_list
{
    int32_t active;
    int16_t kind;
};

// The hint is visible while shown is set and end_time lies ahead. No code here clears shown when
// the time runs out, so test both, as hint_is_shown does.
struct hint_state
{
    int32_t     active;
    int32_t     shown;
    int32_t     end_time;
    int16_t     duration;
    int16_t     index;
    // Points at text held by the string list, not a copy, so it is dropped when the map ends.
    const char* text;
    int32_t     new_hint;
};

struct caption_state
{
    int32_t active;
    int32_t start_time; // -1 or 0: none
    int32_t hold_ticks;
    char    title[prompt_size];
    char    subtitle[prompt_size];
    // Measured once in show_caption with the font of the resolution at that moment, not again for
    // each frame.
    int32_t width;
};

// Cleared as a whole with memset and allocated without a constructor, so members must stay plain
// data for which all zero bytes are a usable value.
struct message_globals
{
    interface_message_data messages;
    choice_list            choices;
    hint_state             hint;
    caption_state          caption;
};

static message_globals* globals = nullptr;
// Kept outside the block so that clearing it for a new map does not set the count back.
static int32_t          captions_shown = 0;

// Answers 0 without game data. The relaxed load is enough because just the number is wanted and no
// other data is read on the strength of it.
static int32_t real_ticks_now()
{
    return current_game_data ? current_game_data->real_ticks.load(std::memory_order_relaxed) : 0;
}

// Cut to size - 1 characters; the rest of the field is zeroed, as history
// entries are stored whole in saved games.
static void copy_text(char* destination, const char* source, int32_t size)
{
    const char*  text = source ? source : "";
    // Stopping at size - 1 leaves at least one zero byte at the end, so size must be 1 or more.
    const size_t length = strnlen(text, static_cast<size_t>(size - 1));
    std::memcpy(destination, text, length);
    std::memset(destination + length, 0, static_cast<size_t>(size) - length);
}

// ---- Posting ----

static void drop_oldest_line(interface_message_data* messages)
{
    // The oldest text is the last in the store, so lowering text_used frees its space without
    // moving a byte. The count goes down first, which makes it the index of the line being
    // dropped. The log must not be empty.
    messages->line_count--;
    messages->text_used -= messages->lines[messages->line_count].length;
}

// Keeps the newest message_history_length messages, moving the others down one place when full.
// Text is cut to the entry's size here, which can be shorter than what the log holds.
static void add_history_entry(interface_message_data* messages, int16_t player, const char* text)
{
    if (messages->history_count == message_history_length) {
        std::memmove(messages->history, messages->history + 1,
                     sizeof(message_history_entry) * (message_history_length - 1));
        messages->history_count--;
    }
    message_history_entry* entry = &messages->history[messages->history_count++];
    entry->player = player;
    copy_text(entry->text, text, message_history_text_size);
}

// Puts a line at the front of the log and at the end of the history. Older lines give way when the
// line limit or the store is reached: four texts of 1023 characters take 4 × 1024 = 4096 bytes, so
// a fifth pushes one out even though six lines are allowed.
static void post_line(int16_t player, const char* text)
{
    if (!globals || !globals->messages.active)
        return;
    interface_message_data* messages = &globals->messages;
    const int32_t           length = static_cast<int32_t>(strnlen(text, maximum_message_length));
    // The loop ends when no line is left: a text never exceeds the store.
    while (messages->line_count > 0 &&
           (length + 1 > log_text_size - messages->text_used ||
            messages->line_count >= messages->max_lines))
        drop_oldest_line(messages);
    // Both moves must come before the new line is written, since slot 0 and the start of the store
    // still hold the previous newest line.
    std::memmove(messages->lines + 1, messages->lines,
                 sizeof(message_line) * static_cast<size_t>(messages->line_count));
    messages->lines[0] = {player, real_ticks_now(), length + 1};
    std::memmove(messages->log_text + length + 1, messages->log_text,
                 static_cast<size_t>(messages->text_used));
    std::memcpy(messages->log_text, text, static_cast<size_t>(length));
    messages->log_text[length] = '\0';
    messages->text_used += length + 1;
    messages->line_count++;
    add_history_entry(messages, player, text);
}

void post_interface_message(const char* format, ...)
{
    char    text[maximum_message_length + 1];
    va_list arguments;
    va_start(arguments, format);
    // Longer text is cut to 1023 characters with its terminator, which is also the most that
    // post_line takes.
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    post_line(-1, text);
}

// The text is posted as it stands, not as a format, so percent signs in what a player typed come
// out unchanged.
void post_player_message(int16_t player, const char* text)
{
    post_line(player, text ? text : "");
}

static void post_shapes_notice(const char* text)
{
    // Passed as an argument rather than as the format, so a percent sign in the notice is not read
    // as a conversion.
    post_interface_message("%s", text);
}

// ---- History ----

void get_message_history(message_history_entry* destination, int16_t* count)
{
    // Cleared first so that the caller gets empty entries and a count of 0 even when there is no
    // block.
    std::memset(destination, 0, sizeof(message_history_entry) * message_history_length);
    *count = 0;
    if (!globals)
        return;
    std::memcpy(destination, globals->messages.history,
                sizeof(message_history_entry) * message_history_length);
    *count = globals->messages.history_count;
}

// Replaces the history with up to message_history_length entries. Call it after the new-map
// set-up, which clears the block, and once the players exist, since player numbers are checked
// against the current count.
void set_message_history(const void* source, int16_t count)
{
    if (!globals || !source)
        return;
    interface_message_data* messages = &globals->messages;
    const auto* entries = static_cast<const message_history_entry*>(source);
    messages->history_count = std::clamp<int16_t>(count, 0, message_history_length);
    for (int16_t n = 0; n < messages->history_count; n++) {
        message_history_entry* entry = &messages->history[n];
        const int16_t          player = entries[n].player;
        // A number that fits no current player becomes -1, so the line is drawn without a name box
        // instead of looking up a player who is not there.
        entry->player = player >= 0 && player < get_player_count() ? player : -1;
        // Copied at a fixed size and then terminated, so the source text need not end in a zero.
        std::memcpy(entry->text, entries[n].text, message_history_text_size - 1);
        entry->text[message_history_text_size - 1] = '\0';
    }
}

// ---- Prompt, entry line, end state, choice list ----

void set_prompt(const char* title, const char* text)
{
    if (!globals)
        return;
    copy_text(globals->messages.prompt_title, title, prompt_size);
    copy_text(globals->messages.prompt_text, text, prompt_size);
}

static bool prompt_shown()
{
    return globals->messages.prompt_title[0] || globals->messages.prompt_text[0];
}

void open_entry_line(const char* text, int16_t maximum_length)
{
    if (!globals || !globals->messages.entry_line)
        return;
    interface_message_data* messages = &globals->messages;
    messages->entry_state = entry_line_typing;
    // Restarts the blink, so the caret is visible as soon as the line opens.
    messages->entry_edit_time = real_ticks_now();
    // The editor's maximum counts the terminator and one byte more.
    set_text_edit_max_length(messages->entry_line, static_cast<int16_t>(maximum_length + 2));
    set_text_edit_text(messages->entry_line, text);
    // Puts both ends of the selection at the end of the text, so typing continues after it.
    set_text_edit_selection(messages->entry_line, text_edit_selection_last,
                            text_edit_selection_last);
}

void close_entry_line()
{
    if (globals)
        globals->messages.entry_state = entry_line_closed;
}

// Leaves the buffer untouched when the line is closed, so look at the returned state before using
// the text. An accepted or cancelled line can still be read until close_entry_line is called.
int16_t read_entry_line(char* buffer, int16_t size)
{
    if (!globals)
        return entry_line_closed;
    interface_message_data* messages = &globals->messages;
    if (messages->entry_state != entry_line_closed && messages->entry_line)
        get_text_edit_text(messages->entry_line, buffer, size);
    return messages->entry_state;
}

int16_t get_entry_line_state()
{
    return globals ? globals->messages.entry_state : int16_t{entry_line_closed};
}

// Returns true when the entry line has taken the input. Return or Enter accepts the text; a mouse
// button cancels it but returns false, leaving the click to the caller. Other input goes to the
// editor and counts as taken even if it changes nothing.
bool handle_entry_line_input(const input_snapshot* snapshot)
{
    if (!globals || globals->messages.entry_state != entry_line_typing ||
        !globals->messages.entry_line)
        return false;
    interface_message_data* messages = &globals->messages;
    if (snapshot->key_code == return_key_code || snapshot->key_code == enter_key_code) {
        messages->entry_state = entry_line_accepted;
        return true;
    }
    if (test_action_flag(snapshot, left_button_action) ||
        test_action_flag(snapshot, right_button_action)) {
        messages->entry_state = entry_line_cancelled;
        return false;
    }
    char before[text_edit_buffer_size];
    std::memcpy(before, messages->entry_line->text, sizeof before);
    text_edit_key(messages->entry_line, snapshot);
    // The whole buffer is compared, so only a change of the text restarts the caret's blink; a key
    // that leaves the text alone does not.
    if (std::memcmp(before, messages->entry_line->text, sizeof before) != 0)
        messages->entry_edit_time = real_ticks_now();
    return true;
}

// The first state set wins: later calls are ignored until the next map puts -1 back.
void set_game_end_state(int16_t state)
{
    if (globals && globals->messages.end_state == -1)
        globals->messages.end_state = state;
}

int16_t get_game_end_state()
{
    return globals ? globals->messages.end_state : -1;
}

void set_choice_list_display(int16_t kind)
{
    if (globals)
        globals->choices.kind = kind;
}

// ---- Hints ----

static int16_t hint_list()
{
    const mesh_header* header = get_mesh_header();
    return header ? header->hint_strings_index : -1;
}

// A replay of a single-player game counts as single player. Needs current_game_data to be set, as
// it is read without a test.
static bool single_player_rules()
{
    const int16_t mode = current_game_data->game_mode;
    return mode == game_mode_single_player || (mode == game_mode_replay && replay_is_single_player());
}

// Outside single-player rules the index and text stay as they were, yet the new-hint flag is still
// raised.
void show_hint(int16_t index)
{
    if (!globals)
        return;
    hint_state* hint = &globals->hint;
    if (single_player_rules()) {
        hint->index = index;
        // String 0 of the list is not a hint, so hint n is string n + 1.
        hint->text = get_string_list_text(hint_list(), int32_t{index} + 1);
        hint->shown = true;
        hint->end_time = real_ticks_now() + hint->duration;
    }
    hint->new_hint = true;
}

void step_hint(bool forward)
{
    if (!globals)
        return;
    const int16_t index = globals->hint.index;
    const int16_t count = count_string_list(hint_list());
    // With 5 strings the hints are 0 to 3, held in strings 1 to 4. From 2 a step forward gives 3;
    // from 3 it is refused, since 3 < 5 - 2 is false. Stepping does not wrap at either end.
    if (forward && index < count - 2)
        show_hint(static_cast<int16_t>(index + 1));
    else if (!forward && index > 0)
        show_hint(static_cast<int16_t>(index - 1));
}

void step_hint_forward()
{
    step_hint(true);
}

int16_t get_hint_index()
{
    return globals ? globals->hint.index : 0;
}

const char* get_hint_text()
{
    // Other games have no hints to show, so the description of the game type stands in for them.
    if (!single_player_rules())
        return get_game_type_description(current_game_data->game_type);
    return globals && globals->hint.text ? globals->hint.text : "";
}

// Stricter than single_player_rules: a replay answers false even when the recorded game was single
// player.
bool hint_available()
{
    return globals && globals->hint.text && globals->hint.text[0] &&
           current_game_data->game_mode == game_mode_single_player;
}

bool get_new_hint_flag()
{
    return globals && globals->hint.new_hint;
}

void set_new_hint_flag(bool on)
{
    if (globals)
        globals->hint.new_hint = on;
}

bool hint_is_shown()
{
    return globals && globals->hint.shown && real_ticks_now() < globals->hint.end_time;
}

// Hiding does not cut the hint off but leaves it 15 ticks; showing restarts the full duration only
// when fewer than 16 remain. With 300 ticks left at tick 700, hiding sets the end to 715. Hiding
// again at 705 changes nothing, as 10 remain, while showing then sets the end to 1305 with a
// duration of 600.
void set_hint_shown(bool on)
{
    if (!globals)
        return;
    hint_state*   hint = &globals->hint;
    const int32_t now = real_ticks_now();
    if (on && hint->end_time - now < 16) {
        hint->shown = true;
        hint->end_time = now + hint->duration;
    } else if (!on && hint->end_time - now > 15) {
        hint->end_time = now + 15;
    }
}

// ---- Captions ----

static bool screen_at_half_resolution()
{
    return !(get_screen_globals()->flags & screen_full_resolution);
}

// A new caption replaces the current one at once. It stays fully visible for the given ticks, then
// fades over caption_fade_ticks.
void show_caption(const char* title, const char* subtitle, int32_t ticks)
{
    if (!globals)
        return;
    caption_state* caption = &globals->caption;
    captions_shown++;
    caption->start_time = real_ticks_now();
    caption->hold_ticks = ticks;
    copy_text(caption->title, title, prompt_size);
    copy_text(caption->subtitle, subtitle, prompt_size);
    const bool    half = screen_at_half_resolution();
    const int16_t font = get_interface_font(half ? interface_font_half_overlay : interface_font_overlay);
    // Title and subtitle share one line, the title at the left and the subtitle at the right; the
    // extra 50 units, 25 at half resolution, keep them apart.
    caption->width = get_text_width(font, -1, caption->title) +
                     get_text_width(font, -1, caption->subtitle) + (half ? 25 : 50);
}

// The count goes up with each caption shown, so a caller can notice a new one by comparing two
// readings.
int32_t get_caption_count()
{
    return captions_shown;
}

// ---- Drawing ----

// The sizes of one frame: full resolution, or halved.
struct overlay_frame
{
    bitmap_data* bitmap;
    bool         half;
    int16_t      width, height;
    int16_t      font;
    int16_t      bottom; // the log's bottom edge
    int32_t      now;
    rgb_color    text_color;
};

// Layout sizes are written for full resolution and must pass through here, or they come out twice
// too large on a halved frame.
static int16_t scaled(const overlay_frame* frame, int16_t full)
{
    return frame->half ? static_cast<int16_t>(full / 2) : full;
}

// Alpha measures transparency here: 0 is solid and 0xffff invisible. Without the limit a value of
// 65536 would wrap to 0 and show a fully faded item as solid.
static uint16_t clamp_alpha(int32_t value)
{
    return static_cast<uint16_t>(std::clamp<int32_t>(value, 0, 0xffff));
}

// Draws and marks the area as changed in one step. Text drawn inside such a box therefore needs no
// marking of its own.
static void fill_and_invalidate(const overlay_frame* frame, const rgb_color* color,
                                const rectangle2d* rectangle, int32_t alpha)
{
    fill_rectangle(frame->bitmap, color, rectangle, nullptr, clamp_alpha(alpha), nullptr);
    invalidate_view_rectangle(rectangle);
}

static void draw_overlay_text(const overlay_frame* frame, const rectangle2d* rectangle,
                              const rgb_color* color, const char* text, uint16_t flags,
                              int32_t alpha)
{
    draw_text(frame->bitmap, nullptr, rectangle, nullptr, frame->font, -1, color, text, flags,
              clamp_alpha(alpha));
}

// A player's name read to at most 31 characters.
static void get_player_name(int16_t player, char name[player_name_length + 1])
{
    const player_data* data = get_player_data(player);
    copy_text(name, data ? data->appearance.name : "", player_name_length + 1);
}

static void draw_log_line(const overlay_frame* frame, int16_t index, int16_t player,
                          const char* text, int32_t fade)
{
    const int16_t height = scaled(frame, 20);
    const int16_t top =
        static_cast<int16_t>(frame->bottom - height - index * (height + scaled(frame, 2)));
    rectangle2d line;
    set_rectangle(&line, 0, top, frame->width, static_cast<int16_t>(top + height));
    const player_data* owner = player >= 0 ? get_player_data(player) : nullptr;
    if (owner) {
        rectangle2d box = line;
        box.right = scaled(frame, 100);
        // The box starts a quarter transparent and goes the remaining three quarters while the
        // text fades, so both vanish together.
        fill_and_invalidate(frame, &owner->appearance.primary_color, &box, 0x4000 + fade * 3 / 4);
        char name[player_name_length + 1];
        get_player_name(player, name);
        draw_overlay_text(frame, &box, &frame->text_color, name,
                          text_right_aligned | text_vertically_centred | text_shadowed, fade);
        line.left = box.right;
    }
    draw_overlay_text(frame, &line, &frame->text_color, text,
                      text_vertically_centred | text_shadowed, fade);
    invalidate_view_rectangle(&line);
}

// Also expires lines, as nothing else drops them by age; while the history is shown instead, faded
// lines wait in the log until this runs again.
static void draw_log(const overlay_frame* frame)
{
    interface_message_data* messages = &globals->messages;
    const char*             text = messages->log_text;
    for (int16_t n = 0; n < messages->line_count; n++) {
        const message_line* line = &messages->lines[n];
        // A line posted at tick 1000 with 90 line ticks is solid up to 1090. At 1095 faded is 5,
        // giving a fade of 5 × 65536 / 15 = 21845, and at 1105 it is dropped.
        const int32_t       faded = frame->now - (line->posted_time + messages->line_ticks);
        if (faded >= fade_ticks) {
            // This line and every older one have faded out.
            while (messages->line_count > n)
                drop_oldest_line(messages);
            return;
        }
        const int32_t fade = faded > 0 ? faded * 65536 / fade_ticks : 0;
        draw_log_line(frame, n, line->player, text, fade);
        // The length includes the terminator, so this lands on the first character of the next
        // older text.
        text += line->length;
    }
}

static void draw_history(const overlay_frame* frame)
{
    const interface_message_data* messages = &globals->messages;
    for (int16_t n = 0; n < messages->history_count; n++) {
        // Entries are stored oldest first, so they are read from the end to put the newest at the
        // bottom, as in the log. They are drawn with no fade whatever their age.
        const message_history_entry* entry = &messages->history[messages->history_count - 1 - n];
        draw_log_line(frame, n, entry->player, entry->text, 0);
    }
}

static void draw_box_at_third(const overlay_frame* frame, int16_t width, rectangle2d* box)
{
    rectangle2d view, size;
    set_rectangle(&view, 0, 0, frame->width, frame->height);
    set_rectangle(&size, 0, 0, width, scaled(frame, 22));
    align_rectangle(&view, &size, box, align_centred_high);
}

static void draw_end_banner(const overlay_frame* frame)
{
    const interface_message_data* messages = &globals->messages;
    rectangle2d                   box;
    draw_box_at_third(frame, scaled(frame, 300), &box);
    const rgb_color red = {0x8000, 0, 0, 0};
    fill_and_invalidate(frame, &red, &box, 0x8000);
    // Makes the text blink in a cycle of 32 ticks: it is left out during ticks 8 to 15 of each
    // cycle and drawn in the other 24. The red box stays throughout.
    if ((frame->now & 0x18) != 8)
        draw_overlay_text(frame, &box, &rgb_white,
                          get_string_list_text(messages->end_text_list, messages->end_state),
                          text_horizontally_centred | text_vertically_centred, 0);
}

static void draw_caption(const overlay_frame* frame)
{
    caption_state* caption = &globals->caption;
    if (caption->start_time <= 0)
        return;
    // Zero or less while the caption is held. Once the fade is over, start_time goes to -1, so
    // later frames leave at the first test.
    const int32_t past_hold = frame->now - (caption->start_time + caption->hold_ticks);
    if (past_hold >= caption_fade_ticks) {
        caption->start_time = -1;
        return;
    }
    const int32_t fade = past_hold > 0 ? past_hold * 65536 / caption_fade_ticks : 0;
    rectangle2d   box;
    draw_box_at_third(frame, static_cast<int16_t>(caption->width), &box);
    // The box starts half transparent, so adding half the text's fade brings both to invisible at
    // the same time.
    fill_and_invalidate(frame, &rgb_black, &box, 0x8000 + fade / 2);
    const uint16_t centred = text_vertically_centred;
    if (!caption->subtitle[0]) {
        draw_overlay_text(frame, &box, &frame->text_color, caption->title,
                          centred | text_horizontally_centred, fade);
        return;
    }
    draw_overlay_text(frame, &box, &frame->text_color, caption->title, centred, fade);
    draw_overlay_text(frame, &box, &frame->text_color, caption->subtitle,
                      centred | text_right_aligned, fade);
}

// The caret's fade for the time since the last edit: shown, two fading
// steps, then hidden until the period ends; -1 hidden.
static int32_t caret_alpha(int32_t since_edit)
{
    // The second remainder keeps the phase within 0 to 29 even for a negative time: -5 gives 25.
    // Phases 20 and 21 then give the two fading steps, 21845 and 43690.
    const int32_t phase = ((since_edit % caret_period) + caret_period) % caret_period;
    if (phase < 20)
        return 0;
    if (phase < 22)
        return (phase - 19) * 0x10000 / 3;
    return -1;
}

// Runs only while a prompt title or text is set, so an open entry line is not visible without one.
// On a frame 480 high the bar spans 454 to 476, and the log, raised by 30, ends at 450.
static void draw_prompt_bar(const overlay_frame* frame)
{
    const interface_message_data* messages = &globals->messages;
    const int16_t                 inset = scaled(frame, 4);
    const int16_t                 bottom = static_cast<int16_t>(frame->height - inset);
    rectangle2d                   bar;
    set_rectangle(&bar, inset, static_cast<int16_t>(bottom - scaled(frame, 22)),
                  static_cast<int16_t>(frame->width - inset), bottom);
    fill_and_invalidate(frame, &rgb_black, &bar, 0x8000);
    const uint16_t centred = text_vertically_centred;
    draw_overlay_text(frame, &bar, &frame->text_color, messages->prompt_title, centred, 0);
    draw_overlay_text(frame, &bar, &frame->text_color, messages->prompt_text,
                      centred | text_right_aligned, 0);
    if (messages->entry_state != entry_line_typing || !messages->entry_line)
        return;
    const int16_t entry_font = get_interface_font(interface_font_entry_line);
    rectangle2d   entry = bar;
    // The typed text starts 3 units after the title, which is why the title's width is measured
    // with the font that drew it.
    entry.left = static_cast<int16_t>(
        bar.left + get_text_width(frame->font, -1, messages->prompt_title) + 3);
    const char* typed = messages->entry_line->text;
    draw_text(frame->bitmap, nullptr, &entry, nullptr, entry_font, -1, &frame->text_color, typed,
              centred, 0);
    const int32_t alpha = caret_alpha(frame->now - messages->entry_edit_time);
    if (alpha < 0)
        return;
    // The caret follows the whole typed text, whatever the editor's selection is.
    entry.left = static_cast<int16_t>(entry.left + get_text_width(entry_font, -1, typed));
    static const char caret[] = {static_cast<char>(0xFF), '\0'};
    draw_text(frame->bitmap, nullptr, &entry, nullptr, entry_font, -1, &frame->text_color, caret,
              centred, clamp_alpha(alpha));
}

static void draw_choice_row(const overlay_frame* frame, int16_t top, const rgb_color* fill,
                            int32_t alpha, const char* text)
{
    const int16_t right = static_cast<int16_t>(frame->width - scaled(frame, 4));
    rectangle2d   row;
    set_rectangle(&row, static_cast<int16_t>(right - scaled(frame, 200)), top, right,
                  static_cast<int16_t>(top + scaled(frame, 22)));
    fill_and_invalidate(frame, fill, &row, alpha);
    draw_overlay_text(frame, &row, &rgb_white, text, text_vertically_centred, 0);
}

static void draw_team_mate_choices(const overlay_frame* frame, int16_t pitch)
{
    const int16_t local_team = get_local_team_index();
    const int16_t local_player = get_local_player_index();
    if (local_team == -1)
        return;
    const int16_t count = get_team_player_count(local_team);
    int16_t       row = 0;
    for (int16_t player = 0; player < get_player_count(); player++) {
        const player_data* data = get_player_data(player);
        // Skipped players do not advance row, so the numbers run on from 1 without gaps and are
        // not player indexes.
        if (player == local_player || data->team != local_team ||
            (data->flags & player_flag_watching))
            continue;
        char name[player_name_length + 1], text[64];
        get_player_name(player, name);
        std::snprintf(text, sizeof text, "%d. %s", row + 1, name);
        // Rows run downwards from a start set by the team's size. With the bottom at 450, a pitch
        // of 26 and a count of 3, row 0 has its top at 372 and row 1 at 398.
        draw_choice_row(frame, static_cast<int16_t>(frame->bottom - (count - row) * pitch),
                        &data->appearance.secondary_color, 0x8000, text);
        row++;
    }
}

static void draw_team_choices(const overlay_frame* frame, int16_t pitch)
{
    const int16_t local_team = get_local_team_index();
    const int16_t teams = get_team_count();
    int16_t       row = 0;
    for (int16_t team = 0; team < teams; team++) {
        const team_data* data = get_team_data(team);
        // Teams passed over here, or for want of a captain, take no number, so the number shown is
        // not the team index.
        if (team == local_team || !data || data->player_count <= 0)
            continue;
        const player_data* captain = get_player_data(data->captain);
        if (!captain)
            continue;
        char name[player_name_length + 1], text[96];
        // A team of one goes by its player's name, a larger one by the team name its captain
        // carries.
        copy_text(name, data->player_count == 1 ? captain->appearance.name
                                                : captain->appearance.team_name,
                  player_name_length + 1);
        const bool allied = local_team != -1 && are_teams_allied(local_team, team);
        std::snprintf(text, sizeof text, "%d. %s%s", row + 1,
                      allied ? get_check_mark_text() : " ", name);
        // The start depends on the number of all teams, not of those listed. With the bottom at
        // 450, a pitch of 26 and 3 teams, row 0 has its top at 450 - 4 × 26 = 346.
        draw_choice_row(frame, static_cast<int16_t>(frame->bottom - (teams - row + 1) * pitch),
                        &captain->appearance.primary_color, 0, text);
        row++;
    }
}

static void draw_choice_list(const overlay_frame* frame)
{
    const int16_t pitch = static_cast<int16_t>(scaled(frame, 22) + scaled(frame, 4));
    if (globals->choices.kind == choice_list_team_mates)
        draw_team_mate_choices(frame, pitch);
    else if (globals->choices.kind == choice_list_teams)
        draw_team_choices(frame, pitch);
}

// Draws after the view is rendered, straight into its destination. All parts share one tick
// reading, so fades and blinks agree within a frame.
static void draw_interface_messages(render_view* view)
{
    if (!globals || !globals->messages.active || !view->destination)
        return;
    interface_message_data* messages = &globals->messages;
    overlay_frame           frame = {};
    frame.bitmap = view->destination;
    frame.half = (view->change_flags & view_change_half_resolution) != 0;
    frame.width = view->destination->width;
    frame.height = view->destination->height;
    frame.font = get_interface_font(frame.half ? interface_font_half_overlay : interface_font_overlay);
    frame.now = real_ticks_now();
    get_interface_palette_color(text_palette_color, &frame.text_color);
    // The log and the choice lists are measured up from this edge, so it is raised to clear the
    // prompt bar when there is one.
    frame.bottom = static_cast<int16_t>(frame.height - (prompt_shown() ? scaled(&frame, 30) : 0));

    messages->show_log = !key_down(up_arrow_key_code);
    if (messages->show_log)
        draw_log(&frame);
    else
        draw_history(&frame);
    // The end banner takes the caption's place, as both use the same box position.
    if (messages->end_state != -1)
        draw_end_banner(&frame);
    else
        draw_caption(&frame);
    if (prompt_shown())
        draw_prompt_bar(&frame);
    if (globals->choices.active && globals->choices.kind != choice_list_hidden)
        draw_choice_list(&frame);
}

// ---- Start-up and maps ----

void initialize_interface_messages()
{
    // Makes a second call harmless: the callback is not added twice and the block is not lost.
    if (globals)
        return;
    globals = static_cast<message_globals*>(allocate_block(sizeof(message_globals)));
    if (!globals)
        return;
    // Leaves active at 0, so nothing is posted or drawn until a map has been set up.
    std::memset(globals, 0, sizeof *globals);
    add_post_render_callback(2, draw_interface_messages);
    set_shapes_message_procedure(post_shapes_notice);
}

// Needs the interface definition loaded first, for the palette colour and the font, and the game
// data and mesh in place, for the first hint.
void initialize_interface_messages_for_new_map()
{
    if (!globals)
        return;
    // Must come before the memset, which would wipe the only pointer to the editor.
    if (globals->messages.entry_line)
        dispose_text_edit(globals->messages.entry_line);
    std::memset(globals, 0, sizeof *globals);
    interface_message_data* messages = &globals->messages;
    messages->active = true;
    messages->show_log = true;
    messages->end_state = -1;
    // Must lie between 1 and maximum_log_lines for post_line to keep within the lines array.
    messages->max_lines = 6;
    messages->line_ticks = 90;
    rectangle2d interface_rectangle, box;
    get_interface_rectangle(&interface_rectangle);
    set_rectangle(&box, 0, 0, rectangle_width(&interface_rectangle), 22);
    messages->entry_line = new_text_edit(&box, edit_no_frame);
    if (messages->entry_line) {
        rgb_color color;
        get_interface_palette_color(text_palette_color, &color);
        set_text_edit_style(messages->entry_line, get_interface_font(interface_font_entry_line),
                            text_vertically_centred, &color);
        // Room for 100 characters by the same rule of two more that open_entry_line uses, which
        // sets its own limit at each opening.
        set_text_edit_max_length(messages->entry_line, 102);
    }
    messages->end_text_list = load_optional_string_list(end_text_list_id);
    globals->choices = {true, choice_list_hidden};
    globals->caption.active = true;
    globals->caption.start_time = -1;
    globals->caption.hold_ticks = 15;
    globals->hint.active = true;
    globals->hint.duration = 600;
    // Must follow the setting of duration, from which the hint's end time is worked out.
    show_hint(0);
}

// Switches things off without clearing them: the history, its count and the end state can still be
// read until the next map is set up.
void dispose_interface_messages_for_map()
{
    if (!globals)
        return;
    interface_message_data* messages = &globals->messages;
    messages->active = false;
    if (messages->entry_line)
        dispose_text_edit(messages->entry_line);
    // Cleared so that the next map's set-up does not dispose of the same editor again.
    messages->entry_line = nullptr;
    messages->entry_state = entry_line_closed;
    globals->choices.active = false;
    globals->caption.active = false;
    globals->hint.active = false;
    globals->hint.text = nullptr;
}
