/*
 * Shows and changes map actions for an editor: parameter elements become text and text becomes
 * elements, links and tags are picked from lists, and markers, points, parameters and whole
 * actions are added, moved or removed. Single elements are reached through get_element_address,
 * which checks the bounds, while changes of length go through append and resize calls. Tag
 * elements hold a tag before the parameters are resolved and may hold a definition index
 * afterwards, so get_element_tag and make_element_from_tag translate in either direction. Lists
 * reach the caller one entry at a time through a procedure and its context pointer.
 */
#include "scripting/map_action_editing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/data_arrays.h"
#include "base/world_math.h"
#include "scripting/map_action_internals.h"
#include "sound/sound_definitions.h"
#include "tags/definitions.h"
#include "tags/tag_files.h"
#include "world/markers.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"
#include "world/projectile_groups.h"
#include "world/projectiles.h"

// ---- Elements ----

// The address of element n of parameter p, null outside it.
static uint8_t* get_element_address(int16_t action_index, int16_t parameter_index,
                                    int16_t element)
{
    map_action_parameter_header* header = get_map_action_parameter(action_index, parameter_index);
    // An element equal to the count is refused too, so appending needs a path of its own.
    if (!header || element < 0 || element >= header->count)
        return nullptr;
    // The elements follow the header directly, so the offset is the size of all elements before
    // this one: element 3 of a two-byte type lies 6 bytes behind the header.
    return reinterpret_cast<uint8_t*>(header + 1) +
           map_action_parameter_size(header->type, element, false);
}

// The parameter must exist, because the header is read without a test; callers check first. Type
// and count are copied, so the reference describes the parameter as it was before any later
// resize.
static map_action_parameter_reference make_reference(int16_t action_index,
                                                     int16_t parameter_index)
{
    const map_action_parameter_header* header =
        get_map_action_parameter(action_index, parameter_index);
    return {header->name, header->type, header->count, action_index, parameter_index};
}

// The tag group of a tag type, and whether its elements hold definition
// indexes once the map is loaded (all but string lists).
static tag get_parameter_tag_group(int16_t type)
{
    // NONE_TAG doubles as the answer for types that hold no tag, and the choice functions use it
    // to refuse them.
    switch (type) {
    case map_action_parameter_projectile_group: return 'prgr';
    case map_action_parameter_string_list: return 'stli';
    case map_action_parameter_sound: return 'soun';
    case map_action_parameter_projectile: return 'proj';
    default: return NONE_TAG;
    }
}

// Null means that the element holds the tag itself, either because the parameters are not resolved
// yet or because the type, such as a string list, has no definition group.
static definition_group* get_resolved_group(int16_t type)
{
    if (!are_map_action_parameters_resolved())
        return nullptr;
    switch (type) {
    case map_action_parameter_projectile_group: return &projectile_group_definition_group;
    case map_action_parameter_sound: return &sound_definition_group;
    case map_action_parameter_projectile: return &projectile_definition_group;
    default: return nullptr;
    }
}

static tag get_element_tag(int16_t type, int32_t value)
{
    definition_group* group = get_resolved_group(type);
    // The value -1 is passed on before the lookup, since it is no index into the group.
    if (!group || value == -1)
        return value;
    return get_definition_tag(group, int16_t(value));
}

// The reverse of get_element_tag: what is stored must have the form the parameters have at this
// moment, index or tag.
static int32_t make_element_from_tag(int16_t type, tag tag_id)
{
    definition_group* group = get_resolved_group(type);
    if (!group)
        return tag_id;
    return resolve_map_action_parameter_tag(group, tag_id);
}

// States 0 to 2 and any state outside the table give an empty label, so the result can be printed
// without a test.
const char* get_unit_marker_damage_label(int16_t damage_state)
{
    static const char* const labels[] = {"", "", "", "(MAJOR DAMAGE)", "(TOTAL CARNAGE)"};
    return damage_state >= 0 && damage_state < 5 ? labels[damage_state] : "";
}

// The name of a marker's palette definition, "<unknown type>" without one.
static void get_marker_definition_name(int16_t marker_type, int16_t identifier, char* text,
                                       int32_t size)
{
    // Follows the identifier to the marker, on to its palette entry and then to the tag. A break
    // at any step leaves the index at -1.
    const marker_data*          marker = find_marker(marker_type, identifier);
    const marker_palette_entry* entry =
        marker ? get_marker_palette_entry(marker_type, marker->palette_index) : nullptr;
    int32_t index = entry ? find_tag(get_marker_type_group(marker_type), entry->definition) : -1;
    copy_string(text, index == -1 ? "<unknown type>" : get_tag_name(index), size);
}

