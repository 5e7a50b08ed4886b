/*
 * Drives the network module manager through its calls: listing protocols, finding module functions
 * by selector, creating configurations, writing them as text and parsing them back. The fixture
 * initializes the manager before a test body and shuts it down afterwards, so configurations are
 * made and disposed of while it is up. The tests compare exact error codes, because the calls tell
 * an unknown protocol, a bad parameter, a bad version and a bad configuration apart. No endpoint
 * is opened successfully, so nothing here needs another machine.
 */
#include "network/yarl.h"

#include "network/configuration_strings.h"
#include "network/tcp_module.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

class NetworkModuleManager : public testing::Test
{
  protected:
    // A failed ASSERT here makes googletest skip the test body but still run TearDown, so
    // NMShutdown is also called after an NMInitialize that failed.
    void SetUp() override { ASSERT_TRUE(NMInitialize()); }
    void TearDown() override { NMShutdown(); }
};

// Lays the fields out in the order in which the module writes them, so that the round trip test
// can compare whole strings. The last field ends in a tab too.
std::string tcp_config_string(const char* game_name, int version, const char* address, int port)
{
    char text[512];
    // The multi-character constants go in as decimal numbers. Their value depends on the compiler,
    // so using the same constants here and in the calls keeps both sides equal.
    std::snprintf(text, sizeof(text),
                  "type=%d\tversion=%d\tgameID=%d\tgameName=%s\tmode=2\tIPaddr=%s\tIPport=%d\t",
                  int{'Inet'}, version, int{'vosk'}, game_name, address, port);
    return text;
}

std::string written_config(NMConfig* config)
{
    char text[1024];
    // EXPECT, because ASSERT can only be used in functions that return void.
    EXPECT_EQ(ProtocolGetConfigString(config, text, sizeof(text)), 0);
    return text;
}

} // namespace

TEST_F(NetworkModuleManager, DescribesItsOneProtocol)
{
    NMProtocol description = {};
    // The version is an input: the caller names the one it knows before the call. With 2 the same
    // valid index is refused at the end of this test.
    description.version = 1;
    ASSERT_EQ(ProtocolGetIndexedProtocol(0, &description), 0);
    EXPECT_EQ(description.type, uint32_t{'Inet'});
    EXPECT_STREQ(description.name, "TCP/IP (Internet)");
    // Index 1 lies just past the only protocol and has an error code of its own, while a negative
    // index counts as a bad parameter, just as a null description does.
    EXPECT_EQ(ProtocolGetIndexedProtocol(1, &description), kNMBadProtocolIndexErr);
    EXPECT_EQ(ProtocolGetIndexedProtocol(-1, &description), kNMParameterErr);
    EXPECT_EQ(ProtocolGetIndexedProtocol(0, nullptr), kNMParameterErr);
    description.version = 2;
    EXPECT_EQ(ProtocolGetIndexedProtocol(0, &description), kNMBadVersionErr);
}

TEST_F(NetworkModuleManager, OperationsAreFoundBySelectorForRegisteredTypesOnly)
{
    for (int16_t selector = 0; selector < kNMNumberOfModuleFunctions; selector++)
        EXPECT_NE(NMGetModuleFunction('Inet', selector), nullptr) << selector;
    // The nearest values on either side of the valid range, 0 to the count minus one.
    EXPECT_EQ(NMGetModuleFunction('Inet', -1), nullptr);
    EXPECT_EQ(NMGetModuleFunction('Inet', kNMNumberOfModuleFunctions), nullptr);
    // A valid selector is not enough, the type must be registered as well.
    EXPECT_EQ(NMGetModuleFunction('Atlk', kNMOpenEndpointSelector), nullptr);
    EXPECT_EQ(NMGetModuleFunction('Xxxx', kNMOpenEndpointSelector), nullptr);
    // The same unregistered type gives a different code here than in ProtocolCreateConfig, which
    // answers that the protocol was not found.
    EXPECT_EQ(ProtocolStartModule('Atlk'), kNMFunctionNotFoundErr);
}

