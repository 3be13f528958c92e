// The 1G family's offload set-ups: the capability word, IPsec, Wiresafe,
// CM tag, RSS, 5-tuple and EtherType filters, the receive-address helpers
// and the packet context (tavi_offload.h).
#include <algorithm>
#include <cstring>

#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxos.h"
#include "hwx/hwxtxrx.h"
#include "hwxpoll_i.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/tavi_eeprom.h"
#include "module0/tavi_i.h"
#include "module0/tavi_offload.h"
#include "module0/tavi_queues_i.h"
#include "module0/tavi_regs.h"
#include "module0/tavi_services.h"
#include "rsskey_i.h"

using namespace tavi_queues;
// Programs the offload blocks of one adapter by reading and writing its MAC registers. The set-up
// methods take their settings from records in the adapter structure (IpSecInfo, MacSecInfo,
// FiveTupleInfo), optionally refill them with defaults first, and turn them into register values
// through the helpers in the unnamed namespace. MAC type decides what a call may do: some set-ups
// refuse a type, others pick counts or extra bits by it. The CM tag set-up and the EtherType
// filter write the same two CM tag registers, so the later call decides what they hold. The
// receive-address and packet-context methods keep cached copies in step with the hardware or the
// caller.
UINT32 Global_HwxTaviWiresafeDefaultKeyWord = 0x00112233;

namespace {

// CM tag and the EtherType filters.
constexpr UINT16 kCmTagEtherTypeValue = 0x8886;
constexpr UINT32 kCmTagQueueCode = 0xB400;
// The queue number is added to this code and the sum goes into the filter register's upper 16
// bits, so the low digits must stay free for the queue.
constexpr UINT32 kEtherTypeQueueCode = 0xA400;
constexpr UINT32 kFilterTraceMask = 0x100000;

// RSS.
constexpr UINT32 kRedirectionRegisters = 32;
constexpr UINT32 kRedirectionEntries = 128;
constexpr UINT32 kRssKeyWords = 10;
// Waited once per enable, between writing the redirection table and switching RSS on.
constexpr UINT32 kRedirectionSettleMilliseconds = 100;

// 5-tuple filters.
constexpr UINT8 kMaskProtocol = 0x10;
constexpr UINT8 kMaskPort = 0x08;
constexpr UINT32 kEtherFilters = 8;
constexpr UINT32 kTupleFilters = 8;

// IPsec.
constexpr UINT32 kMaxSa = 256;
constexpr UINT32 kKeyWords = 4;
constexpr UINT32 kProtocolEsp = 2;
// The receive table's busy bit: 10,000 reads 100 us apart.
constexpr UINT32 kBusyPolls = 10000;
// With kBusyPolls this bounds one wait at about a second: 10,000 times 100 us. DeleteRxSa uses the
// same 100 us as its fixed pause after an index load.
constexpr UINT32 kBusyMicroseconds = 100;
constexpr UINT32 kSetupMask = 0x18;
constexpr UINT32 kSetupTraceMask = 0x4;

// Wiresafe.
constexpr UINT16 kWiresafeFpgaDevice = 0x1C24;
constexpr UINT8 kFpgaAddress[6] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05};

// Receive addresses.
constexpr UINT32 kManyAddresses = 24;
constexpr UINT32 kFewAddresses = 8;

void Write(HWX_ADAPTER_HANDLE handle, UINT32 reg, UINT32 value) {
  hwxdev::HwxWriteMacRegister32(handle, reg, value);
}
// Works in both directions: with set false the bits are cleared, so a bit left over from an
// earlier read or an earlier entry cannot survive.
UINT32 WithBits(UINT32 value, UINT32 bits, bool set) { return set ? value | bits : value & ~bits; }
UINT32 Swap32(UINT32 value) { return __builtin_bswap32(value); }
UINT16 Swap16(UINT16 value) { return __builtin_bswap16(value); }
bool IsT122(HWX_ADAPTER_HANDLE handle) { return MacType(handle) == HWX_MAC_TYPE_TAVI_T122; }

// A set-up the type lacks: switching off answers 0, on refuses.
HWX_STATUS Unsupported(BOOLEAN enable) {
  return enable == FALSE ? HWX_STATUS_SUCCESS : HWX_STATUS_FEATURE_NOT_SUPPORTED;
}

// ---------------------------------------------------------------------------
// The capability word: rows of MAC-type ranges and the bits they add.

struct CapabilityRow {
  HWX_MAC_TYPE first;
  HWX_MAC_TYPE last;
  UINT32 bits;
};
constexpr UINT32 kBaseCapabilities = HWX_OFFLOAD_IPV4_TX_CHECKSUM | HWX_OFFLOAD_TCP_TX_CHECKSUM |
                                     HWX_OFFLOAD_IPV4_RX_CHECKSUM | HWX_OFFLOAD_TCP_RX_CHECKSUM |
                                     HWX_OFFLOAD_TSO;
constexpr UINT32 kLaterCapabilities = HWX_OFFLOAD_SCTP_TX_CHECKSUM | HWX_OFFLOAD_SCTP_RX_CHECKSUM |
                                      HWX_OFFLOAD_RSS | HWX_OFFLOAD_TUPLE;
