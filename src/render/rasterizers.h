// The rasterizer sets, one per pixel format of the screen (0 5-5-5, 1 5-6-5,
// 2 32-bit). Their pixels come with the landscape, model and sprite drawing;
// until then every slot is a stand-in that draws nothing.
#pragma once

#include "render/render_nodes.h"

// The set of a screen format; null for any other format.
const rasterizer_set* get_static_rasterizer_set(int16_t pixel_format);
