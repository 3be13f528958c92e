// The binding on a simulated 1G card: configuration words, memory write and
// invalidate, the T103's register translation, the I/O BAR path, the lock
// messages, the lenient software flag and the permanent address.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gorvcardtest.h"
#include "hwx/hwx.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_binding.h"
#include "taviids.h"

namespace gorv_binding_test {

using ::testing::HasSubstr;

using namespace taviids;

// Each test builds a card, takes a gorv_hw record of a port from it, calls the binding through
// that record, and then judges the outcome from the card's side with CardRead, CardWrite or the
// machine's log. That way a value that went to the wrong offset shows up even when the binding
// reads it back correctly.
class GorvBindingTest : public gorvtest::GorvCardTest {
 protected:
  // The writes the card saw at a register offset.
  size_t WritesAt(uint64_t offset) {
    // Counts over the whole log so far, not since a mark, so a caller takes one count before the
    // call under test and compares it with a second one after.
    return machine_.log()
        .Filter([&](const hwxsim::Operation& op) {
          return op.kind == hwxsim::OperationKind("mmio-write") && op.address == offset;
        })
        .size();
  }
};

// Offsets are in bytes and the card is read in dwords: 0x0E is dword 3, upper half, and 0x08 is
// dword 2, lower half. The low byte of the word at 0x0E is thus bits 16 to 23 of the dword.
TEST_F(GorvBindingTest, ConfigurationWordsComeFromEitherHalfOfTheirDword) {
  Build({.device = kT123, .revision = 0x05});
  gorv_hw hw = Record();
  UINT32 dword3 = 0;
  ASSERT_EQ(HwxReadPciConfig32(gorvtest::Port(0), 3, &dword3), HWX_STATUS_SUCCESS);
  struct Case {
    UINT32 offset;
    UINT16 mask;
    UINT16 expected;
  };
  // The 64 dwords cover the bytes 0 to 255, so 256 is the first offset past them; there the caller
  // gets 0. The mask of the revision row drops the upper byte, which the test makes no claim
  // about.
  const std::vector<Case> cases = {
      {0x0E, 0xFFFF, static_cast<UINT16>(dword3 >> 16)},  // header type in the low byte
      {0x08, 0x00FF, 0x05},                               // the revision in the low byte
      {0x00, 0xFFFF, HWX_MAKER_VENDOR_ID},
      {0x02, 0xFFFF, kT123},
      {256, 0xFFFF, 0},  // past the 64 dwords the read takes
  };
  for (const Case& c : cases) {
    // A value that no row expects: if the call left it alone, the comparison would fail instead of
    // passing by chance.
    UINT16 value = 0xBEEF;
    gorv_read_pci_cfg(&hw, c.offset, &value);
    EXPECT_EQ(value & c.mask, c.expected) << c.offset;
  }
  // Past the end the two halves differ: 256, a lower half, gives 0, while 258, an upper half,
  // leaves the caller's variable as it was. A caller that reads there has to set its variable
  // first.
  UINT16 untouched = 0xBEEF;
  gorv_read_pci_cfg(&hw, 258, &untouched);
  EXPECT_EQ(untouched, 0xBEEF);
  // The capability read answers 1 here and does not write its result either, so the same variable
  // still holds 0xBEEF.
  EXPECT_EQ(gorv_read_pcie_cap_reg(&hw, 0x12, &untouched), 1);
  EXPECT_EQ(untouched, 0xBEEF);
}

TEST_F(GorvBindingTest, MemoryWriteAndInvalidateNeedsThePciCommandFlag) {
  // A PCI-X part, with the kernel support driver that configuration writes
  // need.
  Build({.device = 0x1908}, gorvtest::kWithDriver);
  // Two records on one card, on ports 0 and 1, differ in the flag alone. The function number in
  // the log then tells whose write it was.
  gorv_hw without = Record(0);
  gorv_hw with = Record(1, HWX_TAVI_INIT_FLAG_PCI_COMMAND);
  without.bus.pci_cmd_word = 0x0006;
  with.bus.pci_cmd_word = 0x0006;
  // Reduces the log to pairs of function and value for the command register, leaving out
  // configuration writes to other offsets.
  const auto commandWrites = [&] {
    std::vector<std::pair<int, uint64_t>> writes;
    for (const hwxsim::Operation& op : machine_.log().Select("config-write"))
      if (op.address == GORV_PCI_COMMAND_REGISTER) writes.emplace_back(op.function, op.value);
    return writes;
  };
  // Taken after the records are made, so command writes from the set-up are not charged to the
  // calls below.
  const auto before = commandWrites();
  gorv_pci_set_mwi(&without);
  gorv_pci_clear_mwi(&without);
  EXPECT_EQ(commandWrites(), before);
  gorv_pci_set_mwi(&with);
  gorv_pci_clear_mwi(&with);
  auto expected = before;
  // Starting from the command word 0x0006, set writes it with bit 0x0010 added, 0x0016, and clear
  // writes it without that bit, 0x0006. Comparing the whole list also pins the order and rules out
  // further command writes.
  expected.insert(expected.end(), {{1, 0x0016}, {1, 0x0006}});
  EXPECT_EQ(commandWrites(), expected);
}

TEST_F(GorvBindingTest, TheT103ReachesItsRegistersThroughTheTranslation) {
  struct Case {
    UINT32 offset;
    UINT32 translated;
  };
  // A translation matches exact offsets, not ranges: 0x5200 becomes 0x0200, but 0x5204, one
  // register on, stays 0x5204. Offsets such as 0x0C40 pass through unchanged.
  for (const Case& c : std::vector<Case>{{0x5200, 0x0200},
                                         {0x5204, 0x5204},
                                         {0x0C40, 0x0C40},
                                         {0x2410, 0x8000},
                                         {0x3820, 0x0440},
                                         {0x5600, 0x0600}})
    EXPECT_EQ(gorv_translate_register_T103(c.offset), c.translated) << std::hex << c.offset;

  Build({.device = kT103});
  gorv_hw hw = Record();
  // Register access chooses its offsets by hw.mac.type, so the type has to be set before the first
  // access.
  ASSERT_EQ(gorv_set_mac_type(&hw), GORV_OK);
  // An array is translated by its base, the index added after.
  gorv_write_reg_array(&hw, GORV_MTA, 1, 0x12345678);
  // The base 0x5200 becomes 0x0200, and index 1 adds four bytes: 0x0204. Adding the index first
  // would give 0x5204, which has no translation, and the write would miss the register.
  EXPECT_EQ(CardRead(0x0204), 0x12345678u);
  EXPECT_EQ(gorv_read_reg_array(&hw, GORV_MTA, 1), 0x12345678u);
  gorv_write_reg(&hw, GORV_RAL, 0xA1B2C3D4);
  EXPECT_EQ(CardRead(0x0040), 0xA1B2C3D4u);
  // From T104 on the offsets stay.
  hw.mac.type = gorv_T104;
  // The card is still a T103; the type in the record alone switches the translation off, so the
  // same call now lands at 0x5200 + 4.
  gorv_write_reg_array(&hw, GORV_MTA, 1, 0x0BADF00D);
  EXPECT_EQ(CardRead(0x5204), 0x0BADF00Du);
}

TEST_F(GorvBindingTest, RegistersThroughTheIoBar) {
  Build({.device = kT123}, gorvtest::kWithDriver);
  gorv_hw hw = Record();
  // With no I/O base the accesses below would prove nothing, so the test stops here.
  ASSERT_NE(hw.io_base, 0u);
  _HwxGorvWriteMacRegPortIo(hw.back, GORV_RAL, 0x11223344);
  EXPECT_EQ(CardRead(GORV_RAL), 0x11223344u);
  CardWrite(GORV_RAH, 0x5566);
  EXPECT_EQ(_HwxGorvReadMacRegPortIo(hw.back, GORV_RAH), 0x5566u);
  // This has to follow the read of GORV_RAH directly, as the address port shows the offset
  // selected last.
  EXPECT_EQ(gorv_io_read(&hw, hw.io_base), GORV_RAH);  // the address port keeps the offset

  UINT32 value = 0;
  // An offset of 0x20000 is refused with an answer of its own, as are a null result pointer and a
  // null handle.
  EXPECT_EQ(_HwxTaviReadMacRegisterIo32(hw.back, 0x20000, &value), HWX_STATUS_INVALID_MAC_REGISTER);
  EXPECT_EQ(_HwxTaviReadMacRegisterIo32(hw.back, GORV_RAH, nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxTaviReadMacRegisterIo32(nullptr, GORV_RAH, &value),
            HWX_STATUS_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(_HwxTaviWriteMacRegisterIo32(nullptr, GORV_RAH, 1), HWX_STATUS_INVALID_ADAPTER_HANDLE);
  // Comes last because it takes the I/O address from the adapter. The write that follows has a bad
  // offset as well, and its answer shows that the missing address is what gets reported.
  _HwxHandleToStructurePtr(hw.back)->HardwareIoAddress = 0;
  EXPECT_EQ(_HwxTaviWriteMacRegisterIo32(hw.back, 0x20000, 1), HWX_STATUS_IO_FAILURE);
}

TEST_F(GorvBindingTest, LocksOnlySayTheyAreIgnored) {
  Build({.device = kT123});
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  gorv_lock lock{};
  MarkMessages();
  gorv_init_lock(&lock);
  // Acquire answers GORV_OK although it locks nothing, so a caller gets no mutual exclusion from
  // it.
  EXPECT_EQ(gorv_acquire_lock(&lock), GORV_OK);
  gorv_release_lock(&lock);
  // The messages have no line end: a line end written after them brings
  // them to the log.
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_DETAIL, "\n");
  const std::string messages = DriverLog();
  EXPECT_THAT(messages, HasSubstr("Shared code requesting mutex init, we ignore"));
  EXPECT_THAT(messages, HasSubstr("Shared code requesting mutex acquire, we ignore"));
  EXPECT_THAT(messages, HasSubstr("Shared code requesting mutex release, we ignore"));
}

TEST_F(GorvBindingTest, TheLenientSoftwareFlagIsTakenWhenFreeAndReleased) {
  Build({.device = kJsh4});
  gorv_hw hw = Record();
  ASSERT_EQ(gorv_set_mac_type(&hw), GORV_OK);
  EXPECT_EQ(gorv_acquire_swflag_jsh4lan_jx(&hw), GORV_OK);
  // The flag is looked up in the card's register, since the answer alone would not show that it
  // was taken.
  EXPECT_NE(CardRead(GORV_EXTCNF_CTRL) & GORV_EXTCNF_CTRL_SWFLAG, 0u);
  gorv_release_swflag_jsh4lan_jx(&hw);
  EXPECT_EQ(CardRead(GORV_EXTCNF_CTRL) & GORV_EXTCNF_CTRL_SWFLAG, 0u);
}

TEST_F(GorvBindingTest, TheLenientSoftwareFlagAnswersSuccessAgainstAFlagHeldForGood) {
  Build({.device = kJsh4});
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  gorv_hw hw = Record();
  ASSERT_EQ(gorv_set_mac_type(&hw), GORV_OK);
  // Another agent holds the flag and never lets go.
  CardWrite(GORV_EXTCNF_CTRL, GORV_EXTCNF_CTRL_SWFLAG);
  // Counted after the test's own write to the register, so that only writes by the acquire could
  // raise it.
  const size_t writes = WritesAt(GORV_EXTCNF_CTRL);
  MarkMessages();
  // Success here does not mean ownership: the wait runs out, the message says so, and the caller
  // goes on while the other agent's flag stays set.
  EXPECT_EQ(gorv_acquire_swflag_jsh4lan_jx(&hw), GORV_OK);
  // No write at all: the acquire neither sets the flag again nor clears it.
  EXPECT_EQ(WritesAt(GORV_EXTCNF_CTRL), writes);
  EXPECT_NE(CardRead(GORV_EXTCNF_CTRL) & GORV_EXTCNF_CTRL_SWFLAG, 0u);
  EXPECT_THAT(Messages(HWX_DEBUG_MASK_DETAIL),
              HasSubstr("gorv_acquire_swflag_jsh4lan_jx: SW/FW/HW has locked the resource for too "
                        "long, ignoring. Flag is set, leaving it set.\n"));
}

TEST_F(GorvBindingTest, ThePermanentAddressComesFromReceiveAddressZero) {
  Build({.device = kT123});
  gorv_hw hw = Record();
  // With false, the tables are filled but the parameter steps do not run; the address slot it
  // fills is emptied again on the next line.
  ASSERT_EQ(gorv_setup_init_funcs(&hw, false), GORV_OK);
  hw.mac.ops.read_mac_addr = nullptr;  // the wrapper's own rule
  // The address is stored low byte first: 0x44332211 gives 11 22 33 44, and the low half of
  // 0x80006655 gives 55 66. The top bit of the second register is not part of the address.
  CardWrite(GORV_RAL, 0x44332211);
  CardWrite(GORV_RAH, 0x80006655);
  EXPECT_EQ(gorv_read_mac_addr(&hw), GORV_OK);
  const std::vector<UINT8> expected = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  EXPECT_EQ(std::vector<UINT8>(hw.mac.perm_addr, hw.mac.perm_addr + 6), expected);
  EXPECT_EQ(std::vector<UINT8>(hw.mac.addr, hw.mac.addr + 6), expected);
}

TEST_F(GorvBindingTest, RegisterPrimitivesSetClearAndPoll) {
  Build({.device = kT123});
  gorv_hw hw = Record();
  ASSERT_EQ(gorv_set_mac_type(&hw), GORV_OK);
  CardWrite(GORV_RAL, 0x00F0);
  gorv_set_bits(&hw, GORV_RAL, 0x0F00);
  gorv_clear_bits(&hw, GORV_RAL, 0x0010);
  // 0x00F0 with 0x0F00 set is 0x0FF0, and with 0x0010 cleared 0x0FE0. Bits outside each mask
  // survive, so both helpers read the register before they write it.
  EXPECT_EQ(CardRead(GORV_RAL), 0x0FE0u);
  UINT32 last = 0;
  // 0x0FE0 masked with 0x0F00 equals the wanted 0x0F00, so the poll succeeds. The last value comes
  // back whole, not masked.
  EXPECT_TRUE(gorv_poll_reg(
      &hw, {GORV_RAL, 0x0F00, 0x0F00, 3, gorv_usec(1), gorv_poll_order::kReadThenWait}, &last));
  EXPECT_EQ(last, 0x0FE0u);
  // Bit 0x1000 is never set, so the poll gives up and answers false. The pointer for the last
  // value may be left out.
  EXPECT_FALSE(gorv_poll_reg(
      &hw, {GORV_RAL, 0x1000, 0x1000, 3, gorv_usec(1), gorv_poll_order::kReadThenWait}));
}

}  // namespace gorv_binding_test