// Upper end of an open range: a type numbered above T123 gets that row's bits without a table
// change.
constexpr HWX_MAC_TYPE kHighestType = 0xFFFFFFFF;
constexpr CapabilityRow kCapabilities[] = {
    {HWX_MAC_TYPE_TAVI_JSH6, HWX_MAC_TYPE_TAVI_VNQ7, HWX_OFFLOAD_MACSEC},
    {HWX_MAC_TYPE_TAVI_T122, HWX_MAC_TYPE_TAVI_T122,
     HWX_OFFLOAD_MACSEC | HWX_OFFLOAD_IPSEC | HWX_OFFLOAD_CMTAG | HWX_OFFLOAD_TIMESYNC_FULL},
    {HWX_MAC_TYPE_TAVI_T114, HWX_MAC_TYPE_TAVI_T114, HWX_OFFLOAD_TIMESYNC},
    {HWX_MAC_TYPE_TAVI_JSH6, HWX_MAC_TYPE_TAVI_JSH6, HWX_OFFLOAD_TIMESYNC},
    {HWX_MAC_TYPE_TAVI_T123, kHighestType, HWX_OFFLOAD_TIMESYNC_FULL | kLaterCapabilities},
    {HWX_MAC_TYPE_TAVI_T123, HWX_MAC_TYPE_TAVI_T124, HWX_OFFLOAD_5TUPLE},
    {HWX_MAC_TYPE_TAVI_T125, HWX_MAC_TYPE_TAVI_T125, HWX_OFFLOAD_5TUPLE},
};

// ---------------------------------------------------------------------------
// IPsec.

// Runs work with kSetupTraceMask added to the debug mask while kSetupMask is
// on.
template <typename Work>
auto WithSetupTrace(Work work) {
  UINT32 index = 0;
  HwxDebugPrintCheckAndPushMask(kSetupMask, kSetupTraceMask, &index, TRUE);
  auto result = work();
  HwxDebugPrintCheckAndPopMask(kSetupMask, index);
  return result;
}

// The receive table's busy bit clear: false when it stays set through the
// bounded poll.
bool WaitForReceiveTable(HWX_ADAPTER_HANDLE handle) {
  return _HwxPollMacRegister(
      handle, TAVI_IP_SEC_RX_CONTROL, TAVI_RX_BUSY, 0,
      {kBusyPolls, _HwxMicroseconds(kBusyMicroseconds), HwxPollOrder::kReadThenWait});
}

// Tells the end of the SA array: _HwxTaviSetupIpSecOffload stops at the first record whose four
// key words are all zero.
bool KeyIsZero(const UINT32* key) {
  return std::all_of(key, key + kKeyWords, [](UINT32 word) { return word == 0; });
}

// Four consecutive registers from first.
void ReadWords(HWX_ADAPTER_HANDLE handle, UINT32 first, UINT32* words) {
  for (UINT32 i = 0; i < kKeyWords; ++i) words[i] = ReadRegister(handle, first + 4 * i);
}
// Reads exactly kKeyWords words, so the source array must hold at least four. Word i lands at
// first + 4 * i, with no byte swap.
void WriteWords(HWX_ADAPTER_HANDLE handle, UINT32 first, const UINT32* words) {
  for (UINT32 i = 0; i < kKeyWords; ++i) Write(handle, first + 4 * i, words[i]);
}

// Fills the receive registers and then commits them with the valid bit, so the control write must
// stay last. Key and salt go out as stored, while the SPI and the address words are byte-swapped:
// an SPI of 0x00000100 is written as 0x00010000. The caller has to wait for the busy bit first.
void AddRxSa(HWX_ADAPTER_HANDLE handle, const HWX_IPSEC_SA_INFO& sa) {
  WriteWords(handle, TAVI_IP_SEC_RX_KEY, sa.Key);
  Write(handle, TAVI_IP_SEC_RX_SALT, sa.Salt);
  Write(handle, TAVI_IP_SEC_RX_SPI, Swap32(sa.SpiValue));
  for (UINT32 i = 0; i < kKeyWords; ++i)
    Write(handle, TAVI_IP_SEC_RX_ADDRESS + 4 * i, Swap32(sa.IpAddress[i]));
  // The control bits are set or cleared one by one because the register still carries the previous
  // SA's choices. ProtocolType 2 sets both the protocol and the ESP bit, 1 sets the protocol bit
  // alone, and 0 clears both.
  UINT32 control = ReadRegister(handle, TAVI_IP_SEC_RX_CONTROL);
  control = WithBits(control, TAVI_RX_IPV6, sa.IpType == TRUE);
  control = WithBits(control, TAVI_RX_PROTOCOL, sa.ProtocolType != 0);
  control = WithBits(control, TAVI_RX_ESP, sa.ProtocolType == kProtocolEsp);
  Write(handle, TAVI_IP_SEC_RX_CONTROL, control | TAVI_RX_VALID);
}

// Marks invalid the receive entry holding the key and salt; false when
// none does.
bool DeleteRxSa(HWX_ADAPTER_HANDLE handle, const UINT32* key, UINT32 salt) {
  // Only as many entries as the hardware reports in use are searched; with a count of 0 the loop
  // is skipped and the answer is false.
  const UINT32 used =
      (ReadRegister(handle, TAVI_IP_SEC_RX_CONTROL) >> TAVI_USED_SHIFT) & TAVI_USED_FIELD;
  for (UINT32 i = 0; i < used; ++i) {
    // The index field takes i itself: OR-ing it into the last index read
    // would load another entry from the second one on.
    Write(handle, TAVI_IP_SEC_RX_INDEX,
          (ReadRegister(handle, TAVI_IP_SEC_RX_INDEX) & ~TAVI_INDEX_FIELD) | TAVI_RX_READ_COMMAND |
              i);
    // The read command needs time to bring the entry into the salt and key registers; comparing at
    // once could look at the entry loaded before.
    HwxDelayMicroseconds(kBusyMicroseconds);
    // The salt costs one register read and the key four, so the key is fetched only when the salt
    // already agrees. Both must match, since two SAs may share a salt.
    if (ReadRegister(handle, TAVI_IP_SEC_RX_SALT) != salt) continue;
    UINT32 rxKey[kKeyWords];
    ReadWords(handle, TAVI_IP_SEC_RX_KEY, rxKey);
    if (!std::equal(rxKey, rxKey + kKeyWords, key)) continue;
    HwxMaskedDebugPrint(kFilterTraceMask, "Found a match to delete from Rx SA entry\n");
    // Acts on the entry the index register has just loaded, so nothing may change the index
    // between the comparison and this write.
    ClearBits(handle, TAVI_IP_SEC_RX_CONTROL, TAVI_RX_VALID);
    return true;
  }
  HwxMaskedDebugPrint(kFilterTraceMask, "Error Found no match in Rx table\n");
  return false;
}

