// The 40G family's protocol-engine tests: the engine's basic start-and-stop
// test and the iWARP loopback between two queue pairs of one port. Both
// bring the RDMA engine up on the function's own VSI and give back
// everything they made (regions, endpoints, the engine) before they answer,
// whether they pass or fail.
#include <array>
#include <cstring>

#include "dalv/dalv_d.h"
#include "diax/diaxcodes.h"
#include "diaxhlpr.h"
#include "diaxpacket_builder.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxos.h"
#include "hwxdiax_i.h"
#include "hwxpoll_i.h"
#include "module5/dalv_i.h"
#include "module5/dalv_iwarp.h"

namespace {

constexpr UINT32 kArea = 0x2000200;

// Every failure of the engine, its endpoints or their traffic.
HWX_STATUS EngineFailure() { return _DiaxMakeCode(DIAX_ADAPTER_INIT_FAILURE); }

HWX_STATUS Failed(const CHAR* message) {
  HwxMaskedDebugPrint(kArea, "%s", message);
  return EngineFailure();
}

void Enter(const CHAR* function) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s\n", function);
}

constexpr const CHAR* kEngineDisabled = "Failed to initialize PE: Protocol Engine is disabled\n";
constexpr const CHAR* kEngineNotFreed = "Failed to free PE\n";

// The engine on the function's main VSI, as a PF.
HWX_STATUS BringUpEngine(HWX_ADAPTER_HANDLE handle) {
  return _HwxDalvInitializeProtocolEngine(handle, _HwxDalvInterface(handle)->VsiCtx.vsi_number,
                                          TRUE);
}

// Releases the engine, also after a bring-up that stopped part-way; false
// (after its message) when it cannot.
bool ReleaseEngine(HWX_ADAPTER_HANDLE handle) {
  if (_HwxDalvReleaseProtocolEngine(handle) == HWX_STATUS_SUCCESS) return true;
  HwxMaskedDebugPrint(kArea, "%s", kEngineNotFreed);
  return false;
}

// ---------------------------------------------------------------------------
// The basic test.

// The entry the basic test adds and removes again.
constexpr UINT16 kBasicArpIndex = 0;

HWX_STATUS RunBasicTest(DIAX_ADAPTER_NODE* node) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  if (BringUpEngine(handle) != HWX_STATUS_SUCCESS) return Failed(kEngineDisabled);
  if (HwxReadAdapterMacAddress(handle, node->MacAddress) != HWX_STATUS_SUCCESS)
    return Failed("Failed to read MAC address\n");
  if (_HwxDalvManagePeArpTable(handle, node->MacAddress, kBasicArpIndex) != HWX_STATUS_SUCCESS)
    return Failed(kEngineDisabled);
  if (_HwxDalvManagePeArpTable(handle, nullptr, kBasicArpIndex) != HWX_STATUS_SUCCESS)
    return Failed("Manage ARP Table failed to remove entry\n");
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// The iWARP loopback.

constexpr UINT32 kRegions = 5;
constexpr UINT32 kRegionBytes = 1024;
constexpr UINT16 kDataPattern = 1;  // random data
// Steering tags: the send regions first, then the receive regions.
constexpr UINT32 kFirstSendStag = 1;
constexpr UINT32 kFirstReceiveStag = kFirstSendStag + kRegions;
constexpr UINT16 kLocalReadWrite = 0x3;  // local read (bit 0) and local write (bit 1)
// A completion is looked for this many times, this far apart.
constexpr UINT32 kCompletionPolls = 100;
constexpr UINT32 kCompletionPollMilliseconds = 1;

