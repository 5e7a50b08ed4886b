// The camera's physics constants, the 'obpc' definition each map loads: for
// every axis of camera motion how fast it may go and how quickly it speeds up
// and slows down, in each direction. The observer reads them every input step.
#pragma once

#include <cstdint>

#include "base/byte_swapping.h"
#include "tags/definitions.h"

// Axes of the constants; 4 and 5 are stored but drive nothing.
enum : int16_t
{
    observer_axis_forward   = 0,
    observer_axis_sideways  = 1,
    observer_axis_turn      = 2,
    observer_axis_orbit     = 3,
    observer_axis_zoom      = 6,
    number_of_observer_axes = 7
};

// One axis, 24 bytes: speeds per input step, changes per step.
struct observer_axis_constants
{
    int32_t maximum_negative_speed;
    int32_t negative_acceleration;
    int32_t negative_deceleration; // while the velocity is below 0
    int32_t maximum_positive_speed;
    int32_t positive_acceleration;
    int32_t positive_deceleration; // while the velocity is 0 or above
};
static_assert(sizeof(observer_axis_constants) == 24);

// An 'obpc' definition, 256 bytes stored big-endian; the 88 bytes behind the
// axes are carried unread.
struct observer_constants_definition
{
    observer_axis_constants axes[number_of_observer_axes];
    uint8_t                 unused[88];
};
static_assert(sizeof(observer_constants_definition) == 256);

extern const byte_swap_definition observer_constants_byte_swap;

// The "observer physics constants" group ('obpc', version 1, one per map).
extern definition_group observer_constants_definition_group;
