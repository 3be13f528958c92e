// The 40G firmware commands on a simulated card: for every wrapper, the
// descriptor and buffer the firmware took and the answers handed out; the
// argument checks that send nothing; the answers firmware failures change.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "dalvcardtest.h"
#include "module5/dalv_adminq.h"
#include "module5/dalv_common.h"
#include "module5/dalv_nvm.h"

namespace {

using dalvtest::DalvCardTest;
using hwxsim::AdminCommandRecord;

// Run compares the descriptor's flags word for equality, so these constants must hold the complete
// word and not just the bit of interest. The two buffer values build on this one: 0x3000 adds
// 0x1000 for a command with a buffer, and 0x3400 adds 0x0400 on top of that. A row for a command
// that sends no buffer must use 0x2000 exactly.
constexpr UINT16 kDirect = 0x2000;
constexpr UINT16 kWritten = 0x3000;  // firmware writes the buffer
constexpr UINT16 kRead = 0x3400;     // firmware reads it
// ORed onto a buffer value when the buffer is longer than 512 bytes: 0x3000 | 0x0200 = 0x3200 is
// expected at 513 bytes, plain 0x3000 at 512. Several rows below sit on the two sides of that
// limit.
constexpr UINT16 kLarge = 0x0200;
// A SEID shared by most rows. Some filter commands send it with 0x8000 set, so those rows expect
// 0x200 | 0x8000 = 0x8200, while others expect the bare 0x200.
constexpr UINT16 kSeid = 0x200;

// A field of the parameter area: P+offset, width bytes.
struct Field {
  // Counted from the start of the 16 parameter bytes, not of the descriptor. Descriptor words
  // outside that area cannot be described by a Field and have to be checked inside the row's call.
  size_t offset;
  unsigned width;
  // Holds at most four bytes, so a wider quantity is split into two fields, as the 48-bit
  // advertisement value is: four bytes at P+0 and two at P+4.
  uint32_t value;
};
using Fields = std::vector<Field>;

// Copies the record's raw memory, padding included, so T must be trivially copyable. The result is
// a snapshot: rows built with it keep the bytes the record had when the row list was made, even if
// a call in an earlier row changes the record later.
template <typename T>
std::vector<uint8_t> Bytes(const T& record) {
  std::vector<uint8_t> bytes(sizeof record);
  std::memcpy(bytes.data(), &record, sizeof record);
  return bytes;
}

// Lays the fields out little-endian over a zeroed area, so bytes no field names are 0. For {4, 4,
// 777}, 777 is 0x309, which gives params[4] = 0x09, params[5] = 0x03 and zeros at 6 and 7. Nothing
// checks the bounds: offset + width must stay within 16, and width within 4. Where two fields
// overlap, the later one wins.
std::array<uint8_t, 16> Params(const Fields& fields) {
  std::array<uint8_t, 16> params{};
  for (const Field& f : fields)
    for (unsigned byte = 0; byte < f.width; ++byte)
      params[f.offset + byte] = static_cast<uint8_t>(f.value >> (8 * byte));
  return params;
}

// One wrapper call: what it must send and what firmware answers. call makes
// the call, checks what it handed out and returns its status.
struct Row {
  // Rows are written as positional initializers, so the order of these members is part of every
  // table below. A row that needs only sent_buffer still has to pass {} for the two members before
  // it.
  const char* name;
  // Serves twice: it is the opcode the sent descriptor must carry and the one the scripted answer
  // is attached to.
  UINT16 opcode;
  UINT16 flags;
  // A partial list: parameter bytes that no field names are not compared. To prove that something
  // is sent as zero, a row has to list it with value 0.
  Fields sent;
  // Runs between the scripting and the descriptor checks. By the time the wrapper returns, its
  // command is already recorded, so a call may look at last() itself for things Run does not
  // compare, such as datalen or the cookies.
  std::function<dalv_status_code(dalv_hw*)> call;
  Fields answer = {};  // scripted answer parameters
  std::vector<uint8_t> answer_buffer = {};
  // An empty vector means "do not compare", so this member cannot express that a buffer must be
  // empty; the flags value without 0x1000 covers that case.
  std::vector<uint8_t> sent_buffer = {};  // checked when given
  // Needed where a row wants a plain scripted success with zero parameters in place of the
  // simulated firmware's own handling of the opcode. Any answer field or answer buffer switches
  // scripting on by itself; answer_datalen alone does not.
  bool script = false;                    // script an answer even without fields
  std::optional<uint16_t> answer_datalen = {};
};

// Drives the wrappers against one simulated card per test. Run takes a table of calls that must
// succeed and compares what reached admin queue 0; ExpectRefused takes calls that must fail
// without sending. Both use the same hw_ and the queue's growing command list, so they judge by
// how far the list grew and not by its absolute length.
class DalvCatalogueTest : public DalvCardTest {
 protected:
  // Brings up a fresh card, then the NVM and the admin queue, for each test. The assertions are
  // fatal, so googletest skips the test body if one of them fails; TearDown runs even then.
  void SetUp() override {
    Build();
    hw_ = Record();
    ASSERT_EQ(dalv_init_nvm(&hw_), DALV_SUCCESS);
    ASSERT_EQ(dalv_init_adminq(&hw_), DALV_SUCCESS);
  }
  void TearDown() override { dalv_shutdown_adminq(&hw_); }

  // A reference to the model's own list, which keeps growing. Whoever wants to know what one call
  // sent must note the size before it and compare afterwards.
  const std::vector<AdminCommandRecord>& commands() {
    return model().adminQueue(0).commands();
  }
  // Needs at least one recorded command, since back() on an empty container is undefined. It names
  // the newest command at the moment of the call, so a further send changes what it returns.
  const AdminCommandRecord& last() { return commands().back(); }

  // Rows run in order against the same hw_ and the same simulated firmware, and what one row
  // leaves behind is visible to the next. Some tables rely on this, for example where an
  // alternate-RAM read expects the values an earlier row wrote, so reordering rows can break them.
  void Run(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      // A row without an answer is left to the simulated firmware's built-in handling. Scripting
      // it anyway would replace that handling with zeros and break rows that expect the model's
      // own data, such as the MAC address read.
      if (row.script || !row.answer.empty() || !row.answer_buffer.empty())
        firmware().Script(row.opcode, {.params = Params(row.answer),
                                       .buffer = row.answer_buffer,
                                       .count = 1,
                                       .datalen = row.answer_datalen});
      const size_t before = commands().size();
      EXPECT_EQ(row.call(&hw_), DALV_SUCCESS);
      // Fatal because the lines below read last(): had nothing been sent, they would judge the
      // previous row's command. It also catches a wrapper that sends twice. A failure leaves Run
      // at once, so the remaining rows are not tried.
      ASSERT_EQ(commands().size(), before + 1);
      const hwxsim::AdminDescriptor& sent = last().descriptor;
      EXPECT_EQ(sent.opcode(), row.opcode);
      EXPECT_EQ(sent.flags(), row.flags);
      // Reads each field back with the offset and width the row gives, so a row can check a 32-bit
      // parameter as one number without caring about byte order.
      for (const Field& f : row.sent)
        EXPECT_EQ(sent.Param(f.offset, f.width), f.value) << "P+" << f.offset;
      if (!row.sent_buffer.empty()) {
        EXPECT_EQ(last().buffer, row.sent_buffer);
      }
    }
  }

  // Each call must refuse with status before anything reaches the ring.
  void ExpectRefused(
      std::initializer_list<std::pair<const char*, std::function<dalv_status_code()>>> calls,
      dalv_status_code status) {
    for (const auto& [name, call] : calls) {
      SCOPED_TRACE(name);
      // Taken anew for every call, so one command that slips through is charged to the call that
      // sent it and not to the ones after it.
      const size_t before = commands().size();
      EXPECT_EQ(call(), status);
      // The status alone would not prove the check came first, because firmware could have
      // answered with an error that is translated to the same code. An unchanged list shows that
      // no descriptor was taken.
      EXPECT_EQ(commands().size(), before);
    }
  }

  // Shared by the calls of one test. A row that alters a member, such as the API version or the PF
  // number, must put it back before it returns, or the following rows run under the changed
  // setting.
  dalv_hw hw_{};
};

