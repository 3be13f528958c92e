// The device API's offloads and receive filters: the supported and enabled
// offloads, the parameter records the adapter keeps for its family (with the
// arrays of IPsec SAs and of five-tuple and Pathmark filters it owns, and
// the do-not-match flows generated for the filter tests), and the MAC
// address, promiscuous, VLAN, ethertype, FCoE and UDP-tunnel filters.
#include <algorithm>
#include <array>
#include <initializer_list>
#include <span>

#include "device_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "dispatch_i.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwxdiax_i.h"

namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

// HwxSetStoreBadPacket: 0 for an invalid handle and for an empty slot.
constexpr HwxSlotRule<HWX_STATUS> kStoreBadPacketRule{
    HWX_STATUS_SUCCESS, HWX_STATUS_INVALID_PARAMETER, HWX_STATUS_SUCCESS};

}  // namespace

// ---------------------------------------------------------------------------
// Offload state.

HWX_OFFLOAD_CAPABILITIES HwxGetOffloadCapabilities(HWX_ADAPTER_HANDLE Handle) {
  // Qualified with hwxdev because the unqualified name would find this function again and recurse.
  // The capabilities come back by value, with no status beside them.
  return hwxdev::HwxGetOffloadCapabilities(Handle);
}
HWX_OFFLOAD_CAPABILITIES HwxGetOffloadMode(HWX_ADAPTER_HANDLE Handle) {
  return hwxdev::HwxGetOffloadMode(Handle);
}
BOOLEAN HwxIsOffloadCapable(HWX_ADAPTER_HANDLE Handle, UINT32 Mask) {
  // Mask can carry several offload bits at once; whether one match is enough or the full set is
  // needed is settled in the operation. This asks what is supported, the next function what is
  // switched on.
  return hwxdev::HwxIsOffloadCapable(Handle, Mask);
}
BOOLEAN HwxIsOffloadEnabled(HWX_ADAPTER_HANDLE Handle, UINT32 Mask) {
  return hwxdev::HwxIsOffloadEnabled(Handle, Mask);
}
HWX_STATUS HwxSetOffloadMode(HWX_ADAPTER_HANDLE Handle, UINT32 Mask) {
  return hwxdev::HwxSetOffloadMode(Handle, Mask);
}
HWX_STATUS HwxInitializeOffloadCapabilities(HWX_ADAPTER_HANDLE Handle) {
  // The member pointer picks the slot at compile time, so renaming a table member breaks the build
  // here and not at run time.
  return _HwxDispatch<&Table::HwxFuncInitializeOffloadCapabilities, kHwxParameterRule>(Handle);
}
HWX_STATUS HwxSetHwDceArbiterConfiguration(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable,
                                           UINT32* NumberOfUserPriorities) {
  // The hardware comes first: the family's slot must accept the arbiter setting before the
  // recorded offload mode is changed.
  const HWX_STATUS status =
      _HwxDispatch<&Table::HwxFuncSetHwDceArbiterConfiguration, kHwxParameterRule>(
          Handle, Enable, NumberOfUserPriorities);
  // Leaving here keeps the offload mode as it was when the slot is empty, the handle is invalid or
  // the family refuses.
  if (status != HWX_STATUS_SUCCESS) return status;
  // Enable picks the mask: nonzero gives HWX_OFFLOAD_DBC, zero gives
  // HWX_OFFLOAD_CAPABILITIES_NONE. The result is this call's status, by which time the arbiter is
  // already set.
  return HwxSetOffloadMode(Handle, Enable ? HWX_OFFLOAD_DBC : HWX_OFFLOAD_CAPABILITIES_NONE);
}

// ---------------------------------------------------------------------------
// Parameter records.

