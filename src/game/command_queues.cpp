#include "game/command_queues.h"

#include <cstring>

#include "base/errors.h"
#include "base/memory_blocks.h"
#include "game/game_data.h"
#include "game/tick_loop.h"

// One allocation: this record, the ring, then room for the command taken
// last. Commands lie in the ring at any byte offset; a dequeued command is
// copied out so that its header can be read in place and so that nothing a
// reader does can reach the ring.
struct command_queue
{
    const char*     name;
    int32_t         read_offset;  // next command to take
    int32_t         write_offset; // where the next command goes
    int32_t         wrap_offset;  // end of the data when the writer wrapped to the start
    int32_t         capacity;     // bytes of the ring
    uint8_t*        buffer;       // the ring, right after this record
    int32_t         active;       // 1 while a map is loaded
    command_header* taken;        // the command taken last, behind the ring
};

enum command_put_result
{
    command_queued,
    command_without_room,
    command_malformed
};

// A tick no command's time is later than: the outgoing queue hands out its
// commands whatever their time.
constexpr int32_t any_tick = INT32_MAX;

// The replay reader keeps this much of the incoming queue free for the
// commands of the running frames.
constexpr int32_t incoming_queue_reserve = 4096;

static command_queue* incoming_queue = nullptr;
static command_queue* outgoing_queue = nullptr;

static command_queue* new_command_queue(const char* name, int32_t capacity)
{
    void* block = allocate_block(int64_t{sizeof(command_queue)} + 2 * int64_t{capacity});
    if (!block)
    {
        report_error(error_out_of_memory, "command_queues", __LINE__,
                     "couldn't allocate %s command queues", name);
        return nullptr;
    }
    command_queue* queue = static_cast<command_queue*>(block);
    uint8_t* ring = static_cast<uint8_t*>(block) + sizeof(command_queue);
    *queue = {name, 0, 0, 0, capacity, ring, 0, reinterpret_cast<command_header*>(ring + capacity)};
    return queue;
}

void allocate_command_queues()
{
    incoming_queue = new_command_queue("incoming", incoming_command_queue_size);
    outgoing_queue = new_command_queue("outgoing", outgoing_command_queue_size);
}

void reset_command_queues()
{
    for (command_queue* queue : {incoming_queue, outgoing_queue})
    {
        queue->read_offset = 0;
        queue->write_offset = 0;
        queue->active = 1;
    }
}

void deactivate_command_queues()
{
    for (command_queue* queue : {incoming_queue, outgoing_queue})
        if (queue)
            queue->active = 0;
}

// The room a command finds at the write offset; one byte always stays free so
// that read = write means empty.
static int32_t free_queue_bytes(const command_queue* queue)
{
    if (queue->write_offset < queue->read_offset)
        return queue->read_offset - queue->write_offset;
    return queue->capacity - queue->write_offset + queue->read_offset;
}

// The header of a command lying at any byte offset, as in a ring, a recording
// block or a packet.
static command_header copy_command_header(const void* command)
{
    command_header header;
    std::memcpy(&header, command, sizeof header);
    return header;
}

static command_put_result put_command(command_queue* queue, const void* command)
{
    int32_t size = copy_command_header(command).size;
    if (size < int32_t{sizeof(command_header)})
    {
        print_warning("### a command of %d bytes cannot go on the %s queue", size, queue->name);
        return command_malformed;
    }
    bool to_start = queue->write_offset >= queue->read_offset &&
                    queue->write_offset + size > queue->capacity;
    int32_t room = to_start ? queue->read_offset : free_queue_bytes(queue);
    if (room <= size)
        return command_without_room;
    if (to_start)
    {
        queue->wrap_offset = queue->write_offset;
        queue->write_offset = 0;
    }
    std::memcpy(queue->buffer + queue->write_offset, command, static_cast<size_t>(size));
    queue->write_offset += size;
    return command_queued;
}

static const command_header* take_command(command_queue* queue, int32_t tick)
{
    if (queue->read_offset > queue->write_offset && queue->read_offset >= queue->wrap_offset)
        queue->read_offset = 0;
    if (queue->read_offset == queue->write_offset)
        return nullptr;
    const uint8_t* first = queue->buffer + queue->read_offset;
    command_header header = copy_command_header(first);
    if (header.time > tick)
        return nullptr;
    std::memcpy(queue->taken, first, static_cast<size_t>(header.size));
    queue->read_offset += header.size;
    return queue->taken;
}

bool enqueue_outgoing_command(const void* command)
{
    return put_command(outgoing_queue, command) == command_queued;
}

const command_header* dequeue_outgoing_command()
{
    return take_command(outgoing_queue, any_tick);
}

bool enqueue_incoming_command(const void* command)
{
    command_put_result result = put_command(incoming_queue, command);
    if (result == command_without_room &&
        !(current_game_data->runtime_flags & runtime_flag_out_of_sync))
        mark_game_out_of_sync();
    return result == command_queued;
}

const command_header* dequeue_incoming_command(int32_t tick)
{
    return take_command(incoming_queue, tick);
}

int32_t incoming_queue_room()
{
    int32_t room = free_queue_bytes(incoming_queue) - incoming_queue_reserve;
    return room > 0 ? room : 0;
}

void drain_incoming_commands()
{
    while (take_command(incoming_queue, any_tick))
    {
    }
}
