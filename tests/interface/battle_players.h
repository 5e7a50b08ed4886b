// Players of a battle for the interface tests: three teams of the map, the
// local player Anna and Bert on team 0, Carl alone on team 1, Dora and Emil
// on team 2, each in a colour of their own.
#pragma once

#include "game/game_data.h"
#include "game/players.h"
#include "world/markers.h"

#include <cstring>
#include <vector>

class battle_players
{
  public:
    void build()
    {
        palette.assign(3, marker_palette_entry{});
        for (int16_t team = 0; team < 3; team++) {
            palette[size_t(team)].type = marker_type_unit;
            palette[size_t(team)].team = team;
        }
        set_marker_list(palette.data(), 3, nullptr, 0);
        const struct
        {
            const char* name;
            int16_t     team;
            int32_t     captain; // identifier
            rgb_color   color;
        } people[] = {{"Anna", 0, 1, {0xffff, 0, 0, 0}},
                      {"Bert", 0, 1, {0, 0xffff, 0, 0}},
                      {"Carl", 1, 3, {0, 0, 0xffff, 0}},
                      {"Dora", 2, 4, {0xffff, 0xffff, 0, 0}},
                      {"Emil", 2, 4, {0, 0xffff, 0xffff, 0}}};
        player_information records[5] = {};
        for (int16_t n = 0; n < 5; n++) {
            records[n].team = people[n].team;
            records[n].player_identifier = n + 1;
            records[n].captain_identifier = people[n].captain;
            std::strcpy(records[n].appearance.name, people[n].name);
            std::strcpy(records[n].appearance.team_name, "Team");
            records[n].appearance.primary_color = people[n].color;
            records[n].appearance.secondary_color = people[n].color;
        }
        // A campaign level keeps the teams as they are asked for.
        const uint32_t flags = current_game_data->game_flags;
        current_game_data->game_flags = game_flag_campaign_level;
        build_players_and_teams(5, records, 0);
        current_game_data->game_flags = flags;
    }

    void dispose()
    {
        dispose_players_for_map();
        set_marker_list(nullptr, 0, nullptr, 0);
    }

  private:
    std::vector<marker_palette_entry> palette;
};
