// Unit commands: the types of the commands every machine applies on the same
// tick, the per-tick dispatcher that hands each command due to the handler of
// its type, and the synchronisation check that compares the random seed
// checkpoints of all machines. The tick loop calls the dispatcher and issues
// the checks; the handlers of the other types are in command_execution.
#pragma once

#include <cstdint>

#include "base/world_types.h"
#include "game/commands.h"

struct formation_definition;

enum monster_command_type : uint8_t
{
    monster_command_empty                = 0,
    monster_command_sync_check           = 1,
    monster_command_general              = 2,
    monster_command_movement             = 3,
    monster_command_attack               = 4,
    monster_command_attack_location      = 5,
    monster_command_pick_up              = 6,
    monster_command_rename               = 7,
    monster_command_rotation             = 8,
    monster_command_player_left          = 9,
    monster_command_chat_message         = 10,
    monster_command_detach               = 11,
    monster_command_unit_trading         = 12,
    monster_command_overhead_map_drawing = 13,
    monster_command_alliance             = 14,
    monster_command_unit_group           = 15,
    monster_command_formation_settings   = 16,
    monster_command_sniff                = 17, // local only, never sent
    number_of_monster_command_types      = 18
};

// The payload of a sync check, 12 bytes big-endian: the seed checkpoint and
// the game time at which it was stored.
struct sync_check_data
{
    int16_t  zero;
    int16_t  reserved;
    uint32_t seed;
    int32_t  tick;
};
static_assert(sizeof(sync_check_data) == 12);

extern const byte_swap_definition sync_check_data_definition;

// A command orders at most 30 units and a movement takes at most 4 waypoints;
// callers split larger groups.
constexpr int16_t maximum_command_units = 30;
constexpr int16_t maximum_command_waypoints = 4;

// Who issued an order: -1 the local player (queued; it runs on every machine
// at its stamped tick), -2 a script or the attack AI, 0x8000-0xFFFF the map
// action to credit when a unit arrives (both run at once).
constexpr int32_t command_issuer_local_player = -1;
constexpr int32_t command_issuer_script = -2;

// The fixed blocks at the head of the payloads, big-endian in the command.
enum general_command_kind : int16_t
{
    general_command_stop            = 0,
    general_command_scatter         = 1,
    general_command_retreat         = 2,
    general_command_special_ability = 3,
    general_command_stand_ground    = 4,
    general_command_taunt           = 5,
    general_command_celebrate       = 6,
    number_of_general_command_kinds = 7
};

struct general_command_data
{
    int16_t reserved;
    int16_t kind; // general_command_kind
};

// Movement flags (the rotation's too).
enum : uint16_t
{
    movement_flag_loop            = 0x01,
    movement_flag_back_and_forth  = 0x02, // with 0x01
    movement_flag_keep_target     = 0x04,
    movement_flag_formation       = 0x08,
    movement_flag_final_facing    = 0x10,
    movement_flag_run             = 0x20,
    movement_flag_add_center      = 0x40
};

struct movement_command_data
{
    uint16_t flags;
    int16_t  formation;
    angle    facing;
    int16_t  reserved;
};

enum : uint16_t
{
    attack_flag_alternate         = 0x01,
    attack_flag_special_ability   = 0x02,
    attack_flag_spare_script      = 0x04,
    attack_flag_single_target     = 0x08,
    attack_flag_only_idle         = 0x10
};

struct attack_command_data
{
    uint16_t flags;
};

struct attack_location_command_data
{
    uint16_t      flags; // 0x01 special ability, 0x02 on a picked surface
    int16_t       reserved;
    world_point3d point;
};

struct pick_up_command_data
{
    int16_t reserved[2];
    int16_t object_index;
    int16_t object_identifier;
};

struct rename_command_data
{
    int16_t reserved;
};

struct rotation_command_data
{
    uint16_t      flags; // movement flags
    angle         rotation;
    world_point2d center;
};

struct chat_message_command_data
{
    uint16_t flags; // 0x01 to the sender's team only
};

struct detach_command_data
{
    int16_t reserved;
    int16_t receiving_player;
};

struct unit_trading_command_data
{
    int16_t reserved;
};

struct overhead_map_drawing_command_data
{
    uint16_t flags; // 0x01 open the overhead map, 0x02 clear the drawing
};

