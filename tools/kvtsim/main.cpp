// kvtsim: a simulated rack that keeps a registry in step, the way a real I/O server would.
#include <CLI/CLI.hpp>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "TBaseFile.h"
#include "TPlant.h"
#include "TSimulator.h"
#include "TSimulatorRegistry.h"
#include "tools/common/StopFlag.h"

namespace {

constexpr int ExitUsage = 2;
constexpr int ExitRegistry = 3;
constexpr int ExitDriverBusy = 4;

// "UP:DOWN" in seconds, both positive.
bool ParseLinkDrop(const std::string& text, double& up, double& down) {
    const auto colon = text.find(':');
    if (colon == std::string::npos) {
        return false;
    }
    try {
        size_t usedUp = 0, usedDown = 0;
        const std::string upText = text.substr(0, colon), downText = text.substr(colon + 1);
        up = std::stod(upText, &usedUp);
        down = std::stod(downText, &usedDown);
        return usedUp == upText.size() && usedDown == downText.size() && up > 0 && down > 0 &&
               up < 1e9 && down < 1e9;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    kvtsim::TPlantConfig config;
    kvtsim::TRunOptions run;
    std::string baseFile, linkDrop, registryPath;
    int relayDelayMs = 50;
    bool dry = false;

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
    app.add_option("--registry", registryPath, "Registry file to use instead of KVTSH_REGISTRY")
        ->type_name("FILE");
    app.add_option("--rate", config.Rate, "Updates per second")
        ->check(CLI::Range(1, 1000))
        ->capture_default_str()
        ->type_name("HZ");
    app.add_option("--seed", config.Seed, "Seed of the random toggles, noise and spikes")
        ->capture_default_str()
        ->type_name("N");
    app.add_option("--blink", config.BlinkHz,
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
    app.add_option("--toggle-rate", config.ToggleRate,
                   "Mean toggles per second of each randomly toggling input (0: none)")
        ->check(CLI::Range(0.0, 1000.0))
        ->capture_default_str()
        ->type_name("HZ");
    app.add_option("--noise", config.Noise, "Peak analog noise in converter counts")
        ->check(CLI::Range(0, 32767))
        ->capture_default_str()
        ->type_name("COUNTS");
    app.add_option("--spike-rate", config.SpikeRate,
                   "Mean spikes per second of each analog channel (0: none)")
        ->check(CLI::Range(0.0, 1000.0))
        ->capture_default_str()
        ->type_name("HZ");
    auto* steps = app.add_option("--steps", run.Steps,
                                 "Stop after this many steps (0: run until interrupted)")
                      ->capture_default_str()
                      ->type_name("N");
    app.add_flag("--dry", dry,
                 "Touch no registry: print the values of each of the --steps steps, one line "
                 "each (step link=status/indicator DI=hex per module AI=values)")
        ->needs(steps);
    app.add_flag("-v,--verbose", run.Verbose, "Print one status line per second");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return ExitUsage;
    }
    if (!linkDrop.empty() &&
        !ParseLinkDrop(linkDrop, config.LinkUpSeconds, config.LinkDownSeconds)) {
        std::cerr << "kvtsim: --link-drop wants UP:DOWN, two positive numbers of seconds, not \""
                  << linkDrop << "\"\n";
        return ExitUsage;
    }
    if (!baseFile.empty()) {
        const auto base = kvtsim::TBaseFile::Read(baseFile);
        if (!base) {
            std::cerr << "kvtsim: cannot read the base file " << baseFile << "\n";
            return ExitUsage;
        }
        config.InputModules = base->InputModules;
        config.OutputModules = base->OutputModules;
        config.AnalogModules = base->AnalogModules;
    }
    run.RelayDelay = std::chrono::milliseconds(relayDelayMs);
    const kvtsim::TPlant plant(config);

    if (dry) {
        kvtsim::TSimulator::PrintSteps(plant, run.Steps, std::cout);
        return EXIT_SUCCESS;
    }
    if (!registryPath.empty()) {
        setenv("KVTSH_REGISTRY", registryPath.c_str(), 1);
    }
    tools::InstallStopSignals();
    try {
        kvtsim::TSimulatorRegistry registry(argv[0]);
        if (run.Verbose) {
            std::cout << "kvtsim: driving " << plant.DrivenBinaryChannels() << " binary inputs and "
                      << plant.DrivenAnalogChannels() << " analog inputs at " << config.Rate
                      << " Hz, seed " << config.Seed << "\n";
        }
        kvtsim::TSimulator(plant, registry, run, std::cout).Run(tools::StopRequested);
    } catch (const tools::EDriverBusy& e) {
        std::cerr << "kvtsim: " << e.what() << "\n";
        return ExitDriverBusy;
    } catch (const tools::ERegistryError& e) {
        std::cerr << "kvtsim: " << e.what() << "\n";
        return ExitRegistry;
    }
    return EXIT_SUCCESS;
}
