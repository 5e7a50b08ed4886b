/*
 * Condenses the state of a running game into one 32-bit CRC, so that two runs can be compared tick
 * by tick through a single number. The compute function at the end owns a growing byte buffer and
 * hands it to one writer per kind of state, and the CRC is taken over the finished buffer. The
 * writers read the game's current data through its accessors and share nothing but that buffer, so
 * their order and the order of fields within them define the result. State that legitimately
 * differs between machines, or that serves only drawing, is masked or left out, because it would
 * make matching games look different. Fields are listed by hand, so a field added to a game
 * structure has no effect on the digest until it is written here too.
 */
#include "simulation_digest.h"

#include "base/byte_swapping.h"
#include "base/crc.h"
#include "base/world_math.h"
#include "game/flags.h"
#include "game/game_data.h"
#include "game/game_evaluation.h"
#include "game/players.h"
#include "scripting/map_actions.h"
#include "scripting/sniffing.h"
#include "units/formations.h"
#include "units/monster_ambient_life.h"
#include "units/monster_definitions.h"
#include "units/monster_initializers.h"
#include "units/monsters.h"
#include "units/pathfinding.h"
#include "world/connectors.h"
#include "world/explosions.h"
#include "world/fire.h"
#include "world/lightning.h"
#include "world/mesh_effects.h"
#include "world/mesh.h"
#include "world/model_animations.h"
#include "world/model_effects.h"
#include "world/models.h"
#include "world/objects.h"
#include "world/particle_systems.h"
#include "world/projectiles.h"
#include "world/scenery.h"
#include "world/wind.h"

#include <vector>

// Appends values big-endian.
struct digest_writer
{
    // Holds bare values with no names, types or separators, so a value's meaning comes only from
    // its position. Moving, adding or dropping one write changes the digest of an otherwise
    // identical game.
    std::vector<uint8_t> bytes;
};

// The fixed byte order makes the result independent of the host: 0x01020304 is appended as 01 02
// 03 04 on any processor. Signed callers cast to unsigned first, which keeps the bit pattern.
static void write_32(digest_writer* writer, uint32_t value)
{
    uint8_t field[4];
    write_big_endian_32(field, value);
    writer->bytes.insert(writer->bytes.end(), field, field + 4);
}

// Takes a wide parameter so that signed and unsigned fields of up to 16 bits can be passed alike,
// then keeps the low 16 bits: -1 becomes FF FF, and 65541 would become 00 05. A field that can
// exceed 16 bits has to go through write_32, or changes in its upper half go unnoticed.
static void write_16(digest_writer* writer, int32_t value)
{
    uint8_t field[2];
    write_big_endian_16(field, static_cast<uint16_t>(value));
    writer->bytes.insert(writer->bytes.end(), field, field + 2);
}

// Twelve bytes for a point, since world coordinates need their full 32 bits.
static void write_point(digest_writer* writer, const world_point3d& point)
{
    write_32(writer, static_cast<uint32_t>(point.x));
    write_32(writer, static_cast<uint32_t>(point.y));
    write_32(writer, static_cast<uint32_t>(point.z));
}

// Six bytes for a vector of 16-bit components; vectors with fixed-point components of 32 bits go
// through write_fixed_vector instead.
static void write_vector(digest_writer* writer, const vector3d& vector)
{
    write_16(writer, vector.i);
    write_16(writer, vector.j);
    write_16(writer, vector.k);
}

// Selection, the local team's marks and the local preference write these
// object flags; they differ between machines.
static constexpr uint32_t local_object_flags =
    object_flag_bars_drawn | object_flag_local_team_mark | object_flag_not_drawn |
    object_flag_selection_drawn | object_flag_faint_bars;

// Walks the slots in ascending order, a null from the accessor meaning that the slot is skipped.
// The order depends on slot numbers alone, so it is the same wherever the same slots are filled.
static void write_objects(digest_writer* writer)
{
    for (int16_t index = 0; index < maximum_objects; index++) {
        const object_data* object = get_object(index);
        if (!object)
            continue;
        // Empty slots leave no trace, so the slot number has to be written: otherwise the same
        // object in slot 3 or in slot 5 could give the same bytes, although other records refer to
        // objects by index.
        write_16(writer, index);
        write_16(writer, object->identifier);
        // Clears just the machine-dependent bits and keeps the rest. If selecting a unit sets one
        // of the masked bits on one machine, both machines still write the same word here.
        write_32(writer, object->flags & ~local_object_flags);
        write_point(writer, object->position);
        write_vector(writer, object->velocity);
        write_16(writer, object->height_above_surface);
        write_16(writer, object->facing);
        write_16(writer, object->elevation);
        write_16(writer, object->radius);
        write_16(writer, object->bottom);
        write_16(writer, object->top);
        write_16(writer, object->owner_kind);
        write_16(writer, object->owner_index);
        // The artwork fields are bytes, gathered in an array so that one loop can widen them. Each
        // takes two bytes in the buffer, so these ten values add twenty.
        const uint8_t artwork[] = {object->collection,      object->sequence,
                                   object->color_byte,      object->frame,
                                   object->tick,            object->ticks_per_frame,
                                   object->view,            object->transfer_mode,
                                   object->transfer_phase,  object->transfer_period};
        for (uint8_t value : artwork)
            write_16(writer, value);
        write_16(writer, object->next_object);
        write_16(writer, object->attached_object);
        write_16(writer, object->vitality);
        write_16(writer, object->maximum_vitality);
        write_16(writer, object->charges);
    }
}

