// The 'snap' kind: a thumbnail of a saved game, from its tag or from a copy
// of given pixels, drawn centred and unscaled. The saved-game dialogs use
// it. Pixels are kept in machine order in the format they came in; they are
// turned into the screen's format when drawn.
#pragma once

#include <cstdint>

#include "interface/dialogs.h"

constexpr uint32_t snapshot_control_kind = 'snap';

intptr_t snapshot_control_handler(int16_t message, dialog_record* dialog, int16_t id,
                                  void* parameter);

// Shows the thumbnail of the saved game tag_index; -1, a film or a
// thumbnail that cannot be read shows nothing.
void set_snapshot_from_tag(dialog_record* dialog, int16_t id, int32_t tag_index);

// Shows a copy of width x height big-endian pixels of the pixel format
// (2: 4 bytes a pixel, else 2); null pixels show nothing.
void set_snapshot_pixels(dialog_record* dialog, int16_t id, const void* pixels, int16_t width,
                         int16_t height, int16_t format);
