// The network game's own flow on one machine without sockets, under the test
// clock: the barrier that starts and ends every game (data exchanged, the
// progress dialog, cancel and time-out, a lost server), the start with a
// player who left meanwhile, the end of a game, leaving a session, the
// network setup as far as its stand-in dialogs go, and whether a protocol
// can be used. The other machines' packets are handed in as the test clock
// reaches their time; what this machine sends to everybody comes back to it
// as through its own connection.
#include "network/vosk_networking.h"

#include "base/stand_ins.h"
#include "game/shell.h"
#include "interface/game_controls.h"
#include "interface/modal_script.h"
#include "interface/player_lists.h"
#include "support/started_program.h"
#include "network/yarl.h"
#include "network_game_test_support.h"
#include "tags/string_lists.h"
#include "tags/tag_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace network_game_test;
// Batched with the session tests, whose helpers have the same name.
using network_game_test::int16_at;

// What the progress dialog was asked, with the clock's time.
struct progress_call
{
    // The tests read four values here: 0 opens the dialog with its text, 6 changes the text, 3
    // closes it, and 4 asks whether the user has cancelled.
    int16_t     operation;
    std::string text;
    uint32_t    time;
};
std::vector<progress_call> progress_calls;
bool                       cancel_progress = false;

// The answer 1 means cancel and is given to operation 4 alone, while cancel_progress is set. A
// null text is stored as an empty string, because a std::string must not be built from a null
// pointer.
int32_t observe_progress(int16_t operation, const char* text, int32_t)
{
    progress_calls.push_back({operation, text ? text : "", test_clock_now});
    return operation == 4 && cancel_progress ? 1 : 0;
}

void ignore_loading_step() {}

// A packet another machine sends at a time of the test clock.
struct timed_packet
{
    // The packet goes out at the first clock reading that is equal to or later than this, so a
    // time in the past is delivered at the next reading.
    uint32_t time;
    bytes    packet;
};
std::vector<timed_packet>        scheduled_packets;
// Optional hook, run last in a clock reading. It may move the clock itself.
std::function<void()>            at_every_tick;
// Index of the first packet in sent_packets that has not come back yet. The packets stay in that
// list for the tests to inspect, so this index must go back to 0 whenever the list is cleared.
size_t                           echoed_count = 0;

// Sent packets for everybody or for this machine come back to it, as the
// library's routing does; the sender is this machine's id.
void echo_own_packets()
{
    // The size is read again on each pass, because handling an echoed packet may send another one,
    // which is then echoed in the same call.
    while (echoed_count < sent_packets.size()) {
        // The packet is copied because a send during receive() can reallocate sent_packets. The
        // index moves on before the packet is handled, so a clock reading from inside the handler
        // does not echo it again.
        bytes packet = sent_packets[echoed_count++];
        // Bytes 4 and 5 of the header are the receiver and the sender; 255 addresses everybody.
        // The sender is filled in on the copy, so the kept packet still shows what was sent.
        const uint8_t receiver = packet[4];
        const int16_t own = get_local_player_id(network_globals.session);
        if (receiver == 255 || receiver == own) {
            packet[5] = static_cast<uint8_t>(own);
            receive(packet);
        }
    }
}

// Reading the clock is what makes time pass: a loop that waits by polling the tick count gets 10
// ms further with each reading and so reaches its packets or its time limit without real waiting.
uint32_t advance_test_clock()
{
    test_clock_now += 10;
    echo_own_packets();
    // Due packets leave the list before they are handled, and erase() yields the next entry, so
    // two packets due at 100 both arrive at the same reading, in list order.
    for (auto it = scheduled_packets.begin(); it != scheduled_packets.end();) {
        if (it->time <= test_clock_now) {
            bytes packet = it->packet;
            it = scheduled_packets.erase(it);
            receive(packet);
        } else {
            ++it;
        }
    }
    if (at_every_tick)
        at_every_tick();
    // Read after the hook, so that a jump made there already counts for the caller.
    return test_clock_now;
}