// One SA of the array into the tables; 0 to go on.
HWX_STATUS ProgramSa(HWX_ADAPTER_HANDLE handle, UINT32 index, HWX_IPSEC_SA_INFO& sa) {
  // Selects the transmit entry that the key and salt writes below go to. The index is OR-ed into a
  // cleared field, and the caller keeps it below kMaxSa.
  Write(handle, TAVI_IP_SEC_TX_INDEX,
        (ReadRegister(handle, TAVI_IP_SEC_TX_INDEX) & ~TAVI_INDEX_FIELD) | index);
  // A deletion looks for the SA's own key and salt in the receive table
  // (the transmit registers may hold another SA's), then clears them here
  // and in the transmit entry.
  UINT32 keptKey[kKeyWords];
  // Copied before the fill below, which overwrites the caller's record; DeleteRxSa would otherwise
  // search for zeros.
  std::copy(sa.Key, sa.Key + kKeyWords, keptKey);
  const UINT32 keptSalt = sa.Salt;
  if (sa.Delete == 1) {
    std::fill(sa.Key, sa.Key + kKeyWords, 0);
    sa.Salt = 0;
  }
  // Done for every value of Delete: an addition stores the real key here, a deletion stores the
  // zeros just filled in.
  WriteWords(handle, TAVI_IP_SEC_TX_KEY, sa.Key);
  Write(handle, TAVI_IP_SEC_TX_SALT, sa.Salt);
  // An addition may touch the receive registers only once the table is idle. A Delete value other
  // than 0 and 1 skips both branches and changes the transmit entry alone.
  if (sa.Delete == 0) {
    if (!WaitForReceiveTable(handle)) return HWX_STATUS_TIMEOUT;
    AddRxSa(handle, sa);
  } else if (sa.Delete == 1 && !DeleteRxSa(handle, keptKey, keptSalt)) {
    return 1;
  }
  // Leaves the table idle for the next SA, whose deletion path reads the receive registers without
  // a wait of its own.
  if (!WaitForReceiveTable(handle)) return HWX_STATUS_TIMEOUT;
  HwxMaskedDebugPrint(kSetupMask, "IPSec initialization complete.\n");
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Wiresafe.

bool IsWiresafeFpga(HWX_ADAPTER_HANDLE handle) {
  return _HwxTaviSharedCode(handle)->device_id == kWiresafeFpgaDevice;
}

// Builds the transmit control word from nothing instead of reading it back, so a bit that is not
// chosen here ends up clear. The SCI comes from the station address, then the SA, both packet
// numbers and the key follow.
void ProgramWiresafeTx(HWX_ADAPTER_HANDLE handle, HWX_MACSEC_INFO& info) {
  UINT32 control = info.EnableTxMacSec & TAVI_WS_TX_MODES;
  if (info.IncludeSci == TRUE) control |= TAVI_WS_INCLUDE_SCI;
  if (MacType(handle) == HWX_MAC_TYPE_TAVI_JSH6) {
    control |= TAVI_WS_JSH6_TX_BIT;
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_REGISTER_WRITE, "Regvalue %x\n", control);
  }
  // The threshold's bits 31:8 go into the register; the caller's record
  // keeps its threshold, so a second set-up programs the same one.
  Write(handle, TAVI_WS_TX_CONTROL, control | (info.TxPnThreshold & TAVI_WS_THRESHOLD_FIELD));
  // On this device a fixed address goes into receive-address entry 0 before the station address is
  // read for the SCI below.
  if (IsWiresafeFpga(handle)) _HwxTaviSetRarEntry(handle, const_cast<UINT8*>(kFpgaAddress), 0);
  UINT8 station[6] = {};
  hwxdev::HwxReadAdapterMacAddress(handle, station);
  // Packs the address with its first byte lowest: 00 01 02 03 04 05 gives 0x03020100 here and
  // 0x0504 in the high register. The cast on the fourth byte keeps a value of 0x80 or more from
  // being shifted into the sign bit of an int.
  Write(handle, TAVI_WS_TX_SCI_LOW,
        station[0] | station[1] << 8 | station[2] << 16 | static_cast<UINT32>(station[3]) << 24);
  Write(handle, TAVI_WS_TX_SCI_HIGH, station[4] | station[5] << 8);
  UINT32 sa = ReadRegister(handle, TAVI_WS_TX_SA) | TAVI_WS_TX_SA_VALID;
  // Only a TxSaSelect of 2 picks the second SA; any other value clears the select bit, so an
  // earlier choice does not linger.
  Write(handle, TAVI_WS_TX_SA, WithBits(sa, TAVI_WS_TX_SA_SELECT1, info.TxSaSelect == 2));
  Write(handle, TAVI_WS_TX_PN0, Swap32(info.TxSaPn0));
  Write(handle, TAVI_WS_TX_PN1, Swap32(info.TxSaPn1));
  WriteWords(handle, TAVI_WS_TX_KEY, info.TxKey0);
}

