#include "shapes/media_coverage.h"

bool build_media_coverage(const uint16_t*, int32_t, bool, int16_t, int16_t, int16_t) { return false; }
void dispose_media_coverage() {  }
bool point_under_media(int32_t, int32_t) { return false; }
const void* get_landscape_shading_table() { return nullptr; }
const uint8_t* get_landscape_blend_table() { return nullptr; }
void stamp_map_decal(const decal_request*) {  }
void set_shapes_message_procedure(shapes_message_procedure) {  }
void set_landscape_textures_changed(bool) {  }
bool landscape_textures_changed() { return false; }
