// The RDMA protocol engine's bring-up and release. The engine has no state
// of its own here: what exists is what the control device's references
// hold, each NULL exactly when its object does not exist, so a release can
// follow any partial bring-up.
#include "module5/dalv_iwarp.h"

#include <initializer_list>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "devicememory_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "module5/dalv_i.h"
#include "module5/dalv_regs.h"
#include "module5/wulk_ctrl.h"
#include "module5/wulk_hmc.h"
#include "module5/wulk_osdep.h"

namespace {

// Failures of the engine's sequences, and of one control-code call.
constexpr UINT32 kAreaEngine = 0x2000200;
constexpr UINT32 kAreaControl = 0x2000000;

constexpr UINT32 kFpmBufferBytes = 128;
constexpr UINT32 kFpmBufferAlignment = 4;
constexpr UINT32 kQueueAlignment = 128;
constexpr UINT32 kEventQueueAlignment = 255;
constexpr UINT32 kCqpEntries = 4;
// Shared by kCqpEntries entries, so 512 / 4 = 128 bytes are set aside for each. A larger entry
// count needs a larger ring as well.
constexpr UINT32 kCqpRingBytes = 512;
constexpr UINT32 kCqpHostContextBytes = 64;
constexpr UINT32 kCcqEntries = 4;
constexpr UINT32 kCcqEntryBytes = 64;
constexpr UINT32 kShadowAreaBytes = 64;
constexpr UINT32 kCeqEntryBytes = 64;
constexpr UINT32 kAeqEntryBytes = 128;
// Inclusive upper bound for the element count of completion event queue 0, 131,071. The check
// comes before the ring's size is computed.
constexpr UINT32 kMaxCeqElements = 0x1FFFF;
// Inclusive upper bound for the asynchronous event queue, 524,287 elements.
constexpr UINT32 kMaxAeqElements = 0x7FFFF;
// The queue pairs the host-memory cache is sized for.
constexpr UINT32 kHmcQueuePairs = 128;
// PBLEs a chunk of each of the pool's first two sizes holds.
constexpr UINT32 kPbleChunkShift256 = 6;
constexpr UINT32 kPbleChunkShift4K = 10;

void TraceEntry(const CHAR* function) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s\n", function);
}

// Hands the status straight back, so that a caller can print and return in one statement.
HWX_STATUS Failed(const CHAR* message, HWX_STATUS status) {
  HwxMaskedDebugPrint(kAreaEngine, "%s", message);
  return status;
}

template <typename T>
T* Dma(HWX_ADAPTER_HANDLE handle, UINT64 bytes, UINT32 alignment, UINT64* physical) {
  return hwxmemory::AllocateDma<T>(handle, bytes, alignment, physical);
}

// Gives back a queue's record and the DMA blocks it used and clears the
// device's reference to it. A record whose destroy command never ran first
// gives up its entry in the context table, so that no cookie the engine
// may still report outlives it.
template <typename Record>
void FreeQueue(HWX_ADAPTER_HANDLE handle, Record*& reference, Record* record,
               std::initializer_list<void*> blocks) {
  // The record is still needed for this, so it comes before FreeRecords. On a failure path the
  // record may be NULL because its own allocation failed.
  if (record != nullptr) wulk_ctx_release(record);
  // A block may be NULL here too: the initialisers make all their allocations first and check them
  // together afterwards.
  for (void* block : blocks) hwxmemory::FreeDma(handle, block);
  hwxmemory::FreeRecords(record);
  // FreeRecords was given this function's own copy of the pointer, so the device's reference has
  // to be cleared separately. The release tests that reference to decide whether there is a queue
  // to destroy.
  reference = nullptr;
}

// Read-modify-write of a VSI's register: the bits of clear go, those of set
// come.
HWX_STATUS UpdateVsiRegister(HWX_ADAPTER_HANDLE handle, UINT32 base, UINT16 vsi, UINT32 clear,
                             UINT32 set) {
  // Checked before the offset is formed, as a larger number would address a register beyond the
  // VSI array.
  if (vsi >= DALV_VSI_COUNT) return HWX_STATUS_INVALID_PARAMETER;
  // One 32-bit register per VSI, in a row: VSI 5 is at base + 0x14.
  const HWX_REGISTER offset = base + 4u * vsi;
  UINT32 value = 0;
  const HWX_STATUS status = hwxdev::HwxReadMacRegister32(handle, offset, &value);
  // Nothing is written after a failed read, since the bits outside the clear mask would be
  // unknown.
  if (status != HWX_STATUS_SUCCESS) return status;
  // The set bits are applied last, so a bit in both masks ends up set. With value 0x7, clear 0x3
  // and set 0x1 the register gets 0x5: bit 2 is kept, bit 1 goes, bit 0 stays.
  return hwxdev::HwxWriteMacRegister32(handle, offset, (value & ~clear) | set);
}

}  // namespace

wulk_sc_dev* _HwxDalvPeDevice(HWX_ADAPTER_HANDLE Handle) {
  // The record is reached through the adapter's interface and is not allocated here. The bring-up
  // fills it and the release empties it, but neither frees the record itself.
  return _HwxDalvInterface(Handle)->PeShared;
}

