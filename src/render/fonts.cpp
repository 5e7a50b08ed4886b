/*
 * Loads bitmap fonts from tags and measures, wraps, truncates and draws text with them. Loading
 * reads a font's character records into one block and indexes them by character code; the tables
 * lie in font_memories under the same slot as the definition. Text is walked by one iterator that
 * decodes characters, takes out style codes and marks break places, and measuring and drawing both
 * use it, so they agree on what a byte range holds. register_fonts comes first, then
 * initialize_fonts_for_new_map before a map's fonts are used and dispose_fonts_for_map after them.
 */
#include "render/fonts.h"

#include <cstdlib>
#include <cstring>

#include "base/errors.h"
#include "base/memory_blocks.h"
#include "base/text_characters.h"
#include "render/drawing_primitives.h"
#include "render/pixel_blending.h"
#include "shapes/bitmaps.h"
#include "shapes/table_builders.h"
#include "tags/definitions.h"
#include "tags/local_tags.h"
#include "tags/string_lists.h"
#include "tags/tag_files.h"

static constexpr const char* fonts_source = "fonts";

// clang-format off
static const byte_swap_code font_definition_codes[] = {
    _begin_bs_array, 1,
    _4byte,                         // flags
    _2byte, _2byte, _2byte, _2byte, // ascent, descent, leading, margin
    _4byte, _4byte, _4byte,         // character count, data offset and size
    _4byte, _4byte, _4byte, _4byte, // style font tags
    24,                             // reserved and run time
    _end_bs_array};

// The codes follow the fields of font_character in order; a change to the record needs the same
// change here.
static const byte_swap_code font_character_codes[] = {
    _begin_bs_array, 1,
    _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, // code, advance, width, rows, offsets
    4,                                              // cache slot and reserved
    _end_bs_array};
// clang-format on

const byte_swap_definition font_definition_byte_swap = {"font definition", sizeof(font_definition),
                                                        font_definition_codes};
const byte_swap_definition font_character_byte_swap = {"font character", sizeof(font_character),
                                                       font_character_codes};

// Declared ahead because font_group below takes its address.
static bool postprocess_font_definition(definition_group* group, int16_t slot, int32_t tag_index,
                                        void* definition);

// No characters, no style fonts: text in it draws nothing.
static constexpr font_definition default_font_definition = {
    .flags = 0,
    .ascent = 0,
    .descent = 0,
    .leading = 0,
    .margin = 0,
    .character_count = 0,
    .character_data_offset = 0,
    .character_data_size = 0,
    .style_font_tags = {NONE_TAG, NONE_TAG, NONE_TAG, NONE_TAG},
    .reserved = {},
    .accelerated_block_slot = 0,
    .style_font_indexes = {-1, -1, -1, -1},
    .character_data_slot = 0,
    .lead_byte_table_slot = 0};

// The group and font_memories are both sized by maximum_fonts_per_map, so a slot of the group is
// also a valid index there.
static definition_group font_group = {.name = "font",
                                      .group_code = 'font',
                                      .version = 1,
                                      .maximum_count = maximum_fonts_per_map,
                                      .definition_size = sizeof(font_definition),
                                      .postprocess = postprocess_font_definition,
                                      .default_definition = &default_font_definition,
                                      .byte_swap = &font_definition_byte_swap};

// The glyphs of one lead byte, by their low byte.
typedef const font_character* character_table[256];

// What a loaded font owns beside its definition, by slot.
struct font_memory
{
    // The glyph tables point into this block, so it must live as long as they do;
    // release_font_memory frees both together.
    char*             characters;      // the character data read from the tag
    // Code 0x8140 is found in sub-table 0x81 at entry 0x40. A null sub-table or entry means the
    // font has no such character.
    character_table** lead_byte_table; // 256 entries; a sub-table per lead byte in use
};

static font_memory font_memories[maximum_fonts_per_map];

// Character 0 of every font that lacks one.
static const font_character blank_character = {.code = ' ',
                                               .advance = 4,
                                               .width = 0,
                                               .rows = 0,
                                               .x_offset = 0,
                                               .y_offset = 0,
                                               .cache_slot = -1,
                                               .reserved = {}};

struct font_globals
{
    int16_t localisation_list; // 'in#1'; -1 while none is loaded
};

// Allocated once by register_fonts and kept from map to map; the readers cope with it being null
// after a failed allocation.
static font_globals* globals = nullptr;

// Entries of 'in#1'.
enum : int16_t
{
    // The values are positions in the string list, so they must keep to the list's order.
    localisation_encoding = 0,
    localisation_ellipsis = 1,
    localisation_trimmed_before_ellipsis = 2,
    localisation_break_characters = 3,
    localisation_no_break_after = 4,
    localisation_no_line_start = 5,
    localisation_language_code = 6
};

static const char* get_localisation_text(int16_t entry)
{
    return globals ? get_string_list_text(globals->localisation_list, entry) : "";
}

// The decimal number at the start of the text, kept inside 16 bits.
static int16_t read_decimal_entry(int16_t entry)
{
    // Text without a leading number reads as 0. The value is clamped before the cast, so 40000
    // becomes 32767 rather than a negative number.
    long value = std::strtol(get_localisation_text(entry), nullptr, 10);
    return static_cast<int16_t>(value < INT16_MIN   ? INT16_MIN
                                : value > INT16_MAX ? INT16_MAX
                                                    : value);
}

