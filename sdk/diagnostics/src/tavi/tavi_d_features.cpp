// The 1G family's feature hooks (IPv4 receive check, SCTP validation,
// five-tuple filter set-up), its PF/VF mailbox test and the zq PHY's
// power-down and link-disconnect tests.
#include "tavi/tavi_d_features.h"

#include <array>
#include <cstring>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diaxengine.h"
#include "diaxfeature.h"
#include "diaxhlpr.h"
#include "hwx/hwx.h"
#include "hwxpoll_i.h"
#include "module0/gorv_mbx.h"
#include "module0/gorv_phy.h"
#include "module0/gorv_regs.h"
#include "module0/tavi_i.h"

namespace {

constexpr UINT32 kReceiveWaitMilliseconds = 200;

HWX_STATUS Failed(const CHAR* line) {
  HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "%s", line);
  return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
}

// ---------------------------------------------------------------------------
// SCTP.

constexpr UINT32 kSctpChecksumOffset = 42;  // in a plain IPv4 SCTP frame
constexpr HWX_MAC_TYPE kLastTypeWithoutSctp = HWX_MAC_TYPE_TAVI_T122_VF;

// ---------------------------------------------------------------------------
// Five-tuple filters, by priority 1 to 7: the mask, the protocol (or, with
// kByIndex, the filter's index mod 3), and whether the filter gives its
// protocol's default queue.
constexpr UINT8 kByIndex = 0xFF;
struct TuplePriority {
  UINT8 Mask;
  UINT8 Protocol;
  bool GivesDefaultQueue;
};
constexpr std::array kTuplePriorities{
    TuplePriority{0x10, 0, true},         TuplePriority{0x08, 1, true},
    TuplePriority{0x08, 2, true},         TuplePriority{0x10, kByIndex, false},
    TuplePriority{0x10, kByIndex, false}, TuplePriority{0x10, 1, false},
    TuplePriority{0x00, kByIndex, false},
};
constexpr UINT8 kProtocolsByIndex = 3;
constexpr UINT8 kAllProtocols = 7;
constexpr UINT32 kDestinationAddressBase = 0x101;

// ---------------------------------------------------------------------------
// Mailbox.

constexpr UINT16 kMailboxVf = 0;

// ---------------------------------------------------------------------------
// The zq PHY.

constexpr UINT16 kZqVendorId = PHY_ID_ZQ >> 16;
constexpr UINT32 kPhyIdRegister = GORV_PHY_ID1;
constexpr UINT32 kSettleMilliseconds = 500;
constexpr UINT32 kPrepareSoftResetMilliseconds = 10000;
constexpr UINT32 kDisconnectSettleMilliseconds = 2000;
constexpr UINT32 kEnergyDetectPolls = 30;
constexpr UINT32 kEnergyDetectPollMilliseconds = 500;

bool ZqPhy(HWX_ADAPTER_HANDLE handle) {
  return _HwxTaviSharedCode(handle)->phy.type == gorv_phy_zq;
}

UINT16 ReadPhy(HWX_ADAPTER_HANDLE handle, UINT32 reg) {
  UINT16 value = 0;
  HwxReadPhyRegister16(handle, reg, &value);
  return value;
}

void ChangePhyBits(HWX_ADAPTER_HANDLE handle, UINT32 reg, UINT16 set, UINT16 clear) {
  HwxWritePhyRegister16(handle, reg, static_cast<UINT16>((ReadPhy(handle, reg) & ~clear) | set));
}

void SoftResetPhy(HWX_ADAPTER_HANDLE handle) {
  ChangePhyBits(handle, GORV_PHY_CONTROL, GORV_MII_CR_RESET, 0);
}

void ResetAndSettle(HWX_ADAPTER_HANDLE handle) {
  HwxResetAdapter(handle);
  HwxDelayMilliseconds(kSettleMilliseconds);
}

HWX_STATUS PhyFailed(const CHAR* format, UINT16 read) {
  HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, format, read, kZqVendorId);
  return _DiaxMakeCode(DIAX_PHY_REGISTER_TEST_FAILED);
}

bool EnergyDetectReported(HWX_ADAPTER_HANDLE handle) {
  return (ReadPhy(handle, GORV_PHY_SPEC_STATUS) & GORV_M88_PSSR_ENERGY_DETECT) != 0;
}

