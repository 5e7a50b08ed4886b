// The dialog manager: every menu, dialog and in-game panel is a dialog built
// from a 'bina' tag, a header with the dialog's rectangle and a row of
// control definitions naming each control's kind by a four-character code.
// Kinds register one handler each; the manager keeps the list of open
// dialogs, hands each input snapshot to the right one as keys, shortcuts,
// focus moves and mouse tracking, flashes and reports hit controls, runs a
// dialog modally over full main-loop turns and draws the dialogs with dirty
// rectangles into the frame. Main thread only.
//
// 'bina' tag, big-endian: dialog_header (12 bytes), count control
// definitions (24 bytes each, in definition order), then one NUL-terminated
// name per control. With a 'ditl' list of the same id the names come from
// the list instead (entry id offset + control id - 1).
//
// Coordinates: a dialog's bounds and dirty bounds are relative to the
// interface rectangle; a control's bounds are relative to its dialog's top
// left corner; a snapshot's mouse point is made relative to the dialog
// before a control sees it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_swapping.h"
#include "base/string_functions.h"
#include "base/world_types.h"
#include "interface/action_queue.h"
#include "shapes/bitmaps.h"
#include "shapes/colors.h"

// ---- Stored records ----

struct dialog_header
{
    int16_t     version; // stored, not interpreted
    int16_t     control_count;
    rectangle2d bounds; // interface coordinates
};
static_assert(sizeof(dialog_header) == 12);
extern const byte_swap_definition dialog_header_byte_swap; // "dialog header"

struct control_definition
{
    uint32_t    kind;        // four-character code of the control kind
    int16_t     kind_data_4; // kind-specific
    int16_t     id;          // within the dialog, above 0
    int16_t     kind_data_8; // kind-specific
    int16_t     kind_data_10;
    int16_t     options; // handed to the kind at creation
    int16_t     hilite;  // the node's first hilite
    rectangle2d bounds;  // relative to the dialog
};
static_assert(sizeof(control_definition) == 24);
static_assert(offsetof(control_definition, bounds) == 16);
extern const byte_swap_definition control_definition_byte_swap; // "control definition"

constexpr tag dialog_tag_group = 'bina';
constexpr tag dialog_string_list_group = 'ditl';
constexpr tag dialog_art_collection = 'baie';

// ---- Run-time records ----

struct dialog_record;

// Every kind implements one handler; messages it does not handle go to
// default_control_handler with the same arguments. parameter points at the
// message's parameter record below (null for wants-idle and idle).
typedef intptr_t (*control_handler)(int16_t message, dialog_record* dialog, int16_t id,
                                    void* parameter);

enum : int16_t
{
    control_message_create = 0,        // control_create_parameters; result: private data
    control_message_initialize = 1,    // control_initialize_parameters
    control_message_dispose = 2,       // control_dispose_parameters
    control_message_click = 3,         // control_input_parameters; nonzero: hit
    control_message_key = 4,           // control_input_parameters; nonzero: used, a hit
    control_message_focus = 5,         // control_focus_parameters; nonzero: accepted
    control_message_draw = 6,          // control_draw_parameters
    control_message_state_changed = 7, // control_state_parameters
    control_message_wants_idle = 8,    // nonzero: send idle messages
    control_message_idle = 9           // nonzero: redraw the control
};

struct control_create_parameters
{
    const control_definition* definition;
    const char*               name;
};

struct dialog_control;
struct control_initialize_parameters
{
    dialog_control* node;
};

struct control_dispose_parameters
{
    void* data;
};

// The snapshot's mouse point is relative to the dialog for clicks.
struct control_input_parameters
{
    input_snapshot* snapshot;
};

struct control_focus_parameters
{
    int32_t gain; // 1 gain, 0 lose
};

struct control_draw_parameters
{
    bitmap_data* bitmap; // origin at the dialog's top left corner
    int32_t      has_focus;
};

struct control_state_parameters
{
    int32_t active;  // 1, 0, or -1 unchanged
    int32_t visible; // 1, 0, or -1 unchanged
};

enum : uint16_t
{
    control_inactive = 0x01,
    control_hidden = 0x02,
    control_needs_redraw = 0x08,
    control_wants_idle = 0x10,
    control_flashes_when_hit = 0x20,
    control_erase_background = 0x40
};

