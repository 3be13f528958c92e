// The simulated 10/100 controller's IPsec engine: its ciphers and digests
// against published vectors, IPsec command blocks run by the command unit
// with the packet inline or behind a buffer descriptor, the engine's switch
// and cipher set, and its fault knobs.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hwxsim/cryptography.h"
#include "hwxsim/fastethernet.h"
#include "hwxsim/machine.h"
#include "hwxsim/machinefile.h"
#include "hwxsim/memory.h"

namespace fastethernet_ipsec_test {

using hwxsim::FastEthernetConfig;
using hwxsim::FastEthernetModel;
using Bytes = std::vector<uint8_t>;

// Takes two digits at a time with no separators. An odd digit at the end is dropped, and a pair
// that does not start with a hex digit makes stoi throw.
Bytes Hex(std::string_view hex) {
  Bytes bytes;
  for (size_t at = 0; at + 1 < hex.size(); at += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(at, 2)), nullptr, 16)));
  return bytes;
}
// The view's length leaves out the terminating zero, so only the characters themselves are
// ciphered or digested.
Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }
// Turns a digest array of either size into a vector, so that the comparison with Hex() covers the
// length too.
template <size_t N>
Bytes Of(const std::array<uint8_t, N>& digest) {
  return Bytes(digest.begin(), digest.end());
}

TEST(Cryptography, CiphersMatchThePublishedVectorsAndDecryptBack) {
  struct Case {
    const char* name;
    Bytes key, iv, plain, cipher;
  };
  // The key's length alone tells DES from triple DES: 8 bytes or 24. An IV of zeros makes the
  // first block the plain cipher of the text, because CBC's XOR then changes nothing.
  const std::vector<Case> cases = {
      {"DES, one block", Hex("133457799BBCDFF1"), Bytes(8, 0), Hex("0123456789ABCDEF"),
       Hex("85E813540F0AB405")},
      {"DES-CBC", Hex("0123456789ABCDEF"), Hex("1234567890ABCDEF"),
       Text("Now is the time for all "),
       Hex("E5C7CDDE872BF27C43E934008C389C0F683788499A7C05F6")},
      {"triple DES", Hex("0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123"), Bytes(8, 0),
       Text("The qufc"), Hex("A826FD8CE53B855F")},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::span<const uint8_t, 8> iv(test.iv.data(), 8);
    EXPECT_EQ(hwxsim::crypto::DesCbc(test.key, iv, test.plain, true), test.cipher);
    EXPECT_EQ(hwxsim::crypto::DesCbc(test.key, iv, test.cipher, false), test.plain);
  }
  // A last partial block stays as it is.
  const Bytes key = Hex("0123456789ABCDEF"), iv(8, 0);
  // Of the 10 bytes the first 8 make a block, and the last two, "ab", come out unencrypted.
  const Bytes out = hwxsim::crypto::DesCbc(key, std::span<const uint8_t, 8>(iv.data(), 8),
                                           Text("12345678ab"), true);
  EXPECT_EQ(Bytes(out.end() - 2, out.end()), Text("ab"));
}

TEST(Cryptography, DigestsMatchThePublishedVectors) {
  using hwxsim::crypto::HmacSha1;
  using hwxsim::crypto::Md5;
  using hwxsim::crypto::Sha1;
  EXPECT_EQ(Of(Md5({})), Hex("D41D8CD98F00B204E9800998ECF8427E"));
  EXPECT_EQ(Of(Md5(Text("abc"))), Hex("900150983CD24FB0D6963F7D28E17F72"));
  EXPECT_EQ(Of(Md5(Text("message digest"))), Hex("F96B697D7CB7938D525A2F31AAF161D0"));
  EXPECT_EQ(Of(Sha1(Text("abc"))), Hex("A9993E364706816ABA3E25717850C26C9CD0D89D"));
  // The message is 56 bytes. With the 0x80 byte and the 8-byte length that makes 65, one more than
  // a block of 64.
  EXPECT_EQ(Of(Sha1(Text("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"))),
            Hex("84983E441C3BD26EBAAE4AA1F95129E5E54670F1"))
      << "two blocks once padded";
  EXPECT_EQ(Of(HmacSha1(Bytes(20, 0x0B), Text("Hi There"))),
            Hex("B617318655057264E28BC0B6FB378C8EF146BE00"));
  EXPECT_EQ(Of(HmacSha1(Text("Jefe"), Text("what do ya want for nothing?"))),
            Hex("EFFCDF6AE5EB2FA2D27416D5F184DF9C259A7C79"));
  // The 80-byte key is longer than the 64-byte block.
  EXPECT_EQ(Of(HmacSha1(Bytes(80, 0xAA),
                        Text("Test Using Larger Than Block-Size Key - Hash Key First"))),
            Hex("AA4AE5E15272D00E95705637CE8A3B55ED402112"))
      << "a key longer than a block is hashed first";
}

