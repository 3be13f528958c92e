// The 10G family's statistics, identification data, LEDs and thermal state;
// see merx_stats.h.
#include "module3/merx_stats.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "adapters_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxflash.h"
#include "hwx/hwxos.h"
#include "module3/merx_api.h"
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
  Counter counter;
  UINT32 offset;
};
constexpr std::array<Register32, 35> kCommonCounters = {{
    {&merx_hw_stats::illerrc, 0x4004}, {&merx_hw_stats::errbc, 0x4008},
    {&merx_hw_stats::mspdc, 0x4010},   {&merx_hw_stats::mlfc, 0x4034},
    {&merx_hw_stats::mrfc, 0x4038},    {&merx_hw_stats::rlec, 0x4040},
    {&merx_hw_stats::lxontxc, 0x3F60}, {&merx_hw_stats::lxofftxc, 0x3F68},
    {&merx_hw_stats::prc64, 0x405C},   {&merx_hw_stats::prc127, 0x4060},
    {&merx_hw_stats::prc255, 0x4064},  {&merx_hw_stats::prc511, 0x4068},
    {&merx_hw_stats::prc1023, 0x406C}, {&merx_hw_stats::prc1522, 0x4070},
    {&merx_hw_stats::gptc, 0x4080},    {&merx_hw_stats::ruc, 0x40A4},
    {&merx_hw_stats::rfc, 0x40A8},     {&merx_hw_stats::roc, 0x40AC},
    {&merx_hw_stats::rjc, 0x40B0},     {&merx_hw_stats::mngprc, 0x40B4},
    {&merx_hw_stats::mngpdc, 0x40B8},  {&merx_hw_stats::mngptc, 0xCF90},
    {&merx_hw_stats::ptc64, 0x40D8},   {&merx_hw_stats::ptc127, 0x40DC},
    {&merx_hw_stats::ptc255, 0x40E0},  {&merx_hw_stats::ptc511, 0x40E4},
    {&merx_hw_stats::ptc1023, 0x40E8}, {&merx_hw_stats::ptc1522, 0x40EC},
    {&merx_hw_stats::mptc, 0x40F0},    {&merx_hw_stats::bptc, 0x40F4},
    {&merx_hw_stats::xec, 0x4120},     {&merx_hw_stats::gprc, 0x4074},
    {&merx_hw_stats::bprc, 0x4078},    {&merx_hw_stats::mprc, 0x407C},
    {&merx_hw_stats::lxonrxc, 0x41A4},
}};
// Of those, the ones the first generation reads its own way.
constexpr size_t kT311OwnCounters = 4;
constexpr UINT32 kLxoffRx = 0x41A8;
constexpr UINT32 kT311LxonRx = 0xCF60;
constexpr UINT32 kT311LxoffRx = 0xCF68;

// The octet counters: a low and a high register.
struct Register64 {
  Counter counter;
  UINT32 low;
};
constexpr std::array<Register64, 3> kOctetCounters = {{
    {&merx_hw_stats::gorc, 0x4088},
    {&merx_hw_stats::gotc, 0x4090},
    {&merx_hw_stats::tor, 0x40C0},
}};

// One register per traffic class, 4 apart.
struct ClassRegisters {
  Counters counters;
  UINT32 base;
};
constexpr std::array<ClassRegisters, 4> kClassCounters = {{
    {&merx_hw_stats::rnbc, 0x3FC0},
    {&merx_hw_stats::pxontxc, 0x3F00},
    {&merx_hw_stats::pxofftxc, 0x3F20},
    {&merx_hw_stats::mpc, 0x3FA0},
}};
constexpr ClassRegisters kPxonRx = {&merx_hw_stats::pxonrxc, 0x4140};
constexpr ClassRegisters kPxoffRx = {&merx_hw_stats::pxoffrxc, 0x4160};
constexpr ClassRegisters kT311PxonRx = {&merx_hw_stats::pxonrxc, 0xCF00};
constexpr ClassRegisters kT311PxoffRx = {&merx_hw_stats::pxoffrxc, 0xCF20};

constexpr UINT32 QueueRxPackets(UINT32 queue) { return 0x1030 + 0x40 * queue; }
constexpr UINT32 QueueRxOctets(UINT32 queue) { return 0x1034 + 0x40 * queue; }
constexpr UINT32 QueueTxPackets(UINT32 queue) { return 0x6030 + 0x40 * queue; }
constexpr UINT32 QueueTxOctets(UINT32 queue) { return 0x8700 + 8 * queue; }
constexpr UINT32 T311QueueTxOctets(UINT32 queue) { return 0x6034 + 0x40 * queue; }

