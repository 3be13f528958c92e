// The build-and-validate operations: each kind's rules against its
// neighbours, the rules that hold with validation off, and the special
// write rules (options, IPv6 extensions, AH over IPv6, SCTP chunks, RPC and
// NFS packing).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "diax/diaxcodes.h"
#include "diaxpacket_builder.h"
#include "diaxpacket_headers.h"
#include "diaxpacket_order.h"
#include "packettest.h"

namespace packettest::write {
namespace {

// Success is written as a plain 0 in the case tables below, so a row's status is either 0 or one
// of these three answers.
constexpr HWX_STATUS kFailed = DIAX_PACKET_FAILED_VALIDATION;
constexpr HWX_STATUS kInvalid = DIAX_HEADER_TYPE_INVALID;
// The case names and test names that speak of an answer of 1 mean this status. It marks requests
// turned down apart from the rule checks, such as a null argument, an 802.3 length above 1500 or a
// length beyond the record.
constexpr HWX_STATUS kOne = HWX_STATUS_INVALID_PARAMETER;

// Looks up the operation by the HeaderType stored in a record, so a test chooses the function
// under test simply by which kind it adds. Write calls the result directly, so a kind used in a
// case table needs its row here first.
DIAX_BUILD_AND_VALIDATE OperationOf(UINT32 kind) {
  const struct {
    UINT32 kind;
    DIAX_BUILD_AND_VALIDATE operation;
  } operations[] = {
      {3, _DiaxBuildAndValidateEthIIHeader},
      {4, _DiaxBuildAndValidateEth8023SnapHeader},
      {25, _DiaxBuildAndValidateVLanTaggedEthIIHeader},
      {26, _DiaxBuildAndValidateVLanTaggedEthSnapHeader},
      {27, _DiaxBuildAndValidatePtpV2MessageHeader},
      {29, _DiaxBuildAndValidateEth8023RawHeader},
      {30, _DiaxBuildAndValidateEth8023LlcHeader},
      {31, _DiaxBuildAndValidateIpV4Header},
      {32, _DiaxBuildAndValidateIpV6Header},
      {33, _DiaxBuildAndValidateIpSecAhHeader},
      {34, _DiaxBuildAndValidateIpSecEspHeader},
      {35, _DiaxBuildAndValidateIcmpV4EchoHeader},
      {36, _DiaxBuildAndValidateTcpHeader},
      {37, _DiaxBuildAndValidateUdpHeader},
      {38, _DiaxBuildAndValidateSctpHeader},
      {39, _DiaxBuildAndValidateNfsV4WriteRequestHeader},
      {40, _DiaxBuildAndValidateNfsV4ReadResponseHeader},
      {41, _DiaxBuildAndValidateSiaHeader},
      {42, _DiaxBuildAndValidateCtsL2Header},
      {43, _DiaxBuildAndValidateCtsL3Header},
      {53, _DiaxBuildAndValidateGreHeader},
      {54, _DiaxBuildAndValidateVxlanHeader},
  };
  for (const auto& row : operations)
    if (row.kind == kind) return row.operation;
  // ADD_FAILURE marks the test as failed but does not leave the function, which is why a return
  // still follows.
  ADD_FAILURE() << "no operation for kind " << kind;
  return nullptr;
}

// What one operation did to a frame: its answer and the bytes it wrote at
// offset 10 (the frame is filled with 0xEE first).
struct Written {
  HWX_STATUS status;
  // Empty when the operation left the offset where it was, which is what the tests expect of a
  // refusal.
  Bytes bytes;
  UINT32 frameLength;  // as the context holds it afterwards
};

// Starting above 0 shows that an operation writes at the offset it is given and not at the front
// of the frame. It also makes a frame length differ from a header length: 72 bytes written end at
// 82.
constexpr UINT32 kStart = 10;

// Runs the operation for one record on a new frame and a new context, so nothing but the node's
// own records carries over from one call to the next. The operation moves the offset past what it
// wrote, and the bytes between kStart and that offset are the result. In the case tables an
// ipVersion of 0 stands for no IP header written yet, and 4 or 6 for the one already in front.
Written Write(PacketNode& node, UINT32 index, UINT8 ipVersion = 0) {
  std::vector<UINT8> frame(4096, 0xEE);
  UINT32 offset = kStart;
  DIAX_HEADER_WRITE_CONTEXT context = node.Context(ipVersion);
  const HWX_STATUS status = OperationOf(node.record(index).HeaderType)(
      &node.record(index), frame.data(), &offset, &context);
  // Looks at the single byte just behind the output. When nothing was written the offset is still
  // kStart, and the same check then covers the first byte a header would have taken.
  EXPECT_EQ(frame[offset], 0xEE) << "nothing beyond what was written";
  return {status, Bytes(frame.begin() + kStart, frame.begin() + offset), context.FrameLength};
}

// An ICMP echo header built by hand (DiaxAddProtocol has no entry for it).
void AddIcmp(PacketNode& node) {
  // Records are numbered in the order they are added, so the count before the build is the index
  // of the new one.
  const UINT32 index = _DiaxGetNumberOfProtocolHeadersAdded(&node.store());
  _DiaxBuildDefaultIcmpV4EchoHeader(node.get(), &node.record(index), index);
}

using Tweak = std::function<void(PacketNode&)>;
// The offset counts bytes from the start of the record's header. Records keep their words in host
// order, so a value is given as it reads: 0xFF11 at offset 8 of an IPv4 header is a TTL of 255 and
// protocol 17, UDP.
void SetHost16At(PacketNode& node, UINT32 index, UINT32 offset, UINT16 value) {
  diax::SetHost16(node.record(index).Header + offset, value);
}

// A record's neighbours are the next lower index, which it carries, and the next higher, which
// carries it. Most rows come in pairs that differ in one thing, so that a refusal can be put down
// to a single rule.
TEST(ValidationTest, EachKindAgainstItsNeighbours) {
  const struct {
    const char* name;
    // With {31, 3} the IPv4 header is record 0 and the Ethernet II header around it is record 1,
    // so index 1 writes the Ethernet header and index 0 what it carries.
    std::vector<UINT32> kinds;  // innermost first
    UINT32 index;               // the record written
    // Changes the built header before it is written. In the VLAN tag word the low 12 bits are the
    // VLAN number, so 0xE000 | 4094 is VLAN 4094 with priority 7 and passes, while 0 and 4095 are
    // refused. In the TCP word at offset 12 the top four bits give the header length in 4-byte
    // units and the low bits the flags: 0x5002 is 20 bytes with SYN, 0x5003 adds FIN, and 0x6000
    // claims 24 bytes although no options are there.
    Tweak tweak;
    // Needed by the kinds that must follow an IP header: AH, ESP and CTS layer-3 are refused with
    // 0 and pass with the version given in their rows.
    UINT8 ipVersion;
    HWX_STATUS status;
  } cases[] = {
      {"Ethernet II alone carries 0x8888", {3}, 0, nullptr, 0, 0},
      {"Ethernet II alone with 0x0800",
       {3},
       0,
       [](PacketNode& n) { SetHost16At(n, 0, 12, 0x0800); },
       0,
       0},
      {"Ethernet II over IPv4 carries 0x0800", {31, 3}, 1, nullptr, 0, 0},
      {"Ethernet II over TCP carries 0x8888", {36, 3}, 1, nullptr, 0, kFailed},
      {"Ethernet II with 0x88F7 above PTP", {27, 3}, 1, nullptr, 0, 0},
      {"SNAP alone", {4}, 0, nullptr, 0, 0},
      {"SNAP over IPv6", {32, 4}, 1, nullptr, 0, 0},
      {"SNAP over UDP", {37, 4}, 1, nullptr, 0, kFailed},
      {"VLAN tag control 0",
       {31, 25},
       1,
       [](PacketNode& n) { SetHost16At(n, 1, 14, 0); },
       0,
       kFailed},
      {"VLAN tag control 4095",
       {31, 25},
       1,
       [](PacketNode& n) { SetHost16At(n, 1, 14, 4095); },
       0,
       kFailed},
      {"VLAN tag control 1", {31, 25}, 1, nullptr, 0, 0},
      {"VLAN tag control 4094 with a priority",
       {31, 25},
       1,
       [](PacketNode& n) { SetHost16At(n, 1, 14, 0xE000 | 4094); },
       0,
       0},
      {"VLAN Ethernet II alone with 0x8888", {25}, 0, nullptr, 0, 0},
      {"VLAN Ethernet II over PTP", {27, 25}, 1, nullptr, 0, kFailed},
      {"VLAN SNAP over IPv4", {31, 26}, 1, nullptr, 0, 0},
      {"VLAN SNAP over TCP", {36, 26}, 1, nullptr, 0, kFailed},
      {"VLAN SNAP with VLAN 0",
       {31, 26},
       1,
       [](PacketNode& n) { SetHost16At(n, 1, 14, 0); },
       0,
       kFailed},
      {"VLAN SNAP length 1501 answers 1 before the rest",
       {36, 26},
       1,
       [](PacketNode& n) { SetHost16At(n, 1, 16, 1501); },
       0,
       kOne},
      {"802.3 raw length 1500", {29}, 0, [](PacketNode& n) { SetHost16At(n, 0, 12, 1500); }, 0, 0},
      {"802.3 raw length 1501",
       {29},
       0,
       [](PacketNode& n) { SetHost16At(n, 0, 12, 1501); },
       0,
       kOne},
      {"PTP alone", {27}, 0, nullptr, 0, kFailed},
      {"PTP under Ethernet II", {27, 3}, 0, nullptr, 0, 0},
      {"IPv4 over TCP", {36, 31}, 1, nullptr, 0, 0},
      {"IPv4 with checksum 0x1234",
       {36, 31},
       1,
       [](PacketNode& n) { SetHost16At(n, 1, 10, 0x1234); },
       0,
       kFailed},
      {"IPv4 naming UDP over TCP",
       {36, 31},
       1,
       [](PacketNode& n) { SetHost16At(n, 1, 8, 0xFF11); },
       0,
       kFailed},
      {"IPv4 of TOS 1",
       {36, 31},
       1,
       [](PacketNode& n) { SetHost16At(n, 1, 0, 0x4501); },
       0,
       kFailed},
      {"IPv4 of total length 19",
       {36, 31},
       1,
       [](PacketNode& n) { SetHost16At(n, 1, 2, 19); },
       0,
       kFailed},
      {"IPv4 over an unknown kind names 253", {29, 31}, 1, nullptr, 0, 0},
      {"IPv6 over UDP", {37, 32}, 1, nullptr, 0, 0},
      {"IPv6 of version 4",
       {37, 32},
       1,
       [](PacketNode& n) { n.record(1).Header[3] = 0x40; },
       0,
       kFailed},
      {"IPv6 naming 99",
       {37, 32},
       1,
       [](PacketNode& n) { n.record(1).Header[6] = 99; },
       0,
       kFailed},
      {"IPv6 naming a routing header",
       {37, 32},
       1,
       [](PacketNode& n) { n.record(1).Header[6] = 43; },
       0,
       0},
      {"AH before any IP header", {36, 33}, 1, nullptr, 0, kOne},
      {"AH behind IPv6", {36, 33}, 1, nullptr, 6, 0},
      {"ESP before any IP header", {36, 34}, 1, nullptr, 0, kOne},
      {"ESP behind IPv4", {36, 34}, 1, nullptr, 4, 0},
      {"TCP alone", {36}, 0, nullptr, 0, 0},
      {"TCP under IPv4", {36, 31}, 0, nullptr, 0, 0},
      {"TCP under CTS layer-3", {36, 43}, 0, nullptr, 0, 0},
      {"TCP under UDP", {36, 37}, 0, nullptr, 0, kFailed},
      {"TCP with SYN", {36}, 0, [](PacketNode& n) { SetHost16At(n, 0, 12, 0x5002); }, 0, 0},
      {"TCP with SYN and FIN",
       {36},
       0,
       [](PacketNode& n) { SetHost16At(n, 0, 12, 0x5003); },
       0,
       kFailed},
      {"TCP with a reserved bit",
       {36},
       0,
       [](PacketNode& n) { SetHost16At(n, 0, 12, 0x5040); },
       0,
       kFailed},
      {"TCP with a checksum", {36}, 0, [](PacketNode& n) { SetHost16At(n, 0, 16, 1); }, 0, kFailed},
      {"TCP of data offset 6 without options",
       {36},
       0,
       [](PacketNode& n) { SetHost16At(n, 0, 12, 0x6000); },
       0,
       kFailed},
      {"UDP under ESP", {37, 34}, 0, nullptr, 0, 0},
      {"UDP under Ethernet II", {37, 3}, 0, nullptr, 0, kFailed},
      {"UDP with a checksum", {37}, 0, [](PacketNode& n) { SetHost16At(n, 0, 6, 1); }, 0, kFailed},
      {"SCTP alone", {38}, 0, nullptr, 0, 0},
      {"SCTP under AH", {38, 33}, 0, nullptr, 0, 0},
      {"SCTP under VLAN Ethernet II", {38, 25}, 0, nullptr, 0, kFailed},
      {"GRE without key, of protocol 0x6558",
       {53},
       0,
       [](PacketNode& n) { SetHost16At(n, 0, 0, 0); },
       0,
       0},
      {"GRE with key, of protocol 0x0800",
       {53},
       0,
       [](PacketNode& n) { SetHost16At(n, 0, 2, 0x0800); },
       0,
       0},
      {"GRE of neither",
       {53},
       0,
       [](PacketNode& n) {
         // Both words have to change to get a refusal. The two rows above show that dropping the
         // key passes with protocol 0x6558, and that protocol 0x0800 passes with the key; only
         // 0x0800 without the key breaks the rule.
         SetHost16At(n, 0, 0, 0);
         SetHost16At(n, 0, 2, 0x0800);
       },
       0,
       kFailed},
      {"VXLAN without its flag",
       {54},
       0,
       [](PacketNode& n) { n.record(0).Header[0] = 0; },
       0,
       kFailed},
      {"CTS layer-3 before any IP header", {36, 43}, 1, nullptr, 0, kInvalid},
      {"CTS layer-3 behind IPv4", {36, 43}, 1, nullptr, 4, 0},
      {"CTS layer-2 over IPv4", {31, 42}, 1, nullptr, 0, 0},
      {"CTS layer-2 over TCP", {36, 42}, 1, nullptr, 0, kInvalid},
      {"SIA over TCP: its type word", {36, 41}, 1, nullptr, 0, 0},
      {"NFS WRITE request unchecked while validating",
       {39},
       0,
       [](PacketNode& n) { diax::SetHost32(n.record(0).Header + 8, 7); },
       0,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PacketNode node;
    for (UINT32 kind : c.kinds) node.Add({kind});
    // Tweaks run once all headers are in place, because they address records by index and must
    // overwrite what the build stored.
    if (c.tweak) c.tweak(node);
    const Written written = Write(node, c.index, c.ipVersion);
    EXPECT_EQ(written.status, c.status);
    // A refusal has to leave the offset alone as well as return its status, so no half-written
    // header can be left in the frame.
    EXPECT_EQ(written.bytes.size(), c.status == 0 ? node.record(c.index).HeaderLength : 0u)
        << "written whole, or nothing";
  }
}

// ICMP echo is stricter than TCP, UDP or SCTP, which may be written with no header around them. It
// must be of type 8, an echo request, and the next record must be IPv4.
TEST(ValidationTest, IcmpEchoNeedsIpv4AroundIt) {
  const struct {
    const char* name;
    bool underIpV4;
    UINT8 type;
    HWX_STATUS status;
  } cases[] = {
      {"under IPv4", true, 8, 0},
      {"alone", false, 8, kFailed},
      {"an echo reply", true, 0, kFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PacketNode node;
    AddIcmp(node);
    // The type is the first byte of the ICMP header: 8 is an echo request and 0 an echo reply.
    node.record(0).Header[0] = c.type;
    if (c.underIpV4) node.Add({DIAX_PACKET_TYPE_IPV4});
    EXPECT_EQ(Write(node, 0).status, c.status);
  }
  PacketNode node;
  AddIcmp(node);
  node.Add({DIAX_PACKET_TYPE_IPV4});
  // The TTL and protocol share a word kept in host order, so on a little-endian machine the
  // protocol, its low byte, comes first. ICMP is protocol 1.
  EXPECT_EQ(node.record(1).Header[DIAX_IPV4_TTL_PROTOCOL_OFFSET], 1) << "IPv4 carries ICMP";
}

// Repeats tweaks that the validating test refuses, such as the IPv4 checksum and SYN with FIN, and
// expects them to pass once KeepHeaderLengths is 1. The IPsec, CTS and SIA rows keep their
// refusals, so those checks must stay outside whatever the switch turns off.
TEST(ValidationTest, KeepingHeaderLengthsSkipsTheRulesButNotTheIpSecAndTagRules) {
  const struct {
    const char* name;
    std::vector<UINT32> kinds;
    UINT32 index;
    Tweak tweak;
    HWX_STATUS status;
  } cases[] = {
      {"IPv4 with checksum 0x1234",
       {36, 31},
       1,
       [](PacketNode& n) { SetHost16At(n, 1, 10, 0x1234); },
       0},
      {"TCP with SYN and FIN", {36}, 0, [](PacketNode& n) { SetHost16At(n, 0, 12, 0x5003); }, 0},
      {"a lone Ethernet II of type 0x1234",
       {3},
       0,
       [](PacketNode& n) { SetHost16At(n, 0, 12, 0x1234); },
       0},
      {"AH before any IP header", {36, 33}, 1, nullptr, kOne},
      {"ESP before any IP header", {36, 34}, 1, nullptr, kOne},
      {"CTS layer-3 before any IP header", {36, 43}, 1, nullptr, kInvalid},
      {"CTS layer-2 over TCP", {36, 42}, 1, nullptr, kInvalid},
      {"SIA of type word 0x1234",
       {36, 41},
       1,
       [](PacketNode& n) {
         // The tag header is taken out as a copy, so the changed type word reaches the record only
         // through the memcpy back.
         DIAX_TAG_HEADER tag = _DiaxGetTagHeader(&n.record(1));
         tag.TypeWord = 0x1234;
         std::memcpy(n.record(1).Header, &tag, sizeof(tag));
       },
       kInvalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PacketNode node;
    // Set before the headers are added, so the switch is already in force while they are built and
    // not only when they are written.
    node.store().KeepHeaderLengths = 1;
    for (UINT32 kind : c.kinds) node.Add({kind});
    if (c.tweak) c.tweak(node);
    EXPECT_EQ(Write(node, c.index).status, c.status);
  }
}

// These rules work the other way round from those of the other kinds: they are checked when the
// switch is exactly 1. The same wrong program number is refused with 1 and passes with 2, and a
// wrong reply word passes with 0.
TEST(ValidationTest, NfsRulesApplyOnlyWhileLengthsAreKeptAsOne) {
  const struct {
    const char* name;
    UINT32 kind;
    // An offset of 0 means that no word is changed, so this table cannot tweak the first word of a
    // header.
    UINT32 offset;  // of the word changed
    // For the two length words the edge lies between 399, which is accepted for the verifier, and
    // 400, which is refused for the credential and the reply body.
    UINT32 value;
    UINT8 keep;
    HWX_STATUS status;
  } cases[] = {
      {"WRITE as built", 39, 0, 0, 1, 0},
      {"WRITE of program 7", 39, 8, 7, 1, kOne},
      {"WRITE of procedure 7", 39, 16, 7, 1, kOne},
      {"WRITE of credential length 400", 39, DIAX_RPC_CALL_CREDENTIAL_LENGTH, 400, 1, kOne},
      {"WRITE of verifier length 399", 39, DIAX_RPC_CALL_VERIFIER_LENGTH, 399, 1, 0},
      {"WRITE of program 7, switch 2", 39, 8, 7, 2, 0},
      {"READ as built", 40, 0, 0, 1, 0},
      {"READ of reply word 0", 40, 4, 0, 1, kOne},
      {"READ of body length 400", 40, DIAX_RPC_REPLY_BODY_LENGTH, 400, 1, kOne},
      {"READ of reply word 0, switch 0", 40, 4, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PacketNode node;
    node.Add({c.kind});
    // Set after Add, so the header is built under the store's initial setting and the row's value
    // governs the write alone.
    node.store().KeepHeaderLengths = c.keep;
    if (c.offset != 0) diax::SetHost32(node.record(0).Header + c.offset, c.value);
    // Worked out after the tweak, since the RPC header's length depends on the credential,
    // verifier and body lengths stored in it. A stale length would no longer match a row that
    // changes one of them.
    node.record(0).HeaderLength =
        _DiaxGetLengthOfRpcHeader(node.get(), 0) +
        (c.kind == 39 ? sizeof(DIAX_NFSV4_WRITE_BODY) : sizeof(DIAX_NFSV4_READ_BODY));
    const Written written = Write(node, 0);
    EXPECT_EQ(written.status, c.status);
    EXPECT_EQ(written.bytes.size(), c.status == 0 ? node.record(0).HeaderLength : 0u);
  }
}

// ---------------------------------------------------------------------------
// Special write rules.

TEST(HeaderWriteTest, OptionsAreWrittenWithZeroPadding) {
  // The options end at the first zero byte and are then padded to a multiple of four. Three bytes
  // and their zero take 4, so the IPv4 header is 24 bytes and its first word 0x4600. Four bytes
  // and their zero take 8, which gives 28 bytes and 0x4700.
  const struct {
    const char* name;
    UINT32 kind;
    Bytes options;  // at header offset 20; the rest of the area holds 0x77
    // Goes to offset 0 for IPv4 and to offset 12 for TCP, the words that hold each header's own
    // length.
    UINT16 firstWord;
    HWX_STATUS status;
    // Empty means that nothing is written, whatever the status. IPv4 with a length of 24 bytes but
    // 8 bytes of options answers 0 and still writes nothing, whereas TCP with the same mismatch
    // fails validation.
    Bytes written;  // from offset 20
  } cases[] = {
      {"IPv4, three option bytes", 31, {1, 2, 3, 0}, 0x4600, 0, {1, 2, 3, 0}},
      {"IPv4, two bytes and stored padding", 31, {1, 2, 0}, 0x4600, 0, {1, 2, 0, 0}},
      {"IPv4, four bytes", 31, {1, 2, 3, 4, 0}, 0x4700, 0, {1, 2, 3, 4, 0, 0, 0, 0}},
      {"IPv4 whose IHL does not fit", 31, {1, 2, 3, 4, 0}, 0x4600, 0, {}},
      {"IPv4 with options and IHL 5", 31, {1, 2, 0}, 0x4500, kFailed, {}},
      {"TCP, five bytes", 36, {1, 2, 3, 4, 5, 0}, 0x7000, 0, {1, 2, 3, 4, 5, 0, 0, 0}},
      {"TCP of the wrong data offset", 36, {1, 2, 3, 4, 5, 0}, 0x6000, kFailed, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PacketNode node;
    // TCP is there in the IPv4 rows too, so that the IPv4 header has something to carry and only
    // its options are in question.
    node.Add({DIAX_PACKET_TYPE_TCP});
    if (c.kind == 31) node.Add({DIAX_PACKET_TYPE_IPV4});
    const UINT32 index = c.kind == 31 ? 1 : 0;
    DIAX_PROTOCOL_HEADER& record = node.record(index);
    // The filler behind the terminator would show up in the output if the padding were copied from
    // the record. For {1, 2, 0} the fourth stored byte is 0x77, and it must go out as 0.
    std::memset(record.Header + 20, 0x77, 40);
    std::memcpy(record.Header + 20, c.options.data(), c.options.size());
    // The largest length, 20 bytes and 40 of options. The sizes expected below are smaller, so the
    // written length must come from the option scan and not from this field.
    record.HeaderLength = 60;
    if (c.kind == 31) {
      SetHost16At(node, index, 0, c.firstWord);
      // Any value of at least the header's 20 bytes would do; a total length of 19 is refused on
      // its own account.
      SetHost16At(node, index, 2, 40);  // total length
    } else {
      SetHost16At(node, index, 12, c.firstWord);
    }
    const Written written = Write(node, index);
    EXPECT_EQ(written.status, c.status);
    if (c.written.empty()) {
      EXPECT_TRUE(written.bytes.empty());
      continue;
    }
    ASSERT_EQ(written.bytes.size(), 20 + c.written.size());
    EXPECT_EQ(Bytes(written.bytes.begin() + 20, written.bytes.end()), c.written);
  }
}

// The scan must give up after 40 bytes, the most that a 60-byte IPv4 or TCP header leaves for
// options. A lone terminator counts as no options at all and gives 0, not 4.
TEST(HeaderWriteTest, TheOptionScanStopsAtTheOptionArea) {
  const struct {
    Bytes options;
    UINT32 padded;
  } cases[] = {
      {{0}, 0},           {{1, 2, 3, 0}, 4},  {{1, 2, 3, 4, 0}, 8},
      {Bytes(39, 1), 40}, {Bytes(40, 1), 40},  // no terminator in the area
  };
  for (const auto& c : cases) {
    // Larger than the option area and filled with a non-zero byte, so a scan that ran past byte 40
    // would return more than 40. It also means that the 39-byte row has no terminator: its
    // fortieth byte is 0x77.
    std::vector<UINT8> area(64, 0x77);
    std::copy(c.options.begin(), c.options.end(), area.begin());
    UINT32 length = 0, padding = 0;
    EXPECT_EQ(_DiaxGetLengthOfOptionsAndPadding(area.data(), &length, &padding), c.padded)
        << c.options.size() << " bytes";
    EXPECT_EQ(length + padding, c.padded);
  }

  // A TCP header whose option area holds no terminator is 60 bytes long.
  PacketNode node;
  node.Add({DIAX_PACKET_TYPE_TCP});
  std::memset(node.record(0).Header + 20, 1, 100);
  node.record(0).HeaderLength = 100;
  // A data offset of 15 units of 4 bytes is 60 bytes, which agrees with the 40 bytes the scan
  // stops at. The HeaderLength of 100 set above plays no part in the result.
  SetHost16At(node, 0, 12, 0xF000);
  const Written written = Write(node, 0);
  EXPECT_EQ(written.status, 0u);
  EXPECT_EQ(written.bytes.size(), 60u);
}

TEST(HeaderWriteTest, IpV6GoesWithItsExtensionsAndAhBehindItEndsInItsIcvBytes) {
  PacketNode node;
  node.Add({DIAX_PACKET_TYPE_TCP, DIAX_PACKET_TYPE_IPSEC_AH, DIAX_PACKET_TYPE_IPV6});
  const UINT8 data[] = {0xD1, 0xD2, 0xD3, 0xD4};
  ASSERT_EQ(DiaxAddIpV6ExtensionHeader(&node.record(2), 4, data, 1), HWX_STATUS_SUCCESS);
  const Written ipv6 = Write(node, 2);
  ASSERT_EQ(ipv6.status, 0u);
  // 40 bytes of IPv6 and one extension of 8: two leading bytes, the four data bytes and two of
  // padding. IPv6 now names the extension, 60, and the extension names what follows it, 51 for AH.
  ASSERT_EQ(ipv6.bytes.size(), 48u);
  EXPECT_EQ(ipv6.bytes[6], 60) << "destination options";
  EXPECT_EQ(Bytes(ipv6.bytes.begin() + 40, ipv6.bytes.end()),
            (Bytes{51, 4, 0xD1, 0xD2, 0xD3, 0xD4, 1, 0}));

  // AH behind IPv6 must be a multiple of 8 bytes long, so 40 is used there and 36 behind IPv4.
  // Behind IPv6 the last four bytes become 0, 1, 2, 3; behind IPv4 the record goes out as stored.
  node.record(1).HeaderLength = 40;
  const Written ah = Write(node, 1, 6);
  ASSERT_EQ(ah.bytes.size(), 40u);
  EXPECT_EQ(Bytes(ah.bytes.begin() + 36, ah.bytes.end()), (Bytes{0, 1, 2, 3}));
  node.record(1).HeaderLength = 36;
  const Written overIpV4 = Write(node, 1, 4);
  EXPECT_EQ(overIpV4.bytes, View(node.record(1).Header, 36));
}

TEST(HeaderWriteTest, SctpChunksGoOutWithOneBuildOnly) {
  PacketNode node;
  node.Add({DIAX_PACKET_TYPE_SCTP});
  DIAX_TXRX_PARAMETERS parameters = Parameters(38, 100);
  ASSERT_EQ(DiaxAddSctpChunk(node.get(), &parameters, 7, 0, nullptr, 0), HWX_STATUS_SUCCESS);
  ASSERT_EQ(DiaxAddSctpChunk(node.get(), &parameters, 0, 8, nullptr, 0), HWX_STATUS_SUCCESS);
  // Copied before the write, because writing the header clears the chunk area in the record.
  const Bytes chunks = View(node.record(0).Options.Sctp.Chunks, 56 + 4);

  const Written first = Write(node, 0);
  ASSERT_EQ(first.status, 0u);
  ASSERT_EQ(first.bytes.size(), 12u + 60);
  EXPECT_EQ(Bytes(first.bytes.begin() + 12, first.bytes.end()), chunks);
  // The context's frame length is set from the position in the frame, so it includes the 10 bytes
  // in front: 10 + 12 + 60 = 82.
  EXPECT_EQ(first.frameLength, kStart + 72) << "the frame ends behind the chunks";
  EXPECT_EQ(node.record(0).Options.Sctp.ChunkLength, 0);
  EXPECT_EQ(node.record(0).Options.Sctp.ChunkCount, 2) << "the count stays";
  EXPECT_EQ(View(node.record(0).Options.Sctp.Chunks, 60), Bytes(60, 0));

  // Writing the same record again yields the 12-byte common header alone. It is the cleared
  // ChunkLength that decides this, since ChunkCount still says 2.
  const Written second = Write(node, 0);
  EXPECT_EQ(second.status, 0u);
  EXPECT_EQ(second.bytes, View(node.record(0).Header, 12));
}

// For Ethernet II the limit of 852 bytes holds with the switch on or off. For IPv6 and SCTP a
// length that their extensions or chunks do not account for is refused only while lengths are
// kept; when validating, one byte too many is let through.
TEST(HeaderWriteTest, WithKeptLengthsALengthBeyondTheRecordWritesNothing) {
  const struct {
    const char* name;
    UINT32 kind;
    UINT32 headerLength;
    UINT8 keep;
    HWX_STATUS status;
  } cases[] = {
      {"Ethernet II of 853 bytes", 3, 853, 1, kOne},
      {"Ethernet II of 852 bytes", 3, 852, 1, 0},
      {"Ethernet II of 853 bytes, validating", 3, 853, 0, kOne},
      {"IPv6 of 41 bytes without extensions", 32, 41, 1, kOne},
      {"IPv6 of 41 bytes, validating", 32, 41, 0, 0},
      {"SCTP of 13 bytes without chunks", 38, 13, 1, kOne},
      {"SCTP of 13 bytes, validating", 38, 13, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PacketNode node;
    node.Add({c.kind});
    node.store().KeepHeaderLengths = c.keep;
    node.record(0).HeaderLength = c.headerLength;
    if (c.kind == 3) SetHost16At(node, 0, 12, 0x8888);
    const Written written = Write(node, 0);
    EXPECT_EQ(written.status, c.status);
    if (c.status != 0) {
      EXPECT_TRUE(written.bytes.empty());
    }
  }
}

// The NFS records as the header writes them: their bytes equal the length
// the RPC length rule gives.
TEST(HeaderWriteTest, NfsHeadersArePackedToTheirLengths) {
  const struct {
    const char* name;
    UINT32 kind;
    bool overTcp;
    // Lengths such as 5, 2 and 3 are not multiples of four, so the rows also compare the bytes
    // written with the length rule where rounding could make the two differ.
    UINT32 lengthWord;  // credential or reply body
    UINT32 verifier;
  } cases[] = {
      {"WRITE as built", 39, false, 0, 0},          {"WRITE with c 5, v 2", 39, false, 5, 2},
      {"WRITE over TCP", 39, true, 6, 3},           {"READ as built", 40, false, 0, 0},
      {"READ with a 3-byte body", 40, false, 3, 0}, {"READ over TCP", 40, true, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PacketNode node;
    node.Add({c.kind});
    if (c.overTcp) node.Add({DIAX_PACKET_TYPE_TCP});
    SetRpcLengths(node.record(0), c.lengthWord, c.verifier);
    const UINT32 body = c.kind == 39 ? 24 : 12;
    // Must follow both the TCP header and SetRpcLengths, because the length is computed from the
    // node and from the lengths stored in the record.
    node.record(0).HeaderLength = _DiaxGetLengthOfRpcHeader(node.get(), 0) + body;
    node.store().KeepHeaderLengths = 1;
    const Written written = Write(node, 0);
    ASSERT_EQ(written.status, 0u);
    EXPECT_EQ(written.bytes.size(), node.record(0).HeaderLength);
    if (c.overTcp) {
      EXPECT_EQ(Bytes(written.bytes.begin(), written.bytes.begin() + 4), Bytes(4, 0));
    }
  }

  // The default WRITE request on the wire.
  PacketNode node;
  node.Add({DIAX_PACKET_TYPE_NFSV4_WRITE_REQUEST});
  Written written = Write(node, 0);
  // Write leaves the words in host order; this call turns them round in place, so the comparison
  // below is with the bytes as sent.
  _DiaxArrangeNfsV4WriteRequestHeaderInNetworkByteOrder(written.bytes.data(), FALSE);
  // Five words: 0, 2, then program 100003, which is NFS, at offset 8, version 4 at offset 12 and
  // 38 at offset 16. The resize fills the other 32 bytes with zeros, for 52 in all.
  Bytes expected{0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0x8A, 0x63, 0, 0, 0, 4, 0, 0, 0, 38};
  expected.resize(20 + 8 + 24);
  EXPECT_EQ(written.bytes, expected);
}

TEST(HeaderWriteTest, NullArgumentsAnswerOne) {
  PacketNode node;
  node.Add({DIAX_PACKET_TYPE_ETH_II});
  UINT8 frame[64];
  UINT32 offset = 0;
  DIAX_HEADER_WRITE_CONTEXT context = node.Context();
  EXPECT_EQ(_DiaxBuildAndValidateEthIIHeader(nullptr, frame, &offset, &context), kOne);
  EXPECT_EQ(_DiaxBuildAndValidateEthIIHeader(&node.record(0), nullptr, &offset, &context), kOne);
  EXPECT_EQ(_DiaxBuildAndValidateEthIIHeader(&node.record(0), frame, nullptr, &context), kOne);
  EXPECT_EQ(_DiaxBuildAndValidateEthIIHeader(&node.record(0), frame, &offset, nullptr), kOne);
  // A context that is present but whose adapter node is zeroed, and so has no packet store, must
  // be refused like a null one.
  DIAX_ADAPTER_NODE bare{};
  DIAX_HEADER_WRITE_CONTEXT noStore{&bare, 0, 0};
  EXPECT_EQ(_DiaxBuildAndValidateEthIIHeader(&node.record(0), frame, &offset, &noStore), kOne);
  // Checked once at the end, as one offset is shared by the calls: none of the refusals may have
  // moved it.
  EXPECT_EQ(offset, 0u);
}

}  // namespace
}  // namespace packettest::write
