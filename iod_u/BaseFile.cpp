/*
 * Reads the module counts and signal sections of the base file into one structure, with 0 for a
 * missing count.
 */
#include "iod_u/BaseFile.h"

namespace iod_u {

TBaseFile ReadBase(const Global::TIniFile& base) {
    TBaseFile file;
    // The cast wraps: a configured 300 becomes 44, and the plan below is made from the wrapped
    // counts.
    file.Inputs = static_cast<uint8_t>(base.ReadInteger("Hardware", "ZEB-1", 0));
    file.Outputs = static_cast<uint8_t>(base.ReadInteger("Hardware", "ZAR-1", 0));
    file.Analogs = static_cast<uint8_t>(base.ReadInteger("Hardware", "ZAL-1", 0));
    file.Plan = PlanRack(file.Inputs, file.Outputs, file.Analogs);
    file.BinaryInputSignals = base.ReadSection("BinaryInput_Signals");
    file.AnalogInputSignals = base.ReadSection("AnalogInput_Signals");
    file.BinaryOutputSignals = base.ReadSection("BinaryOutput_Signals");
    return file;
}

}  // namespace iod_u
