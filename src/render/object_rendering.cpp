/*
 * Turns objects, ground overlays, billboards and effect sprites into nodes for the view's depth
 * buckets or a caller's list. Each cell of the visible region has its object chain walked; an
 * object is placed in view space, given a bitmap for the current view angle, projected to a screen
 * rectangle and inserted. Its unit bars, shadow and attached object follow from the upright
 * drawing, not from the reflection. Ground overlays persist between frames in a static list and
 * pass through the same path as temporary objects. Nodes come from the frame's pool, and when it
 * is full the item is left out.
 */
#include "render/object_rendering.h"

#include <algorithm>

#include "base/geometry.h"
#include "base/world_math.h"
#include "game/game_data.h"
#include "game/players.h"
#include "interface/interface.h"
#include "render/model_rendering.h"
#include "render/render_nodes.h"
#include "render/render_shadows.h"
#include "render/visible_region.h"
#include "shapes/collections.h"
#include "shapes/media_coverage.h"
#include "units/monster_definitions.h"
#include "units/monster_visibility.h"
#include "units/monsters.h"
#include "world/media.h"
#include "world/mesh.h"
#include "world/objects.h"
#include "world/scenery.h"

// Object flags only the drawing reads.
enum : uint32_t
{
    object_flag_bobs = 0x800,
    object_flag_seen_by_sight = 0x4000000, // shown as the local team's sight allows
    // Either flag is enough to skip an object of a cell's chain, along with its reflection.
    object_flags_never_drawn = object_flag_not_drawn | object_flag_no_shape
};

enum : uint8_t
{
    // Without this bit the object is left out altogether.
    visibility_seen = 0x1,
    // Without this bit a seen object is drawn half transparent.
    visibility_fully_seen = 0x2
};

// View depth is negative in front of the eye: an object at -35 is still drawn, one at -34 is not.
constexpr int32_t  nearest_object_depth = -35;
constexpr uint8_t  reflected_shade = 3;
// All ones in the upper half, where a node otherwise carries its object index.
constexpr uint32_t no_object_picked = 0xffff0000u;

// ---- The rules ----

int32_t compute_transfer_phase(int32_t current, int32_t period)
{
    // The period comes from data: none counts as a finished transfer.
    if (period <= 0)
        return 65535;
    // Multiplied in 64 bits, as the product can pass 32. Halfway through, 15 of 30 gives 32768.
    // The end, 30 of 30, would give 65536, whose low 16 bits are 0, so it is capped at 65535.
    return int32_t(std::min<int64_t>(65535, int64_t(current) * 65536 / period));
}

// Turns a phase of 0 to 65535 into a transparency level. For a mode without a level it returns
// false and leaves level unset, so the caller must supply one.
bool compute_transfer_level(int16_t mode, int32_t phase, uint16_t* level)
{
    uint32_t p = uint32_t(phase) & 0xffff;
    // Mode 1 rises from 0 to 0xffff and mode 2 falls back. Mode 5 falls from 0xffff to 0x8000 and
    // mode 6 rises from 0x8000 to 0xffff. At phase 0x4000 the four give 0x4000, 0xbfff, 0xdfff and
    // 0xa000.
    switch (mode) {
    case 1:
        *level = uint16_t(p);
        return true;
    case 2:
        *level = uint16_t(p ^ 0xffff);
        return true;
    case 5:
        *level = uint16_t((p >> 1) ^ 0xffff);
        return true;
    case 6:
        *level = uint16_t((p >> 1) | 0x8000);
        return true;
    // The phase is read as an angle, so the level swings through one full turn of the sine during
    // the transfer.
    case 7:
        *level = uint16_t(sine_of(angle(p)) + 0x7fff);
        return true;
    default:
        return false;
    }
}

int16_t select_object_view(int16_t views, angle to_camera, angle facing, bool reversed)
{
    // Subtracting the other way round makes the views run in the opposite direction.
    angle   relative = reversed ? angle(facing - to_camera) : angle(to_camera - facing);
    // A full turn is 65536, and adding half a step rounds to the nearest view. With 8 views and a
    // relative angle of 0x2000, 65536 + 32768 shifted down gives view 1. Rounding up past the last
    // view gives the view count itself, which is view 0 again.
    int32_t view = (int32_t(views) * relative + 0x8000) >> 16;
    return int16_t(view == views ? 0 : view);
}

// Full strength at the surface, fading with distance from it. The sideways offset is set only for
// a shadow, not a light, above the surface.
int32_t compute_shadow_intensity(int32_t height, bool light, int32_t* offset)
{
    *offset = 0;
    int64_t intensity;
    if (height == 0) {
        intensity = 0xffff;
    } else if (height < 0) {
        // Below the surface it is gone at 512 units: a height of -256 leaves 32768.
        intensity = 0x10000 - (int64_t(-height) * 65536) / 512;
    } else if (light) {
        // A light fades out at 1024 units above the surface.
        intensity = 0x10000 - int64_t(height) * 64;
    } else {
        // A shadow fades out at 3072 units. Its offset works out at half the height: at 1536, g is
        // 32768, the intensity 32768 and the offset 768.
        int64_t g = (int64_t(height) * 65536) / 3072;
        intensity = 0x10000 - g;
        *offset = int32_t((g * 3) >> 7);
    }
    if (intensity <= 0)
        return 0;
    return int32_t(std::min<int64_t>(intensity, 0xffff));
}

// The factor runs opposite to the level of compute_transfer_level, so a shadow fades along with
// its sprite: mode 1 goes from 255 to 0, mode 2 from 0 to 255, mode 5 from 0 to 127 and mode 6
// from 128 to 0. Other modes, including 7, leave the intensity unchanged.
int32_t scale_shadow_intensity(int32_t intensity, int16_t mode, int32_t phase)
{
    int32_t factor;
    switch (mode) {
    case 1:
        factor = (65535 - phase) >> 8;
        break;
    case 2:
        factor = phase >> 8;
        break;
    case 5:
        factor = 255 - ((65535 - (phase >> 1)) >> 8);
        break;
    case 6:
        factor = 255 - (((phase >> 1) + 32767) >> 8);
        break;
    default:
        return intensity;
    }
    // The low byte is dropped before multiplying, so the result stays within 16 bits: 0xffff at
    // factor 255 gives 65025.
    return (intensity >> 8) * factor;
}

