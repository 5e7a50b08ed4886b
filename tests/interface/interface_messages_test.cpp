// The message overlay on the demo installation's interface and fonts: lines
// posted into the log and its history, fading by real ticks, the history
// under the Up key, the end banner, captions, the prompt bar with its caret,
// the entry line's input, the choice lists, hints, and the history's stored
// form. Frames are drawn through the registered post-render procedure into
// bitmaps made here; the text observer reports each line drawn.
#include "interface/interface_messages.h"

#include "game/game_data.h"
#include "game/game_evaluation.h"
#include "game/players.h"
#include "interface/controls/text_edit.h"
#include "interface/interface.h"
#include "platform/media_layer.h"
#include "render/drawing_primitives.h"
#include "render/fonts.h"
#include "render/render.h"
#include "render/screen.h"
#include "shapes/shapes.h"
#include "shapes/shapes_fixture.h"
#include "support/demo_installation.h"
#include "battle_players.h"
#include "support/drawing_bitmaps.h"
#include "support/environment.h"
#include "support/game_modules.h"
#include "support/pushed_events.h"
#include "tags/string_lists.h"
#include "world/markers.h"
#include "world/mesh.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace tag_tests {
namespace {

// What a test compares: the texts and pen positions of one frame's lines. observe_line fills the
// shared list, and Messages::draw empties it before each frame and returns a copy, so a result
// stays valid after later frames.
struct drawn_line
{
    std::string text;
    int32_t     x, y;
};

std::vector<drawn_line> drawn;

// Receives a text and its length, and copies exactly that many characters, so it does not depend
// on a terminator. Shadow passes are skipped; otherwise a shadowed line would count twice and the
// size checks below would fail.
void observe_line(const char* text, int32_t length, int32_t x, int32_t y, bool shadow)
{
    if (!shadow)
        drawn.push_back({std::string(text, static_cast<size_t>(length)), x, y});
}

// Finds the overlay's drawing procedure among the registered post-render callbacks by its
// priority, 2, and answers null when none has it. SetUp asserts that it is found, because draw
// calls the result without checking.
post_render_procedure message_procedure()
{
    int16_t                     count = 0;
    const post_render_callback* callbacks = get_post_render_callbacks(&count);
    for (int16_t n = 0; n < count; n++)
        if (callbacks[n].priority == 2)
            return callbacks[n].procedure;
    return nullptr;
}

// Builds a demo interface with fonts, shapes and players for each test, without a renderer: draw
// calls the overlay's procedure directly on a bitmap. Time stands still unless a test calls
// set_now, so fading and blinking can be checked to the tick.
class Messages : public shapes_tests::ShapesTest
{
  protected:
    void SetUp() override
    {
        ShapesTest::SetUp();
        start_game_modules();
        // The installation's tag files are copied into the test's own folder before
        // open_tag_files, which has to find them there.
        for (const std::string file :
             {"small install", "international small install", "large install"})
            folder.write_file("data/tags/" + file,
                              read_file(get_demo_installation() + "/tags/" + file));
        ASSERT_TRUE(open_tag_files(-1));
        register_string_definitions();
        register_fonts();
        initialize_interface();
        // The static flag outlives the fixture object, so the one-time initialisation runs once
        // per test program, also when MessagesWithKeys calls this SetUp. The per-map
        // initialisation further down runs for every test.
        static bool started = false;
        if (!started) {
            initialize_interface_messages();
            started = true;
        }
        begin_string_definitions();
        initialize_fonts_for_new_map();
        initialize_shapes_for_new_map(false);
        ASSERT_TRUE(initialize_interface_for_new_map('stin'));
        get_screen_globals()->flags |= screen_full_resolution;
        // The fixture's now and the game's real ticks start equal, and set_now keeps them so.
        // Tests that step with now + n rely on this.
        current_game_data->real_ticks = now = 1000;
        current_game_data->game_mode = game_mode_single_player;
        current_game_data->game_type = 0;
        players.build();
        initialize_interface_messages_for_new_map();
        // Emptied and observed last, so nothing drawn during the set-up reaches a test's first
        // result.
        drawn.clear();
        set_text_line_observer_for_testing(observe_line);
        ASSERT_NE(message_procedure(), nullptr);
    }

    // Undoes SetUp roughly in reverse. The observer goes first, so no line is recorded while the
    // map's data is being disposed of.
    void TearDown() override
    {
        set_text_line_observer_for_testing(nullptr);
        dispose_interface_messages_for_map();
        players.dispose();
        dispose_interface_for_map();
        dispose_shapes_for_map();
        dispose_fonts_for_map();
        dispose_string_definitions();
        ShapesTest::TearDown();
    }

