/*
 * Runs the panel dialog that describes the current selection or, with nothing selected, the game
 * type. Its state sits in the single static panel, which new_status_panel fills and
 * dispose_status_panel puts back to its defaults. update_status_panel polls the selection and the
 * hint flag and refreshes the controls when either reports a change. Clicks arrive in
 * status_panel_item_hit, which passes them to the menu, map, tips and selection code. The entry
 * points for other code accept a missing dialog, since the panel may not have been created.
 */
#include "interface/status_panel.h"

#include "game/game_data.h"
#include "game/game_evaluation.h"
#include "interface/controls/standard_controls.h"
#include "interface/controls/status_entry_control.h"
#include "interface/game_menu.h"
#include "interface/game_preferences.h"
#include "interface/interface.h"
#include "interface/interface_messages.h"
#include "interface/overhead_map.h"
#include "interface/selection.h"
#include "interface/tips_dialog.h"
#include "render/drawing_primitives.h"
#include "render/fonts.h"
#include "render/screen.h"
#include "shapes/collections.h"
#include "interface/unit_trading_dialog.h"
#include "world/mesh.h"

// Indexed by the screen's size class, 0 to 2; the same tag names both the dialog and its picture
// collection.
constexpr tag      status_panel_tags[] = {'isb6', 'isb8', 'isb1'};
constexpr int16_t  default_panel_height = 64;
constexpr uint16_t status_panel_dialog_flags = 8;
constexpr int16_t  background_sequence = 1;
constexpr int16_t  text_color_sequence = 9;
constexpr int16_t  portrait_frame_sequence = 8;
constexpr int16_t  game_type_without_description = 13;

enum : int16_t
{
    game_menu_button = 1,
    status_entry = 2,
    name_list_text = 3,
    portrait_button = 4,
    overhead_map_button = 5,
    clear_drawing_button = 6,
    drawing_tool_button = 7,
    game_type_text = 8,
    description_text = 9,
    tips_button = 10
};

// The picture sequence of each button of the panel's collection.
static const struct
{
    int16_t id;
    // -1 for the portrait, which has no fixed picture: show_selection sets it from the selected
    // units.
    int16_t sequence;
} panel_buttons[] = {{game_menu_button, 3},
                     {tips_button, 4},
                     {portrait_button, -1},
                     {clear_drawing_button, 6},
                     {drawing_tool_button, 5},
                     {overhead_map_button, 0}};

static struct
{
    dialog_record* dialog = nullptr;
    bool           shown = false;
    int16_t        collection = -1;
    int16_t        height = default_panel_height;
    bool           map_open = false;
    // True again after each dispose, so each new panel goes through the opening step of
    // update_status_panel once.
    bool           first_tick = true;
} panel;

static bool network_game()
{
    return current_game_data->game_mode == game_mode_network;
}

static bool button_pressed(int16_t id)
{
    return get_button_state(panel.dialog, id) == 1;
}

static void move_panel_to_its_rectangle()
{
    // Only the width of the interface rectangle survives: one spanning 100 to 740 becomes 0 to
    // 640, and the bottom becomes the panel's height. Callers must have checked that the dialog
    // exists.
    rectangle2d bounds;
    get_interface_rectangle(&bounds);
    offset_rectangle(&bounds, static_cast<int16_t>(-bounds.left), static_cast<int16_t>(-bounds.top));
    bounds.bottom = static_cast<int16_t>(bounds.top + panel.height);
    move_dialog(panel.dialog, &bounds);
}

// Step 3 of the tick: a new hint replaces the description line's text.
static void show_new_hint()
{
    if (!network_game() || current_game_data->game_type == game_type_without_description)
        set_dialog_control_visible(panel.dialog, description_text, false);
    else if (dialog_control_is_visible(panel.dialog, description_text) && hint_available())
        set_dialog_control_visible(panel.dialog, description_text, false);
    // The text is set even when the line is hidden, so show_selection, which changes only the
    // line's visibility, can later reveal the latest hint.
    set_static_text(panel.dialog, description_text, get_hint_text());
    set_new_hint_flag(false);
}

