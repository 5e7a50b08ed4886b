/*
 * Works out what a hit does to a unit, from the vitality it loses to its reaction, its death or
 * its change of owner. damage_monster leads the way: stun, affliction and wound types end the hit
 * early, dodging, wounds and difficulty adjust the amount, and what apply_object_damage reports
 * becomes a knock-down, conversion, confusion, panic, stagger or death. The damage_request also
 * carries an answer back, the replacement group for the hit. kill_monster makes the death effects
 * while the unit still exists, then deletes it and brings it back, where the rules allow, from
 * saved copies. resolve_monster_effect_groups must run before effects start, since until then none
 * is found.
 */
#include "units/monster_damage.h"

#include <algorithm>
#include <iterator>

#include "base/world_math.h"
#include "game/announcements.h"
#include "game/game_data.h"
#include "game/game_results.h"
#include "game/players.h"
#include "units/monster_actions.h"
#include "units/monster_attacks.h"
#include "units/monster_definitions.h"
#include "units/monster_movement.h"
#include "units/monsters.h"
#include "units/unit_definitions.h"
#include "world/explosions.h"
#include "tags/tag_files.h"
#include "world/local_projectile_groups.h"
#include "world/objects.h"
#include "world/projectile_groups.h"
#include "world/projectiles.h"
#include "shapes/collection_references.h"

// Damage types with reactions of their own.
enum : int16_t
{
    damage_type_stun = 2,
    damage_type_affliction = 3,
    // Hits of types 5 and 7 start out with the hit_group of the unit's definition; other types
    // start out with none.
    damage_type_hit_group_5 = 5,
    damage_type_wound = 6,
    damage_type_hit_group_7 = 7,
    // Types 8 and 9 both shade the death detonation, but only type 8 also forces the violent
    // death.
    damage_type_shading_8 = 8,
    damage_type_shading_9 = 9
};

// Damage flags read by the units.
enum : uint16_t
{
    damage_flag_cannot_interrupt = 0x0004,
    damage_flag_ranged = 0x0008,
    // With this flag a dodged hit still lands at half its amount; without it the dodge ends the
    // hit.
    damage_flag_not_dodged_completely = 0x0040,
    damage_flag_passed_to_death = 0x0200,
    damage_flag_never_staggers = 0x4000
};

constexpr uint16_t monster_flag2_panicked = 0x4000;
// This is the same bit as monster_flag_script_target, so panic_monster, which clears that flag,
// drops the kept attack as well.
constexpr uint32_t monster_flag_ordered_attack_kept = monster_flag_script_target;
// This bit is tested on the flags of the attack the unit is making, not on those of the damage;
// the damage has its own bit, 0x4000.
constexpr uint16_t attack_flag_never_staggers = 0x100;
// The same bit as game_flag_campaign_level, so the difficulty changes damage only in games that
// carry that flag.
constexpr uint32_t game_flag_difficulty_scaling = game_flag_campaign_level;
constexpr int16_t  reaction_wounded_hit = 7;
constexpr int16_t  reaction_wounded_death = 8;
constexpr int8_t   wound_stage_bleeding = 21;
constexpr int8_t   knock_down_stage_falling = 23;

// Response codes.
enum : int16_t
{
    response_hit_by_friend_attacker = 7,
    response_hit_by_friend_victim = 8,
    response_killed_enemy = 13,
    response_killed_friend = 14,
    response_killed_enemy_alternative = 15
};

// Relies on the action values from afflicted to knocked down being contiguous; a new action placed
// between them would count as a reaction too.
static bool in_reaction_action(int8_t action)
{
    return action >= monster_action_afflicted && action <= monster_action_knocked_down;
}

// The hit's share of the maximum vitality in 1/65536ths; a body without
// vitality counts every hit as whole.
static int32_t damage_fraction(int32_t damage, int32_t maximum)
{
    // Guards the division below; a hit of zero or less still counts as nothing.
    if (maximum <= 0)
        return damage > 0 ? 0xffff : 0;
    if (damage > maximum)
        return 0xffff;
    // A hit of 50 on a maximum of 200 gives 50 * 65536 / 200 = 16384, a quarter. A hit equal to
    // the maximum would give 65536 and is held at 65535. The product needs 64 bits, since it
    // leaves the 32-bit range from a damage of 32768 on.
    return static_cast<int32_t>(std::min<int64_t>(int64_t{damage} * 65536 / maximum, 0xffff));
}

// The answer goes back to the caller inside its own request. A group of -1 still sets the flag, so
// "show none" differs from a request that was never answered. A later call replaces an earlier
// answer.
static void report_hit_group(damage_request* request, int16_t group)
{
    request->flags |= damage_request_replaced_group;
    request->replacement_group = group;
}

