// The receive-steering tests: frames that match (or miss) the adapter's
// flow-steering (Pathmark) and five-tuple filters must reach the queue the
// filter (or the default) names, and frames of the RSS test table the queue
// their hash selects, with the hash and type the table gives.
#include <cstring>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diaxengine.h"
#include "diaxfeature.h"
#include "diaxpacket_offload.h"

namespace {

// ---------------------------------------------------------------------------
// What the filter tests share.

constexpr UINT32 kPathmarkQueues = 2;  // the receive queues made current first
// The library's filter records, in bytes.
constexpr UINT32 kPathmarkFilterBytes = sizeof(HWX_PATHMARK_FILTER_INFO);
constexpr UINT32 kTupleFilterBytes = sizeof(HWX_5TUPLE_FILTER_INFO);
// A ProtocolType serves directly as the index into DefaultQueue, so 0, 1 and 2 are the valid ones.
// TupleExpectedQueue refuses 3 and above before it indexes.
constexpr UINT32 kTupleProtocols = 3;  // TCP, UDP, SCTP: DefaultQueue's entries
// All four low bits set. A matching frame whose filter has this mask is expected on its protocol's
// default queue instead of the filter's RxQueue.
constexpr UINT32 kTupleMaskAll = 15;   // addresses and ports left out

// A filter array of count records (at least one, so that an adapter
// without filters still gets an array).
DiaxLibraryPtr<UINT8> AllocateFilters(UINT32 count, UINT32 bytes) {
  return _DiaxAllocateBuffer((count != 0 ? count : 1) * bytes);
}

// The receive queues of a filter test: the frame before (P) and the queue
// in use (U) decide where the resources move for the next expected queue
// (E).
struct FilterQueues {
  // Queue of the last frame that arrived, written by the frame loops after a successful receive.
  // The value 0, at the start or after a frame on queue 0, makes Aim keep InUse as it is.
  UINT32 Previous = 0;
  // The nonzero queue to move the resources from. It takes over only nonzero values of Previous,
  // so a frame on queue 0 does not lose track of them.
  UINT32 InUse = 1;
  UINT32 Expected = 0;

