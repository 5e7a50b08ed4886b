// The input controller under SDL's dummy driver with pushed events: the key
// table, which keys and buttons read as down, the snapshots that keys,
// buttons and focus changes queue with their flags and typed keys, the
// repeat of a held key on the 30 Hz clock, and the cap on a flood of events.
#include "interface/input_controller_linux.h"

#include "input_test_fixture.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace {

using namespace input_tests;

// One expected row of the key table. The characters are 16 bits wide so that codes above 127, such
// as 0xA5, stay positive and cannot be confused with -1, which stands for no character.
struct key_table_case
{
    int16_t code;
    int16_t symbol;
    // The characters above 127 are in Mac Roman, where 0xA5 is the bullet.
    int16_t plain, shift, super, super_shift;
};

TEST(KeyTable, GivesEachKeyItsSymbolAndItsFourCharacters)
{
    // Letters change with Shift within their row, as q gives Q, but 1 stays 1: the exclamation
    // mark has a code of its own, 129. The rows include both ends of the table, 0 and 146.
    const key_table_case cases[] = {
        {0, 27, -1, -1, -1, -1},             // Escape
        {8, 289, -1, -1, -1, -1},            // F8
        {15, 296, -1, -1, -1, -1},           // F15
        {16, '`', '`', '`', '`', '`'},       // backquote
        {17, '1', '1', '1', 0xC1, 0xDA},     // 1: inverted exclamation, fraction slash
        {24, '8', '8', '8', 0xA5, 0xA1},     // 8: the bullet, degree
        {28, '+', '+', '+', 0xB1, 0xB1},     // plus: plus-minus
        {31, 'q', 'q', 'Q', 0xCF, 0xCE},     // q: oe, OE
        {45, 'a', 'a', 'A', 0x8C, 0x81},     // a: a ring, A ring
        {57, 304, -1, -1, -1, -1},           // Shift
        {70, 319, -1, -1, -1, -1},           // Alt, found at Menu
        {71, ' ', ' ', ' ', 0xCA, 0xCA},     // Space: no-break space
        {75, 275, -1, -1, -1, -1},           // Right
        {86, 256, '0', '0', '0', '0'},       // keypad 0
        {97, 270, '+', '+', '+', '+'},       // keypad plus
        {98, 271, -1, -1, -1, -1},           // keypad Enter
        {100, 'A', 'A', 'A', 0x81, 0x81},    // A
        {125, 'Z', 'Z', 'Z', 0xFC, 0xFC},    // Z: cedilla
        {129, '!', '!', '!', 0xDA, 0xDA},    // exclamation mark
        {136, '[', '[', '[', 0xD2, 0xD3},    // left bracket: quotation marks
        {146, '*', '*', '*', 0xA1, 0xA1},    // asterisk
    };
    for (const key_table_case& test : cases) {
        SCOPED_TRACE(test.code);
        const key_code_definition* key = get_key_code_definition(test.code);
        // Stops before a null entry is read.
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key->symbol, test.symbol);
        EXPECT_EQ(key->plain, test.plain);
        EXPECT_EQ(key->shift, test.shift);
        EXPECT_EQ(key->super, test.super);
        EXPECT_EQ(key->super_shift, test.super_shift);
    }
    // Codes run from 0 to 146; one step outside either end gives null instead of a neighboring
    // entry.
    EXPECT_EQ(get_key_code_definition(-1), nullptr);
    EXPECT_EQ(get_key_code_definition(147), nullptr);
}

// Walks the whole table and gathers two sets, so a key that is wrongly in a set fails the test
// just as one that is missing does.
TEST(KeyTable, ListsTheKeysThatTypeNothingAndTheOnesThatDoNotRepeat)
{
    std::set<int> silent, not_repeating;
    for (int16_t code = 0; code < number_of_key_codes; code++) {
        const key_code_definition* key = get_key_code_definition(code);
        // The plain character alone decides whether a key counts as silent.
        if (key->plain == -1)
            silent.insert(code);
        if (key->flags & key_does_not_repeat)
            not_repeating.insert(code);
        // Holds for each key: the symbol must stay from 0 to one below typed_key_state_entries.
        EXPECT_GE(key->symbol, 0);
        EXPECT_LT(key->symbol, typed_key_state_entries);
    }
    // The scattered silent codes; the loops add the two unbroken runs, 0 to 15 and 72 to 82.
    std::set<int> expected_silent = {29, 30, 44, 56, 57, 68, 69, 70, 98};
    for (int code = 0; code <= 15; code++)
        expected_silent.insert(code);
    for (int code = 72; code <= 82; code++)
        expected_silent.insert(code);
    EXPECT_EQ(silent, expected_silent);
    // Each of these is silent too, but not the other way round: the function keys type nothing and
    // may still repeat.
    EXPECT_EQ(not_repeating, (std::set<int>{0, 44, 56, 57, 68, 69, 70}));
}

