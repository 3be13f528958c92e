// The T401's RDMA protocol engine, one per PF function: the control queue
// pair (CQP) with its host context, send ring, doorbell and tail; the
// completion queues the CQP creates (the first, id 0, is the control CQ
// that receives every later completion), the event queues and the
// asynchronous event queue; and the engine's 35 traffic counters.
//
// - 0xB81A0 bit 0: the engine is enabled (set at power-up).
// - A non-zero write to the host-context low register reads the 64-byte
//   context by DMA (qword 0 bits 8-11 the ring's size code 1-10, qword 1 the
//   ring's bus address, qword 3 the completion context); the status
//   register turns non-zero after kCqpUpNanoseconds. A context that cannot
//   be (size code, ring address or DMA) leaves the status 0 with a code in
//   the error register. A write of 0 takes the CQP down.
// - The doorbell starts the engine on the ring: from its tail, each WQE
//   whose valid bit (qword 3 bit 63) matches the pass (1 on the first pass,
//   inverted at each wrap) is read by DMA and run by its opcode (qword 3
//   bits 32-37) after that opcode's time, its fields decoded by name and
//   kept in commands(); then the tail moves (bits 0-10 of
//   the tail register) and, once the control CQ exists, the completion is
//   written to its next entry. An opcode the engine does not know, or one
//   made to fail, or a request the engine refuses (an object it does not
//   hold, one that exists, an id past the function's count, a missing event
//   queue), completes with the error bit and its codes, and sets the tail
//   register's bit 31 with the codes in the error register; the next command
//   that succeeds clears the bit (the codes stay).
// - The commands keep the function's objects: QPs, CQs, STags, ARP
//   entries, the local MAC table, APBVT ports (a bit per port: adds and
//   removals are never refused), quad-hash entries, push
//   pages, the PM function table, the resource profile and static pages.
// - A CQ whose arm register was written (with bit 14 of its shadow area's
//   arm word set) writes one event-queue entry with its context on its next
//   completion.
// - The host-memory cache: the FPM query writes a function's maxima and
//   sizes, the commit answers the counts granted and each kind's base (in
//   kind order, 512-byte steps); the SD update programs or clears SDs of a
//   function, and PD entries are read from PD pages when first used and
//   kept until invalidated. Once the engine's own function is committed,
//   each QP, CQ and STag it creates must have its slot (base + id x size)
//   backed, and a region registered by PBLEs must have its first PBLE
//   backed, or the command completes with kNotBacked.
// - Counters are registers: a 32-bit counter's dword at its offset, a 64-bit
//   counter's two dwords (low first); SetCounter and AddToCounter keep them
//   within their width.
// - The QP data path. A QP create loads from the host context its rings
//   (qwords 1 and 2, sizes in qword 3 bits 8-15, the receive WQE size in
//   qword 0 bits 8-9), its CQs (qword 17), its completion context (qword
//   21), its ports (qword 3), addresses (qwords 4-5 remote, 23-24 local)
//   and PD (qword 7), and writes its send tail, slot 1, to shadow word 0.
//   A write of the QP id to the send doorbell 0x4E3000, or of
//   ((index >> 2) << 20 | id) to the push doorbell 0x3F0000, walks the send
//   ring from its tail while the valid bits match the pass: NOPs (a
//   signalled one completes), sends 0x03-0x06 (0x04 and 0x06 invalidate
//   the header's STag at the receiver, 0x05 and 0x06 are solicited),
//   inline sends, RDMA writes 0x00, reads 0x01 and 0x0B (which then
//   invalidates the local STag), window binds 0x08, local invalidation
//   0x0A and fast registration 0x09. Shadow word 0 follows the tail.
// - Traffic loops back when bit 20 of the function's VSI source-switch
//   control (0x209800 + 4 x VSI, the VSI numbered as the PF) is set: it goes
//   to the first QP whose local address and port are the sender's
//   destination (a QP may reach itself); otherwise it leaves unanswered
//   (sends and writes complete, reads never do). The VSI control (0x20D800 +
//   4 x VSI, its iWARP and UDA enables) is storage. A send takes the peer's
//   next receive WQE. Memory is reached by STag (key, registration, PD,
//   rights and bounds checked; a window through its region; a region with
//   a chunk size through its PBLEs, 4 KB pages).
// - Completions: signalled send WQEs on the send CQ, receives on the
//   receive CQ (byte count, STag invalidated, solicited), each with the
//   QP's completion context and the CQ's valid bit per pass. A CQ armed
//   through 0x4C4200 (or the control CQ's arm register) gives one CEQ entry
//   at its next completion (arm word bit 14) or its next solicited one (bit
//   15); a full CQ drops the entry and posts kAeCqOverflow.
// - An error (bad STag, rights, bounds, PD, length, no receive WQE, or a
//   WQE made to fail) gives an error CQE with its codes on the send CQ,
//   puts the QP in error (it runs nothing more) and posts an AEQ event with
//   the codes as its id. Counters grow per message: packets and octets,
//   TCP segments, and the RDMA send, write, read, bind and invalidate ones.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <span>
#include <vector>

