// The 40G shared code's set-up on a simulated card: the MAC type and the
// record's identity, the PF reset and the quiescing before it, capability
// discovery, the hardware defaults, the alternate RAM, the addresses, the
// board number, the PCI link, the media type and the address check.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "casenames.h"
#include "dalvcardtest.h"
#include "hwx/hwxids.h"
#include "module5/dalv_adminq.h"
#include "module5/dalv_binding.h"
#include "module5/dalv_common.h"
#include "module5/dalv_nvm.h"

namespace {

using dalvtest::DalvCardTest;
using hwxsim::AdminCommandRecord;

// The simulated clock counts in nanoseconds, so a wait of 2000 ms is compared as 2000 * 1'000'000
// ticks.
constexpr uint64_t kMillisecond = 1'000'000;

// Fixture for the tests below. A test either calls Start(), which ends with a working admin queue,
// or calls Build() and Record() itself when it has to see the card before the shared code or the
// queue is up. Either way the record under test is usually hw_, which is the one that TearDown()
// cleans up.
class DalvSetupTest : public DalvCardTest {
 protected:
  // The card and the PF's record made usable: the shared code set up and
  // the admin queue up.
  void Start(const hwxsim::T401Config& config = {}, UINT8 pf = 0) {
    Build(config);
    hw_ = Record(pf);
    ASSERT_EQ(dalv_init_shared_code(&hw_), DALV_SUCCESS);
    ASSERT_EQ(dalv_init_adminq(&hw_), DALV_SUCCESS);
  }
  void TearDown() override {
    // Tests that stop at dalv_init_shared_code, or use a record of their own, leave hw_ without a
    // queue. hw_ starts zeroed, so a send-queue count of 0 means there is nothing to shut down.
    if (hw_.aq.asq.count != 0) dalv_shutdown_adminq(&hw_);
  }
  // Counts the commands with this opcode in the model's record of the PF's admin queue. The count
  // is cumulative over the test, so an unchanged number after a call means that the call sent no
  // such command.
  size_t Count(UINT16 opcode, UINT8 pf = 0) {
    size_t n = 0;
    for (const AdminCommandRecord& c : model().adminQueue(pf).commands())
      n += c.descriptor.opcode() == opcode;
    return n;
  }
  uint64_t Now() { return machine_.clock().Now(); }