// The steps build on one another: Shift goes down first, 1 and A are pressed under it, and they
// are then released in a different order to show that each release clears its own key.
TEST_F(InputTest, KeysReadAsDownByTheCharacterTheyTypedAndLettersByTheKey)
{
    push_key(SDL_KEYDOWN, SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, KMOD_RSHIFT);
    EXPECT_TRUE(key_down(key_code_shift));
    push_key(SDL_KEYDOWN, SDLK_1, SDL_SCANCODE_1, KMOD_RSHIFT);
    EXPECT_TRUE(key_down(129)) << "Shift+1 types the exclamation mark";
    EXPECT_FALSE(key_down(17));
    push_key(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A, KMOD_RSHIFT);
    EXPECT_TRUE(key_down(45)) << "a letter is its key, shifted or not";
    EXPECT_FALSE(key_down(100));

    push_key(SDL_KEYUP, SDLK_1, SDL_SCANCODE_1, KMOD_RSHIFT);
    EXPECT_FALSE(key_down(129)) << "the release clears what the key typed";
    push_key(SDL_KEYUP, SDLK_RSHIFT, SDL_SCANCODE_RSHIFT);
    EXPECT_FALSE(key_down(key_code_shift));
    // A was never released, so it still reads as down after Shift has gone up. The device checks
    // further on rely on that.
    EXPECT_TRUE(key_down(45));

    // Left and right keys are mixed here, as either side reads as the one code for Control, Super
    // or Alt.
    for (auto [key, scancode, code] : {std::tuple{SDLK_LCTRL, SDL_SCANCODE_LCTRL, 68},
                                       std::tuple{SDLK_RGUI, SDL_SCANCODE_RGUI, 69},
                                       std::tuple{SDLK_RALT, SDL_SCANCODE_RALT, 70}}) {
        push_key(SDL_KEYDOWN, key, scancode);
        EXPECT_TRUE(key_down(static_cast<int16_t>(code))) << code;
        push_key(SDL_KEYUP, key, scancode);
        EXPECT_FALSE(key_down(static_cast<int16_t>(code))) << code;
    }
    // Code 45 is still held, so the false comes from the device: neither no device nor the unknown
    // device 3 has any control down.
    EXPECT_FALSE(input_control_down({input_device_none, 45}));
    EXPECT_FALSE(input_control_down({3, 45}));
    // Codes just outside the table read as up.
    EXPECT_FALSE(key_down(147));
    EXPECT_FALSE(key_down(-1));
}

TEST_F(InputTest, MouseButtonsReadAsDownByTheirBindingNumbers)
{
    // SDL numbers the buttons 1 left, 2 middle and 3 right; the bindings have their own numbers,
    // so each pair checks the translation.
    const std::pair<Uint8, int16_t> buttons[] = {
        {SDL_BUTTON_LEFT, mouse_button_left},
        {SDL_BUTTON_RIGHT, mouse_button_right},
        {SDL_BUTTON_MIDDLE, mouse_button_middle},
    };
    for (auto [sdl_button, button] : buttons) {
        SCOPED_TRACE(button);
        push_mouse_button(SDL_MOUSEBUTTONDOWN, sdl_button);
        EXPECT_TRUE(mouse_button_down(button));
        // Matters most for the middle button, which is SDL's number 2: passing that number through
        // untranslated would fail here.
        EXPECT_FALSE(mouse_button_down(2)) << "button 2 is no button";
        push_mouse_button(SDL_MOUSEBUTTONUP, sdl_button);
        EXPECT_FALSE(mouse_button_down(button));
    }
}

