// The preferences screens: the dialog 'pref' with its background 'inmp'
// (the controls of the game, sound, screen and keyboard panes), the
// difficulty names 'indl' and descriptions 'in04', the lock button's texts
// 'innb', the password prompts 'nobp' (background 'innc') and 'nobu', and
// the keyboard dialog 'kepd' with its background 'incp' (sequence 0) and
// its conflict message 'inps'.
#include <cstring>
#include <string>

#include "collection_writer.h"
#include "demo_data.h"
#include "dialog_writer.h"

// Turns the dialog description into its stored bytes with write_dialog and files them under the
// group 'bina'. The bytes live in a local vector that goes away on return, and the size is passed
// beside the pointer because the data carries no terminator.
static bool add_dialog(tag tag_id, const char* name, const written_dialog& dialog)
{
    std::vector<uint8_t> bytes = write_dialog(dialog);
    return add_demo_tag('bina', tag_id, name, bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Takes the entries as one string in which each entry ends with a newline. strlen leaves the
// closing zero byte out of the stored data, so "Lock\nUnlock\n" is stored as 12 bytes.
static bool add_list(tag tag_id, const char* name, const char* entries)
{
    return add_demo_tag('stli', tag_id, name, entries, static_cast<int32_t>(std::strlen(entries)));
}

// Adds the background first, then the dialog, then the lists. The && chain stops at the first add
// that fails, so a false result can leave the earlier tags added and the later ones not.
static bool build_preferences_dialog()
{
    // Rectangles run top, left, bottom, right. The dialog is 400 high and 520 wide, and its
    // controls count from its own corner: OK at {366, 420, 388, 500} is 22 high and 80 wide,
    // ending 12 above the bottom edge and 20 from the right. The controls stand in two columns, 16
    // to 200 and 210 to 500. The numbers after the types are the controls' ids; they have gaps (3,
    // 9, 13 and 20), so an id is not a position in this list.
    written_dialog dialog = {
        {40, 60, 440, 580},
        {{'butt', 1, {366, 420, 388, 500}, "OK"},
         {'butt', 2, {366, 330, 388, 410}, "Cancel"},
         {'slid', 4, {276, 300, 292, 500}, ""},
         {'chek', 5, {298, 210, 316, 500}, "Music"},
         {'chek', 6, {320, 210, 338, 500}, "Ambient sounds"},
         {'chek', 7, {226, 16, 244, 200}, "Full resolution"},
         {'chek', 8, {248, 16, 266, 200}, "Smooth landscape"},
         {'slst', 10, {176, 16, 220, 200}, ""},
         {'stat', 11, {296, 16, 312, 100}, "Brightness"},
         {'slid', 12, {296, 110, 312, 200}, ""},
         {'slst', 14, {16, 16, 112, 200}, ""},
         {'butt', 15, {66, 210, 88, 330}, "Lock"},
         {'chek', 16, {96, 210, 114, 500}, "Show sounds as captions"},
         {'butt', 17, {366, 16, 388, 140}, "Keyboard..."},
         {'stat', 18, {16, 210, 60, 500}, ""},
         {'slst', 19, {176, 210, 270, 500}, ""},
         {'chek', 21, {270, 16, 288, 200}, "Device option"},
         {'chek', 22, {118, 210, 136, 500}, "Show the status panel"},
         {'chek', 23, {140, 210, 158, 500}, "Show the command bar"},
         {'stat', 24, {276, 210, 292, 296}, "Volume"}}};
    // The difficulty names and descriptions pair up by position: the third name, "Normal", goes
    // with the third description, "A fair fight." An entry added to one list needs its partner at
    // the same place in the other. The tag 'innb' also names a background collection in
    // progress_data.cpp; here it is a 'stli' list.
    return add_demo_collection('inmp', "preferences background",
                               make_demo_frame_collection(0x283848, 0x8090A0)) &&
           add_dialog('pref', "preferences", dialog) &&
           add_list('indl', "difficulty names", "Timid\nEasy\nNormal\nHard\nLegendary\n") &&
           add_list('in04', "difficulty descriptions",
                    "The enemy hardly fights back.\n"
                    "The enemy is slow to notice you.\n"
                    "A fair fight.\n"
                    "The enemy is quick and many.\n"
                    "Every mistake costs a unit.\n") &&
           add_list('innb', "lock button", "Lock\nUnlock\n");
}

static bool build_password_prompts()
{
    // This prompt has two 'pass' fields, 3 and 4, so its line of text takes id 5, while in the
    // single prompt below the text is 4. Code that handles both can't use one id for the text.
    written_dialog new_password = {{160, 170, 320, 470},
                                   {{'butt', 1, {126, 200, 148, 284}, "OK"},
                                    {'butt', 2, {126, 108, 148, 192}, "Cancel"},
                                    {'pass', 3, {40, 16, 60, 284}, ""},
                                    {'pass', 4, {80, 16, 100, 284}, ""},
                                    {'stat', 5, {14, 16, 32, 284}, "Type the new password twice"}}};
    // With one field fewer this dialog is 130 high instead of 160; the width of 300 and the ids of
    // OK, Cancel and the first field stay the same.
    written_dialog password = {{170, 170, 300, 470},
                               {{'butt', 1, {96, 200, 118, 284}, "OK"},
                                {'butt', 2, {96, 108, 118, 192}, "Cancel"},
                                {'pass', 3, {44, 16, 64, 284}, ""},
                                {'stat', 4, {14, 16, 32, 284}, "Type the password"}}};
    return add_demo_collection('innc', "password background",
                               make_demo_frame_collection(0x283848, 0x8090A0)) &&
           add_dialog('nobp', "new password", new_password) &&
           add_dialog('nobu', "password", password);
}

// The keyboard dialog: labels and key fields are laid out from the two
// hidden templates 11 and 12 (the first and second column's first row).
static bool build_keyboard_dialog()
{
    written_collection background = make_demo_frame_collection(0x283848, 0x8090A0);
    // make_demo_frame_collection leaves sequences 0 to 4 without frames and puts the nine frame
    // pieces in 5. The copy makes sequence 0 show them too; it refers to the same instances, so no
    // bitmap is doubled.
    background.sequences[0] = background.sequences[5];
    // The dialog covers a whole 640 by 480 screen. The templates 11 and 12 are 17 high and start
    // at 220 and 430, the left edges of the two columns.
    written_dialog dialog = {{0, 0, 480, 640},
                             {{'butt', 1, {446, 544, 468, 624}, "OK"},
                              {'butt', 2, {446, 454, 468, 534}, "Cancel"},
                              {'stat', 3, {410, 16, 440, 624}, ""},
                              {'slst', 5, {16, 16, 110, 200}, ""},
                              {'butt', 6, {120, 16, 142, 200}, "Restore"},
                              {'chek', 7, {16, 220, 34, 420}, "Top corners turn"},
                              {'chek', 8, {36, 220, 54, 420}, "Bottom corners orbit"},
                              {'chek', 9, {56, 220, 74, 420}, "Invert"},
                              {'chek', 10, {16, 430, 34, 624}, "Scroll at the edges"},
                              {'stat', 11, {84, 220, 101, 320}, ""},
                              {'stat', 12, {84, 430, 101, 530}, ""}}};
    return add_demo_collection('incp', "keyboard background", background) &&
           add_dialog('kepd', "keyboard", dialog) &&
           add_list('inps', "keyboard conflict",
                    "The key %s is bound to both %s and %s.\n");
}

// The three builders run in this order, and one that fails keeps those after it from running.
static bool build_preferences_screens()
{
    return build_preferences_dialog() && build_password_prompts() && build_keyboard_dialog();
}

// The initialiser is there for its side effect: it registers the builder while the program's
// static objects are being set up. Nothing in this file reads the value.
static const bool registered = register_demo_data_builder("preferences", build_preferences_screens);
