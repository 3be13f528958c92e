// The feature and offload test entries: one row of data per entry (the
// offloads it needs, its block, its slot) over one body, the variant runs of
// the entries that test a feature several ways, and the helpers that fill
// random five-tuple filters and security associations.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diax/diaxtests.h"
#include "diaxdiag.h"
#include "diaxhlpr.h"
#include "hwxdiax_i.h"

namespace {

using Table = DIAX_FUNCTION_TABLE;
using Slot = DIAX_FUNC_TRAFFIC_TEST Table::*;

// ---------------------------------------------------------------------------
// Blocks.

// The starting block of most entries.
constexpr DIAX_TXRX_PARAMETERS MakeFeaturePreset() {
  // The braces zero the whole block first, so fields not assigned below, such as PacketFormat,
  // PacketsToSend and EnableOffloads, start at 0. Feature relies on this: an argument of 0 leaves
  // a field as the preset has it, which here is 0 too.
  DIAX_TXRX_PARAMETERS preset{};
  preset.PacketSize = 1008;
  preset.PacketVerifyPercentage = 100;
  preset.ClearStatsCounts = TRUE;
  preset.VerifyReceiveData = TRUE;
  preset.GenerateRandomPacketData = TRUE;
  preset.GenerateRandomPayloadData = TRUE;
  preset.GenerateRandomPacketSize = TRUE;
  preset.ConfirmEveryTransmit = TRUE;
  return preset;
}
constexpr DIAX_TXRX_PARAMETERS kFeaturePreset = MakeFeaturePreset();

// The preset with the random sizes, the packet format (0: the preset's),
// the packets to send (0: the preset's) and the offloads an entry sets.
constexpr DIAX_TXRX_PARAMETERS Feature(UINT32 minimum, UINT32 maximum, UINT64 packetFormat = 0,
                                       UINT64 packetsToSend = 0, UINT32 offloads = 0) {
  // Works on a copy, so the shared preset stays unchanged. A maximum of 0 is a placeholder: the
  // entries whose block has one carry kMaxFromAdapter or kMaxLessVlanTag, and BlockFor then writes
  // the adapter's own limit. An entry without either option must bring a real maximum, as
  // kNfsBlock does with 4096.
  DIAX_TXRX_PARAMETERS block = kFeaturePreset;
  block.MinRandomPacketSize = minimum;
  block.MaxRandomPacketSize = maximum;
  if (packetFormat != 0) block.PacketFormat = packetFormat;
  if (packetsToSend != 0) block.PacketsToSend = packetsToSend;
  // Assigned without a test for 0, since 0 simply means no offload bits. For an entry with runs
  // this value does not last: RunVariants writes the bits of each run over it.
  block.EnableOffloads = offloads;
  return block;
}
// Takes and returns the block by value, so it can wrap a Feature call inside a constant's
// initializer.
constexpr DIAX_TXRX_PARAMETERS WithBroadcast(DIAX_TXRX_PARAMETERS block) {
  block.AcceptBroadcastPackets = TRUE;
  return block;
}

// Builds on Feature, so the preset's random data, verification and transmit confirmation stay set,
// and the error handling is added. Both entries that use this block carry kMaxLessVlanTag, which
// replaces the maximum of 0.
constexpr DIAX_TXRX_PARAMETERS MakeVlanBlock() {
  DIAX_TXRX_PARAMETERS block = Feature(64, 0, 0xFFFFFFFFFF020001);
  block.HwStatErrorThreshold = 1;
  block.ContinueOnMissingPacket = TRUE;
  block.StopOnHwStatError = TRUE;
  block.StopOnDescWbError = TRUE;
  return block;
}

// Starts from an empty block and not from the preset, so verification, random data and random
// sizes stay off and the packet size is the fixed 1008. A change to MakeFeaturePreset does not
// reach this block.
constexpr DIAX_TXRX_PARAMETERS MakeWakeUpBlock() {
  DIAX_TXRX_PARAMETERS block{};
  block.PacketSize = 1008;
  block.ClearStatsCounts = TRUE;
  block.AcceptBroadcastPackets = TRUE;
  return block;
}

// Like the wake-up block this one bypasses the preset. The size is fixed at 1800, and
// VerifyReceiveData and PacketVerifyPercentage stay at zero although the packet data is random.
constexpr DIAX_TXRX_PARAMETERS MakeRscBlock() {
  DIAX_TXRX_PARAMETERS block{};
  block.PacketSize = 1800;
  block.PacketFormat = 0xFFFFFFFFFF060001;
  block.HwStatErrorThreshold = 1;
  block.EnableOffloads = HWX_OFFLOAD_RSC;
  block.ClearStatsCounts = TRUE;
  block.StopOnDescWbError = TRUE;
  block.ConfirmEveryTransmit = TRUE;
  // Goes with kResetFirst on the kRsc entry: RunFeature has already reset the adapter by the time
  // the slot sees this block. Change the flag and the option together.
  block.DontResetAdapter = TRUE;
  block.ContinueOnMissingPacket = TRUE;
  block.GenerateRandomPacketData = TRUE;
  block.GenerateRandomPayloadData = TRUE;
  block.StopOnHwStatError = TRUE;
  return block;
}

constexpr DIAX_TXRX_PARAMETERS kNfsBlock = Feature(512, 4096);
// Shared by the kMultipleRxQueues and kDceArbiters entries, so a change here alters both tests.
constexpr DIAX_TXRX_PARAMETERS kRxQueuesBlock = Feature(64, 4096, 0xFFFFFFFFFF030001);
constexpr DIAX_TXRX_PARAMETERS kQpartBlock = Feature(64, 4096, 0xFFFFFFFFFF190001);
constexpr DIAX_TXRX_PARAMETERS kTunnelFilterBlock = WithBroadcast(Feature(74, 0));
constexpr DIAX_TXRX_PARAMETERS kTunnelOffloadBlock = Feature(64, 0, 0, 15000);
// The offload appears twice for this test, with different effects: here it is handed to the slot
// in the block, while in the entry's Required field it refuses an adapter that lacks it. The FCoE,
// time sync and CMTAG tests follow the same pattern, so keep both places in step.
constexpr DIAX_TXRX_PARAMETERS kPathmarkBlock =
    WithBroadcast(Feature(74, 0, 0, 0, HWX_OFFLOAD_PATHMARK));
constexpr DIAX_TXRX_PARAMETERS kFcoeBlock =
    WithBroadcast(Feature(64, 1008, 0, 0, HWX_OFFLOAD_FCOE_TX_CRC));
constexpr DIAX_TXRX_PARAMETERS kTimeSyncBlock = Feature(64, 1400, 0, 0, HWX_OFFLOAD_TIMESYNC);
// Serves both IPsec entries, which differ in their required offloads and their slot.
// EnableOffloads stays 0, so the block does not tell the slot which offloads were required.
constexpr DIAX_TXRX_PARAMETERS kIpSecBlock = Feature(91, 1842);
constexpr DIAX_TXRX_PARAMETERS kMacSecBlock = Feature(64, 1842, 0xFFFFFFFFFF060001);
constexpr DIAX_TXRX_PARAMETERS kBcnTxBlock = Feature(64, 1842, 0, 0, HWX_OFFLOAD_CMTAG);
constexpr DIAX_TXRX_PARAMETERS kRssBlock = Feature(74, 0);
constexpr DIAX_TXRX_PARAMETERS kSctpBlock = WithBroadcast(Feature(64, 1008));
// The 15000 packets hold when an adapter skips some of the checksum runs. When it makes all of
// them, BlockFor lowers the count.
constexpr DIAX_TXRX_PARAMETERS kChecksumBlock = Feature(64, 0, 0, 15000);
constexpr DIAX_TXRX_PARAMETERS kTupleBlock = Feature(74, 0, 0, 0, HWX_OFFLOAD_TUPLE);

// ---------------------------------------------------------------------------
// Variant runs: each run takes the entry's block with its own offloads (and
// packet format, when given) and happens only when the adapter has every
// capability of its condition.

struct FeatureRun {
  // Replaces the block's offloads outright. Nothing is ORed in, so a run must list every bit it
  // wants.
  UINT32 EnableOffloads;
  UINT64 PacketFormat;  // 0: the block's
  UINT32 Condition;     // capabilities the run needs; 0: always
};

// As a condition this mask needs both of its bits, because HasAll compares for equality. An
// adapter with only one of the two skips the run.
constexpr UINT32 kCtsL2AndSia = HWX_OFFLOAD_CTS_L2 | HWX_OFFLOAD_SIA;
constexpr UINT32 kAllTags = HWX_OFFLOAD_CTS_L2 | HWX_OFFLOAD_CTS_L3 | HWX_OFFLOAD_SIA;

// The conditions are independent here, so an adapter with HWX_OFFLOAD_SIA alone makes the first
// and the last run. Each later value keeps the first run's bit and adds one more: 0x11000000 is
// 0x1000000 with 0x10000000.
constexpr std::array kRssRuns{
    FeatureRun{0x1000000, 0, 0},
    FeatureRun{0x11000000, 0, HWX_OFFLOAD_CTS_L2},
    FeatureRun{0x21000000, 0, HWX_OFFLOAD_CTS_L3},
    FeatureRun{0x41000000, 0, HWX_OFFLOAD_SIA},
};
// Both later runs share one condition, so an adapter makes either one run or all three. They keep
// bit 0x200000 of the first run and add one bit each.
constexpr std::array kSctpTxRuns{
    FeatureRun{0x200000, 0, 0},
    FeatureRun{0x10200000, 0, kCtsL2AndSia},
    FeatureRun{0x40200000, 0, kCtsL2AndSia},
};
constexpr std::array kSctpRxRuns{
    FeatureRun{0x400000, 0, 0},
    FeatureRun{0x10400000, 0, kCtsL2AndSia},
    FeatureRun{0x40400000, 0, kCtsL2AndSia},
};
// Each run brings its own packet format. That matters because RunVariants reuses one block: a run
// with format 0 placed after these would inherit the format of the run before it. The later runs
// do not repeat the first run's 0x10.
constexpr std::array kRxChecksumRuns{
    FeatureRun{0x10, 0xFFFFFFFFFF1F0001, 0},
    FeatureRun{0x10000000, 0xFFFFFFFFFF2D0001, kAllTags},
    FeatureRun{0x20000000, 0xFFFFFFFFFF2E0001, kAllTags},
    FeatureRun{0x40000000, 0xFFFFFFFFFF2F0001, kAllTags},
};
// No run sets a format, so all of them use the block's. The shared condition kAllTags means that
// an adapter makes either the first run only or all four.
constexpr std::array kTxChecksumRuns{
    FeatureRun{0x1, 0, 0},
    FeatureRun{0x10000000, 0, kAllTags},
    FeatureRun{0x20000000, 0, kAllTags},
    FeatureRun{0x40000000, 0, kAllTags},
};

// The checksum entries send fewer packets per run when they make four.
constexpr UINT64 kChecksumRunPackets = 3500;

// ---------------------------------------------------------------------------
// The entries.

enum FeatureOption : UINT32 {
  // Each option has a bit of its own, so entries can join them with |. The joined value is a plain
  // integer and no longer a FeatureOption, which is why FeatureEntry keeps it as UINT32. The next
  // free bit is 0x800.
  kNoOption = 0,
  kMaxFromAdapter = 0x1,           // MaxRandomPacketSize: the adapter's largest packet
  // Enough by itself: BlockFor asks the adapter when either maximum option is set, and this one
  // decides the result if both are.
  kMaxLessVlanTag = 0x2,           // ... less the 4 bytes of a VLAN tag
  kRestoreOffloadMode = 0x4,       // the offload mode is saved and put back
  kEntryLine = 0x8,                // "Entering: %s\n" first
  kResetFirst = 0x10,              // HwxResetAdapter before the block
  kDefaultSettings = 0x20,         // without settings: the defaults in the preferred mode
  kNoSettings = 0x40,              // the slot gets NULL settings
  // The answer passes through Refusal, so an entry that also has kNotImplementedRefusal, as the
  // two SCTP entries do, answers HWX_STATUS_NOT_IMPLEMENTED for a NULL flag instead.
  kStopFlagNeeded = 0x80,          // a NULL stop flag answers 1
  kAnyRequired = 0x100,            // one of the required offloads is enough
  kNotImplementedRefusal = 0x200,  // a refusal answers HWX_STATUS_NOT_IMPLEMENTED
  kFewerPacketsPerRun = 0x400,     // 3,500 packets a run when every run happens
};

// One row of test data, read by RunFeature and its helpers and never changed: BlockFor copies the
// block before it adapts it. To add a test, write a row and a public function that passes it to
// RunFeature.
struct FeatureEntry {
  const CHAR* Name;
  UINT32 Required;  // offloads the adapter must have; 0: none
  DIAX_TXRX_PARAMETERS Block;
  UINT32 Options;  // FeatureOption bits
  // A pointer to a member of the function table and not a function. The call is resolved through
  // the node's own table, so one row serves nodes whose tables hold different functions, or none.
  Slot TestSlot;
  // A view and not a copy. The run arrays are constants at namespace scope, so they outlive the
  // rows that point at them; a local array would not.
  std::span<const FeatureRun> Runs;  // empty: one run with the block as it is
};

// Short form of kMaxFromAdapter for the rows below, typed UINT32 like the Options field.
constexpr UINT32 kMax = kMaxFromAdapter;

// The only row with kNoSettings. Its public function takes no link settings at all, and the option
// makes sure that the slot gets NULL.
constexpr FeatureEntry kWakeUpFilters{
    "DiaxTestWakeUpFilters",           0, MakeWakeUpBlock(), kNoSettings | kStopFlagNeeded,
    &Table::DiaxFuncTestWakeUpFilters, {}};
constexpr FeatureEntry kNfs{"DiaxTestNfsPacketIdentification",           0, kNfsBlock, kNoOption,
                            &Table::DiaxFuncTestNfsPacketIdentification, {}};
constexpr FeatureEntry kMultipleRxQueues{
    "DiaxTestMultipleRxQueues",           0, kRxQueuesBlock, kNoOption,
    &Table::DiaxFuncTestMultipleRxQueues, {}};
constexpr FeatureEntry kDceArbiters{"DiaxTestDceArbiters",           0, kRxQueuesBlock, kNoOption,
                                    &Table::DiaxFuncTestDceArbiters, {}};
constexpr FeatureEntry kQpart{"DiaxTestQpartSupportInHw",           0, kQpartBlock, kNoOption,
                              &Table::DiaxFuncTestQpartSupportInHw, {}};
constexpr FeatureEntry kVlan{
    "DiaxTestVlan", 0, MakeVlanBlock(), kMaxLessVlanTag | kEntryLine, &Table::DiaxFuncTestVlan, {}};
constexpr FeatureEntry kPortVlan{
    "DiaxTestPortVlan",           0, MakeVlanBlock(), kMaxLessVlanTag | kEntryLine,
    &Table::DiaxFuncTestPortVlan, {}};
constexpr FeatureEntry kVxlanFiltering{
    "DiaxTestVxlanFiltering", 0, kTunnelFilterBlock, kMax, &Table::DiaxFuncTestVxlanFiltering, {}};
constexpr FeatureEntry kNvgreFiltering{
    "DiaxTestNvgreFiltering", 0, kTunnelFilterBlock, kMax, &Table::DiaxFuncTestNvgreFiltering, {}};
// The tunnel offload rows save and restore the offload mode, which the tunnel filtering rows above
// do not.
constexpr FeatureEntry kVxlanOffload{
    "DiaxTestVxlanOffload",           0, kTunnelOffloadBlock, kMax | kRestoreOffloadMode,
    &Table::DiaxFuncTestVxlanOffload, {}};
constexpr FeatureEntry kNvgreOffload{
    "DiaxTestNvgreOffload",           0, kTunnelOffloadBlock, kMax | kRestoreOffloadMode,
    &Table::DiaxFuncTestNvgreOffload, {}};
constexpr FeatureEntry kPathmark{"DiaxTestPathmarkOffload",
                                 HWX_OFFLOAD_PATHMARK,
                                 kPathmarkBlock,
                                 kMax,
                                 &Table::DiaxFuncTestPathmarkOffload,
                                 {}};
constexpr FeatureEntry kFcoe{"DiaxTestFcoeTxRxFeatures",
                             HWX_OFFLOAD_FCOE_TX_CRC,
                             kFcoeBlock,
                             kNoOption,
                             &Table::DiaxFuncTestFcoeTxRxFeatures,
                             {}};
constexpr FeatureEntry kTimeSync{"DiaxTestTimeSyncOffload",
                                 HWX_OFFLOAD_TIMESYNC,
                                 kTimeSyncBlock,
                                 kNoOption,
                                 &Table::DiaxFuncTestTimeSyncOffload,
                                 {}};
// Without kAnyRequired both bits go to HwxIsOffloadCapable in a single call, unlike those of
// kTuple, which are asked one at a time.
constexpr FeatureEntry kIpSecTso{"DiaxTestIpSecTsoOffload",
                                 HWX_OFFLOAD_IPSEC | HWX_OFFLOAD_TSO,
                                 kIpSecBlock,
                                 kNoOption,
                                 &Table::DiaxFuncTestIpSecTsoOffload,
                                 {}};
constexpr FeatureEntry kIpSec{"DiaxTestIpSecOffload",
                              HWX_OFFLOAD_IPSEC,
                              kIpSecBlock,
                              kNoOption,
                              &Table::DiaxFuncTestIpSecOffload,
                              {}};
constexpr FeatureEntry kMacSec{"DiaxTestMacSecOffload",
                               HWX_OFFLOAD_MACSEC,
                               kMacSecBlock,
                               kNoOption,
                               &Table::DiaxFuncTestMacSecOffload,
                               {}};
constexpr FeatureEntry kBcnTx{"DiaxTestBcnTx", HWX_OFFLOAD_CMTAG,         kBcnTxBlock,
                              kNoOption,       &Table::DiaxFuncTestBcnTx, {}};
// Required gates the whole test before any run is considered. The conditions in kRssRuns then
// decide which of the runs happen.
constexpr FeatureEntry kRss{"DiaxTestRss", HWX_OFFLOAD_RSS,         kRssBlock,
                            kMax,          &Table::DiaxFuncTestRss, kRssRuns};
constexpr FeatureEntry kSctpTx{"DiaxTestSctpTxCrcOffload",
                               HWX_OFFLOAD_SCTP_TX_CHECKSUM,
                               kSctpBlock,
                               kStopFlagNeeded | kNotImplementedRefusal,
                               &Table::DiaxFuncTestSctpTxCrcOffload,
                               kSctpTxRuns};
constexpr FeatureEntry kSctpRx{"DiaxTestSctpRxCrcOffload",
                               HWX_OFFLOAD_SCTP_RX_CHECKSUM,
                               kSctpBlock,
                               kStopFlagNeeded | kNotImplementedRefusal,
                               &Table::DiaxFuncTestSctpRxCrcOffload,
                               kSctpRxRuns};
// Required is 0, so no adapter is refused; the first run has no condition and happens on each of
// them.
constexpr FeatureEntry kRxChecksum{"DiaxTestRxChecksumOffload",
                                   0,
                                   kChecksumBlock,
                                   kMax | kFewerPacketsPerRun,
                                   &Table::DiaxFuncTestRxChecksumOffload,
                                   kRxChecksumRuns};
constexpr FeatureEntry kTxChecksum{"DiaxTestTxChecksumOffload",
                                   0,
                                   kChecksumBlock,
                                   kMax | kFewerPacketsPerRun | kRestoreOffloadMode,
                                   &Table::DiaxFuncTestTxChecksumOffload,
                                   kTxChecksumRuns};
// With no settings from the caller, the slot gets default link settings in the node's preferred
// loopback mode. The reset comes after the capability check, so an adapter that is refused is not
// reset.
constexpr FeatureEntry kRsc{"DiaxTestRscOffload",
                            HWX_OFFLOAD_RSC,
                            MakeRscBlock(),
                            kResetFirst | kDefaultSettings,
                            &Table::DiaxFuncTestRscOffload,
                            {}};
// Either of the two offloads is enough, because of kAnyRequired. Both DiaxTestTupleOffload and
// DiaxTest5TupleOffload run this row, so a change affects the two functions alike.
constexpr FeatureEntry kTuple{"DiaxTestTupleOffload",
                              HWX_OFFLOAD_TUPLE | HWX_OFFLOAD_5TUPLE,
                              kTupleBlock,
                              kMax | kDefaultSettings | kAnyRequired,
                              &Table::DiaxFuncTestTupleOffload,
                              {}};

// ---------------------------------------------------------------------------
// The body.

constexpr bool Has(const FeatureEntry& entry, FeatureOption option) {
  return (entry.Options & option) != 0;
}

// Turns a refusal into the code the entry promises. It covers bad arguments as well as a missing
// offload, but not the results of the slot: those reach the caller unchanged.
HWX_STATUS Refusal(const FeatureEntry& entry, HWX_STATUS status) {
  return Has(entry, kNotImplementedRefusal) ? HWX_STATUS_NOT_IMPLEMENTED : status;
}

bool HasFeature(HWX_ADAPTER_HANDLE handle, const FeatureEntry& entry) {
  if (entry.Required == 0) return true;
  if (!Has(entry, kAnyRequired)) return HwxIsOffloadCapable(handle, entry.Required);
  // Walks the set bits from the lowest up. With rest 0x6, rest - 1 is 0x5, so the mask below
  // leaves 0x2 to ask about; the step rest &= rest - 1 then leaves 0x4, and after that 0, which
  // ends the loop. One positive answer is enough.
  for (UINT32 rest = entry.Required; rest != 0; rest &= rest - 1)
    if (HwxIsOffloadCapable(handle, rest & ~(rest - 1))) return true;
  return false;
}

bool HasAll(HWX_OFFLOAD_CAPABILITIES capabilities, UINT32 condition) {
  // Comparing with condition, and not with 0, demands every bit. A condition of 0 holds for any
  // adapter, which is how the unconditional runs pass.
  return (capabilities & condition) == condition;
}

// The entry's block for this adapter.
DIAX_TXRX_PARAMETERS BlockFor(HWX_ADAPTER_HANDLE handle, const FeatureEntry& entry,
                              HWX_OFFLOAD_CAPABILITIES capabilities) {
  constexpr UINT32 kVlanTagBytes = 4;
  DIAX_TXRX_PARAMETERS block = entry.Block;
  if (Has(entry, kMaxFromAdapter) || Has(entry, kMaxLessVlanTag)) {
    // Overwrites the row's maximum with the adapter's limit. A limit of 1518 gives 1518 under
    // kMaxFromAdapter and 1514 under kMaxLessVlanTag, which leaves room for the tag.
    UINT32 maximum = 0;
    HwxGetMaxPacketSize(handle, &maximum);
    block.MaxRandomPacketSize = Has(entry, kMaxLessVlanTag) ? maximum - kVlanTagBytes : maximum;
  }
  // Uses the same test as RunVariants, so the answer here matches the runs that will be made. For
  // a row without runs it is true, which does no harm because only the two checksum rows carry
  // kFewerPacketsPerRun.
  const bool everyRun =
      std::all_of(entry.Runs.begin(), entry.Runs.end(),
                  [&](const FeatureRun& run) { return HasAll(capabilities, run.Condition); });
  // Keeps the total near that of a single run: four runs of 3500 packets make 14000, against the
  // 15000 of an adapter that makes only the first.
  if (Has(entry, kFewerPacketsPerRun) && everyRun) block.PacketsToSend = kChecksumRunPackets;
  return block;
}

HWX_STATUS CallSlot(DIAX_ADAPTER_NODE* node, const FeatureEntry& entry, DIAX_TXRX_PARAMETERS* block,
                    HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag) {
  // The node must not be NULL here; RunFeature has checked it. An empty slot means that this
  // adapter's table does not offer the test, and it answers HWX_STATUS_NOT_IMPLEMENTED.
  const DIAX_FUNC_TRAFFIC_TEST slot = node->FunctionTable.*entry.TestSlot;
  return slot != nullptr ? slot(node, block, settings, stopFlag) : HWX_STATUS_NOT_IMPLEMENTED;
}

// The runs whose conditions the adapter meets, up to the first that fails.
HWX_STATUS RunVariants(DIAX_ADAPTER_NODE* node, const FeatureEntry& entry,
                       DIAX_TXRX_PARAMETERS& block, HWX_OFFLOAD_CAPABILITIES capabilities,
                       HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag) {
  // Success is also the answer if no run's condition is met. The tables above avoid that by
  // starting with a run whose condition is 0.
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  for (const FeatureRun& run : entry.Runs) {
    // A skipped run counts neither as a failure nor as a result; the status of the run before it
    // stands.
    if (!HasAll(capabilities, run.Condition)) continue;
    // The runs share the caller's block, so whatever a run or its slot writes to it is still there
    // for the next one. The offloads are written afresh each time, the format only when the run
    // names one.
    block.EnableOffloads = run.EnableOffloads;
    if (run.PacketFormat != 0) block.PacketFormat = run.PacketFormat;
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "%s: run with offloads 0x%08x\n", entry.Name,
                        run.EnableOffloads);
    status = CallSlot(node, entry, &block, settings, stopFlag);
    if (status != HWX_STATUS_SUCCESS) break;
  }
  return status;
}

