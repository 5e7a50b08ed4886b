/*
 * Keeps the player's game options in one record, loaded on first use and then held by
 * game_preferences_definition. That definition gives the preferences system the record's size, its
 * default and validate procedures and its byte-swap codes. Readers reach the record through
 * get_game_preferences; a change is made in memory and lasts beyond the run only once
 * save_game_preferences has written it.
 */
#include "interface/game_preferences.h"

#include <cstring>

#include "game/preferences.h"

constexpr int16_t maximum_difficulty = 4;

// The codes follow the fields in order and must cover the whole record: 4 + 2 + 2 + 300 * 4 + 2 +
// 2 + 64 = 1276 bytes. A field added to the struct needs its code at the same place.
static const byte_swap_code game_preferences_codes[] = {
    _begin_bs_array, 1,
    _4byte, _2byte, _2byte,                                        // flags, difficulty, count
    _begin_bs_array, maximum_reached_scenarios, _4byte, _end_bs_array, // reached scenarios
    _2byte, _2byte,                                                // launch count, current tip
    64,                                                            // lock password
    _end_bs_array};

const byte_swap_definition game_preferences_byte_swap = {"game preferences",
                                                         sizeof(game_preferences),
                                                         game_preferences_codes};

static preferences_definition game_preferences_definition = {
    "game",
    sizeof(game_preferences),
    1,
    set_default_game_preferences,
    validate_game_preferences,
    &game_preferences_byte_swap,
    nullptr};

void set_default_game_preferences(void* record)
{
    auto* preferences = static_cast<game_preferences*>(record);
    // Clearing comes first, so the password, launch count, current tip and unused list slots start
    // at zero.
    std::memset(preferences, 0, sizeof *preferences);
    // The game pane's check boxes on (0x04, the status panel, the command
    // bar), no background game, the network notice shown and tips off.
    preferences->flags = 0x13e;
    preferences->difficulty = 2;
    // The count matches the one slot filled below, so 'thkm' reads as reached from the start.
    preferences->reached_count = 1;
    preferences->reached_scenarios[0] = 'thkm';
}

bool validate_game_preferences(void* record)
{
    auto* preferences = static_cast<game_preferences*>(record);
    preferences->flags |= game_preferences_no_background_game;
    // Difficulty is clamped, so -3 becomes 0 and 9 becomes 4; a bad count instead drops to 0,
    // which empties the list.
    if (preferences->difficulty < 0)
        preferences->difficulty = 0;
    if (preferences->difficulty > maximum_difficulty)
        preferences->difficulty = maximum_difficulty;
    // The count indexes the list: a stored one outside it would read and
    // write past the record.
    if (preferences->reached_count < 0 || preferences->reached_count > maximum_reached_scenarios)
        preferences->reached_count = 0;
    return true;
}

game_preferences* get_game_preferences()
{
    // While the data pointer is null each call tries to load again, and callers must test the
    // result for null.
    if (!game_preferences_definition.data)
        load_preferences(&game_preferences_definition);
    return static_cast<game_preferences*>(game_preferences_definition.data);
}

void save_game_preferences()
{
    save_preferences(&game_preferences_definition);
}

void count_game_launch()
{
    game_preferences* preferences = get_game_preferences();
    if (!preferences)
        return;
    preferences->launch_count++;
    save_game_preferences();
}

bool scenario_was_reached(tag scenario_id)
{
    const game_preferences* preferences = get_game_preferences();
    if (!preferences)
        return false;
    // Validation keeps the count within the list.
    for (int16_t i = 0; i < preferences->reached_count; i++)
        if (preferences->reached_scenarios[i] == scenario_id)
            return true;
    return false;
}

void mark_scenario_reached(tag scenario_id)
{
    game_preferences* preferences = get_game_preferences();
    // A known scenario or a full list returns without a save. With 299 entries a new one takes
    // slot 299 and raises the count to 300, after which nothing more is added.
    if (!preferences || preferences->reached_count >= maximum_reached_scenarios ||
        scenario_was_reached(scenario_id))
        return;
    preferences->reached_scenarios[preferences->reached_count++] = scenario_id;
    save_game_preferences();
}
