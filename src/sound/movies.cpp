#include "sound/movies.h"

#include "base/stand_ins.h"

bool play_cutscene(char*, bool, int16_t)
{
    announce_stand_in_call("movies", "play_cutscene");
    return false;
}

bool cutscene_exists(const char*)
{
    announce_stand_in_call("movies", "cutscene_exists");
    return false;
}

void initialize_cd_audio()
{
    announce_stand_in_call("movies", "initialize_cd_audio");
}

void fade_out_cd_audio()
{
    announce_stand_in_call("movies", "fade_out_cd_audio");
}