HWX_STATUS RunFeature(DIAX_ADAPTER_NODE* node, const FeatureEntry& entry,
                      HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag) {
  // Comes before the argument checks, so the line is printed even for a call that is refused.
  if (Has(entry, kEntryLine))
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering: %s\n", entry.Name);
  // Must precede the first use of node. The stop flag is checked only for rows that ask for it;
  // the others pass a NULL flag on to their slot.
  if (node == nullptr || (Has(entry, kStopFlagNeeded) && stopFlag == nullptr))
    return Refusal(entry, HWX_STATUS_INVALID_PARAMETER);
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  if (!HasFeature(handle, entry)) return Refusal(entry, _DiaxMakeCode(DIAX_TEST_NOT_SUPPORTED));
  if (Has(entry, kResetFirst)) HwxResetAdapter(handle);
  // Read once and given to both BlockFor and RunVariants, so the packet count and the choice of
  // runs rest on the same capabilities.
  const HWX_OFFLOAD_CAPABILITIES capabilities = HwxGetOffloadCapabilities(handle);
  DIAX_TXRX_PARAMETERS block = BlockFor(handle, entry, capabilities);
  // Declared at function level because settings may point at it until the slot returns. In the
  // branch below it would be gone by the time of the call.
  HWX_LINK_SETTINGS defaults{};
  if (Has(entry, kNoSettings)) {
    settings = nullptr;
  } else if (Has(entry, kDefaultSettings) && settings == nullptr) {
    _DiaxGetDefaultLinkSettings(node, &defaults);
    // Set after the call that fills the record, so the node's preferred mode is the one that
    // counts. Settings given by the caller are used as they are.
    defaults.LoopbackMode = node->PreferredLoopbackMode;
    settings = &defaults;
  }
  // Read for every row, but written back only under kRestoreOffloadMode. It must be taken before
  // the slot runs, as the slot may change the mode.
  const HWX_OFFLOAD_CAPABILITIES savedMode = HwxGetOffloadMode(handle);
  const HWX_STATUS status = entry.Runs.empty()
                                ? CallSlot(node, entry, &block, settings, stopFlag)
                                : RunVariants(node, entry, block, capabilities, settings, stopFlag);
  // Happens whatever the status, so a failed test puts the mode back as well. A new early return
  // between the read and this line would skip it.
  if (Has(entry, kRestoreOffloadMode)) HwxSetOffloadMode(handle, savedMode);
  return status;
}

}  // namespace

