#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kvtmqtt {

// A /set command's topic taken apart: PREFIX/NAME/set (no identity, Login empty) or
// PREFIX/$user/LOGIN/NAME/set, where the broker's ACL lets only LOGIN write, so LOGIN is who
// sent it.
struct TCommandTopic {
    std::string Login;
    std::string Name;
};

std::optional<TCommandTopic> ParseCommandTopic(std::string_view topic, std::string_view prefix);

// PREFIX/$user/LOGIN/NAME/set, or PREFIX/NAME/set for an empty login.
std::string CommandTopic(std::string_view prefix, std::string_view login, std::string_view name);

// PREFIX/$user/LOGIN/$reply/: the only place where answers to LOGIN's commands go, readable by
// LOGIN and the bridge alone.
std::string ReplyTopics(std::string_view prefix, std::string_view login);

// One level that a login can take in a topic: not empty, no '/', '+', '#' or NUL.
bool ValidLoginLevel(std::string_view login);

}  // namespace kvtmqtt
