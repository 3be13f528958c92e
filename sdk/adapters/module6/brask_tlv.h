// The switch-host family's TLV messages: a 32-bit message header followed by
// attributes, each a 32-bit attribute header and a payload padded to whole
// words. The builders append attributes at a message's end (callers size the
// buffer), the readers take one attribute's payload, the parser checks a
// message against its schema and hands it to the handler of its table row.
// Also the schemas and message tables the functions exchange, the handlers
// the tables name (defined in brask_pf.cpp and brask_vf.cpp), and the
// self-test message.
#pragma once

#include "module6/brask_type.h"

// Header fields: id in bits 0-15, the message flag in bit 16, the payload
// length in bytes in bits 20-31.
constexpr UINT32 BRASK_TLV_ID_MASK = 0xFFFF;
constexpr UINT32 BRASK_TLV_FLAGS_MSG = 0x10000;
constexpr UINT32 BRASK_TLV_LEN_SHIFT = 20;
constexpr UINT32 BRASK_TLV_LEN_MAX = 0xFFF;

// Payload bytes of a header and the words a whole message (or attribute,
// header included) occupies.
constexpr UINT32 brask_tlv_len(UINT32 hdr) { return hdr >> BRASK_TLV_LEN_SHIFT; }
constexpr UINT32 brask_tlv_dwords(UINT32 hdr) { return 1 + ((hdr + 0x300000) >> 22); }
// Bytes an attribute of payload length len adds to a message.
constexpr UINT32 brask_tlv_attr_size(UINT32 len) { return 4 + ((len + 3) & ~3u); }

// Builders: 0, or BRASK_STATUS_BAD_PARAMETER for a NULL message or argument
// or a bad length. None checks the room left in the message's buffer.
BRASK_STATUS brask_tlv_msg_init(UINT32* msg, UINT16 msg_id);
BRASK_STATUS brask_tlv_attr_put_null_string(UINT32* msg, UINT16 attr_id, const CHAR* string);
BRASK_STATUS brask_tlv_attr_put_mac_vlan(UINT32* msg, UINT16 attr_id, const UINT8* mac, UINT16 vlan);
BRASK_STATUS brask_tlv_attr_put_bool(UINT32* msg, UINT16 attr_id);
// len 1, 2, 4 or 8; the value is truncated to len bytes.
BRASK_STATUS brask_tlv_attr_put_value(UINT32* msg, UINT16 attr_id, UINT64 value, UINT32 len);
// len a non-zero multiple of 4.
BRASK_STATUS brask_tlv_attr_put_le_struct(UINT32* msg, UINT16 attr_id, const void* le_struct,
                                          UINT32 len);
// Starts a nested attribute at the message's end and returns its header, to
// which the caller appends attributes as to a message; nest_stop adds it to
// the message (nothing when it stayed empty). NULL for a NULL message.
UINT32* brask_tlv_attr_nest_start(UINT32* msg, UINT16 attr_id);
BRASK_STATUS brask_tlv_attr_nest_stop(UINT32* msg);

// Readers: BRASK_STATUS_BAD_PARAMETER for NULL arguments or when the
// attribute's length is not the one asked for.
BRASK_STATUS brask_tlv_attr_get_value(const UINT32* attr, void* value, UINT32 len);
BRASK_STATUS brask_tlv_attr_get_le_struct(const UINT32* attr, void* le_struct, UINT32 len);
BRASK_STATUS brask_tlv_attr_get_mac_vlan(const UINT32* attr, UINT8* mac, UINT16* vlan);
// Copies the string with its NUL into a destination of size bytes; a string
// that does not fit, or has no NUL at its end, is refused.
BRASK_STATUS brask_tlv_attr_get_null_string(const UINT32* attr, CHAR* string, UINT32 size);

