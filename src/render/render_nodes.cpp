/*
 * Keeps a frame's nodes in doubly linked lists and draws them from far to near. insert_render_node
 * files each node in a bucket by depth, merge_render_buckets moves the nodes of all buckets into
 * one frame list, and finish_render_frame draws that list before it runs the post-render
 * callbacks. A node inserted after the merge is not in the frame list until another merge. The
 * passes share one static rasterizer set, which start_renderer replaces, so it has to run before
 * frames of a different pixel format are drawn.
 */
#include "render/render_nodes.h"

#include <cstring>

#include "render/drawing_primitives.h"
#include "render/rasterizers.h"
#include "render/screen.h"
#include "shapes/bitmaps.h"

static rasterizer_set active_rasterizers = *get_static_rasterizer_set(pixel_format_16_555);

rasterizer_set* get_active_rasterizer_set()
{
    return &active_rasterizers;
}

// ---- Lists ----

void initialize_render_node_list(render_node_list* list)
{
    list->first = list->last = nullptr;
}

// A null successor means the end of the list. The successor's old previous link is read before it
// is overwritten; the other order would link the node to itself.
static void insert_render_node_before(render_node_list* list, render_node* node,
                                      render_node* successor)
{
    node->next = successor;
    node->previous = successor ? successor->previous : list->last;
    if (node->previous)
        node->previous->next = node;
    else
        list->first = node;
    if (successor)
        successor->previous = node;
    else
        list->last = node;
}

void add_render_node_to_list(render_node_list* list, render_node* node, bool sorted)
{
    render_node* successor = nullptr;
    if (sorted) {
        // Nearest first; a node goes in front of earlier ones of equal depth
        // so that it is drawn after them.
        successor = list->first;
        while (successor && successor->depth > node->depth)
            successor = successor->next;
    }
    insert_render_node_before(list, node, successor);
}

void append_render_node_list(render_node_list* list, render_node_list* other)
{
    if (!other->first)
        return;
    if (list->last) {
        // Only the joint is relinked, so the cost does not depend on how long the lists are.
        list->last->next = other->first;
        other->first->previous = list->last;
    } else {
        list->first = other->first;
    }
    list->last = other->last;
    initialize_render_node_list(other);
}

// ---- Buckets ----

render_bucket* new_render_buckets()
{
    auto* buckets = static_cast<render_bucket*>(
        allocate_render_memory(number_of_render_buckets * int32_t(sizeof(render_bucket))));
    if (buckets)
        clear_render_buckets(buckets);
    return buckets;
}

void clear_render_buckets(render_bucket* buckets)
{
    for (int16_t index = 0; index < number_of_render_buckets; index++) {
        initialize_render_node_list(&buckets[index].unsorted);
        initialize_render_node_list(&buckets[index].sorted);
        initialize_render_node_list(&buckets[index].third);
    }
}

void insert_render_node(render_bucket* buckets, render_node* node)
{
    // A depth of -1000 gives 1000 >> 8 = 3. A depth of -30000 gives 117 and is lowered to 85, so
    // the last bucket takes everything from 21760 units on.
    int32_t index = node->depth > 0 ? 0 : -node->depth >> 8;
    if (index >= number_of_render_buckets)
        index = number_of_render_buckets - 1;
    render_bucket* bucket = &buckets[index];
    switch (node->kind) {
    case render_node_model_triangle:
    case render_node_textured_quad_triangle:
    case render_node_sprite:
    case render_node_bar:
        add_render_node_to_list(&bucket->sorted, node, true);
        break;
    // Other kinds are appended without a search, so inside a bucket they keep insertion order,
    // whatever their exact depth.
    default:
        add_render_node_to_list(&bucket->unsorted, node, false);
        break;
    }
}

