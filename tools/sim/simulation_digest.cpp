#include "simulation_digest.h"

#include "base/byte_swapping.h"
#include "base/crc.h"
#include "base/world_math.h"
#include "game/game_data.h"
#include "units/pathfinding.h"

// Appends values big-endian to a buffer of fixed room.
struct digest_writer
{
    uint8_t bytes[64];
    int32_t length;
};

static void write_32(digest_writer* writer, uint32_t value)
{
    write_big_endian_32(writer->bytes + writer->length, value);
    writer->length += 4;
}

static void write_16(digest_writer* writer, int16_t value)
{
    write_big_endian_16(writer->bytes + writer->length, static_cast<uint16_t>(value));
    writer->length += 2;
}

uint32_t compute_simulation_digest()
{
    const game_data* game = current_game_data;
    digest_writer    writer = {{}, 0};
    write_32(&writer, static_cast<uint32_t>(game->game_time));
    write_32(&writer, get_random_seed());
    write_32(&writer, game->sync_seed);
    write_32(&writer, static_cast<uint32_t>(game->sync_tick));
    write_16(&writer, game->end_state);
    write_32(&writer, static_cast<uint32_t>(game->countdown));
    write_16(&writer, game->winner_team);
    write_32(&writer, game->runtime_flags);
    uint32_t crc;
    crc32_start(&crc);
    crc32_update(&crc, writer.bytes, writer.length);
    // The paths in use, in slot order.
    for (int16_t index = 0; index < get_path_slot_limit(); index++) {
        const path_data* path = get_path(index);
        if (!path)
            continue;
        writer.length = 0;
        write_16(&writer, path->identifier);
        write_16(&writer, static_cast<int16_t>(path->flags));
        write_32(&writer, static_cast<uint32_t>(path->next_point.x));
        write_32(&writer, static_cast<uint32_t>(path->next_point.y));
        write_32(&writer, static_cast<uint32_t>(path->unit_index));
        crc32_update(&crc, writer.bytes, writer.length);
    }
    return ~crc;
}
