// kvtmqtt: the registry on an MQTT broker, published for other machines or mirrored from one.
#include <variant>

#include "CommandLine.h"
#include "RunMqtt.h"
#include "tools/common/StandardErrorReport.h"

int main(int argc, char** argv) {
    tools::ReportReadsToStandardError("kvtmqtt");
    const auto parsed = kvtmqtt::ParseCommandLine(argc, argv);
    if (const auto* exit = std::get_if<tools::TParseExit>(&parsed)) {
        return tools::Finish(*exit);
    }
    return kvtmqtt::RunMqtt(std::get<kvtmqtt::TMqttOptions>(parsed), argv[0]);
}
