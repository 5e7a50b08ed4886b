// The lists of the people of a network game and of the lobby: the player
// list 'plli', the buddy list 'pbli' and the order list 'poli' share one row
// (a player's 124-byte information) and one order, every team captain also
// heading his team with a team row; 'pbli' and 'poli' ask the online service
// for a fresh list every minute. And the chat log 'chat': rows of a kind, a
// sender and a text, long system lines wrapped to the log's width. Main
// thread only.
#pragma once

#include <cstdint>

#include "game/players.h"
#include "interface/dialogs.h"

constexpr uint32_t player_list_control_kind = 'plli';
constexpr uint32_t buddy_list_control_kind = 'pbli';
constexpr uint32_t order_list_control_kind = 'poli';
constexpr uint32_t chat_control_kind = 'chat';

// Row flags of a player list.
enum : uint16_t
{
    player_row_active = 0x01,
    player_row_team = 0x02,
    player_row_marked = 0x04,
    player_row_no_player_id = 0x08, // listed under id 0
    player_row_status_hidden = 0x10,
    player_row_not_indented = 0x20
};

struct player_list_row
{
    player_information player;
    int32_t            key;   // the player id; a team row carries its captain's
    int32_t            value; // the caller's
    uint16_t           row_flags;
    int16_t            sort_key;
};
static_assert(sizeof(player_list_row) == 136);

// Chat line kinds.
enum : int16_t
{
    chat_line = 0,
    chat_highlighted_line = 1,
    chat_system_line = 2 // wrapped to the log's width
};

struct chat_row
{
    int16_t   kind;
    char      sender[32];
    rgb_color sender_color;
    char      text[256];
};
static_assert(sizeof(chat_row) == 298);

intptr_t player_list_control_handler(int16_t message, dialog_record* dialog, int16_t id,
                                     void* parameter);
intptr_t buddy_list_control_handler(int16_t message, dialog_record* dialog, int16_t id,
                                    void* parameter);
intptr_t order_list_control_handler(int16_t message, dialog_record* dialog, int16_t id,
                                    void* parameter);
intptr_t chat_control_handler(int16_t message, dialog_record* dialog, int16_t id, void* parameter);

// ---- Player lists (any of the three kinds; dialog and control id first;
// another control does nothing and answers -1, 0 or false) ----

// Lists the player under his id, replacing his rows: selectable when active
// (an inactive one clears the selection), a captain with a team row too.
void    add_player_list_entry(dialog_record* dialog, int16_t control, const player_information* record,
                              int32_t player_id, int32_t value, bool active);
// Replaces his record; his team row follows whether he is captain now.
void    update_player_list_entry(dialog_record* dialog, int16_t control,
                                 const player_information* record, int32_t player_id);
// Removes his row and his team row; -1 when he is not listed, else 0.
int16_t remove_player_list_entry(dialog_record* dialog, int16_t control, int32_t player_id);
bool    player_list_contains(dialog_record* dialog, int16_t control, int32_t player_id);
// His row (team rows skipped), -1 when absent.
int16_t find_player_list_entry(dialog_record* dialog, int16_t control, int32_t player_id);
// The key of the row, -1 when out of range.
int32_t get_player_list_entry(dialog_record* dialog, int16_t control, int16_t row);
void    get_player_list_data(dialog_record* dialog, int16_t control, int32_t player_id,
                             player_appearance* appearance);
void    set_player_list_data(dialog_record* dialog, int16_t control,
                             const player_appearance* appearance, int32_t player_id);
bool    get_player_list_record(dialog_record* dialog, int16_t control, int32_t player_id,
                               player_information* record);
// For a team row also the low 16 bits of its captain's id.
bool    player_list_row_is_team(dialog_record* dialog, int16_t control, int16_t row,
                                int16_t* captain);
void    select_player_list_entry(dialog_record* dialog, int16_t control, int32_t player_id);
void    clear_player_list(dialog_record* dialog, int16_t control);
bool    player_list_entry_is_marked(dialog_record* dialog, int16_t control, int32_t player_id);
void    mark_player_list_entry(dialog_record* dialog, int16_t control, int32_t player_id, bool on);
// Shown true draws every row's status icon, false none.
void    dim_player_list(dialog_record* dialog, int16_t control, bool shown);
// Whether clicks keep the selection (list option 512).
bool    player_list_keeps_selection(dialog_record* dialog, int16_t control);
// The key of the selected row, 0 when none.
int32_t get_selected_player_id(dialog_record* dialog, int16_t control);
int16_t get_selected_player_buddy_status(dialog_record* dialog, int16_t control);

// ---- The chat log ----

// Kinds 0 and 1 add one row, kind 2 as many as its wrapped text needs; other
// kinds nothing. Null sender, colour or text count as empty (black).
void add_chat_line(dialog_record* dialog, int16_t control, int16_t kind, const char* sender,
                   const rgb_color* color, const char* text);
void clear_chat_control(dialog_record* dialog, int16_t control);
