/*
 * Keeps the list of open dialogs and runs them: builds them from tags, passes input to their
 * controls, redraws what changed and handles modal runs. Dialogs are linked in creation order with
 * later ones on top, so drawing walks the list forward and input is offered backward. Controls are
 * driven by messages to the handler registered for their kind, so a kind must be registered before
 * a dialog using it is loaded. A press passes the filter and the click message, starts a hit flash
 * and is reported when that ends; the owner may dispose the dialog then.
 */
#include "interface/dialogs.h"

#include <algorithm>
#include <cstring>

#include "base/errors.h"
#include "base/memory_blocks.h"
#include "game/game_data.h"
#include "game/shell.h"
#include "interface/input_controller_linux.h"
#include "render/bitmap_copies.h"
#include "render/drawing_primitives.h"
#include "render/screen.h"
#include "shapes/collections.h"
#include "tags/local_tags.h"
#include "tags/string_lists.h"
#include "tags/tag_files.h"

// The codes must follow the structure field by field, since load_dialog_controls swaps the bytes
// it read from the tag in place with them.
static const byte_swap_code dialog_header_codes[] = {
    _begin_bs_array, 1,
    _2byte, _2byte,                 // version, control count
    _2byte, _2byte, _2byte, _2byte, // rectangle
    _end_bs_array};
const byte_swap_definition dialog_header_byte_swap = {"dialog header", sizeof(dialog_header),
                                                      dialog_header_codes};

static const byte_swap_code control_definition_codes[] = {
    _begin_bs_array, 1,
    _4byte,                                         // kind
    _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, // +4, id, +8, +10, options, hilite
    _2byte, _2byte, _2byte, _2byte,                 // rectangle
    _end_bs_array};
const byte_swap_definition control_definition_byte_swap = {
    "control definition", sizeof(control_definition), control_definition_codes};

constexpr uint32_t dialog_signature = 'DLOG';
constexpr int16_t  background_sequence = 5;
constexpr int16_t  interface_palette_sequence = 13;
// The control is lit for the first part of the countdown and dark for its last three steps, then
// the hit is reported.
constexpr int32_t  hit_flash_steps = 9;
constexpr int32_t  maximum_dialogs_given_events = 8;
constexpr int16_t  return_key_code = 56;
constexpr int16_t  keypad_enter_key_code = 98;
constexpr int16_t  tab_key_code = 30;
// Inside out on purpose: the union with any rectangle gives just that rectangle, and top >= bottom
// marks it as empty, so no separate flag is needed.
constexpr rectangle2d empty_dirty_bounds = {0x7fff, 0x7fff, -32768, -32768};

struct control_type
{
    uint32_t        code;
    control_handler handler;
};

// A modal run: runs nest (a progress poll inside a dialog's item-hit
// procedure runs one), so each keeps its dialog, its result and the shell
// state it found.
struct modal_run
{
    dialog_record* dialog; // null once the dialog is disposed during the run
    int16_t        result;
    int16_t        saved_shell_state;
};

constexpr int32_t maximum_nested_modal_runs = 8;

static struct
{
    control_type*  control_types; // grows one entry per registration
    int32_t        control_type_count;
    dialog_record* dialogs; // creation order; later ones lie on top
    modal_run      modal_runs[maximum_nested_modal_runs];
    int32_t        modal_depth;
} manager;

// ---- Small helpers ----

static modal_run* current_modal_run()
{
    return manager.modal_depth > 0 ? &manager.modal_runs[manager.modal_depth - 1] : nullptr;
}

// Null has two meanings: no run is going, or the run's dialog was disposed. Callers that must tell
// them apart ask modal_run_in_progress as well.
static dialog_record* modal_dialog()
{
    modal_run* run = current_modal_run();
    return run ? run->dialog : nullptr;
}

static bool modal_run_in_progress()
{
    return manager.modal_depth > 0;
}

// Owners may dispose a dialog from its item-hit procedure: whoever goes on
// with a dialog after calling out asks whether it is still open.
static bool dialog_is_open(const dialog_record* dialog)
{
    // Compares addresses and doesn't look into the dialog it was given, so a pointer whose block
    // has been freed may be passed.
    for (const dialog_record* open = manager.dialogs; open; open = open->next)
        if (open == dialog)
            return true;
    return false;
}

static bool is_visible(const dialog_record* dialog)
{
    return (dialog->state & dialog_visible) != 0;
}

static uint32_t real_tick_count()
{
    return current_game_data ? static_cast<uint32_t>(current_game_data->real_ticks.load()) : 0;
}

static void union_rectangle(rectangle2d* into, const rectangle2d* rectangle)
{
    into->top = std::min(into->top, rectangle->top);
    into->left = std::min(into->left, rectangle->left);
    into->bottom = std::max(into->bottom, rectangle->bottom);
    into->right = std::max(into->right, rectangle->right);
}

static rectangle2d dialog_local_rectangle(const dialog_record* dialog)
{
    return {0, 0, rectangle_height(&dialog->bounds), rectangle_width(&dialog->bounds)};
}

// Control rectangles are relative to the dialog's corner, while dirty_bounds is kept in interface
// coordinates; this turns the first into the second. A control at left 10 in a dialog at left 100
// gives 110.
static rectangle2d to_interface_coordinates(const dialog_record* dialog, rectangle2d rectangle)
{
    offset_rectangle(&rectangle, dialog->bounds.left, dialog->bounds.top);
    return rectangle;
}

// The handler gets the id and not the node, so it looks the control up again. Where two controls
// share an id, that lookup finds the one nearer the head of the list.
static intptr_t send_control_message(dialog_record* dialog, dialog_control* control,
                                     int16_t message, void* parameter)
{
    return control->handler(message, dialog, control->id, parameter);
}

static void send_focus_message(dialog_record* dialog, dialog_control* control, bool gain)
{
    control_focus_parameters parameters = {gain ? 1 : 0};
    send_control_message(dialog, control, control_message_focus, &parameters);
}

bool dialog_dirty_bounds_empty(const dialog_record* dialog)
{
    return dialog->dirty_bounds.top >= dialog->dirty_bounds.bottom ||
           dialog->dirty_bounds.left >= dialog->dirty_bounds.right;
}

// Clears the dialog's own state alone; the controls keep their redraw flags until they are drawn.
static void reset_dirty_state(dialog_record* dialog)
{
    dialog->dirty_bounds = empty_dirty_bounds;
    dialog->state = static_cast<int16_t>(dialog->state & ~dialog_needs_drawing);
}

// ---- Registry ----

static control_type* find_control_type(uint32_t code)
{
    for (int32_t i = 0; i < manager.control_type_count; i++)
        if (manager.control_types[i].code == code)
            return &manager.control_types[i];
    return nullptr;
}

