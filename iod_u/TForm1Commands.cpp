#include <string>

#include "Global/Log.h"
#include "iod_mem/iod_mem.h"
#include "iod_u/TForm1.h"
#include "iod_u/TThreadStav.h"
#include "platform/Tone.h"
#include "platform/widgets/TPanel.h"

namespace iod_u {

// Switches the watchdog relay from the state the last output pass read; the lamps follow at
// the next pass.
void TForm1::WDClick(QObject*) {
    if (!iod_mem::WritesAllowed()) {
        return;
    }
    platform::Beep(5000, 20);
    const uint8_t from = LastRelayState;
    if (from != 0) {
        iod_mem::SetOutputRelay(false);
        Global::WriteLog("SetOutputRelay(false) " + std::to_string(from));
    } else {
        iod_mem::SetOutputRelay(true);
        Global::WriteLog("SetOutputRelay(true) " + std::to_string(from));
    }
}

// Any mouse button switches the pressed lamp's output to the opposite state.
void TForm1::OutMouseDown(QObject* sender, Qt::MouseButton) {
    if (!iod_mem::WritesAllowed()) {
        return;
    }
    const auto* lamp = qobject_cast<const platform::TPanel*>(sender);
    if (lamp == nullptr) {
        return;
    }
    const auto channel = static_cast<uint8_t>(lamp->Tag);
    const std::string number = std::to_string(channel);
    // The logged states leave out the top bit; the decision below counts any bit as set.
    Global::WriteLog("<" + std::to_string(iod_mem::ReadDO(channel) & 0x7F));
    if (iod_mem::ReadDO(channel) != 0) {
        Global::WriteLog("ReSet   OUT " + number);
        iod_mem::ResetDO(channel);
    } else {
        Global::WriteLog("  Set   OUT " + number);
        iod_mem::SetDO(channel);
    }
    Global::WriteLog(">" + std::to_string(iod_mem::ReadDO(channel) & 0x7F));
}

}  // namespace iod_u
