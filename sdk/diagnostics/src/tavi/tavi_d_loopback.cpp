// The 1G family's loopback tests: the loopback body with its restarts after
// missed frames, the loopback in a mode and its PHY, MAC and transceiver
// forms, the preconfigured tests with their packet-buffer passes and TSO
// pass, and the external loopback by speed. Every form that sets a loopback
// up leaves the link without one and the adapter stopped.
#include "tavi/tavi_d_loopback.h"

#include <algorithm>
#include <array>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diax/diaxtests.h"
#include "diaxdiag.h"
#include "diaxengine.h"
#include "diaxhlpr.h"
#include "module0/gorv_regs.h"
#include "module0/tavi_i.h"
#include "module0/tavi_link.h"
#include "tavi/tavi_d_hwstats.h"

namespace {

constexpr UINT32 kProgress = DIAX_DEBUG_MASK_TEST;
constexpr UINT32 kFailure = DIAX_DEBUG_MASK_TEST_FAILURE;
constexpr UINT32 kOperatorStop = 1;

// The text goes in as an argument to "%s", so a percent sign in it prints as it stands and is not
// read as a format.
void Progress(const CHAR* line) { HwxMaskedDebugPrint(kProgress, "%s", line); }

HWX_MAC_TYPE MacType(const DIAX_ADAPTER_NODE* node) { return HwxGetMacType(node->AdapterHandle); }

// The test is an inclusive range over the enumeration, so it depends on the order of the MAC
// types: a type placed between the two ends counts as a vnq chipset part.
bool IsVnqChipset(HWX_MAC_TYPE type) {
  return type >= HWX_MAC_TYPE_TAVI_VNQ && type <= HWX_MAC_TYPE_TAVI_VNQ_WKS;
}

// Transmit is switched before receive in both directions, on and off.
void SetUnits(HWX_ADAPTER_HANDLE handle, BOOLEAN enable) {
  HwxSetTransmitUnit(handle, enable);
  HwxSetReceiveUnit(handle, enable);
}

// ---------------------------------------------------------------------------
// The loopback body.

constexpr UINT64 kFramesPerChunk = 5000;
// PrepareRun spends this wait before each run, not once per test: ten runs on such a PHY wait 20
// seconds in all.
constexpr UINT32 kSlowPhyMilliseconds = 2000;

// The single-port parts of revision 0 send only one queue's whole 1,024-byte
// frames, without confirmation, two frames' worth a time.
void NarrowForRevisionZero(const DIAX_ADAPTER_NODE* node, const HWX_LINK_SETTINGS& /*settings*/,
                           DIAX_TXRX_PARAMETERS* run) {
  // Set ahead of the early return, so the queue number in the caller's block is replaced on every
  // part, not just on those narrowed below.
  run->TxQueueNumber = 0xFFFFFFFF;
  // Both conditions must hold for the narrowing: a type after the T125 in the enumeration and PCI
  // revision 0. Otherwise the run keeps the caller's sizes, data and confirmation.
  if (MacType(node) <= HWX_MAC_TYPE_TAVI_T125 || node->PciDevice.RevisionId != 0) return;
  run->TxQueueNumber = 0;
  run->GenerateRandomPacketSize = FALSE;
  run->GenerateRandomPacketData = FALSE;
  run->ConfirmEveryTransmit = FALSE;
  run->PacketSize = 1024;
  run->BytesPerTransmit = 2048;
}

// The runs the body makes at most: one per 5,000 frames, one for fewer or
// without a limit.
UINT64 ChunksOf(const DIAX_TXRX_PARAMETERS& parameters) {
  // The division drops the remainder: 50,000 frames give 10 runs, 12,000 give 2, and 4,999 give 0,
  // which the next line raises to 1.
  const UINT64 chunks = parameters.PacketsToSend / kFramesPerChunk;
  // The unlimited marker is not a real count, so its quotient is thrown away and a single run is
  // allowed.
  return chunks == 0 || parameters.PacketsToSend == DIAX_UNLIMITED_PACKETS ? 1 : chunks;
}

// Before each run: broadcasts and multicasts kept out, bad frames stored so
// that the engine sees them; the 10/100 PHY's link settles; the vnq and
// vnq7 go on past descriptor write-back errors.
void PrepareRun(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* run) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  UINT32 control = 0;
  HwxReadMacRegister32(handle, GORV_RCTL, &control);
  // A read-modify-write: two bits are cleared and one is set, and the remaining receive control
  // bits keep what the set-up gave them.
  HwxWriteMacRegister32(handle, GORV_RCTL,
                        (control & ~(GORV_RCTL_BAM | GORV_RCTL_MPE)) | GORV_RCTL_SBP);
  // The type comes from the shared code's own record of the PHY, so no register is read here, and
  // other PHYs go on without the wait.
  if (_HwxTaviSharedCode(handle)->phy.type == gorv_phy_pqr)
    HwxDelayMilliseconds(kSlowPhyMilliseconds);
  const HWX_MAC_TYPE type = MacType(node);
  // The flag is only cleared here; on other types the choice in the run's block stands.
  if (type == HWX_MAC_TYPE_TAVI_VNQ || type == HWX_MAC_TYPE_TAVI_VNQ7)
    run->StopOnDescWbError = FALSE;
}