// Follows the same scheme as the objects: used slots in ascending order, each opened by its slot
// number.
static void write_projectiles(digest_writer* writer)
{
    for (int16_t index = 0; index < maximum_projectiles; index++) {
        const projectile_data* p = get_projectile(index);
        if (!p)
            continue;
        write_16(writer, index);
        // A braced list in a range loop needs one element type, hence the conversion of every
        // field to int32_t. Braces rather than a cast make the compiler reject a field too wide
        // for int32_t; they do not guard against the later cut to 16 bits in write_16. These
        // seventeen values add 34 bytes.
        for (int32_t value : {int32_t{p->identifier}, int32_t{p->flags}, int32_t{p->definition_index},
                              int32_t{p->object_index}, int32_t{p->target_unit},
                              int32_t{p->owner_definition}, int32_t{p->owner},
                              int32_t{p->launch_scale}, int32_t{p->contrail_timer},
                              int32_t{p->contrails_made}, int32_t{p->lifetime},
                              int32_t{p->contrail_chance}, int32_t{p->put_out_chance},
                              int32_t{p->delay}, int32_t{p->bolt}, int32_t{p->bolt_identifier},
                              int32_t{p->delayed_group}})
            write_16(writer, value);
        // The mark point contributes two coordinates only, so it is written by component rather
        // than through write_point, which adds three.
        write_32(writer, static_cast<uint32_t>(p->last_mark_point.x));
        write_32(writer, static_cast<uint32_t>(p->last_mark_point.y));
        write_point(writer, p->target_point);
        write_32(writer, static_cast<uint32_t>(p->kept_speed));
        write_32(writer, static_cast<uint32_t>(p->closest_distance));
    }
}

// An explosion in progress carries its own definition, its damage request and a list of objects,
// and all three are written out, since they decide what it still has to do.
static void write_explosions(digest_writer* writer)
{
    for (int16_t index = 0; index < maximum_explosions; index++) {
        const explosion_data* e = get_explosion(index);
        if (!e)
            continue;
        write_16(writer, index);
        write_16(writer, e->identifier);
        write_16(writer, e->object_count);
        write_16(writer, e->front);
        write_16(writer, e->radius);
        // The reference gives a short name to the definition held in the explosion itself. Writing
        // those values rather than an index covers damage figures that apply to this one
        // explosion.
        const damage_definition& d = e->definition;
        for (int32_t value : {int32_t{d.type}, int32_t{d.flags}, int32_t{d.damage},
                              int32_t{d.damage_random}, int32_t{d.radius},
                              int32_t{d.radius_random}, int32_t{d.front_speed},
                              int32_t{d.impulse_factor}})
            write_16(writer, value);
        // The request is split around its point and velocity because these have writers of their
        // own. The resulting order is part of the digest, so the two lists cannot be merged
        // without changing every result.
        const damage_request& r = e->request;
        for (int32_t value : {int32_t{r.attacker_definition}, int32_t{r.attacker},
                              int32_t{r.attacker_identifier}, int32_t{r.replacement_group}})
            write_16(writer, value);
        write_point(writer, r.point);
        write_vector(writer, r.velocity);
        for (int32_t value : {int32_t{r.scale}, int32_t{r.impulse}, int32_t{r.damage},
                              int32_t{r.flags}, int32_t{r.attacker_power}})
            write_16(writer, value);
        // Runs over the whole of the objects member without stopping at object_count, so entries
        // beyond the count contribute as well. Object index and identifier go in together, which
        // tells a listed object from a later one in the same slot.
        for (const explosion_object& entry : e->objects) {
            write_16(writer, entry.object);
            write_16(writer, entry.identifier);
            write_16(writer, entry.distance);
        }
    }
}

