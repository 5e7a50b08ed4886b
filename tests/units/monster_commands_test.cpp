// The unit-command dispatcher and the sync check: which commands reach their
// handler, and when a seed checkpoint from another machine marks the game out
// of sync.
#include "units/monster_commands.h"

#include "base/stand_ins.h"
#include "game/command_queues.h"
#include "game/players.h"
#include "support/game_modules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The types of the commands handed to their handlers, and their issuers.
std::vector<int>     handled;
std::vector<int32_t> issuers;

// Runs once for a command that reaches its handler, so one that is dropped leaves no entry. Both
// vectors get an entry per call and stay aligned by index. They outlive a test, so a test has to
// clear what it will compare before it executes anything.
void watch_handlers(const command_header* command, int32_t issuer)
{
    handled.push_back(command->type);
    issuers.push_back(issuer);
}

// A game of three players in the given end state, with empty queues.
void start_game(int16_t end_state)
{
    // The order matters: the modules come up first, then the game data, which holds the end state,
    // and then the players, which are built from the same setup. A failed ASSERT_TRUE leaves only
    // this helper, not the test that called it.
    start_game_modules();
    game_setup setup = {};
    setup.parameters.game_mode = game_mode_network;
    setup.player_count = 3;
    // With -1 none of the three players counts as the one at this machine.
    setup.local_player = -1;
    ASSERT_TRUE(initialize_game_data(&setup));
    current_game_data->end_state = end_state;
    build_players_and_teams(setup.player_count, setup.players, setup.local_player);
    // Clears what an earlier case may have left queued, as it would otherwise run together with
    // the next case's command.
    reset_command_queues();
}

// Queues a command with an empty payload.
void queue_command(uint8_t type, uint8_t player, int32_t time)
{
    command_buffer buffer;
    // The size equals the header alone, so no byte behind it belongs to the command and the rest
    // of the buffer needs no values.
    buffer.header = {sizeof(command_header), type, player, time};
    ASSERT_TRUE(enqueue_incoming_command(&buffer));
}

// Each case starts a new game, queues one command for tick 10 and runs that tick. The observer
// tells whether the handler was reached, and the final dequeue tells whether the command left the
// queue even when it was dropped.
TEST(MonsterCommands, TheDispatcherDropsUnknownPlayersAndTypes)
{
    const struct
    {
        const char* name;
        uint8_t     type;
        // Unsigned here, but the range check treats it as a signed byte: 128 becomes -128 and is
        // dropped, while 255 becomes -1, which means no player and passes. With three players the
        // valid numbers are 0 to 2.
        uint8_t     player;
        // Matters for movement, attack and rotation, which are refused while planning. Rename and
        // unit trading are run in that state as cases that must stay allowed.
        int16_t     end_state;
        bool        handled; // false: dropped
    } cases[] = {
        {"no player (255) passes", monster_command_alliance, 255, end_state_timed, true},
        {"the last player passes", monster_command_alliance, 2, end_state_timed, true},
        {"a player equal to the count is dropped", monster_command_alliance, 3, end_state_timed,
         false},
        {"a negative player is dropped", monster_command_alliance, 128, end_state_timed, false},
        {"type 18 is dropped", 18, 0, end_state_timed, false},
        {"the watch's type 17 is dropped in a network game", monster_command_sniff, 0,
         end_state_timed, false},
        {"the empty command does nothing", monster_command_empty, 0, end_state_timed, false},
        {"a movement while planning is dropped", monster_command_movement, 0, end_state_planning,
         false},
        {"a movement after planning runs", monster_command_movement, 0, end_state_timed, true},
        {"an attack while planning is dropped", monster_command_attack, 0, end_state_planning,
         false},
        {"a rotation while planning is dropped", monster_command_rotation, 0, end_state_planning,
         false},
        {"a rename while planning runs", monster_command_rename, 0, end_state_planning, true},
        {"unit trading while planning runs", monster_command_unit_trading, 0, end_state_planning,
         true},
    };
    set_monster_command_observer_for_testing(watch_handlers);
    for (const auto& c : cases) {
        start_game(c.end_state);
        handled.clear();
        issuers.clear();
        queue_command(c.type, c.player, 10);
        execute_monster_commands(10);
        // Compares the whole vector, so a handler called twice, or for another type, fails as well
        // as one not called.
        EXPECT_EQ(handled, c.handled ? std::vector<int>{c.type} : std::vector<int>{}) << c.name;
        if (c.handled) {
            // A command that comes from the queue reaches its handler with issuer -1, the value
            // that stands for a player's order rather than a script or map action.
            EXPECT_EQ(issuers, std::vector<int32_t>{-1}) << c.name;
        }
        // A dropped command must be consumed too. If it stayed at the head of the queue, it would
        // still be there at the next tick.
        EXPECT_EQ(dequeue_incoming_command(10), nullptr) << c.name;
    }
    // The observer is shared state, so it is removed before another test runs commands of its own.
    set_monster_command_observer_for_testing(nullptr);
}

TEST(MonsterCommands, ACommandDueEarlierMarksTheGameOutOfSyncAndStillRuns)
{
    start_game(end_state_timed);
    handled.clear();
    set_monster_command_observer_for_testing(watch_handlers);
    queue_command(monster_command_chat_message, 1, 4);
    queue_command(monster_command_detach, 1, 6);
    queue_command(monster_command_alliance, 1, 7);
    // At tick 6 the command due at 4 is late, the one due at 6 is on time and the one due at 7
    // stays queued, so two types are recorded, in queue order.
    execute_monster_commands(6);
    set_monster_command_observer_for_testing(nullptr);
    EXPECT_EQ(handled, (std::vector<int>{monster_command_chat_message, monster_command_detach}));
    EXPECT_TRUE(current_game_data->runtime_flags & runtime_flag_out_of_sync);
}

