/*
 * Writes the commands of a running game into a 'reco' tag block by block, and feeds such a tag or
 * a saved game back into the command queue to be simulated again. One heap record holds the state,
 * block buffer and offset for both directions, so a game is either recorded or replayed. A tag
 * holds a header, a saved-game section that may be empty, the carried units and the blocks, the
 * last one flagged. A saved game is the recording so far plus camera, messages and thumbnail;
 * loading it replays up to its end time and then continues as a new recording.
 */
#include "game/recording.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/errors.h"
#include "base/memory_blocks.h"
#include "base/stand_ins.h"
#include "game/command_queues.h"
#include "game/commands.h"
#include "game/main_menu.h"
#include "game/recording_dialogs.h"
#include "game/shell.h"
#include "render/landscape.h"
#include "render/render.h"
#include "shapes/bitmaps.h"
#include "shapes/shading_tables.h"
#include "tags/local_tags.h"
#include "tags/string_lists.h"
#include "tags/tag_files.h"
#include "units/monster_commands.h"
#include "units/monster_initializers.h"

constexpr tag recording_group = 'reco';
constexpr tag saved_game_group = 'save';
constexpr tag recording_names = 'inrf'; // entry 0 names the last recording
constexpr tag tutorial_map = '00tm';

// The setup is passed over here as one run of bytes, and byte_swap_recording_header converts it in
// a second step. Using these codes alone leaves the setup in the other byte order.
static const byte_swap_code recording_header_codes[] = {
    _begin_bs_array, 1,
    _2byte, _2byte,                 // version, kind
    _4byte, _4byte, _4byte, _4byte, // command start, end time, saved-game offset and size
    _4byte, _4byte, _4byte, _4byte, // carried-units offset and size, command offset and size
    static_cast<byte_swap_code>(sizeof(game_setup)), // converted by byte_swap_game_setup
    _4byte, _4byte,
    _end_bs_array};

const byte_swap_definition recording_header_definition = {
    "recording header", sizeof(recording_header), recording_header_codes};

static const byte_swap_code recording_block_header_codes[] = {
    _begin_bs_array, 1, _4byte, _2byte, _2byte, _end_bs_array}; // flags, size, command count

const byte_swap_definition recording_block_header_definition = {
    "recording block header", sizeof(recording_block_header), recording_block_header_codes};

// clang-format off
static const byte_swap_code saved_game_header_codes[] = {
    _begin_bs_array, 1,
    _2byte, _2byte,            // snapshot width and height
    _4byte, _4byte, _2byte, 2, // camera x, y, facing
    _2byte, 2,                 // snapshot pixel format
    _4byte,                    // camera zoom
    _begin_bs_array, message_history_length,
        _2byte, message_history_text_size, // player, text
    _end_bs_array,
    _2byte, 2,                 // history count
    _end_bs_array};
// clang-format on

const byte_swap_definition saved_game_header_definition = {
    "saved game header", sizeof(saved_game_header), saved_game_header_codes};

// Allocated once by initialize_recording, which must have run before the functions below use it.
// The state decides which fields count: the buffered counts while recording, the end time, horizon
// and last stamp while replaying. The buffer, group, tag id and offset serve both.
struct recording_globals
{
    int16_t  state;                     // recording_state
    // While recording it collects commands not yet written, their headers already in stored order.
    // While replaying or copying a saved game it is working space for the block just read.
    uint8_t* buffer;                    // one block of commands
    int16_t  buffered_bytes;
    int16_t  buffered_commands;
    tag      group;                     // of the tag recorded or replayed
    tag      tag_id;
    int32_t  offset;                    // where the next block is written or read
    tag      last_saved_game;           // NONE_TAG when none
    int32_t  single_player_replay;      // the replay keeps single-player rules
    int32_t  recorded_as_single_player;
    int32_t  end_time;                  // the replay's end
    // A replay does not raise ticks_available beyond this, since commands for later ticks may
    // still be unread. Once the last block has been read it becomes end_time.
    int32_t  replay_horizon;            // game time of the last command read
    // Kept apart from replay_horizon, which the last block overwrites with end_time. Commands may
    // be stamped later than the end, and continuing a saved game needs that latest stamp.
    int32_t  last_command_time;         // the latest stamp among the commands read
    char     last_saved_game_name[maximum_tag_name_length + 1];
};

static recording_globals* recording = nullptr;

void initialize_recording()
{
    recording = static_cast<recording_globals*>(allocate_block(sizeof(recording_globals)));
    if (!recording) {
        report_error(error_out_of_memory, "recording", __LINE__,
                     "couldn't allocate recording globals");
        return;
    }
    *recording = {};
    recording->buffer = static_cast<uint8_t*>(allocate_block(maximum_recording_block_size));
    if (!recording->buffer)
        report_error(error_out_of_memory, "recording", __LINE__,
                     "couldn't allocate recording buffer");
    recording->state = recording_idle;
    recording->group = recording_group;
    recording->tag_id = NONE_TAG;
    forget_last_saved_game();
    // A program that exits in the middle of a game would otherwise leave the recording without its
    // flagged last block and with the end time of 0 it was created with.
    std::atexit(finish_recording_at_exit);
}

// Clears the tag and the name together, so last_saved_game_exists answers false and
// open_last_saved_game starts a level instead.
void forget_last_saved_game()
{
    recording->last_saved_game = NONE_TAG;
    recording->last_saved_game_name[0] = '\0';
}

// ---- Headers ----

static void byte_swap_recording_header(recording_header* header)
{
    byte_swap_data(recording_header_definition.name, header, recording_header_definition.size, 1,
                   recording_header_definition.codes);
    byte_swap_game_setup(&header->setup);
}

