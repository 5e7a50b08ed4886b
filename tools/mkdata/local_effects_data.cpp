// The local effects of the demo: their sequences in the effects collection
// (sparks, dust, smoke puffs, motes, a glowing firefly, ripples, stars), the
// local physics of the five kinds, the groups ('fuse' for the bomb, 'dust'
// for its detonation, 'smok', 'swrl', 'mote' and 'ffly' placed on 'thkm',
// 'ripl' for the pond's edge, 'nobd' and 'coef' for the units, the
// swordsman's arrival).
#include <vector>

#include "demo_data.h"
#include "effects_data.h"
#include "map_markers.h"
#include "shapes/bitmaps.h"
#include "shapes/collections.h"
#include "world/local_projectile_groups.h"
#include "world/local_projectiles.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"

// Sequences of the local effects, from first_local_effect_sequence.
enum : int16_t
{
    // Each value is the slot that add_local_effect_sequences fills and the number that
    // build_local_groups stores in its groups. The values count on from the first one, so a
    // sequence inserted in the middle renumbers those after it.
    sparks_sequence = first_local_effect_sequence,
    dust_sequence,
    smoke_sequence,
    motes_sequence,
    firefly_sequence,
    ripples_sequence,
    stars_sequence
};

// A round blob of the given diameter in one colour, transparent outside;
// run-length coded for sprites, plain rows for the textured quads of
// billboards, which read nothing else.
static written_bitmap blob(const char* name, int16_t diameter, uint8_t color, bool compressed)
{
    written_bitmap bitmap = {name,       diameter, diameter, pixel_format_8_index,
                             bitmap_flag_transparent, compressed, {}};
    // Distances are measured in half pixels, so that pixel centres and the middle of an even-sized
    // blob are both whole numbers. With diameter 6 the corner pixel has dx = dy = -5, and 25 + 25
    // exceeds 36, so it stays clear; its neighbour at -5, -3 gives 34 and is filled. Diameters 1
    // to 3 come out as full squares.
    const int32_t twice_radius = diameter;
    for (int32_t y = 0; y < diameter; y++)
        for (int32_t x = 0; x < diameter; x++) {
            const int32_t dx = 2 * x + 1 - twice_radius, dy = 2 * y + 1 - twice_radius;
            // Index 0 is the clear pixel under bitmap_flag_transparent, so a blob's colour must
            // not be index 0.
            bitmap.pixels.push_back(dx * dx + dy * dy <= twice_radius * twice_radius ? color : 0u);
        }
    return bitmap;
}

// A blob's instance registered at its centre.
static int16_t blob_instance(written_collection* collection, const char* name, int16_t diameter,
                             uint8_t color, int32_t instance_flags = 0)
{
    // Halving rounds down: a diameter of 5 gives the true centre pixel 2, while 6 gives 3, half a
    // pixel past the middle.
    const int16_t middle = static_cast<int16_t>(diameter / 2);
    // The 0x10 bit of the instance flags marks a billboard and also selects the pixel coding, so
    // the two can't disagree: with the bit set the bitmap is stored as plain rows, without it as
    // run-length data.
    const bool billboard = instance_flags & 0x10;
    return add_effect_instance(collection, blob(name, diameter, color, !billboard),
                               instance_flags, middle, middle);
}

// A flat ring (a ripple on the water) of the given width, two pixels high.
static int16_t ring_instance(written_collection* collection, const char* name, int16_t width,
                             uint8_t color)
{
    written_bitmap bitmap = {name, width, 3, pixel_format_8_index, bitmap_flag_transparent,
                             true, {}};
    for (int32_t y = 0; y < 3; y++)
        for (int32_t x = 0; x < width; x++) {
            // The outer rows are filled except at their two ends, the middle row just at its ends.
            // Width 4 gives clear-ink-ink-clear, then ink-clear-clear-ink, then the first row
            // again, which reads as a flattened ellipse with an open centre.
            const bool edge = x == 0 || x == width - 1;
            bitmap.pixels.push_back(y == 1 ? (edge ? color : 0u) : (edge ? 0u : color));
        }
    return add_effect_instance(collection, bitmap, 0, static_cast<int16_t>(width / 2), 1);
}