#include "hwxsim/devicemodel.h"
#include "hwxsim/registerfile.h"

namespace hwxsim {

namespace t401rdma {
constexpr uint64_t kEnable = 0xB81A0;
constexpr uint32_t kEnabled = 1u << 0;
// The doorbell size, bits 5:4 of the flash BAR control (2 at power-up).
constexpr uint64_t kDoorbellConfig = 0xBE484;
constexpr unsigned kDoorbellSizeShift = 4;
constexpr uint32_t kDoorbellSizeMask = 0x3u << kDoorbellSizeShift;

// The engine's registers of one function: a PF's, and where a VF's answer.
struct Registers {
  uint64_t contextHigh, contextLow, status, doorbell, tail, error;
  uint64_t cqArm, cqAcknowledge, aeqCredits;
  uint64_t counterShift;  // added to every counter's offset
};
constexpr Registers kPf = {0x8200,   0x8180,   0x8100,   0x8000,  0x8080,
                           0x8880,   0x131080, 0x131100, 0x131180, 0};
constexpr Registers kVf = {0x9800, 0xAC00, 0xB800, 0xBC00, 0xA000,
                           0x9C00, 0xB400, 0xB000, 0xA400, 0x8000};

constexpr uint32_t kTailMask = 0x7FF;
constexpr uint32_t kTailError = 1u << 31;

// Opcodes the engine runs.
constexpr uint8_t kQpCreate = 0x00;
constexpr uint8_t kQpModify = 0x01;
constexpr uint8_t kQpDestroy = 0x02;
constexpr uint8_t kCqCreate = 0x03;
constexpr uint8_t kCqModify = 0x04;
constexpr uint8_t kCqDestroy = 0x05;
constexpr uint8_t kStagAllocate = 0x09;
constexpr uint8_t kMrRegister = 0x0A;
constexpr uint8_t kStagQuery = 0x0B;
constexpr uint8_t kMrRegisterShared = 0x0C;
constexpr uint8_t kStagDeallocate = 0x0D;
constexpr uint8_t kLocalMacManage = 0x0E;
constexpr uint8_t kArpManage = 0x0F;
constexpr uint8_t kVfPbleBackingPages = 0x10;
constexpr uint8_t kPushPageManage = 0x11;
constexpr uint8_t kQpUploadContext = 0x13;
constexpr uint8_t kLocalMacAllocate = 0x14;
constexpr uint8_t kPmFunctionTable = 0x15;
constexpr uint8_t kCeqCreate = 0x16;
constexpr uint8_t kCeqDestroy = 0x18;
constexpr uint8_t kAeqCreate = 0x19;
constexpr uint8_t kAeqDestroy = 0x1B;
constexpr uint8_t kSegmentDescriptors = 0x1F;
constexpr uint8_t kFpmQuery = 0x20;
constexpr uint8_t kFpmCommit = 0x21;
constexpr uint8_t kQpFlush = 0x22;
constexpr uint8_t kApbvtManage = 0x23;
constexpr uint8_t kNop = 0x24;
constexpr uint8_t kQuadHashManage = 0x25;
constexpr uint8_t kQpSuspend = 0x29;
constexpr uint8_t kQpResume = 0x2A;
constexpr uint8_t kStaticHmcPages = 0x2B;
constexpr uint8_t kResourceProfile = 0x2D;

// Codes of the engine's own refusals (major code in the high half): a bad
// host context or queue size, an opcode it does not run; a request naming
// an object it does not hold, creating one that exists, an id beyond the
// function's count, a CQ naming a missing event queue, freeing a local MAC
// entry a QP still uses, a table with no free entry.
constexpr uint32_t kBadContext = 0x0001'0001;
constexpr uint32_t kUnknownOpcode = 0x0002'0001;
constexpr uint32_t kNoSuchObject = 0x0003'0001;
constexpr uint32_t kDuplicate = 0x0003'0002;
constexpr uint32_t kOutOfRange = 0x0003'0003;
constexpr uint32_t kNoSuchCeq = 0x0003'0004;
constexpr uint32_t kInUse = 0x0003'0005;
constexpr uint32_t kTableFull = 0x0003'0006;
// An object placed, or a PBLE read, where the function's FPM space has no
// backing.
constexpr uint32_t kNotBacked = 0x0003'0007;

// A field of a command's WQE: its name, qword, first bit and width.
struct CommandField {
  std::string_view name;
  uint8_t qword;
  uint8_t first;
  uint8_t width;
};

// Object counts of a function: its FPM maxima, until a commit sets them.
struct ObjectCounts {
  uint32_t qps, cqs, stags, arpEntries, quadHashes;
};
constexpr ObjectCounts kFpmMaxima = {0x40000, 0x20000, 0x100000, 4096, 0x10000};
constexpr uint32_t kLocalMacEntries = 64;
// HMC functions the PM function table hands to VFs.
constexpr uint32_t kFirstVfFunction = 16;
constexpr uint32_t kFunctions = 64;
// The QP host context the engine loads at create (and re-reads on modify).
constexpr uint32_t kQpContextBytes = 248;

// The host-memory cache (HMC): 15 object kinds per HMC function (PF
// functions 0-15, VF functions 16-46) placed in the function's FPM space,
// which segment descriptors (SDs) of 2 MB back, each a direct area or a
// page of 512 page descriptors (PDs) for 4 KB pages.
constexpr uint32_t kHmcKinds = 15;
constexpr uint32_t kHmcFunctions = 47;
constexpr uint32_t kKindQp = 0;
constexpr uint32_t kKindCq = 1;
constexpr uint32_t kKindApbvt = 5;
constexpr uint32_t kKindMr = 6;
constexpr uint32_t kKindXffl = 8;
constexpr uint32_t kKindQ1fl = 10;
constexpr uint32_t kKindPble = 14;
constexpr uint64_t kSdBytes = 0x200000;
constexpr uint64_t kPdBytes = 0x1000;
constexpr uint32_t kPdsPerSd = 512;
constexpr uint64_t kFpmStep = 512;  // the commit's bases are multiples of it
// PD invalidation: the PF's register (SD index, bit 15 for the engine's
// table, PD within the SD from bit 16; the LAN cache keeps the register)
// and a VF function's at kPdInvalidateVf + 4 x its number.
constexpr uint64_t kPdInvalidatePf = 0xC0300;
constexpr uint32_t kPdInvalidateEngine = 1u << 15;
constexpr uint64_t kPdInvalidateVf = 0xC82C0;

// What the FPM query answers for a function: per kind its maximum count and
// log2 of its object size (the APBVT kind has neither), and the function's
// SDs, event queues and table factors.
struct FpmKind {
  uint32_t maxCount;
  uint8_t log2Size;
};
struct FpmValues {
  std::array<FpmKind, kHmcKinds> kinds;
  uint32_t firstSd, maxSds, maxCeqs, htMultiplier, timerBucket, xfBlock, q1Block;
};
constexpr FpmValues kDefaultFpm = {
    {{{2048, 9}, {4096, 5}, {0, 5}, {8192, 5}, {256, 6}, {0, 0}, {8192, 6}, {4096, 6}, {64, 2},
      {65536, 6}, {1024, 2}, {1024, 4}, {0, 6}, {0, 6}, {524288, 3}}},
    0, 12, 256, 4, 512, 64, 64};

// The QP data path's registers.
constexpr uint64_t kSendDoorbell = 0x4E3000;
constexpr uint64_t kPushDoorbell = 0x3F0000;
constexpr uint64_t kCqArmDoorbell = 0x4C4200;
constexpr uint64_t kSourceSwitchControl = 0x209800;  // + 4 x VSI
constexpr uint32_t kLoopbackEnable = 1u << 20;
// The VSI control (+ 4 x VSI): the host's iWARP (bit 1) and UDA (bits 2, 3
// and 5) enables, kept as storage (0 at power-up).
constexpr uint64_t kVsiControl = 0x20D800;
// Access rights of a region or window (local read is not checked: a
// fragment the QP sends from needs only a valid STag of its PD).
constexpr uint8_t kLocalRead = 1u << 0;
constexpr uint8_t kLocalWrite = 1u << 1;
constexpr uint8_t kRemoteRead = 1u << 2;
constexpr uint8_t kRemoteWrite = 1u << 3;
// A WQE's error codes (major in the high half, 8 bits each in the CQE).
constexpr uint32_t kWqeBadStag = 0x0002'0001;
constexpr uint32_t kWqeAccess = 0x0002'0002;
constexpr uint32_t kWqeBounds = 0x0002'0003;
constexpr uint32_t kWqePd = 0x0002'0004;
constexpr uint32_t kWqeNoReceive = 0x0002'0005;
constexpr uint32_t kWqeLength = 0x0002'0006;
// The asynchronous event of a CQ that had no room.
constexpr uint16_t kAeCqOverflow = 0x0301;

constexpr uint64_t kCqpUpNanoseconds = 20'000;
constexpr uint64_t kCommandNanoseconds = 2'000;

// The counters: 9 of 32 bits, then 26 of 64 bits, by index; a PF function
// f's counter is at offset + 4f (32-bit) or + 8f (64-bit).
constexpr std::array<uint64_t, 9> kCounters32 = {0x10600, 0x10700, 0x12E00, 0x11200, 0x11300,
                                                 0x12F00, 0x13600, 0x13200, 0x13300};
constexpr std::array<uint64_t, 26> kCounters64 = {
    0x10200, 0x10400, 0x10800, 0x10C00, 0x11A00, 0x11C00, 0x11E00, 0x12200, 0x10E00,
    0x11000, 0x11400, 0x11800, 0x12400, 0x12600, 0x12800, 0x12C00, 0x13000, 0x13400,
    0x13E00, 0x14000, 0x13C00, 0x14400, 0x14600, 0x14200, 0x14800, 0x14A00};
}  // namespace t401rdma

// A command the engine ran: its opcode, ring index, fields decoded by name,
// and its completion (return value, codes, error).
struct T401Command {
  uint8_t opcode = 0;
  uint32_t wqe = 0;
  std::map<std::string_view, uint64_t> fields;
  uint64_t opReturn = 0;
  uint32_t codes = 0;
  bool error = false;