// The expected payload is written byte by byte. Comparing integers instead would pass on a machine
// that forgot to swap, since both sides would then be in machine order.
TEST(MonsterCommands, ASyncCheckHoldsTheCheckpointBigEndian)
{
    start_game(end_state_timed);
    current_game_data->sync_seed = 0x11223344;
    current_game_data->sync_tick = 0x200;
    command_buffer        buffer;
    const command_header* command = build_sync_check_command(&buffer);
    // 8 bytes of header and 12 of payload: two 16-bit fields and two 32-bit ones.
    EXPECT_EQ(command->size, 20);
    EXPECT_EQ(command->type, monster_command_sync_check);
    EXPECT_EQ(command->player, command_player_none);
    const uint8_t payload[] = {
        0x00, 0x00,             // zero
        0x00, 0x00,             // reserved
        0x11, 0x22, 0x33, 0x44, // seed
        0x00, 0x00, 0x02, 0x00, // tick
    };
    EXPECT_EQ(std::memcmp(buffer.bytes + sizeof(command_header), payload, sizeof payload), 0);
    // The swap codes have to cover exactly the 12 payload bytes. A shorter program would leave the
    // end of the payload in machine order, and a longer one would reach past it.
    EXPECT_EQ(byte_swap_program_size(sync_check_data_definition.codes), 12);

    issue_sync_check_command();
    const command_header* queued = dequeue_outgoing_command();
    ASSERT_NE(queued, nullptr);
    // Takes in the header as well as the payload, so the queued command must also agree with the
    // built one in player and time.
    EXPECT_EQ(std::memcmp(queued, &buffer, 20), 0);
}

// One process plays both machines: the command is built while the game data holds the sender's
// checkpoint, and the data is then overwritten with the receiver's before the command runs.
TEST(MonsterCommands, OnlyAnotherSeedAtTheSameCheckpointMarksTheGameOutOfSync)
{
    const struct
    {
        const char* name;
        uint32_t    seed;
        // Seeds can be compared only when both were taken at the same tick. In the last case the
        // seeds differ, but so do the ticks, 1024 against 512, and nothing is concluded.
        int32_t     tick;
        bool        out_of_sync;
    } cases[] = {
        {"the same seed and tick", 0xABCD, 512, false},
        {"another seed at the same tick", 0xABCE, 512, true},
        {"another seed at another tick", 0xABCE, 1024, false},
    };
    for (const auto& c : cases) {
        start_game(end_state_timed);
        current_game_data->sync_seed = c.seed;
        current_game_data->sync_tick = c.tick;
        command_buffer buffer;
        build_sync_check_command(&buffer);
        // Has to match the tick executed below. A command with an earlier time would mark the game
        // out of sync for being late and hide the result of the seed comparison.
        buffer.header.time = 700;
        // From here the game data is the receiver's. The sender's values survive only in the
        // command's payload.
        current_game_data->sync_seed = 0xABCD;
        current_game_data->sync_tick = 512;
        ASSERT_TRUE(enqueue_incoming_command(&buffer));
        execute_monster_commands(700);
        EXPECT_EQ((current_game_data->runtime_flags & runtime_flag_out_of_sync) != 0,
                  c.out_of_sync)
            << c.name;
    }
}

} // namespace

// Issuing and reading the payloads, with units of the army fixture.
#include "base/world_math.h"
#include "units/command_execution.h"
#include "units/formations.h"
#include "units_fixture.h"

#include <functional>

