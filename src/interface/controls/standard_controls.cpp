/*
 * Implements buttons, check boxes, radio buttons, pictures, static texts and banners for dialogs,
 * and registers them together with the edit, list, value and choice controls. A create message
 * answers a new data block marked with a signature; later messages and the public functions find
 * that block again by dialog and id, and setters do nothing where the id has no such control.
 * Setters that alter the look change fields and invalidate the control, and painting is left to
 * the draw message. The three button kinds share one handler and part only at the initialize
 * message, which picks picture and style. Picture cross-fades and banner frames run on the game's
 * real ticks, driven by idle messages.
 */
#include "interface/controls/standard_controls.h"

#include <algorithm>
#include <cstring>

#include "base/memory_blocks.h"
#include "base/string_functions.h"
#include "game/game_data.h"
#include "interface/controls/choice_controls.h"
#include "interface/controls/control_data.h"
#include "interface/controls/list_control.h"
#include "interface/controls/value_controls.h"
#include "interface/controls/text_edit.h"
#include "interface/interface.h"
#include "render/bitmap_copies.h"
#include "render/drawing_primitives.h"
#include "render/fonts.h"
#include "shapes/collections.h"
#include "shapes/shading_tables.h"

// Check boxes and radio buttons carry this signature too, which is why the button functions work
// on all three kinds.
constexpr uint32_t button_signature = 0x11223344;
constexpr uint32_t picture_signature = 0xdeadfeed;
constexpr uint32_t static_text_signature = 'stat';
constexpr uint32_t banner_signature = 'bann';
constexpr tag      banner_collection = 'inmb';

constexpr int16_t checkbox_sequence = 1;
constexpr int16_t radio_button_sequence = 2;
constexpr int16_t middle_button_sequence = 3;
constexpr int16_t narrow_button_sequence = 8;
constexpr int16_t wide_button_sequence = 11;
constexpr int16_t narrow_button_width = 66;
constexpr int16_t middle_button_width = 95;
constexpr int16_t wide_picture_text_inset = 45;
constexpr int16_t picture_left_text_gap = 8;
constexpr int32_t cross_fade_ticks = 30;

static const rgb_color white = {0xffff, 0xffff, 0xffff, 0};

static int32_t real_tick_count()
{
    // Without game data the clock reads 0, so timed effects stand still.
    return current_game_data ? current_game_data->real_ticks.load() : 0;
}

// Texts come from tags and callers and may be longer than the buffer.
static void copy_text(char* to, int32_t size, const char* from)
{
    // A null text becomes an empty one. A size of 0 or less leaves the buffer untouched, not even
    // terminated.
    if (size > 0)
        copy_string(to, from ? from : "", size);
}

// ---- Buttons ----

struct button_data
{
    uint32_t        signature;
    // The rectangle as laid out. The dialog's own rectangle for the control may be grown around
    // the picture, but this one is not, so changing pictures repeatedly does not add growth to
    // growth.
    rectangle2d     bounds;
    // Derived from bounds by place_button_picture, which moves the left edge past the picture for
    // the styles that set text beside it.
    rectangle2d     text_bounds;
    int16_t         overlay_collection;
    int16_t         overlay_sequence;
    int16_t         collection;
    int16_t         sequence;
    int16_t         shading_collection; // with shading_table: a shading table of the picture's
    int16_t         shading_table;      // collection; -1 none
    // The view of the sequence to show, 0 to state_count - 1; set_button_state makes it -1 when
    // there is no picture.
    int16_t         state;
    // The sequence's number of views. At 0 the button draws nothing at all, its text included.
    int16_t         state_count;
    int32_t         fade;
    // Borrowed from the caller of set_button_shading and read at every draw; it must stay valid
    // until replaced, or until a new picture drops it.
    const uint32_t* shading;
    uint16_t        style;
    char            text[button_text_size];
    rgb_color       text_color;
};

static button_data* find_button(dialog_record* dialog, int16_t id)
{
    return find_kind_data<button_data>(dialog, id, button_signature);
}

static intptr_t create_button(const control_create_parameters* parameters)
{
    auto* button = new_kind_data<button_data>();
    if (!button)
        return 0;
    button->signature = button_signature;
    button->bounds = parameters->definition->bounds;
    button->text_bounds = button->bounds;
    // No picture yet: the initialize message chooses one, once the control can be found in its
    // dialog.
    button->overlay_collection = button->overlay_sequence = -1;
    button->collection = button->sequence = -1;
    button->shading_collection = button->shading_table = -1;
    copy_text(button->text, button_text_size, parameters->name);
    get_interface_color(2, &button->text_color);
    return reinterpret_cast<intptr_t>(button);
}

// The union of every bitmap of the sequence placed by its registration point.
static bool sequence_bounds(int16_t collection, int16_t sequence, rectangle2d* box)
{
    bool    found = false;
    // Negative counts are taken as zero, so the loops below simply do not run.
    int32_t views = std::max(get_sequence_counts(collection, sequence, sequence_count_views), 0);
    int32_t frames = std::max(get_sequence_counts(collection, sequence, sequence_count_frames), 0);
    for (int32_t view = 0; view < views; view++)
        for (int32_t frame = 0; frame < frames; frame++) {
            int16_t      registration[2] = {0, 0};
            bitmap_data* bitmap = get_sequence_bitmap(collection, sequence, static_cast<int16_t>(view),
                                                      static_cast<int16_t>(frame), registration, nullptr);
            if (!bitmap)
                continue;
            // The registration point becomes the origin, x in element 0 and y in element 1. A
            // bitmap 40 wide and 20 high with its point at (10, 5) is placed from left -10 to
            // right 30 and from top -5 to bottom 15.
            rectangle2d placed = {static_cast<int16_t>(-registration[1]),
                                  static_cast<int16_t>(-registration[0]),
                                  static_cast<int16_t>(bitmap->height - registration[1]),
                                  static_cast<int16_t>(bitmap->width - registration[0])};
            // The first bitmap sets the box instead of joining an empty one, which would pull the
            // origin into the union even where no bitmap covers it.
            if (!found)
                *box = placed;
            else
                *box = {std::min(box->top, placed.top), std::min(box->left, placed.left),
                        std::max(box->bottom, placed.bottom), std::max(box->right, placed.right)};
            found = true;
        }
    // When this is false the box was never written, so callers must test the answer before reading
    // it.
    return found;
}