TEST_F(DalvCatalogueTest, GeneralCommandsSendTheirFieldsAndHandOutTheAnswers) {
  // The 0x80 stands in the middle and is followed by 'd' on purpose: the expected buffer is just
  // a, b, c, so the string must be cut at that byte and not merely have the byte left out. The
  // four numbers go to P+0 to P+3 and are not part of the buffer.
  dalv_driver_version dv{1, 2, 3, 4, {'a', 'b', 'c', 0x80, 'd'}};
  dalv_aqc_arp_proxy_data arp{};
  arp.ip_addr = 0x0A000001;
  dalv_aqc_ns_proxy_data ns{};
  ns.control = 0x77;
  dalv_aqc_set_wol_filter_data wol{};
  wol.mask[15] = 0xEE;
  UINT8 msg[4] = {9, 8, 7, 6};
  // Six different bytes, so a swap shows. The write command takes them most significant first: 00
  // 11 becomes 0x0011 at P+2 and 22 33 44 55 becomes 0x22334455 at P+4. The control-filter command
  // further down keeps an address in memory order instead.
  const UINT8 mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  Run({
      {"firmware 4.2 reporting API 1.1 speaks 1.2", 0x0001, kDirect, {},
       [](dalv_hw* hw) {
         UINT16 fw_major = 0, fw_minor = 0, api_major = 0, api_minor = 0;
         UINT32 build = 0;
         // The scripted answer says API minor 1 at P+14, yet 2 is expected back, because the
         // firmware version in the same answer is 4.2. The next row changes just the firmware
         // minor to 1 and gets the reported 1 unchanged, which pins the correction to the firmware
         // version.
         const auto status = dalv_aq_get_firmware_version(hw, &fw_major, &fw_minor, &build,
                                                          &api_major, &api_minor, nullptr);
         EXPECT_EQ(build, 0x1234u);
         EXPECT_EQ(fw_major, 4);
         EXPECT_EQ(fw_minor, 2);
         EXPECT_EQ(api_major, 1);
         EXPECT_EQ(api_minor, 2);
         return status;
       },
       {{4, 4, 0x1234}, {8, 2, 4}, {10, 2, 2}, {12, 2, 1}, {14, 2, 1}}},
      {"firmware 4.1 reporting API 1.1 speaks 1.1", 0x0001, kDirect, {},
       [](dalv_hw* hw) {
         // Passing null for the other results shows that a caller may ask for a single number; the
         // wrapper must test each pointer before it stores.
         UINT16 api_minor = 0;
         const auto status =
             dalv_aq_get_firmware_version(hw, nullptr, nullptr, nullptr, nullptr, &api_minor,
                                          nullptr);
         EXPECT_EQ(api_minor, 1);
         return status;
       },
       {{8, 2, 4}, {10, 2, 1}, {12, 2, 1}, {14, 2, 1}}},
      {"driver version: the string up to its first non-ASCII byte", 0x0002, kRead,
       {{0, 1, 1}, {1, 1, 2}, {2, 1, 3}, {3, 1, 4}},
       [&](dalv_hw* hw) { return dalv_aq_send_driver_version(hw, &dv, nullptr); }, {}, {},
       {'a', 'b', 'c'}},
      {"queue shutdown", 0x0003, kDirect, {{0, 4, 1}},
       [](dalv_hw* hw) { return dalv_aq_queue_shutdown(hw, TRUE); }},
      {"PF context", 0x0004, kDirect, {{0, 1, 1}},
       [](dalv_hw* hw) { return dalv_aq_set_pf_context(hw, 1, nullptr); }},
      {"request resource", 0x0008, kDirect, {{0, 2, 1}, {2, 2, 2}, {8, 4, 3}},
       [](dalv_hw* hw) {
         UINT64 timeout = 0;
         // The 3 passed in goes out at P+8, while the time-out handed back comes from P+4 of the
         // answer. With 777 scripted there, a wrapper that read the wrong word would return
         // something else.
         const auto status = dalv_aq_request_resource(hw, DALV_NVM_RESOURCE_ID,
                                                      DALV_RESOURCE_WRITE, 3, &timeout, nullptr);
         EXPECT_EQ(timeout, 777u);
         return status;
       },
       {{4, 4, 777}}},
      {"release resource", 0x0009, kDirect, {{0, 2, 1}, {8, 4, 3}},
       [](dalv_hw* hw) { return dalv_aq_release_resource(hw, DALV_NVM_RESOURCE_ID, 3, nullptr); }},
      {"ARP proxy: the record with the read flags", 0x0104, kRead, {},
       [&](dalv_hw* hw) { return dalv_aq_set_arp_proxy_config(hw, &arp, nullptr); }, {}, {},
       Bytes(arp)},
      {"NS proxy: the record with the read flags", 0x0105, kRead, {},
       [&](dalv_hw* hw) { return dalv_aq_set_ns_proxy_table_entry(hw, &ns, nullptr); }, {}, {},
       Bytes(ns)},
      {"MAC address read", 0x0107, kWritten, {},
       [](dalv_hw* hw) {
         UINT16 flags = 0;
         dalv_aqc_mac_address_read_data addrs{};
         // No answer is scripted here: the flags and addresses come from the simulated card, so
         // the expected 0x50 and the 3 depend on how that card is built.
         const auto status = dalv_aq_mac_address_read(hw, &flags, &addrs, nullptr);
         EXPECT_EQ(flags, 0x50);
         EXPECT_EQ(addrs.port_mac[4], 3);  // 02:1f:3a:40:<bus>:<pf>
         return status;
       }},
      {"MAC address write: byte 0 high", 0x0108, kDirect,
       {{0, 2, 0x4000}, {2, 2, 0x0011}, {4, 4, 0x22334455}},
       [&](dalv_hw* hw) { return dalv_aq_mac_address_write(hw, 0x4000, mac, nullptr); }},
      {"clear PXE mode writes the register after", 0x0110, kDirect, {{0, 1, 2}},
       [this](dalv_hw* hw) {
         // The register is not part of the descriptor, so it is read from the card after the
         // wrapper returns.
         const auto status = dalv_aq_clear_pxe_mode(hw, nullptr);
         EXPECT_EQ(Peek(0x12A500), 1u);
         return status;
       }},
      {"WoL filter set: the record with the read flags", 0x0120, kRead,
       {{0, 2, 3}, {2, 2, 0xC000}, {4, 2, 0x8000}},
       [&](dalv_hw* hw) {
         // The four switches travel in pairs: the first two as 0x8000 and 0x4000 of P+2, the last
         // two as the same bits of P+4. TRUE, TRUE, TRUE, FALSE therefore gives 0xC000 and 0x8000,
         // and the clearing row's FALSE, FALSE, TRUE, TRUE gives 0 and 0xC000.
         return dalv_aq_set_clear_wol_filter(hw, 3, &wol, TRUE, TRUE, TRUE, FALSE, nullptr);
       },
       {}, {}, Bytes(wol)},
      {"WoL filter cleared: no buffer", 0x0120, kDirect, {{0, 2, 7}, {2, 2, 0}, {4, 2, 0xC000}},
       [](dalv_hw* hw) {
         return dalv_aq_set_clear_wol_filter(hw, 7, nullptr, FALSE, FALSE, TRUE, TRUE, nullptr);
       }},
      {"wake reason", 0x0121, kDirect, {},
       [](dalv_hw* hw) {
         UINT16 reason = 0;
         const auto status = dalv_aq_get_wake_event_reason(hw, &reason, nullptr);
         EXPECT_EQ(reason, 0x42);
         return status;
       },
       {{2, 2, 0x42}}},
      {"message to a VF: cookies carry the channel's opcode and value", 0x0802, kRead,
       {{0, 4, 7}},
       [&, this](dalv_hw* hw) {
         const auto status = dalv_aq_send_msg_to_vf(hw, 7, 0x12, 0x34, msg, 4, nullptr);
         // Field counts from the start of the descriptor, unlike Param. Bytes 8 and 12 lie before
         // the parameter area, so the row's field list cannot reach them and they are checked
         // here.
         EXPECT_EQ(last().descriptor.Field(8, 4), 0x12u);
         EXPECT_EQ(last().descriptor.Field(12, 4), 0x34u);
         return status;
       },
       {}, {}, {9, 8, 7, 6}},
      {"message to a VF without a message", 0x0802, kDirect, {{0, 4, 8}},
       [](dalv_hw* hw) { return dalv_aq_send_msg_to_vf(hw, 8, 1, 0, nullptr, 0, nullptr); }},
  });
}

