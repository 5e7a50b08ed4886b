// What the tests of definitions and units share: the world fixture with the
// monster and unit groups begun, a hand-written stored melee monster of the
// test collection, its object definition and colours, a map whose unit
// palette puts two players on team 0 and one on team 1, and units placed by
// markers of the map's list with the stand-in calls counted.
#pragma once

#include "base/stand_ins.h"
#include "game/command_queues.h"
#include "game/game_data.h"
#include "game/players.h"
#include "shapes/collection_references.h"
#include "units/monster_definitions.h"
#include "units/monsters.h"
#include "units/unit_definitions.h"
#include "world/markers.h"
#include "world/objects_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace unit_tests {

using namespace object_tests;
using tag_tests::big_endian_16;
using tag_tests::put_big_endian_32;

inline void put_16(std::string& bytes, size_t at, uint16_t value)
{
    bytes.replace(at, 2, big_endian_16(value));
}

// One stored carried-unit record, laid out by hand: flags, player id, unit
// and monster tags, experience, levels, permutation, name index, 2 reserved
// bytes and the 18-byte name.
inline std::string record_bytes(uint32_t flags, uint32_t player, tag unit, tag monster,
                                int8_t experience, uint8_t levels, uint8_t permutation,
                                uint8_t name_index, const std::string& name)
{
    std::string bytes(40, '\0');
    put_big_endian_32(bytes, 0, flags);
    put_big_endian_32(bytes, 4, player);
    put_big_endian_32(bytes, 8, static_cast<uint32_t>(unit));
    put_big_endian_32(bytes, 12, static_cast<uint32_t>(monster));
    bytes[16] = static_cast<char>(experience);
    bytes[17] = static_cast<char>(levels);
    bytes[18] = static_cast<char>(permutation);
    bytes[19] = static_cast<char>(name_index);
    bytes.replace(22, name.size() < 18 ? name.size() : 18, name.substr(0, 18));
    return bytes;
}

inline constexpr tag body = 'obje';
inline constexpr tag colours = 'tcor';

// A melee kind of the test collection: still 0, walk 2, turn 1, the rest
// none; two attacks, every named reference none.
inline std::string monster_bytes()
{
    std::string bytes(1024, '\0');
    put_big_endian_32(bytes, 0, 0x00012004);  // flags
    put_big_endian_32(bytes, 4, artwork);     // collection
    for (size_t kind = 0; kind < 32; ++kind)  // sequences by kind
        put_16(bytes, 8 + 2 * kind, 0xFFFF);
    put_16(bytes, 8, 0);                      // still
    put_16(bytes, 10, 2);                     // walk
    put_16(bytes, 16, 1);                     // turn
    bytes[72 + 3] = char(0xFF);               // terrain 3 impassable (-1)
    bytes[72 + 9] = char(0x80);               // terrain 9 impassable (-128)
    bytes[72 + 4] = 0x7F;                     // terrain 4 passable
    put_16(bytes, 88, 0xBEEF);                // run-time mask, rebuilt
    put_16(bytes, 90, 51);                    // passing radius
    bytes[92 + 2] = char(200);                // speed factor of terrain 2
    put_16(bytes, 108, 3);                    // armour
    put_16(bytes, 110, 1024);                 // alert radius
    put_16(bytes, 120, 2048);                 // vision
    put_16(bytes, 124, 546);                  // turning speed
    put_16(bytes, 126, 25);                   // walking speed
    put_16(bytes, 128, 0x8000);               // mirroring
    put_16(bytes, 130, 1);                    // collision layer
    put_big_endian_32(bytes, 132, body);      // object definition
    put_16(bytes, 136, 2);                    // attack count
    put_16(bytes, 138, 0xFFFF);               // held kind
    for (size_t attack = 0; attack < 4; ++attack) {
        size_t at = 140 + 64 * attack;
        put_16(bytes, at, static_cast<uint16_t>(0x0100 + attack)); // flags
        put_16(bytes, at + 2, 0x0203);                               // skip threshold
        put_big_endian_32(bytes, at + 4, 0xFFFFFFFF);                // projectile none
        put_16(bytes, at + 8, 100);                                  // minimum range
        put_16(bytes, at + 10, 0x0A0B);                              // maximum range
        for (size_t sequence = 0; sequence < 4; ++sequence) {
            put_16(bytes, at + 12 + 8 * sequence, 1);                // mask level
            put_16(bytes, at + 14 + 8 * sequence, 0xFFFF);           // none
        }
        // Entries past the count name a sequence the collection lacks.
        put_16(bytes, at + 14, attack < 2 ? 2 : 99);
        put_16(bytes, at + 44, static_cast<uint16_t>(0x0300 + attack)); // burst
        put_16(bytes, at + 52, 30);                                      // recovery
        put_16(bytes, at + 60, 1);                                       // second flags
        put_16(bytes, at + 62, 0x1234);                                  // run time
    }
    for (size_t at : {396, 404, 416, 420, 424, 428, 432, 484, 488, 492, 516, 520, 524, 528})
        put_big_endian_32(bytes, at, 0xFFFFFFFF);
    for (size_t sound = 0; sound < 10; ++sound)
        put_big_endian_32(bytes, 444 + 4 * sound, 0xFFFFFFFF);
    put_16(bytes, 410, 6);                    // maximum ammunition
    put_16(bytes, 438, 0);                    // class
    put_16(bytes, 442, 0xFFFE);               // experience -2
    put_16(bytes, 496, 1);                    // visibility stamp
    put_16(bytes, 498, 12);                   // strength
    put_16(bytes, 502, 7);                    // cost
    bytes[504] = 7;                           // response of sound 0
    put_16(bytes, 532, 100);                  // maximum power
    put_16(bytes, 536, 0xC000);               // panic fraction
    put_16(bytes, 972, 0x5555);               // run time, rebuilt
    return bytes;
}

