/*
 * Builds, sends and handles the packets that players and host exchange while gathering and playing
 * a game. A sender has a builder append fields behind a header in a local buffer, then hands the
 * result to the session or to a test hook. Incoming packets enter through handle_net_packet in
 * machine byte order; on the server, those addressed to the server itself are taken first, and the
 * rest go to a handler chosen by type. Handlers check lengths and sender before they change
 * network_globals or the game. The server also keeps a clock that stamps the commands it relays
 * and must be idled regularly to keep time moving for the players.
 */
#include "network/game_packets.h"

#include "base/byte_swapping.h"
#include "base/errors.h"
#include "base/machine.h"
#include "base/string_functions.h"
#include "game/command_queues.h"
#include "game/commands.h"
#include "game/game_data.h"
#include "game/recording.h"
#include "interface/network_game_lists.h"
#include "interface/player_lists.h"
#include "network/network_players.h"
#include "network/network_setup_dialogs.h"
#include "network/vosk_networking.h"
#include "tags/tag_file_opening.h"
#include "units/monster_commands.h"

#include <cstdio>
#include <cstring>

constexpr int32_t header_size = sizeof(net_packet_header);

// ---------------------------------------------------------------- byte order

#define GAME_PACKET_HEADER_CODES _2byte, _2byte, 1, 1, _2byte

// Serves the types whose body is converted by a routine of its own or that have no body, and
// packets too short or unknown to convert further.
static const byte_swap_code header_codes[] = {
    _begin_bs_array, 1, GAME_PACKET_HEADER_CODES, _end_bs_array};
// The 32 bytes are characters and stay as they are. The last four words are routed, addressing,
// target and the zero that build_chat_packet appends; the text behind them needs no conversion.
static const byte_swap_code chat_codes[] = {
    _begin_bs_array, 1, GAME_PACKET_HEADER_CODES, 32,
    _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _end_bs_array};
static const byte_swap_code configuration_codes[] = {
    _begin_bs_array, 1, GAME_PACKET_HEADER_CODES, _2byte, _2byte, _4byte, _end_bs_array};
static const byte_swap_code sync_data_codes[] = {
    _begin_bs_array, 1, GAME_PACKET_HEADER_CODES, _2byte, _2byte, _end_bs_array};
static const byte_swap_code server_command_codes[] = {
    _begin_bs_array, 1, GAME_PACKET_HEADER_CODES, _2byte, _end_bs_array};
static const byte_swap_code player_information_codes[] = {
    _begin_bs_array, 1, GAME_PACKET_HEADER_CODES, _2byte, _2byte, _2byte, _end_bs_array};

// The table below is indexed by packet type, so its order must follow the type numbers, as must
// that of game_packet_handlers.
struct game_packet_kind
{
    // Also the least length at which byteswap_game_packet converts the body. For a configuration
    // packet it is 8 + 2 + 2 + 4 = 16.
    int32_t               fixed_size;
    const byte_swap_code* codes;
};

// By type: the bytes the conversion covers and its program.
static const game_packet_kind game_packet_kinds[number_of_game_packet_types] = {
    {chat_packet_fixed_size, chat_codes},
    {header_size + static_cast<int32_t>(sizeof(command_header)), header_codes},
    {16, configuration_codes},
    {sync_data_packet_fixed_size, sync_data_codes},
    {header_size, header_codes},
    {10, server_command_codes},
    {description_packet_fixed_size, header_codes},
    {14, player_information_codes}};

// The description packet's fields behind the parameters.
constexpr int32_t description_signature_offset = header_size + sizeof(new_game_parameters);
// Past three 4-byte values: the signature, the reserved word and a zero.
// build_game_description_packet must append them in just this order.
constexpr int32_t description_flags_offset = description_signature_offset + 12;
constexpr int32_t description_count_offset = description_flags_offset + 2;

// An unknown type gives 0 instead of an index outside the table.
int32_t game_packet_fixed_size(uint16_t type)
{
    return type < number_of_game_packet_types ? game_packet_kinds[type].fixed_size : 0;
}

const byte_swap_code* game_packet_byte_swap_codes(uint16_t type)
{
    return type < number_of_game_packet_types ? game_packet_kinds[type].codes : nullptr;
}