// Where the test puts things in host memory.
constexpr uint64_t kRam = 0x200000;
// The areas are 4 KB apart, and the digest stands 128 bytes after the result, so an output packet
// must not be longer than that.
constexpr uint64_t kBlock = kRam;
constexpr uint64_t kRecord = kRam + 0x1000;
constexpr uint64_t kResult = kRam + 0x2000;
constexpr uint64_t kDigest = kResult + 128;
constexpr uint64_t kOutside = kRam + 0x3000;  // a packet behind a buffer descriptor
// The direction bit of the control word. The low three bits choose the algorithm: 0 DES, 1 triple
// DES, 2 MD5, 3 SHA-1 and 4 HMAC-SHA-1.
constexpr uint16_t kEncrypt = 0x0400;

// One IPsec operation: the packet (after a 14-byte frame header, where both
// offsets point), the algorithm and direction, the key material.
struct Operation {
  uint16_t control;
  Bytes message;
  Bytes key;
  // Stored right after the key in the record; digests leave it empty.
  Bytes iv = {};
  bool inlinePacket = true;
};

struct IpsecCard {
  // Either constructor ends with the same members, whether the machine is built here or loaded
  // from a file. RAM is added last, as the tests' areas need it in both cases.
  explicit IpsecCard(const FastEthernetConfig& config)
      : owned(std::make_unique<hwxsim::Machine>()),
        machine(*owned),
        card(hwxsim::AddFastEthernetCard(machine, "lan", {.bus = 2}, config)),
        model(card.model<FastEthernetModel>()),
        ram(machine.memory().AddRam(kRam, 0x4000)) {}
  // The card "lan" of a machine file.
  explicit IpsecCard(const std::string& machineFile)
      : owned(hwxsim::LoadMachine(machineFile, "lan.json")),
        machine(*owned),
        card(*machine.FindCard("lan")),
        model(card.model<FastEthernetModel>()),
        ram(machine.memory().AddRam(kRam, 0x4000)) {}