void register_fonts()
{
    register_definition_group(&font_group);
    // Calling this again keeps the block and only forgets the list index.
    if (!globals)
        globals = static_cast<font_globals*>(allocate_block(sizeof(font_globals)));
    if (!globals) {
        report_error(error_out_of_memory, fonts_source, __LINE__, "couldn't allocate font globals");
        return;
    }
    globals->localisation_list = -1;
}

void initialize_fonts_for_new_map()
{
    // The group is begun before globals is tested, so fonts do not depend on the localisation
    // block.
    begin_definition_group(&font_group);
    if (!globals)
        return;
    // The list must be loaded first, because the encoding on the next line is read from it.
    globals->localisation_list = load_string_list('in#1');
    set_text_encoding(read_decimal_entry(localisation_encoding));
}

// Frees the characters and tables of a font; it draws nothing afterwards.
static void release_font_memory(font_memory& memory)
{
    if (memory.lead_byte_table) {
        // The sub-tables go first, since their addresses are held in the table freed after them.
        for (int32_t lead = 0; lead < 256; lead++)
            free_and_clear_block(&memory.lead_byte_table[lead]);
        free_and_clear_block(&memory.lead_byte_table);
    }
    free_and_clear_block(&memory.characters);
}

void dispose_fonts_for_map()
{
    // Every slot is visited, whether or not a font was loaded into it; free_and_clear_block leaves
    // nothing behind that get_ready_font would accept.
    for (font_memory& memory : font_memories)
        release_font_memory(memory);
    end_definition_group(&font_group);
    if (globals)
        globals->localisation_list = -1;
}

int16_t get_font_index(tag font_tag)
{
    return get_definition_index(&font_group, font_tag);
}

// The font of a slot that is ready and has its tables; null otherwise.
static font_definition* get_ready_font(int16_t font)
{
    // Both tests are needed: a slot whose tables were released must not reach the lookups, which
    // index lead_byte_table without a check of their own. The slot indexes font_memories only
    // after the group has called it ready.
    if (!is_definition_ready(&font_group, font) || !font_memories[font].lead_byte_table)
        return nullptr;
    return static_cast<font_definition*>(get_definition(&font_group, font));
}

void adjust_font_leading(int16_t font, int16_t delta)
{
    font_definition* definition = get_ready_font(font);
    if (!definition)
        return;
    definition->leading = static_cast<int16_t>(definition->leading + delta);
    // The style fonts are changed along with the font so that mixed styles keep one spacing. A
    // font listed as its own style is skipped, or it would get the delta twice. Style fonts of
    // style fonts are not followed.
    for (int16_t style : definition->style_font_indexes) {
        font_definition* style_font = style == font ? nullptr : get_ready_font(style);
        if (style_font)
            style_font->leading = static_cast<int16_t>(style_font->leading + delta);
    }
}

int16_t get_font_line_height(int16_t font)
{
    // Leading is left out here; draw_text adds it to its line spacing. With ascent 12, descent 4
    // and leading 2 the height is 16 and draw_text's spacing 18. A font that is not ready has
    // height 0.
    const font_definition* definition = get_ready_font(font);
    return definition ? static_cast<int16_t>(definition->ascent + definition->descent) : 0;
}

const font_character* get_font_character(int16_t font, int16_t style, int32_t code)
{
    const font_definition* definition = get_ready_font(font);
    // The upper bound keeps code >> 8 inside the 256 lead byte entries.
    if (!definition || code < 0 || code > 0xFFFF)
        return nullptr;
    // A style without a ready font, or style -1, stays with the base font. The choice is made once
    // per call: a character missing from the style font is not looked up in the base font.
    if (style >= 0 && style < number_of_style_fonts &&
        get_ready_font(definition->style_font_indexes[style]))
        font = definition->style_font_indexes[style];
    const character_table* table = font_memories[font].lead_byte_table[code >> 8];
    return table ? (*table)[code & 0xFF] : nullptr;
}

// ---------------------------------------------------------------------------
// Loading

// Reads the tag's character data into the slot's memory. Fonts may come from
// plug-ins, so the data must lie inside the tag before anything is allocated.
static bool read_font_characters(const font_definition* font, int16_t slot, int32_t tag_index)
{
    const char* name = get_tag_name(tag_index);
    tag_info    info;
    // The signs are tested first, since a negative offset could otherwise make the sum look small
    // enough. The sum is taken in 64 bits because two large 32-bit values would overflow. Offset
    // 100 with 50 bytes in a tag of 140 ends at 150 and is refused.
    if (!get_tag_info(tag_index, &info) || font->character_data_offset < 0 ||
        font->character_data_size < 0 || font->character_count < 0 ||
        int64_t{font->character_data_offset} + font->character_data_size > info.size) {
        report_error(error_data_corrupted, fonts_source, __LINE__,
                     "characters of font %s lie outside its tag (#%d bytes at #%d, #%d records).",
                     name, static_cast<int>(font->character_data_size),
                     static_cast<int>(font->character_data_offset),
                     static_cast<int>(font->character_count));
        return false;
    }
    font_memory& memory = font_memories[slot];
    // The slot may still hold the characters of an earlier load.
    free_and_clear_block(&memory.characters);
    // No data is a valid font only when it has no records either; otherwise build_character_tables
    // fails on the first header.
    if (font->character_data_size == 0)
        return true;
    memory.characters = static_cast<char*>(allocate_block(font->character_data_size));
    if (!memory.characters) {
        report_error(error_out_of_memory, fonts_source, __LINE__,
                     "couldn't allocate #%d bytes for characters for font %s.",
                     static_cast<int>(font->character_data_size), name);
        return false;
    }
    if (!tag_file_read(tag_index, font->character_data_offset, font->character_data_size,
                       memory.characters)) {
        report_error(error_file_read, fonts_source, __LINE__,
                     "couldn't read characters from font %s.", name);
        // A failed read may have filled part of the block, so none of it is kept.
        free_and_clear_block(&memory.characters);
        return false;
    }
    return true;
}