  // Aims the receive side at the expected queue, moving the resources from
  // the queue in use when the expected one is another.
  void Aim(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters, UINT32 expected) {
    const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
    // Frames expected on queues 1, 2, 0 and 3, all arriving, show the bookkeeping. Queue 1 needs
    // no move, since InUse starts there; 2 moves the resources from 1 to 2; for 0, InUse becomes 2
    // and nothing moves; for 3, Previous is 0, so InUse is still 2 and the move goes from 2 to 3.
    if (Previous != 0) InUse = Previous;
    Expected = expected;
    if (Expected != 0 && Expected != InUse) {
      HwxMoveAndSetupRxResourcesToQueue(handle, Expected, InUse);
      // The old queue is disabled only after its resources have been moved away.
      HwxDisableRxQueue(handle, InUse);
    }
    // Both the parameters and the handle are told the queue, also when nothing was moved.
    parameters->RxQueueNumber = Expected;
    HwxSetCurrentRxQueue(handle, Expected);
  }
  // Releases and disables the last queue used.
  void Release(DIAX_ADAPTER_NODE* node) const {
    // After a last frame on queue 0, Expected is 0 and InUse names the queue to release. InUse is
    // nonzero throughout, so queue 0 is not touched here. When no frame was aimed at all, this
    // gives the initial queue 1.
    const UINT32 last = Expected != 0 ? Expected : InUse;
    HwxReleaseReceiveResourcesPerQueue(node->AdapterHandle, last);
    HwxDisableRxQueue(node->AdapterHandle, last);
  }
};

// The last queue selected stays the current one: a count of 2 selects 0 and then 1, which is also
// where FilterQueues starts with InUse.
void MakeQueuesCurrent(HWX_ADAPTER_HANDLE handle, UINT32 count) {
  for (UINT32 queue = 0; queue < count; ++queue) HwxSetCurrentRxQueue(handle, queue);
}

// The filter tests end with this because Aim may have left another receive queue selected on the
// handle.
void SetCurrentQueuesToZero(HWX_ADAPTER_HANDLE handle) {
  HwxSetCurrentTxQueue(handle, 0);
  HwxSetCurrentRxQueue(handle, 0);
}

// Builds the frame the node's header list describes and sends it on the
// current transmit queue: the send's status.
HWX_STATUS SendDescribedFrame(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                              UINT8* transmit) {
  // The buffer is reused for each frame, so it is cleared first to keep bytes of a longer earlier
  // frame out of this one. It must hold DIAX_FRAME_BUFFER_BYTES.
  std::memset(transmit, 0, DIAX_FRAME_BUFFER_BYTES);
  const UINT16 length = DiaxBuildProtocolPacket(node, parameters, nullptr, 0, transmit);
  UINT32 flags = DIAX_TX_FLAGS_DEFAULT;
  return _DiaxSendOnePacket(node, parameters, HwxGetCurrentTxQueue(node->AdapterHandle), transmit,
                            length, &flags);
}

// Waits on queue 0 for a frame that missed its queue: DIAX_EXPECTED_PACKET_NOT_RECEIVED with the
// message when it is there, else the wait's status.
HWX_STATUS LookInDefaultQueue(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                              UINT8* receive, const CHAR* message) {
  // Success is the bad outcome here: it means the frame was delivered, but to queue 0. A caller
  // that returns this result therefore ends its test in both cases.
  const HWX_STATUS status = _DiaxFeatureReceive(node, parameters, 0, receive, nullptr, nullptr);
  if (status != HWX_STATUS_SUCCESS) return status;
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "%s", message);
  return _DiaxMakeCode(DIAX_EXPECTED_PACKET_NOT_RECEIVED);
}

// ---------------------------------------------------------------------------
// Pathmark.

struct PathmarkRun {
  DIAX_ADAPTER_NODE* Node;
  DIAX_TXRX_PARAMETERS* Parameters;
  HWX_LINK_SETTINGS* Settings;
  DIAX_STOP_FLAG* StopFlag;
  // Points to the test's own record. It is read back from the handle at the start of a pass, and
  // its MatchFilter is rewritten for each frame.
  HWX_PATHMARK_INFO* Info;
  // Number of records in Info->FilterInfo. Frame k uses record k / 2, so k must stay below twice
  // this number.
  UINT32 Filters;
  UINT8* Transmit;
  UINT8* Receive;
};

// One frame k of a pass; 0 to go on.
HWX_STATUS RunPathmarkFrame(const PathmarkRun& run, UINT32 k, FilterQueues& queues,
                            UINT32& missed) {
  DIAX_ADAPTER_NODE* node = run.Node;
  HWX_PATHMARK_INFO& info = *run.Info;
  // Each filter gets two frame numbers, the even one matching it and the odd one not: k = 6 is the
  // match for filter 3 and k = 7 the mismatch for the same filter.
  const bool matching = k % 2 == 0;
  info.PacketType.MatchFilter =
      matching ? HWX_PACKETS_MATCH_FILTER : HWX_PACKETS_DONOT_MATCH_FILTER;
  // The match choice is stored through the handle before the packet is described, as
  // _DiaxSetPMPacket is passed the filter index but not info.
  HwxSetPMParams(node->AdapterHandle, &info, FALSE);
  _DiaxSetPMPacket(node, run.Parameters, k / 2);
  // A mismatching frame is expected on DropQueue, which _DiaxConfigurePMFiltersForTest sets to 0.
  // A match for filter 3 is expected on the RxQueue of record 3.
  queues.Aim(node, run.Parameters, matching ? info.FilterInfo[k / 2].RxQueue : info.DropQueue);
  // The send's own status is not passed on; whatever went wrong, the caller sees
  // HWX_STATUS_NOT_ENOUGH_SPACE.
  if (SendDescribedFrame(node, run.Parameters, run.Transmit) != HWX_STATUS_SUCCESS)
    return HWX_STATUS_NOT_ENOUGH_SPACE;
  const HWX_STATUS status =
      _DiaxFeatureReceive(node, run.Parameters, queues.Expected, run.Receive, nullptr, nullptr);
  if (status == HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "Packet received in queue %d\n", queues.Expected);
    // Recorded only after the frame arrived, so that the next Aim moves the resources from this
    // queue.
    queues.Previous = queues.Expected;
    return HWX_STATUS_SUCCESS;
  }
  // Only a missing frame is worth a look in queue 0. Other receive failures end the pass with
  // their own status.
  if (status != DIAX_EXPECTED_PACKET_NOT_RECEIVED) return status;
  HwxMaskedDebugPrint(DIAX_FEATURE_ERROR, "No packet received in Pathmark offload test.\n");
  HwxMaskedDebugPrint(DIAX_FEATURE_ERROR, "Missed count %d, Packet count %d \n", ++missed, k);
  return LookInDefaultQueue(node, run.Parameters, run.Receive,
                            "Received in default queue instead \n");
}

