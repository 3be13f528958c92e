// The 10G family's offload descriptors, receive offload status and offload
// modes; see merx_offload.h.
#include "module3/merx_offload.h"

#include <span>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxos.h"
#include "module3/merx_filters.h"
#include "module3/merx_i.h"
#include "module3/merx_offload_caps.h"
#include "module3/merx_regs.h"
#include "module3/merx_security.h"
#include "module3/merx_timesync.h"
#include "module3/merx_txrx_path.h"
#include "module3/module3.h"

namespace {

// The generations with the security engines and the receive offload status.
constexpr HWX_MAC_TYPE kLastOffloadType = 0x30063;
// Packet-context kinds (PacketType bits; IpPacketType and L4PacketType).
constexpr UINT16 kPacketIpv4Checksum = 0x3;
constexpr UINT16 kPacketTcp = 0x10;
constexpr UINT16 kPacketUdp = 0x20;
constexpr UINT16 kPacketSctp = 0x30;
constexpr UINT16 kPacketCtsL3 = 0x200;
constexpr UINT16 kPacketGre = 0x800;
// Two bits, either of which marks a tunnel. 0x800 is the GRE bit, so a type with 0x1000 alone
// takes the other tunnel command in SetTunnel.
constexpr UINT16 kPacketTunnel = 0x1800;
// IpPacketType and L4PacketType are compared for equality, unlike the PacketType bits above.
constexpr UINT16 kIpTypeIpv4 = 1;
constexpr UINT16 kL4TypeTcp = 1;
// The current SA's protocol: 1 ESP without encryption, 2 ESP encrypted,
// others AH.
constexpr UINT32 kProtocolEspAuthenticated = 1;
constexpr UINT32 kProtocolEspEncrypted = 2;
// The transmit checksums whose tunnels take the outer-checksum commands.
constexpr UINT32 kTunnelChecksums = HWX_OFFLOAD_IPV4_TX_CHECKSUM | HWX_OFFLOAD_TCP_TX_CHECKSUM |
                                    HWX_OFFLOAD_UDP_TX_CHECKSUM | HWX_OFFLOAD_SCTP_TX_CHECKSUM;
// SCTP is left out because _HwxMerxSetupSctpCrcOffloadInDesc sets its checksum option.
constexpr UINT32 kLayer4Checksums = HWX_OFFLOAD_TCP_TX_CHECKSUM | HWX_OFFLOAD_UDP_TX_CHECKSUM;
// Debug masks: the offload lines, descriptor dumps, the MACsec receive dump.
constexpr UINT32 kOffloadMask = HWX_DEBUG_MASK_TEST_PROGRESS;
constexpr UINT32 kDescriptorMask = HWX_DEBUG_MASK_DESCRIPTOR;
constexpr UINT32 kWiresafeDumpMask = HWX_DEBUG_MASK_TEST_PROGRESS | HWX_DEBUG_MASK_DESCRIPTOR;
// Receive flags of the security engines: processed, the authentication
// error (bit 27), the other error (bit 28).
struct SecurityFlagSet {
  UINT32 Ok;
  UINT32 Authentication;
  UINT32 Other;
};
// The two engines use separate bits, so the results of both checks can be ORed into one status
// word and still be told apart.
constexpr SecurityFlagSet kIpSecFlags{0x10000, 0x20000, 0x40000};
constexpr SecurityFlagSet kMacSecFlags{0x1000, 0x2000, 0x4000};
// Waits after the MAC control's switches.
constexpr UINT32 kSwitchMilliseconds = 10;

// The handle's pointer is used without a test, so callers must pass a valid handle. The reference
// is to the adapter's own structure: a store through it, as for the RSS hash, lasts beyond the
// call.
HWX_ADAPTER_STRUCTURE& Adapter(HWX_ADAPTER_HANDLE handle) {
  return *_HwxHandleToStructurePtr(handle);
}
HWX_MAC_TYPE MacType(HWX_ADAPTER_HANDLE handle) { return Adapter(handle).HwxMacType; }
// Relies on the numeric order of the MAC type codes: whatever compares at or below T311 counts as
// first generation.
bool FirstGeneration(HWX_ADAPTER_HANDLE handle) {
  return MacType(handle) <= HWX_MAC_TYPE_MERX_T311;
}
// A closed range: types above kLastOffloadType are refused just like those before T312. A new type
// has to fall inside it to get receive status and IPsec descriptors.
bool HasOffloadStatus(HWX_ADAPTER_HANDLE handle) {
  const HWX_MAC_TYPE type = MacType(handle);
  return type >= HWX_MAC_TYPE_MERX_T312 && type <= kLastOffloadType;
}

// Dword n (0-3) of a descriptor.
UINT32& Dw(HWX_GENERIC_DESCRIPTOR& d, UINT32 n) {
  // Dwords 0 and 1 are the low part, 2 and 3 the high part, with the even one as the low dword of
  // its part. The result is a reference, so callers change the descriptor in place with |=.
  HWX_DESCRIPTOR_PART& part = n < 2 ? d.LowPart : d.HighPart;
  return n % 2 == 0 ? part.LowDword : part.HighDword;
}
// Unlike a plain |=, this also takes the bit away, which matters where an earlier step has already
// filled the same dword.
UINT32 WithBit(UINT32 value, UINT32 bit, bool set) { return set ? value | bit : value & ~bit; }

void PrintDescriptor(UINT32 mask, const CHAR* title, HWX_GENERIC_DESCRIPTOR& d) {
  HwxMaskedDebugPrint(mask, "%s%08X %08X %08X %08X\n", title, Dw(d, 0), Dw(d, 1), Dw(d, 2),
                      Dw(d, 3));
}

// The context's MAC and IP header lengths (dword 0), each within its field.
void SetHeaderLengths(HWX_GENERIC_DESCRIPTOR& context, const HWX_PACKET_CONTEXT_INFO& packet) {
  // The lengths are ORed in, so the field must be empty or already hold the same values: 0x14 over
  // 0x28 would read as 0x3C. Several steps may call this for one descriptor, because they all use
  // the same packet's lengths.
  Dw(context, 0) |= merx_prep_field(packet.MacLength, MERX_TXCTX_MACLEN) |
                    (packet.IpHeaderLength & MERX_TXCTX_IPLEN);
}
bool IsIpv4(const HWX_PACKET_CONTEXT_INFO& packet) { return packet.IpPacketType == kIpTypeIpv4; }
bool IsTcp(const HWX_PACKET_CONTEXT_INFO& packet) { return packet.L4PacketType == kL4TypeTcp; }

// Segmentation of a TCP packet: the payload length in the data descriptor,
// MSS and header lengths in the context.
void SetSegmentation(HWX_GENERIC_DESCRIPTOR& data, HWX_GENERIC_DESCRIPTOR& context,
                     const HWX_PACKET_CONTEXT_INFO& packet) {
  // Both checksum options are set below whatever checksum offloads are enabled, since the
  // controller cuts the payload into segments that each need checksums of their own.
  Dw(data, 2) |= MERX_TXD_CMD_TSE | MERX_TXD_CMD_IFCS;
  Dw(data, 3) |= MERX_TXD_POPTS_IXSM | MERX_TXD_POPTS_TXSM |
                 merx_prep_field(packet.PayLength, MERX_TXD_PAYLEN);
  // Mss and L4HeaderLength are shifted into place without a mask, so the values must already fit
  // their fields.
  Dw(context, 3) |= packet.Mss << merx_field_shift(MERX_TXCTX_MSS) |
                    UINT32{packet.L4HeaderLength} << merx_field_shift(MERX_TXCTX_L4LEN);
  if (IsIpv4(packet)) Dw(context, 2) |= MERX_TXCTX_IPV4;
  if (IsTcp(packet)) Dw(context, 2) |= MERX_TXCTX_L4T_TCP;
  Dw(context, 2) |= MERX_TXD_ADV_CONTEXT;
  SetHeaderLengths(context, packet);
}

// An offload counts only when the packet is of its kind. With only the UDP checksum enabled, a
// packet of type 0x13 matches nothing: its TCP and IPv4 bits have no enabled partner.
bool ChecksumApplies(UINT32 enabled, UINT16 type) {
  return ((enabled & HWX_OFFLOAD_CTS_L3) && (type & kPacketCtsL3)) ||
         ((enabled & HWX_OFFLOAD_TCP_TX_CHECKSUM) && (type & kPacketTcp)) ||
         ((enabled & HWX_OFFLOAD_UDP_TX_CHECKSUM) && (type & kPacketUdp)) ||
         ((enabled & HWX_OFFLOAD_IPV4_TX_CHECKSUM) && (type & kPacketIpv4Checksum));
}

// The checksums that the enabled offloads ask for, and the CTS layer-3
// header's IPsec fields.
void SetChecksums(HWX_GENERIC_DESCRIPTOR& data, HWX_GENERIC_DESCRIPTOR& context, UINT32 enabled,
                  const HWX_PACKET_CONTEXT_INFO& packet) {
  // The options in the data descriptor follow the enabled offloads, while the kinds in the context
  // descriptor follow the packet. Since all of them are ORed in, bits that are already in the
  // descriptors stay.
  if (enabled & kLayer4Checksums) Dw(data, 3) |= MERX_TXD_POPTS_TXSM;
  if (enabled & HWX_OFFLOAD_IPV4_TX_CHECKSUM) Dw(data, 3) |= MERX_TXD_POPTS_IXSM;
  if (enabled & HWX_OFFLOAD_CTS_L3) Dw(data, 3) |= MERX_TXD_POPTS_IPSEC;
  Dw(data, 2) |= MERX_TXD_CMD_IFCS;
  if (IsIpv4(packet)) Dw(context, 2) |= MERX_TXCTX_IPV4;
  if (IsTcp(packet))
    Dw(context, 2) |= MERX_TXCTX_L4T_TCP;
  else if (packet.L4PacketType != 0)
    Dw(context, 2) |= MERX_TXCTX_L4T_OTHER;
  // Marks the descriptor as a context rather than a data descriptor, so each path that fills a
  // context has to set it.
  Dw(context, 2) |= MERX_TXD_ADV_CONTEXT;
  SetHeaderLengths(context, packet);
  if (enabled & HWX_OFFLOAD_CTS_L3) {
    // The trailer length goes unshifted into the low bits of the dword that also carries the type
    // flags, so it must be small enough not to reach them.
    Dw(context, 2) |= packet.EspTrailerLength | MERX_TXCTX_IPSEC_ESP;
    HwxMaskedDebugPrint(kOffloadMask, "Setting up IPSec in descriptor for CTSL3 header\n");
  }
}

// The outer checksums of a tunnelled packet.
void SetTunnel(HWX_ADAPTER_HANDLE handle, HWX_GENERIC_DESCRIPTOR& data,
               HWX_GENERIC_DESCRIPTOR* context, const HWX_PACKET_CONTEXT_INFO& packet) {
  // T315EM_A has command values of its own, so the MAC type is part of the choice. Without a
  // context descriptor the command is still set and only the outer lengths are left out.
  const bool gre = (packet.PacketType & kPacketGre) != 0;
  if (MacType(handle) == HWX_MAC_TYPE_MERX_T315EM_A)
    Dw(data, 2) |= gre ? MERX_TXD_TUNNEL_GRE_T315EM_A : MERX_TXD_TUNNEL_T315EM_A;
  else
    Dw(data, 2) |= gre ? MERX_TXD_TUNNEL_GRE : MERX_TXD_TUNNEL;
  if (context != nullptr)
    Dw(*context, 1) |= UINT32{packet.OuterIpLength} << merx_field_shift(MERX_TXCTX_OUTER_IPLEN) |
                       UINT32{packet.TunnelLength} << merx_field_shift(MERX_TXCTX_TUNNELLEN);
}

// Receive status from a security engine: processed, or one of two errors.
UINT32 SecurityFlags(HWX_GENERIC_DESCRIPTOR& d, const SecurityFlagSet& flags) {
  // The order ranks the errors: a descriptor with both bits 27 and 28 set is reported as an
  // authentication error only.
  if (Dw(d, 2) & MERX_RXD_ERR_SEC_AUTH) return flags.Authentication;
  if (Dw(d, 2) & MERX_RXD_ERR_SEC_OTHER) return flags.Other;
  return flags.Ok;
}

// The MAC control's bits set, then the switch's wait: the write's status.
HWX_STATUS SwitchMacControl(HWX_ADAPTER_HANDLE handle, UINT32 bits) {
  // Reads the register and writes it back with the bits added, so other settings in it survive.
  // The wait follows even when the write fails, and the status returned is still the write's.
  const HWX_STATUS status =
      hwxdev::HwxWriteMacRegister32(handle, MERX_HLREG0, _HwxReadMacReg(handle, MERX_HLREG0) | bits);
  HwxDelayMilliseconds(kSwitchMilliseconds);
  return status;
}

// ---------------------------------------------------------------------------
// Offload modes.

// The statuses of the steps of an offload-mode change: the first failure
// is the answer, 0 when every step taken succeeded, HWX_STATUS_FEATURE_NOT_SUPPORTED when none
// was taken.
class ModeOutcome {
 public:
  // Later failures do not replace the first: success, failure A, failure B gives A. Steps keep
  // running after a failure, as nothing here stops them.
  void Add(HWX_STATUS status) {
    taken_ = true;
    if (firstFailure_ == HWX_STATUS_SUCCESS) firstFailure_ = status;
  }
  // taken_ is what separates "all steps succeeded" from "there was nothing to do", as
  // firstFailure_ is HWX_STATUS_SUCCESS in both cases.
  HWX_STATUS Result() const { return taken_ ? firstFailure_ : HWX_STATUS_FEATURE_NOT_SUPPORTED; }

