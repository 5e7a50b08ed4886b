/*
 * Keeps track of the map cells in sight as two-bit values, 16 to a word, by OR-ing prebuilt sight
 * discs into a back buffer. The discs are built once and last across maps, while the three map
 * buffers are allocated anew for each map. Units mark their discs between swaps; a swap adds the
 * back buffer to the permanent one, makes it the front buffer and prepares the old front for new
 * marks. Queries read the front or permanent buffer, so a mark has no effect on them until the
 * next swap.
 */
#include "units/monster_visibility.h"

#include <algorithm>
#include <cstring>

#include "base/errors.h"
#include "base/memory_blocks.h"
#include "base/world_math.h"
#include "game/game_data.h"
#include "game/players.h"
#include "units/monster_definitions.h"
#include "units/monsters.h"
#include "world/markers.h"
#include "world/mesh.h"
#include "world/objects.h"

static const char visibility_source[] = "monster_visibility";

struct visibility_globals
{
    // Raised only once all three buffers exist; marking, swapping and the buffer getters test this
    // flag, not the separate pointers.
    int32_t   buffers_allocated;
    // Mean cell of the marks counted at a swap; the sums and the count below gather them in
    // between.
    int16_t   center_x, center_y;
    int32_t   sum_x, sum_y;
    int16_t   stamp_count;
    int32_t   buffer_size; // bytes
    uint32_t* back;
    uint32_t* front;
    // Gathers the bits of each published back buffer and is not cleared until the buffers are
    // allocated again.
    uint32_t* permanent;
};

// A sight disc. Its rows live in the stamp block: per row the first column
// offset, the width and the packed values, 16 to a word from bit 0.
struct visibility_stamp
{
    int16_t  radius;
    int16_t  row_count;
    // Sized for 28, the largest outer radius in stamp_radii; a larger radius there needs a longer
    // array, as the builder checks only the space in the block.
    int32_t  row_offsets[2 * 28 + 1]; // byte offsets into the stamp block
};

struct stamp_row_header
{
    int16_t first_column;
    int16_t width;
};

// Ample for the three radius pairs below: their 45, 57 and 25 rows take at most 16, 20 and 12
// bytes each, 2160 in all.
constexpr int32_t visibility_stamp_block_size = 4096;

static visibility_globals* visibility = nullptr;
static uint8_t*            stamp_block = nullptr;
static visibility_stamp    stamps[number_of_visibility_stamps];

static const struct
{
    // Cells within inner get the value 3, those from there to outer the value 1.
    int16_t inner, outer;
} stamp_radii[number_of_visibility_stamps] = {{20, 22}, {26, 28}, {10, 12}};

static int32_t words_per_row()
{
    // Rounds up, so each map row starts on a word of its own: 100 cells take 7 words, the last 12
    // cells being padding.
    return (get_mesh_width() + 15) / 16;
}

// Half the width of a disc's row dy cells from its centre. The radius is widened by one so that
// the end rows are not a single cell: for radius 12 and dy 12, 169 - 144 = 25 gives 5, a row of 11
// cells. At dy 0 the root is 13, and the minimum brings it back to 12.
static int32_t half_width_at(int32_t radius, int32_t dy)
{
    int32_t reach = (radius + 1) * (radius + 1) - dy * dy;
    return std::min(radius, reach > 0 ? isqrt(static_cast<uint32_t>(reach)) : 0);
}

