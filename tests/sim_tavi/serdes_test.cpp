// The simulated 1G controllers' fibre and SerDes side: a fibre partner
// bringing the link up through TXCW and RXCW and through the PCS, the
// signal in CTRL bit 19, the server ports' link modes and the "media"
// setting, the Leskar, mPHY and 8-bit control windows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hwxsim/machine.h"
#include "hwxsim/machinefile.h"
#include "hwxsim/tavi.h"
#include "hwxsim/taviserdes.h"

// The suites share one translation unit: this file's names keep to their
// own namespace.
namespace {
namespace serdes_test {

using hwxsim::TaviConfig;
using hwxsim::TaviFibrePartner;
using hwxsim::TaviMedia;
using hwxsim::TaviModel;
using hwxsim::TaviSerdes;
using ::testing::HasSubstr;

constexpr uint64_t kCtrl = TaviModel::kCtrl;
constexpr uint64_t kStatus = TaviModel::kStatus;
constexpr uint64_t kCtrlExt = TaviModel::kCtrlExt;
constexpr uint64_t kTxcw = TaviSerdes::kTxcw;
constexpr uint64_t kRxcw = TaviSerdes::kRxcw;
constexpr uint64_t kPcsConfiguration = TaviSerdes::kPcsConfiguration;
constexpr uint64_t kPcsLinkControl = TaviSerdes::kPcsLinkControl;
constexpr uint64_t kPcsLinkStatus = TaviSerdes::kPcsLinkStatus;
constexpr uint64_t kPcsPartnerAbility = TaviSerdes::kPcsPartnerAbility;

// While this CTRL bit is set, the fibre side shows neither sync nor link.
constexpr uint32_t kLinkReset = 1u << 3;
constexpr uint32_t kSetLinkUp = 1u << 6;
constexpr uint32_t kSignal = 1u << 19;
constexpr uint32_t kStatusUp = 1u << 1;
// A full link shows bits 0, 1 and 7 together, 0x83; kStatusUp is bit 1 alone, for checks that ask
// just whether the link is up.
constexpr uint32_t kStatusLink = 1u << 0 | 1u << 1 | 1u << 7;
// In RXCW, bit 30 says that the partner's signal is in sync and bit 29 that its configuration
// words arrive; the word itself is in the low 16 bits.
constexpr uint32_t kSynchronised = 1u << 30;
constexpr uint32_t kConfigWords = 1u << 29;
// Two bits hold the mode: 0 copper, 1 1000BASE-KX, 2 SGMII, 3 SerDes.
constexpr uint32_t kLinkModeMask = 3u << 22;
// Bit 16 turns negotiation on and stays set; bit 17 restarts it and clears itself.
constexpr uint32_t kLctlAutonegotiation = 1u << 16 | 1u << 17;
// These bits force the link settings without negotiation, but the link still needs CTRL's set link
// up.
constexpr uint32_t kLctlForced = 1u << 2 | 1u << 3 | 1u << 4 | 1u << 7;
constexpr uint32_t kLstsLink = 1u << 0 | 1u << 2 | 1u << 3;
constexpr uint32_t kLstsNegotiated = 1u << 16;

struct Card {
  explicit Card(const TaviConfig& config)
      : card(hwxsim::AddTaviCard(machine, "nic", {.bus = 3}, config)),
        model(card.model<TaviModel>()) {}
  explicit Card(uint16_t device) : Card(TaviConfig{.device = device}) {}

  uint32_t Read(uint64_t offset) { return model.HandleRead(*card.function(port), 0, offset, 4); }
  void Write(uint64_t offset, uint32_t value) {
    model.HandleWrite(*card.function(port), 0, offset, 4, value);
  }
  // The clock takes nanoseconds, so 1000 here is 1,000,000 there, one millisecond.
  void Wait(uint64_t microseconds) { machine.clock().Advance(microseconds * 1000); }
  // The fibre set-up: the flow-control word committed to TXCW, link reset
  // cleared, a millisecond's wait.
  void SetUpFibre(uint32_t txcw = 0x800001A0) {
    // TXCW goes first, so the word is in place when link reset is cleared and negotiation starts.
    // Bit 31 of the default asks for negotiation; the low bits, 0x01A0, are the word offered.
    Write(kTxcw, txcw);
    Write(kCtrl, Read(kCtrl) & ~kLinkReset);
    Wait(1000);
  }
  // Fields a test leaves out take the struct's defaults, so an empty partner is the ordinary one
  // again.
  void SetPartner(const TaviFibrePartner& partner) { model.serdes().SetPartner(port, partner); }

