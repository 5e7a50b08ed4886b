/*
 * Keeps the flags of a map: who owns each, how long, and which teams score by them. Flag records
 * sit in a data array whose globals hold the colours, goal lines and counts. register_flag ties a
 * record to a marker's existing object by making the flag that object's owner, and
 * update_flag_owners later looks at the units around each flag, settles its owner and drops flags
 * whose object has gone elsewhere. A portable flag's object turns into an item and then a
 * projectile when struck or blown away, and flag_object_landed hands it back. initialize_flags
 * must run before the per-map reset, and the reset before registration.
 */
#include "game/flags.h"

#include <algorithm>

#include "base/data_arrays.h"
#include "base/errors.h"
#include "base/world_math.h"
#include "game/announcements.h"
#include "game/game_data.h"
#include "game/game_evaluation.h"
#include "game/game_results.h"
#include "game/players.h"
#include "shapes/collection_references.h"
#include "shapes/collections.h"
#include "shapes/shading_tables.h"
#include "units/monster_definitions.h"
#include "units/monsters.h"
#include "world/markers.h"
#include "world/mesh.h"
#include "world/objects.h"
#include "world/projectile_groups.h"
#include "world/projectiles.h"
#include "world/scenery.h"

// Object flags of a portable flag's object: settling hands it back to us,
// units do not pick it up, and explosions keep it in their lists.
constexpr uint32_t portable_flag_object_flags = object_flag_held | object_flag_explosion_precedence;
constexpr int16_t  flag_fade_ticks = 30;
constexpr int16_t  no_team = -1;

enum : int16_t
{
    announcement_flag_taken = 11, // 14-16: the same three for portable flags
    announcement_flag_left = 12,
    announcement_flag_taken_from_local_team = 13,
    announcement_portable_flag_taken = 14,
    announcement_portable_flag_left = 15,
    announcement_portable_flag_taken_from_local_team = 16,
    announcement_local_team_scored = 23,
    announcement_other_team_scored = 24
};

// The array carries sizeof(flag_globals) extra bytes, so the shared state exists only while the
// array is allocated. get_flag_globals tests for that, and the entry points here call it before
// they use globals().
static data_array flag_array = {"flag", maximum_flags, sizeof(flag_data), sizeof(flag_globals),
                                {}, nullptr, nullptr};

static flag_globals* globals()
{
    return static_cast<flag_globals*>(get_data_array_globals(&flag_array));
}

static flag_data* get_flag_record(int16_t index)
{
    return static_cast<flag_data*>(get_datum_if_used(&flag_array, index));
}

// Team numbers index the colour, goal line and count arrays and serve as shift counts in presence
// masks, so -1 and out-of-range teams have to be stopped first.
static bool is_team_index(int16_t team)
{
    return team >= 0 && team < maximum_teams_per_game;
}

// A second call keeps the array and whatever it holds.
void initialize_flags()
{
    if (!flag_array.elements)
        allocate_data_array(&flag_array);
}

static void clear_flag_globals()
{
    flag_globals* state = globals();
    if (!state)
        return;
    *state = flag_globals{};
    // Zero is a valid table index, so -1 has to mark the colours as not chosen yet. register_flag
    // tests for it to let the first flag choose them.
    state->neutral_color = -1;
    std::fill(std::begin(state->team_colors), std::end(state->team_colors), int16_t{-1});
}

void initialize_flags_for_new_map()
{
    if (!flag_array.elements)
        return;
    initialize_data_array(&flag_array);
    clear_flag_globals();
}

void dispose_flags_for_map()
{
    dispose_data_array(&flag_array);
}

const flag_data* get_flag(int16_t flag)
{
    return get_flag_record(flag);
}

const flag_globals* get_flag_globals()
{
    return flag_array.elements ? globals() : nullptr;
}

// Counts registrations without a goal bit. remove_flag does not lower it, so it is not the number
// of flags still standing.
int16_t get_flag_count()
{
    return get_flag_globals() ? globals()->flag_count : int16_t{0};
}

// Counts distinct goal bits: two flags that share bit 3 add one.
int16_t get_flag_goal_count()
{
    return get_flag_globals() ? globals()->goal_count : int16_t{0};
}

