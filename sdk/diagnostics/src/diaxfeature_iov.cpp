// The virtual-function test (slot 65 of the 10G family): two virtual
// functions enabled and brought up as nodes of their own, each function's
// loopback traffic, the family's mailbox test between the physical function
// and the first function, and one frame from the first function to the
// second through the adapter's internal switch.
#include <cstring>

#include "diax/diax.h"
#include "diax/diaxcodes.h"
#include "diaxengine.h"
#include "diaxfeature.h"
#include "diaxpacket_builder.h"
#include "hwxpoll_i.h"

namespace {

constexpr UINT32 kTestedFunctions = 2;

// The switch test's frame: a 1,008-byte test frame with payload pattern 0,
// confirmed within 500 ms and awaited for 500 tries 1 ms apart.
constexpr UINT32 kSwitchFrameBytes = 1008;
constexpr UINT8 kSwitchPacketType = 2;
constexpr UINT16 kSwitchPattern = 0;
constexpr UINT32 kSwitchConfirmMs = 500;
constexpr UINT32 kSwitchTries = 500;
constexpr UINT32 kSwitchTryMs = 1;

// Ends every path of the test with its status line.
HWX_STATUS Returning(HWX_STATUS status) {
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "_DiaxGenericTestIov: returning code 0x%08x - %s\n",
                      status, HwxGetStatusCodeDescription(status));
  return status;
}

// The reset, the preferred loopback mode and the link wait that the
// functions' traffic runs over.
HWX_STATUS PrepareLoopback(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag) {
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, " _DiaxGenericTestIov: Enabling %d VFs for testing.\n",
                      kTestedFunctions);
  HwxResetAdapter(node->AdapterHandle);
  const HWX_STATUS loopback = _DiaxSetPreferredLoopbackMode(node, nullptr);
  if (loopback != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS,
                        " _DiaxGenericTestIov: Could not setup loopback mode code 0x%08x - %s\n",
                        loopback, HwxGetStatusCodeDescription(loopback));
    return loopback;
  }
  if (DiaxPollForValidLinkState(node, stopFlag, 0)) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS,
                      " _DiaxGenericTestIov: Could establish link error code 0x%08x - %s\n",
                      HWX_STATUS_NO_LINK, HwxGetStatusCodeDescription(HWX_STATUS_NO_LINK));
  return HWX_STATUS_NO_LINK;
}

// Each function's traffic in turn, then the mailbox and the switch test;
// the first failing step's status.
HWX_STATUS TestFunctions(DIAX_ADAPTER_NODE* node, DIAX_ADAPTER_LIST functions,
                         DIAX_STOP_FLAG* stopFlag) {
  for (UINT32 i = 0; i < kTestedFunctions; ++i) {
    DIAX_ADAPTER_NODE* function = DiaxGetNthAdapter(functions, i);
    if (function == nullptr) {
      HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, " _DiaxGenericTestIov: VF[%X] not found.\n", i);
      return _DiaxMakeCode(DIAX_TEST_NOT_SUPPORTED);
    }
    const HWX_STATUS status = DiaxTestIovTransmitAndReceive(function, stopFlag);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  DIAX_ADAPTER_NODE* first = DiaxGetNthAdapter(functions, 0);
  const HWX_STATUS mailbox = _DiaxTestIovMailbox(node, first, stopFlag);
  if (mailbox != HWX_STATUS_SUCCESS) return mailbox;
  return _DiaxTestIovTwoVfTxRx(first, DiaxGetNthAdapter(functions, 1));
}

// Every function node the list brought up is released with the list, then
// the functions are switched off.
void ReleaseFunctions(DIAX_ADAPTER_NODE* node, DIAX_ADAPTER_LIST* functions) {
  UINT32 i = 0;
  for (DIAX_ADAPTER_LIST element = *functions; element != nullptr; element = element->Next, ++i) {
    HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS,
                        " _DiaxGenericTestIov: Releasing virtual adapter %d\n", i);
    DiaxReleaseAdapter(&element->Node);
  }
  DiaxFreeAdapterList(functions);
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS,
                      " _DiaxGenericTestIov: Disabling virtual functions in config space\n");
  HwxEnableVirtualDevices(node->AdapterHandle, kTestedFunctions, FALSE);
}

// Up to 500 tries for the sent frame on the receiving function; each frame
// that came is compared with the sent one over the bytes received.
HWX_STATUS AwaitSwitchedFrame(HWX_ADAPTER_HANDLE receiver, const UINT8* sent, UINT32 sentLength,
                              UINT8* buffer) {
  UINT32 offered = sentLength;
  const bool matched =
      _HwxPollFor({kSwitchTries, _HwxMilliseconds(kSwitchTryMs), HwxPollOrder::kWaitThenRead}, [&] {
        UINT32 length = offered;
        UINT32 flags = 0;
        if (HwxReceiveData(receiver, buffer, &length, &flags) != HWX_STATUS_SUCCESS) return false;
        offered = length;
        HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, " _DiaxTestIovTwoVfTxRx:Packet received\n");
        if (std::memcmp(buffer, sent, length) == 0) {
          HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS,
                              " _DiaxTestIovTwoVfTxRx:Packet validated correctly.\n");
          return true;
        }
        HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS,
                            " _DiaxTestIovTwoVfTxRx:Packet failed validation. Will see if "
                            "another packet exists.\n");
        return false;
      });
  return matched ? HWX_STATUS_SUCCESS : _DiaxMakeCode(DIAX_EXPECTED_PACKET_NOT_RECEIVED);
}

