// The averaged copper TDR on the PHY: its set-up, the pulses and the
// gathering of their echoes from the receive path, one pair's run, the
// cable's result from the four pairs, the capture file and the register
// dump.
#include "tavi/tavi_d_tdr.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <span>

#include "diax/diaxcodes.h"
#include "diaxhlpr.h"
#include "hwxpoll_i.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_regs.h"
#include "module0/tavi_i.h"
#include "tavi/tavi_d_phyio.h"

namespace {

// Measures copper pairs by firing pulses through PHY registers and reading the echoes back as
// received frames. The cable measurement runs the four pairs in turn; each run resets the adapter,
// sets the PHY up, fires one pulse whose echo is dropped, then collects eight accepted pulses and
// averages them. A pulse call arms, fires, disarms and gathers, so it relies on the set-up having
// gone before. The pairs' results are then ranked into one fault, distance and quality. The
// register tables are applied strictly in order, and the log switch Global_GcdLog makes accepted
// captures go to a file as well.
constexpr UINT32 kCaptureBufferBytes = 262144;
constexpr UINT32 kFrameBytes = 2048;
constexpr UINT32 kHeaderFrameBytes = 64;
constexpr UINT32 kResetSettleMilliseconds = 2;
constexpr UINT32 kPhyResetMilliseconds = 100;
constexpr UINT32 kPulsesPerAttempt = 50;
constexpr UINT32 kRunsPerPair = 2;
constexpr UINT32 kQualityGood = 9;
constexpr UINT32 kQualityFault = 0;

constexpr const CHAR* kCaptureFile = "GcdRxPac.hex";
constexpr const CHAR* kRegisterDumpFile = "RegDump.txt";
constexpr std::array<CHAR, 15> kCaptureSeparator{'*', '*', '*', '*', '*', '*', '*', '*',
                                                 '*', '*', '*', '*', '*', '*', '*'};

// The PHY's TDR registers, numbered as the family's PHY access takes them.
constexpr HWX_REGISTER kControl = 0;
constexpr HWX_REGISTER kGigabitControl = 9;
constexpr HWX_REGISTER kLinkStatus = 17;
constexpr UINT16 kLinkUp = 1u << 10;
constexpr HWX_REGISTER kTdrEnable = 0xF5;
constexpr HWX_REGISTER kTdrMode = 0xF6;
constexpr HWX_REGISTER kPulseControl = 0xB9;
constexpr UINT16 kPulseFire = 0x0001;
// Bit 0 is clear in the base and the step 0x20 leaves it clear, so choosing the pair does not
// fire; the pulse goes out only when kPulseFire is added in a second write.
constexpr UINT16 kPulseBase = 0x000A;
constexpr UINT16 kPulsePairStep = 0x20;
constexpr HWX_REGISTER kPairSelect = 0x4012;
// The steps for pairs 0 to 3 reach only bits 10 and 11, giving 0xA000, 0xA400, 0xA800 and 0xAC00.
constexpr UINT16 kPairSelectBase = 0xA000;
constexpr UINT16 kPairSelectStep = 0x400;
constexpr HWX_REGISTER kCaptureControl = 0x4010;
constexpr UINT16 kCaptureArm = 1u << 7;
constexpr HWX_REGISTER kNextPulse = 0x1F97;
constexpr UINT16 kNextPulseValue = 0x28;
constexpr HWX_REGISTER kSetupStatus = 0x1FB6;
constexpr UINT16 kSetupDone = 0x7000;
constexpr UINT32 kSetupPolls = 10;
constexpr UINT32 kSetupPollMilliseconds = 20;
constexpr UINT32 kLinkUpPolls = 1000;
constexpr UINT32 kLinkDownPolls = 960;
// MAC receive control: store bad packets, unicast and multicast
// promiscuous, accept broadcasts.
constexpr UINT32 kReceiveEverything = 0x801C;

// One PHY register operation of the set-up.
enum class Op : UINT8 { kWrite, kOr, kAnd };
// For kAnd, Value is the mask of bits to keep, not of those to clear; for kOr it holds the bits to
// set.
struct PhyStep {
  HWX_REGISTER Register;
  Op Kind;
  UINT16 Value;
};
// The order matters: 0x1F33 is written twice, 1 and then 2, and the control register gets bit 14
// set at the start and cleared near the end (0x4140, later 0x0140). The last step clears bits 14
// and 15 of 0x1F76.
constexpr std::array kResetSteps{
    PhyStep{kControl, Op::kWrite, 0x4140}, PhyStep{0x1F91, Op::kWrite, 1},
    PhyStep{0x1F92, Op::kWrite, 1},        PhyStep{0x1F93, Op::kWrite, 1},
    PhyStep{0x1F33, Op::kWrite, 1},        PhyStep{0x1F33, Op::kWrite, 2},
    PhyStep{kControl, Op::kWrite, 0x0140}, PhyStep{0x4011, Op::kOr, 0x0002},
    PhyStep{0x1F76, Op::kAnd, 0x3FFF},
};
// The final step ORs in 0, so it reads 0x2F5B and writes the same value back.
constexpr std::array kTdrSteps{
    PhyStep{kGigabitControl, Op::kOr, 0x1800},  PhyStep{0xB5, Op::kOr, 0x0007},
    PhyStep{kPulseControl, Op::kWrite, 0x000A}, PhyStep{0x1F75, Op::kWrite, 0x795F},
    PhyStep{0x1F72, Op::kWrite, 0xFFF0},        PhyStep{0x2F90, Op::kOr, 0x0006},
    PhyStep{0x1F70, Op::kOr, 0x0001},           PhyStep{0x2F5B, Op::kOr, 0},
};
// The capture control register loses bit 11 and then gains bits 7 to 10; bit 7 is kCaptureArm, so
// the set-up leaves the capture armed until the first pulse call clears it.
constexpr std::array kCaptureSteps{
    PhyStep{0x1F34, Op::kWrite, 4},
    PhyStep{kCaptureControl, Op::kAnd, static_cast<UINT16>(~(1u << 11))},
    PhyStep{kCaptureControl, Op::kOr, 0x0780},
    PhyStep{0x1F32, Op::kWrite, 0x3FFF},
    PhyStep{kTdrMode, Op::kWrite, 1},
    PhyStep{kTdrEnable, Op::kWrite, 1},
};

constexpr std::array<UINT16, 28> kDumpedRegisters{
    0x0000, 0x2F58, 0x2F52, 0x2FB1, 0x2FB2, 0x2010, 0x2011, 0x20DD, 0x20DE, 0x28B4,
    0x2F70, 0x1F30, 0x1F31, 0x1F35, 0x1F3E, 0x1F54, 0x1F55, 0x1F56, 0x1F72, 0x1F76,
    0x1F77, 0x1F78, 0x1F79, 0x1895, 0x1796, 0x1F98, 0x187A, 0x4012};

HWX_STATUS Failure() { return _DiaxMakeCode(DIAX_CABLE_DIAGNOSTIC_FAILURE); }

// Runs the steps one after another. A kOr or kAnd step reads the register just before its write,
// so it sees what earlier steps in the same table left there.
void Apply(HWX_ADAPTER_HANDLE handle, std::span<const PhyStep> steps) {
  for (const PhyStep& step : steps) {
    UINT16 value = step.Value;
    if (step.Kind == Op::kOr)
      value = static_cast<UINT16>(_DiaxTaviReadPhy(handle, step.Register) | value);
    if (step.Kind == Op::kAnd)
      value = static_cast<UINT16>(_DiaxTaviReadPhy(handle, step.Register) & value);
    _DiaxTaviWritePhy(handle, step.Register, value);
  }
}

// The capture file's pulse: its bytes and the separator.
HWX_STATUS AppendCapture(const UINT8* capture, UINT32 length) {
  // The samples are written raw and a star is itself a possible sample value (42), so a reader has
  // to look for the whole run of 15 to find the end of a pulse.
  FILE* file = HwxOpenRegularFileForAppending(kCaptureFile);
  if (file == nullptr) return Failure();
  std::fwrite(capture, 1, length, file);
  std::fwrite(kCaptureSeparator.data(), 1, kCaptureSeparator.size(), file);
  HwxCloseFile(file);
  return HWX_STATUS_SUCCESS;
}

// Appends frames to buffer from *at on while they fit in capacity; false
// when gathering stopped (nothing more came or a frame did not fit) rather
// than at a header frame of 64 bytes, when stopAtHeader.
bool Gather(HWX_ADAPTER_HANDLE handle, UINT8* frame, UINT8* buffer, UINT32 capacity, UINT32* at,
            bool stopAtHeader) {
  for (;;) {
    // The receive call takes the frame buffer's size in and hands the frame's length back through
    // the same variable, so it must be set again for each frame.
    UINT32 length = kFrameBytes;
    if (HwxReceiveData(handle, frame, &length, nullptr) != HWX_STATUS_SUCCESS) return false;
    if (stopAtHeader && length == kHeaderFrameBytes) return true;
    // *at never passes capacity, so the subtraction cannot wrap. With 262144 bytes and full frames
    // of 2048, 128 frames fit; a 129th has already been taken from the receive path and is
    // dropped.
    if (length > capacity - *at) return false;
    std::memcpy(buffer + *at, frame, length);
    *at += length;
  }
}

// The worst pair's rank: an open or a short, then a mismatch, then an
// undetermined pair, then a good one.
UINT32 Rank(UINT32 status) {
  // Indexed by status, which must be 0 to 4. Undetermined (0) ranks above good (1), so one
  // unmeasured pair keeps the cable from counting as good.
  constexpr std::array<UINT32, DIAX_TDR_SHORT + 1> kRanks{1, 0, 2, 3, 3};
  return kRanks[status];
}

// A pair's fault kind in the record, by its status.
UINT32 KindOf(UINT32 status) {
  // Indexed like the ranks, but numbered differently from the statuses: good gives 0, short 1,
  // open 2, undetermined 3 and mismatch 4.
  constexpr std::array<UINT32, DIAX_TDR_SHORT + 1> kKinds{3, 0, 4, 2, 1};
  return kKinds[status];
}

}  // namespace

