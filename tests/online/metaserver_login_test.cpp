// The answer to the service's password challenge, by type.
#include "online/metaserver_login.h"

#include "base/stand_ins.h"
#include "game/players.h"
#include "game/shell.h"
#include "meeting_peer_child.h"
#include "network/network_game_description.h"
#include "online/metaserver_lobby.h"
#include "online/metaserver_preferences.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

TEST(PasswordChallenge, OnlyTypeOneIsAnsweredFromTheKey)
{
    uint8_t key[account_key_size], salt[password_salt_size];
    for (int i = 0; i < 16; i++) {
        key[i] = uint8_t(i * 7 + 1);
        salt[i] = uint8_t(200 - i);
    }
    uint8_t expected[password_answer_size];
    ASSERT_TRUE(compute_type_one_answer(key, salt, expected));
    const uint8_t zeros[password_answer_size] = {};
    for (int16_t type : {int16_t{1}, int16_t{0}, int16_t{5}, int16_t{-1}}) {
        SCOPED_TRACE(type);
        uint8_t answer[password_answer_size];
        std::memset(answer, 0x55, sizeof(answer));
        answer_password_challenge(key, salt, answer, type);
        EXPECT_EQ(std::memcmp(answer, type == 1 ? expected : zeros, sizeof(answer)), 0);
    }
}

namespace metaserver_login_file {
namespace {

std::string shown;
void note_message(int16_t message, int16_t button)
{
    shown += " message " + std::to_string(message) + "/" + std::to_string(button);
}
void note_stand_in(const char*, const char* function)
{
    if (std::strcmp(function, "run_update_client") == 0)
        shown += " updater";
}

struct login_case
{
    std::vector<std::string> switches;
    const char*              password;
    int16_t                  flags;
    const char*              expected;
};

// One login against a peer started with the switches; what came of it.
std::string run_login(const login_case& c, bool listening)
{
    started_meeting_peer peer(c.switches);
    if (peer.ports.size() != 3)
        return "no peer";
    metaserver_preferences* preferences = load_metaserver_preferences();
    const std::string       host = "127.0.0.1:" + std::to_string(listening ? peer.ports[0] : 1);
    std::strcpy(preferences->host, host.c_str());
    preferences->flags = c.flags;
    preferences->user_id = 77;
    save_metaserver_preferences(-1, nullptr, nullptr);
    network_game_description description = {};
    player_information       player = {};
    player.appearance = make_fixture_appearance();
    char password[32] = {};
    std::strcpy(password, c.password);
    shown.clear();
    const int16_t result = metaserver_login(&description, &player, "tester", password);
    // Unless logged in, the lobby state is back to 0: the message tells the outcome.
    std::string text = "result " + std::to_string(result) + shown;
    if (std::string(password, sizeof(password)) != std::string(sizeof(password), '\0'))
        text += " password kept";
    if (result == metaserver_login_done && !metaserver_client_connected())
        text += " closed";
    if (result != metaserver_login_done && (metaserver_client_connected() || count_rooms()))
        text += " left open";
    disconnect_from_metaserver();
    peer.wait_for([](const std::string&) { return false; }, 100);
    const std::vector<std::string> logins = peer.packets("recv", 100);
    if (listening && !logins.empty())
        text += " id " + logins[0].substr(32, 8);
    return text;
}

// The body in the started program on the menus' empty map, with the network
// module running and its own HOME.
started_program_result run_with_network(const temporary_folder& home,
                                        const std::function<std::string()>& body)
{
    return run_in_started_program({"-s", "-c"}, home.path(), [&] {
        load_empty_map_or_exit();
        NMInitialize();
        ProtocolStartModule('Inet');
        return body();
    });
}

TEST(MetaserverLogin, OutcomesMessagesAndResults)
{
    temporary_folder             home;
    const started_program_result run = run_with_network(home,
        [] {
            set_metaserver_message_observer_for_testing(note_message);
            set_stand_in_observer_for_testing(note_stand_in);
            const login_case cases[] = {
                {{}, "secret", 3, "result 1 id ffffffff"},
                {{}, "secret", 1, "result 1 id 0000004d"},
                {{}, "wrong", 3, "result 4 message 7/8 id ffffffff"},
                {{"--refuse", "3"}, "secret", 3, "result 2 message 1/8 id ffffffff"},
                {{"--refuse", "2"}, "secret", 3, "result 0 message 2/8 id ffffffff"},
                {{"--refuse", "1"}, "secret", 3, "result 0 message 3/8 id ffffffff"},
                {{"--refuse", "12"}, "secret", 3, "result 4 message 7/8 id ffffffff"},
                {{"--refuse", "14"}, "secret", 3, "result 0 message 162/8 id ffffffff"},
                {{"--no-rooms"}, "secret", 3, "result 0 message 5/8 id ffffffff"},
                {{}, "sixteen-letters!", 3, "result 2"},
            };
            std::string text;
            for (const login_case& c : cases) {
                const std::string got = run_login(c, true);
                if (got != c.expected)
                    text += "got \"" + got + "\" for \"" + c.expected + "\"\n";
            }
            const std::string refused = run_login({{}, "secret", 3, ""}, false);
            if (refused != "result 0 message 4/8")
                text += "nothing listening: " + refused + "\n";
            return text.empty() ? std::string("all") : text;
        });
    EXPECT_EQ(run.exit_status, 0) << run.standard_error;
    EXPECT_EQ(run.body_result, "all");
}

TEST(MetaserverLogin, TheRememberedKeyLogsInAndNoPasswordIsStored)
{
    temporary_folder             home;
    const started_program_result run = run_with_network(home,
        [] {
            std::string text = run_login({{}, "secret", 7, ""}, true);
            metaserver_preferences* preferences = load_metaserver_preferences();
            uint8_t                 key[account_key_size];
            compute_account_key("secret", "tester", key);
            text += std::memcmp(preferences->account_key, key, sizeof(key)) == 0 ? " key"
                                                                                 : " no key";
            text += " | " + run_login({{}, "", 7, ""}, true);
            text += " | " + run_login({{}, "secret", 3, ""}, true);
            preferences = load_metaserver_preferences();
            const uint8_t zeros[account_key_size] = {};
            text += std::memcmp(preferences->account_key, zeros, sizeof(zeros)) == 0 ? " wiped"
                                                                                     : " kept";
            return text;
        });
    EXPECT_EQ(run.exit_status, 0) << run.standard_error;
    EXPECT_EQ(run.body_result, "result 1 id ffffffff key | result 1 id ffffffff | "
                               "result 1 id ffffffff wiped");
    // No file the program wrote holds the password, nor does its output.
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
        if (!entry.is_regular_file())
            continue;
        files++;
        EXPECT_EQ(read_file(entry.path().string()).find("secret"), std::string::npos)
            << entry.path();
    }
    EXPECT_GT(files, 0);
    EXPECT_EQ(run.standard_output.find("secret"), std::string::npos);
    EXPECT_EQ(run.standard_error.find("secret"), std::string::npos);
}

} // namespace
} // namespace metaserver_login_file