// T314's PHY counters (MDIO device 3): a 5-bit and a 16-bit high half.
constexpr UINT32 kPhyCounterDevice = 3;
constexpr UINT32 kPcrc8Low = 0xE810;
constexpr UINT32 kPcrc8High = 0xE811;
constexpr UINT16 kPcrc8HighMask = 0x1F;
constexpr UINT32 kLdpcLow = 0xE820;
constexpr UINT32 kLdpcHigh = 0xE821;

constexpr UINT32 kStatisticsBytes = sizeof(merx_hw_stats);

UINT32 Read(HWX_ADAPTER_HANDLE handle, UINT32 offset) { return _HwxReadMacReg(handle, offset); }

void Add(HWX_ADAPTER_HANDLE handle, merx_hw_stats& stats, const ClassRegisters& registers) {
  for (UINT32 n = 0; n < MERX_MAX_PACKET_BUFFERS; ++n)
    (stats.*registers.counters)[n] += Read(handle, registers.base + 4 * n);
}

void AddQueueCounters(HWX_ADAPTER_HANDLE handle, merx_hw_stats& stats, UINT32 (*txOctets)(UINT32)) {
  for (UINT32 queue = 0; queue < MERX_MAX_QUEUES; ++queue) {
    stats.qprc[queue] += Read(handle, QueueRxPackets(queue));
    stats.qbrc[queue] += Read(handle, QueueRxOctets(queue));
    stats.qptc[queue] += Read(handle, QueueTxPackets(queue));
    stats.qbtc[queue] += Read(handle, txOctets(queue));
  }
}

UINT32 PhyCounter(merx_hw* hw, UINT32 low, UINT32 high, UINT16 highMask) {
  UINT16 lowValue = 0;
  UINT16 highValue = 0;
  merx_read_phy_reg(hw, high, kPhyCounterDevice, &highValue);
  merx_read_phy_reg(hw, low, kPhyCounterDevice, &lowValue);
  return (UINT32{static_cast<UINT16>(highValue & highMask)} << 16) + lowValue;
}

