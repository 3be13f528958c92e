// The simulated 1G ports' links over cables (the fastest mode both ends
// offer, a pulled cable dropping both ends), the loops that return a sent
// frame (Leskar, mPHY, a plug, the PHY's line loopback), and the knobs of a
// loopback bit that does not take, a link that never comes up and the
// firmware's block of PHY resets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "hwxsim/machine.h"
#include "hwxsim/ports.h"
#include "hwxsim/station.h"
#include "hwxsim/tavitraffic.h"
#include "../../sim/devices/taviphy.h"
#include "tavifilecard.h"

namespace tavilinkstest {
namespace {

using hwxsim::TaviPhyBus;
using tavi_file_card::TaviFileCard;

constexpr uint64_t kStatus = hwxsim::TaviModel::kStatus;
constexpr uint64_t kIcr = hwxsim::TaviModel::kIcr;
constexpr uint64_t kRctl = 0x0100;
constexpr uint64_t kTctl = 0x0400;
constexpr uint64_t kManc = 0x5820;
constexpr uint32_t kLinkChange = 1u << 2;
constexpr uint32_t kStatusLinkBits = 0xC3;  // full duplex, link up, speed
// Bits 6 and 7 of the masked status give the speed: 0x80 for 1000, 0x40 for 100, neither for 10.
// All three values also carry the link-up and full-duplex bits, so a masked value of 0 is a link
// that is down.
constexpr uint32_t kStatus1000 = 0x83;
constexpr uint32_t kStatus100 = 0x43;
constexpr uint32_t kStatus10 = 0x03;
constexpr uint64_t kLinkTime = 100000;  // past the PHY's 50 us to link up

const std::string kT123 = R"({"device": "0x1B20", "ports": 2})";
const std::string kT113 = R"({"device": "0x1A18"})";
const std::string kJsh4 = R"({"device": "0x1C02"})";
const std::string kT125 = R"({"device": "0x1B42"})";

// A card whose two ports are cabled together by the machine file.
struct CabledCard {
  CabledCard()
      : machine(hwxsim::LoadMachine(
            R"({"cards": [{"name": "lan", "model": "tavi", "location": "0000:05:00",
                 "settings": {"device": "0x1B20", "ports": 2}}],
                "cables": [{"ends": ["lan.0", "lan.1"]}]})",
            "cabled.json")),
        card(*machine->FindCard("lan")),
        model(card.model<hwxsim::TaviModel>()) {}

  uint32_t Read(uint64_t offset, uint8_t port) {
    return model.HandleRead(*card.function(port), 0, offset, 4);
  }
  void Phy(uint8_t port, uint16_t number, uint16_t value) {
    model.phys().Write(port, TaviPhyBus::kMdio, 1, number, value);
  }

  // Declared first because card and model refer into the machine: members are initialised in this
  // order, and FindCard needs the machine already loaded.
  std::unique_ptr<hwxsim::Machine> machine;
  hwxsim::Card& card;
  hwxsim::TaviModel& model;
};