    // Moves the clock to an absolute tick. It may also go backwards, which the fading test uses to
    // show that a dropped line does not return.
    void set_now(int32_t ticks)
    {
        now = ticks;
        current_game_data->real_ticks = ticks;
    }

    // Draws one frame and answers the lines drawn, in order.
    std::vector<drawn_line> draw(bitmap_data* bitmap, bool half = false)
    {
        render_view view = {};
        view.destination = bitmap;
        view.change_flags = half ? view_change_half_resolution : 0;
        // The list is shared by all frames; without this, a second draw would also answer the
        // first one's lines.
        drawn.clear();
        message_procedure()(&view);
        return drawn;
    }

    // Draws into a new bitmap that is thrown away, for tests that need the texts but no pixels.
    // Drawing is not free of effects: lines that have timed out leave the log during it.
    std::vector<std::string> drawn_texts(int16_t width = 640, int16_t height = 480)
    {
        owned_bitmap             frame = make_bitmap(width, height, pixel_format_32);
        std::vector<std::string> texts;
        for (const drawn_line& line : draw(frame.get()))
            texts.push_back(line.text);
        return texts;
    }

    battle_players players;
    int32_t        now = 0;
};

std::vector<std::string> numbered(int first, int last)
{
    std::vector<std::string> texts;
    for (int n = first; n >= last; n--)
        texts.push_back("line " + std::to_string(n));
    return texts;
}

TEST_F(Messages, PostingKeepsSixLinesAndTheStoreAndCutsLongTexts)
{
    const struct
    {
        const char*              name;
        std::vector<std::string> posted;
        std::vector<std::string> shown; // newest first
    } cases[] = {
        {"a seventh line pushes out the oldest",
         {"line 1", "line 2", "line 3", "line 4", "line 5", "line 6", "line 7"},
         numbered(7, 2)},
        {"long lines push out older ones",
         {"short", std::string(1500, 'a'), std::string(1500, 'b'), std::string(1500, 'c')},
         {std::string(1023, 'c'), std::string(1023, 'b'), std::string(1023, 'a'), "short"}},
        {"a 5000-character text is cut to 1023", {std::string(5000, 'x')},
         {std::string(1023, 'x')}},
        {"a 100 KB notice is cut as well", {std::string(100000, 'y')}, {std::string(1023, 'y')}},
    };
    for (const auto& test : cases) {
        // Each case starts from an empty log and history, so lines of the case before cannot be
        // counted.
        initialize_interface_messages_for_new_map();
        // Player -1 stands for no player, so no name is drawn and each message gives one drawn
        // line. With a player the name is a line of its own, as the fading test shows.
        for (const std::string& text : test.posted)
            post_player_message(-1, text.c_str());
        // The drawn texts end at the bitmap's right edge: compare the store
        // through the history's first 255 characters and the count of lines.
        owned_bitmap frame = make_bitmap(640, 480, pixel_format_32);
        EXPECT_EQ(draw(frame.get()).size(), test.shown.size()) << test.name;
        message_history_entry history[message_history_length];
        int16_t               count = 0;
        get_message_history(history, &count);
        // The history has its own limit of ten and ignores the log's six: after seven posts the
        // log shows six lines but the history holds seven.
        ASSERT_EQ(count, int16_t(std::min<size_t>(test.posted.size(), 10))) << test.name;
        // The history is stored oldest first, so its last entry is compared with the front of the
        // newest-first list, both cut to 255 characters.
        EXPECT_EQ(std::string(history[count - 1].text), test.shown.front().substr(0, 255))
            << test.name;
    }
}

// Four texts of 1024 bytes fill the 4096-byte store exactly; a fifth needs
// the oldest one's room.
TEST_F(Messages, AFullStoreGivesUpItsOldestLinesInOrder)
{
    // Each text of 1500 is cut to 1023 characters, which with its terminator makes 1024 bytes.
    // After "d" the store is full, so "e" takes the place of "a" and the frame runs from "e" down
    // to "b".
    for (char letter : {'a', 'b', 'c', 'd', 'e'})
        post_interface_message("%s", std::string(1500, letter).c_str());
    owned_bitmap            frame = make_bitmap(640, 480, pixel_format_32);
    std::vector<drawn_line> lines = draw(frame.get());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text.substr(0, 3), "eee");
    EXPECT_EQ(lines[3].text.substr(0, 3), "bbb");
}

