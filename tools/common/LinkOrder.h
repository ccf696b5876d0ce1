#pragma once

namespace tools {

// KVTConnectStatus and KVTConnectIndikator are separate variables: going down, the indicator
// goes off first, so that whoever reads the status as down never finds the indicator still on;
// coming up, the status comes first, so that whoever sees the indicator on finds the status up.
template <typename TWriteStatus, typename TWriteIndikator>
void WriteLinkInOrder(bool status, TWriteStatus&& writeStatus, TWriteIndikator&& writeIndikator) {
    if (status) {
        writeStatus();
        writeIndikator();
    } else {
        writeIndikator();
        writeStatus();
    }
}

}  // namespace tools
