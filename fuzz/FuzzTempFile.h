#pragma once

#include <string>
#include <string_view>

namespace fuzz {

// One scratch file per process, in a private directory on a memory file system when there is
// one, so that the INI writer's flushes cost nothing. Put replaces its bytes.
class FuzzTempFile {
  public:
    static const std::string& Path();
    static void Put(std::string_view bytes);
    static std::string Get();
};

}  // namespace fuzz
