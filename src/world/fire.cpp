/*
 * Keeps the burning cells of a map: they hurt what stands near them, spread to neighbours, go out
 * after a limited time and feed one ambient sound. New cells come from start_fire_at_cell or from
 * the spreading in update_fire, and both go through new_fire_cell, which marks the mesh cell,
 * alerts units and starts the flame and smoke mirrors. Putting a cell out frees its slot but
 * leaves the mark, so the same ground does not catch again. fire.allowed gates the module, because
 * its array is set up only on maps whose mesh permits fire. Game decisions draw from global_random
 * in a fixed order that must stay the same on every machine.
 */
#include "world/fire.h"

#include <algorithm>

#include "base/errors.h"
#include "base/world_math.h"
#include "game/game_data.h"
#include "sound/sound_definitions.h"
#include "sound/sound_manager.h"
#include "units/command_execution.h"
#include "units/monsters.h"
#include "world/local_projectile_groups.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"
#include "world/mirror_groups.h"
#include "world/objects.h"
#include "world/projectiles.h"

// Damage is 64 with a random part of 32, over a radius of 256 with a random part of 256. The area
// flag makes cause_damage hit everything in range at once, so no front speed is needed.
const damage_definition fire_damage = {9, damage_flag_area | 0x4000, 64, 32, 256, 256, 0, 0};

static data_array fire_cell_array = {"fire cells", maximum_fire_cells, sizeof(fire_cell_data), 0,
                                     {}, nullptr, nullptr};

// The module's state for the map: whether fire is allowed, the spread
// countdown, the templates (local projectile groups, -1 none) and the
// ambient sound ('amso' index, -1 none).
static struct
{
    bool    allowed;
    int32_t spread_countdown;
    int16_t smoke_templates[fire_smoke_templates];
    int16_t flame_templates[fire_flame_templates];
    int16_t ambient_sound;
} fire;

// Terrain tables by the 4-bit type of a cell triangle.
static const uint16_t ignition_chances[16] = {0,     0,     0,     0,     65535, 65535,
                                              65535, 65535, 65535, 65535, 0,     65535,
                                              65535, 65535, 65535, 65535};
// Entries are 0 or about one half. They are a second hurdle for spreading, after the burning
// cell's own intensity.
static const uint16_t spread_chances[16] = {0, 0, 0,     0, 32768, 0, 32768, 0,
                                            0, 32768, 0, 32768, 0, 0, 32768, 32768};

// A third of 65535. Fire lit directly has intensity 65535, its offspring 43690, then 21845, then
// 0, and a cell at 0 can't spread further.
constexpr uint16_t fire_generation_step = 0x5555;
// Used for fading in and for fading out, so it counts twice in a cell's lifetime.
constexpr int32_t  fire_fade_ticks = 150;
constexpr int32_t  fire_smoke_height = 640;
constexpr tag      fire_flame_tag = 'fire', fire_smoke_tag = 'smff', fire_ambient_tag = 'amfi';

// ---- Hooks ----

void initialize_fire()
{
    if (!fire_cell_array.elements)
        allocate_data_array(&fire_cell_array);
    initialize_mirror_groups();
    fire.allowed = false;
}

// Creates the group that mirrors later copy. A missing definition passes through as -1, and fires
// then burn without that effect.
static int16_t new_fire_template(int16_t definition, uint16_t flags)
{
    if (definition == -1)
        return -1;
    local_projectile_group_request request = {};
    request.definition = definition;
    request.flags = flags;
    // Half of 512 units per cell, which puts the template at the middle of the map.
    request.point = {int32_t{get_mesh_width()} * 256, int32_t{get_mesh_height_in_cells()} * 256, 0};
    request.followed_object = request.followed_object_identifier = -1;
    request.source_object = request.source_object_identifier = -1;
    request.opacity = 0xFFFF;
    request.color_table = -1;
    return new_local_projectile_group(&request);
}

// 120 to 269 ticks, one draw.
static void set_spread_countdown()
{
    fire.spread_countdown = 120 + ((int32_t{global_random()} * 75) >> 15);
}

