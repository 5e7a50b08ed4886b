#include "platform/shell_linux.h"

#include "base/errors.h"
#include "base/stand_ins.h"
#include "base/files.h"
#include "base/machine.h"
#include "base/raw_files.h"
#include "interface/input_controller_linux.h"
#include "platform/cdrom_drives.h"
#include "platform/media_layer.h"
#include "platform/window_system.h"
#include "platform/zorv_config.h"
#include "platform/zorv_paths.h"
#include "sound/sound_device.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

static const char* const game_usage_text =
    "\t[-d | --direct-mouse] Enable DGA DirectMouse.\n"
    "\t[-a | --alt-colors]   Use alternate colors for the map view.\n"
    "\n\nYou can use the VOSK2_DATA environment variable to force the\n"
    "Vosk II installation directory.\n";

static const char* const per_user_folders[] = {"local", "plugins", "preferences", "recordings",
                                               "saved games"};
static const char* const required_base_tag_files[] = {"small install",
                                                      "international small install"};

static constexpr mode_t  per_user_folder_permissions = 0700;
static constexpr mode_t  lock_file_permissions = 0600;
static constexpr int32_t lock_text_length = 10; // "%10d"
// A copy that is quitting deletes the lock file it holds: a copy that locked
// the deleted file tries again with the new one.
static constexpr int32_t lock_attempts = 3;
static constexpr Uint32  pause_wait_step_milliseconds = 33;
static constexpr int32_t maximum_crash_stack_frames = 32;

static char command_line[maximum_command_line_length + 1];
static bool paused;

// Written by the event filter on whatever thread queues an event, read by
// update_middle_button_scroll on the main thread.
static std::atomic<bool>    middle_button_held;
static std::atomic<int32_t> middle_button_motion_count;
static std::atomic<int16_t> drag_origin_x, drag_origin_y;
static std::atomic<int16_t> drag_latest_x, drag_latest_y;

// The crash handler may only read what is ready before it runs: the banner
// and the lock file's full path are kept in static buffers.
static char                  version_banner[64];
static char                  lock_path[PATH_MAX];
static int                   lock_descriptor = -1;
static volatile sig_atomic_t lock_held;
static bool                  lock_exit_handler_registered;
static volatile sig_atomic_t inside_crash_handler;

// ---- Stand-ins for the modules the shell calls that are not built yet ----

static void stand_in_set_next_shell_state(int16_t)
{
    announce_stand_in_call("vosk", "set_next_shell_state");
}

static bool stand_in_network_game_running()
{
    announce_stand_in_call("game_data", "game_mode");
    return false;
}

static void stand_in_save_screenshot()
{
    announce_stand_in_call("screen", "save_screenshot");
}

static void pause_audio_output(bool paused)
{
    pause_sound_device(paused);
}

static bool stand_in_pick_terrain_point(int16_t, int16_t, int32_t*, int32_t*)
{
    announce_stand_in_call("picking", "pick_in_view");
    return false;
}

static void stand_in_scroll_observer(int32_t, int32_t)
{
    announce_stand_in_call("observer", "scroll_observer");
}

static void stand_in_present_whole_screen()
{
    announce_stand_in_call("screen", "present_whole_screen");
}

static const shell_neighbour_procedures stand_in_procedures = {
    stand_in_set_next_shell_state, stand_in_network_game_running, stand_in_save_screenshot,
    pause_audio_output,            stand_in_pick_terrain_point,   stand_in_scroll_observer,
    stand_in_present_whole_screen};

static shell_neighbour_procedures neighbours = stand_in_procedures;

template <typename Procedure> static Procedure choose(Procedure given, Procedure stand_in)
{
    return given ? given : stand_in;
}

