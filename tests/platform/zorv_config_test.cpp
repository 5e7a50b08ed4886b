/*
 * Tests the profile, a store of keys and text values filled from files, single insertions and the
 * command line, and the program's handling of its options. The first fixture calls the zorv
 * functions in this process; their store is shared by the whole process, so it is emptied after
 * each test. A value set later replaces an earlier one, which makes the order of the calls the
 * order of precedence. The second fixture runs the real executable as a child with its own HOME
 * and judges it by exit status and output.
 */
#include "platform/zorv_config.h"

#include "platform/zorv_paths.h"
#include "support/child_process.h"
#include "support/environment.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Profile : public testing::Test
{
  protected:
    void TearDown() override { clear_profile_for_testing(); }

    // HOME is the temporary folder, with ~/.zorv/vosk2 already there.
    void set_up_home()
    {
        folder.make_folder(".zorv", 0700);
        folder.make_folder(".zorv/vosk2", 0700);
        zorv_setgamename("vosk2");
        zorv_initpaths("vosk2");
    }

    temporary_folder            folder;
    // Must stay below folder: members are initialised in the order of their declaration, and this
    // one reads the folder's path.
    scoped_environment_variable home{"HOME", folder.path().c_str()};
};

struct profile_line_case
{
    // A std::string and not a C string, because one case holds a nul byte in its middle.
    std::string line;
    const char* key;
    const char* value; // null: the line sets nothing under key
};

// The lines go into one file that is parsed once, so each case also shows that the line before it
// did no harm. Blanks around key and value are dropped while those inside stay, a leading # is
// just part of the key, and first=second=third gives the value second=third.
TEST_F(Profile, LinesAreSplitAtTheFirstEqualsSignWithoutComments)
{
    // Comes to 5 + 8200 + 8 = 8213 characters. A reader that took such a line in pieces might find
    // tail=cut in a later piece and take it for a line of its own, which is why the key tail is
    // looked up too.
    const std::string                    long_line = "long=" + std::string(8200, 'x') + "tail=cut";
    // The nul case passes its length of 9 explicitly, as the string would otherwise end at the nul
    // after three characters. Its key lookup shows that the text behind the nul is not taken for a
    // line of its own.
    const std::vector<profile_line_case> cases = {
        {"nosound   =   yes", "nosound", "yes"},
        {"   windowed=1   ", "windowed", "1"},
        {"#alt-colors = 1", "#alt-colors", "1"},
        {"\tspaced key\t=\tvalue with blanks \r", "spaced key", "value with blanks"},
        {"first=second=third", "first", "second=third"},
        {"empty value =   ", "empty value", nullptr},
        {"   = no key", "", nullptr},
        {"no equals sign", "no equals sign", nullptr},
        {std::string("nul\0key=1", 9), "key", nullptr},
        {"\x01\xfe\xff junk=\x80\x81", "\x01\xfe\xff junk", "\x80\x81"},
        // An over-long line is skipped whole: neither its start nor its tail counts.
        {long_line, "long", nullptr},
        {long_line, "tail", nullptr},
        {"after=the long line", "after", "the long line"},
    };
    std::string contents;
    for (const profile_line_case& entry : cases)
        contents += entry.line + "\n";
    zorv_parseconfig(folder.write_file("userprofile.txt", contents).c_str());

    // A key that was never set reads as an empty string and not as null, and EXPECT_STREQ would
    // tell the two apart. A null in the table therefore becomes an empty string here.
    for (const profile_line_case& entry : cases)
        EXPECT_STREQ(zorv_getconfig(entry.key), entry.value ? entry.value : "")
            << "key " << entry.key;
}

// None of the three inputs may stop the parser for good: after a missing file, a folder and a run
// of junk bytes, a proper line must still be read.
TEST_F(Profile, UnreadableAndJunkFilesLeaveAPartialProfile)
{
    zorv_parseconfig(folder.join("missing.txt").c_str());
    zorv_parseconfig(folder.make_folder("a folder").c_str());
    std::string junk;
    // As 131 is odd, every 256 steps run through all byte values once (7, 138, 13 and so on), so
    // the 4096 bytes hold each value 16 times, nul, newline and the equals sign among them.
    for (int i = 0; i < 4096; i++)
        junk += static_cast<char>((i * 131 + 7) % 256);
    // The newline in front of good ends whatever junk line is still open, so that the key starts a
    // line of its own.
    zorv_parseconfig(folder.write_file("junk.txt", junk + "\ngood = 1").c_str());
    EXPECT_TRUE(zorv_getconfig_bool("good"));
}

