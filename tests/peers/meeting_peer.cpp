/*
 * Plays a meeting service for tests without touching a socket: its owner reports opened and closed
 * connections, hands in received bytes and fetches queued actions, which are bytes to send or
 * connections to close. Bytes are gathered per connection until a packet is whole, then go to the
 * login handlers if the connection's room is negative, and to the room handlers otherwise. A login
 * ends with a random token, which a later room connection presents to be matched with its account
 * and player data. Options add faults and extra packets on the way, and the builders at the end
 * make canned replies.
 */
#include "meeting_peer.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>

// A header of 8 bytes holds the magic, the type and a length that counts the header too. Of the
// 284 bytes of a login packet handle_login reads 280: the header, 14 skipped, 2 for the data
// length, 32, 64 skipped, 32 and 128. The last four are left unread.
enum : int32_t
{
    header_size = 8,
    login_packet_length = 284,
    player_data_head_size = 40,
    maximum_player_data = 128,
    maximum_packet_length = 16384,
    login_value = 2,
    player_level = 4,
    listed_game_id = 100
};

// Keys made once from the test passwords with PBKDF2-HMAC-SHA-256 (see the
// account key's known answer in the client's tests); the peer never sees a
// password except in a type-0 answer.
static const meeting_peer_account accounts[] = {
    {"tester",
     {0x60, 0x89, 0xa3, 0xe8, 0x90, 0x2e, 0x26, 0x5a, 0x02, 0xae, 0xbf, 0x50, 0xc9, 0x27, 0xbc, 0x67},
     1234}};

// A room's place in the table is the room number used for connections and games inside the peer;
// id is what clients are sent in its stead. Index 1, for example, is announced as id 5.
struct canned_room
{
    int16_t id;
    int16_t number;
    int16_t second_count;
    int16_t kind;
};
static const canned_room canned_rooms[] = {{0, 1, 10, 0}, {5, 3, 0, 1}, {6, 4, 0, 0}, {7, 5, 0, 0}};

// The given name is lowered before the comparison, so names in the table must be in lower case to
// be found. The pointer leads into the static table and stays valid; null means that no account
// matches.
const meeting_peer_account* find_meeting_peer_account(const std::string& name)
{
    std::string lower = name;
    for (char& character : lower)
        character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    for (const meeting_peer_account& account : accounts)
        if (lower == account.name)
            return &account;
    return nullptr;
}

// The block is a head of 40 bytes and two zero-terminated strings, with nothing after them.
// "tester" and "Blue" need 40 + 6 + 4 + 2 = 52 bytes; 51 or 53 are refused. The name is written on
// success and left alone otherwise.
bool check_peer_player_data(const peer_bytes& block, std::string* name)
{
    if (block.size() < player_data_head_size || block.size() > maximum_player_data)
        return false;
    peer_packet_reader reader(block.data(), block.size(), player_data_head_size);
    const std::string player = reader.get_string();
    const std::string team = reader.get_string();
    if (!reader.ok() || player_data_head_size + player.size() + team.size() + 2 != block.size())
        return false;
    *name = player;
    return true;
}

meeting_peer::meeting_peer(const meeting_peer_options& options) : options_(options)
{
    // Lists one game in each room, with ids 100, 101 and so on. The host connection of -1 says
    // that no client hosts it, so it does not go when a player leaves.
    if (options_.list_game)
        for (size_t room = 0; room < options_.room_ports.size(); room++)
            games_.push_back({listed_game_id + static_cast<int32_t>(room), static_cast<int>(room),
                              -1, options_.game_address, options_.game_port, options_.game_blob});
}

// A negative room marks a connection to the login service; from 0 up it is the index of a room.
// Any state left under the same connection number is replaced.
void meeting_peer::connection_opened(int connection, int room)
{
    connections_[connection] = {};
    connections_[connection].room = room;
}

