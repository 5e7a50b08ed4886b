// Objects: creation, the cell lists, the physics step, shapes, animation,
// key points and damage.
#include "objects_fixture.h"

#include "base/stand_ins.h"
#include "sound/sound_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

namespace object_tests {
namespace {

using Objects = WorldTest;

// The fields chosen sit at the two ends of what the swap codes cover: gravity, the last of the
// multipliers and the threshold. Their two bytes differ, so a swap shows: 0x0102 must turn into
// 0x0201. The raw bytes must come through as they were.
TEST(ObjectDefinition, ConvertsEveryFieldToTheThresholdAndKeepsTheRawTail)
{
    // The codes must describe 64 bytes. A field added to the record or a changed code shifts this
    // size and would swap the wrong bytes of a tag.
    EXPECT_EQ(byte_swap_program_size(object_definition_byte_swap.codes), 64);
    object_definition record = {};
    record.gravity = 0x0102;
    record.damage_multipliers[15] = 0x0304;
    record.damage_threshold = 0x0506;
    record.raw[0] = 0x77;
    byte_swap_data(object_definition_byte_swap.name, &record, sizeof record, 1,
                   object_definition_byte_swap.codes);
    EXPECT_EQ(record.gravity, 0x0201);
    EXPECT_EQ(record.damage_multipliers[15], 0x0403);
    EXPECT_EQ(record.damage_threshold, 0x0605);
    EXPECT_EQ(record.raw[0], 0x77);
}

// One physics step from a prepared scene.
struct physics_case
{
    const char*   name;
    // Runs after reset_world, so it may change the mesh, the header or the cells freely. The
    // setups capture nothing; what they must hand back besides the mover goes through solids and
    // saved_normal.
    std::function<int16_t(WorldTest*)> setup; // returns the mover
    // The physics bits stand in the low half. The test adds the index in the high half itself,
    // since it is known only once the setup has run.
    uint32_t      result;                   // expected, with the index of the first object hit
    world_point3d position;
    vector3d      velocity;
    uint32_t      flags_set;   // expected among the flags afterwards
    uint32_t      flags_clear; // expected absent
};

// A definition that neither falls nor loses speed.
object_definition weightless()
{
    // Works on a copy of the default definition. An elasticity of 256 is a factor of 1, so a
    // bounce returns the whole speed (30 becomes -30) and the expected numbers need no rounding.
    object_definition definition = *get_object_definition(-1);
    definition.gravity = 0;
    definition.elasticity = 256;
    return definition;
}

// The velocity is written after creation because the placement made by place_object carries none.
// The result of get_object is used unchecked, so a free object slot is required.
int16_t mover(world_distance x, world_distance y, world_distance z, vector3d velocity,
              int16_t definition = -1)
{
    int16_t index = WorldTest::place_object(x, y, z, definition);
    get_object(index)->velocity = velocity;
    return index;
}

// Radius 50, bottom 0 and top 100 come from the defaults of place_object. The cases rely on them:
// two such objects touch sideways at a distance below 100.
int16_t solid(world_distance x, world_distance y, world_distance z)
{
    int16_t index = WorldTest::place_object(x, y, z);
    get_object(index)->flags |= object_flag_solid;
    return index;
}

// Indexes of the solid objects a case made, in creation order.
std::vector<int16_t> solids;
// The table entry that one case overwrites, kept so the loop can put it back. A z of 0 means
// nothing was saved.
precalculated_normal saved_normal;

// Each case runs one physics step on a new flat mesh. Three cases with the default definition
// share one sum: gravity takes 2 from k first, then the bounce halves it. The fall from 10 at -20
// thus becomes -22, is stopped at ground 0 and leaves at 11.
TEST_F(Objects, ThePhysicsStepSetsEachResultBitAsTheSceneDemands)
{
    const std::vector<physics_case> cases = {
        {"a fall on flat ground leaves at half the reflected speed",
         [](WorldTest*) { return mover(5000, 5000, 10, {0, 0, -20}); }, physics_ground_contact,
         {5000, 5000, 0}, {0, 0, 11}, 0, object_flag_at_rest},
        {"a slow landing comes to rest with flags 0x110",
         [](WorldTest*) { return mover(5000, 5000, 1, {1, 0, -1}); }, physics_ground_contact,
         {5001, 5000, 0}, {0, 0, 0}, object_flag_at_rest | object_flag_came_to_rest, 0},
        {"a vertical face bounces an elasticity of 0 with 192",
         [](WorldTest* test) {
             // The terrain's normals are never that steep; a model's face is.
             // Normal 255 stands in for one.
             auto* face = const_cast<precalculated_normal*>(get_precalculated_normal(255));
             // Must be read before the next line overwrites the entry. The table is shared by the
             // whole process, so an entry left changed would reach the later cases.
             saved_normal = *face;
             // The normal now points straight along x with no upward part, so the move of -10 in x
             // runs against the face.
             face->x = 16384, face->y = 0, face->z = 0;
             // Both bytes of the word become 255, so both triangles of the cell use the altered
             // normal. The mover stays in cell (9, 9): 5000 >> 9 and 4990 >> 9 are both 9.
             test->cells[size_t(9 + 9 * cells_per_side)].normal_indexes = 0xFFFF;
             object_definition still = *get_object_definition(-1);
             // With elasticity 0 the factor is 192 / 256. In x, 10 × 192 / 256 = 7.5 is cut to 7;
             // in z, gravity makes -10 into -12, and -12 × 192 / 256 = -9.
             still.elasticity = 0;
             return mover(5000, 5000, 0, {-10, 0, -10},
                          WorldTest::add_object_definition('stil', still));
         },
         physics_ground_contact, {4990, 5000, 0}, {7, 0, -9}, 0, object_flag_at_rest},
        {"a side hit pushes the mover to exactly 2r + 32",
         [](WorldTest*) {
             // The step carries the mover from 4880 to 4910, 90 from the centre and so inside the
             // 100 of both radii. It is put back to 2 × 50 + 32 = 132 away, at 4868, with its
             // speed fully reversed.
             solids = {solid(5000, 5000, 0)};
             return mover(4880, 5000, 0, {30, 0, 0},
                          WorldTest::add_object_definition('wtls', weightless()));
         },
         physics_object_hit, {5000 - 132, 5000, 0}, {-30, 0, 0}, 0, 0},
        {"landing on top of an object",
         [](WorldTest*) {
             // The top of this object is at 100. Gravity turns -60 into -62, which would bring the
             // mover to 88, so it is set on the top and leaves at 62 / 2 = 31.
             solids = {solid(5000, 5000, 0)};
             return mover(5000, 5000, 150, {0, 0, -60});
         },
         physics_object_hit, {5000, 5000, 100}, {0, 0, 31}, 0, 0},
        {"a hit from below",
         [](WorldTest*) {
             // The mover is 100 tall and starts at 100, so its head at 200 is below this object.
             // Gravity leaves 148 of the 150, enough to overlap, and half of that reversed is -74.
             solids = {solid(5000, 5000, 300)};
             return mover(5000, 5000, 100, {0, 0, 150});
         },
         physics_object_hit, {5000, 5000, 300}, {0, 0, -74}, 0, 0},
        {"the map edge clamps and negates that component",
         [](WorldTest*) {
             // The step would end at 980, below the 992 at which the edge holds the mover. Only i
             // is negated, and at elasticity 256 it keeps its full size.
             return mover(1000, 5000, 0, {-20, 0, 0},
                          WorldTest::add_object_definition('wtls', weightless()));
         },
         physics_map_edge, {992, 5000, 0}, {20, 0, 0}, 0, 0},
        {"a cell change",
         [](WorldTest*) {
             // Cells are 512 wide, so the border between columns 1 and 2 lies at 1024. The move
             // from 1023 to 1025 crosses it and touches nothing else.
             return mover(1023, 5000, 0, {2, 0, 0},
                          WorldTest::add_object_definition('wtls', weightless()));
         },
         physics_changed_cell, {1025, 5000, 0}, {2, 0, 0}, 0, 0},
        {"the ceiling of a map with mesh flag 0x02000000",
         [](WorldTest* test) {
             // The height counts for this case only together with the flag. Moving from 490 by 20
             // would reach 510, so the mover stops at 500 and its speed turns. reset_world clears
             // the header again for the next case.
             test->header.mesh_flags = mesh_flag_ceiling;
             test->header.ceiling_height = 500;
             return mover(5000, 5000, 490, {0, 0, 20},
                          WorldTest::add_object_definition('wtls', weightless()));
         },
         physics_ceiling_contact, {5000, 5000, 500}, {0, 0, -20}, 0, 0},
        {"entering the pond",
         [](WorldTest* test) {
             // The pond covers cells 8 to 11 both ways, so the mover in cell (9, 9) is over it. It
             // falls from 150 to 50, below the surface at 100, but its head at 50 + 100 = 150
             // stays out: in the media, not submerged.
             test->make_pond(8, 8, 12, 12, -200, 100);
             return mover(5000, 5000, 150, {0, 0, -100},
                          WorldTest::add_object_definition('wtls', weightless()));
         },
         physics_entered_media, {5000, 5000, 50}, {0, 0, -100}, object_flag_in_media,
         object_flag_submerged},
        {"sinking under the surface",
         [](WorldTest* test) {
             test->make_pond(8, 8, 12, 12, -200, 100);
             int16_t index = mover(5000, 5000, 150, {0, 0, -100},
                                   WorldTest::add_object_definition('wtls', weightless()));
             // mover offers no height, so it is lowered afterwards. After the same fall as in the
             // case before, the head is at 50 + 20 = 70, under the surface at 100, and the
             // submerged flag must appear too.
             get_object(index)->top = 20;
             return index;
         },
         physics_entered_media, {5000, 5000, 50}, {0, 0, -100},
         object_flag_in_media | object_flag_submerged, 0},
        {"leaving the pond",
         [](WorldTest* test) {
             test->make_pond(8, 8, 12, 12, -200, 100);
             int16_t index = mover(5000, 5000, 50, {0, 0, 100},
                                   WorldTest::add_object_definition('wtls', weightless()));
             // Setting the flags by hand gives the state an earlier step would have left. Without
             // them there would be nothing to leave, and the case checks that both are cleared
             // when z passes from 50 to 150.
             get_object(index)->flags |= object_flag_in_media | object_flag_submerged;
             return index;
         },
         physics_left_media, {5000, 5000, 150}, {0, 0, 100}, 0,
         object_flag_in_media | object_flag_submerged},
        {"a hovering definition climbs to its height by 32 a step",
         [](WorldTest*) {
             object_definition hover = *get_object_definition(-1);
             // Gravity stays at its default here, yet the expected velocity is 0: the climb moves
             // the position directly and does not go through the velocity.
             hover.flags = object_definition_hovers;
             int16_t index = mover(5000, 5000, 300, {0, 0, 0},
                                   WorldTest::add_object_definition('hovr', hover));
             // The object was placed at 300 and is now 100 below that. One step may lift it by 32
             // only, to 232, and reports no result bit.
             get_object(index)->position.z = 200;
             return index;
         },
         0, {5000, 5000, 232}, {0, 0, 0}, 0, 0},
        {"a second object hit leaves the mover stuck where it was",
         [](WorldTest*) {
             // This object is made first but stored second, because the expected index is that of
             // element 0, the object hit first. Creation order plays no part in the check.
             int16_t second = solid(4900, 5050, 0);
             // The step to 5010 is 40 from the object at 5050, which pushes the mover to 5050 -
             // 132 = 4918. There it is about 53 from the object at (4900, 5050), a second hit, so
             // the step is undone and the velocity dropped.
             solids = {solid(5050, 5000, 0), second};
             return mover(5000, 5000, 0, {10, 0, 0},
                          WorldTest::add_object_definition('wtls', weightless()));
         },
         physics_object_hit | physics_second_object_hit, {5000, 5000, 0}, {0, 0, 0}, 0, 0},
    };
    for (const physics_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to come before the setup: it removes the objects of the last case and restores the
        // header and cells that case may have changed.
        reset_world();
        solids.clear();
        int16_t  index = c.setup(this);
        uint32_t expected = c.result;
        // at() throws if a case expects an object hit but its setup stored no solid, instead of
        // comparing with a stray index.
        if (c.result & physics_object_hit)
            expected |= uint32_t(solids.at(0)) << 16;
        EXPECT_EQ(update_object_physics(index), expected);
        const object_data* object = get_object(index);
        EXPECT_EQ(object->position.x, c.position.x);
        EXPECT_EQ(object->position.y, c.position.y);
        EXPECT_EQ(object->position.z, c.position.z);
        EXPECT_EQ(object->velocity.i, c.velocity.i);
        EXPECT_EQ(object->velocity.j, c.velocity.j);
        EXPECT_EQ(object->velocity.k, c.velocity.k);
        // The masks test just the named flags, so a case says nothing about the others. A mask of
        // 0 passes whatever the flags are.
        EXPECT_EQ(object->flags & c.flags_set, c.flags_set);
        EXPECT_EQ(object->flags & c.flags_clear, 0u);
        // A saved terrain normal has an upward part, so z tells whether this case replaced the
        // entry. Clearing the copy afterwards keeps later cases from writing it back again.
        if (saved_normal.z != 0)
            *const_cast<precalculated_normal*>(get_precalculated_normal(255)) = saved_normal;
        saved_normal = {};
    }
}

// The mover starts in column 1 (1023 >> 9) and the resident is in column 2 (1100 >> 9). The step
// must unlink the mover from one list and link it before the resident in the other; forgetting
// either half leaves it in two lists or none.
TEST_F(Objects, ACellChangeMovesTheObjectToTheHeadOfItsNewList)
{
    int16_t resident = place_object(1100, 5000, 0);
    int16_t index = mover(1023, 5000, 0, {2, 0, 0}, add_object_definition('wtls', weightless()));
    EXPECT_EQ(cell_list(1, 9), std::vector<int16_t>{index});
    EXPECT_TRUE(update_object_physics(index) & physics_changed_cell);
    EXPECT_TRUE(cell_list(1, 9).empty());
    EXPECT_EQ(cell_list(2, 9), (std::vector<int16_t>{index, resident}));
}

TEST_F(Objects, ThePlacementIsClampedIntoTheMap)
{
    // 32 cells of 512 make 16384, so valid coordinates run from 0 to 16383. The cases go past each
    // of the four edges, one of them by exactly one unit.
    const world_distance width = cells_per_side * 512;
    const struct
    {
        world_distance x, y, expected_x, expected_y;
    } cases[] = {{-100, 700, 0, 700}, {width, 700, width - 1, 700}, {700, -5, 700, 0},
                 {700, width + 9, 700, width - 1}};
    for (const auto& c : cases) {
        object_placement placement = {};
        placement.definition_index = -1;
        placement.position = {c.x, c.y, 0};
        placement.collection = -1;
        int16_t index = create_object(&placement);
        ASSERT_NE(index, -1);
        EXPECT_EQ(get_object(index)->position.x, c.expected_x);
        EXPECT_EQ(get_object(index)->position.y, c.expected_y);
        // The caller's placement is changed as well, so code that reads it after creation sees the
        // position really used.
        EXPECT_EQ(placement.position.x, c.expected_x); // written back
        EXPECT_TRUE(get_object(index)->flags & object_flag_no_shape);
        // The negation is done in 32 bits because index 0 gives -32768, whose negative does not
        // fit in 16. For index 3, 0x8003 is -32765 and the identifier is 32765.
        EXPECT_EQ(get_object(index)->identifier,
                  static_cast<int16_t>(-int32_t{static_cast<int16_t>(0x8000 + index)}));
    }
}

// The random stream is synchronised, so a draw too many or too few at creation would shift all
// later draws. The test therefore checks the number of draws as well as the value made from them.
TEST_F(Objects, CreationDrawsOnlyForARandomVitality)
{
    object_definition definition = *get_object_definition(-1);
    definition.vitality = 100;
    definition.vitality_random = 50;
    int16_t random = add_object_definition('rand', definition);
    definition.vitality_random = 0;
    int16_t fixed = add_object_definition('fixd', definition);

    uint32_t seed = get_random_seed();
    int16_t  index = place_object(5000, 5000, 0, random);
    random_replay replay = replay_draws(seed);
    ASSERT_TRUE(replay.matched);
    ASSERT_EQ(replay.draws.size(), 1u);
    // The draw is scaled as a 16-bit fraction: 32768 adds 25, and the largest draw, 65535, adds
    // 49, so 150 is never reached.
    EXPECT_EQ(get_object(index)->vitality, 100 + ((50 * replay.draws[0]) >> 16));
    EXPECT_EQ(get_object(index)->maximum_vitality, get_object(index)->vitality);

    seed = get_random_seed();
    index = place_object(5000, 5000, 0, fixed);
    // An unchanged seed proves that no draw was made when the random part is 0.
    EXPECT_EQ(get_random_seed(), seed);
    EXPECT_EQ(get_object(index)->vitality, 100);
}

TEST_F(Objects, DuplicatingIntoAFullArrayChangesNothing)
{
    int16_t first = place_object(5000, 5000, 0);
    // Fills the remaining slots until creation fails. The fillers go to cell (17, 17), so the list
    // of cell (9, 9) holds only the first object and any stray link there is easy to see.
    while (place_object(9000, 9000, 0) != -1) {
    }
    std::vector<int16_t> before = cell_list(9, 9);
    EXPECT_EQ(duplicate_object(first), -1);
    EXPECT_EQ(cell_list(9, 9), before);
    // A duplicate is linked behind its original. A failed one must not have touched that link
    // before it found the array full.
    EXPECT_EQ(get_object(first)->next_object, -1);
}

// The copy shares the identifier of its original, so an identifier alone does not tell the two
// apart. The object held by the original is neither copied nor listed in the cell, since attached
// objects stand in no list.
TEST_F(Objects, ADuplicateFollowsItsOriginalWithoutBarsOrAttachment)
{
    int16_t original = place_object(5000, 5000, 0);
    int16_t held = place_object(5000, 5000, 0);
    attach_object(original, held);
    get_object(original)->flags |= object_flag_bars_drawn | object_flag_selection_drawn |
                                   object_flag_faint_bars | object_flag_solid;
    int16_t copy = duplicate_object(original);
    ASSERT_NE(copy, -1);
    EXPECT_EQ(cell_list(9, 9), (std::vector<int16_t>{original, copy}));
    EXPECT_EQ(get_object(copy)->identifier, get_object(original)->identifier);
    EXPECT_EQ(get_object(copy)->attached_object, -1);
    // Comparing the whole word, not single bits, shows that the solid flag is kept while the three
    // drawing flags are gone.
    EXPECT_EQ(get_object(copy)->flags, uint32_t{object_flag_solid});
}

// Every unattached object in exactly the list of its cell, attached ones in
// none.
void expect_cell_lists_hold(const WorldTest& test)
{
    // Counts how often each index turns up over the whole map. A count of 2 means an object linked
    // twice; 0 for an unattached one means it was lost from its list.
    std::vector<int> seen(maximum_objects, 0);
    for (int32_t y = 0; y < cells_per_side; y++)
        for (int32_t x = 0; x < cells_per_side; x++)
            for (int16_t index : test.cell_list(x, y)) {
                const object_data* object = get_object(index);
                // Returns from this helper only, not from the calling test. A null here means a
                // list still points at a deleted object.
                ASSERT_NE(object, nullptr);
                seen[size_t(index)]++;
                // A shift by 9 divides by the cell width of 512, which ties the list an object is
                // in to its position.
                EXPECT_EQ(object->position.x >> 9, x);
                EXPECT_EQ(object->position.y >> 9, y);
            }
    for (int16_t index = 0; index < maximum_objects; index++) {
        const object_data* object = get_object(index);
        if (!object) {
            EXPECT_EQ(seen[size_t(index)], 0);
            continue;
        }
        EXPECT_EQ(seen[size_t(index)], (object->flags & object_flag_attached) ? 0 : 1)
            << "object " << index;
    }
}

TEST_F(Objects, RandomCreationsDeletionsMovesCopiesAndAttachmentsKeepTheCellListsWhole)
{
    // The fixed seed makes the generator give the same numbers on each run, so a failure can be
    // repeated. It is separate from the game's own random stream.
    std::mt19937         generator(17);
    std::vector<int16_t> live;
    auto pick = [&]() { return live[generator() % live.size()]; };
    // Deleting or replacing an object also removes what is attached to it, so one call can empty
    // several slots. Without this, pick could return an index with no object, and the cases below
    // use the result of get_object unchecked.
    auto forget_gone = [&]() {
        std::erase_if(live, [](int16_t index) { return !get_object(index); });
    };
    for (int step = 0; step < 3000; step++) {
        // Below 4 live objects a creation is forced, so pick never divides by a size of 0. Values
        // 1 and 6 both delete, which holds the number of objects down.
        int choice = live.size() < 4 ? 0 : static_cast<int>(generator() % 7);
        switch (choice) {
        case 0: {
            // Gives 1000 to 14999, well inside the map's 0 to 16383, so the placement is not
            // clamped.
            int16_t index = place_object(static_cast<world_distance>(1000 + generator() % 14000),
                                         static_cast<world_distance>(1000 + generator() % 14000),
                                         0, -1, 40);
            if (index != -1) {
                get_object(index)->flags |= object_flag_solid;
                live.push_back(index);
            }
            break;
        }
        case 1: delete_object(pick()); break;
        case 2: {
            int16_t index = pick();
            object_data* object = get_object(index);
            // Speeds from -600 to 600 can exceed the cell width of 512, so a step may jump across
            // a whole cell and not just into a neighbour.
            object->velocity = {static_cast<int16_t>(static_cast<int>(generator() % 1201) - 600),
                                static_cast<int16_t>(static_cast<int>(generator() % 1201) - 600),
                                static_cast<int16_t>(generator() % 40)};
            // An attached object stands in no cell list, so it is not moved on its own; a step
            // would try to take it out of a list it is not in.
            if (!(object->flags & object_flag_attached))
                update_object_physics(index);
            break;
        }
        case 3: {
            int16_t copy = duplicate_object(pick());
            if (copy != -1)
                live.push_back(copy);
            break;
        }
        case 4: replace_object(pick(), pick()); break;
        case 5: {
            int16_t holder = pick(), index = pick();
            const object_data* h = get_object(holder);
            const object_data* o = get_object(index);
            // Both must be free of any attachment, as holder and as held. This rules out chains,
            // cycles and an object attached to itself.
            if (holder != index && h->attached_object == -1 && o->attached_object == -1 &&
                !(h->flags & object_flag_attached) && !(o->flags & object_flag_attached))
                attach_object(holder, index);
            break;
        }
        default: delete_object(pick()); break;
        }
        forget_gone();
    }
    expect_cell_lists_hold(*this);
    // Builds the lists anew from the objects. The same check must hold after it, so the lists kept
    // step by step and the rebuilt ones obey the same rule.
    rebuild_cell_object_lists();
    expect_cell_lists_hold(*this);
}

// The slot of a keeps its identity (identifier and charges) and takes body, vitality and place
// from b. Slot b and the object attached to it are gone afterwards, so indexes to them must not be
// used again.
TEST_F(Objects, ReplacingKeepsTheIdentifierAndChargesAndMovesToTheNewCell)
{
    int16_t a = place_object(1100, 1100, 0);
    int16_t b = place_object(5000, 5000, 0);
    int16_t held = place_object(5000, 5000, 0);
    attach_object(b, held);
    get_object(b)->vitality = 77;
    get_object(a)->charges = 2; // an item with charges left, taken over by a new body
    int16_t identifier = get_object(a)->identifier;
    replace_object(a, b);
    EXPECT_EQ(get_object(b), nullptr);
    EXPECT_EQ(get_object(held), nullptr);
    EXPECT_EQ(get_object(a)->identifier, identifier);
    EXPECT_EQ(get_object(a)->charges, 2);
    EXPECT_EQ(get_object(a)->vitality, 77);
    EXPECT_EQ(get_object(a)->attached_object, -1);
    EXPECT_TRUE(cell_list(2, 2).empty());
    EXPECT_EQ(cell_list(9, 9), std::vector<int16_t>{a});
}

// The observer receives just two names, so it logs into this shared list. The ObjectArtwork
// fixture empties it before each test.
std::vector<std::string> stand_in_calls;

// Joins the names as "module.function", the form that count_calls has to be given.
void record_stand_in_call(const char* module, const char* function)
{
    stand_in_calls.push_back(std::string(module) + "." + function);
}

int count_calls(const std::string& name)
{
    return static_cast<int>(std::count(stand_in_calls.begin(), stand_in_calls.end(), name));
}

// Adds the loaded test collection to the world, for tests that need real sequences, frames and
// sizes instead of the radius and top set by place_object.
class ObjectArtwork : public WorldTest
{
  protected:
    int16_t collection = -1;