// Both files set nosound and the per-user value is kept, though its key is in capitals: keys match
// without regard to case. The key windowed, which only the home file sets, comes through beside
// it. Parsing -s after that replaces per-user with 1.
TEST_F(Profile, PerUserFileWinsAndTheCommandLineWinsOverBoth)
{
    set_up_home();
    folder.write_file(".zorv/userprofile.txt", "nosound=home\nwindowed=home\n");
    folder.write_file(".zorv/vosk2/userprofile.txt", "NOSOUND=per-user\n");
    zorv_initconfig();
    EXPECT_STREQ(zorv_getconfig("nosound"), "per-user");
    EXPECT_STREQ(zorv_getconfig("windowed"), "home");

    const char* arguments[] = {"vosk2", "-s"};
    zorv_parsecommandline(2, const_cast<char**>(arguments), "");
    EXPECT_STREQ(zorv_getconfig("nosound"), "1");
}

TEST_F(Profile, WithoutHomeOnlyThePerUserFileIsRead)
{
    // Done while HOME is still set. The per-user file is found after HOME has gone, so its path
    // has to be settled by this point, whereas the file directly in .zorv is no longer reached.
    set_up_home();
    folder.write_file(".zorv/userprofile.txt", "windowed=home\n");
    folder.write_file(".zorv/vosk2/userprofile.txt", "nosound=per-user\n");
    scoped_environment_variable no_home("HOME", nullptr);
    zorv_initconfig();
    EXPECT_STREQ(zorv_getconfig("nosound"), "per-user");
    EXPECT_STREQ(zorv_getconfig("windowed"), "");
}

TEST_F(Profile, BooleanValues)
{
    // Words count in any case, as YES and True show. Numbers are not simply tested for being
    // nonzero: 2 is true but -1 is false.
    const struct
    {
        const char* value;
        bool        expected;
    } cases[] = {{"0", false}, {"no", false}, {"false", false}, {"-1", false}, {"", false},
                 {"2", true},  {"YES", true}, {"True", true},   {"1", true}};
    for (const auto& entry : cases) {
        // Each round overwrites the same key, so the change from an empty value to 2 also shows
        // that inserting replaces the old value.
        zorv_insertconfig("flag", entry.value);
        EXPECT_EQ(zorv_getconfig_bool("flag"), entry.expected) << "value '" << entry.value << "'";
    }
    EXPECT_FALSE(zorv_getconfig_bool("missing"));
}

TEST_F(Profile, NumbersAndMissingKeys)
{
    zorv_insertconfig("count", "42");
    zorv_insertconfig("scale", "0.25");
    EXPECT_EQ(zorv_getconfig_int("count"), 42);
    EXPECT_FLOAT_EQ(zorv_getconfig_float("scale"), 0.25f);
    // A missing key reads as 0, so a caller cannot tell it from a stored 0.
    EXPECT_EQ(zorv_getconfig_int("missing"), 0);
    EXPECT_STREQ(zorv_getconfig("missing"), "");
}

// Short and long forms end up under the same key, named after the long one, with the value 1.
// Short options may be joined, so -wc sets nocdrom as well, and an option still counts behind a
// plain word such as thkm.
TEST_F(Profile, OptionsSetTheKeyOfTheirLongName)
{
    const struct
    {
        std::vector<const char*> arguments;
        const char*              key;
        bool                     set;
    } cases[] = {
        {{"-f"}, "fullscreen", true},
        {{"-w"}, "windowed", true},
        {{"-s"}, "nosound", true},
        {{"-c"}, "nocdrom", true},
        {{"-j"}, "joker", true},
        {{"-d"}, "direct-mouse", true},
        {{"--alt-colors"}, "alt-colors", true},
        {{"--sw-cursor"}, "sw-cursor", true},
        {{"--nocdrom"}, "nocdrom", true},
        {{"-wc"}, "nocdrom", true},
        {{"thkm", "-w"}, "windowed", true},
        // Launch keywords after "--" are no options.
        {{"--", "-s"}, "nosound", false},
        {{"--", "-d", "-w"}, "windowed", false},
    };
    for (const auto& entry : cases) {
        // Several rows share a key; without the clearing, windowed set by an earlier row would
        // still be there when the last row expects it unset.
        clear_profile_for_testing();
        // The program name takes the first place, as in a real argument vector, so the options
        // start at index 1.
        std::vector<const char*> arguments = {"vosk2"};
        arguments.insert(arguments.end(), entry.arguments.begin(), entry.arguments.end());
        zorv_parsecommandline(static_cast<int>(arguments.size()),
                              const_cast<char**>(arguments.data()), "");
        EXPECT_STREQ(zorv_getconfig(entry.key), entry.set ? "1" : "")
            << entry.arguments[0] << " " << entry.key;
    }
}

