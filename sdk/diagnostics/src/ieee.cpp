// The IEEE PHY conformance and serial-link test modes, and the serial link's
// signal quality and lanes on the 10G family. The test modes themselves are
// still to come: until then every run answers as a feature the adapter does
// not have (0xC86A0003).
#include "ieee.h"

#include <algorithm>
#include <array>

namespace {

constexpr HWX_DEVICE_FAMILY k10GFamily = static_cast<HWX_DEVICE_FAMILY>(3);

// The serial link's lanes 0-3 are enabled by bits 25-28 of this register.
constexpr HWX_REGISTER kLaneRegister = 0x42B8;
constexpr unsigned kFirstLaneBit = 25;
constexpr unsigned kLanes = 4;

// A link status register that is non-zero on a serial link, and the link
// modes that are serial links without it.
constexpr HWX_REGISTER kLinkStatusRegister = 0x42A4;
constexpr std::array<HWX_LINK_MODE, 2> kSerialLinkModes = {
    16,  // SFI 10gb Serial No Backplane AN
    18,  // XFI 10gb Serial No Backplane AN
};

struct AnalogRegister {
  UINT32 Page;
  UINT32 Register;
};
struct AnalogWrite {
  AnalogRegister Place;
  UINT8 Value;
};

// The mean-square error measurement: started by these writes, read after
// the settle time, then stopped.
constexpr std::array<AnalogWrite, 7> kMseStart = {{
    {{4, 128}, 0xF0},
    {{4, 130}, 0x18},
    {{1, 66}, 0x89},
    {{1, 117}, 0x10},
    {{1, 83}, 0x11},
    {{1, 116}, 0x05},
    {{1, 66}, 0xA9},
}};
constexpr std::array<AnalogWrite, 2> kMseStop = {{
    {{1, 83}, 0x10},
    {{1, 66}, 0x00},
}};
constexpr UINT32 kMseSettleMilliseconds = 4000;
constexpr AnalogRegister kErrorLow{1, 94};
constexpr AnalogRegister kErrorHigh{1, 95};
constexpr UINT32 kErrorHighMask = 0x3F;
constexpr AnalogRegister kSignalB{1, 134};
constexpr UINT8 kSignalBMask = 0x7F;

// The ratio is 10 log10((5 b)^2 / error / 6.25).
constexpr double kSignalScale = 5.0;
constexpr double kNoiseScale = 6.25;
constexpr double kDecibelsPerDecade = 10.0;

constexpr double kE = 2.718281828459045;
constexpr double kInverseE = 0.36787944117144233;
constexpr int kMaxScalingSteps = 800;
constexpr int kIntegrationSteps = 100000;
constexpr double kLogOfNothing = -1e308;
constexpr double kNumericalLogOfNothing = -1e37;

void WriteAnalog(HWX_ADAPTER_HANDLE handle, const AnalogWrite& write) {
  HwxWriteAnalogReg8(handle, write.Place.Page, write.Place.Register, write.Value);
}

// A failed read gives 0.
UINT8 ReadAnalog(HWX_ADAPTER_HANDLE handle, AnalogRegister place) {
  UINT8 value = 0;
  if (HwxReadAnalogReg8(handle, place.Page, place.Register, &value) != HWX_STATUS_SUCCESS)
    value = 0;
  return value;
}

bool IsSerialLinkMode(HWX_LINK_MODE mode) {
  return std::ranges::find(kSerialLinkModes, mode) != kSerialLinkModes.end();
}

bool Is10GFamily(const DIAX_ADAPTER_NODE* node) {
  return HwxGetAdapterFamily(node->AdapterHandle) == k10GFamily;
}

constexpr UINT32 LaneBit(unsigned lane) { return 1u << (kFirstLaneBit + lane); }

}  // namespace

