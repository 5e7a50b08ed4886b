/*
 * Builds a row of picture buttons from one of three fixed layouts, chosen by the screen's size
 * class, and turns a hit on a button into the matching order. The state sits in the one static
 * record bar: new_command_bar clears it through dispose_command_bar and then fills it, and the
 * other entry points treat a null dialog as no bar. Control numbers start at 1 and the layout
 * arrays at 0, so control id stands for buttons[id - 1]. update_command_bar compares Shift and the
 * alliance rule with the values kept from earlier calls and touches a control when one differs.
 */
#include "interface/command_bar.h"

#include "game/game_data.h"
#include "game/players.h"
#include "interface/controls/standard_controls.h"
#include "interface/game_preferences.h"
#include "interface/input_controller_linux.h"
#include "interface/interface_messages.h"
#include "interface/selection.h"
#include "render/drawing_primitives.h"
#include "render/screen.h"
#include "shapes/collections.h"
#include "tags/string_lists.h"
#include "tags/tag_files.h"
#include "units/monster_commands.h"

#include <iterator>

constexpr tag      message_texts_list = 'incb';
constexpr int16_t  command_bar_height = 32;
constexpr uint16_t command_bar_dialog_flags = 8;
constexpr int16_t  background_sequence = 0;
constexpr int16_t  maximum_bar_buttons = 20;

// Button kinds.
enum : int16_t
{
    message_button = 0,
    stop_button = 1,
    stand_ground_button = 2,
    scatter_button = 3,
    retreat_button = 4,
    special_ability_button = 5,
    // Kinds 6 to 15 are the formations, and the kind less 6 is the number given to
    // select_formation: kind 9 selects formation 3. The range has to stay unbroken for that.
    first_formation_button = 6,
    last_formation_button = 15,
    alliance_button = 16,
    // Keeps a place in a layout for a control that is made invisible, so the entries after it
    // still line up with the dialog's control numbers.
    hidden_button = 17
};

// Each button in control order: its kind and its picture sequence.
struct bar_button
{
    int16_t kind;
    int16_t sequence;
};

// This layout leaves out the alliance button and kinds 8, 11 and 12, which are formations 2, 5 and
// 6. An entry's position is its control number less one, so the order here must match the dialog
// of the layout's tag.
static const bar_button small_layout[] = {{0, 1}, {1, 1},  {2, 1},  {3, 1},  {4, 1},
                                          {5, 1}, {6, 2},  {7, 3},  {9, 4},  {10, 5},
                                          {13, 6}, {14, 7}, {15, 8}};
static const bar_button middle_layout[] = {{0, 1},  {1, 1},  {2, 1},  {3, 1},  {4, 1},  {5, 1},
                                           {16, 1}, {6, 2},  {7, 3},  {8, 4},  {9, 5},  {10, 6},
                                           {11, 7}, {12, 8}, {13, 9}, {14, 10}, {15, 11}};
static const bar_button large_layout[] = {{0, 1},  {17, 1}, {17, 1}, {17, 1}, {1, 1},
                                          {2, 1},  {3, 1},  {4, 1},  {5, 1},  {16, 1},
                                          {6, 2},  {7, 3},  {8, 4},  {9, 5},  {10, 6},
                                          {11, 7}, {12, 8}, {13, 9}, {14, 10}, {15, 11}};

// Indexed by the screen's size class, 0 to 2. The one tag names both the dialog and its
// collection.
static const struct
{
    tag               id;
    const bar_button* buttons;
    int16_t           count;
} bar_layouts[] = {{'icb6', small_layout, static_cast<int16_t>(std::size(small_layout))},
                   {'icb8', middle_layout, static_cast<int16_t>(std::size(middle_layout))},
                   {'icb1', large_layout, static_cast<int16_t>(std::size(large_layout))}};
static_assert(std::size(large_layout) <= maximum_bar_buttons);

static struct
{
    dialog_record*    dialog = nullptr;
    bool              shown = false;
    const bar_button* buttons = nullptr;
    int16_t           button_count = 0;
    int16_t           collection = -1;
    int16_t           message_texts = -1; // 'incb', -1 when the tag does not exist
    bool              shift_down = false;
    bool              alliance_state = false;
    bool              needs_redraw = false;
} bar;

static bool network_game()
{
    return current_game_data->game_mode == game_mode_network;
}

// Alliances can change in network games without flag 0x80 while the local
// team stands and more than one other team has players.
static bool alliances_can_change()
{
    const int16_t local = get_local_team_index();
    if (!network_game() || (current_game_data->game_flags & game_flag_campaign_level) || local < 0 ||
        is_team_eliminated(local))
        return false;
    // With players in the local team and one other team, others is 1 and the answer is false; a
    // third team with players makes it 2 and the answer true.
    int16_t others = 0;
    for (int16_t team = 0; team < get_team_slot_count(); team++)
        if (team != local && get_team_player_count(team) > 0)
            others++;
    return others > 1;
}

// The control of the first button of the kind, -1 none.
static int16_t first_button_of_kind(int16_t kind)
{
    for (int16_t i = 0; i < bar.button_count; i++)
        if (bar.buttons[i].kind == kind)
            return static_cast<int16_t>(i + 1);
    return -1;
}

