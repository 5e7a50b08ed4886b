// The updater's texts of the meeting service's string list 'inms', which
// the network setup data writes with its other entries.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

std::vector<std::pair<int32_t, const char*>> update_service_texts();