// 0 when the attribute fits its schema row, BRASK_OP_NOT_AVAILABLE when the
// schema has no row of its id (the attribute is skipped), else
// BRASK_STATUS_BAD_PARAMETER.
BRASK_STATUS brask_tlv_attr_validate(const UINT32* attr, const brask_tlv_attr* schema);
// Walks the attributes under the header attr (a message or a nested
// attribute) and stores each valid one's address at its id in results[32].
// Without a schema results[0] is attr itself. An attribute id above 31 ends
// the walk with BRASK_OP_NOT_AVAILABLE; an attribute that does not lie
// wholly inside the length gives BRASK_STATUS_BAD_PARAMETER.
BRASK_STATUS brask_tlv_attr_parse(UINT32* attr, UINT32** results, const brask_tlv_attr* schema);
// Parses the message with the schema of its table row (the terminator's when
// no row has its id) and returns the row handler's result; a negative parse
// result is returned without running the handler.
BRASK_STATUS brask_tlv_msg_parse(brask_hw* hw, UINT32* msg, brask_mbx_info* mbx,
                                 const brask_msg_data* msg_data);
// The terminator's handler: traces the unknown message id and answers
// BRASK_OP_NOT_AVAILABLE.
BRASK_STATUS brask_tlv_msg_error(brask_hw* hw, UINT32** results, brask_mbx_info* mbx);
// BRASK_STATUS_BAD_PARAMETER unless every row up to the terminator has a
// handler, message ids strictly ascend, each schema's attribute ids strictly
// ascend and stay at most 31, and the terminator has a handler; a NULL table
// is valid.
BRASK_STATUS brask_mbx_validate_handlers(const brask_msg_data* msg_data);

// ---------------------------------------------------------------------------
// The self-test message (id 0). Flag bit n (1-11) selects attribute n with its
// test value; flags from bit 12 up select, shifted down by 12, the attributes
// of a nested attribute 12.

constexpr UINT32 BRASK_TLV_MSG_ID_TEST = 0;
constexpr UINT16 BRASK_TEST_MSG_STRING = 1;
constexpr UINT16 BRASK_TEST_MSG_MAC_ADDR = 2;
constexpr UINT16 BRASK_TEST_MSG_LE_STRUCT = 11;
constexpr UINT16 BRASK_TEST_MSG_NESTED = 12;
constexpr UINT16 BRASK_TEST_MSG_RESULT = 13;
constexpr UINT32 BRASK_TEST_MSG_NEST_SHIFT = 12;
// Nested levels the self-test handler follows.
constexpr UINT32 BRASK_TEST_MSG_MAX_DEPTH = 8;
// The longest string the self-test takes, NUL included.
constexpr UINT32 BRASK_TEST_MSG_STRING_MAX = 80;

BRASK_STATUS brask_tlv_msg_test_create(UINT32* msg, UINT32 attr_flags);
// Appends the attributes attr_flags selects (and their nesting) to msg.
void brask_tlv_msg_test_generate_data(UINT32* msg, UINT32 attr_flags);
// A peer's answer (attribute 13) goes into mbx->test_result; otherwise the
// attributes are checked against the test values and the result is sent back
// as attribute 13 through the mailbox's enqueue_tx.
BRASK_STATUS brask_tlv_msg_test(brask_hw* hw, UINT32** results, brask_mbx_info* mbx);

// Words of the longest self-test message (every flag of 32 set): a buffer of
// this size holds any message brask_tlv_msg_test_create builds.
constexpr UINT32 BRASK_TEST_MSG_MAX_DWORDS = 74;

