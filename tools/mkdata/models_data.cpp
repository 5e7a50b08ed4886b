// The demo hut: its collection (8-bit wall, roof and lattice textures, a
// 16-bit pane with alpha, a hue change on the wall colours) with a reference
// of two permutations, the geometry 'hut ' (four walls, a two-slope roof
// with gables, a double-sided lattice and a blended pane in front of the
// front wall; anchor at the floor's centre) and the model 'hut ' that stands
// it on 2 × 2 cells. Beside it the gate of the same planks, closed (its cells
// impassable) and open, a geometry and a model each. On the demo map one hut
// stands at the foot of the hill where the rock rolls, one turned a quarter
// in the pond.
#include <cstring>
#include <iterator>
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
    collection.sequences = {single_frame_sequence("wall", 0), single_frame_sequence("roof", 1),
                            single_frame_sequence("lattice", 2), single_frame_sequence("pane", 3)};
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
static constexpr int16_t hut_ground_vertices = 4; // the floor's corners

// A quad a-b-c-d listed clockwise as seen from the side its normal (a 1.14
// unit vector) points to, as two triangles a-b-c and a-c-d; d = -1 makes it
// the triangle a-b-c. Blended surfaces are drawn after the geometry's first
// drawn-after list.
struct demo_quad
{
    int16_t  corners[4];
    vector3d normal;
    int16_t  material;
    int16_t  flags;
};

static const demo_quad hut_quads[] = {
    {{4, 8, 9, 5}, {0, -16384, 0}, wall_material, 0},            // front wall
    {{5, 9, 10, 6}, {16384, 0, 0}, wall_material, 0},            // right wall
    {{6, 10, 11, 7}, {0, 16384, 0}, wall_material, 0},           // back wall
    {{7, 11, 8, 4}, {-16384, 0, 0}, wall_material, 0},           // left wall
    {{8, 12, 13, 9}, {0, -7710, 14456}, roof_material, 0},       // south slope
    {{11, 10, 13, 12}, {0, 7710, 14456}, roof_material, 0},      // north slope
    {{14, 17, 16, 15}, {0, -16384, 0}, lattice_material, 0x02},  // lattice, both sides drawn
    {{18, 21, 20, 19}, {0, -16384, 0}, pane_material, 0x01},     // pane, blended
    {{8, 11, 12, -1}, {-16384, 0, 0}, wall_material, 0},         // gables under the ridge
    {{9, 13, 10, -1}, {16384, 0, 0}, wall_material, 0},
};

// The gate: two posts across the middle of its 2 × 2 cells and two leaves
// between them, of the hut's wall planks. Closed, the leaves span the gap;
// open, each has swung a quarter on its post's hinge.
static const short_point3d closed_gate_vertices[] = {
    {0, 512, 0},    {0, 512, 576},   {64, 512, 576},   {64, 512, 0},     // 0-3 left post
    {960, 512, 0},  {960, 512, 576}, {1024, 512, 576}, {1024, 512, 0},   // 4-7 right post
    {64, 512, 32},  {64, 512, 480},  {512, 512, 480},  {512, 512, 32},   // 8-11 left leaf
    {512, 512, 32}, {512, 512, 480}, {960, 512, 480},  {960, 512, 32},   // 12-15 right leaf
};
static const short_point3d open_gate_vertices[] = {
    {0, 512, 0},    {0, 512, 576},   {64, 512, 576},   {64, 512, 0},     // 0-3 left post
    {960, 512, 0},  {960, 512, 576}, {1024, 512, 576}, {1024, 512, 0},   // 4-7 right post
    {64, 512, 32},  {64, 512, 480},  {64, 960, 480},   {64, 960, 32},    // 8-11 left leaf
    {960, 960, 32}, {960, 960, 480}, {960, 512, 480},  {960, 512, 32},   // 12-15 right leaf
};
static constexpr int16_t gate_vertex_count = 16;
static_assert(std::size(closed_gate_vertices) == gate_vertex_count);
static_assert(std::size(open_gate_vertices) == gate_vertex_count);

static const demo_quad closed_gate_quads[] = {
    {{0, 1, 2, 3}, {0, -16384, 0}, wall_material, 0x02},
    {{4, 5, 6, 7}, {0, -16384, 0}, wall_material, 0x02},
    {{8, 9, 10, 11}, {0, -16384, 0}, wall_material, 0x02},
    {{12, 13, 14, 15}, {0, -16384, 0}, wall_material, 0x02},
};
static const demo_quad open_gate_quads[] = {
    {{0, 1, 2, 3}, {0, -16384, 0}, wall_material, 0x02},
    {{4, 5, 6, 7}, {0, -16384, 0}, wall_material, 0x02},
    {{8, 9, 10, 11}, {16384, 0, 0}, wall_material, 0x02},
    {{12, 13, 14, 15}, {-16384, 0, 0}, wall_material, 0x02},
};

// A geometry of the hut's collection, its anchor at the centre of its
// 2 × 2-cell floor.
struct demo_geometry
{
    tag                  id;
    const char*          name;
    const short_point3d* vertices;
    int16_t              vertex_count;
    const demo_quad*     quads;
    int16_t              quad_count;
    int16_t              material_count;
    int16_t              height; // of the box
};

