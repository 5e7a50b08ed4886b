#include "game/recording.h"

#include "base/stand_ins.h"

void initialize_recording()
{
    announce_stand_in_call("recording", "initialize_recording");
}

void start_new_recording(const game_setup*)
{
    announce_stand_in_call("recording", "start_new_recording");
}

void dispose_recording_for_map()
{
    announce_stand_in_call("recording", "dispose_recording_for_map");
}

bool replay_finished()
{
    announce_stand_in_call("recording", "replay_finished");
    return true;
}

void forget_last_saved_game()
{
    announce_stand_in_call("recording", "forget_last_saved_game");
}
