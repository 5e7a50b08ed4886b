// Saving the film of a network game from the post-game dialog: a local film
// named for the time, holding the last recording's bytes.
#include "network/gather_dialogs.h"

#include "game/recording.h"
#include "game/recording_dialogs.h"
#include "network/network_game_test_support.h"
#include "tags/local_tags.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace network_recording_save_test {
namespace {

// Works out the name a film gets at a given time and reads a stored recording back, so that a
// saved film can be found and compared.
class SaveNetworkRecording : public network_game_test::DemoDataTest
{
  protected:
    // Gives an empty name if the time cannot be converted.
    static std::string name_at(std::time_t when)
    {
        std::tm local_time;
        char    name[32] = "";
        if (localtime_r(&when, &local_time))
            make_network_recording_name(&local_time, name, sizeof name);
        return name;
    }

    // An index of -1, an unknown tag and a failed read give no bytes, which cannot equal the 5000
    // written below.
    static std::vector<uint8_t> bytes_of(int32_t index)
    {
        tag_info info;
        if (index == -1 || !get_tag_info(index, &info))
            return {};
        std::vector<uint8_t> bytes(static_cast<size_t>(info.size));
        if (!bytes.empty() && !tag_file_read(index, 0, info.size, bytes.data()))
            return {};
        return bytes;
    }
};

TEST_F(SaveNetworkRecording, TheFilmHoldsTheLastRecording)
{
    std::vector<uint8_t> recording(5000);
    // Keeps the low byte: position 37 gives 259 and stores 3. Neighbouring bytes differ, so a
    // shifted copy shows.
    for (size_t i = 0; i < recording.size(); i++)
        recording[i] = static_cast<uint8_t>(i * 7);
    int32_t last = create_local_tag('reco', get_film_name(film_name_last_recording), recording_version);
    ASSERT_NE(last, -1);
    ASSERT_TRUE(tag_file_write(&last, 0, static_cast<int32_t>(recording.size()), recording.data()));
    close_local_tag_file();

    const std::time_t before = std::time(nullptr);
    ASSERT_TRUE(save_network_recording(nullptr));
    // The name depends on the time, and the second may change while saving. The name from before
    // is tried first, then the current one.
    int32_t film = find_named_recording('reco', name_at(before).c_str());
    if (film == -1)
        film = find_named_recording('reco', name_at(std::time(nullptr)).c_str());
    ASSERT_NE(film, -1);
    tag_info info;
    ASSERT_TRUE(get_tag_info(film, &info));
    EXPECT_EQ(info.version, recording_version);
    EXPECT_EQ(bytes_of(film), recording);
}

TEST_F(SaveNetworkRecording, WithoutALastRecordingNoFilmIsLeft)
{
    const std::time_t before = std::time(nullptr);
    // Keeps messages about the expected failure out of the test output. GetCapturedStderr ends the
    // capture, so it must follow.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(save_network_recording(nullptr));
    testing::internal::GetCapturedStderr();
    // Both possible names are checked, in case the second changed.
    EXPECT_EQ(find_named_recording('reco', name_at(before).c_str()), -1);
    EXPECT_EQ(find_named_recording('reco', name_at(std::time(nullptr)).c_str()), -1);
}

} // namespace
} // namespace network_recording_save_test