  dalv_hw hw_{};
};

// Each record starts as DALV_MAC_VF, a type the table gives to none of these devices. A result of
// DALV_MAC_GENERIC was therefore written by the call, while DALV_MAC_VF in the last case shows
// that a foreign vendor leaves the field alone.
TEST_F(DalvSetupTest, MacTypeComesFromTheDeviceTable) {
  struct Case {
    UINT16 vendor;
    UINT16 device;
    dalv_mac_type type;
    dalv_status_code status;
  };
  for (const Case& c : {Case{HWX_MAKER_VENDOR_ID, 0x740A, DALV_MAC_T401, DALV_SUCCESS},
                        Case{HWX_MAKER_VENDOR_ID, 0x7411, DALV_MAC_T401, DALV_SUCCESS},
                        Case{HWX_MAKER_VENDOR_ID, 0x7448, DALV_MAC_T404, DALV_SUCCESS},
                        Case{HWX_MAKER_VENDOR_ID, 0x74F0, DALV_MAC_GENERIC, DALV_SUCCESS},
                        Case{HWX_MAKER_VENDOR_ID, 0x7499, DALV_MAC_GENERIC, DALV_SUCCESS},
                        // Another maker's device keeps the type it had.
                        Case{0x1234, 0x740A, DALV_MAC_VF, DALV_ERR_DEVICE_NOT_SUPPORTED}}) {
    dalv_hw hw{};
    hw.vendor_id = c.vendor;
    hw.device_id = c.device;
    hw.mac.type = DALV_MAC_VF;
    EXPECT_EQ(dalv_set_mac_type(&hw), c.status) << std::hex << c.device;
    EXPECT_EQ(hw.mac.type, c.type) << std::hex << c.device;
  }
}

TEST_F(DalvSetupTest, SharedCodeRefusesADeviceOutsideTheListsWithoutTouchingTheRecord) {
  Build();
  dalv_hw hw = Record();
  // The MAC type lookup accepts this device as DALV_MAC_GENERIC, as the table above shows, so the
  // refusal comes from dalv_init_shared_code itself. The type is already stored by then.
  hw.device_id = 0x7499;
  // 0xEE is a marker: if the port or the PF number were read before the refusal, it would be
  // overwritten.
  hw.port = 0xEE;
  hw.pf_id = 0xEE;
  EXPECT_EQ(dalv_init_shared_code(&hw), DALV_ERR_DEVICE_NOT_SUPPORTED);
  EXPECT_EQ(hw.mac.type, DALV_MAC_GENERIC);
  EXPECT_EQ(hw.port, 0xEE);
  EXPECT_EQ(hw.pf_id, 0xEE);
}

// One card a case: the identity registers are the card's constants.
struct IdentityCase {
  // Inputs are the device, the ARI setting and the function number; the remaining fields are what
  // the record must hold after dalv_init_shared_code.
  UINT16 device;
  bool ari;
  UINT32 function_number;  // what the function-number register reads
  UINT8 pf_id;
  BOOLEAN fpga;
  UINT64 flags;
};

class DalvIdentityTest : public DalvSetupTest,
                         public testing::WithParamInterface<IdentityCase> {};

TEST_P(DalvIdentityTest, SharedCodeReadsThePortThePfAndTheChipsNeeds) {
  const IdentityCase& c = GetParam();
  Build({.device = c.device, .ari = c.ari});
  // Forces the low 8 bits of the function-number register, so the expected PF number can differ
  // from the PF whose record is used. Function number 0x0A gives PF 10 with ARI, but 0x0A & 7 = 2
  // without it.
  model().SetStuckBits({.offset = 0x9C000, .mask = 0xFF, .value = c.function_number});
  hw_ = Record(1);
  ASSERT_EQ(dalv_init_shared_code(&hw_), DALV_SUCCESS);
  // The port stays 1 in each case, whatever the forced function number, so it is not derived from
  // that register.
  EXPECT_EQ(hw_.port, 1);
  EXPECT_EQ(hw_.pf_id, c.pf_id);
  EXPECT_TRUE(hw_.phy.get_link_info);
  EXPECT_EQ(hw_.mac.is_fpga, c.fpga);
  EXPECT_EQ(hw_.flags, c.flags);
  EXPECT_EQ(hw_.nvm.sr_size, 0x8000);
}

INSTANTIATE_TEST_SUITE_P(Cards, DalvIdentityTest,
                         testing::Values(IdentityCase{0x740A, false, 1, 1, FALSE, 0},
                                         // With ARI all 8 bits name the PF; without, the low 3.
                                         IdentityCase{0x740A, true, 0x0A, 0x0A, FALSE, 0},
                                         IdentityCase{0x740A, false, 0x0A, 0x02, FALSE, 0},
                                         IdentityCase{0x7411, false, 1, 1, TRUE, 0},
                                         IdentityCase{0x7440, false, 1, 1, FALSE,
                                                      DALV_HW_FLAG_AQ_SRCTL_ACCESS_ENABLE}),
                         [](const auto& info) {
                           // Parameterised test names must be unique. Device 0x740A appears three
                           // times, twice with function number 0x0A, so the name needs the ARI
                           // mark and the function number as well as the device.
                           return casenames::Hex("Device", info.param.device) +
                                  (info.param.ari ? "Ari" : "") +
                                  casenames::Hex("Function", info.param.function_number);
                         });

TEST_F(DalvSetupTest, PfResetWaitsForGlobalResetAndFirmwareThenResetsThePf) {
  Build();
  hw_ = Record();
  ASSERT_EQ(dalv_init_shared_code(&hw_), DALV_SUCCESS);
  // Each case sets faults on the card and expects one status. Two of them prove that a step is
  // skipped by breaking that step: with delay 0 the busy state is held and the reset still
  // succeeds, and with a global reset under way the PF reset is stuck and still does no harm.
  struct Case {
    const char* name;
    UINT32 delay;  // the global-reset delay field
    bool busy_held;
    bool global_reset;
    bool pf_stuck;
    bool firmware_not_ready;
    bool global_done_stuck_clear;  // only the core configuration bit shows
    dalv_status_code status;
  };
  const Case cases[] = {
      {"plain", 8, false, false, false, false, false, DALV_SUCCESS},
      {"delay 0 skips the global-reset wait", 0, true, false, false, false, false, DALV_SUCCESS},
      {"a global reset that never ends", 1, true, false, false, false, false,
       DALV_ERR_RESET_FAILED},
      {"a global reset seen skips the PF reset", 8, false, true, true, false, false, DALV_SUCCESS},
      {"a stuck PF reset", 8, false, false, true, false, false, DALV_ERR_RESET_FAILED},
      {"firmware never ready", 8, false, false, false, true, false, DALV_ERR_RESET_FAILED},
      {"one configuration bit is enough", 8, false, false, false, false, true, DALV_SUCCESS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written for each case because the delay bounds the wait for a global reset: 0 means no wait
    // at all, and 1 keeps the case that never ends short.
    dalv_wr32(&hw_, 0xB8180, c.delay);
    model().HoldResetBusy(c.busy_held);
    model().StickPfReset(c.pf_stuck);
    model().HoldFirmwareNotReady(c.firmware_not_ready);
    if (c.global_done_stuck_clear)
      model().SetStuckBits({.offset = 0xB6008, .mask = 0x10, .value = 0});
    // Starts the global reset last, when the case's faults are in place, so that dalv_pf_reset
    // finds it still running.
    if (c.global_reset) dalv_wr32(&hw_, 0xB8190, 2);
    EXPECT_EQ(dalv_pf_reset(&hw_), c.status);
    // The card is shared by the whole table, so each fault is lifted before the next case; one
    // left behind would decide that case's status.
    model().HoldResetBusy(false);
    model().StickPfReset(false);
    model().HoldFirmwareNotReady(false);
    model().ClearStuckBits();
    machine_.clock().Advance(100 * kMillisecond);  // any reset started has ended
  }
}

// The FPGA board gets a preset bit and a delay value of its own before the reset. The delay
// register goes from 0xC0 to 0xC8, so the bits above the delay field survive the write.
TEST_F(DalvSetupTest, PfResetOfAnFpgaBoardPresetsTheBoardAndWaitsLonger) {
  Build({.device = 0x7411});
  hw_ = Record();
  ASSERT_EQ(dalv_init_shared_code(&hw_), DALV_SUCCESS);
  dalv_wr32(&hw_, 0xB8180, 0xC0);
  const uint64_t start = Now();
  EXPECT_EQ(dalv_pf_reset(&hw_), DALV_SUCCESS);
  EXPECT_EQ(Peek(0x78E8C) & 0x2, 0x2u);
  EXPECT_EQ(Peek(0xB8180), 0xC8u);
  // This is time on the simulated clock, so the two-second minimum costs the test no real waiting.
  EXPECT_GE(Now() - start, 2000 * kMillisecond);
}

// Fills the interrupt and queue registers with a marker, runs dalv_clear_hw and checks both sides
// of each boundary: the last entry that belongs to the PF must change and the one after it must
// keep the marker.
TEST_F(DalvSetupTest, ClearHwStopsThePfsInterruptsAndQueues) {
  Build();
  hw_ = Record();
  ASSERT_EQ(dalv_init_shared_code(&hw_), DALV_SUCCESS);
  struct Case {
    const char* name;
    // In the allocation register bit 31 marks the value valid, bits 16 and up hold the last queue
    // and the low bits the first. For 163 and 100 that makes 163 - 100 + 1 = 64 queues.
    std::optional<UINT32> allocation;  // the queue allocation register, when not the card's
    UINT32 queues;
    std::vector<std::pair<UINT32, UINT32>> pre_disable;  // register, value after
  };
  // A pre-disable register keeps its upper bits, gains 0x40000000 and takes a queue index in its
  // low 11 bits: 0x12345678 becomes 0x12345000 | 0x40000000 | 63 = 0x5234503F. Each register
  // covers 128 queues, so for queues 100-163 the first ends on index 127 (0x7F) and the second on
  // 163 - 128 = 35.
  const Case cases[] = {
      {"the card's 64 queues from 0", std::nullopt, 64, {{0xE6500, 0x5234503F}}},
      {"queues 100-163 span two pre-disable registers", 0x80000000u | 163u << 16 | 100u, 64,
       {{0xE6500, 0x5234507F}, {0xE6504, 0xFFFFF800u | 0x40000000u | 35u}}},
      {"no valid allocation", 0x00000000u, 0, {{0xE6500, 0x12345678}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 80 entries reach past the 64 vectors and queues of the PF, so the entries just beyond them
    // hold the marker 0x5A too.
    for (UINT32 i = 0; i < 80; ++i)
      for (UINT32 reg : {0x34800u, 0x35000u, 0x2A800u, 0x25000u, 0x3C000u, 0x100000u, 0x3A000u,
                         0x120000u})
        dalv_wr32(&hw_, reg + 4 * i, 0x5A);
    dalv_wr32(&hw_, 0x38800, 0xFFFFFFFF);
    dalv_wr32(&hw_, 0xE6500, 0x12345678);
    dalv_wr32(&hw_, 0xE6504, 0xFFFFFFFF);
    // The allocation is forced as stuck bits over the whole register, so dalv_clear_hw reads the
    // case's value in place of the card's; the bits are cleared again right after the call.
    if (c.allocation) model().SetStuckBits({.offset = 0x1C0400, .mask = 0xFFFFFFFF, .value = *c.allocation});
    dalv_clear_hw(&hw_);
    model().ClearStuckBits();
    EXPECT_EQ(Peek(0x38800), 0u);
    EXPECT_EQ(Peek(0x38500), 0x7FFu);
    // 64 PF vectors: the 62 beyond the first two.
    EXPECT_EQ(Peek(0x34800 + 4 * 61), 0x18u);
    // The 62 vectors use entries 0 to 61, so entry 62 is the first that must stay untouched.
    EXPECT_EQ(Peek(0x34800 + 4 * 62), 0x5Au);
    EXPECT_EQ(Peek(0x35000 + 4 * 61), 0x7FFu);
    EXPECT_EQ(Peek(0x35000 + 4 * 62), 0x5Au);
    // No VFs and no VF vectors.
    EXPECT_EQ(Peek(0x2A800), 0x5Au);
    EXPECT_EQ(Peek(0x25000), 0x5Au);
    for (const auto& [reg, value] : c.pre_disable) EXPECT_EQ(Peek(reg), value) << std::hex << reg;
    // These four arrays are indexed from the PF's own queue 0, not by the card-wide number: with
    // queues 100-163 it is still entries 0 to 63 that are cleared.
    for (UINT32 reg : {0x3C000u, 0x100000u, 0x3A000u, 0x120000u}) {
      // With no queues, c.queues - 1 would wrap around to the largest UINT32. Only the check below
      // applies then, and it shows that entry 0 was left alone.
      if (c.queues != 0) {
        EXPECT_EQ(Peek(reg + 4 * (c.queues - 1)), 0u) << std::hex << reg;
      }
      EXPECT_EQ(Peek(reg + 4 * c.queues), 0x5Au) << std::hex << reg;
    }
  }
}

TEST_F(DalvSetupTest, CapabilitiesComeInTwoAsksWhenTheBufferIsShort) {
  Start({.disabledPorts = {2, 3}});
  // 32 bytes hold a single capability record, too few for the list. The firmware's ENOMEM answer
  // still reports the size needed, 7 records of 32 bytes, which the second ask uses for its
  // buffer.
  std::vector<uint8_t> small(32);
  UINT16 size = 0;
  EXPECT_EQ(dalv_aq_discover_capabilities(&hw_, small.data(), 32, &size,
                                          dalv_aqc_opc_list_func_capabilities, nullptr),
            DALV_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(hw_.aq.asq_last_status, DALV_AQ_RC_ENOMEM);
  EXPECT_EQ(size, 7 * 32);
  // The failed ask must not have parsed anything into the record.
  EXPECT_EQ(hw_.func_caps.num_tx_qp, 0u);

  std::vector<uint8_t> buffer(size);
  EXPECT_EQ(dalv_aq_discover_capabilities(&hw_, buffer.data(), size, &size,
                                          dalv_aqc_opc_list_func_capabilities, nullptr),
            DALV_SUCCESS);
  const dalv_hw_capabilities& caps = hw_.func_caps;
  EXPECT_EQ(caps.valid_functions, 0x3u);
  EXPECT_EQ(caps.num_vsis, 32u);
  EXPECT_TRUE(caps.rss);
  EXPECT_EQ(caps.rss_table_size, 512u);
  EXPECT_EQ(caps.rss_table_entry_width, 7u);
  EXPECT_EQ(caps.num_rx_qp, 64u);
  EXPECT_EQ(caps.num_tx_qp, 64u);
  EXPECT_EQ(caps.num_msix_vectors, 64u);
  EXPECT_TRUE(caps.ieee_1588);
  EXPECT_EQ(caps.rx_buf_chain_len, 5);
  // The function list fills func_caps only; dev_caps stays zero until the device list is asked for
  // below.
  EXPECT_EQ(hw_.dev_caps.num_vsis, 0u);
  // Two ports enabled, the PF the first of its port's partitions.
  EXPECT_EQ(hw_.num_ports, 2);
  EXPECT_EQ(hw_.partition_id, 1);
  // The valid-functions mask 0x3 stands for two PFs. Spread over two enabled ports, that is one
  // partition on each.
  EXPECT_EQ(hw_.num_partitions, 1);

  EXPECT_EQ(dalv_aq_discover_capabilities(&hw_, buffer.data(), 7 * 32, &size,
                                          dalv_aqc_opc_list_dev_capabilities, nullptr),
            DALV_SUCCESS);
  EXPECT_EQ(hw_.dev_caps.num_vsis, 384u);
  EXPECT_EQ(hw_.dev_caps.num_msix_vectors, 128u);

  // An opcode that is neither of the two lists is refused before anything is sent, so the command
  // count must not move.
  const size_t before = model().adminQueue(0).commands().size();
  EXPECT_EQ(dalv_aq_discover_capabilities(&hw_, buffer.data(), size, &size,
                                          static_cast<dalv_admin_queue_opc>(0x000C), nullptr),
            DALV_ERR_PARAM);
  EXPECT_EQ(model().adminQueue(0).commands().size(), before);
}

TEST_F(DalvSetupTest, CapabilityCountBeyondTheBufferReadsOnlyWhatTheBufferHolds) {
  Start();
  std::vector<uint8_t> records(64);
  // Writes one 32-byte record: the capability id in bytes 0-1 and its number in bytes 4-7. The
  // rest stays zero.
  const auto record = [&](size_t at, UINT16 id, UINT32 number) {
    std::memcpy(&records[32 * at], &id, 2);
    std::memcpy(&records[32 * at + 4], &number, 4);
  };
  record(0, 23, 9);
  record(1, 67, 5);
  hwxsim::T401Script answer{.params = std::array<uint8_t, 16>{}, .buffer = records, .count = 1};
  (*answer.params)[4] = 100;  // a count far beyond two records
  // Opcode 0x000A is the function list. The scripted answer claims 100 records but the 64-byte
  // buffer holds two, so parsing has to stop at the buffer's end; ids 23 and 67 must still arrive
  // as 9 VSIs and 5 MSI-X vectors.
  firmware().Script(0x000A, answer);
  std::vector<uint8_t> buffer(64);
  UINT16 size = 0;
  EXPECT_EQ(dalv_aq_discover_capabilities(&hw_, buffer.data(), 64, &size,
                                          dalv_aqc_opc_list_func_capabilities, nullptr),
            DALV_SUCCESS);
  EXPECT_EQ(hw_.func_caps.num_vsis, 9u);
  EXPECT_EQ(hw_.func_caps.num_msix_vectors, 5u);
}

TEST_F(DalvSetupTest, CapabilityRecordsSetTheirFieldsAndFcoeIsNeverOffered) {
  // With all four ports disabled the port count is 0. Partition arithmetic divides by that count,
  // so it has to be left out.
  Start({.functions = 4, .disabledPorts = {0, 1, 2, 3}});
  struct Record {
    UINT16 id;
    UINT8 major_rev;
    UINT32 number;
    UINT32 logical_id;
    UINT32 phys_id;
  };
  // Hands records straight to the parser without the admin queue, which allows combinations the
  // simulated firmware does not list. The opcode picks func_caps or dev_caps as the target.
  const auto parse = [this](std::initializer_list<Record> list, dalv_admin_queue_opc opcode) {
    std::vector<dalv_aqc_list_capabilities_element_resp> records;
    for (const Record& r : list) {
      dalv_aqc_list_capabilities_element_resp each{};
      each.id = r.id;
      each.major_rev = r.major_rev;
      each.number = r.number;
      each.logical_id = r.logical_id;
      each.phys_id = r.phys_id;
      records.push_back(each);
    }
    dalv_parse_discover_capabilities(&hw_, records.data(), static_cast<UINT32>(records.size()),
                                     opcode);
  };
  // 7 is a marker that shows whether the partition fields were written.
  hw_.partition_id = 7;
  hw_.num_partitions = 7;
  // The columns are id, major revision, number, logical id and physical id. Some records must have
  // no effect: LED pin 30 lies outside the array, FCoE (33) is offered with number 1 but stays
  // off, and id 1234 is unknown.
  parse({{97, 1, 0, 0, 30},
         {97, 1, 0, 0, 29},
         {98, 1, 0, 0, 3},
         {33, 1, 1, 0, 0},
         {2, 2, 5, 9, 0},
         {8, 1, 4, 0x20, 0x5},
         {24, 1, 1, 0xF, 4},
         {241, 1, 1, 6, 7},
         {100, 1, 1, 2, 0},
         {128, 1, 3, 0, 0},
         {99, 1, 0, 3, 3},
         {19, 1, 8, 16, 0},
         {1234, 1, 1, 1, 1}},
        dalv_aqc_opc_list_func_capabilities);
  const dalv_hw_capabilities& f = hw_.func_caps;
  EXPECT_TRUE(f.led[29]);
  // Exactly one LED is set, so pin 30 was dropped and did not land on another entry.
  EXPECT_EQ(std::count(std::begin(f.led), std::end(f.led), TRUE), 1);
  EXPECT_TRUE(f.sdp[3]);
  EXPECT_FALSE(f.fcoe);
  EXPECT_EQ(f.management_mode, 5u);
  EXPECT_EQ(f.mng_protocols_over_mctp, 9u);
  EXPECT_EQ(hw_.num_wol_proxy_filters, 4);
  EXPECT_EQ(hw_.wol_proxy_vsi_seid, 0x20);
  EXPECT_TRUE(f.apm_wol_support);
  EXPECT_EQ(f.acpi_prog_method, DALV_ACPI_PROGRAMMING_METHOD_HW_HQX);
  EXPECT_TRUE(f.proxy_support);
  EXPECT_TRUE(f.dcb);
  EXPECT_EQ(f.enabled_tcmap, 0xFu);
  EXPECT_EQ(f.maxtc, 4u);
  EXPECT_TRUE(f.skelv_enable);
  EXPECT_TRUE(f.skelv_capable);
  EXPECT_EQ(f.skelv_mode, 6u);
  EXPECT_EQ(f.skelv_status, 7u);
  // A 64-bit value built from two fields of record 100: the logical id 2 is the upper half and the
  // number 1 the lower.
  EXPECT_EQ(f.wr_csr_prot, 0x200000001u);
  // Record 128 carries number 3, whose two low bits are the two flags checked here.
  EXPECT_TRUE(f.sec_rev_disabled);
  EXPECT_TRUE(f.update_disabled);
  EXPECT_EQ(f.mdio_port_num, 0u);  // number 0: no MDIO port
  EXPECT_EQ(f.num_vfs, 8u);
  EXPECT_EQ(f.vf_base_id, 16u);
  // Four disabled ports: no partition arithmetic.
  EXPECT_EQ(hw_.num_ports, 0);
  EXPECT_EQ(hw_.partition_id, 7);
  EXPECT_EQ(hw_.num_partitions, 7);

  // The device's list: an older management record and newer Skelv bits.
  parse({{2, 1, 5, 9, 0}, {241, 2, 2, 0, 0}, {24, 1, 0, 0xF, 4}},
        dalv_aqc_opc_list_dev_capabilities);
  const dalv_hw_capabilities& d = hw_.dev_caps;
  // The management record now has major revision 1, so its logical id 9 is not taken as the
  // protocol mask, as it was at revision 2.
  EXPECT_EQ(d.mng_protocols_over_mctp, 0u);
  // At major revision 2 the number is a bit mask: 2 means capable but not enabled. At revision 1,
  // above, number 1 set both fields.
  EXPECT_FALSE(d.skelv_enable);
  EXPECT_TRUE(d.skelv_capable);
  EXPECT_FALSE(d.dcb);
  // Number 0 turns DCB off, and the record's map 0xF and class count 4 are then ignored.
  EXPECT_EQ(d.maxtc, 0u);
}

TEST_F(DalvSetupTest, ConfigureHwSetsTheDefaultsAfterTheNvmAutoload) {
  Start({}, 1);
  // These two registers are changed by read-modify-write, so they get a pattern first: 0xFFF0 must
  // gain bit 0 only, and in 0xABCDEF only the low four bits change, to 1.
  dalv_wr32(&hw_, 0x442F0, 0xFFF0);
  dalv_wr32(&hw_, 0xAE080, 0xABCDEF);
  EXPECT_EQ(dalv_configure_hw(&hw_), DALV_SUCCESS);
  EXPECT_EQ(Peek(0xB8180, 1), 8u);
  EXPECT_EQ(Peek(0xC0804, 1), 0x10001u);
  EXPECT_EQ(Peek(0xC0C04, 1), 1u);
  EXPECT_EQ(Peek(0xC0B04, 1), 0x80000000u);
  EXPECT_EQ(Peek(0x442F0, 1), 0xFFF1u);
  EXPECT_EQ(Peek(0xAE080, 1), 0xABCDE1u);
  EXPECT_EQ(Peek(0x246280, 1), 2u);
  EXPECT_EQ(Count(0x0207, 1), 1u);

  model().FailAutoload(true);
  EXPECT_EQ(dalv_configure_hw(&hw_), DALV_ERR_NVM);
  // A failed autoload ends the call before command 0x0207 goes out, so the count stays at the one
  // from the first run.
  EXPECT_EQ(Count(0x0207, 1), 1u);
  // The second chip does not look at the autoload.
  hw_.mac.type = DALV_MAC_T404;
  // The autoload still fails here, yet the call succeeds for this chip. It also sends no 0x0207,
  // since the total is still 1.
  EXPECT_EQ(dalv_configure_hw(&hw_), DALV_SUCCESS);
  EXPECT_EQ(Count(0x0207, 1), 1u);
}

TEST_F(DalvSetupTest, AlternateStructureWritesEachPfsBlockThenIsDone) {
  Start();
  EXPECT_EQ(dalv_configure_alternate_structure(&hw_, 2), DALV_SUCCESS);
  const auto ram = firmware().alternateRam();
  // Each PF has a block of 64 dwords, written at dwords 12 and 13. Dword 13 holds bit 31 plus the
  // PF number counted from 1: 0x80000001 for PF 0 and 0x80000002 for PF 1.
  EXPECT_EQ(ram[13], 0x80000001u);
  EXPECT_EQ(ram[12], 0x80000000u);
  EXPECT_EQ(ram[64 + 13], 0x80000002u);
  EXPECT_EQ(ram[64 + 12], 0x80000000u);
  EXPECT_EQ(Count(0x0900), 2u);
  EXPECT_EQ(model().adminQueue(0).commands().back().descriptor.opcode(), 0x0904);
  // A failed PF write goes on with the next; the done command's status is
  // the answer.
  model().adminQueueFaults().Fail(0x0900, 14, 1);
  // Both commands fail here, but only the done command's failure can be the result. Two writes on
  // top of the earlier two make 4, so PF 1's block was still written after the failure.
  firmware().Script(0x0904, {.retval = 14, .count = 1});
  EXPECT_EQ(dalv_configure_alternate_structure(&hw_, 2), DALV_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(Count(0x0900), 4u);
}

TEST_F(DalvSetupTest, MfpAlternateRamResetsTheCoreAndResumesTheQueue) {
  Start();
  const size_t before = model().adminQueue(0).commands().size();
  // Three calls that must send nothing: a count of 0 is a configuration error, while a PF other
  // than 0 and a card with the mode off both count as success.
  EXPECT_EQ(dalv_init_mfp_altram(&hw_, 0), DALV_ERR_CONFIG);
  dalv_hw other = hw_;
  other.pf_id = 1;
  EXPECT_EQ(dalv_init_mfp_altram(&other, 1), DALV_SUCCESS);
  EXPECT_EQ(dalv_init_mfp_altram(&hw_, 1), DALV_SUCCESS);  // the mode is off
  EXPECT_EQ(model().adminQueue(0).commands().size(), before);

  // Bit 1 of this register switches the mode on; from here on the call does its full work, core
  // reset included.
  dalv_wr32(&hw_, 0xBE4C0, 0x2);
  uint64_t start = Now();
  EXPECT_EQ(dalv_init_mfp_altram(&hw_, 1), DALV_SUCCESS);
  EXPECT_GE(Now() - start, 1200 * kMillisecond);
  // PF 1's block is written even though the argument is 1, so the argument is not the number of
  // PFs that dalv_configure_alternate_structure takes.
  EXPECT_EQ(firmware().alternateRam()[64 + 13], 0x80000002u);
  // A command that completes after the core reset proves that the admin queue was brought back up.
  EXPECT_EQ(dalv_aq_get_firmware_version(&hw_, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr),
            DALV_SUCCESS);

  // Firmware never shows the core ready: -37, the queue resumed all the same.
  model().HoldFirmwareNotReady(true);
  start = Now();
  EXPECT_EQ(dalv_init_mfp_altram(&hw_, 1), DALV_ERR_TIMEOUT);
  // The lower bound is 1000 ms, 102 polls of 50 ms and a final 200 ms, 6300 ms in all. The
  // successful run above needs only the 1000 and the 200.
  EXPECT_GE(Now() - start, (1000 + 102 * 50 + 200) * kMillisecond);
  // Released before the next command, so that it tests the resumed queue and not the held firmware
  // state.
  model().HoldFirmwareNotReady(false);
  EXPECT_EQ(dalv_aq_get_firmware_version(&hw_, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr),
            DALV_SUCCESS);
}

TEST_F(DalvSetupTest, AddressesComeWithTheirValidFlags) {
  Start();
  const std::array<UINT8, 6> own = {0x02, 0x1F, 0x3A, 0x40, 0x03, 0x00};
  std::array<UINT8, 6> mac{};
  EXPECT_EQ(dalv_get_mac_addr(&hw_, mac.data()), DALV_SUCCESS);
  EXPECT_EQ(mac, own);
  mac = {};
  EXPECT_EQ(dalv_get_port_mac_addr(&hw_, mac.data()), DALV_SUCCESS);
  EXPECT_EQ(mac, own);

  // The 24 bytes are room for four 6-byte addresses, all filled with 0x77, so the validity flags
  // alone decide which of them may be used.
  std::vector<uint8_t> addresses(24, 0x77);
  std::array<uint8_t, 16> lan_only{};
  lan_only[0] = 0x10;
  // Only the LAN address is flagged valid. The script answers twice, once for each getter: the
  // port getter fails and leaves mac zero, the LAN getter returns 0x77.
  firmware().Script(0x0107, {.params = lan_only, .buffer = addresses, .count = 2});
  mac = {};
  EXPECT_EQ(dalv_get_port_mac_addr(&hw_, mac.data()), DALV_ERR_INVALID_MAC_ADDR);
  EXPECT_EQ(mac, (std::array<UINT8, 6>{}));
  EXPECT_EQ(dalv_get_mac_addr(&hw_, mac.data()), DALV_SUCCESS);
  EXPECT_EQ(mac[0], 0x77);
  firmware().Script(0x0107, {.params = std::array<uint8_t, 16>{}, .buffer = addresses, .count = 1});
  mac = {};
  // With no flag set the two getters differ: this one reports success and leaves the caller's
  // buffer as it was, so callers cannot tell from the status that an address was written.
  EXPECT_EQ(dalv_get_mac_addr(&hw_, mac.data()), DALV_SUCCESS);
  EXPECT_EQ(mac, (std::array<UINT8, 6>{}));
}

TEST_F(DalvSetupTest, BoardNumberIsTheBlocksWordsHighByteFirst) {
  Start();
  std::vector<uint16_t>& ram = model().shadowRam();
  // Word 0x16 points to the block at 0x100, whose first word is the length, counting itself; the
  // text follows from 0x101.
  ram[0x16] = 0x100;
  ram[0x101] = 0x4142;
  ram[0x102] = 0x4344;
  struct Case {
    const char* name;
    UINT16 flags;
    UINT16 length;
    UINT32 size;
    dalv_status_code status;
    std::string text;  // the buffer after
  };
  // Length 3 means two text words, so four characters and a terminator need 5 bytes; "ABCD" with
  // size 5 includes that terminator. Length 1 leaves just the terminator, and length 0 is invalid
  // since the length word counts itself. In the failing cases the buffer keeps its x filler.
  const Case cases[] = {
      {"two words", 0xFAFA, 3, 5, DALV_SUCCESS, std::string("ABCD", 5)},
      {"a buffer one byte short", 0xFAFA, 3, 4, DALV_ERR_PARAM, "xxxx"},
      {"a block of its length only", 0xFAFA, 1, 1, DALV_SUCCESS, std::string(1, '\0')},
      {"a block of length 0", 0xFAFA, 0, 8, DALV_ERR_NVM, std::string(8, 'x')},
      {"invalid flags", 0x1234, 3, 8, DALV_ERR_NVM, std::string(8, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ram[0x15] = c.flags;
    ram[0x100] = c.length;
    std::string buffer(c.size, 'x');
    EXPECT_EQ(dalv_read_pba_string(&hw_, reinterpret_cast<UINT8*>(buffer.data()), c.size),
              c.status);
    EXPECT_EQ(buffer, c.text);
  }
}

TEST_F(DalvSetupTest, PciLinkMediaAndAddressChecksFollowTheirTables) {
  struct Link {
    UINT16 status;
    dalv_bus_width width;
    dalv_bus_speed speed;
  };
  // The low four bits are the speed and the bits from 4 up the width: 0x0081 is x8 at 2.5 GT/s.
  // Speed 4 in 0x0024 and width 16 in 0x0103 are not in the tables and read as unknown, each
  // without spoiling the other field.
  for (const Link& c : {Link{0x0081, dalv_bus_width_pcie_x8, dalv_bus_speed_2500},
                        Link{0x0042, dalv_bus_width_pcie_x4, dalv_bus_speed_5000},
                        Link{0x0013, dalv_bus_width_pcie_x1, dalv_bus_speed_8000},
                        Link{0x0024, dalv_bus_width_pcie_x2, dalv_bus_speed_unknown},
                        Link{0x0103, dalv_bus_width_unknown, dalv_bus_speed_8000}}) {
    dalv_hw hw{};
    dalv_set_pci_config_data(&hw, c.status);
    EXPECT_EQ(hw.bus.type, dalv_bus_type_pci_express);
    EXPECT_EQ(hw.bus.width, c.width) << std::hex << c.status;
    EXPECT_EQ(hw.bus.speed, c.speed) << std::hex << c.status;
  }

  struct Media {
    dalv_aq_phy_type phy;
    dalv_media_type media;
  };
  // Types outside the switch's groups, DALV_PHY_TYPE_MAX among them, must come out as unknown and
  // not as a neighbouring group.
  for (const Media& c : {Media{DALV_PHY_TYPE_40GBASE_KR4, DALV_MEDIA_TYPE_BACKPLANE},
                         Media{DALV_PHY_TYPE_25GBASE_KR, DALV_MEDIA_TYPE_BACKPLANE},
                         Media{DALV_PHY_TYPE_10GBASE_AOC, DALV_MEDIA_TYPE_DA},
                         Media{DALV_PHY_TYPE_25GBASE_CR, DALV_MEDIA_TYPE_DA},
                         Media{DALV_PHY_TYPE_10GBASE_T, DALV_MEDIA_TYPE_BASET},
                         Media{DALV_PHY_TYPE_40GBASE_SR4, DALV_MEDIA_TYPE_FIBER},
                         Media{DALV_PHY_TYPE_25GBASE_LR, DALV_MEDIA_TYPE_FIBER},
                         Media{DALV_PHY_TYPE_XLAUI, DALV_MEDIA_TYPE_UNKNOWN},
                         Media{DALV_PHY_TYPE_1000BASE_T_OPTICAL, DALV_MEDIA_TYPE_UNKNOWN},
                         Media{DALV_PHY_TYPE_MAX, DALV_MEDIA_TYPE_UNKNOWN}}) {
    dalv_hw hw{};
    hw.phy.link_info.phy_type = c.phy;
    EXPECT_EQ(dalv_get_media_type(&hw), c.media) << c.phy;
  }

  struct Address {
    std::array<UINT8, 6> mac;
    dalv_status_code status;
  };
  // Bit 0 of the first byte marks a multicast address, which is refused, as is the all-zero one.
  // 0x02 there is a locally administered unicast address and passes, and a 1 in the last byte does
  // not count as multicast.
  for (const Address& c : {Address{{0x01, 0, 0, 0, 0, 0}, DALV_ERR_INVALID_MAC_ADDR},
                           Address{{0, 0, 0, 0, 0, 0}, DALV_ERR_INVALID_MAC_ADDR},
                           Address{{0x02, 0, 0, 0, 0, 0}, DALV_SUCCESS},
                           Address{{0, 0, 0, 0, 0, 1}, DALV_SUCCESS}})
    EXPECT_EQ(dalv_validate_mac_addr(c.mac.data()), c.status) << int{c.mac[0]};
}

}  // namespace
