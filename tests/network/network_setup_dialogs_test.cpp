// The network setup dialogs: the editing of configuration strings, the game
// configuration a new game starts from, and the dialogs themselves on the
// demo installation in a started copy of the program ('nesp' refreshed for
// every mode and driven by hits and typing, the one-button error dialogs,
// the game password prompt, the join list's enumeration events).
#include "network/network_setup_dialogs.h"

#include "collection_writer.h"
#include "dialog_writer.h"
#include "game/shell.h"
#include "interface/controls/choice_controls.h"
#include "interface/controls/standard_controls.h"
#include "interface/controls/text_edit.h"
#include "interface/controls/value_controls.h"
#include "interface/game_controls.h"
#include "interface/modal_script.h"
#include "net_session_test_support.h"
#include "network/netgame_parameters_dialog.h"
#include "network/vosk_networking.h"
#include "network/yarl.h"
#include "network_test_support.h"
#include "online/lobby_sub_dialogs.h"
#include "online/metaserver_preferences.h"
#include "shapes/collections.h"
#include "support/drawing_bitmaps.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "tags/local_tags.h"
#include "tags/tag_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace {

// The result points at the text after the equals sign. A key that is there with nothing behind it
// gives an empty string, while a missing key gives nullptr, so callers can tell the two apart.
TEST(ConfigurationFields, AKeyMatchesOnlyAWholeKeyBeforeTheEqualsSign)
{
    EXPECT_STREQ(config_field_value("IPport=3453", "IPport"), "3453");
    EXPECT_STREQ(config_field_value("IPport=", "IPport"), "");
    // The first six letters match, but an "a" follows where the equals sign must stand.
    EXPECT_EQ(config_field_value("IPportal=5", "IPport"), nullptr);
    EXPECT_EQ(config_field_value("IPaddr=1", "IPport"), nullptr);
    // A bare key without an equals sign is not a field.
    EXPECT_EQ(config_field_value("IPport", "IPport"), nullptr);
}

// The value between the equals sign and the next tab is replaced and the rest moves up or down:
// setting IPport to 22 in "IPport=1", tab, "IPaddr=x", tab keeps the second field and the closing
// tab.
TEST(ConfigurationFields, SettingAFieldReplacesItsValueAndNeverAddsOne)
{
    const struct
    {
        const char* string;
        const char* key;
        const char* value;
        // The expected result, which is false for a refused value. A key that is not in the string
        // still gives true, with the string unchanged.
        bool        set;
        const char* expected;
    } cases[] = {
        {"IPaddr=1.2.3.4\tIPport=3453", "IPport", "4000", true, "IPaddr=1.2.3.4\tIPport=4000"},
        {"IPport=1\tIPaddr=x\t", "IPport", "22", true, "IPport=22\tIPaddr=x\t"},
        {"IPaddr=x\tgameName=a", "IPport", "4000", true, "IPaddr=x\tgameName=a"},
        {"IPportal=5", "IPport", "4000", true, "IPportal=5"},
        {"gameName=a\tIPport=1", "gameName", "", true, "gameName=\tIPport=1"},
        // A separator in a value would add a field that an earlier key wins.
        {"IPaddr=x\tIPport=1", "IPaddr", "evil\tIPport=9", false, "IPaddr=x\tIPport=1"},
        {"IPaddr=x", "IPaddr", "a\rb", false, "IPaddr=x"},
        {"IPaddr=x", "IPaddr", "a\nb", false, "IPaddr=x"},
    };
    for (const auto& c : cases) {
        // The function edits in place, so each case gets a buffer of its own with the full
        // capacity behind it.
        char string[game_config_string_size];
        std::strcpy(string, c.string);
        EXPECT_EQ(set_config_string_field(string, sizeof string, c.key, c.value), c.set) << c.string;
        EXPECT_STREQ(string, c.expected) << c.string;
    }
}

TEST(ConfigurationFields, AStringWithNoRoomLeftIsLeftAsItWas)
{
    char string[game_config_string_size];
    // The field and its tab take 9 characters and the filling 1014, together 1023, which leaves
    // room for just the terminator.
    const std::string full = "IPaddr=1\t" + std::string(1023 - 9, 'x');
    std::strcpy(string, full.c_str());
    // "12" is one character longer than "1", so the string would need 1024 characters and its
    // terminator would no longer fit. The whole change is refused instead of cutting off the end.
    EXPECT_FALSE(set_config_string_field(string, sizeof string, "IPaddr", "12"));
    EXPECT_EQ(string, full);
    // A value of the same length needs no more room, so a full string can still be edited.
    EXPECT_TRUE(set_config_string_field(string, sizeof string, "IPaddr", "2"));
}

// IPaddr takes the typed text whole, colon included. IPport changes only if digits follow the
// colon, and reading stops at the first other character: "12ab" gives 12, while "host:" keeps
// 3453.
TEST(ConfigurationFields, ATypedAddressSetsTheAddressAndAnyPortAfterAColon)
{
    const struct
    {
        const char* typed;
        const char* expected;
    } cases[] = {
        {"10.0.0.7:4000", "IPaddr=10.0.0.7:4000\tIPport=4000"},
        {"host", "IPaddr=host\tIPport=3453"},
        {"host:", "IPaddr=host:\tIPport=3453"},
        {"host:12ab", "IPaddr=host:12ab\tIPport=12"},
    };
    for (const auto& c : cases) {
        char string[game_config_string_size] = "IPaddr=\tIPport=3453";
        EXPECT_TRUE(set_config_address_fields(string, sizeof string, c.typed)) << c.typed;
        EXPECT_STREQ(string, c.expected) << c.typed;
    }
    // Without an IPport field there is nowhere to put the port. None is added, and the call still
    // succeeds.
    char without_port[game_config_string_size] = "IPaddr=";
    EXPECT_TRUE(set_config_address_fields(without_port, sizeof without_port, "h:4000"));
    EXPECT_STREQ(without_port, "IPaddr=h:4000");
}