// A tag without info counts as empty, so recording_holds then refuses every range except zero
// bytes at offset 0.
static int32_t get_tag_data_size(int32_t tag_index)
{
    tag_info info;
    return get_tag_info(tag_index, &info) ? info.size : 0;
}

// Whether the tag's data holds size bytes at offset; what a recording's
// headers claim is checked against it before anything is read.
static bool recording_holds(int32_t tag_index, int64_t offset, int64_t size)
{
    // The 64-bit arguments keep the sum of two 32-bit header fields from overflowing. Offset
    // 0x7FFFFFF0 with size 0x20 gives 0x80000010, which is larger than any 32-bit tag size and so
    // is refused.
    return offset >= 0 && size >= 0 && offset + size <= get_tag_data_size(tag_index);
}

static void report_damaged_recording(int32_t tag_index, const char* part, int64_t offset)
{
    report_error(error_data_corrupted, "recording", __LINE__,
                 "recording '%s' is damaged: %s at offset 0x%x does not fit its %d bytes",
                 get_tag_name(tag_index), part, static_cast<unsigned>(offset),
                 get_tag_data_size(tag_index));
}

// The version is looked at only after the conversion, as it means nothing before. An older version
// passes and a higher one is refused. Offsets and sizes are not compared with the tag here;
// check_recording_layout and read_saved_game_preview do that for the parts they use.
bool read_recording_header(int32_t tag_index, recording_header* header)
{
    if (!recording_holds(tag_index, 0, sizeof *header)) {
        report_damaged_recording(tag_index, "the header", 0);
        return false;
    }
    if (!tag_file_read(tag_index, 0, sizeof *header, header)) {
        report_error(error_file_read, "recording", __LINE__,
                     "couldn't new game data from recording '%s'", get_tag_name(tag_index));
        return false;
    }
    byte_swap_recording_header(header);
    if (header->version > recording_version) {
        report_error(error_file_read, "recording", __LINE__,
                     "recording '%s' is not the latest version. (%d != %d)",
                     get_tag_name(tag_index), header->version, recording_version);
        return false;
    }
    return true;
}

// Lays the parts out one after another from their sizes: saved-game section, carried units,
// command data, then the blocks. With a 500-byte section, 200 bytes of units and no command data,
// the units start 500 bytes behind the header and the blocks 700. A new recording passes a section
// size of 0, so its units follow the header directly. Only the local copy of the setup is
// converted; the caller's stays in machine order.
bool write_recording_header(int32_t* tag_index, int16_t kind, const game_setup* setup,
                            int32_t game_time, int32_t carried_units_size,
                            int32_t command_data_size, int32_t saved_game_size)
{
    recording_header header = {};
    header.version = recording_version;
    header.kind = kind;
    header.end_time = game_time;
    header.saved_game_offset = sizeof(recording_header);
    header.saved_game_size = saved_game_size;
    header.carried_units_offset = header.saved_game_offset + saved_game_size;
    header.carried_units_size = carried_units_size;
    header.command_data_offset = header.carried_units_offset + carried_units_size;
    header.command_data_size = command_data_size;
    header.command_start = header.command_data_offset + command_data_size;
    header.setup = *setup;
    byte_swap_recording_header(&header);
    if (tag_file_write(tag_index, 0, sizeof header, &header))
        return true;
    report_error(error_file_write, "recording", __LINE__,
                 "couldn't write new game data to recording");
    return false;
}

// ---- Recording ----

static bool is_recorded_game(const game_setup* setup)
{
    // A replay runs as game_mode_replay, so it is not recorded again. The tutorial map is left out
    // whatever the mode.
    int16_t mode = setup->parameters.game_mode;
    return (mode == game_mode_network || mode == game_mode_single_player) &&
           setup->parameters.map != tutorial_map;
}

// start_new_recording has already called pack_monster_initializers with null to learn the size for
// the header; this call fills a block of that size. Both must see the same units, because the
// header has by then fixed where the command blocks begin.
static bool write_carried_units(int32_t* tag_index, const recording_header* header)
{
    int32_t size = header->carried_units_size;
    if (size == 0)
        return true;
    void* units = allocate_block(size);
    bool  written = false;
    if (units) {
        pack_monster_initializers(units, &size);
        written = tag_file_write(tag_index, header->carried_units_offset, size, units);
        free_block(units);
    }
    if (!written)
        report_error(error_file_write, "recording", __LINE__,
                     "Unable to write the monster_initializers");
    return written;
}

// The state changes only after the header and the units are written, so a failure leaves it as it
// was. There is no return value; continue_saved_game_as_recording tests the state to learn the
// outcome.
void start_new_recording(const game_setup* setup)
{
    if (!setup || !is_recorded_game(setup))
        return;
    int16_t names = load_string_list(recording_names);
    int32_t index = create_local_tag(recording_group, get_string_list_text(names, 0),
                                     recording_version);
    if (index == -1) {
        report_error(error_file_create, "recording", __LINE__, "couldn't create new recording");
        return;
    }
    int32_t carried_units_size = 0;
    pack_monster_initializers(nullptr, &carried_units_size);
    recording_header header;
    // The header is read back because write_recording_header works out the offsets itself, and
    // both the carried units and the first block need them.
    if (!write_recording_header(&index, recording_kind_film, setup, 0, carried_units_size, 0, 0) ||
        !read_recording_header(index, &header) || !write_carried_units(&index, &header))
        return;
    recording->state = recording_in_progress;
    recording->group = recording_group;
    recording->tag_id = get_tag_id(index);
    recording->offset = header.command_start;
    recording->buffered_bytes = 0;
    recording->buffered_commands = 0;
}