// Reads the action and parameter of the attack being cut short, so it has to run before
// set_monster_sequence starts another action.
static void fire_interrupted(int16_t unit, const monster_data* monster)
{
    if (monster->action == monster_action_attacking)
        use_monster_attack(unit, monster->action_parameter, attack_use_interrupted);
}

// The attacker a request names, when it still exists as that unit.
static int16_t requesting_attacker(const damage_request* request)
{
    // A slot can be reused after its unit dies, so the index alone proves nothing; the identifier
    // must match as well. With -1 the hit still counts, but nobody answers for it or earns the
    // kill.
    const monster_data* attacker = get_monster(request->attacker);
    return attacker && attacker->identifier == static_cast<uint16_t>(request->attacker_identifier)
               ? request->attacker
               : int16_t{-1};
}

// The first three damage types have reactions of their own and stop there;
// true when the hit went that way.
static bool react_to_special_type(int16_t unit, monster_data* monster, const object_data* object,
                                  int16_t type, damage_request* request)
{
    switch (type) {
    case damage_type_stun:
        // A unit already stunned is not stunned afresh: its countdown goes on unchanged and the
        // request gets no answer, yet the hit still ends here.
        if (monster->action != monster_action_stunned) {
            fire_interrupted(unit, monster);
            set_monster_sequence(unit, monster_action_stunned, -1);
            // The stun grows with the damage: 128 gives a countdown of 15, 256 gives 30.
            monster->countdown = static_cast<int16_t>(int32_t{request->damage} * 15 / 128);
            report_hit_group(request, -1);
        }
        return true;
    case damage_type_affliction:
        // There is no test for a unit already afflicted, so each further hit of this type starts
        // the sequence again.
        fire_interrupted(unit, monster);
        set_monster_sequence(unit, monster_action_afflicted, -1);
        report_hit_group(request, -1);
        return true;
    case damage_type_wound:
        // A zero multiplier at index 6 makes the unit immune to wounding. The hit is still used
        // up, because the case answers true either way.
        if (monster->action != monster_action_wounded &&
            get_object_damage_multipliers(object)[6] != 0) {
            set_monster_sequence(unit, monster_action_wounded, wound_stage_bleeding);
            report_hit_group(request, -1);
        }
        return true;
    default:
        return false;
    }
}

// Result 0x10: the attacker's owner takes the unit over.
static void convert_monster(int16_t unit, int16_t attacker_definition)
{
    // Takes a unit type, not a unit, so a conversion still works when the attacker has died since.
    // A type without a player, or one of the unit's own player, changes nothing.
    const unit_definition* attacker_type = get_unit_definition(attacker_definition);
    monster_data*          monster = get_monster(unit);
    if (!attacker_type || attacker_type->player == -1 || attacker_type->player == monster->player)
        return;
    // The new identifier comes first, so whatever remembers the unit by its old one, as a damage
    // request does, no longer matches it. The next action is chosen last, when the owner has been
    // dealt with and the old target is gone.
    reassign_monster_identifier(unit);
    call_monster_removal_callbacks(unit, 0);
    change_monster_owner(unit, attacker_type->player, false);
    clear_monster_target(monster);
    choose_next_monster_action(unit);
}

// The presentation groups of a unit's remains and of its confusion, found
// once per map: loading a missing tag in the middle of a tick would leave
// an error pending in the middle of a game. -1 when the map has none.
static constexpr tag monster_effect_group_tags[] = {'nobd', 'coef'};
// Entry n belongs to tag n of the table above, so the two tables must keep the same order and
// length.
static int16_t       monster_effect_group_definitions[] = {-1, -1};

void resolve_monster_effect_groups()
{
    for (size_t n = 0; n < std::size(monster_effect_group_tags); n++) {
        const tag group = monster_effect_group_tags[n];
        // The definition is fetched only if a tag file or a loaded definition is known for the
        // tag; when both lookups fail, -1 is stored and no load is attempted.
        monster_effect_group_definitions[n] =
            find_tag('lpgr', group) == -1 && find_definition_index(&local_projectile_group_definition_group, group) == -1
                ? int16_t{-1}
                : get_local_projectile_group_definition_index(group);
    }
}

static int16_t get_monster_effect_group_definition(tag group_tag)
{
    for (size_t n = 0; n < std::size(monster_effect_group_tags); n++)
        if (monster_effect_group_tags[n] == group_tag)
            return monster_effect_group_definitions[n];
    return -1;
}

