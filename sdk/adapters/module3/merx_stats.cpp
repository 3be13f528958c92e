// The 10G family's statistics, identification data, LEDs and thermal state;
// see merx_stats.h.
#include "module3/merx_stats.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxflash.h"
#include "hwx/hwxos.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_binding.h"
#include "module3/merx_devices.h"
#include "module3/merx_i.h"
#include "module3/merx_nvm_records.h"
#include "module3/merx_rxfilter.h"
#include "module3/module3.h"
#include "os_i.h"

namespace {

using Counter = UINT64 merx_hw_stats::*;
using Counters = UINT64 (merx_hw_stats::*)[MERX_MAX_PACKET_BUFFERS];
using QueueCounters = UINT64 (merx_hw_stats::*)[MERX_MAX_QUEUES];

// The 32-bit counters both generations read at the same registers.
struct Register32 {
  // A pointer to member, so one table can serve whichever merx_hw_stats record the loop is given.
  Counter counter;
  UINT32 offset;
};
// The order matters: _HwxMerxT311GetAdapterStatistics walks this table only up to index 30 (xec),
// because gprc, bprc, mprc and lxonrxc at the end need its own handling. A new shared counter must
// go in before gprc, or the first generation will skip it and read xec's successor twice.
constexpr std::array<Register32, 35> kCommonCounters = {{
    {&merx_hw_stats::illerrc, MERX_ILLERRC}, {&merx_hw_stats::errbc, MERX_ERRBC},
    {&merx_hw_stats::mspdc, MERX_MSPDC},     {&merx_hw_stats::mlfc, MERX_MLFC},
    {&merx_hw_stats::mrfc, MERX_MRFC},       {&merx_hw_stats::rlec, MERX_RLEC},
    {&merx_hw_stats::lxontxc, MERX_LXONTXC}, {&merx_hw_stats::lxofftxc, MERX_LXOFFTXC},
    {&merx_hw_stats::prc64, MERX_PRC64},     {&merx_hw_stats::prc127, MERX_PRC127},
    {&merx_hw_stats::prc255, MERX_PRC255},   {&merx_hw_stats::prc511, MERX_PRC511},
    {&merx_hw_stats::prc1023, MERX_PRC1023}, {&merx_hw_stats::prc1522, MERX_PRC1522},
    {&merx_hw_stats::gptc, MERX_GPTC},       {&merx_hw_stats::ruc, MERX_RUC},
    {&merx_hw_stats::rfc, MERX_RFC},         {&merx_hw_stats::roc, MERX_ROC},
    {&merx_hw_stats::rjc, MERX_RJC},         {&merx_hw_stats::mngprc, MERX_MNGPRC},
    {&merx_hw_stats::mngpdc, MERX_MNGPDC},   {&merx_hw_stats::mngptc, MERX_MNGPTC},
    {&merx_hw_stats::ptc64, MERX_PTC64},     {&merx_hw_stats::ptc127, MERX_PTC127},
    {&merx_hw_stats::ptc255, MERX_PTC255},   {&merx_hw_stats::ptc511, MERX_PTC511},
    {&merx_hw_stats::ptc1023, MERX_PTC1023}, {&merx_hw_stats::ptc1522, MERX_PTC1522},
    {&merx_hw_stats::mptc, MERX_MPTC},       {&merx_hw_stats::bptc, MERX_BPTC},
    {&merx_hw_stats::xec, MERX_XEC},         {&merx_hw_stats::gprc, MERX_GPRC},
    {&merx_hw_stats::bprc, MERX_BPRC},       {&merx_hw_stats::mprc, MERX_MPRC},
    {&merx_hw_stats::lxonrxc, MERX_LXONRXC},
}};
// Of those, the ones the first generation reads its own way.
constexpr size_t kT311OwnCounters = 4;

// The octet counters: a low and a high register.
struct Register64 {
  Counter counter;
  // Only the low offset is stored; the high register is taken to lie 4 bytes above it.
  UINT32 low;
};
constexpr std::array<Register64, 3> kOctetCounters = {{
    {&merx_hw_stats::gorc, MERX_GORCL},
    {&merx_hw_stats::gotc, MERX_GOTCL},
    {&merx_hw_stats::tor, MERX_TORL},
}};

// One register per traffic class.
struct ClassRegisters {
  Counters counters;
  UINT32 (*reg)(UINT32);
};
// MPC must stay last: the T311 path has already read it for its missed-packet sum and stops its
// loop one entry short.
constexpr std::array<ClassRegisters, 4> kClassCounters = {{
    {&merx_hw_stats::rnbc, MERX_RNBC},
    {&merx_hw_stats::pxontxc, MERX_PXONTXC},
    {&merx_hw_stats::pxofftxc, MERX_PXOFFTXC},
    {&merx_hw_stats::mpc, MERX_MPC},
}};
constexpr ClassRegisters kPxonRx = {&merx_hw_stats::pxonrxc, MERX_PXONRXC};
constexpr ClassRegisters kPxoffRx = {&merx_hw_stats::pxoffrxc, MERX_PXOFFRXC};
// These two fill the same pxonrxc and pxoffrxc counters as the pair above, but from the T311
// registers, so a statistics pass uses one pair or the other.
constexpr ClassRegisters kT311PxonRx = {&merx_hw_stats::pxonrxc, MERX_PXONRXC_T311};
constexpr ClassRegisters kT311PxoffRx = {&merx_hw_stats::pxoffrxc, MERX_PXOFFRXC_T311};

// T314's PHY counters (MDIO device 3): a 5-bit and a 16-bit high half.
constexpr UINT32 kPhyCounterDevice = MERX_MDIO_PCS_DEV_TYPE;

// Serves both as the smallest buffer accepted and as the number of bytes copied, so the two can't
// drift apart.
constexpr UINT32 kStatisticsBytes = sizeof(merx_hw_stats);

UINT32 Read(HWX_ADAPTER_HANDLE handle, UINT32 offset) { return _HwxReadMacReg(handle, offset); }

// Adds what each register holds to the running total. That is right only because reading a counter
// resets it, so a register must not be read twice in one pass or its count is split or lost.
void Add(HWX_ADAPTER_HANDLE handle, merx_hw_stats& stats, const ClassRegisters& registers) {
  for (UINT32 n = 0; n < MERX_MAX_PACKET_BUFFERS; ++n)
    (stats.*registers.counters)[n] += Read(handle, registers.reg(n));
}

// The transmit octet register is passed in as a function because its place differs between T311
// and the later MACs; the other three queue registers are the same for both.
void AddQueueCounters(HWX_ADAPTER_HANDLE handle, merx_hw_stats& stats, UINT32 (*txOctets)(UINT32)) {
  for (UINT32 queue = 0; queue < MERX_MAX_QUEUES; ++queue) {
    stats.qprc[queue] += Read(handle, MERX_QPRC(queue));
    stats.qbrc[queue] += Read(handle, MERX_QBRC(queue));
    stats.qptc[queue] += Read(handle, MERX_QPTC(queue));
    stats.qbtc[queue] += Read(handle, txOctets(queue));
  }
}

// Joins two 16-bit PHY registers into one count, dropping the bits of the high half outside
// highMask. With a mask of 0x1F, a high half of 0x0023 keeps 0x03, and a low half of 0x0010 then
// gives 0x30010.
UINT32 PhyCounter(merx_hw* hw, UINT32 low, UINT32 high, UINT16 highMask) {
  UINT16 lowValue = 0;
  UINT16 highValue = 0;
  merx_read_phy_reg(hw, high, kPhyCounterDevice, &highValue);
  merx_read_phy_reg(hw, low, kPhyCounterDevice, &lowValue);
  return (UINT32{static_cast<UINT16>(highValue & highMask)} << 16) + lowValue;
}

// The checks and counters both versions share before their own reads.
HWX_STATUS StartStatistics(HWX_ADAPTER_HANDLE handle, void* buffer, UINT32 bytes) {
  // The order of the checks decides which error a caller sees: a short buffer is reported before a
  // bad handle, and a null buffer last. None of them touches the hardware, so a refused call loses
  // no counts.
  if (bytes < kStatisticsBytes) return HWX_STATUS_NOT_ENOUGH_SPACE;
  if (!_HwxIsHandleValidFunc(handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (buffer == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  _HwxMerxUpdateTxRxStatistics(handle, TRUE, TRUE);
  _HwxMerxGetHwStatFailures(handle);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS FinishStatistics(HWX_ADAPTER_HANDLE handle, void* buffer) {
  // Copies exactly one record, even into a larger buffer, whose remaining bytes stay as they were.
  std::memcpy(buffer, &_HwxMerxInterface(handle)->HwStats, kStatisticsBytes);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Traceability records: each field a run of bits of the raw record, bit
// reversed within its width.

struct UltField {
  UINT32 shift;
  UINT32 width;
};
// Cuts the field out, then reverses it. For kYear, a raw value of 0x04 shifted right by 2 leaves
// 0001, which reversed in 4 bits is 1000, so year 8. The width must stay below 32, as the mask is
// built by shifting a 32-bit 1.
UINT32 UltValue(UINT64 raw, UltField field) {
  const UINT32 bits = static_cast<UINT32>(raw >> field.shift) & ((1u << field.width) - 1);
  return _HwxBitSwap(bits, field.width);
}

// Bits 0 to 11 mean the same in both layouts, which is why ReadUlt can decode them before the
// caller picks a layout.
constexpr UltField kFab = {0, 2};
constexpr UltField kYear = {2, 4};
constexpr UltField kWorkWeek = {6, 6};
constexpr UINT8 kFirstValidYear = 6;
constexpr UINT8 kLastValidYear = 12;

// The T311 layout runs on without gaps: wafer lot in bits 12 to 21, lot in 22 to 35, X in 36 to
// 42, Y in 43 to 49 and parity in bit 50.
constexpr UltField kT311WaferLot = {12, 10};
constexpr UltField kT311Lot = {22, 14};
constexpr UINT32 kT311LotNumberShift = 4;
constexpr UINT32 kT311LotRunMask = 0xF;
constexpr UltField kT311X = {36, 7};
constexpr UltField kT311Y = {43, 7};
// Tested after the bit reversal, so it is the lowest raw bit of the field: bit 36 for X and bit 43
// for Y.
constexpr UINT32 kT311SignBit = 0x40;
constexpr UINT32 kT311ParityShift = 50;

// In this layout each sign is a separate bit just below its location: bit 12 for X in bits 13 to
// 18, and bit 19 for Y in bits 20 to 25. The wafer lot takes bits 26 to 30 and the lot number 31
// to 56.
constexpr UltField kWaferLot = {26, 5};
constexpr UltField kLotNumber = {31, 26};
constexpr UltField kX = {13, 6};
constexpr UINT32 kXSignShift = 12;
constexpr UltField kY = {20, 6};
constexpr UINT32 kYSignShift = 19;
constexpr UINT32 kParityShift = 63;

bool Bit(UINT64 raw, UINT32 shift) { return (raw >> shift & 1) != 0; }

// The raw record and the fields both layouts share; false when it is 0.
bool ReadUlt(HWX_ADAPTER_HANDLE handle, UINT32 low, UINT32 high, HWX_ULT_DATA* ult) {
  *ult = {};
  // The high half is widened before the shift; shifting a 32-bit value by 32 would be undefined.
  ult->Raw = Read(handle, low) | UINT64{Read(handle, high)} << 32;
  // The record was cleared first, so a caller that gets false leaves only zeros behind, with Valid
  // unset.
  if (ult->Raw == 0) return false;
  ult->Ult.Fab = static_cast<UINT8>(UltValue(ult->Raw, kFab));
  ult->Ult.Year = static_cast<UINT8>(UltValue(ult->Raw, kYear));
  ult->Ult.WorkWeek = static_cast<UINT8>(UltValue(ult->Raw, kWorkWeek));
  return true;
}

HWX_STATUS FinishUlt(HWX_ULT_DATA* ult) {
  // The 4-bit year can hold 0 to 15, so this range check is what tells a plausible record from a
  // bad one. The decoded fields are kept either way.
  ult->Valid = ult->Ult.Year >= kFirstValidYear && ult->Ult.Year <= kLastValidYear;
  return ult->Valid ? HWX_STATUS_SUCCESS : HWX_STATUS_NOT_IMPLEMENTED;
}

// A 7-bit location whose bit 6 is its sign.
void T311Location(UINT32 value, UINT8* location, BOOLEAN* negative) {
  *negative = (value & kT311SignBit) != 0 ? TRUE : FALSE;
  *location = static_cast<UINT8>(value & ~kT311SignBit);
}

// ---------------------------------------------------------------------------
// LEDs.

constexpr UINT32 kLedIndex = 2;
// The system-on-chip boards use this index unless they carry the external PHY, which keeps
// kLedIndex.
constexpr UINT32 kSocLedIndex = 0;
constexpr UINT32 kExternalPhyId = 0x01540240;
// The LED the identify test blinks on a T314 and on a quad-port board.
constexpr UINT32 kT314Led = 0;
constexpr UINT32 kQuadPortLed = 1;
constexpr UINT32 kMillisecondsPerSecond = 1000;

// Reports success apart from the id, since a caller can't tell a failed read from the id alone.
UINT32 PhyId(HWX_ADAPTER_HANDLE handle, bool* read) {
  UINT32 id = 0;
  *read = hwxdev::HwxGetPhyId(handle, &id) == HWX_STATUS_SUCCESS;
  return id;
}

// The second system-on-chip generation's board with the external PHY whose
// LED is the third.
bool HasExternalPhyLed(HWX_ADAPTER_HANDLE handle, UINT32 phyId) {
  return handle->HwxMacType == HWX_MAC_TYPE_MERX_T315EM_A && phyId == kExternalPhyId;
}

// Clears the LED's field before putting the blink mode in, as a plain OR would mix it with the old
// mode. All other bits are written back as they stand in saved.
void SetLedField(HWX_ADAPTER_HANDLE handle, UINT32 saved, UINT32 index) {
  const UINT32 shift = MERX_LED_SHIFT(index);
  hwxdev::HwxWriteMacRegister32(
      handle, MERX_LEDCTL, (saved & ~(MERX_LED_FIELD << shift)) | MERX_LED_IDENTIFY_BLINK << shift);
}

// ---------------------------------------------------------------------------
// Overheating and firmware.

constexpr UINT32 kModuleUnit = 4096;
constexpr std::array<UINT32, 3> kVersionWords = {MERX_FW_VERSION_DATE, MERX_FW_VERSION_DAY,
                                                 MERX_FW_VERSION_REVISION};
// The limit given to snprintf, and so the size the caller's buffer must have; the function has no
// size parameter to check it by.
constexpr size_t kVersionChars = 64;

UINT32 HighByte(UINT16 word) { return word >> 8; }
UINT32 LowByte(UINT16 word) { return word & 0xFF; }

// Part-number string sizes.
constexpr UINT32 kNumericPartNumberSize = 11;
// A size of this value is answered with HWX_STATUS_NOT_IMPLEMENTED before the NVM is read.
constexpr UINT32 kQuerySize = 0x7FFFFFFF;

}  // namespace

// ---------------------------------------------------------------------------
// Statistics.

HWX_STATUS _HwxMerxGetAdapterStatistics(HWX_ADAPTER_HANDLE Handle, void* StatisticsBuffer,
                                        UINT32 BufferSizeInBytes) {
  const HWX_STATUS status = StartStatistics(Handle, StatisticsBuffer, BufferSizeInBytes);
  if (status != HWX_STATUS_SUCCESS) return status;
  // A reference to the record kept with the adapter: the totals grow there from call to call, and
  // the caller gets a copy at the end.
  merx_hw_stats& stats = _HwxMerxInterface(Handle)->HwStats;
  for (const Register32& reg : kCommonCounters) stats.*reg.counter += Read(Handle, reg.offset);
  // Kept out of the common table because T311 reads this counter from another register.
  stats.lxoffrxc += Read(Handle, MERX_LXOFFRXC);
  // Low and high registers form one 64-bit count: a low half of 5 and a high half of 1 add
  // 4,294,967,301. The high half is widened first so that the shift keeps its bits.
  for (const Register64& reg : kOctetCounters)
    stats.*reg.counter += Read(Handle, reg.low) + (UINT64{Read(Handle, reg.low + 4)} << 32);
  for (const ClassRegisters& registers : kClassCounters) Add(Handle, stats, registers);
  Add(Handle, stats, kPxonRx);
  Add(Handle, stats, kPxoffRx);
  // A T311 of revision 0 is counted by this function's arithmetic but still has its transmit
  // octets at the T311 register.
  const bool revision0 =
      Handle->HwxMacType == HWX_MAC_TYPE_MERX_T311 && Handle->VendorInfo.Revision == 0;
  AddQueueCounters(Handle, stats, revision0 ? MERX_QBTC_T311 : MERX_QBTC);

  merx_hw* hw = _HwxMerxHw(Handle);
  // The two PHY error counters are read over MDIO, and only on a T314 that is not an FPGA.
  if (Handle->HwxMacType == HWX_MAC_TYPE_MERX_T314 && !hw->mac.is_fpga) {
    stats.pcrc8ec +=
        PhyCounter(hw, MERX_PHY_PCRC8_LOW, MERX_PHY_PCRC8_HIGH, MERX_PHY_PCRC8_HIGH_MASK);
    stats.ldpcec += PhyCounter(hw, MERX_PHY_LDPC_LOW, MERX_PHY_LDPC_HIGH, 0xFFFF);
  }
  return FinishStatistics(Handle, StatisticsBuffer);
}

HWX_STATUS _HwxMerxT311GetAdapterStatistics(HWX_ADAPTER_HANDLE Handle, void* StatisticsBuffer,
                                            UINT32 BufferSizeInBytes) {
  const HWX_STATUS status = StartStatistics(Handle, StatisticsBuffer, BufferSizeInBytes);
  if (status != HWX_STATUS_SUCCESS) return status;
  merx_hw_stats& stats = _HwxMerxInterface(Handle)->HwStats;

  // Missed packets first: good packets received are counted less these.
  UINT64 missed = 0;
  // Sums this pass's misses over all packet buffers, while each buffer also keeps its own total.
  // Only this pass's sum may be taken from gprc below, since earlier misses were dealt with in
  // earlier calls.
  for (UINT32 n = 0; n < MERX_MAX_PACKET_BUFFERS; ++n) {
    const UINT32 value = Read(Handle, MERX_MPC(n));
    stats.mpc[n] += value;
    missed += value;
  }
  stats.mpctotal += missed;

  // Covers indexes 0 to 30 of the 35 entries. The last four follow by hand, as they need a
  // correction or another register.
  for (size_t i = 0; i + kT311OwnCounters < kCommonCounters.size(); ++i)
    stats.*kCommonCounters[i].counter += Read(Handle, kCommonCounters[i].offset);
  stats.gprc += Read(Handle, MERX_GPRC);
  // The guard keeps the unsigned total from wrapping. A total of 100 with 3 missed becomes 97, but
  // a total of 2 with 3 missed stays 2, and the difference is not carried over to the next call.
  if (stats.gprc >= missed) stats.gprc -= missed;
  // Held in a local because it is used twice: added to bprc, then taken out of mprc, whose
  // register value includes broadcasts here. With 50 read from MPRC and 8 from BPRC, mprc grows by
  // 42.
  const UINT32 broadcast = Read(Handle, MERX_BPRC);
  stats.bprc += broadcast;
  stats.mprc += Read(Handle, MERX_MPRC);
  if (stats.mprc >= broadcast) stats.mprc -= broadcast;
  stats.lxonrxc += Read(Handle, MERX_LXONRXC_T311);
  stats.lxoffrxc += Read(Handle, MERX_LXOFFRXC_T311);

  // On this path only the register at low + 4 is read, and its value is added unshifted.
  for (const Register64& reg : kOctetCounters) stats.*reg.counter += Read(Handle, reg.low + 4);
  // Leaves out the final entry, MPC, which the missed-packet loop has already read and added.
  for (size_t i = 0; i + 1 < kClassCounters.size(); ++i) Add(Handle, stats, kClassCounters[i]);
  Add(Handle, stats, kT311PxonRx);
  Add(Handle, stats, kT311PxoffRx);
  AddQueueCounters(Handle, stats, MERX_QBTC_T311);
  return FinishStatistics(Handle, StatisticsBuffer);
}

HWX_STATUS _HwxMerxClearAdapterStatistics(HWX_ADAPTER_HANDLE Handle) {
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // Both steps are needed: zeroing HwStats alone would let counts still waiting in the registers
  // turn up in the next statistics call.
  merx_clear_hw_cntrs(_HwxMerxHw(Handle));
  _HwxMerxInterface(Handle)->HwStats = {};
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Traceability records.

HWX_STATUS _HwxMerxGetUltData(HWX_ADAPTER_HANDLE Handle, HWX_ULT_DATA* UltData) {
  if (UltData == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (!ReadUlt(Handle, MERX_ULT_T311_LOW, MERX_ULT_T311_HIGH, UltData))
    return HWX_STATUS_NOT_IMPLEMENTED;
  const UINT64 raw = UltData->Raw;
  UltData->Ult.WaferLot = static_cast<UINT16>(UltValue(raw, kT311WaferLot));
  // One 14-bit field holds two values: the upper 10 bits are the lot number and the lower 4 the
  // run. A decoded 0x1234 gives lot number 0x123 and run 4.
  const UINT32 lot = UltValue(raw, kT311Lot);
  UltData->Ult.LotNumber = lot >> kT311LotNumberShift;
  UltData->Ult.LotRun = static_cast<UINT8>(lot & kT311LotRunMask);
  // Splits the sign from the size: a decoded 0x45 becomes location 5 with the negative flag set.
  T311Location(UltValue(raw, kT311X), &UltData->Ult.XLocation, &UltData->Ult.XLocationNegative);
  T311Location(UltValue(raw, kT311Y), &UltData->Ult.YLocation, &UltData->Ult.YLocationNegative);
  // The parity bit is passed on as it is; it is not checked against the record and doesn't affect
  // Valid.
  UltData->Ult.Parity = Bit(raw, kT311ParityShift) ? 1 : 0;
  return FinishUlt(UltData);
}

HWX_STATUS _HwxMerxT312GetUltData(HWX_ADAPTER_HANDLE Handle, HWX_ULT_DATA* UltData) {
  if (UltData == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (!ReadUlt(Handle, MERX_ULT_LOW, MERX_ULT_HIGH, UltData)) return HWX_STATUS_NOT_IMPLEMENTED;
  const UINT64 raw = UltData->Raw;
  UltData->Ult.WaferLot = static_cast<UINT16>(UltValue(raw, kWaferLot));
  UltData->Ult.LotNumber = UltValue(raw, kLotNumber);
  UltData->Ult.XLocation = static_cast<UINT8>(UltValue(raw, kX));
  // The sign comes from its own raw bit, so the 6-bit location needs no masking as it does in the
  // T311 layout.
  UltData->Ult.XLocationNegative = Bit(raw, kXSignShift) ? TRUE : FALSE;
  UltData->Ult.YLocation = static_cast<UINT8>(UltValue(raw, kY));
  UltData->Ult.YLocationNegative = Bit(raw, kYSignShift) ? TRUE : FALSE;
  UltData->Ult.Parity = Bit(raw, kParityShift) ? 1 : 0;
  return FinishUlt(UltData);
}

// ---------------------------------------------------------------------------
// Part number.

HWX_STATUS _HwxMerxReadPartNumber(HWX_ADAPTER_HANDLE Handle, UINT32* PartNumber) {
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (PartNumber == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (merx_read_pba_num(_HwxMerxHw(Handle), PartNumber) != MERX_SUCCESS)
    return HWX_STATUS_EEPROM_READ_FAILED;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxReadPartNumberString(HWX_ADAPTER_HANDLE Handle, CHAR* PartNumber,
                                        UINT32* PartNumberSize) {
  if (PartNumberSize == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (*PartNumberSize == kQuerySize) return HWX_STATUS_NOT_IMPLEMENTED;
  merx_hw* hw = _HwxMerxHw(Handle);
  const MERX_STATUS status =
      merx_read_pba_string(hw, reinterpret_cast<UINT8*>(PartNumber), *PartNumberSize);
  if (status == MERX_SUCCESS) return HWX_STATUS_SUCCESS;
  // Only a buffer that is too small goes on to work out the size; any other failure returns with
  // *PartNumberSize unchanged.
  if (status != MERX_ERR_NO_SPACE) return HWX_STATUS_EEPROM_READ_FAILED;
  // The size the part number needs: the numeric form's, or two characters
  // per word of the part-number section after its length word, and the
  // terminating zero.
  UINT16 words = 0;
  // words counts the length word too and stays 0 when there is no such section, which selects the
  // numeric size. With 6 words, 5 hold text: 10 characters and the terminating zero make 11, which
  // is 2 * 6 - 1.
  merx_get_pba_block_size(hw, nullptr, 0, &words);
  *PartNumberSize = words == 0 ? kNumericPartNumberSize : 2 * UINT32{words} - 1;
  return HWX_STATUS_NOT_ENOUGH_SPACE;
}

// ---------------------------------------------------------------------------
// LEDs.

HWX_STATUS _HwxMerxToggleAdapterLed(HWX_ADAPTER_HANDLE Handle, BOOLEAN LedOn) {
  bool read = false;
  const UINT32 phyId = PhyId(Handle, &read);
  // Without a PHY id the right LED can't be chosen, so the LED is left alone and the call still
  // reports success.
  if (!read) return HWX_STATUS_SUCCESS;
  UINT32 index = kLedIndex;
  const HWX_MAC_TYPE type = Handle->HwxMacType;
  const bool systemOnChip =
      type == HWX_MAC_TYPE_MERX_T315EM_X || type == HWX_MAC_TYPE_MERX_T315EM_A;
  // A T315EM_X, or a T315EM_A without the external PHY, switches LED 0; every other board switches
  // LED 2.
  if (systemOnChip && !HasExternalPhyLed(Handle, phyId)) index = kSocLedIndex;
  merx_hw* hw = _HwxMerxHw(Handle);
  if (LedOn)
    merx_led_on(hw, index);
  else
    merx_led_off(hw, index);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxBlinkAdapterLed(HWX_ADAPTER_HANDLE Handle, UINT32 TimeInterval,
                                   UINT32 BlinkInterval) {
  bool read = false;
  const UINT32 phyId = PhyId(Handle, &read);
  const UINT32 phyLed = MERX_PHY_LED_BASE + (HasExternalPhyLed(Handle, phyId) ? kLedIndex : 0);
  const UINT16 device = Handle->VendorInfo.Device;
  const bool externalPhy = merx_device_has_flag(device, MERX_DEVICE_EXTERNAL_PHY_FLASH);

  // Must be read before SetLedField changes the register, as this value is both the base for the
  // blink settings and what is restored at the end.
  const UINT32 savedLed = Read(Handle, MERX_LEDCTL);
  if (Handle->HwxMacType == HWX_MAC_TYPE_MERX_T314) SetLedField(Handle, savedLed, kT314Led);
  if (merx_device_has_flag(device, MERX_DEVICE_QUAD_PORT))
    SetLedField(Handle, savedLed, kQuadPortLed);
  UINT16 savedPhyLed = 0;
  // The PHY's own LED register is saved and set to 0 for the length of the test, only on devices
  // flagged as having this PHY.
  if (externalPhy) {
    hwxdev::HwxReadPhyRegister16Ex(Handle, MERX_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE, phyLed, &savedPhyLed);
    hwxdev::HwxWritePhyRegister16Ex(Handle, MERX_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE, phyLed, 0);
  }

  // A zero BlinkInterval would never advance waited and the loop would not end. With either value
  // zero the blinking is skipped, but the LED is still switched off and restored below.
  if (TimeInterval != 0 && BlinkInterval != 0) {
    BOOLEAN on = TRUE;
    // Counted in 64 bits because the seconds times 1000 can exceed 32. For 1 second at 400 ms,
    // waited is 0, 400 and 800: three toggles over 1200 ms, so the test can overrun by part of an
    // interval.
    for (UINT64 waited = 0; waited < UINT64{TimeInterval} * kMillisecondsPerSecond;
         waited += BlinkInterval) {
      hwxdev::HwxToggleAdapterLed(Handle, on);
      HwxDelayMilliseconds(BlinkInterval);
      on = on ? FALSE : TRUE;
    }
  }

  // An odd number of toggles ends with the LED on, so it is switched off here in any case. The
  // status is kept rather than returned at once, so the settings are restored even if this fails.
  const HWX_STATUS status = hwxdev::HwxToggleAdapterLed(Handle, FALSE);
  hwxdev::HwxWriteMacRegister32(Handle, MERX_LEDCTL, savedLed);
  // Under the same condition as the save; otherwise savedPhyLed would be a 0 that was never read
  // from the PHY.
  if (externalPhy)
    hwxdev::HwxWritePhyRegister16Ex(Handle, MERX_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE, phyLed, savedPhyLed);
  return status;
}

// ---------------------------------------------------------------------------
// Thermal state and firmware.

HWX_STATUS _HwxMerxReadThermalData(HWX_ADAPTER_HANDLE Handle, HWX_THERMAL_DATA* ThermalData) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering _HwxMerxReadThermalData\n");
  merx_hw* hw = _HwxMerxHw(Handle);
  // A null pointer gets the same answer as a failed sensor read, and is tested first so that the
  // sensors aren't read for nothing.
  if (ThermalData == nullptr || merx_get_thermal_sensor_data(hw) != MERX_SUCCESS)
    return HWX_STATUS_NOT_IMPLEMENTED;
  const merx_thermal_sensor_data& data = hw->mac.thermal_sensor_data;
  // The loop is bounded by the caller's array, so the shared code's sensor array must have at
  // least as many entries.
  for (size_t i = 0; i < std::size(ThermalData->sensor); ++i) {
    ThermalData->sensor[i] = {data.sensor[i].location, data.sensor[i].temp,
                              data.sensor[i].caution_thresh, data.sensor[i].max_op_thresh};
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxCheckOverheating(HWX_ADAPTER_HANDLE Handle, BOOLEAN* AdapterOverheated) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering _HwxMerxCheckOverheating\n");
  if (AdapterOverheated == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *AdapterOverheated = FALSE;
  merx_hw* hw = _HwxMerxHw(Handle);
  // Where the firmware has thermal sensing enabled, the status register alone decides and the PHY
  // is not asked. The FWSM offset is looked up through merx_mval because it depends on the MAC
  // type.
  if ((Read(Handle, merx_mval(hw, MERX_MVALS_FWSM)) & MERX_FWSM_TS_ENABLED) != 0) {
    *AdapterOverheated =
        (Read(Handle, MERX_STATUS_REG) & MERX_STATUS_OVERHEATED) != 0 ? TRUE : FALSE;
    return HWX_STATUS_SUCCESS;
  }
  // The fallback applies only to a firmware-managed PHY that provides the check. Any result other
  // than success counts as overheated; without such a PHY the answer stays FALSE.
  if (hw->phy.type == merx_phy_fw && hw->phy.ops.check_overtemp != nullptr &&
      hw->phy.ops.check_overtemp(hw) != MERX_SUCCESS)
    *AdapterOverheated = TRUE;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxT315EmTCheckOverheating(HWX_ADAPTER_HANDLE Handle, BOOLEAN* AdapterOverheated) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering _HwxT315EmTCheckOverheating\n");
  if (AdapterOverheated == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The flag is written from this value even when the read fails, so a caller must look at the
  // status before relying on it.
  UINT16 alarm = 0;
  const HWX_STATUS status = hwxdev::HwxReadPhyRegister16Ex(Handle, MERX_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE,
                                                   MERX_T315EM_GLOBAL_ALARMS, &alarm);
  *AdapterOverheated = (alarm & MERX_T315EM_GLOBAL_ALARM_HIGH_TEMP) != 0 ? TRUE : FALSE;
  return status;
}

HWX_STATUS _HwxMerxGetFirmwareVersion(HWX_ADAPTER_HANDLE Handle, CHAR* Buffer) {
  if (Buffer == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  UINT16 module = 0;
  HWX_STATUS status = hwxdev::HwxReadEeprom16(Handle, MERX_FW_PTR, &module);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_RESOURCES | HWX_DEBUG_MASK_EEPROM, "Error reading eeprom");
    return status;
  }
  // The flag bit is masked off and the rest counts 4 KB units: 0x0012 gives a base of 0x12000.
  const UINT32 base =
      UINT32{static_cast<UINT16>(module & ~MERX_NVM_MODULE_PTR_IN_4K)} * kModuleUnit;
  UINT16 pointer = 0;
  std::array<UINT16, kVersionWords.size()> words{};
  status = hwxdev::HwxReadFlash16(Handle, base + MERX_FW_MODULE_VERSION_PTR, &pointer);
  // The pointer read from flash is doubled and cut to 16 bits before it is added to the module's
  // base, so 0x0100 leads to base + 0x200.
  const UINT32 block = base + static_cast<UINT16>(pointer * 2);
  // Starts only if the pointer was read and stops at the first failure, so the status tested below
  // is that of the first read that failed.
  for (size_t i = 0; i < words.size() && status == HWX_STATUS_SUCCESS; ++i)
    status = hwxdev::HwxReadFlash16(Handle, block + kVersionWords[i], &words[i]);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_RESOURCES | HWX_DEBUG_MASK_FLASH, "Error reading flash");
    return status;
  }
  // The date is packed as two bytes of the first word and the low byte of the second, the revision
  // as the two bytes of the third. Words 0x0A05, 0x0013 and 0x0203 print as "DATE:10-5-19
  // REV:2.3". On an earlier failure the buffer is left unwritten.
  std::snprintf(Buffer, kVersionChars, "DATE:%u-%u-%u REV:%u.%u", HighByte(words[0]),
                LowByte(words[0]), LowByte(words[1]), HighByte(words[2]), LowByte(words[2]));
  return HWX_STATUS_SUCCESS;
}