// Appends a copy of the command and converts only the copy's header, so the caller's command is
// unchanged and its body is stored as passed. A command that does not fit first sends the buffer
// out as a block. If the limit were 1000 bytes, with 980 buffered and a command of 40, the 980
// bytes would be written and the command would start the next block.
void record_command(const void* command)
{
    if (recording->state != recording_in_progress)
        return;
    command_header header;
    std::memcpy(&header, command, sizeof header);
    if (header.type == monster_command_empty)
        return;
    // Commands relayed by peers come here too; a block holds whole commands.
    if (header.size < int16_t{sizeof header} || header.size > maximum_recording_block_size) {
        print_warning("### a command of %d bytes cannot be recorded", header.size);
        return;
    }
    if (recording->buffered_bytes + header.size > maximum_recording_block_size)
        flush_recording_block(false);
    // A block that could not be written still fills the buffer.
    if (recording->buffered_bytes + header.size > maximum_recording_block_size)
        return;
    uint8_t* end = recording->buffer + recording->buffered_bytes;
    std::memcpy(end, command, static_cast<size_t>(header.size));
    byte_swap_command_header(end);
    recording->buffered_bytes = static_cast<int16_t>(recording->buffered_bytes + header.size);
    recording->buffered_commands++;
}

// The header read back with the current game time as the recording's end.
static void write_recording_end_time(int32_t* tag_index)
{
    recording_header header;
    // Writing again from the same three sizes gives the same offsets, so the blocks already in the
    // tag stay where the header says they are.
    if (read_recording_header(*tag_index, &header))
        write_recording_header(tag_index, header.kind, &header.setup,
                               current_game_data->game_time, header.carried_units_size,
                               header.command_data_size, header.saved_game_size);
}

// An empty buffer is skipped unless last is set: a replay looks for the flagged block, so one is
// written even with no commands in it. The offset and the counts move on only after both writes
// succeed. After a failure the commands stay buffered and the next flush starts at the same
// offset.
void flush_recording_block(bool last)
{
    if (!last && recording->buffered_bytes == 0)
        return;
    int32_t                index = find_tag(recording->group, recording->tag_id);
    recording_block_header block = {last ? recording_block_last : 0u, recording->buffered_bytes,
                                    recording->buffered_commands};
    if (!tag_file_write_byte_swapped(&index, recording->offset, sizeof block, 1, &block,
                                     recording_block_header_codes)) {
        report_error(error_file_write, "recording", __LINE__,
                     "couldn't write block header to recording");
        return;
    }
    if (block.size > 0 && !tag_file_write(&index, recording->offset + int32_t{sizeof block},
                                          block.size, recording->buffer)) {
        report_error(error_file_write, "recording", __LINE__,
                     "couldn't write command data to recording");
        return;
    }
    // The 8-byte block header counts too: a block of 300 bytes written at offset 1000 puts the
    // next one at 1308.
    recording->offset += int32_t{sizeof block} + block.size;
    if (last)
        write_recording_end_time(&index);
    recording->buffered_bytes = 0;
    recording->buffered_commands = 0;
}

// Each caller first checks that a recording is in progress, since the flush needs its tag. The
// last block and the end time must be written before the tag file is closed.
static void finish_recording()
{
    flush_recording_block(true);
    close_local_tag_file();
    recording->state = recording_idle;
}

// The first disposal after open_recording does not end the replay but starts it, and
// read_replay_commands reads no block before then. The next disposal finds the replay running or
// finished and makes the state idle.
void dispose_recording_for_map()
{
    switch (recording->state) {
    case recording_in_progress:
        finish_recording();
        break;
    case recording_replay_opened:
        recording->state = recording_replaying;
        break;
    default:
        recording->state = recording_idle;
        break;
    }
}

void finish_recording_at_exit()
{
    // When the map's disposal has already finished the recording the state is idle, so no second
    // last block is written.
    if (recording && recording->state == recording_in_progress)
        finish_recording();
}

// ---- Replaying ----

// The sizes and offsets a header claims, checked against the tag: a
// recording may come from anywhere.
static bool check_recording_layout(int32_t tag_index, const recording_header* header)
{
    // Carried units must be whole records, no more than the maximum, and lie behind the header.
    // restore_carried_units relies on this when it allocates and unpacks them.
    int32_t units_size = header->carried_units_size;
    if (units_size < 0 || units_size % monster_initializer_size != 0 ||
        units_size > maximum_monster_initializers * monster_initializer_size ||
        header->carried_units_offset < int32_t{sizeof *header} ||
        !recording_holds(tag_index, header->carried_units_offset, units_size)) {
        report_damaged_recording(tag_index, "the carried units", header->carried_units_offset);
        return false;
    }
    // The header does not tell the total size of the blocks, so only their start is checked, with
    // a size of 0. It may even equal the tag's size here; read_replay_block checks each block by
    // itself.
    if (header->command_start < int32_t{sizeof *header} ||
        !recording_holds(tag_index, header->command_start, 0) || header->end_time < 0) {
        report_damaged_recording(tag_index, "the commands", header->command_start);
        return false;
    }
    return true;
}

// Expects a size that check_recording_layout has accepted. With no units stored the current list
// is cleared, so that units left from an earlier game do not enter this one.
static bool restore_carried_units(int32_t tag_index, const recording_header* header)
{
    int32_t size = header->carried_units_size;
    if (size == 0) {
        clear_monster_initializers();
        return true;
    }
    void* units = allocate_block(size);
    if (!units) {
        report_error(error_out_of_memory, "recording", __LINE__,
                     "couldn't allocate #%d bytes for carried units", size);
        return false;
    }
    bool read = tag_file_read(tag_index, header->carried_units_offset, size, units);
    if (read)
        unpack_monster_initializers(units, size);
    else
        report_error(error_file_read, "recording", __LINE__,
                     "couldn't read the carried units of recording '%s'", get_tag_name(tag_index));
    free_block(units);
    return read;
}