// A post after the map's disposal must neither fail nor be kept for the next map. The
// initialisation in the middle also restores the state that TearDown disposes of.
TEST_F(Messages, PostingWithoutAMapDoesNothing)
{
    dispose_interface_messages_for_map();
    post_interface_message("lost %d", 1);
    initialize_interface_messages_for_new_map();
    // Starts at -1, so a count of 0 proves that the call wrote it.
    int16_t               count = -1;
    message_history_entry history[message_history_length];
    get_message_history(history, &count);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(drawn_texts().empty());
}

// Twelve posts leave numbers 3 to 12, so entry n holds message n + 3 and that message's player.
// Entry 0 is "3." from player 0, entry 9 is "12." from player 0.
TEST_F(Messages, TheHistoryKeepsTheLastTenCutTo255WithTheirPlayers)
{
    for (int n = 1; n <= 12; n++)
        post_player_message(static_cast<int16_t>(n % 3), (std::to_string(n) + std::string(300, '.')).c_str());
    message_history_entry history[message_history_length];
    int16_t               count = 0;
    get_message_history(history, &count);
    ASSERT_EQ(count, 10);
    for (int n = 0; n < 10; n++) {
        EXPECT_EQ(history[n].player, (n + 3) % 3);
        EXPECT_EQ(std::strlen(history[n].text), 255u);
        // The dot belongs to the compared prefix, so a number cannot match the beginning of a
        // longer one.
        const std::string number = std::to_string(n + 3) + ".";
        EXPECT_EQ(std::string(history[n].text).substr(0, number.size()), number);
    }
}

// Lines at t - 10 and t: the older is drawn until t + 94, the newer unfaded
// at t + 90 and at t + 97 with fade 7 × 65536 / 15 in its name box's blend;
// a line that timed out is dropped, not hidden.
TEST_F(Messages, LinesFadeAfterNinetyTicksAndDisappearWithOlderOnes)
{
    set_now(2000);
    post_player_message(1, "older");
    set_now(2010);
    post_player_message(1, "newer");
    const uint32_t background = 0x404040;
    // Draws at the given tick over grey and reads a pixel ten rows above the bottom, inside the
    // newest line's name box. The clock stays at that tick afterwards, which later checks use. The
    // mask leaves out the top byte, which carries no colour.
    auto           box_pixel = [&](int32_t at) {
        set_now(at);
        owned_bitmap frame = make_bitmap(640, 480, pixel_format_32);
        fill_pixels(frame.get(), background);
        draw(frame.get());
        return read_pixel(frame.get(), 10, 480 - 10) & 0xFFFFFF;
    };
    // Builds the expected colour with the same fill routine, so rounding agrees. The blend value
    // starts at 0x4000 and grows with the fade: a fade of 0 gives 16384, and 7 × 65536 / 15 =
    // 30583 gives 16384 + 22937 = 39321.
    auto expected_box = [&](int32_t fade) {
        owned_bitmap frame = make_bitmap(640, 480, pixel_format_32);
        fill_pixels(frame.get(), background);
        rectangle2d box;
        set_rectangle(&box, 0, 460, 100, 480);
        fill_rectangle(frame.get(), &get_player_data(1)->appearance.primary_color, &box, nullptr,
                       static_cast<uint16_t>(0x4000 + fade * 3 / 4), nullptr);
        return read_pixel(frame.get(), 10, 470) & 0xFFFFFF;
    };
    // The older line is 104 ticks old and the newer one 94, so both are drawn, each as a name
    // followed by its text.
    set_now(2000 + 104);
    EXPECT_EQ(drawn_texts(), (std::vector<std::string>{"Bert", "newer", "Bert", "older"}));
    EXPECT_EQ(box_pixel(2010 + 90), expected_box(0));
    EXPECT_EQ(box_pixel(2010 + 97), expected_box(7 * 65536 / 15));
    // Guards the two checks above: if both fades gave the same colour, they would pass without any
    // fading.
    EXPECT_NE(expected_box(0), expected_box(7 * 65536 / 15));
    // The clock still stands at 2107 from the last box_pixel call. The older line is then 107
    // ticks old and gone, while the newer one is 97 and fading.
    EXPECT_EQ(drawn_texts(), (std::vector<std::string>{"Bert", "newer"}));
    set_now(2010 + 105);
    EXPECT_EQ(drawn_texts(), (std::vector<std::string>{}));
    set_now(2010);
    EXPECT_EQ(drawn_texts(), (std::vector<std::string>{})); // dropped, not hidden
}

