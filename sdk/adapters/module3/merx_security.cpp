// The 10G family's IPsec and MACsec offloads; see merx_security.h.
#include "module3/merx_security.h"

#include <algorithm>
#include <cstring>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxos.h"
#include "hwxpoll_i.h"
#include "module3/merx_regs.h"
#include "module3/module3.h"

// Test material: one fixed 128-bit key for both directions.
HWX_MACSEC_DEFAULT_KEY Global_HwxMacSecDefaultKey{{0x00112233, 0x44556677, 0x8899AABB, 0xCCDDEEFF}};

namespace {

constexpr UINT32 kMaxSaCount = 1024;
// Also the answer for "no entry": valid indexes run from 0 to 127, so a lookup that returns 128
// found nothing. kSpiTableEntries serves the SPI lookups in the same way.
constexpr UINT32 kIpTableEntries = 128;
constexpr UINT32 kSpiTableEntries = 1024;
constexpr UINT32 kKeyWords = 4;
constexpr UINT32 kIpWords = 4;
// Table handshakes: polls of the command bit.
constexpr UINT32 kPollReads = 10000;
// With kPollReads this bounds a stuck command at about 10000 x 10 microseconds, or 100 ms, plus
// the time of the register reads.
constexpr UINT32 kPollMicroseconds = 10;
// The generations with IPsec.
constexpr HWX_MAC_TYPE kLastIpSecType = 0x30063;
// Debug masks of the set-ups' lines.
constexpr UINT32 kHandshakeMask = 0x20;
constexpr UINT32 kSetupMask = 0x18;
constexpr UINT32 kWarningMask = 0x38;
constexpr UINT32 kAddressMask = 0x100000;
constexpr UINT32 kSciMask = 0x100004;
// Added to the debug mask while a set-up runs and kSetupMask is on.
constexpr UINT32 kSetupTraceMask = 0x4;
// The parameters' encodings.
constexpr UINT32 kProtocolEsp = 2;
constexpr UINT32 kTxSaSelectSa1 = 2;
constexpr UINT32 kRxSaSelectSa0 = 1;

UINT32 Read(HWX_ADAPTER_HANDLE handle, UINT32 offset) { return _HwxReadMacReg(handle, offset); }
void Write(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT32 value) {
  hwxdev::HwxWriteMacRegister32(handle, offset, value);
}
// Its own inverse, so the same call converts a word on the way to a register and back: 0x01020304
// becomes 0x04030201 and returns unchanged after a second swap.
UINT32 Swap32(UINT32 value) { return __builtin_bswap32(value); }
// Bits outside the mask pass through, which lets callers chain several calls on one register value
// before a single write.
UINT32 WithBits(UINT32 value, UINT32 bits, bool set) { return set ? value | bits : value & ~bits; }

HWX_ADAPTER_STRUCTURE& Adapter(HWX_ADAPTER_HANDLE handle) {
  return *_HwxHandleToStructurePtr(handle);
}
// Both ends are inclusive and the test relies on the MAC type values being ordered by generation.
bool HasIpSec(HWX_MAC_TYPE type) {
  return type >= HWX_MAC_TYPE_MERX_T312 && type <= kLastIpSecType;
}

// A key or salt word: through the family's register write itself, so that
// the register-write trace never shows it.
void WriteSecret(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT32 value) {
  Adapter(handle).NdiFunctions.HwxFuncWriteMacRegister32(handle, offset, value);
}
// A key's four words into consecutive registers from first.
void WriteKey(HWX_ADAPTER_HANDLE handle, UINT32 first, const UINT32* key) {
  // Register offsets count bytes, so word i lands at first + 4 * i: offsets 0, 4, 8 and 12. Key
  // words go out in the order and byte order given, unlike addresses and SPIs.
  for (UINT32 i = 0; i < kKeyWords; ++i) WriteSecret(handle, first + 4 * i, key[i]);
}
// An IP address's four words, byte-swapped, from first.
void WriteAddress(HWX_ADAPTER_HANDLE handle, const UINT32* address) {
  // The table keeps words swapped relative to the caller's; LookUpIpEntry swaps them back before
  // comparing. Changing one side alone would stop known addresses from being found.
  for (UINT32 i = 0; i < kIpWords; ++i)
    Write(handle, MERX_IPSRXIPADDR0 + 4 * i, Swap32(address[i]));
}
constexpr UINT32 kZeroWords[4] = {};

// Waits for bit of the register to clear: false when it stays set.
bool WaitForClear(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT32 bit) {
  // The first read comes before any wait, so a command that has already finished costs no polling
  // delay.
  const bool clear = _HwxPollMacRegister(
      handle, offset, bit, 0,
      {kPollReads, _HwxMicroseconds(kPollMicroseconds), HwxPollOrder::kReadThenWait});
  // Runs after success and timeout alike, so a table command takes at least 10 microseconds. A
  // walk over 1024 SPI entries therefore costs at least 10 ms, which matters to callers that scan
  // once per SA.
  HwxDelayMicroseconds(kPollMicroseconds);
  return clear;
}

// One command through an index register: the bits kept, the command and
// table bits, the index; then the poll of busy, or the timeout line.
void RunCommand(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT32 kept, UINT32 command, UINT32 busy,
                const CHAR* timeout) {
  // Bits outside the kept mask are dropped before the new command is merged. An index left from
  // the previous command would otherwise be ORed in: 5 left over and 2 requested would address
  // entry 7.
  const UINT32 value = Read(handle, offset);
  Write(handle, offset, (value & kept) | command);
  if (!WaitForClear(handle, offset, busy)) HwxMaskedDebugPrint(kHandshakeMask, "%s", timeout);
}
UINT32 IndexBits(UINT32 index) { return merx_prep_field(index, MERX_IPSIDX_INDEX); }

void RunRxCommand(HWX_ADAPTER_HANDLE handle, UINT32 index, UINT32 table, UINT32 command,
                  const CHAR* timeout) {
  // The command bit is passed twice: once to start the command and once as the bit whose clearing
  // marks its end.
  RunCommand(handle, MERX_IPSRXIDX, MERX_IPSRXIDX_KEPT, command | table | IndexBits(index), command,
             timeout);
}

// One scan of the receive IP table: the entry holding an address and the
// first free (all-zero) entry before it, kIpTableEntries for none.
struct IpLookup {
  // Index of the match, or kIpTableEntries after a full scan without one.
  UINT32 found;
  // Complete only when found is kIpTableEntries, because a match ends the scan early. With entry 0
  // in use, 1 and 2 zero and the address absent, the result is found 128, free 1.
  UINT32 free;
};

IpLookup LookUpIpEntry(HWX_ADAPTER_HANDLE handle, const UINT32* address) {
  IpLookup lookup{kIpTableEntries, kIpTableEntries};
  for (UINT32 entry = 0; entry < kIpTableEntries; ++entry) {
    _HwxMerxIpSecLoadRxSaTableEntry(handle, entry, MERX_IPSRXIDX_IP_TABLE);
    // Both flags start true and are narrowed word by word, so an entry counts as a match or as
    // empty only if its four words agree.
    bool same = true;
    bool empty = true;
    for (UINT32 w = 0; w < kIpWords; ++w) {
      const UINT32 word = Swap32(Read(handle, MERX_IPSRXIPADDR0 + 4 * w));
      same = same && word == address[w];
      empty = empty && word == 0;
    }
    // Tested before emptiness, so looking up an all-zero address reports the first empty entry as
    // found.
    if (same) {
      lookup.found = entry;
      return lookup;
    }
    // The sentinel doubles as "not set yet", which keeps the lowest free index when later entries
    // are empty too.
    if (empty && lookup.free == kIpTableEntries) lookup.free = entry;
  }
  return lookup;
}

UINT32 FindIpEntry(HWX_ADAPTER_HANDLE handle, const UINT32* address) {
  return LookUpIpEntry(handle, address).found;
}

// The loaded SPI entry: its IP index and SPI as the caller gave it.
struct SpiEntry {
  UINT32 ipIndex;
  UINT32 spi;
};
SpiEntry LoadSpiEntry(HWX_ADAPTER_HANDLE handle, UINT32 index) {
  // The load also leaves the entry in the data registers. FindSpiEntry and the delete path depend
  // on this: they store a new SPI straight afterwards and the entry keeps its IP index.
  _HwxMerxIpSecLoadRxSaTableEntry(handle, index, MERX_IPSRXIDX_SPI_TABLE);
  return {Read(handle, MERX_IPSRXIPIDX), Swap32(Read(handle, MERX_IPSRXSPI))};
}

// The IP entry of a new address: written at the free entry given; *used
// counts it.
UINT32 AddIpEntry(HWX_ADAPTER_HANDLE handle, UINT32* used, const UINT32* address, UINT32 entry) {
  // The data registers have to be filled before the store command copies them into the table.
  WriteAddress(handle, address);
  Write(handle, MERX_IPSRXIPIDX, entry);
  _HwxMerxIpSecStoreRxSaTableEntry(handle, entry, MERX_IPSRXIDX_IP_TABLE);
  // Counts entries written during the current set-up, not the occupancy of the table; ProgramSas
  // starts it at 0.
  ++*used;
  return entry;
}

// The SPI entry for the SA at ipIndex: one holding its SPI, or with a new
// IP entry the first one of that index rewritten; kSpiTableEntries when
// none is.
UINT32 FindSpiEntry(HWX_ADAPTER_HANDLE handle, const HWX_IPSEC_SA_INFO& sa, UINT32 ipIndex,
                    bool newIp) {
  for (UINT32 index = 0; index < kSpiTableEntries; ++index) {
    const SpiEntry entry = LoadSpiEntry(handle, index);
    // The same SPI under another address belongs to a different SA, so the IP index has to match
    // before the SPI is compared.
    if (entry.ipIndex != ipIndex) continue;
    if (entry.spi == sa.SpiValue) return index;
    // A new address can land on an IP index that old SPI entries still name. If a deleted SA left
    // SPI entry 7 with IP index 3 and SPI 0, a new address placed at IP entry 3 takes over entry
    // 7, provided no lower entry names index 3.
    if (newIp) {
      _HwxMerxIpSecUpdateHwRxSpiTable(handle, &sa, index);
      return index;
    }
  }
  return kSpiTableEntries;
}

// Whether more than one SA uses the IP entry (a free SPI entry, SPI 0,
// uses none).
bool IpEntryShared(HWX_ADAPTER_HANDLE handle, UINT32 ipIndex) {
  // The SA about to be deleted is still in the table and counts as one user, so the limit is two:
  // one user means that the IP entry can go, and the scan stops as soon as a second appears.
  UINT32 users = 0;
  for (UINT32 index = 0; index < kSpiTableEntries && users < 2; ++index) {
    const SpiEntry entry = LoadSpiEntry(handle, index);
    if (entry.ipIndex == ipIndex && entry.spi != 0) ++users;
  }
  return users > 1;
}

// The transmit key and salt registers, then the entry stored.
void StoreTxKey(HWX_ADAPTER_HANDLE handle, UINT32 index, const UINT32* key, UINT32 salt) {
  WriteKey(handle, MERX_IPSTXKEY0, key);
  WriteSecret(handle, MERX_IPSTXSALT, salt);
  _HwxMerxIpSecStoreTxSaTableEntry(handle, index);
}

// Runs work with kSetupTraceMask added to the debug mask while kSetupMask is
// on.
template <typename Work>
void WithSetupTrace(Work work) {
  UINT32 index = 0;
  // Push and pop are paired through index, so work has to return normally; leaving it another way
  // would keep the extra mask in force.
  HwxDebugPrintCheckAndPushMask(kSetupMask, kSetupTraceMask, &index, TRUE);
  work();
  HwxDebugPrintCheckAndPopMask(kSetupMask, index);
}

bool KeyIsZero(const UINT32* key) {
  // Reads kKeyWords words, so key must point at a full key. ProgramSas uses the result as its
  // end-of-array mark.
  return std::all_of(key, key + kKeyWords, [](UINT32 word) { return word == 0; });
}

// The SAs of the adapter's array, up to the first with an all-zero key:
// transmit entries written, receive entries added or deleted. The status
// of the first add or delete that failed, 0 without one.
HWX_STATUS ProgramSas(HWX_ADAPTER_HANDLE handle, HWX_IPSEC_SA_INFO* sas) {
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // Shared by the adds and deletes of this run and dropped at its end.
  UINT32 usedIpAddresses = 0;
  // The null and range tests come before the key is read, so a missing array programs nothing and
  // a full array of 1024 SAs ends without reading past it.
  for (UINT32 index = 0; sas != nullptr && index < kMaxSaCount && !KeyIsZero(sas[index].Key);
       ++index) {
    HWX_IPSEC_SA_INFO& sa = sas[index];
    // For an SA marked for deletion this zeroes the key and salt in the array but leaves the
    // address and SPI, which the receive delete below needs to find its entries.
    _HwxMerxIpSecUpdateTxSaTable(handle, index);
    HWX_STATUS result = HWX_STATUS_SUCCESS;
    if (sa.Delete == 1) {
      result = _HwxMerxIpSecDeleteRxSaTableEntry(handle, &usedIpAddresses, &sa);
    } else {
      result = _HwxMerxIpSecAddRxSaTableEntry(handle, &usedIpAddresses, &sa);
      if (result == 1)
        HwxMaskedDebugPrint(kWarningMask, "Invalid parameter at index = %d\n", index);
    }
    // A later SA's success does not hide an SA that could not be added.
    if (status == HWX_STATUS_SUCCESS) status = result;
  }
  return status;
}

// The permanent MAC address as SCI words: bytes 0-3 (byte 0 lowest) and 4-5.
struct Sci {
  UINT32 low;
  UINT32 high;
};
Sci PermanentSci(HWX_ADAPTER_HANDLE handle, bool print) {
  UINT8 mac[6] = {};
  // The bytes arrive in the order in which the address is written.
  hwxdev::HwxReadAdapterMacAddress(handle, mac);
  if (print)
    HwxMaskedDebugPrint(kAddressMask, "Permanent mac %x %x %x %x %x %x\n", mac[0], mac[1], mac[2],
                        mac[3], mac[4], mac[5]);
  // Each byte is widened before its shift, so a byte of 0x80 or more moved by 24 does not overflow
  // a signed int. Bytes 01 02 03 04 05 06 give low 0x04030201 and high 0x0605.
  return {UINT32{mac[0]} | UINT32{mac[1]} << 8 | UINT32{mac[2]} << 16 | UINT32{mac[3]} << 24,
          UINT32{mac[4]} | UINT32{mac[5]} << 8};
}

void SetupMacSecTransmit(HWX_ADAPTER_HANDLE handle, const HWX_MACSEC_INFO& info) {
  // Built from zero rather than from the register, so bits not set here are cleared. The mode is
  // masked but not shifted: the record holds it in register position, as it does the threshold
  // below.
  UINT32 control = info.EnableTxMacSec & MERX_LSECTXCTRL_MODE;
  control = WithBits(control, MERX_LSECTXCTRL_SCI, info.IncludeSci == TRUE);
  control |= info.TxPnThreshold & MERX_LSECTXCTRL_PNTHRSH;
  Write(handle, MERX_LSECTXCTRL, control);
  HwxMaskedDebugPrint(kSetupMask, "LSecTxCtrl Regvalue %08x\n", control);

  const Sci sci = PermanentSci(handle, false);
  Write(handle, MERX_LSECTXSCL, sci.low);
  Write(handle, MERX_LSECTXSCH, sci.high);
  HwxMaskedDebugPrint(kSciMask, "LSECTXSCL = %08X\n", sci.low);
  HwxMaskedDebugPrint(kSciMask, "LSECTXSCH = %08X\n", sci.high);

  // Read first so that the register's other bits survive; the receive SA registers, by contrast,
  // are written whole.
  UINT32 sa = Read(handle, MERX_LSECTXSA) | MERX_LSECTXSA_AN0;
  // Any selection other than kTxSaSelectSa1 clears the bit, so an unexpected value falls back to
  // SA 0.
  sa = WithBits(sa, MERX_LSECTXSA_SELSA, info.TxSaSelect == kTxSaSelectSa1);
  Write(handle, MERX_LSECTXSA, sa);
  HwxMaskedDebugPrint(kSetupMask, "LSECTXSA = %08X\n", sa);
  // The register takes the packet number byte-swapped: 1 is written as 0x01000000.
  const UINT32 number = Swap32(info.TxSaPn0);
  Write(handle, MERX_LSECTXPN0, number);
  HwxMaskedDebugPrint(kSetupMask, "LSECTXPN0 = %08X\n", number);
  // No debug line follows, unlike the writes above, because the key must not be printed.
  WriteKey(handle, MERX_LSECTXKEY0, info.TxKey0);
}

void SetupMacSecReceive(HWX_ADAPTER_HANDLE handle, const HWX_MACSEC_INFO& info) {
  // The old mode and replay bits are removed before the new ones are ORed in; otherwise an old
  // mode of 3 with a new mode of 2 would remain 3.
  UINT32 control = Read(handle, MERX_LSECRXCTRL) &
                   ~(MERX_LSECRXCTRL_CLEARED | MERX_LSECRXCTRL_MODE | MERX_LSECRXCTRL_REPLAY);
  control = WithBits(control, MERX_LSECRXCTRL_POST_HDR, info.PostWiresafeHdr == TRUE);
  // This mode is shifted into its field, whereas the transmit mode is taken in place.
  control |= merx_prep_field(info.EnableRxMacSecMode, MERX_LSECRXCTRL_MODE);
  control = WithBits(control, MERX_LSECRXCTRL_REPLAY, info.RxReplayProtectEnable != FALSE);
  Write(handle, MERX_LSECRXCTRL, control);
  HwxMaskedDebugPrint(kSetupMask, "LSecRxCtrl Regvalue %x\n", control);

  // RxSciHigh is ORed in unmasked, so it has to stay clear of the port field. The defaults put two
  // MAC bytes there, at most 0xFFFF.
  const UINT32 high = merx_prep_field(info.RxPortIdentifier, MERX_LSECRXSCH_PORT) | info.RxSciHigh;
  Write(handle, MERX_LSECRXSCL, info.RxSciLow);
  Write(handle, MERX_LSECRXSCH, high);
  HwxMaskedDebugPrint(kSetupMask, "LSECRXSCL = %08X\n", info.RxSciLow);
  HwxMaskedDebugPrint(kSetupMask, "LSECRXSCH = %08X\n", high);

  // The association number is masked to its field, so a larger value in the record cannot spill
  // into the valid bit.
  UINT32 sa = info.RxAnValue[0] & MERX_LSECRXSA_AN;
  sa = WithBits(sa, MERX_LSECRXSA_VALID, info.RxSaSelect == kRxSaSelectSa0);
  Write(handle, MERX_LSECRXSA0, sa);
  Write(handle, MERX_LSECRXSA1, 1);
  HwxMaskedDebugPrint(kSetupMask, "LSECRXSA(0) = %08X\n", sa);
  Write(handle, MERX_LSECRXPN0, MERX_LSECRXPN0_START);
  HwxMaskedDebugPrint(kSetupMask, "LSECRXPN(0) = %08X\n", MERX_LSECRXPN0_START);
  WriteKey(handle, MERX_LSECRXKEY0, info.RxKey0);
}

}  // namespace

