// The text editor and the clipboard under a private X server: a copy reaches
// other programs in Latin-1, a paste comes back as one queued snapshot per
// character through the real action queue, within the queue's limit.
#include "interface/controls/text_edit.h"

#include "base/text_characters.h"
#include "input_test_fixture.h"
#include "interface/dialogs.h"
#include "interface/game_controls.h"
#include "platform/window_system.h"
#include "support/xvfb_server.h"

#include <gtest/gtest.h>

#include <string>

namespace input_tests {
namespace {

class ClipboardEditTest : public InputTest
{
  protected:
    void SetUp() override
    {
        if (!server.started())
            GTEST_SKIP() << "Xvfb is not available";
        InputTest::SetUp();
        window = SDL_CreateWindow("vosk2", 0, 0, 64, 48, 0);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        set_media_window(window);
    }

    void TearDown() override
    {
        if (!server.started())
            return;
        for (text_edit* edit : edits)
            dispose_text_edit(edit);
        set_text_encoding(text_encoding_single_byte);
        set_media_window(nullptr);
        SDL_DestroyWindow(window);
        InputTest::TearDown();
    }

    text_edit* make_edit(const char* text)
    {
        rectangle2d box = {0, 0, 20, 200};
        text_edit*  edit = new_text_edit(&box, edit_unlimited_width);
        EXPECT_NE(edit, nullptr);
        edits.push_back(edit);
        set_text_edit_text(edit, text);
        return edit;
    }

    static input_snapshot control_key(char character)
    {
        input_snapshot key = {0, {0, 0}, 0, 0, static_cast<int16_t>(character), 45};
        set_action_flag(&key, control_action);
        return key;
    }

    // Pastes into the editor and types what the queue gives back; the
    // number of snapshots drained.
    static int32_t paste_and_type(text_edit* edit)
    {
        input_snapshot paste = control_key('v');
        EXPECT_TRUE(text_edit_key(edit, &paste));
        int32_t count = drain();
        for (const input_snapshot& snapshot : drained) {
            EXPECT_EQ(snapshot.key_code, 45);
            text_edit_key(edit, &snapshot);
        }
        return count;
    }

    static std::string text_of(const text_edit* edit)
    {
        char text[text_edit_buffer_size];
        get_text_edit_text(edit, text, sizeof text);
        return text;
    }

    xvfb_server                 server;
    scoped_environment_variable x11_video{"SDL_VIDEODRIVER", "x11"};
    SDL_Window*                 window = nullptr;
    std::vector<text_edit*>     edits;
};

TEST_F(ClipboardEditTest, ALineFeedIsPastedAsABlankOverThreeQueuedSnapshots)
{
    ASSERT_TRUE(put_clipboard_text("a\nb"));
    text_edit* edit = make_edit("");
    EXPECT_EQ(text_of(edit), "");
    EXPECT_EQ(paste_and_type(edit), 3);
    EXPECT_EQ(text_of(edit), "a b");
}

TEST_F(ClipboardEditTest, CopyGivesLatin1AndPasteBringsBackTheFontsCharacters)
{
    // 0x8E is e acute in the fonts' set, 0xE9 in Latin-1.
    text_edit*     edit = make_edit("caf\x8E!");
    set_text_edit_selection(edit, 0, 4);
    input_snapshot copy = control_key('c');
    EXPECT_TRUE(text_edit_key(edit, &copy));
    int32_t     length = 0;
    const char* clipboard = get_clipboard_text(&length);
    ASSERT_NE(clipboard, nullptr);
    EXPECT_EQ(std::string(clipboard, static_cast<size_t>(length)), "caf\xE9");

    text_edit* other = make_edit("");
    EXPECT_EQ(paste_and_type(other), 4);
    EXPECT_EQ(text_of(other), "caf\x8E");
    // A character the fonts' set lacks arrives as '?'.
    ASSERT_TRUE(put_clipboard_text("\xBC"));
    paste_and_type(other);
    EXPECT_EQ(text_of(other), "caf\x8E?");
}

TEST_F(ClipboardEditTest, LargeAndOddPastesStayWithinTheQueueAndTheBuffer)
{
    ASSERT_TRUE(put_clipboard_text(std::string(100 * 1024, 'w').c_str()));
    text_edit* edit = make_edit("");
    EXPECT_EQ(paste_and_type(edit), 30);
    EXPECT_EQ(text_of(edit), std::string(30, 'w'));

    // Control characters and half a two-byte character at the end.
    set_text_encoding(text_encoding_shift_jis);
    ASSERT_TRUE(put_clipboard_text("x\x01\t\x82"));
    text_edit* odd = make_edit("");
    EXPECT_EQ(paste_and_type(odd), 4);
    EXPECT_EQ(text_of(odd), "x\x01\t\x82");
    for (int16_t key : {int16_t{74}, int16_t{75}, int16_t{75}, int16_t{79}, int16_t{29}}) {
        input_snapshot snapshot = {0, {0, 0}, 0, 0, -1, key};
        text_edit_key(odd, &snapshot);
    }
    EXPECT_LE(text_of(odd).size(), 4u);
}

TEST_F(ClipboardEditTest, TheMiddleButtonPastesOncePerPressWithoutWaitingForTheRelease)
{
    register_game_dialog_controls();
    dialog_record* dialog = new_dialog('none', nullptr, nullptr, -1, dialog_no_background);
    ASSERT_NE(dialog, nullptr);
    rectangle2d bounds = {0, 0, 20, 200};
    ASSERT_TRUE(add_dialog_control(dialog, edit_control_kind, 1, &bounds, ""));
    ASSERT_TRUE(put_clipboard_text("m"));
    // The snapshots of one held press come a tick apart or in the same tick;
    // a later press pastes again.
    struct press_step
    {
        int32_t tick;
        int32_t pasted;
    };
    const press_step steps[] = {{5, 1}, {5, 0}, {6, 0}, {7, 0}, {20, 1}, {21, 0}};
    for (const press_step& step : steps) {
        input_snapshot middle = {step.tick, {0, 0}, 10, 10, -1, -1};
        set_action_flag(&middle, middle_button_action);
        control_input_parameters parameters = {&middle};
        EXPECT_EQ(edit_control_handler(control_message_click, dialog, 1, &parameters), 0);
        EXPECT_EQ(drain(), step.pasted) << step.tick;
    }
    dispose_dialog(dialog);
}

TEST_F(ClipboardEditTest, AnEmptyClipboardPastesNothing)
{
    ASSERT_TRUE(put_clipboard_text(""));
    text_edit* edit = make_edit("keep");
    EXPECT_EQ(paste_and_type(edit), 0);
    EXPECT_EQ(text_of(edit), "keep");
}

} // namespace
} // namespace input_tests
