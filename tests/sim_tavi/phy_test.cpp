// The simulated 1G controllers' PHYs: MDIC reaching each kind's pages, the
// chipset PHY's second address, wake-up pages and register bank, the
// external PHY's address in MDIC and MDICNFG, the link partner that brings
// the link up (PHY registers and STATUS), a PHY reset through CTRL,
// software MDIO frames on the T104, LANPHYPC, the PLL that PMCSR cycles
// configure, and each knob's effect.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "hwxsim/machine.h"
#include "hwxsim/machinefile.h"
#include "hwxsim/pci.h"
#include "hwxsim/tavi.h"
#include "taviports.h"

namespace taviphytest {
namespace {

using hwxsim::TaviModel;
using ::testing::HasSubstr;

constexpr uint64_t kCtrl = TaviModel::kCtrl;
constexpr uint64_t kStatus = TaviModel::kStatus;
constexpr uint64_t kCtrlExt = TaviModel::kCtrlExt;
constexpr uint64_t kMdic = 0x0020;
constexpr uint64_t kMdicnfg = 0x0E04;
constexpr uint32_t kMdicWrite = 1u << 26;
constexpr uint32_t kMdicRead = 1u << 27;
constexpr uint32_t kMdicReady = 1u << 28;
constexpr uint32_t kMdicError = 1u << 30;
constexpr uint32_t kStatusLinkBits = 0xC3;  // full duplex, link up, speed
constexpr uint64_t kMillisecond = 1000000;

// A card from its machine-file settings (and faults), driven as the
// family's code drives it.
struct LanMachine {
  std::unique_ptr<hwxsim::Machine> machine;
};

struct Lan : LanMachine, TaviPorts {
  explicit Lan(const std::string& settings, const std::string& faults = "[]")
      : LanMachine{hwxsim::LoadMachine(
            R"({"cards": [{"name": "lan", "model": "tavi", "location": "0000:05:00", "settings": )" +
                settings + R"(, "faults": )" + faults + "}]}",
            "lan.json")},
        TaviPorts(*machine->FindCard("lan")) {}

  void Advance(uint64_t nanoseconds) { machine->clock().Advance(nanoseconds); }

  // One MDIC transaction: the command, then a poll every 50 us for ready,
  // 1,920 times at most; MDIC as last read.
  uint32_t Mdic(uint8_t address, uint8_t number, bool write, uint16_t data = 0,
                uint8_t port = 0) {
    Write(kMdic,
          uint32_t{address} << 21 | uint32_t{number} << 16 | (write ? kMdicWrite | data : kMdicRead),
          port);
    uint32_t mdic = 0;
    for (int poll = 0; poll < 1920 && (mdic & kMdicReady) == 0; ++poll) {
      Advance(50000);
      mdic = Read(kMdic, port);
    }
    return mdic;
  }
  uint16_t PhyRead(uint8_t address, uint8_t number, uint8_t port = 0) {
    const uint32_t mdic = Mdic(address, number, false, 0, port);
    EXPECT_EQ(mdic & (kMdicReady | kMdicError), kMdicReady) << "register " << int{number};
    EXPECT_EQ(mdic >> 16 & 0x1F, number);
    return static_cast<uint16_t>(mdic);
  }
  void PhyWrite(uint8_t address, uint8_t number, uint16_t value, uint8_t port = 0) {
    EXPECT_EQ(Mdic(address, number, true, value, port) & (kMdicReady | kMdicError), kMdicReady);
  }

};

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "\"0x%X\"", value);
  return text;
}