// One control of a dialog.
struct dialog_control
{
    control_handler handler;
    int16_t         id; // definition id + id offset
    uint16_t        flags;
    int16_t         hilite; // 1 while drawn pressed
    rectangle2d     bounds; // relative to the dialog
    void*           data;   // the kind's private data
    int16_t         shortcut_character; // compared without regard to case, -1 none
    int16_t         shortcut_action;    // action flag that must be held, -1 none
    dialog_control* next;
    uint32_t        user_data;
};

// Told of a hit control; -1 when a non-modal dialog's period elapsed.
typedef void (*dialog_item_hit_procedure)(dialog_record* dialog, int16_t control_id);
// Asked before a control is pressed; false refuses the press.
typedef bool (*dialog_filter_procedure)(dialog_record* dialog, int16_t control_id);

// A dialog's period when it has none: no timed item hits.
constexpr int16_t period_none = -1;

// Creation flags.
enum : uint16_t
{
    dialog_redraw_every_frame = 0x01, // while no modal dialog runs
    dialog_created_hidden = 0x02,
    dialog_no_background = 0x04,
    dialog_modal_kind = 0x08, // kept, changes nothing
    dialog_centred = 0x10,
    dialog_tab_is_a_key = 0x20,
    dialog_clears_drawing_area = 0x40,
    dialog_fills_interface_black = 0x80 // once, before it is first drawn
};

// state bits
enum : int16_t
{
    dialog_visible = 0x1,
    dialog_needs_drawing = 0x2,
    dialog_fill_color_valid = 0x4
};

struct dialog_record
{
    int16_t                   background_collection; // -1 none
    int16_t                   background_sequence;
    rgb_color                 fill_color;
    rectangle2d               bounds;       // interface coordinates
    rectangle2d               dirty_bounds; // interface coordinates; see dialog_dirty_bounds_empty
    int16_t                   tracking_control; // -1 none
    uint16_t                  flags;            // creation flags
    int16_t                   state;            // dialog_visible ...
    uint32_t                  signature;        // 'DLOG'
    int16_t                   focus;            // control id, -1 none
    int16_t                   period;           // -1 none
    int16_t                   countdown;
    int16_t                   default_control; // pressed by Return or keypad Enter, -1 none
    int16_t                   cancel_control;  // pressed by Escape or Alt+., -1 none
    dialog_item_hit_procedure item_hit_proc;
    dialog_filter_procedure   filter_proc;
    int16_t                   owner_values[2]; // the owner's; not interpreted
    dialog_control*           controls;        // most recently created first
    dialog_record*            next;
    uint32_t                  created_tick;
    int16_t                   flash_control; // -1 none
    int32_t                   flash_countdown;
    rgb_color                 accent_color;
    bitmap_data*              accelerated_surface; // always null: no accelerated device here
    int32_t                   drawn;
};

// Empty dirty bounds: top = left = 0x7fff, bottom = right = -32768.
bool dialog_dirty_bounds_empty(const dialog_record* dialog);

// ---- Registry ----

// True; true without change when the code is already registered (the first
// handler stays); false when the table cannot grow.
bool            register_dialog_control_type(uint32_t code, control_handler handler);
control_handler find_dialog_control_handler(uint32_t code); // null when unknown
intptr_t        default_control_handler(int16_t message, dialog_record* dialog, int16_t id,
                                        void* parameter);

// ---- Dialogs ----

// A new dialog from its 'bina' tag, appended to the list and marked for
// drawing; null only when the record cannot be allocated. A missing tag
// gives a dialog without controls and an empty rectangle.
dialog_record* new_dialog(tag dialog_id, dialog_item_hit_procedure item_hit,
                          dialog_filter_procedure filter, int16_t period, uint16_t flags);

// The newest dialog, the one a modal run runs; null when none is open.
dialog_record* get_newest_dialog();

// Unlinks it, disposes its controls (the dispose message goes to ids above
// 0; every node is freed) and marks what lay under it for redraw.
void dispose_dialog(dialog_record* dialog);

void show_dialog(dialog_record* dialog, bool visible);
void move_dialog(dialog_record* dialog, const rectangle2d* bounds);
void get_dialog_rect(const dialog_record* dialog, rectangle2d* bounds);
void set_dialog_background(dialog_record* dialog, int16_t collection, int16_t sequence);
void set_dialog_fill_color(dialog_record* dialog, const rgb_color* color);
// A new default control while one existed loses its character shortcut.
void    set_dialog_default_control(dialog_record* dialog, int16_t id);
void    set_dialog_cancel_control(dialog_record* dialog, int16_t id);
int16_t get_dialog_default_control(const dialog_record* dialog);
void    set_dialog_focus(dialog_record* dialog, int16_t id);
int16_t get_dialog_focus(const dialog_record* dialog);

