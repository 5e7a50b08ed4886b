// The entry-point cache and the scenario list, on the demo installation with
// a plug-in of maps in the per-user "plugins" folder.
#include "interface/entry_points.h"

#include "interface/controls/choice_controls.h"
#include "interface/controls/list_control.h"
#include "interface/game_controls.h"
#include "interface/game_preferences.h"
#include "interface/progress_dialog.h"
#include "support/pushed_events.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "tags/tag_file_opening.h"
#include "tags/tag_files.h"
#include "tags/tag_test_fixture.h"
#include "shapes/collections.h"
#include "shapes/shapes.h"
#include "world/mesh.h"

#include "collection_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using tag_tests::big_endian_32;
using tag_tests::fixture_file;
using tag_tests::fixture_tag;

// A mesh tag holding only its header, with the flags word set.
fixture_tag mesh_tag(tag tag_id, uint32_t flags)
{
    // The header starts as 1024 zero bytes, so each field other than the flags reads as zero
    // unless a caller writes it afterwards, as the preview map's fixture does.
    std::string header(1024, '\0');
    // The four flag bytes are overwritten in place in big-endian order. Replacing exactly four
    // bytes keeps the header at 1024 and leaves later offsets where they were.
    header.replace(offsetof(mesh_header, mesh_flags), 4, big_endian_32(flags));
    return {"map", 'mesh', tag_id, header};
}

// Maps of a plug-in: a listed level, a level not listed, a network map, one
// never listed, one whose header is cut short and an entry point without
// its map.
fixture_file maps_plugin()
{
    fixture_file file;
    file.type = 1;
    file.number = 1;
    file.name = "maps";
    // Each entry is a map's tag, its order number as text and its name. 'gone' has an entry here
    // but no tag below, and 'shrt' has a tag of three bytes, so for both the name can be found
    // while the map cannot be read.
    file.entry_points = {{'lev2', "105", "The Second Level"},
                         {'hide', "650", "A Hidden Level"},
                         {'nets', "730", "A Network Map"},
                         {'nevr', "3", "Never"},
                         {'shrt', "4", "Short"},
                         {'gone', "5", "Gone"}};
    // Bit 0x10000 marks the single-player levels and 0x100000 the listed maps: 'hide' lacks the
    // second, and 'nets' has low bits that a mask of 0xFFFF picks up. 'nevr' adds 0x800000, which
    // keeps it out of the cache although its header is whole.
    file.tags = {mesh_tag('lev2', 0x110000), mesh_tag('hide', 0x010000),
                 mesh_tag('nets', 0x100003), mesh_tag('nevr', 0x810000),
                 {"short", 'mesh', 'shrt', "abc"}};
    return file;
}

// Puts the maps plug-in into a fresh home folder before each test. The plug-in has to be on disk
// before the program starts, because the test bodies scan for plug-ins inside the started program.
class EntryPoints : public testing::Test
{
  protected:
    void SetUp() override
    {
        // Parents are made before their children, and the plug-in is written once its folder
        // exists.
        home.make_folder(".zorv", 0700);
        home.make_folder(".zorv/vosk2", 0700);
        home.make_folder(".zorv/vosk2/plugins", 0700);
        home.write_file(".zorv/vosk2/plugins/maps", maps_plugin().bytes());
    }
    // Held by the fixture so that the folder lasts as long as the test, and protected so that
    // derived fixtures can add plug-ins to it.
    temporary_folder home;
};

// Operation and value of each progress call, in order of arrival. It is a global because the
// callback is a plain function with no argument through which a destination could be passed.
std::vector<std::pair<int16_t, int32_t>> progress_calls;

int32_t record_progress(int16_t operation, const char*, int32_t value)
{
    progress_calls.push_back({operation, value});
    return 0;
}

