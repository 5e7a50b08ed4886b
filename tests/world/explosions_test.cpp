// Damage and explosions: single hits, area damage with its falloff,
// spreading fronts, the full explosion array and list, and chains of
// detonations that delete and create objects while damage is dealt.
#include "objects_fixture.h"

#include <gtest/gtest.h>

namespace object_tests {
namespace {

// Shared fixture for the damage tests: the helpers build items, requests and damage records, and a
// test passes them to cause_damage and reads vitality back. Items placed without an object
// definition start at vitality 256, so the expected values below count down from there.
class Damage : public WorldTest
{
  protected:
    int16_t rock = -1; // an item that never detonates

    void SetUp() override
    {
        WorldTest::SetUp();
        rock = add_projectile_definition('rock', projectile_record());
    }

    // An item of a projectile definition lying at a point.
    static int16_t item(world_distance x, world_distance y, int16_t definition,
                        int16_t object_definition = -1)
    {
        int16_t index = place_object(x, y, 0, object_definition);
        get_object(index)->owner_kind = object_owner_item;
        get_object(index)->owner_index = definition;
        return index;
    }

    static damage_request request_at(world_point3d point)
    {
        damage_request request = {};
        // Zero would be a valid index, so after the zero fill the attacker fields are set to -1 to
        // mean nobody.
        request.attacker_definition = request.attacker = request.attacker_identifier = -1;
        request.replacement_group = -1;
        request.point = point;
        return request;
    }

    static damage_definition area(int16_t damage, int16_t radius)
    {
        return {0, damage_flag_area, damage, 0, radius, 0, 0, 0};
    }

    // The speed is how far the front advances on each update_explosions call. The explosion ends
    // once the front has covered the radius.
    static damage_definition explosion(int16_t damage, int16_t radius, int16_t speed)
    {
        return {0, damage_flag_explosion, damage, 0, radius, 0, speed, 4096};
    }
};

TEST_F(Damage, AreaDamageFallsOffToAQuarterAndStopsAtTheRadius)
{
    // Worked through with damage 100: at the centre 256 falls to 156. At 999 of 1000 a quarter is
    // left, so 25 is taken and 231 remains. At exactly the radius nothing is taken. With radius
    // 5000 an item at 4095 still loses 25, but one at 4500 loses nothing.
    const struct
    {
        int16_t        radius;
        world_distance distance;
        int16_t        vitality;
    } cases[] = {{1000, 0, 156},   {1000, 999, 231}, {1000, 1000, 256},
                 {5000, 4095, 231}, {5000, 4500, 256}}; // a radius above 4096 damages within it
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        int16_t           index = item(3000 + c.distance, 5000, rock);
        damage_definition definition = area(100, c.radius);
        damage_request    request = request_at({3000, 5000, 0});
        cause_damage(-1, &definition, &request);
        EXPECT_EQ(get_object(index)->vitality, c.vitality);
        // The item is removed so that the next case finds a single candidate.
        delete_object(index);
    }
}

TEST_F(Damage, AHiddenHitObjectTakesNoDirectDamage)
{
    int16_t shown = item(5000, 5000, rock);
    int16_t hidden = item(6000, 5000, rock);
    get_object(hidden)->flags |= object_flag_no_shape;
    // Without the area flag only the object passed as hit can be damaged, so 256 - 50 leaves 206.
    // The same request point serves both calls; the index selects the target.
    damage_definition definition = {0, 0, 50, 0, 0, 0, 0, 4096};
    for (int16_t hit : {shown, hidden}) {
        damage_request request = request_at({5000, 4990, 0});
        cause_damage(hit, &definition, &request);
    }
    EXPECT_EQ(get_object(shown)->vitality, 206);
    EXPECT_EQ(get_object(shown)->owner_kind, object_owner_projectile); // pushed as a projectile
    EXPECT_EQ(get_object(hidden)->vitality, 256);
}

TEST_F(Damage, AnExplosionDamagesAnObjectOnTheTickItsFrontPasses)
{
    int16_t           index = item(5450, 5000, rock);
    damage_definition definition = explosion(100, 1000, 100);
    damage_request    request = request_at({5000, 5000, 0});
    cause_damage(-1, &definition, &request);
    ASSERT_NE(get_explosion(0), nullptr);
    EXPECT_EQ(get_explosion(0)->object_count, 1);
    // Four ticks bring the front to 400, short of the item at 450. The fifth brings it to 500 and
    // deals the damage.
    for (int tick = 0; tick < 4; tick++)
        update_explosions();
    EXPECT_EQ(get_object(index)->vitality, 256);
    update_explosions();
    // The falloff runs from 256 at the centre to 64 at the radius: 450 of 1000 takes 86 off,
    // leaving 170. The loss is 17000 >> 8 = 66, so vitality ends at 190. It depends on the item's
    // own distance, not on the front's 500.
    EXPECT_EQ(get_object(index)->vitality, 256 - ((100 * 170) >> 8));
    // The stored distance is overwritten with a marker, so later ticks of the same front do not
    // damage the object again.
    EXPECT_EQ(get_explosion(0)->objects[0].distance, explosion_object_damaged);
    // Nine ticks in all put the front at 900, still inside the radius of 1000, so the explosion
    // keeps its slot until the tenth.
    for (int tick = 0; tick < 4; tick++)
        update_explosions();
    EXPECT_NE(get_explosion(0), nullptr);
    update_explosions(); // the front reaches the radius
    EXPECT_EQ(get_explosion(0), nullptr);
}

TEST_F(Damage, AFrontSpeedOf0NeverFinishes)
{
    damage_definition definition = explosion(100, 100, 0);
    damage_request    request = request_at({5000, 5000, 0});
    cause_damage(-1, &definition, &request);
    // The front stays at 0 and so never reaches the radius of 100. Such an explosion holds its
    // slot until something else claims it.
    for (int tick = 0; tick < 200; tick++)
        update_explosions();
    EXPECT_NE(get_explosion(0), nullptr);
}

TEST_F(Damage, AFullArrayGivesWayToTheMostAdvancedExplosionRadius0First)
{
    damage_request request = request_at({5000, 5000, 0});
    // One slot is left free, and each explosion gets its own speed, so a single tick gives every
    // slot a different front.
    for (int16_t n = 0; n < maximum_explosions - 1; n++) {
        damage_definition definition = explosion(100, 1000, static_cast<int16_t>(10 * (n + 1)));
        cause_damage(-1, &definition, &request);
    }
    update_explosions(); // fronts 10 to 150
    // This takes slot 15, the last free one. From here on each new explosion has to replace an
    // existing one.
    damage_definition empty = explosion(100, 0, 1);
    cause_damage(-1, &empty, &request);
    ASSERT_EQ(get_explosion(15)->radius, 0);

    damage_definition newest = explosion(100, 900, 1);
    cause_damage(-1, &newest, &request);
    EXPECT_EQ(get_explosion(15)->radius, 900); // radius 0 counts as done
    cause_damage(-1, &newest, &request);
    EXPECT_EQ(get_explosion(14)->radius, 900); // then the front of 150
    EXPECT_EQ(get_explosion(13)->front, 140);
}

TEST_F(Damage, PrecedenceObjectsTakeListedPlacesInAFullList)
{
    damage_definition definition = explosion(100, 1000, 10);
    // Creation order matters because candidates are found newest first. This item comes up when
    // the list is already full, and without the precedence flag it cannot displace anyone.
    int16_t           last_plain = item(5000, 5000, rock); // found last: dropped
    int16_t           first_flagged = item(5000, 5000, rock);
    int16_t           second_flagged = item(5000, 5000, rock);
    get_object(first_flagged)->flags |= object_flag_explosion_precedence;
    get_object(second_flagged)->flags |= object_flag_explosion_precedence;
    std::vector<int16_t> plains;
    for (int n = 0; n < maximum_explosion_objects; n++)
        plains.push_back(item(5000, 5000, rock));
    damage_request request = request_at({5000, 5000, 0});
    cause_damage(-1, &definition, &request);
    const explosion_data* explosion = get_explosion(0);
    ASSERT_NE(explosion, nullptr);
    ASSERT_EQ(explosion->object_count, maximum_explosion_objects);
    // Found newest first: the plains fill the list, then the flagged ones
    // take its first two entries.
    EXPECT_EQ(explosion->objects[0].object, second_flagged);
    EXPECT_EQ(explosion->objects[1].object, first_flagged);
    // The 88 entries first hold plains[87] down to plains[0]. The two flagged items then overwrite
    // entries 0 and 1, which costs plains[87] and plains[86] their places, so entry 2 still holds
    // plains[85].
    EXPECT_EQ(explosion->objects[2].object, plains[85]);
    EXPECT_EQ(explosion->objects[87].object, plains[0]);
    for (const explosion_object& entry : explosion->objects)
        EXPECT_NE(entry.object, last_plain);
}

class Chains : public Damage
{
  protected:
    int16_t bomb = -1, fragile = -1, sturdy = -1;