// Returns an index into the interface palette. The tests run from general to special and a later
// one overrides an earlier one, so their order matters.
int16_t get_selection_box_color(const object_data* object)
{
    if (object->owner_kind != object_owner_unit)
        return 5;
    const monster_data* unit = get_monster(object->owner_index);
    if (!unit)
        return 5;
    uint16_t control = get_monster_control_flags(object->owner_index);
    int16_t  color;
    if (!(control & monster_control_allied))
        color = 3;
    else if (!(control & monster_control_owned))
        color = 4;
    else if ((unit->flags & monster_flag_not_orderable) || (unit->flags2 & (0x100 | 0x4000)))
        color = 4;
    else
        color = 2;
    if (unit->flags2 & monster_flag2_survives_team)
        color = 4;
    // Comes last, so in this game type a scoring unit shows colour 3 whatever the tests above
    // chose.
    if (current_game_data && current_game_data->game_type == 12 &&
        (unit->flags2 & monster_flag2_scoring))
        color = 3;
    return color;
}

// Works out the bar's sizes in pixels without drawing it. Returns false, with bar untouched, when
// there is no maximum to measure against.
bool compute_health_bar(int32_t vitality, int32_t maximum, int32_t object_height,
                        int32_t box_height, bool half_resolution, health_bar* bar)
{
    // A definition may ask for a bar without giving a maximum.
    if (maximum <= 0)
        return false;
    bar->border = half_resolution ? 1 : 2;
    bar->width = half_resolution ? 3 : 6;
    // A fraction of 65536, at least 1 and at most the whole, so vitality at or below zero and
    // vitality above the maximum both stay in range.
    int64_t fraction = std::clamp<int64_t>(int64_t(vitality) * 65536 / maximum, 1, 65536);
    // Gives steps 0 to 21, with half vitality at step 10. It is taken before the fraction is
    // scaled below, so the colour follows health alone and not the length of the bar.
    bar->color_step = int16_t((fraction * 21) >> 16);
    int64_t total_fraction = 65536;
    // The bar gets shorter when the maximum is less than twice the object's height. A maximum of
    // 50 on an object 100 high makes the whole bar a quarter of the full length; filled and total
    // parts shrink by the same ratio.
    if (object_height > 0 && 2 * int64_t(object_height) >= maximum) {
        fraction = fraction * maximum / (2 * int64_t(object_height));
        total_fraction = total_fraction * maximum / (2 * int64_t(object_height));
    }
    // Three borders are set aside. A box 46 rows high with border 2 leaves 40 rows, which half
    // vitality splits into 20 filled and 20 empty. A very low box makes this negative, hence the
    // clamps to zero below.
    int64_t length = box_height - 3 * bar->border;
    int64_t filled = (fraction * length) >> 16;
    int64_t total = std::max((total_fraction * length) >> 16, filled);
    bar->filled_rows = int32_t(std::max<int64_t>(filled, 0));
    bar->empty_rows = int32_t(std::max<int64_t>(total - filled, 0));
    return true;
}

// ---- Nodes ----

static render_rectangle_node* new_rectangle_node(int16_t kind, uint32_t flags, int32_t depth)
{
    // The node is zeroed, so fields a caller does not set, such as shade or clip rows, are 0. It
    // is in no bucket or list until the caller inserts it.
    auto* node =
        static_cast<render_rectangle_node*>(allocate_render_memory(sizeof(render_rectangle_node)));
    if (!node)
        return nullptr;
    *node = {};
    node->flags = flags;
    node->node_class = render_node_class_rectangle;
    node->kind = kind;
    node->depth = depth;
    return node;
}

// Saturates instead of wrapping, so an edge far off one side of the screen does not reappear on
// the other.
static int16_t clamp_to_16_bits(int64_t value)
{
    return static_cast<int16_t>(std::clamp<int64_t>(value, -32768, 32767));
}

// Screen column and row of view-space offsets at view depth z (negative).
static int64_t project_x(const render_view* view, int64_t x, int32_t z)
{
    // Since z is negative, the subtraction moves positive x to the right: centre 320, scale 256, x
    // 100 and z -200 give 320 + 128 = 448. z must not be 0.
    return view->projection_centre_x - (int64_t(view->horizontal_projection_scale) * x) / z;
}

static int64_t project_y(const render_view* view, int64_t y, int32_t z)
{
    // The sign is opposite to project_x, so a higher point gets a smaller row number.
    return view->projection_centre_y + (int64_t(view->vertical_projection_scale) * y) / z;
}

struct screen_rectangle
{
    // Right and bottom are exclusive.
    int16_t left, top, right, bottom;
};

// Also rejects an empty or inverted rectangle, such as one whose edges have been clamped to the
// same value.
static bool rectangle_on_screen(const render_view* view, const screen_rectangle& r)
{
    return r.left < r.right && r.right > 0 && r.left < view->width && r.top < r.bottom &&
           r.bottom > 0 && r.top < view->height;
}

// The rectangle of view-space extents around a view position.
static screen_rectangle project_extents(const render_view* view, const render_vertex& at,
                                        int32_t left, int32_t right, int32_t top, int32_t bottom)
{
    // The four edges share the depth of the one point, so the rectangle lies flat to the screen.
    // That depth must be negative, and top is the larger extent, because rows grow downward.
    return {clamp_to_16_bits(project_x(view, int64_t(at.x) + left, at.z)),
            clamp_to_16_bits(project_y(view, int64_t(at.y) + top, at.z)),
            clamp_to_16_bits(project_x(view, int64_t(at.x) + right, at.z)),
            clamp_to_16_bits(project_y(view, int64_t(at.y) + bottom, at.z))};
}

// Fills rectangle as left, top, right, bottom even when it returns false.
bool project_sprite_rectangle(const render_view* view, const render_vertex* at, int32_t left,
                              int32_t right, int32_t top, int32_t bottom, int16_t rectangle[4])
{
    const screen_rectangle r = project_extents(view, *at, left, right, top, bottom);
    rectangle[0] = r.left;
    rectangle[1] = r.top;
    rectangle[2] = r.right;
    rectangle[3] = r.bottom;
    return rectangle_on_screen(view, r);
}