namespace unit_tests {
namespace {

// What the fake interface services were asked to show.
std::vector<std::string> shown;

// Turns each interface call into one line of text, so a test can compare what was called, with
// which arguments and in what order. The entries are matched by position, so they must follow the
// member order of the structure; the last five services are left null.
const command_interface_procedures recording_services = {
    [](int16_t kind, const char* text) {
        shown.push_back("message " + std::to_string(kind) + " " + text);
    },
    [](int16_t flags, int16_t player, const char* text) {
        shown.push_back("chat " + std::to_string(flags) + " " + std::to_string(player) + " " + text);
    },
    [](int16_t group, int16_t count, const int16_t* identifiers) {
        std::string line = "group " + std::to_string(group);
        // Identifiers are printed as unsigned numbers, so 0x8001 reads 32769 and not -32767.
        for (int16_t n = 0; n < count; n++)
            line += " " + std::to_string(uint16_t(identifiers[n]));
        shown.push_back(line);
    },
    [](int16_t player, int16_t count, const overhead_map_point* points) {
        std::string line = "drawing " + std::to_string(player);
        for (int16_t n = 0; n < count; n++)
            line += " " + std::to_string(points[n].x) + "," + std::to_string(points[n].y);
        shown.push_back(line);
    },
    [](int16_t button) { shown.push_back("button " + std::to_string(button)); },
    [](bool send) { shown.push_back(std::string("clear ") + (send ? "sent" : "local")); },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Stand-ins called, by function name.
std::vector<std::string> stand_ins;

// Keeps the function name and ignores the first argument. Repeated calls give repeated entries.
void watch_stand_ins(const char*, const char* function)
{
    stand_ins.emplace_back(function);
}

// Shifts the value instead of copying its memory, so the result does not depend on the machine's
// byte order: 0x1234 gives 12 34. A negative number arrives as its two's complement, so -1 gives
// FF FF.
std::vector<uint8_t> be16(uint16_t value)
{
    return {uint8_t(value >> 8), uint8_t(value)};
}

std::vector<uint8_t> be32(uint32_t value)
{
    return {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
}

// Appends the parts in the order given and returns a new vector, which lets a caller assign the
// result to a variable that was also one of the parts, as the loops that build waypoints and
// formation settings do.
std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> bytes;
    for (const auto& part : parts)
        bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

// Two pairs of units and the recorders for a full trip of a command: a test issues it, takes the
// bytes off the outgoing queue, and feeds bytes back through the incoming queue to see their
// effect. The dark pair receives the orders and the light pair serves as targets.
class IssuedCommands : public Army
{
  protected:
    void SetUp() override
    {
        Army::SetUp();
        shown.clear();
        stand_ins.clear();
        set_command_interface_procedures(&recording_services);
        set_stand_in_observer_for_testing(watch_stand_ins);
        allocate_player_formations();
        initialize_player_formations();
        // Several expected numbers rest on these places. The dark units stand 600 apart, so their
        // centre is (4300, 4000) and each is 300 away from it.
        dark[0] = place(0, 4000, 4000);
        dark[1] = place(0, 4600, 4000);
        light[0] = place(1, 9000, 9000);
        light[1] = place(1, 9600, 9000);
    }
    void TearDown() override
    {
        // The observer and the services point at functions of this file and outlast the fixture
        // unless cleared. They go first, so that taking down the formations and the army is not
        // recorded.
        set_stand_in_observer_for_testing(nullptr);
        set_command_interface_procedures(nullptr);
        dispose_player_formations();
        Army::TearDown();
    }
    // Payloads name a unit by its identifier, not by the index that the tests and get_monster use.
    static std::vector<uint8_t> id(int16_t unit)
    {
        return be16(get_monster(unit)->identifier);
    }
    // The command the issue put on the outgoing queue, or an empty vector.
    static std::vector<uint8_t> take_outgoing()
    {
        // Dequeuing removes the command, so a second call that returns an empty vector shows that
        // nothing else was issued.
        const command_header* command = dequeue_outgoing_command();
        if (!command)
            return {};
        // Copies as many bytes as the header's size field states. The header in the result is in
        // machine order and the payload is big-endian.
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(command);
        return std::vector<uint8_t>(bytes, bytes + command->size);
    }
    // Stamps the bytes as the queue would (player, time in machine order)
    // and runs them at that tick.
    static void execute(const std::vector<uint8_t>& bytes, uint8_t player)
    {
        std::vector<uint8_t> command = bytes;
        command_header       header;
        // The header is copied out, changed and copied back because a byte vector gives no promise
        // of being aligned for it. The size and type stay as the caller wrote them.
        std::memcpy(&header, command.data(), sizeof header);
        header.player = player;
        // Equal to the tick executed below, so the command is due at once and is not taken for a
        // late one.
        header.time = 40;
        std::memcpy(command.data(), &header, sizeof header);
        ASSERT_TRUE(enqueue_incoming_command(command.data()));
        execute_monster_commands(40);
    }
    int16_t dark[2] = {-1, -1}, light[2] = {-1, -1};
};

// A header as the outgoing queue holds it: machine order, no player yet.
std::vector<uint8_t> header_bytes(int16_t size, uint8_t type)
{
    command_header header = {size, type, command_player_none, 0};
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&header);
    return std::vector<uint8_t>(bytes, bytes + sizeof header);
}

// The bytes on the outgoing queue are compared with a payload written by hand, and that same
// handwritten payload is then run. Writer and reader are thus each held to the layout and cannot
// agree on a shared mistake. The cases share the same units and game data, so what one changes is
// still there for the next.
TEST_F(IssuedCommands, EveryPayloadLayoutTravelsBigEndianAndReadsBack)
{
    const int16_t  both[2] = {dark[0], dark[1]};
    const int16_t  targets[2] = {light[0], light[1]};
    const char*    long_name = "Abcdefghijklmnopqrstuvwxyz0123456789ABCD"; // 40 characters
    // Longer than a chat may carry. The 49 characters kept and the closing NUL make 50 bytes
    // behind the 2 bytes of flags.
    std::string    long_chat(60, 'c');
    formation_definition settings = *get_player_formation(-1);
    // The two bytes differ, so a value that was not swapped shows up as 02 01.
    settings.values[1] = 0x0102;
    // Both bytes are equal, so the expected payload is the same whatever the machine's byte order,
    // although this field is not swapped.
    settings.reserved = 0x7777;
    struct layout_case
    {
        const char*                 name;
        // Called before the bytes run, so it may also set up game state that the execution needs,
        // after the issue call itself.
        std::function<void()>       issue;
        uint8_t                     type;
        std::vector<uint8_t>        payload; // after the 8-byte header
        uint8_t                     player;  // who sends it back in
        std::function<void()>       check;   // what running it did
    };
    const std::vector<layout_case> cases = {
        {"movement of 2 units and 1 waypoint",
         [&] {
             const movement_command_data data = {0x0010, 3, 0x4000, 0};
             const world_point2d waypoint = {0x1234, 0x1567};
             issue_movement_command(-1, &data, 2, both, 1, &waypoint);
         },
         monster_command_movement,
         join({{0x00, 0x10, 0x00, 0x03, 0x40, 0x00, 0x00, 0x00}, // flags, formation, facing, reserved
               {0x00, 0x02}, id(dark[0]), id(dark[1]),          // units
               {0x00, 0x01}, be32(0x1234), be32(0x1567)}),      // waypoints
         0,
         [&] {
             EXPECT_EQ(get_monster(dark[1])->waypoint_count, 1);
             EXPECT_EQ(get_monster(dark[0])->final_facing, 0x4000);
             // Without formation each keeps its offset from the centre.
             EXPECT_EQ(get_monster(dark[0])->waypoints[0].x, 0x1234 - 300);
             // The waypoint's x is 4660. The units stand 300 to either side of their centre, so
             // they are sent to 4360 and 4960.
             EXPECT_EQ(get_monster(dark[1])->waypoints[0].x, 0x1234 + 300);
         }},
        {"chat of two characters",
         [&] {
             const chat_message_command_data data = {0};
             issue_chat_message_command(&data, "hi");
         },
         monster_command_chat_message, {0x00, 0x00, 'h', 'i', 0x00}, 1,
         [&] { EXPECT_EQ(shown, std::vector<std::string>{"chat 0 1 hi"}); }},
        {"chat cut to 49 characters",
         [&] {
             // The flags value 1 travels in the payload, yet the interface is handed 0 when the
             // chat runs.
             const chat_message_command_data data = {1};
             issue_chat_message_command(&data, long_chat.c_str());
         },
         monster_command_chat_message,
         join({{0x00, 0x01}, std::vector<uint8_t>(49, 'c'), {0x00}}), 2,
         [&] { EXPECT_EQ(shown, std::vector<std::string>{"chat 0 2 " + long_chat.substr(0, 49)}); }},
        {"attack with two unit lists",
         [&] {
             const attack_command_data data = {0x0001};
             issue_attack_command(-1, &data, 2, both, 2, targets);
         },
         monster_command_attack,
         join({{0x00, 0x01}, {0x00, 0x02}, id(dark[0]), id(dark[1]), {0x00, 0x02}, id(light[0]),
               id(light[1])}),
         0,
         [&] {
             EXPECT_NE(get_monster(dark[0])->target_unit, -1);
             // Two attackers with two targets must not both pick the same one. Which unit takes
             // which target is left open.
             EXPECT_NE(get_monster(dark[0])->target_unit, get_monster(dark[1])->target_unit);
         }},
        {"attack location",
         [&] {
             const attack_location_command_data data = {0x0001, 0, {0x2000, 0x2100, 0x12345}};
             issue_attack_location_command(-1, &data, 1, both);
         },
         monster_command_attack_location,
         join({{0x00, 0x01, 0x00, 0x00}, be32(0x2000), be32(0x2100), be32(0x12345), {0x00, 0x01},
               id(dark[0])}),
         0,
         [&] {
             EXPECT_EQ(get_monster(dark[0])->target_point.x, 0x2000);
             // The height travels as 32 bits but the unit keeps the low 16, so 0x12345 becomes
             // 0x2345.
             EXPECT_EQ(get_monster(dark[0])->target_height, 0x2345);
         }},
        {"pick up",
         [&] {
             const pick_up_command_data data = {{0, 0}, 7, 0x4321};
             // Has to stay in force until the bytes have run, so it is taken back in the check and
             // not here.
             set_object_pick_up_flags_for_testing(1);
             issue_pick_up_command(-1, &data, 1, both);
         },
         monster_command_pick_up,
         join({{0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x43, 0x21}, {0x00, 0x01}, id(dark[0])}), 0,
         [&] {
             EXPECT_EQ(get_monster(dark[0])->pick_up_identifier, 0x4321);
             set_object_pick_up_flags_for_testing(-1);
         }},
        {"rename cut to 17 characters",
         [&] {
             // The name follows the unit list without a length of its own, so its NUL marks the
             // end: 17 characters and the NUL take 18 bytes.
             const rename_command_data data = {0};
             issue_rename_command(-1, &data, 1, both, long_name);
         },
         monster_command_rename,
         join({{0x00, 0x00, 0x00, 0x01}, id(dark[0]),
               std::vector<uint8_t>(long_name, long_name + 17), {0x00}}),
         0, [&] { EXPECT_STREQ(get_monster(dark[0])->name, "Abcdefghijklmnopq"); }},
        {"rotation",
         [&] {
             // Angles use 16 bits for a full turn, so 0x8000 is half of one. The earlier movement
             // case gave the units waypoints without moving them, so they still stand where the
             // fixture placed them.
             const rotation_command_data data = {0, 0x8000, {4300, 4000}};
             issue_rotation_command(-1, &data, 2, both);
         },
         monster_command_rotation,
         join({{0x00, 0x00, 0x80, 0x00}, be32(4300), be32(4000), {0x00, 0x02}, id(dark[0]),
               id(dark[1])}),
         0,
         [&] {
             // Half a turn about the point between them swaps their places.
             EXPECT_EQ(get_monster(dark[0])->waypoints[0].x, 4600);
             EXPECT_EQ(get_monster(dark[1])->waypoints[0].x, 4000);
         }},
        {"detach",
         [&] {
             const detach_command_data data = {0, 1};
             issue_detach_command(-1, &data, 1, both);
         },
         monster_command_detach, join({{0x00, 0x00, 0x00, 0x01, 0x00, 0x01}, id(dark[0])}), 0,
         [&] {
             std::erase(stand_ins, std::string("adjust_player_unit_totals"));
             EXPECT_TRUE(stand_ins.empty());
         }},
        {"alliance",
         [&] {
             const alliance_command_data data = {{0, 0}, 0, 1};
             issue_alliance_command(-1, &data);
             // Set after the command is issued and before it runs. It is not cleared again, so the
             // later cases run with it too.
             current_game_data->game_flags |= game_flag_alliances_may_change;
         },
         monster_command_alliance, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}, 0,
         [&] { EXPECT_TRUE(are_teams_allied(0, 1)); }},
        {"overhead drawing points stay as they are",
         [&] {
             const overhead_map_drawing_command_data data = {0x0003};
             const overhead_map_point points[2] = {{0x12, 0x34}, {0x56, 0x78}};
             issue_overhead_map_drawing_command(&data, 2, points);
             get_player_data(1)->team = 1; // a team-mate of the local player draws
         },
         monster_command_overhead_map_drawing,
         {0x00, 0x03, 0x00, 0x02, 0x12, 0x34, 0x56, 0x78}, 1,
         [&] {
             // A drawing leads to three interface calls, and the comparison fixes their order: the
             // points first, then the button, then a clear that is not sent on.
             EXPECT_EQ(shown, (std::vector<std::string>{"drawing 1 18,52 86,120", "button 1",
                                                        "clear local"}));
             // Later cases use the same players, so the team is put back.
             get_player_data(1)->team = 0;
         }},
        {"unit group",
         [&] {
             // 15 is the highest group these tests accept; the malformed commands include group
             // 16.
             const unit_group_command_data data = {0, 15};
             const int16_t identifiers[2] = {0x1234, int16_t(0x8001)};
             issue_unit_group_command(&data, 2, identifiers);
             // Changed after the issue, so the command is queued in a network game and run in a
             // replay. The loop sets network mode again before the next case.
             current_game_data->game_mode = game_mode_replay;
         },
         monster_command_unit_group, {0x00, 0x00, 0x00, 0x0F, 0x00, 0x02, 0x12, 0x34, 0x80, 0x01},
         2, [&] { EXPECT_EQ(shown, std::vector<std::string>{"group 15 4660 32769"}); }},
        {"unit trading",
         [&] {
             const unit_trading_command_data data = {0};
             // The negative value checks the sign: -2 travels as FF FE.
             const int16_t values[3] = {1, -2, 0x0304};
             issue_unit_trading_command(&data, 3, values);
         },
         monster_command_unit_trading,
         {0x00, 0x00, 0x00, 0x03, 0x00, 0x01, 0xFF, 0xFE, 0x03, 0x04}, 0,
         // Without trading in the game the choice changes nothing.
         [&] { EXPECT_TRUE(stand_ins.empty()); }},
        {"formation settings in one nested block",
         [&] { issue_formation_settings_command(-1, &settings); },
         monster_command_formation_settings,
         join({be16(4), be16(0x0102), be16(8), be16(640), be16(4), be16(1024), be16(4),
               be16(1024), be16(640), be16(768), be16(384), be16(1536), be16(768), be16(16384),
               be16(21845), be16(256), be16(512), be16(512), be16(768),
               {0x77, 0x77}}), // reserved bytes kept as they are
         1, [&] { EXPECT_EQ(get_player_formation(1)->values[1], 0x0102); }},
        {"general",
         [&] {
             const general_command_data data = {0, general_command_stop};
             issue_general_command(-1, &data, 2, both);
         },
         monster_command_general, join({{0x00, 0x00, 0x00, 0x00, 0x00, 0x02}, id(dark[0]), id(dark[1])}),
         0,
         [&] { EXPECT_TRUE(get_monster(dark[1])->flags & monster_flag_holding); }},
    };
    for (const layout_case& c : cases) {
        SCOPED_TRACE(c.name);
        shown.clear();
        stand_ins.clear();
        // A case may have left the game in replay mode.
        current_game_data->game_mode = game_mode_network;
        c.issue();
        // The size counts the header too: the movement case has 24 bytes of payload and a size of
        // 32.
        std::vector<uint8_t> expected = header_bytes(int16_t(8 + c.payload.size()), c.type);
        expected.insert(expected.end(), c.payload.begin(), c.payload.end());
        EXPECT_EQ(take_outgoing(), expected);
        EXPECT_EQ(take_outgoing(), std::vector<uint8_t>{}); // one command each
        // Nothing happened before its tick: the bytes written by hand run now.
        execute(expected, c.player);
        c.check();
    }
}

// An order from issuer -1 waits in the queue and leaves the unit untouched, while one from a
// script or map action changes the unit within the call and queues nothing. The four types issued
// at the end take no issuer and go to the queue.
TEST_F(IssuedCommands, OnlyTheLocalPlayerQueuesAndFourTypesAreAlwaysQueued)
{
    const world_point2d waypoint = {8000, 8000};
    const movement_command_data data = {0, 0, 0, 0};
    // The issuer needs its full 32 bits. Cut to 16, 0xFFFF would read as -1 and a map action would
    // pass for the local player.
    for (int32_t issuer : {-1, -2, 0x8001, 0xFFFF}) {
        SCOPED_TRACE(issuer);
        // Issuers other than -1 leave a waypoint behind, which would spoil the count expected for
        // the next one.
        get_monster(dark[0])->waypoint_count = 0;
        issue_movement_command(issuer, &data, 1, dark, 1, &waypoint);
        const bool queued = !take_outgoing().empty();
        EXPECT_EQ(queued, issuer == -1);
        EXPECT_EQ(get_monster(dark[0])->waypoint_count, issuer == -1 ? 0 : 1);
        // A map action's identifier credits the unit as it stands, 0xFFFF too.
        if (issuer != -1) {
            EXPECT_EQ(get_monster(dark[0])->succeeded_action, issuer);
        }
    }
    const chat_message_command_data chat = {0};
    issue_chat_message_command(&chat, "x");
    const unit_trading_command_data trading = {0};
    // With a count of 0 there is no list to read, so the pointer may be null.
    issue_unit_trading_command(&trading, 0, nullptr);
    const overhead_map_drawing_command_data drawing = {0};
    issue_overhead_map_drawing_command(&drawing, 0, nullptr);
    const unit_group_command_data group = {0, 1};
    issue_unit_group_command(&group, 0, nullptr);
    // The queue hands commands back in the order they were issued, so this list has to follow the
    // order of the calls above.
    for (uint8_t type : {monster_command_chat_message, monster_command_unit_trading,
                         monster_command_overhead_map_drawing, monster_command_unit_group}) {
        std::vector<uint8_t> command = take_outgoing();
        // Guards the index below, since an empty queue gives an empty vector. The type is the
        // third byte of the header, behind the 16-bit size.
        ASSERT_GE(command.size(), 8u);
        EXPECT_EQ(command[2], type);
    }
    // Nothing was shown, so the commands were queued without also being carried out on the spot.
    EXPECT_TRUE(shown.empty());
}

TEST_F(IssuedCommands, PlayerLeftAndEmptyCommandsCarryTheRealTicks)
{
    current_game_data->real_ticks = 0x01020304;
    command_buffer buffer;
    const command_header* left = build_player_left_command(&buffer, 2);
    EXPECT_EQ(left->size, 8);
    EXPECT_EQ(left->type, monster_command_player_left);
    EXPECT_EQ(left->player, 2);
    EXPECT_EQ(left->time, 0x01020304);
    // Fills the same buffer again, so the checks on the player-left command have to come before
    // this call.
    const command_header* empty = build_empty_command(&buffer);
    EXPECT_EQ(empty->type, monster_command_empty);
    EXPECT_EQ(empty->player, command_player_none);
    EXPECT_EQ(empty->time, 0x01020304);
}

// Orders from players pass two stages. A unit that fails on its owner, its orderable flag or being
// knocked down keeps its old credit and gets no mark. One in panic or under a timed effect is
// marked and credited first, then left out. Scripts and map actions skip the first stage and
// credit the unit without marking it, but panic still stops a script.
TEST_F(IssuedCommands, TheFilterKeepsWhatTheIssuerMayOrder)
{
    // Player 0 captains team 0; player 1 is on team 0 without captaining it;
    // player 2 captains team 1.
    ASSERT_EQ(get_team_captain(0), 0);
    const struct
    {
        const char* name;
        uint8_t     player;
        int32_t     issuer;
        uint32_t    flags;
        uint16_t    flags2;
        int8_t      action;
        int8_t      owner; // the unit's player; its team stays 0
        bool        kept;
        bool        marked;   // flag 0x08000000 set
        int32_t     credited; // the unit's crediting map action afterwards (7 before)
    } cases[] = {
        {"its owner", 0, -1, 0, 0, monster_action_idle, 0, true, true, -1},
        {"another player's unit", 2, -1, 0, 0, monster_action_idle, 0, false, false, 7},
        {"the team's captain orders a member's unit", 0, -1, 0, 0, monster_action_idle, 1, true,
         true, -1},
        {"a member may not order the captain's unit", 1, -1, 0, 0, monster_action_idle, 0, false,
         false, 7},
        {"not orderable by its owner", 0, -1, monster_flag_not_orderable, 0, monster_action_idle,
         0, false, false, 7},
        {"knocked down", 0, -1, 0, 0, monster_action_knocked_down, 0, false, false, 7},
        {"in panic, still marked", 0, -1, 0, 0x4000, monster_action_idle, 0, false, true, -1},
        {"a timed effect, still marked", 0, -1, 0, monster_flag2_timed_effect,
         monster_action_idle, 0, false, true, -1},
        {"a script orders another player's unorderable unit", 255, -2,
         monster_flag_not_orderable, 0, monster_action_knocked_down, 2, true, false, -2},
        {"a script cannot order a unit in panic", 255, -2, 0, 0x4000, monster_action_idle, 2,
         false, false, -2},
        {"a map action is credited", 255, 0x8003, 0, 0, monster_action_idle, 2, true, false,
         0x8003},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        monster_data* monster = get_monster(dark[0]);
        // Overwrites all the flags, which also removes the mark the previous case may have set.
        monster->flags = c.flags;
        monster->flags2 = c.flags2;
        monster->action = c.action;
        monster->player = c.owner;
        // A value no case expects the filter to write, so a 7 afterwards means the credit was not
        // touched.
        monster->succeeded_action = 7;
        command_header command = {8, monster_command_general, c.player, 0};
        int16_t units[2] = {dark[0], dark[1]};
        // The second unit is a control: player 0 owns it and nothing stops it from taking orders,
        // so whether it is kept depends only on who gives the order.
        get_monster(dark[1])->player = 0;
        get_monster(dark[1])->flags2 = 0;
        int16_t kept = filter_orderable_monsters(&command, 2, units, c.issuer);
        // Any script or map action may order it, and among the players tried only player 0 may.
        // Player 1 is no captain and player 2 belongs to another team.
        const bool dark1_kept = c.issuer != -1 || c.player == 0;
        EXPECT_EQ(kept, (c.kept ? 1 : 0) + (dark1_kept ? 1 : 0));
        if (c.kept) {
            // The filter rewrites the list in place with the kept units at the front. If the first
            // unit was dropped, this slot may hold the second, so it is checked only when the
            // first was kept.
            EXPECT_EQ(units[0], dark[0]);
        }
        EXPECT_EQ((monster->flags & monster_flag_player_controlled) != 0, c.marked);
        EXPECT_EQ(monster->succeeded_action, c.credited);
    }
}

// Four conditions are lifted one after another: the switch must be on, a unit in the list
// selected, the list not empty and the game a replay.
TEST_F(IssuedCommands, TheDebugLogWritesOnlyInAReplayWithASelectedUnit)
{
    command_header command = {32, monster_command_movement, 1, 0x2A};
    int16_t units[1] = {dark[0]};
    current_game_data->game_mode = game_mode_replay;
    log_monster_command(&command, units, 1, "movement");
    EXPECT_TRUE(shown.empty()); // the switch is off
    toggle_monster_command_debug();
    EXPECT_EQ(shown, std::vector<std::string>{"message 0 monster command debug ON"});
    shown.clear();
    log_monster_command(&command, units, 1, "movement");
    EXPECT_TRUE(shown.empty()); // nothing selected
    // This object flag is what makes the unit count as selected for the log.
    object_of(dark[0])->flags |= object_flag_bars_drawn;
    log_monster_command(&command, units, 1, "movement");
    log_monster_command(&command, units, 0, "movement");
    current_game_data->game_mode = game_mode_network;
    log_monster_command(&command, units, 1, "movement");
    // Three calls but one line: the second had no units and the third was made in a network game.
    // The time 0x2A is printed as four hex digits and the size 32 comes last before the name.
    EXPECT_EQ(shown, std::vector<std::string>{"message 0 002a #1 #3 #32 movement"});
    shown.clear();
    // The switch outlasts the test, so it is turned off again for those that follow.
    toggle_monster_command_debug();
    EXPECT_EQ(shown, std::vector<std::string>{"message 0 monster command debug OFF"});
}

// Malformed commands as a peer or a film could deliver them: each is dropped
// whole (or its points clamped), nothing is read past it, and the command
// behind it in the ring still runs.
TEST_F(IssuedCommands, MalformedCommandsAreDroppedWholeAndTheNextOneRuns)
{
    std::vector<uint8_t> unit = id(dark[0]);
    // The list really holds 31 identifiers, so the count itself is what makes the command bad, not
    // missing bytes. The five waypoints below are complete in the same way.
    std::vector<uint8_t> thirty_one = be16(31);
    for (int n = 0; n < 31; n++)
        thirty_one.insert(thirty_one.end(), unit.begin(), unit.end());
    const std::vector<uint8_t> move_block = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    const std::vector<uint8_t> one_unit = join({{0x00, 0x01}, unit});
    std::vector<uint8_t> five_waypoints = be16(5);
    for (int n = 0; n < 5; n++)
        five_waypoints = join({five_waypoints, be32(5000), be32(5000)});
    std::vector<uint8_t> settings;
    // 19 values of two bytes and the two reserved bytes make a block of 40. The case that is cut
    // short keeps 38, which is every value but not the reserved bytes.
    for (int16_t value : get_player_formation(-1)->values)
        settings = join({settings, be16(uint16_t(value))});
    settings = join({settings, {0, 0}});
    // Values are big-endian, so value n sits at bytes 2n and 2n + 1. Value 0 is 4 and needs only
    // its low byte cleared; value 13 is 16384, or 0x4000, so clearing its low byte alone would
    // change nothing.
    std::vector<uint8_t> no_rank = settings, no_arc = settings;
    no_rank[1] = 0;                 // formation 0: units per rank 0
    no_arc[26] = no_arc[27] = 0;    // formation 6: arc angle 0
    const struct
    {
        const char*          name;
        uint8_t              type;
        uint8_t              player;
        std::vector<uint8_t> payload;
    } cases[] = {
        {"a movement cut inside its block", monster_command_movement, 0, {0x00, 0x08, 0x00}},
        {"a unit list past the size", monster_command_movement, 0,
         join({move_block, {0x00, 0x02}, unit})},
        {"31 units", monster_command_movement, 0, join({move_block, thirty_one, be16(0)})},
        {"5 waypoints", monster_command_movement, 0, join({move_block, one_unit, five_waypoints})},
        {"no waypoint and no centre", monster_command_movement, 0,
         join({move_block, one_unit, be16(0)})},
        {"a negative waypoint count", monster_command_movement, 0,
         join({move_block, one_unit, be16(0xFFFF)})},
        {"a negative unit count", monster_command_general, 0, join({{0, 0, 0, 0}, be16(0x8000)})},
        {"a name without its NUL", monster_command_rename, 0,
         join({{0, 0}, one_unit, {'a', 'b', 'c'}})},
        {"type 17 without its verdict", monster_command_sniff, 0, {}},
        {"type 18", 18, 0, {}},
        {"a player equal to the player count", monster_command_general, 3,
         join({{0, 0, 0, 0}, one_unit})},
        {"detach to player 16", monster_command_detach, 0, join({{0, 0, 0, 16}, one_unit})},
        {"alliance with team 16", monster_command_alliance, 0, {0, 0, 0, 0, 0, 0, 0, 16}},
        {"unit group 16", monster_command_unit_group, 2, join({{0, 0, 0, 16}, one_unit})},
        {"formation settings with 0 units per rank", monster_command_formation_settings, 1,
         no_rank},
        {"formation settings with a 0 arc angle", monster_command_formation_settings, 1, no_arc},
        {"formation settings cut short", monster_command_formation_settings, 1,
         std::vector<uint8_t>(settings.begin(), settings.begin() + 38)},
        {"a chat without its NUL", monster_command_chat_message, 1, {0, 0, 'h', 'i'}},
        {"an overhead drawing past the size", monster_command_overhead_map_drawing, 1,
         {0, 0, 0, 3, 1, 2}},
    };
    current_game_data->game_mode = game_mode_replay;
    // With replay mode and this flag set, a well-formed unit group or alliance would take effect,
    // as in the layout cases. That leaves the bad payload as the reason nothing happens.
    current_game_data->game_flags |= game_flag_alliances_may_change;
    // The player's first order marks and credits the unit; later ones
    // change only its name.
    const rename_command_data rename = {0};
    issue_rename_command(-1, &rename, 1, dark, "first");
    execute(take_outgoing(), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shown.clear();
        stand_ins.clear();
        // Full copies of the four units, taken after the first rename, against which every field
        // is compared later.
        std::vector<monster_data> before;
        for (int16_t u : {dark[0], dark[1], light[0], light[1]})
            before.push_back(*get_monster(u));
        std::vector<uint8_t> bad = join({header_bytes(int16_t(8 + c.payload.size()), c.type),
                                         c.payload});
        const int32_t tick = 40;
        // The header is patched by position: the size takes bytes 0 and 1, the type 2, the player
        // 3 and the time 4 to 7 in machine order.
        bad[3] = c.player;
        std::memcpy(&bad[4], &tick, sizeof tick);
        // Only queued here, not run. The rename then goes in behind it with the same tick 40, so
        // the single execution inside execute meets the bad command first and has to get past it.
        ASSERT_TRUE(enqueue_incoming_command(bad.data()));
        // The next command renames the unit.
        issue_rename_command(-1, &rename, 1, dark, "next");
        execute(take_outgoing(), 0);
        EXPECT_STREQ(get_monster(dark[0])->name, "next");
        // Takes back the two fields the good rename changed, so that any difference left in the
        // comparison below comes from the bad command.
        std::memcpy(get_monster(dark[0])->name, before[0].name, sizeof before[0].name);
        get_monster(dark[0])->display_change_flags = before[0].display_change_flags;
        int n = 0;
        for (int16_t u : {dark[0], dark[1], light[0], light[1]})
            EXPECT_EQ(std::memcmp(get_monster(u), &before[size_t(n++)], sizeof(monster_data)), 0);
        EXPECT_TRUE(shown.empty());
        EXPECT_TRUE(stand_ins.empty());
        EXPECT_FALSE(are_teams_allied(0, 1));
        for (int16_t player = 0; player < 16; player++)
            EXPECT_EQ(std::memcmp(get_player_formation(player), get_player_formation(-1), 40), 0);
    }
}

TEST_F(IssuedCommands, PointsFarOffTheMapAreClampedToIt)
{
    // The largest and the smallest 32-bit values: x lies far beyond the upper edge and y far below
    // the lower one, so one point tests both ends of the clamp.
    const std::vector<uint8_t> far = join({be32(0x7FFFFFFF), be32(0x80000000)});
    const struct
    {
        const char*          name;
        uint8_t              type;
        std::vector<uint8_t> payload;
        // Called after the command has run, since it reads the result from the unit.
        std::function<world_point2d()> result;
    } cases[] = {
        {"a waypoint", monster_command_movement,
         join({{0, 0, 0, 0, 0, 0, 0, 0}, {0, 1}, id(dark[0]), {0, 1}, far}),
         [&] { return get_monster(dark[0])->waypoints[0]; }},
        {"an attack location", monster_command_attack_location,
         join({{0, 0, 0, 0}, far, be32(7), {0, 1}, id(dark[0])}),
         [&] { return get_monster(dark[0])->target_point; }},
        {"a centre of rotation", monster_command_rotation,
         join({{0, 0, 0, 0}, far, {0, 1}, id(dark[0])}),
         [&] { return get_monster(dark[0])->waypoints[0]; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the waypoint left by the movement case would satisfy the count expected of
        // the rotation.
        get_monster(dark[0])->waypoint_count = 0;
        execute(join({header_bytes(int16_t(8 + c.payload.size()), c.type), c.payload}), 0);
        const world_point2d point = c.result();
        // The map is 32 cells a side: its last point is 32 x 512 - 1.
        if (c.type == monster_command_rotation) {
            // The unit stands 0x7FFF away from (16383, 0): it turns about it.
            EXPECT_EQ(get_monster(dark[0])->waypoint_count, 1);
        } else {
            // A single unit is its own centre, so no offset is added and the waypoint is the
            // clamped point itself.
            EXPECT_EQ(point.x, 16383);
            EXPECT_EQ(point.y, 0);
        }
    }
}

} // namespace
} // namespace unit_tests
