/*
 * Tests how the media layer turns SDL events into key and mouse state, and in which order its
 * filter, state, hook and queue see an event. Most tests push made-up events on a headless layer
 * and read the state right after, without polling. The last ones send keys and clicks through a
 * real X server, where the window system has to be pumped until the result arrives. The hook
 * records into globals that the tests clear before they rely on them.
 */
#include "platform/media_layer.h"

#include "support/headless_media_layer.h"
#include "support/pushed_events.h"
#include "support/xvfb_media_layer.h"

#include <gtest/gtest.h>

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <set>
#include <vector>

namespace
{

using MediaLayer = HeadlessMediaLayer;

void push_event(Uint32 type)
{
    SDL_Event event{};
    event.type = type;
    SDL_PushEvent(&event);
}

// The entries of the typed-key array that are set (all 322 of them).
std::set<int> get_typed_keys()
{
    int32_t                     told_size;
    const std::atomic<uint8_t>* state = get_typed_key_state(&told_size);
    // The size told is smaller than the array, so the loop below goes by the constant; otherwise
    // entries such as 282 for F1 would be missed.
    EXPECT_EQ(told_size, 256);
    std::set<int> set;
    for (int entry = 0; entry < typed_key_state_entries; entry++)
        if (state[entry].load())
            set.insert(entry);
    return set;
}

// One key press with its modifiers, and the full set of entries that must be on while it is held.
struct typed_key_case
{
    const char*   name;
    SDL_Keycode   key;
    Uint16        modifiers;
    std::set<int> expected;
};

TEST_F(MediaLayer, KeyDownSetsTheEntryOfTheCharacterItTyped)
{
    const typed_key_case cases[] = {
        {"plain letter", SDLK_a, KMOD_NONE, {'a'}},
        {"shifted letter", SDLK_a, KMOD_LSHIFT, {'A'}},
        {"caps lock letter", SDLK_a, KMOD_CAPS, {'A'}},
        {"caps lock and shift", SDLK_a, KMOD_CAPS | KMOD_RSHIFT, {'a'}},
        {"shifted digit", SDLK_1, KMOD_LSHIFT, {'!'}},
        {"shifted quote", SDLK_QUOTE, KMOD_RSHIFT, {'"'}},
        {"control leaves the letter", SDLK_g, KMOD_LCTRL, {'g'}},
        {"return types itself", SDLK_RETURN, KMOD_NONE, {13}},
        {"function key", SDLK_F1, KMOD_NONE, {282}},
        {"fifteenth function key", SDLK_F15, KMOD_NONE, {296}},
        {"keypad digit without num lock", SDLK_KP_1, KMOD_NONE, {257}},
        {"keypad digit with num lock", SDLK_KP_1, KMOD_NUM, {257}},
        {"keypad sign", SDLK_KP_DIVIDE, KMOD_NONE, {267}},
        {"keypad plus", SDLK_KP_PLUS, KMOD_NUM, {270}},
        {"keypad minus with control", SDLK_KP_MINUS, KMOD_LCTRL, {269}},
        {"keypad equals", SDLK_KP_EQUALS, KMOD_NONE, {272}},
        {"shifted equals is the plus", SDLK_EQUALS, KMOD_LSHIFT, {'+'}},
        {"keypad enter", SDLK_KP_ENTER, KMOD_NUM, {271}},
        {"arrow", SDLK_LEFT, KMOD_NONE, {276}},
        {"left shift", SDLK_LSHIFT, KMOD_LSHIFT, {304}},
        {"right control", SDLK_RCTRL, KMOD_RCTRL, {305}},
        {"menu key", SDLK_APPLICATION, KMOD_NONE, {319}},
        {"latin-1 letter", 0xE9, KMOD_NONE, {0xE9}},
        {"wraps at 322", 'd' + 322, KMOD_NONE, {'d'}},
        {"key without a symbol", SDLK_AUDIOPLAY, KMOD_NONE, {}},
    };
    // Each press has the same scancode, so the differences in the result come from the symbol and
    // the modifiers. The release must leave the set empty, or one case would spill into the next.
    for (const typed_key_case& test : cases)
    {
        SCOPED_TRACE(test.name);
        push_key(SDL_KEYDOWN, test.key, SDL_SCANCODE_A, test.modifiers);
        EXPECT_EQ(get_typed_keys(), test.expected);
        push_key(SDL_KEYUP, test.key, SDL_SCANCODE_A, test.modifiers);
        EXPECT_EQ(get_typed_keys(), std::set<int>());
    }
}

TEST_F(MediaLayer, ReleasingAModifierClearsEveryTypedKey)
{
    push_key(SDL_KEYDOWN, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT);
    push_key(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A, KMOD_LSHIFT);
    push_key(SDL_KEYDOWN, SDLK_F2, SDL_SCANCODE_F2, KMOD_LSHIFT);
    // 304 is left shift and 283 is F2; the letter is there as the shifted character.
    EXPECT_EQ(get_typed_keys(), (std::set<int>{304, 'A', 283}));
    push_key(SDL_KEYUP, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT);
    EXPECT_EQ(get_typed_keys(), std::set<int>());
    // The keys still held were forgotten: their releases clear nothing new.
    push_key(SDL_KEYDOWN, SDLK_b, SDL_SCANCODE_B);
    // The release of a key pressed before the clearing must not touch the entry of the key pressed
    // after it.
    push_key(SDL_KEYUP, SDLK_a, SDL_SCANCODE_A);
    EXPECT_EQ(get_typed_keys(), std::set<int>{'b'});
}

TEST_F(MediaLayer, ReleaseClearsWhatTheKeyTypedWhateverTheModifiersAreThen)
{
    push_key(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A);
    push_key(SDL_KEYDOWN, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT);
    push_key(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A, KMOD_LSHIFT); // a repeat, now shifted
    // The repeat typed another character, so the entry for 'a' has gone and 'A' has taken its
    // place.
    EXPECT_EQ(get_typed_keys(), (std::set<int>{304, 'A'}));
    push_key(SDL_KEYUP, SDLK_a, SDL_SCANCODE_A, KMOD_LSHIFT);
    // Shift is still held, so its entry stays while the letter's goes.
    EXPECT_EQ(get_typed_keys(), std::set<int>{304});
}

// SDL reports typed text in events of its own; only key events may set entries, or a character
// could be set with no release to clear it.
TEST_F(MediaLayer, TextInputAloneTypesNoKey)
{
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    SDL_strlcpy(event.text.text, "x", sizeof event.text.text);
    SDL_PushEvent(&event);
    EXPECT_EQ(get_typed_keys(), std::set<int>());
}

TEST_F(MediaLayer, KeyStateFollowsKeysByTheirUnshiftedSymbol)
{
    int32_t                     size;
    const std::atomic<uint8_t>* state = get_media_key_state(&size);
    EXPECT_EQ(size, 323);
    push_key(SDL_KEYDOWN, SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, KMOD_RSHIFT);
    push_key(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A, KMOD_RSHIFT);
    EXPECT_TRUE(state['a'].load());
    // This array goes by the key, not by the character typed: shift has its own entry, 303, and
    // 'a' stays 'a'.
    EXPECT_FALSE(state['A'].load());
    EXPECT_TRUE(state[303].load());
    push_key(SDL_KEYUP, SDLK_RSHIFT, SDL_SCANCODE_RSHIFT);
    EXPECT_FALSE(state[303].load());
    // Releasing shift clears only its own entry here, while in the typed-key array it clears all
    // of them.
    EXPECT_TRUE(state['a'].load());
    push_key(SDL_KEYUP, SDLK_a, SDL_SCANCODE_A);
    EXPECT_FALSE(state['a'].load());
}

TEST_F(MediaLayer, MouseStateFollowsButtonsAndMotion)
{
    push_mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 20);
    push_mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 11, 21);
    int32_t x, y;
    // One bit per button: left is 1 and right is 4. The position is that of the latest event.
    EXPECT_EQ(get_media_mouse_state(&x, &y), 1u | 4u);
    EXPECT_EQ(x, 11);
    EXPECT_EQ(y, 21);
    push_mouse_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 12, 22);
    SDL_Event motion{};
    motion.type     = SDL_MOUSEMOTION;
    motion.motion.x = 300;
    motion.motion.y = 200;
    SDL_PushEvent(&motion);
    // Releasing the left button takes away only its bit, and motion moves the position without
    // changing the buttons.
    EXPECT_EQ(get_media_mouse_state(&x, &y), 4u);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 200);
    // The buttons can be asked for without a position.
    EXPECT_EQ(get_media_mouse_state(nullptr, nullptr), 4u);
}