// World distances count 512 to a cell. The added half of a thousandth makes the three printed
// decimals round upward, which matters because parsing cuts fractions off. The distance 13 is
// 0.02539 cells and prints as 0.026, which parses as 13.3 and so 13; printed as 0.025 it would
// come back as 12.
static double in_cells(world_distance value)
{
    return value / 512.0 + 0.0005;
}

// The text form of one element, cut to size bytes. Numbers shown with # count from one, so element
// 0 appears as #1.
void get_map_action_parameter_element_text(int16_t action_index, int16_t parameter_index,
                                           int16_t element, char* text, int32_t size)
{
    const map_action_parameter_header* header =
        get_map_action_parameter(action_index, parameter_index);
    const uint8_t* at = get_element_address(action_index, parameter_index, element);
    // The address is null for a missing parameter as well as for a bad element, so header may be
    // used freely after this test. A size of zero or less must also stop here, since the string
    // case subtracts one from it.
    if (!at || size <= 0) {
        copy_string(text, "<error>", size);
        return;
    }
    int16_t       short_value = 0;
    int32_t       long_value = 0;
    // Only two-byte and four-byte elements are loaded ahead. Flags, strings, points and rectangles
    // are read from their bytes in their own cases.
    const int32_t element_size = map_action_parameter_size(header->type, 1, false);
    if (element_size == 2)
        std::memcpy(&short_value, at, 2);
    else if (element_size == 4)
        std::memcpy(&long_value, at, 4);
    char name[256];
    switch (header->type) {
    case map_action_parameter_flag: copy_string(text, *at ? "true" : "false", size); break;
    case map_action_parameter_string: {
        // The length is limited by the bytes stored and by the room in the buffer less one for the
        // closing zero: a string of 300 bytes in a buffer of 256 gives at most 255 characters. The
        // element number plays no part beyond the bounds check.
        int32_t length = bounded_string_length(reinterpret_cast<const char*>(header + 1),
                                               std::min<int32_t>(header->count, size - 1));
        std::memcpy(text, header + 1, size_t(length));
        text[length] = 0;
        break;
    }
    case map_action_parameter_monster_identifier: {
        get_marker_definition_name(marker_type_unit, short_value, name, sizeof name);
        std::snprintf(text, size_t(size), "#%d %s %s", element + 1, name,
                      get_unit_marker_damage_label(0));
        break;
    }
    case map_action_parameter_action_identifier: {
        // Links are stored as identifiers rather than indexes, so the action has to be looked up,
        // and the lookup fails once the action is gone.
        int16_t linked = find_map_action_by_identifier(uint16_t(short_value));
        if (linked == -1)
            copy_string(text, "<deleted action>", size);
        else
            get_map_action_name(linked, text, size);
        break;
    }
    case map_action_parameter_angle:
        // A full turn is 65536. The unsigned cast keeps the text between 0 and 360: a stored
        // -16384 reads as 49152, which is 270.00 degrees.
        std::snprintf(text, size_t(size), "%3.2f", uint16_t(short_value) * 360.0 / 65536.0);
        break;
    case map_action_parameter_integer: std::snprintf(text, size_t(size), "%d", long_value); break;
    case map_action_parameter_world_distance:
        std::snprintf(text, size_t(size), "%3.3f", in_cells(long_value));
        break;
    case map_action_parameter_field_name: copy_string(text, tag_to_string(long_value), size); break;
    case map_action_parameter_fixed:
        // The value is 16.16 fixed point, so 98304 prints as 1.50000.
        std::snprintf(text, size_t(size), "%3.5f", long_value / 65536.0);
        break;
    case map_action_parameter_projectile_group:
    case map_action_parameter_string_list:
    case map_action_parameter_sound:
    case map_action_parameter_projectile:
        // The stored value goes through get_element_tag first, because after resolving it can be
        // an index that would match no tag.
        get_tag_name_text(get_parameter_tag_group(header->type),
                          get_element_tag(header->type, long_value), text, size);
        break;
    case map_action_parameter_world_point2d: {
        world_point2d point;
        std::memcpy(&point, at, sizeof point);
        std::snprintf(text, size_t(size), "#%d (%3.3f,%3.3f)", element + 1, in_cells(point.x),
                      in_cells(point.y));
        break;
    }
    case map_action_parameter_world_rectangle2d: {
        world_rectangle2d rectangle;
        std::memcpy(&rectangle, at, sizeof rectangle);
        std::snprintf(text, size_t(size), "(%3.3f,%3.3f,%3.3f,%3.3f)",
                      in_cells(rectangle.corner0.x), in_cells(rectangle.corner0.y),
                      in_cells(rectangle.corner1.x), in_cells(rectangle.corner1.y));
        break;
    }
    case map_action_parameter_world_point3d: {
        world_point3d point;
        std::memcpy(&point, at, sizeof point);
        std::snprintf(text, size_t(size), "#%d (%3.3f,%3.3f,%3.3f)", element + 1,
                      in_cells(point.x), in_cells(point.y), in_cells(point.z));
        break;
    }
    default:
        // Types without a case of their own are shown as marker identifiers, with the marker type
        // taken from the definition of the parameter type.
        get_marker_definition_name(marker_type_of_parameter_type(header->type), short_value, name,
                                   sizeof name);
        std::snprintf(text, size_t(size), "#%d %s", element + 1, name);
        break;
    }
}

