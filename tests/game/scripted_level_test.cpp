// The scripted test level of the demo data, loaded as a game loads it: its
// actions resolved (sounds, projectiles and projectile groups to their
// definitions, string lists to -1, the linked 'dist' shared), packed again
// to the stored bytes, and its reserve and wind source out of play; and its
// "heartbeat" runs twice at time 0, in a new game and in its replay.
#include "base/memory_blocks.h"
#include "base/string_functions.h"
#include "game/game_data.h"
#include "game/main_menu.h"
#include "game/recording.h"
#include "game/tick_loop.h"
#include "game/vosk.h"
#include "scripting/action_procedures.h"
#include "scripting/map_actions.h"
#include "tags/string_lists.h"
#include "tags/tag_files.h"
#include "sound/sound_definitions.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "tags/definitions.h"
#include "world/markers.h"
#include "world/mesh.h"
#include "world/projectile_groups.h"
#include "world/projectiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// What a loaded 'scr1' shows, one fact per line.
std::string describe_scripted_level()
{
    // The sound manager that will begin the sounds for a map is not built
    // yet; the level's tone is resolved only while they are in use.
    register_sound_definitions();
    begin_sound_definitions();
    game_setup setup = {};
    setup_single_player_game(&setup, 'scr1');
    setup.parameters.game_flags &= ~game_flag_continues_previous;
    if (!initialize_vosk_for_new_map(&setup))
        return "failed";
    std::string text = "actions " + std::to_string(get_map_action_count()) + "\n";
    int16_t     samples = -1, narrate = -1;
    for (int16_t index = 0; index < get_map_action_count(); index++) {
        char name[64];
        get_map_action_name(index, name, sizeof name);
        const map_action* action = get_map_action(index);
        text += std::string(name) + " proc " + std::to_string(action->proc_tag) + " flags " +
                std::to_string(action->flags) + "\n";
        if (std::string(name) == "parameter samples")
            samples = index;
        if (std::string(name) == "narrate")
            narrate = index;
    }
    int32_t value = 0;
    auto    element = [&](tag name, int16_t type) {
        value = -99;
        get_map_action_parameter_long(samples, name, type, &value, 0);
        return value;
    };
    auto ready_slot = [](definition_group* group, tag id) {
        int16_t slot = find_definition_index(group, id);
        return is_definition_ready(group, slot) ? slot : -2;
    };
    text += "sound " + std::to_string(element('soun', map_action_parameter_sound) ==
                                      ready_slot(&sound_definition_group, 'tone')) + "\n";
    text += "projectile " + std::to_string(element('proj', map_action_parameter_projectile) ==
                                           ready_slot(&projectile_definition_group, 'arow')) + "\n";
    text += "group " + std::to_string(element('prgr', map_action_parameter_projectile_group) ==
                                      ready_slot(&projectile_group_definition_group, 'boom')) + "\n";
    text += "list " + std::to_string(element('stli', map_action_parameter_string_list)) + "\n";
    int32_t narration = -99;
    get_map_action_parameter_long(narrate, 'soun', map_action_parameter_sound, &narration, 0);
    text += "narration " +
            std::to_string(narration == ready_slot(&sound_definition_group, 'narr')) + "\n";
    text += "shared " + std::to_string(element('dist', map_action_parameter_world_distance)) + "\n";

    const mesh_header* header = get_mesh_header();
    const uint8_t*     stored = get_mesh_data() + header->map_actions_offset;
    int32_t            count = 0, size = 0;
    void*              packed = pack_map_actions(&count, &size);
    // The parameters pack back to their bytes; of the records, those of the
    // actions the map's first pass ran hold new flags.
    const bool same_shape = packed && count == header->map_action_count &&
                            size == header->map_actions_size && size >= count * 64;
    const auto* bytes = static_cast<const uint8_t*>(packed);
    text += "packed again " +
            std::to_string(same_shape && std::memcmp(bytes + count * 64, stored + count * 64,
                                                     size_t(size - count * 64)) == 0) +
            "\n";
    int32_t changed = 0;
    for (int32_t record = 0; same_shape && record < count; record++)
        changed += std::memcmp(bytes + record * 64, stored + record * 64, 64) != 0;
    text += "records run " + std::to_string(changed) + "\n";
    free_block(packed);

    int32_t waiting = 0;
    marker_iterator iterator;
    begin_marker_iteration(&iterator, marker_type_unit, -1, -1);
    while (marker_data* marker = next_marker(&iterator))
        waiting += marker->created_index == -1;
    text += "units waiting " + std::to_string(waiting) + "\n";
    text += "sound sources " + std::to_string(count_markers_of_type(marker_type_sound_source)) + "\n";
    char movie[64];
    get_mesh_cut_scene_name(0, movie);
    text += std::string("cut scene ") + movie + "\n";
    dispose_vosk_map();
    return text;
}