HWX_STATUS HwxGetTsoParams(HWX_ADAPTER_HANDLE Handle, HWX_TSO_INFO* TsoInfo) {
  // The template argument names the member of the adapter structure to copy from, so the answer is
  // the adapter's stored record and not a reading from the hardware.
  return _HwxCopyAdapterRecordOut<&HWX_ADAPTER_STRUCTURE::TsoInfo>(Handle, TsoInfo);
}
HWX_STATUS HwxSetTsoParams(HWX_ADAPTER_HANDLE Handle, const HWX_TSO_INFO* TsoInfo) {
  // Setting goes through an operation although getting is a plain record copy; do not replace it
  // with the copy helper for symmetry.
  return hwxdev::HwxSetTsoParams(Handle, TsoInfo);
}
HWX_STATUS HwxGetMacSecParams(HWX_ADAPTER_HANDLE Handle, HWX_MACSEC_INFO* MacSecInfo) {
  return _HwxCopyAdapterRecordOut<&HWX_ADAPTER_STRUCTURE::MacSecInfo>(Handle, MacSecInfo);
}
HWX_STATUS HwxSetMacSecParams(HWX_ADAPTER_HANDLE Handle, const HWX_MACSEC_INFO* MacSecInfo) {
  // A plain copy into the adapter's record, the mirror of the getter above; no dispatch slot is
  // named here.
  return _HwxCopyAdapterRecordIn<&HWX_ADAPTER_STRUCTURE::MacSecInfo>(Handle, MacSecInfo);
}
HWX_STATUS HwxSetRssParams(HWX_ADAPTER_HANDLE Handle, const HWX_RSS_INFO* RssInfo) {
  // Stores the record only. Switching RSS on is a separate matter, as with
  // _HwxConfigureRssForTest.
  return _HwxCopyAdapterRecordIn<&HWX_ADAPTER_STRUCTURE::RssInfo>(Handle, RssInfo);
}
UINT32 HwxGetIpSecMaxSecurityAssociations(HWX_ADAPTER_HANDLE Handle) {
  return hwxdev::HwxGetIpSecMaxSecurityAssociations(Handle);
}
HWX_STATUS HwxGetIpSecParams(HWX_ADAPTER_HANDLE Handle, HWX_IPSEC_INFO* IpSecInfo) {
  // This record comes with an array of SAs that the adapter owns, so it needs its own operation:
  // the plain record copy used for MACsec names just the one member.
  return hwxdev::HwxGetIpSecParams(Handle, IpSecInfo);
}
HWX_STATUS HwxSetIpSecParams(HWX_ADAPTER_HANDLE Handle, const HWX_IPSEC_INFO* IpSecInfo) {
  // The caller's record is const, so the operation reads it without changing it through this
  // pointer.
  return hwxdev::HwxSetIpSecParams(Handle, IpSecInfo);
}
HWX_STATUS HwxGet5TupleParams(HWX_ADAPTER_HANDLE Handle, HWX_5TUPLE_INFO* TupleInfo) {
  return hwxdev::HwxGet5TupleParams(Handle, TupleInfo);
}
HWX_STATUS HwxSetTupleParams(HWX_ADAPTER_HANDLE Handle, const HWX_5TUPLE_INFO* TupleInfo,
                             BOOLEAN Fill) {
  // Fill is handed on untouched, as in HwxSetPMParams. As the adapter owns the filter array, the
  // copying and any generated flows are the operation's work.
  return hwxdev::HwxSetTupleParams(Handle, TupleInfo, Fill);
}
HWX_STATUS HwxGetPMParams(HWX_ADAPTER_HANDLE Handle, HWX_PATHMARK_INFO* PMInfo) {
  return hwxdev::HwxGetPMParams(Handle, PMInfo);
}
HWX_STATUS HwxSetPMParams(HWX_ADAPTER_HANDLE Handle, const HWX_PATHMARK_INFO* PMInfo,
                          BOOLEAN Fill) {
  return hwxdev::HwxSetPMParams(Handle, PMInfo, Fill);
}

// ---------------------------------------------------------------------------
// Receive filters and classification.

