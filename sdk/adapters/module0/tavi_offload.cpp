// The 1G family's receive switches, receive-address entries and per-packet
// transmit offload descriptors (tavi_offload.h).
#include "module0/tavi_offload.h"

#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxtxrx.h"
#include "hwxdiax_i.h"
#include "module0/gorv_T121_regs.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_mac.h"
#include "module0/tavi_i.h"
#include "module0/tavi_queues_i.h"
#include "module0/tavi_regs.h"
#include "module0/tavi_timesync.h"

using namespace tavi_queues;
namespace {

// Entries 0 to 15 lie in the first register block; from entry 16 on they are in the extended
// block, counted from 0 again.
constexpr UINT32 kLowerEntries = 16;

// The VLAN table's pattern when filtering goes on: all IDs but 32-63, and
// of 4064-4095 the odd ones.
constexpr UINT32 kVlanWords = 128;
constexpr UINT32 kVlanAll = 0xFFFFFFFF;
constexpr UINT32 kVlanRejectedWord = 1;
// Each word covers 32 IDs, so word 127 starts at ID 127 x 32 = 4064.
constexpr UINT32 kVlanLastWord = 127;
constexpr UINT32 kVlanLastPattern = 0xAAAAAAAA;

// The receive-address high word: valid bit and the pool field.
constexpr UINT32 kAddressValid = 1u << 31;
constexpr unsigned kPoolShift = 18;
// Eight bits wide, so the field occupies bits 25:18 of the high word.
constexpr UINT32 kPoolField = 0xFF;

// Pool classification in MRQC: bits 1:0 on JSH6, 2:0 elsewhere.
constexpr UINT32 kMrqcJsh6Field = 0x3;
constexpr UINT32 kMrqcJsh6Pools = 0x2;
constexpr UINT32 kMrqcField = 0x7;
constexpr UINT32 kMrqcPools = 0x3;

// The T122's two-priority packet buffers.
constexpr UINT32 kDceTxBuffers = 0x00140014;
// Each value holds two equal sizes in its 16-bit halves: 0x14 is 20 and 0x20 is 32, the kilobyte
// figures in the traces.
constexpr UINT32 kDceRxBuffers = 0x00200020;
constexpr UINT32 kDceTraceMask = 0x18;
constexpr UINT32 kUserPriorities = 2;
constexpr UINT32 kDceSecondQueue = 8;

// Transmit descriptors' fields.
constexpr UINT32 kInsertFcs = 1u << 25;
constexpr UINT32 kExtendedTso = 1u << 26;
// Or-ed into the data descriptor's dword 2; it sets bits 29, 27, 24 and 20.
constexpr UINT32 kExtendedDataType = 0x29100000;
constexpr UINT32 kContextBit = 1u << 29;
constexpr UINT32 kExtendedL4Tcp = 1u << 24;
constexpr UINT32 kExtendedIpv4 = 1u << 25;
constexpr UINT32 kExtendedSnap = 1u << 30;
// Goes into dword 2 of the advanced data descriptor, while the extended layout uses bit 26 for the
// same purpose.
constexpr UINT32 kAdvancedTso = 1u << 31;
constexpr unsigned kPayLengthShift = 14;
constexpr UINT32 kAdvancedContextType = 0x00200000 | kContextBit;  // bits 23:20 = 0010b
constexpr UINT32 kAdvancedIpv4 = 1u << 10;
constexpr UINT32 kAdvancedTcp = 1u << 11;
constexpr UINT32 kAdvancedSctp = 1u << 12;
constexpr UINT32 kAdvancedSnap = 1u << 9;
// The same bit number as kAdvancedIpv4 but in another place: this one belongs in dword 3 of the
// data descriptor, the other in dword 2 of the context.
constexpr UINT32 kIpSecData = 1u << 10;
constexpr UINT32 kIpSecEsp = 1u << 13;
constexpr UINT32 kIpSecEncrypt = 1u << 14;
// The same value as kAdvancedContextType. The IPsec and CM tag builders or it in, so it changes
// nothing in a context that the checksum builder has already typed.
constexpr UINT32 kAdvancedContextMarker = 0x20200000;
constexpr UINT32 kT122MacSecData = 1u << 18;
constexpr UINT32 kChipsetMacSecData = 1u << 28;
constexpr UINT32 kTimestampData = 1u << 19;
// Belongs in dword 3 of the data descriptor, whereas kTimestampData belongs in dword 2.
constexpr UINT32 kOlderTimestampData = 1u << 4;
constexpr UINT32 kCmTagData = 1u << 7;
constexpr UINT32 kContextTraceMask = 0x20;
constexpr UINT32 kDataTraceMask = 0x38;
constexpr UINT32 kChecksumTraceMask = 0x100000;
// The packet-context kinds the checksum builders serve.
constexpr UINT32 kChecksumOffloads = 0x202005;
// These four are bits of PacketType and can be combined: an IPv4 packet with TCP has 0x11.
constexpr UINT16 kPacketIpv4 = 0x1;
constexpr UINT16 kPacketIpv4Options = 0x2;
constexpr UINT16 kPacketTcp = 0x10;
constexpr UINT16 kPacketSctp = 0x20;
// From here on the values are plain numbers, compared for equality with L4PacketType, IpPacketType
// and the IPsec protocol. They must not be mixed with the PacketType bits above.
constexpr UINT16 kL4Tcp = 1;
constexpr UINT16 kL4Sctp = 2;
constexpr UINT16 kIpv4 = 1;
constexpr UINT32 kProtocolAh = 1;
constexpr UINT32 kProtocolEsp = 2;

bool IsChipset(HWX_ADAPTER_HANDLE handle) { return HwxTaviIsChipsetLan(MacType(handle)); }
void Write(HWX_ADAPTER_HANDLE handle, UINT32 reg, UINT32 value) {
  hwxdev::HwxWriteMacRegister32(handle, reg, value);
}
void SetOrClear(HWX_ADAPTER_HANDLE handle, UINT32 reg, UINT32 bits, bool set) {
  if (set)
    SetBits(handle, reg, bits);
  else
    ClearBits(handle, reg, bits);
}
// Has no failure path; the status exists so that the public switches can return it directly.
HWX_STATUS SetChecksumBit(HWX_ADAPTER_HANDLE handle, UINT32 bit, bool on) {
  SetOrClear(handle, TAVI_RX_CHECKSUM, bit, on);
  return HWX_STATUS_SUCCESS;
}
HWX_OFFLOAD_CAPABILITIES Enabled(HWX_ADAPTER_HANDLE handle) {
  return Adapter(handle)->OffloadInfo.EnabledOffload;
}
// True when at least one of the bits is set, not when all are. Rows and tests that name several
// features rely on this.
bool Has(HWX_OFFLOAD_CAPABILITIES set, UINT32 bits) { return (set & bits) != 0; }

// ---------------------------------------------------------------------------
// The offload switch: one row per feature, in the order it is switched.

using Switch = HWX_STATUS (*)(HWX_ADAPTER_HANDLE, bool on, HWX_OFFLOAD_CAPABILITIES requested);
struct SwitchRow {
  // A row with two bits counts as wanted or held when either is set.
  UINT32 bits;
  Switch run;
};

HWX_STATUS SwitchTso(HWX_ADAPTER_HANDLE handle, bool on, HWX_OFFLOAD_CAPABILITIES) {
  // Switching off writes nothing, so the segmentation bit stays set in the transmit control
  // register. The descriptors carry the per-packet choice.
  return on ? _HwxTaviEnableTsoOffloadMode(handle) : HWX_STATUS_SUCCESS;
}
// TCP and UDP share one register bit, so the pair is switched together. It goes off only when
// neither is requested any more.
HWX_STATUS SwitchTcpUdp(HWX_ADAPTER_HANDLE handle, bool on, HWX_OFFLOAD_CAPABILITIES) {
  return on ? _HwxTaviEnableTcpUdpRxChecksumOffloadMode(handle)
            : _HwxTaviDisableTcpUdpRxChecksumOffloadMode(handle);
}
HWX_STATUS SwitchIpv4(HWX_ADAPTER_HANDLE handle, bool on, HWX_OFFLOAD_CAPABILITIES) {
  return on ? _HwxTaviEnableIpVer4RxChecksumOffloadMode(handle)
            : _HwxTaviDisableIpVer4RxChecksumOffloadMode(handle);
}
HWX_STATUS SwitchIpv6(HWX_ADAPTER_HANDLE handle, bool on, HWX_OFFLOAD_CAPABILITIES) {
  return on ? _HwxTaviEnableIpVer6RxChecksumOffloadMode(handle)
            : _HwxTaviDisableIpVer6RxChecksumOffloadMode(handle);
}
HWX_STATUS SwitchSctp(HWX_ADAPTER_HANDLE handle, bool on, HWX_OFFLOAD_CAPABILITIES) {
  HwxMaskedDebugPrint(kChecksumTraceMask, "Checksum offload mode enabled\n");
  return on ? _HwxTaviEnableSctpRxChecksumOffloadMode(handle)
            : _HwxTaviDisableSctpRxChecksumOffloadMode(handle);
}
HWX_STATUS SwitchMacSec(HWX_ADAPTER_HANDLE handle, bool on, HWX_OFFLOAD_CAPABILITIES) {
  return _HwxTaviSetupMacSecOffload(handle, FALSE, on ? TRUE : FALSE);
}
HWX_STATUS SwitchIpSec(HWX_ADAPTER_HANDLE handle, bool on, HWX_OFFLOAD_CAPABILITIES requested) {
  // The test uses the requested set, not the current one, so asking for both features at once
  // refuses IPsec. Switching off is not refused.
  if (on && Has(requested, HWX_OFFLOAD_MACSEC)) return HWX_STATUS_FEATURE_NOT_SUPPORTED;
  return _HwxTaviSetupIpSecOffload(handle, FALSE, on ? TRUE : FALSE);
}
HWX_STATUS SwitchTimesync(HWX_ADAPTER_HANDLE handle, bool on, HWX_OFFLOAD_CAPABILITIES) {
  return _HwxTaviSetupTimesyncOffload(handle, FALSE, on ? TRUE : FALSE);
}
HWX_STATUS SwitchCmTag(HWX_ADAPTER_HANDLE handle, bool on, HWX_OFFLOAD_CAPABILITIES) {
  return _HwxTaviSetupCmTagOffload(handle, on ? TRUE : FALSE);
}
HWX_STATUS SwitchRss(HWX_ADAPTER_HANDLE handle, bool on, HWX_OFFLOAD_CAPABILITIES) {
  return _HwxTaviSetupRss(handle, on ? TRUE : FALSE);
}
HWX_STATUS SwitchTuple(HWX_ADAPTER_HANDLE handle, bool on, HWX_OFFLOAD_CAPABILITIES) {
  return _HwxTaviSetupTupleFilters(handle, on ? TRUE : FALSE);
}

// Each of the two passes in _HwxTaviSetOffloadMode goes through the rows in this order, so MACsec
// is handled before IPsec.
constexpr SwitchRow kSwitches[] = {
    {HWX_OFFLOAD_TSO, SwitchTso},
    {HWX_OFFLOAD_TCP_RX_CHECKSUM | HWX_OFFLOAD_UDP_RX_CHECKSUM, SwitchTcpUdp},
    {HWX_OFFLOAD_IPV4_RX_CHECKSUM, SwitchIpv4},
    {HWX_OFFLOAD_IPV6_RX_CHECKSUM, SwitchIpv6},
    {HWX_OFFLOAD_SCTP_RX_CHECKSUM, SwitchSctp},
    {HWX_OFFLOAD_MACSEC, SwitchMacSec},
    {HWX_OFFLOAD_IPSEC, SwitchIpSec},
    {HWX_OFFLOAD_TIMESYNC, SwitchTimesync},
    {HWX_OFFLOAD_CMTAG, SwitchCmTag},
    {HWX_OFFLOAD_RSS, SwitchRss},
    {HWX_OFFLOAD_5TUPLE | HWX_OFFLOAD_TUPLE, SwitchTuple},
};

// ---------------------------------------------------------------------------
// Receive-address entries.

UINT32 AddressLow(UINT32 entry) {
  // An entry takes eight bytes: the low word here and the high word four bytes on. Entry 17 is at
  // GORV_RAL_EXT + 8.
  return entry < kLowerEntries ? GORV_RAL + 8 * entry
                               : GORV_RAL_EXT + 8 * (entry - kLowerEntries);
}

// The pool field as the type keeps it: a number up to T121's successor
// types, one bit per pool after.
UINT64 PoolOf(HWX_MAC_TYPE type, UINT32 high) {
  const UINT32 field = (high >> kPoolShift) & kPoolField;
  // Older types keep the pool number itself in the field.
  if (type < HWX_MAC_TYPE_TAVI_T122) return field;
  UINT64 pool = 0;
  // The highest set bit wins: a field of 0x04 gives pool 2, and so does 0x06. An empty field gives
  // 0, the same answer as pool 0.
  for (UINT32 bit = 0; bit < 8; ++bit)
    if (field >> bit & 1) pool = bit;
  return pool;
}

// The pool bits of entry i under classification, 0 where the type has
// none.
UINT32 ClassifiedPool(HWX_MAC_TYPE type, UINT32 entry, UINT32 pools) {
  // Spreads the entries over the pools in turn. The divisor must not be 0; the caller starts it at
  // 1 and the pool table's counts are at least 1.
  const UINT32 pool = entry % pools;
  // These types store the pool as a number: entry 6 with 4 pools gives pool 2, or 0x80000 once
  // shifted.
  if (type == HWX_MAC_TYPE_TAVI_JSH6 || type == HWX_MAC_TYPE_TAVI_T121) return pool << kPoolShift;
  // Later types use one bit per pool: entry 10 with 8 pools gives pool 2, so bit 20 is set.
  if (type > HWX_MAC_TYPE_TAVI_T121) return 1u << (kPoolShift + pool);
  return 0;
}

// ---------------------------------------------------------------------------
// Descriptors.

UINT32& Dword(HWX_GENERIC_DESCRIPTOR* d, unsigned n) {
  // Returns a reference, so callers can assign to or or into the descriptor itself. Dwords count
  // from the low end, and any n above 2 selects the last one.
  switch (n) {
    case 0:
      return d->LowPart.LowDword;
    case 1:
      return d->LowPart.HighDword;
    case 2:
      return d->HighPart.LowDword;
    default:
      return d->HighPart.HighDword;
  }
}

void TraceDescriptor(UINT32 mask, const CHAR* format, const HWX_GENERIC_DESCRIPTOR* d) {
  // The high dword of each half comes first, so the format strings must list it before the low
  // one.
  HwxMaskedDebugPrint(mask, format, d->LowPart.HighDword, d->LowPart.LowDword,
                      d->HighPart.HighDword, d->HighPart.LowDword);
}

// The advanced context's dword 0: the IP header length's low byte in bits
// 8:0, the MAC header length from bit 9.
UINT32 AdvancedLengths(const HWX_PACKET_CONTEXT_INFO& p) {
  // A MAC header of 14 bytes and an IP header of 20 give 14 x 512 + 20, which is 0x1C14.
  return (p.IpHeaderLength & 0xFF) | static_cast<UINT32>(p.MacLength) << 9;
}

// Whether the packet context fits the enabled checksum offloads.
bool ChecksumApplies(HWX_OFFLOAD_CAPABILITIES e, UINT16 p) {
  // A packet type of 0 means that no packet has been described, so there is nothing to offload.
  if (!Has(e, kChecksumOffloads) || p == 0) return false;
  // Each enabled offload must fit the packet; one misfit rejects it. With TCP and IPv4 checksums
  // on, packet type 0x10 fails for want of an IPv4 bit, while 0x11 passes these tests.
  if (Has(e, HWX_OFFLOAD_TSO | HWX_OFFLOAD_TCP_TX_CHECKSUM) && (p & kPacketTcp) == 0) return false;
  // A TCP packet is accepted here too, so that TCP traffic still passes while the SCTP offload is
  // enabled.
  if (Has(e, HWX_OFFLOAD_SCTP_TX_CHECKSUM) && (p & (kPacketTcp | kPacketSctp)) == 0) return false;
  if (Has(e, HWX_OFFLOAD_IPV4_TX_CHECKSUM) && (p & (kPacketIpv4 | kPacketIpv4Options)) == 0)
    return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// The offload switch.

HWX_STATUS _HwxTaviSetOffloadMode(HWX_ADAPTER_HANDLE Handle,
                                  HWX_OFFLOAD_CAPABILITIES EnableOffloadMode) {
  if (MacType(Handle) < HWX_MAC_TYPE_TAVI_T111) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "The adapter does not support this feature\n");
    return HWX_STATUS_FEATURE_NOT_SUPPORTED;
  }
  // Read once before any switch runs, so both passes compare with the same starting set.
  const HWX_OFFLOAD_CAPABILITIES current = hwxdev::HwxGetOffloadMode(Handle);
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // The first pass switches on what is new and the second switches off what is no longer wanted.
  // Going from TSO and RSS to RSS and MACsec switches MACsec on, then TSO off, and leaves RSS
  // alone.
  for (const bool on : {true, false})
    for (const SwitchRow& row : kSwitches) {
      const bool wanted = Has(EnableOffloadMode, row.bits);
      const bool held = Has(current, row.bits);
      // The whole request goes along because the IPsec switch has to see whether MACsec is asked
      // for. A failing row does not stop the rows after it.
      if (on && wanted && !held) status = row.run(Handle, true, EnableOffloadMode);
      if (!on && !wanted && held) status = row.run(Handle, false, EnableOffloadMode);
    }
  // The status of the last switch that ran, or success when nothing had to change.
  return status;
}

