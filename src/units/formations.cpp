/*
 * Turns a formation number, a centre and a facing into one position and facing per unit. The sizes
 * come from the map's definition or the built-in default: send_formation_settings issues them as a
 * command, set_player_formation stores a definition for a player, and layout_formation reads that
 * player's entry back. Each layout gets the same formation_layout bundle and fills the caller's
 * two arrays. The player table has to be allocated before it can be initialized; until both are
 * done get_player_formation answers with the default.
 */
#include "units/formations.h"

#include <algorithm>
#include <cstring>

#include "base/errors.h"
#include "base/memory_blocks.h"
#include "base/world_math.h"
#include "game/players.h"
#include "tags/string_lists.h"
#include "tags/tag_files.h"
#include "units/monster_commands.h"

// Nineteen 16-bit values are swapped and the 2 accounts for the reserved bytes: 19 * 2 + 2 = 40,
// the size of the struct. A change to formation_definition has to be matched here.
static const byte_swap_code formation_definition_codes[] = {
    _begin_bs_array, 1, _begin_bs_array, 19, _2byte, _end_bs_array, 2, _end_bs_array};

const byte_swap_definition formation_definition_byte_swap = {
    "formation definition", sizeof(formation_definition), formation_definition_codes};

// Ranks of 4 and 8, a square, staggered ranks, scatter, two arcs, a wedge and
// a circle, each with its spacing.
static constexpr formation_definition default_formation_definition = {
    {4, 640, 8, 640, 4, 1024, 4, 1024, 640, 768, 384, 1536, 768, 16384, 21845, 256, 512, 512, 768},
    0};

definition_group formations_definition_group = {.name = "formations",
                                                .group_code = 'form',
                                                .version = 1,
                                                .maximum_count = 1,
                                                .definition_size = sizeof(formation_definition),
                                                .default_definition =
                                                    &default_formation_definition,
                                                .byte_swap = &formation_definition_byte_swap};

void initialize_formations()
{
    register_definition_group(&formations_definition_group);
}

// The map's own definition while one is loaded and usable, else null.
static const formation_definition* map_formation_definition = nullptr;

static const formation_definition* get_default_formation_definition()
{
    return &default_formation_definition;
}

void initialize_formations_for_new_map(tag definition_id)
{
    begin_definition_group(&formations_definition_group);
    // Cleared before any early return, so a map with no definition, or an unusable one, does not
    // keep the previous map's pointer.
    map_formation_definition = nullptr;
    // Asking for a tag the map lacks would report an error and fail the load.
    if (find_tag(formations_definition_group.group_code, definition_id) == -1)
        return;
    int16_t slot = resolve_definition_index(&formations_definition_group, definition_id);
    const auto* definition = static_cast<const formation_definition*>(
        get_definition(&formations_definition_group, slot));
    if (!definition)
        return;
    // A definition the layouts cannot use costs the map its own spacings,
    // not the load.
    if (!is_formation_definition_valid(definition)) {
        print_warning("### formation definition '%4.4s' has an empty rank, distance, radius or "
                      "arc; the default is used",
                      tag_to_string(definition_id));
        return;
    }
    map_formation_definition = definition;
}

bool is_formation_definition_valid(const formation_definition* definition)
{
    // Entries 0, 2, 4 and 6 are units per rank, 9 the scatter's minimum distance, 11 the arcs'
    // minimum radius, 13 and 14 the arc angles. With 0 units per rank layout_lines would place
    // nobody in a pass and never finish; a minimum distance of 0 would make the modulus in
    // layout_scatter zero. Spacings are not tested, since a spacing of 0 only stacks units on one
    // point.
    for (int index : {0, 2, 4, 6, 9, 11, 13, 14})
        if (definition->values[index] < 1)
            return false;
    return true;
}

int16_t get_default_formation_index()
{
    return 0;
}

static int16_t formation_group_identifier = -1;

int16_t new_formation_group_identifier()
{
    // The wrap is tested before adding, so the 16-bit value never overflows and, after the first
    // call, never returns to -1.
    formation_group_identifier =
        formation_group_identifier == 0x7fff ? int16_t{0}
                                             : static_cast<int16_t>(formation_group_identifier + 1);
    return formation_group_identifier;
}

