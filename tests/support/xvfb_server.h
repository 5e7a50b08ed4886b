// A private X server for tests that need a real display: Xvfb started on a
// display number it picks itself (so parallel tests never collide), with
// DISPLAY pointing at it while the object lives; stopped and reaped when the
// object goes away. When Xvfb cannot be started, started() is false and the
// test should skip. A stand-in for the window manager carries out the
// programs' requests for full screen.
#pragma once

#include "support/environment.h"

#include <chrono>
#include <memory>
#include <string>
#include <sys/types.h>

struct SDL_Window;

// Sends a key press to the window from an X client of its own, as the X server
// would pass on a key the player pressed. False when the window or the
// display cannot be reached.
bool send_x_key_press(const std::string& display_name, SDL_Window* window, unsigned long keysym);
// The key's release, after which the key is up again.
bool send_x_key_release(const std::string& display_name, SDL_Window* window,
                        unsigned long keysym);
// The same for the top-level window of another program, found by its title.
bool send_x_key_press_to_named_window(const std::string& display_name,
                                      const std::string& window_name, unsigned long keysym);
bool send_x_key_release_to_named_window(const std::string& display_name,
                                        const std::string& window_name, unsigned long keysym);

// Moves the pointer to (x, y) in the window and sends a press and a release
// of the button (1 left, 2 middle, 3 right) there, as the X server would
// pass on a click. False when the window or the display cannot be reached.
bool send_x_button_press(const std::string& display_name, SDL_Window* window, unsigned int button,
                         int x, int y);

// Pointer input for the top-level window of another program, found by its
// title, sent through the X server's XTest extension as a person's mouse
// would give it: the pointer really moves, and the window under it gets the
// events. (x, y) are in the window; button is 1 left, 2 middle, 3 right (4
// and 5 the wheel). Each answers false when the display, the extension or
// the window cannot be reached.
// The pointer moves to (x, y), with whatever buttons are held.
bool move_x_pointer_in_named_window(const std::string& display_name,
                                    const std::string& window_name, int x, int y);
// The pointer moves to (x, y) and the button goes down, or up, there.
bool send_x_button_press_to_named_window(const std::string& display_name,
                                         const std::string& window_name, unsigned int button,
                                         int x, int y);
bool send_x_button_release_to_named_window(const std::string& display_name,
                                           const std::string& window_name, unsigned int button,
                                           int x, int y);
// A press and a release at (x, y).
bool send_x_click_to_named_window(const std::string& display_name, const std::string& window_name,
                                  unsigned int button, int x, int y);
// The button pressed at the first point, the pointer moved to the second in
// steps (step_time apart, so that the program sees several motions) and the
// button released there; the release is sent even when a step failed.
bool send_x_drag_to_named_window(const std::string& display_name, const std::string& window_name,
                                 unsigned int button, int from_x, int from_y, int to_x, int to_y,
                                 int steps = 8,
                                 std::chrono::milliseconds step_time = std::chrono::milliseconds(50));

class xvfb_server
{
public:
    // depth: bits per pixel of the server's screen (8, 15, 16 or 24).
    explicit xvfb_server(int depth = 24);
    ~xvfb_server();
    xvfb_server(const xvfb_server&)            = delete;
    xvfb_server& operator=(const xvfb_server&) = delete;

    bool               started() const { return server_id > 0; }
    const std::string& display_name() const { return name; } // ":N"

private:
    pid_t                                        server_id = -1;
    pid_t                                        window_manager_id = -1; // see xvfb_server.cpp
    std::string                                  name;
    std::unique_ptr<scoped_environment_variable> display_variable;
};
