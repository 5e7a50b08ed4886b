// vosk2-render: draws one frame of a map headless, from a given camera, size
// and pixel format, into a PPM picture. It starts the program as vosk2 does
// (without a window or sound) and plays no tick, so that the same arguments
// give the same picture.
//
// vosk2-render [--map=TAG] [--camera=X,Y,Z] [--facing=ANGLE] [--elevation=ANGLE]
//              [--size=WIDTHxHEIGHT] [--pixel-format=0|1|2] [--at-rest]
//              [--terrain-only] [--real-ticks=N] --output=PATH
//
// Exit status 0, 1 when the map cannot be started or the picture written,
// 2 for bad arguments.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame_writer.h"
#include "game/program_start_up.h"
#include "shapes/bitmaps.h"

// What the command line asks for. The initializers are the defaults, and an option left out keeps
// its value; only output has no usable default and must be given.
struct frame_request
{
    tag          map = 'thkm';
    frame_camera camera = get_demo_frame_camera();
    int32_t      width = 640;
    int32_t      height = 480;
    // Held as int32_t so that sscanf's %d can write into it directly; it is narrowed to int16_t
    // only after its range has been checked.
    int32_t      pixel_format = pixel_format_32;
    bool         terrain_only = false;
    // Points into argv, so it is not freed and stays valid until the program ends.
    const char*  output = nullptr;
};

static const char usage[] =
    "usage: vosk2-render [--map=TAG] [--camera=X,Y,Z] [--facing=ANGLE] [--elevation=ANGLE]\n"
    "                    [--size=WIDTHxHEIGHT] [--pixel-format=0|1|2] [--at-rest]\n"
    "                    [--terrain-only] [--real-ticks=N] --output=PATH\n";

// Does not return, so the checks in read_request need no error path. It is called before the
// program is started up, and there is nothing to shut down.
[[noreturn]] static void refuse_argument(const char* argument)
{
    std::fprintf(stderr, "vosk2-render: bad argument '%s'\n%s", argument, usage);
    std::exit(2);
}

// The value after a prefix, or null when the argument has another.
static const char* option_value(const char* argument, const char* prefix)
{
    // An option with nothing after its prefix, such as "--output=", yields an empty string and not
    // null; it is up to the caller to refuse it.
    size_t length = std::strlen(prefix);
    return std::strncmp(argument, prefix, length) == 0 ? argument + length : nullptr;
}

// Takes the arguments in order, so a repeated option replaces the earlier one. Values are written
// straight into the request even before they are checked, which does no harm because a refusal
// ends the program.
static void read_request(int argc, char** argv, frame_request* request)
{
    for (int i = 1; i < argc; i++) {
        const char* argument = argv[i];
        const char* value;
        // %n stores the number of characters read and is not counted in sscanf's result.
        // value[consumed] is therefore the character after the last number, and must be the
        // terminator: "100,200,300x" gives three numbers and consumed 11, and the 'x' at index 11
        // has it refused.
        int         consumed = 0;
        unsigned    facing, elevation;
        if ((value = option_value(argument, "--map=")))
            request->map = string_to_tag(value);
        else if ((value = option_value(argument, "--camera="))) {
            world_point3d& p = request->camera.position;
            if (std::sscanf(value, "%d,%d,%d%n", &p.x, &p.y, &p.z, &consumed) != 3 || value[consumed])
                refuse_argument(argument);
        } else if ((value = option_value(argument, "--facing="))) {
            // %u also accepts a minus sign and turns -1 into 4294967295; the upper limit refuses
            // that along with values of more than 16 bits.
            if (std::sscanf(value, "%u%n", &facing, &consumed) != 1 || value[consumed] || facing > 0xFFFF)
                refuse_argument(argument);
            request->camera.facing = static_cast<angle>(facing);
        } else if ((value = option_value(argument, "--elevation="))) {
            if (std::sscanf(value, "%u%n", &elevation, &consumed) != 1 || value[consumed] ||
                elevation > 0xFFFF)
                refuse_argument(argument);
            request->camera.elevation = static_cast<angle>(elevation);
        } else if ((value = option_value(argument, "--size="))) {
            // The limits keep both sides within the int16_t that new_bitmap is given.
            if (std::sscanf(value, "%dx%d%n", &request->width, &request->height, &consumed) != 2 ||
                value[consumed] || request->width < 1 || request->height < 1 || request->width > 4096 ||
                request->height > 4096)
                refuse_argument(argument);
        } else if ((value = option_value(argument, "--pixel-format="))) {
            if (std::sscanf(value, "%d%n", &request->pixel_format, &consumed) != 1 || value[consumed] ||
                request->pixel_format < pixel_format_16_555 || request->pixel_format > pixel_format_32)
                refuse_argument(argument);
        } else if ((value = option_value(argument, "--real-ticks="))) {
            if (std::sscanf(value, "%d%n", &request->camera.real_ticks, &consumed) != 1 || value[consumed])
                refuse_argument(argument);
        } else if (std::strcmp(argument, "--at-rest") == 0)
            request->camera.at_rest = true;
        else if (std::strcmp(argument, "--terrain-only") == 0)
            request->terrain_only = true;
        else if ((value = option_value(argument, "--output=")) && *value)
            request->output = value;
        else
            refuse_argument(argument);
    }
    // Checked after the loop, since the output may stand anywhere among the arguments. An empty
    // path has already been refused above.
    if (!request->output)
        refuse_argument("--output");
}

int main(int argc, char** argv)
{
    frame_request request;
    read_request(argc, argv, &request);
    // Both must be set before start_up_program, because SDL reads them when it starts its video
    // and audio. The final 1 replaces a value already in the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Writable arrays, because the argument list holds char* and a string literal does not convert
    // to that.
    char  name[] = "vosk2-render";
    char  no_sound[] = "-s";
    char  no_cdrom[] = "-c";
    // The program sees these three arguments and the closing null, as main would; the tool's own
    // options are not passed on.
    char* shell_arguments[] = {argc > 0 ? argv[0] : name, no_sound, no_cdrom, nullptr};
    start_up_program(3, shell_arguments);
    if (!start_map_for_frames(request.map, static_cast<int16_t>(request.pixel_format))) {
        std::fprintf(stderr, "vosk2-render: the map cannot be started\n");
        return 1;
    }
    // The bitmap gets the same format as the map was started for. The casts lose nothing, as
    // read_request has limited each of these values.
    bitmap_data* picture = new_bitmap(static_cast<int16_t>(request.width), static_cast<int16_t>(request.height),
                                      0, static_cast<int16_t>(request.pixel_format), 0);
    if (!picture) {
        std::fprintf(stderr, "vosk2-render: no memory for the picture\n");
        return 1;
    }
    render_map_frame(&request.camera, picture, request.terrain_only);
    // The result is kept so that the bitmap can be disposed of before success or failure is
    // decided.
    bool written = write_frame_picture(picture, request.output);
    dispose_bitmap(picture);
    if (!written) {
        std::fprintf(stderr, "vosk2-render: cannot write %s\n", request.output);
        return 1;
    }
    return 0;
}