class GameConfiguration : public network_test::NetworkTest
{
};

TEST_F(GameConfiguration, ANewTcpGameListensOnTheGamesPort)
{
    char string[game_config_string_size];
    ASSERT_TRUE(build_game_config_string('Inet', "Evening game", string, sizeof string));
    // The added tab closes the last field too, so the searches below can include the tab and match
    // whole values: 34530 would not pass for 3453.
    std::string fields = std::string(string) + "\t";
    EXPECT_NE(fields.find("IPport=3453\t"), std::string::npos) << string;
    EXPECT_NE(fields.find("gameName=Evening game\t"), std::string::npos) << string;
    // The buffer still holds the good string from above, so the empty result shows that a failure
    // clears it.
    EXPECT_FALSE(build_game_config_string('Nope', "x", string, sizeof string));
    EXPECT_STREQ(string, "");
}

// ---- The dialogs on the demo installation ----

class SetupDialogs : public testing::Test
{
  protected:
    // Runs the body in a started copy of the program with the home folder as its place for files.
    // What the body returns comes back as text, so the bodies write down what they saw and the
    // test compares that text afterwards.
    std::string run(const std::function<std::string()>& body)
    {
        started_program_result result = run_in_started_program({"-s", "-c"}, home.path(), [&] {
            // The dialogs are built from these controls, so they are registered before the body
            // opens one.
            register_game_dialog_controls();
        load_empty_map_or_exit();
        // As the program's start-up does, the one protocol registered; its
        // module runs as after 'nesp'.
        NMInitialize();
        ProtocolStartModule('Inet');
            std::string text = body();
            // Ends the script before the copy finishes, so steps that were not reached do not
            // outlive the body.
            modal_script::stop();
            return text;
        });
        // The copy's error output is added here, as it is the place where a crash or an early exit
        // explains itself.
        EXPECT_EQ(result.exit_status, 0) << result.standard_error;
        return result.body_result;
    }

    // A new fixture is made for each test, so preferences and local tags written by one test are
    // not found by the next.
    temporary_folder home;
};

// Gives one letter per id, in the order given: E for shown and enabled, d for shown but disabled,
// - for hidden. "EE-" means that the third control is not shown, whether or not it is active.
std::string shown_controls(dialog_record* dialog, std::initializer_list<int16_t> ids)
{
    std::string text;
    for (int16_t id : ids)
        text += dialog_control_is_visible(dialog, id) ? (dialog_control_is_active(dialog, id) ? "E" : "d") : "-";
    return text;
}

std::string static_text(dialog_record* dialog, int16_t id)
{
    char text[256];
    get_static_text(dialog, id, text, sizeof text);
    return text;
}

std::string button_text(dialog_record* dialog, int16_t id)
{
    char text[256];
    get_button_text(dialog, id, text, sizeof text);
    return text;
}

TEST_F(SetupDialogs, SetupRefreshShowsTheControlsOfEachMode)
{
    const std::string text = run([] {
        // The script's steps run later, inside the dialog's loop, and append to this string. It
        // must therefore outlive the run of the dialog.
        std::string seen;
        // Modes 0, 1, 2 and -1 in turn, each read back, then Cancel.
        std::vector<modal_script::step> script;
        // The mode is captured by value, since the loop variable is gone by the time the steps
        // run.
        for (int16_t mode : {0, 1, 2, -1})
            script.push_back([&seen, mode](dialog_record* dialog) {
                refresh_network_setup_dialog_for_testing(dialog, mode);
                // 18 13 19 14 16 11 | 12 17 | OK, then radios 8 9 10; the texts
                // come from the networking messages.
                const int16_t ok_message = mode == 0 ? 12 : 14;
                // A value of -1 stands for no status text to compare, which is the case for modes
                // 0 and 1.
                const int16_t status_message = mode == 2 ? 18 : mode == -1 ? 9 : -1;
                const bool    texts = button_text(dialog, 1) == get_network_message_string(ok_message) &&
                                   (status_message < 0 ||
                                    static_text(dialog, 15) == get_network_message_string(status_message));
                // Collects the state of one mode on a single line, so the test can compare mode by
                // mode after splitting the text.
                seen += std::to_string(mode) + ": " +
                        shown_controls(dialog, {18, 13, 19, 14, 16, 11}) + " " +
                        shown_controls(dialog, {12, 17}) + " ok " + shown_controls(dialog, {1}) +
                        " radios " + std::to_string(get_radio_button(dialog, 8)) +
                        std::to_string(get_radio_button(dialog, 9)) +
                        std::to_string(get_radio_button(dialog, 10)) +
                        (texts ? " texts as given\n" : " texts differ\n");
            });
        // The press on 2 comes last and ends the dialog, after the four modes have been read.
        modal_script::start(modal_script::then(script, modal_script::press(2)));
        player_appearance appearance = {};
        std::strcpy(appearance.name, "Player");
        uint32_t protocol = 'Inet';
        // The appearance mark goes in already set, and the last line expects it to come out again
        // with the login marked as missing.
        int16_t  flags = metaserver_flag_use_service | metaserver_flag_appearance_changed;
        char     login[32] = "someone";
        char     password[16] = "unchanged";
        const bool confirmed = run_network_setup_dialog(&appearance, &protocol, &flags, login, password);
        seen += std::string("confirmed ") + (confirmed ? "yes" : "no") + " flags " + std::to_string(flags) + "\n";
        return seen;
    });
    const std::vector<std::string> lines = split_lines(text);
    // Four modes and the closing line. It stops the test on a short text, before the lines are
    // indexed.
    ASSERT_EQ(lines.size(), 5u) << text;
    // Mode 0 with a login name and no password: every online control shown
    // and enabled but "remember" (no password to remember).
    EXPECT_EQ(lines[0], "0: EEEEEd -- ok E radios 100 texts as given");
    // Direct play hides the online controls and shows 12 and 17 in their place.
    EXPECT_EQ(lines[1], "1: ------ EE ok E radios 010 texts as given");
    EXPECT_EQ(lines[2], "2: ------ -- ok E radios 001 texts as given");
    // In mode -1 OK is disabled, although the first radio button is still the one marked.
    EXPECT_EQ(lines[3], "-1: ------ -- ok d radios 100 texts as given");
    // Cancel keeps the flags as the dialog set them: a missing password.
    EXPECT_EQ(lines[4], "confirmed no flags " +
                            std::to_string(metaserver_flag_use_service | metaserver_flag_login_missing |
                                           metaserver_flag_appearance_changed));
}

