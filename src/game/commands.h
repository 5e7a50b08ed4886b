// Game commands: every order and every event all machines must apply on the
// same tick travels as a small byte record, a command_header and a payload of
// blocks, counted arrays and strings. The unit-command builders write them
// here; the command handlers, the trigger watch, the recordings and the
// network read them back.
//
// Byte order: the header is in the machine's order while a command is built
// and while it sits in the command queues, and big-endian in recordings and
// packets (byte_swap_command_header on the way out and in). The payload is
// big-endian from the moment it is built; readers convert copies of it, never
// the command itself, so a command can be read any number of times.
#pragma once

#include <cstdint>

#include "base/byte_swapping.h"
#include "base/packed_streams.h"
#include "base/world_types.h"

struct command_header
{
    int16_t size;   // of the whole command, header included
    uint8_t type;   // monster_command_type
    uint8_t player; // index of the issuing player; command_player_none
    int32_t time;   // the game tick at which it executes
};
static_assert(sizeof(command_header) == 8);

constexpr uint8_t command_player_none = 255;

// The most bytes a command may have: a recording block holds at most this many
// bytes of commands.
constexpr int16_t maximum_command_size = 2048;

// Room for one command being built, aligned for its header.
union command_buffer
{
    command_header header;
    uint8_t        bytes[maximum_command_size];
};

// The conversion programs of the header ("command header") and of the count
// in front of a counted array ("command array header").
extern const byte_swap_definition command_header_definition;
extern const byte_swap_definition command_array_header_definition;

// Converts the 8 header bytes of a command at any alignment in place between
// the stored and the machine order.
void byte_swap_command_header(void* command);

// Building. Each append copies its item behind what is there, converts it to
// big-endian with the caller's byte-swap program (one record of the given
// size), and stores the new length in the header. An item that would take the
// command past maximum_command_size, or a negative size or count, is refused:
// false, nothing appended, and the command must be dropped.
struct command_builder
{
    command_header* command;
    packed_stream   stream; // over the command's bytes; its position is the length so far
};

// Starts a command of this type in buffer: size 8, player none, time 0.
void begin_command(command_builder* builder, command_buffer* buffer, uint8_t type);
bool append_command_data(command_builder* builder, int16_t size, const void* data,
                         const byte_swap_code* codes);
// A big-endian 16-bit count, then count elements of element_size bytes; with
// a count or size of 0 only the count.
bool append_command_array(command_builder* builder, int16_t count, int16_t element_size,
                          const void* elements, const byte_swap_code* codes);
// At most maximum_length characters of text, then a NUL.
bool append_command_string(command_builder* builder, const char* text, int16_t maximum_length);

// Reading. Each read takes the next item in the order it was appended, copies
// it into the caller's storage and converts the copy to machine order. Every
// read is checked against the command's own size and counts: a command whose
// size is below 8, or whose items overrun it or the caller's storage, is
// refused whole. The first refusal prints one warning and every later read of
// the same reader answers false; the caller drops the command.
struct command_reader
{
    const uint8_t* command;
    command_header header;   // a copy: the command may lie at any alignment
    int16_t        position; // bytes of the command read so far
    bool           refused;
};

// False (refused) when the command is shorter than its header.
bool begin_reading_command(command_reader* reader, const void* command);
// A block of size bytes into data.
bool read_command_data(command_reader* reader, int16_t size, const byte_swap_code* codes,
                       void* data);
// A counted array into elements, which holds maximum_count elements; its
// count into count. A negative count, or one above maximum_count, is refused.
bool read_command_array(command_reader* reader, int16_t* count, int16_t element_size,
                        const byte_swap_code* codes, void* elements, int16_t maximum_count);
// A string into text, which holds maximum_length + 1 bytes. A longer string is
// cut to maximum_length characters; the read still moves past all of it. A
// string without its NUL inside the command is refused.
bool read_command_string(command_reader* reader, int16_t maximum_length, char* text);

// World points in a command come from peers and films: every point read is
// clamped to the map, x to 0 .. width x 512 - 1 and y to 0 .. height x 512 - 1
// (cells of the loaded mesh; 0 without one), z left alone.
void clamp_command_point(world_point2d* point);
// A counted array of points (two big-endian 32-bit coordinates each), each
// clamped; otherwise as read_command_array.
bool read_command_points(command_reader* reader, int16_t* count, world_point2d* points,
                         int16_t maximum_count);
