/*
 * Keeps a cache of the scenarios that can be played and implements the dialog controls that list
 * scenarios, tags and plug-ins, offer scenarios in a popup and preview a map's picture.
 * build_entry_point_cache must run first: it reads the map header of each entry point into one
 * static cache, on which the index and plug-in lookups and fill_entry_point_list depend.
 * fill_map_list instead takes its maps straight from the tag system and uses the cache just for
 * the plug-in index. The three list kinds share handle_row_list, which installs their drawing and
 * sorting procedures. Functions that take a dialog and an id first compare the control's handler
 * with the expected one, so a wrong id gives an empty result instead of a misread record.
 */
#include "interface/entry_points.h"

#include <cstdlib>
#include <cstring>

#include "base/errors.h"
#include "base/memory_blocks.h"
#include "interface/controls/choice_controls.h"
#include "interface/controls/list_control.h"
#include "interface/controls/standard_controls.h"
#include "interface/game_preferences.h"
#include "interface/input_controller_linux.h"
#include "interface/interface.h"
#include "interface/progress_dialog.h"
#include "render/drawing_primitives.h"
#include "render/fonts.h"
#include "shapes/collections.h"
#include "shapes/shading_tables.h"
#include "tags/tag_file_opening.h"
#include "tags/tag_files.h"
#include "world/mesh.h"

// The plug-in scan that opened the progress dialog owns the bar up to here.
static constexpr int32_t plugin_scan_progress_end = 32;
static constexpr int32_t progress_bar_end = 256;

// The two arrays run in parallel: filled[i] tells whether records[i] may be used. Entry points
// that were rejected keep their slot, so an index here equals the index in the listing the cache
// was built from.
struct entry_point_cache
{
    int16_t           count;
    entry_point_data* records;
    int32_t*          filled; // 1 where the record was filled
    // Set last, after the arrays are filled; the lookups test it before they touch the arrays.
    bool              built;
};

static entry_point_cache cache = {0, nullptr, nullptr, false};

// Group colours by the hundreds digit of the order number, 1 to 6.
static const rgb_color group_colors[6] = {
    {0x3d00, 0x4200, 0x9900, 0}, {0x8800, 0x1100, 0xb300, 0}, {0x8000, 0x4000, 0x5000, 0},
    {0x4000, 0x8000, 0x4700, 0}, {0x7700, 0x8000, 0x4000, 0}, {0x8000, 0x5e00, 0x4000, 0},
};

// ---- The cache ----

void free_entry_point_cache()
{
    // Runs before every build, after a failed one and at exit, so it has to cope with an empty or
    // half-allocated cache. Clearing the pointers below keeps a second call from freeing the same
    // blocks again.
    if (cache.records)
        free_block(cache.records);
    if (cache.filled)
        free_block(cache.filled);
    cache.records = nullptr;
    cache.filled = nullptr;
    cache.count = 0;
    cache.built = false;
}

// The entry points as listed now; null (after a warning) when memory runs
// out. The caller frees the array.
static entry_point_info* list_entry_points_now(int32_t* count, const char* failure)
{
    *count = list_entry_points(nullptr);
    // The first call, with null, only counts; the array is then sized for the second call, which
    // fills it.
    auto* items = static_cast<entry_point_info*>(
        allocate_block(static_cast<int64_t>(*count) * static_cast<int64_t>(sizeof(entry_point_info))));
    if (!items) {
        print_warning("%s", failure);
        return nullptr;
    }
    // Plug-ins cannot change between the two calls: the count stays.
    *count = list_entry_points(items);
    return items;
}

// Reads the scenario's map header into the record; false when the entry
// point has no map or its header cannot be read, or the map is never listed.
static bool fill_entry_point_record(const entry_point_info* item, entry_point_data* record)
{
    mesh_header header;
    // The tag is tested first, so that no header is looked up for an entry point without a map.
    if (item->tag_id == NONE_TAG || !read_mesh_header(item->tag_id, &header))
        return false;
    // The flags are stored even when the scenario is rejected just below. A record with flags is
    // therefore not necessarily a complete one; the cache's filled array decides that.
    record->scenario_flags = header.mesh_flags;
    if (header.mesh_flags & scenario_never_listed)
        return false;
    // One byte longer than the field, which leaves room for a terminator after a name that fills
    // it; strtol below needs one.
    char name[sizeof item->name + 1];
    copy_string(name, item->name, sizeof name);
    record->scenario_tag = item->tag_id;
    // The order number is the decimal number the name starts with: a name starting with "312"
    // gives 312, and a name without leading digits gives 0.
    record->order_number = static_cast<int16_t>(std::strtol(name, nullptr, 10));
    record->plugin_index = item->plugin_index;
    // This makes a fresh listing of its own and does not read the cache, so it works while the
    // cache is still being built. The result is ignored: without a match the name is just empty.
    get_entry_point_name(item->tag_id, record->name, sizeof record->name);
    return true;
}

