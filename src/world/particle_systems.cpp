/*
 * Runs a map's weather as two coupled halves. A state machine, stepped per tick with synchronised
 * random draws, holds or eases a target intensity; the intensity at a point scales that by the
 * point's place on the map and a multiplier. A frame pass turns the intensity at the camera into a
 * wanted particle count, then moves the particles with local draws and relinks them into the
 * tile's cell lists. Both halves hang on current_system: while it is null the accessors report no
 * weather and the updates do nothing. Start-up must come before the first map, and each map's
 * disposal before the next map begins.
 */
#include "world/particle_systems.h"

#include <algorithm>

#include "base/errors.h"
#include "base/memory_blocks.h"
#include "base/world_math.h"
#include "render/observer.h"
#include "shapes/collection_references.h"
#include "shapes/collections.h"
#include "sound/sound_definitions.h"
#include "world/local_projectile_groups.h"
#include "world/mesh.h"
#include "world/projectiles.h"
#include "world/wind.h"

static constexpr const char* particle_source = "particle_systems";

// The widths must add up to the 128 bytes of the definition: 20 + 8 + 24 + 32 + 8 + 10 + 26. The
// run of 16 words is the four factors plus two state records of six words each, so a field added
// to a record changes that count by two.
static const byte_swap_code particle_system_codes[] = {
    _begin_bs_array, 1,
    _4byte, _4byte, _4byte, _4byte, _4byte,               // flags, reference, distances
    _2byte, _2byte, _2byte, _2byte,                       // sequence, count, unused, size
    _begin_bs_array, 6, _4byte, _end_bs_array,            // velocity and its randoms
    _begin_bs_array, 16, _2byte, _end_bs_array,           // factors, state records
    _4byte, _4byte,                                       // ambient sound, splash group
    _begin_bs_array, 5, _2byte, _end_bs_array,            // tile size to splash interval
    16, 10,                                               // reserved, run time
    _end_bs_array};

const byte_swap_definition particle_system_definition_byte_swap = {
    "particle system", sizeof(particle_system_definition), particle_system_codes};

static bool postprocess_particle_system(definition_group*, int16_t, int32_t, void* data);

definition_group particle_system_definition_group = {
    .name = "particle system",
    .group_code = 'part',
    .version = 1,
    .maximum_count = maximum_particle_systems_per_map,
    .definition_size = sizeof(particle_system_definition),
    .postprocess = postprocess_particle_system,
    .byte_swap = &particle_system_definition_byte_swap};

static data_array particle_array = {"particle data", maximum_particles, sizeof(particle_data),
                                    sizeof(particle_system_globals), {}, nullptr, nullptr};

// The map's system (null: none), whether its group was begun, and the N × N
// tile cell lists.
static particle_system_definition* current_system = nullptr;
// Kept apart from current_system because a map whose system is missing has begun the group without
// ever setting a system, and the group must still be ended.
static bool                        group_begun = false;
// Row-major list heads, tile_cells squared of them, holding particle indexes with -1 for an empty
// cell. They are allocated before current_system is set, so code that has found a system may use
// them unchecked.
static int16_t*                    cell_lists = nullptr;
static int16_t                     tile_cells = 0;

// The tile wraps with a bitwise and and its positions are int16.
static bool tile_size_valid(int16_t size)
{
    // A power of two shares no bit with the number below it: 8 & 7 is 0, but 12 & 11 is 8. With 32
    // cells of 512 units the largest position is 16383, which fits int16.
    return size >= 1 && size <= 32 && (size & (size - 1)) == 0;
}

// A tag that 0 or -1 leaves unset must load.
static bool resolve_optional_tag(definition_group* group, tag tag_id, int16_t* index)
{
    *index = -1;
    // An unset tag counts as success with index -1, so callers must test the index before using
    // it.
    if (tag_id == NONE_TAG || tag_id == 0)
        return true;
    *index = resolve_definition_reference(group, tag_id);
    return *index != -1;
}