// Answers -1 when the unit has no object or the map has no such group, and the caller stores that
// as "no effect". The group follows the unit's object, named by index and identifier together.
int16_t start_monster_effect_group(const monster_data* monster, tag group_tag)
{
    const object_data* object = get_object(monster->object);
    const int16_t      definition = get_monster_effect_group_definition(group_tag);
    if (!object || definition == -1)
        return -1;
    local_projectile_group_request effect = {};
    effect.definition = definition;
    effect.point = object->position;
    effect.followed_object = monster->object;
    effect.followed_object_identifier = object->identifier;
    effect.source_object = -1;
    effect.source_object_identifier = -1;
    effect.opacity = 0xFFFF;
    effect.color_table = -1;
    return new_local_projectile_group(&effect);
}

// The identifier check keeps a group that has since taken over the slot from being stopped by
// mistake. Both fields are reset even when the group ended by itself, so no stale pair stays
// behind.
void stop_monster_effect_group(monster_data* monster)
{
    if (get_local_projectile_group_with_identifier(monster->effect_group,
                                                   monster->effect_group_identifier))
        stop_local_projectile_group(monster->effect_group);
    monster->effect_group = monster->effect_group_identifier = -1;
}

// Result 0x4: a confusion that lasts while the attacker's power carries it.
static void start_timed_effect(monster_data* monster, const damage_request* request)
{
    // A second hit during the effect neither extends nor restarts it.
    if (monster->flags2 & monster_flag2_timed_effect)
        return;
    monster->flags2 |= monster_flag2_timed_effect | monster_flag2_no_target_search;
    // An attacker power of 1280 gives 1280 * 15 / 128 = 150, and a fifth of that, 30, goes into
    // the timer.
    monster->effect_timer = static_cast<int16_t>((int32_t{request->attacker_power} * 15 / 128) / 5);
    clear_monster_target(monster);
    // The target, waypoints and path all go, so the unit has no old order to carry on with; the
    // path index is reset because the path it named has been deleted.
    monster->waypoint_count = 0;
    delete_path(monster->path);
    monster->path = -1;
    monster->effect_group = start_monster_effect_group(monster, 'coef');
    monster->effect_group_identifier = get_local_projectile_group_identifier(monster->effect_group);
}

// Drops the target and every kind of attack order in one step, then has the unit taunt. The
// panicked flag stays set here, and panics refuses a unit that has it, so the same unit does not
// panic twice over.
static void panic_monster(int16_t unit, monster_data* monster)
{
    reassign_monster_identifier(unit);
    monster->target_unit = -1;
    monster->flags2 |= monster_flag2_panicked;
    monster->flags &= ~(monster_flag_has_target | monster_flag_ordered_target |
                        monster_flag_ordered_attack | monster_flag_target_is_unit |
                        monster_flag_special_ability | monster_flag_final_attack_used |
                        monster_flag_script_target);
    order_monster_taunt(unit);
}

// Two separate causes, each switched off by a zero in the definition: one hit taking more than
// panic_fraction, or the vitality left lying under panic_level. Both are in 1/65536ths of the
// maximum. With a panic_level of 16384 and a maximum of 200, a vitality of 49 gives 16056 and
// panics, while 50 gives exactly 16384 and does not.
static bool panics(const monster_data* monster, const monster_definition* definition,
                   const object_data* object, int32_t fraction)
{
    if (monster->flags2 & monster_flag2_panicked)
        return false;
    if (definition->panic_fraction != 0 && fraction > definition->panic_fraction)
        return true;
    // Without a maximum there is no fraction of it to fall below.
    return definition->panic_level != 0 && object->maximum_vitality > 0 &&
           int64_t{object->vitality} * 65536 / object->maximum_vitality < definition->panic_level;
}

// The unit turns on an enemy that hit it and did not kill it.
static void answer_enemy_hit(int16_t unit, monster_data* monster,
                             const monster_definition* definition, int16_t attacker,
                             const damage_definition* damage)
{
    // A ranged hit may be ignored, while one at close quarters goes straight on to
    // set_monster_target. The attacker must be an existing unit, as its object is read without a
    // test; damage_monster looks it up before calling.
    const bool    ranged = damage->flags & damage_flag_ranged;
    const int16_t kind = definition->monster_class;
    int16_t       mode = ranged ? int16_t{target_mode_alert} : int16_t{6};
    bool          far = kind >= 2 && kind <= 6;
    if (ranged) {
        // A unit told to hold does not leave its place for a shooter.
        if (monster->flags & monster_flag_holding)
            return;
        const object_data* own = get_object(monster->object);
        const object_data* other = get_object(get_monster(attacker)->object);
        const world_point2d here = {own->position.x, own->position.y};
        const world_point2d there = {other->position.x, other->position.y};
        const int32_t       distance = distance2d(&here, &there);
        // Class 1 forgets a target it has no usable attack against, unless it was ordered to
        // attack, so that the shooter can take its place. For this class the distance alone
        // decides whether the attacker counts as far.
        if (kind == 1) {
            if (monster->target_unit != -1 && (monster->flags2 & monster_flag2_no_usable_attack) &&
                !(monster->flags & monster_flag_ordered_attack))
                monster->target_unit = -1;
            far = distance > definition->vision_range;
        } else if (kind == 0 && distance > definition->preference_distance) {
            return;
        }
    }
    // Read before set_monster_target, so the test at the end sees the orders as they stood when
    // the hit landed.
    const bool ordered = monster->flags & monster_flag_ordered_attack;
    if (!set_monster_target(unit, attacker, mode))
        return;
    if (kind == 0 && !ranged)
        monster->flags |= monster_flag_ordered_attack_kept;
    // Only a unit that was acting without an attack order becomes wary.
    if (far && !ordered)
        monster->flags |= monster_flag_wary;
}

