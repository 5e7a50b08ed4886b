/*
 * Runs the modal preferences dialog and keeps the password behind its lock button. One loop takes
 * each control hit and sends it to four panes in turn; the game and sound panes are defined here.
 * The panes hear set-up first, then the hits, then exactly one accept or cancel, and they work
 * directly on the shared preferences records. A press on the lock button runs a password prompt
 * with a modal loop of its own inside the outer one. The typed password is stored in the game
 * preferences as a salted digest, or checked against what is stored there.
 */
#include "interface/preferences_dialog.h"

#include <cstring>
#include <initializer_list>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "interface/controls/choice_controls.h"
#include "interface/controls/list_control.h"
#include "interface/controls/standard_controls.h"
#include "interface/controls/text_edit.h"
#include "interface/controls/value_controls.h"
#include "interface/game_preferences.h"
#include "interface/keyboard_preferences_dialog.h"
#include "render/screen.h"
#include "shapes/collections.h"
#include "sound/sound_manager.h"
#include "tags/string_lists.h"

constexpr tag      preferences_dialog_id = 'pref';
constexpr tag      preferences_collection = 'inmp';
constexpr uint16_t preferences_dialog_flags = 24;

// 1 and 2 are also the OK and Cancel ids of the password prompts, which run through the same
// constants.
enum : int16_t
{
    ok_button = 1,
    cancel_button = 2,
    lock_button = 15
};

// The panes in the order they hear every message.
static const preferences_pane_proc preferences_panes[] = {
    game_preferences_pane, sound_preferences_pane, screen_preferences_pane, input_preferences_pane};

// Every pane gets every message, and what a pane returns is ignored, so a pane has to pass over
// control ids that are not its own.
static void tell_panes(dialog_record* dialog, int16_t message, int16_t control)
{
    for (preferences_pane_proc pane : preferences_panes)
        pane(dialog, message, control);
}

void run_preferences_dialog()
{
    dialog_record* dialog =
        new_dialog(preferences_dialog_id, nullptr, nullptr, period_none, preferences_dialog_flags);
    if (!dialog)
        return;
    set_dialog_control_visible(dialog, lock_button, true);
    const int16_t collection = load_collection(preferences_collection);
    set_dialog_background(dialog, collection, dialog->background_sequence);
    set_dialog_default_control(dialog, ok_button);
    set_dialog_cancel_control(dialog, cancel_button);
    // -1 stands for no control in the messages that are not hits. The panes fill their controls
    // here, before the first modal run can report one.
    tell_panes(dialog, preferences_set_up, -1);
    for (;;) {
        const int16_t hit = run_modal_dialog();
        if (hit == -1) {
            // The dialog went away under the run (the program is quitting):
            // the panes only take back what they changed.
            tell_panes(nullptr, preferences_cancel, -1);
            break;
        }
        if (hit == ok_button || hit == cancel_button) {
            // The panes go first because accepting reads the state of the dialog's controls, which
            // must still exist.
            tell_panes(dialog, hit == ok_button ? preferences_accept : preferences_cancel, -1);
            dispose_dialog(dialog);
            break;
        }
        tell_panes(dialog, preferences_item_hit, hit);
    }
    // Unloaded after the dialog that draws its background from it is gone; -1 means there is no
    // collection to give back.
    if (collection != -1)
        unload_collection(collection);
}

// ---- The lock password ----

constexpr uint8_t  digest_marker = 0x01; // no typed password starts with it
// Layout of the stored field: the marker at byte 0, the salt at 1-16, the digest at 17-48, zeros
// up to 63. The sizes, the iteration count and the hash are not stored with it, so changing one
// makes every digest already saved stop matching.
constexpr int32_t  salt_size = 16;
constexpr int32_t  digest_size = 32;
constexpr int32_t  digest_iterations = 100000;
constexpr int32_t  password_field_size = 64;
static_assert(1 + salt_size + digest_size <= password_field_size);

// Reads salt_size bytes of salt and writes digest_size bytes of digest. The same password and salt
// give the same digest, which is what lets a typed password be checked later. False when the
// library call fails, and the digest is then not to be used.
static bool derive_digest(const char* password, const uint8_t* salt, uint8_t* digest)
{
    return PKCS5_PBKDF2_HMAC(password, static_cast<int>(std::strlen(password)), salt, salt_size,
                             digest_iterations, EVP_sha256(), digest_size, digest) == 1;
}