HWX_STATUS _HwxTaviEnableIpVer4RxChecksumOffloadMode(HWX_ADAPTER_HANDLE Handle) {
  return SetChecksumBit(Handle, TAVI_RX_CSUM_IPV4, true);
}
HWX_STATUS _HwxTaviDisableIpVer4RxChecksumOffloadMode(HWX_ADAPTER_HANDLE Handle) {
  return SetChecksumBit(Handle, TAVI_RX_CSUM_IPV4, false);
}
HWX_STATUS _HwxTaviEnableIpVer6RxChecksumOffloadMode(HWX_ADAPTER_HANDLE Handle) {
  return SetChecksumBit(Handle, TAVI_RX_CSUM_IPV6, true);
}
HWX_STATUS _HwxTaviDisableIpVer6RxChecksumOffloadMode(HWX_ADAPTER_HANDLE Handle) {
  return SetChecksumBit(Handle, TAVI_RX_CSUM_IPV6, false);
}
HWX_STATUS _HwxTaviEnableTcpUdpRxChecksumOffloadMode(HWX_ADAPTER_HANDLE Handle) {
  return SetChecksumBit(Handle, TAVI_RX_CSUM_TCP_UDP, true);
}
HWX_STATUS _HwxTaviDisableTcpUdpRxChecksumOffloadMode(HWX_ADAPTER_HANDLE Handle) {
  return SetChecksumBit(Handle, TAVI_RX_CSUM_TCP_UDP, false);
}
HWX_STATUS _HwxTaviEnableSctpRxChecksumOffloadMode(HWX_ADAPTER_HANDLE Handle) {
  return SetChecksumBit(Handle, TAVI_RX_CSUM_SCTP, true);
}
HWX_STATUS _HwxTaviDisableSctpRxChecksumOffloadMode(HWX_ADAPTER_HANDLE Handle) {
  return SetChecksumBit(Handle, TAVI_RX_CSUM_SCTP, false);
}
HWX_STATUS _HwxTaviEnableTsoOffloadMode(HWX_ADAPTER_HANDLE Handle) {
  // Sets the bit for the whole port. The extended and advanced descriptor builders then mark the
  // single packets.
  SetBits(Handle, GORV_TCTL, TAVI_TCTL_SEGMENTATION);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Promiscuous modes, bad packets, VLAN filtering.

HWX_STATUS _HwxTaviSetPromiscuousMode(HWX_ADAPTER_HANDLE Handle, HWX_PROMISCUOUS_MODE Mode) {
  // All three bits are cleared first, so a mode of 0 switches everything off. Mode 5 accepts
  // broadcast and all unicast but not all multicast. The register is written once, with the final
  // value.
  UINT32 rctl = ReadRegister(Handle, GORV_RCTL) &
                ~(TAVI_RCTL_UNICAST_PROMISCUOUS | GORV_RCTL_MPE | GORV_RCTL_BAM);
  if (Mode & 0x4) rctl |= GORV_RCTL_BAM;
  if (Mode & 0x2) rctl |= GORV_RCTL_MPE;
  if (Mode & 0x1) rctl |= TAVI_RCTL_UNICAST_PROMISCUOUS;
  Write(Handle, GORV_RCTL, rctl);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviSetStoreBadPacket(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  SetOrClear(Handle, GORV_RCTL, GORV_RCTL_SBP, Enable != FALSE);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviSetupVlanFiltering(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  gorv_hw* hw = _HwxTaviSharedCode(Handle);
  const bool chipset = IsChipset(Handle);
  // The filter bit is cleared before the table. The other way round, a filter still running would
  // meet an empty table and drop every VLAN.
  if (Enable == FALSE) {
    ClearBits(Handle, GORV_CTRL, GORV_CTRL_VME);
    if (!chipset) ClearBits(Handle, GORV_RCTL, TAVI_RCTL_VLAN_FILTER);
    gorv_clear_vfta(hw);
    return HWX_STATUS_SUCCESS;
  }
  SetBits(Handle, GORV_CTRL, GORV_CTRL_VME);
  // The chipset parts get just the control bit; neither the filter bit nor the table is set for
  // them.
  if (chipset) return HWX_STATUS_SUCCESS;
  // One write turns the filter on and the canonical check off.
  Write(Handle, GORV_RCTL,
        (ReadRegister(Handle, GORV_RCTL) | TAVI_RCTL_VLAN_FILTER) & ~TAVI_RCTL_CANONICAL_CHECK);
  // Fills the complete table, so earlier settings of single IDs are lost.
  for (UINT32 word = 0; word < kVlanWords; ++word) {
    UINT32 value = kVlanAll;
    if (word == kVlanRejectedWord) value = 0;
    if (word == kVlanLastWord) value = kVlanLastPattern;
    gorv_write_vfta_generic(hw, word, value);
  }
  return HWX_STATUS_SUCCESS;
}

BOOLEAN _HwxTaviIsVlanIdEnabled(HWX_ADAPTER_HANDLE Handle, UINT32 VlanId) {
  // Matches the setup, which puts no filter table in place on these parts.
  if (IsChipset(Handle)) return TRUE;
  // The upper seven bits of the ID choose the word and the lower five the bit. ID 100 is bit 4 of
  // word 3, at GORV_VFTA + 12. The mask keeps the index within 128 words.
  UINT32 reg = GORV_VFTA + 4 * ((VlanId >> 5) & 0x7F);
  // The T103 has this register at another address, so the offset is translated before the read.
  if (_HwxTaviSharedCode(Handle)->mac.type == gorv_T103) reg = _HwxT103TranslateMacRegister(reg);
  return (ReadRegister(Handle, reg) >> (VlanId & 0x1F) & 1) != 0 ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------
// Receive-address entries and pools.

HWX_STATUS _HwxTaviGetRarEntry(HWX_ADAPTER_HANDLE Handle, UINT32 RarEntryOffset,
                               UINT8* MacAddress, UINT64* Vind, BOOLEAN* Av) {
  // An entry beyond the part's count returns 1 and leaves the caller's outputs untouched.
  if (RarEntryOffset >= hwxdev::HwxGetNumberOfRarEntries(Handle)) return 1;
  const UINT32 lowReg = AddressLow(RarEntryOffset);
  const UINT32 low = ReadRegister(Handle, lowReg);
  const UINT32 high = ReadRegister(Handle, lowReg + 4);
  // The address is stored lowest byte first: a low word of 0x33221100 gives the bytes 00, 11, 22,
  // 33. The last two bytes come from the low half of the high word.
  for (unsigned i = 0; i < 4; ++i) MacAddress[i] = static_cast<UINT8>(low >> (8 * i));
  for (unsigned i = 0; i < 2; ++i) MacAddress[4 + i] = static_cast<UINT8>(high >> (8 * i));
  *Vind = PoolOf(MacType(Handle), high);
  *Av = (high & kAddressValid) != 0 ? TRUE : FALSE;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviSetHwMacAddressPacketClassification(HWX_ADAPTER_HANDLE Handle,
                                                       BOOLEAN Enable) {
  const HWX_MAC_TYPE type = MacType(Handle);
  const bool jsh6 = type == HWX_MAC_TYPE_TAVI_JSH6;
  const UINT32 field = jsh6 ? kMrqcJsh6Field : kMrqcField;
  if (Enable == FALSE) {
    // Only the mode field is cleared. The pool and valid bits that an earlier enable put into the
    // entries stay there.
    ClearBits(Handle, TAVI_MRQC, field);
    return HWX_STATUS_SUCCESS;
  }
  // The old field is masked out first, because or-ing alone could combine two modes.
  Write(Handle, TAVI_MRQC,
        (ReadRegister(Handle, TAVI_MRQC) & ~field) | (jsh6 ? kMrqcJsh6Pools : kMrqcPools));
  if (!jsh6) Write(Handle, GORV_VT_CTL, 0);
  // The two null arguments are allowed: the callee fills just the outputs it is given.
  UINT32 pools = 1;
  _HwxTaviGetNoOfQpartPoolsSupported(Handle, &pools, nullptr, nullptr);
  const UINT32 entries = hwxdev::HwxGetNumberOfRarEntries(Handle);
  // Goes through every entry, also those with no address set, and marks each one valid.
  for (UINT32 entry = 0; entry < entries; ++entry) {
    const UINT32 highReg = AddressLow(entry) + 4;
    // The bits are or-ed in, so pool bits that an entry already had remain beside the new ones.
    Write(Handle, highReg,
          ReadRegister(Handle, highReg) | kAddressValid | ClassifiedPool(type, entry, pools));
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviGetNoOfQpartPoolsSupported(HWX_ADAPTER_HANDLE Handle, UINT32* Pools,
                                              UINT32* QueuesPerPool,
                                              BOOLEAN* ContiguousQueuesInPool) {
  // The range includes both ends and depends on the order of the MAC types, like the other range
  // tables of this family.
  struct PoolRow {
    HWX_MAC_TYPE first;
    HWX_MAC_TYPE last;
    UINT32 pools;
    UINT32 queuesPerPool;
    BOOLEAN contiguous;
  };
  constexpr PoolRow kPools[] = {
      {HWX_MAC_TYPE_TAVI_JSH6, HWX_MAC_TYPE_TAVI_JSH6, 2, 2, FALSE},
      {HWX_MAC_TYPE_TAVI_T121, HWX_MAC_TYPE_TAVI_T121, 4, 1, TRUE},
      {HWX_MAC_TYPE_TAVI_T122, HWX_MAC_TYPE_TAVI_T122, 8, 2, FALSE},
      {HWX_MAC_TYPE_TAVI_T123, HWX_MAC_TYPE_TAVI_T125, 8, 1, TRUE},
  };
  // Used for types that no row covers: one pool with one queue, which is also what a part without
  // pools amounts to.
  PoolRow row = {0, 0, 1, 1, TRUE};
  const HWX_MAC_TYPE type = MacType(Handle);
  for (const PoolRow& candidate : kPools)
    if (type >= candidate.first && type <= candidate.last) row = candidate;
  // Each output is optional, so callers can ask for the pool count alone.
  if (Pools != nullptr) *Pools = row.pools;
  if (QueuesPerPool != nullptr) *QueuesPerPool = row.queuesPerPool;
  if (ContiguousQueuesInPool != nullptr) *ContiguousQueuesInPool = row.contiguous;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviSetHwDceArbiterConfiguration(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable,
                                                UINT32* NumberOfUserPriorities) {
  // Reported before the type is checked, so the caller gets 2 even when the arbiter is not
  // switched on.
  if (NumberOfUserPriorities != nullptr) *NumberOfUserPriorities = kUserPriorities;
  // Switching off, and asking for it on another type, both free the receive resources and go back
  // to queue 0 in each direction. Both report success.
  if (Enable != TRUE || MacType(Handle) != HWX_MAC_TYPE_TAVI_T122) {
    hwxdev::HwxFreeReceiveResources(Handle);
    hwxdev::HwxSetCurrentTxQueue(Handle, 0);
    hwxdev::HwxSetCurrentRxQueue(Handle, 0);
    return HWX_STATUS_SUCCESS;
  }
  HwxMaskedDebugPrint(kDceTraceMask, "Setting TX FIFO size to 2 buffers of 20K\n");
  // The sizes are written before the DCE bits are set, so the split buffers are in place when the
  // mode starts.
  Write(Handle, GORV_QAV_BUFFER_SIZES, kDceTxBuffers);
  HwxMaskedDebugPrint(kDceTraceMask, "Setting RX FIFO size to 2 buffers of 32K\n");
  Write(Handle, TAVI_RX_PACKET_BUFFER_SIZE, kDceRxBuffers);
  SetBits(Handle, GORV_CTRL_EXT, TAVI_CTRL_EXT_DCE);
  SetBits(Handle, TAVI_MRQC, TAVI_MRQC_DCE);
  // The per-packet offload works on queues with advanced descriptors only, so both directions are
  // set to that type.
  hwxdev::HwxSetTxDescriptorType(Handle, HWX_DESC_ADVANCED);
  hwxdev::HwxSetRxDescriptorType(Handle, HWX_DESC_ADVANCED);
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // Selects queue 0 and then queue 8 for each direction. Queue 8 is therefore current on return,
  // and the status is that of its receive selection.
  for (const UINT32 queue : {0u, kDceSecondQueue}) {
    hwxdev::HwxSetCurrentTxQueue(Handle, queue);
    status = hwxdev::HwxSetCurrentRxQueue(Handle, queue);
  }
  return status;
}

// ---------------------------------------------------------------------------
// Per-packet transmit offload.

HWX_STATUS _HwxTaviSetupHwOffloadInDesc(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                        HWX_GENERIC_DESCRIPTOR* DataDescriptor,
                                        HWX_GENERIC_DESCRIPTOR* ContextDescriptor,
                                        BOOLEAN* ContextDescUsed) {
  const GORV_TX_CONTROL_STRUCT* queue = _HwxTaviTxQueue(Handle, Queue);
  // An unknown queue, or one with another descriptor type, is not an error. Success is returned
  // with both descriptors and the flag untouched.
  if (queue == nullptr || queue->DescriptorType != HWX_DESC_ADVANCED) return HWX_STATUS_SUCCESS;
  HWX_ADAPTER_STRUCTURE* adapter = Adapter(Handle);
  const HWX_OFFLOAD_CAPABILITIES e = adapter->OffloadInfo.EnabledOffload;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // Runs first because it assigns whole context dwords; the IPsec and CM tag steps after it add
  // their bits to dword 2 and would lose them if it came later.
  if (ChecksumApplies(e, adapter->PacketContextInfo.PacketType))
    status = _HwxTaviSetupTxOffloadInDesc(Handle, Queue, DataDescriptor, ContextDescriptor,
                                          ContextDescUsed);
  // MACsec is preferred: while it is enabled for transmit, the IPsec step is not reached. It marks
  // the data descriptor and uses no context.
  if (Has(e, HWX_OFFLOAD_MACSEC) && adapter->MacSecInfo.EnableTxMacSec != 0) {
    *ContextDescUsed = FALSE;
    status = _HwxTaviSetupMacSecInDesc(Handle, Queue, DataDescriptor, ContextDescriptor);
  } else if (Has(e, HWX_OFFLOAD_IPSEC)) {
    status = _HwxTaviSetupIpSecInDesc(Handle, Queue, DataDescriptor, ContextDescriptor);
    // The flag is raised only on success, so on other parts an IPsec step that is not implemented
    // does not claim the context descriptor.
    if (status == HWX_STATUS_SUCCESS) *ContextDescUsed = TRUE;
  }
  if (Has(e, HWX_OFFLOAD_TIMESYNC)) {
    *ContextDescUsed = FALSE;
    status = _HwxTaviSetupTimeSyncInDesc(Handle, Queue, DataDescriptor, ContextDescriptor);
  }
  if (Has(e, HWX_OFFLOAD_CMTAG)) {
    // Comes after the time stamp step, so a CM tag can raise the flag that step lowered.
    status = _HwxTaviSetupCmTagOffloadInDesc(Handle, Queue, DataDescriptor, ContextDescriptor);
    if (status == HWX_STATUS_SUCCESS) *ContextDescUsed = TRUE;
  }
  // Each step overwrites the status, so this is the result of the last one that ran.
  return status;
}

HWX_STATUS _HwxTaviSetupTxOffloadInDesc(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                        HWX_GENERIC_DESCRIPTOR* DataDescriptor,
                                        HWX_GENERIC_DESCRIPTOR* ContextDescriptor,
                                        BOOLEAN* ContextDescUsed) {
  const HWX_MAC_TYPE type = MacType(Handle);
  // The advanced builder sets the flag itself, because it can work without a context descriptor.
  // The extended one fills a context in every successful call, so the flag is set here for it.
  if (IsAdvancedGeneration(type))
    return _HwxTaviSetupAdvDescTxOffload(Handle, Queue, DataDescriptor, ContextDescriptor,
                                         ContextDescUsed);
  if (!IsExtendedGeneration(type)) return HWX_STATUS_NOT_IMPLEMENTED;
  const HWX_STATUS status =
      _HwxTaviSetupExtDescTxOffload(Handle, Queue, DataDescriptor, ContextDescriptor);
  if (status == HWX_STATUS_SUCCESS) *ContextDescUsed = TRUE;
  return status;
}

HWX_STATUS _HwxTaviSetupExtDescTxOffload(HWX_ADAPTER_HANDLE Handle, UINT32,
                                         HWX_GENERIC_DESCRIPTOR* DataDescriptor,
                                         HWX_GENERIC_DESCRIPTOR* ContextDescriptor) {
  if (!IsExtendedGeneration(MacType(Handle))) return HWX_STATUS_NOT_IMPLEMENTED;
  const HWX_OFFLOAD_CAPABILITIES e = Enabled(Handle);
  const bool tso = Has(e, HWX_OFFLOAD_TSO);
  const HWX_PACKET_CONTEXT_INFO& p = Adapter(Handle)->PacketContextInfo;
  // A reference into the data descriptor; or-ing keeps what the caller has already put there, such
  // as a length.
  UINT32& command = Dword(DataDescriptor, 2);
  command |= kInsertFcs | (tso ? kExtendedTso : 0) | kExtendedDataType;
  // Bit 8 is set in either case; bit 9 is added for TCP checksum or segmentation.
  const UINT32 options = Has(e, HWX_OFFLOAD_TSO | HWX_OFFLOAD_TCP_TX_CHECKSUM) ? 0x03 : 0x01;
  Dword(DataDescriptor, 3) |= options << 8;

  // The checksum start, the checksum's position and the last header byte, all counted from the
  // start of the frame. A 14-byte MAC header, checksum offset 10 and a 20-byte IP header give 14,
  // 24 and 33, so 0x0021180E. The end is inclusive, hence the minus 1.
  Dword(ContextDescriptor, 0) = static_cast<UINT32>(p.MacLength & 0xFF) |
                                ((p.MacLength + p.Ipv4ChecksumOffset) & 0xFF) << 8 |
                                ((p.MacLength + p.IpHeaderLength - 1) & 0xFFFF) << 16;
  // The start goes in the low byte and the offset in the next: 34 and 50 give 0x3222. The upper
  // half is 0.
  Dword(ContextDescriptor, 1) = (p.TcpChecksumStart & 0xFF) | (p.TcpChecksumOffset & 0xFF) << 8;
  UINT32 context = kContextBit;
  if (p.L4PacketType == kL4Tcp) context |= kExtendedL4Tcp;
  if (p.IpPacketType == kIpv4) context |= kExtendedIpv4;
  if (tso) {
    // The payload length is or-ed in without a mask, so it must stay below bit 24, where the flags
    // begin.
    context |= kExtendedTso | p.PayLength;
    if (p.SnapIndication == TRUE) context |= kExtendedSnap;
    // Counts all three headers, unlike the advanced layout: 14 + 20 + 20 is 54, or 0x36. With an
    // MSS of 1460 the dword becomes 0x05B43600.
    const UINT32 header = (p.MacLength + p.IpHeaderLength + p.L4HeaderLength) & 0xFF;
    Dword(ContextDescriptor, 3) = header << 8 | (p.Mss & 0xFFFF) << 16;
  }
  // Assigned, not or-ed, so earlier contents of this dword are dropped. Dword 3 is written for
  // segmentation only and otherwise keeps what the caller left.
  Dword(ContextDescriptor, 2) = context;
  TraceDescriptor(kContextTraceMask, "Context Desc: Lower: 0x%08x'%08x  Upper: 0x%08x'%08x\n",
                  ContextDescriptor);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviSetupAdvDescTxOffload(HWX_ADAPTER_HANDLE Handle, UINT32,
                                         HWX_GENERIC_DESCRIPTOR* DataDescriptor,
                                         HWX_GENERIC_DESCRIPTOR* ContextDescriptor,
                                         BOOLEAN* ContextDescUsed) {
  if (!IsAdvancedGeneration(MacType(Handle))) return HWX_STATUS_NOT_IMPLEMENTED;
  *ContextDescUsed = FALSE;
  const HWX_OFFLOAD_CAPABILITIES e = Enabled(Handle);
  const bool tso = Has(e, HWX_OFFLOAD_TSO);
  const HWX_PACKET_CONTEXT_INFO& p = Adapter(Handle)->PacketContextInfo;
  Dword(DataDescriptor, 2) |= kInsertFcs;
  // Bit 9 is set in either case; bit 8 is added when one of the three features is enabled. The
  // extended layout has bit 8 as its constant one.
  const UINT32 options =
      Has(e, HWX_OFFLOAD_IPV4_TX_CHECKSUM | HWX_OFFLOAD_TCP_TX_CHECKSUM | HWX_OFFLOAD_TSO) ? 0x03
                                                                                          : 0x02;
  Dword(DataDescriptor, 3) |= options << 8;
  if (tso) {
    Dword(DataDescriptor, 2) |= kAdvancedTso;
    // The length starts at bit 14: 1000 bytes give 0xFA0000. It is or-ed in, so that field must be
    // 0 on entry or two lengths would mix.
    Dword(DataDescriptor, 3) |= static_cast<UINT32>(p.PayLength) << kPayLengthShift;
  }
  TraceDescriptor(kDataTraceMask, "\nDataDesc: LowPart: %08X, %08X\t HighPart: %08X, %08X\n",
                  DataDescriptor);
  // A null context is allowed: the data descriptor is complete by now, and the flag stays FALSE.
  if (ContextDescriptor == nullptr) return HWX_STATUS_SUCCESS;
  *ContextDescUsed = TRUE;
  Dword(ContextDescriptor, 0) = AdvancedLengths(p);
  // The context is built from scratch, so bits left from an earlier packet do not survive in this
  // dword.
  UINT32 context = kAdvancedContextType;
  if (p.IpPacketType == kIpv4) context |= kAdvancedIpv4;
  if (p.L4PacketType == kL4Tcp) context |= kAdvancedTcp;
  if (p.L4PacketType == kL4Sctp) context |= kAdvancedSctp;
  if (tso) {
    if (p.SnapIndication == TRUE) context |= kAdvancedSnap;
    // Only the L4 header is counted here, since the other two lengths are in dword 0. A 20-byte
    // header and an MSS of 1460 give 0x05B41400.
    Dword(ContextDescriptor, 3) = (p.L4HeaderLength & 0xFF) << 8 | (p.Mss & 0xFFFF) << 16;
  }
  Dword(ContextDescriptor, 2) = context;
  TraceDescriptor(kDataTraceMask, "\nContextDesc: LowPart: %08X, %08X\t HighPart: %08X, %08X\n",
                  ContextDescriptor);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviSetupIpSecInDesc(HWX_ADAPTER_HANDLE Handle, UINT32,
                                    HWX_GENERIC_DESCRIPTOR* DataDescriptor,
                                    HWX_GENERIC_DESCRIPTOR* ContextDescriptor) {
  // Both descriptors are needed, because the packet is marked in one and described in the other.
  if (DataDescriptor == nullptr || ContextDescriptor == nullptr) return 1;
  if (MacType(Handle) != HWX_MAC_TYPE_TAVI_T122) return HWX_STATUS_NOT_IMPLEMENTED;
  const HWX_PACKET_CONTEXT_INFO& p = Adapter(Handle)->PacketContextInfo;
  Dword(DataDescriptor, 3) |= kIpSecData;
  // Starts from the present contents, so the type and protocol bits set by the checksum step are
  // kept.
  UINT32 context = Dword(ContextDescriptor, 2) | kAdvancedContextMarker;
  if (p.IpPacketType == kIpv4) context |= kAdvancedIpv4;
  if (p.L4PacketType == kL4Tcp) context |= kAdvancedTcp;
  Dword(ContextDescriptor, 0) = AdvancedLengths(p);
  HWX_IPSEC_SA_INFO sa{};
  // The call does two things: it fills sa, whose protocol is tested below, and returns the value
  // that goes into dword 1. The arguments must therefore be used in this order.
  Dword(ContextDescriptor, 1) |= _HwxGetCurrentIpSecSa(Handle, &sa);
  context |= p.EspTrailerLength;
  // Both bits are cleared first because the dword was taken over from before and could still hold
  // another packet's choice.
  context &= ~(kIpSecEsp | kIpSecEncrypt);
  // ESP sets bits 13 and 14. AH sets neither encryption nor the ESP mark through this line; the
  // next one gives it bit 13 alone.
  if (sa.ProtocolType == kProtocolEsp) context |= kIpSecEsp | kIpSecEncrypt;
  if (sa.ProtocolType == kProtocolAh) context |= kIpSecEsp;
  Dword(ContextDescriptor, 2) = context;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviSetupMacSecInDesc(HWX_ADAPTER_HANDLE Handle, UINT32,
                                     HWX_GENERIC_DESCRIPTOR* DataDescriptor,
                                     HWX_GENERIC_DESCRIPTOR*) {
  const HWX_MAC_TYPE type = MacType(Handle);
  // The mark is in dword 2 for both groups, at bit 18 on the T122 and bit 28 on the chipset parts.
  // Other types are refused before the descriptor is changed.
  if (type == HWX_MAC_TYPE_TAVI_T122)
    Dword(DataDescriptor, 2) |= kT122MacSecData;
  else if ((type >= HWX_MAC_TYPE_TAVI_JSH6 && type <= HWX_MAC_TYPE_TAVI_VNQ_WKR) ||
           type == HWX_MAC_TYPE_TAVI_VNQ_WKS)
    Dword(DataDescriptor, 2) |= kChipsetMacSecData;
  else
    return HWX_STATUS_NOT_IMPLEMENTED;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_DESCRIPTOR, "Tx Desc: ");
  _HwxDebugPrintDescriptor(DataDescriptor, 0);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviSetupTimeSyncInDesc(HWX_ADAPTER_HANDLE Handle, UINT32,
                                       HWX_GENERIC_DESCRIPTOR* DataDescriptor,
                                       HWX_GENERIC_DESCRIPTOR*) {
  const HWX_MAC_TYPE type = MacType(Handle);
  // The newer types take the mark in dword 2; JSH6 and T114 take it in dword 3. Other types leave
  // the descriptor as it was.
  if (type >= HWX_MAC_TYPE_TAVI_T122)
    Dword(DataDescriptor, 2) |= kTimestampData;
  else if (type == HWX_MAC_TYPE_TAVI_JSH6 || type == HWX_MAC_TYPE_TAVI_T114)
    Dword(DataDescriptor, 3) |= kOlderTimestampData;
  else
    return HWX_STATUS_NOT_IMPLEMENTED;
  TraceDescriptor(kContextTraceMask, "Timesync Tx Desc - Lower: 0x%08x'%08x  Upper: 0x%08x'%08x\n",
                  DataDescriptor);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviSetupCmTagOffloadInDesc(HWX_ADAPTER_HANDLE Handle, UINT32,
                                           HWX_GENERIC_DESCRIPTOR* DataDescriptor,
                                           HWX_GENERIC_DESCRIPTOR* ContextDescriptor) {
  // The context may be null. This comes before the type check, so a context that is given gets the
  // marker even on parts that then answer not implemented.
  if (ContextDescriptor != nullptr) Dword(ContextDescriptor, 2) |= kAdvancedContextMarker;
  if (MacType(Handle) != HWX_MAC_TYPE_TAVI_T122) return HWX_STATUS_NOT_IMPLEMENTED;
  // The mark in the data descriptor is made on the T122 only, after the check.
  Dword(DataDescriptor, 3) |= kCmTagData;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_DESCRIPTOR, "Tx Desc: ");
  _HwxDebugPrintDescriptor(DataDescriptor, 0);
  return HWX_STATUS_SUCCESS;
}
