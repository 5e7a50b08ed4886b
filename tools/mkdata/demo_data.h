// The builder of the demo installation, vosk2-mkdata. Every tag group the
// program can load has one file here that registers a builder; a builder
// makes the group's demo tags as local tags, and the program then writes the
// local tags into the base files with the system's own monolithic writer.
// Adding a group means adding a file: nothing else needs to change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_swapping.h"
#include "base/string_functions.h"
#include "shapes/colors.h"

// Makes the tags of one group; false (after reporting) stops the build.
typedef bool (*demo_data_builder)();

// Registers a builder from a static initialiser; returns true. Builders run
// in the order of their names, so the output never depends on link order.
bool register_demo_data_builder(const char* name, demo_data_builder builder);

// A tag of the group (at the group's current version) with this id and name
// holding size bytes of data, already in stored order. False after a report.
bool add_demo_tag(tag group, tag tag_id, const char* name, const void* data, int32_t size);

// The demo fonts the interface slots name: dialogs (with an oblique style 0
// and a bold style 1), the overlays, half resolution and the frame-rate
// overlay, the entry line, and the menu's version text (with styles too).
constexpr tag demo_dialog_font = 'dial';
constexpr tag demo_overlay_font = 'over';
constexpr tag demo_small_font = 'smal';
constexpr tag demo_entry_font = 'entr';
constexpr tag demo_version_font = 'vers';

// A caption of DejaVu Sans Bold at the pixel size as coverage (0 to 255 a
// pixel) centred in a width x height picture, row by row; false after a
// report.
bool rasterise_centred_caption(const char* text, int32_t pixel_size, int32_t width, int32_t height,
                               std::vector<uint8_t>* ink);

// Writes the window icon (a 32 x 32 BMP) to path; false when it cannot.
bool write_demo_icon(const std::string& path);

// Writes a 24-bit BMP of width x height 0xRRGGBB pixels (rows top down).
bool write_demo_bitmap_file(const std::string& path, int32_t width, int32_t height,
                            const std::vector<uint32_t>& pixels);

// Writes splash.bmp and trailer.bmp into the installation's folder.
bool write_demo_pictures(const std::string& installation);

struct written_collection;

// A collection tag ('.256') and a collection reference tag ('core') written
// by the collection writer; false after a report.
bool add_demo_collection(tag tag_id, const char* name, const written_collection& collection);
bool add_demo_collection_reference(tag tag_id, const char* name,
                                   const std::vector<uint8_t>& reference);

// A colour of 0xRRGGBB; the colour step of steps from one to the other.
rgb_color to_demo_color(uint32_t rgb);
uint32_t  mix_demo_rgb(uint32_t from, uint32_t to, uint32_t step, uint32_t steps);

// A dialog background collection: sequence 5 a nine-piece frame of the two
// colours (0xRRGGBB).
written_collection make_demo_frame_collection(uint32_t interior, uint32_t border);
// Appends the nine pieces of such a frame (colour indexes of the
// collection's table) with their instances; the instances in piece order.
std::vector<int16_t> add_demo_frame_pieces(written_collection* collection, uint32_t interior,
                                           uint32_t border);

// Writes the prologue movie to path; without the encoders it says so on
// standard output, writes nothing and returns true. False when it fails.
bool write_demo_prologue(const std::string& path);

// A 'scen' tag: the default definition with these fields, its run-time
// fields zero; false after a report.
bool add_demo_scenery_definition(tag tag_id, const char* name, int32_t flags, tag artwork,
                                 tag object, int16_t intact, int16_t destroyed,
                                 tag destroyed_group, int16_t permutation_step);

// Appends the record converted to its stored big-endian form.
void append_stored(std::vector<uint8_t>* bytes, const void* record,
                   const byte_swap_definition& definition);

// The level's end pictures (victory, defeat, the report's colours), named by
// its mesh.
constexpr tag demo_end_pictures = 'thke';