// Enters one converted record under its code; a code already present keeps
// its first record.
static void enter_font_character(font_memory& memory, const font_character* character,
                                 const char* name)
{
    // A reference to the table slot, so that the allocation below is stored in the font's memory
    // and freed with it.
    character_table*& table = memory.lead_byte_table[character->code >> 8];
    if (!table) {
        table = static_cast<character_table*>(allocate_block(sizeof(character_table)));
        // Without memory the character stays out of the tables and lookups answer null for it,
        // while loading goes on.
        if (!table)
            return;
        // The zeroes matter: a null entry is how both the duplicate test below and
        // get_font_character recognise a missing character.
        std::memset(table, 0, sizeof(character_table));
    }
    const font_character*& entry = (*table)[character->code & 0xFF];
    if (entry)
        print_warning("%p:%p character 0x%04x (%p) appears in font %s twice",
                      static_cast<const void*>(table), static_cast<const void*>(entry),
                      character->code, static_cast<const void*>(character), name);
    else
        entry = character;
}

// Walks the character records: each header must fit in what is left before
// it is read, and its pixels (width × rows, padded to even) after it.
static bool build_character_tables(const font_definition* font, font_memory& memory,
                                   const char* name)
{
    int64_t offset = 0;
    for (int32_t index = 0; index < font->character_count; index++) {
        // What remains is recomputed for each record from a 64-bit offset, since the records vary
        // in size and each can only be found by walking the ones before it.
        int64_t left = font->character_data_size - offset;
        if (left < int64_t{sizeof(font_character)}) {
            report_error(error_data_corrupted, fonts_source, __LINE__,
                         "character #%d of font %s lies past its data.", static_cast<int>(index),
                         name);
            return false;
        }
        auto* character = reinterpret_cast<font_character*>(memory.characters + offset);
        // The record is converted in place, so this may run only once on data as read from the
        // tag; a second pass would swap the fields back. It must also come before width and rows
        // are used.
        byte_swap_data(font_character_byte_swap.name, character, sizeof(font_character), 1,
                       font_character_byte_swap.codes);
        // A run-time field: whatever the tag holds there is discarded.
        character->cache_slot = -1;
        int64_t pixels = int64_t{character->width} * character->rows;
        // A 7 × 5 image has 35 pixels and takes 36 bytes, which keeps the next header at an even
        // offset.
        pixels += pixels & 1;
        // The signs need their own test, because two negative sizes multiply to a positive pixel
        // count.
        if (character->width < 0 || character->rows < 0 ||
            pixels > left - int64_t{sizeof(font_character)}) {
            report_error(error_data_corrupted, fonts_source, __LINE__,
                         "character #%d of font %s (#%dx#%d) lies past its data.",
                         static_cast<int>(index), name, static_cast<int>(character->width),
                         static_cast<int>(character->rows));
            return false;
        }
        enter_font_character(memory, character, name);
        offset += int64_t{sizeof(font_character)} + pixels;
    }
    return true;
}

// Called by the group with a loaded definition. It builds everything the slot owns beside the
// definition, then fills the definition's derived fields. When it fails the slot's tables are
// released, so get_ready_font turns the slot away.
static bool postprocess_font_definition(definition_group*, int16_t slot, int32_t tag_index,
                                        void* definition)
{
    auto*        font = static_cast<font_definition*>(definition);
    font_memory& memory = font_memories[slot];
    const char*  name = get_tag_name(tag_index);
    // Set before anything can fail, so indexes stored in the tag are never followed.
    for (int16_t& index : font->style_font_indexes)
        index = -1;

    constexpr int32_t table_size = 256 * sizeof(character_table*);
    if (!memory.lead_byte_table) {
        memory.lead_byte_table = static_cast<character_table**>(allocate_block(table_size));
        if (!memory.lead_byte_table) {
            report_error(error_out_of_memory, fonts_source, __LINE__,
                         "couldn't allocate #%d bytes for lead byte character tables for font.",
                         static_cast<int>(table_size));
            return false;
        }
    }
    std::memset(memory.lead_byte_table, 0, table_size);
    // The order is fixed: the tables are built from the characters just read, and their entries
    // point into that block.
    if (!read_font_characters(font, slot, tag_index) ||
        !build_character_tables(font, memory, name)) {
        release_font_memory(memory);
        return false;
    }

    // A fifth of the line height replaces the tag's value: ascent 12 and descent 4 give 16 / 5 =
    // 3. draw_text uses it as the side margin.
    font->margin = static_cast<int16_t>((font->descent + font->ascent) / 5);
    // Sub-table 0 exists only when the font has a character below 0x100. The blank glyph is static
    // and not part of the characters block, so releasing the font does not touch it.
    character_table* single_byte = memory.lead_byte_table[0];
    if (single_byte && !(*single_byte)[0])
        (*single_byte)[0] = &blank_character;

    // Style fonts are looked up once this font's own tables are complete. An absent tag leaves the
    // index at -1, which get_font_character answers with the base font.
    for (int32_t style = 0; style < number_of_style_fonts; style++)
        if (font->style_font_tags[style] != NONE_TAG)
            font->style_font_indexes[style] = get_font_index(font->style_font_tags[style]);
    return true;
}

