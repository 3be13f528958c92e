// The 10/100 family's rings and its command unit. Transmit: every frame is a
// command block appended to the command unit; completed blocks are reclaimed
// behind it, one kept back so that a full ring and an empty one differ.
// Receive: RFDs filled in order; the end-of-list mark moves along behind the
// receive unit as each RFD is handed back, and a unit out of resources is
// restarted at the next RFD to process.
#include "module1/pelo_txrx.h"

#include <algorithm>
#include <memory>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxtxrx.h"
#include "hwxdiax_i.h"
#include "module1/pelo_binding.h"
#include "module1/pelo_record.h"
#include "module1/pelo_regs.h"
#include "module1/pelo_scb.h"

// The ring listings keep their zero-padded pointer fields, which the format
// checker flags for %p.
#pragma GCC diagnostic ignored "-Wformat"

namespace {

// Runs the transmit and receive rings, each a circle of host records whose DMA blocks are linked
// the same way by physical address. Blocks are edited in host copies, read from the ring, changed
// and written back in the controller's byte order. CbToSend marks the next free command block and
// CbToCleanUp the oldest one not reclaimed; RxToProcess marks the next RFD to read. The rings are
// allocated, then set up, and _HwxPeloIssueFirstCb must start the command unit before
// _HwxPeloExecuteCb can append frames or control blocks. Counting free blocks also reclaims
// finished ones.
constexpr UINT32 kMaskDescriptor = HWX_DEBUG_MASK_DESCRIPTOR;
constexpr UINT32 kMaskPhy = HWX_DEBUG_MASK_PHY;
constexpr UINT32 kMaskRelease = HWX_DEBUG_MASK_RELEASE;
constexpr UINT32 kMaskMapping = HWX_DEBUG_MASK_DRIVER_MAPPING;
constexpr UINT32 kMaskResources = 0xA00000;

constexpr UINT32 kDefaultBlocks = 64;
constexpr UINT32 kDefaultFrames = 256;
constexpr UINT32 kAskDefault = 0xFFFFFFFF;
constexpr UINT32 kBlockAlignment = 4096;
constexpr UINT32 kPacketBufferBytes = 2048;
constexpr UINT32 kLongestFrame = 1518;
// The transmit threshold is given in units of 8 bytes.
constexpr UINT32 kThresholdUnit = 8;
constexpr UINT32 kUnitWaitMilliseconds = 10;
// Slots of Statistics that the code here adds to: bytes sent in Reclaim, bytes received in
// _HwxPeloReceiveDataOnQueue.
constexpr size_t kTxBytesCounter = 21;
constexpr size_t kRxBytesCounter = 22;

BOOLEAN IsHandleValid(HWX_ADAPTER_HANDLE handle) {
  return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__);
}

// Both 0 and 0xFFFFFFFF ask for the default: 0 gives 64 command blocks, while 10 gives 10.
UINT32 RingCount(UINT32 count, UINT32 fallback) {
  return count == 0 || count == kAskDefault ? fallback : count;
}

template <typename Record>
Record* AllocateRecords(UINT32 count) {
  auto* records = static_cast<Record*>(_HwxAllocateMemory(count * sizeof(Record), __FILE__, __LINE__));
  // The records start with null pointers, which lets the free functions tell what a half-built
  // ring already owns.
  if (records != nullptr) std::fill(records, records + count, Record{});
  return records;
}

// Links the records in a circle.
template <typename Record>
void LinkCircle(Record* records, UINT32 count) {
  // Adding count - 1 instead of subtracting 1 keeps the unsigned index from wrapping below 0. With
  // 4 records, record 0 has 3 before it and record 3 has 0 after it.
  for (UINT32 i = 0; i < count; ++i) {
    records[i].Next = &records[(i + 1) % count];
    records[i].Previous = &records[(i + count - 1) % count];
  }
}

// The number of records of a circle from its head (0 without one).
template <typename Record>
UINT32 CircleSize(const Record* head) {
  // The ring's size is not stored, so it is counted by walking Next back to the head; the circle
  // must be unbroken or the walk does not end.
  if (head == nullptr) return 0;
  UINT32 count = 1;
  for (const Record* record = head->Next; record != head; record = record->Next) ++count;
  return count;
}

template <typename Record>
PELO_COMMAND_BLOCK_HEADER ReadHeader(const Record* record) {
  // Copies just the header out of the DMA block, which is enough to poll a status without reading
  // a whole frame.
  PELO_COMMAND_BLOCK_HEADER header{};
  HwxKtoUMemcpy(&header, record->KernelVirtual, sizeof(header));
  _HwxPeloCpuToLittleEndianCommandBlockHeader(&header);
  return header;
}

bool IsComplete(const PELO_COMMAND_BLOCK_HEADER& header) {
  // The controller sets this bit when it is done with a block. It stays set until the host writes
  // the block again, so a reused block must have its status cleared first.
  return (header.Status & PELO_CB_COMPLETE) != 0;
}

// The host copies the work is done in, freed on leaving.
struct FreeCopy {
  // A unique_ptr does not call its deleter for a null pointer, so a failed allocation needs no
  // cleaning up.
  void operator()(void* copy) const { _HwxFreeMemory(copy, __FILE__, __LINE__); }
};
template <typename Block>
using Copy = std::unique_ptr<Block, FreeCopy>;
template <typename Block>
Copy<Block> AllocateCopy() {
  // Null when there is no memory, so callers test it before use. The contents are not set here;
  // callers read a block into the copy or fill it.
  return Copy<Block>(static_cast<Block*>(_HwxAllocateMemory(sizeof(Block), __FILE__, __LINE__)));
}

void FreeTransmitRing(HWX_ADAPTER_HANDLE handle, PELO_CB* records, UINT32 count) {
  // Tolerates a ring whose allocation stopped halfway: null pointers are skipped. The record array
  // goes last because it holds the pointers being freed.
  for (UINT32 i = 0; i < count; ++i) {
    if (records[i].KernelVirtual != nullptr)
      _HwxFreeDeviceDmaMemory(handle, records[i].KernelVirtual, __FILE__, __LINE__);
    if (records[i].LoadedPacket != nullptr)
      _HwxFreeMemory(records[i].LoadedPacket, __FILE__, __LINE__);
  }
  _HwxFreeMemory(records, __FILE__, __LINE__);
}

