#include "shapes/collections.h"

int32_t sequence_frame_size(int16_t) { return -1; }
int16_t get_frame_instance_index(const sequence_frame*, int16_t) { return -1; }
void register_collection_definitions() {  }
definition_group* get_collection_group() { return nullptr; }
int16_t load_collection(tag) { return -1; }
void unload_collection(int16_t) {  }
void release_all_collections() {  }
const collection_definition* get_collection_definition(int16_t) { return nullptr; }
const char* get_collection_name(int16_t) { return nullptr; }
tag get_collection_tag(int16_t) { return -1; }
bool collection_is_landscape(int16_t) { return false; }
bitmap_data* get_collection_bitmap(int16_t, int16_t) { return nullptr; }
int32_t get_collection_bitmap_count(int16_t) { return -1; }
const bitmap_reference* get_bitmap_reference(int16_t, int16_t) { return nullptr; }
int16_t get_sequence_bitmap_index(int16_t, int16_t, int16_t, int16_t, int16_t*, int16_t*) { return -1; }
bitmap_data* get_sequence_bitmap(int16_t, int16_t, int16_t, int16_t, int16_t*, int16_t*) { return nullptr; }
int32_t get_sequence_counts(int16_t, int16_t, int16_t) { return -1; }
bool sequence_index_valid(int16_t, int16_t) { return false; }
bool bitmap_index_valid(int16_t, int16_t) { return false; }
int16_t get_collection_sequence_count(int16_t) { return -1; }
const sequence_reference* get_sequence_reference(int16_t, int16_t) { return nullptr; }
sequence_data* get_sequence_data(int16_t, int16_t) { return nullptr; }
sequence_frame* get_sequence_frame(const sequence_data*, int16_t) { return nullptr; }
bitmap_instance* get_bitmap_instance(int16_t, int16_t) { return nullptr; }
const shadow_map* get_shadow_map(int16_t, int16_t) { return nullptr; }
int16_t get_collection_shadow_map_count(int16_t) { return -1; }
const color_table* get_collection_color_table(int16_t) { return nullptr; }
const hue_change* get_collection_hue_change(int16_t, int16_t) { return nullptr; }
int16_t get_collection_hue_change_count(int16_t) { return -1; }
int16_t find_collection_bitmap_by_name(int16_t, const char*) { return -1; }
int16_t find_collection_sequence_by_name(int16_t, const char*) { return -1; }
void copy_sequence_parameters(int16_t, int16_t, int16_t) {  }
rgb_color get_collection_color(int16_t, int16_t, int16_t) { return rgb_white; }
void preload_sequence_bitmaps(int16_t, int16_t, bool*) {  }
void preload_collection_bitmap(int16_t, int16_t, bool*) {  }
void compute_hue_change_color_set(const hue_change*, const color_table*, uint8_t*) {  }
bool link_collection_data(collection_definition*, uint8_t*, int32_t, const char*) { return false; }
