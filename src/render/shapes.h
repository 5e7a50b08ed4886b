// The renderer's share of the artwork at a new map: an accelerated device
// would load the landscape tiles around the camera's start here.
#pragma once

// New map: nothing to do on the software device.
void preload_submesh_textures_near_observer();
