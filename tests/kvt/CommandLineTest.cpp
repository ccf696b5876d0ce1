// kvt's command line: argument lists against the options they give, or the exit code and message
// they end with.
#include "CommandLine.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/CommandLineCases.h"

namespace kvt {
namespace {

// Turns the parsed options into one line of text, so that a case compares all of them at once.
// Empty fields are printed too, which exposes a value that ended up in the wrong list.
std::string Describe(const TKvtOptions& o) {
    // Indexed by the numeric value of Command: the order here must follow the enumerators, and a
    // new one needs its name added, or the lookup picks a wrong entry or runs past the end.
    static const char* const commands[] = {"list",   "get",    "set", "watch",
                                           "create", "remove", "info"};
    std::ostringstream text;
    text << commands[static_cast<int>(o.Command)] << " registry=" << o.Registry
         << " glob=" << o.ListGlob << " names=" << Join(o.Names)
         << " assignments=" << Join(o.Assignments) << " watch=" << Join(o.WatchGlobs)
         << " interval=" << o.IntervalMs << " definitions=" << Join(o.Definitions)
         << " force=" << o.Force;
    return text.str();
}

// A row holds the arguments, the exit code and a text. Code -1 stands for a successful parse, and
// the text is then the line from Describe; with 0 or 2 it comes from the message. Assignments and
// definitions stay unsplit at this stage: "AI_00=-5" and "X:analog" come back as typed.
TEST(KvtCommandLine, GivesOptionsOrAnExitCodeAndMessage) {
    // The tail of a line whose options all have their defaults: an interval of 10 and no force. It
    // follows straight after "registry=", which leaves the registry empty.
    const std::string none = " glob= names= assignments= watch= interval=10 definitions= force=0";
    CheckCommandLine<TKvtOptions>(
        "kvt", ParseCommandLine, Describe,
        {
            {{"list"}, -1, "list registry=" + none},
            {{"--registry", "/r", "list", "DI_*"},
             -1,
             "list registry=/r glob=DI_* names= assignments= watch= interval=10 definitions= "
             "force=0"},
            {{"get", "A", "B"},
             -1,
             "get registry= glob= names=A,B, assignments= watch= interval=10 definitions= "
             "force=0"},
            {{"set", "DO_000=1", "AI_00=-5"},
             -1,
             "set registry= glob= names= assignments=DO_000=1,AI_00=-5, watch= interval=10 "
             "definitions= force=0"},
            {{"watch", "DO_*", "KVT*", "--interval", "50"},
             -1,
             "watch registry= glob= names= assignments= watch=DO_*,KVT*, interval=50 "
             "definitions= force=0"},
            {{"create", "X:analog", "Y"},
             -1,
             "create registry= glob= names= assignments= watch= interval=10 "
             "definitions=X:analog,Y, force=0"},
            {{"create"}, -1, "create registry=" + none},
            {{"remove", "--force"},
             -1,
             "remove registry= glob= names= assignments= watch= interval=10 definitions= "
             "force=1"},
            {{"info"}, -1, "info registry=" + none},
            {{}, 2, "subcommand"},
            {{"get"}, 2, "NAME"},
            {{"watch", "DO_*", "--interval", "0"}, 2, "--interval"},
            {{"frobnicate"}, 2, "A subcommand is required"},
            {{"--help"}, 0, "Exit codes:\n  0  done"},
            {{"--version"}, 0, std::string("kvt ") + OMNI_PROJECT_VERSION + "\n"},
        });
}

}  // namespace
}  // namespace kvt
