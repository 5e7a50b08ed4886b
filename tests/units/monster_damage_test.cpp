// Damage and death: a unit's reaction by damage type and state, the
// difficulty scaling, panic, its answer to the attacker, the kind of death
// and its effects, what it drops, respawn, conversion and marking.
#include "units/monster_damage.h"

#include "game/game_data.h"
#include "units/monster_actions.h"
#include "units/monster_attacks.h"
#include "units/units_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace unit_tests;

// Drives the damage and death code on a real unit and checks the state it leaves behind. Setup
// places one victim and fixes its thresholds and hit groups, so that the expected figures depend
// only on the numbers in each test. A hit is built as a damage definition plus a request, passed
// to damage_monster, and then read back from the unit, its object and the request itself. Other
// tests call kill_monster, kill_team_monsters or change_monster_owner directly. Unit slots are
// reused and identifiers change, so values needed after a death are saved before it.
class Damage : public ListedUnits
{
  protected:
    // The base setup must run first, since it provides the game data and lists that place() works
    // on. The victim is the first unit placed, so its marker is markers[0], which later tests rely
    // on. kind points at the live definition, so a test can alter it just before the hit. Panic is
    // off here, which keeps it from disturbing the reactions under test.
    void SetUp() override
    {
        ListedUnits::SetUp();
        current_game_data->game_type = 0;
        victim = place(0, 2000, 2000);
        kind = get_monster_definition(get_monster(victim)->definition);
        kind->panic_fraction = 0;
        kind->stagger_threshold = 0x4000;
        kind->violent_death_threshold = 0x8000;
        kind->hit_group = 61;
        kind->dodge_group = 62;
        kind->special_hit_group = 63;
        kind->armour = 0;
    }
    // The palette entry is resolved before the unit is placed, which also makes player 2's copies
    // of the definitions; the conversion test depends on that not having happened earlier.
    int16_t make_attacker()
    {
        resolve_unit_marker(&palette[1]);
        return place(1, 3000, 2000);
    }
    // Builds a hit on the current victim, whose position supplies the point, so victim must name a
    // live unit. An attacker of -1 means nobody: its definition and identifier become -1 too, and
    // no unit is looked up.
    damage_request request_from(int16_t attacker, int16_t damage)
    {
        damage_request request = {};
        request.attacker_definition = attacker == -1 ? int16_t{-1} : get_monster(attacker)->unit_definition;
        request.attacker = attacker;
        request.attacker_identifier = attacker == -1 ? int16_t{-1} : get_monster_identifier(attacker);
        // A value no group has, so a test can tell an untouched field from one that damage_monster
        // set to -1.
        request.replacement_group = -99;
        request.point = get_object(get_monster(victim)->object)->position;
        request.damage = damage;
        request.impulse = 5;
        return request;
    }
    object_data* body(int16_t unit) { return get_object(get_monster(unit)->object); }
    // A group throwing one piece of a fresh projectile definition; the
    // definition's index goes to piece.
    int16_t add_marked_group(tag group_tag, int16_t* piece)
    {
        // The long lifetime keeps the pieces in the list, so a death can be recognised afterwards
        // by counting projectiles of this definition.
        projectile_definition definition = projectile_record();
        definition.lifetime = 1000;
        definition.flags = projectile_becomes_item; // kept as it is by a wounded death
        *piece = add_projectile_definition(group_tag, definition);
        return add_group(group_tag, *piece, 1);
    }
    // Walks every projectile slot and skips the free ones. Callers that run several deaths compare
    // counts before and after, because earlier pieces are still there.
    static int32_t count_projectiles_of(int16_t definition)
    {
        int32_t count = 0;
        for (int16_t index = 0; index < maximum_projectiles; ++index)
            if (const projectile_data* projectile = get_projectile(index))
                count += projectile->definition_index == definition;
        return count;
    }
    int16_t             victim = -1;
    monster_definition* kind = nullptr;
};