bool register_dialog_control_type(uint32_t code, control_handler handler)
{
    // Registering a code again succeeds but keeps the first handler.
    if (find_control_type(code))
        return true;
    // The table pointer is replaced only after success, so a failed call leaves the earlier
    // registrations usable.
    auto* grown = static_cast<control_type*>(reallocate_block(
        manager.control_types, int64_t{manager.control_type_count + 1} * sizeof(control_type)));
    if (!grown)
        return false;
    manager.control_types = grown;
    manager.control_types[manager.control_type_count++] = {code, handler};
    return true;
}

control_handler find_dialog_control_handler(uint32_t code)
{
    control_type* type = find_control_type(code);
    return type ? type->handler : nullptr;
}

// ---- Dirty rectangles ----

// Marks every control touching the dirty area for redraw and grows the
// area over them until a pass adds nothing.
static void grow_dirty_bounds_over_controls(dialog_record* dialog)
{
    // The work is done in dialog coordinates, where the control rectangles are, and converted back
    // at the end.
    rectangle2d dirty = dialog->dirty_bounds;
    offset_rectangle(&dirty, static_cast<int16_t>(-dialog->bounds.left),
                     static_cast<int16_t>(-dialog->bounds.top));
    // Several passes are needed because a control must be redrawn whole and may then touch a
    // neighbour. With the dirty area spanning x 0 to 5, a control over 0 to 10 widens it to 10,
    // and then one over 8 to 20 widens it to 20.
    bool grew = true;
    while (grew) {
        grew = false;
        for (dialog_control* control = dialog->controls; control; control = control->next) {
            // A control marked for redraw without the erase flag has been through here already.
            // Skipping it makes the loop end, as a control is taken at most once per call.
            if ((control->flags & control_hidden) ||
                (control->flags & (control_needs_redraw | control_erase_background)) ==
                    control_needs_redraw)
                continue;
            rectangle2d overlap;
            if (!intersect_rectangles(&control->bounds, &dirty, &overlap))
                continue;
            // The erase flag goes because the whole dirty area gets the background before any
            // control is drawn; erasing again for one control would wipe out neighbours drawn
            // before it.
            control->flags = static_cast<uint16_t>(
                (control->flags | control_needs_redraw) & ~control_erase_background);
            union_rectangle(&dirty, &control->bounds);
            grew = true;
        }
    }
    dialog->dirty_bounds = to_interface_coordinates(dialog, dirty);
}

// Adds the rectangle (interface coordinates) to this dialog and every
// dialog after it in the list.
static void add_dirty_rectangle(dialog_record* first, const rectangle2d* rectangle)
{
    // Later dialogs lie on top, so where they overlap the area they must be painted again after
    // the one below. A null first dialog means there is nothing above and does nothing.
    for (dialog_record* dialog = first; dialog; dialog = dialog->next) {
        rectangle2d overlap;
        if (!is_visible(dialog) || !intersect_rectangles(rectangle, &dialog->bounds, &overlap))
            continue;
        // The part inside the dialog is all that is added, so dirty_bounds grows from dialog
        // bounds and control rectangles and not from areas elsewhere on the screen.
        union_rectangle(&dialog->dirty_bounds, &overlap);
        grow_dirty_bounds_over_controls(dialog);
    }
}

void invalidate_dialog(dialog_record* dialog)
{
    if (!dialog)
        return;
    // The old dirty area is dropped first, since the whole rectangle added next covers it. For a
    // hidden dialog nothing is added, which is why show_dialog sets the visible flag before it
    // invalidates.
    reset_dirty_state(dialog);
    rectangle2d bounds = dialog->bounds;
    add_dirty_rectangle(dialog, &bounds);
}

void invalidate_all_dialogs()
{
    for (dialog_record* dialog = manager.dialogs; dialog; dialog = dialog->next)
        invalidate_dialog(dialog);
}

void invalidate_screen_rect(const rectangle2d* rectangle)
{
    add_dirty_rectangle(manager.dialogs, rectangle);
}

bool dialogs_overlap_rect(const rectangle2d* rectangle)
{
    for (dialog_record* dialog = manager.dialogs; dialog; dialog = dialog->next) {
        rectangle2d overlap;
        if (is_visible(dialog) && intersect_rectangles(rectangle, &dialog->bounds, &overlap))
            return true;
    }
    return false;
}

static bool overlaps_another_control(const dialog_record* dialog, const dialog_control* control)
{
    for (const dialog_control* other = dialog->controls; other; other = other->next) {
        rectangle2d overlap;
        if (other != control && !(other->flags & control_hidden) &&
            intersect_rectangles(&other->bounds, &control->bounds, &overlap))
            return true;
    }
    return false;
}

// The control is drawn again over its part of the background. Controls it
// overlaps (a picture under buttons) would be erased with that background,
// so then its area becomes the dialog's dirty area, which draws them too.
static void mark_control_for_redraw(dialog_record* dialog, dialog_control* control)
{
    // The flags are set on a hidden dialog too; just the area on the screen is left out for it.
    control->flags |= control_needs_redraw | control_erase_background;
    dialog->state |= dialog_needs_drawing;
    if (is_visible(dialog)) {
        rectangle2d bounds = to_interface_coordinates(dialog, control->bounds);
        // Without an overlap the control erases and redraws its own rectangle, so the area is
        // passed on only to the dialogs above, starting at dialog->next.
        add_dirty_rectangle(overlaps_another_control(dialog, control) ? dialog : dialog->next,
                            &bounds);
    }
}

void invalidate_dialog_control(dialog_record* dialog, int16_t id)
{
    dialog_control* control = find_dialog_control(dialog, id);
    if (control)
        mark_control_for_redraw(dialog, control);
}

// The control's rectangle in this dialog and those above it.
static void invalidate_control_area(dialog_record* dialog, const rectangle2d* bounds)
{
    rectangle2d area = to_interface_coordinates(dialog, *bounds);
    add_dirty_rectangle(dialog, &area);
}

// ---- Default handler ----

static intptr_t default_click(dialog_record* dialog, int16_t id, const input_snapshot* snapshot)
{
    dialog_control* control = find_dialog_control(dialog, id);
    if (!control)
        return 0;
    int16_t old_hilite = control->hilite;
    point2d point = {snapshot->mouse_x, snapshot->mouse_y};
    bool    inside = point_in_rectangle(&control->bounds, &point);
    bool    held = test_action_flag(snapshot, left_button_action);
    bool    hit = inside && !held;
    control->hilite = inside && held ? 1 : 0;
    // A redraw is asked for only when the hilite changes, not on each message while the button is
    // held.
    if (control->hilite != old_hilite)
        mark_control_for_redraw(dialog, control);
    return hit ? 1 : 0;
}