// Builds a stamp's rows at offset in the block; the offset after them, or
// -1 when they do not fit.
static int32_t build_visibility_stamp(visibility_stamp* stamp, int16_t inner, int16_t outer,
                                      int32_t offset)
{
    stamp->radius = outer;
    stamp->row_count = static_cast<int16_t>(2 * outer + 1);
    for (int32_t row = 0; row < stamp->row_count; ++row) {
        int32_t dy = row - outer;
        int32_t half = half_width_at(outer, dy);
        // 0 stands for a row without an inner part; the test of the value below relies on it.
        int32_t inner_half = std::abs(dy) < inner ? half_width_at(inner, dy) : 0;
        int32_t width = 2 * half + 1;
        int32_t words = (width + 15) / 16;
        int32_t size = static_cast<int32_t>(sizeof(stamp_row_header)) + 4 * words;
        if (offset + size > visibility_stamp_block_size)
            return -1;
        stamp->row_offsets[row] = offset;
        stamp_row_header header = {static_cast<int16_t>(outer - half), static_cast<int16_t>(width)};
        std::memcpy(stamp_block + offset, &header, sizeof header);
        uint32_t* packed = reinterpret_cast<uint32_t*>(stamp_block + offset + sizeof header);
        std::memset(packed, 0, static_cast<size_t>(4 * words));
        for (int32_t column = 0; column < width; ++column) {
            int32_t  dx = column - half;
            // With 1 and 3 as the only values, OR-ing overlapping discs leaves the higher one in
            // each cell.
            uint32_t value = inner_half > 0 && std::abs(dx) <= inner_half ? 3 : 1;
            packed[column / 16] |= value << (2 * (column % 16));
        }
        offset += size;
    }
    return offset;
}

void initialize_visibility()
{
    if (!visibility) {
        visibility = static_cast<visibility_globals*>(allocate_block(sizeof(visibility_globals)));
        if (!visibility) {
            report_error(error_out_of_memory, visibility_source, __LINE__,
                         "couldn't allocate visibility globals");
            return;
        }
        std::memset(visibility, 0, sizeof *visibility);
    }
    // The discs do not depend on the map, so a later call keeps them.
    if (stamp_block)
        return;
    stamp_block = static_cast<uint8_t*>(allocate_block(visibility_stamp_block_size));
    if (!stamp_block)
        return;
    int32_t offset = 0;
    for (int16_t index = 0; index < number_of_visibility_stamps && offset != -1; ++index)
        offset = build_visibility_stamp(&stamps[index], stamp_radii[index].inner,
                                        stamp_radii[index].outer, offset);
}

static uint32_t* allocate_visibility_buffer(const char* which)
{
    uint32_t* buffer = static_cast<uint32_t*>(allocate_block(visibility->buffer_size));
    if (!buffer)
        report_error(error_out_of_memory, visibility_source, __LINE__,
                     "couldn't allocate %d bytes for %s visibility buffer",
                     static_cast<int>(visibility->buffer_size), which);
    else
        std::memset(buffer, 0, static_cast<size_t>(visibility->buffer_size));
    return buffer;
}

void dispose_visibility_buffers()
{
    if (!visibility || !visibility->buffers_allocated)
        return;
    for (uint32_t** buffer : {&visibility->back, &visibility->front, &visibility->permanent}) {
        if (*buffer)
            free_block(*buffer);
        *buffer = nullptr;
    }
    visibility->buffers_allocated = 0;
}

void allocate_visibility_buffers()
{
    if (!visibility)
        return;
    // Must come before the memset, which wipes the pointers that the disposal frees.
    dispose_visibility_buffers();
    std::memset(visibility, 0, sizeof *visibility);
    visibility->buffer_size = 4 * words_per_row() * get_mesh_height_in_cells();
    if (visibility->buffer_size <= 0)
        return;
    if (!(visibility->back = allocate_visibility_buffer("back")) ||
        !(visibility->front = allocate_visibility_buffer("front")) ||
        !(visibility->permanent = allocate_visibility_buffer("permanent")))
        return;
    visibility->buffers_allocated = 1;
}

// Fills both sides of the buffer pair, so that sight is there from the start and the next swap has
// marks to publish. With unlimited visibility the first swap fills the back buffer with ones and
// the second brings it to the front; with limited visibility the first swap finds no marks and
// changes nothing.
void initialize_visibility_for_new_map()
{
    allocate_visibility_buffers();
    swap_visibility_buffers();
    for (int16_t unit = 0; unit < get_monster_slot_count(); ++unit)
        mark_monster_visibility(unit);
    swap_visibility_buffers();
    for (int16_t unit = 0; unit < get_monster_slot_count(); ++unit)
        mark_monster_visibility(unit);
}

