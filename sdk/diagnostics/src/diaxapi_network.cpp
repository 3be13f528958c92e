// The bit-error-rate and network test entries: each prepares a link-settings
// record and a block and calls a slot of the node's table or a body of the
// test engine.
#include "diaxapi_network.h"

#include <array>
#include <bit>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diax/diaxtests.h"
#include "diaxdiag.h"
#include "diaxhlpr.h"
#include "hwxdiax_i.h"

namespace {

// ---------------------------------------------------------------------------
// Bit-error-rate tests: what each speed makes of the link settings.

// A settings value that is the test's speed argument, or that stays as read.
constexpr UINT32 kTheSpeed = 0xFFFFFFFF;
// Both markers must differ from every speed value a row can name, since SettingFor tests for them
// before it takes a rule literally.
constexpr UINT32 kAsRead = 0xFFFFFFFE;

// One row says how a speed changes the link settings and how far apart the packets are paced.
// RuleFor searches the rows in order, so the order counts, and the last row of an array has to be
// its catch-all.
struct SpeedRule {
  UINT32 Speeds;  // the speed bits the row takes; 0: every other speed
  BOOLEAN AutoNeg;
  UINT32 Advertised;  // a speed bit, kTheSpeed or kAsRead
  UINT32 Forced;      // a speed bit, kTheSpeed or kAsRead
  UINT32 PacingMicroseconds;
};

// Each mask joins the half and full duplex bits of a speed, so one row can take both.
constexpr UINT32 k10 = HWX_SPEED_DUPLEX_10_HALF | HWX_SPEED_DUPLEX_10_FULL;
constexpr UINT32 k100 = HWX_SPEED_DUPLEX_100_HALF | HWX_SPEED_DUPLEX_100_FULL;
constexpr UINT32 k1000 = HWX_SPEED_DUPLEX_1000_HALF | HWX_SPEED_DUPLEX_1000_FULL;

// For 100 Mb full the second row turns negotiation on, advertises 100 Mb full, keeps the forced
// speed as read and paces at 300 microseconds. The third row takes only the full duplex bit, so
// 1000 half falls through to the last row.
constexpr std::array kBerTransmitSpeeds{
    SpeedRule{k10, FALSE, kTheSpeed, kTheSpeed, 500},
    SpeedRule{k100, TRUE, kTheSpeed, kAsRead, 300},
    SpeedRule{HWX_SPEED_DUPLEX_1000_FULL, TRUE, HWX_SPEED_DUPLEX_1000_FULL, kAsRead, 2},
    SpeedRule{0, TRUE, kAsRead, HWX_SPEED_DUPLEX_NONE, 0},
};
// The rows for 100 and 1000 name a fixed bit, so both duplex modes of a speed end in the same
// settings: a request for 1000 half sets 1000 full. The rows for 10 use the argument itself.
constexpr std::array kBerReceiveSpeeds{
    SpeedRule{k100, TRUE, HWX_SPEED_DUPLEX_100_HALF, HWX_SPEED_DUPLEX_100_HALF, 0},
    SpeedRule{k1000, TRUE, HWX_SPEED_DUPLEX_1000_FULL, HWX_SPEED_DUPLEX_1000_FULL, 0},
    SpeedRule{k10, FALSE, kTheSpeed, kTheSpeed, 0},
    SpeedRule{0, TRUE, kAsRead, HWX_SPEED_DUPLEX_NONE, 0},
};
// The last row advertises the speed argument as it is, so 1 Gb and anything above 100 Mb need no
// row of their own.
constexpr std::array kSmartBerTransmitSpeeds{
    SpeedRule{k10, TRUE, HWX_SPEED_DUPLEX_10_FULL, kAsRead, 500},
    SpeedRule{k100, TRUE, HWX_SPEED_DUPLEX_100_FULL, kAsRead, 300},
    SpeedRule{0, TRUE, kTheSpeed, kAsRead, 2},
};
// One row serves all speeds: it advertises the argument, leaves the forced speed alone and sets no
// pacing.
constexpr std::array kSmartBerReceiveSpeeds{
    SpeedRule{0, TRUE, kTheSpeed, kAsRead, 0},
};

// The asRead argument is the field's current value, so a row with kAsRead writes back what the
// adapter reported.
UINT32 SettingFor(UINT32 rule, UINT32 speed, UINT32 asRead) {
  if (rule == kTheSpeed) return speed;
  if (rule == kAsRead) return asRead;
  return rule;
}

// The first row that takes the speed; the last row takes every other.
template <size_t N>
const SpeedRule& RuleFor(const std::array<SpeedRule, N>& rules, UINT32 speed) {
  // A speed argument with several bits set, or none, matches no row here and ends in the last one,
  // even if one of its bits appears in a row.
  for (const SpeedRule& rule : rules)
    if (std::has_single_bit(speed) && (rule.Speeds & speed) != 0) return rule;
  return rules.back();
}

// The adapter's link settings changed for the speed; the block gets the
// row's pacing.
template <size_t N>
HWX_LINK_SETTINGS SettingsForSpeed(HWX_ADAPTER_HANDLE handle, const std::array<SpeedRule, N>& rules,
                                   UINT32 speed, DIAX_TXRX_PARAMETERS& parameters) {
  HWX_LINK_SETTINGS settings{};
  // The size is filled in before the record is handed to HwxGetLinkSettings. The result is then
  // changed in three fields only; the rest stays as the adapter reported it.
  settings.Size = sizeof(settings);
  HwxGetLinkSettings(handle, &settings);
  const SpeedRule& rule = RuleFor(rules, speed);
  settings.AutoNegEnabled = rule.AutoNeg;
  settings.AutoNegAdvertisedSpeedDuplex = static_cast<HWX_SPEED_DUPLEX>(
      SettingFor(rule.Advertised, speed, settings.AutoNegAdvertisedSpeedDuplex));
  settings.ForcedSpeedDuplex =
      static_cast<HWX_SPEED_DUPLEX>(SettingFor(rule.Forced, speed, settings.ForcedSpeedDuplex));
  // Writes to the block, so this has to run after the test's preset; otherwise a preset that set
  // pacing would win over the row.
  parameters.PacketPacingMicrosecondValue = rule.PacingMicroseconds;
  return settings;
}

// The bit-error-rate frame: random data in 1,024-byte 802.3 frames.
constexpr UINT64 kBerPacketFormat = 0xFFFFFFFFFF010001;
constexpr UINT32 kBerPacketSize = 1024;

void PresetBerFrames(DIAX_TXRX_PARAMETERS& parameters) {
  parameters.GenerateRandomPacketData = TRUE;
  parameters.PacketSize = kBerPacketSize;
  parameters.PacketFormat = kBerPacketFormat;
}

// A zeroed block owned for one test.
class OwnBlock {
 public:
  // The allocation can fail, so whoever creates an OwnBlock has to test get() before using it.
  OwnBlock() : block_(DiaxAllocateTxrxParametersStructure(FALSE)) {}
  ~OwnBlock() { _HwxFreeMemory(block_, __FILE__, __LINE__); }
  // Copying is forbidden because two owners would free the same block twice.
  OwnBlock(const OwnBlock&) = delete;
  OwnBlock& operator=(const OwnBlock&) = delete;
  DIAX_TXRX_PARAMETERS* get() const { return block_; }