TEST(ScriptedLevel, LoadsResolvedPacksBackToItsBytesAndKeepsItsReserveOutOfPlay)
{
    temporary_folder       home;
    started_program_result result =
        run_in_started_program({"-s", "-c", "-w"}, home.path(), describe_scripted_level);
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    // The map's first pass has run "look around" (spent: 0x40) and
    // activated the level's end and "fords" (0xD1), which wait 30 ticks.
    EXPECT_EQ(result.body_result, "actions 20\n"
                                  "parameter samples proc -1 flags 0\n"
                                  "shared proc -1 flags 0\n"
                                  "look around proc 1936615782 flags 65\n"
                                  "watch move proc 1936615782 flags 4\n"
                                  "hint proc 1835627379 flags 4\n"
                                  "wake proc 1633905769 flags 4\n"
                                  "alarm proc 1633905769 flags 0\n"
                                  "heartbeat proc 1633905769 flags 93\n"
                                  "win proc 1701733479 flags 4\n"
                                  "lose proc 1701733479 flags 4\n"
                                  "victory proc 1953853033 flags 209\n"
                                  "defeat proc 1953853033 flags 209\n"
                                  "fords proc 1819239275 flags 209\n"
                                  "ford west proc 1953853033 flags 0\n"
                                  "ford east proc 1953853033 flags 0\n"
                                  "both fords proc 1835627379 flags 4\n"
                                  "advance proc 1836021349 flags 0\n"
                                  "escort proc 1718578284 flags 0\n"
                                  "narrate proc 1936684398 flags 6\n"
                                  "dawn proc 1634558569 flags 2\n"
                                  "sound 1\n"
                                  "projectile 1\n"
                                  "group 1\n"
                                  "list -1\n"
                                  "narration 1\n"
                                  "shared 2560\n"
                                  "packed again 1\n"
                                  "records run 5\n"
                                  "units waiting 4\n"
                                  "sound sources 1\n"
                                  "cut scene prologue.smk\n")
        << result.standard_error;
}

// The game times at which "heartbeat" ran, as the procedure table sees them.
std::string heartbeats;

int16_t count_heartbeat(int16_t action_index)
{
    char name[64];
    get_map_action_name(action_index, name, sizeof name);
    if (std::strcmp(name, "heartbeat") == 0)
        heartbeats += " " + std::to_string(current_game_data->game_time);
    return action_list_action_proc(action_index);
}

// Runs frames of one tick until the pass at 32 has run.
std::string count_first_heartbeats(game_setup* setup)
{
    heartbeats.clear();
    if (!initialize_vosk_for_new_map(setup))
        return "failed";
    current_game_data->real_ticks = 0;
    for (int frame = 0; frame < 200 && current_game_data->game_time <= 32; frame++)
        run_game_ticks(1);
    dispose_vosk_map();
    return heartbeats;
}

std::string count_heartbeats_in_game_and_replay()
{
    set_action_proc_for_testing('acli', count_heartbeat);
    game_setup setup = {};
    setup_single_player_game(&setup, 'scr1');
    setup.parameters.game_flags &= ~game_flag_continues_previous;
    std::string text = "game" + count_first_heartbeats(&setup);
    // The last recording, opened as the film dialog opens it.
    if (!initialize_vosk_for_new_map(nullptr))
        return text + " no menu";
    tag_info query;
    initialize_tag_query(&query);
    query.group = 'reco';
    copy_string(query.name, get_string_list_text(load_string_list('inrf'), 0), sizeof query.name);
    int32_t index;
    game_setup replay = {};
    if (query_tags(&query, &index, 1) != 1 || !open_recording(get_tag_id(index), &replay, true))
        return text + " no film";
    dispose_vosk_map();
    return text + ", replay" + count_first_heartbeats(&replay);
}

TEST(ScriptedLevel, TheFirstPassesRunTwiceAtTimeZeroInAGameAndItsReplay)
{
    temporary_folder       home;
    started_program_result result = run_in_started_program(
        {"-s", "-c", "-w"}, home.path(), count_heartbeats_in_game_and_replay);
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "game 0 0 32, replay 0 0 32") << result.standard_error;
}

} // namespace
