// iWARP endpoints on the RDMA protocol engine. Every hardware object is made
// and removed through the control device's operation tables: a control
// command is posted with scratch 0 and then waited for on the control CQ by
// its operation code. All memory the engine reads is DMA memory of the
// adapter; a failure of the RDMA control code is printed with its own code
// and answered as 0xC86A8001.
#include "module5/dalv_iwarp.h"

#include <cstring>

#include "devicememory_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "module5/dalv_i.h"
#include "module5/wulk_osdep.h"

namespace {

using hwxmemory::AllocateDma;
using hwxmemory::AllocateRecords;
using hwxmemory::FreeDma;
using hwxmemory::FreeRecords;

// The endpoint sequence's failures.
constexpr UINT32 kAreaEndpoint = 0x2000200;

// The control QP's operation codes the waits name.
constexpr UINT8 kOpCreateQp = 0x00;
constexpr UINT8 kOpDestroyQp = 0x02;
constexpr UINT8 kOpCreateCq = 0x03;
constexpr UINT8 kOpDestroyCq = 0x05;
// A steering tag has separate allocate, register and deallocate commands, so each wait below must
// name the code of the command just posted.
constexpr UINT8 kOpAllocateStag = 0x09;
constexpr UINT8 kOpRegisterMr = 0x0A;
constexpr UINT8 kOpDeallocateStag = 0x0D;
// Adding and deleting a local MAC entry both complete under this code; allocating an entry has its
// own code, kOpAllocateLocalMac.
constexpr UINT8 kOpManageLocalMac = 0x0E;
// Shared by the add and the delete of an ARP cache entry.
constexpr UINT8 kOpManageArp = 0x0F;
constexpr UINT8 kOpAllocateLocalMac = 0x14;
constexpr UINT8 kOpManageApbvt = 0x23;

// Queue memory: every block the engine reads is aligned to 128 bytes.
constexpr UINT32 kQueueAlignment = 128;
constexpr UINT32 kShadowBytes = 64;
// 32 entries in the 2048-byte ring make 64 bytes per entry; the two constants have to change
// together.
constexpr UINT32 kCqEntries = 32;
constexpr UINT32 kCqRingBytes = 2048;
constexpr UINT32 kQ2Bytes = 348;
// Both rings hold 32 WQEs of up to 4 fragments: 128 send slots of 32 bytes,
// 32 receive WQEs of 128 bytes.
constexpr UINT32 kQueueDepth = 32;
constexpr UINT8 kMaxFragments = 4;
// 128 slots over 32 WQEs leave 4 slots, 128 bytes, for each send WQE, the same size as a receive
// WQE. Each ring therefore takes 4096 bytes: 128 * 32 for sends and 32 * 128 for receives. A
// change of depth or fragment count has to be carried through to these sizes.
constexpr UINT32 kSendSlots = 128;
constexpr UINT32 kSendSlotBytes = 32;
constexpr UINT32 kReceiveWqeBytes = 128;

// Valid indexes of the local MAC table are 0 to 63; a delete of 64 or more is refused before a
// command is posted.
constexpr UINT32 kLocalMacEntries = 64;
constexpr UINT32 kArpReachMax = 0xFFFFFFFF;
constexpr UINT8 kOpTypeSend = 3;
// The key fills the low 8 bits of a steering tag and the index lies above it: index 5 with key 0
// is tag 0x500.
constexpr UINT32 kStagKeyBits = 8;
constexpr UINT32 kStagPageBytes = 4096;
constexpr size_t kMacBytes = 6;

constexpr UINT8 kDefaultTtl = 255;
constexpr UINT32 kDefaultWindow = 1482;  // MSS and every window
constexpr UINT32 kDefaultRetransmission = 50;
constexpr UINT8 kDefaultOrdSize = 4;
constexpr UINT8 kIwarpMode = 1;

// The engine's device once its control QP is up; null before.
wulk_sc_dev* Engine(HWX_ADAPTER_HANDLE handle) {
  // Without a control QP no command can be posted or waited for, so the functions that need the
  // engine take null here as their signal to answer HWX_STATUS_QUEUE_ENABLE_FAILED.
  wulk_sc_dev* dev = _HwxDalvPeDevice(handle);
  return dev->cqp != nullptr ? dev : nullptr;
}

void Enter(const CHAR* function) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s\n", function);
}

// A call of the RDMA control code: its failure printed under the
// operation's name.
HWX_STATUS Answer(wulk_status_code code, const CHAR* operation) {
  // Whatever code the control code returned, the caller sees one status; the particular code
  // survives only in the printed message.
  return _HwxDalvPeCallSucceeded(code, operation) ? HWX_STATUS_SUCCESS
                                                  : HWX_STATUS_INITIALIZATION_FAILED;
}

// Waits for the completion of the command with this operation code and, when a record is given,
// has the completion's details written there. The wait goes by code and not by scratch value, so
// commands are issued one at a time: each is waited for before the next is posted.
HWX_STATUS Wait(wulk_sc_dev* dev, UINT8 opcode, wulk_ccq_cqe_info* completion = nullptr) {
  return Answer(dev->cqp_ops->poll_for_cqp_op_done(dev->cqp, opcode, completion),
                "poll_for_cqp_op_done");
}

// A control command as issued (posted, scratch 0), then its completion.
HWX_STATUS Complete(wulk_sc_dev* dev, const CHAR* operation, wulk_status_code issued,
                    UINT8 opcode, wulk_ccq_cqe_info* completion = nullptr) {
  // The command is already posted when this runs, because the posting call is evaluated as the
  // argument `issued`. A command that could not be posted is not waited for, since no completion
  // would come for it. A success here therefore means that the engine has carried the command out,
  // not merely accepted it.
  const HWX_STATUS status = Answer(issued, operation);
  return status == HWX_STATUS_SUCCESS ? Wait(dev, opcode, completion) : status;
}

// A step of the endpoint sequence that failed: its message, its status.
HWX_STATUS StepFailed(HWX_STATUS status, const CHAR* message) {
  // The message goes through "%s" so that a percent sign in it would not be read as a format.
  HwxMaskedDebugPrint(kAreaEndpoint, "%s", message);
  return status;
}

// Used both by the delete operation and to give back an entry whose MAC address could not be
// written; the index is taken as it is, so range checks belong to the caller.
HWX_STATUS DeleteLocalMacEntry(wulk_sc_dev* dev, UINT8 index) {
  return Complete(dev, "delete_local_ipaddr_entry",
                  dev->cqp_misc_ops->del_local_mac_ipaddr_entry(dev->cqp, 0, index, FALSE, TRUE),
                  kOpManageLocalMac);
}