void set_shell_neighbour_procedures(const shell_neighbour_procedures* procedures)
{
    const shell_neighbour_procedures& given = procedures ? *procedures : stand_in_procedures;
    const shell_neighbour_procedures& stand_in = stand_in_procedures;
    neighbours.set_next_shell_state =
        choose(given.set_next_shell_state, stand_in.set_next_shell_state);
    neighbours.network_game_running =
        choose(given.network_game_running, stand_in.network_game_running);
    neighbours.save_screenshot = choose(given.save_screenshot, stand_in.save_screenshot);
    neighbours.pause_audio_output = choose(given.pause_audio_output, stand_in.pause_audio_output);
    neighbours.pick_terrain_point = choose(given.pick_terrain_point, stand_in.pick_terrain_point);
    neighbours.scroll_observer = choose(given.scroll_observer, stand_in.scroll_observer);
    neighbours.present_whole_screen =
        choose(given.present_whole_screen, stand_in.present_whole_screen);
}

// ---- Start-up ----

static void format_version_banner()
{
    std::snprintf(version_banner, sizeof version_banner,
                  "Vosk II: Greyharrower for Linux, version 1.3 #%d\n", 2);
}

static void join_command_line(int argc, char** argv)
{
    int32_t length = 0;
    command_line[0] = '\0';
    for (int i = 1; i < argc && length < maximum_command_line_length; i++) {
        int written = std::snprintf(command_line + length, sizeof command_line - length, "%s%s",
                                    i > 1 ? " " : "", argv[i]);
        length = written < 0 ? length : std::min(length + written, maximum_command_line_length);
    }
}

// Keeps every event; follows the middle button on the thread that queues.
static bool track_middle_button_drag(const SDL_Event* event)
{
    switch (event->type) {
    case SDL_MOUSEBUTTONDOWN:
        if (event->button.button == SDL_BUTTON_MIDDLE) {
            drag_origin_x = drag_latest_x = static_cast<int16_t>(event->button.x);
            drag_origin_y = drag_latest_y = static_cast<int16_t>(event->button.y);
            middle_button_held = true;
        }
        break;
    case SDL_MOUSEBUTTONUP:
        if (event->button.button == SDL_BUTTON_MIDDLE)
            middle_button_held = false;
        break;
    case SDL_MOUSEMOTION:
        if (middle_button_held) {
            drag_latest_x = static_cast<int16_t>(event->motion.x);
            drag_latest_y = static_cast<int16_t>(event->motion.y);
            middle_button_motion_count++;
        }
        break;
    default:
        break;
    }
    return true;
}

void initialize_shell(int argc, char** argv)
{
    format_version_banner();
    zorv_setversion(version_banner);
    zorv_setgamename("vosk2");
    zorv_initialize(argc, argv, game_usage_text);
    join_command_line(argc, argv);

    std::fflush(stdout);
    set_cdrom_drive_procedures(count_media_cdrom_drives, get_media_cdrom_drive_name);
    if (!initialize_user_directory(argc > 0 ? argv[0] : ""))
        std::exit(255);
    // The window-system calls are X11's. Without a display SDL would fall
    // back to a driver that shows nothing and the game would run unseen;
    // SDL_VIDEODRIVER (dummy for headless runs) still wins over this default.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (!start_media_layer()) {
        print_warning("Couldn't initialize SDL: %s", get_media_layer_error());
        std::exit(1);
    }
    set_media_event_filter(track_middle_button_drag);
    set_post_event_hook(handle_input_event);
    std::atexit(shut_down_media_layer);
    read_system_version();
}

const char* get_command_line()
{
    return command_line;
}

// ---- The per-user directory ----

// Creates the folder unless it is there; false, with the message, when it
// cannot be created or something else has its name.
static bool make_folder_unless_present(const char* path, const char* shown_name)
{
    struct stat status;
    if (stat(path, &status) == 0 ? S_ISDIR(status.st_mode)
                                 : mkdir(path, per_user_folder_permissions) == 0)
        return true;
    print_warning("Cannot create directory \"%s\"", shown_name);
    return false;
}

static bool is_regular_file(const char* path)
{
    struct stat status;
    return stat(path, &status) == 0 && S_ISREG(status.st_mode);
}

