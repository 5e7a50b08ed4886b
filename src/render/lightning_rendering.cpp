/*
 * Turns the current lightning bolts and mesh effect rings into render nodes for one view. A bolt
 * is rebuilt on each call as jittered strands along its curve, and its segments become stretched
 * billboards, with side branches and media reflections added where they apply. A ring is projected
 * as pairs of inner and outer vertices and joined into blended quads. Both entry points note the
 * render pool's use on entry and pass that figure down, so all bolts of a call share one budget,
 * and all rings share another.
 */
#include "render/lightning_rendering.h"

#include <algorithm>
#include <cstdlib>

#include "base/world_math.h"
#include "render/object_rendering.h"
#include "render/render.h"
#include "render/render_nodes.h"
#include "render/visible_region.h"
#include "shapes/collections.h"
#include "world/lightning.h"
#include "world/media.h"
#include "world/mesh.h"
#include "world/mesh_effects.h"

// Points this close to the camera or behind it are not drawn.
constexpr int32_t near_depth = -34;
// A bolt's strip scales its bitmap along the segment by this (the branch's
// by 256) and across it by the width in sixteenths of the bitmap's height.
constexpr int16_t bolt_length_factor = 128;
constexpr int16_t branch_length_factor = 256;
// A width of 16 gives a scale of 256, the bitmap's full height.
constexpr int32_t width_scale = 16;

// The pool's use when a producer started; it stops once it carved its share.
static int32_t render_memory_used()
{
    render_memory_statistics statistics;
    get_render_memory_statistics(&statistics);
    return statistics.used;
}

// The test runs between pieces of work, so the piece in progress may overrun the budget before the
// next test stops the producer. Everything taken from the pool since start counts, whatever it was
// used for.
static bool effect_budget_spent(int32_t start)
{
    return render_memory_used() - start >= render_effect_budget;
}

// The flags are meaningful only after compute_vertex_clip_codes has run on the vertex. A point
// that cannot be projected counts as off screen.
static bool vertex_on_screen(const render_vertex& vertex)
{
    return !(vertex.flags & (vertex_cannot_be_projected | vertex_left_of_screen |
                             vertex_right_of_screen | vertex_above_screen | vertex_below_screen));
}

// n × r >> 16 of one local draw, made only for a range above 0.
static int32_t local_random_within(int32_t range)
{
    // With a 16-bit draw the result runs from 0 to range - 1: a range of 10 and a draw of 0x8000
    // give 5. The 64-bit product keeps large ranges from overflowing.
    return range > 0 ? int32_t((int64_t{range} * local_random()) >> 16) : 0;
}

// ---- Bolts ----

// How one strand's segments look.
struct strand_style
{
    // When null, draw_bolt_segment adds nothing for the strand.
    const bitmap_instance* instance;
    uint8_t                collection;
    uint8_t                color_table;
    // Drawn at random once per strand and shared with the branches that grow from it.
    uint16_t               shade;
    uint16_t               reflection; // of the map's media
    int16_t                width;
    int16_t                factor;
};

// One strip from a to b, mirrored in the media surface at media_height
// when asked.
static void draw_bolt_segment(render_view* view, const world_point3d& a, const world_point3d& b,
                              const strand_style& style, bool mirrored, int32_t media_height)
{
    if (!style.instance)
        return;
    render_vertex first = {}, second = {};
    if (mirrored) {
        transform_point_to_mirrored_view(view, &a, &first, media_height);
        transform_point_to_mirrored_view(view, &b, &second, media_height);
    } else {
        transform_point_to_view(view, &a, &first, false);
        transform_point_to_view(view, &b, &second, false);
    }
    if (first.z >= near_depth)
        return;
    // Both ends need their codes before the test below, which drops the segment only when neither
    // end is on screen. A segment with one visible end is kept whole.
    compute_vertex_clip_codes(view, &first);
    compute_vertex_clip_codes(view, &second);
    if (!vertex_on_screen(first) && !vertex_on_screen(second))
        return;
    // Differences are taken in 64 bits and then clamped, since a wrapped component would point the
    // strip the opposite way along that axis.
    const vector3d direction = {clamp_wide_to_int16(int64_t{b.x} - a.x),
                                clamp_wide_to_int16(int64_t{b.y} - a.y),
                                clamp_wide_to_int16(int64_t{b.z} - a.z)};
    billboard_request request = {};
    request.flags = mirrored ? billboard_reflected : 0;
    request.collection = style.collection;
    request.color_table = style.color_table;
    // A reflection's level is the mean of the strand's shade and the media's value. The sum needs
    // 32 bits: 40000 and 50000 add up to 90000, too large for 16, and halve to 45000.
    request.level = mirrored ? uint16_t((uint32_t{style.shade} + style.reflection) / 2) : style.shade;
    request.horizontal_scale = style.factor;
    request.vertical_scale = clamp_wide_to_int16(int64_t{style.width} * width_scale);
    // The strip starts at b and trails back along the segment to a.
    add_billboard_render_nodes(style.instance, &second, &direction, view, nullptr, &request);
}

