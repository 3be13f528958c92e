// The switch-host family's TLV messages: builders, readers, the validating
// parser, the message tables' check and the self-test message.
#include "module6/brask_tlv.h"

#include <array>
#include <cstring>

#include "module6/brask_binding.h"

namespace {

// The 16-bit id cannot reach bit 16, so an attribute header never carries the message flag. The
// length is not masked, so callers must keep it within 12 bits.
UINT32 Header(UINT16 id, UINT32 len) { return id | len << BRASK_TLV_LEN_SHIFT; }

// The word after the message's last attribute.
UINT32* End(UINT32* msg) { return msg + brask_tlv_dwords(*msg); }

// Adds an attribute of payload length len to the message's length.
void Grow(UINT32* msg, UINT32 len) { *msg += brask_tlv_attr_size(len) << BRASK_TLV_LEN_SHIFT; }

const UINT8* Payload(const UINT32* attr) { return reinterpret_cast<const UINT8*>(attr + 1); }

// Copies len bytes (whole words) little-endian into the attribute's payload.
void PutWords(UINT32* attr, const UINT8* bytes, UINT32 len) {
  for (UINT32 word = 0; word < (len + 3) / 4; ++word) {
    // Starting each word at zero clears the padding of a partial last word.
    // brask_tlv_attr_put_mac_vlan relies on this when it ORs the VLAN in above a 6-byte address.
    UINT32 value = 0;
    for (UINT32 byte = 0; byte < 4 && word * 4 + byte < len; ++byte)
      value |= UINT32{bytes[word * 4 + byte]} << (8 * byte);
    attr[1 + word] = value;
  }
}

// Undoes PutWords by shifting bytes out of the words: byte 5 is bits 8-15 of the second payload
// word. Padding beyond len is not copied.
void GetBytes(const UINT32* attr, UINT8* bytes, UINT32 len) {
  for (UINT32 byte = 0; byte < len; ++byte)
    bytes[byte] = static_cast<UINT8>(attr[1 + byte / 4] >> (8 * (byte % 4)));
}

// The schema's attribute ids strictly ascend and stay at most 31.
bool IsValidSchema(const brask_tlv_attr* attr) {
  if (attr == nullptr) return true;
  // Starts below zero so that id 0 is accepted as the first row.
  INT64 previous = -1;
  for (; attr->id != BRASK_TLV_ID_LAST; ++attr) {
    // The order matters because brask_tlv_attr_validate stops at the first row not below the
    // wanted id. The upper limit keeps each id a valid index into the 32 results.
    if (attr->id > BRASK_TLV_MAX_ATTR_ID || attr->id <= previous) return false;
    previous = attr->id;
  }
  return true;
}

// Whether a payload of len bytes fits a schema row of its kind.
bool FitsKind(const brask_tlv_attr& row, UINT32 len, const UINT8* payload) {
  switch (row.type) {
    case BRASK_TLV_NULL_STRING:
      // Here row.len is a maximum that counts the NUL. The zero test comes first because
      // payload[len - 1] would otherwise index before the payload.
      return len != 0 && len <= row.len && payload[len - 1] == '\0';
    case BRASK_TLV_MAC_ADDR:
      // The VLAN that travels with the address sits in the two padding bytes and is not counted in
      // the length.
      return len == 6;
    case BRASK_TLV_BOOL:
      // A flag carries its meaning by being present, so it has no payload.
      return len == 0;
    case BRASK_TLV_UNSIGNED:
    case BRASK_TLV_SIGNED:
      return len == row.len;
    case BRASK_TLV_LE_STRUCT:
      return len % 4 == 0 && len == row.len;
    case BRASK_TLV_NESTED:
      // Only the length is checked here, and row.len is ignored. The inner attributes are checked
      // when a handler parses the nested attribute with its own schema.
      return len % 4 == 0;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// The self-test's values.

constexpr CHAR kTestString[] = "brask";
constexpr UINT8 kTestMac[6] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
constexpr UINT16 kTestVlan = 0xFED;
constexpr UINT32 kTestStruct[2] = {0x12345678, 0x9ABCDEF0};

// One numeric test attribute: its id, its width in bytes, and its value held in 64 bits,
// sign-extended for the negative ones.
struct TestNumber {
  UINT16 id;
  UINT32 len;
  UINT64 value;
};
constexpr std::array<TestNumber, 8> kTestNumbers = {{
    {3, 1, 0x87},
    {4, 2, 0x8765},
    {5, 4, 0x87654321},
    {6, 8, 0xFEDCBA9876543210},
    {7, 1, static_cast<UINT64>(INT64{-18})},
    {8, 2, static_cast<UINT64>(INT64{-4660})},
    {9, 4, static_cast<UINT64>(INT64{-19093112})},
    {10, 8, static_cast<UINT64>(-INT64{0x123456789ABCDEF0})},
}};

// Eight bytes are handled apart because a shift by 64 is undefined. For the others the mask keeps
// the low bytes: -18 with len 1 becomes 0xEE.
constexpr UINT64 Truncated(UINT64 value, UINT32 len) {
  return len == 8 ? value : value & ((UINT64{1} << (8 * len)) - 1);
}

// Bytes each test attribute adds to a message, header included, by id 1-11.
constexpr std::array<UINT32, 12> kTestAttrSizes = {
    0,
    brask_tlv_attr_size(sizeof(kTestString)),
    brask_tlv_attr_size(6),
    brask_tlv_attr_size(1), brask_tlv_attr_size(2), brask_tlv_attr_size(4), brask_tlv_attr_size(8),
    brask_tlv_attr_size(1), brask_tlv_attr_size(2), brask_tlv_attr_size(4), brask_tlv_attr_size(8),
    brask_tlv_attr_size(sizeof(kTestStruct)),
};

// Follows the same flag layout as brask_tlv_msg_test_generate_data. Each level shifts the flags
// right by 12, so the recursion ends after at most three levels.
constexpr UINT32 TestPayloadBytes(UINT32 flags) {
  UINT32 bytes = 0;
  for (UINT32 id = 1; id < kTestAttrSizes.size(); ++id)
    if (flags & (1u << id)) bytes += kTestAttrSizes[id];
  // The 4 bytes are the nested attribute's own header.
  if (flags >> BRASK_TEST_MSG_NEST_SHIFT) bytes += 4 + TestPayloadBytes(flags >> BRASK_TEST_MSG_NEST_SHIFT);
  return bytes;
}
// With all flags set the first level takes 108 bytes, the second 4 + 108, and the third, left with
// flags 0xFF, 4 + 68. That is 292 bytes or 73 words, plus the message header.
static_assert(1 + TestPayloadBytes(0xFFFFFFFF) / 4 == BRASK_TEST_MSG_MAX_DWORDS);

// The self-test's answer: message 0 with attribute 13.
constexpr UINT32 kTestReplyDwords = 1 + brask_tlv_attr_size(4) / 4;

// Reads a number attribute of len bytes into a 64-bit value.
BRASK_STATUS ReadNumber(const UINT32* attr, UINT32 len, UINT64* value) {
  UINT8 u8 = 0;
  UINT16 u16 = 0;
  UINT32 u32 = 0;
  BRASK_STATUS status = BRASK_STATUS_BAD_PARAMETER;
  // Each width is read into a variable of its own type, because the reader stores exactly that
  // many bytes. Widening to 64 bits then fills with zeros, also for signed attributes.
  switch (len) {
    case 1: status = brask_tlv_attr_get_value(attr, &u8, 1); *value = u8; break;
    case 2: status = brask_tlv_attr_get_value(attr, &u16, 2); *value = u16; break;
    case 4: status = brask_tlv_attr_get_value(attr, &u32, 4); *value = u32; break;
    default: status = brask_tlv_attr_get_value(attr, value, 8); break;
  }
  return status;
}

// Checks the present attributes of one level against the test values.
BRASK_STATUS CheckTestLevel(UINT32* const* results) {
  // A null slot means the attribute was not sent, which is no error; only present ones are
  // compared.
  if (const UINT32* attr = results[BRASK_TEST_MSG_STRING]) {
    CHAR string[BRASK_TEST_MSG_STRING_MAX];
    const BRASK_STATUS status = brask_tlv_attr_get_null_string(attr, string, sizeof(string));
    if (status != BRASK_SUCCESS) return status;
    if (std::strcmp(string, kTestString) != 0) return BRASK_STATUS_TEST_MISMATCH;
  }
  if (const UINT32* attr = results[BRASK_TEST_MSG_MAC_ADDR]) {
    UINT8 mac[6];
    UINT16 vlan = 0;
    const BRASK_STATUS status = brask_tlv_attr_get_mac_vlan(attr, mac, &vlan);
    if (status != BRASK_SUCCESS) return status;
    if (std::memcmp(mac, kTestMac, sizeof(mac)) != 0 || vlan != kTestVlan)
      return BRASK_STATUS_TEST_MISMATCH;
  }
  for (const TestNumber& number : kTestNumbers) {
    if (results[number.id] == nullptr) continue;
    UINT64 value = 0;
    const BRASK_STATUS status = ReadNumber(results[number.id], number.len, &value);
    if (status != BRASK_SUCCESS) return status;
    // The value read is zero-extended, so the expected one is cut to the same width: -4660 in two
    // bytes compares as 0xEDCC on both sides.
    if (value != Truncated(number.value, number.len)) return BRASK_STATUS_TEST_MISMATCH;
  }
  if (const UINT32* attr = results[BRASK_TEST_MSG_LE_STRUCT]) {
    UINT32 words[2];
    const BRASK_STATUS status = brask_tlv_attr_get_le_struct(attr, words, sizeof(words));
    if (status != BRASK_SUCCESS) return status;
    if (std::memcmp(words, kTestStruct, sizeof(words)) != 0) return BRASK_STATUS_TEST_MISMATCH;
  }
  return BRASK_SUCCESS;
}

// Checks every level, following nested attributes no deeper than the limit.
BRASK_STATUS CheckTest(UINT32** results) {
  // One array serves all nested levels, each parse overwriting the level before.
  UINT32* nested[BRASK_TLV_RESULTS];
  for (UINT32 depth = 0;; ++depth) {
    BRASK_STATUS status = CheckTestLevel(results);
    // Taken before the next parse, which clears the array that results may point to. The pointer
    // itself leads into the message and stays valid.
    UINT32* inner = results[BRASK_TEST_MSG_NESTED];
    if (status != BRASK_SUCCESS || inner == nullptr) return status;
    // Depth 0 is the message itself, so eight nested levels are checked and a ninth is refused.
    if (depth == BRASK_TEST_MSG_MAX_DEPTH) return BRASK_STATUS_BAD_PARAMETER;
    status = brask_tlv_attr_parse(inner, nested, brask_tlv_msg_test_attr);
    if (status < 0) return status;
    results = nested;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Builders.

BRASK_STATUS brask_tlv_msg_init(UINT32* msg, UINT16 msg_id) {
  // Initialising must come before any builder call: the zero length it stores is what places the
  // first attribute at msg[1].
  if (msg == nullptr) return BRASK_STATUS_BAD_PARAMETER;
  *msg = (msg_id & BRASK_TLV_ID_MASK) | BRASK_TLV_FLAGS_MSG;
  return BRASK_SUCCESS;
}

BRASK_STATUS brask_tlv_attr_put_null_string(UINT32* msg, UINT16 attr_id, const CHAR* string) {
  if (msg == nullptr || string == nullptr) return BRASK_STATUS_BAD_PARAMETER;
  // The bounded scan stops at 4,095 characters, which gives 4,096 with the NUL and is refused
  // below. The longest accepted string has 4,094 characters.
  const UINT32 len = static_cast<UINT32>(strnlen(string, BRASK_TLV_LEN_MAX)) + 1;
  if (len > BRASK_TLV_LEN_MAX) return BRASK_STATUS_BAD_PARAMETER;
  // The end is derived from the message's length, so it must be taken before Grow changes that
  // length.
  UINT32* attr = End(msg);
  *attr = Header(attr_id, len);
  PutWords(attr, reinterpret_cast<const UINT8*>(string), len);
  // Growing by the padded size keeps the message's length a multiple of 4, so the next attribute
  // starts on a word.
  Grow(msg, len);
  return BRASK_SUCCESS;
}

BRASK_STATUS brask_tlv_attr_put_mac_vlan(UINT32* msg, UINT16 attr_id, const UINT8* mac, UINT16 vlan) {
  if (msg == nullptr || mac == nullptr) return BRASK_STATUS_BAD_PARAMETER;
  UINT32* attr = End(msg);
  *attr = Header(attr_id, 6);
  PutWords(attr, mac, 6);
  // The VLAN fills the upper half of the second word. Address 12:34:56:78:9A:BC with VLAN 0xFED
  // gives the words 0x78563412 and 0x0FEDBC9A, while the header still says 6 bytes.
  attr[2] |= UINT32{vlan} << 16;
  Grow(msg, 6);
  return BRASK_SUCCESS;
}

BRASK_STATUS brask_tlv_attr_put_bool(UINT32* msg, UINT16 attr_id) {
  if (msg == nullptr) return BRASK_STATUS_BAD_PARAMETER;
  *End(msg) = Header(attr_id, 0);
  // The message still grows by 4 bytes for the header.
  Grow(msg, 0);
  return BRASK_SUCCESS;
}

BRASK_STATUS brask_tlv_attr_put_value(UINT32* msg, UINT16 attr_id, UINT64 value, UINT32 len) {
  if (msg == nullptr || (len != 1 && len != 2 && len != 4 && len != 8))
    return BRASK_STATUS_BAD_PARAMETER;
  UINT32* attr = End(msg);
  *attr = Header(attr_id, len);
  // Clears the bits above len bytes, so the padding of a 1- or 2-byte value is sent as zero.
  value = Truncated(value, len);
  attr[1] = static_cast<UINT32>(value);
  if (len == 8) attr[2] = static_cast<UINT32>(value >> 32);
  Grow(msg, len);
  return BRASK_SUCCESS;
}

BRASK_STATUS brask_tlv_attr_put_le_struct(UINT32* msg, UINT16 attr_id, const void* le_struct,
                                          UINT32 len) {
  if (msg == nullptr || le_struct == nullptr || len == 0 || len % 4 != 0 || len > BRASK_TLV_LEN_MAX)
    return BRASK_STATUS_BAD_PARAMETER;
  UINT32* attr = End(msg);
  *attr = Header(attr_id, len);
  // The words are copied as they stand, so the caller supplies them already in little-endian form.
  std::memcpy(attr + 1, le_struct, len);
  Grow(msg, len);
  return BRASK_SUCCESS;
}

UINT32* brask_tlv_attr_nest_start(UINT32* msg, UINT16 attr_id) {
  if (msg == nullptr) return nullptr;
  // The outer message's length stays as it is, so its end remains at this header until
  // brask_tlv_attr_nest_stop. Nothing may be added to the outer message in between, or it would
  // overwrite the nested attribute.
  UINT32* attr = End(msg);
  *attr = Header(attr_id, 0);
  return attr;
}

BRASK_STATUS brask_tlv_attr_nest_stop(UINT32* msg) {
  if (msg == nullptr) return BRASK_STATUS_BAD_PARAMETER;
  // The outer end still points at the nested header, whose length has grown with its attributes.
  // One 4-byte value inside makes it 8, and the outer message then grows by 12.
  const UINT32 len = brask_tlv_len(*End(msg));
  if (len != 0) Grow(msg, len);
  return BRASK_SUCCESS;
}

// ---------------------------------------------------------------------------
// Readers.

BRASK_STATUS brask_tlv_attr_get_value(const UINT32* attr, void* value, UINT32 len) {
  // The length must match exactly; a narrower value is not widened for the caller.
  if (attr == nullptr || value == nullptr || brask_tlv_len(*attr) != len)
    return BRASK_STATUS_BAD_PARAMETER;
  switch (len) {
    case 8: *static_cast<UINT64*>(value) = attr[1] | UINT64{attr[2]} << 32; break;
    case 4: *static_cast<UINT32*>(value) = attr[1]; break;
    case 2: *static_cast<UINT16*>(value) = static_cast<UINT16>(attr[1]); break;
    default: *static_cast<UINT8*>(value) = static_cast<UINT8>(attr[1]); break;
  }
  return BRASK_SUCCESS;
}

BRASK_STATUS brask_tlv_attr_get_le_struct(const UINT32* attr, void* le_struct, UINT32 len) {
  if (attr == nullptr || le_struct == nullptr || brask_tlv_len(*attr) != len)
    return BRASK_STATUS_BAD_PARAMETER;
  std::memcpy(le_struct, attr + 1, len);
  return BRASK_SUCCESS;
}

BRASK_STATUS brask_tlv_attr_get_mac_vlan(const UINT32* attr, UINT8* mac, UINT16* vlan) {
  if (attr == nullptr || mac == nullptr || vlan == nullptr || brask_tlv_len(*attr) != 6)
    return BRASK_STATUS_BAD_PARAMETER;
  // Only the six address bytes are copied. The VLAN comes from the padding, which lies inside the
  // attribute's 8 padded payload bytes.
  GetBytes(attr, mac, 6);
  *vlan = static_cast<UINT16>(attr[2] >> 16);
  return BRASK_SUCCESS;
}

BRASK_STATUS brask_tlv_attr_get_null_string(const UINT32* attr, CHAR* string, UINT32 size) {
  if (attr == nullptr || string == nullptr) return BRASK_STATUS_BAD_PARAMETER;
  const UINT32 len = brask_tlv_len(*attr);
  // The length counts the NUL, so it may equal size. Testing for zero first keeps the index len -
  // 1 valid.
  if (len == 0 || len > size || Payload(attr)[len - 1] != '\0') return BRASK_STATUS_BAD_PARAMETER;
  GetBytes(attr, reinterpret_cast<UINT8*>(string), len);
  return BRASK_SUCCESS;
}

// ---------------------------------------------------------------------------
// Parser.

BRASK_STATUS brask_tlv_attr_validate(const UINT32* attr, const brask_tlv_attr* schema) {
  if (attr == nullptr || schema == nullptr || (*attr & BRASK_TLV_FLAGS_MSG))
    return BRASK_STATUS_BAD_PARAMETER;
  const UINT32 id = *attr & BRASK_TLV_ID_MASK;
  while (schema->id < id) ++schema;
  // The scan stopped at the first row not below the id. Attribute 0 under the self-test schema,
  // for example, stops at row 1 and is reported as having no row.
  if (schema->id != id) return BRASK_OP_NOT_AVAILABLE;
  return FitsKind(*schema, brask_tlv_len(*attr), Payload(attr)) ? BRASK_SUCCESS
                                                                 : BRASK_STATUS_BAD_PARAMETER;
}

BRASK_STATUS brask_tlv_attr_parse(UINT32* attr, UINT32** results, const brask_tlv_attr* schema) {
  if (attr == nullptr || results == nullptr) return BRASK_STATUS_BAD_PARAMETER;
  // Clearing every slot first lets handlers take a null entry as an absent attribute.
  for (UINT32 id = 0; id < BRASK_TLV_RESULTS; ++id) results[id] = nullptr;
  if (schema == nullptr) {
    // Rows without a schema see the whole message, empty or not.
    results[0] = attr;
    // Nothing inside the message has been checked on this path, so a handler whose row has no
    // schema must examine the length and content itself.
    return BRASK_SUCCESS;
  }
  const UINT32 len = brask_tlv_len(*attr);
  // Counts bytes from the end of the header. It stays a multiple of 4 because every attribute size
  // is padded.
  UINT32 offset = 0;
  while (offset < len) {
    // The header, then its padded payload, must lie inside the length.
    if (len - offset < 4) return BRASK_STATUS_BAD_PARAMETER;
    UINT32* current = attr + 1 + offset / 4;
    const UINT32 id = *current & BRASK_TLV_ID_MASK;
    // Checked before the id is used as an index into results.
    if (id > BRASK_TLV_MAX_ATTR_ID) return BRASK_OP_NOT_AVAILABLE;
    const UINT32 size = brask_tlv_attr_size(brask_tlv_len(*current));
    // Comparing with the remainder avoids a sum that could pass the end. With 8 bytes left, an
    // attribute of length 6 needs 12 and is refused.
    if (size > len - offset) return BRASK_STATUS_BAD_PARAMETER;
    const BRASK_STATUS status = brask_tlv_attr_validate(current, schema);
    // The slot receives a pointer into the message, not a copy, so it lasts only as long as the
    // message buffer. If an id occurs twice, the later attribute wins.
    if (status == BRASK_SUCCESS)
      results[id] = current;
    else if (status != BRASK_OP_NOT_AVAILABLE)
      return status;
    // Attributes without a schema row are stepped over too, so unknown ids up to 31 do not stop
    // the walk.
    offset += size;
  }
  return BRASK_SUCCESS;
}

BRASK_STATUS brask_tlv_msg_parse(brask_hw* hw, UINT32* msg, brask_mbx_info* mbx,
                                 const brask_msg_data* msg_data) {
  if (msg == nullptr || msg_data == nullptr || !(*msg & BRASK_TLV_FLAGS_MSG))
    return BRASK_STATUS_BAD_PARAMETER;
  const UINT32 id = *msg & BRASK_TLV_ID_MASK;
  while (msg_data->id < id) ++msg_data;
  // A missing id may have stopped the scan at a higher row, so it runs on to the terminator. In
  // brask_msg_data_pf, id 0x0300 stops at 0x0400 first.
  if (msg_data->id != id)
    while (msg_data->id != BRASK_TLV_ID_LAST) ++msg_data;
  UINT32* results[BRASK_TLV_RESULTS];
  const BRASK_STATUS status = brask_tlv_attr_parse(msg, results, msg_data->attr);
  if (status < 0) return status;
  return msg_data->func(hw, results, mbx);
}

BRASK_STATUS brask_tlv_msg_error(brask_hw*, UINT32** results, brask_mbx_info*) {
  // Reading results[0] relies on the terminator row having no schema, which makes the parser store
  // the message header there.
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_DETAIL, "%s: Unknown message ID %u\n", __func__,
                      *results[0] & BRASK_TLV_ID_MASK);
  return BRASK_OP_NOT_AVAILABLE;
}

BRASK_STATUS brask_mbx_validate_handlers(const brask_msg_data* msg_data) {
  if (msg_data == nullptr) return BRASK_SUCCESS;
  INT64 previous = -1;
  for (; msg_data->id != BRASK_TLV_ID_LAST; ++msg_data) {
    if (msg_data->func == nullptr || msg_data->id <= previous || !IsValidSchema(msg_data->attr))
      return BRASK_STATUS_BAD_PARAMETER;
    previous = msg_data->id;
  }
  // The terminator needs a handler because brask_tlv_msg_parse calls it for each id without a row.
  return msg_data->func == nullptr ? BRASK_STATUS_BAD_PARAMETER : BRASK_SUCCESS;
}

// ---------------------------------------------------------------------------
// The self-test message.

void brask_tlv_msg_test_generate_data(UINT32* msg, UINT32 attr_flags) {
  const auto selected = [attr_flags](UINT16 id) { return (attr_flags & (1u << id)) != 0; };
  if (selected(BRASK_TEST_MSG_STRING)) brask_tlv_attr_put_null_string(msg, BRASK_TEST_MSG_STRING, kTestString);
  if (selected(BRASK_TEST_MSG_MAC_ADDR))
    brask_tlv_attr_put_mac_vlan(msg, BRASK_TEST_MSG_MAC_ADDR, kTestMac, kTestVlan);
  for (const TestNumber& number : kTestNumbers)
    if (selected(number.id)) brask_tlv_attr_put_value(msg, number.id, number.value, number.len);
  if (selected(BRASK_TEST_MSG_LE_STRUCT))
    brask_tlv_attr_put_le_struct(msg, BRASK_TEST_MSG_LE_STRUCT, kTestStruct, sizeof(kTestStruct));
  // The bits from 12 up become the nested level's flags. 0x2002 puts a string in the message and,
  // since 0x2002 >> 12 is 2, another string in its nested attribute.
  const UINT32 inner = attr_flags >> BRASK_TEST_MSG_NEST_SHIFT;
  if (inner == 0) return;
  // The nested header serves as the message for the recursive call, because the builders need only
  // a header whose length marks the end.
  brask_tlv_msg_test_generate_data(brask_tlv_attr_nest_start(msg, BRASK_TEST_MSG_NESTED), inner);
  brask_tlv_attr_nest_stop(msg);
}

BRASK_STATUS brask_tlv_msg_test_create(UINT32* msg, UINT32 attr_flags) {
  const BRASK_STATUS status = brask_tlv_msg_init(msg, BRASK_TLV_MSG_ID_TEST);
  if (status == BRASK_SUCCESS) brask_tlv_msg_test_generate_data(msg, attr_flags);
  return status;
}

BRASK_STATUS brask_tlv_msg_test(brask_hw* hw, UINT32** results, brask_mbx_info* mbx) {
  // An answer is stored and not answered in turn; otherwise two peers would keep replying to each
  // other.
  if (const UINT32* answer = results[BRASK_TEST_MSG_RESULT])
    return brask_tlv_attr_get_value(answer, &mbx->test_result, sizeof(mbx->test_result));
  // A mismatch or a malformed nested attribute does not end the handler; its status becomes the
  // answer sent to the peer.
  const BRASK_STATUS result = CheckTest(results);
  UINT32 reply[kTestReplyDwords];
  brask_tlv_msg_init(reply, BRASK_TLV_MSG_ID_TEST);
  brask_tlv_attr_put_value(reply, BRASK_TEST_MSG_RESULT, static_cast<UINT32>(result), 4);
  // The caller gets the result of queueing the answer, not that of the check.
  return mbx->ops.enqueue_tx(hw, mbx, reply);
}
