// The battlefield input: the local player's selection (at most 30 units),
// sixteen unit groups, the press/drag state machine and the command modes
// that turn clicks, number keys and typed lines into queued unit commands.
// The interface calls it with every snapshot no dialog took; the command bar
// and the status panel call its entry points and queries.
#pragma once

#include "interface/action_queue.h"
#include "render/render.h"

constexpr int16_t maximum_selected_units = 30;
constexpr int16_t number_of_unit_groups = 16;

// The units of a selection, a group or an order, in the order they were
// added; the first count are valid and distinct.
struct unit_list
{
    int16_t  count; // 0-30
    uint16_t flags; // unit_list_flag_...
    int16_t  units[maximum_selected_units];
};

enum : uint16_t
{
    unit_list_flag_foreign = 0x1, // shows units the local player may not order
    unit_list_flag_changed = 0x2  // set by every edit, cleared by the status panel
};

// selection_state
enum : int16_t
{
    selection_idle = 0,
    selection_click_pending = 1,
    selection_facing_drag = 2,
    selection_drag_pending = 3,
    selection_drag_box = 4,
    selection_done = 5,
    selection_disposed = 6
};

// command_mode
enum : int16_t
{
    command_mode_none = -1,
    command_mode_unit_groups = 0,
    command_mode_formation = 1,
    command_mode_attack_location = 2,
    command_mode_special_ability = 3,
    command_mode_rename = 4,
    command_mode_team_message = 5,
    command_mode_message_to_all = 6,
    command_mode_give_units = 7,
    command_mode_alliance = 8
};

// Start-up: allocates the selection's state, prepares the players'
// formation table and registers the unit-removal callback.
void initialize_selection();

// New map and end of map (the camera's hooks call them, once per map).
void initialize_selection_for_new_map();
void dispose_selection_for_map();

// Per snapshot that nothing before it took.
void handle_battlefield_input(const input_snapshot* snapshot);

// Changes the command mode when the game allows it (the prompt, the entry
// line and the choice list follow).
void set_command_mode(int16_t mode);

// New map step: sorts the unit kinds by name.
void sort_unit_types_by_name();

// Sets or clears the highlight of the local team's units.
void highlight_team_units(bool on);

// While a drag box is being drawn out: true and the box on the screen.
bool get_drag_rectangle(rectangle2d* box);

// During a facing drag whose press was not on the overhead map: true, the
// press's world point, the world point under the mouse and whether the
// press was on an object (then every selected unit gets an arrow).
bool get_facing_drag_points(world_point3d* press, world_point3d* mouse, bool* press_on_object);

// Draws the facing arrow pointing along facing at each selected unit within
// 30719 world units of the view's position.
void draw_selected_unit_markers(const render_view* view, angle facing);

// Takes the unit out of the selection (scripts that move units at once).
void remove_unit_from_selection(int16_t unit);
// A unit removed from play or given away: out of the selection, every group
// and the remembered attack.
void remove_unit_from_groups(int16_t unit);
// A unit that joined the local player's army (nothing to do).
void note_unit_gained(int16_t unit);

// The unit-group command coming back: group (0-15) becomes the units of at
// most 30 of the identifiers that still exist.
void set_unit_group(int16_t group, int16_t count, const int16_t* identifiers);

// The command bar's entry points.
void select_formation(int16_t formation);
// Mode 6 (to all) in a one-player team or with Shift down, else mode 5; not
// while the tips dialog or the game menu is open, only with a local team.
void send_message();
// general_command_kind: 0 stop, 1 scatter, 2 retreat, 3 special ability,
// 4 stand ground, 5 taunt.
void order_general(int16_t kind);
void enter_special_ability_mode();
void enter_alliance_mode();
// The status panel's portrait: the camera looks at the selection.
void center_camera_on_selection();

// What the status panel shows.
int16_t get_selection_count();
int16_t get_selected_unit(int16_t index); // -1 outside the selection
bool    selection_is_foreign();
int16_t get_command_mode();
int16_t get_selection_state();
// True, once, when the selection or a selected unit's display changed.
bool    selection_changed();

// The single selected unit's experience, state word (its second flags) and
// its definition's interface value (0, 0 and -1 unless exactly one unit is
// selected).
void get_selection_experience(int16_t* experience, uint16_t* state_word, int16_t* value);

// A single selected unit of the local team with ammunition: the count, its
// object's collection and colour permutation and the definition's
// ammunition sequence. False otherwise.
bool get_selection_ammunition(int16_t* count, int16_t* collection, int16_t* permutation,
                              int16_t* sequence);

// A single selected unit of the local team holding an object: the held
// object's artwork. False otherwise.
bool get_selection_held_object(int16_t* collection, int16_t* sequence, int16_t* frame);

// Texts, written into buffer (size bytes, cut between characters): the
// single unit's name, its name-list text, the several units' names joined by
// ", " and ended by ".", and the summary.
void get_selection_name(char* buffer, int32_t size);
void get_selection_name_list_text(char* buffer, int32_t size);
void get_selection_summary(char* buffer, int32_t size);

// The most common unit definition of the selection (ties: lowest index),
// -1 none, with its collection, portrait sequence and colour permutation.
int16_t get_selection_portrait(int16_t* collection, int16_t* sequence, int16_t* permutation);

// The first selected unit's name number, -1 none.
int16_t get_selection_name_number();