rectangle2d grow_to_sequence_box(const rectangle2d* bounds, int16_t collection, int16_t sequence)
{
    rectangle2d box;
    rectangle2d control = *bounds;
    if (sequence_bounds(collection, sequence, &box)) {
        // Moves the box's centre onto the control's. For a control from 100 to 200 and a box from
        // -80 to 80, dx is (300 - 0) / 2 = 150 and the box lands on 70 to 230.
        int32_t dx = (bounds->left + bounds->right - box.left - box.right) / 2;
        int32_t dy = (bounds->top + bounds->bottom - box.top - box.bottom) / 2;
        // The union of both rectangles, so the result never gets smaller than the control: a box
        // landing on 130 to 170 inside 100 to 200 changes nothing.
        control = {static_cast<int16_t>(std::min<int32_t>(control.top, box.top + dy)),
                   static_cast<int16_t>(std::min<int32_t>(control.left, box.left + dx)),
                   static_cast<int16_t>(std::max<int32_t>(control.bottom, box.bottom + dy)),
                   static_cast<int16_t>(std::max<int32_t>(control.right, box.right + dx))};
    }
    return control;
}

static void place_button_picture(dialog_record* dialog, int16_t id, button_data* button)
{
    // Grown from the laid-out rectangle and not from the dialog's present one, which may still
    // hold the growth for an earlier picture.
    rectangle2d control = grow_to_sequence_box(&button->bounds, button->collection, button->sequence);
    set_dialog_control_rect(dialog, id, &control);
    // Starting again from the full bounds keeps the inset from adding up when the picture changes.
    button->text_bounds = button->bounds;
    if (button->style & button_wide_picture) {
        // The wide style wins if both bits are set; draw_button tests them in the same order.
        button->text_bounds.left = static_cast<int16_t>(button->text_bounds.left + wide_picture_text_inset);
    } else if (button->style & button_picture_left) {
        // The first bitmap stands for the whole sequence: with one 16 wide the text starts 16 + 8
        // = 24 to the right. If it cannot be had, the text keeps the full bounds.
        bitmap_data* first = get_sequence_bitmap(button->collection, button->sequence, 0, 0, nullptr, nullptr);
        if (first)
            button->text_bounds.left =
                static_cast<int16_t>(button->text_bounds.left + first->width + picture_left_text_gap);
    }
}

static void apply_button_picture(dialog_record* dialog, int16_t id, button_data* button,
                                 int16_t collection, int16_t sequence)
{
    // Both parts are needed. If either is -1 both are stored as -1, so later code never sees half
    // a picture.
    bool has_picture = collection != -1 && sequence != -1;
    button->collection = has_picture ? collection : -1;
    button->sequence = has_picture ? sequence : -1;
    button->state_count = has_picture
        ? static_cast<int16_t>(std::clamp(get_sequence_counts(collection, sequence, sequence_count_views), 0, 0x7fff))
        : 0;
    // Shading goes with the old picture, so callers must set the picture first and its shading
    // afterwards.
    button->shading_collection = button->shading_table = -1;
    button->shading = nullptr;
    // The new sequence may have fewer views than the old one. The inner max keeps the upper bound
    // at 0 or more for a button without a picture, as std::clamp needs bounds in order.
    button->state = std::clamp<int16_t>(button->state, 0, std::max<int16_t>(button->state_count - 1, 0));
    dialog_control* node = find_dialog_control(dialog, id);
    if (node) {
        // A button of one view has no other state to step to when clicked, so it is marked to
        // flash; with several views, or none, the mark is removed.
        if (button->state_count == 1)
            node->flags |= control_flashes_when_hit;
        else
            node->flags = static_cast<uint16_t>(node->flags & ~control_flashes_when_hit);
    }
    // Without any views the control's rectangle and the text's stay as they were.
    if (button->state_count)
        place_button_picture(dialog, id, button);
    invalidate_dialog_control(dialog, id);
}

static int16_t width_sequence(const rectangle2d* bounds)
{
    // A width of 65 takes the narrow picture, 66 to 94 the middle one, and 95 or more the wide
    // one.
    int32_t width = rectangle_width(bounds);
    if (width < narrow_button_width)
        return narrow_button_sequence;
    return width < middle_button_width ? middle_button_sequence : wide_button_sequence;
}

static void initialize_button(dialog_record* dialog, int16_t id, button_data* button, uint32_t kind)
{
    dialog_control* node = find_dialog_control(dialog, id);
    // The rectangle in the dialog replaces the one copied from the definition, and it decides the
    // picture's width below.
    if (node)
        button->bounds = node->bounds;
    int16_t sequence = width_sequence(&button->bounds);
    // Check boxes and radio buttons ignore the width. Their style must be set before the picture
    // is applied, because the text's place is worked out from it.
    if (kind == checkbox_control_kind) {
        button->style = button_picture_left;
        sequence = checkbox_sequence;
        button->text_color = white;
    } else if (kind == radio_button_control_kind) {
        button->style = button_picture_left | button_state_stays;
        sequence = radio_button_sequence;
        button->text_color = white;
    }
    apply_button_picture(dialog, id, button, load_collection(dialog_art_collection), sequence);
}