void send_formation_settings()
{
    // Copied into a local, so the command is handed its own buffer and not the map's definition or
    // the constant default.
    formation_definition settings = map_formation_definition ? *map_formation_definition
                                                             : default_formation_definition;
    issue_formation_settings_command(-1, &settings);
}

// The player table.
struct player_formations
{
    // Nonzero between initialize_player_formations and dispose_player_formations; while it is 0,
    // get_player_formation ignores the table and returns the default.
    int32_t              valid;
    formation_definition definitions[maximum_players_per_game];
    // -1 means no list is loaded.
    int16_t              names; // the string list 'infn'
};

static player_formations* player_table = nullptr;

void allocate_player_formations()
{
    // The block is allocated once and reused by later calls, which only clear it. After a failed
    // allocation the pointer stays null, and the functions below test for that.
    if (!player_table) {
        player_table = static_cast<player_formations*>(allocate_block(sizeof(player_formations)));
        if (!player_table) {
            report_error(error_out_of_memory, "formations", __LINE__,
                         "couldn't allocate #%d bytes for player formations",
                         int(sizeof(player_formations)));
            return;
        }
    }
    // Zeroing also leaves valid at 0. The names index needs its own -1, because 0 could be taken
    // for a real list.
    std::memset(player_table, 0, sizeof *player_table);
    player_table->names = -1;
}

void initialize_player_formations()
{
    if (!player_table)
        return;
    // A missing list would fail the map load; the names only label buttons.
    player_table->names = find_tag('stli', 'infn') != -1 ? load_string_list('infn') : -1;
    for (formation_definition& definition : player_table->definitions)
        definition = default_formation_definition;
    // Set last, once every player has a definition. Entries stored by set_player_formation before
    // this call are overwritten with the default.
    player_table->valid = 1;
}

void dispose_player_formations()
{
    // The memory is kept for the next game; only its contents are marked unusable.
    if (player_table) {
        player_table->valid = 0;
        player_table->names = -1;
    }
}

void set_player_formation(int16_t player, const formation_definition* definition)
{
    if (player_table && player >= 0 && player < maximum_players_per_game)
        player_table->definitions[player] = *definition;
}

const formation_definition* get_player_formation(int16_t player)
{
    if (!player_table || !player_table->valid || player < 0 || player >= maximum_players_per_game)
        return get_default_formation_definition();
    // Points into the live table, so a later set_player_formation for the same player changes what
    // the caller sees.
    return &player_table->definitions[player];
}

const char* get_formation_name(int16_t formation)
{
    return get_string_list_text(player_table ? player_table->names : int16_t{-1}, formation);
}

// Layouts. A point at depth g (along the facing) and side h (across it) from
// origin; the products are summed before the shift.
struct formation_frame
{
    world_point2d origin;
    // Fixed point, scaled by 1 << TRIG_SHIFT.
    int32_t       cosine, sine;
};

static formation_frame make_frame(const world_point2d* origin, angle facing)
{
    return {*origin, cosine_of(facing), sine_of(facing)};
}

static world_point2d frame_point(const formation_frame& frame, int64_t depth, int64_t side)
{
    // Rotates the offset by the facing, in 64 bits because the products can exceed 32. With a
    // cosine of one and a sine of zero, depth -640 and side 320 give origin.x - 640 and origin.y +
    // 320: negative depth lies behind the origin.
    const int64_t x = (depth * frame.cosine - side * frame.sine) >> TRIG_SHIFT;
    const int64_t y = (depth * frame.sine + side * frame.cosine) >> TRIG_SHIFT;
    return {static_cast<world_distance>(frame.origin.x + x),
            static_cast<world_distance>(frame.origin.y + y)};
}

// What every layout is handed.
struct formation_layout
{
    const formation_definition* definition;
    world_point2d               center;
    // The caller's arrays, with room for count entries each.
    world_point2d*              positions;
    angle*                      facings;
    angle                       facing;
    // At least 2, since layout_formation deals with smaller counts itself; layout_arc divides by
    // count - 1.
    int16_t                     count;
};