// Only the first two points matter; they are the ends of the goal line. Their order decides which
// side counts as across, see goal_line_side.
void set_team_goal_area(int16_t team, int16_t point_count, const world_point2d* points)
{
    if (!get_flag_globals() || !is_team_index(team) || point_count < 2 || !points)
        return;
    globals()->goal_areas[team] = {1, points[0].x, points[0].y, points[1].x, points[1].y};
}

// ---- Registration ----

// The target colours the flag object's own table was made from: the
// permutation of its scenery's collection reference; null when unknown.
static const rgb_color* find_flag_base_colors(const marker_data* marker, int16_t table)
{
    const marker_palette_entry* entry = get_marker_palette_entry(marker->type, marker->palette_index);
    const scenery_definition*   scenery = entry ? get_scenery_definition(entry->definition_index)
                                                : nullptr;
    const collection_reference_definition* reference =
        scenery ? get_collection_reference(scenery->collection_reference_index) : nullptr;
    if (!reference)
        return nullptr;
    int16_t permutation = find_collection_reference_permutation(
        scenery->collection_reference_index, table);
    return reference->permutations[permutation];
}

// The first flag of a map fixes the neutral colour and each team's colour.
// The colour byte keeps a table index in five bits: a table beyond them
// shows the neutral colour.
static void choose_flag_colors(const marker_data* marker, const object_data* object)
{
    flag_globals* state = globals();
    // The table sits in the upper five bits of the colour byte: 43 (binary 00101 011) gives table
    // 5. The low three bits are something else and must survive a recolouring.
    state->neutral_color = static_cast<int16_t>(object->color_byte >> 3);
    const rgb_color* base = find_flag_base_colors(marker, state->neutral_color);
    const bool       collection_loaded =
        object->collection != 0xFF && get_collection_definition(object->collection);
    for (int16_t team = 0; team < maximum_teams_per_game; ++team) {
        // Neutral goes in first, so a team without a captain, base colours or a loaded collection,
        // or with an unusable table, keeps it.
        state->team_colors[team] = state->neutral_color;
        const player_data* captain = get_player_data(get_team_captain(team));
        if (!captain || !base || !collection_loaded)
            continue;
        int16_t table = add_hue_changed_shading_table(
            object->collection, base, &captain->appearance.primary_color,
            &captain->appearance.secondary_color, shading_table_five_level, false);
        if (table >= 0 && table < 32)
            state->team_colors[team] = table;
    }
}

// An unowned flag is accepted, but one that belongs to a team without players is not registered at
// all.
static bool is_flag_palette_team_accepted(int16_t team)
{
    if (team == no_team)
        return true;
    return is_team_index(team) && get_team_player_count(team) > 0;
}

