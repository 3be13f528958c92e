// The switch-host family's RSS and VLAN filtering.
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

// Spreads receive traffic over 128 queues and chooses the VLANs that pass, by writing tables in
// the function's BAR 0 registers. The setup routines fill the tables, and the two queries decode
// the same registers again, so no software copy has to be kept in step. No stride is added to the
// table addresses, which makes them the tables of VSI 0.
constexpr UINT32 kAllVlans = 0xFFFFFFFF;

}  // namespace

HWX_STATUS _HwxBraskSetupRss(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  // Turning RSS off clears the control register alone; the key and the redirection table stay
  // until the next enable rewrites them.
  if (!Enable) {
    hwxdev::HwxWriteMacRegister32(Handle, BRASK_RSS_CTRL, 0);
    return HWX_STATUS_SUCCESS;
  }
  for (UINT32 index = 0; index < BRASK_RSS_QUEUE_SETUP_COUNT; ++index)
    hwxdev::HwxWriteMacRegister32(Handle, BRASK_RSS_QUEUE_SETUP + index, BRASK_RSS_QUEUE_SETUP_ON);
  for (UINT32 index = 0; index < BRASK_RSS_KEY_COUNT; ++index) {
    UINT32 word = 0;
    std::memcpy(&word, &HwxRssRandomKey[4 * index], sizeof(word));
    hwxdev::HwxWriteMacRegister32(Handle, BRASK_RSS_KEY + index, word);
  }
  hwxdev::HwxWriteMacRegister32(Handle, BRASK_RSS_CTRL, BRASK_RSS_CTRL_ON);
  // The identity table: entry i sends to queue i.
  for (UINT32 entry = 0; entry < BRASK_RSS_RETA_ENTRIES; entry += 4) {
    UINT32 word = 0;
    // Byte k takes entry + k, so entry 4 gives 0x07060504 in register 1.
    for (UINT32 k = 0; k < 4; ++k) word |= (entry + k) << BRASK_RSS_RETA_ENTRY_SHIFT(k);
    hwxdev::HwxWriteMacRegister32(Handle, BRASK_RSS_RETA + entry / 4, word);
  }
  return HWX_STATUS_SUCCESS;
}

UINT32 _HwxBraskGetQueueFromRDTable(HWX_ADAPTER_HANDLE Handle, UINT32 Index) {
  // Index wraps at 128: 130 becomes 2, found in byte 2 of register 0.
  const UINT32 word = _HwxReadMacReg(Handle, BRASK_RSS_RETA + ((Index & 0x7F) >> 2));
  return (word >> BRASK_RSS_RETA_ENTRY_SHIFT(Index & 3)) & BRASK_RSS_RETA_ENTRY;
}

HWX_STATUS _HwxBraskSetupVlanFiltering(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  if (!Enable) return HWX_STATUS_INVALID_PARAMETER;
  for (UINT32 word = 0; word < BRASK_VLAN_TABLE_WORDS; ++word)
    hwxdev::HwxWriteMacRegister32(Handle, BRASK_VLAN_TABLE + word, kAllVlans);
  // These clears must follow the fill, which would set the bits again: word 1 holds VLANs 32-63,
  // word 127 VLANs 4064-4095.
  hwxdev::HwxWriteMacRegister32(Handle, BRASK_VLAN_TABLE + 1, 0);
  hwxdev::HwxWriteMacRegister32(Handle, BRASK_VLAN_TABLE + BRASK_VLAN_TABLE_WORDS - 1, 0);
  return HWX_STATUS_SUCCESS;
}

BOOLEAN _HwxBraskIsVlanIdEnabled(HWX_ADAPTER_HANDLE Handle, UINT32 VlanId) {
  const BOOLEAN enabled =
      (_HwxReadMacReg(Handle, BRASK_VLAN_TABLE + VlanId / 32) >> (VlanId & 31)) & 1;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Checking if Vlan: %d is enabled: %s\n", VlanId,
                      enabled ? "TRUE" : "FALSE");
  return enabled;
}