HWX_STATUS DiaxTestWakeUpFilters(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag) {
  // There is no settings parameter to pass on, so RunFeature gets NULL.
  return RunFeature(node, kWakeUpFilters, nullptr, stopFlag);
}
HWX_STATUS DiaxTestNfsPacketIdentification(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                           DIAX_STOP_FLAG* stopFlag) {
  return RunFeature(node, kNfs, settings, stopFlag);
}
HWX_STATUS DiaxTestMultipleRxQueues(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                    DIAX_STOP_FLAG* stopFlag) {
  return RunFeature(node, kMultipleRxQueues, settings, stopFlag);
}
HWX_STATUS DiaxTestDceArbiters(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                               DIAX_STOP_FLAG* stopFlag) {
  return RunFeature(node, kDceArbiters, settings, stopFlag);
}
HWX_STATUS DiaxTestQpartSupportInHw(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                    DIAX_STOP_FLAG* stopFlag) {
  return RunFeature(node, kQpart, settings, stopFlag);
}
HWX_STATUS DiaxTestVlan(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                        DIAX_STOP_FLAG* stopFlag) {
  return RunFeature(node, kVlan, settings, stopFlag);
}
HWX_STATUS DiaxTestPortVlan(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                            DIAX_STOP_FLAG* stopFlag) {
  return RunFeature(node, kPortVlan, settings, stopFlag);
}
HWX_STATUS DiaxTestVxlanFiltering(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                  DIAX_STOP_FLAG* stopFlag) {
  return RunFeature(node, kVxlanFiltering, settings, stopFlag);
}
HWX_STATUS DiaxTestNvgreFiltering(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                  DIAX_STOP_FLAG* stopFlag) {
  return RunFeature(node, kNvgreFiltering, settings, stopFlag);
}
HWX_STATUS DiaxTestVxlanOffload(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                DIAX_STOP_FLAG* stopFlag) {
  return RunFeature(node, kVxlanOffload, settings, stopFlag);
}
HWX_STATUS DiaxTestNvgreOffload(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                DIAX_STOP_FLAG* stopFlag) {
  return RunFeature(node, kNvgreOffload, settings, stopFlag);
}
HWX_STATUS DiaxTestPathmarkOffload(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                   DIAX_STOP_FLAG* stopFlag) {
  return RunFeature(node, kPathmark, settings, stopFlag);
}
HWX_STATUS DiaxTestFcoeTxRxFeatures(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                    DIAX_STOP_FLAG* stopFlag) {
  return RunFeature(node, kFcoe, settings, stopFlag);
}
HWX_STATUS DiaxTestTimeSyncOffload(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                   DIAX_STOP_FLAG* stopFlag) {
  return RunFeature(node, kTimeSync, settings, stopFlag);
}
HWX_STATUS DiaxTestIpSecTsoOffload(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                   DIAX_STOP_FLAG* stopFlag) {
  return RunFeature(node, kIpSecTso, settings, stopFlag);
}
HWX_STATUS DiaxTestIpSecOffload(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                DIAX_STOP_FLAG* stopFlag) {
  return RunFeature(node, kIpSec, settings, stopFlag);
}
HWX_STATUS DiaxTestMacSecOffload(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                 DIAX_STOP_FLAG* stopFlag) {
  return RunFeature(node, kMacSec, settings, stopFlag);
}
HWX_STATUS DiaxTestBcnTx(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                         DIAX_STOP_FLAG* stopFlag) {
  return RunFeature(node, kBcnTx, settings, stopFlag);
}
HWX_STATUS DiaxTestRss(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                       DIAX_STOP_FLAG* stopFlag) {
  return RunFeature(node, kRss, settings, stopFlag);
}
HWX_STATUS DiaxTestSctpTxCrcOffload(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                    DIAX_STOP_FLAG* stopFlag) {
  return RunFeature(node, kSctpTx, settings, stopFlag);
}
HWX_STATUS DiaxTestSctpRxCrcOffload(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                    DIAX_STOP_FLAG* stopFlag) {
  return RunFeature(node, kSctpRx, settings, stopFlag);
}
HWX_STATUS DiaxTestRxChecksumOffload(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                     DIAX_STOP_FLAG* stopFlag) {
  return RunFeature(node, kRxChecksum, settings, stopFlag);
}
HWX_STATUS DiaxTestTxChecksumOffload(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                     DIAX_STOP_FLAG* stopFlag) {
  return RunFeature(node, kTxChecksum, settings, stopFlag);
}
HWX_STATUS DiaxTestRscOffload(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                              DIAX_STOP_FLAG* stopFlag) {
  return RunFeature(node, kRsc, settings, stopFlag);
}
HWX_STATUS DiaxTestTupleOffload(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                DIAX_STOP_FLAG* stopFlag) {
  return RunFeature(node, kTuple, settings, stopFlag);
}
HWX_STATUS DiaxTest5TupleOffload(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                 DIAX_STOP_FLAG* stopFlag) {
  // Runs the same row as DiaxTestTupleOffload, so log lines and results do not tell the two apart.
  return RunFeature(node, kTuple, settings, stopFlag);
}