static void face_all(const formation_layout& layout)
{
    for (int16_t unit = 0; unit < layout.count; unit++)
        layout.facings[unit] = layout.facing;
}

// Ranks of per_rank units, spacing apart; each rank centred, the later ones
// behind.
static void layout_lines(const formation_layout& layout, int32_t per_rank, int32_t spacing)
{
    const formation_frame frame = make_frame(&layout.center, layout.facing);
    int16_t               placed = 0;
    for (int32_t rank = 0; placed < layout.count; rank++) {
        int32_t in_rank = std::min<int32_t>(per_rank, layout.count - placed);
        // Half the rank's width to one side, which centres short ranks too. At spacing 640, four
        // units stand at -960, -320, 320 and 960, and a last rank of two at -320 and 320.
        int64_t side = -(int64_t{spacing} * (in_rank - 1)) / 2;
        for (int32_t n = 0; n < in_rank; n++, side += spacing)
            layout.positions[placed++] = frame_point(frame, -int64_t{rank} * spacing, side);
    }
    face_all(layout);
}

static void layout_lines_0(const formation_layout& layout)
{
    layout_lines(layout, layout.definition->values[0], layout.definition->values[1]);
}

static void layout_lines_1(const formation_layout& layout)
{
    layout_lines(layout, layout.definition->values[2], layout.definition->values[3]);
}

static void layout_lines_2(const formation_layout& layout)
{
    layout_lines(layout, layout.definition->values[4], layout.definition->values[5]);
}

// Even ranks take per_rank units, odd ranks one more, shifted half a space.
static void layout_staggered_ranks(const formation_layout& layout)
{
    const int32_t         per_rank = layout.definition->values[6];
    const int32_t         spacing = layout.definition->values[7];
    const formation_frame frame = make_frame(&layout.center, layout.facing);
    int16_t               placed = 0;
    for (int32_t rank = 0; placed < layout.count; rank++) {
        const bool odd = rank % 2 == 1;
        int32_t    in_rank = std::min<int32_t>(per_rank + (odd ? 1 : 0), layout.count - placed);
        // With 4 per rank and spacing 1024, rank 0 stands at -1536, -512, 512 and 1536, and a full
        // rank 1 of five at -2048, -1024, 0, 1024 and 2048, in the gaps.
        int64_t    side = -int64_t{spacing / 2} * (in_rank - 1);
        // An unfinished odd rank can hold an even number. Two units would be centred at -512 and
        // 512, right behind units of the rank in front; the shift puts them at -1024 and 0
        // instead.
        if (odd && in_rank % 2 == 0)
            side -= spacing / 2;
        for (int32_t n = 0; n < in_rank; n++, side += spacing)
            layout.positions[placed++] = frame_point(frame, -int64_t{rank} * spacing, side);
    }
    face_all(layout);
}

static void layout_square(const formation_layout& layout)
{
    // The smallest square that holds everyone: for 10 units the root is 3, 9 is less than 10, so
    // the side becomes 4 and the ranks hold 4, 4 and 2.
    int32_t side = isqrt(static_cast<uint32_t>(layout.count));
    if (side * side < layout.count)
        side++;
    layout_lines(layout, side, layout.definition->values[8]);
}

