// vosk2-sim: the headless simulation driver. It starts the program as vosk2
// does (without a window or sound, and without the input timer, so that no
// real time reaches the world), plays a single-player game on a map with
// fixed seeds, or replays the last recording, by calling the tick loop
// directly with a scripted number of nominal ticks per frame, issues scripted
// commands at scripted frames and prints a digest of the simulation state at
// fixed game times. Tests compare the digests of runs; benchmarks time them.
//
// vosk2-sim [--map=TAG] [--seed=N] [--time-limit=TICKS] [--planning=TICKS]
//           [--frames=N] [--ticks-per-frame=N] [--top-speed] [--digest-every=TICKS]
//           [--command=FRAME[-LAST]:TYPE[xCOUNT]]... [--replay] [--rate]
//           [--hide-projectiles] [--move=FRAME:FLAGS:FORMATION:FACING:X,Y[:X,Y]...]...
//           [--attack=FRAME:FLAGS]... [--rotate=FRAME:FLAGS:ROTATION:X,Y]...
//           [--chat=FRAME:FLAGS:TEXT]...
//           [--general=FRAME:KIND]... [--raw=FRAME:TYPE:HEX]... [--pick-up=FRAME]...
//           [--positions] [--commands]
//           [--check] [--profile] [--drop-targets] [--sound] [--follow-camera]
//           [--camera-pose]
//           [--game-type=N] [--input=FRAME:FLAGS]... [--actions] [--background]
//           [--render] [--save-at=FRAME:NAME] [--load=NAME] [--replay=NAME] [--keep=NAME]
//           [--win-at=FRAME] [--next-level=MAP [--restart]] [--trade=FRAME:V1,V2,...]...
//
// The orders (--move, --attack, --rotate, --general) go out as the local
// player's commands at their frame for every unit he owns (at most 30); an
// attack takes every unit of the other teams as targets. --raw queues a
// command of that type whose payload is the hex bytes as written, malformed
// or not. --pick-up orders the local player's melee unit nearest to an item
// that names an artifact (the demo map's staff) to pick it up. --positions prints "unit <index> <x> <y> <waypoints>" for the
// local player's units at the end. --drop-targets makes every unit forget
// the target it picked when it was placed, before the first tick: armies
// that ally at frame 1 then never fight (an ally is never picked), while
// without it the first shot at a new ally breaks the alliance again.
// --commands prints "local player <index>" once the level has loaded and
// "command <time> <player> <type>" for every command but the empty one that
// reaches its handler, in a game or a replay.
// --sound runs the sound manager on SDL's dummy audio driver, updated after
// every frame as the main loop does, where the plain run has no sound at
// all; the world must not notice.
//
// Output: "digest <game time> <crc>" lines, "error kind <kind>" for an error
// reported, "shell state <state>" when the game asks for another state,
// "out of sync" when the game went out of sync, "broken <game time> <what>"
// when --check finds a broken link in the world after a tick, and at the end
// "units <team 0> <team 1>" (the units left in play), for a game that ended
// "game over <time> winner <team> outcome <n>" and "results <hex>" (the
// results record as stored), and "game time <time>". --game-type plays the
// setup with that game type, not as a campaign level. --input hands the
// shell's input dispatch, at its frame, a snapshot whose first word of
// action flags is FLAGS (forward is 0x4), as a key held for one sample.
// At the end "watch <code> <flags> <action> <interval> <variance> <next
// check>" shows the trigger watch, and --actions prints "action <name>
// <flags>" for every named map action. --background plays the main menu's
// background game (its map and four computer players) with the script's
// seeds; "units" then counts every team.
// --profile writes to standard error, at the end, each per-tick step's share
// of the ticks' time with its mean, and the slowest tick. --follow-camera
// switches the follow camera on once the map has loaded, as F12 does, runs
// its frame step every frame and prints "camera <x> <y> <facing>" after each
// digest line. --camera-pose prints "camera <x> <y> <height> <facing>"
// after each digest line without touching the camera's mode, to watch the
// scripted flights. --render draws the camera's view of every frame into a
// 320 × 240 picture in memory, as the main loop would draw it into the
// window; the world must not notice. It prints at the end "local effects
// <groups> <projectiles>", the most of each any frame had. Exit status 0, or 1
// when the game could not be started. --fire prints "fire <game time>
// <cells>" whenever the number of burning cells changes, "weather <game
// time> <state>" whenever the weather changes state, and at the end "burnt
// <x>,<y>..." for the cells flagged as having burnt.
// --win-at wins the single-player game at its frame as Control+keypad-plus
// does (winner team 0, outcome 1), in every level the run plays.
// --next-level plays, once the first level has ended, the level MAP as the
// end-of-level screen goes on to it (the carried units kept, and claimed);
// --restart then plays that level again as a restart does. Each level's
// output begins with "level <map>", "carried <name index>:<name>
// <experience> <levels>" for every carried unit and "veteran <name
// index>:<name> <experience> <levels>" for every unit that came as one;
// with --replay, --next-level only prints those lines for the film. --trade sends the local player's unit trading choice
// (the values as written) at its frame; like every scripted order, in each
// level the run plays.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/memory_blocks.h"
#include "base/string_functions.h"
#include "game/command_queues.h"
#include "game/game_data.h"
#include "game/game_results.h"
#include "game/main_menu.h"
#include "game/program_start_up.h"
#include "interface/game_preferences.h"
#include "render/camera_modes.h"
#include "render/rasterizers.h"
#include "render/render.h"
#include "render/observer.h"
#include "scripting/map_actions.h"
#include "scripting/sniffing.h"
#include "game/recording.h"
#include "game/recording_dialogs.h"
#include "game/shell.h"
#include "game/tick_loop.h"
#include "game/vosk.h"
#include "sound/sound_manager.h"
#include "shapes/bitmaps.h"
#include "shapes/shading_tables.h"
#include "network_mode.h"
#include "simulation_digest.h"
#include "tags/local_tags.h"
#include "tags/string_lists.h"
#include "tags/tag_files.h"
#include "game/players.h"
#include "units/monster_commands.h"
#include "units/monster_definitions.h"
#include "units/monster_initializers.h"
#include "units/monsters.h"
#include "world/fire.h"
#include "world/local_projectile_groups.h"
#include "world/local_projectiles.h"
#include "world/mesh.h"
#include "world/objects.h"
#include "world/particle_systems.h"
#include "world/projectiles.h"
#include "world_checks.h"