void get_map_action_parameter_element_texts(int16_t action_index, int16_t parameter_index,
                                            map_action_text_procedure procedure, void* context)
{
    const map_action_parameter_header* header =
        get_map_action_parameter(action_index, parameter_index);
    if (!header)
        return;
    // A string is one text however many bytes it holds.
    int16_t count = header->type == map_action_parameter_string ? int16_t(header->count > 0)
                                                                : header->count;
    // The count was taken before the loop. If the procedure shortens the list, the elements that
    // are gone arrive as "<error>".
    for (int16_t element = 0; element < count; element++) {
        // The buffer lasts for one pass only, so a procedure that wants to keep the text must copy
        // it.
        char text[256];
        get_map_action_parameter_element_text(action_index, parameter_index, element, text,
                                              sizeof text);
        procedure(text, context);
    }
}

// A parsed number brought into the element's range before it becomes an
// integer; false for text that is no number.
static bool convert_parsed_number(const char* text, double scale, double low, double high,
                                  int32_t* value)
{
    char*  end = nullptr;
    double number = std::strtod(text, &end);
    // Text is refused only when no number starts it; whatever follows the number is ignored. NaN
    // is refused because clamping would not bring it into range. Infinity passes and ends at the
    // limit. The clamp has to come before the conversion, as converting a double beyond the range
    // of int32_t is undefined. With scale 512 the text "2.5" becomes 1280.
    if (end == text || std::isnan(number))
        return false;
    *value = int32_t(std::clamp(number * scale, low, high));
    return true;
}

// The counterpart of the element text for flags, angles, numbers and field names; other types
// answer false. The element is written only once the text has been accepted, so a refusal leaves
// the old value in place.
bool parse_map_action_parameter_element(int16_t action_index, int16_t parameter_index,
                                        int16_t element, const char* text)
{
    uint8_t* at = get_element_address(action_index, parameter_index, element);
    if (!at)
        return false;
    const int16_t type = get_map_action_parameter(action_index, parameter_index)->type;
    int32_t       value = 0;
    bool          parsed = true;
    switch (type) {
    case map_action_parameter_flag:
        // Only the first character decides, so "false", "F" and "0" are alike. The second test is
        // needed because strchr also finds the closing zero, which would let empty text pass as a
        // match.
        if (std::strchr("0Ff", text[0]) && text[0])
            *at = 0;
        else if (std::strchr("1Tt", text[0]) && text[0])
            *at = 1;
        else
            return false;
        return true;
    case map_action_parameter_angle: {
        char*  end = nullptr;
        double degrees = std::strtod(text, &end);
        if (end == text || !std::isfinite(degrees))
            return false;
        // Whole turns fall away: the angle keeps its direction.
        value = int32_t(std::fmod(degrees, 360.0) * 65536.0 / 360.0);
        // The remainder keeps its sign, and the unsigned cast wraps it into one turn: -90 degrees
        // becomes -16384 and then 49152, the same bits as 270 degrees, while 450 degrees gives
        // 16384 like 90.
        int16_t angle_value = int16_t(uint16_t(value));
        std::memcpy(at, &angle_value, 2);
        return true;
    }
    case map_action_parameter_integer:
        parsed = convert_parsed_number(text, 1, INT32_MIN, INT32_MAX, &value);
        break;
    // Typed in cells and stored in units of 512 to the cell.
    case map_action_parameter_world_distance:
        parsed = convert_parsed_number(text, 512, INT32_MIN, INT32_MAX, &value);
        break;
    case map_action_parameter_fixed:
        parsed = convert_parsed_number(text, 65536, INT32_MIN, INT32_MAX, &value);
        break;
    // No text is refused here, since parsed keeps its initial true.
    case map_action_parameter_field_name: value = string_to_tag(text); break;
    default: return false;
    }
    // One four-byte write serves all the types that leave the switch by a break, so a type added
    // to them must have four-byte elements.
    if (parsed)
        std::memcpy(at, &value, 4);
    return parsed;
}

