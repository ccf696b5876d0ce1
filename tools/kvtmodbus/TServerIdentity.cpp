#include "TServerIdentity.h"

#include <modbus/modbus.h>

#include <algorithm>

#include "TServerRequest.h"

namespace kvtmodbus {

namespace {

constexpr int BasicObjects = 3;
// Basic identification, by stream and by single object.
constexpr uint8_t Conformity = 0x81;
// A frame's PDU holds 253 bytes; the reply's own fields take 7 of them, each object 2 more.
constexpr std::size_t MaxObjectText = (253 - 7) / BasicObjects - 2;

}  // namespace

std::vector<uint8_t> TServerIdentity::Reply(const TServerRequest& request) const {
    const std::string* objects[BasicObjects] = {&VendorName, &ProductCode, &Revision};
    int first = request.ObjectId;
    int last = BasicObjects - 1;
    if (request.DeviceIdCode == DeviceIdIndividual) {
        if (first >= BasicObjects) {
            return {static_cast<uint8_t>(request.Function | 0x80),
                    MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS};
        }
        last = first;
    } else if (first >= BasicObjects) {
        first = 0;  // an unknown starting object restarts the stream
    }
    std::vector<uint8_t> pdu = {static_cast<uint8_t>(request.Function),
                                static_cast<uint8_t>(DeviceIdentificationType),
                                static_cast<uint8_t>(request.DeviceIdCode),
                                Conformity,
                                0,  // no more follows
                                0,  // next object
                                static_cast<uint8_t>(last - first + 1)};
    for (int id = first; id <= last; ++id) {
        const std::string& text = *objects[id];
        const std::size_t size = std::min(text.size(), MaxObjectText);
        pdu.push_back(static_cast<uint8_t>(id));
        pdu.push_back(static_cast<uint8_t>(size));
        pdu.insert(pdu.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size));
    }
    return pdu;
}

}  // namespace kvtmodbus