// Globals, because the hook is a plain function that receives nothing but the event.
std::vector<Uint32> hooked_events;
bool                typed_when_hooked;

void record_hooked_event(const SDL_Event* event)
{
    hooked_events.push_back(event->type);
    int32_t size;
    // Reads the state from inside the hook, which shows whether the key state was already up to
    // date when the hook ran. Each event overwrites the last result.
    typed_when_hooked = get_typed_key_state(&size)['k'].load();
}

int count_queued_events()
{
    // Peeking with no buffer and a count of 0 only tells how many events are queued; none is
    // removed.
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
}

TEST_F(MediaLayer, PostEventHookSeesEachEventAsItIsQueuedAfterTheKeyState)
{
    hooked_events.clear();
    typed_when_hooked = false;
    push_event(SDL_USEREVENT);
    set_post_event_hook(record_hooked_event);
    EXPECT_EQ(count_queued_events(), 0) << "events queued before the hook are dropped";
    EXPECT_TRUE(hooked_events.empty());

    push_key(SDL_KEYDOWN, SDLK_k, SDL_SCANCODE_K);
    push_event(SDL_QUIT);
    EXPECT_EQ(hooked_events, (std::vector<Uint32>{SDL_KEYDOWN, SDL_QUIT}));
    // The value is from the last event, the quit; 'k' has not been released, so it must still be
    // set then.
    EXPECT_TRUE(typed_when_hooked);
    EXPECT_EQ(count_queued_events(), 2) << "the hook leaves the events queued";

    set_post_event_hook(nullptr);
    push_event(SDL_USEREVENT);
    // Still the two events from before, so the removed hook was not called.
    EXPECT_EQ(hooked_events.size(), 2u);
}

