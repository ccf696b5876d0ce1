#include "ReservedTopics.h"

#include "TJsonWriter.h"

namespace kvtmqtt {

std::string JsonText(std::string_view text) {
    std::string result;
    TJsonWriter::AppendEscaped(result, text);
    return result;
}

}  // namespace kvtmqtt
