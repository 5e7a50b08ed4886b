/*
 * Turns stored keyboard sets into the bindings in use, and draws a reference list of them over the
 * view. The preference record is filled by the defaults procedure from one built-in table and
 * repaired in place by the validate procedure, both handed over through
 * input_preferences_definition. initialize_keyboard_configurations must run first: it allocates
 * the two blocks of current_settings, then load_keyboard_set copies a set and its mouse controls
 * into them under the action queue lock. The getters hand out pointers to those same blocks, and
 * the overlay reads the bindings from there on each frame it is drawn, so a newly loaded set shows
 * at once.
 */
#include "interface/keyboard_configurations.h"

#include <cstring>
#include <iterator>

#include "base/errors.h"
#include "base/machine.h"
#include "base/memory_blocks.h"
#include "game/players.h"
#include "interface/action_queue.h"
#include "interface/dialogs.h"
#include "interface/input_controller_linux.h"
#include "interface/interface.h"
#include "render/drawing_primitives.h"
#include "render/fonts.h"
#include "render/render.h"
#include "render/screen.h"
#include "tags/string_lists.h"

// Passed to report_error along with __LINE__ as the place of the error.
static const char* const keyboard_configurations_source = "input/keyboard_configurations";

// ---- The "input" record ----

static const byte_swap_code input_preferences_codes[] = {
    _begin_bs_array, 1,
    _2byte, _2byte,                                       // current set, unused
    _begin_bs_array, number_of_keyboard_sets,
    64, _4byte, 26,                                       // name, option flags, reserved
    2,                                                    // index: kept in machine order
    _begin_bs_array, maximum_input_bindings, _2byte, _2byte, _2byte, _2byte, _end_bs_array,
    _end_bs_array,
    _begin_bs_array, number_of_keyboard_sets,
    _4byte, _begin_bs_array, 8, _2byte, _end_bs_array,    // mouse flags and values
    _end_bs_array,
    _end_bs_array};

// The codes must describe the whole record: 4 bytes of header, 5 sets of 512 and 5 mouse blocks of
// 20 make 2664. A field added to or moved within the structs needs the same change in the code
// list, or the fields after it are swapped at the wrong offsets.
const byte_swap_definition input_preferences_byte_swap = {"input preferences",
                                                          sizeof(input_preferences),
                                                          input_preferences_codes};

// Ties the record to its size, version 2 and its procedures. Each load and dispose here passes
// this same definition, so it stands for the record throughout.
preferences_definition input_preferences_definition = {"input",
                                                       sizeof(input_preferences),
                                                       2,
                                                       set_input_preferences_defaults,
                                                       validate_input_preferences,
                                                       &input_preferences_byte_swap,
                                                       nullptr};

// ---- The standard sets ----

constexpr int16_t right_handed_set = 0;
// The one set whose bindings differ from the table below; sets 0 and 2 to 4 take it unchanged.
constexpr int16_t left_handed_set = 1;
// mouse_invert_edge_motion is left out, so edge motion starts uninverted in all five sets.
constexpr int32_t standard_mouse_flags =
    mouse_edge_scrolling | mouse_top_corners_turn | mouse_bottom_corners_orbit;
static const int16_t standard_mouse_values[8] = {2, 3, 6, 7, 2, 3, 0, 1};

