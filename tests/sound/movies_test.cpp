// Cut-scene movies: finding them safely, refusing damaged or foreign files
// with everything given back, playing the demo prologue doubled and centred
// with its tone, skipping, the cut-scene slots of a map, and the recorded CD
// audio requests.
#include "sound/movies.h"

#include "base/memory_budget.h"
#include "platform/cdrom_drives.h"
#include "platform/media_layer.h"
#include "platform/zorv_config.h"
#include "shapes/bitmaps.h"
#include "sound/sound_device.h"
#include "support/child_process.h"
#include "support/demo_installation.h"
#include "support/pushed_events.h"
#include "tags/tag_test_fixture.h"
#include "world/mesh.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <SDL.h>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace movies_tests {
namespace {

// The picture lent to the movie is 640 by 480, while the prologue's frames double to 320 by 240.
// Centring therefore leaves (640 - 320) / 2 = 160 columns at each side and (480 - 240) / 2 = 120
// rows above and below, which the picture test relies on.
constexpr int32_t picture_width = 640;
constexpr int32_t picture_height = 480;

// What the movie did to the layers above it, seen through its procedures.
struct neighbour_record
{
    int32_t               disposals = 0;
    int32_t               presents = 0;
    int32_t               interface_clears = 0;
    // The three flags are gathered with |= at each presented picture, so a single picture shown
    // with the device open, the block held or the cursor visible is enough to leave its flag set.
    bool                  device_open_while_playing = false;
    bool                  budget_held_while_playing = false;
    bool                  cursor_shown_while_playing = false;
    // The vector is filled with a colour that is neither black nor in the movie, so a pixel
    // reading 0 was written during play and not merely left alone.
    std::vector<uint32_t> pixels;
    // A key or button pushed once this long into the movie, by this procedure.
    int32_t push_after_ms = -1;
    // Null means that nothing waits to be pushed. The present procedure sets it back to null after
    // the call, so a test can tell from it that the push really happened.
    void (*push)() = nullptr;
    // Stamped at the first present after presents was 0. A test that plays several movies has to
    // reset presents before each, or the delay is measured from the first movie.
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::time_point pushed;
    // The disk audio driver's file is copied here once the movie's device is
    // closed, before the game's own device opens it again.
    std::string sound_file;
    // Stays empty unless sound_file is set, since the interface procedure copies nothing for an
    // empty file name.
    std::string sound_copy;
};

// The lambdas handed to the movie capture nothing, so they reach their shared state through this
// object at namespace scope. SetUp replaces it with a fresh one for each test.
neighbour_record record;

int16_t mixer_probe[2] = {0, 0};

// Finds out whether the device is open by trying to start two samples of silence on channel 0. The
// channel is stopped before returning, so a probe in the middle of a test leaves nothing playing.
bool sound_device_open()
{
    bool open = start_mixer_channel(0, mixer_probe, 2, 1);
    stop_mixer_channel(0);
    return open;
}

class Movies : public tag_tests::TagFilesTest
{
  protected:
    // The order matters: the base fixture comes first because its folder is used here, the record
    // is renewed before any procedure can write to it, and the media layer runs before the sound
    // device is opened.
    void SetUp() override
    {
        TagFilesTest::SetUp();
        clear_profile_for_testing();
        ASSERT_TRUE(start_media_layer()) << get_media_layer_error();
        folder.make_folder("data/cutscenes");
        record = neighbour_record{};
        // Has to follow the renewal of the record, which empties the vector. 640 × 480 makes
        // 307200 pixels.
        record.pixels.assign(picture_width * picture_height, 0x00123456);
        movie_neighbour_procedures procedures = {};
        procedures.dispose_map = [] { record.disposals++; };
        // Lends the vector's own storage as a 32-bit picture with rows of 640 × 4 = 2560 bytes.
        // The vector must not be resized while a movie plays, as that would leave the movie with a
        // stale pointer.
        procedures.get_picture = [](movie_picture* picture) {
            *picture = {reinterpret_cast<uint8_t*>(record.pixels.data()), picture_width,
                        picture_height, picture_width * 4, pixel_format_32};
            return true;
        };
        // Serves as the window into a running movie: whatever must hold during play is sampled
        // here, once for each picture, because play_cutscene does not return before the movie is
        // over.
        procedures.present_picture = [] {
            auto now = std::chrono::steady_clock::now();
            // The increment yields the old value, so only the call that finds 0 stamps the start.
            if (record.presents++ == 0)
                record.started = now;
            record.device_open_while_playing |= sound_device_open();
            record.budget_held_while_playing |= memory_budget_block_held_for_testing();
            record.cursor_shown_while_playing |= SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE;
            // A null push ends the test before the times are compared. With a delay of 200 the
            // push comes at the first picture shown at least 200 ms after the first one, so it can
            // be late by the gap between two pictures.
            if (record.push && now - record.started >=
                                   std::chrono::milliseconds(record.push_after_ms)) {
                record.push();
                record.push = nullptr;
                // Takes the time read on entry, so the interval measured by the skip test includes
                // the push itself.
                record.pushed = now;
            }
        };
        procedures.clear_interface_rectangle = [] {
            record.interface_clears++;
            if (!record.sound_file.empty())
                record.sound_copy = read_file(record.sound_file);
        };
        set_movie_neighbour_procedures(&procedures);
        ASSERT_TRUE(open_sound_device());
    }

