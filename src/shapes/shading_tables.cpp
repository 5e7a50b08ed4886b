/*
 * Keeps a list of shading tables for each collection, holding its palette in the screen's pixel
 * format at several light levels. An add call reserves a zeroed block, recolours a copy of the
 * palette through HSV, and has the table builders fill the block. Callers name a table by its
 * index and turn that into an address with get_shading_table. The screen format and the tints are
 * static state read when a table is built, so they must be set beforehand; changing them leaves
 * existing tables as they are.
 */
#include "shapes/shading_tables.h"

#include <cstring>

#include "base/errors.h"
#include "base/memory_blocks.h"
#include "shapes/collections.h"
#include "shapes/table_builders.h"

static constexpr const char* shading_source = "shapes";

// The sizes of the tables, following the pixel format.
struct shading_sizes
{
    int16_t pixel_format;
    int16_t bit_depth;
    int16_t levels_log2;
    int16_t levels;
    int32_t bytes_per_level;
    int32_t full_table_size;
    int32_t five_level_table_size;
};

// A level holds 256 colours of 4 or 2 bytes, hence 1024 or 512 bytes. Full tables have 256 levels
// (262144 bytes) or 64 (32768), and five-level ones 5120 or 2560 bytes. Formats other than the
// 32-bit one get the 16-bit sizes.
static shading_sizes sizes_of_format(int16_t pixel_format)
{
    if (pixel_format == pixel_format_32)
        return {pixel_format, 32, 8, 256, 1024, 262144, 5120};
    return {pixel_format, 16, 6, 64, 512, 32768, 2560};
}

struct shading_tint
{
    int16_t   mode;
    int16_t   amount;
    rgb_color color;
};

// The level size is stored with the table, so that its levels are still found correctly after the
// screen format changes.
struct shading_table_entry
{
    uint8_t* table;
    int16_t  level_count;
    int32_t  bytes_per_level;
};

struct shading_table_list
{
    int16_t             count;
    shading_table_entry entries[maximum_shading_tables_per_collection];
};

// The 32-bit sizes apply until a screen format is set.
static shading_sizes      sizes = sizes_of_format(pixel_format_32);
static shading_tint       shading_tints[number_of_shading_tints];
static shading_table_list table_lists[maximum_collections_per_map];
static uint8_t*           transparency_tables[2];

struct landscape_tints
{
    int32_t   dark_amount;
    rgb_color dark_color;
    int32_t   normal_point;
    int32_t   bright_amount;
    rgb_color bright_color;
};
static landscape_tints landscape = {};
static rgb_color       collection_tint_color = {};
static int16_t         collection_tint_amount = 0;

void set_shapes_screen_format(int16_t pixel_format)
{
    // A format outside the range is ignored and the previous sizes stay.
    if (pixel_format >= pixel_format_16_555 && pixel_format <= pixel_format_32)
        sizes = sizes_of_format(pixel_format);
}

int16_t get_shapes_pixel_format()
{
    return sizes.pixel_format;
}
int16_t get_shapes_bit_depth()
{
    return sizes.bit_depth;
}
int16_t get_shading_levels()
{
    return sizes.levels;
}
int16_t get_shading_levels_log2()
{
    return sizes.levels_log2;
}
int32_t get_shading_bytes_per_level()
{
    return sizes.bytes_per_level;
}
int32_t get_full_shading_table_size()
{
    return sizes.full_table_size;
}
int32_t get_five_level_shading_table_size()
{
    return sizes.five_level_table_size;
}

bool initialize_shading_tables()
{
    for (int16_t kind = 0; kind < 2; kind++) {
        // A block from an earlier call is reused and its table rebuilt, so calling again does not
        // leak. After a failure, a table already built stays in place and a later call can
        // complete the pair.
        if (!transparency_tables[kind])
            transparency_tables[kind] =
                static_cast<uint8_t*>(allocate_block(transparency_table_size));
        if (!transparency_tables[kind]) {
            report_error(error_out_of_memory, shading_source, __LINE__,
                         "couldn't allocate #%d bytes for transparency tables",
                         2 * transparency_table_size);
            return false;
        }
        build_transparency_table(kind, transparency_tables[kind]);
    }
    return true;
}

