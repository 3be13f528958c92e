// The 10/100 family's IPsec engine known-answer test on simulated 10/100
// cards opened as diagnostics nodes: the built-in data through the engine
// on both kinds of controller, the engine's presence and cipher set, the
// engine's faults and the checks that catch them, test data that is out of
// range or runs past its length, and the hand-over's block builder.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "diax/diax.h"
#include "diax/diaxcodes.h"
#include "hwxsim/cryptography.h"
#include "pelo/pelo_ipsec.h"
#include "pelotest.h"

namespace diax_pelo_ipsec {

using Bytes = std::vector<uint8_t>;
using hwxsim::FastEthernetConfig;
using hwxsim::FastEthernetModel;

// Progress and failure lines have separate mask bits, so Count can look for a text in one kind
// without matching the other.
constexpr UINT32 kTestProgress = 0x100000;
constexpr UINT32 kTestFailure = 0x900000;
constexpr HWX_OS_INIT_OPTIONS kWithDriver = {0, 0, 0};
// The image holds just the three address words and no checksum word; no test in this suite checks
// the EEPROM's sum.
const std::vector<UINT16> kMacWords = {0x1100, 0x3322, 0x5544};

// The first record of the built-in data: the description's length, the
// packet's length and its message after the 14-byte frame header.
constexpr size_t kDescriptionLength = 4;
// The field is two bytes long, low byte first, and 84 bytes lie between it and the end of the
// description's length field at 4.
constexpr size_t kPacketLength = 90;
// The length field takes bytes 90 and 91, so the packet starts at 92 and its message at 106.
constexpr size_t kMessage = 92 + 14;
// This is the length of the text that the first record's decryption must give back, "Now is the
// time for all " with its last space.
constexpr size_t kMessageBytes = 24;

// Two digits make one byte; an odd digit at the end is dropped, and an empty string gives no
// bytes.
Bytes Hex(const std::string& hex) {
  Bytes bytes;
  for (size_t at = 0; at + 1 < hex.size(); at += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(at, 2), nullptr, 16)));
  return bytes;
}
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }
// The default skips the 14-byte frame header. The packet must have at least that many bytes, or
// the range would start past its end.
Bytes After(const Bytes& packet, size_t from = 14) { return Bytes(packet.begin() + from, packet.end()); }

// A card of the revision with the maker's address in its EEPROM and an
// engine of the ciphers (3: triple DES too).
FastEthernetConfig Card(UINT8 revision, bool present = true, uint8_t ciphers = 3) {
  // Designated initializers must follow the order in which the structure declares its fields;
  // fields not named here keep their defaults.
  return {.revision = revision,
          .eepromImage = kMacWords,
          .ipsecPresent = present,
          .ipsecCiphers = ciphers};
}

// Open comes first and fills nodes_. Run and RunBuiltIn then mark the message log and start the
// engine test, after which Count sees the lines of that run, while Controls and ExpectRestored
// read the simulated card.
class PeloIpsecTest : public pelotest::PeloTest {
 protected:
  // The pointers in nodes_ come from this list, so they must not be used once it is freed.
  ~PeloIpsecTest() override { DiaxFreeAdapterList(&list_); }

