// Announcements: what the queue takes (muting, campaign levels, repeats,
// losses merging, a full queue, ids outside the lists) and how the queue is
// played (waiting for the sound, the pause, the sound and the line of each
// id, a blank line), through fake sound and message services.
#include "game/announcements.h"

#include "sound/sound_tag_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace sound_tests;

struct fake_sound_service
{
    bool                     muted = false;
    bool                     playing = false;
    std::vector<int16_t>     played;
    std::vector<std::string> posted;
};
fake_sound_service fake;

const announcement_services fake_services = {
    [] { return fake.muted; }, [](int16_t) { return fake.playing; },
    [](int16_t sound) { fake.played.push_back(sound); },
    [](const char* text) { fake.posted.emplace_back(text); }};

// 'inns': entry 0 names the sound 'tick', entries 1 and 2 'tock', entry 5
// 'tick' again, every other entry of the 28 none.
std::string stored_announcement_sounds()
{
    std::string list = big_endian_16(28) + std::string(14, '\0');
    for (int entry = 0; entry < 30; ++entry) {
        tag sound = entry == 0 || entry == 5 ? 'tick' : entry == 1 || entry == 2 ? 'tock' : NONE_TAG;
        list += big_endian_32(static_cast<uint32_t>(sound)) + big_endian_16(0) + big_endian_16(0);
    }
    return list;
}

// 'ings': "line 0" ... "line 27", but entry 2 is a single blank.
std::string announcement_lines()
{
    std::string lines;
    for (int entry = 0; entry < 28; ++entry)
        lines += (entry == 2 ? std::string(" ") : "line " + std::to_string(entry)) + "\n";
    return lines;
}

class Announcements : public SoundTagTest
{
  protected:
    void SetUp() override
    {
        SoundTagTest::SetUp();
        add_tag('soun', 'tick', stored_sound({{1, {0x0080}}}));
        add_tag('soun', 'tock', stored_sound({{1, {0x0080}}}));
        add_tag('soli', 'inns', stored_announcement_sounds());
        add_tag('stli', 'ings', announcement_lines());
        fake = {};
        set_announcement_services(&fake_services);
        current_game_data->game_flags = 0;
        initialize_announcements();
        initialize_announcements_for_new_map();
    }
    void TearDown() override
    {
        dispose_announcements_for_map();
        set_announcement_services(nullptr);
        SoundTagTest::TearDown();
    }
    // Plays everything queued, the sounds ending at once; the lines posted.
    static std::vector<std::string> play_all()
    {
        for (int frame = 0; frame < 40; ++frame)
            update_announcements(11);
        return fake.posted;
    }
    static int16_t sound_of(tag tag_id)
    {
        return find_definition_index(&sound_definition_group, tag_id);
    }
};

struct queue_case
{
    const char*              name;
    uint32_t                 game_flags;
    bool                     muted;
    std::vector<int16_t>     queued;
    std::vector<std::string> lines;
};

TEST_F(Announcements, TheQueueTakesEachIdOnceAndAtMostFour)
{
    const std::vector<queue_case> cases = {
        {"in order", 0, false, {11, 26, 0}, {"line 11", "line 26", "line 0"}},
        {"muted", 0, true, {11, 26}, {}},
        {"repeated", 0, false, {11, 12, 11}, {"line 11", "line 12"}},
        {"a fifth", 0, false, {3, 4, 9, 10, 13}, {"line 3", "line 4", "line 9", "line 10"}},
        {"two losses", 0, false, {11, 7, 7}, {"line 11", "line 8"}},
        {"loss after losses", 0, false, {11, 7, 7, 7}, {"line 11", "line 8"}},
        {"campaign", game_flag_campaign_level, false, {0, 6, 7, 13, 19, 20, 21, 22, 27},
         {"line 7", "line 19", "line 20", "line 21"}},
        {"outside the lists", 0, false, {28, -1, 27, 32767}, {"line 27"}},
    };
    for (const queue_case& c : cases) {
        initialize_announcements_for_new_map();
        fake = {};
        fake.muted = c.muted;
        current_game_data->game_flags = c.game_flags;
        for (int16_t id : c.queued)
            queue_announcement(id);
        fake.muted = false;
        EXPECT_EQ(play_all(), c.lines) << c.name;
    }
}

TEST_F(Announcements, TwoLossesWithinThePauseGiveOneAnnouncement)
{
    // The first id of a map plays at once...
    queue_announcement(11);
    update_announcements(1);
    EXPECT_EQ(fake.posted, std::vector<std::string>{"line 11"});
    for (int frame = 0; frame < 5; ++frame)
        update_announcements(11);
    // ...but a loss restarts the pause, so that a second one joins it.
    queue_announcement(7);
    update_announcements(20);
    queue_announcement(7);
    update_announcements(2);
    EXPECT_EQ(fake.posted.size(), 1u);
    update_announcements(1);
    EXPECT_EQ(fake.posted, (std::vector<std::string>{"line 11", "line 8"}));
}

TEST_F(Announcements, EachIdPlaysItsSoundThenWaitsForItAndThePause)
{
    queue_announcement(0);
    queue_announcement(1);
    queue_announcement(2);
    fake.playing = true;
    update_announcements(1);
    EXPECT_EQ(fake.played, std::vector<int16_t>{sound_of('tick')});
    EXPECT_EQ(fake.posted, std::vector<std::string>{"line 0"});
    // While the sound plays nothing moves; once it ended the pause runs
    // from 0 and the next id comes when 22 ticks have passed.
    for (int frame = 0; frame < 10; ++frame)
        update_announcements(30);
    EXPECT_EQ(fake.played.size(), 1u);
    fake.playing = false;
    update_announcements(15);
    update_announcements(6);
    update_announcements(5);
    EXPECT_EQ(fake.played.size(), 1u);
    update_announcements(5);
    EXPECT_EQ(fake.played, (std::vector<int16_t>{sound_of('tick'), sound_of('tock')}));
    // A blank line plays its sound and posts nothing.
    play_all();
    EXPECT_EQ(fake.played,
              (std::vector<int16_t>{sound_of('tick'), sound_of('tock'), sound_of('tock')}));
    EXPECT_EQ(fake.posted, (std::vector<std::string>{"line 0", "line 1"}));
    EXPECT_NE(sound_of('tick'), -1);
}

TEST_F(Announcements, AMapWithoutTheListsAndNoMapAtAllPlayNothing)
{
    dispose_announcements_for_map();
    queue_announcement(0);
    play_all();
    EXPECT_TRUE(fake.played.empty());

    for (tag group : {tag{'soli'}, tag{'stli'}}) {
        int32_t index = find_tag(group, group == 'soli' ? 'inns' : 'ings');
        ASSERT_TRUE(delete_local_tag(index));
    }
    initialize_announcements_for_new_map();
    EXPECT_EQ(get_pending_error_kind(), error_none);
    queue_announcement(0);
    queue_announcement(5);
    play_all();
    EXPECT_TRUE(fake.played.empty());
    EXPECT_TRUE(fake.posted.empty());
}

} // namespace