 private:
  bool taken_ = false;
  HWX_STATUS firstFailure_ = HWX_STATUS_SUCCESS;
};

// A step: the offload bits that take it, and what it does with the whole
// request.
struct ModeStep {
  // One changed bit is enough, and the step runs once however many of its bits changed. Switching
  // on the TCP and UDP transmit checksums together runs the transmit checksum step a single time.
  UINT32 Bits;
  // A plain function pointer, so the lambdas in the tables cannot capture anything; the direction
  // comes from a template argument or is written into the lambda. The request is the complete new
  // mode, not just the changed bits.
  void (*Run)(HWX_ADAPTER_HANDLE handle, UINT32 request, ModeOutcome& outcome);
};

constexpr UINT32 kTxChecksums = HWX_OFFLOAD_IPV4_TX_CHECKSUM | HWX_OFFLOAD_TCP_TX_CHECKSUM |
                                HWX_OFFLOAD_UDP_TX_CHECKSUM | HWX_OFFLOAD_SCTP_TX_CHECKSUM;
constexpr UINT32 kRxChecksums = HWX_OFFLOAD_IPV4_RX_CHECKSUM | HWX_OFFLOAD_IPV6_RX_CHECKSUM |
                                HWX_OFFLOAD_TCP_RX_CHECKSUM | HWX_OFFLOAD_UDP_RX_CHECKSUM;
constexpr UINT32 kTupleFilters = HWX_OFFLOAD_5TUPLE | HWX_OFFLOAD_TUPLE;
constexpr UINT32 kTagHeaders = HWX_OFFLOAD_CTS_L2 | HWX_OFFLOAD_CTS_L3 | HWX_OFFLOAD_SIA;

// The steps that take the same set-up both ways.
template <bool Enable>
constexpr ModeStep kMacSecStep{HWX_OFFLOAD_MACSEC,
                               [](HWX_ADAPTER_HANDLE h, UINT32, ModeOutcome& o) {
                                 o.Add(_HwxMerxSetupMacSecOffload(h, FALSE, Enable));
                               }};
template <bool Enable>
constexpr ModeStep kCmTagStep{HWX_OFFLOAD_CMTAG, [](HWX_ADAPTER_HANDLE h, UINT32, ModeOutcome& o) {
                                o.Add(_HwxMerxSetupCmTagOffload(h, Enable));
                              }};
template <bool Enable>
constexpr ModeStep kTimeSyncStep{HWX_OFFLOAD_TIMESYNC,
                                 [](HWX_ADAPTER_HANDLE h, UINT32, ModeOutcome& o) {
                                   o.Add(_HwxMerxSetupTimeSyncOffload(h, FALSE, Enable));
                                 }};
template <bool Enable>
constexpr ModeStep kRssStep{HWX_OFFLOAD_RSS, [](HWX_ADAPTER_HANDLE h, UINT32, ModeOutcome& o) {
                              o.Add(_HwxMerxSetupRss(h, Enable));
                            }};
template <bool Enable>
constexpr ModeStep kPathmarkStep{
    HWX_OFFLOAD_PATHMARK,
    [](HWX_ADAPTER_HANDLE h, UINT32, ModeOutcome& o) { o.Add(_HwxMerxSetupPMFilters(h, Enable)); }};
template <bool Enable>
constexpr ModeStep kTagHeaderStep{
    kTagHeaders, [](HWX_ADAPTER_HANDLE h, UINT32 request, ModeOutcome& o) {
      // The whole request is passed on because three offloads share this step. When switching off,
      // request is the new mode, so the bits that are going off are absent from it.
      o.Add(_HwxMerxEnableCtsSiaHeader(h, static_cast<HWX_OFFLOAD_CAPABILITIES>(request), Enable));
    }};
// Receive checksums have no switch of their own: the step answers 0.
constexpr ModeStep kRxChecksumStep{
    kRxChecksums, [](HWX_ADAPTER_HANDLE, UINT32, ModeOutcome& o) { o.Add(HWX_STATUS_SUCCESS); }};

// Switching on, in this order.
constexpr ModeStep kOnSteps[] = {
    {HWX_OFFLOAD_TSO,
     [](HWX_ADAPTER_HANDLE h, UINT32, ModeOutcome& o) { o.Add(_HwxMerxEnableTsoOffloadMode(h)); }},
    {kTxChecksums, [](HWX_ADAPTER_HANDLE h, UINT32,
                      ModeOutcome& o) { o.Add(_HwxMerxEnableTxChecksumOffloadMode(h)); }},
    kRxChecksumStep,
    {HWX_OFFLOAD_RSC, [](HWX_ADAPTER_HANDLE h, UINT32,
                         ModeOutcome& o) { o.Add(_HwxMerxEnableRscOffloadMode(h, TRUE)); }},
    kMacSecStep<true>,
    // IPsec and MACsec exclude each other.
    {HWX_OFFLOAD_IPSEC,
     [](HWX_ADAPTER_HANDLE h, UINT32 request, ModeOutcome& o) {
       // Tests the request, not the changed bits, so MACsec that was already on and stays on also
       // blocks IPsec. The IPsec set-up is then not called, and the MACsec step earlier in the
       // table keeps its effect.
       o.Add((request & HWX_OFFLOAD_MACSEC) ? HWX_STATUS_INITIALIZATION_FAILED
                                            : _HwxMerxSetupIpSecOffload(h, FALSE, TRUE));
     }},
    // The filters take effect through a reset, after which they are set up
    // again.
    {kTupleFilters,
     [](HWX_ADAPTER_HANDLE h, UINT32, ModeOutcome& o) {
       // All three calls are made even if one fails, and the outcome keeps the first failure among
       // them.
       o.Add(_HwxMerxSetupTupleFilters(h, TRUE));
       o.Add(hwxdev::HwxResetAdapter(h));
       o.Add(_HwxMerxSetupTupleFilters(h, TRUE));
     }},
    kCmTagStep<true>,
    {HWX_OFFLOAD_DBC,
     [](HWX_ADAPTER_HANDLE, UINT32, ModeOutcome& o) { o.Add(HWX_STATUS_SUCCESS); }},
    {HWX_OFFLOAD_FCOE_TX_CRC, [](HWX_ADAPTER_HANDLE h, UINT32,
                                 ModeOutcome& o) { o.Add(_HwxMerxSetupFcoeCrcOffload(h, TRUE)); }},
    kTimeSyncStep<true>,
    kRssStep<true>,
    kPathmarkStep<true>,
    kTagHeaderStep<true>,
};

// Switching off, in this order; TSO, the transmit checksums, DBC and the
// FCoE CRC stay on in the controller.
constexpr ModeStep kOffSteps[] = {
    kRxChecksumStep,
    {HWX_OFFLOAD_RSC, [](HWX_ADAPTER_HANDLE h, UINT32,
                         ModeOutcome& o) { o.Add(_HwxMerxEnableRscOffloadMode(h, FALSE)); }},
    kMacSecStep<false>,
    {HWX_OFFLOAD_IPSEC, [](HWX_ADAPTER_HANDLE h, UINT32,
                           ModeOutcome& o) { o.Add(_HwxMerxSetupIpSecOffload(h, FALSE, FALSE)); }},
    kTimeSyncStep<false>,
    {kTupleFilters, [](HWX_ADAPTER_HANDLE h, UINT32,
                       ModeOutcome& o) { o.Add(_HwxMerxSetupTupleFilters(h, FALSE)); }},
    kCmTagStep<false>,
    kRssStep<false>,
    kPathmarkStep<false>,
    kTagHeaderStep<false>,
};

// The table's order decides the order of the steps, not the order of the bits. The changed bits
// select the steps, while the full request is handed to each.
void RunSteps(HWX_ADAPTER_HANDLE handle, std::span<const ModeStep> steps, UINT32 changed,
              UINT32 request, ModeOutcome& outcome) {
  for (const ModeStep& step : steps)
    if (changed & step.Bits) step.Run(handle, request, outcome);
}

}  // namespace