void initialize_fire_for_new_map()
{
    // On a map without fire nothing below is set up, so the other functions must test this flag
    // before touching the array.
    fire.allowed = (get_mesh_flags() & mesh_flag_fire) != 0;
    if (!fire.allowed)
        return;
    initialize_mirror_groups_for_new_map();
    initialize_data_array(&fire_cell_array);
    const int16_t smoke =
        resolve_definition_if_present(&local_projectile_group_definition_group, fire_smoke_tag);
    const int16_t flame =
        resolve_definition_if_present(&local_projectile_group_definition_group, fire_flame_tag);
    for (int16_t& index : fire.smoke_templates)
        index = new_fire_template(smoke, local_group_request_invisible);
    for (int16_t& index : fire.flame_templates)
        index = new_fire_template(flame, local_group_request_invisible |
                                             local_group_request_stamps_decals);
    fire.ambient_sound = resolve_definition_if_present(&ambient_sound_definition_group, fire_ambient_tag);
    // Takes a draw from global_random, so it belongs to the fixed sequence of draws.
    set_spread_countdown();
}

void dispose_fire_for_map()
{
    // The flag is still needed here to tell whether there is anything to dispose of; clearing it
    // last makes a second call harmless.
    if (!fire.allowed)
        return;
    dispose_mirror_groups();
    dispose_data_array(&fire_cell_array);
    fire.allowed = false;
}

// ---- Cells ----

static fire_cell_data* get_fire_cell_data(int16_t index)
{
    // An index of -1 also ends here, so callers can pass on a failed allocation or search and test
    // only for null.
    if (!fire.allowed || index < 0 || index >= maximum_fire_cells)
        return nullptr;
    return static_cast<fire_cell_data*>(get_datum_if_used(&fire_cell_array, index));
}

const fire_cell_data* get_fire_cell(int16_t index)
{
    return get_fire_cell_data(index);
}

int32_t get_fire_spread_countdown()
{
    // Without fire the countdown may be left over from an earlier map, so 0 is reported instead.
    return fire.allowed ? fire.spread_countdown : 0;
}

// The mean of the table's entries for the cell's two triangles.
static uint16_t cell_chance(const uint16_t* table, int16_t cell_x, int16_t cell_y)
{
    // Chance 0 never succeeds, so fire can't leave the grid.
    if (!is_mesh_cell_in_grid(cell_x, cell_y))
        return 0;
    const uint16_t types = get_mesh_cell(cell_x, cell_y)->flags_and_types;
    // The low byte holds one type per triangle. Types 4 and 0 in the ignition table give (65535 +
    // 0) / 2 = 32767. The sum is formed in 32 bits because two full entries would overflow 16.
    return static_cast<uint16_t>((uint32_t{table[(types >> 4) & 0xF]} + table[types & 0xF]) / 2);
}

uint16_t get_cell_ignition_chance(int16_t cell_x, int16_t cell_y)
{
    return cell_chance(ignition_chances, cell_x, cell_y);
}

uint16_t get_cell_spread_chance(int16_t cell_x, int16_t cell_y)
{
    return cell_chance(spread_chances, cell_x, cell_y);
}

// Every fire chance is one draw, succeeding below the chance: 0 never does.
static bool fire_chance(uint16_t chance)
{
    return global_random() < chance;
}

static bool cell_is_marked_burning(int32_t x, int32_t y)
{
    return get_cell_flags(get_mesh_cell(x, y)) & cell_flag_burning;
}

// Whether a cell of the 3 × 3 block around the cell, clamped to the map,
// holds a model.
static bool model_near_cell(int32_t cell_x, int32_t cell_y)
{
    const int32_t x0 = std::max(0, cell_x - 1), x1 = std::min<int32_t>(get_mesh_width() - 1, cell_x + 1);
    const int32_t y0 = std::max(0, cell_y - 1),
                  y1 = std::min<int32_t>(get_mesh_height_in_cells() - 1, cell_y + 1);
    for (int32_t y = y0; y <= y1; y++)
        for (int32_t x = x0; x <= x1; x++)
            if (get_mesh_cell(x, y)->model_index != -1)
                return true;
    return false;
}

// Whether the cell may catch: on the map, not burnt yet, no model near.
static bool cell_may_catch(int32_t cell_x, int32_t cell_y)
{
    // The grid test must come first, since the other two read mesh cells at these coordinates.
    return is_mesh_cell_in_grid(cell_x, cell_y) && !cell_is_marked_burning(cell_x, cell_y) &&
           !model_near_cell(cell_x, cell_y);
}