BOOLEAN _HwxDalvPeCallSucceeded(wulk_status_code Status, const CHAR* Call) {
  // Turns the control code's own status into a BOOLEAN, so calls can be chained with ||, where the
  // first failure skips the rest. The original code goes to the debug print alone; callers answer
  // with an HWX_STATUS of their own.
  if (Status == WULK_SUCCESS) return TRUE;
  HwxMaskedDebugPrint(kAreaControl, "%s returned error 0x%x \n", Call,
                      static_cast<UINT32>(Status));
  return FALSE;
}

// ---------------------------------------------------------------------------
// The engine as a whole.

namespace {

// A step of the bring-up and the line printed when it fails (none: the
// step prints its own).
struct BringUpStep {
  // A plain function pointer, which works because none of the lambdas in the table captures
  // anything. All steps share one signature and leave the parameters they don't need unnamed.
  HWX_STATUS (*run)(HWX_ADAPTER_HANDLE handle, UINT16 vsi, BOOLEAN isPf);
  const CHAR* failure;
};
// The order matters. The two checks come first so that a refused call has allocated nothing and
// written no register. The control device must be set up before any queue uses its operations, and
// the control QP must exist before the cache, whose set-up hands dev->cqp to
// static_hmc_pages_allocated. The release goes through the objects in the opposite order.
constexpr BringUpStep kBringUpSteps[] = {
    {[](HWX_ADAPTER_HANDLE, UINT16 vsi, BOOLEAN) {
       return vsi < DALV_VSI_COUNT ? HWX_STATUS_SUCCESS : HWX_STATUS_INVALID_PARAMETER;
     },
     nullptr},
    {[](HWX_ADAPTER_HANDLE handle, UINT16, BOOLEAN isPf) {
       // This also turns away every virtual function, so the later steps run for a physical
       // function alone.
       return _HwxDalvIsProtocolEngineEnabled(handle, isPf) ? HWX_STATUS_SUCCESS
                                                            : HWX_STATUS_INITIALIZATION_FAILED;
     },
     "Failed to initialize PE: Protocol Engine is disabled\n"},
    {[](HWX_ADAPTER_HANDLE handle, UINT16, BOOLEAN isPf) {
       return _HwxDalvInitializeProtocolEngineSharedCodeDevice(handle, isPf);
     },
     nullptr},
    {[](HWX_ADAPTER_HANDLE handle, UINT16 vsi, BOOLEAN) {
       // Done before any queue is created. The release is not given a VSI number and does not
       // clear these bits itself; _HwxDalvEnableProtocolEngineForVsi with FALSE does.
       return _HwxDalvEnableProtocolEngineForVsi(handle, vsi, TRUE, TRUE);
     },
     "Failed to initialize PE: Can't enable RDMA and UDA for corresponding VSI\n"},
    {[](HWX_ADAPTER_HANDLE handle, UINT16 vsi, BOOLEAN) {
       return _HwxDalvEnableVsiLoopback(handle, vsi, TRUE, TRUE);
     },
     "Failed to initialize PE: Can't enable VSI loopback\n"},
    {[](HWX_ADAPTER_HANDLE handle, UINT16, BOOLEAN) {
       return _HwxDalvInitializePeControlQueuePair(handle);
     },
     "Failed to initialize PE: Failed to initialize CQP\n"},
    {[](HWX_ADAPTER_HANDLE handle, UINT16, BOOLEAN) {
       return _HwxDalvAllocateHmcForProtocolEngine(handle);
     },
     "Failed to initialize PE: Failed to setup HMC for Protocol Engine\n"},
    {[](HWX_ADAPTER_HANDLE handle, UINT16, BOOLEAN) {
       return _HwxDalvInitializePeControlCompletionQueue(handle);
     },
     "Failed to initialize PE: Failed to initialize CCQ/CQ0\n"},
    {[](HWX_ADAPTER_HANDLE handle, UINT16, BOOLEAN) {
       // One element, which makes a ring of 64 bytes.
       return _HwxDalvInitializePeControlCompletionEventQueue(handle, 1);
     },
     "Failed to initialize PE: Failed to initialize CCEQ/CEQ0\n"},
    {[](HWX_ADAPTER_HANDLE handle, UINT16, BOOLEAN) {
       // One element, which makes a ring of 128 bytes.
       return _HwxDalvInitializePeAsynchronousEventQueue(handle, 1);
     },
     "Failed to initialize PE: Failed to initialize AEQ\n"},
};

}  // namespace

