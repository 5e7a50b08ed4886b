// The demo hut: its collection (8-bit wall, roof and lattice textures, a
// 16-bit pane with alpha, a hue change on the wall colours) with a reference
// of two permutations, the geometry 'hut ' (four walls, a two-slope roof
// with gables, a double-sided lattice and a blended pane in front of the
// front wall; anchor at the floor's centre) and the model 'hut ' that stands
// it on 2 × 2 cells. On the demo map one hut stands at the foot of the hill
// where the rock rolls, one turned a quarter in the pond.
#include <cstring>
#include <vector>

#include "base/byte_swapping.h"
#include "shapes/bitmaps.h"
#include "collection_writer.h"
#include "demo_data.h"
#include "map_markers.h"
#include "world/mesh.h"
#include "world/models.h"

static constexpr tag hut = 'hut ';

// The huts of the demo map; each position is a grid corner, the floor's
// centre.
struct demo_hut
{
    world_point3d position;
    angle         yaw;
    int16_t       permutation;
};
static constexpr demo_hut demo_huts[] = {
    {{56 * 512, 51 * 512, 256}, 0x4000, 0}, // at the foot of the hill
    {{18 * 512, 18 * 512, 120}, 0x8000, 1}, // in the pond, turned a quarter
};
static constexpr angle upright_pitch = 0xC000;

// ---- Artwork ----

enum : int16_t
{
    wall_sequence = 0,
    roof_sequence = 1,
    lattice_sequence = 2,
    pane_sequence = 3
};

static written_bitmap plain_texture(const char* name, int16_t side, int16_t pixel_format,
                                    uint16_t flags, uint32_t (*texel)(int32_t x, int32_t y))
{
    written_bitmap bitmap = {name, side, side, pixel_format, flags, false, {}};
    for (int32_t y = 0; y < side; y++)
        for (int32_t x = 0; x < side; x++)
            bitmap.pixels.push_back(texel(x, y));
    return bitmap;
}

static written_sequence texture_sequence(const char* name, int16_t instance)
{
    written_sequence sequence = {};
    sequence.name = name;
    sequence.scale = 0x10000;
    sequence.views = 1;
    sequence.ticks_per_frame = 1;
    sequence.sounds = {NONE_TAG, NONE_TAG, NONE_TAG};
    sequence.frames.push_back({-1, {instance}});
    return sequence;
}

static bool build_hut_artwork()
{
    written_collection collection = {};
    // 1-2 wall planks (recoloured per permutation), 3-4 roof, 5 lattice, 6
    // pane glass.
    collection.colors = {{0, 0, 0, 0},
                         {0x9000, 0x6000, 0x3000, 0},
                         {0x7000, 0x4800, 0x2000, 0},
                         {0x8000, 0x2000, 0x1800, 0},
                         {0x6000, 0x1800, 0x1000, 0},
                         {0xD000, 0xC000, 0x9000, 0},
                         {0x8000, 0xC000, 0xF000, 0}};
    written_hue_change change = {};
    change.hue_start = 0x0800;
    change.hue_end = 0x1800;
    change.color_set[0] = 0x06; // colours 1 and 2
    collection.hue_changes = {change};
    collection.bitmaps = {
        plain_texture("wall", 32, pixel_format_8_index, 0,
                      [](int32_t, int32_t y) { return y % 8 == 7 ? 2u : 1u; }),
        plain_texture("roof", 32, pixel_format_8_index, 0,
                      [](int32_t x, int32_t y) { return (x + y) % 4 == 0 ? 4u : 3u; }),
        plain_texture("lattice", 16, pixel_format_8_index, 0,
                      [](int32_t x, int32_t y) { return x % 4 == 0 || y % 4 == 0 ? 5u : 0u; }),
        plain_texture("pane", 16, pixel_format_16_alpha_index, 0x08,
                      [](int32_t x, int32_t) { return (x < 8 ? 0x800u : 0x400u) | 6u; }),
    };
    for (int16_t n = 0; n < 4; n++)
        collection.instances.push_back({0, 0, 0, 0, 0, n});
    collection.sequences = {texture_sequence("wall", 0), texture_sequence("roof", 1),
                            texture_sequence("lattice", 2), texture_sequence("pane", 3)};
    std::array<rgb_color, 8> brown, grey;
    brown.fill({0x9000, 0x6000, 0x3000, 0});
    grey.fill({0x8000, 0x8000, 0x7800, 0});
    return add_demo_collection(hut, "hut", collection) &&
           add_demo_collection_reference(
               hut, "hut", write_collection_reference(hut, {brown, grey}, 0, {0, 0, 0, 0}));
}

