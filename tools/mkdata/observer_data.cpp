// The camera's physics constants 'obpc', which every map load reads: the
// built-in axis records, stored big-endian.
#include "demo_data.h"
#include "render/observer_constants.h"

static bool build_observer_constants()
{
    observer_constants_definition constants = *static_cast<const observer_constants_definition*>(
        get_default_definition(&observer_constants_definition_group));
    byte_swap_data(observer_constants_byte_swap.name, &constants, sizeof constants, 1,
                   observer_constants_byte_swap.codes);
    return add_demo_tag('obpc', 'obpc', "observer physics constants", &constants, sizeof constants);
}

static const bool registered = register_demo_data_builder("observer", build_observer_constants);
