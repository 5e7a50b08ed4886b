#include "interface/action_queue.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <new>

#include "base/errors.h"
#include "base/machine.h"
#include "base/memory_blocks.h"
#include "game/game_data.h"
#include "game/shell.h"
#include "game/tick_loop.h"
#include "interface/input_controller_linux.h"
#include "interface/interface_messages.h"
#include "interface/keyboard_configurations.h"
#include "interface/selection.h"
#include "platform/shell_linux.h"
#include "render/drawing_primitives.h"
#include "render/observer.h"

static const char* const action_queue_source = "input/action_queue";

constexpr int16_t action_queue_size = 64; // a power of two: indexes wrap by masking
constexpr int16_t maximum_pending_snapshots = 30;
constexpr int16_t edge_band = 10; // pixels along the input screen's edges

// The read index belongs to the main thread, the write index to the
// producers (under the lock); each side publishes its index after touching
// the slot, so the other side never sees a slot half written.
struct action_queue
{
    std::atomic<int16_t> read_index;
    std::atomic<int16_t> write_index;
    input_snapshot       snapshots[action_queue_size];
};

static action_queue* queue;
static SDL_mutex*    queue_mutex;
static SDL_cond*     snapshot_appended;

static input_snapshot_observer snapshot_observer;

// ---- Start-up and the map hooks ----

void initialize_action_queue()
{
    void* block = allocate_block(sizeof(action_queue));
    queue_mutex = SDL_CreateMutex();
    snapshot_appended = SDL_CreateCond();
    if (!block || !queue_mutex || !snapshot_appended) {
        report_error(error_out_of_memory, action_queue_source, __LINE__,
                     "couldn't allocate #%d bytes for action_queue.",
                     static_cast<int>(sizeof(action_queue)));
        return;
    }
    queue = new (block) action_queue{};
    initialize_selection();
    initialize_input_controller();
}

bool initialize_input_for_new_map()
{
    return true;
}

void dispose_input_for_map() {}

// ---- Appending (the producers) ----

void lock_action_queue()
{
    if (queue_mutex)
        SDL_LockMutex(queue_mutex);
}

void unlock_action_queue()
{
    if (queue_mutex)
        SDL_UnlockMutex(queue_mutex);
}

static int16_t count_pending(int16_t read, int16_t write)
{
    return static_cast<int16_t>((write - read) & (action_queue_size - 1));
}

void enqueue_input_snapshot(input_snapshot* snapshot)
{
    lock_action_queue();
    if (queue) {
        int16_t write = queue->write_index.load(std::memory_order_relaxed);
        int16_t read = queue->read_index.load(std::memory_order_acquire);
        // A stalled main loop gets no more than 30 snapshots: the rest are
        // dropped, and the held flags reappear in the next one queued.
        if (count_pending(read, write) < maximum_pending_snapshots) {
            snapshot->tick = current_game_data->real_ticks.load(std::memory_order_relaxed);
            queue->snapshots[write] = *snapshot;
            queue->write_index.store(static_cast<int16_t>((write + 1) & (action_queue_size - 1)),
                                     std::memory_order_release);
            SDL_CondSignal(snapshot_appended);
        }
    }
    unlock_action_queue();
}

void enqueue_timer_snapshot(input_snapshot* snapshot)
{
    enqueue_input_snapshot(snapshot);
    count_real_tick();
}

// ---- Draining (the main thread) ----

struct derived_action
{
    int16_t mode; // derive_double or derive_press
    int16_t source;
    int16_t target;
    int16_t counter; // 15 while the source is held, then counting down
};

enum : int16_t
{
    derive_double = 0, // the target marks a press 1 to 9 snapshots after a release
    derive_press  = 1  // the target is set only in the first snapshot of a press
};

constexpr int16_t counter_held = 15;
constexpr int16_t counter_double_newest = 14; // released 1 snapshot ago
constexpr int16_t counter_double_oldest = 6;  // released 9 snapshots ago

