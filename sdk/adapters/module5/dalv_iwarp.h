// The RDMA (iWARP) protocol engine support the diagnostics call directly:
// bringing the engine up on one VSI of a PF (the enable checks, the per-VSI
// enable and loopback bits, the control device, the control QP, the
// engine's host-memory cache with its PBLE pool, the control CQ, completion
// event queue 0 and the asynchronous event queue) and taking it down again.
// None of these functions is a dispatch slot. Every memory block the
// engine reads is written through the kernel-memory copies, so the engine
// needs the kernel support driver.
#pragma once

#include "hwx/hwxadapter.h"
#include "module5/wulk_ctrl.h"
#include "module5/wulk_type.h"
#include "module5/wulk_user_queues.h"

// The RDMA control device of the adapter (the family's PeShared record).
wulk_sc_dev* _HwxDalvPeDevice(HWX_ADAPTER_HANDLE Handle);
// Prints a failure of one RDMA control-code call with its own code ("<Call>
// returned error 0x<code> \n" at mask 0x2000000); TRUE when it succeeded.
BOOLEAN _HwxDalvPeCallSucceeded(wulk_status_code Status, const CHAR* Call);

// The whole engine: a NULL handle answers HWX_STATUS_INVALID_ADAPTER_HANDLE,
// a VSI of 384 or more 1. A failing step answers its status after its
// message; the host-memory cache is released, the objects made before it
// stay until _HwxDalvReleaseProtocolEngine.
HWX_STATUS _HwxDalvInitializeProtocolEngine(HWX_ADAPTER_HANDLE Handle, UINT16 VsiNumber,
                                            BOOLEAN IsPf);
// Destroys the event queues, the control CQ, the host-memory cache, the
// control QP and the FPM buffers, each when present; stops at a queue that
// cannot be destroyed with its status. The VSI bits stay as written.
HWX_STATUS _HwxDalvReleaseProtocolEngine(HWX_ADAPTER_HANDLE Handle);

// Bit 0 of the PF's protocol-engine control when IsPf is 1; FALSE for any
// other IsPf.
BOOLEAN _HwxDalvIsProtocolEngineEnabled(HWX_ADAPTER_HANDLE Handle, BOOLEAN IsPf);
// Read-modify-write of the VSI's control: bit 1 from IwarpEnable, bits 2, 3
// and 5 from UdaEnable (set when 1, else cleared). 1 for a VSI of 384 or
// more, the register untouched.
HWX_STATUS _HwxDalvEnableProtocolEngineForVsi(HWX_ADAPTER_HANDLE Handle, UINT16 VsiNumber,
                                              BOOLEAN IwarpEnable, BOOLEAN UdaEnable);
// Read-modify-write of the VSI's source-switch control: bit 20 from
// LoopbackEnable. LocalLoopbackEnable is not used.
HWX_STATUS _HwxDalvEnableVsiLoopback(HWX_ADAPTER_HANDLE Handle, UINT16 VsiNumber,
                                     BOOLEAN LoopbackEnable, BOOLEAN LocalLoopbackEnable);

// The control device with its FPM query and commit buffers.
HWX_STATUS _HwxDalvInitializeProtocolEngineSharedCodeDevice(HWX_ADAPTER_HANDLE Handle,
                                                           BOOLEAN IsPf);
// Frees the FPM buffers; always 0.
HWX_STATUS _HwxDalvFreeProtocolEngineSharedCodeDevice(HWX_ADAPTER_HANDLE Handle);

