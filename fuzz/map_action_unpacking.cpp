// Fuzz target: one input is a map's stored actions as a plug-in or a
// downloaded map could carry them: a big-endian action count, then the block
// of records and parameters. A block that passes the checks is unpacked,
// resolved, searched through its links and packed again.
#include <cstdint>
#include <algorithm>
#include <cstdlib>

#include "base/byte_swapping.h"
#include "base/errors.h"
#include "base/machine.h"
#include "base/memory_blocks.h"
#include "scripting/map_actions.h"

static bool start_once()
{
    read_system_version();
    initialize_errors("Vosk II");
    initialize_map_actions();
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = start_once();
    (void)started;
    if (size < 4 || size > 0x100000)
        return 0;
    // The block is copied so that nothing reads past the input's end unseen.
    const int32_t count = int32_t(read_big_endian_32(data));
    const int32_t block_size = int32_t(size - 4);
    auto*         block = static_cast<uint8_t*>(allocate_block(block_size + 1));
    if (!block)
        return 0;
    std::copy(data + 4, data + size, block);
    initialize_map_actions_for_new_map();
    clear_error();
    if (unpack_map_actions(count, block_size, block, true)) {
        resolve_map_action_parameters();
        for (int16_t action = 0; action < get_map_action_count(); action++) {
            map_action_parameter_search    search;
            map_action_parameter_reference parameter;
            begin_map_action_parameter_search(&search, action, map_action_search_includes_empty,
                                              NONE_TAG, -1);
            while (next_map_action_parameter(&search, &parameter))
                (void)get_map_action_parameter_data(&parameter);
        }
        int32_t packed_count = 0, packed_size = 0;
        free_block(pack_map_actions(&packed_count, &packed_size));
    }
    clear_error();
    dispose_map_actions();
    free_block(block);
    return 0;
}