// The Up key read from the media layer's key state.
class MessagesWithKeys : public Messages
{
  protected:
    void SetUp() override
    {
        // The game modules, interface and players come up first and the media layer last; TearDown
        // takes them down the other way round.
        Messages::SetUp();
        ASSERT_TRUE(start_media_layer()) << get_media_layer_error();
    }
    void TearDown() override
    {
        Messages::TearDown();
        shut_down_media_layer();
    }
    // A member is constructed before SetUp runs, so the dummy driver is already chosen when the
    // media layer starts SDL.
    scoped_environment_variable video{"SDL_VIDEODRIVER", "dummy"};
};

TEST_F(MessagesWithKeys, HoldingUpShowsTheTenHistoryLinesNewestLowest)
{
    for (int n = 1; n <= 11; n++)
        post_interface_message("line %d", n);
    set_now(now + 500); // every line has faded from the log
    EXPECT_TRUE(drawn_texts().empty());
    push_key(SDL_KEYDOWN, SDLK_UP, SDL_SCANCODE_UP);
    owned_bitmap            frame = make_bitmap(640, 480, pixel_format_32);
    std::vector<drawn_line> lines = draw(frame.get());
    // Released right after the frame, so the key does not stay down for later frames.
    push_key(SDL_KEYUP, SDLK_UP, SDL_SCANCODE_UP);
    std::vector<std::string> texts;
    for (size_t n = 0; n < lines.size(); n++) {
        texts.push_back(lines[n].text);
        if (n > 0) {
            EXPECT_EQ(lines[n - 1].y - lines[n].y, 22); // a line and its gap higher
        }
    }
    EXPECT_EQ(texts, numbered(11, 2));
}

TEST_F(Messages, TheFirstEndStateStandsAndItsBannerBlinksInsteadOfTheCaption)
{
    show_caption("Caption", nullptr, 100);
    // The first state wins: the second call, with 0, must leave 1 standing.
    set_game_end_state(1);
    set_game_end_state(0);
    EXPECT_EQ(get_game_end_state(), 1);
    for (int32_t ticks : {0, 8, 16, 24, 32, 40}) {
        set_now(4096 + ticks);
        // Bits 3 and 4 of the tick decide, so the banner is hidden for 8 ticks in every 32: 8 and
        // 40 are hidden, 0, 16, 24 and 32 are shown. The base, 4096, is a multiple of 32 and
        // leaves these bits alone.
        const bool shown = (ticks & 0x18) != 8;
        EXPECT_EQ(drawn_texts(),
                  shown ? std::vector<std::string>{"Connection lost"} : std::vector<std::string>{})
            << ticks;
    }
}

// The caption's box found on the row through its middle: its left and right
// edges where the black blend starts and ends.
std::pair<int32_t, int32_t> box_columns(const bitmap_data* frame, int32_t row, uint32_t background)
{
    // The right edge is exclusive, so right - left is the width. A row without any changed pixel
    // answers -1 for both.
    int32_t left = -1, right = -1;
    for (int32_t x = 0; x < frame->width; x++)
        if ((read_pixel(frame, x, row) & 0xFFFFFF) != background) {
            left = left == -1 ? x : left;
            right = x + 1;
        }
    return {left, right};
}