// Commands of one type put on the outgoing queue at every frame of a range.
struct scripted_command
{
    int32_t first_frame;
    int32_t last_frame;
    int32_t type;
    int32_t count;
};

// An order of the local player at one frame: its kind, and the numbers
// after the frame as given.
enum scripted_order_kind
{
    scripted_move,
    scripted_attack,
    scripted_rotate,
    scripted_general,
    scripted_raw,
    scripted_input,
    scripted_pick_up,
    scripted_trade,
    scripted_chat
};

struct scripted_order
{
    scripted_order_kind  kind;
    int32_t              frame;
    std::vector<int32_t> numbers;
    std::vector<uint8_t> payload; // --raw
};

struct simulation_script
{
    tag                           map = 'thkm';
    uint32_t                      seed = 1;
    int32_t                       time_limit = 0;
    int32_t                       planning_time = 0;
    int32_t                       frames = 1000000;
    int32_t                       ticks_per_frame = 1;
    bool                          top_speed = false;
    bool                          hide_projectiles = false; // the local "game" preference
    bool                          sound = false;
    bool                          follow_camera = false;
    bool                          camera_pose = false;
    bool                          render_frames = false;
    int32_t                       digest_every = 64;
    bool                          replay = false;
    bool                          report_rate = false;
    bool                          check_links = false; // after every tick
    bool                          profile = false;
    bool                          drop_targets = false;
    int32_t                       pixel_format = -1; // the screen's, unless given
    int32_t                       game_type = -1;    // the setup's, unless given
    std::vector<scripted_command> commands;
    std::vector<scripted_order>   orders;
    bool                          print_positions = false;
    bool                          print_fire = false;
    bool                          print_actions = false;
    bool                          print_commands = false; // --commands
    bool                          background = false; // the main menu's game
    int32_t                       save_frame = -1;    // --save-at
    std::string                   save_name;
    std::string                   load_name;          // --load
    std::string                   replay_name;        // --replay=NAME: a film, not the last
    std::string                   keep_name;          // --keep
    int32_t                       win_frame = -1;     // --win-at
    tag                           next_level = NONE_TAG;
    bool                          restart = false;
};

static simulation_script script;
static network_script    network;

static bool network_mode()
{
    return network.host_players > 0 || !network.join_address.empty();
}

static const char usage[] =
    "usage: vosk2-sim [--map=TAG] [--seed=N] [--time-limit=TICKS] [--planning=TICKS]\n"
    "                 [--frames=N] [--ticks-per-frame=N] [--top-speed] [--digest-every=TICKS]\n"
    "                 [--command=FRAME[-LAST]:TYPE[xCOUNT]]... [--replay] [--rate]\n"
    "                 [--pixel-format=0|1|2] [--hide-projectiles]\n"
    "                 [--move=FRAME:FLAGS:FORMATION:FACING:X,Y[:X,Y]...]...\n"
    "                 [--attack=FRAME:FLAGS]...\n"
    "                 [--rotate=FRAME:FLAGS:ROTATION:X,Y]... [--general=FRAME:KIND]...\n"
    "                 [--chat=FRAME:FLAGS:TEXT]...\n"
    "                 [--raw=FRAME:TYPE:HEX]... [--positions] [--commands] [--check] [--profile]\n"
    "                 [--drop-targets] [--sound] [--follow-camera] [--camera-pose]\n"
    "                 [--game-type=N] [--input=FRAME:FLAGS]... [--actions] [--background]\n"
    "                 [--render] [--save-at=FRAME:NAME] [--load=NAME] [--replay=NAME]\n"
    "                 [--keep=NAME] [--fire] [--win-at=FRAME]\n"
    "                 [--next-level=MAP [--restart]] [--trade=FRAME:V1,V2,...]...\n"
    "                 [--net-host=N | --net-join=ADDRESS] [--net-name=NAME]\n"
    "                 [--clock-rate=K] [--desync-at=TICK] [--ready-after=MS] [--net-games=N]\n"
    "                 [--net-mode=3] [--net-linger]\n";

[[noreturn]] static void refuse_arguments(const char* argument)
{
    std::fprintf(stderr, "vosk2-sim: bad argument '%s'\n%s", argument, usage);
    std::exit(2);
}

// The options that take a number, and where it goes.
static const struct
{
    const char* name;
    int32_t*    value;
} number_options[] = {
    {"--time-limit=", &script.time_limit},
    {"--planning=", &script.planning_time},
    {"--frames=", &script.frames},
    {"--ticks-per-frame=", &script.ticks_per_frame},
    {"--digest-every=", &script.digest_every},
    {"--pixel-format=", &script.pixel_format},
    {"--game-type=", &script.game_type},
    {"--win-at=", &script.win_frame},
};