// Each bolt in use adds 104 bytes: its slot number, nine 16-bit values, six points and three
// 32-bit tick counts.
static void write_lightning(digest_writer* writer)
{
    for (int16_t index = 0; index < maximum_lightning_bolts; index++) {
        const lightning_data* bolt = get_lightning(index);
        if (!bolt)
            continue;
        write_16(writer, index);
        for (int32_t value : {int32_t{bolt->identifier}, int32_t{bolt->system},
                              int32_t{bolt->color_table}, int32_t{bolt->source_object},
                              int32_t{bolt->source_identifier}, int32_t{bolt->target_object},
                              int32_t{bolt->target_identifier}, int32_t{bolt->segments},
                              int32_t{bolt->state}})
            write_16(writer, value);
        // Iterates over addresses so that the six points are read in place instead of being copied
        // into a list.
        for (const world_point3d* point : {&bolt->start, &bolt->end, &bolt->first_control,
                                           &bolt->second_control, &bolt->swept_head, &bolt->head})
            write_point(writer, *point);
        // These three counts keep all 32 bits. They share one type already, so the list needs no
        // conversions.
        for (int32_t value : {bolt->age, bolt->state_ticks, bolt->travel_ticks})
            write_32(writer, static_cast<uint32_t>(value));
    }
}

// The fire cells and the spread countdown; the flame mirror's index stays
// out, since frames free mirror groups with their templates.
static void write_fire(digest_writer* writer)
{
    for (int16_t index = 0; index < maximum_fire_cells; index++) {
        const fire_cell_data* cell = get_fire_cell(index);
        if (!cell)
            continue;
        // The slot number and the cell's coordinates are both written: the coordinates say where
        // it burns, the slot says in which order loops over the cells come to it.
        write_16(writer, index);
        for (int32_t value : {int32_t{cell->identifier}, int32_t{cell->cell_x},
                              int32_t{cell->cell_y}, int32_t{cell->intensity},
                              int32_t{cell->owner_definition}, int32_t{cell->owner},
                              int32_t{cell->owner_identifier}})
            write_16(writer, value);
        write_32(writer, static_cast<uint32_t>(cell->ignition_tick));
        write_32(writer, static_cast<uint32_t>(cell->life));
    }
    // Stands outside the loop, so these four bytes are present even when nothing burns. Two games
    // without fire still differ if their countdowns do.
    write_32(writer, static_cast<uint32_t>(get_fire_spread_countdown()));
}

// The weather's state machine; the splash group, its countdown and the
// particles are presentation.
static void write_weather(digest_writer* writer)
{
    // Without weather globals nothing is written, not even a marker. The buffer is then 18 bytes
    // shorter, which by itself alters the CRC.
    const particle_system_globals* weather = get_particle_system_globals();
    if (!weather)
        return;
    write_16(writer, weather->state);
    write_32(writer, static_cast<uint32_t>(weather->countdown));
    write_32(writer, static_cast<uint32_t>(weather->in_transition));
    write_16(writer, weather->transition_length);
    write_16(writer, weather->start_intensity);
    write_16(writer, weather->target_intensity);
    write_16(writer, weather->multiplier);
}

// The ring's frame and tick go in along with the total ticks, so two effects of equal age that
// stand at different points of their ring animation are told apart.
static void write_mesh_effects(digest_writer* writer)
{
    for (int16_t index = 0; index < maximum_mesh_effects; index++) {
        const mesh_effect_data* effect = get_mesh_effect(index);
        if (!effect)
            continue;
        write_16(writer, index);
        for (int32_t value : {int32_t{effect->identifier}, int32_t{effect->definition},
                              int32_t{effect->centre_x}, int32_t{effect->centre_y},
                              int32_t{effect->ring_frame}, int32_t{effect->ring_tick}})
            write_16(writer, value);
        write_32(writer, static_cast<uint32_t>(effect->surface_height));
        write_32(writer, static_cast<uint32_t>(effect->ticks));
    }
}

static void write_paths(digest_writer* writer)
{
    // The limit comes from a call rather than a constant and is asked for again on each pass. It
    // bounds the slots to look at and is not a count of paths in use, so null entries are still to
    // be expected below it.
    for (int16_t index = 0; index < get_path_slot_limit(); index++) {
        const path_data* path = get_path(index);
        if (!path)
            continue;
        // No slot number is written for paths; the identifier is what marks an entry, and slot
        // order decides the order of entries.
        write_16(writer, path->identifier);
        write_16(writer, path->flags);
        write_32(writer, static_cast<uint32_t>(path->next_point.x));
        write_32(writer, static_cast<uint32_t>(path->next_point.y));
        write_32(writer, static_cast<uint32_t>(path->unit_index));
    }
}