// A sync data packet from a player to the host (direction 1), machine order.
bytes make_sync_data(uint8_t sender, size_t length, uint8_t fill)
{
    // Eight header bytes, two 16-bit fields and then the data: a length of 100 gives a packet of
    // 112 bytes. The fill covers the whole packet first, and the header and fields then overwrite
    // the first 12 bytes.
    bytes packet(12 + length, fill);
    const net_packet_header header = {3, static_cast<uint16_t>(12 + length), 0, sender, 0};
    std::memcpy(packet.data(), &header, sizeof header);
    // The player id lands at byte 8 and the direction at byte 10, where data_handed_out() looks
    // for them.
    const int16_t fields[2] = {sender, 1};
    std::memcpy(packet.data() + 8, fields, sizeof fields);
    return packet;
}

bytes make_player_left_notice(int16_t player_id)
{
    bytes                   packet(10, 0);
    const net_packet_header header = {net_player_left_notice, 10, 0, 0, 0};
    std::memcpy(packet.data(), &header, sizeof header);
    std::memcpy(packet.data() + 8, &player_id, sizeof player_id);
    return packet;
}

std::vector<std::string> stand_in_calls;
void observe_stand_in(const char*, const char* function)
{
    stand_in_calls.push_back(function);
}

class NetworkGameFlow : public NetworkGameTest
{
  protected:
    demo_data_folder demo;

    void SetUp() override
    {
        // The base comes first: it starts the machine, empties sent_packets and installs a clock
        // that stands still, which is replaced below by the advancing one.
        NetworkGameTest::SetUp();
        demo.open();
        set_tag_files_progress_procedures(observe_progress, ignore_loading_step);
        set_machine_tick_count_for_testing(advance_test_clock);
        progress_calls.clear();
        cancel_progress = false;
        scheduled_packets.clear();
        at_every_tick = nullptr;
        // Matches the list emptied by the machine's start. An index left from an earlier test
        // would keep the first packets of this one from coming back.
        echoed_count = 0;
        stand_in_calls.clear();
        set_stand_in_observer_for_testing(observe_stand_in);
    }

    void TearDown() override
    {
        set_stand_in_observer_for_testing(nullptr);
        set_tag_files_progress_procedures(nullptr, nullptr);
        at_every_tick = nullptr;
        demo.close();
        // Runs last because it removes the test clock and disposes of the session, if
        // machine.session still points to one.
        NetworkGameTest::TearDown();
    }

    void list_three_players()
    {
        // The ids equal the positions in the player list, so the tests can use one number for
        // both.
        list_players({make_player(0, -1, "Host"), make_player(1, -1, "Ann"),
                      make_player(2, -1, "Bob")});
        network_globals.network_state = network_state_session;
    }

    // The sync data packets for everybody (direction 0): player id → data.
    std::vector<std::pair<int16_t, bytes>> data_handed_out() const
    {
        // Looks at what this machine sent, not at what it received. The data scheduled from Ann
        // and Bob has direction 1 and goes straight to receive(), so it cannot be counted here.
        std::vector<std::pair<int16_t, bytes>> handed;
        for (const bytes& packet : sent_packets)
            if (header_of(packet)->what == 3 && int16_at(packet, 10) == 0)
                handed.emplace_back(int16_at(packet, 8),
                                    bytes(packet.begin() + 12, packet.end()));
        return handed;
    }

    std::string message(int16_t n) const { return get_network_message_string(n); }
};

TEST_F(NetworkGameFlow, TheBarrierHandsEveryPlayersDataToEverybody)
{
    list_three_players();
    const bytes host_data(1, 0x11);
    // Ann's data arrives before Bob's, so arrival order and list order agree in the expected
    // result.
    scheduled_packets = {{1500, make_sync_data(1, 100, 0x22)},
                         {2500, make_sync_data(2, 516, 0x33)}};
    ASSERT_TRUE(synchronize_network_players(host_data.data(), 1, 5));
    const auto handed = data_handed_out();
    ASSERT_EQ(handed.size(), 3u);
    const std::pair<int16_t, bytes> expected[] = {
        {0, host_data}, {1, bytes(100, 0x22)}, {2, bytes(516, 0x33)}};
    for (size_t i = 0; i < 3; i++)
        EXPECT_EQ(handed[i], expected[i]) << i;
    for (int16_t i = 0; i < 3; i++)
        EXPECT_TRUE(network_globals.delivered[i]) << i;
}