// Asks the live fire cells, not the mesh mark, which stays set after the fire has gone out.
bool cell_is_burning(int16_t cell_x, int16_t cell_y)
{
    if (!fire.allowed)
        return false;
    for (int16_t index = 0; index < maximum_fire_cells; index++) {
        const fire_cell_data* cell = get_fire_cell_data(index);
        if (cell && cell->cell_x == cell_x && cell->cell_y == cell_y)
            return true;
    }
    return false;
}

// ---- Units around a cell ----

constexpr int16_t fire_damage_multiplier_index = 4;

// Gives every unit in the 5 × 5 cells around the cell that fire hurts a
// new path; with move, those in the 3 × 3 cells that stand still and may
// walk step away by a cell per cell of offset, keeping their final facing.
static void alert_units_around_cell(int32_t cell_x, int32_t cell_y, bool move)
{
    const int32_t width = get_mesh_width(), height = get_mesh_height_in_cells();
    const int32_t x0 = std::max(0, cell_x - 2), x1 = std::min(width - 1, cell_x + 2);
    const int32_t y0 = std::max(0, cell_y - 2), y1 = std::min(height - 1, cell_y + 2);
    for (int32_t y = y0; y <= y1; y++)
        for (int32_t x = x0; x <= x1; x++) {
            for (int16_t index = get_mesh_cell(x, y)->first_object; index != -1;) {
                const object_data* object = get_object(index);
                if (!object)
                    break;
                // Read before the unit is given orders, so the walk does not depend on the
                // object's links afterwards.
                const int16_t next = object->next_object;
                monster_data* unit = object->owner_kind == object_owner_unit
                                         ? get_monster(object->owner_index)
                                         : nullptr;
                // Units whose fire multiplier is 0 or less are left alone.
                if (unit && get_object_definition(object->definition_index)
                                    ->damage_multipliers[fire_damage_multiplier_index] > 0) {
                    // Set for the whole 5 × 5 block, whether or not the unit is also told to step
                    // away.
                    unit->flags |= monster_flag_plan_movement;
                    const int32_t dx = x - cell_x, dy = y - cell_y;
                    if (move && std::abs(dx) <= 1 && std::abs(dy) <= 1 && unit->path == -1 &&
                        !(unit->flags & monster_flag_cannot_walk)) {
                        // A unit one cell east of the fire is sent 512 units further east; one in
                        // the burning cell itself has offset 0 and gets its own position as
                        // target. The clamp keeps the target on the map.
                        const world_point2d away = {
                            std::clamp(object->position.x + dx * 512, 0, width * 512 - 1),
                            std::clamp(object->position.y + dy * 512, 0, height * 512 - 1)};
                        set_monster_movement(object->owner_index, 1, &away, 0, unit->final_facing);
                    }
                }
                index = next;
            }
        }
}

// ---- Lighting and putting out ----

static int16_t new_fire_mirror(int16_t template_group, int32_t cell_x, int32_t cell_y, int32_t z,
                               int32_t life)
{
    // Returning -1 is no failure of the fire: the cell burns on without the effect.
    if (template_group == -1 || !get_local_projectile_group(template_group))
        return -1;
    mirror_group_request request = {};
    request.template_group = template_group;
    // The centre of the cell, at the height the caller chose.
    request.position = {cell_x * 512 + 256, cell_y * 512 + 256, z};
    request.life = life;
    request.fade_in_ticks = request.fade_out_ticks = fire_fade_ticks;
    return new_mirror_group(&request);
}

static int32_t cell_ground_height(int32_t cell_x, int32_t cell_y)
{
    const world_point2d centre = {cell_x * 512 + 256, cell_y * 512 + 256};
    return get_mesh_height(&centre, mesh_height_ground);
}

static int32_t current_game_time()
{
    return current_game_data ? current_game_data->game_time : 0;
}

