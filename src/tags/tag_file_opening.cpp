/*
 * Builds the set of open tag files and keeps one signature over their checksums. Opening takes the
 * base files first, then the patches, which it finds only among the plug-in rows, and last the
 * local tags; a plug-in scan fills those rows and the entry point rows, so a patch has to be
 * listed before it can be opened. The static state holds the base and patch parts of the signature
 * apart, so that one can be recomputed without the other. The lists of plug-ins, maps and required
 * plug-ins are read from the same rows, and a game plug-in is remembered by its slot and row.
 */
#include "tags/tag_file_opening.h"

#include <cstdio>
#include <cstring>

#include "base/errors.h"
#include "base/memory_blocks.h"
#include "base/packed_streams.h"
#include "network/vosk_networking.h"
#include "tags/tag_files.h"
#include "tags/tag_tables.h"

// The index of a name is the base file number, which also indexes base_entry_points_read, so the
// two must stay in step.
static const char* const base_file_names[number_of_base_files] = {
    "small install", "medium install", "large install", "international small install",
    "international large install"};

// The order is the order of preference. find_base_file resumes a search by comparing the root
// values themselves, so they have to ascend in this order too, or a resumed search would pass over
// a root.
static const int16_t search_roots[] = {search_root_data_directory, search_root_unchanged,
                                       search_root_cdrom};

// The higher order wins in is_entry_point_hidden. A patch uses its own number, so patch 2 hides a
// base map of the same name, and the base map in turn hides one from a plug-in.
constexpr int16_t base_entry_point_order = 0;
constexpr int16_t plugin_entry_point_order = -1;

// Progress dialog operations.
enum : int16_t
{
    progress_dialog_open = 2,
    progress_dialog_set_value = 5,
    progress_dialog_redraw = 7
};
constexpr int32_t plugin_scan_progress_end = 32;

struct opening_state
{
    // Patches are counted from 2, so level 1 stands for the base files alone.
    int16_t  patch_level;
    uint32_t base_part;
    uint32_t patch_part;
    uint32_t signature;
    // Keeps a second opening of a base file from adding its maps again. Only
    // reset_tag_file_opening clears it; forget_opened_files leaves it as it is.
    bool     base_entry_points_read[number_of_base_files];
    int16_t  game_plugin_slot; // open-file slot, -1 none
    int32_t  game_plugin_row;  // -1 none
};

static const opening_state initial_opening_state = {1, 0, 0, 0, {}, -1, -1};
static opening_state       opening = initial_opening_state;

void reset_tag_file_opening()
{
    opening = initial_opening_state;
}

// Clears the two numbers without closing a file. A slot number kept after its file was closed
// would make close_game_plugin close whatever file had taken the slot since.
void forget_opened_files()
{
    opening.game_plugin_slot = -1;
    opening.game_plugin_row = -1;
}

// The same on every machine: the low 16 bits of the network version less a
// fixed amount, XOR a fixed mask.
static uint32_t get_signature_starting_value()
{
    // The subtraction wraps in 16 bits: version 0 gives 0xECA9, and the XOR turns that into
    // 0x496A. The upper half stays zero until file checksums are mixed in.
    uint16_t version = static_cast<uint16_t>(get_network_version());
    return static_cast<uint16_t>(version - 0x1357) ^ 0xA5C3u;
}

// Takes a bare row number, not a handle with the identifier in its upper half. A number outside
// the table gives null, so the public functions can pass on a caller's row unchecked.
static plugin_row* get_plugin_row(int32_t row)
{
    return row < 0 || row >= maximum_plugin_rows
               ? nullptr
               : static_cast<plugin_row*>(get_salted_array_element(get_plugin_table(), row));
}

// There is no range check here: callers pass a loop index below maximum_entry_point_rows or a
// handle that new_salted_array_element has just returned.
static entry_point_row* get_entry_point_row(int32_t row)
{
    return static_cast<entry_point_row*>(get_salted_array_element(get_entry_point_table(), row));
}