class Definitions : public object_tests::WorldTest
{
  protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        initialize_monsters();
        initialize_monsters_for_new_map();
        collection = load_test_artwork();
        object_definition object = default_object_definition();
        byte_swap_data(object_definition_byte_swap.name, &object, sizeof object, 1,
                       object_definition_byte_swap.codes);
        add_tag('obje', body, &object, sizeof object);
    }
    void TearDown() override
    {
        dispose_monsters();
        WorldTest::TearDown();
    }
    static int16_t load_monster(tag tag_id, const std::string& bytes)
    {
        add_tag('mons', tag_id, bytes.data(), bytes.size());
        return resolve_definition_index(&monster_definition_group, tag_id);
    }
    static void add_colours(tag collection_tag)
    {
        const rgb_color grey = {0x8000, 0x8000, 0x8000, 0};
        std::array<rgb_color, 8> first, second;
        first.fill(grey);
        second.fill({0x1000, 0x2000, 0x3000, 0});
        std::vector<uint8_t> bytes =
            write_collection_reference(collection_tag, {first, second}, 0, grey);
        add_tag('core', colours, bytes.data(), bytes.size());
    }
    static void add_unit(tag tag_id, tag monster, tag reference)
    {
        std::string bytes(128, '\0');
        put_big_endian_32(bytes, 0, static_cast<uint32_t>(monster));
        put_big_endian_32(bytes, 4, static_cast<uint32_t>(reference));
        add_tag('unit', tag_id, bytes.data(), bytes.size());
    }

    int16_t collection = -1;
};

// Team 0: captain "Dark" of the background game with his own colours and
// member "Grey"; team 1: "Light".
class UnitMarkers : public Definitions
{
  protected:
    void SetUp() override
    {
        Definitions::SetUp();
        ASSERT_NE(load_monster('mel1', monster_bytes()), -1);
        add_colours(artwork);
        add_unit('uni1', 'mel1', colours);
        palette.assign(3, marker_palette_entry{});
        for (int16_t index = 0; index < 3; ++index) {
            palette[size_t(index)].type = marker_type_unit;
            palette[size_t(index)].definition = 'uni1';
            palette[size_t(index)].team = index == 2 ? int16_t{0} : index;
        }
        set_marker_list(palette.data(), 3, nullptr, 0);
        current_game_data->game_type = 0;
        current_game_data->game_mode = game_mode_network;
        current_game_data->game_flags = 1u << 18;
        build_fixture_players(2);
    }
    // The three players, the local one by index (-1: none, as an observer).
    static void build_fixture_players(int16_t local)
    {
        player_information players[3] = {};
        const char* names[3] = {"Dark", "Grey", "Light"};
        const int16_t teams[3] = {0, 0, 1};
        for (int16_t index = 0; index < 3; ++index) {
            players[index].team = teams[index];
            players[index].player_identifier = index;
            players[index].captain_identifier = index == 1 ? 0 : index;
            std::strcpy(players[index].appearance.name, names[index]);
            players[index].appearance.primary_color = {uint16_t(0x3000 * index), 0x8000, 0, 0};
            players[index].appearance.secondary_color = {0, 0, 0x8000, 0};
        }
        players[0].flags = player_flag_background_game;
        build_players_and_teams(3, players, local);
    }
    void TearDown() override
    {
        set_marker_list(nullptr, 0, nullptr, 0);
        // The players go with the map, as the game's own shell lets them go:
        // later tests in the same program start without any.
        dispose_players_for_map();
        Definitions::TearDown();
    }
    std::vector<marker_palette_entry> palette;
};

