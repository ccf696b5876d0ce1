/*
 * Fits the configured module counts into the rack's free columns and words the log line that sets
 * the configured counts against the shown ones.
 */
#include "iod_u/RackPlan.h"

#include <algorithm>

namespace iod_u {

TRackPlan PlanRack(uint8_t inputs, uint8_t outputs, uint8_t analogs) {
    TRackPlan plan;
    int free = ModuleColumnCount;
    // Each kind takes what the kinds before it left. With 10 inputs, 9 outputs and 3 analogs, the
    // inputs take 10 of 17 columns, the outputs 7 and the analogs none, so Cut is set.
    plan.Inputs = static_cast<uint8_t>(std::min({int{inputs}, InputSlotCount, free}));
    free -= plan.Inputs;
    plan.Outputs = static_cast<uint8_t>(std::min({int{outputs}, OutputSlotCount, free}));
    free -= plan.Outputs;
    plan.Analogs = static_cast<uint8_t>(std::min({int{analogs}, AnalogModuleLimit, free}));
    plan.Cut = plan.Inputs != inputs || plan.Outputs != outputs || plan.Analogs != analogs;
    return plan;
}

std::string CutRackMessage(uint8_t inputs, uint8_t outputs, uint8_t analogs,
                           const TRackPlan& plan) {
    auto counts = [](int in, int out, int an) {
        return "ZEB-1 " + std::to_string(in) + ", ZAR-1 " + std::to_string(out) + ", ZAL-1 " +
               std::to_string(an);
    };
    return "Rack too small: configured " + counts(inputs, outputs, analogs) + "; shown " +
           counts(plan.Inputs, plan.Outputs, plan.Analogs);
}

}  // namespace iod_u