static void fill_entry_point_cache(const entry_point_info* items)
{
    for (int16_t i = 0; i < cache.count; i++) {
        // Spreads the entry points over the rest of the bar, from 32 up to 256. With four of them
        // the values are 32, 88, 144 and 200; the bar is set before each entry is read, so it
        // stops short of the end.
        update_progress_dialog(progress_set_value, nullptr,
                               plugin_scan_progress_end +
                                   i * (progress_bar_end - plugin_scan_progress_end) / cache.count);
        update_progress_dialog(progress_redraw, nullptr, 0);
        const entry_point_info& item = items[i];
        // An entry point from a plug-in has its map there, so the plug-in is open while the header
        // is read and closed again before the next entry. An index of -1 means that there is no
        // plug-in to open.
        if (item.plugin_index != -1)
            open_game_plugin(item.plugin_index);
        cache.filled[i] = fill_entry_point_record(&item, &cache.records[i]) ? 1 : 0;
        if (item.plugin_index != -1)
            close_game_plugin();
    }
}

// On failure the records may already be allocated. They stay in the cache, and the caller releases
// them with free_entry_point_cache.
static bool allocate_entry_point_cache(int32_t count)
{
    cache.records = static_cast<entry_point_data*>(
        allocate_block(static_cast<int64_t>(count) * static_cast<int64_t>(sizeof(entry_point_data))));
    if (!cache.records) {
        print_warning("could not allocate memory for entry point data");
        return false;
    }
    cache.filled = static_cast<int32_t*>(
        allocate_block(static_cast<int64_t>(count) * static_cast<int64_t>(sizeof(int32_t))));
    if (!cache.filled) {
        print_warning("could not allocate memory for entry point flags");
        return false;
    }
    // Zeroed so that slots start out as not filled and the records hold no leftover bytes.
    std::memset(cache.records, 0, static_cast<size_t>(count) * sizeof(entry_point_data));
    std::memset(cache.filled, 0, static_cast<size_t>(count) * sizeof(int32_t));
    return true;
}

// Builds the cache anew and returns whether that worked. On failure the cache is left empty and
// the lookups answer as if nothing were listed. The temporary listing is freed and the progress
// dialog closed on both paths.
bool build_entry_point_cache()
{
    free_entry_point_cache();
    int32_t           count = 0;
    entry_point_info* items =
        list_entry_points_now(&count, "could not allocate memory for entry points");
    bool built = items && allocate_entry_point_cache(count);
    if (built) {
        // The count has to be set before the fill, which loops up to it and divides by it for the
        // progress bar.
        cache.count = static_cast<int16_t>(count);
        fill_entry_point_cache(items);
        // Each successful build registers the function again. At exit the first run frees the
        // arrays and later runs find null pointers.
        std::atexit(free_entry_point_cache);
        cache.built = true;
    } else {
        free_entry_point_cache();
    }
    if (items)
        free_block(items);
    // The scan left the dialog open for the cache; nothing else closes it.
    update_progress_dialog(progress_close, nullptr, 0);
    return built;
}

// Copies the description of the entry point with this tag into the buffer. The buffer is emptied
// first, so with a positive size it holds a valid string even when the result is false.
bool get_entry_point_name(tag scenario_id, char* buffer, int32_t size)
{
    if (size <= 0)
        return false;
    buffer[0] = '\0';
    int32_t           count = 0;
    entry_point_info* items = list_entry_points_now(&count, "could not allocate memory for entry points");
    if (!items)
        return false;
    bool found = false;
    for (int32_t i = 0; i < count; i++)
        if (items[i].tag_id == scenario_id) {
            // The loop goes on after a match, so if several entry points share the tag, the last
            // one's description is kept.
            copy_string(buffer, items[i].description, size);
            found = true;
        }
    free_block(items);
    return found;
}

// Returns an index into the cache, not a row of a list; -1 when the cache is not built or no
// filled record has the tag.
int32_t find_entry_point_index(tag scenario_id)
{
    if (!cache.built)
        return -1;
    // The filled test comes first because a rejected record can hold a zero tag, which must not
    // count as a match.
    for (int16_t i = 0; i < cache.count; i++)
        if (cache.filled[i] && cache.records[i].scenario_tag == scenario_id)
            return i;
    return -1;
}

// The result -1 has two meanings: the scenario is not in the cache, or it is there but belongs to
// no plug-in.
int16_t find_entry_point_plugin(tag scenario_id)
{
    int32_t index = find_entry_point_index(scenario_id);
    return index == -1 ? -1 : cache.records[index].plugin_index;
}

// ---- The 'lstm' kind ----

void get_entry_point_row_color(const entry_point_data* record, int16_t row_flags, rgb_color* color)
{
    // Order 312 gives 3 and so group_colors[2]; 99 gives 0 and 700 gives 7, which both fall
    // through to the plain colours. The tests run by priority: selection first, then unlisted
    // scenarios, then the group. Whether the row is selectable matters only when none of these
    // apply.
    int16_t hundreds = static_cast<int16_t>(record->order_number / 100);
    if (row_flags & list_row_selected)
        get_interface_color(7, color);
    else if (!(record->scenario_flags & scenario_listed))
        get_interface_color(5, color);
    else if (hundreds >= 1 && hundreds <= 6)
        *color = group_colors[hundreds - 1];
    else
        get_interface_color((row_flags & list_row_selectable) ? 3 : 4, color);
}