// Waits until the link bit matches the wanted state, waiting a microsecond before each read: up to
// 1000 reads for link up and 960 for link down, so about a millisecond plus the time of the reads.
HWX_STATUS _DiaxTaviPollForLink(DIAX_ADAPTER_NODE* node, BOOLEAN waitForUp) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const bool up = waitForUp != FALSE;
  const HwxPollTiming timing{up ? kLinkUpPolls : kLinkDownPolls, _HwxMicroseconds(1),
                             HwxPollOrder::kWaitThenRead};
  const bool seen = _HwxPollFor(
      timing, [&] { return ((_DiaxTaviReadPhy(handle, kLinkStatus) & kLinkUp) != 0) == up; });
  return seen ? HWX_STATUS_SUCCESS : Failure();
}

// Opens the receive filter, resets the PHY, and applies the three tables with a wait between them:
// the set-up bits must all be set before the TDR steps, and the link must be down before the
// capture steps. A wait that runs out returns at once, leaving the later tables unapplied.
HWX_STATUS _DiaxTaviCumbroTdrConfigPhy(DIAX_ADAPTER_NODE* node) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  UINT32 control = 0;
  HwxReadMacRegister32(handle, GORV_RCTL, &control);
  HwxWriteMacRegister32(handle, GORV_RCTL, control | kReceiveEverything);
  gorv_phy_hw_reset(_HwxTaviSharedCode(handle));
  HwxDelayMilliseconds(kPhyResetMilliseconds);
  Apply(handle, kResetSteps);
  const auto setUp = [&] {
    return (_DiaxTaviReadPhy(handle, kSetupStatus) & kSetupDone) == kSetupDone;
  };
  // The poll waits before its first read, so the status is read once beforehand and a PHY that is
  // ready costs no delay. Otherwise there are 10 reads 20 ms apart, about 200 ms at most.
  if (!setUp() && !_HwxPollFor({kSetupPolls, _HwxMilliseconds(kSetupPollMilliseconds),
                                HwxPollOrder::kWaitThenRead},
                               setUp))
    return _DiaxMakeCode(DIAX_PHY_CONFIGURATION_FAILED);
  Apply(handle, kTdrSteps);
  if (_DiaxTaviPollForLink(node, FALSE) != HWX_STATUS_SUCCESS)
    return _DiaxMakeCode(DIAX_PHY_CONFIGURATION_FAILED);
  Apply(handle, kCaptureSteps);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxTaviReceiveCableData(DIAX_ADAPTER_NODE* node, UINT32* length, UINT8* buffer,
                                     UINT32* headerLength, BOOLEAN splitHeader) {
  // Success without a node leaves *length and the buffer as they were, so the caller's capacity
  // stays in *length.
  if (node == nullptr) return HWX_STATUS_SUCCESS;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const DiaxLibraryPtr<UINT8> frame = _DiaxAllocateBuffer(kFrameBytes);
  if (frame == nullptr) return Failure();
  HwxSetReceiveUnit(handle, TRUE);
  UINT32 gathered = 0;
  const bool split = headerLength != nullptr && splitHeader != FALSE;
  // When no header frame turns up, the second gathering is skipped and *length reports the bytes
  // collected so far. When one does, gathering restarts at the buffer's beginning. The buffer must
  // therefore hold *headerLength bytes as well as *length.
  if (!split || Gather(handle, frame.get(), buffer, *headerLength, &gathered, true)) {
    gathered = 0;
    Gather(handle, frame.get(), buffer, *length, &gathered, false);
  }
  *length = gathered;
  return HWX_STATUS_SUCCESS;
}

