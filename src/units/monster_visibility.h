// Visibility: which cells the local team sees now and has ever seen.
#pragma once

#include <cstdint>

void initialize_visibility_for_new_map();

// The target pass stamps the sight of a unit of the local team.
void mark_monster_visibility(int16_t unit);

// Every 64 ticks: the buffer just built becomes the one read.
void swap_visibility_buffers();

// The cells the local team has ever seen: 2 bits per cell (0x2 set: seen
// inside a sight disc), 16 cells per 32-bit word from bit 0, rows of
// width / 16 words; null while no buffers exist.
const uint32_t* get_permanent_visibility_buffer();
