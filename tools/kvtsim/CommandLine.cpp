#include "CommandLine.h"

#include <CLI/CLI.hpp>

#include "ReadBaseFile.h"
#include "tools/common/CommandLine.h"

namespace kvtsim {

namespace {

// "UP:DOWN" in seconds, both positive.
bool ParseLinkDrop(const std::string& text, double& up, double& down) {
    // Splits at the first colon. In "30:5:1" the second part is then "5:1", of which stod reads
    // only the "5", so the length check below rejects it.
    const auto colon = text.find(':');
    if (colon == std::string::npos) {
        return false;
    }
    // stod throws on text without a leading number (as in ":5") and on values too large for a
    // double; both count as malformed input, not as a failure of the program.
    try {
        size_t usedUp = 0, usedDown = 0;
        const std::string upText = text.substr(0, colon), downText = text.substr(colon + 1);
        up = std::stod(upText, &usedUp);
        down = std::stod(downText, &usedDown);
        // stod stops at the first character it can't use, so comparing the used length with the
        // text size refuses "30s:5". The comparisons with 0 also refuse NaN, and the upper bound
        // refuses infinity. On a false return up and down may already hold parsed values, so the
        // caller must not go on with them.
        return usedUp == upText.size() && usedDown == downText.size() && up > 0 && down > 0 &&
               up < 1e9 && down < 1e9;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

tools::TParsed<TSimulatorOptions> ParseCommandLine(int argc, const char* const* argv) {
    TSimulatorOptions options;
    std::string baseFile, linkDrop;
    int relayDelayMs = 50;

    CLI::App app{
        "kvtsim: a simulated I/O rack. Keeps the registry (KVTSH_REGISTRY, default\n"
        "/run/kvtsh/registry, or /dev/shm/kvtsh where /run/kvtsh does not exist) in step with a\n"
        "plant until interrupted (SIGINT, SIGTERM or SIGHUP end it with exit 0 and report the\n"
        "link down). It holds the registry's driver lease while it runs: a second driver on the\n"
        "same registry is refused, and readers can tell when it has gone."};
    app.footer(
        "What the plant does:\n"
        "  KVTConnectStatus      1, or 0 while the link is dropped (--link-drop)\n"
        "  KVTConnectIndikator   blinks at --blink while the link is up, 0 while it is down\n"
        "  DI_000...             module 1: a walking bit, one line every 250 ms; every other\n"
        "                        module: lines 0-7 square waves of periods 1, 1.5 ... 4.5 s,\n"
        "                        lines 8-15 random toggles at --toggle-rate (seeded by --seed)\n"
        "  DO_000...             never written: outputs stay as the panel writes them\n"
        "  KVTGetOutputRelay     follows KVTSetOutputRelay after --relay-delay\n"
        "  AI_00...              lines 0, 3, 6 sine; 1, 4, 7 sawtooth ramp; 2, 5 constant;\n"
        "                        each with noise (--noise) and spikes (--spike-rate), in the\n"
        "                        signed 16-bit range; odd modules' sines are bipolar\n"
        "Without --base every channel (256 of each kind) is driven.\n"
        "Exit codes: 0 ended by a signal or by --steps, 2 usage, 3 registry unusable or lost\n"
        "(removed, replaced, cut short), 4 another driver already holds the registry.");

    app.add_option("--base", baseFile,
                   "Base file: drive only its modules ([Hardware] ZEB-1 binary inputs, ZAR-1 "
                   "binary outputs, ZAL-1 analog inputs)")
        ->check(CLI::ExistingFile)
        ->type_name("FILE");
    tools::AddVersionFlag(app, "kvtsim");
    tools::AddRegistryOption(app, options.Registry,
                             "Registry file to use instead of KVTSH_REGISTRY")
        ->type_name("FILE");
    app.add_option("--rate", options.Config.Rate, "Updates per second")
        ->check(CLI::Range(1, 1000))
        ->capture_default_str()
        ->type_name("HZ");
    app.add_option("--seed", options.Config.Seed, "Seed of the random toggles, noise and spikes")
        ->capture_default_str()
        ->type_name("N");
    app.add_option("--blink", options.Config.BlinkHz,
                   "Blinks per second of KVTConnectIndikator (0: steady on)")
        ->check(CLI::Range(0.0, 100.0))
        ->capture_default_str()
        ->type_name("HZ");
    app.add_option("--link-drop", linkDrop,
                   "UP:DOWN seconds: link up for UP, then down for DOWN, repeating")
        ->type_name("UP:DOWN");
    app.add_option("--relay-delay", relayDelayMs,
                   "Milliseconds KVTGetOutputRelay takes to follow KVTSetOutputRelay")
        ->check(CLI::Range(0, 600000))
        ->capture_default_str()
        ->type_name("MS");
    app.add_option("--toggle-rate", options.Config.ToggleRate,
                   "Mean toggles per second of each randomly toggling input (0: none)")
        ->check(CLI::Range(0.0, 1000.0))
        ->capture_default_str()
        ->type_name("HZ");
    app.add_option("--noise", options.Config.Noise, "Peak analog noise in converter counts")
        ->check(CLI::Range(0, 32767))
        ->capture_default_str()
        ->type_name("COUNTS");
    app.add_option("--spike-rate", options.Config.SpikeRate,
                   "Mean spikes per second of each analog channel (0: none)")
        ->check(CLI::Range(0.0, 1000.0))
        ->capture_default_str()
        ->type_name("HZ");
    auto* steps = app.add_option("--steps", options.Run.Steps,
                                 "Stop after this many steps (0: run until interrupted)")
                      ->capture_default_str()
                      ->type_name("N");
    app.add_flag("--dry", options.Dry,
                 "Touch no registry: print the values of each of the --steps steps, one line "
                 "each (step link=status/indicator DI=hex per module AI=values)")
        ->needs(steps);
    app.add_flag("-v,--verbose", options.Run.Verbose, "Print one status line per second");

    if (auto exit = tools::Parse(app, argc, argv)) {
        return *exit;
    }
    if (!linkDrop.empty() &&
        !ParseLinkDrop(linkDrop, options.Config.LinkUpSeconds, options.Config.LinkDownSeconds)) {
        return tools::UsageError(
            "kvtsim",
            "--link-drop wants UP:DOWN, two positive numbers of seconds, not \"" + linkDrop + "\"");
    }
    if (!baseFile.empty()) {
        const auto base = ReadBaseFile(baseFile);
        if (!base) {
            return tools::UsageError("kvtsim", "cannot read the base file " + baseFile);
        }
        options.Config.InputModules = base->Inputs;
        options.Config.OutputModules = base->Outputs;
        options.Config.AnalogModules = base->Analogs;
    }
    options.Run.RelayDelay = std::chrono::milliseconds(relayDelayMs);
    return options;
}

}  // namespace kvtsim