// Step 2 of the tick: what the selection shows.
static void show_selection()
{
    invalidate_dialog(panel.dialog);
    char text[256];
    get_selection_name(text, sizeof text);
    set_status_entry_title(panel.dialog, status_entry, text);
    get_selection_summary(text, sizeof text);
    set_status_entry_text(panel.dialog, status_entry, text);
    get_selection_name_list_text(text, sizeof text);
    set_static_text(panel.dialog, name_list_text, text);

    int16_t  experience = 0, value = -1;
    uint16_t state_word = 0;
    get_selection_experience(&experience, &state_word, &value);
    set_status_entry_pips(panel.dialog, status_entry, experience, 0, value);
    int16_t count = 0, collection = -1, permutation = 0, sequence = 0;
    if (!get_selection_ammunition(&count, &collection, &permutation, &sequence))
        collection = -1;
    set_status_entry_picture(panel.dialog, status_entry, count, collection, sequence, permutation);
    int16_t frame = 0;
    // collection may still hold the ammunition's artwork from the call above. Without the reset to
    // -1, a unit holding nothing could show that artwork as its held object.
    if (!get_selection_held_object(&collection, &sequence, &frame))
        collection = -1;
    set_status_entry_second_picture(panel.dialog, status_entry, collection, sequence, 0, 0);

    permutation = 0;
    // Having a portrait stands for having a selection: it decides between the unit controls and
    // the game type text below.
    const bool portrait = get_selection_portrait(&collection, &sequence, &permutation) != -1;
    set_button_picture(panel.dialog, portrait_button, portrait ? collection : -1,
                       portrait ? sequence : -1);
    for (int16_t id : {status_entry, name_list_text, portrait_button})
        set_dialog_control_visible(panel.dialog, id, portrait);
    set_dialog_control_visible(panel.dialog, game_type_text, !portrait);
    if (!portrait)
        set_dialog_control_visible(panel.dialog, description_text,
                                   network_game() && current_game_data->game_type !=
                                                         game_type_without_description);
}

static void status_panel_item_hit(dialog_record*, int16_t id)
{
    switch (id) {
    case game_menu_button:
        if (button_pressed(id))
            open_game_menu();
        else
            close_game_menu();
        break;
    case status_entry:
        set_command_mode(command_mode_rename);
        break;
    case portrait_button:
        center_camera_on_selection();
        break;
    case overhead_map_button:
        // The map button follows map_open instead of being read, and closing the map also raises
        // the drawing tool button.
        panel.map_open = !panel.map_open;
        set_button_state(panel.dialog, overhead_map_button, panel.map_open ? 1 : 0);
        if (!panel.map_open)
            set_button_state(panel.dialog, drawing_tool_button, 0);
        set_overhead_map_open(panel.map_open);
        break;
    case clear_drawing_button:
        clear_overhead_map_drawing(true);
        break;
    case drawing_tool_button:
        set_drawing_tool(button_pressed(drawing_tool_button));
        // Drawing needs the map, so a map button that is up gets pressed as well, which opens the
        // map through the case above.
        if (!button_pressed(overhead_map_button))
            press_dialog_control(panel.dialog, nullptr, overhead_map_button);
        break;
    case tips_button:
        if (button_pressed(id))
            show_tips_dialog(current_game_data->game_mode == game_mode_single_player);
        else
            close_tips_dialog();
        break;
    default:
        break;
    }
}

// Keeps the game menu and the tips dialog from being open together: each one's button is refused
// while the other is open. The tips button is also refused while a line is being typed.
static bool status_panel_filter(dialog_record*, int16_t id)
{
    if (id == game_menu_button)
        return !tips_dialog_is_open();
    if (id == tips_button)
        return !game_menu_is_open() && get_entry_line_state() != entry_line_typing;
    return true;
}

static void set_up_texts()
{
    // The first four colours of the text sequence go, in order, to the status entry, the name
    // list, the game type and the description. The collection must be loaded before this runs.
    rgb_color colors[4];
    for (int16_t n = 0; n < 4; n++)
        colors[n] = get_collection_color(panel.collection, text_color_sequence, n);
    const uint16_t block = text_shadowed | text_wrapped | text_skip_bottom_lines;
    set_static_text(panel.dialog, game_type_text, get_game_type_name(current_game_data->game_type));
    set_static_text_style(panel.dialog, game_type_text, -1, 1, &colors[2], text_shadowed);
    set_static_text_style(panel.dialog, description_text, -1, 0, &colors[3], block);
    set_static_text_style(panel.dialog, name_list_text, -1, 0, &colors[1], block);
    set_status_entry_color(panel.dialog, status_entry, &colors[0]);
    set_button_overlay(panel.dialog, portrait_button, panel.collection, portrait_frame_sequence);
}