static const media_definition* get_map_media()
{
    const mesh_header* header = get_mesh_header();
    return header ? get_media_definition(header->media_index) : nullptr;
}

// ---- Unit bars ----

struct bar_style
{
    // Taken from the sprite along with its clip rows, so an object's bars are sorted and cut at
    // the water line as the sprite is.
    int32_t        depth;
    int16_t        top_clip, bottom_clip;
    uint16_t       level;
    render_bucket* buckets;
};

// An empty bar is dropped here, so callers may pass a part of zero length. The level comes
// separately from the style because the outer selection box does not use the style's level.
static void add_bar(const bar_style& style, int32_t left, int32_t top, int32_t right,
                    int32_t bottom, const rgb_color& color, uint16_t level)
{
    if (left >= right || top >= bottom)
        return;
    render_rectangle_node* bar = new_rectangle_node(render_node_bar, 0, style.depth);
    if (!bar)
        return;
    bar->left = clamp_to_16_bits(left);
    bar->top = clamp_to_16_bits(top);
    bar->right = clamp_to_16_bits(right);
    bar->bottom = clamp_to_16_bits(bottom);
    bar->top_clip = style.top_clip;
    bar->bottom_clip = style.bottom_clip;
    bar->transparency = level;
    bar->red = color.red;
    bar->green = color.green;
    bar->blue = color.blue;
    insert_render_node(style.buckets, bar);
}

// Four one-pixel bars along the inside of the rectangle.
static void add_box(const bar_style& style, const screen_rectangle& box, const rgb_color& color,
                    uint16_t level)
{
    add_bar(style, box.left, box.top, box.right, box.top + 1, color, level);
    add_bar(style, box.left, box.bottom - 1, box.right, box.bottom, color, level);
    // The sides leave out the top and bottom rows. A corner covered twice would blend twice and
    // stand out in a translucent box.
    add_bar(style, box.left, box.top + 1, box.left + 1, box.bottom - 1, color, level);
    add_bar(style, box.right - 1, box.top + 1, box.right, box.bottom - 1, color, level);
}

static rgb_color palette_color(int16_t n)
{
    rgb_color color = {};
    get_interface_palette_color(n, &color);
    return color;
}

static void add_selection_boxes(const bar_style& style, const screen_rectangle& box,
                                const object_data* object)
{
    add_box(style, box, palette_color(get_selection_box_color(object)), style.level);
    if (object->owner_kind != object_owner_unit || !current_game_data)
        return;
    const monster_data* unit = get_monster(object->owner_index);
    int16_t             type = current_game_data->game_type;
    // In game types 10 and 11, marks a unit of the local player that has this flag with a second,
    // opaque box one pixel outside the first. The test for -1 keeps a unit without a player from
    // matching when there is no local player either.
    if (unit && (type == 10 || type == 11) && unit->player == get_local_player_index() &&
        get_local_player_index() != -1 && (unit->display_change_flags & 0x8)) {
        screen_rectangle outside = {int16_t(box.left - 1), int16_t(box.top - 1),
                                    int16_t(box.right + 1), int16_t(box.bottom + 1)};
        add_box(style, outside, {0xffff, 0x7fff, 0, 0}, 0);
    }
}

// Stacks three bars upward from the foot of the box, just right of it. With the bottom at 100,
// border 2 and 20 filled and 20 empty rows, they cover rows 78 to 100, 58 to 78 and 56 to 58.
static void add_health_bar(const bar_style& style, const screen_rectangle& box,
                           const object_data* object, bool half_resolution)
{
    health_bar bar;
    if (!compute_health_bar(object->vitality, object->maximum_vitality,
                            object->top - object->bottom, box.bottom - box.top, half_resolution,
                            &bar))
        return;
    // Steps 0 to 21 select palette entries 12 to 33 here and 34 to 55 for the empty part, so the
    // two ranges do not overlap.
    rgb_color a = palette_color(int16_t(12 + bar.color_step));
    rgb_color b = palette_color(int16_t(34 + bar.color_step));
    int32_t   left = box.right + bar.border, right = left + bar.width;
    int32_t   y = box.bottom;
    add_bar(style, left, y - (bar.filled_rows + bar.border), right, y, a, style.level);
    y -= bar.filled_rows + bar.border;
    add_bar(style, left, y - bar.empty_rows, right, y, b, style.level);
    y -= bar.empty_rows;
    add_bar(style, left, y - bar.border, right, y, a, style.level);
}

// Draws a bar above the box for units whose kind has a maximum power. Its length is the share of
// the box's width: half power on a box 40 wide gives 20 pixels. No power rounds to zero width,
// which add_bar drops.
static void add_power_bar(const bar_style& style, const screen_rectangle& box,
                          const object_data* object, bool half_resolution)
{
    if (object->owner_kind != object_owner_unit)
        return;
    const monster_data*       unit = get_monster(object->owner_index);
    const monster_definition* kind = unit ? get_monster_definition(unit->definition) : nullptr;
    if (!kind || kind->maximum_power == 0)
        return;
    int64_t fraction =
        std::clamp<int64_t>(int64_t(unit->power) * 65536 / kind->maximum_power, 1, 65536);
    int32_t right = box.left + int32_t(((box.right - box.left) * fraction) >> 16);
    // The bar covers the six rows that end two above the box, or three rows ending one above at
    // half resolution.
    int32_t top = box.top - (half_resolution ? 4 : 8);
    int32_t bottom = box.top - (half_resolution ? 1 : 2);
    add_bar(style, box.left, top, right, bottom, {0, 0, 65535, 0}, style.level);
}