// The marker's object must exist before this is called. All the refusals but a full array come
// before a record is taken, and none of them changes the object or the counts.
bool register_flag(marker_data* marker, int16_t goal_bit)
{
    if (!marker || !get_flag_globals())
        return false;
    const marker_palette_entry* entry = get_marker_palette_entry(marker->type, marker->palette_index);
    // The identifier is checked with the index, because the slot may have passed to another object
    // since the marker created its own.
    object_data* object = get_object_with_identifier(marker->created_index, marker->created_identifier);
    // The goal bit is a shift count and the team an index: map data keeps
    // both in range or the flag is refused.
    const int16_t team = entry ? entry->team : no_team;
    if (!object || goal_bit < -1 || goal_bit > 31 || !is_flag_palette_team_accepted(team))
        return false;
    const int16_t index = new_datum(&flag_array);
    if (index == -1) {
        print_warning("### there are no more free flags for marker #%d", marker->identifier);
        return false;
    }
    flag_globals* state = globals();
    if (state->neutral_color == -1)
        choose_flag_colors(marker, object);
    flag_data* flag = get_flag_record(index);
    // Kind and first owner are read from the object's present owner, so this must come before the
    // flag takes the object over at the end. An object that was an item makes a portable flag.
    flag->kind = object->owner_kind == object_owner_item ? flag_kind_portable : flag_kind_fixed;
    flag->object = marker->created_index;
    flag->object_identifier = object->identifier;
    flag->first_owner = flag->kind == flag_kind_portable ? object->owner_index : int16_t{-1};
    flag->owner = team;
    // No last owner is recorded even when the palette names a team, so the first capture from that
    // team is announced as a plain taking.
    flag->last_owner = no_team;
    flag->palette_team = team;
    flag->goal_bit = goal_bit;
    flag->marker = marker->identifier;
    flag->ticks_held = 0;
    flag->flags = static_cast<uint8_t>(((marker->flags & 0x02) ? flag_taken_once : 0) |
                                       ((marker->flags & 0x01) ? flag_marker_flag_1 : 0));
    if (flag->kind == flag_kind_portable)
        object->flags |= portable_flag_object_flags;
    // A flag counts either as an ordinary flag or towards its goal bit, never both.
    if (goal_bit == -1) {
        state->flag_count++;
    } else if (!(state->goal_mask & (uint32_t{1} << goal_bit))) {
        state->goal_mask |= uint32_t{1} << goal_bit;
        state->goal_count++;
    }
    // From here the flag owns the object. get_flag_object and find_portable_flag recognise it by
    // these two fields.
    object->owner_kind = object_owner_flag;
    object->owner_index = index;
    return true;
}

// ---- Removal ----

void remove_flag(int16_t index)
{
    const flag_data* flag = get_flag_record(index);
    if (!flag)
        return;
    if (object_data* object = get_object_with_identifier(flag->object, flag->object_identifier)) {
        // A flying flag's projectile goes without taking the fading object.
        if (object->owner_kind == object_owner_projectile) {
            projectile_data* projectile = get_projectile(object->owner_index);
            if (projectile && projectile->object_index == flag->object) {
                projectile->object_index = -1;
                free_projectile(object->owner_index);
            }
        }
        // An object that has passed to another kind of owner is left alone; only the flag record
        // goes. If no fade can be started the object is deleted at once.
        if (object->owner_kind == object_owner_flag || object->owner_kind == object_owner_projectile) {
            if (new_object_fade(1, flag->object, 0, flag_fade_ticks) == -1)
                delete_object(flag->object);
        }
    }
    // The marker forgets the object even when the object lives on elsewhere.
    if (marker_data* marker = find_marker(marker_type_scenery, flag->marker)) {
        marker->created_index = -1;
        marker->created_identifier = -1;
    }
    delete_datum(&flag_array, index);
}

// The flag's object while the flag still owns it (on the ground, or flying
// when portable); null when it went elsewhere or was deleted.
static object_data* get_flag_object(int16_t index, const flag_data* flag)
{
    object_data* object = get_object_with_identifier(flag->object, flag->object_identifier);
    if (!object)
        return nullptr;
    if (object->owner_kind == object_owner_flag && object->owner_index == index)
        return object;
    // In flight the owner index names the projectile, not the flag, so the link rests on the
    // object's index and identifier alone. A portable flag's object owned as an item fails both
    // tests, and update_flag_owners then removes the flag.
    if (flag->kind == flag_kind_portable && object->owner_kind == object_owner_projectile)
        return object;
    return nullptr;
}

// ---- Portable flags in flight ----

// The flag of a portable flag's object on the ground, or null.
static flag_data* find_portable_flag(int16_t object_index, const object_data* object)
{
    // A flying flag's object belongs to its projectile, so it is not found here and cannot be
    // struck or blown away again before it lands.
    if (!object || object->owner_kind != object_owner_flag)
        return nullptr;
    flag_data* flag = get_flag_record(object->owner_index);
    return flag && flag->kind == flag_kind_portable && flag->object == object_index ? flag : nullptr;
}

// The object becomes the item of its first owner again, ready to fly.
static void make_flag_object_item(object_data* object, const flag_data* flag)
{
    // register_flag saved first_owner before it overwrote the object's owner fields, which makes
    // this step reversible.
    object->owner_kind = object_owner_item;
    object->owner_index = flag->first_owner;
}

