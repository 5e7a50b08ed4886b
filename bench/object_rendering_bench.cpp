// Objects at 1024 × 768 in the 16-bit 5-6-5 and 32-bit formats: the battle
// frame of the benchmark map (terrain, 400 units selected, so with boxes,
// health bars and shadows) next to the terrain alone, each as a ratio to a
// memcpy of the frame, their difference being the objects' share; 500
// sprites at one depth next to 500 at spread depths (the bucket insertion
// walks its bucket, so one depth makes it quadratic); and the sprite
// rasterizer in megapixels per second, opaque and blended, next to
// memcpy's bytes per second over the same area.
#include <benchmark/benchmark.h>

#include <vector>

#include "demo_map_frames.h"
#include "memcpy_timing.h"
#include "render/render.h"
#include "render/render_nodes.h"
#include "render/sprite_rasterizer.h"
#include "shapes/bitmaps.h"
#include "world/mesh_queries.h"
#include "world/objects.h"

namespace {

constexpr int16_t frame_width = 1024;
constexpr int16_t frame_height = 768;

int32_t bytes_per_pixel(int16_t format)
{
    return format == pixel_format_32 ? 4 : 2;
}

// Over the armies of 'b400' from the west, looking down on them.
frame_camera battle_camera()
{
    const world_point2d ground = {64 * 512 - 7000, 64 * 512};
    return {{ground.x, ground.y, get_mesh_height(&ground, mesh_height_ground) + 3500},
            0,
            60500,
            true,
            0};
}

void select_every_unit()
{
    for (int16_t index = 0; index < maximum_objects; index++)
        if (object_data* object = get_object(index);
            object && object->owner_kind == object_owner_unit)
            object->flags |= object_flag_selection_drawn;
}

double frame_memcpy_seconds(int16_t format)
{
    return seconds_per_memcpy(size_t(frame_width) * frame_height * bytes_per_pixel(format), 200);
}

} // namespace

static void BM_BattleFrame(benchmark::State& state)
{
    auto format = static_cast<int16_t>(state.range(0));
    bool terrain_only = state.range(1) != 0;
    if (!start_demo_map(format, 'b400')) {
        state.SkipWithError("the benchmark map could not be started");
        return;
    }
    select_every_unit();
    bitmap_data* frame = new_bitmap(frame_width, frame_height, 0, format, 0);
    frame_camera camera = battle_camera();
    double       seconds = seconds_per_iteration(
              state, [&](int64_t) { render_map_frame(&camera, frame, terrain_only); });
    state.counters["ms_per_frame"] = seconds * 1000;
    state.counters["memcpy_ratio"] = seconds / frame_memcpy_seconds(format);
    dispose_bitmap(frame);
}
BENCHMARK(BM_BattleFrame)
    ->Args({pixel_format_16_565, 0})
    ->Args({pixel_format_16_565, 1})
    ->Args({pixel_format_32, 0})
    ->Args({pixel_format_32, 1})
    ->Unit(benchmark::kMillisecond);

// A run-length sprite of side × side pixels of colour indexes 1 to 255.
struct sprite_picture
{
    std::vector<uint8_t> bytes;
    bitmap_data*         bitmap() { return reinterpret_cast<bitmap_data*>(bytes.data()); }
};

sprite_picture make_sprite_picture(int16_t side)
{
    sprite_picture picture;
    int32_t        header = bitmap_header_size(side, bitmap_flag_run_length);
    picture.bytes.assign(size_t(header), 0);
    for (int16_t y = 0; y < side; y++) {
        const int16_t row[4] = {1, side, 0, side};
        const auto*   row_bytes = reinterpret_cast<const uint8_t*>(row);
        picture.bytes.insert(picture.bytes.end(), row_bytes, row_bytes + sizeof row);
        for (int16_t x = 0; x < side; x++)
            picture.bytes.push_back(uint8_t(1 + (x * 7 + y * 3) % 255));
    }
    bitmap_data* bitmap = picture.bitmap();
    bitmap->width = bitmap->height = bitmap->bytes_per_row = side;
    bitmap->flags = bitmap_flag_run_length;
    bitmap->bit_depth = 8;
    bitmap->pixel_format = pixel_format_8_index;
    set_bitmap_first_row(bitmap, picture.bytes.data() + header);
    precalculate_bitmap_row_addresses(bitmap);
    return picture;
}