// Converts in either direction. in_machine_order tells how the packet stands before the call,
// because its type and length must be readable to choose the conversion.
void byteswap_game_packet(net_packet_header* packet, bool in_machine_order)
{
    uint16_t type = packet->what;
    uint16_t length = packet->length;
    if (!in_machine_order) {
        // Only the local copies are turned here; the header itself is converted below. Type 3 read
        // reversed is 0x0300, and swapping its halves gives 0x0003, the cast dropping the bits
        // shifted above 16.
        type = static_cast<uint16_t>(type >> 8 | type << 8);
        length = static_cast<uint16_t>(length >> 8 | length << 8);
    }
    if (type >= number_of_game_packet_types) {
        // Its header still, or its type would be read byte-reversed, and a
        // reversed type can carry the library's notice bit.
        byte_swap_data("packet", packet, header_size, 1, header_codes);
        return;
    }
    const game_packet_kind& kind = game_packet_kinds[type];
    // A packet too short for its fixed part keeps its body as it came; its
    // handler refuses it by its length.
    const bool whole = length >= kind.fixed_size;
    auto* bytes = reinterpret_cast<uint8_t*>(packet);
    // Commands and game descriptions carry structures with conversion routines of their own, so
    // the code programs cover just their headers.
    if (type == command_packet_type) {
        byte_swap_data("command packet header", packet, header_size, 1, header_codes);
        if (whole)
            byte_swap_command_header(bytes + header_size);
    } else if (type == game_description_packet_type) {
        byte_swap_data("vosk game description header", packet, header_size, 1, header_codes);
        if (whole) {
            byte_swap_new_game_parameters(
                reinterpret_cast<new_game_parameters*>(bytes + header_size));
            // The flags and the two words at the signature are all that need turning: the third
            // word is sent as zero, the player count is a single byte and the names are text.
            byte_swap_array("vosk game description", bytes + description_flags_offset, 1, _2byte);
            byte_swap_array("vosk game description", bytes + description_signature_offset, 2,
                            _4byte);
        }
    } else {
        // Whatever follows the fixed part, such as chat text, sync data or a player record, is
        // left as it is.
        byte_swap_data("packet", packet, whole ? kind.fixed_size : header_size, 1,
                       whole ? kind.codes : header_codes);
    }
}

// ---------------------------------------------------------------- builders

static net_packet_header* begin_game_packet(void* buffer, uint16_t type, uint8_t receiver)
{
    auto* header = static_cast<net_packet_header*>(buffer);
    header->what = type;
    // length doubles as the write position: it starts behind the header and grows with each
    // append.
    header->length = header_size;
    header->receiver = receiver;
    header->sender = 0;
    header->reserved = 0;
    return header;
}

// Appends at the current end, so the order of the calls is the layout on the wire. It does not
// check for room: callers must bound the size and supply a buffer that holds the whole packet.
static void append_game_packet_data(net_packet_header* packet, const void* data, int32_t size)
{
    std::memcpy(reinterpret_cast<uint8_t*>(packet) + packet->length, data, size);
    packet->length = static_cast<uint16_t>(packet->length + size);
}

static void append_int16(net_packet_header* packet, int16_t value)
{
    append_game_packet_data(packet, &value, sizeof value);
}

static void append_int32(net_packet_header* packet, int32_t value)
{
    append_game_packet_data(packet, &value, sizeof value);
}

// A text up to its NUL, at most limit characters, then a NUL.
static void append_text(net_packet_header* packet, const char* text, size_t limit)
{
    // A longer text is cut, not refused, and a text without a NUL is read no further than limit.
    const size_t length = strnlen(text, limit);
    append_game_packet_data(packet, text, static_cast<int32_t>(length));
    const char end = '\0';
    append_game_packet_data(packet, &end, 1);
}

// handle_chat_packet reads routed, addressing and target at offsets 0, 2 and 4 behind the sender
// block, so their order is fixed. routed is 1 on the way to the host and 0 on the copies it hands
// out.
int32_t build_chat_packet(void* buffer, const chat_sender_block* sender, uint8_t receiver,
                          int16_t routed, int16_t addressing, int16_t target, const char* text)
{
    net_packet_header* packet = begin_game_packet(buffer, chat_packet_type, receiver);
    append_game_packet_data(packet, sender, sizeof *sender);
    append_int16(packet, routed);
    append_int16(packet, addressing);
    append_int16(packet, target);
    append_int16(packet, 0);
    append_text(packet, text, maximum_chat_text_length);
    return packet->length;
}

int32_t build_command_packet(void* buffer, uint8_t receiver, const void* command)
{
    net_packet_header* packet = begin_game_packet(buffer, command_packet_type, receiver);
    // The header is copied out so that command need not be aligned.
    command_header header;
    std::memcpy(&header, command, sizeof header);
    // A negative size fails the first test, and one too large for the buffer the second. The 0
    // returned makes send_built_packet send nothing.
    if (header.size < static_cast<int16_t>(sizeof header) ||
        header.size > net_packet_buffer_size - header_size) {
        print_warning("command of %d bytes not sent", header.size);
        return 0;
    }
    append_game_packet_data(packet, command, header.size);
    return packet->length;
}

// request is nonzero when the host is being asked for something and 0 when the host tells the
// players; handle_configuration_packet branches on it.
int32_t build_configuration_packet(void* buffer, uint8_t receiver, int16_t request, int16_t verb,
                                   int32_t value)
{
    net_packet_header* packet = begin_game_packet(buffer, configuration_packet_type, receiver);
    append_int16(packet, request);
    append_int16(packet, verb);
    append_int32(packet, value);
    return packet->length;
}

