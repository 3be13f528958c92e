// Pathmark: the hashes, the input mask, filter commands, the drop queue and
// the table's re-initialisation, on the simulated card's Pathmark unit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "module3/merx_T312_pathmark.h"
#include "t312test.h"

namespace t312test {
namespace {

using ::testing::HasSubstr;

namespace t312 = hwxsim::t312;

// Used where the T315 group differs from T312: the port mask of the third protocol and control bit
// 15 when a drop queue is set.
constexpr UINT16 kT315Device = 0x7352;
// Debug level that lets the driver's error texts reach the log, which several tests search.
constexpr UINT32 kDetailMask = 0x40;
// Ends up in the low bits of the control register: 0x4A060000 becomes 0x4A060003.
constexpr UINT32 kPballoc = 3;  // what the adapter layer passes

// Swaps unconditionally, so it gives network order on a little-endian host only: Net16(80) is
// 0x5000.
UINT16 Net16(UINT16 value) { return __builtin_bswap16(value); }
UINT32 Net32(UINT32 value) { return __builtin_bswap32(value); }

// Takes the bytes in memory order. For the flow word these are pool, flow type and two VLAN bytes,
// so {0x00, 0x02, 0x00, 0x00} is flow type 2 alone. The vector must hold at least as many bytes as
// the dword, since memcpy does not check.
merx_psf_hash_dword Dword(std::vector<UINT8> bytes) {
  merx_psf_hash_dword dword{};
  std::memcpy(&dword, bytes.data(), sizeof(dword));
  return dword;
}

// An IPv4 flow: addresses and ports in host order.
merx_psf_input Flow(UINT8 flow_type, UINT32 dst, UINT32 src, UINT16 src_port, UINT16 dst_port) {
  // Value-initialised, so pool, VLAN, flex bytes and the tunnel fields are zero unless a test sets
  // them.
  merx_psf_input input{};
  input.formatted.flow_type = flow_type;
  input.formatted.dst_ip[0] = Net32(dst);
  input.formatted.src_ip[0] = Net32(src);
  input.formatted.src_port = Net16(src_port);
  input.formatted.dst_port = Net16(dst_port);
  return input;
}

// A mask that matches everything but the bucket hash.
merx_psf_input AllOnes() {
  merx_psf_input mask;
  std::memset(&mask, 0xFF, sizeof(mask));
  // The bucket hash is the result field. Masking it out keeps a value left there by an earlier
  // call from counting as input.
  mask.formatted.bkt_hash = 0;
  return mask;
}

// ---------------------------------------------------------------------------
// Hashes.

TEST(MerxPathmarkHashTest, SignatureHashOfZeroIsZero) {
  // Follows from XOR-linearity too: the hash of zero equals itself XORed with itself.
  EXPECT_EQ(merx_psf_compute_sig_hash_T312(Dword({0, 0, 0, 0}), Dword({0, 0, 0, 0})), 0u);
}

// Fixed results pin down the exact function, which the linearity test cannot do because other
// linear functions would pass it. The second vector has a zero common dword, so XORing the two
// results, 0x01AD2428 and 0x6A124A52, gives the common dword's own share, 0x6BBF6E7A.
TEST(MerxPathmarkHashTest, CrossCheckVectors) {
  EXPECT_EQ(merx_psf_compute_sig_hash_T312(Dword({0x00, 0x02, 0x00, 0x00}),
                                           Dword({0x12, 0x34, 0x56, 0x78})),
            0x01AD2428u);
  EXPECT_EQ(merx_psf_compute_sig_hash_T312(Dword({0x00, 0x02, 0x00, 0x00}), Dword({0, 0, 0, 0})),
            0x6A124A52u);

  merx_psf_input input = Flow(2, 0xC0A80001, 0x0A000001, 0x1234, 80);
  const merx_psf_input mask = AllOnes();
  // The result is not returned but stored in the input's bkt_hash.
  merx_psf_compute_perfect_hash_T312(&input, &mask);
  EXPECT_EQ(input.formatted.bkt_hash, 0x0EDC);
}

// Both hashes are XOR-linear, and stay in their fields.
TEST(MerxPathmarkHashTest, HashesAreLinearAndStayInTheirFields) {
  // A fixed seed makes each run use the same 200 rounds, so a failure can be repeated.
  std::mt19937 random(35);
  const merx_psf_input mask = AllOnes();
  for (int round = 0; round < 200; ++round) {
    merx_psf_hash_dword a{}, b{}, c{}, d{}, ab{}, cd{};
    a.dword = random();
    b.dword = random();
    c.dword = random();
    d.dword = random();
    ab.dword = a.dword ^ b.dword;
    cd.dword = c.dword ^ d.dword;
    const UINT32 sig = merx_psf_compute_sig_hash_T312(ab, cd);
    EXPECT_EQ(sig, merx_psf_compute_sig_hash_T312(a, c) ^ merx_psf_compute_sig_hash_T312(b, d));
    // Bits 15 and 31 stay clear, so each half of the signature hash has at most 15 bits.
    EXPECT_EQ(sig & 0x80008000u, 0u);

    merx_psf_input x{}, y{}, xy{};
    for (size_t i = 0; i < 14; ++i) {
      x.dword_stream[i] = random();
      y.dword_stream[i] = random();
      xy.dword_stream[i] = x.dword_stream[i] ^ y.dword_stream[i];
    }
    merx_psf_compute_perfect_hash_T312(&x, &mask);
    merx_psf_compute_perfect_hash_T312(&y, &mask);
    merx_psf_compute_perfect_hash_T312(&xy, &mask);
    EXPECT_EQ(xy.formatted.bkt_hash, x.formatted.bkt_hash ^ y.formatted.bkt_hash);
    // The bucket hash has 13 bits, so 0x1FFF is the largest value allowed.
    EXPECT_LT(xy.formatted.bkt_hash, 0x2000);
  }
}

// The mask is applied to the caller's input in place: the masked-out source port is zero
// afterwards. The hash then equals that of a flow which never had the port, so ignored bits cannot
// move a flow to another bucket.
TEST(MerxPathmarkHashTest, ThePerfectHashMasksItsInput) {
  merx_psf_input input = Flow(2, 0xC0A80001, 0x0A000001, 0x1234, 80);
  merx_psf_input mask = AllOnes();
  mask.formatted.src_port = 0;
  merx_psf_compute_perfect_hash_T312(&input, &mask);
  EXPECT_EQ(input.formatted.src_port, 0);
  EXPECT_EQ(input.formatted.dst_port, Net16(80));
  merx_psf_input portless = Flow(2, 0xC0A80001, 0x0A000001, 0, 80);
  merx_psf_compute_perfect_hash_T312(&portless, &mask);
  EXPECT_EQ(input.formatted.bkt_hash, portless.formatted.bkt_hash);
}

// Source goes to the low half and destination to the high half, each with its 16 bits reversed.
// Source 0x0001 becomes 0x8000; destination 0x8000 becomes 0x0001 in the high half, so 0x00010000.
// For 0x00F0 and 0x0F00 the halves are 0x0F00 and 0x00F0, which makes 0x00F00F00.
TEST(MerxPathmarkHashTest, PortMaskWordReversesEachHalf) {
  struct Case {
    UINT16 src;
    UINT16 dst;
    UINT32 word;
  };
  for (const Case& c : std::vector<Case>{{0xFFFF, 0x0000, 0x0000FFFF},
                                         {0x0001, 0x0000, 0x00008000},
                                         {0x0000, 0x8000, 0x00010000},
                                         {0x00F0, 0x0F00, 0x00F00F00},
                                         {0xFFFF, 0xFFFF, 0xFFFFFFFF}}) {
    merx_psf_input mask{};
    mask.formatted.src_port = Net16(c.src);
    mask.formatted.dst_port = Net16(c.dst);
    EXPECT_EQ(merx_get_pmrktcpm_T312(&mask), c.word) << std::hex << c.src << " " << c.dst;
  }
}

// ---------------------------------------------------------------------------
// The unit on the card.

class MerxPathmarkTest : public T312Test {
 protected:
  // Has to come first in each test: it builds the card and sets hw_ to port 0's record, the same
  // port that unit() and UnitWrites() look at.
  void Open(UINT16 device = HWX_T312_SFP_DEVICE_ID) {
    Build(RoleConfig(device, true));
    hw_ = MerxRecord(0);
  }
  // The simulated side of the unit: the commands it received, the filters it holds, and switches
  // that make it hang.
  hwxsim::T312Pathmark& unit() { return model().pathmark(0); }
  // Port 0's register writes to the unit since the log was cleared.
  std::vector<hwxsim::Operation> UnitWrites() {
    // Counts writes only, from the control register up to but not including 0xEE80, so the driver
    // may still read registers in tests that expect no writes.
    return machine_.log().Filter([](const hwxsim::Operation& op) {
      return op.kind == hwxsim::OperationKind("mmio-write") && op.function == 0 &&
             op.address >= t312::kPathmarkControl && op.address < 0xEE80;
    });
  }
  // Empties the machine's operation log; the driver's text, read through FlushedLog(), is a
  // separate log.
  void ClearLog() { machine_.log().Clear(); }
};

TEST_F(MerxPathmarkTest, InitialisationTakesThePacketBufferAndStartsTheUnit) {
  Open();
  EXPECT_EQ(merx_init_pmrk_signature_T312(&hw_, kPballoc), MERX_SUCCESS);
  // In the terms of kMaskCases this is 0x4, pool left out, plus 0x3, no VLAN, which is why
  // signature filters ignore both.
  EXPECT_EQ(Peek(MERX_PMRKM), 0x7u);
  EXPECT_EQ(Peek(MERX_PMRKHKEY), 0x3DAD14E2u);
  EXPECT_EQ(Peek(MERX_PMRKSKEY), 0x174D3614u);
  EXPECT_EQ(Peek(MERX_PMRKCTRL), 0x4A060000u | kPballoc | MERX_PMRKCTRL_INIT_DONE);
  // 256 KB of the 512 KB receive buffer go to the table.
  EXPECT_EQ(Peek(MERX_RXPBSIZE(0)), 256u << 10);

  struct Case {
    bool cloud;
    UINT32 control;
  };
  // The two values differ only in 0x00400000, the cloud bit. Bits 8 to 14 hold 0x7F, the default
  // drop queue 127. Each round starts a unit that is already running, which must work as well.
  for (const Case& c : {Case{false, 0x4A067F30}, Case{true, 0x4A467F30}}) {
    EXPECT_EQ(merx_init_pmrk_perfect_T312(&hw_, kPballoc, c.cloud), MERX_SUCCESS);
    EXPECT_EQ(Peek(MERX_PMRKCTRL), c.control | kPballoc | MERX_PMRKCTRL_INIT_DONE);
  }
}

TEST_F(MerxPathmarkTest, AnEnableThatNeverCompletesIsOnlyReported) {
  Open();
  // The unit will not report that it is ready, so the driver's polling runs to its limit.
  unit().NeverInitialise(true);
  HwxEnableDebugPrint(kDetailMask);
  const UINT64 before = machine_.clock().Now();
  // The timeout does not reach the caller as a status; the log line checked below is the only sign
  // of it.
  EXPECT_EQ(merx_init_pmrk_perfect_T312(&hw_, kPballoc, false), MERX_SUCCESS);
  EXPECT_GE(machine_.clock().Now() - before, 9000000u);  // nine 1 ms waits
  EXPECT_THAT(FlushedLog(), HasSubstr("merx_pmrk_enable_T312: Pathmark poll time exceeded!"));
}

TEST_F(MerxPathmarkTest, SignatureFiltersIgnorePoolAndVlan) {
  Open();
  merx_init_pmrk_signature_T312(&hw_, kPballoc);
  const merx_psf_hash_dword common = Dword({0x12, 0x34, 0x56, 0x78});
  merx_pmrk_add_signature_filter_T312(&hw_, Dword({0x00, 0x02, 0x00, 0x00}), common, 5);
  // Differs from the first flow in pool and VLAN only. Both hash to 0x01AD2428, so this add
  // replaces the first filter and queue 6 wins.
  merx_pmrk_add_signature_filter_T312(&hw_, Dword({0x09, 0x02, 0x0A, 0x0B}), common, 6);
  // A tunnelled flow: its type's bits 0-3 and the tunnel flag in the command.
  merx_pmrk_add_signature_filter_T312(&hw_, Dword({0x00, 0x12, 0x00, 0x00}), common, 7);

  const std::vector<hwxsim::PathmarkCommand>& commands = unit().commands();
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0].hash, 0x01AD2428u);
  EXPECT_EQ(commands[1].hash, 0x01AD2428u);
  // Flow type 2 sits at bit 5 and the queue at bit 16: 0x8809 with 0x40 and 0x50000 is 0x58849.
  EXPECT_EQ(commands[0].command, 0x8809u | 2u << 5 | 5u << 16);
  EXPECT_EQ(commands[1].command, 0x8809u | 2u << 5 | 6u << 16);
  // Flow type 0x12 is split: its low four bits, 2, go to bit 5 and its 0x10 becomes the flag
  // 0x800000.
  EXPECT_EQ(commands[2].command, 0x8809u | 2u << 5 | 7u << 16 | 0x800000u);
  EXPECT_NE(commands[2].hash, commands[0].hash);
  // Three commands but two filters, since the first two share a hash and the tunnelled flow has
  // its own.
  ASSERT_EQ(unit().filters().size(), 2u);
  EXPECT_EQ(unit().filters().at(0x01AD2428u).queue, 6);
}