static void draw_entry_point_row(bitmap_data* bitmap, const rectangle2d* row, const rectangle2d* clip,
                                 const void* record, int16_t record_size, int32_t font,
                                 int16_t row_flags)
{
    // The size is the only sign that the row holds the expected record; rows of another size are
    // not drawn.
    if (record_size != static_cast<int16_t>(sizeof(entry_point_data)))
        return;
    // The list keeps its own copy of the record; its name is terminated
    // here whatever the caller put in, so drawing never runs past it.
    entry_point_data scenario;
    std::memcpy(&scenario, record, sizeof scenario);
    scenario.name[sizeof scenario.name - 1] = '\0';
    rgb_color color;
    // The highlight is filled before the text is drawn, since it would otherwise cover the name.
    // The colour variable is then reused for the text.
    if (row_flags & list_row_selected) {
        get_interface_color(6, &color);
        fill_rectangle(bitmap, &color, row, clip, 0x4000, get_transparency_table(0));
    }
    get_entry_point_row_color(&scenario, row_flags, &color);
    draw_text(bitmap, nullptr, row, clip, static_cast<int16_t>(font), -1, &color, scenario.name, 0, 0);
}

// Sorts by ascending order number. The numbers were narrowed to 16 bits when stored, so their
// difference fits in an int.
static int compare_entry_point_rows(const void* a, int16_t, const void* b, int16_t)
{
    return static_cast<const entry_point_data*>(a)->order_number -
           static_cast<const entry_point_data*>(b)->order_number;
}

// The list kinds of this module: a click keeps the selection (the list
// always names one row), and the rows are drawn and sorted their own way.
static intptr_t handle_row_list(int16_t message, dialog_record* dialog, int16_t id,
                                void* parameter, list_draw_procedure draw,
                                list_compare_procedure compare, uint16_t list_flags,
                                bool keeps_selection = true)
{
    if (message == control_message_create && keeps_selection) {
        // The option is added to a local copy of the definition, so the one the dialog was created
        // from stays as it was for other users.
        auto*              create = static_cast<control_create_parameters*>(parameter);
        control_definition definition = *create->definition;
        definition.options = static_cast<int16_t>(definition.options | list_click_keeps_selection);
        control_create_parameters changed = {&definition, create->name};
        return list_control_handler(message, dialog, id, &changed);
    }
    // The row height and procedures are set before the message goes on to the list handler, which
    // thus finds them in place. Without list data there is nothing to configure and the message is
    // just passed on.
    if (message == control_message_initialize && get_list_data(dialog, id)) {
        set_list_draw_proc(dialog, id, draw);
        set_list_compare_proc(dialog, id, compare);
        set_list_row_height(dialog, id, get_font_line_height(get_interface_font(0)));
        set_list_flag(dialog, id, list_flags, true);
    }
    return list_control_handler(message, dialog, id, parameter);
}

// The address of this function also marks the control's kind: find_entry_point_list compares
// against it, so a wrapper handler around it would no longer be recognised.
intptr_t entry_point_list_control_handler(int16_t message, dialog_record* dialog, int16_t id,
                                          void* parameter)
{
    return handle_row_list(message, dialog, id, parameter, draw_entry_point_row,
                           compare_entry_point_rows, list_draws_frame | list_draws_bar_background);
}

// The list of a scenario-list control, null for any other control.
static list_data* find_entry_point_list(dialog_record* dialog, int16_t id)
{
    dialog_control* node = find_dialog_control(dialog, id);
    return node && node->handler == entry_point_list_control_handler ? get_list_data(dialog, id)
                                                                     : nullptr;
}

// A row counts as read only if get_list_item reports exactly the size of the record; the callers
// must not use the record when this returns false.
static bool read_entry_point_row(dialog_record* dialog, int16_t id, int16_t row,
                                 entry_point_data* record)
{
    return find_entry_point_list(dialog, id) &&
           get_list_item(dialog, id, row, record, sizeof *record) ==
               static_cast<int16_t>(sizeof *record);
}

// The kind is checked here as well as in read_entry_point_row, because the selection is asked for
// before that function gets to its own check.
static bool read_selected_entry_point(dialog_record* dialog, int16_t id, entry_point_data* record)
{
    return find_entry_point_list(dialog, id) &&
           read_entry_point_row(dialog, id, get_list_selection(dialog, id), record);
}

// Whether a scenario's flags admit it to a list with this mask.
static bool scenario_flags_admit(uint32_t flags, uint32_t mask, bool hidden_levels)
{
    // At least one mask bit has to match, and a never-listed scenario is refused even with
    // hidden_levels. That argument replaces only the listed flag: an unlisted map with a matching
    // bit passes with it and fails without it.
    return (flags & mask) && !(flags & scenario_never_listed) &&
           ((flags & scenario_listed) || hidden_levels);
}