const uint8_t* get_transparency_table(int16_t n)
{
    return n == 0 || n == 1 ? transparency_tables[n] : nullptr;
}

// Clears the tints only; the table lists, the screen sizes and the transparency tables stay.
// Tables built before the reset keep their colours.
void reset_shading_state()
{
    landscape = {};
    collection_tint_color = {};
    collection_tint_amount = 0;
    std::memset(shading_tints, 0, sizeof shading_tints);
}

// Pointers obtained from get_shading_table for this collection become invalid here, including the
// landscape table that media_coverage.cpp holds. Indexes start again from 0 afterwards.
void release_shading_tables(int16_t collection)
{
    if (collection < 0 || collection >= maximum_collections_per_map)
        return;
    shading_table_list* list = &table_lists[collection];
    for (int16_t index = 0; index < list->count; index++)
        free_and_clear_block(&list->entries[index].table);
    list->count = 0;
}

int16_t get_shading_table_count(int16_t collection)
{
    return collection >= 0 && collection < maximum_collections_per_map
               ? table_lists[collection].count
               : 0;
}

// The index is the level of a five-level table that the tint applies to. The colour is copied, so
// the caller's need not last.
void set_shading_tint(int16_t n, int16_t mode, int16_t amount, const rgb_color* color)
{
    if (n >= 0 && n < number_of_shading_tints)
        shading_tints[n] = {mode, amount, *color};
}

void set_landscape_tints(int32_t dark_amount, const rgb_color* dark_color, int32_t normal_point,
                         int32_t bright_amount, const rgb_color* bright_color)
{
    // These values are used for full tables made by add_shading_table; add_tinted_shading_table
    // takes its own instead.
    landscape = {dark_amount, *dark_color, normal_point, bright_amount, *bright_color};
}

void set_collection_tint(const rgb_color* color, int16_t amount)
{
    collection_tint_color = *color;
    collection_tint_amount = amount;
}

const rgb_color* get_collection_tint_color()
{
    // Points at the static colour itself, so a later set_collection_tint shows through a pointer
    // already held.
    return &collection_tint_color;
}
int16_t get_collection_tint_amount()
{
    return collection_tint_amount;
}

bool can_add_shading_tables()
{
    return true;
}

// The hue changes a permutation recolours: each permutation holds eight
// targets, so later hue changes are left alone.
static int16_t recolored_hue_change_count(int16_t collection)
{
    int16_t count = get_collection_hue_change_count(collection);
    return count < 8 ? count : 8;
}

// Out always receives a complete palette: a copy of the collection's, or zeros when it has none.
// Null hue_colors leaves that copy unchanged; otherwise the array needs an entry for each
// recoloured hue change, up to eight.
void recolor_color_table(int16_t collection, const rgb_color* hue_colors, color_table* out)
{
    const color_table* table = get_collection_color_table(collection);
    if (table)
        *out = *table;
    else
        std::memset(out, 0, sizeof *out);
    if (!hue_colors || !table)
        return;
    for (int16_t index = 0; index < recolored_hue_change_count(collection); index++) {
        const hue_change* change = get_collection_hue_change(collection, index);
        hsv_color         target;
        rgb_to_hsv(&hue_colors[index], &target);
        // The flags can be read from target because rgb_to_hsv copies them from the hue colour.
        if (target.flags & color_flag_unchanged)
            continue;
        for (int32_t color = 0; color < maximum_color_table_entries; color++) {
            // The set is a bitmap with one bit per colour: colour 19 is bit 3 of byte 2.
            if (!(change->color_set[color >> 3] & (1 << (color & 7))))
                continue;
            hsv_color hsv;
            // Reads the original palette and not out, so a colour in two sets takes the result of
            // the later hue change instead of both combined.
            rgb_to_hsv(&table->colors[color], &hsv);
            uint16_t reference = static_cast<uint16_t>(change->reference_hue);
            // The cast to 16 bits wraps the hue round the full turn. With target 60000, reference
            // 2000 and colour hue 12000, the sum 70000 becomes 4464; in reverse it is 50000.
            hsv.hue = static_cast<uint16_t>(target.flags & color_flag_reverse_hue
                                                ? target.hue + (reference - hsv.hue)
                                                : target.hue + (hsv.hue - reference));
            // Acts as a product of fractions, so the target can lower saturation but not raise it.
            // The unsigned type matters: 65535 * 65535 does not fit a signed 32-bit integer. Value
            // is treated the same way below.
            hsv.saturation =
                static_cast<uint16_t>((uint32_t{target.saturation} * hsv.saturation) >> 16);
            hsv.value = static_cast<uint16_t>((uint32_t{target.value} * hsv.value) >> 16);
            hsv_to_rgb(&hsv, &out->colors[color]);
        }
    }
}