// Focus is lost and regained while three keys stay held. The loss hides them without forgetting
// them, so they read as down again with no new press.
TEST_F(InputTest, WithoutTheFocusNoKeyIsDownAndTheNextSnapshotHasNoModifier)
{
    push_key(SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    push_key(SDL_KEYDOWN, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT);
    push_key(SDL_KEYDOWN, SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_LSHIFT | KMOD_LCTRL);
    // One snapshot for each press; the last carries both modifiers.
    ASSERT_EQ(drain(), 3);
    EXPECT_TRUE(test_action_flag(&drained[2], shift_action));
    EXPECT_TRUE(test_action_flag(&drained[2], control_action));

    push_window_event(SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_FALSE(key_down(key_code_escape));
    // The focus change queues a snapshot by itself, with no key event, and the held Shift and
    // Control must be missing from it.
    ASSERT_EQ(drain(), 1);
    for (int16_t flag : {alt_action, super_action, control_action, shift_action})
        EXPECT_FALSE(test_action_flag(&drained[0], flag)) << flag;

    push_window_event(SDL_WINDOWEVENT_FOCUS_GAINED);
    EXPECT_TRUE(key_down(key_code_escape));
    // Getting the focus back queues one as well, and the held Shift is in its flags again.
    ASSERT_EQ(drain(), 1);
    EXPECT_TRUE(test_action_flag(&drained[0], shift_action));

    // The mouse leaving the window counts as a loss too.
    push_window_event(SDL_WINDOWEVENT_LEAVE);
    EXPECT_FALSE(key_down(key_code_escape));
    push_window_event(SDL_WINDOWEVENT_ENTER);
    EXPECT_TRUE(key_down(key_code_escape));
}

// The arguments of one key event. The modifiers are the state with this key already counted, so a
// Shift press carries its own Shift bit.
struct pressed_key
{
    SDL_Keycode  key;
    SDL_Scancode scancode;
    Uint16       modifiers;
};

// The presses are made in order without a release between them, and what follows is expected of
// the snapshot of the last one.
struct typed_key_case
{
    const char*              name;
    std::vector<pressed_key> presses;
    int16_t                  typed_character; // of the last snapshot
    int16_t                  key_code;
    // The exact set of modifier flags, so an extra flag fails as well as a missing one.
    std::set<int>            modifier_flags;
};

TEST_F(InputTest, EachKeyPressQueuesItsCharacterAndKeyCode)
{
    // A shifted letter keeps its key code, 45 for both a and A, while Shift and 1 change to code
    // 129. Super picks another character but leaves the code, as 8 stays 24.
    const typed_key_case cases[] = {
        {"a letter", {{SDLK_a, SDL_SCANCODE_A, KMOD_NONE}}, 'a', 45, {}},
        {"Shift itself types nothing",
         {{SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, KMOD_RSHIFT}}, -1, 57, {shift_action}},
        {"a shifted letter",
         {{SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT}, {SDLK_a, SDL_SCANCODE_A, KMOD_LSHIFT}},
         'A', 45, {shift_action}},
        {"an exclamation mark",
         {{SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, KMOD_RSHIFT}, {SDLK_1, SDL_SCANCODE_1, KMOD_RSHIFT}},
         '!', 129, {shift_action}},
        {"Super types the Option character",
         {{SDLK_LGUI, SDL_SCANCODE_LGUI, KMOD_LGUI}, {SDLK_8, SDL_SCANCODE_8, KMOD_LGUI}},
         0xA5, 24, {super_action}},
        {"Super and Shift",
         {{SDLK_LGUI, SDL_SCANCODE_LGUI, KMOD_LGUI},
          {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LGUI | KMOD_LSHIFT},
          {SDLK_a, SDL_SCANCODE_A, KMOD_LGUI | KMOD_LSHIFT}},
         0x81, 45, {super_action, shift_action}},
        {"Alt and Control leave the letter",
         {{SDLK_LALT, SDL_SCANCODE_LALT, KMOD_LALT},
          {SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_LALT | KMOD_LCTRL},
          {SDLK_g, SDL_SCANCODE_G, KMOD_LALT | KMOD_LCTRL}},
         'g', 49, {alt_action, control_action}},
        {"a keypad digit without Num Lock",
         {{SDLK_KP_5, SDL_SCANCODE_KP_5, KMOD_NONE}}, '5', 91, {}},
    };
    for (const typed_key_case& test : cases) {
        SCOPED_TRACE(test.name);
        for (const pressed_key& press : test.presses)
            push_key(SDL_KEYDOWN, press.key, press.scancode, press.modifiers);
        // Modifiers queue a snapshot like any other key, so the count equals the number of
        // presses.
        ASSERT_EQ(drain(), static_cast<int32_t>(test.presses.size()));
        const input_snapshot& last = drained.back();
        EXPECT_EQ(last.typed_character, test.typed_character);
        EXPECT_EQ(last.key_code, test.key_code);
        std::set<int> modifiers;
        for (int16_t flag : {alt_action, super_action, control_action, shift_action})
            if (test_action_flag(&last, flag))
                modifiers.insert(flag);
        EXPECT_EQ(modifiers, test.modifier_flags);
        // Releases everything so that no key is held into the next row; the drain after it throws
        // away the snapshots of the releases.
        for (const pressed_key& press : test.presses)
            push_key(SDL_KEYUP, press.key, press.scancode);
        drain();
    }
}

// One key, perhaps under a held modifier, with the code it must read as and the character it must
// type.
struct own_code_case
{
    const char* name;
    pressed_key modifier; // held first; SDLK_UNKNOWN for none
    pressed_key key;
    int16_t     key_code;
    int16_t     typed_character;
};

// A keypad key and the main keyboard's key of the same character read as two
// keys, whatever Shift, Control and Num Lock do, and a press types once.
TEST_F(InputTest, KeypadAndMainKeysOfOneCharacterReadAsTheirOwnCodes)
{
    const pressed_key none = {SDLK_UNKNOWN, SDL_SCANCODE_UNKNOWN, KMOD_NONE};
    const pressed_key shift = {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT};
    const pressed_key control = {SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_LCTRL};
    // The rows set keys of one character against each other: plus is 97 on the keypad and 28 as
    // Shift and equals, 5 is 91 and 21. Num Lock and Control vary among them and must not change
    // the code.
    const own_code_case cases[] = {
        {"keypad plus", none, {SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, KMOD_NUM}, 97, '+'},
        {"Control and keypad plus", control,
         {SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, KMOD_LCTRL}, 97, '+'},
        {"Shift and equals", shift, {SDLK_EQUALS, SDL_SCANCODE_EQUALS, KMOD_LSHIFT}, 28, '+'},
        {"keypad minus", none, {SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, KMOD_NONE}, 96, '-'},
        {"Control and keypad minus", control,
         {SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, KMOD_LCTRL | KMOD_NUM}, 96, '-'},
        {"minus", none, {SDLK_MINUS, SDL_SCANCODE_MINUS, KMOD_NONE}, 27, '-'},
        {"keypad equals", none, {SDLK_KP_EQUALS, SDL_SCANCODE_KP_EQUALS, KMOD_NONE}, 83, '='},
        {"equals", none, {SDLK_EQUALS, SDL_SCANCODE_EQUALS, KMOD_NONE}, 141, '='},
        {"keypad divide", none, {SDLK_KP_DIVIDE, SDL_SCANCODE_KP_DIVIDE, KMOD_NUM}, 84, '/'},
        {"slash", none, {SDLK_SLASH, SDL_SCANCODE_SLASH, KMOD_NONE}, 132, '/'},
        {"keypad multiply", none,
         {SDLK_KP_MULTIPLY, SDL_SCANCODE_KP_MULTIPLY, KMOD_NONE}, 85, '*'},
        {"Shift and 8", shift, {SDLK_8, SDL_SCANCODE_8, KMOD_LSHIFT}, 146, '*'},
        {"keypad 5 with Num Lock", none, {SDLK_KP_5, SDL_SCANCODE_KP_5, KMOD_NUM}, 91, '5'},
        {"5", none, {SDLK_5, SDL_SCANCODE_5, KMOD_NONE}, 21, '5'},
        {"keypad period with Num Lock", none,
         {SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, KMOD_NUM}, 99, '.'},
        {"keypad Enter", none, {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_NUM}, 98, -1},
    };
    for (const own_code_case& test : cases) {
        SCOPED_TRACE(test.name);
        // The complete set of codes that may read as down; a key that also showed up under its
        // twin's code would make the sets differ.
        std::set<int> expected_down = {test.key_code};
        if (test.modifier.key != SDLK_UNKNOWN) {
            push_key(SDL_KEYDOWN, test.modifier.key, test.modifier.scancode,
                     test.modifier.modifiers);
            // The table holds no modifier but Shift and Control, so whatever is not Shift is taken
            // for Control. A row with another modifier needs a change here.
            expected_down.insert(test.modifier.key == SDLK_LSHIFT ? key_code_shift
                                                                  : key_code_control);
        }
        // Removes the modifier's own snapshot, which leaves just the press and the release for the
        // count of 2 below.
        drain();
        push_key(SDL_KEYDOWN, test.key.key, test.key.scancode, test.key.modifiers);
        // Asks for all the codes and not just the expected one, which is what finds a second code
        // for the same key.
        std::set<int> down;
        for (int16_t code = 0; code < number_of_key_codes; code++)
            if (key_down(code))
                down.insert(code);
        EXPECT_EQ(down, expected_down);
        push_key(SDL_KEYUP, test.key.key, test.key.scancode, test.key.modifiers);
        ASSERT_EQ(drain(), 2);
        EXPECT_EQ(drained[0].key_code, test.key_code);
        EXPECT_EQ(drained[0].typed_character, test.typed_character);
        // The release has its own snapshot, and no key may be left over to be typed in it.
        EXPECT_EQ(drained[1].key_code, -1) << "the press typed a second key";
        if (test.modifier.key != SDLK_UNKNOWN)
            push_key(SDL_KEYUP, test.modifier.key, test.modifier.scancode);
        drain();
    }
}

TEST_F(InputTest, BindingsSetTheirActionsAndNumberKeysTheirValues)
{
    push_key(SDL_KEYDOWN, SDLK_3, SDL_SCANCODE_3);
    push_key(SDL_KEYDOWN, SDLK_w, SDL_SCANCODE_W);
    push_mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT);
    ASSERT_EQ(drain(), 3);
    // The keys and the button are all still held, so the last snapshot shows the actions of the
    // three together.
    const input_snapshot& last = drained.back();
    // The value counts from zero, so key 3 gives 2.
    EXPECT_EQ(get_action_flag_value(&last, number_key_action, number_key_value_width), 2);
    EXPECT_TRUE(test_action_flag(&last, move_forward_action));
    EXPECT_TRUE(test_action_flag(&last, right_button_action));
    // The press sets this flag in addition to the one for the button.
    EXPECT_TRUE(test_action_flag(&last, right_press_action));
    EXPECT_FALSE(test_action_flag(&last, left_button_action));
}

TEST_F(InputTest, AHeldKeyRepeatsThirteenTicksAfterItsPressThenEveryThree)
{
    // From here the test calls input_timer_tick() itself, so the ticks come in a known number and
    // not by the time of day.
    sample_by_hand();
    struct
    {
        SDL_Keycode      key;
        SDL_Scancode     scancode;
        int16_t          code;
        // Counted from the press at real tick 100: 13, 16 and 19 are the real ticks 113, 116 and
        // 119. At 30 Hz the first wait is a little over 0.4 seconds, and the later ones a tenth.
        std::vector<int> repeats; // ticks after the press
    } cases[] = {
        {SDLK_a, SDL_SCANCODE_A, 45, {13, 16, 19}},
        {SDLK_RETURN, SDL_SCANCODE_RETURN, 56, {}}, // does not repeat
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.code);
        // Gives each row the same start, whatever the row before it counted.
        current_game_data->real_ticks = 100;
        push_key(SDL_KEYDOWN, test.key, test.scancode);
        ASSERT_EQ(drain(), 1);
        EXPECT_EQ(drained[0].key_code, test.code);
        std::vector<int> repeats;
        // Twenty ticks, 0 to 19, end on the third repeat; the next would come at 22.
        for (int tick = 0; tick < 20; tick++) {
            input_timer_tick(); // counts the real tick after queueing
            // A tick queues one snapshot even if nothing has happened, so the loop can look at
            // each tick alone.
            ASSERT_EQ(drain(), 1);
            if (drained[0].key_code == test.code)
                repeats.push_back(tick);
        }
        EXPECT_EQ(repeats, test.repeats);

        // After the release neither its own snapshot nor the ten ticks that follow may type the
        // key.
        push_key(SDL_KEYUP, test.key, test.scancode);
        for (int tick = 0; tick < 10; tick++)
            input_timer_tick();
        drain();
        for (const input_snapshot& snapshot : drained)
            EXPECT_EQ(snapshot.key_code, -1) << "released";
    }
}