TEST_F(NetworkGameFlow, TheBarriersDialogOpensAfterASecondAndNamesTheFirstMissingPlayer)
{
    // With an empty format the texts for Ann and Bob would be equal and the comparison below would
    // prove nothing.
    ASSERT_NE(message(4), "");
    list_three_players();
    scheduled_packets = {{1500, make_sync_data(1, 4, 1)}, {2500, make_sync_data(2, 4, 2)}};
    ASSERT_TRUE(synchronize_network_players(nullptr, 0, 5));
    auto named = [&](const char* name) {
        char                       text[256];
        const data_format_argument argument = {'s', name, 0};
        format_data_text(text, sizeof text, message(4).c_str(), &argument, 1);
        return std::string(text);
    };
    std::vector<std::pair<int16_t, std::string>> shown;
    // Operation 4 is left out because it is a repeated question whose count depends on how often
    // the barrier polls.
    for (const progress_call& call : progress_calls)
        if (call.operation != 4)
            shown.emplace_back(call.operation, call.text);
    // Traced by the clock: the dialog opens near 1000 with Ann missing, her data at 1500 changes
    // the name to Bob, and his data at 2500 closes the dialog.
    const std::vector<std::pair<int16_t, std::string>> expected = {
        {0, message(5)}, {6, named("Ann")}, {6, named("Bob")}, {3, ""}};
    EXPECT_EQ(shown, expected);
    ASSERT_FALSE(progress_calls.empty());
    // The upper bound leaves room for a few readings of 10 ms between the full second and the
    // dialog's opening.
    EXPECT_GE(progress_calls.front().time, 1000u);
    EXPECT_LT(progress_calls.front().time, 1100u);
}

TEST_F(NetworkGameFlow, CancelTheTimeLimitOrALostServerEndTheBarrierUnsuccessfully)
{
    const struct
    {
        const char* name;
        bool        cancel;
        bool        client_without_server;
    } cases[] = {
        {"cancelled", true, false},
        {"three minutes", false, false},
        {"server lost", false, true},
    };
    // No packets are scheduled, so Ann and Bob never answer and the barrier cannot succeed in
    // these cases.
    for (const auto& c : cases) {
        list_three_players();
        progress_calls.clear();
        cancel_progress = c.cancel;
        const int16_t kind = session->kind;
        // A client whose session lists no players has lost its server.
        if (c.client_without_server) {
            become(1);
            session->kind = net_session_network;
            session->player_count = 0;
        }
        test_clock_now = 0;
        // Together with the usual 10 ms a reading now advances 1010 ms, so three minutes pass in
        // about 180 readings instead of 18000.
        at_every_tick = [] { test_clock_now += 1000; };
        EXPECT_FALSE(synchronize_network_players(nullptr, 0, 6)) << c.name;
        EXPECT_LT(test_clock_now, 200000u) << c.name;
        if (c.client_without_server) {
            // The lost server is noticed before the dialog is opened at all.
            EXPECT_TRUE(progress_calls.empty()) << c.name;
        }
        // The next case and TearDown expect the host's role and the original kind of session.
        session->kind = kind;
        become(0);
        at_every_tick = nullptr;
    }
}