// Whether a cached scenario goes into a list with this mask.
static bool entry_point_is_shown(const entry_point_data* record, uint32_t mask, tag current,
                                 bool hidden_levels)
{
    // Single-player levels must also have been reached, or be the current one. Holding Shift lifts
    // the listed test but not this one; scenarios without the single-player flag are not held back
    // by it.
    return scenario_flags_admit(record->scenario_flags, mask, hidden_levels) &&
           (!(record->scenario_flags & scenario_single_player) ||
            scenario_was_reached(record->scenario_tag) || record->scenario_tag == current);
}

// Selects the row of the current scenario, else row 0.
static void select_current_entry_point(dialog_record* dialog, int16_t id, tag current)
{
    // An empty list has no row to select, so its selection is left alone.
    int16_t count = count_list_items(dialog, id);
    if (count == 0)
        return;
    entry_point_data record;
    int16_t          selected = 0;
    // The rows are searched by tag because the list has its own sort procedure, so a row number
    // need not follow the order in which records were added.
    for (int16_t row = 0; row < count; row++)
        if (read_entry_point_row(dialog, id, row, &record) && record.scenario_tag == current) {
            selected = row;
            break;
        }
    set_list_selection(dialog, id, selected);
}

// Adds the matching cached scenarios to the list and returns how many this call added. Rows
// already in the list are not removed here, so a caller that wants a fresh list must empty it
// first.
int16_t fill_entry_point_list(dialog_record* dialog, int16_t id, uint32_t mask, tag current,
                              bool allow_hidden)
{
    if (!find_entry_point_list(dialog, id))
        return 0;
    if (!cache.built) {
        print_warning("entry point cache not initialized!!");
        return 0;
    }
    // The hidden-levels aid: Shift shows the single-player levels that are
    // not listed.
    bool hidden_levels = allow_hidden && key_down(key_code_shift);
    // The caller's mask is replaced, not extended: while Shift is held only single-player levels
    // can match.
    if (hidden_levels)
        mask = scenario_single_player;
    int16_t added = 0;
    // A record that the list refuses, reported as -1, is left out of the count.
    for (int16_t i = 0; i < cache.count; i++)
        if (cache.filled[i] && entry_point_is_shown(&cache.records[i], mask, current, hidden_levels) &&
            add_list_item(dialog, id, &cache.records[i], sizeof cache.records[i], 0, true) != -1)
            added++;
    select_current_entry_point(dialog, id, current);
    return added;
}

// NONE_TAG stands for no readable selection as well as for a control of another kind.
tag get_selected_entry_point_tag(dialog_record* dialog, int16_t id)
{
    entry_point_data record;
    return read_selected_entry_point(dialog, id, &record) ? record.scenario_tag : NONE_TAG;
}

// The buffer has no size argument: it must have room for the whole name field of entry_point_data.
// It is left untouched when the result is false.
bool get_selected_entry_point_name(dialog_record* dialog, int16_t id, char* buffer)
{
    entry_point_data record;
    if (!read_selected_entry_point(dialog, id, &record))
        return false;
    copy_string(buffer, record.name, sizeof record.name);
    return true;
}

// Works like get_selected_entry_point_name, with the same demand on the buffer, but for a given
// row.
bool get_entry_point_list_name(dialog_record* dialog, int16_t id, int16_t row, char* buffer)
{
    entry_point_data record;
    if (!read_entry_point_row(dialog, id, row, &record))
        return false;
    copy_string(buffer, record.name, sizeof record.name);
    return true;
}

// On failure every bit is set, so a caller must compare with 0xFFFFFFFF before testing single
// flags; otherwise each test would succeed.
uint32_t get_selected_entry_point_flags(dialog_record* dialog, int16_t id)
{
    entry_point_data record;
    return read_selected_entry_point(dialog, id, &record) ? record.scenario_flags : 0xFFFFFFFFu;
}

// As in find_entry_point_plugin, -1 means either no such row or a scenario outside any plug-in.
int16_t get_entry_point_list_plugin(dialog_record* dialog, int16_t id, int16_t row)
{
    entry_point_data record;
    return read_entry_point_row(dialog, id, row, &record) ? record.plugin_index : -1;
}

int16_t get_selected_entry_point_plugin(dialog_record* dialog, int16_t id)
{
    entry_point_data record;
    return read_selected_entry_point(dialog, id, &record) ? record.plugin_index : -1;
}

// ---- The 'lstg' kind ----

static constexpr int32_t maximum_tag_list_rows = 500;

static void draw_tag_list_row(bitmap_data* bitmap, const rectangle2d* row, const rectangle2d* clip,
                              const void* record, int16_t record_size, int32_t font,
                              int16_t row_flags)
{
    // Same guard as for scenario rows: the size must match before the bytes are copied into a
    // tag_list_row.
    if (record_size != static_cast<int16_t>(sizeof(tag_list_row)))
        return;
    tag_list_row tag_row;
    std::memcpy(&tag_row, record, sizeof tag_row);
    tag_row.name[sizeof tag_row.name - 1] = '\0';
    rgb_color color;
    if (row_flags & list_row_selected) {
        get_interface_color(6, &color);
        fill_rectangle(bitmap, &color, row, clip, 0, nullptr);
        get_interface_color(7, &color);
    } else {
        get_interface_color((row_flags & list_row_selectable) ? 3 : 4, &color);
    }
    draw_text(bitmap, nullptr, row, clip, static_cast<int16_t>(font), -1, &color, tag_row.name, 0, 0);
}

