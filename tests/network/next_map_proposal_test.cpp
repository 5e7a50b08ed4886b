// The map the next game of a series is gathered on: the post-game dialog's
// next game takes the map the played map's header proposes for the game's
// result, on a host whose session opens no socket (what it sends to
// everybody comes back to it at once). The played maps are local copies of
// the demo level with the successors of the case in their headers.
#include "network/gather_dialogs.h"

#include "game/shell.h"
#include "interface/game_controls.h"
#include "interface/modal_script.h"
#include "network/game_packets.h"
#include "network/vosk_networking.h"
#include "network_game_test_support.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "tags/local_tags.h"
#include "tags/tag_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace next_map_proposal_test_file {
namespace {

using network_game_test::bytes;
using network_game_test::make_player;
using network_game_test::test_machine;

constexpr tag demo_level = 'thkm';

void put_tag_at(std::vector<uint8_t>* bytes, size_t at, tag value)
{
    for (int shift = 24, n = 0; shift >= 0; shift -= 8, n++)
        (*bytes)[at + size_t(n)] = static_cast<uint8_t>(uint32_t(value) >> shift);
}

// A local copy of the demo level as level, its header naming the map of a
// won game (+156) and of result 2 (+160).
bool copy_level_with_successors(tag level, tag won, tag other)
{
    const int32_t index = find_tag('mesh', demo_level);
    tag_info      info;
    if (index == -1 || !get_tag_info(index, &info))
        return false;
    std::vector<uint8_t> bytes(size_t(info.size));
    if (!tag_file_read(index, 0, info.size, bytes.data()))
        return false;
    put_tag_at(&bytes, 156, won);
    put_tag_at(&bytes, 160, other);
    int32_t copy = create_local_tag_with_id('mesh', tag_to_string(level), info.version, level);
    const bool written = copy != -1 && tag_file_write(&copy, 0, info.size, bytes.data());
    close_local_tag_file();
    return written;
}

struct proposal_case
{
    tag         won;
    tag         other;
    int16_t     result;
    const char* expected; // the next gather's map
};

} // namespace
} // namespace next_map_proposal_test_file
using namespace next_map_proposal_test_file;

TEST(NextMapProposal, TheNextGameIsGatheredOnTheMapTheHeaderProposesForTheResult)
{
    const proposal_case cases[] = {
        {'thk2', 'cptf', 1, "thk2"},  // won: +156
        {'thk2', 'cptf', 2, "cptf"},  // result 2: +160
        {'thk2', 'cptf', 3, "lvnx"},  // lost: the same map again
        {-1, -1, 1, "lvnx"},          // no successor named
        {-1, -1, 2, "lvnx"},
    };
    for (const proposal_case& test : cases) {
        temporary_folder             home;
        const started_program_result result = run_in_started_program({"-s", "-c"}, home.path(), [&test] {
            register_game_dialog_controls();
            load_empty_map_or_exit();
            if (!copy_level_with_successors('lvnx', test.won, test.other))
                return std::string("no level copy");
            test_machine machine;
            if (!machine.start())
                return std::string("no session");
            set_game_packet_sender_for_testing(network_game_test::echo_to_self);
            network_globals.player_count = 1;
            network_globals.players[0] = make_player(0, -1, "Host");
            network_globals.players[0].status_values[player_ready_value] = 1;
            network_globals.network_state = net_Game_in_progress;
            network_globals.description = {};
            std::strcpy(network_globals.description.game_name, "Series");
            network_globals.description.parameters.map = 'lvnx';
            network_globals.description.parameters.player_limit = 8;
            network_globals.description.parameters.time_limit = 1800;
            game_setup setup = {};
            setup.parameters = network_globals.description.parameters;
            std::string seen;
            // 'endi': the host's next game; then, in the gather dialog, its map.
            std::vector<modal_script::step> script = modal_script::press(post_game_next_game_button);
            script.push_back([](dialog_record*) {
                static int waited = 0;
                if (network_globals.setup_dialog_identifier != gather_dialog_identifier &&
                    ++waited < 200)
                    modal_script::next_step--;
            });
            script.push_back([&seen](dialog_record*) {
                seen = network_globals.setup_dialog_identifier == gather_dialog_identifier
                           ? "gather"
                           : "no gather";
                seen += std::string(" map ") +
                        tag_to_string(network_globals.description.parameters.map) + " sent " +
                        tag_to_string(network_globals.host_description.parameters.map) +
                        ((network_globals.description.parameters.game_flags &
                          network_game_flag_next_in_series)
                             ? " next"
                             : " first");
            });
            script = modal_script::then(script, modal_script::press(gather_leave_button));
            modal_script::start(script);
            end_network_game(&setup, test.result, false);
            modal_script::stop();
            if (network_globals.session)
                machine.stop();
            machine.session = nullptr;
            return seen;
        });
        EXPECT_EQ(result.exit_status, 0) << result.standard_error;
        EXPECT_EQ(result.body_result, std::string("gather map ") + test.expected + " sent " +
                                          test.expected + " next")
            << "result " << test.result << " successors " << tag_to_string(test.won) << " "
            << tag_to_string(test.other) << "\n"
            << result.standard_error;
    }
}
