/*
 * Sets up the simulated machine for the peer tests and makes the frames they compare against.
 * Build fills models_ and list_, and the other members rely on both: Cable, Station and
 * StoreBadFramesFrom reach a card through its model, while Open takes its node from the adapter
 * list. So Build comes first, and the destructor gives the list back.
 */
#include "peertest.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "hwxsim/t312traffic.h"
#include "module3/merx_phy.h"

namespace peertest {

// Port 1 of card 0 is 00:1F:3A:00:00:11, so no two ports of a test share an address.
Mac PortMac(UINT32 card, UINT32 port) {
  return {0x00, 0x1F, 0x3A, 0x00, static_cast<UINT8>(card), static_cast<UINT8>(0x10 + port)};
}

hwxsim::T312Config CardConfig(UINT32 card, const hwxsim::SfpModuleConfig& module) {
  hwxsim::T312Config config;
  config.modules = {module, module};
  // The ports' LAN core modules, which hold their addresses.
  config.nvm.assign(0x40, 0xFFFF);
  config.nvm[0x9] = 0x100;
  config.nvm[0xA] = 0x200;
  config.macs = {PortMac(card, 0), PortMac(card, 1)};
  return config;
}

std::vector<UINT8> CommandFrame(const Mac& destination, const Mac& source, UINT32 code,
                                const std::vector<UINT8>& data) {
  // The frame starts as zeros, so data shorter than its room leaves a zero tail; the data must fit
  // between byte 30 and the end.
  std::vector<UINT8> frame(sizeof(DIAX_COMMAND_PACKET));
  std::copy(destination.begin(), destination.end(), frame.begin());
  std::copy(source.begin(), source.end(), frame.begin() + 6);
  frame[12] = sizeof(DIAX_COMMAND_PACKET);
  // Twelve letters without the terminator fill bytes 14 to 25, which puts the code at 26.
  std::memcpy(frame.data() + 14, "DIAX COMMAND", 12);
  std::memcpy(frame.data() + 26, &code, sizeof(code));
  std::copy(data.begin(), data.end(), frame.begin() + 30);
  return frame;
}

std::vector<UINT8> TestFrame(const Mac& destination, const Mac& source, UINT8 seed) {
  std::vector<UINT8> frame(1008);
  std::copy(destination.begin(), destination.end(), frame.begin());
  std::copy(source.begin(), source.end(), frame.begin() + 6);
  frame[12] = 0x88;
  frame[13] = 0x87;
  std::memcpy(frame.data() + 18, "ADAPTER DIAGNOSTIC", 18);
  // The pattern follows the 18 letters at byte 18 and wraps at 256: with seed 1, byte 36 holds 37
  // and byte 255 holds 0. Frames with different seeds differ in each byte from here on.
  for (size_t index = 36; index < frame.size(); ++index)
    frame[index] = static_cast<UINT8>(seed + index);
  return frame;
}

PeerTest::~PeerTest() { DiaxFreeAdapterList(&list_); }

hwxsim::SfpModuleConfig SrModule(bool oneGigabit, bool tenGigabit) {
  hwxsim::SfpModuleConfig module;
  module.identification[0] = 3;                     // SFP
  if (tenGigabit) module.identification[3] = 0x10;  // 10GBASE-SR
  if (oneGigabit) module.identification[6] = 0x01;  // 1000BASE-SX
  // The constant holds the three maker bytes in its upper 24 bits, hence shifts of 24, 16 and 8;
  // its low byte is not used.
  module.identification[37] = MERX_SFF_VENDOR_OUI_VAREK >> 24;
  module.identification[38] = MERX_SFF_VENDOR_OUI_VAREK >> 16 & 0xFF;
  module.identification[39] = MERX_SFF_VENDOR_OUI_VAREK >> 8 & 0xFF;
  return module;
}

void PeerTest::Build(UINT32 cards, const std::vector<hwxsim::SfpModuleConfig>& modules) {
  for (UINT32 card = 0; card < cards; ++card) {
    const hwxsim::SfpModuleConfig module =
        card < modules.size() ? modules[card] : hwxsim::SfpModuleConfig{};
    hwxsim::Card& added =
        hwxsim::AddT312Card(machine_, "nic" + std::to_string(card),
                            {0, static_cast<uint8_t>(3 + card), 0, 0}, CardConfig(card, module));
    // Cards are added in order, so the index in models_ is the card number.
    models_.push_back(&added.model<hwxsim::T312Model>());
  }
  machine_.kernelDriver().Install();
  ASSERT_EQ(HwxInitializeOsEx({0, 0, 0}), HWX_STATUS_SUCCESS);
  ASSERT_EQ(DiaxGenerateAdapterList(DIAX_SELECT_SUPPORTED, FALSE, &list_), HWX_STATUS_SUCCESS);
}

DIAX_ADAPTER_NODE* PeerTest::Open(UINT32 card, UINT32 port) {
  // With two ports a card, listed card by card, port 0 of card 1 is entry 2.
  DIAX_ADAPTER_NODE* node = DiaxGetNthAdapter(list_, 2 * card + port);
  // An ASSERT can't be used in a function that returns a value, so the failure is recorded here
  // and the caller checks for null.
  EXPECT_NE(node, nullptr);
  if (node == nullptr) return nullptr;
  const HWX_STATUS status = DiaxInitializeAdapter(HWX_INIT_FLAG_TXRX, node);
  EXPECT_EQ(status, HWX_STATUS_SUCCESS);
  return status == HWX_STATUS_SUCCESS ? node : nullptr;
}

void PeerTest::Cable(UINT32 card, UINT32 port, UINT32 otherCard, UINT32 otherPort) {
  model(card).Connect(static_cast<uint8_t>(port), model(otherCard),
                      static_cast<uint8_t>(otherPort));
}

hwxsim::Station& PeerTest::Station(UINT32 card, UINT32 port) {
  return model(card).AttachStation(static_cast<uint8_t>(port), {.address = kStation});
}

void PeerTest::StoreBadFramesFrom(uint64_t time) {
  // The change waits for the virtual clock, so it lands after register writes made earlier;
  // reading the register first keeps its other bits.
  machine_.clock().Schedule(time, [this] {
    hwxsim::RegisterFile& registers = model(0).registers(0);
    registers.Poke(hwxsim::t312::kFilterControl,
                   registers.Peek(hwxsim::t312::kFilterControl) | hwxsim::t312::kStoreBadPackets);
  });
}

std::vector<std::string> PeerTest::Lines(UINT32 mask, const std::string& text) {
  std::istringstream messages(Messages(mask));
  std::vector<std::string> lines;
  // The newline is dropped from each line, so callers compare whole lines without it.
  for (std::string line; std::getline(messages, line);)
    if (line.find(text) != std::string::npos) lines.push_back(line);
  return lines;
}

}  // namespace peertest
