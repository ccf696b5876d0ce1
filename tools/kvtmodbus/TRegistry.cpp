/*
 * Keeps the registry open for the life of the object and converts values to and from the 4-byte
 * buffers its calls take. Names become ids first, and reads and writes go by id; the two link ids
 * are looked up once, at construction.
 */
#include "TRegistry.h"

#include <array>
#include <cstring>

#include "kvtsh/KVTSh.h"

namespace kvtmodbus {

TRegistry::TRegistry(const std::string& programPath) {
    const int32_t result = KVTShOpen(programPath.c_str());
    if (result < 0) {
        throw TRegistryError(std::string("cannot open the registry: ") + KVTShStrError(result));
    }
    FConnectStatus = Id("KVTConnectStatus");
    FConnectIndikator = Id("KVTConnectIndikator");
    if (FConnectStatus < 0 || FConnectIndikator < 0) {
        // A constructor that throws gets no destructor call, so the registry is closed here.
        KVTShClose();
        throw TRegistryError("the registry has no KVTConnectStatus or KVTConnectIndikator");
    }
}

TRegistry::~TRegistry() {
    KVTShClose();
}

int TRegistry::Kind(const std::string& name) {
    const int32_t id = Id(name);
    int32_t kind = 0;
    if (id < 0 || KVTShVarInfo(id, nullptr, 0, &kind) != 0) {
        return 0;
    }
    return kind;
}

int32_t TRegistry::Id(const std::string& name) {
    return KVTShGetIdentVarName(name.c_str());
}

int32_t TRegistry::Read(int32_t id) {
    // Zeroed first, so bytes the call does not fill read as 0.
    std::array<unsigned char, 4> buffer{};
    KVTShReadVar(id, buffer.data());
    int32_t value = 0;
    std::memcpy(&value, buffer.data(), sizeof value);  // little-endian, as the buffer is
    return value;
}

void TRegistry::Write(int32_t id, int32_t value) {
    // Unsigned, so the shifts carry no sign: -2 becomes FE FF FF FF, lowest byte first.
    const auto bits = static_cast<uint32_t>(value);
    const std::array<unsigned char, 4> buffer{
        static_cast<unsigned char>(bits & 0xFF), static_cast<unsigned char>((bits >> 8) & 0xFF),
        static_cast<unsigned char>((bits >> 16) & 0xFF), static_cast<unsigned char>(bits >> 24)};
    KVTShWriteVar(id, buffer.data());
}

void TRegistry::WriteLink(bool status, bool indikator) {
    Write(FConnectStatus, status ? 1 : 0);
    Write(FConnectIndikator, indikator ? 1 : 0);
}

}  // namespace kvtmodbus