// A run that missed a frame is followed by a restart and another run
// unless the operator stopped or, without ContinueOnMissingPacket, more
// runs missed frames than DiagTestMaxMissingPackets.
DIAX_NEXT_RUN NextRun(const DIAX_ADAPTER_NODE* /*node*/, const DIAX_TXRX_PARAMETERS& block,
                      const DIAX_RUN_RESULT& run) {
  // Any status but a missed frame ends the runs. The operator's stop is tested as well because a
  // run that was cut short may also report a missed frame, and a restart would then carry on a
  // test the operator has ended.
  if (run.Status != DIAX_EXPECTED_PACKET_NOT_RECEIVED || run.Stop == kOperatorStop)
    return DIAX_RUNS_END;
  // The comparison is strict: with a limit of 3, a run with Restarts at 3 is still followed by
  // another, and one with 4 ends the test. With ContinueOnMissingPacket set the limit is not
  // looked at.
  if (!block.ContinueOnMissingPacket && run.Restarts > block.DiagTestMaxMissingPackets)
    return DIAX_RUNS_END;
  return DIAX_RUN_AFTER_RESTART;
}

// The body: the link reset into the mode, then lock-step runs to the
// port's own address. Each sends the frames still missing (the lock-step
// counts its target from its own start), so that the test sends
// PacketsToSend frames in all; after a missed frame the adapter restarts
// with the run's block and frames lost in flight no longer count as sent.
constexpr DIAX_LOOPBACK_BODY kLoopbackBody{
    .Name = "_DiaxTaviLoopback",
    .ShapeBlock = NarrowForRevisionZero,
    .Destination = _DiaxOwnAddress,
    .Check = DIAX_MODE_FROM_RESET,
    .TracesModes = TRUE,
    .Retries =
        {.Condition = NextRun,
         .Until = &DIAX_DIAGS_STATS::PacketsSent,
         .SentFrom = &DIAX_DIAGS_STATS::PacketsSent,
         .RestartWithBlock = TRUE,
         .PrepareRun = PrepareRun,
         .RunsAtMost = ChunksOf,
         .RestartLine = "_DiaxTaviLoopback resetting and continuing. Packets Sent: %d\n",
         .TooManyLine =
             "_DiaxTaviLoopback - too many times a packet was expected and not received.\n",
         .HwErrorLine =
             "_DiaxTaviLoopback returning error due to HW errors (CRC or Alignment errors)\n"},
    .StatsBytes = DIAX_TAVI_HW_STATS_SIZE,
    .ZeroSentLine = "_DiaxTaviLoopback: Zero packets sent\n"};