  uint64_t Field(std::string_view name) const;
};

// A segment descriptor the engine holds: a direct area or a PD page.
struct T401RdmaSd {
  bool direct = false;
  uint64_t address = 0;
};

// A function's committed FPM layout: each kind's base, count and size.
struct T401RdmaHmc {
  std::array<uint64_t, t401rdma::kHmcKinds> base{};
  std::array<uint32_t, t401rdma::kHmcKinds> count{};
  std::array<uint64_t, t401rdma::kHmcKinds> size{};
};

// A memory region or window the engine holds.
struct T401Stag {
  bool region = false;
  bool registered = false;
  bool vaBased = false;
  uint16_t pd = 0;
  uint8_t access = 0;
  uint8_t key = 0;
  uint8_t chunkSize = 0;
  uint64_t length = 0;
  uint64_t address = 0;  // bus address, or first PBLE index when chunkSize
  uint64_t va = 0;
  // A bound window: its region and where in it the window starts.
  std::optional<uint32_t> parent{};
  uint64_t parentOffset = 0;
};

// An asynchronous event the engine reports (qword 1's fields and qword 0).
struct T401AsyncEvent {
  uint64_t context = 0;
  uint32_t id = 0;       // queue-pair or completion-queue id (18 bits)
  uint16_t wqeIndex = 0;  // 14 bits
  uint16_t aeId = 0;
  uint8_t source = 0;  // 4 bits
  uint8_t iwarpState = 0;
  uint8_t tcpState = 0;
};

class T401Rdma {
 public:
  T401Rdma(DeviceModel& model, RegisterFile& registers, uint8_t function,
           const t401rdma::Registers& offsets = t401rdma::kPf);