// Copies memory exactly as it lies, without the byte swapping of write_16 and write_32. It
// therefore suits character data and records without padding: padding bytes have no defined value
// and could make equal records differ. A count of zero appends nothing.
static void write_bytes(digest_writer* writer, const void* bytes, int32_t count)
{
    const uint8_t* first = static_cast<const uint8_t*>(bytes);
    writer->bytes.insert(writer->bytes.end(), first, first + count);
}

// The flags are written as a fourth component beside red, green and blue, so a colour takes eight
// bytes.
static void write_color(digest_writer* writer, const rgb_color& color)
{
    write_16(writer, static_cast<int16_t>(color.red));
    write_16(writer, static_cast<int16_t>(color.green));
    write_16(writer, static_cast<int16_t>(color.blue));
    write_16(writer, static_cast<int16_t>(color.flags));
}

// Slots not in use count as a single marker, so that the digest follows
// the slots that are.
static void write_players_and_teams(digest_writer* writer)
{
    // Every slot gets a leading value here, so no slot number is needed. With players in slots 0
    // and 2 the sequence is identifier and fields, a single 0, then identifier and fields again.
    for (int16_t index = 0; index < maximum_players_per_game; ++index) {
        const player_data* player = get_player_data(index);
        write_16(writer, player ? static_cast<int16_t>(player->identifier) : int16_t{0});
        if (!player)
            continue;
        write_16(writer, static_cast<int16_t>(player->flags));
        write_16(writer, player->team);
        write_16(writer, player->start_flags);
        write_16(writer, player->computer_controlled);
        write_16(writer, player->team_wanted);
        write_32(writer, static_cast<uint32_t>(player->player_identifier));
        write_16(writer, player->appearance.icon_frame);
        write_16(writer, player->appearance.badge_frame);
        // The whole name field is written by its size, not just the text up to a terminator, so
        // bytes left behind a shorter name count too. The fixed length also keeps the following
        // fields at the same distance.
        write_bytes(writer, player->appearance.name, sizeof player->appearance.name);
        write_bytes(writer, player->appearance.team_name, sizeof player->appearance.team_name);
        write_color(writer, player->appearance.primary_color);
        write_color(writer, player->appearance.secondary_color);
    }
    // Teams follow the same scheme as players, with a lone 0 for an empty slot.
    for (int16_t index = 0; index < maximum_teams_per_game; ++index) {
        const team_data* team = get_team_data(index);
        write_16(writer, team ? static_cast<int16_t>(team->identifier) : int16_t{0});
        if (!team)
            continue;
        write_16(writer, static_cast<int16_t>(team->flags));
        write_32(writer, static_cast<uint32_t>(team->reserved[0]));
        write_32(writer, static_cast<uint32_t>(team->reserved[1]));
        write_16(writer, team->player_count);
        write_16(writer, team->start_player_count);
        write_16(writer, team->captain);
        // The goal flags are converted with parentheses, which permit a conversion from an
        // unsigned type that braces would refuse. The cast back to unsigned inside the loop
        // restores the same 32 bits.
        for (int32_t value : {team->holding_ticks, team->last_capture_time,
                              team->highest_hold_time, int32_t(team->goal_flags),
                              team->last_point_time})
            write_32(writer, static_cast<uint32_t>(value));
        for (int16_t value : {team->goal_flag_count, team->flags_held, team->highest_flags_held,
                              team->score})
            write_16(writer, value);
    }
    // One byte for each ordered pair, a team with itself included, so an alliance that held in one
    // direction only would show. Four teams would give sixteen bytes.
    for (int16_t team = 0; team < maximum_teams_per_game; ++team)
        for (int16_t other = 0; other < maximum_teams_per_game; ++other)
            writer->bytes.push_back(are_teams_allied(team, other) ? 1 : 0);
    // Each machine of a network game, and so each of its films, has a local
    // player of its own.
    const game_data* game = current_game_data;
    // This return skips everything below it, so anything that network games must compare has to be
    // written above. Single-player replays go on to write the local indices and stay comparable
    // with the game they recorded.
    if (game->game_mode == game_mode_network ||
        (game->game_mode == game_mode_replay && !(game->game_flags & game_flag_single_player)))
        return;
    write_16(writer, get_local_player_index());
    write_16(writer, get_local_team_index());
}