static intptr_t click_button(dialog_record* dialog, int16_t id, button_data* button,
                             control_input_parameters* parameters)
{
    // The default handler decides first whether the click counts. Its answer is returned in every
    // case, whether or not the state changes.
    intptr_t hit = default_control_handler(control_message_click, dialog, id, parameters);
    if (!hit || button->state_count <= 0)
        return hit;
    // A radio button that is on stays on when clicked. Turning off the others of its group is not
    // done here; select_radio_button does that.
    if (button->state != 0 && (button->style & button_state_stays))
        return hit;
    // Steps through the views in a ring: with four of them a click goes from 3 to 0, and with
    // shift held from 0 to 3. With two views both directions toggle.
    if (test_action_flag(parameters->snapshot, shift_action))
        button->state = static_cast<int16_t>(button->state == 0 ? button->state_count - 1 : button->state - 1);
    else
        button->state = static_cast<int16_t>(button->state + 1 >= button->state_count ? 0 : button->state + 1);
    invalidate_dialog_control(dialog, id);
    return hit;
}

uint16_t button_alpha(int32_t intensity, int32_t fade)
{
    // The result runs the other way round: a higher alpha shows less. Intensity 255 without fade
    // gives 0xffff - 65279 = 256, nearly solid; 127 gives 33024, about half; a full fade keeps
    // nothing and gives 0xffff. The product stays below 2^31 for intensities up to 255.
    int32_t kept = 0xffff - std::clamp(fade, 0, 0xffff);
    return static_cast<uint16_t>(0xffff - ((intensity * kept) >> 8));
}

static void draw_button(dialog_record* dialog, int16_t id, const button_data* button,
                        const control_draw_parameters* parameters)
{
    if (button->state_count <= 0)
        return;
    bool            active = dialog_control_is_active(dialog, id);
    dialog_control* node = find_dialog_control(dialog, id);
    uint16_t        alpha = button_alpha(active ? 255 : 127, button->fade);
    const uint32_t* table = button->shading;
    if (button->shading_collection != -1 && button->shading_table != -1)
        table = static_cast<const uint32_t*>(get_shading_table(button->shading_collection, button->shading_table, 0));
    // The flag announcing a colour table is set only when there is one, since a null table is
    // passed otherwise.
    uint32_t flags = shape_align_registration_point | (table ? uint32_t{shape_caller_color_table} : 0u);
    if (button->style & button_picture_left)
        flags |= shape_align_left;
    rectangle2d place = button->bounds;
    // The wide picture is confined to the strip left of the text, using the edge
    // place_button_picture moved.
    if (button->style & button_wide_picture)
        place.right = button->text_bounds.left;
    // A copy is handed over by pointer, so that place is still unchanged when the overlay needs
    // it.
    rectangle2d picture = place;
    // An inactive button shows view 0 whatever its state, though the state is kept. The highlight
    // selects frame 1 of the view.
    draw_shape_in_rectangle(parameters->bitmap, button->collection, button->sequence,
                            active ? button->state : 0, node && node->hilite ? 1 : 0, &picture, nullptr,
                            table, alpha, 0, flags, 0);
    // Drawn over the picture and under the text, in the same place with the same table and alpha,
    // but always with view 0 and frame 0.
    if (button->overlay_collection != -1 && button->overlay_sequence != -1) {
        rectangle2d overlay = place;
        draw_shape_in_rectangle(parameters->bitmap, button->overlay_collection, button->overlay_sequence,
                                0, 0, &overlay, nullptr, table, alpha, 0, flags, 0);
    }
    uint16_t text_flags = (button->style & button_wide_picture) ? 32
        : (button->style & button_picture_left)                 ? 34
                                                                : 35;
    draw_text(parameters->bitmap, nullptr, &button->text_bounds, nullptr, get_interface_font(0), -1,
              &button->text_color, button->text, text_flags, alpha);
}

static intptr_t any_button_handler(uint32_t kind, int16_t message, dialog_record* dialog, int16_t id,
                                   void* parameter)
{
    if (message == control_message_create)
        return create_button(static_cast<control_create_parameters*>(parameter));
    // A dispose is sent straight to the default handler: the block holds its text within itself
    // and only borrows the shading table, so nothing else needs releasing here.
    button_data* button = message == control_message_dispose ? nullptr : find_button(dialog, id);
    if (!button)
        return default_control_handler(message, dialog, id, parameter);
    switch (message) {
    case control_message_initialize:
        // The only message for which the kind matters; afterwards the three kinds differ only by
        // the style and picture stored in their data.
        initialize_button(dialog, id, button, kind);
        return 0;
    case control_message_click:
        return click_button(dialog, id, button, static_cast<control_input_parameters*>(parameter));
    case control_message_draw:
        draw_button(dialog, id, button, static_cast<control_draw_parameters*>(parameter));
        return 0;
    default:
        return default_control_handler(message, dialog, id, parameter);
    }
}

intptr_t button_control_handler(int16_t message, dialog_record* dialog, int16_t id, void* parameter)
{
    return any_button_handler(button_control_kind, message, dialog, id, parameter);
}