// Loads another tag's controls with ids offset by the current count.
void append_dialog_controls(dialog_record* dialog, tag dialog_id);
// Disposes the controls with ids above id.
void remove_dialog_controls_above(dialog_record* dialog, int16_t id);
// Disposes the controls with ids above 0.
void dispose_dialog_controls(dialog_record* dialog);

// The map hook; dialogs live on from map to map.
void dispose_dialogs_for_map();

// ---- Controls (an id the dialog does not have: nothing, false or 0) ----

// Creates one control as the loader does, with options and value 0.
bool add_dialog_control(dialog_record* dialog, uint32_t kind, int16_t id,
                        const rectangle2d* bounds, const char* name);
void*           get_dialog_control_data(dialog_record* dialog, int16_t id);
dialog_control* find_dialog_control(dialog_record* dialog, int16_t id);
int16_t         count_dialog_controls(const dialog_record* dialog);
void            set_dialog_control_visible(dialog_record* dialog, int16_t id, bool visible);
bool            dialog_control_is_visible(dialog_record* dialog, int16_t id);
void            set_dialog_control_active(dialog_record* dialog, int16_t id, bool active);
bool            dialog_control_is_active(dialog_record* dialog, int16_t id);
void set_dialog_control_rect(dialog_record* dialog, int16_t id, const rectangle2d* bounds);
void get_dialog_control_rect(dialog_record* dialog, int16_t id, rectangle2d* bounds);
void set_dialog_control_shortcut(dialog_record* dialog, int16_t id, int16_t character,
                                 int16_t action);
void     set_dialog_control_user_data(dialog_record* dialog, int16_t id, uint32_t value);
uint32_t get_dialog_control_user_data(dialog_record* dialog, int16_t id);
// Hit testing looks at the head of the list first.
void bring_dialog_control_to_front(dialog_record* dialog, int16_t id);

// Colour n of the interface palette: pixel n of row 0 of sequence 13 of
// the collection 'baie'.
void get_interface_color(int16_t n, rgb_color* color);

// ---- Events, focus, modal runs ----

// Nonzero when a dialog used the snapshot (nobody else gets it then).
bool process_dialog_events(const input_snapshot* snapshot);

// Runs the newest dialog modally, one main-loop turn after another, until
// one of its controls is hit or its period runs out; the control's id, or
// -1. Runs nest: an inner run returns to the outer one.
int16_t run_modal_dialog();

// Presses a control as a click would (filter, click message, flash); a null
// snapshot is one with no buttons held and the mouse at the control's
// centre. True when the control reported a hit.
bool press_dialog_control(dialog_record* dialog, const input_snapshot* snapshot, int16_t id);

// Moves the focus to the next (or previous) control that accepts it; true
// when the focus moved.
bool cycle_dialog_focus(dialog_record* dialog, bool forward);

// Sends the idle message to the controls that asked for it.
void idle_dialogs();

// ---- Drawing ----

// The union of the bounds of every visible dialog that needs drawing, and
// whether a visible dialog asks for the drawing area to be cleared; true
// when any dialog needs drawing.
bool get_dialogs_dirty_rect(rectangle2d* dirty, bool* clear_first);

// Draws every visible dialog that needs drawing into the interface's
// drawing bitmap; true when one was drawn.
bool draw_dialogs(bitmap_data* frame);

// Draws one dialog's pending area into a bitmap whose origin is the
// dialog's top left corner.
void draw_dialog(bitmap_data* bitmap, dialog_record* dialog);

// Marks a control for redraw with its background.
void invalidate_dialog_control(dialog_record* dialog, int16_t id);
// Marks the whole dialog, and what lies above it, for redraw.
void invalidate_dialog(dialog_record* dialog);
void invalidate_all_dialogs();
// Marks the part of every dialog under the rectangle (interface
// coordinates) for redraw.
void invalidate_screen_rect(const rectangle2d* rectangle);
// True when the rectangle meets a visible dialog.
bool dialogs_overlap_rect(const rectangle2d* rectangle);

// Dialogs with an accelerated surface: there are none on this platform's
// software device, so both answer "none".
struct dialog_surface_iterator
{
    dialog_record* dialog;
    int16_t        left;
    int16_t        top;
    bitmap_data*   surface;
    int32_t        reserved; // 0
};
bool         next_dialog_with_surface(dialog_surface_iterator* iterator);
bitmap_data* get_dialog_surface_info(dialog_record* dialog, dialog_surface_iterator* iterator);
