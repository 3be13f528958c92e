// The 10G family's offload capabilities and defaults, the tag headers, the
// CM tag, double VLAN, the VXLAN port, the DCB arbiters, the RSC capability
// and the packet context.
#include "module3/merx_offload_caps.h"

#include <array>
#include <cstdlib>
#include <span>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxtxrx.h"
#include "module3/merx_filters.h"
#include "module3/merx_i.h"
#include "module3/merx_regs.h"
#include "module3/merx_security.h"
#include "module3/merx_timesync.h"
#include "module3/merx_txrx.h"
#include "module3/module3.h"

namespace {

// The highest library MAC type of a physical function of the family.
constexpr HWX_MAC_TYPE kLastPhysicalFunctionType = 0x30063;

// Supported offloads by generation: T311's set; T312 and later add MACsec,
// IPsec, full time sync, RSC, 5-tuple, CM tag, SCTP checksums, FCoE CRC,
// RSS, Pathmark and tuple filters; the revision-2 T312 adds the CTS and SIA
// headers, T315 CTS layer 2 and SIA.
constexpr UINT32 kT311Offloads = 0x0010205D;
// Holds every bit of the T311 set (0x0010205D), so moving from T311 to a later type only adds
// offloads.
constexpr UINT32 kT312Offloads = 0x0FFFE05D;
// The T312 set with bits 28 to 30 added: 0x0FFFE05D | 0x70000000.
constexpr UINT32 kT312Revision2Offloads = 0x7FFFE05D;
// The T312 set with bits 28 and 30 added, so against the revision-2 set only bit 29 is missing.
constexpr UINT32 kT315Offloads = 0x5FFFE05D;
// Compared with the hardware's revision_id for the T312 type alone; other types never look at the
// revision.
constexpr UINT8 kTagHeaderRevision = 2;

UINT32 Read(HWX_ADAPTER_HANDLE handle, UINT32 offset) { return _HwxReadMacReg(handle, offset); }
HWX_STATUS Write(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT32 value) {
  return hwxdev::HwxWriteMacRegister32(handle, offset, value);
}
// The reference is to the adapter's own structure, not a copy, so what is stored through it is
// seen by each later call on the same handle.
HWX_ADAPTER_STRUCTURE& Adapter(HWX_ADAPTER_HANDLE handle) {
  return *_HwxHandleToStructurePtr(handle);
}

// ---------------------------------------------------------------------------
// Offload defaults: each step for an offload the port supports, in order.

struct OffloadDefault {
  UINT32 Offload;
  HWX_STATUS (*Setup)(HWX_ADAPTER_HANDLE);
};
// The loop in _HwxMerxInitOffloadDefaults walks this table from the top, so moving a row changes
// the order in which the set-ups reach the hardware.
constexpr std::array<OffloadDefault, 5> kOffloadDefaults = {{
    {HWX_OFFLOAD_TSO, _HwxSetupTsoDefaults},
    {HWX_OFFLOAD_MACSEC, _HwxMerxSetupMacSecDefaults},
    {HWX_OFFLOAD_IPSEC, _HwxSetupIpSecDefaults},
    {HWX_OFFLOAD_TUPLE, _HwxMerxSetupTupleDefaults},
    {HWX_OFFLOAD_TIMESYNC, _HwxMerxSetupTimeSyncDefaults},
}};

// ---------------------------------------------------------------------------
// Tag headers.

// Where a header's words stand and where its fields are reported.
struct TagHeader {
  HWX_OFFLOAD_CAPABILITIES Offload;
  UINT32 Low;
  UINT32 High;
  // Only the shift of this mask is reported, not the word it belongs to: the field lies in the low
  // word for CTS layer 2 and SIA, but in the high word for CTS layer 3.
  merx_field_mask Skip;
  bool HasFlags;  // the GRE and nibble flags (SIA)
};
constexpr std::array<TagHeader, 3> kTagHeaders = {{
    {HWX_OFFLOAD_CTS_L2, MERX_CTS_L2_LOW, MERX_CTS_L2_HIGH, MERX_CTS_L2_SKIP, false},
    {HWX_OFFLOAD_CTS_L3, MERX_CTS_L3_LOW, MERX_CTS_L3_HIGH, MERX_CTS_L3_SKIP, false},
    {HWX_OFFLOAD_SIA, MERX_SIA_LOW, MERX_SIA_HIGH, MERX_SIA_SKIP, true},
}};
// The high words switched off first, in this order.
constexpr std::array<UINT32, 3> kTagHeaderSwitches = {MERX_CTS_L2_HIGH, MERX_CTS_L3_HIGH,
                                                      MERX_SIA_HIGH};

// Compares the whole value, so a request that combines two headers matches no row and gives
// nullptr. _HwxMerxEnableCtsSiaHeader tests single bits instead and does accept combinations. The
// pointer refers to the constant table and stays valid for the whole run.
const TagHeader* TagHeaderOf(HWX_OFFLOAD_CAPABILITIES offload) {
  for (const TagHeader& header : kTagHeaders)
    if (header.Offload == offload) return &header;
  return nullptr;
}

// The value is worked out before the pointer is tested, so a register read passed as the argument
// takes place even when the caller gave no output.
void SetIfGiven(UINT32* output, UINT32 value) {
  if (output != nullptr) *output = value;
}

// A draw of the C library's generator in 0 .. count - 1.
UINT32 Draw(UINT32 count) { return static_cast<UINT32>(std::rand()) % count; }

// The test headers: a random skip count (and for SIA random flags), the
// low word first, then the high word that switches the header on.
void SetUpCtsL2Header(HWX_ADAPTER_HANDLE handle) {
  Write(handle, MERX_CTS_L2_LOW, merx_prep_field(Draw(30) + 2, MERX_CTS_L2_SKIP));  // skip 2 .. 31
  Write(handle, MERX_CTS_L2_HIGH, MERX_CTS_L2_HIGH_TEST);
}
void SetUpCtsL3Header(HWX_ADAPTER_HANDLE handle) {
  // Draw(15) gives 0 to 14, and adding 1 keeps the skip count from being 0.
  const UINT32 skip = Draw(15) + 1;  // 1 .. 15
  Write(handle, MERX_CTS_L3_LOW, MERX_CTS_L3_LOW_TEST);
  // The skip count shares the high word with the switch-on value, so both go out in one write
  // after the low word is in place.
  Write(handle, MERX_CTS_L3_HIGH,
        merx_prep_field(skip, MERX_CTS_L3_SKIP) | MERX_CTS_L3_HIGH_TEST | MERX_TAG_HEADER_ON);
}
void SetUpSiaHeader(HWX_ADAPTER_HANDLE handle) {
  // Draw(28) gives 0 to 27, so a draw of 0 becomes a skip of 2 and a draw of 27 becomes 29.
  const UINT32 skip = Draw(28) + 2;  // 2 .. 29
  const UINT32 gre = Draw(2);
  const UINT32 nibble = Draw(2);
  Write(handle, MERX_SIA_LOW,
        merx_prep_field(skip, MERX_SIA_SKIP) | merx_prep_field(gre, MERX_SIA_GRE) |
            merx_prep_field(nibble, MERX_SIA_NIBBLE));
  // Comes last so that the skip count and both flags are already in the low word when the header
  // is switched on.
  Write(handle, MERX_SIA_HIGH, MERX_TAG_HEADER_ON);
}

struct TestHeader {
  // Tested as a bit of the request, so a request may hold other offloads as well.
  UINT32 Offload;
  void (*SetUp)(HWX_ADAPTER_HANDLE);
};
// Tried in this order; the first the request holds is set up.
constexpr std::array<TestHeader, 3> kTestHeaders = {{
    {HWX_OFFLOAD_CTS_L2, SetUpCtsL2Header},
    {HWX_OFFLOAD_CTS_L3, SetUpCtsL3Header},
    {HWX_OFFLOAD_SIA, SetUpSiaHeader},
}};

// ---------------------------------------------------------------------------
// DCB arbiters.

constexpr UINT32 kUserPriorities = 8;
using PriorityQueues = std::array<UINT32, kUserPriorities>;

// User priority i to traffic class i, three bits each.
constexpr UINT32 UserPriorityMap() {
  UINT32 map = 0;
  // Priority 0 adds nothing, 1 adds 0x8, 2 adds 0x80 and 3 adds 0x600, which makes 0x688;
  // priorities 4 to 7 add 0x4000, 0x28000, 0x180000 and 0xE00000, which gives 0x00FAC688.
  for (UINT32 i = 0; i < kUserPriorities; ++i) map |= i << (3 * i);
  return map;
}
static_assert(UserPriorityMap() == 0x00FAC688);

// A change to some bits of a register. A mask of 0 in Set or Clear means there is nothing to do on
// that side, and Apply then leaves out the call.
struct BitChange {
  UINT32 Offset;
  UINT32 Set;
  UINT32 Clear;
};
// Unlike BitChange this replaces the whole register, so Value must hold every bit that is to
// remain set.
struct RegisterWrite {
  UINT32 Offset;
  UINT32 Value;
};

// What one generation's arbiter changes: bits right after the packet
// buffers are split, the queue of each user priority, and writes after the
// queues (enabling) or after the bits (disabling).
struct DcbArbiter {
  // The spans only refer to the constant arrays and own nothing, so an array used here needs
  // static storage.
  std::span<const BitChange> EnableBits;
  // Indexed by user priority, with the queue number as the value. Priority 5 on T312 has transmit
  // queue 8 * 5 + 64 = 104 and receive queue 16 * 5 = 80; on T311 they are 20 and 40.
  PriorityQueues TxQueues;
  PriorityQueues RxQueues;
  std::span<const RegisterWrite> EnableWrites;
  std::span<const BitChange> DisableBits;
  std::span<const RegisterWrite> DisableWrites;
};

constexpr BitChange kT312EnableBits[] = {
    {MERX_RTRPCS, 0, MERX_RTRPCS_ARBDIS},
    {MERX_MRQC, MERX_MRQC_DCB, 0},
    {MERX_MTQC, MERX_MTQC_DCB, 0},
};
constexpr RegisterWrite kT312EnableWrites[] = {
    {MERX_RTRUP2TC, UserPriorityMap()},
    {MERX_RTTUP2TC, UserPriorityMap()},
};
constexpr BitChange kT312DisableBits[] = {{MERX_RTRPCS, MERX_RTRPCS_ARBDIS, 0}};
// Zero in all the three-bit fields puts every user priority back on traffic class 0.
constexpr RegisterWrite kT312DisableWrites[] = {{MERX_RTRUP2TC, 0}, {MERX_RTTUP2TC, 0}};

constexpr BitChange kT311EnableBits[] = {
    {MERX_FCCFG, 0, MERX_FCCFG_ARBDIS_T311},
    {MERX_RUPPBMR_T311, MERX_RUPPBMR_T311_ON, 0},
};
// The mirror of kT311EnableBits: what is cleared there is set here and the other way round, so a
// bit added to one table belongs in the other too.
constexpr BitChange kT311DisableBits[] = {
    {MERX_FCCFG, MERX_FCCFG_ARBDIS_T311, 0},
    {MERX_RUPPBMR_T311, 0, MERX_RUPPBMR_T311_ON},
};

// T312 and later: transmit queues 32i for priorities 0-1, 16i + 32 for 2-3,
// 8i + 64 for 4-7; receive queues 16i.
constexpr DcbArbiter kT312Arbiter = {
    kT312EnableBits,
    {0, 32, 64, 80, 96, 104, 112, 120},
    {0, 16, 32, 48, 64, 80, 96, 112},
    kT312EnableWrites,
    kT312DisableBits,
    kT312DisableWrites,
};
// T311: transmit queues 4i, receive queues 8i.
constexpr DcbArbiter kT311Arbiter = {
    kT311EnableBits,
    {0, 4, 8, 12, 16, 20, 24, 28},
    {0, 8, 16, 24, 32, 40, 48, 56},
    {},
    kT311DisableBits,
    {},
};

// Entries are applied in table order, and within one entry Set goes before Clear, so a bit named
// in both would end up cleared.
void Apply(HWX_ADAPTER_HANDLE handle, std::span<const BitChange> changes) {
  for (const BitChange& change : changes) {
    if (change.Set != 0) _HwxMerxSetRegBits(handle, change.Offset, change.Set);
    if (change.Clear != 0) _HwxMerxClearRegBits(handle, change.Offset, change.Clear);
  }
}
void Apply(HWX_ADAPTER_HANDLE handle, std::span<const RegisterWrite> writes) {
  for (const RegisterWrite& write : writes) Write(handle, write.Offset, write.Value);
}

// Splits the packet buffers into eight, applies the generation's bits, chooses the descriptor
// formats, sets up one queue pair for each priority and writes the priority maps last, once their
// queues have been set. The answer is the status of the receive queue of priority 7, the last one
// the loop sets.
HWX_STATUS EnableDcb(HWX_ADAPTER_HANDLE handle, const DcbArbiter& arbiter) {
  _HwxMerxSetNumberOfTxPB(handle, MERX_TX_8_FIFO);
  _HwxMerxSetNumberOfRxPB(handle, MERX_RX_8_FIFO);
  Apply(handle, arbiter.EnableBits);
  // The two directions differ on purpose in this mode: transmit queues use the legacy format,
  // receive queues the advanced one.
  hwxdev::HwxSetTxDescriptorType(handle, HWX_DESC_LEGACY);
  hwxdev::HwxSetRxDescriptorType(handle, HWX_DESC_ADVANCED);
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  for (UINT32 priority = 0; priority < kUserPriorities; ++priority) {
    hwxdev::HwxSetCurrentTxQueue(handle, arbiter.TxQueues[priority]);
    status = hwxdev::HwxSetCurrentRxQueue(handle, arbiter.RxQueues[priority]);
  }
  Apply(handle, arbiter.EnableWrites);
  return status;
}

// Goes back to a single packet buffer in each direction before the arbiter bits and maps are
// reset, then releases the receive resources and returns to queue 0.
HWX_STATUS DisableDcb(HWX_ADAPTER_HANDLE handle, const DcbArbiter& arbiter) {
  _HwxMerxSetNumberOfTxPB(handle, MERX_TX_SINGLE_FIFO);
  _HwxMerxSetNumberOfRxPB(handle, MERX_RX_SINGLE_FIFO);
  Apply(handle, arbiter.DisableBits);
  Apply(handle, arbiter.DisableWrites);
  hwxdev::HwxFreeReceiveResources(handle);
  // Enabling ends with the queues of priority 7 selected, for example 120 and 112 on T312, so both
  // directions are moved back to queue 0 here.
  hwxdev::HwxSetCurrentTxQueue(handle, 0);
  hwxdev::HwxSetCurrentRxQueue(handle, 0);
  return HWX_STATUS_SUCCESS;
}

// Shared by both generations, which differ only in the table they pass. The priority count of 8 is
// stored whether the arbiter goes on or off, and the pointer is not tested, so it must be valid.
// Any nonzero enable counts as on.
HWX_STATUS SetDcbArbiter(HWX_ADAPTER_HANDLE handle, const DcbArbiter& arbiter, BOOLEAN enable,
                         UINT32* priorities) {
  *priorities = kUserPriorities;
  return enable ? EnableDcb(handle, arbiter) : DisableDcb(handle, arbiter);
}

}  // namespace

