// Address filtering tests: queue partitioning (pools whose addresses land
// on their own queues) with its set-up and take-down, and the
// receive-address filters for unicast and multicast addresses with the
// promiscuous modes.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diaxengine.h"
#include "diaxfeature.h"
#include "diaxpacket_builder.h"
#include "hwxdiax_i.h"

namespace {

// Three adapter tests that need no partner program. The queue-partition test has the set-up write
// a run of consecutive addresses into the receive-address entries and switch classification on,
// then sends itself frames over loopback and looks for each on the queue worked out from its
// address index. The filter test does not look at where frames land: it counts how many were kept,
// first with filters alone and then with a promiscuous mode. The last function sends nothing and
// listens for a spanning-tree frame. Sender, filter entries and expected addresses must all derive
// from the same base address, or correct hardware would appear to fail.
constexpr UINT32 kMacAddressBytes = 6;
constexpr UINT32 kQpartFrames = 256;

HWX_STATUS Failed() { return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION); }

// Receive-address entries 1..count-1 with the base address raised by their
// index.
void ProgramAddresses(HWX_ADAPTER_HANDLE handle, const UINT8* base, UINT32 count) {
  // Entry 0 is not written, so frames for address index 0 depend on the address it already holds.
  // A count of 0 or 1 writes nothing.
  for (UINT32 i = 1; i < count; ++i) {
    UINT8 address[kMacAddressBytes] = {};
    _HwxComputeMacAddress(base, i, address);
    HwxSetRarEntry(handle, address, i);
  }
}

// Receive-address entries 1..count-1 as found before the pool set-up wrote
// them (zeros for an entry that was not valid), so that a refused
// classification leaves no address filter of its own behind.
class SavedAddresses {
 public:
  // Has to be constructed before ProgramAddresses runs, since it reads the entries from the
  // hardware at that moment. With a count of 0 or 1 there is nothing to save and no memory is
  // taken.
  SavedAddresses(HWX_ADAPTER_HANDLE handle, UINT32 count)
      : handle_(handle),
        count_(count),
        bytes_(count > 1 ? _DiaxAllocateBuffer(count * kMacAddressBytes) : nullptr) {
    if (bytes_ == nullptr) return;
    for (UINT32 i = 1; i < count_; ++i) {
      // Slots are indexed by entry number, so entry 1 sits at byte 6 and the first six bytes stay
      // unused. Restore relies on the same offsets.
      UINT8* address = bytes_.get() + i * kMacAddressBytes;
      UINT64 pools = 0;
      BOOLEAN valid = FALSE;
      // A failed read is treated like an invalid entry: whatever the call may have put into the
      // slot is overwritten with zeros.
      if (HwxGetRarEntry(handle_, i, address, &pools, &valid) != HWX_STATUS_SUCCESS || !valid)
        std::fill_n(address, kMacAddressBytes, UINT8{0});
    }
  }
  void Restore() const {
    if (bytes_ == nullptr) return;
    for (UINT32 i = 1; i < count_; ++i)
      HwxSetRarEntry(handle_, bytes_.get() + i * kMacAddressBytes, i);
  }

 private:
  HWX_ADAPTER_HANDLE handle_;
  UINT32 count_;
  DiaxLibraryPtr<UINT8> bytes_;
};

// The receive queue of pool p: its first queue.
UINT32 PoolQueue(UINT32 pool, UINT32 queuesPerPool, BOOLEAN contiguous) {
  // With 2 queues per pool, pool 3 starts at queue 6 when a pool's queues are contiguous;
  // otherwise the first queues are numbered like the pools and the answer is 3.
  return contiguous ? pool * queuesPerPool : pool;
}