  // This must stay declared ahead of card and model: members are built in order of declaration,
  // the card is added to a finished machine, and the model is taken from the card.
  hwxsim::Machine machine;
  hwxsim::Card& card;
  TaviModel& model;
  // The port that Read, Write and SetPartner act on; a test changes it between calls to move to
  // another port.
  uint8_t port = 0;
};

constexpr uint16_t kT101Fibre = 0x1909;
constexpr uint16_t kT104Fibre = 0x1903;
constexpr uint16_t kT111Serdes = 0x1A06;

TEST(TaviSerdes, FibrePartnerNegotiatesTheLinkUpThroughTxcwAndRxcw) {
  Card nic(kT101Fibre);
  // Link reset is held first, to show that the default partner alone brings up neither sync nor
  // link.
  nic.Write(kCtrl, kLinkReset);
  EXPECT_EQ(nic.Read(kRxcw), 0u);
  EXPECT_EQ(nic.Read(kStatus) & kStatusUp, 0u);

  nic.SetUpFibre();
  EXPECT_EQ(nic.Read(kRxcw), kSynchronised | kConfigWords | 0x01A0);
  EXPECT_EQ(nic.Read(kStatus) & kStatusLink, kStatusLink);
  // The PCS registers tell of the same link as RXCW and STATUS, though nothing was written to the
  // PCS here.
  EXPECT_EQ(nic.Read(kPcsLinkStatus), kLstsLink | kLstsNegotiated);
  EXPECT_EQ(nic.Read(kPcsPartnerAbility), 0x01A0u);
  EXPECT_NE(nic.Read(kCtrl) & kSignal, 0u);

  // The partner's light goes: no sync, no link, no signal.
  nic.SetPartner({.signal = false});
  EXPECT_EQ(nic.Read(kRxcw), 0u);
  EXPECT_EQ(nic.Read(kStatus) & kStatusLink, 0u);
  EXPECT_EQ(nic.Read(kCtrl) & kSignal, 0u);
}

TEST(TaviSerdes, NegotiationTakesThePartnersTimeFromTheRestart) {
  Card nic(kT111Serdes);
  nic.SetPartner({.autonegotiationNanoseconds = 5000000});
  nic.SetUpFibre();
  EXPECT_EQ(nic.Read(kStatus) & kStatusUp, 0u);
  EXPECT_EQ(nic.Read(kPcsLinkStatus), 0u);
  // SetUpFibre has already waited 1 ms after clearing link reset; these 4 ms complete the
  // partner's 5.
  nic.Wait(4000);
  EXPECT_EQ(nic.Read(kStatus) & kStatusUp, kStatusUp);
  EXPECT_EQ(nic.Read(kPcsLinkStatus), kLstsLink | kLstsNegotiated);

  // A SerDes port has no optics: CTRL bit 19 is the host's.
  EXPECT_EQ(nic.Read(kCtrl) & kSignal, 0u);
}

TEST(TaviSerdes, AnInvalidSymbolBurstShowsInTheNextSynchronisedReads) {
  constexpr uint32_t kInvalid = 1u << 27;
  Card nic(kT111Serdes);
  nic.SetUpFibre();
  // The count is in reads of RXCW, not in time: two reads show the bit and the third is clean. An
  // extra read put between these lines would use up one of them.
  nic.model.serdes().SendInvalidSymbols(0, 2);
  EXPECT_EQ(nic.Read(kRxcw), kSynchronised | kConfigWords | kInvalid | 0x01A0);
  EXPECT_EQ(nic.Read(kRxcw) & kInvalid, kInvalid);
  EXPECT_EQ(nic.Read(kRxcw) & kInvalid, 0u) << "the burst is over";

  // Reads without sync do not use the burst up.
  nic.model.serdes().SendInvalidSymbols(0, 1);
  // With the signal gone RXCW reads 0 and the one pending symbol is kept, to show up once the
  // partner is back.
  nic.SetPartner({.signal = false});
  EXPECT_EQ(nic.Read(kRxcw), 0u);
  nic.SetPartner({});
  EXPECT_EQ(nic.Read(kRxcw) & kInvalid, kInvalid);
}

TEST(TaviSerdes, SilentPartnerNeedsTheLinkForced) {
  Card nic(kT101Fibre);
  nic.SetPartner({.negotiates = false});
  nic.SetUpFibre();
  // The partner's light gives sync, but no configuration words come, so bit 29 and the low bits
  // stay 0 and negotiation cannot finish.
  EXPECT_EQ(nic.Read(kRxcw), kSynchronised);
  EXPECT_EQ(nic.Read(kStatus) & kStatusUp, 0u);

  // The library's forcing: auto-negotiation off, set link up, full duplex.
  nic.Write(kTxcw, 0x000001A0);
  nic.Write(kCtrl, nic.Read(kCtrl) | kSetLinkUp | 1);
  EXPECT_EQ(nic.Read(kStatus) & kStatusLink, kStatusLink);
  // The link is up without the negotiated bit, and the partner's ability stays 0, since no word
  // was ever received.
  EXPECT_EQ(nic.Read(kPcsLinkStatus), kLstsLink);
  EXPECT_EQ(nic.Read(kPcsPartnerAbility), 0u);
}

TEST(TaviSerdes, CtrlBit19IsLossOfSignalOnT104AndT105) {
  Card nic(kT104Fibre);
  EXPECT_EQ(nic.Read(kCtrl) & kSignal, 0u);
  // The sense is the reverse of the T101's: here the bit is set when the light is gone and clear
  // while it is there.
  nic.SetPartner({.signal = false});
  EXPECT_EQ(nic.Read(kCtrl) & kSignal, kSignal);
  nic.Write(kCtrl, 0);  // the host cannot clear it
  EXPECT_EQ(nic.Read(kCtrl) & kSignal, kSignal);

  // A copper port's bit 19 and link are not the fibre side's (its PHY has
  // no partner here).
  Card copper(TaviConfig{.device = 0x1902, .partner = {{.present = false}}});
  // On copper, bit 19 is an ordinary bit that keeps what the host writes.
  copper.Write(kCtrl, kSignal);
  EXPECT_EQ(copper.Read(kCtrl) & kSignal, kSignal);
  copper.SetUpFibre();
  EXPECT_EQ(copper.Read(kRxcw), 0u);
  EXPECT_EQ(copper.Read(kStatus) & kStatusUp, 0u);
}

TaviConfig ServerCard(uint16_t device, std::vector<TaviMedia> media) {
  // One medium for each port, starting at port 0.
  return TaviConfig{.device = device, .media = std::move(media)};
}

TEST(TaviSerdes, ServerSerdesPortNegotiatesThroughThePcs) {
  Card nic(ServerCard(0x1B30, {TaviMedia::kCopper, TaviMedia::kSerdes}));
  nic.port = 1;
  EXPECT_EQ(nic.Read(kCtrlExt) & kLinkModeMask, 3u << 22);
  nic.Write(kCtrl, nic.Read(kCtrl) | kSetLinkUp);
  // No clock step follows: with the default partner the negotiated link shows at the next read.
  nic.Write(kPcsLinkControl, kLctlAutonegotiation);
  EXPECT_EQ(nic.Read(kPcsLinkControl), 1u << 16);  // the restart clears itself
  EXPECT_EQ(nic.Read(kPcsLinkStatus), kLstsLink | kLstsNegotiated);
  EXPECT_EQ(nic.Read(kPcsPartnerAbility), 0x01A0u);
  EXPECT_EQ(nic.Read(kStatus) & kStatusLink, kStatusLink);

  // The cage powered down, or the PCS off: no link.
  nic.Write(kCtrlExt, nic.Read(kCtrlExt) | 1u << 7);
  // The partner and the PCS settings are unchanged, so CTRL_EXT bit 7 alone takes the link down;
  // clearing it again keeps the PCS check below from passing on its account.
  EXPECT_EQ(nic.Read(kPcsLinkStatus), 0u);
  nic.Write(kCtrlExt, nic.Read(kCtrlExt) & ~(1u << 7));
  nic.Write(kPcsConfiguration, 0);
  EXPECT_EQ(nic.Read(kStatus) & kStatusUp, 0u);
  // Bit 3 switches the PCS back on; the forced link below could not come up without it.
  nic.Write(kPcsConfiguration, 1u << 3);

  // Forced, without negotiation: up with set link up.
  nic.SetPartner({.negotiates = false});
  // Negotiation is still on from above, and a partner that does not negotiate leaves it without a
  // link.
  EXPECT_EQ(nic.Read(kPcsLinkStatus), 0u);
  nic.Write(kPcsLinkControl, kLctlForced);
  EXPECT_EQ(nic.Read(kPcsLinkStatus), kLstsLink);
  nic.Write(kCtrl, nic.Read(kCtrl) & ~kSetLinkUp);
  EXPECT_EQ(nic.Read(kPcsLinkStatus), 0u);
  // The force-link bit with its forced value.
  nic.Write(kPcsLinkControl, 1u << 5 | 1u << 0);
  EXPECT_EQ(nic.Read(kPcsLinkStatus), kLstsLink);

  // Port 0 is copper: its PCS and link are not the fibre side's, until its
  // link mode becomes 1000BASE-KX.
  nic.port = 0;
  nic.Write(kCtrl, kSetLinkUp);
  nic.Write(kPcsLinkControl, kLctlForced);
  EXPECT_EQ(nic.Read(kPcsLinkStatus), 0u);
  EXPECT_EQ(nic.Read(kStatus) & kStatusUp, 0u);
  // Copper is mode 0, so setting bit 22 makes it mode 1. The settings written while the port was
  // copper were kept and give a link at once.
  nic.Write(kCtrlExt, nic.Read(kCtrlExt) | 1u << 22);
  EXPECT_EQ(nic.Read(kPcsLinkStatus), kLstsLink);
  EXPECT_EQ(nic.Read(kStatus) & kStatusLink, kStatusLink);
}

std::string Refusal(const std::string& settings) {
  try {
    hwxsim::LoadMachine(R"({"cards": [{"name": "lan", "model": "tavi",
        "location": "0000:05:00", "settings": )" +
                            settings + "}]}",
                        "gigabit.json");
  } catch (const hwxsim::MachineFileError& error) {
    return error.what();
  }
  // An accepted file returns this word, so a test that expects a refusal fails with a readable
  // text. Exceptions other than MachineFileError are not caught.
  return "accepted";
}

TEST(TaviSerdes, MediaSettingGivesEachServerPortsLinkMode) {
  const std::unique_ptr<hwxsim::Machine> machine = hwxsim::LoadMachine(
      R"({"cards": [{"name": "lan", "model": "tavi", "location": "0000:05:00",
          "settings": {"device": "0x1B20",
                       "media": ["copper", "sgmii", "serdes", "1000base-kx"]}}]})",
      "gigabit.json");
  hwxsim::Card& card = *machine->cards().front();
  TaviModel& model = card.model<TaviModel>();
  // The modes expected for ports 0 to 3, in the order of the media list: copper 0, sgmii 2, serdes
  // 3 and 1000base-kx 1.
  const uint32_t modes[] = {0, 2, 3, 1};
  for (uint8_t port = 0; port < 4; ++port)
    EXPECT_EQ(model.HandleRead(*card.function(port), 0, kCtrlExt, 4) & kLinkModeMask,
              modes[port] << 22);

  EXPECT_THAT(Refusal(R"({"device": "0x1A00", "media": ["serdes"]})"),
              HasSubstr("a T111 takes its media from its device ID"));
  // The 0x1B00 card has two ports, so a third medium has no port to go to.
  EXPECT_THAT(Refusal(R"({"device": "0x1B00", "media": ["copper", "copper", "serdes"]})"),
              HasSubstr("3 media for 2 ports"));
  EXPECT_THAT(Refusal(R"({"device": "0x1B00", "media": ["fibre"]})"),
              HasSubstr("\"fibre\" is not a medium"));
}