// The cell of a point when it lies on the map, else null.
static const mesh_cell* cell_under(const world_point3d& point)
{
    // The shift rounds down, so a point just left of or above the map yields cell -1 rather than 0
    // and fails the grid test.
    const int32_t x = point.x >> mesh_cell_shift, y = point.y >> mesh_cell_shift;
    return is_mesh_cell_in_grid(x, y) ? get_mesh_cell(x, y) : nullptr;
}

// The segment, and its reflection when either end lies over a reflective
// cell.
static void draw_segment_with_reflection(render_view* view, const world_point3d& a,
                                         const world_point3d& b, const strand_style& style)
{
    draw_bolt_segment(view, a, b, style, false, 0);
    if (view->flags & view_flag_no_reflections)
        return;
    // The first reflective end, a before b, supplies the surface height. Returning after it keeps
    // a segment with two reflective ends from being mirrored twice.
    for (const world_point3d* end : {&a, &b}) {
        const mesh_cell* cell = cell_under(*end);
        if (cell && (get_cell_flags(cell) & cell_flag_reflective)) {
            draw_bolt_segment(view, a, b, style, true, cell->media_height);
            return;
        }
    }
}

// A side branch from q: L / 2 a step at q's height, turning within the
// spread, for a count of steps drawn anew at every step.
static void grow_branch(render_view* view, const lightning_system_definition* system,
                        const world_point3d& p, const world_point3d& q, const strand_style& style,
                        int32_t budget_start)
{
    // The step length comes from the parent segment, so branches scale with the spacing of the
    // bolt's points.
    const int32_t step = distance3d(&p, &q) / 2;
    angle         heading = arctangent(int32_t(int64_t{q.x} - p.x), int32_t(int64_t{q.y} - p.y));
    world_point3d from = q;
    for (int32_t steps = 0;; steps++) {
        // Because the count is redrawn, the branch ends at the first step that reaches its current
        // draw. With 2 segments and a random range of 4 the draws run from 2 to 5, so steps 0 and
        // 1 pass this test, later ones may stop, and no branch exceeds 5 steps.
        const int32_t count = system->branch_segments +
                              local_random_within(system->branch_segments_random);
        if (steps >= count || effect_budget_spent(budget_start))
            return;
        // Subtracting the spread centres the turn on the old heading: a spread of 1000 turns by
        // -1000 to 999.
        if (system->branch_spread != 0)
            heading = angle(heading - system->branch_spread +
                            local_random_within(2 * int32_t{system->branch_spread}));
        const world_point3d next = {
            int32_t(from.x + ((int64_t{step} * cosine_of(heading)) >> TRIG_SHIFT)),
            int32_t(from.y + ((int64_t{step} * sine_of(heading)) >> TRIG_SHIFT)), from.z};
        draw_segment_with_reflection(view, from, next, style);
        // The next turn starts from the direction of the rounded step, not from the angle that was
        // asked for.
        heading = arctangent(int32_t(int64_t{next.x} - from.x), int32_t(int64_t{next.y} - from.y));
        from = next;
    }
}

static const media_definition* map_media()
{
    const mesh_header* header = get_mesh_header();
    return header ? get_media_definition(header->media_index) : nullptr;
}