    void SetUp() override
    {
        Damage::SetUp();
        object_definition body = default_object_definition();
        // Vitality 10 is below even the weakest area hit of 25, so a bomb item inside the radius
        // dies from a single blast and sets off its own.
        body.vitality = 10;
        fragile = add_object_definition('frag', body);
        body.vitality = 1000;
        sturdy = add_object_definition('strd', body);
        projectile_definition definition = projectile_record();
        definition.object_definition_index = fragile;
        definition.damage = area(100, 600);
        bomb = add_projectile_definition('bomb', definition);
    }

    void set_off_bomb_at(world_distance x, world_distance y)
    {
        projectile_launch request = launch_of(bomb, {x, y, 0});
        request.flags = projectile_flag_detonate;
        ASSERT_NE(new_projectile(&request), -1);
        // The detonate flag takes effect in the projectile update, so the whole chain has run by
        // the time this call returns.
        update_projectiles();
    }
};

TEST_F(Chains, ABombAmongFiveBombItemsDamagesEveryLiveCandidateOnce)
{
    std::vector<int16_t> bombs;
    for (int n = 0; n < 5; n++)
        bombs.push_back(item(5000, 5000, bomb, fragile));
    int16_t witness = item(5000, 5000, rock, sturdy);
    set_off_bomb_at(5000, 5000);
    for (int16_t index : bombs)
        EXPECT_EQ(get_object(index), nullptr);
    EXPECT_EQ(count_projectiles(bomb), 0);
    // All six blasts lie at the witness's own position, so each takes the full 100 and 400 is
    // left. Nested detonations delete other candidates while the outer blast is still going
    // through them; the witness must be neither skipped nor hit twice by one blast.
    EXPECT_EQ(get_object(witness)->vitality, 1000 - 6 * 100); // once by each of six bombs
}

TEST_F(Chains, AChainOf200BombsCompletes)
{
    // The line runs from 2000 to 13940. A blast of radius 600 reaches nine bombs ahead, as the
    // tenth lies exactly at the radius, so the far end can only be cleared by bombs setting off
    // further bombs.
    for (int n = 0; n < 200; n++)
        item(2000 + 60 * n, 5000, bomb, fragile);
    set_off_bomb_at(2000, 5000);
    EXPECT_EQ(count_objects(), 0);
    EXPECT_EQ(count_projectiles(bomb), 0);
}

} // namespace
} // namespace object_tests