// Only differences cause work. With current mode 0x5 and request 0x6, bit 0x2 is switched on, bit
// 0x1 is switched off and bit 0x4 is left alone. A request equal to the current mode takes no step
// and returns HWX_STATUS_FEATURE_NOT_SUPPORTED, and so does one that only switches off an offload
// without an entry in kOffSteps, such as TSO.
HWX_STATUS _HwxMerxSetOffloadMode(HWX_ADAPTER_HANDLE Handle,
                                  HWX_OFFLOAD_CAPABILITIES EnableOffloadMode) {
  const UINT32 current = hwxdev::HwxGetOffloadMode(Handle);
  const UINT32 on = EnableOffloadMode & ~current;
  const UINT32 off = current & ~EnableOffloadMode;
  ModeOutcome outcome;
  // Switching on comes first, and both passes share one outcome, so a failure here is returned in
  // preference to one from switching off.
  RunSteps(Handle, kOnSteps, on, EnableOffloadMode, outcome);
  RunSteps(Handle, kOffSteps, off, EnableOffloadMode, outcome);
  return outcome.Result();
}

// Builds the descriptors in stages that OR their bits into the same two descriptors: first
// segmentation or a checksum, then security, time stamp, tag and FCoE CRC, and the tunnel last.
// Each later stage that runs replaces the status, so the result is that of the last one, not a
// summary. Both descriptors should arrive without leftovers from another packet.
HWX_STATUS _HwxMerxSetupHwOffloadInDesc(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                        HWX_GENERIC_DESCRIPTOR* DataDescriptor,
                                        HWX_GENERIC_DESCRIPTOR* ContextDescriptor,
                                        BOOLEAN* ContextDescUsed) {
  // Set before the checks, so the caller's flag reads TRUE on the early returns too.
  if (ContextDescUsed != nullptr) *ContextDescUsed = TRUE;
  const MERX_TX_CONTROL_STRUCT* tx = _HwxMerxTxQueue(Handle, Queue);
  if (tx == nullptr || tx->DescriptorType != HWX_DESC_ADVANCED) return HWX_STATUS_NOT_IMPLEMENTED;
  if (DataDescriptor == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // A null ContextDescUsed is replaced by a local, so the stages can write the flag without
  // testing for it.
  BOOLEAN unused = TRUE;
  BOOLEAN& used = ContextDescUsed != nullptr ? *ContextDescUsed : unused;
  // A missing context descriptor: its fields go nowhere.
  HWX_GENERIC_DESCRIPTOR scratch{};
  HWX_GENERIC_DESCRIPTOR& context = ContextDescriptor != nullptr ? *ContextDescriptor : scratch;
  HWX_GENERIC_DESCRIPTOR& data = *DataDescriptor;
  const HWX_ADAPTER_STRUCTURE& adapter = Adapter(Handle);
  const UINT32 enabled = adapter.OffloadInfo.EnabledOffload;
  const HWX_PACKET_CONTEXT_INFO& packet = adapter.PacketContextInfo;
  const UINT16 type = packet.PacketType;

  // Remains the answer when no enabled offload fits the packet.
  HWX_STATUS status = HWX_STATUS_NOT_IMPLEMENTED;
  // Segmentation comes first because it already includes the checksums. A TCP packet with both TSO
  // and the TCP checksum enabled is set up by this branch alone.
  if ((enabled & (HWX_OFFLOAD_TSO | HWX_OFFLOAD_RSC)) && (type & kPacketTcp)) {
    SetSegmentation(data, context, packet);
    status = HWX_STATUS_SUCCESS;
  } else if ((enabled & HWX_OFFLOAD_SCTP_TX_CHECKSUM) && (type & kPacketSctp)) {
    status = _HwxMerxSetupSctpCrcOffloadInDesc(Handle, Queue, &data, &context);
  } else if (ChecksumApplies(enabled, type)) {
    SetChecksums(data, context, enabled, packet);
    status = HWX_STATUS_SUCCESS;
  }

  // An active MACsec transmit side takes precedence over IPsec, in line with the mode change,
  // where the two exclude each other. When MACsec is enabled but its transmit side is off, IPsec
  // can still apply. MACsec sets a bit in the data descriptor only.
  if ((enabled & HWX_OFFLOAD_MACSEC) && adapter.MacSecInfo.EnableTxMacSec != 0) {
    used = FALSE;
    HwxMaskedDebugPrint(kOffloadMask, "Enabling MacSec in Hw\n");
    status = _HwxMerxSetupMacSecInDesc(Handle, Queue, &data);
  } else if (enabled & HWX_OFFLOAD_IPSEC) {
    HwxMaskedDebugPrint(kOffloadMask, "Setting up Ipsec offload in descriptor\n");
    status = _HwxMerxSetupIpSecInDesc(Handle, Queue, &data, &context);
  }
  if (enabled & HWX_OFFLOAD_TIMESYNC) {
    used = FALSE;
    status = _HwxMerxSetupTimeSyncInDesc(Handle, Queue, &data);
  }
  if (enabled & HWX_OFFLOAD_CMTAG)
    status = _HwxMerxSetupCmTagOffloadInDesc(Handle, Queue, &data, &context);
  if (enabled & HWX_OFFLOAD_FCOE_TX_CRC) {
    HwxMaskedDebugPrint(kOffloadMask, "Setting up Fcoe CRC offload in descriptor\n");
    status = _HwxMerxSetupFcoeCrcOffloadInDesc(Handle, Queue, &data, &context);
  }
  if ((type & kPacketTunnel) && (enabled & kTunnelChecksums))
    SetTunnel(Handle, data, ContextDescriptor, packet);
  return status;
}

// Returns before it touches a descriptor on the first generation. SCTP has no type of its own
// here: the context says "other" and the data descriptor asks for the layer-4 checksum.
HWX_STATUS _HwxMerxSetupSctpCrcOffloadInDesc(HWX_ADAPTER_HANDLE Handle, UINT32,
                                             HWX_GENERIC_DESCRIPTOR* DataDescriptor,
                                             HWX_GENERIC_DESCRIPTOR* ContextDescriptor) {
  if (FirstGeneration(Handle)) return HWX_STATUS_NOT_IMPLEMENTED;
  HwxMaskedDebugPrint(kOffloadMask, "In SetupSctpCrcOffload function\n");
  // Stand in for missing descriptors, so that either one can be filled without the other.
  HWX_GENERIC_DESCRIPTOR scratch[2]{};
  HWX_GENERIC_DESCRIPTOR& data = DataDescriptor != nullptr ? *DataDescriptor : scratch[0];
  HWX_GENERIC_DESCRIPTOR& context = ContextDescriptor != nullptr ? *ContextDescriptor : scratch[1];
  const HWX_ADAPTER_STRUCTURE& adapter = Adapter(Handle);
  const HWX_PACKET_CONTEXT_INFO& packet = adapter.PacketContextInfo;
  if (IsIpv4(packet)) Dw(context, 2) |= MERX_TXCTX_IPV4;
  Dw(context, 2) |= MERX_TXD_ADV_CONTEXT | MERX_TXCTX_L4T_OTHER;
  SetHeaderLengths(context, packet);
  Dw(data, 3) |= MERX_TXD_POPTS_TXSM;
  // The IP header checksum is a separate offload, so it is requested only when it is enabled as
  // well.
  if (adapter.OffloadInfo.EnabledOffload & HWX_OFFLOAD_IPV4_TX_CHECKSUM)
    Dw(data, 3) |= MERX_TXD_POPTS_IXSM;
  Dw(data, 2) |= MERX_TXD_CMD_IFCS;
  PrintDescriptor(kDescriptorMask, "Context Desc: ", context);
  PrintDescriptor(kDescriptorMask, "Data Desc: ", data);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxSetupFcoeCrcOffloadInDesc(HWX_ADAPTER_HANDLE Handle, UINT32,
                                             HWX_GENERIC_DESCRIPTOR* DataDescriptor,
                                             HWX_GENERIC_DESCRIPTOR* ContextDescriptor) {
  if (FirstGeneration(Handle)) return HWX_STATUS_NOT_IMPLEMENTED;
  const HWX_PACKET_CONTEXT_INFO& packet = Adapter(Handle).PacketContextInfo;
  // The FCoE header's length: the frame's less its 8 trailing bytes.
  const UINT32 header = ContextDescriptor != nullptr ? packet.FcoeFrameLength - 8u : 0;
  // A frame length of 100 gives a header value of 92. The subtraction is unsigned, so with a
  // context descriptor the frame length must be at least 8. Without one the value is 0, and the
  // data descriptor below then gets 0 in its PAYLEN field.
  if (ContextDescriptor != nullptr) {
    HWX_GENERIC_DESCRIPTOR& context = *ContextDescriptor;
    Dw(context, 2) |= MERX_TXCTX_FCOE | MERX_TXD_ADV_CONTEXT;
    Dw(context, 1) |= MERX_TXCTX_FCOE_DWORD1;
    Dw(context, 0) |= MERX_TXCTX_FCOE_DWORD0 | (header & MERX_TXCTX_IPLEN);
  }
  if (DataDescriptor != nullptr) {
    HWX_GENERIC_DESCRIPTOR& data = *DataDescriptor;
    // PayLength shares this dword with the command bits and is not masked, so it has to fit below
    // them.
    Dw(data, 2) |= MERX_TXD_FCOE_COMMAND | packet.PayLength;
    Dw(data, 3) |= MERX_TXD_POPTS_CC | merx_prep_field(header & 0xFFFF, MERX_TXD_PAYLEN);
  }
  return HWX_STATUS_SUCCESS;
}

// May run after SetChecksums on the same descriptors, so it must correct bits that are already
// there as well as add its own.
HWX_STATUS _HwxMerxSetupIpSecInDesc(HWX_ADAPTER_HANDLE Handle, UINT32,
                                    HWX_GENERIC_DESCRIPTOR* DataDescriptor,
                                    HWX_GENERIC_DESCRIPTOR* ContextDescriptor) {
  if (!HasOffloadStatus(Handle)) return HWX_STATUS_NOT_IMPLEMENTED;
  if (DataDescriptor == nullptr || ContextDescriptor == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  HWX_GENERIC_DESCRIPTOR& context = *ContextDescriptor;
  const HWX_PACKET_CONTEXT_INFO& packet = Adapter(Handle).PacketContextInfo;
  Dw(*DataDescriptor, 3) |= MERX_TXD_POPTS_IPSEC;
  UINT32& kinds = Dw(context, 2);
  // Set or cleared to match the packet, so an earlier value of these bits does not survive.
  kinds = WithBit(kinds, MERX_TXCTX_IPV4, IsIpv4(packet));
  kinds = WithBit(kinds, MERX_TXCTX_L4T_TCP, IsTcp(packet));
  kinds |= MERX_TXD_ADV_CONTEXT;
  SetHeaderLengths(context, packet);
  // The call delivers two things: the SA's details in sa, which choose the protocol bits below,
  // and a value that goes into dword 1.
  HWX_IPSEC_SA_INFO sa{};
  Dw(context, 1) |= _HwxGetCurrentIpSecSa(Handle, &sa);
  kinds |= packet.EspTrailerLength;
  // Encrypted ESP sets both bits, authenticated ESP keeps ESP and drops encryption, and AH drops
  // both. The clearing is needed because the CTS layer-3 path in SetChecksums may already have set
  // the ESP bit.
  if (sa.ProtocolType == kProtocolEspEncrypted)
    kinds |= MERX_TXCTX_IPSEC_ESP | MERX_TXCTX_IPSEC_ENCRYPT;
  else if (sa.ProtocolType == kProtocolEspAuthenticated)
    kinds = (kinds | MERX_TXCTX_IPSEC_ESP) & ~MERX_TXCTX_IPSEC_ENCRYPT;
  else
    kinds &= ~(MERX_TXCTX_IPSEC_ESP | MERX_TXCTX_IPSEC_ENCRYPT);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxSetupCmTagOffloadInDesc(HWX_ADAPTER_HANDLE Handle, UINT32,
                                           HWX_GENERIC_DESCRIPTOR* DataDescriptor,
                                           HWX_GENERIC_DESCRIPTOR* ContextDescriptor) {
  if (DataDescriptor == nullptr || ContextDescriptor == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  // Set before the generation test, so on the first generation the context is marked even though
  // the function then returns HWX_STATUS_NOT_IMPLEMENTED.
  Dw(*ContextDescriptor, 2) |= MERX_TXD_ADV_CONTEXT;
  if (FirstGeneration(Handle)) return HWX_STATUS_NOT_IMPLEMENTED;
  Dw(*DataDescriptor, 3) |= MERX_TXD_POPTS_CC;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxSetupMacSecInDesc(HWX_ADAPTER_HANDLE Handle, UINT32,
                                     HWX_GENERIC_DESCRIPTOR* DataDescriptor) {
  if (FirstGeneration(Handle)) return HWX_STATUS_NOT_IMPLEMENTED;
  if (DataDescriptor == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // MACsec needs just this command bit, so unlike IPsec it takes no context descriptor.
  Dw(*DataDescriptor, 2) |= MERX_TXD_CMD_MACSEC;
  PrintDescriptor(kDescriptorMask, "Tx Desc in SetupMacSecInDesc function: ", *DataDescriptor);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxSetupTimeSyncInDesc(HWX_ADAPTER_HANDLE Handle, UINT32,
                                       HWX_GENERIC_DESCRIPTOR* DataDescriptor) {
  if (FirstGeneration(Handle)) return HWX_STATUS_NOT_IMPLEMENTED;
  if (DataDescriptor == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HWX_GENERIC_DESCRIPTOR& data = *DataDescriptor;
  Dw(data, 2) |= MERX_TXD_CMD_TSTAMP;
  // The higher dword of each half is printed first, so that each pair reads as one 64-bit number.
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_TIMESYNC,
                      "Timesync Tx Desc - Lower: 0x%08x'%08x  Upper: 0x%08x'%08x\n", Dw(data, 1),
                      Dw(data, 0), Dw(data, 3), Dw(data, 2));
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Receive offload status.

HWX_STATUS _HwxMerxCheckRssInRxDesc(HWX_ADAPTER_HANDLE Handle, UINT32,
                                    HWX_GENERIC_DESCRIPTOR* Descriptor, UINT32* StatusFlags) {
  if (Descriptor == nullptr || StatusFlags == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // An RSS type of 0 means that the descriptor carries no hash. The function then returns without
  // changing the flags or the stored hash.
  const UINT32 rssType = Dw(*Descriptor, 0) & MERX_RXD_ADV_RSSTYPE;
  if (!HasOffloadStatus(Handle) || rssType == 0) return HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW;
  *StatusFlags |= merx_prep_field(rssType, MERX_RX_FLAGS_RSSTYPE);
  // The adapter keeps one hash only, so it has to be read before the next descriptor is checked.
  Adapter(Handle).RssInfo.CurrentRssHash = Dw(*Descriptor, 1);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxCheckIpSecInRxDesc(HWX_ADAPTER_HANDLE Handle, UINT32,
                                      HWX_GENERIC_DESCRIPTOR* Descriptor, UINT32* StatusFlags) {
  if (Descriptor == nullptr || StatusFlags == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HWX_GENERIC_DESCRIPTOR& d = *Descriptor;
  // The SECP bit alone says that a security engine handled the packet; the packet type is needed
  // as well to know that it was IPsec. Success means that a result was found, not that the packet
  // passed: an authentication error also returns HWX_STATUS_SUCCESS and shows only in StatusFlags.
  if (!HasOffloadStatus(Handle) || !(Dw(d, 2) & MERX_RXD_STAT_SECP) ||
      !(Dw(d, 0) & MERX_RXD_ADV_PKTTYPE_IPSEC))
    return HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW;
  *StatusFlags |= SecurityFlags(d, kIpSecFlags);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxCheckWiresafeInRxDesc(HWX_ADAPTER_HANDLE Handle, UINT32,
                                         HWX_GENERIC_DESCRIPTOR* Descriptor, UINT32* StatusFlags) {
  if (Descriptor == nullptr || StatusFlags == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HWX_GENERIC_DESCRIPTOR& d = *Descriptor;
  // Tests no packet type, unlike the IPsec check, so the caller has to know that MACsec is the
  // engine in use. Errors are again reported through StatusFlags and not through the status.
  if (!HasOffloadStatus(Handle) || !(Dw(d, 2) & MERX_RXD_STAT_SECP))
    return HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW;
  PrintDescriptor(kWiresafeDumpMask, "Rx Desc in CheckWiresafeInRxDesc function: ", d);
  *StatusFlags |= SecurityFlags(d, kMacSecFlags);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Controller switches.

HWX_STATUS _HwxMerxEnableTsoOffloadMode(HWX_ADAPTER_HANDLE Handle) {
  return SwitchMacControl(Handle, MERX_HLREG0_TSO);
}

HWX_STATUS _HwxMerxEnableTxChecksumOffloadMode(HWX_ADAPTER_HANDLE Handle) {
  return SwitchMacControl(Handle, MERX_HLREG0_TXCRCEN);
}

HWX_STATUS _HwxMerxSetupFcoeCrcOffload(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  // Switching off does nothing and still succeeds. The FCoE CRC shares its MAC control bit with
  // the transmit checksums, so clearing it here would stop those as well.
  if (Enable != TRUE || FirstGeneration(Handle)) return HWX_STATUS_SUCCESS;
  return _HwxMerxEnableTxChecksumOffloadMode(Handle);
}

HWX_STATUS _HwxMerxEnableRscOffloadMode(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  // The first generation also reports success, so an RSC request there does not fail the whole
  // mode change.
  if (FirstGeneration(Handle)) return HWX_STATUS_SUCCESS;
  if (Enable != TRUE) {
    // Only the enable bit is taken back; the other registers changed when switching on keep their
    // values.
    _HwxMerxClearRegBits(Handle, MERX_RSCCTL0, MERX_RSCCTL_ENABLE);
    return HWX_STATUS_SUCCESS;
  }
  // Comes before the register changes below, and this function does not switch the interrupts on
  // again.
  hwxdev::HwxSetInterrupts(Handle, FALSE);
  _HwxMerxSetRegBits(Handle, MERX_RSC_INT_CONTROL, MERX_RSC_INT_CONTROL_ON);
  _HwxMerxSetRegBits(Handle, MERX_RSCCTL0, MERX_RSCCTL_ENABLE);
  // Sets one group of bits and clears another in a single write, so the register does not pass
  // through a state with only half of the change.
  hwxdev::HwxWriteMacRegister32(
      Handle, MERX_RSC_DBU,
      (_HwxReadMacReg(Handle, MERX_RSC_DBU) | MERX_RSC_DBU_ON) & ~MERX_RSC_DBU_CLEARED);
  // Coalescing joins the payloads of several frames, so the CRC of each frame must not be left in
  // the buffer.
  _HwxMerxSetRegBits(Handle, MERX_HLREG0, MERX_HLREG0_RXCRCSTRP);
  // SRRCTL and PSRTYPE are set at index 0 only, so other indexes are not prepared for RSC by this
  // function.
  _HwxMerxSetRegBits(Handle, MERX_SRRCTL(0), MERX_SRRCTL_ADVANCED_ONE_BUFFER);
  _HwxMerxClearRegBits(Handle, MERX_RXDMACTL, MERX_RXDMACTL_RSC_CLEARED);
  _HwxMerxSetRegBits(Handle, MERX_PSRTYPE(0), MERX_PSRTYPE_RSC);
  return HWX_STATUS_SUCCESS;
}