// ---------------------------------------------------------------------------
// Walking text

enum text_token_kind : int16_t
{
    token_end = 0,
    token_line_break = 1,      // code 13
    token_break_character = 2, // a line may break after it
    token_character = 3
};

// The state of one walk through a text. The text is not copied and must outlive the walk. The
// position is a byte offset just past the last token; callers that begin inside the text set it
// after begin_text_iteration and pass the style in force there. The three character lists are
// fetched once per walk rather than for every character.
struct text_iterator
{
    const char* text;
    int32_t     position;
    int16_t     style; // -1 the font itself, 0-3 a style font
    int32_t     code;  // of the last token
    int16_t     kind;  // of the last token
    const char* break_characters;
    const char* no_break_after;
    const char* no_line_start;
};

static void begin_text_iteration(text_iterator* iterator, const char* text, int16_t style)
{
    *iterator = {.text = text,
                 .position = 0,
                 .style = style,
                 .code = 0,
                 .kind = token_end,
                 .break_characters = get_localisation_text(localisation_break_characters),
                 .no_break_after = get_localisation_text(localisation_no_break_after),
                 .no_line_start = get_localisation_text(localisation_no_line_start)};
}

// '|b' bold (style 1), '|i' italic (style 0), '|p' plain; the alignment and
// shadow codes '|c', '|r', '|l', '|s' are only taken out of the text.
static void apply_style_code(text_iterator* iterator, int32_t code)
{
    // The letter is the low byte of the code.
    switch (code & 0xFF) {
    case 'b':
    case 'B':
        iterator->style = 1;
        break;
    case 'i':
    case 'I':
        iterator->style = 0;
        break;
    case 'p':
    case 'P':
        // Plain returns to the font itself, not to the style the walk began with.
        iterator->style = -1;
        break;
    default:
        break;
    }
}

// The default differs by character size. A code below 0x100 allows a break only when it is listed
// as a break character, while a larger code allows one unless it is listed as forbidding it.
// Either way the break is refused when the character that follows may not start a line.
static bool may_break_after(const text_iterator* iterator, int32_t code)
{
    bool breaks = code < 0x100 ? text_contains_character(code, iterator->break_characters)
                               : !text_contains_character(code, iterator->no_break_after);
    if (!breaks)
        return false;
    // A copy of the position, already past the tested character, lets the next one be read without
    // moving the walk.
    int32_t following = iterator->position;
    return !text_contains_character(get_next_character(iterator->text, &following),
                                    iterator->no_line_start);
}

// The next token; style codes change the iterator's style and are skipped.
static int16_t next_text_token(text_iterator* iterator)
{
    for (;;) {
        // The terminator is tested before a character is taken, so the position never moves past
        // it and further calls keep answering token_end.
        if (!iterator->text[iterator->position]) {
            iterator->code = 0;
            return iterator->kind = token_end;
        }
        int32_t code = get_next_character(iterator->text, &iterator->position);
        // Style codes give no token of their own, so the position before a call may lie ahead of
        // several codes that the call consumes. measure_text_line depends on this when it records
        // break places.
        if (is_style_code(code)) {
            apply_style_code(iterator, code);
            continue;
        }
        iterator->code = code;
        // The carriage return is already consumed here, so the next token belongs to the following
        // line.
        if (code == '\r')
            return iterator->kind = token_line_break;
        return iterator->kind =
                   may_break_after(iterator, code) ? token_break_character : token_character;
    }
}

static int16_t clamp_to_16_bits(int64_t value)
{
    return static_cast<int16_t>(value < INT16_MIN   ? INT16_MIN
                                : value > INT16_MAX ? INT16_MAX
                                                    : value);
}

// The sum of the advances up to the first carriage return or the end of the text; later lines are
// not measured. Characters without a glyph add nothing, and the sum is kept in 64 bits until it is
// clamped.
int16_t get_text_width(int16_t font, int16_t style, const char* text)
{
    text_iterator iterator;
    begin_text_iteration(&iterator, text, style);
    int64_t width = 0;
    for (int16_t kind = next_text_token(&iterator); kind != token_end && kind != token_line_break;
         kind = next_text_token(&iterator)) {
        const font_character* character = get_font_character(font, iterator.style, iterator.code);
        if (character)
            width += character->advance;
    }
    return clamp_to_16_bits(width);
}

constexpr int32_t piece_buffer_size = 256;