static void build_tag_file(file_specification* file, int16_t root, const char* folder,
                           const char* name)
{
    initialize_file_specification(file, root);
    append_folder_name(file, folder);
    set_file_name(file, name);
}

static void build_plugin_file(file_specification* file, const plugin_row* row)
{
    build_tag_file(file, row->search_root, "plugins", row->name);
}

// Adds the entry points of a file (region 1) as rows; a full table drops them.
static bool read_entry_points(file_specification* file, const tag_file_header* header,
                              int16_t plugin_index, int16_t order)
{
    int64_t offset;
    int64_t size;
    get_tag_file_region(header, tag_file_entry_point_region, &offset, &size);
    // A file without maps counts as read, so that add_plugin_row still keeps its row.
    if (size == 0)
        return true;
    tag_file_entry_point* records = static_cast<tag_file_entry_point*>(allocate_block(size));
    // The file is opened through a copy, so the new descriptor does not end up in the caller's
    // specification.
    file_specification    reading = *file;
    bool read = records && file_open(&reading, file_open_read) &&
                file_read_from_position(&reading, offset, size, records);
    // A read that fails after the file was opened passes here as well, so the descriptor is
    // released before the error is reported.
    if (reading.descriptor > 0)
        file_close(&reading);
    if (!read) {
        char path[maximum_file_path_length + 1];
        get_tag_file_path(file, path);
        report_error(error_data_corrupted, tag_files_source, __LINE__,
                     "couldn't read entry points from the monolithic file '%s'", path);
        if (records)
            free_block(records);
        return false;
    }
    // The records are in the file's byte order until this point; tag_id and user_data can't be
    // used before it.
    byte_swap_data(tag_file_entry_point_definition.name, records, sizeof *records,
                   header->entry_point_count, tag_file_entry_point_definition.codes);
    for (int32_t i = 0; i < header->entry_point_count; i++) {
        int32_t handle = new_salted_array_element(get_entry_point_table());
        // Rows made before the table filled up stay, and the result is still true, so the plug-in
        // is kept with part of its maps.
        if (handle == -1)
            break;
        entry_point_row* row = get_entry_point_row(handle);
        // The plug-in's row number, or -1 for base data. forget_plugins_without_files finds the
        // maps of a plug-in by it.
        row->plugin_index = plugin_index;
        row->order = order;
        row->tag_id = records[i].tag_id;
        row->user_data = records[i].user_data;
        copy_string(row->name, records[i].name, sizeof row->name);
        copy_string(row->description, records[i].description, sizeof row->description);
    }
    free_block(records);
    return true;
}

// The first root from first_root on that holds a sound base file of that
// name; -1 when none does.
static int16_t find_base_file(int32_t base_file, int16_t first_root, file_specification* file,
                              tag_file_header* header)
{
    for (int16_t root : search_roots) {
        if (root < first_root || !is_root_available(root))
            continue;
        build_tag_file(file, root, "tags", base_file_names[base_file]);
        // On success file and header describe the file found, and the callers use both without
        // checking again.
        if (check_monolithic_header(file, header) && header->type == tag_file_type_base_data)
            return root;
    }
    return -1;
}

static void open_base_file(int32_t base_file)
{
    file_specification file;
    tag_file_header    header;
    // A file with a sound header can still fail to register. The search then resumes at the next
    // root value, and the first copy that registers ends it, so one base file enters the signature
    // at most once.
    for (int16_t root = 0; (root = find_base_file(base_file, root, &file, &header)) != -1; root++) {
        if (!register_monolithic_file(&file, &header, false))
            continue;
        opening.base_part ^= header.data_checksum;
        if (!opening.base_entry_points_read[base_file])
            read_entry_points(&file, &header, -1, base_entry_point_order);
        opening.base_entry_points_read[base_file] = true;
        return;
    }
}