intptr_t default_control_handler(int16_t message, dialog_record* dialog, int16_t id,
                                 void* parameter)
{
    switch (message) {
    case control_message_create: {
        const char* name = static_cast<control_create_parameters*>(parameter)->name;
        size_t      length = name ? std::strlen(name) : 0;
        // The data of a plain control is its own copy of the name. A copy is needed because
        // load_dialog_controls frees its name buffer after creating the controls. A null name
        // gives an empty string.
        auto*       copy = static_cast<char*>(allocate_block(static_cast<int64_t>(length) + 1));
        if (copy) {
            if (length)
                std::memcpy(copy, name, length);
            copy[length] = '\0';
        }
        return reinterpret_cast<intptr_t>(copy);
    }
    // Kinds that pass their dispose on to this handler must have made their data as one block from
    // the same allocator, since it is freed with a single call.
    case control_message_dispose:
        // A kind whose create found no memory left its data null.
        if (void* data = static_cast<control_dispose_parameters*>(parameter)->data)
            free_block(data);
        return 0;
    case control_message_click:
        return default_click(dialog, id, static_cast<control_input_parameters*>(parameter)->snapshot);
    default:
        return 0;
    }
}

// ---- Creating and disposing controls ----

// Makes the node of one definition and pushes it at the head of the list;
// false when it was left out.
static bool create_control(dialog_record* dialog, const control_definition* definition,
                           int16_t id_offset, const char* name)
{
    control_handler handler = find_dialog_control_handler(definition->kind);
    if (!handler) {
        print_warning("Didn't find handler for type: 0x%x", definition->kind);
        return false;
    }
    auto* control = static_cast<dialog_control*>(allocate_block(sizeof(dialog_control)));
    if (!control)
        return false;
    std::memset(control, 0, sizeof *control);
    control->handler = handler;
    control->id = static_cast<int16_t>(definition->id + id_offset);
    // The definition's options can be read in flags during the create message and no longer: flags
    // is cleared after it, so tag data can't pass for state such as hidden or inactive.
    control->flags = static_cast<uint16_t>(definition->options);
    control->hilite = definition->hilite;
    control->bounds = definition->bounds;
    control->shortcut_character = -1;
    control->shortcut_action = -1;
    // The node is linked before any message is sent, because handlers find their control by id
    // through the dialog's list. Pushing at the head makes the list run from the last-defined
    // control to the first.
    control->next = dialog->controls;
    dialog->controls = control;
    control_create_parameters create = {definition, name};
    control->data =
        reinterpret_cast<void*>(send_control_message(dialog, control, control_message_create, &create));
    control->flags = 0;
    control_initialize_parameters initialize = {control};
    // Comes after the data is stored, so the handler can find it by id. A number field uses this
    // message to save its rectangle and then enlarge itself.
    send_control_message(dialog, control, control_message_initialize, &initialize);
    // The answer is asked for once and kept as a flag, which idle_dialogs tests before sending
    // idle messages.
    if (send_control_message(dialog, control, control_message_wants_idle, nullptr))
        control->flags |= control_wants_idle;
    return true;
}

// Unlinks and frees one node; the kind disposes its data first when asked.
static void remove_control(dialog_record* dialog, dialog_control** link, bool dispose_data)
{
    dialog_control* control = *link;
    if (dispose_data) {
        // The message goes out while the node is still linked, so a handler can still look its
        // control up by id.
        control_dispose_parameters parameters = {control->data};
        send_control_message(dialog, control, control_message_dispose, &parameters);
    }
    *link = control->next;
    free_block(control);
}

// Disposes the controls whose id is above the given one.
static void remove_controls_above(dialog_record* dialog, int16_t id)
{
    dialog_control** link = &dialog->controls;
    // After a removal the same link already holds the next node, so the link moves on only when a
    // control is kept.
    while (*link) {
        if ((*link)->id > id)
            remove_control(dialog, link, true);
        else
            link = &(*link)->next;
    }
}

// ---- Loading 'bina' tags ----

// Reads the tag's controls into the dialog, ids moved by id_offset; the
// header's rectangle becomes the dialog's when asked. The tag may come from
// a plug-in: its count is checked against its size and names are cut at the
// end of their area.
static void load_dialog_controls(dialog_record* dialog, tag dialog_id, int16_t id_offset,
                                 bool take_rectangle)
{
    // Problems in here print a warning and return. new_dialog doesn't hear of them and still opens
    // the dialog, with the rectangle and controls that were loaded so far.
    int32_t index = find_tag(dialog_tag_group, dialog_id);
    if (index == -1) {
        print_warning("Didn't get header...");
        return;
    }
    int16_t  names_list = load_dialog_string_list(dialog_id);
    tag_info info;
    dialog_header header;
    // The size is compared before the read, so a tag shorter than a header is refused without
    // reading beyond it.
    if (!get_tag_info(index, &info) || info.size < static_cast<int32_t>(sizeof header) ||
        !tag_file_read(index, 0, sizeof header, &header)) {
        print_warning("Didn't read the version");
        return;
    }
    byte_swap_data(dialog_header_byte_swap.name, &header, sizeof header, 1,
                   dialog_header_byte_swap.codes);
    // The rectangle is taken before the count is checked, so a dialog whose controls are refused
    // still has its size. Appended controls leave the dialog's rectangle alone.
    if (take_rectangle)
        dialog->bounds = header.bounds;
    int32_t count = header.control_count;
    // A tag holds the header, then the definitions, then the names as strings one after another.
    // Whatever lies beyond the definitions is the name area, so the check below also keeps
    // names_size from being negative.
    int64_t definitions_size = int64_t{count} * static_cast<int64_t>(sizeof(control_definition));
    if (count < 0 || static_cast<int64_t>(sizeof header) + definitions_size > info.size) {
        print_warning("Dialog '%s' claims %d controls, more than its %d bytes hold",
                      tag_to_string(dialog_id), count, info.size);
        return;
    }
    if (count == 0)
        return;
    int32_t names_size = info.size - static_cast<int32_t>(sizeof header + definitions_size);
    auto*   definitions = static_cast<control_definition*>(allocate_block(definitions_size));
    // One byte more than the area, always NUL: a last name without its
    // terminator is cut at the area's end.
    auto* names = static_cast<char*>(allocate_block(int64_t{names_size} + 1));
    if (!definitions || !names) {
        print_warning("Didn't get memory!");
        free_block(definitions);
        free_block(names);
        return;
    }
    names[names_size] = '\0';
    if (tag_file_read(index, sizeof header, static_cast<int32_t>(definitions_size), definitions) &&
        (names_size == 0 ||
         tag_file_read(index, static_cast<int32_t>(sizeof header + definitions_size), names_size,
                       names))) {
        byte_swap_data(control_definition_byte_swap.name, definitions, sizeof(control_definition),
                       count, control_definition_byte_swap.codes);
        int32_t name_at = 0;
        for (int32_t i = 0; i < count; i++) {
            // With "OK", its NUL and then "Cancel" as a 9 byte area, the first name starts at 0
            // and the second at 3. The next start would be 10 and is cut to 9, where the added NUL
            // stands, so further controls get empty names.
            const char* name = names + std::min(name_at, names_size);
            name_at = std::min(name_at + static_cast<int32_t>(std::strlen(name)) + 1, names_size);
            if (names_list != -1)
                name = get_string_list_text(names_list,
                                            int32_t{id_offset} + definitions[i].id - 1);
            create_control(dialog, &definitions[i], id_offset, name);
        }
    } else {
        print_warning("Didn't read the controls");
    }
    free_block(definitions);
    free_block(names);
}

