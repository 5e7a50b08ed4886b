/*
 * Keeps the state of the game camera and turns it into the view to render. A map load clears the
 * state, finds the constants and places the camera at a marker; after that, update_observer turns
 * held actions into velocities and moves the camera, and build_observer_view derives a render view
 * from the result. Terrain following, zoom and shake are applied to that view and not to the
 * stored location, so they do not build up from one view to the next. Everything works on one
 * block that initialize_observer allocates, so that call must come first. Loading a map also
 * zeroes the speed factors, so they have to be set after it before the camera can pick up speed.
 */
#include "render/observer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/errors.h"
#include "base/memory_blocks.h"
#include "base/world_math.h"
#include "game/game_data.h"
#include "game/players.h"
#include "interface/action_queue.h"
#include "interface/overhead_map.h"
#include "interface/selection.h"
#include "render/observer_constants.h"
#include "tags/tag_files.h"
#include "units/monster_visibility.h"
#include "world/markers.h"
#include "world/media.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"

static constexpr const char* observer_source = "observer";

// Slightly under half the look distance of 6272, so the listener sits between the camera and the
// point it looks at.
static constexpr int32_t listener_distance = 3072;
// Within this distance of a bound the camera slows down.
static constexpr int32_t bound_slowing_distance = 512;
// An inset is never shortened below this by facing away from its edge.
static constexpr int32_t shortest_inset = 2048;
// The camera counts as at rest below these speeds.
static constexpr int32_t resting_turn_speed = 365;
// Compared with |dx| + |dy| of a pass, so a step of (40, 28) counts as resting and (40, 29) does
// not.
static constexpr int32_t resting_move_distance = 69;

// The window reaches six cells to either side of its centre, 13 by 13 cells in full.
static constexpr int32_t kernel_radius = 6;
static constexpr int32_t kernel_size = 2 * kernel_radius + 1;

// The terrain heights at the four corners of one cell.
struct terrain_smoother
{
    // Names the cell for which the heights were computed; a query in the same cell reuses them.
    int16_t cell_x, cell_y;    // -1 none
    float   corner_heights[4]; // (x, y), (x + 1, y), (x, y + 1), (x + 1, y + 1)
};

// Indexes observer_data::speed_factors. The order is independent of the observer_axis_ constants,
// and axis_inputs pairs the two.
enum : int16_t
{
    speed_factor_turn,
    speed_factor_forward,
    speed_factor_sideways,
    speed_factor_orbit,
    speed_factor_zoom,
    number_of_speed_factors
};

struct observer_data
{
    // Holds the at-rest, inside-insets and shaking bits. The first is rewritten by each completed
    // input step, the last is cleared when a view finds the shake over.
    uint32_t          flags; // observer_flag_...
    observer_position position;
    terrain_smoother  smoothers[2]; // the second is reset with the first, never read
    // Multiply the maximum speeds from the constants, leaving accelerations alone. At 0 a held
    // direction cannot build up speed.
    float             speed_factors[number_of_speed_factors];
    int16_t           shake_kind;
    // Peak displacement in world units; the amplitude at a given tick is a fraction of it.
    int32_t           shake_magnitude;
    int32_t           shake_duration;
    // Taken from real_ticks, the same clock build_observer_view measures against.
    int32_t           shake_start_tick;
};

static observer_data* observer = nullptr;
static int16_t        constants_index = -1;
static float          smoothing_kernel[kernel_size][kernel_size];

// From the camera to the point it looks at, 6272 units ahead; orbiting turns
// around that point.
static void get_look_offset(angle facing, int32_t* dx, int32_t* dy)
{
    *dx = (cosine_of(facing) * 49) >> 7;
    *dy = (sine_of(facing) * 49) >> 7;
}

// ---- Start-up and maps ----

static void build_smoothing_kernel()
{
    // The weight is 1 at the centre, about 0.32 six cells away along one axis (exp(-36/32)) and
    // about 0.11 in the corners (exp(-72/32)). The weights are not normalised, because they scale
    // candidates for a maximum and not the terms of an average.
    for (int32_t i = -kernel_radius; i <= kernel_radius; i++)
        for (int32_t j = -kernel_radius; j <= kernel_radius; j++)
            smoothing_kernel[i + kernel_radius][j + kernel_radius] =
                std::exp(-static_cast<float>(i * i + j * j) / 32.0f);
}

void initialize_observer()
{
    // A repeated call keeps the block it already has and just clears it.
    if (!observer) {
        observer = static_cast<observer_data*>(allocate_block(sizeof(observer_data)));
        if (!observer) {
            report_error(error_out_of_memory, observer_source, __LINE__,
                         "couldn't allocate #%d bytes for observer_data.",
                         static_cast<int>(sizeof(observer_data)));
            return;
        }
    }
    *observer = {};
    register_definition_group(&observer_constants_definition_group);
    build_smoothing_kernel();
}

static void reset_smoothers()
{
    // A cell of -1 cannot match a query, whose cells are clamped to 0 or more, so the next query
    // computes fresh heights. Zeroed memory would not do: it would pass for cell (0, 0) with four
    // heights of 0. This is also why the reset must come after the block is cleared for a new map.
    for (terrain_smoother& smoother : observer->smoothers)
        smoother = {-1, -1, {}};
}