// ---- Geometry ----

// Materials, in their sequences' order.
enum : int16_t
{
    wall_material = 0,
    roof_material = 1,
    lattice_material = 2,
    pane_material = 3,
    hut_material_count = 4
};

// Vertices: the floor's corners shape the ground; the walls stand 32 in
// from them so that the panels in front of the front wall stay inside the
// 2 × 2 cells.
static const short_point3d hut_vertices[] = {
    {0, 0, 0},       {1024, 0, 0},     {1024, 1024, 0},  {0, 1024, 0},       // 0-3 floor
    {32, 32, 0},     {992, 32, 0},     {992, 992, 0},    {32, 992, 0},       // 4-7 wall feet
    {32, 32, 512},   {992, 32, 512},   {992, 992, 512},  {32, 992, 512},     // 8-11 eaves
    {32, 512, 768},  {992, 512, 768},                                        // 12-13 ridge
    {96, 16, 64},    {448, 16, 64},    {448, 16, 448},   {96, 16, 448},      // 14-17 lattice
    {576, 24, 192},  {928, 24, 192},   {928, 24, 448},   {576, 24, 448},     // 18-21 pane
};
static constexpr int16_t hut_vertex_count = sizeof hut_vertices / sizeof hut_vertices[0];

// A quad a-b-c-d listed clockwise as seen from the side its normal (a 1.14
// unit vector) points to, as two triangles a-b-c and a-c-d.
struct hut_quad
{
    int16_t  corners[4];
    vector3d normal;
    int16_t  material;
    int16_t  flags;
};

static const hut_quad hut_quads[] = {
    {{4, 8, 9, 5}, {0, -16384, 0}, wall_material, 0},            // front wall
    {{5, 9, 10, 6}, {16384, 0, 0}, wall_material, 0},            // right wall
    {{6, 10, 11, 7}, {0, 16384, 0}, wall_material, 0},           // back wall
    {{7, 11, 8, 4}, {-16384, 0, 0}, wall_material, 0},           // left wall
    {{8, 12, 13, 9}, {0, -7710, 14456}, roof_material, 0},       // south slope
    {{11, 10, 13, 12}, {0, 7710, 14456}, roof_material, 0},      // north slope
    {{14, 17, 16, 15}, {0, -16384, 0}, lattice_material, 0x02},  // lattice, both sides drawn
    {{18, 21, 20, 19}, {0, -16384, 0}, pane_material, 0x01},     // pane, blended
};
// The gables: triangles under the ridge's ends.
static const hut_quad hut_gables[] = {
    {{8, 11, 12, -1}, {-16384, 0, 0}, wall_material, 0},
    {{9, 13, 10, -1}, {16384, 0, 0}, wall_material, 0},
};

static void put16(std::vector<uint8_t>& bytes, size_t at, int32_t value)
{
    write_big_endian_16(&bytes[at], static_cast<uint16_t>(value));
}

static void put32(std::vector<uint8_t>& bytes, size_t at, int32_t value)
{
    write_big_endian_32(&bytes[at], static_cast<uint32_t>(value));
}

// Texture corners of a quad's a, b, c, d: the texture covers it once.
static constexpr uint16_t texture_ends[4][2] = {{0xFFFF, 0}, {0, 0}, {0, 0xFFFF}, {0xFFFF, 0xFFFF}};