static bool is_patch_row(const plugin_row* row, int16_t number)
{
    return row && row->is_patch && row->number == number;
}

static bool is_plugin_file_open(const plugin_row* row)
{
    // Name and checksum together identify a file, so one with the same name but other contents
    // doesn't count as open.
    return find_open_tag_file(row->name, row->data_checksum) != -1;
}

// Opens the plug-in or patch file of a row; its open-file slot, or -1.
static int16_t open_plugin_file(const plugin_row* row)
{
    file_specification file;
    tag_file_header    header;
    build_plugin_file(&file, row);
    if (!check_monolithic_header(&file, &header) || !register_monolithic_file(&file, &header, false))
        return -1;
    // Registration tells only success or failure, so the slot is looked up afterwards by the row's
    // name and checksum.
    return find_open_tag_file(row->name, row->data_checksum);
}

// Every patch numbered 2 to level goes into the patch part of the signature
// and is opened; a file already open stays as it is.
static bool open_patches(int16_t level)
{
    // The first pass collects checksums and looks for gaps before anything is opened. With patches
    // 2 and 4 listed and level 4, number 3 is not found, and neither the signature nor the open
    // files change.
    uint32_t patch_part = 0;
    for (int16_t number = 2; number <= level; number++) {
        bool found = false;
        for (int32_t row = 0; row < maximum_plugin_rows; row++)
            if (const plugin_row* patch = get_plugin_row(row); is_patch_row(patch, number)) {
                // Each row with this number counts, also when two different files share it. XOR
                // gives the same result in any order, so machines that found the files in another
                // order still agree.
                patch_part ^= patch->data_checksum;
                found = true;
            }
        if (!found)
            return false;
    }
    // Set before the files are opened, so the signature covers the whole level even when a patch
    // then fails to open.
    opening.patch_part = patch_part;
    opening.signature = opening.base_part ^ patch_part;
    bool opened = true;
    for (int16_t number = 2; number <= level; number++)
        for (int32_t row = 0; row < maximum_plugin_rows; row++) {
            const plugin_row* patch = get_plugin_row(row);
            // One patch that fails does not end the loop: the others are still tried, and only the
            // result turns false.
            if (is_patch_row(patch, number) && !is_plugin_file_open(patch) &&
                open_plugin_file(patch) == -1)
                opened = false;
        }
    return opened;
}

bool open_tag_files(int16_t patch_level)
{
    close_tag_files();
    if (!allocate_read_ahead_buffer())
        return false;
    // The latest level comes from the rows listed so far, so -1 itself is never stored. Without a
    // patch 2 the level is 1 and open_patches has nothing to open.
    opening.patch_level = patch_level == -1 ? get_latest_patch_number() : patch_level;
    opening.base_part = get_signature_starting_value();
    for (int32_t base_file = 0; base_file < number_of_base_files; base_file++)
        open_base_file(base_file);
    // open_patches returns early on a gap without touching these values, so they are first set to
    // those of an installation without patches; otherwise the patch part of the opening before
    // would remain.
    opening.patch_part = 0;
    opening.signature = opening.base_part;
    if (!open_patches(opening.patch_level))
        return false;
    scan_local_tags();
    return true;
}

int16_t get_tag_files_patch_level()
{
    return opening.patch_level;
}

static bool has_patch(int16_t number)
{
    for (int32_t row = 0; row < maximum_plugin_rows; row++)
        if (is_patch_row(get_plugin_row(row), number))
            return true;
    return false;
}

int16_t get_latest_patch_number()
{
    int16_t number = 1;
    // Counting stops at the first gap: with patches 2, 3 and 5 the result is 3. The bound keeps
    // number + 1 within 16 bits.
    while (number < INT16_MAX && has_patch(static_cast<int16_t>(number + 1)))
        number++;
    return number;
}

uint32_t get_patch_checksum(int16_t number)
{
    // When several patches share a number the first row answers, although open_patches puts all of
    // them into the signature.
    for (int32_t row = 0; row < maximum_plugin_rows; row++)
        if (const plugin_row* patch = get_plugin_row(row); is_patch_row(patch, number))
            return patch->data_checksum;
    return 0;
}