void new_status_panel()
{
    // Releases the previous dialog and collection first, so a repeated call does not leak them; it
    // also resets the height and the map flag.
    dispose_status_panel();
    const int16_t size_class = get_screen_globals()->size_class;
    if (size_class < 0 || size_class > 2)
        return;
    const tag panel_tag = status_panel_tags[size_class];
    panel.collection = load_collection(panel_tag);
    panel.dialog = new_dialog(panel_tag, status_panel_item_hit, status_panel_filter, period_none,
                              status_panel_dialog_flags);
    // The collection stays recorded in panel even when the dialog fails, so the next dispose still
    // unloads it.
    if (!panel.dialog)
        return;
    for (const auto& button : panel_buttons)
        set_button_picture(panel.dialog, button.id, button.sequence == -1 ? -1 : panel.collection,
                           button.sequence);
    set_dialog_cancel_control(panel.dialog, game_menu_button);
    if (!network_game()) {
        set_dialog_control_visible(panel.dialog, clear_drawing_button, false);
        set_dialog_control_visible(panel.dialog, drawing_tool_button, false);
    }
    set_up_texts();
    set_button_state(panel.dialog, overhead_map_button, panel.map_open ? 1 : 0);
    set_dialog_background(panel.dialog, panel.collection, background_sequence);
    // Nothing is selected at a map's start.
    show_selection();
    set_status_panel_height(-1);
    // Created hidden; panel.shown stays false until show_status_panel is called with true.
    show_dialog(panel.dialog, false);
}

void dispose_status_panel()
{
    if (panel.dialog)
        dispose_dialog(panel.dialog);
    // Checked apart from the dialog, because a collection can be loaded without one. The reset
    // afterwards puts -1 back, so a second call does not unload it twice.
    if (panel.collection != -1)
        unload_collection(panel.collection);
    panel = {};
}

void show_status_panel(bool shown)
{
    if (!panel.dialog)
        return;
    // While the unit trading dialog has a rectangle, neither the visibility nor the saved
    // preference changes; the panel is only redrawn.
    if (!get_unit_trading_dialog_rectangle(nullptr)) {
        show_dialog(panel.dialog, shown);
        panel.shown = shown;
        if (game_preferences* preferences = get_game_preferences()) {
            if (shown)
                preferences->flags |= game_preferences_status_panel_shown;
            else
                preferences->flags &= ~game_preferences_status_panel_shown;
        }
    }
    invalidate_dialog(panel.dialog);
}

bool get_status_panel_rect(rectangle2d* rectangle)
{
    if (!panel.dialog || !panel.shown)
        return false;
    // A null rectangle is allowed for callers that only ask whether the panel is shown.
    if (rectangle) {
        get_interface_rectangle(rectangle);
        offset_rectangle(rectangle, static_cast<int16_t>(-rectangle->left),
                         static_cast<int16_t>(-rectangle->top));
        rectangle->bottom = static_cast<int16_t>(rectangle->top + panel.height);
    }
    return true;
}

dialog_record* get_status_panel_dialog()
{
    return panel.dialog;
}

void set_status_panel_height(int16_t height)
{
    panel.height = height == -1 ? default_panel_height : height;
    if (panel.dialog)
        move_panel_to_its_rectangle();
}

void press_overhead_map_button(int16_t how)
{
    // how 0 toggles the map, 1 only opens it and 2 only closes it: with the map open, 1 returns
    // early while 0 and 2 go on. Without a panel the map's own state replaces the button's, and a
    // map still opening counts as open.
    bool pressed;
    if (panel.dialog) {
        pressed = button_pressed(overhead_map_button);
    } else {
        const int16_t state = get_overhead_map_state();
        pressed = state == overhead_map_opening || state == overhead_map_open;
    }
    if (!(how == 0 || (how == 1 && !pressed) || (how == 2 && pressed)))
        return;
    // Going through the button keeps map_open and the drawing tool button in step with the map;
    // the direct call serves when there is no panel.
    if (panel.dialog)
        press_dialog_control(panel.dialog, nullptr, overhead_map_button);
    else
        set_overhead_map_open(!pressed);
}

bool press_game_menu_button()
{
    return panel.dialog && press_dialog_control(panel.dialog, nullptr, game_menu_button);
}

void press_tips_button()
{
    if (panel.dialog)
        press_dialog_control(panel.dialog, nullptr, tips_button);
}

void release_game_menu_button()
{
    if (panel.dialog)
        set_button_state(panel.dialog, game_menu_button, 0);
}

void release_tips_button()
{
    if (panel.dialog)
        set_button_state(panel.dialog, tips_button, 0);
}

void update_status_panel()
{
    // Comes before the dialog check, so the map opens at the start even without a panel. Passing 1
    // leaves a map that is already open alone.
    if (panel.first_tick) {
        panel.first_tick = false;
        if (!(get_mesh_flags() & mesh_flag_no_overhead_map_at_start))
            press_overhead_map_button(1);
    }
    if (!panel.dialog)
        return;
    // selection_changed reports a change once, so it is asked only when there is a dialog to show
    // the result. The selection goes before the hint because show_selection can make the
    // description line visible, and show_new_hint tests that visibility.
    if (selection_changed())
        show_selection();
    if (get_new_hint_flag())
        show_new_hint();
}
