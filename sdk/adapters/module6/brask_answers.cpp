// The switch-host family's constant answers: family, interrupt mask, media,
// RSS sizes and the services it does not offer.
#include <algorithm>
#include <array>
#include <cstring>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "linkmodes_i.h"
#include "module6/brask_adapter.h"
#include "module6/brask_regs.h"
#include "module6/brask_services.h"
#include "module6/brask_shared_dispatch.h"
#include "module6/brask_txrx.h"
#include "rsskey_i.h"

namespace {

// Answers adapter queries with constants, without reading the handle, a register or any stored
// state, so the results are the same for every adapter and at any time. Requests that change
// nothing differ in their status: promiscuous mode reports success, while the PHY and interrupt
// services report that they are not implemented.
constexpr UINT32 kFamily = 6;
constexpr UINT32 kAllVectors = 0xFFFFFFFF;
constexpr UINT32 kRssQueues = 128;

void TraceEntry(const CHAR* function) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s\n", function);
}

}  // namespace

HWX_DEVICE_FAMILY _HwxBraskGetAdapterFamily(HWX_ADAPTER_HANDLE) {
  return static_cast<HWX_DEVICE_FAMILY>(kFamily);
}
UINT32 _HwxBraskGetAdapterMsiXInterruptMask(HWX_ADAPTER_HANDLE) { return kAllVectors; }
// No change is ever reported, so a caller cannot use this answer to notice a link going up or
// down.
BOOLEAN _HwxBraskHasLinkChanged(HWX_ADAPTER_HANDLE) { return FALSE; }
HWX_MEDIA_TYPE _HwxBraskGetMediaType(HWX_ADAPTER_HANDLE) { return HWX_MEDIA_TYPE_COPPER; }

// Both pointers are written without a test and must be valid.
HWX_STATUS _HwxBraskGetRssHwSpecs(HWX_ADAPTER_HANDLE, UINT32* QueueCount, UINT32* RdTableEntries) {
  *QueueCount = kRssQueues;
  *RdTableEntries = BRASK_RSS_RETA_ENTRIES;
  return HWX_STATUS_SUCCESS;
}

// The requested mode is ignored, so success does not mean that filtering changed.
HWX_STATUS _HwxBraskSetPromiscuousMode(HWX_ADAPTER_HANDLE, HWX_PROMISCUOUS_MODE) {
  TraceEntry(__func__);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxBraskResetPhy(HWX_ADAPTER_HANDLE) {
  TraceEntry(__func__);
  return HWX_STATUS_NOT_IMPLEMENTED;
}
// The ID output is left unwritten; callers must look at the status first.
HWX_STATUS _HwxBraskGetPhyId(HWX_ADAPTER_HANDLE, UINT32*) {
  TraceEntry(__func__);
  return HWX_STATUS_NOT_IMPLEMENTED;
}
HWX_STATUS _HwxBraskSetInterrupts(HWX_ADAPTER_HANDLE, BOOLEAN) {
  TraceEntry(__func__);
  return HWX_STATUS_NOT_IMPLEMENTED;
}