 private:
  DIAX_TXRX_PARAMETERS* block_;
};

// One bit-error-rate test: a block of its own (1 without memory) preset by
// the test, the adapter's settings changed for the speed by the rules, the
// adapter reset, and the run under test status 1.
template <size_t N, typename Preset, typename Run>
HWX_STATUS RunBer(DIAX_ADAPTER_NODE* node, const std::array<SpeedRule, N>& rules, UINT32 speed,
                  Preset preset, Run run) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const OwnBlock block;
  if (block.get() == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The order matters from here on: the preset fills the block, the speed rules add the pacing,
  // and the settings are read from the adapter before the reset.
  preset(*block.get());
  HWX_LINK_SETTINGS settings = SettingsForSpeed(node->AdapterHandle, rules, speed, *block.get());
  HwxResetAdapter(node->AdapterHandle);
  node->TestStatus = DIAX_TEST_STATUS_RUNNING;
  // The settings are a local record, so the run must be finished with the pointer when it returns.
  const HWX_STATUS status = run(&settings, block.get());
  // Set after success and failure alike. The early returns above come before the running status,
  // so they leave the node's status untouched.
  node->TestStatus = DIAX_TEST_STATUS_IDLE;
  return status;
}

// The family's plain bit-error-rate slot.
template <auto Slot>
auto BerSlot(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag) {
  // Only captures the node; it is used when RunBer calls the lambda, after its NULL check. An
  // empty slot is therefore found only after the adapter has been reset.
  return [node, stopFlag](HWX_LINK_SETTINGS* settings, DIAX_TXRX_PARAMETERS* parameters) {
    const DIAX_FUNC_BIT_ERROR_RATE slot = node->FunctionTable.*Slot;
    if (slot == nullptr) return HWX_STATUS_NOT_IMPLEMENTED;
    return slot(node, settings, parameters, stopFlag);
  };
}

}  // namespace