TEST_F(MerxPathmarkTest, SignatureFiltersOfUnknownFlowTypesWriteNothing) {
  Open();
  HwxEnableDebugPrint(kDetailMask);
  // Types 0 and 4 are refused here, and so is 0x14, which is type 4 with the tunnel bit: the
  // tunnel bit does not make an unsupported type acceptable.
  for (const UINT8 flow_type : {0, 4, 8, 0x14}) {
    // Cleared in each round, so that a write found below belongs to this flow type.
    ClearLog();
    merx_pmrk_add_signature_filter_T312(&hw_, Dword({0, flow_type, 0, 0}), Dword({1, 2, 3, 4}), 1);
    EXPECT_TRUE(UnitWrites().empty()) << int{flow_type};
  }
  EXPECT_THAT(FlushedLog(), HasSubstr("merx_pmrk_add_signature_filter_T312:  Error on flow type"));
}

// ---------------------------------------------------------------------------
// Input masks.

struct MaskCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table must not capture anything.
  void (*edit)(merx_psf_input&);
  bool cloud;
  MERX_STATUS status;
  // A set bit mostly means that a field is ignored. On top of the base 0x20, the rows add 0x4 for
  // no pool, 0x8 for no layer-4 type, 0x10 for no flex bytes, and 0x1 to 0x3 for parts of the VLAN
  // tag; cloud mode gives 0x60.
  UINT32 control;     // 0xEE70
  // Inverted compared with the input mask: 0 matches both ports in full, and 0xFFFF0000 ignores
  // the destination port, which sits in the high half.
  UINT32 port_masks;  // 0xEE44, 0xEE48
  UINT32 ip6m;        // 0xEE74
  const char* message = "";
};