// ---------------------------------------------------------------------------
// Capabilities and defaults.

HWX_STATUS _HwxMerxInitializeOffloadCapabilities(HWX_ADAPTER_HANDLE Handle) {
  HWX_ADAPTER_STRUCTURE& adapter = Adapter(Handle);
  const HWX_MAC_TYPE type = adapter.HwxMacType;
  UINT32 supported = kT312Offloads;
  // The range test comes first, so a type above the last physical function, such as 0x30064, gets
  // the smaller T311 set although it is numerically later. Types inside the range that match
  // neither branch below keep the plain T312 set, as does a T312 of another revision.
  if (type < HWX_MAC_TYPE_MERX_T312 || type > kLastPhysicalFunctionType)
    supported = kT311Offloads;
  else if (type == HWX_MAC_TYPE_MERX_T312 && _HwxMerxHw(Handle)->revision_id == kTagHeaderRevision)
    supported = kT312Revision2Offloads;
  else if (type == HWX_MAC_TYPE_MERX_T315)
    supported = kT315Offloads;
  // _HwxMerxIsRscCapable reads this field, so the capabilities must be initialized before it is
  // asked.
  adapter.OffloadInfo.SupportedOffload = static_cast<HWX_OFFLOAD_CAPABILITIES>(supported);
  return HWX_STATUS_SUCCESS;
}

