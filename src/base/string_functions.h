// Small text functions shared by every module: four-character codes to text
// and names to codes, bounded formatting, case-insensitive comparison.
#pragma once

#include <cstdint>

// A four-character code: first character in the most significant byte.
// Literals such as 'mesh' give exactly that value. -1 means none.
typedef int32_t tag;

constexpr tag NONE_TAG = -1;

// The code's four characters ("%4.4s"), in the next of six rotating 5-byte
// buffers; -1 gives "".
const char* tag_to_string(tag code);

// A code made from the words of a name ("screen preferences" -> 'scpr').
tag string_to_tag(const char* text);

// Formats into buffer (at least 255 bytes) when the result has at most 254
// characters, else writes "string too long". Returns buffer.
char* bounded_sprintf(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Formats from data (a format taken from a tag may hold anything): only the
// conversions the caller declares are substituted, in order, each the bare
// "%s" or "%d" of its argument; "%%" gives "%". A conversion past the
// declared ones, of another letter or with flags or a width stays literal
// text, so nothing is read that was not handed in; a null text gives "".
// A real ('f') may carry one precision digit ("%.1f"). The result is cut to
// size - 1 characters and terminated (size > 0).
struct data_format_argument
{
    char        conversion; // 's', 'd' or 'f'
    const char* text;       // for 's'
    int64_t     number;     // for 'd'
    double      real = 0;   // for 'f'
};
char* format_data_text(char* buffer, int64_t size, const char* format,
                       const data_format_argument* arguments, int32_t count);

// Formats behind the text already in string; the caller provides the room.
char* append_sprintf(char* string, const char* format, ...) __attribute__((format(printf, 2, 3)));

// 0 when equal; else compares lower-cased copies of the first 63 characters.
int case_insensitive_compare(const char* a, const char* b);

// Characters before the NUL, at most n; 0 for n <= 0.
int32_t bounded_string_length(const char* text, int32_t n);

char* uppercase_string(char* text);
char* lowercase_string(char* text);

// Copies at most size - 1 characters and always terminates (size > 0).
void copy_string(char* destination, const char* source, int64_t size);