// The body runs in the started program and hands back one text, which is then checked line by
// line: the build result, the progress calls, the entry point count, seven scenarios and a
// shortened name.
TEST_F(EntryPoints, TheCacheHoldsTheReadableMapsAndTheBarRunsOnToItsClose)
{
    started_program_result result = run_in_started_program({"-s", "-c", "-w"}, home.path(), [] {
        register_game_dialog_controls();
        // The recorder has to be in place before the scan, since the scan makes the first calls of
        // the expected sequence, the opening 2:0 and 5:32.
        set_tag_files_progress_procedures(record_progress, nullptr);
        rescan_plugins();
        std::string text = build_entry_point_cache() ? "built\n" : "not built\n";
        // The count is reported because the expected progress steps depend on it, and it varies
        // with the maps of the installation.
        int32_t count = list_entry_points(nullptr);
        // Redraw calls are left out, so the comparison covers just the calls that open, move and
        // close the bar.
        for (const auto& [operation, value] : progress_calls)
            if (operation != progress_redraw)
                text += std::to_string(operation) + ":" + std::to_string(value) + " ";
        text += "\nentry points " + std::to_string(count) + "\n";
        for (tag scenario : {'thkm', 'lev2', 'hide', 'nets', 'nevr', 'shrt', 'gone'}) {
            char name[entry_point_name_size];
            get_entry_point_name(scenario, name, sizeof name);
            text += std::string(tag_to_string(scenario)) + " " +
                    (find_entry_point_index(scenario) == -1 ? "uncached" : "cached") + " plug-in " +
                    std::to_string(find_entry_point_plugin(scenario)) + " \"" + name + "\"\n";
        }
        // Five bytes hold four characters and the terminator, so "The Second Level" comes back as
        // "The " with its trailing space.
        char cut[5];
        get_entry_point_name('lev2', cut, sizeof cut);
        text += std::string("cut \"") + cut + "\"\n";
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    std::vector<std::string> lines = split_lines(result.body_result);
    // One line each for the build, the progress and the count, seven for the scenarios and one for
    // the cut name make 11. The fixed indices below depend on this.
    ASSERT_EQ(lines.size(), 11u) << result.body_result;
    EXPECT_EQ(lines[0], "built");
    // The scan opens the dialog and takes the bar to 32; the cache goes on
    // from 32 in steps of 224 / n and closes the dialog.
    std::string expected = "2:0 5:32 ";
    // "entry points " is 13 characters long, so the rest of the line is the number.
    int32_t     count = std::stoi(lines[2].substr(13));
    // With a count of zero the loop below would add no steps, and the progress check would say
    // nothing about the cache.
    ASSERT_GT(count, 0);
    // The product is taken before the integer division, so rounding does not build up. With 10
    // entry points the values run 32, 54, 76 and so on to 32 + 2016 / 10 = 233; the last step
    // stays below 256 for any count.
    for (int32_t i = 0; i < count; i++)
        expected += "5:" + std::to_string(32 + i * 224 / count) + " ";
    EXPECT_EQ(lines[1], expected + "3:0 ");
    EXPECT_EQ(lines[4], "lev2 cached plug-in 0 \"The Second Level\"");
    EXPECT_EQ(lines[5], "hide cached plug-in 0 \"A Hidden Level\"");
    EXPECT_EQ(lines[6], "nets cached plug-in 0 \"A Network Map\"");
    // A plug-in of -1 has two meanings: here the map is not cached, while for 'thkm' it is cached
    // but belongs to no plug-in. The name is still found in both cases.
    EXPECT_EQ(lines[7], "nevr uncached plug-in -1 \"Never\"");
    EXPECT_EQ(lines[8], "shrt uncached plug-in -1 \"Short\"");
    EXPECT_EQ(lines[9], "gone uncached plug-in -1 \"Gone\"");
    // The first 24 characters reach as far as the opening quote. The name after it comes from the
    // installed data and is not compared.
    EXPECT_EQ(lines[3].substr(0, 24), "thkm cached plug-in -1 \"");
    EXPECT_EQ(lines[10], "cut \"The \"");
}

// The rows of the list: tag and order number, the selected one marked.
std::string describe_rows(dialog_record* dialog, int16_t id)
{
    // Each tag is followed by a space, the last one too. The map list test splits the text at
    // those spaces and needs the final one.
    std::string text;
    for (int16_t row = 0; row < count_list_items(dialog, id); row++) {
        entry_point_data record;
        get_list_item(dialog, id, row, &record, sizeof record);
        text += std::string(get_list_selection(dialog, id) == row ? "*" : "") +
                tag_to_string(record.scenario_tag) + " ";
    }
    return text;
}

// One list is filled again and again with different masks, current levels and Shift states, and
// its rows are written out after each fill. 'hide' is marked reached and 'lev2' at first is not,
// which separates the effect of being listed from that of being reached.
TEST_F(EntryPoints, AListShowsTheScenariosTheMaskTheReachedListAndShiftAdmit)
{
    started_program_result result = run_in_started_program({"-s", "-c", "-w"}, home.path(), [] {
        register_game_dialog_controls();
        dialog_record* dialog = new_dialog(NONE_TAG, nullptr, nullptr, -1, 0);
        rectangle2d    bounds = {0, 0, 200, 300};
        add_dialog_control(dialog, entry_point_list_control_kind, 3, &bounds, "");
        // This fill has to come before the cache is built: it is expected to add no rows and to
        // leave the message that is looked for in the standard error below.
        std::string text = "before " + std::to_string(fill_entry_point_list(dialog, 3, 0x10000, 'thkm', true)) + "\n";
        rescan_plugins();
        build_entry_point_cache();
        mark_scenario_reached('hide');
        // With mask 0xFFFF the flags of 'lev2', 0x110000, share no bit and those of 'nets',
        // 0x100003, share the low two. Under Shift the same mask gives the single-player rows
        // instead, so the third and fourth cases end with equal lists.
        struct
        {
            uint32_t mask;
            tag      current;
            bool     shift;
        } cases[] = {
            {0x10000, 'thkm', false}, // lev2 is not reached
            {0x10000, 'lev2', false}, // the current level is shown
            {0x10000, 'none', true},  // Shift: the reached hidden level too; row 0
            {0xFFFF, 'none', true},   // Shift narrows the mask to single-player levels
            {0xFFFF, 'none', false},  // the network maps: the demo's and the plug-in's
        };
        for (const auto& test : cases) {
            // Shift is held only while the list is filled. It goes up again before the next case,
            // which would otherwise be filled as if Shift were down.
            if (test.shift)
                push_key(SDL_KEYDOWN, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT);
            // Clearing first makes each row text depend on its own case and not on the rows of the
            // case before.
            clear_list(dialog, 3);
            int16_t added = fill_entry_point_list(dialog, 3, test.mask, test.current, true);
            if (test.shift)
                push_key(SDL_KEYUP, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT);
            text += std::to_string(added) + ": " + describe_rows(dialog, 3) + "\n";
        }
        // 'lev2' now appears although 'thkm' is the current level; in the first case, with the
        // same mask and current level, it was missing.
        mark_scenario_reached('lev2');
        clear_list(dialog, 3);
        fill_entry_point_list(dialog, 3, 0x10000, 'thkm', false);
        text += "reached: " + describe_rows(dialog, 3) + "\n";
        char name[entry_point_name_size] = "";
        // Row 1 is 'lev2', so the getters should give plug-in 0 and flags 1114112, which is
        // 0x110000.
        set_list_selection(dialog, 3, 1);
        text += std::string(tag_to_string(get_selected_entry_point_tag(dialog, 3))) + " " +
                std::to_string(get_selected_entry_point_plugin(dialog, 3)) + " " +
                std::to_string(get_selected_entry_point_flags(dialog, 3)) + " " +
                (get_selected_entry_point_name(dialog, 3, name) ? name : "-") + "\n";
        // Rows and controls that are not there.
        text += std::to_string(get_entry_point_list_plugin(dialog, 3, 2)) + " " +
                std::to_string(get_entry_point_list_name(dialog, 3, -1, name)) + " " +
                std::to_string(get_selected_entry_point_tag(dialog, 4)) + " " +
                std::to_string(fill_entry_point_list(dialog, 4, 0xFFFF, 'thkm', false)) + "\n";
        dispose_dialog(dialog);
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_NE(result.standard_error.find("entry point cache not initialized!!"), std::string::npos);
    // The last line covers what does not exist: row 2 of a two-row list has plug-in -1, row -1 has
    // no name, and control 4 has neither a selected tag nor room for rows.
    EXPECT_EQ(result.body_result, "before 0\n"
                                  "1: *thkm \n"
                                  "2: thkm *lev2 \n"
                                  "2: *thkm hide \n"
                                  "2: *thkm hide \n"
                                  "2: *cptf nets \n"
                                  "reached: *thkm lev2 \n"
                                  "lev2 0 1114112 The Second Level\n"
                                  "-1 0 -1 0\n");
}

// Needs no plug-in, list or cache: the records are made by hand and passed straight to the colour
// function.
TEST(EntryPointRows, AreColouredBySelectionListingAndOrderGroup)
{
    temporary_folder       home;
    started_program_result result = run_in_started_program({"-s", "-c", "-w"}, home.path(), [] {
        // The first case shows that selection outweighs both listing and group, the second that an
        // unlisted map gets colour 5 whatever its order. Orders 100, 250 and 699 fall in coloured
        // groups; 99, 700 and -150 fall outside them.
        struct
        {
            uint32_t  flags;
            int16_t   order;
            // Outside the groups this decides the colour: a selectable row takes 3, any other 4.
            // Inside a group it makes no difference, as order 250 with no flags shows.
            int16_t   row_flags;
            int16_t   interface_color; // -1: the group colour
            rgb_color group;
        } cases[] = {
            {0x110000, 150, list_row_selected | list_row_selectable, 7, {}},
            {0x010000, 150, list_row_selectable, 5, {}},
            {0x110000, 100, list_row_selectable, -1, {0x3d00, 0x4200, 0x9900, 0}},
            {0x110000, 250, 0, -1, {0x8800, 0x1100, 0xb300, 0}},
            {0x110000, 699, list_row_selectable, -1, {0x8000, 0x5e00, 0x4000, 0}},
            {0x110000, 99, list_row_selectable, 3, {}},
            {0x110000, 700, 0, 4, {}},
            {0x110000, -150, list_row_selectable, 3, {}},
        };
        std::string text;
        for (const auto& test : cases) {
            entry_point_data record = {'lev2', test.flags, -1, test.order, "Level"};
            // The expected colour starts as the group's and is replaced when the case names an
            // interface colour. Those are looked up rather than written out here, so the test does
            // not fix their values.
            rgb_color        color, expected = test.group;
            get_entry_point_row_color(&record, test.row_flags, &color);
            if (test.interface_color != -1)
                get_interface_color(test.interface_color, &expected);
            text += color.red == expected.red && color.green == expected.green &&
                            color.blue == expected.blue
                        ? "ok "
                        : "wrong ";
        }
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    // One word per case in table order, so the position of a "wrong" tells which case failed.
    EXPECT_EQ(result.body_result, "ok ok ok ok ok ok ok ok ");
}

} // namespace

// ---- Plug-in lists, scenario popups, map previews and map lists ----

// A plug-in without maps.
fixture_file tool_plugin(const char* name)
{
    // One text tag and no entry points: the plug-in can stand in a plug-in list but adds nothing
    // to the map lists.
    fixture_file file;
    file.type = 1;
    file.number = 1;
    file.name = name;
    file.tags = {{"note", 'text', 'note', "x"}};
    return file;
}

// The names of a plug-in list's rows, alphabetically, and "unordered" when
// the rows do not stand in the order of their plug-ins.
std::string sorted_plugin_names(dialog_record* dialog, int16_t id)
{
    // The names are sorted so that the result does not depend on the order in which the plug-ins
    // were found; that order is checked separately through the indices.
    std::vector<std::string> names;
    int16_t                  last = -1;
    bool                     ordered = true;
    for (int16_t row = 0; row < count_list_items(dialog, id); row++) {
        plugin_list_row record;
        get_list_item(dialog, id, row, &record, sizeof record);
        names.emplace_back(record.name);
        // Indices must rise strictly from the starting -1: 0 then 2 is ordered, while 2 then 0, or
        // the same plug-in twice, is not. Once false, it stays false.
        ordered = ordered && record.plugin_index > last;
        last = record.plugin_index;
    }
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ",") + name;
    return ordered ? text : text + " unordered";
}

// Adds two plug-ins without maps, one of another type and one whose map has a preview picture,
// giving five installed plug-ins with the inherited one.
class PluginLists : public EntryPoints
{
  protected:
    void SetUp() override
    {
        // The inherited setup has to run first, because it makes the folder the files below are
        // written to.
        EntryPoints::SetUp();
        home.write_file(".zorv/vosk2/plugins/alpha", tool_plugin("alpha").bytes());
        home.write_file(".zorv/vosk2/plugins/beta", tool_plugin("beta").bytes());
        // The same contents as the tool plug-ins but type 2, so its absence from the expected
        // lists comes from its type and not from what it holds.
        fixture_file patch = tool_plugin("patch");
        patch.type = 2;
        patch.number = 2;
        home.write_file(".zorv/vosk2/plugins/patch", patch.bytes());
        // A map plug-in whose map names a preview collection.
        fixture_file views;
        views.type = 1;
        views.number = 1;
        views.name = "views";
        views.entry_points = {{'prvw', "800", "Preview Map"}};
        fixture_tag map = mesh_tag('prvw', 0x100003);
        // The map's header names 'pict', the id the collection tag gets below. The two must agree
        // for the preview to be found. Four bytes replace four, so the header keeps its length.
        map.data.replace(offsetof(mesh_header, briefing_picture_collection), 4, big_endian_32('pict'));
        // A minimal collection: two colours, one bitmap of 8 by 8 with its 64 pixels all set to 1,
        // and two sequences, the second of which is named "preview".
        written_collection picture = {};
        picture.colors = {{0, 0, 0, 0}, {0xffff, 0, 0, 0}};
        picture.bitmaps = {{"p", 8, 8, 4, 0, false, std::vector<uint32_t>(64, 1)}};
        picture.instances = {{0, 0, 0, 0, 0, 0}};
        picture.sequences = {single_frame_sequence("a", 0), single_frame_sequence("preview", 0)};
        std::vector<uint8_t> bytes = write_collection(picture);
        views.tags = {map, {"pict", '.256', 'pict', std::string(bytes.begin(), bytes.end()), 4}};
        home.write_file(".zorv/vosk2/plugins/views", views.bytes());
    }
};

// Control 1 plays the list of available plug-ins and control 2 the list of chosen ones. A plug-in
// is moved from one to the other, the chosen list is encoded to bytes and decoded again, and the
// bytes then drive both fill modes.
TEST_F(PluginLists, ModesListTheChosenAndTheAvailablePlugInsAndTheListRoundTrips)
{
    started_program_result result = run_in_started_program({"-s", "-c", "-w"}, home.path(), [] {
        register_game_dialog_controls();
        rescan_plugins();
        dialog_record* dialog = new_dialog(NONE_TAG, nullptr, nullptr, -1, 0);
        rectangle2d    bounds = {0, 0, 200, 300};
        add_dialog_control(dialog, plugin_list_control_kind, 1, &bounds, "");
        add_dialog_control(dialog, plugin_list_control_kind, 2, &bounds, "");
        std::string text;
        // With no encoded list, mode 1 has nothing to leave out and shows every plug-in on offer.
        // Only alpha and beta are expected of the five installed.
        fill_plugin_list(dialog, 1, nullptr, 0, 1);
        text += "available: " + sorted_plugin_names(dialog, 1) + "\n";
        // Choose alpha and move it to the chosen list.
        int16_t alpha = -1;
        char    name[32] = "";
        // The row of alpha depends on the scan, so rows are selected in turn until the name
        // matches. The loop leaves that row selected for the call that reads its index.
        for (int16_t row = 0; row < count_list_items(dialog, 1); row++) {
            set_list_selection(dialog, 1, row);
            if (get_selected_plugin_name(dialog, 1, name) && std::string(name) == "alpha")
                break;
        }
        // The index has to be read while the row is still there, as both the move and the later
        // comparison use it.
        get_selected_plugin(dialog, 1, &alpha);
        text += std::string("selected ") + name + "\n";
        add_plugin_list_entry(dialog, 2, alpha);
        remove_plugin_list_entry(dialog, 1, alpha);
        // The row went with the first removal, so a second one finds nothing and returns 0.
        text += "removed again " + std::to_string(remove_plugin_list_entry(dialog, 1, alpha)) + "\n";
        uint8_t list[required_plugin_list_size];
        int16_t encoded = encode_plugin_list(dialog, 2, list);
        int16_t rows[maximum_required_plugin_count];
        int32_t decoded = 0;
        // Decoding turns the bytes back into plug-in indices. The round trip holds when the list
        // is known, has one entry and that entry is the index of alpha.
        bool    known = decode_required_plugins(rows, &decoded, list, sizeof list, nullptr, 0);
        text += "encoded " + std::to_string(encoded) + " decoded " + std::to_string(known) + " " +
                std::to_string(decoded) + " same " + std::to_string(decoded == 1 && rows[0] == alpha) + "\n";
        // The same bytes split the plug-ins in two: mode 0 gives those the list names, mode 1
        // those it does not.
        for (int16_t mode : {0, 1}) {
            clear_list(dialog, 1);
            fill_plugin_list(dialog, 1, list, sizeof list, mode);
            text += "mode " + std::to_string(mode) + ": " + sorted_plugin_names(dialog, 1) + "\n";
        }
        // A list naming a plug-in that is not installed here.
        for (uint8_t& byte : list)
            if (byte == 'a')
                byte = 'q';
        // The changed bytes match no installed plug-in. Mode 0 therefore has nothing to show, and
        // mode 1 leaves nothing out, so alpha is back among the available ones.
        for (int16_t mode : {0, 1}) {
            clear_list(dialog, 1);
            fill_plugin_list(dialog, 1, list, sizeof list, mode);
            text += "missing mode " + std::to_string(mode) + ": " + sorted_plugin_names(dialog, 1) + "\n";
        }
        deselect_list(dialog, 1);
        text += "none selected " + std::to_string(get_selected_plugin(dialog, 1, &alpha)) + "\n";
        dispose_dialog(dialog);
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "available: alpha,beta\n"
                                  "selected alpha\n"
                                  "removed again 0\n"
                                  "encoded 1 decoded 1 1 same 1\n"
                                  "mode 0: alpha\n"
                                  "mode 1: beta\n"
                                  "missing mode 0: \n"
                                  "missing mode 1: alpha,beta\n"
                                  "none selected 0\n");
}

// Goes through three controls on one dialog: a popup that keeps tag and flags for each item, a
// preview that follows the map it is given, and a map list filled under different keys.
TEST_F(PluginLists, PopupsPreviewsAndMapListsFollowTheirScenarios)
{
    started_program_result result = run_in_started_program({"-s", "-c", "-w"}, home.path(), [] {
        register_game_dialog_controls();
        rescan_plugins();
        // The cache must follow the scan and come before the lookups below, which find through it
        // the plug-in that holds a map.
        build_entry_point_cache();
        // Collections load while a map (here an empty one) is up.
        initialize_shapes_for_new_map(false);
        dialog_record* dialog = new_dialog(NONE_TAG, nullptr, nullptr, -1, 0);
        rectangle2d    bounds = {0, 0, 200, 300};
        add_dialog_control(dialog, scenario_popup_control_kind, 1, &bounds, "");
        add_dialog_control(dialog, map_preview_control_kind, 2, &bounds, "");
        add_dialog_control(dialog, entry_point_list_control_kind, 3, &bounds, "");
        // A popup without items answers with tag -1.
        std::string text = "empty popup " + std::to_string(get_selected_scenario_popup_tag(dialog, 1)) + "\n";
        add_scenario_popup_item(dialog, 1, 'lev2', 0x110000, "The Second Level");
        add_scenario_popup_item(dialog, 1, 'nets', 0x100003, "A Network Map");
        // Selections count from 0, so 1 is 'nets'. Its flags come back as 1048579, which is
        // 0x100003.
        set_popup_selection(dialog, 1, 1);
        text += std::string(tag_to_string(get_selected_scenario_popup_tag(dialog, 1))) + " " +
                std::to_string(get_selected_scenario_popup_flags(dialog, 1)) + "\n";
        // A map with its preview shows it; one without none; one that cannot be read empties it.
        open_game_plugin(find_entry_point_plugin('prvw'));
        // 'prvw' is shown a second time so that there is a picture to lose when the unreadable
        // 'shrt' follows. After 'scr1' the preview would be empty already and the last step would
        // prove nothing.
        for (tag map : {'prvw', 'scr1', 'prvw', 'shrt'}) {
            set_map_preview(dialog, 2, map);
            // The control keeps the index of its collection as user data, with all bits set when
            // it has none. The index is turned back into a tag, since its value depends on what
            // was loaded.
            uint32_t shown = get_dialog_control_user_data(dialog, 2);
            text += std::string(tag_to_string(map)) + " preview " +
                    (shown == 0xFFFFFFFFu ? std::string("none")
                                          : tag_to_string(get_collection_tag(static_cast<int16_t>(shown)))) +
                    "\n";
        }
        close_game_plugin();
        // Map lists: the mask, Shift for unlisted maps, Shift and Control for all.
        for (int keys = 0; keys < 3; keys++) {
            // The passes add up: pass 0 holds no key, pass 1 Shift, pass 2 Shift and Control.
            if (keys >= 1)
                push_key(SDL_KEYDOWN, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT);
            if (keys == 2)
                push_key(SDL_KEYDOWN, SDLK_LCTRL, SDL_SCANCODE_LCTRL);
            open_game_plugin(find_entry_point_plugin('hide'));
            clear_list(dialog, 3);
            fill_map_list(dialog, 3, 0x10000, 'lev2');
            close_game_plugin();
            // Keys are released after the fill and in reverse order, so each pass starts with none
            // held.
            if (keys == 2)
                push_key(SDL_KEYUP, SDLK_LCTRL, SDL_SCANCODE_LCTRL);
            if (keys >= 1)
                push_key(SDL_KEYUP, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT);
            // Only the fixture's maps and the demo map: the installation may hold more.
            std::string rows = describe_rows(dialog, 3), kept;
            // Each round takes the word up to the next space and moves past it. For "*lev2 thkm ",
            // 11 characters long, the starts are 0 and 6, and 11 ends the loop. Without the final
            // space, find would give npos, and adding 1 would send the loop back to the beginning.
            for (size_t at = 0; at < rows.size(); at = rows.find(' ', at) + 1) {
                std::string word = rows.substr(at, rows.find(' ', at) - at);
                // The selection mark is stripped only for the comparison; the word is kept with
                // it, so the expected text also shows which row was selected.
                std::string name = word[0] == '*' ? word.substr(1) : word;
                if (name == "lev2" || name == "hide" || name == "nets" || name == "nevr" || name == "thkm")
                    kept += word + " ";
            }
            text += std::to_string(keys) + ": " + kept + "\n";
        }
        // The index taken from the selected row must equal the one the cache gives for that row's
        // tag. Comparing the two avoids a fixed number, which would vary with the installation.
        set_list_selection(dialog, 3, 0);
        text += "index " + std::to_string(get_selected_entry_point_index(dialog, 3) ==
                                          find_entry_point_index(get_selected_entry_point_tag(dialog, 3))) +
                "\n";
        dispose_dialog(dialog);
        dispose_shapes_for_map();
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    // Each pass admits more: 'hide' lacks the listed bit and appears with Shift. 'nets', which
    // does not match the mask 0x10000, and 'nevr', which the cache leaves out, appear only once
    // Control is held too.
    EXPECT_EQ(result.body_result, "empty popup -1\n"
                                  "nets 1048579\n"
                                  "prvw preview pict\n"
                                  "scr1 preview none\n"
                                  "prvw preview pict\n"
                                  "shrt preview none\n"
                                  "0: *lev2 thkm \n"
                                  "1: hide *lev2 thkm \n"
                                  "2: nevr nets hide *lev2 thkm \n"
                                  "index 1\n")
        << result.standard_error;
}
