// A "t401" card's RDMA engine reached from the tests: RAM for its rings and
// queues, WQEs written into the CQP ring, entries read back.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "../sim_t401/t401rings.h"
#include "hwxsim/t401rdma.h"

namespace rdmatest {

using namespace hwxsim::t401rdma;

constexpr uint64_t kRam = 0x30000000;
constexpr uint64_t kContext = kRam;           // the CQP host context
constexpr uint64_t kRing = kRam + 0x1000;     // the CQP ring (64 bytes a WQE)
constexpr uint64_t kCcq = kRam + 0x10000;     // the control CQ's entries
constexpr uint64_t kShadow = kRam + 0x20000;  // the control CQ's shadow area
constexpr uint64_t kCeq = kRam + 0x21000;
constexpr uint64_t kAeq = kRam + 0x22000;
constexpr uint64_t kRamBytes = 0x30000;
constexpr uint64_t kCcqContext = 0x5554;  // what the control CQ's create names it by
constexpr uint64_t kCqpContext = 0xABC0;
constexpr uint64_t kCommand = 2'000;

using Wqe = std::array<uint64_t, 8>;

struct Engine : t401test::T401Card {
  Engine() : ram(machine.AddRam(kRam, kRamBytes)) {}

  uint64_t Qword(uint64_t physical) const {
    uint64_t value = 0;
    std::memcpy(&value, ram.data() + (physical - kRam), sizeof value);
    return value;
  }
  void SetQword(uint64_t physical, uint64_t value) {
    std::memcpy(ram.data() + (physical - kRam), &value, sizeof value);
  }
  hwxsim::T401Rdma& rdma() { return model.rdma(0); }

  // Writes the host context (ring size code, ring address) and brings the
  // CQP up.
  void Up(uint32_t sizeCode = 2) {
    SetQword(kContext, uint64_t{sizeCode} << 8);
    SetQword(kContext + 8, kRing);
    SetQword(kContext + 24, kCqpContext);
    Write(kPf.contextHigh, 0);
    Write(kPf.contextLow, static_cast<uint32_t>(kContext));
    Advance(kCqpUpNanoseconds);
  }
  // Writes WQE slot with the opcode, the valid bit and the other qwords.
  void Put(uint32_t slot, uint8_t opcode, bool valid, Wqe wqe = {}) {
    wqe[3] |= uint64_t{opcode} << 32 | (valid ? uint64_t{1} << 63 : 0);
    for (unsigned index = 0; index < 8; ++index) SetQword(kRing + 64 * slot + 8 * index, wqe[index]);
  }
  void Ring(uint32_t head) { Write(kPf.doorbell, head); }
  // The control CQ: id 0, entries at kCcq, shadow at kShadow, on an event
  // queue when ceq is given.
  Wqe ControlCq(uint32_t size, bool wide = false, int ceq = -1) const {
    Wqe wqe{};
    wqe[0] = size;
    wqe[1] = kCcqContext;
    wqe[4] = kCcq;
    wqe[5] = kShadow;
    if (wide) wqe[3] |= uint64_t{1} << 61;
    if (ceq >= 0) wqe[3] |= uint64_t(ceq) << 24 | uint64_t{1} << 49;
    return wqe;
  }

  std::span<uint8_t> ram;
};

}  // namespace rdmatest
