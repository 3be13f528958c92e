// The switch-host family's adapter services: the constant answers, the link
// (the PCI Express link between the host and the endpoint), the switch
// loopback, offloads and the packet context, RSS, VLAN filtering and the
// statistics.
#include <algorithm>
#include <array>
#include <cstring>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "linkmodes_i.h"
#include "module6/brask_shared_dispatch.h"
#include "module6/brask_i.h"
#include "module6/brask_regs.h"
#include "module6/brask_txrx.h"
#include "rsskey_i.h"

namespace {

// Answers the adapter-level calls for this family, partly with constants and partly from three
// sources: the bus fields of the shared brask_hw, the settings stored in the adapter structure,
// and the registers. Link speed is derived from the PCI Express speed and width, and a link reset
// checks wanted speeds against it before it stores them and sets the switch loopback. Offloads are
// split between RSS, which is programmed in registers, and the others, which are applied to a
// transmit descriptor from the packet context stored beforehand. Statistics are refreshed into the
// interface's HwStats and copied out from there.
constexpr UINT32 kFamily = 6;
constexpr HWX_LINK_MODE kCopper = 2;
constexpr UINT32 kAllVectors = 0xFFFFFFFF;
constexpr UINT32 kAllVlans = 0xFFFFFFFF;
constexpr UINT32 kRssQueues = 128;

// The link capability by bus speed and width (x1, x2, x4, x8).
struct LinkCapabilityRow {
  // The row is found by this value, so the order of the rows does not matter, unlike that of the
  // columns.
  brask_bus_speed speed;
  std::array<HWX_SPEED_DUPLEX, 4> byWidth;
};
// The position found here indexes byWidth, so both must keep the same order: x1, x2, x4, x8.
constexpr std::array<brask_bus_width, 4> kWidths = {brask_bus_width_pcie_x1, brask_bus_width_pcie_x2,
                                                    brask_bus_width_pcie_x4, brask_bus_width_pcie_x8};
// The entries are Ethernet speeds that fit in what the lanes carry after line encoding. For
// example, 2.5 GT/s on four lanes leaves 8 Gb/s, so the entry is 5GB; 8 GT/s on eight lanes leaves
// about 63 Gb/s, so it is 50GB.
constexpr std::array<LinkCapabilityRow, 3> kLinkCapabilities = {{
    {brask_bus_speed_2500,
     {HWX_SPEED_DUPLEX_1000_FULL, HWX_SPEED_DUPLEX_2_5GB_FULL, HWX_SPEED_DUPLEX_5GB_FULL,
      HWX_SPEED_DUPLEX_10GB_FULL}},
    {brask_bus_speed_5000,
     {HWX_SPEED_DUPLEX_2_5GB_FULL, HWX_SPEED_DUPLEX_5GB_FULL, HWX_SPEED_DUPLEX_10GB_FULL,
      HWX_SPEED_DUPLEX_25GB_FULL}},
    {brask_bus_speed_8000,
     {HWX_SPEED_DUPLEX_5GB_FULL, HWX_SPEED_DUPLEX_10GB_FULL, HWX_SPEED_DUPLEX_25GB_FULL,
      HWX_SPEED_DUPLEX_50GB_FULL}},
}};

// Offloads: what the family supports, and the group applied per descriptor.
constexpr UINT32 kSupportedOffloads = 0x010020DD;
constexpr UINT32 kDescriptorOffloads = 0x20DD;
// Packet types of the context: TCP, UDP and IPv4 or IPv6.
constexpr UINT16 kPacketTcp = 0x10;
constexpr UINT16 kPacketUdp = 0x20;
// Two bits tested together: either one marks the packet as IP.
constexpr UINT16 kPacketIp = 0x3;
// The descriptor's flags: checksum, and checksum with segmentation.
constexpr UINT8 kDescriptorChecksum = 0x04;
// Contains the checksum bit 0x04, so a segmented packet asks for checksums as well.
constexpr UINT8 kDescriptorSegmentation = 0x0C;
// Upper limit, inclusive, of the MAC, IP and L4 header bytes together; it also keeps the sum
// within the 8-bit hdrlen field.
constexpr UINT32 kMaxHeaders = 168;
// Exclusive limit: an MSS of 64 is refused and 65 is accepted.
constexpr UINT32 kMinMss = 64;

BOOLEAN IsHandleValid(HWX_ADAPTER_HANDLE handle) {
  return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__);
}