// Frames the object's radius and height, not its picture, so the box keeps its size in the world
// while the animation frames change.
static void add_unit_bars(const render_view* view, const render_vertex& at,
                          const render_rectangle_node* sprite, const object_data* object)
{
    screen_rectangle box =
        project_extents(view, at, -object->radius, object->radius, object->top, object->bottom);
    if (!rectangle_on_screen(view, box))
        return;
    // Faint bars are about two thirds transparent and normal ones one third. A drawn selection
    // overrides the faint flag.
    bool faint =
        (object->flags & object_flag_faint_bars) && !(object->flags & object_flag_selection_drawn);
    bar_style                style = {sprite->depth, sprite->top_clip, sprite->bottom_clip,
                                      uint16_t(faint ? 0xaaaa : 0x5555), view->buckets};
    bool                     half = view->change_flags & view_change_half_resolution;
    // Needs a valid definition index. Ground overlays carry -1, but their flags are zero, so no
    // bars are requested for them.
    const object_definition* definition = get_object_definition(object->definition_index);
    if ((definition->flags & object_definition_selection_box) ||
        (object->flags & object_flag_selection_drawn))
        add_selection_boxes(style, box, object);
    if (definition->flags & object_definition_health_bar)
        add_health_bar(style, box, object, half);
    add_power_bar(style, box, object, half);
}

// ---- Shadows ----

static void add_object_shadow(render_view* view, const object_data* object, int16_t collection,
                              const sequence_frame* frame, bool has_transfer, int32_t phase)
{
    const shadow_map* map = get_shadow_map(collection, frame->shadow_map_index);
    if (!map)
        return;
    bool    light = map->flags & shadow_map_flag_light;
    int32_t offset;
    // Also sets offset, which moves the shadow equally along x and y as the object rises.
    int32_t intensity = compute_shadow_intensity(object->height_above_surface, light, &offset);
    if (has_transfer)
        intensity = scale_shadow_intensity(intensity, object->transfer_mode, phase);
    add_render_shadow(view, collection, map, int64_t(object->position.x) + offset,
                      int64_t(object->position.y) + offset, intensity);
}

// Does nothing for an intensity of zero or less, so callers can pass a fully faded shadow.
void add_render_shadow(render_view* view, int16_t collection, const shadow_map* map, int64_t x,
                       int64_t y, int32_t intensity)
{
    if (intensity <= 0)
        return;
    auto* shadow = static_cast<render_shadow*>(allocate_render_memory(sizeof(render_shadow)));
    if (!shadow)
        return;
    // Positions are relative to the view's texture origin, counted in cells of 512. An x of 6000
    // with origin column 10 and registration 32768 gives 6000 - 5120 - 32 = 848.
    shadow->x = clamp_to_16_bits(x - int64_t(view->texture_origin_column) * 512 -
                                 map->registration_x / 1024);
    shadow->y = clamp_to_16_bits(y - int64_t(view->texture_origin_row) * 512 -
                                 map->registration_y / 1024);
    shadow->collection = uint8_t(collection);
    shadow->bitmap_index = uint16_t(map->bitmap_index);
    shadow->intensity = uint16_t(intensity);
    // Lights and shadows go to separate lists. A new entry goes in front, so the lists run from
    // the newest to the oldest.
    render_shadow** list = (map->flags & shadow_map_flag_light) ? &view->lights : &view->shadows;
    shadow->next = *list;
    *list = shadow;
}

// ---- One object ----

// What the sequence shows of the object now.
struct object_picture
{
    const sequence_frame*  frame;
    const bitmap_instance* instance;
};

// Returns false when the object has nothing to show; picture is complete only after true.
static bool find_object_picture(const render_view* view, const object_data* object,
                                const world_point3d& position, object_picture* picture)
{
    int16_t sequence = object->sequence, frame = object->frame;
    int16_t animated_sequence, animated_frame;
    // Running scenery animation replaces the object's own sequence and frame for drawing and
    // leaves the object itself unchanged.
    if (object->owner_kind == object_owner_scenery &&
        get_animated_scenery_frame(object->animated_scenery, &animated_sequence, &animated_frame)) {
        sequence = animated_sequence;
        frame = animated_frame;
    }
    if (object->collection == 0xff || sequence == 0xff)
        return false;
    const sequence_data* data = get_sequence_data(object->collection, sequence);
    picture->frame = get_sequence_frame(data, frame);
    if (!picture->frame || data->view_count <= 0)
        return false;
    int16_t view_index;
    // A sequence without rotation shows the view stored in the object. Otherwise the view follows
    // from the direction to the camera against the object's facing.
    if (data->flags & sequence_flag_no_rotation) {
        view_index = object->view;
    } else {
        angle to_camera =
            arctangent(view->camera_position.x - position.x, view->camera_position.y - position.y);
        view_index = select_object_view(data->view_count, to_camera, object->facing,
                                        object->flags & object_event_key_frame);
    }
    // The stored view comes straight from the object, so it has to be checked against the sequence
    // before it is used as an index.
    if (view_index < 0 || view_index >= data->view_count)
        return false;
    picture->instance = get_bitmap_instance(object->collection,
                                            get_frame_instance_index(picture->frame, view_index));
    return picture->instance && picture->instance->bitmap_index != -1;
}

// An object carrying a geometry is drawn as a model placed by its facing
// and elevation: forward is the view axis its rotation looks along, up the
// view's up, at its own scale of 512 on every axis.
static void add_object_geometry_nodes(render_view* view, const render_visible_region* region,
                                      const object_data* object, bool mirrored)
{
    rotation_matrix rotation;
    build_rotation_matrix(&rotation, object->facing, object->elevation);
    const int16_t(*r)[3] = rotation.rows;
    vector3d      forward = {int16_t(-r[0][2]), int16_t(-r[1][2]), int16_t(-r[2][2])};
    vector3d      up = {r[0][1], r[1][1], r[2][1]};
    const int16_t scale[3] = {512, 512, 512};
    // The model index -1 marks the nodes as belonging to no model. Level 0 is passed, so neither a
    // transfer nor limited sight changes the drawing. No permutation is applied here: the surfaces
    // use the geometry's material states as they stand.
    add_geometry_render_nodes(view, region, -1, object->geometry, &object->position, &up, &forward,
                              scale, mirrored, 0);
}

