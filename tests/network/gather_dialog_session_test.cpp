// The gather dialog 'ne#1' run over the main loop of a started program on
// one machine whose session opens no socket: what it sends is kept, and
// what goes to everybody or to this machine comes back to it at once, as
// the library's routing does. The seed of a first game, leaving and an
// arriving start, closing the game to newcomers, the chat's routing through
// the host and the team buttons.
#include "network/gather_dialogs.h"

#include "game/players.h"
#include "game/shell.h"
#include "interface/controls/list_control.h"
#include "interface/controls/standard_controls.h"
#include "interface/controls/text_edit.h"
#include "interface/game_controls.h"
#include "interface/modal_script.h"
#include "interface/player_lists.h"
#include "network/game_packets.h"
#include "network/vosk_networking.h"
#include "network_game_test_support.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "tags/string_lists.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace gather_dialog_session_test_file {
namespace {

using network_game_test::bytes;
using network_game_test::make_player;
using network_game_test::test_machine;

// Packets sent to everybody or to this machine come back to it with its id
// as the sender; every sent packet is kept in sent_packets.
void echo_sent_packet(const net_packet_header* packet, int32_t)
{
    const auto* start = reinterpret_cast<const uint8_t*>(packet);
    // The copy is made before the echo on purpose. Handling an echoed packet can send further
    // ones, so recording first keeps the list in sending order: a chat line to the host (0) stands
    // before the host's own relay to everybody (255), as the chat test expects.
    network_game_test::sent_packets.emplace_back(start, start + packet->length);
    network_game_test::echo_to_self(packet, 0);
}

// Runs one body inside a started program with an echoing session and hands its findings back as a
// single string, which the callers compare whole. If the session does not start, the string is "no
// session", so the caller's comparison fails with a readable cause. A bad exit status is reported
// here with the program's error output, and the string is still returned.
std::string run_gathering(const std::function<std::string(test_machine&)>& body)
{
    temporary_folder             home;
    const started_program_result result = run_in_started_program({"-s", "-c"}, home.path(), [&] {
        register_game_dialog_controls();
        load_empty_map_or_exit();
        test_machine machine;
        if (!machine.start())
            return std::string("no session");
        // Installed before the body runs, so that what the gathering sends while opening is
        // recorded too. Tests that care only about later packets remember the size of sent_packets
        // at the moment that matters to them.
        set_game_packet_sender_for_testing(echo_sent_packet);
        network_globals.network_state = network_state_session;
        std::string text = body(machine);
        // The script is stopped after the body whether or not its steps have been used up, since a
        // gathering may end by itself before the last one.
        modal_script::stop();
        machine.stop();
        return text;
    });
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    return result.body_result;
}

// Replaces the player table. The count is set to zero and then serves as the running index, so
// players land in the order given; entries beyond the new count keep their old contents and are
// out of use only because of the count.
void list(std::initializer_list<player_information> players)
{
    network_globals.player_count = 0;
    for (const player_information& player : players)
        network_globals.players[network_globals.player_count++] = player;
}

// Works on its own copy of the player, so calls can be nested in a list. The team is named by its
// captain's id, with -1 for none: Ann (1) and Bob (2) both carrying 1 form Ann's team. Without the
// last argument the player is not ready.
player_information with_team(player_information player, int32_t team, bool ready = false)
{
    player.captain_identifier = team;
    player.status_values[player_ready_value] = ready ? 1 : 0;
    return player;
}

network_game_description make_game(uint32_t flags)
{
    // The whole description is zeroed first, so fields not set below start at zero. The seed test
    // relies on this: a non-zero seed afterwards must have come from the gathering.
    network_game_description game = {};
    std::strcpy(game.game_name, "Evening game");
    game.parameters.map = 'nets';
    game.parameters.game_flags = flags;
    game.parameters.time_limit = 1800;
    game.parameters.player_limit = 8;
    game.parameters.team_limit = -1;
    game.parameters.game_type = 1;
    return game;
}

std::string button_text(dialog_record* dialog, int16_t id)
{
    char text[256];
    get_button_text(dialog, id, text, sizeof text);
    return text;
}

// Selects the player list's row of a player (a team row with team set) as
// a click would.
modal_script::step select_row_of(int32_t id, bool team = false)
{
    // The row is looked up when the step runs, not when the script is built, because the list has
    // rows only once the dialog is open. The id and the team choice are captured by value for the
    // same reason: this function has long returned by then.
    return [id, team](dialog_record* dialog) {
        const int16_t rows = count_list_items(dialog, setup_player_list);
        for (int16_t row = 0; row < rows; row++) {
            int16_t captain = -1;
            const bool is_team = player_list_row_is_team(dialog, setup_player_list, row, &captain);
            // A team's captain has both a team row and a player row, so the kind of row is
            // compared before the id. With id 1 and team set, Ann's team row matches and her own
            // player row is passed over. The captain is read only for a team row, and the player
            // entry only for a player row.
            if (is_team != team || (team ? captain : get_player_list_entry(dialog, setup_player_list, row)) != id)
                continue;
            // The click is itself built as a list of steps; its first step is called directly,
            // because the row number is known only now. If no row matches, the loop ends and the
            // selection stays as it was, which shows up later as a wrong expected text.
            modal_script::click_row(setup_player_list, row)[0](dialog);
            return;
        }
    };
}

// Steps that do nothing, used to let the dialog's loop go round between an action and the look at
// its result. Too few turns and a note may see the state before the dialog has caught up.
std::vector<modal_script::step> wait_turns(int turns)
{
    return std::vector<modal_script::step>(static_cast<size_t>(turns), [](dialog_record*) {});
}

// State of the counting clock. Each read returns one more than the one before, so a value taken
// from it tells which read it came from. Both variables must be set again before the clock is
// installed.
uint32_t tick_base = 0;
uint32_t tick_reads = 0;
uint32_t read_counting_clock()
{
    return tick_base + tick_reads++;
}

} // namespace
} // namespace gather_dialog_session_test_file
using namespace gather_dialog_session_test_file;