TEST_F(Damage, TheReactionFollowsTheTypeAndTheVictimsState)
{
    // Each row is one hit on a unit at 256 of 256. Types 2, 3 and 6 change the action and cost no
    // vitality. For ordinary blows 40 stays under the stagger threshold and 100 passes it. A dodge
    // cancels the hit, but with flag 0x0040 half gets through: 256 - 50 = 206, and the unit
    // staggers while still reporting the dodge group. A wounded unit loses twice the amount: 256 -
    // 2 * 40 = 176.
    const struct
    {
        const char* name;
        int16_t     type;
        uint16_t    damage_flags;
        int8_t      state;  // the victim's action before the hit
        int16_t     amount;
        int8_t      action; // after
        int16_t     vitality;
        int16_t     hit_group; // -99: nothing reported
    } cases[] = {
        {"stun", 2, 0, monster_action_idle, 64, monster_action_stunned, 256, -1},
        {"affliction", 3, 0, monster_action_idle, 64, monster_action_afflicted, 256, -1},
        {"wound", 6, 0, monster_action_idle, 64, monster_action_wounded, 256, -1},
        {"light blow", 5, 0, monster_action_idle, 40, monster_action_idle, 216, 61},
        {"hard blow staggers", 5, 0, monster_action_idle, 100, monster_action_staggered, 156, 61},
        {"other types have no group", 4, 0, monster_action_idle, 100, monster_action_staggered, 156, -1},
        {"dodged", 5, 0, monster_action_dodging, 100, monster_action_dodging, 256, 62},
        {"half dodged", 5, 0x0040, monster_action_dodging, 100, monster_action_staggered, 206, 62},
        {"wounded take double", 4, 0, monster_action_wounded, 40, monster_action_wounded, 176, -1},
        {"knocked down does not stagger", 5, 0, monster_action_knocked_down, 100,
         monster_action_knocked_down, 156, 61},
        {"never staggers", 5, 0x4000, monster_action_idle, 100, monster_action_idle, 156, 61},
        {"nothing applied: the special hit", 5, 0, monster_action_idle, 0, monster_action_idle, 256,
         63},
        {"knock-down result", 4, 0x0010, monster_action_idle, 40, monster_action_knocked_down, 216,
         -1},
    };
    int16_t attacker = make_attacker();
    kind->panic_fraction = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        monster_data* monster = get_monster(victim);
        // All rows hit the same unit, so vitality and action are put back first; otherwise a stun
        // or a loss from one row would carry into the next.
        body(victim)->vitality = body(victim)->maximum_vitality = 256;
        set_monster_sequence(victim, test.state, test.state == monster_action_knocked_down ? 23 : 5);
        monster->target_unit = attacker;
        damage_definition damage = {test.type, test.damage_flags, 0, 0, 0, 0, 0, 0};
        damage_request    request = request_from(attacker, test.amount);
        damage_monster(&damage, &request, victim);
        EXPECT_EQ(monster->action, test.action);
        EXPECT_EQ(body(victim)->vitality, test.vitality);
        EXPECT_EQ(request.replacement_group, test.hit_group);
        // A group of -1 still counts as reported: the flag says the field was replaced, even when
        // it was replaced by no group.
        EXPECT_EQ((request.flags & damage_request_replaced_group) != 0, test.hit_group != -99);
        EXPECT_EQ(monster->last_attacker, attacker);
    }
    // A stun lasts in proportion to the damage.
    set_monster_sequence(victim, monster_action_idle, 0);
    // The last row left the victim knocked down, hence the return to idle before this stun.
    damage_definition stun = {2, 0, 0, 0, 0, 0, 0, 0};
    damage_request    request = request_from(attacker, 128);
    damage_monster(&stun, &request, victim);
    EXPECT_EQ(get_monster(victim)->countdown, 15);
}

TEST_F(Damage, PeopleTakeLessOnEasierCampaignLevels)
{
    // The reduction needs both a campaign level and a human player. Of 40 damage, difficulty 0
    // lets through half (20), difficulty 1 three quarters (30) and difficulty 2 all of it. A
    // computer-controlled player takes the full 40 even at difficulty 0.
    const struct
    {
        uint32_t game_flags;
        int16_t  difficulty;
        bool     computer;
        int16_t  taken;
    } cases[] = {
        {0, 0, false, 40},
        {game_flag_campaign_level, 0, false, 20},
        {game_flag_campaign_level, 1, false, 30},
        {game_flag_campaign_level, 2, false, 40},
        {game_flag_campaign_level, 0, true, 40},
    };
    for (const auto& test : cases) {
        // Only the campaign bit is replaced; the other game flags stay as the fixture set them.
        current_game_data->game_flags = (current_game_data->game_flags & ~game_flag_campaign_level) |
                                        test.game_flags;
        current_game_data->difficulty = test.difficulty;
        get_player_data(get_monster(victim)->player)->computer_controlled = test.computer;
        body(victim)->vitality = body(victim)->maximum_vitality = 256;
        damage_definition damage = {4, 0, 0, 0, 0, 0, 0, 0};
        damage_request    request = request_from(-1, 40);
        damage_monster(&damage, &request, victim);
        EXPECT_EQ(256 - body(victim)->vitality, test.taken) << test.difficulty << " " << test.computer;
    }
}

