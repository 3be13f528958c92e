// The 40G family's virtual functions: queue slices of the PF, the VF admin
// queue on the PF's per-VF registers and the messages between PF and VF.
#include "module5/dalv_vf.h"

#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxos.h"
#include "hwxdiax_i.h"
#include "module5/dalv_adminq.h"
#include "module5/dalv_aq_general.h"
#include "module5/dalv_aq_switch.h"
#include "module5/dalv_binding.h"
#include "module5/dalv_devices.h"
#include "module5/dalv_i.h"
#include "module5/dalv_regs.h"

namespace {

constexpr UINT32 kAreaVf = HWX_DEBUG_MASK_ADAPTER_ATTACH;
// The VF admin queue's entries at creation and its buffers' size.
constexpr UINT32 kCreationAqEntries = 100;
constexpr UINT16 kAqBufferBytes = 4096;
// The entry count a length register holds.
constexpr UINT32 kAqLengthMask = 0x3FF;
// Firmware's VSI connection type of a VF's VSI, and the filter's flags: a
// perfect match with the VLAN ignored. The removal names the element with
// the flags it was added with; firmware matches the VLAN-ignored bit, so a
// removal as a plain perfect match would name no element.
constexpr UINT8 kVfConnectionType = 1;
constexpr UINT16 kFilterFlags = 5;
// The virtual-channel opcode of the messages between PF and VF.
constexpr UINT32 kVirtualChannelOpcode = 1;
// The receive loops: tries, and the wait between them.
constexpr UINT32 kReceiveTries = 10;
constexpr UINT32 kReceiveWaitMs = 10;
constexpr HwxPollTiming kReceiveTiming{kReceiveTries, _HwxMilliseconds(kReceiveWaitMs),
                                       HwxPollOrder::kWaitBetween};

// The cast holds only for handles made by _HwxDalvVfInitializeAdapter, which stores this record
// type in VfAdapterInterface. The result may be dereferenced only after that store, so the
// creation fills and attaches the record before it calls anything that goes through here.
HWX_DALV_VF_INTERFACE* Vf(HWX_VF_ADAPTER_HANDLE vf) {
  return static_cast<HWX_DALV_VF_INTERFACE*>(vf->VfAdapterInterface);
}
HWX_DALV_INTERFACE* Pf(HWX_VF_ADAPTER_HANDLE vf) { return _HwxDalvInterface(vf->PfHandle); }
// The VSI, filter and delete commands for a VF are sent with this PF record, not with the VF's own
// Shared record. The VF's record serves only to set up and shut down the VF admin queue's rings.
dalv_hw* PfHw(HWX_VF_ADAPTER_HANDLE vf) { return _HwxDalvHw(vf->PfHandle); }

// The text is passed as an argument of "%s", so a percent sign in a message is printed and not
// read as a format. Messages with a queue number call HwxMaskedDebugPrint directly.
void Trace(const CHAR* message) { HwxMaskedDebugPrint(kAreaVf, "%s", message); }

// The PF's transmit or receive queue count.
UINT32 PfQueues(HWX_VF_ADAPTER_HANDLE vf, bool transmit) {
  return transmit ? Pf(vf)->NumberOfTxQueues : Pf(vf)->NumberOfRxQueues;
}

// The VF's hardware record: the PF's register window reached through the
// PF's handle (the family's binding finds registers, DMA memory and delays
// through it), the VF's identity, the queue down.
void FillShared(dalv_hw& shared, HWX_ADAPTER_HANDLE pfHandle) {
  const dalv_hw& pf = *_HwxDalvHw(pfHandle);
  // Everything not set below stays zero. In particular both rings' count is 0, which
  // InitializeRing and ShutdownRing read as "down".
  shared = dalv_hw{};
  shared.hw_addr = pf.hw_addr;
  shared.back = pfHandle;
  shared.adapter_stopped = TRUE;
  shared.device_id = dalv_vf_device_id;
  shared.vendor_id = pf.vendor_id;
  shared.phy.get_link_info = TRUE;
  shared.debug_mask = 0xFFFFFFFF;
  shared.mac.type = DALV_MAC_VF;
  shared.aq.arq_buf_size = kAqBufferBytes;
  shared.aq.asq_buf_size = kAqBufferBytes;
}

// Frees the records a creation made; the generic wrapper keeps no handle to
// them after a failure.
HWX_STATUS Abandon(HWX_VF_ADAPTER_STRUCTURE* record, HWX_STATUS status) {
  // The admin queue's ring memory is recorded inside the interface, so it has to be released
  // before the interface is freed. The shutdown also works when the queue was never set up,
  // because a ring with count 0 is skipped.
  if (record->VfAdapterInterface != nullptr) {
    _HwxDalvVfShutdownAdminQ(record);
    _HwxFreeMemory(record->VfAdapterInterface, __FILE__, __LINE__);
  }
  _HwxFreeMemory(record, __FILE__, __LINE__);
  return status;
}

// A slice's allocation: the slice recorded, then each queue of it through
// the generic wrapper; the last queue's status.
template <bool Transmit>
HWX_STATUS AllocateSlice(HWX_VF_ADAPTER_HANDLE handle, UINT32 queueCount, void* customData,
                         const CHAR* refusal) {
  // Transmit and receive share this body and the same slice fields. A later call for the other
  // direction overwrites the slice, so both directions have to ask for the same count if both are
  // to be released in full.
  HWX_DALV_VF_INTERFACE* vf = Vf(handle);
  // Computed in 64 bits because the product of two 32-bit values could wrap and pass the check
  // below as a small number. With 2 queues for VfId 3 the slice starts at 2 x 3 + 1 = 7 and covers
  // queues 7 and 8; the + 1 keeps queue 0 out of every slice.
  const UINT64 first = UINT64{queueCount} * vf->VfId + 1;
  vf->NumberOfQueuePairs = queueCount;
  vf->FirstQueuePair = static_cast<UINT32>(first);
  vf->CurrentQueuePair = vf->FirstQueuePair;
  // The sum is one past the slice's last queue and must stay below the PF's count. With 1 queue
  // for VfId 3 it is 4 + 1 = 5, so the PF needs at least 6 queues in this direction. Passing the
  // check also proves that the 32-bit casts above lost nothing.
  if (queueCount == 0 || first + queueCount >= PfQueues(handle, Transmit)) {
    Trace(refusal);
    return HWX_STATUS_INITIALIZATION_FAILED;
  }
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // The bound cannot wrap in 32 bits, since the check above has placed it below the PF's 32-bit
  // queue count. The queue numbers handed on are the PF's own, not positions within the slice.
  for (UINT32 queue = vf->FirstQueuePair; queue < vf->FirstQueuePair + queueCount; ++queue)
    status = Transmit ? _HwxVfAllocateTransmitResourcesPerQueue(handle, 0, customData, queue)
                      : _HwxVfAllocateReceiveResourcesPerQueue(handle, 0, customData, queue);
  return status;
}

// Whether the slice lies below the PF's queue count, as its release asks.
bool SliceFits(HWX_VF_ADAPTER_HANDLE handle, bool transmit) {
  // The same limit as in AllocateSlice, but measured from CurrentQueuePair, which the allocation
  // sets to the slice's first queue. An empty slice can pass here; the release functions then
  // answer with their initial failure status because their loop does not run.
  const HWX_DALV_VF_INTERFACE* vf = Vf(handle);
  return UINT64{vf->NumberOfQueuePairs} + vf->CurrentQueuePair < PfQueues(handle, transmit);
}

// Shared by the transmit and receive getters, as a VF has one current queue pair for both. On a
// refusal *Queue is left unwritten, so the caller must look at the status first.
HWX_STATUS CurrentQueue(HWX_VF_ADAPTER_HANDLE handle, UINT32* queue, const CHAR* refusal) {
  const HWX_DALV_VF_INTERFACE* vf = Vf(handle);
  // One past the slice's last queue, in 64 bits so that the sum cannot wrap. A slice of 2 queues
  // from 7 has end 9, which accepts 7 and 8.
  const UINT64 end = UINT64{vf->FirstQueuePair} + vf->NumberOfQueuePairs;
  if (vf->NumberOfQueuePairs == 0 || vf->CurrentQueuePair < vf->FirstQueuePair ||
      vf->CurrentQueuePair >= end) {
    Trace(refusal);
    return HWX_STATUS_RESOURCE_UNAVAILABLE;
  }
  *queue = vf->CurrentQueuePair;
  return HWX_STATUS_SUCCESS;
}

// The ring's registers for VF v, from the PF's per-VF set.
void RecordRegisters(dalv_hw& hw, UINT32 vfId) {
  // The named register set belongs to VF 0 and each further VF lies one stride higher, so VF 3
  // uses every address plus three strides. Only the offsets are stored here; no register is
  // touched.
  const UINT32 shift = DALV_PF_VF_AQ_STRIDE * vfId;
  const dalv_aq_register_set& set = DALV_PF_VF_AQ_REGS;
  dalv_adminq_ring& asq = hw.aq.asq;
  dalv_adminq_ring& arq = hw.aq.arq;
  asq.bal = set.asq_bal + shift;
  asq.bah = set.asq_bah + shift;
  asq.len = set.asq_len + shift;
  asq.head = set.asq_head + shift;
  asq.tail = set.asq_tail + shift;
  arq.bal = set.arq_bal + shift;
  arq.bah = set.arq_bah + shift;
  arq.len = set.arq_len + shift;
  arq.head = set.arq_head + shift;
  arq.tail = set.arq_tail + shift;
}

// One queue of the VF admin queue: its ring and buffers, then its base and
// length registers.
struct RingSteps {
  dalv_adminq_ring dalv_adminq_info::*ring;
  UINT16 dalv_adminq_info::*entries;
  UINT16 dalv_adminq_info::*bufferBytes;
  // The allocation steps run in the order ring, then buffers, and the release steps in the reverse
  // order. Both work on the whole hardware record and find their own ring in it.
  dalv_status_code (*allocateRing)(dalv_hw*);
  dalv_status_code (*allocateBuffers)(dalv_hw*);
  void (*freeRing)(dalv_hw*);
  void (*freeBuffers)(dalv_hw*);
};
constexpr RingSteps kSendRing = {&dalv_adminq_info::asq,          &dalv_adminq_info::num_asq_entries,
                                 &dalv_adminq_info::asq_buf_size, dalv_alloc_adminq_asq_ring,
                                 dalv_alloc_asq_bufs,             dalv_free_adminq_asq,
                                 dalv_free_asq_bufs};
constexpr RingSteps kReceiveRing = {&dalv_adminq_info::arq,          &dalv_adminq_info::num_arq_entries,
                                    &dalv_adminq_info::arq_buf_size, dalv_alloc_adminq_arq_ring,
                                    dalv_alloc_arq_bufs,             dalv_free_adminq_arq,
                                    dalv_free_arq_bufs};

// Needs the entry count, the buffer size and the register offsets in the record beforehand;
// _HwxDalvVfInitializeAdminQ stores the counts and offsets, and FillShared the buffer sizes.
HWX_STATUS InitializeRing(dalv_hw& hw, const RingSteps& steps) {
  dalv_adminq_ring& ring = hw.aq.*steps.ring;
  const UINT16 entries = hw.aq.*steps.entries;
  // A count other than 0 means the ring is up. Allocating again would overwrite the only record of
  // the memory it holds, so a rebuild has to go through ShutdownRing first.
  if (ring.count != 0 || entries == 0 || hw.aq.*steps.bufferBytes == 0)
    return HWX_STATUS_INITIALIZATION_FAILED;
  // A rebuilt ring starts on new memory, so positions left from an earlier life would point at the
  // wrong entries.
  ring.next_to_use = 0;
  ring.next_to_clean = 0;
  if (steps.allocateRing(&hw) != DALV_SUCCESS) return HWX_STATUS_INITIALIZATION_FAILED;
  if (steps.allocateBuffers(&hw) != DALV_SUCCESS) {
    // The count is still 0 here, so a later ShutdownRing would pass this ring over. The descriptor
    // memory therefore has to be given back on the spot.
    steps.freeRing(&hw);
    return HWX_STATUS_INITIALIZATION_FAILED;
  }
  // Counted only once its memory is there, so that a shutdown frees only
  // what exists.
  ring.count = entries;
  // The 64-bit DMA address is split over two 32-bit registers. An address of 0x123456000 puts 0x1
  // into the high register and 0x23456000 into the low one.
  dalv_wr32(&hw, ring.bah, static_cast<UINT32>(ring.desc_buf.pa >> 32));
  dalv_wr32(&hw, ring.bal, static_cast<UINT32>(ring.desc_buf.pa));
  // Written last, because the enable bit in this register hands the ring to the hardware, which
  // must find the base address already in place. The entry count shares the register, which is why
  // it may not exceed kAqLengthMask.
  dalv_wr32(&hw, ring.len, entries | DALV_AQ_LEN_ENABLE);
  return HWX_STATUS_SUCCESS;
}

void ShutdownRing(dalv_hw& hw, const RingSteps& steps) {
  dalv_adminq_ring& ring = hw.aq.*steps.ring;
  // Makes a shutdown harmless for a ring that never came up or is already down, so callers need
  // not track each ring's state.
  if (ring.count == 0) return;
  // Clearing the register takes the enable bit away before the memory is freed. In the other order
  // the hardware could still use descriptors and buffers that no longer belong to the ring.
  dalv_wr32(&hw, ring.len, 0);
  ring.count = 0;
  steps.freeBuffers(&hw);
  steps.freeRing(&hw);
}

}  // namespace