// Every unit in use, all fields but what only the display reads (its change
// flags), the ambient-life pointer (its record is written instead), the formation group, whose counter is
// process-wide and only ever compared for equality, and the formation index, which the local
// player's number keys write on his machine alone and no tick reads.
static void write_units(digest_writer* writer)
{
    // The bound is the number of slots, not of living units, so gaps occur and are skipped. As
    // with objects, the slot number is written because targets and attackers are referred to by
    // index.
    for (int16_t index = 0; index < get_monster_slot_count(); ++index) {
        const monster_data* unit = get_monster(index);
        if (!unit)
            continue;
        write_16(writer, index);
        write_16(writer, unit->identifier);
        write_16(writer, unit->battles_survived);
        write_16(writer, unit->name_index);
        write_32(writer, unit->flags);
        write_16(writer, unit->definition);
        write_16(writer, unit->unit_definition);
        write_16(writer, unit->direction_mask);
        write_16(writer, unit->facing_countdown);
        write_16(writer, unit->terrain_mask);
        write_16(writer, unit->team);
        write_16(writer, unit->player);
        write_16(writer, unit->action);
        write_16(writer, unit->action_parameter);
        write_16(writer, unit->ammunition);
        write_16(writer, unit->wanted_facing);
        write_16(writer, unit->counter);
        write_16(writer, unit->path);
        write_16(writer, unit->distance_to_goal);
        write_16(writer, unit->waypoint_count);
        write_16(writer, unit->current_waypoint);
        // All waypoint entries are written whatever waypoint_count says, so each unit's waypoints
        // take the same room and entries past the count still affect the digest.
        for (const world_point2d& waypoint : unit->waypoints) {
            write_32(writer, static_cast<uint32_t>(waypoint.x));
            write_32(writer, static_cast<uint32_t>(waypoint.y));
        }
        write_32(writer, static_cast<uint32_t>(unit->goal.x));
        write_32(writer, static_cast<uint32_t>(unit->goal.y));
        write_16(writer, unit->flags2);
        write_16(writer, unit->final_facing);
        write_16(writer, unit->target_unit);
        write_16(writer, unit->countdown);
        write_16(writer, unit->flight_time);
        write_16(writer, unit->launch_elevation);
        write_16(writer, unit->launch_speed);
        write_16(writer, unit->held_object);
        write_32(writer, static_cast<uint32_t>(unit->target_point.x));
        write_32(writer, static_cast<uint32_t>(unit->target_point.y));
        write_16(writer, unit->target_height);
        write_bytes(writer, unit->name, sizeof unit->name);
        write_16(writer, unit->pick_up_object);
        write_16(writer, unit->pick_up_identifier);
        write_16(writer, unit->experience);
        write_16(writer, unit->last_attacker);
        write_32(writer, static_cast<uint32_t>(unit->succeeded_action));
        write_16(writer, unit->object);
        write_16(writer, unit->held_artifact);
        write_16(writer, unit->power);
        write_16(writer, unit->speed);
        write_16(writer, unit->formation_slot);
        write_16(writer, unit->formation_facing);
        write_16(writer, unit->effect_timer);
        // A wild animal's record, as its kind sizes it.
        const monster_definition* definition = get_monster_definition(unit->definition);
        // Both tests are needed: the pointer says that there is a record, and the definition
        // supplies the kind from which its size is found. The contents are written and never the
        // address, which would differ from one process to the next.
        if (unit->ambient_life && definition)
            write_bytes(writer, unit->ambient_life,
                        get_ambient_life_data_size(definition->ambient_life_kind));
    }
}

// Placement, scale and orientation are written together with the box and both transforms, so a
// derived value that has gone out of step with its source shows up too.
static void write_models(digest_writer* writer)
{
    for (int16_t index = 0; index < maximum_models_per_map; index++) {
        const model_data* model = get_model(index);
        if (!model)
            continue;
        write_16(writer, index);
        write_16(writer, model->model_identifier);
        write_16(writer, model->flags);
        write_16(writer, model->definition_index);
        write_16(writer, model->permutation);
        write_point(writer, model->position);
        write_vector(writer, model->up);
        write_vector(writer, model->forward);
        for (int16_t scale : model->scale)
            write_16(writer, scale);
        write_16(writer, model->kept);
        // Footprint words are 32 bits wide and use write_32, unlike the scale, transform and
        // inverse values around them.
        for (int32_t word : model->footprint)
            write_32(writer, static_cast<uint32_t>(word));
        write_16(writer, model->permutation_drawn);
        write_16(writer, model->effect_progress);
        write_16(writer, model->yaw);
        write_16(writer, model->pitch);
        write_16(writer, model->transparency);
        write_16(writer, model->animation_index);
        write_point(writer, model->box[0]);
        write_point(writer, model->box[1]);
        for (int16_t word : model->transform)
            write_16(writer, word);
        for (int16_t word : model->inverse)
            write_16(writer, word);
    }
}