// A replay is watched by an observer who sees everything, unless it keeps
// single-player rules.
static void adjust_setup_for_playback(game_setup* setup)
{
    // The recorded mode must be noted before game_mode is overwritten below. A network game on a
    // campaign level keeps single-player rules too, though replay_recorded_single_player answers
    // false for it.
    new_game_parameters& parameters = setup->parameters;
    recording->recorded_as_single_player = parameters.game_mode == game_mode_single_player;
    recording->single_player_replay = parameters.game_mode == game_mode_single_player ||
                                      (parameters.game_flags & game_flag_campaign_level);
    parameters.game_mode = game_mode_replay;
    if (!recording->single_player_replay) {
        parameters.game_flags &= ~game_flag_limited_visibility;
        setup->local_player = -1;
    }
}

// Opens a recording or, with is_replay false, a saved game. Restoring the carried units comes last
// among the checks because it changes game state, and it needs the layout check before it. The
// caller's setup and the replay fields are set only when all have passed. No block is read yet:
// the state waits for dispose_recording_for_map.
bool open_recording(tag tag_id, game_setup* setup, bool is_replay)
{
    tag     group = is_replay ? recording_group : saved_game_group;
    int32_t index = find_tag(group, tag_id);
    if (index == -1) {
        report_error(error_file_open, "recording", __LINE__, "couldn't open recording tag '%s'",
                     tag_to_string(tag_id));
        return false;
    }
    recording_header header;
    if (!read_recording_header(index, &header) || !check_recording_layout(index, &header) ||
        !validate_game_setup(&header.setup) || !restore_carried_units(index, &header))
        return false;
    *setup = header.setup;
    adjust_setup_for_playback(setup);
    recording->state = recording_replay_opened;
    recording->group = group;
    recording->tag_id = tag_id;
    recording->offset = header.command_start;
    recording->end_time = header.end_time;
    recording->replay_horizon = 0;
    recording->last_command_time = 0;
    return true;
}

// The replay cannot go on; the game goes back to the menu.
static void refuse_damaged_replay(int32_t tag_index, const char* part, int64_t offset)
{
    report_damaged_recording(tag_index, part, offset);
    // Set before quitting, so that replay_finished already answers true while the game is being
    // left.
    recording->state = recording_replay_finished;
    quit_current_game();
}

// Whether count commands, each with a header in stored order, make up
// exactly size bytes.
static bool holds_whole_commands(const uint8_t* commands, int32_t size, int32_t count)
{
    // The size is the first 16-bit field of each header and is still big-endian here. Commands of
    // 24 and 40 bytes with a count of 2 move the position to 24 and then 64, so only a block of 64
    // bytes passes. An empty block with a count of 0 passes too.
    int32_t position = 0;
    for (int32_t command = 0; command < count; command++) {
        if (size - position < int32_t{sizeof(command_header)})
            return false;
        int16_t command_size = static_cast<int16_t>(read_big_endian_16(commands + position));
        if (command_size < int16_t{sizeof(command_header)} || command_size > size - position)
            return false;
        position += command_size;
    }
    return position == size;
}

// Needs a block that holds_whole_commands has accepted: it steps by header.size unchecked, and a
// size of 0 would loop forever. Each header is converted inside the buffer before the command is
// queued. read_replay_commands has made sure that the incoming queue has room for a full block.
static void queue_replay_commands(int32_t size)
{
    for (int32_t position = 0; position < size;) {
        uint8_t* command = recording->buffer + position;
        byte_swap_command_header(command);
        command_header header;
        std::memcpy(&header, command, sizeof header);
        enqueue_incoming_command(command);
        recording->replay_horizon = std::max(recording->replay_horizon, header.time);
        recording->last_command_time = std::max(recording->last_command_time, header.time);
        position += header.size;
    }
}

// Nothing is queued until the whole block has passed its checks, and the shared offset moves on
// only after the queueing. A block that does not fit goes through refuse_damaged_replay, which
// also quits the game; a failed read only marks the replay finished.
static void read_replay_block()
{
    int32_t                index = find_tag(recording->group, recording->tag_id);
    int32_t                offset = recording->offset;
    recording_block_header block;
    if (!recording_holds(index, offset, sizeof block)) {
        refuse_damaged_replay(index, "a block header", offset);
        return;
    }
    if (!tag_file_read(index, offset, sizeof block, &block)) {
        report_error(error_file_read, "recording", __LINE__,
                     "couldn't read block header from replay '%s' offset: 0x%x size to read: %d "
                     "size got: %d",
                     get_tag_name(index), static_cast<unsigned>(offset),
                     static_cast<int>(sizeof block), static_cast<int>(sizeof block));
        recording->state = recording_replay_finished;
        return;
    }
    byte_swap_data(recording_block_header_definition.name, &block, sizeof block, 1,
                   recording_block_header_codes);
    offset += sizeof block;
    if (block.size < 0 || block.size > maximum_recording_block_size || block.command_count < 0 ||
        !recording_holds(index, offset, block.size)) {
        refuse_damaged_replay(index, "a block", offset);
        return;
    }
    if (!tag_file_read(index, offset, block.size, recording->buffer)) {
        report_error(error_file_read, "recording", __LINE__,
                     "couldn't read command data from replay '%s'", get_tag_name(index));
        recording->state = recording_replay_finished;
        return;
    }
    if (!holds_whole_commands(recording->buffer, block.size, block.command_count)) {
        refuse_damaged_replay(index, "the commands of a block", offset);
        return;
    }
    queue_replay_commands(block.size);
    recording->offset = offset + block.size;
    // The ticks after the last command must run too. With the last command at 950 and an end time
    // of 1000, the horizon would otherwise stay at 950 and the end would not be reached. Where
    // commands are stamped beyond the end, this pulls the horizon back to it.
    if (block.flags & recording_block_last) {
        recording->state = recording_last_block_read;
        recording->replay_horizon = recording->end_time;
    }
}

// ---- Continuing a saved game ----