// A remembered account key stands for the password: the edit stays empty,
// "remember" is checked and may be changed, and the login is complete. A
// password typed anyway comes back at OK and is never stored.
TEST_F(SetupDialogs, ARememberedKeyCountsAsAGivenPasswordAndNoPasswordIsStored)
{
    const std::string text = run([] {
        std::string             seen;
        metaserver_preferences* preferences = load_metaserver_preferences();
        preferences->flags = metaserver_flag_use_service | metaserver_flag_remember_password;
        // The key just has to differ from zero, as the bytes other than zero are counted further
        // down to see whether it was kept.
        std::memset(preferences->account_key, 0x5A, sizeof preferences->account_key);
        char edit[32];
        modal_script::start(modal_script::then(
            {[&seen, &edit](dialog_record* dialog) {
                // Read before the script types, so the empty text shows that the stored key is not
                // put into the password edit in some form.
                get_edit_text(dialog, 14, edit, sizeof edit);
                seen += "edit 14 \"" + std::string(edit) + "\" box 11 " +
                        std::to_string(get_checkbox_state(dialog, 11)) + " " +
                        shown_controls(dialog, {11}) + " ok text " +
                        (button_text(dialog, 1) == get_network_message_string(13) ? "13" : "other") +
                        "\n";
            }},
            modal_script::then(modal_script::type("Pw-4711"), modal_script::press(1))));
        player_appearance appearance = {};
        uint32_t          protocol = 'Inet';
        // The dialog works on this copy of the flags. What it leaves there reaches the preferences
        // when it is assigned back below.
        int16_t           flags = preferences->flags;
        char              login[32] = "someone";
        char              password[16] = "";
        bool confirmed = run_network_setup_dialog(&appearance, &protocol, &flags, login, password);
        seen += std::string(confirmed ? "confirmed" : "cancelled") + " password " + password +
                " flags " + std::to_string(flags) + "\n";
        // Stores the flags the first dialog returned, then writes the file that is searched for
        // the password at the end.
        preferences->flags = flags;
        save_metaserver_preferences(-1, nullptr, nullptr);

        // Another login name: the key is not its key.
        modal_script::start(modal_script::then(
            {[](dialog_record* dialog) { set_dialog_focus(dialog, 13); }},
            modal_script::then(modal_script::type("x"), modal_script::press(2))));
        // This dialog ends with the press on 2, yet the typed letter has an effect: the login
        // counts as missing and the stored key is gone from the preferences in memory.
        run_network_setup_dialog(&appearance, &protocol, &flags, login, password);
        // Counts the key bytes that are not zero. The expected 0 means that the whole key was
        // wiped and not just its first byte.
        int kept = 0;
        for (uint8_t byte : preferences->account_key)
            kept += byte != 0;
        seen += "after the name changed: flags " + std::to_string(flags) + " key bytes " +
                std::to_string(kept) + "\n";
        std::ifstream     file("preferences/quorvinet", std::ios::binary);
        // Reads the file byte for byte, so the password would be found among binary data as well.
        const std::string stored((std::istreambuf_iterator<char>(file)),
                                 std::istreambuf_iterator<char>());
        // A missing file would also lack the password, so the text tells the two apart and the
        // test insists on a saved one.
        seen += std::string("file ") + (stored.empty() ? "missing" : "saved") +
                (stored.find("Pw-4711") == std::string::npos ? " without the password" : " WITH THE PASSWORD");
        return seen;
    });
    EXPECT_EQ(text, "edit 14 \"\" box 11 1 E ok text 13\n"
                    "confirmed password Pw-4711 flags " +
                        std::to_string(metaserver_flag_use_service | metaserver_flag_remember_password) +
                        "\n"
                        "after the name changed: flags " +
                        std::to_string(metaserver_flag_use_service | metaserver_flag_login_missing) +
                        " key bytes 0\n"
                        "file saved without the password");
}