// Returns a reference into the adapter's interface, not a copy, so callers see the bus fields as
// they are at the time of the call.
const brask_hw& SharedOf(HWX_ADAPTER_HANDLE handle) { return _HwxBraskInterface(handle)->Shared; }

void TraceEntry(const CHAR* function) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s\n", function);
}

void TraceSettings(const HWX_LINK_SETTINGS& settings) {
  constexpr UINT32 kMask = HWX_DEBUG_MASK_ENTRY;
  HwxMaskedDebugPrint(kMask, "New specified settings:\n");
  HwxMaskedDebugPrint(kMask, " AutoNegEnabled               = %d\n", settings.AutoNegEnabled);
  HwxMaskedDebugPrint(kMask, " AutoNegAdvertisedFlowControl = 0x%X\n",
                      settings.AutoNegAdvertisedFlowControl);
  HwxMaskedDebugPrint(kMask, " AutoNegAdvertisedSpeedDuplex = 0x%X\n",
                      settings.AutoNegAdvertisedSpeedDuplex);
  HwxMaskedDebugPrint(kMask, " ForcedSpeedDuplex            = 0x%X\n", settings.ForcedSpeedDuplex);
  HwxMaskedDebugPrint(kMask, " LoopbackMode                 = 0x%X\n", settings.LoopbackMode);
}

// 1 when a wanted speed is outside the capability, else 0.
HWX_STATUS CheckSpeeds(HWX_ADAPTER_HANDLE handle, const HWX_LINK_SETTINGS& settings) {
  constexpr UINT32 kMask = HWX_DEBUG_MASK_ENTRY;
  HwxMaskedDebugPrint(kMask, "HWX_LOOPBACK_MODE_NONE is set\n");
  HWX_SPEED_DUPLEX capability = HWX_SPEED_DUPLEX_NONE;
  hwxdev::HwxGetLinkCapabilities(handle, &capability);
  if (settings.AutoNegEnabled) {
    HwxMaskedDebugPrint(kMask, "Autoneg link reset\n");
    // A bit test, not a comparison of sizes: one advertised bit outside the capability refuses the
    // whole request. With a capability of 0x4, a mask of 0x6 leaves 0x2 and fails, while an empty
    // mask passes.
    if ((settings.AutoNegAdvertisedSpeedDuplex & ~capability) == 0) return HWX_STATUS_SUCCESS;
    HwxMaskedDebugPrint(kMask, "Unsupported autoneg speed settings 0x%X, adapter capabilities 0x%X\n",
                        settings.AutoNegAdvertisedSpeedDuplex, capability);
    return HWX_STATUS_INVALID_PARAMETER;
  }
  if ((settings.ForcedSpeedDuplex & ~capability) != 0) {
    HwxMaskedDebugPrint(kMask, "Forcing an unsupported speed (0x%X)\n", settings.ForcedSpeedDuplex);
    return HWX_STATUS_INVALID_PARAMETER;
  }
  HwxMaskedDebugPrint(kMask, "Forced link reset\n");
  return HWX_STATUS_SUCCESS;
}