void mark_monster_visibility(int16_t unit)
{
    const monster_data*       monster = get_monster(unit);
    const monster_definition* definition =
        monster ? get_monster_definition(monster->definition) : nullptr;
    const object_data* object = monster ? get_object(monster->object) : nullptr;
    if (!object || !definition || (monster->flags2 & monster_flag2_no_sight) ||
        definition->visibility_stamp == -1)
        return;
    const marker_data* marker = find_marker_by_instance(marker_type_unit, unit);
    // A unit whose marker has this flag marks its disc whatever its team, even while out of play.
    bool marker_sees = marker && (marker->flags & unit_marker_flag_starts_out_of_play);
    // The test for -1 keeps units without a team from matching a local team index of -1.
    bool local = !(monster->flags & monster_flag_out_of_play) &&
                 monster->team == get_local_team_index() && monster->team != -1;
    if (!marker_sees && !local)
        return;
    // A submerged unit uses the small disc, radii 10 and 12, in place of its own; a definition
    // with stamp -1 has already returned and sees nothing either way.
    int16_t stamp = (object->flags & object_flag_submerged) ? int16_t{2} : definition->visibility_stamp;
    mark_visibility_at_cell(stamp, object->position.x >> mesh_cell_shift,
                            object->position.y >> mesh_cell_shift);
}

// 32 bits of a packed row starting at a bit position (negative: zeros
// first); bits past its end are 0.
static uint32_t read_row_bits(const uint32_t* packed, int32_t words, int32_t bit)
{
    // A shift by 32 or more is undefined, so a start that far before the row gives 0 outright.
    if (bit < 0)
        return bit > -32 && words > 0 ? packed[0] << -bit : 0;
    int32_t  word = bit / 32, shift = bit % 32;
    uint32_t low = word < words ? packed[word] >> shift : 0;
    // The test of shift avoids an undefined shift by 32 when the start falls on a word boundary.
    uint32_t high = shift && word + 1 < words ? packed[word + 1] << (32 - shift) : 0;
    return low | high;
}

// ORs a disc centred on cell x, y into the back buffer a word at a time, cutting it off at the
// map's edges. The centre counts towards the mean cell even where the disc is cut.
void mark_visibility_at_cell(int16_t stamp_index, int32_t x, int32_t y)
{
    if (!visibility || !visibility->buffers_allocated || !stamp_block || stamp_index < 0 ||
        stamp_index >= number_of_visibility_stamps)
        return;
    visibility->sum_x += x;
    visibility->sum_y += y;
    ++visibility->stamp_count;
    const visibility_stamp& stamp = stamps[stamp_index];
    const int32_t width = get_mesh_width(), height = get_mesh_height_in_cells();
    const int32_t row_words = words_per_row();
    for (int32_t row = 0; row < stamp.row_count; ++row) {
        int32_t cell_y = y - stamp.radius + row;
        if (cell_y < 0 || cell_y >= height)
            continue;
        stamp_row_header header;
        std::memcpy(&header, stamp_block + stamp.row_offsets[row], sizeof header);
        const uint32_t* packed =
            reinterpret_cast<const uint32_t*>(stamp_block + stamp.row_offsets[row] + sizeof header);
        int32_t packed_words = (header.width + 15) / 16;
        int32_t first = x - stamp.radius + header.first_column;
        int32_t last = first + header.width - 1;
        uint32_t* line = visibility->back + cell_y * row_words;
        for (int32_t word = std::max(first, 0) / 16; word <= std::min(last, width - 1) / 16; ++word) {
            // Lines the disc's row up with the map's words. Stamp 2 at x 17 has its middle row on
            // cells 5 to 29: word 0 reads from bit -10, putting the first cell at bit 10, and word
            // 1 reads from bit 22, which is cell 16.
            uint32_t bits = read_row_bits(packed, packed_words, 2 * (16 * word - first));
            int32_t  beyond = width - 16 * word; // cells of this word on the map
            // Keeps the disc out of the padding after the last column. With 16 or more cells left
            // no mask is needed, and the shift would reach 32.
            if (beyond < 16)
                bits &= (uint32_t{1} << (2 * beyond)) - 1;
            line[word] |= bits;
        }
    }
}