static void BM_SpriteRasterizer(benchmark::State& state)
{
    auto format = static_cast<int16_t>(state.range(0));
    bool blended = state.range(1) != 0;
    if (!start_demo_map(format)) {
        state.SkipWithError("the demo map could not be started");
        return;
    }
    sprite_picture        sprite = make_sprite_picture(64);
    std::vector<uint32_t> shading(256, 0x12345678u);
    bitmap_data*          frame = new_bitmap(frame_width, frame_height, 0, format, 0);
    render_rectangle_node node = {};
    node.kind = render_node_sprite;
    node.node_class = render_node_class_rectangle;
    node.right = frame_width;
    node.bottom = frame_height;
    node.top_clip = -32768;
    node.bottom_clip = 32767;
    node.transparency = blended ? 0x8000 : 0;
    double seconds = seconds_per_iteration(
        state, [&](int64_t) { draw_sprite_bitmap(frame, &node, sprite.bitmap(), shading.data()); });
    double pixels = double(frame_width) * frame_height;
    state.counters["megapixels_per_second"] = pixels / seconds / 1e6;
    state.counters["memcpy_megabytes_per_second"] =
        pixels * bytes_per_pixel(format) / frame_memcpy_seconds(format) / 1e6;
    dispose_bitmap(frame);
}
BENCHMARK(BM_SpriteRasterizer)
    ->Args({pixel_format_16_565, 0})
    ->Args({pixel_format_16_565, 1})
    ->Args({pixel_format_32, 0})
    ->Args({pixel_format_32, 1})
    ->Unit(benchmark::kMillisecond);

// 500 small sprites into the buckets, merged and drawn: at one depth (each
// insertion walks every node before it) or at depths 8 units apart.
static void BM_FiveHundredSprites(benchmark::State& state)
{
    bool one_depth = state.range(0) != 0;
    if (!start_demo_map(pixel_format_16_565)) {
        state.SkipWithError("the demo map could not be started");
        return;
    }
    sprite_picture        sprite = make_sprite_picture(16);
    std::vector<uint16_t> shading(256, 0x1234);
    bitmap_data*          frame = new_bitmap(frame_width, frame_height, 0, pixel_format_16_565, 0);
    std::vector<render_rectangle_node> nodes(500);
    std::vector<render_bucket>         buckets(number_of_render_buckets);
    double                             seconds = seconds_per_iteration(state, [&](int64_t) {
        clear_render_buckets(buckets.data());
        for (size_t n = 0; n < nodes.size(); n++) {
            render_rectangle_node& node = nodes[n];
            node = {};
            node.kind = render_node_sprite;
            node.node_class = render_node_class_rectangle;
            node.depth = one_depth ? -1000 : -1000 - int32_t(n) * 8;
            node.left = int16_t(n * 37 % (frame_width - 16));
            node.top = int16_t(n * 53 % (frame_height - 16));
            node.right = int16_t(node.left + 16);
            node.bottom = int16_t(node.top + 16);
            node.top_clip = -32768;
            node.bottom_clip = 32767;
            insert_render_node(buckets.data(), &node);
        }
        render_node_list list;
        initialize_render_node_list(&list);
        merge_render_buckets(&list, buckets.data());
        for (render_node* node = list.last; node; node = node->previous)
            draw_sprite_bitmap(frame, static_cast<render_rectangle_node*>(node), sprite.bitmap(),
                                                           shading.data());
    });
    state.counters["ms_per_frame"] = seconds * 1000;
    dispose_bitmap(frame);
}
BENCHMARK(BM_FiveHundredSprites)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