// ---------------------------------------------------------------------------
// Preconfigured tests.

constexpr UINT64 kTsoFormat = 0xFFFFFFFFFF060001;
// Below one chunk of 5,000, so ChunksOf allows a single run.
constexpr UINT32 kFpgaFrames = 500;
// Ten chunks of 5,000 frames, so ChunksOf allows up to ten runs.
constexpr UINT32 kFrames = 50000;
constexpr UINT32 kChipsetMaxRandomSize = 1024;

// The preconfigured block with the part's frame count and largest random
// size, a missed frame not resent.
DIAX_TXRX_PARAMETERS PresetBlock(HWX_ADAPTER_HANDLE handle, UINT32 maxRandomSize) {
  // A copy, so the changes below leave the shared preconfigured block as it is for the next test.
  DIAX_TXRX_PARAMETERS block = DIAX_PRECONFIGURED_LOOPBACK_BLOCK;
  block.PacketsToSend = _HwxTaviSharedCode(handle)->mac.is_fpga ? kFpgaFrames : kFrames;
  block.MaxRandomPacketSize = maxRandomSize;
  // FALSE is what makes NextRun apply the block's DiagTestMaxMissingPackets limit.
  block.ContinueOnMissingPacket = FALSE;
  return block;
}

using LoopbackEntry = HWX_STATUS (*)(DIAX_ADAPTER_NODE*, HWX_LINK_SETTINGS*, UINT16, void*,
                                     DIAX_STOP_FLAG*, DIAX_TXRX_PARAMETERS);

// The front end's loopback entry the test runs, its line printed.
LoopbackEntry ChooseEntry(DIAX_ADAPTER_NODE* node, BOOLEAN usePhy) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  // Only the T123 and later types in the enumeration can have a PHY request turned into MAC
  // loopback; earlier types keep the caller's choice and skip the link query.
  if (MacType(node) >= HWX_MAC_TYPE_TAVI_T123) {
    HWX_LINK_STATE state{};
    state.Size = sizeof(state);
    HwxGetLinkState(handle, &state);
    // Two cases force the MAC: SGMII on media other than copper, whatever the link does, and
    // internal SerDes without a link. SGMII on copper passes both tests and keeps the PHY, and
    // internal SerDes with a link goes on to the media choice below.
    if (HwxGetLinkMode(handle) == HWX_TAVI_LINK_MODE_SGMII &&
        state.MediaType != HWX_MEDIA_TYPE_COPPER) {
      Progress("PHY loopback not supported - forcing MAC loopback");
      usePhy = FALSE;
    } else if (!state.LinkEstablished && state.MediaType == HWX_MEDIA_TYPE_INTERNAL_SERDES) {
      Progress("Link not found - forcing MAC loopback");
      usePhy = FALSE;
    }
  }
  // Tested before the media type, so a MAC loopback, whether asked for or forced above, runs on
  // every kind of media.
  if (!usePhy) {
    Progress("Running MAC loopback\n");
    return DiaxTestMacLoopback;
  }
  // The media type is asked for again through its own call because the state above is read only
  // from the T123 on. Everything that is not copper takes the transceiver form.
  if (HwxGetMediaType(handle) == HWX_MEDIA_TYPE_COPPER) {
    Progress("Running PHY loopback\n");
    return DiaxTestPhyLoopback;
  }
  Progress("Running Transceiver loopback\n");
  return DiaxTestTcvrLoopback;
}