// Reads the number of a number option; false when argument is none.
static bool read_number_option(const char* argument)
{
    for (const auto& option : number_options) {
        size_t length = std::strlen(option.name);
        if (std::strncmp(argument, option.name, length) != 0)
            continue;
        char* end;
        long  value = std::strtol(argument + length, &end, 10);
        if (end == argument + length || *end || value < 0 || value > INT32_MAX)
            refuse_arguments(argument);
        *option.value = static_cast<int32_t>(value);
        return true;
    }
    return false;
}

static scripted_command read_scripted_command(const char* argument, const char* text)
{
    scripted_command command = {0, 0, 0, 1};
    int              consumed = 0;
    if (std::sscanf(text, "%d%n", &command.first_frame, &consumed) != 1)
        refuse_arguments(argument);
    text += consumed;
    command.last_frame = command.first_frame;
    if (*text == '-' && std::sscanf(text + 1, "%d%n", &command.last_frame, &consumed) == 1)
        text += 1 + consumed;
    if (std::sscanf(text, ":%d%n", &command.type, &consumed) != 1)
        refuse_arguments(argument);
    text += consumed;
    if (*text == 'x' && std::sscanf(text + 1, "%d%n", &command.count, &consumed) == 1)
        text += 1 + consumed;
    if (*text || command.type < 0 || command.type > 255 || command.count < 1 ||
        command.last_frame < command.first_frame)
        refuse_arguments(argument);
    return command;
}

// The orders and how many numbers each takes after its frame (-1: 4 and
// then pairs, up to 4 waypoints; -2: any up to 16).
static const struct
{
    const char*         name;
    scripted_order_kind kind;
    int                 numbers;
} order_options[] = {
    {"--move=", scripted_move, -1},     {"--attack=", scripted_attack, 1},
    {"--rotate=", scripted_rotate, 4},  {"--general=", scripted_general, 1},
    {"--raw=", scripted_raw, 1},        {"--input=", scripted_input, 1},
    {"--pick-up=", scripted_pick_up, 0},  {"--trade=", scripted_trade, -2},
    {"--chat=", scripted_chat, 1},
};

// Numbers separated by ':' and ','; a --raw order ends with its hex payload,
// a --chat order with its text.
static bool read_scripted_order(const char* argument)
{
    for (const auto& option : order_options) {
        size_t length = std::strlen(option.name);
        if (std::strncmp(argument, option.name, length) != 0)
            continue;
        scripted_order order = {option.kind, 0, {}, {}};
        const char*    text = argument + length;
        int            consumed = 0;
        if (std::sscanf(text, "%d%n", &order.frame, &consumed) != 1 || order.frame < 1)
            refuse_arguments(argument);
        text += consumed;
        long         value;
        const size_t most = order.kind == scripted_raw || order.kind == scripted_chat ? 1
                            : order.kind == scripted_trade                        ? 16
                                                                                  : 12;
        while ((*text == ':' || *text == ',') && order.numbers.size() < most) {
            if (std::sscanf(text + 1, "%li%n", &value, &consumed) != 1)
                break;
            order.numbers.push_back(static_cast<int32_t>(value));
            text += 1 + consumed;
        }
        if (order.kind == scripted_raw && *text == ':') {
            for (text++; std::isxdigit(text[0]) && std::isxdigit(text[1]); text += 2) {
                char byte[3] = {text[0], text[1], 0};
                order.payload.push_back(static_cast<uint8_t>(std::strtoul(byte, nullptr, 16)));
            }
        }
        if (order.kind == scripted_chat && *text == ':') {
            order.payload.assign(text + 1, text + std::strlen(text));
            text += std::strlen(text);
        }
        const size_t count = order.numbers.size();
        bool         fits = option.numbers == -2   ? true
                            : option.numbers == -1 ? count >= 5 && count % 2 == 1 && count <= 11
                                                   : count == size_t(option.numbers);
        if (*text || !fits)
            refuse_arguments(argument);
        script.orders.push_back(order);
        return true;
    }
    return false;
}

