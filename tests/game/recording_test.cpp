// Recordings: the bytes a recorded game leaves in the last recording (header,
// blocks, end time), the block boundary at 2048 bytes, which games are
// recorded, and a hand-written film read back block by block. The recording
// lives in the per-user directory, so these run in started programs.
#include "game/recording.h"

#include "game/command_queues.h"
#include "game/shell.h"
#include "game/tick_loop.h"
#include "game/vosk.h"
#include "interface/interface_messages.h"
#include "render/observer.h"
#include "shapes/bitmaps.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "tags/local_tags.h"
#include "tags/tag_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace recording_file {
namespace {

// Expected files are built as plain bytes and compared whole with what the program wrote, so a
// field with the wrong place, width or byte order fails the comparison.
typedef std::vector<uint8_t> byte_string;

// Shifting puts the high byte first on any machine: 0x1234 is appended as 12 34. The put helpers
// only append, so the order of their calls is the layout of the record.
void put_16(byte_string* bytes, uint16_t value)
{
    bytes->push_back(static_cast<uint8_t>(value >> 8));
    bytes->push_back(static_cast<uint8_t>(value));
}

// The high half goes first, so 0x01020304 is stored as 01 02 03 04.
void put_32(byte_string* bytes, uint32_t value)
{
    put_16(bytes, static_cast<uint16_t>(value >> 16));
    put_16(bytes, static_cast<uint16_t>(value));
}

void put_zeros(byte_string* bytes, size_t count)
{
    bytes->insert(bytes->end(), count, 0);
}

// The setup the tests record: one player, the first fields set.
game_setup make_setup(int16_t mode, tag map, uint32_t flags, int16_t local_player)
{
    // The empty braces zero every field not set below, which is what lets stored_setup write the
    // rest as runs of zeros. A value changed here must change there too.
    game_setup setup = {};
    setup.parameters.game_mode = mode;
    setup.parameters.game_type = 13;
    setup.parameters.game_flags = flags;
    setup.parameters.map = map;
    setup.parameters.difficulty = 2;
    setup.parameters.team_seed = 5;
    setup.parameters.team_limit = -1;
    setup.parameters.random_seed = 0x01020304;
    setup.player_count = 2;
    setup.local_player = local_player;
    // Only the two players in use get -1. The other slots stay zero, and stored_setup draws the
    // same line with its test for player < 2.
    setup.players[0].captain_identifier = -1;
    setup.players[1].captain_identifier = -1;
    setup.players[1].player_identifier = 1;
    return setup;
}

// The stored form of make_setup's setup, field by field.
byte_string stored_setup(int16_t mode, tag map, uint32_t flags, int16_t local_player)
{
    // The parts add up to 2556 bytes: 32 up to the planning time, 524 zeros, 4 for the two player
    // fields, 16 x 124 for the player slots and 12 zeros at the end.
    byte_string bytes;
    put_16(&bytes, static_cast<uint16_t>(mode));
    put_16(&bytes, 13);         // game type
    put_32(&bytes, flags);
    put_32(&bytes, 0);          // time limit
    put_32(&bytes, map);
    put_16(&bytes, 2);          // difficulty
    put_16(&bytes, 0);          // player limit
    put_16(&bytes, 5);          // team seed
    put_16(&bytes, 0xFFFF);     // team limit
    put_32(&bytes, 0x01020304); // random seed
    put_32(&bytes, 0);          // planning time
    put_zeros(&bytes, 8 + 2 + 2 + 512);
    put_16(&bytes, 2);          // player count
    put_16(&bytes, static_cast<uint16_t>(local_player));
    // All 16 slots are stored whatever the player count is. Each takes 124 bytes: 8 zeros, the
    // captain, the player id and 108 more zeros.
    for (uint32_t player = 0; player < 16; player++) {
        put_zeros(&bytes, 8);
        put_32(&bytes, player < 2 ? 0xFFFFFFFF : 0); // captain
        put_32(&bytes, player == 1 ? 1 : 0);         // player id
        put_zeros(&bytes, 124 - 16);
    }
    put_zeros(&bytes, 12);
    return bytes;
}

// A recording header as the writer lays it out, with no saved-game section.
byte_string stored_header(int32_t end_time, int32_t carried_units_size, const byte_string& setup)
{
    // Offsets count from the first byte of this header. Its 36 bytes of fields, the 2556 bytes of
    // setup and 8 closing zeros make 2600, which is where the first section after it would begin.
    byte_string bytes;
    put_16(&bytes, 3);                               // version
    put_16(&bytes, 0);                               // kind: film
    // The commands come after the carried units, so their start moves with that size. The tests
    // here pass 0, which puts the first block directly behind the header at 2600.
    put_32(&bytes, 2600 + carried_units_size);       // command start
    put_32(&bytes, static_cast<uint32_t>(end_time)); // end time
    put_32(&bytes, 2600);                            // saved-game offset
    put_32(&bytes, 0);                               // saved-game size
    put_32(&bytes, 2600);                            // carried-units offset
    put_32(&bytes, static_cast<uint32_t>(carried_units_size));
    put_32(&bytes, 2600 + carried_units_size);       // command data offset
    // This size is 0 even in files where blocks follow. The last block is known by the flag in its
    // own header instead.
    put_32(&bytes, 0);                               // command data size
    bytes.insert(bytes.end(), setup.begin(), setup.end());
    put_zeros(&bytes, 8);
    return bytes;
}

// The size counts the commands only, not these 8 bytes: commands of 12 and 8 bytes give size 20
// and count 2. The flag fills four bytes although it is only 0 or 1.
void put_block_header(byte_string* bytes, bool last, uint16_t size, uint16_t count)
{
    put_32(bytes, last ? 1 : 0);
    put_16(bytes, size);
    put_16(bytes, count);
}

// A command as stored: header big-endian, then payload bytes of one value.
void put_command(byte_string* bytes, uint16_t size, uint8_t type, uint8_t player, uint32_t time,
                 uint8_t payload = 0)
{
    put_16(bytes, size);
    bytes->push_back(type);
    bytes->push_back(player);
    put_32(bytes, time);
    // The size includes the 8 header bytes, so a command of 12 has 4 payload bytes and one of 8
    // has none. A size under 8 would wrap around to a huge count, because the subtraction is
    // unsigned.
    bytes->insert(bytes->end(), size - 8u, payload);
}

// The same command in machine order, as the tick loop hands it over.
command_buffer make_command(int16_t size, uint8_t type, uint8_t player, int32_t time,
                            uint8_t payload = 0)
{
    command_buffer buffer;
    buffer.header = {size, type, player, time};
    // The payload starts behind the header just set, and a size of 8 leaves nothing to fill. As in
    // put_command, the size must not be less than the header. Bytes past the size are not set
    // here.
    std::memset(buffer.bytes + sizeof(command_header), payload, size - sizeof(command_header));
    return buffer;
}

// The data of the last recording, without its 64-byte tag header.
byte_string read_last_recording(const temporary_folder& home)
{
    std::string file = read_file(home.join(".zorv/vosk2/recordings/last recording"));
    // A file too short for the tag header gives an empty string of bytes, since begin() + 64 would
    // lie past its end. The comparison in the test then fails in the ordinary way.
    return file.size() < 64 ? byte_string() : byte_string(file.begin() + 64, file.end());
}

// Runs body in a started program with the empty map loaded.
started_program_result run_with_empty_map(const temporary_folder&       home,
                                          const std::function<std::string()>& body)
{
    // The string the body returns arrives as body_result. Bodies therefore gather what they see
    // into text, and the tests check it, together with the files left under home, after the
    // program has ended.
    return run_in_started_program({"-s", "-c", "-w"}, home.path(), [&] {
        initialize_vosk_for_new_map(nullptr);
        return body();
    });
}

void start_network_recording()
{
    // These arguments must agree with the stored_setup call of the test that compares the file:
    // network mode is stored as 1 and the local player is 1.
    game_setup setup = make_setup(game_mode_network, 'demo', 0, 1);
    start_new_recording(&setup);
}

// Records count chat commands of 256 bytes from player 1: command n at time
// n, its payload bytes n.
void record_chats(int32_t count)
{
    // Eight chats make 8 x 256 = 2048 bytes and fill a block exactly; a ninth makes that block go
    // out. Callers choose their count by this: 8 stops at the edge, 9 leaves one chat buffered.
    for (int32_t command = 0; command < count; command++) {
        command_buffer chat = make_command(256, 10, 1, command, static_cast<uint8_t>(command));
        record_command(&chat);
    }
}

TEST(RecordingRecords, HaveTheSizesOfTheirLayouts)
{
    // 2600 is also the offset stored_header gives for the first section, so a record of another
    // size would shift everything behind it.
    EXPECT_EQ(byte_swap_program_size(recording_header_definition.codes), 2600);
    EXPECT_EQ(byte_swap_program_size(recording_block_header_definition.codes), 8);
}

TEST(Recording, AGameWritesItsHeaderItsCommandsAndAtTheEndItsEndTime)
{
    temporary_folder       home;
    started_program_result result = run_with_empty_map(home, [] {
        game_setup setup = make_setup(game_mode_single_player, 'demo', 0x4408C, 0);
        start_new_recording(&setup);
        command_buffer chat = make_command(12, 10, 0, 5, 0xAB);
        // A command of type 0 is not recorded. The block expected below holds 12 + 8 = 20 bytes in
        // 2 commands, where keeping this one would make 28 bytes in 3.
        command_buffer empty = make_command(8, 0, 0, 6);
        command_buffer alliance = make_command(8, 14, 255, 9);
        record_command(&chat);
        record_command(&empty);
        record_command(&alliance);
        // The end time is taken from the game time when the recording is disposed, not from the
        // last command: the header must say 300 although that command came at 9.
        current_game_data->game_time = 300;
        dispose_recording_for_map();
        // Asked after the dispose, this must be true even though no replay was ever opened.
        return std::string(replay_finished() ? "idle" : "busy");
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "idle");
    byte_string expected = stored_header(300, 0, stored_setup(2, 'demo', 0x4408C, 0));
    put_block_header(&expected, true, 20, 2);
    put_command(&expected, 12, 10, 0, 5, 0xAB);
    put_command(&expected, 8, 14, 255, 9);
    EXPECT_EQ(read_last_recording(home), expected);
}

TEST(Recording, ABlockFilledToExactly2048BytesIsWrittenWhenTheNextCommandComes)
{
    temporary_folder       home;
    started_program_result result = run_with_empty_map(home, [] {
        start_network_recording();
        record_chats(8);
        // The ninth command finds the block full, so it starts a second one. The file then has a
        // block of 2048 bytes without the last flag and a block of 8 bytes with it.
        command_buffer alliance = make_command(8, 14, 1, 8);
        record_command(&alliance);
        current_game_data->game_time = 8;
        dispose_recording_for_map();
        return std::string();
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    byte_string expected = stored_header(8, 0, stored_setup(1, 'demo', 0, 1));
    put_block_header(&expected, false, 2048, 8);
    for (uint32_t command = 0; command < 8; command++)
        put_command(&expected, 256, 10, 1, command, static_cast<uint8_t>(command));
    put_block_header(&expected, true, 8, 1);
    put_command(&expected, 8, 14, 1, 8);
    EXPECT_EQ(read_last_recording(home), expected);
}

TEST(Recording, ABlockThatCannotBeWrittenLosesTheCommandsThatFollowIt)
{
    temporary_folder       home;
    started_program_result result = run_with_empty_map(home, [] {
        start_network_recording();
        // The recording is found through its tag group, as the test holds no index for it.
        // Deleting that tag while the recording is open is what makes the later block write fail.
        tag_info query;
        initialize_tag_query(&query);
        query.group = 'reco';
        int32_t index;
        query_tags(&query, &index, 1);
        delete_local_tag(index);
        // Twenty chats go past two block boundaries, at the ninth and the seventeenth command, so
        // recording goes on well after the first write has failed.
        record_chats(20);
        // Ending a recording that failed midway must still work: the program has to exit with
        // status 0 and report idle.
        dispose_recording_for_map();
        return std::string(replay_finished() ? "idle" : "busy");
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "idle");
    EXPECT_NE(result.standard_error.find("couldn't write block header to recording"),
              std::string::npos);
}

TEST(Recording, OnlyNetworkAndSinglePlayerGamesOffTheTutorialAreRecorded)
{
    temporary_folder       home;
    started_program_result result = run_with_empty_map(home, [] {
        // The network game has to stay last. The counts are of recordings present so far, so a
        // recorded game placed earlier would show up in the lines of the games after it.
        const struct
        {
            const char* name;
            int16_t     mode;
            tag         map;
        } cases[] = {
            {"the background game", game_mode_background, 'demo'},
            {"a replay", game_mode_replay, 'demo'},
            {"the tutorial", game_mode_single_player, '00tm'},
            {"a network game", game_mode_network, 'demo'},
        };
        tag_info query;
        initialize_tag_query(&query);
        query.group = 'reco';
        // A null setup is accepted and leaves no recording, which gives the starting count of 0.
        start_new_recording(nullptr);
        // With no array to fill, query_tags is used only for the number of matching tags it
        // returns.
        std::string text = "none " + std::to_string(query_tags(&query, nullptr, -1)) + "\n";
        for (const auto& c : cases) {
            game_setup setup = make_setup(c.mode, c.map, 0, -1);
            start_new_recording(&setup);
            dispose_recording_for_map();
            text += std::string(c.name) + " " + std::to_string(query_tags(&query, nullptr, -1)) +
                    "\n";
        }
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "none 0\nthe background game 0\na replay 0\nthe tutorial 0\n"
                                  "a network game 1\n");
}

// A film of two blocks: commands at 3 and 10, then the last block with one
// at 25; the game ended at 40.
byte_string make_film(int16_t mode, uint32_t flags, int16_t local_player)
{
    // The end time of 40 lies well after the last command at 25, so a test can tell a limit set by
    // the commands from one set by the end of the game.
    byte_string film = stored_header(40, 0, stored_setup(mode, 'demo', flags, local_player));
    put_block_header(&film, false, 20, 2);
    put_command(&film, 12, 10, 1, 3, 0x55);
    put_command(&film, 8, 14, 0, 10);
    put_block_header(&film, true, 8, 1);
    put_command(&film, 8, 16, 1, 25);
    return film;
}

// Saves bytes as the film "film"; its tag id, or NONE_TAG.
tag save_film(const byte_string& film)
{
    int32_t index = create_local_tag('reco', "film", 3);
    // Failing to create the tag and failing to write it look the same to the caller: both give
    // NONE_TAG.
    if (index == -1 || !tag_file_write(&index, 0, static_cast<int32_t>(film.size()), film.data()))
        return NONE_TAG;
    // The file is closed before the tag is handed on, because open_recording then opens the film
    // by that tag.
    close_local_tag_file();
    return get_tag_id(index);
}

TEST(Replay, AFilmIsWatchedByAnObserverUnlessItKeepsSinglePlayerRules)
{
    temporary_folder       home;
    started_program_result result = run_with_empty_map(home, [] {
        const struct
        {
            int16_t  mode;
            uint32_t flags;
            int16_t  local_player;
        } cases[] = {
            {game_mode_network, game_flag_limited_visibility, 1},
            {game_mode_single_player, game_flag_limited_visibility, 0},
            {game_mode_network, game_flag_limited_visibility | game_flag_campaign_level, 1},
        };
        std::string text;
        for (const auto& c : cases) {
            game_setup setup = {};
            bool opened = open_recording(save_film(make_film(c.mode, c.flags, c.local_player)),
                                         &setup, true);
            // The first dispose belongs to the map that was loaded when the film was opened and
            // leaves the replay in place, so it can be questioned below. The second, at the end of
            // the loop, ends the replay before the next film is opened.
            dispose_recording_for_map();
            // Each line holds opened, mode, flags, local player and the two single-player answers.
            // The mode reads 0 for every film. Only the plain network film loses its flag and gets
            // local player -1; the others keep 4 and 132, that is 4 + 128, and their own player.
            text += std::to_string(opened) + " " + std::to_string(setup.parameters.game_mode) +
                    " " + std::to_string(setup.parameters.game_flags) + " " +
                    std::to_string(setup.local_player) + " " +
                    std::to_string(replay_is_single_player()) + " " +
                    std::to_string(replay_recorded_single_player()) + "\n";
            dispose_recording_for_map();
        }
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "1 0 0 -1 0 0\n1 0 4 0 1 1\n1 0 132 1 1 0\n");
}

TEST(Replay, BlocksAreReadAFrameAtATimeAndTheHorizonStaysWithinThem)
{
    temporary_folder       home;
    started_program_result result = run_with_empty_map(home, [] {
        game_setup setup = {};
        if (!open_recording(save_film(make_film(game_mode_network, 0, -1)), &setup, true))
            return std::string("not opened");
        dispose_recording_for_map(); // the menu's map goes, the replay starts
        // The game data starts from the setup that open_recording filled in. The queues are
        // emptied next, so that what is dequeued at the end comes from the film alone.
        initialize_game_data(&setup);
        reset_command_queues();
        std::string text;
        // Nothing here moves the game time on, so the horizon changes only with the ticks asked
        // for and the blocks read. Asking for 20 gives 10, the time of the last command in the
        // first block; asking for 100 gives 40, the end time.
        for (int32_t ticks : {4, 20, 100}) {
            read_replay_commands(ticks);
            text += "horizon " + std::to_string(current_game_data->ticks_available) + "\n";
        }
        text += replay_finished() ? "finished\n" : "running\n";
        // Having read every block does not finish a replay. It still counts as running until the
        // game time reaches the end time of 40.
        current_game_data->game_time = 40;
        read_replay_commands(4);
        text += replay_finished() ? "finished\n" : "running\n";
        // The limit of 100 lies past the last command at 25, so the loop drains the queue until it
        // returns null. The commands must come out in film order with size, type, player and time
        // in machine order again.
        while (const command_header* command = dequeue_incoming_command(100))
            text += std::to_string(command->size) + " " + std::to_string(command->type) + " " +
                    std::to_string(command->player) + " " + std::to_string(command->time) + "\n";
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    // The first frame knows no command yet; the second may run up to the
    // last command read (10), not 20 ticks; once the last block is in, up to
    // the end time.
    EXPECT_EQ(result.body_result, "horizon 0\nhorizon 10\nhorizon 40\nrunning\nfinished\n"
                                  "12 10 1 3\n8 14 0 10\n8 16 1 25\n");
}

// ---- Saved games ----

TEST(SavedGameRecords, HaveTheSizesOfTheirLayouts)
{
    // The layout is 24 bytes for thumbnail size, camera, format and zoom, ten history entries of
    // 258 bytes, and 4 bytes for the line count and padding: 24 + 2580 + 4 = 2608.
    EXPECT_EQ(byte_swap_program_size(saved_game_header_definition.codes), 2608);
}

// A 32-bit picture becomes format 1; a 16-bit one keeps its format; the
// thumbnail is big-endian.
TEST(Snapshot, PixelsBecomeTheThumbnailsFormatBigEndian)
{
    // From 32 bits each colour keeps its top five bits, green included. Full green thus becomes 31
    // << 6 = 0x07C0 and white 0xFFDF, not 0x07E0 and 0xFFFF, while 0x070707 drops to 0. Pixels
    // that already have 16 bits pass through unchanged.
    const struct
    {
        int16_t               format;
        std::vector<uint32_t> pixels;
        int16_t               thumbnail_format;
        std::vector<uint16_t> expected;
    } cases[] = {
        {pixel_format_32,
         {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF, 0x00070707, 0x00F8FCF8},
         pixel_format_16_565,
         {0xF800, 0x07C0, 0x001F, 0xFFDF, 0x0000, 0xFFDF}},
        {pixel_format_16_555, {0x7C00, 0x03E0, 0x001F, 0x7FFF, 0x1234, 0x0001}, pixel_format_16_555,
         {0x7C00, 0x03E0, 0x001F, 0x7FFF, 0x1234, 0x0001}},
        {pixel_format_16_565, {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x8421, 0x0020}, pixel_format_16_565,
         {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x8421, 0x0020}},
    };
    for (const auto& c : cases) {
        int16_t      bytes = bytes_per_pixel_of_format(c.format);
        // The row size is exactly three pixels, 12 or 6 bytes, with no padding.
        bitmap_data* picture = new_bitmap(3, 2, static_cast<int16_t>(3 * bytes), c.format, 0);
        ASSERT_NE(picture, nullptr);
        for (int32_t n = 0; n < 6; n++) {
            // Six pixels fill two rows of three: n = 4 is row 1, column 1.
            uint8_t* row = bitmap_row_address(picture, n / 3);
            if (bytes == 4)
                std::memcpy(row + 4 * (n % 3), &c.pixels[n], 4);
            else {
                uint16_t pixel = static_cast<uint16_t>(c.pixels[n]);
                std::memcpy(row + 2 * (n % 3), &pixel, 2);
            }
        }
        uint8_t thumbnail[12];
        // Starts at a value no case expects, so the test notices if the format is not set.
        int16_t format = -1;
        copy_snapshot_pixels(picture, thumbnail, &format);
        dispose_bitmap(picture);
        EXPECT_EQ(format, c.thumbnail_format) << c.format;
        for (int32_t n = 0; n < 6; n++)
            EXPECT_EQ(read_big_endian_16(thumbnail + 2 * n), c.expected[n]) << c.format << " " << n;
    }
}

TEST(Snapshot, ByteSwapTurnsTwoBytePixelsAndFourBytePixels)
{
    const struct
    {
        int16_t              format;
        std::vector<uint8_t> swapped;
    } cases[] = {
        {pixel_format_16_555, {2, 1, 4, 3, 6, 5, 8, 7}},
        {pixel_format_16_565, {2, 1, 4, 3, 6, 5, 8, 7}},
        {pixel_format_32, {4, 3, 2, 1, 8, 7, 6, 5}},
    };
    for (const auto& c : cases) {
        uint8_t pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        // The same 8 bytes are taken as 4 x 1 pixels of two bytes or 2 x 1 pixels of four, and are
        // swapped in place.
        byte_swap_snapshot(pixels, c.format == pixel_format_32 ? 2 : 4, 1, c.format);
        EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 8), c.swapped) << c.format;
    }
}

// The data of a saved game, without its 64-byte tag header.
byte_string read_saved_game(const temporary_folder& home, const std::string& name)
{
    std::string file = read_file(home.join(".zorv/vosk2/saved games/" + name));
    return file.size() < 64 ? byte_string() : byte_string(file.begin() + 64, file.end());
}

// A game recorded for a while: a first block written (8 chats), one chat
// buffered, saved at 4000 with a thumbnail of bytes n & 0xFF, the camera at
// (0x12345, 0x23456) facing 0x1234 zoomed 0x4000, and two history lines.
std::string save_scripted_game()
{
    game_setup setup = make_setup(game_mode_single_player, 'demo', 0, 0);
    start_new_recording(&setup);
    // The ninth chat sends the first block of eight to the file and stays in the buffer itself, so
    // the save has to gather commands from both places.
    record_chats(9);
    observer_location camera = {{0x12345, 0x23456}, 0x1234};
    set_observer_position(&camera, 0x4000);
    // The entries past the two lines set below stay zero, and the expected file has 8 x 258 zero
    // bytes for them.
    message_history_entry history[message_history_length] = {};
    history[0] = {-1, "first line"};
    history[1] = {-1, "second line"};
    set_message_history(history, 2);
    current_game_data->game_time = 4000;
    std::vector<uint8_t> pixels(160 * 120 * 2);
    for (size_t n = 0; n < pixels.size(); n++)
        pixels[n] = static_cast<uint8_t>(n);
    int32_t index = create_local_tag('save', "fixture", 3);
    bool    written = write_saved_game(index, pixels.data(), pixel_format_16_565);
    std::string text = std::string(written ? "written" : "failed") + " last " +
                       std::to_string(last_saved_game_exists()) + " " +
                       get_last_saved_game_name();
    // The recording goes on with its buffered chat.
    command_buffer alliance = make_command(8, 14, 1, 4001);
    record_command(&alliance);
    // Later than the 4000 of the save, so the saved game and the finished recording must carry
    // different end times.
    current_game_data->game_time = 4100;
    dispose_recording_for_map();
    return text;
}

TEST(SavedGame, HoldsTheGameSoFarBehindItsThumbnailAndTheCameraAndMessages)
{
    temporary_folder       home;
    started_program_result result = run_with_empty_map(home, [] { return save_scripted_game(); });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "written last 1 fixture");

    byte_string expected;
    put_16(&expected, 3);     // version
    put_16(&expected, 1);     // kind: saved game
    put_32(&expected, 43608); // command start
    put_32(&expected, 4000);  // time of saving
    put_32(&expected, 2600);  // saved-game section
    put_32(&expected, 41008); // its size: 2608 + 160 x 120 x 2
    put_32(&expected, 43608); // carried units
    put_32(&expected, 0);     // their size
    put_32(&expected, 43608); // command data offset
    put_32(&expected, 0);     // command data size
    byte_string setup = stored_setup(2, 'demo', 0, 0);
    expected.insert(expected.end(), setup.begin(), setup.end());
    put_zeros(&expected, 8);
    // The size checks test the expected bytes themselves. A slip in building them stops the test
    // here, at the part that is wrong, and not in a comparison of some 45000 bytes.
    ASSERT_EQ(expected.size(), 2600u);
    put_16(&expected, 160);
    put_16(&expected, 120);
    put_32(&expected, 0x12345); // camera x
    put_32(&expected, 0x23456); // camera y
    put_16(&expected, 0x1234);  // facing
    put_zeros(&expected, 2);
    put_16(&expected, 1); // pixel format
    put_zeros(&expected, 2);
    put_32(&expected, 0x4000); // zoom
    for (const char* line : {"first line", "second line"}) {
        // An entry is 258 bytes: the -1 of the history entry as FF FF, then the text padded with
        // zeros to 256.
        put_16(&expected, 0xFFFF);
        byte_string text(256, 0);
        std::memcpy(text.data(), line, std::strlen(line));
        expected.insert(expected.end(), text.begin(), text.end());
    }
    put_zeros(&expected, 8 * 258);
    put_16(&expected, 2); // history lines
    put_zeros(&expected, 2);
    ASSERT_EQ(expected.size(), 5208u);
    for (size_t n = 0; n < 160 * 120 * 2; n++)
        expected.push_back(static_cast<uint8_t>(n));
    ASSERT_EQ(expected.size(), 43608u);
    put_block_header(&expected, false, 2048, 8);
    for (uint32_t command = 0; command < 8; command++)
        put_command(&expected, 256, 10, 1, command, static_cast<uint8_t>(command));
    // In the saved game the buffered chat is closed off as a last block of its own, although the
    // recording is still going on.
    put_block_header(&expected, true, 256, 1);
    put_command(&expected, 256, 10, 1, 8, 8);
    EXPECT_EQ(read_saved_game(home, "fixture"), expected);

    // The last recording still holds the whole game: the buffered chat was
    // kept for it.
    byte_string film = stored_header(4100, 0, stored_setup(2, 'demo', 0, 0));
    put_block_header(&film, false, 2048, 8);
    for (uint32_t command = 0; command < 8; command++)
        put_command(&film, 256, 10, 1, command, static_cast<uint8_t>(command));
    // Here the same chat shares its block with the command recorded after the save: 256 + 8 = 264
    // bytes in 2 commands. Saving must neither empty the buffer nor put a last flag into the
    // recording.
    put_block_header(&film, true, 264, 2);
    put_command(&film, 256, 10, 1, 8, 8);
    put_command(&film, 8, 14, 1, 4001);
    EXPECT_EQ(read_last_recording(home), film);
}

} // namespace
} // namespace recording_file