static bool postprocess_particle_system(definition_group*, int16_t, int32_t, void* data)
{
    auto* system = static_cast<particle_system_definition*>(data);
    // Set before the first check, so an early failure cannot leave stale indexes from the loaded
    // bytes.
    system->ambient_sound_index = system->splash_group_index = -1;
    if (!tile_size_valid(system->tile_size)) {
        report_error(error_data_corrupted, particle_source, __LINE__,
                     "particle system tile size %d is not a power of two up to 32.",
                     int(system->tile_size));
        return false;
    }
    // The order matters: the sequence is checked against collection_index, which is filled in by
    // loading the reference, and the || skips that check when loading fails.
    if (!load_effect_collection_reference(system->collection_reference,
                                          &system->collection_reference_index,
                                          &system->collection_index, &system->color_table) ||
        !sequence_index_valid(system->collection_index, system->sequence))
        return false;
    return resolve_optional_tag(&ambient_sound_definition_group, system->ambient_sound,
                                &system->ambient_sound_index) &&
           resolve_optional_tag(&local_projectile_group_definition_group, system->splash_group,
                                &system->splash_group_index);
}

// ---- Accessors ----

const particle_system_definition* get_particle_system()
{
    return current_system;
}

// The gate for the rest of the code: a null result means the map has no weather, whatever the
// array still contains.
particle_system_globals* get_particle_system_globals_for_writing()
{
    return current_system ? static_cast<particle_system_globals*>(get_data_array_globals(&particle_array))
                          : nullptr;
}

const particle_system_globals* get_particle_system_globals()
{
    return get_particle_system_globals_for_writing();
}

static particle_data* get_particle_data(int16_t index)
{
    // Also turns the -1 of a failed allocation or a list end into null, so callers need just one
    // test.
    if (!current_system || index < 0 || index >= maximum_particles)
        return nullptr;
    return static_cast<particle_data*>(get_datum_if_used(&particle_array, index));
}

const particle_data* get_particle(int16_t index)
{
    return get_particle_data(index);
}

int16_t get_particle_cell_list(int32_t column, int32_t row)
{
    // A cell outside the tile answers like an empty one. The caller has to wrap its column and row
    // into the tile first if it wants the weather to repeat.
    if (!current_system || !cell_lists || column < 0 || row < 0 || column >= tile_cells ||
        row >= tile_cells)
        return -1;
    return cell_lists[row * tile_cells + column];
}

int16_t count_particles()
{
    return current_system ? particle_array.slots.count : int16_t{0};
}

// ---- Hooks ----

void initialize_particle_systems()
{
    register_definition_group(&particle_system_definition_group);
    // Allocated once and kept from map to map; a second call does not allocate again.
    if (!particle_array.elements)
        allocate_data_array(&particle_array);
    current_system = nullptr;
}

// random(n) of the synchronised stream: one draw, 0 for n of 0 or less.
static int32_t random_below(int32_t n)
{
    // Drawn before n is looked at, so a definition with zero randomness uses up as many values of
    // the stream as any other. Moving the draw inside the condition would shift every later
    // synchronised draw.
    const int32_t r = global_random();
    return n > 0 ? static_cast<int32_t>((int64_t{n} * r) >> 16) : 0;
}

// The sum is capped before narrowing: 60000 plus a draw of 9000 would otherwise wrap to 3464 and
// turn heavy weather light.
static uint16_t draw_target_intensity(const particle_state_record& record)
{
    return static_cast<uint16_t>(
        std::min<int32_t>(65535, int32_t{record.intensity} + random_below(record.intensity_random)));
}

static void set_particle_countdown(particle_system_globals* globals)
{
    // Reads state and in_transition, so callers set in_transition before calling. A transition's
    // length comes from the record of the state being left, since state does not change until the
    // transition ends.
    const particle_state_record& record = current_system->states[globals->state & 1];
    globals->countdown = globals->in_transition
                             ? int32_t{record.transition} + random_below(record.transition_random)
                             : int32_t{record.duration} + random_below(record.duration_random);
}

static void start_splash_group(particle_system_globals* globals)
{
    globals->splash_group = -1;
    if (current_system->splash_group_index == -1)
        return;
    local_projectile_group_request request = {};
    request.definition = current_system->splash_group_index;
    // The middle of the map: a cell is 512 units wide, so 256 per cell is half the extent.
    request.point = {int32_t{get_mesh_width()} * 256, int32_t{get_mesh_height_in_cells()} * 256, 0};
    request.followed_object = request.followed_object_identifier = -1;
    request.source_object = request.source_object_identifier = -1;
    request.opacity = 0xFFFF;
    request.color_table = -1;
    const int16_t group = new_local_projectile_group(&request);
    set_local_projectile_group_wanted_count(group, -1);
    globals->splash_group = group;
}