  void Put(uint64_t at, std::span<const uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), ram.begin() + static_cast<ptrdiff_t>(at - kRam));
  }
  void Put16(uint64_t at, uint16_t value) {
    Put(at, std::array{static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
  }
  void Put32(uint64_t at, uint32_t value) {
    Put16(at, static_cast<uint16_t>(value));
    Put16(at + 2, static_cast<uint16_t>(value >> 16));
  }
  // Returns a copy, so the bytes stay valid when the next Run() wipes the RAM.
  Bytes Get(uint64_t at, size_t bytes) const {
    const auto from = ram.begin() + static_cast<ptrdiff_t>(at - kRam);
    return Bytes(from, from + static_cast<ptrdiff_t>(bytes));
  }
  void Control(uint8_t value) {
    model.HandleWrite(*card.function(0), FastEthernetModel::kRegisterBar,
                      FastEthernetModel::kGeneralControl, 1, value);
  }

  // Builds the block and the record and starts the command unit on it; the
  // packet as the engine sees it.
  Bytes Run(const Operation& op) {
    // Wipes the results of the run before. Otherwise an old digest or status could pass for a new
    // one when the engine writes nothing.
    std::fill(ram.begin(), ram.end(), 0);
    // Two 6-byte addresses and the type 0x0800 make the 14 bytes that both offsets skip.
    Bytes packet = Hex("0200000000010200000000020800");
    packet.insert(packet.end(), op.message.begin(), op.message.end());
    const auto length = static_cast<uint16_t>(packet.size());
    Put16(kBlock + 2, 0x8005);  // IPsec, end of list
    if (op.inlinePacket) {
      // All ones in the descriptor field marks an inline packet, which then starts at offset 32 of
      // the block.
      Put32(kBlock + 8, 0xFFFFFFFF);
      Put16(kBlock + 12, length);
      Put(kBlock + 32, packet);
    } else {
      // The descriptor sits in the same page as the block, at offset 160, and holds the packet's
      // address and length. Byte 15 of the block gives the number of descriptors, one.
      Put32(kBlock + 8, static_cast<uint32_t>(kBlock + 160));
      ram[kBlock + 15 - kRam] = 1;
      Put32(kBlock + 160, static_cast<uint32_t>(kOutside));
      Put16(kBlock + 164, length);
      Put(kOutside, packet);
    }
    // Bytes 22 and 23 are the two offsets, both pointing just past the frame header.
    ram[kBlock + 22 - kRam] = 14;
    ram[kBlock + 23 - kRam] = 14;
    Put32(kBlock + 24, static_cast<uint32_t>(kRecord));
    // The length covers the 16 bytes of fixed fields and the key but not the IV: 24 for DES and 40
    // for triple DES.
    Put16(kBlock + 28, static_cast<uint16_t>(16 + op.key.size()));
    Put16(kRecord, op.control);
    Put32(kRecord + 8, static_cast<uint32_t>(kResult));
    Put32(kRecord + 12, static_cast<uint32_t>(kDigest));
    Put(kRecord + 16, op.key);
    Put(kRecord + 16 + op.key.size(), op.iv);
    // The block's address must be in the general pointer before the command byte 0x10 starts the
    // unit. The tests read the results right after this call, without advancing the clock.
    model.HandleWrite(*card.function(0), FastEthernetModel::kRegisterBar,
                      FastEthernetModel::kGeneralPointer, 4, static_cast<uint32_t>(kBlock));
    model.HandleWrite(*card.function(0), FastEthernetModel::kRegisterBar, 2, 1, 0x10);
    return packet;
  }
  uint16_t BlockStatus() const {
    const Bytes status = Get(kBlock, 2);
    return static_cast<uint16_t>(status[0] | status[1] << 8);
  }
  // The engine's own status byte follows the space for the longest digest, the 20 bytes of SHA-1.
  // A good run leaves 9 there.
  uint8_t EngineStatus() const { return Get(kDigest + 20, 1)[0]; }

  // The references below are bound in this order, each from the one before it, so owned must stay
  // first.
  std::unique_ptr<hwxsim::Machine> owned;
  hwxsim::Machine& machine;
  hwxsim::Card& card;
  FastEthernetModel& model;
  std::span<uint8_t> ram;
};

// Revision 12 has the engine on from the start, while revision 9 needs the switch in general
// control. Cipher setting 3 allows both DES and triple DES; 2 leaves out triple DES.
const FastEthernetConfig kAllCiphers = {.revision = 12, .ipsecPresent = true, .ipsecCiphers = 3};

const Bytes kDesKey = Hex("0123456789ABCDEF");
const Bytes kDesIv = Hex("1234567890ABCDEF");
const Bytes kTripleKey = Hex("0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123");

TEST(FastEthernetIpsec, CommandBlocksEncryptDecryptAndDigestAsPublished) {
  struct Case {
    const char* name;
    Operation op;
    Bytes expected;  // what follows the frame header, or the digest
  };
  const std::vector<Case> cases = {
      {"DES encrypt, inline",
       {kEncrypt, Text("Now is the time for all "), kDesKey, kDesIv},
       Hex("E5C7CDDE872BF27C43E934008C389C0F683788499A7C05F6")},
      {"DES encrypt, behind a descriptor",
       {kEncrypt, Text("Now is the time for all "), kDesKey, kDesIv, false},
       Hex("E5C7CDDE872BF27C43E934008C389C0F683788499A7C05F6")},
      {"DES decrypt",
       {0, Hex("E5C7CDDE872BF27C43E934008C389C0F683788499A7C05F6"), kDesKey, kDesIv},
       Text("Now is the time for all ")},
      {"triple DES encrypt", {kEncrypt | 1, Text("The qufc"), kTripleKey, Bytes(8, 0)},
       Hex("A826FD8CE53B855F")},
      {"MD5", {2, Text("message digest"), {}}, Hex("F96B697D7CB7938D525A2F31AAF161D0")},
      {"SHA-1", {3, Text("abc"), {}, {}, false}, Hex("A9993E364706816ABA3E25717850C26C9CD0D89D")},
      {"HMAC-SHA-1", {4, Text("what do ya want for nothing?"), Text("Jefe")},
       Hex("EFFCDF6AE5EB2FA2D27416D5F184DF9C259A7C79")},
  };
  // One card serves all the cases, since Run() clears the RAM and starts the command unit afresh
  // each time.
  IpsecCard lan(kAllCiphers);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const Bytes packet = lan.Run(test.op);
    EXPECT_EQ(lan.BlockStatus(), 0xA000);
    EXPECT_EQ(lan.EngineStatus(), 9);
    // Algorithms 0 and 1 are ciphers and write a whole packet to the result area; the others write
    // only a digest.
    if ((test.op.control & 7) < 2) {
      const Bytes written = lan.Get(kResult, packet.size());
      EXPECT_EQ(Bytes(written.begin(), written.begin() + 14),
                Bytes(packet.begin(), packet.begin() + 14))
          << "the frame header stays as it was";
      EXPECT_EQ(Bytes(written.begin() + 14, written.end()), test.expected);
    } else {
      EXPECT_EQ(lan.Get(kDigest, test.expected.size()), test.expected);
    }
    // Calling back() on an empty list is undefined, so the test has to stop here if nothing was
    // recorded.
    ASSERT_FALSE(lan.model.ipsecRuns().empty());
    EXPECT_EQ(lan.model.ipsecRuns().back().control, test.op.control);
  }
}

