// Stepping through text by whole characters. Text is bytes in the
// installation's encoding: single-byte, or one of five two-byte encodings
// where a lead byte and a trail byte form one character. In every encoding
// '|' followed by one of b, c, i, l, p, r, s (either case) is a two-byte style
// code, and a NUL is never the first byte of a pair. A character's code is
// first byte << 8 | second byte for a pair, the byte itself otherwise.
//
// Everything that walks text (the tag loaders, the tag-name check, the text
// drawing) steps here. The fonts module sets the encoding at every new map;
// until then it is single-byte. Main thread only.
#pragma once

#include <cstdint>

enum text_encoding : int16_t
{
    text_encoding_single_byte = 0,
    text_encoding_shift_jis = 1,
    text_encoding_euc = 2,
    text_encoding_big5 = 3,
    text_encoding_uhc = 4,
    text_encoding_johab = 5,
    number_of_text_encodings = 6
};

// Sets the encoding, clamped to 0-5; the current one.
void    set_text_encoding(int16_t encoding);
int16_t get_text_encoding();

// True when the bytes start a two-byte character (a style code included).
// Reads the second byte only when the first is not NUL.
bool is_two_byte_character(const char* bytes);

// True when the code is a style code ('|' and one of its letters).
bool is_style_code(int32_t code);

// The code of the character at *position; advances *position past it (1 or
// 2 bytes). At the terminating NUL it answers 0 and still advances by one.
int32_t get_next_character(const char* text, int32_t* position);

// Walks from the start of the text to the last character that ends at or
// before *position, sets *position to its start and answers its code. With no
// such character (position 0, or inside the first one) answers 0, position 0.
int32_t get_previous_character(const char* text, int32_t* position);

// True when the list (text in the current encoding) holds the code.
bool text_contains_character(int32_t code, const char* list);
