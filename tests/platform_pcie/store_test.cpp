// The configuration store: storing whole configuration spaces and writing
// them back, one function or every function of a device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "pcietest.h"
#include "pciexp_i.h"

namespace {

using pcietest::Location;
using ::testing::HasSubstr;

// A four-function card at 0000:04:00, a single-function card at 0000:05:00
// and a device at 0000:00:00.0, the place an unused store entry would name.
class PcieStoreTest : public pcietest::PcieMachineTest {
 protected:
  PcieStoreTest() {
    card_ = &AddCard("card", 4, 0, 4);
    single_ = &AddCard("single", 5, 0, 1);
    host_ = &AddCard("host", 0, 0, 1);
    // Adding the cards may leave entries in the log, so it is cleared before a test looks for
    // writes.
    machine_.log().Clear();
  }

  // Changes a writable register of each function of the card: the interrupt
  // line becomes 0x10 + function.
  void ChangeCard(UINT8 base) {
    for (UINT32 function = 0; function < 4; ++function)
      ASSERT_EQ(
          HwxWritePciExConfig8(Location(4, 0, function), 0x3C, static_cast<UINT8>(base + function)),
          HWX_STATUS_SUCCESS);
  }
  std::vector<UINT32> InterruptLines() {
    std::vector<UINT32> lines;
    for (const auto& function : card_->functions())
      lines.push_back(function->config().Read(0x3C, 1));
    return lines;
  }
  // Counts the entries marked in use; the locations in the others mean nothing.
  size_t InUse() {
    size_t count = 0;
    for (const HWX_PCIEXP_CONFIG_STORE_ENTRY& entry : Global_PciExpConfigStore)
      count += entry.InUse != 0;
    return count;
  }