// The killer speaks, may taunt, and learns.
static void reward_killer(int16_t attacker, const monster_definition* victim_definition)
{
    monster_data* killer = get_monster(attacker);
    // This flag silences the response and the taunt, but the experience below is still given.
    if (!(victim_definition->flags & monster_flag_no_kill_response)) {
        play_monster_response(attacker, victim_definition->flags & monster_flag_killers_use_response_15
                                            ? response_killed_enemy_alternative
                                            : response_killed_enemy);
        // Given 16-bit random values this holds three times in four. The number is drawn only for
        // a panicked killer, and an added or dropped draw changes what all later draws return.
        if ((killer->flags2 & monster_flag2_panicked) && global_random() < 0xc000)
            order_monster_taunt(attacker);
    }
    give_monster_kill_experience(attacker, victim_definition);
}

void give_monster_kill_experience(int16_t killer, const monster_definition* victim_definition)
{
    monster_data* monster = get_monster(killer);
    if (!monster)
        return;
    // Only the size of the victim's value counts, not its sign. The sum stops at 127, the most a
    // signed byte holds: 124 plus 5 becomes 127 and does not wrap to a negative number.
    int32_t gained = std::abs(int32_t{victim_definition->experience_value});
    monster->experience = static_cast<int8_t>(std::min<int32_t>(127, monster->experience + gained));
    monster->display_change_flags |= 0x02;
}

static int16_t choose_death_kind(int32_t fraction, const monster_definition* definition,
                                 int16_t type, bool wounded)
{
    int16_t kind = fraction > definition->violent_death_threshold ? death_kind_violent
                                                                  : death_kind_normal;
    if (type == damage_type_units_only)
        kind = death_kind_normal;
    // Tested last, so it overrules the line above: a wounded unit dies violently even from damage
    // that affects units only.
    if (type == 0 || type == 1 || type == damage_type_shading_8 || wounded)
        kind = death_kind_violent;
    return kind;
}

