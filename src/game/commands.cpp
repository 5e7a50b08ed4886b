/*
 * Builds game commands in a caller's buffer and reads them back item by item. A builder starts at
 * begin_command, and its appends go through a packing stream whose position doubles as the command
 * length kept in the header. A reader starts at begin_reading_command and walks the same bytes
 * behind a private header copy, each read bounded by that header's size. The two sides share no
 * state, so a reader has to ask for items with the sizes and codes they were appended with. Points
 * get one more step, a clamp to the loaded mesh.
 */
#include "game/commands.h"

#include <cstring>

#include "base/errors.h"
#include "world/mesh.h"

static const byte_swap_code command_header_codes[] = {
    _begin_bs_array, 1, _2byte, 2, _4byte, _end_bs_array}; // size, type and player, time

static const byte_swap_code command_array_header_codes[] = {
    _begin_bs_array, 1, _2byte, _end_bs_array}; // element count

const byte_swap_definition command_header_definition = {
    "command header", sizeof(command_header), command_header_codes};

const byte_swap_definition command_array_header_definition = {
    "command array header", sizeof(int16_t), command_array_header_codes};

void byte_swap_command_header(void* command)
{
    byte_swap_data(command_header_definition.name, command, command_header_definition.size, 1,
                   command_header_definition.codes);
}

void begin_command(command_builder* builder, command_buffer* buffer, uint8_t type)
{
    buffer->header = {sizeof(command_header), type, command_player_none, 0};
    builder->command = &buffer->header;
    begin_packing(&builder->stream, buffer->bytes, maximum_command_size);
    // The stream covers the whole buffer, header included. Starting it at 8 keeps the first append
    // off the header and makes the position equal the command's length.
    builder->stream.position = sizeof(command_header);
}

static int32_t free_command_bytes(const command_builder* builder)
{
    return int32_t{builder->stream.size} - builder->stream.position;
}

// Stores the length so far in the header; true for the append that led here.
static bool note_command_length(command_builder* builder)
{
    builder->command->size = builder->stream.position;
    return true;
}

bool append_command_data(command_builder* builder, int16_t size, const void* data,
                         const byte_swap_code* codes)
{
    if (size < 0)
        return false;
    // The codes describe one record of exactly size bytes, so the whole block is packed as a
    // single element.
    const byte_swap_definition definition = {"command data", size, codes};
    // Size 0 never touches data, which may then be null, and still succeeds with the length
    // unchanged.
    if (size > 0 && !pack_array(&builder->stream, data, 1, size, &definition))
        return false;
    return note_command_length(builder);
}

bool append_command_array(command_builder* builder, int16_t count, int16_t element_size,
                          const void* elements, const byte_swap_code* codes)
{
    // Count and elements are measured together before either is written, so a refusal leaves no
    // stray count behind. Three elements of 8 bytes need 2 + 24 = 26 free bytes. The 32-bit
    // product of two 16-bit values cannot overflow.
    if (count < 0 || element_size < 0 ||
        int32_t{sizeof count} + int32_t{count} * element_size > free_command_bytes(builder))
        return false;
    pack_array(&builder->stream, &count, 1, sizeof count, &command_array_header_definition);
    const byte_swap_definition definition = {"command data", element_size, codes};
    if (count > 0 && element_size > 0)
        pack_array(&builder->stream, elements, count, element_size, &definition);
    return note_command_length(builder);
}

bool append_command_string(command_builder* builder, const char* text, int16_t maximum_length)
{
    // When the string is refused the length is not noted, so the header keeps the size from the
    // last good append.
    return pack_string(&builder->stream, text, maximum_length) && note_command_length(builder);
}

static bool refuse_command(command_reader* reader)
{
    if (!reader->refused)
        print_warning("### a command of type %d and %d bytes does not hold what it claims; dropped",
                      reader->header.type, reader->header.size);
    reader->refused = true;
    return false;
}

// The reader keeps a pointer to the command, not a copy, so the bytes must outlive it. The header
// must already be in machine order, because its size is used as it stands.
bool begin_reading_command(command_reader* reader, const void* command)
{
    reader->command = static_cast<const uint8_t*>(command);
    std::memcpy(&reader->header, command, sizeof reader->header);
    reader->position = sizeof(command_header);
    reader->refused = false;
    // The size is signed, so a negative one is refused here as well.
    if (reader->header.size < int16_t{sizeof(command_header)})
        return refuse_command(reader);
    return true;
}

