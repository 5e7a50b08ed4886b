// The staff of the demo level, as the installation holds it, in its holders'
// hands: taken with its charges drawn once, it halves the damage of types 1 and 9 its holder takes, offers its bolt attack
// first, survives its holder's death with its charges, and is used up by
// its last bolt.
#include "base/world_math.h"
#include "game/game_data.h"
#include "game/main_menu.h"
#include "game/players.h"
#include "game/vosk.h"
#include "support/demo_staff.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "units/monster_attacks.h"
#include "units/monster_damage.h"
#include "units/monster_definitions.h"
#include "units/monsters.h"
#include "world/artifacts.h"
#include "world/explosions.h"
#include "world/lightning.h"
#include "world/objects.h"
#include "world/projectiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

int16_t find_unit_of_team(int8_t team)
{
    for (int16_t unit = 0; unit < get_monster_slot_count(); unit++)
        if (const monster_data* monster = get_monster(unit); monster && monster->team == team)
            return unit;
    return -1;
}

int16_t count_bolts()
{
    int16_t count = 0;
    for (int16_t index = 0; index < maximum_lightning_bolts; index++)
        count += get_lightning(index) != nullptr;
    return count;
}

// The damage a unit's body takes from 8 points of a type (the swordsmen
// stand all three hits).
int16_t take_damage(int16_t unit, int16_t type)
{
    damage_definition damage = {};
    damage.type = type;
    int16_t applied = -1;
    apply_object_damage(get_monster(unit)->object, &damage, 8, 0, nullptr, &applied);
    return applied;
}

// Moves the unit's body next to the point, 512 to the east.
void place_beside(int16_t unit, const world_point3d& point)
{
    move_unit_body(unit, {point.x + 512, point.y, point.z});
}

std::string run_staff_story()
{
    game_setup setup = {};
    setup_single_player_game(&setup, 'thkm');
    if (!initialize_vosk_for_new_map(&setup))
        return "load failed";
    const int16_t staff_slot = find_definition_index(&artifact_definition_group, 'staf');
    const artifact_definition* staff_definition = get_artifact_definition(staff_slot);
    int16_t                    staff = find_staff_item();
    if (!staff_definition || staff == -1)
        return "no staff";
    const std::vector<int16_t> swordsmen = find_army_0_units_by_distance(get_object(staff)->position, demo_melee_class);
    const int16_t              enemy = find_unit_of_team(1);
    if (swordsmen.size() < 3 || enemy == -1)
        return "no units";
    const int16_t holder = swordsmen[0], heir = swordsmen[1], bystander = swordsmen[2];
    std::string   text;

    // Taken by a kind the staff does not name, its charges drawn.
    text += "taken " + std::to_string(monster_pick_up_object(holder, staff) != 0);
    const int16_t charges = get_object(staff)->charges;
    text += ", held " + std::to_string(get_monster(holder)->held_artifact == staff_slot) +
            ", charges 3 to 5 " + std::to_string(charges >= 3 && charges <= 5) + "\n";

    // The holder takes half of types 1 and 9; another swordsman all of it.
    for (int16_t type : {1, 9, 0})
        text += "type " + std::to_string(type) + ": holder " + std::to_string(take_damage(holder, type)) +
                ", other " + std::to_string(take_damage(bystander, type)) + "\n";

    // With an enemy beside it, the bolt comes first.
    place_beside(enemy, get_object(get_monster(holder)->object)->position);
    set_monster_target(holder, enemy, target_mode_forced);
    text += "chosen " + std::to_string(choose_monster_attack(holder, attack_choice_best)) + "\n";

    // One bolt: a charge spent.
    fire_held_artifact(holder);
    text += "a bolt " + std::to_string(count_bolts()) + ", charges spent " +
            std::to_string(charges - get_object(staff)->charges) + "\n";

    // The holder dies and drops the staff; the next holder keeps its charges
    // without a draw.
    const int16_t left = get_object(staff)->charges;
    kill_monster(holder, nullptr, nullptr, 0);
    staff = find_staff_item();
    text += "dropped " + std::to_string(staff != -1) +
            ", charges kept " + std::to_string(staff != -1 && get_object(staff)->charges == left);
    const uint32_t seed = get_random_seed();
    monster_pick_up_object(heir, staff);
    const object_data* taken = get_object(get_monster(heir)->held_object);
    text += ", taken again " + std::to_string(get_monster(heir)->held_artifact == staff_slot) +
            ", no draw " + std::to_string(get_random_seed() == seed) +
            ", charges " + std::to_string(taken && taken->charges == left) + "\n";
    if (!taken)
        return text;

    // Its bolts until the last uses it up.
    place_beside(enemy, get_object(get_monster(heir)->object)->position);
    set_monster_target(heir, enemy, target_mode_forced);
    int16_t shots = 0;
    while (get_monster(heir)->held_artifact != -1 && shots < 10) {
        fire_held_artifact(heir);
        shots++;
    }
    text += "shots " + std::to_string(shots == left) + ", used up: held " +
            std::to_string(get_monster(heir)->held_object) + " " +
            std::to_string(get_monster(heir)->held_artifact) + ", staff left " +
            std::to_string(find_staff_item() != -1) + ", chosen " +
            std::to_string(choose_monster_attack(heir, attack_choice_best)) + "\n";
    dispose_vosk_map();
    return text;
}

TEST(DemoStaff, TheStaffServesItsHoldersUntilItsLastBolt)
{
    temporary_folder       home;
    started_program_result result = run_in_started_program({"-s", "-c"}, home.path(), run_staff_story);
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "taken 1, held 1, charges 3 to 5 1\n"
                                  "type 1: holder 4, other 8\n"
                                  "type 9: holder 4, other 8\n"
                                  "type 0: holder 8, other 8\n"
                                  "chosen -69\n"
                                  "a bolt 1, charges spent 1\n"
                                  "dropped 1, charges kept 1, taken again 1, no draw 1, charges 1\n"
                                  "shots 1, used up: held -1 -1, staff left 0, chosen 0\n")
        << result.standard_error;
}

} // namespace
