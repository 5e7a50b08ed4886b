/*
 * Builds, mends, loads and saves the record that carries a network game's setup from one run to
 * the next. Loading and saving both go through network_preferences_definition, which names the
 * defaults routine, the mending routine and the byte swapping table. Both load the whole record,
 * copy the parts asked for while it is held, and dispose of it before returning. The defaults come
 * from the public description builder, so the password flag is derived in one place.
 */
#include "network/network_game_description.h"

#include "base/machine.h"
#include "base/string_functions.h"
#include "game/preferences.h"
#include "interface/entry_points.h"
#include "network/vosk_networking.h"
#include "world/mesh.h"

#include <cstring>

enum : int16_t
{
    default_game_name_message = 24
};

constexpr int16_t maximum_network_game_type = 13;
constexpr uint32_t maximum_network_game_flags = 0x1fffff;
constexpr int16_t maximum_network_difficulty = 4;

// The entries follow the record's fields in order, a plain number standing for a run of bytes left
// as they are. They add up to its size: 712 bytes of description, 124 of player and 520 for the
// rest make 1356. A field added or resized in the record needs the same change here, or later
// fields are swapped at the wrong offset.
static const byte_swap_code network_preferences_codes[] = {
    _begin_bs_array, 1,
    // The description: names and password,
    32, 64, 32,
    // the parameters,
    _2byte, _2byte, _4byte, _4byte, _4byte, _2byte, _2byte, _2byte, _2byte, _4byte, _4byte, 8,
    _2byte, _2byte, 512,
    // address, ping, port, flags, online value, signature, reserved, count and the rest.
    _4byte, _4byte, _2byte, _2byte, _4byte, _4byte, _4byte, 4,
    // The local player.
    _2byte, _2byte, _2byte, _2byte, _4byte, _4byte, _4byte, _4byte, _4byte, 12, _2byte, _2byte,
    32, 32, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte,
    // Protocol, 0, plug-in count and list.
    _4byte, _2byte, _2byte, 512,
    _end_bs_array};

const byte_swap_definition network_preferences_byte_swap = {
    "networking preferences", sizeof(network_preferences), network_preferences_codes};

static preferences_definition network_preferences_definition = {
    "networking",
    sizeof(network_preferences),
    network_preferences_version,
    set_network_preferences_defaults,
    validate_network_preferences,
    &network_preferences_byte_swap,
    nullptr};

static const rgb_color default_primary_color = {22936, 2291, 12107, 0};
static const rgb_color default_secondary_color = {50212, 36018, 6695, 0};

// Starts from zeros, so what is not set here, such as the ready value, begins at 0. A captain
// identifier of -1 means no team; 0 could not serve, since it is the host's player id.
static void set_default_network_player(player_information* player)
{
    std::memset(player, 0, sizeof *player);
    player->team = -1;
    player->flags = 1;
    player->captain_identifier = -1;
    copy_string(player->appearance.name, get_login_name(), sizeof player->appearance.name);
    const data_format_argument login = {'s', get_login_name(), 0};
    format_data_text(player->appearance.team_name, sizeof player->appearance.team_name,
                     "%s's Team", &login, 1);
    player->appearance.primary_color = default_primary_color;
    player->appearance.secondary_color = default_secondary_color;
}

// The record is cleared before the inputs are read, so game_name, password and parameters must not
// point into the description being filled.
void build_network_game_description(network_game_description* description, const char* game_name,
                                    const char* password, const new_game_parameters* parameters,
                                    uint16_t port, uint16_t flags, uint8_t player_count)
{
    std::memset(description, 0, sizeof *description);
    copy_string(description->game_name, game_name, sizeof description->game_name);
    copy_string(description->password, password, sizeof description->password);
    description->parameters = *parameters;
    description->host_address = 0;
    description->ping_time = network_ping_not_measured;
    description->port = port;
    description->flags = flags;
    get_entry_point_name(parameters->map, description->map_name, sizeof description->map_name);
    // The copied password decides this bit, whatever the caller passed in flags: 0x2 with an empty
    // password ends as 0, and 0 with a password ends as 0x2.
    if (description->password[0])
        description->flags |= description_flag_password_required;
    else
        description->flags &= ~description_flag_password_required;
    description->player_count = player_count;
}

void set_network_preferences_defaults(void* record)
{
    auto* preferences = static_cast<network_preferences*>(record);
    std::memset(preferences, 0, sizeof *preferences);
    new_game_parameters parameters;
    build_new_game_parameters(&parameters, game_mode_network, network_default_map);
    build_network_game_description(&preferences->description, get_network_message_string(default_game_name_message), "",
                                   &parameters, network_default_port, 0, 1);
    set_default_network_player(&preferences->player);
}

// Cuts a name that does not end within its field.
static void terminate_name(char* name, size_t size)
{
    if (!std::memchr(name, '\0', size))
        name[size - 1] = '\0';
}