HWX_STATUS PrepareLinkDisconnect(DIAX_ADAPTER_NODE* node) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS,
                      "Starting link disconnect prep. Resetting then checking for link...\n");
  HwxResetAdapter(handle);
  if (DiaxPollForValidLinkState(node, nullptr, 0) != TRUE) {
    HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "Couldnt link. Returning error.\n");
    return HWX_STATUS_NO_LINK;
  }
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS,
                      "Disabling EDPD bits 9:8 in register 16 then soft resetting...\n");
  ChangePhyBits(handle, GORV_M88_PHY_SPEC_CTRL, 0, GORV_M88_PSCR_EDPD);
  SoftResetPhy(handle);
  HwxDelayMilliseconds(kPrepareSoftResetMilliseconds);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS CheckLinkDisconnect(HWX_ADAPTER_HANDLE handle) {
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS,
                      "Starting link disconnect test. Verifying register 0x11.4...\n");
  HwxDelayMilliseconds(kDisconnectSettleMilliseconds);
  if (EnergyDetectReported(handle)) {
    HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "0x11.4 is still set. No link disconnect verified\n");
    return _DiaxMakeCode(DIAX_PHY_REGISTER_TEST_FAILED);
  }
  ChangePhyBits(handle, GORV_M88_PHY_SPEC_CTRL, GORV_M88_PSCR_EDPD, 0);
  SoftResetPhy(handle);
  HwxDelayMilliseconds(kDisconnectSettleMilliseconds);
  if (_HwxPollFor({kEnergyDetectPolls, _HwxMilliseconds(kEnergyDetectPollMilliseconds),
                   HwxPollOrder::kReadThenWait},
                  [&] { return EnergyDetectReported(handle); })) {
    HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "Link disconnect was validated successfully!\n");
    return HWX_STATUS_SUCCESS;
  }
  HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "0x11.4 is not set. No link disconnect verified\n");
  return _DiaxMakeCode(DIAX_PHY_REGISTER_TEST_FAILED);
}

}  // namespace

HWX_STATUS _DiaxTaviReceiveAndCheckIpv4Checksum(DIAX_ADAPTER_NODE* node,
                                                DIAX_TXRX_PARAMETERS* parameters, DIAX_STOP_FLAG*,
                                                UINT8* checksumGood) {
  if (node == nullptr || parameters == nullptr || checksumGood == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const DiaxLibraryPtr<UINT8> buffer = _DiaxAllocateBuffer();
  if (buffer == nullptr) return HWX_STATUS_NOT_ENOUGH_SPACE;
  const UINT32 queue = HwxGetCurrentRxQueue(handle);
  const UINT32 waiting = _DiaxPollForPendingRxResource(node, queue, kReceiveWaitMilliseconds);
  std::array<UINT32, DIAX_TAVI_RX_DESCRIPTOR_BYTES / 4> descriptor{};
  for (UINT32 i = 0; i < waiting; ++i) {
    UINT32 length = DIAX_FRAME_BUFFER_BYTES;
    UINT32 flags = 0;
    descriptor = {};
    if (HwxReceiveDataAndDescriptorOnQueue(handle, queue, buffer.get(), &length, &flags,
                                           descriptor.data()) != HWX_STATUS_SUCCESS)
      break;
    if (_DiaxIsPacketMyPacketOnQueue(node, buffer.get(), parameters, queue) != 1) continue;
    const UINT32 status = descriptor[DIAX_TAVI_LEGACY_STATUS_DWORD];
    if ((status & DIAX_TAVI_LEGACY_IPV4_CHECKED) == 0)
      return Failed("IPv4 checksum test failed to set IPCS in RX descriptor.\n");
    *checksumGood = (status & DIAX_TAVI_LEGACY_IPV4_ERROR) == 0 ? 1 : 0;
    return HWX_STATUS_SUCCESS;
  }
  return _DiaxMakeCode(DIAX_EXPECTED_PACKET_NOT_RECEIVED);
}

HWX_STATUS _DiaxTaviTestIovMailbox(DIAX_ADAPTER_NODE* node, DIAX_ADAPTER_NODE*, DIAX_STOP_FLAG*) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "\n_DiaxTaviTestIovMailbox Testing VF Mailbox\n");
  return _DiaxTestMailboxEcho({
      _HwxTaviSharedCode(node->AdapterHandle),
      [](void* hw, UINT32* message) {
        gorv_write_mbx(static_cast<gorv_hw*>(hw), message, 1, kMailboxVf);
      },
      [](void* hw, UINT32* message) {
        gorv_read_mbx(static_cast<gorv_hw*>(hw), message, 1, kMailboxVf);
      },
  });
}