static void read_script(int argc, char** argv)
{
    for (int i = 1; i < argc; i++) {
        const char* argument = argv[i];
        if (read_number_option(argument) || read_scripted_order(argument))
            continue;
        if (read_network_option(argument, &network))
            continue;
        if (std::strncmp(argument, "--map=", 6) == 0)
            script.map = string_to_tag(argument + 6);
        else if (std::strncmp(argument, "--seed=", 7) == 0)
            script.seed = static_cast<uint32_t>(std::strtoul(argument + 7, nullptr, 10));
        else if (std::strncmp(argument, "--command=", 10) == 0)
            script.commands.push_back(read_scripted_command(argument, argument + 10));
        else if (std::strncmp(argument, "--save-at=", 10) == 0 &&
                 std::strchr(argument + 10, ':')) {
            script.save_frame = static_cast<int32_t>(std::strtol(argument + 10, nullptr, 10));
            script.save_name = std::strchr(argument + 10, ':') + 1;
        } else if (std::strncmp(argument, "--load=", 7) == 0)
            script.load_name = argument + 7;
        else if (std::strcmp(argument, "--top-speed") == 0)
            script.top_speed = true;
        else if (std::strcmp(argument, "--hide-projectiles") == 0)
            script.hide_projectiles = true;
        else if (std::strcmp(argument, "--follow-camera") == 0)
            script.follow_camera = true;
        else if (std::strcmp(argument, "--camera-pose") == 0)
            script.camera_pose = true;
        else if (std::strcmp(argument, "--render") == 0)
            script.render_frames = true;
        else if (std::strcmp(argument, "--replay") == 0)
            script.replay = true;
        else if (std::strncmp(argument, "--replay=", 9) == 0) {
            script.replay = true;
            script.replay_name = argument + 9;
        } else if (std::strncmp(argument, "--keep=", 7) == 0)
            script.keep_name = argument + 7;
        else if (std::strcmp(argument, "--background") == 0)
            script.background = true;
        else if (std::strcmp(argument, "--rate") == 0)
            script.report_rate = true;
        else if (std::strcmp(argument, "--actions") == 0)
            script.print_actions = true;
        else if (std::strcmp(argument, "--positions") == 0)
            script.print_positions = true;
        else if (std::strcmp(argument, "--fire") == 0)
            script.print_fire = true;
        else if (std::strcmp(argument, "--commands") == 0)
            script.print_commands = true;
        else if (std::strcmp(argument, "--check") == 0)
            script.check_links = true;
        else if (std::strcmp(argument, "--profile") == 0)
            script.profile = true;
        else if (std::strcmp(argument, "--drop-targets") == 0)
            script.drop_targets = true;
        else if (std::strcmp(argument, "--sound") == 0)
            script.sound = true;
        else if (std::strncmp(argument, "--next-level=", 13) == 0)
            script.next_level = string_to_tag(argument + 13);
        else if (std::strcmp(argument, "--restart") == 0)
            script.restart = true;
        else
            refuse_arguments(argument);
    }
    if (script.map == NONE_TAG)
        refuse_arguments("--map");
    if (script.pixel_format > pixel_format_32)
        refuse_arguments("--pixel-format");
    if (script.restart && script.next_level == NONE_TAG)
        refuse_arguments("--restart");
}

// The program's start-up as vosk2 runs it, with the shell told to leave the
// CD-ROM (and, unless the script wants sound, sound) alone and SDL given its
// dummy drivers.
static void start_program(char* program)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    char  name[] = "vosk2-sim";
    char  no_sound[] = "-s";
    char  no_cdrom[] = "-c";
    char* shell_arguments[] = {program ? program : name, no_cdrom, no_sound, nullptr};
    start_up_program(script.sound ? 2 : 3, shell_arguments);
}

// The time of each per-tick step, from its trace to the next one's, summed
// over the run in the order the steps first came; and the slowest tick.
struct step_time
{
    const char* name;
    double      seconds;
};
static std::vector<step_time>                profile_steps;
static const char*                           profile_running = nullptr;
static std::chrono::steady_clock::time_point profile_started, profile_tick_started;
static double                                profile_worst_tick = 0;

static void profile_step(const char* step)
{
    auto now = std::chrono::steady_clock::now();
    if (profile_running) {
        double seconds = std::chrono::duration<double>(now - profile_started).count();
        auto   found = profile_steps.begin();
        while (found != profile_steps.end() && std::strcmp(found->name, profile_running) != 0)
            ++found;
        if (found == profile_steps.end())
            profile_steps.push_back({profile_running, seconds});
        else
            found->seconds += seconds;
    }
    if (std::strcmp(step, "execute_monster_commands") == 0)
        profile_tick_started = now;
    if (std::strcmp(step, "tick_done") == 0) {
        double tick = std::chrono::duration<double>(now - profile_tick_started).count();
        profile_worst_tick = tick > profile_worst_tick ? tick : profile_worst_tick;
        profile_running = nullptr;
        return;
    }
    profile_running = step;
    profile_started = now;
}

static void report_profile(int64_t ticks)
{
    double total = 0;
    for (const step_time& step : profile_steps)
        total += step.seconds;
    for (const step_time& step : profile_steps)
        std::fprintf(stderr, "step %-28s %5.1f%% %9.2f us per tick\n", step.name,
                     total > 0 ? 100 * step.seconds / total : 0.0,
                     ticks > 0 ? 1e6 * step.seconds / static_cast<double>(ticks) : 0.0);
    std::fprintf(stderr, "worst tick %.3f ms\n", 1e3 * profile_worst_tick);
}

// The fire's and the weather's changes since the last tick.
static void print_fire_changes(int32_t time)
{
    static int32_t last_cells = 0, last_state = -1;
    int32_t        cells = 0;
    for (int16_t index = 0; index < maximum_fire_cells; index++)
        cells += get_fire_cell(index) != nullptr;
    if (cells != last_cells)
        std::printf("fire %" PRId32 " %" PRId32 "\n", time, cells);
    last_cells = cells;
    const particle_system_globals* weather = get_particle_system_globals();
    const int32_t                  state = weather ? weather->state : -1;
    if (state != last_state)
        std::printf("weather %" PRId32 " %" PRId32 "\n", time, state);
    last_state = state;
}

static void print_burnt_cells()
{
    std::printf("burnt");
    for (int16_t y = 0; y < get_mesh_height_in_cells(); y++)
        for (int16_t x = 0; x < get_mesh_width(); x++)
            if (get_cell_flags(get_mesh_cell(x, y)) & cell_flag_burning)
                std::printf(" %d,%d", x, y);
    std::printf("\n");
}

