// The map editor's operations on map actions and their parameters: lists of
// texts, the text form of each element and its parsing, choices among
// actions and tags, marker and point lists. Nothing at run time calls them
// but the header operations of map_actions.h.
#pragma once

#include <cstdint>

#include "base/string_functions.h"
#include "base/world_types.h"
#include "scripting/map_actions.h"

struct marker_data;

// Every list hands its texts, one per call, to a procedure with the caller's
// context.
typedef void (*map_action_text_procedure)(const char* text, void* context);

// One line per action slot: 0xA5 (initially active) or two blanks, indent + 1
// times (indent at most 5); with a proc tag "TAG." and the line upper-cased;
// then the name.
void list_map_actions(map_action_text_procedure procedure, void* context);

// The text of element n of parameter p ("<error>" when it cannot be made),
// and the texts of all its elements.
void get_map_action_parameter_element_text(int16_t action_index, int16_t parameter_index,
                                           int16_t element, char* text, int32_t size);
void get_map_action_parameter_element_texts(int16_t action_index, int16_t parameter_index,
                                            map_action_text_procedure procedure, void* context);
// The label of a unit marker's damage state 0-4.
const char* get_unit_marker_damage_label(int16_t damage_state);

// Sets element n from text; false when the text or the type does not allow it.
bool parse_map_action_parameter_element(int16_t action_index, int16_t parameter_index,
                                        int16_t element, const char* text);

// Choices for an "action_identifier" element (all actions) or a tag element
// (the tags of its group); the current choice + 2. Setting takes choice - 2
// (below 0: -1).
int16_t list_map_action_parameter_choices(int16_t action_index, int16_t parameter_index,
                                          int16_t element, map_action_text_procedure procedure,
                                          void* context);
bool    set_map_action_parameter_choice(int16_t action_index, int16_t parameter_index,
                                        int16_t element, int16_t choice);

// Identifier lists edited by markers of the parameter's marker type.
bool toggle_map_action_parameter_marker(int16_t action_index, int16_t parameter_index,
                                        int16_t marker_identifier);
bool add_map_action_parameter_marker(int16_t action_index, int16_t parameter_index,
                                     int16_t marker_identifier);
typedef void (*map_action_marker_procedure)(marker_data* marker, void* context);
int16_t      list_map_action_parameter_markers(int16_t action_index, int16_t parameter_index,
                                               map_action_marker_procedure procedure,
                                               void* context);
marker_data* get_map_action_parameter_marker(int16_t action_index, int16_t parameter_index,
                                             int16_t element);

// A point within 50 units of an element replaces it, else it is appended.
// Listing gives each point clamped to the map with its ground height.
bool set_map_action_parameter_point(int16_t action_index, int16_t parameter_index,
                                    world_point2d point);
typedef void (*map_action_point_procedure)(const world_point3d* point, void* context);
void list_map_action_parameter_points(int16_t action_index, int16_t parameter_index,
                                      map_action_point_procedure procedure, void* context);
// Moves every "world_point2d" element of every action, clamped to the map.
void offset_map_action_points(world_distance dx, world_distance dy);

// A 'null' "flag" parameter appended; its index, or -1.
int16_t add_map_action_parameter(int16_t action_index);
// Appends the given element (null: the type's default; the action's own
// identifier for an "action_identifier" list), removes element n, or sets
// (or at the count appends) one 16-bit element.
bool append_map_action_parameter_element(int16_t action_index, int16_t parameter_index,
                                         const void* value);
bool remove_map_action_parameter_element(int16_t action_index, int16_t parameter_index,
                                         int16_t element);
bool set_map_action_parameter_short(int16_t action_index, int16_t parameter_index,
                                    int16_t element, int16_t value);

// Type name and name as text; setting a different type empties the parameter.
void get_map_action_parameter_header_text(int16_t action_index, int16_t parameter_index,
                                          char* type_text, char* name_text, int32_t size);
bool set_map_action_parameter_header_text(int16_t action_index, int16_t parameter_index,
                                          int16_t type, const char* name_text);

void    change_map_action_indent(int16_t action_index, int16_t delta);
int16_t get_map_action_indent(int16_t action_index);
void    set_map_action_indent(int16_t action_index, int16_t indent);

// Swaps the action's record with the neighbour above (-1) or below (+1);
// false at either end.
bool move_map_action(int16_t action_index, int16_t direction);

void list_map_action_expiration_modes(map_action_text_procedure procedure, void* context);
void list_map_action_parameter_types(map_action_text_procedure procedure, void* context);

// Every parameter (links as such, empty ones too); their number.
typedef void (*map_action_parameter_procedure)(const map_action_parameter_reference* parameter,
                                               void* context);
int16_t list_map_action_parameters(int16_t action_index, map_action_parameter_procedure procedure,
                                   void* context);
int16_t     get_map_action_parameter_editor_kind(int16_t action_index, int16_t parameter_index);
const char* get_map_action_parameter_type_name(int16_t action_index, int16_t parameter_index);

// Deletes an action and compacts the array; deletes parameter n.
void remove_map_action(int16_t action_index);
void remove_map_action_parameter(int16_t action_index, int16_t parameter_index);

// The tags of a group as choices, the tag at a position of that list (-1
// outside), and a tag's name: "<none>" for -1, "<invalid>" for a tag the
// group lacks.
int16_t list_tags_of_group(tag group, map_action_text_procedure procedure, void* context);
tag     get_tag_of_group_by_position(tag group, int16_t position);
void    get_tag_name_text(tag group, tag tag_id, char* text, int32_t size);

// The marker type an identifier type names; -1 for other types.
int16_t marker_type_of_parameter_type(int16_t type);