// The description goes in with a zero seed and the next-in-series flag set, and must come out
// seeded and without the flag, because the last argument of the gathering is false. The state set
// before the call must be back after the leave button ends the dialog.
TEST(GatherDialogSession, AFirstGameSeedsFromTheClockAndLeavingRestoresTheStateBefore)
{
    // On a client: the host sends every description with a fresh seed.
    const std::string text = run_gathering([](test_machine& machine) {
        machine.become(1);
        list({make_player(0, -1, "Host"), make_player(1, -1, "Ann")});
        network_globals.network_state = network_state_next_game;
        network_game_description game = make_game(network_game_flag_next_in_series);
        game_setup setup = {};
        modal_script::start(modal_script::press(gather_leave_button));
        // With this base the first read gives 0x5A1234, whose low 16 bits are 0x1234. A second
        // read would give 0x1235, so the expected text also shows that the seed and the counter
        // come from the same first read.
        tick_base = 0x5A1234;
        tick_reads = 0;
        set_machine_tick_count_for_testing(read_counting_clock);
        const bool started = gather_network_game(&setup, &game, false);
        // The counting clock is taken out as soon as the gathering returns, so that nothing after
        // it reads made-up ticks.
        set_machine_tick_count_for_testing(nullptr);
        char seen[160];
        // The counter goes through an unsigned 16-bit type first, since a negative value would
        // otherwise be widened to eight hex digits. A zero prints as plain "0", without the 0x
        // prefix, which is why the expected text has "flags 0".
        std::snprintf(seen, sizeof seen, "%s state %d seed %#x counter %#x flags %#x accepting %d",
                      started ? "started" : "left", network_globals.network_state,
                      static_cast<unsigned>(game.parameters.random_seed),
                      static_cast<unsigned>(static_cast<uint16_t>(game.parameters.team_seed)),
                      game.parameters.game_flags, get_net_accepting(network_globals.session));
        return std::string(seen);
    });
    EXPECT_EQ(text, "left state 5 seed 0x1234 counter 0x1234 flags 0 accepting 0");
}