static void make_object_flag_again(object_data* object, int16_t flag_index)
{
    object->owner_kind = object_owner_flag;
    object->owner_index = flag_index;
}

// False means the object is not this portable flag lying on the ground. A flag that was hit but
// could not be made a projectile is put back and still answers true.
bool strike_flag_object(int16_t object_index, int16_t flag_index, int32_t impulse,
                        const world_point3d* striker)
{
    object_data* object = get_object(object_index);
    flag_data*   flag = find_portable_flag(object_index, object);
    if (!flag || object->owner_index != flag_index)
        return false;
    make_flag_object_item(object, flag);
    if (item_to_projectile(object_index, -1) == -1) {
        make_object_flag_again(object, flag_index);
        return true;
    }
    object = get_object(object_index);
    // Without a striker the blow starts 128 below the object's own position and so sends it
    // straight up.
    world_point3d from = striker ? *striker : object->position;
    // Struck from low down, so that the flag lifts off the ground.
    from.z -= 128;
    // The impulse becomes the length of the velocity and is held to 0 .. 32767: 40000 gives 32767
    // and a negative one gives 0.
    scaled_direction3d(&object->velocity, &object->position, &from,
                       std::clamp<int32_t>(impulse, 0, INT16_MAX));
    // The object was lying still. Left set, these flags would contradict its new velocity.
    object->flags &= ~(object_flag_at_rest | object_flag_came_to_rest);
    return true;
}

void flag_object_detonated(const damage_definition* definition, damage_request* request,
                           int16_t object_index)
{
    object_data* object = get_object(object_index);
    flag_data*   flag = find_portable_flag(object_index, object);
    if (!flag)
        return;
    // Saved first, because turning the object into an item overwrites the owner index that names
    // the flag.
    const int16_t flag_index = object->owner_index;
    make_flag_object_item(object, flag);
    damage_projectile_object(definition, request, object_index);
    // Too weak to move it: it stays a flag where it lies.
    object = get_object(object_index);
    // The object is looked up again since the damage may have deleted it or made it a projectile.
    // A projectile is left to fly and comes back through flag_object_landed.
    if (object && object->owner_kind == object_owner_item)
        make_object_flag_again(object, flag_index);
}

void flag_object_landed(int16_t object_index)
{
    object_data* object = get_object(object_index);
    if (!object || !get_flag_globals())
        return;
    // While it flew the object did not name its flag, so the flags are searched for one that names
    // the object. The identifier keeps a new object in the same slot from being taken for it.
    for (int16_t index = 0; index < maximum_flags; ++index) {
        const flag_data* flag = get_flag_record(index);
        if (flag && flag->kind == flag_kind_portable && flag->object == object_index &&
            flag->object_identifier == object->identifier) {
            make_object_flag_again(object, index);
            return;
        }
    }
}

// ---- Owners ----

// The teams present at a flag, as a bit mask, and how many.
struct flag_presence
{
    uint32_t teams;
    int16_t  count;
};

typedef void (*present_unit_procedure)(int16_t unit, const monster_data* monster, void* context);