TEST(TaviCables, TheLinkRunsAtTheFastestModeBothEndsOffer) {
  struct Case {
    const char* far;  // what port 1's PHY offers
    std::vector<std::pair<uint16_t, uint16_t>> writes;
    uint32_t status;
  };
  // The writes follow the standard MII registers. Register 9 at 0 withdraws 1000BASE-T, register 4
  // at 0x0041 leaves only 10BASE-T full duplex (bit 6) beside the selector, and 0x1340 in register
  // 0 restarts autonegotiation (bits 12 and 9) so that the new offer counts. 0x2100 has bit 12
  // clear, so it forces 100 Mb/s (bit 13) full duplex (bit 8) without negotiating.
  const Case cases[] = {
      {"every mode", {}, kStatus1000},
      {"no 1000BASE-T", {{9, 0x0000}, {0, 0x1340}}, kStatus100},
      {"10 full only", {{9, 0x0000}, {4, 0x0041}, {0, 0x1340}}, kStatus10},
      {"forced 100 full", {{0, 0x2100}}, kStatus100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.far);
    CabledCard lan;
    lan.machine->clock().Advance(kLinkTime);
    ASSERT_EQ(lan.Read(kStatus, 0) & kStatusLinkBits, kStatus1000);
    // The value is dropped on purpose: this read takes the cause of the first link-up out of the
    // register, so the check below sees only a change made by port 1's writes.
    lan.Read(kIcr, 0);
    for (const auto& [number, value] : c.writes) lan.Phy(1, number, value);
    if (!c.writes.empty()) {
      EXPECT_EQ(lan.Read(kStatus, 0) & kStatusLinkBits, 0u) << "the far end restarted";
      EXPECT_EQ(lan.Read(kIcr, 0) & kLinkChange, kLinkChange);
    }
    lan.machine->clock().Advance(kLinkTime);
    EXPECT_EQ(lan.Read(kStatus, 0) & kStatusLinkBits, c.status);
    EXPECT_EQ(lan.Read(kStatus, 1) & kStatusLinkBits, c.status);
  }

  // A station offering 100 Mb/s only takes over from the partner setting's
  // link: it drops, then comes up at 100 Mb/s.
  TaviFileCard single(kT113);
  single.Advance(kLinkTime);
  ASSERT_EQ(single.Read(kStatus) & kStatusLinkBits, kStatus1000);
  single.Read(kIcr);
  single.model.traffic().AttachStation(
      0, {.speeds = hwxsim::kLinkSpeed100M | hwxsim::kLinkSpeed100MHalf, .upNanoseconds = 0});
  EXPECT_EQ(single.Read(kIcr) & kLinkChange, kLinkChange);
  // Bit 2 of PHY register 1 is the link status, which stays low after a drop until it has been
  // read.
  EXPECT_EQ(single.model.phys().Read(0, TaviPhyBus::kMdio, 1, 1) & 0x4, 0) << "latched low";
  single.Advance(kLinkTime);
  EXPECT_EQ(single.Read(kStatus) & kStatusLinkBits, kStatus100);
  EXPECT_EQ(single.Read(kIcr) & kLinkChange, kLinkChange);
}

TEST(TaviCables, APulledCableDropsBothEndsAndRaisesTheLinkChange) {
  CabledCard lan;
  lan.machine->clock().Advance(kLinkTime);
  for (const uint8_t port : {0, 1}) {
    ASSERT_EQ(lan.Read(kStatus, port) & kStatusLinkBits, kStatus1000);
    lan.Read(kIcr, port);
  }
  hwxsim::PullCable(lan.model.traffic().endpoint(0));
  for (const uint8_t port : {0, 1}) {
    SCOPED_TRACE(int{port});
    EXPECT_EQ(lan.Read(kStatus, port) & kStatusLinkBits, 0u);
    EXPECT_EQ(lan.Read(kIcr, port) & kLinkChange, kLinkChange);
    EXPECT_EQ(lan.model.phys().Read(port, TaviPhyBus::kMdio, 1, 1) & 0x4, 0) << "register 1";
  }
  // A port that fell back to its partner setting would be up again after this wait.
  lan.machine->clock().Advance(kLinkTime);
  EXPECT_EQ(lan.Read(kStatus, 0) & kStatusLinkBits, 0u) << "no partner setting takes over";
}