HWX_STATUS DiaxTestPerformBerTransmit(DIAX_ADAPTER_NODE* node, UINT32 speed, UINT32 packetsToSend,
                                      DIAX_STOP_FLAG* stopFlag) {
  const auto preset = [packetsToSend](DIAX_TXRX_PARAMETERS& parameters) {
    PresetBerFrames(parameters);
    parameters.PacketsToSend = packetsToSend;
  };
  return RunBer(node, kBerTransmitSpeeds, speed, preset,
                BerSlot<&DIAX_FUNCTION_TABLE::DiaxFuncTestPerformBerTransmit>(node, stopFlag));
}

HWX_STATUS DiaxTestPerformBerReceive(DIAX_ADAPTER_NODE* node, UINT32 speed, UINT32 packetsToReceive,
                                     DIAX_STOP_FLAG* stopFlag) {
  // Sets nothing but the count. Size, format and random data are left as allocated, unlike in the
  // transmit test.
  const auto preset = [packetsToReceive](DIAX_TXRX_PARAMETERS& parameters) {
    parameters.PacketsToReceive = packetsToReceive;
  };
  return RunBer(node, kBerReceiveSpeeds, speed, preset,
                BerSlot<&DIAX_FUNCTION_TABLE::DiaxFuncTestPerformBerReceive>(node, stopFlag));
}

HWX_STATUS DiaxTestPeformSmartBerTransmit(DIAX_ADAPTER_NODE* node, UINT32 speed,
                                          DIAX_STOP_FLAG* stopFlag) {
  const auto preset = [](DIAX_TXRX_PARAMETERS& parameters) {
    PresetBerFrames(parameters);
    parameters.AcceptBroadcastPackets = TRUE;
    parameters.ConfirmEveryTransmit = TRUE;
    parameters.DisableK1 = TRUE;
    // Clears the flag that disables pacing, since SettingsForSpeed then writes 500, 300 or 2
    // microseconds to the block.
    parameters.TxPacketPacingDisabled = FALSE;
  };
  return RunBer(node, kSmartBerTransmitSpeeds, speed, preset,
                [node, stopFlag](HWX_LINK_SETTINGS* settings, DIAX_TXRX_PARAMETERS* parameters) {
                  return _DiaxGenericPerformSmartBerTransmit(node, settings, parameters, stopFlag);
                });
}

