/*
 * Plays a TPlant into the registry against the steady clock, or prints its values as text. Run is
 * a single loop that writes the step due, serves the relay, and sleeps until whichever comes
 * first: the next step, the next relay poll or the relay's deadline. Step numbers come from
 * elapsed time and not from counting wake-ups, so delays don't add up. The spike counter is shared
 * between WriteStep, which raises it, and PrintStatus, which reports and clears it.
 */
#include "TSimulator.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <thread>

#include "TRelay.h"
#include "TSimulatorRegistry.h"

namespace kvtsim {

namespace {

using TClock = std::chrono::steady_clock;
// Bounds how long a changed relay request or a stop flag goes unnoticed while the loop sleeps.
constexpr auto RelayPollInterval = std::chrono::milliseconds(2);

std::string StepLine(const TPlant& plant, uint64_t step) {
    std::string line = std::to_string(step) + " link=" + (plant.LinkStatus(step) ? "1" : "0") +
                       "/" + (plant.LinkIndikator(step) ? "1" : "0") + " DI=";
    // Room for a comma, four hex digits and the terminator; 16 lines per module never need a fifth
    // digit.
    char hex[8];
    for (int module = 0; module * TPlant::BinaryLines < plant.DrivenBinaryChannels(); ++module) {
        unsigned bits = 0;
        for (int line = 0; line < TPlant::BinaryLines; ++line) {
            bits |= plant.BinaryInput(module * TPlant::BinaryLines + line, step) ? 1u << line : 0u;
        }
        std::snprintf(hex, sizeof hex, "%s%04X", module == 0 ? "" : ",", bits);
        line += hex;
    }
    line += " AI=";
    for (int channel = 0; channel < plant.DrivenAnalogChannels(); ++channel) {
        line += (channel == 0 ? "" : ",") + std::to_string(plant.AnalogInput(channel, step));
    }
    return line;
}

}  // namespace

TSimulator::TSimulator(const TPlant& plant, TSimulatorRegistry& registry, TRunOptions options,
                       std::ostream& out)
    : FPlant(plant), FRegistry(registry), FOptions(options), FOut(out) {}

void TSimulator::PrintSteps(const TPlant& plant, uint64_t steps, std::ostream& out) {
    for (uint64_t step = 0; step < steps; ++step) {
        out << StepLine(plant, step) << '\n';
    }
    out.flush();
}

void TSimulator::WriteStep(uint64_t step) {
    FRegistry.WriteLink(FPlant.LinkStatus(step), FPlant.LinkIndikator(step));
    for (int channel = 0; channel < FPlant.DrivenBinaryChannels(); ++channel) {
        FRegistry.WriteBinaryInput(channel, FPlant.BinaryInput(channel, step));
    }
    for (int channel = 0; channel < FPlant.DrivenAnalogChannels(); ++channel) {
        FRegistry.WriteAnalogInput(channel, FPlant.AnalogInput(channel, step));
        // Counts only spikes in steps that are written; those in skipped steps are not included.
        FSpikesSinceStatus += FPlant.AnalogSpike(channel, step) ? 1 : 0;
    }
}

void TSimulator::PrintStatus(uint64_t step, double seconds) {
    int inputsOn = 0;
    for (int channel = 0; channel < FPlant.DrivenBinaryChannels(); ++channel) {
        inputsOn += FPlant.BinaryInput(channel, step) ? 1 : 0;
    }
    // Uses the plant's limited configuration, so the reads below stay within the 256 binary
    // channels.
    const int outputs = FPlant.Config().OutputModules * TPlant::BinaryLines;
    int outputsOn = 0;
    for (int channel = 0; channel < outputs; ++channel) {
        outputsOn += FRegistry.ReadBinaryOutput(channel) ? 1 : 0;
    }
    char line[256];
    std::snprintf(line, sizeof line,
                  "kvtsim %8.1f s  step %" PRIu64
                  "  link %s  DI %d/%d on  DO %d/%d on  relay request %d state %d  "
                  "AI %d channels, %d spikes\n",
                  seconds, step, FPlant.LinkStatus(step) ? "up  " : "down", inputsOn,
                  FPlant.DrivenBinaryChannels(), outputsOn, outputs,
                  FRegistry.ReadRelayRequest() ? 1 : 0, FRegistry.ReadRelay() ? 1 : 0,
                  FPlant.DrivenAnalogChannels(), FSpikesSinceStatus);
    FOut << line << std::flush;
    FSpikesSinceStatus = 0;
}

void TSimulator::Run(const std::atomic<bool>& stop) {
    const auto start = TClock::now();
    const auto rate = static_cast<uint64_t>(FPlant.Config().Rate);
    // Split in seconds and remainder, so no product overflows however long the run.
    const auto stepTime = [&](uint64_t step) {
        // At 50 steps per second, step 120 is 2 s plus 20 * 1e9 / 50 ns, or 2.4 s after the start.
        return start + std::chrono::seconds(step / rate) +
               std::chrono::nanoseconds(step % rate * 1'000'000'000ULL / rate);
    };
    const auto stepAt = [&](TClock::time_point now) -> uint64_t {
        const auto ns = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(now - start).count());
        // The inverse of stepTime, rounded down: 2.41 s gives 100 + 20 = step 120.
        return ns / 1'000'000'000ULL * rate + ns % 1'000'000'000ULL * rate / 1'000'000'000ULL;
    };
    // Starts from the state already in the registry, so a restart doesn't move the relay by
    // itself; a differing request has to wait out the delay first.
    TRelay relay(FOptions.RelayDelay, FRegistry.ReadRelay(), start);
    uint64_t step = 0;
    uint64_t nextStatus = rate;
    while (!stop.load() && (FOptions.Steps == 0 || step < FOptions.Steps)) {
        const auto now = TClock::now();
        if (now >= stepTime(step)) {
            // Both conversions round down, so stepAt can give one less than the step that is due:
            // at 3 steps per second, step 1 is due at 333333333 ns, which converts back to 0. The
            // max keeps a step from being written twice.
            step = std::max(step, stepAt(now));
            if (FOptions.Steps != 0) {
                // A late loop may jump past the limit; this makes it still write the last step
                // before ending.
                step = std::min(step, FOptions.Steps - 1);
            }
            if (FRegistry.Lost()) {
                // Driving a file nobody else opens any more would only look like a plant.
                throw tools::ERegistryError("the registry file " + TSimulatorRegistry::Path() +
                                            " was removed, replaced or cut short");
            }
            WriteStep(step);
            FRegistry.Flush(now);
            if (FOptions.Verbose && step >= nextStatus) {
                PrintStatus(step, static_cast<double>(step) / static_cast<double>(rate));
                // Moves to the next whole second after the current step, so a late loop prints one
                // line and not a backlog: at rate 50, step 130 sets 150.
                nextStatus = (step / rate + 1) * rate;
            }
            ++step;
        }
        const bool before = relay.State();
        // The second condition also restores the relay state when the registry no longer shows
        // what the relay reports.
        if (relay.Update(FRegistry.ReadRelayRequest(), now) != before ||
            FRegistry.ReadRelay() != relay.State()) {
            FRegistry.WriteRelay(relay.State());
        }
        auto wake = std::min(stepTime(step), now + RelayPollInterval);
        // A pending deadline is later than now, because Update has just switched anything already
        // due.
        if (const auto deadline = relay.Deadline()) {
            wake = std::min(wake, *deadline);
        }
        std::this_thread::sleep_until(wake);
    }
    // Reached on a stop or at the step limit, but not when the loss of the registry file throws
    // out of the loop.
    FRegistry.WriteLink(false, false);
}

}  // namespace kvtsim