static bool is_folder(const char* path)
{
    struct stat status;
    return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

static bool base_tag_files_present()
{
    for (const char* name : required_base_tag_files) {
        char relative[maximum_file_path_length + 1];
        char path[maximum_file_path_length + 1];
        if (!format_path(relative, sizeof relative, "tags/%s", name) ||
            !build_full_path(search_root_data_directory, relative, path) || !is_regular_file(path))
            return false;
    }
    return true;
}

// The tag files only on the CD-ROM: the game then reads everything there.
static bool tag_files_on_cdrom()
{
    char path[maximum_file_path_length + 1];
    if (!is_root_available(search_root_cdrom) ||
        !build_full_path(search_root_cdrom, "tags", path) || !is_folder(path))
        return false;
    set_root_available(search_root_data_directory, false);
    set_root_available(search_root_unchanged, false);
    return true;
}

bool initialize_user_directory(const char* argv0)
{
    const char* home = zorv_gethomedir();
    if (!home) {
        std::fprintf(stderr, "WARNING: Unable to find your home directory! argv0 = %s\n", argv0);
        home = ".";
    }
    char directory[maximum_zorv_path_length + 1];
    if (!format_path(directory, sizeof directory, "%s/.zorv/vosk2", home)) {
        print_warning("Cannot create directory \"%s/.zorv/vosk2\"", home);
        return false;
    }
    if (!make_folder_unless_present(directory, directory))
        return false;
    if (chdir(directory) != 0) {
        print_system_error(directory);
        return false;
    }
    for (const char* folder : per_user_folders)
        if (!make_folder_unless_present(folder, folder))
            return false;

    if (base_tag_files_present())
        return true;
    if (zorv_getconfig_bool("nocdrom")) {
        print_warning("Unable to access a local copy of the tag files. Aborting.");
        return false;
    }
    bool found = tag_files_on_cdrom();
    print_warning("Unable to access a local copy of the tag files. Trying CDROM... %s",
                  found ? "Found!" : "Not found, aborting.");
    return found;
}

// ---- The single-instance lock ----

// The file the descriptor is open on is still the one the path names.
static bool descriptor_names_path(int descriptor, const char* path)
{
    struct stat opened;
    struct stat named;
    return fstat(descriptor, &opened) == 0 && stat(path, &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// A lock file whose number is the id of another running process; 0, a
// number that is no process id, our own id (a stale file of an earlier run
// that had it) and a process that is gone all mean a stale lock.
static bool lock_names_live_process(int descriptor)
{
    char text[lock_text_length + 1] = {};
    int  error;
    read_all_bytes(descriptor, text, lock_text_length, &error);
    long number = std::strtol(text, nullptr, 10);
    // kill() takes 0 and negative numbers for whole process groups.
    return number > 0 && number <= INT_MAX && number != getpid() &&
           kill(static_cast<pid_t>(number), 0) == 0;
}

static bool write_lock_process_id(int descriptor)
{
    char text[lock_text_length + 1];
    int  error;
    std::snprintf(text, sizeof text, "%10d", static_cast<int>(getpid()));
    return lseek(descriptor, 0, SEEK_SET) == 0 && ftruncate(descriptor, 0) == 0 &&
           write_all_bytes(descriptor, text, lock_text_length, &error) == lock_text_length;
}

// Opens and locks the file; -1 when another copy holds it or it cannot be
// opened. The lock goes with the descriptor, so a copy that ends in any way
// at all leaves the file unlocked.
static int open_locked_file(const char* path)
{
    for (int32_t attempt = 0; attempt < lock_attempts; attempt++) {
        int descriptor = open(path, O_RDWR | O_CREAT | O_CLOEXEC, lock_file_permissions);
        if (descriptor < 0) {
            print_system_error("acquire_instance_lock: open");
            return -1;
        }
        if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK)
                print_system_error("acquire_instance_lock: flock");
            close(descriptor);
            return -1;
        }
        if (descriptor_names_path(descriptor, path))
            return descriptor;
        close(descriptor);
    }
    return -1;
}

// The lock file's full path: "local/vosk2_lock" in the working directory.
static bool build_lock_path()
{
    file_specification spec;
    char               relative[maximum_file_path_length + 1];
    char               folder[PATH_MAX];
    initialize_file_specification(&spec, search_root_unchanged);
    return append_folder_name(&spec, "local") && set_file_name(&spec, "vosk2_lock") &&
           build_full_path(spec.root, spec.path, relative) && getcwd(folder, sizeof folder) &&
           format_path(lock_path, sizeof lock_path, "%s/%s", folder, relative);
}

bool acquire_instance_lock()
{
    if (lock_held || !build_lock_path())
        return false;
    int descriptor = open_locked_file(lock_path);
    if (descriptor < 0)
        return false;
    if (lock_names_live_process(descriptor) || !write_lock_process_id(descriptor)) {
        close(descriptor);
        return false;
    }
    lock_descriptor = descriptor;
    lock_held = 1;
    if (!lock_exit_handler_registered)
        std::atexit(release_instance_lock);
    lock_exit_handler_registered = true;
    return true;
}

void release_instance_lock()
{
    if (!lock_held)
        return;
    lock_held = 0;
    // Deleted while still locked, so that no copy starting now locks this file.
    unlink(lock_path);
    close(lock_descriptor);
    lock_descriptor = -1;
}

void shutdown_shell()
{
    release_instance_lock();
}

// ---- The system event pump ----

static bool is_activation_lost(const SDL_Event& event)
{
    return event.type == SDL_WINDOWEVENT && (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST ||
                                             event.window.event == SDL_WINDOWEVENT_MINIMIZED);
}

// SDL does not repaint a window surface by itself.
static bool is_window_uncovered(const SDL_Event& event)
{
    return event.type == SDL_WINDOWEVENT && (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                                             event.window.event == SDL_WINDOWEVENT_RESTORED);
}

static bool is_activation_regained(const SDL_Event& event)
{
    return event.type == SDL_WINDOWEVENT && (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ||
                                             event.window.event == SDL_WINDOWEVENT_RESTORED);
}

// The player is back: the window is active again, or a key, a button or the
// quit event came in. The window events that iconifying brings by itself
// (focus lost, hidden, minimized) must not end the wait.
static bool ends_pause(const SDL_Event& event)
{
    return is_activation_regained(event) || event.type == SDL_KEYDOWN ||
           event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_QUIT;
}

static void resume()
{
    neighbours.pause_audio_output(false);
    paused = false;
}

static void pause_while_iconified()
{
    if (paused)
        return;
    paused = true;
    set_window_iconified(true);
    neighbours.pause_audio_output(true);
    // A network game goes on for the others: the main loop keeps turning and
    // its pump resumes when the player comes back.
    if (neighbours.network_game_running())
        return;

    drop_media_events();
    SDL_Event event;
    // Nothing else pumps events while the program waits here: the wait does.
    while (!SDL_WaitEventTimeout(&event, pause_wait_step_milliseconds) || !ends_pause(event))
        continue;
    if (!is_activation_regained(event))
        set_window_iconified(false);
    set_input_grab(get_input_grab(), false);
    if (event.type == SDL_QUIT)
        neighbours.set_next_shell_state(shell_state_quit);
    resume();
    neighbours.present_whole_screen();
}

static void handle_system_key(const SDL_KeyboardEvent& key)
{
    // SDL repeats held keys; a held Print key would take a screenshot a frame.
    if (key.repeat)
        return;
    SDL_Keycode symbol = key.keysym.sym;
    bool        control = (key.keysym.mod & KMOD_CTRL) != 0;
    if (symbol == SDLK_SCROLLLOCK || symbol == SDLK_F14 || (control && symbol == SDLK_g))
        toggle_input_grab();
    else if (symbol == SDLK_PAUSE || (control && symbol == SDLK_z)) {
        if (paused)
            resume();
        else
            pause_while_iconified();
    } else if (symbol == SDLK_PRINTSCREEN || symbol == SDLK_F13)
        neighbours.save_screenshot();
}

void process_system_events()
{
    // Headless callers (the network waits in tests) have no event queue; asking
    // SDL anyway leaves an error record behind on every thread that asks.
    if (!SDL_WasInit(SDL_INIT_EVENTS))
        return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (is_activation_lost(event))
            pause_while_iconified();
        else if (is_activation_regained(event) && paused)
            resume();
        else if (event.type == SDL_KEYDOWN)
            handle_system_key(event.key);
        else if (event.type == SDL_QUIT)
            neighbours.set_next_shell_state(shell_state_quit);
        if (is_window_uncovered(event))
            neighbours.present_whole_screen();
    }
}