// The next count bytes of the command, or null (the command refused) when
// they are not all inside it.
static const uint8_t* take_command_bytes(command_reader* reader, int32_t count)
{
    if (reader->refused)
        return nullptr;
    // Comparing with what is left, rather than adding count to the position, cannot overflow. With
    // size 20 and position 12, 8 bytes pass and 9 are refused.
    if (count < 0 || count > reader->header.size - reader->position)
    {
        refuse_command(reader);
        return nullptr;
    }
    const uint8_t* bytes = reader->command + reader->position;
    reader->position = static_cast<int16_t>(reader->position + count);
    return bytes;
}

// Copies count records of element_size bytes out of the command into
// destination and converts the copy.
static bool copy_command_records(command_reader* reader, int16_t count, int16_t element_size,
                                 const byte_swap_code* codes, void* destination)
{
    int32_t bytes = int32_t{count} * element_size;
    const uint8_t* source = take_command_bytes(reader, bytes);
    if (!source)
        return false;
    // An item of 0 bytes succeeds without touching destination, since take_command_bytes still
    // answers a pointer for it.
    if (bytes > 0)
    {
        std::memcpy(destination, source, static_cast<size_t>(bytes));
        byte_swap_data("command data", destination, element_size, count, codes);
    }
    return true;
}

bool read_command_data(command_reader* reader, int16_t size, const byte_swap_code* codes,
                       void* data)
{
    return copy_command_records(reader, 1, size, codes, data);
}

bool read_command_array(command_reader* reader, int16_t* count, int16_t element_size,
                        const byte_swap_code* codes, void* elements, int16_t maximum_count)
{
    *count = 0;
    // The stored count stays local until the elements are out, so the caller sees a count of 0
    // after any refusal.
    int16_t stored_count = 0;
    if (!copy_command_records(reader, 1, sizeof stored_count, command_array_header_codes,
                              &stored_count))
        return false;
    // This has to come before the copy, because take_command_bytes knows the command's size but
    // not the room in elements.
    if (stored_count < 0 || stored_count > maximum_count || element_size < 0)
        return refuse_command(reader);
    if (!copy_command_records(reader, stored_count, element_size, codes, elements))
        return false;
    *count = stored_count;
    return true;
}

bool read_command_string(command_reader* reader, int16_t maximum_length, char* text)
{
    if (reader->refused)
        return false;
    const char* source = reinterpret_cast<const char*>(reader->command) + reader->position;
    int32_t left = reader->header.size - reader->position;
    // The search stops at the command's end, so a missing NUL cannot lead it into the bytes
    // behind.
    const void* end = left > 0 ? std::memchr(source, '\0', static_cast<size_t>(left)) : nullptr;
    if (!end || maximum_length < 0)
        return refuse_command(reader);
    int32_t length = static_cast<int32_t>(static_cast<const char*>(end) - source);
    // With maximum_length 4, "castle" leaves "cast" in text, its NUL at text[4], and the reader
    // moves on by 7 bytes.
    int32_t kept = length < maximum_length ? length : maximum_length;
    std::memcpy(text, source, static_cast<size_t>(kept));
    text[kept] = '\0';
    take_command_bytes(reader, length + 1);
    return true;
}

static world_distance clamp_coordinate(world_distance value, int32_t cells)
{
    // With 128 cells the last coordinate is 65535, so 70000 becomes 65535. With 0 cells last is -1
    // and the answer is 0.
    const int64_t last = int64_t{cells} * 512 - 1;
    return value < 0 || last < 0 ? 0 : value > last ? static_cast<world_distance>(last) : value;
}

void clamp_command_point(world_point2d* point)
{
    point->x = clamp_coordinate(point->x, get_mesh_width());
    point->y = clamp_coordinate(point->y, get_mesh_height_in_cells());
}

static const byte_swap_code command_point_codes[] = {
    _begin_bs_array, 1, _4byte, _4byte, _end_bs_array};

bool read_command_points(command_reader* reader, int16_t* count, world_point2d* points,
                         int16_t maximum_count)
{
    if (!read_command_array(reader, count, sizeof(world_point2d), command_point_codes, points,
                            maximum_count))
        return false;
    // The clamp compares machine-order values, so it runs on the converted copies and not on the
    // command.
    for (int16_t index = 0; index < *count; index++)
        clamp_command_point(&points[index]);
    return true;
}