TEST_F(SetupDialogs, AChangedAppearanceIsMarkedTheFirstTime)
{
    const std::string text = run([] {
        std::string seen;
        // Control 3 gets the focus first, so the typed letter lands in the name. The box is read
        // before OK, to see the mark appear while the dialog is still open.
        modal_script::start(modal_script::then(
            {[](dialog_record* dialog) { set_dialog_focus(dialog, 3); }},
            modal_script::then(modal_script::type("s"),
                               modal_script::then({[&seen](dialog_record* dialog) {
                                                       seen += "box 16 " + std::to_string(get_checkbox_state(dialog, 16)) + "\n";
                                                   }},
                                                  modal_script::press(1)))));
        player_appearance appearance = {};
        std::strcpy(appearance.name, "Player");
        appearance.primary_color = {0xFFFF, 0, 0, 0};
        uint32_t protocol = 'Inet';
        // Starts without flags, so the appearance mark in the result can come only from the typed
        // letter.
        int16_t  flags = 0;
        char     login[32] = "";
        char     password[16] = "";
        const bool confirmed = run_network_setup_dialog(&appearance, &protocol, &flags, login, password);
        // Checks that the name is no longer the given one, without fixing how the letter was
        // combined with the old text.
        seen += std::string(confirmed ? "confirmed " : "cancelled ") +
                (std::strcmp(appearance.name, "Player") != 0 ? "renamed" : "same name") + " flags " +
                std::to_string(flags) + " protocol " + tag_to_string(protocol);
        return seen;
    });
    EXPECT_EQ(text, "box 16 1\nconfirmed renamed flags " +
                        std::to_string(metaserver_flag_appearance_changed) + " protocol Inet");
}

// The closed icon popup shows the icon in the primary colour: once a colour
// is picked in control 6, it looks as it does when 'nesp' opens with that
// colour (drawn into a bitmap of the interface's size). The demo's icons
// are plain boxes: here they are red boxes that take the primary colour.
TEST_F(SetupDialogs, TheIconTakesTheNewPrimaryColour)
{
    const std::string text = run([] {
        written_collection icons = {};
        // Colour 0 is black and colour 1 is red. The bitmap below is filled with index 1
        // throughout.
        icons.colors = {{0, 0, 0, 0}, {0xFFFF, 0, 0, 0}};
        written_hue_change body = {};
        body.hue_end = 0x7FFF;
        // color_set holds one bit per colour, so shifting by 1 selects the red entry, the one that
        // takes the primary colour.
        body.color_set[0] = 1 << 1;
        body.flags = hue_change_flag_primary;
        icons.hue_changes = {body};
        icons.bitmaps = {{"icon", 20, 15, 4, 0, false, std::vector<uint32_t>(20 * 15, 1)}};
        icons.instances = {{0, 0, 0, 0, 0, 0}};
        written_sequence sequence = single_frame_sequence("icons", 0);
        // The 63 frames all show the same box, so the picture does not depend on which of these
        // icons the dialog selects.
        sequence.frames.assign(63, {-1, {0}});
        icons.sequences = {sequence};
        const std::vector<uint8_t> bytes = write_collection(icons);
        // The tag has to be there before the dialog opens, as the icons are loaded from it.
        int32_t index = create_local_tag_with_id('.256', "nepi", 4, 'nepi');
        if (index == -1 ||
            !tag_file_write(&index, 0, static_cast<int32_t>(bytes.size()), bytes.data()))
            return std::string("no icons");
        owned_bitmap frame = make_bitmap(640, 480, pixel_format_32);
        // Draws the dialogs anew and returns the pixels of control 5, the icon popup, row by row.
        // Two results can be compared directly, because the control has the same size in both.
        auto         icon_pixels = [&frame](dialog_record* dialog) {
            // Clearing the frame first makes sure that no pixel of an earlier drawing is taken for
            // a new one.
            fill_pixels(frame.get(), 0);
            // Marks the dialog as needing to be drawn again, since the frame it was drawn into
            // before has just been cleared.
            invalidate_dialog(dialog);
            draw_dialogs(frame.get());
            rectangle2d bounds;
            get_dialog_control_rect(dialog, 5, &bounds);
            std::vector<uint32_t> pixels;
            // The control's rectangle is relative to its dialog, so the dialog's corner is added
            // to each position. The mask drops the top byte and leaves the 24 bits of colour.
            for (int32_t y = bounds.top; y < bounds.bottom; y++)
                for (int32_t x = bounds.left; x < bounds.right; x++)
                    pixels.push_back(
                                read_pixel(frame.get(), dialog->bounds.left + x, dialog->bounds.top + y) &
                                0xFFFFFF);
            return pixels;
        };
        // Opens the dialog with the given primary colour, runs the steps and cancels. Stopping the
        // script afterwards keeps leftover steps away from the next run.
        auto run_setup = [](const rgb_color&                       primary,
                            const std::vector<modal_script::step>& script) {
            modal_script::start(modal_script::then(script, modal_script::press(2)));
            player_appearance appearance = {};
            std::strcpy(appearance.name, "Player");
            appearance.primary_color = primary;
            uint32_t protocol = 'Inet';
            int16_t  flags = 0;
            char     login[32] = "";
            char     password[16] = "";
            run_network_setup_dialog(&appearance, &protocol, &flags, login, password);
            modal_script::stop();
        };
        std::vector<uint32_t> before, after, reopened;
        rgb_color             picked = {};
        // A click inside the picker's disc, right of its centre.
        const modal_script::step pick = [](dialog_record* dialog) {
            rectangle2d bounds;
            get_dialog_control_rect(dialog, 6, &bounds);
            input_snapshot snapshot = modal_script::idle_snapshot();
            // The picker's radius in whole numbers, worked out from left to right: a longer side
            // of 103 gives 100, 25, 75 and then 37. The click lands at 37 + 18 = 55 from the left
            // edge and 37 from the top, half a radius right of the centre.
            const int16_t  radius = static_cast<int16_t>(
                (std::max(bounds.right - bounds.left, bounds.bottom - bounds.top) - 3) / 4 * 3 / 2);
            snapshot.mouse_x = static_cast<int16_t>(bounds.left + radius + radius / 2);
            snapshot.mouse_y = static_cast<int16_t>(bounds.top + radius);
            // The press needs the button's action in the same snapshot as the position, otherwise
            // the pointer would merely rest there.
            set_action_flag(&snapshot, left_button_action);
            press_dialog_control(dialog, &snapshot, 6);
        };
        std::vector<modal_script::step> script = {
            [&](dialog_record* dialog) { before = icon_pixels(dialog); }, pick};
        // Eleven empty steps let the dialog run on between the click and the reading of the
        // colour.
        for (int turn = 0; turn < 11; turn++)
            script.push_back([](dialog_record*) {});
        script.push_back([&](dialog_record* dialog) {
            // The picked colour is read together with the pixels, so the second run can open with
            // exactly the colour these pixels show.
            get_color_control_color(dialog, 6, &picked);
            after = icon_pixels(dialog);
        });
        // Starts with pure blue. If the colour is still blue afterwards, the click was not taken,
        // and the text says so.
        run_setup({0, 0, 0xFFFF, 0}, script);
        // The reference for the comparison: the dialog opened with the picked colour from the
        // start and nothing clicked.
        run_setup(picked, {[&](dialog_record* dialog) { reopened = icon_pixels(dialog); }});
        const bool blue = picked.red == 0 && picked.green == 0 && picked.blue == 0xFFFF;
        // Equal pixels prove nothing if the icon was not drawn at all, so the result also asks for
        // more than one colour in the popup.
        return std::string(blue ? "still blue" : "picked") +
               (before == after ? ", icon unchanged" : ", icon redrawn") +
               (after == reopened ? ", as opened with the colour"
                                  : ", unlike opened with the colour") +
               (std::set<uint32_t>(after.begin(), after.end()).size() > 1 ? ", drawn" : ", blank");
    });
    EXPECT_EQ(text, "picked, icon redrawn, as opened with the colour, drawn");
}