void meeting_peer::connection_closed(int connection)
{
    auto found = connections_.find(connection);
    if (found == connections_.end())
        return;
    // The state is copied because the farewell list below still needs the player. The entry is
    // erased before that list goes out, so that nothing is queued for the connection that has just
    // closed.
    const connection_state closed = found->second;
    connections_.erase(found);
    if (!closed.in_room)
        return;
    // Games hosted by the leaving player go too, without a game list to the room; the others are
    // sent just the player with verb 1, which marks a removal.
    std::erase_if(games_, [&](const game& game) { return game.host_connection == connection; });
    send_to_room(closed.room, build_player_list(1, closed.room, 1, &closed.self));
}

// Hands over the queue in the order in which it was filled and leaves an empty one, so no action
// is given out twice.
std::vector<meeting_peer_action> meeting_peer::take_actions()
{
    std::vector<meeting_peer_action> taken;
    taken.swap(actions_);
    return taken;
}

void meeting_peer::send(int connection, peer_bytes packet)
{
    connection_state& state = connections_[connection];
    // The header faults touch just the first packet on a login connection. Rooms get correct
    // headers, and so do later packets.
    if (!state.first_packet_sent && state.room < 0)
    {
        if (options_.fault == peer_byte_fault::bad_magic)
            packet[0] = 0xBE, packet[1] = 0xEF;
        if (options_.fault == peer_byte_fault::length_7 ||
            options_.fault == peer_byte_fault::length_20000)
        {
            // One length is below the header's own 8 bytes, the other above the limit of 16384.
            // 20000 is 0x4E20, so bytes 6 and 7 become 0x4E and 0x20.
            const int32_t length = options_.fault == peer_byte_fault::length_7 ? 7 : 20000;
            packet[4] = 0, packet[5] = 0;
            packet[6] = static_cast<uint8_t>(length >> 8), packet[7] = static_cast<uint8_t>(length);
        }
    }
    state.first_packet_sent = true;
    // The log must get the packet before it is moved into the queue, and after the faults, so that
    // it shows the bytes as they are sent.
    if (log)
        log(connection, "send", packet);
    actions_.push_back({connection, std::move(packet), false});
}

// The sender is not left out: a player in the room also receives the lists and data that its own
// packets cause. Players who are connected but not yet accepted into the room get nothing.
void meeting_peer::send_to_room(int room, const peer_bytes& packet)
{
    for (const auto& [connection, state] : connections_)
        if (state.in_room && state.room == room)
            send(connection, packet);
}

// A type 3 packet with a single code. The handlers send 6 for a login, password or token they do
// not accept, and 8 after a successful room entry.
void meeting_peer::send_message_code(int connection, int32_t code)
{
    peer_packet_writer writer(3);
    writer.put_s32(code);
    send(connection, writer.finish());
}

// A stream may split packets or join them, so bytes are kept until a packet is complete. If an
// 8-byte keepalive arrives together with 20 bytes of a login packet, the keepalive is handled and
// the 20 bytes wait for the rest.
void meeting_peer::receive(int connection, const uint8_t* bytes, size_t count)
{
    if (!connections_.count(connection))
        return;
    peer_bytes& pending = connections_[connection].pending;
    pending.insert(pending.end(), bytes, bytes + count);
    while (connections_.count(connection) && pending.size() >= header_size)
    {
        peer_packet_reader reader(pending.data(), pending.size());
        const int16_t magic = reader.get_s16();
        reader.get_s16();
        const int32_t length = reader.get_s32();
        // get_s16 returns a signed value, so 0xDEAD is cast to match. The length is checked before
        // it is used: below 8 the loop would not get past the header, and a huge value would keep
        // the peer waiting.
        if (magic != static_cast<int16_t>(0xDEAD) || length < header_size ||
            length > maximum_packet_length)
        {
            // There is no way to find the next packet after a bad header, so the connection is to
            // be closed and its waiting bytes are dropped.
            actions_.push_back({connection, {}, true});
            pending.clear();
            return;
        }
        if (pending.size() < static_cast<size_t>(length))
            return;
        // The packet is copied out and removed from the waiting bytes before it is handled, so the
        // handler works on its own copy.
        const peer_bytes packet(pending.begin(), pending.begin() + length);
        pending.erase(pending.begin(), pending.begin() + length);
        if (log)
            log(connection, "recv", packet);
        handle_packet(connection, packet);
    }
}

