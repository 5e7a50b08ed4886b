#include "support/xvfb_server.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// SDL's X11 driver opens the session bus, whose library keeps a buffer until
// a shut-down that SDL never calls: not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

constexpr int start_timeout_milliseconds = 10000;
constexpr int stop_timeout_milliseconds  = 5000;

// Xvfb writes the display number it chose, and a newline, to the descriptor
// named by -displayfd once it accepts connections.
static std::string read_display_number(int descriptor)
{
    std::string number;
    pollfd      wanted = {descriptor, POLLIN, 0};
    while (poll(&wanted, 1, start_timeout_milliseconds) > 0)
    {
        char    character;
        ssize_t count = read(descriptor, &character, 1);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0 || character == '\n')
            return number;
        number += character;
    }
    return std::string();
}

static bool wait_for_exit(pid_t id, int timeout_milliseconds)
{
    for (int waited = 0; waited < timeout_milliseconds; waited += 10)
    {
        if (waitpid(id, nullptr, WNOHANG) == id)
            return true;
        usleep(10000);
    }
    return false;
}

static void stop_child_process(pid_t id)
{
    kill(id, SIGTERM);
    if (!wait_for_exit(id, stop_timeout_milliseconds))
    {
        kill(id, SIGKILL);
        waitpid(id, nullptr, 0);
    }
}

// Without a window manager nothing carries out a program's request for full
// screen: its window would keep its first size and place while SDL, and so
// the program, take it as covering the screen, and the picture's lower right
// part would lie outside the window, neither shown nor reachable by the
// pointer. This stands in for that much of a window manager, in a child
// process of its own: a top-level window that asks for full screen (in its
// state when it is mapped, or by the message to the root after) is moved to
// the screen's top left and given the screen's size; asked to leave, it gets
// its earlier place and size back. It ends when the server goes away.
namespace {

struct full_screen_atoms
{
    Atom state;
    Atom full_screen;
};

// A full-screen window with the place and size it had before.
struct window_place
{
    Window            window;
    XWindowAttributes before;
};

std::vector<window_place>::iterator find_place(std::vector<window_place>* places, Window window)
{
    return std::find_if(places->begin(), places->end(),
                        [window](const window_place& place) { return place.window == window; });
}

bool asks_for_full_screen(Display* display, Window window, const full_screen_atoms& atoms)
{
    Atom           type;
    int            format;
    unsigned long  count, remaining;
    unsigned char* data = nullptr;
    bool           asks = false;
    if (XGetWindowProperty(display, window, atoms.state, 0, 64, False, XA_ATOM, &type, &format,
                           &count, &remaining, &data) == Success && data) {
        const Atom* states = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count && format == 32; i++)
            asks = asks || states[i] == atoms.full_screen;
        XFree(data);
    }
    return asks;
}

void set_full_screen(Display* display, Window window, bool full, std::vector<window_place>* places)
{
    auto found = find_place(places, window);
    if (full && found == places->end()) {
        window_place place = {window, {}};
        if (!XGetWindowAttributes(display, window, &place.before))
            return;
        places->push_back(place);
        XMoveResizeWindow(display, window, 0, 0,
                          static_cast<unsigned>(DisplayWidth(display, DefaultScreen(display))),
                          static_cast<unsigned>(DisplayHeight(display, DefaultScreen(display))));
    } else if (!full && found != places->end()) {
        XMoveResizeWindow(display, window, found->before.x, found->before.y,
                          static_cast<unsigned>(found->before.width),
                          static_cast<unsigned>(found->before.height));
        places->erase(found);
    }
    XFlush(display);
}

int end_with_the_server(Display*)
{
    _exit(0);
}

// Writes a byte to ready once it watches the root.
[[noreturn]] void carry_out_full_screen_requests(const std::string& display_name, int ready)
{
    XSetIOErrorHandler(end_with_the_server);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; }); // a window gone meanwhile
    Display* display = XOpenDisplay(display_name.c_str());
    if (!display)
        _exit(0);
    const full_screen_atoms atoms = {XInternAtom(display, "_NET_WM_STATE", False),
                                     XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False)};
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);
    if (write(ready, "y", 1) != 1)
        _exit(0);
    close(ready);
    std::vector<window_place> places;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && event.xmap.event == root &&
            asks_for_full_screen(display, event.xmap.window, atoms)) {
            set_full_screen(display, event.xmap.window, true, &places);
        } else if (event.type == ClientMessage && event.xclient.message_type == atoms.state &&
                   (static_cast<Atom>(event.xclient.data.l[1]) == atoms.full_screen ||
                    static_cast<Atom>(event.xclient.data.l[2]) == atoms.full_screen)) {
            const Window window = event.xclient.window;
            const bool   full = find_place(&places, window) != places.end();
            const long   action = event.xclient.data.l[0]; // 0 remove, 1 add, 2 toggle
            set_full_screen(display, window, action == 2 ? !full : action == 1, &places);
        } else if (event.type == DestroyNotify) {
            auto found = find_place(&places, event.xdestroywindow.window);
            if (found != places.end())
                places.erase(found);
        }
    }
}

} // namespace

