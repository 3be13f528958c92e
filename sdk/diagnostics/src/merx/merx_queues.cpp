// The 10G family's multiple-receive-queue tests: on the T312 generation and
// later, frames to every receive address reach their pool's queue that
// their RSS hash selects; on the first generation, frames to 8 addresses
// reach the queue of their address within their user priority's class
// behind the DCB arbiters.
#include "diax/diaxcodes.h"
#include "diaxengine.h"
#include "diaxfeature.h"
#include "diaxpacket_offload.h"
#include "hwxdiax_i.h"
#include "merx/merx_features.h"
#include "module3/merx_txrx.h"

namespace {

constexpr UINT32 kMacAddressBytes = 6;

// Releases the frame buffers, switches both units off and stops the
// adapter.
void EndTraffic(HWX_ADAPTER_HANDLE handle, DiaxLibraryPtr<UINT8>& transmit,
                DiaxLibraryPtr<UINT8>& receive) {
  transmit.reset();
  receive.reset();
  HwxSetTransmitUnit(handle, FALSE);
  HwxSetReceiveUnit(handle, FALSE);
  HwxStopAdapter(handle);
}

// Loopback, link and the adapter's address into the node; then both units.
void LoopBack(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
              HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  _DiaxSetPreferredLoopbackMode(node, settings);
  _DiaxAwaitLinkAndAddress(node, parameters, stopFlag);
  HwxSetTransmitUnit(handle, TRUE);
  HwxSetReceiveUnit(handle, TRUE);
}

// ---------------------------------------------------------------------------
// Pools and RSS.

constexpr UINT32 kRssQueuesPerPool = 2;
constexpr UINT32 kAddressFrames = 256;
// The RSS test cases each address is sent.
constexpr UINT32 kRssCases = 2;
constexpr UINT8 kTcpPacketType = 3;

struct PoolLayout {
  UINT32 Entries = 0;  // receive addresses
  UINT32 Pools = 0;
  UINT32 QueuesPerPool = 0;
  BOOLEAN Contiguous = FALSE;

  // The first queue of the pool that address index a belongs to.
  UINT32 PoolQueue(UINT32 a) const {
    const UINT32 pool = a % Entries % Pools;
    return Contiguous ? pool * QueuesPerPool : pool;
  }
};

struct RssRun {
  DIAX_ADAPTER_NODE* Node;
  DIAX_TXRX_PARAMETERS* Parameters;
  const PoolLayout& Layout;
  UINT8* Transmit;
  UINT8* Receive;
};

// The frame missed its queue: reports whether the queue below has it;
// DIAX_PACKET_FAILED_VALIDATION.
HWX_STATUS LookBelow(const RssRun& run, UINT32 queue) {
  HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE,
                      "Packet was not received or bad packet on expected queue in Qpart test.\n");
  if (queue != 0 && _DiaxFeatureReceive(run.Node, run.Parameters, queue - 1, run.Receive, nullptr,
                                        nullptr) == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE,
                        "Packet erroneously received in queue %d in MRQ test\n", queue - 1);
  return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
}

// RSS test case c's frame to address index k, sent on queue 0 and awaited on
// the queue its pool and hash select: 0, or DIAX_PACKET_FAILED_VALIDATION.
HWX_STATUS SendToPoolQueue(const RssRun& run, UINT32 k, UINT32 c) {
  DIAX_ADAPTER_NODE* node = run.Node;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const UINT32 a = k % run.Layout.Entries;
  UINT8 destination[kMacAddressBytes] = {};
  _HwxComputeMacAddress(node->MacAddress, a, destination);
  const UINT16 length = _DiaxBuildCustomTcpIpPacket(node, run.Parameters, Global_HwxRssTestTable, c,
                                                    destination, run.Transmit);
  _DiaxSendOnePacket(node, run.Parameters, 0, run.Transmit, length, nullptr);
  const UINT32 queue = run.Layout.PoolQueue(a) +
                       _HwxGetQueueFromRDTable(handle, Global_HwxRssTestTable[c].ExpectedHash);
  if (_DiaxFeatureReceive(node, run.Parameters, queue, run.Receive, nullptr, nullptr) !=
      HWX_STATUS_SUCCESS)
    return LookBelow(run, queue);
  return HWX_STATUS_SUCCESS;
}

// Start, RSS on, loopback, link, units; the frames to every address.
HWX_STATUS RunPoolsAndRss(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                          HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag,
                          const PoolLayout& layout) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS,
                      "Running Multiple RX queue support test using Qpart and RSS\n");
  HwxStartAdapter(handle);
  HwxSetOffloadMode(handle, parameters->EnableOffloads);
  LoopBack(node, parameters, settings, stopFlag);
  DiaxLibraryPtr<UINT8> transmit = _DiaxAllocateBuffer();
  DiaxLibraryPtr<UINT8> receive = _DiaxAllocateBuffer();
  HWX_STATUS status = HWX_STATUS_NOT_ENOUGH_SPACE;
  if (transmit != nullptr && receive != nullptr) {
    status = HWX_STATUS_SUCCESS;
    const RssRun run{node, parameters, layout, transmit.get(), receive.get()};
    for (UINT32 k = 0; k < kAddressFrames && status == HWX_STATUS_SUCCESS; ++k)
      for (UINT32 c = 0; c < kRssCases && status == HWX_STATUS_SUCCESS; ++c)
        status = SendToPoolQueue(run, k, c);
  }
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(
        DIAX_FEATURE_PROGRESS,
        "Mutiple receive queue test passed. - All queues tested using Qpart and RSS\n");
  EndTraffic(handle, transmit, receive);
  HwxSetOffloadMode(handle, 0);
  return status;
}

// ---------------------------------------------------------------------------
// First generation.

