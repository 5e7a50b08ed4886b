// Demo formations: the names of the ten formations, and the map's own
// definition 'info', tighter than the built-in one, so that the layouts a
// game uses come from the data.
#include <cstring>

#include "base/byte_swapping.h"
#include "demo_data.h"
#include "units/formations.h"

// One name a line: the string list drops empty lines, so none is empty.
static const char formation_names[] = "Line\n"
                                      "Long line\n"
                                      "Open line\n"
                                      "Staggered ranks\n"
                                      "Square\n"
                                      "Scatter\n"
                                      "Arc\n"
                                      "Wide arc\n"
                                      "Wedge\n"
                                      "Circle\n";

static bool build_formations()
{
    formation_definition definition = {
        {4, 512, 6, 576, 4, 896, 3, 896, 576, 704, 384, 1280, 640, 16384, 21845, 256, 448, 448, 640},
        0};
    byte_swap_data(formation_definition_byte_swap.name, &definition, sizeof definition, 1,
                   formation_definition_byte_swap.codes);
    return add_demo_tag('stli', 'infn', "formation names", formation_names,
                        static_cast<int32_t>(std::strlen(formation_names))) &&
           add_demo_tag('form', 'info', "formations", &definition, sizeof definition);
}

static const bool registered = register_demo_data_builder("formations", build_formations);