// The host's start reaches a client: only a ready one leaves with a game.
TEST(GatherDialogSession, AClientNotReadyWhenTheStartArrivesLeavesWithoutAGame)
{
    // Each pass runs in a newly started program, so nothing of the first gathering carries over.
    // The two passes differ only in Ann's readiness, and Ann is the local player on this client.
    for (const bool ready : {false, true}) {
        const std::string text = run_gathering([ready](test_machine& machine) {
            machine.become(1);
            list({with_team(make_player(0, -1, "Host"), -1, true),
                  with_team(make_player(1, -1, "Ann"), -1, ready)});
            network_globals.description = make_game(0);
            network_globals.network_state = network_state_next_game;
            network_game_description game = make_game(0);
            game_setup setup = {};
            modal_script::start(modal_script::then(
                wait_turns(3), {[](dialog_record*) {
                    // The start is put straight into the forced result, without a packet. The
                    // script has no leave step after it, so the dialog has to close by this result
                    // alone, in the ready case as well as in the other.
                    network_globals.forced_dialog_result = dialog_result_start;
                }}));
            const bool started = gather_network_game(&setup, &game, false);
            // The dialog pointer is looked at after the gathering has returned: it must be null
            // either way, so that nothing later reaches for a dialog that is no longer there.
            return std::string(started ? "game" : "no game") + " state " +
                   std::to_string(network_globals.network_state) + " dialog " +
                   (network_globals.setup_dialog ? "open" : "gone");
        });
        EXPECT_EQ(text, ready ? "game state 1 dialog gone" : "no game state 5 dialog gone")
            << "ready " << ready;
    }
}

// This machine stays the host here. The button names what a press would do, so its text is the
// opposite of the state: accepting 1 goes with "Close Game" and 0 with "Open Game".
TEST(GatherDialogSession, ClosingTheGameStopsNewcomersAndReopeningShowsCloseAgain)
{
    const std::string text = run_gathering([](test_machine&) {
        list({make_player(0, -1, "Host"), make_player(1, -1, "Ann")});
        network_game_description game = make_game(0);
        game_setup setup = {};
        std::string seen;
        // One step that is put into the script three times. The copies share the same string by
        // reference, which works because the gathering runs the whole script before this body
        // returns.
        auto note = [&seen](dialog_record* dialog) {
            seen += std::to_string(get_net_accepting(network_globals.session)) + ":" +
                    button_text(dialog, gather_accepting_button) + "|";
        };
        std::vector<modal_script::step> script = wait_turns(2);
        script.push_back(note);
        script = modal_script::then(script, modal_script::press(gather_accepting_button));
        script.push_back(note);
        script = modal_script::then(script, modal_script::press(gather_accepting_button));
        script.push_back(note);
        script = modal_script::then(script, modal_script::press(gather_leave_button));
        modal_script::start(script);
        gather_network_game(&setup, &game, false);
        return seen;
    });
    EXPECT_EQ(text, std::string("1:") + "Close Game|0:Open Game|1:Close Game|");
}

