// kvtmodbus: keeps the registry in step with remote I/O stations over Modbus TCP or RTU, or
// serves the registry to SCADA as a Modbus TCP server.
#include <variant>

#include "CommandLine.h"
#include "RunModbus.h"

int main(int argc, char** argv) {
    const auto parsed = kvtmodbus::ParseCommandLine(argc, argv);
    if (const auto* exit = std::get_if<tools::TParseExit>(&parsed)) {
        return tools::Finish(*exit);
    }
    const auto& options = std::get<kvtmodbus::TModbusOptions>(parsed);
    return options.Serve ? kvtmodbus::RunServer(options, argv[0])
                         : kvtmodbus::RunClient(options, argv[0]);
}
