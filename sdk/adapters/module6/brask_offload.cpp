// The switch-host family's offloads and the packet context.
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

// Offloads: what the family supports, and the group applied per descriptor.
constexpr UINT32 kSupportedOffloads = 0x010020DD;
// Each of these bits is also in kSupportedOffloads. Switching them needs no device setup in
// _HwxBraskSetOffloadMode.
constexpr UINT32 kDescriptorOffloads = 0x20DD;
// Packet types of the context: TCP, UDP and IPv4 or IPv6.
constexpr UINT16 kPacketTcp = 0x10;
constexpr UINT16 kPacketUdp = 0x20;
// Two bits tested together: either one alone is enough to match.
constexpr UINT16 kPacketIp = 0x3;
// The descriptor's flags: checksum, and checksum with segmentation.
constexpr UINT8 kDescriptorChecksum = 0x04;
// Includes the bit of kDescriptorChecksum, so a segmented packet needs no second flag.
constexpr UINT8 kDescriptorSegmentation = 0x0C;
// Also keeps the header length within the 8 bits it is cast to for the descriptor.
constexpr UINT32 kMaxHeaders = 168;
// An exclusive limit: an Mss of 64 is refused and 65 is accepted.
constexpr UINT32 kMinMss = 64;

// The packet context's fields but those that change from packet to packet.
bool SameContext(const HWX_PACKET_CONTEXT_INFO& a, const HWX_PACKET_CONTEXT_INFO& b) {
  // Works on copies, so clearing the ignored fields leaves the caller's contexts as they were.
  HWX_PACKET_CONTEXT_INFO left = a;
  HWX_PACKET_CONTEXT_INFO right = b;
  for (HWX_PACKET_CONTEXT_INFO* context : {&left, &right}) {
    context->PacketType = 0;
    context->PayLength = 0;
    context->UpdatedContext = FALSE;
  }
  return std::memcmp(&left, &right, sizeof(left)) == 0;
}

}  // namespace

HWX_STATUS _HwxBraskInitOffloadCapabilities(HWX_ADAPTER_HANDLE Handle) {
  _HwxHandleToStructurePtr(Handle)->OffloadInfo.SupportedOffload =
      static_cast<HWX_OFFLOAD_CAPABILITIES>(kSupportedOffloads);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxBraskInitOffloadDefaults(HWX_ADAPTER_HANDLE Handle) {
  if (hwxdev::HwxIsOffloadCapable(Handle, HWX_OFFLOAD_TSO)) return _HwxSetupTsoDefaults(Handle);
  return HWX_STATUS_SUCCESS;
}

BOOLEAN _HwxBraskIsRscCapable(HWX_ADAPTER_HANDLE Handle) {
  return (_HwxHandleToStructurePtr(Handle)->OffloadInfo.SupportedOffload & HWX_OFFLOAD_RSC) != 0;
}

HWX_STATUS _HwxBraskSetOffloadMode(HWX_ADAPTER_HANDLE Handle, HWX_OFFLOAD_CAPABILITIES Mask) {
  const UINT32 current = hwxdev::HwxGetOffloadMode(Handle);
  // Only the differences count: with 0x5 enabled and a mask of 0x6, on is 0x2 and off is 0x1.
  const UINT32 on = Mask & ~current;
  const UINT32 off = current & ~Mask;
  HWX_STATUS status = HWX_STATUS_FEATURE_NOT_SUPPORTED;
  if (on != 0) {
    if (on & kDescriptorOffloads) status = HWX_STATUS_SUCCESS;
    // When both groups change, the result of the RSS setup replaces the plain success of the
    // descriptor group.
    if (on & HWX_OFFLOAD_RSS) status = _HwxBraskSetupRss(Handle, TRUE);
  }
  if (off != 0) {
    if (off & HWX_OFFLOAD_RSS)
      status = _HwxBraskSetupRss(Handle, FALSE);
    else if (off & kDescriptorOffloads)
      status = HWX_STATUS_SUCCESS;
  }
  return status;
}

// Uses the context stored by _HwxBraskUpdatePacketContextInfo, so that call has to come first for
// the packet. Segmentation is tried before plain checksums, and flags are added to those already
// set.
HWX_STATUS _HwxBraskSetupHwOffloadInDesc(HWX_ADAPTER_HANDLE Handle, UINT32,
                                         brask_tx_desc* Descriptor) {
  if (Descriptor == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(Handle);
  const UINT32 enabled = adapter->OffloadInfo.EnabledOffload;
  const HWX_PACKET_CONTEXT_INFO& context = adapter->PacketContextInfo;
  const bool tcp = (context.PacketType & kPacketTcp) != 0;
  if ((enabled & (HWX_OFFLOAD_TSO | HWX_OFFLOAD_RSC)) && tcp) {
    // Plain Ethernet, IPv4 and TCP headers give 14 + 20 + 20 = 54, well under the limit.
    const UINT32 headers = UINT32{context.MacLength} + context.IpHeaderLength + context.L4HeaderLength;
    if (headers > kMaxHeaders || context.Mss <= kMinMss) return HWX_STATUS_INVALID_PARAMETER;
    Descriptor->flags |= kDescriptorSegmentation;
    Descriptor->hdrlen = static_cast<UINT8>(headers);
    Descriptor->mss = static_cast<UINT16>(context.Mss);
    return HWX_STATUS_SUCCESS;
  }
  // Each checksum offload counts only for its own packet type. TCP packets get here when neither
  // TSO nor RSC is enabled.
  if (((enabled & HWX_OFFLOAD_TCP_TX_CHECKSUM) && tcp) ||
      ((enabled & HWX_OFFLOAD_UDP_TX_CHECKSUM) && (context.PacketType & kPacketUdp)) ||
      ((enabled & HWX_OFFLOAD_IPV4_TX_CHECKSUM) && (context.PacketType & kPacketIp))) {
    Descriptor->flags |= kDescriptorChecksum;
    return HWX_STATUS_SUCCESS;
  }
  // Nothing was applied to the descriptor, which is accepted only when RSS is enabled.
  return (enabled & HWX_OFFLOAD_RSS) ? HWX_STATUS_SUCCESS : HWX_STATUS_INVALID_PARAMETER;
}

HWX_STATUS _HwxBraskUpdatePacketContextInfo(HWX_ADAPTER_HANDLE Handle,
                                            HWX_PACKET_CONTEXT_INFO* PacketContextInfo) {
  HWX_PACKET_CONTEXT_INFO& stored = _HwxHandleToStructurePtr(Handle)->PacketContextInfo;
  // Compared before the store below overwrites the old context. A new payload length or packet
  // type alone does not count as a change.
  const bool changed = !SameContext(stored, *PacketContextInfo);
  stored = *PacketContextInfo;
  // Without a change, the flag keeps the value the caller passed in.
  if (changed) stored.UpdatedContext = TRUE;
  return HWX_STATUS_SUCCESS;
}
