#include "game/recording.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/errors.h"
#include "base/memory_blocks.h"
#include "base/stand_ins.h"
#include "game/command_queues.h"
#include "game/commands.h"
#include "game/shell.h"
#include "tags/local_tags.h"
#include "tags/string_lists.h"
#include "tags/tag_files.h"
#include "units/monster_commands.h"
#include "units/monster_initializers.h"

constexpr tag recording_group = 'reco';
constexpr tag saved_game_group = 'save';
constexpr tag recording_names = 'inrf'; // entry 0 names the last recording
constexpr tag tutorial_map = '00tm';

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

struct recording_globals
{
    int16_t  state;                     // recording_state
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
    int32_t  replay_horizon;            // game time of the last command read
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
    std::atexit(finish_recording_at_exit);
}

void forget_last_saved_game()
{
    recording->last_saved_game = NONE_TAG;
    recording->last_saved_game_name[0] = '\0';
}

// Stand-ins until saved games can be read: no saved game opens.
bool load_saved_game_chosen(game_setup*, shell_globals*)
{
    announce_stand_in_call("recording", "load_saved_game_chosen");
    return false;
}

bool reload_last_saved_game(game_setup*, shell_globals*)
{
    announce_stand_in_call("recording", "reload_last_saved_game");
    return false;
}

bool save_game()
{
    announce_stand_in_call("recording", "save_game");
    return true;
}

bool can_save_game()
{
    announce_stand_in_call("recording", "can_save_game");
    return false;
}

bool last_saved_game_exists()
{
    announce_stand_in_call("recording", "last_saved_game_exists");
    return false;
}

// ---- Headers ----

static void byte_swap_recording_header(recording_header* header)
{
    byte_swap_data(recording_header_definition.name, header, recording_header_definition.size, 1,
                   recording_header_definition.codes);
    byte_swap_game_setup(&header->setup);
}

static int32_t get_tag_data_size(int32_t tag_index)
{
    tag_info info;
    return get_tag_info(tag_index, &info) ? info.size : 0;
}

// Whether the tag's data holds size bytes at offset; what a recording's
// headers claim is checked against it before anything is read.
static bool recording_holds(int32_t tag_index, int64_t offset, int64_t size)
{
    return offset >= 0 && size >= 0 && offset + size <= get_tag_data_size(tag_index);
}

static void report_damaged_recording(int32_t tag_index, const char* part, int64_t offset)
{
    report_error(error_data_corrupted, "recording", __LINE__,
                 "recording '%s' is damaged: %s at offset 0x%x does not fit its %d bytes",
                 get_tag_name(tag_index), part, static_cast<unsigned>(offset),
                 get_tag_data_size(tag_index));
}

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
    int16_t mode = setup->parameters.game_mode;
    return (mode == game_mode_network || mode == game_mode_single_player) &&
           setup->parameters.map != tutorial_map;
}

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
    if (read_recording_header(*tag_index, &header))
        write_recording_header(tag_index, header.kind, &header.setup,
                               current_game_data->game_time, header.carried_units_size,
                               header.command_data_size, header.saved_game_size);
}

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
    recording->offset += int32_t{sizeof block} + block.size;
    if (last)
        write_recording_end_time(&index);
    recording->buffered_bytes = 0;
    recording->buffered_commands = 0;
}

static void finish_recording()
{
    flush_recording_block(true);
    close_local_tag_file();
    recording->state = recording_idle;
}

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
    if (recording && recording->state == recording_in_progress)
        finish_recording();
}

// ---- Replaying ----

// The sizes and offsets a header claims, checked against the tag: a
// recording may come from anywhere.
static bool check_recording_layout(int32_t tag_index, const recording_header* header)
{
    int32_t units_size = header->carried_units_size;
    if (units_size < 0 || units_size % monster_initializer_size != 0 ||
        units_size > maximum_monster_initializers * monster_initializer_size ||
        header->carried_units_offset < int32_t{sizeof *header} ||
        !recording_holds(tag_index, header->carried_units_offset, units_size)) {
        report_damaged_recording(tag_index, "the carried units", header->carried_units_offset);
        return false;
    }
    if (header->command_start < int32_t{sizeof *header} ||
        !recording_holds(tag_index, header->command_start, 0) || header->end_time < 0) {
        report_damaged_recording(tag_index, "the commands", header->command_start);
        return false;
    }
    return true;
}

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
    return true;
}

// The replay cannot go on; the game goes back to the menu.
static void refuse_damaged_replay(int32_t tag_index, const char* part, int64_t offset)
{
    report_damaged_recording(tag_index, part, offset);
    recording->state = recording_replay_finished;
    quit_current_game();
}

// Whether count commands, each with a header in stored order, make up
// exactly size bytes.
static bool holds_whole_commands(const uint8_t* commands, int32_t size, int32_t count)
{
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

static void queue_replay_commands(int32_t size)
{
    for (int32_t position = 0; position < size;) {
        uint8_t* command = recording->buffer + position;
        byte_swap_command_header(command);
        command_header header;
        std::memcpy(&header, command, sizeof header);
        enqueue_incoming_command(command);
        recording->replay_horizon = std::max(recording->replay_horizon, header.time);
        position += header.size;
    }
}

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
    if (block.flags & recording_block_last) {
        recording->state = recording_last_block_read;
        recording->replay_horizon = recording->end_time;
    }
}

void read_replay_commands(int32_t ticks)
{
    game_data* game = current_game_data;
    // The horizon never passes the commands read so far: at top speed a
    // frame may want more ticks than one block covers.
    int32_t horizon = recording->group == saved_game_group
                          ? std::min(recording->replay_horizon, recording->end_time)
                          : std::min(game->ticks_available + ticks, recording->replay_horizon);
    game->ticks_available = std::max(game->ticks_available, horizon);
    if (recording->state == recording_replaying &&
        incoming_queue_room() >= maximum_recording_block_size)
        read_replay_block();
    if (recording->state == recording_last_block_read && game->game_time >= recording->end_time)
        recording->state = recording_replay_finished;
}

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
    return recording &&
           (recording->state == recording_replaying ||
            recording->state == recording_last_block_read) &&
           recording->recorded_as_single_player;
}

bool replay_is_single_player()
{
    return recording->single_player_replay != 0;
}

const char* get_current_recording_name()
{
    int32_t index = recording->tag_id == NONE_TAG ? -1 : find_tag(recording->group, recording->tag_id);
    return index == -1 ? "" : get_tag_name(index);
}