// ---- Choices ----

int16_t list_map_action_parameter_choices(int16_t action_index, int16_t parameter_index,
                                          int16_t element, map_action_text_procedure procedure,
                                          void* context)
{
    const map_action_parameter_header* header =
        get_map_action_parameter(action_index, parameter_index);
    const uint8_t* at = get_element_address(action_index, parameter_index, element);
    // An answer of -1 means there is nothing to choose: a bad element here, or a type that is
    // neither a link nor a tag further down.
    if (!at)
        return -1;
    int16_t current = -1;
    if (header->type == map_action_parameter_action_identifier) {
        int16_t identifier;
        std::memcpy(&identifier, at, 2);
        int16_t position = 0;
        for (int16_t index = 0; index < get_map_action_count(); index++) {
            // Empty slots are skipped without counting, so a position counts existing actions
            // only. set_map_action_parameter_choice counts the same way, and the two must stay in
            // step.
            if (!get_map_action(index))
                continue;
            char name[256];
            get_map_action_name(index, name, sizeof name);
            procedure(name, context);
            // The stored identifier is signed and the action's is compared unsigned; without the
            // cast, identifiers above 32767 would not match.
            if (get_map_action_identifier(index) == uint16_t(identifier))
                current = position;
            position++;
        }
        // Choices count from 1, and choice 1 stands for no action. The first listed action is
        // therefore choice 2, and a link that matches nothing leaves current at -1 and gives 1.
        return int16_t(current + 2);
    }
    tag group = get_parameter_tag_group(header->type);
    if (group == NONE_TAG)
        return -1;
    int32_t value;
    std::memcpy(&value, at, 4);
    // Compares tags rather than stored values, because the element may hold a definition index by
    // now.
    tag chosen = get_element_tag(header->type, value);
    int16_t count = list_tags_of_group(group, procedure, context);
    // Each position runs the tag query again, so the cost grows with the size of the group.
    // NONE_TAG is left out, so an element without a tag stays at choice 1.
    for (int16_t position = 0; position < count; position++)
        if (chosen != NONE_TAG && get_tag_of_group_by_position(group, position) == chosen)
            current = position;
    return int16_t(current + 2);
}

bool set_map_action_parameter_choice(int16_t action_index, int16_t parameter_index,
                                     int16_t element, int16_t choice)
{
    uint8_t* at = get_element_address(action_index, parameter_index, element);
    if (!at)
        return false;
    const int16_t type = get_map_action_parameter(action_index, parameter_index)->type;
    // Undoes the offset of 2 from the listing: choice 2 is position 0, and choice 1 or anything
    // lower becomes -1, meaning none.
    const int16_t position = choice - 2 < 0 ? -1 : int16_t(choice - 2);
    if (type == map_action_parameter_action_identifier) {
        int16_t identifier = -1;
        // The count in seen moves only for slots that hold an action, because the first half of
        // the test guards the second. If the position is negative or past the last action, the
        // identifier stays -1 and the link is cleared.
        for (int16_t index = 0, seen = 0; position >= 0 && index < get_map_action_count(); index++)
            if (get_map_action(index) && seen++ == position)
                identifier = int16_t(get_map_action_identifier(index));
        std::memcpy(at, &identifier, 2);
        return true;
    }
    tag group = get_parameter_tag_group(type);
    if (group == NONE_TAG)
        return false;
    // A position past the end also gives NONE_TAG, so the element is then set to none instead of
    // the call failing.
    tag     chosen = position < 0 ? NONE_TAG : get_tag_of_group_by_position(group, position);
    int32_t value = make_element_from_tag(type, chosen);
    std::memcpy(at, &value, 4);
    return true;
}

// ---- Tags of a group ----

// The tags of a group in the order the tag files list them.
static int32_t query_group_tags(tag group, int32_t* indexes, int32_t maximum)
{
    tag_info query;
    initialize_tag_query(&query);
    query.group = group;
    return query_tags(&query, indexes, maximum);
}

// Shared by the listing and the lookup by position, so both cut a large group at the same place.
// Tags beyond this number can be neither listed nor chosen.
static constexpr int32_t maximum_listed_tags = 1024;