UINT32 HwxGetFilterCount(HWX_ADAPTER_HANDLE Handle, HWX_HW_FILTER_TYPE Type) {
  // The count is returned directly, so a 0 comes without a status to explain it.
  return hwxdev::HwxGetFilterCount(Handle, Type);
}
HWX_STATUS HwxEnableEth2FilterRx(HWX_ADAPTER_HANDLE Handle, UINT8 RxQueue, UINT8 FilterNumber,
                                 UINT16 Ethertype, BOOLEAN Enable) {
  // RxQueue and FilterNumber are both UINT8 and adjacent, so exchanging them compiles; the queue
  // comes first.
  return _HwxDispatch<&Table::HwxFuncEnableEth2FilterRx, kHwxStatusRule>(
      Handle, RxQueue, FilterNumber, Ethertype, Enable);
}
HWX_STATUS HwxSetupVlanFiltering(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  return _HwxDispatch<&Table::HwxFuncSetupVlanFiltering, kHwxParameterRule>(Handle, Enable);
}
BOOLEAN HwxIsVlanIdEnabled(HWX_ADAPTER_HANDLE Handle, UINT32 VlanId) {
  // The return type is BOOLEAN, so a status code would not fit; kHwxNoValueRule supplies the
  // answer when the slot cannot be reached.
  return _HwxDispatch<&Table::HwxFuncIsVlanIdEnabled, kHwxNoValueRule<BOOLEAN>>(Handle, VlanId);
}
HWX_STATUS HwxEnableDoubleVlanTag(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  return _HwxDispatch<&Table::HwxFuncEnableDoubleVlanTag, kHwxStatusRule>(Handle, Enable);
}
HWX_STATUS HwxSetMacAddress(HWX_ADAPTER_HANDLE Handle, UINT32 Index, UINT8* Address) {
  // Has a rule of its own for invalid handles, so a caller should not expect
  // HWX_STATUS_INVALID_ADAPTER_HANDLE as from the kHwxStatusRule wrappers.
  return _HwxDispatch<&Table::HwxFuncSetMacAddress, kHwxZeroForInvalidHandleRule>(Handle, Index,
                                                                                  Address);
}
HWX_STATUS HwxSetPromiscuousMode(HWX_ADAPTER_HANDLE Handle, HWX_PROMISCUOUS_MODE Mode) {
  return hwxdev::HwxSetPromiscuousMode(Handle, Mode);
}
UINT32 HwxGetNumberOfRarEntries(HWX_ADAPTER_HANDLE Handle) {
  return hwxdev::HwxGetNumberOfRarEntries(Handle);
}
HWX_STATUS HwxGetRarEntry(HWX_ADAPTER_HANDLE Handle, UINT32 Entry, UINT8* MacAddress,
                          UINT64* PoolBits, BOOLEAN* Valid) {
  // One entry yields three results: the address, the 64-bit pool mask and the valid flag, so up to
  // 64 pools can be marked.
  return hwxdev::HwxGetRarEntry(Handle, Entry, MacAddress, PoolBits, Valid);
}
HWX_STATUS HwxSetRarEntry(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress, UINT32 Entry) {
  // The address comes before the entry number here, the reverse of HwxGetRarEntry.
  return hwxdev::HwxSetRarEntry(Handle, MacAddress, Entry);
}
HWX_STATUS HwxSetHwMacAddressPacketClassification(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  return _HwxDispatch<&Table::HwxFuncSetHwMacAddressPacketClassification, kHwxParameterRule>(
      Handle, Enable);
}
BOOLEAN HwxCheckMacAdrForQueue(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress, UINT32 Queue) {
  return _HwxDispatch<&Table::HwxFuncCheckMacAdrForQueue, kHwxNoValueRule<BOOLEAN>>(
      Handle, MacAddress, Queue);
}
HWX_STATUS HwxSetStoreBadPacket(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  // Because of its rule, success does not prove that anything was set: a family without this slot
  // also answers HWX_STATUS_SUCCESS.
  return _HwxDispatch<&Table::HwxFuncSetStoreBadPacket, kStoreBadPacketRule>(Handle, Enable);
}
HWX_STATUS HwxGetNoOfQpartPoolsSupported(HWX_ADAPTER_HANDLE Handle, UINT32* Pools,
                                         UINT32* QueuesPerPool, BOOLEAN* ContiguousQueuesInPool) {
  return hwxdev::HwxGetNoOfQpartPoolsSupported(Handle, Pools, QueuesPerPool,
                                               ContiguousQueuesInPool);
}
HWX_STATUS HwxEnableRxFcoeFiltering(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  return _HwxDispatch<&Table::HwxFuncEnableRxFcoeFiltering, kHwxStatusRule>(Handle, Enable);
}
HWX_STATUS _HwxSetLegacyRxFcoeFiltering(HWX_ADAPTER_HANDLE Handle, BOOLEAN SetLegacy) {
  // Declared in device_i.h and not in the public API, yet it answers by the same rule as the
  // public FCoE wrapper above.
  return _HwxDispatch<&Table::HwxFuncSetLegacyRxFcoeFiltering, kHwxStatusRule>(Handle, SetLegacy);
}
HWX_STATUS _HwxConfigureVxlanUdpPort(HWX_ADAPTER_HANDLE Handle, UINT16 Port) {
  return _HwxDispatch<&Table::HwxFuncConfigureVxlanUdpPort, kHwxStatusRule>(Handle, Port);
}
HWX_STATUS HwxAddUdpTunnel(HWX_ADAPTER_HANDLE Handle, UINT16 UdpPort, UINT8 Protocol,
                           UINT8* FilterIndex) {
  // Traced before the handle is checked, so calls with an invalid handle appear in the debug
  // output too.
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Enter HwxAddUdpTunnel function\n");
  // FilterIndex is a pointer here and a plain value in HwxDelUdpTunnel, so the caller has to keep
  // the index if the tunnel is to be removed later.
  return _HwxDispatch<&Table::HwxFuncAddUdpTunnel, kHwxStatusRule>(Handle, UdpPort, Protocol,
                                                                   FilterIndex);
}
HWX_STATUS HwxDelUdpTunnel(HWX_ADAPTER_HANDLE Handle, UINT8 FilterIndex) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Enter HwxDelUdpTunnel function\n");
  return _HwxDispatch<&Table::HwxFuncDelUdpTunnel, kHwxStatusRule>(Handle, FilterIndex);
}
HWX_STATUS HwxUpdateSiaHeaderInfo(HWX_ADAPTER_HANDLE Handle, UINT32 LowRegisterValue,
                                  UINT32 HighRegisterValue) {
  // The low register value goes first, then the high one; both are UINT32, so only the order tells
  // them apart.
  return _HwxDispatch<&Table::HwxFuncUpdateSiaHeaderInfo, kHwxStatusRule>(Handle, LowRegisterValue,
                                                                          HighRegisterValue);
}
HWX_STATUS HwxGetCtsSiaHeaderInfo(HWX_ADAPTER_HANDLE Handle, HWX_OFFLOAD_CAPABILITIES Offload,
                                  UINT32* LowRegisterValue, UINT32* HighRegisterValue,
                                  UINT32* SkipOffset, UINT32* GreOffset, UINT32* NibbleOffset) {
  // A family without tags (or an invalid handle) leaves zeros.
  for (UINT32* output : {LowRegisterValue, HighRegisterValue, SkipOffset, GreOffset, NibbleOffset})
    if (output != nullptr) *output = 0;
  // The clearing has to come before this call, since afterwards it would wipe the family's
  // results. An output the family does not write thus reads 0, while the status still tells a
  // missing slot from a true zero.
  return _HwxDispatchOptionalPointers<&Table::HwxFuncGetCtsSiaHeaderInfo, kHwxStatusRule>(
      Handle, Offload, LowRegisterValue, HighRegisterValue, SkipOffset, GreOffset, NibbleOffset);
}