// Gives a tag index back to the engine. Both callers pass the domain number under which the tag
// was allocated: the registration from its own argument, the release from the region's domain
// record.
HWX_STATUS DeallocateStag(wulk_sc_dev* dev, UINT32 index, UINT16 pd_id) {
  wulk_dealloc_stag_info info{};
  info.stag_idx = index;
  info.pd_id = pd_id;
  info.mr = FALSE;
  info.dealloc_pbl = FALSE;
  return Complete(dev, "dealloc_stag", dev->mr_ops->dealloc_stag(dev, &info, 0, TRUE),
                  kOpDeallocateStag);
}

// A completion queue's memory: its shadow area and ring.
struct CqMemory {
  UINT64* shadow = nullptr;
  void* ring = nullptr;
  UINT64 shadowPa = 0;
  UINT64 ringPa = 0;
};

// Also called after a partial allocation, when one or both pointers are still null, so it relies
// on FreeDma accepting null.
void Free(HWX_ADAPTER_HANDLE handle, CqMemory& memory) {
  FreeDma(handle, memory.ring);
  FreeDma(handle, memory.shadow);
}

// Clearing cq_base makes HasCompletionQueue answer false, so a teardown after a failed creation
// does not try to destroy a queue that the engine never had.
void Forget(wulk_sc_cq& cq) {
  cq.cq_uk.cq_base = nullptr;
  cq.cq_uk.shadow_area = nullptr;
}

// A queue pair's memory: shadow area, Q2 buffer, host context and rings
// (DMA), and its two request-ID arrays.
struct QpMemory {
  UINT64* shadow = nullptr;
  UINT32* q2 = nullptr;
  UINT64* context = nullptr;
  wulk_qp_quanta* sq = nullptr;
  wulk_qp_quanta* rq = nullptr;
  UINT64* sqWrid = nullptr;
  UINT64* rqWrid = nullptr;
  UINT64 shadowPa = 0;
  UINT64 q2Pa = 0;
  UINT64 contextPa = 0;
  UINT64 sqPa = 0;
  UINT64 rqPa = 0;
};

// In the order of allocation; false at the first that fails.
bool Allocate(HWX_ADAPTER_HANDLE handle, QpMemory& memory) {
  // A false answer leaves the blocks obtained so far in `memory`; the caller passes it to Free,
  // which handles the members that are still null.
  memory.shadow = AllocateDma<UINT64>(handle, kShadowBytes, kQueueAlignment, &memory.shadowPa);
  if (memory.shadow == nullptr) return false;
  memory.q2 = AllocateDma<UINT32>(handle, kQ2Bytes, kQueueAlignment, &memory.q2Pa);
  if (memory.q2 == nullptr) return false;
  memory.context = AllocateDma<UINT64>(handle, WULK_QP_CTX_SIZE, kQueueAlignment, &memory.contextPa);
  if (memory.context == nullptr) return false;
  memory.sq = AllocateDma<wulk_qp_quanta>(handle, kSendSlots * kSendSlotBytes, kQueueAlignment,
                                          &memory.sqPa);
  if (memory.sq == nullptr) return false;
  memory.rq = AllocateDma<wulk_qp_quanta>(handle, kQueueDepth * kReceiveWqeBytes,
                                          kQueueAlignment, &memory.rqPa);
  if (memory.rq == nullptr) return false;
  // One request ID per send slot, not per WQE: 128 entries, against 32 for the receive ring, where
  // a WQE has a fixed size. These arrays are read by software only and so are ordinary records
  // instead of DMA memory.
  memory.sqWrid = AllocateRecords<UINT64>(kSendSlots);
  if (memory.sqWrid == nullptr) return false;
  memory.rqWrid = AllocateRecords<UINT64>(kQueueDepth);
  return memory.rqWrid != nullptr;
}

// Takes both a partly filled set after a failed Allocate and the full set collected by HeldBy. The
// physical addresses are not needed for freeing.
void Free(HWX_ADAPTER_HANDLE handle, QpMemory& memory) {
  FreeDma(handle, memory.shadow);
  FreeDma(handle, memory.q2);
  FreeDma(handle, memory.context);
  FreeDma(handle, memory.sq);
  FreeDma(handle, memory.rq);
  FreeRecords(memory.sqWrid);
  FreeRecords(memory.rqWrid);
}

// The memory a created queue pair holds.
QpMemory HeldBy(const wulk_sc_qp& qp) {
  // Only the pointers are collected; the physical addresses stay 0. A block added to QpMemory has
  // to be added here, in Free and in Forget as well, or destroying a queue pair would leak it.
  QpMemory memory;
  memory.shadow = qp.qp_uk.shadow_area;
  memory.q2 = qp.q2_buf;
  memory.context = qp.hw_host_ctx;
  memory.sq = qp.qp_uk.sq_base;
  memory.rq = qp.qp_uk.rq_base;
  memory.sqWrid = qp.qp_uk.sq_wrid_array;
  memory.rqWrid = qp.qp_uk.rq_wrid_array;
  return memory;
}

// Free works on a copy of the pointers, so the queue pair's own fields have to be cleared
// separately. A cleared sq_base is what makes HasQueuePair false; the queue pair number stays in
// the record.
void Forget(wulk_sc_qp& qp) {
  qp.qp_uk.shadow_area = nullptr;
  qp.q2_buf = nullptr;
  qp.hw_host_ctx = nullptr;
  qp.qp_uk.sq_base = nullptr;
  qp.qp_uk.rq_base = nullptr;
  qp.qp_uk.sq_wrid_array = nullptr;
  qp.qp_uk.rq_wrid_array = nullptr;
}

bool HasQueuePair(const HWX_PE_IWARP_RESOURCES_INFO& endpoint) {
  // The send ring pointer stands for the whole queue pair. The test is meaningful only on a record
  // that was zeroed before its first build, since otherwise a stray pointer would count as a
  // queue.
  return endpoint.QueuePair.qp_uk.sq_base != nullptr;
}
bool HasCompletionQueue(const HWX_PE_IWARP_RESOURCES_INFO& endpoint) {
  return endpoint.CompletionQueue.cq_uk.cq_base != nullptr;
}