// On a login connection just types 100, 109 and 202 count. On a room connection 101 is taken at
// any time, the rest once the player is in the room. Other packets are ignored without an answer.
void meeting_peer::handle_packet(int connection, const peer_bytes& packet)
{
    peer_packet_reader reader(packet.data(), packet.size(), header_size);
    const int16_t      type = peer_packet_type(packet);
    const connection_state& state = connections_[connection];
    if (state.room < 0)
    {
        if (type == 100)
            handle_login(connection, reader, static_cast<int32_t>(packet.size()));
        else if (type == 109)
            handle_password_answer(connection, reader);
        else if (type == 202)
            keepalives_++, send(connection, peer_packet_writer(202).finish());
        return;
    }
    if (type == 101)
        handle_room_login(connection, reader);
    else if (state.in_room)
        handle_room_packet(connection, type, reader, packet);
}

void meeting_peer::handle_login(int connection, peer_packet_reader& reader, int32_t length)
{
    connection_state& state = connections_[connection];
    reader.skip(14);
    const int16_t     data_length = reader.get_s16();
    const std::string product = reader.get_field(32);
    reader.skip(64);
    const std::string login_name = reader.get_field(32);
    const peer_bytes  block = reader.get_bytes(maximum_player_data);
    std::string       player_name;
    // The announced length is checked first, and && stops there if it is out of range, so a
    // negative value does not reach the copy of the block.
    const bool        block_ok =
        data_length >= player_data_head_size && data_length <= maximum_player_data &&
        check_peer_player_data(peer_bytes(block.begin(), block.begin() + std::max<int16_t>(
                                                                  data_length, 0)),
                               &player_name);
    state.account = find_meeting_peer_account(login_name);
    if (length != login_packet_length || !reader.ok() || product != "VOSK" || !block_ok ||
        !state.account)
    {
        send_message_code(connection, 6);
        return;
    }
    // A refusal set by the options is sent after the packet has passed its checks, so a test that
    // sees this code knows that its login was well formed.
    if (options_.refuse_code)
    {
        send_message_code(connection, options_.refuse_code);
        return;
    }
    // The field is always 128 bytes wide; only the announced part is kept, and it later follows
    // the token into the room.
    state.player_data.assign(block.begin(), block.begin() + data_length);
    // The salt is new for each login and stays in the connection's state, because the answer in
    // handle_password_answer is checked against it.
    RAND_bytes(state.salt, sizeof(state.salt));
    peer_packet_writer challenge(6);
    challenge.put_s16(options_.challenge_type);
    challenge.put_bytes(state.salt, sizeof(state.salt));
    send(connection, challenge.finish());
}

// The type-1 answer: HMAC-SHA-256 keyed with the account key over the salt,
// first 16 bytes; type 0 carries the password, checked by deriving its key.
static bool check_password_answer(const meeting_peer_account& account, int16_t type,
                                  const uint8_t salt[16], const peer_bytes& answer)
{
    if (answer.size() != 16)
        return false;
    uint8_t expected[32];
    if (type == 0)
    {
        // At most 15 characters are copied, so at least one zero byte follows. The key is derived
        // from all 16 bytes, zeros included, with "vosk2 account tester" as the salt for that
        // account.
        char work[16] = {};
        std::memcpy(work, answer.data(), strnlen(reinterpret_cast<const char*>(answer.data()), 15));
        const std::string salt_text = std::string("vosk2 account ") + account.name;
        PKCS5_PBKDF2_HMAC(work, sizeof(work), reinterpret_cast<const uint8_t*>(salt_text.data()),
                          static_cast<int>(salt_text.size()), 100000, EVP_sha256(), 16, expected);
        return CRYPTO_memcmp(expected, account.key, 16) == 0;
    }
    // Challenge types other than 0 and 1 take any answer of 16 bytes.
    if (type != 1)
        return true;
    unsigned int length = 0;
    HMAC(EVP_sha256(), account.key, 16, salt, 16, expected, &length);
    return CRYPTO_memcmp(expected, answer.data(), 16) == 0;
}