static void build_plugins_folder(file_specification* folder, int16_t root)
{
    initialize_file_specification(folder, root);
    append_folder_name(folder, "plugins");
}

// Counts every file found, tag file or not, just as scan_plugin_folder does when it moves the bar.
// The two have to agree for the bar to end at its full value.
static int32_t count_plugin_files(int16_t root)
{
    file_specification folder;
    file_specification file;
    build_plugins_folder(&folder, root);
    int32_t count = 0;
    if (is_root_available(root) && begin_find_files(&folder))
        while (find_files_next(&file))
            count++;
    return count;
}

// A rescan finds the files listed before again; they keep their rows, so
// that no patch counts twice in the signature.
static bool is_plugin_listed(const tag_file_header* header)
{
    for (int32_t row = 0; row < maximum_plugin_rows; row++) {
        const plugin_row* listed = get_plugin_row(row);
        // The same file in both plug-in folders matches here too, so the copy scanned first keeps
        // the row and its search root.
        if (listed && listed->data_checksum == header->data_checksum &&
            case_insensitive_compare(listed->name, header->name) == 0)
            return true;
    }
    return false;
}

static void add_plugin_row(file_specification* file, int16_t root)
{
    tag_file_header header;
    // A file of another type, such as base data or a cache, is passed over without a report even
    // when it lies in the folder.
    if (!check_monolithic_header(file, &header) ||
        (header.type != tag_file_type_plugin && header.type != tag_file_type_patch) ||
        !register_monolithic_file(file, &header, true) || is_plugin_listed(&header))
        return;
    int32_t handle = new_salted_array_element(get_plugin_table());
    if (handle == -1)
        return;
    bool    is_patch = header.type == tag_file_type_patch;
    int16_t order = is_patch ? header.number : plugin_entry_point_order;
    // read_entry_points gives false only before it has made an entry point row, so deleting the
    // plug-in row is all that has to be undone.
    if (!read_entry_points(file, &header, static_cast<int16_t>(handle & 0xFFFF), order)) {
        delete_salted_array_element(get_plugin_table(), handle);
        return;
    }
    // The low 16 bits of the handle are the row number; with the identifier still in the upper
    // half it could fall outside the range get_plugin_row accepts.
    plugin_row* row = get_plugin_row(handle & 0xFFFF);
    row->number = header.number;
    // build_plugin_file later makes the path from this name and the search root, so a file has to
    // lie in the folder under its header's name to be opened.
    copy_string(row->name, header.name, sizeof row->name);
    copy_string(row->url, header.url, sizeof row->url);
    row->data_checksum = header.data_checksum;
    row->game_changing = (header.flags & tag_file_game_changing_flag) != 0;
    row->is_patch = is_patch;
    row->has_entry_points = header.entry_point_count != 0;
    row->search_root = root;
}

static void scan_plugin_folder(int16_t root, int32_t* files_taken, int32_t file_count)
{
    file_specification folder;
    file_specification file;
    build_plugins_folder(&folder, root);
    if (is_root_available(root) && begin_find_files(&folder))
        while (find_files_next(&file)) {
            ++*files_taken;
            // Integer division: with 3 files the bar goes to 10, 21 and 32. The divisor is never
            // 0, because rescan_plugins returns early on an empty count.
            update_progress_dialog(progress_dialog_set_value, nullptr,
                                   *files_taken * plugin_scan_progress_end / file_count);
            update_progress_dialog(progress_dialog_redraw, nullptr, 0);
            add_plugin_row(&file, root);
        }
    // Runs after each folder with the level reached so far. A patch 3 from the first folder is
    // opened only once a patch 2 is listed, which may happen in the second.
    open_patches(get_latest_patch_number());
}