// With a null procedure this only counts the tags.
int16_t list_tags_of_group(tag group, map_action_text_procedure procedure, void* context)
{
    int32_t indexes[maximum_listed_tags];
    int32_t count = std::min(query_group_tags(group, indexes, maximum_listed_tags),
                             maximum_listed_tags);
    for (int32_t n = 0; procedure && n < count; n++)
        procedure(get_tag_name(indexes[n]), context);
    return int16_t(count);
}

// Queries afresh on each call, so a position agrees with an earlier listing only as long as the
// set of tags has not changed in between.
tag get_tag_of_group_by_position(tag group, int16_t position)
{
    int32_t indexes[maximum_listed_tags];
    int32_t count = std::min(query_group_tags(group, indexes, maximum_listed_tags),
                             maximum_listed_tags);
    return position >= 0 && position < count ? get_tag_id(indexes[position]) : NONE_TAG;
}

void get_tag_name_text(tag group, tag tag_id, char* text, int32_t size)
{
    if (tag_id == NONE_TAG) {
        copy_string(text, "<none>", size);
        return;
    }
    int32_t index = find_tag(group, tag_id);
    copy_string(text, index == -1 ? "<invalid>" : get_tag_name(index), size);
}

// The answer is -1 for an unknown type, and is_marker_list takes -1 to mean that the type holds no
// markers.
int16_t marker_type_of_parameter_type(int16_t type)
{
    const map_action_parameter_type_definition* definition =
        get_map_action_parameter_type_definition(type);
    return definition ? definition->marker_type : -1;
}

// ---- Markers and points ----

// The element holding the identifier, or -1.
static int16_t find_identifier_element(int16_t action_index, int16_t parameter_index,
                                       int16_t identifier)
{
    const map_action_parameter_header* header =
        get_map_action_parameter(action_index, parameter_index);
    // Reads the elements as two-byte identifiers and does not test the header, so callers have to
    // pass is_marker_list first.
    const auto* identifiers = reinterpret_cast<const int16_t*>(header + 1);
    for (int16_t element = 0; element < header->count; element++)
        if (identifiers[element] == identifier)
            return element;
    return -1;
}

static bool is_marker_list(int16_t action_index, int16_t parameter_index)
{
    const map_action_parameter_header* header =
        get_map_action_parameter(action_index, parameter_index);
    return header && marker_type_of_parameter_type(header->type) != -1;
}

// Takes the marker out if it is listed and appends it if not. The answer tells whether the change
// worked, not whether the marker is now in the list.
bool toggle_map_action_parameter_marker(int16_t action_index, int16_t parameter_index,
                                        int16_t marker_identifier)
{
    if (!is_marker_list(action_index, parameter_index))
        return false;
    int16_t element = find_identifier_element(action_index, parameter_index, marker_identifier);
    if (element != -1)
        return remove_map_action_parameter_element(action_index, parameter_index, element);
    return append_map_action_parameter_element(action_index, parameter_index, &marker_identifier);
}

bool add_map_action_parameter_marker(int16_t action_index, int16_t parameter_index,
                                     int16_t marker_identifier)
{
    if (!is_marker_list(action_index, parameter_index))
        return false;
    // A marker already listed counts as success and is not added twice, because the append runs
    // only when the search fails.
    return find_identifier_element(action_index, parameter_index, marker_identifier) != -1 ||
           append_map_action_parameter_element(action_index, parameter_index, &marker_identifier);
}

// Null has several causes: no such element, a parameter that is no marker list, or an identifier
// whose marker cannot be found.
marker_data* get_map_action_parameter_marker(int16_t action_index, int16_t parameter_index,
                                             int16_t element)
{
    const uint8_t* at = get_element_address(action_index, parameter_index, element);
    if (!at || !is_marker_list(action_index, parameter_index))
        return nullptr;
    int16_t identifier;
    std::memcpy(&identifier, at, 2);
    return find_marker(
        marker_type_of_parameter_type(get_map_action_parameter(action_index, parameter_index)->type),
        identifier);
}

int16_t list_map_action_parameter_markers(int16_t action_index, int16_t parameter_index,
                                          map_action_marker_procedure procedure, void* context)
{
    if (!is_marker_list(action_index, parameter_index))
        return 0;
    int16_t listed = 0;
    // The count is read again on each pass, so the loop stays inside the list even if the
    // procedure changes its length. Removing the current element moves the next one into its
    // place, and that one is then skipped.
    for (int16_t element = 0;
         element < get_map_action_parameter(action_index, parameter_index)->count; element++)
        if (marker_data* marker = get_map_action_parameter_marker(action_index, parameter_index,
                                                                  element)) {
            procedure(marker, context);
            // Identifiers without a marker are not counted, so the result can be smaller than the
            // element count.
            listed++;
        }
    return listed;
}

