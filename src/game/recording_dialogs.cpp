/*
 * Runs the modal dialogs that list, name, keep, rename and delete films and saved games, both
 * stored as tags and told apart by their group. Each dialog is opened through one shared helper,
 * filled with the tags the filter accepts, and then driven by a loop that switches on the control
 * run_modal_dialog returns. The list control holds the selection: handlers ask it afresh each
 * time, and those that change tags while the dialog stays open refill it. The last recording is a
 * film tag recognised by name, so keeping it means copying its bytes into a newly named tag.
 */
#include "game/recording_dialogs.h"

#include <cinttypes>
#include <cstring>

#include "base/errors.h"
#include "base/memory_blocks.h"
#include "base/string_functions.h"
#include "game/recording.h"
#include "interface/controls/list_control.h"
#include "interface/controls/text_edit.h"
#include "interface/dialogs.h"
#include "interface/entry_points.h"
#include "interface/network_game_lists.h"
#include "interface/player_lists.h"
#include "interface/snapshot_control.h"
#include "interface/tag_naming_dialogs.h"
#include "shapes/collections.h"
#include "tags/local_tags.h"
#include "tags/string_lists.h"
#include "tags/tag_files.h"

static constexpr tag     film_names = 'inrf';
static constexpr tag     saved_game_group = 'save';
static constexpr tag     film_group = 'reco';
// Counted without the terminator, so the name buffers below add one.
static constexpr int16_t saved_game_name_length = 32;

const char* get_film_name(int16_t n)
{
    int16_t list = load_string_list(film_names);
    // Only this entry has a built-in fallback. With two strings in the list, n = 2 finds a count
    // of 2 < 3 and gives the fixed text, while n = 1 is still read from the list.
    if (n == film_name_default_film && count_string_list(list) < 3)
        return "Untitled Replay";
    return get_string_list_text(list, n);
}

// The second parameter is ignored; it is there for the signature fill_tag_list_control calls. The
// result is 1 to show the tag and 0 to leave it out.
int32_t recording_list_filter(int32_t tag_index, int32_t)
{
    tag_info info;
    // The order matters: info is only looked at once get_tag_info has filled it, and the header is
    // read only for tags whose group and version already fit.
    if (!get_tag_info(tag_index, &info) ||
        (info.group != film_group && info.group != saved_game_group) ||
        info.version > recording_version)
        return 0;
    recording_header header;
    return read_recording_header(tag_index, &header) ? 1 : 0;
}

bool is_last_recording_name(const char* name)
{
    // Both names go through the same cleaning before they are compared, so a typed name matches if
    // it would end up as the same tag name. If either one yields no tag name, the answer is false.
    char cleaned[maximum_tag_name_length + 1];
    char last[maximum_tag_name_length + 1];
    return make_local_tag_name(cleaned, name) &&
           make_local_tag_name(last, get_film_name(film_name_last_recording)) &&
           case_insensitive_compare(cleaned, last) == 0;
}

int32_t find_named_recording(tag group, const char* name)
{
    if (!name || !name[0])
        return -1; // an empty name would match any tag
    tag_info query;
    initialize_tag_query(&query);
    query.group = group;
    copy_string(query.name, name, sizeof query.name);
    int32_t index;
    // There is room for a single index, and it is read only when the query reports exactly one;
    // otherwise it is still uninitialised.
    return query_tags(&query, &index, 1) == 1 ? index : -1;
}

// The last recording's tag index, or -1. It is found by its name, as the
// id it was created with may have been moved on past a taken one.
static int32_t find_last_recording()
{
    return find_named_recording(film_group, get_film_name(film_name_last_recording));
}

bool copy_last_recording(tag film_id)
{
    int32_t last = find_last_recording();
    int32_t film = find_tag(film_group, film_id);
    tag_info info;
    // Copying the recording onto itself counts as a failure. The info is that of the source, so
    // its size sets how many bytes are read and written below.
    if (last == -1 || film == -1 || last == film || !get_tag_info(last, &info))
        return false;
    // A recording of hours of commands may be more than the heap gives at
    // once; then nothing is copied rather than a film of garbage.
    void* block = info.size > 0 ? allocate_block(info.size) : nullptr;
    // A null block is an error only when bytes were asked for; an empty recording has no block and
    // goes on.
    if (info.size > 0 && !block) {
        print_warning("Unable to copy the last recording: %" PRId32 " bytes are not available",
                      info.size);
        return false;
    }
    // The write is reached only after a complete read, so a failed read leaves the film as it was.
    // Size 0 succeeds without touching either tag.
    bool copied = info.size == 0 || (tag_file_read(last, 0, info.size, block) &&
                                     tag_file_write(&film, 0, info.size, block));
    if (block)
        free_block(block);
    return copied;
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
    // All three dialogs number their accepting button 1 and their cancel button 2, so the defaults
    // can be set here for each of them. The caller owns the returned dialog and must dispose of
    // it.
    set_dialog_background(dialog, load_collection(background), dialog->background_sequence);
    set_dialog_default_control(dialog, 1);
    set_dialog_cancel_control(dialog, 2);
    return dialog;
}