  // One card per configuration (card i on bus 2 + i), each opened as a
  // node with transmit and receive resources.
  void Open(const std::vector<FastEthernetConfig>& configs) {
    Build(configs, kWithDriver);
    ASSERT_EQ(DiaxGenerateAdapterList(DIAX_SELECT_SUPPORTED, FALSE, &list_), HWX_STATUS_SUCCESS);
    for (UINT32 card = 0; card < configs.size(); ++card) {
      DIAX_ADAPTER_NODE* node = DiaxGetNthAdapter(list_, card);
      ASSERT_NE(node, nullptr);
      // Tests run nodes_[card] and then look at model(card), so both indexes must mean the same
      // card. An ASSERT here leaves Open but not the calling test, where nodes_.at would then
      // throw for the missing node.
      ASSERT_EQ(node->DeviceLocation.Pci.Bus, Location(card).Pci.Bus);
      ASSERT_EQ(DiaxInitializeAdapter(HWX_INIT_FLAG_TXRX | HWX_INIT_FLAG_EEPROM, node),
                HWX_STATUS_SUCCESS);
      nodes_.push_back(node);
    }
    HwxEnableDebugPrint(kTestProgress | kTestFailure);
    MarkMessages();
  }
  HWX_STATUS Run(UINT32 card, const Bytes& data) {
    MarkMessages();
    return _DiaxPeloTestIpSecurity(nodes_.at(card), data.data(), static_cast<UINT32>(data.size()));
  }
  HWX_STATUS RunBuiltIn(UINT32 card) {
    MarkMessages();
    // A null pointer with length 0 asks for the built-in data, which is chosen to suit the
    // controller.
    return _DiaxPeloTestIpSecurity(nodes_.at(card), nullptr, 0);
  }
  // How often the text stands in the lines written under mask since the
  // run began.
  size_t Count(const std::string& text, UINT32 mask = kTestProgress) {
    const std::string messages = Messages(mask);
    size_t count = 0;
    for (size_t at = messages.find(text); at != std::string::npos; at = messages.find(text, at + 1))
      ++count;
    return count;
  }
  // The configuration the test leaves: the default configure block, PHY
  // loopback off.
  void ExpectRestored(UINT32 card) {
    // A test that ended without putting its own configure block back would show in these two
    // bytes.
    EXPECT_EQ(model(card).configure()[10], 0x2B) << "default byte 10: no loopback";
    EXPECT_EQ(model(card).configure()[19], 0x80) << "default byte 19: duplex by pin";
    EXPECT_EQ(model(card).phy().Get(hwxsim::MdioDevice::kClause22, 0) & 0x4000, 0)
        << "PHY loopback off";
  }
  // The control words come in the order of the engine's passes, so comparing them checks the order
  // and the number of passes together.
  std::vector<uint16_t> Controls(UINT32 card) {
    std::vector<uint16_t> controls;
    for (const FastEthernetModel::IpsecRun& run : model(card).ipsecRuns())
      controls.push_back(run.control);
    return controls;
  }

  DIAX_ADAPTER_LIST list_ = nullptr;
  std::vector<DIAX_ADAPTER_NODE*> nodes_;
};

TEST_F(PeloIpsecTest, BuiltInDataPassesWithTheEnginesPublishedAnswersOnBothControllers) {
  const std::vector<UINT8> revisions = {12, 9};
  Open({Card(revisions[0]), Card(revisions[1])});
  for (UINT32 card = 0; card < revisions.size(); ++card) {
    SCOPED_TRACE(revisions[card]);
    ASSERT_EQ(RunBuiltIn(card), HWX_STATUS_SUCCESS) << Messages(kTestFailure);
    // Five records give seven engine passes: two ciphers at two passes each and three digests at
    // one.
    EXPECT_EQ(Count("Test PASSED."), 5u);
    // In the cipher records the encrypting pass has 0x400 set and the decrypting pass does not:
    // 0x400 then 0, and 0x401 then 1.
    EXPECT_EQ(Controls(card), (std::vector<uint16_t>{0x400, 0, 0x401, 1, 2, 3, 4}))
        << "each cipher encrypted then decrypted, each digest once";
    const std::vector<FastEthernetModel::IpsecRun>& runs = model(card).ipsecRuns();
    // The size is asserted because the lines below index up to runs[6].
    ASSERT_EQ(runs.size(), 7u);
    // A cipher's output is a whole frame, so its header is skipped. The digests below are compared
    // in full, at 16, 20 and 20 bytes.
    EXPECT_EQ(After(runs[0].output), Hex("E5C7CDDE872BF27C43E934008C389C0F683788499A7C05F6"));
    EXPECT_EQ(After(runs[1].output), Text("Now is the time for all "));
    EXPECT_EQ(After(runs[2].output), Hex("A826FD8CE53B855F"));
    // The odd spelling belongs to the test data and must stay as it is.
    EXPECT_EQ(After(runs[3].output), Text("The qufc"));
    EXPECT_EQ(runs[4].output, Hex("F96B697D7CB7938D525A2F31AAF161D0"));
    EXPECT_EQ(runs[5].output, Hex("A9993E364706816ABA3E25717850C26C9CD0D89D"));
    EXPECT_EQ(runs[6].output, Hex("EFFCDF6AE5EB2FA2D27416D5F184DF9C259A7C79"));
    EXPECT_EQ(model(card).registers().Peek(FastEthernetModel::kGeneralControl) & 0x04,
              revisions[card] == 9 ? 0x04u : 0u)
        << "only the revision-9 engine is switched on by the test";
    ExpectRestored(card);
  }
}