// Each queue's destroy answers HWX_STATUS_QUEUE_ENABLE_FAILED when it does
// not exist and HWX_STATUS_QUEUE_DISABLE_FAILED when the control code
// refuses, the queue and its memory then kept.
HWX_STATUS _HwxDalvInitializePeControlQueuePair(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxDalvDestroyPeControlQueuePair(HWX_ADAPTER_HANDLE Handle);

// The engine's host-memory cache sized for 128 QPs, every object kind with
// a count created, its static pages, the PBLE pool and one PBLE chunk taken
// from it. Any failure frees the cache before the answer.
HWX_STATUS _HwxDalvAllocateHmcForProtocolEngine(HWX_ADAPTER_HANDLE Handle);
// 1 without a cache; object deletions that fail are only printed.
HWX_STATUS _HwxDalvFreeHmcForProtocolEngine(HWX_ADAPTER_HANDLE Handle);

HWX_STATUS _HwxDalvInitializePeControlCompletionQueue(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxDalvDestroyPeControlCompletionQueuePair(HWX_ADAPTER_HANDLE Handle);
// Completion event queue 0 of 1 to 0x1FFFF elements (else 1, nothing
// changed).
HWX_STATUS _HwxDalvInitializePeControlCompletionEventQueue(HWX_ADAPTER_HANDLE Handle,
                                                          UINT32 CceqElements);
HWX_STATUS _HwxDalvDestroyPeControlCompletionEventQueue(HWX_ADAPTER_HANDLE Handle);
// The asynchronous event queue of 1 to 0x7FFFF elements (else 1, nothing
// changed).
HWX_STATUS _HwxDalvInitializePeAsynchronousEventQueue(HWX_ADAPTER_HANDLE Handle,
                                                     UINT32 AeqElements);
HWX_STATUS _HwxDalvDestroyPeAsynchronousEventQueue(HWX_ADAPTER_HANDLE Handle);

// ---------------------------------------------------------------------------
// iWARP endpoints on an engine that is up, for loopback tests: the address
// tables, protection domain, completion queue and queue pair of one
// connection endpoint, memory regions under steering tags, one-fragment work
// requests and the reading of their completions.

// What an endpoint is built from; the caller's, read only. NULL offload
// records stand for the defaults.
struct HWX_PE_INIT_IWARP_RESOURCES_INFO {
  UINT8* SourceMacAddress;  // 6 bytes
  UINT16 ArpTableIndex;
  UINT32 SourceIpv4Address;
  UINT32 DestinationIpv4Address;
  UINT16 SourcePort;
  UINT16 DestinationPort;
  UINT16 ProtectionDomainId;
  UINT32 QueuePairId;
  UINT32 CompletionQueueId;
  wulk_tcp_offload_info* TcpOffloadInfo;
  wulkarp_offload_info* IwarpOffloadInfo;
};

// An endpoint, in the caller's memory (zeroed by the caller before its first
// build). A non-zero field records that its hardware entry exists: the
// source address the local MAC entry, the destination the whole endpoint,
// the source port the APBVT port; a queue pair with a send ring and a
// completion queue with a ring exist.
struct HWX_PE_IWARP_RESOURCES_INFO {
  UINT8 SourceMacAddress[6];
  UINT32 SourceIpv4Address;
  UINT32 DestinationIpv4Address;
  UINT16 SourcePort;
  UINT16 DestinationPort;
  UINT16 ArpTableIndex;
  UINT8 IpTableIndex;
  wulk_sc_pd ProtectionDomain;
  wulk_sc_qp QueuePair;
  wulk_sc_cq CompletionQueue;
};

// A memory region registered under a steering tag.
struct HWX_PE_MEMORY_REGION_WITH_STAG {
  void* VirtualAddress;
  UINT64 PhysicalAddress;
  UINT32 Size;
  wulk_sc_pd* ProtectionDomain;
  UINT32 STagId;  // the steering tag's index (its key is 0)
  UINT16 AccessRights;
  wulk_addressing_type AddressType;
};

enum HWX_PE_IPTABLE_OPERATIONS : UINT32 {
  HWX_PE_IP_TABLE_ALLOCATE_ENTRY = 0,
  HWX_PE_IP_TABLE_ADD_ENTRY = 1,
  HWX_PE_IP_TABLE_DELETE_ENTRY = 2,
};

// The default connection records (a NULL record is ignored).
void _HwxDalvSetDefaultIwarpTcpOffloadInfo(wulk_tcp_offload_info* TcpOffloadInfo);
void _HwxDalvSetDefaultIwarpOffloadInfo(wulkarp_offload_info* IwarpOffloadInfo);

// The whole endpoint: built step by step, each step recorded so that the
// teardown can undo what a failed build left; the teardown stops at its
// first failure, leaving the rest recorded for a second one. The TCP record
// (the caller's or the defaults) gets the connection's ports, destination,
// local address (the source address) and ARP index.
HWX_STATUS _HwxDalvInitializeIwarpResources(HWX_ADAPTER_HANDLE Handle,
                                            const HWX_PE_INIT_IWARP_RESOURCES_INFO* Request,
                                            HWX_PE_IWARP_RESOURCES_INFO* Resources);
HWX_STATUS _HwxDalvFreeIwarpResources(HWX_ADAPTER_HANDLE Handle,
                                      HWX_PE_IWARP_RESOURCES_INFO* Resources);

// One ARP cache entry: added with a MAC address, deleted without one.
HWX_STATUS _HwxDalvManagePeArpTable(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress,
                                    UINT16 ArpTableIndex);
// The local MAC table: allocate an entry, add a MAC address (qualified by an
// IPv4 or a whole IPv6 address) in a new entry, or delete an entry.
HWX_STATUS _HwxDalvManagePeIpTable(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress,
                                   UINT32 Ipv4Address, UINT64 Ipv6AddressHi,
                                   UINT64 Ipv6AddressLo, HWX_PE_IPTABLE_OPERATIONS Operation,
                                   UINT8* EntryIndex);
HWX_STATUS _HwxDalvAllocatePeIpTableEntry(HWX_ADAPTER_HANDLE Handle, UINT8* EntryIndex);
HWX_STATUS _HwxDalvManageAcceleratedPortBitVectorTable(HWX_ADAPTER_HANDLE Handle,
                                                       UINT16 LocalPort, BOOLEAN AddPort);
// A protection domain lives in software only.
HWX_STATUS _HwxDalvCreateProtectionDomain(HWX_ADAPTER_HANDLE Handle, UINT16 PdId,
                                          wulk_sc_pd* ProtectionDomain);

HWX_STATUS _HwxDalvInitializePeCompletionQueue(HWX_ADAPTER_HANDLE Handle,
                                               UINT32 CompletionQueueId,
                                               wulk_sc_cq* CompletionQueue);
HWX_STATUS _HwxDalvDestroyPeCompletionQueue(HWX_ADAPTER_HANDLE Handle,
                                            wulk_sc_cq* CompletionQueue);
HWX_STATUS _HwxDalvInitializePeQueuePair(HWX_ADAPTER_HANDLE Handle,
                                         wulk_sc_pd* ProtectionDomain,
                                         wulk_qp_host_ctx_info* HostContextInfo,
                                         UINT32 QueuePairId, wulk_sc_qp* QueuePair);
HWX_STATUS _HwxDalvDestroyPeQueuePair(HWX_ADAPTER_HANDLE Handle, wulk_sc_qp* QueuePair);

// A region of AllocationAmount bytes of DMA memory under steering tag
// STagId in the domain; freeing it deregisters the tag first and keeps the
// region when the engine does not confirm.
HWX_STATUS _HwxDalvRegisterPeSteeringTag(HWX_ADAPTER_HANDLE Handle, wulk_sc_pd* ProtectionDomain,
                                         UINT32 STagId, UINT32 AllocationAmount,
                                         UINT16 AccessRights,
                                         HWX_PE_MEMORY_REGION_WITH_STAG* Region);
HWX_STATUS _HwxDalvFreePeSteeringTag(HWX_ADAPTER_HANDLE Handle,
                                     HWX_PE_MEMORY_REGION_WITH_STAG* Region);

// One signalled send of the whole region, or one receive into it; the
// answer tells only of the arguments and the domains.
HWX_STATUS _HwxDalvPostWorkRequestToIwarpSendQueue(HWX_PE_MEMORY_REGION_WITH_STAG* Region,
                                                   HWX_PE_IWARP_RESOURCES_INFO* Resources,
                                                   UINT64 WorkRequestId);
HWX_STATUS _HwxDalvPostWorkRequestToIwarpReceiveQueue(HWX_PE_MEMORY_REGION_WITH_STAG* Region,
                                                      HWX_PE_IWARP_RESOURCES_INFO* Resources,
                                                      UINT64 WorkRequestId);
// Reads the endpoint's next completion, without waiting for one.
HWX_STATUS _HwxDalvGetWorkQueueCompletion(HWX_PE_IWARP_RESOURCES_INFO* Resources,
                                          wulk_cq_poll_info* Completion);

// Accepts a quad-hash request and answers 0: the engine's loopback finds its
// peer by address, so no entry is programmed.
HWX_STATUS _HwxDalvManageQuadHashTable(HWX_ADAPTER_HANDLE Handle, wulk_quad_entry_type EntryType,
                                       UINT32 QueuePairId, UINT32 MulticastGroup,
                                       UINT32 SourceIpv4Address, UINT32 DestinationIpv4Address,
                                       UINT16 SourcePort, UINT16 DestPort, BOOLEAN AddEntry);