// Sorts by name without regard to case. The records are copied so that both names can be
// terminated without writing to the list's own data; the comparison would otherwise run past a
// name that fills its field.
static int compare_tag_list_rows(const void* a, int16_t, const void* b, int16_t)
{
    tag_list_row first, second;
    std::memcpy(&first, a, sizeof first);
    std::memcpy(&second, b, sizeof second);
    first.name[sizeof first.name - 1] = '\0';
    second.name[sizeof second.name - 1] = '\0';
    return case_insensitive_compare(first.name, second.name);
}

intptr_t tag_list_control_handler(int16_t message, dialog_record* dialog, int16_t id,
                                  void* parameter)
{
    return handle_row_list(message, dialog, id, parameter, draw_tag_list_row,
                           compare_tag_list_rows,
                           list_takes_focus | list_draws_frame | list_draws_bar_background);
}

// Both parts are needed: the handler proves the kind, and the list data shows that there is a list
// to work on.
static bool is_tag_list(dialog_record* dialog, int16_t id)
{
    dialog_control* node = find_dialog_control(dialog, id);
    return node && node->handler == tag_list_control_handler && get_list_data(dialog, id);
}

// The indexes of the group's tags (at most 500) in an array the caller
// frees; 0 and null when there are none or memory runs out.
static int32_t query_group_tags(tag group, int32_t** indexes)
{
    *indexes = nullptr;
    tag_info query;
    initialize_tag_query(&query);
    query.group = group;
    // Called without an array, the query only counts. With 730 tags in the group the count is cut
    // to 500, and the second query is told to return no more than the array holds.
    int32_t count = query_tags(&query, nullptr, -1);
    count = count < maximum_tag_list_rows ? count : maximum_tag_list_rows;
    if (count <= 0)
        return 0;
    *indexes = static_cast<int32_t*>(allocate_block(int64_t{count} * sizeof(int32_t)));
    return *indexes ? query_tags(&query, *indexes, count) : 0;
}

// Appends a row for each tag of the group that passes the filter; a null filter lets all of them
// through. The argument is handed to the filter unchanged.
void fill_tag_list_control(dialog_record* dialog, int16_t id, tag group, tag_list_filter filter,
                           int32_t argument, bool selectable)
{
    if (!is_tag_list(dialog, id))
        return;
    int32_t* indexes = nullptr;
    int32_t  count = query_group_tags(group, &indexes);
    if (!indexes)
        return;
    for (int32_t n = 0; n < count; n++) {
        tag_info info;
        // The filter gets the tag's index and runs first, so the tag's info is fetched only for
        // those it accepts.
        if ((filter && !filter(indexes[n], argument)) || !get_tag_info(indexes[n], &info))
            continue;
        tag_list_row row = {group, info.tag_id, {}};
        copy_string(row.name, info.name, sizeof row.name);
        add_list_item(dialog, id, &row, sizeof row, 0, selectable);
    }
    // Selects the top row whether or not this call added any, which also resets a selection made
    // before.
    if (count_list_items(dialog, id) > 0)
        set_list_selection(dialog, id, 0);
    free_block(indexes);
}

// Returns the tag's index, or -1 without a readable selection. The row stores group and tag id,
// not the index, so the index is looked up again each time.
int32_t get_selected_tag(dialog_record* dialog, int16_t id)
{
    tag_list_row row;
    if (!is_tag_list(dialog, id) || get_list_selection(dialog, id) == -1 ||
        get_list_item(dialog, id, get_list_selection(dialog, id), &row, sizeof row) !=
            static_cast<int16_t>(sizeof row))
        return -1;
    return find_tag(row.group, row.tag_id);
}

// ---- Lists from the tag system, scenario popups, map previews ----

void fill_map_list(dialog_record* dialog, int16_t id, uint32_t mask, tag current)
{
    if (!find_entry_point_list(dialog, id))
        return;
    // Shift admits unlisted maps; Shift and Control every map.
    bool shift = key_down(key_code_shift);
    // Control has no effect without Shift.
    bool every_map = shift && key_down(key_code_control);
    int32_t* indexes = nullptr;
    int32_t  count = query_group_tags('mesh', &indexes);
    // When no index array could be made the count is 0, so the loop never touches the null
    // pointer.
    for (int32_t n = 0; n < count; n++) {
        tag_info    info;
        mesh_header header;
        // A map whose header cannot be read is left out even when every map is asked for.
        if (!get_tag_info(indexes[n], &info) || !read_mesh_header(info.tag_id, &header))
            continue;
        // With Shift and Control the whole test is skipped, the never-listed flag included.
        if (!every_map && !scenario_flags_admit(header.mesh_flags, mask, shift))
            continue;
        entry_point_data record;
        std::memset(&record, 0, sizeof record);
        char name[sizeof info.name + 1];
        copy_string(name, info.name, sizeof name);
        record.scenario_tag = info.tag_id;
        record.scenario_flags = header.mesh_flags;
        // This comes from the cache, so a map that is not in it, or a cache that is not built,
        // gives -1.
        record.plugin_index = find_entry_point_plugin(info.tag_id);
        record.order_number = static_cast<int16_t>(std::strtol(name, nullptr, 10));
        // A map that is no entry point leaves the name empty, yet its row is still added.
        get_entry_point_name(info.tag_id, record.name, sizeof record.name);
        add_list_item(dialog, id, &record, sizeof record, 0, true);
    }
    if (indexes)
        free_block(indexes);
    select_current_entry_point(dialog, id, current);
}