// Dialog tags without their controls (as on an installation that lacks
// them) give dialogs that end at once, each as cancelled.
TEST_F(SetupDialogs, DialogsWithoutTheirControlsEndAtOnceAsCancelled)
{
    const std::string text = run([] {
        // A valid dialog of 100 by 100 with an empty list of controls, so it loads but has no
        // button that could end it.
        const std::vector<uint8_t> empty = write_dialog({{0, 0, 100, 100}, {}});
        for (tag id : {'nesp', 'Inet', 'necg', 'nepd', 'chpl', 'gapd', 'jogf', 'prdn'}) {
            // Created under the ids the program opens its dialogs by, so that these empty ones are
            // used. A failure is returned as text and shows up in the comparison.
            int32_t index = create_local_tag_with_id(dialog_tag_group, tag_to_string(id), 1, id);
            if (index == -1 ||
                !tag_file_write(&index, 0, static_cast<int32_t>(empty.size()), empty.data()))
                return std::string("no tag ") + tag_to_string(id);
        }
        player_appearance appearance = {};
        uint32_t          protocol = 'Inet';
        int16_t           flags = 0;
        char        login[32] = "", password[16] = "", game_name[32] = "", game_password[32] = "";
        std::string seen = "nesp " + std::to_string(run_network_setup_dialog(
                                         &appearance, &protocol, &flags, login, password));
        seen += " join " + std::to_string(run_join_or_gather_dialog(
                               'Inet', nullptr, "Player", game_name, game_password, "RED", 4));
        network_game_description game = {};
        seen += " nepd " + std::to_string(run_netgame_parameters_dialog(&game, 0, nullptr));
        uint8_t list[512] = {};
        // Starts at 3 to show that a cancelled plug-in dialog leaves the caller's count as it was.
        int16_t count = 3;
        choose_plugins_dialog(list, &count, nullptr);
        seen += " chpl count " + std::to_string(count);
        char typed[64] = "";
        seen += " gapd " + std::to_string(ask_metaserver_password(typed));
        // This call and the next return nothing to check. Reaching the end of the text is the
        // proof that both dialogs ended by themselves.
        show_join_failed_dialog("a\r");
        show_network_error_dialog("x", "OK");
        return seen + " shown";
    });
    EXPECT_EQ(text, "nesp 0 join 0 nepd 0 chpl count 3 gapd 0 shown");
}

