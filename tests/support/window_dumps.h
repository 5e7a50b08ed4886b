// Pictures of a program's top-level window on the tests' private X server,
// taken with xwd as a person at that screen would take them, and the pixels
// read back out of the dump.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Why window dumps cannot be had here (no xwd, or the X server did not
// start); empty when they can. The caller skips its test with the reason.
std::string find_why_windows_cannot_be_dumped(bool server_started);

// A dump of the top-level window of that title on $DISPLAY, kept at path;
// empty when xwd failed (the window is not up yet).
std::string dump_named_window(const std::string& window_name, const std::string& path);

// The big-endian 32-bit word at offset in a dump's header (the picture's
// width is at 16, its height at 20).
uint32_t read_dump_word(const std::string& dump, size_t offset);

// The pixels of a dump of a 24-bit screen (32 bits a pixel) as 0xRRGGBB, row
// by row, with the picture's size; empty when the dump is of another kind or
// cut short.
std::vector<uint32_t> read_dump_pixels(const std::string& dump, uint32_t* width, uint32_t* height);

// SDL's X11 driver opens the session bus, whose library keeps a buffer until
// a shut-down SDL never calls: not a leak of ours. The environment changes
// that let a sanitized program use the X server, with the suppression file
// written into folder.
std::vector<std::string> x_program_environment(const std::string& folder);
