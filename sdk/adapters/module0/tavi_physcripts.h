// The 1G family's PHY scripts: per-PHY loopback sequences at 10, 100 and
// 1000 Mb/s, the two 1000 Mb/s external-loopback sequences, the M88
// receiver switch and clock reset, and the T130's PHY initialisation.
// Each answers TRUE when it ran its sequence, FALSE for a speed it does not
// handle.
#pragma once

#include "hwx/hwxadapter.h"

BOOLEAN _HwxTaviSetIntegratedM88PhyLoopback(HWX_ADAPTER_STRUCTURE* Adapter, UINT16 Speed);
// TRUE only when the PHY reads back as looped (the caller retries).
BOOLEAN _HwxTaviSetNonIntegratedPhyLoopback(HWX_ADAPTER_STRUCTURE* Adapter);
BOOLEAN _HwxTaviSetPhqPhyLoopback(HWX_ADAPTER_STRUCTURE* Adapter, UINT16 Speed);
BOOLEAN _HwxTaviSetPqrPhyLoopback(HWX_ADAPTER_STRUCTURE* Adapter, UINT16 Speed);
BOOLEAN _HwxTaviSetLsiPhyLoopback(HWX_ADAPTER_STRUCTURE* Adapter, UINT16 Speed);
BOOLEAN _HwxTaviSetAthPhyLoopback(HWX_ADAPTER_STRUCTURE* Adapter, UINT16 Speed);
// The PHQ script's answer, after polling up to 5 s for the looped link.
BOOLEAN _HwxTaviSetCalprinPhyLoopback(HWX_ADAPTER_STRUCTURE* Adapter, UINT16 Speed);
BOOLEAN _HwxTaviSetKestroPhyLoopback(HWX_ADAPTER_STRUCTURE* Adapter, UINT16 Speed);
BOOLEAN _HwxTaviSetNerritPhyLoopback(HWX_ADAPTER_STRUCTURE* Adapter, UINT16 Speed);
BOOLEAN _HwxTaviSetEzrinLoopback(HWX_ADAPTER_STRUCTURE* Adapter, UINT16 Speed);
BOOLEAN _HwxT126SetPhqPhyLoopback(HWX_ADAPTER_STRUCTURE* Adapter, UINT16 Speed);
void _HwxTaviEnableDornyExternalLoopback1000(HWX_ADAPTER_STRUCTURE* Adapter);
void _HwxTaviEnableCumbroExternalLoopback1000(HWX_ADAPTER_STRUCTURE* Adapter);
void _HwxTaviDisableM88PhyReceiver(HWX_ADAPTER_STRUCTURE* Adapter);
void _HwxTaviEnableM88PhyReceiver(HWX_ADAPTER_STRUCTURE* Adapter);
void _HwxTaviResetBowdryClkAndCrs(HWX_ADAPTER_STRUCTURE* Adapter);
// Runs the T130's script on PHY kind 6; nothing elsewhere. The last write's
// status.
HWX_STATUS _HwxTaviPhyInitScripts(HWX_ADAPTER_HANDLE Handle);