// Publishes the marks made since the last swap. Under limited visibility a swap without marks
// leaves all three buffers and the centre as they were, so the last view stays; otherwise the
// buffers are exchanged regardless.
void swap_visibility_buffers()
{
    if (!visibility || !visibility->buffers_allocated)
        return;
    const bool limited = current_game_data->game_flags & game_flag_limited_visibility;
    if (visibility->stamp_count > 0) {
        visibility->center_x = static_cast<int16_t>(visibility->sum_x / visibility->stamp_count);
        visibility->center_y = static_cast<int16_t>(visibility->sum_y / visibility->stamp_count);
    } else if (limited) {
        visibility->sum_x = visibility->sum_y = 0;
        return;
    }
    const int32_t words = visibility->buffer_size / 4;
    // Done before the exchange, while back still holds the new marks.
    for (int32_t word = 0; word < words; ++word)
        visibility->permanent[word] |= visibility->back[word];
    std::swap(visibility->back, visibility->front);
    // Under unlimited visibility all cells get 3, which shows in the front buffer after the next
    // swap.
    std::memset(visibility->back, limited ? 0 : 0xff, static_cast<size_t>(visibility->buffer_size));
    visibility->sum_x = visibility->sum_y = 0;
    visibility->stamp_count = 0;
}

void get_visibility_center(int16_t* x, int16_t* y)
{
    *x = visibility ? visibility->center_x : int16_t{0};
    *y = visibility ? visibility->center_y : int16_t{0};
}

// The pointer is good until the next swap, after which the same memory is the back buffer; fetch
// it again then.
const uint32_t* get_front_visibility_buffer()
{
    return visibility && visibility->buffers_allocated ? visibility->front : nullptr;
}

const uint32_t* get_permanent_visibility_buffer()
{
    return visibility && visibility->buffers_allocated ? visibility->permanent : nullptr;
}

// Gives 0, 1 or 3; a null buffer or a cell off the map gives 0.
int16_t get_visibility_value(const uint32_t* buffer, int32_t x, int32_t y)
{
    if (!buffer || x < 0 || y < 0 || x >= get_mesh_width() || y >= get_mesh_height_in_cells())
        return 0;
    return static_cast<int16_t>(buffer[x / 16 + y * words_per_row()] >> (2 * (x % 16)) & 3);
}

// Without buffers every cell counts as visible, so null is tested here before get_visibility_value
// would turn it into 0. With buffers, a cell off the map is not visible.
bool cell_is_visible(int32_t x, int32_t y)
{
    const uint32_t* front = get_front_visibility_buffer();
    return !front || get_visibility_value(front, x, y) != 0;
}

// Unpacks one row of a disc to a byte per cell and returns its width, or -1 with the outputs
// untouched when there is no such row. The caller's array must hold the widest row, 57 values for
// radius 28; first_column counts from the disc's left edge.
int16_t read_visibility_stamp_row(int16_t stamp_index, int16_t row, int16_t* first_column,
                                  uint8_t* values)
{
    if (!stamp_block || stamp_index < 0 || stamp_index >= number_of_visibility_stamps ||
        row < 0 || row >= stamps[stamp_index].row_count)
        return -1;
    const visibility_stamp& stamp = stamps[stamp_index];
    stamp_row_header        header;
    std::memcpy(&header, stamp_block + stamp.row_offsets[row], sizeof header);
    const uint32_t* packed =
        reinterpret_cast<const uint32_t*>(stamp_block + stamp.row_offsets[row] + sizeof header);
    *first_column = header.first_column;
    for (int32_t column = 0; column < header.width; ++column)
        values[column] = static_cast<uint8_t>(packed[column / 16] >> (2 * (column % 16)) & 3);
    return header.width;
}
