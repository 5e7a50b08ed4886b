// The artwork the mesh and the media ask for: the landscape collection, its
// shading and the sprite tint, the media coverage, the media's collection
// reference and its tinted shading.
#pragma once

#include <cstdint>

#include "base/string_functions.h"

struct mesh_header;
struct media_definition;

int16_t load_mesh_collection(tag collection);
bool    add_mesh_landscape_shading_table(int16_t collection, const mesh_header* header);
void    set_mesh_sprite_tint(const mesh_header* header);
bool    build_mesh_media_coverage(int16_t* region, int32_t size, int16_t width, int16_t height,
                                  int16_t landscape_collection);
void    dispose_mesh_media_coverage();
const uint8_t* get_mesh_landscape_remap_table(int16_t collection); // null when none
int16_t resolve_media_collection_reference(tag reference);
bool    add_media_shading_table(int16_t reference, const media_definition* media);
