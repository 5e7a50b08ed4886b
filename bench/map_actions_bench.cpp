// Map actions: unpacking and resolving a full block (1024 actions sharing
// nearly 64 KB of parameters) beside a plain copy of the same bytes, and
// parameter searches that each follow one link; a pass over 1024 due
// actions.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "base/errors.h"
#include "base/machine.h"
#include "base/memory_blocks.h"
#include "game/game_data.h"
#include "scripting/map_actions.h"

namespace {

// 1024 actions, each with an empty name, three integers, a link to the next
// action and a point (60 KB in all): packed once, in stored order.
std::vector<uint8_t> make_full_block(int32_t* count)
{
    static bool started = false;
    if (!started) {
        read_system_version();
        initialize_errors("Vosk II");
        initialize_map_actions();
        started = true;
    }
    initialize_map_actions_for_new_map();
    std::vector<int16_t> actions;
    for (int16_t n = 0; n < maximum_map_actions; n++)
        actions.push_back(new_map_action(-1));
    const int32_t       integers[3] = {1, 2, 3};
    const world_point2d point = {512, 512};
    for (int16_t n = 0; n < maximum_map_actions; n++) {
        const int16_t next = int16_t(get_map_action_identifier(actions[size_t((n + 1) % 1024)]));
        set_map_action_name(actions[size_t(n)], "");
        set_map_action_parameter(actions[size_t(n)], 'ints', map_action_parameter_integer, 3, integers);
        set_map_action_parameter(actions[size_t(n)], 'link', map_action_parameter_action_identifier, 1, &next);
        set_map_action_parameter(actions[size_t(n)], 'pnt2', map_action_parameter_world_point2d, 1, &point);
    }
    int32_t size = 0;
    void*   packed = pack_map_actions(count, &size);
    std::vector<uint8_t> block(static_cast<uint8_t*>(packed), static_cast<uint8_t*>(packed) + size);
    free_block(packed);
    dispose_map_actions();
    return block;
}

} // namespace

static void BM_UnpackAndResolveAFullBlock(benchmark::State& state)
{
    int32_t              count = 0;
    std::vector<uint8_t> stored = make_full_block(&count);
    std::vector<uint8_t> block(stored.size());
    for (auto _ : state) {
        std::memcpy(block.data(), stored.data(), block.size());
        initialize_map_actions_for_new_map();
        unpack_map_actions(count, int32_t(block.size()), block.data(), true);
        resolve_map_action_parameters();
        dispose_map_actions();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stored.size()));
}
BENCHMARK(BM_UnpackAndResolveAFullBlock);

static void BM_MemcpyOfTheBlock(benchmark::State& state)
{
    int32_t              count = 0;
    std::vector<uint8_t> stored = make_full_block(&count);
    std::vector<uint8_t> block(stored.size());
    for (auto _ : state) {
        std::memcpy(block.data(), stored.data(), block.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stored.size()));
}
BENCHMARK(BM_MemcpyOfTheBlock);

// 1024 searches, each finding the point of the action its link names.
static void BM_1024SearchesThroughOneLink(benchmark::State& state)
{
    int32_t              count = 0;
    std::vector<uint8_t> block = make_full_block(&count);
    initialize_map_actions_for_new_map();
    unpack_map_actions(count, int32_t(block.size()), block.data(), true);
    for (auto _ : state) {
        int32_t found = 0;
        for (int16_t action = 0; action < count; action++) {
            map_action_parameter_search    search;
            map_action_parameter_reference parameter;
            begin_map_action_parameter_search(&search, action, 0, 'pnt2',
                                              map_action_parameter_world_point2d);
            next_map_action_parameter(&search, &parameter);
            found += next_map_action_parameter(&search, &parameter);
        }
        benchmark::DoNotOptimize(found);
    }
    dispose_map_actions();
}
BENCHMARK(BM_1024SearchesThroughOneLink);

// A pass of the engine over 1024 due actions, each an 'acli' with an empty
// list and a link to the next; they never expire and repeat without delay.
static void BM_PassOver1024DueActions(benchmark::State& state)
{
    int32_t              count = 0;
    std::vector<uint8_t> block = make_full_block(&count);
    if (!current_game_data)
        allocate_game_data();
    current_game_data->game_mode = game_mode_single_player;
    current_game_data->game_time = 0;
    initialize_map_actions_for_new_map();
    for (int16_t n = 0; n < maximum_map_actions; n++)
        new_map_action(-1);
    for (int16_t n = 0; n < maximum_map_actions; n++) {
        const int16_t next = int16_t(get_map_action_identifier(int16_t((n + 1) % 1024)));
        set_map_action_parameter(n, 'link', map_action_parameter_action_identifier, 1, &next);
        set_map_action_parameter(n, 'acti', map_action_parameter_action_identifier, 0, nullptr);
        map_action* action = get_map_action(n);
        action->proc_tag = 'acli';
        action->expiration_mode = map_action_never_expires;
        action->flags = map_action_flag_initially_active | map_action_flag_no_delay_on_activation |
                        map_action_flag_no_delay_on_repeat;
    }
    update_map_actions(); // the first pass activates them
    for (auto _ : state)
        update_map_actions();
    dispose_map_actions();
}
BENCHMARK(BM_PassOver1024DueActions);