// An empty failure text marks a row that is expected to pass; the rows with a text must also end
// before the engine makes a pass.
TEST_F(PeloIpsecTest, PresenceAndRevisionDecideWhatRuns) {
  struct Case {
    const char* name;
    FastEthernetConfig config;
    HWX_STATUS expected;
    std::vector<uint16_t> controls;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"no engine", Card(12, false), DIAX_IPSEC_TEST_FAILED, {},
       "_DiaxPeloPerformIpSecurityTest: Security features are not available on this adapter."},
      {"revision 10 has no built-in data", Card(10), HWX_STATUS_NOT_IMPLEMENTED, {},
       "_DiaxPeloPerformIpSecurityTest: Invalid IPSec data."},
      {"no triple DES: its record is skipped", Card(12, true, 2), HWX_STATUS_SUCCESS,
       {0x400, 0, 2, 3, 4}, ""},
  };
  std::vector<FastEthernetConfig> configs;
  for (const Case& test : cases) configs.push_back(test.config);
  Open(configs);
  for (UINT32 card = 0; card < cases.size(); ++card) {
    const Case& test = cases[card];
    SCOPED_TRACE(test.name);
    EXPECT_EQ(RunBuiltIn(card), test.expected);
    // With cipher set 2 the words 0x401 and 1 are missing while the other records still run, and
    // the result remains a success.
    EXPECT_EQ(Controls(card), test.controls);
    if (!test.failure.empty()) {
      EXPECT_EQ(Count(test.failure, kTestFailure), 1u) << Messages(kTestFailure);
      // Configuring writes the function's name to the progress lines, so its absence shows that
      // the refusal came before the card was changed.
      EXPECT_EQ(Count("_DiaxPeloConfigureIpSecTest"), 0u) << "never configured for the test";
    }
  }
}

TEST_F(PeloIpsecTest, EachEngineFaultFailsItsCheckAndTheConfigurationIsRestored) {
  struct Case {
    const char* name;
    // A pointer to the model's setter lets one loop switch on a different fault for each row.
    void (FastEthernetModel::*knob)(bool);
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"silent", &FastEthernetModel::SetIpsecSilent, "Failed to send IPCB block."},
      {"bad status", &FastEthernetModel::SetIpsecBadStatus, "Authentication probably didn't work."},
      {"zero digest", &FastEthernetModel::SetIpsecZeroDigest, "Signature failed."},
      {"corrupt decrypt", &FastEthernetModel::SetIpsecCorruptDecrypt,
       "Decryption probably didn't work."},
  };
  // Every fault gets a fresh card of the same kind, so no fault carries over into the next row.
  Open(std::vector<FastEthernetConfig>(cases.size(), Card(12)));
  for (UINT32 card = 0; card < cases.size(); ++card) {
    SCOPED_TRACE(cases[card].name);
    (model(card).*cases[card].knob)(true);
    EXPECT_EQ(RunBuiltIn(card), DIAX_IPSEC_TEST_FAILED);
    EXPECT_EQ(Count(cases[card].failure, kTestFailure), 1u) << Messages(kTestFailure);
    // A silent engine stops at the first record, and a corrupt decryption fails that same record,
    // so neither counts a pass. The other two faults show at the first digest, after both cipher
    // records have passed.
    EXPECT_EQ(Count("Test PASSED."), card == 0 ? 0u : card == 3 ? 0u : 2u)
        << "the ciphers pass before a digest fails";
    ExpectRestored(card);
  }
}

TEST_F(PeloIpsecTest, AnEngineThatLeavesThePacketPlainFailsTheEncryptionCheck) {
  // Data for an engine that is on, run on a revision-9 controller whose
  // engine nobody switched on: its blocks complete and write nothing, and
  // a message of zeros reads back the same.
  Bytes data(PirskIPSecData.begin(), PirskIPSecData.end());
  // This clears bytes 106 to 129 of the copy, the first record's whole message, and leaves the
  // lengths around it valid.
  std::fill_n(data.begin() + kMessage, kMessageBytes, 0);
  Open({Card(9)});
  // The data is passed explicitly because the built-in choice for revision 9 would switch the
  // engine on.
  EXPECT_EQ(Run(0, data), DIAX_IPSEC_TEST_FAILED);
  EXPECT_EQ(Count("Encryption probably didn't work.", kTestFailure), 1u);
  // The blocks completed but the engine made no pass, so the failure comes from comparing the
  // packet and not from a timeout.
  EXPECT_TRUE(model().ipsecRuns().empty());
  ExpectRestored(0);
}

