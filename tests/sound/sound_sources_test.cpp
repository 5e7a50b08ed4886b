/*
 * Checks how map markers become sound sources and how loud a source is to a listener at a given
 * point. The tests resolve the palette first, create the markers from it, then ask for the audible
 * sources and compare what the callback collected. The sources live in the module and outlast a
 * single call, so a test that places markers repeatedly resets them in between. Fading over real
 * ticks and falling off with distance are checked apart.
 */
#include "sound/sound_sources.h"

#include "sound_tag_fixture.h"

#include <gtest/gtest.h>

#include <deque>

namespace sound_tests {
namespace {

// An 'amso' tag with the given radii and no sounds.
std::string stored_ambient_sound(uint16_t inner_radius, uint16_t outer_radius)
{
    // The pieces must keep the stored field order and add up to 4 + 8 + 24 + 2 + 26 = 64 bytes,
    // numbers high byte first.
    return big_endian_32(0) + // flags
           big_endian_16(inner_radius) + big_endian_16(outer_radius) + big_endian_16(150) +
           big_endian_16(150) +                         // one-shot delay
           std::string(24, '\xFF') +                    // six sounds: none
           big_endian_16(3072) + std::string(26, '\0'); // distance, the rest
}

// A marker of the sound-source type as the markers module keeps it, with the
// palette entry it points into.
struct fake_marker
{
    uint32_t      flags;
    int16_t       identifier;
    int16_t       palette_index;
    world_point3d position;
    // -2 is neither a valid index nor the -1 of a failure, so it shows whether creation wrote a
    // result.
    int16_t       created_index = -2;
    int16_t       created_identifier = 0;
};

struct fake_palette_entry
{
    tag     ambient_sound;
    int16_t definition_index = -2;
};

// One source the listener hears.
struct heard_source
{
    world_point3d location;
    int16_t       ambient_definition;
    int16_t       volume;
    // Lets EXPECT_EQ compare whole vectors, which checks the order of the sources as well.
    bool          operator==(const heard_source& other) const
    {
        return location.x == other.location.x && location.y == other.location.y &&
               location.z == other.location.z && ambient_definition == other.ambient_definition &&
               volume == other.volume;
    }
};

void record_heard_source(const world_point3d* location, int16_t ambient_definition, int16_t volume,
                         void* context)
{
    // The context is the caller's vector, passed through untyped. The location is copied, so the
    // record does not depend on the pointer after the call.
    static_cast<std::vector<heard_source>*>(context)->push_back(
        {*location, ambient_definition, volume});
}

class SoundSources : public SoundTagTest
{
  protected:
    void SetUp() override
    {
        SoundTagTest::SetUp();
        // The first serves tests where distance should not matter, and the second fades over 2000
        // units. The third has equal radii, where dividing by outer minus inner would divide by
        // zero.
        add_tag('amso', 'wide', stored_ambient_sound(0x7000, 0x7FFF));
        add_tag('amso', 'ring', stored_ambient_sound(1000, 3000));
        add_tag('amso', 'flat', stored_ambient_sound(3000, 3000));
    }

    // Places the markers as the markers module does: resolves every palette
    // entry, then creates each marker in list order.
    void place(std::vector<fake_palette_entry> entries, std::deque<fake_marker>* markers)
    {
        palette = std::move(entries);
        // A marker names its ambient sound by palette position, so the entries need their
        // definition indices before the marker loop reads them.
        for (fake_palette_entry& entry : palette)
            entry.definition_index = resolve_sound_source_marker(entry.ambient_sound);
        for (fake_marker& marker : *markers) {
            const sound_source_marker handed = {
                marker.flags,
                marker.identifier,
                palette[static_cast<size_t>(marker.palette_index)].definition_index,
                &marker.position,
                &marker.created_index,
                &marker.created_identifier};
            int16_t index = create_sound_source_marker(&handed);
            EXPECT_EQ(index, marker.created_index);
        }
    }

    static std::vector<heard_source> heard_at(world_distance x, world_distance y)
    {
        std::vector<heard_source> heard;
        // The height of 500 takes no part in the distance: 'ring' at 1000 is still at 256, where a
        // three-dimensional distance of 1118 would give 240.
        const world_point3d       listener = {x, y, 500};
        collect_audible_sound_sources(&listener, record_heard_source, &heard);
        return heard;
    }