void rescan_plugins()
{
    int32_t file_count = count_plugin_files(search_root_unchanged) +
                         count_plugin_files(search_root_data_directory);
    // With no files at all the dialog is not opened, and the patches and the signature stay as
    // they were.
    if (file_count == 0)
        return;
    update_progress_dialog(progress_dialog_open, nullptr, 0);
    int32_t files_taken = 0;
    scan_plugin_folder(search_root_unchanged, &files_taken, file_count);
    scan_plugin_folder(search_root_data_directory, &files_taken, file_count);
}

void forget_plugins_without_files()
{
    for (int32_t row = 0; row < maximum_plugin_rows; row++) {
        const plugin_row* plugin = get_plugin_row(row);
        if (!plugin)
            continue;
        file_specification file;
        tag_file_header    header;
        build_plugin_file(&file, plugin);
        // The test is a header check, so a file that is present but damaged loses its row as well.
        if (check_monolithic_header(&file, &header))
            continue;
        // Entry points name their plug-in by row number alone, so any left behind would seem to
        // belong to the next plug-in that gets this row. Those of the base data have -1 and never
        // match.
        for (int32_t point = 0; point < maximum_entry_point_rows; point++)
            if (const entry_point_row* entry = get_entry_point_row(point);
                entry && entry->plugin_index == row)
                delete_salted_array_element(get_entry_point_table(),
                                            point | (int32_t{entry->identifier} << 16));
        // Deleting takes a full handle, put together here from row and identifier: row 3 with
        // identifier 5 gives 0x50003.
        delete_salted_array_element(get_plugin_table(), row | (int32_t{plugin->identifier} << 16));
    }
}

bool get_plugin_info(int32_t row, plugin_info* out)
{
    const plugin_row* plugin = get_plugin_row(row);
    if (!plugin)
        return false;
    // Clearing the whole struct keeps the URL empty and leaves no old bytes behind the name. For
    // an unknown row the function has returned by now with out untouched.
    std::memset(out, 0, sizeof *out);
    copy_string(out->name, plugin->name, sizeof out->name);
    out->game_changing = plugin->game_changing;
    out->is_patch = plugin->is_patch;
    out->has_entry_points = plugin->has_entry_points;
    return true;
}

int32_t list_plugins(plugin_info* out)
{
    int32_t     count = 0;
    // Takes the results when out is null, so counting and filling use the same test. Positions in
    // out are not row numbers: with rows 0 and 2 in use, row 2 goes to out[1].
    plugin_info unused;
    for (int32_t row = 0; row < maximum_plugin_rows; row++)
        if (get_plugin_info(row, out ? &out[count] : &unused))
            count++;
    return count;
}

void close_game_plugin()
{
    // With slot -1 there is no file of its own to close: the plug-in was open already when the
    // game asked for it, or it didn't open.
    if (opening.game_plugin_slot != -1)
        close_open_tag_file(opening.game_plugin_slot);
    opening.game_plugin_slot = -1;
    opening.game_plugin_row = -1;
}

void open_game_plugin(int32_t row)
{
    const plugin_row* plugin = get_plugin_row(row);
    if (!plugin)
        return;
    if (opening.game_plugin_row != row)
        close_game_plugin();
    // A file that is already open keeps the slot at -1, so that close_game_plugin later leaves it
    // open.
    if (!is_plugin_file_open(plugin))
        opening.game_plugin_slot = open_plugin_file(plugin);
    // The row is kept even when opening failed. A repeated call for it then skips the closing and
    // tries the file again.
    opening.game_plugin_row = row;
}

// Of several sources of one map the highest order wins; of equal orders the
// first row, so that such a map is still listed once.
static bool is_entry_point_hidden(int32_t row, const entry_point_row* entry)
{
    // Two plug-in maps of one name in rows 4 and 7 both have order -1: row 4 hides row 7 but not
    // the reverse, so exactly one is listed. A rival hides others even when it is hidden itself.
    for (int32_t other = 0; other < maximum_entry_point_rows; other++) {
        const entry_point_row* rival = get_entry_point_row(other);
        if (!rival || other == row || rival->order < entry->order ||
            (rival->order == entry->order && other > row))
            continue;
        if (case_insensitive_compare(rival->name, entry->name) == 0 ||
            case_insensitive_compare(rival->description, entry->description) == 0)
            return true;
    }
    return false;
}

