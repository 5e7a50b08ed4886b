#include "simulation_digest.h"

#include "base/byte_swapping.h"
#include "base/crc.h"
#include "base/world_math.h"
#include "game/game_data.h"
#include "game/players.h"

#include <cstring>

// Appends values big-endian to a buffer of fixed room: the game's fields,
// 16 players, 16 teams and the alliance table fit.
struct digest_writer
{
    uint8_t bytes[4096];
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

static void write_bytes(digest_writer* writer, const void* bytes, int32_t count)
{
    std::memcpy(writer->bytes + writer->length, bytes, static_cast<size_t>(count));
    writer->length += count;
}

static void write_color(digest_writer* writer, const rgb_color& color)
{
    write_16(writer, static_cast<int16_t>(color.red));
    write_16(writer, static_cast<int16_t>(color.green));
    write_16(writer, static_cast<int16_t>(color.blue));
    write_16(writer, static_cast<int16_t>(color.flags));
}

// Slots not in use count as a single marker, so that the digest follows
// the slots that are.
static void write_players_and_teams(digest_writer* writer)
{
    for (int16_t index = 0; index < maximum_players_per_game; ++index) {
        const player_data* player = get_player_data(index);
        write_16(writer, player ? static_cast<int16_t>(player->identifier) : int16_t{0});
        if (!player)
            continue;
        write_16(writer, static_cast<int16_t>(player->flags));
        write_16(writer, player->team);
        write_16(writer, player->start_flags);
        write_16(writer, player->computer_controlled);
        write_16(writer, player->team_wanted);
        write_32(writer, static_cast<uint32_t>(player->player_identifier));
        write_16(writer, player->appearance.icon_frame);
        write_16(writer, player->appearance.badge_frame);
        write_bytes(writer, player->appearance.name, sizeof player->appearance.name);
        write_bytes(writer, player->appearance.team_name, sizeof player->appearance.team_name);
        write_color(writer, player->appearance.primary_color);
        write_color(writer, player->appearance.secondary_color);
    }
    for (int16_t index = 0; index < maximum_teams_per_game; ++index) {
        const team_data* team = get_team_data(index);
        write_16(writer, team ? static_cast<int16_t>(team->identifier) : int16_t{0});
        if (!team)
            continue;
        write_16(writer, static_cast<int16_t>(team->flags));
        write_32(writer, static_cast<uint32_t>(team->reserved[0]));
        write_32(writer, static_cast<uint32_t>(team->reserved[1]));
        write_16(writer, team->player_count);
        write_16(writer, team->start_player_count);
        write_16(writer, team->captain);
    }
    for (int16_t team = 0; team < maximum_teams_per_game; ++team)
        for (int16_t other = 0; other < maximum_teams_per_game; ++other)
            writer->bytes[writer->length++] = are_teams_allied(team, other) ? 1 : 0;
    write_16(writer, get_local_player_index());
    write_16(writer, get_local_team_index());
}

uint32_t compute_simulation_digest()
{
    const game_data* game = current_game_data;
    static digest_writer writer;
    writer.length = 0;
    write_32(&writer, static_cast<uint32_t>(game->game_time));
    write_32(&writer, get_random_seed());
    write_32(&writer, game->sync_seed);
    write_32(&writer, static_cast<uint32_t>(game->sync_tick));
    write_16(&writer, game->end_state);
    write_32(&writer, static_cast<uint32_t>(game->countdown));
    write_16(&writer, game->winner_team);
    write_32(&writer, game->runtime_flags);
    write_players_and_teams(&writer);
    return crc32_buffer(writer.bytes, writer.length);
}
