// The switch-host TLV messages on their own: building, reading, parsing
// against schemas, the message tables and the self-test, with a mailbox
// whose enqueue keeps the answer instead of sending it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "module6/brask_tlv.h"

namespace {

// Bits 1 to 11, one for each self-test attribute id; bit 0 belongs to none and stays clear.
constexpr UINT32 kFullTestFlags = 0xFFE;

// Payload length in bytes, without the header word: 0 after init, 4 once a bool has been appended.
UINT32 Len(const UINT32* msg) { return brask_tlv_len(*msg); }

// A mailbox whose enqueue_tx keeps each queued message.
struct Peer {
  brask_hw hw{};
  brask_mbx_info mbx{};
  // Static because the enqueue hook is a plain function pointer, so its lambda cannot capture the
  // Peer. All Peers therefore share one record, and building a new Peer empties it: copy an answer
  // out before constructing the next one.
  static inline std::vector<std::vector<UINT32>> sent;

  Peer() {
    sent.clear();
    mbx.ops.enqueue_tx = [](brask_hw*, brask_mbx_info*, const UINT32* msg) {
      // Copies as many words as the header's own length gives, so the record does not depend on
      // the sender's buffer staying alive.
      sent.emplace_back(msg, msg + brask_tlv_dwords(*msg));
      return BRASK_SUCCESS;
    };
  }
  // Parses msg as if it had just arrived, and any answer ends up in sent. The default VF table
  // answers a self-test message; pass brask_iov_msg_data_pf to receive such an answer.
  BRASK_STATUS Deliver(UINT32* msg, const brask_msg_data* table = brask_msg_data_vf) {
    return brask_tlv_msg_parse(&hw, msg, &mbx, table);
  }
};

TEST(BraskTlvBuild, EachKindGrowsTheMessageByItsPaddedPayload) {
  static const UINT8 mac[6] = {1, 2, 3, 4, 5, 6};
  const UINT32 structure[3] = {1, 2, 3};
  struct Case {
    const char* name;
    // The structure comes in as a parameter because a lambda used as a function pointer cannot
    // capture a local; mac is static and needs no capture.
    BRASK_STATUS (*put)(UINT32* msg, const UINT32* structure);
    // attrLen is the unpadded byte count in the attribute's header, while growth is the header
    // word plus the payload rounded up to whole words. The string "ab" has 3 bytes with its NUL,
    // so it grows the message by 4 + 4 = 8.
    UINT32 attrLen;
    UINT32 growth;
    std::vector<UINT32> payload;
  } cases[] = {
      {"two-character string", [](UINT32* m, const UINT32*) { return brask_tlv_attr_put_null_string(m, 1, "ab"); },
       3, 8, {0x006261}},
      {"MAC with VLAN", [](UINT32* m, const UINT32*) { return brask_tlv_attr_put_mac_vlan(m, 2, mac, 0xABC); },
       6, 12, {0x04030201, 0x0ABC0605}},
      {"bool", [](UINT32* m, const UINT32*) { return brask_tlv_attr_put_bool(m, 3); }, 0, 4, {}},
      {"1-byte 0x1FF", [](UINT32* m, const UINT32*) { return brask_tlv_attr_put_value(m, 4, 0x1FF, 1); },
       1, 8, {0xFF}},
      {"2-byte", [](UINT32* m, const UINT32*) { return brask_tlv_attr_put_value(m, 4, 0x12345, 2); },
       2, 8, {0x2345}},
      {"8-byte low word first", [](UINT32* m, const UINT32*) { return brask_tlv_attr_put_value(m, 5, 0x1122334455667788, 8); },
       8, 12, {0x55667788, 0x11223344}},
      {"structure", [](UINT32* m, const UINT32* s) { return brask_tlv_attr_put_le_struct(m, 6, s, 12); },
       12, 16, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The largest case, the structure, fills six words: message header, leading bool, attribute
    // header and three payload words.
    UINT32 msg[8] = {};
    ASSERT_EQ(brask_tlv_msg_init(msg, 0x1234), BRASK_SUCCESS);
    ASSERT_EQ(brask_tlv_attr_put_bool(msg, 0), BRASK_SUCCESS);  // a first attribute to append after
    ASSERT_EQ(c.put(msg, structure), BRASK_SUCCESS);
    // The 4 is the leading bool, a header word without payload. It also puts the attribute under
    // test at msg[2] and its payload at msg[3].
    EXPECT_EQ(Len(msg), 4 + c.growth);
    // The low 20 bits hold the id 0x1234 and the message flag 0x10000; adding to the length above
    // them must leave both alone.
    EXPECT_EQ(msg[0] & 0xFFFFF, 0x11234u);
    EXPECT_EQ(brask_tlv_len(msg[2]), c.attrLen);
    // Whole words are compared, so padding and cut-off bits count too: 0x1FF put as one byte must
    // read back as 0xFF.
    EXPECT_EQ(std::vector<UINT32>(msg + 3, msg + 3 + c.payload.size()), c.payload);
    EXPECT_EQ(brask_tlv_dwords(msg[0]), 2 + c.growth / 4);
  }
}

TEST(BraskTlvBuild, BadArgumentsAreRefused) {
  UINT32 msg[4] = {};
  const UINT32 word = 0;
  brask_tlv_msg_init(msg, 1);
  EXPECT_EQ(brask_tlv_msg_init(nullptr, 1), BRASK_STATUS_BAD_PARAMETER);
  EXPECT_EQ(brask_tlv_attr_put_mac_vlan(msg, 1, nullptr, 0), BRASK_STATUS_BAD_PARAMETER);
  EXPECT_EQ(brask_tlv_attr_put_value(msg, 1, 0, 3), BRASK_STATUS_BAD_PARAMETER);
  // A structure's length must be a multiple of four and not zero, so 2 and 0 are both refused.
  EXPECT_EQ(brask_tlv_attr_put_le_struct(msg, 1, &word, 2), BRASK_STATUS_BAD_PARAMETER);
  EXPECT_EQ(brask_tlv_attr_put_le_struct(msg, 1, &word, 0), BRASK_STATUS_BAD_PARAMETER);
  EXPECT_EQ(brask_tlv_attr_put_null_string(nullptr, 1, "a"), BRASK_STATUS_BAD_PARAMETER);
  // None of the refused calls may have grown the message.
  EXPECT_EQ(Len(msg), 0u);
}

TEST(BraskTlvBuild, NestingAddsOnlyWhatWasAppended) {
  UINT32 msg[8] = {};
  brask_tlv_msg_init(msg, 7);
  // An empty nest leaves no trace: the stop adds nothing, so the next nest starts at msg[1] again.
  brask_tlv_attr_nest_start(msg, 12);
  EXPECT_EQ(brask_tlv_attr_nest_stop(msg), BRASK_SUCCESS);
  EXPECT_EQ(Len(msg), 0u);
  // The returned pointer is used like a message of its own; the outer length does not include the
  // nest until the stop.
  UINT32* nest = brask_tlv_attr_nest_start(msg, 12);
  brask_tlv_attr_put_value(nest, 3, 0x87, 1);
  brask_tlv_attr_nest_stop(msg);
  EXPECT_EQ(Len(msg), 12u);
  // The nest's length is 8, the inner header plus one padded payload word. The message counts the
  // nest's own header as well, which makes 12.
  EXPECT_EQ(msg[1], 12u | 8u << 20);
  EXPECT_EQ(msg[2], 3u | 1u << 20);
}

TEST(BraskTlvRead, ReadersCheckTheLengthAndTheDestination) {
  UINT32 msg[16] = {};
  static const UINT8 mac[6] = {0xA, 0xB, 0xC, 0xD, 0xE, 0xF};
  brask_tlv_msg_init(msg, 1);
  brask_tlv_attr_put_value(msg, 1, 0xFEDCBA9876543210, 8);   // msg[1..3]
  brask_tlv_attr_put_mac_vlan(msg, 2, mac, 0x8123);          // msg[4..6]
  brask_tlv_attr_put_null_string(msg, 3, "brask");           // msg[7..9]
  UINT64 value = 0;
  UINT32 small = 0;
  EXPECT_EQ(brask_tlv_attr_get_value(msg + 1, &value, 8), BRASK_SUCCESS);
  EXPECT_EQ(value, 0xFEDCBA9876543210u);
  // The size asked for must equal the stored one: an 8-byte value is not cut down to fit 4 bytes.
  EXPECT_EQ(brask_tlv_attr_get_value(msg + 1, &small, 4), BRASK_STATUS_BAD_PARAMETER);
  UINT8 got[6] = {};
  UINT16 vlan = 0;
  EXPECT_EQ(brask_tlv_attr_get_mac_vlan(msg + 4, got, &vlan), BRASK_SUCCESS);
  EXPECT_EQ(std::memcmp(got, mac, 6), 0);
  // All 16 bits come back, including the top bit above the 12-bit VLAN id.
  EXPECT_EQ(vlan, 0x8123);
  // Exactly five letters and the NUL, the smallest destination that fits.
  CHAR string[6];
  EXPECT_EQ(brask_tlv_attr_get_null_string(msg + 7, string, sizeof(string)), BRASK_SUCCESS);
  EXPECT_STREQ(string, "brask");
  // Longer than the destination: refused, nothing written past it.
  CHAR shortString[5] = {'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(brask_tlv_attr_get_null_string(msg + 7, shortString, sizeof(shortString)),
            BRASK_STATUS_BAD_PARAMETER);
  EXPECT_EQ(shortString[0], 'x');
  // A string without its NUL.
  msg[8] = 0x73617262;
  msg[9] = 0x6B6B;
  // The length 6 covers msg[8] and the low two bytes of msg[9], none of them zero. The zero bytes
  // above lie outside the attribute and must not count as its end, and big has ample room, so only
  // the missing NUL can cause the refusal.
  msg[7] = 3 | 6u << 20;
  CHAR big[80];
  EXPECT_EQ(brask_tlv_attr_get_null_string(msg + 7, big, sizeof(big)), BRASK_STATUS_BAD_PARAMETER);
}

// Messages of raw words parsed against the self-test schema.
TEST(BraskTlvParse, WalkStopsAtBadOrForeignAttributes) {
  // Each message is a header word, 0x10000 with the byte length from bit 20, followed by its
  // attributes. In "header past the end" the length is 10: the first attribute uses 8 bytes and
  // the 2 left cannot hold another header. With 12 the second header fits, but its payload does
  // not.
  struct Case {
    const char* name;
    std::vector<UINT32> msg;
    BRASK_STATUS status;
    std::vector<UINT32> found;  // attribute ids stored
  } cases[] = {
      {"one-byte and bool", {0x10000 | 16u << 20, 3 | 1u << 20, 0x87, 5 | 4u << 20, 1}, BRASK_SUCCESS, {3, 5}},
      {"last attribute overruns by one word", {0x10000 | 12u << 20, 5 | 4u << 20, 1, 9 | 4u << 20, 2},
       BRASK_STATUS_BAD_PARAMETER, {}},
      {"header past the end", {0x10000 | 10u << 20, 5 | 4u << 20, 1, 3 | 1u << 20, 0x87},
       BRASK_STATUS_BAD_PARAMETER, {}},
      {"payload past the end", {0x10000 | 12u << 20, 5 | 4u << 20, 1, 11 | 8u << 20, 1, 2},
       BRASK_STATUS_BAD_PARAMETER, {}},
      {"unknown id below 32 skipped", {0x10000 | 16u << 20, 20 | 4u << 20, 9, 3 | 1u << 20, 0x87},
       BRASK_SUCCESS, {3}},
      {"id 40 ends the walk", {0x10000 | 16u << 20, 3 | 1u << 20, 0x87, 40 | 4u << 20, 9},
       BRASK_OP_NOT_AVAILABLE, {3}},
      {"wrong length", {0x10000 | 8u << 20, 5 | 2u << 20, 1}, BRASK_STATUS_BAD_PARAMETER, {}},
      {"message flag on an attribute", {0x10000 | 4u << 20, 0x10002}, BRASK_STATUS_BAD_PARAMETER, {}},
      {"string without NUL", {0x10000 | 8u << 20, 1 | 2u << 20, 0x6161}, BRASK_STATUS_BAD_PARAMETER, {}},
      {"empty message", {0x10000}, BRASK_SUCCESS, {}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Words after the message would be read by a walk that overran it.
    std::vector<UINT32> words = c.msg;
    // The filler is the header of a one-byte attribute 3, so a walk overrunning the empty message
    // would show up as id 3 in found.
    words.resize(c.msg.size() + 4, 3 | 1u << 20);
    // Left uninitialised on purpose: the parser has to clear the slots of ids it does not find, or
    // the loop below would pick up stray pointers.
    UINT32* results[BRASK_TLV_RESULTS];
    EXPECT_EQ(brask_tlv_attr_parse(words.data(), results, brask_tlv_msg_test_attr), c.status);
    std::vector<UINT32> found;
    for (UINT32 id = 0; id < BRASK_TLV_RESULTS; ++id) {
      if (results[id] != nullptr) found.push_back(id);
    }
    // After BAD_PARAMETER the slots are not compared, since good attributes may stand before the
    // bad one. After BRASK_OP_NOT_AVAILABLE they are, because what came before the foreign id
    // stays usable.
    if (c.status != BRASK_STATUS_BAD_PARAMETER) {
      EXPECT_EQ(found, c.found);
    }
  }
}

TEST(BraskTlvParse, HandlerRunsOnWhatWasValidatedAndUnknownIdsReachTheTerminator) {
  static UINT32 seen = 0;
  static const brask_msg_data table[] = {
      {0x10, brask_lport_state_msg_attr,
       [](brask_hw*, UINT32** results, brask_mbx_info*) {
         // One bit per attribute id: ids 0 and 1 present and 2 absent give 1 | 2 = 3.
         seen = (results[0] != nullptr) | (results[1] != nullptr) << 1 | (results[2] != nullptr) << 2;
         return BRASK_SUCCESS;
       }},
      {0x30, nullptr, [](brask_hw*, UINT32**, brask_mbx_info*) { return BRASK_STATUS_TEST_MISMATCH; }},
      {BRASK_TLV_ID_LAST, nullptr, brask_tlv_msg_error},
  };
  Peer peer;
  // bool 0, one-byte 1, then id 40.
  UINT32 msg[8] = {0x10010 | 16u << 20, 0, 1 | 1u << 20, 2, 40};
  // Id 40 stops the walk, yet the handler still runs on the two attributes before it and its
  // status is what the caller gets.
  EXPECT_EQ(peer.Deliver(msg, table), BRASK_SUCCESS);
  EXPECT_EQ(seen, 3u);
  // Id 0x20 falls between the rows 0x10 and 0x30, so the search ends at the terminator, whose
  // handler supplies the status.
  UINT32 between[1] = {0x10020};
  EXPECT_EQ(peer.Deliver(between, table), BRASK_OP_NOT_AVAILABLE);
  // A row without a schema skips attribute parsing and goes straight to its handler.
  UINT32 noSchema[1] = {0x10030};
  EXPECT_EQ(peer.Deliver(noSchema, table), BRASK_STATUS_TEST_MISMATCH);
  // The table has a row for 0x30, but without the message flag 0x10000 the word is refused before
  // any handler runs.
  UINT32 notMessage[1] = {0x30};
  EXPECT_EQ(peer.Deliver(notMessage, table), BRASK_STATUS_BAD_PARAMETER);
}

// Gives the faulty tables a valid handler, so that each fails only for the fault it is named
// after.
BRASK_STATUS Accept(brask_hw*, UINT32**, brask_mbx_info*) { return BRASK_SUCCESS; }

TEST(BraskTlvTables, TheFamilysTablesAndFaultyOnes) {
  for (const brask_msg_data* table : {brask_msg_data_pf, brask_iov_msg_data_pf, brask_msg_data_vf}) {
    EXPECT_EQ(brask_mbx_validate_handlers(table), BRASK_SUCCESS);
    size_t rows = 0;
    while (table[rows].id != BRASK_TLV_ID_LAST) ++rows;
    EXPECT_EQ(table[rows].func, &brask_tlv_msg_error);
    EXPECT_EQ(table[rows].attr, nullptr);
  }
  // No table at all counts as valid.
  EXPECT_EQ(brask_mbx_validate_handlers(nullptr), BRASK_SUCCESS);
  static const brask_tlv_attr id32[] = {{32, BRASK_TLV_BOOL, 0}, {BRASK_TLV_ID_LAST, BRASK_TLV_BOOL, 0}};
  static const brask_tlv_attr repeated[] = {
      {3, BRASK_TLV_BOOL, 0}, {3, BRASK_TLV_BOOL, 0}, {BRASK_TLV_ID_LAST, BRASK_TLV_BOOL, 0}};
  // Rows must be in ascending order of id. The tables below break one rule each: an attribute id
  // of 32, a repeated attribute id, a row without a handler and a terminator without one.
  const brask_msg_data outOfOrder[] = {{2, nullptr, Accept}, {1, nullptr, Accept}, {BRASK_TLV_ID_LAST, nullptr, Accept}};
  const brask_msg_data withId32[] = {{1, id32, Accept}, {BRASK_TLV_ID_LAST, nullptr, Accept}};
  const brask_msg_data withRepeat[] = {{1, repeated, Accept}, {BRASK_TLV_ID_LAST, nullptr, Accept}};
  const brask_msg_data noHandler[] = {{1, nullptr, nullptr}, {BRASK_TLV_ID_LAST, nullptr, Accept}};
  const brask_msg_data noTerminatorHandler[] = {{BRASK_TLV_ID_LAST, nullptr, nullptr}};
  for (const brask_msg_data* table : {outOfOrder, withId32, withRepeat, noHandler, noTerminatorHandler})
    EXPECT_EQ(brask_mbx_validate_handlers(table), BRASK_STATUS_BAD_PARAMETER);
}

// The self-test: a message from one side checked by the other, whose answer
// lands in the first side's test_result.
TEST(BraskTlvSelfTest, AnswersCarryTheComparison) {
  struct Case {
    const char* name;
    // Bits 1 to 11 ask for attributes at the top level; from bit 12 up the same ids are asked for
    // inside a nest.
    UINT32 flags;
    UINT32 alterWord;  // 0: unaltered
    INT32 result;
  } cases[] = {
      {"every attribute", kFullTestFlags, 0, BRASK_SUCCESS},
      {"each flag alone, nested", 0x2 | 0x8 << 12, 0, BRASK_SUCCESS},
      {"every flag nested twice", 0xFFFFFFFF, 0, BRASK_SUCCESS},
      {"no attributes", 0, 0, BRASK_SUCCESS},
      {"altered one-byte value", 0x8, 2, BRASK_STATUS_TEST_MISMATCH},
      {"altered nested value", 0x20 << 12, 3, BRASK_STATUS_TEST_MISMATCH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UINT32 msg[BRASK_TEST_MSG_MAX_DWORDS] = {};
    ASSERT_EQ(brask_tlv_msg_test_create(msg, c.flags), BRASK_SUCCESS);
    ASSERT_LE(brask_tlv_dwords(*msg), BRASK_TEST_MSG_MAX_DWORDS);
    // Flipping the lowest payload bit keeps ids and lengths valid, so parsing succeeds and only
    // the comparison can fail. A nested value sits one word later than a top-level one, at word 3
    // instead of 2, behind the nest's header.
    if (c.alterWord != 0) msg[c.alterWord] ^= 1;
    Peer checker;
    // Success even for an altered message: the mismatch travels in the answer, not in the status.
    EXPECT_EQ(checker.Deliver(msg), BRASK_SUCCESS);
    ASSERT_EQ(Peer::sent.size(), 1u);
    // Copied because constructing sender clears the shared record.
    std::vector<UINT32> answer = Peer::sent[0];
    Peer sender;
    // A value that is none of the expected results, so an answer that fails to store its result is
    // noticed.
    sender.mbx.test_result = 12345;
    EXPECT_EQ(sender.Deliver(answer.data(), brask_iov_msg_data_pf), BRASK_SUCCESS);
    EXPECT_EQ(sender.mbx.test_result, c.result);
    // A result must not be answered in turn, or two sides would keep replying to each other.
    EXPECT_TRUE(Peer::sent.empty());
  }
  // All eleven values, one at a time, each checked against its own test value.
  for (UINT16 id = 1; id <= 11; ++id) {
    UINT32 msg[BRASK_TEST_MSG_MAX_DWORDS] = {};
    brask_tlv_msg_test_create(msg, 1u << id);
    msg[2] ^= 1;  // the first payload word of the only attribute
    Peer checker;
    checker.Deliver(msg);
    ASSERT_EQ(Peer::sent.size(), 1u);
    // The answer is the message header, the result attribute's header and then the status, hence
    // word 2.
    EXPECT_EQ(static_cast<INT32>(Peer::sent[0][2]), BRASK_STATUS_TEST_MISMATCH) << "attribute " << id;
  }
}

// Nested self-test attributes are followed to eight levels, no further.
TEST(BraskTlvSelfTest, NestingDeeperThanEightIsRefused) {
  for (const auto& [levels, result] : {std::pair{8, BRASK_SUCCESS}, std::pair{9, BRASK_STATUS_BAD_PARAMETER}}) {
    SCOPED_TRACE(levels);
    // Nine levels need 30 words: the header, three for each level and two for the innermost value.
    UINT32 msg[64] = {};
    brask_tlv_msg_init(msg, 0);
    // Holds the message and then every open nest, so back() is where the next attribute goes.
    std::vector<UINT32*> nests = {msg};
    for (int level = 0; level < levels; ++level) {
      brask_tlv_attr_put_value(nests.back(), 3, 0x87, 1);
      nests.push_back(brask_tlv_attr_nest_start(nests.back(), BRASK_TEST_MSG_NESTED));
    }
    brask_tlv_attr_put_value(nests.back(), 3, 0x87, 1);
    // Closed from the inside out: each stop adds the nest's length to its parent, so a parent
    // closed earlier would miss what its children hold.
    for (size_t level = nests.size() - 1; level > 0; --level) brask_tlv_attr_nest_stop(nests[level - 1]);
    Peer checker;
    EXPECT_EQ(checker.Deliver(msg), BRASK_SUCCESS);
    ASSERT_EQ(Peer::sent.size(), 1u);
    EXPECT_EQ(static_cast<INT32>(Peer::sent[0][2]), result);
  }
}

}  // namespace
