// The 100G family's queues on the simulated card: the PF's queues at
// initialisation, allocation amounts and buffer sizes, what a start
// programs, the 32-byte receive form, receive enables that wait for the
// card, queues selected on demand, resource methods, the adapter's MAC
// address and release.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "fenumaclayout.h"
#include "fenutxrxtest.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "module7/fenu_spi_i.h"

namespace fenu_queues {

using fenutxrxtest::FenuTxRxTest;
using fenutxrxtest::FewQueues;
using fenutxrxtest::kQueues;
using fenutxrxtest::kRxQueuesCapability;
using fenutxrxtest::kTxQueuesCapability;
using ::testing::HasSubstr;
using Mac = std::array<UINT8, 6>;

// Checks how queues come into being, get programmed and go away again, comparing the driver's
// records with the contexts, registers and admin commands that the simulated card holds. Opened()
// gives queue records without rings; Started() adds rings for the transmit queues and for receive
// queue 0, and selecting another queue builds its ring on demand. Faults set in the model make
// single steps fail, and the tests then look at what was kept, freed or can be tried again. Debug
// printing has to be enabled before the call whose messages are checked.
constexpr UINT32 kEveryArea = 0xFFFFFFFF;
constexpr UINT32 kErrors = HWX_DEBUG_MASK_RESOURCES;
// The largest packet, and so the size of every pool and receive buffer; the receive context holds
// it in units of 128 bytes, as 76.
constexpr UINT32 kBufferBytes = 9728;

// A started card that leaves the bus: the family's polls (a queue's
// disable, the flash controller's busy bit, a shadow-RAM read over the admin
// queue) end at once with the status they answer on time-out, and the
// release frees the queues' records and DMA memory all the same (the leak
// check at exit).
TEST_F(FenuTxRxTest, AVanishedCardEndsEveryPollAtOnceAndIsReleasedWhole) {
  ASSERT_NE(Started(), nullptr);
  model_->SetVanished(0, true);
  // The clock is virtual and counts nanoseconds, so the limits below measure the waiting the
  // driver asks for and not the speed of the test machine.
  const uint64_t start = machine_.clock().Now();
  EXPECT_EQ(_HwxFenuDisableRxQueue(handle_, 0), HWX_STATUS_QUEUE_DISABLE_FAILED);
  // True means still busy, which is this poll's answer on time-out.
  EXPECT_TRUE(_HwxFenuSpiIsFlashBusy(handle_, 500, 1));
  UINT16 word = 0;
  // The exact status is left open; what counts is that a read from a vanished card does not report
  // success.
  EXPECT_NE(HwxReadEeprom16(handle_, 0, &word), HWX_STATUS_SUCCESS);
  EXPECT_LT(machine_.clock().Now() - start, 100'000'000u) << "under 100 ms of virtual time";
  EXPECT_EQ(HwxReleaseAdapter(handle_), HWX_STATUS_SUCCESS);
  EXPECT_LT(machine_.clock().Now() - start, 1'000'000'000u) << "the release too, under 1 s";
  handle_ = nullptr;
}

TEST_F(FenuTxRxTest, InitialisationTakesTheQueuesThePfWasGiven) {
  hwxsim::Fpga100gConfig fromRegisters = FewQueues();
  fromRegisters.capabilities[1].number = 0;  // no transmit queues in the capabilities
  // Both ranges include their last queue: 8 to 11 are four transmit queues, 16 and 17 two receive
  // queues.
  fromRegisters.queueAlloc = hwxsim::Fpga100gQueueAlloc{
      .txFirst = 8, .txLast = 11, .rxFirst = 16, .rxLast = 17};
  hwxsim::Fpga100gConfig notAllocated = FewQueues();
  // The capabilities still promise 4 queues each way, but the invalid allocation wins and the PF
  // ends up with none.
  notAllocated.queueAlloc = hwxsim::Fpga100gQueueAlloc{.valid = false};
  // The rows stand in the order in which the cards are built below, since one index selects both.
  // In the second row the receive count is 2 although the capabilities say 4: with one count
  // missing, both directions come from the registers.
  const struct {
    const char* name;
    UINT32 tx;
    UINT32 rx;
    UINT32 txBase;
    UINT32 rxBase;
    bool queues;
  } cases[] = {
      {"capabilities", kQueues, kQueues, 0, 0, true},
      {"registers", 4, 2, 8, 16, true},
      {"not allocated", 0, 0, 0, 0, false},
  };
  BuildCards({FewQueues(), fromRegisters, notAllocated});
  HwxEnableDebugPrint(kEveryArea);
  for (size_t card = 0; card < std::size(cases); ++card) {
    const auto& test = cases[card];
    SCOPED_TRACE(test.name);
    Select(card);
    MarkMessages();
    HWX_ADAPTER_HANDLE handle = Open(fenutest::kAllFlags);
    ASSERT_NE(handle, nullptr);
    const HWX_FENU_INTERFACE& f = fenu(handle);
    EXPECT_EQ(f.TxQueueCount, test.tx);
    EXPECT_EQ(f.RxQueueCount, test.rx);
    EXPECT_EQ(f.TxQueueBaseIndex, test.txBase);
    EXPECT_EQ(f.RxQueueBaseIndex, test.rxBase);
    EXPECT_EQ(f.TxControl != nullptr, test.queues);
    EXPECT_EQ(f.RxControl != nullptr, test.queues);
    // An adapter without queues still opens, but its transmit and receive flag is taken away, so
    // later calls know not to touch the missing records.
    EXPECT_EQ((handle->InitFlags & HWX_INIT_FLAG_TXRX) != 0, test.queues);
    EXPECT_EQ(handle->MaxPacketSize, kBufferBytes);
    // Only the card without queues goes on to the checks below.
    if (test.queues) continue;
    EXPECT_THAT(Messages(kErrors),
                HasSubstr("ERROR: Queues were not allocated for this PF, disable Tx/Rx init\n"));
    // Without queues a start builds none, and the queue slots say so.
    const size_t sent = model_->adminQueue(0).commands().size();
    EXPECT_EQ(HwxStartAdapter(handle), HWX_STATUS_SUCCESS);
    EXPECT_EQ(model_->adminQueue(0).commands().size(), sent);
    EXPECT_EQ(Peek(FENU_RX_CONTROL(0)), 0u);
    UINT32 count = 0;
    MarkMessages();
    EXPECT_EQ(_HwxFenuGetTxResourceAllocation(handle, &count), HWX_STATUS_RESOURCE_UNAVAILABLE);
    EXPECT_EQ(_HwxFenuGetRxResourceAllocation(handle, &count), HWX_STATUS_RESOURCE_UNAVAILABLE);
    EXPECT_EQ(Messages(0x18),
              "ERROR: Tx Resources not allocated.\nERROR: Rx Resources not allocated.\n");
  }
}

// Records for more queues than memory can be sized for fail the
// initialisation, which leaves nothing behind.
TEST_F(FenuTxRxTest, QueueRecordsThatCannotBeHadFailTheInitialisation) {
  hwxsim::Fpga100gConfig config = FewQueues();
  // Entry 1 is the transmit queues' capability; the receive count stays at 4.
  config.capabilities[1].number = 0x7FFFFFFF;
  Build(config);
  // Both counts are taken with the card built but no adapter open, which is the state a failed
  // initialisation has to return to.
  const size_t blocks = DmaBlocks();
  const UINT32 mappings = platformtest::MappingsInUse();
  HwxEnableDebugPrint(kEveryArea);
  HWX_ADAPTER_HANDLE handle = nullptr;
  EXPECT_EQ(HwxInitializeAdapter(fenutest::Location(), nullptr, &handle, fenutest::kAllFlags),
            HWX_STATUS_RESOURCE_ALLOCATION_FAILED);
  EXPECT_THAT(Messages(kErrors),
              HasSubstr("ERROR: allocating memory for Tx/Rx control structures\n"));
  EXPECT_EQ(DmaBlocks(), blocks) << "the admin queue was shut down";
  EXPECT_EQ(platformtest::MappingsInUse(), mappings);
}

TEST_F(FenuTxRxTest, AmountsRoundUpToEightAndBuffersTakeTheLargestPacket) {
  ASSERT_NE(Opened(), nullptr);
  // The pool is shared by the transmit queues, so it is allocated once here and not by the
  // per-queue calls in the loop.
  ASSERT_EQ(HwxAllocateTransmitResources(handle_, 0, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(handle_->TxControl.Count, 64u) << "at least 64 pool buffers";
  EXPECT_EQ(handle_->TxControl.Size, kBufferBytes);
  // 0 and 0xFFFFFFFF both select the default of 64. Other amounts round up to a multiple of 8: 100
  // becomes 13 * 8 = 104, and 1 becomes 8.
  const struct {
    UINT32 amount;
    UINT32 descriptors;
  } cases[] = {{0, 64}, {0xFFFFFFFF, 64}, {100, 104}, {8, 8}, {1, 8}};
  constexpr UINT32 kQueue = 1;
  for (const auto& test : cases) {
    SCOPED_TRACE(test.amount);
    // The ring of the case before has to go first, so that each amount gets a new one. On the
    // first pass the receive queue has no ring yet, and freeing it still succeeds.
    _HwxFenuFreeTransmitResourcesPerQueue(handle_, kQueue);
    ASSERT_EQ(_HwxFenuFreeReceiveResourcesPerQueue(handle_, kQueue), HWX_STATUS_SUCCESS);
    ASSERT_EQ(_HwxFenuAllocateTransmitResourcesPerQueue(handle_, test.amount, kQueue),
              HWX_STATUS_SUCCESS);
    ASSERT_EQ(_HwxFenuAllocateReceiveResourcesPerQueue(handle_, test.amount, kQueue),
              HWX_STATUS_SUCCESS);
    EXPECT_EQ(Tx(kQueue).TxDescCount, test.descriptors);
    EXPECT_EQ(Rx(kQueue).RxDescCount, test.descriptors);
    EXPECT_EQ(Rx(kQueue).RxNumBuffers, test.descriptors);
    EXPECT_EQ(Tx(kQueue).TxDescPhysical % 4096, 0u);
    EXPECT_EQ(Tx(kQueue).TxHeadPhysical % 16, 0u);
    // The index array is as long as the ring, and a fresh queue owns no pool buffer, up to the
    // last entry.
    EXPECT_EQ(Tx(kQueue).BufferIndex[test.descriptors - 1], HWX_NO_TX_BUFFER);
  }
  // A DMA failure on the way frees what the queue had.
  _HwxFenuFreeTransmitResourcesPerQueue(handle_, kQueue);
  machine_.kernelDriver().FailDmaAllocation(2);
  EXPECT_EQ(_HwxFenuAllocateTransmitResourcesPerQueue(handle_, 0, kQueue),
            HWX_STATUS_RESOURCE_ALLOCATION_FAILED);
  // Both pointers are null again, so the queue counts as one without a ring and can be allocated
  // anew.
  EXPECT_EQ(Tx(kQueue).TxDescVirtual, nullptr);
  EXPECT_EQ(Tx(kQueue).BufferIndex, nullptr);
}

TEST_F(FenuTxRxTest, StartProgramsEveryTransmitQueueAndReceiveQueueZero) {
  ASSERT_NE(Started(), nullptr);
  EXPECT_TRUE(fenu(handle_).IsStarted);
  // One command per transmit queue, in queue order, which is why the loop can use the queue number
  // as the index.
  const std::vector<hwxsim::AdminCommandRecord> added = Commands(0x0C30);
  ASSERT_EQ(added.size(), kQueues);
  for (UINT32 queue = 0; queue < kQueues; ++queue) {
    SCOPED_TRACE(queue);
    const std::vector<uint8_t>& buffer = added[queue].buffer;
    ASSERT_EQ(buffer.size(), 40u) << "one group of one queue";
    fenu_aqc_add_txqs_perq element{};
    // The queue element follows the group header in the command's buffer. It is copied out because
    // a byte buffer promises no alignment for the structure.
    std::memcpy(&element, buffer.data() + sizeof(fenu_aqc_add_tx_qgrp), sizeof(element));
    EXPECT_EQ(buffer[4], 1) << "one queue in the group";
    EXPECT_EQ(element.txq_id, queue);
    fenu_tlan_ctx context{};
    // The context travels packed into bit fields; unpacking it with the driver's own field table
    // allows a comparison member by member.
    fenu_get_ctx(element.txq_ctx, reinterpret_cast<UINT8*>(&context), fenu_tlan_ctx_info);
    EXPECT_EQ(context.base, Tx(queue).TxDescPhysical);
    EXPECT_EQ(context.qlen, 64u);
    EXPECT_EQ(context.qnum_in_func, queue);
    EXPECT_EQ(context.tso_qnum, queue);
    EXPECT_EQ(context.vmvf_type, 2u);
    EXPECT_EQ(context.legacy_int, 1u);
    EXPECT_EQ(Tx(queue).TxNumDescAvail, 64u);
    EXPECT_EQ(Peek(FENU_TX_HEAD(queue)), 0u);
  }
  // Receive queue 0 alone has a ring: its context, tail and enable.
  const fenu_rlan_ctx context = RxContext(0);
  // The receive context holds the ring's address in units of 128 bytes, so the ring has to be
  // aligned to at least that.
  EXPECT_EQ(context.base, Rx(0).RxDescPhysical / 128);
  EXPECT_EQ(context.qlen, 64u);
  // 9728 / 128 = 76, the buffer size in the context's units.
  EXPECT_EQ(context.dbuff, 76u);
  EXPECT_EQ(context.dsize, 0u);
  EXPECT_EQ(context.crcstrip, 1u);
  EXPECT_EQ(context.lrxqthresh, 1u);
  // Five buffers (48,640 bytes) are more than the 14-bit field holds: the
  // card gets its largest value, not the low bits (15,872).
  EXPECT_EQ(context.rxmax, 0x3FFFu);
  // The tail is the last index, not the count: the card may fill up to the tail but not the
  // descriptor at it, since equal head and tail mean an empty ring.
  EXPECT_EQ(Peek(FENU_RX_TAIL(0)), 63u);
  EXPECT_EQ(Rx(0).TailOffset, 63u);
  EXPECT_TRUE(HwxIsQueueEnabled(handle_, 0, FALSE));
  EXPECT_FALSE(HwxIsQueueEnabled(handle_, 1, FALSE));
  EXPECT_TRUE(HwxIsQueueEnabled(handle_, 1, TRUE)) << "transmit queues always count as enabled";
  // Descriptor 5 goes with buffer 5; in the 16-byte form both halves hold the buffer's address
  // until the card writes back.
  const HWX_GENERIC_DESCRIPTOR& first = Rx(0).RxDescVirtual[5];
  EXPECT_EQ(first.LowPart.QuadPart, Rx(0).RxBuffersPhysical[5]);
  EXPECT_EQ(first.HighPart.QuadPart, Rx(0).RxBuffersPhysical[5]);
  const std::optional<hwxsim::AdminCommand> mac = model_->firmware().Kept(0x0603);
  ASSERT_TRUE(mac.has_value());
  // The MAC is told the same largest frame size that the buffers were made for.
  EXPECT_EQ(mac->descriptor.Param(2, 2), 9728u);
  // A second start does nothing more.
  EXPECT_EQ(HwxStartAdapter(handle_), HWX_STATUS_SUCCESS);
  // The command count is unchanged, so the second start returned before it programmed any queue.
  EXPECT_EQ(Commands(0x0C30).size(), kQueues);
}

TEST_F(FenuTxRxTest, AStartThatCannotProgramItsQueuesFailsAndStaysStopped) {
  ASSERT_NE(Opened(), nullptr);
  HwxEnableDebugPrint(kEveryArea);
  constexpr UINT32 kStart = HWX_DEBUG_MASK_ADAPTER_ATTACH | HWX_DEBUG_MASK_PHY;
  const struct {
    const char* name;
    std::function<void()> fault;
    HWX_STATUS status;
    UINT32 area;
    const char* message;
  } cases[] = {
      {"add-queue refused", [&] { model_->adminQueueFaults().Fail(0x0C30, 14, 1); },
       HWX_STATUS_CONFIGURATION_FAILED, kErrors,
       "ERROR: Could not setup Tx Resources (queue context).\n"},
      {"receive context refused", [&] { model_->lanFaults().rxContextsRejected = true; },
       HWX_STATUS_QUEUE_ENABLE_FAILED, kStart, "ERROR: Setup TX and RX resources failed 0xC86A1005\n"},
      {"MAC configuration refused",
       [&] {
         // The receive fault stays on until it is cleared, unlike the admin queue faults given a
         // count of 1, which are used up by one command. Left on, it would stop this start before
         // the MAC step.
         model_->lanFaults().rxContextsRejected = false;
         model_->adminQueueFaults().Fail(0x0603, 14, 1);
       },
       HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED, kStart, "ERROR: Failed to set mac config (SC"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    test.fault();
    MarkMessages();
    EXPECT_EQ(HwxStartAdapter(handle_), test.status);
    EXPECT_THAT(Messages(test.area), HasSubstr(test.message));
    EXPECT_FALSE(fenu(handle_).IsStarted);
  }
  // The same adapter starts once the faults are gone, without being opened again, so a failed
  // start leaves nothing that blocks the next.
  EXPECT_EQ(HwxStartAdapter(handle_), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(fenu(handle_).IsStarted);
}

TEST_F(FenuTxRxTest, TheThirtyTwoByteFormSetsARingUpAgainWithHalfTheDescriptors) {
  ASSERT_NE(Started(), nullptr);
  HwxEnableDebugPrint(kEveryArea);
  MarkMessages();
  EXPECT_EQ(HwxSetRxDescriptorType(handle_, HWX_DESC_ADVANCED), HWX_STATUS_SUCCESS);
  EXPECT_THAT(Messages(HWX_DEBUG_MASK_PHY), HasSubstr("Setting descriptor type 1 in queue 0\n"));
  // The ring keeps its memory: 64 slots of 16 bytes hold 32 descriptors of 32 bytes, and the tail
  // becomes 31.
  EXPECT_EQ(RxContext(0).qlen, 32u);
  EXPECT_EQ(RxContext(0).dsize, 1u);
  EXPECT_EQ(Peek(FENU_RX_TAIL(0)), 31u);
  // Descriptor 3 takes slots 6 and 7 and buffer 6.
  EXPECT_EQ(Rx(0).RxDescVirtual[6].LowPart.QuadPart, Rx(0).RxBuffersPhysical[6]);
  EXPECT_EQ(Rx(0).RxDescVirtual[7].LowPart.QuadPart, 0u);
  EXPECT_EQ(HwxGetRxDescriptorType(handle_), HWX_DESC_ADVANCED);
  EXPECT_EQ(Rx(1).DescriptorType, HWX_DESC_ADVANCED) << "a queue without a ring keeps the type";
  EXPECT_EQ(HwxSetRxDescriptorType(handle_, static_cast<HWX_DESCRIPTOR_TYPE>(2)),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxSetRxDescriptorType(handle_, HWX_DESC_LEGACY), HWX_STATUS_SUCCESS);
  // Going back restores all 64 descriptors, so the change of form does not lose any of the ring.
  EXPECT_EQ(RxContext(0).qlen, 64u);
  EXPECT_EQ(RxContext(0).dsize, 0u);
}

TEST_F(FenuTxRxTest, ReceiveEnablesWaitForTheCardAndAnEnabledQueueIsNotFreed) {
  ASSERT_NE(Started(), nullptr);
  HwxEnableDebugPrint(kEveryArea);
  std::set<uint32_t>& stuck = model_->lanFaults().stuckRxQueues;
  // The card ignores enable and disable requests for these queues: queue 0 stays on and queue 1,
  // not yet enabled, stays off.
  stuck = {0, 1};
  MarkMessages();
  const uint64_t start = Now();
  EXPECT_EQ(HwxSetCurrentRxQueue(handle_, 1), HWX_STATUS_QUEUE_ENABLE_FAILED);
  // 21 waits of 5 ms make 105 ms, slightly more than the 100 named in the message. A lower bound
  // is enough, as other steps may take time too.
  EXPECT_GE(Now() - start, 21 * 5 * fenutest::kMillisecond);
  EXPECT_THAT(Messages(kErrors),
              HasSubstr("ERROR: Could not enable Rx queue no 1, although tried for 100 "
                        "milliseconds\n"));
  EXPECT_EQ(HwxDisableRxQueue(handle_, 0), HWX_STATUS_QUEUE_DISABLE_FAILED);
  MarkMessages();
  // A queue that may still be running keeps its memory, because the card could go on writing
  // received frames into it.
  EXPECT_EQ(HwxReleaseReceiveResourcesPerQueue(handle_, 0), HWX_STATUS_QUEUE_DISABLE_FAILED);
  EXPECT_THAT(Messages(kErrors), HasSubstr("ERROR: Rx queue no 0 is still enabled."));
  // Queue 0 makes the whole call fail, yet the walk goes on to the other queues. Queue 1 was never
  // on, so its disable succeeds and its ring is freed.
  EXPECT_EQ(HwxFreeReceiveResources(handle_), HWX_STATUS_QUEUE_DISABLE_FAILED);
  EXPECT_THAT(Messages(kErrors), HasSubstr("ERROR: Could not disable Tx queue no 0\n"));
  EXPECT_NE(Rx(0).RxDescVirtual, nullptr) << "nothing of an enabled queue is freed";
  EXPECT_EQ(Rx(0).RxNumBuffers, 64u);
  EXPECT_EQ(Rx(1).RxDescVirtual, nullptr) << "a queue that disabled is freed";

  stuck.clear();
  // Once the card answers again the same call finishes the work, so a failed free can simply be
  // repeated.
  EXPECT_EQ(HwxFreeReceiveResources(handle_), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(HwxIsQueueEnabled(handle_, 0, FALSE));
  EXPECT_EQ(Rx(0).RxDescVirtual, nullptr);
  EXPECT_EQ(Rx(0).RxNumBuffers, 0u);
  EXPECT_EQ(Peek(FENU_RX_CONTEXT(2, 0)), 0u) << "its context cleared";
}

TEST_F(FenuTxRxTest, SelectingAQueueWithoutARingGivesItOne) {
  ASSERT_NE(Started(), nullptr);
  // Valid numbers are 0 to 3, so kQueues is the first one out of range. A refused selection leaves
  // the current queue as it was.
  EXPECT_EQ(HwxSetCurrentTxQueue(handle_, kQueues), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxSetCurrentRxQueue(handle_, kQueues), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxGetCurrentRxQueue(handle_), 0u);
  ASSERT_EQ(HwxSetCurrentRxQueue(handle_, 2), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxGetCurrentRxQueue(handle_), 2u);
  EXPECT_TRUE(HwxIsQueueEnabled(handle_, 2, FALSE));
  EXPECT_EQ(RxContext(2).base, Rx(2).RxDescPhysical / 128);
  UINT32 count = 0;
  // This call and the next name no queue and answer for the selected one, here queue 2.
  EXPECT_EQ(HwxGetRxResourceAllocationAmount(handle_, &count), HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 64u);
  FENU_RX_CONTROL_STRUCT copy{};
  EXPECT_EQ(HwxGetRxControlStructure(handle_, &copy), HWX_STATUS_SUCCESS);
  EXPECT_EQ(copy.RxDescPhysical, Rx(2).RxDescPhysical);
  FENU_TX_CONTROL_STRUCT tx{};
  EXPECT_EQ(HwxGetTxControlStructureForQueue(handle_, 3, &tx), HWX_STATUS_SUCCESS);
  EXPECT_EQ(tx.TxDescPhysical, Tx(3).TxDescPhysical);
  EXPECT_EQ(HwxGetTxControlStructureForQueue(handle_, kQueues, &tx), HWX_STATUS_INVALID_PARAMETER);
  // A transmit queue freed alone gets its ring back, and its add-queue
  // command again, when selected.
  _HwxFenuFreeTransmitResourcesPerQueue(handle_, 3);
  ASSERT_EQ(HwxSetCurrentTxQueue(handle_, 3), HWX_STATUS_SUCCESS);
  EXPECT_NE(Tx(3).TxDescVirtual, nullptr);
  // One command more than the start sent: only the queue that had lost its ring is added again.
  EXPECT_EQ(Commands(0x0C30).size(), kQueues + 1);
}

TEST_F(FenuTxRxTest, ResourceMethodsAndTheCountTheyInstall) {
  ASSERT_NE(Started(), nullptr);
  // 9 has two bits set for transmit and 1 has a single bit for receive, and the refusals below
  // keep to that.
  EXPECT_EQ(HwxGetSupportedResourceMethods(handle_, TRUE), 9u);
  EXPECT_EQ(HwxGetSupportedResourceMethods(handle_, FALSE), 1u);
  HwxEnableDebugPrint(kEveryArea);
  const struct {
    HWX_RESOURCE_METHOD method;
    BOOLEAN transmit;
    HWX_STATUS status;
    const char* line;
  } cases[] = {
      {HWX_RESOURCE_COMPLETION_Q, TRUE, HWX_STATUS_SUCCESS,
       "Setting transmit resource calculation method to completion queue\n"},
      {HWX_RESOURCE_COMPLETION_Q, FALSE, HWX_STATUS_INVALID_PARAMETER, ""},
      {HWX_RESOURCE_HEAD_TAIL_MATH, TRUE, HWX_STATUS_INVALID_PARAMETER, ""},
      {HWX_RESOURCE_DEFAULT, FALSE, HWX_STATUS_SUCCESS,
       "Setting receive resource calculation method to default\n"},
      {HWX_RESOURCE_WRITEBACK, TRUE, HWX_STATUS_SUCCESS,
       "Setting transmit resource calculation method to descriptor writeback\n"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.line);
    MarkMessages();
    EXPECT_EQ(HwxSetResourceCalculationMethod(handle_, test.method, test.transmit), test.status);
    // Compared as a whole and not by substring, so a refused method must print nothing in this
    // area.
    EXPECT_EQ(Messages(HWX_DEBUG_MASK_DRIVER_MAPPING), test.line);
    // Only the accepted transmit row goes on, because the count below depends on the method just
    // installed.
    if (test.method != HWX_RESOURCE_COMPLETION_Q || !test.transmit) continue;
    // The descriptor count is the completion queue's, which has none.
    UINT32 count = 0;
    MarkMessages();
    EXPECT_EQ(_HwxGetTransmitDescriptorCountOnQueue(handle_, 0, &count),
              HWX_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(Messages(HWX_DEBUG_MASK_DESCRIPTOR), "Using completion queue for TX resource count\n");
  }
  // The last row put write-back in place again, and the count of 62 below, the empty ring's 64
  // less two, relies on it.
  EXPECT_EQ(handle_->TxResourceMethod, HWX_RESOURCE_WRITEBACK);
  EXPECT_EQ(handle_->RxResourceMethod, HWX_RESOURCE_DEFAULT);
  UINT32 count = 0;
  EXPECT_EQ(_HwxGetTransmitDescriptorCountOnQueue(handle_, 0, &count), HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 62u);
}

TEST_F(FenuTxRxTest, TheAdaptersAddressGoesThroughTheFirmware) {
  ASSERT_NE(Opened(), nullptr);
  Mac read = {};
  ASSERT_EQ(HwxReadAdapterMacAddress(handle_, read.data()), HWX_STATUS_SUCCESS);
  // The expected address comes from the model's port and not from the driver, so the first read is
  // checked independently of the write that follows.
  EXPECT_EQ(read, model_->ports()[0].mac);
  Mac written = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  ASSERT_EQ(HwxSetMacAddress(handle_, 0, written.data()), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model_->ports()[0].mac, written);
  ASSERT_EQ(HwxReadAdapterMacAddress(handle_, read.data()), HWX_STATUS_SUCCESS);
  EXPECT_EQ(read, written);
  // A refused command is a hardware failure.
  model_->adminQueueFaults().Fail(0x0108, hwxsim::Fpga100gFirmware::kEinval);
  model_->adminQueueFaults().Fail(0x0107, hwxsim::Fpga100gFirmware::kEinval);
  // The firmware's own error code is not passed on; both calls turn it into one general status.
  EXPECT_EQ(HwxSetMacAddress(handle_, 0, written.data()), HWX_STATUS_HARDWARE_FAILURE);
  EXPECT_EQ(HwxReadAdapterMacAddress(handle_, read.data()), HWX_STATUS_HARDWARE_FAILURE);
}

// On a blank card the address is the flash's, through the EEPROM path; the
// firmware's address commands are not sent.
TEST_F(FenuTxRxTest, OnABlankCardTheAddressIsTheFlashs) {
  constexpr UINT32 kWords = 4096;
  std::vector<UINT16> bank(kWords, 0);
  fenumaclayout::Lay(bank, fenumaclayout::kCard);
  // Set after the layout, so that the control word stands whatever the layout put at word 0.
  bank[0] = 0x0040;  // the first bank's control word: valid
  std::vector<uint8_t> flash;
  for (const UINT16 word : bank) {
    // The flash image is a string of bytes with the low one first: word 0x0040 is stored as 40 00.
    flash.push_back(static_cast<uint8_t>(word));
    flash.push_back(static_cast<uint8_t>(word >> 8));
  }
  hwxsim::Fpga100gConfig config = FewQueues();
  config.blank = true;
  config.flashImage = flash;
  ASSERT_NE(Opened(config), nullptr);
  // Without this mode the address would go through the firmware, and the checks below would say
  // nothing about the flash path.
  ASSERT_TRUE(hw(handle_).nvm.blank_nvm_mode);
  Mac written = {0x02, 0x7C, 0xAA, 0xBB, 0xCC, 0x01};
  ASSERT_EQ(HwxSetMacAddress(handle_, 0, written.data()), HWX_STATUS_SUCCESS);
  Mac read = {};
  ASSERT_EQ(HwxReadAdapterMacAddress(handle_, read.data()), HWX_STATUS_SUCCESS);
  EXPECT_EQ(read, written);
  Mac eeprom = {};
  // Reads the flash by the EEPROM call itself, which shows that the new address was really stored
  // there and not merely remembered by the adapter.
  ASSERT_EQ(HwxReadMacAddressFromEeprom(handle_, HWX_MAC_ADDRESS_LAN, eeprom.data()),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(eeprom, written);
  EXPECT_TRUE(Commands(0x0107).empty());
  EXPECT_TRUE(Commands(0x0108).empty());
}

TEST_F(FenuTxRxTest, ReleaseFreesEveryRingAndBuffer) {
  Build(FewQueues());
  // Taken before the adapter is opened, so the comparison at the end also covers the DMA memory
  // that opening takes.
  const size_t before = DmaBlocks();
  handle_ = Open(fenutest::kAllFlags);
  ASSERT_NE(handle_, nullptr);
  ASSERT_EQ(HwxStartAdapter(handle_), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxSetCurrentRxQueue(handle_, 3), HWX_STATUS_SUCCESS);
  // Receive queues 0 and 3 hold 64 buffers each, which makes 128 blocks; the rings and the
  // transmit side come on top, hence the strict comparison.
  EXPECT_GT(DmaBlocks(), before + 2 * 64);
  ASSERT_EQ(HwxStopAdapter(handle_), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(fenu(handle_).IsStarted);
  EXPECT_EQ(HwxFreeTransmitResources(handle_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxFreeReceiveResources(handle_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(handle_->TxControl.Count, 0u);
  for (UINT32 queue = 0; queue < kQueues; ++queue) {
    EXPECT_EQ(Tx(queue).TxDescVirtual, nullptr);
    EXPECT_EQ(Rx(queue).RxDescVirtual, nullptr);
  }
  // Rings left allocated go with the adapter.
  ASSERT_EQ(HwxSetCurrentRxQueue(handle_, 1), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxSetCurrentTxQueue(handle_, 2), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxReleaseAdapter(handle_), HWX_STATUS_SUCCESS);
  // Back to the count from before opening: any ring, buffer or admin queue block left over would
  // show here.
  EXPECT_EQ(DmaBlocks(), before);
}

}  // namespace fenu_queues