intptr_t checkbox_control_handler(int16_t message, dialog_record* dialog, int16_t id, void* parameter)
{
    return any_button_handler(checkbox_control_kind, message, dialog, id, parameter);
}

intptr_t radio_button_control_handler(int16_t message, dialog_record* dialog, int16_t id,
                                      void* parameter)
{
    return any_button_handler(radio_button_control_kind, message, dialog, id, parameter);
}

void set_button_picture(dialog_record* dialog, int16_t id, int16_t collection, int16_t sequence)
{
    if (button_data* button = find_button(dialog, id))
        apply_button_picture(dialog, id, button, collection, sequence);
}

void set_button_overlay(dialog_record* dialog, int16_t id, int16_t collection, int16_t sequence)
{
    if (button_data* button = find_button(dialog, id)) {
        // A sequence of -1 removes the overlay, and the collection is cleared with it to keep the
        // pair consistent.
        button->overlay_collection = sequence == -1 ? -1 : collection;
        button->overlay_sequence = sequence;
        invalidate_dialog_control(dialog, id);
    }
}

void set_button_shading(dialog_record* dialog, int16_t id, const uint32_t* color_table)
{
    if (button_data* button = find_button(dialog, id)) {
        // Only the pointer is kept; null takes the shading away.
        button->shading = color_table;
        invalidate_dialog_control(dialog, id);
    }
}

void set_button_text(dialog_record* dialog, int16_t id, const char* text)
{
    button_data* button = find_button(dialog, id);
    if (!button)
        return;
    char kept[button_text_size];
    // Cut to the buffer's size before comparing. Otherwise a text too long for the buffer would
    // differ from its stored, shortened form each time, and setting it again would redraw for
    // nothing.
    copy_text(kept, button_text_size, text);
    if (std::strcmp(kept, button->text) == 0)
        return;
    std::memcpy(button->text, kept, sizeof kept);
    invalidate_dialog_control(dialog, id);
}

// The caller's buffer stays as it was if there is no such button, so it should hold something
// valid beforehand.
void get_button_text(dialog_record* dialog, int16_t id, char* text, int16_t size)
{
    if (button_data* button = find_button(dialog, id))
        copy_text(text, size, button->text);
}

void set_button_text_color(dialog_record* dialog, int16_t id, const rgb_color* color)
{
    button_data* button = find_button(dialog, id);
    if (button && color) {
        button->text_color = *color;
        invalidate_dialog_control(dialog, id);
    }
}

void set_button_fade(dialog_record* dialog, int16_t id, int32_t fade)
{
    if (button_data* button = find_button(dialog, id)) {
        // Stored as given; button_alpha clamps it when drawing, so get_button_fade returns exactly
        // what was set.
        button->fade = fade;
        invalidate_dialog_control(dialog, id);
    }
}

int32_t get_button_fade(dialog_record* dialog, int16_t id)
{
    const button_data* button = find_button(dialog, id);
    return button ? button->fade : 0;
}

// On false neither output is written. A button without a picture answers true with both set to -1.
bool get_button_picture(dialog_record* dialog, int16_t id, int16_t* collection, int16_t* sequence)
{
    const button_data* button = find_button(dialog, id);
    if (!button)
        return false;
    *collection = button->collection;
    *sequence = button->sequence;
    return true;
}

void set_button_style(dialog_record* dialog, int16_t id, uint16_t style)
{
    if (button_data* button = find_button(dialog, id)) {
        // This does not move the text: the text rectangle is worked out when a picture is applied,
        // so a style that changes the layout belongs before set_button_picture.
        button->style = style;
        invalidate_dialog_control(dialog, id);
    }
}

void set_button_state(dialog_record* dialog, int16_t id, int16_t state)
{
    button_data* button = find_button(dialog, id);
    if (!button)
        return;
    // The count is tested first because without views the upper bound would be -1, below the lower
    // one, which std::clamp does not allow.
    button->state = button->state_count <= 0 ? -1
                                             : std::clamp<int16_t>(state, 0, static_cast<int16_t>(button->state_count - 1));
    invalidate_dialog_control(dialog, id);
}

int16_t get_button_state(dialog_record* dialog, int16_t id)
{
    button_data* button = find_button(dialog, id);
    return button ? button->state : -1;
}

void set_checkbox_state(dialog_record* dialog, int16_t id, bool on)
{
    set_button_state(dialog, id, on ? 1 : 0);
}

bool get_checkbox_state(dialog_record* dialog, int16_t id)
{
    // Both 0 and -1, the answer for a missing button, count as off.
    return get_button_state(dialog, id) > 0;
}

void set_radio_button(dialog_record* dialog, int16_t id, bool on)
{
    set_button_state(dialog, id, on ? 1 : 0);
}

bool get_radio_button(dialog_record* dialog, int16_t id)
{
    return get_button_state(dialog, id) > 0;
}

void select_radio_button(dialog_record* dialog, int16_t first, int16_t chosen, int16_t last)
{
    // The ids of a group must follow one another. A chosen id outside first to last turns all of
    // them off. The wider counter lets the loop end even when last is the largest 16-bit value.
    for (int32_t id = first; id <= last; id++)
        set_radio_button(dialog, static_cast<int16_t>(id), id == chosen);
}

// ---- Pictures ----

