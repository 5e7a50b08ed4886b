// Visibility: which cells the local team sees now and has ever seen.
#pragma once

#include <cstdint>

void initialize_visibility_for_new_map();

// The target pass stamps the sight of a unit of the local team.
void mark_monster_visibility(int16_t unit);

// Every 64 ticks: the buffer just built becomes the one read.
void swap_visibility_buffers();
