#include "tags/string_lists.h"

#include <cstring>

#include "base/errors.h"
#include "base/memory_blocks.h"
#include "base/text_characters.h"
#include "tags/definitions.h"
#include "tags/local_tags.h"
#include "tags/tag_tables.h"

static constexpr const char* string_lists_source = "string_lists";

// The records live only in memory (the loader builds them from the tag's
// text), so they hold real pointers; each group's size is its record's.
struct string_definition
{
    int16_t length;
    char*   text;
};

struct string_list_definition
{
    int16_t count;
    int32_t unused;
    char*   text;    // the tag's text, separators replaced by NULs
    char**  entries; // count pointers into text
};

static definition_group string_group = {.name = "string",
                                        .group_code = 'text',
                                        .version = 1,
                                        .maximum_count = 32,
                                        .definition_size = sizeof(string_definition)};

static definition_group string_list_group = {.name = "string list",
                                             .group_code = 'stli',
                                             .version = 1,
                                             .maximum_count = 128,
                                             .definition_size = sizeof(string_list_definition)};

void register_string_definitions()
{
    register_definition_group(&string_group);
    register_definition_group(&string_list_group);
}

void begin_string_definitions()
{
    begin_definition_group(&string_group);
    begin_definition_group(&string_list_group);
}

// The record of a slot, holes included: their text is still ours to free.
static string_definition* get_string_record(int16_t slot)
{
    return reinterpret_cast<string_definition*>(string_group.definitions) + slot;
}

static string_list_definition* get_list_record(int16_t slot)
{
    return reinterpret_cast<string_list_definition*>(string_list_group.definitions) + slot;
}

static void free_string_list(string_list_definition* list)
{
    free_and_clear_block(&list->text);
    free_and_clear_block(&list->entries);
    list->count = 0;
}

void dispose_string_definitions()
{
    for (int16_t slot = 0; slot < string_group.loaded_count; slot++)
        free_and_clear_block(&get_string_record(slot)->text);
    for (int16_t slot = 0; slot < string_list_group.loaded_count; slot++)
        free_string_list(get_list_record(slot));
    end_definition_group(&string_group);
    end_definition_group(&string_list_group);
}

static bool is_line_end(int32_t code)
{
    return code == '\0' || code == '\r' || code == '\n';
}

// Splits a 'stli' text of size bytes (NUL behind them): every NUL, carriage
// return and line feed byte ends an entry, and every run of other bytes is
// one. With entries null it only counts; otherwise it fills entries and puts
// NULs in place of the separators.
static int32_t split_list_text(char* text, int32_t size, char** entries)
{
    int32_t count = 0;
    bool    in_entry = false;
    for (int32_t position = 0; position < size; position++) {
        if (is_line_end(text[position])) {
            if (entries)
                text[position] = '\0';
            in_entry = false;
        } else if (!in_entry) {
            if (entries)
                entries[count] = text + position;
            count++;
            in_entry = true;
        }
    }
    return count;
}

// Splits a 'ditl' text the same way character by character, but every line
// end ends an entry, empty or not, and so does the NUL behind the text. The
// style code '|r' (either case) inside an entry becomes a line break.
static int32_t split_dialog_text(char* text, int32_t size, char** entries)
{
    int32_t count = 0;
    int32_t start = 0;
    for (int32_t position = 0; position <= size;) {
        int32_t at = position;
        int32_t code = get_next_character(text, &position);
        if (is_line_end(code)) {
            if (entries) {
                text[at] = '\0';
                entries[count] = text + start;
            }
            count++;
            start = position;
            if (at == size)
                break;
        } else if (entries && (code == ('|' << 8 | 'r') || code == ('|' << 8 | 'R'))) {
            text[at] = '\r';
            text[at + 1] = '\n';
        }
    }
    return count;
}

// The whole data of the tag with a NUL behind it, in a new block; null after
// a report.
static char* read_string_text(int32_t tag_index, int32_t* size_out)
{
    tag_info info;
    if (!get_tag_info(tag_index, &info))
        return nullptr;
    int32_t size = info.size;
    char*   text = static_cast<char*>(allocate_block(int64_t{size} + 1));
    if (!text) {
        report_error(error_out_of_memory, string_lists_source, __LINE__,
                     "couldn't allocate #%d bytes for string", size + 1);
        return nullptr;
    }
    if (!tag_file_read(tag_index, 0, size, text)) {
        report_error(error_file_read, string_lists_source, __LINE__,
                     "couldn't read string data for %s.", info.name);
        free_block(text);
        return nullptr;
    }
    text[size] = '\0';
    *size_out = size;
    return text;
}