void initialize_particle_systems_for_new_map(tag particle_system_id)
{
    // Stays null until the definition and the cell lists are ready, so each early return below
    // leaves the map without weather.
    current_system = nullptr;
    if (particle_system_id == NONE_TAG)
        return;
    initialize_data_array(&particle_array);
    begin_definition_group(&particle_system_definition_group);
    group_begun = true;
    const int16_t index =
        resolve_definition_if_present(&particle_system_definition_group, particle_system_id);
    if (index == -1) {
        report_error(error_data_missing, particle_source, __LINE__, "particle system missing.");
        return;
    }
    auto* system = static_cast<particle_system_definition*>(
        get_definition(&particle_system_definition_group, index));
    tile_cells = system->tile_size;
    const int32_t bytes = int32_t{tile_cells} * tile_cells * int32_t{sizeof(int16_t)};
    cell_lists = static_cast<int16_t*>(allocate_block(bytes));
    if (!cell_lists) {
        report_error(error_out_of_memory, particle_source, __LINE__,
                     "couldn't allocate #%d bytes for cell particle list.", bytes);
        return;
    }
    std::fill(cell_lists, cell_lists + tile_cells * tile_cells, int16_t{-1});
    // Has to precede the globals, since their accessor returns null without a system.
    current_system = system;
    particle_system_globals* globals = get_particle_system_globals_for_writing();
    *globals = {};
    globals->state = 0;
    // This draw and the one for the countdown below come from the synchronised stream, so their
    // order is part of the simulation.
    globals->target_intensity = draw_target_intensity(system->states[0]);
    globals->in_transition = 0;
    globals->multiplier = 256;
    // World units along one side of the tile: 8 cells give 4096. It is a power of two because
    // tile_size is, which the wrapping mask relies on.
    globals->tile_world_size = int32_t{tile_cells} * 512;
    start_splash_group(globals);
    set_particle_countdown(globals);
    observer_location camera;
    get_observer_location(&camera);
    // Zero ticks move nothing: this fills the tile up to the wanted count and links the cell
    // lists, so they are valid before the first frame.
    spawn_particles_for_camera(0, &camera.point);
}

void dispose_particle_systems_for_map()
{
    // Must come before current_system is cleared, as the test depends on it.
    if (current_system)
        dispose_data_array(&particle_array);
    current_system = nullptr;
    free_and_clear_block(&cell_lists);
    tile_cells = 0;
    if (group_begun)
        end_definition_group(&particle_system_definition_group);
    group_begun = false;
}

// ---- The state machine ----

// Step 3 of a flip, and the map action's switch: a transition begins from
// the current target towards a target drawn for the other state.
static void begin_particle_transition(particle_system_globals* globals)
{
    // Copies the countdown, so set_particle_countdown must have run with in_transition set. The
    // length is what the easing measures elapsed time against.
    globals->transition_length = clamp_wide_to_int16(globals->countdown);
    globals->start_intensity = globals->target_intensity;
    // Adding one and masking picks the other record: state 0 gives 1, state 1 gives 0.
    globals->target_intensity = draw_target_intensity(current_system->states[(globals->state + 1) & 1]);
}

void update_particles()
{
    particle_system_globals* globals = get_particle_system_globals_for_writing();
    // The switched-only flag stops the clock just while a state is held. A transition started by a
    // map action still counts down to its end.
    if (!globals || (!globals->in_transition && (current_system->flags & particle_system_switched_only)))
        return;
    // A countdown of 3 flips on the third call; one of 0 or less flips on the next call.
    if (--globals->countdown > 0)
        return;
    const int16_t next = static_cast<int16_t>((globals->state + 1) & 1);
    // Flips between holding and changing. The end of a hold starts a transition with state
    // unchanged, and the end of a transition moves state on.
    globals->in_transition = !globals->in_transition;
    set_particle_countdown(globals);
    if (!globals->in_transition)
        globals->state = next;
    else
        begin_particle_transition(globals);
}

void switch_particle_system_state()
{
    particle_system_globals* globals = get_particle_system_globals_for_writing();
    if (!globals)
        return;
    // Set first, so that the countdown is drawn from the transition values and not the duration.
    // The switched-only flag is not consulted, so this works for either kind of system.
    globals->in_transition = 1;
    set_particle_countdown(globals);
    begin_particle_transition(globals);
}