// A five-pixel star.
static int16_t star_instance(written_collection* collection, uint8_t color)
{
    written_bitmap bitmap = {"star", 5, 5, pixel_format_8_index, bitmap_flag_transparent, true,
                             {}};
    // A pixel is inked on the middle column, the middle row or either diagonal; comparing squares
    // covers both diagonals without an absolute value. That makes 17 of the 25 pixels, and the
    // eight left clear lie between the arms.
    for (int32_t y = 0; y < 5; y++)
        for (int32_t x = 0; x < 5; x++)
            bitmap.pixels.push_back(x == 2 || y == 2 || (x - 2) * (x - 2) == (y - 2) * (y - 2)
                                        ? color
                                        : 0u);
    return add_effect_instance(collection, bitmap, 0, 2, 2);
}

// The firefly's glow on the ground: a light shadow map of a soft disc.
static int16_t firefly_light(written_collection* collection)
{
    // Unlike the sprites, this bitmap carries no transparent flag and its pixels are computed
    // levels, not colours obtained from add_effect_color.
    written_bitmap glow = {"firefly glow", 7, 7, pixel_format_8_index, 0, false, {}};
    for (int32_t y = 0; y < 7; y++)
        for (int32_t x = 0; x < 7; x++) {
            // This is the squared distance from the middle pixel (3, 3), so the level drops faster
            // towards the rim: 240 at the centre, 216 one pixel away, 144 at two and 24 at three.
            // Beyond 9 it is set to 0, which also keeps the unsigned subtraction from wrapping
            // below zero at the corners, where the distance is 18.
            const int32_t distance = (x - 3) * (x - 3) + (y - 3) * (y - 3);
            glow.pixels.push_back(distance > 9 ? 0u : 240u - 24u * uint32_t(distance));
        }
    // Taken before the push, so it is the index the glow is about to get.
    const int16_t bitmap_index = static_cast<int16_t>(collection->bitmaps.size());
    collection->bitmaps.push_back(glow);
    // 7 << 15 is 3.5 in 16.16 fixed point, half the side of the seven-pixel bitmap on both axes.
    // It has to follow if the bitmap's size changes.
    collection->shadow_maps.push_back({shadow_map_flag_light, 7 << 15, 7 << 15, bitmap_index});
    // The result is the index of the shadow map and not of its bitmap, since that is what a
    // frame's shadow_map_index takes.
    return static_cast<int16_t>(collection->shadow_maps.size() - 1);
}