struct picture_data
{
    uint32_t         signature;
    // Kept signed but used as its unsigned bits: 0x8000 is stored as -32768 and cast back when
    // drawn.
    int16_t          alpha;
    // Owned together with copy_table. While it is set it is drawn in place of the collection's
    // frame.
    bitmap_data*     copy;       // a private copy of a frame, null none
    uint32_t*        copy_table; // its colour table
    int16_t          collection; // -1 none
    int16_t          sequence;
    int16_t          frame;
    uint16_t         flags;
    rgb_color        fill;
    bool             fill_valid;
    // Copied from the caller. Each draw builds a colour table from it, and a capture builds it
    // into the private copy's table.
    picture_tint     tint;
    bool             tint_valid;
    // The answer given to key and focus messages, 0 or 1.
    int32_t          takes_keys;
    int16_t          text_font;
    rgb_color        text_color;
    // Borrowed, unlike a button's text: the string must stay valid as long as the picture can be
    // drawn with it.
    const char*      text;
    uint16_t         text_flags;
    int32_t          fade_start; // real tick the cross-fade began, -1 none
};

static picture_data* find_picture(dialog_record* dialog, int16_t id)
{
    return find_kind_data<picture_data>(dialog, id, picture_signature);
}

static intptr_t create_picture()
{
    auto* picture = new_kind_data<picture_data>();
    if (!picture)
        return 0;
    picture->signature = picture_signature;
    picture->collection = picture->sequence = -1;
    picture->flags = picture_by_registration_point;
    picture->text_font = -1;
    picture->fade_start = -1;
    return reinterpret_cast<intptr_t>(picture);
}

static void drop_picture_copy(picture_data* picture)
{
    if (picture->copy)
        dispose_bitmap(picture->copy);
    if (picture->copy_table)
        dispose_collection_color_table(picture->copy_table);
    // Cleared so that a second call does nothing and drawing falls back to the collection or the
    // fill.
    picture->copy = nullptr;
    picture->copy_table = nullptr;
}

static void set_control_idle(dialog_record* dialog, int16_t id, bool on)
{
    // The bit is set only while a cross-fade runs, as a still picture has nothing to do when idle.
    if (dialog_control* node = find_dialog_control(dialog, id))
        node->flags = static_cast<uint16_t>(on ? node->flags | control_wants_idle
                                               : node->flags & ~control_wants_idle);
}

static void draw_picture_frame(bitmap_data* bitmap, const picture_data* picture, int16_t frame,
                               const rectangle2d* bounds, uint16_t alpha)
{
    // With a tint the table is built for this one draw and released at its end; without one, null
    // is passed and the flag for a caller's table stays off.
    uint32_t* table = picture->tint_valid
        ? build_collection_color_table(picture->collection, picture->tint.colors, true)
        : nullptr;
    // The animate bit means something only to this control and is removed; the remaining picture
    // flags go to the shape drawing as they are.
    uint32_t flags = (picture->flags & ~picture_animates) | shape_return_drawn_rectangle
        | (table ? uint32_t{shape_caller_color_table} : 0u);
    rectangle2d place = *bounds;
    draw_shape_in_rectangle(bitmap, picture->collection, picture->sequence, -1, frame, &place, bounds,
                            table, alpha, 0, flags, 0);
    if (table)
        dispose_collection_color_table(table);
}

static void draw_picture(dialog_record* dialog, int16_t id, picture_data* picture,
                         const control_draw_parameters* parameters)
{
    rectangle2d bounds;
    get_dialog_control_rect(dialog, id, &bounds);
    auto alpha = static_cast<uint16_t>(picture->alpha);
    // The first source present wins: the private copy, then the collection's frame, then the plain
    // fill. With none of them only the text is drawn.
    if (picture->copy) {
        copy_bitmap(parameters->bitmap, {bounds.left, bounds.top}, picture->copy, &bounds,
                    picture->copy_table, alpha, nullptr);
    } else if (picture->collection != -1) {
        int32_t elapsed = real_tick_count() - picture->fade_start;
        // Frame 0 has no frame before it to fade from. A negative time, after the tick count has
        // been set back, counts as a finished fade.
        if (picture->fade_start != -1 && picture->frame != 0 && elapsed >= 0 && elapsed <= cross_fade_ticks) {
            // The old frame is laid down solid, then the new one over it with a falling alpha:
            // after 15 of 30 ticks it is 0x10000 - 0x8000 = 0x8000, and after 30 it is 0, solid.
            // The picture's own alpha is not used during the fade.
            draw_picture_frame(parameters->bitmap, picture, static_cast<int16_t>(picture->frame - 1), &bounds, 0);
            // At the fade's first tick the new frame is all but invisible:
            // 0x10000 is no alpha a copy takes.
            int32_t fade_alpha = std::min(0x10000 - elapsed * 0x10000 / cross_fade_ticks, 0xffff);
            draw_picture_frame(parameters->bitmap, picture, picture->frame, &bounds,
                               static_cast<uint16_t>(fade_alpha));
        } else {
            // The fade is over, so the draw itself ends it. Without this the idle message would go
            // on invalidating the control forever.
            if (picture->fade_start != -1) {
                picture->fade_start = -1;
                set_control_idle(dialog, id, false);
            }
            draw_picture_frame(parameters->bitmap, picture, picture->frame, &bounds, alpha);
        }
    } else if (picture->fill_valid) {
        fill_rectangle(parameters->bitmap, &picture->fill, &bounds, nullptr, alpha, get_transparency_table(0));
    }
    if (picture->text) {
        rectangle2d line = bounds;
        // The rectangle shrinks to the control's bottom edge with no height, so the text is placed
        // relative to that edge and not within the picture.
        line.top = line.bottom;
        draw_text(parameters->bitmap, nullptr, &line, nullptr, picture->text_font, -1, &picture->text_color,
                  picture->text, picture->text_flags, alpha);
    }
}