// Unlike the transmit side, this starts from the control register's present value, so bits not
// named here are kept.
void ProgramWiresafeRx(HWX_ADAPTER_HANDLE handle, const HWX_MACSEC_INFO& info) {
  UINT32 control = ReadRegister(handle, TAVI_WS_RX_CONTROL) | TAVI_WS_RX_CONTROL_ON;
  if (info.PostWiresafeHdr == TRUE) control |= TAVI_WS_POST_HEADER;
  // The two-bit mode field is emptied before the new mode is OR-ed in; without that, going from
  // mode 3 to mode 1 would leave 3.
  control = (control & ~TAVI_WS_RX_MODES) | (info.EnableRxMacSecMode & 3) << TAVI_WS_RX_MODE_SHIFT;
  Write(handle, TAVI_WS_RX_CONTROL,
        WithBits(control, TAVI_WS_REPLAY_PROTECT, info.RxReplayProtectEnable == TRUE));
  Write(handle, TAVI_WS_RX_SCI_LOW, info.RxSciLow);
  // Port identifier in the upper half, last two address bytes in the lower: port 1 with 0x0504
  // gives 0x00010504.
  Write(handle, TAVI_WS_RX_SCI_HIGH, info.RxPortIdentifier << 16 | info.RxSciHigh);
  // The association number is two bits wide, so only the low two bits of the first value are used.
  UINT32 sa = info.RxAnValue[0] & 3;
  if (info.RxSaSelect == 1) sa |= TAVI_WS_RX_SA_SELECT;
  Write(handle, TAVI_WS_RX_SA, sa);
  // The receive packet number starts at 1 on each set-up, whatever the record holds.
  Write(handle, TAVI_WS_RX_SA_PN, 1);
  Write(handle, TAVI_WS_RX_SA_ACTIVATION, TAVI_WS_RX_SA_ACTIVATE);
  WriteWords(handle, TAVI_WS_RX_KEY, info.RxKey0);
}

// ---------------------------------------------------------------------------
// 5-tuple filters.

UINT32 ProtocolCode(UINT8 protocol) {
  constexpr UINT32 kCodes[] = {0x06, 0x11, 0x84};
  return protocol < std::size(kCodes) ? kCodes[protocol] : 0;
}

// Programs filter n, whose control, port and flags registers each lie 4 * n bytes from the first
// one. Control and port are written before the flag bits are set.
void ProgramTupleFilter(HWX_ADAPTER_HANDLE handle, UINT32 n, const HWX_5TUPLE_FILTER_INFO& f) {
  UINT32 control = (ReadRegister(handle, TAVI_TUPLE_CONTROL + 4 * n) & ~TAVI_TUPLE_MASK_BIT) |
                   ProtocolCode(f.ProtocolType);
  // The mask bit was removed from the value read above, so a filter programmed again without
  // kMaskProtocol loses it. A Mask of 0x18 sets this bit and the port's mask bit as well.
  if (f.Mask & kMaskProtocol) control |= TAVI_TUPLE_MASK_BIT;
  if (f.QueueEnable == TRUE) control |= TAVI_TUPLE_QUEUE_ENABLE;
  Write(handle, TAVI_TUPLE_CONTROL + 4 * n,
        control | static_cast<UINT32>(f.RxQueue) << TAVI_TUPLE_QUEUE_SHIFT);
  // The port is byte-swapped: 80, which is 0x0050, goes in as 0x5000. The register's
  // TAVI_TUPLE_PORT_KEPT bits are carried over, and the priority is shifted in above.
  UINT32 port = Swap16(f.DestPort) |
                (ReadRegister(handle, TAVI_TUPLE_PORT + 4 * n) & TAVI_TUPLE_PORT_KEPT) |
                static_cast<UINT32>(f.Priority) << TAVI_TUPLE_PRIORITY_SHIFT;
  if (f.Mask & kMaskPort) port |= TAVI_TUPLE_PORT_MASK_BIT;
  Write(handle, TAVI_TUPLE_PORT + 4 * n, port);
  SetBits(handle, TAVI_TUPLE_FLAGS + 4 * n, TAVI_TUPLE_FLAG_BITS);
}

void DisableTupleFilters(HWX_ADAPTER_HANDLE handle, UINT32 count) {
  for (UINT32 n = 0; n < count; ++n) _HwxTaviDisableTupleFilter(handle, n);
}

// ---------------------------------------------------------------------------
// Packet context: the fields compared, so that a padding byte never counts.

bool SameContext(const HWX_PACKET_CONTEXT_INFO& a, const HWX_PACKET_CONTEXT_INFO& b) {
  return a.PacketType == b.PacketType && a.MacLength == b.MacLength &&
         a.IpHeaderLength == b.IpHeaderLength && a.IpPacketType == b.IpPacketType &&
         a.L4HeaderLength == b.L4HeaderLength && a.L4PacketType == b.L4PacketType &&
         a.SnapIndication == b.SnapIndication && a.TcpChecksumOffset == b.TcpChecksumOffset &&
         a.TcpChecksumStart == b.TcpChecksumStart && a.Mss == b.Mss &&
         a.PayLength == b.PayLength && a.Ipv4ChecksumOffset == b.Ipv4ChecksumOffset &&
         a.EspTrailerLength == b.EspTrailerLength && a.UpdatedContext == b.UpdatedContext &&
         a.FcoeFrameLength == b.FcoeFrameLength && a.OuterIpLength == b.OuterIpLength &&
         a.TunnelLength == b.TunnelLength && a.FabricTagEnabled == b.FabricTagEnabled;
}

}  // namespace