void add_local_effect_sequences(written_collection* collection)
{
    // The colours are added before any picture is drawn, because the pixels store the returned
    // index directly.
    const uint8_t spark = add_effect_color(collection, {0xFFFF, 0xE000, 0x4000, 0});
    const uint8_t ember = add_effect_color(collection, {0xFFFF, 0x8000, 0x1000, 0});
    const uint8_t dust = add_effect_color(collection, {0x9000, 0x7800, 0x5000, 0});
    const uint8_t smoke = add_effect_color(collection, {0x8000, 0x8000, 0x8800, 0});
    const uint8_t mote = add_effect_color(collection, {0xB000, 0xD000, 0xFFFF, 0});
    const uint8_t glow = add_effect_color(collection, {0xD000, 0xFFFF, 0x4000, 0});
    const uint8_t dim = add_effect_color(collection, {0x6000, 0x9000, 0x2000, 0});
    const uint8_t water = add_effect_color(collection, {0xC000, 0xE000, 0xFFFF, 0});
    const uint8_t star = add_effect_color(collection, {0xFFFF, 0xFFFF, 0x6000, 0});

    // Sparks are billboards stretched along their flight.
    const int16_t billboard = 0x10;
    // The blobs are created inside the braced list, which C++ evaluates from left to right, so
    // instances join the collection in frame order. The same holds for the other lists below.
    set_effect_sequence(collection, sparks_sequence,
                        effect_sequence("sparks", 2,
                                        {blob_instance(collection, "spark", 2, spark, billboard),
                                         blob_instance(collection, "ember", 2, ember, billboard)}));
    // The puff shrinks from 6 to 5 to 3 pixels as the animation runs, whereas the smoke below
    // grows from 6 to 8 to 10.
    set_effect_sequence(collection, dust_sequence,
                        effect_sequence("dust", 4,
                                        {blob_instance(collection, "dust 1", 6, dust),
                                         blob_instance(collection, "dust 2", 5, dust),
                                         blob_instance(collection, "dust 3", 3, dust)}));
    set_effect_sequence(collection, smoke_sequence,
                        effect_sequence("smoke puff", 10,
                                        {blob_instance(collection, "smoke 1", 6, smoke),
                                         blob_instance(collection, "smoke 2", 8, smoke),
                                         blob_instance(collection, "smoke 3", 10, smoke)}));
    set_effect_sequence(collection, motes_sequence,
                        effect_sequence("motes", 3,
                                        {blob_instance(collection, "mote", 2, mote),
                                         blob_instance(collection, "small mote", 1, mote)}));
    // The sequence is kept in a variable because its frames must be given the glow before
    // set_effect_sequence receives it.
    written_sequence firefly =
        effect_sequence("firefly", 6,
                        {blob_instance(collection, "firefly", 3, glow),
                         blob_instance(collection, "dim firefly", 2, dim)});
    const int16_t light = firefly_light(collection);
    // Both frames share one light, so the glow on the ground stays the same while the sprite
    // changes from bright to dim.
    for (written_frame& frame : firefly.frames)
        frame.shadow_map_index = light;
    set_effect_sequence(collection, firefly_sequence, firefly);
    written_sequence ripples = effect_sequence("ripples", 5,
                                               {ring_instance(collection, "ripple 1", 4, water),
                                                ring_instance(collection, "ripple 2", 8, water),
                                                ring_instance(collection, "ripple 3", 12, water)});
    // The rings are drawn already flattened, as seen from the side, so turning the picture would
    // spoil the look of lying on the water.
    ripples.flags = sequence_flag_no_rotation;
    set_effect_sequence(collection, ripples_sequence, ripples);
    set_effect_sequence(collection, stars_sequence,
                        effect_sequence("stars", 4, {star_instance(collection, star)}));
}

// ---- Physics and groups ----

// A 'phys' tag in stored order: the kind's fields swapped by its codes, then
// the kind word.
static bool add_physics(tag tag_id, const char* name, local_physics_definition physics)
{
    // The kind is read while it is still in native order, because it picks the table for the rest.
    // It must be a valid index into that table. The definition is a by-value copy, so the caller's
    // own stays unswapped.
    const byte_swap_definition& kind = local_physics_kind_byte_swaps[physics.common.kind];
    // The kind's own fields start four bytes in, after the header. The second swap deals with the
    // definition's common part, and after it physics.common.kind can no longer be used as an
    // index.
    byte_swap_data(kind.name, reinterpret_cast<uint8_t*>(&physics) + 4, kind.size, 1, kind.codes);
    byte_swap_data(local_physics_definition_byte_swap.name, &physics, sizeof physics, 1,
                   local_physics_definition_byte_swap.codes);
    return add_demo_tag('phys', tag_id, name, &physics, sizeof physics);
}