// Each kind's page select: a register written on a page reads back there,
// not on page 0; registers 0-15 of the maker's PHYs are on every page.
TEST(TaviPhyPages, MdicReachesEachKindsPages) {
  struct Case {
    const char* kind;
    std::string settings;
    uint8_t select;
    uint16_t selectValue;  // the page as the select register takes it
    uint8_t paged;
    uint16_t identifierHigh;  // read on the page through register 2; 0: paged too
  };
  const Case cases[] = {
      {"M88 on a T113", R"({"device": "0x1A18"})", 22, 5, 26, 0},
      {"M88 debug page through 29", R"({"device": "0x1A18"})", 29, 0x1D, 30, 0},
      {"T142 on a T130", R"({"device": "0x1A30"})", 22, 2, 21, 0},
      {"T142 registers 30-31 through 29", R"({"device": "0x1A30"})", 29, 1, 30, 0},
      {"PHQ on a T102", R"({"device": "0x1930"})", 31, 0x2F5B, 0x1B, 0x01F3},
      {"PHQ-3 on a T121", R"({"device": "0x1B00"})", 31, 776 << 5, 18, 0x01F3},
      {"T123's own PHY", R"({"device": "0x1B20"})", 31, 194 << 5, 18, 0x01F3},
      {"T126 on a t126", R"({"device": "0x1B50"})", 22, 0x07, 14, 0},
      {"zq on a T114 through 22", R"({"device": "0x1A1C"})", 22, 769, 17, 0x01F3},
      {"zq on a T114 through 31", R"({"device": "0x1A1C"})", 31, 769 << 5, 17, 0x01F3},
      {"M88E1543 on a t125 port", R"({"device": "0x1B40", "phy": [{"id": "0x01410EA0"}]})", 22,
       0x12, 20, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Lan lan(c.settings);
    lan.PhyWrite(1, c.select, c.selectValue);
    lan.PhyWrite(1, c.paged, 0x5A5A);
    EXPECT_EQ(lan.PhyRead(1, c.paged), 0x5A5A);
    if (c.identifierHigh != 0) {
      EXPECT_EQ(lan.PhyRead(1, 2), c.identifierHigh);
    }
    lan.PhyWrite(1, c.select, 0);
    EXPECT_NE(lan.PhyRead(1, c.paged), 0x5A5A) << "page 0";
    lan.PhyWrite(1, c.select, c.selectValue);
    EXPECT_EQ(lan.PhyRead(1, c.paged), 0x5A5A);
  }
}

// Each generation's PHY answers with its identifier at address 1 (the
// maker's own, the outside vendor's M88 ones); other
// addresses, and fibre parts, answer all ones.
TEST(TaviPhyPages, IdentifiersByGeneration) {
  const struct {
    uint16_t device;
    uint32_t identifier;
  } cases[] = {{0x1905, 0},          {0x1A18, 0x01410CC0}, {0x1934, hwxsim::taviphy::kPhq},
               {0x1A00, hwxsim::taviphy::kPhq2}, {0x1A1F, hwxsim::taviphy::kZq}, {0x1A30, hwxsim::taviphy::kT142},
               {0x1C00, hwxsim::taviphy::kPhq3}, {0x1C30, hwxsim::taviphy::kT145[0]},
               {0x1C38, hwxsim::taviphy::kT147}, {0x1C50, hwxsim::taviphy::kT148},
               {0x1B10, hwxsim::taviphy::kPhq3}, {0x1B30, hwxsim::taviphy::kT123}, {0x1B5C, hwxsim::taviphy::kT126}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    Lan lan(R"({"device": )" + Hex(c.device) + "}");
    const uint32_t high = lan.Mdic(1, 2, false) & 0xFFFF;
    const uint32_t low = lan.Mdic(1, 3, false) & 0xFFFF;
    EXPECT_EQ(high << 16 | low, c.identifier == 0 ? 0xFFFFFFFF : c.identifier);
    EXPECT_EQ(lan.Mdic(5, 2, false) & 0xFFFF, 0xFFFFu);
  }
}

// The chipset PHY: one store at addresses 1 and 2; page 800 (and 801)
// reached through 17/18 while 769.17 bit 2 is set; the register bank behind
// address 2's registers 16/17 (29/30 on the T146); zq's address 2 selects
// the page through register 22.
TEST(TaviPhyChipset, SecondAddressWakeUpPagesAndBank) {
  Lan lan(R"({"device": "0x1C40"})");
  EXPECT_EQ(lan.PhyRead(2, 2), 0x01F3);
  EXPECT_EQ(lan.PhyRead(2, 3), hwxsim::taviphy::kT148 & 0xFFFF);
  lan.PhyWrite(1, 31, 776 << 5);
  lan.PhyWrite(1, 18, 0x1111);
  EXPECT_EQ(lan.PhyRead(2, 18), 0x1111) << "one store, one page";

  // The wake-up access: enable on 769.17, address and data on page 800.
  const auto wakeUp = [&](uint16_t page, uint16_t address, std::optional<uint16_t> write) {
    lan.PhyWrite(1, 31, 769 << 5);
    const uint16_t saved = lan.PhyRead(1, 17);
    lan.PhyWrite(1, 17, static_cast<uint16_t>((saved & 0xFFCF) | 0x0004));
    lan.PhyWrite(1, 31, static_cast<uint16_t>(page << 5));
    lan.PhyWrite(1, 17, address);
    if (write) lan.PhyWrite(1, 18, *write);
    const uint16_t value = lan.PhyRead(1, 18);
    lan.PhyWrite(1, 31, 769 << 5);
    lan.PhyWrite(1, 17, saved);
    return value;
  };
  EXPECT_EQ(wakeUp(800, 0x25, 0xBEEF), 0xBEEF);
  EXPECT_EQ(wakeUp(800, 0x25, std::nullopt), 0xBEEF);
  EXPECT_EQ(wakeUp(801, 0x25, std::nullopt), 0) << "the manageability page is its own";
  EXPECT_EQ(wakeUp(800, 0x26, std::nullopt), 0);
  lan.PhyWrite(1, 31, 800 << 5);
  lan.PhyWrite(1, 17, 0x25);
  EXPECT_EQ(lan.PhyRead(1, 18), 0) << "closed while 769.17 bit 2 is clear";
  lan.PhyWrite(1, 18, 0x1234);
  EXPECT_EQ(wakeUp(800, 0x25, std::nullopt), 0xBEEF) << "a closed page takes no write";

  // The bank behind address 2's 16/17; address 1's 16/17 stay plain.
  lan.PhyWrite(1, 31, 0);
  lan.PhyWrite(1, 16, 0x0777);
  lan.PhyWrite(2, 16, 0x0887);
  lan.PhyWrite(2, 17, 0x0034);
  lan.PhyWrite(2, 16, 0x4805);
  lan.PhyWrite(2, 17, 0x1387);
  lan.PhyWrite(2, 16, 0x0887);
  EXPECT_EQ(lan.PhyRead(2, 17), 0x0034);
  EXPECT_EQ(lan.PhyRead(1, 16), 0x0777);

  Lan t146(R"({"device": "0x1C30", "phy": [{"id": )" + Hex(hwxsim::taviphy::kT146[0]) + "}]}");
  t146.PhyWrite(2, 29, 67);
  t146.PhyWrite(2, 30, 0x7EFF);
  t146.PhyWrite(2, 16, 0x0101);
  t146.PhyWrite(2, 29, 67);
  EXPECT_EQ(t146.PhyRead(2, 30), 0x7EFF);
  EXPECT_EQ(t146.PhyRead(2, 16), 0x0101) << "the T146's bank is behind 29/30";

  Lan zq(R"({"device": "0x1C10"})");
  zq.PhyWrite(2, 22, 769);
  zq.PhyWrite(2, 20, 0x4431);
  zq.PhyWrite(1, 31, 769 << 5);
  EXPECT_EQ(zq.PhyRead(1, 20), 0x4431);
}

// An external PHY: its address in MDIC (T121, T122) or MDICNFG (T123 on),
// and MDIC reaching it there.
TEST(TaviPhyPages, ExternalPhyAddress) {
  Lan t121(R"({"device": "0x1B00", "phy": [{"address": 3, "external": true}]})");
  EXPECT_EQ(t121.Read(kMdic), 0x80600000u);
  EXPECT_EQ(t121.PhyRead(3, 2), 0x01F3);
  EXPECT_EQ(t121.Mdic(1, 2, false) & 0xFFFF, 0xFFFFu);
  EXPECT_EQ(t121.Read(kMdic) & 0x80000000u, 0x80000000u) << "bit 31 stays";
  EXPECT_EQ(t121.Read(kMdic, 1), 0u);

  Lan t123(R"({"device": "0x1B20", "phy": [{"id": "0x01410DD0", "address": 5, "external": true}]})");
  EXPECT_EQ(t123.Read(kMdicnfg), 0x80A00000u);
  EXPECT_EQ(t123.Read(kMdic), 0u);
  EXPECT_EQ(t123.PhyRead(5, 2), 0x0141);
  t123.Write(kMdicnfg, t123.Read(kMdicnfg) | 0x00100000);
  EXPECT_EQ(t123.Read(kMdicnfg), 0x80B00000u);
}

// The link partner: the link comes up a set time after a restart, register
// 1's link bit is latched low, registers 5 and 10 and (on M88 kinds) 17
// tell what was negotiated, and STATUS follows.
TEST(TaviPhyLink, PartnerBringsTheLinkUp) {
  Lan lan(R"({"device": "0x1B20", "ports": 2, "partner": [{"link_nanoseconds": 2000000}]})");
  lan.Advance(3 * kMillisecond);
  EXPECT_EQ(lan.Read(kStatus) & kStatusLinkBits, 0x83u) << "1000 Mb/s full duplex";
  EXPECT_EQ(lan.Read(kStatus, 1) & kStatusLinkBits, 0x83u) << "port 1's default partner";
  lan.PhyWrite(1, 0, lan.PhyRead(1, 0) | 0x1200);
  EXPECT_EQ(lan.PhyRead(1, 0) & 0x0200, 0) << "restart clears itself";
  EXPECT_EQ(lan.Read(kStatus) & kStatusLinkBits, 0u);
  EXPECT_EQ(lan.PhyRead(1, 5), 0);
  lan.Advance(kMillisecond);
  EXPECT_EQ(lan.Read(kStatus) & 0x2u, 0u);
  lan.Advance(kMillisecond);
  EXPECT_EQ(lan.Read(kStatus) & kStatusLinkBits, 0x83u);
  EXPECT_EQ(lan.PhyRead(1, 1), 0x7969) << "the link bit latched low until read";
  EXPECT_EQ(lan.PhyRead(1, 1), 0x796D) << "link, auto-negotiation complete";
  EXPECT_EQ(lan.PhyRead(1, 5), 0x4DE1);
  EXPECT_EQ(lan.PhyRead(1, 10), 0x3800);
  EXPECT_EQ(lan.Read(kStatus, 1) & kStatusLinkBits, 0x83u) << "port 1 kept its link";

  struct Case {
    const char* what;
    std::string partner;
    uint16_t advertisement, gigabit, control;
    uint32_t status;   // STATUS's link bits
    uint16_t partnerAbility;
  };
  const Case cases[] = {
      {"partner without 1000", R"({"speeds": 15, "pause": 0})", 0x01E1, 0x0300, 0x1340, 0x43,
       0x41E1},
      {"10 half advertised", "{}", 0x0021, 0x0000, 0x1340, 0x02, 0x4DE1},
      {"nothing in common", R"({"speeds": 32})", 0x01C1, 0x0000, 0x1340, 0x00, 0},
      {"forced 100 full", "{}", 0x01E1, 0x0300, 0x2100, 0x43, 0},
      {"forced 100 half", R"({"speeds": 4})", 0x01E1, 0x0300, 0x2000, 0x42, 0},
      {"no partner", R"({"present": false})", 0x01E1, 0x0300, 0x1340, 0x00, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Lan port(R"({"device": "0x1B20", "partner": [)" + c.partner + "]}");
    port.PhyWrite(1, 4, c.advertisement);
    port.PhyWrite(1, 9, c.gigabit);
    port.PhyWrite(1, 0, c.control);
    port.Advance(kMillisecond);
    EXPECT_EQ(port.Read(kStatus) & kStatusLinkBits, c.status);
    EXPECT_EQ(port.PhyRead(1, 5), c.partnerAbility);
  }

  // The M88 kinds' specific status: speed, duplex, resolved, link.
  Lan m88(R"({"device": "0x1A18", "partner": [{"speeds": 12}]})");
  m88.Advance(kMillisecond);
  EXPECT_EQ(m88.PhyRead(1, 17), 0x6C00) << "100 Mb/s full duplex";
}

// CTRL bit 31 resets the PHY: its registers' defaults, the link restarted.
TEST(TaviPhyLink, CtrlPhyResetRestoresTheRegisters) {
  Lan lan(R"({"device": "0x1B20"})");
  lan.Advance(kMillisecond);
  lan.PhyWrite(1, 4, 0x0021);
  lan.PhyWrite(1, 31, 5 << 5);
  lan.Write(kCtrl, lan.Read(kCtrl) | 0x80000000);
  lan.Write(kCtrl, lan.Read(kCtrl) & ~0x80000000);
  EXPECT_EQ(lan.Read(kStatus) & 0x2u, 0u);
  EXPECT_EQ(lan.PhyRead(1, 4), 0x01E1);
  EXPECT_EQ(lan.PhyRead(1, 31), 0);
  lan.Advance(kMillisecond);
  EXPECT_EQ(lan.Read(kStatus) & 0x2u, 0x2u);
}

// A port's reset (CTRL bit 26) gives the advertisement its default; the
// PHY's other registers keep what software wrote.
TEST(TaviPhyLink, PortResetRestoresTheAdvertisement) {
  Lan lan(R"({"device": "0x1B20"})");
  lan.Advance(kMillisecond);
  lan.PhyWrite(1, 4, 0x0021);
  lan.PhyWrite(1, 9, 0x0000);
  lan.Write(kCtrl, lan.Read(kCtrl) | 1u << 26);
  lan.Advance(10 * kMillisecond);
  EXPECT_EQ(lan.PhyRead(1, 4), 0x01E1);
  EXPECT_EQ(lan.PhyRead(1, 9), 0x0000);
}

// Registers that keep only their bits, and the server generations' values
// after a port reset (a value written before it does not stay).
TEST(TaviPlainRegisters, KeptBitsAndResetValues) {
  struct Case {
    const char* device;
    uint64_t offset;
    bool reset;        // read after a port reset, else after writing all ones
    uint32_t read;
    uint32_t mask = 0xFFFFFFFF;
  };
  constexpr uint32_t kEecdChecked = 0xFFFF80F0;
  const Case cases[] = {
      {"0x1910", 0x0038, false, 0x0000FFFF},  // T106: the VLAN EtherType
      {"0x1910", 0x2800, false, 0xFFFFFFF0},  // receive base
      {"0x1910", 0x5200 + 4 * 127, false, 0xFFFFFFFF},
      {"0x1901", 0x0110, false, 0xFFFFF000},  // T103: receive base, old offset
      {"0x1901", 0x0408, false, 0xFFFFFFC0},
      {"0x1C02", 0x5200 + 4 * 31, false, 0xFFFFFFFF},  // jsh4: 32 entries
      {"0x1C02", 0x5200 + 4 * 32, false, 0},
      {"0x1B00", 0x0000, true, 0x00000200},  // T121
      {"0x1B00", 0x0038, true, 0x81008100},
      {"0x1B00", 0x0030, true, 0x00008808},
      {"0x1B00", 0x0010, true, 0x00000010, kEecdChecked},
      {"0x1B40", 0x0010, true, 0x00080010, kEecdChecked},  // t125
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.device) + " " + std::to_string(c.offset));
    Lan lan(std::string(R"({"device": ")") + c.device + R"("})");
    lan.Advance(10 * kMillisecond);
    if (c.offset != kCtrl && c.offset != 0x0010) lan.Write(c.offset, 0xFFFFFFFF);
    if (c.reset) {
      lan.Write(kCtrl, 1u << 26);
      lan.Advance(10 * kMillisecond);
    }
    EXPECT_EQ(lan.Read(c.offset) & c.mask, c.read);
  }
}

// Software MDIO on the T104: clause-22 frames clocked through CTRL as the
// family's code clocks them (each write followed by a STATUS read and
// 10 us).
struct SoftwareMdio {
  explicit SoftwareMdio(Lan& lan) : lan(lan) {}
  void Ctrl(uint32_t ctrl) {
    lan.Write(kCtrl, ctrl);
    lan.Read(kStatus);
    lan.Advance(10000);
  }
  void Pulse(uint32_t ctrl) {
    Ctrl(ctrl | kMdc);
    Ctrl(ctrl & ~kMdc);
  }
  void ShiftOut(uint32_t data, unsigned count) {
    uint32_t ctrl = lan.Read(kCtrl) | kMdioOut | kMdcOut;
    for (unsigned bit = count; bit-- > 0;) {
      ctrl = (data >> bit & 1) != 0 ? ctrl | kMdio : ctrl & ~kMdio;
      Ctrl(ctrl);
      Pulse(ctrl);
    }
  }
  uint16_t ShiftIn() {
    uint32_t ctrl = lan.Read(kCtrl) & ~(kMdio | kMdioOut);
    Ctrl(ctrl);
    Pulse(ctrl);
    uint16_t value = 0;
    for (int bit = 0; bit < 16; ++bit) {
      Ctrl(ctrl | kMdc);
      value = static_cast<uint16_t>(value << 1 | ((lan.Read(kCtrl) & kMdio) != 0 ? 1 : 0));
      Ctrl(ctrl & ~kMdc);
    }
    Pulse(ctrl);
    return value;
  }
  uint16_t ReadPhy(uint8_t address, uint8_t number) {
    ShiftOut(0xFFFFFFFF, 32);
    ShiftOut(uint32_t{address} << 5 | 0x1800 | number, 14);
    return ShiftIn();
  }
  void WritePhy(uint8_t address, uint8_t number, uint16_t value) {
    ShiftOut(0xFFFFFFFF, 32);
    ShiftOut((uint32_t{address} << 7 | 0x5002 | uint32_t{number} << 2) << 16 | value, 32);
  }

  static constexpr uint32_t kMdio = 1u << 20;
  static constexpr uint32_t kMdc = 1u << 21;
  static constexpr uint32_t kMdioOut = 1u << 24;
  static constexpr uint32_t kMdcOut = 1u << 25;
  Lan& lan;
};

TEST(TaviPhySoftwareMdio, FramesReadTheIdentifierAndWrite) {
  Lan lan(R"({"device": "0x1902"})");
  SoftwareMdio mdio(lan);
  EXPECT_EQ(mdio.ReadPhy(1, 2), 0x0141);
  EXPECT_EQ(mdio.ReadPhy(1, 3), 0x0C20);
  mdio.WritePhy(1, 4, 0x0061);
  EXPECT_EQ(mdio.ReadPhy(1, 4), 0x0061);
  EXPECT_EQ(mdio.ReadPhy(2, 2), 0xFFFF) << "nobody at address 2";
  EXPECT_EQ(lan.Read(kMdic), 0u) << "no MDIC on the T104";
}

// The knobs, each through a machine file's faults.
TEST(TaviPhyKnobs, MdicStuckAndError) {
  Lan stuck(R"({"device": "0x1B20"})",
            R"([{"fault": "mdic_stuck", "hold_nanoseconds": 200000000}])");
  EXPECT_EQ(stuck.Mdic(1, 2, false) & kMdicReady, 0u) << "1,920 polls without ready";
  stuck.Advance(200 * kMillisecond);
  EXPECT_EQ(stuck.PhyRead(1, 2), 0x01F3) << "released";

  Lan error(R"({"device": "0x1B20", "ports": 2})", R"([{"fault": "mdic_error", "port": 0}])");
  EXPECT_EQ(error.Mdic(1, 2, false) & (kMdicReady | kMdicError), kMdicReady | kMdicError);
  error.Mdic(1, 4, true, 0x0021);
  EXPECT_EQ(error.PhyRead(1, 4, 1), 0x01E1) << "port 1 answers";
  EXPECT_EQ(error.model.HandleRead(*error.card.function(0), 0, kMdic, 4) & kMdicError, kMdicError);
}

// A page selection that does not take: the selects keep their page on the
// knob's port only, until it is let go.
TEST(TaviPhyKnobs, PageSelectDropped) {
  Lan lan(R"({"device": "0x1A30"})",
          R"([{"fault": "page_select_dropped", "port": 0, "hold_nanoseconds": 100000000}])");
  for (const uint8_t select : {22, 29}) {
    lan.PhyWrite(1, select, 1);
    EXPECT_EQ(lan.PhyRead(1, select), 0) << "register " << int{select};
    lan.PhyWrite(1, select, 1, 1);
    EXPECT_EQ(lan.PhyRead(1, select, 1), 1) << "port 1, register " << int{select};
  }
  lan.Advance(100 * kMillisecond);
  lan.PhyWrite(1, 22, 2);
  EXPECT_EQ(lan.PhyRead(1, 22), 2) << "let go";
}

TEST(TaviPhyKnobs, PhyAbsent) {
  Lan lan(R"({"device": "0x1B20"})",
          R"([{"fault": "phy_absent", "hold_nanoseconds": 500000000}])");
  lan.Advance(kMillisecond);
  EXPECT_EQ(lan.PhyRead(1, 2), 0xFFFF);
  EXPECT_EQ(lan.Read(kStatus) & 0x2u, 0u);
  lan.Advance(500 * kMillisecond);
  EXPECT_EQ(lan.PhyRead(1, 2), 0x01F3);
  EXPECT_EQ(lan.Read(kStatus) & 0x2u, 0x2u);
}

// A PHY on SMBus answers MDIC with the error bit and all ones until a
// LANPHYPC toggle powers it up afresh; CTRL_EXT bit 2 tells it is back.
TEST(TaviPhyKnobs, PhySmbusUntilLanPhyPcToggle) {
  Lan lan(R"({"device": "0x1C40"})", R"([{"fault": "phy_smbus"}])");
  const uint32_t mdic = lan.Mdic(1, 2, false);
  EXPECT_EQ(mdic & (kMdicReady | kMdicError | 0xFFFF), kMdicReady | kMdicError | 0xFFFF);
  lan.Write(kCtrlExt, lan.Read(kCtrlExt) | 0x4);
  lan.Write(kCtrl, (lan.Read(kCtrl) | 0x10000) & ~0x20000);
  EXPECT_EQ(lan.Read(kCtrlExt) & 0x4, 0u);
  EXPECT_EQ(lan.Mdic(1, 2, false) & 0xFFFF, 0xFFFFu) << "powered off";
  lan.Advance(kMillisecond);
  lan.Write(kCtrl, lan.Read(kCtrl) & ~0x30000);
  EXPECT_EQ(lan.Read(kCtrlExt) & 0x4, 0u);
  lan.Advance(10 * kMillisecond);
  EXPECT_EQ(lan.Read(kCtrlExt) & 0x4, 0x4u);
  EXPECT_EQ(lan.PhyRead(1, 2), 0x01F3);
}

// The PLL of a single-port part waits for PMCSR D3-D0 cycles.
TEST(TaviPhyKnobs, PllUnconfiguredUntilPmcsrCycles) {
  Lan lan(R"({"device": "0x1B50"})", R"([{"fault": "pll_unconfigured", "cycles": 2}])");
  hwxsim::PciFunction& function = *lan.card.function(0);
  const auto pll = [&] {
    lan.PhyWrite(1, 22, 0xFC);
    const uint16_t value = lan.PhyRead(1, 0x0E);
    lan.PhyWrite(1, 22, 0);
    return value;
  };
  EXPECT_EQ(pll(), 0x00FF);
  for (int cycle = 0; cycle < 2; ++cycle) {
    EXPECT_EQ(pll() & 0xFF, 0xFF) << cycle;
    function.ConfigWrite(0x44, 2, function.ConfigRead(0x44, 2) | 0x3);
    function.ConfigWrite(0x44, 2, function.ConfigRead(0x44, 2) & ~0x3u);
  }
  EXPECT_NE(pll() & 0xFF, 0xFF);
}

TEST(TaviPhySettings, BadSettingsAndKnobsAreRefused) {
  const auto refusal = [](const std::string& settings, const std::string& faults = "[]") {
    try {
      Lan lan(settings, faults);
    } catch (const hwxsim::MachineFileError& error) {
      return std::string(error.what());
    }
    return std::string("accepted");
  };
  EXPECT_THAT(refusal(R"({"device": "0x1B20", "ports": 1, "partner": [{}, {}]})"),
              HasSubstr("more PHYs or partners"));
  EXPECT_THAT(refusal(R"({"device": "0x1B20", "phy": [{"i2c": true, "address": 9}]})"),
              HasSubstr("a PHY on I2C is at address 1-7"));
  EXPECT_THAT(refusal(R"({"device": "0x1B20"})", R"([{"fault": "pll_unconfigured"}])"),
              HasSubstr("a T123 has no PLL that waits for configuring"));
  EXPECT_THAT(refusal(R"({"device": "0x1B20"})", R"([{"fault": "phy_smbus", "port": 4}])"),
              HasSubstr("port"));
  EXPECT_EQ(refusal(R"({"device": "0x1B20", "media": ["serdes", "sgmii", "copper"],
    "phy": [{}, {"id": "0x01410DD0", "i2c": true, "address": 3}]})"),
            "accepted");
}

// A server port's link mode: SerDes and SGMII ports have no PHY of the
// generation's, an SGMII port the one set (on I2C it answers no MDIC).
TEST(TaviPhySettings, MediaPerServerPort) {
  Lan lan(R"({"device": "0x1B20", "ports": 3, "media": ["serdes", "sgmii"],
    "phy": [{}, {"id": "0x01410DD0", "i2c": true, "address": 3}]})");
  lan.Advance(kMillisecond);
  EXPECT_EQ(lan.Mdic(1, 2, false, 0, 0) & 0xFFFF, 0xFFFFu);
  EXPECT_EQ(lan.Mdic(3, 2, false, 0, 1) & 0xFFFF, 0xFFFFu) << "on I2C, not MDIO";
  EXPECT_EQ(lan.PhyRead(1, 2, 2), 0x01F3) << "port 2 is copper";
  EXPECT_EQ(lan.Read(kStatus, 2) & 0x2u, 0x2u);
}

}  // namespace
}  // namespace taviphytest