void FreeReceiveRing(HWX_ADAPTER_HANDLE handle, PELO_RX* records, UINT32 count) {
  for (UINT32 i = 0; i < count; ++i)
    if (records[i].KernelVirtual != nullptr)
      _HwxFreeDeviceDmaMemory(handle, records[i].KernelVirtual, __FILE__, __LINE__);
  _HwxFreeMemory(records, __FILE__, __LINE__);
}

// A zeroed DMA block for a record; false when there is none.
template <typename Record, typename Block>
bool AllocateBlock(HWX_ADAPTER_HANDLE handle, Record& record) {
  // The physical address goes straight into the record, while KernelVirtual is set just on
  // success; the free functions rely on that to know whether there is a block to release.
  void* block = _HwxAllocateDeviceDmaMemory(handle, sizeof(Block), kBlockAlignment,
                                            &record.KernelPhysical, __FILE__, __LINE__);
  if (block == nullptr) return false;
  HwxKMemset(block, 0, sizeof(Block));
  record.KernelVirtual = static_cast<Block*>(block);
  return true;
}

// A transmit block without a frame, built in the host's order, into the
// ring.
void WriteEmptyBlock(PELO_CB* cb, PELO_COMMAND_BLOCK* block) {
  // Turns the caller's block in place, so afterwards it is in the controller's order and must not
  // be read or written again as a host copy.
  _HwxPeloCpuToLittleEndianCommandBlockHeader(&block->Header);
  _HwxPeloCpuToLittleEndianTcb(&block->u.Tcb);
  HwxUtoKMemcpy(cb->KernelVirtual, block, sizeof(*block));
}

// Cleans a reclaimed block: zeroed but for its link, no buffer descriptors.
void CleanBlock(PELO_CB* cb) {
  PELO_COMMAND_BLOCK block{};
  // The controller finds the next block through this link, so it has to survive the cleaning. The
  // zeroed status also removes the old complete bit, which would otherwise make the block look
  // finished on its next use.
  block.Header.Link = static_cast<UINT32>(cb->Next->KernelPhysical);
  block.u.Tcb.TbdArray = PELO_NO_BUFFER_DESCRIPTORS;
  WriteEmptyBlock(cb, &block);
}

// A command block read whole into the work copy: complete or not.
bool IsBlockComplete(PELO_COMMAND_BLOCK* work, const PELO_CB* cb) {
  // Reads the block into the caller's work copy so that a scan over many blocks needs one
  // allocation. Just the header is turned; the body stays in the controller's order.
  HwxKtoUMemcpy(work, cb->KernelVirtual, sizeof(*work));
  _HwxPeloCpuToLittleEndianCommandBlockHeader(&work->Header);
  return IsComplete(work->Header);
}

// Reclaims the completed blocks up to the newest complete one (which the
// command unit is suspended on), adding the bytes they sent.
void Reclaim(HWX_PELO_INTERFACE* pelo, PELO_COMMAND_BLOCK* work) {
  if (pelo->CbToSend == pelo->CbToCleanUp) return;
  PELO_CB* newest = nullptr;
  // Searches backwards from the newest end, as blocks complete in order and the first complete one
  // found covers those before it. CbToCleanUp itself is not examined, so if it alone is complete
  // nothing is reclaimed.
  for (PELO_CB* cb = pelo->CbToSend; cb != pelo->CbToCleanUp; cb = cb->Previous)
    if (IsBlockComplete(work, cb)) {
      newest = cb;
      break;
    }
  if (newest == nullptr) return;
  // Stops short of the newest complete block, on which the unit may still be suspended. With
  // CbToCleanUp at 2, CbToSend at 6 and blocks 2 to 4 complete, blocks 2 and 3 are cleaned and
  // CbToCleanUp becomes 4.
  for (PELO_CB* cb = pelo->CbToCleanUp; cb != newest; cb = cb->Next) {
    if (IsBlockComplete(work, cb)) pelo->Statistics[kTxBytesCounter] += cb->TxBytes;
    // Zeroed once counted, so the same bytes are not added again when the record comes round.
    cb->TxBytes = 0;
    CleanBlock(cb);
    pelo->CbToCleanUp = cb->Next;
  }
}

UINT32 FreeBlocks(const HWX_PELO_INTERFACE* pelo) {
  UINT32 count = 0;
  // Counts one less than the unused blocks, because equal pointers mean an empty ring and a full
  // one must look different. An empty ring of 64 gives 63; in a ring of 8 with CbToCleanUp at 2
  // and CbToSend at 5, five blocks are unused and the count is 4.
  for (const PELO_CB* cb = pelo->CbToSend; cb->Next != pelo->CbToCleanUp; cb = cb->Next) ++count;
  return count;
}

// An RFD's copy in the host's order, and back.
void ReadRfd(PELO_RFD* copy, const PELO_RX* rx) {
  HwxKtoUMemcpy(copy, rx->KernelVirtual, sizeof(PELO_RFD));
  _HwxPeloCpuToLittleEndianRfd(copy);
}
void WriteRfd(PELO_RX* rx, PELO_RFD* copy) {
  // Leaves the copy in the controller's order, so it has to be read or filled afresh before it is
  // used again.
  _HwxPeloCpuToLittleEndianRfd(copy);
  HwxUtoKMemcpy(rx->KernelVirtual, copy, sizeof(PELO_RFD));
}

// Hands an RFD back: an empty end of the list, the end-of-list mark taken
// off the RFD before it.
HWX_STATUS ReturnRfdToRfa(PELO_RX* rx) {
  Copy<PELO_RFD> rfd = AllocateCopy<PELO_RFD>();
  if (!rfd) {
    HwxMaskedDebugPrint(kMaskResources, "_HwxPeloReturnRfdToRfa: Memory allocation failed\n");
    return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  // Read before editing so that the link to the next RFD is kept.
  ReadRfd(rfd.get(), rx);
  rfd->Header.Status = 0;
  rfd->Header.Command = PELO_CB_END_OF_LIST;
  // Clears the count together with the end-of-frame and filled flags stored beside it, so the last
  // frame's result cannot be taken for a new one.
  rfd->ActualSize = 0;
  rfd->RbdAddress = PELO_NO_BUFFER_DESCRIPTORS;
  rfd->Size = PELO_RFD_BUFFER_BYTES;
  WriteRfd(rx, rfd.get());
  // The new end mark is already in the ring when the old one is removed; in the other order the
  // receive unit could find no end and run into frames not yet read. Handing back RFD 5 marks 5
  // and then clears the mark on 4.
  ReadRfd(rfd.get(), rx->Previous);
  rfd->Header.Command = 0;
  WriteRfd(rx->Previous, rfd.get());
  return HWX_STATUS_SUCCESS;
}

}  // namespace

