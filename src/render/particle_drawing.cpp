/*
 * Turns one repeating tile of particles into render nodes across the visible map. The scene-build
 * callback fetches the system and the one bitmap that its particles share, then walks the visible
 * cells outwards from the camera. Each cell is wrapped into the tile to find its particle list,
 * and the particles are shifted to where that copy of the tile lies. Each one is then tested for
 * depth and screen position and added as a sprite or a billboard. Running out of effect budget
 * stops the whole walk, not just the current cell.
 */
#include "render/particle_drawing.h"

#include <algorithm>

#include "base/world_math.h"
#include "render/local_projectile_drawing.h"
#include "render/object_rendering.h"
#include "render/visible_region.h"
#include "shapes/collections.h"
#include "world/particle_systems.h"
#include "world/wind.h"

// The transparency of a particle at a depth, or false when it is not drawn.
static bool particle_level(const particle_system_definition* system, int32_t depth,
                           uint16_t* level)
{
    *level = 0;
    // The near limit holds for every system, but the far limit applies only with the fade flag, so
    // without it a distant particle is still accepted at level 0.
    if (depth <= system->near_distance)
        return false;
    if (!(system->flags & particle_system_fades_with_distance))
        return true;
    if (depth > system->far_distance)
        return false;
    // The level rises in a straight line from the fade start to the far distance: with 1024 and
    // 2048, a depth of 1536 gives 512 * 65536 / 1024 = 32768. At the far distance itself the
    // result is 65536, which would wrap to 0 in 16 bits, hence the cap. The second test keeps the
    // divisor above 0.
    if (depth > system->fade_start_distance && system->far_distance > system->fade_start_distance)
        *level = static_cast<uint16_t>(std::min<int64_t>(
            65535, (int64_t{depth} - system->fade_start_distance) * 65536 /
                       (int64_t{system->far_distance} - system->fade_start_distance)));
    return true;
}

// Along the wind, or without wind along the particle's own velocity.
static vector3d particle_direction(const particle_data* particle)
{
    // The vectors are fixed point with 16 fraction bits; the shift keeps the whole units and the
    // clamp makes them fit the 16-bit result.
    const fixed_vector3d* wind = get_wind_vector();
    if (wind && (wind->i || wind->j || wind->k))
        return {clamp_wide_to_int16(wind->i >> 16), clamp_wide_to_int16(wind->j >> 16),
                clamp_wide_to_int16(wind->k >> 16)};
    return {clamp_wide_to_int16(particle->velocity[0] >> 16),
            clamp_wide_to_int16(particle->velocity[1] >> 16),
            clamp_wide_to_int16(particle->velocity[2] >> 16)};
}

static void draw_particle(render_view* view, render_node_list* nodes,
                          const particle_system_definition* system,
                          const bitmap_instance* instance, const particle_data* particle,
                          const world_point3d* at)
{
    render_vertex position = {};
    transform_point_to_view(view, at, &position, false);
    uint16_t level;
    // View z is negative ahead of the camera, so its negation is the depth.
    if (!particle_level(system, -int32_t{position.z}, &level))
        return;
    // Billboards too: a drop off the screen must not spend the budget that
    // the drops in view need.
    const int32_t size = system->particle_size;
    // The bitmap's bounds count in 256ths of the particle size: a left of -128 at size 64 gives
    // -32 units.
    int16_t       rectangle[4];
    if (!project_sprite_rectangle(view, &position, (instance->left * size) >> 8,
                                  (instance->right * size) >> 8, (instance->top * size) >> 8,
                                  (instance->bottom * size) >> 8, rectangle))
        return;
    const uint8_t collection = static_cast<uint8_t>(system->collection_index);
    // A negative colour table becomes 0 before the narrowing, which would otherwise turn -1 into
    // 255.
    const uint8_t color_table = static_cast<uint8_t>(std::max<int16_t>(0, system->color_table));
    if (instance->flags & 0x10) {
        const vector3d          direction = particle_direction(particle);
        const billboard_request request = {0, collection, color_table, level,
                                           system->particle_size, system->particle_size, 0};
        add_billboard_render_nodes(instance, &position, &direction, view, nodes, &request);
        return;
    }
    add_object_render_node(instance, nodes, collection, color_table, level, rectangle[0],
                           rectangle[1], rectangle[2], rectangle[3], position.z);
}