// Draws one object once, upright or as its reflection. With opaque false it comes out half
// transparent unless a transfer sets the level. Steps that return early also leave out the bars,
// shadow and attached object. An attached object is drawn by recursion with the same sight and
// media state, so a chain of attachments must end.
void add_object_sprite_nodes(render_view* view, const render_visible_region* region, bool mirrored,
                             bool opaque, bool under_media, const object_data* object,
                             int16_t object_index)
{
    // 1. Geometries are drawn as models.
    if (object->geometry != -1) {
        add_object_geometry_nodes(view, region, object, mirrored);
        return;
    }
    // 2. The view position, mirrored about the media of the object's cell.
    const mesh_cell* cell = get_mesh_cell(object->position.x >> 9, object->position.y >> 9);
    int32_t          media_height = cell->media_height;
    world_point3d    position = object->position;
    // Either the bobbing flag or floating at rest makes the object move up and down. Only the
    // drawn position changes, not the object's own.
    if ((object->flags & object_flag_bobs) ||
        ((object->flags & object_flag_floats) && (object->flags & object_flag_floating_at_rest))) {
        int32_t  game_time = current_game_data ? current_game_data->game_time : 0;
        // One game tick advances 16 entries and the mask wraps at 1024, so the motion repeats
        // every 64 ticks: tick 65 gives entry 16, as tick 1 does. The factor 57 shifts the phase
        // per object; object 1 starts at entry 912.
        uint32_t entry =
            ((57u * uint32_t(uint16_t(object_index)) + uint32_t(game_time)) * 16) & 0x3f0;
        position.z += cosine_table[entry] >> 9;
    }
    render_vertex at = {};
    if (mirrored)
        transform_point_to_mirrored_view(view, &position, &at, media_height);
    else
        transform_point_to_view(view, &position, &at, false);
    // Also guards the projections further down, which divide by this depth.
    if (at.z > nearest_object_depth)
        return;
    // 3. View and frame.
    object_picture picture;
    if (!find_object_picture(view, object, position, &picture))
        return;
    const bitmap_instance*  instance = picture.instance;
    bool                    reflection_only = object->flags & object_flag_reflection_only;
    const media_definition* media = get_map_media();
    // 4. Transfer.
    uint32_t flags = object_index == -1 ? no_object_picked : uint32_t(uint16_t(object_index)) << 16;
    int32_t  phase = compute_transfer_phase(object->transfer_phase, object->transfer_period);
    uint16_t level;
    bool     has_transfer = compute_transfer_level(object->transfer_mode, phase, &level);
    // An active transfer decides the level alone; neither limited sight nor the media's reflection
    // transparency is added.
    if (has_transfer) {
        flags |= node_flag_blended;
    } else {
        // An object that exists only as a reflection is drawn as it is, without the media's
        // transparency.
        uint32_t reflection =
            mirrored && !reflection_only && media ? media->reflection_transparency : 0;
        // Limited sight lies halfway between the reflection's level and fully transparent: 0
        // becomes 32768 and 0x8000 becomes 49152.
        level = uint16_t(opaque ? reflection : (65536 + reflection) / 2);
    }
    // 5. Extents.
    int32_t left = (instance->left * object->scale) >> 8,
            right = (instance->right * object->scale) >> 8;
    // A scale of 256 keeps the instance's extents and 128 halves them.
    int32_t top = (instance->top * object->scale) >> 8,
            bottom = (instance->bottom * object->scale) >> 8;
    // Turns the extents upside down about the object's position: top 60 and bottom -4 become top 4
    // and bottom -60. The exchange is needed as well as the negation, or top would lie below
    // bottom and the rectangle would be rejected.
    if (mirrored && !reflection_only) {
        // The waves move just one edge of a resting object's reflection. The offset is added to
        // top before the exchange, so it ends up at the far end, away from the water line.
        if (object->velocity.i == 0 && object->velocity.j == 0 && object->velocity.k == 0 &&
            media) {
            world_point3d wave = {0, 0, 0};
            add_media_waves(media, object->position.x >> 9, object->position.y >> 9,
                            view->real_ticks, &wave);
            top += wave.z;
        }
        std::swap(top, bottom);
        top = -top;
        bottom = -bottom;
        flags |= node_flag_mirrored_vertical;
    }
    if (mirrored)
        flags |= node_flag_reflected;
    if (object->flags & object_flag_mirrored)
        flags |= node_flag_mirrored_horizontal;
    if (object->flags & object_flag_mirrored_vertically)
        flags |= node_flag_mirrored_vertical;
    // The bitmap's own flips are toggled, so a bitmap stored flipped and drawn flipped comes out
    // straight. The flips set above must therefore be settled first.
    if (instance->flags & instance_flag_mirrored_horizontally)
        flags ^= node_flag_mirrored_horizontal;
    if (instance->flags & instance_flag_mirrored_vertically)
        flags ^= node_flag_mirrored_vertical;
    if (instance->flags & 0x4)
        flags |= node_flag_blended | node_flag_transparency_table_1;
    // The upper five bits are the colour table and the lower three the shade: 0x2b is table 5,
    // shade 3.
    uint8_t color_table = object->color_byte >> 3;
    // 6. Billboards.
    if (instance->flags & 0x10) {
        billboard_request request = {
            uint16_t(billboard_spread | (mirrored ? billboard_reflected : 0)),
            object->collection,
            color_table,
            uint16_t(opaque ? 0 : 0x8000),
            object->scale,
            object->scale,
            0};
        // The quad is laid along the object's velocity, so an object at rest produces none. The
        // level is that of the request, not of a transfer, and bars, shadow and attached object
        // are skipped.
        add_billboard_render_nodes(instance, &at, &object->velocity, view, nullptr, &request);
        return;
    }
    // 7. The screen rectangle.
    screen_rectangle rectangle = project_extents(view, at, left, right, top, bottom);
    if (!rectangle_on_screen(view, rectangle))
        return;
    // 8. The water line.
    int16_t top_clip = -32768, bottom_clip = 32767;
    if (under_media && !reflection_only) {
        // The point of the media surface straight above or below the object; its screen row is
        // where the sprite is cut.
        world_point3d surface = {object->position.x, object->position.y, media_height};
        render_vertex line = {};
        if (mirrored)
            transform_point_to_mirrored_view(view, &surface, &line, media_height);
        else
            transform_point_to_view(view, &surface, &line, false);
        // A point at or behind the eye cannot be projected. The sprite's top row is used instead,
        // which hides an upright sprite completely and leaves a reflection whole.
        int16_t row =
            line.z < 0 ? clamp_to_16_bits(project_y(view, line.y, line.z)) : rectangle.top;
        // Upright, the part above the line stays; mirrored, the part below it.
        if (mirrored)
            top_clip = row;
        else
            bottom_clip = row;
        // A sprite that is entirely clipped away is dropped, except for a unit, which goes on so
        // that its bars and shadow can still be made.
        bool empty = mirrored ? top_clip >= rectangle.bottom : bottom_clip <= rectangle.top;
        if (empty && object->owner_kind != object_owner_unit)
            return;
    }
    // 9. The sprite node.
    render_rectangle_node* sprite = new_rectangle_node(render_node_sprite, flags, at.z);
    if (!sprite)
        return;
    sprite->left = rectangle.left;
    sprite->top = rectangle.top;
    sprite->right = rectangle.right;
    sprite->bottom = rectangle.bottom;
    sprite->top_clip = top_clip;
    sprite->bottom_clip = bottom_clip;
    sprite->transparency = level;
    sprite->collection = object->collection;
    sprite->color_table = color_table;
    // A real reflection takes the fixed reflected shade; other sprites use the low bits of the
    // colour byte.
    sprite->shade =
        mirrored && !reflection_only ? reflected_shade : uint8_t(object->color_byte & 7);
    sprite->bitmap_index = uint16_t(instance->bitmap_index);
    insert_render_node(view->buckets, sprite);
    // A reflection gets no bars, no shadow and no attached object.
    if (mirrored)
        return;
    // 10. Unit bars.
    if ((object->flags &
         (object_flag_faint_bars | object_flag_selection_drawn | object_flag_bars_drawn)) &&
        !(view->flags & view_flag_no_unit_bars))
        add_unit_bars(view, at, sprite, object);
    // 11. The shadow.
    bool top_above_media = !under_media || object->position.z + object->top > media_height;
    // A shadow needs a map in the current frame. There is none for an object floating at rest, nor
    // for one whose top is under the media.
    if (picture.frame->shadow_map_index != -1 && !(object->flags & object_flag_floating_at_rest) &&
        top_above_media)
        add_object_shadow(view, object, object->collection, picture.frame, has_transfer, phase);
    // 12. The attached object.
    if (const object_data* attached = get_object(object->attached_object))
        add_object_sprite_nodes(view, region, false, opaque, under_media, attached,
                                object->attached_object);
}

