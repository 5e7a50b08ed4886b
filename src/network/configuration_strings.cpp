// Reading and writing one typed value of a configuration string.
#include "network/configuration_strings.h"

#include "base/errors.h"

#include <cstdio>
#include <cstring>

static const char hex_digits[] = "0123456789ABCDEF";

// Finds the first field holding key; its value runs from *value_start to
// *value_end (the next tab or the end of the string).
static bool find_config_field(const char* string, const char* key, const char** value_start,
                              const char** value_end)
{
    // The pointers are set only on a match, so callers must not read them after false. The empty
    // string never enters the loop and finds nothing.
    const size_t key_length = std::strlen(key);
    const char*  field = string;
    while (*field) {
        const char* tab = std::strchr(field, '\t');
        const char* field_end = tab ? tab : field + std::strlen(field);
        const char* equals = static_cast<const char*>(std::memchr(field, '=', field_end - field));
        // The key must fill everything before the first '=', so "map" does not match "map2=x". A
        // later '=' belongs to the value, and a field without one is passed over.
        if (equals && static_cast<size_t>(equals - field) == key_length &&
            std::memcmp(field, key, key_length) == 0) {
            *value_start = equals + 1;
            *value_end = field_end;
            return true;
        }
        // After the last field this lands on the terminator and ends the loop, as does a tab at
        // the very end of the string.
        field = tab ? tab + 1 : field_end;
    }
    return false;
}

static int hex_digit_value(char digit)
{
    // strchr also finds the terminator when asked for a NUL, which would give 16 and spill out of
    // four bits.
    const char* found = digit ? std::strchr(hex_digits, digit) : nullptr;
    if (found)
        return static_cast<int>(found - hex_digits);
    print_warning("Got a bogus character '%c'", digit);
    return 0;
}

// Both refusals come before the first write, so value and size stay as they were. A character
// outside the upper-case digits does not fail the read: "4G" warns and gives 0x40.
static bool read_hex_data(const char* string, const char* text, int32_t length, void* value,
                          int32_t* size)
{
    if (length % 2) {
        print_warning("There are an odd number of characters in the data string (%p)",
                      static_cast<const void*>(string));
        return false;
    }
    const int32_t count = length / 2;
    if (*size < count)
        return false;
    uint8_t* bytes = static_cast<uint8_t*>(value);
    for (int32_t i = 0; i < count; i++) {
        // The first digit is the high half: "A7" gives 10 and 7, and 10 * 16 + 7 = 167.
        const int high = hex_digit_value(text[2 * i]);
        bytes[i] = static_cast<uint8_t>((high << 4) | hex_digit_value(text[2 * i + 1]));
    }
    *size = count;
    return true;
}

bool NMGetConfigValue(const char* string, const char* key, int16_t type, void* value, int32_t* size)
{
    const char* start;
    const char* end;
    if (!find_config_field(string, key, &start, &end))
        return false;
    const int32_t length = static_cast<int32_t>(end - start);
    switch (type) {
    case kNMStringValue:
        // The buffer must hold one byte more than size says. With size 8, eight characters pass,
        // the terminator goes to index 8 and size becomes 9.
        if (length > *size)
            return false;
        std::memcpy(value, start, length);
        static_cast<char*>(value)[length] = 0;
        *size = length + 1;
        return true;
    case kNMNumberValue: {
        if (*size < 4)
            return false;
        // Every digit counts and everything else is skipped, a sign included;
        // unsigned arithmetic keeps an overlong number from overflowing.
        uint32_t number = 0;
        for (const char* c = start; c < end; c++) {
            if (*c >= '0' && *c <= '9')
                number = number * 10 + static_cast<uint32_t>(*c - '0');
        }
        const int32_t stored = static_cast<int32_t>(number);
        std::memcpy(value, &stored, sizeof(stored));
        *size = 4;
        return true;
    }
    case kNMBooleanValue:
        // Only the first letter decides, in lower case: "true" gives 1, "True" and an empty value
        // give 0.
        if (*size < 1)
            return false;
        *static_cast<uint8_t*>(value) = length > 0 && *start == 't';
        *size = 1;
        return true;
    case kNMHexDataValue:
        return read_hex_data(string, start, length, value, size);
    default:
        return false;
    }
}

// Makes the text of a value; false when it cannot be written as a field.
static bool format_config_value(int16_t type, const void* value, int32_t length, char* text,
                                size_t text_size)
{
    switch (type) {
    case kNMStringValue: {
        const char*  characters = static_cast<const char*>(value);
        const size_t count = std::strlen(characters);
        if (std::strchr(characters, '\t') || count >= text_size)
            return false;
        std::memcpy(text, characters, count + 1);
        return true;
    }
    case kNMNumberValue: {
        int32_t number;
        std::memcpy(&number, value, sizeof(number));
        std::snprintf(text, text_size, "%ld", static_cast<long>(number));
        return true;
    }
    case kNMBooleanValue:
        std::snprintf(text, text_size, "%s",
                      *static_cast<const uint8_t*>(value) ? "true" : "false");
        return true;
    case kNMHexDataValue: {
        // This limit keeps the digits and their terminator, at most 513 bytes, inside the caller's
        // text buffer; text_size is not consulted here.
        if (length < 0 || length > maximum_config_hex_data_bytes)
            return false;
        const uint8_t* bytes = static_cast<const uint8_t*>(value);
        for (int32_t i = 0; i < length; i++) {
            text[2 * i] = hex_digits[bytes[i] >> 4];
            text[2 * i + 1] = hex_digits[bytes[i] & 0x0F];
        }
        text[2 * length] = 0;
        return true;
    }
    default:
        return false;
    }
}

bool NMPutConfigValue(char* string, int32_t capacity, const char* key, int16_t type,
                      const void* value, int32_t length)
{
    // Big enough for any value a string of the protocols' 1024 bytes can hold.
    char text[2 * 1024 + 1];
    // The value is made into text before string is touched, so a refused value changes nothing.
    if (capacity <= 0 || !format_config_value(type, value, length, text, sizeof(text)))
        return false;
    const size_t text_length = std::strlen(text);
    const size_t string_length = std::strlen(string);

    const char* start;
    const char* end;
    if (find_config_field(string, key, &start, &end)) {
        const size_t old_length = end - start;
        // The last 1 is the terminator. Putting "100" for the 1 in "a=1\tb=2" needs 7 - 1 + 3 + 1
        // = 10 bytes.
        if (string_length - old_length + text_length + 1 > static_cast<size_t>(capacity))
            return false;
        char* value_start = string + (start - string);
        // The tail and its terminator move first, or a longer value would overwrite them; the two
        // ranges can overlap, hence memmove. In "a=1\tb=2" the tail of a is 7 - 3 + 1 = 5 bytes.
        std::memmove(value_start + text_length, end, string_length - (end - string) + 1);
        std::memcpy(value_start, text, text_length);
        return true;
    }

    // A string that already ends in a tab gets a second one; the empty field between them is
    // skipped by find_config_field.
    const size_t separator = string_length ? 1 : 0;
    const size_t key_length = std::strlen(key);
    // Counts the tab, the key, '=', the text and the terminator: adding b=2 to "a=1" needs 3 + 1 +
    // 1 + 1 + 1 + 1 = 8 bytes.
    if (string_length + separator + key_length + 1 + text_length + 1 >
        static_cast<size_t>(capacity))
        return false;
    char* field = string + string_length;
    if (separator)
        *field++ = '\t';
    std::memcpy(field, key, key_length);
    field[key_length] = '=';
    std::memcpy(field + key_length + 1, text, text_length + 1);
    return true;
}