TEST_F(Damage, AVictimWithoutMaximumVitalityNeitherDividesNorPanicsOnIt)
{
    // With a maximum of 0 there is no share of vitality to compare with this level or with the
    // stagger threshold. The damage is still subtracted plainly: 50 - 10 = 40.
    kind->panic_level = 0x8000;
    body(victim)->maximum_vitality = 0;
    body(victim)->vitality = 50;
    damage_definition damage = {5, 0, 0, 0, 0, 0, 0, 0};
    damage_request    request = request_from(-1, 10);
    damage_monster(&damage, &request, victim);
    EXPECT_EQ(body(victim)->vitality, 40);
    EXPECT_FALSE(get_monster(victim)->flags2 & 0x4000);
    EXPECT_EQ(get_monster(victim)->action, monster_action_staggered); // the hit counts whole
}

TEST_F(Damage, AHardHitPanicsTheVictimUnderANewIdentifier)
{
    // Turns on the panic that setup disabled; 100 out of 256 is enough to pass this fraction.
    kind->panic_fraction = 0x2000;
    uint16_t          identifier = get_monster(victim)->identifier;
    damage_definition damage = {4, 0, 0, 0, 0, 0, 0, 0};
    damage_request    request = request_from(-1, 100);
    damage_monster(&damage, &request, victim);
    const monster_data* monster = get_monster(victim);
    EXPECT_TRUE(monster->flags2 & 0x4000);
    // The unit keeps its slot but not its identifier, so anyone who remembered the old pair no
    // longer matches it. Its own target is dropped as well.
    EXPECT_NE(monster->identifier, identifier);
    EXPECT_EQ(monster->target_unit, -1);
    EXPECT_EQ(monster->action, monster_action_staggered);
}

TEST_F(Damage, AnEnemyHitIsAnsweredAndAKillRewarded)
{
    int16_t attacker = make_attacker();
    damage_definition damage = {4, 0, 0, 0, 0, 0, 0, 0};
    damage_request    request = request_from(attacker, 10);
    damage_monster(&damage, &request, victim);
    const monster_data* monster = get_monster(victim);
    EXPECT_EQ(monster->target_unit, attacker);
    EXPECT_TRUE(monster->flags & monster_flag_script_target); // class 0, hit up close: kept

    // Two below the cap's overflow point: the reward of 2 would give 128, but experience stops at
    // 127.
    get_monster(attacker)->experience = 126;
    // The request is built afresh because damage_monster writes its results into the one it is
    // given.
    request = request_from(attacker, 1000);
    damage_monster(&damage, &request, victim);
    // The kill frees the slot, so the victim has to be looked up again; the pointer taken above
    // must not be read from here on.
    EXPECT_EQ(get_monster(victim), nullptr);
    EXPECT_EQ(get_monster(attacker)->experience, 127); // + |-2|, capped
    EXPECT_TRUE(get_monster(attacker)->display_change_flags & 0x02);
}

