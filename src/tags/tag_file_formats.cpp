/*
 * Describes how tag files are laid out and how tags are named: byte-swap tables for three stored
 * records, region arithmetic, the table of tag groups, and the rules that turn free text into
 * names and ids. The group lookups all walk one table through next_tag_group, and
 * is_exact_tag_name judges a name by running sanitize_tag_name on a copy. Nothing here keeps state
 * that changes between calls.
 */
#include "tags/tag_file_formats.h"

#include <cstring>

#include "base/text_characters.h"
#include "tags/tag_tables.h"

// A plain number skips that many bytes, as for text and one-byte fields. Fields and skips must add
// up to sizeof(tag_header), here 2+2+32+8+12+2+2+4 = 64, so a change to the struct needs the same
// change here.
static const byte_swap_code tag_header_codes[] = {
    _begin_bs_array, 1,
    _2byte, 2,                              // identifier; flags, file type
    32,                                     // name
    _4byte, _4byte,                         // group, tag id
    _4byte, _4byte, _4byte,                 // data offset, data size, user data
    _2byte, 2,                              // version; kind, file index
    _4byte,                                 // signature
    _end_bs_array};

static const byte_swap_code tag_file_header_codes[] = {
    _begin_bs_array, 1,
    _2byte, _2byte,                         // type, number
    32, 64,                                 // name, url
    _2byte, _2byte,                         // entry point count, tag count
    _4byte, _4byte, _4byte, _4byte,         // data checksum, flags, file size, header checksum
    _4byte, _4byte,                         // reserved, signature
    _end_bs_array};

static const byte_swap_code tag_file_entry_point_codes[] = {
    _begin_bs_array, 1,
    _4byte, 8, _4byte,                      // tag id, reserved, user data
    32, 64,                                 // name, description
    _end_bs_array};

const byte_swap_definition tag_header_definition = {"tag_header", sizeof(tag_header),
                                                    tag_header_codes};
const byte_swap_definition tag_file_header_definition = {"tag_file_header",
                                                         sizeof(tag_file_header),
                                                         tag_file_header_codes};
const byte_swap_definition tag_file_entry_point_definition = {
    "tag_file_entry_point", sizeof(tag_file_entry_point), tag_file_entry_point_codes};

// Adds up the regions before the wanted one, which must be 0 to 3. With 1 entry point and 10 tags,
// the tag headers start at 128 + 112 = 240 and the data at 240 + 640 = 880; a file_size of 1000
// leaves 120 bytes of data. A file_size below the data offset gives a negative size.
void get_tag_file_region(const tag_file_header* header, int16_t region, int64_t* offset_out,
                         int64_t* size_out)
{
    const int64_t sizes[] = {sizeof(tag_file_header),
                             int64_t{header->entry_point_count} * int64_t{sizeof(tag_file_entry_point)},
                             int64_t{header->tag_count} * int64_t{sizeof(tag_header)}};
    int64_t offset = 0;
    for (int16_t before = 0; before < region; before++)
        offset += sizes[before];
    *offset_out = offset;
    *size_out = region == tag_file_data_region ? int64_t{header->file_size} - offset
                                               : sizes[region];
}

// Ended by a row with a null folder.
static const tag_group tag_groups[] = {
    {"ambient sounds", 0, 'amso', 1, 0},
    {"artifacts", 1, 'arti', 1, 0},
    {"collection references", 0, 'core', 1, 0},
    {"collections", 1, '.256', 4, 2},
    {"dialog string lists", 0, 'ditl', 1, 3},
    {"dialogs", 0, 'bina', 1, 0},
    {"fonts", 0, 'font', 1, 3},
    {"geometries", 1, 'geom', 1, 1},
    {"interface", 0, 'inte', 1, 0},
    {"lightning", 1, 'ligh', 1, 0},
    {"local physics", 0, 'phys', 1, 0},
    {"local projectile groups", 0, 'lpgr', 1, 0},
    {"media types", 1, 'medi', 1, 0},
    {"mesh effect", 1, 'meef', 1, 0},
    {"mesh lighting", 0, 'meli', 1, 0},
    {"meshes", 1, 'mesh', 11, 0},
    {"models", 1, 'mode', 4, 0},
    {"model animations", 1, 'anim', 1, 0},
    {"monsters", 1, 'mons', 1, 0},
    {"objects", 1, 'obje', 1, 0},
    {"observer constants", 0, 'obpc', 1, 0},
    {"particle systems", 1, 'part', 1, 0},
    {"preferences", 2, 'pref', 1, 0},
    {"projectile groups", 1, 'prgr', 1, 0},
    {"projectiles", 1, 'proj', 1, 0},
    {"recordings", 6, 'reco', 3, 0},
    {"saved games", 6, 'save', 3, 0},
    {"scenery", 1, 'scen', 2, 0},
    {"sound lists", 0, 'soli', 1, 0},
    {"sounds", 0, 'soun', 1, 0},
    {"string lists", 0, 'stli', 1, 3},
    {"text", 0, 'text', 1, 0},
    {"templates", 0, 'temp', 1, 0},
    {"units", 1, 'unit', 1, 0},
    {"wind", 1, 'wind', 1, 0},
    {"connectors", 1, 'conn', 1, 0},
    {"preloaded data", 0, 'prel', 1, 0},
    {"formations", 0, 'form', 1, 0},
    {nullptr, 0, 0, 0, 0}};

