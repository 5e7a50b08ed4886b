// Fire and weather of the demo: their sequences in the effects collection
// (flames, smoke, the burnt patch the flames leave, raindrops and splashes),
// the fire's groups 'fire' (flames stamping burnt patches) and 'smff' (smoke
// carried by the wind), the splash group 'spla' the rain feeds by hand on the
// pond, and the weather 'rain' that 'thkm' names.
#include "demo_data.h"
#include "effects_data.h"
#include "shapes/collections.h"
#include "world/local_projectile_groups.h"
#include "world/particle_systems.h"

enum : int16_t
{
    flame_sequence = first_fire_weather_effect_sequence,
    fire_smoke_sequence,
    burnt_patch_sequence,
    raindrop_sequence,
    splash_sequence
};

constexpr tag demo_splash_group = 'spla';

// A tongue of flame: wide at the foot, pointed at the top, the core brighter.
static int16_t flame_instance(written_collection* collection, const char* name, int16_t height,
                              uint8_t outer, uint8_t core)
{
    const int16_t width = 6;
    auto shape = [&](int32_t x, int32_t y) {
        const int32_t half_width = 1 + 2 * y / height; // in pixels from the middle
        const int32_t off = 2 * x + 1 - width;         // twice the distance
        if (off * off > 4 * half_width * half_width)
            return 0u;
        return uint32_t(off * off <= half_width * half_width ? core : outer);
    };
    return add_effect_instance(collection, shaped_bitmap(name, width, height, shape), 0, 3,
                               static_cast<int16_t>(height - 1));
}

// A round puff of the given diameter.
static int16_t puff_instance(written_collection* collection, const char* name, int16_t diameter,
                             uint8_t color)
{
    auto shape = [&](int32_t x, int32_t y) {
        const int32_t dx = 2 * x + 1 - diameter, dy = 2 * y + 1 - diameter;
        return uint32_t(dx * dx + dy * dy <= diameter * diameter ? color : 0u);
    };
    const int16_t middle = static_cast<int16_t>(diameter / 2);
    return add_effect_instance(collection, shaped_bitmap(name, diameter, diameter, shape), 0,
                               middle, middle);
}

void add_fire_weather_effect_sequences(written_collection* collection)
{
    const uint8_t red = add_effect_color(collection, {0xE000, 0x3000, 0x0800, 0});
    const uint8_t yellow = add_effect_color(collection, {0xFFFF, 0xD000, 0x3000, 0});
    const uint8_t smoke = add_effect_color(collection, {0x4800, 0x4400, 0x4000, 0});
    const uint8_t ash = add_effect_color(collection, {0x2000, 0x1800, 0x1000, 0});
    const uint8_t rain = add_effect_color(collection, {0xA000, 0xB800, 0xD000, 0});
    const uint8_t foam = add_effect_color(collection, {0xE000, 0xF000, 0xFFFF, 0});

    set_effect_sequence(collection, flame_sequence,
                        effect_sequence("flames", 3,
                                        {flame_instance(collection, "flame 1", 10, red, yellow),
                                         flame_instance(collection, "flame 2", 12, red, yellow),
                                         flame_instance(collection, "flame 3", 8, red, yellow)}));
    set_effect_sequence(collection, fire_smoke_sequence,
                        effect_sequence("fire smoke", 12,
                                        {puff_instance(collection, "fire smoke 1", 7, smoke),
                                         puff_instance(collection, "fire smoke 2", 10, smoke),
                                         puff_instance(collection, "fire smoke 3", 13, smoke)}));
    // The burnt patch lies flat on the ground.
    written_sequence burnt =
        effect_sequence("burnt patch", 1, {puff_instance(collection, "burnt patch", 16, ash)});
    burnt.flags = sequence_flag_no_rotation;
    set_effect_sequence(collection, burnt_patch_sequence, burnt);
    // A raindrop is a billboard stretched along its fall. Billboards are
    // drawn as textured quads, which read only plain bitmaps whose sides are
    // powers of two.
    written_bitmap streak = {"raindrop", 1, 8, pixel_format_8_index, 0, false,
                             std::vector<uint32_t>(8, rain)};
    set_effect_sequence(collection, raindrop_sequence,
                        effect_sequence("raindrop", 1,
                                        {add_effect_instance(collection, streak, 0x10, 0, 4)}));
    // A splash: a ring widening on the water.
    auto ring = [&](int16_t width) {
        return [width, foam](int32_t x, int32_t y) {
            const bool edge = x == 0 || x == width - 1;
            return uint32_t(y == 1 ? (edge ? foam : 0u) : (edge ? 0u : foam));
        };
    };
    written_sequence splash =
        effect_sequence("splash", 3,
                        {add_effect_instance(collection, shaped_bitmap("splash 1", 2, 3, ring(2)),
                                             0, 1, 1),
                         add_effect_instance(collection, shaped_bitmap("splash 2", 5, 3, ring(5)),
                                             0, 2, 1)});
    splash.flags = sequence_flag_no_rotation;
    set_effect_sequence(collection, splash_sequence, splash);
}

