// Artifacts: the magic items units carry, with their definitions.
#pragma once

#include <cstdint>

#include "base/string_functions.h"

// The "artifact" definition of an 'arti' tag, or -1.
int16_t get_artifact_definition_index(tag artifact_tag);
