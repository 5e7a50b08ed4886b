// The text form of a network configuration: fields of key=value separated by
// tabs (a tab may also follow the last). The protocol modules parse their
// configurations from it and write them back with it; the game and the online
// client build it with format strings.
#pragma once

#include <cstdint>

enum NMConfigValueType : int16_t
{
    kNMStringValue = 0,  // the characters themselves
    kNMNumberValue = 1,  // decimal digits, an int32_t
    kNMBooleanValue = 2, // "true" or "false", one byte 1 or 0
    kNMHexDataValue = 3  // two upper-case hex digits per byte, at most 256 bytes
};

enum
{
    maximum_config_hex_data_bytes = 256
};

// Reads the value of the first field whose key is exactly key (with case) into
// value. size gives the room: for a string the characters besides the
// terminator, for a number at least 4, a boolean 1, hex data its byte count;
// on success it becomes the bytes stored (a string's length + 1). False when
// the key is missing, the type unknown or the value does not fit.
bool NMGetConfigValue(const char* string, const char* key, int16_t type, void* value,
                      int32_t* size);

// Sets key to value in string (capacity bytes with the terminator): replaces
// the value of an existing field in place, else appends the field behind a tab
// (none before the first field). length is the byte count of hex data. False,
// leaving the string as it was, when the result does not fit, the hex data is
// longer than 256 bytes or a string value holds a tab (which would add fields).
bool NMPutConfigValue(char* string, int32_t capacity, const char* key, int16_t type,
                      const void* value, int32_t length);
