#include "TBridgeRegistry.h"

#include <array>
#include <cstring>

#include "KVTSh.h"

namespace kvtmodbus {

TBridgeRegistry::TBridgeRegistry(const std::string& programPath, bool driver) {
    const int32_t result = KVTShOpen(programPath.c_str());
    if (result < 0) {
        char why[2 * KVTSH_PATH_MAX + 256];
        throw TRegistryError(std::string("cannot open the registry: ") +
                             (KVTShOpenError(why, sizeof why) > 0 ? why : KVTShStrError(result)));
    }
    // Before anything is written: a second driver must leave the first one's plant alone.
    const int32_t lease = driver ? KVTShAcquireDriver() : 0;
    if (lease != 0) {
        KVTShClose();
        if (lease == KVTSH_E_DRIVER_BUSY) {
            throw TDriverBusy("another driver already keeps the registry " + Path() +
                              " in step (two would fight over its variables); stop it first or "
                              "use --registry");
        }
        throw TRegistryError(std::string("cannot take the registry's driver lease: ") +
                             KVTShStrError(lease));
    }
    FConnectStatus = Id("KVTConnectStatus");
    FConnectIndikator = Id("KVTConnectIndikator");
    if (FConnectStatus < 0 || FConnectIndikator < 0) {
        KVTShClose();
        throw TRegistryError("the registry has no KVTConnectStatus or KVTConnectIndikator");
    }
}

TBridgeRegistry::~TBridgeRegistry() {
    KVTShClose();
}

bool TBridgeRegistry::Lost() {
    return KVTShDriverState() == KVTSH_E_STALE;
}

std::string TBridgeRegistry::Path() {
    char path[KVTSH_PATH_MAX];
    return KVTShRegistryPath(path, sizeof path) >= 0 ? std::string(path) : std::string("?");
}

int TBridgeRegistry::Kind(const std::string& name) {
    const int32_t id = Id(name);
    int32_t kind = 0;
    if (id < 0 || KVTShVarInfo(id, nullptr, 0, &kind) != 0) {
        return 0;
    }
    return kind;
}

int32_t TBridgeRegistry::Id(const std::string& name) {
    return KVTShGetIdentVarName(name.c_str());
}

int32_t TBridgeRegistry::Read(int32_t id) {
    std::array<unsigned char, 4> buffer{};
    KVTShReadVar(id, buffer.data());
    int32_t value = 0;
    std::memcpy(&value, buffer.data(), sizeof value);  // little-endian, as the buffer is
    return value;
}

void TBridgeRegistry::Write(int32_t id, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    const std::array<unsigned char, 4> buffer{
        static_cast<unsigned char>(bits & 0xFF), static_cast<unsigned char>((bits >> 8) & 0xFF),
        static_cast<unsigned char>((bits >> 16) & 0xFF), static_cast<unsigned char>(bits >> 24)};
    KVTShWriteVar(id, buffer.data());
}

void TBridgeRegistry::Create(const std::string& name, int kind) {
    const int32_t result = KVTShCreateVar(name.c_str(), kind);
    // Another program may have made it in the meantime; what counts is that it is there.
    if (result < 0 && Kind(name) == 0) {
        throw TRegistryError("cannot create " + name + " in the registry " + Path() + ": " +
                             KVTShStrError(result));
    }
}

// The two are separate variables: going down, the indicator goes off first, so that whoever
// reads the status as down never finds the indicator still on.
void TBridgeRegistry::WriteLink(bool status, bool indikator) {
    if (status) {
        Write(FConnectStatus, 1);
        Write(FConnectIndikator, indikator ? 1 : 0);
    } else {
        Write(FConnectIndikator, indikator ? 1 : 0);
        Write(FConnectStatus, 0);
    }
}

}  // namespace kvtmodbus