// An event passes the filter on true and is dropped on false; here only key presses are dropped.
bool drop_key_presses(const SDL_Event* event) { return event->type != SDL_KEYDOWN; }

TEST_F(MediaLayer, FilterDropsEventsBeforeTheStateTheHookAndTheQueue)
{
    hooked_events.clear();
    set_post_event_hook(record_hooked_event);
    set_media_event_filter(drop_key_presses);
    push_key(SDL_KEYDOWN, SDLK_k, SDL_SCANCODE_K);
    push_mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 1, 2);
    EXPECT_EQ(get_typed_keys(), std::set<int>());
    // The mouse press shows that the hook still works, so the missing key press is the filter's
    // doing.
    EXPECT_EQ(hooked_events, std::vector<Uint32>{SDL_MOUSEBUTTONDOWN});
    SDL_Event event;
    ASSERT_TRUE(SDL_PollEvent(&event));
    EXPECT_EQ(event.type, SDL_MOUSEBUTTONDOWN);
    EXPECT_FALSE(SDL_PollEvent(&event));

    set_media_event_filter(nullptr);
    // The same press as before now arrives, since the filter is gone.
    push_key(SDL_KEYDOWN, SDLK_k, SDL_SCANCODE_K);
    EXPECT_EQ(get_typed_keys(), std::set<int>{'k'});
}

TEST_F(MediaLayer, ShutDownForgetsTheHookAndTheWindow)
{
    set_post_event_hook(record_hooked_event);
    SDL_Window* window = SDL_CreateWindow("media", 0, 0, 64, 48, 0);
    ASSERT_NE(window, nullptr);
    set_media_window(window);
    shut_down_media_layer();
    EXPECT_EQ(get_media_window(), nullptr);
    // The layer is started again because the hook has to be shown absent in a running layer, where
    // a pushed event would reach it.
    ASSERT_TRUE(start_media_layer());
    // Cleared after the restart, so that events from starting up do not count.
    hooked_events.clear();
    push_event(SDL_USEREVENT);
    EXPECT_TRUE(hooked_events.empty());
}