// Appends a table of level_count levels; its index, or -1 after a report.
static int16_t append_shading_table(int16_t collection, int16_t level_count, uint8_t** table_out)
{
    // The collection is used as an index unchecked; both callers look up its definition first.
    shading_table_list* list = &table_lists[collection];
    if (list->count >= maximum_shading_tables_per_collection) {
        report_error(error_array_full, shading_source, __LINE__,
                     "can't add more than #%d color tables (%s collection).",
                     static_cast<int>(maximum_shading_tables_per_collection),
                     get_collection_name(collection));
        return -1;
    }
    int32_t size = level_count * sizes.bytes_per_level;
    auto*   table = static_cast<uint8_t*>(allocate_block(size));
    if (!table) {
        report_error(error_out_of_memory, shading_source, __LINE__,
                     "couldn't allocate #%d bytes for shading table #%d of %s collection.",
                     static_cast<int>(size), static_cast<int>(list->count),
                     get_collection_name(collection));
        return -1;
    }
    std::memset(table, 0, static_cast<size_t>(size));
    // The entry is filled before the count is raised, and the failures above return earlier, so a
    // failed append leaves the list as it was.
    list->entries[list->count] = {table, level_count, sizes.bytes_per_level};
    *table_out = table;
    return list->count++;
}

// Returns the index of the table, or -1. Kinds other than the full one give five levels. The tint
// arguments affect five-level tables only; a full table takes the landscape tints.
int16_t add_shading_table(int16_t collection, const rgb_color* hue_colors, int16_t kind,
                          int32_t tint_amount, const rgb_color* tint_color)
{
    if (!get_collection_definition(collection))
        return -1;
    // Null hue_colors asks for the default table, and when the list has entries the first one
    // serves, whatever its kind. Passing colours appends a new table each time.
    if (!hue_colors && table_lists[collection].count > 0)
        return 0;
    int16_t  level_count = kind == shading_table_full ? sizes.levels : 5;
    uint8_t* table = nullptr;
    int16_t  index = append_shading_table(collection, level_count, &table);
    if (index == -1)
        return -1;
    color_table palette;
    recolor_color_table(collection, hue_colors, &palette);
    if (kind == shading_table_full)
        build_color_table(sizes.bit_depth, sizes.pixel_format, sizes.levels, &palette, table,
                          landscape.dark_amount, &landscape.dark_color, landscape.normal_point,
                          landscape.bright_amount, &landscape.bright_color);
    else
        for (int16_t level = 0; level < 5; level++)
            build_tinted_color_table(sizes.bit_depth, sizes.pixel_format, 1, &palette,
                                     table + level * sizes.bytes_per_level,
                                     shading_tints[level].mode, shading_tints[level].amount,
                                     &shading_tints[level].color, tint_amount,
                                     tint_color ? tint_color : &rgb_black);
    return index;
}