// Points drawn from a stream seeded by the centre alone, so that every
// machine scatters the same group the same way.
static void layout_scatter(const formation_layout& layout)
{
    const int64_t minimum = layout.definition->values[9];
    // The box grows with the group: 9 units at minimum distance 768 get 768 * (3 + 2) = 3840, so
    // offsets run from -1920 to 1919.
    const int64_t box = minimum * (isqrt(static_cast<uint32_t>(layout.count)) + 2);
    uint32_t      seed =
        static_cast<uint32_t>(layout.center.x) ^ static_cast<uint32_t>(layout.center.y);
    auto          next_offset = [&] {
        // Unsigned arithmetic wraps at 32 bits, which keeps the stream identical everywhere.
        // Changing a constant, or the number of draws, moves every later unit.
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int64_t>(seed % static_cast<uint64_t>(box)) - box / 2;
    };
    layout.positions[0] = layout.center;
    for (int16_t unit = 1; unit < layout.count; unit++) {
        world_point2d candidate = layout.center;
        // After twelve crowded tries the last candidate is kept, so the loop always ends, but
        // units of a tight group can stand closer than the minimum.
        for (int attempt = 0; attempt < 12; attempt++) {
            // x and y are drawn in separate statements to fix their order; swapped draws would
            // give another layout.
            candidate.x = static_cast<world_distance>(layout.center.x + next_offset());
            candidate.y = static_cast<world_distance>(layout.center.y + next_offset());
            bool too_close = false;
            for (int16_t other = 0; other < unit && !too_close; other++) {
                int64_t dx = int64_t{candidate.x} - layout.positions[other].x;
                int64_t dy = int64_t{candidate.y} - layout.positions[other].y;
                // Squares are compared in 64 bits, which needs no root. Units exactly the minimum
                // apart are accepted.
                too_close = dx * dx + dy * dy < minimum * minimum;
            }
            if (!too_close)
                break;
        }
        layout.positions[unit] = candidate;
    }
    face_all(layout);
}

// The floating-point steps use 2 pi as a 32-bit float, as every machine
// must; a quotient outside 16 bits cannot be laid out.
static constexpr float two_pi = 6.28318530718f;

static bool truncate_to_16_bits(float value, int32_t* result)
{
    // Written as a negated range test so that NaN fails as well. The bounds fit the truncation
    // toward zero: 32767.9 becomes 32767 and -32768.5 becomes -32768.
    if (!(value > -32769.0f && value < 32768.0f))
        return false;
    *result = static_cast<int32_t>(value);
    return true;
}

// An arc of the given angle whose centre lies ahead: the units face it.
static void layout_arc(const formation_layout& layout, int32_t arc_angle)
{
    const formation_definition* definition = layout.definition;
    // The arc's length, one gap fewer than there are units, times 65536, the number of angle units
    // in a full turn. Dividing by 2 pi and an angle gives a radius; dividing by 2 pi and a radius
    // gives an angle.
    const float length =
        static_cast<float>(int64_t{layout.count - 1} * definition->values[12] * 65536);
    int32_t     needed = 0, span = 0;
    // Nothing has been written to the arrays yet, so the fallback to lines starts from scratch.
    if (!truncate_to_16_bits(length / (two_pi * static_cast<float>(arc_angle)), &needed))
        return layout_lines_0(layout);
    // A small group keeps the minimum radius and spans less than the full angle. Three units with
    // the default sizes need a radius of 977 for angle 16384, get 1536, and so span 10430.
    const int32_t radius = std::max<int32_t>(definition->values[11], needed);
    if (!truncate_to_16_bits(length / (two_pi * static_cast<float>(radius)), &span))
        return layout_lines_0(layout);
    const formation_frame frame = make_frame(&layout.center, layout.facing);
    // Placed one radius ahead, so the middle of the arc falls on the group's centre.
    const world_point2d   arc_center = frame_point(frame, radius, 0);
    for (int16_t unit = 0; unit < layout.count; unit++) {
        // Spreads the units evenly from one end of the span to the other: three units over 10430
        // face the given direction minus 5215, straight on, and plus 5215.
        angle direction = static_cast<angle>(layout.facing - (span >> 1) +
                                             int64_t{span} * unit / (layout.count - 1));
        // Subtracting the direction puts the unit on the near side of the arc's centre, so the
        // same angle is also its facing.
        layout.positions[unit] = {arc_center.x - ((radius * cosine_of(direction)) >> TRIG_SHIFT),
                                  arc_center.y - ((radius * sine_of(direction)) >> TRIG_SHIFT)};
        layout.facings[unit] = direction;
    }
}

static void layout_arc_6(const formation_layout& layout)
{
    layout_arc(layout, layout.definition->values[13]);
}

static void layout_arc_7(const formation_layout& layout)
{
    layout_arc(layout, layout.definition->values[14]);
}