// ---- Dialogs ----

dialog_record* new_dialog(tag dialog_id, dialog_item_hit_procedure item_hit,
                          dialog_filter_procedure filter, int16_t period, uint16_t flags)
{
    auto* dialog = static_cast<dialog_record*>(allocate_block(sizeof(dialog_record)));
    if (!dialog)
        return nullptr;
    // Zeroing gives a null next pointer and an empty control list, which the calls below rely on
    // before the dialog is linked.
    std::memset(dialog, 0, sizeof *dialog);
    dialog->state = dialog_visible;
    dialog->background_collection =
        (flags & dialog_no_background) ? -1 : load_collection(dialog_art_collection);
    dialog->background_sequence = background_sequence;
    if (flags & dialog_created_hidden)
        dialog->state = 0;
    dialog->accent_color = {0xef00, 0x9200, 0x0e00, 0};
    dialog->signature = dialog_signature;
    // Here -1 stands for no control, so these fields need setting explicitly after the block is
    // zeroed.
    dialog->focus = dialog->tracking_control = dialog->flash_control = -1;
    dialog->default_control = dialog->cancel_control = -1;
    dialog->flags = flags;
    dialog->item_hit_proc = item_hit;
    dialog->filter_proc = filter;
    dialog->period = dialog->countdown = period;
    dialog->created_tick = real_tick_count();
    dialog->dirty_bounds = empty_dirty_bounds;
    // The controls must be loaded before the centring, which needs the rectangle from the tag, and
    // before the focus is chosen among them.
    load_dialog_controls(dialog, dialog_id, 0, true);
    if (flags & dialog_centred) {
        rectangle2d interface;
        get_interface_rectangle(&interface);
        // The interface rectangle is moved to the origin because dialog bounds are relative to its
        // corner. In a 640 wide interface a dialog 200 wide comes to lie at left 220.
        offset_rectangle(&interface, static_cast<int16_t>(-interface.left),
                         static_cast<int16_t>(-interface.top));
        rectangle2d at_origin = dialog->bounds;
        offset_rectangle(&at_origin, static_cast<int16_t>(-at_origin.left),
                         static_cast<int16_t>(-at_origin.top));
        align_rectangle(&interface, &at_origin, &dialog->bounds, align_centred);
    }
    // As no control has the focus yet, the search starts at the head of the list, the last-defined
    // control, and takes the first one that accepts it.
    cycle_dialog_focus(dialog, true);
    // Appending at the end puts the new dialog on top, and makes it the one run_modal_dialog
    // picks.
    dialog_record** link = &manager.dialogs;
    while (*link)
        link = &(*link)->next;
    *link = dialog;
    invalidate_dialog(dialog);
    dialog->drawn = 1;
    return dialog;
}

void dispose_dialog(dialog_record* dialog)
{
    if (!dialog)
        return;
    // The dialog leaves the list first, so dialog_is_open is already false for it while its
    // controls are taken down.
    for (dialog_record** link = &manager.dialogs; *link; link = &(*link)->next)
        if (*link == dialog) {
            *link = dialog->next;
            break;
        }
    // All active runs are checked, as an outer run may belong to this dialog too. A null dialog
    // ends the loop in run_modal_dialog and stops process_dialog_events from using it.
    for (int32_t i = 0; i < manager.modal_depth; i++)
        if (manager.modal_runs[i].dialog == dialog)
            manager.modal_runs[i].dialog = nullptr;
    free_and_clear_block(&dialog->accelerated_surface);
    while (dialog->controls)
        remove_control(dialog, &dialog->controls, dialog->controls->id > 0);
    // The bounds are copied because the block is gone by the time the area is invalidated.
    // Invalidating comes last so that just the remaining dialogs get repainted there.
    rectangle2d former = dialog->bounds;
    free_block(dialog);
    invalidate_screen_rect(&former);
}

void show_dialog(dialog_record* dialog, bool visible)
{
    if (visible) {
        dialog->state |= dialog_visible;
        invalidate_dialog(dialog);
    } else {
        dialog->state = static_cast<int16_t>(dialog->state & ~dialog_visible);
    }
}

void move_dialog(dialog_record* dialog, const rectangle2d* bounds)
{
    dialog->bounds = *bounds;
    invalidate_dialog(dialog);
}

void get_dialog_rect(const dialog_record* dialog, rectangle2d* bounds)
{
    *bounds = dialog->bounds;
}

void set_dialog_background(dialog_record* dialog, int16_t collection, int16_t sequence)
{
    // A collection of -1 means no background art; the fill colour, if one was set, is then used
    // instead.
    dialog->background_collection = collection;
    dialog->background_sequence = sequence;
}

void set_dialog_fill_color(dialog_record* dialog, const rgb_color* color)
{
    dialog->fill_color = *color;
    invalidate_dialog(dialog);
    dialog->state |= dialog_fill_color_valid;
}

void set_dialog_default_control(dialog_record* dialog, int16_t id)
{
    int16_t old = dialog->default_control;
    dialog->default_control = id;
    // Return presses the default control: a character shortcut beside it
    // would press it twice over. A first default control keeps its own.
    dialog_control* control = find_dialog_control(dialog, id);
    if (old != -1 && control)
        control->shortcut_character = -1;
    invalidate_dialog_control(dialog, old);
    invalidate_dialog_control(dialog, id);
}

void set_dialog_cancel_control(dialog_record* dialog, int16_t id)
{
    int16_t old = dialog->cancel_control;
    dialog->cancel_control = id;
    invalidate_dialog_control(dialog, old);
    invalidate_dialog_control(dialog, id);
}

int16_t get_dialog_default_control(const dialog_record* dialog)
{
    return dialog->default_control;
}

void set_dialog_focus(dialog_record* dialog, int16_t id)
{
    // The old control hears of its loss before the new one hears of its gain. The id is stored
    // even if no such control exists, so passing an unused id such as -1 takes the focus away.
    dialog_control* old = find_dialog_control(dialog, dialog->focus);
    if (old)
        send_focus_message(dialog, old, false);
    dialog_control* control = find_dialog_control(dialog, id);
    if (control)
        send_focus_message(dialog, control, true);
    dialog->focus = id;
    invalidate_dialog(dialog);
}