static bool build_local_physics()
{
    // All start zeroed, so a field that isn't assigned below is stored as 0: smoke, for one, has
    // no acceleration and keeps the speed it starts with.
    local_physics_definition sparks = {}, dust = {}, smoke = {}, swirl = {}, motes = {},
                             fireflies = {}, stars = {};
    // Sparks fly up and out and fall back.
    sparks.linear.kind = local_physics_linear;
    // The base is negative and the random span twice as large, so a range starting at -0x20000 and
    // 0x40000 wide ends at +0x20000, and the sparks scatter evenly around the source. Smoke uses
    // the same pattern with 0x2000 and 0x4000. Change one and the other must follow, or the cloud
    // leans to one side.
    sparks.linear.initial_velocity[0] = sparks.linear.initial_velocity[1] = -0x20000;
    sparks.linear.velocity_random[0] = sparks.linear.velocity_random[1] = 0x40000;
    sparks.linear.initial_velocity[2] = 0x30000;
    sparks.linear.velocity_random[2] = 0x20000;
    // Pulls against the upward velocity. The base speed of 0x30000 is twelve times this value,
    // which sets how long a spark climbs before it falls.
    sparks.linear.acceleration[2] = -0x4000;
    sparks.linear.acceleration_jitter[0] = sparks.linear.acceleration_jitter[1] = 0x800;
    // Dust thrown off the surface of what went off.
    dust = sparks;
    // The copy keeps the sparks' kind, sideways spread, vertical random part and jitter, so a
    // later change to those values reaches the dust as well. The flag, the upward speed and the
    // fall are its own.
    dust.linear.flags = local_physics_flag_1;
    dust.linear.initial_velocity[2] = 0x18000;
    // Upward speed and fall are both half those of the sparks, so the ratio is still twelve: the
    // dust climbs for as long but moves more slowly and stays lower.
    dust.linear.acceleration[2] = -0x2000;
    // Smoke rises slowly (and drifts with the wind, by its group).
    smoke.linear.kind = local_physics_linear;
    smoke.linear.initial_velocity[0] = smoke.linear.initial_velocity[1] = -0x2000;
    smoke.linear.velocity_random[0] = smoke.linear.velocity_random[1] = 0x4000;
    smoke.linear.initial_velocity[2] = 0x8000;
    smoke.linear.velocity_random[2] = 0x4000;
    swirl.cylindrical.kind = local_physics_cylindrical;
    swirl.cylindrical.angular_speed = 500;
    swirl.cylindrical.angular_speed_random = 400;
    swirl.cylindrical.bob_amplitude = 60;
    swirl.cylindrical.bob_rate = 900;
    motes.converging.kind = local_physics_converging;
    motes.converging.azimuth_speed = 700;
    motes.converging.azimuth_speed_random = 500;
    motes.converging.elevation = 0x800;
    motes.converging.elevation_random = 0x1800;
    fireflies.point_attractor.kind = local_physics_point_attractor;
    fireflies.point_attractor.flags = local_physics_flag_1;
    fireflies.point_attractor.speed_limit = 0x28000;
    fireflies.point_attractor.attraction = 60;
    fireflies.point_attractor.height_above_ground = 50;
    stars.spherical_spring.kind = local_physics_spherical_spring;
    stars.spherical_spring.flags = local_physics_flag_1;
    stars.spherical_spring.azimuth_speed = 1800;
    stars.spherical_spring.azimuth_speed_random = 300;
    stars.spherical_spring.spring_rate = 600;
    // The groups refer to these definitions by tag. 'mtsp' serves both 'mote' and the arrival, and
    // 'strp' both 'nobd' and 'coef', so changing either alters two effects. The chain stops at the
    // first tag that fails.
    return add_physics('spkp', "sparks", sparks) && add_physics('dstp', "dust", dust) &&
           add_physics('smkp', "smoke", smoke) && add_physics('swlp', "swirl", swirl) &&
           add_physics('mtsp', "motes", motes) && add_physics('ffyp', "fireflies", fireflies) &&
           add_physics('strp', "stars", stars);
}

// Works on a copy of the default definition, so fields not set here or by the caller keep the
// default's values. The caller adds speeds, lifetimes, fading and height to the copy it gets back.
local_projectile_group_definition local_group(uint32_t flags, int16_t sequence,
                                                     tag physics, int16_t count)
{
    local_projectile_group_definition group =
        *static_cast<const local_projectile_group_definition*>(
            get_default_definition(&local_projectile_group_definition_group));
    group.flags = flags;
    group.collection_reference = demo_effects_collection;
    group.local_physics = physics;
    group.sequence = sequence;
    group.count = count;
    // The random parts are cleared so that a group varies in these two respects only when its
    // builder asks for it.
    group.speed_random = 0;
    group.group_lifetime_random = 0;
    group.fade_out_height[1] = 256;
    return group;
}