// Each call draws a new salt, so storing the same password twice gives different fields.
void store_lock_password(const char* password)
{
    game_preferences* preferences = get_game_preferences();
    if (!preferences)
        return;
    // Built in a local buffer, so a failure of the random source or the derivation leaves the
    // stored password as it was. The initializer zeroes the bytes after the marker.
    uint8_t field[password_field_size] = {digest_marker};
    if (RAND_bytes(field + 1, salt_size) != 1 || !derive_digest(password, field + 1, field + 1 + salt_size)) {
        OPENSSL_cleanse(field, sizeof field);
        return;
    }
    // The whole field is copied, so no tail of a longer plain text stays behind the digest.
    std::memcpy(preferences->lock_password, field, sizeof field);
    OPENSSL_cleanse(field, sizeof field);
    save_game_preferences();
}

// Handles both stored forms, told apart by the first byte. False without preferences.
bool lock_password_matches(const char* password)
{
    game_preferences* preferences = get_game_preferences();
    if (!preferences)
        return false;
    const auto* field = reinterpret_cast<const uint8_t*>(preferences->lock_password);
    if (field[0] == digest_marker) {
        uint8_t digest[digest_size];
        // The stored salt is used again for the typed password. CRYPTO_memcmp takes the same time
        // wherever the first difference lies, unlike memcmp.
        const bool matches = derive_digest(password, field + 1, digest) &&
                             CRYPTO_memcmp(digest, field + 1 + salt_size, digest_size) == 0;
        OPENSSL_cleanse(digest, sizeof digest);
        return matches;
    }
    // An earlier version's plain text, which may fill the field without a
    // terminator.
    char stored[password_field_size + 1] = {};
    // The extra zero byte ends the string even when all 64 bytes are text, so strlen stays inside
    // the buffer.
    std::memcpy(stored, preferences->lock_password, password_field_size);
    const size_t length = std::strlen(stored);
    // The lengths are compared first, which keeps the byte comparison within both texts and stops
    // a mere prefix from matching.
    const bool   matches = length == std::strlen(password) &&
                         CRYPTO_memcmp(stored, password, length) == 0;
    OPENSSL_cleanse(stored, sizeof stored);
    // A plain text that matched is replaced by its digest, so the next check takes the branch
    // above.
    if (matches)
        store_lock_password(password);
    return matches;
}

// Looks at the first byte only. A digest begins with the marker 0x01, so even the digest of an
// empty password does not count as empty here.
static bool lock_password_is_empty()
{
    const game_preferences* preferences = get_game_preferences();
    return !preferences || preferences->lock_password[0] == '\0';
}

// ---- The password prompts ----

constexpr int16_t password_length = 64;

static void set_up_password_field(dialog_record* dialog, int16_t id)
{
    if (text_edit* edit = get_edit_control_data(dialog, id))
        set_text_edit_max_length(edit, password_length + 2);
}

// Reads the field into text and wipes the control's own copy.
static void take_password(dialog_record* dialog, int16_t id, char* text, int16_t size)
{
    // The text is read before the wipe. The wipe covers the whole buffer, since setting an empty
    // text need not overwrite the old characters.
    get_edit_text(dialog, id, text, size);
    if (text_edit* edit = get_edit_control_data(dialog, id))
        OPENSSL_cleanse(edit->text, sizeof edit->text);
    set_edit_text(dialog, id, "");
}

// Runs a prompt with its password fields until Cancel, or until OK is
// accepted; whether it was.
static bool run_password_prompt(tag dialog_id, tag background, std::initializer_list<int16_t> fields,
                                bool (*accept)(dialog_record* dialog))
{
    dialog_record* dialog = new_dialog(dialog_id, nullptr, nullptr, period_none, dialog_centred);
    if (!dialog)
        return false;
    const int16_t collection = load_collection(background);
    set_dialog_background(dialog, collection, dialog->background_sequence);
    set_dialog_default_control(dialog, ok_button);
    set_dialog_cancel_control(dialog, cancel_button);
    for (int16_t field : fields)
        set_up_password_field(dialog, field);
    set_dialog_focus(dialog, *fields.begin());
    bool accepted = false;
    int16_t hit;
    // accept runs only when OK was hit, and its answer decides whether the loop goes on. OK with a
    // refused password gives hit 1 and accepted false, so the prompt runs again; OK with an
    // accepted one ends it with true. Cancel and -1 end it with accepted still false.
    do
        hit = run_modal_dialog();
    while (hit != -1 && hit != cancel_button && !(hit == ok_button && (accepted = accept(dialog))));
    // -1: the dialog went away under the run.
    if (hit != -1)
        dispose_dialog(dialog);
    if (collection != -1)
        unload_collection(collection);
    return accepted;
}