TEST_F(Messages, CaptionBoxesAreTheTextWidthsAndFiftyAndFadeAfterTheirHold)
{
    const uint32_t background = 0xC0C0C0;
    for (bool half : {false, true}) {
        // The screen flag, the view's half-resolution flag, the font and the bitmap size have to
        // change together, or the measured text widths would not be those drawn.
        if (half)
            get_screen_globals()->flags &= ~screen_full_resolution;
        else
            get_screen_globals()->flags |= screen_full_resolution;
        const int16_t font = get_interface_font(half ? 2 : 1);
        const int32_t widths =
            get_text_width(font, -1, "Game speed") + get_text_width(font, -1, "Fast");
        set_now(5000);
        show_caption("Game speed", "Fast", 20);
        const int16_t width = half ? 320 : 640, height = half ? 240 : 480;
        owned_bitmap  frame = make_bitmap(width, height, pixel_format_32);
        fill_pixels(frame.get(), background);
        std::vector<drawn_line> lines = draw(frame.get(), half);
        const int32_t           box_height = half ? 11 : 22;
        // A third of the free height lies above the box: (480 - 22) / 3 = 152 at full size, (240 -
        // 11) / 3 = 76 at half. The row below that is scanned for the edges.
        const int32_t           top = (height - box_height) / 3;
        auto [left, right] = box_columns(frame.get(), top + 1, background);
        EXPECT_EQ(right - left, widths + (half ? 25 : 50)) << half;
        EXPECT_EQ(left, (width - (right - left)) / 2) << half;
        ASSERT_EQ(lines.size(), 2u);
        // The pen starts past the glyphs' left bearing.
        EXPECT_NEAR(lines[0].x, left, 3);
        // The value is aligned to the right: its start plus its width must end at the box's right
        // edge, within three pixels.
        EXPECT_NEAR(lines[1].x + get_text_width(font, -1, "Fast"), right, 3);
    }
    // The last pass of the loop left the flag cleared; the checks below are for the full size
    // again.
    get_screen_globals()->flags |= screen_full_resolution;
    const int16_t font = get_interface_font(1);
    set_now(6000);
    show_caption("Alone", nullptr, 20);
    owned_bitmap frame = make_bitmap(640, 480, pixel_format_32);
    std::vector<drawn_line> lines = draw(frame.get());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(lines[0].x, (640 - get_text_width(font, -1, "Alone")) / 2, 3);
    // After its hold of 20 ticks the caption fades for seven: it is still drawn at 26 and gone at
    // 27.
    set_now(6000 + 20 + 6);
    EXPECT_EQ(drawn_texts().size(), 1u);
    set_now(6000 + 20 + 7);
    EXPECT_TRUE(drawn_texts().empty());
    set_now(6000 + 20 + 8);
    EXPECT_TRUE(drawn_texts().empty());
}

TEST_F(Messages, ThePromptBarShowsTheCaretByPhaseAndRaisesTheLog)
{
    set_now(7000);
    post_interface_message("above");
    for (bool half : {false, true}) {
        set_prompt(nullptr, nullptr);
        owned_bitmap plain = make_bitmap(half ? 320 : 640, half ? 240 : 480, pixel_format_32);
        // The first line drawn is the log line, so its height with and without the prompt bar
        // gives the distance the log is raised. The at call throws if nothing was drawn.
        const int32_t without = draw(plain.get(), half).at(0).y;
        set_prompt("Say:", "team");
        const int32_t with = draw(plain.get(), half).at(0).y;
        EXPECT_EQ(without - with, half ? 15 : 30) << half;
    }
    set_prompt("Say:", "team");
    open_entry_line("hi", 100);
    const std::string caret(1, static_cast<char>(0xFF));
    // The phase is counted from tick 7000, when the entry line was opened, and not from tick 0:
    // 7000 % 30 is 10, so absolute ticks would already hide the caret at phase 19, where it must
    // be shown.
    for (int32_t phase : {0, 19, 20, 21, 22, 29, 30}) {
        set_now(7000 + phase);
        std::vector<std::string> texts = drawn_texts();
        // Of every 30 ticks the caret is drawn for 22, phases 0 to 21, and is the last line of the
        // frame then. The entered text stays visible throughout.
        const bool shown = phase % 30 < 22;
        EXPECT_EQ(texts.back() == caret, shown) << phase;
        EXPECT_NE(std::find(texts.begin(), texts.end(), "hi"), texts.end());
    }
    // The caret's fading steps blend a third and two thirds of the way.
    auto caret_pixels = [&](int32_t phase) {
        set_now(7000 + phase);
        owned_bitmap frame = make_bitmap(640, 480, pixel_format_32);
        draw(frame.get());
        std::vector<uint32_t> pixels = read_all_pixels(frame.get());
        uint64_t              sum = 0;
        for (uint32_t pixel : pixels)
            sum += pixel & 0xFF;
        return sum;
    };
    const uint64_t full = caret_pixels(0), third = caret_pixels(20), two_thirds = caret_pixels(21),
                   none = caret_pixels(22);
    EXPECT_GT(full, third);
    EXPECT_GT(third, two_thirds);
    EXPECT_GT(two_thirds, none);
}