// ---------------------------------------------------------------------------
// Life cycle.

HWX_STATUS _HwxDalvVfInitializeAdapter(HWX_ADAPTER_HANDLE PfHandle, UINT32 VfId,
                                       HWX_VF_ADAPTER_HANDLE* VfHandle, UINT32 InitFlags) {
  auto* record = static_cast<HWX_VF_ADAPTER_STRUCTURE*>(
      _HwxAllocateMemory(sizeof(HWX_VF_ADAPTER_STRUCTURE), __FILE__, __LINE__));
  if (record == nullptr) {
    Trace("_HwxDalv_VfInitializeAdapter: Unable to allocate memory for VF adapter");
    return HWX_STATUS_NOT_ENOUGH_SPACE;
  }
  *record = HWX_VF_ADAPTER_STRUCTURE{};
  // Set before anything else is tried, because Pf and PfHw find the PF through this field.
  record->PfHandle = PfHandle;
  *VfHandle = record;

  auto* vf = static_cast<HWX_DALV_VF_INTERFACE*>(
      _HwxAllocateMemory(sizeof(HWX_DALV_VF_INTERFACE), __FILE__, __LINE__));
  if (vf == nullptr) {
    Trace("_HwxDalv_VfInitializeAdapter: Unable to allocate memory for VF interface");
    // The interface pointer in the fresh record is still null, so Abandon frees the record alone.
    return Abandon(record, HWX_STATUS_NOT_ENOUGH_SPACE);
  }
  *vf = HWX_DALV_VF_INTERFACE{};
  FillShared(vf->Shared, PfHandle);
  vf->VfId = VfId;
  // Attached only once it is filled. From here on Abandon also shuts the admin queue down and
  // frees the interface, and the calls below can reach it through the handle.
  record->VfAdapterInterface = vf;

  HWX_DALV_INTERFACE* pf = _HwxDalvInterface(PfHandle);
  HWX_STATUS aqStatus = HWX_STATUS_SUCCESS;
  // The status is not answered at once. It matters only if the VEB is refused, where it takes
  // precedence over the general failure code.
  if (InitFlags != 0 && pf->IsFwEnabled) aqStatus = _HwxDalvVfInitializeAdminQ(record, kCreationAqEntries);

  // The flag and the VEB belong to the PF, so the first VF to get here creates the VEB and later
  // ones reuse it. This has to come before the transmit slice, whose VSIs name VebCtx.seid as
  // their uplink.
  if (!pf->IsVebEnabled) {
    dalv_hw* pfHw = _HwxDalvHw(PfHandle);
    const dalv_status_code code =
        dalv_aq_add_veb(pfHw, pf->VsiCtx.uplink_seid, static_cast<UINT16>(pf->VsiSeid), 0,
                        static_cast<BOOLEAN>(pfHw->pf_id), &pf->VebCtx.seid, FALSE, nullptr);
    if (code != DALV_SUCCESS) {
      Trace("_HwxDalv_VfInitializeAdapter: VEB enablement failed\n");
      // A VF without its VEB has no queues: never a success.
      return Abandon(record, aqStatus != HWX_STATUS_SUCCESS ? aqStatus
                                                            : HWX_STATUS_INITIALIZATION_FAILED);
    }
    // Set only after firmware accepted the VEB, so that after a refusal the next VF creation tries
    // again.
    pf->IsVebEnabled = TRUE;
  }

  // The generic wrapper leads back to this family's slice allocation. With 1 queue, VfId 0 gets PF
  // queue 1 and VfId 3 gets PF queue 4.
  HWX_STATUS status = _HwxVfAllocateTransmitResources(record, 1, nullptr);
  if (status != HWX_STATUS_SUCCESS) {
    Trace("_HwxDalvVfInitializeAdapter: Failed to allocate TX resources.\n");
    return Abandon(record, status);
  }
  // The same count as for transmit, so the slice fields are written again with the same values and
  // describe both directions.
  status = _HwxVfAllocateReceiveResources(record, 1, nullptr);
  if (status != HWX_STATUS_SUCCESS) {
    Trace("_HwxDalvVfInitializeAdapter: Failed to allocate RX resources.\n");
    return Abandon(record, status);
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvVfReleaseAdapter(HWX_VF_ADAPTER_HANDLE VfHandle) {
  Vf(VfHandle)->Shared.adapter_stopped = TRUE;
  // The queues go first because their release reads the slice and the VSI from the interface freed
  // below. Their statuses are not part of the answer.
  _HwxVfFreeTransmitResources(VfHandle);
  _HwxVfFreeReceiveResources(VfHandle);
  const HWX_STATUS status = _HwxDalvVfShutdownAdminQ(VfHandle);
  if (status != HWX_STATUS_SUCCESS) Trace("Failed to shutdown admin queue for Virtual Function\n");
  // The interface is freed before the record because the record holds the only pointer to it here.
  // Afterwards the handle must not be used again.
  _HwxFreeMemory(VfHandle->VfAdapterInterface, __FILE__, __LINE__);
  _HwxFreeMemory(VfHandle, __FILE__, __LINE__);
  return status;
}

HWX_STATUS _HwxDalvVfReset(HWX_VF_ADAPTER_HANDLE) { return HWX_STATUS_NOT_IMPLEMENTED; }

// ---------------------------------------------------------------------------
// Queue slices.

HWX_STATUS _HwxDalvVfAllocateTransmitResources(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32 QueueCount,
                                               void* CustomData) {
  return AllocateSlice<true>(
      VfHandle, QueueCount, CustomData,
      "_HwxDalvVfAllocateTransmitResources: invalid number of LQPs to allocate\n");
}

HWX_STATUS _HwxDalvVfAllocateReceiveResources(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32 QueueCount,
                                              void* CustomData) {
  return AllocateSlice<false>(
      VfHandle, QueueCount, CustomData,
      "_HwxDalvVfAllocateReceiveResources: invalid number of LQPs to allocate\n");
}

// Builds the path from the switch to the queue step by step: the VSI under the VEB, the filter on
// that VSI, then the queue itself. The unnamed parameters, an amount and the custom data, are not
// used.
HWX_STATUS _HwxDalvVfAllocateTransmitResourcesPerQueue(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32,
                                                       void*, UINT32 Queue) {
  HWX_DALV_VF_INTERFACE* vf = Vf(VfHandle);
  dalv_hw* pfHw = PfHw(VfHandle);
  dalv_vsi_context& vsi = vf->VsiCtx;
  // Cleared so that no field of an earlier queue's VSI goes to firmware with the new request.
  vsi = dalv_vsi_context{};
  vsi.pf_num = vf->Shared.pf_id;
  vsi.vf_num = static_cast<UINT8>(vf->VfId);
  vsi.connection_type = kVfConnectionType;
  // Read from the PF's record, where the creation of the VEB stored it. The VEB must therefore
  // exist before a transmit queue is allocated.
  vsi.uplink_seid = Pf(VfHandle)->VebCtx.seid;
  // On success the context also receives the new VSI's seid, which the filter below and the later
  // release both use to name the VSI.
  if (dalv_aq_add_vsi(pfHw, &vsi, nullptr) != DALV_SUCCESS) {
    Trace("_HwxDalvVfAllocateTransmitResourcesPerQueue: VSI enablement failed\n");
    return HWX_STATUS_INITIALIZATION_FAILED;
  }
  dalv_aqc_add_macvlan_element_data filter{};
  for (size_t byte = 0; byte < sizeof filter.mac_addr; ++byte)
    filter.mac_addr[byte] = VfHandle->MacAddress[byte];
  filter.flags = kFilterFlags;
  // The PF's queue number, the same one that is enabled below, not the position within the VF's
  // slice.
  filter.queue_number = static_cast<UINT16>(Queue);
  if (dalv_aq_add_macvlan(pfHw, vsi.seid, &filter, 1, nullptr) != DALV_SUCCESS)
    Trace("_HwxDalvVfAllocateTransmitResourcesPerQueue: failed to add MAC/VLAN pair\n");
  if (_HwxVfEnableQueue(VfHandle, Queue, HWX_TX_QUEUE) != HWX_STATUS_SUCCESS) {
    Trace("_HwxDalvVfAllocateTransmitResourcesPerQueue: failed to enable queue");
    return HWX_STATUS_INITIALIZATION_FAILED;
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvVfAllocateReceiveResourcesPerQueue(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32,
                                                      void*, UINT32 Queue) {
  // The VSI and the filter are made by the transmit side, so a receive queue needs nothing but the
  // enable.
  return _HwxVfEnableQueue(VfHandle, Queue, HWX_RX_QUEUE);
}

HWX_STATUS _HwxDalvVfFreeTransmitResources(HWX_VF_ADAPTER_HANDLE VfHandle) {
  if (!SliceFits(VfHandle, true)) {
    Trace("_HwxDalvVfFreeTransmitResources: invalid number of LQPs to free\n");
    return HWX_STATUS_INITIALIZATION_FAILED;
  }
  const HWX_DALV_VF_INTERFACE* vf = Vf(VfHandle);
  // Stays the answer when the slice is empty and the loop does not run, so that releasing nothing
  // is not reported as a success.
  HWX_STATUS status = HWX_STATUS_INITIALIZATION_FAILED;
  for (UINT32 queue = vf->FirstQueuePair; queue < vf->FirstQueuePair + vf->NumberOfQueuePairs;
       ++queue)
    status = _HwxVfFreeTransmitResourcesPerQueue(VfHandle, queue);
  return status;
}

HWX_STATUS _HwxDalvVfFreeReceiveResources(HWX_VF_ADAPTER_HANDLE VfHandle) {
  if (!SliceFits(VfHandle, false)) return HWX_STATUS_INITIALIZATION_FAILED;
  const HWX_DALV_VF_INTERFACE* vf = Vf(VfHandle);
  HWX_STATUS status = HWX_STATUS_INITIALIZATION_FAILED;
  for (UINT32 queue = vf->FirstQueuePair; queue < vf->FirstQueuePair + vf->NumberOfQueuePairs;
       ++queue) {
    status = _HwxVfFreeReceiveResourcesPerQueue(VfHandle, queue);
    // A queue that fails is traced with its number and the loop goes on, so the remaining queues
    // are still disabled. Only the last queue's status reaches the caller, which makes the trace
    // the one sign of an earlier failure.
    if (status != HWX_STATUS_SUCCESS)
      HwxMaskedDebugPrint(kAreaVf, "_HwxDalvVfFreeReceiveResources: Failed to free RX Queue #%u\n",
                          queue);
  }
  return status;
}

// Takes down what the allocation built, the queue first, then the filter, then the VSI. The seid
// in VsiCtx must still be the one the allocation stored.
HWX_STATUS _HwxDalvVfFreeTransmitResourcesPerQueue(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32 Queue) {
  HWX_STATUS status = _HwxVfDisableQueue(VfHandle, Queue, HWX_TX_QUEUE);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kAreaVf,
                        "_HwxDalvVfFreeTransmitResourcesPerQueue: Failed to disable queue %u\n",
                        Queue);
    // Leaves before the filter and the VSI are touched, so a queue that may still be running keeps
    // the VSI it is attached to.
    return status;
  }
  dalv_hw* pfHw = PfHw(VfHandle);
  dalv_vsi_context& vsi = Vf(VfHandle)->VsiCtx;
  dalv_aqc_remove_macvlan_element_data filter{};
  // The address is read from the handle again, so it has to be the same one the filter was added
  // with for the element to match.
  for (size_t byte = 0; byte < sizeof filter.mac_addr; ++byte)
    filter.mac_addr[byte] = VfHandle->MacAddress[byte];
  filter.flags = static_cast<UINT8>(kFilterFlags);
  if (dalv_aq_remove_macvlan(pfHw, vsi.seid, &filter, 1, nullptr) != DALV_SUCCESS) {
    Trace("_HwxDalvVfFreeTransmitResourcesPerQueue: failed to remove MAC/VLAN filter.\n");
    // Remembered rather than returned, so that the VSI is still deleted. If that deletion
    // succeeds, this failure is what the caller gets.
    status = HWX_STATUS_INITIALIZATION_FAILED;
  }
  if (dalv_aq_delete_element(pfHw, vsi.seid, nullptr) != DALV_SUCCESS) {
    Trace("_HwxDalvVfFreeTransmitResourcesPerQueue: failed to delete VSI.\n");
    // Returns before the context is cleared, so the seid of the VSI that still exists is kept.
    return HWX_STATUS_INITIALIZATION_FAILED;
  }
  // The seid is no longer valid once the VSI is deleted; clearing it keeps a later call from
  // naming the old VSI.
  vsi = dalv_vsi_context{};
  return status;
}

HWX_STATUS _HwxDalvVfFreeReceiveResourcesPerQueue(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32 Queue) {
  return _HwxVfDisableQueue(VfHandle, Queue, HWX_RX_QUEUE);
}

HWX_STATUS _HwxDalvVfEnableQueue(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32 Queue,
                                 HWX_QUEUE_TYPE QueueType) {
  // No translation is needed, because a VF's queue numbers are already those of the PF.
  return _HwxEnableQueue(VfHandle->PfHandle, Queue, QueueType);
}

HWX_STATUS _HwxDalvVfDisableQueue(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32 Queue,
                                  HWX_QUEUE_TYPE QueueType) {
  return _HwxDisableQueue(VfHandle->PfHandle, Queue, QueueType);
}

HWX_STATUS _HwxDalvVfGetCurrentTxQueue(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32* Queue) {
  return CurrentQueue(VfHandle, Queue, "_HwxDalvVfGetCurrentTxQueue: current queue invalid. ");
}

HWX_STATUS _HwxDalvVfGetCurrentRxQueue(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32* Queue) {
  return CurrentQueue(VfHandle, Queue, "_HwxDalvVfGetCurrentRxQueue: current queue invalid. ");
}

// ---------------------------------------------------------------------------
// The VF admin queue.

HWX_STATUS _HwxDalvVfInitializeAdminQ(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32 AqSize) {
  HWX_DALV_VF_INTERFACE* vf = Vf(VfHandle);
  dalv_adminq_info& aq = vf->Shared.aq;
  if (vf->IsAqEnabled) {
    // A request for the size already in use is turned down without touching the running rings.
    if (AqSize == aq.num_asq_entries) return HWX_STATUS_ADMIN_QUEUE_INIT_FAILED;
    // Comes before the new entry counts are stored, so the old rings are released while the record
    // still describes them. It also returns both ring counts to 0, without which InitializeRing
    // would refuse the rebuild.
    _HwxDalvVfShutdownAdminQ(VfHandle);
    vf->IsAqEnabled = FALSE;
  }
  if (AqSize == 0 || AqSize > kAqLengthMask || aq.asq_buf_size == 0 || aq.arq_buf_size == 0)
    return HWX_STATUS_ADMIN_QUEUE_INIT_FAILED;
  // The cast loses nothing, since the size was checked to be from 1 to 1,023.
  aq.num_asq_entries = static_cast<UINT16>(AqSize);
  aq.num_arq_entries = static_cast<UINT16>(AqSize);
  // InitializeRing writes to these offsets, so they must be in the record before either ring is
  // started.
  RecordRegisters(vf->Shared, vf->VfId);
  _HwxDalvVfInitializeAdminSendQ(VfHandle);
  _HwxDalvVfInitializeAdminReceiveQ(VfHandle);
  vf->IsAqEnabled = TRUE;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvVfInitializeAdminSendQ(HWX_VF_ADAPTER_HANDLE VfHandle) {
  return InitializeRing(Vf(VfHandle)->Shared, kSendRing);
}

HWX_STATUS _HwxDalvVfInitializeAdminReceiveQ(HWX_VF_ADAPTER_HANDLE VfHandle) {
  return InitializeRing(Vf(VfHandle)->Shared, kReceiveRing);
}

HWX_STATUS _HwxDalvVfShutdownAdminQ(HWX_VF_ADAPTER_HANDLE VfHandle) {
  // May be called more than once, since ShutdownRing passes over a ring that is down. IsAqEnabled
  // is left alone: the rebuild clears it itself, and the creation's failure path and the release
  // free the interface right afterwards.
  dalv_hw& hw = Vf(VfHandle)->Shared;
  ShutdownRing(hw, kSendRing);
  ShutdownRing(hw, kReceiveRing);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvVfClearSendAdminQ(HWX_VF_ADAPTER_HANDLE) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxDalvVfSendAdminQCmd(HWX_VF_ADAPTER_HANDLE, UINT8*, UINT32, UINT8*, UINT32,
                                   BOOLEAN) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _HwxDalvVfReceiveAdminQCmd(HWX_VF_ADAPTER_HANDLE, UINT8*, UINT32, UINT8*, UINT32,
                                      UINT32*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

// ---------------------------------------------------------------------------
// Messages.

HWX_STATUS _HwxDalvVfSendMessageToVf(HWX_ADAPTER_HANDLE PfHandle, UINT32 VfNumber,
                                     UINT8* MessageBuffer, UINT16 MessageLength) {
  dalv_asq_cmd_details details{};
  // With an asynchronous command a success says only that it was queued, not that the VF has
  // received the message.
  details.async = TRUE;
  const dalv_status_code code =
      dalv_aq_send_msg_to_vf(_HwxDalvHw(PfHandle), static_cast<UINT16>(VfNumber),
                             kVirtualChannelOpcode, 0, MessageBuffer, MessageLength, &details);
  if (code == DALV_SUCCESS) return HWX_STATUS_SUCCESS;
  Trace("Failed to send Admin Queue command from VF to PF\n");
  return code == DALV_ERR_ADMIN_QUEUE_TIMEOUT ? HWX_STATUS_ADMIN_QUEUE_TIMEOUT
                                              : HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
}

HWX_STATUS _HwxDalvVfReceiveMessageFromVf(HWX_ADAPTER_HANDLE PfHandle, UINT8* MessageBuffer,
                                          UINT16* MessageLength) {
  // The length is read as the buffer's size on every try, so the check must come before the loop.
  if (MessageLength == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  dalv_aq_desc desc{};
  const bool received = _HwxPollFor(kReceiveTiming, [&] {
    // Cleared on each try so that the opcode of an earlier event cannot be taken for that of the
    // present one.
    desc = {};
    // *MessageLength is still the caller's buffer size on every try, because it is overwritten
    // only after the loop. Events with another opcode are received into the same buffer, so its
    // contents count only once the loop has found a message.
    status = hwxdev::HwxReceiveAdminQCmd(PfHandle, reinterpret_cast<UINT8*>(&desc), sizeof desc,
                                 MessageBuffer, *MessageLength, nullptr);
    // Both conditions are needed: the PF's queue also delivers events that are not VF messages,
    // and cookie_high tells them apart.
    return status == HWX_STATUS_SUCCESS && desc.cookie_high == kVirtualChannelOpcode;
  });
  if (!received) return status;
  const UINT16 length = desc.datalen;
  // Compared before *MessageLength is replaced. With a 64-byte buffer a 64-byte message fits,
  // while one of 100 bytes answers HWX_STATUS_NOT_ENOUGH_SPACE and leaves 100 in *MessageLength.
  const bool fits = length <= *MessageLength;
  *MessageLength = length;
  return fits ? HWX_STATUS_SUCCESS : HWX_STATUS_NOT_ENOUGH_SPACE;
}

HWX_STATUS _HwxDalvVfSendMessageToPf(HWX_VF_ADAPTER_HANDLE, UINT8*, UINT16) {
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvVfReceiveMessageFromPf(HWX_VF_ADAPTER_HANDLE VfHandle, UINT8* MessageBuffer,
                                          UINT16* MessageLength) {
  UINT8 descriptor[sizeof(dalv_aq_desc)] = {};
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // The poll's own result is not needed, since status already holds the last try's answer. The
  // receive it calls answers HWX_STATUS_NOT_IMPLEMENTED each time, so the loop runs through all
  // its tries before returning that.
  _HwxPollFor(kReceiveTiming, [&] {
    // A null MessageLength is passed on as a buffer of 0 bytes, unlike the PF's side, which
    // refuses it.
    status = _HwxDalvVfReceiveAdminQCmd(VfHandle, descriptor, sizeof descriptor, MessageBuffer,
                                        MessageLength != nullptr ? *MessageLength : 0, nullptr);
    return status == HWX_STATUS_SUCCESS;
  });
  return status;
}