// Null data or a length of 0 or less yields just the fixed part, which is still a valid packet.
// Longer data is cut to network_sync_data_size, the most the handler accepts.
int32_t build_sync_data_packet(void* buffer, uint8_t receiver, int16_t player_id,
                               int16_t direction, const void* data, int32_t length)
{
    net_packet_header* packet = begin_game_packet(buffer, sync_data_packet_type, receiver);
    append_int16(packet, player_id);
    append_int16(packet, direction);
    if (data && length > 0)
        append_game_packet_data(packet, data,
                                length < network_sync_data_size ? length : network_sync_data_size);
    return packet->length;
}

int32_t build_sync_begin_packet(void* buffer, uint8_t receiver)
{
    return begin_game_packet(buffer, sync_begin_packet_type, receiver)->length;
}

int32_t build_server_command_packet(void* buffer, uint8_t receiver, int16_t verb)
{
    net_packet_header* packet = begin_game_packet(buffer, server_command_packet_type, receiver);
    append_int16(packet, verb);
    return packet->length;
}

int32_t build_game_description_packet(void* buffer, uint8_t receiver,
                                      network_game_description* description)
{
    // This changes the caller's description. The flag tells players that a password is needed; the
    // password field itself is not appended.
    if (description->password[0])
        description->flags |= description_flag_password_required;
    net_packet_header* packet = begin_game_packet(buffer, game_description_packet_type, receiver);
    append_game_packet_data(packet, &description->parameters, sizeof description->parameters);
    append_int32(packet, static_cast<int32_t>(description->data_signature));
    append_int32(packet, static_cast<int32_t>(description->reserved));
    // Keeps the flags 12 bytes behind the signature, where description_flags_offset expects them.
    append_int32(packet, 0);
    append_int16(packet, static_cast<int16_t>(description->flags));
    const uint8_t count_and_zero[2] = {description->player_count, 0};
    append_game_packet_data(packet, count_and_zero, sizeof count_and_zero);
    // The names sit back to back, so the place of the second depends on the length of the first.
    append_text(packet, description->game_name, sizeof description->game_name - 1);
    append_text(packet, description->map_name, sizeof description->map_name - 1);
    return packet->length;
}

// The record must already be converted for the wire, as send_player_information does, because the
// packet's own conversion ends after the three words in front of it.
int32_t build_player_information_packet(void* buffer, uint8_t receiver, int16_t player_id,
                                        const player_information* record)
{
    net_packet_header* packet =
        begin_game_packet(buffer, player_information_packet_type, receiver);
    append_int16(packet, player_id);
    append_int16(packet, 0);
    // The receiver compares this size with its own and drops a record of another size.
    append_int16(packet, static_cast<int16_t>(sizeof *record));
    append_game_packet_data(packet, record, sizeof *record);
    return packet->length;
}

// ---------------------------------------------------------------- reading

static const uint8_t* packet_bytes(const net_packet_header* packet)
{
    return reinterpret_cast<const uint8_t*>(packet);
}

// Copies the bytes because the field may be unaligned in the packet. The caller must have checked
// that the packet reaches that far.
static int16_t read_int16_at(const net_packet_header* packet, int32_t offset)
{
    int16_t value;
    std::memcpy(&value, packet_bytes(packet) + offset, sizeof value);
    return value;
}

static int32_t read_int32_at(const net_packet_header* packet, int32_t offset)
{
    int32_t value;
    std::memcpy(&value, packet_bytes(packet) + offset, sizeof value);
    return value;
}

// The length of the text at offset when it ends within the packet, else -1.
static int32_t text_length_within(const net_packet_header* packet, int32_t offset)
{
    // Without this, length - offset could turn negative and reach memchr as a huge size.
    if (offset >= packet->length)
        return -1;
    const void* end = std::memchr(packet_bytes(packet) + offset, '\0', packet->length - offset);
    return end ? static_cast<int32_t>(static_cast<const uint8_t*>(end) - packet_bytes(packet) -
                                      offset)
               : -1;
}

