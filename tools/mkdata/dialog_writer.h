// Writers of dialog tags in their stored big-endian form: a 'bina' dialog
// (the 12-byte header, one 24-byte definition per control in the order
// given, then each control's name with its NUL) and a 'ditl' list of control
// names (one entry per line). The tests write their dialogs through them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/world_types.h"

struct written_control
{
    uint32_t    kind; // four-character code
    int16_t     id;
    rectangle2d bounds; // relative to the dialog
    std::string name;
    int16_t     options = 0;
    int16_t     hilite = 0;
    int16_t     kind_data_4 = 0; // the kind-specific words at +4, +8, +10
    int16_t     kind_data_8 = 0;
    int16_t     kind_data_10 = 0;
};

struct written_dialog
{
    rectangle2d                  bounds; // interface coordinates
    std::vector<written_control> controls;
    int16_t                      version = 1;
};

// The 'bina' tag's data.
std::vector<uint8_t> write_dialog(const written_dialog& dialog);

// The 'ditl' tag's data: the entries joined by line feeds.
std::vector<uint8_t> write_dialog_string_list(const std::vector<std::string>& entries);