// The amount is changed in a fixed order: halved by a dodge, doubled by a wound, then cut by
// difficulty. After the object has taken it, the outcome is read from the result bits. Panic, the
// answer to the attacker and the statistics all come before kill_monster, because the unit is gone
// after that call.
void damage_monster(const damage_definition* damage, damage_request* request, int16_t unit)
{
    monster_data*             monster = get_monster(unit);
    object_data*              object = monster ? get_object(monster->object) : nullptr;
    const monster_definition* definition = monster ? get_monster_definition(monster->definition)
                                                   : nullptr;
    if (!object || !definition || !damage || !request)
        return;
    // Taken from the damage as requested, so dodging, wounds and difficulty do not alter whether
    // the hit staggers, panics or kills violently.
    const int32_t fraction = damage_fraction(request->damage, object->maximum_vitality);
    monster->last_attacker = request->attacker;
    const int16_t type = damage->type;
    if (react_to_special_type(unit, monster, object, type, request))
        return;

    int16_t hit_group = type == damage_type_hit_group_5 || type == damage_type_hit_group_7
                            ? definition->hit_group
                            : int16_t{-1};
    bool    reporting = false;
    int32_t amount = request->damage;
    const int16_t attacker = requesting_attacker(request);
    if (monster->action == monster_action_dodging && monster->target_unit == request->attacker &&
        request->attacker != -1) {
        // Reported at once, because a complete dodge returns here and the caller still needs the
        // group.
        report_hit_group(request, definition->dodge_group);
        if (!(damage->flags & damage_flag_not_dodged_completely))
            return;
        amount /= 2;
        hit_group = definition->dodge_group;
        reporting = true;
    }
    // In game type 12, hits on a scoring unit are handled as an enemy's even when its own team
    // deals them.
    const bool special = current_game_data->game_type == 12 && (monster->flags2 & monster_flag2_scoring);
    // The mark has to go before start_timed_effect can run: both use
    // monster_flag2_no_target_search, and lifting the mark later would clear the bit the effect
    // had just set.
    if (monster->flags2 & monster_flag2_marked)
        set_monster_marked(unit, false);
    // Noted before the branch below can wound the unit, so the very hit that opens the wound is
    // neither doubled nor made a violent death by it.
    const bool wounded = monster->action == monster_action_wounded;
    if (wounded) {
        amount *= 2;
        hit_group = get_reaction_projectile_group(reaction_wounded_hit);
    } else if ((definition->flags & monster_flag_can_be_wounded) &&
               object->vitality < object->maximum_vitality / 4) {
        // Decided on the vitality before this hit: with a maximum of 200 the unit must already be
        // under 50. The new action also keeps this hit from staggering it.
        set_monster_sequence(unit, monster_action_wounded, wound_stage_bleeding);
    }
    // Helps only units that a human player can order. Of 100 points, difficulty 0 lets 50 through,
    // difficulty 1 lets 75, and the higher ones all 100. A wounded unit hit for 30 at difficulty 1
    // takes 60 * 3 / 4 = 45.
    if ((current_game_data->game_flags & game_flag_difficulty_scaling) &&
        !is_player_computer_controlled(monster->player) &&
        !(monster->flags & monster_flag_not_orderable)) {
        if (current_game_data->difficulty == 0)
            amount /= 2;
        else if (current_game_data->difficulty == 1)
            amount = amount * 3 / 4;
    }

    uint8_t result = 0;
    int16_t applied = 0;
    bool    destroyed = apply_object_damage(monster->object, damage, amount,
                                            static_cast<uint16_t>(definition->armour), &result, &applied);
    // From here on the amount is what the object really took, which is what the tests for zero and
    // the statistics need.
    amount = applied;
    if (!destroyed) {
        if ((result & damage_report_knock_down) && !in_reaction_action(monster->action))
            set_monster_sequence(unit, monster_action_knocked_down, knock_down_stage_falling);
        // Two ways of doing no harm are kept apart: a reported "nothing applied" shows the
        // definition's special group, while a plain zero shows none.
        if (result & damage_report_nothing_applied)
            hit_group = definition->special_hit_group;
        else if (amount == 0)
            hit_group = -1;
        if (result & damage_report_conversion) {
            const unit_definition* attacker_type = get_unit_definition(request->attacker_definition);
            // The same conditions as in convert_monster, tested here because a conversion ends the
            // hit without stagger or statistics. When they fail, the hit carries on as an ordinary
            // one.
            if (attacker_type && attacker_type->player != -1 && attacker_type->player != monster->player) {
                convert_monster(unit, request->attacker_definition);
                return;
            }
        }
        if (result & damage_report_timed_effect)
            start_timed_effect(monster, request);
    }

    // Read again, since the wound or knock-down above may have changed it.
    const int8_t action = monster->action;
    // The hit must reach the threshold or be reported as staggering, and must have had some
    // effect. With a threshold of 16384, 50 points against a maximum of 200 are just enough. Units
    // knocked down, stunned or wounded keep their present sequence.
    bool staggers = !((fraction < definition->stagger_threshold && !(result & damage_report_stagger)) ||
                      action == monster_action_knocked_down || action == monster_action_stunned ||
                      action == monster_action_wounded ||
                      (amount == 0 && !(result & damage_report_nothing_applied)) ||
                      (action == monster_action_afflicted && (monster->flags & monster_flag_drains)) ||
                      (damage->flags & damage_flag_never_staggers));
    if (panics(monster, definition, object, fraction))
        panic_monster(unit, monster);
    // Looks at the action once more, because panicking may have ended the attack. An attack or
    // damage that forbids interruption cancels the stagger, and the attack goes on.
    if (staggers && monster->action == monster_action_attacking) {
        const monster_attack* attack = get_monster_attack(unit, monster->action_parameter);
        if (attack) {
            if ((attack->flags & attack_flag_never_staggers) ||
                (damage->flags & damage_flag_cannot_interrupt))
                staggers = false;
            else
                use_monster_attack(unit, monster->action_parameter, attack_use_interrupted);
        }
    }

    const monster_data* attacking = get_monster(attacker);
    // A confused or panicked unit, even one that panicked just now, does not turn on its attacker;
    // a kill is credited all the same.
    if (attacking && (destroyed || !(monster->flags2 & (monster_flag2_timed_effect |
                                                        monster_flag2_panicked)))) {
        if (attacking->team != monster->team || special) {
            // A unit still in the middle of an uninterrupted attack keeps its target and does not
            // switch to whoever hit it.
            if (destroyed)
                reward_killer(attacker, definition);
            else if (staggers || monster->action != monster_action_attacking)
                answer_enemy_hit(unit, monster, definition, attacker, damage);
        } else if (global_random() < 0x8000) {
            play_monster_response(unit, response_hit_by_friend_victim);
        } else {
            play_monster_response(attacker, destroyed ? response_killed_friend
                                                      : response_hit_by_friend_attacker);
        }
    }

    const uint16_t counted = monster_flag2_reinforcement | monster_flag2_scoring;
    // Must stay before kill_monster, which frees the unit these figures are read from. Units that
    // cannot be ordered are recorded only if they are reinforcements or scoring units; an attacker
    // that no longer exists is recorded as -1.
    if (!(monster->flags & monster_flag_not_orderable) || (monster->flags2 & counted))
        record_damage(attacking ? attacking->unit_definition : int16_t{-1},
                      monster->unit_definition, amount, destroyed,
                      monster->flags2 & counted, monster->flags2 & monster_flag2_survives_team,
                      monster->player);

    if (!destroyed) {
        if (staggers)
            set_monster_sequence(unit, monster_action_staggered, 0);
        // Replaces whatever a dodge reported earlier; after a half-dodged hit the group is still
        // the dodge group unless the result changed it.
        report_hit_group(request, hit_group);
        return;
    }
    kill_monster(unit, damage, request, choose_death_kind(fraction, definition, type, wounded));
    // The dodge group was reported before it was known that the hit would kill, so it is taken
    // back.
    if (reporting)
        report_hit_group(request, -1);
}