// The thread contexts of every pool queue, context i (i < pools) expecting
// the node's address raised by i; freed with the node's pointer cleared.
struct PoolContexts {
  DIAX_ADAPTER_NODE* Node;
  DiaxLibraryPtr<UINT8> Memory;
  PoolContexts(DIAX_ADAPTER_NODE* node, UINT32 pools, UINT32 queuesPerPool)
      : Node(node),
        Memory(_DiaxAllocateBuffer(pools * queuesPerPool * sizeof(DIAX_THREAD_CONTEXT))) {
    auto* contexts = reinterpret_cast<DIAX_THREAD_CONTEXT*>(Memory.get());
    node->ThreadContexts = contexts;
    // Without memory the node's pointer is null and no address is written; RunQpart checks Memory
    // before it sends anything.
    if (contexts == nullptr) return;
    for (UINT32 i = 0; i < pools; ++i)
      _HwxComputeMacAddress(node->MacAddress, i, contexts[i].ExpectedDestination);
  }
  // The body runs before the members are destroyed, so the node's pointer is cleared while the
  // contexts still exist and never refers to freed memory. Copying is deleted because a second
  // owner would clear the pointer early.
  ~PoolContexts() { Node->ThreadContexts = nullptr; }
  PoolContexts(const PoolContexts&) = delete;
  PoolContexts& operator=(const PoolContexts&) = delete;
};

// Filled by the pool set-up and handed back to it for the take-down. Addresses may exceed Pools,
// in which case several addresses share a pool. Both serve as divisors in SendToPools and must not
// be zero there.
struct PoolLayout {
  UINT32 Addresses = 0;
  UINT32 Pools = 0;
  UINT32 QueuesPerPool = 0;
  BOOLEAN Contiguous = FALSE;
};

// The 256 frames of the queue-partition test: frame j to address j modulo
// the entries, awaited on its pool's queue.
HWX_STATUS SendToPools(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                       const PoolLayout& layout, UINT8* transmit, UINT8* receive) {
  for (UINT32 j = 0; j < kQpartFrames; ++j) {
    // With 128 addresses and 64 pools of 2 contiguous queues, frame 200 goes to address 72 (200
    // modulo 128), which belongs to pool 8 (72 modulo 64) and is awaited on queue 16.
    const UINT32 index = j % layout.Addresses;
    UINT8 destination[kMacAddressBytes] = {};
    // ProgramAddresses uses the same helper, so index n gives the address held in entry n as long
    // as the node's address equals the base used in the set-up.
    _HwxComputeMacAddress(node->MacAddress, index, destination);
    const UINT16 length = _DiaxBuildPacket(node, parameters, destination, 0, nullptr, transmit);
    _DiaxSendOnePacket(node, parameters, 0, transmit, length, nullptr);
    const UINT32 queue = PoolQueue(index % layout.Pools, layout.QueuesPerPool, layout.Contiguous);
    // Each frame is awaited before the next is sent, so a failure belongs to the frame just sent.
    // A frame that never left also shows up here, as one not received.
    if (_DiaxFeatureReceive(node, parameters, queue, receive, nullptr, nullptr) !=
        HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE,
                          "Packet was not received or bad packet on expected queue in Qpart "
                          "test.\n");
      return Failed();
    }
  }
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "Qpart support test passed.\n");
  return HWX_STATUS_SUCCESS;
}

// Start, loopback, link and the MAC address; then the pool contexts, both
// units and the frames.
HWX_STATUS RunQpart(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                    HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag,
                    const PoolLayout& layout) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HwxStartAdapter(handle);
  _DiaxSetPreferredLoopbackMode(node, settings);
  _DiaxAwaitLinkAndAddress(node, parameters, stopFlag);
  // Built after the wait for link and address because the expected destinations are computed from
  // the node's address. It lives until the function returns, so the contexts outlast the traffic
  // and the adapter stop.
  const PoolContexts contexts(node, layout.Pools, layout.QueuesPerPool);
  HwxSetTransmitUnit(handle, TRUE);
  HwxSetReceiveUnit(handle, TRUE);
  const DiaxLibraryPtr<UINT8> transmit = _DiaxAllocateBuffer();
  const DiaxLibraryPtr<UINT8> receive = _DiaxAllocateBuffer();
  // Stands if any of the three allocations failed. That case skips the frames but still passes
  // through the lines that switch the units off and stop the adapter.
  HWX_STATUS status = HWX_STATUS_NOT_ENOUGH_SPACE;
  if (contexts.Memory != nullptr && transmit != nullptr && receive != nullptr)
    status = SendToPools(node, parameters, layout, transmit.get(), receive.get());
  HwxSetTransmitUnit(handle, FALSE);
  HwxSetReceiveUnit(handle, FALSE);
  HwxStopAdapter(handle);
  return status;
}