static void place_observer(const observer_location* location, int32_t zoom)
{
    observer_position&      position = observer->position;
    // Clearing the position stops the camera, since the velocities go with it. The view fields
    // describe the last view built, so they are copied out first and put back; they stay valid
    // until build_observer_view writes new ones.
    const observer_position last_view = position;
    position = {};
    position.location = {location->point.x, location->point.y, observer_placed_height};
    position.facing = location->facing;
    position.pitch = observer_placed_pitch;
    position.zoom = zoom;
    position.view_location = last_view.view_location;
    std::memcpy(position.view_location_extra, last_view.view_location_extra,
                sizeof(position.view_location_extra));
    position.view_facing = last_view.view_facing;
    position.view_elevation = last_view.view_elevation;
}

// The local team's camera start: the marker of the local team, or while there
// is none one of team 0; the map centre facing 0 without one.
static observer_location choose_starting_location()
{
    // 256 units per cell is half a cell's width, which gives the middle of the map.
    observer_location location = {{get_mesh_width() * 256, get_mesh_height_in_cells() * 256}, 0};
    const int16_t     local_team = get_local_team_index();
    marker_iterator   iterator;
    begin_marker_iteration(&iterator, marker_type_observer, -1, -1);
    while (const marker_data* marker = next_marker(&iterator)) {
        const marker_palette_entry* entry =
            get_marker_palette_entry(marker_type_observer, marker->palette_index);
        if (!entry)
            continue;
        // A marker of the local team ends the search. With a local team of -1, a team 0 marker is
        // noted but the search goes on, so the last one of them stands unless a marker of team -1
        // turns up.
        if (entry->team == local_team || (entry->team == 0 && local_team == -1)) {
            location = {{marker->position.x, marker->position.y}, marker->facing};
            if (entry->team == local_team)
                break;
        }
    }
    return location;
}

// Clears what the previous map left, finds the constants and places the camera. Returns false when
// the constants are missing, before the camera is placed or the selection initialised.
bool initialize_observer_for_new_map(tag constants_id)
{
    *observer = {};
    observer->flags = observer_flag_at_rest | observer_flag_inside_insets;
    begin_definition_group(&observer_constants_definition_group);
    // There is no fallback to the built-in constants: a map without them
    // does not load.
    constants_index = find_tag(observer_constants_definition_group.group_code, constants_id) == -1
                          ? -1
                          : resolve_definition_index(&observer_constants_definition_group,
                                                     constants_id);
    if (constants_index == -1) {
        report_error(error_data_missing, observer_source, __LINE__,
                     "observer physics constants missing.");
        return false;
    }
    const observer_location start = choose_starting_location();
    place_observer(&start, 0);
    reset_smoothers();
    initialize_selection_for_new_map();
    return true;
}

// Undoes the per-map part of the set-up. The observer block stays allocated for the next map,
// which clears it.
void dispose_observer_for_map()
{
    end_definition_group(&observer_constants_definition_group);
    constants_index = -1;
    dispose_selection_for_map();
}

void resolve_observer_marker(marker_palette_entry*) {}

// ---- Input steps ----

static int32_t saturate_to_int32(int64_t value)
{
    // The lower limit is -INT32_MAX and not INT32_MIN, so that a saturated velocity can be negated
    // or passed to std::abs without overflow, as update_observer does with the turn velocity.
    return static_cast<int32_t>(std::clamp<int64_t>(value, -INT32_MAX, INT32_MAX));
}

// A maximum speed scaled by the size of a speed factor.
static int64_t scale_speed(float factor, int32_t maximum)
{
    // The sign of the factor is dropped, so a negative factor cannot reverse an axis; the held
    // action alone picks the direction. The product is formed in double because a float could not
    // hold a large maximum exactly.
    return static_cast<int64_t>(std::fabs(static_cast<double>(factor)) * maximum);
}

// One step of one axis: speeds up toward the held direction, or slows to 0
// when neither or both directions are held. Constants read from a file may be
// absurd, so the arithmetic is wide and the velocity saturates.
static int32_t integrate_axis(int32_t velocity, bool positive, bool negative, float factor,
                              const observer_axis_constants* axis)
{
    int64_t v = velocity;
    // Slowing stops at 0 and does not swing to the other side: with a deceleration of 100, a
    // velocity of 250 goes to 150, 50, 0.
    if (positive == negative) {
        if (v < 0)
            v = std::min<int64_t>(v + axis->negative_deceleration, 0);
        else
            v = std::max<int64_t>(v - axis->positive_deceleration, 0);
    } else if (positive) {
        // Reversing uses the acceleration of the new direction, not the deceleration: from -300
        // with 100 it takes three steps to reach 0. A velocity above the scaled maximum, after the
        // factor was lowered, drops to that maximum at once.
        v = std::min(v + axis->positive_acceleration,
                     scale_speed(factor, axis->maximum_positive_speed));
    } else {
        v = std::max(v - axis->negative_acceleration,
                     -scale_speed(factor, axis->maximum_negative_speed));
    }
    return saturate_to_int32(v);
}