static void put_surface(std::vector<uint8_t>& data, size_t at, const hut_quad& quad,
                        const int16_t (&corners)[3], const int16_t (&texture)[3],
                        int16_t drawn_after)
{
    const short_point3d& first = hut_vertices[corners[0]];
    int32_t constant = -(first.x * quad.normal.i + first.y * quad.normal.j + first.z * quad.normal.k);
    put16(data, at, quad.flags);
    put16(data, at + 2, quad.normal.i);
    put16(data, at + 4, quad.normal.j);
    put16(data, at + 6, quad.normal.k);
    put32(data, at + 8, constant);
    put16(data, at + 12, drawn_after);
    put16(data, at + 26, quad.material);
    for (int32_t k = 0; k < 3; k++) {
        put16(data, at + 28 + 8 * size_t(k), texture_ends[texture[k]][0]);
        put16(data, at + 30 + 8 * size_t(k), texture_ends[texture[k]][1]);
        put16(data, at + 32 + 8 * size_t(k), corners[k]);
    }
}

static bool build_hut_geometry()
{
    constexpr int16_t quad_count = sizeof hut_quads / sizeof hut_quads[0];
    constexpr int16_t surface_count = quad_count * 2 + 2;
    // The pane is drawn after the front wall's two triangles behind it.
    const int16_t dependencies[] = {0, 1, -1};
    constexpr int16_t dependency_count = sizeof dependencies / sizeof dependencies[0];
    const size_t materials_at = 0, vertices_at = materials_at + 64 * hut_material_count;
    const size_t surfaces_at = (vertices_at + 6 * size_t(hut_vertex_count) + 3) & ~size_t(3);
    const size_t dependencies_at = surfaces_at + 64 * size_t(surface_count);
    const size_t data_size = dependencies_at + 2 * size_t(dependency_count);
    std::vector<uint8_t> tag_bytes(128 + data_size, 0);
    std::vector<uint8_t> data(data_size, 0);

    for (int16_t m = 0; m < hut_material_count; m++)
        put16(data, materials_at + 64 * size_t(m) + 32, m); // its sequence
    for (int16_t v = 0; v < hut_vertex_count; v++) {
        put16(data, vertices_at + 6 * size_t(v), hut_vertices[v].x);
        put16(data, vertices_at + 6 * size_t(v) + 2, hut_vertices[v].y);
        put16(data, vertices_at + 6 * size_t(v) + 4, hut_vertices[v].z);
    }
    size_t at = surfaces_at;
    for (const hut_quad& quad : hut_quads) {
        int16_t drawn_after = quad.material == pane_material ? 0 : -1;
        const int16_t(&c)[4] = quad.corners;
        put_surface(data, at, quad, {c[0], c[1], c[2]}, {0, 1, 2}, drawn_after);
        put_surface(data, at + 64, quad, {c[0], c[2], c[3]}, {0, 2, 3}, drawn_after);
        at += 128;
    }
    for (const hut_quad& gable : hut_gables) {
        const int16_t(&c)[4] = gable.corners;
        put_surface(data, at, gable, {c[0], c[1], c[2]}, {0, 1, 2}, -1);
        at += 64;
    }
    for (int16_t n = 0; n < dependency_count; n++)
        put16(data, dependencies_at + 2 * size_t(n), dependencies[n]);

    put32(tag_bytes, 4, hut);                                   // collection reference
    put16(tag_bytes, 8, hut_material_count);
    put16(tag_bytes, 10, hut_vertex_count);
    put16(tag_bytes, 12, surface_count);
    put16(tag_bytes, 14, dependency_count);
    put16(tag_bytes, 16, 512), put16(tag_bytes, 18, 512);       // anchor
    put32(tag_bytes, 28, int32_t(materials_at)), put32(tag_bytes, 32, 64 * hut_material_count);
    put32(tag_bytes, 40, int32_t(vertices_at)), put32(tag_bytes, 44, 6 * hut_vertex_count);
    put32(tag_bytes, 52, int32_t(surfaces_at)), put32(tag_bytes, 56, 64 * surface_count);
    put32(tag_bytes, 64, int32_t(dependencies_at)), put32(tag_bytes, 68, 2 * dependency_count);
    put32(tag_bytes, 76, 128), put32(tag_bytes, 80, int32_t(data_size));
    put16(tag_bytes, 94, 1024), put16(tag_bytes, 96, 1024), put16(tag_bytes, 98, 768); // box
    std::memcpy(&tag_bytes[128], data.data(), data_size);
    return add_demo_tag('geom', hut, "hut", tag_bytes.data(), int32_t(tag_bytes.size()));
}

