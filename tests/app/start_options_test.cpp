// The window program's command line: --pace standard or fast, nothing else.
#include "app/start_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each row is parsed from a fresh argument list, and the error text is compared whole, so
// rewording a message means changing its row here.
TEST(StartOptions, PaceIsFastUnlessStandardIsAskedForAndAnythingElseIsRefused)
{
    const struct {
        std::vector<std::string> arguments;  // after the program's name
        bool accepted;
        bool standardPace;
        const char* error;
    } cases[] = {
        {{}, true, false, ""},
        {{"--pace", "standard"}, true, true, ""},
        {{"--pace=standard"}, true, true, ""},
        {{"--pace", "fast"}, true, false, ""},
        {{"--pace", "slow"}, false, false, "--pace takes standard or fast"},
        {{"--pace="}, false, false, "--pace takes standard or fast"},
        {{"--pace"}, false, false, "option --pace needs a value"},
        {{"--pace", "standard", "--pace", "fast"}, false, false, "option --pace given twice"},
        {{"file.hex"}, false, false,
         "unknown argument file.hex; the only option is --pace standard or --pace fast"},
    };
    for (const auto& c : cases) {
        std::string joined;
        std::vector<char*> argv = {const_cast<char*>("quellbrook-upgrader")};
        // The row is const, but argv needs writable char pointers. They point into these strings,
        // so the vector must outlive the call and not be resized.
        std::vector<std::string> copies = c.arguments;
        for (std::string& argument : copies) {
            joined += argument + " ";
            argv.push_back(argument.data());
        }
        SCOPED_TRACE(joined);
        // Starts as the opposite of the expected value, so a parser that leaves it unset fails:
        // with no arguments it goes in true and must come back false.
        bool standardPace = !c.standardPace;
        std::string error;
        EXPECT_EQ(ParseStartOptions(static_cast<int>(argv.size()), argv.data(), standardPace, error), c.accepted);
        EXPECT_EQ(error, c.error);
        // A refused row's standardPace is only a filler, so it isn't compared.
        if (c.accepted) {
            EXPECT_EQ(standardPace, c.standardPace);
        }
    }
}

}  // namespace