// Every line goes to the host, which sends it on by the selected row: the
// receivers of the chat packets sent, and the lines in the chat control.
TEST(GatherDialogSession, ChatGoesThroughTheHostToEverybodyTheTeamOrThePlayerSelected)
{
    const std::string text = run_gathering([](test_machine&) {
        // The host is in no team, so a line to Ann's team reaches him only as its sender. That
        // makes the extra 0 after the members 1 and 2 visible in the expected text.
        list({with_team(make_player(0, -1, "Host"), -1), with_team(make_player(1, -1, "Ann"), 1),
              with_team(make_player(2, -1, "Bob"), 1)});
        network_game_description game = make_game(network_game_flag_teams_chosen);
        game_setup setup = {};
        std::string seen;
        size_t      first_packet = 0;
        // Run just before the send button is pressed, so the note after it lists the packets of
        // that one line and not those of the opening or of earlier lines.
        auto mark = [&first_packet](dialog_record*) {
            first_packet = network_game_test::sent_packets.size();
        };
        auto note = [&seen, &first_packet](dialog_record* dialog) {
            for (size_t i = first_packet; i < network_game_test::sent_packets.size(); i++) {
                const bytes& packet = network_game_test::sent_packets[i];
                if (network_game_test::header_of(packet)->what == chat_packet_type)
                    seen += std::to_string(packet[4]) + " ";
            }
            char edit[16];
            get_edit_text(dialog, gather_chat_edit, edit, sizeof edit);
            seen += std::string("edit '") + edit + "' send " +
                    (dialog_control_is_active(dialog, gather_send_button) ? "on" : "off");
            const int16_t rows = count_list_items(dialog, setup_chat_control);
            chat_row row;
            // The row is read only if the list has one and the call reports exactly the size of a
            // row. The conditions are tested in this order, so neither a row number of -1 nor an
            // unfilled row is used.
            if (rows > 0 && get_list_item(dialog, setup_chat_control, static_cast<int16_t>(rows - 1),
                                          &row, sizeof row) == int16_t(sizeof row))
                seen += std::string(" last ") + std::to_string(row.kind) + ":" + row.sender + ":" +
                        row.text;
            seen += "\n";
        };
        std::vector<modal_script::step> script = wait_turns(2);
        // The selection is carried from one way to the next in the same dialog, so the order
        // counts: first with nothing selected, then the team row, then Bob's row, which has to
        // take the place of the team row.
        const std::pair<modal_script::step, const char*> ways[] = {
            {[](dialog_record*) {}, "to all"},
            {select_row_of(1, true), "to team"},
            {select_row_of(2), "to Bob"}};
        for (const auto& [select, line] : ways) {
            script = modal_script::then(script, {select, [](dialog_record*) {}});
            script = modal_script::then(script, modal_script::type(line));
            // The send button follows the chat edit with a delay, so the dialog gets turns to
            // switch it on before it is pressed. Afterwards no turns are needed, because the
            // packets come back at once.
            script = modal_script::then(script, wait_turns(2));
            script.push_back(mark);
            script = modal_script::then(script, modal_script::press(gather_send_button));
            script.push_back(note);
        }
        script = modal_script::then(script, modal_script::press(gather_leave_button));
        modal_script::start(script);
        gather_network_game(&setup, &game, false);
        return seen;
    });
    // To the host (0) first; then everybody (255), the team's members and
    // the sender, or the player and the sender.
    EXPECT_EQ(text, "0 255 edit '' send off last 0:Host:to all\n"
                    "0 1 2 0 edit '' send off last 1:Host:to team\n"
                    "0 2 0 edit '' send off last 1:Host:to Bob\n");
}

