/*
 * Keeps 64 one-bit flags in a snapshot's two 32-bit words, and small numbers in the bits that
 * follow a flag. Every access passes the same range check, so a bad flag number changes nothing
 * and reads as clear. A value shares its bits with the flags numbered after its own.
 */
#include "game/input_snapshots.h"

static bool valid_action_flag(int16_t flag)
{
    return flag >= 0 && flag < number_of_action_flags;
}

static uint32_t action_flag_bit(int16_t flag)
{
    return uint32_t{1} << (flag % 32);
}

void set_action_flag(input_snapshot* snapshot, int16_t flag)
{
    if (valid_action_flag(flag))
        snapshot->action_flags[flag / 32] |= action_flag_bit(flag);
}

void clear_action_flag(input_snapshot* snapshot, int16_t flag)
{
    if (valid_action_flag(flag))
        snapshot->action_flags[flag / 32] &= ~action_flag_bit(flag);
}

bool test_action_flag(const input_snapshot* snapshot, int16_t flag)
{
    return valid_action_flag(flag) &&
           (snapshot->action_flags[flag / 32] & action_flag_bit(flag)) != 0;
}

// The value sits in the bits after the flag, in the flag's own word (wrapping
// to its bit 0 for the last flag of a word).
static int32_t value_shift(int16_t flag)
{
    return (flag + 1) % 32;
}

int32_t get_action_flag_value(const input_snapshot* snapshot, int16_t flag, int16_t width)
{
    if (!test_action_flag(snapshot, flag) || width <= 0 || width >= 32)
        return -1;
    uint32_t word = snapshot->action_flags[flag / 32] >> value_shift(flag);
    return static_cast<int32_t>(word & ((uint32_t{1} << width) - 1));
}

// The value is not masked: 9 at flag 25 sets bits 26 and 29, but 16 would set flag 30 as well.
void set_action_flag_value(input_snapshot* snapshot, int16_t flag, uint32_t value)
{
    if (!valid_action_flag(flag) || test_action_flag(snapshot, flag))
        return;
    set_action_flag(snapshot, flag);
    snapshot->action_flags[flag / 32] |= value << value_shift(flag);
}
