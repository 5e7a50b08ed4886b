// Map actions: the scripts stored with each map, their named and typed
// parameters, triggers and schedules, run every 32 ticks; and the spatial
// groups of units that the actions and the attack AI reason about. The game
// shell drives the hooks, the mesh packs and unpacks the stored actions, and
// the units and the attack AI read parameters and mark actions succeeded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_swapping.h"
#include "base/data_arrays.h"
#include "base/string_functions.h"
#include "base/world_types.h"
#include "scripting/spatial_groups.h"

constexpr int16_t maximum_map_actions = 1024;
constexpr int32_t map_action_parameter_buffer_size = 65536;
// Identifiers a list walk takes from one parameter.
constexpr int32_t maximum_listed_map_actions = 30;

// Flags of a map action.
enum : uint32_t
{
    map_action_flag_initially_active       = 0x01, // activated by the first pass
    map_action_flag_activate_once          = 0x02,
    map_action_flag_no_delay_on_activation = 0x04,
    map_action_flag_no_delay_on_repeat     = 0x08,
    map_action_flag_active                 = 0x10,
    map_action_flag_succeeded              = 0x20, // latest trigger, or marked from outside
    map_action_flag_has_been_activated     = 0x40,
    map_action_flag_fresh_activation       = 0x80  // first run since the activation
};

// When an active action deactivates itself; a value above 4 behaves as 0.
enum map_action_expiration_mode : int16_t
{
    map_action_expires_on_trigger              = 0,
    map_action_expires_on_execution            = 1,
    map_action_expires_on_successful_execution = 2,
    map_action_never_expires                   = 3,
    map_action_expires_on_failed_execution     = 4
};

// A map action, 64 bytes, stored in the mesh big-endian and kept in memory in
// the same layout; the element of the "map action" data array.
struct map_action
{
    datum_identifier identifier;             // 0: free slot
    int16_t          expiration_mode;        // map_action_expiration_mode
    tag              proc_tag;               // the procedure's kind; NONE_TAG none
    uint32_t         flags;                  // map_action_flag_...
    int32_t          delay;                  // ticks added at every scheduling
    int32_t          variance;               // ticks: a random 0..variance-1 more
    int16_t          parameter_count;
    int16_t          parameter_bytes;        // headers, elements and padding
    int32_t          parameter_offset;       // of the first parameter in the parameter buffer
    int16_t          indent;                 // 0-5, for the editor's list
    uint8_t          unused[30];             // carried unchanged, not converted
    int32_t          next_trigger_tick;      // run time; carried unchanged, not converted
};
static_assert(sizeof(map_action) == 64);
static_assert(offsetof(map_action, parameter_offset) == 24);
static_assert(offsetof(map_action, next_trigger_tick) == 60);

// The types of parameter elements.
enum map_action_parameter_type : int16_t
{
    map_action_parameter_flag                              = 0,  // present or not; 1 byte
    map_action_parameter_string                            = 1,  // bytes
    map_action_parameter_monster_identifier                = 2,  // 16-bit unit identifiers
    map_action_parameter_action_identifier                 = 3,  // 16 bits
    map_action_parameter_angle                             = 4,  // 16 bits
    map_action_parameter_integer                           = 5,  // 32 bits
    map_action_parameter_world_distance                    = 6,  // 32 bits
    map_action_parameter_field_name                        = 7,  // four-character code
    map_action_parameter_fixed                             = 8,  // 16.16
    map_action_parameter_projectile_group                  = 9,  // tag id; a definition index once resolved
    map_action_parameter_string_list                       = 10, // tag id; -1 once resolved
    map_action_parameter_sound                             = 11, // tag id; a definition index once resolved
    map_action_parameter_projectile                        = 12, // tag id; a definition index once resolved
    map_action_parameter_world_point2d                     = 13,
    map_action_parameter_world_rectangle2d                 = 14,
    map_action_parameter_object_identifier                 = 15, // 16 bits
    map_action_parameter_model_identifier                  = 16, // 16 bits
    map_action_parameter_sound_source_identifier           = 17, // 16 bits
    map_action_parameter_world_point3d                     = 18,
    map_action_parameter_local_projectile_group_identifier = 19, // 16 bits
    map_action_parameter_model_animation_identifier        = 20, // 16 bits
    number_of_map_action_parameter_types                   = 21
};

