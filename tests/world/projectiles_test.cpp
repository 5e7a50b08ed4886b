// Projectiles: their definitions, the launch and its draws, the per-tick
// decisions, markers; detonation and projectile groups.
#include "objects_fixture.h"

#include "base/stand_ins.h"
#include "game/game_data.h"
#include "sound/sound_manager.h"
#include "world/markers.h"
#include "world/mesh_effects.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace object_tests {
namespace projectiles_file {
namespace {

// Shared by the observer and the tests. It outlives a single test, so SetUp empties it, and tests
// clear it again just before the calls they want to count.
std::vector<std::string> calls;

// Joins the two names with a dot, and count_calls compares the whole string, so a test must ask
// for exactly "sound_manager.play_sound".
void record_call(const char* module, const char* function)
{
    calls.push_back(std::string(module) + "." + function);
}

int count_calls(const std::string& name)
{
    return static_cast<int>(std::count(calls.begin(), calls.end(), name));
}

TEST(ProjectileRecords, ByteSwapProgramsCoverTheirRecords)
{
    EXPECT_EQ(byte_swap_program_size(projectile_definition_byte_swap.codes), 256);
    EXPECT_EQ(byte_swap_program_size(projectile_group_definition_byte_swap.codes), 512);
    projectile_definition record = {};
    record.flags = 0x01020304;
    record.target_search_radius = 0x0506;
    // Reserved bytes and run-time indices must pass through unchanged, while the stored fields
    // around them are reversed. One value of each kind is set to tell them apart.
    record.reserved_142[0] = 0x77;
    record.object_definition_index = 0x1234;
    byte_swap_data(projectile_definition_byte_swap.name, &record, sizeof record, 1,
                   projectile_definition_byte_swap.codes);
    EXPECT_EQ(record.flags, 0x04030201u);
    EXPECT_EQ(record.target_search_radius, 0x0605);
    EXPECT_EQ(record.reserved_142[0], 0x77);
    EXPECT_EQ(record.object_definition_index, 0x1234); // run time, not swapped
    projectile_group_definition group = {};
    // Part 14 is the last of the 15 a group may use. A swap program that repeats too few times
    // would leave its chance at 0x0102.
    group.parts[14].chance = 0x0102;
    group.parts[14].projectile_index = 0x0304;
    byte_swap_data(projectile_group_definition_byte_swap.name, &group, sizeof group, 1,
                   projectile_group_definition_byte_swap.codes);
    EXPECT_EQ(group.parts[14].chance, 0x0201);
    EXPECT_EQ(group.parts[14].projectile_index, 0x0304);
}

// Detonations, removals and settling are told apart by what they leave: the
// detonation group throws a "spark", the removal group an "ash", the remains
// are a "cinder"; all three wait a thousand ticks where they are thrown.
class Projectiles : public WorldTest
{
  protected:
    // Definition indices, not projectile indices. They hold only until reset_world, after which
    // add_standard_definitions must assign them again.
    int16_t spark = -1, ash = -1, cinder = -1, burst = -1, scatter = -1;

    void SetUp() override
    {
        WorldTest::SetUp();
        calls.clear();
        add_standard_definitions();
    }

    // The three projectiles come before the groups, because a group is built with the index of the
    // piece it throws. Tests that call reset_world call this again before going on.
    void add_standard_definitions()
    {
        projectile_definition waiting = projectile_record();
        // The long delay keeps thrown pieces from moving, landing or ending during a short test,
        // so counting them afterwards tells how often they were thrown.
        waiting.launch_delay = 1000;
        spark = add_projectile_definition('sprk', waiting);
        ash = add_projectile_definition('ash ', waiting);
        cinder = add_projectile_definition('cndr', waiting);
        burst = add_group('brst', spark, 1);
        scatter = add_group('sctr', ash, 1);
    }

    void TearDown() override
    {
        set_stand_in_observer_for_testing(nullptr);
        WorldTest::TearDown();
    }

    // A default projectile whose end can be read from what it leaves: a spark for a detonation, an
    // ash for a removal. Remains are not set here; the decision test adds them.
    projectile_definition thrown() const
    {
        projectile_definition definition = projectile_record();
        definition.detonation_group_index = burst;
        definition.removal_group_index = scatter;
        return definition;
    }