// A mask that matches pool, flow type, VLAN, flex bytes, the first address
// words and the ports.
merx_psf_input FullMask() {
  merx_psf_input mask{};
  // Only the low seven bits count: a row with 0x80 is treated as no pool at all, while a partial
  // mask such as 0x0F is refused.
  mask.formatted.vm_pool = 0x7F;
  mask.formatted.flow_type = 0x3;
  // Priority bits 0xE000 plus id bits 0x0FFF. Bit 12 is left out, and the 0x1FFF row shows that
  // setting it makes no difference to the result.
  mask.formatted.vlan_id = Net16(0xEFFF);
  mask.formatted.flex_bytes = 0xFFFF;
  mask.formatted.dst_ip[0] = 0xFFFFFFFF;
  mask.formatted.src_ip[0] = 0xFFFFFFFF;
  mask.formatted.src_port = 0xFFFF;
  mask.formatted.dst_port = 0xFFFF;
  // The inner MAC, VNI and tunnel type are changed by the cloud rows only.
  mask.formatted.inner_mac[0] = 0xFF;
  mask.formatted.tni_vni = 0xFFFFFFFF;
  mask.formatted.tunnel_type = 0xFFFF;
  return mask;
}

// VLAN, flex bytes, inner MAC, VNI and tunnel type accept certain masks only, and a partial one
// such as VLAN 0x00FF is refused. In the cloud rows PMRKIP6M collects the ignored inner fields: a
// full VNI gives 0xFFFF040F, a 24-bit one adds 0x1000, and leaving everything out sets all bits.
const MaskCase kMaskCases[] = {
    {"matches everything", [](merx_psf_input&) {}, false, 0, 0x20, 0, 0},
    {"pool left out", [](merx_psf_input& m) { m.formatted.vm_pool = 0x80; }, false, 0, 0x24, 0, 0},
    {"no layer-4 type",
     [](merx_psf_input& m) {
       m.formatted.flow_type = 0x4;
       // The ports have to go together with the layer-4 type, since a port mask without that type
       // is refused, as a later row shows.
       m.formatted.src_port = m.formatted.dst_port = 0;
     },
     false, 0, 0x28, 0xFFFFFFFF, 0},
    {"VLAN 0x1FFF as 0x0FFF", [](merx_psf_input& m) { m.formatted.vlan_id = Net16(0x1FFF); }, false,
     0, 0x22, 0, 0},
    {"VLAN priority only", [](merx_psf_input& m) { m.formatted.vlan_id = Net16(0xE000); }, false, 0,
     0x21, 0, 0},
    {"no VLAN", [](merx_psf_input& m) { m.formatted.vlan_id = 0; }, false, 0, 0x23, 0, 0},
    {"no flex bytes", [](merx_psf_input& m) { m.formatted.flex_bytes = 0; }, false, 0, 0x30, 0, 0},
    {"source port only", [](merx_psf_input& m) { m.formatted.dst_port = 0; }, false, 0, 0x20,
     0xFFFF0000, 0},
    {"half addresses",
     [](merx_psf_input& m) {
       m.formatted.dst_ip[0] = Net32(0xFFFF0000);
       m.formatted.src_ip[0] = Net32(0xFF000000);
     },
     false, 0, 0x20, 0, 0x0000FF00},
    {"cloud, inner MAC ignored", [](merx_psf_input&) {}, true, 0, 0x60, 0xFFFFFFFF, 0xFFFF040F},
    {"cloud, everything left out",
     [](merx_psf_input& m) {
       m.formatted.inner_mac[0] = 0;
       m.formatted.tni_vni = 0;
       m.formatted.tunnel_type = 0;
     },
     true, 0, 0x60, 0xFFFFFFFF, 0xFFFFFFFF},
    {"cloud, 24-bit VNI", [](merx_psf_input& m) { m.formatted.tni_vni = Net32(0xFFFFFF); }, true, 0,
     0x60, 0xFFFFFFFF, 0xFFFF140F},
    {"bad pool", [](merx_psf_input& m) { m.formatted.vm_pool = 0x0F; }, false, -4, 0, 0, 0,
     "Error on vm pool mask"},
    {"bad flow type", [](merx_psf_input& m) { m.formatted.flow_type = 0x1; }, false, -4, 0, 0, 0,
     "Error on flow type mask"},
    {"ports without a layer-4 type", [](merx_psf_input& m) { m.formatted.flow_type = 0; }, false,
     -4, 0, 0, 0, "Error on src/dst port mask"},
    {"VLAN 0x00FF", [](merx_psf_input& m) { m.formatted.vlan_id = Net16(0x00FF); }, false, -4, 0, 0,
     0, "Error on VLAN mask"},
    {"flex byte", [](merx_psf_input& m) { m.formatted.flex_bytes = 0x00FF; }, false, -4, 0, 0, 0,
     "Error on flexible byte mask"},
    {"cloud inner MAC", [](merx_psf_input& m) { m.formatted.inner_mac[0] = 0x0F; }, true, -4, 0, 0,
     0, "Error on inner_mac byte mask"},
    {"cloud VNI", [](merx_psf_input& m) { m.formatted.tni_vni = Net32(0xFFFF); }, true, -4, 0, 0, 0,
     "Error on TNI/VNI byte mask"},
    {"cloud tunnel type", [](merx_psf_input& m) { m.formatted.tunnel_type = 0x00FF; }, true, -4, 0,
     0, 0, "Error on tunnel type byte mask"},
};

