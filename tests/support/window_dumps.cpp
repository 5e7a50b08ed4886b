/*
 * Has xwd save a window to a file, loads that file and decodes it by hand. Header words are read
 * as big-endian on any machine, while the pixels follow the byte order named in the header, so the
 * two are decoded separately. A failed dump is an empty string, which the pixel reader's size
 * check turns down.
 */
#include "support/window_dumps.h"

#include "support/child_process.h"

#include <fstream>
#include <iterator>
#include <unistd.h>

static const char* const window_dumper = "/usr/bin/xwd";

std::string find_why_windows_cannot_be_dumped(bool server_started)
{
    if (access(window_dumper, X_OK) != 0)
        return "xwd is not available";
    return server_started ? "" : "Xvfb is not available";
}

static std::string read_whole_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string dump_named_window(const std::string& window_name, const std::string& path)
{
    child_process_result dumped = run_child_process(
        {window_dumper, {"xwd", "-silent", "-name", window_name, "-out", path}, {}, "", 10000});
    return dumped.exit_status == 0 ? read_whole_file(path) : std::string();
}

uint32_t read_dump_word(const std::string& dump, size_t offset)
{
    uint32_t word = 0;
    // The bytes 00 00 04 00 give 1024. An offset past the end gives 0.
    for (size_t i = 0; i < 4 && offset + i < dump.size(); i++)
        word = word << 8 | static_cast<uint8_t>(dump[offset + i]);
    return word;
}

std::vector<uint32_t> read_dump_pixels(const std::string& dump, uint32_t* width, uint32_t* height)
{
    // The fixed part of the header is 100 bytes, and the word at 44 is the bits per pixel.
    if (dump.size() < 100 || read_dump_word(dump, 44) != 32)
        return {};
    uint32_t header = read_dump_word(dump, 0), line = read_dump_word(dump, 48);
    bool     most_first = read_dump_word(dump, 28) == 1;
    *width = read_dump_word(dump, 16);
    *height = read_dump_word(dump, 20);
    // The header, then a 12-byte entry per colour of the colour map.
    size_t start = size_t{header} + size_t{read_dump_word(dump, 76)} * 12;
    // A row may be padded beyond its pixels, so rows are stepped by line and not by width * 4.
    if (line < *width * 4 || dump.size() < start + size_t{line} * *height)
        return {};
    std::vector<uint32_t> pixels;
    pixels.reserve(size_t{*width} * *height);
    for (uint32_t y = 0; y < *height; y++)
        for (uint32_t x = 0; x < *width; x++) {
            const char* at = dump.data() + start + size_t{y} * line + x * 4;
            uint32_t    value = 0;
            // Builds the value from its lowest byte up: stored most significant first, 00 10 20 30
            // is read from at[3] back and gives 0x102030.
            for (int i = 0; i < 4; i++)
                value |= uint32_t{static_cast<uint8_t>(at[most_first ? 3 - i : i])} << (8 * i);
            pixels.push_back(value & 0xFFFFFF);
        }
    return pixels;
}

std::vector<std::string> x_program_environment(const std::string& folder)
{
    std::string   suppressions = folder + "/leaks";
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is handed out.
    std::ofstream(suppressions) << "leak:libdbus-1.so\n";
    return {"SDL_VIDEODRIVER", "LSAN_OPTIONS=suppressions=" + suppressions};
}