TEST_F(NetworkGameFlow, APlayerWhoLeavesDuringTheStartIsRemovedRightAfterTheClockStarts)
{
    list_three_players();
    // Bob leaves at 700 without having sent data. The barrier must stop waiting for him, or the
    // start would run into the time limit.
    scheduled_packets = {{500, make_sync_data(1, 4, 1)}, {700, make_player_left_notice(2)}};
    ASSERT_TRUE(synchronize_network_game_start());
    EXPECT_FALSE(network_start_failed);
    EXPECT_EQ(network_globals.network_state, net_Game_in_progress);
    EXPECT_EQ(find_player_index(2), -1);
    // After the barrier: the clock's start, then Bob's player-left command to the server.
    std::vector<bytes> after;
    // The sync data packets of type 3 are skipped, which leaves the order of clock start and
    // command to be checked.
    for (const bytes& packet : sent_packets)
        if (header_of(packet)->what == 5 || header_of(packet)->what == 1)
            after.push_back(packet);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(header_of(after[0])->what, 5);
    // The field after the header is 0 when the clock starts and 1 when it stops, as the test of
    // the game's end shows.
    EXPECT_EQ(int16_at(after[0], 8), 0);
    EXPECT_EQ(header_of(after[1])->what, 1);
    EXPECT_EQ(after[1][4], 254);
    EXPECT_EQ(after[1][8 + 2], 9);  // the command's type: player left
}

TEST_F(NetworkGameFlow, AFailedStartIsNotedForTheScoreReport)
{
    list_three_players();
    cancel_progress = true;
    EXPECT_FALSE(synchronize_network_game_start());
    EXPECT_TRUE(network_start_failed);
    // A failed start still leaves the state at game in progress; the flag alone tells the two
    // outcomes apart.
    EXPECT_EQ(network_globals.network_state, net_Game_in_progress);
}

// The post-game dialog runs over the main loop: a started program.
TEST(NetworkGameEnd, AnEndWithoutTheServerPrintsItsFailureAndStillShowsThePostGameDialog)
{
    temporary_folder             home;
    // The body reports what it saw as one string, which is compared after the program has ended.
    const started_program_result result = run_in_started_program({"-s", "-c"}, home.path(), [] {
        register_game_dialog_controls();
        load_empty_map_or_exit();
        test_machine machine;
        if (!machine.start())
            return std::string("no session");
        const player_information players[] = {make_player(0, -1, "Host"), make_player(1, -1, "Ann")};
        network_globals.player_count = 2;
        std::memcpy(network_globals.players, players, sizeof players);
        network_globals.network_state = net_Game_in_progress;
        // The same lost server as in the barrier's test: a client in a network session without
        // players.
        machine.become(1);
        machine.session->kind = net_session_network;
        machine.session->player_count = 0;
        std::string seen;
        // The script has to be in place before end_network_game(), which shows the dialog and
        // returns after it closes. The first step reads the dialog, the second presses control 4
        // to leave it.
        modal_script::start(modal_script::then(
            {[&seen](dialog_record* dialog) {
                seen = network_globals.setup_dialog_identifier == post_game_dialog_identifier
                           ? "endi"
                           : "other";
                seen += dialog_control_is_active(dialog, 9) ? " edit" : " no edit";
                seen += dialog_control_is_active(dialog, 5) ? " next" : " no next";
                chat_row row;
                const int16_t rows = count_list_items(dialog, 8);
                // Rows are added as kind and text, such as "|2:The host has left the game."; an
                // item whose size differs from a chat_row is skipped.
                for (int16_t i = 0; i < rows; i++)
                    if (get_list_item(dialog, 8, i, &row, sizeof row) == int16_t(sizeof row))
                        seen += "|" + std::to_string(row.kind) + ":" + row.text;
            }},
            modal_script::press(4)));
        game_setup setup = {};
        setup.parameters.map = 'thkm';
        const auto started = std::chrono::steady_clock::now();
        const bool next = end_network_game(&setup, 1, false);
        modal_script::stop();
        seen += next ? " next game" : " no next game";
        seen += network_globals.session ? " session kept" : " session left";
        // Real time is measured here, as this test installs no test clock. Twenty seconds is far
        // below the barrier's three minutes, so waiting for the lost server would add a word that
        // breaks the comparison.
        if (std::chrono::steady_clock::now() - started > std::chrono::seconds(20))
            seen += " slow";
        machine.session = nullptr;
        return seen;
    });
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_NE(result.standard_error.find("netunsync failed.  What's that mean?"), std::string::npos)
        << result.standard_error;
    // The host is gone: no chat, no next game, the two lines saying so.
    const std::string expected = std::string("endi no edit no next|2:") +
                                 "The host has left the game.|2:" +
                                 "You may still save the film of the game." +
                                 " no next game session left";
    EXPECT_EQ(result.body_result, expected);
}