// Moves end back, one break character at a time, until the piece from start is narrower than
// width. Answers true when end did not move, so the whole piece counts as one line, and false when
// a remainder is left for the caller.
bool fit_text_to_width(int16_t font, int16_t style, const char* text, int16_t width, int32_t start,
                       int32_t* end)
{
    int32_t length = *end - start;
    // A piece must leave room for its terminator in the buffer, so 255 bytes is the longest one
    // measured. Longer pieces keep their end and count as fitting.
    if (length < 0 || length >= piece_buffer_size)
        return true;
    char piece[piece_buffer_size];
    std::memcpy(piece, text + start, size_t(length));
    piece[length] = '\0';
    const char* break_characters = get_localisation_text(localisation_break_characters);
    int32_t     original_end = *end;
    // A piece exactly as wide as width does not fit.
    while (get_text_width(font, style, piece) >= width) {
        int32_t cut = length;
        int32_t code;
        // Steps back by whole characters, so a two-byte character is never split, and at least
        // once, so each turn shortens the piece. The cut lands in front of the break character: if
        // a space is one, "one two three" is first cut at 7 to "one two", and the remainder begins
        // with the space.
        do
            code = get_previous_character(piece, &cut);
        while (cut > 0 && !(code < 0x100 && text_contains_character(code, break_characters)));
        // No break character is left after the first position, so the piece stays too wide and end
        // keeps the last cut made, if there was one.
        if (cut == 0)
            break;
        length = cut;
        piece[length] = '\0';
        *end = start + length;
    }
    return *end == original_end;
}

void get_wrapped_text_height(const char* text, int16_t font, int16_t width, int16_t* height)
{
    int32_t text_length = static_cast<int32_t>(std::strlen(text));
    int64_t lines = 0;
    // Each false answer comes with an end beyond start, because cuts at 0 are rejected, so the
    // loop moves forward and finishes. Empty text at a positive width counts as one line.
    for (int32_t start = 0;;) {
        int32_t end = text_length;
        lines++;
        if (fit_text_to_width(font, -1, text, width, start, &end))
            break;
        start = end;
    }
    *height = clamp_to_16_bits(lines * get_font_line_height(font));
}

int16_t get_language_code()
{
    return read_decimal_entry(localisation_language_code);
}

const char* get_check_mark_text()
{
    return get_text_encoding() == text_encoding_single_byte ? "\xC3" : "!";
}

// ---------------------------------------------------------------------------
// Drawing

static text_line_observer line_observer = nullptr;

// draw_text calls the observer just before it draws each line, and before the line's shadow with
// true as the last argument. The call comes before the bitmap is examined, so lines are reported
// even when the target takes no drawing. Null switches it off.
void set_text_line_observer_for_testing(text_line_observer observer)
{
    line_observer = observer;
}

// One line of draw_text: its bytes, the width that fitted, and where and in
// which style the next line starts.
struct text_line
{
    int32_t start;
    // Leaves out the carriage return that ended the line, while next_start lies after it.
    int32_t length;
    int32_t width;
    int32_t next_start;
    int16_t next_style;
    bool    ends_text;
};

// Measures the line that starts at start in the style, drawn from x in a
// rectangle whose right side is right. A character fits when its image ends
// left of right. Wrapping ends the line at the last place after a break
// character, or after the first character that does not fit; otherwise
// characters that do not fit add nothing and the line goes on.
static text_line measure_text_line(int16_t font, const char* text, int32_t start, int16_t style,
                                   int32_t x, int32_t right, bool wrap)
{
    text_iterator iterator;
    begin_text_iteration(&iterator, text, style);
    // The walk keeps the whole text and starts at the line's offset, so all positions below are
    // offsets into the text rather than into the line.
    iterator.position = start;
    text_line line = {.start = start,
                      .length = 0,
                      .width = 0,
                      .next_start = start,
                      .next_style = style,
                      .ends_text = false};
    bool      has_break_point = false;
    int32_t   break_position = start;
    int32_t   break_width = 0;
    int16_t   break_style = style;
    int16_t   previous_kind = token_end;
    for (;;) {
        // Position and style are noted before the token is taken, and so before any style codes
        // ahead of it. A line broken here leaves those codes to the next line, which must then
        // start in the earlier style and apply them itself.
        int32_t before = iterator.position;
        int16_t style_before = iterator.style;
        int16_t kind = next_text_token(&iterator);
        // Only the terminator ends the text. Text that finishes with a carriage return therefore
        // gets one more, empty line.
        if (kind == token_end || kind == token_line_break) {
            line.length = before - start;
            line.next_start = iterator.position;
            line.next_style = iterator.style;
            line.ends_text = kind == token_end;
            return line;
        }
        // A character without a glyph takes no room and cannot overflow the line, but its kind is
        // still remembered for the break test.
        const font_character* character = get_font_character(font, iterator.style, iterator.code);
        if (character) {
            // The break place is recorded at the first character after a run of break characters,
            // so with spaces as break characters "a  b" keeps both on the upper line. break_width
            // then includes their advances.
            if (previous_kind == token_break_character && kind != token_break_character) {
                has_break_point = true;
                break_position = before;
                break_width = line.width;
                break_style = style_before;
            }
            // The image width decides whether the character fits, while the advance moves the pen.
            // At x 10 with 50 already used, an 8 pixel image ends at 68 and does not fit when
            // right is 68.
            if (x + line.width + character->width < right) {
                line.width += character->advance;
            } else if (wrap) {
                // The line goes back to the recorded place, and what was measured after it is
                // measured again as part of the next line.
                if (has_break_point) {
                    line.length = break_position - start;
                    line.width = break_width;
                    line.next_start = break_position;
                    line.next_style = break_style;
                } else {
                    // Without a break place the overflowing character is taken as well. A line
                    // thus consumes at least one character even in a rectangle narrower than a
                    // glyph, and the loop in draw_text is sure to advance.
                    line.width += character->advance;
                    line.length = iterator.position - start;
                    line.next_start = iterator.position;
                    line.next_style = iterator.style;
                }
                // When the line used up the text, no empty line is to follow it.
                line.ends_text = !text[line.next_start];
                return line;
            }
        }
        previous_kind = kind;
    }
}

