#include "TStationConfig.h"

namespace kvtmodbus {

std::string TStationConfig::Endpoint() const {
    if (IsRtu()) {
        return Device + " " + std::to_string(Baud) + "/" + std::to_string(DataBits) + Parity +
               std::to_string(StopBits) + " unit " + std::to_string(UnitId);
    }
    // A numeric IPv6 address needs brackets before its port.
    const bool v6 = Host.find(':') != std::string::npos;
    return (v6 ? "[" + Host + "]" : Host) + ":" + std::to_string(Port) + " unit " +
           std::to_string(UnitId);
}

}  // namespace kvtmodbus