TEST_F(Messages, TheEntryLineTakesReturnAndCancelsOnAButton)
{
    const struct
    {
        const char*  name;
        int16_t      key_code;
        int16_t      action; // -1 none
        bool         answer;
        int16_t      state;
    } cases[] = {
        {"Return", 56, -1, true, entry_line_accepted},
        {"keypad Enter", 98, -1, true, entry_line_accepted},
        {"left button held", -1, left_button_action, false, entry_line_cancelled},
        {"right button held", -1, right_button_action, false, entry_line_cancelled},
        {"a typed letter", 45, -1, true, entry_line_typing},
    };
    for (const auto& test : cases) {
        // Opening the line again resets the state that the case before left accepted or cancelled.
        open_entry_line("", 100);
        input_snapshot snapshot = {};
        snapshot.typed_character = test.key_code == 45 ? 'z' : -1;
        snapshot.key_code = test.key_code;
        if (test.action != -1)
            set_action_flag(&snapshot, test.action);
        set_now(now + 5);
        EXPECT_EQ(handle_entry_line_input(&snapshot), test.answer) << test.name;
        // A text that must come back empty starts as "?", so the check shows that read_entry_line
        // wrote it.
        char text[128] = "?";
        EXPECT_EQ(read_entry_line(text, sizeof text), test.state) << test.name;
        EXPECT_EQ(std::string(text), test.key_code == 45 ? "z" : "") << test.name;
    }
    // A closed line refuses even Return, and reading it reports the closed state without touching
    // the caller's buffer.
    close_entry_line();
    input_snapshot enter = {};
    enter.key_code = 56;
    EXPECT_FALSE(handle_entry_line_input(&enter));
    char text[8] = "kept";
    EXPECT_EQ(read_entry_line(text, sizeof text), entry_line_closed);
    EXPECT_STREQ(text, "kept");
}

// A pixel of a 32-bit black frame filled with the colour at that strength.
uint32_t blended_row_pixel(rgb_color color, uint16_t alpha)
{
    // One pixel is enough, since the fill is uniform. Using the overlay's own fill routine gives
    // the expected value the same rounding.
    owned_bitmap frame = make_bitmap(1, 1, pixel_format_32);
    rectangle2d  all;
    set_rectangle(&all, 0, 0, 1, 1);
    fill_rectangle(frame.get(), &color, &all, nullptr, alpha, nullptr);
    return read_pixel(frame.get(), 0, 0);
}

TEST_F(Messages, ChoiceListsNumberTeamMatesAndTeamsAtTheirRows)
{
    // Rows begin one pitch more above the bottom than there are entries. Two players start at 480
    // - 3 × 26 = 402, so the second row is at 428; three teams start at 480 - 4 × 26 = 376. One
    // pixel is added to read inside a row.
    const int32_t pitch = 26, bottom = 480;
    set_choice_list_display(choice_list_team_mates);
    owned_bitmap            frame = make_bitmap(640, 480, pixel_format_32);
    std::vector<drawn_line> lines = draw(frame.get());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "1. Bert");
    EXPECT_NEAR(lines[0].x, 640 - 4 - 200, 3);
    // The team has two players: Bert's row is the lower one, filled with his
    // second colour at half strength.
    EXPECT_EQ(read_pixel(frame.get(), 640 - 100, bottom - 2 * pitch + 1),
              blended_row_pixel(get_player_data(1)->appearance.secondary_color, 0x8000));

    // The flag is raised just for the alliance call and lowered again before the list is drawn.
    current_game_data->game_flags = game_flag_alliances_may_change;
    set_team_alliance(0, 2, 1);
    current_game_data->game_flags = 0;
    set_choice_list_display(choice_list_teams);
    lines = draw(frame.get());
    const std::string check = get_check_mark_text();
    // The third team, to which no alliance was made, has a space where an allied team has its
    // check mark, hence the two spaces before the name.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "1.  Carl"); // alone: its captain's name
    EXPECT_EQ(lines[1].text, "2. " + check + "Team");
    // A new bitmap is needed for the colours, because the first one still holds pixels of the
    // team-mates' list.
    owned_bitmap rows = make_bitmap(640, 480, pixel_format_32);
    draw(rows.get());
    // Three teams: rows start 4 pitches above the bottom.
    EXPECT_EQ(read_pixel(rows.get(), 640 - 100, bottom - 4 * pitch + 1),
              blended_row_pixel(get_player_data(2)->appearance.primary_color, 0));
    EXPECT_EQ(read_pixel(rows.get(), 640 - 100, bottom - 3 * pitch + 1),
              blended_row_pixel(get_player_data(3)->appearance.primary_color, 0));
    set_choice_list_display(choice_list_hidden);
    EXPECT_TRUE(drawn_texts().empty());
}