// The packet context's fields but those that change from packet to packet.
bool SameContext(const HWX_PACKET_CONTEXT_INFO& a, const HWX_PACKET_CONTEXT_INFO& b) {
  // Works on copies so that blanking the per-packet fields leaves both the stored and the caller's
  // context intact. The comparison is bytewise, so a field added to the structure takes part
  // unless it is blanked here too.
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

// ---------------------------------------------------------------------------
// Constant answers.

HWX_DEVICE_FAMILY _HwxBraskGetAdapterFamily(HWX_ADAPTER_HANDLE) {
  return static_cast<HWX_DEVICE_FAMILY>(kFamily);
}
UINT32 _HwxBraskGetAdapterMsiXInterruptMask(HWX_ADAPTER_HANDLE) { return kAllVectors; }
// A constant, so link changes cannot be detected through this call; _HwxBraskGetLinkState works
// the link out from the bus fields each time.
BOOLEAN _HwxBraskHasLinkChanged(HWX_ADAPTER_HANDLE) { return FALSE; }
HWX_MEDIA_TYPE _HwxBraskGetMediaType(HWX_ADAPTER_HANDLE) { return HWX_MEDIA_TYPE_COPPER; }

// Both pointers are written without a check and must be valid. The two numbers are equal, 128,
// which lets the identity table of _HwxBraskSetupRss give one entry to each queue.
HWX_STATUS _HwxBraskGetRssHwSpecs(HWX_ADAPTER_HANDLE, UINT32* QueueCount, UINT32* RdTableEntries) {
  *QueueCount = kRssQueues;
  *RdTableEntries = BRASK_RSS_RETA_ENTRIES;
  return HWX_STATUS_SUCCESS;
}

// Reports success for whatever mode is passed but writes no register, so receive filtering stays
// as it was.
HWX_STATUS _HwxBraskSetPromiscuousMode(HWX_ADAPTER_HANDLE, HWX_PROMISCUOUS_MODE) {
  TraceEntry(__func__);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxBraskResetPhy(HWX_ADAPTER_HANDLE) {
  TraceEntry(__func__);
  return HWX_STATUS_NOT_IMPLEMENTED;
}
HWX_STATUS _HwxBraskGetPhyId(HWX_ADAPTER_HANDLE, UINT32*) {
  TraceEntry(__func__);
  return HWX_STATUS_NOT_IMPLEMENTED;
}
HWX_STATUS _HwxBraskSetInterrupts(HWX_ADAPTER_HANDLE, BOOLEAN) {
  TraceEntry(__func__);
  return HWX_STATUS_NOT_IMPLEMENTED;
}

// ---------------------------------------------------------------------------
// Link modes, capability, settings and state.

HWX_LINK_MODE _HwxBraskGetLinkMode(HWX_ADAPTER_HANDLE) { return _HwxMakeLinkMode(kCopper, "Copper"); }

HWX_STATUS _HwxBraskGetSupportedLinkMode(HWX_ADAPTER_HANDLE Handle, HWX_LINK_MODE* Modes,
                                         UINT32* Count) {
  // Modes needs room for one entry; the incoming value of Count is not read.
  Modes[0] = _HwxBraskGetLinkMode(Handle);
  *Count = 1;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxBraskSetLinkMode(HWX_ADAPTER_HANDLE, HWX_LINK_MODE Mode) {
  if (Mode == kCopper) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "%s: ERROR: unsupported link mode: %d\n", __func__, Mode);
  return HWX_STATUS_INVALID_PARAMETER;
}

HWX_STATUS _HwxBraskGetLinkCapabilities(HWX_ADAPTER_HANDLE Handle,
                                        HWX_SPEED_DUPLEX* Capabilities) {
  const brask_bus_info& bus = SharedOf(Handle).bus;
  const auto row = std::find_if(kLinkCapabilities.begin(), kLinkCapabilities.end(),
                                [&](const LinkCapabilityRow& entry) { return entry.speed == bus.speed; });
  const auto width = std::find(kWidths.begin(), kWidths.end(), bus.width);
  // Both lookups must succeed. At 5000 and x4 the second row and index 2 give 10GB; an unknown
  // speed or width gives NONE and an error, so callers that ignore the status still get a defined
  // value.
  if (row == kLinkCapabilities.end() || width == kWidths.end()) {
    *Capabilities = HWX_SPEED_DUPLEX_NONE;
    return HWX_STATUS_PCI_CAPABILITY_NOT_FOUND;
  }
  *Capabilities = row->byWidth[width - kWidths.begin()];
  return HWX_STATUS_SUCCESS;
}

// AutoNegEnabled is an input here: the caller must set it first, since it decides which of the two
// speed fields receives the capability and which is marked invalid. Its value is left unchanged.
void _HwxBraskSetupDefaultLinkSettings(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings) {
  HWX_SPEED_DUPLEX capability = HWX_SPEED_DUPLEX_NONE;
  _HwxBraskGetLinkCapabilities(Handle, &capability);
  Settings->Size = sizeof(HWX_LINK_SETTINGS);
  Settings->AutoNegAdvertisedFlowControl = HWX_FLOW_CONTROL_NONE;
  Settings->LoopbackMode = HWX_LOOPBACK_MODE_NONE;
  Settings->ForcedSpeedDuplex = Settings->AutoNegEnabled ? HWX_SPEED_DUPLEX_INVALID : capability;
  Settings->AutoNegAdvertisedSpeedDuplex =
      Settings->AutoNegEnabled ? capability : HWX_SPEED_DUPLEX_INVALID;
}

HWX_STATUS _HwxBraskGetLinkSettings(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Settings == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *Settings = _HwxHandleToStructurePtr(Handle)->LinkSettings;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxBraskGetLinkState(HWX_ADAPTER_HANDLE Handle, HWX_LINK_STATE* State) {
  const brask_bus_info& bus = SharedOf(Handle).bus;
  HWX_SPEED_DUPLEX capability = HWX_SPEED_DUPLEX_NONE;
  _HwxBraskGetLinkCapabilities(Handle, &capability);
  State->Size = sizeof(HWX_LINK_STATE);
  // There is no PHY to ask, so the link counts as up once both bus fields are known.
  State->LinkEstablished = bus.speed != brask_bus_speed_unknown && bus.width != brask_bus_width_unknown;
  State->MediaPresent = State->LinkEstablished;
  // Stays NONE when the bus values are not in the table, since the lookup's status is not used
  // here.
  State->LinkSpeedDuplex = capability;
  State->LoopbackMode = _HwxBraskGetLoopbackMode(Handle);
  State->LinkFlowControl = HWX_FLOW_CONTROL_NONE;
  State->MediaType = HWX_MEDIA_TYPE_COPPER;
  return HWX_STATUS_SUCCESS;
}

HWX_LOOPBACK_MODE _HwxBraskGetLoopbackMode(HWX_ADAPTER_HANDLE Handle) {
  // The mode is taken from the hardware bit and not from the stored LinkSettings, so it shows what
  // is in effect.
  if (_HwxReadMacReg(Handle, BRASK_LOOPBACK_CTRL) & BRASK_LOOPBACK_SWITCH) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Current loopback mode: Switch\n");
    return HWX_LOOPBACK_MODE_SWITCH;
  }
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Current loopback mode: NONE\n");
  return HWX_LOOPBACK_MODE_NONE;
}

void _HwxBraskSetLoopbackMode(HWX_ADAPTER_HANDLE Handle, HWX_LOOPBACK_MODE Mode) {
  const HWX_LOOPBACK_MODE current = _HwxBraskGetLoopbackMode(Handle);
  if (Mode == current) return;
  // The register is read again so that its other bits survive the write: 0x1 becomes 0x5 for
  // switch loopback and 0x1 again for none. A mode other than these two writes nothing.
  const UINT32 control = _HwxReadMacReg(Handle, BRASK_LOOPBACK_CTRL);
  if (Mode == HWX_LOOPBACK_MODE_SWITCH) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Setting loopback mode to: Switch\n");
    hwxdev::HwxWriteMacRegister32(Handle, BRASK_LOOPBACK_CTRL, control | BRASK_LOOPBACK_SWITCH);
  } else if (Mode == HWX_LOOPBACK_MODE_NONE) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Setting loopback mode to: NONE\n");
    hwxdev::HwxWriteMacRegister32(Handle, BRASK_LOOPBACK_CTRL, control & ~BRASK_LOOPBACK_SWITCH);
  }
}