// Calls visit(column, row) for every visible cell, in rings of growing
// distance from the camera's cell, until it answers false.
template <typename Visit>
static void visit_cells_nearest_first(const render_view* view, const render_visible_region* region,
                                      Visit visit)
{
    const int32_t centre_row = view->camera_row, centre_column = view->camera_column;
    int32_t       first_column = region->first_column, end_column = region->first_column;
    // Spans are indexed from origin_row, not first_row. Their last_column is exclusive, as the
    // column test below shows.
    for (int32_t row = region->first_row; row < region->end_row; row++)
        end_column = std::max<int32_t>(end_column, region->spans[row - region->origin_row].last_column);
    // The farthest edge of the region sets the number of rings, so the walk also covers the region
    // when the camera's cell lies outside it.
    const int32_t reach = std::max({std::abs(centre_row - region->first_row),
                                    std::abs(centre_row - region->end_row),
                                    std::abs(centre_column - first_column),
                                    std::abs(centre_column - end_column)});
    for (int32_t distance = 0; distance <= reach; distance++) {
        const int32_t top = std::max<int32_t>(region->first_row, centre_row - distance);
        const int32_t bottom = std::min<int32_t>(region->end_row - 1, centre_row + distance);
        for (int32_t row = top; row <= bottom; row++) {
            const visible_row_span& span = region->spans[row - region->origin_row];
            const bool              edge_row = std::abs(row - centre_row) == distance;
            // The ring's top and bottom rows are walked in full, the rows between only at their
            // two ends, so no cell is visited twice. At distance 2 around column 10 a middle row
            // steps by 4, from 8 to 12. Distance 0 needs a step of 1, as 2 * 0 would never
            // advance.
            const int32_t           step = edge_row || distance == 0 ? 1 : 2 * distance;
            for (int32_t column = centre_column - distance; column <= centre_column + distance;
                 column += step)
                if (column >= span.first_column && column < span.last_column && !visit(column, row))
                    return;
        }
    }
}

void draw_particles(render_view* view, render_visible_region* region, render_node_list* nodes)
{
    const particle_system_definition* system = get_particle_system();
    // A tile size of 0 would divide by zero in the wrapping below.
    if (!system || !region || system->tile_size <= 0)
        return;
    const bitmap_instance* instance =
        get_sequence_frame_bitmap_instance(system->collection_index, system->sequence, 0);
    if (!instance || instance->bitmap_index == -1)
        return;
    render_memory_statistics statistics;
    get_render_memory_statistics(&statistics);
    const int32_t n = system->tile_size;
    // The cells nearest the camera first: the budget runs out on far drops
    // of a pixel or less rather than on the near ones that show.
    visit_cells_nearest_first(view, region, [&](int32_t column, int32_t row) {
        // The remainder picks the cell inside the tile and the rest gives the tile's corner, at
        // 512 units a cell. With n = 8, column 19 reads tile column 3 and shifts its particles by
        // 16 * 512 = 8192.
        const int32_t origin_x = (column - column % n) * 512, origin_y = (row - row % n) * 512;
        for (int16_t index = get_particle_cell_list(column % n, row % n); index != -1;) {
            const particle_data* particle = get_particle(index);
            if (!particle || !within_effect_budget(statistics.used))
                return false;
            const world_point3d at = {origin_x + particle->x, origin_y + particle->y,
                                      particle->height};
            draw_particle(view, nodes, system, instance, particle, &at);
            index = particle->next;
        }
        return true;
    });
}