int16_t get_dialog_focus(const dialog_record* dialog)
{
    return dialog->focus;
}

void append_dialog_controls(dialog_record* dialog, tag dialog_id)
{
    // The present count is added to the new ids, which fits controls numbered from 1 without gaps:
    // with 5 present, the tag's control 1 becomes 6. The count is taken once, before the first new
    // control is linked.
    load_dialog_controls(dialog, dialog_id, count_dialog_controls(dialog), false);
    invalidate_dialog(dialog);
}

void remove_dialog_controls_above(dialog_record* dialog, int16_t id)
{
    remove_controls_above(dialog, id);
    invalidate_dialog(dialog);
}

void dispose_dialog_controls(dialog_record* dialog)
{
    // Controls with an id of 0 or less stay in the dialog.
    remove_controls_above(dialog, 0);
}

void dispose_dialogs_for_map() {}

// ---- Controls ----

bool add_dialog_control(dialog_record* dialog, uint32_t kind, int16_t id,
                        const rectangle2d* bounds, const char* name)
{
    // Fields not set here are zero, so such a control starts without options and without hilite.
    control_definition definition = {};
    definition.kind = kind;
    definition.id = id;
    definition.bounds = *bounds;
    return create_control(dialog, &definition, 0, name);
}

dialog_control* find_dialog_control(dialog_record* dialog, int16_t id)
{
    // Accepting a null dialog here lets the functions built on this lookup fall back to their "no
    // such control" answer.
    if (!dialog)
        return nullptr;
    for (dialog_control* control = dialog->controls; control; control = control->next)
        if (control->id == id)
            return control;
    return nullptr;
}

void* get_dialog_control_data(dialog_record* dialog, int16_t id)
{
    dialog_control* control = find_dialog_control(dialog, id);
    return control ? control->data : nullptr;
}

int16_t count_dialog_controls(const dialog_record* dialog)
{
    int16_t count = 0;
    for (const dialog_control* control = dialog->controls; control; control = control->next)
        count++;
    return count;
}

// Hiding or deactivating a control ends its tracking and its flash.
static void stop_tracking_and_flash(dialog_record* dialog, dialog_control* control)
{
    // Clearing flash_control also cancels a hit still waiting for its flash to end: the owner
    // won't hear of it.
    if (dialog->tracking_control == control->id)
        dialog->tracking_control = -1;
    if (dialog->flash_control == control->id) {
        dialog->flash_control = -1;
        dialog->flash_countdown = 0;
        control->hilite = 0;
    }
}

void set_dialog_control_visible(dialog_record* dialog, int16_t id, bool visible)
{
    dialog_control* control = find_dialog_control(dialog, id);
    if (!control)
        return;
    // Done before the test for a change, so tracking and flash end even when the control was
    // hidden already.
    if (!visible)
        stop_tracking_and_flash(dialog, control);
    bool was_visible = !(control->flags & control_hidden);
    if (was_visible == visible)
        return;
    control->flags = static_cast<uint16_t>(visible ? control->flags & ~control_hidden
                                                   : control->flags | control_hidden);
    // The first field tells of activity and the second of visibility; -1 means that one didn't
    // change. set_dialog_control_active fills them the other way round.
    control_state_parameters parameters = {-1, visible ? 1 : 0};
    send_control_message(dialog, control, control_message_state_changed, &parameters);
    // The whole area is made dirty because a control that vanishes leaves the background and
    // perhaps other controls to be drawn in its place.
    invalidate_control_area(dialog, &control->bounds);
}

bool dialog_control_is_visible(dialog_record* dialog, int16_t id)
{
    dialog_control* control = find_dialog_control(dialog, id);
    return control && !(control->flags & control_hidden);
}

void set_dialog_control_active(dialog_record* dialog, int16_t id, bool active)
{
    dialog_control* control = find_dialog_control(dialog, id);
    if (!control)
        return;
    if (!active)
        stop_tracking_and_flash(dialog, control);
    bool was_active = !(control->flags & control_inactive);
    if (was_active == active)
        return;
    control->flags = static_cast<uint16_t>(active ? control->flags & ~control_inactive
                                                  : control->flags | control_inactive);
    control_state_parameters parameters = {active ? 1 : 0, -1};
    send_control_message(dialog, control, control_message_state_changed, &parameters);
    mark_control_for_redraw(dialog, control);
}

bool dialog_control_is_active(dialog_record* dialog, int16_t id)
{
    dialog_control* control = find_dialog_control(dialog, id);
    return control && !(control->flags & control_inactive);
}

void set_dialog_control_rect(dialog_record* dialog, int16_t id, const rectangle2d* bounds)
{
    dialog_control* control = find_dialog_control(dialog, id);
    if (!control)
        return;
    // The old place is invalidated before the bounds change and the new one after it, so both are
    // repainted and the control leaves no trace where it was.
    invalidate_control_area(dialog, &control->bounds);
    control->bounds = *bounds;
    invalidate_control_area(dialog, &control->bounds);
}

void get_dialog_control_rect(dialog_record* dialog, int16_t id, rectangle2d* bounds)
{
    dialog_control* control = find_dialog_control(dialog, id);
    // With an unknown id the caller's rectangle keeps what it held.
    if (control)
        *bounds = control->bounds;
}

void set_dialog_control_shortcut(dialog_record* dialog, int16_t id, int16_t character,
                                 int16_t action)
{
    dialog_control* control = find_dialog_control(dialog, id);
    if (!control)
        return;
    // Here -1 for the character means no shortcut, and -1 for the action means that no other
    // action needs to be held with it.
    control->shortcut_character = character;
    control->shortcut_action = action;
}

void set_dialog_control_user_data(dialog_record* dialog, int16_t id, uint32_t value)
{
    dialog_control* control = find_dialog_control(dialog, id);
    if (control)
        control->user_data = value;
}

uint32_t get_dialog_control_user_data(dialog_record* dialog, int16_t id)
{
    dialog_control* control = find_dialog_control(dialog, id);
    return control ? control->user_data : 0;
}

void bring_dialog_control_to_front(dialog_record* dialog, int16_t id)
{
    // The head is where clicks, shortcut keys and id lookups start, so the control moved there is
    // found before others at the same spot.
    for (dialog_control** link = &dialog->controls; *link; link = &(*link)->next)
        if ((*link)->id == id) {
            dialog_control* control = *link;
            *link = control->next;
            control->next = dialog->controls;
            dialog->controls = control;
            return;
        }
}

void get_interface_color(int16_t n, rgb_color* color)
{
    *color = get_collection_color(load_collection(dialog_art_collection),
                                  interface_palette_sequence, n);
}

// ---- Hit flash ----

