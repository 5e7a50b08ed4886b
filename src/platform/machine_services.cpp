// The machine services that need SDL: the millisecond clock. The cursor, the
// pointer, waiting for a click and the timer task join it with the window.
#include "base/machine.h"

#include <SDL.h>

uint32_t machine_tick_count() { return SDL_GetTicks(); }
