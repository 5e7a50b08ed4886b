// Opening the tag files: the five base data files of the installation, the
// patches up to a patch level and the local tags; the plug-in files found in
// the "plugins" folders with the maps they offer, whose tags enter the table
// only while a game uses them; the data signature network players compare;
// and the list of plug-ins a game requires. Called by the start-up order, the
// shell, the main menu, the network game and the updater.
#pragma once

#include <cstdint>

#include "base/string_functions.h"

constexpr int32_t required_plugin_list_size = 512;
constexpr int32_t maximum_required_plugin_count = 16;

struct plugin_info
{
    char    name[32];
    char    url[64]; // left empty
    int32_t game_changing;
    int32_t is_patch;
    int32_t has_entry_points;
};

struct entry_point_info
{
    int16_t plugin_index; // -1 for the base data
    char    description[64];
    tag     tag_id;
    int32_t user_data; // the map's entry-point flags
    char    name[32];
};

// Closes everything, then opens the base files, the patches up to level (-1:
// the latest) and the local tags. False when a patch below the level is
// missing or cannot be opened; the tag files then count as closed.
bool open_tag_files(int16_t patch_level);

// The level of the last opening; the largest n with patches 2 to n all
// found (1 when there is no patch 2); a patch's data checksum (0: none).
int16_t  get_tag_files_patch_level();
int16_t  get_latest_patch_number();
uint32_t get_patch_checksum(int16_t number);

// Lists the plug-in and patch files of both "plugins" folders (per-user
// first) with their maps, and opens the patches up to the latest level. The
// progress dialog runs from 0 to 32 of 256 meanwhile.
void rescan_plugins();

// Drops the rows (and their entry points) of plug-ins and patches whose file
// is gone; a rescan only adds rows.
void forget_plugins_without_files();

// A plugin_info per plug-in row in row order into out (null: only counts).
int32_t list_plugins(plugin_info* out);
bool    get_plugin_info(int32_t row, plugin_info* out);

// Enters the tags of the plug-in of that row for a game (closing another
// game plug-in first); close_game_plugin removes them again, so the tags they
// hid are visible once more.
void open_game_plugin(int32_t row);
void close_game_plugin();

// The playable maps: every entry point not hidden by one of a higher order
// (or of equal order and earlier) with the same name or description. Out may
// be null to count.
int32_t list_entry_points(entry_point_info* out);

// Writes the list of the plug-ins of the given rows into buffer (512 bytes,
// zeroed first); its length, or -1 with a report when a row is unknown or
// the list holds more than 16 plug-ins or does not fit.
int32_t encode_required_plugins(const int16_t* rows, int32_t count, void* buffer);

// The bytes such a list of those rows takes, -1 when a row is unknown.
int32_t measure_required_plugins(const int16_t* rows, int32_t count);

// Reads such a list (from a peer: everything is checked) into rows_out (room
// for 16) and count_out; true only when every plug-in is known here. Each
// unknown one adds a line "name - http://url\r" to missing_text when given
// (missing_text_size bytes, cut to fit).
bool decode_required_plugins(int16_t* rows_out, int32_t* count_out, const void* list,
                             int32_t length, char* missing_text, int32_t missing_text_size);

// The data signature: a starting value from the network version, XOR the
// data checksums of the base files and of the patches last opened.
uint32_t get_tag_data_signature();
// Recomputes the base files' part from the files on disk.
void update_tag_data_signature();