int32_t list_entry_points(entry_point_info* out)
{
    int32_t count = 0;
    for (int32_t row = 0; row < maximum_entry_point_rows; row++) {
        const entry_point_row* entry = get_entry_point_row(row);
        if (!entry || is_entry_point_hidden(row, entry))
            continue;
        if (out) {
            // The index is the running count of visible maps, which also advances when out is
            // null, so a counting call gives exactly the room the filling call needs.
            entry_point_info& info = out[count];
            std::memset(&info, 0, sizeof info);
            info.plugin_index = entry->plugin_index;
            copy_string(info.description, entry->description, sizeof info.description);
            info.tag_id = entry->tag_id;
            info.user_data = entry->user_data;
            copy_string(info.name, entry->name, sizeof info.name);
        }
        count++;
    }
    return count;
}

// One 2-byte and one 4-byte value are the only numbers in the list. Encoding and decoding share
// these definitions, so both sides convert them alike.
static const byte_swap_code plugin_count_codes[] = {_begin_bs_array, 1, _2byte, _end_bs_array};
static const byte_swap_code plugin_checksum_codes[] = {_begin_bs_array, 1, _4byte, _end_bs_array};
static const byte_swap_definition plugin_count_definition = {"required plug-in count",
                                                             sizeof(int16_t), plugin_count_codes};
static const byte_swap_definition plugin_checksum_definition = {
    "required plug-in checksum", sizeof(uint32_t), plugin_checksum_codes};

int32_t encode_required_plugins(const int16_t* rows, int32_t count, void* buffer)
{
    std::memset(buffer, 0, required_plugin_list_size);
    packed_stream stream;
    begin_packing(&stream, buffer, required_plugin_list_size);
    int16_t stored_count = static_cast<int16_t>(count);
    // The narrowed count is packed only after the full one has proved to lie between 0 and 16, so
    // nothing is lost by narrowing.
    bool    packed = count >= 0 && count <= maximum_required_plugin_count &&
                  pack_array(&stream, &stored_count, 1, sizeof stored_count, &plugin_count_definition);
    for (int32_t i = 0; packed && i < count; i++) {
        const plugin_row* plugin = get_plugin_row(rows[i]);
        // decode_required_plugins unpacks checksum, name and URL in this order; a change here has
        // to be made there too. The first failure ends the loop through packed.
        packed = plugin &&
                 pack_array(&stream, &plugin->data_checksum, 1, sizeof plugin->data_checksum,
                            &plugin_checksum_definition) &&
                 pack_string(&stream, plugin->name, maximum_tag_name_length) &&
                 pack_string(&stream, plugin->url, sizeof plugin->url - 1);
    }
    if (packed)
        return stream.position;
    // Wipes what was packed before the failure, so the caller is not left with half a list.
    std::memset(buffer, 0, required_plugin_list_size);
    report_error(error_array_full, tag_files_source, __LINE__,
                 "the #%d required plug-ins don't fit in a list of #%d bytes", count,
                 required_plugin_list_size);
    return -1;
}

int32_t measure_required_plugins(const int16_t* rows, int32_t count)
{
    int32_t length = sizeof(int16_t);
    for (int32_t i = 0; i < count; i++) {
        const plugin_row* plugin = get_plugin_row(rows[i]);
        if (!plugin)
            return -1;
        // Must add up to what encode_required_plugins packs. A plug-in "Siege" with URL "a.com"
        // takes 4 + 6 + 6 bytes, so a list of it alone is 18 long with the count. The limits of 16
        // plug-ins and 512 bytes are not applied here.
        length += static_cast<int32_t>(sizeof plugin->data_checksum) +
                  bounded_string_length(plugin->name, maximum_tag_name_length) + 1 +
                  bounded_string_length(plugin->url, sizeof plugin->url - 1) + 1;
    }
    return length;
}