bool unpack_game_description_packet(const net_packet_header* packet,
                                     network_game_description* description)
{
    if (packet->length < description_packet_fixed_size) {
        print_warning("game description packet of %d bytes; dropped", packet->length);
        return false;
    }
    new_game_parameters parameters;
    std::memcpy(&parameters, packet_bytes(packet) + header_size, sizeof parameters);
    // The range matters later: show_missing_plugins has room for maximum_required_plugins rows.
    if (parameters.required_plugin_count < 0 ||
        parameters.required_plugin_count > maximum_required_plugins) {
        print_warning("game description with %d plug-ins; dropped",
                      parameters.required_plugin_count);
        return false;
    }
    const int32_t game_name_length = text_length_within(packet, description_packet_fixed_size);
    // For the game name "Duel", length 4, the map name starts 5 bytes behind the fixed part. When
    // the game name does not end, this offset means nothing, so the next step gives -1 without
    // using it.
    const int32_t map_name_offset = description_packet_fixed_size + game_name_length + 1;
    const int32_t map_name_length =
        game_name_length < 0 ? -1 : text_length_within(packet, map_name_offset);
    if (map_name_length < 0) {
        print_warning("game description whose names do not end; dropped");
        return false;
    }
    // The packet brings no password, so the one already in description is carried across the
    // clearing. Nothing in description has changed before this point, so a refused packet leaves
    // it whole.
    char password[sizeof description->password];
    copy_string(password, description->password, sizeof password);
    std::memset(description, 0, sizeof *description);
    description->parameters = parameters;
    description->data_signature =
        static_cast<uint32_t>(read_int32_at(packet, description_signature_offset));
    description->reserved =
        static_cast<uint32_t>(read_int32_at(packet, description_signature_offset + 4));
    description->flags = static_cast<uint16_t>(read_int16_at(packet, description_flags_offset));
    description->player_count = packet_bytes(packet)[description_count_offset];
    copy_string(description->game_name,
                reinterpret_cast<const char*>(packet_bytes(packet) + description_packet_fixed_size),
                sizeof description->game_name);
    copy_string(description->map_name,
                reinterpret_cast<const char*>(packet_bytes(packet) + map_name_offset),
                sizeof description->map_name);
    copy_string(description->password, password, sizeof description->password);
    // A plain memset of a local that is not read again may be optimised away, leaving the password
    // on the stack.
    explicit_bzero(password, sizeof password);
    return true;
}

// ---------------------------------------------------------------- senders

static game_packet_sender packet_sender_for_testing = nullptr;

// While a sender is set it receives the packets even if a session exists; null sends them to the
// session again.
void set_game_packet_sender_for_testing(game_packet_sender sender)
{
    packet_sender_for_testing = sender;
}

// A length of 0 comes from a builder that refused its input. With neither a test sender nor a
// session the packet is silently dropped.
static void send_built_packet(const void* buffer, int32_t length)
{
    if (length <= 0)
        return;
    const auto* packet = static_cast<const net_packet_header*>(buffer);
    if (packet_sender_for_testing)
        packet_sender_for_testing(packet, length);
    else if (network_globals.session)
        send_game_packet(network_globals.session, packet, length);
}

void send_chat(const chat_sender_block* sender, int16_t addressing, int16_t target,
               const char* text)
{
    // Every line goes to the host, the host's own included, and the host
    // routes it: one road for every sender.
    uint8_t buffer[net_packet_buffer_size];
    send_built_packet(buffer, build_chat_packet(buffer, sender, network_server_player_id, 1,
                                                addressing, target, text));
}

void send_command(const void* command, uint8_t receiver)
{
    uint8_t buffer[net_packet_buffer_size];
    send_built_packet(buffer, build_command_packet(buffer, receiver, command));
}

// Addressed to the server's own share of the protocol, where handle_server_packet obeys it only if
// the host sent it.
void send_server_command(int16_t verb)
{
    uint8_t buffer[net_packet_buffer_size];
    send_built_packet(buffer, build_server_command_packet(buffer, net_server_player_id, verb));
}

void send_sync_data(bool to_host, int16_t player_id, const void* data, int32_t length)
{
    uint8_t buffer[net_packet_buffer_size];
    // Receiver 0 is the host. The direction travels in the packet too, since it decides whether
    // the host stores the data or the receiver marks it as delivered.
    const uint8_t receiver = to_host ? uint8_t{0} : uint8_t{net_every_player_id};
    const int16_t direction = to_host ? sync_to_host : sync_to_players;
    send_built_packet(buffer, build_sync_data_packet(buffer, receiver, player_id, direction, data,
                                                     length));
}

void send_sync_begin()
{
    uint8_t buffer[net_packet_buffer_size];
    send_built_packet(buffer, build_sync_begin_packet(buffer, net_every_player_id));
}

void send_player_information(uint8_t receiver, int16_t player_id,
                             const player_information* record)
{
    // Converts a copy, so the caller's record stays in machine order. The receiving handler
    // converts it back.
    player_information stored = *record;
    byte_swap_player_information(&stored);
    uint8_t buffer[net_packet_buffer_size];
    send_built_packet(buffer, build_player_information_packet(buffer, receiver, player_id, &stored));
}

void send_description(uint8_t receiver, network_game_description* description)
{
    uint8_t buffer[net_packet_buffer_size];
    send_built_packet(buffer, build_game_description_packet(buffer, receiver, description));
}

// The leading 1 marks a request. What follows depends on the verb: a team change is applied at
// once, another verb is passed on to everybody if the host asked.
void send_configuration_request(int16_t verb, int32_t value)
{
    uint8_t buffer[net_packet_buffer_size];
    send_built_packet(buffer, build_configuration_packet(buffer, network_server_player_id, 1,
                                                         verb, value));
}