// ---------------------------------------------------------------------------
// SA counts.

UINT32 _HwxMerxGetIpSecMaxSaCount(HWX_ADAPTER_HANDLE Handle) {
  // A 0 makes _HwxMerxGetUsedSaCount return 0 and skips the SPI, key and transmit loop of
  // _HwxMerxIpSecDeleteAllSaInHw.
  return Adapter(Handle).HwxMacType >= HWX_MAC_TYPE_MERX_T312 ? kMaxSaCount : 0;
}

UINT32 _HwxMerxGetUsedSaCount(HWX_ADAPTER_HANDLE Handle) {
  const HWX_IPSEC_SA_INFO* sas = Adapter(Handle).IpSecInfo.SaInfo;
  if (sas == nullptr) return 0;
  const UINT32 max = _HwxMerxGetIpSecMaxSaCount(Handle);
  // A gap ends the count: with SAs 0, 1 and 3 filled in and 2 all zero, the result is 2.
  UINT32 used = 0;
  while (used < max && (!KeyIsZero(sas[used].Key) || sas[used].Salt != 0)) ++used;
  return used;
}

// ---------------------------------------------------------------------------
// Table handshakes.

void _HwxMerxIpSecSetEnableBit(HWX_ADAPTER_HANDLE Handle, BOOLEAN EnableTxIpSec,
                               BOOLEAN EnableRxIpSec) {
  // The enable bits share their registers with the table commands, hence the read before the
  // write. A value other than 1 switches the direction off.
  Write(Handle, MERX_IPSTXIDX,
        WithBits(Read(Handle, MERX_IPSTXIDX), MERX_IPSIDX_ENABLE, EnableTxIpSec == 1));
  Write(Handle, MERX_IPSRXIDX,
        WithBits(Read(Handle, MERX_IPSRXIDX), MERX_IPSIDX_ENABLE, EnableRxIpSec == 1));
}

