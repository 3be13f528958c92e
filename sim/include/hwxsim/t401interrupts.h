// The simulated 40G card's interrupt and queue control registers, each PF's
// own, and its interrupt 0.
//
// - Registers that keep only some bits of what is written (the rest read
//   0): the transmit queue control 0x104000 + 4q (bits 0xFFBF, 64 queues);
//   per vector beyond the PF's own (63 of them, 4 bytes apart) 0x30000,
//   0x30800 and 0x31000 (0xFFF), the vector link lists 0x35000 (0x7FF) and
//   the queue interrupt controls 0x3C000 and 0x3A000 (0xFF); interrupt 0's
//   throttles 0x38000, 0x38080, 0x38100 (0xFFF), 0x38400 (0xC), its link
//   list 0x38500 (0x1FFF) and its cause enable 0x38800 (0xF7F20000).
// - Interrupt 0: a write to its dynamic control 0x38480 with the software
//   trigger (bit 2; the value 5 with the enable) fires it: 0x38480 reads 0
//   again, the cause register 0x38780 gets bits 0 (fired) and 31 (software
//   cause) and the PF's message interrupts send vector 0 (under MSI, the
//   capability's data to its address). A read of 0x38780 clears it.
//
// Fault knobs: the trigger latches no cause (`interrupt_not_latched`), the
// dynamic control keeps what is written (`dyn_ctl_stuck`), the cause
// register keeps its bits when read (`icr0_not_cleared`), no message is sent
// (`msi_not_delivered`).
#pragma once

#include <cstdint>
#include <vector>

#include "hwxsim/registerfile.h"

namespace hwxsim {

class T401Model;

namespace t401 {
constexpr uint64_t kDynCtl0 = 0x38480;
constexpr uint32_t kSoftwareTrigger = 1u << 2;
constexpr uint64_t kIcr0 = 0x38780;
constexpr uint32_t kIcr0Fired = 1u << 0;
constexpr uint32_t kIcr0SoftwareCause = 1u << 31;
}  // namespace t401

class T401Interrupts {
 public:
  explicit T401Interrupts(T401Model& model) : model_(model) {}

  // Defines the registers above in a PF's file (after the LAN queues).
  void Serve(uint8_t function, RegisterFile& registers);

  // Knobs.
  void StopLatching(bool stop) { notLatched_ = stop; }
  void StickDynCtl(bool stuck) { dynCtlStuck_ = stuck; }
  void KeepIcr0(bool keep);
  void DropMessages(bool drop) { messagesDropped_ = drop; }

 private:
  void DefineIcr0(RegisterFile& registers) const;
  void DynCtl0Written(uint8_t function, RegisterFile& registers, uint32_t written);

  T401Model& model_;
  std::vector<RegisterFile*> files_;
  bool notLatched_ = false;
  bool dynCtlStuck_ = false;
  bool icr0Kept_ = false;
  bool messagesDropped_ = false;
};

}  // namespace hwxsim