TEST_F(Messages, HintsStepWithinTheListAndFollowTheGameMode)
{
    mesh_header header = {};
    header.hint_strings_index = load_string_list('thkh');
    ASSERT_NE(header.hint_strings_index, -1);
    set_mesh_for_writing(&header, nullptr, nullptr);
    // SetUp ran this before the mesh was set, so it runs again for the hints to follow this
    // header's list.
    initialize_interface_messages_for_new_map();
    // Hint n is string n + 1 of the list, so index 0 reads string 1 and the last index, 2, reads
    // string 3. Stepping past either end leaves the index where it is.
    EXPECT_STREQ(get_hint_text(), get_string_list_text(header.hint_strings_index, 1));
    EXPECT_TRUE(hint_available());
    step_hint(false);
    EXPECT_EQ(get_hint_index(), 0);
    for (int16_t expected : {1, 2, 2}) {
        step_hint(true);
        EXPECT_EQ(get_hint_index(), expected);
    }
    EXPECT_STREQ(get_hint_text(), get_string_list_text(header.hint_strings_index, 3));

    // On and off: 16 and 15 ticks.
    set_now(10000);
    // The hint is shown at 10000 and at once told to go off, which takes 15 ticks. At 10014 one is
    // left, and turning it on there runs it for 600 more, to 10614. Turning it on again at 10613
    // carries it past that tick.
    show_hint(0);
    set_hint_shown(false);
    set_now(10014);
    EXPECT_TRUE(hint_is_shown());
    set_hint_shown(true); // one tick left: shown for the full time again
    set_now(10014 + 599);
    EXPECT_TRUE(hint_is_shown());
    set_hint_shown(true); // one tick left
    set_now(10014 + 599 + 1);
    EXPECT_TRUE(hint_is_shown());
    // A fresh start at 10200 ends at 10800. At 10784 there are 16 ticks left, which is enough to
    // refuse a renewal, so the hint is gone at 10800 as planned.
    set_now(10000 + 200);
    show_hint(0);
    set_now(10000 + 200 + 600 - 16);
    set_hint_shown(true); // 16 left: unchanged
    set_now(10000 + 200 + 600);
    EXPECT_FALSE(hint_is_shown());

    // In a network game the hint stays, the flag is raised and the text is the
    // game type's description.
    set_new_hint_flag(false);
    current_game_data->game_mode = game_mode_network;
    show_hint(1);
    EXPECT_TRUE(get_new_hint_flag());
    EXPECT_EQ(get_hint_index(), 0);
    EXPECT_FALSE(hint_available());
    EXPECT_STREQ(get_hint_text(), get_game_type_description(0));
    // The header is a local variable, so the mesh pointer must be taken back before the test
    // returns.
    set_mesh_for_writing(nullptr, nullptr, nullptr);
}

// Two entries written big-endian by hand, the rest zero.
TEST_F(Messages, TheHistorysSwapCodesConvertTheStoredEntries)
{
    // Ten entries of 258 bytes, a two-byte player and 256 bytes of text, make 2580. Entry n starts
    // at 258 × n and its text two bytes later, which gives the offsets written below.
    EXPECT_EQ(byte_swap_program_size(message_history_byte_swap.codes), 2580);
    EXPECT_EQ(message_history_byte_swap.size, 2580);
    uint8_t stored[2580] = {};
    stored[0] = 0x00; // entry 0: player 3
    stored[1] = 0x03;
    std::memcpy(stored + 2, "Hello", 5); // its text
    stored[258] = 0xFF; // entry 1: player -1
    stored[259] = 0xFF;
    std::memcpy(stored + 260, "ab", 2);
    // Two different bytes show the order: left unswapped on a little-endian machine they would
    // read as 0x0201. The -1 of entry 1 looks the same either way.
    stored[258 * 9] = 0x01; // entry 9: player 0x0102
    stored[258 * 9 + 1] = 0x02;
    byte_swap_data("message history", stored, 2580, 1, message_history_byte_swap.codes);
    message_history_entry entries[10];
    std::memcpy(entries, stored, sizeof entries);
    EXPECT_EQ(entries[0].player, 3);
    EXPECT_STREQ(entries[0].text, "Hello");
    EXPECT_EQ(entries[1].player, -1);
    EXPECT_STREQ(entries[1].text, "ab");
    EXPECT_EQ(entries[9].player, 0x0102);
}