// Every animation in use, all fields but the saved texels' address.
static void write_model_animations(digest_writer* writer)
{
    // Only slots in use contribute. The saved texels' address is left out because an address has
    // no meaning outside its own process.
    for (int16_t index = 0; index < maximum_model_animations_per_map; index++) {
        const model_animation_data* animation = get_model_animation(index);
        if (!animation)
            continue;
        write_16(writer, index);
        write_16(writer, animation->model_animation_identifier);
        write_16(writer, animation->flags);
        write_16(writer, animation->definition_index);
        write_16(writer, animation->playing);
        write_point(writer, animation->placement.position);
        for (int16_t value : animation->placement.values)
            write_16(writer, value);
        write_16(writer, animation->placement.pitch);
        write_16(writer, animation->ticks_in_frame);
        write_16(writer, animation->frame);
        // Ties the animation to its model by index, which is why write_models records slot numbers
        // as well.
        write_16(writer, animation->model_index);
    }
}

static void write_model_effects(digest_writer* writer)
{
    for (int16_t index = 0; index < maximum_model_effects_per_map; index++) {
        const model_effect_data* e = get_model_effect(index);
        if (!e)
            continue;
        write_16(writer, index);
        // The action identifier is written apart from the list because it keeps 32 bits, while the
        // thirteen values after it are cut to 16.
        write_32(writer, static_cast<uint32_t>(e->action_identifier));
        for (int32_t value : {int32_t{e->identifier}, int32_t{e->model_index}, int32_t{e->elapsed},
                              int32_t{e->flags}, int32_t{e->duration}, int32_t{e->yaw_change},
                              int32_t{e->pitch_change}, int32_t{e->target_permutation},
                              int32_t{e->surface_key}, int32_t{e->surface_start_value},
                              int32_t{e->surface_end_value}, int32_t{e->scale_start},
                              int32_t{e->scale_end}})
            write_16(writer, value);
    }
}

// The stored fields of every cell and its model; the normals and the object
// lists follow from the rest.
static void write_cells(digest_writer* writer)
{
    // Without a mesh nothing is added, not even an empty CRC.
    const mesh_cell* cells = get_mesh_cells();
    if (!cells)
        return;
    // The cells go into a buffer of their own and only its CRC reaches the main one. At eight
    // bytes a cell, a mesh of 256 by 256 would otherwise add 524288 bytes; this way it adds four.
    // The price is that a difference in the main buffer shows that some cell differs, but not
    // which.
    digest_writer cell_writer;
    // The count is held in 32 bits, since even 256 times 256 no longer fits in 16.
    const int32_t count = int32_t{get_mesh_width()} * get_mesh_height_in_cells();
    for (int32_t i = 0; i < count; i++) {
        write_16(&cell_writer, cells[i].height);
        write_16(&cell_writer, cells[i].flags_and_types);
        write_16(&cell_writer, cells[i].media_height);
        write_16(&cell_writer, cells[i].model_index);
    }
    write_32(writer, crc32_buffer(cell_writer.bytes.data(),
                                  static_cast<int64_t>(cell_writer.bytes.size())));
}

// The connectors in use: their definition, colour table and links.
static void write_connectors(digest_writer* writer)
{
    for (int16_t index = 0; index < maximum_connectors; index++) {
        const connector_data* connector = get_connector(index);
        if (!connector)
            continue;
        write_16(writer, index);
        write_16(writer, connector->definition);
        write_16(writer, connector->color_table);
        // The count precedes the links and tells how many follow, which keeps connectors of
        // different length apart. Each link takes 16 bytes, so a connector with two links adds 40
        // in all.
        write_16(writer, connector->link_count);
        // Stops at link_count, so whatever lies in the unused links has no influence on the
        // digest.
        for (int16_t link = 0; link < connector->link_count; link++) {
            const connector_link& entry = connector->links[link];
            write_32(writer, entry.flags);
            write_16(writer, entry.object);
            // The identifier accompanies the index because a slot can be given to another object;
            // the index alone would not reveal such a change.
            write_16(writer, entry.object_identifier);
            write_32(writer, static_cast<uint32_t>(entry.last_position.x));
            write_32(writer, static_cast<uint32_t>(entry.last_position.y));
        }
    }
}

// The animated scenery entries in use.
static void write_animated_scenery(digest_writer* writer)
{
    // The frame and tick are included with the age, so scenery that shows the same picture but is
    // due to advance at another moment still counts as different.
    for (int16_t index = 0; index < maximum_animated_scenery; index++) {
        const animated_scenery_data* entry = get_animated_scenery(index);
        if (!entry)
            continue;
        write_16(writer, index);
        for (int32_t value : {int32_t{entry->identifier}, int32_t{entry->flags},
                              int32_t{entry->object_index}, int32_t{entry->collection},
                              int32_t{entry->sequence}, int32_t{entry->frame},
                              int32_t{entry->tick}, int32_t{entry->ticks_per_frame},
                              int32_t{entry->age}})
            write_16(writer, value);
    }
}