void _HwxMerxIpSecLoadTxSaTableEntry(HWX_ADAPTER_HANDLE Handle, UINT32 SaIndex) {
  RunCommand(Handle, MERX_IPSTXIDX, MERX_IPSTXIDX_KEPT, MERX_IPSIDX_READ | IndexBits(SaIndex),
             MERX_IPSIDX_WRITE, "Read Incomplete in HwxIpSecLoadTxSaTableEntry function");
}

void _HwxMerxIpSecStoreTxSaTableEntry(HWX_ADAPTER_HANDLE Handle, UINT32 SaIndex) {
  // Stores what the transmit key and salt registers hold at this moment, so StoreTxKey fills them
  // first.
  RunCommand(Handle, MERX_IPSTXIDX, MERX_IPSTXIDX_KEPT, MERX_IPSIDX_WRITE | IndexBits(SaIndex),
             MERX_IPSIDX_WRITE, "Write Incomplete in HwxIpSecStoreTxSaTableEntry function");
}

void _HwxMerxIpSecLoadRxSaTableEntry(HWX_ADAPTER_HANDLE Handle, UINT32 SaIndex,
                                     UINT32 SaTableMask) {
  RunRxCommand(Handle, SaIndex, SaTableMask, MERX_IPSIDX_READ,
               "Read Incomplete in HwxIpSecLoadRxSaTableEntry function");
}