// ---------------------------------------------------------------- the server's clock

static bool     clock_running = false;
static uint32_t clock_start = 0;
// The tick of the latest relayed command, from which idle_server_clock measures the silence.
static uint32_t last_relayed_tick = 0;

uint32_t get_network_game_time()
{
    // In 64 bits: the 32-bit product would wrap after 39.8 hours of play
    // and send the clock back.
    const uint32_t elapsed = machine_tick_count() - clock_start;
    // Turns thousandths of a second into ticks of 1/30 second, rounding down: 33 gives 990 / 1000
    // = 0, 34 gives 1, and 1000 gives 30.
    return static_cast<uint32_t>(uint64_t{elapsed} * 30 / 1000);
}

// Until a start_clock_verb arrives, idle_server_clock sends nothing.
void reset_server_clock()
{
    clock_running = false;
    clock_start = 0;
    last_relayed_tick = 0;
}

bool server_clock_running()
{
    return clock_running;
}

// Commands relayed by the server go through here and not straight to send_command, so that each
// one postpones the next empty command.
static void relay_command(const void* command, uint8_t receiver)
{
    send_command(command, receiver);
    last_relayed_tick = get_network_game_time();
}

// Players may advance only to the time of the latest command they received, so silence would halt
// them. After a command at tick 100 nothing is sent through tick 103; at 104 an empty command
// carries the time on. This must be called again and again while the clock runs.
void idle_server_clock()
{
    if (!clock_running || get_network_game_time() <= last_relayed_tick + 3)
        return;
    // It belongs to no player; map_command_player lets command_player_none through unchanged.
    command_header empty = {sizeof(command_header), monster_command_empty, command_player_none,
                            static_cast<int32_t>(get_network_game_time())};
    relay_command(&empty, net_every_player_id);
}

// ---------------------------------------------------------------- handlers

// Packets only the host may send: the server writes the true sender into
// everything it passes on, so only the host's carry sender 0.
static bool from_host(const net_packet_header* packet, const char* what)
{
    if (packet->sender == network_server_player_id)
        return true;
    print_warning("%s from player %d, not the host; dropped", what, packet->sender);
    return false;
}

// The command of a command packet when its size is the packet's, else null.
static command_header* packet_command(net_packet_header* packet)
{
    // Comes before the cast, since the size field itself must lie within the packet.
    if (packet->length < header_size + static_cast<int32_t>(sizeof(command_header))) {
        print_warning("command packet of %d bytes; dropped", packet->length);
        return nullptr;
    }
    auto* command = reinterpret_cast<command_header*>(packet + 1);
    // The two sizes must agree exactly, so later code can go by command->size without reading past
    // the packet. The pointer returned leads into the packet, and what the handlers change there
    // is changed in place.
    if (command->size != packet->length - header_size) {
        print_warning("command of %d bytes in a packet of %d; dropped", command->size,
                      packet->length);
        return nullptr;
    }
    return command;
}

// Types outside the table are refused even from the host. Other players may not send sync checks,
// player-left commands or types from monster_command_sniff upward.
static bool command_allowed_from(const command_header* command, uint8_t sender)
{
    if (command->type >= number_of_monster_command_types)
        return false;
    if (sender == network_server_player_id)
        return true;
    return command->type != monster_command_sync_check &&
           command->type != monster_command_player_left &&
           command->type < monster_command_sniff;
}

// The server's own share of the protocol: what is addressed to it. True when
// it took the packet.
static bool handle_server_packet(net_packet_header* packet)
{
    // Chat and configuration requests go to network_server_player_id instead, and so pass on to
    // the handlers by type.
    if (packet->receiver != net_server_player_id)
        return false;
    switch (packet->what) {
    case command_packet_type: {
        command_header* command = packet_command(packet);
        if (!command)
            break;
        if (!command_allowed_from(command, packet->sender)) {
            print_warning("command of type %d from player %d; dropped", command->type,
                          packet->sender);
            break;
        }
        // Whatever time the sender wrote is replaced, so all players get the command with the same
        // time. Except for the case below, the player field is likewise overwritten with the
        // packet's sender, so nobody can issue commands for another.
        command->time = static_cast<int32_t>(get_network_game_time());
        // The host's player-left command names the departed player itself.
        if (packet->sender != network_server_player_id ||
            command->type != monster_command_player_left)
            command->player = packet->sender;
        relay_command(command, net_every_player_id);
        break;
    }
    case server_command_packet_type: {
        // The length is tested first because the verb is read next.
        if (packet->length < game_packet_fixed_size(server_command_packet_type) ||
            !from_host(packet, "server command"))
            break;
        const int16_t verb = read_int16_at(packet, header_size);
        // The clock starts at tick 0 with nothing relayed, so if no command comes sooner, the
        // first empty one goes out at tick 4.
        if (verb == start_clock_verb) {
            clock_running = true;
            last_relayed_tick = 0;
            clock_start = machine_tick_count();
        } else if (verb == stop_clock_verb) {
            // This ends the empty commands; the starting point is kept, and arriving commands are
            // still stamped and relayed.
            clock_running = false;
        } else {
            std::fprintf(stderr, "Got a server command packet w/verb %d?\n", verb);
        }
        break;
    }
    default:
        std::fprintf(stderr, "Got a packet of type %d?\n", packet->what);
        break;
    }
    // True even for refused and unknown packets, so that a packet meant for the server does not
    // also run through a handler by type.
    return true;
}