TEST_F(DalvCatalogueTest, SwitchCommandsSendTheirFieldsAndHandOutTheAnswers) {
  // One byte more than the 512-byte limit, so the same buffer serves both the row that must not be
  // flagged as large and the row that must be.
  std::vector<uint8_t> page(513);
  // Room for both sides of the limit: 32 elements of 16 bytes make 512 bytes and are not large, 33
  // make 528 and are.
  dalv_aqc_switch_resource_alloc_element_resp resources[33] = {};
  // One context passes through the add, update and get rows by reference. The add row's answer
  // stores SEID 0x200 in it, and the next two rows expect exactly that SEID to be sent, so they
  // cannot be moved before it.
  dalv_vsi_context vsi{};
  vsi.uplink_seid = 0x10;
  vsi.connection_type = 1;
  vsi.vf_num = 2;
  vsi.flags = 3;
  vsi.info.pvid = 0x55;
  // Carries a different PVID from the context's own 0x55, so finding 0x66 after the get row proves
  // that the properties were copied out of the answer buffer.
  dalv_aqc_vsi_properties_data answered{};
  answered.pvid = 0x66;
  Run({
      {"switch configuration: the next SEID back in the start", 0x0200, kWritten, {{0, 2, 0x10}},
       [&](dalv_hw* hw) {
         // Used in both directions: 0x10 goes out at P+0 as the place to start, and the answer's
         // P+0 overwrites it with 0x22, the place to continue from.
         UINT16 seid = 0x10;
         const auto status = dalv_aq_get_switch_config(hw, page.data(), 512, &seid, nullptr);
         EXPECT_EQ(seid, 0x22);
         return status;
       },
       {{0, 2, 0x22}}},
      {"switch configuration over 512 bytes is large", 0x0200, kWritten | kLarge, {},
       [&](dalv_hw* hw) {
         UINT16 seid = 0;
         return dalv_aq_get_switch_config(hw, page.data(), 513, &seid, nullptr);
       }},
      {"add statistics", 0x0201, kDirect, {{0, 2, 5}, {2, 2, 7}},
       [](dalv_hw* hw) {
         UINT16 index = 0;
         const auto status = dalv_aq_add_statistics(hw, 5, 7, &index, nullptr);
         EXPECT_EQ(index, 0x33);
         return status;
       },
       {{4, 2, 0x33}}},
      {"remove statistics", 0x0202, kDirect, {{0, 2, 5}, {2, 2, 7}, {4, 2, 9}},
       [](dalv_hw* hw) { return dalv_aq_remove_statistics(hw, 5, 7, 9, nullptr); }},
      {"port parameters", 0x0203, kDirect, {{0, 2, 0x5}, {2, 2, 0x21}},
       [](dalv_hw* hw) { return dalv_aq_set_port_parameters(hw, 0x21, TRUE, FALSE, TRUE, nullptr); }},
      {"resource allocation of 512 bytes is not large", 0x0204, kWritten, {},
       [&](dalv_hw* hw) {
         UINT8 entries = 0;
         const auto status = dalv_aq_get_switch_resource_alloc(hw, &entries, resources, 32, nullptr);
         EXPECT_EQ(entries, 3);
         return status;
       },
       {{0, 1, 3}}},
      {"resource allocation of 528 bytes is large", 0x0204, kWritten | kLarge, {},
       [&](dalv_hw* hw) {
         // A null entry count is accepted, so a caller that wants just the list need not supply
         // one.
         return dalv_aq_get_switch_resource_alloc(hw, nullptr, resources, 33, nullptr);
       }},
      {"switch configuration set", 0x0205, kDirect, {{0, 2, 1}, {2, 2, 3}},
       [](dalv_hw* hw) { return dalv_aq_set_switch_config(hw, 1, 3, nullptr); }},
      {"receive-control read", 0x0206, kDirect, {{4, 4, 0x246280}},
       [](dalv_hw* hw) {
         UINT32 value = 0;
         const auto status = dalv_aq_rx_ctl_read_register(hw, 0x246280, &value, nullptr);
         EXPECT_EQ(value, 0xABCDu);
         return status;
       },
       {{12, 4, 0xABCD}}},
      {"receive-control write", 0x0207, kDirect, {{4, 4, 0x246280}, {12, 4, 5}},
       [](dalv_hw* hw) { return dalv_aq_rx_ctl_write_register(hw, 0x246280, 5, nullptr); }},
      {"add VSI", 0x0210, kRead, {{0, 2, 0x10}, {2, 1, 1}, {4, 1, 2}, {6, 2, 3}},
       [&](dalv_hw* hw) {
         // The record expected in the buffer was captured while the row list was built, before
         // this call, so the comparison is with the properties as the caller set them.
         const auto status = dalv_aq_add_vsi(hw, &vsi, nullptr);
         EXPECT_EQ(vsi.seid, kSeid);
         EXPECT_EQ(vsi.vsi_number, 4);
         EXPECT_EQ(vsi.vsis_allocated, 5);
         EXPECT_EQ(vsi.vsis_unallocated, 6);
         return status;
       },
       {{0, 2, kSeid}, {2, 2, 4}, {4, 2, 5}, {6, 2, 6}}, {}, Bytes(vsi.info)},
      {"update VSI", 0x0211, kRead, {{0, 2, kSeid}},
       [&](dalv_hw* hw) {
         const auto status = dalv_aq_update_vsi_params(hw, &vsi, nullptr);
         EXPECT_EQ(vsi.vsis_allocated, 7);
         EXPECT_EQ(vsi.vsis_unallocated, 8);
         return status;
       },
       {{4, 2, 7}, {6, 2, 8}}},
      {"get VSI: the properties come back", 0x0212, kWritten, {{0, 2, kSeid}},
       [&](dalv_hw* hw) {
         // Overwrites vsi.info with the answer's record, so a row added after this one would see
         // PVID 0x66 and not 0x55.
         const auto status = dalv_aq_get_vsi_params(hw, &vsi, nullptr);
         EXPECT_EQ(vsi.info.pvid, 0x66);
         EXPECT_EQ(vsi.vsi_number, 9);
         return status;
       },
       {{0, 2, kSeid}, {2, 2, 9}}, Bytes(answered)},
      {"add PV", 0x0220, kDirect, {{0, 2, 1}, {2, 2, 2}, {4, 2, 3}},
       [](dalv_hw* hw) {
         UINT16 seid = 0;
         const auto status = dalv_aq_add_pvirt(hw, 1, 2, 3, &seid, nullptr);
         EXPECT_EQ(seid, 0x44);
         return status;
       },
       {{0, 2, 0x44}}},
      {"add VEB: default port, statistics off", 0x0230, kDirect,
       {{0, 2, 0x10}, {2, 2, 0x20}, {4, 2, 0x12}, {6, 1, 3}},
       [](dalv_hw* hw) {
         UINT16 seid = 0;
         // The flags word 0x12 is 0x2 for the default port plus 0x10 for statistics turned off.
         // The floating row after it asks for the opposite of both and expects 0x5: 0x4 in place
         // of 0x2, no 0x10, and 0x1 because both SEIDs are 0. It also passes null for the new
         // SEID.
         const auto status = dalv_aq_add_veb(hw, 0x10, 0x20, 3, TRUE, &seid, FALSE, nullptr);
         EXPECT_EQ(seid, 0x66);
         return status;
       },
       {{8, 2, 0x66}}},
      {"add VEB: both SEIDs 0 make a floating one", 0x0230, kDirect,
       {{0, 2, 0}, {2, 2, 0}, {4, 2, 0x5}},
       [](dalv_hw* hw) { return dalv_aq_add_veb(hw, 0, 0, 1, FALSE, nullptr, TRUE, nullptr); }},
      {"VEB parameters", 0x0232, kDirect, {{0, 2, 0x66}},
       [](dalv_hw* hw) {
         UINT16 switch_id = 0, stats = 0, used = 0, free = 0;
         BOOLEAN floating = FALSE;
         const auto status = dalv_aq_get_veb_parameters(hw, 0x66, &switch_id, &floating, &stats,
                                                        &used, &free, nullptr);
         EXPECT_EQ(switch_id, 9);
         EXPECT_TRUE(floating);
         EXPECT_EQ(stats, 2);
         EXPECT_EQ(used, 3);
         EXPECT_EQ(free, 4);
         return status;
       },
       {{2, 2, 9}, {4, 2, 1}, {6, 2, 2}, {8, 2, 3}, {10, 2, 4}}},
      {"delete element", 0x0243, kDirect, {{0, 2, 0x66}},
       [](dalv_hw* hw) { return dalv_aq_delete_element(hw, 0x66, nullptr); }, {}, {}, {}, true},
  });
}