// Reports a hit: the modal run's result when the dialog is the one it runs,
// and the owner's item-hit procedure.
static void report_hit(dialog_record* dialog, int16_t id)
{
    // The result is stored before the owner is called, so a modal run still returns the id when
    // the item-hit procedure disposes the dialog. Nothing here touches the dialog after that call,
    // and callers must check that it is still open before they go on.
    modal_run* run = current_modal_run();
    if (run && run->dialog == dialog)
        run->result = id;
    if (dialog->item_hit_proc)
        dialog->item_hit_proc(dialog, id);
}

static void start_hit_flash(dialog_record* dialog, dialog_control* control, int32_t steps)
{
    // Only one control per dialog can flash. Starting another turns the first one dark, and the
    // hit the first was waiting to report is dropped.
    if (dialog->flash_control != -1 && dialog->flash_control != control->id) {
        dialog_control* old = find_dialog_control(dialog, dialog->flash_control);
        if (old) {
            old->hilite = 0;
            mark_control_for_redraw(dialog, old);
        }
    }
    bool flashes = (control->flags & control_flashes_when_hit) != 0;
    control->hilite = flashes ? 1 : 0;
    // A control that doesn't flash gets 0 steps, so the next advance_hit_flash reports it at once.
    // Either way the hit is reported later and not from inside the press.
    dialog->flash_countdown = flashes ? steps : 0;
    dialog->flash_control = control->id;
    mark_control_for_redraw(dialog, control);
}

// One step of the flash; true while it still runs (the snapshot is then
// ignored by the dialog).
static bool advance_hit_flash(dialog_record* dialog)
{
    if (dialog->flash_control == -1)
        return false;
    int16_t         id = dialog->flash_control;
    dialog_control* control = find_dialog_control(dialog, id);
    dialog->flash_countdown--;
    if (dialog->flash_countdown > 0) {
        if (control) {
            // From 9 the count falls to 8 with the first call: 8 to 4 are drawn lit, 3 to 1 dark,
            // and the ninth call reports the hit.
            control->hilite = dialog->flash_countdown > 3 ? 1 : 0;
            mark_control_for_redraw(dialog, control);
        }
        return true;
    }
    // The flash is cleared before the report, because the owner may press another control or
    // dispose the dialog from its procedure. The control itself may be gone by now; the hit is
    // reported by id all the same.
    dialog->flash_countdown = 0;
    dialog->flash_control = -1;
    report_hit(dialog, id);
    return false;
}

// ---- Events ----

bool press_dialog_control(dialog_record* dialog, const input_snapshot* snapshot, int16_t id)
{
    // The filter can veto the press. It runs before the control is looked up, so the lookup sees
    // the list as the filter left it.
    if (dialog->filter_proc && !dialog->filter_proc(dialog, id))
        return false;
    dialog_control* control = find_dialog_control(dialog, id);
    if (!control)
        return false;
    input_snapshot press;
    if (snapshot) {
        press = *snapshot;
    } else {
        // A press from the keyboard or from code is made up as a release in the middle of the
        // control, with no button held. default_click takes that as a complete click: a control
        // from left 20 to 60 gets x 40, which is inside it.
        press = {};
        press.tick = static_cast<int32_t>(real_tick_count());
        press.typed_character = -1;
        press.key_code = -1;
        press.mouse_x = static_cast<int16_t>(control->bounds.left +
                                             rectangle_width(&control->bounds) / 2);
        press.mouse_y = static_cast<int16_t>(control->bounds.top +
                                             rectangle_height(&control->bounds) / 2);
    }
    control_input_parameters parameters = {&press};
    if (!send_control_message(dialog, control, control_message_click, &parameters))
        return false;
    start_hit_flash(dialog, control, hit_flash_steps);
    return true;
}

static int16_t fold_case(int16_t character)
{
    // Folds the letters A to Z and leaves other characters, including -1, as they are.
    return character >= 'A' && character <= 'Z' ? static_cast<int16_t>(character - 'A' + 'a')
                                                 : character;
}

static bool key_presses_control(const dialog_record* dialog, const dialog_control* control,
                                const input_snapshot* snapshot)
{
    int16_t key = snapshot->key_code;
    // Return or Enter presses the default control, Escape or Alt with a full stop the cancel
    // control, both without a shortcut having been set.
    if (control->id == dialog->default_control &&
        (key == return_key_code || key == keypad_enter_key_code))
        return true;
    if (control->id == dialog->cancel_control &&
        (key == key_code_escape ||
         (snapshot->typed_character == '.' && test_action_flag(snapshot, alt_action))))
        return true;
    // Both sides are tested for -1, since otherwise a snapshot without a typed character would
    // match the controls that have no shortcut.
    return control->shortcut_character != -1 && snapshot->typed_character != -1 &&
           fold_case(snapshot->typed_character) == fold_case(control->shortcut_character) &&
           (control->shortcut_action == -1 ||
            test_action_flag(snapshot, control->shortcut_action));
}

// Default, cancel and shortcut keys; true when one pressed a control.
static bool handle_keyboard_presses(dialog_record* dialog, const input_snapshot* snapshot)
{
    for (dialog_control* control = dialog->controls; control; control = control->next) {
        if (control->flags & (control_inactive | control_hidden))
            continue;
        if (key_presses_control(dialog, control, snapshot)) {
            // The key counts as used even if the filter or the control refuses the press. The loop
            // stops right after it, so one key presses one control at most.
            press_dialog_control(dialog, nullptr, control->id);
            return true;
        }
    }
    return false;
}

static void count_dialog_period(dialog_record* dialog)
{
    // The dialog of the innermost modal run isn't counted here; run_modal_dialog uses its period
    // as a limit on turns instead.
    if (dialog->period == period_none || dialog == modal_dialog())
        return;
    dialog->countdown--;
    if (dialog->countdown <= 0) {
        // The countdown starts anew before the owner is called with -1, as the dialog may be gone
        // after the call. With a period of 30 the call comes at the 30th counted snapshot.
        dialog->countdown = dialog->period;
        if (dialog->item_hit_proc)
            dialog->item_hit_proc(dialog, -1);
    }
}

// Tab moves the focus; other keys go to the focus control.
static bool handle_focus_keys(dialog_record* dialog, const input_snapshot* snapshot)
{
    if (snapshot->key_code == -1)
        return false;
    // Shift reverses the direction. If no control takes the focus the result is false, and the
    // snapshot goes on to the mouse handling.
    if (snapshot->key_code == tab_key_code && !(dialog->flags & dialog_tab_is_a_key))
        return cycle_dialog_focus(dialog, !test_action_flag(snapshot, shift_action));
    dialog_control* control = find_dialog_control(dialog, dialog->focus);
    if (!control)
        return false;
    input_snapshot           key = *snapshot;
    control_input_parameters parameters = {&key};
    // A nonzero answer means the control used the key; the hit is then reported directly, without
    // a flash. The control is marked beforehand because the report may dispose the dialog.
    if (!send_control_message(dialog, control, control_message_key, &parameters))
        return false;
    mark_control_for_redraw(dialog, control);
    report_hit(dialog, control->id);
    return true;
}

