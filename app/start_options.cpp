// The window program's one option.
#include "app/start_options.h"

#include <cstring>

namespace {

// Walks the arguments once, taking the pace option in either spelling and stopping at the first
// mistake with its reason in `error`.
constexpr char kPaceOption[] = "--pace";

}  // namespace

bool ParseStartOptions(int argc, char** argv, bool& standardPace, std::string& error)
{
    standardPace = false;
    bool paceGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        std::string value;
        if (argument == kPaceOption) {
            if (i + 1 == argc) {
                error = "option --pace needs a value";
                return false;
            }
            // Steps past the value, so the loop does not read it as an argument.
            value = argv[++i];
        } else if (argument.rfind(std::string(kPaceOption) + "=", 0) == 0) {
            // From `--pace=fast` the first seven characters go, leaving `fast`; a bare `--pace=`
            // leaves an empty value, refused below.
            value = argument.substr(std::strlen(kPaceOption) + 1);
        } else {
            error = "unknown argument " + argument + "; the only option is --pace standard or --pace fast";
            return false;
        }
        // A repeat is refused even when both values agree.
        if (paceGiven) {
            error = "option --pace given twice";
            return false;
        }
        if (value != "standard" && value != "fast") {
            error = "--pace takes standard or fast";
            return false;
        }
        paceGiven = true;
        standardPace = value == "standard";
    }
    return true;
}