// A stroke point of the overhead map: two bytes, never converted.
struct overhead_map_point
{
    uint8_t x, y;
};

struct alliance_command_data
{
    int16_t reserved[2];
    int16_t team;
    int16_t other_team;
};

struct unit_group_command_data
{
    int16_t reserved;
    int16_t group; // 0-15
};

// Type 17: the trigger watch's verdict on a snapshot of the local player's
// input, carried into the tick so that what it does to the map actions is
// simulated, recorded and replayed.
enum sniff_outcome : int16_t
{
    sniff_outcome_match        = 0,
    sniff_outcome_repeat_check = 1
};

struct sniff_command_data
{
    int16_t  outcome;           // sniff_outcome
    int16_t  code;              // the sniff code the verdict is about
    uint16_t action_identifier; // of the action that armed the watch
    int16_t  reserved;
};

constexpr int16_t maximum_rename_length = 17;
constexpr int16_t maximum_chat_message_length = 49;
// Unit trading values and drawing points are bounded by the command itself.
constexpr int16_t maximum_command_values = maximum_command_size / 2;

static_assert(sizeof(general_command_data) == 4);
static_assert(sizeof(movement_command_data) == 8);
static_assert(sizeof(attack_location_command_data) == 16);
static_assert(sizeof(pick_up_command_data) == 8);
static_assert(sizeof(rotation_command_data) == 12);
static_assert(sizeof(alliance_command_data) == 8);
static_assert(sizeof(unit_group_command_data) == 4);
static_assert(sizeof(overhead_map_point) == 2);
static_assert(sizeof(sniff_command_data) == 8);

// Conversion programs of the blocks and elements.
// {-2}: attack, rename, chat, drawing, trading, unit identifiers and values
extern const byte_swap_code one_word_codes[];
extern const byte_swap_code two_words_codes[];        // {-2, -2}: general, detach, unit group
extern const byte_swap_code movement_data_codes[];    // {-2, -2, -2, 2}: movement, sniff
extern const byte_swap_code attack_location_codes[];  // {-2, 2, -4, -4, -4}
extern const byte_swap_code skip_and_two_words_codes[]; // {-2, 2, -2, -2}: pick up, alliance
extern const byte_swap_code rotation_data_codes[];    // {-2, -2, -4, -4}
extern const byte_swap_code waypoint_codes[];         // {-4, -4}
extern const byte_swap_code drawing_point_codes[];    // {2}

// Issue operations. Units are handed in as indexes (at most 30 are taken;
// units not in use are left out) and travel as identifiers. Issuer -1 puts
// the command on the outgoing queue; any other issuer runs it at once.
void issue_general_command(int32_t issuer, const general_command_data* data, int16_t count,
                           const int16_t* units);
void issue_movement_command(int32_t issuer, const movement_command_data* data, int16_t count,
                            const int16_t* units, int16_t waypoint_count,
                            const world_point2d* waypoints);
void issue_attack_command(int32_t issuer, const attack_command_data* data,
                          int16_t attacker_count, const int16_t* attackers,
                          int16_t target_count, const int16_t* targets);
void issue_attack_location_command(int32_t issuer, const attack_location_command_data* data,
                                   int16_t count, const int16_t* units);
void issue_pick_up_command(int32_t issuer, const pick_up_command_data* data, int16_t count,
                           const int16_t* units);
// The name is cut to 17 characters.
void issue_rename_command(int32_t issuer, const rename_command_data* data, int16_t count,
                          const int16_t* units, const char* name);
void issue_rotation_command(int32_t issuer, const rotation_command_data* data, int16_t count,
                            const int16_t* units);
void issue_detach_command(int32_t issuer, const detach_command_data* data, int16_t count,
                          const int16_t* units);
void issue_alliance_command(int32_t issuer, const alliance_command_data* data);
void issue_formation_settings_command(int32_t issuer, const formation_definition* definition);
// Always queued. The text is cut to 49 characters.
void issue_chat_message_command(const chat_message_command_data* data, const char* text);
void issue_overhead_map_drawing_command(const overhead_map_drawing_command_data* data,
                                        int16_t count, const overhead_map_point* points);
void issue_unit_group_command(const unit_group_command_data* data, int16_t count,
                              const int16_t* identifiers);