HWX_STATUS DiaxTestPeformSmartBerReceive(DIAX_ADAPTER_NODE* node, UINT32 speed, UINT32 packets,
                                         DIAX_STOP_FLAG* stopFlag, DIAX_IEEE_STATS* stats) {
  // Checked before RunBer, so a call without a place for the statistics neither resets the adapter
  // nor changes its test status.
  if (stats == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const auto preset = [packets](DIAX_TXRX_PARAMETERS& parameters) {
    PresetBerFrames(parameters);
    parameters.AcceptBroadcastPackets = TRUE;
    parameters.DisableK1 = TRUE;
    // The one argument sets both counts.
    parameters.PacketsToSend = packets;
    parameters.PacketsToReceive = packets;
  };
  return RunBer(
      node, kSmartBerReceiveSpeeds, speed, preset,
      [node, stopFlag, stats](HWX_LINK_SETTINGS* settings, DIAX_TXRX_PARAMETERS* parameters) {
        return _DiaxGenericPerformSmartBerReceive(node, settings, parameters, stopFlag, stats);
      });
}

// ---------------------------------------------------------------------------
// Network tests.

const DIAX_NETWORK_ENGINE Global_DiaxNetworkEngine{_DiaxFindResponder,
                                                   _DiaxGenericTransmitToSenderLockStep};

namespace {

// The default applies when the caller passes 0 packets. Of the six attempts, the first uses the
// adapter as already started, so a full series restarts it five times, with a pause of three
// seconds before the last.
constexpr UINT32 kStrictDefaultPackets = 20000;
constexpr UINT32 kStrictAttempts = 6;
constexpr UINT32 kLastAttemptPauseMilliseconds = 3000;
// The lock-step frames: the test frame with random payload.
constexpr UINT32 kStrictPacketFormat = 0xFF020001;

constexpr UINT32 kPreconfiguredRuns = 3;
constexpr UINT32 kPreconfiguredPackets = 5000;

// Capability bits that name no speed of their own, and the value that means
// the adapter could not tell.
constexpr UINT32 kNoSpeedBits = 0x10 | 0x40 | 0x8000;
// Compared with the whole value read, before any bit is masked off.
constexpr UINT32 kUnknownCapabilities = 0xFFFF;

// A row is used only if the adapter reports its bit. DefaultPackets counts when the caller passes
// 0, and it grows with the speed.
struct NetworkSpeed {
  UINT32 Bit;
  const CHAR* Name;
  UINT32 DefaultPackets;
  bool Forced;  // also the forced speed
};

// The speeds of the multispeed test, slowest first.
constexpr std::array kNetworkSpeeds{
    NetworkSpeed{0x1, "10 Mb half", 2000, false},
    NetworkSpeed{0x2, "10 Mb full", 2000, false},
    NetworkSpeed{0x4, "100 Mb half", 5000, false},
    NetworkSpeed{0x8, "100 Mb full", 5000, false},
    NetworkSpeed{0x20, "1 Gb full", 15000, false},
    NetworkSpeed{0x400, "2.5 Gb full", 15000, true},
    NetworkSpeed{0x800, "5 Gb full", 15000, true},
    NetworkSpeed{0x80, "10 Gb full", 15000, false},
    NetworkSpeed{0x100, "20 Gb full", 30000, false},
    NetworkSpeed{0x200, "40 Gb full", 60000, false},
    NetworkSpeed{0x1000, "25 Gb full", 30000, false},
};

void MultispeedFailureLine(HWX_STATUS status) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_RESOURCES, "Multispeed Test failed 0x%x (%s)\n", status,
                      _DiaxDescriptionOf(status));
}

// The lock-step attempts to the responder; further attempts only with retry
// while packets go missing.
HWX_STATUS ExchangeWithResponder(const DIAX_NETWORK_ENGINE& engine, DIAX_ADAPTER_NODE* node,
                                 HWX_LINK_SETTINGS* settings, UINT32 packets, BOOLEAN retry,
                                 UINT8* responder, DIAX_STOP_FLAG* stopFlag) {
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // A whole-operation retry: each attempt restarts the adapter and runs the exchange again.
  for (UINT32 attempt = 1; attempt <= kStrictAttempts; ++attempt) {
    if (attempt > 1) {
      // Only the sixth attempt waits first; the second to the fifth follow at once.
      if (attempt == kStrictAttempts) HwxDelayMilliseconds(kLastAttemptPauseMilliseconds);
      _DiaxStartAdapterForTest(node, nullptr, settings, TRUE);
    }
    status = engine.TransmitToSenderLockStep(node, packets, settings, 0, nullptr,
                                             kStrictPacketFormat, responder, stopFlag);
    // Without retry the loop ends after one attempt. With it, only a missing packet leads to
    // another; success or a different error ends the loop, and after six attempts the last status
    // is returned.
    if (!retry || status != DIAX_EXPECTED_PACKET_NOT_RECEIVED) break;
  }
  return status;
}

}  // namespace

