/*
 * Tests the platform layer's calls for window, pointer, grab, clipboard and splash picture in two
 * settings. On SDL's dummy drivers the results are read back from window flags and surface pixels;
 * what needs a real window system runs against an Xvfb server and is skipped where none starts. A
 * test makes its SDL window and hands it over with set_media_window, and the platform calls then
 * work on that window without being passed it. For the selection test a forked second X client
 * plays the other program, and it must be started before the media layer.
 */
#include "platform/window_system.h"

// Before the X11 headers, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include "base/machine.h"
#include "platform/media_layer.h"
#include "support/environment.h"
#include "support/headless_media_layer.h"
#include "support/temporary_folder.h"
#include "support/xvfb_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <csignal>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

class WindowSystem : public HeadlessMediaLayer
{
protected:
    // The grab goes first, while the media layer is still up. The second argument makes the call
    // change the remembered wish as well; that wish can be set with no window at all, so it would
    // otherwise carry over into the next test.
    void TearDown() override
    {
        set_input_grab(false, true);
        HeadlessMediaLayer::TearDown();
    }

    // Uses EXPECT where a fatal check might seem natural, because googletest's ASSERT macros only
    // work in functions that return void.
    SDL_Window* open_window(Uint32 flags = 0)
    {
        SDL_Window* window = SDL_CreateWindow("vosk2", 0, 0, 64, 48, flags);
        EXPECT_NE(window, nullptr) << SDL_GetError();
        set_media_window(window);
        return window;
    }

    // Asks SDL for the actual grab. get_input_grab reports the remembered wish instead, and the
    // tests below rely on the two being able to differ.
    static bool is_grabbed(SDL_Window* window)
    {
        return (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_GRABBED) != 0;
    }
};

TEST_F(WindowSystem, WithoutAWindowTheCallsAnswerFalse)
{
    int16_t x, y;
    // Starts at -1 so that the 0 expected below proves that get_clipboard_text wrote the length
    // even though it returned null.
    int32_t length = -1;
    EXPECT_FALSE(get_window_position(&x, &y));
    EXPECT_FALSE(get_pointer_position(&x, &y));
    EXPECT_FALSE(remove_window_decorations());
    EXPECT_FALSE(restore_window_decorations());
    EXPECT_FALSE(raise_and_focus_window());
    EXPECT_FALSE(set_window_iconified(true));
    EXPECT_FALSE(get_window_iconified());
    EXPECT_FALSE(put_clipboard_text("text"));
    EXPECT_EQ(get_clipboard_text(&length), nullptr);
    EXPECT_EQ(length, 0);
}

// The wish is set to true with no window, and a new window does not pick it up by itself. Passing
// the wish back with false as second argument grabs the window and leaves the wish true, so the
// toggle turns both off. Had the wish been lost on the way, the toggle would have turned the grab
// on.
TEST_F(WindowSystem, GrabWishedBeforeTheWindowExistsIsReleasedByTheFirstToggle)
{
    set_input_grab(true, true);
    EXPECT_TRUE(get_input_grab());
    SDL_Window* window = open_window();
    EXPECT_FALSE(is_grabbed(window));
    set_input_grab(get_input_grab(), false); // the screen applies the wish
    EXPECT_TRUE(is_grabbed(window));
    toggle_input_grab();
    EXPECT_FALSE(get_input_grab());
    EXPECT_FALSE(is_grabbed(window));
}

TEST_F(WindowSystem, GrabWithoutRememberLeavesTheWish)
{
    SDL_Window* window = open_window();
    set_input_grab(true, false);
    EXPECT_TRUE(is_grabbed(window));
    EXPECT_FALSE(get_input_grab());
}

TEST_F(WindowSystem, FullScreenIgnoresTheGrab)
{
    SDL_Window* window = open_window(SDL_WINDOW_FULLSCREEN);
    // Fatal, because in a plain window the toggle would grab and the expectations below would say
    // nothing about full screen.
    ASSERT_TRUE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN);
    toggle_input_grab();
    EXPECT_FALSE(get_input_grab());
    EXPECT_FALSE(is_grabbed(window));
}

