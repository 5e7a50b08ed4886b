// The online lobby's small dialogs: the player search 'fipl', the join
// failure notice 'jogf', the player information page 'stat' with its
// statistics, the player's own settings 'gase', the question box 'meud' and
// the game password prompt 'gapd', which the join path of the network setup
// asks too. Each but the password prompt and the question box pumps the
// service connection while it is open and is then the lobby context's
// dialog; the lobby's event procedure hands the search results and the
// statistics here. Main thread only.
#pragma once

#include <cstdint>

#include "shapes/colors.h"

struct dialog_record;
struct player_list_row;

// Asks for the game's password into password (32 bytes); true when one was
// entered and confirmed, false when cancelled or the dialog cannot be made.
bool ask_metaserver_password(char* password);

// What the dialogs answer when the player cancelled or the connection went.
constexpr int run_dialog_cancelled = -100;

// One row of the first set of a player's statistics, 48 bytes.
struct metaserver_statistics_row
{
    int16_t number;           // +0, shown with string 125
    int16_t second_statistic; // +2
    int16_t reserved_4[2];
    int32_t third_statistic;  // +8
    int32_t fourth_statistic; // +12
    int16_t reserved_16[2];
    int16_t first_statistic; // +20
    int16_t reserved_22[3];
    int32_t count; // +28, shown with string 134
    char    label[16];
};
static_assert(sizeof(metaserver_statistics_row) == 48);

// One row of the second set, 72 bytes: what the four statistics are
// measured against, each a reference value and a maximum.
struct metaserver_statistics_scale
{
    char    name[32];
    int32_t first_reference, first_maximum; // +32
    int32_t reserved_40[2];
    int32_t second_reference, second_maximum; // +48
    int32_t third_reference, third_maximum;   // +56
    int32_t fourth_reference, fourth_maximum; // +64
};
static_assert(sizeof(metaserver_statistics_scale) == 72);

constexpr int32_t statistics_rows = 36;       // two groups of 18
constexpr int32_t statistics_group_rows = 18; // row 1 of a group is the overall row
constexpr int32_t statistics_text_size = 256;

// A player's statistics as the service sends them (the fixed part in the
// machine's order), then its strings, each cut to its field.
struct metaserver_player_statistics
{
    int32_t                     values[2];
    int16_t                     flag; // the third string and the second group are shown
    int16_t                     icon;
    rgb_color                   primary_color;
    rgb_color                   secondary_color;
    metaserver_statistics_row   rows[statistics_rows];
    int32_t                     middle_values[2];
    metaserver_statistics_scale scales[statistics_rows];
    char                        first_text[64];
    char                        name[32];
    char                        texts[4][statistics_text_size];
};

// The room slot of the chosen player, -1 when the row names no room,
// run_dialog_cancelled when cancelled or the connection was lost.
int run_player_search_dialog();

// Tells why a game cannot be joined.
void run_join_failure_dialog(const char* text);

// The information page of the listed player: 0, or run_dialog_cancelled
// when the connection was lost.
int run_player_info_dialog(const player_list_row* player);

// Fills the page's statistics controls for the list item (0 the overall
// row, 1 to 13 a game type) of the first or second group.
void show_statistics_page(dialog_record* dialog, const metaserver_player_statistics* statistics,
                          int16_t item, bool second_group);

// The player's own settings; player_range is handed to the scenario list.
void run_player_settings_dialog(int16_t player_range);

// Asks the question; true when it was accepted.
bool run_metaserver_question_dialog(const char* text);

// The room of a search result row: the text inside its last pair of
// parentheses compared whole with the room names; -1 when none matches.
int find_search_result_room(const char* row);

// The lobby's events 26 and 29, whole packets in the machine's order: the
// search results go to the open search dialog's list, the statistics to the
// open information page; with neither open they are dropped.
void take_player_search_results(const void* packet, int32_t length);
void take_player_statistics(const void* packet, int32_t length);

// The login's message box ('prdn'): the text over one button labelled with
// button, the default control; returns when it was hit. The service's
// connection is served while it is open.
void show_metaserver_message_dialog(const char* text, const char* button);
