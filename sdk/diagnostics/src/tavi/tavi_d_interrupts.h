// The 1G family's interrupt tests (slots 23 and 86).
#pragma once

#include "diax/diaxtypes.h"

// Slot 23: every interrupt cause of the MAC type raised and read back, then
// message delivery where the function has MSI.
HWX_STATUS _DiaxTaviTestAdapterInterrupt(DIAX_ADAPTER_NODE* node);
// Slot 86: the MSI-X test of the MAC generation.
HWX_STATUS _DiaxTaviTestAdapterMsiXInterrupts(DIAX_ADAPTER_NODE* node);
