// The 40G family's admin-queue loopback, NVM autoload check, batched
// lock-step test and virtual-function tests.
#include "dalv/dalv_d_tests.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "dalv/dalv_d.h"
#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diaxengine.h"
#include "diaxhlpr.h"
#include "diaxpacket_builder.h"
#include "diaxpacket_offload.h"
#include "hwxdiax_i.h"
#include "hwxpoll_i.h"
#include "hwxvf_i.h"
#include "module5/dalv_adminq.h"
#include "module5/dalv_aq_general.h"
#include "module5/dalv_i.h"
#include "module5/dalv_loopback_i.h"
#include "module5/dalv_osdep.h"

namespace {

constexpr UINT32 kTrace = DIAX_DEBUG_MASK_TEST;
constexpr UINT32 kFailure = DIAX_DEBUG_MASK_TEST_FAILURE;
constexpr UINT32 kCountTrace = DIAX_DEBUG_MASK_TEST | DIAX_DEBUG_MASK_TXRX_SETUP;

// The codes of these tests, registered with their messages when first met.
constexpr UINT32 kSeverityError = 3;
constexpr UINT32 kDiagnosticsFacility = 0xB;
HWX_STATUS IovFailure() {
  return HwxMakeCode(kSeverityError, kDiagnosticsFacility, 0x8031, "IOV test failed");
}
HWX_STATUS AutoloadFailure() {
  return HwxMakeCode(kSeverityError, kDiagnosticsFacility, 0x8032, "NVM Auto-load test failed");
}

// ---------------------------------------------------------------------------
// The admin-queue loopback.

constexpr UINT32 kTestQueueEntries = 2;
constexpr UINT16 kEchoFlag = 0x2000;  // the firmware sends the message back
// The wait below makes 80000 / 100 + 1 = 801 looks, so 800 pauses of 100 ms fit between them and
// the last look comes after the full 80 seconds.
constexpr UINT32 kEventPollMilliseconds = 100;
constexpr UINT32 kEventWaitMilliseconds = 80000;
constexpr UINT16 kEventBufferBytes = 512;

// One run of the loopback on its own freshly started queue. Number travels in each message and
// must come back in its echo; Commands is how many messages are sent, one after the other.
struct Phase {
  UINT32 Number;
  UINT32 Commands;
};
// Phase 1 sends as many messages as the test queue has entries, phase 2 twice as many, so the
// second run has to go past the end of the two-entry ring and use its entries again.
constexpr std::array kPhases = {Phase{1, 2}, Phase{2, 4}};

// The firmware answers its version on a freshly brought-up two-entry queue.
bool FirmwareAnswers(HWX_ADAPTER_HANDLE handle) {
  // The queue is taken down first so that the version command runs on a queue of two entries and
  // not on one that was already up. The status of the bring-up is not looked at; the answer to the
  // version command decides.
  HwxShutdownAdminQ(handle);
  HwxInitializeAdminQ(handle, kTestQueueEntries);
  UINT16 major = 0, minor = 0, apiMajor = 0, apiMinor = 0;
  UINT32 build = 0;
  const bool read = dalv_aq_get_firmware_version(_HwxDalvHw(handle), &major, &minor, &build,
                                                 &apiMajor, &apiMinor, nullptr) == DALV_SUCCESS;
  HwxShutdownAdminQ(handle);
  return read;
}

// Waits for the echo of the peer message: events of other commands are
// dropped; true when the echo came back unchanged.
bool EchoReturned(dalv_hw* hw, UINT32 phase) {
  // The event only points at this buffer, so the buffer must live as long as the whole wait.
  std::array<UINT8, kEventBufferBytes> buffer{};
  dalv_arq_event_info event{};
  // The receive queue's head is read before each look: a card that has left
  // the bus reads all ones there and ends the wait at once.
  const bool echoed = _HwxPollAdapter(
      hw->back,
      {kEventWaitMilliseconds / kEventPollMilliseconds + 1,
       _HwxMilliseconds(kEventPollMilliseconds), HwxPollOrder::kWaitBetween},
      [hw] {
        UINT32 head = 0;
        HwxReadMacRegister32(hw->back, hw->aq.arq.head, &head);
        return head;
      },
      [&](UINT32) {
        // The event is rebuilt before each look, so nothing of a dropped event is left in it and
        // the full 512 bytes are offered again. An empty queue and an event with another opcode
        // both give false here, and the wait goes on.
        event = {};
        event.buf_len = kEventBufferBytes;
        event.msg_buf = buffer.data();
        return dalv_clean_arq_element(hw, &event, nullptr) == DALV_SUCCESS &&
               event.desc.opcode == dalv_aqc_opc_send_msg_to_peer;
      });
  // The first peer message ends the wait, whatever it carries; its return value and cookie are
  // judged only here. The cookie holds the phase number, so it tells an echo of phase 1 from one
  // of phase 2, but not two commands of the same phase.
  return echoed && event.desc.retval == 0 && event.desc.cookie_low == phase;
}

bool PhasePasses(HWX_ADAPTER_HANDLE handle, const Phase& phase) {
  dalv_hw* hw = _HwxDalvHw(handle);
  // Each phase brings the queue up anew and shuts it down at the end, also when the bring-up or a
  // command failed, so the next phase does not inherit ring positions from this one.
  bool passed = HwxInitializeAdminQ(handle, kTestQueueEntries) == HWX_STATUS_SUCCESS;
  for (UINT32 command = 0; passed && command < phase.Commands; ++command) {
    dalv_aq_desc desc{};
    dalv_fill_default_direct_cmd_desc(&desc, dalv_aqc_opc_send_msg_to_peer);
    // The default descriptor may already carry the flag; it is set, not
    // added, so it cannot carry into the next bit.
    desc.flags |= kEchoFlag;
    desc.cookie_high = 0;
    // EchoReturned compares this field of the returned descriptor with the phase number, so the
    // two must be kept in step.
    desc.cookie_low = phase.Number;
    // The next command is sent only after the echo of this one came back, so one message at a time
    // is under way. The first failure clears passed, which also ends the loop.
    passed = dalv_asq_send_command(hw, &desc, nullptr, 0, nullptr) == DALV_SUCCESS &&
             EchoReturned(hw, phase.Number);
  }
  HwxShutdownAdminQ(handle);
  return passed;
}

HWX_STATUS RunAdminQueuePhases(HWX_ADAPTER_HANDLE handle) {
  if (!FirmwareAnswers(handle)) {
    HwxMaskedDebugPrint(kTrace, "ERROR: Reading FW version failed");
    return HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
  }
  for (const Phase& phase : kPhases)
    if (!PhasePasses(handle, phase)) {
      HwxMaskedDebugPrint(kTrace, "ERROR: AQ Loopback phase %d test failed", phase.Number);
      return HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
    }
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// The NVM autoload structures.

// The address step between an array record's registers, in bytes, by its
// step index.
constexpr std::array<UINT32, 4> GlobalAutoLoadAddressSkip = {4, 32, 128, 0};
constexpr UINT16 kGlobalResetModule = 0x3B;
constexpr UINT16 kCoreResetModule = 0x3C;
// The walk passes while its count is below this number: 24 differing registers still pass, 25
// fail.
constexpr UINT32 kAllowedDifferences = 25;

enum AutoloadRecord : UINT16 {
  kOneRegister = 1,
  kRegisterArray = 2,
  kTableRecord = 3,
  kWideTableRecord = 4,
};
constexpr UINT16 kRecordTypeMask = 0xF;
constexpr UINT32 kHeaderWords = 3;
constexpr UINT32 kOneRegisterWords = 4;
// The third word of an array or table record packs its sizes: the count in bits 5 to 15, so at
// most 2047, and a step index below it. An array record uses bits 3 and 4 for that index, the
// table records bits 0 to 2.
constexpr unsigned kCountShift = 5;
constexpr unsigned kStepShift = 3;
constexpr UINT16 kStepIndexMask = 0x3;
constexpr UINT16 kTableStepIndexMask = 0x7;

// Step indexes 4-7 of the table records lie beyond the table; they count as
// its last entry (no step).
UINT32 TableStep(UINT16 index) {
  // Index 2 gives 128; index 6 is cut to 3, the last entry, and gives 0. The cut also keeps the
  // read inside the four-entry table.
  return GlobalAutoLoadAddressSkip[std::min<size_t>(index, GlobalAutoLoadAddressSkip.size() - 1)];
}

// One walk of a structure and what it found.
struct AutoloadWalk {
  // The walk is created with the handle alone; the other members start at zero and build up over
  // all records of one structure.
  HWX_ADAPTER_HANDLE Handle;
  // Counts differing registers, not records: one array record can add as many as its count.
  UINT32 Errors = 0;
  // This and LastNvm hold the two sides of the latest comparison, whether or not they matched, for
  // the messages printed afterwards.
  UINT32 LastRegister = 0;
  UINT32 LastNvm = 0;

  // A word of the structure; reads past the first are not checked.
  UINT16 Word(UINT32 at) const {
    UINT16 value = 0;
    HwxReadEeprom16(Handle, at, &value);
    return value;
  }
  // The low word comes first: 0x5678 followed by 0x1234 gives 0x12345678. The high word is widened
  // before the shift because a 16-bit value would otherwise be shifted as a signed int, where a
  // set top bit does not fit.
  UINT32 Dword(UINT32 at) const { return Word(at) | UINT32{Word(at + 1)} << 16; }
  // The register against its NVM value; true when they differ.
  bool Differs(UINT32 address, UINT32 nvm) {
    LastRegister = 0;
    HwxReadMacRegister32(Handle, address, &LastRegister);
    LastNvm = nvm;
    return LastRegister != nvm;
  }

  // Checks the record at `at`; the words it takes.
  UINT32 Record(UINT32 at) {
    const UINT16 w0 = Word(at);
    const UINT16 w2 = Word(at + 2);
    // The first two words form one 32-bit value with the type in the low four bits and the address
    // above them. With w0 = 0x8002 and w1 = 0x0001 the value is 0x00018002: type 2, address
    // 0x1800.
    const UINT32 address = (UINT32{Word(at + 1)} << 16 | w0) >> 4;
    const UINT32 count = w2 >> kCountShift;
    switch (w0 & kRecordTypeMask) {
      case kOneRegister:
        // In a one-register record the third word is the low half of the value and not a count, so
        // the count worked out above has no meaning here and is not used.
        if (Differs(address, w2 | UINT32{Word(at + 3)} << 16)) ++Errors;
        return kOneRegisterWords;
      case kRegisterArray: {
        // Continuing with address 0x1800, w2 = 0x0048 gives count 2 and step index 1, which is 32
        // bytes. The registers 0x1800 and 0x1820 are compared with the values starting at words at
        // + 3 and at + 5, and the record takes 3 + 2 * 2 = 7 words.
        const UINT32 step = GlobalAutoLoadAddressSkip[(w2 >> kStepShift) & kStepIndexMask];
        const UINT32 first = at + kHeaderWords;
        for (UINT32 k = 0; k < count; ++k) {
          const UINT32 target = address + k * step;
          if (!Differs(target, Dword(first + 2 * k))) continue;
          HwxMaskedDebugPrint(
              kTrace, "ERROR: auto load (%d) structure offset 0x%X to reg 0x%X. CSR: 0x%X != NVM: 0x%X\n",
              2 * k, first, target, LastRegister, LastNvm);
          ++Errors;
        }
        return kHeaderWords + 2 * count;
      }
      case kTableRecord:
        // Table records are only measured so that the walk finds the next record; their contents
        // are not compared. Index 0 with count 2 gives 3 + 4 * 2 * 2 = 19 words, and the wide form
        // below gives 3 + (4 + 2) * 2 * 2 = 27.
        return kHeaderWords + TableStep(w2 & kTableStepIndexMask) * 2 * count;
      case kWideTableRecord:
        return kHeaderWords + (TableStep(w2 & kTableStepIndexMask) + 2) * 2 * count;
      default:
        // A type without a case of its own is passed over as a bare header. Returning zero here
        // would keep the walk on the same record forever.
        return kHeaderWords;
    }
  }
};

// ---------------------------------------------------------------------------
// Virtual adapters.

constexpr UINT32 kVfInitFlags = 0xFF000000;
constexpr UINT16 kMailboxBytes = 10;
constexpr std::array<UINT8, kMailboxBytes> kMailboxMessage = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89};

bool MessageMatches(const std::array<UINT8, kMailboxBytes>& received, UINT16 length) {
  // The length is compared as well as the bytes: a shorter message could otherwise pass on bytes
  // the buffer already held.
  return length == kMailboxBytes && received == kMailboxMessage;
}

// The two directions of the mailbox; the IOV failure at the first step
// that fails.
HWX_STATUS ExchangeMailboxMessages(HWX_ADAPTER_HANDLE pf, HWX_VF_ADAPTER_HANDLE vf) {
  std::array<UINT8, kMailboxBytes> message = kMailboxMessage;
  std::array<UINT8, kMailboxBytes> received{};
  const auto failed = [](const CHAR* line) {
    HwxMaskedDebugPrint(kTrace, "%s", line);
    return IovFailure();
  };
  if (_HwxVfSendMessageToPf(vf, message.data(), kMailboxBytes) != HWX_STATUS_SUCCESS)
    return failed("_DiaxDalvTestIovMailbox: failed to send message from VF to PF");
  // The length goes in as the room in the buffer and is read afterwards as the length of the
  // message, so it has to be set again before the second receive.
  UINT16 length = kMailboxBytes;
  if (_HwxVfReceiveMessageFromVf(pf, received.data(), &length) != HWX_STATUS_SUCCESS)
    return failed("_DiaxDalvTestIovMailbox: PF failed to receive message from VF");
  if (!MessageMatches(received, length))
    return failed("_DiaxDalvTestIovMailbox: Incorrect message received from VF");

  // Both directions carry the same ten bytes. Without this clearing, what the first direction left
  // in the buffer would match even if the second receive wrote nothing.
  received.fill(0);
  // Index 0 is the virtual adapter that _DiaxDalvTestIovMailbox brings up; the two must agree.
  if (_HwxVfSendMessageToVf(pf, 0, message.data(), kMailboxBytes) != HWX_STATUS_SUCCESS)
    return failed("_DiaxDalvTestIovMailbox: failed to send message from PF to VF");
  length = kMailboxBytes;
  if (_HwxVfReceiveMessageFromPf(vf, received.data(), &length) != HWX_STATUS_SUCCESS)
    return failed("_DiaxDalvTestIovMailbox: VF failed to receive message from PF");
  if (!MessageMatches(received, length))
    return failed("_DiaxDalvTestIovMailbox: Incorrect message received from PF");
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Eight frames at a time.

constexpr UINT32 kBatchFrames = 8;
constexpr UINT32 kReceiveWaitMilliseconds = 200;
using Frames = std::array<DiaxLibraryPtr<UINT8>, kBatchFrames>;

// Eight frame buffers; false when one cannot be had.
bool AllocateFrames(Frames& frames) {
  // When a buffer cannot be had, those already allocated stay with their smart pointers and go
  // back when the array is cleared or destroyed, so a caller can simply return.
  for (DiaxLibraryPtr<UINT8>& frame : frames) {
    frame = _DiaxAllocateBuffer();
    if (frame == nullptr) return false;
  }
  return true;
}

void ClearFrames(Frames& frames) {
  // The whole buffer is cleared, not just the length of the last frame. Every pointer must be set,
  // so this may run only after AllocateFrames succeeded.
  for (DiaxLibraryPtr<UINT8>& frame : frames) std::memset(frame.get(), 0, DIAX_FRAME_BUFFER_BYTES);
}

// ---------------------------------------------------------------------------
// Frames between two virtual adapters.

constexpr UINT32 kVfFrameBytes = 64;
// Only this many leading bytes of a received frame are compared with the sent one; in an Ethernet
// frame they lie within the address fields. The length is checked separately and in full.
constexpr UINT32 kComparedBytes = 8;
// The low bit of the first byte, 0xAB, is set, which in Ethernet marks a group address and not the
// address of a single station.
constexpr std::array<UINT8, 6> kVfDestination = {0xAB, 0xCD, 0xEF, 0xAB, 0xCD, 0xEF};
constexpr std::array<UINT8, 8> kVfUserData = {1, 1, 2, 3, 5, 8, 13, 21};
constexpr const CHAR* kVfInitFailures[] = {
    "_DiaxDalvTestVfToVfCommunication: failed to initialize virtual adapter #1",
    "_DiaxDalvTestVfToVfCommunication: failed to initialize virtual adapter #2"};

// Holds one run of the test. Run brings up the two virtual adapters and calls Exchange, which
// finds their queues, builds eight frames, sends them and checks what arrives; Run then gives back
// the buffers and the adapters on every path. The adapters supply only the queue numbers: the
// frames themselves are sent and received through the PF's handle.
struct VfToVf {
  DIAX_ADAPTER_NODE* Node;
  std::array<HWX_VF_ADAPTER_HANDLE, 2> Vfs{};
  DIAX_TXRX_PARAMETERS Parameters{};
  Frames Transmit = {};
  Frames Receive = {};
  std::array<UINT32, kBatchFrames> Lengths{};

  HWX_ADAPTER_HANDLE Pf() const { return Node->AdapterHandle; }

  static HWX_STATUS Failed(const CHAR* line, UINT32 mask = kTrace) {
    HwxMaskedDebugPrint(mask, "%s", line);
    return IovFailure();
  }

  // Virtual adapter 1 sends, virtual adapter 2 receives.
  bool Queues(UINT32* transmit, UINT32* receive) const {
    // Both handles must belong to initialized adapters, so this is called only after Run's loop
    // has brought up the two of them.
    return _HwxVfGetCurrentTxQueue(Vfs[0], transmit) == HWX_STATUS_SUCCESS &&
           _HwxVfGetCurrentRxQueue(Vfs[1], receive) == HWX_STATUS_SUCCESS;
  }

  // The eight 64-byte test frames to the test address, each carrying the
  // user data.
  void Build() {
    Parameters.PacketFormat = UINT64{DIAX_PACKET_TYPE_NORMAL} << 16;
    Parameters.PacketSize = kVfFrameBytes;
    for (UINT32 k = 0; k < kBatchFrames; ++k)
      Lengths[k] = _DiaxBuildPacket(Node, &Parameters, kVfDestination.data(),
                                    static_cast<UINT16>(kVfUserData.size()), kVfUserData.data(),
                                    Transmit[k].get());
  }

  // Sends until a send fails: 0 or that send's status.
  HWX_STATUS Send() {
    for (UINT32 k = 0; k < kBatchFrames; ++k) {
      // Each send gets its own flags word, so whatever a call may store there does not reach the
      // next frame.
      UINT32 flags = 1;
      const HWX_STATUS status = HwxTransmitDataOnQueue(Pf(), Parameters.TxQueueNumber,
                                                       Transmit[k].get(), Lengths[k], &flags);
      if (status != HWX_STATUS_SUCCESS) {
        HwxMaskedDebugPrint(kTrace,
                            "_DiaxDalvTestVfToVfCommunication: Failed to send packet #%u using "
                            "TQ:%u",
                            k, Parameters.TxQueueNumber);
        return status;
      }
    }
    return HWX_STATUS_SUCCESS;
  }

  // Takes and checks what came to virtual adapter 2's queue; status stands
  // unless a check replaces it.
  HWX_STATUS ReceiveAndCheck(HWX_STATUS status) {
    const UINT32 queue = Parameters.RxQueueNumber;
    const UINT32 pending = _DiaxPollForPendingRxResource(Node, queue, kReceiveWaitMilliseconds);
    if (pending == 0) {
      HwxMaskedDebugPrint(kFailure, "_DiaxDalvTestVfToVfCommunication: No packet received \n");
      return _DiaxMakeCode(DIAX_EXPECTED_PACKET_NOT_RECEIVED);
    }
    // A wrong count does not end the check. With five frames pending the status becomes the IOV
    // failure and those five are still compared; with ten, the loop below stops at eight, the size
    // of the arrays.
    if (pending != kBatchFrames)
      status = Failed("_DiaxDalvTestVfToVfCommunication: Incorrect number of packets received\n",
                      kCountTrace);
    for (UINT32 k = 0; k < std::min(pending, kBatchFrames); ++k) {
      // The length starts as the full buffer size for each frame and must come back equal to the
      // built length. Frame k is held against sent frame k, so the frames are expected in the
      // order they were sent.
      UINT32 length = DIAX_FRAME_BUFFER_BYTES;
      UINT32 flags = 0;
      if (HwxReceiveDataOnQueue(Pf(), queue, Receive[k].get(), &length, &flags) !=
              HWX_STATUS_SUCCESS ||
          length != Lengths[k])
        return Failed("_DiaxDalvTestVfToVfCommunication: Incorrect received packet length\n",
                      kCountTrace);
      if (std::memcmp(Receive[k].get(), Transmit[k].get(), kComparedBytes) != 0)
        return Failed("_DiaxDalvTestVfToVfCommunication: Incorrect packet data received\n");
    }
    return status;
  }

  HWX_STATUS Exchange() {
    Parameters.ContinueOnMissingPacket = TRUE;
    Parameters.VerifyReceiveData = TRUE;
    if (!Queues(&Parameters.TxQueueNumber, &Parameters.RxQueueNumber) ||
        !AllocateFrames(Transmit) || !AllocateFrames(Receive))
      return IovFailure();
    Build();
    UINT32 transmit = 0;
    UINT32 receive = 0;
    // The queues are asked for again into locals, while Parameters keeps the numbers found before
    // the frames were built. Equal numbers would mean that one queue pair plays both ends, and the
    // frames would then prove nothing about traffic between two adapters.
    if (!Queues(&transmit, &receive) || transmit == receive)
      return Failed(
          "_DiaxDalvTestVfToVfCommunication: Transmit and receive queues belong to the same "
          "QP!\n");
    // The receive side runs even after a failed send, to take in the frames that did go out. If
    // the sixth send fails and five frames arrive, the count check replaces the send's status with
    // the IOV failure.
    return ReceiveAndCheck(Send());
  }

  HWX_STATUS Run() {
    _HwxDalvSetLoopbackMode(Pf(), HWX_LOOPBACK_MODE_MAC);
    HWX_STATUS status = HWX_STATUS_SUCCESS;
    for (UINT32 k = 0; k < Vfs.size() && status == HWX_STATUS_SUCCESS; ++k)
      if (_HwxVfInitializeAdapter(Pf(), k + 1, &Vfs[k], kVfInitFlags) != HWX_STATUS_SUCCESS) {
        // A failed bring-up must leave a null handle, because the release loop below goes by the
        // handle alone. The loop also stops here, so a failure of the first adapter leaves the
        // second untried and null.
        Vfs[k] = nullptr;
        status = Failed(kVfInitFailures[k]);
      }
    if (status == HWX_STATUS_SUCCESS) status = Exchange();
    Transmit = {};
    Receive = {};
    // Each adapter that came up is released, even when releasing the other one failed. A failed
    // release replaces whatever status the exchange gave, success or failure.
    for (HWX_VF_ADAPTER_HANDLE vf : Vfs)
      if (vf != nullptr && _HwxVfReleaseAdapter(vf) != HWX_STATUS_SUCCESS)
        status = Failed("_DiaxDalvTestVfToVfCommunication: failed to release virtual adapter");
    return status;
  }
};

// ---------------------------------------------------------------------------
// The batched lock-step test.

constexpr UINT32 kReceiveAttempts = 500;
constexpr DIAX_LOCKSTEP_LINES kBatchLines{"Entering _DiaxDalvTestTransmitAndReceiveLockStep\n",
                                          "_DiaxDalvTransmitAndReceiveLockStep Finish stats:\n",
                                          "   PacketsSent: %d\n", TRUE};

// Zero and the unlimited value both mean that there is no count to reach.
bool IsTarget(UINT64 count) { return count != 0 && count != DIAX_UNLIMITED_PACKETS; }

bool RebuildsEveryBatch(const DIAX_TXRX_PARAMETERS& parameters) {
  // When none of these is set, the eight frames built for the first batch are sent again unchanged
  // in every later one.
  return parameters.GenerateRandomPacketData || parameters.GenerateRandomPayloadData ||
         parameters.GenerateRandomPacketSize || parameters.EnableOffloads != 0;
}

// Holds one run of the batched test. Each pass of Run builds the frames if needed, sends all
// eight, and then takes and compares them before the next batch goes out. The frames, their
// lengths and the queue number are members because sending, receiving and comparing all work from
// the same set. Both frame arrays must be allocated before any other step touches them.
struct BatchLockStep {
  DIAX_ADAPTER_NODE* Node;
  DIAX_TXRX_PARAMETERS* Parameters;
  UINT8* Destination;
  UINT16 UserDataLength;
  void* UserData;
  Frames Transmit = {};
  Frames Receive = {};
  std::array<UINT32, kBatchFrames> Lengths{};
  // This and TupleIndex run on from batch to batch and move only in Build: the first build uses 0
  // to 7, the next 8 to 15.
  UINT32 IpSecIndex = 0;
  UINT32 TupleIndex = 0;
  // One word serves as the transmit flags and as the receive flags.
  UINT32 Flags = 1;
  UINT32 VlanId = 0;
  UINT32 Queue = 0;

  HWX_ADAPTER_HANDLE Handle() const { return Node->AdapterHandle; }
  DIAX_DIAGS_STATS& Stats() const { return Node->DiagsStats; }

  void Build() {
    for (UINT32 k = 0; k < kBatchFrames; ++k) {
      // Both settings are made on the parameters that the packet builder is then given, so they
      // have to come before it for each frame.
      _DiaxSetIpSec(Node, Parameters, IpSecIndex++);
      _DiaxSetTuplePacket(Node, Parameters, TupleIndex++);
      Lengths[k] = _DiaxBuildPacket(Node, Parameters, Destination, UserDataLength, UserData,
                                    Transmit[k].get());
    }
  }

  HWX_STATUS Send() {
    _DiaxSetVlanTxFlag(Node, Parameters, &Flags, &VlanId);
    _DiaxSetTxRxQueue(Node, Parameters, 1);
    // The number is read after the queue has been selected and kept for the receive side: the
    // batch is expected back on the receive queue with the same number as the transmit queue.
    Queue = HwxGetCurrentTxQueue(Handle());
    for (UINT32 k = 0; k < kBatchFrames; ++k) {
      const HWX_STATUS status =
          _DiaxSendOnePacket(Node, Parameters, Queue, Transmit[k].get(), Lengths[k], &Flags);
      if (status != HWX_STATUS_SUCCESS) {
        HwxMaskedDebugPrint(kFailure, "HwxTransmitDataAndConfirm on queue %d failed code %08x, %s\n",
                            Queue, status, _DiaxDescriptionOf(status));
        return status;
      }
    }
    return HWX_STATUS_SUCCESS;
  }

  // One attempt to take the eight frames; DIAX_EXPECTED_PACKET_NOT_RECEIVED
  // when one did not come, else the status of the last receive.
  HWX_STATUS ReceiveAttempt() {
    HWX_STATUS status = HWX_STATUS_SUCCESS;
    for (UINT32 k = 0; k < kBatchFrames; ++k) {
      // The wait applies to each frame in turn, up to 200 ms apiece. When one does not come, the
      // attempt is given up and frames already taken stay in Receive without being compared.
      if (_DiaxPollForPendingRxResource(Node, Queue, kReceiveWaitMilliseconds) == 0)
        return DIAX_EXPECTED_PACKET_NOT_RECEIVED;
      UINT32 length = Lengths[k];
      status = HwxReceiveDataOnQueue(Handle(), Queue, Receive[k].get(), &length, &Flags);
    }
    return status;
  }

  // Each frame against the one sent; a failed comparison's count is taken
  // back, as the frames may be foreign ones and are received again.
  bool AllMatch() {
    // All eight frames are compared, without stopping at the first mismatch, so that the number
    // taken back is complete. The subtraction relies on the check having added one error per
    // refused frame: with three refused, three are removed and the count ends where it began.
    UINT32 failed = 0;
    for (UINT32 k = 0; k < kBatchFrames; ++k)
      if (!_DiaxFastCheckPacketData(Node, Receive[k].get(), DIAX_FRAME_BUFFER_BYTES,
                                    Transmit[k].get(), Lengths[k],
                                    Parameters->PacketVerifyPercentage))
        ++failed;
    Stats().DataVerifyErrors -= failed;
    return failed == 0;
  }

  // The batch's frames received and checked: 0 with all eight accepted
  // (counted), DIAX_EXPECTED_PACKET_NOT_RECEIVED when none came at the first
  // attempt, DIAX_PACKET_FAILED_VALIDATION when refused frames were all that
  // came, or a receive's failure.
  HWX_STATUS ReceiveBatch() {
    // Batches that are not rebuilt carry identical frames, so one left from the previous batch
    // would pass the comparison. The clearing is done once per batch, not before each attempt.
    ClearFrames(Receive);
    for (UINT32 attempt = 0;; ++attempt) {
      const HWX_STATUS received = ReceiveAttempt();
      if (received == DIAX_EXPECTED_PACKET_NOT_RECEIVED) {
        HwxMaskedDebugPrint(kFailure, "RxResources = 0, timed out retry %d of %d\n", attempt,
                            kReceiveAttempts);
        // At the first attempt a gap means that the batch itself is incomplete, even if seven of
        // the eight came. At a later attempt a full set has already arrived and been refused, so
        // the batch counts as corrupted and not as missing.
        if (attempt == 0) {
          HwxMaskedDebugPrint(kFailure,
                              "Expected packet is not received. No data corruption occurred, "
                              "but packet is missing\n");
          return _DiaxMakeCode(DIAX_EXPECTED_PACKET_NOT_RECEIVED);
        }
        HwxMaskedDebugPrint(kFailure, "Incrementing packet validation error count\n");
        // AllMatch took its own counts back, so the refused batch is entered here as a single
        // error.
        ++Stats().DataVerifyErrors;
        return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
      }
      // With verification off, the comparison is not run and the frames are accepted as they came.
      // The received count grows by eight at a time, and only when the last receive succeeded.
      if (Parameters->VerifyReceiveData != 1 || AllMatch()) {
        if (received == HWX_STATUS_SUCCESS) Stats().PacketsReceived += kBatchFrames;
        return received;
      }
      _DiaxTraceRefusedFrame(Stats().PacketsReceived, received);
      if (received != HWX_STATUS_SUCCESS) return received;
      // Attempt 499 is the five hundredth and last.
      if (attempt + 1 >= kReceiveAttempts) return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
    }
  }

  // Whether the test goes on after a batch that ended with status.
  bool GoesOn(HWX_STATUS status) const {
    if (status == DIAX_EXPECTED_PACKET_NOT_RECEIVED) {
      HwxMaskedDebugPrint(kFailure, "Expected packet not received, total rx packets so far: %d\n",
                          static_cast<UINT32>(Stats().PacketsReceived));
      return Parameters->ContinueOnMissingPacket != 0;
    }
    if (status == DIAX_PACKET_FAILED_VALIDATION || status == DIAX_PACKET_FAILED_VLAN_VALIDATION) {
      if (Parameters->ContinueAfterVerifyError) return true;
      HwxMaskedDebugPrint(kFailure, "Breaking due to corrupted packet\n");
      return false;
    }
    return status == HWX_STATUS_SUCCESS;
  }

  // Marks the targets reached; true when both are.
  bool TargetsReached(bool& received, bool& sent) const {
    const DIAX_DIAGS_STATS& stats = Stats();
    // The count moves in steps of eight, so a target can be passed without being hit: a target of
    // 20 is met at 24. Once set, the flag stays set, which also keeps the message from being
    // printed again.
    if (!received && stats.PacketsReceived >= Parameters->PacketsToReceive) {
      HwxMaskedDebugPrint(kTrace, "RxDone - PacketsSent = %d/%d\n",
                          static_cast<UINT32>(stats.PacketsReceived),
                          static_cast<UINT32>(Parameters->PacketsToReceive));
      received = true;
    }
    if (IsTarget(Parameters->PacketsToSend))
      sent = sent || stats.PacketsSent >= Parameters->PacketsToSend;
    return received && sent;
  }

  HWX_STATUS Run(DIAX_STOP_FLAG* stopFlag) {
    // This status is what the caller gets when the buffers cannot be allocated or when the stop
    // flag is already set before the first batch.
    HWX_STATUS status = _DiaxMakeCode(DIAX_EXPECTED_PACKET_NOT_RECEIVED);
    if (!AllocateFrames(Transmit) || !AllocateFrames(Receive)) return status;
    bool received = !IsTarget(Parameters->PacketsToReceive);
    bool sent = false;
    bool built = false;
    // The flag is read between batches only, so a stop request takes effect after the current
    // batch has been sent and received. The pointer must not be null.
    while (*stopFlag != 1) {
      _DiaxDetermineAndRunTxRxCallback(Node);
      if (!built || RebuildsEveryBatch(*Parameters)) {
        Build();
        built = true;
      }
      status = Send();
      if (status != HWX_STATUS_SUCCESS) break;
      status = ReceiveBatch();
      if (!GoesOn(status) || TargetsReached(received, sent)) break;
    }
    return status;
  }
};

}  // namespace

// ---------------------------------------------------------------------------

HWX_STATUS _DiaxDalvTestAdminQueue(DIAX_ADAPTER_NODE* node) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HwxMaskedDebugPrint(kTrace, "Starting Admin Queue test");
  // Whether they pass or fail, the phases leave the admin queue shut down, so the adapter is reset
  // afterwards in both cases. The status of the test itself is what is returned.
  const HWX_STATUS status = RunAdminQueuePhases(handle);
  HwxResetAdapter(handle);
  return status;
}

