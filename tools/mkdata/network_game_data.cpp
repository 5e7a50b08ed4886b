// The network game's reasons why no protocol can be used, 'innu'; the main
// menu shows the first one when it offers no network game.
#include <cstring>

#include "demo_data.h"

static bool build_network_game_texts()
{
    static const char unusable_reasons[] =
        "No network protocol is available: the TCP/IP module could not be started.\n"
        "The network module failed to load.\n";
    return add_demo_tag('stli', 'innu', "network unavailable reasons", unusable_reasons,
                        static_cast<int32_t>(std::strlen(unusable_reasons)));
}

static const bool registered =
    register_demo_data_builder("network game texts", build_network_game_texts);
