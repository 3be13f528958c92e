// SR-IOV enable and disable on the simulated card's ports, and the listing
// of the enabled virtual functions: the configuration space's enables, the
// pools, the VFs' receive addresses and command registers, the mode bits.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "adapters_i.h"
#include "datapathtest.h"
#include "hwx/hwxdeviceapi.h"
#include "hwxsim/pci.h"
#include "module3/merx_regs.h"
#include "module3/merx_virt.h"

namespace datapathtest {
namespace {

namespace t312 = hwxsim::t312;

class SriovTest : public PortTest {
 protected:
  void TearDown() override {
    // Global_MerxVfCount outlives a test, so VFs left enabled would hand their count to the next
    // one; a disable sets it to 0. Ports that a test did not open are null and skipped.
    for (HWX_ADAPTER_HANDLE handle : {handle_, port1_})
      if (handle != nullptr) HwxEnableVirtualDevices(handle, 0, FALSE);
  }
  hwxsim::PciFunction& function(UINT32 port = 0) {
    return *machine_.FindFunction({0, 3, 0, static_cast<uint8_t>(port)});
  }
  UINT32 Config(UINT32 offset, UINT32 port = 0) { return function(port).config().Read(offset, 2); }
  // Port 0's configuration writes since the log was cleared.
  std::vector<hwxsim::Operation> ConfigWrites() {
    return machine_.log().Filter([](const hwxsim::Operation& op) {
      return op.kind == hwxsim::OperationKind("config-write") && op.function == 0;
    });
  }
  // The command dword of VF index vf through port 0's window.
  UINT32 VfCommand(UINT32 vf) {
    // The window takes two steps: the address register selects the VF and the dword at offset 4,
    // then the data register returns it. For VF 3 the address is the access flag combined with
    // 0x30004. A VF that is not switched on reads as all ones.
    SetRegister(handle_, t312::kVfConfigAddress, t312::kVfConfigAccess | vf << 16 | 4);
    return Register(handle_, t312::kVfConfigData);
  }
  std::vector<HWX_DEVICE_LOCATION> List(HWX_ADAPTER_HANDLE handle, UINT32 capacity,
                                        HWX_STATUS expected, UINT32 expectedCount) {
    std::vector<HWX_DEVICE_LOCATION> locations(capacity);
    std::memset(locations.data(), 0xAB, capacity * sizeof(HWX_DEVICE_LOCATION));
    // count goes in as the array's capacity and comes back as the number of VFs, even when the
    // array is too small. The 0xAB fill lets Untouched() tell which entries the call wrote.
    UINT32 count = capacity;
    EXPECT_EQ(HwxScanForEnabledVirtualDevices(handle, locations.data(), &count), expected);
    EXPECT_EQ(count, expectedCount);
    return locations;
  }
  static bool Untouched(const HWX_DEVICE_LOCATION& location) {
    HWX_DEVICE_LOCATION pattern;
    std::memset(&pattern, 0xAB, sizeof pattern);
    return std::memcmp(&location, &pattern, sizeof pattern) == 0;
  }
  // Each check masks its register, so the other bits may hold anything. A mask can be wider than
  // the value expected, as with 0xC000 against 0x8000, so a wrong mode left in the field fails as
  // well.
  void ExpectModeBits(bool on) {
    EXPECT_EQ(Register(handle_, MERX_GCR) & MERX_GCR_VT_MODE, on ? 3u : 0u);
    EXPECT_EQ(Register(handle_, MERX_GCR_EXT) & MERX_GCR_EXT_SRIOV_CLEARED,
              on ? MERX_GCR_EXT_SRIOV : 0u);
    EXPECT_EQ(Register(handle_, MERX_GPIE) & 0xC000, on ? 0x8000u : 0u);
    EXPECT_EQ(Register(handle_, MERX_VT_CTL) & 1, on ? 1u : 0u);
    EXPECT_EQ(Register(handle_, MERX_MTQC) & MERX_MTQC_VT_ENABLE, on ? 2u : 0u);
  }