// Queue 0 each way over RAM, as the driver sets it up: legacy descriptors,
// 2 KB receive buffers, the receive unit on in every promiscuous mode (the
// frames go to no address of the port's).
class Rings {
 public:
  // The port's 64 KB hold the transmit ring at 0, the receive ring at 0x100, one transmit buffer
  // at 0x1000 and eight 2 KB receive buffers from 0x2000 up to 0x6000. memory_ is indexed from the
  // start of that block, whereas descriptors and ring registers take the full address, hence base;
  // port 1's block starts at 0x10010000.
  Rings(TaviFileCard& tavi, uint8_t port = 0) : tavi_(tavi), port_(port) {
    memory_ = tavi.machine->AddRam(kRam + port * kRamPerPort, kRamPerPort);
    const uint64_t base = kRam + port * kRamPerPort;
    for (unsigned i = 0; i < kDescriptors; ++i)
      Put(kRx + 16 * i, base + kRxBuffers + 2048 * i);
    Ring(0x2800, base + kRx);
    Ring(0x3800, base + kTx);
    tavi.Write(kRctl, tavi.Read(kRctl, port) | 0x801A, port);
    // The tail is 7, one short of the eight descriptors, because a tail equal to the head means an
    // empty ring.
    tavi.Write(0x2818, kDescriptors - 1, port);
    tavi.Write(kTctl, tavi.Read(kTctl, port) | 0x2, port);
  }

  // Sends a 60-byte frame; whether it came back into the port.
  bool Loops() {
    // Sends one frame and looks at the next unused receive descriptor straight after, with no
    // clock advance, so a loop has to deliver within the tail write. Only a returned frame moves
    // received_: after one lost and one returned frame sent_ is 2 and received_ is 1, so the next
    // call sends from slot 2 and looks at receive slot 1.
    const uint64_t base = kRam + port_ * kRamPerPort;
    const unsigned slot = sent_ % kDescriptors;
    std::fill_n(memory_.begin() + kTxBuffer, 60, static_cast<uint8_t>(0x40 + sent_));
    Put(kTx + 16 * slot, base + kTxBuffer);
    // Must follow Put, which zeroes this dword. The length and bit 24, the end of the packet, make
    // 0x0100003C.
    Dword(kTx + 16 * slot + 8, 60 | 1u << 24);
    ++sent_;
    // The tail is one past the slot just filled and wraps at eight; this write starts the send.
    tavi_.Write(0x3818, sent_ % kDescriptors, port_);
    const unsigned next = received_ % kDescriptors;
    // Bit 0 of the status says the descriptor is done. Receive descriptors are not handed back or
    // cleared afterwards, so one Rings object serves at most seven returned frames.
    if ((memory_[kRx + 16 * next + 12] & 1) == 0) return false;
    ++received_;
    return true;
  }

 private:
  static constexpr uint64_t kRam = 0x10000000;
  static constexpr uint64_t kRamPerPort = 0x10000;
  static constexpr unsigned kDescriptors = 8;
  static constexpr uint64_t kTx = 0x0;
  static constexpr uint64_t kRx = 0x100;
  static constexpr uint64_t kTxBuffer = 0x1000;
  static constexpr uint64_t kRxBuffers = 0x2000;

  // Writes the base's low and high halves, the length in bytes (8 × 16 = 128) and, last, bit 25 at
  // +0x28, once the ring is fully described.
  void Ring(uint64_t block, uint64_t address) {
    tavi_.Write(block, static_cast<uint32_t>(address), port_);
    tavi_.Write(block + 0x4, static_cast<uint32_t>(address >> 32), port_);
    tavi_.Write(block + 0x8, kDescriptors * 16, port_);
    tavi_.Write(block + 0x28, 1u << 25, port_);
  }
  // Stores the address low byte first whatever the host's byte order, and zeroes the descriptor's
  // other eight bytes; for a receive descriptor that clears the done bit Loops tests.
  void Put(uint64_t at, uint64_t address) {
    for (int byte = 0; byte < 8; ++byte)
      memory_[at + byte] = static_cast<uint8_t>(address >> (8 * byte));
    Dword(at + 8, 0);
    Dword(at + 12, 0);
  }
  void Dword(uint64_t at, uint32_t value) {
    for (int byte = 0; byte < 4; ++byte)
      memory_[at + byte] = static_cast<uint8_t>(value >> (8 * byte));
  }

  TaviFileCard& tavi_;
  uint8_t port_;
  std::span<uint8_t> memory_;
  unsigned sent_ = 0;
  unsigned received_ = 0;
};