TEST_F(NetworkModuleManager, SelectorsReachTheirOperations)
{
    // The lookup gives an untyped function pointer. Each use has to cast it to the signature
    // belonging to its selector, as a call through the wrong type is undefined.
    auto function = [](int16_t selector) { return NMGetModuleFunction('Inet', selector); };

    NMModuleInfo info = {};
    // The size says on the way in how much room the caller offers and on the way out how much is
    // used: 83 is one byte short and refused, 100 is accepted and comes back as 84.
    info.size = 83;
    auto get_info = reinterpret_cast<NMGetProtocolInfoProc>(function(kNMGetProtocolInfoSelector));
    EXPECT_EQ(get_info(&info), kNMProtocolInfoTooSmallErr);
    info.size = 100;
    // A marker, to show that the call leaves the name as the caller had it.
    std::strcpy(info.name, "kept");
    ASSERT_EQ(get_info(&info), 0);
    EXPECT_EQ(info.size, 84);
    EXPECT_EQ(info.type, uint32_t{'Inet'});
    EXPECT_STREQ(info.name, "kept");
    EXPECT_EQ(info.maximum_packet_size, 1500);
    EXPECT_EQ(info.maximum_endpoints, -1);
    EXPECT_EQ(info.flags, 7);

    // The module's own idle function takes a null endpoint, whereas ProtocolIdle refuses one, so
    // that check belongs to the manager.
    EXPECT_EQ(reinterpret_cast<NMIdleProc>(function(kNMIdleSelector))(nullptr), 0);
    auto pass_through =
        reinterpret_cast<NMFunctionPassThroughProc>(function(kNMFunctionPassThroughSelector));
    EXPECT_EQ(pass_through(nullptr, 'debg', nullptr), kNMPassThroughUnsupportedErr);

    // This one returns nothing, so coming back from the call is the whole check. Selector 23
    // stands outside the loop because it answers 1, not 0.
    reinterpret_cast<NMReservedVoidProc>(function(19))(nullptr);
    for (int16_t selector : {20, 21, 22})
        EXPECT_EQ(reinterpret_cast<NMReservedProc>(function(selector))(nullptr), 0);
    EXPECT_EQ(reinterpret_cast<NMReservedProc>(function(23))(nullptr), 1);
}

TEST_F(NetworkModuleManager, UnregisteredTypesMakeNoConfiguration)
{
    // A non-null marker that is not dereferenced: finding null afterwards proves that the failing
    // call itself cleared the pointer.
    NMConfig* config = reinterpret_cast<NMConfig*>(1);
    EXPECT_EQ(ProtocolCreateConfig('Atlk', 'vosk', "", 0, 0, nullptr, &config),
              kNMProtocolNotFoundErr);
    EXPECT_EQ(config, nullptr);
}

TEST_F(NetworkModuleManager, ConfigurationStringsAreParsedAndWrittenBack)
{
    NMConfig*         config = nullptr;
    const std::string text = tcp_config_string("Bob", 256, "10.0.0.7", 3453);
    ASSERT_EQ(ProtocolCreateConfig('Inet', 'vosk', "", 0, 0, text.c_str(), &config), 0);
    const std::string written = written_config(config);
    EXPECT_EQ(written, text.substr(0, text.size() - 1)); // no tab after the last field
    int16_t length = 0;
    ASSERT_EQ(ProtocolGetConfigStringLength(config, &length), 0);
    EXPECT_EQ(length, int16_t(written.size()));

    // The reported length leaves out the terminating NUL, so a buffer of exactly that length is
    // still one byte too small and length + 1 is the least that works.
    char buffer[1024];
    EXPECT_EQ(ProtocolGetConfigString(config, buffer, length - 1), kNMConfigBufferTooSmallErr);
    EXPECT_EQ(ProtocolGetConfigString(config, buffer, length), kNMConfigBufferTooSmallErr);
    EXPECT_EQ(ProtocolGetConfigString(config, buffer, length + 1), 0);
    EXPECT_EQ(ProtocolDisposeConfig(config), 0);
}

TEST_F(NetworkModuleManager, BadConfigurationStringsAreRefused)
{
    const std::string good = tcp_config_string("Bob", 256, "", 3453);
    // Among the refusals are a version of 255 where 256 is accepted, a string that ends before its
    // port field, a type and game id other than those passed to the call, and a name of 32
    // characters.
    const std::string cases[] = {
        tcp_config_string("Bob", 255, "", 3453),
        good.substr(0, good.find("IPport")),
        "type=1\tversion=256\tgameID=1\tgameName=a\tmode=2\tIPaddr=\tIPport=1",
        tcp_config_string("a name of thirty-two characters!", 256, "", 3453),
        "",
    };
    for (const std::string& text : cases) {
        NMConfig* config = nullptr;
        EXPECT_EQ(ProtocolCreateConfig('Inet', 'vosk', "", 0, 0, text.c_str(), &config),
                  kNMBadConfigErr)
            << text;
        EXPECT_EQ(config, nullptr);
    }
}