intptr_t picture_control_handler(int16_t message, dialog_record* dialog, int16_t id, void* parameter)
{
    if (message == control_message_create)
        return create_picture();
    if (message == control_message_dispose) {
        auto* picture = static_cast<picture_data*>(static_cast<control_dispose_parameters*>(parameter)->data);
        if (picture) {
            drop_picture_copy(picture);
            // With its signature gone the block no longer counts as a picture, even if it is
            // looked up before its memory is released.
            picture->signature = 0;
        }
        return default_control_handler(message, dialog, id, parameter);
    }
    picture_data* picture = find_picture(dialog, id);
    if (!picture)
        return default_control_handler(message, dialog, id, parameter);
    switch (message) {
    case control_message_key:
    case control_message_focus:
        return picture->takes_keys;
    // Redraws a running cross-fade; the drawing reads the clock itself, so no progress is stored
    // here.
    case control_message_idle:
        invalidate_dialog_control(dialog, id);
        return 1;
    case control_message_draw:
        draw_picture(dialog, id, picture, static_cast<control_draw_parameters*>(parameter));
        return 0;
    default:
        return default_control_handler(message, dialog, id, parameter);
    }
}

void set_bitmap_control_picture(dialog_record* dialog, int16_t id, int16_t collection, int16_t sequence,
                                int16_t frame)
{
    picture_data* picture = find_picture(dialog, id);
    if (!picture)
        return;
    // All that belonged to the old picture is dropped: private copy, fill, tint and a running
    // fade. A tint or the animate flag must therefore be set after the picture. Alpha, flags and
    // text are kept.
    drop_picture_copy(picture);
    picture->fill_valid = false;
    picture->tint_valid = false;
    picture->fade_start = -1;
    set_control_idle(dialog, id, false);
    picture->collection = collection;
    picture->sequence = sequence;
    picture->frame = frame;
    invalidate_dialog_control(dialog, id);
}

void set_bitmap_control_color(dialog_record* dialog, int16_t id, const rgb_color* color)
{
    picture_data* picture = find_picture(dialog, id);
    if (!picture)
        return;
    drop_picture_copy(picture);
    // The collection must go, because drawing prefers it to a fill. A null colour leaves the
    // control without either.
    picture->collection = picture->sequence = -1;
    picture->fill_valid = color != nullptr;
    if (color)
        picture->fill = *color;
    invalidate_dialog_control(dialog, id);
}

void set_bitmap_control_flags(dialog_record* dialog, int16_t id, uint16_t flags)
{
    picture_data* picture = find_picture(dialog, id);
    if (!picture)
        return;
    picture->flags = flags;
    // The fade leads from the frame before the present one, so the picture must be set first.
    // Passing the bit again starts the fade anew.
    if ((flags & picture_animates) && picture->frame != 0) {
        picture->fade_start = real_tick_count();
        set_control_idle(dialog, id, true);
    }
    invalidate_dialog_control(dialog, id);
}

void set_bitmap_control_colors(dialog_record* dialog, int16_t id, const picture_tint* tint)
{
    picture_data* picture = find_picture(dialog, id);
    if (!picture || !tint)
        return;
    // A private copy already captured keeps its colours, since it is drawn with its own table.
    picture->tint = *tint;
    picture->tint_valid = true;
    invalidate_dialog_control(dialog, id);
}

void set_bitmap_control_alpha(dialog_record* dialog, int16_t id, int16_t alpha)
{
    if (picture_data* picture = find_picture(dialog, id)) {
        picture->alpha = alpha;
        invalidate_dialog_control(dialog, id);
    }
}

// Sequence and frame are reported as -1 when there is no collection, whatever the fields hold. On
// false the state is not written.
bool get_bitmap_control_state(dialog_record* dialog, int16_t id, bitmap_control_state* state)
{
    const picture_data* picture = find_picture(dialog, id);
    if (!picture)
        return false;
    *state = {picture->collection == -1 ? int16_t{-1} : picture->sequence,
              picture->collection == -1 ? int16_t{-1} : picture->frame, picture->alpha,
              picture->flags, picture->fill_valid};
    return true;
}

void set_bitmap_control_takes_keys(dialog_record* dialog, int16_t id, bool takes_keys)
{
    if (picture_data* picture = find_picture(dialog, id))
        picture->takes_keys = takes_keys ? 1 : 0;
}

void set_bitmap_control_text(dialog_record* dialog, int16_t id, int16_t font, const rgb_color* color,
                             const char* text, uint16_t text_flags)
{
    picture_data* picture = find_picture(dialog, id);
    if (!picture)
        return;
    // Font, text and flags are replaced each time, while a null colour keeps the old one. A null
    // text removes the text.
    picture->text_font = font;
    if (color)
        picture->text_color = *color;
    picture->text = text;
    picture->text_flags = text_flags;
    invalidate_dialog_control(dialog, id);
}

