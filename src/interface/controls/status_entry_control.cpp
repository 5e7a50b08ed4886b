/*
 * Draws one status line as a dialog control: a title over a second line of text at the left, and
 * up to two pictures with counts and two rows of pips packed in from the right edge. The handler
 * creates a status_entry_data record, the setters change it, and a draw message reads it back.
 * While drawing, one running right edge passes through every picture and pip step, so the order of
 * those steps decides the layout. Only the pips give way to the text; the pictures are drawn
 * without checking where it ends.
 */
#include "interface/controls/status_entry_control.h"

#include "base/string_functions.h"
#include "interface/controls/control_data.h"
#include "interface/interface.h"
#include "render/bitmap_copies.h"
#include "render/fonts.h"
#include "render/screen.h"
#include "shapes/collections.h"

#include <algorithm>
#include <cstring>

constexpr uint32_t status_entry_signature = 'STAT';
constexpr int32_t  status_text_size = 256;
constexpr int16_t  text_line_offset = 10; // the text's line below the title's
constexpr int16_t  count_box_width = 20;
constexpr int16_t  picture_gap = 10;
constexpr int16_t  pip_row_gap = 10;
constexpr int16_t  pip_spacing = 2;
constexpr int16_t  pip_clearance = 10; // kept free after the text's end
constexpr int16_t  pip_sequence = 2;
constexpr int16_t  pip_view_count = 4; // empty pips use view 3 - full view

// A collection of -1 makes draw_picture_with_count return before it moves the right edge, so an
// absent picture takes up no room.
struct status_picture
{
    int16_t collection; // -1 none
    int16_t sequence;
    int16_t spare;
    int16_t count;
};

// The control's own state, found again through its signature. Both text buffers have the same size
// because copy_status_text writes to either with one limit.
struct status_entry_data
{
    uint32_t       signature;
    char           title[status_text_size];
    char           text[status_text_size];
    int16_t        pips_full;
    int16_t        pips_empty;
    int16_t        pip_view; // -1 no pips
    status_picture first;
    status_picture second;
    int16_t        frame_base;
    tag            pip_collection; // NONE_TAG none
    rgb_color      color;
};

// The status panel's collection of the screen's size class. The panel
// loads and releases it; the entry only looks it up when it draws.
static tag pip_collection_for_size_class()
{
    // Indexed by size class, so 0 gives 'isb6' and 2 gives 'isb1'. A class outside 0 to 2 gives
    // NONE_TAG, and the entry then draws no pips.
    static const tag panels[] = {'isb6', 'isb8', 'isb1'};
    const int16_t size_class = get_screen_globals()->size_class;
    return size_class < 0 || size_class > 2 ? NONE_TAG : panels[size_class];
}

// The result can be null, so callers test it before use.
static status_entry_data* find_status_entry(dialog_record* dialog, int16_t id)
{
    return find_kind_data<status_entry_data>(dialog, id, status_entry_signature);
}

static intptr_t create_status_entry()
{
    auto* entry = new_kind_data<status_entry_data>();
    if (!entry)
        return 0;
    // find_status_entry looks the record up by this value, so it has to be set before any setter
    // or draw can reach the entry.
    entry->signature = status_entry_signature;
    entry->pip_view = -1;
    entry->first.collection = -1;
    entry->second.collection = -1;
    // Chosen once, at creation: an entry that already exists keeps its collection even if the
    // screen's size class changes later.
    entry->pip_collection = pip_collection_for_size_class();
    entry->color = {0xffff, 0xffff, 0xffff, 0};
    return reinterpret_cast<intptr_t>(entry);
}

// The frame's bitmap when the sequence and frame exist; callers pass
// counts, views and frames of their own.
static bitmap_data* frame_bitmap(int16_t collection, int16_t sequence, int16_t view, int16_t frame)
{
    // The order matters: the sequence is checked against the collection before it is used to ask
    // for frame and view counts. View -1 is let through because the pictures are drawn with it.
    if (collection == -1 || sequence < 0 || sequence >= get_collection_sequence_count(collection) ||
        frame < 0 || frame >= get_sequence_counts(collection, sequence, sequence_count_frames) ||
        view < -1 || view >= get_sequence_counts(collection, sequence, sequence_count_views))
        return nullptr;
    return get_sequence_bitmap(collection, sequence, view, frame, nullptr, nullptr);
}