  // Power-up: the engine enabled, every queue forgotten.
  void Reset();

  // A counter by index (is64: of the 64-bit ones) for this function.
  uint64_t Counter(bool is64, unsigned index) const;
  void SetCounter(bool is64, unsigned index, uint64_t value);
  void AddToCounter(bool is64, unsigned index, uint64_t delta);
  uint64_t CounterOffset(bool is64, unsigned index) const;

  // Reports an asynchronous event: written to the AEQ's next entry while it
  // has credit, else kept until credit is handed back.
  void PostAsyncEvent(const T401AsyncEvent& event);

  bool cqpUp() const { return cqpUp_; }
  // The CQs, CEQs and the AEQ the engine holds now.
  bool HasCq(uint32_t id) const { return cqs_.count(id) != 0; }
  bool HasCeq(uint32_t id) const { return ceqs_.count(id) != 0; }
  bool HasAeq() const { return aeq_.has_value(); }
  // Each command run since the card was made, in order.
  const std::vector<T401Command>& commands() const { return commands_; }
  // The QPs by id: type, state, flushed sides, suspension.
  struct Qp {
    uint8_t type = 0;
    uint8_t state = 0;
    uint64_t hostContext = 0;
    uint64_t shadowArea = 0;
    bool sqFlushed = false;
    bool rqFlushed = false;
    bool suspended = false;
    uint16_t qsHandle = 0;
    std::optional<uint32_t> localMac;  // the entry its TCP context names
    std::array<uint8_t, t401rdma::kQpContextBytes> context{};
    // Loaded from the host context.
    uint64_t sqPa = 0, rqPa = 0, completionContext = 0;
    uint32_t sqSlots = 0, rqEntries = 0, rqWqeBytes = 32;
    uint32_t sendCq = 0, receiveCq = 0;
    uint16_t pd = 0;
    uint16_t localPort = 0, remotePort = 0;
    std::array<uint32_t, 4> localIp{}, remoteIp{};
    // The engine's walk: the next send slot and receive WQE with their
    // passes, and the error state.
    uint32_t sqTail = 1;
    bool sqPass = true;
    uint32_t rqTail = 0;
    bool rqPass = true;
    bool error = false;
  };
  const Qp* qp(uint32_t id) const;
  const T401Stag* stag(uint32_t index) const;
  std::optional<uint64_t> ArpEntry(uint32_t index) const;  // its MAC address
  // A local MAC entry: allocated with its address and QP references.
  struct LocalMac {
    bool allocated = false;
    uint64_t mac = 0;
    uint32_t references = 0;
  };
  const LocalMac& localMac(uint32_t index) const { return localMacs_.at(index); }
  bool HasApbvtPort(uint16_t port) const { return apbvt_.count(port) != 0; }
  size_t QuadHashCount() const { return quadHashes_.size(); }
  std::optional<uint16_t> PushPage(uint32_t index) const;  // its queue-set handle
  // The VF index an HMC function was given to, if any.
  std::optional<uint32_t> PmFunction(uint32_t function) const;
  std::optional<std::pair<uint32_t, uint32_t>> resourceProfile() const {
    return resourceProfile_;
  }
  bool HasStaticPages(uint32_t function) const { return staticPages_.count(function) != 0; }
  uint32_t CqSize(uint32_t id) const { return cqs_.at(id).size; }
  std::optional<uint32_t> CqCeq(uint32_t id) const { return cqs_.at(id).ceq; }