    void TearDown() override
    {
        // The budget's block outlives a movie as it outlives the program.
        release_memory_budget();
        // The procedures are withdrawn before the layers go down, so nothing done during the
        // shutdown can be counted in the record. The sound device is closed ahead of the media
        // layer it was opened after.
        set_movie_neighbour_procedures(nullptr);
        close_sound_device();
        shut_down_media_layer();
        TagFilesTest::TearDown();
    }

    std::string movie(const std::string& name) const { return data("cutscenes/" + name); }

    // The demo prologue copied into the data directory's cutscenes as name.
    bool add_prologue(const std::string& name, size_t keep = std::string::npos) const
    {
        // With the default keep, substr returns the whole file; add_prologue("cut.mpg", 30000)
        // stores the first 30000 bytes at most. False means that there is no demo prologue to
        // copy, and then nothing is written.
        std::string prologue = get_demo_prologue_movie();
        if (prologue.empty())
            return false;
        folder.write_file("data/cutscenes/" + name, read_file(prologue).substr(0, keep));
        return true;
    }

    // Both decoders are asked for because the prologue carries sound as well as pictures.
    // libavcodec can be built without either, and the tests then skip instead of failing.
    static bool decoders_present()
    {
        return avcodec_find_decoder(AV_CODEC_ID_MPEG1VIDEO) && avcodec_find_decoder(AV_CODEC_ID_MP2);
    }

    // Rows follow one another without padding, and nothing is checked: x must lie in 0 to 639 and
    // y in 0 to 479. The last pixel (639, 479) is at 479 × 640 + 639 = 307199.
    uint32_t pixel(int32_t x, int32_t y) const { return record.pixels[y * picture_width + x]; }