// Ids within the prompts. The prompt for an existing password has only the first field.
enum : int16_t
{
    first_password_field = 3,
    second_password_field = 4
};

// Equal texts are stored; different ones are both cleared and asked again.
static bool accept_new_password(dialog_record* dialog)
{
    char first[text_edit_buffer_size], second[text_edit_buffer_size];
    // Both fields are taken before the comparison, so both controls are empty whichever way it
    // goes.
    take_password(dialog, first_password_field, first, sizeof first);
    take_password(dialog, second_password_field, second, sizeof second);
    const bool equal = std::strcmp(first, second) == 0;
    if (equal)
        store_lock_password(first);
    OPENSSL_cleanse(first, sizeof first);
    OPENSSL_cleanse(second, sizeof second);
    if (!equal)
        set_dialog_focus(dialog, second_password_field);
    return equal;
}

// A wrong password is cleared and asked again.
static bool accept_password(dialog_record* dialog)
{
    // Wiped after the check on either outcome; the check may also rewrite the stored field.
    char typed[text_edit_buffer_size];
    take_password(dialog, first_password_field, typed, sizeof typed);
    const bool matched = lock_password_matches(typed);
    OPENSSL_cleanse(typed, sizeof typed);
    return matched;
}

bool ask_new_password()
{
    return run_password_prompt('nobp', 'innc', {first_password_field, second_password_field},
                               accept_new_password);
}

bool ask_password()
{
    return run_password_prompt('nobu', 'innb', {first_password_field}, accept_password);
}

// ---- The game pane ----

enum : int16_t
{
    difficulty_list = 14,
    captions_checkbox = 16,
    difficulty_text = 18,
    status_panel_checkbox = 22,
    command_bar_checkbox = 23
};

// Set-up and accept both walk this table, so another checkbox for a preferences flag needs only a
// row here.
static const struct
{
    int16_t  checkbox;
    uint32_t flag;
} game_pane_checkboxes[] = {{captions_checkbox, game_preferences_captions},
                            {status_panel_checkbox, game_preferences_status_panel_shown},
                            {command_bar_checkbox, game_preferences_command_bar_shown}};

// Both lists are held from set-up until accept or cancel; -1 marks them as not loaded.
static int16_t difficulty_descriptions = -1; // 'in04'
static int16_t lock_button_texts = -1;       // 'innb'

static void show_lock_button_text(dialog_record* dialog)
{
    const game_preferences* preferences = get_game_preferences();
    const bool locked = preferences && (preferences->flags & game_preferences_lock_on);
    set_button_text(dialog, lock_button, get_string_list_text(lock_button_texts, locked ? 1 : 0));
}

// The id of the selected difficulty is also the index of its description: id 2 shows text 2. With
// nothing selected the text is cleared.
static void show_difficulty_description(dialog_record* dialog)
{
    const int32_t difficulty = get_selected_string_list_id(dialog, difficulty_list);
    set_static_text(dialog, difficulty_text,
                    difficulty < 0 ? "" : get_string_list_text(difficulty_descriptions, difficulty));
}

// Expects preferences to exist, which the pane checks before calling. The lock changes and is
// saved at once, so cancelling the preferences dialog afterwards does not undo it.
static void press_lock_button(dialog_record* dialog)
{
    game_preferences* preferences = get_game_preferences();
    if (preferences->flags & game_preferences_lock_on) {
        // An empty stored password unlocks without a prompt. When a prompt is cancelled the flag
        // keeps its value, whether locking or unlocking.
        if (lock_password_is_empty() || ask_password())
            preferences->flags &= ~game_preferences_lock_on;
    } else if (ask_new_password()) {
        preferences->flags |= game_preferences_lock_on;
    }
    save_game_preferences();
    invalidate_all_dialogs();
    show_lock_button_text(dialog);
}

static void release_game_pane_lists()
{
    unload_string_list(difficulty_descriptions);
    unload_string_list(lock_button_texts);
    difficulty_descriptions = lock_button_texts = -1;
}

