/*
 * Supplies the default values for the camera's motion axes, with the byte-swap layout and the
 * group record that tie them to the definition system.
 */
#include "render/observer_constants.h"

// Seven axes of 6 four-byte values take 168 bytes and the carried 88 bring the total to the
// structure's 256, so a change to either part of the structure must be repeated here.
static const byte_swap_code observer_constants_codes[] = {
    _begin_bs_array, 1,
    _begin_bs_array, number_of_observer_axes * 6, _4byte, _end_bs_array,
    88, // carried unread
    _end_bs_array};

const byte_swap_definition observer_constants_byte_swap = {
    "observer physics constants", sizeof(observer_constants_definition), observer_constants_codes};

static constexpr observer_constants_definition default_observer_constants = {
    .axes = {{42, 4, 4, 42, 4, 4},
             {42, 4, 4, 42, 4, 4},
             {68, 4, 4, 68, 4, 4},
             {546, 78, 91, 546, 78, 91},
             {8, 2, 2, 8, 2, 2},
             {34, 34, 34, 34, 34, 34},
             {10922, 1560, 1560, 10922, 1560, 1560}},
    .unused = {}};

definition_group observer_constants_definition_group = {
    .name = "observer physics constants",
    .group_code = 'obpc',
    .version = 1,
    .maximum_count = 1,
    .definition_size = sizeof(observer_constants_definition),
    .default_definition = &default_observer_constants,
    .byte_swap = &observer_constants_byte_swap};