// Maps the selection to its place in the cache, not to its row. A list filled by fill_map_list can
// hold maps the cache lacks; those give -1.
int32_t get_selected_entry_point_index(dialog_record* dialog, int16_t id)
{
    entry_point_data record;
    return read_selected_entry_point(dialog, id, &record) ? find_entry_point_index(record.scenario_tag) : -1;
}

// The text argument carries the bytes of a scenario_popup_item rather than a plain string, which
// is why its size is checked and the name is taken out of a copy.
static void draw_scenario_popup_item(bitmap_data* bitmap, const rectangle2d* item, const char* text,
                                     int16_t text_size, int32_t font, uint16_t flags)
{
    if (text_size != static_cast<int16_t>(sizeof(scenario_popup_item)))
        return;
    static const rgb_color black = {0, 0, 0, 0};
    static const rgb_color white = {0xffff, 0xffff, 0xffff, 0};
    scenario_popup_item scenario;
    std::memcpy(&scenario, text, sizeof scenario);
    scenario.name[sizeof scenario.name - 1] = '\0';
    bool highlighted = flags & popup_item_highlighted;
    if (highlighted)
        fill_rectangle(bitmap, &black, item, nullptr, 0, nullptr);
    // The name starts 4 pixels in from the left, while clipping still uses the full item.
    rectangle2d place = *item;
    place.left = static_cast<int16_t>(place.left + 4);
    draw_text(bitmap, nullptr, &place, item, static_cast<int16_t>(font), -1, highlighted ? &white : &black,
              scenario.name, text_vertically_centred, 0);
}

intptr_t scenario_popup_control_handler(int16_t message, dialog_record* dialog, int16_t id, void* parameter)
{
    // The popup handler deals with the message first and the drawing procedure is set afterwards,
    // the reverse of the order in handle_row_list.
    intptr_t result = popup_control_handler(message, dialog, id, parameter);
    if (message == control_message_initialize)
        set_popup_draw_proc(dialog, id, draw_scenario_popup_item);
    return result;
}

static bool is_scenario_popup(dialog_record* dialog, int16_t id)
{
    dialog_control* node = find_dialog_control(dialog, id);
    return node && node->handler == scenario_popup_control_handler;
}

// Returns what add_popup_record reports, or -1 for another kind of control. A null name is stored
// as an empty one.
int32_t add_scenario_popup_item(dialog_record* dialog, int16_t id, tag scenario, uint32_t flags, const char* name)
{
    if (!is_scenario_popup(dialog, id))
        return -1;
    scenario_popup_item item;
    // The item is passed on as raw bytes, so any padding and the rest of the name field are
    // cleared too.
    std::memset(&item, 0, sizeof item);
    item.scenario_tag = scenario;
    item.scenario_flags = flags;
    copy_string(item.name, name ? name : "", sizeof item.name);
    return add_popup_record(dialog, id, &item, sizeof item);
}

// The popup's selection is narrowed to 16 bits for get_popup_record; as with lists, only a result
// of exactly the item's size counts.
static bool read_selected_scenario_item(dialog_record* dialog, int16_t id, scenario_popup_item* item)
{
    return is_scenario_popup(dialog, id) &&
           get_popup_record(dialog, id, static_cast<int16_t>(get_popup_selection(dialog, id)), item, sizeof *item) ==
               static_cast<int16_t>(sizeof *item);
}

tag get_selected_scenario_popup_tag(dialog_record* dialog, int16_t id)
{
    scenario_popup_item item;
    return read_selected_scenario_item(dialog, id, &item) ? item.scenario_tag : NONE_TAG;
}

// Uses the same all-bits-set failure value as get_selected_entry_point_flags, to be tested before
// any single flag.
uint32_t get_selected_scenario_popup_flags(dialog_record* dialog, int16_t id)
{
    scenario_popup_item item;
    return read_selected_scenario_item(dialog, id, &item) ? item.scenario_flags : 0xFFFFFFFFu;
}

static constexpr uint32_t no_preview = 0xFFFFFFFFu; // the preview's user value without a collection

// Unloads the collection the preview shows.
static void unload_map_preview(dialog_record* dialog, int16_t id)
{
    // The control's user value is the only record of which collection this preview loaded.
    // Resetting it after unloading keeps the same collection from being unloaded twice.
    uint32_t shown = get_dialog_control_user_data(dialog, id);
    if (shown != no_preview) {
        unload_collection(static_cast<int16_t>(shown));
        set_dialog_control_user_data(dialog, id, no_preview);
    }
}