// Copies the saved game's blocks, from its first, behind the new last
// recording's header, each marked as not the last; false after a failure.
static bool copy_saved_game_blocks(int32_t saved_index, int32_t offset)
{
    // start_new_recording has just run, so tag_id names the new recording and offset its first
    // block. Its buffered counts are 0, which leaves the buffer free to carry the blocks across.
    int32_t index = find_tag(recording_group, recording->tag_id);
    for (;;) {
        recording_block_header block;
        if (!recording_holds(saved_index, offset, sizeof block) ||
            !tag_file_read(saved_index, offset, sizeof block, &block)) {
            report_error(error_file_read, "recording", __LINE__,
                         "couldn't read block header from last recording");
            return false;
        }
        byte_swap_data(recording_block_header_definition.name, &block, sizeof block, 1,
                       recording_block_header_codes);
        offset += sizeof block;
        bool last = (block.flags & recording_block_last) != 0;
        // The continued game adds more blocks behind this one, and a replay would stop here if the
        // flag stayed.
        block.flags &= ~recording_block_last;
        if (block.size < 0 || block.size > maximum_recording_block_size ||
            !recording_holds(saved_index, offset, block.size) ||
            !tag_file_read(saved_index, offset, block.size, recording->buffer)) {
            report_error(error_file_read, "recording", __LINE__,
                         "couldn't read commands from last recording");
            return false;
        }
        if (!tag_file_write_byte_swapped(&index, recording->offset, sizeof block, 1, &block,
                                         recording_block_header_codes)) {
            report_error(error_file_write, "recording", __LINE__,
                         "couldn't write block header to last recording");
            return false;
        }
        if (block.size > 0 && !tag_file_write(&index, recording->offset + int32_t{sizeof block},
                                              block.size, recording->buffer)) {
            report_error(error_file_write, "recording", __LINE__,
                         "couldn't write commands to last recording");
            return false;
        }
        // Moving the shared offset leaves it behind the last block copied, which is where the next
        // flush of the continued game writes.
        recording->offset += int32_t{sizeof block} + block.size;
        offset += block.size;
        if (last)
            return true;
    }
}

// A loaded saved game reached the time it was saved at: from here on it is
// recorded into the last recording, which starts with the saved game's
// commands as if the game had been played from the start.
static void continue_saved_game_as_recording()
{
    // Whatever fails, the re-simulation must see the replay end.
    recording->state = recording_idle;
    // The saved game must be looked up now, because start_new_recording puts the new recording's
    // id into tag_id. It leaves end_time and last_command_time alone, so those still belong to the
    // saved game when they are used below.
    int32_t saved_index = find_tag(saved_game_group, recording->tag_id);
    if (saved_index == -1) {
        report_error(error_file_general, "recording", __LINE__,
                     "Unable to duplicate the current recording into last recording!");
        return;
    }
    recording_header header;
    if (!read_recording_header(saved_index, &header)) {
        report_error(error_file_read, "recording", __LINE__,
                     "Unable to read the current recording header (%s:%s)!",
                     tag_to_string(saved_game_group), tag_to_string(recording->tag_id));
        return;
    }
    // start_new_recording accepts only network and single-player games and stores this setup, so a
    // replay of the new recording is again treated as single-player.
    header.setup.parameters.game_mode = game_mode_single_player;
    start_new_recording(&header.setup);
    // The state was set to idle above, so it can only be in progress if start_new_recording got
    // through all its writes.
    if (recording->state != recording_in_progress) {
        report_error(error_file_read, "recording", __LINE__, "couldn't read new recording header!");
        return;
    }
    copy_saved_game_blocks(saved_index, header.command_start);
    // The saved game's last block holds commands stamped up to the lead
    // beyond its end; new commands are stamped after them, or they would
    // run late.
    game_data* game = current_game_data;
    // With an end time of 1000, a last command stamped 1012 and 1000 ticks available, the result
    // is 1012.
    game->ticks_available =
        std::max({game->ticks_available, recording->end_time, recording->last_command_time});
}

// Raises ticks_available as far as the commands already read allow, then reads at most one block,
// then looks for the end. A block read now therefore counts only from the next call on. For a
// recording with 100 ticks available, 30 wanted and a horizon of 120, the limit becomes 120. A
// saved game ignores the wanted ticks and runs as far as its horizon or end time lets it.
void read_replay_commands(int32_t ticks)
{
    game_data* game = current_game_data;
    // The horizon never passes the commands read so far: at top speed a
    // frame may want more ticks than one block covers.
    int32_t horizon = recording->group == saved_game_group
                          ? std::min(recording->replay_horizon, recording->end_time)
                          : std::min(game->ticks_available + ticks, recording->replay_horizon);
    // At the start of a replay the horizon is still 0, and the maximum keeps the ticks already
    // granted from being taken back.
    game->ticks_available = std::max(game->ticks_available, horizon);
    if (recording->state == recording_replaying &&
        incoming_queue_room() >= maximum_recording_block_size)
        read_replay_block();
    // Having read the last block is not enough: its commands are only queued, and the game must
    // still simulate up to the end time.
    if (recording->state == recording_last_block_read && game->game_time >= recording->end_time) {
        if (recording->group == saved_game_group)
            continue_saved_game_as_recording();
        else
            recording->state = recording_replay_finished;
    }
}

// A recording in progress counts as finished because a saved game that reaches its end turns from
// a replay straight into a recording. A replay that is opened but not yet started is not finished.
bool replay_finished()
{
    switch (recording->state) {
    case recording_idle:
    case recording_in_progress:
    case recording_replay_finished:
        return true;
    default:
        return false;
    }
}

bool replay_recorded_single_player()
{
    // The field keeps its value after a replay ends, so the state must show one running before the
    // field means anything.
    return recording &&
           (recording->state == recording_replaying ||
            recording->state == recording_last_block_read) &&
           recording->recorded_as_single_player;
}