// ---- Model ----

static bool build_hut_model()
{
    const size_t vertex_flags_at = 0, permutations_at = 4 * size_t(hut_vertex_count);
    const size_t cells_at = permutations_at + 2 * 64, data_size = cells_at + 4 * 8;
    std::vector<uint8_t> bytes(64 + data_size, 0);
    put32(bytes, 4, hut);
    put16(bytes, 10, hut_vertex_count);
    put16(bytes, 12, 2);                                        // permutations
    put16(bytes, 14, 4);                                        // model cells
    put32(bytes, 16, int32_t(vertex_flags_at)), put32(bytes, 20, 4 * hut_vertex_count);
    put32(bytes, 28, int32_t(permutations_at)), put32(bytes, 32, 128);
    put32(bytes, 40, int32_t(cells_at)), put32(bytes, 44, 32);
    put32(bytes, 52, 64), put32(bytes, 56, int32_t(data_size));
    uint8_t* data = &bytes[64];
    for (int16_t v = 0; v < 4; v++)                             // the floor's corners
        write_big_endian_32(data + vertex_flags_at + 4 * size_t(v), model_vertex_shapes_ground);
    for (int16_t p = 0; p < 2; p++) {
        uint8_t* permutation = data + permutations_at + 64 * size_t(p);
        write_big_endian_16(permutation, static_cast<uint16_t>(p));
        for (int16_t m = 0; m < hut_material_count; m++)
            permutation[2 + m] = 0;                             // view 0 of each sequence
        std::memset(permutation + 2 + hut_material_count, 255,
                    size_t(maximum_model_materials - hut_material_count));
    }
    for (int16_t n = 0; n < 4; n++) {                           // the floor's cells
        uint8_t* cell = data + cells_at + 8 * size_t(n);
        write_big_endian_16(cell, static_cast<uint16_t>(n % 2));
        write_big_endian_16(cell + 2, static_cast<uint16_t>(n / 2));
        cell[4] = model_cell_wall_terrain;
    }
    return add_demo_tag('mode', hut, "hut", bytes.data(), int32_t(bytes.size()));
}

static bool build_demo_models()
{
    return build_hut_artwork() && build_hut_geometry() && build_hut_model();
}

static const bool registered = register_demo_data_builder("models", build_demo_models);

// ---- On the demo map ----

void add_model_markers(std::vector<marker_palette_entry>* palette,
                       std::vector<marker_data>* markers)
{
    int16_t entry_index = 0;
    for (const marker_palette_entry& entry : *palette)
        entry_index = static_cast<int16_t>(entry_index + (entry.type == marker_type_model));
    marker_palette_entry entry = {};
    entry.type = marker_type_model;
    entry.definition = hut;
    entry.game_type_mask = -1;
    palette->push_back(entry);
    for (const demo_hut& placed : demo_huts) {
        marker_data marker = {};
        marker.type = marker_type_model;
        marker.palette_index = entry_index;
        marker.position = placed.position;
        marker.facing = placed.yaw;
        marker.elevation = upright_pitch;
        std::memcpy(marker.user_data, &placed.permutation, sizeof placed.permutation);
        markers->push_back(marker);
    }
}

void stand_demo_huts(mesh_cell* cells, int32_t width, bool standing)
{
    for (const demo_hut& placed : demo_huts) {
        const int32_t x = placed.position.x >> mesh_cell_shift;
        const int32_t y = placed.position.y >> mesh_cell_shift;
        for (int32_t dy = -1; dy <= 1; dy++)
            for (int32_t dx = -1; dx <= 1; dx++) {
                mesh_cell* cell = &cells[size_t(x + dx + (y + dy) * width)];
                // The floor's corners, where the hut sets the ground.
                if (dx != 0 && dy != 0)
                    cell->height = static_cast<int16_t>(placed.position.z);
                // The box's cells: claimed while it stands, and reflective
                // where the hut stands in water.
                if (dx <= 0 && dy <= 0) {
                    cell->model_index = standing ? 0 : -1;
                    if (get_cell_flags(cell) & cell_flags_under_media)
                        set_cell_flags(cell, get_cell_flags(cell) | cell_flag_reflective);
                }
            }
    }
}