TEST(TaviLoops, EachLoopReturnsASentFrameAndLettingGoStopsIt) {
  constexpr uint32_t kMphyControl = 0x0024;
  constexpr uint32_t kMphyData = 0x0E10;
  struct Case {
    const char* loop;
    const std::string& settings;
    std::function<void(TaviFileCard&)> on;
    std::function<void(TaviFileCard&)> off;
  };
  // Builds a register write with 3 in bits 16 and up and the value below. The names' 01b and 10b
  // are bits 13 and 12 of the value, so 0x1000 goes out as 0x00031000 and 0x2000 as 0x00032000.
  const auto leskar = [](uint16_t value) {
    return [value](TaviFileCard& tavi) { tavi.Write(0x0034, 3u << 16 | value); };
  };
  const Case cases[] = {
      {"Leskar 01b", kJsh4, leskar(0x1000), leskar(0x0000)},
      {"Leskar 10b", kJsh4, leskar(0x2000), leskar(0x0000)},
      {"mPHY in Tolvar mode",
       kT125,
       [](TaviFileCard& tavi) {
         tavi.Write(kMphyControl, 0x40000004);
         tavi.Write(kMphyData, 0x00600770);
         tavi.Write(kMphyControl, 0x50000000);
       },
       [](TaviFileCard& tavi) { tavi.Write(kMphyControl, 0x400); }},
      {"a plug",
       kT123,
       [](TaviFileCard& tavi) {
         // Unlike the register loops, a plug works through the link, so the link time has to pass
         // before a frame can come back.
         hwxsim::Plug(tavi.model.traffic().endpoint(0), tavi.machine->clock());
         tavi.Advance(kLinkTime);
       },
       [](TaviFileCard& tavi) { hwxsim::PullCable(tavi.model.traffic().endpoint(0)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loop);
    TaviFileCard tavi(c.settings);
    Rings rings(tavi);
    // The same rings serve all three sends. This one must fail, or the success after switching the
    // loop on would prove nothing.
    EXPECT_FALSE(rings.Loops());
    c.on(tavi);
    EXPECT_TRUE(rings.Loops());
    c.off(tavi);
    EXPECT_FALSE(rings.Loops());
  }
}

TEST(TaviLoops, APlugLinksAtTheSpeedThePhyIsForcedTo) {
  TaviFileCard tavi(kT123);
  // Forced before the plug goes in, with autonegotiation off (bit 12 clear), so the looped end has
  // only this speed to link at.
  tavi.model.phys().Write(0, TaviPhyBus::kMdio, 1, 0, 0x2100);  // 100 full, forced
  hwxsim::PortEndpoint& end = tavi.model.traffic().endpoint(0);
  hwxsim::Plug(end, tavi.machine->clock());
  tavi.Advance(kLinkTime);
  EXPECT_EQ(end.LinkSpeed(), hwxsim::kLinkSpeed100M);
  EXPECT_EQ(tavi.Read(kStatus) & kStatusLinkBits, kStatus100);
}

TEST(TaviLoops, TheLineLoopbackBitSendsWireFramesBackOntoTheWire) {
  struct Case {
    const char* phy;
    const std::string& settings;
    // The page and register where this PHY keeps its line loopback; the bit is 0x4000 in both.
    uint16_t page;
    uint16_t number;
  };
  const std::string zq = R"({"device": "0x1A18", "phy": [{"id": "0x01F3A500"}]})";
  const Case cases[] = {{"the T113's M88", kT113, 0, 20}, {"zq", zq, 2, 21}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phy);
    TaviFileCard tavi(c.settings);
    hwxsim::Station& station = tavi.model.traffic().AttachStation(0, {.upNanoseconds = 0});
    tavi.Advance(kLinkTime);
    hwxsim::MdioPhy& phy = *tavi.model.phys().Phy(0);
    phy.SetPaged(c.page, c.number, 0x4000);
    station.SendAt(tavi.machine->clock().Now(), std::vector<uint8_t>(60, 0x5A));
    tavi.Advance(1000);
    ASSERT_EQ(station.received().size(), 1u) << "back onto the wire";
    EXPECT_EQ(station.received()[0].bytes, std::vector<uint8_t>(60, 0x5A));
    EXPECT_EQ(tavi.Read(0x40D0), 0u) << "not into the port";
    phy.SetPaged(c.page, c.number, 0);
    station.SendAt(tavi.machine->clock().Now(), std::vector<uint8_t>(60, 0x5A));
    tavi.Advance(1000);
    // The list keeps what came back earlier, so a size still at 1 means the second frame did not
    // return. The port's count of 1 is that second frame, as the first was not counted.
    EXPECT_EQ(station.received().size(), 1u);
    EXPECT_EQ(tavi.Read(0x40D0), 1u);
  }
}

TEST(TaviLinkKnobs, ALoopbackBitThatDoesNotTake) {
  TaviFileCard tavi(kT123, R"({"fault": "loopback_dropped", "hold_nanoseconds": 1000000})");
  Rings rings(tavi);
  tavi.Write(kRctl, tavi.Read(kRctl) | 0x40);
  EXPECT_EQ(tavi.Read(kRctl) & 0xC0, 0u);
  // 0x4140 asks for loopback in the PHY itself (bit 14) at 1000 Mb/s (bit 6) full duplex (bit 8);
  // the knob has to swallow this bit as well as the one in kRctl.
  tavi.model.phys().Write(0, TaviPhyBus::kMdio, 1, 0, 0x4140);
  EXPECT_EQ(tavi.model.phys().Read(0, TaviPhyBus::kMdio, 1, 0) & 0x4000, 0);
  EXPECT_FALSE(rings.Loops());
  tavi.Advance(1000000);
  tavi.Write(kRctl, tavi.Read(kRctl) | 0x40);
  EXPECT_TRUE(rings.Loops()) << "the knob let go";
}

TEST(TaviLinkKnobs, ALinkThatNeverComesUp) {
  TaviFileCard tavi(kT123, R"({"fault": "link_never_up", "port": 1})");
  // This is 1 ms, twenty times the PHY's 50 us, so a link still down is not merely late.
  tavi.Advance(10 * kLinkTime);
  EXPECT_EQ(tavi.Read(kStatus, 0) & kStatusLinkBits, kStatus1000) << "the other port";
  EXPECT_EQ(tavi.Read(kStatus, 1) & kStatusLinkBits, 0u);
  EXPECT_EQ(tavi.model.phys().Read(1, TaviPhyBus::kMdio, 1, 1) & 0x4, 0);
  // Over a cable neither end comes up.
  hwxsim::Connect(tavi.model.traffic().endpoint(0), tavi.model.traffic().endpoint(1), {},
                  tavi.machine->clock());
  tavi.Advance(10 * kLinkTime);
  // Port 0 was up by itself before; the cable to port 1 takes the place of that link, and its far
  // end never comes up.
  EXPECT_EQ(tavi.Read(kStatus, 0) & kStatusLinkBits, 0u);
  EXPECT_EQ(tavi.model.traffic().endpoint(0).LinkSpeed(), 0u);
}

TEST(TaviLinkKnobs, TheFirmwareBlocksPhyResetsInManc) {
  TaviFileCard tavi(R"({"device": "0x1B20", "firmware": true})",
                    R"({"fault": "manc_phy_reset_block", "hold_nanoseconds": 1000})");
  EXPECT_EQ(tavi.Read(kManc) & (1u << 18), 1u << 18);
  tavi.Advance(1000);
  EXPECT_EQ(tavi.Read(kManc) & (1u << 18), 0u);
  EXPECT_NE(tavi_file_card::Refusal(kT123, R"({"fault": "manc_phy_reset_block"})"), "accepted")
      << "no firmware";
}

}  // namespace
}  // namespace tavilinkstest
