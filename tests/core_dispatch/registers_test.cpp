// The register, PHY, I2C and analog operations of the device API: their rows
// of the table test, then the checks and traces of their own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dispatchtest.h"

namespace dispatchtest {
namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

// HwxGetPhyAddress returns an address and no status, so its row expects this value both for a
// refused handle and for an empty slot. It is 32 bits of ones widened without sign extension, to
// match the 64-bit words in which the rows hold answers.
constexpr UINT64 kNoAddress = 0xFFFFFFFF;

// Wider than 16 bits on purpose of the check: a wrapper that narrowed the offset would hand its
// slot 0xA2C0, and the recorded arguments would differ from the row. The PHY and analog rows pass
// the same offset, so it must come through whole there as well.
constexpr UINT32 kOffset = 0x1A2C0;
constexpr UINT32 kValue32 = 0xDEADBEEF;
constexpr UINT16 kValue16 = 0xBEEF;
// In the I2C and EEPROM read rows this value fills the first argument, while in the write rows it
// is the byte written. It differs from kDevice and kPort, so two swapped byte arguments show up in
// the comparison.
constexpr UINT8 kValue8 = 0xA5;
// Used as the page of the Ex and analog rows and also as the address given to HwxSetPhyAddress. It
// differs from kOffset, so a wrapper that exchanged page and offset would fail its row.
constexpr UINT32 kPage = 0x1F;
constexpr UINT32 kTarget = 7;
constexpr UINT8 kDevice = 0xA2;
// Besides the port of HwxReadI2CByteByMdioPort, this is the first argument of the single-byte I2C
// and EEPROM writes. There kValue8 is already the data, and repeating it would hide an exchange of
// the two.
constexpr UINT8 kPort = 3;

// The outputs the wrappers are given (with those of dispatchtest.h).
HWX_PHYSICAL_ADDRESS physical;

// The MSI-X table of the table test's family: dword 5 lies inside it.
UINT32 MsixTableSize(HWX_ADAPTER_HANDLE) { return 64; }

}  // namespace