// Needs a login that was accepted on the same connection, which left the account and the salt.
// Success queues the acceptance with the token, the update if one is set, the room list and then
// the optional extras, in that order.
void meeting_peer::handle_password_answer(int connection, peer_packet_reader& reader)
{
    connection_state& state = connections_[connection];
    const peer_bytes  answer = reader.get_bytes(16);
    if (!state.account || !reader.ok() ||
        !check_password_answer(*state.account, options_.challenge_type, state.salt, answer))
    {
        send_message_code(connection, 6);
        return;
    }
    uint8_t token[32];
    RAND_bytes(token, sizeof(token));
    // The token may contain zero bytes, so the map key is built with an explicit length. The
    // trailing 0 starts the count of room logins made with it.
    tokens_[std::string(reinterpret_cast<const char*>(token), sizeof(token))] = {
        state.account, state.player_data, 0};
    peer_packet_writer accepted(7);
    accepted.put_s32(state.account->user_id);
    accepted.put_s16(login_value);
    accepted.put_s16(0);
    accepted.put_bytes(token, sizeof(token));
    peer_bytes accepted_packet = accepted.finish();
    peer_bytes room_list = build_room_list();
    // Here the acceptance is put in front of the room list, so that both leave as one action and
    // the client has to split them. It is logged on its own at this point, since send will log the
    // joined bytes as one entry.
    if (options_.fault == peer_byte_fault::two_packets)
    {
        if (log)
            log(connection, "send", accepted_packet);
        room_list.insert(room_list.begin(), accepted_packet.begin(), accepted_packet.end());
    }
    else
        send(connection, accepted_packet);
    // The update comes before the room list, so that the login ends on it
    // before any room is entered.
    if (options_.send_update)
    {
        peer_packet_writer update(18);
        update.put_s32(4096);
        update.put_s32(static_cast<int32_t>(options_.update_address));
        update.put_s16(options_.update_port);
        update.put_s16(0);
        send(connection, update.finish());
    }
    send(connection, room_list);
    if (options_.send_keepalive)
        send(connection, peer_packet_writer(202).finish());
    if (options_.send_version_query)
        send(connection, peer_packet_writer(12).finish());
    if (!options_.server_message.empty())
    {
        peer_packet_writer message(10);
        message.put_string(options_.server_message);
        send(connection, message.finish());
    }
}

peer_bytes meeting_peer::build_room_list() const
{
    peer_packet_writer writer(0);
    // Rooms pair a table row with a port, so the list ends with the shorter of the two: six ports
    // still give four rooms, and two ports give the first two.
    const size_t count = options_.no_rooms ? 0 : std::min(options_.room_ports.size(),
                                                          std::size(canned_rooms));
    for (size_t index = 0; index < count; index++)
    {
        const canned_room& room = canned_rooms[index];
        // The fault changes the id of the first room and leaves the others as they are.
        writer.put_s16(index == 0 && options_.fault == peer_byte_fault::room_id_300 ? 300 : room.id);
        writer.put_s16(room.number);
        writer.put_s32(0x7F000001);
        writer.put_s16(static_cast<int16_t>(options_.room_ports[index]));
        writer.put_s16(room.second_count);
        writer.put_s16(room.kind);
        writer.put_zeros(10);
    }
    return writer.finish();
}

// The pointers lead into connections_ and hold until an entry is erased, so they are meant for
// building one packet, not for keeping.
std::vector<const meeting_peer::player*> meeting_peer::players_in_room(int room) const
{
    std::vector<const player*> players;
    for (const auto& [connection, state] : connections_)
        if (state.in_room && state.room == room)
            players.push_back(&state.self);
    return players;
}

// An item has 24 fixed bytes followed by the player data, whose size stands at byte 18.
// build_player_list patches that very place, so the two must change together.
void meeting_peer::write_player_item(peer_packet_writer& writer, const player& player,
                                     int16_t verb) const
{
    writer.put_s16(verb);
    writer.put_s16(player.mode ? 4 : 0); // bit 2: in a game
    writer.put_s32(0);
    writer.put_s32(player.room_player_id);
    writer.put_s32(player.user_id);
    writer.put_s16(0);
    writer.put_s16(static_cast<int16_t>(player.data.size()));
    writer.put_s16(login_value);
    writer.put_s16(0);
    writer.put_bytes(player.data.data(), player.data.size());
}