const tag_group* get_tag_group_definition(tag group)
{
    for (const tag_group* row = next_tag_group(nullptr); row; row = next_tag_group(row))
        if (row->group == group)
            return row;
    return nullptr;
}

const tag_group* next_tag_group(const tag_group* row)
{
    const tag_group* next = row ? row + 1 : tag_groups;
    // The end row is turned into null here, so a caller is never given it and cannot step past the
    // table from it.
    return next->folder_name ? next : nullptr;
}

uint32_t get_tag_group_flags(tag group)
{
    const tag_group* row = get_tag_group_definition(group);
    return row ? row->flags : 0;
}

bool sanitize_tag_name(char* name)
{
    constexpr int32_t name_size = maximum_tag_name_length + 1;
    static const char forbidden[] = "\\/|\"<>*?:";
    bool    changed = false;
    int32_t end_of_kept_text = 0; // behind the last character that is no "." or blank
    int32_t position = 0;
    while (position < name_size && name[position]) {
        // The second byte of a character is only looked at inside the name.
        int32_t length =
            position + 1 < name_size && is_two_byte_character(name + position) ? 2 : 1;
        // One byte must stay free for the NUL. A two-byte character starting at index 30 would
        // take it, so it is dropped whole rather than halved.
        if (position + length >= name_size) {
            changed = true;
            break;
        }
        char& character = name[position];
        // Two-byte characters are passed over, as a byte inside one can equal a forbidden
        // character. strchr would also match a NUL, but the loop ends before one gets here.
        if (length == 1 && std::strchr(forbidden, character)) {
            character = '_';
            changed = true;
        }
        if (length == 2 || (character != '.' && character != ' '))
            end_of_kept_text = position + length;
        position += length;
    }
    // Cuts trailing dots and blanks without setting changed: "a.b. ." becomes "a.b", and a name of
    // nothing else becomes empty. The index is at most 31, so the NUL stays inside the buffer.
    name[end_of_kept_text] = '\0';
    return changed;
}

bool is_exact_tag_name(const char* name)
{
    char cleaned[maximum_tag_name_length + 1];
    // The bounded length looks at no more than 32 bytes, so a name without a NUL there is refused
    // before strcmp runs on it.
    int32_t length = bounded_string_length(name, maximum_tag_name_length + 1);
    if (length == 0 || length > maximum_tag_name_length)
        return false;
    copy_string(cleaned, name, sizeof cleaned);
    // Both tests are needed: "map." loses its dot with no change reported, and only the comparison
    // notices.
    return !sanitize_tag_name(cleaned) && std::strcmp(cleaned, name) == 0;
}

// Later words overwrite the tail of earlier ones: "Dark Forest Map" gives "dark", then "dafo",
// then "dafm". A name made only of separators gives four blanks.
tag make_tag_id_from_name(const char* name)
{
    static const char separators[] = " \t\n()[]{}?!:;-";
    unsigned char     id[4] = {' ', ' ', ' ', ' '};
    char              words[maximum_tag_name_length + 1];
    copy_string(words, name, sizeof words);
    lowercase_string(words);

    // The first word fills positions 0-3, the second 2-3, the third 3.
    const char* cursor = words;
    for (int32_t position = 0; position <= 3;) {
        cursor += std::strspn(cursor, separators);
        size_t length = std::strcspn(cursor, separators);
        if (length == 0)
            break;
        size_t copied = length < size_t(4 - position) ? length : size_t(4 - position);
        std::memcpy(id + position, cursor, copied);
        cursor += length;
        position = position + 1 < 2 ? 2 : position + 1;
    }
    // The bytes are unsigned so that values above 127 do not spread sign bits. The first one goes
    // on top: "dafm" gives 0x6461666D.
    return static_cast<tag>((uint32_t{id[0]} << 24) | (uint32_t{id[1]} << 16) |
                            (uint32_t{id[2]} << 8) | id[3]);
}