// The header of each parameter, 8 bytes big-endian in the stored block; its
// elements follow, padded to a multiple of 4 bytes.
struct map_action_parameter_header
{
    int16_t type;  // map_action_parameter_type
    int16_t count; // elements, 0 allowed
    tag     name;
};
static_assert(sizeof(map_action_parameter_header) == 8);

// A parameter found or made; valid until the parameter buffer changes.
struct map_action_parameter_reference
{
    tag     name;
    int16_t type;
    int16_t count;
    int16_t action_index;
    int16_t parameter_index; // within the action
};

// Flags of a parameter search.
enum : uint16_t
{
    map_action_search_returns_links  = 0x01, // 'link' parameters are not followed
    map_action_search_includes_empty = 0x02, // count 0 is found too
    map_action_search_skips_single   = 0x04  // count 1 is skipped
};

// Linked actions a search may visit, the searched one included.
constexpr int16_t maximum_map_action_search_depth = 64;

// An action a search visits and the next of its parameters to look at.
struct map_action_search_entry
{
    int16_t action_index;
    int16_t next_parameter_index;
};

// An iteration over an action's parameters and, through 'link' parameters,
// those of linked actions.
struct map_action_parameter_search
{
    uint16_t                flags; // map_action_search_...
    tag                     name;  // NONE_TAG: any
    int16_t                 type;  // -1: any
    int16_t                 position;
    int16_t                 depth;
    map_action_search_entry stack[maximum_map_action_search_depth];
};

// The editor's form of an action's header; ambient life makes its actions
// through it.
struct map_action_editor_header
{
    int16_t expiration_mode; // clamped to 0-5 when set
    bool    activate_once;
    bool    initially_active;
    bool    no_delay_on_activation;
    bool    no_delay_on_repeat;
    char    name[256];
    char    proc_tag_text[256];
    char    delay_text[256];         // seconds, "%3.2f"
    char    maximum_delay_text[256]; // seconds: delay plus variance
};

// What one parameter type is: its element's size, the value a new element
// gets, how the editor edits it, its name, and the marker type its elements
// name (-1 for types that name no markers).
struct map_action_parameter_type_definition
{
    const char* name;
    int16_t     element_size;
    int32_t     default_value;
    int16_t     editor_kind;
    int16_t     marker_type;
};

// The definition of a type, or null outside 0-20.
const map_action_parameter_type_definition* get_map_action_parameter_type_definition(int16_t type);

// Start-up: the globals, the spatial groups' and attack AI's start-up, the
// procedure table's check, the action array. New map: an empty array and a
// fresh 65536-byte parameter buffer. Dispose acts only after a new map.
void initialize_map_actions();
void initialize_map_actions_for_new_map();
void dispose_map_actions();

// Per tick (and once at a map's start): runs the actions that are due.
void update_map_actions();

// The mesh's stored block: count 64-byte actions, then their parameters.
// Packing answers a new block in stored order (null when out of memory)
// with its action count and size; the caller frees it. Unpacking checks the
// whole block first (a fault is reported as corrupt data and nothing is
// loaded: false), then fills the map-action array and the parameter buffer,
// converting from stored order in place when swap is set.
void* pack_map_actions(int32_t* action_count, int32_t* block_size);
bool  unpack_map_actions(int32_t action_count, int32_t block_size, void* block, bool swap);

// The stored record's and the parameter header's conversions.
extern const byte_swap_definition map_action_byte_swap;
extern const byte_swap_definition map_action_parameter_header_byte_swap;

// After unpacking: the tag ids of projectile-group, sound and projectile
// parameters become definition indexes (-1 for a tag the data lacks or a
// definition not ready); string lists become -1. Packing writes the tags
// back.
void resolve_map_action_parameters();

// One past the highest action in use, and an action by index (null when its
// slot is free).
int16_t     get_map_action_count();
map_action* get_map_action(int16_t action_index);

// The index (or record) of the action in use with that identifier (0x8000 to
// 0xFFFF); -1 (null) for any other value or an identifier no action has.
int16_t     find_map_action_by_identifier(int32_t identifier);
map_action* find_map_action_record(int32_t identifier);