// ---------------------------------------------------------------------------
// Random filters and security associations.

namespace {

// These constants are the divisors that RandomFilter applies to the index, except for the last
// two, which concern security associations. Index 30 gives the highest mask, 30, and index 31
// starts again at 0.
constexpr UINT32 kProtocolTypes = 3;
constexpr UINT32 kTupleMasks = 31;
constexpr UINT32 kTuplePriorities = 7;
constexpr UINT32 kFullSecurityAssociationTable = 256;
constexpr UINT32 kShortTableAddressBits = 0x7F;

// The values lie between 0 and RAND_MAX, whose size depends on the C library. The public functions
// below call the seeding helper before they draw.
UINT32 Random() { return static_cast<UINT32>(std::rand()); }

// Addresses and ports are random, while the other fields follow from the index, so neighbouring
// filters differ in a predictable way. Index 10 with 4 queues gives protocol 1, queue 2, mask 10
// and priority 4. The queue count must not be 0, as it is a divisor.
HWX_5TUPLE_FILTER_INFO RandomFilter(UINT32 index, UINT32 rxQueues) {
  HWX_5TUPLE_FILTER_INFO filter{};
  filter.SourceIpaddress = Random();
  filter.DestIpaddress = Random();
  filter.SourcePort = static_cast<UINT16>(Random());
  filter.DestPort = static_cast<UINT16>(Random());
  filter.ProtocolType = static_cast<UINT8>(index % kProtocolTypes);
  filter.RxQueue = static_cast<UINT8>(index % rxQueues);
  filter.Mask = static_cast<UINT8>(index % kTupleMasks);
  // The added 1 shifts the remainder 0 to 6 into priorities 1 to 7, so no filter gets priority 0.
  filter.Priority = static_cast<UINT8>(index % kTuplePriorities + 1);
  filter.QueueEnable = TRUE;
  filter.Disable = FALSE;
  return filter;
}

// The sequence numbers and the protocol follow from the index; key, salt, SPI and address are
// random.
HWX_IPSEC_SA_INFO RandomSecurityAssociation(UINT32 index, bool shortTable) {
  HWX_IPSEC_SA_INFO sa{};
  sa.Delete = 0;
  sa.IpType = FALSE;
  sa.SequenceNumber = index;
  sa.TcpSequenceNo = index;
  sa.ProtocolType = index % kProtocolTypes;
  for (UINT32& word : sa.Key) word = Random();
  sa.Salt = Random();
  sa.SpiValue = Random();
  // The other address words stay zero from the initializer. With a short table only the low seven
  // bits are kept, so the word lies between 0 and 127: 0x12F5 becomes 0x75.
  sa.IpAddress[3] = shortTable ? Random() & kShortTableAddressBits : Random();
  return sa;
}

// Clears the entries from wanted up to held and fills those from held up to
// wanted with make(index).
template <typename Entry, typename Make>
void RefreshEntries(Entry* entries, UINT32 wanted, UINT32 held, Make make) {
  // At most one of the two loops does anything. With 3 wanted and 5 held, entries 3 and 4 are
  // cleared; with 5 wanted and 3 held, they are filled; with equal counts nothing changes. Entries
  // below both counts keep their content, and the array needs room for the larger count.
  for (UINT32 j = wanted; j < held; ++j) entries[j] = Entry{};
  for (UINT32 j = held; j < wanted; ++j) entries[j] = make(j);
}

}  // namespace