// Each entry keeps its own counter, so the double click and the press of a
// button count apart.
static derived_action derived_action_table[] = {
    {derive_double, left_button_action, left_double_click_action, 0},
    {derive_double, right_button_action, right_double_click_action, 0},
    {derive_press, left_button_action, left_press_action, 0},
    {derive_press, right_button_action, right_press_action, 0},
    {derive_press, deselect_all_action, deselect_all_action, 0},
    {derive_press, next_group_action, next_group_action, 0},
    {derive_press, stop_action, stop_action, 0},
    {derive_press, select_visible_action, select_visible_action, 0},
    {derive_press, center_selection_action, center_selection_action, 0},
    {derive_press, scatter_action, scatter_action, 0},
    {derive_press, retreat_action, retreat_action, 0},
    {derive_press, special_ability_action, special_ability_action, 0},
    {derive_press, group_mode_action, group_mode_press_action, 0},
    {derive_press, attack_location_mode_action, attack_location_press_action, 0},
    {derive_press, rename_units_action, rename_units_action, 0},
    {derive_press, send_message_action, send_message_action, 0},
    {derive_press, stand_ground_action, stand_ground_action, 0},
    {derive_press, number_key_action, number_press_action, 0},
    {derive_press, overhead_map_action, overhead_map_action, 0},
    {derive_press, escape_action, escape_action, 0},
    {derive_press, alliance_action, alliance_action, 0},
    {derive_press, rotate_right_action, rotate_right_action, 0},
    {derive_press, rotate_left_action, rotate_left_action, 0},
};
static_assert(std::size(derived_action_table) == 23);

// While camera_alternate_action is held the first flag of a pair acts as the
// second.
struct camera_alternate_pair
{
    int16_t from;
    int16_t to;
};

static const camera_alternate_pair camera_alternate_pairs[] = {
    {move_forward_action, zoom_in_action},
    {move_backward_action, zoom_out_action},
    {turn_left_action, orbit_left_action},
    {turn_right_action, orbit_right_action},
};

static void derive_action(derived_action* entry, input_snapshot* snapshot)
{
    if (!test_action_flag(snapshot, entry->source)) {
        if (entry->counter > 0)
            entry->counter--;
        return;
    }
    if (entry->mode == derive_double) {
        if (entry->counter >= counter_double_oldest && entry->counter <= counter_double_newest)
            set_action_flag(snapshot, entry->target);
    } else if (entry->counter != counter_held) {
        set_action_flag(snapshot, entry->target);
    } else {
        clear_action_flag(snapshot, entry->target);
    }
    entry->counter = counter_held;
}

static void derive_action_flags(input_snapshot* snapshot)
{
    for (derived_action& entry : derived_action_table)
        derive_action(&entry, snapshot);
    if (!test_action_flag(snapshot, camera_alternate_action))
        return;
    for (const camera_alternate_pair& pair : camera_alternate_pairs) {
        if (test_action_flag(snapshot, pair.from)) {
            clear_action_flag(snapshot, pair.from);
            set_action_flag(snapshot, pair.to);
        }
    }
}

int32_t process_action_queue()
{
    if (!queue)
        return 0;
    int32_t count = count_pending(queue->read_index.load(std::memory_order_relaxed),
                                  queue->write_index.load(std::memory_order_acquire));
    // A snapshot's handler may run the main loop itself (a modal dialog),
    // draining or flushing the queue: the indexes are read afresh each time.
    for (int32_t taken = 0; taken < count; taken++) {
        int16_t read = queue->read_index.load(std::memory_order_relaxed);
        if (read == queue->write_index.load(std::memory_order_acquire))
            break;
        input_snapshot snapshot = queue->snapshots[read];
        queue->read_index.store(static_cast<int16_t>((read + 1) & (action_queue_size - 1)),
                                std::memory_order_release);
        derive_action_flags(&snapshot);
        if (snapshot_observer)
            snapshot_observer(&snapshot);
        handle_input_action(&snapshot);
    }
    return count;
}

static bool edge_scrolling_armed;

void flush_action_queue()
{
    edge_scrolling_armed = false;
    if (queue)
        queue->read_index.store(queue->write_index.load(std::memory_order_acquire),
                                std::memory_order_release);
}