// 0: the flame groups live as long as they are shown.
static int32_t flame_group_lifetime = 0;

void set_demo_flame_group_lifetime(int32_t ticks)
{
    flame_group_lifetime = ticks;
}

static bool build_fire_groups()
{
    // Flames rise from a burning cell and leave burnt patches.
    local_projectile_group_definition flames =
        local_group(local_group_has_lifetime, flame_sequence, 'smkp', 6);
    flames.lifetime = 24;
    flames.lifetime_random = 12;
    if (flame_group_lifetime > 0) {
        flames.flags |= local_group_has_group_lifetime;
        flames.group_lifetime = flame_group_lifetime;
    }
    flames.fade_kind = local_fade_out_by_age;
    flames.height = 40;
    flames.decal_sequence = burnt_patch_sequence;
    // Its smoke drifts with the wind.
    local_projectile_group_definition smoke = local_group(
        local_group_carried_by_wind | local_group_has_lifetime, fire_smoke_sequence, 'smkp', 8);
    smoke.lifetime = 90;
    smoke.lifetime_random = 45;
    smoke.speed_random = 60;
    smoke.fade_kind = local_fade_out_by_age;
    smoke.height = 120;
    // Splashes the rain feeds by hand, lying on the water.
    local_projectile_group_definition splashes =
        local_group(local_group_on_media_surface | local_group_dies_at_animation_end |
                        local_group_no_random_phase,
                    splash_sequence, NONE_TAG, 0);
    splashes.fade_kind = local_fade_out_by_animation;
    return add_local_group('fire', "flames", flames) && add_local_group('smff', "fire smoke", smoke) &&
           add_local_group(demo_splash_group, "splashes", splashes);
}

// Rain alternating between a drizzle and a downpour, slanting a little.
static bool build_weather()
{
    particle_system_definition rain = {};
    rain.collection_reference = demo_effects_collection;
    rain.near_distance = 1024;
    rain.fade_start_distance = 3584;
    rain.far_distance = 4096;
    rain.sequence = raindrop_sequence;
    rain.largest_count = 1000;
    rain.unused = 3;
    rain.particle_size = 256;
    rain.velocity[0] = 0x8000;
    rain.velocity[2] = -0x300000;
    rain.velocity_random[0] = 0x4000;
    rain.velocity_random[2] = -0x80000;
    rain.west_factor = rain.north_factor = 128;
    rain.east_factor = rain.south_factor = 256;
    rain.states[0] = {150, 0, 6553, 0, 1000, 0};
    rain.states[1] = {200, 0, 65535, 0, 500, 0};
    rain.ambient_sound = NONE_TAG;
    rain.splash_group = demo_splash_group;
    rain.tile_size = 4;
    rain.appearing_height = 1536;
    rain.ending_height = 0;
    rain.splash_tries = 4;
    rain.splash_interval = 3;
    byte_swap_data(particle_system_definition_byte_swap.name, &rain, sizeof rain, 1,
                   particle_system_definition_byte_swap.codes);
    return add_demo_tag('part', demo_weather, "rain", &rain, sizeof rain);
}

static bool build_fire_and_weather()
{
    return build_fire_groups() && build_weather();
}

static const bool registered = register_demo_data_builder("fire and weather", build_fire_and_weather);