// The frame from the sender to the receiver's address, sent once and
// awaited on the receiver.
HWX_STATUS SendThroughSwitch(DIAX_ADAPTER_NODE* sender, DIAX_ADAPTER_NODE* receiver, UINT8* frame,
                             UINT8* buffer) {
  const HWX_ADAPTER_HANDLE from = DiaxGetAdapterHandle(sender);
  const HWX_ADAPTER_HANDLE to = DiaxGetAdapterHandle(receiver);
  HwxResetAdapter(from);
  HwxResetAdapter(to);
  const UINT16 length =
      _DiaxBuildSimplePacket(sender, receiver->MacAddress, kSwitchPacketType, kSwitchPattern,
                             kSwitchFrameBytes, nullptr, 0, frame);
  HwxSetTransmitUnit(from, TRUE);
  HwxSetReceiveUnit(to, TRUE);
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS,
                      " _DiaxTestIovTwoVfTxRx: Transmitting packet from VF1 to VF2\n");
  const HWX_STATUS sent = HwxTransmitDataAndConfirm(from, frame, length, kSwitchConfirmMs, nullptr);
  if (sent != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE,
                        " _DiaxTestIovTwoVfTxRx:Transmit failed code 0x%08x - %s\n", sent,
                        HwxGetStatusCodeDescription(sent));
    return sent;
  }
  return AwaitSwitchedFrame(to, frame, length, buffer);
}

}  // namespace

HWX_STATUS _DiaxGenericTestIov(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS,
                      "Entering _DiaxGenericTestIov and enabling virtual functions\n");
  if (HwxGetNoOfVfsSupported(handle) < kTestedFunctions) {
    HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, " _DiaxGenericTestIov: Error no supported VF's.\n");
    return Returning(_DiaxMakeCode(DIAX_TEST_NOT_SUPPORTED));
  }
  const HWX_STATUS prepared = PrepareLoopback(node, stopFlag);
  if (prepared != HWX_STATUS_SUCCESS) return Returning(prepared);
  const HWX_STATUS enabled = HwxEnableVirtualDevices(handle, kTestedFunctions, TRUE);
  if (enabled != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS,
                        " _DiaxGenericTestIov: Could not enable VFs error code 0x%08x - %s\n",
                        enabled, HwxGetStatusCodeDescription(enabled));
    return Returning(enabled);
  }
  DIAX_ADAPTER_LIST functions = DiaxFindAndInitVfs(node, kTestedFunctions);
  if (functions == nullptr) {
    HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, " _DiaxGenericTestIov: VF adapter list not found.\n");
    _DiaxMakeCode(DIAX_ADAPTER_LIST_NOT_GENERATED);
  }
  const HWX_STATUS status = TestFunctions(node, functions, stopFlag);
  ReleaseFunctions(node, &functions);
  return Returning(status);
}

HWX_STATUS _DiaxTestIovTwoVfTxRx(DIAX_ADAPTER_NODE* sender, DIAX_ADAPTER_NODE* receiver) {
  if (sender == nullptr || receiver == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const DiaxLibraryPtr<UINT8> frame = _DiaxAllocateBuffer(kSwitchFrameBytes);
  const DiaxLibraryPtr<UINT8> buffer = _DiaxAllocateBuffer(kSwitchFrameBytes);
  if (frame == nullptr || buffer == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS,
                      "\nEntering _DiaxTestIovTwoVfTxRx to test switch packet buffer\n");
  const HWX_STATUS status = SendThroughSwitch(sender, receiver, frame.get(), buffer.get());
  HwxStopAdapter(DiaxGetAdapterHandle(sender));
  HwxStopAdapter(DiaxGetAdapterHandle(receiver));
  return status;
}

HWX_STATUS _DiaxTestMailboxEcho(const DIAX_MAILBOX_ECHO& mailbox) {
  constexpr UINT32 kMessage = 0xDEADBEEF;
  UINT32 message = kMessage;
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, " Sending message 0xDEADBEEF from PF to VF0\n");
  mailbox.Write(mailbox.Hw, &message);
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, " Receiving message on VF\n");
  UINT32 received = 0;
  mailbox.Read(mailbox.Hw, &received);
  if (received == kMessage) {
    HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, " Mail sent successfully\n");
    return HWX_STATUS_SUCCESS;
  }
  HwxMaskedDebugPrint(
      DIAX_FEATURE_FAILURE,
      " Message was not correct. Received nothing or 0x%08x instead of 0xDEADBEEF\n", received);
  return _DiaxMakeCode(DIAX_EXPECTED_PACKET_NOT_RECEIVED);
}