TEST(GatherDialogSession, TheTeamButtonsJoinRemoveAPlayerCloseTheTeamAndRemoveAMember)
{
    const std::string text = run_gathering([](test_machine&) {
        list({with_team(make_player(0, -1, "Host"), -1), with_team(make_player(1, -1, "Ann"), 1, true),
              with_team(make_player(2, -1, "Bob"), 1, true), with_team(make_player(3, -1, "Cid"), -1, true)});
        network_game_description game = make_game(network_game_flag_teams_chosen);
        game_setup setup = {};
        std::string seen;
        auto note = [&seen](const char* what) {
            // Writes the whole table each time, one entry per player such as "Ann:1r": the
            // captain's id, then r if ready and c if the team is closed. A change to a player the
            // step should not touch therefore fails the test as well.
            return modal_script::step([&seen, what](dialog_record* dialog) {
                seen += what;
                for (int16_t i = 0; i < network_globals.player_count; i++) {
                    const player_information& player = network_globals.players[i];
                    seen += std::string(" ") + player.appearance.name + ":" +
                            std::to_string(player.captain_identifier) +
                            (player.status_values[player_ready_value] ? "r" : "") +
                            (player.status_values[player_team_closed_value] ? "c" : "");
                }
                seen += " [" + button_text(dialog, gather_team_closed_button) + "]\n";
            });
        };
        std::vector<modal_script::step> script = wait_turns(2);
        // Cid has no team: joining him makes him captain, the host his member.
        script = modal_script::then(script, {select_row_of(3), [](dialog_record*) {}});
        script = modal_script::then(script, modal_script::press(gather_team_button));
        script = modal_script::then(script, wait_turns(2));
        script.push_back(note("join"));
        // Removing Bob drops him; his team-mate Ann is no longer ready.
        script = modal_script::then(script, {select_row_of(2), [](dialog_record*) {}});
        script = modal_script::then(script, modal_script::press(gather_remove_player_button));
        script = modal_script::then(script, wait_turns(2));
        script.push_back(note("remove"));
        // The host leaves Cid's team and founds his own with Ann... as
        // captain he closes it, then removes Ann from it.
        script = modal_script::then(script, {[](dialog_record*) {
                                         // The order matters. Taking the host out of Cid's team
                                         // dissolves it, and taking Ann out of hers leaves Bob
                                         // alone, so he loses his team too. The host then becomes
                                         // captain by joining team 0 himself, and only after that
                                         // can Ann join him. This is why Bob and Cid show -1 in
                                         // the "close" line.
                                         set_player_team(0, -1);
                                         set_player_team(1, -1);
                                         set_player_team(0, 0);
                                         set_player_team(1, 0);
                                     }});
        script = modal_script::then(script, wait_turns(2));
        script = modal_script::then(script, modal_script::press(gather_team_closed_button));
        script.push_back(note("close"));
        script = modal_script::then(script, {select_row_of(1), [](dialog_record*) {}});
        // With Ann gone the host would be alone in his team, so the team dissolves: he goes back
        // to -1, his closed mark disappears and the button offers "Close Team" again.
        script = modal_script::then(script, modal_script::press(setup_remove_member_button));
        script = modal_script::then(script, wait_turns(2));
        script.push_back(note("member"));
        script = modal_script::then(script, modal_script::press(gather_leave_button));
        modal_script::start(script);
        gather_network_game(&setup, &game, false);
        return seen;
    });
    // Leaving a two-member team dissolves it; a removed player's team-mates
    // are no longer ready (this session drops nobody, so Bob stays listed).
    EXPECT_EQ(text, "join Host:3 Ann:1r Bob:1r Cid:3r [Close Team]\n"
                    "remove Host:3 Ann:1 Bob:1 Cid:3r [Close Team]\n"
                    "close Host:0c Ann:0 Bob:-1 Cid:-1r [Open Team]\n"
                    "member Host:-1 Ann:-1 Bob:-1 Cid:-1r [Close Team]\n");
}