static void trace_tick_end(const char* step)
{
    if (script.profile)
        profile_step(step);
    if (std::strcmp(step, "tick_done") != 0)
        return;
    int32_t time = current_game_data->game_time;
    if (script.print_fire)
        print_fire_changes(time);
    if (script.digest_every > 0 && time % script.digest_every == 0) {
        std::printf("digest %" PRId32 " %08" PRIx32 "\n", time, compute_simulation_digest());
        if (script.follow_camera) {
            const observer_position* camera = get_observer_position();
            std::printf("camera %" PRId32 " %" PRId32 " %d\n", camera->location.x,
                        camera->location.y, int{camera->facing});
        }
        if (script.camera_pose) {
            const observer_position* camera = get_observer_position();
            std::printf("camera %" PRId32 " %" PRId32 " %" PRId32 " %d\n", camera->location.x,
                        camera->location.y, camera->location.z, int{camera->facing});
        }
    }
    if (script.check_links) {
        std::string broken = check_world_links();
        if (!broken.empty())
            std::printf("broken %" PRId32 " %s\n", time, broken.c_str());
    }
}

static int32_t most_local_projectile_groups = 0;
static int32_t most_local_projectiles = 0;

static void use_artwork_format_rasterizers()
{
    if (const rasterizer_set* set = get_static_rasterizer_set(get_shapes_pixel_format()))
        *get_active_rasterizer_set() = *set;
}

// The camera's view drawn into a picture of the artwork's pixel format with
// the rasterizers of that format, as the headless screen has none.

static void render_simulation_frame()
{
    static bitmap_data* picture = nullptr;
    int16_t             format = get_shapes_pixel_format();
    if (!picture) {
        picture = new_bitmap(320, 240, int16_t(320 * bytes_per_pixel_of_format(format)), format, 0);
        use_artwork_format_rasterizers();
    }
    if (!picture)
        return;
    render_view view = {};
    build_observer_view(&view, script.ticks_per_frame);
    view.destination = picture;
    render_frame(&view);
    most_local_projectile_groups =
        std::max<int32_t>(most_local_projectile_groups, get_local_projectile_group_array()->slots.count);
    most_local_projectiles =
        std::max<int32_t>(most_local_projectiles, get_local_projectile_array()->slots.count);
}

// A new single-player game on the script's map, as the menu sets it up but
// with the script's seeds and times.
static bool build_game_setup(game_setup* setup)
{
    if (script.background) {
        if (!setup_menu_background_game(setup))
            return false;
        setup->parameters.random_seed = script.seed;
        setup->parameters.team_seed = static_cast<int16_t>(script.seed);
        return true;
    }
    if (!setup_single_player_game(setup, script.map))
        return false;
    new_game_parameters& parameters = setup->parameters;
    parameters.game_flags &= ~game_flag_continues_previous;
    parameters.game_flags |= game_flag_alliances_may_change;
    // "Dark" wears colours of his own, so that the digest holds both a
    // coloured copy of a unit definition and a shared one.
    for (int16_t index = 0; index < setup->player_count; ++index)
        if (std::strcmp(setup->players[index].appearance.name, "Dark") == 0)
            setup->players[index].flags |= player_flag_background_game;
    parameters.random_seed = script.seed;
    parameters.team_seed = static_cast<int16_t>(script.seed);
    parameters.time_limit = script.time_limit;
    parameters.planning_time = script.planning_time;
    // A campaign level never ends by its type's rules, so a chosen type
    // plays as a plain game.
    if (script.game_type != -1) {
        parameters.game_type = static_cast<int16_t>(script.game_type);
        parameters.game_flags &= ~game_flag_campaign_level;
    }
    return true;
}

// The film's setup (the last recording unless --replay names one), opened as
// the film dialog opens a replay under the menu; leaving the menu then
// starts it.
static bool open_scripted_replay(game_setup* setup)
{
    if (!initialize_vosk_for_new_map(nullptr))
        return false;
    int32_t index = find_named_recording('reco', script.replay_name.empty()
                                               ? get_film_name(film_name_last_recording)
                                               : script.replay_name.c_str());
    if (index == -1 || !open_recording(get_tag_id(index), setup, true))
        return false;
    dispose_vosk_map();
    return true;
}

// The saved game by name, opened as the menu's Load opens it: the map of the
// menu goes and the game is re-simulated when its own map has loaded.
static bool open_named_saved_game(game_setup* setup)
{
    if (!initialize_vosk_for_new_map(nullptr))
        return false;
    int32_t        index = find_named_recording('save', script.load_name.c_str());
    shell_globals* shell = get_shell_globals();
    if (index == -1 || !open_saved_game_tag(get_tag_id(index), setup, shell))
        return false;
    shell->restore_pending = 1;
    dispose_vosk_map();
    return true;
}

// Saves the game as the game menu's Save does once the dialog has named it.
static void save_scripted_game()
{
    int32_t index = create_local_tag('save', script.save_name.c_str(), recording_version);
    void*   pixels = nullptr;
    int16_t format = 0;
    use_artwork_format_rasterizers();
    bool saved = index != -1 &&
                 take_snapshot(saved_game_snapshot_width, saved_game_snapshot_height, &pixels,
                               &format) &&
                 write_saved_game(index, pixels, format);
    if (pixels)
        free_block(pixels);
    std::printf("saved %s at %" PRId32 " %s\n", script.save_name.c_str(),
                current_game_data->game_time, saved ? "ok" : "failed");
}