// Draws the frame with its right edge at *right and moves *right to its left.
static bool draw_frame_leftwards(bitmap_data* target, const rectangle2d* bounds, int16_t collection,
                                 int16_t sequence, int16_t view, int16_t frame, int16_t* right)
{
    // A missing frame leaves *right untouched, so the caller carries on from the same edge.
    const bitmap_data* bitmap = frame_bitmap(collection, sequence, view, frame);
    if (!bitmap)
        return false;
    // Exactly as wide as the bitmap and as tall as the control. With *right at 280 and a bitmap 16
    // wide it spans 264 to 280, and *right becomes 264.
    rectangle2d place = {bounds->top, static_cast<int16_t>(*right - bitmap->width), bounds->bottom,
                         *right};
    draw_shape_in_rectangle(target, collection, sequence, view, frame, &place, bounds, nullptr, 0, 0,
                            shape_align_right, 0);
    *right = static_cast<int16_t>(*right - bitmap->width);
    return true;
}

// Lays out count, picture and gap from right to left. Starting at 300, the count gets 280 to 300,
// a picture 16 wide gets 264 to 280, and the next item starts at 254.
static void draw_picture_with_count(bitmap_data* target, const rectangle2d* bounds,
                                    const status_entry_data* entry, const status_picture& picture,
                                    bool show_zero, int16_t* right)
{
    if (picture.collection == -1)
        return;
    // A hidden zero still uses up the count's 20 pixels, so the picture stays in the same place
    // whether or not the number shows.
    if (picture.count != 0 || show_zero) {
        char count[16];
        bounded_sprintf(count, "%d", picture.count);
        rectangle2d box = {bounds->top, static_cast<int16_t>(*right - count_box_width),
                           bounds->bottom, *right};
        draw_text(target, nullptr, &box, bounds, get_interface_font(0), 0, &entry->color, count,
                  text_right_aligned | text_vertically_centred, 0);
    }
    *right = static_cast<int16_t>(*right - count_box_width);
    draw_frame_leftwards(target, bounds, picture.collection, picture.sequence, -1, entry->frame_base,
                         right);
    *right = static_cast<int16_t>(*right - picture_gap);
}

// One row of pips right to left; false when the text's end stopped it.
static bool draw_pips(bitmap_data* target, const rectangle2d* bounds, const status_entry_data* entry,
                      int16_t collection, int16_t count, int16_t view, int16_t text_end, int16_t* right)
{
    // Each pip takes the next frame after frame_base: with a base of 4, three pips show frames 4,
    // 5 and 6. A count of zero or less draws nothing and returns true.
    for (int16_t k = 0; k < count; k++) {
        const int16_t frame = static_cast<int16_t>(entry->frame_base + k);
        // Running out of frames ends this row but still returns true, so the other row can follow.
        const bitmap_data* pip = frame_bitmap(collection, pip_sequence, view, frame);
        if (!pip)
            return true;
        // With the text ending at 200 and pips 8 wide, a pip is drawn while *right is at least
        // 218; at 217 the row stops.
        if (*right - pip->width < text_end + pip_clearance)
            return false;
        draw_frame_leftwards(target, bounds, collection, pip_sequence, view, frame, right);
        *right = static_cast<int16_t>(*right - pip_spacing);
    }
    return true;
}

static void draw_status_entry(dialog_record* dialog, int16_t id, const status_entry_data* entry,
                              bitmap_data* target)
{
    rectangle2d bounds;
    get_dialog_control_rect(dialog, id, &bounds);
    const int16_t font = get_interface_font(0);
    rectangle2d   line = bounds;
    draw_text(target, nullptr, &line, &bounds, font, 1, &entry->color, entry->title, text_shadowed, 0);
    line.top = static_cast<int16_t>(line.top + text_line_offset);
    draw_text(target, nullptr, &line, &bounds, font, 0, &entry->color, entry->text, text_shadowed, 0);
    // The wider of the two lines, each measured in the style it is drawn in: 1 for the title, 0
    // for the text.
    const int16_t text_end = static_cast<int16_t>(
        bounds.left +
        std::max(get_text_width(font, 1, entry->title), get_text_width(font, 0, entry->text)));

    int16_t right = bounds.right;
    const int16_t pips =
        entry->pip_collection == NONE_TAG ? -1 : load_collection(entry->pip_collection);
    // The first picture shows its count even at zero; the second hides a zero.
    draw_picture_with_count(target, &bounds, entry, entry->first, true, &right);
    draw_picture_with_count(target, &bounds, entry, entry->second, false, &right);
    // A view outside 0 to 3 turns the pips off, which also keeps the mirrored view for empty pips
    // within 0 to 3.
    if (entry->pip_view < 0 || entry->pip_view >= pip_view_count || pips == -1 ||
        pip_sequence >= get_collection_sequence_count(pips))
        return;
    // Empty pips go first and so sit to the right of the full ones. If the text stops them, the
    // full row is skipped altogether. A full view of 1 gives the empty ones view 2.
    if (!draw_pips(target, &bounds, entry, pips, entry->pips_empty,
                   static_cast<int16_t>(pip_view_count - 1 - entry->pip_view), text_end, &right))
        return;
    // Added to the spacing already left after the last empty pip, so the rows stand 12 pixels
    // apart. The gap is taken even when there are no empty pips.
    right = static_cast<int16_t>(right - pip_row_gap);
    draw_pips(target, &bounds, entry, pips, entry->pips_full, entry->pip_view, text_end, &right);
}