    // The clock moves after the update, so the first update after a launch still sees the game
    // time of the launch.
    static void run_ticks(int32_t ticks)
    {
        for (int32_t tick = 0; tick < ticks; tick++) {
            update_projectiles();
            current_game_data->game_time++;
        }
    }
};

// What one projectile did over some ticks.
struct decision_case
{
    const char* name;
    // Applied to a fresh thrown() record that already has its remains, so a case states only what
    // differs from a projectile that detonates on contact.
    std::function<void(projectile_definition*)> change;
    world_point3d origin;
    vector3d      velocity;
    uint16_t      launch_flags;
    int32_t       ticks;
    int32_t       sparks, ashes; // detonations and removals seen
    bool          lives;         // the projectile is still there
    bool          item;          // its object became an item
};

TEST_F(Projectiles, EachTickChoosesOneEndAndTheLaterChoiceWins)
{
    // Starting at height 10 with a vertical speed of -20 brings a projectile to the ground in the
    // first tick. Starting at height 1000 keeps the ground out of the cases about lifetime and
    // launch flags.
    const decision_case cases[] = {
        {"a contact detonates", [](projectile_definition*) {}, {5000, 5000, 10}, {0, 0, -20}, 0,
         1, 1, 0, false, false},
        {"a contact that fails its chance flies on",
         [](projectile_definition* d) { d->contact_detonation_chance = 0; }, {5000, 5000, 10},
         {0, 0, -20}, 0, 1, 0, 0, true, false},
        {"coming to rest detonates with 0x20",
         [](projectile_definition* d) {
             // The chance of 0 turns off the contact detonation, which would otherwise end the
             // projectile first and hide what coming to rest does.
             d->contact_detonation_chance = 0;
             d->flags = projectile_detonates_at_rest;
         },
         {5000, 5000, 1}, {1, 0, -1}, 0, 1, 1, 0, false, false},
        {"settling with 0x100 wins over 0x20",
         [](projectile_definition* d) {
             // Both flags apply on the same tick. No spark and an item left behind show that
             // settling was chosen last and replaced the detonation.
             d->contact_detonation_chance = 0;
             d->flags = projectile_detonates_at_rest | projectile_becomes_item;
         },
         {5000, 5000, 1}, {1, 0, -1}, 0, 1, 0, 0, false, true},
        {"the end of the lifetime detonates",
         [](projectile_definition* d) { d->lifetime = 3; }, {5000, 5000, 1000}, {0, 0, 0}, 0, 3,
         1, 0, false, false},
        {"with 0x1000 the end of the lifetime removes",
         [](projectile_definition* d) {
             // The same lifetime as in the case before, so only the flag turns the spark into an
             // ash.
             d->lifetime = 3;
             d->flags = projectile_removed_at_end_of_life;
         },
         {5000, 5000, 1000}, {0, 0, 0}, 0, 3, 0, 1, false, false},
        {"the detonate flag of the launch detonates on the first update",
         [](projectile_definition*) {}, {5000, 5000, 1000}, {0, 0, 0}, projectile_flag_detonate,
         1, 1, 0, false, false},
        {"a harmless projectile never detonates",
         [](projectile_definition*) {}, {5000, 5000, 1000}, {0, 0, 0},
         projectile_flag_detonate | projectile_flag_harmless, 1, 0, 0, true, false},
        {"a harmless scorching projectile detonates, throwing harmless pieces",
         [](projectile_definition* d) { d->flags = projectile_scorches; }, {5000, 5000, 1000},
         {0, 0, 0}, projectile_flag_detonate | projectile_flag_harmless, 1, 1, 0, false, false},
        {"a dud runs the removal group and the remains instead",
         [](projectile_definition* d) { d->dud_chance = 0xFFFF; }, {5000, 5000, 10}, {0, 0, -20},
         0, 1, 0, 1, false, false},
        {"a slow contact of damage type 4 never detonates",
         [](projectile_definition* d) { d->damage.type = damage_type_slow_contact; },
         {5000, 5000, 10}, {15, -15, -20}, 0, 1, 0, 0, true, false},
        {"a fast one of damage type 4 does",
         [](projectile_definition* d) { d->damage.type = damage_type_slow_contact; },
         {5000, 5000, 10}, {40, 0, -20}, 0, 1, 1, 0, false, false},
        {"a strike without a target is discarded without detonating",
         [](projectile_definition* d) { d->flags = projectile_strikes_at_launch; },
         {5000, 5000, 10}, {0, 0, 0}, 0, 0, 0, 0, false, false},
    };
    for (const decision_case& c : cases) {
        SCOPED_TRACE(c.name);
        projectile_definition definition = thrown();
        definition.remains_index = cinder;
        c.change(&definition);
        int16_t type = add_projectile_definition('thrn', definition);
        projectile_launch request = launch_of(type, c.origin, c.velocity);
        request.flags = c.launch_flags;
        int16_t index = new_projectile(&request);
        // Taken before the ticks run, because the projectile may be gone afterwards while its
        // object lives on as an item. A projectile that strikes at launch returns -1 and has no
        // object to look up.
        int16_t object = index == -1 ? int16_t{-1} : get_projectile(index)->object_index;
        run_ticks(c.ticks);
        EXPECT_EQ(count_projectiles(spark), c.sparks);
        EXPECT_EQ(count_projectiles(ash), c.ashes);
        EXPECT_EQ(count_projectiles(cinder), c.ashes); // the remains go with a removal
        EXPECT_EQ(count_projectiles(type), c.lives ? 1 : 0);
        // The object may have been deleted with its projectile, so a null result counts as "not an
        // item".
        const object_data* left = get_object(object);
        EXPECT_EQ(left && left->owner_kind == object_owner_item, c.item);
        if (c.item) {
            EXPECT_EQ(left->owner_index, type);
            EXPECT_EQ(left->flags & 0x110u, 0x110u);
        }
        // Removes the pieces and definitions of this case. The next case counts from zero and
        // needs new indices for spark, ash, burst and scatter.
        reset_world();
        add_standard_definitions();
    }
}

// One contact with two outcomes: chance 0xFFFF detonates and must suppress the contact sound,
// while chance 0 lets the projectile fly on and must play it once.
TEST_F(Projectiles, TheContactSoundIsNotPlayedOnATickOfDetonation)
{
    projectile_definition definition = thrown();
    definition.contact_sound_index = 5;
    set_stand_in_observer_for_testing(record_call);
    set_sound_call_observer_for_testing(record_call);
    for (uint16_t chance : {uint16_t{0xFFFF}, uint16_t{0}}) {
        SCOPED_TRACE(chance);
        definition.contact_detonation_chance = chance;
        // The two passes use different tags, so the second chance gets a definition of its own.
        int16_t type = add_projectile_definition(chance ? 'loud' : 'quit', definition);
        // Emptied just before the launch, so only calls from the launch and its single tick are
        // counted.
        calls.clear();
        launch(type, {5000, 5000, 10}, {0, 0, -20});
        run_ticks(1);
        EXPECT_EQ(count_calls("sound_manager.play_sound"), chance ? 0 : 1);
    }
    set_sound_call_observer_for_testing(nullptr);
}

// An interval of 0 does not mean a piece on each tick. Pieces appear on ticks 2, 4 and 6, which
// gives the running counts 0, 1, 1, 2, 2, 3.
TEST_F(Projectiles, AContrailIntervalOf0GivesAContrailEverySecondTick)
{
    projectile_definition definition = thrown();
    definition.contrail = 'ctrl';
    // The ash waits where it is left, so the count only grows and each rise marks a tick that made
    // a contrail.
    definition.contrail_index = ash;
    definition.contrail_interval = 0;
    int16_t type = add_projectile_definition('trai', definition);
    launch(type, {5000, 5000, 3000}, {0, 0, 0});
    int32_t seen[6];
    for (int32_t& count : seen) {
        run_ticks(1);
        count = count_projectiles(ash);
    }
    const int32_t expected[6] = {0, 1, 1, 2, 2, 3};
    for (int n = 0; n < 6; n++)
        EXPECT_EQ(seen[n], expected[n]) << "tick " << n + 1;
}

// The contrail names a tag that did not resolve. The counter must advance as if pieces had been
// made, so the limit is used up in the same way.
TEST_F(Projectiles, AnUnresolvedContrailStillCountsAndDraws)
{
    projectile_definition definition = thrown();
    definition.contrail = 'gone';
    definition.contrail_index = -1;
    definition.contrail_interval = 0;
    definition.contrail_limit = 2;
    int16_t  index = launch(add_projectile_definition('trai', definition), {5000, 5000, 3000});
    run_ticks(6);
    // With interval 0 the contrail is due on ticks 2, 4 and 6. The limit of 2 stops the third, and
    // the single object counted below is the projectile itself.
    EXPECT_EQ(get_projectile(index)->contrails_made, 2);
    EXPECT_EQ(count_objects(), 1);
}

TEST_F(Projectiles, AGuidedProjectileDetonates64BeyondItsClosestApproach)
{
    object_definition weightless = default_object_definition();
    // Without gravity the projectile keeps its 40 units a tick, so its distance past the target
    // can be worked out exactly.
    weightless.gravity = 0;
    projectile_definition definition = thrown();
    // Surviving the detonation keeps the projectile's slot valid, so its stopped velocity can be
    // read afterwards.
    definition.flags = projectile_guided | projectile_survives_detonation;
    definition.object_definition_index = add_object_definition('wtls', weightless);
    projectile_launch request =
        launch_of(add_projectile_definition('gide', definition), {2000, 5000, 3000}, {40, 0, 0});
    request.flags = projectile_flag_target_point;
    // The target lies 3000 below the flight path, yet the closest approach counts as 0: only the
    // horizontal distance matters.
    request.target_point = {3000, 5000, 0};
    int16_t index = new_projectile(&request);
    // From x = 2000 at 40 a tick, the target at 3000 is reached after 25 ticks. Tick 26 is 40 past
    // it, under the 64 needed, and tick 27 is 80 past it.
    run_ticks(26); // at 3040: 40 beyond the closest approach (0)
    EXPECT_EQ(count_projectiles(spark), 0);
    run_ticks(1);  // at 3080
    EXPECT_EQ(count_projectiles(spark), 1);
    const object_data* object = get_object(get_projectile(index)->object_index);
    EXPECT_EQ(object->velocity.i, 0);
    EXPECT_EQ(object->velocity.j, 0);
    EXPECT_EQ(get_projectile(index)->kept_speed, 0);
}

// A lifetime of 0 is not "ends at once" and not "endless". It acts like a 16-bit count that passes
// through all its values: the projectile outlives 65535 updates and is removed by the next.
TEST_F(Projectiles, ALifetimeOf0LastsFor65536Ticks)
{
    projectile_definition definition = thrown();
    definition.lifetime = 0;
    definition.flags = projectile_removed_at_end_of_life;
    int16_t index = launch(add_projectile_definition('long', definition), {5000, 5000, 0});
    // Set at rest by hand so that only the lifetime can end it; it starts on the ground, where a
    // contact would detonate it.
    get_object(get_projectile(index)->object_index)->flags |= object_flag_at_rest;
    run_ticks(65535);
    EXPECT_EQ(count_projectiles(ash), 0);
    run_ticks(1);
    EXPECT_EQ(count_projectiles(ash), 1);
}

// The chance test includes equality, so a chance of 0 still succeeds for one draw in 65536. Other
// tests use 0 as "practically never", which this rare case limits.
TEST_F(Projectiles, AChanceOf0SucceedsOnADrawOf0)
{
    uint32_t seed = 1;
    // Looks for a seed whose first draw is 0. The loop has no bound and relies on the generator
    // giving 0 first for some seed.
    for (;; seed++) {
        set_random_seed(seed);
        if (global_random() == 0)
            break;
    }
    projectile_definition definition = thrown();
    definition.contact_detonation_chance = 0;
    int16_t type = add_projectile_definition('zero', definition);
    set_random_seed(seed);
    launch(type, {5000, 5000, 10}, {0, 0, -20}); // no draws: nothing random in it
    // Seeded again so that the 0 is the first draw of the tick, the one that decides the contact.
    set_random_seed(seed);
    run_ticks(1);
    EXPECT_EQ(count_projectiles(spark), 1);
}

// The launch is harmless, and a harmless projectile does not normally detonate. A spark therefore
// shows that reaching the end of the animation cleared the flag first.
TEST_F(Projectiles, TheEndOfTheSequenceOrOfTheFadeClearsHarmlessAndDetonates)
{
    int16_t collection = load_test_artwork();
    ASSERT_NE(collection, -1);
    for (uint32_t flag : {uint32_t{projectile_detonates_at_sequence_end},
                          uint32_t{projectile_detonates_at_fade_end}}) {
        SCOPED_TRACE(flag);
        projectile_definition definition = projectile_record(collection);
        definition.detonation_group_index = burst;
        definition.flags = flag;
        definition.flight_sequence = flag == projectile_detonates_at_fade_end
                                         ? int16_t{fade_sequence}
                                         : int16_t{flight_sequence};
        projectile_launch request =
            launch_of(add_projectile_definition('anim', definition), {5000, 5000, 0});
        request.flags = projectile_flag_harmless;
        int16_t index = new_projectile(&request);
        object_data* object = get_object(get_projectile(index)->object_index);
        // At rest on the ground, it is ended by its animation and not by a contact.
        object->flags |= object_flag_at_rest;
        // A launch may begin at a random frame and tick. Both go back to 0 so that the number of
        // ticks to the end is fixed.
        object->frame = 0, object->tick = 0;
        // The flight sequence has 4 frames of 2 ticks, so it ends on tick 8; the fade ends on tick
        // 11. Checking one tick earlier pins the exact moment.
        int32_t ticks = flag == projectile_detonates_at_fade_end ? 11 : 8;
        run_ticks(ticks - 1);
        EXPECT_EQ(count_projectiles(spark), 0);
        run_ticks(1);
        EXPECT_EQ(count_projectiles(spark), 1);
        reset_world();
        add_standard_definitions();
        // The reset also drops the artwork, and the next pass builds its definition from the new
        // collection index.
        collection = load_test_artwork();
    }
}

// Fixes the order in which a launch uses the random generator. Moving, adding or dropping a draw
// shifts the later ones, and with them the outcome of anything replayed from a seed.
TEST_F(Projectiles, ALaunchMakesItsDrawsInOrder)
{
    int16_t collection = load_test_artwork();
    object_definition body = default_object_definition();
    // The random ranges here and below are non-zero and both random flags are set, because a
    // launch with nothing random in it takes no draws.
    body.scale_random = 100;
    body.vitality_random = 10;
    projectile_definition definition = projectile_record(collection);
    definition.object_definition_index = add_object_definition('body', body);
    definition.speed_scale_random = 64;
    definition.velocity_spread = 3;
    definition.lifetime_random = 50;
    definition.animation_rate_random = 32;
    definition.flags = projectile_random_backwards | projectile_random_mirror;
    int16_t type = add_projectile_definition('draw', definition);
    uint32_t seed = get_random_seed();
    int16_t  index = launch(type, {5000, 5000, 500}, {100, -100, 50});
    // Recovers the draws made since the saved seed. An unmatched replay would make the values
    // below meaningless, so it stops the test.
    random_replay replay = replay_draws(seed);
    ASSERT_TRUE(replay.matched);
    ASSERT_EQ(replay.draws.size(), 14u);
    const std::vector<uint16_t>& d = replay.draws;
    const object_data* object = get_object(get_projectile(index)->object_index);
    EXPECT_EQ(object->scale, 256 + ((100 * d[0]) >> 16));
    // One factor from 256 to 319 scales all three axes, so the direction is kept before the spread
    // is added.
    int32_t speed = 256 + ((64 * d[1]) >> 16);
    // A spread of 3 gives 2 * 3 + 1 = 7 values, from -3 to 3, drawn separately for each axis.
    EXPECT_EQ(object->velocity.i, ((100 * speed) >> 8) + ((7 * d[2]) >> 16) - 3);
    // The shift rounds down, not toward zero: at speed 300 the product -30000 becomes -118, while
    // the positive axis gives 117.
    EXPECT_EQ(object->velocity.j, ((-100 * speed) >> 8) + ((7 * d[3]) >> 16) - 3);
    EXPECT_EQ(object->velocity.k, ((50 * speed) >> 8) + ((7 * d[4]) >> 16) - 3);
    EXPECT_EQ(object->vitality, 256 + ((10 * d[5]) >> 16));
    EXPECT_EQ(get_projectile(index)->lifetime, 1000 + ((50 * d[6]) >> 16));
    // d[7] the animation rate: 256 to 287 keeps two ticks a frame.
    EXPECT_EQ(object->ticks_per_frame, 2);
    // The artwork has 2 views, 4 frames and 2 ticks a frame, so the start is the remainder of
    // three separate draws. The flags after it each use the low bit of their own draw.
    EXPECT_EQ(object->view, d[8] % 2);
    EXPECT_EQ(object->frame, d[9] % 4);
    EXPECT_EQ(object->tick, d[10] % 2);
    EXPECT_EQ((object->flags & object_flag_plays_backwards) != 0, (d[11] & 1) != 0);
    EXPECT_EQ((object->flags & object_flag_mirrored) != 0, (d[12] & 1) != 0);
    EXPECT_EQ((object->flags & object_flag_mirrored_vertically) != 0, (d[13] & 1) != 0);
}

TEST_F(Projectiles, PiecesDrawChanceFractionYAndXInThatOrder)
{
    projectile_group_definition* group = static_cast<projectile_group_definition*>(
        get_definition(&projectile_group_definition_group, burst));
    // Edits the loaded group in place. Two pieces with a random height give four draws each:
    // chance, height fraction, y, then x.
    group->parts[0].count = 2;
    group->parts[0].height_fraction_random = 256;
    projectile_definition plain = projectile_record();
    group->parts[0].projectile_index = add_projectile_definition('pece', plain);
    // An object with radius 40 and height 100 is the place of the detonation. Pieces are spread
    // over its extent and not at the single point of the request.
    int16_t place = place_object(5000, 6000, 100, -1, 40, 100);
    get_object(place)->bottom = -10;
    projectile_group_detonation request = {};
    request.group = burst;
    request.place_object = place;
    request.source_object = request.owner = -1;
    request.point = {5000, 6000, 100};
    uint32_t seed = get_random_seed();
    detonate_projectile_group(&request);
    random_replay replay = replay_draws(seed);
    ASSERT_TRUE(replay.matched);
    ASSERT_EQ(replay.draws.size(), 8u);
    int32_t piece = 0;
    // Reads the slots in rising order and takes that as the order of throwing. This holds because
    // no other projectile exists when the group detonates.
    for (int16_t index = 0; index < maximum_projectiles; index++) {
        const projectile_data* projectile = get_projectile(index);
        if (!projectile)
            continue;
        const std::vector<uint16_t>& d = replay.draws;
        // Piece 0 uses draws 0 to 3 and piece 1 draws 4 to 7. The first of each four is the
        // chance.
        size_t first = size_t(4 * piece++);
        const object_data* object = get_object(projectile->object_index);
        int32_t fraction = (256 * d[first + 1]) >> 16;
        // The offset spans -40 to 39 around the centre, so y runs from 5960 to 6039.
        EXPECT_EQ(object->position.y, 6000 - 40 + ((80 * d[first + 2]) >> 16));
        EXPECT_EQ(object->position.x, 5000 - 40 + ((80 * d[first + 3]) >> 16));
        // The bottom of -10 enters twice, so the lowest piece starts at 100 - 20 = 80. The span is
        // 100 + 10 = 110, and a fraction of 255 adds 109, which gives 189 at most.
        EXPECT_EQ(object->position.z, 100 + 2 * -10 + ((110 * fraction) >> 8));
        // A force of 0 without given velocity: the pieces start motionless.
        EXPECT_EQ(object->velocity.i, 0);
        EXPECT_EQ(object->velocity.j, 0);
        EXPECT_EQ(object->velocity.k, 0);
    }
    EXPECT_EQ(piece, 2);
}

TEST_F(Projectiles, AHarmlessRequestThrowsItsPiecesWithoutEffectOrSound)
{
    auto* group = static_cast<projectile_group_definition*>(
        get_definition(&projectile_group_definition_group, burst));
    // This test starts the mesh effects itself, and ends them itself on its last line.
    initialize_mesh_effects();
    initialize_mesh_effects_for_new_map();
    mesh_effect_definition wave = {};
    wave.radius = 1024;
    wave.ring_segments = 1;
    wave.camera_shake = -1;
    group->mesh_effect_index = add_definition(&mesh_effect_definition_group, 'wave', &wave);
    // The definition is added from memory and not loaded from a tag, so it is marked ready by
    // hand.
    mark_definition_ready(&mesh_effect_definition_group, group->mesh_effect_index);
    group->sound_index = 4;
    group->local_projectile_group_index = add_local_group_definition('lpg1', local_group_record());
    int16_t place = place_object(5000, 6000, 100);
    set_stand_in_observer_for_testing(record_call);
    set_sound_call_observer_for_testing(record_call);
    // The normal request comes first. Effects and pieces stay between the passes, so the harmless
    // pass is judged by what it adds.
    for (uint32_t flags : {0u, uint32_t{detonation_harmless}}) {
        SCOPED_TRACE(flags);
        calls.clear();
        projectile_group_detonation request = {};
        request.flags = flags;
        request.group = burst;
        request.place_object = place;
        request.source_object = request.owner = -1;
        detonate_projectile_group(&request);
        int32_t waves = 0;
        for (int16_t index = 0; index < maximum_mesh_effects; index++)
            waves += get_mesh_effect(index) != nullptr;
        // Still 1 after the harmless pass: the wave is the one from the first request. The local
        // projectile group, in contrast, is created both times.
        EXPECT_EQ(waves, 1);
        EXPECT_EQ(count_calls("sound_manager.play_sound"), flags ? 0 : 1);
        EXPECT_EQ(count_local_projectile_groups(), flags ? 2 : 1);
    }
    set_sound_call_observer_for_testing(nullptr);
    EXPECT_EQ(count_projectiles(spark), 2);
    dispose_mesh_effects_for_map();
}

TEST_F(Projectiles, WithKeepTheProjectileGoesOn)
{
    int16_t index = launch(add_projectile_definition('keep', thrown()), {5000, 5000, 500});
    // The last argument is the keep: the group is thrown, but the projectile stays with no
    // detonation pending. The second call, without it, throws the group again and removes the
    // projectile.
    detonate_projectile(nullptr, 0, index, -1, true);
    ASSERT_NE(get_projectile(index), nullptr);
    EXPECT_EQ(get_projectile(index)->flags & projectile_flag_detonate, 0);
    EXPECT_EQ(count_projectiles(spark), 1);
    detonate_projectile(nullptr, 0, index, -1, false);
    EXPECT_EQ(get_projectile(index), nullptr);
    EXPECT_EQ(count_projectiles(spark), 2);
}

// Markers of type 9.
class ProjectileMarkers : public Projectiles
{
  protected:
    // The marker code works on these two directly: the tests read the count and the created index
    // back from them. They must stay alive while they are set as the marker list.
    marker_palette_entry palette[1] = {};
    marker_data          marker = {};