HWX_STATUS _DiaxTaviValidateSctpTxRxOffload(DIAX_ADAPTER_NODE* node, UINT64 rxStatus,
                                            UINT64 rxStatusErrors, UINT32 expected, UINT8* frame,
                                            UINT8 crcErrorExpected) {
  if (node == nullptr || frame == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (HwxGetMacType(node->AdapterHandle) <= kLastTypeWithoutSctp)
    return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
  if ((rxStatus & DIAX_TAVI_PACKET_TYPE_SCTP) == 0) return Failed("SCTP packet is not recognized.\n");
  const BOOLEAN crcError = (rxStatusErrors & DIAX_TAVI_LAYER4_CRC_ERROR) != 0 ? TRUE : FALSE;
  if (HwxGetOffloadMode(node->AdapterHandle) == HWX_OFFLOAD_SCTP_TX_CHECKSUM)
    return _DiaxCheckSctpTransmitCrc(frame + kSctpChecksumOffset, expected, crcError);
  if ((rxStatusErrors & DIAX_TAVI_LAYER4_CHECKED) == 0)
    return Failed("TestPass 0: SCTP Rx Checksum wasn't enabled.\n");
  return _DiaxCheckSctpCrcErrorBit(crcError, crcErrorExpected);
}

HWX_STATUS _DiaxTaviConfigureTupleFiltersForTest(DIAX_ADAPTER_NODE* node, HWX_5TUPLE_INFO* info) {
  if (node == nullptr || info == nullptr || info->FilterInfo == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const UINT32 queues = HwxGetRxQueueCount(handle) == 0 ? 1 : HwxGetRxQueueCount(handle);
  info->PacketType.ProtocolMask = kAllProtocols;
  const UINT32 count = HwxGetFilterCount(handle, HWX_HW_FILTER_TYPE_TUPLE);
  for (UINT32 i = 0; i < count; ++i) {
    HWX_5TUPLE_FILTER_INFO& filter = info->FilterInfo[i];
    filter.Priority = static_cast<UINT8>(i % kTuplePriorities.size() + 1);
    const TuplePriority& priority = kTuplePriorities[filter.Priority - 1];
    filter.Mask = priority.Mask;
    filter.SourceIpaddress = i + 1;
    filter.DestIpaddress = kDestinationAddressBase + i;
    filter.DestPort = static_cast<UINT16>(i + 1);
    filter.ProtocolType = priority.Protocol == kByIndex
                              ? static_cast<UINT8>(i % kProtocolsByIndex)
                              : priority.Protocol;
    if (priority.GivesDefaultQueue) info->DefaultQueue[filter.ProtocolType] = filter.RxQueue;
    filter.RxQueue = static_cast<UINT8>(i % queues);
    filter.QueueEnable = TRUE;
  }
  info->DeleteAll = TRUE;
  return HwxSetTupleParams(handle, info, TRUE);
}

HWX_STATUS _DiaxTaviTestPhyPowerDown(DIAX_ADAPTER_NODE* node) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  if (!ZqPhy(handle)) return HWX_STATUS_NOT_IMPLEMENTED;
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "Starting Kestro PHY Powerdown Test\n");
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS,
                      "Resetting the adapter and validating PHY is working...\n");
  ResetAndSettle(handle);
  UINT16 id = ReadPhy(handle, kPhyIdRegister);
  if (id != kZqVendorId)
    return PhyFailed("PHY ID Vendor incorrect. Read 0x%04x but expected 0x%04x\n", id);

  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS,
                      "Phy is working, powering down now via bit 24 in CTRL register...\n");
  UINT32 ctrl = 0;
  HwxReadMacRegister32(handle, GORV_CTRL, &ctrl);
  HwxWriteMacRegister32(handle, GORV_CTRL, ctrl | GORV_CTRL_ZQ_PHY_POWER_DOWN);
  HwxDelayMilliseconds(kSettleMilliseconds);
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS,
                      "Validating that PHY cannot be accessed by reading vendor ID register 2...\n");
  id = ReadPhy(handle, kPhyIdRegister);
  if (id != 0) {
    HwxMaskedDebugPrint(
        DIAX_FEATURE_FAILURE,
        "PHY ID Vendor did not return 0 - returned 0x%04x. PHY did not power down\n", id);
    return _DiaxMakeCode(DIAX_PHY_REGISTER_TEST_FAILED);
  }

  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "Vendor ID correctly returned 0. Powering PHY up...\n");
  ResetAndSettle(handle);
  id = ReadPhy(handle, kPhyIdRegister);
  if (id != kZqVendorId)
    return PhyFailed("PHY ID Vendor incorrect after power up. Read 0x%04x but expected 0x%04x\n",
                     id);
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "Vendor ID correctly returned value. Test passed!\n");
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxTaviTestLinkDisconnect(DIAX_ADAPTER_NODE* node, BOOLEAN prepare, void*) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (!ZqPhy(node->AdapterHandle)) return HWX_STATUS_NOT_IMPLEMENTED;
  return prepare ? PrepareLinkDisconnect(node) : CheckLinkDisconnect(node->AdapterHandle);
}
