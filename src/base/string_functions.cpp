/*
 * Converts four-character codes to and from text, formats text, and compares, measures, copies and
 * changes the case of NUL-terminated strings. Making a code and comparing both work on bounded
 * lower-case copies, so the caller's strings stay as they are, while the case functions edit in
 * place. Text made from a code lies in static buffers that later calls reuse; the other text
 * results go into memory the caller provides.
 */
#include "base/string_functions.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

static constexpr int number_of_tag_buffers = 6;

const char* tag_to_string(tag code)
{
    static char buffers[number_of_tag_buffers][5];
    static int  next_buffer = 0;

    // Rotating lets up to six results be used in one expression, such as a single print call; the
    // sixth call after this one overwrites its text.
    next_buffer = (next_buffer + 1) % number_of_tag_buffers;
    char* buffer = buffers[next_buffer];
    if (code == NONE_TAG)
    {
        buffer[0] = '\0';
        return buffer;
    }
    uint32_t value = static_cast<uint32_t>(code);
    const char characters[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                                static_cast<char>(value >> 8), static_cast<char>(value)};
    // The precision stops the read after four characters, as the array has no NUL. A zero byte
    // ends the text sooner and the width pads on the left, so 'a', 'b', 0, 0 gives two spaces and
    // "ab".
    std::snprintf(buffer, 5, "%4.4s", characters);
    return buffer;
}

tag string_to_tag(const char* text)
{
    // Bytes that no word fills stay 0xFF, so a text without words gives NONE_TAG and "abc" gives
    // 'a', 'b', 'c', 0xFF.
    unsigned char bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    // Only the first 32 characters of the text count.
    char copy[33];
    copy_string(copy, text, sizeof copy);
    lowercase_string(copy);

    // Word n lands at byte (0, 2, 3)[n] with at most (4, 2, 1)[n] characters.
    static const int word_offsets[3] = {0, 2, 3};
    // Later words overwrite the tail of earlier ones: "screen preferences" first stores "scre",
    // then "pr" from byte 2, giving "scpr". For "one two three" the steps are "one", "ontw" and
    // "ontt".
    static const int word_lengths[3] = {4, 2, 1};
    static const char separators[] = " \t\n()[]{}?!:;-";

    int word = 0;
    for (char* cursor = copy; *cursor && word < 3;)
    {
        size_t skip = std::strspn(cursor, separators);
        cursor += skip;
        size_t length = std::strcspn(cursor, separators);
        if (length == 0)
            break;
        for (size_t i = 0; i < length && static_cast<int>(i) < word_lengths[word]; i++)
            bytes[word_offsets[word] + i] = static_cast<unsigned char>(cursor[i]);
        cursor += length;
        word++;
    }
    return static_cast<tag>((uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
                            (uint32_t{bytes[2]} << 8) | bytes[3]);
}

char* bounded_sprintf(char* buffer, const char* format, ...)
{
    char formatted[256];
    va_list arguments;
    va_start(arguments, format);
    // Formatting into a local array first means buffer itself may be among the arguments. The
    // returned length is that of the full text, even when it was cut.
    int length = std::vsnprintf(formatted, sizeof formatted, format, arguments);
    va_end(arguments);
    if (length < 0 || length > 254)
        std::strcpy(buffer, "string too long");
    else
        std::memcpy(buffer, formatted, static_cast<size_t>(length) + 1);
    return buffer;
}

char* format_data_text(char* buffer, int64_t size, const char* format,
                       const data_format_argument* arguments, int32_t count)
{
    if (size <= 0)
        return buffer;
    int64_t length = 0;
    // Stops at n characters, at a NUL or when the output is full. length never passes size - 1,
    // which keeps room for the final NUL.
    auto    put = [&](const char* text, int64_t n) {
        for (int64_t i = 0; i < n && text[i] && length < size - 1; i++)
            buffer[length++] = text[i];
    };
    int32_t next = 0;
    for (const char* cursor = format ? format : ""; *cursor; cursor++) {
        if (*cursor != '%') {
            put(cursor, 1);
            continue;
        }
        if (cursor[1] == '%') {
            put("%", 1);
            cursor++;
            continue;
        }
        // A real's precision: "%.Nf" with one digit.
        if (next < count && arguments[next].conversion == 'f' && cursor[1] == '.' && cursor[2] >= '0' &&
            cursor[2] <= '9' && cursor[3] == 'f') {
            char number[48];
            std::snprintf(number, sizeof number, "%.*f", cursor[2] - '0', arguments[next++].real);
            put(number, INT64_MAX);
            // Stops on the 'f'; the loop's own increment steps past it.
            cursor += 3;
            continue;
        }
        // An argument is used up only when its letter matches. With the single 'd' argument 5, "%x
        // %d" gives "%x 5": the first '%' is copied as text and the argument waits for the second.
        if (next < count && cursor[1] != '\0' && cursor[1] == arguments[next].conversion) {
            const data_format_argument& argument = arguments[next++];
            if (argument.conversion == 's') {
                put(argument.text ? argument.text : "", INT64_MAX);
            } else if (argument.conversion == 'd') {
                char number[24];
                std::snprintf(number, sizeof number, "%lld", static_cast<long long>(argument.number));
                put(number, INT64_MAX);
            } else if (argument.conversion == 'f') {
                char number[48];
                std::snprintf(number, sizeof number, "%f", argument.real);
                put(number, INT64_MAX);
            }
            cursor++;
            continue;
        }
        put("%", 1);
    }
    buffer[length] = '\0';
    return buffer;
}

char* append_sprintf(char* string, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vsprintf(string + std::strlen(string), format, arguments);
    va_end(arguments);
    return string;
}

int case_insensitive_compare(const char* a, const char* b)
{
    // Settles equal strings of any length before the copies are cut. Strings that differ only in
    // case or after their 63rd character also come out as 0 below.
    if (std::strcmp(a, b) == 0)
        return 0;
    char first[64];
    char second[64];
    copy_string(first, a, sizeof first);
    copy_string(second, b, sizeof second);
    lowercase_string(first);
    lowercase_string(second);
    return std::strcmp(first, second);
}

int32_t bounded_string_length(const char* text, int32_t n)
{
    int32_t length = 0;
    // The bound is tested first, so text[n] is never read and a text of n characters needs no NUL.
    while (length < n && text[length])
        length++;
    return length;
}

// Only A-Z and a-z change, whatever the locale.
char* uppercase_string(char* text)
{
    for (char* c = text; *c; c++)
        if (*c >= 'a' && *c <= 'z')
            *c = static_cast<char>(*c - 'a' + 'A');
    return text;
}

char* lowercase_string(char* text)
{
    for (char* c = text; *c; c++)
        if (*c >= 'A' && *c <= 'Z')
            *c = static_cast<char>(*c - 'A' + 'a');
    return text;
}

void copy_string(char* destination, const char* source, int64_t size)
{
    if (size <= 0)
        return;
    int64_t i = 0;
    // Stops one short of size, so the NUL fits: size 5 with "screen" stores "scre".
    for (; i < size - 1 && source[i]; i++)
        destination[i] = source[i];
    destination[i] = '\0';
}