// Checks only the grid; callers must already have used cell_may_catch. Returns the slot, or -1
// when fire is off, the cell is off the map or the array is full.
int16_t new_fire_cell(const fire_cell_request* request)
{
    if (!fire.allowed || !is_mesh_cell_in_grid(request->cell_x, request->cell_y))
        return -1;
    mesh_cell* mesh = get_mesh_cell(request->cell_x, request->cell_y);
    // Marked before a slot is sought, so the mark stays even when the array is full.
    set_cell_flags(mesh, get_cell_flags(mesh) | cell_flag_burning);
    const int16_t   index = new_datum(&fire_cell_array);
    fire_cell_data* cell = get_fire_cell_data(index);
    if (!cell) {
        print_warning("new_fire_cell failed!");
        return -1;
    }
    cell->cell_x = request->cell_x;
    cell->cell_y = request->cell_y;
    cell->intensity = request->intensity;
    cell->owner_definition = request->owner_definition;
    cell->owner = request->owner;
    cell->owner_identifier = request->owner_identifier;
    cell->ignition_tick = current_game_time();
    // Needs the coordinates stored above. Units next to the new fire are moved, not just told to
    // plan again.
    alert_units_around_cell(cell->cell_x, cell->cell_y, true);
    // The draws keep their order: life, flame, smoke.
    cell->life = 90 + ((int32_t{global_random()} * 15) >> 13);
    // A 16-bit draw times 5, shifted down by 16, gives 0 to 4; the smoke draw gives 0 to 2 the
    // same way. Both draws happen even if the chosen template is -1, which keeps the sequence
    // independent of the effects.
    const int16_t flame = fire.flame_templates[(int32_t{global_random()} * 5) >> 16];
    const int16_t smoke = fire.smoke_templates[(int32_t{global_random()} * 3) >> 16];
    const int32_t ground = cell_ground_height(cell->cell_x, cell->cell_y);
    cell->flame_mirror_group = new_fire_mirror(flame, cell->cell_x, cell->cell_y, ground, cell->life);
    const mirror_group_data* mirror = get_mirror_group(cell->flame_mirror_group);
    // The identifier lets flame_volume_share notice when the mirror's slot has passed to another
    // one.
    cell->flame_mirror_identifier = mirror ? int16_t(mirror->identifier) : int16_t{-1};
    // The smoke's index is not kept; it gets the same life as the flame.
    new_fire_mirror(smoke, cell->cell_x, cell->cell_y, ground + fire_smoke_height, cell->life);
    return index;
}

// The index must be that of a used slot, since the pointer is not tested. Units are alerted before
// the deletion because the coordinates come from the slot.
static void put_out_fire_cell(int16_t index)
{
    const fire_cell_data* cell = get_fire_cell_data(index);
    alert_units_around_cell(cell->cell_x, cell->cell_y, false);
    delete_datum(&fire_cell_array, index);
}

// Does nothing when the cell isn't burning or the map has no fire. The mirrors are not touched and
// run out their own life.
void extinguish_fire_cell(int16_t cell_x, int16_t cell_y)
{
    for (int16_t index = 0; index < maximum_fire_cells; index++) {
        const fire_cell_data* cell = get_fire_cell_data(index);
        if (cell && cell->cell_x == cell_x && cell->cell_y == cell_y) {
            put_out_fire_cell(index);
            return;
        }
    }
}

void start_fire_at_cell(int16_t owner_definition, int16_t owner, int16_t owner_identifier,
                        int16_t cell_x, int16_t cell_y)
{
    if (!fire.allowed || !cell_may_catch(cell_x, cell_y))
        return;
    // The draw is made only for a cell that may catch, so moving this test ahead of the one above
    // would shift every later global draw.
    if (!fire_chance(get_cell_ignition_chance(cell_x, cell_y)))
        return;
    // Fire lit directly starts at full intensity and carries its owner along to the cells it
    // spreads to.
    const fire_cell_request request = {cell_x, cell_y, 65535, owner_definition, owner,
                                       owner_identifier};
    new_fire_cell(&request);
}

// ---- The tick ----

struct fire_candidates
{
    int16_t           count;
    fire_cell_request requests[maximum_fire_candidates];
};

