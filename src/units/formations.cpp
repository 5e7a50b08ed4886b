#include "units/formations.h"

#include "base/stand_ins.h"
#include "tags/tag_files.h"

static const byte_swap_code formation_definition_codes[] = {
    _begin_bs_array, 1, _begin_bs_array, 19, _2byte, _end_bs_array, 2, _end_bs_array};

const byte_swap_definition formation_definition_byte_swap = {
    "formation definition", sizeof(formation_definition), formation_definition_codes};

// Ranks of 4 and 8, a square, staggered ranks, scatter, two arcs, a wedge and
// a circle, each with its spacing.
static constexpr formation_definition default_formation_definition = {
    {4, 640, 8, 640, 4, 1024, 4, 1024, 640, 768, 384, 1536, 768, 16384, 21845, 256, 512, 512, 768},
    0};

definition_group formations_definition_group = {.name = "formations",
                                                .group_code = 'form',
                                                .version = 1,
                                                .maximum_count = 1,
                                                .definition_size = sizeof(formation_definition),
                                                .default_definition =
                                                    &default_formation_definition,
                                                .byte_swap = &formation_definition_byte_swap};

void initialize_formations()
{
    register_definition_group(&formations_definition_group);
}

void initialize_formations_for_new_map(tag definition_id)
{
    begin_definition_group(&formations_definition_group);
    // Asking for a tag the map lacks would report an error and fail the load.
    if (find_tag(formations_definition_group.group_code, definition_id) != -1)
        get_definition_index(&formations_definition_group, definition_id);
}

int16_t get_default_formation_index()
{
    return 0;
}

static int16_t formation_group_identifier = -1;

int16_t new_formation_group_identifier()
{
    formation_group_identifier =
        formation_group_identifier == 0x7fff ? int16_t{0}
                                             : static_cast<int16_t>(formation_group_identifier + 1);
    return formation_group_identifier;
}

void send_formation_settings()
{
    announce_stand_in_call("formations", "send_formation_settings");
}