// The bindings of "Right Handed", in binding order; the slot left over binds
// nothing.
static const input_binding right_handed_bindings[] = {
    {input_device_mouse, mouse_button_left, left_button_action, 0},
    {input_device_mouse, mouse_button_right, right_button_action, 0},
    {input_device_mouse, mouse_button_middle, middle_button_action, 0},
    {input_device_mouse, 2, zoom_in_action, 0},                               // no such button
    {input_device_keyboard, key_code_alt, alt_action, 0},
    {input_device_keyboard, key_code_super, super_action, 0},
    {input_device_keyboard, key_code_control, control_action, 0},
    {input_device_keyboard, key_code_shift, shift_action, 0},
    {input_device_keyboard, 32, move_forward_action, binding_listed},         // w
    {input_device_keyboard, 46, move_backward_action, binding_listed},        // s
    {input_device_keyboard, 58, slide_left_action, binding_listed},           // z
    {input_device_keyboard, 59, slide_right_action, binding_listed},          // x
    {input_device_keyboard, 45, turn_left_action, binding_listed},            // a
    {input_device_keyboard, 47, turn_right_action, binding_listed},           // d
    {input_device_keyboard, 31, orbit_left_action, binding_listed},           // q
    {input_device_keyboard, 33, orbit_right_action, binding_listed},          // e
    {input_device_keyboard, 60, zoom_in_action, binding_listed},              // c
    {input_device_keyboard, 61, zoom_out_action, binding_listed},             // v
    {input_device_keyboard, 16, deselect_all_action, binding_listed},         // backquote
    {input_device_keyboard, 48, next_group_action, binding_listed},           // f
    {input_device_keyboard, 71, stop_action, binding_listed},                 // Space
    {input_device_keyboard, 56, select_visible_action, binding_listed},       // Return
    {input_device_keyboard, 29, dissolve_group_action, binding_listed},       // Backspace
    {input_device_keyboard, 70, group_mode_action, binding_listed},           // Alt
    {input_device_keyboard, 50, center_selection_action, binding_listed},     // h
    {input_device_keyboard, 62, scatter_action, binding_listed},              // b
    {input_device_keyboard, 34, retreat_action, binding_listed},              // r
    {input_device_keyboard, 68, attack_location_mode_action, binding_listed}, // Control
    {input_device_keyboard, 35, special_ability_action, binding_listed},      // t
    {input_device_keyboard, 63, rename_units_action, binding_listed},         // n
    {input_device_keyboard, 36, send_message_action, binding_listed},         // y
    {input_device_keyboard, 43, detach_units_action, binding_listed},         // backslash
    {input_device_keyboard, 49, stand_ground_action, binding_listed},         // g
    {input_device_keyboard, 30, overhead_map_action, 0},                      // Tab
    {input_device_keyboard, 0, escape_action, 0},                             // Escape
    {input_device_keyboard, 28, alliance_action, 0},                          // plus
    {input_device_keyboard, 27, minus_action, 0},                             // minus
    {input_device_keyboard, 17, number_key_action, binding_has_value | 0},    // 1
    {input_device_keyboard, 18, number_key_action, binding_has_value | 1},
    {input_device_keyboard, 19, number_key_action, binding_has_value | 2},
    {input_device_keyboard, 20, number_key_action, binding_has_value | 3},
    {input_device_keyboard, 21, number_key_action, binding_has_value | 4},
    {input_device_keyboard, 22, number_key_action, binding_has_value | 5},
    {input_device_keyboard, 23, number_key_action, binding_has_value | 6},
    {input_device_keyboard, 24, number_key_action, binding_has_value | 7},
    {input_device_keyboard, 25, number_key_action, binding_has_value | 8},
    {input_device_keyboard, 26, number_key_action, binding_has_value | 9},    // 0
    {input_device_keyboard, 86, camera_alternate_action, 0},                  // keypad 0
    {input_device_keyboard, 37, taunt_action, binding_listed},                // u
    {input_device_keyboard, 75, rotate_right_action, binding_listed},         // Right
    {input_device_keyboard, 74, rotate_left_action, binding_listed},          // Left
};
// The table has 51 rows for 52 slots. A new row fails here until maximum_input_bindings grows too,
// and that changes the size of the stored record.
static_assert(std::size(right_handed_bindings) == maximum_input_bindings - 1);

// "Left Handed" moves the camera with the keypad: the keys of bindings 8 to
// 17 (keypad 8, 5, 1, 3, 4, 6, 7, 9, plus, minus).
constexpr int16_t first_left_handed_binding = 8;
// Matched to the table by position, so the order counts: 94 replaces 32 for move_forward_action in
// binding 8, and 96 replaces 61 for zoom_out_action in binding 17. Inserting a row before binding
// 8 would put these keys on the wrong actions.
static const int16_t left_handed_camera_keys[] = {94, 91, 87, 89, 90, 92, 93, 95, 97, 96};