TEST(FastEthernetIpsec, TheEngineRunsOnlyWhenPresentSwitchedOnAndAbleToDoTheCipher) {
  const Operation des = {kEncrypt, Text("Now is the time for all "), kDesKey, kDesIv};
  const Operation triple = {kEncrypt | 1, Text("The qufc"), kTripleKey, Bytes(8, 0)};
  {
    SCOPED_TRACE("revision 9: off until general control bit 2");
    IpsecCard lan({.revision = 9, .ipsecPresent = true, .ipsecCiphers = 3});
    lan.Run(des);
    EXPECT_EQ(lan.BlockStatus(), 0xA000) << "completed as a NOP";
    // The 0 is what Run() put there, so the engine has not written its status.
    EXPECT_EQ(lan.EngineStatus(), 0);
    EXPECT_TRUE(lan.model.ipsecRuns().empty());
    // 0x04 is bit 2 of general control, the engine's switch on this revision.
    lan.Control(0x04);
    lan.Run(des);
    EXPECT_EQ(lan.EngineStatus(), 9);
  }
  {
    SCOPED_TRACE("no engine");
    IpsecCard lan({.revision = 12});
    lan.Run(des);
    EXPECT_EQ(lan.BlockStatus(), 0xA000);
    EXPECT_TRUE(lan.model.ipsecRuns().empty());
  }
  {
    SCOPED_TRACE("no triple DES");
    IpsecCard lan({.revision = 12, .ipsecPresent = true, .ipsecCiphers = 2});
    lan.Run(triple);
    EXPECT_EQ(lan.BlockStatus(), 0xA000);
    EXPECT_EQ(lan.EngineStatus(), 0);
    // An engine that lacks the cipher still records the run, with no output, while one that is
    // absent or switched off records nothing.
    ASSERT_EQ(lan.model.ipsecRuns().size(), 1u);
    EXPECT_TRUE(lan.model.ipsecRuns()[0].output.empty());
    lan.Run(des);
    EXPECT_EQ(lan.EngineStatus(), 9) << "DES all the same";
  }
}