// ---- Every object of the region ----

// The 2-bit visibility of a cell for the local team; every cell is seen
// while the map has no visibility buffers.
static uint8_t get_cell_visibility(int32_t column, int32_t row)
{
    const uint32_t* buffer = get_front_visibility_buffer();
    // The value 3 has both the seen and the fully seen bit set.
    return buffer ? uint8_t(get_visibility_value(buffer, column, row)) : 3;
}

static void add_cell_object_nodes(render_view* view, const render_visible_region* region,
                                  int32_t column, int32_t row)
{
    const mesh_cell* cell = get_mesh_cell(column, row);
    uint8_t          cell_flags = get_cell_flags(cell);
    // Marks the value as not fetched yet; real ones are 0 to 3. The lookup is made once per cell,
    // and only if an object in it depends on sight.
    uint8_t          visibility = 0xff;
    for (int16_t index = cell->first_object; index != -1;) {
        const object_data* object = get_object(index);
        // Without the object there is no link to follow, so the rest of the chain is given up.
        if (!object)
            break;
        int16_t next = object->next_object;
        if (object->flags & object_flags_never_drawn) {
            index = next;
            continue;
        }
        bool seen = true, opaque = true;
        // Flags and objects that do not depend on sight stay seen and opaque.
        if (object->owner_kind != object_owner_flag &&
            (object->flags & object_flag_seen_by_sight)) {
            if (visibility == 0xff)
                visibility = get_cell_visibility(column, row);
            seen = visibility & visibility_seen;
            // A local team mark makes the object half transparent even in a fully seen cell.
            opaque = (visibility & visibility_fully_seen) &&
                     !(object->flags & object_flag_local_team_mark);
        }
        if (seen) {
            // The cell's flag is a cheap first test; the exact one works on positions in steps of
            // 64 units.
            bool under_media = (cell_flags & cell_flags_under_media) &&
                               point_under_media(object->position.x >> 6, object->position.y >> 6);
            if (!(object->flags & object_flag_reflection_only))
                add_object_sprite_nodes(view, region, false, opaque, under_media, object, index);
            // Depends on the object's own cell, so an object beside the water gets no reflection.
            // A reflection-only object is drawn here and nowhere else.
            if ((cell_flags & cell_flag_reflective) && !(view->flags & view_flag_no_reflections))
                add_object_sprite_nodes(view, region, true, opaque, under_media, object, index);
        }
        index = next;
    }
}

static void add_ground_overlay_nodes(render_view* view, const render_visible_region* region);

void add_object_render_nodes(render_view* view, const render_visible_region* region)
{
    for (int32_t row = region->first_row; row < region->end_row; row++) {
        const visible_row_span& span = region->spans[row - region->origin_row];
        for (int32_t column = span.first_column; column < span.last_column; column++)
            add_cell_object_nodes(view, region, column, row);
    }
    // Overlays belong to no cell's chain, so they are added once per call and are not tested
    // against the spans.
    add_ground_overlay_nodes(view, region);
}

// ---- Billboards and quads ----