// The setup flow around 'nesp': the stored online flags come in with the
// appearance mark cleared, direct play saves them without the online bit, and
// leaving the join-or-gather dialog (no connection) comes back to 'nesp'.
TEST_F(SetupDialogs, TheSetupFlowSavesTheOnlineFlagsAndComesBackWhenNothingConnected)
{
    const std::string text = run([] {
        metaserver_preferences* stored = load_metaserver_preferences();
        // The appearance mark is stored as set, so the unchecked box 16 in the first pass shows
        // that the flow clears it on the way in.
        stored->flags = metaserver_flag_use_service | metaserver_flag_appearance_changed;
        std::strcpy(stored->login_name, "someone");
        save_metaserver_preferences(-1, nullptr, nullptr);
        std::string seen;
        // Makes a step that notes what a pass through the dialog starts with. Control 16 tells
        // 'nesp' from the dialogs around it, and the stored flags are read at that moment, so it
        // shows when they were saved.
        auto note_setup = [&seen](const char* pass) {
            return modal_script::step([&seen, pass](dialog_record* dialog) {
                char login[32] = "";
                get_edit_text(dialog, 13, login, sizeof login);
                seen += std::string(pass) + ": " +
                        (find_dialog_control(dialog, 16) ? "nesp" : "another dialog") + " box 16 " +
                        std::to_string(get_checkbox_state(dialog, 16)) + " online " +
                        std::to_string(get_radio_button(dialog, 8)) + " login " + login +
                        " stored flags " + std::to_string(load_metaserver_preferences()->flags) +
                        "\n";
            });
        };
        // The first pass sees the stored flags still at 9 although box 16 is off: the dialog works
        // on a copy. After radio button 9 and OK the second pass finds 2 stored, with the online
        // bit and the appearance mark gone.
        std::vector<modal_script::step> script = {note_setup("first")};
        script = modal_script::then(script, modal_script::press(9));
        script = modal_script::then(script, modal_script::press(1));
        script.push_back([&seen](dialog_record* dialog) {
            // Control 17 marks the join-or-gather dialog here, as the steps do not know by
            // themselves which dialog they run in.
            seen += std::string(find_dialog_control(dialog, 17) ? "join or gather" : "no join dialog") +
                    "\n";
        });
        // Leaves the join-or-gather dialog without a connection, which is what sends the flow back
        // to 'nesp' for the second pass.
        script = modal_script::then(script, modal_script::press(2));
        script.push_back(note_setup("second"));
        script = modal_script::then(script, modal_script::press(2));
        modal_script::start(script);
        game_setup setup = {};
        const int16_t result = run_network_game_setup(0, &setup);
        // What the file holds, read again.
        dispose_metaserver_preferences();
        // The preferences in memory were just disposed of, so this load has to go back to the
        // file.
        seen += "result " + std::to_string(result) + " file flags " +
                std::to_string(load_metaserver_preferences()->flags);
        return seen;
    });
    // Mode 0 without a password marks the login missing (bit 1); the second
    // pass opens in direct play and its Cancel saves nothing more.
    EXPECT_EQ(text, "first: nesp box 16 0 online 1 login someone stored flags 9\n"
                    "join or gather\n"
                    "second: nesp box 16 0 online 0 login someone stored flags 2\n"
                    "result 0 file flags 2");
}

TEST_F(SetupDialogs, JoinAndGatherShowTheirControlsAndOkFollowsWhatIsComplete)
{
    const std::string text = run([] {
        std::string seen;
        // Writes one line per moment of the script: the address controls, the gather controls, the
        // list, then OK with its text. The groups follow the order of the ids in the comment
        // inside.
        auto describe = [&seen](const char* step) {
            return modal_script::step([&seen, step](dialog_record* dialog) {
                // 16 9 8 | 5 3 6 7 12 13 11 | list 4 | OK
                seen += std::string(step) + ": " + shown_controls(dialog, {16, 9, 8}) + " " +
                        shown_controls(dialog, {5, 3, 6, 7, 12, 13, 11}) + " " +
                        shown_controls(dialog, {4}) + " ok " + shown_controls(dialog, {1}) + " \"" +
                        button_text(dialog, 1) + "\"\n";
            });
        };
        std::vector<modal_script::step> script = {describe("join")};
        // Button 18 goes to gathering and 17 back to joining. The two sides hide each other's
        // controls, and OK changes its text with them.
        script = modal_script::then(script, modal_script::press(18));
        script.push_back(describe("gather"));
        // A space, a tab and a space: not an empty text, but no usable name either.
        script.push_back([](dialog_record* dialog) { set_edit_text(dialog, 3, " \t "); });
        // Going to join and back has the dialog set its controls once more after the text was
        // changed from outside, and OK is then disabled.
        script = modal_script::then(script, modal_script::press(17));
        script = modal_script::then(script, modal_script::press(18));
        script.push_back(describe("gather, a blank name"));
        script = modal_script::then(script, modal_script::press(17));
        // Pressing 16 brings up control 8 for the address, disables nothing else in its group and
        // enables OK, which was off while no game in the list was chosen.
        script = modal_script::then(script, modal_script::press(16));
        script.push_back(describe("join by address"));
        script = modal_script::then(script, modal_script::press(2));
        modal_script::start(script);
        // A given name, so that the gather side starts complete and its OK is enabled the first
        // time.
        char game_name[32] = "My game";
        char password[32] = "";
        run_join_or_gather_dialog('Inet', nullptr, "Player", game_name, password, nullptr, 0);
        return seen;
    });
    EXPECT_EQ(text, "join: EE- ------- E ok d \"Join\"\n"
                    "gather: --- EEEEEEE d ok E \"Gather\"\n"
                    "gather, a blank name: --- EEEEEEE d ok d \"Gather\"\n"
                    "join by address: EEE ------- E ok E \"Join\"\n");
}

TEST_F(SetupDialogs, ErrorDialogsShowTheirTextAndRunUntilTheirButton)
{
    const std::string text = run([] {
        std::string seen;
        modal_script::start(modal_script::then(
            {[&seen](dialog_record* dialog) {
                 // The default control is noted as well: 2 is the dialog's one button, and the
                 // script ends the dialog through it.
                 seen += "prdn \"" + static_text(dialog, 1) + "\" \"" + button_text(dialog, 2) +
                         "\" default " + std::to_string(get_dialog_default_control(dialog)) + "\n";
             }},
            modal_script::press(2)));
        show_network_error_dialog("Connection refused", "Back");
        modal_script::start(modal_script::then(
            {[&seen](dialog_record* dialog) {
                 seen += "jogf";
                 // Controls 2 to 6 are five lines of text. Those without a line of their own are
                 // expected to be hidden and empty.
                 for (int16_t id = 2; id <= 6; id++)
                     seen += " " + std::string(dialog_control_is_visible(dialog, id) ? "" : "hidden ") +
                             "\"" + static_text(dialog, id) + "\"";
                 seen += "\n";
             }},
            modal_script::press(1)));
        // Each carriage return ends a line, so this text fills controls 2, 3 and 4 and leaves 5
        // and 6 over.
        show_join_failed_dialog("one - http://a\rtwo - http://b\rthree - http://c\r");
        seen += "done\n";
        return seen;
    });
    EXPECT_EQ(text, "prdn \"Connection refused\" \"Back\" default 2\n"
                    "jogf \"one - http://a\" \"two - http://b\" \"three - http://c\" hidden \"\" "
                    "hidden \"\"\n"
                    "done\n");
}