    std::vector<fake_palette_entry> palette;
};

TEST_F(SoundSources, MarkersBecomeSourcesNamedByTheirIdentifiers)
{
    std::deque<fake_marker> markers = {{0x0, 1000, 0, {10, 20, 30}},
                                       {0x1, 1001, 0, {100, 0, 0}}, // starts silent
                                       {0x0, 1002, 1, {0, 0, 0}},   // no ambient sound
                                       {0x0, 1000, 0, {0, 50, 0}}}; // a taken identifier
    place({{'wide'}, {'gone'}}, &markers);
    EXPECT_EQ(palette[0].definition_index,
              find_definition_index(&ambient_sound_definition_group, 'wide'));
    EXPECT_EQ(palette[1].definition_index, -1);
    // Resolving 'gone' failed and left an error behind, which should not stay pending for later
    // code.
    clear_error();

    EXPECT_EQ(markers[0].created_index, 0);
    EXPECT_EQ(markers[0].created_identifier, 1000);
    EXPECT_EQ(markers[1].created_index, 1);
    EXPECT_EQ(markers[1].created_identifier, 1001);
    // A marker without an ambient sound uses up no place, which is why the fourth marker gets
    // index 2.
    EXPECT_EQ(markers[2].created_index, -1);
    EXPECT_EQ(markers[2].created_identifier, 0);
    // The second 1000 goes to another identifier, which its marker learns.
    EXPECT_EQ(markers[3].created_index, 2);
    EXPECT_NE(markers[3].created_identifier, 1000);

    world_point3d location;
    get_sound_source_location(1000, &location);
    EXPECT_EQ(location.z, 30);
    get_sound_source_location(markers[3].created_identifier, &location);
    EXPECT_EQ(location.y, 50);
    // An unknown identifier yields zeros. The variable still holds y 50 from the call before, so
    // an output left untouched would fail.
    get_sound_source_location(999, &location);
    EXPECT_EQ(location.x, 0);
    EXPECT_EQ(location.y, 0);
    EXPECT_EQ(location.z, 0);

    // The silent one is not heard.
    int16_t wide = palette[0].definition_index;
    EXPECT_EQ(heard_at(0, 0),
              (std::vector<heard_source>{{{10, 20, 30}, wide, 256}, {{0, 50, 0}, wide, 256}}));

    // A new map has no sources.
    initialize_sound_sources_for_new_map();
    EXPECT_TRUE(heard_at(0, 0).empty());
    get_sound_source_location(1000, &location);
    EXPECT_EQ(location.z, 0);
}

TEST_F(SoundSources, TheSixtyFifthMarkerMakesNoSource)
{
    std::deque<fake_marker> markers;
    for (int16_t n = 0; n < 65; n++)
        markers.push_back({0, static_cast<int16_t>(1000 + n), 0, {n, 0, 0}});
    // There is room for 64 sources. The marker after them gets -1, and those already made stay
    // audible.
    place({{'wide'}}, &markers);
    EXPECT_EQ(markers[63].created_index, 63);
    EXPECT_EQ(markers[64].created_index, -1);
    EXPECT_EQ(heard_at(0, 0).size(), 64u);
}

struct fade_step
{
    int32_t tick;
    int16_t volume;       // heard; 0: not heard
    int16_t request = -1; // a volume asked for at this tick over ticks, unless -1
    int32_t ticks = 0;
};

void run_fade(const std::vector<fade_step>& steps)
{
    for (const fade_step& step : steps) {
        SCOPED_TRACE(step.tick);
        current_game_data->real_ticks = step.tick;
        // The request comes before listening at the same tick, so the step shows the volume the
        // new fade starts from.
        if (step.request != -1)
            set_sound_source_volume(1000, step.request, step.ticks);
        std::vector<heard_source> heard;
        const world_point3d       listener = {0, 0, 0};
        collect_audible_sound_sources(&listener, record_heard_source, &heard);
        // A source at volume 0 is not reported at all, so an empty list counts as 0.
        EXPECT_EQ(heard.empty() ? 0 : heard[0].volume, step.volume);
    }
}

TEST_F(SoundSources, ASilentSourceFadesInOverRealTicks)
{
    std::deque<fake_marker> markers = {{0x1, 1000, 0, {0, 0, 0}}};
    place({{'wide'}}, &markers);
    // At 256 over 60 ticks, 15 ticks give 64 and 59 give 251, rounded down. Had the repeated
    // request at 130 restarted the fade, tick 159 could not have reached 251.
    run_fade({{100, 0, 256, 60}, // starts where it is
              {115, 64},
              {130, 128, 256, 60}, // the same target again changes nothing
              {159, 251},
              {160, 256},
              {400, 256}});
}

TEST_F(SoundSources, AReplacedFadeStartsFromWhereTheOldOneBegan)
{
    std::deque<fake_marker> markers = {{0x0, 1000, 0, {0, 0, 0}}};
    place({{'wide'}}, &markers);
    // By tick 30 the first fade is at 128, but its replacement starts from 256, where the old one
    // began. The volume jumps back to 256, then passes 256 - 128 × 15 / 30 = 192 at tick 45 and
    // reaches 128 at 60.
    run_fade({{0, 256, 0, 60}, {30, 128}, {30, 256, 128, 30}, {45, 192}, {60, 128}, {90, 128}});
}

struct attenuation_case
{
    tag            ambient_sound;
    world_distance x;
    world_distance y;
    int16_t        volume; // 0: not heard
};

TEST_F(SoundSources, VolumeFallsFromTheInnerToTheOuterRadius)
{
    // Between the radii the volume is 256 × (outer - distance) / (outer - inner): 'ring' at 2990
    // gives 256 × 10 / 2000 = 1. The outer radius itself is already silent. 'wide' is cut off past
    // 0x6000 although its inner radius is 0x7000, so a range limit applies besides the radii.
    const attenuation_case cases[] = {
        {'ring', 999, 0, 256},  {'ring', 1000, 0, 256}, {'ring', 2000, 0, 128},
        {'ring', 0, -2990, 1},  {'ring', 3000, 0, 0},   {'ring', 5000, 0, 0},
        {'flat', 2999, 0, 256}, {'flat', 3000, 0, 0},   {'wide', 0x6000, 0, 256},
        {'wide', 0x6001, 0, 0}, {'wide', 0, -0x6001, 0}};
    for (const attenuation_case& test : cases) {
        SCOPED_TRACE(testing::Message()
                     << tag_to_string(test.ambient_sound) << " at " << test.x << ", " << test.y);
        // Without the reset each case would add a source to the earlier ones, and heard[0] could
        // belong to a previous case.
        initialize_sound_sources_for_new_map();
        std::deque<fake_marker> markers = {{0, 1000, 0, {0, 0, 0}}};
        place({{test.ambient_sound}}, &markers);
        std::vector<heard_source> heard = heard_at(test.x, test.y);
        EXPECT_EQ(heard.empty() ? 0 : heard[0].volume, test.volume);
    }
}

} // namespace
} // namespace sound_tests