// Keys pressed on a real X server: a keypad key and the main keyboard's key of
// the same character set different entries.
using MediaLayerOnAnXServer = XvfbMediaLayer;

// Pumps the window system until the typed-key state changes (or 2 s pass).
std::set<int> pump_typed_keys_until_changed(const std::set<int>& before)
{
    // 200 rounds of 10 ms make the 2 seconds. On a timeout the old set is returned, so the
    // caller's comparison fails and shows it.
    for (int i = 0; i < 200; i++)
    {
        drop_media_events();
        std::set<int> now = get_typed_keys();
        if (now != before)
            return now;
        SDL_Delay(10);
    }
    return before;
}

TEST_F(MediaLayerOnAnXServer, KeypadKeysSetTheirOwnEntries)
{
    // X key symbols with the entry each must set. Plus and minus on the keypad give 270 and 269,
    // while the main minus key gives its character.
    const std::pair<unsigned long, int> keys[] = {
        {XK_KP_Add, 270}, {XK_KP_Subtract, 269}, {XK_KP_Divide, 267},
        {XK_KP_Multiply, 268}, {XK_equal, '='}, {XK_minus, '-'},
    };
    for (auto [keysym, entry] : keys)
    {
        SCOPED_TRACE(entry);
        ASSERT_TRUE(send_x_key_press(server.display_name(), window, keysym));
        EXPECT_EQ(pump_typed_keys_until_changed({}), std::set<int>{entry});
        ASSERT_TRUE(send_x_key_release(server.display_name(), window, keysym));
        // Waits for a change from the held key, so the release is really seen before the next key
        // is sent.
        EXPECT_EQ(pump_typed_keys_until_changed({entry}), std::set<int>());
    }
}

// The tests' X server has no window manager: its stand-in carries out the
// request for full screen, so that the whole window SDL reports is on the
// screen and a click at its bottom right reaches it.
TEST_F(MediaLayerOnAnXServer, AFullScreenWindowCoversTheScreenAndTakesClicksEverywhere)
{
    // The size asked for differs from the screen's on purpose: desktop full screen must end up at
    // 1024 by 768 and not at 640 by 480.
    SDL_Window* full = SDL_CreateWindow("full screen", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                        640, 480, SDL_WINDOW_SHOWN | SDL_WINDOW_FULLSCREEN_DESKTOP);
    ASSERT_NE(full, nullptr) << SDL_GetError();
    SDL_SysWMinfo information;
    // SDL_GetWindowWMInfo needs the version filled in first, as it uses it to check the
    // structure's layout.
    SDL_VERSION(&information.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(full, &information));
    XWindowAttributes attributes{};
    // The window gets its new size some time after creation, so the X server is asked again for up
    // to 2 seconds.
    for (int i = 0; i < 200 && attributes.width != 1024; i++) {
        SDL_Delay(10);
        drop_media_events();
        XGetWindowAttributes(information.info.x11.display, information.info.x11.window, &attributes);
    }
    // Compared as one list, so a failure shows position and size together.
    EXPECT_EQ(std::vector<int>({attributes.x, attributes.y, attributes.width, attributes.height}),
              std::vector<int>({0, 0, 1024, 768}));
    // This point lies outside 640 by 480, so the click can reach the window only if it really
    // covers the screen.
    ASSERT_TRUE(send_x_click_to_named_window(server.display_name(), "full screen", 1, 1000, 740));
    std::vector<int> press;
    for (int i = 0; i < 200 && press.empty(); i++) {
        SDL_Delay(10);
        SDL_Event event;
        // The fixture has a window of its own, so only a press in the full screen window counts.
        while (SDL_PollEvent(&event))
            if (event.type == SDL_MOUSEBUTTONDOWN && event.button.windowID == SDL_GetWindowID(full))
                press = {event.button.x, event.button.y};
    }
    // The window starts at 0, 0, so its coordinates are the same as the screen's.
    EXPECT_EQ(press, std::vector<int>({1000, 740}));
    SDL_DestroyWindow(full);
}

} // namespace