void _HwxMerxIpSecStoreRxSaTableEntry(HWX_ADAPTER_HANDLE Handle, UINT32 SaIndex,
                                      UINT32 SaTableMask) {
  // The table bits choose which group of data registers is stored; the caller must have filled
  // that group beforehand.
  RunRxCommand(Handle, SaIndex, SaTableMask, MERX_IPSIDX_WRITE,
               "Write Incomplete in HwxIpSecStoreRxSaTableEntry function");
}

// ---------------------------------------------------------------------------
// Table entries.

void _HwxMerxIpSecUpdateTxSaTable(HWX_ADAPTER_HANDLE Handle, UINT32 SaIndex) {
  // Needs a non-null array and an index inside it; ProgramSas checks both before calling.
  HWX_IPSEC_SA_INFO& sa = Adapter(Handle).IpSecInfo.SaInfo[SaIndex];
  if (sa.Delete == 1) {
    std::fill(std::begin(sa.Key), std::end(sa.Key), 0);
    sa.Salt = 0;
  }
  // A deleted SA takes the same path, so its hardware entry is overwritten with the zeroed key and
  // salt.
  StoreTxKey(Handle, SaIndex, sa.Key, sa.Salt);
}

void _HwxMerxIpSecUpdateHwRxSpiTable(HWX_ADAPTER_HANDLE Handle, const HWX_IPSEC_SA_INFO* Sa,
                                     UINT32 SaIndex) {
  Write(Handle, MERX_IPSRXSPI, Swap32(Sa->SpiValue));
  _HwxMerxIpSecStoreRxSaTableEntry(Handle, SaIndex, MERX_IPSRXIDX_SPI_TABLE);
}

