// The road to the online service in the real program under the tests'
// private X server, as its X tests share it: the main menu's network button,
// 'nesp' with the online choice and the password field, the steps that
// log in with clicks repeated when a loaded machine missed them, and the
// window pictures (PPM) the steps keep.
#pragma once

#include "game/game_data.h"
#include "game/shell.h"
#include "interface/controls/text_edit.h"
#include "interface/dialogs.h"
#include "online/metaserver_preferences.h"
#include "support/x_steps.h"

#include <X11/keysym.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace online_setup_window {

// Controls of the main menu and of 'nesp'.
constexpr int16_t menu_network = 3, setup_online = 8, setup_password = 14;

inline bool main_menu_ready()
{
    return in_state(shell_state_main_menu) && newest() &&
           dialog_control_is_active(newest(), menu_network);
}

inline bool setup_dialog_open()
{
    dialog_record* dialog = newest();
    return dialog && get_edit_control_data(dialog, setup_password) &&
           dialog_control_is_active(dialog, setup_online);
}

inline bool password_typed(const char* expected)
{
    char password[16] = {};
    if (!setup_dialog_open())
        return false;
    get_edit_text(newest(), setup_password, password, sizeof(password));
    return std::strcmp(password, expected) == 0;
}

struct ppm_picture
{
    uint32_t              width = 0, height = 0;
    std::vector<uint32_t> pixels; // 0xRRGGBB, row by row
};

inline ppm_picture read_ppm(const std::string& path)
{
    ppm_picture   picture;
    std::ifstream file(path, std::ios::binary);
    std::string   magic;
    uint32_t      maximum = 0;
    file >> magic >> picture.width >> picture.height >> maximum;
    file.get();
    if (magic != "P6" || picture.width == 0 || picture.height == 0 || picture.width > 8192 ||
        picture.height > 8192)
        return {};
    std::vector<unsigned char> bytes(size_t(picture.width) * picture.height * 3);
    if (!file.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size())))
        return {};
    for (size_t at = 0; at < bytes.size(); at += 3)
        picture.pixels.push_back(uint32_t(bytes[at]) << 16 | uint32_t(bytes[at + 1]) << 8 |
                                 bytes[at + 2]);
    return picture;
}

// A click can go unseen on a loaded machine: while the clicked dialog stays
// the newest and the next step's condition has not come, the click is
// repeated every three seconds.
struct clicker
{
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();

    void click(const std::function<void()>& act)
    {
        act();
        last = std::chrono::steady_clock::now();
    }
    void again(const std::function<bool()>& clicked_still_newest, const std::function<void()>& act)
    {
        if (clicked_still_newest() && std::chrono::steady_clock::now() - last > std::chrono::seconds(3)) {
            std::fprintf(stderr, "clicked again\n");
            click(act);
        }
    }
};

inline void click_network() { click_control(newest(), menu_network); }
inline void click_online() { click_control(newest(), setup_online); }

// From the main menu through 'nesp' (the online service at host, "tester",
// the password typed) into the login; the lobby is the next step's.
inline std::vector<x_step> road_to_the_login(const std::string& host, clicker& clicks)
{
    return {
        {"the main menu", main_menu_ready,
         [host, &clicks] {
             metaserver_preferences* preferences = load_metaserver_preferences();
             std::strcpy(preferences->host, host.c_str());
             std::strcpy(preferences->login_name, "tester");
             preferences->flags = 0;
             save_metaserver_preferences(-1, nullptr, nullptr);
             clicks.click(click_network);
         }},
        {"'nesp'",
         [&clicks] {
             clicks.again(main_menu_ready, click_network);
             return setup_dialog_open();
         },
         [&clicks] { clicks.click(click_online); }},
        {"the online service chosen",
         [&clicks] {
             clicks.again(
                 [] { return setup_dialog_open() && !dialog_control_is_visible(newest(), setup_password); },
                 click_online);
             return setup_dialog_open() && dialog_control_is_visible(newest(), setup_password);
         },
         [] {
             click_control(newest(), setup_password);
             type_text("sec");
         }},
        {"half the password typed", [] { return password_typed("sec"); },
         [] { type_text("ret"); }},
        {"the password typed", [] { return password_typed("secret"); },
         [] { type_key(XK_Return); }},
    };
}

} // namespace online_setup_window