bool system_is_paused()
{
    return paused;
}

bool application_in_background()
{
    return false;
}

void update_middle_button_scroll()
{
    if (middle_button_motion_count.exchange(0) == 0)
        return;
    int16_t latest_x = drag_latest_x;
    int16_t latest_y = drag_latest_y;
    int32_t origin_world_x, origin_world_y, latest_world_x, latest_world_y;
    if (!neighbours.pick_terrain_point(drag_origin_x, drag_origin_y, &origin_world_x,
                                       &origin_world_y) ||
        !neighbours.pick_terrain_point(latest_x, latest_y, &latest_world_x, &latest_world_y))
        return;
    drag_origin_x = latest_x;
    drag_origin_y = latest_y;
    int32_t dx = origin_world_x - latest_world_x;
    int32_t dy = origin_world_y - latest_world_y;
    if (dx != 0 || dy != 0)
        neighbours.scroll_observer(dx, dy);
}

// ---- The crash report ----
//
// Only async-signal-safe calls from here on: the fault may have struck inside
// malloc or stdio, and exit handlers would save preferences from a broken
// state, so none run.

static void write_crash_text(const char* text)
{
    int error;
    write_all_bytes(STDERR_FILENO, text, static_cast<int64_t>(std::strlen(text)), &error);
}