// For pair 2 the pair select becomes 0xA800 and the pulse control 0x4A, then 0x4B to fire.
// Receiving is switched on before the pulse so that the echo frames can be taken, and off again
// once they are gathered.
HWX_STATUS _DiaxTaviCumbroTdrPulseAndExtractData(DIAX_ADAPTER_NODE* node, UINT32 pair,
                                                 UINT32* length, UINT8* buffer) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  _DiaxTaviWritePhy(handle, kTdrMode, 1);
  _DiaxTaviWritePhy(handle, kTdrEnable, 1);
  HwxSetReceiveUnit(handle, TRUE);
  // Cleared first because the pair's value is ORed in; bits left from another pair would otherwise
  // mix with it.
  _DiaxTaviWritePhy(handle, kPairSelect, 0);
  if (pair < DIAX_TDR_PAIRS) {
    const auto p = static_cast<UINT16>(pair);
    _DiaxTaviWritePhy(handle, kPairSelect,
                      static_cast<UINT16>(_DiaxTaviReadPhy(handle, kPairSelect) |
                                          (kPairSelectBase + kPairSelectStep * p)));
    // The capture is armed before the pulse fires and disarmed after it, which brackets the echo.
    _DiaxTaviWritePhy(handle, kCaptureControl,
                      static_cast<UINT16>(_DiaxTaviReadPhy(handle, kCaptureControl) | kCaptureArm));
    _DiaxTaviWritePhy(handle, kPulseControl, static_cast<UINT16>(kPulseBase + kPulsePairStep * p));
    _DiaxTaviWritePhy(handle, kPulseControl,
                      static_cast<UINT16>(_DiaxTaviReadPhy(handle, kPulseControl) | kPulseFire));
    _DiaxTaviWritePhy(
        handle, kCaptureControl,
        static_cast<UINT16>(_DiaxTaviReadPhy(handle, kCaptureControl) & ~kCaptureArm));
  } else {
    _DiaxTaviProgress("_DiaxTaviCumbroTdrPulseAndExtract: We shouldn't be here\n");
  }
  // Gathering ends normally when no more frames come, so success with *length 0 is possible and
  // the caller has to judge the data itself.
  const HWX_STATUS status = _DiaxTaviReceiveCableData(node, length, buffer, nullptr, FALSE);
  HwxSetReceiveUnit(handle, FALSE);
  return status == HWX_STATUS_SUCCESS ? HWX_STATUS_SUCCESS : Failure();
}