// Each row holds the name, the filler of its slot, the call, the same call with a null output or
// nullptr where the row has none, the arguments the slot must receive after the handle, and three
// answers: for a refused handle, for an empty slot and for a filled one. The order matters because
// the rows are positional. The function sits between two unnamed namespaces so that it keeps
// external linkage and other source files can call it, while the constants and stubs it uses stay
// local.
std::vector<WrapperCase> RegisterCases() {
  return {
      {"HwxReadMacRegister32",
       Fill<&Table::HwxFuncReadMacRegister32>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadMacRegister32(h, kOffset, &out32)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadMacRegister32(h, kOffset, nullptr)); },
       {kOffset, W(&out32)},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxReadMacRegister16",
       Fill<&Table::HwxFuncReadMacRegister16>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadMacRegister16(h, kOffset, &out16)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadMacRegister16(h, kOffset, nullptr)); },
       {kOffset, W(&out16)},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxReadMacRegister8",
       Fill<&Table::HwxFuncReadMacRegister8>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadMacRegister8(h, kOffset, &out8)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadMacRegister8(h, kOffset, nullptr)); },
       {kOffset, W(&out8)},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxWriteMacRegister32",
       Fill<&Table::HwxFuncWriteMacRegister32>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxWriteMacRegister32(h, kOffset, kValue32)); },
       nullptr,
       {kOffset, kValue32},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxWriteMacRegister16",
       Fill<&Table::HwxFuncWriteMacRegister16>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxWriteMacRegister16(h, kOffset, kValue16)); },
       nullptr,
       {kOffset, kValue16},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxWriteMacRegister8",
       Fill<&Table::HwxFuncWriteMacRegister8>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxWriteMacRegister8(h, kOffset, kValue8)); },
       nullptr,
       {kOffset, kValue8},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxReadIndexedMacRegister32",
       Fill<&Table::HwxFuncReadIndexedMacRegister32>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadIndexedMacRegister32(h, kOffset, &out32)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadIndexedMacRegister32(h, kOffset, nullptr)); },
       {kOffset, W(&out32)},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxWriteIndexedMacRegister32",
       Fill<&Table::HwxFuncWriteIndexedMacRegister32>,
       [](HWX_ADAPTER_HANDLE h) {
         // This write answers a refused handle with kParameter, as the MAC reads do, whereas the
         // plain MAC writes above answer kInvalidHandle. The difference is part of what the row
         // pins down, so the rows cannot share one expected status.
         return Word(HwxWriteIndexedMacRegister32(h, kOffset, kValue32));
       },
       nullptr,
       {kOffset, kValue32},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},

      {"HwxGetRegisterSetAddress",
       Fill<&Table::HwxFuncGetRegisterSetAddress>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetRegisterSetAddress(h, &physical)); },
       nullptr,
       {W(&physical)},
       0,
       0,
       Word(&received)},
      {"HwxGetRegisterSetIoAddress",
       Fill<&Table::HwxFuncGetRegisterSetIoAddress>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetRegisterSetIoAddress(h)); },
       nullptr,
       {},
       0,
       0,
       kFamilyAnswer},
      {"HwxGetMsixMemorySize",
       Fill<&Table::HwxFuncGetMsixMemorySize>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetMsixMemorySize(h)); },
       nullptr,
       {},
       0,
       0,
       kFamilyAnswer},
      {"HwxReadMsixMemory32",
       [](Table& table) {
         // Only the access slot records. The size slot is a plain stub, so the arguments compared
         // afterwards are those of the read and not of the size query.
         Fill<&Table::HwxFuncReadMsixMemory32>(table);
         // The wrapper checks the index against this size before it calls the slot. With a size of
         // 0 it would answer kNotImplemented even though the read slot is filled, and the row
         // would fail. With 64 bytes, index 5 starts at byte 20 and passes.
         table.HwxFuncGetMsixMemorySize = MsixTableSize;
       },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadMsixMemory32(h, 5, &out32)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadMsixMemory32(h, 5, nullptr)); },
       {5, W(&out32)},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxWriteMsixMemory32",
       [](Table& table) {
         Fill<&Table::HwxFuncWriteMsixMemory32>(table);
         // The write is bounded by the same size query as the read, so its row needs the stub too.
         table.HwxFuncGetMsixMemorySize = MsixTableSize;
       },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxWriteMsixMemory32(h, 5, kValue32)); },
       nullptr,
       {5, kValue32},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},

      {"HwxReadPhyRegister16",
       Fill<&Table::HwxFuncReadPhyRegister16>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadPhyRegister16(h, kOffset, &out16)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadPhyRegister16(h, kOffset, nullptr)); },
       {kOffset, W(&out16)},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxReadPhyRegister16Ex",
       Fill<&Table::HwxFuncReadPhyRegister16Ex>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadPhyRegister16Ex(h, kPage, kOffset, &out16)); },
       [](HWX_ADAPTER_HANDLE h) {
         // Page and offset are the same as in the call with an output, which leaves the null
         // pointer as the one difference between the two calls.
         return Word(HwxReadPhyRegister16Ex(h, kPage, kOffset, nullptr));
       },
       {kPage, kOffset, W(&out16)},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxWritePhyRegister16",
       Fill<&Table::HwxFuncWritePhyRegister16>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxWritePhyRegister16(h, kOffset, kValue16)); },
       nullptr,
       {kOffset, kValue16},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxWritePhyRegister16Ex",
       Fill<&Table::HwxFuncWritePhyRegister16Ex>,
       [](HWX_ADAPTER_HANDLE h) {
         // The slot must get the page before the offset and the value last, which is the order in
         // which the wrapper itself takes them.
         return Word(HwxWritePhyRegister16Ex(h, kPage, kOffset, kValue16));
       },
       nullptr,
       {kPage, kOffset, kValue16},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxReadMphyRegister32",
       Fill<&Table::HwxFuncReadMphyRegister32>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadMphyRegister32(h, kOffset, &out32)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadMphyRegister32(h, kOffset, nullptr)); },
       {kOffset, W(&out32)},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxWriteMphyRegister32",
       Fill<&Table::HwxFuncWriteMphyRegister32>,
       [](HWX_ADAPTER_HANDLE h) {
         // The trailing flag is passed as TRUE because a dropped or zeroed flag would then differ
         // from the row; FALSE could not be told from a zero.
         return Word(HwxWriteMphyRegister32(h, kOffset, kValue32, TRUE));
       },
       nullptr,
       {kOffset, kValue32, TRUE},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxReadSideBandOcfxRegister32",
       Fill<&Table::HwxFuncReadSideBandOcfxRegister32>,
       [](HWX_ADAPTER_HANDLE h) {
         // The target stands between the offset and the output pointer, and the write below keeps
         // it in the same place, with the value where the pointer is here.
         return Word(HwxReadSideBandOcfxRegister32(h, kOffset, kTarget, &out32));
       },
       [](HWX_ADAPTER_HANDLE h) {
         return Word(HwxReadSideBandOcfxRegister32(h, kOffset, kTarget, nullptr));
       },
       {kOffset, kTarget, W(&out32)},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxWriteSideBandOcfxRegister32",
       Fill<&Table::HwxFuncWriteSideBandOcfxRegister32>,
       [](HWX_ADAPTER_HANDLE h) {
         return Word(HwxWriteSideBandOcfxRegister32(h, kOffset, kTarget, kValue32));
       },
       nullptr,
       {kOffset, kTarget, kValue32},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},

      {"HwxGetPhyAddress",
       Fill<&Table::HwxFuncGetPhyAddress>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetPhyAddress(h)); },
       nullptr,
       {},
       kNoAddress,
       kNoAddress,
       kFamilyAnswer},
      {"HwxGetPhyId",
       Fill<&Table::HwxFuncGetPhyId>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetPhyId(h, &out32)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetPhyId(h, nullptr)); },
       {W(&out32)},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxGetPhyFirmwareVersion",
       Fill<&Table::HwxFuncGetPhyFirmwareVersion>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetPhyFirmwareVersion(h, &out16)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetPhyFirmwareVersion(h, nullptr)); },
       {W(&out16)},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxSetPhyAddress",
       Fill<&Table::HwxFuncSetPhyAddress>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxSetPhyAddress(h, kPage)); },
       nullptr,
       {kPage},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxSetPhyDevice",
       Fill<&Table::HwxFuncSetPhyDevice>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxSetPhyDevice(h, kValue32)); },
       nullptr,
       {kValue32},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},

      {"HwxSetMphyGbeMode",
       Fill<&Table::HwxFuncSetMphyGbeMode>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxSetMphyGbeMode(h)); },
       nullptr,
       {},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxSetMphyTolvarMode",
       Fill<&Table::HwxFuncSetMphyTolvarMode>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxSetMphyTolvarMode(h)); },
       nullptr,
       {},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxSetMphyLoopbackInTolvarMode",
       Fill<&Table::HwxFuncSetMphyLoopbackInTolvarMode>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxSetMphyLoopbackInTolvarMode(h)); },
       nullptr,
       {},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},

      {"HwxReadI2CEeprom8",
       Fill<&Table::HwxFuncReadI2CEeprom8>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadI2CEeprom8(h, kValue8, &out8)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadI2CEeprom8(h, kValue8, nullptr)); },
       {kValue8, W(&out8)},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxWriteI2CEeprom8",
       Fill<&Table::HwxFuncWriteI2CEeprom8>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxWriteI2CEeprom8(h, kPort, kValue8)); },
       nullptr,
       {kPort, kValue8},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxReadI2CByte",
       Fill<&Table::HwxFuncReadI2CByte>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadI2CByte(h, kValue8, kDevice, &out8)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadI2CByte(h, kValue8, kDevice, nullptr)); },
       {kValue8, kDevice, W(&out8)},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxReadI2CCombined",
       Fill<&Table::HwxFuncReadI2CCombined>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadI2CCombined(h, kValue16, &out16, kDevice)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadI2CCombined(h, kValue16, nullptr, kDevice)); },
       {kValue16, W(&out16), kDevice},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxReadI2CByteByMdioPort",
       Fill<&Table::HwxFuncReadI2CByteByMdioPort>,
       [](HWX_ADAPTER_HANDLE h) {
         // Three byte-sized arguments stand side by side, 0xA5, 0xA2 and 3. Since they all differ,
         // any exchange among them changes the recorded list.
         return Word(HwxReadI2CByteByMdioPort(h, kValue8, kDevice, kPort, &out8));
       },
       [](HWX_ADAPTER_HANDLE h) {
         return Word(HwxReadI2CByteByMdioPort(h, kValue8, kDevice, kPort, nullptr));
       },
       {kValue8, kDevice, kPort, W(&out8)},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxWriteI2CByte",
       Fill<&Table::HwxFuncWriteI2CByte>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxWriteI2CByte(h, kPort, kDevice, kValue8)); },
       nullptr,
       {kPort, kDevice, kValue8},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxWriteI2CCombined",
       Fill<&Table::HwxFuncWriteI2CCombined>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxWriteI2CCombined(h, kValue16, 0x1234, kDevice)); },
       nullptr,
       {kValue16, 0x1234, kDevice},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxReadAnalogReg8",
       Fill<&Table::HwxFuncReadAnalogReg8>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadAnalogReg8(h, kPage, kOffset, &out8)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadAnalogReg8(h, kPage, kOffset, nullptr)); },
       {kPage, kOffset, W(&out8)},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxWriteAnalogReg8",
       Fill<&Table::HwxFuncWriteAnalogReg8>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxWriteAnalogReg8(h, kPage, kOffset, kValue8)); },
       nullptr,
       {kPage, kOffset, kValue8},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
  };
}

