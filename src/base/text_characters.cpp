/*
 * Finds where characters begin and end in byte text, using the lead and trail ranges of the one
 * encoding kept in a static variable. Stepping forward asks the two-byte test about the bytes at
 * the position, and stepping back and searching a list are built on stepping forward. Changing the
 * encoding therefore changes how all of them divide the same bytes, and positions found earlier
 * may no longer fall between characters.
 */
#include "base/text_characters.h"

#include <cstring>

// Inclusive byte ranges; an empty range has first > last.
struct byte_range
{
    uint8_t first, last;
};

constexpr int32_t maximum_ranges = 3;

// What makes two bytes one character in an encoding: a lead byte in one of
// the lead ranges followed by a trail byte in one of the trail ranges.
struct encoding_definition
{
    byte_range lead[maximum_ranges];
    byte_range trail[maximum_ranges];
};

// No byte is both >= 1 and <= 0, so this fills unused places without ever matching.
static constexpr byte_range none = {1, 0};

// Indexed by text_encoding, so the rows must keep the order of its enumerators.
static constexpr encoding_definition encodings[number_of_text_encodings] = {
    {{none, none, none}, {none, none, none}},                               // single byte
    {{{129, 159}, {224, 254}, none}, {{64, 126}, {128, 252}, none}},        // Shift-JIS
    {{{161, 254}, none, none}, {{161, 254}, none, none}},                   // EUC
    {{{129, 254}, none, none}, {{64, 126}, {161, 254}, none}},              // Big5
    {{{129, 254}, none, none}, {{65, 90}, {97, 122}, {129, 254}}},          // UHC
    {{{132, 211}, {216, 222}, {224, 249}}, {{65, 126}, {129, 254}, none}}}; // Johab

static int16_t current_encoding = text_encoding_single_byte;

void set_text_encoding(int16_t encoding)
{
    current_encoding = encoding < 0 ? int16_t{0}
                       : encoding >= number_of_text_encodings
                           ? int16_t{number_of_text_encodings - 1}
                           : encoding;
}

int16_t get_text_encoding()
{
    return current_encoding;
}

static bool is_in_ranges(uint8_t byte, const byte_range (&ranges)[maximum_ranges])
{
    for (const byte_range& range : ranges)
        if (byte >= range.first && byte <= range.last)
            return true;
    return false;
}

static bool is_style_letter(uint8_t byte)
{
    // strchr also finds the list's own terminating NUL, so byte 0 has to be ruled out first.
    return byte != 0 && std::strchr("bcilprsBCILPRS", byte) != nullptr;
}

bool is_style_code(int32_t code)
{
    return (code >> 8) == '|' && is_style_letter(static_cast<uint8_t>(code));
}

bool is_two_byte_character(const char* bytes)
{
    uint8_t first = static_cast<uint8_t>(bytes[0]);
    if (first == 0)
        return false;
    uint8_t second = static_cast<uint8_t>(bytes[1]);
    if (first == '|')
        return is_style_letter(second);
    const encoding_definition& encoding = encodings[current_encoding];
    // In Shift-JIS the bytes 131, 124 form a pair, since 131 lies in 129-159 and 124 in 64-126.
    // That 124 is also '|', but as a trail byte it starts no style code.
    return is_in_ranges(first, encoding.lead) && is_in_ranges(second, encoding.trail);
}

int32_t get_next_character(const char* text, int32_t* position)
{
    const char* bytes = text + *position;
    if (is_two_byte_character(bytes)) {
        *position += 2;
        return static_cast<uint8_t>(bytes[0]) << 8 | static_cast<uint8_t>(bytes[1]);
    }
    *position += 1;
    return static_cast<uint8_t>(bytes[0]);
}

int32_t get_previous_character(const char* text, int32_t* position)
{
    int32_t start = 0;
    int32_t code = 0;
    int32_t found = 0;
    // A trail byte can have the value of a lead byte or a plain character, so boundaries can only
    // be found from the start. For "ab" at position 2 the walk passes 'a' at 0 and 'b' at 1, and
    // answers 'b' with position 1.
    while (start < *position) {
        int32_t end = start;
        int32_t next = get_next_character(text, &end);
        // The position lies inside this pair, so the character before it is the answer.
        if (end > *position)
            break;
        code = next;
        found = start;
        start = end;
    }
    *position = found;
    return code;
}

bool text_contains_character(int32_t code, const char* list)
{
    // The NUL ends the loop before it is read as a character, so code 0 is not found.
    for (int32_t position = 0; list[position];)
        if (get_next_character(list, &position) == code)
            return true;
    return false;
}
