#include "TSimulatorRegistry.h"

#include <array>

#include "KVTSh.h"

namespace kvtsim {

TSimulatorRegistry::TSimulatorRegistry(const std::string& programPath) {
    const int32_t result = KVTShOpen(programPath.c_str());
    if (result < 0) {
        char why[2 * KVTSH_PATH_MAX + 256];
        throw TRegistryError(std::string("cannot open the registry: ") +
                             (KVTShOpenError(why, sizeof why) > 0 ? why : KVTShStrError(result)));
    }
    try {
        // Before anything is written: a second driver must leave the first one's plant alone.
        const int32_t lease = KVTShAcquireDriver();
        if (lease == KVTSH_E_DRIVER_BUSY) {
            throw TDriverBusy(
                "another driver already keeps the registry " + Path() +
                " in step (two would fight over its variables); stop it first or use --registry");
        }
        if (lease != 0) {
            throw TRegistryError("cannot take the registry's driver lease: " +
                                 std::string(KVTShStrError(lease)));
        }
        FDIBase = Resolve("DI_000");
        FDOBase = Resolve("DO_000");
        FAIBase = Resolve("AI_00");
        // The channels are addressed as base + n; make sure the registry's layout allows it.
        CheckLastChannel("DI_255", FDIBase, 255);
        CheckLastChannel("DO_255", FDOBase, 255);
        CheckLastChannel("AI_255", FAIBase, 255);
        FConnectStatus = Resolve("KVTConnectStatus");
        FConnectIndikator = Resolve("KVTConnectIndikator");
        FSetOutputRelay = Resolve("KVTSetOutputRelay");
        FGetOutputRelay = Resolve("KVTGetOutputRelay");
    } catch (...) {
        KVTShClose();
        throw;
    }
}

TSimulatorRegistry::~TSimulatorRegistry() {
    KVTShClose();
}

std::string TSimulatorRegistry::Path() {
    KVTShInfo info;
    return KVTShGetInfo(&info) == 0 ? std::string(info.path) : std::string("?");
}

bool TSimulatorRegistry::Lost() const {
    return KVTShDriverState() == KVTSH_E_STALE;
}

int32_t TSimulatorRegistry::Resolve(const char* name) const {
    const int32_t id = KVTShGetIdentVarName(name);
    if (id < 0) {
        throw TRegistryError(std::string("the registry has no variable ") + name);
    }
    return id;
}

void TSimulatorRegistry::CheckLastChannel(const char* name, int32_t base, int32_t channel) const {
    if (Resolve(name) != base + channel) {
        throw TRegistryError(std::string("the registry's channels are not consecutive up to ") +
                             name);
    }
}

void TSimulatorRegistry::WriteByte(int32_t id, bool on) {
    const std::array<unsigned char, 4> buffer{static_cast<unsigned char>(on ? 1 : 0), 0, 0, 0};
    KVTShWriteVar(id, buffer.data());
}

bool TSimulatorRegistry::ReadByte(int32_t id) {
    std::array<unsigned char, 4> buffer{};
    KVTShReadVar(id, buffer.data());
    return buffer[0] != 0;
}

void TSimulatorRegistry::WriteBinaryInput(int channel, bool on) {
    WriteByte(FDIBase + channel, on);
}

void TSimulatorRegistry::WriteAnalogInput(int channel, int16_t value) {
    // Little-endian 16-bit value in the first two bytes, as the registry's buffer format says.
    const auto bits = static_cast<uint16_t>(value);
    const std::array<unsigned char, 4> buffer{static_cast<unsigned char>(bits & 0xFF),
                                              static_cast<unsigned char>(bits >> 8), 0, 0};
    KVTShWriteVar(FAIBase + channel, buffer.data());
}

bool TSimulatorRegistry::ReadBinaryOutput(int channel) const {
    return ReadByte(FDOBase + channel);
}

void TSimulatorRegistry::WriteLink(bool status, bool indikator) {
    WriteByte(FConnectStatus, status);
    WriteByte(FConnectIndikator, indikator);
}

bool TSimulatorRegistry::ReadRelayRequest() const {
    return ReadByte(FSetOutputRelay);
}

bool TSimulatorRegistry::ReadRelay() const {
    return ReadByte(FGetOutputRelay);
}

void TSimulatorRegistry::WriteRelay(bool on) {
    WriteByte(FGetOutputRelay, on);
}

}  // namespace kvtsim
