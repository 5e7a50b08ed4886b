// The online lobby dialog 'medi' over its background 'megr': the room
// chooser (2), the room's players (3), its games (4), the chat log (5),
// leave, host and join (6-8), the chat edit (9), mark, information, find and
// buddy (10-13, drawn with 'baie' sequence 20), the players' and the games'
// tabs (14, 15), send (16) and the player settings (17). The lobby makes
// 18-20 itself. And the lobby's texts of the service strings 'inms'.
#include <string>
#include <utility>
#include <vector>

#include "collection_writer.h"
#include "demo_data.h"
#include "dialog_writer.h"

namespace {

written_control lobby_button(int16_t id, int16_t top, int16_t left, int16_t width, const char* name)
{
    return {'butt', id, {top, left, static_cast<int16_t>(top + 22), static_cast<int16_t>(left + width)},
            name};
}

written_dialog make_lobby_dialog()
{
    return {{0, 0, 480, 640},
            {{'room', 2, {8, 16, 48, 216}, ""},
             {'plli', 3, {32, 376, 232, 624}, ""},
             {'gaml', 4, {80, 16, 232, 360}, ""},
             {'chat', 5, {240, 16, 400, 360}, ""},
             lobby_button(6, 444, 376, 112, "Leave"),
             lobby_button(7, 444, 496, 64, "Host"),
             lobby_button(8, 444, 568, 56, "Join"),
             {'edit', 9, {408, 16, 428, 280}, ""},
             lobby_button(10, 240, 376, 58, "Mark"),
             lobby_button(11, 240, 438, 58, "Info"),
             lobby_button(12, 240, 500, 58, "Find"),
             lobby_button(13, 240, 562, 62, "Buddy"),
             {'tabc', 14, {8, 376, 30, 624}, ""},
             {'tabc', 15, {56, 16, 78, 360}, ""},
             lobby_button(16, 407, 288, 72, "Send"),
             lobby_button(17, 270, 376, 120, "Settings")}};
}

bool build_lobby_data()
{
    std::vector<uint8_t> bytes = write_dialog(make_lobby_dialog());
    return add_demo_collection('megr', "lobby background",
                               make_demo_frame_collection(0x202838, 0x6878A8)) &&
           add_demo_tag('bina', 'medi', "online lobby", bytes.data(),
                        static_cast<int32_t>(bytes.size()));
}

} // namespace

// The entries of 'inms' the lobby shows: labels, tab names and the reasons a
// game cannot be joined (the room names come with the player search's texts).
std::vector<std::pair<int32_t, std::string>> lobby_service_texts()
{
    return {
        {6, "The connection to the meeting service was lost."},
        {8, "OK"},
        {9, "Mark"},
        {10, "Unmark"},
        {19, "Players"},
        {20, "Buddy"},
        {21, "Drop Buddy"},
        {22, "Order"},
        {23, "Room Games"},
        {24, "All Games"},
        {159, "This game uses other data than yours and cannot be joined."},
        {160, "This game has already started."}};
}

static const bool registered = register_demo_data_builder("online lobby", build_lobby_data);
