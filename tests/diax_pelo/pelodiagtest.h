// The machine of the 10/100 diagnostics tests: simulated 10/100 cards, each
// opened as a diagnostics node for traffic with the kernel support driver.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diax/diax.h"
#include "hwxsim/fastethernet.h"
#include "hwxsim/ports.h"
#include "module1/pelo_regs.h"
#include "pelotest.h"

namespace diax_pelo {

using hwxsim::FastEthernetModel;

constexpr UINT32 kTxRx = HWX_INIT_FLAG_TXRX | HWX_INIT_FLAG_EEPROM;
constexpr uint16_t kChipsetDevice = 0x0F20;
constexpr UINT32 kSpecialPhy = 0x00154061;

// A 64-word EEPROM holding a MAC address and word 10, its words summing to
// 0xBABA with the last.
inline std::vector<uint16_t> Eeprom(uint16_t word10 = 0) {
  std::vector<uint16_t> words(64, 0);
  words[0] = 0x1100;
  words[1] = 0x3322;
  words[2] = 0x5544;
  words[10] = word10;
  uint16_t sum = 0;
  for (size_t index = 0; index + 1 < words.size(); ++index)
    sum = static_cast<uint16_t>(sum + words[index]);
  words.back() = static_cast<uint16_t>(0xBABA - sum);
  return words;
}

// A stand-alone controller of revision 8 with that EEPROM.
inline hwxsim::FastEthernetConfig Card() {
  hwxsim::FastEthernetConfig config;
  config.eepromImage = Eeprom();
  return config;
}

// Verified test frames of 1,008 bytes with payload pattern 1.
inline DIAX_TXRX_PARAMETERS Block(UINT64 frames = 4) {
  DIAX_TXRX_PARAMETERS block{};
  block.PacketsToSend = frames;
  block.PacketSize = 1008;
  block.PacketFormat = 0xFFFFFFFFFF020001;
  block.VerifyReceiveData = TRUE;
  block.PacketVerifyPercentage = 100;
  return block;
}

inline DIAX_EXTERNAL_LOOPBACK_REQUEST Request(UINT32 at10, UINT32 at100) {
  DIAX_EXTERNAL_LOOPBACK_REQUEST request{};
  request.Packets10Mb = at10;
  request.Packets100Mb = at100;
  return request;
}

// The periodic callback's context: it raises the stop flag at its last
// call once the test's frames run.
struct StopAfterCalls {
  DIAX_ADAPTER_NODE* node;
  DIAX_STOP_FLAG* stop;
  UINT32 left;
};
inline void StopWhenDue(void* context) {
  auto* stopAfter = static_cast<StopAfterCalls*>(context);
  if (stopAfter->node->TestStatus != 0 && stopAfter->left > 0 && --stopAfter->left == 0)
    *stopAfter->stop = 1;
}

class PeloNodeTest : public pelotest::PeloTest {
 protected:
  ~PeloNodeTest() override {
    for (FastEthernetModel* card : models_) hwxsim::PullCable(card->endpoint());
    DiaxFreeAdapterList(&list_);
  }

  // One card per configuration, each opened as a node with the flags.
  void OpenNodes(const std::vector<hwxsim::FastEthernetConfig>& configs, UINT32 flags = kTxRx) {
    Build(configs, {0, 0, 0});
    ASSERT_EQ(DiaxGenerateAdapterList(DIAX_SELECT_SUPPORTED, FALSE, &list_), HWX_STATUS_SUCCESS);
    for (UINT32 index = 0; index < configs.size(); ++index) {
      DIAX_ADAPTER_NODE* node = DiaxGetNthAdapter(list_, index);
      ASSERT_NE(node, nullptr);
      ASSERT_EQ(DiaxInitializeAdapter(flags, node), HWX_STATUS_SUCCESS);
      nodes_.push_back(node);
    }
  }
  DIAX_ADAPTER_NODE* node(UINT32 index = 0) { return nodes_.at(index); }
  // A loopback plug in the card's port, the link up behind it.
  void PlugLoopback(UINT32 card = 0) {
    hwxsim::Plug(model(card).endpoint(), machine_.clock());
    machine_.clock().Advance(FastEthernetModel::kLinkUpNanoseconds);
  }
  void DropFrame(UINT64 nth, UINT32 card = 0) {
    model(card).endpoint().receiveFaults().Add(
        {.action = hwxsim::FrameFaults::Fault::Action::kDrop,
         .frames = {hwxsim::FrameSelection::Kind::kNth, nth}});
  }
  HWX_STATUS MacLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS block = Block()) {
    return DiaxTestMacLoopback(node, nullptr, 0, nullptr, &stop_, block);
  }
  UINT16 Phy(uint16_t number, UINT32 card = 0) {
    return model(card).phy().Get(hwxsim::MdioDevice::kClause22, number);
  }
  // The card's self-tests (PORT with an address OR 1) since the log was
  // cleared.
  size_t SelfTests(UINT32 card) {
    size_t count = 0;
    const std::string name = "lan" + std::to_string(card);
    for (const hwxsim::Operation& write : machine_.log().Select("mmio-write", name))
      if (write.address == PELO_PORT && (write.value & 0xF) == 1) ++count;
    return count;
  }

  DIAX_ADAPTER_LIST list_ = nullptr;
  std::vector<DIAX_ADAPTER_NODE*> nodes_;
  DIAX_STOP_FLAG stop_ = 0;
};

}  // namespace diax_pelo