// Mends instead of rejecting, so the result is true whatever the record held. Numbers above their
// limit are replaced by a fixed default, not clamped: a difficulty of 9 becomes 2, not 4.
bool validate_network_preferences(void* record)
{
    auto* preferences = static_cast<network_preferences*>(record);
    network_game_description* description = &preferences->description;
    terminate_name(description->game_name, sizeof description->game_name);
    terminate_name(description->password, sizeof description->password);
    terminate_name(description->map_name, sizeof description->map_name);
    new_game_parameters* parameters = &description->parameters;
    parameters->game_mode = game_mode_network;
    if (parameters->game_type > maximum_network_game_type)
        parameters->game_type = 2;
    if (parameters->game_flags > maximum_network_game_flags)
        parameters->game_flags = 0;
    if (parameters->difficulty > maximum_network_difficulty)
        parameters->difficulty = 2;
    if (parameters->required_plugin_count < 0 ||
        parameters->required_plugin_count > maximum_required_plugins)
        parameters->required_plugin_count = 0;
    player_information* player = &preferences->player;
    // Set whatever was stored, so a side or computer control saved with the record does not carry
    // over into the next game.
    player->team = -1;
    player->computer_controlled = 0;
    player->flags = 1;
    // An unterminated player name is replaced by the login name, while the other names are cut to
    // fit.
    if (!std::memchr(player->appearance.name, '\0', sizeof player->appearance.name))
        copy_string(player->appearance.name, get_login_name(), sizeof player->appearance.name);
    terminate_name(player->appearance.team_name, sizeof player->appearance.team_name);
    if (preferences->required_plugin_count < 0 ||
        preferences->required_plugin_count > maximum_required_plugins)
        preferences->required_plugin_count = 0;
    return true;
}

// The loaded record is only borrowed: the parts asked for are copied out before
// dispose_preferences, and no pointer into it reaches the caller. When loading fails the outputs
// are left untouched.
bool load_network_preferences(network_game_description* description, player_information* player,
                              game_setup* setup, uint32_t* protocol_type)
{
    const auto* preferences =
        static_cast<const network_preferences*>(load_preferences(&network_preferences_definition));
    if (!preferences)
        return false;
    if (description) {
        *description = preferences->description;
        std::memset(description->password, 0, sizeof description->password);
        // The remembered map may no longer be readable. The default then replaces both the tag and
        // the name, which must change together because the name is derived from the tag.
        mesh_header header;
        if (!read_mesh_header(description->parameters.map, &header)) {
            description->parameters.map = network_default_map;
            get_entry_point_name(network_default_map, description->map_name,
                                 sizeof description->map_name);
        }
    }
    if (player)
        *player = preferences->player;
    if (setup) {
        // Taken from the record's own list, not from the one inside the description's parameters.
        setup->parameters.required_plugin_count = preferences->required_plugin_count;
        std::memcpy(setup->parameters.required_plugin_list, preferences->required_plugin_list,
                    sizeof setup->parameters.required_plugin_list);
    }
    if (protocol_type)
        *protocol_type = preferences->protocol_type;
    dispose_preferences(&network_preferences_definition);
    return true;
}

bool save_network_preferences(const network_game_description* description,
                              const player_information* player, const game_setup* setup,
                              const uint32_t* protocol_type)
{
    // Loading first keeps the parts not given at their stored values, since the whole record is
    // written back.
    auto* preferences =
        static_cast<network_preferences*>(load_preferences(&network_preferences_definition));
    if (!preferences)
        return false;
    if (description) {
        preferences->description = *description;
        // The gather dialog hands over the description it edited; its
        // password stays in memory only.
        std::memset(preferences->description.password, 0,
                    sizeof preferences->description.password);
    }
    if (player)
        preferences->player = *player;
    if (setup) {
        preferences->required_plugin_count = setup->parameters.required_plugin_count;
        std::memcpy(preferences->required_plugin_list, setup->parameters.required_plugin_list,
                    sizeof preferences->required_plugin_list);
    }
    if (protocol_type)
        preferences->protocol_type = *protocol_type;
    const bool saved = save_preferences(&network_preferences_definition);
    dispose_preferences(&network_preferences_definition);
    return saved;
}

int32_t get_network_version()
{
    return 3;
}

int32_t get_game_network_version(const network_game_description* game)
{
    // Two bits give 0 to 3, so the version runs from 2 to 5: flags of 0x40000 give 1 + 2 = 3.
    return static_cast<int32_t>((game->parameters.game_flags >> 18) & 3) + 2;
}

bool name_has_visible_character(const char* text)
{
    // Read as unsigned so that bytes from 0x80 up compare as 128 to 255 and not as negatives.
    // Bytes 0x7F to 0xA0 do not count, and an empty text gives false.
    for (const auto* c = reinterpret_cast<const unsigned char*>(text); *c; c++)
        if ((*c > 0x20 && *c < 0x7f) || *c >= 0xa1)
            return true;
    return false;
}