bool add_local_group(tag tag_id, const char* name, local_projectile_group_definition group)
{
    // These fields came along with the default definition. They are zeroed before the swap so that
    // nothing from it ends up in the stored tag. The group is a by-value copy, so the caller's own
    // is left in native order.
    group.collection_reference_index = group.collection_index = 0;
    group.unused_run_time = group.local_physics_index = 0;
    byte_swap_data(local_projectile_group_definition_byte_swap.name, &group, sizeof group, 1,
                   local_projectile_group_definition_byte_swap.codes);
    return add_demo_tag('lpgr', tag_id, name, &group, sizeof group);
}

static bool build_local_groups()
{
    // The bomb's fuse: short-lived sparks that follow it.
    local_projectile_group_definition fuse = local_group(
        local_group_has_lifetime | local_group_dies_below_surface, sparks_sequence, 'spkp', 3);
    // The group's flags include local_group_has_lifetime, which goes with these two fields. A base
    // of 8 with a random part of 8 means that some sparks last about twice as long as others.
    fuse.lifetime = 8;
    fuse.lifetime_random = 8;
    fuse.fade_kind = local_fade_out_by_age;
    fuse.height = 40;
    // Dust of a detonation: thrown once from the bomb's surface.
    local_projectile_group_definition dust =
        local_group(local_group_finite | local_group_dies_below_surface | local_group_has_lifetime,
                    dust_sequence, 'dstp', 10);
    // On top of the base count of 10, so a detonation throws between 10 and about 16 puffs. The
    // group is finite, so they aren't replaced when they die.
    dust.count_random = 6;
    dust.lifetime = 30;
    dust.lifetime_random = 20;
    dust.fade_kind = local_fade_out_by_age;
    // A chimney's smoke, carried by the wind.
    local_projectile_group_definition smoke = local_group(
        local_group_carried_by_wind | local_group_has_lifetime, smoke_sequence, 'smkp', 14);
    smoke.lifetime = 120;
    smoke.lifetime_random = 60;
    smoke.speed_random = 60;
    smoke.fade_kind = local_fade_out_by_age;
    smoke.scale = 384;
    smoke.height = 120;
    // No flags, hence no lifetime and no fading set here: the swirl is meant to keep turning for
    // as long as its group exists.
    local_projectile_group_definition swirl = local_group(0, motes_sequence, 'swlp', 16);
    swirl.speed = 200;
    swirl.speed_random = 200;
    swirl.height = 100;
    local_projectile_group_definition motes =
        local_group(local_group_has_lifetime, motes_sequence, 'mtsp', 12);
    motes.speed = 300;
    motes.speed_random = 200;
    motes.lifetime = 60;
    motes.lifetime_random = 30;
    // Fades in where the fuse, dust and smoke fade out, so a mote grows clearer as it converges.
    motes.fade_kind = local_fade_in_by_age;
    motes.height = 80;
    // Fireflies hover over the pond and show in its water.
    local_projectile_group_definition fireflies =
        local_group(local_group_also_mirrored, firefly_sequence, 'ffyp', 10);
    fireflies.speed = 400;
    fireflies.speed_random = 600;
    fireflies.scale = 1024; // seen from across the field
    // Ripples the pond's edge feeds by hand, lying on the water.
    local_projectile_group_definition ripples =
        local_group(local_group_on_media_surface | local_group_dies_at_animation_end |
                        local_group_no_random_phase,
                    ripples_sequence, NONE_TAG, 0);
    // The group has no physics and a count of 0, so it neither moves nor fills itself. A ring
    // starts at the narrowest frame because the random phase is off, widens from 4 to 12 pixels,
    // and fades along the animation so that it is gone when it dies at the end.
    ripples.fade_kind = local_fade_out_by_animation;
    // Stars circling a unit's head: its remains for a while, its confusion
    // while it lasts.
    local_projectile_group_definition remains =
        local_group(local_group_carries_projectiles | local_group_has_group_lifetime,
                    stars_sequence, 'strp', 5);
    remains.speed = 60;
    // Paired with local_group_has_group_lifetime. The confusion below lacks that flag and sets no
    // such time, so whoever created it has to end it.
    remains.group_lifetime = 150;
    remains.height = 40;
    local_projectile_group_definition confusion =
        local_group(local_group_carries_projectiles, stars_sequence, 'strp', 4);
    confusion.speed = 50;
    confusion.height = 110;
    // A new swordsman arrives in a gathering of motes.
    local_projectile_group_definition arrival = local_group(
        local_group_has_lifetime | local_group_has_group_lifetime | local_group_carries_projectiles,
        motes_sequence, 'mtsp', 8);
    arrival.speed = 250;
    arrival.lifetime = 30;
    // Equal to the particles' own lifetime, so the gathering amounts to about one generation of
    // motes. It borrows the sequence and physics of 'mote' but, unlike that group, ends by itself.
    arrival.group_lifetime = 30;
    arrival.height = 60;
    // 'smok', 'swrl', 'mote' and 'ffly' are also named in add_local_effect_markers below, so
    // renaming one here means changing it there too.
    return add_local_group('fuse', "fuse", fuse) && add_local_group('dust', "dust", dust) &&
           add_local_group('smok', "smoke", smoke) && add_local_group('swrl', "swirl", swirl) &&
           add_local_group('mote', "converging motes", motes) &&
           add_local_group('ffly', "fireflies", fireflies) &&
           add_local_group('ripl', "ripples", ripples) &&
           add_local_group('nobd', "remains", remains) &&
           add_local_group('coef', "confusion", confusion) &&
           add_local_group(demo_arrival_group, "arrival", arrival);
}

