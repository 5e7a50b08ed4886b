// Writing meshes: a blank mesh of a given size, the loaded mesh saved back to
// its tag, and the one function that lays out a mesh's blocks and makes the
// stored bytes of its tag, which the demo data builder uses too. Nothing in
// the game calls them.
#pragma once

#include <cstdint>

#include "base/string_functions.h"
#include "world/markers.h"
#include "world/mesh.h"

// The blocks of a mesh in machine order, as the writer takes them.
struct mesh_blocks
{
    const mesh_cell*            cells; // header width × height of them
    const marker_palette_entry* palette;
    int32_t                     palette_count;
    const marker_data*          markers;
    int32_t                     marker_count;
    const void*                 map_actions; // already in stored order
    int32_t                     map_action_count;
    int32_t                     map_actions_size;
    const int16_t*              media_coverage;
    int32_t                     media_coverage_size; // bytes
    const uint16_t*             lod_words;
    int32_t                     lod_size; // bytes
    const mesh_connector*       connectors;
    int32_t                     connector_count;
};

// Lays the blocks out behind the header in the order cells, palette, markers,
// map actions, media coverage, LOD data, connectors (the header's counts,
// offsets and sizes are updated) and returns a new block of the tag's bytes
// in stored order, every run-time field zero; its size in *size_out. Null
// when out of memory. The caller frees it.
uint8_t* build_mesh_tag_bytes(mesh_header* header, const mesh_blocks* blocks, int32_t* size_out);

// Writes a new mesh of that size to the tag with that id (made as a local
// tag when there is none): cells of terrain type 6, no markers, the default
// tints. False after a report.
bool create_blank_mesh(tag mesh_id, tag media_id, int16_t width_blocks, int16_t height_blocks);

// Writes the loaded mesh back to its tag; false after a report.
bool save_mesh();