class MerxPathmarkMaskTest : public MerxPathmarkTest,
                             public ::testing::WithParamInterface<MaskCase> {};

TEST_P(MerxPathmarkMaskTest, ProgramsOrRefusesTheMask) {
  const MaskCase& c = GetParam();
  Open();
  HwxEnableDebugPrint(kDetailMask);
  merx_psf_input mask = FullMask();
  c.edit(mask);
  // Building the card may write to the unit as well; clearing here leaves only the writes of the
  // mask call.
  ClearLog();
  EXPECT_EQ(merx_pmrk_set_input_mask_T312(&hw_, &mask, c.cloud), c.status);
  if (c.status != MERX_SUCCESS) {
    // A refused mask must be found out before the first write, otherwise the unit would be left
    // with half of a new mask.
    EXPECT_TRUE(UnitWrites().empty());
    EXPECT_THAT(FlushedLog(),
                HasSubstr(std::string("merx_pmrk_set_input_mask_T312:  ") + c.message));
    // Nothing was programmed, so the row's register values do not apply.
    return;
  }
  EXPECT_EQ(Peek(MERX_PMRKM), c.control);
  EXPECT_EQ(Peek(MERX_PMRKTCPM), c.port_masks);
  EXPECT_EQ(Peek(MERX_PMRKUDPM), c.port_masks);
  EXPECT_EQ(Peek(MERX_PMRKIP6M), c.ip6m);
  if (c.cloud) {
    // Cloud filters do not match on IPv4 addresses, so each address bit is set to ignored,
    // although the mask passed in asks for them.
    EXPECT_EQ(Peek(MERX_PMRKDIP4M), 0xFFFFFFFFu);
    EXPECT_EQ(Peek(MERX_PMRKSIP4M), 0xFFFFFFFFu);
  } else {
    // The registers mark the bits to ignore, so they hold the complement, in the network order of
    // the input. For the destination mask Net32(0xFFFF0000), stored as 0x0000FFFF, the register
    // reads 0xFFFF0000.
    EXPECT_EQ(Peek(MERX_PMRKDIP4M), ~mask.formatted.dst_ip[0]);
    EXPECT_EQ(Peek(MERX_PMRKSIP4M), ~mask.formatted.src_ip[0]);
  }
  // The third protocol's port mask is the T315 group's.
  EXPECT_EQ(Peek(MERX_PMRKSCTPM), 0u);
}

