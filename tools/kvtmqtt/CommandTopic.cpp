#include "CommandTopic.h"

#include "ReservedTopics.h"
#include "TPayload.h"

namespace kvtmqtt {

namespace {

std::string UserTopics(std::string_view prefix) {
    return std::string(prefix) + "/" + std::string(UserLevel) + "/";
}

}  // namespace

bool ValidLoginLevel(std::string_view login) {
    return !login.empty() && login.find_first_of(std::string_view("/+#\0", 4)) == login.npos;
}

std::optional<TCommandTopic> ParseCommandTopic(std::string_view topic, std::string_view prefix) {
    const std::string users = UserTopics(prefix);
    if (topic.starts_with(users)) {
        const std::string_view rest = topic.substr(users.size());
        const size_t slash = rest.find('/');
        if (slash == std::string_view::npos || slash == 0) {
            return std::nullopt;
        }
        const std::string_view login = rest.substr(0, slash);
        const std::string_view name =
            NameOf(topic, topic.substr(0, users.size() + login.size()), "/set");
        if (name.empty() || name == OperateLevel) {
            return std::nullopt;
        }
        return TCommandTopic{std::string(login), std::string(name)};
    }
    const std::string_view name = NameOf(topic, prefix, "/set");
    if (name.empty() || name == OperateLevel) {
        return std::nullopt;
    }
    return TCommandTopic{"", std::string(name)};
}

std::string CommandTopic(std::string_view prefix, std::string_view login, std::string_view name) {
    const std::string base =
        login.empty() ? std::string(prefix) : UserTopics(prefix) + std::string(login);
    return base + "/" + std::string(name) + "/set";
}

std::string ReplyTopics(std::string_view prefix, std::string_view login) {
    return UserTopics(prefix) + std::string(login) + "/" + std::string(ReplyLevel) + "/";
}

}  // namespace kvtmqtt