void merge_render_buckets(render_node_list* frame_list, render_bucket* buckets)
{
    // The frame list is drawn from its end, so a bucket's unsorted nodes are drawn first and its
    // sorted ones over them. Swapping these calls would let landscape cover models and sprites of
    // the same bucket.
    for (int16_t index = 0; index < number_of_render_buckets; index++) {
        append_render_node_list(frame_list, &buckets[index].sorted);
        append_render_node_list(frame_list, &buckets[index].third);
        append_render_node_list(frame_list, &buckets[index].unsorted);
    }
}

// ---- Drawing ----

static rasterizer_procedure get_rasterizer_of_kind(int16_t kind)
{
    switch (kind) {
    case render_node_model_triangle:
        return active_rasterizers.rasterize_model_triangle;
    case render_node_landscape_triangle:
        return active_rasterizers.rasterize_mesh_triangle;
    case render_node_textured_quad_triangle:
        return active_rasterizers.rasterize_textured_quad_triangle;
    case render_node_sprite:
        return active_rasterizers.rasterize_sprite;
    case render_node_bar:
        return active_rasterizers.rasterize_rectangle;
    default:
        return nullptr;
    }
}

// Draws, far to near, the nodes not culled whose flags under mask equal
// wanted.
static void rasterize_render_pass(render_view* view, render_node_list* frame_list, uint32_t mask,
                                  uint32_t wanted)
{
    for (render_node* node = frame_list->last; node; node = node->previous) {
        // The culled flag is part of the mask but in none of the wanted values passed in, so a
        // culled node never matches. With wanted 0 the last pass takes nodes that carry neither
        // pass flag.
        if ((node->flags & (mask | node_flag_culled)) != wanted)
            continue;
        if (rasterizer_procedure rasterize = get_rasterizer_of_kind(node->kind))
            rasterize(view->destination, node);
    }
}

void rasterize_render_nodes(render_view* view, render_node_list* frame_list)
{
    rasterize_render_pass(view, frame_list, node_flag_first_pass, node_flag_first_pass);
    rasterize_render_pass(view, frame_list, node_flag_reflected, node_flag_reflected);
    rasterize_render_pass(view, frame_list, node_flag_first_pass | node_flag_reflected, 0);
}

void finish_render_frame(render_view* view, render_node_list* frame_list)
{
    int16_t format = view->destination->pixel_format;
    if (format >= pixel_format_16_555 && format <= pixel_format_32)
        rasterize_render_nodes(view, frame_list);
    // Callbacks come after the nodes so that what they draw lies on top. They run even when the
    // pixel format kept the nodes from being drawn.
    if (view->flags & view_flag_no_callbacks)
        return;
    int16_t                     count;
    const post_render_callback* callbacks = get_post_render_callbacks(&count);
    for (int16_t index = 0; index < count; index++)
        callbacks[index].procedure(view);
}

// ---- Map start and end ----

void clear_drawing_buffers()
{
    rectangle2d interface;
    get_interface_rectangle(&interface);
    offset_rectangle(&interface, static_cast<int16_t>(-interface.left),
                     static_cast<int16_t>(-interface.top));
    bitmap_data* buffer = get_screen_drawing_bitmap(&interface);
    if (!buffer)
        return;
    // Width is in pixels: 640 with a log2 of 1 gives 1280 bytes. Clearing row by row through
    // bitmap_row_address leaves any bytes between rows alone.
    int32_t row_bytes = int32_t(buffer->width) << buffer->log2_bytes_per_pixel;
    for (int32_t row = 0; row < buffer->height; row++)
        memset(bitmap_row_address(buffer, row), 0, size_t(row_bytes));
    release_screen_drawing_bitmap();
}

void start_renderer()
{
    clear_drawing_buffers();
    // When the screen's format has no set, the one already active stays in use.
    if (const rasterizer_set* set = get_static_rasterizer_set(get_screen_globals()->pixel_format))
        active_rasterizers = *set;
}

// The accelerated device's stop hook is all there is to it, and this
// platform has none.
void stop_renderer() {}