static void write_fixed_vector(digest_writer* writer, const fixed_vector3d& vector)
{
    write_32(writer, static_cast<uint32_t>(vector.i));
    write_32(writer, static_cast<uint32_t>(vector.j));
    write_32(writer, static_cast<uint32_t>(vector.k));
}

// Whether there is a wind, and its countdown, current and target vectors.
static void write_wind(digest_writer* writer)
{
    const wind_definition* wind = get_wind_definition();
    // The comparison yields 1 or 0. A map without wind writes only the 0, while one with wind
    // writes 30 bytes in total.
    write_16(writer, wind != nullptr);
    if (!wind)
        return;
    write_32(writer, static_cast<uint32_t>(wind->ticks_until_new_target));
    write_fixed_vector(writer, wind->current);
    write_fixed_vector(writer, wind->target);
}

// The actions in use in index order, a CRC of the parameter bytes, the
// triggers under way and the trigger watch.
static void write_map_actions(digest_writer* writer)
{
    // Null entries below the count are skipped. No index is written, so the identifier marks each
    // action and the index order shows only in the sequence.
    for (int16_t index = 0; index < get_map_action_count(); index++) {
        const map_action* action = get_map_action(index);
        if (!action)
            continue;
        write_16(writer, action->identifier);
        write_16(writer, action->expiration_mode);
        write_32(writer, static_cast<uint32_t>(action->proc_tag));
        write_32(writer, action->flags);
        write_32(writer, static_cast<uint32_t>(action->delay));
        write_32(writer, static_cast<uint32_t>(action->variance));
        write_16(writer, action->parameter_count);
        write_16(writer, action->parameter_bytes);
        // Only the place and size of the parameters are written with the action; the bytes
        // themselves are covered once for all actions by the CRC after the loop.
        write_32(writer, static_cast<uint32_t>(action->parameter_offset));
        write_32(writer, static_cast<uint32_t>(action->next_trigger_tick));
    }
    // Limited to the bytes in use, so what lies in the rest of the buffer cannot make two equal
    // games differ.
    write_32(writer, crc32_buffer(get_map_action_parameter_buffer(),
                                  get_map_action_parameter_bytes_in_use()));
    write_16(writer, get_map_action_trigger_depth());
    const sniff_watch* watch = get_sniff_watch();
    // The watch is written unconditionally, so its part has a fixed length whether or not a watch
    // is under way.
    write_32(writer, static_cast<uint32_t>(watch->code));
    write_32(writer, static_cast<uint32_t>(watch->flags));
    write_16(writer, watch->action_identifier);
    write_32(writer, static_cast<uint32_t>(watch->interval));
    write_32(writer, static_cast<uint32_t>(watch->variance));
    write_32(writer, static_cast<uint32_t>(watch->next_check));
}

// The formation definition every player lays his formations out with.
static void write_player_formations(digest_writer* writer)
{
    // Covers every player slot, in use or not, which keeps this part at a fixed length without
    // markers.
    for (int16_t player = 0; player < maximum_players_per_game; ++player)
        for (int16_t value : get_player_formation(player)->values)
            write_16(writer, value);
}

// The evaluation's state: its timing, the history in use, the totals and
// every row (records of whole 16- and 32-bit fields, no padding).
static void write_evaluation(digest_writer* writer)
{
    const game_evaluation_data* evaluation = get_game_evaluation_data();
    if (!evaluation)
        return;
    write_16(writer, evaluation->history_interval);
    write_16(writer, evaluation->ticks_in_sample);
    write_16(writer, evaluation->samples);
    write_16(writer, evaluation->countdown);
    write_16(writer, evaluation->evaluation_count);
    write_32(writer, static_cast<uint32_t>(evaluation->carriers_seen));
    write_32(writer, static_cast<uint32_t>(evaluation->game_over_evaluated));
    // Only the samples recorded so far are copied: with three samples, three matrices from the
    // start of the history, and with none, nothing. The sample count written above tells how long
    // this stretch is.
    write_bytes(writer, evaluation->history,
                static_cast<int32_t>(sizeof(score_matrix)) * evaluation->samples);
    // These members are copied whole, which relies on their having no padding. A new field that
    // leaves a gap in one of these records would bring undefined bytes into the digest.
    write_bytes(writer, &evaluation->totals, sizeof evaluation->totals);
    write_bytes(writer, evaluation->unit_rows, sizeof evaluation->unit_rows);
    write_bytes(writer, evaluation->player_rows, sizeof evaluation->player_rows);
    write_bytes(writer, evaluation->team_rows, sizeof evaluation->team_rows);
    write_16(writer, evaluation->ranking_count);
    // A game that continues the series starts from the rankings of the games
    // before it, which its film does not hold: its replay cannot match them.
    if (!(current_game_data->game_flags & game_flag_continues_previous))
        write_bytes(writer, evaluation->rankings, sizeof evaluation->rankings);
}