// 256 leaves the intensity as it is and 128 halves it. Without a system the value is dropped, and
// a new map starts again at 256.
void set_particle_system_multiplier(int16_t value)
{
    if (particle_system_globals* globals = get_particle_system_globals_for_writing())
        globals->multiplier = value;
}

// ---- Intensity ----

// The time value: the target, or during a transition a cosine ease from
// the start to the target. The cosine comes from the trig table so that
// every machine computes the same; the fraction may reach 65536 so that the
// target is reached at the end.
static int64_t eased_intensity(const particle_system_globals* globals)
{
    const int64_t start = globals->start_intensity, target = globals->target_intensity;
    const int32_t length = globals->transition_length;
    if (!globals->in_transition || length <= 0)
        return target;
    // A countdown longer than the clamped int16 length would give a negative time; the clamp holds
    // the start value until the countdown comes within the length.
    const int32_t elapsed = std::clamp<int32_t>(length - globals->countdown, 0, length);
    // The whole transition spans half a turn, over which the cosine runs from 1 to -1. Halfway the
    // phase is 16384 and the cosine 0, so f is 32768 and a change from 10000 to 30000 stands at
    // 20000.
    const angle   phase = static_cast<angle>(int64_t{elapsed} * 32768 / length);
    const int64_t cosine = cosine_of(phase); // 1.14
    if (start < target) {
        const int64_t f = std::clamp<int64_t>((16384 - cosine) * 2, 0, 65536);
        return start + (((target - start) * f) >> 16);
    }
    // The falling case mirrors the rising one: f starts at 65536 and sinks to 0, which keeps the
    // difference non-negative. Equal ends also come here and give the target.
    const int64_t f = std::clamp<int64_t>((16384 + cosine) * 2, 0, 65536);
    return target + (((start - target) * f) >> 16);
}

// The intensity the particles and splashes follow.
static uint16_t compute_particle_intensity(const world_point3d* point)
{
    const particle_system_globals* globals = get_particle_system_globals();
    const int32_t width = get_mesh_width(), height = get_mesh_height_in_cells();
    if (!globals || width <= 0 || height <= 0)
        return 0;
    // Points off the map take the intensity of the nearest edge cell.
    const int64_t cell_x = std::clamp<int64_t>(point->x >> 9, 0, width - 1);
    const int64_t cell_y = std::clamp<int64_t>(point->y >> 9, 0, height - 1);
    const particle_system_definition* system = current_system;
    // Blends from west to east in 1/256 steps: in column 32 of 64 the fraction is 128, so factors
    // 128 and 256 give 192. The north to south blend works the same way.
    const int64_t gx = (((cell_x * 256 / width) * (system->east_factor - system->west_factor)) >> 8) +
                       system->west_factor;
    const int64_t gy =
        (((cell_y * 256 / height) * (system->south_factor - system->north_factor)) >> 8) +
        system->north_factor;
    // Two factors in 1/256 make a product in 1/65536, removed by the shift of 16; the shift of 8
    // removes the multiplier's. Factors of 256, a time value of 40000 and a multiplier of 128 give
    // 20000. The 64-bit type holds the product.
    const int64_t value = ((((gx * gy) * eased_intensity(globals)) >> 16) * globals->multiplier) >> 8;
    return static_cast<uint16_t>(std::clamp<int64_t>(value, 0, 65535));
}

uint16_t get_weather_intensity(const world_point3d* point)
{
    if (!current_system || (current_system->flags & particle_system_spares_projectiles))
        return 0;
    return compute_particle_intensity(point);
}

uint16_t get_particle_intensity(const world_point3d* point)
{
    return current_system ? compute_particle_intensity(point) : uint16_t{0};
}

bool get_particle_system_sound(int16_t* ambient_definition, int16_t* volume)
{
    // On false neither output is written. Otherwise the volume follows the live count, not the
    // intensity: 50 particles of a largest count of 200 give 64.
    if (!current_system || current_system->ambient_sound_index == -1)
        return false;
    *ambient_definition = current_system->ambient_sound_index;
    *volume = current_system->largest_count > 0
                  ? static_cast<int16_t>(int32_t{count_particles()} * 256 /
                                         current_system->largest_count)
                  : int16_t{0};
    return true;
}

// ---- Particles ----

// A local draw scaled to 0..n − 1.
static int32_t local_random_below(int32_t n)
{
    // Uses the local stream because the number of draws depends on the camera and frame rate;
    // taking them from global_random would put machines out of step.
    return static_cast<int32_t>((int64_t{n} * local_random()) >> 16);
}