TEST_F(Damage, TheKindOfDeathPicksTheDeathOrTheViolentGroup)
{
    int16_t normal_piece = -1, violent_piece = -1;
    kind->death_group = add_marked_group('dth1', &normal_piece);
    kind->violent_death_group = add_marked_group('dth2', &violent_piece);
    // Without a special type, the size of the last blow decides: 20 against a maximum of 256 is a
    // normal death, 300 a violent one. Types 0, 1 and 8 are violent even for 20, and type 10 is
    // normal even for 300. Being wounded outranks the type, as the last row shows.
    const struct
    {
        const char* name;
        int16_t     type;
        int16_t     vitality, amount;
        bool        wounded;
        bool        violent;
    } cases[] = {
        {"a small last blow", 4, 10, 20, false, false},
        {"a large blow", 4, 256, 300, false, true},
        {"type 10 always normal", 10, 256, 300, false, false},
        {"type 0 always violent", 0, 10, 20, false, true},
        {"type 1 always violent", 1, 10, 20, false, true},
        {"type 8 always violent", 8, 10, 20, false, true},
        {"wounded always violent, even of type 10", 10, 10, 20, true, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case kills its unit, so each needs a new one. It also becomes victim, because
        // request_from takes the hit point from there.
        int16_t unit = place(0, 2500, 2500);
        victim = unit;
        body(unit)->maximum_vitality = 256;
        body(unit)->vitality = test.vitality;
        if (test.wounded)
            set_monster_sequence(unit, monster_action_wounded, 21);
        int32_t           normal_before = count_projectiles_of(normal_piece);
        int32_t           violent_before = count_projectiles_of(violent_piece);
        damage_definition damage = {test.type, 0, 0, 0, 0, 0, 0, 0};
        damage_request    request = request_from(-1, test.amount);
        damage_monster(&damage, &request, unit);
        ASSERT_EQ(get_monster(unit), nullptr);
        // Exactly one of the two groups may be thrown, so both differences are checked.
        EXPECT_EQ(count_projectiles_of(violent_piece) - violent_before, test.violent ? 1 : 0);
        EXPECT_EQ(count_projectiles_of(normal_piece) - normal_before, test.violent ? 0 : 1);
    }
}

TEST_F(Damage, ADyingUnitDropsItsAmmunitionAndItsHeldObject)
{
    projectile_definition ammunition = projectile_record();
    kind->ammunition_projectile = add_projectile_definition('ammo', ammunition);
    projectile_definition thing = projectile_record();
    int16_t               thing_kind = add_projectile_definition('thng', thing);
    int16_t               held = place_object(2000, 2000, 0);
    // While held, the object is an item and owner_index is the index of its projectile definition.
    // The death code needs this to know what to launch.
    get_object(held)->owner_kind = object_owner_item;
    get_object(held)->owner_index = thing_kind;
    int16_t identifier = get_object(held)->identifier;
    monster_data* monster = get_monster(victim);
    monster->ammunition = 3;
    monster->held_object = held;
    // Saved now, since the unit can't be asked for its object once it is dead.
    int16_t unit_object = monster->object;
    kill_monster(victim, nullptr, nullptr, death_kind_normal);
    EXPECT_EQ(get_monster(victim), nullptr);
    EXPECT_EQ(get_object(unit_object), nullptr);
    // One projectile for each of the 3 rounds carried.
    EXPECT_EQ(count_projectiles_of(kind->ammunition_projectile), 3);
    // The held object flies on as the same object.
    const object_data* flying = get_object(held);
    ASSERT_NE(flying, nullptr);
    EXPECT_EQ(flying->owner_kind, object_owner_projectile);
    EXPECT_EQ(flying->identifier, identifier);
    // owner_index has changed meaning: it is now a projectile slot, no longer a definition. The
    // link must hold both ways, from object to projectile and back.
    EXPECT_EQ(get_projectile(flying->owner_index)->object_index, held);
    EXPECT_EQ(get_projectile(flying->owner_index)->definition_index, thing_kind);
}

TEST_F(Damage, AUnitCreatedDeadCountsAndAnswersNone)
{
    // The victim from setup is already counted, so only the increase is compared.
    int16_t before = palette[0].count;
    EXPECT_EQ(place(0, 2600, 2600, unit_marker_flag_created_dead), -1);
    EXPECT_EQ(palette[0].count, before + 1);
    EXPECT_EQ(markers.back().created_index, -1);
}

TEST_F(Damage, UnderNewerRulesAKilledUnitReturnsAtItsMarker)
{
    // Both parts are needed for the return: the rules number in the high bits and the flag. The
    // end of the test drops the flag alone and the unit stays dead.
    current_game_data->game_flags = (1u << 18) | game_flag_killed_units_return;
    get_monster(victim)->flags |= monster_flag_not_orderable;
    // Read before the kill, because the returning unit is a new one and must get its player and
    // its not-orderable flag from the old.
    int16_t player = get_monster(victim)->player;
    kill_monster(victim, nullptr, nullptr, death_kind_normal);
    // The marker is the way to the new unit; the old index can't be relied on after the death.
    int16_t back = markers[0].created_index;
    ASSERT_NE(back, -1);
    const monster_data* monster = get_monster(back);
    ASSERT_NE(monster, nullptr);
    EXPECT_EQ(monster->player, player);
    EXPECT_TRUE(monster->flags & monster_flag_not_orderable);
    EXPECT_TRUE(monster->flags & monster_flag_out_of_play); // until its fade-in ends
    EXPECT_EQ(body(back)->position.x, 2000);

    current_game_data->game_flags = 1u << 18; // rules 3 without the flag
    kill_monster(back, nullptr, nullptr, death_kind_normal);
    EXPECT_EQ(get_monster(markers[0].created_index), nullptr);
}

TEST_F(Damage, AKilledUnitsMarkerLetsGoOfTheSlotForTheNextUnit)
{
    kill_monster(victim, nullptr, nullptr, death_kind_normal);
    // Both halves of the reference are cleared. If the index stayed, this marker and the
    // newcomer's would claim the same slot, and the search below could return the wrong one.
    EXPECT_EQ(markers[0].created_index, -1);
    EXPECT_EQ(markers[0].created_identifier, -1);
    int16_t newcomer = place(0, 2600, 2600);
    ASSERT_EQ(newcomer, victim); // the freed slot is taken again
    EXPECT_EQ(find_marker_by_instance(marker_type_unit, newcomer), &markers.back());
}

TEST_F(Damage, AnEliminatedTeamFadesAwayExceptWhatOutlivesIt)
{
    // Set before the entry is resolved and the unit placed, so that the unit is created with the
    // flag already in force.
    palette[2].flags = static_cast<int16_t>(unit_palette_flag_survives_team);
    resolve_unit_marker(&palette[2]);
    int16_t survivor = place(2, 2400, 2400);
    ASSERT_NE(survivor, -1);
    kill_team_monsters(0);
    EXPECT_EQ(get_monster(victim), nullptr);
    // Removal with the whole team releases the marker just as a single kill does.
    EXPECT_EQ(markers[0].created_index, -1);
    EXPECT_EQ(markers[0].created_identifier, -1);
    EXPECT_NE(get_monster(survivor), nullptr);
}

TEST_F(Damage, AConvertedUnitGoesToTheNewPlayersCopy)
{
    monster_data* monster = get_monster(victim);
    // An unusual value, so that a vitality reset to the maximum during conversion would show.
    body(victim)->vitality = 99;
    int16_t old_definition = monster->unit_definition;
    // This has to come before make_attacker, which creates the copies whose absence makes the call
    // fail. A refused change leaves the unit's definition as it was.
    EXPECT_FALSE(change_monster_owner(victim, 2, true)); // player 2 has no copy yet
    EXPECT_EQ(monster->unit_definition, old_definition);

    int16_t attacker = make_attacker(); // player 2's copies are made
    uint16_t identifier = monster->identifier;
    monster->flags |= monster_flag_has_target | monster_flag_target_is_unit;
    monster->target_unit = attacker;
    // Type 11 converts instead of hurting, which is why an amount of 0 is enough. The new owner is
    // the attacker's player.
    damage_definition conversion = {11, 0, 0, 0, 0, 0, 0, 0};
    damage_request    request = request_from(attacker, 0);
    damage_monster(&conversion, &request, victim);
    EXPECT_EQ(monster->player, 2);
    EXPECT_EQ(monster->team, 1);
    EXPECT_EQ(monster->unit_definition, get_monster(attacker)->unit_definition);
    EXPECT_NE(monster->identifier, identifier);
    EXPECT_EQ(body(victim)->vitality, 99);
    // The old target was the attacker, now on the same side, so it is let go.
    EXPECT_EQ(monster->target_unit, -1);
    EXPECT_FALSE(change_monster_owner(victim, 2, true)); // already his
}

TEST_F(Damage, MarkingLeavesTheCellListsAlone)
{
    set_monster_marked(victim, true);
    const monster_data* monster = get_monster(victim);
    // Marking sets three bits of flags2 together, and unmarking clears all three.
    EXPECT_EQ(monster->flags2 & 0x1c, 0x1c);
    // Team 0 is not the local team (1): its unit is not drawn for us.
    EXPECT_TRUE(body(victim)->flags & object_flag_not_drawn);
    // Hiding the object must not touch this flag, or deletion could leave the object behind in its
    // cell's list.
    EXPECT_FALSE(body(victim)->flags & object_flag_attached);
    // The object still leaves its cell's list when it is deleted.
    int16_t object = monster->object;
    // Unmarked and marked again, so that the deletion below runs on a marked unit that has been
    // through the full cycle.
    set_monster_marked(victim, false);
    EXPECT_EQ(monster->flags2 & 0x1c, 0);
    set_monster_marked(victim, true);
    delete_monster(victim, 0);
    // No cell may still start its list with the deleted object, whose slot could later go to
    // something else.
    for (int32_t cell = 0; cell < cells_per_side * cells_per_side; ++cell)
        EXPECT_NE(cells[size_t(cell)].first_object, object);
}

} // namespace