static world_distance clamp_to_map(world_distance value, int32_t cells)
{
    // The upper limit lies one unit before the start of the last cell: 64 cells give 32768 - 513 =
    // 32255, and the last cell starts at 32256. For a map of one cell the difference is -1, so it
    // is raised to 0, as std::clamp needs a high bound that is not below the low one.
    return std::clamp<world_distance>(value, 0, std::max(0, cells * 512 - 513));
}

bool set_map_action_parameter_point(int16_t action_index, int16_t parameter_index,
                                    world_point2d point)
{
    map_action_parameter_header* header = get_map_action_parameter(action_index, parameter_index);
    if (!header || header->type != map_action_parameter_world_point2d)
        return false;
    auto* points = reinterpret_cast<world_point2d*>(header + 1);
    // A point within 50 units, about a tenth of a cell, is moved instead of a new one being added.
    // The first such point in list order is taken, even if a later one is nearer.
    for (int16_t element = 0; element < header->count; element++)
        if (distance2d(&points[element], &point) < 50) {
            points[element] = point;
            return true;
        }
    return append_map_action_parameter_element(action_index, parameter_index, &point);
}

void list_map_action_parameter_points(int16_t action_index, int16_t parameter_index,
                                      map_action_point_procedure procedure, void* context)
{
    const map_action_parameter_header* header =
        get_map_action_parameter(action_index, parameter_index);
    if (!header || header->type != map_action_parameter_world_point2d)
        return;
    const auto* points = reinterpret_cast<const world_point2d*>(header + 1);
    for (int16_t element = 0; element < header->count; element++) {
        // Clamps a copy, so the stored point keeps its value and the mesh height is asked for a
        // place within the limits.
        world_point2d clamped = {clamp_to_map(points[element].x, get_mesh_width()),
                                 clamp_to_map(points[element].y, get_mesh_height_in_cells())};
        world_point3d point = {clamped.x, clamped.y, get_mesh_height(&clamped, mesh_height_ground)};
        procedure(&point, context);
    }
}

// Shifts the two-dimensional points of all actions; rectangles and three-dimensional points stay
// where they are. Clamping loses distance, so the opposite shift need not restore a point: 100
// moved by -200 stops at 0, and moved by 200 it ends at 200.
void offset_map_action_points(world_distance dx, world_distance dy)
{
    for (int16_t action_index = 0; action_index < get_map_action_count(); action_index++) {
        const map_action* action = get_map_action(action_index);
        // The test of action inside the condition skips empty slots, and n stays below the
        // parameter count.
        for (int16_t n = 0; action && n < action->parameter_count; n++) {
            map_action_parameter_header* header = get_map_action_parameter(action_index, n);
            if (header->type != map_action_parameter_world_point2d)
                continue;
            auto* points = reinterpret_cast<world_point2d*>(header + 1);
            for (int16_t element = 0; element < header->count; element++) {
                points[element].x =
                    clamp_to_map(int32_t(int64_t{points[element].x} + dx), get_mesh_width());
                points[element].y = clamp_to_map(int32_t(int64_t{points[element].y} + dy),
                                                 get_mesh_height_in_cells());
            }
        }
    }
}

// ---- Parameters ----

int16_t add_map_action_parameter(int16_t action_index)
{
    // The new parameter starts as a flag named 'null', a placeholder that
    // set_map_action_parameter_header_text can rename and retype.
    map_action_parameter_reference parameter;
    if (!new_map_action_parameter(&parameter, action_index, 'null', map_action_parameter_flag))
        return -1;
    return parameter.parameter_index;
}

