// A person at the screen of a started program under the tests' private X
// server, as a list of steps: each waits, turn by turn (nested modal runs
// included, never a fixed wait), until the program shows what it waits for,
// then acts through X. With the helpers the steps share: keys and clicks on
// dialog controls, and window dumps kept for a person to look at.
#pragma once

#include "base/world_types.h"
#include "interface/dialogs.h"
#include "support/temporary_folder.h"
#include "support/xvfb_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The program's top-level window on the private server.
extern const char* const x_program_window_name;

// The display the steps send their input to (":N"); set by the test body.
extern std::string x_step_display;

// Once ready() holds at a pass, act() runs and the next step waits. On a
// loaded machine a click can go unseen: a step marked again acts once more
// whenever, three seconds after it acted, the next step is still not ready
// and its own ready() holds again. Only for acts that may safely repeat.
struct x_step
{
    const char*           what;
    std::function<bool()> ready;
    std::function<void()> act;
    bool                  again = false;
};

// Runs the steps over the shell's turns; whether all were taken in time. A
// step still waiting when the time is up is named on standard error; a
// modal dialog still open then is closed with Escape so that the run ends.
bool take_steps(std::vector<x_step> script, std::chrono::seconds allowed);

// The games the shell has entered (its game state) during take_steps.
int32_t get_games_entered();

// The shell's state when the last take_steps began, then every state it
// entered during them, in order.
const std::vector<int16_t>& get_states_entered();

// A game entered after the count given and running (no restore pending).
std::function<bool()> game_entered_after(const int32_t* entered_before);

void type_key(unsigned long keysym);

// Keys go out stamped with the server's current time: a letter typed twice
// running would read as the first one held and repeated, so names typed
// here never double a letter. Lower-case letters and digits only.
void type_text(const char* text);

// A rectangle of the dialog (relative to it) in the picture's coordinates.
rectangle2d picture_rectangle(dialog_record* dialog, const rectangle2d& local);

void click_picture_point(int32_t x, int32_t y);
void click_control(dialog_record* dialog, int16_t id);

// The window as the X server shows it, kept as a picture (PPM) for a person
// at path when the control's part of it shows more than one colour (the
// dialog is on the screen and the control drawn).
bool dump_when_drawn(dialog_record* dialog, int16_t id, const std::string& path);

dialog_record* newest();
bool           in_state(int16_t state);

// The game menu is open, its button can be clicked.
std::function<bool()> menu_button_ready(int16_t id);

// The tests of a started program under its own X server, skipped when
// window dumps cannot be had.
class XStepsProgramTest : public testing::Test
{
  protected:
    void SetUp() override;

    // The body's text from a started program with the arguments on this
    // server; a failure when it exits badly or its text lacks "all steps".
    std::string run(const std::vector<std::string>&     arguments,
                    const std::function<std::string()>& body);

    xvfb_server      server;
    temporary_folder home;
};