xvfb_server::xvfb_server(int depth)
{
    std::string screen = "1024x768x" + std::to_string(depth);
    int ends[2];
    if (pipe(ends) != 0)
        return;
    std::string descriptor = std::to_string(ends[1]);
    pid_t       id         = fork();
    if (id == 0)
    {
        close(ends[0]);
        int quiet = open("/dev/null", O_RDWR);
        if (quiet < 0 || dup2(quiet, 0) < 0 || dup2(quiet, 1) < 0 || dup2(quiet, 2) < 0)
            _exit(126);
        execlp("Xvfb", "Xvfb", "-displayfd", descriptor.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ends[1]);
    std::string number = id > 0 ? read_display_number(ends[0]) : std::string();
    close(ends[0]);
    if (id > 0 && number.empty())
        stop_child_process(id);
    if (number.empty())
        return;
    server_id        = id;
    name             = ":" + number;
    display_variable = std::make_unique<scoped_environment_variable>("DISPLAY", name.c_str());
    // Programs start only once it watches, so that no request goes unseen.
    if (pipe(ends) != 0)
        return;
    window_manager_id = fork();
    if (window_manager_id == 0) {
        close(ends[0]);
        carry_out_full_screen_requests(name, ends[1]);
    }
    close(ends[1]);
    pollfd wanted = {ends[0], POLLIN, 0};
    char   answer = 0;
    if (window_manager_id > 0 && (poll(&wanted, 1, start_timeout_milliseconds) != 1 ||
                                  read(ends[0], &answer, 1) != 1)) {
        stop_child_process(window_manager_id);
        window_manager_id = -1;
    }
    close(ends[0]);
}

xvfb_server::~xvfb_server()
{
    display_variable.reset();
    if (window_manager_id > 0)
        stop_child_process(window_manager_id);
    if (server_id > 0)
        stop_child_process(server_id);
}

static void send_key_event(Display* display, Window window, unsigned long keysym, int type)
{
    XEvent event{};
    event.xkey.type        = type;
    event.xkey.display     = display;
    event.xkey.window      = window;
    event.xkey.root        = DefaultRootWindow(display);
    event.xkey.time        = CurrentTime;
    event.xkey.same_screen = True;
    event.xkey.keycode     = XKeysymToKeycode(display, keysym);
    XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
    XSync(display, False);
}

// The window's X id and a connection of our own to its display.
static bool open_window_display(const std::string& display_name, SDL_Window* window,
                                Display** display, Window* x_window)
{
    SDL_SysWMinfo information;
    SDL_VERSION(&information.version);
    if (!window || !SDL_GetWindowWMInfo(window, &information))
        return false;
    *display = XOpenDisplay(display_name.c_str());
    *x_window = information.info.x11.window;
    return *display != nullptr;
}

static bool send_x_key_event(const std::string& display_name, SDL_Window* window,
                             unsigned long keysym, int type)
{
    Display* display;
    Window   x_window;
    if (!open_window_display(display_name, window, &display, &x_window))
        return false;
    send_key_event(display, x_window, keysym, type);
    XCloseDisplay(display);
    return true;
}

bool send_x_key_press(const std::string& display_name, SDL_Window* window, unsigned long keysym)
{
    return send_x_key_event(display_name, window, keysym, KeyPress);
}

bool send_x_key_release(const std::string& display_name, SDL_Window* window, unsigned long keysym)
{
    return send_x_key_event(display_name, window, keysym, KeyRelease);
}

bool send_x_button_press(const std::string& display_name, SDL_Window* window, unsigned int button,
                         int x, int y)
{
    Display* display;
    Window   x_window;
    if (!open_window_display(display_name, window, &display, &x_window))
        return false;
    XWarpPointer(display, None, x_window, 0, 0, 0, 0, x, y);
    XSync(display, False);
    for (int type : {ButtonPress, ButtonRelease}) {
        XEvent event{};
        event.xbutton.type        = type;
        event.xbutton.display     = display;
        event.xbutton.window      = x_window;
        event.xbutton.root        = DefaultRootWindow(display);
        event.xbutton.time        = CurrentTime;
        event.xbutton.x           = x;
        event.xbutton.y           = y;
        event.xbutton.button      = button;
        event.xbutton.state       = type == ButtonRelease ? Button1Mask << (button - 1) : 0;
        event.xbutton.same_screen = True;
        XSendEvent(display, x_window, True,
                   type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
        XSync(display, False);
    }
    XCloseDisplay(display);
    return true;
}

// The top-level window of that title; 0 when there is none.
static Window find_named_window(Display* display, const std::string& window_name)
{
    // Without a window manager the program's window is a child of the root.
    Window       root, parent, found = 0;
    Window*      children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; i++) {
            char* name = nullptr;
            if (XFetchName(display, children[i], &name) && name) {
                if (window_name == name)
                    found = children[i];
                XFree(name);
            }
        }
        if (children)
            XFree(children);
    }
    return found;
}