// The index of the run-time player whose network id is the byte, or the
// byte when none is.
static uint8_t map_command_player(uint8_t player)
{
    if (player == command_player_none)
        return player;
    // On the network a player goes by an identifier, in the game by its index: with identifier 7
    // held by the player at index 2, a 7 becomes 2.
    for (int16_t i = 0; i < get_player_count(); i++) {
        const player_data* data = get_player_data(i);
        if (data && data->player_identifier == player)
            return static_cast<uint8_t>(i);
    }
    return player;
}

static void handle_command_packet(net_packet_header* packet)
{
    command_header* command = packet_command(packet);
    if (!command)
        return;
    // Reached only when is_network_server() is false, because handle_net_packet lets the server
    // take such packets first. The time then comes from the running game's tick count instead of
    // the server's clock.
    if (packet->receiver == net_server_player_id) {
        command->time = current_game_data->real_ticks.load(std::memory_order_relaxed);
        command->player = packet->sender;
        send_command(command, net_every_player_id);
        return;
    }
    if (!from_host(packet, "command packet"))
        return;
    // The index is put in before queueing and recording, so both see the same run-time player.
    command->player = map_command_player(command->player);
    enqueue_incoming_command(command);
    record_command(command);
    // The limit moves forward only. With 120 available, a command for 124 raises it to 124, and
    // one for 118 leaves it alone. Empty commands do the same work.
    if (command->time > current_game_data->ticks_available)
        current_game_data->ticks_available = command->time;
}

// One copy of a routed line for the receiver.
static void send_chat_copy(const net_packet_header* packet, uint8_t receiver, int16_t target)
{
    // Each receiver gets a fresh copy, so the packet serves the next one unchanged. It fits
    // because handle_net_packet has refused lengths above the buffer size.
    uint8_t copy[net_packet_buffer_size];
    std::memcpy(copy, packet, packet->length);
    auto* header = reinterpret_cast<net_packet_header*>(copy);
    header->receiver = receiver;
    // With routed cleared, the receiver shows the line instead of routing it again.
    const int16_t routed = 0;
    std::memcpy(copy + header_size + chat_sender_block_size, &routed, sizeof routed);
    std::memcpy(copy + header_size + chat_sender_block_size + 4, &target, sizeof target);
    send_built_packet(copy, header->length);
}

static void route_chat_packet(net_packet_header* packet, int16_t addressing, int16_t target)
{
    // The line carries the name and colour the host knows the sender by.
    const int16_t index = find_player_index(packet->sender);
    // The index is used on the player table next, so an unknown sender must stop here.
    if (index < 0) {
        print_warning("chat from player %d, not listed; dropped", packet->sender);
        return;
    }
    // Starts zeroed, and the finished block replaces the one that came with the packet, so a name
    // or colour written by the sender is not passed on.
    chat_sender_block sender = {};
    const player_appearance& appearance = network_globals.players[index].appearance;
    copy_string(sender.name, appearance.name, sizeof sender.name);
    sender.color = appearance.primary_color;
    sender.color.flags = 0;
    std::memcpy(packet + 1, &sender, sizeof sender);

    // The sender should see its own line once, whether or not it belongs to those addressed.
    bool sender_addressed = false;
    if (addressing == chat_to_team) {
        for (int16_t i = 0; i < network_globals.player_count; i++) {
            const player_information& player = network_globals.players[i];
            // A team is known by its captain's identifier, so target names the captain here and a
            // single player in the branch below.
            if (player.captain_identifier != target)
                continue;
            send_chat_copy(packet, static_cast<uint8_t>(player.player_identifier), target);
            sender_addressed |= player.player_identifier == packet->sender;
        }
    } else if (addressing == chat_to_player) {
        // A target who is not listed ends the matter quietly; the sender gets no copy either.
        if (find_player_index(target) < 0)
            return;
        send_chat_copy(packet, static_cast<uint8_t>(target), target);
        sender_addressed = target == packet->sender;
    } else if (addressing == chat_to_everybody) {
        // One packet addressed to everybody takes the place of single copies, so no extra one for
        // the sender follows.
        send_chat_copy(packet, net_every_player_id, -1);
        return;
    } else {
        print_warning("chat with addressing %d; dropped", addressing);
        return;
    }
    // If player 5, whose captain is 2, writes to team 3, the members of team 3 get one copy each
    // and then 5 gets its own.
    if (!sender_addressed)
        send_chat_copy(packet, packet->sender, target);
}

