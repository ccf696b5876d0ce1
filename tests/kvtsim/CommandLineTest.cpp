// kvtsim's command line: argument lists against the options they give, or the exit code and
// message they end with.
#include "CommandLine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/CommandLineCases.h"
#include "tests/support/TTempDir.h"

namespace kvtsim {
namespace {

// Flattens the parsed options into one line, so a table row can check all of them with a single
// string. The labels and their order must match the expected strings below; a new option goes
// unchecked until it is added here and in those strings.
std::string Describe(const TSimulatorOptions& o) {
    std::ostringstream text;
    text << "rate=" << o.Config.Rate << " seed=" << o.Config.Seed << " blink=" << o.Config.BlinkHz
         << " drop=" << o.Config.LinkUpSeconds << ":" << o.Config.LinkDownSeconds
         << " modules=" << o.Config.InputModules << "/" << o.Config.OutputModules << "/"
         << o.Config.AnalogModules << " relay=" << o.Run.RelayDelay.count()
         << " steps=" << o.Run.Steps << " dry=" << o.Dry << " verbose=" << o.Run.Verbose
         << " registry=" << o.Registry;
    return text.str();
}

TEST(KvtsimCommandLine, GivesOptionsOrAnExitCodeAndMessage) {
    TTempDir temp;
    const std::string base = temp.Path() + "/base.ini";
    // The three counts differ from one another, so swapped modules would show: the row with --base
    // expects modules=2/1/3, while rows without it keep 16/16/32.
    std::ofstream(base) << "[Hardware]\nZEB-1=2\nZAR-1=1\nZAL-1=3\n";
    const std::string defaults =
        "rate=50 seed=1 blink=1 drop=0:0 modules=16/16/32 relay=50 steps=0 dry=0 verbose=0 "
        "registry=";
    // Each row holds the arguments, the exit code and the text. A code of -1 marks arguments that
    // parse, and its text is then a Describe line; with 0 or 2 the text comes from the message.
    // --dry alone is a usage error that names --steps.
    CheckCommandLine<TSimulatorOptions>(
        "kvtsim", ParseCommandLine, Describe,
        {
            {{}, -1, defaults},
            {{"--rate", "10", "--seed", "7", "--blink", "0", "--relay-delay", "200", "--steps", "5",
              "--dry", "-v", "--registry", "/tmp/r"},
             -1,
             "rate=10 seed=7 blink=0 drop=0:0 modules=16/16/32 relay=200 steps=5 dry=1 verbose=1 "
             "registry=/tmp/r"},
            {{"--link-drop", "2:0.5", "--base", base},
             -1,
             "rate=50 seed=1 blink=1 drop=2:0.5 modules=2/1/3 relay=50 steps=0 dry=0 verbose=0 "
             "registry="},
            {{"--link-drop", "5"},
             2,
             "kvtsim: --link-drop wants UP:DOWN, two positive numbers of "
             "seconds, not \"5\"\n"},
            {{"--link-drop", "1:0"}, 2, "not \"1:0\""},
            {{"--link-drop", "1:2x"}, 2, "not \"1:2x\""},
            {{"--rate", "0"}, 2, "--rate"},
            {{"--dry"}, 2, "--steps"},
            {{"--base", temp.Path() + "/missing.ini"}, 2, "missing.ini"},
            {{"--no-such-option"}, 2, "--no-such-option"},
            {{"--help"}, 0, "Exit codes: 0 ended by a signal or by --steps, 2 usage"},
            {{"--version"}, 0, std::string("kvtsim ") + OMNI_PROJECT_VERSION + "\n"},
        });
}

}  // namespace
}  // namespace kvtsim