TEST_F(NetworkModuleManager, DefaultPortFollowsTheGameId)
{
    // The expected port is 1024 + game id % 31736. The ids on both sides of the wrap pin the
    // divisor: 31736 gives 1024 again and 31737 gives 1025. The highest default is 1024 + 31735 =
    // 32759, which still fits a signed 16-bit number.
    const struct
    {
        uint32_t game_id;
        int32_t  port;
    } cases[] = {{0, 1024}, {31736, 1024}, {31737, 1025}, {'vosk', 1024 + int32_t('vosk' % 31736)}};
    for (const auto& c : cases) {
        NMConfig* config = nullptr;
        // A null string leaves nothing to parse, so the configuration takes its defaults.
        ASSERT_EQ(ProtocolCreateConfig('Inet', c.game_id, "name", 0, 0, nullptr, &config), 0);
        const std::string written = written_config(config);
        int32_t           port = 0;
        int32_t           mode = 0;
        int32_t           size = 4;
        ASSERT_TRUE(NMGetConfigValue(written.c_str(), "IPport", kNMNumberValue, &port, &size));
        // The size is passed by address, so it is set again and does not depend on what the first
        // lookup left in it.
        size = 4;
        ASSERT_TRUE(NMGetConfigValue(written.c_str(), "mode", kNMNumberValue, &mode, &size));
        EXPECT_EQ(port, c.port) << c.game_id;
        EXPECT_EQ(mode, 3);
        ProtocolDisposeConfig(config);
    }
}

// A game name typed by a player must not add fields to the string the setup
// dialogs store and hand back.
TEST_F(NetworkModuleManager, GameNamesCannotInjectFields)
{
    NMConfig* config = nullptr;
    // If the tab were kept, it would end the gameName field and the rest would read as an IPaddr
    // field.
    ASSERT_EQ(ProtocolCreateConfig('Inet', 'vosk', "x\tIPaddr=6.6.6.6", 0, 0, nullptr, &config), 0);
    const std::string written = written_config(config);
    char              address[64];
    int32_t           size = 63;
    ASSERT_TRUE(NMGetConfigValue(written.c_str(), "IPaddr", kNMStringValue, address, &size));
    EXPECT_STREQ(address, "");
    // Searches the whole text, so the injected value may not survive inside the game name either.
    EXPECT_EQ(written.find("6.6.6.6"), std::string::npos);
    ProtocolDisposeConfig(config);
}

TEST_F(NetworkModuleManager, CallsCheckTheirObjects)
{
    char buffer[16];
    // Null configurations get two different codes: this call and ProtocolOpenEndpoint report a
    // missing configuration, the pass-through and the idle call a bad parameter. Disposing of null
    // succeeds.
    EXPECT_EQ(ProtocolGetConfigString(nullptr, buffer, 16), kNMNoConfigErr);
    EXPECT_EQ(ProtocolConfigPassThrough(nullptr, 'debg', nullptr), kNMParameterErr);
    EXPECT_EQ(ProtocolDisposeConfig(nullptr), 0);
    EXPECT_EQ(ProtocolIdleEnumeration(nullptr), kNMParameterErr);
    NMEndpoint* endpoint = nullptr;
    EXPECT_EQ(ProtocolOpenEndpoint(nullptr, nullptr, nullptr, &endpoint, 1), kNMNoConfigErr);

    // A zeroed endpoint that did not come from ProtocolOpenEndpoint. It is refused like null
    // although its signature is set, so the signature alone does not make an endpoint valid.
    NMEndpoint never_opened = {};
    never_opened.signature = 'YARL';
    for (NMEndpoint* bad : {static_cast<NMEndpoint*>(nullptr), &never_opened}) {
        int32_t  length = 16;
        uint32_t flags = 0;
        EXPECT_EQ(ProtocolCloseEndpoint(bad, true), kNMParameterErr);
        EXPECT_EQ(ProtocolSend(bad, buffer, 4, 0), kNMParameterErr);
        EXPECT_EQ(ProtocolReceive(bad, buffer, &length, &flags), kNMParameterErr);
        EXPECT_EQ(ProtocolIdle(bad), kNMParameterErr);
        EXPECT_FALSE(ProtocolEndpointIsAlive(bad));
    }

    NMConfig* config = nullptr;
    ASSERT_EQ(ProtocolCreateConfig('Inet', 'vosk', "", 0, 0, nullptr, &config), 0);
    EXPECT_EQ(ProtocolConfigPassThrough(config, 'debg', nullptr), kNMPassThroughUnsupportedErr);
    auto idle = reinterpret_cast<NMEnumerationProc>(
        NMGetModuleFunction('Inet', kNMIdleEnumerationSelector));
    // The module function takes the module's part of the configuration, not the NMConfig. Calling
    // it directly shows the error that ProtocolIdleEnumeration hides.
    EXPECT_EQ(idle(config->module_config), kNMEnumerationNotStartedErr);
    EXPECT_EQ(ProtocolIdleEnumeration(config), 0); // the manager answers 0 whatever the module says
    ProtocolDisposeConfig(config);
}
