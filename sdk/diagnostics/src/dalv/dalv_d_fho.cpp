// The 25G boards' external PHY tests: the PHY FIFO's threshold test and the
// temperature-alarm test.
#include <optional>

#include "dalv/dalv_d.h"
#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diax/diaxtests.h"
#include "diaxhlpr.h"
#include "hwxdiax_i.h"
#include "module5/dalv_loopback_i.h"
#include "module5/dalv_phy_i.h"

namespace {

constexpr UINT32 kFhoDevice = 31;  // the MDIO device of the PHY's own registers
constexpr UINT16 kFifoThresholdHigh = 0xF603;
constexpr UINT16 kFifoThresholdLow = 0xF604;
constexpr UINT16 kFifoUsage = 0xF60A;
// The MAC's view of the PHY FIFO: bit 17 set while the FIFO is below its
// high threshold.
constexpr UINT32 kFifoCondition = 0x1E24E0;
constexpr UINT32 kFifoBelowThreshold = 1u << 17;
constexpr UINT16 kTestThreshold = 1;
// The usage the burst must reach: past the high threshold of 1.
constexpr UINT16 kFifoBorder = 2;
constexpr UINT64 kBurstFrames = 2000;
constexpr UINT32 kBurstFrameBytes = 1008;

constexpr UINT32 kFifoFailure = HWX_DEBUG_MASK_RESOURCES;  // 0x800000

std::optional<UINT16> ReadFho(HWX_ADAPTER_HANDLE handle, UINT16 reg) {
  UINT16 value = 0;
  if (HwxReadPhyRegister16Ex(handle, kFhoDevice, reg, &value) != HWX_STATUS_SUCCESS)
    return std::nullopt;
  return value;
}

bool WriteFho(HWX_ADAPTER_HANDLE handle, UINT16 reg, UINT16 value) {
  return HwxWritePhyRegister16Ex(handle, kFhoDevice, reg, value) == HWX_STATUS_SUCCESS;
}

bool FifoFailed(const CHAR* line) {
  HwxMaskedDebugPrint(kFifoFailure, line);
  return false;
}

// One FIFO threshold: read, saved and set to the test's value, and put back.
struct FifoThreshold {
  UINT16 Register;
  const CHAR* ReadFailed;
  const CHAR* WriteFailed;
  const CHAR* RestoreFailed;
  std::optional<UINT16> Saved = std::nullopt;

  bool Set(HWX_ADAPTER_HANDLE handle) {
    Saved = ReadFho(handle, Register);
    if (!Saved) return FifoFailed(ReadFailed);
    return WriteFho(handle, Register, kTestThreshold) || FifoFailed(WriteFailed);
  }
  bool Restore(HWX_ADAPTER_HANDLE handle) const {
    return !Saved || WriteFho(handle, Register, *Saved) || FifoFailed(RestoreFailed);
  }
};

// The FIFO's usage and the MAC's below-threshold bit: reached when the usage
// is at the border and the bit clear, idle when below it and the bit set.
struct FifoState {
  UINT16 Usage;
  bool BelowThreshold;
};
std::optional<FifoState> ReadFifo(HWX_ADAPTER_HANDLE handle) {
  const std::optional<UINT16> usage = ReadFho(handle, kFifoUsage);
  UINT32 condition = 0;
  if (!usage || HwxReadMacRegister32(handle, kFifoCondition, &condition) != HWX_STATUS_SUCCESS)
    return std::nullopt;
  return FifoState{*usage, (condition & kFifoBelowThreshold) != 0};
}

bool FifoIdle(HWX_ADAPTER_HANDLE handle) {
  const std::optional<FifoState> state = ReadFifo(handle);
  return (state && state->Usage < kFifoBorder && state->BelowThreshold) ||
         FifoFailed("FIFO test failed, FIFO usage doesn't reach border.\n");
}

bool FifoReachedBorder(HWX_ADAPTER_HANDLE handle) {
  const std::optional<FifoState> state = ReadFifo(handle);
  return (state && state->Usage >= kFifoBorder && !state->BelowThreshold) ||
         FifoFailed("FIFO test failed, FIFO usage doesn't reach border.\n");
}

// The burst in PHY loopback, to the broadcast address.
bool SendBurst(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag) {
  DIAX_TXRX_PARAMETERS block{};
  block.PacketsToSend = kBurstFrames;
  block.PacketSize = kBurstFrameBytes;
  block.PacketFormat = 0xFFFFFFFFFF020000;
  block.IgnoreLinkStatus = TRUE;
  block.ClearStatsCounts = TRUE;
  block.ContinueOnMissingPacket = TRUE;
  block.AcceptBroadcastPackets = TRUE;
  UINT8 broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  return DiaxTestTransmit(node, nullptr, broadcast, 0, nullptr, stopFlag, block) ==
             HWX_STATUS_SUCCESS ||
         FifoFailed("FIFO test failed.\n");
}

}  // namespace

// Whatever the test changed is put back on every path once the thresholds
// were read: the loopback, the thresholds, the PHY's link management.
HWX_STATUS _DiaxDalvTestFifo(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  if (_HwxDalvSetPhyDebugMode(handle, TRUE, FALSE) != HWX_STATUS_SUCCESS) {
    FifoFailed("Can't disable link manageability for FIFO test.\n");
    return _DiaxMakeCode(DIAX_FIFO_TEST_FAILED);
  }
  FifoThreshold high{kFifoThresholdHigh,
                     "Can't read current configuration of PHY FIFO - FIFO threshold hi.\n",
                     "Can't configure PHY for FIFO test - FIFO threshold hi.\n",
                     "Can't restore PHYconfiguration after FIFO test - FIFO threshold hi.\n"};
  FifoThreshold low{kFifoThresholdLow,
                    "Can't read current configuration of PHY FIFO - FIFO threshold lo.\n",
                    "Can't configure PHY for FIFO test - FIFO threshold lo.\n",
                    "Can't restore PHYconfiguration after FIFO test - FIFO threshold lo.\n"};
  const DiaxStopFlagOrLocal stop(stopFlag);
  bool passed = high.Set(handle) && low.Set(handle) && FifoIdle(handle);
  if (passed) {
    _HwxDalvSetLoopbackMode(handle, HWX_LOOPBACK_MODE_PHY);
    passed = SendBurst(node, stop.get()) && FifoReachedBorder(handle);
  }
  _HwxDalvSetLoopbackMode(handle, HWX_LOOPBACK_MODE_NONE);
  const bool restored = high.Restore(handle) & low.Restore(handle);
  _HwxDalvSetPhyDebugMode(handle, FALSE, FALSE);
  return passed && restored ? HWX_STATUS_SUCCESS : _DiaxMakeCode(DIAX_FIFO_TEST_FAILED);
}

HWX_STATUS _DiaxDalvFhoTemperatureThresholdTest(DIAX_ADAPTER_NODE*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}
