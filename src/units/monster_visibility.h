// Visibility: which mesh cells the local team sees now and has ever seen.
// Three bit maps of 2 bits per cell (0 unseen, 1 at the edge of a sight
// disc, 3 inside; 16 cells per 32-bit word, rows of width / 16 words): the
// back buffer the units of the local team stamp their sight discs into, the
// front buffer of the last complete pass, and the permanent buffer of
// everything seen. The units stamp in their target pass and swap every 64
// ticks; the renderer, the object animation, the camera and the interface
// read the front and permanent buffers. With limited visibility off every
// cell is seen.
#pragma once

#include <cstdint>

constexpr int16_t number_of_visibility_stamps = 3;

// Start-up (from initialize_monsters): the globals and the three sight
// discs (inner and outer radius 20/22, 26/28, 10/12 cells).
void initialize_visibility();

// New map: fresh buffers, two swaps and the units' sight.
void allocate_visibility_buffers();
void initialize_visibility_for_new_map();
void dispose_visibility_buffers();

// The target pass stamps the sight of a unit of the local team (or of a unit
// whose marker has flag 0x8).
void mark_monster_visibility(int16_t unit);

// ORs a sight disc centred on the cell into the back buffer; the parts off
// the map are left out.
void mark_visibility_at_cell(int16_t stamp, int32_t x, int32_t y);

// Every 64 ticks: the buffer just built becomes the one read.
void swap_visibility_buffers();

// The average stamped cell of the last pass.
void get_visibility_center(int16_t* x, int16_t* y);

// The published buffers, null while the map has none.
const uint32_t* get_front_visibility_buffer();
const uint32_t* get_permanent_visibility_buffer();

// A cell's 2-bit value in a buffer; cells off the map are 0.
int16_t get_visibility_value(const uint32_t* buffer, int32_t x, int32_t y);

// Whether the local player sees the cell now: its front value is not 0, or
// there are no buffers yet.
bool cell_is_visible(int32_t x, int32_t y);

// One row of a stamp (0 .. 2R): its first column offset, its width and its
// values written to values (at most 2R + 1); -1 width for no such row.
int16_t read_visibility_stamp_row(int16_t stamp, int16_t row, int16_t* first_column,
                                  uint8_t* values);