// One pass (perfect match in pass 1): 0 when every frame came where it was
// expected.
HWX_STATUS RunPathmarkPass(const PathmarkRun& run, UINT32 pass) {
  DIAX_ADAPTER_NODE* node = run.Node;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  // Fetches the stored parameters afresh, so a pass works on what the handle holds and not on
  // leftovers in the caller's record.
  HwxGetPMParams(handle, run.Info);
  // Perfect matching has to be stored before _DiaxPrepareFeatureTest readies the adapter below.
  if (pass == 1) {
    run.Info->PerfectMatch = 1;
    HwxSetPMParams(handle, run.Info, FALSE);
  }
  HWX_STATUS status = _DiaxPrepareFeatureTest(node, run.Parameters, run.Settings, run.StopFlag,
                                              DIAX_FEATURE_QUEUES_ZERO, nullptr);
  // Made anew for each pass, because the pass before released its last queue; the bookkeeping
  // starts again at queue 1.
  FilterQueues queues;
  if (status == HWX_STATUS_SUCCESS) {
    MakeQueuesCurrent(handle, kPathmarkQueues);
    HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "Starting Pathmark Filter Support in HW test\n");
  }
  UINT32 missed = 0;
  for (UINT32 k = 0;
       k < 2 * run.Filters && status == HWX_STATUS_SUCCESS && !_DiaxFeatureStopped(run.StopFlag);
       ++k) {
    // Pass 0 sends matching frames only. With 4 filters it sends k = 0, 2, 4 and 6, while pass 1
    // sends all of 0 to 7.
    if (k % 2 == 1 && pass == 0) continue;
    status = RunPathmarkFrame(run, k, queues, missed);
  }
  // Reached on success, failure and stop alike. A stop request leaves status unchanged, so it does
  // not count as a failure by itself.
  HwxSetOffloadMode(handle, 0);
  queues.Release(node);
  return status;
}

// ---------------------------------------------------------------------------
// Five-tuple.

// The queue a five-tuple frame is expected on; DIAX_HW_CONFIGURATION_FAILURE into *status for
// a protocol beyond DefaultQueue's entries.
UINT32 TupleExpectedQueue(const HWX_5TUPLE_INFO& info, UINT32 k, HWX_STATUS& status) {
  // The caller must set status to success beforehand, since it is written only on failure.
  const bool matching = k % 2 == 0;
  const HWX_5TUPLE_FILTER_INFO& filter = info.FilterInfo[k / 2];
  // Only a match on a filter that compares something more than the protocol is steered to the
  // filter's own queue. Everything else goes by protocol.
  if (matching && filter.Mask != kTupleMaskAll) return filter.RxQueue;
  // Mismatching frames take their protocol from the DoNotMatchFilter entries in turn, starting
  // over when there are more filters than entries.
  const UINT8 protocol =
      matching ? filter.ProtocolType
               : info.DoNotMatchFilter[(k / 2) % HWX_DO_NOT_MATCH_FILTERS].ProtocolType;
  if (protocol >= kTupleProtocols) {
    status = _DiaxMakeCode(DIAX_HW_CONFIGURATION_FAILURE);
    // This 0 is no queue choice; the caller has to look at status before using the result.
    return 0;
  }
  return info.DefaultQueue[protocol];
}