  // CQ ids written to the acknowledge register, in order.
  const std::vector<uint32_t>& acknowledged() const { return acknowledged_; }

  // The host-memory cache. The query's answer for a function (settable).
  t401rdma::FpmValues& Fpm(uint32_t function);
  // The commit grants at most count objects of the kind (0: answers 0, so
  // the asked count stands); nothing: as asked.
  void GrantAtMost(uint32_t kind, std::optional<uint32_t> count);
  // A function's committed layout, if any.
  const T401RdmaHmc* Hmc(uint32_t function) const;
  // The function's SDs by index.
  const std::map<uint32_t, T401RdmaSd>& Sds(uint32_t function);
  // The bus address behind an FPM byte of the function: through its SD, and
  // for a paged SD through the PD entry (read from the PD page once and kept
  // until invalidated); nothing when unbacked.
  std::optional<uint64_t> Resolve(uint32_t function, uint64_t fpm);
  // A PBLE of the function's PBLE area, read where it lives.
  std::optional<uint64_t> ReadPble(uint32_t function, uint64_t index);

  // Fault knobs.
  void SetEnabled(bool enabled);
  void SetDoorbellSize(uint32_t size);
  void NeverUp(bool never) { neverUp_ = never; }
  void NeverDown(bool never) { neverDown_ = never; }
  // The tail register's error bit with the codes, at once.
  void SetError(uint32_t codes);
  void Stall(bool stall) { stalled_ = stall; }
  // The next count commands of the opcode (count 0: every one) complete
  // with an error and the codes (major in the high half).
  void FailOpcode(uint8_t opcode, uint32_t codes, uint32_t count);
  void DelayOpcode(uint8_t opcode, uint64_t nanoseconds) { delays_[opcode] = nanoseconds; }
  // Completions written to the control CQ carry this context in place of
  // the CQP's (nothing: the CQP's own).
  void ForeignCompletionContext(std::optional<uint64_t> context) { foreign_ = context; }
  // The QP's nth WQE from now (1: the next) fails with the codes.
  void FailQpWqe(uint32_t qp, uint32_t nth, uint32_t codes) { qpFailures_[qp] = {codes, nth}; }
  // Looped traffic is lost as if loopback were off.
  void DropLoopback(bool drop) { dropLoopback_ = drop; }
  // A stalled QP's doorbells are ignored until it is released (which walks
  // its ring).
  void StallQp(uint32_t qp, bool stall);

