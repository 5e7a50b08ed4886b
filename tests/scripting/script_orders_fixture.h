// What the tests of the procedures that order units share: the army fixture
// with map actions set up, every command run recorded with its issuer, and
// actions made with parameters in one call.
#pragma once

#include "base/byte_swapping.h"
#include "scripting/map_actions.h"
#include "units/army_groups_fixture.h"
#include "units/monster_commands.h"
#include "units/monsters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace unit_tests {

// A command as run: its type, issuer, fixed block and the lists after it.
struct recorded_command
{
    int32_t                    type;
    // The identifier of the action that gave the order, to compare with issuer_of.
    int32_t                    issuer;
    // Raw bytes, still big-endian, to be read with block_word or read_be32. It stays empty for
    // types that record does not take apart.
    std::vector<uint8_t>       block;
    std::vector<int16_t>       units;   // identifiers
    std::vector<int16_t>       targets; // attack: identifiers
    std::vector<world_point2d> points;  // movement: waypoints
};

// The result carries the sign: the bytes FF FE give -2.
inline int32_t read_be16(const uint8_t* p)
{
    return int16_t(uint16_t(p[0] << 8 | p[1]));
}

inline int32_t read_be32(const uint8_t* p)
{
    // The bytes are widened to unsigned before the shift, since a first byte of 0x80 or more
    // shifted by 24 would overflow an int.
    return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
}

class ScriptOrders : public ArmyGroups
{
  protected:
    void SetUp() override
    {
        ArmyGroups::SetUp();
        initialize_map_actions();
        initialize_map_actions_for_new_map();
        // Both lists outlive a single test, so what the last one left is cleared before the
        // observers start to fill them.
        recorded().clear();
        diagnostics().clear();
        set_monster_command_observer_for_testing(record);
        set_map_action_debug_observer_for_testing(
            [](const char* text) { diagnostics().push_back(text); });
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the observers are removed first, so nothing is recorded while
        // the actions are disposed of.
        set_map_action_debug_observer_for_testing(nullptr);
        set_monster_command_observer_for_testing(nullptr);
        dispose_map_actions();
        ArmyGroups::TearDown();
    }
    // A static inside a function, because record is called without a fixture object and still has
    // to reach the list.
    static std::vector<recorded_command>& recorded()
    {
        static std::vector<recorded_command> commands;
        return commands;
    }
    static std::vector<std::string>& diagnostics()
    {
        static std::vector<std::string> texts;
        return texts;
    }
    // Copies the command while it is being run, so tests can read it afterwards. The layout is the
    // header, a fixed block whose size depends on the type, then lists that begin with a 16-bit
    // count.
    static void record(const command_header* command, int32_t issuer)
    {
        const uint8_t*   bytes = reinterpret_cast<const uint8_t*>(command);
        recorded_command entry = {command->type, issuer, {}, {}, {}, {}};
        size_t           block = 0;
        switch (command->type) {
        case monster_command_general: block = 4; break;
        case monster_command_movement: block = 8; break;
        case monster_command_attack: block = 2; break;
        case monster_command_attack_location: block = 16; break;
        case monster_command_pick_up: block = 8; break;
        // The layout of other types is not known here, so just the type and issuer are kept.
        default: recorded().push_back(entry); return;
        }
        const uint8_t* p = bytes + sizeof(command_header);
        entry.block.assign(p, p + block);
        p += block;
        for (int32_t n = read_be16(p), i = 0; i < n; i++)
            entry.units.push_back(int16_t(read_be16(p + 2 + 2 * i)));
        // Steps over the count and the units to the second list: three units take 2 + 6 = 8 bytes.
        p += 2 + 2 * entry.units.size();
        if (command->type == monster_command_movement) {
            // A point is two 32-bit values, so the second one starts 10 bytes after the count's
            // own start.
            for (int32_t n = read_be16(p), i = 0; i < n; i++)
                entry.points.push_back({read_be32(p + 2 + 8 * i), read_be32(p + 6 + 8 * i)});
        } else if (command->type == monster_command_attack) {
            for (int32_t n = read_be16(p), i = 0; i < n; i++)
                entry.targets.push_back(int16_t(read_be16(p + 2 + 2 * i)));
        }
        recorded().push_back(entry);
    }
    // The offset is in bytes, not words, and must leave two bytes within the recorded block.
    static int32_t block_word(const recorded_command& command, size_t offset)
    {
        return read_be16(command.block.data() + offset);
    }
    // A new action running the procedure of that tag.
    static int16_t make_action(tag proc)
    {
        const int16_t action = new_map_action(-1);
        EXPECT_NE(action, -1);
        set_map_action_proc_tag(action, proc);
        return action;
    }
    // A failed assertion leaves this function but not the test that called it. An empty list is
    // passed as a null pointer with a count of 0.
    template <typename T>
    static void put(int16_t action, tag name, int16_t type, const std::vector<T>& values)
    {
        ASSERT_TRUE(set_map_action_parameter(action, name, type, int16_t(values.size()),
                                             values.empty() ? nullptr : values.data()));
    }
    static void put_flag(int16_t action, tag name)
    {
        const int8_t one = 1;
        ASSERT_TRUE(set_map_action_parameter(action, name, map_action_parameter_flag, 1, &one));
    }
    // Tests hold units by index while parameters hold identifiers, so the list is converted here.
    static void put_units(int16_t action, tag name, const std::vector<int16_t>& units)
    {
        put(action, name, map_action_parameter_monster_identifier, identifiers_of(units));
    }
    static std::vector<int16_t> identifiers_of(const std::vector<int16_t>& units)
    {
        std::vector<int16_t> identifiers;
        for (int16_t unit : units)
            identifiers.push_back(int16_t(get_monster(unit)->identifier));
        return identifiers;
    }
    static int32_t issuer_of(int16_t action)
    {
        return int32_t(get_map_action_identifier(action));
    }
};

} // namespace unit_tests
