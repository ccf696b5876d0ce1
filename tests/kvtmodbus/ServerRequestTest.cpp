// The server's decoding of requests: a malformed or oversized one is refused before anything
// is read or written.
#include <gtest/gtest.h>

#include <modbus/modbus.h>

#include <vector>

#include "TServerIdentity.h"
#include "TServerRequest.h"

namespace kvtmodbus {
namespace {

// Feeds raw PDUs, function code first and without the MBAP header, straight to DecodeRequest, so
// no socket or registry takes part. The first test compares the exception code and the decoded
// fields; the second hands accepted requests on to TServerIdentity::Reply and compares the reply
// byte for byte. Exception 0 means accepted, 1 a function that is not offered, 3 bad contents.
TEST(ServerRequest, Decodes) {
    using T = TTable;
    // Addresses and counts are big-endian: 0x07, 0xD0 is 2000, the largest bit read accepted, and
    // 0xD1 makes it 2001 and exception 3. Coil data is packed lowest bit first, so 0b101 followed
    // by 0b10 sets coils 0, 2 and 9 of the ten.
    const struct {
        std::vector<uint8_t> Pdu;
        int Exception;
        // Stays true for a refused request of an offered write function, but is false for mask
        // write, which is turned down by its function code.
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
        {{0x08, 0, 0, 0x12, 0x34}, 1, false, T::Coil, 0, 0, {}},
        {{0x2B, 0x0D, 1, 0}, 1, false, T::Coil, 0, 0, {}},
        {{0x2B}, 1, false, T::Coil, 0, 0, {}},
        {{0x2B, 0x0E, 0, 0}, 3, false, T::Coil, 0, 0, {}},
        {{0x2B, 0x0E, 5, 0}, 3, false, T::Coil, 0, 0, {}},
        {{0x2B, 0x0E, 1}, 3, false, T::Coil, 0, 0, {}},
        {{0x2B, 0x0E, 1, 0, 0}, 3, false, T::Coil, 0, 0, {}},
        {{}, 1, false, T::Coil, 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Pdu));
        // The empty PDU passes length 0 and perhaps a null pointer, so the length has to be
        // checked before the function code is read.
        const auto request = DecodeRequest(c.Pdu.data(), static_cast<int>(c.Pdu.size()));
        EXPECT_EQ(request.Exception, c.Exception);
        // A refused PDU under five bytes may lack a whole address and count, so just its exception
        // is compared.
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

// Read device identification: the basic objects by stream (codes 1-3; an unknown first object
// restarts the stream) or one by one (code 4; an unknown one is exception 2).
TEST(ServerRequest, IdentifiesTheDevice) {
    const TServerIdentity identity{"omniKVTlink", "kvtmodbus", "1.2.3"};
    // After the echoed request codes and the conformity level 0x81 come two zero bytes (nothing
    // follows), the object count 3, then each object as number, length and text.
    const std::vector<uint8_t> all = {0x2B, 0x0E, 1,   0x81, 0,   0,   3,   0,   11,  'o',
                                      'm',  'n',  'i', 'K',  'V', 'T', 'l', 'i', 'n', 'k',
                                      1,    9,    'k', 'v',  't', 'm', 'o', 'd', 'b', 'u',
                                      's',  2,    5,   '1',  '.', '2', '.', '3'};
    // Starting at object 2 leaves out the first two, so the count byte is 1.
    std::vector<uint8_t> fromRevision = {0x2B, 0x0E, 1,   0x81, 0,   0,   1,
                                         2,    5,    '1', '.',  '2', '.', '3'};
    std::vector<uint8_t> regular = all;
    regular[2] = 2;
    std::vector<uint8_t> product = {0x2B, 0x0E, 4,   0x81, 0,   0,   1,   1,   9,
                                    'k',  'v',  't', 'm',  'o', 'd', 'b', 'u', 's'};
    const struct {
        std::vector<uint8_t> Pdu;
        // An exception reply is the function code with its top bit set, 0x2B | 0x80 = 0xAB, then
        // the exception code.
        std::vector<uint8_t> Reply;
    } cases[] = {
        {{0x2B, 0x0E, 1, 0}, all},     {{0x2B, 0x0E, 1, 2}, fromRevision},
        {{0x2B, 0x0E, 1, 0x80}, all},  {{0x2B, 0x0E, 2, 0}, regular},
        {{0x2B, 0x0E, 4, 1}, product}, {{0x2B, 0x0E, 4, 3}, {0xAB, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Pdu));
        const auto request = DecodeRequest(c.Pdu.data(), static_cast<int>(c.Pdu.size()));
        // Holds for the unknown object 3 too: decoding accepts it, and Reply answers with
        // exception 2.
        ASSERT_EQ(request.Exception, 0);
        EXPECT_EQ(identity.Reply(request), c.Reply);
    }
    // A text too long for one frame is cut, never the frame overrun.
    const TServerIdentity wordy{std::string(300, 'v'), std::string(300, 'p'),
                                std::string(300, 'r')};
    const uint8_t stream[] = {0x2B, 0x0E, 1, 0};
    const auto reply = wordy.Reply(DecodeRequest(stream, 4));
    // 253 bytes is the largest Modbus PDU; the three texts alone would take 900.
    EXPECT_LE(reply.size(), 253u);
    // Byte 6 is the object count: all three objects stay listed, however much their texts are cut.
    EXPECT_EQ(reply[6], 3);
}

}  // namespace
}  // namespace kvtmodbus