static void drop_ammunition(monster_data* monster, const monster_definition* definition,
                            projectile_group_detonation* request)
{
    const projectile_definition* ammunition =
        get_projectile_definition(definition->ammunition_projectile);
    if (!ammunition)
        return;
    // The flag comes from damage_flag_passed_to_death by way of death_detonation_flags, and it
    // matters only for ammunition of class 8 or 9.
    const bool special_death = (request->flags & detonation_class_pieces_detonate) &&
                               (ammunition->class_ == 8 || ammunition->class_ == 9);
    if ((definition->flags & monster_flag_drops_ammunition_on_special_death) && !special_death)
        return;
    // One projectile for each piece carried: 3 makes three. The counter ends at -1, which no
    // longer matters because the unit is about to be deleted.
    while (monster->ammunition-- > 0)
        new_detonation_projectile(request, 0x80, 0x80, definition->ammunition_projectile, 0, false);
}

// The held object flies off as a projectile of its own kind and stays the
// same object (its index and identifier), now the projectile's.
static void drop_held_object(monster_data* monster, const projectile_group_detonation* request)
{
    const object_data* held = get_object(monster->held_object);
    int16_t            kind = held ? get_object_projectile_definition(held) : int16_t{-1};
    if (kind == -1)
        return;
    int16_t          thrown = new_detonation_projectile(request, 0x80, 0x80, kind, 0, false);
    projectile_data* projectile = get_projectile(thrown);
    if (!projectile)
        return;
    // The new projectile arrives with an object of its own. The held object takes that one's place
    // and the projectile is pointed at it; then the unit gives up its claim, so that the object
    // has a single owner when the unit is deleted.
    replace_object(monster->held_object, projectile->object_index);
    projectile->object_index = monster->held_object;
    monster->held_object = -1;
}

// Reads the unit's action as it was at death, so it has to run before anything changes that
// action. Without a damage definition only the point flag is set, whatever the action.
static uint32_t death_detonation_flags(const monster_data* monster, const damage_definition* damage)
{
    uint32_t flags = detonation_point_given;
    if (!damage)
        return flags;
    if (damage->type == damage_type_shading_8 || damage->type == damage_type_shading_9)
        flags |= detonation_shade_4;
    if (damage->type == damage_type_units_only)
        flags |= detonation_skip_scorching_pieces;
    if (damage->flags & damage_flag_passed_to_death)
        flags |= detonation_class_pieces_detonate;
    if (monster->action == monster_action_wounded)
        flags |= detonation_harmless | detonation_shade_1;
    if (monster->action == monster_action_afflicted)
        flags |= detonation_harmless;
    return flags;
}