// Verb 0 lists a player, 1 removes one and 2 reports a change. With only set, the packet holds
// that one player; otherwise it holds the players of the room.
peer_bytes meeting_peer::build_player_list(int16_t type, int room, int32_t verb,
                                           const player* only) const
{
    peer_packet_writer writer(type);
    const std::vector<const player*> players =
        only ? std::vector<const player*>{only} : players_in_room(room);
    for (const player* player : players)
    {
        // Types from 14 up put a room id of four bytes in front of each item, so the item itself
        // starts that much later. The offset is taken before anything of the item is written.
        const size_t entry = writer.size() + (type >= 14 ? 4 : 0);
        if (type >= 14)
            writer.put_s32(canned_rooms[std::min<size_t>(room, std::size(canned_rooms) - 1)].id);
        write_player_item(writer, *player, static_cast<int16_t>(verb));
        // The first item claims 1000 bytes more than it has: player data of 52 bytes is announced
        // as 1052, which runs past the item's real end.
        if (type == 1 && options_.fault == peer_byte_fault::item_overrun && player == players[0])
            writer.patch_s16(entry + 18, static_cast<int16_t>(player->data.size() + 1000));
    }
    return writer.finish();
}

void meeting_peer::write_game_item(peer_packet_writer& writer, const game& game, uint8_t verb) const
{
    writer.put_s32(game.game_id);
    writer.put_s32(static_cast<int32_t>(game.address));
    writer.put_s16(game.port);
    writer.put_u8(verb);
    writer.put_u8(0);
    // The low 16 bits of the id are joined with 0x10000, so game 100 gives 0x10064.
    writer.put_s32(0x10000 | (game.game_id & 0xFFFF));
    writer.put_s32(0);
    writer.put_s16(static_cast<int16_t>(game.blob.size()));
    writer.put_zeros(10);
    writer.put_bytes(game.blob.data(), game.blob.size());
}

// only is compared by address, so it must point at an element of games_ and not at a copy. A room
// without games gives a packet that is just a header.
peer_bytes meeting_peer::build_game_list(int room, uint8_t verb, const game* only) const
{
    peer_packet_writer writer(2);
    for (const game& game : games_)
        if ((only && &game == only) || (!only && game.room == room))
            write_game_item(writer, game, verb);
    return writer.finish();
}

// The token is looked up but not used up, so the same login can enter one room after another on
// new connections. A second entry on a connection that is already in its room is refused.
void meeting_peer::handle_room_login(int connection, peer_packet_reader& reader)
{
    connection_state& state = connections_[connection];
    const peer_bytes  token = reader.get_bytes(32);
    const std::string name = reader.get_string();
    const auto        owner = tokens_.find(std::string(token.begin(), token.end()));
    if (!reader.ok() || owner == tokens_.end() || state.in_room)
    {
        send_message_code(connection, 6);
        return;
    }
    if (state.room == options_.refusing_room || options_.every_room_refuses)
    {
        send_message_code(connection, options_.room_refuse_code);
        return;
    }
    // The player must be marked as in the room before the lists are built, or the list sent to the
    // newcomer would lack the newcomer.
    state.in_room = true;
    state.self = {next_room_player_id_++, owner->second.account->user_id, name,
                  owner->second.player_data, 0, 0};
    peer_packet_writer accepted(9);
    accepted.put_s32(state.self.room_player_id);
    accepted.put_s16(player_level);
    accepted.put_s16(0);
    send(connection, accepted.finish());
    send_message_code(connection, 8);
    send(connection, build_player_list(1, state.room, 0, nullptr));
    // Those already in the room are sent just the new player, while the newcomer got the full list
    // above.
    for (const auto& [other, other_state] : connections_)
        if (other != connection && other_state.in_room && other_state.room == state.room)
            send(other, build_player_list(1, state.room, 0, &state.self));
    send(connection, build_game_list(state.room, 0, nullptr));
    // Without the option the own data is sent on each entry. With it, the data goes out on the
    // first entry made with a token and is held back on later ones; the counter moves just in that
    // case.
    if (!options_.withhold_own_data || owner->second.room_logins++ == 0)
    {
        peer_packet_writer own(8);
        write_player_item(own, state.self, 0);
        send(connection, own.finish());
    }
    send(connection, build_peer_buddy_list(state.self.buddy));
    // The fault announces 1000 members while the packet still carries two.
    send(connection, build_peer_order_members(
                         options_.fault == peer_byte_fault::order_count_1000 ? 1000 : 2));
    // The close is queued behind the packets above, so they come first when the actions are
    // carried out in order.
    if (options_.drop_in_room)
        actions_.push_back({connection, {}, true});
}