// A step's status is not looked at, so the steps after it run whatever it returned.
void _HwxMerxInitOffloadDefaults(HWX_ADAPTER_HANDLE Handle) {
  for (const OffloadDefault& step : kOffloadDefaults)
    if (hwxdev::HwxIsOffloadCapable(Handle, step.Offload)) step.Setup(Handle);
}

BOOLEAN _HwxMerxIsRscCapable(HWX_ADAPTER_HANDLE Handle) {
  // The comparison turns the masked bit into 0 or 1, so the result does not depend on where the
  // bit stands in the mask.
  return (Adapter(Handle).OffloadInfo.SupportedOffload & HWX_OFFLOAD_RSC) != 0;
}

// ---------------------------------------------------------------------------
// Double VLAN and the VXLAN port.

HWX_STATUS _HwxMerxEnableDoubleVlanTag(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  // Both registers are read before either is written; the values serve for the test below and as
  // the base of the writes, which keeps their other bits.
  const UINT32 vlan = Read(Handle, MERX_DMATXCTL);
  const UINT32 control = Read(Handle, MERX_CTRL_EXT);
  const BOOLEAN vlanSet = (vlan & MERX_DMATXCTL_GDV) != 0;
  const BOOLEAN controlSet = (control & MERX_CTRL_EXT_EXTENDED_VLAN) != 0;
  // Double VLAN counts as on only when both bits are set and as off only when both are clear. With
  // just one of them set neither test returns, and both registers are written, which brings them
  // into step.
  if (Enable && vlanSet && controlSet) return HWX_STATUS_SUCCESS;
  if (!Enable && !vlanSet && !controlSet) return HWX_STATUS_SUCCESS;
  Write(Handle, MERX_DMATXCTL, Enable ? vlan | MERX_DMATXCTL_GDV : vlan & ~MERX_DMATXCTL_GDV);
  Write(Handle, MERX_CTRL_EXT,
        Enable ? control | MERX_CTRL_EXT_EXTENDED_VLAN : control & ~MERX_CTRL_EXT_EXTENDED_VLAN);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxT315ConfigureVxlanUdpPort(HWX_ADAPTER_HANDLE Handle, UINT16 Port) {
  // The port is widened to 32 bits and replaces the whole register, so the upper 16 bits are
  // written as 0.
  return Write(Handle, MERX_VXLANCTRL, Port);
}

// ---------------------------------------------------------------------------
// Tag headers.

HWX_STATUS _HwxMerxUpdateSiaHeaderInfo(HWX_ADAPTER_HANDLE Handle, UINT32 LowRegVal,
                                       UINT32 HighRegVal) {
  const UINT32 low = Read(Handle, MERX_SIA_LOW);
  const UINT32 high = Read(Handle, MERX_SIA_HIGH);
  // Each word is written only when it differs, the low one first as in the header set-up. The high
  // word goes out exactly as given, so HighRegVal must itself carry the switch-on value if the
  // header is to stay on.
  if (LowRegVal != low) Write(Handle, MERX_SIA_LOW, LowRegVal);
  if (HighRegVal != high) Write(Handle, MERX_SIA_HIGH, HighRegVal);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxGetCtsSiaHeaderInfo(HWX_ADAPTER_HANDLE Handle, HWX_OFFLOAD_CAPABILITIES Offload,
                                       UINT32* LowRegValue, UINT32* HighRegValue,
                                       UINT32* SkipOffset, UINT32* GreOffset,
                                       UINT32* NibbleOffset) {
  // An offload without a row still succeeds: the two register values become 0 and the three
  // offsets are left untouched.
  const TagHeader* header = TagHeaderOf(Offload);
  if (header == nullptr) {
    SetIfGiven(LowRegValue, 0);
    SetIfGiven(HighRegValue, 0);
    return HWX_STATUS_SUCCESS;
  }
  SetIfGiven(LowRegValue, Read(Handle, header->Low));
  SetIfGiven(HighRegValue, Read(Handle, header->High));
  SetIfGiven(SkipOffset, merx_field_shift(header->Skip));
  // For the CTS headers GreOffset and NibbleOffset are not written, so a caller who reads them
  // must set them beforehand.
  if (header->HasFlags) {
    SetIfGiven(GreOffset, merx_field_shift(MERX_SIA_GRE));
    SetIfGiven(NibbleOffset, merx_field_shift(MERX_SIA_NIBBLE));
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxEnableCtsSiaHeader(HWX_ADAPTER_HANDLE Handle, HWX_OFFLOAD_CAPABILITIES Offload,
                                      BOOLEAN Enable) {
  // All three headers go off first, whatever is requested, so a header left on by an earlier call
  // cannot stay active beside the new one.
  for (UINT32 offset : kTagHeaderSwitches) Write(Handle, offset, MERX_TAG_HEADER_OFF);
  // Compared with TRUE itself, so another nonzero value ends here with every header off.
  if (Enable != TRUE) return HWX_STATUS_SUCCESS;
  for (const TestHeader& header : kTestHeaders) {
    if ((Offload & header.Offload) != 0) {
      header.SetUp(Handle);
      // At most one header is set up: a request with both CTS layer 3 and SIA gets CTS layer 3
      // only.
      break;
    }
  }
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// The CM tag.

HWX_STATUS _HwxMerxSetupCmTagOffload(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  // Up to T311 the CM tag cannot be switched on, but switching it off succeeds because nothing has
  // to change.
  if (Adapter(Handle).HwxMacType <= HWX_MAC_TYPE_MERX_T311)
    return Enable == TRUE ? HWX_STATUS_FEATURE_NOT_SUPPORTED : HWX_STATUS_SUCCESS;
  // Only the bits in MERX_CMTAG_TX_KEPT survive; the rest of the register is rebuilt, with the
  // switch-on value added when enabling and nothing added when disabling.
  const UINT32 kept = Read(Handle, MERX_CMTAG_TX) & MERX_CMTAG_TX_KEPT;
  if (Enable == TRUE) {
    Write(Handle, MERX_CMTAG_TX, kept | MERX_CMTAG_TX_ON);
    _HwxMerxSetRegBits(Handle, MERX_CMTAG_RX, MERX_CMTAG_RX_ON);
  } else {
    Write(Handle, MERX_CMTAG_TX, kept);
  }
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// DCB arbiters.

HWX_STATUS _HwxMerxT311SetHwDcbArbiterConfiguration(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable,
                                                    UINT32* NumberOfUserPriorities) {
  return SetDcbArbiter(Handle, kT311Arbiter, Enable, NumberOfUserPriorities);
}

HWX_STATUS _HwxMerxT312SetHwDcbArbiterConfiguration(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable,
                                                    UINT32* NumberOfUserPriorities) {
  return SetDcbArbiter(Handle, kT312Arbiter, Enable, NumberOfUserPriorities);
}

// ---------------------------------------------------------------------------
// The packet context.

HWX_STATUS _HwxMerxUpdatePacketContextInfo(HWX_ADAPTER_HANDLE Handle,
                                           HWX_PACKET_CONTEXT_INFO* PacketContextInfo) {
  // The pointer is dereferenced without a test, so the caller must pass a valid packet context.
  _HwxStorePacketContext(Handle, *PacketContextInfo);
  return HWX_STATUS_SUCCESS;
}