// The death effects and what the unit drops.
static void carry_out_death(int16_t unit, monster_data* monster, const damage_definition* damage,
                            const damage_request* request, int16_t kind)
{
    const monster_definition* definition = get_monster_definition(monster->definition);
    object_data*              object = get_object(monster->object);
    projectile_group_detonation detonation = {};
    detonation.flags = death_detonation_flags(monster, damage);
    detonation.source_object = monster->object;
    detonation.place_object = monster->object;
    detonation.owner = unit;
    // Deaths without a request happen where the unit stands and with no impulse.
    detonation.point = request ? request->point : object->position;
    detonation.force = request ? request->impulse : 0;
    // Clears the low three bits and leaves the colour permutation in the upper five: 0x1D becomes
    // 0x18.
    if (monster->action == monster_action_knocked_down)
        object->color_byte = static_cast<uint8_t>(object->color_byte & ~7);
    int16_t first = kind == death_kind_violent ? definition->violent_death_group : definition->death_group;
    int16_t second = kind == death_kind_violent ? definition->death_group : definition->violent_death_group;
    // A definition with only one of the two groups uses it for both kinds of death; with neither,
    // nothing is detonated.
    detonation.group = first != -1 ? first : second;
    if (detonation.group != -1)
        detonate_projectile_group(&detonation);
    if (monster->action == monster_action_wounded)
        start_monster_reaction_effect(unit, reaction_wounded_death);
    // Raised only now, after the death group has used the true force, so that dropped ammunition
    // and the held object get a force of at least 10.
    detonation.force = std::max<int32_t>(detonation.force, 10);
    drop_ammunition(monster, definition, &detonation);
    drop_held_object(monster, &detonation);
}

// Under newer rules a killed unit comes back at its marker for its player.
static void respawn_monster(marker_data* marker, uint32_t flags, uint16_t flags2, int16_t player,
                            int16_t team)
{
    if (!game_rules_version_at_least(3) ||
        !(current_game_data->game_flags & game_flag_killed_units_return) ||
        (flags2 & monster_flag2_survives_team) || !marker || is_team_eliminated(team) ||
        get_team_player_count(team) <= 0)
        return;
    // The new unit starts out as its marker describes it. The lines below carry over what the dead
    // one had at the end: whether it could be ordered, its sight flag and its owner, who may not
    // be the marker's.
    int16_t unit = new_monster(marker);
    monster_data* monster = get_monster(unit);
    if (!monster)
        return;
    monster->flags = (monster->flags & ~monster_flag_not_orderable) |
                     (flags & monster_flag_not_orderable) | monster_flag_stop;
    monster->flags2 = static_cast<uint16_t>((monster->flags2 & ~monster_flag2_no_sight) |
                                            (flags2 & monster_flag2_no_sight));
    // Quiet, so that a return is not announced as a gain or a loss.
    change_monster_owner(unit, player, true);
    activate_unit_marker(marker->identifier, 1);
}

void kill_monster(int16_t unit, const damage_definition* damage, const damage_request* request,
                  int16_t death_kind)
{
    monster_data* monster = get_monster(unit);
    object_data*  object = monster ? get_object(monster->object) : nullptr;
    if (!object || !get_monster_definition(monster->definition))
        return;
    if (death_kind == death_kind_fade) {
        if (monster->action != monster_action_wounded && !(monster->flags & monster_flag_out_of_play)) {
            set_monster_sequence(unit, monster_action_staggered, 0);
            start_monster_fade(unit, 1, 0,
                               static_cast<int16_t>(30 + ((int32_t{global_random()} * 15) >> 15)),
                               -1);
        }
    } else {
        carry_out_death(unit, monster, damage, request, death_kind);
    }
    stop_monster_effect_group(monster);
    if (object_data* attached = get_object(object->attached_object)) {
        // A projectile's object has to go by way of the projectile; deleting the object alone
        // would leave the projectile pointing at nothing.
        if (attached->owner_kind == object_owner_projectile && get_projectile(attached->owner_index))
            free_projectile(attached->owner_index);
        else
            delete_object(object->attached_object);
    }
    // Copied because the slot is no longer this unit's once delete_monster has run. The marker is
    // looked up by unit index, so that too must happen before the deletion.
    const uint32_t flags = monster->flags;
    const uint16_t flags2 = monster->flags2;
    const int16_t  player = monster->player, team = monster->team;
    marker_data*   marker = find_marker_by_instance(marker_type_unit, unit);
    delete_monster(unit, monster_removal_killed);
    // The freed slot may go to another unit, which must not be taken for
    // this marker's.
    if (marker)
        marker->created_index = marker->created_identifier = -1;
    // Comes last and uses only the copies, since the new unit may be given the very slot just
    // freed.
    respawn_monster(marker, flags, flags2, player, team);
}

// The player's copy of the unit type (the first made for that player of the
// same monster definition), -1 none.
static int16_t find_player_copy(int16_t player, int16_t monster_definition_index)
{
    for (int16_t slot = 0; slot < unit_definition_group.loaded_count; ++slot) {
        const unit_definition* definition = get_unit_definition(slot);
        if (definition && definition->player == player &&
            definition->monster_definition_index == monster_definition_index)
            return slot;
    }
    return -1;
}