// The units in use of the local player (mine) or of the other teams, at most
// as many as a command takes.
static std::vector<int16_t> find_units(bool mine)
{
    std::vector<int16_t> units;
    const int16_t        player = get_local_player_index();
    const player_data*   local = get_player_data(player);
    for (int16_t unit = 0; unit < get_monster_slot_count(); unit++) {
        const monster_data* monster = get_monster(unit);
        if (!monster || units.size() == size_t(maximum_command_units))
            continue;
        bool own = monster->player == player;
        bool enemy = local && monster->team != local->team;
        if (mine ? own : enemy)
            units.push_back(unit);
    }
    return units;
}

// The first item on the map that names an artifact, -1 none.
static int16_t find_artifact_item()
{
    for (int16_t index = 0; index < maximum_objects; index++) {
        const object_data*           object = get_object(index);
        const projectile_definition* item = object && object->owner_kind == object_owner_item
                                                ? get_projectile_definition(object->owner_index)
                                                : nullptr;
        if (item && item->artifact_index != -1)
            return index;
    }
    return -1;
}

// Of the units, the one of the melee class nearest to the object; -1 none.
static int16_t find_nearest_melee_unit(const std::vector<int16_t>& units, int16_t object_index)
{
    constexpr int16_t  melee_class = 7;
    const object_data* object = get_object(object_index);
    int16_t            nearest = -1;
    int64_t            nearest_distance = 0;
    for (int16_t unit : units) {
        const monster_data*       monster = get_monster(unit);
        const monster_definition* kind = get_monster_definition(monster->definition);
        const object_data*        body = get_object(monster->object);
        if (!object || !kind || !body || kind->monster_class != melee_class)
            continue;
        const int64_t dx = int64_t{body->position.x} - object->position.x;
        const int64_t dy = int64_t{body->position.y} - object->position.y;
        if (nearest == -1 || dx * dx + dy * dy < nearest_distance) {
            nearest = unit;
            nearest_distance = dx * dx + dy * dy;
        }
    }
    return nearest;
}

static void issue_scripted_order(const scripted_order& order)
{
    std::vector<int16_t>  units = find_units(true);
    const int16_t         count = static_cast<int16_t>(units.size());
    const std::vector<int32_t>& n = order.numbers;
    switch (order.kind) {
    case scripted_move: {
        const movement_command_data data = {static_cast<uint16_t>(n[0]), static_cast<int16_t>(n[1]),
                                            static_cast<angle>(n[2]), 0};
        world_point2d waypoints[maximum_command_waypoints];
        int16_t       waypoint_count = 0;
        for (size_t at = 3; at + 1 < n.size(); at += 2)
            waypoints[waypoint_count++] = {n[at], n[at + 1]};
        issue_movement_command(-1, &data, count, units.data(), waypoint_count, waypoints);
        break;
    }
    case scripted_attack: {
        std::vector<int16_t>      targets = find_units(false);
        const attack_command_data data = {static_cast<uint16_t>(n[0])};
        issue_attack_command(-1, &data, count, units.data(), static_cast<int16_t>(targets.size()),
                             targets.data());
        break;
    }
    case scripted_rotate: {
        const rotation_command_data data = {static_cast<uint16_t>(n[0]),
                                            static_cast<angle>(n[1]), {n[2], n[3]}};
        issue_rotation_command(-1, &data, count, units.data());
        break;
    }
    case scripted_general: {
        const general_command_data data = {0, static_cast<int16_t>(n[0])};
        issue_general_command(-1, &data, count, units.data());
        break;
    }
    case scripted_input: {
        // The dispatch acts only in the game's shell state, which the driver
        // otherwise leaves unset.
        input_snapshot snapshot = {current_game_data->real_ticks, {uint32_t(n[0]), 0}, 0, 0, -1, -1};
        const int16_t  state = current_game_data->shell_state;
        current_game_data->shell_state = shell_state_game;
        handle_input_action(&snapshot);
        current_game_data->shell_state = state;
        break;
    }
    case scripted_pick_up: {
        const int16_t item = find_artifact_item();
        const int16_t unit = find_nearest_melee_unit(units, item);
        if (unit != -1) {
            const pick_up_command_data data = {{0, 0}, item, get_object(item)->identifier};
            issue_pick_up_command(-1, &data, 1, &unit);
        }
        break;
    }
    case scripted_trade: {
        int16_t values[16];
        for (size_t index = 0; index < n.size(); ++index)
            values[index] = static_cast<int16_t>(n[index]);
        const unit_trading_command_data data = {0};
        issue_unit_trading_command(&data, static_cast<int16_t>(n.size()), values);
        break;
    }
    case scripted_chat: {
        const chat_message_command_data data = {static_cast<uint16_t>(n[0])};
        const std::string text(order.payload.begin(), order.payload.end());
        issue_chat_message_command(&data, text.c_str());
        break;
    }
    case scripted_raw: {
        command_buffer  buffer;
        command_builder builder;
        begin_command(&builder, &buffer, static_cast<uint8_t>(n[0]));
        if (order.payload.size() <= size_t(maximum_command_size - 8)) {
            if (!order.payload.empty())
                std::memcpy(buffer.bytes + 8, order.payload.data(), order.payload.size());
            buffer.header.size = static_cast<int16_t>(8 + order.payload.size());
            enqueue_outgoing_command(&buffer);
        }
        break;
    }
    }
}

static void print_unit_positions()
{
    for (int16_t unit : find_units(true)) {
        const monster_data* monster = get_monster(unit);
        const object_data*  object = get_object(monster->object);
        if (object)
            std::printf("unit %d %" PRId32 " %" PRId32 " %d\n", unit, object->position.x,
                        object->position.y, monster->waypoint_count);
    }
}