// Physics come first, and if they fail no group is added that would refer to a missing definition.
static bool build_local_effects()
{
    return build_local_physics() && build_local_groups();
}

// The variable exists for its initialiser, which registers the builder during static
// initialisation, before main runs.
static const bool registered = register_demo_data_builder("local effects", build_local_effects);

// ---- The demo map's markers ----

void add_local_effect_markers(std::vector<marker_palette_entry>* palette,
                              std::vector<marker_data>* markers, int16_t ground_height)
{
    // Smoke and fireflies where team 0's starting camera sees them, the
    // swirl and the motes by them, and fireflies over the pond.
    const struct
    {
        tag     group;
        int32_t cell_x, cell_y;
    } placed[] = {{'smok', 17, 46}, {'swrl', 22, 49}, {'mote', 13, 41}, {'ffly', 15, 51},
                  {'ffly', 23, 21}};
    // A marker's palette index counts among entries of its own type, not in the whole palette, so
    // the count is taken before the loop adds any. If two such entries were there already, the
    // five markers here get 2 to 6.
    int16_t entry_index = count_palette_entries_of_type(*palette, marker_type_local_projectile_group);
    for (const auto& place : placed) {
        marker_palette_entry entry = {};
        entry.type = marker_type_local_projectile_group;
        entry.definition = place.group;
        // All bits set, so no game type is masked out.
        entry.game_type_mask = -1;
        palette->push_back(entry);
        marker_data marker = {};
        marker.type = marker_type_local_projectile_group;
        // Advances together with the push above, which keeps marker and entry paired. Both 'ffly'
        // places get an entry of their own, though the tag is the same.
        marker.palette_index = entry_index++;
        // A cell is 512 world units wide and the 256 moves the point to its middle: cell 17, 46
        // becomes 8960, 23808.
        const world_point2d point = {place.cell_x * 512 + 256, place.cell_y * 512 + 256};
        // Without a mesh there is nothing to measure, so the caller's height is used for all five
        // places, the pond included.
        marker.position = {point.x, point.y,
                           get_mesh_cells() ? get_mesh_height(&point, mesh_height_surface)
                                            : ground_height};
        markers->push_back(marker);
    }
}
