// The record that describes a network game (its name, map, password,
// parameters, address and player count), the "networking" preference record
// that keeps the last game, the local player's appearance, the protocol and
// the required plug-ins between runs, and the two network version numbers.
// The host edits the description and sends it; the game lists and the online
// client show and fill it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_swapping.h"
#include "game/game_data.h"
#include "game/players.h"

// The description of a network game, 712 bytes; big-endian inside the
// "networking" record, in machine order in memory.
struct network_game_description
{
    char                game_name[32];  // at most 31 characters
    char                map_name[64];   // the entry-point name of the parameters' map
    char                password[32];   // empty for none; never sent, never stored
    new_game_parameters parameters;
    uint32_t            host_address;   // IPv4, 0 when unknown
    int32_t             ping_time;      // network_ping_not_measured until the lists measure it
    uint16_t            port;
    uint16_t            flags;          // description_flag_...
    uint32_t            online_value;   // the online client's
    uint32_t            data_signature; // of the host's installation
    uint32_t            reserved;       // carried unchanged
    uint8_t             player_count;
    uint8_t             unused;
    uint16_t            lobby_value;    // the online client's; the game lists show it
};
static_assert(sizeof(network_game_description) == 712);
static_assert(offsetof(network_game_description, parameters) == 128);
static_assert(offsetof(network_game_description, host_address) == 684);
static_assert(offsetof(network_game_description, data_signature) == 700);
static_assert(offsetof(network_game_description, player_count) == 708);

enum : uint16_t
{
    description_flag_password_required = 0x2
};

// Game flags (new_game_parameters' game_flags) that the network game reads.
enum : uint32_t
{
    network_game_flag_teams_chosen     = 0x2,     // players may choose their teams
    network_game_flag_computer_players = 0x20,
    network_game_flag_next_in_series   = 0x40,
    network_game_flag_cooperative      = 0x80,
    network_game_flag_order_match      = 0x8000,
    network_game_flag_observer_host    = 0x10000
};

constexpr int32_t  network_ping_not_measured = 0x7fffffff;
constexpr uint16_t network_default_port = 3453;
constexpr tag      network_default_map = '85gi';

// The "networking" preference record, 1356 bytes, version 2.
struct network_preferences
{
    network_game_description description;
    player_information       player;
    uint32_t                 protocol_type; // the network module last chosen, 0 none
    int16_t                  unused;
    int16_t                  required_plugin_count;
    uint8_t                  required_plugin_list[512];
};
static_assert(sizeof(network_preferences) == 1356);
static_assert(offsetof(network_preferences, player) == 712);
static_assert(offsetof(network_preferences, protocol_type) == 836);
static_assert(offsetof(network_preferences, required_plugin_list) == 844);

constexpr int16_t network_preferences_version = 2;

extern const byte_swap_definition network_preferences_byte_swap;

// Fills the record with the first run's values; and mends a loaded record in
// place (cuts overlong names, puts fields the network game owns back).
void set_network_preferences_defaults(void* record);
bool validate_network_preferences(void* record);

// Loads the record and copies out the parts asked for (each may be null):
// the description with its password cleared and a map that exists, the
// local player, the setup's required plug-ins, the protocol type. False when
// the record cannot be had.
bool load_network_preferences(network_game_description* description, player_information* player,
                              game_setup* setup, uint32_t* protocol_type);
// Stores the parts given (each may be null) into the record and saves it;
// the password is never written.
bool save_network_preferences(const network_game_description* description,
                              const player_information* player, const game_setup* setup,
                              const uint32_t* protocol_type);

// Fills a description: names, parameters, port, flags and player count; the
// map name from the parameters' map, the password flag from the password.
void build_network_game_description(network_game_description* description, const char* game_name,
                                    const char* password, const new_game_parameters* parameters,
                                    uint16_t port, uint16_t flags, uint8_t player_count);

// This build's network protocol version.
int32_t get_network_version();

// The rules version of the described game: bits 18-19 of its flags plus 2.
int32_t get_game_network_version(const network_game_description* game);

// True when the text holds a character that shows: printable and not a
// space. Typed text is Latin-1, so 0xA1-0xFF count.
bool name_has_visible_character(const char* text);