void add_billboard_render_nodes(const bitmap_instance* instance, const render_vertex* position,
                                const vector3d* direction, render_view* view,
                                render_node_list* list, const billboard_request* request)
{
    bool reflected = request->flags & billboard_reflected;
    // 1, 2. The motion in view space, as a 16.16 unit vector.
    const int16_t* r = view->rotation;
    // The rotation's entries have 14 fraction bits, which the shift removes. Sums are kept in 64
    // bits for the squares below.
    int64_t        motion[3];
    for (int16_t axis = 0; axis < 3; axis++) {
        int64_t k = reflected && axis == 1 ? -int64_t(direction->k) : direction->k;
        motion[axis] = (int64_t(r[axis]) * direction->i + int64_t(r[3 + axis]) * direction->j +
                        int64_t(r[6 + axis]) * k) >>
                       14;
    }
    uint64_t length =
        isqrt_wide(uint64_t(motion[0] * motion[0] + motion[1] * motion[1] + motion[2] * motion[2]));
    // An object at rest has no direction to stretch along.
    if (length == 0)
        return;
    int64_t unit[3];
    // Scales the motion to length 65536: (300, 0, 400) has length 500 and becomes (39321, 0,
    // 52428).
    for (int16_t axis = 0; axis < 3; axis++)
        unit[axis] = motion[axis] * 65536 / int64_t(length);
    // Without the spread flag the quad is as long as the motion itself plus the requested extra.
    int64_t trail = int64_t(length) + request->extra_length;
    // 3. Extents.
    int64_t left = (int64_t(instance->left) * request->horizontal_scale) >> 8;
    int64_t right = (int64_t(instance->right) * request->horizontal_scale) >> 8;
    int64_t top = (int64_t(instance->top) * request->vertical_scale) >> 8;
    int64_t bottom = (int64_t(instance->bottom) * request->vertical_scale) >> 8;
    if (reflected) {
        top = -top;
        bottom = -bottom;
    }
    // 4. Corners: across the motion by the vertical extents, along it
    // backwards by the horizontal extents or the trail.
    textured_quad_request quad = {};
    // Billboards are blended whatever their level. The reflected flags also turn the texture over
    // to match the negated extents.
    quad.node_flags = reflected
                          ? node_flag_reflected | node_flag_mirrored_vertical | node_flag_blended
                          : node_flag_blended;
    quad.reflected = reflected;
    quad.collection = request->collection;
    quad.color_table = request->color_table;
    quad.level = request->level;
    quad.instance = instance;
    quad.depth = position->z;
    // Corners 0 and 1 lie at the trailing end and 2 and 3 at the leading end; 0 and 3 take the top
    // extent, 1 and 2 the bottom. The texture table in add_textured_quad_render_nodes relies on
    // this order.
    for (int16_t corner = 0; corner < 4; corner++) {
        int64_t across = corner == 0 || corner == 3 ? top : bottom;
        int64_t along;
        if (request->flags & billboard_spread)
            along = corner < 2 ? right : left;
        else
            along = corner < 2 ? trail : 0;
        // Across is the motion turned a quarter in the screen plane. With unit (65536, 0, 0),
        // across 10 and along 50 the corner lies at (-50, 10, 0). The quad narrows as the motion
        // turns toward the eye.
        int64_t offset[3] = {(-unit[1] * across - unit[0] * along) >> 16,
                             (unit[0] * across - unit[1] * along) >> 16, (-unit[2] * along) >> 16};
        auto*   vertex = static_cast<render_vertex*>(allocate_render_memory(sizeof(render_vertex)));
        // No node exists yet at this point, so a full pool leaves out the whole quad and not half
        // of it.
        if (!vertex)
            return;
        *vertex = {vertex_transformed,
                   0,
                   0,
                   clamp_to_16_bits(position->x + offset[0]),
                   clamp_to_16_bits(position->y + offset[1]),
                   clamp_to_16_bits(position->z + offset[2]),
                   0,
                   0};
        quad.corners[corner] = vertex;
    }
    // 5.
    add_textured_quad_render_nodes(view, &quad, list);
}

void add_textured_quad_render_nodes(render_view* view, const textured_quad_request* quad,
                                    render_node_list* list)
{
    // Two triangles share the diagonal from corner 0 to corner 2. Texture positions wrap at 65536,
    // so both ends are drawn in by 64, a 1024th of the texture, to keep the opposite edge from
    // showing.
    struct
    {
        int16_t corner;
        int32_t u, v;
    } const triangles[2][3] = {
        {{0, 65472, 64}, {3, 64, 64}, {2, 64, 65472}},
        {{2, 64, 65472}, {1, 65472, 65472}, {0, 65472, 64}},
    };
    for (const auto& corners : triangles) {
        auto* node = static_cast<render_triangle_node*>(
            allocate_render_memory(sizeof(render_triangle_node)));
        if (!node)
            return;
        *node = {};
        node->flags = quad->node_flags;
        node->node_class = render_node_class_triangle;
        node->kind = render_node_textured_quad_triangle;
        // Both triangles take the quad's single depth, so the sorting does not tell them apart.
        node->depth = quad->depth;
        for (int16_t k = 0; k < 3; k++)
            node->corners[k] = {quad->corners[corners[k].corner], corners[k].u, corners[k].v};
        node->transparency = quad->level;
        node->collection = quad->collection;
        node->color_table = quad->color_table;
        node->shade = quad->reflected ? reflected_shade : 0;
        node->bitmap_index = uint16_t(quad->instance->bitmap_index);
        // With a list the nodes stay with the caller and the view is not used.
        if (list)
            add_render_node_to_list(list, node, false);
        else
            insert_render_node(view->buckets, node);
    }
}

// For a caller that has already worked out the screen rectangle: nothing is projected or tested
// against the screen here, and the node goes to the caller's list instead of the buckets.
render_rectangle_node* add_object_render_node(const bitmap_instance* instance,
                                              render_node_list* list, uint8_t collection,
                                              uint8_t color_table, uint16_t level, int16_t left,
                                              int16_t top, int16_t right, int16_t bottom,
                                              int32_t depth)
{
    // Moves the instance's two lowest flag bits up to bits 5 and 6 of the node's flags.
    uint32_t flags = no_object_picked | uint32_t(instance->flags & 3) * 32;
    if (instance->flags & 0x4)
        flags |= node_flag_blended | node_flag_transparency_table_1;
    if (level != 0)
        flags |= node_flag_blended;
    render_rectangle_node* node = new_rectangle_node(render_node_sprite, flags, depth);
    if (!node)
        return nullptr;
    node->left = left;
    node->top = top;
    node->right = right;
    node->bottom = bottom;
    // The full 16-bit range, so no row is clipped.
    node->top_clip = -32768;
    node->bottom_clip = 32767;
    node->transparency = level;
    node->collection = collection;
    node->color_table = color_table;
    node->bitmap_index = uint16_t(instance->bitmap_index);
    add_render_node_to_list(list, node, false);
    return node;
}