static void write_crash_address(const void* address)
{
    char      text[24];
    char*     end = text + sizeof text;
    char*     start = end;
    uintptr_t value = reinterpret_cast<uintptr_t>(address);
    *--start = '\0';
    *--start = '\n';
    do {
        *--start = "0123456789abcdef"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    *--start = 'x';
    *--start = '0';
    *--start = '\t';
    write_crash_text(start);
}

static void write_crash_heading(const char* heading)
{
    write_crash_text(heading);
    write_crash_text(version_banner);
    write_crash_text("Built with glibc-2.0\n");
}

static void write_stack_dump()
{
    void* frames[maximum_crash_stack_frames];
    int   count = backtrace(frames, maximum_crash_stack_frames);
    write_crash_text("Stack dump:\n{\n");
    for (int i = 0; i < count; i++)
        write_crash_address(frames[i]);
    write_crash_text("}\n");
}

// Ends this process alone: its launcher, the terminal's other jobs and the
// rest of the process group go on.
[[noreturn]] static void end_crashed_process(int signal_number)
{
    if (signal_number == SIGABRT)
        _exit(6);
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigaction(signal_number, &action, nullptr);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, signal_number);
    sigprocmask(SIG_UNBLOCK, &signals, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);
}

static void handle_crash_signal(int signal_number)
{
    if (inside_crash_handler) {
        if (signal_number == SIGABRT)
            write_crash_text("Failed assertion in cleanup -- aborting\n");
        end_crashed_process(signal_number);
    }
    inside_crash_handler = 1;
    write_crash_text("\n");
    if (signal_number == SIGABRT) {
        write_crash_heading("BUG!  Assertion failed, cleaning up.\n");
        write_crash_text("Please mail the failed assertion printed above and the contents of\n"
                         "\"autosave\" to vosk2-bugs@example.org so that we can fix it.\n");
    } else {
        write_crash_heading("BUG! (Segmentation Fault)  Going down hard...\n");
        write_stack_dump();
        write_crash_text("Please mail this report with a full description of what you did and\n"
                         "the contents of \"autosave\" to vosk2-bugs@example.org.\n");
    }
    if (lock_held)
        unlink(lock_path);
    end_crashed_process(signal_number);
}

void install_crash_handler()
{
    format_version_banner();
    // The first backtrace loads the unwinder, which allocates: done here so
    // that the handler's call does not.
    void* frame;
    backtrace(&frame, 1);
    struct sigaction action = {};
    action.sa_handler = handle_crash_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGABRT, &action, nullptr);
    sigaction(SIGSEGV, &action, nullptr);
}