    // As members these are set when the fixture is constructed, before SetUp starts the media
    // layer, and they last until after TearDown. The dummy drivers let the tests run without a
    // screen or a sound card.
    scoped_environment_variable video{"SDL_VIDEODRIVER", "dummy"};
    scoped_environment_variable audio{"SDL_AUDIODRIVER", "dummy"};
};

// Has to be a macro, since GTEST_SKIP returns from the function it stands in; inside a helper
// function it would leave the helper and the test would run on. The do-while makes it a single
// statement.
#define SKIP_WITHOUT_PROLOGUE()                                                                \
    do {                                                                                       \
        if (!decoders_present() || get_demo_prologue_movie().empty())                         \
            GTEST_SKIP() << "no MPEG-1 or layer 2 decoder, or no demo prologue";              \
    } while (0)

struct finding_case
{
    const char* name;
    bool        found;
};

TEST_F(Movies, NamesAreFoundOnlyAsOneFileOfTheCutscenesFolder)
{
    folder.write_file("data/cutscenes/intro.mpg", "x");
    // Lies one level above the cutscenes, so "../secret.mpg" names a file that does exist. A false
    // answer then shows that the name was refused and not just that the file was absent.
    folder.write_file("data/secret.mpg", "x");
    const finding_case cases[] = {
        {"intro.mpg", true},   {"intro.smk", true},      {"intro.smk.smk", false},
        {"missing.mpg", false}, {"../secret.mpg", false}, {"", false},
        {".", false},          {"..", false},            {"sub/intro.mpg", false},
    };
    for (const finding_case& test : cases) {
        std::string name = test.name;
        EXPECT_EQ(cutscene_exists(name.c_str()), test.found) << test.name;
        EXPECT_EQ(name, test.name) << "the caller's name is left alone";
    }
    // A name longer than a path is refused, not cut to another file's name.
    std::string long_name(300, 'a');
    folder.write_file("data/cutscenes/" + std::string(200, 'a'), "x");
    EXPECT_FALSE(cutscene_exists(long_name.c_str()));
    // A null name is a permitted argument and is answered like a file that is not there.
    EXPECT_FALSE(cutscene_exists(nullptr));
}

TEST_F(Movies, AMissingMovieTouchesNothing)
{
    // Must be a writable array, not a literal: play_cutscene changes the .smk ending to .mpg in
    // the caller's own buffer, and does so even when the movie is missing. cutscene_exists leaves
    // its name alone.
    char name[] = "missing.smk";
    EXPECT_FALSE(play_cutscene(name, true, 256));
    EXPECT_STREQ(name, "missing.mpg");
    // No disposal shows that the file is looked for before the map is given up, so a missing movie
    // costs the game nothing.
    EXPECT_EQ(record.disposals, 0);
    EXPECT_EQ(record.interface_clears, 0);
    EXPECT_TRUE(sound_device_open());
}

// A linear congruential generator with a fixed seed, so each run gets the same bytes and a shorter
// string is the beginning of a longer one. The state wraps at 32 bits; bits 16 to 23 are taken
// because the lowest bits of such a generator repeat after very few steps.
std::string random_bytes(size_t count)
{
    std::string bytes(count, '\0');
    uint32_t    state = 12345;
    for (char& byte : bytes) {
        state = state * 1103515245 + 12345;
        byte = static_cast<char>(state >> 16);
    }
    return bytes;
}

TEST_F(Movies, FilesThatAreNoMpegOneMovieAreRefusedAndEverythingGivenBack)
{
    struct refused
    {
        const char* label;
        std::string contents; // "<dir>" makes a folder
    };
    const refused cases[] = {
        {"random bytes", random_bytes(20000)},
        {"empty", ""},
        {"folder", "<dir>"},
        {"pictures of another format", std::string("BM") + random_bytes(5000)},
    };
    for (const refused& test : cases) {
        // The same name is a file in one case and a folder in the next, so the leftover has to go
        // first. remove_all deals with both kinds and does not mind that the first round finds
        // nothing.
        std::filesystem::remove_all(movie("x.mpg"));
        if (test.contents == "<dir>")
            folder.make_folder("data/cutscenes/x.mpg");
        else
            folder.write_file("data/cutscenes/x.mpg", test.contents);
        // Declared afresh in each round because play_cutscene rewrites the ending in place.
        char name[] = "x.smk";
        testing::internal::CaptureStderr();
        bool played = play_cutscene(name, true, 256);
        std::string error = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(played) << test.label;
        // Stops the test here when nothing was printed, since back() on an empty string is
        // undefined.
        ASSERT_FALSE(error.empty()) << test.label;
        EXPECT_EQ(error.back(), '\n') << test.label;
        // The first newline being the last character means that exactly one line was reported.
        EXPECT_EQ(error.find('\n'), error.size() - 1) << test.label << ": " << error;
        EXPECT_TRUE(sound_device_open()) << test.label;
    }
    // One disposal for each of the four cases: a file that is present costs the map even if it
    // turns out to be no movie, while a missing one does not. No picture was shown for any of
    // them.
    EXPECT_EQ(record.disposals, 4);
    EXPECT_EQ(record.presents, 0);
}

// Movies made by the ffmpeg tool, when it is installed: a program stream of
// MPEG-2 video, and the largest MPEG-1 picture.
bool make_with_ffmpeg(const std::string& path, const std::string& source,
                      const std::string& codec)
{
    // Runs ffmpeg on a generated lavfi source, so no input file is needed, and replaces an
    // existing output because of -y. A tool that does not start, or ends with an error, gives
    // false, and the callers then skip.
    child_process_options options;
    options.program = "/usr/bin/ffmpeg";
    options.arguments = {options.program, "-v",  "error", "-y",   "-f", "lavfi", "-i",
                         source,          "-c:v", codec,   "-f",  "mpeg", path};
    options.timeout_milliseconds = 60000;
    child_process_result result = run_child_process(options);
    return result.started && result.exit_status == 0;
}

// The container is the accepted one and only the video inside differs, so the refusal has to come
// from the check of the codec. The exact message confirms that no other check answered first.
TEST_F(Movies, AProgramStreamOfAnotherVideoCodecIsRefused)
{
    if (!decoders_present() ||
        !make_with_ffmpeg(movie("other.mpg"), "testsrc=size=64x48:rate=25:duration=0.2",
                          "mpeg2video"))
        GTEST_SKIP() << "no ffmpeg tool or decoders";
    char name[] = "other.mpg";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(play_cutscene(name, true, 256));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "The movie holds no MPEG-1 video\n");
    EXPECT_TRUE(sound_device_open());
}