// Cuts the text into copy until its first line is narrower than limit:
// its last character goes, then the characters of 'in#1' list 2 at its new
// end, and the ellipsis follows. Answers the text itself when it is too long
// for the copy or the cutting reaches its start.
static const char* truncate_text(int16_t font, int16_t style, const char* text, int32_t limit,
                                 char (&copy)[piece_buffer_size])
{
    const char* ellipsis = get_localisation_text(localisation_ellipsis);
    const char* trimmed = get_localisation_text(localisation_trimmed_before_ellipsis);
    size_t      text_length = std::strlen(text);
    size_t      ellipsis_length = std::strlen(ellipsis);
    // The ellipsis is written at or before the text's own end, so this one test covers every later
    // copy, terminator included. A text of 250 bytes with a 3 byte ellipsis needs 254 of the 256.
    if (text_length + ellipsis_length >= piece_buffer_size)
        return text;
    std::memcpy(copy, text, text_length + 1);
    int32_t length = static_cast<int32_t>(text_length);
    // The copy is measured again after each cut with the ellipsis in place, so its width counts
    // toward the limit. A text that fits at once is returned without an ellipsis.
    while (get_text_width(font, style, copy) >= limit) {
        // Characters are stepped over in the original text, because the end of the copy may
        // already hold the ellipsis. length counts the bytes kept from the original.
        get_previous_character(text, &length);
        while (length > 0) {
            int32_t before = length;
            if (!text_contains_character(get_previous_character(text, &before), trimmed))
                break;
            length = before;
        }
        if (length == 0)
            return text;
        // The extra byte is the ellipsis's terminator, which ends the shortened copy.
        std::memcpy(copy + length, ellipsis, ellipsis_length + 1);
    }
    return copy;
}

// The pen x after the glyphs of the bytes from start to start + length.
static int32_t advance_text_run(int16_t font, int16_t style, const char* text, int32_t start,
                                int32_t length, int32_t x)
{
    // Takes the same steps as draw_text_run without drawing, so the pen ends at the same x whether
    // or not the target can be drawn to.
    text_iterator iterator;
    begin_text_iteration(&iterator, text, style);
    iterator.position = start;
    while (iterator.position < start + length && next_text_token(&iterator) != token_end) {
        const font_character* character = get_font_character(font, iterator.style, iterator.code);
        if (character)
            x += character->advance;
    }
    return x;
}

// What every glyph of a run is drawn with.
struct glyph_target
{
    bitmap_data*   bitmap;
    rectangle2d    region; // the clip region
    uint32_t       pixel;
    uint16_t       alpha;
    const uint8_t* transparency; // table 0: 16 levels
    // Worked out once per run, so drawing a pixel takes a table lookup instead of the alpha
    // arithmetic.
    int8_t         levels[256];  // by coverage byte: a level, or one of the two below
};

// Both markers lie outside 0 to 15, the levels of the transparency table, so they cannot be
// mistaken for one.
constexpr int8_t leave_target = -1;
constexpr int8_t write_color = 16;

// What a coverage byte does: 0 writes the colour and 255 leaves the target;
// others blend at their top four bits. With an alpha every byte but 255
// blends, at a level raised by the alpha's.
static void fill_coverage_levels(glyph_target* target)
{
    const int32_t alpha_level = target->alpha >> 12;
    for (int32_t coverage = 0; coverage < 256; coverage++) {
        // Coverage runs backwards: low bytes are full ink. With alpha 0x8000 the alpha level is 8,
        // and coverage 0x40 gives 15 - ((11 * 7) >> 4) = 15 - 4 = 11; without an alpha the same
        // byte gives level 4. The test is on the whole alpha, so a value below 0x1000 still
        // blends.
        int32_t level = coverage == 255 ? leave_target
                        : target->alpha != 0
                            ? 15 - (((15 - (coverage >> 4)) * (15 - alpha_level)) >> 4)
                        : coverage == 0 ? write_color
                                        : coverage >> 4;
        target->levels[coverage] = static_cast<int8_t>(level);
    }
}

// The blend function is a template argument, which fixes it for each pixel format at compile time
// instead of choosing it per pixel.
template <typename Pixel, Pixel (*blend)(uint32_t, uint32_t, const uint8_t*)>
static void draw_glyph_row(const glyph_target& target, const uint8_t* coverage, Pixel* row,
                           int32_t count)
{
    for (int32_t x = 0; x < count; x++) {
        int32_t level = target.levels[coverage[x]];
        if (level == write_color)
            row[x] = static_cast<Pixel>(target.pixel);
        else if (level != leave_target)
            row[x] =
                blend(target.pixel, row[x], target.transparency + level * transparency_level_size);
    }
}