// One run of the entry with the block, with TSO when asked: the offload
// mode is set for it and put back afterwards.
HWX_STATUS RunPass(DIAX_ADAPTER_NODE* node, LoopbackEntry entry, DIAX_TXRX_PARAMETERS block,
                   bool tso, bool descriptorType, DIAX_STOP_FLAG* stopFlag) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  if (tso) {
    // Taken before the reset and the change of mode, so that what is put back is the mode the
    // adapter had when the pass began.
    const HWX_OFFLOAD_CAPABILITIES saved = HwxGetOffloadMode(handle);
    // The order matters: reset first, then offload mode and descriptor type, then the entry with
    // DontResetAdapter set. A reset after the two settings could undo them before the first frame
    // is sent.
    HwxResetAdapter(handle);
    HwxSetOffloadMode(handle, HWX_OFFLOAD_TSO);
    if (descriptorType) HwxSetTxDescriptorType(handle, HWX_DESC_ADVANCED);
    // The block is this function's own copy, so this flag and the TSO format do not leak into the
    // caller's block, which serves the other pass too.
    block.DontResetAdapter = TRUE;
    block.PacketFormat = kTsoFormat;
    Progress("Running Loopback with TSO enabled\n");
    status = entry(node, nullptr, 0, nullptr, stopFlag, block);
    // Done before the status is looked at, so a failed pass restores the mode as well.
    HwxSetOffloadMode(handle, saved);
  } else {
    // The plain pass hands the block on unchanged and leaves the entry free to reset the adapter
    // as the block says.
    status = entry(node, nullptr, 0, nullptr, stopFlag, block);
  }
  HwxMaskedDebugPrint(kProgress, "Loopback function returned %08x\n", status);
  return status;
}

// Asks what the adapter can do, not what is switched on now; RunPass does the switching. The
// result is a bit mask, so only the TSO bit is tested.
bool TsoCapable(HWX_ADAPTER_HANDLE handle) {
  return (HwxGetOffloadCapabilities(handle) & HWX_OFFLOAD_TSO) != 0;
}

UINT32 ReadPba(HWX_ADAPTER_HANDLE handle) {
  UINT32 value = 0;
  HwxReadMacRegister32(handle, GORV_PBA, &value);
  return value;
}

// ---------------------------------------------------------------------------
// External loopback.

// The set-up of slot 4 at 10 and 100 Mb/s: PHY register 0 written twice
// (reset, then forced speed and full duplex), CTRL forced to the speed.
struct ExternalSetup {
  HWX_SPEED_DUPLEX Forced;
  // PhyReset is PhyForced with bit 15, the reset bit of PHY register 0, added: 0xA100 is 0x8000
  // plus 0x2100. The two values of a row must therefore change together.
  UINT16 PhyReset;
  UINT16 PhyForced;
  UINT32 CtrlForced;
};
// Cleared in CTRL before CtrlForced is ORed in, since an OR cannot turn a bit off: with 0x0100
// left over from 100 Mb/s, ORing the 0x1841 of 10 Mb/s would leave that bit set.
constexpr UINT32 kCtrlSpeedBits = 0x00000300;
// 1000 Mb/s has no row on purpose of the lookup: the set-up handles it in a separate branch
// through a link reset, and any other speed is refused.
constexpr std::array kExternalSetups{
    ExternalSetup{HWX_SPEED_DUPLEX_10_FULL, 0x8100, 0x0100, 0x1841},
    ExternalSetup{HWX_SPEED_DUPLEX_100_FULL, 0xA100, 0x2100, 0x1941},
};
constexpr UINT32 kPhyControl = 0;
// Waited after each of the two PHY writes, so the PHY part of the set-up takes at least 20 ms.
constexpr UINT32 kPhySettleMilliseconds = 10;

