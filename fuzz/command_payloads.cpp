// Fuzz target: one input is one unit command as a peer or a film delivers it
// (the 8-byte header big-endian, then the payload). It runs through the
// dispatcher into the handler of its type, which reads its payload with the
// checked command reader; no unit exists, so only the reading is exercised.
#include <cstdint>
#include <cstring>

#include "base/errors.h"
#include "base/machine.h"
#include "base/world_math.h"
#include "game/command_queues.h"
#include "game/commands.h"
#include "game/game_data.h"
#include "game/players.h"
#include "units/monster_commands.h"
#include "units/monsters.h"

static bool start_once()
{
    read_system_version();
    initialize_errors("Vosk II");
    initialize_world_math();
    allocate_game_data();
    allocate_command_queues();
    initialize_players();
    initialize_monsters();
    initialize_monsters_for_new_map();
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = start_once();
    (void)started;
    if (size < sizeof(command_header) || size > size_t(maximum_command_size))
        return 0;
    command_buffer buffer;
    std::memcpy(buffer.bytes, data, size);
    byte_swap_command_header(&buffer);
    // The queues and recordings frame each command by its size.
    if (buffer.header.size != int16_t(size))
        return 0;
    buffer.header.player = command_player_none;
    buffer.header.time = 0;
    current_game_data->end_state = end_state_timed;
    reset_command_queues();
    enqueue_incoming_command(&buffer);
    execute_monster_commands(0);
    clear_error();
    return 0;
}