// 4095 is the largest number that the 12-bit width and height fields of MPEG-1 can hold. At 25
// pictures a second, 0.04 seconds make a single picture.
TEST_F(Movies, AMovieOfTheLargestSizeIsHandledWithinThePicture)
{
    if (!decoders_present() ||
        !make_with_ffmpeg(movie("huge.mpg"), "color=c=white:size=4095x4095:rate=25:duration=0.04",
                          "mpeg1video"))
        GTEST_SKIP() << "no ffmpeg tool or decoders";
    char name[] = "huge.mpg";
    testing::internal::CaptureStderr();
    // The result is left unchecked, so showing the picture and refusing it are both accepted. What
    // the test asks is that the call returns and that the sound device is open again.
    play_cutscene(name, false, 0);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(sound_device_open());
}

// Colour channels of a 32-bit pixel within tolerance of r, g, b.
::testing::AssertionResult near_colour(uint32_t pixel, int r, int g, int b)
{
    // Splits a pixel laid out as 0x00RRGGBB; 0x00DC2828 gives 220, 40, 40. A channel may be off by
    // up to 40 either way, because lossy coding and the conversion from the video's colours shift
    // the values.
    int got[3] = {static_cast<int>(pixel >> 16 & 0xFF), static_cast<int>(pixel >> 8 & 0xFF),
                  static_cast<int>(pixel & 0xFF)};
    int want[3] = {r, g, b};
    for (int channel = 0; channel < 3; channel++)
        if (std::abs(got[channel] - want[channel]) > 40)
            return ::testing::AssertionFailure() << std::hex << "pixel 0x" << pixel;
    return ::testing::AssertionSuccess();
}