// Carries no link settings, unlike PathmarkRun, because the adapter is readied by
// _DiaxGenericTestTupleOffload before the frames start.
struct TupleRun {
  DIAX_ADAPTER_NODE* Node;
  DIAX_TXRX_PARAMETERS* Parameters;
  DIAX_STOP_FLAG* StopFlag;
  HWX_5TUPLE_INFO* Info;
  UINT32 Filters;
  UINT8* Transmit;
  UINT8* Receive;
};

// The frames of the five-tuple test; the last status (DIAX_EXPECTED_PACKET_NOT_RECEIVED ends at
// once, other failures go on).
HWX_STATUS RunTupleFrames(const TupleRun& run, FilterQueues& queues) {
  DIAX_ADAPTER_NODE* node = run.Node;
  HWX_5TUPLE_INFO& info = *run.Info;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  for (UINT32 k = 0; k < 2 * run.Filters && !_DiaxFeatureStopped(run.StopFlag); ++k) {
    // 0 for even k and 1 for odd k, the same alternation TupleExpectedQueue uses for its matching
    // flag; the two must stay in step.
    info.PacketType.MatchFilter = k & 1;
    HwxSetTupleParams(node->AdapterHandle, &info, FALSE);
    _DiaxSetTuplePacket(node, run.Parameters, k / 2);
    // Kept apart from status, which holds the result of the last receive and is what the function
    // returns at the end.
    HWX_STATUS configuration = HWX_STATUS_SUCCESS;
    const UINT32 expected = TupleExpectedQueue(info, k, configuration);
    if (configuration != HWX_STATUS_SUCCESS) return configuration;
    queues.Aim(node, run.Parameters, expected);
    if (SendDescribedFrame(node, run.Parameters, run.Transmit) != HWX_STATUS_SUCCESS)
      return _DiaxMakeCode(DIAX_TRANSMIT_FAILURE);
    // A failure other than a missing frame falls through both branches below: Previous keeps its
    // value, the loop continues, and the next frame's result replaces this one.
    status = _DiaxFeatureReceive(node, run.Parameters, expected, run.Receive, nullptr, nullptr);
    if (status == HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "Packet received in queue %d\n", expected);
      queues.Previous = expected;
    } else if (status == DIAX_EXPECTED_PACKET_NOT_RECEIVED) {
      HwxMaskedDebugPrint(DIAX_FEATURE_ERROR, "No packet received in 5 Tuple offload test.\n");
      return status;
    }
  }
  return status;
}

// ---------------------------------------------------------------------------
// RSS.

constexpr UINT32 kRssRows = sizeof(Global_HwxRssTestTable) / sizeof(Global_HwxRssTestTable[0]);
// Up to this many entries the hash is cut to 7 bits, for larger tables to 9 bits.
constexpr UINT32 kSmallRedirectionTable = 128;
constexpr UINT32 kSmallTableMask = 127;
constexpr UINT32 kLargeTableMask = 511;

// The message is passed as an argument to %s, so it may not contain format directives of its own;
// messages with values print directly.
void RssPrint(UINT32 mask, const CHAR* message) {
  HwxMaskedDebugPrint(mask, "_DiaxGenericTestRssOffload: %s", message);
}