// Steps 2 to 9 of the build on the records step 1 provided.
HWX_STATUS BuildEndpoint(HWX_ADAPTER_HANDLE handle, const HWX_PE_INIT_IWARP_RESOURCES_INFO& request,
                         HWX_PE_IWARP_RESOURCES_INFO& endpoint, wulk_qp_host_ctx_info& context,
                         wulk_tcp_offload_info& tcp, wulkarp_offload_info& iwarp) {
  // Each step writes its result into the endpoint only after it succeeded, and nothing is undone
  // here. After a failure the caller runs _HwxDalvFreeIwarpResources on the same record, which
  // removes what was recorded, in the reverse order of this sequence.
  HWX_STATUS status =
      _HwxDalvManagePeArpTable(handle, request.SourceMacAddress, request.ArpTableIndex);
  if (status != HWX_STATUS_SUCCESS)
    return StepFailed(status, "Failed to initialize ARP Table entry\n");
  endpoint.ArpTableIndex = request.ArpTableIndex;
  std::memcpy(endpoint.SourceMacAddress, request.SourceMacAddress, kMacBytes);

  status = _HwxDalvManagePeIpTable(handle, request.SourceMacAddress, request.SourceIpv4Address, 0,
                                   0, HWX_PE_IP_TABLE_ADD_ENTRY, &endpoint.IpTableIndex);
  if (status != HWX_STATUS_SUCCESS) {
    // The add may have stored the index of an entry that it then gave back to the engine, so the
    // index is cleared rather than left naming an entry the endpoint does not own.
    endpoint.IpTableIndex = 0;
    return StepFailed(status, "Failed to initialize IP Table entry\n");
  }
  // A non-zero address marks the local MAC entry as present for the teardown. The add refuses a
  // request whose IPv4 address is 0 when, as here, no IPv6 address is given, so a recorded entry
  // has a non-zero mark.
  endpoint.SourceIpv4Address = request.SourceIpv4Address;

  status = _HwxDalvManageAcceleratedPortBitVectorTable(handle, request.SourcePort, TRUE);
  if (status != HWX_STATUS_SUCCESS)
    return StepFailed(status, "Failed to initialize APBVT entry\n");
  endpoint.SourcePort = request.SourcePort;

  // The domain comes before the queue pair, which is created in it and carries its number in the
  // iWARP record. It needs no teardown step because no command was sent to the engine for it.
  status = _HwxDalvCreateProtectionDomain(handle, request.ProtectionDomainId,
                                          &endpoint.ProtectionDomain);
  if (status != HWX_STATUS_SUCCESS) {
    endpoint.ProtectionDomain = {};
    return StepFailed(status, "Failed to initialize Protection Domain\n");
  }

  // The completion queue must exist before the queue pair, whose context names it by number.
  status = _HwxDalvInitializePeCompletionQueue(handle, request.CompletionQueueId,
                                               &endpoint.CompletionQueue);
  if (status != HWX_STATUS_SUCCESS)
    return StepFailed(status, "Failed to initialize Completion Queue\n");

  // The connection: IPv4 addresses go in the last address word. The local
  // address is the connection's source too, so that traffic sent to it
  // reaches this queue pair even when the caller gave no TCP record.
  tcp.src_port = endpoint.SourcePort;
  // These writes go into the record that was passed in, the caller's own when one was supplied.
  // The state and sequence fields are overwritten with 0 as well, so a caller's values for them
  // have no effect.
  tcp.dst_port = request.DestinationPort;
  tcp.dest_ip_addr3 = request.DestinationIpv4Address;
  tcp.local_ipaddr3 = request.SourceIpv4Address;
  tcp.arp_idx = endpoint.ArpTableIndex;
  tcp.tcp_state = 0;
  tcp.snd_nxt = 0;
  tcp.rcv_nxt = 0;
  tcp.snd_max = 0;
  tcp.snd_una = 0;
  tcp.snd_wl1 = 0;
  tcp.snd_wl2 = 0;
  iwarp.pd_id = endpoint.ProtectionDomain.pd_id;
  // A completion context of 0 lets the control code name the queue pair.
  context.qp_compl_ctx = 0;
  context.tcp_info = &tcp;
  context.iwarp_info = &iwarp;
  // One completion queue serves both directions, so completions of sends and receives arrive in
  // the same ring and are read by the same poll.
  context.send_cq_num = endpoint.CompletionQueue.cq_uk.cq_id;
  context.rcv_cq_num = endpoint.CompletionQueue.cq_uk.cq_id;
  context.push_idx = 0;
  context.push_mode_en = FALSE;
  // Both records are marked valid so that qp_setctx takes the connection and iWARP settings into
  // the host context along with the queue numbers.
  context.tcp_info_valid = TRUE;
  context.iwarp_info_valid = TRUE;

  status = _HwxDalvInitializePeQueuePair(handle, &endpoint.ProtectionDomain, &context,
                                         request.QueuePairId, &endpoint.QueuePair);
  if (status != HWX_STATUS_SUCCESS)
    return StepFailed(status, "Failed to initialize Queue Pair\n");

  status = _HwxDalvManageQuadHashTable(
      handle, WULK_QHASH_TYPE_TCP_ESTABLISHED, endpoint.QueuePair.qp_uk.qp_id, 0,
      request.SourceIpv4Address, request.DestinationIpv4Address, request.SourcePort,
      request.DestinationPort, TRUE);
  if (status != HWX_STATUS_SUCCESS)
    return StepFailed(status, "Failed to initialize Quad Hash entry\n");
  // Written last, so a non-zero destination means that every step of the build succeeded.
  endpoint.DestinationIpv4Address = request.DestinationIpv4Address;
  endpoint.DestinationPort = request.DestinationPort;
  return HWX_STATUS_SUCCESS;
}