HWX_STATUS _DiaxDalvTestResetAndCheckNvmAutoLoad(DIAX_ADAPTER_NODE* node) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HwxMaskedDebugPrint(kTrace, "%s", "_DiaxDalvTestResetAndCheckNvmAutoLoad");
  // The registers can be compared with their NVM values only right after a reset that loads them;
  // when the reset fails there is nothing to verify and its status is returned.
  HWX_STATUS status = _HwxDalvResetAdapterEx(handle, HWX_DALV_RESET_TYPE_GLOBR);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kTrace, "ERROR: Reset (0x%X) falied.\n", HWX_DALV_RESET_TYPE_GLOBR);
    return status;
  }
  status = _DiaxDalvVerifyNvmAutoLoad(handle, HWX_DALV_RESET_TYPE_GLOBR);
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kTrace, "ERROR: Autoload verification failed.\n");
  return status;
}

HWX_STATUS _DiaxDalvVerifyNvmAutoLoad(HWX_ADAPTER_HANDLE handle, UINT32 resetType) {
  HwxMaskedDebugPrint(kTrace, "%s: for reset type 0x%X\n", "_DiaxDalvVerifyNvmAutoLoad", resetType);
  // The reset type selects the NVM word that points to the structure loaded by that reset; a type
  // without such a word here is refused before anything is read.
  switch (resetType) {
    case HWX_DALV_RESET_TYPE_GLOBR:
      return _DiaxDalvVerifyNvmAutoLoadModule(handle, kGlobalResetModule);
    case HWX_DALV_RESET_TYPE_CORER:
      return _DiaxDalvVerifyNvmAutoLoadModule(handle, kCoreResetModule);
    default:
      return HWX_STATUS_INVALID_PARAMETER;
  }
}