HWX_STATUS _DiaxStrictNetworkTest(const DIAX_NETWORK_ENGINE& engine, DIAX_ADAPTER_NODE* node,
                                  HWX_LINK_SETTINGS* settings, UINT32 packets, BOOLEAN retry,
                                  DIAX_STOP_FLAG* stopFlag) {
  // The stop flag is mandatory in this test, and both checks come before the adapter is touched.
  if (node == nullptr || stopFlag == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (packets == 0) packets = kStrictDefaultPackets;
  _DiaxStartAdapterForTest(node, nullptr, settings, TRUE);
  node->TestStatus = DIAX_TEST_STATUS_LOCATING_RESPONDER;
  // Six bytes, the length of an Ethernet address. FindResponder fills them in, and the exchange
  // sends to that address.
  std::array<UINT8, 6> responder{};
  HWX_STATUS status = engine.FindResponder(node, responder.data(), settings, stopFlag);
  if (status == HWX_STATUS_SUCCESS) {
    node->TestStatus = DIAX_TEST_STATUS_RESPONDER_FOUND;
    status =
        ExchangeWithResponder(engine, node, settings, packets, retry, responder.data(), stopFlag);
  }
  // Reached whether or not a responder was found, so each start above is matched by a stop.
  HwxStopAdapter(node->AdapterHandle);
  return status;
}

HWX_STATUS _DiaxMultispeedStrictNetworkTest(const DIAX_NETWORK_ENGINE& engine,
                                            DIAX_ADAPTER_NODE* node, UINT32 packets, BOOLEAN retry,
                                            DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || stopFlag == nullptr) {
    MultispeedFailureLine(HWX_STATUS_INVALID_PARAMETER);
    return HWX_STATUS_INVALID_PARAMETER;
  }
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  // The link settings from before the test, kept apart from the working copy so that the link can
  // be put back at the end.
  HWX_LINK_SETTINGS saved{};
  saved.Size = sizeof(saved);
  HwxGetLinkSettings(handle, &saved);
  HWX_SPEED_DUPLEX read = HWX_SPEED_DUPLEX_NONE;
  HwxGetLinkCapabilities(handle, &read);
  HWX_LINK_SETTINGS settings{};
  // If the defaults cannot be read, the loop below ends before its first speed, but the link is
  // still reset and the failure logged.
  HWX_STATUS status = _DiaxGetDefaultLinkSettings(node, &settings);
  // An unknown value becomes 0, so no speed is tested and the function returns success. Otherwise
  // 0x6A loses 0x40 and becomes 0x2A, which selects 10 Mb full, 100 Mb full and 1 Gb full.
  UINT32 capabilities = read == kUnknownCapabilities ? 0 : read & ~kNoSpeedBits;
  for (const NetworkSpeed& speed : kNetworkSpeeds) {
    // Stops at the first speed that fails, so the returned status belongs to that speed. Speeds
    // run in array order, with 40 Gb ahead of 25 Gb.
    if (status != HWX_STATUS_SUCCESS) break;
    if ((capabilities & speed.Bit) == 0) continue;
    capabilities &= ~speed.Bit;
    settings.AutoNegAdvertisedSpeedDuplex = static_cast<HWX_SPEED_DUPLEX>(speed.Bit);
    if (speed.Forced) settings.ForcedSpeedDuplex = static_cast<HWX_SPEED_DUPLEX>(speed.Bit);
    const UINT32 count = packets != 0 ? packets : speed.DefaultPackets;
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Multispeed Test at %s with %u packets\n", speed.Name,
                        count);
    status = _DiaxStrictNetworkTest(engine, node, &settings, count, retry, stopFlag);
  }
  // Runs after success and failure alike; only the argument check at the top returns without it.
  HwxResetLink(handle, &saved, nullptr);
  if (status != HWX_STATUS_SUCCESS) MultispeedFailureLine(status);
  return status;
}

HWX_STATUS _DiaxPreconfiguredNetworkTest(const DIAX_NETWORK_ENGINE& engine, DIAX_ADAPTER_NODE* node,
                                         HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag) {
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  for (UINT32 run = 1; run <= kPreconfiguredRuns; ++run) {
    // This call also checks the node and the stop flag. With a NULL node it returns an
    // invalid-parameter status, the loop ends, and the reset below never uses the pointer.
    status = _DiaxStrictNetworkTest(engine, node, settings, kPreconfiguredPackets, TRUE, stopFlag);
    // Only a missing responder is worth another run. The test for the last run keeps the adapter
    // from being reset when no run follows, so there are at most two resets.
    if (status != DIAX_RESPONDER_NOT_FOUND || run == kPreconfiguredRuns) break;
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Iteration %d result = %x\n", run, status);
    HwxResetAdapter(node->AdapterHandle);
  }
  return status;
}

HWX_STATUS DiaxStrictNetworkTest(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                 UINT32 packets, BOOLEAN retry, DIAX_STOP_FLAG* stopFlag) {
  // Supplies the real engine. The internal functions take it as a parameter, so the same logic can
  // run with other functions for finding the responder and exchanging packets.
  return _DiaxStrictNetworkTest(Global_DiaxNetworkEngine, node, settings, packets, retry, stopFlag);
}

HWX_STATUS DiaxMultispeedStrictNetworkTest(DIAX_ADAPTER_NODE* node, UINT32 packets, BOOLEAN retry,
                                           DIAX_STOP_FLAG* stopFlag) {
  return _DiaxMultispeedStrictNetworkTest(Global_DiaxNetworkEngine, node, packets, retry, stopFlag);
}

