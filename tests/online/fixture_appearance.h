// The player of the online tests' fixtures, apart from the packet fixtures
// so that tests of other folders can log in as him.
#pragma once

#include "game/players.h"

#include <cstring>

// "Tester" of team "Red", as in the login and the first player list entry.
inline player_appearance make_fixture_appearance()
{
    player_appearance appearance = {};
    appearance.icon_frame = 3;
    appearance.badge_frame = 5;
    std::strcpy(appearance.name, "Tester");
    std::strcpy(appearance.team_name, "Red");
    appearance.primary_color = {0xFFFF, 0, 0x8000, 0};
    appearance.secondary_color = {0, 0, 0xFFFF, 1};
    return appearance;
}