// The host confirms new parameters in 'nepd': everybody must be ready again;
// without free choice of teams every team goes, and an observer host leaves
// the two-member team he was in, which dissolves it.
TEST(GatherDialogSession, ConfirmedParametersReachEverybodyAndResetReadinessAndTeams)
{
    // One way of filling in the parameters dialog, with the text expected after it is confirmed. A
    // player reads "Host:-1w": the captain's id, r if ready and w if he is a watcher.
    struct parameters_case
    {
        bool        choose_teams;
        bool        observer;
        const char* expected;
    };
    // In the first case the game started with free choice of teams, so unticking it must clear the
    // flag and both teams. In the second the host leaves team 1, where only Ann was with him, so
    // both end at -1, while Bob and Cid keep team 3. No r is left in either case, although three
    // players began ready.
    const parameters_case cases[] = {
        {false, false, "Host:-1 Ann:-1 Bob:-1 Cid:-1 | flags 0 | pw Pw-9 | description sent"},
        {true, true, "Host:-1w Ann:-1 Bob:3 Cid:3 | flags 0x10002 | pw Pw-9 | description sent"}};
    for (const parameters_case& test : cases) {
        const std::string text = run_gathering([&test](test_machine&) {
            list({with_team(make_player(0, -1, "Host"), 1), with_team(make_player(1, -1, "Ann"), 1, true),
                  with_team(make_player(2, -1, "Bob"), 3, true),
                  with_team(make_player(3, -1, "Cid"), 3, true)});
            network_game_description game = make_game(network_game_flag_teams_chosen);
            game_setup setup = {};
            std::string seen;
            size_t      first_packet = 0;
            std::vector<modal_script::step> script = wait_turns(2);
            // A description is also sent when the gathering opens. Counting from here makes sure
            // that the one found later belongs to the confirmed parameters.
            script.push_back([&first_packet](dialog_record*) {
                first_packet = network_game_test::sent_packets.size();
            });
            script = modal_script::then(script, modal_script::press(gather_parameters_button));
            // Now 'nepd' is the newest dialog.
            script.push_back([&test](dialog_record* dialog) {
                // The controls are set directly by number: 8 takes the free choice of teams, 33
                // the observing host and 7 the password. Nothing counts until control 1 is
                // pressed, which confirms the dialog.
                set_checkbox_state(dialog, 8, test.choose_teams);
                set_checkbox_state(dialog, 33, test.observer);
                set_edit_text(dialog, 7, "Pw-9");
            });
            script = modal_script::then(script, modal_script::press(1));
            script = modal_script::then(script, wait_turns(3));
            script.push_back([&seen, &first_packet](dialog_record*) {
                for (int16_t i = 0; i < network_globals.player_count; i++) {
                    const player_information& player = network_globals.players[i];
                    seen += std::string(i ? " " : "") + player.appearance.name + ":" +
                            std::to_string(player.captain_identifier) +
                            (player.status_values[player_ready_value] ? "r" : "") +
                            ((player.flags & player_flag_watcher) ? "w" : "");
                }
                char flags[16];
                // Only the two flags under test are kept, so other flags of the game cannot
                // disturb the comparison. With both set the result is 0x10002.
                std::snprintf(flags, sizeof flags, "%#x",
                              network_globals.description.parameters.game_flags &
                                  (network_game_flag_teams_chosen | network_game_flag_observer_host));
                // The password is read from the host's own description, not from the general one
                // that the flags above come from.
                seen += std::string(" | flags ") + flags + " | pw " +
                        network_globals.host_description.password;
                bool sent = false;
                for (size_t i = first_packet; i < network_game_test::sent_packets.size(); i++)
                    sent |= network_game_test::header_of(network_game_test::sent_packets[i])->what ==
                            game_description_packet_type;
                seen += sent ? " | description sent" : " | nothing sent";
            });
            script = modal_script::then(script, modal_script::press(gather_leave_button));
            modal_script::start(script);
            gather_network_game(&setup, &game, false);
            return seen;
        });
        EXPECT_EQ(text, test.expected) << "choose teams " << test.choose_teams;
    }
}