// Which action flags drive each velocity, with its speed factor and axis.
struct axis_input
{
    // A pointer to member lets one loop in update_observer serve the five velocities.
    int32_t observer_position::*velocity;
    int16_t                     positive_flag, negative_flag;
    int16_t                     speed_factor;
    int16_t                     axis;
};

// The sign convention is set here: left is positive for turning and sliding, right for orbiting,
// and zooming in is positive. The movement code in update_observer relies on these signs.
static constexpr axis_input axis_inputs[] = {
    {&observer_position::forward_velocity, move_forward_action, move_backward_action,
     speed_factor_forward, observer_axis_forward},
    {&observer_position::sideways_velocity, slide_left_action, slide_right_action,
     speed_factor_sideways, observer_axis_sideways},
    {&observer_position::turn_velocity, turn_left_action, turn_right_action, speed_factor_turn,
     observer_axis_turn},
    {&observer_position::orbit_velocity, orbit_right_action, orbit_left_action, speed_factor_orbit,
     observer_axis_orbit},
    {&observer_position::zoom_velocity, zoom_in_action, zoom_out_action, speed_factor_zoom,
     observer_axis_zoom},
};

struct camera_bounds
{
    int64_t minimum_x, maximum_x, minimum_y, maximum_y;
};

// An inset in world units, shortened as the camera faces away from its edge
// so that it can still look toward the map.
static int64_t shorten_inset(int16_t inset_cells, angle facing, angle edge_direction)
{
    // Widened before multiplying, since the inset comes from the map header and may be large.
    const int64_t inset = int64_t{inset_cells} * mesh_cell_world_size;
    if (inset <= shortest_inset)
        return inset;
    // With the cosine scaled to 16384, this is 0 when facing the edge, 6272 when facing along it
    // and 12544 when facing straight away. That equals the look distance times (1 - cosine), so
    // the point looked at is stopped at the same line, inset - 6272, whichever way the camera
    // faces, apart from rounding and the shortest inset. An inset of 15360 thus shrinks to 2816
    // when facing away, while one of 10240 is held at 2048.
    const int32_t turned_away =
        ((16384 - cosine_of(static_cast<angle>(facing - edge_direction))) * 49) >> 7;
    return std::max<int64_t>(shortest_inset, inset - turned_away);
}

static camera_bounds get_camera_bounds(const mesh_header* header, angle facing)
{
    const int16_t* insets = header->camera_insets; // top, left, bottom, right
    const int64_t  width = int64_t{get_mesh_width()} * mesh_cell_world_size;
    const int64_t  height = int64_t{get_mesh_height_in_cells()} * mesh_cell_world_size;
    // The edge directions are angles with 65536 to the full turn: 0x8000 points to lower x, 0 to
    // higher x, 0xC000 to lower y and 0x4000 to higher y. The far bounds lie one further cell
    // inside the map than the inset asks.
    return {shorten_inset(insets[1], facing, 0x8000),
            width - shorten_inset(insets[3], facing, 0) - mesh_cell_world_size,
            shorten_inset(insets[0], facing, 0xC000),
            height - shorten_inset(insets[2], facing, 0x4000) - mesh_cell_world_size};
}

// Within the slowing distance of a bound it moves toward, the camera is put
// back on the bound and its step scaled by its distance from it (of 512).
static int64_t slow_near_bounds(int64_t* coordinate, int64_t delta, int64_t minimum,
                                int64_t maximum)
{
    // A factor of 512 means the full step, which is what a camera far from the bounds or moving
    // away from them gets.
    int64_t factor = bound_slowing_distance;
    // With the minimum at 2048, a camera at 2148 moving by -64 gets the factor 100, so its step
    // becomes 100 * -64 / 512 = -12. On the bound the factor is 0 and the step vanishes. A delta
    // of 0 is tested against both bounds, so a camera standing outside is put back too.
    if (delta <= 0 && *coordinate < minimum + bound_slowing_distance) {
        *coordinate = std::max(*coordinate, minimum);
        factor = *coordinate - minimum;
    }
    if (delta >= 0 && *coordinate > maximum - bound_slowing_distance) {
        *coordinate = std::min(*coordinate, maximum);
        factor = maximum - *coordinate;
    }
    return factor;
}

// Bounds from hostile insets may cross; the minimum then wins.
static int64_t keep_within(int64_t value, int64_t minimum, int64_t maximum)
{
    // std::clamp is undefined when its lower limit exceeds its upper one, which crossed insets
    // would cause, so the limits are applied one after the other.
    return std::max(minimum, std::min(value, maximum));
}

static bool cell_was_seen(const uint32_t* seen, const world_point2d* point)
{
    const int32_t width = get_mesh_width();
    const int32_t x = point->x >> mesh_cell_shift;
    const int32_t y = point->y >> mesh_cell_shift;
    // Corners of the view outline can lie off the map; they count as unseen and must be turned
    // away before the buffer is indexed.
    if (point->x < 0 || point->y < 0 || x >= width || y >= get_mesh_height_in_cells())
        return false;
    // The buffer packs 16 cells of two bits into a word, row after row, and the upper bit of the
    // pair is tested. On a map 64 cells wide, cell (35, 2) is in word 2 + 2 * 4 = 10, at bits 6
    // and 7, and bit 7 decides.
    const uint32_t word = seen[x / 16 + y * (width / 16)];
    return (word >> (2 * (x % 16)) & 0x2) != 0;
}