namespace {

// ---------------------------------------------------------------------------
// The checks and traces of single wrappers.

TEST_F(DispatchTest, ReleasedHandleIsInvalid) {
  // The slot is filled before the release so that the refusal can only come from the handle check;
  // an empty slot would have its own answer, kNotImplemented.
  Fill<&Table::HwxFuncWriteMacRegister32>(slots());
  ASSERT_EQ(HwxReleaseAdapter(handle_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxWriteMacRegister32(handle_, kOffset, kValue32), HWX_STATUS_INVALID_ADAPTER_HANDLE);
  // Reads and writes report a dead handle differently, in line with their rows in RegisterCases.
  // The test has not filled the read slot, so this answer also shows that the handle is judged
  // before the slot.
  EXPECT_EQ(HwxReadMacRegister32(handle_, kOffset, &out32), HWX_STATUS_INVALID_PARAMETER);
}

// Kept at file scope because a table slot is a plain function pointer: the stub below cannot
// capture a value from the test, which changes the size halfway through.
UINT32 msixSize;
UINT32 MsixSize(HWX_ADAPTER_HANDLE) { return msixSize; }

// The size is in bytes and the index counts dwords, so 64 bytes hold indices 0 to 15. The bound
// has to hold for huge indices too: 0x40000000 times 4 is 2 to the power 32, which is 0 in 32-bit
// arithmetic and would look like the first entry. The second half sets the size to 0 and checks
// which refusal comes first.
TEST_F(DispatchTest, MsixIndexMustLieInsideTheTable) {
  Fill<&Table::HwxFuncReadMsixMemory32, &Table::HwxFuncWriteMsixMemory32>(slots());
  slots().HwxFuncGetMsixMemorySize = MsixSize;
  msixSize = 64;
  // The last valid entry: it starts at byte 60 and ends exactly at 64.
  EXPECT_EQ(HwxReadMsixMemory32(handle_, 15, &out32), kFamilyAnswer);
  // One past the end: 16 times 4 equals the size, so a comparison that allowed equality would let
  // this through.
  EXPECT_EQ(HwxReadMsixMemory32(handle_, 16, &out32), kParameter);
  EXPECT_EQ(HwxWriteMsixMemory32(handle_, 16, kValue32), kParameter);
  // Index × 4 must not wrap round to an offset inside the table.
  EXPECT_EQ(HwxWriteMsixMemory32(handle_, 0x40000000, kValue32), kParameter);
  msixSize = 0;
  // The accepted read of index 15 reached the recorder and left its mark there. Without this reset
  // the final check that no slot was called would fail.
  received = Received();
  EXPECT_EQ(HwxReadMsixMemory32(handle_, 0, &out32), kNotImplemented);
  // Index 99 is out of range as well, yet the answer is kNotImplemented and not kParameter,
  // because a missing table is reported first.
  EXPECT_EQ(HwxWriteMsixMemory32(handle_, 99, kValue32), kNotImplemented);
  EXPECT_EQ(HwxReadMsixMemory32(handle_, 99, nullptr), kNotImplemented)
      << "no table is reported before the index or the output is looked at";
  EXPECT_FALSE(received.called);
}

UINT32 phyId;
HWX_STATUS phyIdStatus;
// Stands in for the family's identifier read. It writes through id whatever phyIdStatus says, so
// both variables must be set before the wrapper is called.
HWX_STATUS PhyId(HWX_ADAPTER_HANDLE, UINT32* id) {
  *id = phyId;
  return phyIdStatus;
}

TEST_F(DispatchTest, PhyVendorIsTheUpperHalfOfThePhyIdentifier) {
  // Starts as nonzero so that the 0 expected below must have been written by the wrapper and is
  // not left over from initialization.
  UINT16 vendor = 0xFFFF;
  // The identifier slot is still empty here. HwxGetPhyId would answer kNotImplemented in that
  // state, but the vendor query succeeds and gives 0, so a caller cannot tell a missing identifier
  // by the status.
  EXPECT_EQ(HwxGetPhyVendor(handle_, &vendor), HWX_STATUS_SUCCESS);
  EXPECT_EQ(vendor, 0) << "no PHY identifier reads as vendor 0";

  slots().HwxFuncGetPhyId = PhyId;
  // Shifted right by 16 bits this gives 0x0141; the lower half, 0x0CC2, must not appear in the
  // result. Both halves are nonzero and different, so taking the wrong one fails the test.
  phyId = 0x01410CC2;
  phyIdStatus = HWX_STATUS_SUCCESS;
  EXPECT_EQ(HwxGetPhyVendor(handle_, &vendor), HWX_STATUS_SUCCESS);
  EXPECT_EQ(vendor, 0x0141);

  // The slot is filled by now, so these two refusals come from the argument checks and not from a
  // lack of an identifier.
  EXPECT_EQ(HwxGetPhyVendor(nullptr, &vendor), kParameter);
  EXPECT_EQ(HwxGetPhyVendor(handle_, nullptr), kParameter);
}

// The family's register file behind the register slots.
UINT32 registerValue;
// The offset is ignored: one variable answers for all registers. That is enough for the trace
// test, which writes a value and reads it back at the same offset.
HWX_STATUS ReadRegister(HWX_ADAPTER_HANDLE, HWX_REGISTER, UINT32* value) {
  *value = registerValue;
  return HWX_STATUS_SUCCESS;
}
// Leaves the output untouched and returns a status that the test expects back unchanged from the
// wrapper.
HWX_STATUS FailRead(HWX_ADAPTER_HANDLE, HWX_REGISTER, UINT32*) { return 0xC86A2006; }
HWX_STATUS WriteRegister(HWX_ADAPTER_HANDLE, HWX_REGISTER, UINT32 value) {
  registerValue = value;
  return HWX_STATUS_SUCCESS;
}

// Mask 0x4 turns on the trace of writes and 0x2 that of reads. Under each mask the test also makes
// an access that must stay silent: a successful read under the first, a failing read under the
// second.
TEST_F(DispatchTest, RegisterAccessesAreTracedOnSuccessUnderTheirMasks) {
  slots().HwxFuncReadMacRegister32 = ReadRegister;
  slots().HwxFuncWriteMacRegister32 = WriteRegister;
  HwxEnableDebugPrint(0x4);
  EXPECT_EQ(HwxWriteMacRegister32(handle_, 0x5818, 0x12345678), HWX_STATUS_SUCCESS);
  // Succeeds while only writes are traced, which gives the later search for "Read" something to
  // catch if the masks were mixed up.
  EXPECT_EQ(HwxReadMacRegister32(handle_, 0x5818, &out32), HWX_STATUS_SUCCESS);
  EXPECT_EQ(out32, 0x12345678u);
  // Taken before the mask changes; otherwise the traced read that follows would be in this text
  // too, and the check that it holds no "Read" would fail.
  const std::string writesOnly = DriverLog();
  HwxEnableDebugPrint(0x2);
  EXPECT_EQ(HwxReadMacRegister32(handle_, 0x5818, &out32), HWX_STATUS_SUCCESS);
  slots().HwxFuncReadMacRegister32 = FailRead;
  // Uses an offset not read before, so that its eight-digit form in the log could come from
  // nothing but this failing read.
  EXPECT_EQ(HwxReadMacRegister32(handle_, 0x8, &out32), 0xC86A2006u);
  // The mask is set without a handle, so it is not tied to this adapter. It is cleared before the
  // checks to keep tracing from running on into later tests.
  HwxEnableDebugPrint(0);

  EXPECT_NE(writesOnly.find("Write MAC Register offset 0x00005818 = 0x12345678\n"),
            std::string::npos);
  EXPECT_EQ(writesOnly.find("Read"), std::string::npos) << "reads have their own mask";
  const std::string log = DriverLog();
  // The two spaces after "Read" belong to the expected text and line the word up with "Write"; a
  // search with one space would not match.
  EXPECT_NE(log.find("Read  MAC Register offset 0x00005818 = 0x12345678\n"), std::string::npos);
  EXPECT_EQ(log.find("offset 0x00000008"), std::string::npos) << "failures are not traced";
}

// No PHY slot is filled, so both reads end in kNotImplemented, and under mask 0x80 that failure
// leaves a line in the log. Failing MAC reads behave the other way and stay untraced under their
// mask.
TEST_F(DispatchTest, PhyReadOnAFamilyWithoutPhyAccessTracesTheFailure) {
  HwxEnableDebugPrint(0x80);
  EXPECT_EQ(HwxReadPhyRegister16(handle_, 0x2, &out16), kNotImplemented);
  EXPECT_EQ(HwxReadPhyRegister16Ex(handle_, 0x3, 0x10, &out16), kNotImplemented);
  HwxEnableDebugPrint(0);
  const std::string log = DriverLog();
  // The two reads have different texts. The plain one names the offset in eight hex digits; the
  // paged one puts a four-digit page in front, so page 0x3 and offset 0x10 appear as 0x0003 and
  // 0x00000010.
  EXPECT_NE(log.find("FAILED to read PHY Register offset 0x00000002\n"), std::string::npos);
  EXPECT_NE(log.find("FAILED to read PHY Register page 0x0003, offset 0x00000010\n"),
            std::string::npos);
}

}  // namespace
}  // namespace dispatchtest
