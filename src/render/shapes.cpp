/*
 * Supplies an empty preload hook, so calling it changes nothing.
 */
#include "render/shapes.h"

void preload_submesh_textures_near_observer() {}