bool replay_is_single_player()
{
    // Unlike replay_recorded_single_player this does not look at the state, so it answers for the
    // replay opened last.
    return recording->single_player_replay != 0;
}

const char* get_current_recording_name()
{
    // Without a tag, or when the tag is no longer found, the answer is an empty string rather than
    // null.
    int32_t index = recording->tag_id == NONE_TAG ? -1 : find_tag(recording->group, recording->tag_id);
    return index == -1 ? "" : get_tag_name(index);
}

// ---- Saved games ----

bool can_save_game()
{
    return current_game_data->game_mode == game_mode_single_player &&
           get_game_setup()->parameters.map != tutorial_map;
}

bool last_saved_game_exists()
{
    return recording->last_saved_game != NONE_TAG;
}

void byte_swap_snapshot(void* pixels, int16_t width, int16_t height, int16_t format)
{
    // The count is in pixels and the format sets the unit swapped, 4 bytes or 2. Swapping twice
    // restores the bytes, so the same call serves both directions.
    int32_t count = int32_t{width} * height;
    byte_swap_array("snapshot", pixels, count, format == pixel_format_32 ? _4byte : _2byte);
}

// Red, green and blue's top five bits at 11-15, 6-10 and 0-4; bit 5 stays
// clear.
static uint16_t convert_snapshot_pixel(uint32_t pixel)
{
    // Each shift drops the low three bits of an 8-bit channel. Pixel 0x00FF8040 gives red 31,
    // green 16 and blue 8, packed as 0xF800, 0x0400 and 0x0008 into 0xFC08.
    uint32_t red = (pixel >> 19) & 0x1F;
    uint32_t green = (pixel >> 11) & 0x1F;
    uint32_t blue = (pixel >> 3) & 0x1F;
    return static_cast<uint16_t>(red << 11 | green << 6 | blue);
}

// Packs the rows without gaps, whatever the bitmap's row length, so pixels needs room for width *
// height * 2 bytes. A 32-bit picture is reduced to 16 bits and reported as 565; a 16-bit one keeps
// its values and format. The result ends up in stored byte order, ready to be written as it is.
void copy_snapshot_pixels(const bitmap_data* picture, void* pixels, int16_t* format)
{
    auto*   out = static_cast<uint16_t*>(pixels);
    int16_t width = picture->width;
    for (int16_t row = 0; row < picture->height; row++) {
        const uint8_t* in = bitmap_row_address(picture, row);
        for (int16_t column = 0; column < width; column++) {
            uint16_t value;
            if (picture->pixel_format == pixel_format_32) {
                uint32_t pixel;
                std::memcpy(&pixel, in + 4 * column, sizeof pixel);
                value = convert_snapshot_pixel(pixel);
            } else {
                std::memcpy(&value, in + 2 * column, sizeof value);
            }
            out[int32_t{row} * width + column] = value;
        }
    }
    *format = picture->pixel_format == pixel_format_32 ? int16_t{pixel_format_16_565}
                                                       : picture->pixel_format;
    byte_swap_snapshot(pixels, width, picture->height, *format);
}

// Draws the observer's view again into a bitmap of the wanted size and packs it with
// copy_snapshot_pixels. The buffer needs two bytes a pixel because 32-bit screens are reduced to
// 16 bits. On success the caller owns the pixels and frees them with free_block; on failure both
// blocks are released and the pointer is null.
bool take_snapshot(int16_t width, int16_t height, void** pixels, int16_t* format)
{
    int16_t screen_format = get_shapes_pixel_format();
    int16_t bytes_per_pixel = bytes_per_pixel_of_format(screen_format);
    *pixels = allocate_block(int64_t{width} * height * 2);
    // A screen format with no pixel size leaves the picture null and so takes the same way out as
    // a lack of memory.
    bitmap_data* picture =
        bytes_per_pixel == 0
            ? nullptr
            : new_bitmap(width, height, static_cast<int16_t>(width * bytes_per_pixel),
                         screen_format, 0);
    if (!*pixels || !picture) {
        if (*pixels)
            free_block(*pixels);
        if (picture)
            dispose_bitmap(picture);
        *pixels = nullptr;
        return false;
    }
    render_view view = {};
    build_observer_view(&view, 0);
    view.flags |= view_flag_camera_at_rest | view_flag_no_callbacks | view_flag_no_unit_bars;
    view.destination = picture;
    // The landscape's textures are cached for the view's size.
    invalidate_landscape_textures();
    render_frame(&view);
    // The cached textures now suit the snapshot's size, so they are dropped again before the next
    // view is drawn.
    invalidate_landscape_textures();
    copy_snapshot_pixels(picture, *pixels, format);
    dispose_bitmap(picture);
    return true;
}

static int32_t snapshot_size(int16_t width, int16_t height, int16_t format)
{
    return int32_t{width} * height * (format == pixel_format_32 ? 4 : 2);
}

