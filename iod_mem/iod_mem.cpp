#include "iod_mem/iod_mem.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <string>

#include "Global/Log.h"
#include "Global/Switches.h"
#include "KVTSh.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/Sleep.h"

namespace iod_mem {

int32_t AIBase = 0;
int32_t DIBase = 0;
int32_t DOBase = 0;

uint8_t InputModuleCount = 0;
uint8_t OutputModuleCount = 0;
uint8_t AnalogModuleCount = 0;

namespace {

// A fresh, cleared buffer for every call: a read that stores nothing then reads as 0 (off).
using TBuffer = std::array<unsigned char, 4>;

constexpr int RelayReads = 5;
constexpr std::chrono::milliseconds RelayWait{100};

// The registry is told which program opens it; an unreadable program path is no reason not to
// open it, so the open then names no program.
std::string OpenerPath() {
    try {
        return platform::ProgramPath();
    } catch (const platform::EInOutError&) {
        return {};
    }
}

uint8_t ReadByteName(const char* name) {
    TBuffer buffer{};
    KVTShReadVarName(name, buffer.data());
    return buffer[0];
}

void WriteByte(int32_t id, uint8_t value) {
    const TBuffer buffer{value, 0, 0, 0};
    KVTShWriteVar(id, buffer.data());
}

}  // namespace

void Start() {
    const std::string programPath = OpenerPath();
    const int32_t result = KVTShOpen(programPath.c_str());
    Global::WriteLog("KVTShOpen " + std::to_string(result));
    // The code alone does not tell a missing file from a refused or foreign one, and a
    // registry this user may only read takes no command.
    const std::string detail = OpenErrorText(result);
    if (result < 0 || !detail.empty()) {
        const std::string text =
            (result < 0 ? "KVTShOpen error: " : "KVTShOpen warning: ") + detail;
        Global::WriteLog(text);
        std::fprintf(stderr, "omniKVTlink: %s\n", text.c_str());
    }
    AIBase = KVTShGetIdentVarName("AI_00");
    DIBase = KVTShGetIdentVarName("DI_000");
    DOBase = KVTShGetIdentVarName("DO_000");
}

void Stop() {
    const int32_t result = KVTShClose();
    Global::WriteLog("KVTShClose " + std::to_string(result));
}

bool WritesAllowed() {
    return Global::WriteSignalEnable && Global::ExitButtonEnable;
}

void SetDO(uint8_t channel) {
    if (WritesAllowed()) {
        WriteByte(DOBase + channel, 1);
    }
}

void ResetDO(uint8_t channel) {
    if (WritesAllowed()) {
        WriteByte(DOBase + channel, 0);
    }
}

uint8_t GetConnectStatus() {
    return RegistryDown() ? 0 : ReadByteName("KVTConnectStatus");
}

uint8_t GetConnectStatusShared() {
    return RegistryDownShared() ? 0 : ReadByteName("KVTConnectStatus");
}

uint8_t GetConnectIndikator() {
    return ReadByteName("KVTConnectIndikator");
}

uint8_t GetOutputRelay() {
    return ReadByteName("KVTGetOutputRelay");
}

void SetOutputRelay(bool state) {
    const uint8_t request = state ? 1 : 0;
    if (WritesAllowed()) {
        const TBuffer buffer{request, 0, 0, 0};
        KVTShWriteVarName("KVTSetOutputRelay", buffer.data());
    }
    for (int attempt = 0; attempt < RelayReads; ++attempt) {
        // Pre-set the opposite so that a read that stores nothing cannot pass for success.
        TBuffer buffer{static_cast<uint8_t>(request ^ 1), 0, 0, 0};
        KVTShReadVarName("KVTGetOutputRelay", buffer.data());
        if (buffer[0] == request) {
            return;
        }
        platform::Sleep(RelayWait);
    }
}

}  // namespace iod_mem