// Pairs widening behind an apex ahead of the centre; an odd count puts one
// unit on the apex.
static void layout_wedge(const formation_layout& layout)
{
    const int64_t first_half_width = layout.definition->values[15];
    const int64_t widening = layout.definition->values[16];
    const int64_t row_depth = layout.definition->values[17];
    const bool    odd = layout.count % 2 == 1;
    // Five units make three rows, 1 + 2 + 2, and four units make two, 2 + 2. The rows hold exactly
    // count units, which is why the pairs below are written without a bounds check.
    const int32_t rows = layout.count / 2 + (odd ? 1 : 0);
    // Moved ahead by half the rows, so the wedge as a whole sits around the centre.
    const world_point2d apex =
        frame_point(make_frame(&layout.center, layout.facing), (rows / 2) * row_depth, 0);
    const formation_frame frame = make_frame(&apex, layout.facing);
    int16_t               placed = 0;
    if (odd) {
        layout.positions[placed++] = apex;
    } else {
        layout.positions[placed++] = frame_point(frame, 0, first_half_width);
        layout.positions[placed++] = frame_point(frame, 0, -first_half_width);
    }
    const int64_t offset = odd ? 0 : first_half_width;
    for (int32_t row = 1; row < rows; row++) {
        // With the default sizes an odd wedge has its pairs at 512 and 1024 to each side; an even
        // one starts at 256 and goes on at 768.
        layout.positions[placed++] = frame_point(frame, -row * row_depth, widening * row + offset);
        layout.positions[placed++] =
            frame_point(frame, -row * row_depth, -(widening * row + offset));
    }
    face_all(layout);
}

// Units evenly round the centre, facing out.
static void layout_circle(const formation_layout& layout)
{
    int32_t radius = 0;
    // Eight units spaced 768 apart need a circumference of 6144 and so a radius of 977. A radius
    // beyond 16 bits falls back to lines.
    const float circumference = static_cast<float>(layout.count * layout.definition->values[18]);
    if (!truncate_to_16_bits(circumference / two_pi, &radius))
        return layout_lines_0(layout);
    for (int16_t unit = 0; unit < layout.count; unit++) {
        // Unit 0 stands straight ahead of the centre; with eight units each next one is 8192
        // further round.
        angle direction =
            static_cast<angle>(layout.facing + (int32_t{unit} * 65536) / layout.count);
        layout.positions[unit] = {layout.center.x + ((radius * cosine_of(direction)) >> TRIG_SHIFT),
                                  layout.center.y + ((radius * sine_of(direction)) >> TRIG_SHIFT)};
        layout.facings[unit] = direction;
    }
}

// A formation's number is its place in the table below. formation_fits relies on 0 to 3 being the
// ranked layouts and on 6 and 7 being the arcs.
typedef void (*formation_proc)(const formation_layout& layout);

// The layout of every formation.
static const formation_proc formation_procs[number_of_formations] = {
    layout_lines_0,         // 0 lines
    layout_lines_1,         // 1 lines
    layout_lines_2,         // 2 lines
    layout_staggered_ranks, // 3
    layout_square,          // 4
    layout_scatter,         // 5
    layout_arc_6,           // 6 arc
    layout_arc_7,           // 7 arc
    layout_wedge,           // 8
    layout_circle,          // 9
};

bool formation_exists(int16_t formation)
{
    return formation >= 0 && formation < number_of_formations && formation_procs[formation];
}

void layout_formation(int16_t player, int16_t formation, const world_point2d* center,
                      world_point2d* positions, angle* facings, angle facing, int16_t count)
{
    if (count <= 0)
        return;
    // Handled here because an arc of one unit would divide by count - 1 = 0.
    if (count == 1) {
        positions[0] = *center;
        facings[0] = facing;
        return;
    }
    const formation_layout layout = {get_player_formation(player), *center, positions, facings,
                                     facing, count};
    formation_procs[formation_exists(formation) ? formation : 0](layout);
}

bool formation_fits(int16_t player, int16_t formation, int16_t count)
{
    // The units-per-rank values of formations 0 to 3 are entries 0, 2, 4 and 6. With the default
    // sizes 8 units fit formation 1 but not formation 0, which takes 4.
    if (formation >= 0 && formation <= 3)
        return get_player_formation(player)->values[formation * 2] >= count;
    return formation == 6 || formation == 7;
}