// One connection of the pair: its addresses, table index and object ids.
struct Connection {
  UINT16 ArpTableIndex;
  UINT32 SourceIpv4Address;
  UINT32 DestinationIpv4Address;
  UINT16 SourcePort;
  UINT16 DestinationPort;
  UINT32 QueuePairId;
  UINT32 CompletionQueueId;
  const CHAR* AllocationFailure;
  const CHAR* FreeFailure;
};
constexpr UINT32 kFirstAddress = 0xC0A80101;   // 192.168.1.1
constexpr UINT32 kSecondAddress = 0xC0A80102;  // 192.168.1.2
constexpr UINT16 kPort = 1234;
constexpr std::array<Connection, 2> kConnections = {{
    {1, kFirstAddress, kSecondAddress, kPort, kPort, 1, 1,
     "Failed to allocate iWARP resources for queue #1\n",
     "Failed to free iWARP resources for queue #1\n"},
    {2, kSecondAddress, kFirstAddress, kPort, kPort, 2, 2,
     "Failed to allocate iWARP resources for queue #2\n",
     "Failed to free iWARP resources for queue #2\n"},
}};

// What the loopback holds; everything it made goes back in Release.
struct Loopback {
  HWX_ADAPTER_HANDLE Handle;
  std::array<HWX_PE_IWARP_RESOURCES_INFO, 2> Endpoints{};
  UINT8* Data = nullptr;  // the five data buffers, one after the other
  std::array<HWX_PE_MEMORY_REGION_WITH_STAG, kRegions> Sent{};
  std::array<HWX_PE_MEMORY_REGION_WITH_STAG, kRegions> Received{};
  // The endpoints built so far, and the engine once its bring-up ran.
  size_t Built = 0;
  bool EngineStarted = false;

  HWX_PE_IWARP_RESOURCES_INFO& Sender() { return Endpoints[0]; }
  HWX_PE_IWARP_RESOURCES_INFO& Receiver() { return Endpoints[1]; }

  // The regions, the data, the endpoints (the second first: its queue pair
  // names the first one's local MAC entry) and the engine; false when an
  // endpoint could not be freed. An engine that stays up is only told of.
  bool Release() {
    for (auto* regions : {&Sent, &Received})
      for (HWX_PE_MEMORY_REGION_WITH_STAG& region : *regions)
        if (region.VirtualAddress != nullptr) _HwxDalvFreePeSteeringTag(Handle, &region);
    if (Data != nullptr) _HwxFreeMemory(Data, __FILE__, __LINE__);
    Data = nullptr;
    bool released = true;
    for (size_t index = Built; index-- > 0;)
      if (_HwxDalvFreeIwarpResources(Handle, &Endpoints[index]) != HWX_STATUS_SUCCESS) {
        HwxMaskedDebugPrint(kArea, "%s", kConnections[index].FreeFailure);
        released = false;
      }
    Built = 0;
    if (EngineStarted) ReleaseEngine(Handle);
    EngineStarted = false;
    return released;
  }
};

HWX_STATUS BuildEndpoints(Loopback& test, UINT8* mac) {
  for (size_t index = 0; index < kConnections.size(); ++index) {
    const Connection& connection = kConnections[index];
    HWX_PE_INIT_IWARP_RESOURCES_INFO request{};
    request.SourceMacAddress = mac;
    request.ArpTableIndex = connection.ArpTableIndex;
    request.SourceIpv4Address = connection.SourceIpv4Address;
    request.DestinationIpv4Address = connection.DestinationIpv4Address;
    request.SourcePort = connection.SourcePort;
    request.DestinationPort = connection.DestinationPort;
    request.QueuePairId = connection.QueuePairId;
    request.CompletionQueueId = connection.CompletionQueueId;
    // What a failed build made is recorded in the endpoint: it is freed too.
    test.Built = index + 1;
    if (_HwxDalvInitializeIwarpResources(test.Handle, &request, &test.Endpoints[index]) !=
        HWX_STATUS_SUCCESS)
      return Failed(connection.AllocationFailure);
  }
  return HWX_STATUS_SUCCESS;
}