// The queue the hash selects, as the test expects the table to be filled.
UINT32 RssExpectedQueue(UINT32 hash, UINT32 entries, UINT32 queues) {
  // Assumes that entry n holds n % queues. For hash 0x1A5 (421) and 5 queues, a table of 128
  // entries gives 421 & 127 = 37 and queue 2, a table of 512 gives 421 and queue 1. The queue
  // count must not be 0; the RSS test refuses that before any frame.
  return (hash & (entries <= kSmallRedirectionTable ? kSmallTableMask : kLargeTableMask)) % queues;
}

// The buffers may be null when preparation failed. That is harmless only because the frame loop
// does not start unless status is success.
struct RssRun {
  DIAX_ADAPTER_NODE* Node;
  DIAX_TXRX_PARAMETERS* Parameters;
  UINT32 Queues;
  UINT32 Entries;
  UINT8* Transmit;
  UINT8* Receive;
};

// The frame was not on its queue: which queue has it; DIAX_PACKET_FAILED_VALIDATION.
HWX_STATUS FindMisplacedRssFrame(const RssRun& run, const DIAX_RSS_FLOW_ENTRY& row) {
  DIAX_ADAPTER_NODE* node = run.Node;
  RssPrint(DIAX_FEATURE_FAILURE, "No packet received in RSS offload test.\n");
  // Tries all RSS queues from 0 up, including the expected one again, and stops at the first that
  // delivers a frame.
  for (UINT32 queue = 0; queue < run.Queues; ++queue) {
    if (_DiaxFeatureReceive(node, run.Parameters, queue, run.Receive, nullptr, nullptr) !=
        HWX_STATUS_SUCCESS)
      continue;
    HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS,
                        "_DiaxGenericTestRssOffload: Packet erroneously received in queue %d in "
                        "RSS test\n",
                        queue);
    HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS,
                        "_DiaxGenericTestRssOffload: RSS hash by the HW %x and in SW %x\n",
                        node->AdapterHandle->RssInfo.CurrentRssHash, row.ExpectedHash);
    break;
  }
  // The result is the same whether or not the frame turned up; the search only adds to the
  // messages.
  return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
}

// Frame i of the RSS test (row i modulo the table): 0 when it came on its
// queue with the row's type and hash.
HWX_STATUS RunRssFrame(const RssRun& run, UINT32 i) {
  DIAX_ADAPTER_NODE* node = run.Node;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  // There can be more redirection entries than table rows, so the rows are used again from the
  // start.
  const UINT32 r = i % kRssRows;
  const DIAX_RSS_FLOW_ENTRY& row = Global_HwxRssTestTable[r];
  const UINT32 expected = RssExpectedQueue(row.ExpectedHash, run.Entries, run.Queues);
  // The hardware's table is compared before anything is sent. That separates a wrongly filled
  // table from a frame that was hashed or delivered wrongly.
  const UINT32 inHardware = _HwxGetQueueFromRDTable(handle, row.ExpectedHash);
  if (inHardware != expected) {
    HwxMaskedDebugPrint(DIAX_FEATURE_ERROR,
                        "_DiaxGenericTestRssOffload: RDTABLE did not get configured right, SW "
                        "calcualated Rx Queue %d, In Hw %d\n",
                        expected, inHardware);
    return _DiaxMakeCode(DIAX_HW_CONFIGURATION_FAILURE);
  }
  const UINT16 length = _DiaxBuildCustomTcpIpPacket(node, run.Parameters, Global_HwxRssTestTable, r,
                                                    nullptr, run.Transmit);
  const HWX_STATUS sent = _DiaxSendOnePacket(node, run.Parameters, HwxGetCurrentTxQueue(handle),
                                             run.Transmit, length, nullptr);
  if (sent != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS,
                        "_DiaxGenericTestRssOffload: Can't send packet no.: %d\n", i);
    return sent;
  }
  UINT32 flags = 0;
  if (_DiaxFeatureReceive(node, run.Parameters, expected, run.Receive, nullptr, &flags) !=
      HWX_STATUS_SUCCESS)
    return FindMisplacedRssFrame(run, row);
  // The shift binds tighter than the mask, so the type field is first brought down to bit 0 and
  // then cut out.
  if ((flags >> DIAX_RX_FLAGS_RSS_TYPE_SHIFT & DIAX_RX_FLAGS_RSS_TYPE_MASK) != row.HashType) {
    RssPrint(DIAX_FEATURE_PROGRESS, "Hardware has the wrong RSSTYPE in RSS test\n");
    return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
  }
  // Read after the receive succeeded, so that the value compared belongs to this frame.
  const UINT32 hash = handle->RssInfo.CurrentRssHash;
  if (hash != row.ExpectedHash) {
    RssPrint(DIAX_FEATURE_PROGRESS,
             "Hardware didnot calculate the right HASH for the Packet in RSS test\n");
    HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS,
                        " Packet entry %d Hardware Hash %x Expected Hash %x\n", r, hash,
                        row.ExpectedHash);
    return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
  }
  return HWX_STATUS_SUCCESS;
}