// ---------------------------------------------------------------------------
// Messages between a physical function and the switch manager, and their
// attributes.
constexpr UINT16 BRASK_PF_MSG_ID_XCAST_MODES = 0x0001;
constexpr UINT16 BRASK_PF_MSG_ID_MAC_UPDATE = 0x0002;
constexpr UINT16 BRASK_PF_MSG_ID_LPORT_MAP = 0x0100;
constexpr UINT16 BRASK_PF_MSG_ID_LPORT_CREATE = 0x0200;
constexpr UINT16 BRASK_PF_MSG_ID_LPORT_DELETE = 0x0201;
constexpr UINT16 BRASK_PF_MSG_ID_UPDATE_PVID = 0x0400;
constexpr UINT16 BRASK_PF_ATTR_ID_ERR = 0;
constexpr UINT16 BRASK_PF_ATTR_ID_LPORT_MAP = 1;
constexpr UINT16 BRASK_PF_ATTR_ID_XCAST_MODE = 2;
constexpr UINT16 BRASK_PF_ATTR_ID_MAC_UPDATE = 3;
constexpr UINT16 BRASK_PF_ATTR_ID_PORT = 12;
constexpr UINT16 BRASK_PF_ATTR_ID_UPDATE_PVID = 13;

// Messages between a physical function and its virtual functions, and their
// attributes.
constexpr UINT16 BRASK_VF_MSG_ID_MSIX = 1;
constexpr UINT16 BRASK_VF_MSG_ID_MAC_VLAN = 2;
constexpr UINT16 BRASK_VF_MSG_ID_LPORT_STATE = 3;
constexpr UINT16 BRASK_MAC_VLAN_MSG_VLAN = 0;
constexpr UINT16 BRASK_MAC_VLAN_MSG_MAC = 2;
constexpr UINT16 BRASK_MAC_VLAN_MSG_DEFAULT_MAC = 3;
constexpr UINT16 BRASK_MAC_VLAN_MSG_MULTICAST = 4;
constexpr UINT16 BRASK_LPORT_STATE_MSG_DISABLE = 0;
constexpr UINT16 BRASK_LPORT_STATE_MSG_XCAST_MODE = 1;
constexpr UINT16 BRASK_LPORT_STATE_MSG_READY = 2;
// Bit 15 of a VLAN a virtual function sends: clear or remove.
constexpr UINT32 BRASK_VLAN_CLEAR = 0x8000;

// ---------------------------------------------------------------------------
// Schemas (id, kind, length) and message tables.

inline constexpr brask_tlv_attr brask_lport_map_msg_attr[] = {
    {0, BRASK_TLV_LE_STRUCT, 28},
    {1, BRASK_TLV_UNSIGNED, 4},
    {BRASK_TLV_ID_LAST, BRASK_TLV_NULL_STRING, 0},
};
inline constexpr brask_tlv_attr brask_update_pvid_msg_attr[] = {
    {13, BRASK_TLV_UNSIGNED, 4},
    {BRASK_TLV_ID_LAST, BRASK_TLV_NULL_STRING, 0},
};
inline constexpr brask_tlv_attr brask_err_msg_attr[] = {
    {0, BRASK_TLV_LE_STRUCT, 28},
    {BRASK_TLV_ID_LAST, BRASK_TLV_NULL_STRING, 0},
};
inline constexpr brask_tlv_attr brask_mac_vlan_msg_attr[] = {
    {0, BRASK_TLV_UNSIGNED, 4},     {1, BRASK_TLV_BOOL, 0},      {2, BRASK_TLV_MAC_ADDR, 6},
    {3, BRASK_TLV_MAC_ADDR, 6},     {4, BRASK_TLV_MAC_ADDR, 6},
    {BRASK_TLV_ID_LAST, BRASK_TLV_NULL_STRING, 0},
};
inline constexpr brask_tlv_attr brask_lport_state_msg_attr[] = {
    {0, BRASK_TLV_BOOL, 0},
    {1, BRASK_TLV_UNSIGNED, 1},
    {2, BRASK_TLV_BOOL, 0},
    {BRASK_TLV_ID_LAST, BRASK_TLV_NULL_STRING, 0},
};
inline constexpr brask_tlv_attr brask_tlv_msg_test_attr[] = {
    {1, BRASK_TLV_NULL_STRING, BRASK_TEST_MSG_STRING_MAX},
    {2, BRASK_TLV_MAC_ADDR, 6},
    {3, BRASK_TLV_UNSIGNED, 1},
    {4, BRASK_TLV_UNSIGNED, 2},
    {5, BRASK_TLV_UNSIGNED, 4},
    {6, BRASK_TLV_UNSIGNED, 8},
    {7, BRASK_TLV_SIGNED, 1},
    {8, BRASK_TLV_SIGNED, 2},
    {9, BRASK_TLV_SIGNED, 4},
    {10, BRASK_TLV_SIGNED, 8},
    {11, BRASK_TLV_LE_STRUCT, 8},
    {12, BRASK_TLV_NESTED, 0},
    {13, BRASK_TLV_SIGNED, 4},
    {BRASK_TLV_ID_LAST, BRASK_TLV_NULL_STRING, 0},
};