// Lengths and counts are 16-bit: a longer text is refused, not cut short.
static bool check_string_count(int32_t count, const char* what, int32_t tag_index)
{
    if (count <= INT16_MAX)
        return true;
    report_error(error_data_corrupted, string_lists_source, __LINE__, "%s '%s' is too long (#%d).",
                 what, get_tag_name(tag_index), static_cast<int>(count));
    return false;
}

static int16_t add_text_string(tag tag_id, int32_t tag_index, char* text)
{
    int32_t length = static_cast<int32_t>(std::strlen(text));
    int16_t slot = -1;
    if (check_string_count(length, "string", tag_index)) {
        const string_definition record = {static_cast<int16_t>(length), text};
        slot = add_definition(&string_group, tag_id, &record);
    }
    if (slot == -1)
        free_block(text);
    return slot;
}

static int16_t add_string_list(tag group_code, tag tag_id, int32_t tag_index, char* text,
                               int32_t size)
{
    auto                   split = group_code == 'ditl' ? split_dialog_text : split_list_text;
    string_list_definition record = {0, 0, text, nullptr};
    int32_t                count = split(text, size, nullptr);
    int16_t                slot = -1;
    if (check_string_count(count, "string list", tag_index)) {
        record.count = static_cast<int16_t>(count);
        record.entries =
            static_cast<char**>(allocate_block(int64_t{count} * int64_t{sizeof(char*)}));
        if (!record.entries)
            report_error(error_out_of_memory, string_lists_source, __LINE__,
                         "couldn't allocate #%d bytes for index_table",
                         static_cast<int>(count * sizeof(char*)));
        else {
            split(text, size, record.entries);
            slot = add_definition(&string_list_group, tag_id, &record);
        }
    }
    if (slot == -1)
        free_string_list(&record);
    return slot;
}

// The loader both groups share: the slot already holding the tag id, or the
// tag read and split into a new slot; -1 after a report.
static int16_t load_string_tag(definition_group* group, tag group_code, tag tag_id)
{
    if (tag_id == NONE_TAG)
        return -1;
    int16_t slot = find_definition_index(group, tag_id);
    if (slot != -1)
        return slot;
    int32_t tag_index = find_tag(group_code, tag_id);
    if (tag_index == -1) {
        report_error(error_file_read, string_lists_source, __LINE__,
                     "couldn't read tag header for string '%s'.", tag_to_string(tag_id));
        return -1;
    }
    int32_t size = 0;
    char*   text = read_string_text(tag_index, &size);
    if (!text)
        return -1;
    return group_code == 'text' ? add_text_string(tag_id, tag_index, text)
                                : add_string_list(group_code, tag_id, tag_index, text, size);
}

int16_t load_text_string(tag tag_id)
{
    return load_string_tag(&string_group, 'text', tag_id);
}

const char* get_text_string(int16_t slot, int16_t* length_out)
{
    const auto* record = static_cast<const string_definition*>(get_definition(&string_group, slot));
    if (length_out)
        *length_out = record ? record->length : 0;
    return record ? record->text : "";
}

int16_t load_string_list(tag tag_id)
{
    return load_string_tag(&string_list_group, 'stli', tag_id);
}

int16_t load_optional_string_list(tag tag_id)
{
    if (tag_id == NONE_TAG || find_tag('stli', tag_id) == -1)
        return -1;
    return load_string_list(tag_id);
}

int16_t load_dialog_string_list(tag tag_id)
{
    if (tag_id == NONE_TAG || find_tag('ditl', tag_id) == -1)
        return -1;
    return load_string_tag(&string_list_group, 'ditl', tag_id);
}

static const string_list_definition* get_loaded_list(int16_t list)
{
    return static_cast<const string_list_definition*>(get_definition(&string_list_group, list));
}

int16_t count_string_list(int16_t list)
{
    const string_list_definition* record = get_loaded_list(list);
    return record ? record->count : 0;
}

const char* get_string_list_text(int16_t list, int32_t entry)
{
    const string_list_definition* record = get_loaded_list(list);
    return record && entry >= 0 && entry < record->count ? record->entries[entry] : "";
}

void unload_string_list(int16_t list)
{
    if (!get_loaded_list(list))
        return;
    if (remove_definition(&string_list_group, list))
        free_string_list(get_list_record(list));
}

void detach_string_list(int16_t list)
{
    detach_definition(&string_list_group, list);
}