INSTANTIATE_TEST_SUITE_P(Masks, MerxPathmarkMaskTest, ::testing::ValuesIn(kMaskCases),
                         [](const ::testing::TestParamInfo<MaskCase>& info) {
                           std::string name = info.param.name;
                           // googletest allows only letters, digits and underscores in these
                           // names, so "no VLAN" becomes no_VLAN. Two rows must not end up with
                           // the same name. The cast matters because isalnum is undefined for
                           // negative char values.
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

TEST_F(MerxPathmarkTest, TheT315GroupAlsoMasksItsThirdProtocol) {
  Open(kT315Device);
  merx_psf_input mask = FullMask();
  // Dropping the destination port makes the expected value differ from zero, which is what a T312
  // device would show.
  mask.formatted.dst_port = 0;
  EXPECT_EQ(merx_pmrk_set_input_mask_T312(&hw_, &mask, false), MERX_SUCCESS);
  EXPECT_EQ(Peek(MERX_PMRKSCTPM), 0xFFFF0000u);
}

// ---------------------------------------------------------------------------
// Perfect filters.

TEST_F(MerxPathmarkTest, PerfectFilterAddWritesTheFilterAndItsMask) {
  Open();
  merx_init_pmrk_perfect_T312(&hw_, kPballoc, false);
  merx_psf_input input = Flow(2, 0xC0A80001, 0x0A000001, 0x1234, 80);
  input.formatted.vm_pool = 3;
  input.formatted.vlan_id = Net16(0x0123);
  input.formatted.flex_bytes = 0xBEEF;
  merx_psf_input mask = FullMask();
  mask.formatted.flow_type = 0;  // set by the add

  EXPECT_EQ(merx_pmrk_add_perfect_filter_T312(&hw_, &input, &mask, 0x42, 9, false), MERX_SUCCESS);
  // The caller's mask is changed by the add, so a mask that is used again carries this flow type
  // with it.
  EXPECT_EQ(mask.formatted.flow_type, 7);
  EXPECT_EQ(Peek(MERX_PMRKIPSA), Net32(0x0A000001));
  EXPECT_EQ(Peek(MERX_PMRKIPDA), Net32(0xC0A80001));
  // The ports arrive in network order and are written in host order, destination in the high half:
  // 0x00501234.
  EXPECT_EQ(Peek(MERX_PMRKPORT), 80u << 16 | 0x1234u);
  // The VLAN tag is swapped to host order but the flex bytes go in as they are, which gives
  // 0xBEEF0123.
  EXPECT_EQ(Peek(MERX_PMRKVLAN), 0xBEEFu << 16 | 0x0123u);

  // The filter's key is the caller's id in the high half and the bucket hash in the low half. The
  // hash is read from input after the add, because the add stores it there.
  const UINT32 hash = 0x42u << 16 | input.formatted.bkt_hash;
  ASSERT_EQ(unit().commands().size(), 1u);
  // Queue 9 at bit 16 and pool 3 at bit 24 join 0x8849, giving 0x03098849.
  EXPECT_EQ(unit().commands()[0].command, 0x8809u | 2u << 5 | 9u << 16 | 3u << 24);
  ASSERT_TRUE(unit().filters().contains(hash));
  const hwxsim::PathmarkFilter& filter = unit().filters().at(hash);
  EXPECT_EQ(filter.queue, 9);
  EXPECT_EQ(filter.pool, 3);
  EXPECT_FALSE(filter.drop);
  EXPECT_EQ(filter.ports, 80u << 16 | 0x1234u);
}

TEST_F(MerxPathmarkTest, CloudFiltersCarryTheInnerFieldsAndTheDropQueueDrops) {
  Open();
  merx_psf_input input{};
  input.formatted.flow_type = 0x11;  // tunnelled, port-matched
  const UINT8 mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  std::memcpy(input.formatted.inner_mac, mac, sizeof(mac));
  input.formatted.tunnel_type = Net16(1);
  input.formatted.tni_vni = Net32(0x123456);
  // Calls the write step without the add, so no hash is computed: bkt_hash stays 0 and the key is
  // simply 7 << 16.
  EXPECT_EQ(merx_pmrk_write_perfect_filter_T312(&hw_, &input, 7, MERX_PMRK_DROP_QUEUE, true),
            MERX_SUCCESS);
  // The first four MAC bytes go in lowest byte first. The last two, 0x44 and 0x55, fill the low
  // half of the next register, whose top bit carries tunnel type 1.
  EXPECT_EQ(Peek(MERX_PMRK_INNER_MAC_LOW), 0x33221102u);
  EXPECT_EQ(Peek(MERX_PMRK_INNER_MAC_HIGH), 0x80005544u);
  EXPECT_EQ(Peek(MERX_PMRK_TNI_VNI), Net32(0x123456));
  const hwxsim::PathmarkFilter& filter = unit().filters().at(7u << 16);
  EXPECT_TRUE(filter.drop);
  EXPECT_TRUE(filter.tunnel);
  EXPECT_EQ(filter.queue, MERX_PMRK_DROP_QUEUE);
  // Giving MERX_PMRK_DROP_QUEUE as the queue is what adds the drop flag 0x200. The whole command
  // is 0xFF8A29.
  EXPECT_EQ(unit().commands()[0].command, 0x8809u | 1u << 5 | 0x200u | 127u << 16 | 0x800000u);
  // A tunnelled flow to another queue is not dropped: the flow type's tunnel
  // bit goes to the tunnel flag alone.
  EXPECT_EQ(merx_pmrk_write_perfect_filter_T312(&hw_, &input, 8, 5, true), MERX_SUCCESS);
  EXPECT_EQ(unit().commands()[1].command, 0x8809u | 1u << 5 | 5u << 16 | 0x800000u);
  EXPECT_FALSE(unit().filters().at(8u << 16).drop);
  // The unit puts the type together again from the 1 at bit 5 and the tunnel flag, so nothing is
  // lost by the split.
  EXPECT_EQ(unit().filters().at(8u << 16).flowType, 0x11);
  // Cloud filters leave the IPv4 and port registers alone.
  EXPECT_TRUE(machine_.log()
                  .Filter([](const hwxsim::Operation& op) {
                    return op.kind == hwxsim::OperationKind("mmio-write") &&
                           op.address >= MERX_PMRKIPSA && op.address <= MERX_PMRKPORT;
                  })
                  .empty());
}

TEST_F(MerxPathmarkTest, PerfectFiltersOfRefusedFlowsWriteNothing) {
  Open();
  HwxEnableDebugPrint(kDetailMask);
  struct Case {
    UINT8 flow_type;
    UINT16 dst_port;
    const char* message;
  };
  // Types 3 and 0 may not carry ports, and one non-zero port is enough for a refusal. Types 24 and
  // 9 are tried with both ports zero, so that only the type itself can be at fault.
  for (const Case& c :
       {Case{3, 80, "Error on src/dst port"}, Case{0, 80, "Error on src/dst port"},
        Case{24, 0, "Error on flow type input"}, Case{9, 0, "Error on flow type input"}}) {
    ClearLog();
    merx_psf_input input = Flow(c.flow_type, 1, 2, 0, c.dst_port);
    // Made anew in each round because the add may write a flow type into it.
    merx_psf_input mask = FullMask();
    EXPECT_EQ(merx_pmrk_add_perfect_filter_T312(&hw_, &input, &mask, 1, 1, false), MERX_ERR_CONFIG);
    EXPECT_TRUE(UnitWrites().empty()) << int{c.flow_type};
    EXPECT_THAT(FlushedLog(), HasSubstr(c.message));
  }
}

TEST_F(MerxPathmarkTest, EraseRemovesOnlyAPresentFilter) {
  Open();
  merx_psf_input input = Flow(1, 0xC0A80001, 0x0A000001, 0x1234, 80);
  merx_psf_input mask = FullMask();
  ASSERT_EQ(merx_pmrk_add_perfect_filter_T312(&hw_, &input, &mask, 5, 2, false), MERX_SUCCESS);
  // Gives the add time to finish on the simulated card before the erase looks for the filter.
  HwxDelayMicroseconds(100);

  struct Case {
    bool present;
    std::vector<UINT32> commands;  // bits 0-1 of each command the erase sends
  };
  // 3 is the query and 2 the remove. The first round finds the filter and sends both; the second
  // finds nothing, sends only the query and still succeeds.
  for (const Case& c : {Case{true, {3, 2}}, Case{false, {3}}}) {
    const size_t before = unit().commands().size();
    EXPECT_EQ(merx_pmrk_erase_perfect_filter_T312(&hw_, &input, 5), MERX_SUCCESS);
    std::vector<UINT32> sent;
    for (size_t i = before; i < unit().commands().size(); ++i) {
      sent.push_back(unit().commands()[i].command & 0x3);
      // The erase looks up the same key as the add, so it needs the same id and the bkt_hash that
      // the add left in input.
      EXPECT_EQ(unit().commands()[i].hash, 5u << 16 | input.formatted.bkt_hash);
    }
    EXPECT_EQ(sent, c.commands) << c.present;
    EXPECT_TRUE(unit().filters().empty());
    HwxDelayMicroseconds(100);
  }
}

TEST_F(MerxPathmarkTest, CommandsThatNeverCompleteTimeOut) {
  Open();
  // Commands stay busy from here on, so the add, the erase and the direct check each run into
  // their polling limit.
  unit().StickCommands(true);
  HwxEnableDebugPrint(kDetailMask);
  merx_psf_input input = Flow(1, 1, 2, 3, 4);
  merx_psf_input mask = FullMask();
  EXPECT_EQ(merx_pmrk_add_perfect_filter_T312(&hw_, &input, &mask, 1, 1, false),
            MERX_ERR_FDIR_CMD_INCOMPLETE);
  EXPECT_EQ(merx_pmrk_erase_perfect_filter_T312(&hw_, &input, 1), MERX_ERR_FDIR_CMD_INCOMPLETE);
  UINT32 command = 0;
  EXPECT_EQ(merx_pmrk_check_cmd_complete(&hw_, &command), MERX_ERR_FDIR_CMD_INCOMPLETE);
  // The last value read is handed back even on a timeout, so the caller can see which command is
  // hanging.
  EXPECT_EQ(command & 0x3, 3u);  // the query still busy
  const std::string log = FlushedLog();
  EXPECT_THAT(log,
              HasSubstr("merx_pmrk_write_perfect_filter_T312: Pathmark command did not complete!"));
  EXPECT_THAT(log,
              HasSubstr("merx_pmrk_erase_perfect_filter_T312: Pathmark command did not complete!"));
  // The query that did not complete is not followed by a remove.
  EXPECT_EQ(unit().commands().back().command & 0x3, 3u);
}

// ---------------------------------------------------------------------------
// Drop queue and re-initialisation.

struct DropQueueCase {
  UINT16 device;
  // 0 for the T312 device; the T315 group needs 0x8000 set as well for the drop queue.
  UINT32 enable;  // control bit 15
};

class MerxPathmarkDropQueueTest : public MerxPathmarkTest,
                                  public ::testing::WithParamInterface<DropQueueCase> {};

TEST_P(MerxPathmarkDropQueueTest, DropQueueEmptiesTheTableAndRestartsTheUnit) {
  const DropQueueCase& c = GetParam();
  Open(c.device);
  merx_init_pmrk_perfect_T312(&hw_, kPballoc, false);
  merx_psf_input input = Flow(1, 1, 2, 3, 4);
  merx_psf_input mask = FullMask();
  ASSERT_EQ(merx_pmrk_add_perfect_filter_T312(&hw_, &input, &mask, 1, 1, false), MERX_SUCCESS);
  HwxDelayMicroseconds(100);
  // Queue 0x55 replaces the default in bits 8 to 14. Apart from the done bit, control becomes
  // 0x4A065533 on T312 and 0x4A06D533 on T315. The filter added above is lost, so filters have to
  // be added again after the queue is changed.
  merx_set_pmrk_drop_queue_T312(&hw_, 0x55);
  EXPECT_EQ(Peek(MERX_PMRKCTRL),
            0x4A060030u | kPballoc | 0x55u << 8 | c.enable | MERX_PMRKCTRL_INIT_DONE);
  EXPECT_TRUE(unit().filters().empty());
}

INSTANTIATE_TEST_SUITE_P(Generations, MerxPathmarkDropQueueTest,
                         ::testing::Values(DropQueueCase{HWX_T312_SFP_DEVICE_ID, 0},
                                           DropQueueCase{kT315Device, 0x8000}),
                         [](const auto& info) {
                           return casenames::Hex("Device", info.param.device);
                         });

TEST_F(MerxPathmarkTest, ReinitialisationClearsTheTableAndTheStatistics) {
  Open();
  merx_init_pmrk_perfect_T312(&hw_, kPballoc, false);
  merx_psf_input input = Flow(1, 1, 2, 3, 4);
  merx_psf_input mask = FullMask();
  ASSERT_EQ(merx_pmrk_add_perfect_filter_T312(&hw_, &input, &mask, 1, 1, false), MERX_SUCCESS);
  // Non-zero values first, so that the zeros read at the end show the counters were really
  // cleared.
  for (const UINT32 statistic : MERX_PMRK_STATISTICS) Poke(statistic, 0x10001);

  EXPECT_EQ(merx_reinit_pmrk_tables_T312(&hw_), MERX_SUCCESS);
  EXPECT_TRUE(unit().filters().empty());
  EXPECT_EQ(Peek(MERX_PMRKHASH), 0u);
  EXPECT_EQ(Peek(MERX_PMRKFREE), t312::kPathmarkCapacity);
  // The same control value as after the first start: the packet buffer setting and drop queue 127
  // survive the re-initialisation.
  EXPECT_EQ(Peek(MERX_PMRKCTRL), 0x4A067F30u | kPballoc | MERX_PMRKCTRL_INIT_DONE);
  for (const UINT32 statistic : MERX_PMRK_STATISTICS) EXPECT_EQ(Peek(statistic), 0u) << statistic;
}

// One row makes one stage fail: a command that is still running beforehand, or a start that does
// not finish afterwards.
struct ReinitFailure {
  bool stuck_command;
  bool never_initialised;
  MERX_STATUS status;
  const char* message;
};

class MerxPathmarkReinitTest : public MerxPathmarkTest,
                               public ::testing::WithParamInterface<ReinitFailure> {};

TEST_P(MerxPathmarkReinitTest, ReinitialisationFailures) {
  const ReinitFailure& c = GetParam();
  Open();
  HwxEnableDebugPrint(kDetailMask);
  merx_init_pmrk_perfect_T312(&hw_, kPballoc, false);
  // Both faults are switched on after the first initialisation, which has to complete normally.
  unit().StickCommands(c.stuck_command);
  unit().NeverInitialise(c.never_initialised);
  merx_psf_input input = Flow(1, 1, 2, 3, 4);
  merx_psf_input mask = FullMask();
  // The status is not checked because the add itself times out in the stuck row. It is needed
  // there to leave a busy command for the re-initialisation to find.
  merx_pmrk_add_perfect_filter_T312(&hw_, &input, &mask, 1, 1, false);
  HwxDelayMicroseconds(100);
  // Removes the add's own writes, so the last check sees only what the re-initialisation wrote:
  // nothing in the stuck row, something in the other.
  ClearLog();
  EXPECT_EQ(merx_reinit_pmrk_tables_T312(&hw_), c.status);
  EXPECT_THAT(FlushedLog(), HasSubstr(std::string("merx_reinit_pmrk_tables_T312: ") + c.message));
  // A command still running stops the re-initialisation before it writes.
  EXPECT_EQ(UnitWrites().empty(), c.stuck_command);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, MerxPathmarkReinitTest,
    ::testing::Values(ReinitFailure{true, false, MERX_ERR_FDIR_CMD_INCOMPLETE,
                                    "Pathmark previous command did not complete, aborting table "
                                    "re-initialization."},
                      ReinitFailure{false, true, MERX_ERR_FDIR_REINIT_FAILED,
                                    "Pathmark Signature poll time exceeded!"}),
    [](const auto& info) {
      return std::string(info.param.stuck_command ? "CommandStuck" : "NeverInitialised");
    });

}  // namespace
}  // namespace t312test
