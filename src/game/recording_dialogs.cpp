#include "game/recording_dialogs.h"

#include "game/recording.h"
#include "interface/controls/list_control.h"
#include "interface/controls/text_edit.h"
#include "interface/dialogs.h"
#include "interface/entry_points.h"
#include "interface/snapshot_control.h"
#include "interface/tag_naming_dialogs.h"
#include "shapes/collections.h"
#include "tags/local_tags.h"
#include "tags/string_lists.h"
#include "tags/tag_files.h"

static constexpr tag     film_names = 'inrf';
static constexpr tag     saved_game_group = 'save';
static constexpr tag     film_group = 'reco';
static constexpr int16_t saved_game_name_length = 32;

const char* get_film_name(int16_t n)
{
    int16_t list = load_string_list(film_names);
    if (n == film_name_default_film && count_string_list(list) < 3)
        return "Untitled Replay";
    return get_string_list_text(list, n);
}

int32_t recording_list_filter(int32_t tag_index, int32_t)
{
    tag_info info;
    if (!get_tag_info(tag_index, &info) ||
        (info.group != film_group && info.group != saved_game_group) ||
        info.version > recording_version)
        return 0;
    recording_header header;
    return read_recording_header(tag_index, &header) ? 1 : 0;
}

// A dialog whose buttons 1 and 2 exist, over its background collection; null
// when it cannot be made or nothing in it could end the run.
static dialog_record* open_saved_game_dialog(tag dialog_id, tag background)
{
    dialog_record* dialog = new_dialog(dialog_id, nullptr, nullptr, -1, dialog_centred);
    if (!dialog)
        return nullptr;
    if (!find_dialog_control(dialog, 1) || !find_dialog_control(dialog, 2)) {
        dispose_dialog(dialog);
        return nullptr;
    }
    set_dialog_background(dialog, load_collection(background), dialog->background_sequence);
    set_dialog_default_control(dialog, 1);
    set_dialog_cancel_control(dialog, 2);
    return dialog;
}

// ---- The list of saved games ----

enum : int16_t
{
    saved_game_list_load = 1,
    saved_game_list_cancel = 2,
    saved_game_list_games = 4,
    saved_game_list_thumbnail = 5,
    saved_game_list_delete = 6
};

static void fill_saved_game_list(dialog_record* dialog, int16_t list, int16_t thumbnail)
{
    clear_list(dialog, list);
    fill_tag_list_control(dialog, list, saved_game_group, recording_list_filter, 0, true);
    if (thumbnail != -1)
        set_snapshot_from_tag(dialog, thumbnail, get_selected_tag(dialog, list));
}

static void delete_selected_saved_game(dialog_record* dialog)
{
    int32_t index = get_selected_tag(dialog, saved_game_list_games);
    if (index != -1 && confirm_tag_delete(saved_game_group, index)) {
        delete_local_tag(index);
        fill_saved_game_list(dialog, saved_game_list_games, saved_game_list_thumbnail);
    }
    invalidate_all_dialogs();
}

int32_t run_saved_game_list_dialog()
{
    dialog_record* dialog = open_saved_game_dialog('opsg', 'in#1');
    if (!dialog)
        return -1;
    set_dialog_focus(dialog, saved_game_list_games);
    set_list_double_click_control(dialog, saved_game_list_games, saved_game_list_load);
    fill_saved_game_list(dialog, saved_game_list_games, saved_game_list_thumbnail);
    int32_t chosen = -1;
    for (bool running = true; running;) {
        switch (run_modal_dialog()) {
        case saved_game_list_load:
            chosen = get_selected_tag(dialog, saved_game_list_games);
            running = false;
            break;
        case saved_game_list_cancel:
            running = false;
            break;
        case saved_game_list_games:
            set_snapshot_from_tag(dialog, saved_game_list_thumbnail,
                                  get_selected_tag(dialog, saved_game_list_games));
            break;
        case saved_game_list_delete:
            delete_selected_saved_game(dialog);
            break;
        default:
            break;
        }
    }
    dispose_dialog(dialog);
    return chosen;
}

// ---- Naming a new saved game ----

enum : int16_t
{
    save_dialog_save = 1,
    save_dialog_cancel = 2,
    save_dialog_name = 3,
    save_dialog_games = 4,
    save_dialog_thumbnail = 6
};

// A name can be saved under when it has a printable character other than
// a space and something is left of it as a tag name.
static bool name_can_be_saved(const char* name)
{
    bool printable = false;
    for (const char* c = name; *c && !printable; c++)
        printable = static_cast<unsigned char>(*c) > ' ' && *c != 0x7F;
    char cleaned[maximum_tag_name_length + 1];
    return printable && make_local_tag_name(cleaned, name);
}

static void read_saved_game_name(dialog_record* dialog, char* name, int16_t size)
{
    name[0] = '\0';
    get_edit_text(dialog, save_dialog_name, name, size);
}

static void update_save_button(dialog_record* dialog)
{
    char name[saved_game_name_length + 1];
    read_saved_game_name(dialog, name, sizeof name);
    set_dialog_control_active(dialog, save_dialog_save, name_can_be_saved(name));
}

bool run_save_game_dialog(const void* pixels, int16_t width, int16_t height, int16_t format,
                          int32_t* tag_index)
{
    *tag_index = -1;
    dialog_record* dialog = open_saved_game_dialog('sagd', 'insg');
    if (!dialog)
        return false;
    set_dialog_focus(dialog, save_dialog_name);
    if (text_edit* edit = get_edit_control_data(dialog, save_dialog_name))
        set_text_edit_max_length(edit, saved_game_name_length + 2);
    set_edit_text(dialog, save_dialog_name,
                  last_saved_game_exists() ? get_last_saved_game_name()
                                           : get_film_name(film_name_default_saved_game));
    fill_saved_game_list(dialog, save_dialog_games, -1);
    set_snapshot_pixels(dialog, save_dialog_thumbnail, pixels, width, height, format);
    update_save_button(dialog);
    bool accepted = false;
    for (bool running = true; running;) {
        char name[saved_game_name_length + 1];
        switch (run_modal_dialog()) {
        case save_dialog_save:
            read_saved_game_name(dialog, name, sizeof name);
            if (name_can_be_saved(name) && confirm_tag_name(saved_game_group, name)) {
                *tag_index = create_local_tag(saved_game_group, name, recording_version);
                accepted = true;
                running = false;
            }
            invalidate_all_dialogs();
            break;
        case save_dialog_cancel:
            running = false;
            break;
        case save_dialog_name:
            update_save_button(dialog);
            break;
        default:
            break;
        }
    }
    dispose_dialog(dialog);
    return accepted;
}
