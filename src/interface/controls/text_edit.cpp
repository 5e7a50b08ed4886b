/*
 * Edits one line of text held in a fixed buffer, and wraps that editor as dialog controls. Key
 * snapshots reach text_edit_key, which deletes, moves the selection, uses the clipboard or hands a
 * character to type_character. Pasting changes no text directly: it queues snapshots that come
 * back later as ordinary typing and meet the same limits. The control handlers share one message
 * function, find the text_edit in the control's data, and add focus, clicks and caret blinking.
 * Text, selection and bounds live in the text_edit; the only global state is the pair of clipboard
 * conversion tables, filled on first use.
 */
#include "interface/controls/text_edit.h"

#include <iconv.h>

#include <algorithm>
#include <cstring>

#include "base/machine.h"
#include "base/memory_blocks.h"
#include "base/text_characters.h"
#include "interface/controls/control_frames.h"
#include "interface/interface.h"
#include "platform/window_system.h"
#include "render/drawing_primitives.h"
#include "render/fonts.h"
#include "shapes/shading_tables.h"
#include "tags/string_lists.h"

constexpr uint32_t text_edit_signature = 'edit';
constexpr uint32_t freed_signature = 'bad ';
constexpr int32_t  initial_text_flags = 34; // shadowed, vertically centred
constexpr char     password_character = static_cast<char>(165);
// Must differ from -1 and from the editing keys below, or text_edit_key would act on a pasted
// character as a key instead of typing it.
constexpr int16_t  pasted_key_code = 45;
constexpr tag      key_names_list = 'inkn';
constexpr uint32_t blink_period = 1000; // milliseconds
// The caret is visible for the first half of each blink period.
constexpr uint32_t blink_shown = 500;

// Compared with the snapshot's key_code, which is separate from its typed_character.
enum : int16_t
{
    key_backspace = 29,
    key_tab = 30,
    key_left = 74,
    key_right = 75,
    key_home = 77,
    key_delete = 79,
    key_end = 80
};

static const rgb_color black = {0, 0, 0, 0};
static const rgb_color white = {0xffff, 0xffff, 0xffff, 0};

// ---- Text helpers ----

static int16_t text_length(const text_edit* edit)
{
    // The search stops at 255 bytes, so the result stays inside the buffer even without a
    // terminator and fits an int16_t.
    return static_cast<int16_t>(strnlen(edit->text, text_edit_buffer_size - 1));
}

static int16_t previous_position(const text_edit* edit, int16_t position)
{
    int32_t at = position;
    get_previous_character(edit->text, &at);
    return static_cast<int16_t>(at);
}

// A lead byte at the very end has no trail: never step past the text.
static int16_t next_position(const text_edit* edit, int16_t position)
{
    int32_t at = position;
    get_next_character(edit->text, &at);
    return static_cast<int16_t>(std::min<int32_t>(at, text_length(edit)));
}

// The number of bytes of text that fit in limit bytes without cutting a
// two-byte character.
static int32_t fitting_length(const char* text, int32_t limit)
{
    // Advances by whole characters and stops before one that would cross the limit. With limit 255
    // and a two-byte character starting at byte 254, next becomes 256, so the result is 254.
    int32_t length = 0;
    while (length < limit && text[length]) {
        int32_t next = length;
        get_next_character(text, &next);
        if (next > limit)
            break;
        length = next;
    }
    return length;
}

// Removes bytes start up to but not including end, and leaves a caret at start. Positions are
// clamped to the text, and an end before start removes nothing.
static void delete_range(text_edit* edit, int16_t start, int16_t end)
{
    int16_t length = text_length(edit);
    start = std::clamp<int16_t>(start, 0, length);
    end = std::clamp<int16_t>(end, start, length);
    // The extra byte moves the terminator along. For "abcdef" with 2 and 4, three bytes ("ef" and
    // the terminator) move to position 2, giving "abef".
    std::memmove(edit->text + start, edit->text + end, static_cast<size_t>(length - end + 1));
    edit->selection_start = edit->selection_end = start;
}