// Calls procedure for each unit that counts as present at point: a unit's
// object, shown, in play, of a class other than 5 and 6, closer than radius.
static void for_each_present_unit(const world_point3d* point, int32_t radius,
                                  present_unit_procedure procedure, void* context)
{
    // Without a loaded mesh nobody is present anywhere.
    const int32_t width = get_mesh_width(), height = get_mesh_height_in_cells();
    if (!get_mesh_cells() || width <= 0 || height <= 0)
        return;
    // These four bounds give the square of cells around the circle, cut to the map. The sums are
    // 64-bit so that a far-off point cannot overflow. With 512-unit cells, x 300 and radius 700
    // reach from cell -1, clamped to 0, to cell 1.
    const int32_t x0 = static_cast<int32_t>(std::clamp<int64_t>((int64_t{point->x} - radius) >> mesh_cell_shift, 0, width - 1));
    const int32_t x1 = static_cast<int32_t>(std::clamp<int64_t>((int64_t{point->x} + radius) >> mesh_cell_shift, 0, width - 1));
    const int32_t y0 = static_cast<int32_t>(std::clamp<int64_t>((int64_t{point->y} - radius) >> mesh_cell_shift, 0, height - 1));
    const int32_t y1 = static_cast<int32_t>(std::clamp<int64_t>((int64_t{point->y} + radius) >> mesh_cell_shift, 0, height - 1));
    const world_point2d centre = {point->x, point->y};
    for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x)
            for (int16_t index = get_mesh_cell(x, y)->first_object; index != -1;) {
                const object_data* object = get_object(index);
                if (!object)
                    break;
                // Stepping on before the tests lets each continue advance the walk, and lets
                // procedure take this unit out of play without losing the place in the list.
                index = object->next_object;
                if (object->owner_kind != object_owner_unit || (object->flags & object_flag_no_shape))
                    continue;
                const monster_data* monster = get_monster(object->owner_index);
                const monster_definition* definition =
                    monster ? get_monster_definition(monster->definition) : nullptr;
                if (!definition || (monster->flags & monster_flag_out_of_play) ||
                    definition->monster_class == 5 || definition->monster_class == 6)
                    continue;
                const world_point2d there = {object->position.x, object->position.y};
                // The cells only narrow the search; this decides. Height is ignored, and a unit
                // exactly at radius is not present.
                if (distance2d(&centre, &there) < radius)
                    procedure(object->owner_index, monster, context);
            }
}

static void note_present_team(int16_t, const monster_data* monster, void* context)
{
    auto* presence = static_cast<flag_presence*>(context);
    const int16_t team = monster->team;
    // The count rises only with a team's first unit, so it equals the number of bits set. Three
    // units of team 2 and one of team 5 give teams 0x24 and count 2.
    if (is_team_index(team) && !(presence->teams & (uint32_t{1} << team))) {
        presence->teams |= uint32_t{1} << team;
        presence->count++;
    }
}

// The one team present, or -1.
static int16_t single_present_team(const flag_presence* presence)
{
    // No team and several teams both answer -1, so update_flag_owners handles the empty flag
    // before it asks.
    if (presence->count != 1)
        return no_team;
    for (int16_t team = 0; team < maximum_teams_per_game; ++team)
        if (presence->teams & (uint32_t{1} << team))
            return team;
    return no_team;
}

// Carriers of the flag's owner (of any team for an unowned flag) that reach
// it are delivered: out of play, one unit less for their player, a point
// for their team.
static void deliver_carrier(int16_t unit, const monster_data* monster, void* context)
{
    // The context points to a copy of the owner made before this pass settles the flag, so
    // carriers are judged by the old owner.
    const int16_t owner = *static_cast<const int16_t*>(context);
    if (!(monster->flags2 & monster_flag2_reinforcement) || monster->player == -1 ||
        (owner != no_team && monster->team != owner))
        return;
    const marker_data* marker = find_marker_by_instance(marker_type_unit, unit);
    if (!marker)
        return;
    // Copied beforehand so that monster is not read once its marker has been deactivated.
    const int16_t team = monster->team, unit_definition = monster->unit_definition;
    deactivate_unit_marker(marker->identifier, -1);
    adjust_player_unit_totals(unit_definition, -1, 0);
    if (is_team_index(team))
        add_team_score(team, 1);
}

static int16_t choose_flag_announcement(const flag_data* flag, int16_t new_owner)
{
    const bool portable = flag->kind == flag_kind_portable;
    if (new_owner == no_team)
        return portable ? announcement_portable_flag_left : announcement_flag_left;
    // last_owner survives a spell without an owner. A team that loses its flag to nobody and takes
    // it back is therefore announced as leaving, but not as taking it again.
    if (new_owner == flag->last_owner)
        return -1;
    // The loser is the last team that held the flag, even if nobody owned it in between.
    if (flag->last_owner != no_team && flag->last_owner == get_local_team_index())
        return portable ? announcement_portable_flag_taken_from_local_team
                        : announcement_flag_taken_from_local_team;
    return portable ? announcement_portable_flag_taken : announcement_flag_taken;
}

