// What the generic diagnostics do on the 10/100 family's nodes: the IEEE
// copper test modes through the card's own PHY, the transmit-and-receive
// test through the family's slot, and the peer test between two cabled
// cards at 10 and 100 Mb/s.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diax/diax.h"
#include "diax/diaxcodes.h"
#include "diaxdiag.h"
#include "diaxhlpr.h"
#include "ieee.h"
#include "pelodiagtest.h"

namespace diax_pelo {

constexpr uint16_t kTestRegister = 17;
// The 10/100 PHY's test switches and speed bits in register 17.
constexpr uint16_t kTestBits = 0xD802;

class PeloGenericTest : public PeloNodeTest {
 protected:
  // The PHY's writes of register 17 since its log was cleared.
  std::vector<uint16_t> TestRegisterWrites(UINT32 card = 0) {
    std::vector<uint16_t> values;
    for (const hwxsim::MdioTimedWrite& write : model(card).phy().writes())
      if (write.number == kTestRegister) values.push_back(write.value);
    return values;
  }
};

TEST_F(PeloGenericTest, IeeeTestTypesSetTheTestBitsOfTheCardsPhyAndTheStopClearsThem) {
  OpenNodes({Card()});
  struct Case {
    UINT32 type;
    uint16_t written;  // from a register that reads 0 without link
  };
  const Case cases[] = {{10, 0xC800}, {12, 0x9800}, {13, 0x0800}, {1, 0x0002}, {6, 0x0000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    model().phy().ClearWrites();
    IEEE_TEST_PARAMETERS parameters{};
    EXPECT_EQ(IeeeSetupTest(node(), c.type, &parameters), HWX_STATUS_SUCCESS);
    EXPECT_EQ(TestRegisterWrites(), std::vector<uint16_t>{c.written});
    model().phy().ClearWrites();
    EXPECT_EQ(IeeeStopTest(node()), HWX_STATUS_SUCCESS);
    const std::vector<uint16_t> stop = TestRegisterWrites();
    ASSERT_EQ(stop.size(), 1u);
    EXPECT_EQ(stop[0] & kTestBits, 0);
  }
  model().phy().ClearWrites();
  IEEE_TEST_PARAMETERS parameters{};
  EXPECT_EQ(IeeeSetupTest(node(), 15, &parameters), DIAX_TEST_MODE_NOT_SUPPORTED);
  EXPECT_TRUE(TestRegisterWrites().empty());
}

TEST_F(PeloGenericTest, TheTransmitAndReceiveTestRunsOnTheFamilysSlot) {
  OpenNodes({Card()});
  PlugLoopback();
  DIAX_TXRX_PARAMETERS block = Block(20);
  block.PacketsToReceive = 20;
  block.PacketFormat = DIAX_DEFAULT_PACKET_FORMAT;
  EXPECT_EQ(DiaxTestTransmitAndReceive(node(), nullptr, nullptr, 0, 0, &stop_, block),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(node()->DiagsStats.PacketsReceived, 20u);
  EXPECT_EQ(model().transmitted().size(), 20u);
}

TEST_F(PeloGenericTest, ThePeerTestRunsThe10And100MegabitRowsBetweenTwoCabledCards) {
  OpenNodes({Card(), Card()});
  hwxsim::Connect(model(0).endpoint(), model(1).endpoint(), {}, machine_.clock());
  DIAX_TXRX_PARAMETERS block{};
  block.PacketSize = 1008;
  block.PacketFormat = DIAX_DEFAULT_PACKET_FORMAT;
  HwxEnableDebugPrint(DIAX_DEBUG_MASK_TEST);
  EXPECT_EQ(_DiaxGenericTestPeerSenderResponder(node(0), node(1), &block, &stop_),
            HWX_STATUS_SUCCESS);
  const std::string lines = Messages(DIAX_DEBUG_MASK_TEST);
  EXPECT_NE(lines.find("Link 10mbit entered for testing"), std::string::npos);
  EXPECT_NE(lines.find("Link 100mbit entered for testing"), std::string::npos);
  EXPECT_EQ(lines.find("gbit entered"), std::string::npos);
  EXPECT_EQ(node(0)->DiagsStats.PacketsSent, 5000u) << "the last row's frames";
}

}  // namespace diax_pelo