// Settings a check refuses (result 1) are not stored: the adapter keeps the
// settings it had.
HWX_STATUS _HwxBraskResetLink(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings,
                              HWX_LINK_STATE* State) {
  // Works on a local copy, so Settings may point at the adapter's own LinkSettings. A null
  // Settings applies again what HwxGetLinkSettings returns.
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(Handle);
  HWX_LINK_SETTINGS wanted{};
  if (Settings != nullptr) {
    wanted = *Settings;
    if (Settings != &adapter->LinkSettings) TraceSettings(wanted);
  } else {
    hwxdev::HwxGetLinkSettings(Handle, &wanted);
  }
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // Speeds are checked for a reset without loopback; with a loopback mode set, the wanted settings
  // are stored unchecked.
  if (wanted.LoopbackMode == HWX_LOOPBACK_MODE_NONE) status = CheckSpeeds(Handle, wanted);
  if (status == HWX_STATUS_SUCCESS) {
    adapter->LinkSettings = wanted;
    // Must come before the state is read below, because the reported loopback mode comes from the
    // register written here.
    _HwxBraskSetLoopbackMode(Handle, wanted.LoopbackMode);
  }
  // Filled in after a refusal too, so the caller then sees the link that is still in effect.
  if (State != nullptr) hwxdev::HwxGetLinkState(Handle, State);
  return status;
}