// On maps that keep the camera over explored ground: whether any corner of
// the view outline from there lies over a cell ever seen.
static bool view_reaches_seen_ground(int64_t x, int64_t y, angle facing)
{
    // Without a visibility buffer there is nothing to test against, so the camera moves freely.
    const uint32_t* seen = get_permanent_visibility_buffer();
    if (!seen)
        return true;
    const world_point2d point = {saturate_to_int32(x), saturate_to_int32(y)};
    world_point2d       corners[4];
    get_view_trapezoid(&point, facing, corners);
    for (const world_point2d& corner : corners)
        if (cell_was_seen(seen, &corner))
            return true;
    return false;
}

// One pass of the input step: a move (dx, dy) and a turn; orbiting passes
// scale both by the slower axis. False when it moved the camera too far to
// count as at rest.
static bool apply_camera_pass(const camera_bounds* bounds, int64_t dx, int64_t dy, int64_t turn,
                              bool orbiting)
{
    observer_position& position = observer->position;
    int64_t            x = position.location.x;
    int64_t            y = position.location.y;
    // A null bounds pointer turns off both the slowing here and the clamping below.
    if (bounds) {
        int64_t sx = slow_near_bounds(&x, dx, bounds->minimum_x, bounds->maximum_x);
        int64_t sy = slow_near_bounds(&y, dy, bounds->minimum_y, bounds->maximum_y);
        // An orbit keeps its centre only if both parts of the move and the turn shrink alike.
        // Scaling x and y separately would let the point looked at drift as the camera nears an
        // edge.
        if (orbiting)
            sx = sy = std::min(sx, sy);
        dx = sx * dx / bound_slowing_distance;
        dy = sy * dy / bound_slowing_distance;
        turn = sx * turn / bound_slowing_distance;
    }
    const angle facing = static_cast<angle>(position.facing + turn);
    // The test uses the step after slowing and the facing after the turn, that is, the view the
    // pass would produce. If it fails, the whole step is dropped, turn included, and the pass then
    // reports the camera as resting.
    if ((get_mesh_flags() & mesh_flag_camera_stays_over_seen_cells) &&
        !view_reaches_seen_ground(x + dx, y + dy, facing)) {
        dx = dy = turn = 0;
    }
    x += dx;
    y += dy;
    // A step longer than the slowing distance (absurd constants) may cross a
    // bound; it is held there.
    if (bounds) {
        x = keep_within(x, bounds->minimum_x, bounds->maximum_x);
        y = keep_within(y, bounds->minimum_y, bounds->maximum_y);
    }
    position.location.x = saturate_to_int32(x);
    position.location.y = saturate_to_int32(y);
    position.facing = static_cast<angle>(position.facing + turn);
    // Measures the step after slowing and refusal, so a camera pressed against a bound comes to
    // rest although its velocity is still high. Being put back on a bound is not counted.
    return std::llabs(dx) + std::llabs(dy) < resting_move_distance;
}