void _HwxMerxIpSecUpdateHwRxKeyTable(HWX_ADAPTER_HANDLE Handle, const HWX_IPSEC_SA_INFO* Sa,
                                     UINT32 SaIndex, BOOLEAN AddDel) {
  WriteKey(Handle, MERX_IPSRXKEY0, Sa->Key);
  WriteSecret(Handle, MERX_IPSRXSALT, Sa->Salt);
  if (AddDel == FALSE) {
    // Starts from the register's present value, so mode bits other than the four handled here
    // carry over.
    UINT32 mode = Read(Handle, MERX_IPSRXMOD);
    mode = WithBits(mode, MERX_IPSRXMOD_IPV6, Sa->IpType == TRUE);
    // Protocol 0 sets neither bit, kProtocolEsp sets both this one and the decrypt bit, and
    // another nonzero value sets this one alone.
    mode = WithBits(mode, MERX_IPSRXMOD_PROTO, Sa->ProtocolType != 0);
    mode = WithBits(mode, MERX_IPSRXMOD_DECRYPT, Sa->ProtocolType == kProtocolEsp);
    Write(Handle, MERX_IPSRXMOD, mode | MERX_IPSRXMOD_VALID);
  } else {
    WriteKey(Handle, MERX_IPSRXKEY0, kZeroWords);
    Write(Handle, MERX_IPSRXSALT, 0);
    Write(Handle, MERX_IPSRXMOD, 0);
  }
  // The SPI and key tables run in parallel: SaIndex must be the index of the SA's SPI entry, or
  // the key would belong to another SA.
  _HwxMerxIpSecStoreRxSaTableEntry(Handle, SaIndex, MERX_IPSRXIDX_KEY_TABLE);
}