TEST_F(InputTest, MotionMovesThePointOfTheNextTickOnly)
{
    sample_by_hand();
    // Both motions come before the tick, and the later one counts: 700 is cut to 639 and -3 raised
    // to 0.
    push_mouse_motion(120, 45);
    push_mouse_motion(700, -3);
    // Motion queues nothing by itself, unlike keys and buttons; it waits for the tick.
    EXPECT_EQ(drain(), 0);
    input_timer_tick();
    ASSERT_EQ(drain(), 1);
    EXPECT_EQ(drained[0].mouse_x, 639) << "clamped to the drawing size";
    EXPECT_EQ(drained[0].mouse_y, 0);
    // The snapshot takes the clock before the tick is added, so it says 0 while the count has
    // already moved to 1.
    EXPECT_EQ(drained[0].tick, 0);
    EXPECT_EQ(current_game_data->real_ticks, 1);
}

TEST_F(InputTest, AFrozenClockCountsNoRealTicks)
{
    sample_by_hand();
    // Freezing stops the count but not the sampling: both ticks still queue their snapshots.
    current_game_data->runtime_flags = runtime_flag_clock_frozen;
    input_timer_tick();
    input_timer_tick();
    EXPECT_EQ(drain(), 2);
    EXPECT_EQ(current_game_data->real_ticks, 0);
}