static const demo_geometry demo_geometries[] = {
    {hut, "hut", hut_vertices, hut_vertex_count, hut_quads, int16_t(std::size(hut_quads)),
     hut_material_count, 768},
    {demo_closed_gate, "closed gate", closed_gate_vertices, gate_vertex_count, closed_gate_quads,
     int16_t(std::size(closed_gate_quads)), 1, 576},
    {demo_open_gate, "open gate", open_gate_vertices, gate_vertex_count, open_gate_quads,
     int16_t(std::size(open_gate_quads)), 1, 576},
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

static void put_surface(std::vector<uint8_t>& data, size_t at, const demo_geometry& geometry,
                        const demo_quad& quad, const int16_t (&corners)[3],
                        const int16_t (&texture)[3])
{
    const short_point3d& first = geometry.vertices[corners[0]];
    int32_t constant = -(first.x * quad.normal.i + first.y * quad.normal.j + first.z * quad.normal.k);
    put16(data, at, quad.flags);
    put16(data, at + 2, quad.normal.i);
    put16(data, at + 4, quad.normal.j);
    put16(data, at + 6, quad.normal.k);
    put32(data, at + 8, constant);
    put16(data, at + 12, quad.flags & geometry_surface_blended ? 0 : -1); // drawn after
    put16(data, at + 26, quad.material);
    for (int32_t k = 0; k < 3; k++) {
        put16(data, at + 28 + 8 * size_t(k), texture_ends[texture[k]][0]);
        put16(data, at + 30 + 8 * size_t(k), texture_ends[texture[k]][1]);
        put16(data, at + 32 + 8 * size_t(k), corners[k]);
    }
}

static bool build_geometry(const demo_geometry& geometry)
{
    int16_t surface_count = 0;
    for (int16_t q = 0; q < geometry.quad_count; q++)
        surface_count = static_cast<int16_t>(surface_count + (geometry.quads[q].corners[3] == -1 ? 1 : 2));
    // Blended surfaces are drawn after the hut's front wall's two triangles
    // behind its pane; a geometry without them has no list.
    bool blended = false;
    for (int16_t q = 0; q < geometry.quad_count; q++)
        blended = blended || (geometry.quads[q].flags & geometry_surface_blended);
    const int16_t dependencies[] = {0, 1, -1};
    const int16_t dependency_count = blended ? int16_t{3} : int16_t{0};
    const size_t materials_at = 0, vertices_at = materials_at + 64 * size_t(geometry.material_count);
    const size_t surfaces_at = (vertices_at + 6 * size_t(geometry.vertex_count) + 3) & ~size_t(3);
    const size_t dependencies_at = surfaces_at + 64 * size_t(surface_count);
    const size_t data_size = dependencies_at + 2 * size_t(dependency_count);
    std::vector<uint8_t> tag_bytes(128 + data_size, 0);
    std::vector<uint8_t> data(data_size, 0);

    for (int16_t m = 0; m < geometry.material_count; m++)
        put16(data, materials_at + 64 * size_t(m) + 32, m); // its sequence
    for (int16_t v = 0; v < geometry.vertex_count; v++) {
        put16(data, vertices_at + 6 * size_t(v), geometry.vertices[v].x);
        put16(data, vertices_at + 6 * size_t(v) + 2, geometry.vertices[v].y);
        put16(data, vertices_at + 6 * size_t(v) + 4, geometry.vertices[v].z);
    }
    size_t at = surfaces_at;
    for (int16_t q = 0; q < geometry.quad_count; q++) {
        const demo_quad& quad = geometry.quads[q];
        const int16_t(&c)[4] = quad.corners;
        put_surface(data, at, geometry, quad, {c[0], c[1], c[2]}, {0, 1, 2});
        at += 64;
        if (c[3] != -1) {
            put_surface(data, at, geometry, quad, {c[0], c[2], c[3]}, {0, 2, 3});
            at += 64;
        }
    }
    for (int16_t n = 0; n < dependency_count; n++)
        put16(data, dependencies_at + 2 * size_t(n), dependencies[n]);

    put32(tag_bytes, 4, hut);                                   // collection reference
    put16(tag_bytes, 8, geometry.material_count);
    put16(tag_bytes, 10, geometry.vertex_count);
    put16(tag_bytes, 12, surface_count);
    put16(tag_bytes, 14, dependency_count);
    put16(tag_bytes, 16, 512), put16(tag_bytes, 18, 512);       // anchor
    put32(tag_bytes, 28, int32_t(materials_at));
    put32(tag_bytes, 32, 64 * geometry.material_count);
    put32(tag_bytes, 40, int32_t(vertices_at)), put32(tag_bytes, 44, 6 * geometry.vertex_count);
    put32(tag_bytes, 52, int32_t(surfaces_at)), put32(tag_bytes, 56, 64 * surface_count);
    put32(tag_bytes, 64, int32_t(dependencies_at)), put32(tag_bytes, 68, 2 * dependency_count);
    put32(tag_bytes, 76, 128), put32(tag_bytes, 80, int32_t(data_size));
    put16(tag_bytes, 94, 1024), put16(tag_bytes, 96, 1024), put16(tag_bytes, 98, geometry.height);
    std::memcpy(&tag_bytes[128], data.data(), data_size);
    return add_demo_tag('geom', geometry.id, geometry.name, tag_bytes.data(),
                        int32_t(tag_bytes.size()));
}

// ---- Models ----

// A model standing its geometry on 2 × 2 cells of the same flags, in its
// collection's first permutations, view 0 of each material.
struct demo_model
{
    const demo_geometry* geometry;
    int16_t              ground_vertices; // the first ones shape the ground
    int16_t              permutation_count;
    uint8_t              cell_flags;
};

static const demo_model demo_models[] = {
    {&demo_geometries[0], hut_ground_vertices, 2, model_cell_wall_terrain},
    {&demo_geometries[1], 0, 1, model_cell_wall_terrain}, // closed: impassable
    {&demo_geometries[2], 0, 1, 0},
};

static bool build_model(const demo_model& model)
{
    const demo_geometry& geometry = *model.geometry;
    const int16_t        permutations = model.permutation_count;
    const size_t vertex_flags_at = 0, permutations_at = 4 * size_t(geometry.vertex_count);
    const size_t cells_at = permutations_at + 64 * size_t(permutations);
    const size_t data_size = cells_at + 4 * 8;
    std::vector<uint8_t> bytes(64 + data_size, 0);
    put32(bytes, 4, geometry.id);
    put16(bytes, 10, geometry.vertex_count);
    put16(bytes, 12, permutations);
    put16(bytes, 14, 4);                                        // model cells
    put32(bytes, 16, int32_t(vertex_flags_at)), put32(bytes, 20, 4 * geometry.vertex_count);
    put32(bytes, 28, int32_t(permutations_at)), put32(bytes, 32, 64 * permutations);
    put32(bytes, 40, int32_t(cells_at)), put32(bytes, 44, 32);
    put32(bytes, 52, 64), put32(bytes, 56, int32_t(data_size));
    uint8_t* data = &bytes[64];
    for (int16_t v = 0; v < model.ground_vertices; v++)
        write_big_endian_32(data + vertex_flags_at + 4 * size_t(v), model_vertex_shapes_ground);
    for (int16_t p = 0; p < permutations; p++) {
        uint8_t* permutation = data + permutations_at + 64 * size_t(p);
        write_big_endian_16(permutation, static_cast<uint16_t>(p));
        for (int16_t m = 0; m < geometry.material_count; m++)
            permutation[2 + m] = 0;                             // view 0 of each sequence
        std::memset(permutation + 2 + geometry.material_count, 255,
                    size_t(maximum_model_materials - geometry.material_count));
    }
    for (int16_t n = 0; n < 4; n++) {                           // the floor's cells
        uint8_t* cell = data + cells_at + 8 * size_t(n);
        write_big_endian_16(cell, static_cast<uint16_t>(n % 2));
        write_big_endian_16(cell + 2, static_cast<uint16_t>(n / 2));
        cell[4] = model.cell_flags;
    }
    return add_demo_tag('mode', geometry.id, geometry.name, bytes.data(), int32_t(bytes.size()));
}

static bool build_demo_models()
{
    if (!build_hut_artwork())
        return false;
    for (const demo_geometry& geometry : demo_geometries)
        if (!build_geometry(geometry))
            return false;
    for (const demo_model& model : demo_models)
        if (!build_model(model))
            return false;
    return true;
}

static const bool registered = register_demo_data_builder("models", build_demo_models);

// ---- On the demo map ----

void add_model_markers(std::vector<marker_palette_entry>* palette,
                       std::vector<marker_data>* markers)
{
    int16_t entry_index = count_palette_entries_of_type(*palette, marker_type_model);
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

void stand_demo_model(mesh_cell* cells, int32_t width, const world_point3d& position,
                      bool shapes_ground, bool standing)
{
    const int32_t x = position.x >> mesh_cell_shift;
    const int32_t y = position.y >> mesh_cell_shift;
    for (int32_t dy = -1; dy <= 1; dy++)
        for (int32_t dx = -1; dx <= 1; dx++) {
            mesh_cell* cell = &cells[size_t(x + dx + (y + dy) * width)];
            // The floor's corners, where a hut sets the ground.
            if (shapes_ground && dx != 0 && dy != 0)
                cell->height = static_cast<int16_t>(position.z);
            // The box's cells: claimed while it stands, and reflective where
            // it stands in water.
            if (dx <= 0 && dy <= 0) {
                cell->model_index = standing ? 0 : -1;
                if (get_cell_flags(cell) & cell_flags_under_media)
                    set_cell_flags(cell, get_cell_flags(cell) | cell_flag_reflective);
            }
        }
}

void stand_demo_huts(mesh_cell* cells, int32_t width, bool standing)
{
    for (const demo_hut& placed : demo_huts)
        stand_demo_model(cells, width, placed.position, true, standing);
}