TEST_F(PeloIpsecTest, DataOutOfRangeOrRunningPastItsLengthEndsTheTestBeforeItsRecordIsHandedOver) {
  const Bytes builtIn(PirskIPSecData.begin(), PirskIPSecData.end());
  // Writes a 16-bit field low byte first into a fresh copy: 129 becomes 0x81, 0x00. The shared
  // original stays unchanged for the next row.
  const auto patched = [&builtIn](size_t at, uint16_t value) {
    Bytes data = builtIn;
    data[at] = static_cast<uint8_t>(value);
    data[at + 1] = static_cast<uint8_t>(value >> 8);
    return data;
  };
  struct Case {
    const char* name;
    Bytes data;
    HWX_STATUS expected;
    size_t runs;  // engine passes before the end
  };
  const std::vector<Case> cases = {
      {"packet length 0", patched(kPacketLength, 0), HWX_STATUS_INVALID_PARAMETER, 0},
      {"packet length 129", patched(kPacketLength, 129), HWX_STATUS_INVALID_PARAMETER, 0},
      {"a description of 83 bytes", patched(kDescriptionLength, 83),
       HWX_STATUS_INVALID_PARAMETER, 0},
      {"the third record runs past the data", Bytes(builtIn.begin(), builtIn.begin() + 500),
       HWX_STATUS_INVALID_PARAMETER, 4},
      {"the header itself is cut short (nothing configured)",
       Bytes(builtIn.begin(), builtIn.begin() + 3), HWX_STATUS_INVALID_PARAMETER, 0},
      {"no tests", patched(2, 0), HWX_STATUS_NOT_IMPLEMENTED, 0},
      {"an engine to switch on, not revision 9", patched(0, 0), HWX_STATUS_NOT_IMPLEMENTED, 0},
  };
  Open(std::vector<FastEthernetConfig>(cases.size(), Card(12)));
  for (UINT32 card = 0; card < cases.size(); ++card) {
    const Case& test = cases[card];
    SCOPED_TRACE(test.name);
    EXPECT_EQ(Run(card, test.data), test.expected);
    // The row cut at 500 bytes still makes 4 passes, two for each cipher record, before the third
    // record is refused. Records are therefore checked as they are reached, not all at the start.
    EXPECT_EQ(model(card).ipsecRuns().size(), test.runs);
    // The three-byte row ends before the card is configured, so there is no restored state to look
    // for.
    if (test.data.size() >= 4) ExpectRestored(card);
  }
}

TEST(PeloIpsecFrame, TheBuilderCopiesTheWholeBlockKeepingTheRingsLinkAndRefusesALongOne) {
  PELO_COMMAND_BLOCK block{};
  // The link and the first data byte are markers: the link must outlive both calls, and the data
  // byte must outlive the refused one.
  block.Header.Link = 0x12345678;
  block.u.Data[0] = 0xEE;
  std::array<UINT8, DIAX_PELO_IPCB_BYTES> prebuilt{};
  prebuilt.fill(0x5A);
  EXPECT_EQ(_DiaxPeloTransmitIpSecFrame(nullptr, &block, prebuilt.data(), 1519),
            HWX_STATUS_PACKET_TOO_LARGE);
  EXPECT_EQ(block.u.Data[0], 0xEE) << "nothing copied";
  EXPECT_EQ(_DiaxPeloTransmitIpSecFrame(nullptr, &block, prebuilt.data(), prebuilt.size()),
            HWX_STATUS_SUCCESS);
  // The prebuilt block has 0x5A in the link's place too, so the builder must keep the ring's value
  // while it copies the rest; otherwise the command ring would lose its chain.
  EXPECT_EQ(block.Header.Link, 0x12345678u);
  EXPECT_EQ(block.Header.Command, 0x5A5A);
  // The header takes the first 8 bytes, so the last byte copied is Data[size - 9]. The next one
  // still has the zero it was initialized with.
  EXPECT_EQ(block.u.Data[DIAX_PELO_IPCB_BYTES - 9], 0x5A);
  EXPECT_EQ(block.u.Data[DIAX_PELO_IPCB_BYTES - 8], 0) << "nothing past the data";
}

}  // namespace diax_pelo_ipsec