// Readies the adapter for the RSS test with its messages: 0 or the failing
// step's status.
HWX_STATUS PrepareRssTest(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                          HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  // A refused descriptor type is only reported; the test goes on, and the returned status comes
  // from the preparation alone.
  if (HwxSetTxDescriptorType(handle, HWX_DESC_ADVANCED) != HWX_STATUS_SUCCESS)
    RssPrint(DIAX_FEATURE_PROGRESS, "Can't set Tx descriptor type\n");
  if (HwxSetRxDescriptorType(handle, HWX_DESC_ADVANCED) != HWX_STATUS_SUCCESS)
    RssPrint(DIAX_FEATURE_PROGRESS, "Can't set Rx descriptor type\n");
  // Stays at this value when no step fails, which keeps both messages below silent.
  DIAX_FEATURE_STEP failed = DIAX_FEATURE_STEP_NONE;
  const HWX_STATUS status = _DiaxPrepareFeatureTest(node, parameters, settings, stopFlag,
                                                    DIAX_FEATURE_START_CHECKED, &failed);
  if (failed == DIAX_FEATURE_STEP_START)
    RssPrint(DIAX_FEATURE_PROGRESS, "Can't start adapter for test\n");
  if (failed == DIAX_FEATURE_STEP_LOOPBACK)
    RssPrint(DIAX_FEATURE_PROGRESS, "Can't set loopback mode\n");
  return status;
}

}  // namespace