HWX_STATUS _DiaxDalvVerifyNvmAutoLoadModule(HWX_ADAPTER_HANDLE handle, UINT16 modulePointer) {
  HwxMaskedDebugPrint(kTrace, "%s: for module offset 0x%X\n", "_DiaxDalvVerifyNvmAutoLoadModule",
                      modulePointer);
  UINT16 start = 0;
  const HWX_STATUS status = HwxReadEeprom16(handle, modulePointer, &start);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kTrace, "ERROR: auto load structure offset 0x%X. CSR: 0x%X != NVM: 0x%X\n",
                        0, 0, 0);
    return status;
  }
  AutoloadWalk walk{handle};
  // The first word of the structure is its length, and the records follow it. With start 0x100 and
  // length 8 the end is 0x108 and the walk begins at 0x101; a seven-word record takes it to 0x108,
  // and the walk stops.
  const UINT32 end = start + UINT32{walk.Word(start)};
  UINT32 at = start + 1;
  // The first record is read even when the length leaves no room for it.
  do {
    // Each kind of record reports at least the three header words, so the position moves forward
    // every time and the walk comes to an end whatever the words contain.
    at += walk.Record(at);
  } while (at < end);
  if (walk.Errors < kAllowedDifferences) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(kTrace, "ERROR: auto load structure offset 0x%X. CSR: 0x%X != NVM: 0x%X\n",
                      at, walk.LastRegister, walk.LastNvm);
  return AutoloadFailure();
}