// Fields of an action; an index not in use reads 0 (identifier) or NONE_TAG.
datum_identifier get_map_action_identifier(int16_t action_index);
tag              get_map_action_proc_tag(int16_t action_index);
void             set_map_action_proc_tag(int16_t action_index, tag proc_tag);
void             set_map_action_delay(int16_t action_index, int32_t delay, int32_t variance);

// A blank action named "new action" (copied_action_index -1) or a copy of
// that action with its own identifier and parameters; its index, or -1 when
// the array (or the parameter buffer) is full.
int16_t new_map_action(int16_t copied_action_index);
// Frees the action's parameter bytes (the blocks behind move down) and its
// slot.
void delete_map_action(int16_t action_index);

// The action's 'name' (read only up to its count); "<unnamed action>" when
// it has none. Setting answers false when the buffer is full.
void get_map_action_name(int16_t action_index, char* name, int32_t size);
bool set_map_action_name(int16_t action_index, const char* name);

// The editor's form of an action's header, read and written.
void get_map_action_header(int16_t action_index, map_action_editor_header* header);
void set_map_action_header(int16_t action_index, const map_action_editor_header* header);

// What a procedure and a trigger answer.
enum : int16_t
{
    map_action_status_executed  = 0x01, // added by the trigger when the procedure ran
    map_action_status_succeeded = 0x02,
    map_action_status_done      = 0x04  // deactivate now, whatever the expiration mode
};

// The engine. Activation runs 'acoa' and 'deoa', then schedules; refused for
// an active action or a spent activate-once one. Deactivation runs 'acod'
// and 'deod' first and answers the index. -1 and free slots do nothing.
void    activate_map_action(int16_t action_index);
int16_t deactivate_map_action(int16_t action_index);
// Tests 'inhi' and 'prer', runs 'acot', 'acoe' and 'trsi', then the
// procedure; its status with 0x01, or 0 when refused, inhibited or missing
// prerequisites. At most four triggers nest.
int16_t trigger_map_action(int16_t action_index);
// The procedure's status, or 0 without one; clears 0x20 and 0x80 after it.
int16_t execute_map_action(int16_t action_index);
// The next trigger tick, set from now (first: at activation).
int32_t schedule_map_action(int16_t action_index, bool first);
// now + delay, plus (r x variance) >> 16 with one global_random draw r when
// the variance is above 0; clamped to 32 bits.
int32_t add_ticks_with_variance(int32_t now, int32_t delay, int32_t variance);
// Triggers under way (0 between passes), for the simulation digest.
int16_t get_map_action_trigger_depth();
// Status 0: 1 when some listed action has succeeded; status 1: 0 when some
// has not. An empty list answers the status.
int16_t test_map_action_list(const int16_t* identifiers, int32_t count, int16_t status);

// Marks the action succeeded and runs its on-success lists; -1 does nothing.
void map_action_succeeded(int16_t action_index);
// Clears the success mark and runs 'acof'; -1 does nothing.
void map_action_failed(int16_t action_index);
// Runs the action's on-error lists; -1 does nothing.
void map_action_error(int16_t action_index);

// Parameter searches: name NONE_TAG and type -1 match any. The first match of
// a new search fills parameter (when given) and answers true.
void begin_map_action_parameter_search(map_action_parameter_search* search, int16_t action_index,
                                       uint16_t flags, tag name, int16_t type);
bool next_map_action_parameter(map_action_parameter_search* search,
                               map_action_parameter_reference* parameter);
bool find_map_action_parameter(map_action_parameter_reference* parameter, int16_t action_index,
                               uint16_t flags, tag name, int16_t type);

// Bytes of count elements of the type, rounded up to a multiple of 4 when
// pad is set.
int32_t map_action_parameter_size(int16_t type, int32_t count, bool pad);

// The header of an action's parameter by its position, null outside it; and
// the address of a found parameter's first element.
map_action_parameter_header* get_map_action_parameter(int16_t action_index,
                                                      int16_t parameter_index);
void* get_map_action_parameter_data(const map_action_parameter_reference* parameter);

