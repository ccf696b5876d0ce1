#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvtmodbus {

struct TServerRequest;

// What the server says of itself to read device identification: the three basic objects.
struct TServerIdentity {
    std::string VendorName;
    std::string ProductCode;
    std::string Revision;

    // The reply's protocol data unit (function code first) to a decoded function 43/14 request,
    // or an exception's when the request names no object we have.
    std::vector<uint8_t> Reply(const TServerRequest& request) const;
};

}  // namespace kvtmodbus