// One speed of slot 79: its count, the speed a run forces and the mask of
// its failure line.
struct ExternalSpeed {
  UINT32 Megabits;
  // A pointer to the request's member, which lets one loop check, read and report all three
  // counts; a new speed needs its own count in the request and a row below.
  UINT32 DIAX_EXTERNAL_LOOPBACK_REQUEST::*Count;
  HWX_SPEED_DUPLEX Forced;
  UINT32 FailureMask;
};
// The order of the rows is the order of the test, slowest first, and the first speed that fails
// keeps the later ones from running.
constexpr std::array kExternalSpeeds{
    ExternalSpeed{10, &DIAX_EXTERNAL_LOOPBACK_REQUEST::Packets10Mb, HWX_SPEED_DUPLEX_10_FULL,
                  kFailure},
    ExternalSpeed{100, &DIAX_EXTERNAL_LOOPBACK_REQUEST::Packets100Mb, HWX_SPEED_DUPLEX_100_FULL,
                  kProgress},
    ExternalSpeed{1000, &DIAX_EXTERNAL_LOOPBACK_REQUEST::Packets1Gb, HWX_SPEED_DUPLEX_MAX,
                  kFailure},
};
constexpr UINT32 kRequestMask = HWX_DEBUG_MASK_RESOURCES | HWX_DEBUG_MASK_ENTRY;

// Turns a speed in megabits into the value a run forces: 10 gives HWX_SPEED_DUPLEX_10_FULL, 1000
// gives HWX_SPEED_DUPLEX_MAX, and a speed without a row, such as 2500, gives
// HWX_SPEED_DUPLEX_INVALID.
HWX_SPEED_DUPLEX ForcedFor(UINT32 megabits) {
  const auto row = std::ranges::find(kExternalSpeeds, megabits, &ExternalSpeed::Megabits);
  return row != kExternalSpeeds.end() ? row->Forced : HWX_SPEED_DUPLEX_INVALID;
}

// The external pass's block; the vnq chipset parts send their own format.
DIAX_TXRX_PARAMETERS ExternalBlock(HWX_MAC_TYPE type, UINT32 packets) {
  constexpr UINT64 kChipsetFormat = 0xFFFFFFFFFF030004;
  DIAX_TXRX_PARAMETERS block = DiaxExternalLoopbackBlock(packets);
  if (IsVnqChipset(type)) block.PacketFormat = kChipsetFormat;
  return block;
}

}  // namespace

// ---------------------------------------------------------------------------
// The loopback body and its forms.

HWX_STATUS _DiaxTaviLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                             HWX_LINK_SETTINGS* settings, UINT16 userDataLength, void* userData,
                             DIAX_STOP_FLAG* stopFlag) {
  // What is particular to this family sits in kLoopbackBody; the shared runner gets it as data,
  // with NarrowForRevisionZero, PrepareRun and NextRun as its hooks. A change to those hooks
  // therefore reaches the PHY, MAC and transceiver forms alike.
  return _DiaxRunLoopbackBody(kLoopbackBody, node, parameters, settings, userDataLength, userData,
                              stopFlag);
}

// Hands _DiaxTaviLoopback as the body to the shared helper that runs it in a mode. The three forms
// below differ only in the mode they pass, so steps common to them belong here or in the body.
HWX_STATUS _DiaxTaviTestLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                 HWX_LINK_SETTINGS* settings, UINT16 userDataLength, void* userData,
                                 DIAX_STOP_FLAG* stopFlag, HWX_LOOPBACK_MODE mode) {
  return _DiaxRunLoopbackInMode(_DiaxTaviLoopback, node, parameters, settings, userDataLength,
                                userData, stopFlag, mode);
}

HWX_STATUS _DiaxTaviTestPhyLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                    HWX_LINK_SETTINGS* settings, UINT16 userDataLength,
                                    void* userData, DIAX_STOP_FLAG* stopFlag) {
  return _DiaxTaviTestLoopback(node, parameters, settings, userDataLength, userData, stopFlag,
                               HWX_LOOPBACK_MODE_PHY);
}

HWX_STATUS _DiaxTaviTestMacLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                    HWX_LINK_SETTINGS* settings, UINT16 userDataLength,
                                    void* userData, DIAX_STOP_FLAG* stopFlag) {
  return _DiaxTaviTestLoopback(node, parameters, settings, userDataLength, userData, stopFlag,
                               HWX_LOOPBACK_MODE_MAC);
}

