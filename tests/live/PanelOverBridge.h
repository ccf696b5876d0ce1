#pragma once

#include "tests/live/IPanelBridge.h"

// One run of the panel (offscreen, with its refresh threads) over a bridge: the link shows up,
// an input set in the plant lights its lamp, a pressed output lamp switches the plant's output
// and no other, and the link lost turns Connect red and the lamps gray.
void RunPanelOverBridge(IPanelBridge& bridge);
