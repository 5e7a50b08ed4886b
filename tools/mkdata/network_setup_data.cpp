// The dialogs on the road into a network game: the setup dialog 'nesp' with
// its radio pictures 'inmg' (sequences 1-3), the TCP/IP join-or-gather
// dialog 'Inet' and the generic 'necg' (art 'intc'), the join failure
// 'jogf' (art 'injg'), the game password prompt 'gapd', the host's game
// parameters 'nepd' (art 'ingo') and its plug-in chooser 'chpl' (art
// 'insp'); and the string lists of the join dialogs 'inni' and of the
// online service 'inms', whose entry 11 is the default service host, here
// the local machine.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "collection_writer.h"
#include "demo_data.h"
#include "dialog_writer.h"
#include "service_texts.h"
#include "update_data.h"

// The map is a local static, so it is built on the first call. Code in another file can therefore
// add to it from a static initializer, whatever order the files are initialized in.
std::map<int32_t, std::string>& given_service_texts()
{
    static std::map<int32_t, std::string> texts;
    return texts;
}

// A second text for the same entry replaces the first. The result is always true, which lets a
// call serve as the initializer of a static variable. The entry number is not checked here;
// numbered_list later passes over numbers outside its range, 0 to 163 for 'inms'.
bool give_demo_service_text(int32_t entry, const std::string& text)
{
    given_service_texts()[entry] = text;
    return true;
}

// Returns the live map, not a copy. A text given after build_network_setup_dialogs has read it
// does not reach the 'inms' list of that build.
const std::map<int32_t, std::string>& get_demo_service_texts()
{
    return given_service_texts();
}

// The lobby's entries of 'inms' (lobby_data.cpp).
std::vector<std::pair<int32_t, std::string>> lobby_service_texts();