// The info->FilterInfo array must have room for as many records as HwxGetFilterCount reports,
// because all of them are written.
HWX_STATUS _DiaxConfigurePMFiltersForTest(DIAX_ADAPTER_NODE* node, HWX_PATHMARK_INFO* info) {
  if (node == nullptr || info == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const UINT32 filters = HwxGetFilterCount(handle, HWX_HW_FILTER_TYPE_FLOW_DIRECTION);
  // A count of 0 is taken as 1, since the count divides below.
  const UINT32 queues = HwxGetRxQueueCount(handle) != 0 ? HwxGetRxQueueCount(handle) : 1;
  for (UINT32 i = 0; i < filters; ++i) {
    HWX_PATHMARK_FILTER_INFO& filter = info->FilterInfo[i];
    HWX_PSF_INPUT& flow = filter.FlowId;
    // Each index gives a different flow. For i = 3 and 4 queues: VLAN 4, source address word 4,
    // destination word 260, source port 260, destination port 4, flow type 1 and queue 0. The
    // modulus keeps the VLAN at 4094 or below.
    flow.VlanId = static_cast<UINT16>((i + 1) % 4095);
    flow.SourceIp[3] = i + 1;
    flow.DestIp[3] = i + 257;
    flow.SourcePort = static_cast<UINT16>(i + 257);
    flow.DestPort = static_cast<UINT16>(i + 1);
    flow.FlexBytes = 0x0800;
    flow.FlowType = static_cast<UINT8>(i & 1);
    filter.RxQueue = static_cast<UINT8>((i + 1) % queues);
    filter.QueueEnable = 1;
    filter.FilterMode = 0;
  }
  info->PacketType.ProtocolMask = 7;
  info->DeleteAll = 1;
  // This is the queue on which RunPathmarkFrame expects the mismatching frames.
  info->DropQueue = 0;
  return HwxSetPMParams(handle, info, TRUE);
}

HWX_STATUS _DiaxGenericTestPathmarkOffload(DIAX_ADAPTER_NODE* node,
                                           DIAX_TXRX_PARAMETERS* parameters,
                                           HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || parameters == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const UINT32 filters = HwxGetFilterCount(handle, HWX_HW_FILTER_TYPE_FLOW_DIRECTION);
  HWX_PATHMARK_INFO info{};
  // Owns the records that info.FilterInfo points into, so it has to live until the last pass is
  // over.
  DiaxLibraryPtr<UINT8> array = AllocateFilters(filters, kPathmarkFilterBytes);
  DiaxLibraryPtr<UINT8> transmit = _DiaxAllocateBuffer();
  DiaxLibraryPtr<UINT8> receive = _DiaxAllocateBuffer();
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  if (array == nullptr || transmit == nullptr || receive == nullptr) {
    status = HWX_STATUS_NOT_ENOUGH_SPACE;
  } else {
    info.FilterInfo = reinterpret_cast<HWX_PATHMARK_FILTER_INFO*>(array.get());
    status = _DiaxConfigurePMFiltersForTest(node, &info);
  }
  const PathmarkRun run{node,  parameters, settings,       stopFlag,
                        &info, filters,    transmit.get(), receive.get()};
  // The perfect-match pass runs only when the first pass succeeded.
  for (UINT32 pass = 0; pass < 2 && status == HWX_STATUS_SUCCESS; ++pass)
    status = RunPathmarkPass(run, pass);
  // Also reached when an allocation or the filter setup failed.
  HwxStopAdapter(handle);
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "Exiting Pathmark Offload test with status %d.\n",
                      status);
  SetCurrentQueuesToZero(handle);
  return status;
}

HWX_STATUS _DiaxGenericTestTupleOffload(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                        HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || parameters == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const UINT32 filters = HwxGetFilterCount(handle, HWX_HW_FILTER_TYPE_TUPLE);
  parameters->AcceptBroadcastPackets = 1;
  HWX_5TUPLE_INFO info{};
  DiaxLibraryPtr<UINT8> array = AllocateFilters(filters, kTupleFilterBytes);
  // Stands if the array could not be allocated, which sends that case through the same early exit
  // as a failed setup.
  HWX_STATUS status = HWX_STATUS_NOT_ENOUGH_SPACE;
  if (array != nullptr) {
    info.FilterInfo = reinterpret_cast<HWX_5TUPLE_FILTER_INFO*>(array.get());
    // The setup depends on the adapter, so it is taken from the node's function table; an empty
    // entry ends the test as not implemented.
    const DIAX_FUNC_CONFIGURE_TUPLE_FILTERS configure =
        node->FunctionTable.DiaxFuncConfigureTupleFiltersForTest;
    status = configure != nullptr ? configure(node, &info) : HWX_STATUS_NOT_IMPLEMENTED;
  }
  // The adapter has not been prepared yet, so only the offload settings are put back, with no
  // queue to release.
  if (status != HWX_STATUS_SUCCESS) {
    HwxSetOffloadMode(handle, 0);
    parameters->EnableOffloads = 0;
    return status;
  }
  HwxSetTxDescriptorType(handle, HWX_DESC_ADVANCED);
  HwxSetRxDescriptorType(handle, HWX_DESC_ADVANCED);
  status = _DiaxPrepareFeatureTest(node, parameters, settings, stopFlag, 0, nullptr);
  HwxSetCurrentTxQueue(handle, 0);
  DiaxLibraryPtr<UINT8> transmit = _DiaxAllocateBuffer();
  DiaxLibraryPtr<UINT8> receive = _DiaxAllocateBuffer();
  // A preparation failure takes precedence over a missing buffer.
  if (status == HWX_STATUS_SUCCESS && (transmit == nullptr || receive == nullptr))
    status = HWX_STATUS_NOT_ENOUGH_SPACE;
  FilterQueues queues;
  if (status == HWX_STATUS_SUCCESS) {
    MakeQueuesCurrent(handle, kPathmarkQueues);
    HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "Starting 5 Tuple Filter Support in HW test\n");
    // Reloads info from the handle after the preparation, so the expected queues are computed from
    // the stored filters.
    HwxGet5TupleParams(handle, &info);
    status = RunTupleFrames(
        {node, parameters, stopFlag, &info, filters, transmit.get(), receive.get()}, queues);
  }
  HwxSetOffloadMode(handle, 0);
  parameters->EnableOffloads = 0;
  // Runs after a failed preparation too, and then acts on queue 1, the initial InUse.
  queues.Release(node);
  transmit.reset();
  receive.reset();
  SetCurrentQueuesToZero(handle);
  HwxStopAdapter(handle);
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "Exiting 5 tuple Offload test with status %d.\n",
                      status);
  return status;
}