  HWX_ADAPTER_HANDLE port1_ = nullptr;
};

// The count the query answers is one an enable reaches, and no more.
TEST_F(SriovTest, AnEnableReachesTheSupportedCountAndNoMore) {
  Open0();
  const UINT32 supported = HwxGetNoOfVfsSupported(handle_);
  ASSERT_GT(supported, 0u);
  EXPECT_EQ(HwxEnableVirtualDevices(handle_, supported + 1, TRUE), HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(HwxEnableVirtualDevices(handle_, supported, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Global_MerxVfCount, supported);
}

TEST_F(SriovTest, EnablingSwitchesTheConfigurationSpaceOnAndSetsUpEveryVf) {
  Open0();
  EXPECT_EQ(VfCommand(0), 0xFFFFFFFFu) << "no VF is switched on yet";
  // The presets make the merge visible: of 0x35 the low four bits, 0x5, stay and gain 0xA, while
  // the upper 0x30 goes. In the arbiter register 0x3 must become 0x43 during the hold and 0x3
  // again afterwards.
  SetRegister(handle_, MERX_MTQC, 0x35);
  SetRegister(handle_, MERX_RTTDCS, 0x3);
  machine_.log().Clear();
  ASSERT_EQ(HwxEnableVirtualDevices(handle_, 31, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Global_MerxVfCount, 31u);
  EXPECT_EQ(Config(t312::kSriovNumVfs), 31u);
  EXPECT_EQ(Config(t312::kSriovControl), 0x9u);
  const std::vector<hwxsim::Operation> writes = ConfigWrites();
  ASSERT_EQ(writes.size(), 3u);
  // Of the final 0x9, bit 3 is VF memory and bit 0 the VF enable. Memory is switched on alone, and
  // at least 5 ms pass before the last write.
  EXPECT_EQ(writes[1].value, 0x8u) << "VF memory first";
  EXPECT_GE(writes[2].time - writes[1].time, 5000000u);
  ExpectModeBits(true);
  EXPECT_EQ(Register(handle_, MERX_MTQC), 0x5u | 0xAu) << "low bits kept";
  // The queue mode is written while the arbiter is held.
  const std::vector<hwxsim::Operation> bracket =
      machine_.log().Filter([](const hwxsim::Operation& op) {
        return op.kind == hwxsim::OperationKind("mmio-write") && op.function == 0 &&
               (op.address == MERX_RTTDCS || op.address == MERX_MTQC);
      });
  ASSERT_EQ(bracket.size(), 3u);
  EXPECT_EQ(bracket[0].address, MERX_RTTDCS);
  EXPECT_EQ(bracket[0].value, 0x43u);
  EXPECT_EQ(bracket[1].address, MERX_MTQC);
  EXPECT_EQ(bracket[2].address, MERX_RTTDCS);
  EXPECT_EQ(bracket[2].value, 0x3u);

  UINT8 pf[6] = {};
  ASSERT_EQ(HwxReadAdapterMacAddress(handle_, pf), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(handle_, MERX_MPSAR_LO(0)) & 1, 1u);
  EXPECT_EQ(Register(handle_, MERX_MRQC) & 0xA, 0xAu);
  for (const UINT32 i : {0u, 1u, 15u, 29u, 30u}) {
    SCOPED_TRACE(i);
    UINT8 mac[6] = {};
    UINT64 pools = 0;
    BOOLEAN valid = FALSE;
    HwxGetRarEntry(handle_, i + 1, mac, &pools, &valid);
    EXPECT_TRUE(valid);
    // A VF's address is the PF's with i + 1 added to the third byte, modulo 256: with 0xF0 there,
    // VF 30 gets 0x0F.
    EXPECT_EQ(mac[2], static_cast<UINT8>(pf[2] + i + 1));
    EXPECT_EQ(std::memcmp(mac + 3, pf + 3, 3), 0);
    // VF i alone in pool i + 1: pool 0 is the PF's.
    EXPECT_EQ(pools, UINT64{1} << (i + 1));
    // The highest VF, 30, uses pool 31, the top bit of the low register, so the high register
    // stays 0 even for the last one.
    EXPECT_EQ(Register(handle_, MERX_MPSAR_LO(i + 1)), 1u << (i + 1));
    EXPECT_EQ(Register(handle_, MERX_MPSAR_HI(i + 1)), 0u);
    EXPECT_EQ(VfCommand(i) & 0x4, 0x4u) << "bus master";
  }
}

TEST_F(SriovTest, ListingGivesEachVfItsRoutingFromTheParentsCapability) {
  Open0();
  ASSERT_EQ(HwxEnableVirtualDevices(handle_, 20, TRUE), HWX_STATUS_SUCCESS);
  UINT32 count = 0;
  EXPECT_EQ(HwxScanForEnabledVirtualDevices(handle_, nullptr, &count), HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(count, 20u);
  const std::vector<HWX_DEVICE_LOCATION> vfs = List(handle_, 24, HWX_STATUS_SUCCESS, 20);
  const UINT32 parent = adapter().DeviceLocation.Vf.SlotId;
  for (UINT32 i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    const VF_SLOT_ID& vf = vfs[i].Vf;
    EXPECT_EQ(vf.Express.Bus, 3u);
    // VF 0 is device 48 and each later VF is two further on, so VF 19 is device 86. The number
    // runs past the 31 of an ordinary PCI device, while the bus stays 3.
    EXPECT_EQ(vf.Express.Device, 48 + 2 * i);
    EXPECT_EQ(vf.Express.Function, 0u);
    EXPECT_EQ(vf.ReservedForSignature, 0xA55A5AA5u);
    EXPECT_EQ(vf.ParentSlotId, parent);
    EXPECT_EQ(vf.SupportedModule, 3u);
    EXPECT_EQ(vf.IsVirtualDevice, 1u);
  }
  EXPECT_TRUE(Untouched(vfs[20])) << "no more than the VFs";
}

TEST_F(SriovTest, ListingWritesNothingIntoAnArrayTooSmall) {
  Open0();
  ASSERT_EQ(HwxEnableVirtualDevices(handle_, 5, TRUE), HWX_STATUS_SUCCESS);
  // One entry too few: the call reports 5 but must not fill the first four.
  const std::vector<HWX_DEVICE_LOCATION> vfs = List(handle_, 4, HWX_STATUS_NOT_ENOUGH_SPACE, 5);
  for (const HWX_DEVICE_LOCATION& location : vfs) EXPECT_TRUE(Untouched(location));
}

TEST_F(SriovTest, EachPortListsOnlyTheVfsItEnabled) {
  Build();
  handle_ = Open(0);
  port1_ = Open(1);
  ASSERT_EQ(HwxEnableVirtualDevices(handle_, 3, TRUE), HWX_STATUS_SUCCESS);
  const std::vector<HWX_DEVICE_LOCATION> none = List(port1_, 4, HWX_STATUS_SUCCESS, 0);
  EXPECT_TRUE(Untouched(none[0]));
  ASSERT_EQ(HwxEnableVirtualDevices(port1_, 2, TRUE), HWX_STATUS_SUCCESS);
  // The global count holds only the last enable's number, 2, and not the sum of 5, yet port 0
  // still lists its 3 below. The listing therefore has to work from what is kept for each port.
  EXPECT_EQ(Global_MerxVfCount, 2u) << "the last enable's";
  const std::vector<HWX_DEVICE_LOCATION> vfs = List(port1_, 4, HWX_STATUS_SUCCESS, 2);
  EXPECT_EQ(vfs[0].Vf.Express.Function, 1u);
  List(handle_, 4, HWX_STATUS_SUCCESS, 3);
}

TEST_F(SriovTest, DisablingClearsTheModeAndTheEnablesAndListsNothing) {
  Open0();
  ASSERT_EQ(HwxEnableVirtualDevices(handle_, 8, TRUE), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxEnableVirtualDevices(handle_, 0, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Global_MerxVfCount, 0u);
  EXPECT_EQ(Config(t312::kSriovControl), 0u);
  EXPECT_EQ(Config(t312::kSriovNumVfs), 0u);
  ExpectModeBits(false);
  EXPECT_EQ(Register(handle_, MERX_MRQC) & 0xA, 0xAu) << "pools stay";
  const std::vector<HWX_DEVICE_LOCATION> vfs = List(handle_, 2, HWX_STATUS_SUCCESS, 0);
  EXPECT_TRUE(Untouched(vfs[0]));
}

TEST_F(SriovTest, ReEnablingSetsTheModeBitsAgainAndKeepsThePools) {
  Open0();
  ASSERT_EQ(HwxEnableVirtualDevices(handle_, 8, TRUE), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxEnableVirtualDevices(handle_, 0, FALSE), HWX_STATUS_SUCCESS);
  machine_.log().Clear();
  ASSERT_EQ(HwxEnableVirtualDevices(handle_, 4, TRUE), HWX_STATUS_SUCCESS);
  ExpectModeBits(true);
  EXPECT_EQ(Config(t312::kSriovControl), 0x9u);
  // The disable left the pools in place, so the second enable has only to restore the mode bits
  // and the configuration space. The missing write to entry 1 stands for the whole pool set-up.
  EXPECT_TRUE(Writes(MERX_MPSAR_LO(1)).empty()) << "pool programming skipped";
  List(handle_, 4, HWX_STATUS_SUCCESS, 4);
}

TEST_F(SriovTest, VfsAlreadyCountedInTheConfigurationSpaceAreLeftThere) {
  Open0();
  // A count of 3 is already in the configuration space before the driver's enable. The enable then
  // leaves that space alone, control register included, but the listing gives the 20 asked for,
  // not the 3.
  function().ConfigWrite(t312::kSriovNumVfs, 2, 0x3);
  machine_.log().Clear();
  ASSERT_EQ(HwxEnableVirtualDevices(handle_, 20, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(ConfigWrites().empty());
  EXPECT_EQ(Config(t312::kSriovControl), 0u);
  List(handle_, 64, HWX_STATUS_SUCCESS, 20);
}

// The 128 queues make 32 pools of four, the first the PF's: more VFs than
// the 31 other pools would put two functions in one pool, so the enable
// refuses them all and changes nothing.
TEST_F(SriovTest, AnEnableForMoreVfsThanPoolsEnablesNone) {
  Open0();
  // 32 is the first number past the 31 free pools. The filter for register writes does not look at
  // the port, so a stray write on either port fails the test.
  for (const UINT32 asked : {32u, 64u, 100u}) {
    SCOPED_TRACE(asked);
    machine_.log().Clear();
    EXPECT_EQ(HwxEnableVirtualDevices(handle_, asked, TRUE), HWX_STATUS_NOT_ENOUGH_SPACE);
    EXPECT_TRUE(ConfigWrites().empty());
    EXPECT_TRUE(machine_.log()
                    .Filter([](const hwxsim::Operation& op) {
                      return op.kind == hwxsim::OperationKind("mmio-write");
                    })
                    .empty());
    EXPECT_EQ(Config(t312::kSriovNumVfs), 0u);
    List(handle_, 2, HWX_STATUS_SUCCESS, 0);
  }
}

// The number of VFs is written and cleared whole, not only its low 4 bits.
struct CountCase {
  UINT32 first;
  UINT32 second;
};

TEST_F(SriovTest, TheNumberOfVfsIsWrittenAndClearedWhole) {
  Open0();
  // In 20 (0x14), 16 (0x10) and 31 (0x1F) bit 4 is set. Clearing only the low four bits of 20
  // would leave 16, and an enable does not touch a count that it finds there, so the second number
  // would not be written.
  for (const CountCase& c : {CountCase{20, 4}, CountCase{16, 3}, CountCase{31, 17}}) {
    SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
    ASSERT_EQ(HwxEnableVirtualDevices(handle_, c.first, TRUE), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Config(t312::kSriovNumVfs), c.first);
    ASSERT_EQ(HwxEnableVirtualDevices(handle_, 0, FALSE), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Config(t312::kSriovNumVfs), 0u);
    ASSERT_EQ(HwxEnableVirtualDevices(handle_, c.second, TRUE), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Config(t312::kSriovNumVfs), c.second);
    EXPECT_EQ(Config(t312::kSriovControl), 0x9u);
    List(handle_, 64, HWX_STATUS_SUCCESS, c.second);
    ASSERT_EQ(HwxEnableVirtualDevices(handle_, 0, FALSE), HWX_STATUS_SUCCESS);
  }
}

}  // namespace
}  // namespace datapathtest