static void handle_chat_packet(net_packet_header* packet)
{
    // During play chat packets are ignored without a message; in other states outside gathering
    // they are reported.
    if (network_globals.network_state == net_Game_in_progress)
        return;
    if (network_globals.network_state != network_state_gathering) {
        std::fprintf(stderr, "Got a chat packet in an unacceptable state! %d\n",
                     network_globals.network_state);
        return;
    }
    // This may run before the length test, because a text starting beyond the packet gives -1. The
    // search for the end of the name does need that test first, as it reads bytes behind the
    // header.
    const int32_t text_length = text_length_within(packet, chat_packet_fixed_size);
    if (packet->length < chat_packet_fixed_size || text_length < 0 ||
        !std::memchr(packet + 1, '\0', net_player_name_size)) {
        print_warning("chat packet of %d bytes whose texts do not end; dropped", packet->length);
        return;
    }
    auto* bytes = reinterpret_cast<uint8_t*>(packet);
    // Both the terminator and the length are moved, so copies made for routing carry just the
    // shortened line.
    if (text_length > maximum_chat_text_length) {
        print_warning("chat line of %d characters cut to %d", text_length,
                      maximum_chat_text_length);
        bytes[chat_packet_fixed_size + maximum_chat_text_length] = '\0';
        packet->length = static_cast<uint16_t>(chat_packet_fixed_size + maximum_chat_text_length + 1);
    }
    const int16_t routed = read_int16_at(packet, header_size + chat_sender_block_size);
    const int16_t addressing = read_int16_at(packet, header_size + chat_sender_block_size + 2);
    const int16_t target = read_int16_at(packet, header_size + chat_sender_block_size + 4);
    // Only the server routes. Elsewhere such a packet is dropped, since its sender block has not
    // been replaced by the host's.
    if (routed) {
        if (is_network_server())
            route_chat_packet(packet, addressing, target);
        return;
    }
    if (!from_host(packet, "chat line") || !network_globals.setup_dialog)
        return;
    chat_sender_block sender;
    std::memcpy(&sender, packet + 1, sizeof sender);
    // Kind 0 marks a line for everybody and 1 one for a team or a single player.
    const int16_t kind = addressing == chat_to_everybody ? 0 : 1;
    add_chat_line(network_globals.setup_dialog, setup_chat_control, kind, sender.name,
                  &sender.color, reinterpret_cast<const char*>(bytes + chat_packet_fixed_size));
}

static void handle_configuration_packet(net_packet_header* packet)
{
    if (network_globals.network_state != network_state_gathering) {
        std::fprintf(stderr, "Got a configuration packet in state %d\n",
                     network_globals.network_state);
        return;
    }
    if (packet->length < game_packet_fixed_size(configuration_packet_type))
        return;
    const int16_t request = read_int16_at(packet, header_size);
    const int16_t verb = read_int16_at(packet, header_size + 2);
    const int32_t value = read_int32_at(packet, header_size + 4);
    if (request) {
        if (!is_network_server())
            return;
        // Any player may ask for this, but only for itself: the team is set for the packet's
        // sender. The value -1 is accepted at any time, others only when the game lets teams be
        // chosen.
        if (verb == team_request_verb) {
            if (value == -1 || (network_globals.host_description.parameters.game_flags &
                                network_game_flag_teams_chosen))
                set_player_team(packet->sender, value);
            return;
        }
        // Starting or emptying the gather for everybody is the host's alone.
        if (!from_host(packet, "configuration request"))
            return;
        // The host's request comes back out as a packet with request 0 for everybody, which each
        // receiver handles in the last branch below.
        uint8_t buffer[net_packet_buffer_size];
        send_built_packet(buffer,
                          build_configuration_packet(buffer, net_every_player_id, 0, verb, value));
        return;
    }
    // The verb itself becomes the dialog's result; value plays no part here.
    if (from_host(packet, "configuration packet"))
        network_globals.forced_dialog_result = verb;
}

static void handle_sync_data_packet(net_packet_header* packet)
{
    const int32_t data_length = packet->length - sync_data_packet_fixed_size;
    // A negative length means that even the fixed part is incomplete; the upper limit bounds the
    // copy into the sync table.
    if (data_length < 0 || data_length > network_sync_data_size) {
        print_warning("sync data packet of %d bytes; dropped", packet->length);
        return;
    }
    const int16_t player_id = read_int16_at(packet, header_size);
    const int16_t direction = read_int16_at(packet, header_size + 2);
    const int16_t index = find_player_index(player_id);
    // An unlisted player would give -1 as the index into both tables below.
    if (index < 0)
        return;
    // A player may report only about itself. A second report replaces the first.
    if (is_network_server() && direction == sync_to_host) {
        if (player_id != packet->sender) {
            print_warning("sync data about player %d from player %d; dropped", player_id,
                          packet->sender);
            return;
        }
        network_sync_entry& entry = network_globals.sync_table[index];
        entry.received = true;
        entry.length = static_cast<int16_t>(data_length);
        std::memcpy(entry.data, packet_bytes(packet) + sync_data_packet_fixed_size, data_length);
        return;
    }
    // For the players the arrival is the message: the player's entry is marked and the data itself
    // is not read.
    if (from_host(packet, "sync data"))
        network_globals.delivered[index] = true;
}