namespace {

// The serialized dialog lives in a local vector, so the pointer handed to add_demo_tag is valid
// only until this function returns.
bool add_dialog(tag tag_id, const char* name, const written_dialog& dialog)
{
    std::vector<uint8_t> bytes = write_dialog(dialog);
    return add_demo_tag('bina', tag_id, name, bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Passes size() bytes, so the terminating zero is not part of the tag's data.
bool add_list(tag tag_id, const char* name, const std::string& text)
{
    return add_demo_tag('stli', tag_id, name, text.data(), static_cast<int32_t>(text.size()));
}

// The edges come in the order top, left, bottom, right. For example 360, 400, 382, 488 is a button
// 22 high and 88 wide with its left edge at 400; swapped edges would still compile.
written_control control(uint32_t kind, int16_t id, int16_t top, int16_t left, int16_t bottom,
                        int16_t right, const char* name = "")
{
    return {kind, id, {top, left, bottom, right}, name};
}

// The radio buttons 8 to 10 are 100 wide and 40 high, the size make_radio_pictures draws, so the
// two must change together. List 12 covers 190 to 310 from the top and overlaps the fields 13 and
// 14, their labels 18 and 19 and the check boxes 11 and 16, so these cannot all be readable at
// once.
written_dialog make_setup_dialog()
{
    return {{0, 0, 400, 520},
            {control('butt', 1, 360, 400, 382, 488, "OK"),
             control('butt', 2, 360, 300, 382, 388, "Cancel"),
             control('edit', 3, 20, 120, 38, 300),
             control('edit', 4, 46, 120, 64, 300),
             control('ipop', 5, 20, 320, 40, 348),
             control('colr', 6, 72, 120, 92, 160),
             control('colr', 7, 72, 180, 92, 220),
             control('radi', 8, 110, 20, 150, 120),
             control('radi', 9, 110, 140, 150, 240),
             control('radi', 10, 110, 260, 150, 360),
             control('chek', 11, 270, 20, 286, 300, "Remember the password"),
             control('slst', 12, 190, 20, 310, 300),
             control('edit', 13, 190, 140, 208, 400),
             control('pass', 14, 220, 140, 238, 400),
             control('stat', 15, 320, 20, 350, 500),
             control('chek', 16, 250, 20, 266, 300, "Appearance changed"),
             control('stat', 17, 166, 20, 184, 300, "Protocol"),
             control('stat', 18, 190, 20, 208, 130, "Login name"),
             control('stat', 19, 220, 20, 238, 130, "Password")}};
}

// The TCP/IP dialog has the address fields (8, 11 and 16); the generic one
// does not.
written_dialog make_join_dialog(bool with_address)
{
    written_dialog dialog = {{0, 0, 400, 520},
                             {control('butt', 1, 360, 400, 382, 488, "OK"),
                              control('butt', 2, 360, 300, 382, 388, "Cancel"),
                              control('edit', 3, 60, 140, 78, 400),
                              // Below the gathering side's fields, which show
                              // while the list stays (disabled).
                              control('slst', 4, 196, 20, 300, 400),
                              control('stat', 5, 60, 20, 78, 130, "Game name"),
                              control('stat', 6, 90, 20, 108, 130, "Password"),
                              control('pass', 7, 90, 140, 108, 400),
                              control('stat', 9, 176, 20, 194, 400, "Games on the local network"),
                              control('stat', 12, 120, 20, 138, 400, ""),
                              control('stat', 13, 150, 20, 168, 400, ""),
                              control('radi', 17, 20, 20, 36, 200, "Join"),
                              control('radi', 18, 20, 220, 36, 400, "Gather")}};
    // Without the address these controls are absent, not hidden, so code that handles 'necg'
    // cannot count on finding their ids. They fit between the list, which ends at 300, and the
    // buttons, which start at 360.
    if (with_address) {
        dialog.controls.push_back(control('edit', 8, 330, 20, 348, 280));
        dialog.controls.push_back(control('edit', 11, 330, 290, 348, 380));
        dialog.controls.push_back(control('chek', 16, 306, 20, 322, 300, "Join by address"));
    }
    return dialog;
}

written_dialog make_join_failed_dialog()
{
    written_dialog dialog = {{0, 0, 200, 400}, {control('butt', 1, 160, 300, 182, 388, "OK")}};
    // Five empty lines, each 18 high with a gap of 6: id 2 starts at 16, id 3 at 40 and id 6 at
    // 112, ending at 130. Id 7 would still fit, but id 8 would start at 160 and run into the
    // button.
    for (int16_t id = 2; id <= 6; id++) {
        auto top = static_cast<int16_t>(16 + (id - 2) * 24);
        dialog.controls.push_back(control('stat', id, top, 16, static_cast<int16_t>(top + 18), 384));
    }
    return dialog;
}

written_dialog make_password_dialog()
{
    return {{0, 0, 140, 360},
            {control('butt', 1, 100, 260, 122, 348, "OK"),
             control('butt', 2, 100, 160, 122, 248, "Cancel"),
             control('stat', 3, 16, 16, 34, 344, "This game needs a password."),
             control('pass', 4, 50, 16, 68, 344)}};
}

// Controls 12, 19 and 26 are texts of one by one in the corner: their ids exist in the dialog but
// take up practically no room. The left column ends at 320 and the right one starts at 330, so a
// control on the left cannot grow past that gap without touching the game panel, the lists or the
// options.
written_dialog make_parameters_dialog()
{
    return {{0, 0, 460, 620},
            {control('butt', 1, 420, 520, 442, 608, "OK"),
             control('butt', 2, 420, 420, 442, 508, "Cancel"),
             control('game', 3, 16, 330, 200, 608),
             control('stat', 4, 16, 16, 34, 110, "Game name"),
             control('edit', 5, 16, 120, 34, 320),
             control('stat', 6, 40, 16, 58, 110, "Password"),
             control('pass', 7, 40, 120, 58, 320),
             control('chek', 8, 300, 16, 316, 200, "Players choose teams"),
             control('stat', 9, 230, 16, 248, 110, "Time limit"),
             control('stat', 10, 324, 16, 342, 110, "Team size"),
             control('numb', 11, 230, 120, 250, 240),
             control('stat', 12, 0, 0, 1, 1),
             control('lstm', 14, 70, 16, 220, 320),
             control('stat', 15, 230, 250, 248, 320, "Planning"),
             control('slst', 16, 210, 330, 300, 460),
             control('slst', 18, 210, 470, 300, 608),
             control('stat', 19, 0, 0, 1, 1),
             control('chek', 20, 310, 330, 326, 608, "Option 0x10"),
             control('chek', 21, 330, 330, 346, 608, "Option 0x20"),
             control('chek', 22, 350, 330, 366, 608, "Cooperative"),
             control('chek', 24, 324, 120, 340, 200, "Limit"),
             control('numb', 25, 324, 210, 344, 320),
             control('stat', 26, 0, 0, 1, 1),
             control('chek', 27, 256, 16, 272, 110, "Planning time"),
             control('numb', 28, 256, 120, 276, 240),
             control('stat', 29, 280, 16, 298, 110, "Players"),
             control('numb', 30, 280, 120, 300, 240),
             control('chek', 31, 370, 330, 386, 608, "Alliances"),
             control('chek', 32, 390, 330, 406, 608, "Option 0x4000"),
             control('chek', 33, 350, 16, 366, 300, "Host observes"),
             control('butt', 34, 420, 16, 442, 104, "Plug-ins"),
             control('chek', 35, 370, 16, 386, 300, "Option 0x100000")}};
}

// The unnamed buttons 8 and 9 stand in the gap between the two lists, which runs from 220 to 300.
// Picture 7 fills the space under list 5 so that the right side ends level with list 4, at 300.
written_dialog make_plugin_chooser()
{
    return {{0, 0, 360, 560},
            {control('butt', 1, 320, 460, 342, 548, "OK"),
             control('butt', 2, 320, 360, 342, 448, "Cancel"),
             control('lstp', 4, 16, 16, 300, 220),
             control('lstp', 5, 16, 300, 180, 540),
             control('bitm', 7, 190, 300, 300, 540),
             control('butt', 8, 100, 236, 122, 284, ""),
             control('butt', 9, 140, 236, 162, 284, "")}};
}

// n entries, each "<prefix> n" unless given; 'stli' drops empty lines, so
// none is empty.
std::string numbered_list(const char* prefix, int32_t count,
                          const std::vector<std::pair<int32_t, const char*>>& given)
{
    std::string text;
    for (int32_t entry = 0; entry < count; entry++) {
        std::string line = std::string(prefix) + " " + std::to_string(entry);
        // The search does not stop at a match, so the last of several pairs for one number wins,
        // and a pair numbered outside 0 to count - 1 is ignored. In the join texts entry 1 becomes
        // "Join" while entry 2 stays "Network text 2".
        for (const auto& [number, value] : given)
            if (number == entry)
                line = value;
        // An entry's number is the position of its line, so a given text that is empty or holds a
        // newline of its own would shift the entries after it.
        text += line + "\n";
    }
    return text;
}

// Three radio pictures in sequences 1 to 3: two views (off, on) in each of
// the two frames (up, pressed), the pressed frame the same pictures.
written_collection make_radio_pictures()
{
    static const uint32_t palette[] = {0x000000, 0x304860, 0x70A0D0, 0xD0B040, 0x40A060, 0xC05050};
    written_collection collection = {};
    // Multiplying by 0x101 repeats the 8-bit value in both bytes and so spreads it over the full
    // 16-bit range: 0x30 becomes 0x3030 and 0xFF becomes 0xFFFF.
    for (uint32_t rgb : palette)
        collection.colors.push_back({static_cast<uint16_t>((rgb >> 16) * 0x101),
                                     static_cast<uint16_t>(((rgb >> 8) & 0xFF) * 0x101),
                                     static_cast<uint16_t>((rgb & 0xFF) * 0x101), 0});
    // Sequence 0 is filled with a single pixel so that the pictures land in sequences 1 to 3. It
    // also takes bitmap 0 and instance 0.
    collection.sequences.push_back(single_frame_sequence("", 0));
    collection.bitmaps.push_back({"unused", 1, 1, 4, 0, false, {0}});
    collection.instances.push_back({0, 0, 0, 0, 0, 0});
    for (uint32_t picture = 0; picture < 3; picture++) {
        std::vector<int16_t> views;
        for (uint32_t on = 0; on < 2; on++) {
            // Taken before the bitmap is added, so it is the new bitmap's own index: picture 0
            // gets 1 (off) and 2 (on), picture 2 gets 5 and 6.
            auto index = static_cast<int16_t>(collection.bitmaps.size());
            // Pixels are palette indices: 1 when off, and 3, 4 or 5 when on. Since 5 is the last
            // palette entry, a fourth picture would need another colour.
            std::vector<uint32_t> pixels(100 * 40, on ? 3 + picture : 1);
            // Draws the top row (pixels 0 to 99) and the bottom row (3900 to 3999) in colour 2.
            for (int32_t x = 0; x < 100; x++)
                pixels[size_t(x)] = pixels[size_t(39 * 100 + x)] = 2;
            collection.bitmaps.push_back({"radio", 100, 40, 4, 0, false, pixels});
            collection.instances.push_back({0, 0, 0, 0, 0, index});
            views.push_back(static_cast<int16_t>(collection.instances.size() - 1));
        }
        written_sequence sequence = single_frame_sequence("radio picture", 0);
        // The view count has to agree with the instances listed in each frame. The off picture was
        // pushed first, so it is view 0 and the on picture view 1.
        sequence.views = 2;
        sequence.frames = {{-1, views}, {-1, views}};
        collection.sequences.push_back(sequence);
    }
    return collection;
}

bool build_network_setup_dialogs()
{
    const std::string join_texts =
        numbered_list("Network text", 164,
                      {{0, "Gather"},
                       {1, "Join"},
                       {26, "The game could not be hosted: %s"},
                       {27, "The game's network settings could not be made."}});
    // The list's own entries, then those the files of the dialogs showing
    // them give; one entry given twice keeps the last.
    std::map<int32_t, std::string> service_entries = {
        {0, "Connecting to the meeting service..."},
        {4, "The meeting service could not be reached."},
        {5, "No room of the meeting service could be entered."},
        {7, "The meeting service refused the login."},
        {8, "OK"},
        {11, "127.0.0.1"}};
    // The order of the three loops sets the precedence: these texts replace the list's own, the
    // update texts replace these, and the lobby's replace them all.
    for (const auto& [entry, text] : get_demo_service_texts())
        service_entries[entry] = text;
    for (const auto& [entry, text] : update_service_texts())
        service_entries[entry] = text;
    for (const auto& [entry, text] : lobby_service_texts())
        service_entries[entry] = text;
    // Holds pointers into the strings of service_entries, so that map must stay alive and
    // unchanged until numbered_list has copied the texts.
    std::vector<std::pair<int32_t, const char*>> service_given;
    for (const auto& [entry, text] : service_entries)
        service_given.emplace_back(entry, text.c_str());
    const std::string service_texts = numbered_list("Service text", 164, service_given);
    // The chain stops at the first add that fails and returns false; the tags before it have been
    // added by then and those after it are not tried.
    return add_demo_collection('inmg', "network setup pictures", make_radio_pictures()) &&
           add_demo_collection('intc', "join or gather background",
                               make_demo_frame_collection(0x283848, 0x607890)) &&
           add_demo_collection('injg', "join failed background",
                               make_demo_frame_collection(0x402828, 0x906060)) &&
           add_demo_collection('ingo', "game parameters background",
                               make_demo_frame_collection(0x284028, 0x609060)) &&
           add_demo_collection('insp', "plug-in chooser background",
                               make_demo_frame_collection(0x383828, 0x909060)) &&
           add_dialog('nesp', "network setup", make_setup_dialog()) &&
           add_dialog('Inet', "join or gather over TCP/IP", make_join_dialog(true)) &&
           add_dialog('necg', "join or gather", make_join_dialog(false)) &&
           add_dialog('jogf', "join failed", make_join_failed_dialog()) &&
           add_dialog('gapd', "game password", make_password_dialog()) &&
           add_dialog('nepd', "game parameters", make_parameters_dialog()) &&
           add_dialog('chpl', "choose plug-ins", make_plugin_chooser()) &&
           add_list('inni', "join or gather texts", join_texts) &&
           add_list('inms', "meeting service texts", service_texts);
}

} // namespace

// The variable exists for its initializer, which hands the builder over during static
// initialization; nothing in this file reads its value.
static const bool registered =
    register_demo_data_builder("network setup dialogs", build_network_setup_dialogs);