// The row of the plug-in with this checksum and name (any case), or -1.
static int16_t find_plugin_row(uint32_t data_checksum, const char* name)
{
    for (int32_t row = 0; row < maximum_plugin_rows; row++) {
        const plugin_row* plugin = get_plugin_row(row);
        if (plugin && plugin->data_checksum == data_checksum &&
            case_insensitive_compare(plugin->name, name) == 0)
            return static_cast<int16_t>(row);
    }
    return -1;
}

bool decode_required_plugins(int16_t* rows_out, int32_t* count_out, const void* list,
                             int32_t length, char* missing_text, int32_t missing_text_size)
{
    *count_out = 0;
    // Each missing plug-in is appended at the end of this text, found with strlen, so it has to
    // start out terminated.
    if (missing_text && missing_text_size > 0)
        missing_text[0] = '\0';
    if (length < 0 || length > required_plugin_list_size)
        return false;
    // Unpacking converts in place; the caller's list keeps its stored form.
    char copy[required_plugin_list_size];
    std::memcpy(copy, list, static_cast<size_t>(length));
    packed_stream stream;
    begin_unpacking(&stream, copy, static_cast<int16_t>(length));
    int16_t     count;
    const void* stored_count =
        unpack_array(&stream, 1, sizeof count, &plugin_count_definition);
    if (!stored_count)
        return false;
    std::memcpy(&count, stored_count, sizeof count);
    // Also keeps the writes to rows_out within its 16 places.
    if (count < 0 || count > maximum_required_plugin_count)
        return false;

    bool all_found = true;
    for (int16_t i = 0; i < count; i++) {
        uint32_t    checksum = 0;
        const void* stored_checksum =
            unpack_array(&stream, 1, sizeof checksum, &plugin_checksum_definition);
        const char* name = unpack_string(&stream, maximum_tag_name_length);
        const char* url = unpack_string(&stream, 63);
        if (stored_checksum)
            std::memcpy(&checksum, stored_checksum, sizeof checksum);
        // A field that did not unpack makes the plug-in unknown instead of ending the loop, so it
        // still gets its line in the missing text.
        int16_t row = stored_checksum && name && url ? find_plugin_row(checksum, name) : -1;
        if (row != -1) {
            // Known rows are stored without gaps: if the second of three is unknown, rows_out
            // holds two rows, count_out is 2 and the result is false.
            rows_out[(*count_out)++] = row;
            continue;
        }
        all_found = false;
        if (missing_text && missing_text_size > 0) {
            // snprintf always terminates, so used stays below the buffer size. In a full buffer of
            // 100 bytes used is 99, and the one byte left takes just the terminator.
            size_t used = std::strlen(missing_text);
            std::snprintf(missing_text + used, static_cast<size_t>(missing_text_size) - used,
                          "%s - http://%s\r", name ? name : "<unknown>", url ? url : "<unknown>");
        }
    }
    return all_found;
}

uint32_t get_tag_data_signature()
{
    return opening.signature;
}

void update_tag_data_signature()
{
    uint32_t base_part = get_signature_starting_value();
    for (int32_t base_file = 0; base_file < number_of_base_files; base_file++) {
        file_specification file;
        tag_file_header    header;
        // Only headers are read and nothing is registered. The first copy with a sound header
        // counts, and a base file that is not found adds nothing.
        if (find_base_file(base_file, search_root_data_directory, &file, &header) != -1)
            base_part ^= header.data_checksum;
    }
    opening.base_part = base_part;
    // The patch part is reused from the last run of open_patches, so patches are not looked for on
    // disk here.
    opening.signature = base_part ^ opening.patch_part;
}