HWX_STATUS _DiaxDalvTestTransmitAndReceiveLockStep(DIAX_ADAPTER_NODE* node,
                                                   DIAX_TXRX_PARAMETERS* parameters,
                                                   UINT8* destination, UINT16 userDataLength,
                                                   void* userData, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr) {
    HwxMaskedDebugPrint(kFailure, "Invalid adapter node so test cannot be run\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  // Offload work is handed over whole: this path returns before the link wait and the status
  // change below, and none of the batch code runs.
  if (_DiaxCheckIfTxOffloadIsRequired(node, parameters))
    return _DiaxGenericTestTransmitAndReceiveLockStepWithTxOffload(
        node, parameters, destination, userDataLength, userData, stopFlag);
  DiaxDebugPrintTxrxParametersStructure(parameters);
  _DiaxTraceLockStepStart(kBatchLines, parameters);
  if (!_DiaxPollForValidLinkState(node, stopFlag, 0, parameters->IgnoreLinkStatus)) {
    HwxMaskedDebugPrint(kFailure, "Quitting because no valid link or loopback state.\n");
    return HWX_STATUS_NO_LINK;
  }
  _DiaxDetermineAndRunTxRxCallback(node);
  node->TestStatus = DIAX_TEST_STATUS_TRANSMITTING_AND_RECEIVING;
  BatchLockStep run{node, parameters, destination, userDataLength, userData};
  const HWX_STATUS status = run.Run(stopFlag);
  run.Transmit = {};
  run.Receive = {};
  _DiaxTraceLockStepFinish(kBatchLines, node, parameters, status);
  return status;
}

HWX_STATUS _DiaxDalvTestIovMailbox(DIAX_ADAPTER_NODE* node) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE pf = node->AdapterHandle;
  HWX_VF_ADAPTER_HANDLE vf = nullptr;
  if (_HwxVfInitializeAdapter(pf, 0, &vf, kVfInitFlags) != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kTrace, "_DiaxDalvTestIovMailbox: failed to initialize virtual adapter");
    return IovFailure();
  }
  HWX_STATUS status = ExchangeMailboxMessages(pf, vf);
  // The release runs whether or not the messages got through, and its failure turns even a
  // successful exchange into a failed test.
  if (_HwxVfReleaseAdapter(vf) != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kTrace, "_DiaxDalvTestIovMailbox: failed to release virtual adapter");
    status = IovFailure();
  }
  return status;
}

HWX_STATUS _DiaxDalvTestIov(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG*) {
  return _DiaxDalvTestIovMailbox(node);
}

HWX_STATUS _DiaxDalvTestMultipleRxQueues(DIAX_ADAPTER_NODE*, DIAX_TXRX_PARAMETERS*,
                                         HWX_LINK_SETTINGS*, DIAX_STOP_FLAG*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxDalvTestVfToVfCommunication(DIAX_ADAPTER_NODE* node, void*) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  VfToVf run{node};
  return run.Run();
}

HWX_STATUS _DiaxDalvTestVfToPfCommunication(DIAX_ADAPTER_NODE*, void*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}