static bool handle_mouse(dialog_record* dialog, const input_snapshot* snapshot)
{
    rectangle2d interface;
    get_interface_rectangle(&interface);
    input_snapshot relative = *snapshot;
    // Takes off both the interface's corner and the dialog's: a mouse at x 300 with the interface
    // at 80 and the dialog at 100 becomes 120.
    relative.mouse_x = static_cast<int16_t>(snapshot->mouse_x - interface.left - dialog->bounds.left);
    relative.mouse_y = static_cast<int16_t>(snapshot->mouse_y - interface.top - dialog->bounds.top);
    point2d     point = {relative.mouse_x, relative.mouse_y};
    rectangle2d local = dialog_local_rectangle(dialog);
    bool        used = false;
    if ((test_action_flag(snapshot, left_press_action) ||
         test_action_flag(snapshot, middle_button_action)) &&
        point_in_rectangle(&local, &point)) {
        // A press on an empty part of the dialog counts as used too, so it doesn't reach a dialog
        // underneath.
        used = true;
        dialog->tracking_control = -1;
        // The first match from the head wins, so of overlapping controls the last-defined one gets
        // the click unless the order was changed.
        for (dialog_control* control = dialog->controls; control; control = control->next)
            if (!(control->flags & (control_inactive | control_hidden)) &&
                point_in_rectangle(&control->bounds, &point)) {
                dialog->tracking_control = control->id;
                break;
            }
    }
    if (dialog->tracking_control != -1) {
        // The tracked control gets every snapshot until the left button is up, even with the
        // pointer outside it; drags and held arrows depend on this. The release itself is sent
        // too, and tracking ends after it.
        press_dialog_control(dialog, &relative, dialog->tracking_control);
        if (!test_action_flag(snapshot, left_button_action))
            dialog->tracking_control = -1;
        used = true;
    }
    return used;
}

static bool handle_dialog_snapshot(dialog_record* dialog, const input_snapshot* snapshot)
{
    // Shortcuts come before the focus control, so a key that presses a control isn't typed into a
    // text field as well.
    if (handle_keyboard_presses(dialog, snapshot))
        return true;
    count_dialog_period(dialog);
    if (!dialog_is_open(dialog))
        return false;
    if (handle_focus_keys(dialog, snapshot))
        return true;
    return handle_mouse(dialog, snapshot);
}

bool process_dialog_events(const input_snapshot* snapshot)
{
    if (modal_run_in_progress()) {
        dialog_record* dialog = modal_dialog();
        // During a modal run the other dialogs get no input, not even when the run's dialog has
        // been disposed. A running flash swallows the snapshot.
        if (!dialog || advance_hit_flash(dialog))
            return false;
        dialog = modal_dialog(); // null when the item-hit procedure closed it
        return dialog && is_visible(dialog) && handle_dialog_snapshot(dialog, snapshot);
    }
    // The dialogs are copied first because owners may dispose some on the way, which would break a
    // walk along the list. At most the first 8 in creation order are taken.
    dialog_record* given[maximum_dialogs_given_events];
    int32_t        count = 0;
    for (dialog_record* dialog = manager.dialogs;
         dialog && count < maximum_dialogs_given_events; dialog = dialog->next)
        given[count++] = dialog;
    for (int32_t i = count - 1; i >= 0; i--) {
        dialog_record* dialog = given[i];
        // Tested here because an earlier dialog's owner may have closed this one, and again below
        // because its own flash may have ended in a report that did.
        if (!dialog_is_open(dialog) || advance_hit_flash(dialog))
            continue;
        if (dialog_is_open(dialog) && is_visible(dialog) &&
            handle_dialog_snapshot(dialog, snapshot))
            return true;
    }
    return false;
}

bool cycle_dialog_focus(dialog_record* dialog, bool forward)
{
    int32_t count = count_dialog_controls(dialog);
    // An index of -1 means that no control has the focus, and the search then runs from the head
    // to the tail.
    int32_t index = -1;
    int32_t i = 0;
    for (dialog_control* control = dialog->controls; control; control = control->next, i++)
        if (control->id == dialog->focus && dialog->focus != -1)
            index = i;
    // The list runs from the last-defined control to the first, so forward
    // in definition order is a step toward the head.
    int32_t         step = index == -1 ? 1 : (forward ? -1 : 1);
    dialog_control* chosen = nullptr;
    for (int32_t tries = 0; tries < count && !chosen; tries++) {
        // Adding count keeps the result from going negative: of 4 controls, forward from index 0
        // gives (-1 + 0 + 4) % 4 = 3. With no controls the loop doesn't run, so there is no
        // division by zero.
        index = (step + index + count) % count;
        dialog_control* control = dialog->controls;
        for (int32_t at = 0; at < index; at++)
            control = control->next;
        control_focus_parameters gain = {1};
        // The gain message doubles as the question whether the control takes the focus; a zero
        // answer moves the search on. After count tries it has come round to the starting control.
        if (send_control_message(dialog, control, control_message_focus, &gain))
            chosen = control;
    }
    if (!chosen)
        return false;
    dialog_control* old = find_dialog_control(dialog, dialog->focus);
    if (old)
        send_focus_message(dialog, old, false);
    dialog->focus = chosen->id;
    // The gain is sent a second time so that it is the last message the chosen control gets. This
    // matters when the search came back to the control that had the focus, which was just told
    // that it lost it. Handlers must cope with two gains in a row.
    send_focus_message(dialog, chosen, true);
    invalidate_dialog(dialog);
    return true;
}

// ---- Modal runs ----

dialog_record* get_newest_dialog()
{
    dialog_record* dialog = manager.dialogs;
    while (dialog && dialog->next)
        dialog = dialog->next;
    return dialog;
}

int16_t run_modal_dialog()
{
    // Runs the topmost dialog, so the caller creates its dialog last before calling. The result is
    // the id of the control hit, or -1 when the run couldn't start, ran out of turns or lost its
    // dialog without a hit.
    dialog_record* dialog = get_newest_dialog();
    if (!dialog || manager.modal_depth == maximum_nested_modal_runs) {
        print_warning("Couldn't run a modal dialog");
        return -1;
    }
    game_data* game = current_game_data;
    modal_run* run = &manager.modal_runs[manager.modal_depth++];
    *run = {dialog, -1, game->shell_state};
    // Only the outermost run keeps the state the dialogs interrupted; an
    // inner run finds the state already 6.
    if (manager.modal_depth == 1)
        game->saved_shell_state = game->shell_state;
    game->shell_state = shell_state_modal_dialog;
    // A period of p bounds the run to p + 1 turns.
    int16_t turns = dialog->period;
    do
        update_game_shell();
    while (run->result == -1 && run->dialog && (turns == period_none || --turns >= 0));
    int16_t result = run->result;
    // Each run puts back the state it found, so an inner run returns to the outer one's modal
    // state and the outermost to the state from before the dialogs.
    game->shell_state = run->saved_shell_state;
    manager.modal_depth--;
    return result;
}

