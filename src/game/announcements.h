// Announcements: game events the player hears about (time running out,
// losses, eliminations, flags taken, alliances), each a short sound from
// the sound list 'inns' and a line from the string list 'ings' for the
// message area, both by id. Ids are queued (four at most) and played one at
// a time with a pause between them, so that a burst of events does not talk
// over itself. Nothing here changes world state or draws a random number.
#pragma once

#include <cstdint>

// The ids index both lists; each module that queues one names it itself:
//   0-2 time left (9000, 1800, 900 ticks), 5 pre-end, 6 game over, 25
//   planning over: the tick loop; 3 one goal flag missing, 9 and 10 a team
//   of one or of several players eliminated: the evaluation; 7 a local unit
//   lost (8 several): the statistics; 11-16 flag taken, left, taken from the
//   local team (14-16 portable flags) and 23, 24 a flag across a goal line by
//   the local team or another: the flags; 19, 20 units given away or
//   received; 21, 22 chat; 26, 27 alliance made or broken.
constexpr int16_t number_of_announcements = 28;

// Start-up allocates the globals; a new map loads the two lists and empties
// the queue, with the pause already over so that the first id plays at once.
void initialize_announcements();
void initialize_announcements_for_new_map();
void dispose_announcements_for_map();

// Queues the id (0-27; others are ignored). Nothing while the sound is
// muted; a campaign level takes only 7, 8 and 19-22. A queued id is not
// queued twice, except that a second loss (7) turns the queued 7 into 8;
// a fifth id is dropped.
void queue_announcement(int16_t id);

// Per frame with its ticks: waits for the playing announcement to end, then
// for the pause, then plays the next id's sound and posts its text (a text
// of a single blank posts nothing).
void update_announcements(int32_t ticks);

// What the module reaches of the sound manager and the message log. The
// real services are the default; tests install fakes (null restores them).
struct announcement_services
{
    bool (*sound_is_muted)();
    bool (*sound_is_playing)(int16_t sound);
    void (*play_sound)(int16_t sound); // heard everywhere, pitch 256
    void (*post_message)(const char* text);
};
void set_announcement_services(const announcement_services* services);

// Tests see every id queued, accepted or not; null stops it.
typedef void (*announcement_recorder)(int16_t id);
void set_announcement_recorder_for_testing(announcement_recorder procedure);