// ---------------------------------------------------------------------------
// Capabilities.

HWX_STATUS _HwxTaviInitializeOffloadCapabilities(HWX_ADAPTER_HANDLE Handle) {
  const HWX_MAC_TYPE type = MacType(Handle);
  // Types below T111 are turned away before SupportedOffload is written, so the adapter's word
  // stays as it was.
  if (type < HWX_MAC_TYPE_TAVI_T111) return HWX_STATUS_NOT_IMPLEMENTED;
  UINT32 word = kBaseCapabilities;
  // There is no early exit, since one type can match several rows.
  for (const CapabilityRow& row : kCapabilities)
    if (type >= row.first && type <= row.last) word |= row.bits;
  Adapter(Handle)->OffloadInfo.SupportedOffload = static_cast<HWX_OFFLOAD_CAPABILITIES>(word);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// IPsec.

HWX_STATUS _HwxTaviSetupIpSecOffload(HWX_ADAPTER_HANDLE Handle, BOOLEAN UseDefault,
                                     BOOLEAN Enable) {
  if (!IsT122(Handle)) return Unsupported(Enable);
  if (UseDefault == TRUE) _HwxSetupIpSecDefaults(Handle);
  HWX_IPSEC_INFO& info = Adapter(Handle)->IpSecInfo;
  // With DescriptorOnly the enable bits and the SA tables are left alone and the call still
  // succeeds.
  if (Enable != TRUE || info.DescriptorOnly == TRUE) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(kSetupMask, "Initializing IpSec configuration settings:\n");
  return WithSetupTrace([&]() -> HWX_STATUS {
    _HwxTaviIpSecSetEnableBit(Handle, info.EnableTxIpSec, info.EnableRxIpSec);
    if (info.DeleteAll == TRUE) SetBits(Handle, TAVI_IP_SEC_ENABLE, TAVI_IP_SEC_DELETE_ALL);
    if (info.SaInfo == nullptr) return HWX_STATUS_SUCCESS;
    // The array ends at its first zero key or after 256 records, so records behind a gap are not
    // reached. The position in the array is also the transmit entry's index.
    for (UINT32 index = 0; index < kMaxSa; ++index) {
      HWX_IPSEC_SA_INFO& sa = info.SaInfo[index];
      if (KeyIsZero(sa.Key)) return HWX_STATUS_SUCCESS;
      const HWX_STATUS status = ProgramSa(Handle, index, sa);
      // A failed SA ends the run: the ones before it stay programmed and the ones after it are not
      // tried.
      if (status != HWX_STATUS_SUCCESS) return status;
    }
    return HWX_STATUS_SUCCESS;
  });
}

// Reads once and writes once, so both directions change together and the register's other bits are
// kept. A value other than TRUE switches that direction off.
void _HwxTaviIpSecSetEnableBit(HWX_ADAPTER_HANDLE Handle, BOOLEAN EnableTxIpSec,
                               BOOLEAN EnableRxIpSec) {
  UINT32 value = ReadRegister(Handle, TAVI_IP_SEC_ENABLE);
  value = WithBits(value, TAVI_IP_SEC_TX_ON, EnableTxIpSec == TRUE);
  Write(Handle, TAVI_IP_SEC_ENABLE, WithBits(value, TAVI_IP_SEC_RX_ON, EnableRxIpSec == TRUE));
}

// The same field of the receive control register that bounds the search in DeleteRxSa.
UINT32 _HwxTaviGetUsedSaCount(HWX_ADAPTER_HANDLE Handle) {
  return (ReadRegister(Handle, TAVI_IP_SEC_RX_CONTROL) >> TAVI_USED_SHIFT) & TAVI_USED_FIELD;
}

UINT32 _HwxTaviGetIpSecMaxSaCount(HWX_ADAPTER_HANDLE Handle) {
  return MacType(Handle) >= HWX_MAC_TYPE_TAVI_T122 ? kMaxSa : 0;
}

// ---------------------------------------------------------------------------
// Wiresafe.

HWX_STATUS _HwxTaviSetupMacSecDefaults(HWX_ADAPTER_HANDLE Handle) {
  HWX_MACSEC_INFO& info = Adapter(Handle)->MacSecInfo;
  _HwxSetMacSecDefaultRecord(&info);
  std::fill(info.TxKey0, info.TxKey0 + kKeyWords, Global_HwxTaviWiresafeDefaultKeyWord);
  std::fill(info.RxKey0, info.RxKey0 + kKeyWords, Global_HwxTaviWiresafeDefaultKeyWord);
  UINT8 station[6] = {};
  hwxdev::HwxReadAdapterMacAddress(Handle, station);
  // Packed as in ProgramWiresafeTx, so by default the receive SCI carries the adapter's own
  // address.
  info.RxSciLow =
      station[0] | station[1] << 8 | station[2] << 16 | static_cast<UINT32>(station[3]) << 24;
  info.RxSciHigh = station[4] | station[5] << 8;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviSetupMacSecOffload(HWX_ADAPTER_HANDLE Handle, BOOLEAN UseDefault,
                                      BOOLEAN Enable) {
  // Runs before Enable is looked at, so the record is refilled even when the call switches the
  // offload off.
  if (UseDefault == TRUE) _HwxTaviSetupMacSecDefaults(Handle);
  HWX_MACSEC_INFO& info = Adapter(Handle)->MacSecInfo;
  if (Enable == FALSE) {
    // Switching off clears only the two mode fields; the other bits of both control registers are
    // kept.
    ClearBits(Handle, TAVI_WS_TX_CONTROL, TAVI_WS_TX_MODES);
    ClearBits(Handle, TAVI_WS_RX_CONTROL, TAVI_WS_RX_MODES);
    return HWX_STATUS_SUCCESS;
  }
  // Any value other than TRUE and FALSE, like DescriptorOnly, succeeds without a register write.
  if (Enable != TRUE || info.DescriptorOnly == TRUE) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(kSetupMask, "Initializing Wiresafe configuration settings:\n");
  return WithSetupTrace([&] {
    const HWX_MAC_TYPE type = MacType(Handle);
    if (type >= HWX_MAC_TYPE_TAVI_VNQ7 && type <= HWX_MAC_TYPE_TAVI_VNQ_WKS)
      _HwxVnq7ConfigureJumboFrames(Handle, FALSE);
    if (IsWiresafeFpga(Handle)) ClearBits(Handle, GORV_CTRL_EXT, TAVI_CTRL_EXT_BIT12);
    ProgramWiresafeTx(Handle, info);
    ProgramWiresafeRx(Handle, info);
    HwxMaskedDebugPrint(kSetupMask, "Wiresafe initialization complete.\n");
    return HWX_STATUS_SUCCESS;
  });
}

BOOLEAN _HwxTaviIsWiresafeCapable(HWX_ADAPTER_HANDLE Handle) {
  const HWX_MAC_TYPE type = MacType(Handle);
  return type >= HWX_MAC_TYPE_TAVI_T122 || type == HWX_MAC_TYPE_TAVI_JSH6 ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------
// CM tag.

HWX_STATUS _HwxTaviSetupCmTagOffload(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  if (!IsT122(Handle)) return Unsupported(Enable);
  if (Enable == TRUE) {
    SetBits(Handle, GORV_CTRL_EXT, TAVI_CTRL_EXT_CM_TAG);
    // One write both sets the mode bits and clears bit 31, so the register never holds the new
    // modes together with an old bit 31.
    Write(Handle, TAVI_CM_TAG_CONTROL,
          (ReadRegister(Handle, TAVI_CM_TAG_CONTROL) | TAVI_CM_TAG_MODES) &
              ~TAVI_CM_TAG_CONTROL_BIT31);
    SetBits(Handle, TAVI_CM_TAG_ETHER_TYPE, TAVI_CM_TAG_ETHER_TYPE_WORD);
    return HWX_STATUS_SUCCESS;
  }
  ClearBits(Handle, GORV_CTRL_EXT, TAVI_CTRL_EXT_CM_TAG);
  ClearBits(Handle, TAVI_CM_TAG_CONTROL, TAVI_CM_TAG_MODES | TAVI_CM_TAG_CONTROL_BIT31);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Filters.

UINT32 _HwxTaviGetFilterCount(HWX_ADAPTER_HANDLE Handle, HWX_HW_FILTER_TYPE Type) {
  if (Type == HWX_HW_FILTER_TYPE_ETHER) return kEtherFilters;
  if (Type == HWX_HW_FILTER_TYPE_TUPLE && MacType(Handle) > HWX_MAC_TYPE_TAVI_T122_VF)
    return kTupleFilters;
  return 0;
}

// Walks the record's filter array, which must hold as many entries as the filter count. With a
// count of 0 the loops do nothing and a valid call still succeeds.
HWX_STATUS _HwxTaviSetupTupleFilters(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  const UINT32 count = hwxdev::HwxGetFilterCount(Handle, HWX_HW_FILTER_TYPE_TUPLE);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "In function _HwxTaviSetupTupleFilters\n");
  const HWX_5TUPLE_INFO& info = Adapter(Handle)->FiveTupleInfo;
  if (Enable == FALSE) {
    DisableTupleFilters(Handle, count);
    return HWX_STATUS_SUCCESS;
  }
  if (Enable != TRUE || info.FilterInfo == nullptr) return HWX_STATUS_INITIALIZATION_FAILED;
  // Comes before the loop so that one call can wipe the old filters and then program the new ones.
  if (info.DeleteAll == TRUE) DisableTupleFilters(Handle, count);
  for (UINT32 n = 0; n < count; ++n) {
    const HWX_5TUPLE_FILTER_INFO& f = info.FilterInfo[n];
    // An entry that is neither disabled nor given a destination port is skipped, and its filter
    // keeps what the registers hold.
    if (f.Disable == 1)
      _HwxTaviDisableTupleFilter(Handle, n);
    else if (f.Disable == 0 && f.DestPort != 0)
      ProgramTupleFilter(Handle, n, f);
  }
  return HWX_STATUS_SUCCESS;
}

// Zeroes the control register outright, but in the port and flags registers keeps the bits that
// their masks name.
void _HwxTaviDisableTupleFilter(HWX_ADAPTER_HANDLE Handle, UINT32 Filter) {
  Write(Handle, TAVI_TUPLE_CONTROL + 4 * Filter, 0);
  Write(Handle, TAVI_TUPLE_PORT + 4 * Filter,
        ReadRegister(Handle, TAVI_TUPLE_PORT + 4 * Filter) & TAVI_TUPLE_PORT_DISABLED_KEPT);
  Write(Handle, TAVI_TUPLE_FLAGS + 4 * Filter,
        ReadRegister(Handle, TAVI_TUPLE_FLAGS + 4 * Filter) & TAVI_TUPLE_FLAGS_DISABLED_KEPT);
}

HWX_STATUS _HwxTaviSetupTupleDefaults(HWX_ADAPTER_HANDLE Handle) {
  const UINT32 count = _HwxTaviGetFilterCount(Handle, HWX_HW_FILTER_TYPE_TUPLE);
  return _HwxSetupTupleDefaultsFor(Handle, count);
}

// Routes one EtherType to one receive queue on T122. Out-of-range numbers wrap instead of failing:
// with 8 filters, filter 9 uses register 1, and the queue is reduced by the queue count in the
// same way. The counts are checked for zero first because both serve as divisors.
HWX_STATUS _HwxTaviEnableEth2FilterRx(HWX_ADAPTER_HANDLE Handle, UINT8 RxQueue,
                                      UINT8 FilterNumber, UINT16 Ethertype, BOOLEAN Enable) {
  const UINT32 queues = hwxdev::HwxGetRxQueueCount(Handle);
  const UINT32 filters = hwxdev::HwxGetFilterCount(Handle, HWX_HW_FILTER_TYPE_ETHER);
  if (!IsT122(Handle) || queues == 0 || filters == 0) return HWX_STATUS_NOT_IMPLEMENTED;
  const UINT32 reg = TAVI_ETHER_TYPE_FILTER + 4 * (FilterNumber % filters);
  // Switching off ignores Ethertype: the filter's register and both CM tag registers are zeroed.
  if (Enable != TRUE) {
    Write(Handle, TAVI_CM_TAG_ETHER_TYPE, 0);
    Write(Handle, TAVI_CM_TAG_CONTROL, 0);
    Write(Handle, reg, 0);
    return HWX_STATUS_SUCCESS;
  }
  UINT32 code = kEtherTypeQueueCode;
  // This EtherType also needs the CM tag registers, which are written whole here, and takes its
  // own queue code.
  if (Ethertype == kCmTagEtherTypeValue) {
    Write(Handle, TAVI_CM_TAG_ETHER_TYPE, TAVI_CM_TAG_ETHER_TYPE_ENABLED);
    Write(Handle, TAVI_CM_TAG_CONTROL, TAVI_CM_TAG_MODES);
    HwxMaskedDebugPrint(kFilterTraceMask, "Queue %d and filter %d for BCN\n", RxQueue,
                        FilterNumber);
    code = kCmTagQueueCode;
  }
  // Queue code and queue in the upper half, EtherType in the lower: queue 3 with 0x8886 gives
  // 0xB4038886 when there are more than 3 queues.
  Write(Handle, reg, (code + RxQueue % queues) << 16 | Ethertype);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// RSS.

HWX_STATUS _HwxTaviSetupRss(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  if (Enable != TRUE) {
    Write(Handle, TAVI_MRQC, 0);
    ClearBits(Handle, TAVI_RX_CHECKSUM, TAVI_RX_CSUM_PACKET_CHECKSUM);
    return HWX_STATUS_SUCCESS;
  }
  _HwxTaviSetupRssRedirectionTable(Handle);
  HwxDelayMilliseconds(kRedirectionSettleMilliseconds);
  SetBits(Handle, TAVI_MRQC, TAVI_MRQC_RSS);
  for (UINT32 i = 0; i < kRssKeyWords; ++i) {
    UINT32 word = 0;
    // Four key bytes per register with the first one lowest; ten registers take 40 bytes of
    // HwxRssRandomKey. Each byte is widened to 32 bits before the shift.
    for (UINT32 j = 0; j < 4; ++j) word |= UINT32{HwxRssRandomKey[4 * i + j]} << (8 * j);
    Write(Handle, TAVI_RSS_KEY + 4 * i, word);
  }
  SetBits(Handle, TAVI_RX_CHECKSUM, TAVI_RX_CSUM_PACKET_CHECKSUM);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviSetupRssRedirectionTable(HWX_ADAPTER_HANDLE Handle) {
  UINT32 queues = 0;
  UINT32 entries = 0;
  _HwxGetRssHwSpecs(Handle, &queues, &entries);
  // With pools in use there is no RSS queue count: the table stays as it is.
  if (queues == 0) return HWX_STATUS_SUCCESS;
  // Deals the queues out in turn over 128 one-byte entries, four to a register. With 8 queues the
  // registers alternate between 0x03020100 and 0x07060504; with 2 queues each holds 0x01000100.
  for (UINT32 n = 0; n < kRedirectionRegisters; ++n) {
    UINT32 value = 0;
    for (UINT32 j = 0; j < 4; ++j) value |= (((4 * n + j) % queues) & 0xF) << (8 * j);
    Write(Handle, TAVI_REDIRECTION_TABLE + 4 * n, value);
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviGetRssHwSpecs(HWX_ADAPTER_HANDLE Handle, UINT32* QueueCount,
                                 UINT32* RdTableEntries) {
  // In this case the entry count is not written, so a caller should set its variable beforehand,
  // as _HwxTaviSetupRssRedirectionTable does.
  if (Adapter(Handle)->RssInfo.QpartEnabled != FALSE) {
    *QueueCount = 0;
    return HWX_STATUS_SUCCESS;
  }
  switch (MacType(Handle)) {
    case HWX_MAC_TYPE_TAVI_T126:
      *QueueCount = 4;
      break;
    case HWX_MAC_TYPE_TAVI_T127:
      *QueueCount = 2;
      break;
    default:
      *QueueCount = 8;
  }
  *RdTableEntries = kRedirectionEntries;
  return HWX_STATUS_SUCCESS;
}

// Index & 0x7C is the byte offset of the register and Index & 3 the byte within it: index 5 reads
// offset 4 and shifts by 8. Indexes from 128 up wrap round to the start of the table.
UINT32 _HwxTaviGetQueueFromRDTable(HWX_ADAPTER_HANDLE Handle, UINT32 Index) {
  return (ReadRegister(Handle, TAVI_REDIRECTION_TABLE + (Index & 0x7C)) >> (8 * (Index & 3))) & 0xF;
}

// ---------------------------------------------------------------------------
// Receive addresses.

BOOLEAN _HwxTaviCheckMacAdrForQueue(HWX_ADAPTER_HANDLE Handle, UINT8* MacAdr, UINT32 Queue) {
  UINT32 queuesPerPool = 1;
  UINT32 pools = 0;
  BOOLEAN contiguous = FALSE;
  // A failed query or a count of 0 falls back to one queue per pool, which also keeps the modulo
  // below from dividing by zero.
  if (hwxdev::HwxGetNoOfQpartPoolsSupported(Handle, &pools, &queuesPerPool, &contiguous) !=
          HWX_STATUS_SUCCESS ||
      queuesPerPool == 0)
    queuesPerPool = 1;
  const UINT32 entries = hwxdev::HwxGetNumberOfRarEntries(Handle);
  for (UINT32 i = 0; i < entries; ++i) {
    UINT8 address[6] = {};
    UINT64 pool = 0;
    BOOLEAN valid = FALSE;
    // An entry that cannot be read is passed over and does not end the search.
    if (hwxdev::HwxGetRarEntry(Handle, i, address, &pool, &valid) != HWX_STATUS_SUCCESS) continue;
    if (valid == TRUE && (pool == Queue || pool == Queue % queuesPerPool) &&
        std::equal(address, address + 6, MacAdr))
      return TRUE;
  }
  return FALSE;
}

HWX_STATUS _HwxTaviSetMacAddress(HWX_ADAPTER_HANDLE Handle, UINT32 Index, UINT8* Address) {
  const HWX_MAC_TYPE type = MacType(Handle);
  // T122 and the types from T123 up take indexes 0 to 23, the rest 0 to 7. A higher index is
  // refused before any register is touched.
  const bool many = type == HWX_MAC_TYPE_TAVI_T122 || type >= HWX_MAC_TYPE_TAVI_T123;
  if (Index >= (many ? kManyAddresses : kFewAddresses)) return 1;
  return _HwxTaviSetRarEntry(Handle, Address, Index);
}

UINT32 _HwxTaviGetNumberOfRarEntries(HWX_ADAPTER_HANDLE Handle) {
  return _HwxTaviSharedCode(Handle)->mac.rar_entry_count;
}

// Reads the station address from the first receive-address registers and also stores it as the
// shared code's current and permanent address. MacAddress may be null when only that refresh is
// wanted.
HWX_STATUS _HwxTaviReadAdapterMacAddress(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress) {
  UINT32 low = ReadRegister(Handle, GORV_RAL);
  // An address of all zeros means nothing has been loaded yet, so the EEPROM is reloaded once and
  // the low half read again; the high half is read after this block in either case.
  if (low == 0 && (ReadRegister(Handle, GORV_RAH) & GORV_RAH_ADDRESS) == 0) {
    _HwxTaviReloadEeprom(Handle);
    low = ReadRegister(Handle, GORV_RAL);
  }
  const UINT32 high = ReadRegister(Handle, GORV_RAH);
  UINT8 address[6];
  // Lowest byte first: a low register of 0x33221100 gives the bytes 00 11 22 33.
  for (unsigned i = 0; i < 4; ++i) address[i] = static_cast<UINT8>(low >> (8 * i));
  for (unsigned i = 0; i < 2; ++i) address[4 + i] = static_cast<UINT8>(high >> (8 * i));
  gorv_hw* hw = _HwxTaviSharedCode(Handle);
  std::copy(address, address + 6, hw->mac.addr);
  std::copy(address, address + 6, hw->mac.perm_addr);
  if (MacAddress != nullptr) std::copy(address, address + 6, MacAddress);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Packet context.

HWX_STATUS _HwxTaviUpdatePacketContextInfo(HWX_ADAPTER_HANDLE Handle,
                                           HWX_PACKET_CONTEXT_INFO* PacketContextInfo) {
  HWX_PACKET_CONTEXT_INFO& stored = Adapter(Handle)->PacketContextInfo;
  // The copy is the old context with the new packet type and update flag laid over it, so a change
  // in those alone does not count. From T121 on the payload length is excused as well; on earlier
  // types a new length counts as a change.
  HWX_PACKET_CONTEXT_INFO copy = stored;
  copy.PacketType = PacketContextInfo->PacketType;
  copy.UpdatedContext = PacketContextInfo->UpdatedContext;
  if (MacType(Handle) >= HWX_MAC_TYPE_TAVI_T121) copy.PayLength = PacketContextInfo->PayLength;
  stored = *PacketContextInfo;
  // Must follow the assignment, which would otherwise overwrite the flag. Without a difference the
  // caller's own UpdatedContext stands.
  if (!SameContext(copy, *PacketContextInfo)) stored.UpdatedContext = TRUE;
  return HWX_STATUS_SUCCESS;
}

// Reduces the shared code's result to two status codes: anything but GORV_OK becomes a hardware
// failure. _HwxTaviSetMacAddress bounds the index before it calls this.
HWX_STATUS _HwxTaviSetRarEntry(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress, UINT32 RarEntry) {
  return gorv_rar_set(_HwxTaviSharedCode(Handle), MacAddress, RarEntry) == GORV_OK
             ? HWX_STATUS_SUCCESS
             : HWX_STATUS_HARDWARE_FAILURE;
}