// The posting functions' checks: both records, an endpoint with its queues,
// a region in a domain of the endpoint's domain number.
HWX_STATUS CheckPost(const HWX_PE_MEMORY_REGION_WITH_STAG* region,
                     const HWX_PE_IWARP_RESOURCES_INFO* endpoint) {
  // The order of the checks matters: the queues and the region's domain are known to exist before
  // the domain numbers are compared.
  if (region == nullptr || endpoint == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (!HasQueuePair(*endpoint) || !HasCompletionQueue(*endpoint) ||
      region->ProtectionDomain == nullptr)
    return HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW;
  // Compares domain numbers, not record addresses, so a region registered through another record
  // with the same number is accepted. The region keeps only a pointer to its domain, which must
  // therefore stay alive as long as the region is used.
  if (region->ProtectionDomain->pd_id != endpoint->ProtectionDomain.pd_id)
    return HWX_STATUS_PROTECTION_DOMAIN_MISMATCH;
  return HWX_STATUS_SUCCESS;
}

// Posts one work request of the whole region on the endpoint's queue pair
// as one fragment; the queue's own answer is not passed on. A fragment
// names its memory by the whole steering tag, the index above the key; the
// region's key is 0.
template <typename Post>
HWX_STATUS PostRegion(HWX_PE_MEMORY_REGION_WITH_STAG* region,
                      HWX_PE_IWARP_RESOURCES_INFO* endpoint, Post post) {
  // `post` is handed the queue pair's user part and the one fragment; it runs only after the
  // checks have passed and the fragment has been allocated.
  if (const HWX_STATUS status = CheckPost(region, endpoint); status != HWX_STATUS_SUCCESS)
    return status;
  wulk_sge* sge = AllocateRecords<wulk_sge>(1);
  if (sge == nullptr) return HWX_STATUS_NOT_ENOUGH_SPACE;
  // Regions are registered zero-based, so offset 0 is the first byte of the region whatever its
  // virtual address.
  sge->tag_off = 0;
  sge->len = region->Size;
  // A region with STagId 0x12 is posted as tag 0x1200: the index moves up by 8 bits and leaves the
  // key 0, which matches the stag_key used at registration.
  sge->stag = region->STagId << kStagKeyBits;
  post(endpoint->QueuePair.qp_uk, sge);
  // The fragment record lives only for the length of the call, so `post` has to copy it into the
  // WQE and must not keep the pointer.
  FreeRecords(sge);
  return HWX_STATUS_SUCCESS;
}

}  // namespace

void _HwxDalvSetDefaultIwarpTcpOffloadInfo(wulk_tcp_offload_info* TcpOffloadInfo) {
  if (TcpOffloadInfo == nullptr) return;
  wulk_tcp_offload_info& tcp = *TcpOffloadInfo;
  // Everything is zeroed first, so fields not named below, such as ports, addresses and sequence
  // numbers, are 0 until the endpoint build fills in those of the connection.
  tcp = {};
  tcp.ipv4 = TRUE;
  tcp.no_nagle = TRUE;
  tcp.drop_ooo_seg = TRUE;
  tcp.ttl = kDefaultTtl;
  // The segment size and all the windows share one value, so the send window admits a single full
  // segment of 1482 bytes at a time.
  tcp.snd_mss = kDefaultWindow;
  tcp.snd_wnd = kDefaultWindow;
  tcp.rcv_wnd = kDefaultWindow;
  tcp.cwnd = kDefaultWindow;
  tcp.max_snd_window = kDefaultWindow;
  tcp.rtt_var = kDefaultRetransmission;
  tcp.rexmit_thresh = kDefaultRetransmission;
}

void _HwxDalvSetDefaultIwarpOffloadInfo(wulkarp_offload_info* IwarpOffloadInfo) {
  if (IwarpOffloadInfo == nullptr) return;
  wulkarp_offload_info& iwarp = *IwarpOffloadInfo;
  // As with the TCP record, earlier contents are dropped; the domain number is filled in later by
  // the endpoint build.
  iwarp = {};
  iwarp.ord_size = kDefaultOrdSize;
  iwarp.wr_rdresp_en = TRUE;
  iwarp.rd_enable = TRUE;
  // Markers are switched on for both directions, so two endpoints built from these defaults agree
  // on the stream format.
  iwarp.snd_mark_en = TRUE;
  iwarp.rcv_mark_en = TRUE;
  iwarp.bind_en = TRUE;
  iwarp.fast_reg_en = TRUE;
  iwarp.priv_mode_en = TRUE;
  iwarp.iwarp_mode = kIwarpMode;
  iwarp.rcv_no_mpa_crc = TRUE;
}

HWX_STATUS _HwxDalvManagePeArpTable(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress,
                                    UINT16 ArpTableIndex) {
  Enter(__func__);
  wulk_sc_dev* dev = Engine(Handle);
  if (dev == nullptr) return HWX_STATUS_QUEUE_ENABLE_FAILED;
  // A null address selects the delete, which needs only the index. Callers that mean to add an
  // entry have to rule out null themselves, as the endpoint build's entry point does.
  if (MacAddress == nullptr)
    return Complete(dev, "delete_arp_cache_entry",
                    dev->cqp_misc_ops->del_arp_cache_entry(dev->cqp, 0, ArpTableIndex, TRUE),
                    kOpManageArp);
  wulk_add_arp_cache_entry_info info{};
  std::memcpy(info.mac_addr, MacAddress, kMacBytes);
  info.reach_max = kArpReachMax;
  info.arp_index = ArpTableIndex;
  // The entry is permanent and gets the largest reach value; it stays until it is deleted by its
  // index.
  info.permanent = TRUE;
  return Complete(dev, "add_arp_cache_entry",
                  dev->cqp_misc_ops->add_arp_cache_entry(dev->cqp, &info, 0, TRUE), kOpManageArp);
}