TEST_F(Messages, RestoredHistoriesAreClampedCutAndCheckedForPlayers)
{
    // One entry more than the history holds, so that a count of 11 is tested on memory that
    // exists.
    message_history_entry source[11];
    std::memset(source, 'z', sizeof source); // no text has a terminator
    for (int16_t n = 0; n < 11; n++)
        source[n].player = static_cast<int16_t>(n % 8); // players 5 to 7 do not exist
    const struct
    {
        int16_t count, kept;
    } cases[] = {{11, 10}, {-1, 0}, {3, 3}, {10, 10}};
    // The count is clamped to 0 to 10 and the first entries are kept: entry 0 still has player 0
    // after a restore of eleven. Players 5 to 7 become -1, while entries 8 and 9 wrap round to the
    // existing players 0 and 1.
    for (const auto& test : cases) {
        set_message_history(source, test.count);
        message_history_entry history[message_history_length];
        int16_t               count = -1;
        get_message_history(history, &count);
        ASSERT_EQ(count, test.kept) << test.count;
        for (int16_t n = 0; n < count; n++) {
            EXPECT_EQ(std::strlen(history[n].text), 255u);
            EXPECT_EQ(history[n].player, n % 8 < 5 ? n % 8 : -1);
        }
    }
    // Drawn under the Up key without reading past a text.
    owned_bitmap frame = make_bitmap(640, 480, pixel_format_32);
    draw(frame.get());
}

// A frame of every overlay: a log line with a player box, a caption, the
// prompt bar with the entry line and the team-mates' list.
TEST_F(Messages, TheFormatsAgreeAndHalfResolutionHalvesTheBoxes)
{
    set_now(9000);
    post_player_message(1, "Over here");
    show_caption("Game speed", "Normal", 100);
    set_prompt("Say:", "team");
    open_entry_line("go", 100);
    set_choice_list_display(choice_list_team_mates);
    // Indexed by pixel format. Each value is 8 in five-bit channels: 0x2108 holds 8, 8, 8; 0x4208
    // holds 8, 16, 8 with six bits of green; and 0x40 divided by 8 is 8. Untouched pixels
    // therefore agree as well.
    const uint32_t           background[3] = {0x2108, 0x4208, 0x404040}; // grey in each format
    std::vector<std::vector<uint32_t>> reduced;
    for (int16_t format : {pixel_format_16_555, pixel_format_16_565, pixel_format_32}) {
        // The shapes must be set to the bitmap's format before drawing. After the loop it returns
        // to 32 bits for the half-resolution frame and later tests.
        set_shapes_screen_format(format);
        owned_bitmap frame = make_bitmap(640, 480, format);
        fill_pixels(frame.get(), background[format]);
        draw(frame.get());
        std::vector<uint32_t> pixels;
        for (uint32_t pixel : read_all_pixels(frame.get()))
            pixels.push_back(five_bit_channels(format, pixel));
        reduced.push_back(pixels);
    }
    set_shapes_screen_format(pixel_format_32);
    for (size_t format = 1; format < 3; format++) {
        // Differences are counted and checked once per format, so a mismatch gives one failure and
        // not one for each of 307200 pixels.
        int32_t differing = 0;
        for (size_t n = 0; n < reduced[0].size(); n++)
            differing += reduced[0][n] != reduced[format][n];
        EXPECT_EQ(differing, 0) << format;
    }

    owned_bitmap half = make_bitmap(320, 240, pixel_format_32);
    fill_pixels(half.get(), 0x404040);
    draw(half.get(), true);
    // A pixel counts as covered when it no longer has the grey it was filled with. The checks
    // below come in pairs on both sides of an edge, so a box one pixel too large or too small
    // fails.
    auto changed = [&](int32_t x, int32_t y) {
        return (read_pixel(half.get(), x, y) & 0xFFFFFF) != 0x404040;
    };
    // The prompt bar: 2 inside the left and right edges, 11 high, 2 above
    // the bottom.
    EXPECT_FALSE(changed(1, 240 - 3));
    EXPECT_TRUE(changed(2, 240 - 3));
    EXPECT_TRUE(changed(317, 240 - 3));
    EXPECT_FALSE(changed(318, 240 - 3));
    EXPECT_FALSE(changed(160, 240 - 2));
    // The bar covers rows 227 to 237: 240 - 13 is its first, and both 240 - 14 and 240 - 2 lie
    // outside.
    EXPECT_TRUE(changed(160, 240 - 13));
    EXPECT_FALSE(changed(160, 240 - 14));
    // The name box: 50 wide, 10 high, its bottom 15 above the view's.
    EXPECT_TRUE(changed(49, 240 - 15 - 5));
    EXPECT_TRUE(changed(0, 240 - 15 - 10));
    EXPECT_FALSE(changed(0, 240 - 15 - 11));
    EXPECT_FALSE(changed(0, 240 - 15));
}

} // namespace
} // namespace tag_tests