// One input step: velocities first, then the turn, the straight move, the orbit, and pitch and
// zoom. Does nothing without an observer, constants or a map.
void update_observer(const input_snapshot* snapshot)
{
    const observer_constants_definition* constants = static_cast<observer_constants_definition*>(
        get_definition(&observer_constants_definition_group, constants_index));
    const mesh_header* header = get_mesh_header();
    if (!observer || !constants || !header)
        return;
    observer_position& position = observer->position;
    const float*       factors = observer->speed_factors;
    for (const axis_input& input : axis_inputs)
        position.*input.velocity = integrate_axis(
            position.*input.velocity, test_action_flag(snapshot, input.positive_flag),
            test_action_flag(snapshot, input.negative_flag), factors[input.speed_factor],
            &constants->axes[input.axis]);
    // A plain turn is applied here and not through a pass, so neither the bounds nor the seen-cell
    // rule holds it back. It comes before the bounds are computed because they depend on the
    // facing. The cast wraps the angle to 16 bits.
    position.facing = static_cast<angle>(position.facing + position.turn_velocity);
    bool at_rest = std::abs(position.turn_velocity) < resting_turn_speed;

    const camera_bounds  bounds = get_camera_bounds(header, position.facing);
    // The same bounds serve the straight move and the orbit; they are not recomputed for the
    // facing the orbit leads to.
    const camera_bounds* kept = observer->flags & observer_flag_inside_insets ? &bounds : nullptr;

    const int64_t facing_cosine = cosine_of(position.facing);
    const int64_t facing_sine = sine_of(position.facing);
    const int64_t forward = position.forward_velocity;
    const int64_t sideways = position.sideways_velocity;
    // Rotates the velocities from camera to map axes; the shift removes the 16384 scale of sine
    // and cosine. At facing 0 a forward velocity of 100 moves x by 100 and a sideways one moves y
    // by 100. The &= operator evaluates the call even when at_rest is already false, so the move
    // is carried out regardless.
    at_rest &=
        apply_camera_pass(kept, (facing_cosine * forward - facing_sine * sideways) >> 14,
                          (facing_sine * forward + facing_cosine * sideways) >> 14, 0, false);

    // Orbiting turns around the point looked at: the camera moves by the
    // difference of the look offsets before and after the turn.
    const int32_t orbit = position.orbit_velocity;
    // From facing 0, an orbit of a quarter turn (16384) has the offsets (6272, 0) before and (0,
    // 6272) after, so the camera moves by (6272, -6272). Adding the new offset gives (6272, 0),
    // the same point as before.
    if (orbit != 0) {
        int32_t before_x, before_y, after_x, after_y;
        get_look_offset(position.facing, &before_x, &before_y);
        get_look_offset(static_cast<angle>(position.facing + orbit), &after_x, &after_y);
        at_rest &= apply_camera_pass(kept, int64_t{before_x} - after_x, int64_t{before_y} - after_y,
                                     orbit, true);
    }

    position.pitch = std::clamp(position.pitch, observer_minimum_pitch, observer_maximum_pitch);
    const int64_t zoom = int64_t{position.zoom} + position.zoom_velocity;
    // Running past a limit also stops the velocity, so zooming the other way begins from 0 and
    // does not first have to work off speed built up against the limit.
    if (zoom > observer_maximum_zoom || zoom < -observer_maximum_zoom)
        position.zoom_velocity = 0;
    position.zoom = static_cast<int32_t>(
        std::clamp<int64_t>(zoom, -observer_maximum_zoom, observer_maximum_zoom));
    // Turning, moving and orbiting decide this; zooming alone leaves the camera at rest. The next
    // view passes the bit on to the renderer.
    observer->flags = at_rest ? observer->flags | observer_flag_at_rest
                              : observer->flags & ~observer_flag_at_rest;
}

// These values are lost when initialize_observer_for_new_map clears the block, so they must be set
// again after each successful load.
void set_observer_speed_factors(float turn, float forward, float sideways, float orbit, float zoom)
{
    if (!observer)
        return;
    float* factors = observer->speed_factors;
    factors[speed_factor_turn] = turn;
    factors[speed_factor_forward] = forward;
    factors[speed_factor_sideways] = sideways;
    factors[speed_factor_orbit] = orbit;
    factors[speed_factor_zoom] = zoom;
}

// Needs the block from initialize_observer, unlike the setter, which ignores a call without it.
void get_observer_speed_factors(float* turn, float* forward, float* sideways, float* orbit,
                                float* zoom)
{
    const float* factors = observer->speed_factors;
    *turn = factors[speed_factor_turn];
    *forward = factors[speed_factor_forward];
    *sideways = factors[speed_factor_sideways];
    *orbit = factors[speed_factor_orbit];
    *zoom = factors[speed_factor_zoom];
}

// ---- The smoothed terrain ----

// The cells of one axis of a smoothing window around cell c and the window's
// centre. The window is pushed inside the map; on a map too small for it, it
// is cut to the map instead.
static void get_window_axis(int32_t c, int32_t size, int32_t* first, int32_t* last, int32_t* centre)
{
    // For 100 cells, c = 2 gives the window 0 to 12 with centre 6, and c = 98 gives 87 to 99 with
    // centre 93. Cells close to an edge therefore share one window and one height. For 10 cells, c
    // = 2 keeps its own centre and gives 0 to 8. A c equal to size, as asked for beyond the last
    // cell, is handled by the same clamps.
    if (size >= kernel_size) {
        *first = std::clamp(c - kernel_radius, 0, size - kernel_size);
        *centre = *first + kernel_radius;
        *last = *first + kernel_size - 1;
    } else {
        *centre = std::clamp(c, 0, size - 1);
        *first = std::max(0, *centre - kernel_radius);
        *last = std::min(size - 1, *centre + kernel_radius);
    }
}

// The highest of the ground heights around a corner, each weighed by how far
// it lies from the window's centre.
static float compute_terrain_envelope(int32_t cell_x, int32_t cell_y)
{
    // The centre may differ from the cell asked for, and the weights are measured from the centre,
    // which keeps the kernel indices between 0 and 12.
    int32_t first_x, last_x, centre_x, first_y, last_y, centre_y;
    get_window_axis(cell_x, get_mesh_width(), &first_x, &last_x, &centre_x);
    get_window_axis(cell_y, get_mesh_height_in_cells(), &first_y, &last_y, &centre_y);
    // The centre has weight 1, so starting from its height means the result is not below the
    // ground there.
    float envelope = get_mesh_cell(centre_x, centre_y)->height;
    for (int32_t y = first_y; y <= last_y; y++)
        for (int32_t x = first_x; x <= last_x; x++) {
            const float weight =
                smoothing_kernel[x - centre_x + kernel_radius][y - centre_y + kernel_radius];
            // A maximum lets a hill lift the camera before it is reached: a height of 1000 three
            // cells away along one axis counts as about 755 (exp(-9/32)), even over ground at
            // height 0.
            envelope = std::max(envelope, weight * get_mesh_cell(x, y)->height);
        }
    return envelope;
}