    // Clears both records on each call, so counts and results do not carry over. Returns what the
    // marker created, an object index and not a projectile index, or -1.
    int16_t place(int16_t definition, uint32_t flags, int16_t velocity_z)
    {
        palette[0] = {};
        palette[0].type = marker_type_projectile;
        palette[0].definition_index = definition;
        marker = {};
        marker.flags = flags;
        marker.type = marker_type_projectile;
        marker.identifier = 1005;
        marker.position = {5000, 5000, 0};
        marker.velocity[2] = velocity_z;
        marker.created_index = -1;
        set_marker_list(palette, 1, &marker, 1);
        return new_projectile_from_marker(&marker);
    }

    void TearDown() override
    {
        // Takes the list away before the rest of the world is torn down, since the fixture owns
        // the memory behind it.
        set_marker_list(nullptr, 0, nullptr, 0);
        Projectiles::TearDown();
    }
};

TEST_F(ProjectileMarkers, AnItemMarkerSettlesAtOnceAndOthersStayProjectiles)
{
    projectile_definition definition = thrown();
    int16_t plain = add_projectile_definition('plan', definition);
    definition.flags = projectile_animates_at_rest;
    int16_t animated = add_projectile_definition('anim', definition);
    // A marker becomes an item at once only if it is motionless, its definition does not animate
    // at rest and flag 0x4 is not set. Each row after the first breaks one of these.
    const struct
    {
        int16_t  definition;
        uint32_t flags;
        int16_t  velocity_z;
        uint8_t  owner_kind;
    } cases[] = {{plain, 0, 0, object_owner_item},
                 {plain, 0, 30, object_owner_projectile},
                 {animated, 0, 0, object_owner_projectile},
                 {plain, 0x4, 0, object_owner_projectile}};
    for (const auto& c : cases) {
        int16_t object = place(c.definition, c.flags, c.velocity_z);
        ASSERT_NE(object, -1);
        EXPECT_EQ(get_object(object)->owner_kind, c.owner_kind);
        EXPECT_EQ(get_object(object)->identifier, 1005);
        EXPECT_EQ(marker.created_index, object);
        EXPECT_EQ(marker.created_identifier, 1005);
        EXPECT_EQ(palette[0].count, 1);
        delete_object(object);
        reset_world();
        add_standard_definitions();
        // The table copied the indices at the start, so after a reset the definitions must be
        // added in the same order to get the same numbers. The definition variable still has the
        // animation flag, hence the fresh thrown() for the plain one.
        plain = add_projectile_definition('plan', thrown());
        animated = add_projectile_definition('anim', definition);
    }
}

// Flag 0x4 does not detonate during creation: the object exists first, and the next update ends it
// and throws the spark.
TEST_F(ProjectileMarkers, AMarkerWithFlag4DetonatesOnItsFirstUpdate)
{
    int16_t object = place(add_projectile_definition('bomb', thrown()), 0x4, 0);
    ASSERT_NE(object, -1);
    run_ticks(1);
    EXPECT_EQ(get_object(object), nullptr);
    EXPECT_EQ(count_projectiles(spark), 1);
}

TEST_F(ProjectileMarkers, AMarkerWithoutAReadyDefinitionCreatesNothing)
{
    EXPECT_EQ(place(-1, 0, 0), -1);
    EXPECT_EQ(count_objects(), 0);
    // The palette count follows what was really created, so a refused marker must not raise it.
    EXPECT_EQ(palette[0].count, 0);
}

// Definitions read from tags.
class ProjectileTags : public Projectiles
{
  protected:
    // Takes the definition by value because it is swapped into stored order in place. A smaller
    // size writes only the first bytes and so makes a truncated tag.
    static void add_projectile_tag(tag tag_id, projectile_definition definition,
                                   size_t size = sizeof(projectile_definition))
    {
        byte_swap_data(projectile_definition_byte_swap.name, &definition, sizeof definition, 1,
                       projectile_definition_byte_swap.codes);
        add_tag('proj', tag_id, &definition, size);
    }

