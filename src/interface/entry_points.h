// The entry-point cache and the scenario list: every playable scenario of
// the base data and the plug-ins with its map's flags, read once when the
// main menu is first entered (reading a map's header means opening its
// plug-in), and the list kind 'lstm' that the dialogs choosing a scenario
// fill from it. Main thread only.
#pragma once

#include <cstdint>

#include "base/string_functions.h"
#include "interface/dialogs.h"

constexpr uint32_t entry_point_list_control_kind = 'lstm';
constexpr uint32_t tag_list_control_kind = 'lstg';
constexpr uint32_t scenario_popup_control_kind = 'popm';
constexpr uint32_t map_preview_control_kind = 'map_';
constexpr uint32_t plugin_list_control_kind = 'lstp';
constexpr int32_t  entry_point_name_size = 128;
constexpr int16_t  map_preview_sequence = 1;

// Flags of a scenario: its map header's flags word.
enum : uint32_t
{
    scenario_network_kinds = 0x0000FFFF,
    scenario_single_player = 0x00010000,
    scenario_listed = 0x00100000,     // shown without the hidden-levels aid
    scenario_never_listed = 0x00800000 // not cached either
};

// A record of the cache and a row of every 'lstm' list.
struct entry_point_data
{
    tag      scenario_tag;
    uint32_t scenario_flags;
    int16_t  plugin_index; // -1 for the base data
    int16_t  order_number; // the decimal number the entry point's name starts with
    char     name[entry_point_name_size];
};

// Builds the cache, moving the open progress dialog's bar from 32 to 256
// and closing the dialog on every path; false (with a warning) when memory
// runs out, the cache then stays unbuilt.
bool build_entry_point_cache();

// The exit handler the build installs: frees the cache.
void free_entry_point_cache();

// Copies the description of the (last listed) entry point of the scenario:
// at most size - 1 characters and a terminator. "" and false when none.
bool get_entry_point_name(tag scenario_id, char* buffer, int32_t size);

// The scenario's index in the cache, or -1.
int32_t find_entry_point_index(tag scenario_id);

// The plug-in that holds the scenario, -1 for the base data or none.
int16_t find_entry_point_plugin(tag scenario_id);

intptr_t entry_point_list_control_handler(int16_t message, dialog_record* dialog, int16_t id,
                                          void* parameter);

// ---- Scenario lists (dialog and control id first; a control that is not a
// scenario list, or a row outside the list, answers -1, 0 or false) ----

// Adds the cached scenarios that share a bit with mask and may be shown (a
// single-player level only when reached or current; unlisted ones only with
// Shift held and allow_hidden, which narrows the mask to single-player
// levels), selects the current one (else row 0); the number added.
int16_t fill_entry_point_list(dialog_record* dialog, int16_t id, uint32_t mask, tag current,
                              bool allow_hidden);

tag      get_selected_entry_point_tag(dialog_record* dialog, int16_t id);
// Buffers hold entry_point_name_size bytes.
bool     get_selected_entry_point_name(dialog_record* dialog, int16_t id, char* buffer);
bool     get_entry_point_list_name(dialog_record* dialog, int16_t id, int16_t row, char* buffer);
uint32_t get_selected_entry_point_flags(dialog_record* dialog, int16_t id);
int16_t  get_entry_point_list_plugin(dialog_record* dialog, int16_t id, int16_t row);
int16_t  get_selected_entry_point_plugin(dialog_record* dialog, int16_t id);

// The colour a row's name is drawn in, by its row flags (list_row_...).
void get_entry_point_row_color(const entry_point_data* record, int16_t row_flags,
                               rgb_color* color);

// ---- Tag lists ('lstg': the tags of one group, saved games or films) ----

// A row of a tag list.
struct tag_list_row
{
    tag  group;
    tag  tag_id;
    char name[32];
};
static_assert(sizeof(tag_list_row) == 40);

// Answers nonzero for a tag the list shows.
typedef int32_t (*tag_list_filter)(int32_t tag_index, int32_t argument);

intptr_t tag_list_control_handler(int16_t message, dialog_record* dialog, int16_t id,
                                  void* parameter);

// Adds a row for every tag of the group (at most 500) that the filter
// (null: every tag) accepts, sorted by name without case, and selects row 0.
void fill_tag_list_control(dialog_record* dialog, int16_t id, tag group, tag_list_filter filter,
                           int32_t argument, bool selectable);

// The tag index of the selected row, -1 when none is selected or its tag
// is gone.
int32_t get_selected_tag(dialog_record* dialog, int16_t id);

// ---- Lists from the tag system ----

// Fills a scenario list from every 'mesh' tag (at most 500) by the flag
// tests of fill_entry_point_list without the reached-level rule; Shift
// admits unlisted maps, Shift and Control every map. Selects the current
// tag's row, else row 0.
void fill_map_list(dialog_record* dialog, int16_t id, uint32_t mask, tag current);

// The cache index of the selected row's scenario, -1 when none.
int32_t get_selected_entry_point_index(dialog_record* dialog, int16_t id);

// ---- Scenario popups ('popm': a popup menu of scenarios) ----

struct scenario_popup_item
{
    tag      scenario_tag;
    uint32_t scenario_flags;
    char     name[entry_point_name_size];
};
static_assert(sizeof(scenario_popup_item) == 136);

intptr_t scenario_popup_control_handler(int16_t message, dialog_record* dialog, int16_t id,
                                        void* parameter);
// The item's index, -1 for another control or out of memory.
int32_t  add_scenario_popup_item(dialog_record* dialog, int16_t id, tag scenario, uint32_t flags,
                                 const char* name);
// The selected item's tag or flags; -1 when none is selected.
tag      get_selected_scenario_popup_tag(dialog_record* dialog, int16_t id);
uint32_t get_selected_scenario_popup_flags(dialog_record* dialog, int16_t id);

// ---- Map previews ('map_': a banner) ----

intptr_t map_preview_control_handler(int16_t message, dialog_record* dialog, int16_t id,
                                     void* parameter);
// Shows sequence 1 of the map's preview collection, unloading the one shown
// before; an unreadable map empties the banner.
void set_map_preview(dialog_record* dialog, int16_t id, tag scenario);

// ---- Plug-in lists ('lstp') ----

struct plugin_list_row
{
    int16_t plugin_index;
    char    name[32];
};
static_assert(sizeof(plugin_list_row) == 34);

intptr_t plugin_list_control_handler(int16_t message, dialog_record* dialog, int16_t id,
                                     void* parameter);
// Mode 0: the plug-ins of the encoded list (none when one is missing here)
// that hold no maps; mode 1: every plug-in that is neither a patch nor holds
// maps nor stands in the list (a list naming a missing one counts as empty).
void    fill_plugin_list(dialog_record* dialog, int16_t id, const void* list, int32_t length, int16_t mode);
bool    add_plugin_list_entry(dialog_record* dialog, int16_t id, int16_t plugin_index);
bool    remove_plugin_list_entry(dialog_record* dialog, int16_t id, int16_t plugin_index);
// The rows' required-plug-in list into buffer (512 bytes): as many as fit;
// the number encoded.
int16_t encode_plugin_list(dialog_record* dialog, int16_t id, void* buffer);
bool    get_selected_plugin(dialog_record* dialog, int16_t id, int16_t* plugin_index);
// Buffers hold 32 bytes.
bool    get_selected_plugin_name(dialog_record* dialog, int16_t id, char* buffer);