intptr_t map_preview_control_handler(int16_t message, dialog_record* dialog, int16_t id, void* parameter)
{
    // The collection is released before the banner handler disposes of the control, while its user
    // value can still be read.
    if (message == control_message_dispose)
        unload_map_preview(dialog, id);
    intptr_t result = banner_control_handler(message, dialog, id, parameter);
    // set_map_preview unloads whatever the user value names, so the value has to say no collection
    // before the first preview is set.
    if (message == control_message_initialize)
        set_dialog_control_user_data(dialog, id, no_preview);
    return result;
}

void set_map_preview(dialog_record* dialog, int16_t id, tag scenario)
{
    dialog_control* node = find_dialog_control(dialog, id);
    if (!node || node->handler != map_preview_control_handler)
        return;
    // The previous collection goes first, so a preview holds at most one at a time.
    unload_map_preview(dialog, id);
    mesh_header header;
    // Without a readable header, for example when no map is chosen, the banner is given -1 for
    // both collection and sequence.
    if (!read_mesh_header(scenario, &header)) {
        set_banner_sequence(dialog, id, -1, -1);
        return;
    }
    if (header.briefing_picture_collection == NONE_TAG)
        return;
    int16_t collection = load_collection(header.briefing_picture_collection);
    if (collection == -1)
        return;
    set_banner_sequence(dialog, id, collection, map_preview_sequence);
    // Going through uint16_t keeps the upper half zero: collection 5 is stored as 5, and no 16-bit
    // value can equal no_preview. unload_map_preview casts it back to int16_t.
    set_dialog_control_user_data(dialog, id, static_cast<uint16_t>(collection));
}

// ---- The 'lstp' kind ----

static void draw_plugin_row(bitmap_data* bitmap, const rectangle2d* row, const rectangle2d* clip,
                            const void* record, int16_t record_size, int32_t font, int16_t row_flags)
{
    if (record_size != static_cast<int16_t>(sizeof(plugin_list_row)))
        return;
    plugin_list_row plugin;
    std::memcpy(&plugin, record, sizeof plugin);
    plugin.name[sizeof plugin.name - 1] = '\0';
    bool      selectable = row_flags & list_row_selectable;
    rgb_color color;
    if (row_flags & list_row_selected) {
        get_interface_color(6, &color);
        fill_rectangle(bitmap, &color, row, clip, 0x4000, get_transparency_table(0));
        // Unlike scenario rows, a selected plug-in row that is not selectable keeps colour 4, so
        // it still looks different when highlighted.
        get_interface_color(selectable ? 7 : 4, &color);
    } else {
        get_interface_color(selectable ? 3 : 4, &color);
    }
    draw_text(bitmap, nullptr, row, clip, static_cast<int16_t>(font), -1, &color, plugin.name, 0, 0);
}

// Orders the rows by plug-in index, not by name.
static int compare_plugin_rows(const void* a, int16_t, const void* b, int16_t)
{
    plugin_list_row first, second;
    std::memcpy(&first, a, sizeof first);
    std::memcpy(&second, b, sizeof second);
    return first.plugin_index - second.plugin_index;
}

// The last argument leaves out the option that keeps a selection on a click, so the readers of
// this list have to expect a selection of -1.
intptr_t plugin_list_control_handler(int16_t message, dialog_record* dialog, int16_t id, void* parameter)
{
    return handle_row_list(message, dialog, id, parameter, draw_plugin_row, compare_plugin_rows,
                           list_draws_frame | list_draws_bar_background, false);
}

static bool is_plugin_list(dialog_record* dialog, int16_t id)
{
    dialog_control* node = find_dialog_control(dialog, id);
    return node && node->handler == plugin_list_control_handler && get_list_data(dialog, id);
}

// Returns false for another kind of control, for an index without plug-in info, or when the list
// does not take the row. It does not look for an existing row of the same plug-in.
bool add_plugin_list_entry(dialog_record* dialog, int16_t id, int16_t plugin_index)
{
    plugin_info info;
    if (!is_plugin_list(dialog, id) || !get_plugin_info(plugin_index, &info))
        return false;
    plugin_list_row row;
    std::memset(&row, 0, sizeof row);
    row.plugin_index = plugin_index;
    copy_string(row.name, info.name, sizeof row.name);
    return add_list_item(dialog, id, &row, sizeof row, 0, true) != -1;
}

// Row of the plug-in, -1 none.
static int16_t find_plugin_row(dialog_record* dialog, int16_t id, int16_t plugin_index)
{
    // Stops at the first match in list order.
    int16_t         count = count_list_items(dialog, id);
    plugin_list_row row;
    for (int16_t n = 0; n < count; n++)
        if (get_list_item(dialog, id, n, &row, sizeof row) == static_cast<int16_t>(sizeof row) &&
            row.plugin_index == plugin_index)
            return n;
    return -1;
}