    // The references set to 0 need no tags. The body is still named, so a test must add the 'obje'
    // tag for this record to load.
    static projectile_definition stored_record()
    {
        projectile_definition definition = projectile_record();
        definition.object_definition = 'obje';
        definition.artifact = definition.projectile_group = definition.geometry = 0;
        definition.local_projectile_group = 0;
        return definition;
    }
};

TEST_F(ProjectileTags, TheLoadResolvesReferencesAndMarksRangedDamage)
{
    object_definition body = default_object_definition();
    add_tag('obje', 'obje', &body, sizeof body);
    projectile_definition definition = stored_record();
    // The reference points back to the definition being loaded. It must resolve to that same index
    // and not start the load again.
    definition.contrail = 'self'; // a projectile may leave itself as its contrail
    add_projectile_tag('self', definition);
    definition.contrail = NONE_TAG;
    definition.flags = projectile_strikes_at_launch;
    add_projectile_tag('strk', definition);
    int16_t self = get_definition_index(&projectile_definition_group, 'self');
    const projectile_definition* loaded = get_projectile_definition(self);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->contrail_index, self);
    EXPECT_NE(loaded->object_definition_index, -1);
    // The load sets this flag on the damage of a projectile that flies. A strike at launch is left
    // without it, as the second definition shows.
    EXPECT_EQ(loaded->damage.flags & damage_flag_second_general_factor,
              damage_flag_second_general_factor);
    EXPECT_EQ(loaded->removal_group_index, -1);
    const projectile_definition* strike =
        get_projectile_definition(get_definition_index(&projectile_definition_group, 'strk'));
    ASSERT_NE(strike, nullptr);
    EXPECT_EQ(strike->damage.flags & damage_flag_second_general_factor, 0);
}

TEST_F(ProjectileTags, BadDefinitionsAreRefused)
{
    object_definition body = default_object_definition();
    add_tag('obje', 'obje', &body, sizeof body);
    std::vector<uint8_t> artwork_bytes = write_collection(test_artwork());
    add_tag('.256', artwork, artwork_bytes.data(), artwork_bytes.size(), 4);
    projectile_definition missing_body = stored_record();
    missing_body.object_definition = 'none';
    add_projectile_tag('nobo', missing_body);
    projectile_definition bad_sequence = stored_record();
    bad_sequence.collection = artwork;
    // The artwork is present and has no sequence 9, so the refusal is about the sequence and not
    // about the collection.
    bad_sequence.flight_sequence = 9;
    add_projectile_tag('bseq', bad_sequence);
    add_projectile_tag('shrt', stored_record(), 200);
    for (tag tag_id : {'nobo', 'bseq', 'shrt'}) {
        SCOPED_TRACE(tag_to_string(tag_id));
        // Cleared for each tag, so the pending error below belongs to this definition and not to
        // the one before.
        clear_error();
        int16_t index = get_definition_index(&projectile_definition_group, tag_id);
        EXPECT_EQ(get_projectile_definition(index), nullptr);
        EXPECT_NE(get_pending_error_kind(), error_none);
    }
}

// A failed load leaves the palette entry at -1 with the error still pending. Creating from the
// marker afterwards must do nothing rather than use a definition that is not there.
TEST_F(ProjectileTags, AMarkerWhoseDefinitionFailedToLoadCreatesNothing)
{
    projectile_definition missing_body = stored_record();
    missing_body.object_definition = 'none';
    add_projectile_tag('nobo', missing_body);
    marker_palette_entry entry = {};
    entry.type = marker_type_projectile;
    entry.definition = 'nobo';
    marker_data marker = {};
    marker.type = marker_type_projectile;
    marker.position = {5000, 5000, 0};
    set_marker_list(&entry, 1, &marker, 1);
    resolve_projectile_marker(&entry);
    EXPECT_EQ(entry.definition_index, -1);
    EXPECT_NE(get_pending_error_kind(), error_none); // the map load fails on it
    EXPECT_EQ(new_projectile_from_marker(&marker), -1);
    EXPECT_EQ(count_objects(), 0);
    set_marker_list(nullptr, 0, nullptr, 0);
}

TEST_F(ProjectileTags, ShadeOnePiecesBecomeTheSubstituteOrNothingWhenItIsMissing)
{
    projectile_group_detonation request = {};
    request.flags = detonation_shade_1;
    request.group = burst;
    request.place_object = place_object(5000, 5000, 0);
    request.source_object = request.owner = -1;
    // No 'indc' tag: the map starts without an error and the piece is not
    // thrown.
    EXPECT_EQ(get_shade_1_substitute_definition(), -1);
    EXPECT_EQ(get_pending_error_kind(), error_none);
    detonate_projectile_group(&request);
    EXPECT_EQ(count_projectiles(spark), 0);

    object_definition body = default_object_definition();
    add_tag('obje', 'obje', &body, sizeof body);
    add_projectile_tag('indc', stored_record());
    // The substitute is looked up when a map starts, so adding the tag is not enough. The restart
    // also drops the old group and place, which is why both are set again in the request.
    reset_world();
    add_standard_definitions();
    int16_t substitute = get_shade_1_substitute_definition();
    ASSERT_NE(substitute, -1);
    request.group = burst;
    request.place_object = place_object(5000, 5000, 0);
    detonate_projectile_group(&request);
    EXPECT_EQ(count_projectiles(spark), 0);
    ASSERT_EQ(count_projectiles(substitute), 1);
    for (int16_t index = 0; index < maximum_projectiles; index++)
        if (const projectile_data* piece = get_projectile(index)) {
            // An exact comparison: the piece carries these two flags and no others, though the
            // request asked only for shade 1.
            EXPECT_EQ(piece->flags, projectile_flag_harmless | projectile_flag_shade_1);
            EXPECT_EQ(get_object(piece->object_index)->color_byte & 7, 1);
        }
}

TEST_F(ProjectileTags, AGroupWithAPartCountOutside0To15IsRefused)
{
    // 20 and -1 lie outside the range and must be refused before they are used to walk the parts;
    // 15 is the largest count that fits.
    for (int16_t count : {int16_t{20}, int16_t{-1}, int16_t{15}}) {
        SCOPED_TRACE(count);
        projectile_group_definition group = {};
        group.part_count = count;
        group.mesh_effect = group.sound = group.local_projectile_group = NONE_TAG;
        for (projectile_group_part& part : group.parts)
            part.projectile = 'sprk';
        byte_swap_data(projectile_group_definition_byte_swap.name, &group, sizeof group, 1,
                       projectile_group_definition_byte_swap.codes);
        tag tag_id = count == 15 ? 'full' : count == 20 ? 'many' : 'negt';
        add_tag('prgr', tag_id, &group, sizeof group);
        clear_error();
        int16_t index = get_definition_index(&projectile_group_definition_group, tag_id);
        if (count == 15) {
            ASSERT_NE(get_projectile_group_definition(index), nullptr);
            // The last part must be resolved too. 'sprk' is found because the fixture has already
            // added that definition.
            EXPECT_EQ(get_projectile_group_definition(index)->parts[14].projectile_index, spark);
        } else {
            EXPECT_EQ(get_projectile_group_definition(index), nullptr);
            EXPECT_EQ(get_pending_error_kind(), error_data_corrupted);
        }
    }
}

} // namespace
} // namespace projectiles_file
} // namespace object_tests
