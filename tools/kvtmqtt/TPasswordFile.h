#pragma once

#include <optional>
#include <string>

namespace kvtmqtt {

// The password is the file's first line (without its line end); the file may hold nothing else
// but an optional line end. Empty when the file cannot be read, is not a regular file, is
// longer than 1 KiB or holds an empty first line, and when others (not the owner or the group)
// may read or write it, as ssh refuses such a key; `why` then says which of these it was.
std::optional<std::string> ReadPasswordFile(const std::string& path, std::string* why = nullptr);

}  // namespace kvtmqtt