float get_smoothed_terrain_height(const world_point2d* point)
{
    const int32_t width = get_mesh_width();
    const int32_t height = get_mesh_height_in_cells();
    // Without a map the clamps below would have an upper limit under 0, so the function leaves
    // first.
    if (!observer || width <= 0 || height <= 0)
        return 0.0f;
    // The point ahead of a camera at the edge lies off the map: it takes the
    // edge's height.
    const int32_t     x = std::clamp(point->x, 0, width * mesh_cell_world_size - 1);
    const int32_t     y = std::clamp(point->y, 0, height * mesh_cell_world_size - 1);
    const int16_t     cell_x = static_cast<int16_t>(x >> mesh_cell_shift);
    const int16_t     cell_y = static_cast<int16_t>(y >> mesh_cell_shift);
    terrain_smoother& smoother = observer->smoothers[0];
    // Four envelopes read up to 676 cells, so they are computed when the point enters another cell
    // and reused while it stays there. A height changed meanwhile shows up after the next
    // recomputation.
    if (smoother.cell_x != cell_x || smoother.cell_y != cell_y) {
        smoother.cell_x = cell_x;
        smoother.cell_y = cell_y;
        for (int32_t corner = 0; corner < 4; corner++)
            smoother.corner_heights[corner] =
                compute_terrain_envelope(cell_x + corner % 2, cell_y + corner / 2);
    }
    // The position within the cell, from 0 up to but not including 1.
    const float  u = static_cast<float>(x - cell_x * mesh_cell_world_size) / mesh_cell_world_size;
    const float  v = static_cast<float>(y - cell_y * mesh_cell_world_size) / mesh_cell_world_size;
    const float* h = smoother.corner_heights;
    // Bilinear blend, along x first and then along y. With corners 100, 200, 300, 400, u = 0.25
    // and v = 0.5, the rows give 125 and 325 and the result is 225. Neighbouring cells share their
    // corner values, so the height does not jump at a cell border.
    return (1 - v) * (u * h[1] + (1 - u) * h[0]) + v * (u * h[3] + (1 - u) * h[2]);
}

// ---- The view ----

static world_point2d get_look_point(const observer_position* position)
{
    int32_t dx, dy;
    get_look_offset(position->facing, &dx, &dy);
    return {position->location.x + dx, position->location.y + dy};
}

// The amplitude of the shake at this tick; 0 when it has ended.
static int32_t get_shake_amplitude(int32_t real_ticks)
{
    const int32_t elapsed = real_ticks - observer->shake_start_tick;
    const int32_t duration = observer->shake_duration;
    // Leaving here with a duration of 0 or less also guards the divisions below. Clearing the flag
    // spares later views this call.
    if (duration <= 0 || elapsed > duration) {
        observer->flags &= ~observer_flag_shaking;
        return 0;
    }
    double factor;
    if (observer->shake_kind == camera_shake_decaying) {
        // Falls in a straight line: magnitude 128 over 120 ticks gives 96 after 30 ticks.
        factor = static_cast<double>(duration - elapsed) / duration;
    } else {
        // Rises to the full magnitude at half time and falls back: 256 over 240 ticks gives 128 at
        // tick 60, 256 at 120 and 128 again at 180. Any kind other than the decaying one takes
        // this path.
        const double half = duration / 2.0;
        factor = (elapsed <= half ? elapsed : duration - elapsed) / half;
    }
    return static_cast<int32_t>(factor * observer->shake_magnitude);
}

static int32_t shake_coordinate(int32_t coordinate, int32_t amplitude)
{
    // A random number is drawn per call, so the three axes shake independently of one another.
    const int64_t offset = ((int64_t{amplitude} * local_random()) >> 16) - amplitude;
    return saturate_to_int32(int64_t{coordinate} + offset);
}

static bool map_media_does_not_reflect(const mesh_header* header)
{
    const media_definition* media = get_media_definition(header->media_index);
    // A map whose medium has no definition keeps its reflections.
    return media && (media->flags & 0x1);
}

// Zooming moves the camera along its line of sight; it stays over the map and
// above the surface.
static void apply_zoom_to_view(render_view* view, const observer_position* position)
{
    // The length is zoom * 5120 / 65536, so a zoom of 32768 moves the camera 2560 units forward
    // and a negative zoom moves it back.
    vector3d offset;
    vector3d_from_angles(&offset, static_cast<int32_t>((int64_t{position->zoom} * 5120) >> 16),
                         view->facing, view->elevation);
    // The limit stays just over one cell of 512 units inside the far edge. The caller's demand for
    // more than one cell each way keeps it from going below 0, where std::clamp would be
    // undefined.
    const int32_t  right = get_mesh_width() * mesh_cell_world_size - 513;
    const int32_t  bottom = get_mesh_height_in_cells() * mesh_cell_world_size - 513;
    world_point3d& camera = view->camera_position;
    camera.x = static_cast<int32_t>(std::clamp<int64_t>(int64_t{camera.x} + offset.i, 0, right));
    camera.y = static_cast<int32_t>(std::clamp<int64_t>(int64_t{camera.y} + offset.j, 0, bottom));
    const world_point2d ground = {camera.x, camera.y};
    // The surface is sampled at the x and y already clamped, so the query is on the map. The
    // clearance of 1024 applies at zoom 0 as well.
    camera.z = saturate_to_int32(std::max<int64_t>(
        get_mesh_height(&ground, mesh_height_surface) + 1024, int64_t{camera.z} + offset.k));
}