static void print_executed_command(const command_header* command, int32_t)
{
    if (command->type != monster_command_empty)
        std::printf("command %" PRId32 " %d %d\n", command->time,
                    static_cast<int8_t>(command->player), command->type);
}

static void issue_scripted_commands(int32_t frame)
{
    for (const scripted_order& order : script.orders)
        if (order.frame == frame)
            issue_scripted_order(order);
    for (const scripted_command& command : script.commands) {
        if (frame < command.first_frame || frame > command.last_frame)
            continue;
        for (int32_t i = 0; i < command.count; i++) {
            if (command.type == monster_command_sync_check) {
                issue_sync_check_command();
                continue;
            }
            command_buffer  buffer;
            command_builder builder;
            begin_command(&builder, &buffer, static_cast<uint8_t>(command.type));
            enqueue_outgoing_command(&buffer);
        }
    }
}

// Reports what the frame left pending; true when the game is over for the
// driver: it asked for another shell state or its replay has ended.
static bool frame_ends_game()
{
    if (int16_t kind = get_pending_error_kind()) {
        std::printf("error kind %d\n", kind);
        handle_error();
    }
    int32_t next_state = get_shell_globals()->next_shell_state;
    if (next_state != shell_state_none) {
        std::printf("shell state %" PRId32 "\n", next_state);
        return true;
    }
    return script.replay && replay_finished();
}

static void print_units_left()
{
    int32_t       left[maximum_teams_per_game] = {};
    const int16_t teams = get_team_count() > 2 ? get_team_count() : int16_t{2};
    for (int16_t unit = 0; unit < get_monster_slot_count(); ++unit)
        if (const monster_data* monster = get_monster(unit))
            if (monster->team >= 0 && monster->team < teams)
                ++left[monster->team];
    std::printf("units");
    for (int16_t team = 0; team < teams; ++team)
        std::printf(" %" PRId32, left[team]);
    std::printf("\n");
}

// A game that ended: when, who won, and the results record as stored.
static void print_game_over()
{
    const game_data* game = current_game_data;
    if (!(game->runtime_flags & runtime_flag_game_over))
        return;
    std::printf("game over %" PRId32 " winner %d outcome %d\n", game->game_time, game->winner_team,
                game->outcome);
    game_results stored = *get_game_results();
    byte_swap_data(game_results_definition.name, &stored, sizeof stored, 1,
                   game_results_definition.codes);
    std::printf("results ");
    for (size_t index = 0; index < sizeof stored; ++index)
        std::printf("%02x", reinterpret_cast<const uint8_t*>(&stored)[index]);
    std::printf("\n");
}

static void print_map_actions()
{
    for (int16_t index = 0; index < get_map_action_count(); index++) {
        char name[64];
        get_map_action_name(index, name, sizeof name);
        if (get_map_action(index) && std::strcmp(name, "<unnamed action>") != 0)
            std::printf("action %s %02" PRIx32 "\n", name, get_map_action(index)->flags);
    }
}

static void print_sniff_watch()
{
    const sniff_watch* watch = get_sniff_watch();
    std::printf("watch %" PRId32 " %02" PRIx32 " %04x %" PRId32 " %" PRId32 " %" PRId32 "\n",
                watch->code, static_cast<uint32_t>(watch->flags), watch->action_identifier,
                watch->interval, watch->variance, watch->next_check);
}

static void report_rate(int64_t ticks, std::chrono::steady_clock::duration elapsed)
{
    double seconds = std::chrono::duration<double>(elapsed).count();
    std::fprintf(stderr, "%" PRId64 " ticks in %.3f s: %.0f ticks per second\n", ticks, seconds,
                 seconds > 0 ? static_cast<double>(ticks) / seconds : 0.0);
}

// The finished game's recording copied into a new film, as the film dialog
// keeps it; the last recording's own name is refused, as there.
static void keep_last_recording()
{
    const char* name = script.keep_name.c_str();
    int32_t     film = is_last_recording_name(name) ? -1
                                                    : create_local_tag('reco', name, recording_version);
    bool kept = film != -1 && copy_last_recording(get_tag_id(film));
    if (film != -1 && !kept)
        delete_local_tag(film);
    std::printf(kept ? "kept %s\n" : "not kept %s\n", script.keep_name.c_str());
}

// Wins the game as Control+keypad-plus does in a single-player game.
static void win_scripted_game()
{
    current_game_data->winner_team = 0;
    end_game();
    current_game_data->outcome = 1;
}

// The carried units, and the units that came as veterans, at a level's start.
static void print_carried_units()
{
    int16_t                    count = 0;
    const monster_initializer* records = get_monster_initializers(&count);
    for (int16_t index = 0; index < count; ++index)
        std::printf("carried %d:%s %d %d\n", records[index].name_index, records[index].name,
                    records[index].experience, records[index].levels_survived);
    for (int16_t unit = 0; unit < get_monster_slot_count(); ++unit)
        if (const monster_data* monster = get_monster(unit))
            if (monster->battles_survived > 0)
                std::printf("veteran %d:%s %d %d\n", monster->name_index, monster->name,
                            monster->experience, monster->battles_survived);
}