HWX_STATUS DiaxPreconfiguredNetworkTest(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                        DIAX_STOP_FLAG* stopFlag) {
  return _DiaxPreconfiguredNetworkTest(Global_DiaxNetworkEngine, node, settings, stopFlag);
}

HWX_STATUS DiaxFindResponderOnNetwork(DIAX_ADAPTER_NODE* node, UINT8* responder,
                                      HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || responder == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  _DiaxStartAdapterForTest(node, nullptr, nullptr, TRUE);
  // Unlike the strict tests, this function accepts a NULL stop flag. The flag from stop.get() is
  // cleared and then handed to the search.
  const DiaxStopFlagOrLocal stop(stopFlag);
  *stop.get() = 0;
  return _DiaxFindResponder(node, responder, settings, stop.get());
}

namespace {

constexpr UINT32 kResponderInitFlags = 0xFF000000;

// Sizes vary between 64 and 1500 bytes, with all received data to be verified. The fields not set
// here keep the values from the allocation.
void PresetPeerTest(DIAX_TXRX_PARAMETERS& parameters) {
  parameters.PacketFormat = 0xFFFFFFFFFF020001;
  parameters.PacketVerifyPercentage = 100;
  parameters.MinRandomPacketSize = 64;
  parameters.MaxRandomPacketSize = 1500;
  parameters.VerifyReceiveData = TRUE;
  parameters.GenerateRandomPacketData = TRUE;
  parameters.GenerateRandomPacketSize = TRUE;
  parameters.GenerateRandomPayloadData = TRUE;
  parameters.GenerateRandomPayloadSize = TRUE;
  parameters.ConfirmEveryTransmit = TRUE;
  parameters.AcceptBroadcastPackets = TRUE;
  parameters.RestrictToExpectedSource = TRUE;
}

// Opens the responder's adapter for the test and runs it; an adapter that
// the open left behind goes back too.
HWX_STATUS RunPeerTest(DIAX_ADAPTER_NODE* node, HWX_DEVICE_LOCATION* location,
                       DIAX_ADAPTER_NODE* responder, DIAX_TXRX_PARAMETERS* parameters,
                       DIAX_STOP_FLAG* stopFlag) {
  // Fills in the responder's node from its location, which has to happen before the adapter behind
  // it is initialized.
  DiaxGenerateAdapterNode(location, responder);
  HWX_STATUS status = DiaxInitializeAdapter(kResponderInitFlags, responder);
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE, "Error: adapter initialization failed\n");
  else
    status = _DiaxGenericTestPeerSenderResponder(node, responder, parameters, stopFlag);
  // Decided by the handle and not by the status, because a failed initialization can leave an
  // adapter open.
  if (responder->AdapterHandle != nullptr) DiaxReleaseAdapter(responder);
  return status;
}

}  // namespace

HWX_STATUS DiaxTestPeerSenderResponder(DIAX_ADAPTER_NODE* node, HWX_DEVICE_LOCATION* responder,
                                       DIAX_STOP_FLAG* stopFlag) {
  // Both allocations are made first and then checked together with the arguments, so one exit
  // serves all cases. The block frees itself, the node is freed by hand.
  const OwnBlock block;
  auto* responderNode = static_cast<DIAX_ADAPTER_NODE*>(
      _HwxAllocateMemory(sizeof(DIAX_ADAPTER_NODE), __FILE__, __LINE__));
  HWX_STATUS status = HWX_STATUS_INVALID_PARAMETER;
  if (node != nullptr && responder != nullptr && block.get() != nullptr &&
      responderNode != nullptr) {
    PresetPeerTest(*block.get());
    status = RunPeerTest(node, responder, responderNode, block.get(), stopFlag);
  }
  // Comes after RunPeerTest has released the responder's adapter, which still needed the node.
  _HwxFreeMemory(responderNode, __FILE__, __LINE__);
  return status;
}

HWX_STATUS DiaxTestMultipleAdapterExternalLoopback(void* value, DIAX_STOP_FLAG* stopFlag,
                                                   DIAX_TXRX_PARAMETERS* parameters) {
  // The flag is optional; if given, it is cleared so that a stop left from an earlier test does
  // not carry over.
  if (stopFlag != nullptr) *stopFlag = 0;
  // The untyped value has to point to a HWX_LINK_SETTINGS record, as the cast does not check it.
  return _DiaxLaunchMultipleAdapterExternalLoopback(
      parameters, static_cast<HWX_LINK_SETTINGS*>(value), stopFlag);
}