TEST_F(Movies, ThePrologueIsShownDoubledAndCentredAndEverythingIsGivenBack)
{
    SKIP_WITHOUT_PROLOGUE();
    ASSERT_TRUE(add_prologue("prologue.mpg"));
    // Gives the budget a block before the movie starts; without it the later check that the block
    // was given up during play would say nothing.
    ASSERT_GE(initialize_memory_budget(), 0);
    ASSERT_TRUE(memory_budget_block_held_for_testing());
    // Puts the cursor in a known state, so that finding it shown at the end means it was brought
    // back.
    SDL_ShowCursor(SDL_ENABLE);
    char name[] = "prologue.mpg";
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(play_cutscene(name, true, 0));
    auto elapsed = std::chrono::steady_clock::now() - started;
    // The lower bound shows that the pictures are paced by the clock and not shown as fast as they
    // are decoded. The upper one leaves room for a slow machine.
    EXPECT_GE(elapsed, std::chrono::milliseconds(1800));
    EXPECT_LT(elapsed, std::chrono::seconds(20));
    EXPECT_EQ(record.disposals, 1);
    EXPECT_EQ(record.interface_clears, 1);
    // The prologue decodes to 50 pictures, so up to five may go unshown on a busy machine.
    EXPECT_GE(record.presents, 45);
    // The sound device, the budget's block and the cursor are given up for
    // every picture of the movie and are back afterwards.
    EXPECT_FALSE(record.device_open_while_playing);
    EXPECT_TRUE(sound_device_open());
    EXPECT_FALSE(record.budget_held_while_playing);
    EXPECT_TRUE(memory_budget_block_held_for_testing());
    EXPECT_FALSE(record.cursor_shown_while_playing);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);

    // The last frame (the bar at 147 to 154) over (160, 120) to (480, 360).
    struct sample
    {
        // The position is given in the movie's own pixels, before doubling, and the colour as
        // channels of 0 to 255.
        int32_t x, y, r, g, b;
    };
    const sample samples[] = {
        {40, 30, 220, 40, 40},   {110, 30, 40, 200, 60}, {40, 90, 40, 60, 220},
        {110, 90, 230, 210, 40}, {150, 60, 255, 255, 255},
    };
    // Movie pixel (40, 30) appears at (160 + 80, 120 + 60) = (240, 180) and the two by two block
    // from there.
    for (const sample& at : samples)
        EXPECT_TRUE(near_colour(pixel(160 + 2 * at.x, 120 + 2 * at.y), at.r, at.g, at.b))
            << at.x << "," << at.y;
    // (159, 240), (320, 119) and (480, 240) lie directly outside the shown area, so a picture one
    // pixel out of place is caught. They read 0 although the buffer started as 0x00123456, so the
    // border is painted black.
    for (auto [x, y] : {std::pair{0, 0}, {159, 240}, {320, 119}, {480, 240}, {639, 479}})
        EXPECT_EQ(pixel(x, y), 0u) << x << "," << y;
}

// The movie's sound as the disk audio driver wrote it: left samples.
std::vector<int16_t> left_samples(const std::string& bytes)
{
    // The file is taken as 16-bit samples in pairs of left and right, four bytes a pair, and the
    // right one is passed over. An incomplete pair at the end is dropped: 10 bytes give two
    // samples. memcpy is used because the bytes need not be aligned for int16_t.
    std::vector<int16_t> left;
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        int16_t value;
        std::memcpy(&value, bytes.data() + at, 2);
        left.push_back(value);
    }
    return left;
}

TEST_F(Movies, TheToneIsHeardScaledByTheVolumeAndNotAtAll)
{
    SKIP_WITHOUT_PROLOGUE();
    ASSERT_TRUE(add_prologue("prologue.mpg"));
    std::string                 sound_file = folder.join("movie.raw");
    // SDL reads the driver's name when its audio starts, so the device opened by SetUp is still a
    // dummy one. These variables go out of scope before the fixture's, which puts the dummy driver
    // back for TearDown.
    scoped_environment_variable disk{"SDL_AUDIODRIVER", "disk"};
    scoped_environment_variable disk_file{"SDL_DISKAUDIOFILE", sound_file.c_str()};
    scoped_environment_variable delay{"SDL_DISKAUDIODELAY", nullptr};
    record.sound_file = sound_file;

    char name[] = "prologue.mpg";
    ASSERT_TRUE(play_cutscene(name, true, 128));
    std::vector<int16_t> left = left_samples(record.sound_copy);
    // From the tone's start, past the encoder's first frame, count sign
    // changes over one second (the driver writes silence before it).
    size_t start = 0;
    // Skips the silence before the tone; 1000 is well below the expected peak of about 8192.
    while (start < left.size() && std::abs(static_cast<int32_t>(left[start])) < 1000)
        start++;
    start += 2048;
    // Guards the loop below, which reads up to left[start + 44099]. Its look back to left[at - 1]
    // is covered by the 2048 samples just added to start.
    ASSERT_GE(left.size(), start + 44100) << "tone from " << start << " of " << left.size();
    // The frequency comes from the mean period between rising crossings; a
    // period far too long is a gap the driver filled with silence on a busy
    // machine, not part of the tone.
    int32_t peak = 0, periods = 0;
    int64_t period_sum = 0;
    size_t  last_rise = 0;
    for (size_t at = start; at < start + 44100; at++) {
        if (left[at - 1] < 0 && left[at] >= 0) {
            // last_rise is 0 until a crossing has been seen, which cannot be mistaken for an index
            // since start is at least 2048. A 440 Hz period is about 100 samples, so 150 lets real
            // periods through and drops gaps.
            if (last_rise && at - last_rise < 150) {
                period_sum += static_cast<int64_t>(at - last_rise);
                periods++;
            }
            last_rise = at;
        }
        peak = std::max(peak, std::abs(static_cast<int32_t>(left[at])));
    }
    ASSERT_GT(periods, 200);
    // The sample rate divided by the mean period: 400 periods adding up to 40091 samples give
    // 44100 × 400 / 40091, about 440 Hz. Periods dropped as gaps are missing from both numbers and
    // so do not shift the result.
    EXPECT_NEAR(44100.0 * periods / static_cast<double>(period_sum), 440.0, 5.0);
    // At volume 128 the peak should be about 8192; by linear scaling that is half of what volume
    // 256 would give.
    EXPECT_NEAR(peak, 8192, 1200);

    // File and copy are cleared so that the samples of the first play cannot be taken for those of
    // the silent one.
    std::filesystem::remove(sound_file);
    record.sound_copy.clear();
    ASSERT_TRUE(play_cutscene(name, true, 0));
    for (int16_t value : left_samples(record.sound_copy))
        ASSERT_EQ(value, 0);
}

