#include "RunSimulator.h"

#include <iostream>

#include "TPlant.h"
#include "TSimulatorRegistry.h"
#include "tools/common/CommandLine.h"
#include "tools/common/ExitCodes.h"
#include "tools/common/RunOnRegistry.h"
#include "tools/common/StopFlag.h"

namespace kvtsim {

int RunSimulator(const TSimulatorOptions& options, const std::string& programPath) {
    const TPlant plant(options.Config);
    if (options.Dry) {
        TSimulator::PrintSteps(plant, options.Run.Steps, std::cout);
        return tools::ExitDone;
    }
    tools::UseRegistry(options.Registry);
    tools::InstallStopSignals();
    return tools::RunOnRegistry("kvtsim", [&] {
        TSimulatorRegistry registry(programPath);
        if (options.Run.Verbose) {
            std::cout << "kvtsim: driving " << plant.DrivenBinaryChannels() << " binary inputs and "
                      << plant.DrivenAnalogChannels() << " analog inputs at " << options.Config.Rate
                      << " Hz, seed " << options.Config.Seed << "\n";
        }
        TSimulator(plant, registry, options.Run, std::cout).Run(tools::StopRequested);
        return tools::ExitDone;
    });
}

}  // namespace kvtsim