// Overwrites both outputs completely. The index must be 0 to 4, as it also picks the name message
// and is not checked here.
void get_standard_keyboard_set(input_definition* definition, mouse_controls* mouse, int16_t index)
{
    // Zeroes the reserved bytes and the slot the table doesn't fill; device 0 is
    // input_device_none, so that slot binds nothing.
    std::memset(definition, 0, sizeof *definition);
    // The names are consecutive messages in set order: set 3 takes the message three after the
    // first.
    get_port_message(definition->name, sizeof definition->name,
                     port_message_first_keyboard_set + index);
    definition->option_flags = keyboard_set_standard_option;
    definition->index = index;
    std::memcpy(definition->bindings, right_handed_bindings, sizeof right_handed_bindings);
    // Starts from the right-handed table copied above and replaces the codes alone, so actions and
    // binding_listed flags stay as they were.
    if (index == left_handed_set) {
        int16_t binding = first_left_handed_binding;
        for (int16_t key : left_handed_camera_keys)
            definition->bindings[binding++].code = key;
    }
    mouse->flags = standard_mouse_flags;
    std::memcpy(mouse->values, standard_mouse_values, sizeof mouse->values);
}

// Needs no earlier content in the record: the header fields, the five sets and their mouse
// controls are all written.
void set_input_preferences_defaults(void* record)
{
    auto* preferences = static_cast<input_preferences*>(record);
    preferences->current_set = right_handed_set;
    preferences->unused = 0;
    for (int16_t index = 0; index < number_of_keyboard_sets; index++)
        get_standard_keyboard_set(&preferences->sets[index], &preferences->mouse[index], index);
}

// A binding that names no device, a key outside the key table or an action
// outside the 64 flags would index past their tables: it binds nothing.
static void repair_binding(input_binding* binding)
{
    // The enum values run from 0 to 2, so a range test is enough; a device of 7 fails it.
    bool device_known = binding->device >= input_device_none &&
                        binding->device <= input_device_mouse;
    // The code is looked up for keyboard bindings alone. A mouse binding passes with any code,
    // which lets the standard one with code 2 survive validation.
    bool key_known = binding->device != input_device_keyboard ||
                     get_key_code_definition(binding->code) != nullptr;
    bool action_known = binding->action >= 0 && binding->action < number_of_action_flags;
    // An unbound slot is left as it is, whatever its other fields hold. Clearing a bad one sets
    // its device to input_device_none, which later loops skip.
    if (binding->device != input_device_none && !(device_known && key_known && action_known))
        *binding = {};
}

// Repairs rather than rejects: it returns true on every path, so one bad binding costs that
// binding and not the player's other sets.
bool validate_input_preferences(void* record)
{
    auto* preferences = static_cast<input_preferences*>(record);
    for (int16_t index = 0; index < number_of_keyboard_sets; index++) {
        input_definition& set = preferences->sets[index];
        // Stored bytes may lack a terminator; this bounds the name to 63 characters for later
        // string reads.
        set.name[sizeof set.name - 1] = '\0';
        set.index = index;
        for (input_binding& binding : set.bindings)
            repair_binding(&binding);
    }
    // Keeps current_set usable as an array index; 5 or -1 becomes 0.
    if (preferences->current_set < 0 || preferences->current_set >= number_of_keyboard_sets)
        preferences->current_set = right_handed_set;
    return true;
}

// ---- current_settings ----

// The current set and its mouse controls, allocated once at start-up.
static struct
{
    // Null until start-up. Later loads overwrite the block's contents and keep its address, so a
    // pointer fetched earlier shows the new set.
    struct input_definition* input_definition;
    struct mouse_controls*   mouse_controls;
} current_settings;

// Returns the live block, not a copy: its contents change at the next load_keyboard_set.
const input_definition* get_current_input_definition()
{
    return current_settings.input_definition;
}

const mouse_controls* get_current_mouse_controls()
{
    return current_settings.mouse_controls;
}

// Answers -1 before start-up, when no set is allocated yet.
int16_t get_keyboard_set_index()
{
    return current_settings.input_definition ? current_settings.input_definition->index : -1;
}

// The stored record (or the defaults); null when memory runs out.
static input_preferences* load_input_preferences()
{
    return static_cast<input_preferences*>(load_preferences(&input_preferences_definition));
}