// results[pair] is written only after eight accepted pulses; on failure the caller's entry keeps
// what it held.
HWX_STATUS _DiaxTaviCumbroTdr(DIAX_ADAPTER_NODE* node, DIAX_TDR_CHANNEL_RESULT results[4],
                              UINT32 pair) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  DiaxLibraryPtr<DIAX_TDR_CHANNEL_RESULT> pulses(
      static_cast<DIAX_TDR_CHANNEL_RESULT*>(_HwxAllocateMemory(
          sizeof(DIAX_TDR_CHANNEL_RESULT) * DIAX_TDR_PULSES_PER_PAIR, __FILE__, __LINE__)));
  DiaxLibraryPtr<UINT8> capture;
  if (pulses != nullptr) {
    HwxResetAdapter(handle);
    HwxDelayMilliseconds(kResetSettleMilliseconds);
    capture = _DiaxAllocateBuffer(kCaptureBufferBytes);
  }
  // capture stays null when either allocation failed, so this one test covers both.
  if (capture == nullptr) {
    _DiaxTaviProgress("_DiaxTaviCumbroTdr : Mem Alloc failed\n");
    return Failure();
  }
  std::fill_n(pulses.get(), DIAX_TDR_PULSES_PER_PAIR, DIAX_TDR_CHANNEL_RESULT{});
  _DiaxTaviCumbroTdrConfigPhy(node);

  // This pulse's echo is never evaluated and the buffer is cleared before the next one; only a
  // failure to gather it matters, and that ends the run.
  UINT32 length = kCaptureBufferBytes;
  if (_DiaxTaviCumbroTdrPulseAndExtractData(node, pair, &length, capture.get()) !=
      HWX_STATUS_SUCCESS)
    return Failure();
  UINT32 good = 0;
  // Eight accepted pulses are needed within 50 attempts, so 42 may be rejected and a 43rd
  // rejection fails the pair. A rejected pulse does not advance good, so the next attempt reuses
  // its slot.
  for (UINT32 pulse = 0; pulse < kPulsesPerAttempt && good < DIAX_TDR_PULSES_PER_PAIR; ++pulse) {
    std::memset(capture.get(), 0, kCaptureBufferBytes);
    length = kCaptureBufferBytes;
    if (_DiaxTaviCumbroTdrPulseAndExtractData(node, pair, &length, capture.get()) !=
            HWX_STATUS_SUCCESS ||
        _DiaxTaviCumbroTdrPostProcessing(&pulses.get()[good], length,
                                         reinterpret_cast<INT8*>(capture.get())) !=
            HWX_STATUS_SUCCESS)
      continue;
    // Only accepted pulses reach the file. With logging on, a file that cannot be opened fails the
    // whole pair.
    if (Global_GcdLog && AppendCapture(capture.get(), length) != HWX_STATUS_SUCCESS)
      return Failure();
    ++good;
    _DiaxTaviWritePhy(handle, kNextPulse, kNextPulseValue);
  }
  if (good < DIAX_TDR_PULSES_PER_PAIR) return Failure();
  results[pair].Distance = 0;
  results[pair].Status = DIAX_TDR_UNDETERMINED;
  _DiaxTaviCumbroTdrStoreAllIndividualChannelResults(pair, pulses.get());
  _DiaxTaviCumbroTdrGetAverageResults(pulses.get(), &results[pair]);
  return HWX_STATUS_SUCCESS;
}

