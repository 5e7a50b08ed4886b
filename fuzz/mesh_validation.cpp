// Fuzz target: one input is a whole 'mesh' tag as a plug-in could carry it.
// Its header is converted and the layout checked; a layout that passes has
// its blocks converted from stored order and back, its cell flags derived and
// its LOD words recomputed, all in place as a map load does.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/errors.h"
#include "base/machine.h"
#include "base/memory_blocks.h"
#include "base/world_math.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"

static bool start_once()
{
    read_system_version();
    initialize_errors("Vosk II");
    initialize_world_math();
    build_precalculated_normal_table();
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = start_once();
    (void)started;
    if (size < size_t(mesh_header_size) || size > 0x7FFFFFFF)
        return 0;
    mesh_header header;
    std::memcpy(&header, data, sizeof header);
    byte_swap_data(mesh_header_byte_swap.name, &header, sizeof header, 1,
                   mesh_header_byte_swap.codes);
    clear_error();
    if (!validate_mesh_layout(&header, static_cast<int32_t>(size), "fuzzed")) {
        clear_error();
        return 0;
    }
    auto* block = static_cast<uint8_t*>(allocate_block(header.data_size));
    if (!block)
        return 0;
    std::memcpy(block, data + header.data_offset, size_t(header.data_size));
    byte_swap_mesh_blocks(&header, block, false);
    set_mesh_for_writing(&header, reinterpret_cast<mesh_cell*>(block + header.cells_offset),
                         header.lod_size ? reinterpret_cast<uint16_t*>(block + header.lod_offset)
                                         : nullptr);
    derive_mesh_cell_flags(0, 0, get_mesh_width(), get_mesh_height_in_cells());
    recalculate_mesh_lod(0, 0, get_mesh_width() - 1, get_mesh_height_in_cells() - 1);
    set_mesh_for_writing(nullptr, nullptr, nullptr);
    byte_swap_mesh_blocks(&header, block, true);
    free_block(block);
    return 0;
}