TEST_F(SetupDialogs, PasswordPromptReturnsWhatWasTypedOnlyWhenConfirmed)
{
    const std::string text = run([] {
        std::string seen;
        // The old content must not show through: typing "secret" gives exactly that, not
        // "oldsecret".
        char        password[32] = "old";
        modal_script::start(modal_script::then(modal_script::type("secret"), modal_script::press(1)));
        bool entered = ask_metaserver_password(password);
        seen += std::string(entered ? "entered " : "not entered ") + password + "\n";
        // Cancelling empties the buffer, so neither the typed "other" nor the "secret" from the
        // first prompt is left for the caller.
        modal_script::start(modal_script::then(modal_script::type("other"), modal_script::press(2)));
        entered = ask_metaserver_password(password);
        seen += std::string(entered ? "entered " : "not entered ") + password + "\n";
        return seen;
    });
    EXPECT_EQ(text, "entered secret\nnot entered \n");
}

TEST_F(SetupDialogs, EnumerationEventsAddRemoveAndClearRowsKeepingTheSelection)
{
    const std::string text = run([] {
        std::string seen;
        modal_script::start(modal_script::then(
            {[&seen](dialog_record* dialog) {
                 // Captures the dialog along with the text, so the rows, the selection and OK can
                 // be noted after each event within this one step.
                 auto describe = [&seen, dialog](const char* step) {
                     seen += std::string(step) + ": " + std::to_string(count_list_items(dialog, 4)) +
                             " rows, selected " +
                             std::to_string(get_selected_string_list_id(dialog, 4)) + ", ok " +
                             std::to_string(dialog_control_is_active(dialog, 1)) + "\n";
                 };
                 // The number serves as the row's id in the list. 0x0A000002 is the 167772162 in
                 // the expected text.
                 NMEnumerationItem first = {0x0A000001, "First"};
                 // A name of 33 characters, to see that a long one still gets its row.
                 NMEnumerationItem second = {0x0A000002, "Second game with a long name!!!!!"};
                 // The events are handed to the dialog directly, so the order of arrival is fixed
                 // and no host has to answer.
                 enumeration_changed(dialog, kNMEnumerationHostFound, &first);
                 enumeration_changed(dialog, kNMEnumerationHostFound, &second);
                 describe("two found");
                 // Selecting a row is what enables OK: it is 0 after the first two finds and 1 in
                 // the next line.
                 select_string_list_id(dialog, 4, 0x0A000002);
                 NMEnumerationItem third = {0x0A000003, "Third"};
                 enumeration_changed(dialog, kNMEnumerationHostFound, &third);
                 describe("third found");
                 // The rows below move up by one when the first goes. A selection kept by position
                 // would now stand on the third game, so the unchanged id shows that it follows
                 // the game.
                 enumeration_changed(dialog, kNMEnumerationHostGone, &first);
                 describe("first gone");
                 // A new enumeration comes without an item and empties the list. With the row gone
                 // the selection is -1 and OK is disabled again.
                 enumeration_changed(dialog, kNMEnumerationStarted, nullptr);
                 describe("cleared");
             }},
            modal_script::press(2)));
        char game_name[32] = "My game";
        char password[32] = "";
        seen += std::string("result ") +
                (run_join_or_gather_dialog('Inet', nullptr, "Player", game_name, password, nullptr, 0)
                     ? "joined"
                     : "cancelled");
        return seen;
    });
    EXPECT_EQ(text, "two found: 2 rows, selected -1, ok 0\n"
                    "third found: 3 rows, selected 167772162, ok 1\n"
                    "first gone: 2 rows, selected 167772162, ok 1\n"
                    "cleared: 0 rows, selected -1, ok 0\n"
                    "result cancelled");
}

// Nothing listens at the typed address: the library's text is shown with
// the dialog's button text and the join-or-gather dialog stays open.
TEST_F(SetupDialogs, AWrongAddressShowsTheLibrarysTextAndTheDialogStays)
{
    const std::string text = run([] {
        std::string  seen;
        // The join needs a real session, as the refusal has to come from an attempt to connect.
        net_session* client = create_net_session(
            net_session_network, 16384, 16384, session_test::handlers[1],
            session_test::swap_game_packet, session_test::test_data_size, nullptr,
            session_test::session_string, nullptr);
        // A port of this machine nothing listens on.
        const std::string address = "127.0.0.1:" + std::to_string(network_test::free_port());
        // Joining by address is switched on first, because control 8 is hidden until then and
        // could not take the typing.
        std::vector<modal_script::step> script = modal_script::press(16);
        script.push_back([](dialog_record* dialog) { set_dialog_focus(dialog, 8); });
        script = modal_script::then(script, modal_script::type(address));
        script = modal_script::then(script, modal_script::press(1));
        // Runs once the attempt has failed. A dialog without control 17 is not the join dialog, so
        // it must be the error. Its wording belongs to the library, so the step notes just that
        // there is some, while the button must carry message 14.
        script.push_back([&seen](dialog_record* dialog) {
            seen += std::string(find_dialog_control(dialog, 17) ? "no error shown" : "error \"") +
                    (static_text(dialog, 1).empty() ? "" : "text") + "\" button " +
                    (button_text(dialog, 2) == get_network_message_string(14) ? "14" : button_text(dialog, 2)) +
                    "\n";
        });
        // Closes the error dialog. The step after it sees whichever dialog is then in front.
        script = modal_script::then(script, modal_script::press(2));
        script.push_back([&seen](dialog_record* dialog) {
            char typed[64] = "";
            get_edit_text(dialog, 8, typed, sizeof typed);
            // The typed address is still in the edit, so the user can correct it instead of typing
            // it again.
            seen += std::string(find_dialog_control(dialog, 17) ? "join dialog stays" : "gone") +
                    ", address kept " + std::to_string(std::strlen(typed) > 0) + "\n";
        });
        // The join dialog is still open and would keep waiting, so the script cancels it.
        script = modal_script::then(script, modal_script::press(2));
        modal_script::start(script);
        char game_name[32] = "";
        char password[32] = "";
        const bool joined =
            run_join_or_gather_dialog('Inet', client, "Player", game_name, password, "RED", 4);
        // Disposed of after the dialog has returned, since the dialog was given this session to
        // join with.
        dispose_net_session(client);
        return seen + (joined ? "joined" : "not joined");
    });
    EXPECT_EQ(text, "error \"text\" button 14\njoin dialog stays, address kept 1\nnot joined");
}