intptr_t status_entry_control_handler(int16_t message, dialog_record* dialog, int16_t id,
                                      void* parameter)
{
    // Handled before the lookup, since the record does not exist yet.
    if (message == control_message_create)
        return create_status_entry();
    // Dispose skips the lookup and goes to the default handler, as does every message other than
    // create and draw.
    status_entry_data* entry =
        message == control_message_dispose ? nullptr : find_status_entry(dialog, id);
    if (entry && message == control_message_draw) {
        draw_status_entry(dialog, id, entry,
                          static_cast<control_draw_parameters*>(parameter)->bitmap);
        return 0;
    }
    return default_control_handler(message, dialog, id, parameter);
}

// ---- Setters ----

static status_entry_data* changed_entry(dialog_record* dialog, int16_t id)
{
    // Shared by the setters: it finds the entry and invalidates the control before the caller
    // writes the new value, even if that value equals the old one. For an id that is not a status
    // entry it returns null and the setter does nothing.
    status_entry_data* entry = find_status_entry(dialog, id);
    if (entry)
        invalidate_dialog_control(dialog, id);
    return entry;
}

// Null text clears the line. The destination must hold status_text_size bytes.
static void copy_status_text(char* destination, const char* text)
{
    copy_string(destination, text ? text : "", status_text_size);
}

void set_status_entry_title(dialog_record* dialog, int16_t id, const char* text)
{
    if (status_entry_data* entry = changed_entry(dialog, id))
        copy_status_text(entry->title, text);
}

// Points into the entry itself, so a later set_status_entry_title changes what the caller sees,
// and the pointer must not be kept beyond the control's life.
const char* get_status_entry_title(dialog_record* dialog, int16_t id)
{
    const status_entry_data* entry = find_status_entry(dialog, id);
    return entry ? entry->title : "";
}

void set_status_entry_text(dialog_record* dialog, int16_t id, const char* text)
{
    if (status_entry_data* entry = changed_entry(dialog, id))
        copy_status_text(entry->text, text);
}

void set_status_entry_pips(dialog_record* dialog, int16_t id, int16_t full, int16_t empty,
                           int16_t view)
{
    if (status_entry_data* entry = changed_entry(dialog, id)) {
        entry->pips_full = full;
        entry->pips_empty = empty;
        entry->pip_view = view;
    }
}

// The count comes first here but last in set_status_entry_second_picture. All four are int16_t, so
// the compiler will not catch swapped arguments.
void set_status_entry_picture(dialog_record* dialog, int16_t id, int16_t count,
                              int16_t collection, int16_t sequence, int16_t spare)
{
    if (status_entry_data* entry = changed_entry(dialog, id))
        entry->first = {collection, sequence, spare, count};
}

void set_status_entry_second_picture(dialog_record* dialog, int16_t id, int16_t collection,
                                     int16_t sequence, int16_t spare, int16_t count)
{
    if (status_entry_data* entry = changed_entry(dialog, id))
        entry->second = {collection, sequence, spare, count};
}

// One base serves both pictures and both pip rows, so changing it moves all of them to other
// frames.
void set_status_entry_frame(dialog_record* dialog, int16_t id, int16_t frame_base)
{
    if (status_entry_data* entry = changed_entry(dialog, id))
        entry->frame_base = frame_base;
}

// The colour is copied, so it need not outlive the call, but it must not be null. It applies to
// both text lines and the counts.
void set_status_entry_color(dialog_record* dialog, int16_t id, const rgb_color* color)
{
    if (status_entry_data* entry = changed_entry(dialog, id))
        entry->color = *color;
}