// Removes one row per call. The search is made only once the control is known to be a plug-in
// list.
bool remove_plugin_list_entry(dialog_record* dialog, int16_t id, int16_t plugin_index)
{
    int16_t row = is_plugin_list(dialog, id) ? find_plugin_row(dialog, id, plugin_index) : -1;
    if (row == -1)
        return false;
    remove_list_item(dialog, id, row);
    return true;
}

// Mode 0 shows the plug-ins named in the encoded list; any other mode shows the installed ones it
// does not name. Plug-ins with entry points are left out of both. With plug-ins 0 to 3 installed,
// 2 a patch, none with entry points and the list naming 1, mode 0 adds 1 and the other modes add 0
// and 3.
void fill_plugin_list(dialog_record* dialog, int16_t id, const void* list, int32_t length, int16_t mode)
{
    if (!is_plugin_list(dialog, id))
        return;
    int16_t decoded_rows[maximum_required_plugin_count];
    int32_t decoded = 0;
    // The list may come from a peer: it is read within its 512 bytes only.
    bool known = list && length > 0 &&
                 decode_required_plugins(decoded_rows, &decoded, list,
                                         length < required_plugin_list_size ? length : required_plugin_list_size,
                                         nullptr, 0);
    // A list that is absent or cannot be decoded counts as naming nothing: mode 0 then adds no
    // rows, and the other modes offer every eligible plug-in.
    if (!known || decoded < 0 || decoded > maximum_required_plugin_count)
        decoded = 0;
    if (mode == 0) {
        for (int32_t n = 0; n < decoded; n++) {
            plugin_info info;
            // A plug-in in the list that is not installed here has no info and is passed over.
            if (get_plugin_info(decoded_rows[n], &info) && !info.has_entry_points)
                add_plugin_list_entry(dialog, id, decoded_rows[n]);
        }
        return;
    }
    int32_t count = list_plugins(nullptr);
    // Rows store the index in 16 bits, so the loop ends before an index would no longer fit.
    for (int32_t plugin = 0; plugin < count && plugin < INT16_MAX; plugin++) {
        plugin_info info;
        if (!get_plugin_info(plugin, &info) || info.is_patch || info.has_entry_points)
            continue;
        bool chosen = false;
        for (int32_t n = 0; n < decoded; n++)
            chosen = chosen || decoded_rows[n] == plugin;
        if (!chosen)
            add_plugin_list_entry(dialog, id, static_cast<int16_t>(plugin));
    }
}

// Writes the listed plug-ins to the buffer in encoded form and returns how many went in, 0 also
// when encoding fails. The caller provides room for required_plugin_list_size bytes.
int16_t encode_plugin_list(dialog_record* dialog, int16_t id, void* buffer)
{
    if (!is_plugin_list(dialog, id))
        return 0;
    int16_t rows[maximum_required_plugin_count];
    int16_t count = 0;
    int16_t listed = count_list_items(dialog, id);
    plugin_list_row row;
    // Rows beyond maximum_required_plugin_count are not collected, which keeps the fixed array
    // within bounds.
    for (int16_t n = 0; n < listed && count < maximum_required_plugin_count; n++)
        if (get_list_item(dialog, id, n, &row, sizeof row) == static_cast<int16_t>(sizeof row))
            rows[count++] = row.plugin_index;
    // Plug-ins that would not fit in the 512 bytes are left out.
    while (count > 0) {
        // Entries are dropped from the end until the rest fits: if ten are listed and only the
        // first eight fit, ten and nine are measured and refused, and eight are encoded. A length
        // of -1 is treated like one that is too long.
        int32_t length = measure_required_plugins(rows, count);
        if (length != -1 && length <= required_plugin_list_size)
            break;
        count--;
    }
    // With a count of 0 the encoder is still called, so the buffer receives an encoded empty list.
    return encode_required_plugins(rows, count, buffer) == -1 ? 0 : count;
}

// Another kind of control is treated like a list without a selection, so the list calls are not
// made on it.
static bool read_selected_plugin(dialog_record* dialog, int16_t id, plugin_list_row* row)
{
    int16_t selected = is_plugin_list(dialog, id) ? get_list_selection(dialog, id) : -1;
    return selected != -1 && get_list_item(dialog, id, selected, row, sizeof *row) == static_cast<int16_t>(sizeof *row);
}

// The index is written only on success; on false the caller's variable keeps its old value.
bool get_selected_plugin(dialog_record* dialog, int16_t id, int16_t* plugin_index)
{
    plugin_list_row row;
    if (!read_selected_plugin(dialog, id, &row))
        return false;
    *plugin_index = row.plugin_index;
    return true;
}

bool get_selected_plugin_name(dialog_record* dialog, int16_t id, char* buffer)
{
    plugin_list_row row;
    if (!read_selected_plugin(dialog, id, &row))
        return false;
    // Terminated before copying, as in the drawing code. The caller's buffer must be as large as
    // the name field of plugin_list_row.
    row.name[sizeof row.name - 1] = '\0';
    copy_string(buffer, row.name, sizeof row.name);
    return true;
}