// A game on loopback that wants a password: joined by address without one,
// the prompt asks once and the right password joins; a wrong one shows the
// host's refusal and the dialog stays until cancelled.
TEST_F(SetupDialogs, AProtectedGameJoinedByAddressAsksForItsPasswordOnce)
{
    const std::string text = run([] {
        std::string  seen;
        // The host uses the first set of handlers and the clients further down the second, so both
        // ends can live in the same process.
        net_session* host = create_net_session(net_session_network, 16384, 16384,
                                               session_test::handlers[0], session_test::swap_game_packet,
                                               session_test::test_data_size, nullptr,
                                               session_test::session_string, nullptr);
        const uint16_t port = network_test::free_port();
        // Hosted as the gather side of the dialog hosts: the game's
        // configuration, here on a free port.
        char string[game_config_string_size];
        build_game_config_string('Inet', "G", string, sizeof string);
        // The string comes with the game's usual port. Replacing it by a free one keeps the test
        // independent of what else runs on the machine.
        set_config_string_field(string, sizeof string, "IPport", std::to_string(port).c_str());
        NMConfig* config = nullptr;
        ProtocolCreateConfig('Inet', vosk_game_identifier, "G", 0, 0, string, &config);
        char error[256] = "";
        // The conditions are tested from left to right, so nothing is hosted without a session and
        // a configuration, and the host joins his own game only once it is hosted. The text then
        // carries the reason for a failure.
        if (!host || !config || !host_net_session(host, config, "pw", 1, error, sizeof error) ||
            !join_net_session(host, nullptr, "Host", "pw", "HOST", 4, error, sizeof error, true))
            return std::string("no host: ") + error;
        // Read by the host's thread and written by this one, so it has to be atomic.
        std::atomic<bool> running{true};
        // The dialog keeps this thread busy until it closes. The host has to be served meanwhile
        // or it could not answer the join, so it idles on a thread of its own, about once a
        // millisecond.
        std::thread       host_machine([&] {
            while (running.load()) {
                idle_net_session(host);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        const std::string address = "127.0.0.1:" + std::to_string(port);
        // The right password comes first and the wrong one second, each with a new client session,
        // so the refused attempt does not start from a session that has joined before.
        for (const char* typed_password : {"pw", "wrong"}) {
            net_session* client = create_net_session(
                net_session_network, 16384, 16384, session_test::handlers[1],
                session_test::swap_game_packet, session_test::test_data_size, nullptr,
                session_test::session_string, nullptr);
            std::vector<modal_script::step> script = modal_script::press(16);
            script.push_back([](dialog_record* dialog) { set_dialog_focus(dialog, 8); });
            script = modal_script::then(script, modal_script::type(address));
            script = modal_script::then(script, modal_script::press(1));
            // The prompt, then (after a wrong password) the refusal and Cancel.
            script.push_back([&seen](dialog_record* dialog) {
                // The address alone was given so far. Control 4 is what tells the password prompt
                // from the dialogs before and after it.
                seen += std::string("prompt ") + (find_dialog_control(dialog, 4) ? "shown" : "missing") + "\n";
            });
            script = modal_script::then(script, modal_script::type(typed_password));
            script = modal_script::then(script, modal_script::press(1));
            script.push_back([&seen](dialog_record* dialog) {
                // With control 16 present the join dialog itself is in front, so there is no
                // refusal to note. This is how the same script serves both passwords.
                if (find_dialog_control(dialog, 16))
                    return;
                seen += "refused \"" + static_text(dialog, 1) + "\"\n";
            });
            // The first press closes the refusal and the second cancels the join dialog behind it.
            script = modal_script::then(script, modal_script::press(2));
            script = modal_script::then(script, modal_script::press(2));
            modal_script::start(script);
            char game_name[32] = "";
            char password[32] = "";
            const bool joined = run_join_or_gather_dialog('Inet', client, "Player", game_name,
                                                          password, "RED", 4);
            seen += std::string(joined ? "joined" : "not joined") + "\n";
            dispose_net_session(client);
        }
        // The order matters: the loop is told to stop, the thread is waited for, and the session
        // is disposed of last. Otherwise the thread could still idle a session that is gone. A
        // thread destroyed without being joined would end the program.
        running = false;
        host_machine.join();
        dispose_net_session(host);
        // The host was started with this configuration, so it is released after the host's
        // session.
        ProtocolDisposeConfig(config);
        return seen;
    });
    EXPECT_EQ(text, "prompt shown\njoined\nprompt shown\nrefused \"password wrong\"\nnot joined\n");
}

} // namespace