 private:
  struct Cq {
    uint64_t context = 0;  // the create command's qword 1
    uint64_t pa = 0;
    uint64_t shadowPa = 0;
    uint32_t size = 0;
    uint32_t next = 0;
    bool pass = true;
    unsigned stride = 32;
    std::optional<uint32_t> ceq;
    bool armed = false;           // arm word bit 14: the next completion
    bool armedSolicited = false;  // bit 15: the next solicited one
  };
  struct EventQueue {
    uint64_t pa = 0;
    uint32_t size = 0;
    uint32_t next = 0;
    bool pass = true;
    uint32_t credit = 0;
  };
  struct Completion {
    uint64_t opReturn = 0;
    uint32_t codes = 0;
    uint32_t wqe = 0;
    uint8_t opcode = 0;
    bool error = false;
  };
  using Wqe = std::array<uint64_t, 8>;
  using Run = Completion (T401Rdma::*)(const T401Command& command);
  struct OpcodeRow {
    uint8_t opcode;
    std::span<const t401rdma::CommandField> fields;
    Run run;
  };
  static const OpcodeRow* FindOpcode(uint8_t opcode);
  static Completion Refused(uint32_t codes) { return {.codes = codes, .error = true}; }

  void ContextWritten(uint32_t low);
  void Ring();
  void RunNext();
  void Finish(const Completion& completion);
  void DeliverCompletions();
  bool WriteCompletion(const Completion& completion);
  void Notify(Cq& cq, bool solicited = false);
  void DeliverEvents();
  void Armed(uint32_t id);

