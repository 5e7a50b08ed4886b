#include "network/vosk_networking.h"

#include "base/stand_ins.h"

#include <cstdio>
#include <cstring>

int32_t get_network_version()
{
    return 3;
}

int32_t get_game_network_version(const network_game_description* game)
{
    return static_cast<int32_t>((game->parameters.game_flags >> 18) & 3) + 2;
}

// Stand-in until the sessions exist: the start-up registers the one
// protocol, so one is available.
bool check_network_available(char* message)
{
    announce_stand_in_call("vosk_networking", "check_network_available");
    message[0] = '\0';
    return true;
}

int16_t run_network_game_setup(int16_t, game_setup*)
{
    announce_stand_in_call("vosk_networking", "run_network_game_setup");
    return 0;
}

bool synchronize_network_game_start()
{
    announce_stand_in_call("vosk_networking", "synchronize_network_game_start");
    return true;
}

void idle_network_game()
{
    announce_stand_in_call("vosk_networking", "idle_network_game");
}

bool is_network_server()
{
    announce_stand_in_call("vosk_networking", "is_network_server");
    return false;
}

void leave_network_game_state()
{
    announce_stand_in_call("vosk_networking", "leave_network_game_state");
}

bool end_network_game(game_setup*, int16_t, bool)
{
    announce_stand_in_call("vosk_networking", "end_network_game");
    return false;
}

const char* get_network_message_string(int16_t)
{
    announce_stand_in_call("vosk_networking", "get_network_message_string");
    return "";
}