// ---------------------------------------------------------------------------
// Receive-address filters.

constexpr UINT32 kFilterFrames = 7;
// One fewer than the frames sent: last bytes 0 to 5 have a filter entry, while the frame ending in
// 6 has none and should be dropped.
constexpr UINT32 kFilteredAddresses = 6;
constexpr UINT32 kFilterFrameBytes = 1008;
constexpr UINT8 kPacketType8023 = 1;
constexpr UINT32 kConfirmMs = 500;

void FilterLine(UINT32 mask, const CHAR* text) {
  HwxMaskedDebugPrint(mask, "_DiaxGenericTestRxFilters: %s", text);
}

// The test's address with the first byte p (0 unicast, 1 multicast) and
// the last byte last, as 12 hexadecimal characters for the frame builder.
struct FilterAddress {
  std::array<UINT8, kMacAddressBytes> Bytes;
  std::array<CHAR, 2 * kMacAddressBytes + 1> Text;
};
// Bytes 1 to 4 are kept from the base. For 02-11-22-33-44-55, pass 1 and last byte 6 give
// 01-11-22-33-44-06 and the text "011122334406".
FilterAddress AddressFor(const UINT8* base, UINT8 pass, UINT8 last) {
  FilterAddress address{};
  std::copy(base, base + kMacAddressBytes, address.Bytes.begin());
  // The lowest bit of the first byte marks a group address in Ethernet, so the pass number itself
  // makes the address unicast or multicast.
  address.Bytes[0] = pass;
  address.Bytes[kMacAddressBytes - 1] = last;
  const auto& b = address.Bytes;
  std::snprintf(address.Text.data(), address.Text.size(), "%02X%02X%02X%02X%02X%02X", b[0], b[1],
                b[2], b[3], b[4], b[5]);
  return address;
}

// Sends the 7 frames of a pass; the first failed send's status.
HWX_STATUS SendFilterFrames(DIAX_ADAPTER_NODE* node, const UINT8* base, UINT8 pass, UINT8* frame,
                            UINT16* length) {
  // The buffer is reused for each frame and ends up holding the one with last byte 6, the address
  // without a filter. FilterPass depends on that when it sends the buffer again, so the order of
  // this loop matters.
  for (UINT8 i = 0; i < kFilterFrames; ++i) {
    const FilterAddress address = AddressFor(base, pass, i);
    *length = DiaxBuildSimplePacket(node, address.Text.data(), kPacketType8023, 0,
                                    kFilterFrameBytes, nullptr, 0, frame);
    const auto& b = address.Bytes;
    HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS,
                        "_DiaxGenericTestRxFilters: Sent packet %d to "
                        "%02x-%02x-%02x-%02x-%02x-%02x\n",
                        i, b[0], b[1], b[2], b[3], b[4], b[5]);
    const HWX_STATUS status =
        HwxTransmitDataAndConfirm(node->AdapterHandle, frame, *length, kConfirmMs, nullptr);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE,
                          "_DiaxGenericTestRxFilters: Unable to transmit packets - %s\n",
                          _DiaxDescriptionOf(status));
      HwxDelayMilliseconds(1);
      return status;
    }
  }
  return HWX_STATUS_SUCCESS;
}

// The verdict on the frames kept: 7 expected (6 through the filters, 1 in
// promiscuous mode).
HWX_STATUS JudgeKept(UINT32 kept) {
  // The sum is 6 filtered frames plus the single promiscuous one. A count of 8 would mean that the
  // frame without a filter entry also came through before promiscuous mode was on.
  if (kept == kFilterFrames) {
    FilterLine(DIAX_FEATURE_PROGRESS, "All expected packets received\n");
    FilterLine(DIAX_FEATURE_PROGRESS, "All expected dropped packets dropped.\n");
    return HWX_STATUS_SUCCESS;
  }
  if (kept < kFilterFrames) {
    HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE,
                        "_DiaxGenericTestRxFilters: Error: Sent %d packets but only received %d "
                        "packets\n",
                        kFilterFrames, kept);
    return _DiaxMakeCode(DIAX_EXPECTED_PACKET_NOT_RECEIVED);
  }
  FilterLine(DIAX_FEATURE_FAILURE, "Error: Received unexpected packets. Negative test failure\n");
  return _DiaxMakeCode(DIAX_UNEXPECTED_PACKET_RECEIVED);
}