static bool send_x_key_event_to_named_window(const std::string& display_name,
                                             const std::string& window_name,
                                             unsigned long keysym, int type)
{
    Display* display = XOpenDisplay(display_name.c_str());
    if (!display)
        return false;
    Window found = find_named_window(display, window_name);
    if (found)
        send_key_event(display, found, keysym, type);
    XCloseDisplay(display);
    return found != 0;
}

bool send_x_key_press_to_named_window(const std::string& display_name,
                                      const std::string& window_name, unsigned long keysym)
{
    return send_x_key_event_to_named_window(display_name, window_name, keysym, KeyPress);
}

bool send_x_key_release_to_named_window(const std::string& display_name,
                                        const std::string& window_name, unsigned long keysym)
{
    return send_x_key_event_to_named_window(display_name, window_name, keysym, KeyRelease);
}

// The pointer goes to (x, y) of the named window through the XTest extension,
// so the server itself moves it and passes on what follows as a person's
// input: the window under the pointer gets the motion and the button events,
// with the implicit grab of a held button, and SDL sees them as any other.
static bool send_x_pointer_event_to_named_window(const std::string& display_name,
                                                 const std::string& window_name, int x, int y,
                                                 unsigned int button, bool press)
{
    Display* display = XOpenDisplay(display_name.c_str());
    if (!display)
        return false;
    int    event_base, error_base, major, minor;
    Window found = XTestQueryExtension(display, &event_base, &error_base, &major, &minor)
                       ? find_named_window(display, window_name)
                       : 0;
    int    root_x, root_y;
    Window child;
    if (found && XTranslateCoordinates(display, found, DefaultRootWindow(display), x, y, &root_x,
                                       &root_y, &child)) {
        XTestFakeMotionEvent(display, DefaultScreen(display), root_x, root_y, CurrentTime);
        if (button != 0)
            XTestFakeButtonEvent(display, button, press ? True : False, CurrentTime);
        XSync(display, False);
    } else {
        found = 0;
    }
    XCloseDisplay(display);
    return found != 0;
}

bool move_x_pointer_in_named_window(const std::string& display_name,
                                    const std::string& window_name, int x, int y)
{
    return send_x_pointer_event_to_named_window(display_name, window_name, x, y, 0, false);
}

bool send_x_button_press_to_named_window(const std::string& display_name,
                                         const std::string& window_name, unsigned int button,
                                         int x, int y)
{
    return send_x_pointer_event_to_named_window(display_name, window_name, x, y, button, true);
}

bool send_x_button_release_to_named_window(const std::string& display_name,
                                           const std::string& window_name, unsigned int button,
                                           int x, int y)
{
    return send_x_pointer_event_to_named_window(display_name, window_name, x, y, button, false);
}

bool send_x_click_to_named_window(const std::string& display_name, const std::string& window_name,
                                  unsigned int button, int x, int y)
{
    return send_x_button_press_to_named_window(display_name, window_name, button, x, y) &&
           send_x_button_release_to_named_window(display_name, window_name, button, x, y);
}

bool send_x_drag_to_named_window(const std::string& display_name, const std::string& window_name,
                                 unsigned int button, int from_x, int from_y, int to_x, int to_y,
                                 int steps, std::chrono::milliseconds step_time)
{
    if (!send_x_button_press_to_named_window(display_name, window_name, button, from_x, from_y))
        return false;
    bool sent = true;
    for (int step = 1; step <= steps && sent; step++) {
        std::this_thread::sleep_for(step_time);
        sent = move_x_pointer_in_named_window(display_name, window_name,
                                              from_x + (to_x - from_x) * step / steps,
                                              from_y + (to_y - from_y) * step / steps);
    }
    std::this_thread::sleep_for(step_time);
    // The button goes up even when a step failed, so that it is not left held.
    return send_x_button_release_to_named_window(display_name, window_name, button, to_x, to_y) &&
           sent;
}