// Chooses one target for each hue change and hands them to add_shading_table. Since the array
// passed on is never null, each successful call appends a table.
int16_t add_hue_changed_shading_table(int16_t collection, const rgb_color* colors,
                                      const rgb_color* primary, const rgb_color* secondary,
                                      int16_t kind, bool with_collection_tint)
{
    rgb_color targets[8] = {};
    for (int16_t index = 0; index < recolored_hue_change_count(collection); index++) {
        int16_t flags = get_collection_hue_change(collection, index)->flags;
        // Primary wins when a hue change carries both flags. A primary or secondary colour marked
        // unchanged is passed over, and the entry in colors is used if neither applies.
        if ((flags & hue_change_flag_primary) && !(primary->flags & color_flag_unchanged))
            targets[index] = *primary;
        else if ((flags & hue_change_flag_secondary) && !(secondary->flags & color_flag_unchanged))
            targets[index] = *secondary;
        else
            targets[index] = colors[index];
    }
    return add_shading_table(collection, targets, kind,
                             with_collection_tint ? collection_tint_amount : 0,
                             with_collection_tint ? &collection_tint_color : &rgb_black);
}

// Makes a full table of the palette without recolouring, using the tints given. It does not look
// for an existing table, so repeated calls use up places in the list.
int16_t add_tinted_shading_table(int16_t collection, int32_t dark_amount,
                                 const rgb_color* dark_color, int32_t normal_point,
                                 int32_t bright_amount, const rgb_color* bright_color)
{
    if (!get_collection_definition(collection))
        return -1;
    uint8_t* table = nullptr;
    int16_t  index = append_shading_table(collection, sizes.levels, &table);
    if (index == -1)
        return -1;
    color_table palette;
    recolor_color_table(collection, nullptr, &palette);
    build_color_table(sizes.bit_depth, sizes.pixel_format, sizes.levels, &palette, table,
                      dark_amount, dark_color, normal_point, bright_amount, bright_color);
    return index;
}

void* get_shading_table(int16_t collection, int16_t table, int16_t level)
{
    if (!get_collection_definition(collection))
        return nullptr;
    // An empty list gets a default five-level table first, whichever index was asked for; an index
    // other than 0 then still gives null.
    if (table_lists[collection].count == 0 &&
        add_shading_table(collection, nullptr, shading_table_five_level, 0, &rgb_black) == -1)
        return nullptr;
    const shading_table_list* list = &table_lists[collection];
    if (table < 0 || table >= list->count)
        return nullptr;
    const shading_table_entry* entry = &list->entries[table];
    // Level -1 gives the start of the block, which the list still owns. Other levels are checked
    // against this table's own count, so level 5 is null for a five-level table.
    if (level == -1)
        return entry->table;
    if (level < 0 || level >= entry->level_count)
        return nullptr;
    return entry->table + int64_t{level} * entry->bytes_per_level;
}

// Makes a single untinted level of 256 entries in a block that belongs to the caller and joins no
// list. A failed allocation gives null without a report, and the last argument has no effect.
uint32_t* build_collection_color_table(int16_t collection, const rgb_color* hue_colors, bool)
{
    auto* out = static_cast<uint32_t*>(allocate_block(256 * sizeof(uint32_t)));
    if (!out)
        return nullptr;
    std::memset(out, 0, 256 * sizeof(uint32_t));
    color_table palette;
    recolor_color_table(collection, hue_colors, &palette);
    // The screen's format and ours are one: the screen hands it down.
    build_tinted_color_table(32, sizes.pixel_format, 1, &palette, out, -1, 0, &rgb_black, 0,
                             &rgb_black);
    return out;
}

// Takes tables from build_collection_color_table, including the null it may return. Tables from
// get_shading_table belong to their list and must not be passed here.
void dispose_collection_color_table(uint32_t* table)
{
    if (table)
        free_block(table);
}