// One pass: 0 unicast, 1 multicast; the kept frames are taken into scratch.
HWX_STATUS FilterPass(DIAX_ADAPTER_NODE* node, const UINT8* base, UINT8 pass, UINT8* frame,
                      UINT8* scratch) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  FilterLine(DIAX_FEATURE_PROGRESS, pass == 0 ? "Starting Unicast RX Filter Test\n"
                                              : "Starting Multicast RX Filter Test\n");
  for (UINT8 i = 0; i < kFilteredAddresses; ++i) {
    FilterAddress address = AddressFor(base, pass, i);
    // Starts at entry 0, unlike the pool set-up. The multicast pass overwrites the same six
    // entries, so the unicast addresses no longer match by then.
    HwxSetMacAddress(handle, i, address.Bytes.data());
  }
  HwxSetTransmitUnit(handle, TRUE);
  HwxSetReceiveUnit(handle, TRUE);
  // The previous pass leaves its promiscuous mode on; without this the multicast pass would begin
  // with that mode still set.
  HwxSetPromiscuousMode(handle, HWX_PROMISCUOUS_MODE_NONE);
  UINT16 length = 0;
  const HWX_STATUS sent = SendFilterFrames(node, base, pass, frame, &length);
  // Ends this pass before anything is counted. The caller still runs the next pass.
  if (sent != HWX_STATUS_SUCCESS) return sent;
  HwxDelayMilliseconds(1);
  FilterLine(DIAX_FEATURE_PROGRESS,
             "Checking that Promiscuous mode enabled receives all packets\n");
  // The mode is chosen by number: pass 0 asks for value 1 and pass 1 for value 2, so renumbering
  // the enumeration would change what is tested.
  HwxSetPromiscuousMode(handle, static_cast<HWX_PROMISCUOUS_MODE>(pass + 1));
  // Resends the frame still in the buffer, the one addressed to last byte 6. No entry matches it,
  // so its arrival shows the promiscuous mode at work.
  HwxTransmitData(handle, frame, length, nullptr);
  HwxDelayMilliseconds(500);
  UINT32 kept = 0;
  // Counts frames still waiting, so nothing may be read from the queue between the first send and
  // this call.
  HwxGetReceiveResourceCount(handle, &kept);
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS,
                      "_DiaxGenericTestRxFilters: Debug: Sent %d packets received %d packets\n",
                      kFilterFrames, kept);
  const HWX_STATUS status = JudgeKept(kept);
  FilterLine(DIAX_FEATURE_PROGRESS, "Getting packets from Rx buffers\n");
  // The contents are not examined. Taking the frames out keeps them from being counted again in
  // the next pass.
  for (UINT32 i = 0; i < kept; ++i) {
    UINT32 received = DIAX_FRAME_BUFFER_BYTES;
    HwxReceiveData(handle, scratch, &received, nullptr);
  }
  return status;
}

}  // namespace

