#include "HostName.h"

#include <unistd.h>

namespace tools {

std::string HostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) {
        return "localhost";
    }
    return name;
}

}  // namespace tools