// Every flag in use, field by field, and the flag globals with the goal
// areas.
static void write_flags(digest_writer* writer)
{
    // Without flag globals the writer adds nothing, and the flag slots are not looked at.
    const flag_globals* globals = get_flag_globals();
    if (!globals)
        return;
    for (int16_t index = 0; index < maximum_flags; ++index) {
        const flag_data* flag = get_flag(index);
        // As with players, an empty slot leaves a 0, so the position in the sequence identifies
        // the slot and no index is written.
        write_16(writer, flag ? static_cast<int16_t>(flag->identifier) : int16_t{0});
        if (!flag)
            continue;
        for (int16_t value : {flag->kind, flag->object, flag->object_identifier, flag->first_owner,
                              flag->owner, flag->last_owner, flag->palette_team, flag->goal_bit,
                              flag->marker})
            write_16(writer, value);
        write_32(writer, static_cast<uint32_t>(flag->ticks_held));
        write_16(writer, flag->flags);
    }
    write_16(writer, globals->flag_count);
    write_16(writer, globals->goal_count);
    write_32(writer, globals->goal_mask);
    write_16(writer, globals->neutral_color);
    for (int16_t color : globals->team_colors)
        write_16(writer, color);
    // All goal areas are written whether or not they are set, 18 bytes apiece: the set mark and
    // four 32-bit bounds.
    for (const team_goal_area& area : globals->goal_areas) {
        write_16(writer, area.set);
        for (int32_t value : {area.x0, area.y0, area.x1, area.y1})
            write_32(writer, static_cast<uint32_t>(value));
    }
}

// The carried units as recordings store them, used marks included.
static void write_carried_units(digest_writer* writer)
{
    int32_t length = 0;
    // The first call passes no buffer and serves to obtain the length; the second fills a buffer
    // of that size. Nothing may change the carried units between the two, or the length would no
    // longer fit.
    pack_monster_initializers(nullptr, &length);
    std::vector<uint8_t> stored(static_cast<size_t>(length));
    pack_monster_initializers(stored.data(), &length);
    // The length goes in front of the data, so the block's extent is recorded even when there are
    // no bytes to follow.
    write_32(writer, static_cast<uint32_t>(length));
    write_bytes(writer, stored.data(), length);
}

// Needs a current game, since the game data is read without a test for null. Equal digests make
// equal state very likely but cannot prove it, as a 32-bit CRC can collide; different digests mean
// that some written byte differs. It tells that two runs have parted, not where.
uint32_t compute_simulation_digest()
{
    const game_data* game = current_game_data;
    digest_writer    writer;
    // Puts the game's time first, so digests are comparable only when taken at the same tick of
    // both runs.
    write_32(&writer, static_cast<uint32_t>(game->game_time));
    // The random seed is a sensitive early sign: runs that have drawn a different number of random
    // values will normally differ here before units or projectiles show it.
    write_32(&writer, get_random_seed());
    write_32(&writer, game->sync_seed);
    write_32(&writer, static_cast<uint32_t>(game->sync_tick));
    write_16(&writer, game->end_state);
    write_32(&writer, static_cast<uint32_t>(game->countdown));
    write_16(&writer, game->winner_team);
    write_32(&writer, game->runtime_flags);
    // From here each writer appends to the same buffer, and the sequence is fixed by these calls.
    // Exchanging two of them harms no writer but gives different digests, so values from before
    // and after such a change cannot be compared.
    write_players_and_teams(&writer);
    write_units(&writer);
    write_player_formations(&writer);
    write_objects(&writer);
    write_projectiles(&writer);
    write_explosions(&writer);
    write_lightning(&writer);
    write_mesh_effects(&writer);
    write_fire(&writer);
    write_weather(&writer);
    write_paths(&writer);
    write_models(&writer);
    write_model_animations(&writer);
    write_model_effects(&writer);
    write_cells(&writer);
    write_connectors(&writer);
    write_animated_scenery(&writer);
    write_wind(&writer);
    write_map_actions(&writer);
    write_evaluation(&writer);
    write_flags(&writer);
    write_carried_units(&writer);
    // One pass over the complete buffer gives the result, so the mesh cells and action parameters
    // enter it as CRCs within the CRC. The buffer is released on return, and nothing is kept for
    // the next call.
    return crc32_buffer(writer.bytes.data(), static_cast<int64_t>(writer.bytes.size()));
}