constexpr UINT8 kVlanPacketType = 25;
constexpr UINT32 kRoundRobin = 0xFFFFFFFF;  // the engine takes the transmit queues in turn
constexpr UINT32 kClassifiedAddresses = 8;
constexpr UINT32 kFramesPerClass = 100;
// Address i's frames of class b arrive on queue i + 8 b.
constexpr UINT32 kQueuesPerClass = 8;

struct ClassRun {
  DIAX_ADAPTER_NODE* Node;
  DIAX_TXRX_PARAMETERS* Parameters;
  UINT32 Classes;
  UINT8* Transmit;
  UINT8* Receive;
};

constexpr UINT32 ClassQueue(UINT32 address, UINT32 trafficClass) {
  return address + kQueuesPerClass * trafficClass;
}

// The frames of every class to address i, each on the next transmit queue
// and awaited on its class's queue: 0, or DIAX_PACKET_FAILED_VALIDATION.
HWX_STATUS SendToClassQueues(const ClassRun& run, UINT32 i) {
  DIAX_ADAPTER_NODE* node = run.Node;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  UINT8 destination[kMacAddressBytes] = {};
  _HwxComputeMacAddress(node->MacAddress, i, destination);
  for (UINT32 b = 0; b < run.Classes; ++b) {
    for (UINT32 n = 0; n < kFramesPerClass; ++n) {
      const UINT16 length =
          _DiaxBuildPriorityFrame(node, run.Parameters, destination, b, run.Transmit);
      _DiaxSetTxRxQueue(node, run.Parameters, TRUE);
      _DiaxSendOnePacket(node, run.Parameters, HwxGetCurrentTxQueue(handle), run.Transmit, length,
                         nullptr);
      if (_DiaxFeatureReceive(node, run.Parameters, ClassQueue(i, b), run.Receive, nullptr,
                              nullptr) == HWX_STATUS_SUCCESS)
        continue;
      HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE,
                          "Packet was not received on expected queue in DCE arbiter test.\n");
      return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
    }
  }
  return HWX_STATUS_SUCCESS;
}

// Every address in turn: its class queues' receive resources are freed
// after its frames, and the next address's set up before.
HWX_STATUS RunClassQueues(const ClassRun& run) {
  const HWX_ADAPTER_HANDLE handle = run.Node->AdapterHandle;
  for (UINT32 i = 0; i < kClassifiedAddresses; ++i) {
    if (i != 0)
      for (UINT32 b = 0; b < run.Classes; ++b) HwxSetCurrentRxQueue(handle, ClassQueue(i, b));
    const HWX_STATUS status = SendToClassQueues(run, i);
    if (status != HWX_STATUS_SUCCESS) return status;
    for (UINT32 b = 0; b < run.Classes; ++b)
      _HwxMerxFreeReceiveResourcesPerQueue(handle, ClassQueue(i, b));
  }
  return HWX_STATUS_SUCCESS;
}

}  // namespace

HWX_STATUS _DiaxT312TestMultipleRxQueues(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                         HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || parameters == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  parameters->EnableOffloads = HWX_OFFLOAD_RSS;
  HWX_RSS_INFO rss{};
  rss.QpartEnabled = TRUE;
  rss.NoOfRssQueuesPerPool = kRssQueuesPerPool;
  HwxSetRssParams(handle, &rss);
  if (!parameters->DontResetAdapter) HwxResetAdapter(handle);
  PoolLayout layout;
  layout.Entries = HwxGetNumberOfRarEntries(handle);
  HwxGetNoOfQpartPoolsSupported(handle, &layout.Pools, &layout.QueuesPerPool, &layout.Contiguous);
  HWX_STATUS status = _DiaxMakeCode(DIAX_TXRX_INIT_FAILED);
  // Without entries or pools no address has a pool to be expected on.
  if (layout.Entries != 0 && layout.Pools != 0) {
    for (UINT32 pool = 0; pool < layout.Pools; ++pool)
      HwxSetCurrentRxQueue(handle, layout.PoolQueue(pool) + 1);
    _DiaxGenericSetMacAddressPacketClassification(node, nullptr, layout.Entries, TRUE);
    parameters->PacketFormat = _DiaxFeaturePacketFormat(kTcpPacketType);
    status = RunPoolsAndRss(node, parameters, settings, stopFlag, layout);
  }
  _DiaxGenericSetMacAddressPacketClassification(node, nullptr, layout.Entries, FALSE);
  return status;
}

HWX_STATUS _DiaxMerxTestMultipleRxQueues(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                         HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || parameters == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  if (!parameters->DontResetAdapter) HwxResetAdapter(handle);
  parameters->PacketFormat = _DiaxFeaturePacketFormat(kVlanPacketType);
  parameters->TxQueueNumber = kRoundRobin;
  UINT32 classes = 0;
  HwxSetHwDceArbiterConfiguration(handle, TRUE, &classes);
  _DiaxGenericSetMacAddressPacketClassification(node, nullptr, kClassifiedAddresses, TRUE);
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "Running Multiple RX queue test\n");
  HwxStartAdapter(handle);
  LoopBack(node, parameters, settings, stopFlag);
  DiaxLibraryPtr<UINT8> transmit = _DiaxAllocateBuffer();
  DiaxLibraryPtr<UINT8> receive = _DiaxAllocateBuffer();
  HWX_STATUS status = HWX_STATUS_NOT_ENOUGH_SPACE;
  if (transmit != nullptr && receive != nullptr)
    status = RunClassQueues({node, parameters, classes, transmit.get(), receive.get()});
  EndTraffic(handle, transmit, receive);
  HwxSetHwDceArbiterConfiguration(handle, FALSE, &classes);
  _DiaxGenericSetMacAddressPacketClassification(node, nullptr, kClassifiedAddresses, FALSE);
  return status;
}