  // The QP data path.
  struct WqeOutcome {
    uint32_t codes = 0;     // an error's codes; 0: none
    bool complete = true;   // false: nothing answers (a read not looped back)
    uint64_t bytes = 0;
  };
  struct Segment {
    uint64_t pa;
    uint64_t length;
  };
  struct Placed {
    std::vector<Segment> segments{};
    uint32_t codes = 0;
  };
  void LoadQp(Qp& qp);
  void SendDoorbell(uint32_t value);
  void RunSendQueue(uint32_t id);
  WqeOutcome RunWqe(Qp& qp, const std::vector<uint64_t>& wqe, uint8_t opcode);
  WqeOutcome SendMessage(Qp& qp, const std::vector<uint64_t>& wqe, uint8_t opcode);
  WqeOutcome WriteRemote(Qp& qp, const std::vector<uint64_t>& wqe);
  WqeOutcome ReadRemote(Qp& qp, const std::vector<uint64_t>& wqe, bool invalidate);
  WqeOutcome BindWindow(const Qp& qp, const std::vector<uint64_t>& wqe);
  WqeOutcome Invalidate(uint32_t stag);
  WqeOutcome FastRegister(const Qp& qp, const std::vector<uint64_t>& wqe);
  // The payload a send or write carries: inline bytes or its fragments.
  std::optional<std::vector<uint8_t>> Gather(const Qp& qp, const std::vector<uint64_t>& wqe,
                                             uint32_t* codes);
  Placed Place(uint32_t stag, uint16_t pd, uint64_t tag, uint64_t length, uint8_t rights);
  // Reads the placed bytes (appended) or writes them.
  bool Collect(const Placed& placed, std::vector<uint8_t>& bytes);
  bool Scatter(const Placed& placed, std::span<const uint8_t> bytes);
  void WriteSendTail(const Qp& qp);
  // The QP looped traffic reaches (none: qp is null).
  struct Looped {
    uint32_t id = 0;
    Qp* qp = nullptr;
  };
  Looped Peer(const Qp& qp);
  void WriteCqe(uint32_t cq, const std::array<uint64_t, 4>& entry);
  void CountMessage(unsigned txIndex, unsigned rxIndex, uint64_t bytes, bool looped);