// The program itself, with a HOME of its own that already has its folders.
class CommandLine : public testing::Test
{
  protected:
    // Takes the arguments by value because it puts the program name in front of them.
    child_process_result run(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "vosk2");
        return run_child_process(
            {get_vosk2_executable(), arguments, {"HOME=" + home.path()}, "", 20000});
    }

    void SetUp() override
    {
        home.make_folder(".zorv", 0700);
        home.make_folder(".zorv/vosk2", 0700);
    }

    temporary_folder home;
};

TEST_F(CommandLine, HelpPrintsTheUsageText)
{
    child_process_result result = run({"-h"});
    EXPECT_EQ(result.exit_status, 0);
    const std::string& text = result.standard_output;
    // The usage line names vosk2 too, but only after the word Usage, so the comparison holds only
    // if the name also appears earlier. If it appears nowhere, find returns npos, the largest
    // value, and the check fails.
    EXPECT_LT(text.find("vosk2"), text.find("Usage: ")) << "the banner names vosk2";
    EXPECT_NE(text.find("Usage: vosk2 [options]\n"
                        "\t[-h | --help]        Display this help message\n"
                        "\t[-v | --version]     Display the game version\n"
                        "\t[-f | --fullscreen]  Run the game fullscreen\n"
                        "\t[-w | --windowed]    Run the game in a window\n"
                        "\t[-s | --nosound]     Do not access the soundcard\n"
                        "\t[-c | --nocdrom]     Do not access the CD-ROM\n"
                        "\t--sw-cursor          Use a software mouse cursor\n"
                        "\t[-d | --direct-mouse] Enable DGA DirectMouse.\n"
                        "\t[-a | --alt-colors]   Use alternate colors for the map view.\n\n\n"
                        "You can use the VOSK2_DATA environment variable to force the\n"
                        "Vosk II installation directory.\n\n"),
              std::string::npos)
        << text;
    // The usage text must also be the last thing printed; the search above would accept more
    // output behind it.
    EXPECT_TRUE(text.ends_with("installation directory.\n\n"));
}

TEST_F(CommandLine, VersionPrintsTheBannerAndBuildLine)
{
    child_process_result result = run({"-v"});
    EXPECT_EQ(result.exit_status, 0);
    // Compares the whole output, so the build line is fixed text that must not follow the compiler
    // or the day of the build at hand.
    EXPECT_EQ(result.standard_output, "Vosk II: Greyharrower for Linux, version 1.3 #2\n"
                                      "Built with glibc-2.0 on Jul 28 1999\n");
}

TEST_F(CommandLine, UnknownOptionsPrintTheUsageAndFail)
{
    // The long form of -a is accepted in the option table above, while the short form counts as
    // unknown here. --help=1 gives a value to an option that takes none, and -mesh is a launch
    // keyword that passes only behind the double dash.
    const std::vector<std::string> cases[] = {{"-a"}, {"--bogus"}, {"--help=1"}, {"-mesh", "thkm"}};
    for (const std::vector<std::string>& arguments : cases) {
        child_process_result result = run(arguments);
        EXPECT_EQ(result.exit_status, 1) << arguments[0];
        EXPECT_NE(result.standard_output.find("Usage: vosk2 [options]"), std::string::npos)
            << arguments[0];
    }
}

// The keywords pass the options and the start-up goes on: here to the tag
// files, which this home and installation lack.
TEST_F(CommandLine, LaunchKeywordsFollowTheDoubleDash)
{
    const std::vector<std::string> cases[] = {{"-c", "--", "-mesh", "thkm"},
                                              {"-w", "-c", "--", "-ten", "2"}};
    for (const std::vector<std::string>& arguments : cases) {
        child_process_result result = run(arguments);
        // The status separates the two ways to fail: 1 would mean that the options were rejected,
        // while 255 comes from the later start-up step. The empty standard output confirms that no
        // usage text was printed.
        EXPECT_EQ(result.exit_status, 255) << arguments[1];
        EXPECT_EQ(result.standard_output, "") << arguments[1];
        EXPECT_EQ(result.standard_error,
                  "Unable to access a local copy of the tag files. Aborting.\n")
            << arguments[1];
    }
}

} // namespace