// The checks and counters both versions share before their own reads.
HWX_STATUS StartStatistics(HWX_ADAPTER_HANDLE handle, void* buffer, UINT32 bytes) {
  if (bytes < kStatisticsBytes) return HWX_STATUS_NOT_ENOUGH_SPACE;
  if (!_HwxIsHandleValidFunc(handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (buffer == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  _HwxMerxUpdateTxRxStatistics(handle, TRUE, TRUE);
  _HwxMerxGetHwStatFailures(handle);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS FinishStatistics(HWX_ADAPTER_HANDLE handle, void* buffer) {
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
UINT32 UltValue(UINT64 raw, UltField field) {
  const UINT32 bits = static_cast<UINT32>(raw >> field.shift) & ((1u << field.width) - 1);
  return _HwxBitSwap(bits, field.width);
}

constexpr UltField kFab = {0, 2};
constexpr UltField kYear = {2, 4};
constexpr UltField kWorkWeek = {6, 6};
constexpr UINT8 kFirstValidYear = 6;
constexpr UINT8 kLastValidYear = 12;

constexpr UINT32 kT311UltLow = 0x16004;
constexpr UINT32 kT311UltHigh = 0x16008;
constexpr UltField kT311WaferLot = {12, 10};
constexpr UltField kT311Lot = {22, 14};
constexpr UINT32 kT311LotNumberShift = 4;
constexpr UINT32 kT311LotRunMask = 0xF;
constexpr UltField kT311X = {36, 7};
constexpr UltField kT311Y = {43, 7};
constexpr UINT32 kT311SignBit = 0x40;
constexpr UINT32 kT311ParityShift = 50;

constexpr UINT32 kUltLow = 0x1603C;
constexpr UINT32 kUltHigh = 0x16040;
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
  ult->Raw = Read(handle, low) | UINT64{Read(handle, high)} << 32;
  if (ult->Raw == 0) return false;
  ult->Ult.Fab = static_cast<UINT8>(UltValue(ult->Raw, kFab));
  ult->Ult.Year = static_cast<UINT8>(UltValue(ult->Raw, kYear));
  ult->Ult.WorkWeek = static_cast<UINT8>(UltValue(ult->Raw, kWorkWeek));
  return true;
}

HWX_STATUS FinishUlt(HWX_ULT_DATA* ult) {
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

constexpr UINT32 kLedControl = 0x200;
constexpr UINT32 kLedIndex = 2;
constexpr UINT32 kSocLedIndex = 0;
constexpr UINT32 kExternalPhyId = 0x01540240;
constexpr UINT32 kBlinkMode = 0x4E;
constexpr UINT32 kT314LedShift = 0;
constexpr UINT32 kQuadPortLedShift = 8;
constexpr UINT32 kLedFieldMask = 0xFF;
constexpr UINT32 kPhyLedDevice = 30;
constexpr UINT32 kPhyLedBase = 0xC430;
constexpr UINT32 kMillisecondsPerSecond = 1000;

UINT32 PhyId(HWX_ADAPTER_HANDLE handle, bool* read) {
  UINT32 id = 0;
  *read = HwxGetPhyId(handle, &id) == HWX_STATUS_SUCCESS;
  return id;
}

// The second system-on-chip generation's board with the external PHY whose
// LED is the third.
bool HasExternalPhyLed(HWX_ADAPTER_HANDLE handle, UINT32 phyId) {
  return handle->HwxMacType == HWX_MAC_TYPE_MERX_T315EM_A && phyId == kExternalPhyId;
}

void SetLedField(HWX_ADAPTER_HANDLE handle, UINT32 saved, UINT32 shift) {
  HwxWriteMacRegister32(handle, kLedControl,
                        (saved & ~(kLedFieldMask << shift)) | kBlinkMode << shift);
}

// ---------------------------------------------------------------------------
// Overheating and firmware.

constexpr UINT32 kFirmwareOverheatBit = 0x1;
constexpr UINT32 kDeviceStatus = 0x8;
constexpr UINT32 kDeviceOverheated = 1u << 20;
constexpr UINT32 kPhyAlarmDevice = 30;
constexpr UINT32 kPhyAlarm = 0xCC00;
constexpr UINT16 kPhyOverheated = 0x4000;

constexpr UINT32 kFirmwareModuleWord = 0x0F;
constexpr UINT16 kModuleWordMask = 0x7FFF;
constexpr UINT32 kModuleUnit = 4096;
constexpr UINT32 kVersionPointer = 8;
constexpr std::array<UINT32, 3> kVersionWords = {10, 12, 14};
constexpr size_t kVersionChars = 64;

UINT32 HighByte(UINT16 word) { return word >> 8; }
UINT32 LowByte(UINT16 word) { return word & 0xFF; }

// Part-number string sizes.
constexpr UINT32 kNumericPartNumberSize = 11;
constexpr UINT32 kQuerySize = 0x7FFFFFFF;

}  // namespace

// ---------------------------------------------------------------------------
// Statistics.

HWX_STATUS _HwxMerxGetAdapterStatistics(HWX_ADAPTER_HANDLE Handle, void* StatisticsBuffer,
                                        UINT32 BufferSizeInBytes) {
  const HWX_STATUS status = StartStatistics(Handle, StatisticsBuffer, BufferSizeInBytes);
  if (status != HWX_STATUS_SUCCESS) return status;
  merx_hw_stats& stats = _HwxMerxInterface(Handle)->HwStats;
  for (const Register32& reg : kCommonCounters) stats.*reg.counter += Read(Handle, reg.offset);
  stats.lxoffrxc += Read(Handle, kLxoffRx);
  for (const Register64& reg : kOctetCounters)
    stats.*reg.counter += Read(Handle, reg.low) + (UINT64{Read(Handle, reg.low + 4)} << 32);
  for (const ClassRegisters& registers : kClassCounters) Add(Handle, stats, registers);
  Add(Handle, stats, kPxonRx);
  Add(Handle, stats, kPxoffRx);
  const bool revision0 =
      Handle->HwxMacType == HWX_MAC_TYPE_MERX_T311 && Handle->VendorInfo.Revision == 0;
  AddQueueCounters(Handle, stats, revision0 ? T311QueueTxOctets : QueueTxOctets);

  merx_hw* hw = _HwxMerxHw(Handle);
  if (Handle->HwxMacType == HWX_MAC_TYPE_MERX_T314 && !hw->mac.is_fpga) {
    stats.pcrc8ec += PhyCounter(hw, kPcrc8Low, kPcrc8High, kPcrc8HighMask);
    stats.ldpcec += PhyCounter(hw, kLdpcLow, kLdpcHigh, 0xFFFF);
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
  for (UINT32 n = 0; n < MERX_MAX_PACKET_BUFFERS; ++n) {
    const UINT32 value = Read(Handle, kClassCounters[3].base + 4 * n);
    stats.mpc[n] += value;
    missed += value;
  }
  stats.mpctotal += missed;

  for (size_t i = 0; i + kT311OwnCounters < kCommonCounters.size(); ++i)
    stats.*kCommonCounters[i].counter += Read(Handle, kCommonCounters[i].offset);
  stats.gprc += Read(Handle, 0x4074);
  if (stats.gprc >= missed) stats.gprc -= missed;
  const UINT32 broadcast = Read(Handle, 0x4078);
  stats.bprc += broadcast;
  stats.mprc += Read(Handle, 0x407C);
  if (stats.mprc >= broadcast) stats.mprc -= broadcast;
  stats.lxonrxc += Read(Handle, kT311LxonRx);
  stats.lxoffrxc += Read(Handle, kT311LxoffRx);

  for (const Register64& reg : kOctetCounters) stats.*reg.counter += Read(Handle, reg.low + 4);
  for (size_t i = 0; i + 1 < kClassCounters.size(); ++i) Add(Handle, stats, kClassCounters[i]);
  Add(Handle, stats, kT311PxonRx);
  Add(Handle, stats, kT311PxoffRx);
  AddQueueCounters(Handle, stats, T311QueueTxOctets);
  return FinishStatistics(Handle, StatisticsBuffer);
}

HWX_STATUS _HwxMerxClearAdapterStatistics(HWX_ADAPTER_HANDLE Handle) {
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  merx_clear_hw_cntrs(_HwxMerxHw(Handle));
  _HwxMerxInterface(Handle)->HwStats = {};
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Traceability records.

HWX_STATUS _HwxMerxGetUltData(HWX_ADAPTER_HANDLE Handle, HWX_ULT_DATA* UltData) {
  if (UltData == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (!ReadUlt(Handle, kT311UltLow, kT311UltHigh, UltData)) return HWX_STATUS_NOT_IMPLEMENTED;
  const UINT64 raw = UltData->Raw;
  UltData->Ult.WaferLot = static_cast<UINT16>(UltValue(raw, kT311WaferLot));
  const UINT32 lot = UltValue(raw, kT311Lot);
  UltData->Ult.LotNumber = lot >> kT311LotNumberShift;
  UltData->Ult.LotRun = static_cast<UINT8>(lot & kT311LotRunMask);
  T311Location(UltValue(raw, kT311X), &UltData->Ult.XLocation, &UltData->Ult.XLocationNegative);
  T311Location(UltValue(raw, kT311Y), &UltData->Ult.YLocation, &UltData->Ult.YLocationNegative);
  UltData->Ult.Parity = Bit(raw, kT311ParityShift) ? 1 : 0;
  return FinishUlt(UltData);
}

HWX_STATUS _HwxMerxT312GetUltData(HWX_ADAPTER_HANDLE Handle, HWX_ULT_DATA* UltData) {
  if (UltData == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (!ReadUlt(Handle, kUltLow, kUltHigh, UltData)) return HWX_STATUS_NOT_IMPLEMENTED;
  const UINT64 raw = UltData->Raw;
  UltData->Ult.WaferLot = static_cast<UINT16>(UltValue(raw, kWaferLot));
  UltData->Ult.LotNumber = UltValue(raw, kLotNumber);
  UltData->Ult.XLocation = static_cast<UINT8>(UltValue(raw, kX));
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
  if (status != MERX_ERR_NO_SPACE) return HWX_STATUS_EEPROM_READ_FAILED;
  // The size the part number needs: the numeric form's, or two characters
  // per word of the part-number section after its length word, and the
  // terminating zero.
  UINT16 words = 0;
  merx_get_pba_block_size(hw, nullptr, 0, &words);
  *PartNumberSize = words == 0 ? kNumericPartNumberSize : 2 * UINT32{words} - 1;
  return HWX_STATUS_NOT_ENOUGH_SPACE;
}

// ---------------------------------------------------------------------------
// LEDs.

HWX_STATUS _HwxMerxToggleAdapterLed(HWX_ADAPTER_HANDLE Handle, BOOLEAN LedOn) {
  bool read = false;
  const UINT32 phyId = PhyId(Handle, &read);
  if (!read) return HWX_STATUS_SUCCESS;
  UINT32 index = kLedIndex;
  const HWX_MAC_TYPE type = Handle->HwxMacType;
  const bool systemOnChip =
      type == HWX_MAC_TYPE_MERX_T315EM_X || type == HWX_MAC_TYPE_MERX_T315EM_A;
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
  const UINT32 phyLed = kPhyLedBase + (HasExternalPhyLed(Handle, phyId) ? kLedIndex : 0);
  const UINT16 device = Handle->VendorInfo.Device;
  const bool externalPhy = merx_device_has_flag(device, MERX_DEVICE_EXTERNAL_PHY_FLASH);

  const UINT32 savedLed = Read(Handle, kLedControl);
  if (Handle->HwxMacType == HWX_MAC_TYPE_MERX_T314) SetLedField(Handle, savedLed, kT314LedShift);
  if (merx_device_has_flag(device, MERX_DEVICE_QUAD_PORT))
    SetLedField(Handle, savedLed, kQuadPortLedShift);
  UINT16 savedPhyLed = 0;
  if (externalPhy) {
    HwxReadPhyRegister16Ex(Handle, kPhyLedDevice, phyLed, &savedPhyLed);
    HwxWritePhyRegister16Ex(Handle, kPhyLedDevice, phyLed, 0);
  }

  if (TimeInterval != 0 && BlinkInterval != 0) {
    BOOLEAN on = TRUE;
    for (UINT64 waited = 0; waited < UINT64{TimeInterval} * kMillisecondsPerSecond;
         waited += BlinkInterval) {
      HwxToggleAdapterLed(Handle, on);
      HwxDelayMilliseconds(BlinkInterval);
      on = on ? FALSE : TRUE;
    }
  }

  const HWX_STATUS status = HwxToggleAdapterLed(Handle, FALSE);
  HwxWriteMacRegister32(Handle, kLedControl, savedLed);
  if (externalPhy) HwxWritePhyRegister16Ex(Handle, kPhyLedDevice, phyLed, savedPhyLed);
  return status;
}

// ---------------------------------------------------------------------------
// Thermal state and firmware.

HWX_STATUS _HwxMerxReadThermalData(HWX_ADAPTER_HANDLE Handle, HWX_THERMAL_DATA* ThermalData) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering _HwxMerxReadThermalData\n");
  merx_hw* hw = _HwxMerxHw(Handle);
  if (ThermalData == nullptr || merx_get_thermal_sensor_data(hw) != MERX_SUCCESS)
    return HWX_STATUS_NOT_IMPLEMENTED;
  const merx_thermal_sensor_data& data = hw->mac.thermal_sensor_data;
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
  if ((Read(Handle, merx_mval(hw, MERX_MVALS_FWSM)) & kFirmwareOverheatBit) != 0) {
    *AdapterOverheated = (Read(Handle, kDeviceStatus) & kDeviceOverheated) != 0 ? TRUE : FALSE;
    return HWX_STATUS_SUCCESS;
  }
  if (hw->phy.type == merx_phy_fw && hw->phy.ops.check_overtemp != nullptr &&
      hw->phy.ops.check_overtemp(hw) != MERX_SUCCESS)
    *AdapterOverheated = TRUE;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxT315EmTCheckOverheating(HWX_ADAPTER_HANDLE Handle, BOOLEAN* AdapterOverheated) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering _HwxT315EmTCheckOverheating\n");
  if (AdapterOverheated == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  UINT16 alarm = 0;
  const HWX_STATUS status = HwxReadPhyRegister16Ex(Handle, kPhyAlarmDevice, kPhyAlarm, &alarm);
  *AdapterOverheated = (alarm & kPhyOverheated) != 0 ? TRUE : FALSE;
  return status;
}

HWX_STATUS _HwxMerxGetFirmwareVersion(HWX_ADAPTER_HANDLE Handle, CHAR* Buffer) {
  if (Buffer == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  UINT16 module = 0;
  HWX_STATUS status = HwxReadEeprom16(Handle, kFirmwareModuleWord, &module);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_RESOURCES | HWX_DEBUG_MASK_EEPROM, "Error reading eeprom");
    return status;
  }
  const UINT32 base = (module & kModuleWordMask) * kModuleUnit;
  UINT16 pointer = 0;
  std::array<UINT16, kVersionWords.size()> words{};
  status = HwxReadFlash16(Handle, base + kVersionPointer, &pointer);
  const UINT32 block = base + static_cast<UINT16>(pointer * 2);
  for (size_t i = 0; i < words.size() && status == HWX_STATUS_SUCCESS; ++i)
    status = HwxReadFlash16(Handle, block + kVersionWords[i], &words[i]);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_RESOURCES | HWX_DEBUG_MASK_FLASH, "Error reading flash");
    return status;
  }
  std::snprintf(Buffer, kVersionChars, "DATE:%u-%u-%u REV:%u.%u", HighByte(words[0]),
                LowByte(words[0]), LowByte(words[1]), HighByte(words[2]), LowByte(words[2]));
  return HWX_STATUS_SUCCESS;
}