// A 4 by 2 picture on a 10 by 6 surface leaves (10 - 4) / 2 = 3 columns on the left and (6 - 2) /
// 2 = 2 rows above. Red is therefore expected in columns 3 to 6 and rows 2 to 3, and the black
// fill must survive everywhere else.
TEST_F(WindowSystem, SplashPictureIsDrawnCentred)
{
    temporary_folder folder;
    std::string      path = folder.join("splash.bmp");
    SDL_Surface* picture  = SDL_CreateRGBSurfaceWithFormat(0, 4, 2, 32, SDL_PIXELFORMAT_XRGB8888);
    SDL_FillRect(picture, nullptr, 0xFF0000);
    ASSERT_EQ(SDL_SaveBMP(picture, path.c_str()), 0);
    SDL_FreeSurface(picture);
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 10, 6, 32, SDL_PIXELFORMAT_XRGB8888);
    SDL_FillRect(surface, nullptr, 0);

    ASSERT_TRUE(show_splash_bitmap(path.c_str(), surface));
    auto pixel = [surface](int x, int y) {
        // The pitch counts bytes, so it is divided by the 4 bytes of a pixel: with a pitch of 40,
        // pixel (3, 2) is entry 23. The mask drops the top byte, which carries no colour in
        // XRGB8888.
        return static_cast<const uint32_t*>(surface->pixels)[y * surface->pitch / 4 + x] & 0xFFFFFF;
    };
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 10; x++)
            EXPECT_EQ(pixel(x, y), x >= 3 && x < 7 && y >= 2 && y < 4 ? 0xFF0000u : 0u)
                << "at " << x << ", " << y;
    EXPECT_FALSE(show_splash_bitmap(folder.join("missing.bmp").c_str(), surface));
    SDL_FreeSurface(surface);
}

// A second X client that owns the primary selection and answers requests for
// its text as UTF-8, in a child process so that it can answer while the test
// waits for the conversion. Started before SDL, whose threads a fork must not
// cut in half.
class selection_owner
{
public:
    // Returns only once the child has reported through the pipe whether it owns the selection, or
    // has failed to, so a test can check owning and go straight on.
    selection_owner(const std::string& display_name, const char* text)
    {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        child = fork();
        if (child == 0)
        {
            close(ready[0]);
            serve(display_name, text, ready[1]);
            // Leaves without running the exit handlers and static destructors copied from the test
            // program, which belong to the parent.
            _exit(0);
        }
        // With the parent's copy of the write end closed, a child that dies without answering
        // shows up as end of file: poll returns, read gives 0 and owning stays false without the
        // full five seconds' wait.
        close(ready[1]);
        pollfd wanted = {ready[0], POLLIN, 0};
        char   answer = 0;
        owning = poll(&wanted, 1, 5000) == 1 && read(ready[0], &answer, 1) == 1 && answer == 'y';
        close(ready[0]);
    }
    ~selection_owner()
    {
        // The id is still -1 when pipe or fork failed, and kill with -1 would signal every process
        // the user may signal.
        if (child <= 0)
            return;
        kill(child, SIGTERM);
        // Collects the ended child, which would otherwise stay behind as a zombie while the test
        // program runs.
        waitpid(child, nullptr, 0);
    }
    bool owning = false;

private:
    static void serve(const std::string& display_name, const char* text, int ready)
    {
        Display* display = XOpenDisplay(display_name.c_str());
        if (!display)
            return;
        // Never mapped; it exists only because a selection must be owned by a window.
        Window window =
            XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(display, XA_PRIMARY, window, CurrentTime);
        // Setting the owner reports no result, so the server is asked who owns the selection now.
        // The round trip also means that the claim has been processed before the parent hears of
        // it.
        char answer = XGetSelectionOwner(display, XA_PRIMARY) == window ? 'y' : 'n';
        if (write(ready, &answer, 1) != 1 || answer != 'y')
            return;
        Atom   utf8   = XInternAtom(display, "UTF8_STRING", False);
        pollfd wanted = {ConnectionNumber(display), POLLIN, 0};
        // XPending comes first because Xlib may already have read events into its own queue, where
        // poll on the connection would not see them. Ten seconds without an event end the loop.
        while (XPending(display) || poll(&wanted, 1, 10000) == 1)
        {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != SelectionRequest)
                continue;
            const XSelectionRequestEvent& request = event.xselectionrequest;
            XSelectionEvent               reply{};
            reply.type      = SelectionNotify;
            reply.requestor = request.requestor;
            reply.selection = request.selection;
            reply.target    = request.target;
            reply.time      = request.time;
            // None tells the requestor that the conversion was refused. It stays so for any target
            // but UTF8_STRING.
            reply.property  = None;
            if (request.target == utf8 && request.property != None)
            {
                // The text has to be in the property before the notification goes out, since the
                // requestor reads it on that notification.
                XChangeProperty(display, request.requestor, request.property, utf8, 8,
                                PropModeReplace, reinterpret_cast<const unsigned char*>(text),
                                static_cast<int>(std::strlen(text)));
                reply.property = request.property;
            }
            XSendEvent(display, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
            XFlush(display);
        }
    }

    pid_t child = -1;
};