// The fixture's map in a network game of type 3 on difficulty 1, every
// palette entry resolved and wanted: units are placed by place().
class PlacedUnits : public UnitMarkers
{
  protected:
    void SetUp() override
    {
        UnitMarkers::SetUp();
        current_game_data->difficulty = 1;
        current_game_data->game_type = 3;
        for (int16_t entry = 0; entry < 3; entry++) {
            resolve_unit_marker(&palette[size_t(entry)]);
            palette[size_t(entry)].game_type_mask = 1 << 3;
        }
    }
    // A unit of the palette entry (0, 2 team 0; 1 team 1) at a point.
    int16_t place(int16_t palette_index, world_distance x, world_distance y, angle facing = 0)
    {
        marker_data marker = {};
        marker.type = marker_type_unit;
        marker.palette_index = palette_index;
        marker.position = {x, y, 0};
        marker.facing = facing;
        marker.created_index = -1;
        const int16_t unit = new_monster(&marker);
        EXPECT_NE(get_monster(unit), nullptr);
        return unit;
    }
};

// Placed units after the planning phase, with empty command queues.
class Army : public PlacedUnits
{
  protected:
    void SetUp() override
    {
        PlacedUnits::SetUp();
        current_game_data->end_state = end_state_timed;
        reset_command_queues();
    }
    static object_data* object_of(int16_t unit)
    {
        return get_object(get_monster(unit)->object);
    }
};

// A single-player game on that map: units placed by markers kept in the
// map's marker list (so that each unit finds its marker), and the stand-in
// calls counted by function name.
class ListedUnits : public UnitMarkers
{
  protected:
    void SetUp() override
    {
        UnitMarkers::SetUp();
        resolve_unit_marker(&palette[0]);
        current_game_data->game_mode = game_mode_single_player;
        current_game_data->winner_team = -1;
        markers.reserve(64); // the marker list keeps pointing at them
        stand_in_calls().clear();
        set_stand_in_observer_for_testing(count_stand_in_call);
    }
    void TearDown() override
    {
        set_stand_in_observer_for_testing(nullptr);
        UnitMarkers::TearDown();
    }
    // A unit of the palette entry at a point, without the target its
    // creation may have found; -1 when none is made.
    int16_t place(int16_t palette_index, world_distance x, world_distance y, uint32_t flags = 0,
                  angle facing = 0)
    {
        marker_data marker = {};
        marker.type = marker_type_unit;
        marker.palette_index = palette_index;
        marker.flags = flags;
        marker.identifier = static_cast<int16_t>(1000 + markers.size());
        marker.position = {x, y, 0};
        marker.facing = facing;
        markers.push_back(marker);
        set_marker_list(palette.data(), static_cast<int32_t>(palette.size()), markers.data(),
                        static_cast<int32_t>(markers.size()));
        int16_t unit = new_monster(&markers.back());
        if (monster_data* monster = get_monster(unit))
            clear_monster_target(monster);
        return unit;
    }
    // The same at the centre of a cell.
    int16_t place_at_cell(int16_t palette_index, int32_t x, int32_t y, uint32_t flags = 0,
                          angle facing = 0)
    {
        return place(palette_index, x * 512 + 256, y * 512 + 256, flags, facing);
    }
    static std::map<std::string, int>& stand_in_calls()
    {
        static std::map<std::string, int> calls;
        return calls;
    }
    static void count_stand_in_call(const char*, const char* function)
    {
        ++stand_in_calls()[function];
    }
    std::vector<marker_data> markers;
};

} // namespace unit_tests
