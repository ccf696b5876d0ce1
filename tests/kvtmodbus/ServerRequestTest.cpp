// The server's decoding of requests: a malformed or oversized one is refused before anything
// is read or written.
#include <gtest/gtest.h>

#include <modbus/modbus.h>

#include <vector>

#include "TServerRequest.h"

namespace kvtmodbus {
namespace {

TEST(ServerRequest, Decodes) {
    using T = TTable;
    const struct {
        std::vector<uint8_t> Pdu;
        int Exception;
        bool Write;
        T Table;
        int Address;
        int Count;
        std::vector<uint16_t> Values;
    } cases[] = {
        {{0x01, 0, 0, 0, 16}, 0, false, T::Coil, 0, 16, {}},
        {{0x02, 0, 5, 0x07, 0xD0}, 0, false, T::DiscreteInput, 5, 2000, {}},
        {{0x02, 0, 5, 0x07, 0xD1}, 3, false, T::DiscreteInput, 5, 2001, {}},
        {{0x03, 0, 4, 0, 0}, 3, false, T::HoldingRegister, 4, 0, {}},
        {{0x04, 0, 0, 0, 126}, 3, false, T::InputRegister, 0, 126, {}},
        {{0x05, 0, 3, 0xFF, 0}, 0, true, T::Coil, 3, 1, {1}},
        {{0x05, 0, 3, 0, 0}, 0, true, T::Coil, 3, 1, {0}},
        {{0x05, 0, 3, 0x12, 0x34}, 3, true, T::Coil, 3, 0, {}},
        {{0x06, 0, 2, 0xFF, 0xFE}, 0, true, T::HoldingRegister, 2, 1, {0xFFFE}},
        {{0x0F, 0, 8, 0, 10, 2, 0b0000'0101, 0b10},
         0,
         true,
         T::Coil,
         8,
         10,
         {1, 0, 1, 0, 0, 0, 0, 0, 0, 1}},
        // The byte count disagrees with the count, or the data is cut short.
        {{0x0F, 0, 8, 0, 10, 1, 0xFF}, 3, true, T::Coil, 8, 10, {}},
        {{0x0F, 0, 8, 0, 10, 2, 0xFF}, 3, true, T::Coil, 8, 10, {}},
        {{0x10, 0, 1, 0, 2, 4, 0, 7, 0x80, 0}, 0, true, T::HoldingRegister, 1, 2, {7, 0x8000}},
        {{0x10, 0, 1, 0, 124, 248}, 3, true, T::HoldingRegister, 1, 124, {}},
        {{0x10, 0, 1, 0, 2, 4, 0, 7}, 3, true, T::HoldingRegister, 1, 2, {}},
        {{0x10, 0, 1}, 3, true, T::HoldingRegister, 0, 0, {}},
        // Other functions, also those that write (mask write, read/write), are not offered.
        {{0x16, 0, 1, 0xFF, 0xFF, 0, 0}, 1, false, T::Coil, 0, 0, {}},
        {{0x17, 0, 0, 0, 1, 0, 0, 0, 1, 2, 0, 1}, 1, false, T::Coil, 0, 0, {}},
        {{0x2B, 0x0E, 1, 0}, 1, false, T::Coil, 0, 0, {}},
        {{}, 1, false, T::Coil, 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Pdu));
        const auto request = DecodeRequest(c.Pdu.data(), static_cast<int>(c.Pdu.size()));
        EXPECT_EQ(request.Exception, c.Exception);
        if (c.Exception == 0 || c.Pdu.size() >= 5) {
            EXPECT_EQ(request.Write, c.Write);
            EXPECT_EQ(request.Table, c.Table);
            EXPECT_EQ(request.Address, c.Address);
        }
        if (c.Exception == 0) {
            EXPECT_EQ(request.Count, c.Count);
            EXPECT_EQ(request.Values, c.Values);
        }
    }
}

}  // namespace
}  // namespace kvtmodbus
