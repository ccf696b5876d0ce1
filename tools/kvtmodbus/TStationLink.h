#pragma once

#include <modbus/modbus.h>

#include <cstdint>
#include <string>

#include "IStationLink.h"
#include "TMapEntry.h"
#include "TStationConfig.h"

namespace kvtmodbus {

// The connection to one station and its requests. Each request must be answered whole within
// the station's TimeoutMs, by the station it was sent to, in the shape the request asks for;
// anything else fails it.
class TStationLink final : public IStationLink {
  public:
    // The error of a connection whose descriptor libmodbus could not watch (select() takes none
    // at or above FD_SETSIZE); ErrorText tells it.
    static constexpr int EDescriptorTooHigh = 0x7F000001;
    // A Modbus TCP answer under another transaction identifier than its request's: a copy of an
    // earlier answer (a station or gateway that answered twice) or one that came too late. What
    // was left of such answers is drained; the request fails all the same.
    static constexpr int EStaleAnswer = 0x7F000002;

    explicit TStationLink(const TStationConfig& config);
    ~TStationLink() override;
    TStationLink(const TStationLink&) = delete;
    TStationLink& operator=(const TStationLink&) = delete;

    int Connect() override;
    void Close() override;
    bool Open() const override { return FContext != nullptr; }
    void Flush() override;
    int Read(TTable table, int address, int count, uint16_t* values) override;
    int Write(TTable table, int address, int count, const uint16_t* values) override;

    static bool IsException(int error);
    static std::string ErrorText(int error);

  private:
    // Sends one request (function code and data) and checks the answer's transaction, unit and
    // function; on success pdu points at the answer's function code and pduLength counts from
    // there.
    int Transact(const uint8_t* request, int length, const uint8_t*& pdu, int& pduLength);
    // Sends the request under the next transaction identifier (Modbus TCP) or as libmodbus
    // frames it (RTU); 0 or the errno.
    int Send(const uint8_t* request, int length);

    const TStationConfig& FConfig;
    modbus_t* FContext = nullptr;
    uint16_t FTransaction = 0;  // of the request last sent over Modbus TCP
    uint8_t FAnswer[MODBUS_MAX_ADU_LENGTH] = {};
};

}  // namespace kvtmodbus