void wait_for_input_snapshot(uint32_t milliseconds)
{
    if (!queue || !input_sampling_enabled())
        return;
    uint32_t start = machine_tick_count();
    SDL_LockMutex(queue_mutex);
    for (;;) {
        int16_t read = queue->read_index.load(std::memory_order_relaxed);
        uint32_t waited = machine_tick_count() - start;
        if (count_pending(read, queue->write_index.load(std::memory_order_relaxed)) > 0 ||
            waited >= milliseconds)
            break;
        SDL_CondWaitTimeout(snapshot_appended, queue_mutex, milliseconds - waited);
    }
    SDL_UnlockMutex(queue_mutex);
}

void set_input_snapshot_observer_for_testing(input_snapshot_observer observer)
{
    snapshot_observer = observer;
}

// ---- Camera motion ----

static float test_flag_value(const input_snapshot* snapshot, int16_t flag)
{
    return test_action_flag(snapshot, flag) ? 1.0f : 0.0f;
}

// l and u: the direction of the top or bottom and the left or right edge
// the pointer is at; h: how far it is into the 10-pixel band there; d and e:
// the heights of the top and bottom corner bands (0 when off); a: the width
// of the side bands; v and b scale the strafe and the forward motion down
// towards the corners.
void get_edge_scroll_motion(const rectangle2d* input_screen, int16_t x, int16_t y,
                            int32_t mouse_flags, input_motion* motion)
{
    const float top = input_screen->top, left = input_screen->left;
    const float bottom = input_screen->bottom, right = input_screen->right;
    const float px = x, py = y;
    // The corner bands and the side bands are an eighth of the screen.
    const float band_height = static_cast<float>((input_screen->bottom - input_screen->top) / 8);
    const float d = (mouse_flags & mouse_top_corners_turn) ? band_height : 0;
    const float e = (mouse_flags & mouse_bottom_corners_orbit) ? band_height : 0;
    const float a = static_cast<float>((input_screen->right - input_screen->left) / 8);

    float l = 0, u = 0, h = 0;
    if (py <= top + edge_band) {
        l = 1;
        h = std::max(0.0f, 1 - (py - top) / edge_band);
    } else if (py >= bottom - edge_band) {
        l = -1;
        h = std::max(0.0f, 1 - (bottom - py) / edge_band);
    }
    if (px <= left + edge_band) {
        u = -1;
        h = std::max(h, 1 - (px - left) / edge_band);
    } else if (px >= right - edge_band) {
        u = 1;
        h = std::max(h, 1 - (right - px) / edge_band);
    }

    const float ox = (px - left) / a;
    const float tx = (right - px) / a;
    const bool  inside_left = px > left + a;
    const bool  inside_right = px < right - a;
    const bool  below_top_band = py > top + d;
    const bool  in_bottom_band = e != 0 && py >= bottom - e;
    // The corner ratios are only wanted where their band exists.
    const float gy = d != 0 ? (py - top) / d : 0;
    const float gb = e != 0 ? (bottom - py) / e : 0;

    float v = (d == 0 || below_top_band) ? 1 : gy;
    if (in_bottom_band)
        v = gb;
    float b;
    if ((d == 0 && l == 1) || (e == 0 && l == -1))
        b = 1;
    else
        b = !inside_left ? ox : inside_right ? 1 : tx;

    float facing = 0;
    if (d != 0) {
        float k = 1, sign = 0;
        if (!inside_left && !below_top_band) {
            k = 1 - std::max(gy, ox);
            sign = -1;
        }
        if (!inside_right && !below_top_band) {
            k = 1 - std::max(gy, tx);
            sign = 1;
        }
        facing = sign * h * k * 0.75f;
    }
    float orbit = 0;
    if (e != 0) {
        float k = 1, sign = 0;
        if (!inside_right && in_bottom_band) {
            k = 1 - std::max(gb, tx);
            sign = 1;
        }
        if (!inside_left && in_bottom_band) {
            k = 1 - std::max(gb, ox);
            sign = -1;
        }
        orbit = sign * h * k * 0.75f;
    }

    const float invert = (mouse_flags & mouse_invert_edge_motion) ? -1.0f : 1.0f;
    motion->forward = l * h * b;
    motion->strafe = invert * u * h * v;
    motion->facing = invert * facing;
    motion->orbit = invert * orbit;
}