// The flag passes to new_owner (-1: nobody). False when that removed it.
static bool change_flag_owner(int16_t index, flag_data* flag, object_data* object, int16_t new_owner)
{
    if (new_owner == flag->owner)
        return true;
    // A flag that can be taken only once changes hands without an announcement.
    if (!(flag->flags & flag_taken_once)) {
        int16_t announcement = choose_flag_announcement(flag, new_owner);
        if (announcement != -1)
            queue_announcement(announcement);
    }
    flag->owner = new_owner;
    // A new owner starts from zero, which is what flag_rule_held_long measures.
    flag->ticks_held = 0;
    const flag_globals* state = globals();
    int16_t color = state->neutral_color;
    if (new_owner != no_team) {
        flag->last_owner = new_owner;
        color = state->team_colors[new_owner];
        if (team_data* team = get_team_data(new_owner))
            team->last_capture_time = current_game_data ? current_game_data->game_time : 0;
    }
    // Only the table is replaced: colour 5 on a byte of 11 gives 40 + 3 = 43. A colour of -1, from
    // a map where none was chosen, leaves the object as it is.
    if (color >= 0 && color < 32)
        object->color_byte = static_cast<uint8_t>((color << 3) | (object->color_byte & 7));
    // This comes last, since the owner, the capture time and the colour are still written to live
    // records above.
    if ((flag->flags & flag_taken_once) && flag->kind == flag_kind_portable && new_owner != no_team) {
        remove_flag(index);
        return false;
    }
    return true;
}

// The side of the goal line a point lies on, in cells; negative is across.
// Coordinate differences of the largest maps make products past 32 bits.
static int64_t goal_line_side(const team_goal_area* area, const world_point3d* point)
{
    const int64_t x0 = area->x0 >> mesh_cell_shift, y0 = area->y0 >> mesh_cell_shift;
    const int64_t x1 = area->x1 >> mesh_cell_shift, y1 = area->y1 >> mesh_cell_shift;
    const int64_t x = point->x >> mesh_cell_shift, y = point->y >> mesh_cell_shift;
    // The cross product of the line and the point. For a line from cell (10, 0) to (10, 20), x 12
    // gives -40 and is across, x 8 gives 40, and x 10 gives 0, which is not across. Swapping the
    // ends swaps the sides. The line has no ends here: points beyond them are judged too.
    return (x1 - x0) * (y - y0) - (y1 - y0) * (x - x0);
}

// A portable flag carried across another team's goal line scores for its
// owner and leaves the game. True when it did.
static bool score_across_goal_line(int16_t index, const flag_data* flag, const object_data* object)
{
    if (flag->kind != flag_kind_portable || flag->owner == no_team)
        return false;
    // Copied because remove_flag frees the record before the announcement is chosen.
    const int16_t owner = flag->owner;
    for (int16_t team = 0; team < maximum_teams_per_game; ++team) {
        const team_goal_area* area = &globals()->goal_areas[team];
        // A team's own line does not count, nor does one never set. The first line crossed ends
        // the search, so one flag scores a single point.
        if (team == owner || !area->set || goal_line_side(area, &object->position) >= 0)
            continue;
        add_team_score(owner, 1);
        remove_flag(index);
        queue_announcement(owner == get_local_team_index() ? announcement_local_team_scored
                                                           : announcement_other_team_scored);
        return true;
    }
    return false;
}