// Copies the elements of every matching parameter (links followed, empty
// ones skipped) into buffer, at most maximum_count in all; the number
// copied. Type -1 copies nothing.
int32_t get_map_action_parameter_elements(int16_t action_index, tag name, int16_t type,
                                          void* buffer, int32_t maximum_count);

// One element of the first matching parameter; false, value untouched, when
// there is none or the index lies outside 0..count-1.
bool get_map_action_parameter_byte(int16_t action_index, tag name, int16_t type, int8_t* value,
                                   int16_t element);
bool get_map_action_parameter_short(int16_t action_index, tag name, int16_t type, int16_t* value,
                                    int16_t element);
bool get_map_action_parameter_long(int16_t action_index, tag name, int16_t type, int32_t* value,
                                   int16_t element);
bool get_map_action_parameter_point2d(int16_t action_index, tag name, world_point2d* value,
                                      int16_t element);
bool get_map_action_parameter_rectangle(int16_t action_index, tag name,
                                        world_rectangle2d* value, int16_t element);
bool get_map_action_parameter_point3d(int16_t action_index, tag name, world_point3d* value,
                                      int16_t element);

// A private state record: the action's own "string" parameter of that name,
// copied only when its count is exactly size.
bool get_map_action_private_data(int16_t action_index, tag name, int32_t size, void* data);

// Replaces every own parameter of that name and type (empty ones and links
// included) by one holding count elements of data (empty when data is null
// or count 0); false when the buffer is full.
bool set_map_action_parameter(int16_t action_index, tag name, int16_t type, int16_t count,
                              const void* data);

// Appends an empty parameter to the action and fills parameter; false when
// the parameter buffer is full.
bool new_map_action_parameter(map_action_parameter_reference* parameter, int16_t action_index,
                              tag name, int16_t type);

// Resizes to count elements copied from source (zeroed when null); false,
// nothing changed, when the parameter buffer is full.
bool set_map_action_parameter_elements(map_action_parameter_reference* parameter, int16_t count,
                                       const void* source);
// Adds count elements copied from source (zeroed when null); false when the
// parameter buffer is full.
bool append_map_action_parameter_elements(map_action_parameter_reference* parameter, int16_t count,
                                          const void* source);
// Gives destination the count and elements of source.
bool copy_map_action_parameter(const map_action_parameter_reference* source,
                               map_action_parameter_reference* destination);
// Removes the parameter; the action's later parameters move down.
void delete_map_action_parameter(const map_action_parameter_reference* parameter);
// A new type first empties the parameter; a new name only renames it.
bool set_map_action_parameter_type(map_action_parameter_reference* parameter, int16_t type);
void set_map_action_parameter_name(map_action_parameter_reference* parameter, tag name);

// Called with an action's index, or -1 for an identifier no action has.
typedef void (*map_action_list_procedure)(int16_t action_index);

// Copies at most 30 identifiers first, so the procedure may change the
// parameter buffer; then calls it once per identifier in order.
void for_each_listed_map_action(map_action_list_procedure procedure, const int16_t* identifiers,
                                int32_t count);
// The same over the first "action_identifier" parameter of that name (links
// followed); false when there is none.
bool for_each_map_action_in_parameter(map_action_list_procedure procedure, int16_t action_index,
                                      tag name);

// The parameter buffer as it stands: its bytes in use and their address.
int32_t        get_map_action_parameter_bytes_in_use();
const uint8_t* get_map_action_parameter_buffer();

// The diagnostic texts of the actions go to two sinks that discard them; the
// debug switch only concerns those sinks.
enum map_action_debug_setting : int16_t
{
    map_action_debug_off    = 0,
    map_action_debug_on     = 1,
    map_action_debug_toggle = 2
};
void set_map_action_debug(map_action_debug_setting setting);
bool is_map_action_debug_on();
void map_action_debug_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
void map_action_debug_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Tests see the sinks' texts; null stops watching.
typedef void (*map_action_debug_observer)(const char* text);
void set_map_action_debug_observer_for_testing(map_action_debug_observer observer);

// Tests of the modules that report to their actions watch the calls of
// map_action_succeeded and map_action_error (with an action or not): the
// observer gets ("map_actions", the function); null stops watching.
void set_map_action_report_observer_for_testing(void (*observer)(const char* module,
                                                                 const char* function));
