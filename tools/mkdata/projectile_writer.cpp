/*
 * Fills in a projectile definition that callers then adjust field by field, still in machine byte
 * order, so any byte swapping comes after their changes.
 */
#include "projectile_writer.h"

projectile_definition unreferenced_projectile_definition(tag collection, int16_t flight_sequence,
                                                         tag object_definition)
{
    projectile_definition definition = {};
    definition.collection = collection;
    definition.flight_sequence = flight_sequence;
    // Zero is a real sequence, the arrow's in the demo, so having no mark must be -1.
    definition.detonation_mark_sequence = definition.rolling_mark_sequence = -1;
    definition.media_contact_kind = -1;
    definition.detonation_group = definition.contrail = definition.remains = NONE_TAG;
    definition.removal_group = definition.lightning_system = NONE_TAG;
    definition.flight_sound = definition.contact_sound = NONE_TAG;
    definition.object_definition = object_definition;
    definition.contrail_limit = 32767;
    definition.speed_scale = 256;
    // 0xFFFF is the full chance; the demo bomb sets contact back to 0.
    definition.contact_detonation_chance = definition.media_detonation_chance = 0xFFFF;
    definition.class_ = -1;
    definition.animation_rate = 256;
    definition.contrail_chance = 0xFFFF;
    definition.turn_rate = 546;
    definition.damage.type = damage_type_none;
    return definition;
}