// The five data buffers first, in one block (the regions need all of
// them), then each filled and copied into its send region, then the receive
// regions; all in the first connection's protection domain.
HWX_STATUS RegisterRegions(Loopback& test, DIAX_ADAPTER_NODE* node) {
  test.Data = static_cast<UINT8*>(_HwxAllocateMemory(kRegions * kRegionBytes, __FILE__, __LINE__));
  if (test.Data == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  wulk_sc_pd* domain = &test.Sender().ProtectionDomain;
  const auto registered = [&](UINT32 stag, HWX_PE_MEMORY_REGION_WITH_STAG& region) {
    return _HwxDalvRegisterPeSteeringTag(test.Handle, domain, stag, kRegionBytes, kLocalReadWrite,
                                         &region) == HWX_STATUS_SUCCESS;
  };
  constexpr const CHAR* kStagFailure = "Failed to allocate STag resources for queue #1\n";
  for (UINT32 index = 0; index < kRegions; ++index) {
    UINT8* data = test.Data + index * kRegionBytes;
    _DiaxBuildPacketData(node, kDataPattern, data, kRegionBytes, nullptr, 0);
    if (!registered(kFirstSendStag + index, test.Sent[index])) return Failed(kStagFailure);
    std::memcpy(test.Sent[index].VirtualAddress, data, kRegionBytes);
  }
  for (UINT32 index = 0; index < kRegions; ++index)
    if (!registered(kFirstReceiveStag + index, test.Received[index])) return Failed(kStagFailure);
  return HWX_STATUS_SUCCESS;
}

// Waits for the endpoint's next completion: it must come within the polls,
// without an error and with the request's ID.
bool Completed(HWX_PE_IWARP_RESOURCES_INFO& endpoint, UINT64 requestId) {
  wulk_cq_poll_info completion{};
  return _HwxPollFor({kCompletionPolls, _HwxMilliseconds(kCompletionPollMilliseconds),
                      HwxPollOrder::kReadThenWait},
                     [&] {
                       return _HwxDalvGetWorkQueueCompletion(&endpoint, &completion) ==
                              HWX_STATUS_SUCCESS;
                     }) &&
         completion.error == FALSE && completion.wr_id == requestId;
}

// Every receive is posted before the first send, so that each send finds
// its receive; then each send is followed by its own completion and its
// receive's.
HWX_STATUS Exchange(Loopback& test) {
  for (UINT32 index = 0; index < kRegions; ++index)
    if (_HwxDalvPostWorkRequestToIwarpReceiveQueue(&test.Received[index], &test.Receiver(),
                                                   index) != HWX_STATUS_SUCCESS)
      return EngineFailure();
  for (UINT32 index = 0; index < kRegions; ++index) {
    if (_HwxDalvPostWorkRequestToIwarpSendQueue(&test.Sent[index], &test.Sender(), index) !=
            HWX_STATUS_SUCCESS ||
        !Completed(test.Sender(), index) || !Completed(test.Receiver(), index))
      return EngineFailure();
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS RunIwarpLoopback(Loopback& test, DIAX_ADAPTER_NODE* node) {
  if (HwxReadAdapterMacAddress(test.Handle, node->MacAddress) != HWX_STATUS_SUCCESS)
    return EngineFailure();
  test.EngineStarted = true;
  if (BringUpEngine(test.Handle) != HWX_STATUS_SUCCESS) return Failed(kEngineDisabled);
  HWX_STATUS status = BuildEndpoints(test, node->MacAddress);
  if (status == HWX_STATUS_SUCCESS) status = RegisterRegions(test, node);
  if (status == HWX_STATUS_SUCCESS) status = Exchange(test);
  return status;
}

}  // namespace

HWX_STATUS _DiaxDalvPreconfiguredPeBasicTest(DIAX_ADAPTER_NODE* node) {
  if (node == nullptr) return 1;
  Enter(__func__);
  if (node->AdapterHandle == nullptr) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  const HWX_STATUS status = RunBasicTest(node);
  // The engine goes whatever happened before.
  if (!ReleaseEngine(node->AdapterHandle)) return EngineFailure();
  return status;
}

HWX_STATUS _DiaxDalvPreconfiguredIwarpLoopbackTest(DIAX_ADAPTER_NODE* node, void*) {
  if (node == nullptr) return 1;
  Enter(__func__);
  if (node->AdapterHandle == nullptr) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  Loopback test{node->AdapterHandle};
  const HWX_STATUS status = RunIwarpLoopback(test, node);
  const bool released = test.Release();
  if (status != HWX_STATUS_SUCCESS) return status;
  return released ? HWX_STATUS_SUCCESS : EngineFailure();
}