// ---------------------------------------------------------------------------
// Rings.

HWX_STATUS _HwxPeloAllocateTransmitResources(HWX_ADAPTER_HANDLE Handle, UINT32 Count, void*) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  HWX_PELO_INTERFACE* pelo = _HwxPeloInterface(Handle);
  // Cleared first so that a failure leaves a ring the other functions recognise as missing. An
  // earlier ring is not released here, so it has to be freed before a new one is allocated.
  pelo->CbToSend = nullptr;
  pelo->CbToCleanUp = nullptr;
  const UINT32 count = RingCount(Count, kDefaultBlocks);
  HwxMaskedDebugPrint(kMaskMapping, "Allocating %d command block descriptors\n", count);
  PELO_CB* records = AllocateRecords<PELO_CB>(count);
  bool allocated = records != nullptr;
  if (allocated) {
    LinkCircle(records, count);
    // Stops at the first record that cannot be completed; the ring is then freed as far as it got.
    // The blocks stay zeroed, without links, until _HwxPeloSetupTransmitStructures runs.
    for (UINT32 i = 0; i < count && allocated; ++i) {
      records[i].LoadedPacket =
          static_cast<UINT8*>(_HwxAllocateMemory(kPacketBufferBytes, __FILE__, __LINE__));
      allocated = records[i].LoadedPacket != nullptr &&
                  AllocateBlock<PELO_CB, PELO_COMMAND_BLOCK>(Handle, records[i]);
    }
  }
  if (!allocated) {
    if (records != nullptr) FreeTransmitRing(Handle, records, count);
    pelo->CuControlQueueHead = nullptr;
    HwxMaskedDebugPrint(kMaskResources, "CB resource allocation failed.\n");
    return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  pelo->CuControlQueueHead = records;
  pelo->CbToSend = pelo->CbToCleanUp = records;
  HwxMaskedDebugPrint(kMaskMapping, "CB descriptor ring at physical addr: 0x%08X'%08X\n",
                      static_cast<UINT32>(records->KernelPhysical >> 32),
                      static_cast<UINT32>(records->KernelPhysical));
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPeloAllocateReceiveResources(HWX_ADAPTER_HANDLE Handle, UINT32 Count, void*) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  HWX_PELO_INTERFACE* pelo = _HwxPeloInterface(Handle);
  pelo->RxToProcess = nullptr;
  const UINT32 count = RingCount(Count, kDefaultFrames);
  HwxMaskedDebugPrint(kMaskMapping, "Allocating %d receive resources\n", count);
  // Built like the transmit ring, but with an RFD per record and no host packet buffer.
  // _HwxPeloSetupReceiveStructures has to write the links and the end mark before the receive unit
  // may start.
  PELO_RX* records = AllocateRecords<PELO_RX>(count);
  bool allocated = records != nullptr;
  if (allocated) {
    LinkCircle(records, count);
    for (UINT32 i = 0; i < count && allocated; ++i)
      allocated = AllocateBlock<PELO_RX, PELO_RFD>(Handle, records[i]);
  }
  if (!allocated) {
    if (records != nullptr) FreeReceiveRing(Handle, records, count);
    pelo->RuControlQueueHead = nullptr;
    HwxMaskedDebugPrint(kMaskResources, "RX resource allocation failed.\n");
    return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  pelo->RuControlQueueHead = records;
  pelo->RxToProcess = records;
  HwxMaskedDebugPrint(kMaskMapping, "RX descriptor ring at physical addr: 0x%08X'%08X\n",
                      static_cast<UINT32>(records->KernelPhysical >> 32),
                      static_cast<UINT32>(records->KernelPhysical));
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPeloFreeTransmitResources(HWX_ADAPTER_HANDLE Handle) {
  if (!IsHandleValid(Handle)) {
    HwxMaskedDebugPrint(kMaskRelease, "_HwxPeloFreeTransmitResources: Handle is not valid\n");
    return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  }
  HWX_PELO_INTERFACE* pelo = _HwxPeloInterface(Handle);
  // A ring already freed counts as success, so the call can be repeated. The command unit should
  // be stopped first, since it reads the memory released here.
  if (pelo->CuControlQueueHead == nullptr) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(kMaskRelease, "_HwxPeloFreeTransmitResources: freeing virtual memory.\n");
  FreeTransmitRing(Handle, pelo->CuControlQueueHead, CircleSize(pelo->CuControlQueueHead));
  // The three pointers are cleared together, as the transmit functions test CbToSend or the head
  // to learn whether there is a ring.
  pelo->CuControlQueueHead = pelo->CbToSend = pelo->CbToCleanUp = nullptr;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPeloFreeReceiveResources(HWX_ADAPTER_HANDLE Handle) {
  if (!IsHandleValid(Handle)) {
    HwxMaskedDebugPrint(kMaskRelease, "_HwxPeloFreeReceiveResources: Handle is not valid\n");
    return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  }
  HWX_PELO_INTERFACE* pelo = _HwxPeloInterface(Handle);
  if (pelo->RuControlQueueHead == nullptr) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(kMaskRelease, "_HwxPeloFreeReceiveResources: freeing virtual memory.\n");
  FreeReceiveRing(Handle, pelo->RuControlQueueHead, CircleSize(pelo->RuControlQueueHead));
  // Both pointers are cleared because receiving tests RxToProcess and the setup tests the head.
  pelo->RuControlQueueHead = pelo->RxToProcess = nullptr;
  return HWX_STATUS_SUCCESS;
}

void _HwxPeloSetupTransmitStructures(HWX_ADAPTER_HANDLE Handle) {
  HWX_PELO_INTERFACE* pelo = _HwxPeloInterface(Handle);
  PELO_CB* head = pelo->CuControlQueueHead;
  if (head == nullptr) return;
  PELO_CB* cb = head;
  do {
    // A new block is built for each record since WriteEmptyBlock leaves the old one in the
    // controller's order. The last record links back to the first, so the controller sees the same
    // circle as the host; no suspend bit is set until a block is submitted.
    PELO_COMMAND_BLOCK block{};
    block.Header.Link = static_cast<UINT32>(cb->Next->KernelPhysical);
    block.u.Tcb.TcbByteCount = PELO_TCB_END_OF_FRAME;
    block.u.Tcb.TbdArray = PELO_NO_BUFFER_DESCRIPTORS;
    WriteEmptyBlock(cb, &block);
    cb->TxBytes = 0;
    cb = cb->Next;
  } while (cb != head);
  _HwxPeloDebugPrintTransmitRing(Handle);
  // Equal pointers mark the ring as empty. Blocks still queued are forgotten, so the command unit
  // must not be working on them.
  pelo->CbToSend = pelo->CbToCleanUp = head;
}

void _HwxPeloSetupReceiveStructures(HWX_ADAPTER_HANDLE Handle) {
  HWX_PELO_INTERFACE* pelo = _HwxPeloInterface(Handle);
  PELO_RX* head = pelo->RuControlQueueHead;
  if (head == nullptr) return;
  Copy<PELO_RFD> rfd = AllocateCopy<PELO_RFD>();
  if (!rfd) return;
  PELO_RX* rx = head;
  do {
    // Zeroed on each pass because WriteRfd left the copy in the controller's order.
    std::fill_n(reinterpret_cast<UINT8*>(rfd.get()), sizeof(PELO_RFD), 0);
    rfd->RbdAddress = PELO_NO_BUFFER_DESCRIPTORS;
    rfd->Size = PELO_RFD_BUFFER_BYTES;
    rfd->Header.Link = static_cast<UINT32>(rx->Next->KernelPhysical);
    // Just the last RFD before the head carries the end mark: number 255 in a ring of 256. Its
    // link still leads to the head, so reception can go round once the mark has moved.
    rfd->Header.Command = rx->Next == head ? PELO_CB_END_OF_LIST : 0;
    WriteRfd(rx, rfd.get());
    rx = rx->Next;
  } while (rx != head);
  pelo->RxToProcess = head;
}

// ---------------------------------------------------------------------------
// The command unit: blocks appended to the running unit, and the configure
// block.

namespace {

constexpr UINT32 kMaskAttach = HWX_DEBUG_MASK_ADAPTER_ATTACH;

// A submission needs more free blocks than these numbers. With 2 free a frame is refused but a
// configure or disable block still goes through, so frames cannot use up the room control blocks
// need.
constexpr UINT32 kTransmitNeed = 2;
constexpr UINT32 kOtherNeed = 1;

// A block's copy with its header in the host's order; the builders leave
// the body in the controller's.
void ReadBlock(PELO_COMMAND_BLOCK* copy, const PELO_CB* cb) {
  // Reading the block before it is changed preserves its link, which the builders do not set.
  HwxKtoUMemcpy(copy, cb->KernelVirtual, sizeof(PELO_COMMAND_BLOCK));
  _HwxPeloCpuToLittleEndianCommandBlockHeader(&copy->Header);
}
void WriteBlock(PELO_CB* cb, PELO_COMMAND_BLOCK* copy) {
  _HwxPeloCpuToLittleEndianCommandBlockHeader(&copy->Header);
  HwxUtoKMemcpy(cb->KernelVirtual, copy, sizeof(PELO_COMMAND_BLOCK));
}

// The size check of both byte-map operations: 0 when Size allows 32 bytes.
HWX_STATUS CheckByteMap(HWX_ADAPTER_HANDLE handle, const UINT8* buffer, UINT32* size) {
  if (!IsHandleValid(handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (size == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The size is tested before the buffer, so a call with size 0 and no buffer learns the 32 bytes
  // needed.
  if (*size < PELO_CONFIGURE_BYTES) {
    *size = PELO_CONFIGURE_BYTES;
    return HWX_STATUS_NOT_ENOUGH_SPACE;
  }
  if (buffer == nullptr) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  return HWX_STATUS_SUCCESS;
}

}  // namespace

HWX_STATUS _HwxPeloExecuteCb(HWX_ADAPTER_HANDLE Handle, const void* Data, UINT32 Length,
                             PELO_CB_BUILDER Builder) {
  HWX_PELO_INTERFACE* pelo = _HwxPeloInterface(Handle);
  // Appending works by resuming a suspended unit, so there must be a first block already started
  // by _HwxPeloIssueFirstCb.
  if (pelo->CommandUnitStarted != 1) {
    HwxMaskedDebugPrint(kMaskDescriptor,
                        "_HwxPeloExecuteCb: Command issued when cmd unit not running\n");
    return HWX_STATUS_ADAPTER_START_REQUIRED;
  }
  // Frames are told apart from control blocks by their builder alone, so another transmit builder
  // would get the smaller reserve unless it is added here.
  const bool transmit = Builder == _HwxPeloTransmitFrame;
  UINT32 free = 0;
  // Also reclaims finished blocks, which is how the ring regains room during sending. If the count
  // fails, free stays 0 and the submission is refused below.
  _HwxPeloGetTransmitResourceCount(Handle, &free);
  if (free <= (transmit ? kTransmitNeed : kOtherNeed)) {
    if (!transmit)
      HwxMaskedDebugPrint(kMaskDescriptor, "_HwxPeloExecuteCb: No resources - ResourceCount = %d\n",
                          free);
    return HWX_STATUS_RESOURCE_UNAVAILABLE;
  }
  const Copy<PELO_COMMAND_BLOCK> block = AllocateCopy<PELO_COMMAND_BLOCK>();
  const Copy<PELO_COMMAND_BLOCK> previous = AllocateCopy<PELO_COMMAND_BLOCK>();
  if (!block || !previous) {
    HwxMaskedDebugPrint(kMaskResources, "_HwxPeloExecuteCb: Memory allocation failed\n");
    return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  PELO_CB* cb = pelo->CbToSend;
  // Cleared before the builder runs: _HwxPeloTransmitFrame sets it to the frame's length, and for
  // other blocks the 0 keeps Reclaim from adding bytes.
  cb->TxBytes = 0;
  ReadBlock(block.get(), cb);
  const HWX_STATUS built = Builder(Handle, block.get(), Data, Length);
  // Nothing has been written to the ring yet and CbToSend has not moved, so a refused block leaves
  // the chain as it was.
  if (built != HWX_STATUS_SUCCESS) return built;
  // The new block carries the suspend bit before the previous one loses its own. Done the other
  // way round, the unit could run into this block while it is being written, or past it into
  // blocks not yet built.
  block->Header.Command |= PELO_CB_SUSPEND;
  WriteBlock(cb, block.get());

  ReadBlock(previous.get(), cb->Previous);
  previous->Header.Command &= static_cast<UINT16>(~PELO_CB_SUSPEND);
  WriteBlock(cb->Previous, previous.get());

  // Resume makes a suspended unit go on from the previous block, whose link leads to the new one.
  const HWX_STATUS status = _HwxPeloCsrIssueCommand(Handle, PELO_CU_RESUME, 0);
  // Moved on even when the command timed out, because the block is already linked into the chain
  // and must not be built over.
  pelo->CbToSend = cb->Next;
  return status;
}

HWX_STATUS _HwxPeloSendConfigure(HWX_ADAPTER_HANDLE Handle) {
  return _HwxPeloExecuteCb(Handle, nullptr, 0, _HwxPeloSetupConfigureCb);
}

HWX_STATUS _HwxPeloIssueFirstCb(HWX_ADAPTER_HANDLE Handle) {
  HWX_PELO_INTERFACE* pelo = _HwxPeloInterface(Handle);
  // Tested before the count, which reports success and 0 for a missing ring; both cases end with
  // the same status.
  if (pelo->CbToSend == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  UINT32 free = 0;
  _HwxPeloGetTransmitResourceCount(Handle, &free);
  if (free <= 1) {
    HwxMaskedDebugPrint(kMaskPhy, "_HwxPeloExecuteCb: ResourceCount = %d\n", free);
    return HWX_STATUS_RESOURCE_UNAVAILABLE;
  }
  const Copy<PELO_COMMAND_BLOCK> block = AllocateCopy<PELO_COMMAND_BLOCK>();
  if (!block) {
    HwxMaskedDebugPrint(kMaskResources, "_HwxPeloExecuteCb: Failed to allocate memory\n");
    return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  PELO_CB* cb = pelo->CbToSend;
  ReadBlock(block.get(), cb);
  // A no-operation block gives the unit something to suspend on, so that _HwxPeloExecuteCb has a
  // previous block whose suspend bit it can clear.
  block->Header.Command = PELO_CB_NOP | PELO_CB_SUSPEND;
  WriteBlock(cb, block.get());
  // This start hands over a block address; later blocks are reached through links and need just a
  // resume.
  _HwxPeloCsrIssueCommand(Handle, PELO_CU_START, static_cast<UINT32>(cb->KernelPhysical));
  pelo->CbToSend = cb->Next;
  pelo->CommandUnitStarted = TRUE;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPeloGetConfigurationByteMap(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer,
                                           UINT32* Size) {
  const HWX_STATUS checked = CheckByteMap(Handle, Buffer, Size);
  if (checked != HWX_STATUS_SUCCESS) return checked;
  // Returns the adapter's own copy, which is not read back from the controller and may hold
  // changes that have not been sent.
  const PELO_CONFIGURE& configure = _HwxPeloInterface(Handle)->Configure;
  std::copy(std::begin(configure.Bytes), std::end(configure.Bytes), Buffer);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPeloSetConfigurationByteMap(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer,
                                           UINT32* Size) {
  const HWX_STATUS checked = CheckByteMap(Handle, Buffer, Size);
  if (checked != HWX_STATUS_SUCCESS) return checked;
  // The adapter's copy changes before the send. While the command unit is off the send returns
  // HWX_STATUS_ADAPTER_START_REQUIRED, the map stays stored, and the next start replaces it with
  // the defaults.
  std::copy(Buffer, Buffer + PELO_CONFIGURE_BYTES, _HwxPeloInterface(Handle)->Configure.Bytes);
  HwxMaskedDebugPrint(kMaskAttach, "_HwxPeloSetConfigurationByteMap: issuing configure command\n");
  return _HwxPeloSendConfigure(Handle);
}

// ---------------------------------------------------------------------------
// Units.

HWX_STATUS _HwxPeloSetTransmitUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_SUCCESS;
  HWX_PELO_INTERFACE* pelo = _HwxPeloInterface(Handle);
  // Enabling a unit that already runs falls through to success, so a second first block is not
  // issued. An adapter not yet started gets a warning and goes ahead.
  if (Enable == 1 && !pelo->CommandUnitStarted) {
    if (!pelo->AdapterStarted)
      HwxMaskedDebugPrint(kMaskPhy, "_HwxPeloSetTransmitUnit: WARNING!!! AdapterStarted is FALSE!\n");
    HwxMaskedDebugPrint(kMaskPhy, "Enabling the command unit!\n");
    return _HwxPeloIssueFirstCb(Handle);
  }
  if (Enable == 0) {
    HwxMaskedDebugPrint(kMaskPhy, "Disabling the command unit!\n");
    // The unit is stopped by queueing an end-of-list block behind the pending ones, not by an
    // abort. The flag is cleared afterwards because _HwxPeloExecuteCb needs it set to accept that
    // block.
    const HWX_STATUS status = _HwxPeloExecuteCb(Handle, nullptr, 0, _HwxPeloDisableCommandUnit);
    pelo->CommandUnitStarted = FALSE;
    return status;
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPeloSetReceiveUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  HWX_PELO_INTERFACE* pelo = _HwxPeloInterface(Handle);
  if (Enable == 1 && !pelo->ReceiveUnitStarted) {
    HwxMaskedDebugPrint(kMaskPhy, "Enabling the receive unit\n");
    // Starts at the ring's head, where _HwxPeloSetupReceiveStructures also puts RxToProcess; the
    // two must agree or frames are looked for in the wrong RFD. The ring must exist, as its head
    // is used without a test.
    const HWX_STATUS status = _HwxPeloCsrIssueCommand(
        Handle, PELO_RU_START, static_cast<UINT32>(pelo->RuControlQueueHead->KernelPhysical));
    _HwxPeloDelayMilliseconds(kUnitWaitMilliseconds);
    const UINT16 ru = _HwxPeloGetReceiveUnitStatus(Handle);
    // The unit's state decides, not the command's status: after 10 ms it must be ready, or the
    // flag stays off and the caller is told to start again.
    if (ru == PELO_RU_READY) {
      pelo->ReceiveUnitStarted = TRUE;
      return status;
    }
    HwxMaskedDebugPrint(kMaskPhy, "RU did not start RuStatus = %02X\n", ru);
    pelo->ReceiveUnitStarted = FALSE;
    return HWX_STATUS_ADAPTER_START_REQUIRED;
  }
  if (Enable == 0 && pelo->ReceiveUnitStarted) {
    HwxMaskedDebugPrint(kMaskPhy, "Stopping the receive unit\n");
    const HWX_STATUS status = _HwxPeloCsrIssueCommand(Handle, PELO_RU_ABORT, 0);
    _HwxPeloDelayMilliseconds(kUnitWaitMilliseconds);
    // A unit still ready after the abort has not stopped, so ReceiveUnitStarted stays set and a
    // later call can try again.
    if (_HwxPeloGetReceiveUnitStatus(Handle) == PELO_RU_READY) {
      HwxMaskedDebugPrint(kMaskPhy, "RU did not stop\n");
      return HWX_STATUS_ADAPTER_START_REQUIRED;
    }
    pelo->ReceiveUnitStarted = FALSE;
    return status;
  }
  return HWX_STATUS_SUCCESS;
}

UINT16 _HwxPeloGetReceiveUnitStatus(HWX_ADAPTER_HANDLE Handle) {
  UINT16 status = 0;
  hwxdev::HwxReadMacRegister16(Handle, PELO_SCB_STATUS, &status);
  // The bits are masked but not shifted, so the result is compared with the PELO_RU_ values as
  // they stand in the register.
  return status & PELO_RU_STATUS_MASK;
}

HWX_STATUS _HwxPeloSetReceiveUnitAfterRnr(HWX_ADAPTER_HANDLE Handle) {
  // Restarts where the host reads next, so the first new frame lands in the RFD it will look at.
  // That RFD must be empty, and the ring must exist.
  return _HwxPeloCsrIssueCommand(
      Handle, PELO_RU_START, static_cast<UINT32>(_HwxPeloInterface(Handle)->RxToProcess->KernelPhysical));
}

HWX_STATUS _HwxPeloCheckReceiveNoResources(HWX_ADAPTER_HANDLE Handle) {
  const UINT16 ru = _HwxPeloGetReceiveUnitStatus(Handle);
  // For other states the masked register bits are returned, so a result other than 0 need not be
  // an error; callers in this file ignore it.
  if (ru != PELO_RU_NO_RESOURCES) return ru;
  HwxMaskedDebugPrint(kMaskDescriptor, "RNR at Rx pointers: RxToProcess=%08p\n",
                      static_cast<void*>(_HwxPeloInterface(Handle)->RxToProcess));
  return _HwxPeloSetReceiveUnitAfterRnr(Handle);
}

// ---------------------------------------------------------------------------
// Counts.

HWX_STATUS _HwxPeloGetTransmitResourceCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32,
                                                   UINT32* Count) {
  if (Count == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HWX_PELO_INTERFACE* pelo = _HwxPeloInterface(Handle);
  *Count = 0;
  if (pelo->CbToSend == nullptr) return HWX_STATUS_SUCCESS;
  const Copy<PELO_COMMAND_BLOCK> work = AllocateCopy<PELO_COMMAND_BLOCK>();
  if (!work) {
    HwxMaskedDebugPrint(kMaskResources,
                        "_HwxPeloGetTransmitResourceCountOnQueue: Memory allocation failed\n");
    return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  // Counting has a side effect: finished blocks are cleaned, CbToCleanUp moves and sent bytes are
  // added to the statistics.
  Reclaim(pelo, work.get());
  *Count = FreeBlocks(pelo);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPeloGetTransmitResourceCount(HWX_ADAPTER_HANDLE Handle, UINT32* Count) {
  return _HwxPeloGetTransmitResourceCountOnQueue(Handle, 0, Count);
}

HWX_STATUS _HwxPeloGetReceiveResourceCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32,
                                                  UINT32* Count) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Count == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_PELO_INTERFACE* pelo = _HwxPeloInterface(Handle);
  *Count = 0;
  const PELO_RX* start = pelo->RxToProcess;
  if (start == nullptr) return HWX_STATUS_SUCCESS;
  const PELO_RX* rx = start;
  // Frames arrive in ring order, so the first RFD that is not complete ends the count. The test
  // against the start stops the walk after one round when the whole ring is full.
  do {
    if (!IsComplete(ReadHeader(rx))) break;
    ++*Count;
    rx = rx->Next;
  } while (rx != start);
  // With nothing pending, the unit may have stopped for lack of RFDs; polling this count is then
  // enough to get it going again.
  if (*Count == 0) _HwxPeloCheckReceiveNoResources(Handle);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPeloGetReceivePacketsPending(HWX_ADAPTER_HANDLE Handle, UINT32* Count) {
  return _HwxPeloGetReceiveResourceCountOnQueue(Handle, 0, Count);
}

// ---------------------------------------------------------------------------
// Transmit.

HWX_STATUS _HwxPeloTransmitFrame(HWX_ADAPTER_HANDLE Handle, PELO_COMMAND_BLOCK* Block,
                                 const void* Data, UINT32 Length) {
  // A frame the controller cannot send whole is refused rather than cut.
  if (Length > kLongestFrame) return HWX_STATUS_PACKET_TOO_LARGE;
  PELO_TRANSMIT_CB& tcb = Block->u.Tcb;
  // The frame is copied into the command block itself, so the caller's buffer is free again once
  // the call returns.
  std::copy_n(static_cast<const UINT8*>(Data), Length, tcb.ImmediateData);
  tcb.TcbByteCount = static_cast<UINT16>(Length | PELO_TCB_END_OF_FRAME);
  // Rounded down to whole units: 60 bytes give 7 and 1518 give 189, which fits the 8-bit field.
  tcb.Threshold = static_cast<UINT8>(Length / kThresholdUnit);
  Block->Header.Command = PELO_CB_TRANSMIT;
  tcb.TbdArray = PELO_NO_BUFFER_DESCRIPTORS;
  tcb.TbdNumber = 1;
  // The builder turns the body; the header stays in the host's order because _HwxPeloExecuteCb
  // still adds the suspend bit and WriteBlock turns it.
  _HwxPeloCpuToLittleEndianTcb(&tcb);
  // CbToSend is still the record being built, as _HwxPeloExecuteCb moves it after the builder
  // returns. Reclaim later adds this length to the bytes sent.
  _HwxPeloInterface(Handle)->CbToSend->TxBytes = Length;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPeloDisableCommandUnit(HWX_ADAPTER_HANDLE, PELO_COMMAND_BLOCK* Block, const void*,
                                      UINT32) {
  // The end-of-list bit makes the unit go idle after this block, which is the state
  // _HwxPeloStartAdapter looks for before it issues a first block again.
  Block->Header.Command = PELO_CB_NOP | PELO_CB_END_OF_LIST;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPeloTransmitDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32, void* Data,
                                       UINT32 Length, UINT32*) {
  if (!_HwxPeloInterface(Handle)->CommandUnitStarted) {
    HwxMaskedDebugPrint(kMaskDescriptor, "_HwxPeloTransmitData: HWX_ADAPTER_START_REQUIRED!!!\n");
    return HWX_STATUS_ADAPTER_START_REQUIRED;
  }
  return _HwxPeloExecuteCb(Handle, Data, Length, _HwxPeloTransmitFrame);
}

HWX_STATUS _HwxPeloTransmitData(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32 Length) {
  return _HwxPeloTransmitDataOnQueue(Handle, 0, Data, Length, nullptr);
}

HWX_STATUS _HwxPeloTransmitDataOnQueueAndConfirm(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                 void* Data, UINT32 Length, UINT32 Timeout,
                                                 UINT32* Flags) {
  // Taken before sending, since a successful submission moves CbToSend to the next record.
  PELO_CB* submitted = _HwxPeloInterface(Handle)->CbToSend;
  const HWX_STATUS status = _HwxPeloTransmitDataOnQueue(Handle, Queue, Data, Length, Flags);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The block is host memory: no read of it answers all ones.
  const bool complete =
      _HwxPollFor({Timeout, _HwxMicroseconds(1), HwxPollOrder::kReadThenWait},
                  [submitted] { return IsComplete(ReadHeader(submitted)); });
  // Timeout counts polls 1 us apart, so 1000 allows about 1 ms. A timeout does not withdraw the
  // frame: its block stays in the ring and may still be sent.
  return complete ? HWX_STATUS_SUCCESS : HWX_STATUS_TRANSMIT_TIMEOUT;
}

HWX_STATUS _HwxPeloTransmitDataAndConfirm(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32 Length,
                                          UINT32 Timeout) {
  return _HwxPeloTransmitDataOnQueueAndConfirm(Handle, 0, Data, Length, Timeout, nullptr);
}

HWX_STATUS _HwxPeloLoadPackets(HWX_ADAPTER_HANDLE Handle, UINT32, void* Data, UINT32 BufferSize,
                               UINT32 PacketSize, UINT32* Count) {
  if (PacketSize > Handle->MaxPacketSize) return HWX_STATUS_INVALID_PARAMETER;
  UINT32 free = 0;
  _HwxPeloGetTransmitResourceCount(Handle, &free);
  *Count = std::min(*Count, free);
  // Loading starts at the next block to send but moves no pointer; the packets wait in host
  // buffers until _HwxPeloTransmitPackets submits them.
  PELO_CB* cb = _HwxPeloInterface(Handle)->CbToSend;
  const auto* bytes = static_cast<const UINT8*>(Data);
  UINT32 offset = 0;
  for (UINT32 packet = 0; packet < *Count; ++packet, cb = cb->Next) {
    std::copy(bytes + offset, bytes + offset + PacketSize, cb->LoadedPacket);
    cb->LoadedPacketSize = PacketSize;
    offset += PacketSize;
    // Starts over at the front when the data runs out, so a small buffer can fill many packets:
    // 3000 bytes in packets of 1000 are taken from offsets 0, 1000, 2000 and 0 again.
    if (offset >= BufferSize) offset = 0;
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPeloTransmitPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                   UINT32 BufferSize, UINT32 PacketSize, UINT32* Count) {
  // Taken before loading, so that it names the same first record as the loader. Each successful
  // send moves CbToSend by one and cb follows in step.
  PELO_CB* cb = _HwxPeloInterface(Handle)->CbToSend;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  if (Data != nullptr) {
    status = hwxdev::HwxLoadPackets(Handle, Queue, Data, BufferSize, PacketSize, Count);
    HwxMaskedDebugPrint(kMaskDescriptor, "Packet Count from HwxLoadPackets = %d\n", *Count);
  } else {
    // Without data, the packets loaded earlier are sent again; cleaning a block touches its DMA
    // memory and leaves LoadedPacket as it was.
    UINT32 free = 0;
    _HwxPeloGetTransmitResourceCount(Handle, &free);
    *Count = std::min(*Count, free);
    HwxMaskedDebugPrint(kMaskDescriptor, "Packet Count = %d\n", *Count);
  }
  for (UINT32 packet = 0; packet < *Count; ++packet, cb = cb->Next)
    status = hwxdev::HwxTransmitDataOnQueue(Handle, Queue, cb->LoadedPacket, cb->LoadedPacketSize,
                                            nullptr);
  return status;
}

// ---------------------------------------------------------------------------
// Receive.

HWX_STATUS _HwxPeloReceiveDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32, void* Data,
                                      UINT32* Length, UINT32* EndOfFrame) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  HWX_PELO_INTERFACE* pelo = _HwxPeloInterface(Handle);
  if (pelo->RxToProcess == nullptr) return HWX_STATUS_NO_RECEIVE_PENDING;
  Copy<PELO_RFD> rfd = AllocateCopy<PELO_RFD>();
  if (!rfd) {
    HwxMaskedDebugPrint(kMaskResources, "_HwxPeloReceiveDataOnQueue: Memory allocation failed\n");
    return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  PELO_RX* rx = pelo->RxToProcess;
  ReadRfd(rfd.get(), rx);
  if (!IsComplete(rfd->Header)) {
    // An empty RFD may also mean that the unit has stopped, so it is restarted here if it ran out
    // of RFDs.
    _HwxPeloCheckReceiveNoResources(Handle);
    return HWX_STATUS_NO_RECEIVE_PENDING;
  }
  constexpr UINT16 kWhole = PELO_RFD_END_OF_FRAME | PELO_RFD_FILLED;
  // Success needs both the end-of-frame and the filled flag. A frame lacking either is still
  // copied and its RFD handed back, so a bad frame does not block the ring.
  const HWX_STATUS status =
      (rfd->ActualSize & kWhole) == kWhole ? HWX_STATUS_SUCCESS : HWX_STATUS_HARDWARE_FAILURE;
  if (EndOfFrame != nullptr) *EndOfFrame = (rfd->ActualSize & PELO_RFD_END_OF_FRAME) != 0;
  const UINT32 frame = std::min<UINT32>(rfd->ActualSize & PELO_RFD_COUNT_MASK, sizeof(rfd->Buffer));
  // Length is room on entry and bytes copied on return: with room for 1000, a frame of 1514 gives
  // 1000 and the rest is lost. Without a buffer or room the frame is dropped and Length is left
  // alone.
  if (Data != nullptr && Length != nullptr && *Length != 0) {
    *Length = std::min(*Length, frame);
    std::copy_n(rfd->Buffer, *Length, static_cast<UINT8*>(Data));
  }
  pelo->Statistics[kRxBytesCounter] += frame;
  ReturnRfdToRfa(rx);
  // Has to come before RxToProcess moves on. When the unit stopped because the ring was full, the
  // RFD just handed back is the empty one to restart at, while the next still holds an unread
  // frame.
  _HwxPeloCheckReceiveNoResources(Handle);
  pelo->RxToProcess = rx->Next;
  return status;
}

HWX_STATUS _HwxPeloReceiveData(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32* Length,
                               UINT32* EndOfFrame) {
  return _HwxPeloReceiveDataOnQueue(Handle, 0, Data, Length, EndOfFrame);
}

// ---------------------------------------------------------------------------
// Inspection.

namespace {

template <typename Record>
HWX_STATUS CopyHead(HWX_ADAPTER_HANDLE handle, void* control, Record* HWX_PELO_INTERFACE::*head) {
  // The member pointer selects the ring and fixes the record type, so Control must have room for a
  // whole PELO_CB or PELO_RX. The copy is shallow: its pointers still lead into the live ring.
  if (control == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (!IsHandleValid(handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  const Record* record = _HwxPeloInterface(handle)->*head;
  if (record == nullptr) return HWX_STATUS_ADAPTER_START_REQUIRED;
  *static_cast<Record*>(control) = *record;
  return HWX_STATUS_SUCCESS;
}

template <typename Record>
HWX_STATUS RingSize(HWX_ADAPTER_HANDLE handle, UINT32* count, Record* HWX_PELO_INTERFACE::*head) {
  *count = CircleSize(_HwxPeloInterface(handle)->*head);
  // A count of 0 means that no ring is allocated, as a ring has at least one record.
  return *count == 0 ? HWX_STATUS_RESOURCE_UNAVAILABLE : HWX_STATUS_SUCCESS;
}

template <typename Record>
void PrintRing(const CHAR* format, const Record* head) {
  INT32 index = 0;
  const Record* record = head;
  // Needs a head that is not null, since the first record is printed before the end test. The
  // format must take the seven values in the order passed: index, status, command, link, record,
  // next and physical address.
  do {
    const PELO_COMMAND_BLOCK_HEADER header = ReadHeader(record);
    HwxMaskedDebugPrint(kMaskDescriptor, format, index++, header.Status, header.Command, header.Link,
                        static_cast<const void*>(record), static_cast<const void*>(record->Next),
                        static_cast<UINT32>(record->KernelPhysical));
    record = record->Next;
  } while (record != head);
}

}  // namespace

HWX_STATUS _HwxPeloGetTxControlStructure(HWX_ADAPTER_HANDLE Handle, void* Control) {
  return CopyHead(Handle, Control, &HWX_PELO_INTERFACE::CuControlQueueHead);
}

HWX_STATUS _HwxPeloGetRxControlStructure(HWX_ADAPTER_HANDLE Handle, void* Control) {
  return CopyHead(Handle, Control, &HWX_PELO_INTERFACE::RuControlQueueHead);
}

HWX_STATUS _HwxPeloGetTxResourceAllocationAmount(HWX_ADAPTER_HANDLE Handle, UINT32* Count) {
  return RingSize(Handle, Count, &HWX_PELO_INTERFACE::CuControlQueueHead);
}

HWX_STATUS _HwxPeloGetRxResourceAllocationAmount(HWX_ADAPTER_HANDLE Handle, UINT32* Count) {
  return RingSize(Handle, Count, &HWX_PELO_INTERFACE::RuControlQueueHead);
}

void _HwxPeloDebugPrintTransmitRing(HWX_ADAPTER_HANDLE Handle) {
  // Tested first because the listing copies a header out of DMA memory for every record, which
  // would be wasted when nothing is printed.
  if ((HwxGetCurrentDebugPrintMask() & kMaskDescriptor) == 0) return;
  const HWX_PELO_INTERFACE* pelo = _HwxPeloInterface(Handle);
  HwxMaskedDebugPrint(kMaskDescriptor, "Tx pointers: CbToSend=%08p, CbToCleanUp=%08p\n",
                      static_cast<void*>(pelo->CbToSend), static_cast<void*>(pelo->CbToCleanUp));
  if (pelo->CuControlQueueHead != nullptr)
    PrintRing("Tx-%02i) Stat=%04x Cmd=%04x Link=%08x Cur=%08p Next=%08p, Phys=%08x\n",
              pelo->CuControlQueueHead);
}

void _HwxPeloDebugPrintReceiveRing(HWX_ADAPTER_HANDLE Handle) {
  if ((HwxGetCurrentDebugPrintMask() & kMaskDescriptor) == 0) return;
  const HWX_PELO_INTERFACE* pelo = _HwxPeloInterface(Handle);
  // Also covers the head used below, since the allocation and the free set and clear the two
  // pointers together.
  if (pelo->RxToProcess == nullptr) {
    HwxMaskedDebugPrint(kMaskDescriptor, "Rx pointer is NULL\n");
    return;
  }
  HwxMaskedDebugPrint(kMaskDescriptor, "Rx pointers: RxToProcess=%08p\n",
                      static_cast<void*>(pelo->RxToProcess));
  PrintRing("Rx-%02i) Stat=%04x Cmd=%04x Link=%08x Cur=%08p Next=%08p, Phys=%08x\n",
            pelo->RuControlQueueHead);
}