HWX_STATUS _DiaxTaviTestTransceiverLoopback(DIAX_ADAPTER_NODE* node,
                                            DIAX_TXRX_PARAMETERS* parameters,
                                            HWX_LINK_SETTINGS* settings, UINT16 userDataLength,
                                            void* userData, DIAX_STOP_FLAG* stopFlag) {
  return _DiaxTaviTestLoopback(node, parameters, settings, userDataLength, userData, stopFlag,
                               HWX_LOOPBACK_MODE_TRANSCEIVER);
}

// ---------------------------------------------------------------------------
// Preconfigured tests.

void _DiaxTaviSetPba(DIAX_ADAPTER_NODE* node, BOOLEAN maxForRx) {
  constexpr UINT32 kLeastReceive = 1;
  constexpr UINT32 kMostReceive = 2;
  // The adapter layer's set-up lines join while test progress is traced.
  UINT32 index = 0;
  // The push fills in index and the pop below needs it, so the two calls must stay paired; a
  // return added between them would leave the extra trace mask in place.
  HwxDebugPrintCheckAndPushMask(kProgress, HWX_DEBUG_MASK_ADAPTER_ATTACH, &index, TRUE);
  Progress(maxForRx ? "Setting PBA to max for RX\n" : "Setting PBA to min for RX\n");
  _HwxTaviPartitionFifo(node->AdapterHandle, maxForRx ? kMostReceive : kLeastReceive);
  HwxDebugPrintCheckAndPopMask(kProgress, index);
}

// From the T102 on the test makes two passes, first with the least packet buffer for receive and
// then with the most; earlier types make one pass with the buffer as found. TSO is kept for the
// second or only pass, and only when the extended test is asked for and the adapter is capable.
// The result is the status of the last pass that ran.
HWX_STATUS _DiaxTaviPerformPreconfiguredLoopbackTest(DIAX_ADAPTER_NODE* node, BOOLEAN usePhy,
                                                     BOOLEAN extended, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const HWX_MAC_TYPE type = MacType(node);
  // Branches off before any register is touched, since the vnq chipset parts have a test of their
  // own that leaves the packet buffer alone.
  if (IsVnqChipset(type))
    return _DiaxVnqPerformPreconfiguredLoopbackTest(node, usePhy, extended, stopFlag);
  Progress("_DiaxTaviPerformPreconfiguredLoopbackTest\n");
  const DIAX_TXRX_PARAMETERS block = PresetBlock(handle, 4096);
  // Chosen once, before the first pass changes the adapter's state, so both passes run the same
  // kind of loopback.
  const LoopbackEntry entry = ChooseEntry(node, usePhy);
  const bool restoresPba = type < HWX_MAC_TYPE_TAVI_T122;
  // Must be read before _DiaxTaviSetPba changes the split. From the T122 on the 0 is only a
  // filler, and restoresPba keeps it from being written to the register.
  const UINT32 pba = restoresPba ? ReadPba(handle) : 0;
  const bool tso = extended && TsoCapable(handle);
  const bool descriptorType = type >= HWX_MAC_TYPE_TAVI_T111;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  if (type >= HWX_MAC_TYPE_TAVI_T102) {
    _DiaxTaviSetPba(node, FALSE);
    // The literal false keeps TSO out of this pass even in the extended test.
    status = RunPass(node, entry, block, false, descriptorType, stopFlag);
    // A failure skips the second pass but does not return, because the packet buffer split still
    // has to be restored below.
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kProgress,
                          "Not running second pass because first pass failed 0x%08x - %s\n", status,
                          _DiaxDescriptionOf(status));
    } else {
      _DiaxTaviSetPba(node, TRUE);
      status = RunPass(node, entry, block, tso, descriptorType, stopFlag);
    }
  } else {
    status = RunPass(node, entry, block, tso, descriptorType, stopFlag);
  }
  if (!extended || status != HWX_STATUS_SUCCESS || type <= HWX_MAC_TYPE_TAVI_JSH5)
    Progress("Qpart test not supported\n");
  HwxMaskedDebugPrint(kProgress, "Restoring original PBA value of 0x%08x\n", pba);
  // Writes only when the register differs from the value read at the start. The flag is tested
  // first, so the T122 and later are neither read nor written here.
  if (restoresPba && ReadPba(handle) != pba) HwxWriteMacRegister32(handle, GORV_PBA, pba);
  return status;
}