// Handlers of the switch manager's messages (brask_msg_data_pf) and of the
// virtual functions' messages (brask_iov_msg_data_pf). A virtual function's
// mailbox is the first member of its brask_vf_info, which the handlers reach
// through it.
BRASK_STATUS brask_msg_err_pf(brask_hw* hw, UINT32** results, brask_mbx_info* mbx);
BRASK_STATUS brask_msg_lport_map_pf(brask_hw* hw, UINT32** results, brask_mbx_info* mbx);
BRASK_STATUS brask_msg_update_pvid_pf(brask_hw* hw, UINT32** results, brask_mbx_info* mbx);
BRASK_STATUS brask_iov_msg_msix_pf(brask_hw* hw, UINT32** results, brask_mbx_info* mbx);
BRASK_STATUS brask_iov_msg_mac_vlan_pf(brask_hw* hw, UINT32** results, brask_mbx_info* mbx);
BRASK_STATUS brask_iov_msg_lport_state_pf(brask_hw* hw, UINT32** results, brask_mbx_info* mbx);
// Handlers of the physical function's messages (brask_msg_data_vf): the
// default MAC address and VLAN, and the port's state.
BRASK_STATUS brask_msg_mac_vlan_vf(brask_hw* hw, UINT32** results, brask_mbx_info* mbx);
BRASK_STATUS brask_msg_lport_state_vf(brask_hw* hw, UINT32** results, brask_mbx_info* mbx);

// The physical function's table for the switch manager's messages.
inline constexpr brask_msg_data brask_msg_data_pf[] = {
    {0x0001, brask_err_msg_attr, brask_msg_err_pf},
    {0x0002, brask_err_msg_attr, brask_msg_err_pf},
    {0x0100, brask_lport_map_msg_attr, brask_msg_lport_map_pf},
    {0x0200, brask_err_msg_attr, brask_msg_err_pf},
    {0x0201, brask_err_msg_attr, brask_msg_err_pf},
    {0x0400, brask_update_pvid_msg_attr, brask_msg_update_pvid_pf},
    {BRASK_TLV_ID_LAST, nullptr, brask_tlv_msg_error},
};
// The physical function's table for its virtual functions' messages.
inline constexpr brask_msg_data brask_iov_msg_data_pf[] = {
    {0, brask_tlv_msg_test_attr, brask_tlv_msg_test},
    {1, nullptr, brask_iov_msg_msix_pf},
    {2, brask_mac_vlan_msg_attr, brask_iov_msg_mac_vlan_pf},
    {3, brask_lport_state_msg_attr, brask_iov_msg_lport_state_pf},
    {BRASK_TLV_ID_LAST, nullptr, brask_tlv_msg_error},
};
// A virtual function's table for its physical function's messages.
inline constexpr brask_msg_data brask_msg_data_vf[] = {
    {0, brask_tlv_msg_test_attr, brask_tlv_msg_test},
    {2, brask_mac_vlan_msg_attr, brask_msg_mac_vlan_vf},
    {3, brask_lport_state_msg_attr, brask_msg_lport_state_vf},
    {BRASK_TLV_ID_LAST, nullptr, brask_tlv_msg_error},
};