TEST(FastEthernetIpsec, FaultKnobsSpoilWhatTheEngineWrites) {
  const Operation decrypt = {0, Hex("E5C7CDDE872BF27C43E934008C389C0F683788499A7C05F6"), kDesKey,
                             kDesIv};
  const Operation md5 = {2, Text("message digest"), {}};
  IpsecCard lan(kAllCiphers);

  lan.model.SetIpsecCorruptDecrypt(true);
  lan.Run(decrypt);
  const Bytes plain = lan.Get(kResult + 14, 24);
  // Only the first byte is spoiled, and the other 23 must come out right.
  EXPECT_NE(plain[0], 'N');
  EXPECT_EQ(Bytes(plain.begin() + 1, plain.end()), Text("ow is the time for all "));
  lan.Run({kEncrypt, Text("Now is the time for all "), kDesKey, kDesIv});
  EXPECT_EQ(lan.Get(kResult + 14, 8), Hex("E5C7CDDE872BF27C")) << "encryption unharmed";
  // Each knob is turned off again before the next, so that every check sees a single fault.
  lan.model.SetIpsecCorruptDecrypt(false);

  lan.model.SetIpsecZeroDigest(true);
  lan.Run(md5);
  EXPECT_EQ(lan.Get(kDigest, 16), Bytes(16, 0));
  // The digest area was already zero from Run(), so it is the status 9 that shows the engine ran.
  EXPECT_EQ(lan.EngineStatus(), 9);
  lan.model.SetIpsecZeroDigest(false);

  lan.model.SetIpsecBadStatus(true);
  lan.Run(md5);
  EXPECT_EQ(lan.Get(kDigest, 16), Hex("F96B697D7CB7938D525A2F31AAF161D0"));
  EXPECT_NE(lan.EngineStatus(), 9);
  lan.model.SetIpsecBadStatus(false);

  // Comes last because it leaves the command unit active on a block that does not complete.
  lan.model.SetIpsecSilent(true);
  lan.Run(md5);
  EXPECT_EQ(lan.BlockStatus(), 0) << "never completes";
  EXPECT_EQ(lan.model.HandleRead(*lan.card.function(0), FastEthernetModel::kRegisterBar, 0, 1) &
                0xC0u,
            0x80u)
      << "the command unit stays active";
  EXPECT_EQ(lan.Get(kDigest, 20), Bytes(20, 0));
}

TEST(FastEthernetIpsec, MachineFilesSetTheEngineAndItsFaults) {
  // One block is enough here, as the fault changes the first byte.
  const Operation decrypt = {0, Hex("E5C7CDDE872BF27C"), kDesKey, kDesIv};
  const Operation md5 = {2, Text("message digest"), {}};
  struct Case {
    const char* fault;
    Operation op;
    uint64_t at;     // where the spoiled output shows
    Bytes expected;  // what stands there
  };
  // The spoiled byte is 'N' with all its bits flipped: 0x4E becomes 0xB1. The escape ends before
  // the 'o', which is not a hex digit.
  const std::vector<Case> cases = {
      {"ipsec_silent", md5, kBlock, {0, 0}},
      {"ipsec_bad_status", md5, kDigest + 20, {1}},
      {"ipsec_zero_digest", md5, kDigest, Bytes(16, 0)},
      {"ipsec_corrupt_decrypt", decrypt, kResult + 14, Text("\xB1ow is t")},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.fault);
    // The raw string is cut in two so that the fault's name can be put between the quotes.
    IpsecCard lan(std::string(R"({"cards": [{"name": "lan", "model": "fast-ethernet",
        "location": "0000:02:00", "settings": {"revision": 12, "ipsec": {"ciphers": 3}},
        "faults": [{"fault": ")") + test.fault + R"("}]}]})");
    lan.Run(test.op);
    EXPECT_EQ(lan.Get(test.at, test.expected.size()), test.expected);
  }
}

}  // namespace fastethernet_ipsec_test