// A null base address stands for the adapter's own. When disabling, neither the base address nor
// the count plays a part.
HWX_STATUS _DiaxGenericSetMacAddressPacketClassification(DIAX_ADAPTER_NODE* node,
                                                         UINT8* baseAddress, UINT32 count,
                                                         BOOLEAN enable) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  if (!enable) {
    HwxFreeReceiveResources(handle);
    HwxSetCurrentTxQueue(handle, 0);
    HwxSetCurrentRxQueue(handle, 0);
    return HwxSetHwMacAddressPacketClassification(handle, FALSE);
  }
  // A count larger than the adapter's number of entries writes no address at all, and nothing is
  // saved either, but the rest of the set-up still goes ahead.
  const bool programs = count <= HwxGetNumberOfRarEntries(handle);
  const SavedAddresses saved(handle, programs ? count : 0);
  if (programs) {
    UINT8 adapterAddress[kMacAddressBytes] = {};
    if (baseAddress == nullptr) HwxReadAdapterMacAddress(handle, adapterAddress);
    ProgramAddresses(handle, baseAddress != nullptr ? baseAddress : adapterAddress, count);
  }
  HwxSetTxDescriptorType(handle, HWX_DESC_LEGACY);
  HwxSetRxDescriptorType(handle, HWX_DESC_ADVANCED);
  UINT32 pools = 0;
  UINT32 queuesPerPool = 0;
  BOOLEAN contiguous = FALSE;
  HwxGetNoOfQpartPoolsSupported(handle, &pools, &queuesPerPool, &contiguous);
  // Selects the first queue of each pool in use, at most one per address: 8 pools with a count of
  // 3 give pools 0 to 2. The last one stays current until the disabling call goes back to queue 0.
  for (UINT32 i = 0; i < std::min(pools, count); ++i)
    HwxSetCurrentRxQueue(handle, PoolQueue(i, queuesPerPool, contiguous));
  const HWX_STATUS status = HwxSetHwMacAddressPacketClassification(handle, TRUE);
  if (status != HWX_STATUS_SUCCESS) saved.Restore();
  return status;
}

// The count is an output when enabling, set to the adapter's number of receive-address entries,
// and an input when disabling. The pool figures are fetched once classification has been accepted;
// after a refusal they keep the caller's values.
HWX_STATUS _DiaxGenericSetupQpartForTest(DIAX_ADAPTER_NODE* node, UINT32* count, UINT32* pools,
                                         UINT32* queuesPerPool, BOOLEAN* contiguous,
                                         BOOLEAN enable) {
  if (node == nullptr || count == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (!enable) return _DiaxGenericSetMacAddressPacketClassification(node, nullptr, *count, FALSE);
  *count = HwxGetNumberOfRarEntries(node->AdapterHandle);
  const HWX_STATUS status =
      _DiaxGenericSetMacAddressPacketClassification(node, nullptr, *count, TRUE);
  if (status == HWX_STATUS_SUCCESS)
    HwxGetNoOfQpartPoolsSupported(node->AdapterHandle, pools, queuesPerPool, contiguous);
  return status;
}

HWX_STATUS _DiaxGenericTestQpartSupportInHw(DIAX_ADAPTER_NODE* node,
                                            DIAX_TXRX_PARAMETERS* parameters,
                                            HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || parameters == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "Running Qpart support test\n");
  if (!parameters->DontResetAdapter) HwxResetAdapter(node->AdapterHandle);
  PoolLayout layout;
  HWX_STATUS status = _DiaxSetupQpartForTest(node, &layout.Addresses, &layout.Pools,
                                             &layout.QueuesPerPool, &layout.Contiguous, TRUE);
  // A refused set-up returns without the take-down. From here on both outcomes pass through it.
  if (status != HWX_STATUS_SUCCESS) return status;
  // Without entries or pools there is no address or queue to take a frame
  // modulo.
  status = layout.Addresses == 0 || layout.Pools == 0
               ? _DiaxMakeCode(DIAX_HW_CONFIGURATION_FAILURE)
               : RunQpart(node, parameters, settings, stopFlag, layout);
  // Runs whether the frames passed or not. A failure here is logged but does not replace the
  // test's own result.
  if (_DiaxSetupQpartForTest(node, &layout.Addresses, &layout.Pools, &layout.QueuesPerPool,
                             &layout.Contiguous, FALSE) != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "Can't reconfigure device after Qpart test.\n");
  return status;
}

