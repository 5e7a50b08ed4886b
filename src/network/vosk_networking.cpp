#include "network/vosk_networking.h"

#include <cstdio>
#include <cstring>

// Each stand-in says once that it was called.
static void announce_stand_in(const char* function)
{
    constexpr int32_t  number_of_stand_ins = 8;
    static const char* announced[number_of_stand_ins];
    static int32_t     announced_count = 0;
    for (int32_t i = 0; i < announced_count; i++)
        if (std::strcmp(announced[i], function) == 0)
            return;
    if (announced_count < number_of_stand_ins)
        announced[announced_count++] = function;
    std::fprintf(stderr, "STUB: Call to %s, %s\n", "vosk_networking", function);
}

int32_t get_network_version()
{
    return 3;
}

bool check_network_available(char* message)
{
    announce_stand_in("check_network_available");
    message[0] = '\0';
    return false;
}

int16_t run_network_game_setup(int16_t, game_setup*)
{
    announce_stand_in("run_network_game_setup");
    return 0;
}

bool synchronize_network_game_start()
{
    announce_stand_in("synchronize_network_game_start");
    return true;
}

void idle_network_game()
{
    announce_stand_in("idle_network_game");
}

bool is_network_server()
{
    announce_stand_in("is_network_server");
    return false;
}

void leave_network_game_state()
{
    announce_stand_in("leave_network_game_state");
}

bool end_network_game(game_setup*, int16_t, bool)
{
    announce_stand_in("end_network_game");
    return false;
}

const char* get_network_message_string(int16_t)
{
    announce_stand_in("get_network_message_string");
    return "";
}
