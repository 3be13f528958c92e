// The simulated 40G card's VF admin queues as each PF reaches them: VF v of
// a PF (v below 64, one for each of the PF's queue pairs) has an
// admin-queue engine (hwxsim/adminqueue.h) whose ten registers are the PF's
// per-VF registers, each 4 x v beyond VF 0's: send base low 0x80800, high
// 0x81000, length 0x81800, head 0x82000, tail 0x82800; receive base low
// 0x80C00, high 0x81400, length 0x81C00, head 0x82400, tail 0x82C00. The
// engines use the PF's DMA and the card's shared admin-queue faults.
//
// - The PF's command 0x0802 (send to VF; P+0 the VF number, the cookies the
//   virtual-channel opcode and its return value, the message as buffer)
//   puts the message as an event 0x0802 (the cookies as sent, P+0 the VF
//   number) on that VF's receive queue, after the command is written back;
//   a VF number of 64 or more answers EINVAL and posts nothing.
// - A VF driver's message to its PF, as command 0x0801 on the VF's send
//   queue or from a test (PostVfMessage), becomes an event 0x0801 on the
//   PF's receive queue: cookie high the virtual-channel opcode, cookie low
//   its return value, P+0 the VF number, the message as data. Any other
//   command of a VF's send queue is answered OK unchanged.
// - While the firmware answers nothing, neither does a VF's queue. A PF
//   reset stops that PF's VF queues, the card's resets and power-up all.
//
// A VF's engine is made when it is first needed (a write of one of its
// registers, a command or message for it, a test's look); until then its
// registers read 0, as a new engine's do, and a reset has nothing to stop.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "hwxsim/adminqueue.h"

namespace hwxsim {

class RegisterFile;
class T401Model;

namespace t401 {
constexpr uint32_t kVfsPerPf = 64;
constexpr AdminQueueRegisters kPfVfAdminQueue = {
    .sendBaseLow = 0x80800, .sendBaseHigh = 0x81000, .sendLength = 0x81800,
    .sendHead = 0x82000, .sendTail = 0x82800, .receiveBaseLow = 0x80C00,
    .receiveBaseHigh = 0x81400, .receiveLength = 0x81C00, .receiveHead = 0x82400,
    .receiveTail = 0x82C00};
// VF v's set in its PF's window.
constexpr AdminQueueRegisters PfVfAdminQueue(uint32_t vf) { return kPfVfAdminQueue.Shifted(4 * vf); }
constexpr uint16_t kSendToPf = 0x0801;
constexpr uint16_t kSendToVf = 0x0802;
}  // namespace t401

class T401VfQueues {
 public:
  T401VfQueues(T401Model& model, AdminQueueFaults& faults);
  T401VfQueues(const T401VfQueues&) = delete;
  T401VfQueues& operator=(const T401VfQueues&) = delete;

  // Defines PF `function`'s per-VF registers in its register file.
  void Serve(uint8_t function, RegisterFile& registers);
  // VF vf's queue as PF `function` reaches it (made now if it was not).
  AdminQueue& queue(uint8_t function, uint32_t vf);
  // The firmware's answer to command 0x0802.
  AdminAnswer SendToVf(const AdminCommand& command);
  // Test side: VF vf of PF `function` sends its PF a virtual-channel
  // message, as a VF driver would.
  void PostVfMessage(uint8_t function, uint32_t vf, uint32_t opcode, std::vector<uint8_t> message,
                     uint32_t retval = 0);
  // A reset: PF `function`'s VF queues stop, or every one.
  void Stop(uint8_t function);
  void StopAll();

 private:
  AdminAnswer Answer(uint8_t function, uint32_t vf, const AdminCommand& command);
  // VF vf's engine of PF `function`; null while it is not made.
  AdminQueue* Made(uint8_t function, uint32_t vf);

  T401Model& model_;
  AdminQueueFaults& faults_;
  // kVfsPerPf a PF, PF 0's first; null until made.
  std::vector<std::unique_ptr<AdminQueue>> queues_;
};

}  // namespace hwxsim