// ---- The list of saved games ----

enum : int16_t
{
    // These values must match the control numbers in the dialog, since the loop compares them with
    // what run_modal_dialog returns; any other number is ignored there.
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
    // The snapshot is set after the fill because it follows the list's new selection. A thumbnail
    // of -1 leaves snapshots alone: the naming dialog passes it, as its picture shows the game
    // about to be saved.
    if (thumbnail != -1)
        set_snapshot_from_tag(dialog, thumbnail, get_selected_tag(dialog, list));
}

static void delete_selected_saved_game(dialog_record* dialog)
{
    int32_t index = get_selected_tag(dialog, saved_game_list_games);
    if (index != -1 && confirm_tag_delete(saved_game_group, index)) {
        delete_local_tag(index);
        // The list still holds the deleted tag's index until it is filled again.
        fill_saved_game_list(dialog, saved_game_list_games, saved_game_list_thumbnail);
    }
    // Reached whatever the answer to the confirmation was, so the dialogs are redrawn even when
    // nothing was deleted.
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
            // With nothing selected this is -1, which the caller cannot tell from a cancel.
            chosen = get_selected_tag(dialog, saved_game_list_games);
            running = false;
            break;
        case saved_game_list_cancel:
            running = false;
            break;
        case saved_game_list_games:
            // A hit on the list may mean another selection, so the thumbnail is brought into step
            // with it.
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

static void read_saved_game_name(dialog_record* dialog, char* name, int16_t size)
{
    // Makes the name empty, not leftover stack contents, should the control supply no text.
    name[0] = '\0';
    get_edit_text(dialog, save_dialog_name, name, size);
}

// Called once before the loop for the proposed name and again on each hit of the name field, so
// the button keeps up with the text.
static void update_save_button(dialog_record* dialog)
{
    char name[saved_game_name_length + 1];
    read_saved_game_name(dialog, name, sizeof name);
    set_dialog_control_active(dialog, save_dialog_save, tag_name_can_be_used(name));
}

// The index is set to -1 before the dialog is opened, so a caller sees -1 when the dialog cannot
// be made as well as after a cancel.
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
    // Must come after the proposed text is set, because the button's state is worked out from what
    // the field holds.
    update_save_button(dialog);
    bool accepted = false;
    for (bool running = true; running;) {
        char name[saved_game_name_length + 1];
        switch (run_modal_dialog()) {
        case save_dialog_save:
            read_saved_game_name(dialog, name, sizeof name);
            // The name is read and tested again here instead of relying on the button's state.
            // When it is unusable or not confirmed, no tag is created and the dialog stays open.
            if (tag_name_can_be_used(name) && confirm_tag_name(saved_game_group, name)) {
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

bool save_last_recording_as(const char* name)
{
    // The name entry gives back the index of the film to fill, or -1 when there is none; the
    // recording's bytes are copied in afterwards.
    int32_t film = run_name_entry_dialog(film_group, name ? name : get_film_name(film_name_default_film),
                                         nullptr, recording_version);
    if (film == -1)
        return false;
    // The copy looks the film up by id, so the index is turned into one here.
    if (copy_last_recording(get_tag_id(film)))
        return true;
    // An empty film would only be refused by the list.
    delete_local_tag(film);
    return false;
}

// ---- The list of films ----

enum : int16_t
{
    film_list_play = 1,
    film_list_cancel = 2,
    film_list_films = 3,
    film_list_game = 5,
    film_list_players = 6,
    film_list_keep = 7,
    film_list_delete = 8,
    film_list_play_last = 9,
    film_list_rename = 13
};

// The film's game in the game panel and its people in the player list.
static void show_film_game(dialog_record* dialog, int32_t film)
{
    recording_header header;
    if (!read_recording_header(film, &header))
        return;
    network_game_description game;
    // Only the name and the parameters are filled in below; the rest of the description is shown
    // as zeros. The film's tag name takes the place of a game name.
    std::memset(&game, 0, sizeof game);
    copy_string(game.game_name, get_tag_name(film), sizeof game.game_name);
    game.parameters = header.setup.parameters;
    set_game_info(dialog, film_list_game, &game, -1);
    // Cleared for single-player films too, so the players of the film shown before do not remain.
    clear_player_list(dialog, film_list_players);
    // The setup comes from the stored header, so it is validated before its player count is used
    // to index the players. Players run by the computer are left out of the list.
    if (header.setup.parameters.game_mode == game_mode_network && validate_game_setup(&header.setup))
        for (int16_t n = 0; n < header.setup.player_count; n++) {
            const player_information* player = &header.setup.players[n];
            if (!player->computer_controlled)
                add_player_list_entry(dialog, film_list_players, player,
                                      player->player_identifier, 0, true);
        }
    dim_player_list(dialog, film_list_players, true);
}

// The buttons follow what exists; the selection's information is shown.
static void show_film_information(dialog_record* dialog)
{
    int32_t film = get_selected_tag(dialog, film_list_films);
    // Two conditions are kept apart: keeping and playing the last recording depend on that
    // recording, everything else on the selection. With a last recording but nothing selected,
    // those two buttons are active while delete and rename are not.
    bool    last_exists = find_last_recording() != -1;
    set_dialog_control_active(dialog, film_list_keep, last_exists);
    set_dialog_control_active(dialog, film_list_play_last, last_exists);
    set_dialog_control_active(dialog, film_list_delete, film != -1);
    set_dialog_control_active(dialog, film_list_rename, film != -1);
    set_dialog_control_visible(dialog, film_list_game, film != -1);
    set_dialog_control_visible(dialog, film_list_players, film != -1);
    if (film != -1)
        show_film_game(dialog, film);
}

static void fill_film_list(dialog_record* dialog)
{
    clear_list(dialog, film_list_films);
    fill_tag_list_control(dialog, film_list_films, film_group, recording_list_filter, 0, true);
    // Comes after the fill, since the buttons and panels are set from the selection the new list
    // has.
    show_film_information(dialog);
    invalidate_all_dialogs();
}

static void delete_selected_film(dialog_record* dialog)
{
    int32_t film = get_selected_tag(dialog, film_list_films);
    if (film != -1 && confirm_tag_delete(film_group, film)) {
        delete_local_tag(film);
        fill_film_list(dialog);
    }
    invalidate_all_dialogs();
}

// The last recording itself is never renamed: renaming it keeps a copy.
static void rename_selected_film(dialog_record* dialog)
{
    int32_t film = get_selected_tag(dialog, film_list_films);
    if (film == -1)
        return;
    if (is_last_recording_name(get_tag_name(film)))
        save_last_recording_as(nullptr);
    else
        run_rename_dialog(film_group, film, nullptr);
    // The list is filled again even when the naming was cancelled, which also redraws the dialogs.
    fill_film_list(dialog);
}

bool run_replay_dialog(game_setup* setup)
{
    dialog_record* dialog = open_saved_game_dialog('serd', 'invs');
    if (!dialog)
        return false;
    set_dialog_focus(dialog, film_list_films);
    set_list_double_click_control(dialog, film_list_films, film_list_play);
    fill_film_list(dialog);
    bool opened = false;
    for (bool running = true; running;) {
        int16_t hit = run_modal_dialog();
        // Settled before the switch because both play buttons share one case; for any other hit it
        // is -1 and not used.
        int32_t film = hit == film_list_play        ? get_selected_tag(dialog, film_list_films)
                       : hit == film_list_play_last ? find_last_recording()
                                                    : -1;
        switch (hit) {
        case film_list_play:
        case film_list_play_last:
            // Nothing to play (the last recording may have gone meanwhile)
            // leaves the list open.
            if (film == -1) {
                // Looks for the last recording again, so its buttons go inactive if it has
                // disappeared.
                show_film_information(dialog);
                break;
            }
            // The dialog closes whether or not the film opens; a failure returns false, just as a
            // cancel does.
            opened = open_recording(get_tag_id(film), setup, true);
            running = false;
            break;
        case film_list_cancel:
            running = false;
            break;
        case film_list_films:
            show_film_information(dialog);
            break;
        case film_list_keep:
            save_last_recording_as(nullptr);
            // Puts the new copy in the list; the refill happens even if no film was made.
            fill_film_list(dialog);
            break;
        case film_list_delete:
            delete_selected_film(dialog);
            break;
        case film_list_rename:
            rename_selected_film(dialog);
            break;
        default:
            break;
        }
    }
    dispose_dialog(dialog);
    return opened;
}