// Builds the view in a fixed order: stored position, terrain height, zoom, then shake. Terrain
// sets z outright and so must come before the zoom offset, and the shake comes last so that the
// clamps do not cut it off.
void build_observer_view(render_view* view, int32_t ticks)
{
    if (!observer)
        return;
    observer_position& position = observer->position;
    game_data*         game = current_game_data;
    view->flags = observer->flags & observer_flag_at_rest ? view_flag_camera_at_rest : 0;
    if (game->game_mode == game_mode_background)
        view->flags |= view_flag_no_callbacks;
    view->camera_position = position.location;
    std::memcpy(view->camera_position_extra, position.location_extra,
                sizeof(view->camera_position_extra));
    view->facing = position.facing;
    view->elevation = position.pitch;
    view->real_ticks = game->real_ticks;
    view->ticks_this_turn = static_cast<int16_t>(ticks);
    view->ticks_since_previous_view = static_cast<int16_t>(game->ticks_run);
    // Taking the count resets it, so a second view built before more ticks have run reports 0
    // ticks since the previous one.
    game->ticks_run = 0;
    // Pulling back also lowers the elevation angle, by 819 at a zoom of -32768. It is done before
    // the zoom is applied, so the camera moves along the changed line of sight.
    if (position.zoom < 0)
        view->elevation =
            static_cast<angle>(view->elevation + ((int64_t{position.zoom} * 819) >> 15));

    const mesh_header* header = get_mesh_header();
    if (header && get_mesh_width() > 1 && get_mesh_height_in_cells() > 1) {
        if (header->mesh_flags & mesh_flag_camera_follows_terrain) {
            // The height is taken under the point looked at and not under the camera, so the
            // camera begins to rise as its target reaches a slope.
            const world_point2d ahead = get_look_point(&position);
            view->camera_position.z =
                static_cast<int32_t>(get_smoothed_terrain_height(&ahead)) + observer_placed_height;
        }
        apply_zoom_to_view(view, &position);
        if (map_media_does_not_reflect(header))
            view->flags |= view_flag_no_reflections;
    }

    if (observer->flags & observer_flag_shaking) {
        const int32_t amplitude = get_shake_amplitude(view->real_ticks);
        if (amplitude > 0) {
            world_point3d& camera = view->camera_position;
            camera.x = shake_coordinate(camera.x, amplitude);
            camera.y = shake_coordinate(camera.y, amplitude);
            camera.z = shake_coordinate(camera.z, amplitude);
        }
    }

    // Records the view as drawn, with terrain, zoom and shake included, while position.location
    // stays as the input step left it. place_observer carries these fields over when the camera is
    // moved elsewhere.
    position.view_location = view->camera_position;
    std::memcpy(position.view_location_extra, view->camera_position_extra,
                sizeof(position.view_location_extra));
    position.view_facing = view->facing;
    position.view_elevation = view->elevation;

    view->field_of_view = 50.0f;
    view->vertical_scale = 1.0f;
    view->horizontal_scale = 1.0f;
    view->vertical_projection_offset = -1.0f / 7.0f;
    view->horizontal_projection_offset = 0.0f;
}

// ---- Placement ----

static bool cell_lies_within_insets(const world_point2d* point)
{
    // The insets are used at full size here, without the shortening that get_camera_bounds does.
    // The caller must have made sure there is a map header.
    const int16_t* insets = get_mesh_header()->camera_insets; // top, left, bottom, right
    const int32_t  column = point->x >> mesh_cell_shift;
    const int32_t  row = point->y >> mesh_cell_shift;
    return column >= insets[1] && column < get_mesh_width() - insets[3] && row >= insets[0] &&
           row < get_mesh_height_in_cells() - insets[2];
}