HWX_STATUS _DiaxGenericTestRssOffload(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                      HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || parameters == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  UINT32 queues = 0;
  UINT32 entries = 0;
  // Nothing has been changed at this point, so the test can leave without cleaning up.
  if (_HwxGetRssHwSpecs(handle, &queues, &entries) != HWX_STATUS_SUCCESS) {
    RssPrint(DIAX_FEATURE_PROGRESS, "Can't get parameters needed for RSS test\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  HWX_STATUS status = PrepareRssTest(node, parameters, settings, stopFlag);
  DiaxLibraryPtr<UINT8> transmit = _DiaxAllocateBuffer();
  DiaxLibraryPtr<UINT8> receive = _DiaxAllocateBuffer();
  if (status == HWX_STATUS_SUCCESS && (transmit == nullptr || receive == nullptr)) {
    RssPrint(DIAX_FEATURE_PROGRESS, "Can't allocate memory for Tx or/and Rx buffer\n");
    status = HWX_STATUS_NOT_ENOUGH_SPACE;
  }
  // Without an RSS queue no frame has a queue to be expected on.
  if (status == HWX_STATUS_SUCCESS && queues == 0)
    status = _DiaxMakeCode(DIAX_HW_CONFIGURATION_FAILURE);
  if (status == HWX_STATUS_SUCCESS) {
    RssPrint(DIAX_FEATURE_PROGRESS, "Starting RSS test\n");
    // Each RSS queue is selected once before traffic, and the first refusal ends the test.
    for (UINT32 queue = 0; queue < queues && status == HWX_STATUS_SUCCESS; ++queue) {
      if (HwxSetCurrentRxQueue(handle, queue) == HWX_STATUS_SUCCESS) continue;
      HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS,
                          "_DiaxGenericTestRssOffload: Can't set current Rx Queue no: %d\n", queue);
      status = HWX_STATUS_NOT_ENOUGH_SPACE;
    }
    node->TestStatus = DIAX_TEST_STATUS_TRANSMITTING_AND_RECEIVING;
  }
  const RssRun run{node, parameters, queues, entries, transmit.get(), receive.get()};
  // Sends one frame per redirection entry, so 128 entries mean 128 frames unless a failure or a
  // stop comes first.
  for (UINT32 i = 0; i < entries && status == HWX_STATUS_SUCCESS && !_DiaxFeatureStopped(stopFlag);
       ++i)
    status = RunRssFrame(run, i);
  // Queue 0 is left out of this release; only the additional RSS queues are taken down.
  for (UINT32 queue = 1; queue < queues; ++queue) {
    HwxDisableRxQueue(handle, queue);
    HwxReleaseReceiveResourcesPerQueue(handle, queue);
  }
  HwxSetOffloadMode(handle, 0);
  transmit.reset();
  receive.reset();
  HwxStopAdapter(handle);
  return status;
}