// Runs the table from top to bottom and stops at the first step that fails, returning that step's
// status unchanged. The engine must be down on entry: the steps store new objects over the
// references in the control device without looking at what is there. After a failure the caller
// still has to call _HwxDalvReleaseProtocolEngine to give back the queues and buffers of the steps
// that succeeded.
HWX_STATUS _HwxDalvInitializeProtocolEngine(HWX_ADAPTER_HANDLE Handle, UINT16 VsiNumber,
                                            BOOLEAN IsPf) {
  TraceEntry(__func__);
  if (Handle == nullptr) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  for (const BringUpStep& step : kBringUpSteps) {
    const HWX_STATUS status = step.run(Handle, VsiNumber, IsPf);
    if (status == HWX_STATUS_SUCCESS) continue;
    if (step.failure != nullptr) HwxMaskedDebugPrint(kAreaEngine, "%s", step.failure);
    // Only the cache goes: what the earlier steps made stays for the
    // release. Without a cache this does nothing.
    _HwxDalvFreeHmcForProtocolEngine(Handle);
    return status;
  }
  HwxMaskedDebugPrint(kAreaEngine, "Protocol Engine initialization completed successfully\n");
  return HWX_STATUS_SUCCESS;
}

// Takes the engine down in the reverse of the bring-up order, skipping each queue whose reference
// is NULL. A queue that cannot be destroyed ends the release at once, with everything below it
// still in place. Because the queues already destroyed have NULL references, a second call picks
// up at the one that failed.
HWX_STATUS _HwxDalvReleaseProtocolEngine(HWX_ADAPTER_HANDLE Handle) {
  TraceEntry(__func__);
  wulk_sc_dev* dev = _HwxDalvPeDevice(Handle);
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  if (dev->aeq != nullptr &&
      (status = _HwxDalvDestroyPeAsynchronousEventQueue(Handle)) != HWX_STATUS_SUCCESS)
    return Failed("Failed to deinitialize PE: Failed to destroy AEQ\n", status);
  if (dev->ceq[0] != nullptr &&
      (status = _HwxDalvDestroyPeControlCompletionEventQueue(Handle)) != HWX_STATUS_SUCCESS)
    return Failed("Failed to deinitialize PE: Failed to destroy CCEQ\n", status);
  if (dev->ccq != nullptr &&
      (status = _HwxDalvDestroyPeControlCompletionQueuePair(Handle)) != HWX_STATUS_SUCCESS)
    return Failed("Failed to deinitialize PE: Failed to destroy CCQ\n", status);
  // A failure here is printed and does not stop the release. It is expected after a failed
  // bring-up, which has freed the cache already, so that this call finds none and answers
  // HWX_STATUS_INVALID_PARAMETER.
  if (_HwxDalvFreeHmcForProtocolEngine(Handle) != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kAreaEngine, "Failed to free HMC structure\n");
  // The control QP is the last queue to go, as it was the first one made and the cache set-up
  // depended on it.
  if (dev->cqp != nullptr &&
      (status = _HwxDalvDestroyPeControlQueuePair(Handle)) != HWX_STATUS_SUCCESS)
    return Failed("Failed to deinitialize PE: Failed to destroy CQP\n", status);
  // The buffers were handed to the control code when the device was set up, so they outlive every
  // queue. An early return above leaves them allocated for the next attempt.
  _HwxDalvFreeProtocolEngineSharedCodeDevice(Handle);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Enable checks and the per-VSI bits.

BOOLEAN _HwxDalvIsProtocolEngineEnabled(HWX_ADAPTER_HANDLE Handle, BOOLEAN IsPf) {
  TraceEntry(__func__);
  // A virtual function is never reported enabled.
  if (IsPf != TRUE) return FALSE;
  // A register that cannot be read counts as disabled; the caller can't tell the two cases apart.
  UINT32 value = 0;
  if (hwxdev::HwxReadMacRegister32(Handle, DALV_PE_CONTROL, &value) != HWX_STATUS_SUCCESS)
    return FALSE;
  return (value & DALV_PE_CONTROL_ENABLED) != 0 ? TRUE : FALSE;
}

// Both bits are in the clear mask whatever the arguments, so a call defines the complete state:
// IwarpEnable TRUE with UdaEnable FALSE turns RDMA on and UDA off, even if UDA was on before. The
// comparison is with TRUE itself, so any other nonzero value counts as off.
HWX_STATUS _HwxDalvEnableProtocolEngineForVsi(HWX_ADAPTER_HANDLE Handle, UINT16 VsiNumber,
                                              BOOLEAN IwarpEnable, BOOLEAN UdaEnable) {
  TraceEntry(__func__);
  const UINT32 set = (IwarpEnable == TRUE ? DALV_VSI_CONTROL_IWARP_ENABLE : 0) |
                     (UdaEnable == TRUE ? DALV_VSI_CONTROL_UDA_ENABLE : 0);
  return UpdateVsiRegister(Handle, DALV_VSI_CONTROL, VsiNumber,
                           DALV_VSI_CONTROL_IWARP_ENABLE | DALV_VSI_CONTROL_UDA_ENABLE, set);
}

// LoopbackEnable alone decides the bit; the last parameter has no effect on the register.
HWX_STATUS _HwxDalvEnableVsiLoopback(HWX_ADAPTER_HANDLE Handle, UINT16 VsiNumber,
                                     BOOLEAN LoopbackEnable, BOOLEAN /*LocalLoopbackEnable*/) {
  TraceEntry(__func__);
  return UpdateVsiRegister(Handle, DALV_VSI_SRCSWCTL, VsiNumber, DALV_VSI_SRCSWCTL_LOOPBACK,
                           LoopbackEnable == TRUE ? DALV_VSI_SRCSWCTL_LOOPBACK : 0);
}

// ---------------------------------------------------------------------------
// The control device.

HWX_STATUS _HwxDalvInitializeProtocolEngineSharedCodeDevice(HWX_ADAPTER_HANDLE Handle,
                                                           BOOLEAN IsPf) {
  // Allocates the two buffers the control code exchanges with the device, then lets
  // wulk_device_init set up the record. Both failure paths go through the matching free function,
  // so nothing allocated here is left behind.
  TraceEntry(__func__);
  wulk_sc_dev* dev = _HwxDalvPeDevice(Handle);
  dev->fpm_commit_buf =
      Dma<UINT64>(Handle, kFpmBufferBytes, kFpmBufferAlignment, &dev->fpm_commit_buf_pa);
  dev->fpm_query_buf =
      Dma<UINT64>(Handle, kFpmBufferBytes, kFpmBufferAlignment, &dev->fpm_query_buf_pa);
  // Both allocations are tried before this single check, so either pointer may be the NULL one
  // when the free function runs.
  if (dev->fpm_commit_buf == nullptr || dev->fpm_query_buf == nullptr) {
    _HwxDalvFreeProtocolEngineSharedCodeDevice(Handle);
    return HWX_STATUS_NOT_ENOUGH_SPACE;
  }
  wulk_device_init_info info{};
  info.fpm_query_buf_pa = dev->fpm_query_buf_pa;
  info.fpm_commit_buf_pa = dev->fpm_commit_buf_pa;
  info.fpm_query_buf = dev->fpm_query_buf;
  info.fpm_commit_buf = dev->fpm_commit_buf;
  // Taken from the record itself, so dev->hw must have been set before the bring-up starts.
  info.hw = dev->hw;
  info.bar0 = _HwxHandleToStructurePtr(Handle)->RegisterSet;
  // The cache belongs to a PCI function, and the physical function's number identifies it.
  info.hmc_fn_id = _HwxDalvHw(Handle)->pf_id;
  info.is_pf = IsPf;
  if (!_HwxDalvPeCallSucceeded(wulk_device_init(dev, &info), "wulk_device_init")) {
    _HwxDalvFreeProtocolEngineSharedCodeDevice(Handle);
    return HWX_STATUS_INITIALIZATION_FAILED;
  }
  return HWX_STATUS_SUCCESS;
}

// Frees the two buffers and zeroes their physical addresses, so that no stale address stays in the
// record. The record itself is kept, and the answer is success in every case, which is why callers
// ignore it.
HWX_STATUS _HwxDalvFreeProtocolEngineSharedCodeDevice(HWX_ADAPTER_HANDLE Handle) {
  TraceEntry(__func__);
  wulk_sc_dev* dev = _HwxDalvPeDevice(Handle);
  hwxmemory::FreeDma(Handle, dev->fpm_commit_buf);
  hwxmemory::FreeDma(Handle, dev->fpm_query_buf);
  dev->fpm_commit_buf_pa = 0;
  dev->fpm_query_buf_pa = 0;
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// The control QP.

HWX_STATUS _HwxDalvInitializePeControlQueuePair(HWX_ADAPTER_HANDLE Handle) {
  // Makes every allocation first and checks them together, so one failure path serves them all.
  // The reference is stored before the queue is usable, and that path clears it again; a control
  // QP seen through dev->cqp after this function returns has therefore been created successfully.
  TraceEntry(__func__);
  wulk_sc_dev* dev = _HwxDalvPeDevice(Handle);
  UINT64* scratch = hwxmemory::AllocateRecords<UINT64>(kCqpEntries);
  wulk_sc_cqp* cqp = hwxmemory::AllocateRecords<wulk_sc_cqp>(1);
  dev->cqp = cqp;
  UINT64 ring_pa = 0;
  UINT64 context_pa = 0;
  auto* ring = Dma<wulk_cqp_sq_wqe>(Handle, kCqpRingBytes, kQueueAlignment, &ring_pa);
  auto* context = Dma<UINT64>(Handle, kCqpHostContextBytes, kQueueAlignment, &context_pa);
  // The scratch array is ordinary host memory and not a DMA block, so it is freed apart from the
  // list given to FreeQueue. The lambda serves both a failed allocation and a failed call.
  const auto fail = [&](HWX_STATUS status) {
    hwxmemory::FreeRecords(scratch);
    FreeQueue(Handle, dev->cqp, cqp, {ring, context});
    return status;
  };
  if (scratch == nullptr || cqp == nullptr || ring == nullptr || context == nullptr)
    return fail(HWX_STATUS_NOT_ENOUGH_SPACE);
  wulk_cqp_init_info info{};
  info.sq_pa = ring_pa;
  info.sq = ring;
  info.host_ctx_pa = context_pa;
  info.host_ctx = context;
  info.dev = dev;
  info.scratch_array = scratch;
  // Must agree with the length of the scratch array, which is allocated with the same constant,
  // and with the ring's 512 bytes.
  info.sq_size = kCqpEntries;
  if (!_HwxDalvPeCallSucceeded(dev->cqp_ops->cqp_init(cqp, &info), "cqp_init"))
    return fail(HWX_STATUS_INITIALIZATION_FAILED);
  // Outputs that cqp_create requires; their values are not used, and the returned status alone
  // decides.
  UINT16 major = 0;
  UINT16 minor = 0;
  if (!_HwxDalvPeCallSucceeded(dev->cqp_ops->cqp_create(cqp, FALSE, &major, &minor),
                               "cqp_create"))
    return fail(HWX_STATUS_INITIALIZATION_FAILED);
  return HWX_STATUS_SUCCESS;
}

// Gives the memory back only after the device has let go of the queue. If cqp_destroy fails, the
// record, its ring and the reference all stay, because the device may still use them and a later
// call can try again.
HWX_STATUS _HwxDalvDestroyPeControlQueuePair(HWX_ADAPTER_HANDLE Handle) {
  TraceEntry(__func__);
  wulk_sc_dev* dev = _HwxDalvPeDevice(Handle);
  wulk_sc_cqp* cqp = dev->cqp;
  if (cqp == nullptr) return HWX_STATUS_QUEUE_ENABLE_FAILED;
  if (!_HwxDalvPeCallSucceeded(dev->cqp_ops->cqp_destroy(cqp), "cqp_destroy"))
    return HWX_STATUS_QUEUE_DISABLE_FAILED;
  // The array's address is stored in the record, so it must be freed before FreeQueue releases the
  // record.
  hwxmemory::FreeRecords(cqp->scratch_array);
  // The addresses in the list are read from the record before FreeQueue starts, so it may free the
  // record after the blocks.
  FreeQueue(Handle, dev->cqp, cqp, {cqp->sq_base, cqp->host_ctx});
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// The host-memory cache and the PBLE pool.

namespace {

// The cache's object kinds with objects, in kind order.
template <typename Visit>
void ForEachKindWithObjects(const wulk_hmc_info* hmc, Visit visit) {
  // The object table is missing when its allocation failed; the free function still comes through
  // here in that case.
  if (hmc->hmc_obj == nullptr) return;
  for (UINT32 kind = 0; kind < WULK_HMC_IW_MAX; ++kind) {
    const UINT32 count = hmc->hmc_obj[kind].cnt;
    // A visitor returns false to end the walk early. Kinds with a count of zero are skipped, so
    // creation and deletion cover the same kinds as long as the counts don't change between them.
    if (count != 0 && !visit(static_cast<wulk_hmc_rsrc_type>(kind), count)) return;
  }
}

// The cache sized, every kind's objects created and its static pages
// announced: 0, or the status to answer.
HWX_STATUS CreateHmcObjects(wulk_sc_dev* dev) {
  wulk_hmc_info* hmc = dev->hmc_info;
  // Has to come before the walk: nothing else here sets the object counts, which the walk and
  // later CreatePblePool read.
  wulk_status_code code = wulk_config_fpm_values(dev, kHmcQueuePairs);
  if (code != WULK_SUCCESS) {
    HwxMaskedDebugPrint(kAreaControl, "Init PE HMC FPM failed 0x%X\n", static_cast<UINT32>(code));
    return HWX_STATUS_INITIALIZATION_FAILED;
  }
  // The lambda writes its result into code, which is declared outside it. The first failure ends
  // the walk and is still there for the check below; if no kind has objects, code keeps the
  // success of the sizing call. Kinds created before a failure are left for
  // _HwxDalvFreeHmcForProtocolEngine.
  ForEachKindWithObjects(hmc, [&](wulk_hmc_rsrc_type kind, UINT32 count) {
    wulk_hmc_create_obj_info info{};
    info.hmc_info = hmc;
    info.rsrc_type = kind;
    info.count = count;
    info.entry_type = WULK_SD_TYPE_PAGED;
    // Fixed, as the bring-up has already refused anything but a physical function.
    info.is_pf = TRUE;
    code = dev->hmc_ops->create_hmc_object(dev, &info);
    if (code == WULK_SUCCESS) return true;
    HwxMaskedDebugPrint(kAreaControl,
                        "Create_hmc_object returned error 0x%x for type 0x%X, count 0x%X\n",
                        static_cast<UINT32>(code), static_cast<UINT32>(kind), count);
    return false;
  });
  if (code != WULK_SUCCESS) return HWX_STATUS_INITIALIZATION_FAILED;
  // Comes after all objects exist, since it announces their pages, and goes through the control
  // QP, which must be up by now.
  if (!_HwxDalvPeCallSucceeded(
          dev->cqp_misc_ops->static_hmc_pages_allocated(dev->cqp, 0, dev->hmc_fn_id, TRUE, TRUE),
          "static_hmc_pages_allocated"))
    return HWX_STATUS_INITIALIZATION_FAILED;
  return HWX_STATUS_SUCCESS;
}

// The PBLE pool's record with the chunk arrays of its first two sizes, set
// up, and one chunk of 512 PBLEs taken from it: 0, or the status to answer.
HWX_STATUS CreatePblePool(wulk_sc_dev* dev) {
  // Returns at the first failure without undoing anything. Whatever was made hangs off
  // dev->pble_info, where _HwxDalvFreeHmcForProtocolEngine finds it.
  HwxMaskedDebugPrint(kAreaControl, "PBLE hmc initialization \n");
  dev->pble_info = hwxmemory::AllocateRecords<wulk_hmc_pble_info>(1);
  if (dev->pble_info == nullptr) return HWX_STATUS_NOT_ENOUGH_SPACE;
  // The array sizes follow from this count by a shift that rounds down: 8,200 PBLEs >> 6 gives 128
  // records for the first size, and the 8 left over get none.
  const UINT32 pbles = dev->hmc_info->hmc_obj[WULK_HMC_IW_PBLE].cnt;
  wulk_pble_type_info* types = dev->pble_info->type_info;
  types[WULK_PBLE_256].chunk_info =
      hwxmemory::AllocateRecords<wulk_pble_chunk_info>(pbles >> kPbleChunkShift256);
  if (types[WULK_PBLE_256].chunk_info == nullptr) return HWX_STATUS_NOT_ENOUGH_SPACE;
  types[WULK_PBLE_4K].chunk_info =
      hwxmemory::AllocateRecords<wulk_pble_chunk_info>(pbles >> kPbleChunkShift4K);
  if (types[WULK_PBLE_4K].chunk_info == nullptr) return HWX_STATUS_NOT_ENOUGH_SPACE;
  // The call receives nothing but dev, so the pool's record and both chunk arrays must be in place
  // before it.
  if (!_HwxDalvPeCallSucceeded(dev->hmc_ops->pf_hmc_init_pble(dev), "pf_hmc_init_pble"))
    return HWX_STATUS_INITIALIZATION_FAILED;
  // Receives the number of the chunk taken and is dropped on return. The chunk is not handed back
  // on its own; it goes when the whole pool is torn down.
  UINT32 index = 0;
  if (!_HwxDalvPeCallSucceeded(dev->hmc_ops->pf_hmc_allocate_pble(dev, WULK_PBLE_4K, &index),
                               "pf_hmc_allocate_pble"))
    return HWX_STATUS_INITIALIZATION_FAILED;
  return HWX_STATUS_SUCCESS;
}

}  // namespace

HWX_STATUS _HwxDalvAllocateHmcForProtocolEngine(HWX_ADAPTER_HANDLE Handle) {
  TraceEntry(__func__);
  wulk_sc_dev* dev = _HwxDalvPeDevice(Handle);
  // The starting value is the answer for both allocations below: if either returns NULL, the
  // nested blocks are skipped and this status remains.
  HWX_STATUS status = HWX_STATUS_NOT_ENOUGH_SPACE;
  dev->hmc_info = hwxmemory::AllocateRecords<wulk_hmc_info>(1);
  if (dev->hmc_info != nullptr) {
    // Set before the record is first passed to the control code.
    dev->hmc_info->signature = WULK_HMC_SIGNATURE;
    dev->hmc_info->hmc_obj = hwxmemory::AllocateRecords<wulk_hmc_obj_info>(WULK_HMC_IW_MAX);
    if (dev->hmc_info->hmc_obj != nullptr) {
      status = CreateHmcObjects(dev);
      if (status == HWX_STATUS_SUCCESS) status = CreatePblePool(dev);
    }
  }
  // One call undoes every partial state, since the free function copes with a missing object
  // table, pool or chunk array. The bring-up calls it again after this step fails and then finds
  // no cache.
  if (status != HWX_STATUS_SUCCESS) _HwxDalvFreeHmcForProtocolEngine(Handle);
  return status;
}

HWX_STATUS _HwxDalvFreeHmcForProtocolEngine(HWX_ADAPTER_HANDLE Handle) {
  TraceEntry(__func__);
  wulk_sc_dev* dev = _HwxDalvPeDevice(Handle);
  wulk_hmc_info* hmc = dev->hmc_info;
  // Tells the caller that there was nothing to free; both the bring-up and the release carry on
  // after it.
  if (hmc == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  ForEachKindWithObjects(hmc, [&](wulk_hmc_rsrc_type kind, UINT32 count) {
    wulk_hmc_del_obj_info info{};
    info.hmc_info = hmc;
    info.rsrc_type = kind;
    info.count = count;
    info.is_pf = TRUE;
    const wulk_status_code code = dev->hmc_ops->del_hmc_object(dev, &info);
    // A kind that cannot be deleted is reported and the walk goes on, so that it does not hold
    // back the remaining kinds or the memory below. The function still answers success.
    if (code != WULK_SUCCESS)
      HwxMaskedDebugPrint(kAreaControl,
                          "delete_hmc_object returned error 0x%x for type 0x%X, count 0x%X\n",
                          static_cast<UINT32>(code), static_cast<UINT32>(kind), count);
    return true;
  });
  // Is given dev and not the pool's record, so it must run before dev->pble_info is freed below.
  dev->hmc_ops->pf_hmc_del_pble_objects(dev, hmc->hmc_fn_id);
  // The table's memory is not allocated by any function here, so it goes back through the shared
  // code's own routine and not through hwxmemory.
  wulk_free_virt_mem(dev->hw, &hmc->sd_table.addr);
  // The pool is missing when the set-up failed before reaching it. Its chunk arrays go first,
  // because their addresses are stored in the record.
  if (dev->pble_info != nullptr) {
    hwxmemory::FreeRecords(dev->pble_info->type_info[WULK_PBLE_256].chunk_info);
    hwxmemory::FreeRecords(dev->pble_info->type_info[WULK_PBLE_4K].chunk_info);
    hwxmemory::FreeRecords(dev->pble_info);
  }
  hwxmemory::FreeRecords(hmc->hmc_obj);
  // Last, because hmc is the same record and everything above was reached through it.
  hwxmemory::FreeRecords(dev->hmc_info);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// The control CQ.

HWX_STATUS _HwxDalvInitializePeControlCompletionQueue(HWX_ADAPTER_HANDLE Handle) {
  // Follows the same pattern as the control QP: allocate all, check once, initialise, create, with
  // a single failure path that also clears dev->ccq.
  TraceEntry(__func__);
  wulk_sc_dev* dev = _HwxDalvPeDevice(Handle);
  wulk_sc_cq* ccq = hwxmemory::AllocateRecords<wulk_sc_cq>(1);
  dev->ccq = ccq;
  UINT64 ring_pa = 0;
  UINT64 shadow_pa = 0;
  // 4 entries of 64 bytes, 256 bytes in all. The entry size has to match the 64-byte format chosen
  // through avoid_mem_cflct below.
  void* ring = Dma<UINT8>(Handle, kCcqEntries * kCcqEntryBytes, kQueueAlignment, &ring_pa);
  auto* shadow = Dma<UINT64>(Handle, kShadowAreaBytes, kQueueAlignment, &shadow_pa);
  const auto fail = [&](HWX_STATUS status) {
    FreeQueue(Handle, dev->ccq, ccq, {ring, shadow});
    return status;
  };
  if (ccq == nullptr || ring == nullptr || shadow == nullptr)
    return fail(HWX_STATUS_NOT_ENOUGH_SPACE);
  wulk_ccq_init_info info{};
  info.cq_pa = ring_pa;
  info.cq_base = ring;
  info.shadow_area_pa = shadow_pa;
  info.shadow_area = shadow;
  info.dev = dev;
  info.num_elem = kCcqEntries;
  info.avoid_mem_cflct = TRUE;  // 64-byte completion entries
  info.pbl_chunk_size = 1;
  // The create call runs only if the initialisation succeeded; both failures give the same status,
  // and the debug print tells them apart.
  if (!_HwxDalvPeCallSucceeded(dev->ccq_ops->ccq_init(ccq, &info), "ccq_init") ||
      !_HwxDalvPeCallSucceeded(dev->ccq_ops->ccq_create(ccq, 0, TRUE, TRUE), "ccq_create"))
    return fail(HWX_STATUS_INITIALIZATION_FAILED);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvDestroyPeControlCompletionQueuePair(HWX_ADAPTER_HANDLE Handle) {
  TraceEntry(__func__);
  wulk_sc_dev* dev = _HwxDalvPeDevice(Handle);
  wulk_sc_cq* ccq = dev->ccq;
  if (ccq == nullptr) return HWX_STATUS_QUEUE_ENABLE_FAILED;
  // On failure the queue's memory and reference are kept, as the device may still write
  // completions into the ring.
  if (!_HwxDalvPeCallSucceeded(dev->ccq_ops->ccq_destroy(ccq, 0, TRUE), "ccq_destroy"))
    return HWX_STATUS_QUEUE_DISABLE_FAILED;
  // The ring and shadow area were not kept separately; their addresses come back out of the record
  // before it is freed.
  FreeQueue(Handle, dev->ccq, ccq, {ccq->cq_uk.cq_base, ccq->cq_uk.shadow_area});
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Completion event queue 0.

HWX_STATUS _HwxDalvInitializePeControlCompletionEventQueue(HWX_ADAPTER_HANDLE Handle,
                                                          UINT32 CceqElements) {
  TraceEntry(__func__);
  // Refused before anything is allocated, so dev->ceq[0] is left as it was. Zero would mean a ring
  // without memory.
  if (CceqElements < 1 || CceqElements > kMaxCeqElements) return HWX_STATUS_INVALID_PARAMETER;
  wulk_sc_dev* dev = _HwxDalvPeDevice(Handle);
  wulk_sc_ceq* ceq = hwxmemory::AllocateRecords<wulk_sc_ceq>(1);
  dev->ceq[0] = ceq;
  UINT64 ring_pa = 0;
  // The count is widened before the multiplication, so the size is computed in 64 bits. The
  // largest count gives 131,071 x 64 = 8,388,544 bytes.
  auto* ring = Dma<UINT64>(Handle, UINT64{CceqElements} * kCeqEntryBytes, kEventQueueAlignment,
                           &ring_pa);
  const auto fail = [&](HWX_STATUS status) {
    FreeQueue(Handle, dev->ceq[0], ceq, {ring});
    return status;
  };
  if (ceq == nullptr || ring == nullptr) return fail(HWX_STATUS_NOT_ENOUGH_SPACE);
  wulk_ceq_init_info info{};
  info.ceqe_pa = ring_pa;
  info.ceqe_base = ring;
  info.dev = dev;
  info.elem_cnt = CceqElements;
  if (!_HwxDalvPeCallSucceeded(dev->ceq_ops->ceq_init(ceq, &info), "ceq_init") ||
      !_HwxDalvPeCallSucceeded(dev->ceq_ops->cceq_create(ceq, 0), "cceq_create"))
    return fail(HWX_STATUS_INITIALIZATION_FAILED);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvDestroyPeControlCompletionEventQueue(HWX_ADAPTER_HANDLE Handle) {
  TraceEntry(__func__);
  wulk_sc_dev* dev = _HwxDalvPeDevice(Handle);
  wulk_sc_ceq* ceq = dev->ceq[0];
  if (ceq == nullptr) return HWX_STATUS_QUEUE_ENABLE_FAILED;
  // Destruction takes two calls: the first requests it, the second completes it. The ring is freed
  // after both have succeeded; if the second fails, the queue stays referenced and a later call
  // starts again with the first.
  if (!_HwxDalvPeCallSucceeded(dev->ceq_ops->ceq_destroy(ceq, 0, TRUE), "ceq_destroy") ||
      !_HwxDalvPeCallSucceeded(dev->ceq_ops->cceq_destroy_done(ceq), "cceq_destroy_done"))
    return HWX_STATUS_QUEUE_DISABLE_FAILED;
  FreeQueue(Handle, dev->ceq[0], ceq, {ceq->ceqe_base});
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// The asynchronous event queue.

HWX_STATUS _HwxDalvInitializePeAsynchronousEventQueue(HWX_ADAPTER_HANDLE Handle,
                                                     UINT32 AeqElements) {
  TraceEntry(__func__);
  // As for the completion event queue, a refused count leaves dev->aeq unchanged.
  if (AeqElements < 1 || AeqElements > kMaxAeqElements) return HWX_STATUS_INVALID_PARAMETER;
  wulk_sc_dev* dev = _HwxDalvPeDevice(Handle);
  wulk_sc_aeq* aeq = hwxmemory::AllocateRecords<wulk_sc_aeq>(1);
  dev->aeq = aeq;
  UINT64 ring_pa = 0;
  // At the largest count this is 524,287 x 128 = 67,108,736 bytes in one DMA block.
  auto* ring = Dma<UINT32>(Handle, UINT64{AeqElements} * kAeqEntryBytes, kEventQueueAlignment,
                           &ring_pa);
  const auto fail = [&](HWX_STATUS status) {
    FreeQueue(Handle, dev->aeq, aeq, {ring});
    return status;
  };
  if (aeq == nullptr || ring == nullptr) return fail(HWX_STATUS_NOT_ENOUGH_SPACE);
  wulk_aeq_init_info info{};
  info.aeq_elem_pa = ring_pa;
  info.aeqe_base = ring;
  info.dev = dev;
  info.elem_cnt = AeqElements;
  // Creation also takes two calls here, aeq_create and then aeq_create_done, and the queue counts
  // as existing only once the second has succeeded.
  if (!_HwxDalvPeCallSucceeded(dev->aeq_ops->aeq_init(aeq, &info), "aeq_init") ||
      !_HwxDalvPeCallSucceeded(dev->aeq_ops->aeq_create(aeq, 0, TRUE), "aeq_create") ||
      !_HwxDalvPeCallSucceeded(dev->aeq_ops->aeq_create_done(aeq), "aeq_create_done"))
    return fail(HWX_STATUS_INITIALIZATION_FAILED);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvDestroyPeAsynchronousEventQueue(HWX_ADAPTER_HANDLE Handle) {
  TraceEntry(__func__);
  wulk_sc_dev* dev = _HwxDalvPeDevice(Handle);
  wulk_sc_aeq* aeq = dev->aeq;
  // Called directly without a queue, this is an error. The release tests the reference first and
  // so doesn't see it.
  if (aeq == nullptr) return HWX_STATUS_QUEUE_ENABLE_FAILED;
  if (!_HwxDalvPeCallSucceeded(dev->aeq_ops->aeq_destroy(aeq, 0, TRUE), "aeq_destroy") ||
      !_HwxDalvPeCallSucceeded(dev->aeq_ops->aeq_destroy_done(aeq), "aeq_destroy_done"))
    return HWX_STATUS_QUEUE_DISABLE_FAILED;
  // Reached only after the device has confirmed the destruction, so the ring is no longer in use
  // when it is freed.
  FreeQueue(Handle, dev->aeq, aeq, {aeq->aeqe_base});
  return HWX_STATUS_SUCCESS;
}