// The first hurdle of spreading: the burning cell's intensity is the chance that the neighbour is
// listed. At 43690 that is about two in three.
static void offer_fire_candidate(fire_candidates* list, const fire_cell_data* cell, int32_t x,
                                 int32_t y)
{
    if (!cell_may_catch(x, y) || !fire_chance(cell->intensity))
        return;
    // Subtracted in 32 bits and held at 0, since a 16-bit result would wrap to a large intensity.
    const uint16_t intensity =
        static_cast<uint16_t>(std::max(0, int32_t{cell->intensity} - fire_generation_step));
    for (int16_t n = 0; n < list->count; n++) {
        fire_cell_request& listed = list->requests[n];
        // Several burning cells can offer the same neighbour. It is listed once with the strongest
        // intensity, but keeps the owner of the first offer.
        if (listed.cell_x == x && listed.cell_y == y) {
            listed.intensity = std::max(listed.intensity, intensity);
            return;
        }
    }
    // When the list is full the offer is dropped, though its draw has been spent.
    if (list->count < maximum_fire_candidates)
        list->requests[list->count++] = {int16_t(x), int16_t(y), intensity, cell->owner_definition,
                                         cell->owner, cell->owner_identifier};
}

static void burn_fire_cell(int16_t index, const fire_cell_data* cell, int32_t time)
{
    // Each cell burns on one tick in eight, chosen by its index: cell 10 burns when time & 7 is 2.
    // This also staggers the cells over the ticks.
    if ((index & 7) != (time & 7))
        return;
    damage_request request = {};
    request.attacker_definition = cell->owner_definition;
    request.attacker = cell->owner;
    request.attacker_identifier = cell->owner_identifier;
    request.replacement_group = -1;
    request.point = {cell->cell_x * 512 + 256, cell->cell_y * 512 + 256,
                     cell_ground_height(cell->cell_x, cell->cell_y)};
    request.scale = 256;
    // No object is hit directly; the area flag makes cause_damage search around the point. The
    // owner in the request gets the fire's damage attributed to it as attacker.
    cause_damage(-1, &fire_damage, &request);
}

// The order matters: burn and collect, then light the new cells, then put out the expired ones.
// Lighting waits until the scan is over, so a new cell neither burns nor spreads in the tick it
// starts.
void update_fire()
{
    if (!fire.allowed)
        return;
    const int32_t time = current_game_time();
    bool spreads = false;
    // Spreading happens only on the tick the countdown runs out; on other ticks the cells just
    // burn.
    if (--fire.spread_countdown <= 0) {
        set_spread_countdown();
        spreads = true;
    }
    fire_candidates candidates;
    candidates.count = 0;
    for (int16_t index = 0; index < maximum_fire_cells; index++) {
        const fire_cell_data* cell = get_fire_cell_data(index);
        if (!cell)
            continue;
        burn_fire_cell(index, cell, time);
        // Fetched again because the damage just dealt may have led to this cell being put out.
        cell = get_fire_cell_data(index);
        if (!cell || !spreads)
            continue;
        // Only the four side neighbours are offered, never the diagonals. The order is fixed
        // because each offer may take a draw.
        offer_fire_candidate(&candidates, cell, cell->cell_x - 1, cell->cell_y);
        offer_fire_candidate(&candidates, cell, cell->cell_x + 1, cell->cell_y);
        offer_fire_candidate(&candidates, cell, cell->cell_x, cell->cell_y - 1);
        offer_fire_candidate(&candidates, cell, cell->cell_x, cell->cell_y + 1);
    }
    for (int16_t n = 0; n < candidates.count; n++) {
        const fire_cell_request& candidate = candidates.requests[n];
        // The second hurdle, by the terrain of the target. Intensity 43690 onto ground with chance
        // 32768 spreads about one time in three overall. Duplicates were merged above, so a cell
        // is tried once.
        if (fire_chance(get_cell_spread_chance(candidate.cell_x, candidate.cell_y)))
            new_fire_cell(&candidate);
    }
    // A cell goes out where its flame mirror would end, whether that mirror
    // exists or not, so that every machine agrees.
    for (int16_t index = 0; index < maximum_fire_cells; index++) {
        const fire_cell_data* cell = get_fire_cell_data(index);
        // With a life of 90 to 209 ticks and two fades of 150, a cell burns for 390 to 509 ticks.
        // The sum is taken in 64 bits so it can't overflow.
        if (cell && int64_t{cell->ignition_tick} + 2 * fire_fade_ticks + cell->life <= time)
            put_out_fire_cell(index);
    }
}