TEST(TaviSerdes, LeskarWindowWritesAndReadsTheInterconnectsRegisters) {
  for (const uint16_t device : {uint16_t{0x1C00}, uint16_t{0x1A30}}) {
    SCOPED_TRACE(device);
    Card nic(device);
    // The register number starts at bit 16 and the data is in the low 16 bits: this puts 0x003F
    // into register 9.
    nic.Write(TaviSerdes::kLeskar, 9u << 16 | 0x003F);
    nic.Write(TaviSerdes::kLeskar, 4u << 16 | 0xFFFF);
    // Bit 21 makes it a read. Register 4 was written in between, so getting 0x003F back shows that
    // the window looks up register 9 and does not repeat its last data.
    nic.Write(TaviSerdes::kLeskar, 9u << 16 | 1u << 21);
    EXPECT_EQ(nic.Read(TaviSerdes::kLeskar) & 0xFFFF, 0x003Fu);
    EXPECT_EQ(nic.model.serdes().leskar(0, 4), 0xFFFF);
  }
}

TEST(TaviSerdes, MphyWindowNeedsAccessEnabled) {
  Card nic(0x1B40);  // t125
  constexpr uint64_t kControl = TaviSerdes::kMphyControl;
  constexpr uint64_t kData = TaviSerdes::kMphyData;
  ASSERT_EQ(nic.Read(kControl), 0x80000000u);
  nic.Write(kData, 0x1234);  // access disabled: dropped
  nic.Write(kControl, 0x80000000 | 1u << 30);
  // Both bit 31, access disabled, and bit 30, access enabled, were written; bit 30 wins and bit 31
  // reads 0. The mask also checks that bit 16 is clear.
  EXPECT_EQ(nic.Read(kControl) & 0xC0010000, 1u << 30);
  nic.Write(kControl, 1u << 30 | 0x0015);
  nic.Write(kData, 0x13061A20);
  nic.Write(kControl, 0x80000000);
  // With access disabled the data register reads 0, though the value is still stored, as the
  // model's own view shows next.
  EXPECT_EQ(nic.Read(kData), 0u);
  EXPECT_EQ(nic.model.serdes().mphy(0, 0x15), 0x13061A20u);

  // The write that disabled access carried no register number, so 0x15 has to be given again along
  // with the enable bit.
  nic.Write(kControl, 1u << 30 | 0x0015);
  EXPECT_EQ(nic.Read(kData), 0x13061A20u);
}

TEST(TaviSerdes, EightBitControlWindowsStoreTheByteAndShowReady) {
  Card nic(0x1B00);  // T121
  for (const uint64_t window : {0x0024, 0x5B44, 0x5B48, 0x5B4C}) {
    SCOPED_TRACE(window);
    // The address goes in bits 8 and up and the byte in the low 8 bits, which makes 0x1B23; the
    // read returns the same with bit 31, ready, set.
    nic.Write(window, 0x1B << 8 | 0x23);
    EXPECT_EQ(nic.Read(window), 0x80001B23u);
    EXPECT_EQ(nic.model.serdes().window(0, window, 0x1B), 0x23);
  }
  Card later(0x1B20);  // T123: only 0x0024
  // On this card 0x5B44 is no window: it gives back the value as written, without the ready bit.
  later.Write(0x5B44, 0x0100);
  EXPECT_EQ(later.Read(0x5B44), 0x0100u);
}

}  // namespace serdes_test
}  // namespace
