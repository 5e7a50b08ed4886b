// The demo installation that vosk2-mkdata writes, for tests that load real
// game data: made once per test program in a temporary folder, which goes
// away when the program ends.
#pragma once

#include <string>

// The installation's folder (it holds "tags"); a failure to make it is
// reported as a test failure and the path names an empty folder.
const std::string& get_demo_installation();

// The demo prologue movie, kept beside the installation rather than in its
// "cutscenes"; "" when vosk2-mkdata made none (no encoders).
std::string get_demo_prologue_movie();
