// The Linux shell: the program's first and last code on the platform. It
// starts the porting layer and SDL, prepares the per-user directory (the
// working directory from then on), holds the single-instance lock, pumps the
// system events at the start of every main-loop turn and reports a crash.
// Called by main and the game shell, on the main thread.
#pragma once

#include <cstdint>

// The shell state the quit event requests.
constexpr int16_t shell_state_quit = 5;

// The command-line text holds at most this many characters.
constexpr int32_t maximum_command_line_length = 79;

// Start-up, the first call of main: the version banner, the porting layer
// (profile, paths, command line; -h and -v end the program there), the
// per-user directory (exit status 255 when it cannot be set up), SDL (exit
// status 1 when it cannot start), the event filter and the input hook.
void initialize_shell(int argc, char** argv);

// Creates the per-user directory ".zorv/vosk2" of the home directory and its
// folders (0700), makes it the working directory and looks for the base tag
// files in the data directory, then on the CD-ROM unless "nocdrom" is set.
// False, after a message on standard error, when any of that fails.
bool initialize_user_directory(const char* argv0);

// Takes "local/vosk2_lock" of the working directory and writes this process's
// id into it; false when another copy holds it or its id names a live
// process. The lock is released by release_instance_lock or at exit.
bool acquire_instance_lock();
// Deletes and closes the lock file; nothing when the lock is not held.
void release_instance_lock();
// The last call of main: release_instance_lock.
void shutdown_shell();

// Reports SIGABRT (exit status 6) and SIGSEGV (the signal ends the program)
// on standard error and deletes the lock file; no exit handler runs.
void install_crash_handler();

// Takes every queued event: focus loss (or the Pause key, or Ctrl+Z)
// iconifies and pauses, Scroll Lock, F14 or Ctrl+G toggles the input grab,
// Print or F13 saves a screenshot, an uncovered or restored window is shown
// whole again, the quit event requests shell state 5.
// Outside a network game a pause waits here, pumping events, until the player
// comes back.
void process_system_events();
// True while the window is iconified and the game paused.
bool system_is_paused();
// Always false on this platform.
bool application_in_background();

// The arguments after the program's name joined by single blanks, cut at 79
// characters.
const char* get_command_line();

// Once per input snapshot: a middle-button drag since the last call moves the
// camera so that the ground under the pointer follows it.
void update_middle_button_scroll();

// The calls the shell makes into modules that are not built yet: the game
// shell's state request, the game's mode, the screenshot, the audio output,
// picking and the camera. Until they exist stand-ins answer (no network game,
// no view rendered) and print a STUB line; main and tests hand in their own.
// A null entry, or a null table, puts the stand-in back.
struct shell_neighbour_procedures
{
    void (*set_next_shell_state)(int16_t state);
    bool (*network_game_running)();
    void (*save_screenshot)();
    void (*pause_audio_output)(bool paused);
    // The world point of the terrain under a screen point of the last
    // rendered view; false when nothing was rendered or the point misses.
    bool (*pick_terrain_point)(int16_t x, int16_t y, int32_t* world_x, int32_t* world_y);
    void (*scroll_observer)(int32_t dx, int32_t dy);
    // The window was uncovered or restored: its whole picture is shown again.
    void (*present_whole_screen)();
};
void set_shell_neighbour_procedures(const shell_neighbour_procedures* procedures);
