/*
 * Describes the render variables to the definition system and loads one by its tag. The group ties
 * together the byte order, the default values and the record size, and has to be registered before
 * loading can be expected to work.
 */
#include "render/render_variables.h"

#include "base/errors.h"
#include "tags/tag_files.h"

// Eight 2-byte values make 16 bytes, and the 112 behind them fill the record to 128; the codes
// have to add up to the record's size.
static const byte_swap_code render_variables_codes[] = {
    _begin_bs_array, 1,
    _begin_bs_array, number_of_render_variables, _2byte, _end_bs_array,
    112, // carried unread
    _end_bs_array};

const byte_swap_definition render_variables_byte_swap = {
    "render variables", sizeof(render_variables_definition), render_variables_codes};

static constexpr render_variables_definition default_render_variables = {
    .values = {-32768, 8, 9, 2, 8, 8, 337, 971}, .unused = {}};

definition_group render_variables_definition_group = {
    .name = "render variables",
    .group_code = 'reva',
    .version = 1,
    .maximum_count = 1,
    .definition_size = sizeof(render_variables_definition),
    .default_definition = &default_render_variables,
    .byte_swap = &render_variables_byte_swap};

void register_render_variables()
{
    register_definition_group(&render_variables_definition_group);
}

const render_variables_definition* load_render_variables(tag render_variables_id)
{
    definition_group* group = &render_variables_definition_group;
    // An unknown tag becomes -1 without being resolved, so both kinds of failure end in the one
    // error below.
    const int16_t     slot = find_tag(group->group_code, render_variables_id) == -1
                                 ? int16_t{-1}
                                 : resolve_definition_index(group, render_variables_id);
    if (slot == -1) {
        report_error(error_data_missing, "render_variables", __LINE__,
                     "render variables missing.");
        return nullptr;
    }
    return static_cast<const render_variables_definition*>(get_definition(group, slot));
}