HWX_STATUS DiaxInitMultiple5TupleFilters(HWX_ADAPTER_HANDLE* handle, HWX_5TUPLE_INFO* info) {
  // The handle is passed by address, so both the pointer and the handle behind it are checked
  // before the record is read.
  if (handle == nullptr || *handle == nullptr || info == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  _DiaxSeedRandomNumberGenerator();
  const UINT32 wanted = info->NoOfFilterToInit;
  if (wanted != 0 && info->FilterInfo != nullptr) {
    // The handle is the address of the adapter's record.
    const UINT32 held = (*handle)->FiveTupleInfo.NoOfFilterToInit;
    // Raised to at least 1 because RandomFilter divides by it.
    const UINT32 queues = std::max<UINT32>(HwxGetRxQueueCount(*handle), 1);
    RefreshEntries(info->FilterInfo, wanted, held,
                   [queues](UINT32 j) { return RandomFilter(j, queues); });
  } else if (wanted != 0) {
    const UINT32 filters = HwxGetFilterCount(*handle, HWX_HW_FILTER_TYPE_TUPLE);
    info->FilterInfo = static_cast<HWX_5TUPLE_FILTER_INFO*>(
        _HwxAllocateMemory(filters * sizeof(HWX_5TUPLE_FILTER_INFO), __FILE__, __LINE__));
  }
  // Also reached when no filter is wanted: the array is then left alone, but the adapter still
  // gets the new info.
  HwxSetTupleParams(*handle, info, TRUE);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS DiaxInitMultipleIpSecSa(HWX_ADAPTER_HANDLE* handle, HWX_IPSEC_INFO* info) {
  // The array of associations must come from the caller; a NULL one is refused even if the count
  // is 0.
  if (handle == nullptr || *handle == nullptr || info == nullptr || info->SaInfo == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  _DiaxSeedRandomNumberGenerator();
  const UINT32 wanted = info->NoOfSaToInit;
  if (wanted != 0) {
    // The old count comes from the adapter's record and not from info, so associations up to that
    // count are kept and only the difference is cleared or filled.
    const UINT32 held = (*handle)->IpSecInfo.NoOfSaToInit;
    // A table of any size other than 256 counts as short, which limits the random addresses to
    // seven bits.
    const bool shortTable =
        HwxGetIpSecMaxSecurityAssociations(*handle) != kFullSecurityAssociationTable;
    RefreshEntries(info->SaInfo, wanted, held,
                   [shortTable](UINT32 j) { return RandomSecurityAssociation(j, shortTable); });
  }
  HwxSetIpSecParams(*handle, info);
  return HWX_STATUS_SUCCESS;
}