// The pixels come back in a new block that the caller frees, still in stored byte order;
// byte_swap_snapshot converts them. Width, height and format are set only on success. A recording
// that is not a saved game gives null without a report of its own.
void* read_saved_game_preview(int32_t tag_index, int16_t* width, int16_t* height, int16_t* format)
{
    recording_header header;
    if (!read_recording_header(tag_index, &header) || header.kind != recording_kind_saved_game)
        return nullptr;
    // Saved games are shared files: the thumbnail's size and place are
    // checked against the section and the tag before anything is allocated.
    saved_game_header saved;
    int32_t           section = header.saved_game_size;
    bool              sound = header.saved_game_offset >= int32_t{sizeof header} &&
                 section >= int32_t{sizeof saved} &&
                 recording_holds(tag_index, header.saved_game_offset, section) &&
                 tag_file_read(tag_index, header.saved_game_offset, sizeof saved, &saved);
    if (sound) {
        byte_swap_data(saved_game_header_definition.name, &saved, sizeof saved, 1,
                       saved_game_header_codes);
        // The dimensions and the format are bounded before snapshot_size multiplies them. The
        // pixels must then fit into what the section has left behind its header: a 16-bit picture
        // of 100 by 50 needs 10000 bytes there.
        sound = saved.snapshot_width >= 1 && saved.snapshot_width <= saved_game_snapshot_width &&
                saved.snapshot_height >= 1 &&
                saved.snapshot_height <= saved_game_snapshot_height &&
                saved.snapshot_format >= pixel_format_16_555 &&
                saved.snapshot_format <= pixel_format_32 &&
                snapshot_size(saved.snapshot_width, saved.snapshot_height,
                              saved.snapshot_format) <= section - int32_t{sizeof saved};
    }
    if (!sound) {
        report_error(error_file_read, "recording", __LINE__, "couldn't read save game header");
        return nullptr;
    }
    int32_t size = snapshot_size(saved.snapshot_width, saved.snapshot_height, saved.snapshot_format);
    void*   pixels = allocate_block(size);
    if (!pixels) {
        report_error(error_out_of_memory, "recording", __LINE__,
                     "Unable to allocate buffer for snapshot");
        return nullptr;
    }
    if (!tag_file_read(tag_index, header.saved_game_offset + int32_t{sizeof saved}, size, pixels)) {
        report_error(error_file_read, "recording", __LINE__,
                     "unable to read the snapshot from the save game file");
        free_block(pixels);
        return nullptr;
    }
    *width = saved.snapshot_width;
    *height = saved.snapshot_height;
    *format = saved.snapshot_format;
    return pixels;
}

// Copies the current recording from its carried units to the end of the
// blocks written so far into the saved game at offset.
static bool copy_recording_so_far(int32_t recording_index, const recording_header* current,
                                  int32_t* saved_index, int32_t offset)
{
    // This range covers the carried units and the blocks flushed so far; commands still in the
    // buffer follow through append_buffered_block. Both tags hold stored order, so the bytes are
    // copied without conversion. Units at offset 1000 and a write offset of 2308 make 1308 bytes.
    int32_t size = recording->offset - current->carried_units_offset;
    if (size <= 0)
        return true;
    void* copy = allocate_block(size);
    if (!copy) {
        report_error(error_out_of_memory, "recording", __LINE__,
                     "Unable to allocate buffer for save game");
        return false;
    }
    bool copied = false;
    if (!tag_file_read(recording_index, current->carried_units_offset, size, copy))
        report_error(error_file_read, "recording", __LINE__,
                     "Unable to read the current recording for the save");
    else if (!tag_file_write(saved_index, offset, size, copy))
        report_error(error_file_write, "recording", __LINE__,
                     "Unable to write the recording up to this point");
    else
        copied = true;
    free_block(copy);
    return copied;
}

// The buffered commands as the last block, after the copy; the buffer stays
// for the recording that goes on.
static bool append_buffered_block(int32_t* saved_index, int32_t offset)
{
    // The recording's offset and counts are left alone, so the running recording later writes the
    // same commands in a block of its own. The block is written even when empty, because the
    // replay of the saved game needs a flagged end.
    recording_block_header block = {recording_block_last, recording->buffered_bytes,
                                    recording->buffered_commands};
    if (tag_file_write_byte_swapped(saved_index, offset, sizeof block, 1, &block,
                                    recording_block_header_codes) &&
        (block.size == 0 || tag_file_write(saved_index, offset + int32_t{sizeof block},
                                           block.size, recording->buffer)))
        return true;
    report_error(error_file_write, "recording", __LINE__,
                 "Unable to write the recording up to this point");
    return false;
}

// Takes the camera and the messages as they are at the moment of saving. open_saved_game_tag hands
// them back through the shell's restore fields.
static void fill_saved_game_header(saved_game_header* saved, int16_t format)
{
    *saved = {};
    saved->snapshot_width = saved_game_snapshot_width;
    saved->snapshot_height = saved_game_snapshot_height;
    observer_location location;
    get_observer_location(&location);
    saved->camera_x = location.point.x;
    saved->camera_y = location.point.y;
    saved->camera_facing = location.facing;
    saved->snapshot_format = format;
    saved->camera_zoom = get_observer_zoom();
    get_message_history(saved->history, &saved->history_count);
}

// Writes the parts in file order: header, saved-game header, snapshot, copied recording, buffered
// block. The setup comes from the running recording's header, so the saved game is simulated from
// the same start, and the current game time becomes the end of its replay.
static bool write_saved_game_parts(int32_t* saved_index, const void* pixels, int16_t format)
{
    int32_t recording_index = find_tag(recording_group, recording->tag_id);
    recording_header current;
    if (recording_index == -1 || !read_recording_header(recording_index, &current))
        return false;
    int32_t snapshot_bytes =
        snapshot_size(saved_game_snapshot_width, saved_game_snapshot_height, format);
    int32_t section = int32_t{sizeof(saved_game_header)} + snapshot_bytes;
    if (!write_recording_header(saved_index, recording_kind_saved_game, &current.setup,
                                current_game_data->game_time, current.carried_units_size,
                                current.command_data_size, section)) {
        report_error(error_file_write, "recording", __LINE__,
                     "Unable to write the new recording header");
        return false;
    }
    saved_game_header saved;
    fill_saved_game_header(&saved, format);
    const int32_t section_offset = sizeof(recording_header);
    if (!tag_file_write_byte_swapped(saved_index, section_offset, sizeof saved, 1, &saved,
                                     saved_game_header_codes)) {
        report_error(error_file_write, "recording", __LINE__,
                     "Unable to write the save game header header");
        return false;
    }
    // copy_snapshot_pixels has already put the pixels into stored order, so they are written
    // without conversion.
    if (!tag_file_write(saved_index, section_offset + int32_t{sizeof saved}, snapshot_bytes,
                        pixels)) {
        report_error(error_file_write, "recording", __LINE__, "Unable to game snapshot");
        return false;
    }
    // The same offset that write_recording_header worked out for the carried units. The sizes of
    // the units and the command data are those of the running recording, so its first block lands
    // on the new command_start.
    int32_t units_offset = section_offset + section;
    int32_t copied = recording->offset - current.carried_units_offset;
    // For a size of 0 or less nothing is copied, and the last block then goes directly to the
    // units' offset.
    return copy_recording_so_far(recording_index, &current, saved_index, units_offset) &&
           append_buffered_block(saved_index, units_offset + std::max(copied, 0));
}