// A null value asks for the default element of the type; otherwise value must point to at least
// element_size readable bytes.
bool append_map_action_parameter_element(int16_t action_index, int16_t parameter_index,
                                         const void* value)
{
    if (!get_map_action_parameter(action_index, parameter_index))
        return false;
    map_action_parameter_reference parameter = make_reference(action_index, parameter_index);
    const map_action_parameter_type_definition* definition =
        get_map_action_parameter_type_definition(parameter.type);
    // Sixteen bytes is the largest element this can append, since the copies below go by
    // element_size. Sizes other than 1, 2 and 4 have no default value and stay zero.
    uint8_t element[16] = {};
    if (value) {
        std::memcpy(element, value, size_t(definition->element_size));
    } else if (parameter.type == map_action_parameter_action_identifier) {
        // A new link starts out pointing at the action that owns it, so it names an existing
        // action until another is chosen.
        int16_t own = int16_t(get_map_action_identifier(action_index));
        std::memcpy(element, &own, 2);
    } else if (definition->element_size == 2) {
        int16_t default_value = int16_t(definition->default_value);
        std::memcpy(element, &default_value, 2);
    } else if (definition->element_size == 4) {
        std::memcpy(element, &definition->default_value, 4);
    } else if (definition->element_size == 1) {
        element[0] = uint8_t(definition->default_value);
    }
    return append_map_action_parameter_elements(&parameter, 1, element);
}

bool remove_map_action_parameter_element(int16_t action_index, int16_t parameter_index,
                                         int16_t element)
{
    uint8_t* at = get_element_address(action_index, parameter_index, element);
    if (!at)
        return false;
    map_action_parameter_reference parameter = make_reference(action_index, parameter_index);
    const int32_t size = map_action_parameter_size(parameter.type, 1, false);
    // Removing element 1 of 5 moves the 3 elements behind it down by one place; removing the last
    // moves nothing.
    const int32_t behind = map_action_parameter_size(parameter.type, parameter.count - element - 1,
                                                     false);
    // Source and target overlap as soon as two elements follow, which memmove allows and memcpy
    // does not. The move must come before the resize, which would otherwise cut off the last
    // element unsaved.
    std::memmove(at, at + size, size_t(behind));
    // Shrinking keeps the first elements, which now hold the list without n.
    return resize_map_action_parameter(action_index, parameter_index, parameter.count - 1);
}

bool set_map_action_parameter_short(int16_t action_index, int16_t parameter_index,
                                    int16_t element, int16_t value)
{
    const map_action_parameter_header* header =
        get_map_action_parameter(action_index, parameter_index);
    // Accepts every type with two-byte elements, not just marker lists.
    if (!header || map_action_parameter_size(header->type, 1, false) != 2)
        return false;
    // Writing to the place just behind the last element makes the list grow by one. Any place
    // further out is refused by the address check below.
    if (element == header->count)
        return append_map_action_parameter_element(action_index, parameter_index, &value);
    uint8_t* at = get_element_address(action_index, parameter_index, element);
    if (!at)
        return false;
    std::memcpy(at, &value, 2);
    return true;
}

// Both buffers must hold size bytes, as the one limit applies to type and name alike.
void get_map_action_parameter_header_text(int16_t action_index, int16_t parameter_index,
                                          char* type_text, char* name_text, int32_t size)
{
    const map_action_parameter_header* header =
        get_map_action_parameter(action_index, parameter_index);
    if (!header) {
        copy_string(type_text, "<error>", size);
        copy_string(name_text, "<error>", size);
        return;
    }
    copy_string(type_text, get_map_action_parameter_type_definition(header->type)->name, size);
    copy_string(name_text, tag_to_string(header->name), size);
}

bool set_map_action_parameter_header_text(int16_t action_index, int16_t parameter_index,
                                          int16_t type, const char* name_text)
{
    if (!get_map_action_parameter(action_index, parameter_index) ||
        !get_map_action_parameter_type_definition(type))
        return false;
    map_action_parameter_reference parameter = make_reference(action_index, parameter_index);
    // The type is changed first and can be refused; in that case the name is left alone too.
    if (parameter.type != type && !set_map_action_parameter_type(&parameter, type))
        return false;
    // Four characters, blanks for those the text lacks.
    char characters[4] = {' ', ' ', ' ', ' '};
    std::memcpy(characters, name_text, std::min<size_t>(4, std::strlen(name_text)));
    // The first character goes into the top byte, so "ab" becomes 0x61622020. The cast to uint8_t
    // keeps a character above 127 from spreading its sign over the other bytes.
    tag name = tag(uint32_t(uint8_t(characters[0])) << 24 | uint32_t(uint8_t(characters[1])) << 16 |
               uint32_t(uint8_t(characters[2])) << 8 | uint8_t(characters[3]));
    set_map_action_parameter_name(&parameter, name);
    return true;
}

// ---- Actions ----

void set_map_action_indent(int16_t action_index, int16_t indent)
{
    // Depth is kept between 0 and 5, and a missing action is ignored.
    if (map_action* action = get_map_action(action_index))
        action->indent = std::clamp<int16_t>(indent, 0, 5);
}

