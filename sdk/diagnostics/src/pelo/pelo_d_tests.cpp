// The 10/100 family's register self-test and its interrupt tests: the
// controller checks itself when told through PORT and writes a signature
// and a result word into host memory; the interrupt tests raise the
// software interrupt through the SCB's interrupt control byte.
#include <array>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diaxhlpr.h"
#include "hwxdiax_i.h"
#include "module1/pelo_regs.h"
#include "module1/pelo_scb.h"
#include "pelo/pelo_d.h"

namespace {

constexpr UINT32 kAttempts = 100;
constexpr UINT32 kResetMicroseconds = 20;
constexpr UINT32 kSelfTestMilliseconds = 20;
constexpr UINT32 kPortSelfTest = 1;
// Controllers up to this revision have no self-test.
constexpr UINT8 kLastRevisionWithoutSelfTest = 7;
// The self-test's area: the ROM signature, then the result word (all ones
// until the controller writes it).
constexpr UINT32 kSelfTestBytes = 8;
constexpr UINT32 kSelfTestAlignment = 16;
constexpr UINT32 kResultUnwritten = 0xFFFFFFFF;

constexpr UINT32 kInterruptLooks = 100;
constexpr UINT32 kPropagationMicroseconds = 100;
constexpr UINT8 kAllCauses = 0xFF;
constexpr UINT8 kSoftwareInterrupt = 0x02;

constexpr UINT32 kFailureMask = DIAX_DEBUG_MASK_TEST_FAILURE;

void Progress(const CHAR* line) { HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "%s", line); }

UINT8 ReadByte(HWX_ADAPTER_HANDLE handle, HWX_REGISTER offset) {
  UINT8 value = 0;
  HwxReadMacRegister8(handle, offset, &value);
  return value;
}

UINT8 RevisionOf(HWX_ADAPTER_HANDLE handle) {
  HWX_ADAPTER_VENDOR_INFO info{};
  HwxGetVendorInformation(handle, &info);
  return info.Revision;
}

// One self-test into the DMA area: TRUE when the controller wrote its
// signature and a result of 0.
bool SelfTestPasses(HWX_ADAPTER_HANDLE handle, volatile UINT32* area, UINT64 physical) {
  area[0] = 0;
  area[1] = kResultUnwritten;
  HwxWriteMacRegister32(handle, PELO_PORT, static_cast<UINT32>(physical) | kPortSelfTest);
  HwxDelayMilliseconds(kSelfTestMilliseconds);
  _HwxPeloSetInterrupts(handle, FALSE);
  const std::array<UINT32, 2> readBack = {area[0], area[1]};
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST,
                      "_DiaxPeloTestAdapterRegisters: The RomSignature is 0x%X and Result is 0x%X\n",
                      readBack[0], readBack[1]);
  return readBack[0] != 0 && readBack[1] == 0;
}

// Raises the software interrupt with the interrupt control byte given (its
// own bits and the software bit) and looks for it looks times; the control
// byte is put back and interrupts masked afterwards.
template <typename Arrived>
bool RaiseSoftwareInterrupt(HWX_ADAPTER_HANDLE handle, UINT8 control, Arrived arrived) {
  const UINT8 saved = ReadByte(handle, PELO_SCB_INT_CONTROL);
  HwxWriteMacRegister8(handle, PELO_SCB_ACK, kAllCauses);
  HwxWriteMacRegister8(handle, PELO_SCB_INT_CONTROL,
                       static_cast<UINT8>((saved & ~PELO_INTERRUPT_MASK) | control));
  bool seen = false;
  for (UINT32 look = 0; look < kInterruptLooks && !seen; ++look) seen = arrived();
  HwxWriteMacRegister8(handle, PELO_SCB_INT_CONTROL, saved);
  _HwxPeloSetInterrupts(handle, FALSE);
  return seen;
}

}  // namespace

HWX_STATUS _DiaxPeloTestAdapterRegisters(DIAX_ADAPTER_NODE* node, UINT32*, DIAX_STOP_FLAG*) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  DiaxClearAdapterStatistics(node);
  HwxStopAdapter(handle);
  UINT64 physical = 0;
  auto* area = static_cast<volatile UINT32*>(_HwxAllocateMemoryNonPaged(
      kSelfTestBytes, kSelfTestAlignment, &physical, __FILE__, __LINE__));
  if (area == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const bool selfTest = RevisionOf(handle) > kLastRevisionWithoutSelfTest;
  HWX_STATUS result = HWX_STATUS_SUCCESS;
  // A whole-operation retry: each attempt resets the port and runs the self test again.
  for (UINT32 attempt = 0; attempt < kAttempts; ++attempt) {
    HwxWriteMacRegister32(handle, PELO_PORT, PELO_PORT_SELECTIVE_RESET);
    HwxDelayMicroseconds(kResetMicroseconds);
    _HwxPeloSetInterrupts(handle, FALSE);
    if (!selfTest || SelfTestPasses(handle, area, physical)) {
      result = HWX_STATUS_SUCCESS;
      break;
    }
    result = _DiaxMakeCode(DIAX_REGISTER_TEST_FAILED);
    HwxResetAdapter(handle);
  }
  _HwxFreeMemoryNonPaged(const_cast<UINT32*>(area), __FILE__, __LINE__);
  HwxResetAdapter(handle);
  HwxStopAdapter(handle);
  return result;
}

BOOLEAN _DiaxPeloTestInterruptOnAdapter(DIAX_ADAPTER_NODE* node) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  _HwxPeloSetInterrupts(handle, FALSE);
  const bool seen =
      RaiseSoftwareInterrupt(handle, PELO_INTERRUPT_MASK | kSoftwareInterrupt,
                             [handle] { return _HwxPeloHasInterruptOccurred(handle) != FALSE; });
  if (seen)
    Progress("Interrupt has been registered by the adapter\n");
  else
    HwxMaskedDebugPrint(kFailureMask, "Interrupt has not been registered by the adapter\n");
  return seen ? TRUE : FALSE;
}

HWX_STATUS _DiaxPeloTestAdapterInterrupt(DIAX_ADAPTER_NODE* node) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  DiaxClearAdapterStatistics(node);
  HwxStartAdapter(handle);
  const BOOLEAN seen = _DiaxPeloTestInterruptOnAdapter(node);
  HwxStopAdapter(handle);
  return seen ? HWX_STATUS_SUCCESS : _DiaxMakeCode(DIAX_INTERRUPT_TEST_FAILED);
}

BOOLEAN _DiaxPeloTestInterruptPropagation(DIAX_ADAPTER_NODE* node) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  _HwxPeloSetInterrupts(handle, FALSE);
  if (HwxInitializeInterrupts(handle) != HWX_STATUS_SUCCESS) return FALSE;
  Progress("Beginning Interrupt Propogation Test\n");
  const bool seen = RaiseSoftwareInterrupt(handle, kSoftwareInterrupt, [handle] {
    HwxDelayMicroseconds(kPropagationMicroseconds);
    return HwxHasInterruptOccurred(handle) != FALSE;
  });
  if (seen)
    Progress("Interrupt has been propagated to the system\n");
  else
    HwxMaskedDebugPrint(kFailureMask, "Interrupt has not been propagated to the system\n");
  HwxUninitializeInterrupts(handle);
  return seen ? TRUE : FALSE;
}