  Completion CreateQp(const T401Command& command);
  Completion ModifyQp(const T401Command& command);
  Completion DestroyQp(const T401Command& command);
  Completion UploadQp(const T401Command& command);
  Completion FlushQp(const T401Command& command);
  Completion SuspendQp(const T401Command& command);
  Completion ResumeQp(const T401Command& command);
  Completion CreateCq(const T401Command& command);
  Completion ModifyCq(const T401Command& command);
  Completion DestroyCq(const T401Command& command);
  Completion CreateCeq(const T401Command& command);
  Completion DestroyCeq(const T401Command& command);
  Completion CreateAeq(const T401Command& command);
  Completion DestroyAeq(const T401Command& command);
  Completion AllocateStag(const T401Command& command);
  Completion RegisterMr(const T401Command& command);
  Completion RegisterShared(const T401Command& command);
  Completion DeallocateStag(const T401Command& command);
  Completion QueryStag(const T401Command& command);
  Completion ManageArp(const T401Command& command);
  Completion AllocateLocalMac(const T401Command& command);
  Completion ManageLocalMac(const T401Command& command);
  Completion ManageApbvt(const T401Command& command);
  Completion ManageQuadHash(const T401Command& command);
  Completion ManagePushPage(const T401Command& command);
  Completion ManagePmFunction(const T401Command& command);
  Completion SetResourceProfile(const T401Command& command);
  Completion StaticPages(const T401Command& command);
  Completion Recorded(const T401Command& command);
  Completion QueryFpm(const T401Command& command);
  Completion CommitFpm(const T401Command& command);
  Completion ProgramSds(const T401Command& command);
  void ProgramSd(uint32_t function, uint64_t command, uint64_t data);
  void InvalidatePd(uint32_t function, uint32_t value);
  // Refuses an object the function's committed layout places unbacked.
  std::optional<uint32_t> Unplaced(uint32_t kind, uint64_t id);

  // An id the function may use (below count) that is not held yet.
  template <typename Map>
  static std::optional<uint32_t> Creatable(const Map& map, uint64_t id, uint64_t count);

  bool Read(uint64_t physical, std::span<uint8_t> bytes);
  bool Write(uint64_t physical, std::span<const uint8_t> bytes);
  uint32_t RingSize() const { return 2u << sizeCode_; }

  DeviceModel& model_;
  RegisterFile& registers_;
  uint8_t function_;
  t401rdma::Registers offsets_;
  bool cqpUp_ = false;
  bool running_ = false;
  uint32_t sizeCode_ = 0;
  uint64_t ringPa_ = 0;
  uint64_t completionContext_ = 0;
  uint32_t tail_ = 0;
  bool pass_ = true;
  std::map<uint32_t, Cq> cqs_;
  std::optional<uint32_t> controlCq_;
  std::map<uint32_t, EventQueue> ceqs_;
  std::optional<EventQueue> aeq_;
  std::map<uint32_t, Qp> qps_;
  std::map<uint32_t, T401Stag> stags_;
  std::map<uint32_t, uint64_t> arp_;
  std::array<LocalMac, t401rdma::kLocalMacEntries> localMacs_{};
  std::set<uint16_t> apbvt_;
  std::map<std::array<uint64_t, 7>, uint64_t> quadHashes_;  // key qwords to QP
  std::map<uint32_t, uint16_t> pushPages_;
  std::map<uint32_t, uint32_t> pmFunctions_;  // HMC function to VF index
  std::optional<std::pair<uint32_t, uint32_t>> resourceProfile_;  // type, VF count
  std::set<uint32_t> staticPages_;
  t401rdma::ObjectCounts counts_ = t401rdma::kFpmMaxima;
  std::map<uint32_t, t401rdma::FpmValues> fpm_;
  std::array<std::optional<uint32_t>, t401rdma::kHmcKinds> grants_{};
  std::map<uint32_t, T401RdmaHmc> hmc_;
  std::map<uint32_t, std::map<uint32_t, T401RdmaSd>> sds_;
  std::map<std::pair<uint32_t, uint64_t>, uint64_t> pdCache_;  // (function, PD) to page
  std::vector<T401Command> commands_;
  std::deque<Completion> waiting_;
  std::deque<T401AsyncEvent> events_;
  std::vector<uint32_t> acknowledged_;
  bool neverUp_ = false;
  bool neverDown_ = false;
  bool stalled_ = false;
  struct Failure {
    uint32_t codes;
    uint32_t count;  // 0: every one
  };
  std::map<uint8_t, Failure> failures_;
  std::map<uint8_t, uint64_t> delays_;
  std::optional<uint64_t> foreign_;
  bool retryScheduled_ = false;
  std::map<uint32_t, Failure> qpFailures_;  // count: WQEs until the failing one
  std::set<uint32_t> stalledQps_;
  bool dropLoopback_ = false;
};

}  // namespace hwxsim