TEST_F(NetworkGameFlow, TheHostStopsItsClockAtTheEnd)
{
    list_three_players();
    network_globals.network_state = net_Game_in_progress;
    // Packets without data are enough to answer the barrier at the game's end.
    scheduled_packets = {{100, make_sync_data(1, 0, 0)}, {100, make_sync_data(2, 0, 0)}};
    game_setup setup = {};
    setup.parameters.map = 'thkm';
    end_network_game(&setup, 3, false);
    ASSERT_FALSE(sent_packets.empty());
    // The clock's stop must be the very first packet, ahead of the barrier's own data.
    EXPECT_EQ(header_of(sent_packets.front())->what, 5);
    EXPECT_EQ(int16_at(sent_packets.front(), 8), 1);
    // With a null pointer here the machine's stop() in TearDown resets the module's state but
    // disposes of no session.
    machine.session = nullptr;
}

TEST_F(NetworkGameFlow, LeavingWithTheNextGameReadyKeepsTheSessionUnlessForced)
{
    network_globals.network_state = network_state_next_game;
    EXPECT_FALSE(leave_network_game(false, false));
    EXPECT_EQ(network_globals.session, session);
    // The first argument changes the answer to true but not the fate of the session; the second
    // one ends it, so the forced call has to come last.
    EXPECT_TRUE(leave_network_game(true, false));
    EXPECT_EQ(network_globals.session, session);
    EXPECT_FALSE(leave_network_game(false, true));
    EXPECT_EQ(network_globals.session, nullptr);
    EXPECT_EQ(network_globals.network_state, network_state_none);
    machine.session = nullptr;
}

TEST_F(NetworkGameFlow, TheSetupDialogsCancelLeadsBackToTheMenu)
{
    machine.stop();
    // stop() disposes of the session but keeps its pointer, and TearDown calls stop() again.
    // Without this line the session would be disposed of twice.
    machine.session = nullptr;
    game_setup setup = {};
    // The setup dialog cannot be shown without its data: it answers cancel.
    EXPECT_EQ(run_network_game_setup(0, &setup), network_setup_main_menu);
    // The stored game's parameters, the defaults of a first run.
    EXPECT_EQ(setup.parameters.game_mode, game_mode_network);
}

TEST_F(NetworkGameFlow, TheCommandLinesJoinTimesOutAfterThirtySeconds)
{
    machine.stop();
    machine.session = nullptr;
    game_setup setup = {};
    EXPECT_EQ(run_network_game_setup(1, &setup), network_setup_closing_picture);
    // The clock starts at 0 and gains 10 ms a reading, so the limit takes about 3000 readings. The
    // upper bound catches a wait that goes on well past it.
    EXPECT_GE(test_clock_now, 30000u);
    EXPECT_LT(test_clock_now, 40000u);
    EXPECT_EQ(network_globals.session, nullptr);
}

TEST_F(NetworkGameFlow, AProtocolIsAvailableOnlyWhileOneIsRegistered)
{
    char reason[256] = "";
    NMShutdown();
    EXPECT_FALSE(check_network_available(reason));
    EXPECT_STREQ(reason, get_string_list_text(load_optional_string_list('innu'), 0));
    // Keeps the comparison above from passing on two empty texts.
    EXPECT_NE(reason[0], '\0');
    // Brings back what NMShutdown() removed, for the last check and for tests that run later in
    // the same process.
    ASSERT_TRUE(NMInitialize());
    EXPECT_TRUE(check_network_available(reason));
}

} // namespace