// ---- The ambient sound ----

constexpr int32_t fire_sound_reach = 24576;
constexpr int16_t maximum_fire_sound_sources = 64;
constexpr int16_t maximum_ambient_candidates_offered = 7;

// The share of a fading flame's volume, 256 full; a mirror gone counts as
// not fading.
static int32_t flame_volume_share(const fire_cell_data* cell)
{
    // A mirror looked up with a stale identifier must not lend its fade to this cell.
    const mirror_group_data* mirror =
        get_mirror_group_with_identifier(cell->flame_mirror_group, cell->flame_mirror_identifier);
    if (!mirror || mirror->state != mirror_group_fading_out || mirror->fade_out_ticks <= 0)
        return 256;
    // 50 ticks into a fade of 150 gives 256 - 85 = 171, about two thirds of the volume.
    return std::max(0, 256 - int32_t{mirror->state_ticks} * 256 / mirror->fade_out_ticks);
}

// Offers at most one source, the loudest burning cell, through the add procedure, and raises count
// by one when it does.
void collect_fire_ambient_sounds(void* context, int16_t* count, fire_ambient_sound_procedure add)
{
    world_point3d listener;
    angle         facing;
    const ambient_sound_definition* ambient = get_ambient_sound_definition(fire.ambient_sound);
    if (!fire.allowed || !ambient || !get_sound_listener(&listener, &facing))
        return;
    const sound_definition* sound = get_sound_definition(ambient->loop_sound_index);
    // A local draw, since the listener differs between machines and the shared sequence must not
    // be disturbed. One draw serves all cells, so they are compared on the same base volume.
    const int32_t           draw = local_random();
    const int32_t           base = sound ? sound->volume_base : 0;
    const int32_t           range = sound ? sound->volume_range : 0;
    const int32_t volume = base + (range > 0 ? int32_t((int64_t{range} * draw) >> 16) : 0);
    const int32_t inner = ambient->inner_radius, outer = ambient->outer_radius;
    struct source
    {
        int16_t index;
        int32_t volume;
    } loudest = {-1, 0};
    // Counts audible cells only. The search stops after 64 of them in index order, so the result
    // is the loudest of those.
    int16_t sources = 0;
    for (int16_t index = 0; index < maximum_fire_cells && sources < maximum_fire_sound_sources;
         index++) {
        const fire_cell_data* cell = get_fire_cell_data(index);
        if (!cell)
            continue;
        const int64_t dx = int64_t{cell->cell_x} * 512 + 256 - listener.x,
                      dy = int64_t{cell->cell_y} * 512 + 256 - listener.y;
        // A cheap box test that spares far cells the square root.
        if (std::abs(dx) > fire_sound_reach || std::abs(dy) > fire_sound_reach)
            continue;
        // Measured on the ground plane; the listener's height plays no part.
        const int64_t distance = static_cast<int64_t>(isqrt_wide(uint64_t(dx * dx + dy * dy)));
        if (distance >= outer)
            continue;
        int64_t v = volume;
        // Full volume inside the inner radius, then a straight fall to 0 at the outer. With radii
        // 1000 and 3000, a cell at 2000 has half the volume.
        if (distance >= inner)
            v = outer > inner ? v * (outer - distance) / (outer - inner) : 0;
        v = (v * flame_volume_share(cell)) >> 8;
        if (v <= 0)
            continue;
        sources++;
        // On a tie the lower index stays. The value is capped because add takes 16 bits.
        if (v > loudest.volume)
            loudest = {index, static_cast<int32_t>(std::min<int64_t>(v, INT16_MAX))};
    }
    // With nothing audible the index is still -1, which comes back as null.
    const fire_cell_data* cell = get_fire_cell_data(loudest.index);
    if (!cell || *count >= maximum_ambient_candidates_offered)
        return;
    const world_point3d point = {cell->cell_x * 512 + 256, cell->cell_y * 512 + 256,
                                 cell_ground_height(cell->cell_x, cell->cell_y)};
    add(context, &point, fire.ambient_sound, static_cast<int16_t>(loudest.volume));
    (*count)++;
}