// SetUp leaves the media layer alone: each test starts it itself, which gives the selection test
// room to fork its child first.
class OnAnXServer : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!server.started())
            GTEST_SKIP() << "Xvfb is not available";
    }
    void TearDown() override { shut_down_media_layer(); }

    void open_window()
    {
        ASSERT_TRUE(start_media_layer()) << get_media_layer_error();
        window = SDL_CreateWindow("vosk2", 0, 0, 64, 48, 0);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        set_media_window(window);
    }

    // Turns null into a marker that can be compared as a string, and checks the reported length on
    // both paths: 0 for null, otherwise the byte count without the terminator.
    std::string read_clipboard()
    {
        int32_t     length = -1;
        const char* text   = get_clipboard_text(&length);
        if (!text)
        {
            EXPECT_EQ(length, 0);
            return "(null)";
        }
        EXPECT_EQ(length, static_cast<int32_t>(std::strlen(text)));
        return text;
    }

    xvfb_server                 server;
    SDL_Window*                 window = nullptr;
    scoped_environment_variable video{"SDL_VIDEODRIVER", "x11"};
    scoped_environment_variable audio{"SDL_AUDIODRIVER", "dummy"};
};

TEST_F(OnAnXServer, EmptyClipboardGivesNull)
{
    open_window();
    EXPECT_EQ(read_clipboard(), "(null)");
}

TEST_F(OnAnXServer, ClipboardTextRoundTripsThroughCutBufferZero)
{
    open_window();
    ASSERT_TRUE(put_clipboard_text("first"));
    // The space after \xE9 also ends the escape; an a directly behind it would be read as a
    // further hex digit.
    ASSERT_TRUE(put_clipboard_text("caf\xE9 au lait"));
    EXPECT_EQ(read_clipboard(), "caf\xE9 au lait");
    EXPECT_EQ(read_clipboard(), "caf\xE9 au lait") << "a second read reuses the buffer";
    ASSERT_TRUE(put_clipboard_text(""));
    EXPECT_EQ(read_clipboard(), "(null)");
}

// The two bytes C3 A9 become the single Latin-1 byte E9. The euro sign (three bytes) and the emoji
// (four) have no Latin-1 form and give one question mark each, not one per byte. The cut buffer is
// filled as well, to show that the selection wins over it.
TEST_F(OnAnXServer, AnotherClientsSelectionComesFirstInLatin1)
{
    selection_owner owner(server.display_name(), "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80!");
    ASSERT_TRUE(owner.owning);
    open_window();
    ASSERT_TRUE(put_clipboard_text("cut buffer"));
    EXPECT_EQ(read_clipboard(), "caf\xE9 ? ?!");
}

TEST_F(OnAnXServer, WindowFrameIsRemovedAndRestored)
{
    open_window();
    ASSERT_TRUE(remove_window_decorations());
    EXPECT_TRUE(SDL_GetWindowFlags(window) & SDL_WINDOW_BORDERLESS);
    ASSERT_TRUE(restore_window_decorations());
    EXPECT_FALSE(SDL_GetWindowFlags(window) & SDL_WINDOW_BORDERLESS);
}

TEST_F(OnAnXServer, PointerIsAskedOfTheServerRelativeToTheWindow)
{
    ASSERT_TRUE(start_media_layer()) << get_media_layer_error();
    // Placed away from the origin, unlike in open_window, so that screen and window coordinates
    // cannot be mistaken for each other.
    window = SDL_CreateWindow("vosk2", 100, 50, 64, 48, SDL_WINDOW_SHOWN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    set_media_window(window);
    drop_media_events();
    int16_t x, y;
    ASSERT_TRUE(get_screen_size(&x, &y));
    EXPECT_EQ(x, 1024);
    EXPECT_EQ(y, 768);
    ASSERT_TRUE(get_window_position(&x, &y));
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);
    set_mouse_position(30, 20);
    ASSERT_TRUE(get_pointer_position(&x, &y));
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 20);

    // Moved by another client, with no event pumped since.
    Display* other = XOpenDisplay(server.display_name().c_str());
    ASSERT_NE(other, nullptr);
    // The target is the root window, so (140, 90) is a screen position; less the window's (100,
    // 50) it gives (40, 40). A position remembered from the earlier move would still read (30,
    // 20).
    XWarpPointer(other, None, DefaultRootWindow(other), 0, 0, 0, 0, 140, 90);
    XSync(other, False);
    XCloseDisplay(other);
    ASSERT_TRUE(get_pointer_position(&x, &y));
    EXPECT_EQ(x, 40);
    EXPECT_EQ(y, 40);
}

} // namespace