UINT32 _HwxMerxIpSecGetAvailableSpiTableEntry(HWX_ADAPTER_HANDLE Handle) {
  for (UINT32 index = 0; index < kSpiTableEntries; ++index) {
    _HwxMerxIpSecLoadRxSaTableEntry(Handle, index, MERX_IPSRXIDX_SPI_TABLE);
    // Compared without a swap, since 0 is the same in either byte order.
    if (Read(Handle, MERX_IPSRXSPI) == 0) return index;
  }
  return kSpiTableEntries;
}

HWX_STATUS _HwxMerxIpSecAddRxSaTableEntry(HWX_ADAPTER_HANDLE Handle, UINT32* UsedIpAddresses,
                                          HWX_IPSEC_SA_INFO* Sa) {
  // One pass yields both the match and the free entry, which avoids a second walk over the 128
  // entries.
  const IpLookup ip = LookUpIpEntry(Handle, Sa->IpAddress);
  UINT32 ipIndex = ip.found;
  const bool newIp = ipIndex == kIpTableEntries;
  if (newIp) {
    // A new address takes a free entry: entries of earlier set-ups may
    // still be in use.
    if (ip.free == kIpTableEntries) {
      HwxMaskedDebugPrint(kWarningMask,
                          "Ipaddress table is full. No more IP addresses will be added.\n");
      return HWX_STATUS_NOT_ENOUGH_SPACE;
    }
    ipIndex = AddIpEntry(Handle, UsedIpAddresses, Sa->IpAddress, ip.free);
  }
  // An SA that is already present returns its own entry, so adding it again replaces its key in
  // place and uses no second entry.
  UINT32 spiIndex = FindSpiEntry(Handle, *Sa, ipIndex, newIp);
  if (spiIndex == kSpiTableEntries) {
    spiIndex = _HwxMerxIpSecGetAvailableSpiTableEntry(Handle);
    if (spiIndex == kSpiTableEntries) return HWX_STATUS_NOT_ENOUGH_SPACE;
    // Has to follow the search for a free entry: each load in that search can replace this
    // register, and the SPI store below takes the IP index from it.
    Write(Handle, MERX_IPSRXIPIDX, ipIndex);
    _HwxMerxIpSecUpdateHwRxSpiTable(Handle, Sa, spiIndex);
  }
  _HwxMerxIpSecUpdateHwRxKeyTable(Handle, Sa, spiIndex, FALSE);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxIpSecDeleteRxSaTableEntry(HWX_ADAPTER_HANDLE Handle, UINT32* UsedIpAddresses,
                                             HWX_IPSEC_SA_INFO* Sa) {
  const UINT32 ipIndex = FindIpEntry(Handle, Sa->IpAddress);
  // An unknown address has no receive entries to remove, so this counts as success and leaves *Sa
  // as it was.
  if (ipIndex == kIpTableEntries) return HWX_STATUS_SUCCESS;
  // Decided before the SPI entries are cleared, because IpEntryShared counts the SA being deleted
  // as a user.
  if (!IpEntryShared(Handle, ipIndex)) {
    WriteAddress(Handle, kZeroWords);
    _HwxMerxIpSecStoreRxSaTableEntry(Handle, ipIndex, MERX_IPSRXIDX_IP_TABLE);
    // The count covers this set-up's entries only: an entry written by an
    // earlier one leaves it as it is.
    if (*UsedIpAddresses > 0) --*UsedIpAddresses;
  }
  // Copied because the loop zeroes *Sa at the first match and goes on comparing; duplicates of the
  // SA further along are then cleared as well.
  const UINT32 spi = Sa->SpiValue;
  for (UINT32 index = 0; index < kSpiTableEntries; ++index) {
    const SpiEntry entry = LoadSpiEntry(Handle, index);
    if (entry.ipIndex != ipIndex || entry.spi != spi) continue;
    *Sa = HWX_IPSEC_SA_INFO{};
    // The IP index register still holds the loaded entry's index, so the freed entry keeps it and
    // is recognised as free by its SPI of 0.
    _HwxMerxIpSecUpdateHwRxSpiTable(Handle, Sa, index);
    _HwxMerxIpSecUpdateHwRxKeyTable(Handle, Sa, index, TRUE);
  }
  return HWX_STATUS_SUCCESS;
}

void _HwxMerxIpSecDeleteAllSaInHw(HWX_ADAPTER_HANDLE Handle) {
  // Written once and stored into each of the 128 entries by the loop below.
  WriteAddress(Handle, kZeroWords);
  for (UINT32 entry = 0; entry < kIpTableEntries; ++entry)
    _HwxMerxIpSecStoreRxSaTableEntry(Handle, entry, MERX_IPSRXIDX_IP_TABLE);
  const UINT32 max = _HwxMerxGetIpSecMaxSaCount(Handle);
  for (UINT32 index = 0; index < max; ++index) {
    Write(Handle, MERX_IPSRXSPI, 0);
    _HwxMerxIpSecStoreRxSaTableEntry(Handle, index, MERX_IPSRXIDX_SPI_TABLE);
    // Drops the valid bit and leaves the remaining mode bits as read, while a single delete writes
    // the whole mode as 0.
    Write(Handle, MERX_IPSRXMOD, Read(Handle, MERX_IPSRXMOD) & ~MERX_IPSRXMOD_VALID);
    WriteKey(Handle, MERX_IPSRXKEY0, kZeroWords);
    Write(Handle, MERX_IPSRXSALT, 0);
    _HwxMerxIpSecStoreRxSaTableEntry(Handle, index, MERX_IPSRXIDX_KEY_TABLE);
    StoreTxKey(Handle, index, kZeroWords, 0);
  }
}

// ---------------------------------------------------------------------------
// Set-ups.

HWX_STATUS _HwxMerxSetupIpSecOffload(HWX_ADAPTER_HANDLE Handle, BOOLEAN UseDefault,
                                     BOOLEAN Enable) {
  // Switching off succeeds on a generation without IPsec, so a caller can turn the offload off
  // without checking the type.
  if (!HasIpSec(Adapter(Handle).HwxMacType))
    return Enable == TRUE ? HWX_STATUS_FEATURE_NOT_SUPPORTED : HWX_STATUS_SUCCESS;
  // Runs ahead of the Enable test, so the defaults are loaded into the adapter's record even when
  // the engines are being switched off.
  if (UseDefault == 1) _HwxSetupIpSecDefaults(Handle);
  if (Enable == 0) {
    _HwxMerxIpSecSetEnableBit(Handle, FALSE, FALSE);
    return HWX_STATUS_SUCCESS;
  }
  if (Enable != 1) return HWX_STATUS_SUCCESS;
  // The MACsec set-up writes this register and MERX_SECRXCTRL too, so whichever offload is enabled
  // last decides how the security block is set.
  Write(Handle, MERX_SECTXCTRL, MERX_SECTXCTRL_IPSEC);
  Write(Handle, MERX_SECTXMINIFG, MERX_SECTXMINIFG_IPSEC);
  Write(Handle, MERX_SECRXCTRL, 0);
  HWX_IPSEC_INFO& info = Adapter(Handle).IpSecInfo;
  // Leaves here with the security block configured but the enable bits and SA tables untouched.
  if (info.DescriptorOnly) return HWX_STATUS_SUCCESS;

  HwxMaskedDebugPrint(kSetupMask, "Initializing IpSec configuration settings:\n");
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // The status is captured by reference because WithSetupTrace discards what the work returns.
  WithSetupTrace([&] {
    _HwxMerxIpSecSetEnableBit(Handle, info.EnableTxIpSec, info.EnableRxIpSec);
    // Comes before ProgramSas; in the reverse order it would wipe the SAs just written.
    if (info.DeleteAll == 1) _HwxMerxIpSecDeleteAllSaInHw(Handle);
    status = ProgramSas(Handle, info.SaInfo);
  });
  HwxMaskedDebugPrint(kSetupMask, "IpSec initialization complete.\n");
  return status;
}

HWX_STATUS _HwxMerxSetupMacSecDefaults(HWX_ADAPTER_HANDLE Handle) {
  HWX_MACSEC_INFO& info = Adapter(Handle).MacSecInfo;
  // Fills the whole record first; the key and SCI assignments that follow replace what it put in
  // those fields.
  _HwxSetMacSecDefaultRecord(&info);
  std::copy_n(Global_HwxMacSecDefaultKey.Key, kKeyWords, info.TxKey0);
  std::copy_n(Global_HwxMacSecDefaultKey.Key, kKeyWords, info.RxKey0);
  const Sci sci = PermanentSci(Handle, true);
  info.RxSciLow = sci.low;
  info.RxSciHigh = sci.high;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxSetupMacSecOffload(HWX_ADAPTER_HANDLE Handle, BOOLEAN UseDefault,
                                      BOOLEAN Enable) {
  if (Adapter(Handle).HwxMacType <= HWX_MAC_TYPE_MERX_T311)
    return Enable != 0 ? HWX_STATUS_FEATURE_NOT_SUPPORTED : HWX_STATUS_SUCCESS;
  // The record is refreshed even when Enable is 0, as in the IPsec set-up.
  if (UseDefault == 1) _HwxMerxSetupMacSecDefaults(Handle);
  // Switched off, the ports stop adding and taking SecTAGs: the adapter
  // resets that tests make keep these registers.
  if (Enable == 0) {
    // Clears the mode field alone, so the SCI and threshold settings stay in the register while
    // the engine is off.
    Write(Handle, MERX_LSECTXCTRL, Read(Handle, MERX_LSECTXCTRL) & ~MERX_LSECTXCTRL_MODE);
    Write(Handle, MERX_LSECRXCTRL, Read(Handle, MERX_LSECRXCTRL) & ~MERX_LSECRXCTRL_MODE);
    return HWX_STATUS_SUCCESS;
  }
  if (Enable != 1) return HWX_STATUS_SUCCESS;
  Write(Handle, MERX_SECTXCTRL, 0);
  Write(Handle, MERX_SECRXCTRL, 0);
  const HWX_MACSEC_INFO& info = Adapter(Handle).MacSecInfo;
  // The security block has been reset by now, but the SA registers keep their contents.
  if (info.DescriptorOnly) return HWX_STATUS_SUCCESS;

  HwxMaskedDebugPrint(kSetupMask, "Initializing Wiresafe configuration settings:\n");
  WithSetupTrace([&] {
    SetupMacSecTransmit(Handle, info);
    SetupMacSecReceive(Handle, info);
  });
  HwxMaskedDebugPrint(kSetupMask, "Wiresafe initialization complete.\n");
  return HWX_STATUS_SUCCESS;
}