// Sets the flag of the motion's direction: positive the first, negative the
// second.
static void set_motion_flag(input_snapshot* snapshot, float value, int16_t positive,
                            int16_t negative)
{
    if (value > 0)
        set_action_flag(snapshot, positive);
    else if (value < 0)
        set_action_flag(snapshot, negative);
}

// The motion the camera flags ask for, or the pointer at the screen's edge.
static void take_camera_motion(input_snapshot* snapshot, const rectangle2d* input_screen,
                               int16_t x, int16_t y)
{
    input_motion motion;
    motion.facing = test_flag_value(snapshot, turn_right_action) -
                    test_flag_value(snapshot, turn_left_action);
    motion.forward = test_flag_value(snapshot, move_forward_action) -
                     test_flag_value(snapshot, move_backward_action);
    motion.strafe = test_flag_value(snapshot, slide_right_action) -
                    test_flag_value(snapshot, slide_left_action);
    motion.orbit = test_flag_value(snapshot, orbit_right_action) -
                   test_flag_value(snapshot, orbit_left_action);
    motion.zoom = test_flag_value(snapshot, zoom_in_action) -
                  test_flag_value(snapshot, zoom_out_action);

    const mouse_controls* mouse = get_current_mouse_controls();
    if (mouse && (mouse->flags & mouse_edge_scrolling) &&
        !test_action_flag(snapshot, left_button_action)) {
        rectangle2d   inner = *input_screen;
        const point2d pointer = {x, y};
        inset_rectangle(&inner, edge_band, edge_band);
        if (point_in_rectangle(&inner, &pointer)) {
            edge_scrolling_armed = true;
        } else if (edge_scrolling_armed) {
            input_motion edge;
            get_edge_scroll_motion(input_screen, x, y, mouse->flags, &edge);
            motion.forward = edge.forward;
            motion.strafe = edge.strafe;
            motion.facing = edge.facing;
            motion.orbit = edge.orbit;
        }
    }

    set_motion_flag(snapshot, motion.facing, turn_right_action, turn_left_action);
    set_motion_flag(snapshot, motion.forward, move_forward_action, move_backward_action);
    set_motion_flag(snapshot, motion.strafe, slide_right_action, slide_left_action);
    set_motion_flag(snapshot, motion.orbit, orbit_right_action, orbit_left_action);
    set_motion_flag(snapshot, motion.zoom, zoom_in_action, zoom_out_action);
    set_observer_speed_factors(motion.facing, motion.forward, motion.strafe, motion.orbit,
                               motion.zoom);
}

void apply_input_motion(input_snapshot* snapshot, const rectangle2d* world_view,
                        const rectangle2d* input_screen, bool full_resolution,
                        int16_t camera_mode)
{
    // The pointer may rest one pixel left of the input screen, not above it.
    int16_t x = std::clamp<int16_t>(snapshot->mouse_x, static_cast<int16_t>(input_screen->left - 1),
                                    static_cast<int16_t>(input_screen->right - 1));
    int16_t y = std::clamp<int16_t>(snapshot->mouse_y, static_cast<int16_t>(input_screen->top - 1),
                                    static_cast<int16_t>(input_screen->bottom - 1));
    if ((x != snapshot->mouse_x || y != snapshot->mouse_y) && !application_in_background())
        set_mouse_position(x, y);

    if (test_action_flag(snapshot, left_press_action) ||
        test_action_flag(snapshot, right_press_action))
        set_hint_shown(false);

    if (camera_mode != 0) {
        for (int16_t flag = orbit_left_action; flag <= slide_right_action; flag++)
            clear_action_flag(snapshot, flag);
    } else {
        take_camera_motion(snapshot, input_screen, x, y);
    }

    snapshot->mouse_x = static_cast<int16_t>(snapshot->mouse_x - world_view->left);
    snapshot->mouse_y = static_cast<int16_t>(snapshot->mouse_y - world_view->top);
    if (!full_resolution) {
        // Halved by shifting, so that a point left of the view stays left of it.
        snapshot->mouse_x = static_cast<int16_t>(snapshot->mouse_x >> 1);
        if (snapshot->mouse_y >= 0)
            snapshot->mouse_y = static_cast<int16_t>(snapshot->mouse_y >> 1);
    }
}