// Needs both blocks of current_settings allocated, as it writes through them. It doesn't store the
// choice: current_set in the record keeps its value. When the record can't be loaded, the set in
// use stays as it was.
void load_keyboard_set(int16_t index)
{
    input_preferences* preferences = load_input_preferences();
    if (!preferences) {
        report_error(error_out_of_memory, keyboard_configurations_source, __LINE__,
                     "out of memory loading keyboard sets!");
        return;
    }
    if (index < 0 || index >= number_of_keyboard_sets)
        index = right_handed_set;
    // The event hook reads the bindings while it builds a snapshot.
    lock_action_queue();
    *current_settings.input_definition = preferences->sets[index];
    // This is the value get_keyboard_set_index reports, so after an index of 9 it answers 0, the
    // set really loaded.
    current_settings.input_definition->index = index;
    *current_settings.mouse_controls = preferences->mouse[index];
    // Both copies sit within one lock, so a reader holding it can't meet half-copied bindings or
    // one set's bindings with another's mouse controls.
    unlock_action_queue();
    // The set was copied by value, so nothing in current_settings points into the record being
    // given up.
    dispose_preferences(&input_preferences_definition);
}

// Allocates a block of current_settings; null after the fatal report.
static void* allocate_current_settings_block(int32_t size, const char* format)
{
    void* block = allocate_block(size);
    // The format must hold one %d, which receives the size.
    if (!block)
        report_error(error_out_of_memory, keyboard_configurations_source, __LINE__, format,
                     static_cast<int>(size));
    return block;
}

// A second call keeps the blocks already allocated and loads the stored set again.
void initialize_keyboard_configurations()
{
    if (!current_settings.input_definition)
        current_settings.input_definition = static_cast<input_definition*>(
            allocate_current_settings_block(sizeof(input_definition),
                                            "out of memory allocating %d bytes for "
                                            "current_settings.input_definition!"));
    if (!current_settings.mouse_controls)
        current_settings.mouse_controls = static_cast<mouse_controls*>(
            allocate_current_settings_block(sizeof(mouse_controls),
                                            "out of memory allocating %d bytes for "
                                            "current_settings.mouse_controls!"));
    // load_keyboard_set dereferences both pointers, so it must not be reached with either missing.
    if (!current_settings.input_definition || !current_settings.mouse_controls)
        return;
    input_preferences* preferences = load_input_preferences();
    if (!preferences) {
        report_error(error_out_of_memory, keyboard_configurations_source, __LINE__,
                     "out of memory loading sets!");
        return;
    }
    // Read out before the record is disposed of; load_keyboard_set then loads the record afresh
    // for itself.
    int16_t index = preferences->current_set;
    dispose_preferences(&input_preferences_definition);
    load_keyboard_set(index);
}

// ---- The key reference overlay ----

constexpr int16_t key_reference_overlay_priority = -500;
// The action flag number is passed unshifted as the text index, so the list must keep the order of
// the flags; the key names depend on key codes in the same way.
constexpr tag     action_names_list = 'inan'; // by action flag
constexpr tag     key_names_list = 'inkn';    // by key code

// Line sizes and the gap between the two columns, at full and half
// resolution.
struct key_reference_layout
{
    // Also the distance from one row to the next, so the lines of a column touch.
    int16_t height;
    int16_t width;
    int16_t gap;
};

// The columns start at 3 and 3 + 310 + 10 = 323, and the second ends at 633.
static const key_reference_layout full_resolution_layout = {25, 310, 10};
// The columns start at 3 and 3 + 155 + 5 = 163, and the second ends at 318.
static const key_reference_layout half_resolution_layout = {10, 155, 5};
constexpr int16_t key_reference_margin = 3;

