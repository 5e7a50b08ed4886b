// Bitmaps for the 2D drawing tests: made with new_bitmap, read pixel by
// pixel, and the kind-0 transparency table the blends go through.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shapes/bitmaps.h"

struct bitmap_disposer
{
    void operator()(bitmap_data* bitmap) const { dispose_bitmap(bitmap); }
};
using owned_bitmap = std::unique_ptr<bitmap_data, bitmap_disposer>;

// A plain bitmap, rows exactly as wide as its pixels, cleared to 0.
owned_bitmap make_bitmap(int16_t width, int16_t height, int16_t pixel_format, uint16_t flags = 0);

uint32_t read_pixel(const bitmap_data* bitmap, int32_t x, int32_t y);
void     write_pixel(bitmap_data* bitmap, int32_t x, int32_t y, uint32_t value);
void     fill_pixels(bitmap_data* bitmap, uint32_t value);

// Every pixel, row by row.
std::vector<uint32_t> read_all_pixels(const bitmap_data* bitmap);

// Red, green and blue of a pixel of a screen format (0 to 2), each its top
// five bits, as 5-5-5.
uint32_t five_bit_channels(int16_t format, uint32_t pixel);

// The pixels that are not background, as "(x,y)" pairs in row order.
std::string list_pixels_not(const bitmap_data* bitmap, uint32_t background);

// Transparency table kind 0, built once.
const uint8_t* blend_transparency_table();

// An 8-bit run-length bitmap in memory form: each row a list of spans, each
// span its first column and its pixels.
struct run_length_span
{
    int16_t              first;
    std::vector<uint8_t> pixels;
};
struct run_length_bitmap
{
    std::vector<uint8_t> bytes; // header, row slots, rows
    bitmap_data*         bitmap() { return reinterpret_cast<bitmap_data*>(bytes.data()); }
};
run_length_bitmap make_run_length_bitmap(int16_t                                          width,
                                         const std::vector<std::vector<run_length_span>>& rows,
                                         uint16_t extra_flags = 0);
