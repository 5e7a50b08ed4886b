/*
 * Turns a stream of event ids into spaced announcements. queue_announcement filters and merges ids
 * into a small first-in, first-out queue, and update_announcements empties it through three
 * stages: wait for the current sound, count out the pause, then start the next id. Both work on
 * one record that initialize_announcements allocates and each new map resets; until both have run,
 * ids are ignored and updates do nothing. Sound and message output goes through a replaceable
 * table of functions.
 */
#include "game/announcements.h"

#include <cstring>
#include <new>

#include "base/errors.h"
#include "base/memory_blocks.h"
#include "game/game_data.h"
#include "sound/sound_definitions.h"
#include "sound/sound_manager.h"
#include "tags/string_lists.h"
#include "tags/tag_files.h"
#include "units/monster_commands.h"

constexpr int16_t maximum_queued_announcements = 4;

enum : int16_t
{
    announcement_unit_lost = 7,
    announcement_units_lost = 8,
    announcement_units_given_away = 19,
    announcement_team_chat = 22
};
// Ticks of silence between two announcements; a new map starts past it.
constexpr int32_t announcement_pause_ticks = 22;

struct announcement_globals
{
    int32_t active;
    int16_t sound_list;   // 'inns', -1 none
    int16_t string_list;  // 'ings', -1 none
    int16_t playing;      // the sound of the announcement playing, -1 none
    int16_t queued_count;
    // Stops growing once it reaches the limit, so it may overshoot by part of one update's ticks.
    int32_t pause;        // ticks since the last announcement ended
    int16_t queued[maximum_queued_announcements];
};

static announcement_globals* globals = nullptr;
static announcement_recorder recorder = nullptr;

static void play_announcement_sound(int16_t sound)
{
    play_sound(sound, -1, nullptr, 256);
}

// The message log belongs to the interface, which installs its services at
// start-up; without them (tests, the headless driver) the line is dropped.
static void post_announcement_message(const char* text)
{
    const command_interface_procedures* interface = get_command_interface_procedures();
    if (interface && interface->post_interface_message)
        interface->post_interface_message(0, text);
}

static const announcement_services real_services = {sound_is_muted, sound_is_playing,
                                                    play_announcement_sound,
                                                    post_announcement_message};
static announcement_services services = real_services;

// The table is copied, so the caller's struct need not outlive the call, though the functions it
// points to must.
void set_announcement_services(const announcement_services* replacement)
{
    services = replacement ? *replacement : real_services;
}

void set_announcement_recorder_for_testing(announcement_recorder procedure)
{
    recorder = procedure;
}

void initialize_announcements()
{
    if (globals)
        return;
    // If this fails, globals stays null, and the public functions that use it then return early.
    void* block = allocate_block(sizeof(announcement_globals));
    if (!block) {
        report_error(error_out_of_memory, "announcements", __LINE__,
                     "couldn't allocate #%d bytes for the announcements.",
                     static_cast<int>(sizeof(announcement_globals)));
        return;
    }
    globals = new (block) announcement_globals{};
    // Zero is a usable index, so the zeroed record needs -1 written where it means none.
    globals->sound_list = globals->string_list = globals->playing = -1;
}

// The lists are optional: a map plays on without its announcements.
static int16_t load_announcement_sound_list()
{
    if (find_tag(sound_list_definition_group.group_code, 'inns') == -1)
        return -1;
    return resolve_definition_index(&sound_list_definition_group, 'inns');
}

void initialize_announcements_for_new_map()
{
    if (!globals)
        return;
    *globals = announcement_globals{};
    globals->active = 1;
    globals->sound_list = load_announcement_sound_list();
    globals->string_list = load_optional_string_list('ings');
    globals->playing = -1;
    globals->pause = announcement_pause_ticks;
}

void dispose_announcements_for_map()
{
    // Only the flag is cleared. The queue and list indexes keep their old values until the next
    // new map resets the record.
    if (globals)
        globals->active = 0;
}

// The range test relies on ids 19 to 22 being consecutive.
static bool is_campaign_announcement(int16_t id)
{
    return id == announcement_unit_lost || id == announcement_units_lost ||
           (id >= announcement_units_given_away && id <= announcement_team_chat);
}

// The queue position of id, -1 when it is not queued.
static int16_t find_queued_announcement(int16_t id)
{
    for (int16_t index = 0; index < globals->queued_count; ++index)
        if (globals->queued[index] == id)
            return index;
    return -1;
}

void queue_announcement(int16_t id)
{
    if (recorder)
        recorder(id);
    // Muting is tested only on entry to the queue; an id already waiting is still played.
    if (!globals || !globals->active || id < 0 || id >= number_of_announcements ||
        services.sound_is_muted())
        return;
    // Without game data the campaign filter does not apply.
    if (current_game_data && (current_game_data->game_flags & game_flag_campaign_level) &&
        !is_campaign_announcement(id))
        return;
    // Losses collapse into one entry: the first queues 7, the second rewrites it to 8 in place,
    // and later ones are dropped while that 8 waits. The rewrite needs no free slot, so it works
    // on a full queue too.
    if (id == announcement_unit_lost) {
        if (find_queued_announcement(announcement_units_lost) != -1)
            return;
        int16_t single = find_queued_announcement(announcement_unit_lost);
        if (single != -1) {
            globals->queued[single] = announcement_units_lost;
            return;
        }
    } else if (find_queued_announcement(id) != -1) {
        return;
    }
    if (globals->queued_count >= maximum_queued_announcements)
        return;
    // Further losses within the pause then merge into one.
    if (id == announcement_unit_lost && globals->queued_count == 0)
        globals->pause = 0;
    globals->queued[globals->queued_count++] = id;
}

// Needs at least one queued id, which the caller checks. The count drops first, so it equals the
// number of ids left to shift: from four, three move down.
static int16_t take_first_announcement()
{
    int16_t id = globals->queued[0];
    globals->queued_count--;
    std::memmove(&globals->queued[0], &globals->queued[1],
                 sizeof(int16_t) * static_cast<size_t>(globals->queued_count));
    return id;
}

void update_announcements(int32_t ticks)
{
    if (!globals || !globals->active)
        return;
    if (globals->playing != -1) {
        // Once the sound has ended, control falls through, so this same update already counts
        // toward the pause.
        if (services.sound_is_playing(globals->playing))
            return;
        globals->playing = -1;
        globals->pause = 0;
    }
    // The update that completes the pause still returns. At 10 ticks each the count goes 10, 20,
    // 30, and the fourth update plays the next id.
    if (globals->pause < announcement_pause_ticks) {
        globals->pause += ticks;
        return;
    }
    if (globals->queued_count == 0)
        return;
    // The id leaves the queue before its sound and text are looked up, so an entry lacking either
    // cannot block those behind it.
    const int16_t id = take_first_announcement();
    const int16_t sound = get_sound_list_sound(globals->sound_list, id);
    // Without a sound, playing stays -1 and the pause is not restarted, so the next id may follow
    // on the next update.
    if (sound != -1) {
        services.play_sound(sound);
        globals->playing = sound;
    }
    // A blank text plays the sound alone; a list without the entry has
    // nothing to show either.
    const char* text = get_string_list_text(globals->string_list, id);
    if (std::strcmp(text, " ") != 0 && text[0] != '\0')
        services.post_message(text);
}
