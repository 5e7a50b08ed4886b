// The world fixture with the demo installation's map 'thkm' loaded as a game
// loads it: strings, media, mesh, models, model animations and effects,
// scenery, the wind, and every marker placed.
#pragma once

#include "world/artifacts.h"
#include "world/lightning.h"
#include "world/mesh_effects.h"
#include "objects_fixture.h"

#include "game/players.h"
#include "platform/zorv_paths.h"
#include "sound/sound_sources.h"
#include "support/demo_installation.h"
#include "support/environment.h"
#include "tags/string_lists.h"
#include "tags/tag_file_opening.h"
#include "world/connectors.h"
#include "world/markers.h"
#include "world/media.h"
#include "world/model_animations.h"
#include "world/models.h"

#include <gtest/gtest.h>

namespace object_tests {

class DemoMapTest : public WorldTest
{
  protected:
    scoped_environment_variable demo{"VOSK2_DATA", get_demo_installation().c_str()};

    void SetUp() override
    {
        WorldTest::SetUp();
        set_mesh_for_writing(nullptr, nullptr, nullptr);
        zorv_initpaths("vosk2");
        ASSERT_TRUE(open_tag_files(-1));
        register_string_definitions();
        register_definition_group(&media_definition_group);
        initialize_mesh();
        initialize_markers(nullptr);
        initialize_models();
        initialize_models_for_new_map();
        start_scenery_modules();
        // The bombs' group starts a shock wave; the staff item names its
        // artifact, whose attack rides a bolt.
        initialize_mesh_effects();
        initialize_mesh_effects_for_new_map();
        initialize_lightning();
        initialize_lightning_for_new_map();
        register_artifact_definitions();
        begin_definition_group(&artifact_definition_group);
        begin_string_definitions();
        begin_definition_group(&media_definition_group);
        initialize_connectors();
        initialize_connectors_for_new_map();
        set_team_count_for_testing(2);
        ASSERT_TRUE(initialize_mesh_for_new_map('thkm'));
        allocate_sound_sources();
        initialize_sound_sources_for_new_map();
        ASSERT_TRUE(initialize_wind_for_new_map(get_mesh_wind_tag()));
        reset_markers();
        place_markers_for_new_map();
        place_connectors_for_new_map();
    }

    void TearDown() override
    {
        end_definition_group(&artifact_definition_group);
        dispose_lightning_for_map();
        dispose_mesh_effects_for_map();
        dispose_model_animations();
        dispose_sound_sources();
        stop_scenery_modules();
        dispose_models();
        dispose_connectors_for_map();
        dispose_mesh();
        end_definition_group(&media_definition_group);
        dispose_string_definitions();
        set_team_count_for_testing(0);
        WorldTest::TearDown();
    }
};

} // namespace object_tests