static bool new_particle(const particle_system_globals* globals)
{
    // A full array ends in a null particle here, and the false result stops the caller's filling
    // loop.
    particle_data* particle = get_particle_data(new_datum(&particle_array));
    if (!particle)
        return false;
    const particle_system_definition* system = current_system;
    particle->permutation = static_cast<int16_t>(local_random() & 0x7FFF);
    particle->x = static_cast<int16_t>(local_random_below(globals->tile_world_size));
    particle->y = static_cast<int16_t>(local_random_below(globals->tile_world_size));
    particle->height = system->appearing_height;
    for (int n = 0; n < 3; n++) {
        // Speeds are drawn in 1/256 units and scaled back to 16.16. A base of -1.5 is -384; a
        // random part of 1.0 is 256, and a draw of 128 from it gives -256, or -1.0. A negative
        // random part counts as zero.
        const int32_t added = std::max(0, system->velocity_random[n] >> 8);
        particle->velocity[n] = ((system->velocity[n] >> 8) + local_random_below(added)) * 256;
    }
    // Not linked yet: the pass in spawn_particles_for_camera puts the particle in a cell list.
    particle->next = -1;
    return true;
}

static int64_t particle_step(int32_t ticks, int32_t velocity, fixed wind)
{
    // The shift drops the fraction, rounding down: at a speed of 1.5, one step of two ticks moves
    // 3 units, but two steps of one tick move 2.
    return (int64_t{ticks} * (int64_t{velocity} + wind)) >> 16;
}

void spawn_particles_for_camera(int32_t ticks, const world_point2d* camera)
{
    particle_system_globals* globals = get_particle_system_globals_for_writing();
    if (!globals)
        return;
    const particle_system_definition* system = current_system;
    const world_point3d at = {camera->x, camera->y, 0};
    // A largest count of 200 at full intensity gives 199, as 65535 is just under one. Even 32767
    // times 65535 fits int32.
    const int32_t wanted = system->largest_count > 0
                               ? (int32_t{system->largest_count} * compute_particle_intensity(&at)) >> 16
                               : 0;
    // The array holds fewer than the largest number may ask for.
    while (count_particles() < wanted && new_particle(globals)) {
    }
    // Particles change cells as they move, so the lists are emptied and rebuilt on every call;
    // indexes read from them earlier are out of date.
    std::fill(cell_lists, cell_lists + tile_cells * tile_cells, int16_t{-1});
    const fixed_vector3d* wind_vector = get_wind_vector();
    const fixed_vector3d  wind = wind_vector ? *wind_vector : fixed_vector3d{0, 0, 0};
    const int32_t         mask = globals->tile_world_size - 1;
    for (int16_t index = 0; index < maximum_particles; index++) {
        particle_data* particle = get_particle_data(index);
        if (!particle)
            continue;
        // The mask wraps both ways in a tile of 4096: 4100 becomes 4, and -5 becomes 4091.
        particle->x = static_cast<int16_t>((particle->x + particle_step(ticks, particle->velocity[0], wind.i)) & mask);
        particle->y = static_cast<int16_t>((particle->y + particle_step(ticks, particle->velocity[1], wind.j)) & mask);
        // Kept wide so that the test below sees the true height, not the one clamped to int16.
        const int64_t height = particle->height + particle_step(ticks, particle->velocity[2], wind.k);
        particle->height = clamp_wide_to_int16(height);
        // Surplus particles go only when they reach the ending height, so weakening weather thins
        // out gradually. The others start again from the top at the same place in the tile.
        if (height < system->ending_height) {
            if (count_particles() > wanted) {
                delete_datum(&particle_array, index);
                continue;
            }
            particle->height = system->appearing_height;
        }
        // Masked positions keep both cell indexes inside the tile. Each particle is pushed at the
        // head, so a list runs from higher to lower indexes; deleted ones were skipped before this
        // point.
        int16_t& head = cell_lists[(particle->y >> 9) * tile_cells + (particle->x >> 9)];
        particle->next = head;
        head = index;
    }
}

void spawn_particles(int32_t ticks)
{
    // Returns before asking for the camera when the map has no weather.
    if (!current_system)
        return;
    observer_location camera;
    get_observer_location(&camera);
    spawn_particles_for_camera(ticks, &camera.point);
}