  hwxsim::Card* card_ = nullptr;
  hwxsim::Card* single_ = nullptr;
  hwxsim::Card* host_ = nullptr;
};

TEST_F(PcieStoreTest, StoringAFourFunctionCardFillsFourEntriesAndRestoringOneWritesAllBack) {
  ChangeCard(0x10);
  // Naming function 2 stores the whole device. The entries are filled in function order, starting
  // with 0, whichever function was named.
  EXPECT_EQ(_HwxStoreConfigSpace(Location(4, 0, 2)), HWX_STATUS_SUCCESS);
  ASSERT_EQ(InUse(), 4u);
  for (UINT32 function = 0; function < 4; ++function) {
    const HWX_PCIEXP_CONFIG_STORE_ENTRY& entry = Global_PciExpConfigStore[function];
    EXPECT_EQ(entry.Location.Pci.Function, function);
    // The first dword holds the device ID in its upper half and the vendor ID in its lower half,
    // here 0x7312 and 0x1F3A.
    EXPECT_EQ(entry.ConfigSpace[0], 0x73121F3Au);
  }
  EXPECT_THAT(PciMessages(), HasSubstr("Multiport adapter\nFunction 0 is implemented\n"));

  ChangeCard(0x20);
  machine_.log().Clear();
  EXPECT_EQ(_HwxRestoreConfigSpace(Location(4, 0, 2)), HWX_STATUS_SUCCESS);
  EXPECT_THAT(InterruptLines(), ::testing::ElementsAre(0x10, 0x11, 0x12, 0x13));
  // The given function first, then the others, 1,024 dwords each.
  const std::vector<Write> writes = ConfigWrites("card");
  // A space of 4,096 bytes takes 1,024 writes of four bytes. Each function's block begins at
  // offset 0, so the entries at multiples of 1,024 show the order of the functions.
  ASSERT_EQ(writes.size(), 4 * 1024u);
  EXPECT_EQ(writes[0], (Write{2, 0, 4}));
  EXPECT_EQ(writes[1024], (Write{0, 0, 4}));
  EXPECT_EQ(writes[2048], (Write{1, 0, 4}));
  EXPECT_EQ(writes[3072], (Write{3, 0, 4}));
  EXPECT_THAT(PciMessages(), HasSubstr("about to write vendor id 1f3a, device id 7312\n"));

  // Storing again reuses the entries.
  EXPECT_EQ(_HwxStoreConfigSpace(Location(4, 0, 0)), HWX_STATUS_SUCCESS);
  EXPECT_EQ(InUse(), 4u);
  EXPECT_THAT(PciMessages(), HasSubstr("found a match in PciExpConfigStore\n"));
}

TEST_F(PcieStoreTest, AFunctionWithoutAStoredCopyIsNeverWritten) {
  // The store is still empty here. Location 0000:00:00.0 is the telling case, since it equals a
  // zeroed entry and must be refused because that entry is not in use.
  for (const HWX_DEVICE_LOCATION& location : {Location(0, 0, 0), Location(5, 0, 0)}) {
    EXPECT_EQ(_HwxRestoreConfigSpace(location), HWX_STATUS_INVALID_ADAPTER_HANDLE);
  }
  EXPECT_EQ(_HwxStoreConfigSpace(Location(4, 0, 0)), HWX_STATUS_SUCCESS);
  machine_.log().Clear();
  EXPECT_EQ(_HwxRestoreConfigSpace(Location(0, 0, 0)), HWX_STATUS_INVALID_ADAPTER_HANDLE)
      << "the entries in use hold other functions";
  EXPECT_TRUE(machine_.log().Select("config-write").empty());
  EXPECT_THAT(DriverLog(),
              HasSubstr("The Config space is missing in the store, cannot be restored\n"));
}

TEST_F(PcieStoreTest, ASingleFunctionIsFoundWhateverItsSegment) {
  EXPECT_EQ(_HwxStoreConfigSpace(Location(5, 0, 0)), HWX_STATUS_SUCCESS);
  EXPECT_EQ(InUse(), 1u);
  BOOLEAN isNew = TRUE;
  // The stored copy has segment 0 and the search asks for segment 1, yet entry 0 matches. A
  // different function does not match and is offered the next free entry, 1, as new.
  EXPECT_EQ(_HwxFindStorageForConfigSpace(Location(5, 0, 0, 1), &isNew), 0);
  EXPECT_FALSE(isNew);
  EXPECT_EQ(_HwxFindStorageForConfigSpace(Location(5, 0, 1), &isNew), 1);
  EXPECT_TRUE(isNew);

  // The line was 0 when the copy was made, so reading 0 again after the restore proves that 0x33
  // was overwritten.
  EXPECT_EQ(HwxWritePciExConfig8(Location(5, 0, 0), 0x3C, 0x33), HWX_STATUS_SUCCESS);
  machine_.log().Clear();
  EXPECT_EQ(_HwxRestoreConfigSpace(Location(5, 0, 0, 1)), HWX_STATUS_SUCCESS);
  EXPECT_EQ(single_->function(0)->config().Read(0x3C, 1), 0u);
  EXPECT_EQ(ConfigWrites("single").size(), 1024u);
}

TEST_F(PcieStoreTest, AFullStoreAndAFailedReadStoreNothing) {
  // Fills the store with locations on buses from 0x80 up, none of them on bus 4 or 5, so a search
  // finds neither a match nor a free entry and returns -1.
  for (UINT32 index = 0; index < HWX_PCIEXP_STORE_ENTRIES; ++index) {
    Global_PciExpConfigStore[index].InUse = 1;
    Global_PciExpConfigStore[index].Location = Location(0x80 + index, 0, 0);
  }
  BOOLEAN isNew = FALSE;
  EXPECT_EQ(_HwxFindStorageForConfigSpace(Location(5, 0, 0), &isNew), -1);
  EXPECT_EQ(_HwxStoreConfigSpace(Location(5, 0, 0)), HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(_HwxStoreConfigSpace(Location(4, 0, 0)), HWX_STATUS_NOT_ENOUGH_SPACE);

  HwxExitOs();
  ASSERT_EQ(HwxInitializeOsEx({1, 0, 0}), HWX_STATUS_SUCCESS);
  EXPECT_EQ(InUse(), 0u) << "the library start clears the store";

  // A conventional function shows only 256 bytes: its copy is never whole.
  hwxsim::PciFunctionSpec legacy;
  legacy.vendor = 0x1B4B;
  legacy.device = 0x0A51;
  machine_.AddCard("legacy", pcietest::Address(6, 0, 0), std::make_unique<hwxsim::GenericModel>(),
                   {legacy});
  // The failed read must not leave an entry marked in use, or the restore below would find an
  // incomplete copy instead of reporting that there is none.
  EXPECT_EQ(_HwxStoreConfigSpace(Location(6, 0, 0)), HWX_STATUS_INVALID_PCI_SLOT);
  EXPECT_EQ(InUse(), 0u);
  EXPECT_EQ(_HwxRestoreConfigSpace(Location(6, 0, 0)), HWX_STATUS_INVALID_ADAPTER_HANDLE);
}

}  // namespace