// ---------------------------------------------------------------------------
// Offloads and the packet context.

HWX_STATUS _HwxBraskInitOffloadCapabilities(HWX_ADAPTER_HANDLE Handle) {
  // Replaces the whole mask. _HwxBraskIsRscCapable reads this field, so its answer depends on this
  // call having been made.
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

// Compares the wanted mask with the current mode and acts on the difference. With 0x3 current and
// 0x6 wanted, 0x4 is turned on and 0x1 off, while 0x2 is left alone. The enabled mask itself is
// not stored here.
HWX_STATUS _HwxBraskSetOffloadMode(HWX_ADAPTER_HANDLE Handle, HWX_OFFLOAD_CAPABILITIES Mask) {
  const UINT32 current = hwxdev::HwxGetOffloadMode(Handle);
  const UINT32 on = Mask & ~current;
  const UINT32 off = current & ~Mask;
  HWX_STATUS status = HWX_STATUS_FEATURE_NOT_SUPPORTED;
  if (on != 0) {
    // Descriptor offloads need no register write, as _HwxBraskSetupHwOffloadInDesc applies them
    // per packet. The RSS test comes second so that the result of programming the hardware
    // replaces this one.
    if (on & kDescriptorOffloads) status = HWX_STATUS_SUCCESS;
    if (on & HWX_OFFLOAD_RSS) status = _HwxBraskSetupRss(Handle, TRUE);
  }
  if (off != 0) {
    // Runs after the turn-on step, so when bits change both ways the status of the turn-off is the
    // one returned if it sets one.
    if (off & HWX_OFFLOAD_RSS)
      status = _HwxBraskSetupRss(Handle, FALSE);
    else if (off & kDescriptorOffloads)
      status = HWX_STATUS_SUCCESS;
  }
  return status;
}

// Relies on _HwxBraskUpdatePacketContextInfo having stored the context of the packet being sent.
// Flags are ORed into the descriptor, so the caller must start from one whose flags hold nothing
// stale.
HWX_STATUS _HwxBraskSetupHwOffloadInDesc(HWX_ADAPTER_HANDLE Handle, UINT32,
                                         brask_tx_desc* Descriptor) {
  if (Descriptor == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(Handle);
  const UINT32 enabled = adapter->OffloadInfo.EnabledOffload;
  const HWX_PACKET_CONTEXT_INFO& context = adapter->PacketContextInfo;
  const bool tcp = (context.PacketType & kPacketTcp) != 0;
  // Segmentation is tried before plain checksums because its flags include them. A TCP packet that
  // fails the limits below is refused and does not fall back to the checksum case.
  if ((enabled & (HWX_OFFLOAD_TSO | HWX_OFFLOAD_RSC)) && tcp) {
    // Widened to 32 bits before adding. A plain TCP over IPv4 packet gives 14 + 20 + 20 = 54,
    // which becomes hdrlen.
    const UINT32 headers = UINT32{context.MacLength} + context.IpHeaderLength + context.L4HeaderLength;
    // Checked before the first write, so a refused descriptor is unchanged.
    if (headers > kMaxHeaders || context.Mss <= kMinMss) return HWX_STATUS_INVALID_PARAMETER;
    Descriptor->flags |= kDescriptorSegmentation;
    Descriptor->hdrlen = static_cast<UINT8>(headers);
    Descriptor->mss = static_cast<UINT16>(context.Mss);
    return HWX_STATUS_SUCCESS;
  }
  // One match is enough, and the three kinds share a single flag: a UDP packet over IPv4 gets it
  // even when the IPv4 offload alone is enabled.
  if (((enabled & HWX_OFFLOAD_TCP_TX_CHECKSUM) && tcp) ||
      ((enabled & HWX_OFFLOAD_UDP_TX_CHECKSUM) && (context.PacketType & kPacketUdp)) ||
      ((enabled & HWX_OFFLOAD_IPV4_TX_CHECKSUM) && (context.PacketType & kPacketIp))) {
    Descriptor->flags |= kDescriptorChecksum;
    return HWX_STATUS_SUCCESS;
  }
  // Nothing was put in the descriptor. That is fine with RSS enabled, which works from registers;
  // otherwise the caller learns that no offload applied.
  return (enabled & HWX_OFFLOAD_RSS) ? HWX_STATUS_SUCCESS : HWX_STATUS_INVALID_PARAMETER;
}

HWX_STATUS _HwxBraskUpdatePacketContextInfo(HWX_ADAPTER_HANDLE Handle,
                                            HWX_PACKET_CONTEXT_INFO* PacketContextInfo) {
  HWX_PACKET_CONTEXT_INFO& stored = _HwxHandleToStructurePtr(Handle)->PacketContextInfo;
  // Must be compared before the next line overwrites the stored context.
  const bool changed = !SameContext(stored, *PacketContextInfo);
  stored = *PacketContextInfo;
  // Set when a field other than the packet type, payload length or this flag differs. When none
  // does, the flag keeps the value the caller passed in.
  if (changed) stored.UpdatedContext = TRUE;
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// RSS and VLAN filtering.

HWX_STATUS _HwxBraskSetupRss(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  // The control register is the switch: the key and the table keep their contents while RSS is
  // off, and the enable path writes them anew.
  if (!Enable) {
    hwxdev::HwxWriteMacRegister32(Handle, BRASK_RSS_CTRL, 0);
    return HWX_STATUS_SUCCESS;
  }
  for (UINT32 index = 0; index < BRASK_RSS_QUEUE_SETUP_COUNT; ++index)
    hwxdev::HwxWriteMacRegister32(Handle, BRASK_RSS_QUEUE_SETUP + index, BRASK_RSS_QUEUE_SETUP_ON);
  for (UINT32 index = 0; index < BRASK_RSS_KEY_COUNT; ++index) {
    UINT32 word = 0;
    // Copied bytewise because the key is a byte array with no promise of 32-bit alignment. Ten
    // words use its first 40 bytes, so the key must be at least that long.
    std::memcpy(&word, &HwxRssRandomKey[4 * index], sizeof(word));
    hwxdev::HwxWriteMacRegister32(Handle, BRASK_RSS_KEY + index, word);
  }
  hwxdev::HwxWriteMacRegister32(Handle, BRASK_RSS_CTRL, BRASK_RSS_CTRL_ON);
  // The identity table: entry i sends to queue i.
  for (UINT32 entry = 0; entry < BRASK_RSS_RETA_ENTRIES; entry += 4) {
    // The lowest entry goes in the low byte: entry 8 gives 0x0B0A0908, written to register 2.
    const UINT32 word = entry | (entry + 1) << 8 | (entry + 2) << 16 | (entry + 3) << 24;
    hwxdev::HwxWriteMacRegister32(Handle, BRASK_RSS_RETA + entry / 4, word);
  }
  return HWX_STATUS_SUCCESS;
}

UINT32 _HwxBraskGetQueueFromRDTable(HWX_ADAPTER_HANDLE Handle, UINT32 Index) {
  // The mask keeps the read inside the 32 registers. Index 133 becomes 5: register 1, byte 1,
  // which the identity table maps to queue 5.
  const UINT32 word = _HwxReadMacReg(Handle, BRASK_RSS_RETA + ((Index & 0x7F) >> 2));
  return (word >> (8 * (Index & 3))) & 0xFF;
}

HWX_STATUS _HwxBraskSetupVlanFiltering(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  // Filtering cannot be turned off through this call; the refusal comes before a register is
  // touched.
  if (!Enable) return HWX_STATUS_INVALID_PARAMETER;
  for (UINT32 word = 0; word < BRASK_VLAN_TABLE_WORDS; ++word)
    hwxdev::HwxWriteMacRegister32(Handle, BRASK_VLAN_TABLE + word, kAllVlans);
  // Punches two holes in the filled table, so the order matters: VLANs 32-63 here and 4064-4095 in
  // the last word. The latter range includes 4095, which IEEE 802.1Q reserves.
  hwxdev::HwxWriteMacRegister32(Handle, BRASK_VLAN_TABLE + 1, 0);
  hwxdev::HwxWriteMacRegister32(Handle, BRASK_VLAN_TABLE + BRASK_VLAN_TABLE_WORDS - 1, 0);
  return HWX_STATUS_SUCCESS;
}

// VlanId must be below 4096, as a larger one reads beyond this 128-word table. VLAN 100 is bit 4
// of word 3; VLAN 40 is bit 8 of word 1 and reads as disabled after _HwxBraskSetupVlanFiltering.
BOOLEAN _HwxBraskIsVlanIdEnabled(HWX_ADAPTER_HANDLE Handle, UINT32 VlanId) {
  const BOOLEAN enabled =
      (_HwxReadMacReg(Handle, BRASK_VLAN_TABLE + VlanId / 32) >> (VlanId & 31)) & 1;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Checking if Vlan: %d is enabled: %s\n", VlanId,
                      enabled ? "TRUE" : "FALSE");
  return enabled;
}

// ---------------------------------------------------------------------------
// Statistics.

HWX_STATUS _HwxBraskGetAdapterStatistics(HWX_ADAPTER_HANDLE Handle, void* Buffer,
                                         UINT32 BufferSizeInBytes) {
  // Tested first, so a short buffer costs no statistics update. A larger one is accepted, and the
  // bytes past the structure are left untouched.
  if (BufferSizeInBytes < sizeof(brask_hw_stats)) return HWX_STATUS_NOT_ENOUGH_SPACE;
  // Brings HwStats up to date before the copy, which would otherwise return the figures of the
  // previous update.
  _HwxBraskUpdateTxRxStatistics(Handle, TRUE, TRUE);
  std::memcpy(Buffer, &_HwxBraskInterface(Handle)->HwStats, sizeof(brask_hw_stats));
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxBraskClearAdapterStatistics(HWX_ADAPTER_HANDLE Handle) {
  HWX_BRASK_INTERFACE* brask = _HwxBraskInterface(Handle);
  brask->HwStats = brask_hw_stats{};
  // Follows the clearing because it is handed the same record; clearing afterwards would wipe
  // whatever it stores there.
  brask_rebind_hw_stats(&brask->Shared, &brask->HwStats);
  return HWX_STATUS_SUCCESS;
}