// Puts the camera one look offset behind the target, so that the target is the point looked at,
// and tries facings further and further from the wanted one until the camera's cell lies within
// the insets. The first that fits is the one closest to the wanted facing.
void center_observer_on_point(const observer_location* target)
{
    if (!observer || !get_mesh_header())
        return;
    observer_location camera = {};
    bool              found = false;
    // f, f, f - 2048, f + 2048, f - 4096, ... up to half a turn each way.
    for (int32_t attempt = 0; attempt <= 33 && !found; attempt++) {
        // The factor attempt / 2 gives the pairs 0, 0, -2048, +2048 and so on; attempts 32 and 33
        // reach -32768 and +32768, which are the same facing.
        const int32_t turn = attempt < 2 ? 0 : (attempt / 2) * 2048 * (attempt % 2 ? 1 : -1);
        camera.facing = static_cast<angle>(target->facing + turn);
        int32_t dx, dy;
        get_look_offset(camera.facing, &dx, &dy);
        camera.point = {target->point.x - dx, target->point.y - dy};
        found = cell_lies_within_insets(&camera.point);
    }
    // With no facing that fits, the camera goes to the place within the insets nearest the target
    // and turns toward it. The look distance is then no longer exact.
    if (!found) {
        const int16_t* insets = get_mesh_header()->camera_insets;
        const int32_t  cell = mesh_cell_world_size;
        camera.point.x =
            static_cast<int32_t>(keep_within(target->point.x, int64_t{insets[1]} * cell,
                                             (int64_t{get_mesh_width()} - insets[3]) * cell));
        camera.point.y = static_cast<int32_t>(
            keep_within(target->point.y, int64_t{insets[0]} * cell,
                        (int64_t{get_mesh_height_in_cells()} - insets[2]) * cell));
        const int64_t dx = int64_t{target->point.x} - camera.point.x;
        const int64_t dy = int64_t{target->point.y} - camera.point.y;
        // A target inside the insets leaves no direction to compute, since the camera stands right
        // on it, so the wanted facing is kept.
        camera.facing =
            dx || dy ? arctangent(saturate_to_int32(dx), saturate_to_int32(dy)) : target->facing;
    }
    // A zoomed-in camera returns to 0, while one that was pulled back keeps its distance.
    place_observer(&camera, std::min(observer->position.zoom, 0));
}

// Takes the location as given, without testing it against the insets. The velocities are cleared
// by the placement.
void set_observer_position(const observer_location* location, int32_t zoom)
{
    if (observer)
        place_observer(location, zoom);
}

void get_observer_location(observer_location* location)
{
    // Before the block exists, the answer is the origin with facing 0.
    if (!observer) {
        *location = {};
        return;
    }
    const observer_position& position = observer->position;
    *location = {{position.location.x, position.location.y}, position.facing};
}

// The pointer leads into the live block, so later steps change what it shows. The block must
// exist; the variant for writing returns null without it.
const observer_position* get_observer_position()
{
    return &observer->position;
}

observer_position* get_observer_position_for_writing()
{
    return observer ? &observer->position : nullptr;
}

int32_t get_observer_zoom()
{
    return observer->position.zoom;
}

// Acts at once and leaves zoom_velocity alone, so a zoom in progress carries on from the new
// value.
void change_observer_zoom(int32_t delta)
{
    observer->position.zoom = static_cast<int32_t>(std::clamp<int64_t>(
        int64_t{observer->position.zoom} + delta, -observer_maximum_zoom, observer_maximum_zoom));
}

bool observer_stays_inside_insets()
{
    return observer->flags & observer_flag_inside_insets;
}

// Switching it on does not move the camera; the next input step brings it back within the bounds.
void set_observer_stays_inside_insets(bool inside)
{
    observer->flags = inside ? observer->flags | observer_flag_inside_insets
                             : observer->flags & ~observer_flag_inside_insets;
}

// A new shake replaces one still running. For each argument -1 asks for a default: the rising and
// falling kind, a magnitude of 128 if decaying or 256 otherwise, and a duration of 120 or 240
// ticks likewise.
void start_camera_shake(int16_t kind, int32_t magnitude, int32_t duration)
{
    if (!observer)
        return;
    if (kind == -1)
        kind = camera_shake_rising_and_falling;
    const bool decaying = kind == camera_shake_decaying;
    observer->shake_kind = kind;
    observer->shake_magnitude = magnitude == -1 ? (decaying ? 128 : 256) : magnitude;
    observer->shake_duration = duration == -1 ? (decaying ? 120 : 240) : duration;
    observer->shake_start_tick = current_game_data->real_ticks;
    observer->flags |= observer_flag_shaking;
}

// Lies ahead of the stored position at its stored height, so shake, zoom and terrain following do
// not move the listener. On false, *listener is left untouched.
bool get_observer_listener_position(world_point3d* listener)
{
    if (!observer || (current_game_data->runtime_flags & runtime_flag_no_game_loaded))
        return false;
    const observer_position& position = observer->position;
    world_point2d            point = {position.location.x, position.location.y};
    translate_point2d(&point, listener_distance, position.facing);
    *listener = {point.x, point.y, position.location.z};
    return true;
}

// Moves along the map axes whatever the facing, with no slowing near the edge. The full insets
// apply even when the observer is set not to stay inside them.
void scroll_observer(int32_t dx, int32_t dy)
{
    const mesh_header* header = get_mesh_header();
    if (!observer || !header)
        return;
    const int16_t* insets = header->camera_insets; // top, left, bottom, right
    const int64_t  cell = mesh_cell_world_size;
    world_point3d& location = observer->position.location;
    location.x = static_cast<int32_t>(keep_within(int64_t{location.x} + dx, insets[1] * cell,
                                                  (get_mesh_width() - insets[3]) * cell));
    location.y = static_cast<int32_t>(keep_within(int64_t{location.y} + dy, insets[0] * cell,
                                                  (get_mesh_height_in_cells() - insets[2]) * cell));
}