HWX_STATUS IeeeHssGetLanes(DIAX_ADAPTER_NODE* node, UINT8* lanes) {
  if (node == nullptr || lanes == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (!Is10GFamily(node)) return HWX_STATUS_NOT_IMPLEMENTED;
  UINT32 value = 0;
  HwxReadMacRegister32(node->AdapterHandle, kLaneRegister, &value);
  for (unsigned lane = 0; lane < kLanes; ++lane) lanes[lane] = (value & LaneBit(lane)) != 0;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS IeeeHssSetLanes(DIAX_ADAPTER_NODE* node, UINT32 request) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (!Is10GFamily(node)) return HWX_STATUS_NOT_IMPLEMENTED;
  UINT32 value = 0;
  HwxReadMacRegister32(node->AdapterHandle, kLaneRegister, &value);
  for (unsigned lane = 0; lane < kLanes; ++lane) {
    const bool enable = ((request >> (8 * lane)) & 0xFF) != 0;
    value = enable ? value | LaneBit(lane) : value & ~LaneBit(lane);
  }
  HwxWriteMacRegister32(node->AdapterHandle, kLaneRegister, value);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS IeeeHssRunTest(DIAX_ADAPTER_NODE*, UINT32, UINT32, UINT32, DIAX_STOP_FLAG*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS IeeeRunTest(DIAX_ADAPTER_NODE*, UINT32, DIAX_STOP_FLAG*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

void _IeeeHssGetMse(DIAX_ADAPTER_NODE* node, UINT32* error) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  for (const AnalogWrite& write : kMseStart) WriteAnalog(handle, write);
  HwxDelayMilliseconds(kMseSettleMilliseconds);
  const UINT32 low = ReadAnalog(handle, kErrorLow);
  const UINT32 high = ReadAnalog(handle, kErrorHigh);
  *error = (high & kErrorHighMask) << 8 | low;
  for (const AnalogWrite& write : kMseStop) WriteAnalog(handle, write);
}

HWX_STATUS _IeeeHssGetSnr(DIAX_ADAPTER_NODE* node, double* ratio) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const HWX_LINK_MODE mode = HwxGetLinkMode(handle);
  HWX_LINK_STATE state{};
  state.Size = sizeof(state);
  HwxGetLinkState(handle, &state);
  UINT32 linkStatus = 0;
  const HWX_STATUS status = HwxReadMacRegister32(handle, kLinkStatusRegister, &linkStatus);
  const bool serial = IsSerialLinkMode(mode) || linkStatus != 0;
  if (!serial || !state.LinkEstablished) return HWX_STATUS_NO_LINK;

  UINT32 error = 0;
  _IeeeHssGetMse(node, &error);
  const UINT32 b = ReadAnalog(handle, kSignalB) & kSignalBMask;
  if (error == 0 || b == 0) return HWX_STATUS_INVALID_MAC_REGISTER;
  const double signal = kSignalScale * b;
  *ratio = kDecibelsPerDecade * _IeeeLog10(signal * signal / error / kNoiseScale);
  return status;
}

// Scaled into [1/e, e] by whole powers of e, whose count is added to the
// logarithm of what remains.
double _IeeeLog(double x) {
  if (x <= 0) return kLogOfNothing;
  int power = 0;
  int steps = 0;
  for (; x < kInverseE && steps < kMaxScalingSteps; ++steps) {
    x *= kE;
    --power;
  }
  for (; x > kE && steps < kMaxScalingSteps; ++steps) {
    x /= kE;
    ++power;
  }
  return _IeeeLogNumerical(x) + power;
}

// The midpoint rule over equal steps.
double _IeeeLogNumerical(double x) {
  if (x <= 0) return kNumericalLogOfNothing;
  const double h = (x - 1) / kIntegrationSteps;
  double t = 1 + 0.5 * h;
  double sum = 0;
  for (int step = 0; step < kIntegrationSteps; ++step) {
    sum += (1 / t) * h;
    t += h;
  }
  return sum;
}

double _IeeeLog10(double x) {
  if (x <= 0) return kLogOfNothing;
  return _IeeeLog(x) / _IeeeLog(10.0);
}
