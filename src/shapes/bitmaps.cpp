#include "shapes/bitmaps.h"

int32_t bitmap_header_size(int32_t, uint16_t) { return -1; }
bitmap_data* new_bitmap(int16_t, int16_t, int16_t, int16_t, uint16_t) { return nullptr; }
void dispose_bitmap(bitmap_data*) {  }
void initialize_bitmap_view(bitmap_data*, uint8_t*, int16_t, int16_t, int16_t, int16_t, uint16_t) {  }
bool narrow_bitmap_view(bitmap_data*, const bitmap_data*, int16_t, int16_t, int16_t, int16_t) { return false; }
uint8_t* bitmap_row_address(const bitmap_data*, int32_t) { return nullptr; }
uint8_t* bitmap_first_row(const bitmap_data*) { return nullptr; }
void set_bitmap_first_row(bitmap_data*, uint8_t*) {  }
void prepare_stored_bitmap(bitmap_data*) {  }
void precalculate_bitmap_row_addresses(bitmap_data*) {  }
void calculate_bitmap_texture_sizes(bitmap_data*) {  }
bool validate_stored_bitmap(const void*, int32_t, const char**) { return false; }
int32_t run_length_row_size(int32_t, int32_t, int16_t, uint16_t) { return -1; }
int32_t smallest_power_of_two(int32_t) { return -1; }
int16_t floor_log2(int32_t) { return -1; }
int16_t bytes_per_pixel_of_format(int16_t) { return -1; }
int16_t log2_bytes_per_pixel_of_format(int16_t) { return -1; }
void remap_bytes(uint8_t*, int32_t, const uint8_t*) {  }
void remap_bitmap(bitmap_data*, const color_table*, const color_table*) {  }
void unpack_bitmap_pixels(const color_table*, const bitmap_data*, void*, int16_t, int16_t, int32_t, int16_t) {  }