void meeting_peer::handle_room_packet(int connection, int16_t type, peer_packet_reader& reader,
                                      const peer_bytes& packet)
{
    connection_state& state = connections_[connection];
    const int         room = state.room;
    // A connection hosts at most one game, since type 104 updates an existing one instead of
    // adding another. The iterator equals end() when there is none, which the cases below test
    // before using it.
    auto hosted = std::find_if(games_.begin(), games_.end(),
                               [&](const game& game) { return game.host_connection == connection; });
    // The noise answers the client's first packet in the room, once its
    // entry is complete.
    if (options_.fault == peer_byte_fault::random_megabyte && !state.noise_sent)
    {
        state.noise_sent = true;
        // The bytes come from a seeded generator, so a failing run can be repeated with the same
        // seed. The packet that set this off is not handled any further.
        std::mt19937 random(options_.random_seed);
        peer_bytes   noise(1 << 20);
        for (uint8_t& byte : noise)
            byte = static_cast<uint8_t>(random());
        actions_.push_back({connection, std::move(noise), false});
        return;
    }
    switch (type)
    {
    case 103:
    {
        const peer_bytes block = reader.get_bytes(reader.remaining());
        std::string      name;
        // A malformed block leaves the old data in place, yet the room is still sent the player's
        // item, then with the unchanged data.
        if (check_peer_player_data(block, &name))
            state.self.data = block;
        send_to_room(room, build_player_list(1, room, 2, &state.self));
        break;
    }
    case 104:
    {
        const int16_t port = reader.get_s16();
        reader.get_s16();
        const peer_bytes blob = reader.get_bytes(reader.remaining());
        // Shorter game data is ignored. Type 114 later sets a flag in byte 565 of a hosted game,
        // which therefore has to exist.
        if (blob.size() < 568)
            break;
        const bool created = hosted == games_.end();
        if (created)
        {
            games_.push_back({next_game_id_++, room, connection, 0x7F000001, port, blob});
            // push_back may move the games to new memory, so the iterator is taken again from the
            // end.
            hosted = games_.end() - 1;
        }
        else
            hosted->blob = blob, hosted->port = port;
        send_to_room(room, build_game_list(room, created ? 0 : 2, &*hosted));
        break;
    }
    case 105:
        if (hosted != games_.end())
        {
            // The removal is announced before the game is erased, because the packet is built from
            // the entry in games_.
            send_to_room(room, build_game_list(room, 1, &*hosted));
            games_.erase(hosted);
        }
        break;
    case 107:
    case 110:
        // Type 107 brings the new mode and type 110 resets it to 0; both then report the change to
        // the room.
        state.self.mode = type == 107 ? reader.get_s16() : 0;
        send_to_room(room, build_player_list(1, room, 2, &state.self));
        if (state.self.mode == 1 && !options_.message_in_game.empty())
        {
            peer_packet_writer message(10);
            message.put_string(options_.message_in_game);
            send(connection, message.finish());
        }
        break;
    case 114:
        if (hosted != games_.end())
        {
            hosted->blob[565] |= 1; // flag bit 0: the game has started
            send_to_room(room, build_game_list(room, 2, &*hosted));
        }
        break;
    case 111:
    case 113:
        if (hosted != games_.end())
            send_to_room(room, build_game_list(room, 2, &*hosted));
        break;
    case 112: // score, version, player info and its text: recorded in the log only
    case 115:
    case 116:
    case 122:
        break;
    case 117:
    {
        // Looks through the rooms for players with exactly this name and sends one packet per
        // match. Results set by the options follow in a packet of their own. Where neither
        // applies, an empty type 14 packet tells the client that the search is over.
        const std::string searched = reader.get_string();
        for (const auto& [other, other_state] : connections_)
            if (other_state.in_room && other_state.self.name == searched)
                send(connection, build_player_list(14, other_state.room, 0, &other_state.self));
        if (!options_.search_results.empty())
        {
            peer_packet_writer results(14);
            for (const auto& [name, room_id] : options_.search_results)
            {
                player found = {next_room_player_id_++, 0, name, build_peer_player_data(name)};
                results.put_s32(room_id);
                write_player_item(results, found, 0);
            }
            send(connection, results.finish());
        }
        else if (std::none_of(connections_.begin(), connections_.end(),
                              [&](const auto& entry) { return entry.second.self.name == searched; }))
            send(connection, peer_packet_writer(14).finish());
        break;
    }
    case 118:
        send(connection, build_player_list(15, room, 0, nullptr));
        break;
    case 119:
        send(connection, build_player_list(16, room, 0, nullptr));
        break;
    case 120:
        reader.get_s32();
        // The first number is skipped; any second number but 0 becomes status 2, which the list
        // then reports for user 99.
        state.self.buddy = static_cast<uint8_t>(reader.get_s32() ? 2 : 0);
        send(connection, build_peer_buddy_list(state.self.buddy));
        break;
    case 121:
        if (options_.statistics_name.empty())
            send(connection, build_peer_statistics());
        else
        {
            peer_bytes page = build_peer_page_statistics(options_.statistics_name);
            if (options_.statistics_short)
            {
                // The part before the strings is 4356 bytes long, so this cut ends the packet ten
                // bytes inside the last row. The header must agree with it: 8 + 4346 = 4354 is
                // 0x1102, written as 0x11 and 0x02.
                page.resize(header_size + 4356 - 10);
                page[6] = static_cast<uint8_t>(page.size() >> 8);
                page[7] = static_cast<uint8_t>(page.size());
            }
            send(connection, page);
        }
        break;
    case 200:
    {
        // The payload goes to the whole room unread, with a new header in front.
        peer_packet_writer data(200);
        data.put_bytes(packet.data() + header_size, packet.size() - header_size);
        send_to_room(room, data.finish());
        break;
    }
    case 201:
    {
        const int32_t target = reader.get_s32();
        const int32_t value = reader.get_s32();
        if (!reader.ok())
            break;
        // The target's id at the front is replaced by the sender's, so that the receiver learns
        // who wrote. The value and the bytes after it pass unchanged; if no player has the target
        // id, nothing is sent.
        peer_packet_writer data(201);
        data.put_s32(state.self.room_player_id);
        data.put_s32(value);
        data.put_bytes(packet.data() + reader.offset(), reader.remaining());
        for (const auto& [other, other_state] : connections_)
            if (other_state.in_room && other_state.self.room_player_id == target)
                send(other, data.finish());
        break;
    }
    case 202:
        keepalives_++;
        send(connection, peer_packet_writer(202).finish());
        break;
    default:
        break;
    }
}

