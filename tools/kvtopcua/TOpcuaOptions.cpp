#include "TOpcuaOptions.h"

#include <arpa/inet.h>

namespace kvtopcua {

bool IsLoopback(const std::string& address) {
    if (address == "localhost") {
        return true;
    }
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    return inet_pton(AF_INET6, address.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

bool SwitchedOn(TSwitch value, const std::string& listen) {
    return value == TSwitch::On || (value == TSwitch::Auto && IsLoopback(listen));
}

}  // namespace kvtopcua