static void handle_sync_begin_packet(net_packet_header* packet)
{
    if (from_host(packet, "sync begin"))
        network_globals.synchronization_flag = true;
}

static void show_missing_plugins()
{
    int16_t rows[maximum_required_plugins];
    int32_t count = 0;
    char    missing[1024] = "";
    const new_game_parameters& parameters = network_globals.description.parameters;
    // The rows and their count are not used afterwards; what counts is the result and the text in
    // missing.
    if (decode_required_plugins(rows, &count, parameters.required_plugin_list,
                                sizeof parameters.required_plugin_list, missing, sizeof missing))
        return;
    // The host drops the requirement and sends the description out again; any other player is
    // shown what is missing and leaves the dialog.
    if (is_network_server()) {
        network_globals.host_description.parameters.required_plugin_count = 0;
        std::memset(network_globals.host_description.parameters.required_plugin_list, 0,
                    sizeof network_globals.host_description.parameters.required_plugin_list);
        send_game_description();
    } else {
        show_join_failed_dialog(missing);
        network_globals.forced_dialog_result = dialog_result_leave;
    }
}

static void handle_game_description_packet(net_packet_header* packet)
{
    // The state is tested first, so a description arriving outside gathering is dropped without a
    // warning about its sender.
    if (network_globals.network_state != network_state_gathering ||
        !from_host(packet, "game description"))
        return;
    if (!unpack_game_description_packet(packet, &network_globals.description))
        return;
    // By now the description is stored; without an open gather dialog, showing it and checking the
    // plug-ins are skipped.
    if (!network_globals.setup_dialog ||
        network_globals.setup_dialog_identifier != gather_dialog_identifier)
        return;
    set_game_info(network_globals.setup_dialog, 2, &network_globals.description, -1);
    refill_setup_player_list();
    show_missing_plugins();
}

static void handle_player_information_packet(net_packet_header* packet)
{
    // The size field is the third word behind the header. It is read only once the packet is known
    // to be long enough.
    if (packet->length < player_information_packet_size ||
        read_int16_at(packet, header_size + 4) != static_cast<int16_t>(sizeof(player_information))) {
        print_warning("player information packet of %d bytes; dropped", packet->length);
        return;
    }
    const int16_t player_id = read_int16_at(packet, header_size);
    // The host may describe any player, others only themselves.
    if (packet->sender != network_server_player_id && player_id != packet->sender) {
        print_warning("player information about player %d from player %d; dropped", player_id,
                      packet->sender);
        return;
    }
    player_information record;
    // The record begins behind the 8-byte header and three words, 8 + 6 = 14. It was converted for
    // sending apart from the packet, so it is turned back here.
    std::memcpy(&record, packet_bytes(packet) + 14, sizeof record);
    byte_swap_player_information(&record);
    update_player_information(player_id, &record, sizeof record);
}

typedef void (*game_packet_handler)(net_packet_header* packet);

// Fills the table's place for server commands, which have an effect only in handle_server_packet;
// one that arrives here is ignored.
static void handle_server_command_packet(net_packet_header*)
{
}

// By type.
static const game_packet_handler game_packet_handlers[number_of_game_packet_types] = {
    handle_chat_packet,           handle_command_packet,
    handle_configuration_packet,  handle_sync_data_packet,
    handle_sync_begin_packet,     handle_server_command_packet,
    handle_game_description_packet, handle_player_information_packet};

// The packet must be writable and in machine order. The notice bit is tested before the range,
// because a type carrying it is not a game packet type.
void handle_net_packet(net_packet_header* packet)
{
    if (packet->what & net_library_packet_bit) {
        handle_network_notice(packet);
        return;
    }
    if (packet->what >= number_of_game_packet_types) {
        std::fprintf(stderr, "header->what is %d not in [0, %d]\n", packet->what,
                     int{number_of_game_packet_types});
        return;
    }
    // The handlers rely on both limits: a full header is present, and a copy fits a buffer of
    // net_packet_buffer_size.
    if (packet->length < header_size || packet->length > net_packet_buffer_size)
        return;
    // The server's share comes first; a packet it does not take goes on to the same handlers that
    // the other players use.
    if (is_network_server() && handle_server_packet(packet))
        return;
    game_packet_handlers[packet->what](packet);
}