// Plays the loaded level frame by frame to its end or the script's last
// frame, then prints what the level left.
static void play_loaded_level()
{
    current_game_data->real_ticks = 0;
    if (script.drop_targets)
        for (int16_t unit = 0; unit < get_monster_slot_count(); ++unit)
            if (monster_data* monster = get_monster(unit))
                clear_monster_target(monster);
    // The driver stands in for the shell's states: from here on, any state
    // requested comes from the game.
    set_next_shell_state(shell_state_none);
    if (script.print_commands) {
        std::printf("local player %d\n", get_local_player_index());
        set_monster_command_observer_for_testing(print_executed_command);
    }
    if (network_mode())
        start_network_simulation();
    if (script.top_speed)
        change_game_speed(true, true);
    if (script.follow_camera)
        set_camera_mode(static_cast<int16_t>(get_camera_mode() | camera_mode_follow));
    if (script.digest_every > 0 || script.check_links || script.profile)
        set_vosk_step_tracer_for_testing(trace_tick_end);
    if (restore_is_pending()) {
        resimulate_saved_game();
        std::printf("loaded at %" PRId32 "\n", current_game_data->game_time);
    }
    if (script.next_level != NONE_TAG)
        print_carried_units();

    auto start = std::chrono::steady_clock::now();
    for (int32_t frame = 1; frame <= script.frames; frame++) {
        if (network_mode())
            await_network_ticks(network);
        issue_scripted_commands(frame);
        if (frame == script.win_frame && current_game_data->game_mode == game_mode_single_player)
            win_scripted_game();
        run_game_ticks(script.ticks_per_frame);
        if (script.sound) {
            // No input timer counts real ticks here; the frame stands for one.
            current_game_data->real_ticks += 1;
            update_sound_manager(script.ticks_per_frame);
        }
        if (script.follow_camera)
            move_camera_with_tracked_object();
        if (script.render_frames)
            render_simulation_frame();
        if (frame == script.save_frame)
            save_scripted_game();
        if (frame_ends_game())
            break;
    }
    auto elapsed = std::chrono::steady_clock::now() - start;

    if (current_game_data->runtime_flags & runtime_flag_out_of_sync)
        std::printf("out of sync\n");
    print_units_left();
    print_game_over();
    std::printf("game time %" PRId32 "\n", current_game_data->game_time);
    if (script.print_positions)
        print_unit_positions();
    if (script.print_actions)
        print_map_actions();
    if (script.print_fire)
        print_burnt_cells();
    print_sniff_watch();
    if (script.render_frames)
        std::printf("local effects %" PRId32 " %" PRId32 "\n", most_local_projectile_groups,
                    most_local_projectiles);
    if (script.report_rate)
        report_rate(current_game_data->ticks_run, elapsed);
    if (script.profile)
        report_profile(current_game_data->ticks_run);
}

// The next level as the end-of-level screen starts it after a victory: the
// game goes on (the carried units stay) and its markers claim veterans; a
// restart plays it again with the veterans it started with.
static bool start_next_level(game_setup* setup, bool restart)
{
    dispose_vosk_map();
    if (!setup_single_player_game(setup, script.next_level))
        return false;
    new_game_parameters& parameters = setup->parameters;
    parameters.game_flags |= game_flag_alliances_may_change | game_flag_claims_carried_units;
    if (restart)
        parameters.game_flags |= game_flag_level_restarts;
    parameters.random_seed = script.seed;
    parameters.team_seed = static_cast<int16_t>(script.seed);
    parameters.time_limit = script.time_limit;
    parameters.planning_time = script.planning_time;
    std::printf("level %s\n", tag_to_string(script.next_level));
    return initialize_vosk_for_new_map(setup);
}

int main(int argc, char** argv)
{
    read_script(argc, argv);
    // Tests follow a network game's progress line by line.
    if (network_mode())
        std::setvbuf(stdout, nullptr, _IOLBF, 0);
    start_program(argc > 0 ? argv[0] : nullptr);
    if (script.hide_projectiles)
        get_game_preferences()->flags |= game_preferences_lock_on;
    // The artwork follows the pixel format; nothing the world keeps may.
    if (script.pixel_format != -1)
        set_shapes_screen_format(static_cast<int16_t>(script.pixel_format));
    game_setup* setup = get_game_setup();
    bool        started = script.replay              ? open_scripted_replay(setup)
                          : !script.load_name.empty() ? open_named_saved_game(setup)
                          : network_mode() ? gather_network_simulation(network, script.map,
                                                                       script.time_limit,
                                                                       script.game_type, setup)
                                                      : build_game_setup(setup);
    if (!started || !initialize_vosk_for_new_map(setup)) {
        std::printf("error kind %d\n", get_pending_error_kind());
        std::printf("game not started\n");
        std::exit(1);
    }
    play_loaded_level();
    // The next game of the session, as the post-game dialog's host chose it.
    while (network_mode() && end_network_simulation(setup)) {
        dispose_vosk_map();
        if (!initialize_vosk_for_new_map(setup)) {
            std::printf("error kind %d\n", get_pending_error_kind());
            std::printf("game not started\n");
            std::exit(1);
        }
        play_loaded_level();
    }
    if (script.next_level != NONE_TAG && !script.replay) {
        for (bool restart : {false, true}) {
            if (restart && !script.restart)
                break;
            if (!start_next_level(setup, restart)) {
                std::printf("error kind %d\n", get_pending_error_kind());
                std::printf("level not started\n");
                std::exit(1);
            }
            play_loaded_level();
        }
    }
    dispose_vosk_map();
    // The film names are read under the menu's map, as the film list reads them.
    if (!script.keep_name.empty() && initialize_vosk_for_new_map(nullptr)) {
        keep_last_recording();
        dispose_vosk_map();
    }
    std::fflush(stdout);
    std::exit(0);
}
