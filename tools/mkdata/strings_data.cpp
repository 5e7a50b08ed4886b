// Demo text: the localisation list that sets the text encoding and line
// breaking, the name the game in progress is recorded under, the alliance
// messages, and a string.
#include <cstring>

#include "demo_data.h"

// Entries: encoding (single-byte), ellipsis, characters dropped before the
// ellipsis, break characters, characters no line breaks after, characters no
// line begins with, language code.
static const char localisation[] = "0\n...\n .,\n -\n(\n.,;:!?)\n0\n";

static bool add_demo_text(tag group, tag tag_id, const char* name, const char* text)
{
    return add_demo_tag(group, tag_id, name, text, static_cast<int32_t>(std::strlen(text)));
}

// The game evaluation: the game types' names and descriptions, the status
// texts (entries 2 and 3 the pre-end and game-over texts, 4 the planning
// text), the post-game lines (entry and its argument as the results module
// lists them) and the follow camera's caption.
static const char game_type_names[] =
    "Damage\nFlag Hold\nFlag Hold II\nGoal Flags\nGoal Flags II\nFlag Defence\n"
    "Flag Defence II\nFlag Count\nFlag Count II\nHolding Time\nCarriers\nCarrier Hunt\n"
    "Target Hunt\nMap Rules\n";
static const char game_type_descriptions[] =
    "Deal the most damage.\nHold the flags.\nHold the flags to the end.\n"
    "Collect every goal flag.\nCollect the goal flags first.\nKeep a flag or be out.\n"
    "Keep a flag to the end.\nHold every flag.\nHold the most flags.\n"
    "Hold a flag the longest.\nBring the carriers home.\nKeep your carriers alive.\n"
    "Strike the targets.\nPlay by the map's rules.\n";
static const char status_texts[] = "Game\nTime\nOvertime\nGame over\nPlanning\n";
static const char post_game_lines[] =
    "%s\nPlace %d\nUnits %d\nLost %d\nKills %d\nType\nKills\nLost\nDamage\nVeterans\n"
    "Name\nExperience\nCarried\nDamage score %d\nKills per loss %d.\nUnits by type\n%s\n%s\n%d\n"
    "%d\n%d\n%d\nNo losses\n";
static const char camera_captions[] = "Follow camera\nOn\nOff\n";

// Over the battlefield: how a game ended (0 out of step, 1 connection lost),
// the overhead map's colour modes, and the captions of the full-resolution
// and smoothing keys.
static const char end_texts[] = "Out of step\nConnection lost\n";
static const char overhead_map_modes[] = "Overhead map\nRelation colours\nTeam colours\n";
static const char resolution_captions[] = "Full resolution\nOn\nOff\n";
static const char smoothing_captions[] = "Display\nLandscape smoothing\nOn\nOff\n";

// The command modes' prompts, a title and a text per mode 0 to 8 (mode 1's
// text gives way to the formation's name), and the unit group caption.
static const char command_mode_prompts[] =
    "Groups\nHold a number to store, tap it to recall\n"
    "Formation\n-\n"
    "Attack\nClick the ground to attack\n"
    "Special\nClick a target\n"
    "Rename\nType the new name\n"
    "Team\nMessage to your team\n"
    "All\nMessage to everyone\n"
    "Give\nChoose a team-mate\n"
    "Alliance\nChoose a team\n";

// The texts of the network game lists and the game panel 'ingo': pings,
// times, player counts and the options of a game, each with the conversions
// the lists fill in.
static const char game_list_texts[] =
    "%d ms\n"                  // 0 ping
    "%.1f s\n"                 // 1 ping in seconds
    "%s\n"                     // 2 game or map name
    "%s\n"                     // 3 game type
    " on \n"                   // 4
    "Game\n"                   // 5
    "Running\n"                // 6
    "%d minute\n"              // 7
    "%d minutes\n"             // 8
    "teams\n"                  // 9
    "-\n"                      // 10
    "ranked\n"                 // 11
    ", \n"                     // 12
    "password, \n"             // 13
    "%d of %d players\n"       // 14
    "%d players playing\n"     // 15
    "Being played\n"           // 16
    "%d minutes left\n"        // 17
    "Under a minute left\n"    // 18
    "-\n"                      // 19
    "Planning time\n"          // 20
    "Computer players\n"       // 21
    "Players choose teams\n"   // 22
    "Alliances allowed\n"      // 23
    "Host watches\n"           // 24
    "Chat allowed\n"           // 25
    "Ranked game\n"            // 26
    "%d teams\n"               // 27
    "Time limit: %d minutes\n" // 28
    "Planning: %d minutes\n"   // 29
    "Planning: %d seconds\n"   // 30
    "Difficulty: %s\n"         // 31
    "Up to %d teams\n"         // 32
    "Waiting for players\n"    // 33
    "Restricted\n"             // 34
    "Open\n";                  // 35

static bool build_strings()
{
    return add_demo_text('stli', 'in#1', "localisation", localisation) &&
           add_demo_text('stli', 'inrf', "recording names",
                         "last recording\nSaved Game\nUntitled Replay\n") &&
           add_demo_text('stli', 'inal', "alliances",
                         "%s allied with %s.\n%s broke the alliance with %s.\nyou\n") &&
           add_demo_text('stli', 'innn', "game type names", game_type_names) &&
           add_demo_text('stli', 'ingo', "network game texts", game_list_texts) &&
           add_demo_text('stli', 'innr', "game type descriptions", game_type_descriptions) &&
           add_demo_text('stli', 'inne', "game status texts", status_texts) &&
           add_demo_text('stli', 'in03', "post game lines", post_game_lines) &&
           add_demo_text('stli', 'inct', "camera captions", camera_captions) &&
           add_demo_text('stli', 'ince', "end texts", end_texts) &&
           add_demo_text('stli', 'inom', "overhead map modes", overhead_map_modes) &&
           add_demo_text('stli', 'inrp', "resolution captions", resolution_captions) &&
           add_demo_text('stli', 'ingp', "smoothing captions", smoothing_captions) &&
           add_demo_text('stli', 'insm', "command mode prompts", command_mode_prompts) &&
           add_demo_text('stli', 'insp', "group captions", "Group\n") &&
           add_demo_text('text', 'abou', "about", "vosk2 demo installation");
}

static const bool registered = register_demo_data_builder("strings", build_strings);