// ends_early states whether the pushed input stops the movie, which depends on both the input and
// skippable: escape ends a skippable movie and is ignored by another.
struct skip_case
{
    const char* label;
    void (*push)();
    bool skippable;
    bool ends_early;
};

void push_escape()
{
    push_key(SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
}

const skip_case skip_cases[] = {
    {"escape", push_escape, true, true},
    {"space", [] { push_key(SDL_KEYDOWN, SDLK_SPACE, SDL_SCANCODE_SPACE); }, true, true},
    {"return", [] { push_key(SDL_KEYDOWN, SDLK_RETURN, SDL_SCANCODE_RETURN); }, true, true},
    {"right button", [] { push_mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT); }, true, true},
    {"left button", [] { push_mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT); }, true, false},
    {"escape when unskippable", push_escape, false, false},
    {"window closed", [] {
         // Paired with skippable false on purpose: closing the window ends even a movie that the
         // keys cannot.
         SDL_Event quit{};
         quit.type = SDL_QUIT;
         SDL_PushEvent(&quit);
     }, false, true},
};

TEST_F(Movies, SkipKeysAndTheRightButtonEndASkippableMovieAndAQuitAnyMovie)
{
    SKIP_WITHOUT_PROLOGUE();
    ASSERT_TRUE(add_prologue("prologue.mpg"));
    for (const skip_case& test : skip_cases) {
        // Makes the next first picture stamp the start again, so that the 200 ms count from this
        // movie.
        record.presents = 0;
        record.push_after_ms = 200;
        record.push = test.push;
        char name[] = "prologue.mpg";
        ASSERT_TRUE(play_cutscene(name, test.skippable, 0)) << test.label;
        auto ended = std::chrono::steady_clock::now();
        // Checked before the times are used, because without a push record.pushed would still hold
        // the time of the previous case.
        ASSERT_EQ(record.push, nullptr) << test.label << ": never pushed";
        auto after_push = ended - record.pushed;
        // Untouched, the movie runs for at least 1.8 s, so about 1.6 s or more remain after a push
        // at 200 ms. Under 800 ms means it stopped and 1300 ms or more means it played on; the gap
        // between keeps timing noise from blurring the two.
        if (test.ends_early)
            EXPECT_LT(after_push, std::chrono::milliseconds(800)) << test.label;
        else
            EXPECT_GE(after_push, std::chrono::milliseconds(1300)) << test.label;
        SDL_Event quit;
        // The quit must still be queued after the movie, so that the game itself can act on it.
        // SDL_GETEVENT also removes it, which keeps it from ending the next case at once.
        bool      quit_pending = SDL_PeepEvents(&quit, 1, SDL_GETEVENT, SDL_QUIT, SDL_QUIT) > 0;
        EXPECT_EQ(quit_pending, std::string(test.label) == "window closed") << test.label;
        // Let the keys go again for the next case.
        push_key(SDL_KEYUP, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
        push_key(SDL_KEYUP, SDLK_SPACE, SDL_SCANCODE_SPACE);
        push_key(SDL_KEYUP, SDLK_RETURN, SDL_SCANCODE_RETURN);
        push_mouse_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT);
        push_mouse_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT);
        drop_media_events();
    }
}