// A hostile player (Bob, 2) with the host's gather dialog open: a flood of
// chat lines with names of 32 bytes and texts without their end, team
// requests for a closed team and a player who left, and requests to start
// or end the gathering, which are the host's alone.
TEST(GatherDialogSession, AHostilePlayersFloodAndRequestsChangeNothingTheRulesForbid)
{
    const std::string text = run_gathering([](test_machine&) {
        // Ann is captain of her own team and has it closed, which gives the request for team 1
        // below a team that must refuse. No player with id 7 is listed, so the request for team 7
        // has no captain at all.
        player_information ann = with_team(make_player(1, -1, "Ann"), 1);
        ann.status_values[player_team_closed_value] = 1;
        list({make_player(0, -1, "Host"), ann, make_player(2, -1, "Bob")});
        network_game_description game = make_game(network_game_flag_teams_chosen);
        game_setup setup = {};
        std::string seen;
        // Writes the length and Bob's id into the header and gives the packet to the normal
        // handler, as if it had arrived. It does not pass through the test's sender, so these
        // packets are not in sent_packets.
        auto from_bob = [](uint8_t* buffer, int32_t length) {
            auto* packet = reinterpret_cast<net_packet_header*>(buffer);
            packet->length = static_cast<uint16_t>(length);
            packet->sender = 2;
            handle_net_packet(packet);
        };
        std::vector<modal_script::step> script = wait_turns(2);
        script.push_back([&from_bob](dialog_record*) {
            uint8_t buffer[net_packet_buffer_size];
            const std::string line(maximum_chat_text_length, 'x');
            for (int i = 0; i < 1000; i++) {
                // A quarter with names of 32 bytes, a quarter whose text
                // loses its end: both dropped; the host names the rest.
                chat_sender_block sender = {};
                // The block starts zeroed, so an eight-letter name is ended by the zero after it,
                // while filling the whole field leaves no end. Either way the name says N, so
                // seeing "Bob" in the chat proves that the host takes the name from his player
                // table.
                std::memset(sender.name, 'N', i % 4 == 0 ? sizeof sender.name : 8);
                int32_t length = build_chat_packet(buffer, &sender, 0, 1, chat_to_everybody, 0,
                                                   line.c_str());
                if (i % 4 == 1)
                    length -= 1;
                from_bob(buffer, length);
            }
            for (const int32_t team : {1, 7})
                from_bob(buffer, build_configuration_packet(buffer, 0, 1, team_request_verb, team));
            // Both verbs are tried one after the other. Neither may end the dialog, since the last
            // step of the script is what has to close it, and the result must be "left".
            for (const int16_t verb : {dialog_result_start, dialog_result_leave})
                from_bob(buffer, build_configuration_packet(buffer, 0, 1, verb, 0));
        });
        script = modal_script::then(script, wait_turns(3));
        script.push_back([&seen](dialog_record* dialog) {
            const int16_t rows = count_list_items(dialog, setup_chat_control);
            chat_row row;
            seen = std::to_string(rows) + " rows";
            if (rows > 0 && get_list_item(dialog, setup_chat_control, static_cast<int16_t>(rows - 1),
                                          &row, sizeof row) == int16_t(sizeof row))
                seen += std::string(" name ") + row.sender + " text " +
                        std::to_string(std::strlen(row.text));
            seen += " Bob's team " +
                    std::to_string(network_globals.players[find_player_index(2)].captain_identifier);
            int relayed = 0;
            // Counts the configuration packets this machine has sent in the whole run. Zero means
            // that the host passed none of Bob's requests on.
            for (const bytes& packet : network_game_test::sent_packets)
                relayed += network_game_test::header_of(packet)->what == configuration_packet_type;
            seen += " relayed " + std::to_string(relayed);
            seen += network_globals.setup_dialog ? " open" : " closed";
        });
        script = modal_script::then(script, wait_turns(3));
        // The dialog is looked at a second time after more turns, because a result forced by a
        // packet could take effect later than the turn in which it arrived.
        script.push_back([&seen](dialog_record*) {
            seen += network_globals.setup_dialog ? " still open" : " ended";
        });
        script = modal_script::then(script, modal_script::press(gather_leave_button));
        modal_script::start(script);
        const bool started = gather_network_game(&setup, &game, false);
        return seen + (started ? " started" : " left");
    });
    EXPECT_EQ(text, "64 rows name Bob text 255 Bob's team -1 relayed 0 open still open left");
}

TEST(GatherDialogSession, ALongChatLineIsSentCutTo255Characters)
{
    const std::string text = run_gathering([](test_machine&) {
        list({make_player(0, -1, "Host"), make_player(1, -1, "Ann")});
        network_game_description game = make_game(0);
        game_setup setup = {};
        std::string seen;
        std::vector<modal_script::step> script = wait_turns(2);
        script.push_back([](dialog_record* dialog) {
            set_edit_text(dialog, gather_chat_edit, std::string(300, 'y').c_str());
            // The text was put in directly and not typed, so the button is switched on by hand
            // here; a press on an inactive button would send nothing.
            set_dialog_control_active(dialog, gather_send_button, true);
        });
        script = modal_script::then(script, modal_script::press(gather_send_button));
        script.push_back([&seen](dialog_record* dialog) {
            // All packets of the run are looked through, as no chat is sent before this line. The
            // text begins after the fixed part of the packet, and its length is taken up to the
            // ending zero: 300 letters go in and 255 are expected in both packets.
            for (const bytes& packet : network_game_test::sent_packets)
                if (network_game_test::header_of(packet)->what == chat_packet_type)
                    seen += std::to_string(std::strlen(reinterpret_cast<const char*>(packet.data()) +
                                                       chat_packet_fixed_size)) +
                            " ";
            chat_row row;
            const int16_t rows = count_list_items(dialog, setup_chat_control);
            // The row in the host's own chat control comes from the echoed relay, so its length
            // shows that the cut line also survives the way back.
            if (rows > 0 && get_list_item(dialog, setup_chat_control, static_cast<int16_t>(rows - 1),
                                          &row, sizeof row) == int16_t(sizeof row))
                seen += "shown " + std::to_string(std::strlen(row.text));
        });
        script = modal_script::then(script, modal_script::press(gather_leave_button));
        modal_script::start(script);
        gather_network_game(&setup, &game, false);
        return seen;
    });
    // To the host, then from the host to everybody.
    EXPECT_EQ(text, "255 255 shown 255");
}