void issue_unit_trading_command(const unit_trading_command_data* data, int16_t count,
                                const int16_t* values);

// Always queued, as the local player's.
void issue_sniff_command(const sniff_command_data* data);

// Builders whose callers queue or send the command: both carry the game's
// real-tick count as their time.
const command_header* build_empty_command(command_buffer* buffer);
const command_header* build_player_left_command(command_buffer* buffer, int16_t player);

// Reading a command's unit list, as every handler that orders units does:
// the identifiers, then (once the whole command has been read) the units in
// use, those the issuer may order, and the debug log line.
struct command_unit_list
{
    int16_t count;
    int16_t units[maximum_command_units]; // identifiers, then indexes
};

bool    read_command_unit_list(command_reader* reader, command_unit_list* list);
// Identifiers to indexes only (the targets of an attack).
int16_t take_command_monsters(command_unit_list* list);
// Identifiers to indexes, filter_orderable_monsters, log_monster_command.
int16_t take_orderable_monsters(const command_header* command, command_unit_list* list,
                                int32_t issuer, const char* name);

// Keeps, in order, the units the issuer may order and answers their count.
// Units under a timed effect or in panic obey nobody; for the local player's
// command (-1) a unit must also be orderable, not knocked down, and owned by
// the command's player or by the team he captains; such units are marked as
// under their player's control. Every unit examined is credited to the
// issuer, except that a player's command credits only units that pass its
// ownership test.
int16_t filter_orderable_monsters(const command_header* command, int16_t count, int16_t* units,
                                  int32_t issuer);

// Writes "%04x #%d #%d #%02d %s" to the message log while the command debug
// switch is on, in a replay, when a unit of the list is selected.
void log_monster_command(const command_header* command, const int16_t* units, int16_t count,
                         const char* name);
// Flips the debug switch (off at start) and says so in the message log.
void toggle_monster_command_debug();

// The services of the interface that commands and sounds use: the message
// log, chat, stored unit groups, the overhead map's drawings and captions. The interface installs
// them at start-up; without them (tests, the headless driver) nothing is
// shown (and the overhead map counts as closed). Null entries are skipped.
struct command_interface_procedures
{
    void (*post_interface_message)(int16_t kind, const char* text);
    void (*post_player_message)(int16_t flags, int16_t player, const char* text);
    void (*set_unit_group)(int16_t group, int16_t count, const int16_t* identifiers);
    void (*add_overhead_map_drawing)(int16_t player, int16_t count,
                                     const overhead_map_point* points);
    void (*press_overhead_map_button)(int16_t button);
    void (*clear_overhead_map_drawing)(bool send);
    // The sound manager's captions: the caption overlay, and whether the
    // player wants sounds captioned.
    void (*show_caption)(const char* title, const char* subtitle, int32_t ticks);
    bool (*sound_captions_wanted)();
    // The trigger watch: whether the overhead map is fully open.
    bool (*overhead_map_is_open)();
    // The hint box: the next hint of the map's list.
    void (*step_hint_forward)();
    // The selection: a unit that scripts move at once leaves it.
    void (*remove_unit_from_selection)(int16_t unit);
};

void set_command_interface_procedures(const command_interface_procedures* procedures);
const command_interface_procedures* get_command_interface_procedures();
// A line for the message log (kind 0), through the installed procedure.
void post_command_log_message(const char* text);

// Builds in buffer a sync check carrying game_data's seed checkpoint and its
// tick; answers the command.
const command_header* build_sync_check_command(command_buffer* buffer);

// Puts a new sync check on the outgoing queue (dropped when it is full).
void issue_sync_check_command();

// Runs, in queue order, every incoming command due at or before tick: one
// due earlier marks the game out of sync and still runs; commands of an
// unknown player or type, orders that move or fight while the game is
// planning, type 17 in a network game and commands the trigger watch refuses
// are dropped.
void execute_monster_commands(int32_t tick);

// Type 1: marks the game out of sync when the command's checkpoint tick is
// the local one and its seed differs.
void handle_sync_check_command(const command_header* command, int32_t issuer);

// Tests see every command handed to its handler, and its issuer; null stops.
typedef void (*monster_command_observer)(const command_header* command, int32_t issuer);
void set_monster_command_observer_for_testing(monster_command_observer observer);
