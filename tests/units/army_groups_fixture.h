// What the tests of the spatial groups and the attack AI share: the units
// fixture's map with kinds of unit made to order (each its own monster and
// unit definition and palette entry) and the message log recorded.
#pragma once

#include "scripting/spatial_groups.h"
#include "units/attack_ai.h"
#include "units/monster_commands.h"
#include "units/units_fixture.h"

#include <string>
#include <vector>

namespace unit_tests {

// What a kind of unit differs in.
struct unit_kind
{
    int16_t  team;
    int16_t  monster_class = 0;
    int16_t  strength = 12;
    int16_t  reach = 700;
    int16_t  walking_speed = 25;
    uint32_t flags = 0x00012004;
};

class ArmyGroups : public ListedUnits
{
  protected:
    void SetUp() override
    {
        ListedUnits::SetUp();
        palette.reserve(64); // the marker list keeps pointing at it
        set_marker_list(palette.data(), int32_t(palette.size()), nullptr, 0);
        initialize_spatial_groups();
        initialize_spatial_groups_for_new_map();
        initialize_attack_ai();
        initialize_attack_ai_for_new_map();
        clear_attack_ai_groups();
        messages().clear();
        command_interface_procedures procedures = {};
        procedures.post_interface_message = [](int16_t, const char* text) {
            messages().push_back(text);
        };
        set_command_interface_procedures(&procedures);
    }
    void TearDown() override
    {
        set_command_interface_procedures(nullptr);
        initialize_spatial_groups_for_new_map();
        ListedUnits::TearDown();
    }
    // A new kind of unit with its own palette entry; the entry's index.
    int16_t add_kind(const unit_kind& kind)
    {
        const tag   monster = 'km00' + kinds_made, unit = 'ku00' + kinds_made;
        std::string bytes = monster_bytes();
        put_big_endian_32(bytes, 0, kind.flags);
        put_16(bytes, 126, uint16_t(kind.walking_speed));
        put_16(bytes, 438, uint16_t(kind.monster_class));
        put_16(bytes, 498, uint16_t(kind.strength));
        put_16(bytes, 500, uint16_t(kind.reach));
        EXPECT_NE(load_monster(monster, bytes), -1);
        add_unit(unit, monster, colours);
        kinds_made++;
        marker_palette_entry entry = {};
        entry.type = marker_type_unit;
        entry.definition = unit;
        entry.team = kind.team;
        palette.push_back(entry);
        resolve_unit_marker(&palette.back());
        set_marker_list(palette.data(), int32_t(palette.size()), markers.data(),
                        int32_t(markers.size()));
        return int16_t(palette.size() - 1);
    }
    // count units of the kind around a point, one world unit apart.
    std::vector<int16_t> place_many(int16_t kind, int16_t count, world_distance x, world_distance y)
    {
        std::vector<int16_t> units;
        for (int16_t n = 0; n < count; n++)
            units.push_back(place(kind, x + n % 20, y + n / 20));
        return units;
    }
    static std::vector<std::string>& messages()
    {
        static std::vector<std::string> posted;
        return posted;
    }
    static std::vector<const spatial_group*> groups()
    {
        std::vector<const spatial_group*> list;
        for (const spatial_group* group = first_spatial_group; group; group = group->next)
            list.push_back(group);
        return list;
    }
    static std::vector<const spatial_supergroup*> supergroups()
    {
        std::vector<const spatial_supergroup*> list;
        for (const spatial_supergroup* group = first_spatial_supergroup; group; group = group->next)
            list.push_back(group);
        return list;
    }
    int32_t kinds_made = 0;
};

} // namespace unit_tests