// Maps the control back to its kind, so one switch serves the three layouts. A hidden button's
// kind, 17, has no case and lies above the formation range, so it gives no order.
static void command_bar_item_hit(dialog_record*, int16_t id)
{
    if (id < 1 || id > bar.button_count)
        return;
    if (bar.shown)
        bar.needs_redraw = true;
    const int16_t kind = bar.buttons[id - 1].kind;
    switch (kind) {
    case message_button:
        send_message();
        break;
    case stop_button:
        order_general(general_command_stop);
        break;
    case stand_ground_button:
        order_general(general_command_stand_ground);
        break;
    case scatter_button:
        order_general(general_command_scatter);
        break;
    case retreat_button:
        order_general(general_command_retreat);
        break;
    case special_ability_button:
        enter_special_ability_mode();
        break;
    case alliance_button:
        enter_alliance_mode();
        break;
    default:
        if (kind >= first_formation_button && kind <= last_formation_button)
            select_formation(static_cast<int16_t>(kind - first_formation_button));
        break;
    }
}

static void set_up_button(int16_t id, const bar_button& button)
{
    static const rgb_color white = {0xffff, 0xffff, 0xffff, 0};
    set_button_picture(bar.dialog, id, bar.collection, button.sequence);
    set_button_text_color(bar.dialog, id, &white);
    const int16_t local = get_local_team_index();
    switch (button.kind) {
    case message_button:
        // Messages need a network game and a local team. A player alone in the team gets text 1
        // here, and update_command_bar leaves it so, because it follows Shift from two players up.
        set_dialog_control_active(bar.dialog, id, network_game() && local >= 0);
        if (local < 0 || get_team_player_count(local) == 1)
            set_button_text(bar.dialog, id, get_string_list_text(bar.message_texts, 1));
        break;
    case alliance_button:
        set_dialog_control_active(bar.dialog, id, bar.alliance_state);
        break;
    case hidden_button:
        set_dialog_control_visible(bar.dialog, id, false);
        break;
    default:
        break;
    }
}

void new_command_bar(bool shown)
{
    // Clearing the old bar first means that the early returns below leave a record
    // dispose_command_bar can undo: what was not loaded is still -1 or null.
    dispose_command_bar();
    const int16_t size_class = get_screen_globals()->size_class;
    if (size_class < 0 || size_class >= static_cast<int16_t>(std::size(bar_layouts)))
        return;
    if (find_tag('stli', message_texts_list) != -1)
        bar.message_texts = load_string_list(message_texts_list);
    const auto& layout = bar_layouts[size_class];
    bar.buttons = layout.buttons;
    bar.button_count = layout.count;
    bar.collection = load_collection(layout.id);
    bar.dialog = new_dialog(layout.id, command_bar_item_hit, nullptr, period_none,
                            command_bar_dialog_flags);
    if (!bar.dialog)
        return;
    // Worked out before the loop because set_up_button reads it for the alliance button;
    // update_command_bar later looks for a change from this value.
    bar.alliance_state = alliances_can_change();
    for (int16_t i = 0; i < bar.button_count; i++)
        set_up_button(static_cast<int16_t>(i + 1), bar.buttons[i]);
    set_dialog_background(bar.dialog, bar.collection, background_sequence);
    bar.shown = shown;
    show_dialog(bar.dialog, shown);
    invalidate_dialog(bar.dialog);
}

void dispose_command_bar()
{
    // The dialog goes before the collection and the texts its buttons were given. The assignment
    // at the end restores the defaults, -1 included, so a second call finds nothing to free.
    if (bar.dialog)
        dispose_dialog(bar.dialog);
    if (bar.collection != -1)
        unload_collection(bar.collection);
    if (bar.message_texts != -1)
        unload_string_list(bar.message_texts);
    bar = {};
}

void show_command_bar(bool shown)
{
    if (!bar.dialog || current_game_data->game_mode == game_mode_replay ||
        get_local_team_index() < 0 || shown == bar.shown)
        return;
    bar.shown = shown;
    show_dialog(bar.dialog, shown);
    if (game_preferences* preferences = get_game_preferences()) {
        if (shown)
            preferences->flags |= game_preferences_command_bar_shown;
        else
            preferences->flags &= ~game_preferences_command_bar_shown;
    }
}

bool get_command_bar_rect(rectangle2d* rectangle)
{
    // A null rectangle just asks whether the bar is shown. Otherwise the interface rectangle is
    // moved to the origin, keeping its width, and its bottom is set to 32.
    if (!bar.dialog || !bar.shown)
        return false;
    if (rectangle) {
        get_interface_rectangle(rectangle);
        offset_rectangle(rectangle, static_cast<int16_t>(-rectangle->left),
                         static_cast<int16_t>(-rectangle->top));
        rectangle->bottom = static_cast<int16_t>(rectangle->top + command_bar_height);
    }
    return true;
}

dialog_record* get_command_bar_dialog()
{
    return bar.dialog;
}

void update_command_bar()
{
    if (!bar.dialog || !bar.shown)
        return;
    const int16_t local = get_local_team_index();
    // While the player is typing shift_down is not updated either, so a Shift state that still
    // differs afterwards is picked up by the first update once typing ends.
    if (network_game() && local >= 0 && get_team_player_count(local) >= 2 &&
        get_entry_line_state() != entry_line_typing) {
        const bool shift = key_down(key_code_shift);
        const int16_t id = first_button_of_kind(message_button);
        if (shift != bar.shift_down && id != -1) {
            bar.shift_down = shift;
            set_button_text(bar.dialog, id, get_string_list_text(bar.message_texts, shift ? 1 : 0));
            bar.needs_redraw = true;
        }
    }
    const bool alliance = alliances_can_change();
    if (alliance != bar.alliance_state) {
        bar.alliance_state = alliance;
        // The layout for size class 0 has no alliance button: the new state is still recorded, but
        // there is no control to set.
        const int16_t id = first_button_of_kind(alliance_button);
        if (id != -1)
            set_dialog_control_active(bar.dialog, id, alliance);
        bar.needs_redraw = true;
    }
}