// Takes the highest-ranked pair as the cable's result. Two good and two mismatched pairs give a
// mismatch with FaultyPairs 2 and quality 5. quality must point to storage, while result may be
// null.
HWX_STATUS _DiaxTaviCumbroGetCableQuality(DIAX_ADAPTER_NODE* node, UINT32* quality,
                                          DIAX_CABLE_RESULT* result) {
  DiaxLibraryPtr<DIAX_TDR_CHANNEL_RESULT> allocated(static_cast<DIAX_TDR_CHANNEL_RESULT*>(
      _HwxAllocateMemory(sizeof(DIAX_TDR_CHANNEL_RESULT) * DIAX_TDR_PAIRS, __FILE__, __LINE__)));
  if (allocated == nullptr) return Failure();
  DIAX_TDR_CHANNEL_RESULT* pairs = allocated.get();
  // Zero is the undetermined status, so a pair whose run fails takes part in the ranking as
  // undetermined at distance 0.
  std::fill_n(pairs, DIAX_TDR_PAIRS, DIAX_TDR_CHANNEL_RESULT{});
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  for (UINT32 pair = 0; pair < DIAX_TDR_PAIRS; ++pair) {
    status = _DiaxTaviCumbroTdr(node, pairs, pair);
    for (UINT32 run = 1; run < kRunsPerPair && status == DIAX_CABLE_DIAGNOSTIC_FAILURE; ++run)
      status = _DiaxTaviCumbroTdr(node, pairs, pair);
  }

  UINT32 worst = pairs[0].Status;
  UINT32 distance = pairs[0].Distance;
  for (UINT32 pair = 1; pair < DIAX_TDR_PAIRS; ++pair) {
    const DIAX_TDR_CHANNEL_RESULT& r = pairs[pair];
    // Equal ranks are settled by the shorter distance: an open at 30 and a short at 12 both rank
    // 3, so the short at 12 is reported.
    if (Rank(r.Status) > Rank(worst) || (Rank(r.Status) == Rank(worst) && r.Distance < distance)) {
      worst = r.Status;
      distance = r.Distance;
    }
  }

  DIAX_CABLE_RESULT local{};
  // Binding to the local record lets the code below fill it without testing for null each time.
  DIAX_CABLE_RESULT& record = result != nullptr ? *result : local;
  UINT32 notGood = 0;
  UINT32 mismatched = 0;
  for (UINT32 pair = 0; pair < DIAX_TDR_PAIRS; ++pair) {
    record.Pairs[pair].FaultKind = KindOf(pairs[pair].Status);
    record.Pairs[pair].Distance = pairs[pair].Distance;
    // Undetermined pairs count as faulty here too, not only those with a fault found.
    notGood += pairs[pair].Status != DIAX_TDR_GOOD ? 1 : 0;
    mismatched += pairs[pair].Status == DIAX_TDR_MISMATCH ? 1 : 0;
  }
  record.FaultyPairs = notGood;
  record.Distance = distance;
  record.FaultKind = KindOf(worst);
  // When a mismatch is the worst status, at least one pair has it, so the count passed on is 1 to
  // 4, the range that can be graded.
  if (worst == DIAX_TDR_MISMATCH) {
    const HWX_STATUS graded = _DiaxT105xWhatIsTheImpedenceMismatchQuality(mismatched, quality);
    return graded != HWX_STATUS_SUCCESS ? graded : status;
  }
  *quality = worst == DIAX_TDR_GOOD ? kQualityGood : kQualityFault;
  // Undetermined is the worst only when no pair is mismatched, open or short. The record and the
  // quality (0) are already filled in when this failure is returned.
  return worst == DIAX_TDR_UNDETERMINED ? Failure() : status;
}

// Dumps follow one another in the file with nothing between them; each begins with the line for
// register 0x0000.
HWX_STATUS _DiaxTaviCumbroPrintOutRegisters(DIAX_ADAPTER_NODE* node) {
  FILE* file = HwxOpenRegularFileForAppending(kRegisterDumpFile);
  if (file == nullptr) return HWX_STATUS_SUCCESS;
  for (const UINT16 reg : kDumpedRegisters)
    std::fprintf(file, "reg 0x%04X value: 0x%x\n", reg, _DiaxTaviReadPhy(node->AdapterHandle, reg));
  return static_cast<HWX_STATUS>(HwxCloseFile(file));
}
