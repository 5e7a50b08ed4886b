#include "shapes/shading_tables.h"

void set_shapes_screen_format(int16_t) {  }
int16_t get_shapes_pixel_format() { return -1; }
int16_t get_shapes_bit_depth() { return -1; }
int16_t get_shading_levels() { return -1; }
int16_t get_shading_levels_log2() { return -1; }
int32_t get_shading_bytes_per_level() { return -1; }
int32_t get_full_shading_table_size() { return -1; }
int32_t get_five_level_shading_table_size() { return -1; }
int16_t add_shading_table(int16_t, const rgb_color*, int16_t, int32_t, const rgb_color*) { return -1; }
int16_t add_hue_changed_shading_table(int16_t, const rgb_color*, const rgb_color*, const rgb_color*, int16_t, bool) { return -1; }
int16_t add_tinted_shading_table(int16_t, int32_t, const rgb_color*, int32_t, int32_t, const rgb_color*) { return -1; }
void* get_shading_table(int16_t, int16_t, int16_t) { return nullptr; }
int16_t get_shading_table_count(int16_t) { return -1; }
void set_shading_tint(int16_t, int16_t, int16_t, const rgb_color*) {  }
const uint8_t* get_transparency_table(int16_t) { return nullptr; }
uint32_t* build_collection_color_table(int16_t, const rgb_color*, bool) { return nullptr; }
void dispose_collection_color_table(uint32_t*) {  }
void set_landscape_tints(int32_t, const rgb_color*, int32_t, int32_t, const rgb_color*) {  }
void set_collection_tint(const rgb_color*, int16_t) {  }
const rgb_color* get_collection_tint_color() { return nullptr; }
int16_t get_collection_tint_amount() { return -1; }
void recolor_color_table(int16_t, const rgb_color*, color_table*) {  }
bool initialize_shading_tables() { return false; }
void release_shading_tables(int16_t) {  }
void reset_shading_state() {  }