// Must keep the layout of build_peer_page_statistics: 28 bytes, 36 rows of 48, two numbers, 36
// rows of 72 and six strings. Here the first row of each table is filled, mostly with rising
// numbers that show up a misread field, and the other 35 are zero.
peer_bytes build_peer_statistics()
{
    peer_packet_writer writer(17);
    writer.put_s32(1234);
    writer.put_s32(2);
    for (int16_t value = 1; value <= 10; value++)
        writer.put_s16(value);
    for (int16_t value = 1; value <= 4; value++)
        writer.put_s16(value);
    writer.put_s32(5);
    writer.put_s32(6);
    for (int16_t value = 7; value <= 12; value++)
        writer.put_s16(value);
    writer.put_s32(13);
    writer.put_field("Overall", 16);
    writer.put_zeros(35 * 48);
    writer.put_s32(14);
    writer.put_s32(15);
    writer.put_field("Tester", 32);
    for (int32_t value = 1; value <= 9; value++)
        writer.put_s32(value);
    writer.put_s32(0); // a maximum of 0
    writer.put_zeros(35 * 72);
    for (const char* text : {"Tester", "Red", "a", "b", "c", ""})
        writer.put_string(text);
    return writer.finish();
}

peer_bytes build_peer_page_statistics(const std::string& name)
{
    peer_packet_writer writer(17);
    writer.put_s32(1234);
    writer.put_s32(2);
    writer.put_s16(1); // flag
    writer.put_s16(5); // icon
    // These eight values, with the flag and the icon, take the same 20 bytes as the ten numbers in
    // build_peer_statistics.
    for (int16_t value : {-1, 0, 0, 0, 0, 0, -1, 0})
        writer.put_s16(value);
    for (int32_t row = 0; row < 36; row++)
    {
        // Numbers are derived from the row, so a reader that is off by a row gets visibly
        // different ones: row 3 has 103, 1003, 2003, 13 and 503.
        writer.put_s16(static_cast<int16_t>(100 + row));
        writer.put_s16(static_cast<int16_t>(row));
        writer.put_zeros(4);
        writer.put_s32(1000 + row);
        writer.put_s32(2000 + row);
        writer.put_zeros(4);
        writer.put_s16(static_cast<int16_t>(10 + row));
        writer.put_zeros(6);
        writer.put_s32(500 + row);
        writer.put_field("row " + std::to_string(row), 16);
    }
    writer.put_s32(14);
    writer.put_s32(15);
    for (int32_t row = 0; row < 36; row++)
    {
        writer.put_field("Scale " + std::to_string(row), 32);
        // Ten numbers fill the 40 bytes after the name. Row 3 has 0 where the other rows have 512.
        for (int32_t value : {row, 64, 0, 0, 256, row == 3 ? 0 : 512, 2000, 4000, 1000, 2000})
            writer.put_s32(value);
    }
    for (const std::string& text : {std::string("Jan 1999"), name, std::string("About"),
                                    std::string("Likes"), std::string("Dislikes"),
                                    std::string("Motto")})
        writer.put_string(text);
    return writer.finish();
}