// The 8-bit target keeps the most ink any glyph gave it.
static void draw_coverage_row(const glyph_target& target, const uint8_t* coverage, uint8_t* row,
                              int32_t count)
{
    const uint32_t opacity = 0xFFFF - (target.alpha >> 8);
    for (int32_t x = 0; x < count; x++) {
        uint32_t value = 255 - (((255 - coverage[x]) * opacity) >> 16);
        // Target bytes only ever go down, so overlapping glyphs do not erase each other. Where the
        // target already holds 0 nothing changes.
        if (value < row[x])
            row[x] = static_cast<uint8_t>(value);
    }
}

// Draws the glyph's image with its top-left at (left, top), clipped.
static void draw_glyph(const glyph_target& target, const font_character* glyph, int32_t left,
                       int32_t top)
{
    // The image follows its header directly in the characters block, one byte per pixel and width
    // bytes per row. Rows are not padded, only the image as a whole.
    const auto* coverage = reinterpret_cast<const uint8_t*>(glyph + 1);
    // The glyph's box is cut to the region on each side. A glyph 8 wide at left -3 in a region
    // starting at 0 begins at x 0, skips 3 coverage bytes in each row and draws 5.
    int32_t     first_x = left > target.region.left ? left : target.region.left;
    int32_t     end_x =
        left + glyph->width < target.region.right ? left + glyph->width : target.region.right;
    int32_t first_y = top > target.region.top ? top : target.region.top;
    int32_t end_y =
        top + glyph->rows < target.region.bottom ? top + glyph->rows : target.region.bottom;
    for (int32_t y = first_y; y < end_y; y++) {
        const uint8_t* source = coverage + (y - top) * glyph->width + (first_x - left);
        uint8_t*       row = bitmap_row_address(target.bitmap, y);
        // Zero or negative when the glyph lies wholly beside the region; the row loops then do
        // nothing.
        int32_t        count = end_x - first_x;
        switch (target.bitmap->pixel_format) {
        case pixel_format_16_555:
            draw_glyph_row<uint16_t, blend_pixel_555>(
                target, source, reinterpret_cast<uint16_t*>(row) + first_x, count);
            break;
        case pixel_format_16_565:
            draw_glyph_row<uint16_t, blend_pixel_565>(
                target, source, reinterpret_cast<uint16_t*>(row) + first_x, count);
            break;
        case pixel_format_32:
            draw_glyph_row<uint32_t, blend_pixel_32>(
                target, source, reinterpret_cast<uint32_t*>(row) + first_x, count);
            break;
        default:
            draw_coverage_row(target, source, row + first_x, count);
            break;
        }
    }
}

// Fills the target of a run; false when nothing can be drawn: no bitmap, a
// target the 2D routines do not write (run-length or alpha-index rows, an
// accelerated device's format) other than the 8-bit one, or an empty clip
// region.
static bool prepare_glyph_target(glyph_target* target, bitmap_data* bitmap,
                                 const rectangle2d& rectangle, const rectangle2d* clip,
                                 const rgb_color* color, uint16_t alpha)
{
    // The 8-bit format is admitted separately from the colour formats, with the same flags
    // refused. A null bitmap fails here before its fields are read.
    bool coverage_target = bitmap && bitmap->pixel_format == pixel_format_8_index &&
                           !(bitmap->flags & bitmap_flags_refusing_drawing);
    if (!coverage_target && !bitmap_accepts_drawing(bitmap))
        return false;
    // The region is the bitmap's bounds cut by the rectangle and then by the optional clip, so
    // draw_glyph needs no other bounds test.
    if (!get_drawing_clip_region(bitmap, &rectangle, &target->region) ||
        (clip && !intersect_rectangles(&target->region, clip, &target->region)))
        return false;
    target->bitmap = bitmap;
    target->alpha = alpha;
    // An 8-bit target stores coverage instead of a colour, so there is no pixel to pack and the
    // colour is ignored.
    target->pixel = coverage_target ? 0
                                    : pack_pixel_color(bitmap->pixel_format, color->red,
                                                       color->green, color->blue, false);
    target->transparency = transparency_level_table(nullptr, 0);
    // Must follow the assignment of alpha, which the levels are computed from.
    fill_coverage_levels(target);
    // Colour targets need the transparency table for their blending; the 8-bit one never reads it.
    return coverage_target || target->transparency;
}

// Draws the bytes from start to start + length at the pen (x on the
// baseline y) in the style, clipped to the bitmap, the rectangle and clip;
// answers the pen x after them.
static int32_t draw_text_run(bitmap_data* bitmap, int32_t x, int32_t y,
                             const rectangle2d& rectangle, const rectangle2d* clip, int16_t font,
                             int16_t style, const rgb_color* color, const char* text, int32_t start,
                             int32_t length, uint16_t alpha)
{
    glyph_target target;
    // Even when nothing can be drawn the pen must move, because draw_text reports the end position
    // to its caller.
    if (!prepare_glyph_target(&target, bitmap, rectangle, clip, color, alpha))
        return advance_text_run(font, style, text, start, length, x);
    text_iterator iterator;
    begin_text_iteration(&iterator, text, style);
    iterator.position = start;
    // The byte limit is tested before a token is taken, so the run stops at the measured end
    // although the text goes on.
    while (iterator.position < start + length && next_text_token(&iterator) != token_end) {
        const font_character* glyph = get_font_character(font, iterator.style, iterator.code);
        if (!glyph)
            continue;
        // The offsets run from the image's top-left corner to the pen. With the pen at (100, 50)
        // and offsets 2 and 9 the image starts at (98, 41).
        draw_glyph(target, glyph, x - glyph->x_offset, y - glyph->y_offset);
        x += glyph->advance;
    }
    return x;
}