// The result tells delete_key whether a selection took up the key press; with a mere caret the
// text is left alone.
static bool delete_selection(text_edit* edit)
{
    if (edit->selection_start == edit->selection_end)
        return false;
    delete_range(edit, edit->selection_start, edit->selection_end);
    return true;
}

// ---- Clipboard ----

// The clipboard speaks Latin-1 and the fonts draw Mac OS Roman: one table
// each way, built once through iconv, '?' for what the other set lacks.
static struct
{
    bool    built;
    uint8_t to_fonts[256];
    uint8_t to_clipboard[256];
} conversion;

// Fills all 256 entries one byte at a time. ASCII maps to itself; a higher byte starts as '?' and
// is replaced only when iconv turns it into exactly one byte.
static void build_conversion_table(const char* to, const char* from, uint8_t* table)
{
    iconv_t converter = iconv_open(to, from);
    for (int32_t byte = 0; byte < 256; byte++) {
        table[byte] = byte < 128 ? static_cast<uint8_t>(byte) : '?';
        // If iconv has no such conversion the table is still usable: ASCII passes through and
        // every higher byte stays '?'.
        if (byte < 128 || converter == reinterpret_cast<iconv_t>(-1))
            continue;
        char   in = static_cast<char>(byte);
        char   out[8];
        char*  in_pointer = &in;
        char*  out_pointer = out;
        size_t in_left = 1;
        size_t out_left = sizeof(out);
        if (iconv(converter, &in_pointer, &in_left, &out_pointer, &out_left) != static_cast<size_t>(-1) &&
            out_pointer - out == 1)
            table[byte] = static_cast<uint8_t>(out[0]);
        // Puts the converter back in its initial state, so that a failed byte cannot affect the
        // next one.
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
    if (converter != reinterpret_cast<iconv_t>(-1))
        iconv_close(converter);
}

// Replaces byte for byte, so the length does not change and the text can be converted in place. In
// other encodings a byte may be half a character, so the text is left as it is.
static void convert_text(char* text, int32_t length, bool to_fonts)
{
    if (get_text_encoding() != text_encoding_single_byte)
        return;
    if (!conversion.built) {
        build_conversion_table("MACINTOSH", "ISO-8859-1", conversion.to_fonts);
        build_conversion_table("ISO-8859-1", "MACINTOSH", conversion.to_clipboard);
        conversion.built = true;
    }
    const uint8_t* table = to_fonts ? conversion.to_fonts : conversion.to_clipboard;
    // The index goes through uint8_t because char may be signed, and a byte above 127 would
    // otherwise index before the table.
    for (int32_t i = 0; i < length; i++)
        text[i] = static_cast<char>(table[static_cast<uint8_t>(text[i])]);
}

void convert_clipboard_text_to_fonts(char* text, int32_t length)
{
    convert_text(text, length, true);
}

void convert_fonts_text_to_clipboard(char* text, int32_t length)
{
    convert_text(text, length, false);
}

// Queues the clipboard as typed characters for whoever reads the input queue next. Nothing is
// inserted here, so the length, width and digit rules are applied later, character by character,
// in text_edit_key.
void paste_into_text_edit(const input_snapshot* snapshot)
{
    int32_t     length = 0;
    const char* clipboard = get_clipboard_text(&length);
    if (!clipboard || length <= 0)
        return;
    // A private copy is needed because the conversion writes in place and the clipboard text is
    // const.
    auto* text = static_cast<char*>(allocate_block(length));
    if (!text)
        return;
    std::memcpy(text, clipboard, static_cast<size_t>(length));
    convert_clipboard_text_to_fonts(text, length);
    bool shift = test_action_flag(snapshot, shift_action);
    for (int32_t i = 0; i < length; i++) {
        // A NUL cannot be held in the text; a line feed becomes a blank.
        if (text[i] == '\0')
            continue;
        // Starts with no action flags, so a pasted "v" is typed and not taken as Control-V even
        // though Control is probably still down. Only Shift is carried over.
        input_snapshot typed = {};
        typed.mouse_x = snapshot->mouse_x;
        typed.mouse_y = snapshot->mouse_y;
        typed.key_code = pasted_key_code;
        // The cast to uint8_t keeps high bytes positive: byte 255 as a negative char would be -1,
        // which text_edit_key reads as no character.
        typed.typed_character = text[i] == '\n' ? ' ' : static_cast<uint8_t>(text[i]);
        if (shift)
            set_action_flag(&typed, shift_action);
        enqueue_input_snapshot(&typed);
    }
    free_block(text);
}

// A masked field never gives its text to other programs.
static bool copy_selection(const text_edit* edit)
{
    // False reports the key as unused, both without a selection and in a masked field, and the
    // clipboard keeps its contents.
    if (edit->selection_start == edit->selection_end || (edit->edit_flags & edit_password))
        return false;
    char    copy[text_edit_buffer_size];
    int32_t length = edit->selection_end - edit->selection_start;
    std::memcpy(copy, edit->text + edit->selection_start, static_cast<size_t>(length));
    copy[length] = '\0';
    // Works on the copy, since converting edit->text itself would change what the field shows.
    convert_fonts_text_to_clipboard(copy, length);
    put_clipboard_text(copy);
    return true;
}

// ---- Keys ----

static void set_selection_positions(text_edit* edit, int16_t start, int16_t end)
{
    edit->selection_start = std::min(start, end);
    edit->selection_end = std::max(start, end);
}

// A caret move: with Shift the other end stays, else the selection collapses
// to the moved end.
static void move_start(text_edit* edit, int16_t start, bool extend)
{
    set_selection_positions(edit, start, extend ? edit->selection_end : start);
}

static void move_end(text_edit* edit, int16_t end, bool extend)
{
    set_selection_positions(edit, extend ? edit->selection_start : end, end);
}

// Replaces the selection with one byte, or inserts it at the caret. All tests come before the
// first change, so a refused character leaves text and selection as they were.
static bool type_character(text_edit* edit, int16_t character)
{
    if (character <= 0 || character > 255)
        return false;
    int16_t length = text_length(edit);
    // With the default maximum of 256 typing stops at 254 bytes; a maximum of 2 allows none.
    if (length >= edit->maximum - 2)
        return false;
    // The candidate text decides whether the character fits; nothing changes
    // when it does not.
    char    candidate[text_edit_buffer_size + 1];
    int16_t start = edit->selection_start;
    int16_t removed = static_cast<int16_t>(edit->selection_end - start);
    std::memcpy(candidate, edit->text, static_cast<size_t>(start));
    std::memcpy(candidate + start, edit->text + edit->selection_end,
                static_cast<size_t>(length - edit->selection_end));
    int16_t remaining = static_cast<int16_t>(length - removed);
    // The new character goes at the end of the candidate and not at the caret, because only the
    // total width is measured.
    candidate[remaining] = static_cast<char>(character);
    candidate[remaining + 1] = '\0';
    // The two pixels are the one-pixel inset that draw_text_edit takes at each side. In a box 100
    // wide the text may measure at most 97.
    if (!(edit->edit_flags & edit_unlimited_width) &&
        get_text_width(static_cast<int16_t>(edit->font), -1, candidate) >=
            rectangle_width(&edit->bounds) - 2)
        return false;
    delete_selection(edit);
    // Opens a one-byte gap, terminator included. Typing X over "bc" in "abcd" first leaves "ad"
    // (remaining 2, start 1); two bytes then move from 1 to 2, giving "aXd" with the caret at 2.
    std::memmove(edit->text + start + 1, edit->text + start, static_cast<size_t>(remaining - start + 1));
    edit->text[start] = static_cast<char>(character);
    edit->selection_start = edit->selection_end = static_cast<int16_t>(start + 1);
    return true;
}

// Shared by the caret keys and their Control letters. A move counts as used even when the caret is
// already at that end of the text.
static bool caret_key(text_edit* edit, int16_t key, bool extend)
{
    if (edit->edit_flags & edit_no_caret_keys)
        return false;
    switch (key) {
    case key_left:
        move_start(edit, previous_position(edit, edit->selection_start), extend);
        return true;
    case key_right:
        move_end(edit, next_position(edit, edit->selection_end), extend);
        return true;
    case key_home:
        move_start(edit, 0, extend);
        return true;
    // Reached for End, the one other key the callers pass.
    default:
        move_end(edit, text_length(edit), extend);
        return true;
    }
}

// A selection is removed whole whichever key was pressed. With a caret, one character goes before
// or after it, and the result is false at the edge of the text, where there is nothing to delete.
static bool delete_key(text_edit* edit, bool backward)
{
    if (delete_selection(edit))
        return true;
    int16_t caret = edit->selection_start;
    // The comma expression performs the deletion and yields true; the caret test before it keeps
    // Backspace at position 0 from doing anything.
    if (backward)
        return caret > 0 && (delete_range(edit, previous_position(edit, caret), caret), true);
    int16_t next = next_position(edit, caret);
    return next > caret && (delete_range(edit, caret, next), true);
}

// Letters are folded to lower case first, so Control-Shift-A also goes to the start, with Shift
// extending the selection.
static bool control_key(text_edit* edit, const input_snapshot* snapshot, bool extend)
{
    int16_t character = snapshot->typed_character;
    switch (character >= 'A' && character <= 'Z' ? character - 'A' + 'a' : character) {
    case 'a':
        return caret_key(edit, key_home, extend);
    case 'b':
        return caret_key(edit, key_left, extend);
    case 'c':
        return copy_selection(edit);
    case 'd':
        return delete_key(edit, false);
    case 'e':
        return caret_key(edit, key_end, extend);
    case 'f':
        return caret_key(edit, key_right, extend);
    case 'u':
        // Selecting everything first lets delete_selection clear the line; the key counts as used
        // even if the line was empty.
        set_text_edit_selection(edit, text_edit_selection_first, text_edit_selection_last);
        delete_selection(edit);
        return true;
    case 'v':
        paste_into_text_edit(snapshot);
        return true;
    default:
        return type_character(edit, character);
    }
}

// Key codes are tested before the typed character, so that an editing key that also carries a
// character is not typed as well. False leaves the key to the caller, as with Tab.
bool text_edit_key(text_edit* edit, const input_snapshot* snapshot)
{
    bool extend = test_action_flag(snapshot, shift_action);
    switch (snapshot->key_code) {
    case -1:
    case key_tab:
        return false;
    case key_backspace:
        return delete_key(edit, true);
    case key_delete:
        return delete_key(edit, false);
    case key_left:
    case key_right:
    case key_home:
    case key_end:
        return caret_key(edit, snapshot->key_code, extend);
    default:
        break;
    }
    int16_t character = snapshot->typed_character;
    if (character == -1)
        return false;
    if (test_action_flag(snapshot, control_action))
        return control_key(edit, snapshot, extend);
    // A minus sign is accepted at any position and any number of times; this filters characters
    // and does not check for a valid number.
    if ((edit->edit_flags & edit_digits_only) && character != '-' &&
        !(character >= '0' && character <= '9'))
        return false;
    return type_character(edit, character);
}

// ---- Engine ----

text_edit* new_text_edit(const rectangle2d* box, uint16_t edit_flags)
{
    auto* edit = static_cast<text_edit*>(allocate_block(sizeof(text_edit)));
    if (!edit)
        return nullptr;
    *edit = {};
    edit->signature = text_edit_signature;
    get_interface_color(1, &edit->color);
    edit->font = get_interface_font(0);
    edit->text_flags = initial_text_flags;
    edit->edit_flags = edit_flags;
    edit->maximum = text_edit_buffer_size;
    edit->bounds = *box;
    // Zero could be a real tick, so -1 marks that no middle-button press has been seen.
    edit->middle_button_tick = -1;
    return edit;
}

// Accepts null, which a control whose creation failed may pass. The signature is changed while the
// block is still owned.
void dispose_text_edit(text_edit* edit)
{
    if (!edit)
        return;
    edit->signature = freed_signature;
    free_block(edit);
}

void set_text_edit_text(text_edit* edit, const char* text)
{
    // Only the buffer limits the length here: neither the maximum nor the box width, which
    // restrict typing, is applied. Null text empties the field.
    int32_t length = text ? fitting_length(text, text_edit_buffer_size - 1) : 0;
    if (length)
        std::memmove(edit->text, text, static_cast<size_t>(length));
    edit->text[length] = '\0';
    edit->selection_start = edit->selection_end = 0;
}

void get_text_edit_text(const text_edit* edit, char* text, int16_t size)
{
    if (!text || size <= 0)
        return;
    // One byte is reserved for the terminator: with size 4, "abcdef" is returned as "abc".
    int32_t length = std::min<int32_t>(text_length(edit), size - 1);
    std::memcpy(text, edit->text, static_cast<size_t>(length));
    text[length] = '\0';
}

// Large sentinel values are cut to the text. For "abc", first and last give 0 to 3, while last and
// last give a caret at 3.
void set_text_edit_selection(text_edit* edit, int16_t start, int16_t end)
{
    start = std::max<int16_t>(start, 0);
    end = std::min(end, text_length(edit));
    start = std::min(start, end);
    edit->selection_start = start;
    edit->selection_end = end;
}

void get_text_edit_selection(const text_edit* edit, int16_t* start, int16_t* end)
{
    if (start)
        *start = edit->selection_start;
    if (end)
        *end = edit->selection_end;
}

void set_text_edit_rect(text_edit* edit, const rectangle2d* box)
{
    edit->bounds = *box;
}

// Affects later typing only; text that is already longer is not shortened.
void set_text_edit_max_length(text_edit* edit, int16_t maximum)
{
    edit->maximum = std::clamp<int16_t>(maximum, 2, text_edit_buffer_size);
}

void set_text_edit_style(text_edit* edit, int32_t font, int32_t text_flags, const rgb_color* color)
{
    edit->font = font;
    edit->text_flags = text_flags;
    // Null keeps the present color.
    if (color)
        edit->color = *color;
}

void set_text_edit_flags(text_edit* edit, uint16_t bits, bool on)
{
    edit->edit_flags = static_cast<uint16_t>(on ? edit->edit_flags | bits : edit->edit_flags & ~bits);
}

bool test_text_edit_flags(const text_edit* edit, uint16_t bits)
{
    return (edit->edit_flags & bits) != 0;
}

// ---- Drawing ----

// Draws bytes first .. last of the shown text at x pixels into the box; the
// x after them.
static int16_t draw_piece(const text_edit* edit, bitmap_data* bitmap, const rectangle2d* box,
                          const char* shown, int16_t first, int16_t last, int16_t x,
                          const rgb_color* color, int32_t flags)
{
    char piece[text_edit_buffer_size];
    std::memcpy(piece, shown + first, static_cast<size_t>(last - first));
    piece[last - first] = '\0';
    rectangle2d rectangle = *box;
    rectangle.left = static_cast<int16_t>(box->left + x);
    if (last > first)
        draw_text(bitmap, nullptr, &rectangle, nullptr, static_cast<int16_t>(edit->font), -1, color,
                  piece, static_cast<uint16_t>(flags), 0);
    return static_cast<int16_t>(x + get_text_width(static_cast<int16_t>(edit->font), -1, piece));
}

// Draws from left to right: the text before the selection, the highlighted selection or the caret,
// then the rest, each piece starting at the x the last one returned.
void draw_text_edit(text_edit* edit, bitmap_data* bitmap, bool focused)
{
    char    shown[text_edit_buffer_size];
    int16_t length = text_length(edit);
    // Masking happens in a copy, so the real text never reaches draw_text and the positions are
    // measured on the mask characters.
    if (edit->edit_flags & edit_password)
        std::memset(shown, password_character, static_cast<size_t>(length));
    else
        std::memcpy(shown, edit->text, static_cast<size_t>(length));
    shown[length] = '\0';
    if (!(edit->edit_flags & edit_no_frame))
        draw_control_dark_box(bitmap, &edit->bounds);
    rectangle2d box = edit->bounds;
    inset_rectangle(&box, 1, 1);
    int16_t start = std::clamp<int16_t>(edit->selection_start, 0, length);
    int16_t end = std::clamp<int16_t>(edit->selection_end, start, length);
    int16_t x = draw_piece(edit, bitmap, &box, shown, 0, start, 0, &edit->color, edit->text_flags);
    if (focused && !(edit->edit_flags & edit_no_highlight)) {
        if (start != end) {
            char selected[text_edit_buffer_size];
            std::memcpy(selected, shown + start, static_cast<size_t>(end - start));
            selected[end - start] = '\0';
            rectangle2d highlight = box;
            highlight.left = static_cast<int16_t>(box.left + x + 1);
            // A selection that reaches the end of the text is highlighted to the edge of the box.
            // Otherwise, with box.left 10, x 20 and a selected width of 15, the highlight runs
            // from 31 to 47.
            highlight.right = end == length
                                  ? edit->bounds.right
                                  : static_cast<int16_t>(highlight.left + 1 +
                                                         get_text_width(static_cast<int16_t>(edit->font), -1, selected));
            fill_rectangle(bitmap, &white, &highlight, nullptr, 0x4000, get_transparency_table(0));
            // Black without the shadow, as this piece lies on the white highlight.
            x = draw_piece(edit, bitmap, &box, shown, start, end, x, &black,
                           edit->text_flags & ~text_shadowed);
        } else if (edit->edit_flags & edit_caret_shown) {
            int16_t caret_x = static_cast<int16_t>(box.left + x + 1);
            int16_t height = get_font_line_height(static_cast<int16_t>(edit->font));
            // The caret is one font line high: for height 12 it runs from box.top to box.top + 11.
            // A height of zero still gives one point.
            draw_line(bitmap, &edit->color, 0, nullptr, nullptr, {caret_x, box.top},
                      {caret_x, static_cast<int16_t>(box.top + std::max<int16_t>(height, 1) - 1)});
        }
    }
    draw_piece(edit, bitmap, &box, shown, end, length, x, &edit->color, edit->text_flags);
}

// ---- Controls ----

text_edit* get_edit_control_data(dialog_record* dialog, int16_t id)
{
    void* data = get_dialog_control_data(dialog, id);
    if (!data || get_block_size(data) < static_cast<int64_t>(sizeof(text_edit)))
        return nullptr;
    auto* edit = static_cast<text_edit*>(data);
    return edit->signature == text_edit_signature ? edit : nullptr;
}

static int32_t now()
{
    return static_cast<int32_t>(machine_tick_count());
}

// The definition's options serve directly as edit flags, and its name becomes the initial text.
// The returned pointer is the control's data; 0 means that no memory was available.
static intptr_t create_edit_control(const control_create_parameters* parameters, uint16_t extra_flags)
{
    const control_definition* definition = parameters->definition;
    text_edit*                edit = new_text_edit(
        &definition->bounds, static_cast<uint16_t>(definition->options | edit_focus_frame | extra_flags));
    if (!edit)
        return 0;
    set_text_edit_text(edit, parameters->name);
    edit->blink_time = now();
    return reinterpret_cast<intptr_t>(edit);
}

static bool has_focus(dialog_record* dialog, int16_t id)
{
    return get_dialog_focus(dialog) == id;
}

// Runs for every snapshot while a button is held, so click_state and middle_button_tick make each
// press act once. A left click in a focused field puts the caret at the end, wherever the mouse
// is.
static intptr_t click_edit(dialog_record* dialog, int16_t id, text_edit* edit,
                           const input_snapshot* snapshot)
{
    if (test_action_flag(snapshot, left_button_action)) {
        if (edit->click_state == edit_click_none) {
            if (has_focus(dialog, id)) {
                set_text_edit_selection(edit, text_edit_selection_last, text_edit_selection_last);
                edit->click_state = edit_click_moved_caret;
                edit->blink_time = now();
                invalidate_dialog_control(dialog, id);
            } else {
                set_dialog_focus(dialog, id);
                // Marks the press as handled; otherwise the next snapshot of the held button would
                // find the focus set and collapse the selection to the end.
                edit->click_state = edit_click_gave_focus;
            }
        }
        return 0;
    }
    if (test_action_flag(snapshot, middle_button_action)) {
        // Every snapshot of a held button comes here: paste on the first of
        // a press, never waiting for the release inside the main loop's turn.
        bool same_press = edit->middle_button_tick != -1 && snapshot->tick >= edit->middle_button_tick &&
                          snapshot->tick <= edit->middle_button_tick + 1;
        edit->middle_button_tick = snapshot->tick;
        if (!same_press)
            paste_into_text_edit(snapshot);
        return 0;
    }
    // With neither button down the press is over, and the next left click may act again.
    edit->click_state = edit_click_none;
    return 0;
}

// Gaining focus selects the whole text, so typing replaces it; losing it leaves a caret at the
// end. A hidden or inactive control refuses the focus by returning 0.
static intptr_t focus_edit(dialog_record* dialog, int16_t id, text_edit* edit, bool gain)
{
    if (gain) {
        if (!dialog_control_is_visible(dialog, id) || !dialog_control_is_active(dialog, id))
            return 0;
        set_text_edit_selection(edit, text_edit_selection_first, text_edit_selection_last);
    } else {
        set_text_edit_selection(edit, text_edit_selection_last, text_edit_selection_last);
    }
    return 1;
}

// Returns 1 only when the caret's visibility flips. An unfocused field or one with a selection has
// no blinking caret.
static intptr_t idle_edit(dialog_record* dialog, int16_t id, text_edit* edit)
{
    if (!has_focus(dialog, id) || edit->selection_start != edit->selection_end)
        return 0;
    uint32_t since = static_cast<uint32_t>(now() - edit->blink_time);
    // 300 ms after the last key or click the caret is shown, at 700 it is hidden, and at 1200 (200
    // into the next period) it is shown again.
    bool     shown = since % blink_period < blink_shown;
    if (shown == test_text_edit_flags(edit, edit_caret_shown))
        return 0;
    set_text_edit_flags(edit, edit_caret_shown, shown);
    return 1;
}

// Create and dispose come before the data lookup: on create there is no text_edit yet, and on
// dispose the pointer comes in the parameters. Other messages for a control without valid data go
// to the default handler.
static intptr_t handle_edit_message(int16_t message, dialog_record* dialog, int16_t id,
                                    void* parameter, uint16_t extra_flags)
{
    if (message == control_message_create)
        return create_edit_control(static_cast<control_create_parameters*>(parameter), extra_flags);
    if (message == control_message_dispose) {
        dispose_text_edit(static_cast<text_edit*>(static_cast<control_dispose_parameters*>(parameter)->data));
        return 0;
    }
    // Idle messages are needed for the blinking.
    if (message == control_message_wants_idle)
        return 1;
    text_edit* edit = get_edit_control_data(dialog, id);
    if (!edit)
        return default_control_handler(message, dialog, id, parameter);
    switch (message) {
    case control_message_click:
        return click_edit(dialog, id, edit, static_cast<control_input_parameters*>(parameter)->snapshot);
    case control_message_key: {
        bool used = text_edit_key(edit, static_cast<control_input_parameters*>(parameter)->snapshot);
        // Restarts the blink, so the caret stays visible while keys arrive, including keys the
        // field did not use.
        edit->blink_time = now();
        return used ? 1 : 0;
    }
    case control_message_focus:
        return focus_edit(dialog, id, edit, static_cast<control_focus_parameters*>(parameter)->gain != 0);
    case control_message_draw: {
        auto* draw = static_cast<control_draw_parameters*>(parameter);
        // The frame follows the control's bounds, while the text is drawn in the editor's own
        // bounds.
        if (draw->has_focus && (edit->edit_flags & edit_focus_frame)) {
            dialog_control* control = find_dialog_control(dialog, id);
            draw_control_focus_frame(draw->bitmap, &control->bounds);
        }
        draw_text_edit(edit, draw->bitmap, draw->has_focus != 0);
        return 0;
    }
    case control_message_idle:
        return idle_edit(dialog, id, edit);
    default:
        return default_control_handler(message, dialog, id, parameter);
    }
}

intptr_t edit_control_handler(int16_t message, dialog_record* dialog, int16_t id, void* parameter)
{
    return handle_edit_message(message, dialog, id, parameter, 0);
}

intptr_t password_control_handler(int16_t message, dialog_record* dialog, int16_t id,
                                  void* parameter)
{
    return handle_edit_message(message, dialog, id, parameter, edit_password);
}

// The key's name from the list in the control's user data; "" without one.
static const char* key_name(dialog_record* dialog, int16_t id, int16_t key_code)
{
    int16_t list = static_cast<int16_t>(get_dialog_control_user_data(dialog, id));
    if (key_code < 0 || key_code >= count_string_list(list))
        return "";
    const char* name = get_string_list_text(list, key_code);
    return name ? name : "";
}

// Shows the name of the pressed key instead of typing it. Messages not handled here, create and
// dispose among them, go to the plain edit handler.
intptr_t key_field_control_handler(int16_t message, dialog_record* dialog, int16_t id,
                                   void* parameter)
{
    text_edit* edit = get_edit_control_data(dialog, id);
    switch (message) {
    case control_message_initialize:
        // Must happen before key_name is used, which reads the list back from the user data
        // through an int16_t cast; a value of -1 stored as 65535 becomes -1 again there.
        set_dialog_control_user_data(dialog, id, static_cast<uint16_t>(load_string_list(key_names_list)));
        return 0;
    case control_message_click:
        if (!edit)
            return 0;
        if (test_action_flag(static_cast<control_input_parameters*>(parameter)->snapshot, left_button_action)) {
            if (!has_focus(dialog, id))
                set_dialog_focus(dialog, id);
            // Set on every left click, so a click here only gives focus and does not move the
            // caret.
            edit->click_state = edit_click_gave_focus;
        } else {
            edit->click_state = edit_click_none;
        }
        return 0;
    case control_message_key:
        if (!edit)
            return 0;
        // Tab, Backspace and the arrows are captured like other keys, because text_edit_key is not
        // called. Only the name is kept, not the code.
        set_text_edit_text(edit, key_name(dialog, id,
                                          static_cast<control_input_parameters*>(parameter)->snapshot->key_code));
        // Moves the focus on after one key, so that the next key press does not overwrite the
        // choice.
        cycle_dialog_focus(dialog, true);
        return 1;
    default:
        return edit_control_handler(message, dialog, id, parameter);
    }
}

void set_edit_text(dialog_record* dialog, int16_t id, const char* text)
{
    text_edit* edit = get_edit_control_data(dialog, id);
    if (!edit)
        return;
    set_text_edit_text(edit, text);
    invalidate_dialog_control(dialog, id);
}

void get_edit_text(dialog_record* dialog, int16_t id, char* text, int16_t size)
{
    text_edit* edit = get_edit_control_data(dialog, id);
    if (edit)
        get_text_edit_text(edit, text, size);
    else if (text && size > 0)
        text[0] = '\0';
}

void select_edit_text(dialog_record* dialog, int16_t id, int16_t start, int16_t end)
{
    text_edit* edit = get_edit_control_data(dialog, id);
    if (!edit)
        return;
    set_text_edit_selection(edit, start, end);
    invalidate_dialog_control(dialog, id);
}

void set_edit_text_flags(dialog_record* dialog, int16_t id, int32_t bits, bool on)
{
    text_edit* edit = get_edit_control_data(dialog, id);
    if (edit)
        edit->text_flags = on ? edit->text_flags | bits : edit->text_flags & ~bits;
}

void set_edit_flags(dialog_record* dialog, int16_t id, uint16_t bits, bool on)
{
    text_edit* edit = get_edit_control_data(dialog, id);
    if (!edit)
        return;
    set_text_edit_flags(edit, bits, on);
    invalidate_dialog_control(dialog, id);
}

// Needs the list stored by the initialize message; the redraw is requested by set_edit_text.
void set_key_field_code(dialog_record* dialog, int16_t id, int16_t key_code)
{
    set_edit_text(dialog, id, key_name(dialog, id, key_code));
}