TEST_F(Movies, ManyPlaysAndFailedOpensGiveEverythingBack)
{
    SKIP_WITHOUT_PROLOGUE();
    ASSERT_TRUE(add_prologue("prologue.mpg"));
    // The first 30000 bytes, which end wherever they happen to in the stream.
    ASSERT_TRUE(add_prologue("cut.mpg", 30000));
    folder.write_file("data/cutscenes/bad.mpg", random_bytes(3000));
    for (int32_t round = 0; round < 20; round++) {
        // A pending quit ends each play at its first look.
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
        char name[] = "prologue.mpg";
        // Being ended by a quit still counts as played, so the result is true.
        ASSERT_TRUE(play_cutscene(name, false, 256));
        char bad[] = "bad.mpg";
        testing::internal::CaptureStderr();
        ASSERT_FALSE(play_cutscene(bad, true, 256));
        testing::internal::GetCapturedStderr();
    }
    // A movie leaves the quit in the queue, so without this flush the truncated movie would be
    // ended by it instead of playing what it holds.
    SDL_FlushEvent(SDL_QUIT);
    // A truncated movie plays what it holds.
    char cut[] = "cut.mpg";
    EXPECT_TRUE(play_cutscene(cut, true, 0));
    EXPECT_TRUE(sound_device_open());
}

TEST_F(Movies, MoviesDecodeFromMemoryThroughTheSameWhitelists)
{
    SKIP_WITHOUT_PROLOGUE();
    std::string prologue = read_file(get_demo_prologue_movie());
    // The result is the number of pictures decoded, or -1 for bytes that are refused. Half of the
    // file gives some of the 50 pictures, so damage at the end is no reason for refusal, while
    // random or empty input is.
    auto        decode = [](const std::string& bytes) {
        return decode_movie_from_memory(reinterpret_cast<const uint8_t*>(bytes.data()),
                                        static_cast<int32_t>(bytes.size()), 320, 240);
    };
    EXPECT_EQ(decode(prologue), 50);
    int32_t truncated = decode(prologue.substr(0, prologue.size() / 2));
    EXPECT_GT(truncated, 0);
    EXPECT_LT(truncated, 50);
    EXPECT_EQ(decode(random_bytes(10000)), -1);
    EXPECT_EQ(decode(""), -1);
}

// ---- The cut-scene slots of a map ----

void add_mesh(tag mesh_id, const std::string& slot0, const std::string& slot1,
              const std::string& slot2)
{
    // A mesh header of zeros with its three movie names at 300, 364 and 428, 64 bytes apart. Each
    // replace swaps equal lengths, so the header stays at 1024 bytes. No terminator is added: a
    // shorter name is ended by the zeros, and one of 64 bytes fills its slot. Longer names would
    // run into the next slot.
    std::string header(1024, '\0');
    const std::string* names[] = {&slot0, &slot1, &slot2};
    for (int32_t slot = 0; slot < 3; slot++)
        header.replace(300 + 64 * slot, names[slot]->size(), *names[slot]);
    int32_t index = create_local_tag_with_id('mesh', tag_to_string(mesh_id), 11, mesh_id);
    ASSERT_NE(index, -1);
    ASSERT_TRUE(tag_file_write(&index, 0, 1024, header.data()));
    close_local_tag_file();
}

// filled tells which of the three slots hold a movie name. skippable is looked at only when played
// is true.
struct slot_case
{
    int16_t slot;
    bool    filled[3];
    bool    played;
    bool    skippable;
};