static void render_bolt(render_view* view, const render_visible_region* region,
                        const lightning_data* bolt, int32_t budget_start)
{
    // Rejecting a segment count of zero or less here also protects the divisions by it below.
    const lightning_system_definition* system = get_lightning_system_definition(bolt->system);
    if (!system || bolt->segments <= 0)
        return;
    // Only points between the tail and the head show: the bolt grows from
    // its start and, with a length, shrinks from behind.
    const int64_t head = int64_t{system->speed} * bolt->age;
    // At speed 100, age 10 and length 300, the head is at 1000 and the tail at 700. Without the
    // length flag the tail stays at the start point.
    const int64_t tail = (system->flags & lightning_has_length) ? head - system->length : 0;
    // Distance is measured straight from the start, not along the curve, and both limits are
    // exclusive. A bolt of age 0 therefore shows nothing.
    auto          shown = [&](const world_point3d& point) {
        const int32_t d = distance3d(&bolt->start, &point);
        return d > tail && d < head;
    };
    const int64_t m = std::max({std::llabs(int64_t{bolt->end.x} - bolt->start.x),
                                std::llabs(int64_t{bolt->end.y} - bolt->start.y),
                                std::llabs(int64_t{bolt->end.z} - bolt->start.z)});
    // The jitter is two thirds of a segment's share of the longest axis. For an extent of 6000
    // over 10 segments, 1536000 / 10 / 384 gives 400, which moves each coordinate by -200 to 199.
    const int32_t jitter = int32_t(std::min<int64_t>(((m << 8) / bolt->segments) / 384, INT32_MAX));
    const media_definition* media = map_media();
    strand_style bolt_style = {get_sequence_frame_bitmap_instance(system->collection_index,
                                                                  system->bolt_sequence, 0),
                               uint8_t(system->collection_index), uint8_t(bolt->color_table), 0,
                               uint16_t(media ? media->reflection_transparency : 0),
                               system->bolt_width, bolt_length_factor};
    // The copy carries over the collection, colour table and reflection value, so only what
    // differs for a branch is set afterwards.
    strand_style branch_style = bolt_style;
    branch_style.instance =
        get_sequence_frame_bitmap_instance(system->collection_index, system->branch_sequence, 0);
    branch_style.width = system->branch_width;
    branch_style.factor = branch_length_factor;

    for (int16_t strand = 0; strand < system->strands; strand++) {
        if (effect_budget_spent(budget_start))
            return;
        bolt_style.shade = branch_style.shade = local_random();
        world_point3d p = bolt->start;
        // Only inner points are jittered; the end point is handled after the loop. Four segments
        // place them at 64, 128 and 192 on the curve's scale of 256.
        for (int32_t k = 1; k < bolt->segments; k++) {
            world_point3d q;
            get_lightning_curve_point(bolt, k * 256 / bolt->segments, &q);
            for (int32_t* coordinate : {&q.x, &q.y, &q.z})
                *coordinate += -jitter / 2 + local_random_within(jitter);
            const world_point2d ground = {q.x, q.y};
            // Visibility is decided by the segment's far point q alone, after its random draws
            // have been made.
            if (shown(q) && point_in_visible_region(&ground, region)) {
                draw_segment_with_reflection(view, p, q, bolt_style);
                // The top two bits of a 16-bit draw are both clear in one case out of four, so
                // about a quarter of the shown points grow a branch.
                if ((local_random() & 0xc000) == 0)
                    grow_branch(view, system, p, q, branch_style, budget_start);
            }
            // Hidden points advance p too. Otherwise the next shown segment would stretch back to
            // the last visible point.
            p = q;
            if (effect_budget_spent(budget_start))
                return;
        }
        // The strand closes on the exact end point, so the strands of a bolt meet there. With one
        // segment the loop above makes no turn and this is a straight line from start to end.
        const world_point2d ground = {bolt->end.x, bolt->end.y};
        if (shown(bolt->end) && point_in_visible_region(&ground, region))
            draw_segment_with_reflection(view, p, bolt->end, bolt_style);
    }
}

void render_lightning(render_view* view, const render_visible_region* region)
{
    if (!region)
        return;
    const int32_t budget_start = render_memory_used();
    for (int16_t index = 0; index < maximum_lightning_bolts; index++)
        if (const lightning_data* bolt = get_lightning(index))
            render_bolt(view, region, bolt, budget_start);
}

// ---- Rings ----

uint16_t get_mesh_effect_ring_blend(int32_t front, int32_t radius)
{
    if (radius <= 0)
        return 65535;
    // The blend climbs from 32768 at the centre to full at the radius: halfway out it is 128 × 128
    // + 32768 = 49152. At the radius the sum is 65536, which the clamp brings down to 65535
    // instead of letting it wrap to 0.
    const int64_t blend = ((int64_t{front} * 256) / radius) * 128 + 32768;
    return uint16_t(std::clamp<int64_t>(blend, 0, 65535));
}

// A point of the ring at a distance and angle from the centre, kept on the
// map.
static world_point3d ring_point(const world_point2d& centre, int64_t distance, angle direction,
                                int32_t height)
{
    // A cell is 512 units wide, and the 1 taken off keeps a clamped point inside the last cell: 64
    // cells give a limit of 32767.
    const int64_t width = int64_t{get_mesh_width()} * 512 - 1;
    const int64_t depth = int64_t{get_mesh_height_in_cells()} * 512 - 1;
    return {int32_t(std::clamp<int64_t>(
                centre.x + ((distance * cosine_of(direction)) >> TRIG_SHIFT), 0, width)),
            int32_t(std::clamp<int64_t>(
                centre.y + ((distance * sine_of(direction)) >> TRIG_SHIFT), 0, depth)),
            height};
}

