#pragma once

#include <string>
#include <string_view>

namespace fuzz {

// Scratch files of one process, in a private directory on a memory file system when there is
// one, so that flushes cost nothing. The directory goes when the process ends normally.
class FuzzTempFile {
  public:
    static std::string Path(std::string_view name = "settings.ini");
    static void Put(std::string_view bytes, std::string_view name = "settings.ini");
    static std::string Get(std::string_view name = "settings.ini");
};

}  // namespace fuzz