// The cases spell out the rule: an empty slot plays nothing, slot 0 can be skipped, and slots 1
// and 2 can be skipped only if the slot directly before them is empty. Slot 2 after {true, false,
// true} is skippable although slot 0 is filled.
TEST_F(Movies, TheSlotsOfAMapPlayTheirMoviesSkippableAsTheSlotBeforeAllows)
{
    SKIP_WITHOUT_PROLOGUE();
    ASSERT_TRUE(add_prologue("prologue.mpg"));
    const slot_case cases[] = {
        {0, {true, true, true}, true, true},    {0, {false, true, true}, false, false},
        {1, {true, true, false}, true, false},  {1, {false, true, false}, true, true},
        {1, {true, false, true}, false, false}, {2, {false, true, true}, true, false},
        {2, {true, false, true}, true, true},   {2, {true, true, false}, false, false},
    };
    tag mesh_id = 'm000';
    for (const slot_case& test : cases) {
        std::string names[3];
        for (int32_t slot = 0; slot < 3; slot++)
            names[slot] = test.filled[slot] ? "prologue.smk" : "";
        // Counts the last character of the tag up, 'm001' and onwards, so that each case has a
        // mesh of its own.
        add_mesh(++mesh_id, names[0], names[1], names[2]);
        record.presents = 0;
        record.push_after_ms = 100;
        record.push = push_escape;
        auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(play_map_cutscene(mesh_id, test.slot, 0), test.played) << test.slot;
        auto elapsed = std::chrono::steady_clock::now() - started;
        // With escape pushed after 100 ms, a skippable movie is over well within 1500 ms and
        // another runs its full length. Where nothing plays, the time says nothing and is not
        // looked at.
        if (test.played) {
            EXPECT_EQ(elapsed < std::chrono::milliseconds(1500), test.skippable)
                << "slot " << test.slot << " " << test.filled[0] << test.filled[1];
        }
        push_key(SDL_KEYUP, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
        drop_media_events();
    }
    // A map without a mesh and a slot past the last, 2, are both answered with false; the second
    // uses a mesh that does exist.
    EXPECT_FALSE(play_map_cutscene('none', 0, 0));
    EXPECT_FALSE(play_map_cutscene(mesh_id, 3, 0));
}

TEST_F(Movies, ASlotNameFillingAllItsBytesIsReadWhole)
{
    std::string name(60, 'n');
    name += ".mpg";
    // The content is no movie, so a name read whole ends in an error line and one disposal. A name
    // cut short or read too far would count as missing, which causes neither.
    folder.write_file("data/cutscenes/" + name, random_bytes(100));
    add_mesh('full', name, "", "");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(play_map_cutscene('full', 0, 0));
    // The 64 bytes named the file: it was found, then refused.
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    EXPECT_EQ(record.disposals, 1);
}

// ---- CD audio ----

TEST_F(Movies, WithoutADriveWithADiscCdAudioStaysUnavailableButRecordsRequests)
{
    // An ordinary file that can be opened but is no drive, next to a path that does not exist: the
    // two ways in which a candidate fails here.
    std::string regular = folder.write_file("not-a-drive", "x");
    for (const char* candidate : {"/nonexistent/cdrom", regular.c_str()}) {
        const char* const candidates[] = {candidate};
        set_cdrom_device_candidates_for_testing(candidates, 1);
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        initialize_cd_audio();
        // Having no drive is a normal state of the machine, so neither output may receive a
        // message.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_FALSE(get_cd_audio_state()->available) << candidate;
    }
    // The candidate arrays were local to the loop body and are gone by now, so they must not stay
    // registered.
    set_cdrom_device_candidates_for_testing(nullptr, 0);

    set_cd_audio_track(7, true, false, 0);
    // Fetched once and read again after the later calls, so the pointer must lead to the live
    // state and not to a snapshot.
    const cd_audio_state* state = get_cd_audio_state();
    EXPECT_EQ(state->track, 7);
    EXPECT_EQ(state->flags & cd_audio_flag_loop, cd_audio_flag_loop);
    EXPECT_EQ(state->request_state, cd_audio_request_play);
    set_cd_audio_track(3, false, true, 90);
    EXPECT_EQ(state->track, 3);
    EXPECT_EQ(state->flags & cd_audio_flag_loop, 0);
    EXPECT_EQ(state->request_state, cd_audio_request_fade_in);
    EXPECT_EQ(state->fade_position, 0);
    EXPECT_EQ(state->fade_duration, 90);
    // Without a drive the fade out leaves the recorded request as it was, still the fade in of
    // track 3.
    fade_out_cd_audio();
    EXPECT_EQ(state->request_state, cd_audio_request_fade_in);
    EXPECT_FALSE(state->available);
}

} // namespace
} // namespace movies_tests
