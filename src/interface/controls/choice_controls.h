// The standard kinds that choose one entry out of several: the popup menu,
// which opens over its dialog while the button is held; the string list, a
// sorted list control whose rows are numbered strings; and the tabbed
// buttons, a row of overlapping tabs of which one is selected. Main thread
// only.
#pragma once

#include <cstdint>

#include "base/world_types.h"
#include "interface/dialogs.h"
#include "shapes/bitmaps.h"

constexpr int32_t string_list_text_size = 256; // 255 characters and a terminator
constexpr int32_t tab_name_size = 32;          // 31 characters and a terminator

// Popup item flags, as handed to the item draw procedure.
enum : uint16_t
{
    popup_item_disabled = 0x1,
    popup_item_highlighted = 0x2
};

typedef void (*popup_draw_procedure)(bitmap_data* bitmap, const rectangle2d* item, const char* text,
                                     int16_t text_size, int32_t font, uint16_t flags);

// The record of each string-list row.
struct string_list_row
{
    int32_t entry_id;
    char    text[string_list_text_size];
};

intptr_t popup_control_handler(int16_t message, dialog_record* dialog, int16_t id, void* parameter);
intptr_t string_list_control_handler(int16_t message, dialog_record* dialog, int16_t id,
                                     void* parameter);
intptr_t tabs_control_handler(int16_t message, dialog_record* dialog, int16_t id, void* parameter);

// ---- Popup menus (dialog and control id first; another id does nothing) ----

// The item's index, -1 when out of memory.
int32_t add_popup_item(dialog_record* dialog, int16_t id, const char* text);
// An item that is a record of the caller's (the draw procedure gets its
// bytes and size); the item's index, -1 when out of memory.
int32_t add_popup_record(dialog_record* dialog, int16_t id, const void* record, int16_t size);
// Copies at most size bytes of the item's record out; its size, -1 none.
int16_t get_popup_record(dialog_record* dialog, int16_t id, int16_t item, void* record, int16_t size);
// Every string of the 'stli' list as an enabled item, then item 0 selected;
// -1 when the list does not exist.
int32_t fill_popup_from_string_list(dialog_record* dialog, int16_t id, tag list_id);
// Item i enabled only when bit i of the mask is set.
int32_t fill_popup_from_string_list_masked(dialog_record* dialog, int16_t id, tag list_id, uint32_t mask);
void    set_popup_item_enabled(dialog_record* dialog, int16_t id, int16_t item, bool enabled);
int32_t get_popup_selection(dialog_record* dialog, int16_t id); // -1 none
// An item outside the menu sets -1 only when the menu is empty.
void    set_popup_selection(dialog_record* dialog, int16_t id, int32_t item);
void    get_popup_item(dialog_record* dialog, int16_t id, int16_t item, char* text, int16_t size);
int32_t count_popup_items(dialog_record* dialog, int16_t id); // -1 for another id
void    set_popup_draw_proc(dialog_record* dialog, int16_t id, popup_draw_procedure procedure);
void    clear_popup(dialog_record* dialog, int16_t id);

// ---- String lists ----

void    add_string_list_item(dialog_record* dialog, int16_t id, const char* text, int32_t entry_id,
                             bool selectable);
// String i with entry id i when all is set or bit i of the mask is; it is
// selectable when bit i is set.
void    fill_string_list_control(dialog_record* dialog, int16_t id, tag list_id, uint32_t mask, bool all);
int32_t get_selected_string_list_id(dialog_record* dialog, int16_t id); // -1 none
bool    select_string_list_id(dialog_record* dialog, int16_t id, int32_t entry_id);
void    select_first_string_list_item(dialog_record* dialog, int16_t id);
// The text (at most 255 characters) of the next selected row from
// *position on; *position moves past it.
bool    get_next_selected_string(dialog_record* dialog, int16_t id, char* text, int16_t* position);
void    set_string_list_text(dialog_record* dialog, int16_t id, int32_t entry_id, const char* text);
void    remove_string_list_id(dialog_record* dialog, int16_t id, int32_t entry_id);
void    set_string_list_sorted(dialog_record* dialog, int16_t id, bool sorted);

// ---- Tabbed buttons ----

// When it differs: every tab nameless and disabled.
void    set_tab_count(dialog_record* dialog, int16_t id, int16_t count);
// At most 31 characters; enables the tab.
void    set_tab_name(dialog_record* dialog, int16_t id, int16_t tab, const char* name);
void    set_tab_enabled(dialog_record* dialog, int16_t id, int16_t tab, bool enabled);
int16_t get_selected_tab(dialog_record* dialog, int16_t id); // -1 for another id
void    set_selected_tab(dialog_record* dialog, int16_t id, int16_t tab);
void    set_tab_fade(dialog_record* dialog, int16_t id, int32_t fade);
void    set_tab_overlap(dialog_record* dialog, int16_t id, int16_t overlap);