static void render_ring(render_view* view, const mesh_effect_data* effect,
                        const mesh_effect_definition* definition, int32_t budget_start)
{
    const int16_t segments = definition->ring_segments;
    const bitmap_instance* instance = get_sequence_frame_bitmap_instance(
        definition->collection_index, definition->ring_sequence, effect->ring_frame);
    // These limits come before the allocation and the division by segments, and a positive radius
    // is required for a ring to be drawn.
    if (!instance || segments < 1 || segments > maximum_mesh_effect_ring_segments ||
        definition->radius <= 0)
        return;
    const int32_t front = get_mesh_effect_front(effect, definition);
    const world_point2d centre = {effect->centre_x * 512, effect->centre_y * 512};
    const int32_t height = clamp_wide_to_int32(int64_t{effect->surface_height} + definition->ring_height);
    // Two vertices per segment are projected up front, because neighbouring quads share them. The
    // block belongs to the render pool and is not released here.
    auto* vertices = static_cast<render_vertex*>(
        allocate_render_memory(2 * segments * int32_t{sizeof(render_vertex)}));
    if (!vertices)
        return;
    for (int16_t i = 0; i < segments; i++) {
        // A full turn is 65536, so 16 segments lie 4096 apart.
        const angle direction = angle(i * 65536 / segments);
        const world_point3d inner = ring_point(centre, front, direction, height);
        const world_point3d outer =
            ring_point(centre, int64_t{front} + definition->ring_width, direction, height);
        // The even vertex of each pair lies on the inner edge and the odd one on the outer. The
        // corner list below relies on this layout.
        render_vertex* pair = vertices + 2 * i;
        pair[0] = pair[1] = {};
        transform_point_to_view(view, &inner, &pair[0], false);
        transform_point_to_view(view, &outer, &pair[1], false);
        compute_vertex_clip_codes(view, &pair[0]);
        compute_vertex_clip_codes(view, &pair[1]);
    }
    // The request is reused for every segment; only its corners and depth change.
    textured_quad_request quad = {};
    quad.node_flags = node_flag_blended;
    quad.collection = uint8_t(definition->collection_index);
    quad.color_table = uint8_t(definition->color_table);
    quad.level = get_mesh_effect_ring_blend(front, definition->radius);
    quad.instance = instance;
    for (int16_t i = 0; i < segments; i++) {
        if (effect_budget_spent(budget_start))
            return;
        // The last segment closes the ring on the first.
        render_vertex* here = vertices + 2 * i;
        render_vertex* next = vertices + 2 * ((i + 1) % segments);
        // The corners run around the quad's edge: next outer, next inner, this inner, this outer.
        // Listing them in another order could cross the sides.
        render_vertex* corners[4] = {next + 1, next, here, here + 1};
        bool in_front = true, on_screen = false;
        int32_t depth = 0;
        for (render_vertex* corner : corners) {
            // Every corner must lie in front of the near depth, while a single corner on screen is
            // enough to keep the quad.
            in_front &= corner->z < near_depth;
            on_screen |= vertex_on_screen(*corner);
            depth += corner->z;
        }
        if (!in_front || !on_screen)
            continue;
        std::copy(corners, corners + 4, quad.corners);
        // The quad is placed at the mean depth of its four corners.
        quad.depth = depth / 4;
        add_textured_quad_render_nodes(view, &quad, nullptr);
    }
}

void render_mesh_effects(render_view* view, const render_visible_region* region)
{
    if (!region)
        return;
    const int32_t budget_start = render_memory_used();
    for (int16_t index = 0; index < maximum_mesh_effects; index++) {
        const mesh_effect_data* effect = get_mesh_effect(index);
        // Once the budget is spent the remaining turns of the loop draw nothing.
        if (!effect || effect_budget_spent(budget_start))
            continue;
        const mesh_effect_definition* definition = get_mesh_effect_definition(effect->definition);
        const world_point2d centre = {effect->centre_x * 512, effect->centre_y * 512};
        // A ring is accepted or skipped by its centre alone, before any of its points are
        // computed.
        if (definition && (definition->flags & mesh_effect_ring_visible) &&
            point_in_visible_region(&centre, region))
            render_ring(view, effect, definition, budget_start);
    }
}