// One pass with no change to the packet buffer. It can also be called directly, hence its own null
// check.
HWX_STATUS _DiaxVnqPerformPreconfiguredLoopbackTest(DIAX_ADAPTER_NODE* node, BOOLEAN usePhy,
                                                    BOOLEAN extended, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  Progress("_DiaxVnqPerformPreconfiguredLoopbackTest\n");
  const DIAX_TXRX_PARAMETERS block = PresetBlock(handle, kChipsetMaxRandomSize);
  // The caller's choice is taken as it is: link state and media are not consulted, and there is no
  // transceiver form.
  const LoopbackEntry entry = usePhy ? DiaxTestPhyLoopback : DiaxTestMacLoopback;
  // The capabilities are queried only for the extended test, and a TSO pass here uses advanced
  // descriptors on every type.
  return RunPass(node, entry, block, extended && TsoCapable(handle), true, stopFlag);
}

// Any mode other than DIAX_PRECONFIGURED_PHY_LOOPBACK asks for MAC loopback; no mode value is
// rejected.
HWX_STATUS _DiaxTaviPreconfiguredLoopbackTest(DIAX_ADAPTER_NODE* node, UINT32 mode,
                                              DIAX_STOP_FLAG* stopFlag) {
  return _DiaxTaviPerformPreconfiguredLoopbackTest(node, mode == DIAX_PRECONFIGURED_PHY_LOOPBACK,
                                                   FALSE, stopFlag);
}

// Reads the mode as the plain test does; the TRUE is the only difference and adds TSO where the
// adapter has it.
HWX_STATUS _DiaxTaviPreconfiguredExtendedLoopbackTest(DIAX_ADAPTER_NODE* node, UINT32 mode,
                                                      DIAX_STOP_FLAG* stopFlag) {
  return _DiaxTaviPerformPreconfiguredLoopbackTest(node, mode == DIAX_PRECONFIGURED_PHY_LOOPBACK,
                                                   TRUE, stopFlag);
}

// ---------------------------------------------------------------------------
// External loopback.