// Steps 4 and 5 for one flag: counts, owner and whether it is held. False
// in *held makes the answer "not all held". False when the flag was removed.
static bool settle_flag_owner(int16_t index, flag_data* flag, object_data* object,
                              const flag_presence* presence, int16_t candidate, uint32_t rules,
                              int16_t* counts, bool* held)
{
    // A goal flag is a place each team has to visit. The rules and counts further down do not
    // apply to it.
    if (flag->goal_bit != -1) {
        team_data* team = is_team_index(candidate) ? get_team_data(candidate) : nullptr;
        const uint32_t bit = uint32_t{1} << flag->goal_bit;
        // An empty flag has its owner as the candidate, so a team that owns a goal flag from the
        // start is credited on the first pass.
        if (team && !(team->goal_flags & bit)) {
            team->goal_flags |= bit;
            team->goal_flag_count++;
            queue_announcement(flag->kind == flag_kind_portable ? announcement_portable_flag_taken
                                                                : announcement_flag_taken);
        }
        // The candidate has its bit by now. In a contest there is no candidate, so each team
        // present must have earned the bit earlier or the flag is not held.
        for (int16_t other = 0; other < maximum_teams_per_game; ++other) {
            const team_data* present = get_team_data(other);
            if ((presence->teams & (uint32_t{1} << other)) && !(present && (present->goal_flags & bit)))
                *held = false;
        }
        return change_flag_owner(index, flag, object, candidate);
    }
    // An empty flag has already kept its owner, so this rule matters in a contest: the owner keeps
    // the flag instead of losing it to nobody.
    if (candidate == no_team && (rules & flag_rule_owner_defends))
        candidate = flag->owner;
    // What is left without a candidate is contested or unowned and empty. A contest always breaks
    // the hold, an empty unowned flag only when an owner is needed.
    if (candidate == no_team && ((rules & flag_rule_owner_needed) || presence->count > 0))
        *held = false;
    // With teams 1 and 3 present both counts rise, and the flag is not held. With nobody there the
    // rule steps aside and the owner is counted below.
    if ((rules & flag_rule_every_team_counts) && presence->count > 0) {
        for (int16_t team = 0; team < maximum_teams_per_game; ++team)
            if (presence->teams & (uint32_t{1} << team))
                counts[team]++;
        if (presence->count > 1)
            *held = false;
    } else if (is_team_index(candidate)) {
        counts[candidate]++;
    }
    // The counting comes first, so a flag that this capture removes still counts for its taker in
    // this pass.
    if (!change_flag_owner(index, flag, object, candidate))
        return false;
    if ((rules & flag_rule_held_long) && flag->ticks_held < flag_held_ticks)
        *held = false;
    return true;
}

// Without a flag array, or with no flags in it, the answer is true and the counts are all 0.
// Callers that need a real hold must look at the counts too.
bool update_flag_owners(int16_t* team_counts, uint32_t rules, int16_t ticks)
{
    for (int16_t team = 0; team < maximum_teams_per_game; ++team)
        team_counts[team] = 0;
    bool all_held = true;
    if (!get_flag_globals())
        return all_held;
    const int32_t radius = current_game_data && current_game_data->game_type == 10
                               ? carry_game_flag_presence_radius
                               : flag_presence_radius;
    for (int16_t index = 0; index < maximum_flags; ++index) {
        flag_data* flag = get_flag_record(index);
        if (!flag)
            continue;
        object_data* object = get_flag_object(index, flag);
        // The object was deleted or has passed to something other than the flag or its flight, so
        // the flag ends here and does not influence the result.
        if (!object) {
            remove_flag(index);
            continue;
        }
        const world_point3d position = object->position;
        flag_presence presence = {};
        for_each_present_unit(&position, radius, note_present_team, &presence);
        // An empty flag stays with its owner, one team alone claims it, and several teams leave it
        // without a candidate.
        int16_t candidate = presence.count == 0 ? flag->owner : single_present_team(&presence);
        // Carriers are delivered after presence was noted, so one that leaves play here still
        // counts as present in this pass.
        if (rules & flag_rule_carrying) {
            int16_t owner = flag->owner;
            for_each_present_unit(&position, radius, deliver_carrier, &owner);
        }
        // Added before the owner is settled, so a change of owner also wipes this pass's ticks.
        // Negative ticks add nothing, and the sum stops at INT32_MAX instead of wrapping.
        flag->ticks_held = static_cast<int32_t>(
            std::min<int64_t>(int64_t{flag->ticks_held} + std::max<int16_t>(ticks, 0), INT32_MAX));
        if (!settle_flag_owner(index, flag, object, &presence, candidate, rules, team_counts,
                               &all_held))
            continue;
        // This runs on the owner just settled, and only for a flag that survived it. The flag may
        // be gone afterwards, so nothing may use it after this call.
        if (rules & flag_rule_carrying)
            score_across_goal_line(index, flag, object);
    }
    return all_held;
}
