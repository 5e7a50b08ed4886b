/*
 * Answers the artwork calls without loading or building anything: each function announces its own
 * name through announce_stand_in_call and returns a fixed result. The two tag lookups give -1 for
 * NONE_TAG and 0 for another tag, the yes/no functions report success, and the remap table is
 * null, meaning none. No state is kept, so the calls may come in whatever order.
 */
#include "world/mesh_artwork.h"

#include "base/stand_ins.h"

int16_t load_mesh_collection(tag collection)
{
    announce_stand_in_call("mesh_artwork", "load_mesh_collection");
    return collection == NONE_TAG ? -1 : 0;
}

bool add_mesh_landscape_shading_table(int16_t, const mesh_header*)
{
    announce_stand_in_call("mesh_artwork", "add_mesh_landscape_shading_table");
    return true;
}

void set_mesh_sprite_tint(const mesh_header*)
{
    announce_stand_in_call("mesh_artwork", "set_mesh_sprite_tint");
}

bool build_mesh_media_coverage(int16_t*, int32_t, int16_t, int16_t, int16_t)
{
    announce_stand_in_call("mesh_artwork", "build_mesh_media_coverage");
    return true;
}

void dispose_mesh_media_coverage()
{
    announce_stand_in_call("mesh_artwork", "dispose_mesh_media_coverage");
}

int16_t resolve_media_collection_reference(tag reference)
{
    announce_stand_in_call("mesh_artwork", "resolve_media_collection_reference");
    return reference == NONE_TAG ? -1 : 0;
}

bool add_media_shading_table(int16_t, const media_definition*)
{
    announce_stand_in_call("mesh_artwork", "add_media_shading_table");
    return true;
}

const uint8_t* get_mesh_landscape_remap_table(int16_t)
{
    announce_stand_in_call("mesh_artwork", "get_mesh_landscape_remap_table");
    return nullptr;
}
