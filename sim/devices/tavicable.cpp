// The cable tests of a "tavi" card's copper PHYs (see tavicable.h).
#include "tavicable.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "hwxsim/mdiophy.h"

namespace hwxsim {
namespace {

// Groups the PHYs by the layout of their test registers. Read and Written both switch on it, so a
// new layout needs a case in each.
enum class Tester : uint8_t { kNone, kM88, kT126, kT142, kZq, kAth, kLsi, kZobr, kCumbro };

constexpr uint32_t kRevision = 0xFFFFFFF0;
constexpr uint32_t kVendorModel = 0xFFFF0000;
constexpr uint32_t kM88Vendor = 0x01410000;

// Exact models are compared first, with the low four revision bits masked off. The M88 test comes
// last because it looks at the upper 16 bits alone and would claim any listed model that shares
// them.
Tester TesterOf(uint32_t identifier) {
  const uint32_t model = identifier & kRevision;
  const auto among = [model](const auto& ids) {
    return std::find(ids.begin(), ids.end(), model) != ids.end();
  };
  if (model == taviphy::kPhq2 || model == taviphy::kPhq3) return Tester::kCumbro;
  if (model == taviphy::kT126) return Tester::kT126;
  if (model == taviphy::kT142) return Tester::kT142;
  if (model == taviphy::kZq) return Tester::kZq;
  if (among(taviphy::kT146)) return Tester::kAth;
  if (among(taviphy::kT145) || model == taviphy::kT147 || model == taviphy::kT123)
    return Tester::kLsi;
  if (model == taviphy::kT148) return Tester::kZobr;
  if ((identifier & kVendorModel) == kM88Vendor) return Tester::kM88;
  return Tester::kNone;
}

// Bit 15 serves both ways: Written takes it as the start bit for most testers, and Read returns it
// while a test runs.
constexpr uint16_t kBusy = 0x8000;
constexpr unsigned kPairs = 4;
constexpr uint8_t kEveryPair = (1u << kPairs) - 1;

// A knob held per pair, a bit each: set or cleared on the pair given, or
// on every pair.
void SetPairs(uint8_t& pairs, bool on, std::optional<unsigned> pair) {
  // The pair wraps at four, so 5 means pair 1. Switching pair 2 on in 0b0001 gives 0b0101.
  const uint8_t bits = pair ? static_cast<uint8_t>(1u << (*pair % kPairs)) : kEveryPair;
  pairs = on ? pairs | bits : pairs & ~bits;
}
bool OnPair(uint8_t pairs, unsigned pair) { return (pairs >> pair & 1) != 0; }

// Distance counts whose decoding (count x 0.8018 less the offset, then
// truncated) gives the metres back.
constexpr double kMetresPerCount = 0.8018;
constexpr double kM88Offset = 28.751;
constexpr double kKestrOffset = 8.751;
// Rounding up is what lets a truncating decoder recover the metres. With the M88 offset, 10 m
// gives 38.751 / 0.8018 = 48.3, so 49, and 49 x 0.8018 - 28.751 = 10.5 truncates to 10. The clamp
// at 255 ends this above 175 m for that offset and above 195 m for the Kestr one.
uint16_t Count(uint8_t metres, double offset) {
  const double count = std::ceil((metres + offset) / kMetresPerCount);
  return static_cast<uint16_t>(std::clamp(count, 0.0, 255.0));
}

bool IsShortOrOpen(const TaviCablePair& pair) {
  return pair.fault == TaviCableFault::kShort || pair.fault == TaviCableFault::kOpen;
}

// The distance count of a pair: the knob's count for a short or an open
// when it is set, else the one its metres give.
uint16_t CountOf(const TaviCablePair& pair, double offset, std::optional<uint16_t> faultCount) {
  // The knob's count is passed on unclamped, and good or mismatched pairs ignore it. It has to
  // stay below 0x2000 to keep clear of the kind bits in M88Word.
  return faultCount && IsShortOrOpen(pair) ? *faultCount : Count(pair.metres, offset);
}

// A mismatch, which these PHYs cannot tell, reads as an internal error.
uint16_t M88Word(const TaviCablePair& pair, bool invalid, std::optional<uint16_t> faultCount) {
  // An invalid run outranks whatever fault the pair has.
  uint16_t kind = 0;
  if (invalid || pair.fault == TaviCableFault::kMismatch)
    kind = 3;
  else if (pair.fault == TaviCableFault::kShort)
    kind = 1;
  else if (pair.fault == TaviCableFault::kOpen)
    kind = 2;
  // The kind sits in bits 14:13 above the count: an open at 10 m is 0x4000 | 49 = 0x4031.
  return static_cast<uint16_t>(kind << 13 | CountOf(pair, kM88Offset, faultCount));
}

uint16_t KestrWord(const TaviCablePair& pair, std::optional<uint16_t> faultCount) {
  // Zero stands for no fault here, so a mismatch reads like a good pair.
  if (!IsShortOrOpen(pair)) return 0;
  uint16_t count = CountOf(pair, kKestrOffset, faultCount);
  // An open at 4 m counts 16, whose low bits are zero, and goes out as 17, or 0x8011, which still
  // decodes to 4 m. The step can cost a metre: 29 m counts 48, and the 49 sent decodes to 30.
  if ((count & 0xF) == 0) ++count;  // bits 3:0 tell a fault
  return static_cast<uint16_t>((pair.fault == TaviCableFault::kOpen ? 0x8000 : 0) | count);
}

// The 4-bit codes of the T126 and t148: 1 good, 2 open, 3 short; 0 invalid
// (a mismatch too).
uint16_t Code(const TaviCablePair& pair, bool invalid) {
  if (invalid || pair.fault == TaviCableFault::kMismatch) return 0;
  if (pair.fault == TaviCableFault::kOpen) return 2;
  if (pair.fault == TaviCableFault::kShort) return 3;
  return 1;
}
// Pair 0 takes the lowest four bits: four good pairs give 0x1111, and an open on pair 0 alone
// gives 0x1112.
uint16_t Codes(const TaviCablePairs& pairs, bool invalid) {
  uint16_t codes = 0;
  for (unsigned i = 0; i < kPairs; ++i)
    codes = static_cast<uint16_t>(codes | Code(pairs[i], invalid) << (4 * i));
  return codes;
}

// Reflectometry.
constexpr uint16_t Reg(uint16_t page, uint16_t number) {
  // Puts page and number into one value to compare, with the number in the low five bits, so it
  // must be below 32. kPulseControl, 0xB9, is page 5 register 25, and kLinkStatus is page 0
  // register 17.
  return static_cast<uint16_t>(page << 5 | number);
}
constexpr uint16_t kTdrSetup = 0x1F91;  // its first write starts the set-up
constexpr uint16_t kSetupStatus = 0x1FB6;
constexpr uint16_t kSetupDone = 0x7000;
constexpr uint16_t kPulseControl = 0xB9;
constexpr uint16_t kPulseFire = 0x0001;
constexpr uint16_t kLinkStatus = 17;
constexpr uint16_t kLinkUp = 1u << 10;
constexpr size_t kDcAt = 5;
constexpr size_t kDcSamples = 10;
constexpr size_t kEchoAt = 19;
constexpr size_t kEchoSamples = 251;
// 19 + 251 = 270 bytes, with echo sample n at byte 19 + n. A capture cut to 200 bytes keeps
// samples 0 to 180.
constexpr size_t kCaptureBytes = kEchoAt + kEchoSamples;
constexpr size_t kCutShortBytes = 200;
constexpr size_t kNearEndSamples = 5;
constexpr int kNearEndSwing = 60;
constexpr double kMetresPerSample = 0.815;
constexpr int kFirstSampleOffset = 2;
constexpr uint8_t kMarker = 0x7F;
constexpr size_t kFrameBytes = 2048;
// The capture frames' header: broadcast, a local source, a local type.
constexpr std::array<uint8_t, 14> kCaptureHeader{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02,
                                                 0x00, 0x00, 0x00, 0x00, 0x01, 0x88, 0xB5};

// The echo of an open or a short at a sample, as the reference curves have it.
int OpenEcho(int sample) { return sample <= 100 ? 93 : 93 - (sample - 100) * 74 / 150; }
// Starts at -147, below what a signed byte holds, and relies on Sample to clamp it. It rises to
// -11 at sample 250.
int ShortEcho(int sample) { return sample <= 50 ? -147 : -147 + (sample - 50) * 136 / 200; }
// Clamps before narrowing, so -147 becomes -128 (0x80) rather than wrapping to a positive value.
// Callers add the DC level first: -147 with a level of 40 is -107, or 0x95.
uint8_t Sample(int value) {
  return static_cast<uint8_t>(static_cast<int8_t>(std::clamp(value, -128, 127)));
}

}  // namespace

// Holds one port's cable, the knobs set on it and the progress of its test. The knobs persist from
// run to run, while Start renews endsAt, spoiled and lsiPass.
struct TaviCableTests::Port {
  TaviCablePairs pairs{};
  uint64_t runNanoseconds = kRunNanoseconds;
  bool never = false;
  bool invalid = false;
  // Runs still to be spoilt; Start takes one off and latches the outcome in spoiled for the run it
  // begins.
  uint32_t spoiledRuns = 0;
  bool spoiled = false;
  bool standbyNever = false;
  bool standby = false;
  std::optional<uint16_t> faultCount;
  // Empty until the first test starts. After that it stays set, and comparing it with the clock
  // tells a running test from a finished one.
  std::optional<uint64_t> endsAt;
  unsigned athPair = 0;
  unsigned lsiPass = 0;
  // The last value written to register 16 of a t148, which decides what its register 17 means.
  uint16_t select = 0;
  // Reflectometry.
  bool armed = false;  // the TDR set-up has started
  // The pairs whose captures lack their marker or are cut short, a bit each.
  uint8_t withoutMarker = 0;
  uint8_t cutShort = 0;
  bool lost = false;
  bool setupNever = false;
  int8_t dc = 0;
  // Overrides the cable's fault for coming pulses, one entry per pulse whichever pair it goes to.
  std::deque<TaviCableFault> pulseKinds;
};

TaviCableTests::TaviCableTests(const std::vector<TaviCablePairs>& cables, uint8_t ports)
    : ports_(ports) {
  // Too many cables is an error, while too few leaves the remaining ports with default pairs.
  if (cables.size() > ports)
    throw std::invalid_argument("a card of " + std::to_string(ports) +
                                " ports has more cables set");
  for (size_t i = 0; i < cables.size(); ++i) ports_[i].pairs = cables[i];
}

// Defined here because Port must be a complete type where its container is destroyed.
TaviCableTests::~TaviCableTests() = default;

TaviCableTests::Port& TaviCableTests::At(uint8_t port) { return ports_.at(port); }

const TaviCablePairs& TaviCableTests::Found(const Port& port) const {
  // What a spoilt run reports: pair 0 open at 3 m, the rest at their defaults. It is static
  // because a reference to it is returned.
  static constexpr TaviCablePairs kOpenPairA{{{TaviCableFault::kOpen, 3}, {}, {}, {}}};
  return port.spoiled ? kOpenPairA : port.pairs;
}

// Worked out afresh on each read, so clearing never lets a held test finish by the clock at once.
// A test is over at the very instant endsAt names.
bool TaviCableTests::Running(const Port& port, const VirtualClock& clock) const {
  return port.endsAt && (port.never || clock.Now() < *port.endsAt);
}

// Starting again during a run restarts its time. With spoiledRuns at 2, the next two runs are
// spoilt and the third reports the real cable.
void TaviCableTests::Start(Port& port, const VirtualClock& clock) {
  port.endsAt = clock.Now() + port.runNanoseconds;
  port.spoiled = port.spoiledRuns > 0;
  if (port.spoiled) --port.spoiledRuns;
  port.lsiPass = 0;
}

// Returns a value only where the PHY's test has something to say; nullopt means the test leaves
// this register alone. Before the first start both running and ran are false, so result registers
// give nullopt.
std::optional<uint16_t> TaviCableTests::Read(uint8_t index, const MdioPhy& phy, uint16_t page,
                                             uint16_t number, const VirtualClock& clock,
                                             bool linkUp) {
  Port& port = At(index);
  const Tester tester = TesterOf(phy.config().identifier);
  const bool running = Running(port, clock);
  const bool ran = port.endsAt.has_value() && !running;
  const TaviCablePairs& pairs = Found(port);
  switch (tester) {
    case Tester::kM88:
      if (number != 28) break;
      // Page 0 holds both the busy bit and pair 0's result, so busy has to be tested first. Pages
      // 1 to 3 give nullopt until the run ends.
      if (running && page == 0) return kBusy;
      if (ran && page < kPairs) return M88Word(pairs[page], port.invalid, port.faultCount);
      break;
    case Tester::kT126:
      if (page != 7) break;
      // Answered only during the run; afterwards register 21 gives nullopt and the results come
      // from register 20 and registers 16 to 19.
      if (number == 21 && running) return static_cast<uint16_t>(kBusy | 1u << 11);
      if (number == 20 && ran) return Codes(pairs, port.invalid);
      if (number >= 16 && number < 16 + kPairs && ran)
        return CountOf(pairs[number - 16], kM88Offset, port.faultCount);
      break;
    case Tester::kT142:
      if (page != 5 || number < 16 || number >= 16 + kPairs) break;
      if (running) return kBusy;
      if (ran) return M88Word(pairs[number - 16], port.invalid, port.faultCount);
      break;
    case Tester::kZq:
      if (page != 5) break;
      if (number == 23 && running) return kBusy;
      // Bit 14 marks a valid result, so an invalid run ends with neither busy nor valid set.
      if (number == 23 && ran) return static_cast<uint16_t>(port.invalid ? 0 : 1u << 14);
      if (number >= 16 && number < 16 + kPairs && ran)
        return KestrWord(pairs[number - 16], port.faultCount);
      break;
    case Tester::kAth: {
      if (page != 0) break;
      const auto control = static_cast<uint16_t>(port.athPair << 8);
      // Reads back the chosen pair with bit 0 as busy: pair 2 gives 0x0201 while running and
      // 0x0200 afterwards.
      if (number == 22 && port.endsAt) return static_cast<uint16_t>(control | (running ? 1 : 0));
      if (number != 28 || !ran) break;
      const TaviCablePair& pair = pairs[port.athPair];
      // A mismatch has no kind of its own here and reads as 0, like a good pair.
      uint16_t kind = 0;
      if (port.invalid)
        kind = 3;
      else if (pair.fault == TaviCableFault::kShort)
        kind = 1;
      else if (pair.fault == TaviCableFault::kOpen)
        kind = 2;
      // The low byte is plain metres, not a count: a short at 20 m reads 0x0114.
      return static_cast<uint16_t>(kind << 8 | pair.metres);
    }
    case Tester::kLsi:
    case Tester::kZobr:
      if (page != 0) break;
      // Register 26 reads the standby bit only once a test asked for
      // standby; before that it is the PHY's own (on the t148 the pages
      // behind it hold the SMBus address).
      if (number == 26 && port.standby) return kBusy;
      // The valid bit shows during the run too: 0xC000 while running, 0x4000 once done, and
      // without bit 14 when invalid.
      if (tester == Tester::kLsi && number == 30 && port.endsAt)
        return static_cast<uint16_t>((running ? kBusy : 0) | (port.invalid ? 0 : 1u << 14));
      if (tester == Tester::kLsi && number == 31 && ran) {
        // Each read of register 31 moves on to the next pair, so reading has a side effect and
        // four reads cover the cable. Start sets it back to pair 0.
        const unsigned pair = port.lsiPass++ % kPairs;
        uint16_t kind = 0;
        if (port.invalid)
          kind = 3;
        else if (IsShortOrOpen(pairs[pair]))
          kind = 2;
        else if (pairs[pair].fault == TaviCableFault::kMismatch)
          kind = 1;
        // The kind is in bits 15:14, the metres start at bit 2 and the pair is in bits 1:0. An
        // open on pair 1 at 10 m is 0x8000 | 40 | 1 = 0x8029. Shorts and opens share kind 2.
        return static_cast<uint16_t>(kind << 14 | pairs[pair].metres << 2 | pair);
      }
      if (tester == Tester::kZobr && number == 17) {
        // Register 17 is a window: select 0xBA1B shows the run status, 0xBA1C the four codes, and
        // 0xBA1D to 0xBA20 the metres of pairs 0 to 3.
        if (port.select == 0xBA1B && port.endsAt)
          return static_cast<uint16_t>(running ? 1u << 11 : 0);
        if (port.select == 0xBA1C && ran) return Codes(pairs, port.invalid);
        if (port.select >= 0xBA1D && port.select < 0xBA1D + kPairs && ran)
          return pairs[port.select - 0xBA1D].metres;
      }
      break;
    case Tester::kCumbro:
      // Until the TDR set-up starts, the registers are the PHY's own.
      if (!port.armed) break;
      if (Reg(page, number) == kSetupStatus) return port.setupNever ? 0 : kSetupDone;
      if (Reg(page, number) == kLinkStatus) return linkUp ? kLinkUp : 0;
      break;
    case Tester::kNone:
      break;
  }
  return std::nullopt;
}

// Takes a register write and starts whatever test it asks for. Only a reflectometry pulse returns
// frames; the other testers leave their results for Read.
std::vector<Frame> TaviCableTests::Written(uint8_t index, const MdioPhy& phy, uint16_t page,
                                           uint16_t number, uint16_t value,
                                           const VirtualClock& clock) {
  Port& port = At(index);
  const Tester tester = TesterOf(phy.config().identifier);
  const bool start = (value & kBusy) != 0;
  switch (tester) {
    case Tester::kM88:
      if (page == 0 && number == 28 && start) Start(port, clock);
      break;
    case Tester::kT126:
      if (page == 7 && number == 21 && start) Start(port, clock);
      break;
    case Tester::kT142:
      if (page == 5 && number == 16 && start) Start(port, clock);
      break;
    case Tester::kZq:
      if (page == 5 && number == 23 && start) Start(port, clock);
      break;
    case Tester::kAth:
      if (page == 0 && number == 22 && (value & 1) != 0) {
        // This PHY tests one pair per run, taken from bits 9:8, so 0x0201 starts pair 2. Read uses
        // the same pair until the next start.
        port.athPair = (value >> 8) % kPairs;
        Start(port, clock);
      }
      break;
    case Tester::kLsi:
    case Tester::kZobr:
      if (page != 0) break;
      // With standbyNever set, a request also clears a standby reached earlier, because the flag
      // is assigned rather than only set.
      if (number == 18 && (value & 0x0004) != 0) port.standby = !port.standbyNever;
      if (tester == Tester::kLsi && number == 30 && start) Start(port, clock);
      if (tester == Tester::kZobr && number == 16) port.select = value;
      // The start bit counts only while 0xBA1B is selected, so register 16 has to be written
      // before register 17.
      if (tester == Tester::kZobr && number == 17 && port.select == 0xBA1B && start)
        Start(port, clock);
      break;
    case Tester::kCumbro:
      if (Reg(page, number) == kTdrSetup) port.armed = true;
      if (Reg(page, number) == kPulseControl && (value & kPulseFire) != 0)
        return Pulse(port, (value >> 5) % kPairs);
      break;
    case Tester::kNone:
      break;
  }
  return {};
}

// Builds the capture a pulse would send back: a header, a marker byte, and samples at the DC level
// with an echo where the fault lies. It reads the port's pairs directly rather than through Found,
// since this tester never passes through Start and so has no spoilt runs.
std::vector<Frame> TaviCableTests::Pulse(Port& port, unsigned pair) {
  TaviCableFault kind = port.pairs[pair].fault;
  if (!port.pulseKinds.empty()) {
    kind = port.pulseKinds.front();
    port.pulseKinds.pop_front();
  }
  // Tested after the queue is popped, so a lost pulse still uses up its queued kind.
  if (port.lost) return {};
  const int dc = port.dc;
  std::vector<uint8_t> capture(kCaptureBytes, Sample(dc));
  capture[0] = OnPair(port.withoutMarker, pair) ? kMarker - 1 : kMarker;
  // 10 m is 12.3 samples, rounded to 12, plus 2 gives sample 14. The clamp keeps long cables
  // inside the capture: 255 m would be 315 and lands on 250.
  const int sample =
      std::clamp(static_cast<int>(std::lround(port.pairs[pair].metres / kMetresPerSample)) +
                     kFirstSampleOffset,
                 0, static_cast<int>(kEchoSamples - 1));
  uint8_t* echo = capture.data() + kEchoAt;
  if (kind == TaviCableFault::kOpen || kind == TaviCableFault::kShort) {
    const bool open = kind == TaviCableFault::kOpen;
    // Faults within 2 m fall below sample 5 and show as a step of 60 over the first five samples
    // instead of a single spike.
    if (sample < static_cast<int>(kNearEndSamples))
      std::fill_n(echo, kNearEndSamples, Sample(dc + (open ? kNearEndSwing : -kNearEndSwing)));
    else
      echo[sample] = Sample(dc + (open ? OpenEcho(sample) : ShortEcho(sample)));
  }
  // Done after the echo is written, because the echo's index may lie past the shortened end.
  if (OnPair(port.cutShort, pair)) capture.resize(kCutShortBytes);
  Frame frame;
  frame.bytes.resize(kCaptureHeader.size() + capture.size());
  std::copy(capture.begin(), capture.end(),
            std::copy(kCaptureHeader.begin(), kCaptureHeader.end(), frame.bytes.begin()));
  std::vector<Frame> frames;
  // A full capture with its header is 14 + 270 = 284 bytes, so it goes out as one frame. A longer
  // one would be split, with the header only in the first piece.
  for (size_t at = 0; at < frame.bytes.size(); at += kFrameBytes) {
    Frame piece;
    const size_t end = std::min(frame.bytes.size(), at + kFrameBytes);
    piece.bytes.assign(frame.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       frame.bytes.begin() + static_cast<std::ptrdiff_t>(end));
    frames.push_back(std::move(piece));
  }
  return frames;
}

// Takes effect on the next read even in mid-run, because results are worked out from the stored
// pairs and not kept at Start.
void TaviCableTests::SetCablePairs(uint8_t port, const TaviCablePairs& pairs) {
  At(port).pairs = pairs;
}
// Gives the cable as set, even while a spoilt run reports another.
const TaviCablePairs& TaviCableTests::cablePairs(uint8_t port) const {
  return ports_.at(port).pairs;
}
// Applies from the next start; a run under way keeps the end it was given.
void TaviCableTests::SetRunTime(uint8_t port, uint64_t nanoseconds) {
  At(port).runNanoseconds = nanoseconds;
}
void TaviCableTests::NeverFinish(uint8_t port, bool never) { At(port).never = never; }
void TaviCableTests::SetInvalid(uint8_t port, bool invalid) { At(port).invalid = invalid; }
void TaviCableTests::SpoilRuns(uint8_t port, uint32_t runs) { At(port).spoiledRuns = runs; }
void TaviCableTests::SetFaultCount(uint8_t port, std::optional<uint16_t> count) {
  At(port).faultCount = count;
}
void TaviCableTests::SetStandbyNeverEntered(uint8_t port, bool never) {
  At(port).standbyNever = never;
}
void TaviCableTests::SetCaptureWithoutMarker(uint8_t port, bool without,
                                             std::optional<unsigned> pair) {
  SetPairs(At(port).withoutMarker, without, pair);
}
void TaviCableTests::SetCaptureCutShort(uint8_t port, bool cut, std::optional<unsigned> pair) {
  SetPairs(At(port).cutShort, cut, pair);
}
void TaviCableTests::SetDcLevel(uint8_t port, int8_t level) { At(port).dc = level; }
// Replaces what is still queued, so an empty list hands the pulses back to the cable's own faults.
void TaviCableTests::QueuePulseKinds(uint8_t port, const std::vector<TaviCableFault>& kinds) {
  At(port).pulseKinds.assign(kinds.begin(), kinds.end());
}
void TaviCableTests::SetPulsesLost(uint8_t port, bool lost) { At(port).lost = lost; }
void TaviCableTests::SetSetupNeverDone(uint8_t port, bool never) { At(port).setupNever = never; }

}  // namespace hwxsim