    void SetUp() override
    {
        // The base must be set up first: loading the artwork writes a tag file and needs the
        // shapes already started.
        WorldTest::SetUp();
        collection = load_test_artwork();
        ASSERT_NE(collection, -1);
        stand_in_calls.clear();
    }

    void TearDown() override
    {
        // Removed before the base shuts its modules down, so that their calls are not logged.
        set_stand_in_observer_for_testing(nullptr);
        WorldTest::TearDown();
    }

    // Creates with the collection alone and then sets the shape, so the options decide which draws
    // are made. It goes past place_object, which would overwrite the size taken from the sequence.
    int16_t shaped_object(int16_t sequence, uint16_t options = 0, int16_t scale = 256)
    {
        object_placement placement = {};
        placement.definition_index = -1;
        placement.scale = scale;
        placement.position = {5000, 5000, 0};
        placement.collection = collection;
        int16_t index = create_object(&placement);
        set_object_shape(index, sequence, 256, 0, 0, options);
        return index;
    }
};

// Covers the number, the order and the use of the draws. A fixed choice, such as the loop frame,
// must win over a random one without using up a draw.
TEST_F(ObjectArtwork, ShapesDrawOnlyForTheOptionsGivenAndSizeTheObject)
{
    const struct
    {
        uint16_t options;
        int16_t  sequence;
        size_t   draws;
    } cases[] = {{0, flight_sequence, 0},
                 {shape_random_view, flight_sequence, 1},
                 {shape_random_frame, flight_sequence, 1},
                 {shape_random_tick, flight_sequence, 1},
                 {shape_random_view | shape_random_frame | shape_random_tick, flight_sequence, 3},
                 {shape_random_transfer_phase, fade_sequence, 1},
                 {shape_loop_frame | shape_random_frame, flight_sequence, 0},
                 // No view and no frame: view 0 and frame 0 without a draw.
                 {shape_random_view | shape_random_frame, empty_sequence, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        uint32_t      seed = get_random_seed();
        int16_t       index = shaped_object(c.sequence, c.options, 512);
        random_replay replay = replay_draws(seed);
        ASSERT_TRUE(replay.matched);
        ASSERT_EQ(replay.draws.size(), c.draws);
        const object_data* object = get_object(index);
        size_t next = 0;
        // The use of next fixes the order in which draws are taken: view, then frame, then tick.
        // The test on c.draws keeps the empty sequence, which asks for both but draws nothing,
        // from reading an empty list.
        uint16_t view_draw = (c.options & shape_random_view) && c.draws ? replay.draws[next++] : 0;
        uint16_t frame_draw = (c.options & shape_random_frame) && c.draws ? replay.draws[next++] : 0;
        uint16_t tick_draw = (c.options & shape_random_tick) ? replay.draws[next++] : 0;
        if (c.sequence == flight_sequence) {
            // A draw is reduced by the remainder: 2 views, 4 frames and 2 ticks per frame. A draw
            // of 7 gives view 1, frame 3 or tick 1.
            EXPECT_EQ(object->view, view_draw % 2);
            EXPECT_EQ(object->frame, (c.options & shape_loop_frame) ? 1 : frame_draw % 4);
            EXPECT_EQ(object->tick, tick_draw % 2);
            EXPECT_EQ(object->radius, 80); // 40 at double scale
            EXPECT_EQ(object->top, 160);
        } else if (c.sequence == empty_sequence) {
            EXPECT_EQ(object->view, 0);
            EXPECT_EQ(object->frame, 0);
        } else {
            EXPECT_EQ(object->transfer_mode, 5);
            EXPECT_EQ(object->transfer_period, 10);
            EXPECT_EQ(object->transfer_phase, replay.draws[0] % 10);
        }
        EXPECT_FALSE(object->flags & object_flag_no_shape);
    }
}

// One animation tick from a prepared state.
struct animation_case
{
    const char* name;
    int16_t     sequence;
    uint32_t    flags;
    uint8_t     frame, tick, mode, phase, period;
    uint8_t     expected_frame, expected_tick, expected_mode, expected_phase, expected_period;
    uint32_t    events;
};

// In the expected values the tick counts down. A 0 stands for the full 2 ticks and becomes 1; a 1
// runs out, so the frame changes and the tick is loaded with 2 again. Frames and transfers move on
// in the same call, and their events are left in the flags.
TEST_F(ObjectArtwork, AnAnimationTickStepsFramesAndTransfersWithTheirEvents)
{
    const animation_case cases[] = {
        {"a tick inside a frame", flight_sequence, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0},
        {"a new frame", flight_sequence, 0, 0, 1, 0, 0, 0, 1, 2, 0, 0, 0, object_event_new_frame},
        {"the key frame", flight_sequence, 0, 1, 1, 0, 0, 0, 2, 2, 0, 0, 0,
         object_event_new_frame | object_event_key_frame},
        {"forward play wraps to the loop frame", flight_sequence, 0, 3, 1, 0, 0, 0, 1, 2, 0, 0, 0,
         object_event_new_frame | object_event_sequence_wrapped},
        {"backward play wraps to the last frame", flight_sequence, object_flag_plays_backwards,
         0, 1, 0, 0, 0, 3, 2, 0, 0, 0, object_event_new_frame | object_event_sequence_wrapped},
        {"backward play reaches the key frame", flight_sequence, object_flag_plays_backwards, 3,
         1, 0, 0, 0, 2, 2, 0, 0, 0, object_event_new_frame | object_event_key_frame},
        {"mode 5 becomes mode 7 on its first wrap", flight_sequence, 0, 0, 0, 5, 10, 10, 0, 1, 7,
         0, 0 /* set below */, object_event_transfer_ended},
        {"mode 6 keeps its phase at the period", flight_sequence, 0, 0, 0, 6, 10, 10, 0, 1, 6, 10,
         10, 0},
        {"another mode ends its period with event 0x8", flight_sequence, 0, 0, 0, 1, 3, 3, 0, 1,
         1, 0, 3, object_event_transfer_ended},
        {"an object without shape is left alone", flight_sequence, object_flag_no_shape, 3, 2, 1,
         3, 3, 3, 2, 1, 3, 3, object_event_new_frame},
    };
    for (const animation_case& c : cases) {
        SCOPED_TRACE(c.name);
        int16_t      index = shaped_object(c.sequence);
        object_data* object = get_object(index);
        // The object without shape gets an event set beforehand, which must still be there
        // afterwards. That shows the call returns before it clears old events.
        object->flags = (object->flags & ~(object_flag_no_shape | object_flag_plays_backwards)) |
                        c.flags | ((c.flags & object_flag_no_shape) ? uint32_t{object_event_new_frame} : 0u);
        object->frame = c.frame;
        object->tick = c.tick;
        object->transfer_mode = c.mode;
        object->transfer_phase = c.phase;
        object->transfer_period = c.period;
        animate_object(index);
        // Mode 7 starts with a period that depends on the index, from 60 to 123, so objects do not
        // run in step. For index 1, 337 & 63 is 17 and the period is 77.
        uint8_t period = c.mode == 5 ? static_cast<uint8_t>((index * 337 & 63) + 60)
                                     : c.expected_period;
        EXPECT_EQ(object->frame, c.expected_frame);
        EXPECT_EQ(object->tick, c.expected_tick);
        EXPECT_EQ(object->transfer_mode, c.expected_mode);
        EXPECT_EQ(object->transfer_phase, c.expected_phase);
        EXPECT_EQ(object->transfer_period, period);
        EXPECT_EQ(object->flags & object_events, c.events);
        // Frees the slot, so each case starts from a new object and no state passes on.
        delete_object(index);
    }
}

TEST_F(ObjectArtwork, SequenceSoundsPlayAtTheFirstFrameTheWrapAndTheKeyFrame)
{
    sequence_data* sequence = get_sequence_data(collection, flight_sequence);
    sequence->sound_indexes[0] = 3;
    sequence->sound_indexes[1] = 4;
    sequence->sound_indexes[2] = 5;
    // Created before the observers are set, so only what animate_object plays is counted.
    int16_t index = shaped_object(flight_sequence);
    set_stand_in_observer_for_testing(record_stand_in_call);
    set_sound_call_observer_for_testing(record_stand_in_call);
    // Frames 0 → 1 → 2 (key) → 3 → 1 (wrap) over eight ticks of two.
    for (int tick = 0; tick < 8; tick++)
        animate_object(index);
    set_sound_call_observer_for_testing(nullptr);
    EXPECT_EQ(count_calls("sound_manager.play_sound"), 3);
    sequence->sound_indexes[0] = sequence->sound_indexes[1] = sequence->sound_indexes[2] = -1;
}

// Facing 0 looks along +x with the side towards +y. A quarter turn, 0x4000, sends forward to +y
// and the side to -x: (5000 - 30, 5000 + 40). Mirroring negates the side offset only, and scale
// 512 doubles all three.
TEST_F(ObjectArtwork, KeyPointsTurnWithTheFacingAndMirror)
{
    sequence_data*  sequence = get_sequence_data(collection, flight_sequence);
    // Frame 2 is the key frame of the sequence, while the object stands at frame 0. Passing -1
    // below must therefore look up the key frame and not the current one.
    sequence_frame* frame = get_sequence_frame(sequence, 2);
    frame->key_reach = 40;    // forward
    frame->key_offset_x = 30; // side
    frame->key_offset_y = 20; // up
    const struct
    {
        angle    facing;
        bool     mirrored;
        int16_t  scale;
        world_point3d expected;
    } cases[] = {{0, false, 256, {5040, 5030, 20}},
                 {0x4000, false, 256, {4970, 5040, 20}},
                 {0x8000, false, 256, {4960, 4970, 20}},
                 {0, true, 256, {5040, 4970, 20}},
                 {0x4000, true, 256, {5030, 5040, 20}},
                 {0, false, 512, {5080, 5060, 40}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.facing);
        int16_t index = shaped_object(flight_sequence, 0, c.scale);
        if (c.mirrored)
            get_object(index)->flags |= object_flag_mirrored;
        world_point3d point;
        get_object_key_point(index, flight_sequence, -1, c.facing, &point);
        EXPECT_EQ(point.x, c.expected.x);
        EXPECT_EQ(point.y, c.expected.y);
        EXPECT_EQ(point.z, c.expected.z);
        delete_object(index);
    }
}

TEST_F(ObjectArtwork, KeyFrameTicksAndCentre)
{
    int16_t index = shaped_object(flight_sequence);
    // From the start of frame 0, two frames of 2 ticks pass before key frame 2 begins.
    EXPECT_EQ(get_object_key_frame_ticks(index, false), 4);
    EXPECT_EQ(get_object_key_frame_ticks(index, true), 0);
    world_point3d centre;
    get_object_position(object_position_centre, index, &centre);
    // Halfway between bottom 0 and top 80.
    EXPECT_EQ(centre.z, 40);
}

// One hit by apply_object_damage.
struct damage_case
{
    const char* name;
    int16_t     type;
    uint16_t    flags;
    int32_t     amount;
    uint16_t    dud_chance;
    bool        destroyed;
    int16_t     vitality, maximum;
    uint8_t     report;
    int16_t     applied;
};

// Damage is amount × multiplier / 256 and counts only above the threshold of 10. Multiplier n is
// 64 × (n + 1), so the amount lost tells which one was used: type 0 with 40 loses 40 × 192 / 256 =
// 30, type 1 loses 40 × 320 / 256 = 50.
TEST_F(Objects, ObjectDamageMapsTypesToMultipliersAndReports)
{
    object_definition definition = *get_object_definition(-1);
    definition.vitality = 100;
    definition.damage_threshold = 10;
    for (int16_t n = 0; n < number_of_damage_multipliers; n++)
        definition.damage_multipliers[n] = static_cast<int16_t>(256 * (n + 1) / 4); // 64 × (n + 1)
    int16_t quarters = add_object_definition('qrtr', definition);
    const damage_case cases[] = {
        {"type 0 uses multiplier 2", 0, 0, 40, 0, false, 70, 100, 0, 30},
        {"type 1 uses multiplier 4", 1, 0, 40, 0, false, 50, 100, 0, 50},
        {"type 8 uses multiplier 3", 8, 0, 40, 0, false, 60, 100, 0, 40},
        {"type 9 uses multiplier 4", 9, 0, 40, 0, false, 50, 100, 0, 50},
        {"type 10 uses multiplier 7", 10, 0, 20, 0, false, 60, 100, 0, 40},
        {"damage equal to the threshold applies nothing", 8, 0, 10, 0, false, 100, 100, 0x2, 0},
        {"type 11 applies 0 and reports 0x10", 11, 0, 500, 0, false, 100, 100, 0x12, 0},
        {"flag 0x80 also lowers the maximum", 0, 0x80, 40, 0, false, 70, 70, 0, 30},
        {"other types use multiplier 0", 3, 0, 80, 0, false, 80, 100, 0, 20},
        {"other types with flag 0x08 use multiplier 1", 3, 0x08, 80, 0, false, 60, 100, 0, 40},
        {"a dud applies nothing", 3, 0, 40, 0xFFFF, false, 100, 100, 0x2, 0},
        {"an amount above the vitality destroys", 1, 0x10 | 0x20 | 0x8000, 400, 0, true, 0, 100,
         0x1 | 0x4 | 0x8, 100},
    };
    for (const damage_case& c : cases) {
        SCOPED_TRACE(c.name);
        int16_t           index = place_object(5000, 5000, 0, quarters);
        damage_definition damage = {c.type, c.flags, 0, 0, 0, 0, 0, 0};
        // Starting values that no case expects, so a result the call failed to write is noticed.
        uint8_t           report = 0xFF;
        int16_t           applied = -1;
        // In the last case 400 × 320 / 256 = 500 exceeds the vitality of 100, so the applied
        // amount is cut to 100. The object keeps its slot even when destroyed, which is why it can
        // be read below and is deleted by the test.
        EXPECT_EQ(apply_object_damage(index, &damage, c.amount, c.dud_chance, &report, &applied),
                  c.destroyed);
        EXPECT_EQ(get_object(index)->vitality, c.vitality);
        EXPECT_EQ(get_object(index)->maximum_vitality, c.maximum);
        EXPECT_EQ(report, c.report);
        EXPECT_EQ(applied, c.applied);
        delete_object(index);
    }
}

// Types 2, 3 and 12 have no multiplier of their own and take one draw even with a dud chance of 0.
// The others must take none, or the synchronised stream would shift.
TEST_F(Objects, OnlyTypesWithoutAMultiplierDrawForADud)
{
    int16_t index = place_object(5000, 5000, 0);
    for (int16_t type : {0, 1, 8, 9, 10, 11, 2, 3, 12}) {
        SCOPED_TRACE(type);
        damage_definition damage = {type, 0, 0, 0, 0, 0, 0, 0};
        uint32_t seed = get_random_seed();
        // Both result pointers may be null when the caller does not want the report or the applied
        // amount.
        apply_object_damage(index, &damage, 1, 0, nullptr, nullptr);
        EXPECT_EQ(replay_draws(seed).draws.size(), type == 2 || type == 3 || type == 12 ? 1u : 0u);
    }
}

// Two objects share identifier 1000, and the one made first has no shape. The search must pass
// over it and go on to the second instead of giving up at the first match.
TEST_F(Objects, IdentifiersFindTheFirstShownObject)
{
    int16_t hidden = place_object(5000, 5000, 0);
    int16_t shown = place_object(5000, 5000, 0);
    set_object_identifier(hidden, 1000);
    get_object(hidden)->flags |= object_flag_no_shape;
    get_object(shown)->identifier = 1000;
    const int16_t identifiers[] = {1000, 999};
    int16_t       indexes[2] = {-1, -1};
    // The return value counts the identifiers found: 1000 is, 999 belongs to no object here.
    EXPECT_EQ(object_identifiers_to_indexes(identifiers, indexes, 2), 1);
    EXPECT_EQ(indexes[0], shown);
}

} // namespace
} // namespace object_tests