bool game_preferences_pane(dialog_record* dialog, int16_t message, int16_t control)
{
    game_preferences* preferences = get_game_preferences();
    if (!preferences)
        return true;
    switch (message) {
    case preferences_set_up:
        // Loaded before the description and the button text below, which read from these lists.
        difficulty_descriptions = load_optional_string_list('in04');
        lock_button_texts = load_optional_string_list('innb');
        set_string_list_sorted(dialog, difficulty_list, false);
        set_list_compare_proc(dialog, difficulty_list, nullptr);
        fill_string_list_control(dialog, difficulty_list, 'indl', 31, true);
        set_list_flag(dialog, difficulty_list, list_click_keeps_selection, true);
        set_list_flag(dialog, difficulty_list, list_draws_frame, false);
        // The selection comes before the description, which is looked up from it.
        select_string_list_id(dialog, difficulty_list, preferences->difficulty);
        show_difficulty_description(dialog);
        show_lock_button_text(dialog);
        for (const auto& box : game_pane_checkboxes)
            set_checkbox_state(dialog, box.checkbox, (preferences->flags & box.flag) != 0);
        break;
    case preferences_item_hit:
        // Checkbox hits need nothing here: their state is read when the dialog is accepted.
        if (control == difficulty_list)
            show_difficulty_description(dialog);
        else if (control == lock_button)
            press_lock_button(dialog);
        break;
    case preferences_accept:
        // Only the bits in the table are set or cleared, so a lock flag changed while the dialog
        // was open survives.
        for (const auto& box : game_pane_checkboxes) {
            if (get_checkbox_state(dialog, box.checkbox))
                preferences->flags |= box.flag;
            else
                preferences->flags &= ~box.flag;
        }
        // Only ids 0-4 are stored; a negative id, meaning no selection, keeps the previous
        // difficulty.
        if (const int32_t difficulty = get_selected_string_list_id(dialog, difficulty_list);
            difficulty >= 0 && difficulty <= 4)
            preferences->difficulty = static_cast<int16_t>(difficulty);
        save_game_preferences();
        release_game_pane_lists();
        break;
    case preferences_cancel:
        // The dialog may be null here, so this branch must not touch its controls. The difficulty
        // and checkbox flags need no restoring, as they are written only on accept.
        release_game_pane_lists();
        break;
    default:
        break;
    }
    return true;
}

// ---- The sound pane ----

enum : int16_t
{
    volume_slider = 4,
    pane_flag_checkbox = 5,
    ambient_checkbox = 6
};
constexpr int32_t maximum_master_volume = 256;

// The volume at set-up, put back on cancel.
static int16_t remembered_master_volume = 0;

// Changes the given bit and keeps the others; the cast brings the promoted int back to the field's
// 16 bits.
static void set_sound_flag(sound_preferences* preferences, int16_t flag, bool on)
{
    preferences->flags = static_cast<int16_t>(on ? preferences->flags | flag : preferences->flags & ~flag);
}

bool sound_preferences_pane(dialog_record* dialog, int16_t message, int16_t control)
{
    sound_preferences* preferences = get_sound_preferences();
    if (!preferences) {
        // Without sound preferences the slider stands at 0 and the controls are switched off;
        // later messages do nothing.
        if (message == preferences_set_up) {
            set_slider_range(dialog, volume_slider, 0, maximum_master_volume);
            set_slider_value(dialog, volume_slider, 0);
            for (int16_t id : {volume_slider, pane_flag_checkbox, ambient_checkbox})
                set_dialog_control_active(dialog, id, false);
        }
        return true;
    }
    switch (message) {
    case preferences_set_up:
        set_slider_range(dialog, volume_slider, 0, maximum_master_volume);
        set_slider_value(dialog, volume_slider, preferences->master_volume);
        set_dialog_control_visible(dialog, pane_flag_checkbox, false);
        set_checkbox_state(dialog, ambient_checkbox,
                           (preferences->flags & sound_preferences_ambient_on) != 0);
        remembered_master_volume = preferences->master_volume;
        break;
    case preferences_item_hit:
        if (control == volume_slider) {
            // Written on each slider hit, so the change applies while the dialog is still open.
            // The slider's range of 0-256 fits the 16-bit field.
            preferences->master_volume = static_cast<int16_t>(get_slider_value(dialog, volume_slider));
            update_sound_channel_volumes();
        }
        break;
    case preferences_accept:
        // The volume is not read here because the slider hits have already stored it.
        set_sound_flag(preferences, sound_preferences_pane_flag,
                       get_checkbox_state(dialog, pane_flag_checkbox));
        set_sound_flag(preferences, sound_preferences_ambient_on,
                       get_checkbox_state(dialog, ambient_checkbox));
        break;
    case preferences_cancel:
        // With 200 at set-up and the slider moved to 80, this puts back 200, and the channels are
        // updated again to follow it. It uses no dialog, which may be null.
        preferences->master_volume = remembered_master_volume;
        update_sound_channel_volumes();
        break;
    default:
        break;
    }
    return true;
}