// The name is noted even if writing fails, but last_saved_game changes only after success, so
// open_last_saved_game keeps to the earlier saved game. The tag file is closed either way, and
// before a failed save is deleted.
bool write_saved_game(int32_t tag_index, const void* pixels, int16_t format)
{
    copy_string(recording->last_saved_game_name, get_tag_name(tag_index),
                sizeof recording->last_saved_game_name);
    int32_t index = tag_index;
    bool    written = recording->state == recording_in_progress &&
                   write_saved_game_parts(&index, pixels, format);
    close_local_tag_file();
    if (!written) {
        // A saved game that could not be written whole would stay in the
        // list and fail when loaded.
        delete_local_tag(index);
        return false;
    }
    recording->last_saved_game = get_tag_id(index);
    return true;
}

bool save_game()
{
    if (!can_save_game())
        return false;
    // Checked before the dialog opens, so that the player is not asked for a name when there is no
    // recording to copy.
    if (recording->state != recording_in_progress ||
        find_tag(recording_group, recording->tag_id) == -1) {
        report_error(error_file_read, "recording", __LINE__,
                     "Unable to read the current recording tag");
        return false;
    }
    void*   pixels = nullptr;
    int16_t format = 0;
    if (!take_snapshot(saved_game_snapshot_width, saved_game_snapshot_height, &pixels, &format)) {
        report_error(error_out_of_memory, "recording", __LINE__, "Unable to allocate the snapshot");
        return false;
    }
    int32_t tag_index = -1;
    bool    named = run_save_game_dialog(pixels, saved_game_snapshot_width,
                                         saved_game_snapshot_height, format, &tag_index);
    // Leaving the dialog without a name is not a failure: nothing is written and the answer is
    // still true.
    bool result = true;
    if (named && tag_index == -1) {
        report_error(error_file_read, "recording", __LINE__,
                     "Unable to read the current recording header");
        result = false;
    } else if (named) {
        result = write_saved_game(tag_index, pixels, format);
    }
    free_block(pixels);
    return result;
}

// ---- Loading ----

bool open_saved_game_tag(tag tag_id, game_setup* setup, shell_globals* restore)
{
    // open_recording replaces the state, tag and offset, so a running recording must be finished
    // first or its buffered commands would not reach its tag.
    if (recording->state == recording_in_progress)
        finish_recording();
    int32_t index = find_tag(saved_game_group, tag_id);
    if (index == -1) {
        report_error(error_file_open, "recording", __LINE__, "couldn't open recording tag '%s'",
                     tag_to_string(tag_id));
        return false;
    }
    copy_string(recording->last_saved_game_name, get_tag_name(index),
                sizeof recording->last_saved_game_name);
    recording_header  header;
    saved_game_header saved;
    if (!read_recording_header(index, &header))
        return false;
    if (header.kind != recording_kind_saved_game ||
        header.saved_game_offset < int32_t{sizeof header} ||
        header.saved_game_size < int32_t{sizeof saved} ||
        !recording_holds(index, header.saved_game_offset, sizeof saved) ||
        !tag_file_read(index, header.saved_game_offset, sizeof saved, &saved)) {
        report_error(error_file_read, "recording", __LINE__, "couldn't read save game header");
        return false;
    }
    byte_swap_data(saved_game_header_definition.name, &saved, sizeof saved, 1,
                   saved_game_header_codes);
    // Called after the saved-game section has been read, so a bad section is refused before the
    // setup or the carried units change.
    if (!open_recording(tag_id, setup, false))
        return false;
    recording->last_saved_game = tag_id;
    // The time the game was saved at, and the same value at which read_replay_commands ends the
    // replay and starts recording.
    restore->restore_game_time = header.end_time;
    restore->restore_camera_location = {{saved.camera_x, saved.camera_y}, saved.camera_facing};
    restore->restore_camera_zoom = saved.camera_zoom;
    static_assert(sizeof restore->restore_message_history == sizeof saved.history);
    std::memcpy(restore->restore_message_history, saved.history, sizeof saved.history);
    restore->restore_message_count = saved.history_count;
    return true;
}

bool load_saved_game_chosen(game_setup* setup, shell_globals* restore)
{
    int32_t index = run_saved_game_list_dialog();
    // An index of -1 from the dialog answers false and leaves setup and restore unchanged.
    return index != -1 && open_saved_game_tag(get_tag_id(index), setup, restore);
}

bool open_last_saved_game(game_setup* setup, shell_globals* restore)
{
    // With nothing saved a level is started from here, so false can also mean that a game is on
    // its way; setup and restore are not filled then.
    if (recording->last_saved_game == NONE_TAG) {
        start_single_player_level(NONE_TAG, false);
        return false;
    }
    return open_saved_game_tag(recording->last_saved_game, setup, restore);
}

const char* get_last_saved_game_name()
{
    // The name of the saved game last written or opened, even if that failed, so it need not
    // belong to the tag in last_saved_game.
    return recording->last_saved_game_name;
}