TEST_F(DalvCatalogueTest, FilterListsGoWholeAndFlaggedAsFirmwareNeedsThem) {
  dalv_aqc_add_macvlan_element_data add[2] = {};
  const UINT8 multicast[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
  // Makes the first element a group address: the lowest bit of its first byte, 0x01, is set. The
  // second element's 0x02 has that bit clear, so the pair covers both branches of the wrapper's
  // flagging.
  std::memcpy(add[0].mac_addr, multicast, 6);
  add[1].mac_addr[0] = 0x02;
  add[1].flags = 0x1;
  // Built from the elements before the call and then edited by hand. Byte 8 is the low byte of the
  // first element's flags. The second element starts at byte 16, so its flags byte is 24 and must
  // still hold the 1 set above.
  std::vector<uint8_t> expected_add = Bytes(add);
  expected_add[8] = 0x10;  // the multicast element's flag; the unicast one keeps its own
  dalv_aqc_remove_macvlan_element_data remove[1] = {};
  // 65 elements, one past the limit: at 8 bytes each, 64 make exactly 512 bytes and 65 make 520,
  // which turns the large-buffer flag on.
  dalv_aqc_add_remove_vlan_element_data vlans[65] = {};
  dalv_aqc_add_remove_cloud_filters_element_data clouds[2] = {};
  // Both elements get the same tenant number and differ just in the tunnel type, bits from 9 up in
  // the flags. A difference between them in the sent buffer can thus come from nothing but the
  // type.
  clouds[0].flags = 2 << 9;  // Geneve
  clouds[0].tenant_id = 0x123456;
  clouds[1].flags = 1 << 9;
  clouds[1].tenant_id = 0x123456;
  // The first element's tenant is expected shifted left by 8 bits: 0x123456 becomes 0x12345600,
  // stored little-endian as 00 56 34 12 in bytes 32 to 35. The copy is made before the call, so
  // the expectation holds whatever the wrapper does to the caller's array. The second element's
  // bytes stay as copied.
  auto expected_cloud_bytes = Bytes(clouds);
  expected_cloud_bytes[35] = 0x12;  // tenant 0x12345600: its bytes from 32
  expected_cloud_bytes[34] = 0x34;
  expected_cloud_bytes[33] = 0x56;
  expected_cloud_bytes[32] = 0x00;
  UINT16 rules[2] = {0x11, 0x12};
  // Two 16-bit tags given as raw bytes: the row passes a count of 2 and expects all four bytes in
  // the buffer.
  UINT8 etags[4] = {1, 2, 3, 4};
  const UINT8 mac[6] = {0x02, 0, 0, 0, 0, 0x09};
  Run({
      {"add MAC/VLAN: multicast elements get the shared flag", 0x0250, kRead,
       {{0, 2, 2}, {2, 2, kSeid | 0x8000}, {4, 2, 0}, {6, 2, 0}},
       [&](dalv_hw* hw) { return dalv_aq_add_macvlan(hw, kSeid, add, 2, nullptr); }, {}, {},
       expected_add},
      {"remove MAC/VLAN", 0x0251, kRead, {{0, 2, 1}, {2, 2, kSeid | 0x8000}},
       [&](dalv_hw* hw) { return dalv_aq_remove_macvlan(hw, kSeid, remove, 1, nullptr); }, {}, {},
       Bytes(remove), true},
      {"add 64 VLANs: not large", 0x0252, kRead, {{0, 2, 64}, {2, 2, kSeid | 0x8000}},
       [&](dalv_hw* hw) { return dalv_aq_add_vlan(hw, kSeid, vlans, 64, nullptr); }},
      {"remove 65 VLANs: large", 0x0253, kRead | kLarge, {{0, 2, 65}},
       [&](dalv_hw* hw) { return dalv_aq_remove_vlan(hw, kSeid, vlans, 65, nullptr); }},
      {"add tag", 0x0255, kDirect, {{0, 2, 1}, {2, 2, kSeid}, {4, 2, 7}, {6, 2, 3}},
       [](dalv_hw* hw) {
         UINT16 used = 0, free = 0;
         const auto status = dalv_aq_add_tag(hw, TRUE, kSeid, 7, 3, &used, &free, nullptr);
         EXPECT_EQ(used, 5);
         EXPECT_EQ(free, 6);
         return status;
       },
       {{12, 2, 5}, {14, 2, 6}}},
      {"remove tag", 0x0256, kDirect, {{0, 2, kSeid}, {2, 2, 7}},
       [](dalv_hw* hw) {
         UINT16 used = 0;
         // The free count is passed as null here, while the update row below passes null for the
         // used count. Together they show that each result is optional on its own.
         const auto status = dalv_aq_remove_tag(hw, kSeid, 7, &used, nullptr, nullptr);
         EXPECT_EQ(used, 4);
         return status;
       },
       {{12, 2, 4}}},
      {"update tag", 0x0259, kDirect, {{0, 2, kSeid}, {2, 2, 7}, {4, 2, 8}},
       [](dalv_hw* hw) {
         UINT16 free = 0;
         const auto status = dalv_aq_update_tag(hw, kSeid, 7, 8, nullptr, &free, nullptr);
         EXPECT_EQ(free, 9);
         return status;
       },
       {{14, 2, 9}}},
      {"add multicast E-tag", 0x0257, kRead, {{0, 2, 0x300}, {2, 2, 9}, {4, 1, 2}},
       [&](dalv_hw* hw) {
         UINT16 used = 0, free = 0;
         const auto status = dalv_aq_add_mcast_etag(hw, 0x300, 9, 2, etags, &used, &free, nullptr);
         EXPECT_EQ(used, 1);
         EXPECT_EQ(free, 2);
         return status;
       },
       {{4, 2, 1}, {6, 2, 2}}, {}, {1, 2, 3, 4}},
      {"remove multicast E-tag", 0x0258, kDirect, {{0, 2, 0x300}, {2, 2, 9}},
       [](dalv_hw* hw) {
         UINT16 free = 0;
         const auto status = dalv_aq_remove_mcast_etag(hw, 0x300, 9, nullptr, &free, nullptr);
         EXPECT_EQ(free, 3);
         return status;
       },
       {{6, 2, 3}}},
      {"add control filter with an address", 0x025A, kDirect,
       {{0, 4, 0x02}, {4, 2, 0x0900}, {6, 2, 0x88F7}, {8, 2, 3}, {10, 2, kSeid}, {12, 2, 5}},
       [&](dalv_hw* hw) {
         dalv_control_filter_stats stats{};
         // The address 02:00:00:00:00:09 goes out in memory order, so read as little-endian
         // numbers it is 0x02 at P+0 and 0x0900 at P+4, the final 09 being the high byte there.
         // TRUE picks opcode 0x025A; FALSE in the next row picks 0x025B.
         const auto status = dalv_aq_add_rem_control_packet_filter(hw, mac, 0x88F7, 3, kSeid, 5,
                                                                   TRUE, &stats, nullptr);
         EXPECT_EQ(stats.mac_etype_used, 1);
         EXPECT_EQ(stats.etype_used, 2);
         EXPECT_EQ(stats.mac_etype_free, 3);
         EXPECT_EQ(stats.etype_free, 4);
         return status;
       },
       {{0, 2, 1}, {2, 2, 2}, {4, 2, 3}, {6, 2, 4}}},
      {"remove control filter: no address, no queue", 0x025B, kDirect,
       {{0, 4, 0}, {6, 2, 0x88F7}, {12, 2, 0}},
       [](dalv_hw* hw) {
         // Without an address P+0 must be zero, and although 5 is passed as the queue, a removal
         // must send 0 at P+12.
         return dalv_aq_add_rem_control_packet_filter(hw, nullptr, 0x88F7, 0, kSeid, 5, FALSE,
                                                      nullptr, nullptr);
       }},
      {"drop transmitted flow-control frames", 0x025A, kDirect,
       {{0, 4, 0}, {6, 2, 0x8808}, {8, 2, 11}, {10, 2, kSeid}, {12, 2, 0}},
       [](dalv_hw* hw) {
         // Returns no status, so the row supplies success itself, and the whole check lies in the
         // descriptor Run finds afterwards.
         dalv_add_filter_to_drop_tx_flow_control_frames(hw, kSeid);
         return DALV_SUCCESS;
       }},
      {"add cloud filters: Geneve tenants shifted, others unchanged", 0x025C, kRead,
       {{0, 1, 2}, {2, 2, kSeid}},
       [&](dalv_hw* hw) { return dalv_aq_add_cloud_filters(hw, kSeid, clouds, 2); }, {}, {},
       expected_cloud_bytes},
      {"remove cloud filters", 0x025D, kRead, {{0, 1, 1}, {2, 2, kSeid}},
       [&](dalv_hw* hw) { return dalv_aq_remove_cloud_filters(hw, kSeid, &clouds[1], 1); }},
      {"add mirror rule", 0x0260, kRead, {{0, 2, 0x10}, {2, 2, 1}, {4, 2, 2}, {6, 2, kSeid}},
       [&](dalv_hw* hw) {
         UINT16 rule = 0, used = 0, free = 0;
         // The two 16-bit entries must arrive little-endian as 11 00 12 00. The rule number, used
         // count and free count come from P+2, P+4 and P+6 of the answer, the same places that
         // held the type, count and destination on the way out.
         const auto status = dalv_aq_add_mirrorrule(hw, 0x10, 1, kSeid, 2, rules, nullptr, &rule,
                                                    &used, &free);
         EXPECT_EQ(rule, 7);
         EXPECT_EQ(used, 1);
         EXPECT_EQ(free, 2);
         return status;
       },
       {{2, 2, 7}, {4, 2, 1}, {6, 2, 2}}, {}, {0x11, 0, 0x12, 0}},
      {"add a whole-port mirror rule without a list", 0x0260, kDirect, {{2, 2, 4}, {4, 2, 0}},
       [](dalv_hw* hw) {
         // Type 4 takes no entries, so a null list with count 0 is valid here and the command goes
         // without a buffer. The same lack of entries for type 1 is refused in the argument-check
         // test.
         return dalv_aq_add_mirrorrule(hw, 0x10, 4, kSeid, 0, nullptr, nullptr, nullptr, nullptr,
                                       nullptr);
       }},
      {"delete a VLAN mirror rule", 0x0261, kRead, {{2, 2, 3}, {4, 2, 1}, {6, 2, 7}},
       [&](dalv_hw* hw) {
         // Deleting a rule of type 3 still sends its list, so it needs a buffer, and P+6 carries
         // the rule number 7 where the add command had the destination SEID.
         return dalv_aq_delete_mirrorrule(hw, 0x10, 3, 7, 1, rules, nullptr, nullptr, nullptr);
       }},
  });
}

TEST_F(DalvCatalogueTest, PromiscuousModesSendTheirFlagAndItsValidBit) {
  struct Case {
    const char* name;
    std::function<dalv_status_code(dalv_hw*)> call;
    // The new state of the mode at P+0. Zero means "switch off" and has an effect just for bits
    // that the valid word names.
    UINT16 flags;
    // Names at P+2 which modes the command changes. Switching broadcast off sends flags 0 with
    // valid 0x4; with valid 0 as well, the command would name no mode to change.
    UINT16 valid;
    // The VLAN number with 0x8000 set to mark it as given, so VLAN 100 is expected as 0x8064.
    // Modes that are not tied to a VLAN expect 0.
    UINT16 vlan;
  };
  const Case cases[] = {
      {"unicast, receive only (API 1.5)",
       [](dalv_hw* hw) { return dalv_aq_set_vsi_unicast_promiscuous(hw, kSeid, TRUE, nullptr, TRUE); },
       0x8001, 0x8001, 0},
      {"unicast off (API 1.5)",
       [](dalv_hw* hw) { return dalv_aq_set_vsi_unicast_promiscuous(hw, kSeid, FALSE, nullptr, TRUE); },
       0, 0x8001, 0},
      {"unicast, receive only asked of API 1.4",
       [](dalv_hw* hw) {
         // Lowers the API version for this single call and restores 5 afterwards, since hw_ is
         // shared with the remaining cases. Under 1.4 the receive-only bit 0x8000 must vanish from
         // both words, leaving 0x0001 where the first case has 0x8001.
         hw->aq.api_min_ver = 4;
         const auto status = dalv_aq_set_vsi_unicast_promiscuous(hw, kSeid, TRUE, nullptr, TRUE);
         hw->aq.api_min_ver = 5;
         return status;
       },
       0x0001, 0x0001, 0},
      {"multicast",
       [](dalv_hw* hw) { return dalv_aq_set_vsi_multicast_promiscuous(hw, kSeid, TRUE, nullptr); },
       0x2, 0x2, 0},
      {"broadcast off",
       [](dalv_hw* hw) { return dalv_aq_set_vsi_broadcast(hw, kSeid, FALSE, nullptr); }, 0, 0x4,
       0},
      {"default VSI", [](dalv_hw* hw) { return dalv_aq_set_default_vsi(hw, kSeid, nullptr); }, 0x8,
       0x8, 0},
      {"default VSI cleared",
       [](dalv_hw* hw) { return dalv_aq_clear_default_vsi(hw, kSeid, nullptr); }, 0, 0x8, 0},
      {"VLAN promiscuous",
       [](dalv_hw* hw) { return dalv_aq_set_vsi_vlan_promisc(hw, kSeid, TRUE, nullptr); }, 0x10,
       0x10, 0},
      {"unicast on a VLAN",
       [](dalv_hw* hw) { return dalv_aq_set_vsi_uc_promisc_on_vlan(hw, kSeid, TRUE, 100, nullptr); },
       0x1, 0x1, 100 | 0x8000},
      {"multicast off on a VLAN",
       [](dalv_hw* hw) { return dalv_aq_set_vsi_mc_promisc_on_vlan(hw, kSeid, FALSE, 100, nullptr); },
       0, 0x2, 100 | 0x8000},
      {"broadcast on a VLAN",
       [](dalv_hw* hw) { return dalv_aq_set_vsi_bc_promisc_on_vlan(hw, kSeid, TRUE, 5, nullptr); },
       0x4, 0x4, 5 | 0x8000},
  };
  // The cases share opcode 0x0254 and the SEID at P+4, so they are stored in short form and
  // widened to rows here.
  std::vector<Row> rows;
  for (const Case& c : cases)
    rows.push_back({c.name, 0x0254, kDirect,
                    {{0, 2, c.flags}, {2, 2, c.valid}, {4, 2, kSeid}, {6, 2, c.vlan}}, c.call});
  Run(rows);
}

TEST_F(DalvCatalogueTest, SchedulerCommandsSendTheirRecordsEachWayRound) {
  dalv_aqc_sched_data<64> big{};
  // Marks the last of the 64 bytes, so a copy that stops short fails the buffer comparison. The
  // 32-byte record is marked in its first byte instead.
  big.bytes[63] = 0x63;
  dalv_aqc_sched_data<32> small{};
  small.bytes[0] = 0x32;
  dalv_aqc_sched_data<68> port{};
  dalv_aqc_configure_partition_bw_data partitions{};
  // The far end of the bandwidth array is set for the same reason; the record is 34 bytes in total
  // and must be sent whole.
  partitions.max_bw[15] = 100;
  Run({
      {"ignore PFC", 0x0301, kDirect, {{0, 1, 5}, {1, 1, 0x80}},
       [](dalv_hw* hw) {
         UINT8 map = 0;
         // 5 goes out at P+0 with 0x80 at P+1 for TRUE, and the resulting map comes back at P+0.
         // The scripted 7 differs from 5, so returning the request's own byte would be noticed.
         const auto status = dalv_aq_dcb_ignore_pfc(hw, 5, TRUE, &map, nullptr);
         EXPECT_EQ(map, 7);
         return status;
       },
       {{0, 1, 7}}},
      {"DCB updated", 0x0302, kDirect, {},
       [](dalv_hw* hw) { return dalv_aq_dcb_updated(hw, nullptr); }},
      {"VSI bandwidth limit", 0x0400, kDirect, {{0, 2, kSeid}, {4, 2, 100}, {8, 1, 7}},
       [](dalv_hw* hw) { return dalv_aq_config_vsi_bw_limit(hw, kSeid, 100, 7, nullptr); }},
      {"switching component bandwidth limit", 0x0410, kDirect,
       {{0, 2, kSeid}, {4, 2, 50}, {8, 1, 9}},
       [](dalv_hw* hw) { return dalv_aq_config_switch_comp_bw_limit(hw, kSeid, 50, 9, nullptr); }},
      {"VSI ETS SLA limit", 0x0406, kRead, {{0, 2, kSeid}},
       [&](dalv_hw* hw) { return dalv_aq_config_vsi_ets_sla_bw_limit(hw, kSeid, &big, nullptr); },
       {}, {}, Bytes(big)},
      {"VSI TC bandwidth", 0x0407, kRead, {{0, 2, kSeid}},
       [&](dalv_hw* hw) { return dalv_aq_config_vsi_tc_bw(hw, kSeid, &small, nullptr); }, {}, {},
       Bytes(small)},
      {"VSI bandwidth query", 0x0408, kWritten, {{0, 2, kSeid}},
       [&, this](dalv_hw* hw) {
         const auto status = dalv_aq_query_vsi_bw_config(hw, kSeid, &big, nullptr);
         // Run does not compare datalen, so the queries do it here: their records differ in size,
         // 64, 32 and 68 bytes, and the length is what tells firmware how much it may write.
         EXPECT_EQ(last().descriptor.datalen(), 64);
         return status;
       }},
      {"VSI ETS SLA query", 0x040A, kWritten, {{0, 2, kSeid}},
       [&, this](dalv_hw* hw) {
         const auto status = dalv_aq_query_vsi_ets_sla_config(hw, kSeid, &small, nullptr);
         EXPECT_EQ(last().descriptor.datalen(), 32);
         return status;
       }},
      {"switching component ETS limit", 0x0416, kRead, {{0, 2, kSeid}},
       [&](dalv_hw* hw) {
         return dalv_aq_config_switch_comp_ets_bw_limit(hw, kSeid, &big, nullptr);
       },
       {}, {}, Bytes(big)},
      {"switching component ETS query", 0x0418, kWritten, {{0, 2, kSeid}},
       [&](dalv_hw* hw) { return dalv_aq_query_switch_comp_ets_config(hw, kSeid, &big, nullptr); }},
      {"port ETS query: 68 bytes", 0x0419, kWritten, {{0, 2, kSeid}},
       [&, this](dalv_hw* hw) {
         const auto status = dalv_aq_query_port_ets_config(hw, kSeid, &port, nullptr);
         EXPECT_EQ(last().descriptor.datalen(), 68);
         return status;
       }},
      {"switching component bandwidth query", 0x041A, kWritten, {{0, 2, kSeid}},
       [&](dalv_hw* hw) { return dalv_aq_query_switch_comp_bw_config(hw, kSeid, &small, nullptr); }},
      {"scheduler command of the enable opcode", 0x0413, kRead, {{0, 2, kSeid}},
       [&](dalv_hw* hw) { return dalv_aq_tx_sched_cmd(hw, kSeid, &big, 64, 0x0413, nullptr); }},
      {"resume port transmit", 0x041C, kDirect, {},
       [](dalv_hw* hw) { return dalv_aq_resume_port_tx(hw, nullptr); }},
      {"partition bandwidth: 34 bytes", 0x041D, kRead, {},
       [&](dalv_hw* hw) { return dalv_aq_configure_partition_bw(hw, &partitions, nullptr); }, {},
       {}, Bytes(partitions)},
  });
}

TEST_F(DalvCatalogueTest, PhyCommandsSendTheirFieldsAndHandOutTheAnswers) {
  // The struct keyword is required: a function of the same name is declared too and hides the
  // type's plain name.
  struct dalv_aq_set_phy_config config{};
  config.phy_type = 0x02000000;
  config.link_speed = 0x10;
  config.abilities = 0x3;
  config.fec_config = 0x9;
  Run({
      {"PHY abilities: 536 bytes are large; the initial report is cached", 0x0600,
       kWritten | kLarge, {{0, 1, 0x2}},
       [](dalv_hw* hw) {
         dalv_aq_get_phy_abilities_resp abilities{};
         const auto status = dalv_aq_get_phy_capabilities(hw, FALSE, TRUE, &abilities, nullptr);
         // Nothing is scripted, so the type reported is the simulated card's own. It must land in
         // hw->phy because the second switch, the initial-report one, is TRUE; the failure test
         // further down covers the case without it.
         EXPECT_EQ(hw->phy.phy_types, UINT64{1} << 25);
         return status;
       }},
      {"PHY configuration: the record in the parameters", 0x0601, kDirect,
       {{0, 4, 0x02000000}, {4, 1, 0x10}, {5, 1, 0x3}, {14, 1, 0x9}},
       [&](dalv_hw* hw) { return dalv_aq_set_phy_config(hw, &config, nullptr); }},
      {"MAC configuration", 0x0603, kDirect, {{0, 2, 9728}, {2, 1, (5 << 3) | 0x04}},
       [](dalv_hw* hw) { return dalv_aq_set_mac_config(hw, 9728, TRUE, 5, nullptr); }},
      {"restart autonegotiation", 0x0605, kDirect, {{0, 1, 0x02}},
       [](dalv_hw* hw) { return dalv_aq_set_link_restart_an(hw, FALSE, nullptr); }},
      {"restart and enable the link", 0x0605, kDirect, {{0, 1, 0x06}},
       [](dalv_hw* hw) { return dalv_aq_set_link_restart_an(hw, TRUE, nullptr); }},
      {"PHY event mask", 0x0613, kDirect, {{8, 2, 0x1234}},
       [](dalv_hw* hw) { return dalv_aq_set_phy_int_mask(hw, 0x1234, nullptr); }},
      {"local advertisement read", 0x0614, kDirect, {},
       [](dalv_hw* hw) {
         UINT64 value = 0;
         const auto status = dalv_aq_get_local_advt_reg(hw, &value, nullptr);
         // The value is joined from two answer words: 0x1234 at P+4 becomes bits 32 to 47 above
         // 0x89ABCDEF at P+0. The write row below splits the same number back into these words.
         EXPECT_EQ(value, 0x123489ABCDEFu);
         return status;
       },
       {{0, 4, 0x89ABCDEF}, {4, 2, 0x1234}}},
      {"local advertisement write", 0x0615, kDirect, {{0, 4, 0x89ABCDEF}, {4, 2, 0x1234}},
       [](dalv_hw* hw) { return dalv_aq_set_local_advt_reg(hw, 0x123489ABCDEF, nullptr); }},
      {"partner advertisement", 0x0616, kDirect, {},
       [](dalv_hw* hw) {
         UINT64 value = 0;
         const auto status = dalv_aq_get_partner_advt(hw, &value, nullptr);
         EXPECT_EQ(value, 0x000100000002u);
         return status;
       },
       {{0, 4, 2}, {4, 2, 1}}},
      {"loopback", 0x0618, kDirect, {{0, 2, 0x4}},
       [](dalv_hw* hw) { return dalv_aq_set_lb_modes(hw, 0x4, nullptr); }},
      {"PHY debug", 0x0622, kDirect, {{0, 1, 0x10}},
       [](dalv_hw* hw) { return dalv_aq_set_phy_debug(hw, 0x10, nullptr); }},
  });
}

TEST_F(DalvCatalogueTest, NvmAlternateRamLldpOffloadAndDebugCommands) {
  // Longer than 512 bytes on purpose. The LLDP MIB and debug dump rows pass the full 600 and
  // expect the large flag; the CEE row passes the same length and expects none.
  std::vector<uint8_t> buffer(600);
  UINT16 words[1] = {0x1234};
  // 129 entries for the same limit: 128 dwords are 512 bytes, 129 are 516. The first two values
  // are also what the run-write row stores at 20 and 21 and the run-read row fetches again.
  UINT32 dwords[129] = {1, 2};
  // The row that sets this key passes VSI 0x405 and expects 0x8005: the number is cut to ten bits,
  // 0x405 & 0x3FF = 5, and 0x8000 is added to mark it as given.
  dalv_aqc_get_set_rss_key_data key{};
  key.extended_hash_key[11] = 0xEE;
  std::vector<UINT8> lut(512, 3);
  Run({
      {"NVM read", 0x0701, kWritten, {{0, 1, 1}, {1, 1, 0}, {2, 2, 2}, {4, 4, 0x10}},
       [&](dalv_hw* hw) { return dalv_aq_read_nvm(hw, 0, 0x10, 2, buffer.data(), TRUE, nullptr); }},
      {"NVM erase at the last offset", 0x0702, kDirect,
       {{0, 1, 0}, {1, 1, 0x40}, {2, 2, 0x1000}, {4, 4, 0xFFFFFF}},
       [](dalv_hw* hw) { return dalv_aq_erase_nvm(hw, 0x40, 0xFFFFFF, 0x1000, FALSE, nullptr); },
       {}, {}, {}, true},
      {"NVM update", 0x0703, kRead, {{0, 1, 0}, {2, 2, 2}, {4, 4, 0x20}},
       [&](dalv_hw* hw) { return dalv_aq_update_nvm(hw, 0, 0x20, 2, words, FALSE, nullptr); },
       {}, {}, {0x34, 0x12}, true},
      {"NVM configuration read of a field range", 0x0704, kWritten,
       {{0, 2, 2}, {4, 2, 4}, {6, 2, 5}},
       [&](dalv_hw* hw) {
         UINT16 count = 0;
         const auto status =
             dalv_aq_read_nvm_config(hw, 2, 0x00050004, buffer.data(), 16, &count, nullptr);
         EXPECT_EQ(count, 3);
         return status;
       },
       {{2, 2, 3}}},
      {"NVM configuration read of one field", 0x0704, kWritten, {{0, 2, 0}, {4, 2, 4}, {6, 2, 0}},
       [&](dalv_hw* hw) {
         return dalv_aq_read_nvm_config(hw, 0, 0x00050004, buffer.data(), 16, nullptr, nullptr);
       },
       {}, {}, {}, true},
      {"NVM configuration write", 0x0705, kRead, {{0, 2, 1}, {2, 2, 3}},
       [&](dalv_hw* hw) { return dalv_aq_write_nvm_config(hw, 1, buffer.data(), 16, 3, nullptr); },
       {}, {}, {}, true},
      {"OEM post-update", 0x0720, kDirect, {},
       [](dalv_hw* hw) { return dalv_aq_oem_post_update(hw, nullptr); }},
      {"alternate write", 0x0900, kDirect, {{0, 4, 10}, {4, 4, 0xAA}, {8, 4, 11}, {12, 4, 0xBB}},
       [this](dalv_hw* hw) {
         const auto status = dalv_aq_alternate_write(hw, 10, 0xAA, 11, 0xBB);
         // Looks straight into the simulated RAM to see that the second pair was stored as well.
         // The values at 10 and 11 stay there for the read row below.
         EXPECT_EQ(firmware().alternateRam()[11], 0xBBu);
         return status;
       }},
      {"alternate write of a run", 0x0901, kRead, {{0, 4, 20}, {4, 4, 2}},
       [&](dalv_hw* hw) { return dalv_aq_alternate_write_indirect(hw, 20, 2, dwords); }, {}, {},
       {1, 0, 0, 0, 2, 0, 0, 0}},
      {"alternate read of both", 0x0902, kDirect, {{0, 4, 10}, {8, 4, 11}},
       [](dalv_hw* hw) {
         UINT32 first = 0, second = 0;
         // Not scripted: 0xAA and 0xBB are what the earlier write row stored, so this row fails if
         // it is moved before that one.
         const auto status = dalv_aq_alternate_read(hw, 10, &first, 11, &second);
         EXPECT_EQ(first, 0xAAu);
         EXPECT_EQ(second, 0xBBu);
         return status;
       }},
      {"alternate read of 128 dwords: not large", 0x0903, kRead, {{0, 4, 20}, {4, 4, 128}},
       [&](dalv_hw* hw) {
         const auto status = dalv_aq_alternate_read_indirect(hw, 20, 128, dwords);
         EXPECT_EQ(dwords[1], 2u);
         return status;
       }},
      {"alternate read of 129 dwords: large", 0x0903, kRead | kLarge, {{4, 4, 129}},
       [&](dalv_hw* hw) { return dalv_aq_alternate_read_indirect(hw, 20, 129, dwords); }},
      {"alternate write done", 0x0904, kDirect, {{0, 1, 1}},
       [](dalv_hw* hw) {
         BOOLEAN reset = FALSE;
         const auto status = dalv_aq_alternate_write_done(hw, 1, &reset);
         EXPECT_TRUE(reset);
         return status;
       }},
      {"OEM mode", 0x0905, kDirect, {{0, 1, 3}},
       [](dalv_hw* hw) { return dalv_aq_set_oem_mode(hw, 3); }},
      {"alternate clear", 0x0906, kDirect, {},
       [](dalv_hw* hw) { return dalv_aq_alternate_clear(hw); }},
      {"bandwidth from the alternate RAM: PF 1's words", 0x0902, kDirect,
       {{0, 4, 64 + 15}, {8, 4, 64 + 14}},
       [](dalv_hw* hw) {
         // The words lie at 64 per PF plus 15 and 14, so PF 1 reads 79 and 78 where PF 0 would
         // read 15 and 14. The number is put back to 0 for the rows that follow.
         hw->pf_id = 1;
         UINT32 max = 0, min = 0;
         // Both flags start at the opposite of what is expected, so each must really be written.
         // Bit 31 of the word decides: 0x80000064 has it and is valid, 0x32 lacks it and is not.
         BOOLEAN min_valid = TRUE, max_valid = FALSE;
         const auto status = dalv_read_bw_from_alt_ram(hw, &max, &min, &min_valid, &max_valid);
         hw->pf_id = 0;
         EXPECT_EQ(max, 0x80000064u);
         EXPECT_TRUE(max_valid);
         EXPECT_FALSE(min_valid);
         return status;
       },
       {{4, 4, 0x80000064}, {12, 4, 0x32}}},
      {"LLDP MIB", 0x0A00, kWritten | kLarge, {{0, 1, (1 << 2) | 2}},
       [&](dalv_hw* hw) {
         UINT16 local = 0, remote = 0;
         const auto status =
             dalv_aq_get_lldp_mib(hw, 1, 2, buffer.data(), 600, &local, &remote, nullptr);
         EXPECT_EQ(local, 10);
         EXPECT_EQ(remote, 20);
         return status;
       },
       {{2, 2, 10}, {4, 2, 20}}},
      {"MIB change events off", 0x0A01, kDirect, {{0, 1, 1}},
       [](dalv_hw* hw) { return dalv_aq_cfg_lldp_mib_change_event(hw, FALSE, nullptr); }},
      {"add TLV: the MIB length from datalen", 0x0A02, kRead, {{0, 1, 2 << 2}, {2, 2, 6}},
       [&](dalv_hw* hw) {
         UINT16 mib = 0;
         // The answer parameters stay zero and 40 is scripted as the answer's datalen, so a
         // wrapper that took the length from a parameter would return 0. The 8 is the buffer's
         // size; the TLV's own length, 6, is what goes to P+2.
         const auto status = dalv_aq_add_lldp_tlv(hw, 2, buffer.data(), 8, 6, &mib, nullptr);
         EXPECT_EQ(mib, 40);
         return status;
       },
       {}, {}, {}, true, 40},
      {"update TLV", 0x0A03, kRead, {{0, 1, 1 << 2}, {2, 2, 4}, {4, 2, 2}, {6, 2, 6}},
       [&](dalv_hw* hw) {
         // Argument order and parameter order differ: old length 4, new length 6 and offset 2 are
         // passed, but P+2, P+4 and P+6 carry 4, 2 and 6, with the offset in the middle.
         return dalv_aq_update_lldp_tlv(hw, 1, buffer.data(), 8, 4, 6, 2, nullptr, nullptr);
       }},
      {"delete TLV", 0x0A04, kRead, {{0, 1, 0}, {2, 2, 5}},
       [&](dalv_hw* hw) {
         return dalv_aq_delete_lldp_tlv(hw, 0, buffer.data(), 8, 5, nullptr, nullptr);
       }},
      {"stop LLDP, shutting the agent down", 0x0A05, kDirect, {{0, 1, 1}},
       [](dalv_hw* hw) { return dalv_aq_stop_lldp(hw, TRUE, nullptr); }},
      {"start LLDP", 0x0A06, kDirect, {{0, 1, 1}},
       [](dalv_hw* hw) { return dalv_aq_start_lldp(hw, nullptr); }},
      {"CEE DCB configuration: never large", 0x0A07, kWritten, {},
       [&](dalv_hw* hw) { return dalv_aq_get_cee_dcb_config(hw, buffer.data(), 600, nullptr); }},
      {"set LLDP MIB", 0x0A08, kRead, {{0, 1, 1}, {2, 2, 8}},
       [&](dalv_hw* hw) { return dalv_aq_set_lldp_mib(hw, 1, buffer.data(), 8, nullptr); }},
      {"start DCBX", 0x0A09, kDirect, {{0, 1, 1}},
       [](dalv_hw* hw) { return dalv_aq_start_stop_dcbx(hw, TRUE, nullptr); }},
      {"add UDP tunnel", 0x0B00, kDirect, {{0, 2, 4789}, {5, 1, 1}},
       [](dalv_hw* hw) {
         UINT8 index = 0;
         // The new index comes back at P+2, a byte the request leaves unused between the port at
         // P+0 and the protocol at P+5. The delete command then takes the index at that same P+2.
         const auto status = dalv_aq_add_udp_tunnel(hw, 4789, 1, &index, nullptr);
         EXPECT_EQ(index, 3);
         return status;
       },
       {{2, 1, 3}}},
      {"delete UDP tunnel", 0x0B01, kDirect, {{2, 1, 3}},
       [](dalv_hw* hw) { return dalv_aq_del_udp_tunnel(hw, 3, nullptr); }},
      {"set RSS key: VSI ID of 10 bits", 0x0B02, kRead, {{0, 2, 0x8005}},
       [&](dalv_hw* hw) { return dalv_aq_set_rss_key(hw, 0x405, &key); }, {}, {}, Bytes(key)},
      {"get RSS key: read flags as well", 0x0B04, kRead, {{0, 2, 0x8005}},
       [&](dalv_hw* hw) { return dalv_aq_get_rss_key(hw, 5, &key); }},
      {"set the PF's RSS table", 0x0B03, kRead, {{0, 2, 0x8005}, {2, 2, 1}},
       [&](dalv_hw* hw) { return dalv_aq_set_rss_lut(hw, 5, TRUE, lut.data(), 512); }},
      {"get a VSI's RSS table", 0x0B05, kRead, {{0, 2, 0x8005}, {2, 2, 0}},
       [&](dalv_hw* hw) { return dalv_aq_get_rss_lut(hw, 5, FALSE, lut.data(), 64); }},
      {"debug read: high and low halves", 0xFF03, kDirect, {{4, 4, 0xB8120}},
       [](dalv_hw* hw) {
         UINT64 value = 0;
         // The high half stands first: 1 at P+8 and 2 at P+12 make 0x100000002. The debug write
         // row sends its halves in the same order.
         const auto status = dalv_aq_debug_read_register(hw, 0xB8120, &value, nullptr);
         EXPECT_EQ(value, 0x100000002u);
         return status;
       },
       {{8, 4, 1}, {12, 4, 2}}},
      {"debug write", 0xFF04, kDirect, {{4, 4, 0x1000}, {8, 4, 0x11223344}, {12, 4, 0x55667788}},
       [](dalv_hw* hw) {
         // Also stores the value in the simulated register 0x1000, which the modify row after it
         // builds on.
         return dalv_aq_debug_write_register(hw, 0x1000, 0x1122334455667788, nullptr);
       }},
      {"debug modify", 0xFF07, kDirect, {{0, 4, 0x1000}, {8, 4, 0xF}, {12, 4, 1}},
       [](dalv_hw* hw) {
         UINT32 value = 0;
         // Changes the bits under mask 0xF in what the row before wrote: the low half 0x55667788
         // loses its last 8 and gains a 1, giving 0x55667781. The result depends on that earlier
         // write.
         const auto status = dalv_aq_debug_modify_register(hw, 0x1000, 0xF, 1, &value, nullptr);
         EXPECT_EQ(value, 0x55667781u);
         return status;
       }},
      {"debug dump", 0xFF08, kWritten | kLarge, {{0, 1, 1}, {1, 1, 2}, {4, 4, 0x10}},
       [&](dalv_hw* hw) {
         UINT16 size = 0;
         UINT8 table = 0;
         UINT32 index = 0;
         // The number of bytes returned is taken from the answer's datalen, scripted as 100, not
         // from the 600 asked for. The next table and index come back at P+1 and P+4, where the
         // request had 2 and 0x10.
         const auto status = dalv_aq_debug_dump(hw, 1, 2, 0x10, 600, buffer.data(), &size,
                                                &table, &index, nullptr);
         EXPECT_EQ(size, 100);
         EXPECT_EQ(table, 3);
         EXPECT_EQ(index, 0x20u);
         return status;
       },
       {{1, 1, 3}, {4, 4, 0x20}}, {}, {}, false, 100},
  });
}

// Each call breaks one rule of its wrapper and must return the parameter error. Where a result or
// buffer is required but is not the point of the row, a real variable is passed, so that the
// refusal can be put down to the rule in the row's name.
TEST_F(DalvCatalogueTest, ArgumentChecksSendNothing) {
  dalv_aqc_add_macvlan_element_data macvlans[1] = {};
  UINT16 index = 0;
  UINT32 dword = 0;
  UINT8 byte = 0;
  UINT16 list[1] = {1};
  ExpectRefused(
      {
          {"driver version without a record",
           [&] { return dalv_aq_send_driver_version(&hw_, nullptr, nullptr); }},
          {"ARP proxy without a record",
           [&] { return dalv_aq_set_arp_proxy_config(&hw_, nullptr, nullptr); }},
          {"NS proxy without a record",
           [&] { return dalv_aq_set_ns_proxy_table_entry(&hw_, nullptr, nullptr); }},
          {"WoL filter 8",
           [&] { return dalv_aq_set_clear_wol_filter(&hw_, 8, nullptr, FALSE, 0, 0, 0, nullptr); }},
          {"WoL filter set without a filter",
           [&] { return dalv_aq_set_clear_wol_filter(&hw_, 1, nullptr, TRUE, 0, 0, 0, nullptr); }},
          {"statistics of SEID 0",
           [&] { return dalv_aq_add_statistics(&hw_, 0, 1, &index, nullptr); }},
          {"statistics without a result",
           [&] { return dalv_aq_add_statistics(&hw_, 5, 1, nullptr, nullptr); }},
          {"remove statistics of SEID 0",
           [&] { return dalv_aq_remove_statistics(&hw_, 0, 1, 1, nullptr); }},
          {"receive-control read without a result",
           [&] { return dalv_aq_rx_ctl_read_register(&hw_, 0x246280, nullptr, nullptr); }},
          {"PV of VSI SEID 0", [&] { return dalv_aq_add_pvirt(&hw_, 0, 1, 0, &index, nullptr); }},
          {"VEB with uplink 0 and downlink 5",
           [&] { return dalv_aq_add_veb(&hw_, 0, 5, 1, FALSE, &index, TRUE, nullptr); }},
          {"VEB with uplink 5 and downlink 0",
           [&] { return dalv_aq_add_veb(&hw_, 5, 0, 1, FALSE, &index, TRUE, nullptr); }},
          {"VEB parameters of SEID 0",
           [&] {
             return dalv_aq_get_veb_parameters(&hw_, 0, nullptr, nullptr, nullptr, nullptr,
                                               nullptr, nullptr);
           }},
          {"delete SEID 0", [&] { return dalv_aq_delete_element(&hw_, 0, nullptr); }},
          {"MAC/VLAN count 0", [&] { return dalv_aq_add_macvlan(&hw_, 1, macvlans, 0, nullptr); }},
          {"MAC/VLAN without a list",
           [&] { return dalv_aq_remove_macvlan(&hw_, 1, nullptr, 1, nullptr); }},
          {"VLAN count 0", [&] { return dalv_aq_add_vlan(&hw_, 1, nullptr, 0, nullptr); }},
          {"VLAN count 256: wider than its field",
           [&] {
             // A real array of 256 elements backs the count, so a missing list cannot be the
             // reason for the refusal. In eight bits 256 would read as 0.
             std::vector<dalv_aqc_add_remove_vlan_element_data> vlans(256);
             return dalv_aq_add_vlan(&hw_, 1, vlans.data(), 256, nullptr);
           }},
          {"cloud filter count 256: wider than its field",
           [&] {
             std::vector<dalv_aqc_add_remove_cloud_filters_element_data> clouds(256);
             return dalv_aq_add_cloud_filters(&hw_, 1, clouds.data(), 256);
           }},
          {"tag of SEID 0",
           [&] { return dalv_aq_add_tag(&hw_, FALSE, 0, 1, 1, nullptr, nullptr, nullptr); }},
          {"remove tag of SEID 0",
           [&] { return dalv_aq_remove_tag(&hw_, 0, 1, nullptr, nullptr, nullptr); }},
          {"update tag of SEID 0",
           [&] { return dalv_aq_update_tag(&hw_, 0, 1, 2, nullptr, nullptr, nullptr); }},
          {"E-tag of SEID 0",
           [&] { return dalv_aq_add_mcast_etag(&hw_, 0, 1, 1, list, nullptr, nullptr, nullptr); }},
          {"E-tag without a buffer",
           [&] { return dalv_aq_add_mcast_etag(&hw_, 1, 1, 1, nullptr, nullptr, nullptr, nullptr); }},
          {"E-tag without tags",
           [&] { return dalv_aq_add_mcast_etag(&hw_, 1, 1, 0, list, nullptr, nullptr, nullptr); }},
          {"remove E-tag of SEID 0",
           [&] { return dalv_aq_remove_mcast_etag(&hw_, 0, 1, nullptr, nullptr, nullptr); }},
          {"control filter of SEID 0",
           [&] {
             // A null address is legal for this command, as the catalogue rows show, which leaves
             // SEID 0 as the cause.
             return dalv_aq_add_rem_control_packet_filter(&hw_, nullptr, 1, 0, 0, 0, TRUE,
                                                          nullptr, nullptr);
           }},
          {"mirror rule of a VSI type without a list",
           [&] {
             // The list pointer is valid but its count is 0, which for type 1 is as bad as no
             // list.
             return dalv_aq_add_mirrorrule(&hw_, 1, 1, 2, 0, list, nullptr, nullptr, nullptr,
                                           nullptr);
           }},
          {"VLAN mirror rule deleted without a list",
           [&] {
             // The reverse case: a count of 1 with a null pointer, for the type whose deletion
             // needs its list.
             return dalv_aq_delete_mirrorrule(&hw_, 1, 3, 2, 1, nullptr, nullptr, nullptr,
                                              nullptr);
           }},
          {"scheduler opcode 0x0409 inside the range",
           [&] { return dalv_aq_tx_sched_cmd(&hw_, 1, &dword, 4, 0x0409, nullptr); }},
          {"scheduler opcode 0x0400 outside the sets",
           [&] { return dalv_aq_tx_sched_cmd(&hw_, 1, &dword, 4, 0x0400, nullptr); }},
          {"PHY abilities without a record",
           [&] { return dalv_aq_get_phy_capabilities(&hw_, FALSE, TRUE, nullptr, nullptr); }},
          {"PHY configuration without a record",
           [&] { return dalv_aq_set_phy_config(&hw_, nullptr, nullptr); }},
          {"MAC configuration of frame size 0",
           [&] { return dalv_aq_set_mac_config(&hw_, 0, TRUE, 0, nullptr); }},
          {"NVM update at 0x01000000",
           [&] { return dalv_aq_update_nvm(&hw_, 0, 0x01000000, 2, &index, FALSE, nullptr); }},
          {"NVM read at 0x80000000",
           [&] { return dalv_aq_read_nvm(&hw_, 0, 0x80000000, 2, &index, FALSE, nullptr); }},
          {"NVM erase above 0xFFFFFF",
           [&] { return dalv_aq_erase_nvm(&hw_, 0, 0x01000000, 2, FALSE, nullptr); }},
          {"alternate write of a run without a buffer",
           [&] { return dalv_aq_alternate_write_indirect(&hw_, 0, 1, nullptr); }},
          {"alternate read without the first result",
           [&] { return dalv_aq_alternate_read(&hw_, 0, nullptr, 1, &dword); }},
          {"alternate read of a run without a buffer",
           [&] { return dalv_aq_alternate_read_indirect(&hw_, 0, 1, nullptr); }},
          {"write done without a result",
           [&] { return dalv_aq_alternate_write_done(&hw_, 0, nullptr); }},
          {"LLDP MIB of size 0",
           [&] { return dalv_aq_get_lldp_mib(&hw_, 0, 0, &byte, 0, nullptr, nullptr, nullptr); }},
          {"LLDP MIB without a buffer",
           [&] { return dalv_aq_get_lldp_mib(&hw_, 0, 0, nullptr, 4, nullptr, nullptr, nullptr); }},
          {"add TLV of length 0",
           [&] { return dalv_aq_add_lldp_tlv(&hw_, 0, &byte, 1, 0, nullptr, nullptr); }},
          {"update TLV at offset 0",
           [&] { return dalv_aq_update_lldp_tlv(&hw_, 0, &byte, 1, 1, 1, 0, nullptr, nullptr); }},
          {"update TLV of old length 0",
           [&] { return dalv_aq_update_lldp_tlv(&hw_, 0, &byte, 1, 0, 1, 1, nullptr, nullptr); }},
          {"update TLV of new length 0",
           [&] { return dalv_aq_update_lldp_tlv(&hw_, 0, &byte, 1, 1, 0, 1, nullptr, nullptr); }},
          {"delete TLV without a buffer",
           [&] { return dalv_aq_delete_lldp_tlv(&hw_, 0, nullptr, 1, 1, nullptr, nullptr); }},
          {"CEE configuration of size 0",
           [&] { return dalv_aq_get_cee_dcb_config(&hw_, &byte, 0, nullptr); }},
          {"set LLDP MIB without a buffer",
           [&] { return dalv_aq_set_lldp_mib(&hw_, 0, nullptr, 1, nullptr); }},
          {"debug read without a result",
           [&] { return dalv_aq_debug_read_register(&hw_, 0, nullptr, nullptr); }},
          {"debug dump of size 0",
           [&] {
             return dalv_aq_debug_dump(&hw_, 0, 0, 0, 0, &byte, nullptr, nullptr, nullptr,
                                       nullptr);
           }},
      },
      DALV_ERR_PARAM);
}

TEST_F(DalvCatalogueTest, SizesTheDescriptorCannotHoldAreRefusedBeforeSending) {
  // The arrays are as long as the counts passed for them. The exception is the wrapping count
  // below, 0x40000001, which uses the 0x4000-entry array and so relies on being refused before any
  // element is touched.
  std::vector<dalv_aqc_add_macvlan_element_data> macvlans(4097);
  // 0x8000 entries of two bytes are 65,536 bytes, which would be 0 in a 16-bit length. The 0x4000
  // dwords below come to the same 65,536.
  std::vector<UINT16> rules(0x8000);
  std::vector<UINT32> dwords(0x4000);
  ExpectRefused(
      {
          // 4,097 x 16 bytes would go out as 16 bytes if cut to 16 bits.
          {"4,097 MAC/VLAN elements",
           [&] { return dalv_aq_add_macvlan(&hw_, 1, macvlans.data(), 4097, nullptr); }},
          {"32,768 mirror entries",
           [&] {
             return dalv_aq_add_mirrorrule(&hw_, 1, 1, 2, 0x8000, rules.data(), nullptr, nullptr,
                                           nullptr, nullptr);
           }},
          {"16,384 alternate-RAM dwords",
           [&] { return dalv_aq_alternate_write_indirect(&hw_, 0, 0x4000, dwords.data()); }},
          {"a dword count whose byte count wraps 32 bits",
           [&] { return dalv_aq_alternate_read_indirect(&hw_, 0, 0x40000001, dwords.data()); }},
      },
      DALV_ERR_INVALID_SIZE);
  // A refused add leaves the caller's elements as they were.
  EXPECT_EQ(macvlans[0].flags, 0);
}

TEST_F(DalvCatalogueTest, FirmwareFailuresAreTranslatedOrStillHandOutTheirAnswers) {
  // Arms one failing answer for the next command of the opcode, with parameters if given. Each use
  // must be followed by the call that consumes it, since an unused script would hit a later
  // command.
  const auto fail = [this](UINT16 opcode, UINT16 retval, Fields answer = {}) {
    firmware().Script(opcode, {.retval = retval, .params = Params(answer), .count = 1});
  };
  // Busy: the holder's time-out still comes back.
  fail(0x0008, 12, {{4, 4, 500}});
  UINT64 timeout = 0;
  EXPECT_EQ(dalv_aq_request_resource(&hw_, DALV_NVM_RESOURCE_ID, DALV_RESOURCE_READ, 0, &timeout,
                                     nullptr),
            DALV_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(timeout, 500u);
  // Another failure hands nothing out.
  fail(0x0008, 14, {{4, 4, 600}});
  EXPECT_EQ(dalv_aq_request_resource(&hw_, DALV_NVM_RESOURCE_ID, DALV_RESOURCE_READ, 0, &timeout,
                                     nullptr),
            DALV_ERR_ADMIN_QUEUE_ERROR);
  // Still the 500 of the busy answer: the 600 scripted with retval 14 must not be copied, so the
  // wrapper hands the time-out out for busy but not for this failure.
  EXPECT_EQ(timeout, 500u);

  // No space: the mirror counts still come back.
  fail(0x0260, 16, {{2, 2, 9}, {4, 2, 10}, {6, 2, 0}});
  // The free count starts at 1 because the answer's value is 0; starting at 0 would not show
  // whether it was stored.
  UINT16 rule = 0, used = 0, free = 1;
  UINT16 list[1] = {1};
  EXPECT_EQ(dalv_aq_add_mirrorrule(&hw_, 1, 1, 2, 1, list, nullptr, &rule, &used, &free),
            DALV_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(rule, 9);
  EXPECT_EQ(used, 10);
  EXPECT_EQ(free, 0);

  // The address flags, the next SEID and the VSI counts, whatever the status.
  fail(0x0107, 14, {{0, 2, 0x40}});
  UINT16 flags = 0;
  dalv_aqc_mac_address_read_data addrs{};
  // A marker for the failed read: the flags are still taken from the parameters, but the address
  // record must be left as the caller had it.
  addrs.pf_lan_mac[0] = 0xEE;
  EXPECT_EQ(dalv_aq_mac_address_read(&hw_, &flags, &addrs, nullptr), DALV_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(flags, 0x40);
  EXPECT_EQ(addrs.pf_lan_mac[0], 0xEE);
  fail(0x0200, 14, {{0, 2, 0x30}});
  UINT16 seid = 0x10;
  std::vector<uint8_t> page(64);
  EXPECT_EQ(dalv_aq_get_switch_config(&hw_, page.data(), 64, &seid, nullptr),
            DALV_ERR_ADMIN_QUEUE_ERROR);
  // Replaces the caller's starting point even though the call failed, so a caller that wants to
  // retry from the same place must keep its own copy.
  EXPECT_EQ(seid, 0x30);
  fail(0x0211, 14, {{4, 2, 11}, {6, 2, 12}});
  dalv_vsi_context vsi{};
  EXPECT_EQ(dalv_aq_update_vsi_params(&hw_, &vsi, nullptr), DALV_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(vsi.vsis_allocated, 11);
  EXPECT_EQ(vsi.vsis_unallocated, 12);

  // PHY abilities: EIO is an unknown PHY, and the initial report's types
  // are cached even so.
  std::vector<uint8_t> abilities(536);
  // Byte 0 supplies the low bits of the cached type mask and byte 13 the bits from 32 up, so 0x08
  // and 0x1 together give 0x100000008.
  abilities[0] = 0x08;  // 10GBASE-KR
  abilities[13] = 0x1;  // the first extended type
  firmware().Script(0x0600, {.retval = 5, .buffer = abilities, .count = 1});
  dalv_aq_get_phy_abilities_resp resp{};
  EXPECT_EQ(dalv_aq_get_phy_capabilities(&hw_, FALSE, TRUE, &resp, nullptr),
            DALV_ERR_UNKNOWN_PHY);
  EXPECT_EQ(hw_.phy.phy_types, 0x100000008u);
  // Without the initial-report flag nothing is cached.
  hw_.phy.phy_types = 0;
  EXPECT_EQ(dalv_aq_get_phy_capabilities(&hw_, TRUE, FALSE, &resp, nullptr), DALV_SUCCESS);
  EXPECT_EQ(hw_.phy.phy_types, 0u);

  // ESRCH: firmware without the OEM step.
  fail(0x0720, 3);
  EXPECT_EQ(dalv_aq_oem_post_update(&hw_, nullptr), DALV_ERR_NOT_IMPLEMENTED);
  // A second failure with another code shows that just retval 3 is turned into "not implemented";
  // 14 stays the general queue error.
  fail(0x0720, 14);
  EXPECT_EQ(dalv_aq_oem_post_update(&hw_, nullptr), DALV_ERR_ADMIN_QUEUE_ERROR);

  // The PXE register is written whatever firmware answers.
  fail(0x0110, 14);
  EXPECT_EQ(dalv_aq_clear_pxe_mode(&hw_, nullptr), DALV_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(Peek(0x12A500), 1u);
}

TEST_F(DalvCatalogueTest, PhyConfigurationIsNotSentToAnFpgaBoard) {
  // Set after the queue is up, so the command could be sent; the wrapper must report success
  // without doing so. Callers therefore cannot tell from the status that nothing was configured.
  hw_.mac.is_fpga = TRUE;
  struct dalv_aq_set_phy_config config{};
  const size_t before = commands().size();
  EXPECT_EQ(dalv_aq_set_phy_config(&hw_, &config, nullptr), DALV_SUCCESS);
  EXPECT_EQ(commands().size(), before);
}

TEST_F(DalvCatalogueTest, ReceiveControlRetriesWhileBusyThenGoesDirect) {
  // Counts over the whole history of the queue, so the numbers expected below add up from step to
  // step and do not start again at 0.
  const auto sends = [this](UINT16 opcode) {
    size_t n = 0;
    for (const AdminCommandRecord& c : commands()) n += c.descriptor.opcode() == opcode;
    return n;
  };
  // Busy five times: the sixth send writes it.
  firmware().AnswerRxControlEagain(5);
  EXPECT_EQ(dalv_write_rx_ctl(&hw_, 0x246280, 0x11), DALV_SUCCESS);
  EXPECT_EQ(sends(0x0207), 6u);
  EXPECT_EQ(Peek(0x246280), 0x11u);

  // Busy six times: about 5 ms of waits, then the register directly.
  firmware().AnswerRxControlEagain(6);
  // The clock is the simulated one and counts nanoseconds, so the bounds below are 5 ms and 12 ms.
  // Six sends have five waits between them.
  const uint64_t start = machine_.clock().Now();
  EXPECT_EQ(dalv_write_rx_ctl(&hw_, 0x246280, 0x22), DALV_SUCCESS);
  const uint64_t elapsed = machine_.clock().Now() - start;
  // Six earlier sends plus six busy ones. The value still reaches the register, so the final step
  // was a direct write and not a seventh command.
  EXPECT_EQ(sends(0x0207), 12u);
  EXPECT_EQ(Peek(0x246280), 0x22u);
  EXPECT_GE(elapsed, 5'000'000u);
  EXPECT_LT(elapsed, 12'000'000u);

  // Another failure goes direct at once; the read does the same.
  firmware().Script(0x0206, {.retval = 14, .count = 1});
  // 0x22 is what the direct write above left in the register. One send and no repeat shows that
  // the retries are kept for the busy answer.
  EXPECT_EQ(dalv_read_rx_ctl(&hw_, 0x246280), 0x22u);
  EXPECT_EQ(sends(0x0206), 1u);
  firmware().Script(0x0206, {.params = Params({{12, 4, 0x77}}), .count = 1});
  // The register still holds 0x22, so 0x77 can have come just from P+12 of firmware's answer.
  EXPECT_EQ(dalv_read_rx_ctl(&hw_, 0x246280), 0x77u);

  // API 1.0-1.4 never asks firmware.
  hw_.aq.api_min_ver = 4;
  EXPECT_EQ(dalv_write_rx_ctl(&hw_, 0x246280, 0x33), DALV_SUCCESS);
  EXPECT_EQ(dalv_read_rx_ctl(&hw_, 0x246280), 0x33u);
  EXPECT_EQ(sends(0x0207), 12u);
  EXPECT_EQ(sends(0x0206), 2u);
}

}  // namespace