// The writer is used for its put functions alone; the header it adds is cut off at the end. The
// first four puts make the head of 40 bytes that check_peer_player_data expects, so a short name
// gives a block that passes there.
peer_bytes build_peer_player_data(const std::string& name)
{
    peer_packet_writer writer(0);
    writer.put_u8(1);
    writer.put_u8(0);
    writer.put_s16(0);
    writer.put_zeros(36);
    writer.put_string(name);
    writer.put_string("Blue");
    peer_bytes block = writer.finish();
    return peer_bytes(block.begin() + header_size, block.end());
}

// Eight slots of 8 bytes, each with an id, a status byte and three zeros. The first is user 1234,
// the tester account, the second is 99 with the given status, and the third has the id -1; the
// remaining five are zero.
peer_bytes build_peer_buddy_list(uint8_t status_of_99)
{
    peer_packet_writer writer(19);
    writer.put_s32(1234);
    writer.put_u8(1);
    writer.put_zeros(3);
    writer.put_s32(99);
    writer.put_u8(status_of_99);
    writer.put_zeros(3);
    writer.put_s32(-1);
    writer.put_zeros(4 + 5 * 8);
    return writer.finish();
}

// count is written as given, but two members always follow, 1234 and 99. A value other than 2
// therefore makes a packet that contradicts itself.
peer_bytes build_peer_order_members(int32_t count)
{
    peer_packet_writer writer(20);
    writer.put_s32(count);
    writer.put_s32(1234);
    writer.put_s32(1);
    writer.put_s32(99);
    writer.put_s32(0);
    return writer.finish();
}