// Handles the text line by line: measure, align, draw the shadow and then the text, and continue
// from the place and style the measuring ended with. The pen is an offset from the normal start
// position, both coming in and going out, so a second call with the same pen, font and rectangle
// goes on where the first stopped.
void draw_text(bitmap_data* bitmap, point2d* pen, const rectangle2d* rectangle,
               const rectangle2d* clip, int16_t font, int16_t style, const rgb_color* color,
               const char* text, uint16_t flags, uint16_t alpha)
{
    // These returns leave the pen as it was.
    const font_definition* definition = get_ready_font(font);
    if (!definition || !rectangle || !text)
        return;
    const int32_t margin = definition->margin;
    const int32_t ascent = definition->ascent;
    const int32_t descent = definition->descent;
    const int32_t spacing = ascent + descent + definition->leading;
    const int32_t width = rectangle->right - rectangle->left;
    const int32_t height = rectangle->bottom - rectangle->top;

    char copy[piece_buffer_size];
    // Only unwrapped text is shortened. The result may point into copy, which is why that buffer
    // lives as long as the whole function.
    if (!(flags & text_wrapped))
        text = truncate_text(font, style, text, width - margin, copy);

    const bool     from_bottom = flags & text_from_bottom;
    const int32_t  start_x = rectangle->left + margin;
    // From the bottom, the first line is the lowest and later ones stack above it. With bottom
    // 100, descent 4 and spacing 18 the baselines are 96, then 78.
    const int32_t  start_y = from_bottom ? rectangle->bottom - descent : rectangle->top + ascent;
    const uint16_t alignment = flags & (text_horizontally_centred | text_right_aligned);
    int32_t        end_x = start_x;
    int32_t        y = start_y;
    int32_t        position = 0;
    for (int32_t line_number = 0;; line_number++) {
        // The pen's x moves the first line only, as it continues an earlier call; its y, added
        // below, moves every line.
        int32_t x = start_x + (line_number == 0 && pen ? pen->x : 0);
        y = (from_bottom ? start_y - line_number * spacing : start_y + line_number * spacing) +
            (pen ? pen->y : 0);
        // Measured from the left-aligned x even when the line is aligned otherwise afterwards, so
        // the left margin and the pen also reduce the room for centred text.
        text_line line = measure_text_line(font, text, position, style, x, rectangle->right,
                                           flags & text_wrapped);
        // Alignment replaces x and with it the pen's offset. A 40 wide line in a rectangle 100
        // wide starts 30 from its left side. With both alignment flags set neither case matches
        // and the line stays at the left.
        if (alignment == text_horizontally_centred)
            x = rectangle->left + (width - line.width) / 2;
        else if (alignment == text_right_aligned)
            x = rectangle->left + width - line.width - margin;
        // Replaces the y computed above, pen offset included. With top 0, height 40, ascent 12 and
        // descent 4 the baseline is 12 + 24 / 2 = 24.
        if (flags & text_vertically_centred)
            y = rectangle->top + ascent + (height - descent - ascent) / 2;

        // Holds for a line that is skipped below, so the pen then ends where that line would have
        // begun.
        end_x = x;
        // The baseline alone decides: a line that starts above the bottom is drawn and clipped
        // there.
        if (!(flags & text_skip_bottom_lines) || y < rectangle->bottom) {
            // The shadow is drawn first so that the text covers it. Its rectangle moves by the
            // same pixel, or the shadow would lose its last column and row at the rectangle's
            // edge.
            if (flags & text_shadowed) {
                rectangle2d shadow_rectangle = *rectangle;
                shadow_rectangle.left++, shadow_rectangle.right++;
                shadow_rectangle.top++, shadow_rectangle.bottom++;
                if (line_observer)
                    line_observer(text + line.start, line.length, x + 1, y + 1, true);
                draw_text_run(bitmap, x + 1, y + 1, shadow_rectangle, clip, font, style, &rgb_black,
                              text, line.start, line.length, alpha);
            }
            if (line_observer)
                line_observer(text + line.start, line.length, x, y, false);
            end_x = draw_text_run(bitmap, x, y, *rectangle, clip, font, style, color, text,
                                  line.start, line.length, alpha);
        }
        // The style goes along with the position, so a style code on one line stays in force on
        // the next.
        position = line.next_start;
        style = line.next_style;
        if (line.ends_text)
            break;
    }
    // Written back relative to the start position, the form in which the pen came in, and clamped
    // because the sums are 32-bit while the pen is stored in 16.
    if (pen) {
        pen->x = clamp_to_16_bits(end_x - start_x);
        pen->y = clamp_to_16_bits(y - start_y);
    }
}
