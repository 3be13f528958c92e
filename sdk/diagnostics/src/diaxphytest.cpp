// The 10/100 PHY's cable tests, shared by the families whose adapters carry
// that PHY: its built-in reflectometer (register 29) finds an open or a
// short on the cable and the distance to it. Every access goes through the
// library's generic PHY calls, so the tests run on any family's adapter.
#include <array>
#include <cstdio>

#include "diax/diaxcodes.h"
#include "diaxdiag.h"
#include "diaxhlpr.h"
#include "hwxpoll_i.h"

namespace {

// PHY registers: control, the vendor register whose bit 6 selects the
// second measurement, and the reflectometer's control and result.
constexpr HWX_REGISTER kControl = 0;
constexpr HWX_REGISTER kVendor = 28;
constexpr HWX_REGISTER kTdr = 29;
constexpr UINT16 kTdrStart = 0xA000;
constexpr UINT16 kTdrEnd = 0;
constexpr UINT16 kSecondPass = 0x0040;
// 100 Mb/s, full duplex, auto-negotiation off.
constexpr UINT16 kForced100Full = 0x2100;

// The result word: the distance count, the open and the short bits.
constexpr UINT16 kCountMask = 0x01FF;
constexpr UINT16 kOpenBit = 0x0200;
constexpr UINT16 kShortBit = 0x0400;
// 0.8 m per count.
constexpr UINT32 kDecimetresPerCount = 8;

constexpr UINT32 kReadings = 100;
constexpr UINT32 kAgreeingReadings = 3;
constexpr UINT32 kSettleMicroseconds = 100;

constexpr UINT32 kQualityGood = 9;
constexpr UINT32 kQualityFault = 0;
constexpr UINT32 kShort = 1;
constexpr UINT32 kOpen = 2;

constexpr size_t kMessageBytes = 80;

UINT16 ReadPhy(HWX_ADAPTER_HANDLE handle, HWX_REGISTER reg) {
  UINT16 value = 0;
  HwxReadPhyRegister16(handle, reg, &value);
  return value;
}

// The part of a reading the measurement compares: count, open and short.
UINT16 Result(UINT16 reading) {
  return static_cast<UINT16>(reading & (kCountMask | kOpenBit | kShortBit));
}

// Takes readings until the last three agree, at most 100; the last one.
UINT16 SettledReading(HWX_ADAPTER_HANDLE handle) {
  std::array<UINT16, kAgreeingReadings> last{};
  UINT16 reading = 0;
  UINT32 taken = 0;
  // Each reading starts a measurement and lets it settle before the read.
  _HwxPollFor({kReadings, _HwxMicroseconds(0), HwxPollOrder::kBackToBack}, [&] {
    HwxWritePhyRegister16(handle, kTdr, kTdrStart);
    HwxDelayMicroseconds(kSettleMicroseconds);
    reading = Result(ReadPhy(handle, kTdr));
    last[++taken % kAgreeingReadings] = reading;
    return taken >= kAgreeingReadings && last[0] == last[1] && last[1] == last[2];
  });
  return reading;
}

UINT32 Metres(UINT32 count) { return count * kDecimetresPerCount / 10; }

}  // namespace

HWX_STATUS _DiaxFEPerformTdrCheck(DIAX_ADAPTER_NODE* node, UINT32* quality,
                                  DIAX_CABLE_RESULT* record) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  *quality = kQualityGood;
  // Every pair starts as "no fault": a record only names the fault found.
  if (record != nullptr) *record = {};
  const UINT16 reading = SettledReading(handle);
  HwxWritePhyRegister16(handle, kTdr, kTdrEnd);
  const bool open = (reading & kOpenBit) != 0;
  const bool shorted = (reading & kShortBit) != 0;
  if (open == shorted) return HWX_STATUS_SUCCESS;
  *quality = kQualityFault;
  if (record == nullptr) return HWX_STATUS_SUCCESS;
  const UINT32 kind = open ? kOpen : kShort;
  const UINT32 distance = Metres(reading & kCountMask);
  HwxDebugPrint("%s", open ? "Cable open detected.\n" : "Cable short detected.\n");
  record->FaultKind = kind;
  record->Pairs[0].FaultKind = kind;
  record->FaultyPairs = 1;
  record->Distance = distance;
  record->Pairs[0].Distance = distance;
  HwxDebugPrint("Distance to cable problem: %dm\n", distance);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxFEGetCableQuality(DIAX_ADAPTER_NODE* node, UINT32* quality,
                                  DIAX_CABLE_RESULT* record) {
  if (node == nullptr || quality == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const UINT16 control = ReadPhy(handle, kControl);
  const UINT16 vendor = ReadPhy(handle, kVendor);
  HwxWritePhyRegister16(handle, kControl, kForced100Full);
  HwxWritePhyRegister16(handle, kVendor, 0);
  HwxDelayMicroseconds(kSettleMicroseconds);
  HWX_STATUS status = _DiaxFEPerformTdrCheck(node, quality, record);
  if (status == HWX_STATUS_SUCCESS && record != nullptr && record->FaultKind == 0) {
    HwxWritePhyRegister16(handle, kVendor, kSecondPass);
    status = _DiaxFEPerformTdrCheck(node, quality, record);
  }
  HwxWritePhyRegister16(handle, kVendor, vendor);
  HwxWritePhyRegister16(handle, kControl, control);
  return status;
}

HWX_STATUS _DiaxFETdrTest(DIAX_ADAPTER_NODE* node, CHAR* message, DIAX_STOP_FLAG*) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  DIAX_CABLE_RESULT record{};
  UINT32 quality = 0;
  const HWX_STATUS status = _DiaxFEGetCableQuality(node, &quality, &record);
  if (status == HWX_STATUS_SUCCESS && record.FaultKind == 0) return HWX_STATUS_SUCCESS;
  if (message != nullptr) {
    const CHAR* problem = status != HWX_STATUS_SUCCESS ? "Internal TDR Test Error\n"
                          : record.FaultKind == kShort ? "Short\n"
                          : record.FaultKind == kOpen  ? "Open\n"
                                                       : "Internal TDR Test Error\n";
    std::snprintf(message, kMessageBytes, "TDR Test located problem: %s", problem);
  }
  return _DiaxMakeCode(DIAX_CABLE_DIAGNOSTIC_FAILURE);
}
