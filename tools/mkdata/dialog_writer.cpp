/*
 * Serialises dialogs and name lists by appending one field at a time, so neither the host's byte
 * order nor struct padding reaches the output. Every number passes through put_16, which alone
 * sets the byte order, and the sequence of calls is the stored layout.
 */
#include "dialog_writer.h"

static void put_16(std::vector<uint8_t>* out, int16_t value)
{
    // Unsigned before the shift, so no sign bits are shifted in: -2 gives FF, FE.
    out->push_back(static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8));
    out->push_back(static_cast<uint8_t>(value));
}

static void put_32(std::vector<uint8_t>* out, uint32_t value)
{
    put_16(out, static_cast<int16_t>(value >> 16));
    put_16(out, static_cast<int16_t>(value & 0xFFFF));
}

static void put_rectangle(std::vector<uint8_t>* out, const rectangle2d& rectangle)
{
    put_16(out, rectangle.top);
    put_16(out, rectangle.left);
    put_16(out, rectangle.bottom);
    put_16(out, rectangle.right);
}

std::vector<uint8_t> write_dialog(const written_dialog& dialog)
{
    std::vector<uint8_t> out;
    put_16(&out, dialog.version);
    put_16(&out, static_cast<int16_t>(dialog.controls.size()));
    put_rectangle(&out, dialog.bounds);
    for (const written_control& control : dialog.controls) {
        // The push order fixes the offsets: id lands at +6, options at +12, bounds at +16.
        put_32(&out, control.kind);
        put_16(&out, control.kind_data_4);
        put_16(&out, control.id);
        put_16(&out, control.kind_data_8);
        put_16(&out, control.kind_data_10);
        put_16(&out, control.options);
        put_16(&out, control.hilite);
        put_rectangle(&out, control.bounds);
    }
    // Names follow in the same order as the definitions, which hold no offset to them.
    for (const written_control& control : dialog.controls) {
        out.insert(out.end(), control.name.begin(), control.name.end());
        out.push_back(0);
    }
    return out;
}

std::vector<uint8_t> write_dialog_string_list(const std::vector<std::string>& entries)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i < entries.size(); i++) {
        // No line feed trails the last entry, and an empty list gives no bytes.
        if (i > 0)
            out.push_back('\n');
        out.insert(out.end(), entries[i].begin(), entries[i].end());
    }
    return out;
}