// The stop flag is ignored, so the test runs through both passes once it has link and memory.
HWX_STATUS _DiaxGenericTestRxFilters(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG*) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HwxResetAdapter(handle);
  HwxSetTxDescriptorType(handle, HWX_DESC_LEGACY);
  HwxSetRxDescriptorType(handle, HWX_DESC_LEGACY);
  FilterLine(DIAX_FEATURE_PROGRESS, "Starting RX Filter Test\n");
  _DiaxSetPreferredLoopbackMode(node, nullptr);
  node->TestStatus = DIAX_TEST_STATUS_WAITING_FOR_LINK;
  if (!DiaxPollForValidLinkState(node, nullptr, 0)) {
    FilterLine(DIAX_FEATURE_FAILURE, "Error, no link!\n");
    return HWX_STATUS_NO_LINK;
  }
  UINT8 base[kMacAddressBytes] = {};
  std::copy(node->MacAddress, node->MacAddress + kMacAddressBytes, base);
  const DiaxLibraryPtr<UINT8> frame = _DiaxAllocateBuffer(kFilterFrameBytes);
  const DiaxLibraryPtr<UINT8> scratch = _DiaxAllocateBuffer();
  if (frame == nullptr || scratch == nullptr) return HWX_STATUS_NOT_ENOUGH_SPACE;
  node->TestStatus = DIAX_TEST_STATUS_TRANSMITTING;
  HWX_STATUS result = HWX_STATUS_SUCCESS;
  // The multicast pass runs even after a unicast failure. If both fail, the multicast status is
  // returned; if one fails, its status is.
  for (UINT8 pass = 0; pass < 2; ++pass) {
    const HWX_STATUS status = FilterPass(node, base, pass, frame.get(), scratch.get());
    if (status != HWX_STATUS_SUCCESS) result = status;
  }
  HwxStopAdapter(handle);
  return result;
}

namespace {

// The standard group address to which bridges send their spanning-tree frames.
constexpr std::array<UINT8, kMacAddressBytes> kBridgeGroupAddress = {0x01, 0x80, 0xC2,
                                                                     0x00, 0x00, 0x00};
// Used when the caller passes 0 milliseconds.
constexpr UINT32 kSpanningTreeDefaultMs = 90000;
constexpr UINT32 kSpanningTreeBufferBytes = 2048;

}  // namespace

// Success means that the listening took place, not that a frame was seen; the caller has to read
// found. The stop flag is cleared on entry, so a stop counts only if it is set to 1 during the
// wait.
HWX_STATUS _DiaxTestForSpanningTree(DIAX_ADAPTER_NODE* node, UINT32 milliseconds, BOOLEAN* found,
                                    DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || found == nullptr || stopFlag == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  *stopFlag = 0;
  *found = FALSE;
  const DiaxLibraryPtr<UINT8> buffer = _DiaxAllocateBuffer(kSpanningTreeBufferBytes);
  if (buffer == nullptr) return _DiaxMakeCode(DIAX_UNKNOWN_FAILURE);
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  if (HwxResetAdapter(handle) != HWX_STATUS_SUCCESS ||
      HwxSetReceiveUnit(handle, TRUE) != HWX_STATUS_SUCCESS)
    return _DiaxMakeCode(DIAX_ADAPTER_NOT_READY);
  const UINT64 wait = milliseconds != 0 ? milliseconds : kSpanningTreeDefaultMs;
  // The wait is held in 64 bits so that the product does not wrap: 90,000 ms at 1,000,000 stamps
  // per millisecond is 90 billion, far beyond 32 bits.
  const UINT64 deadline = HwxGetTimeStamp() + wait * HwxGetTimeStampsPerMillisecond();
  while (*stopFlag != 1 && HwxGetTimeStamp() < deadline) {
    // Set afresh for each try, because the call receives it by address and may change it.
    UINT32 length = kSpanningTreeBufferBytes;
    // An empty queue is polled again after a millisecond.
    if (HwxReceiveData(handle, buffer.get(), &length, nullptr) != HWX_STATUS_SUCCESS) {
      HwxDelayMilliseconds(1);
      continue;
    }
    // An Ethernet frame begins with its destination address, so the first six bytes decide. Any
    // other frame is dropped and the next is read without a delay.
    if (std::equal(kBridgeGroupAddress.begin(), kBridgeGroupAddress.end(), buffer.get())) {
      *found = TRUE;
      break;
    }
  }
  return HWX_STATUS_SUCCESS;
}