void idle_dialogs()
{
    for (dialog_record* dialog = manager.dialogs; dialog; dialog = dialog->next) {
        if (modal_run_in_progress() && dialog != modal_dialog())
            continue;
        for (dialog_control* control = dialog->controls; control; control = control->next)
            if ((control->flags & control_wants_idle) &&
                send_control_message(dialog, control, control_message_idle, nullptr))
                mark_control_for_redraw(dialog, control);
    }
}

// ---- Drawing ----

static bool dialog_wants_drawing(const dialog_record* dialog)
{
    return !dialog_dirty_bounds_empty(dialog) || (dialog->state & dialog_needs_drawing) ||
           ((dialog->flags & dialog_redraw_every_frame) && !modal_run_in_progress());
}

bool get_dialogs_dirty_rect(rectangle2d* dirty, bool* clear_first)
{
    *dirty = empty_dirty_bounds;
    *clear_first = false;
    bool any = false;
    for (dialog_record* dialog = manager.dialogs; dialog; dialog = dialog->next) {
        if (!is_visible(dialog))
            continue;
        // One visible dialog with this flag is enough, whether or not it has anything to draw.
        if (dialog->flags & dialog_clears_drawing_area)
            *clear_first = true;
        if (dialog_wants_drawing(dialog)) {
            // The dialog's full bounds are added rather than its dirty part. With nothing to draw
            // the result is false and the rectangle stays inside out.
            union_rectangle(dirty, &dialog->bounds);
            any = true;
        }
    }
    return any;
}

static void draw_dialog_background(bitmap_data* bitmap, const dialog_record* dialog,
                                   const rectangle2d* clip)
{
    rectangle2d whole = dialog_local_rectangle(dialog);
    // Background art takes precedence over the fill colour. With neither, nothing is painted and
    // the old pixels stay.
    if (dialog->background_collection != -1)
        draw_nine_piece_shape_in_rectangle(bitmap, dialog->background_collection,
                                           dialog->background_sequence, -1, &whole, clip, 0, 0);
    else if (dialog->state & dialog_fill_color_valid)
        fill_rectangle(bitmap, &dialog->fill_color, &whole, clip, 0, nullptr);
}

static void draw_marked_controls(bitmap_data* bitmap, dialog_record* dialog)
{
    for (dialog_control* control = dialog->controls; control; control = control->next) {
        if ((control->flags & control_hidden) || !(control->flags & control_needs_redraw))
            continue;
        if (control->flags & control_erase_background)
            draw_dialog_background(bitmap, dialog, &control->bounds);
        // The second field tells the control whether it has the focus.
        control_draw_parameters parameters = {bitmap, control->id == dialog->focus ? 1 : 0};
        send_control_message(dialog, control, control_message_draw, &parameters);
        // The flags are cleared after the draw message, so a request a handler makes for its own
        // control while drawing is cleared too. Hidden controls were skipped above and keep their
        // flags.
        control->flags =
            static_cast<uint16_t>(control->flags & ~(control_needs_redraw | control_erase_background));
    }
}

void draw_dialog(bitmap_data* bitmap, dialog_record* dialog)
{
    // With a dirty area the background is painted over all of it before the marked controls.
    // Without one, the marked controls are drawn alone, each erasing its own rectangle if flagged.
    if (!dialog_dirty_bounds_empty(dialog)) {
        rectangle2d clip = dialog->dirty_bounds;
        offset_rectangle(&clip, static_cast<int16_t>(-dialog->bounds.left),
                         static_cast<int16_t>(-dialog->bounds.top));
        draw_dialog_background(bitmap, dialog, &clip);
        draw_marked_controls(bitmap, dialog);
    } else if (dialog->state & dialog_needs_drawing) {
        draw_marked_controls(bitmap, dialog);
    }
    dialog->drawn = 1;
    reset_dirty_state(dialog);
}

// Draws the dialog through a view of the frame whose origin is the
// dialog's top left corner.
static void draw_dialog_into_frame(bitmap_data* frame, dialog_record* dialog)
{
    bitmap_data view;
    // Cuts the view at the frame's edge: a dialog 200 wide at left 500 in a frame 640 wide gets
    // 140.
    int16_t     width = std::min(rectangle_width(&dialog->bounds),
                                 static_cast<int16_t>(frame->width - dialog->bounds.left));
    int16_t     height = std::min(rectangle_height(&dialog->bounds),
                                  static_cast<int16_t>(frame->height - dialog->bounds.top));
    if (narrow_bitmap_view(&view, frame, dialog->bounds.left, dialog->bounds.top, width, height))
        draw_dialog(&view, dialog);
    else
        reset_dirty_state(dialog);
}

bool draw_dialogs(bitmap_data* frame)
{
    bool drawn = false;
    for (dialog_record* dialog = manager.dialogs; dialog; dialog = dialog->next) {
        if (!is_visible(dialog))
            continue;
        // Invalidating also marks the dialogs above where they overlap. They come later in this
        // same loop, so they are repainted on top.
        if (!modal_run_in_progress() && (dialog->flags & dialog_redraw_every_frame))
            invalidate_dialog(dialog);
        if (!(dialog->state & dialog_needs_drawing) && dialog_dirty_bounds_empty(dialog))
            continue;
        if (dialog->flags & dialog_fills_interface_black) {
            rectangle2d interface;
            get_interface_rectangle(&interface);
            offset_rectangle(&interface, static_cast<int16_t>(-interface.left),
                             static_cast<int16_t>(-interface.top));
            fill_rectangle(frame, &rgb_black, &interface, nullptr, 0, nullptr);
            // The flag is cleared after use, so the interface is blacked out once, before the
            // dialog's first drawing, and not again over other dialogs.
            dialog->flags = static_cast<uint16_t>(dialog->flags & ~dialog_fills_interface_black);
        }
        if (frame)
            draw_dialog_into_frame(frame, dialog);
        else
            reset_dirty_state(dialog);
        drawn = true;
    }
    return drawn;
}

bool next_dialog_with_surface(dialog_surface_iterator*)
{
    // No dialog offers a surface of its own, so a loop over this iterator ends before its first
    // step.
    return false;
}

bitmap_data* get_dialog_surface_info(dialog_record*, dialog_surface_iterator* iterator)
{
    *iterator = {};
    return nullptr;
}