namespace gather_dialog_session_test_file {
namespace {

} // namespace
} // namespace gather_dialog_session_test_file

// In the next game of a series everybody is ready; a newcomer makes it a
// new game (flag 0x40 goes, the description is sent again) and holds the
// start until he is ready; then the host's start gathers him too.
TEST(GatherDialogSession, ALateJoinerClearsTheNextGameFlagAndHoldsTheStartUntilReady)
{
    const std::string text = run_gathering([](test_machine&) {
        list({with_team(make_player(0, -1, "Host"), -1, true),
              with_team(make_player(1, -1, "Ann"), -1, true)});
        // The game is made without flags; the 0x40 seen in the first note is set by the gathering
        // itself, because its last argument is true here.
        network_game_description game = make_game(0);
        game_setup setup = {};
        std::string seen;
        size_t      first_packet = 0;
        auto note = [&seen, &first_packet](const char* what) {
            return modal_script::step([&seen, &first_packet, what](dialog_record* dialog) {
                int descriptions = 0;
                // Counts the descriptions sent since the previous note and then moves the mark on,
                // so each line of the expected text has its own count. The first note starts from
                // zero and so includes the one sent at the opening.
                for (size_t i = first_packet; i < network_game_test::sent_packets.size(); i++)
                    descriptions += network_game_test::header_of(network_game_test::sent_packets[i])
                                        ->what == game_description_packet_type;
                first_packet = network_game_test::sent_packets.size();
                char flags[16];
                std::snprintf(flags, sizeof flags, "%#x",
                              network_globals.host_description.parameters.game_flags &
                                  network_game_flag_next_in_series);
                seen += std::string(what) + " flag " + flags + " sent " +
                        std::to_string(descriptions) + " start " +
                        (dialog_control_is_active(dialog, setup_start_button) ? "on" : "off") + "\n";
            });
        };
        std::vector<modal_script::step> script = wait_turns(2);
        script.push_back(note("ready"));
        // The id 3 is not in the table, so this notice adds a player, and he is not ready. The
        // second notice below has the same id and therefore changes his entry and adds nobody.
        script.push_back([](dialog_record*) { network_game_test::hand_in_player_notice(make_player(3, -1, "Dan")); });
        script = modal_script::then(script, wait_turns(2));
        script.push_back(note("joined"));
        script.push_back([](dialog_record*) {
            network_game_test::hand_in_player_notice(with_team(make_player(3, -1, "Dan"), -1, true));
        });
        script = modal_script::then(script, wait_turns(2));
        script.push_back(note("dan ready"));
        script = modal_script::then(script, modal_script::press(setup_start_button));
        // There is no leave step after the start. The turns only give the start time to run its
        // course, and the gathering has to end by itself with a game.
        script = modal_script::then(script, wait_turns(20));
        modal_script::start(script);
        const bool started = gather_network_game(&setup, &game, true);
        return seen + (started ? "started" : "not started") + " state " +
               std::to_string(network_globals.network_state);
    });
    EXPECT_EQ(text, "ready flag 0x40 sent 1 start on\n"
                    "joined flag 0 sent 1 start off\n"
                    "dan ready flag 0 sent 1 start on\n"
                    "started state 1");
}
