// The "game" preferences: the player's options, the difficulty, the
// scenarios reached, the launch count, the current tip and the lock
// password. Loaded at start-up by count_game_launch and kept for the run;
// saved on changes and by the exit handler. The game shell, the menus and
// the in-game dialogs read and change it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_swapping.h"
#include "base/string_functions.h"

constexpr int16_t maximum_reached_scenarios = 300;

// Flags of the record.
enum : uint32_t
{
    game_preferences_lock_on            = 0x01,
    game_preferences_no_background_game = 0x02, // always set by validation
    game_preferences_network_notice     = 0x08, // no network protocol: the notice was shown
    game_preferences_status_panel_shown = 0x10,
    game_preferences_command_bar_shown  = 0x20,
    game_preferences_camera_follows     = 0x80, // in replays and as an observer
    game_preferences_tips_off           = 0x100
};

// 1276 bytes, version 1, stored big-endian as the 'pref' tag "game".
struct game_preferences
{
    uint32_t flags;
    int16_t  difficulty;     // 0 to 4
    int16_t  reached_count;  // 0 to 300
    tag      reached_scenarios[maximum_reached_scenarios];
    int16_t  launch_count;
    int16_t  current_tip;
    char     lock_password[64];
};
static_assert(sizeof(game_preferences) == 1276);
static_assert(offsetof(game_preferences, reached_scenarios) == 8);
static_assert(offsetof(game_preferences, launch_count) == 1208);
static_assert(offsetof(game_preferences, lock_password) == 1212);

extern const byte_swap_definition game_preferences_byte_swap;

// The record's default and validate procedures.
void set_default_game_preferences(void* record);
bool validate_game_preferences(void* record);

// Start-up: loads the record (it stays loaded) and saves it with the launch
// count raised by one.
void count_game_launch();

// The loaded record, loading it on first use; null only when memory runs out.
game_preferences* get_game_preferences();

// Writes the record; a failure is reported.
void save_game_preferences();

// Adds the scenario to the reached list unless it is there or the list is
// full, and saves the record.
void mark_scenario_reached(tag scenario_id);

// True when the scenario stands among the reached ones.
bool scenario_was_reached(tag scenario_id);