int16_t get_map_action_indent(int16_t action_index)
{
    const map_action* action = get_map_action(action_index);
    return action ? action->indent : 0;
}

void change_map_action_indent(int16_t action_index, int16_t delta)
{
    // Steps beyond the ends have no effect, because the setter clamps the sum: 5 plus 1 stays 5.
    set_map_action_indent(action_index, int16_t(get_map_action_indent(action_index) + delta));
}

// Swaps the records of two neighbouring slots, upward for a negative direction and downward for
// any other, including 0. An empty neighbour makes it fail, since it does not look past a gap.
bool move_map_action(int16_t action_index, int16_t direction)
{
    map_action* action = get_map_action(action_index);
    map_action* neighbour = get_map_action(int16_t(action_index + (direction < 0 ? -1 : 1)));
    if (!action || !neighbour)
        return false;
    std::swap(*action, *neighbour);
    return true;
}

void remove_map_action(int16_t action_index)
{
    delete_map_action(action_index);
    // Closes the gap left by the deletion, so that move_map_action finds neighbours side by side.
    // Actions behind the gap can change their index, and callers must not keep old ones.
    compact_data_array(get_map_action_array());
}

void remove_map_action_parameter(int16_t action_index, int16_t parameter_index)
{
    if (get_map_action_parameter(action_index, parameter_index)) {
        map_action_parameter_reference parameter = make_reference(action_index, parameter_index);
        delete_map_action_parameter(&parameter);
    }
}

void list_map_actions(map_action_text_procedure procedure, void* context)
{
    for (int16_t index = 0; index < get_map_action_count(); index++) {
        const map_action* action = get_map_action(index);
        if (!action)
            continue;
        char line[512] = "";
        const char* mark = (action->flags & map_action_flag_initially_active) ? "\xA5" : "  ";
        // Writes the mark once more than the depth, so an inactive action at depth 2 starts with
        // three pairs of blanks. The depth is limited again here, which bounds the length of the
        // prefix whatever the action holds.
        for (int16_t n = 0; n <= std::min<int16_t>(std::max<int16_t>(action->indent, 0), 5); n++)
            std::strcat(line, mark);
        if (action->proc_tag != NONE_TAG) {
            std::strcat(line, tag_to_string(action->proc_tag));
            std::strcat(line, ".");
            // Must run before the name is added, so that only the tag is raised and the name keeps
            // its own case, as in "GUAR.name".
            uppercase_string(line);
        }
        char name[256];
        get_map_action_name(index, name, sizeof name);
        std::strcat(line, name);
        procedure(line, context);
    }
}

void list_map_action_expiration_modes(map_action_text_procedure procedure, void* context)
{
    static const char* const modes[] = {"on trigger", "on execution", "on successful execution",
                                        "never", "on failed execution"};
    for (const char* mode : modes)
        procedure(mode, context);
}

void list_map_action_parameter_types(map_action_text_procedure procedure, void* context)
{
    // Names come in type order, so the position of a name in the list is the type number that
    // set_map_action_parameter_header_text takes.
    for (int16_t type = 0; type < number_of_map_action_parameter_types; type++)
        procedure(get_map_action_parameter_type_definition(type)->name, context);
}

int16_t list_map_action_parameters(int16_t action_index, map_action_parameter_procedure procedure,
                                   void* context)
{
    map_action_parameter_search    search;
    map_action_parameter_reference parameter;
    int16_t                        count = 0;
    // The flags include empty parameters, so a list without elements yet is reported as well.
    begin_map_action_parameter_search(
        &search, action_index, map_action_search_returns_links | map_action_search_includes_empty,
        NONE_TAG, -1);
    while (next_map_action_parameter(&search, &parameter)) {
        // The same reference is filled again on each pass, so the procedure must copy what it
        // wants to keep.
        procedure(&parameter, context);
        count++;
    }
    return count;
}

int16_t get_map_action_parameter_editor_kind(int16_t action_index, int16_t parameter_index)
{
    const map_action_parameter_header* header =
        get_map_action_parameter(action_index, parameter_index);
    // The answer -1 means that the action has no such parameter.
    return header ? get_map_action_parameter_type_definition(header->type)->editor_kind : -1;
}

const char* get_map_action_parameter_type_name(int16_t action_index, int16_t parameter_index)
{
    const map_action_parameter_header* header =
        get_map_action_parameter(action_index, parameter_index);
    return header ? get_map_action_parameter_type_definition(header->type)->name : "<error>";
}