TEST_F(InputTest, AFloodOfEventsFillsNoMoreThanThirtySlots)
{
    // Down on even turns and up on odd ones, so each event is a real change of the button. The 40
    // events are more than the queue takes, and the last 10 add nothing to it.
    for (int i = 0; i < 40; i++)
        push_mouse_button(i % 2 ? SDL_MOUSEBUTTONUP : SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT);
    EXPECT_EQ(drain(), 30);
    // The flood ended with a release, so this press is a change again.
    push_mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT);
    EXPECT_EQ(drain(), 1) << "room again once drained";
}

TEST_F(InputTest, KeysThatWentDownTogetherAreTypedOneASnapshotInKeyOrder)
{
    sample_by_hand();
    // Pressed while the window lacks the focus, they all go down for the
    // build at its return; that snapshot and the next ticks take one each.
    push_window_event(SDL_WINDOWEVENT_FOCUS_LOST);
    // Pressed from the highest key code to the lowest, so the order of the presses cannot pass for
    // key order. The scancode is unknown, which leaves the letter to identify the key.
    for (SDL_Keycode letter : {SDLK_t, SDLK_r, SDLK_e, SDLK_w, SDLK_q})
        push_key(SDL_KEYDOWN, letter, SDL_SCANCODE_UNKNOWN);
    push_window_event(SDL_WINDOWEVENT_FOCUS_GAINED);
    // The snapshot at the focus's return types the first key and four ticks the others; the fifth
    // tick shows that no key is typed again.
    for (int tick = 0; tick < 5; tick++)
        input_timer_tick();
    drain();
    std::vector<int> codes;
    // Snapshots without a typed key, such as the one from losing the focus, are passed over.
    for (const input_snapshot& snapshot : drained)
        if (snapshot.key_code != -1)
            codes.push_back(snapshot.key_code);
    // Q, W, E, R and T in the order of their codes, the reverse of the order in which they were
    // pressed.
    EXPECT_EQ(codes, (std::vector<int>{31, 32, 33, 34, 35}));
}

TEST(PauseSystemInputDevice, HasNothingToDoHereAndSucceeds)
{
    // Callers may take the result as success, with no input set up beforehand: this test uses no
    // fixture.
    EXPECT_TRUE(pause_system_input_device());
}

} // namespace
