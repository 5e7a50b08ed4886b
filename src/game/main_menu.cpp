#include "game/main_menu.h"

#include <cstdlib>
#include <cstring>

#include "base/machine.h"
#include "base/stand_ins.h"
#include "game/recording.h"
#include "game/shell.h"
#include "game/vosk.h"
#include "interface/action_queue.h"
#include "interface/entry_points.h"
#include "interface/game_preferences.h"
#include "tags/tag_file_opening.h"

static constexpr int16_t single_player_game_type = 13;
// Rules version 3, the overhead map shows everything, a campaign level, the
// single-player marker and limited visibility.
static constexpr uint32_t single_player_game_flags = 0x4408C;

struct single_player_side
{
    const char* name;
    int16_t     team;
    int16_t     computer_controlled;
    rgb_color   color; // both colours
};

static const single_player_side single_player_sides[] = {
    {"Light", 0, 0, {0xFFFF, 0xFFFF, 0xFFFF, 0}},
    {"Dark", 1, 1, {0x4000, 0x4000, 0x4000, 0}},
    {"Neutral", 2, 1, {0x4000, 0, 0, 0}},
};

// Stand-in until the menu exists: with no menu there is no background game,
// so the empty map is loaded, as under a menu without one.
void run_main_menu()
{
    announce_stand_in_call("main_menu", "run_main_menu");
    flush_action_queue();
    if (!initialize_vosk_for_new_map(nullptr))
        std::exit(0);
}

void main_menu_item_hit(dialog_record*, int16_t)
{
    announce_stand_in_call("main_menu", "main_menu_item_hit");
}

bool film_list_was_last_choice()
{
    announce_stand_in_call("main_menu", "film_list_was_last_choice");
    return false;
}

// Stand-in until the picture sequences exist: a sequence whose collection is
// missing ends at once.
void run_interface_sequence(tag, int16_t next_state, int32_t, int32_t)
{
    announce_stand_in_call("main_menu", "run_interface_sequence");
    dispose_vosk_map();
    get_shell_globals()->sequence_collection = -1;
    set_next_shell_state(next_state);
}

// The plug-in that holds the scenario becomes the one the game requires.
static void require_scenario_plugin(new_game_parameters* parameters, tag map_id)
{
    int16_t plugin = find_entry_point_plugin(map_id);
    if (plugin != -1 &&
        encode_required_plugins(&plugin, 1, parameters->required_plugin_list) >= 0)
        parameters->required_plugin_count = 1;
}

bool choose_single_player_map(game_setup* setup, tag map_id)
{
    setup->parameters.game_flags &= ~game_flag_continues_previous;
    if (map_id == NONE_TAG) {
        // Choosing among the scenarios is the menu's dialog, not built yet:
        // answered as a dialog that cannot be made.
        announce_stand_in_call("main_menu", "choose_single_player_map");
        forget_last_saved_game();
        return false;
    }
    int32_t entry_point = find_entry_point_index(map_id);
    build_new_game_parameters(&setup->parameters, game_mode_single_player, map_id);
    if (entry_point != -1)
        require_scenario_plugin(&setup->parameters, map_id);
    setup->parameters.game_flags |= game_flag_continues_previous;
    return true;
}

bool setup_single_player_game(game_setup* setup, tag map_id)
{
    if (!choose_single_player_map(setup, map_id))
        return false;
    new_game_parameters& parameters = setup->parameters;
    parameters.game_type = single_player_game_type;
    parameters.game_flags =
        (parameters.game_flags & ~game_flag_level_restarts) | single_player_game_flags;
    parameters.time_limit = 0;
    uint32_t clock = machine_tick_count();
    parameters.random_seed = clock;
    parameters.team_seed = static_cast<int16_t>(clock);
    if (const game_preferences* preferences = get_game_preferences())
        parameters.difficulty = preferences->difficulty;

    setup->local_player = 0;
    setup->player_count = 0;
    std::memset(setup->players, 0, sizeof setup->players);
    for (const single_player_side& side : single_player_sides) {
        int16_t             index = setup->player_count++;
        player_information& player = setup->players[index];
        player.team = side.team;
        player.computer_controlled = side.computer_controlled;
        player.captain_identifier = -1;
        player.player_identifier = index;
        copy_string(player.appearance.name, side.name, sizeof player.appearance.name);
        player.appearance.primary_color = side.color;
        player.appearance.secondary_color = side.color;
    }
    return true;
}