// The frame's colour indexes copied into a plain bitmap of their own (run-
// length rows unpacked, index 0 between the spans: clear in copies), with a
// colour table of the collection; the copy no longer needs the collection.
static bitmap_data* copy_indexed_bitmap(const bitmap_data* source)
{
    bitmap_data* copy = new_bitmap(source->width, source->height, source->width, pixel_format_8_index,
                                   bitmap_flag_transparent);
    if (!copy)
        return nullptr;
    for (int32_t y = 0; y < source->height; y++) {
        const uint8_t* row = bitmap_row_address(source, y);
        uint8_t*       to = bitmap_row_address(copy, y);
        // Plain rows already have one byte per pixel and are copied whole.
        if (!(source->flags & bitmap_flag_run_length)) {
            std::memcpy(to, row, static_cast<size_t>(source->width));
            continue;
        }
        // Run-length rows were checked when their collection was linked.
        int16_t span_count;
        // A run-length row starts with its span count. Each span is a pair of 16-bit columns,
        // start and end, beginning at byte 4, and the pixels of all spans follow together: with
        // two spans they start at byte 12. The values are read with memcpy because a row need not
        // be aligned for them.
        std::memcpy(&span_count, row, sizeof span_count);
        const uint8_t* pixels = row + 4 + 4 * span_count;
        for (int32_t n = 0; n < span_count; n++) {
            int16_t span[2];
            std::memcpy(span, row + 4 + 4 * n, sizeof span);
            // Keeps the write inside the copy's row: in a bitmap 10 wide a span from 6 to 12
            // writes only the four pixels 6 to 9.
            int32_t first = std::clamp<int32_t>(span[0], 0, source->width);
            int32_t end = std::clamp<int32_t>(span[1], first, source->width);
            std::memcpy(to + first, pixels, static_cast<size_t>(end - first));
            // Advances by the span's full stored length and not the clamped one, or the next span
            // would start among this one's pixels.
            pixels += span[1] - span[0];
        }
    }
    return copy;
}

void capture_bitmap_control_picture(dialog_record* dialog, int16_t id)
{
    picture_data* picture = find_picture(dialog, id);
    if (!picture || picture->collection == -1)
        return;
    // Read from the collection even if a private copy exists, so capturing again picks up the
    // present frame and tint.
    bitmap_data* source = get_sequence_bitmap(picture->collection, picture->sequence, -1, picture->frame,
                                              nullptr, nullptr);
    // Only 8-bit bitmaps can be copied, as the copy holds colour indexes, one byte for each pixel.
    if (!source || source->width <= 0 || source->height <= 0 || source->bit_depth != 8)
        return;
    uint32_t* table = build_collection_color_table(picture->collection,
                                                   picture->tint_valid ? picture->tint.colors : nullptr, true);
    bitmap_data* copy = table ? copy_indexed_bitmap(source) : nullptr;
    // The old copy is replaced only once both table and bitmap exist. If either fails the control
    // goes on showing what it did before.
    if (!copy) {
        if (table)
            dispose_collection_color_table(table);
        return;
    }
    drop_picture_copy(picture);
    picture->copy = copy;
    picture->copy_table = table;
    invalidate_dialog_control(dialog, id);
}

// ---- Static text ----

struct static_text_data
{
    uint32_t  signature;
    char      text[static_text_size];
    rgb_color color;
    int16_t   font;
    int16_t   line_spacing; // -1: the font's own
    int32_t   flags;
};

static static_text_data* find_static_text(dialog_record* dialog, int16_t id)
{
    return find_kind_data<static_text_data>(dialog, id, static_text_signature);
}

static intptr_t create_static_text(const control_create_parameters* parameters)
{
    auto* text = new_kind_data<static_text_data>();
    if (!text)
        return 0;
    text->signature = static_text_signature;
    copy_text(text->text, static_text_size, parameters->name);
    get_interface_color(0, &text->color);
    text->font = get_interface_font(0);
    text->line_spacing = -1;
    // Passed on to draw_text as they are until set_static_text_style replaces them.
    text->flags = 48;
    return reinterpret_cast<intptr_t>(text);
}

intptr_t static_text_control_handler(int16_t message, dialog_record* dialog, int16_t id, void* parameter)
{
    if (message == control_message_create)
        return create_static_text(static_cast<control_create_parameters*>(parameter));
    static_text_data* text = message == control_message_dispose ? nullptr : find_static_text(dialog, id);
    if (!text)
        return default_control_handler(message, dialog, id, parameter);
    switch (message) {
    case control_message_click:
        // Answered without the default handler, so a static text never reports a hit.
        return 0;
    case control_message_draw: {
        rectangle2d bounds;
        get_dialog_control_rect(dialog, id, &bounds);
        // 0 draws solid; an inactive text is drawn at half strength.
        uint16_t alpha = dialog_control_is_active(dialog, id) ? 0 : 0x8000;
        draw_text(static_cast<control_draw_parameters*>(parameter)->bitmap, nullptr, &bounds, &bounds,
                  text->font, -1, &text->color, text->text, static_cast<uint16_t>(text->flags), alpha);
        return 0;
    }
    default:
        return default_control_handler(message, dialog, id, parameter);
    }
}

void set_static_text(dialog_record* dialog, int16_t id, const char* text)
{
    if (static_text_data* data = find_static_text(dialog, id)) {
        copy_text(data->text, static_text_size, text);
        invalidate_dialog_control(dialog, id);
    }
}

void get_static_text(dialog_record* dialog, int16_t id, char* text, int16_t size)
{
    if (static_text_data* data = find_static_text(dialog, id))
        copy_text(text, size, data->text);
}

void set_static_text_style(dialog_record* dialog, int16_t id, int16_t font, int16_t line_spacing,
                           const rgb_color* color, int32_t flags)
{
    static_text_data* data = find_static_text(dialog, id);
    if (!data)
        return;
    // A font or flags of -1 and a null colour leave the present value alone. The line spacing is
    // always stored, as -1 is itself a valid setting there.
    if (font != -1)
        data->font = font;
    data->line_spacing = line_spacing;
    if (color)
        data->color = *color;
    if (flags != -1)
        data->flags = flags;
    invalidate_dialog_control(dialog, id);
}

