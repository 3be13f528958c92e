// The 40G family's interrupt tests: interrupt 0's software trigger under
// MSI (slot 23) and the MSI-X test (slot 86), which the family cannot run.
#include <array>

#include "dalv/dalv_d.h"
#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diaxdiag.h"
#include "diaxhlpr.h"
#include "hwxdiax_i.h"

namespace {

// Interrupt 0's registers.
constexpr UINT32 kItr0 = 0x38400;        // written 0 before the trigger
constexpr UINT32 kDynCtl0 = 0x38480;     // the software trigger; clears itself
constexpr UINT32 kIcr0 = 0x38780;        // the cause register; a read clears it
constexpr UINT32 kIcr0Enable = 0x38800;  // the causes enabled, written 0
constexpr UINT32 kDynCtl0Enable = 0x1;
constexpr UINT32 kDynCtl0Trigger = 0x5;  // enable and software trigger
constexpr UINT32 kIcr0Fired = 1u << 0;
constexpr UINT32 kIcr0SoftwareCause = 1u << 31;

constexpr UINT32 kSettleMilliseconds = 10;
constexpr UINT16 kMsiTestData = 0xBEEF;
// The MSI capability's address low, address high and data dwords.
constexpr UINT32 kMsiMessageDwords = 3;
using MsiMessage = std::array<UINT32, kMsiMessageDwords>;

UINT32 Read(HWX_ADAPTER_HANDLE handle, UINT32 offset) {
  UINT32 value = 0;
  HwxReadMacRegister32(handle, offset, &value);
  return value;
}

HWX_DEVICE_LOCATION LocationOf(const DIAX_ADAPTER_NODE* node) {
  return node->AdapterHandle->DeviceLocation;
}

MsiMessage ReadMsiMessage(const DIAX_ADAPTER_NODE* node) {
  MsiMessage message{};
  for (UINT32 n = 0; n < kMsiMessageDwords; ++n)
    HwxReadPciConfig32(LocationOf(node), node->MsiCapabilityOffset / 4 + 1 + n, &message[n]);
  return message;
}

void WriteMsiMessage(const DIAX_ADAPTER_NODE* node, const MsiMessage& message) {
  for (UINT32 n = 0; n < kMsiMessageDwords; ++n)
    HwxWritePciConfig32(LocationOf(node), node->MsiCapabilityOffset / 4 + 1 + n, message[n]);
}

bool Failed(const CHAR* line) {
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE, line);
  return false;
}

// Fires interrupt 0 by software with MSI aimed at the node's MSI page: the
// trigger must clear itself, the cause register show the fired and software
// causes and clear on its read, and the message must arrive.
bool FireInterruptZero(const DIAX_ADAPTER_NODE* node) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  auto* testWord = static_cast<volatile UINT16*>(node->MsiTargetPage);
  *testWord = 0;
  HwxWriteMacRegister32(handle, kDynCtl0, kDynCtl0Enable);
  HwxWriteMacRegister32(handle, kIcr0Enable, 0);
  HwxWriteMacRegister32(handle, kItr0, 0);
  HwxDelayMilliseconds(kSettleMilliseconds);
  HwxWriteMacRegister32(handle, kDynCtl0, kDynCtl0Trigger);
  HwxDelayMilliseconds(kSettleMilliseconds);
  bool passed = true;
  if (Read(handle, kDynCtl0) != 0)
    passed = Failed(
        "MSI Interrupt Test: Failed. PFINT_DYN_CTL0 register should be cleared by HW.\n");
  const UINT32 cause = Read(handle, kIcr0);
  if ((cause & kIcr0Fired) == 0)
    passed = Failed("MSI Interrupt Test: Failed. No interrupt was fired.\n");
  if ((cause & kIcr0SoftwareCause) == 0)
    passed = Failed("MSI Interrupt Test: Failed. Unknown interrupt cause.\n");
  if (Read(handle, kIcr0) != 0)
    passed = Failed(
        "MSI Interrupt Test: Failed. PFINT_ICR0 register should be cleared after read.\n");
  // An interrupt test that never looks at the message would pass a function
  // whose MSI never reaches the host.
  const UINT16 received = *testWord;
  if (received != kMsiTestData) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                        " MSI Interrupt Test: Failed. Message Received/Expected %4.4X/%4.4X\n",
                        received, kMsiTestData);
    passed = false;
  }
  return passed;
}

}  // namespace

HWX_STATUS _DiaxDalvTestAdapterInterrupt(DIAX_ADAPTER_NODE* node) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Entering %s\n", "_DiaxDalvTestAdapterInterrupt");
  Read(handle, kIcr0);
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Resetting Adapter to put into known state.\n");
  HwxResetAdapter(handle);
  DiaxSetExtendedInterruptCapabilities(node);
  node->MsiXCapabilityOffset = 0;
  bool passed = false;
  if (node->MsiTargetPage == nullptr) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE, "MSI test is unsupported.\n");
  } else {
    UINT32 savedMsi = 0;
    UINT32 savedMsix = 0;
    _DiaxGenericSetMsiTypeInterrupts(node, TRUE, TRUE, &savedMsi, &savedMsix);
    const MsiMessage saved = ReadMsiMessage(node);
    const UINT64 address = node->MsiTargetPhysicalAddress;
    WriteMsiMessage(node, {static_cast<UINT32>(address), static_cast<UINT32>(address >> 32),
                           kMsiTestData});
    passed = FireInterruptZero(node);
    _DiaxGenericSetMsiTypeInterrupts(node, TRUE, FALSE, &savedMsi, &savedMsix);
    WriteMsiMessage(node, saved);
  }
  _DiaxFreeExtendedInterruptCapabilities(node);
  HwxStopAdapter(handle);
  return passed ? HWX_STATUS_SUCCESS : _DiaxMakeCode(DIAX_INTERRUPT_TEST_FAILED);
}

// Firing a vector takes a write to its dynamic control register that this
// family's test cannot make tell a working vector from a silent one, so the
// test is not offered: it answers at once, resetting, allocating and writing
// nothing.
HWX_STATUS _DiaxDalvTestAdapterMsiXInterrupts(DIAX_ADAPTER_NODE*) {
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Entering %s\n", "_DiaxDalvTestAdapterMsiXInterrupts");
  return HWX_STATUS_FEATURE_NOT_SUPPORTED;
}
