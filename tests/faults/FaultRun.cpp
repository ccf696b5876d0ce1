#include "FaultRun.h"

#include "TempDir.h"

namespace faults {

void Install(TInstallation& inst, const std::string& content) {
    inst.WriteProgramIni(
        "[General]\r\nStatusFilePath=status.ini\r\nSettingsFilePath=settings.ini\r\n"
        "TuningFilePath=tuning.ini\r\nBaseFilePath=base.ini\r\nRouterFilePath=router.ini\r\n");
    for (const char* name : {"settings.ini", "tuning.ini", "base.ini", "router.ini"}) {
        WriteAll(inst.Path(name), content);
    }
    WriteAll(inst.Path("status.ini"), "");
}

std::string Garbage(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    unsigned state = seed;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 16);
    }
    return bytes;
}

}  // namespace faults