// ---- Banner ----

struct banner_data
{
    uint32_t signature;
    int16_t  collection;
    int16_t  sequence;
    // Runs through all frames of all views as one series, not within a single view.
    int16_t  frame;
    int32_t  last_tick;
    // Real ticks the present frame has left, counted down by idle_banner.
    int32_t  time_left;
};

static banner_data* find_banner(dialog_record* dialog, int16_t id)
{
    return find_kind_data<banner_data>(dialog, id, banner_signature);
}

static int32_t frame_duration(int16_t collection, int16_t sequence)
{
    const sequence_data* data = get_sequence_data(collection, sequence);
    // A missing sequence gives 0, so the banner moves on at the first idle message after any tick
    // has passed.
    return data ? data->ticks_per_frame : 0;
}

static void start_banner(banner_data* banner, int16_t collection, int16_t sequence)
{
    banner->collection = collection;
    banner->sequence = sequence;
    banner->frame = 0;
    // The clock starts now, so time spent before a sequence was set is not charged to its first
    // frame.
    banner->last_tick = real_tick_count();
    banner->time_left = collection == -1 ? 0 : frame_duration(collection, sequence);
}

static intptr_t idle_banner(banner_data* banner)
{
    if (banner->collection == -1)
        return 0;
    int32_t now = real_tick_count();
    // Idle messages come at uneven intervals, so the ticks really passed are taken off. A long gap
    // still moves only one frame, because the time left is set afresh and not carried over.
    banner->time_left -= now - banner->last_tick;
    banner->last_tick = now;
    // A frame stays while its time is exactly 0: with a duration of 4 it changes once 5 ticks have
    // passed.
    if (banner->time_left >= 0)
        return 0;
    banner->frame++;
    // With 2 views of 3 frames the count is 6, so after frame 5 the next sequence starts at frame
    // 0. After the collection's last sequence the banner begins again with sequence 0.
    if (banner->frame >= get_sequence_counts(banner->collection, banner->sequence,
                                             sequence_count_frames_times_views)) {
        banner->frame = 0;
        banner->sequence++;
        if (banner->sequence >= get_collection_sequence_count(banner->collection))
            banner->sequence = 0;
    }
    banner->time_left = frame_duration(banner->collection, banner->sequence);
    return 1;
}

intptr_t banner_control_handler(int16_t message, dialog_record* dialog, int16_t id, void* parameter)
{
    if (message == control_message_create) {
        auto* banner = new_kind_data<banner_data>();
        if (banner) {
            banner->signature = banner_signature;
            // Nothing is shown or timed until the initialize message loads the collection, since
            // both idle and draw stop at a collection of -1.
            banner->collection = banner->sequence = banner->frame = -1;
            banner->last_tick = real_tick_count();
        }
        return reinterpret_cast<intptr_t>(banner);
    }
    // Answered before the lookup: a banner always wants idle messages, as its frames advance only
    // there.
    if (message == control_message_wants_idle)
        return 1;
    banner_data* banner = message == control_message_dispose ? nullptr : find_banner(dialog, id);
    if (!banner)
        return default_control_handler(message, dialog, id, parameter);
    switch (message) {
    case control_message_initialize:
        start_banner(banner, load_collection(banner_collection), 0);
        return 0;
    case control_message_idle:
        return idle_banner(banner);
    case control_message_draw:
        if (banner->collection != -1) {
            rectangle2d bounds;
            get_dialog_control_rect(dialog, id, &bounds);
            rectangle2d place = bounds;
            // The frame counts through every view, as the idle steps it.
            draw_shape_in_rectangle(static_cast<control_draw_parameters*>(parameter)->bitmap,
                                    banner->collection, banner->sequence, -1, banner->frame, &place,
                                    &bounds, nullptr, 0, 0, 80, 0);
        }
        return 0;
    default:
        return default_control_handler(message, dialog, id, parameter);
    }
}

void set_banner_sequence(dialog_record* dialog, int16_t id, int16_t collection, int16_t sequence)
{
    if (banner_data* banner = find_banner(dialog, id)) {
        // Begins at the sequence's first frame. The idle message later moves on to the sequences
        // after it, so the banner does not stay on this one.
        start_banner(banner, collection, sequence);
        invalidate_dialog_control(dialog, id);
    }
}

// ---- Registration ----

static const struct
{
    // Pairs a control's four-character kind with the handler that receives all its messages. A new
    // standard control needs only a row here.
    uint32_t        code;
    control_handler handler;
} standard_kinds[] = {
    {button_control_kind, button_control_handler},
    {static_text_control_kind, static_text_control_handler},
    {picture_control_kind, picture_control_handler},
    {radio_button_control_kind, radio_button_control_handler},
    {checkbox_control_kind, checkbox_control_handler},
    {edit_control_kind, edit_control_handler},
    {list_control_kind, list_control_handler},
    {popup_control_kind, popup_control_handler},
    {string_list_control_kind, string_list_control_handler},
    {password_control_kind, password_control_handler},
    {color_picker_control_kind, color_picker_control_handler},
    {progress_control_kind, progress_control_handler},
    {slider_control_kind, slider_control_handler},
    {number_control_kind, number_control_handler},
    {tabs_control_kind, tabs_control_handler},
    {gauge_control_kind, gauge_control_handler},
};

bool register_standard_controls()
{
    // Stops at the first kind that cannot be registered and answers false; the kinds before it are
    // not taken back.
    for (const auto& kind : standard_kinds)
        if (!register_dialog_control_type(kind.code, kind.handler))
            return false;
    return true;
}