HWX_STATUS _HwxDalvAllocatePeIpTableEntry(HWX_ADAPTER_HANDLE Handle, UINT8* EntryIndex) {
  Enter(__func__);
  wulk_sc_dev* dev = Engine(Handle);
  if (dev == nullptr) return HWX_STATUS_QUEUE_ENABLE_FAILED;
  if (EntryIndex == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The engine picks the index and returns it as the operation's return value, so this is the one
  // command here whose completion record is read back.
  wulk_ccq_cqe_info completion{};
  const HWX_STATUS status = Complete(
      dev, "alloc_local_mac_ipaddr_entry",
      dev->cqp_misc_ops->alloc_local_mac_ipaddr_table_entry(dev->cqp, 0, TRUE),
      kOpAllocateLocalMac, &completion);
  // The caller's index is written only on success, cut to 8 bits; after a failure it keeps its
  // former value.
  if (status == HWX_STATUS_SUCCESS) *EntryIndex = static_cast<UINT8>(completion.op_ret_val);
  return status;
}

HWX_STATUS _HwxDalvManagePeIpTable(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress,
                                   UINT32 Ipv4Address, UINT64 Ipv6AddressHi,
                                   UINT64 Ipv6AddressLo, HWX_PE_IPTABLE_OPERATIONS Operation,
                                   UINT8* EntryIndex) {
  Enter(__func__);
  wulk_sc_dev* dev = Engine(Handle);
  if (dev == nullptr) return HWX_STATUS_QUEUE_ENABLE_FAILED;
  // The index is an output for allocate and add but an input for delete, so it is required for
  // each operation.
  if (EntryIndex == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  switch (Operation) {
    case HWX_PE_IP_TABLE_ALLOCATE_ENTRY:
      return _HwxDalvAllocatePeIpTableEntry(Handle, EntryIndex);
    case HWX_PE_IP_TABLE_ADD_ENTRY: {
      // The addresses only qualify the request: the entry holds the MAC.
      const bool addressed = Ipv4Address != 0 || (Ipv6AddressHi != 0 && Ipv6AddressLo != 0);
      // An IPv6 address counts only when both halves are non-zero: with an IPv4 address of 0, Hi =
      // 0 and Lo = 1 is refused, before an entry is allocated.
      if (MacAddress == nullptr || !addressed) return HWX_STATUS_INVALID_PARAMETER;
      // The add takes two commands: first an entry is reserved, then the MAC address is written
      // into it under the index just returned.
      HWX_STATUS status = _HwxDalvAllocatePeIpTableEntry(Handle, EntryIndex);
      if (status != HWX_STATUS_SUCCESS) return status;
      wulk_local_mac_ipaddr_entry_info info{};
      std::memcpy(info.mac_addr, MacAddress, kMacBytes);
      info.entry_idx = *EntryIndex;
      status = Complete(dev, "add_local_mac_ipaddr_entry",
                        dev->cqp_misc_ops->add_local_mac_ipaddr_entry(dev->cqp, &info, 0, TRUE),
                        kOpManageLocalMac);
      // No record names an entry whose address was refused: it goes back
      // to the engine at once (a failure of that is only printed).
      if (status != HWX_STATUS_SUCCESS) DeleteLocalMacEntry(dev, *EntryIndex);
      // After a refused add this is the status of the add, not that of the clean-up, and
      // *EntryIndex still holds the index that was given back.
      return status;
    }
    case HWX_PE_IP_TABLE_DELETE_ENTRY:
      if (*EntryIndex >= kLocalMacEntries) return HWX_STATUS_INVALID_PARAMETER;
      return DeleteLocalMacEntry(dev, *EntryIndex);
  }
  // Reached only with an operation value outside the three enumerators.
  return HWX_STATUS_INVALID_PARAMETER;
}

HWX_STATUS _HwxDalvManageAcceleratedPortBitVectorTable(HWX_ADAPTER_HANDLE Handle,
                                                       UINT16 LocalPort, BOOLEAN AddPort) {
  Enter(__func__);
  wulk_sc_dev* dev = Engine(Handle);
  if (dev == nullptr) return HWX_STATUS_QUEUE_ENABLE_FAILED;
  // One command serves both directions; the add flag alone tells whether the port is opened or
  // closed.
  wulk_apbvt_info info{};
  info.port = LocalPort;
  info.add = AddPort;
  return Complete(dev, "manage_apbvt_entry",
                  dev->cqp_misc_ops->manage_apbvt_entry(dev->cqp, &info, 0, TRUE),
                  kOpManageApbvt);
}

HWX_STATUS _HwxDalvCreateProtectionDomain(HWX_ADAPTER_HANDLE Handle, UINT16 PdId,
                                          wulk_sc_pd* ProtectionDomain) {
  Enter(__func__);
  if (ProtectionDomain == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Reads the device directly and not through Engine, because setting up a domain posts no
  // command: the operation tables are enough and a control QP is not required.
  wulk_sc_dev* dev = _HwxDalvPeDevice(Handle);
  // The operation tables come with the engine's bring-up.
  if (dev->iw_pd_ops == nullptr) return HWX_STATUS_QUEUE_ENABLE_FAILED;
  dev->iw_pd_ops->pd_init(dev, ProtectionDomain, PdId);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvInitializePeCompletionQueue(HWX_ADAPTER_HANDLE Handle,
                                               UINT32 CompletionQueueId,
                                               wulk_sc_cq* CompletionQueue) {
  Enter(__func__);
  wulk_sc_dev* dev = Engine(Handle);
  if (dev == nullptr) return HWX_STATUS_QUEUE_ENABLE_FAILED;
  if (CompletionQueue == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  CqMemory memory;
  memory.shadow = AllocateDma<UINT64>(Handle, kShadowBytes, kQueueAlignment, &memory.shadowPa);
  if (memory.shadow != nullptr)
    memory.ring = AllocateDma<UINT8>(Handle, kCqRingBytes, kQueueAlignment, &memory.ringPa);
  // Covers both failures, since the ring is not tried once the shadow area is missing.
  // CompletionQueue has not been touched yet, so only the memory has to be undone.
  if (memory.ring == nullptr) {
    Free(Handle, memory);
    return HWX_STATUS_NOT_ENOUGH_SPACE;
  }
  wulk_cq_init_info info{};
  info.dev = dev;
  // The engine gets the physical addresses here and the driver the virtual ones below, for the
  // same two blocks. With virtual_map FALSE the ring is named by one base address, so it has to be
  // physically contiguous.
  info.cq_base_pa = memory.ringPa;
  info.shadow_area_pa = memory.shadowPa;
  info.ceq_id = 0;
  // The queue is not tied to a completion event queue; completions are found by polling with
  // _HwxDalvGetWorkQueueCompletion.
  info.ceq_id_valid = FALSE;
  info.ceqe_mask = FALSE;
  info.virtual_map = FALSE;
  info.shadow_read_threshold = 0;
  info.pbl_chunk_size = 1;
  info.tph_en = FALSE;
  info.tph_val = 0;
  wulk_cq_uk_init_info& uk = info.cq_uk_init_info;
  uk.cq_base = memory.ring;
  uk.shadow_area = memory.shadow;
  uk.cq_size = kCqEntries;
  uk.cq_id = CompletionQueueId;
  uk.cqe_alloc_reg = nullptr;
  uk.avoid_mem_cflct = FALSE;

  const wulk_priv_cq_ops& ops = *dev->iw_priv_cq_ops;
  // cq_init only prepares the software record; the queue exists for the engine once the create
  // command has completed. Either failure goes through the same clean-up below.
  HWX_STATUS status = Answer(ops.cq_init(CompletionQueue, &info), "iwarp_cq_init");
  if (status == HWX_STATUS_SUCCESS)
    status = Complete(dev, "iwarp_cq_create", ops.cq_create(CompletionQueue, 0, TRUE, TRUE),
                      kOpCreateCq);
  if (status != HWX_STATUS_SUCCESS) {
    // The record goes without its destroy command: its context entry first.
    wulk_ctx_release(CompletionQueue);
    Free(Handle, memory);
    Forget(*CompletionQueue);
  }
  return status;
}

HWX_STATUS _HwxDalvDestroyPeCompletionQueue(HWX_ADAPTER_HANDLE Handle,
                                            wulk_sc_cq* CompletionQueue) {
  Enter(__func__);
  wulk_sc_dev* dev = Engine(Handle);
  if (dev == nullptr) return HWX_STATUS_QUEUE_ENABLE_FAILED;
  if (CompletionQueue == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The engine has to let go of the queue before its memory is freed, since until then it may
  // still write completions into the ring. The queue pair that uses it must be destroyed first.
  const HWX_STATUS status =
      Complete(dev, "iwarp_cq_destroy", dev->iw_priv_cq_ops->cq_destroy(CompletionQueue, 0, TRUE),
               kOpDestroyCq);
  // A refused destroy leaves the queue with its context entry, so that the
  // engine's events and a later destroy still name it.
  if (status != HWX_STATUS_SUCCESS) return status;
  wulk_ctx_release(CompletionQueue);
  FreeDma(Handle, CompletionQueue->cq_uk.cq_base);
  FreeDma(Handle, CompletionQueue->cq_uk.shadow_area);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvInitializePeQueuePair(HWX_ADAPTER_HANDLE Handle,
                                         wulk_sc_pd* ProtectionDomain,
                                         wulk_qp_host_ctx_info* HostContextInfo,
                                         UINT32 QueuePairId, wulk_sc_qp* QueuePair) {
  Enter(__func__);
  wulk_sc_dev* dev = Engine(Handle);
  if (dev == nullptr) return HWX_STATUS_QUEUE_ENABLE_FAILED;
  if (ProtectionDomain == nullptr || HostContextInfo == nullptr || QueuePair == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  QpMemory memory;
  // Fails before QueuePair is touched, so no context entry has to be released on this path.
  if (!Allocate(Handle, memory)) {
    Free(Handle, memory);
    return HWX_STATUS_NOT_ENOUGH_SPACE;
  }
  wulk_qp_init_info info{};
  wulk_qp_uk_init_info& uk = info.qp_uk_init_info;
  uk.sq = memory.sq;
  uk.rq = memory.rq;
  uk.shadow_area = memory.shadow;
  uk.sq_wrid_array = memory.sqWrid;
  uk.rq_wrid_array = memory.rqWrid;
  uk.qp_id = QueuePairId;
  // Depth and fragment limits must match the sizes used in Allocate: the control code lays out
  // WQEs in the rings from these values, and larger ones would run past the 4096 bytes of a ring.
  uk.sq_size = kQueueDepth;
  uk.rq_size = kQueueDepth;
  uk.max_sq_frag_cnt = kMaxFragments;
  uk.max_rq_frag_cnt = kMaxFragments;
  uk.wqe_alloc_reg = nullptr;
  uk.push_db = nullptr;
  uk.push_wqe = nullptr;
  info.pd = ProtectionDomain;
  info.host_ctx = memory.context;
  info.q2 = memory.q2;
  info.sq_pa = memory.sqPa;
  info.rq_pa = memory.rqPa;
  info.host_ctx_pa = memory.contextPa;
  info.q2_pa = memory.q2Pa;
  info.shadow_area_pa = memory.shadowPa;
  info.virtual_map = FALSE;

  const wulk_priv_qp_ops& ops = *dev->iw_priv_qp_ops;
  HWX_STATUS status = Answer(ops.qp_init(QueuePair, &info), "iwarp_qp_init");
  // The host context is filled in before the create command, because the engine reads the
  // connection and queue numbers from it when it creates the queue pair.
  if (status == HWX_STATUS_SUCCESS)
    status = Answer(ops.qp_setctx(QueuePair, memory.context, HostContextInfo), "iwarp_qp_setctx");
  if (status == HWX_STATUS_SUCCESS) {
    wulk_create_qp_info create{};
    create.next_iwarp_state = 0;
    create.ord_valid = FALSE;
    create.tcp_ctx_valid = FALSE;
    // The context already names the completion queue for both directions, so its numbers are
    // declared valid for the create.
    create.cq_num_valid = TRUE;
    create.static_rsrc = FALSE;
    create.arp_cache_idx_valid = FALSE;
    status = Complete(dev, "iwarp_qp_create", ops.qp_create(QueuePair, &create, 0, TRUE),
                      kOpCreateQp);
  }
  if (status != HWX_STATUS_SUCCESS) {
    // The record goes without its destroy command: its context entry first.
    wulk_ctx_release(&QueuePair->qp_uk);
    Free(Handle, memory);
    Forget(*QueuePair);
  }
  return status;
}

HWX_STATUS _HwxDalvDestroyPeQueuePair(HWX_ADAPTER_HANDLE Handle, wulk_sc_qp* QueuePair) {
  Enter(__func__);
  wulk_sc_dev* dev = Engine(Handle);
  if (dev == nullptr) return HWX_STATUS_QUEUE_ENABLE_FAILED;
  if (QueuePair == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The memory is kept until the destroy has completed, because the engine works on the rings, the
  // host context and the Q2 buffer until then.
  const HWX_STATUS status =
      Complete(dev, "iwarp_qp_destroy",
               dev->iw_priv_qp_ops->qp_destroy(QueuePair, 0, FALSE, FALSE, TRUE), kOpDestroyQp);
  if (status != HWX_STATUS_SUCCESS) {
    // The queue pair stays, with a context entry again as for a CQ.
    wulk_ctx_register(WULK_CTX_QP, &QueuePair->qp_uk);
    return status;
  }
  // The pointers are copied out, the blocks freed through the copy, and the record cleared last,
  // so that a further teardown finds no queue pair to destroy.
  QpMemory memory = HeldBy(*QueuePair);
  Free(Handle, memory);
  Forget(*QueuePair);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvInitializeIwarpResources(HWX_ADAPTER_HANDLE Handle,
                                            const HWX_PE_INIT_IWARP_RESOURCES_INFO* Request,
                                            HWX_PE_IWARP_RESOURCES_INFO* Resources) {
  Enter(__func__);
  // The MAC address is required because the ARP step reads null as a request to delete: without
  // this check the build would start by removing the entry at the requested index.
  if (Request == nullptr || Resources == nullptr || Request->SourceMacAddress == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  // The allocations are tested together further down. The functions that set the defaults ignore
  // null, so a failed allocation passes through them without harm.
  auto* context = AllocateRecords<wulk_qp_host_ctx_info>(1);
  wulk_tcp_offload_info* ownTcp = nullptr;
  wulkarp_offload_info* ownIwarp = nullptr;
  if (Request->TcpOffloadInfo == nullptr) {
    ownTcp = AllocateRecords<wulk_tcp_offload_info>(1);
    _HwxDalvSetDefaultIwarpTcpOffloadInfo(ownTcp);
  }
  if (Request->IwarpOffloadInfo == nullptr) {
    ownIwarp = AllocateRecords<wulkarp_offload_info>(1);
    _HwxDalvSetDefaultIwarpOffloadInfo(ownIwarp);
  }
  // Null at this point can only mean that the default record could not be allocated.
  wulk_tcp_offload_info* tcp = Request->TcpOffloadInfo != nullptr ? Request->TcpOffloadInfo : ownTcp;
  wulkarp_offload_info* iwarp =
      Request->IwarpOffloadInfo != nullptr ? Request->IwarpOffloadInfo : ownIwarp;
  const HWX_STATUS status = context == nullptr || tcp == nullptr || iwarp == nullptr
                                ? HWX_STATUS_NOT_ENOUGH_SPACE
                                : BuildEndpoint(Handle, *Request, *Resources, *context, *tcp, *iwarp);
  // Only the records made here go; the caller's stay the caller's.
  FreeRecords(context);
  FreeRecords(ownTcp);
  FreeRecords(ownIwarp);
  return status;
}

// Undoes a build in reverse order and clears each mark once its step has succeeded. After a
// failure the cleared marks make a second call skip the finished steps and resume at the one that
// failed. It also serves for a partly built endpoint, whose missing steps left their marks 0.
HWX_STATUS _HwxDalvFreeIwarpResources(HWX_ADAPTER_HANDLE Handle,
                                      HWX_PE_IWARP_RESOURCES_INFO* Resources) {
  Enter(__func__);
  if (Resources == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HWX_PE_IWARP_RESOURCES_INFO& endpoint = *Resources;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  if (endpoint.DestinationIpv4Address != 0) {
    // Runs while the queue pair still exists, with the same addresses and ports as in the build
    // but with the add flag FALSE.
    status = _HwxDalvManageQuadHashTable(
        Handle, WULK_QHASH_TYPE_TCP_ESTABLISHED, endpoint.QueuePair.qp_uk.qp_id, 0,
        endpoint.SourceIpv4Address, endpoint.DestinationIpv4Address, endpoint.SourcePort,
        endpoint.DestinationPort, FALSE);
    if (status != HWX_STATUS_SUCCESS) return StepFailed(status, "Failed to free Quad Hash entry\n");
    endpoint.DestinationIpv4Address = 0;
    endpoint.DestinationPort = 0;
  }
  // Without a queue pair the status is still success, so a build that stopped after the completion
  // queue gets that queue destroyed as well. If the queue pair cannot be destroyed its completion
  // queue is kept, because the engine may still report into it.
  if (HasQueuePair(endpoint)) status = _HwxDalvDestroyPeQueuePair(Handle, &endpoint.QueuePair);
  if (status == HWX_STATUS_SUCCESS && HasCompletionQueue(endpoint))
    status = _HwxDalvDestroyPeCompletionQueue(Handle, &endpoint.CompletionQueue);
  // One message serves both queues; the operation name printed earlier by the failed call tells
  // which one it was.
  if (status != HWX_STATUS_SUCCESS) return StepFailed(status, "Failed to free Queue Pair\n");
  if (endpoint.SourcePort != 0) {
    status = _HwxDalvManageAcceleratedPortBitVectorTable(Handle, endpoint.SourcePort, FALSE);
    if (status != HWX_STATUS_SUCCESS) return StepFailed(status, "Failed to delete APBVT entry\n");
    endpoint.SourcePort = 0;
  }
  if (endpoint.SourceIpv4Address != 0) {
    // The delete looks at the index alone, so the MAC and the addresses are passed as null and 0.
    status = _HwxDalvManagePeIpTable(Handle, nullptr, 0, 0, 0, HWX_PE_IP_TABLE_DELETE_ENTRY,
                                     &endpoint.IpTableIndex);
    if (status != HWX_STATUS_SUCCESS)
      return StepFailed(status, "Failed to delete IP Table entry\n");
    endpoint.SourceIpv4Address = 0;
    endpoint.IpTableIndex = 0;
  }
  // The null MAC address makes this a delete of the entry at the recorded index.
  status = _HwxDalvManagePeArpTable(Handle, nullptr, endpoint.ArpTableIndex);
  if (status != HWX_STATUS_SUCCESS) return StepFailed(status, "Failed to delete ARP Table entry\n");
  std::memset(endpoint.SourceMacAddress, 0, kMacBytes);
  endpoint.ArpTableIndex = 0;
  return HWX_STATUS_SUCCESS;
}

// Works in three steps: reserve the tag index, allocate the memory, then register the memory under
// the tag with the wanted access rights. The region record is filled in only after all three have
// succeeded, so after a failure it still has its earlier contents.
HWX_STATUS _HwxDalvRegisterPeSteeringTag(HWX_ADAPTER_HANDLE Handle, wulk_sc_pd* ProtectionDomain,
                                         UINT32 STagId, UINT32 AllocationAmount,
                                         UINT16 AccessRights,
                                         HWX_PE_MEMORY_REGION_WITH_STAG* Region) {
  Enter(__func__);
  wulk_sc_dev* dev = Engine(Handle);
  if (dev == nullptr) return HWX_STATUS_QUEUE_ENABLE_FAILED;
  if (ProtectionDomain == nullptr || Region == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const UINT16 pd_id = ProtectionDomain->pd_id;
  wulk_allocate_stag_info allocation{};
  allocation.total_len = AllocationAmount;
  allocation.chunk_size = 0;
  allocation.stag_idx = STagId;
  allocation.page_size = 0;
  allocation.pd_id = pd_id;
  // The allocation asks for no local rights; the caller's AccessRights are applied by the
  // registration below.
  allocation.access_rights = 0;
  allocation.remote_access = TRUE;
  allocation.use_hmc_fcn_index = FALSE;
  allocation.hmc_fcn_index = 0;
  allocation.use_pf_rid = TRUE;
  HWX_STATUS status = Complete(dev, "alloc_stag",
                               dev->mr_ops->alloc_stag(dev, &allocation, 0, TRUE), kOpAllocateStag);
  if (status != HWX_STATUS_SUCCESS) return status;

  UINT64 physical = 0;
  UINT8* memory = AllocateDma<UINT8>(Handle, AllocationAmount, 0, &physical);
  if (memory == nullptr) {
    // The tag is already allocated at this point, so the status is set and the common failure path
    // gives it back instead of returning here.
    status = HWX_STATUS_NOT_ENOUGH_SPACE;
  } else {
    wulk_reg_ns_stag_info registration{};
    // The whole region is described by one physical base address and its length, with no page
    // list, which works because AllocateDma returns one contiguous block.
    registration.reg_addr_pa = physical;
    registration.va = memory;
    registration.total_len = AllocationAmount;
    registration.page_size = kStagPageBytes;
    registration.chunk_size = 0;
    registration.fbo = 0;
    // Offsets into the region count from 0 and not from its virtual address; the work requests
    // depend on this when they post offset 0.
    registration.addr_type = WULK_ADDR_TYPE_ZERO_BASED;
    registration.stag_idx = STagId;
    registration.access_rights = AccessRights;
    registration.pd_id = pd_id;
    registration.stag_key = 0;
    registration.use_hmc_fcn_index = FALSE;
    registration.hmc_fcn_index = 0;
    registration.use_pf_rid = TRUE;
    status = Complete(dev, "mr_reg_non_shared",
                      dev->mr_ops->mr_reg_non_shared(dev, &registration, 0, TRUE), kOpRegisterMr);
  }
  if (status != HWX_STATUS_SUCCESS) {
    // No region record names the allocated tag: it goes back to the engine
    // (a failure of that is only printed).
    FreeDma(Handle, memory);
    DeallocateStag(dev, STagId, pd_id);
    return status;
  }
  Region->VirtualAddress = memory;
  Region->PhysicalAddress = physical;
  Region->Size = AllocationAmount;
  // The pointer is stored, not a copy of the domain: posting and freeing both read pd_id through
  // it later.
  Region->ProtectionDomain = ProtectionDomain;
  Region->STagId = STagId;
  Region->AccessRights = AccessRights;
  Region->AddressType = WULK_ADDR_TYPE_ZERO_BASED;
  return HWX_STATUS_SUCCESS;
}

// The memory stays with the region until the engine confirms that the tag
// is gone: until then the engine may still write into it.
HWX_STATUS _HwxDalvFreePeSteeringTag(HWX_ADAPTER_HANDLE Handle,
                                     HWX_PE_MEMORY_REGION_WITH_STAG* Region) {
  Enter(__func__);
  wulk_sc_dev* dev = Engine(Handle);
  if (dev == nullptr) return HWX_STATUS_QUEUE_ENABLE_FAILED;
  // A freed region is all zero, so a second free of the same record stops here and does not
  // deallocate the tag again.
  if (Region == nullptr || Region->ProtectionDomain == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  const HWX_STATUS status = DeallocateStag(dev, Region->STagId, Region->ProtectionDomain->pd_id);
  if (status != HWX_STATUS_SUCCESS) return status;
  FreeDma(Handle, Region->VirtualAddress);
  *Region = {};
  return HWX_STATUS_SUCCESS;
}

// The engine reads the region after this call has returned, so the region must stay registered and
// its contents unchanged until the send's completion has been read.
HWX_STATUS _HwxDalvPostWorkRequestToIwarpSendQueue(HWX_PE_MEMORY_REGION_WITH_STAG* Region,
                                                   HWX_PE_IWARP_RESOURCES_INFO* Resources,
                                                   UINT64 WorkRequestId) {
  Enter(__func__);
  return PostRegion(Region, Resources, [WorkRequestId](wulk_qp_uk& qp, wulk_sge* sge) {
    wulk_post_sq_info info{};
    info.wr_id = WorkRequestId;
    info.op_type = kOpTypeSend;
    // A signalled request produces a completion even when it succeeds; without it the poll would
    // have nothing to report for this send.
    info.signaled = TRUE;
    info.read_fence = FALSE;
    info.op.send = wulk_post_send{sge, 1};
    qp.ops.iw_send(&qp, &info, 0, TRUE);
  });
}

HWX_STATUS _HwxDalvPostWorkRequestToIwarpReceiveQueue(HWX_PE_MEMORY_REGION_WITH_STAG* Region,
                                                      HWX_PE_IWARP_RESOURCES_INFO* Resources,
                                                      UINT64 WorkRequestId) {
  Enter(__func__);
  return PostRegion(Region, Resources, [WorkRequestId](wulk_qp_uk& qp, wulk_sge* sge) {
    // The whole region is offered as the receive buffer, so its size is the limit for the message
    // that lands in it. In iWARP a receive has to be posted before the peer's send arrives.
    wulk_post_rq_info info{WorkRequestId, sge, 1};
    qp.ops.iw_post_receive(&qp, &info);
  });
}

HWX_STATUS _HwxDalvGetWorkQueueCompletion(HWX_PE_IWARP_RESOURCES_INFO* Resources,
                                          wulk_cq_poll_info* Completion) {
  Enter(__func__);
  if (Resources == nullptr || Completion == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (!HasCompletionQueue(*Resources)) return HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW;
  wulk_cq_uk& cq = Resources->CompletionQueue.cq_uk;
  // A single look at the queue: any answer other than success becomes the same failure status and
  // is printed, so a caller polling in a loop cannot tell "nothing yet" from an error by the
  // status alone.
  return Answer(cq.ops.iw_cq_poll_completion(&cq, Completion, TRUE), "iw_cq_poll_completion");
}

// Uses none of its arguments and does not need the engine to be up. The build and the teardown
// still call it in matching pairs, so the order of their steps already has a place for an entry.
HWX_STATUS _HwxDalvManageQuadHashTable(HWX_ADAPTER_HANDLE /*Handle*/,
                                       wulk_quad_entry_type /*EntryType*/,
                                       UINT32 /*QueuePairId*/, UINT32 /*MulticastGroup*/,
                                       UINT32 /*SourceIpv4Address*/,
                                       UINT32 /*DestinationIpv4Address*/, UINT16 /*SourcePort*/,
                                       UINT16 /*DestPort*/, BOOLEAN /*AddEntry*/) {
  return HWX_STATUS_SUCCESS;
}