HWX_STATUS _DiaxTaviSetupExternalLoopback(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                          DIAX_TXRX_PARAMETERS* /*parameters*/) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  // Read before the adapter is started and used as the base for the 1000 Mb/s branch, so that only
  // the speed and the loopback mode differ from the current settings.
  HWX_LINK_SETTINGS link = _DiaxCurrentLinkSettings(handle);
  HwxStartAdapter(handle);
  // Missing settings become HWX_SPEED_DUPLEX_INVALID, which matches no branch below and ends in
  // HWX_STATUS_NOT_IMPLEMENTED.
  const HWX_SPEED_DUPLEX speed =
      settings != nullptr ? settings->ForcedSpeedDuplex : HWX_SPEED_DUPLEX_INVALID;
  const auto setup = std::ranges::find(kExternalSetups, speed, &ExternalSetup::Forced);
  if (setup != kExternalSetups.end()) {
    // The reset value has to go first, because a reset after the forced value could drop it. For
    // 100 Mb/s the writes are 0xA100, then 0x2100, with a pause after each.
    for (const UINT16 value : {setup->PhyReset, setup->PhyForced}) {
      HwxWritePhyRegister16(handle, kPhyControl, value);
      HwxDelayMilliseconds(kPhySettleMilliseconds);
    }
    UINT32 control = 0;
    HwxReadMacRegister32(handle, GORV_CTRL, &control);
    // The MAC is forced only after the PHY has its speed, and both values come from the same row
    // so that the two sides agree. Bits of CTRL outside the speed field are kept unless CtrlForced
    // sets them.
    HwxWriteMacRegister32(handle, GORV_CTRL, (control & ~kCtrlSpeedBits) | setup->CtrlForced);
  } else if (speed == HWX_SPEED_DUPLEX_1000_FULL) {
    // No register is forced at this speed: the link reset brings up PHY loopback from the adjusted
    // copy of the settings, and the caller's settings are not changed.
    link.ForcedSpeedDuplex = HWX_SPEED_DUPLEX_MAX;
    link.LoopbackMode = HWX_LOOPBACK_MODE_PHY;
    HwxResetLink(handle, &link, nullptr);
  } else {
    return HWX_STATUS_NOT_IMPLEMENTED;
  }
  // Reached only after one of the two branches has set a speed, so no traffic is enabled at a
  // speed that was refused.
  SetUnits(handle, TRUE);
  // Last, so that the counters start from zero for the frames sent after the set-up.
  DiaxClearAdapterStatistics(node);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxTaviExternalLoopbackTest(DIAX_ADAPTER_NODE* node,
                                         DIAX_EXTERNAL_LOOPBACK_REQUEST* request, CHAR* message,
                                         DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || request == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // At least one count must be set for the request to be valid; a zero for a single speed just
  // means that speed is skipped.
  const bool anyCount = std::ranges::any_of(kExternalSpeeds, [request](const ExternalSpeed& speed) {
    return request->*speed.Count != 0;
  });
  if (!anyCount) {
    HwxMaskedDebugPrint(kRequestMask, "Incorrect number of packets set for all supported speeds");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  // Emptied before the first pass, so the caller never reads old text when no pass writes a
  // message. A request refused above leaves the buffer untouched.
  if (message != nullptr) message[0] = '\0';
  if (MacType(node) < HWX_MAC_TYPE_TAVI_T102) {
    Progress("Adapter does not support 1gb external loopback. Setting 1gb packet count to 0\n");
    // Changes the caller's own request, so the count still reads 0 after the call; the loop below
    // then skips 1000 Mb/s like any other zero count.
    request->Packets1Gb = 0;
  }
  for (const ExternalSpeed& speed : kExternalSpeeds) {
    // Read inside the loop, after the 1 Gb count may have been cleared above.
    const UINT32 count = request->*speed.Count;
    if (count == 0) {
      HwxMaskedDebugPrint(kProgress,
                          "External loopback at %dmbit requested 0 packets - skipping.\n",
                          speed.Megabits);
      continue;
    }
    HwxMaskedDebugPrint(kProgress, "External loopback at %dmbit running.\n", speed.Megabits);
    const HWX_STATUS status =
        _DiaxTaviPerformExternalLoopback(node, speed.Megabits, count, message, stopFlag);
    // The first failure is returned as it is, and the message is left as that pass wrote it.
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(speed.FailureMask, "External loopback at %dmbit failed. Quitting\n",
                          speed.Megabits);
      return status;
    }
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxTaviPerformExternalLoopback(DIAX_ADAPTER_NODE* node, UINT32 megabits, UINT32 count,
                                            CHAR* message, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // A named local, so that the flag handed out by stop.get() lasts for the whole pass.
  const DiaxStopFlagOrLocal stop(stopFlag);
  HwxMaskedDebugPrint(kProgress, "Performing Ext. Loopback @ %dMbps ...\n", megabits);
  // Built after the null check because MacType reads the node; the pass gets the address of this
  // local block.
  DIAX_TXRX_PARAMETERS block = ExternalBlock(MacType(node), count);
  return _DiaxRunExternalLoopbackPass(node, megabits,
                                      _DiaxExternalLoopbackLink(ForcedFor(megabits), TRUE), &block,
                                      node->MacAddress, message, stop.get());
}
