// The render variables: the 'reva' definition group, eight tuning values of
// the renderer in 128 bytes. The group can be registered and a definition
// loaded, but the game does neither and no drawing code reads the values.
#pragma once

#include <cstdint>

#include "base/byte_swapping.h"
#include "base/string_functions.h"
#include "tags/definitions.h"

constexpr int16_t number_of_render_variables = 8;

// A 'reva' definition, 128 bytes stored big-endian; the bytes behind the
// values are carried unread.
struct render_variables_definition
{
    int16_t values[number_of_render_variables];
    uint8_t unused[112];
};
static_assert(sizeof(render_variables_definition) == 128);

extern const byte_swap_definition render_variables_byte_swap;

// The "render variables" group ('reva', version 1, one per map).
extern definition_group render_variables_definition_group;

// Adds the group to the registered ones.
void register_render_variables();

// Loads the definition of the tag; null, after an error of kind 11
// ("render variables missing."), when there is no such tag.
const render_variables_definition* load_render_variables(tag render_variables_id);