// ---- Ground overlays ----

struct render_overlay
{
    uint16_t                collection; // low byte used
    uint16_t                sequence;   // low byte used
    render_overlay_position position;
};
static_assert(sizeof(render_overlay) == 28);

// The list goes through three states: open while overlays are added, stamped when its time starts
// to run, and replaced when the next overlay is added after that.
static struct
{
    int16_t        count;
    int32_t        stamp; // real ticks of the stamp, -1 none
    render_overlay entries[maximum_render_overlays];
} overlays = {0, -1, {}};

void empty_ground_overlay_list()
{
    // The old entries stay in memory; they are out of reach because every reader goes by the
    // count.
    overlays.count = 0;
    overlays.stamp = -1;
}

int16_t get_render_overlay_count()
{
    return overlays.count;
}

// Returns -1 for an index out of range and leaves position untouched.
int16_t get_render_overlay(int16_t index, world_point3d* position)
{
    if (index < 0 || index >= overlays.count)
        return -1;
    *position = overlays.entries[index].position.position;
    return int16_t(overlays.entries[index].sequence);
}

void add_render_overlay(const render_overlay_position* block, int16_t collection, int16_t sequence)
{
    // A stamped list is finished, so the next overlay starts a new one instead of joining it.
    if (overlays.stamp != -1)
        empty_ground_overlay_list();
    // Once the list is full, further overlays are dropped without notice.
    if (overlays.count >= maximum_render_overlays)
        return;
    overlays.entries[overlays.count++] = {uint16_t(collection), uint16_t(sequence), *block};
}

// Stamping again restarts the time. Clearing spares a stamped list, which goes on until its time
// is over.
void mark_render_overlays(int16_t mode)
{
    if (mode == render_overlays_stamp)
        overlays.stamp = current_game_data ? current_game_data->real_ticks.load() : 0;
    else if (mode == render_overlays_clear_unstamped && overlays.stamp == -1)
        empty_ground_overlay_list();
}

static void add_ground_overlay_nodes(render_view* view, const render_visible_region* region)
{
    // An unstamped list is drawn without a time limit. One that has run out is no longer drawn,
    // but its entries remain until the list is emptied.
    if (overlays.stamp != -1 && view->real_ticks > overlays.stamp + render_overlay_ticks)
        return;
    for (int16_t index = 0; index < overlays.count; index++) {
        const render_overlay& overlay = overlays.entries[index];
        // The object lives for one call and its values are copied into the nodes. Zero flags mean
        // no bobbing, no bars and no flips.
        object_data           object = {};
        object.scale = 256;
        object.position = overlay.position.position;
        object.velocity = overlay.position.velocity;
        object.height_above_surface = overlay.position.height_above_surface;
        object.facing = overlay.position.facing;
        object.elevation = overlay.position.elevation;
        object.collection = uint8_t(overlay.collection);
        object.sequence = uint8_t(overlay.sequence);
        // Mode 1 at phase 0 gives level 0 with the blended flag set. The period must be above 0,
        // since compute_transfer_phase takes 0 as finished, and the overlay would come out fully
        // transparent.
        object.transfer_mode = 1;
        object.transfer_period = 1; // phase 0
        // The links must be -1, because the zero left by the initialisation is itself an object
        // index and would count as an attached object.
        object.next_object = object.attached_object = object.pass_through_object = -1;
        object.geometry = -1;
        object.definition_index = -1;
        object.animated_scenery = -1;
        // The index -1 keeps the overlay from being picked.
        add_object_sprite_nodes(view, region, false, true, false, &object, -1);
    }
}

// ---- Effect sprites ----

render_rectangle_node* add_effect_sprite_node(render_view* view, const effect_sprite* sprite)
{
    const bitmap_instance* instance = sprite->instance;
    int32_t top = (instance->top * sprite->height_scale) >> 8,
            bottom = (instance->bottom * sprite->height_scale) >> 8;
    // The same turn about the position as for a mirrored object: exchange and negate, so that top
    // stays the larger extent.
    if (sprite->upside_down) {
        std::swap(top, bottom);
        top = -top;
        bottom = -bottom;
    }
    // There is no test for nearness here; the caller must pass a position in front of the eye, as
    // the projection divides by its depth.
    screen_rectangle rectangle =
        project_extents(view, *sprite->at, (instance->left * sprite->width_scale) >> 8,
                        (instance->right * sprite->width_scale) >> 8, top, bottom);
    if (!rectangle_on_screen(view, rectangle))
        return nullptr;
    uint32_t flags = no_object_picked | sprite->flags;
    // Toggled, not set: turning over a sprite whose flags or bitmap already flip it brings it
    // upright again.
    if (sprite->upside_down)
        flags ^= node_flag_mirrored_vertical;
    if (instance->flags & instance_flag_mirrored_horizontally)
        flags ^= node_flag_mirrored_horizontal;
    if (instance->flags & instance_flag_mirrored_vertically)
        flags ^= node_flag_mirrored_vertical;
    if (instance->flags & 0x4)
        flags |= node_flag_blended | node_flag_transparency_table_1;
    // A level other than 0 needs blending, even if the caller's flags do not ask for it.
    if (sprite->level != 0)
        flags |= node_flag_blended;
    render_rectangle_node* node = new_rectangle_node(render_node_sprite, flags, sprite->at->z);
    if (!node)
        return nullptr;
    node->left = rectangle.left;
    node->top = rectangle.top;
    node->right = rectangle.right;
    node->bottom = rectangle.bottom;
    node->top_clip = -32768;
    node->bottom_clip = 32767;
    node->transparency = sprite->level;
    node->collection = sprite->collection;
    node->color_table = sprite->color_table;
    node->shade = sprite->shade;
    node->bitmap_index = uint16_t(instance->bitmap_index);
    // The node is already in the buckets when it is returned, so the caller must not insert it
    // again.
    insert_render_node(view->buckets, node);
    return node;
}