// The array must have room for maximum_input_bindings entries, since a set could list them all.
// Without a current set the answer is 0 and entries is untouched.
int16_t build_key_reference_entries(bool half_resolution,
                                    key_reference_entry entries[maximum_input_bindings])
{
    const input_definition* set = get_current_input_definition();
    if (!set)
        return 0;
    // The columns are laid out for every listed binding, mouse ones included.
    int16_t listed = 0;
    for (const input_binding& binding : set->bindings)
        if (binding.device != input_device_none && (binding.flags & binding_listed))
            listed++;
    const key_reference_layout& layout =
        half_resolution ? half_resolution_layout : full_resolution_layout;
    // Rounds up so that an odd line fits: the standard sets list 28 bindings and get 14 rows, and
    // 27 would also get 14. Rows is 0 when nothing is listed, but then the loop below skips each
    // binding before it divides.
    int16_t rows = static_cast<int16_t>((listed + 1) / 2);
    int16_t count = 0;
    for (const input_binding& binding : set->bindings) {
        // Stricter than the count above, so listed mouse bindings add to the rows without getting
        // a line, and the second column comes out shorter.
        if (binding.device != input_device_keyboard || !(binding.flags & binding_listed))
            continue;
        key_reference_entry& entry = entries[count];
        // Fills the first column downwards before the second: with 14 rows, entry 13 is column 0,
        // row 13, and entry 14 is column 1, row 0. As count stays below listed, the column is 0 or
        // 1.
        int16_t column = static_cast<int16_t>(count / rows);
        int16_t row = static_cast<int16_t>(count % rows);
        int16_t left = static_cast<int16_t>(key_reference_margin +
                                            column * (layout.gap + layout.width));
        int16_t top = static_cast<int16_t>(key_reference_margin + row * layout.height);
        entry.key_code = binding.code;
        entry.action = binding.action;
        // In the order top, left, bottom, right: entry 14 of a standard set at full resolution
        // becomes 3, 323, 28, 633.
        entry.rectangle = {top, left, static_cast<int16_t>(top + layout.height),
                           static_cast<int16_t>(left + layout.width)};
        count++;
    }
    return count;
}

// Post-render procedure: while F8 is held, each listed key with its action
// on a darkened line, the key's name on the right.
static void draw_key_reference_overlay(render_view* view)
{
    // Tested first, so a frame without the key held loads no lists and builds no entries.
    if (!key_down(key_code_f8))
        return;
    int16_t action_names = load_string_list(action_names_list);
    int16_t key_names = load_string_list(key_names_list);
    // Without both lists the overlay is left out entirely, rather than drawn with half its text.
    if (action_names == -1 || key_names == -1)
        return;
    static const rgb_color black = {0, 0, 0, 0};
    static const rgb_color white = {0xffff, 0xffff, 0xffff, 0};
    bool    half_resolution = !(get_screen_globals()->flags & screen_full_resolution);
    int16_t font = get_interface_font(half_resolution ? 2 : 1);
    key_reference_entry entries[maximum_input_bindings];
    int16_t             count = build_key_reference_entries(half_resolution, entries);
    for (int16_t n = 0; n < count; n++) {
        const key_reference_entry& entry = entries[n];
        fill_rectangle(view->destination, &black, &entry.rectangle, nullptr, 0x8000, nullptr);
        // Marks the line's area as changed on the screen, since this drawing comes after the
        // frame's own rendering.
        invalidate_screen_rect(&entry.rectangle);
        const char* key_name = get_string_list_text(key_names, entry.key_code);
        draw_text(view->destination, nullptr, &entry.rectangle, nullptr, font, -1, &white,
                  key_name, text_vertically_centred | text_right_aligned, 0);
        rectangle2d action_part = entry.rectangle;
        // Takes the key name's width off the right edge so that the action text can't run into it:
        // a name 40 wide on a line from 3 to 313 leaves the action 3 to 273. The width must be
        // measured in the font used to draw the name.
        action_part.right =
            static_cast<int16_t>(action_part.right - get_text_width(font, -1, key_name));
        draw_text(view->destination, nullptr, &action_part, nullptr, font, -1, &white,
                  get_string_list_text(action_names, entry.action), text_vertically_centred, 0);
    }
}

void initialize_key_reference_overlay()
{
    // Registered once for good; the procedure itself decides on each call whether to draw, so
    // nothing is added or removed when the key goes up or down.
    add_post_render_callback(key_reference_overlay_priority, draw_key_reference_overlay);
}