// The colour permutation keeps its position among the new copy's.
static void map_colour_permutation(object_data* object, int16_t old_type, int16_t new_type)
{
    const unit_definition* old_definition = get_unit_definition(old_type);
    const unit_definition* new_definition = get_unit_definition(new_type);
    const collection_reference_definition* old_reference =
        old_definition ? get_collection_reference(old_definition->collection_reference_index) : nullptr;
    const collection_reference_definition* new_reference =
        new_definition ? get_collection_reference(new_definition->collection_reference_index) : nullptr;
    // Without both references, or with no permutations in the new one, the colour byte stays as it
    // is.
    if (!old_reference || !new_reference || new_reference->permutation_count <= 0)
        return;
    // The upper five bits hold the position and the lower three are kept. A byte of 43 is position
    // 5 with 3 below it; if the new copy has 4 permutations, the position is held at 3 and the
    // byte becomes 3 * 8 + 3 = 27.
    int32_t position = std::min<int32_t>(object->color_byte >> 3, new_reference->permutation_count - 1);
    object->color_byte = static_cast<uint8_t>(position << 3 | (object->color_byte & 7));
}

// Answers false and changes nothing if the player is unknown, only watching or already the owner,
// or if he has no copy of this monster type. On success the unit keeps its slot, object and
// vitality; its type, player and team change together.
bool change_monster_owner(int16_t unit, int16_t player, bool quiet)
{
    monster_data*      monster = get_monster(unit);
    object_data*       object = monster ? get_object(monster->object) : nullptr;
    const player_data* owner = get_player_data(player);
    if (!object || !owner || player == monster->player || (owner->flags & player_flag_watching))
        return false;
    int16_t copy = find_player_copy(player, monster->definition);
    if (copy == -1 || copy == monster->unit_definition)
        return false;
    // Moves one unit and its vitality from the old type's totals to the new one's. It must come
    // before the type is overwritten below, as must the choice of announcement, which still needs
    // the old owner.
    adjust_player_unit_totals(monster->unit_definition, -1, object->vitality);
    adjust_player_unit_totals(copy, 1, object->vitality);
    int16_t announcement = -1;
    if (player == get_local_player_index())
        announcement = 20;
    else if (monster->player == get_local_player_index())
        announcement = 19;
    if (owner->flags & player_flag_background_game)
        map_colour_permutation(object, monster->unit_definition, copy);
    monster->unit_definition = copy;
    monster->player = static_cast<int8_t>(player);
    monster->team = static_cast<int8_t>(owner->team);
    if (!quiet && announcement != -1)
        queue_announcement(announcement);
    return true;
}

void kill_team_monsters(int16_t team)
{
    // Goes by slot number, so deleting units along the way does not upset the walk.
    for (int16_t unit = 0; unit < get_monster_slot_count(); ++unit) {
        const monster_data* monster = get_monster(unit);
        if (!monster || monster->team != team)
            continue;
        const marker_data*          marker = find_marker_by_instance(marker_type_unit, unit);
        const marker_palette_entry* entry =
            marker ? get_marker_palette_entry(marker_type_unit, marker->palette_index) : nullptr;
        // The exemption is read from the marker's palette entry, so a unit without a marker cannot
        // have it.
        if (entry && (get_unit_palette_flags(entry) & unit_palette_flag_survives_team))
            continue;
        kill_monster(unit, nullptr, nullptr, death_kind_fade);
    }
}

// The mark lives in the unit's second flags and the two drawing flags of
// its object; the object's attached flag, which its cell list depends on,
// is left alone.
void set_monster_marked(int16_t unit, bool on)
{
    monster_data* monster = get_monster(unit);
    object_data*  object = monster ? get_object(monster->object) : nullptr;
    if (!object)
        return;
    // Both drawing flags are cleared first in either case, so marking again after a change of team
    // leaves only the flag that fits the new team.
    object->flags &= ~(object_flag_local_team_mark | object_flag_not_drawn);
    constexpr uint16_t marked = monster_flag2_marked | monster_flag2_no_target_search |
                                monster_flag2_never_searched;
    if (on) {
        monster->flags2 |= marked;
        // Depends on the team playing at this machine, so these object flags differ from one
        // machine to the next, and nothing that must run alike on all of them can be decided by
        // them. The bits in flags2 are the same everywhere.
        object->flags |= monster->team == get_local_team_index() ? object_flag_local_team_mark
                                                                 : object_flag_not_drawn;
    } else {
        monster->flags2 &= static_cast<uint16_t>(~marked);
    }
}
