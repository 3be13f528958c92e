// The EEPROM behind a PHY's indirect registers, reached through the device
// API on the simulated card over I2C and over MDIO: detection, byte access
// and its bounded wait, whole images with the ownership rhythm, a write that
// fails part-way, erase, and the firmware version.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <vector>

#include "hwxphyflash.h"
#include "module3/merx_i.h"
#include "phyflashtest.h"

namespace phyflashtest {
namespace {

using hwxsim::EepromPhy;
using hwxsim::MdioWrite;

// One less than 64 KB, and used as an exclusive bound: offset 0xFFFE is the last one a byte write
// accepts, and 0xFFFF is already refused.
constexpr UINT32 kEepromSize = 0xFFFF;  // what the detection records

// The I2C addresses that combined reads went to.
std::vector<UINT8> i2cReads;
// Stands in the adapter's combined-read slot and notes the address before passing the call on
// unchanged, so the detection still gets the real answer while the order of its probes is kept.
HWX_STATUS CountI2cRead(HWX_ADAPTER_HANDLE handle, UINT16 offset, UINT16* value, UINT8 address) {
  i2cReads.push_back(address);
  return _HwxMerxReadI2CCombined(handle, offset, value, address);
}

// Reads of the EEPROM status register through the PHY register slot the
// board installs.
int statusReads;
// The reader that was in the slot before Start replaced it. CountStatusRead has to forward to this
// saved pointer, because calling through the slot would lead back to itself.
HWX_READ_PHY_REGISTER_16 boardRead;
// Counts only reads of the status register and forwards each read, counted or not, so polling can
// be measured without changing what the driver sees.
HWX_STATUS CountStatusRead(HWX_ADAPTER_HANDLE handle, HWX_REGISTER reg, UINT16* value) {
  if (reg == EepromPhy::kEepromStatus) ++statusReads;
  return boardRead(handle, reg, value);
}

// Byte i is i * 7 + 0x5A cut to eight bits, so byte 0 is 0x5A, byte 1 is 0x61 and byte 24 wraps to
// 0x02. A first byte other than zero matters: it tells a finished image from one whose byte 0 is
// still cleared.
std::vector<UINT8> Pattern(size_t count) {
  std::vector<UINT8> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<UINT8>(i * 7 + 0x5A);
  return bytes;
}

class PhyEepromTest : public PhyFlashTest {
 protected:
  // The order matters: the board is set up first, and only then are the two slots replaced by the
  // counting functions. The counters are globals that outlive a test, so they are reset here as
  // well.
  void Start(const Board& board, const hwxsim::EepromPhyConfig& config = {}) {
    Build({}, config);
    FillAsBoard(board);
    i2cReads.clear();
    statusReads = 0;
    slots().HwxFuncReadI2CCombined = CountI2cRead;
    // Must come before the next assignment; otherwise the saved pointer would be CountStatusRead
    // itself and the first register read would never return.
    boardRead = slots().HwxFuncReadPhyRegister16;
    slots().HwxFuncReadPhyRegister16 = CountStatusRead;
  }
  // Keeps the order in which the writes were made, so a test can compare a whole sequence or take
  // back() as the last value written.
  std::vector<MdioWrite> WritesTo(uint16_t number) {
    std::vector<MdioWrite> writes;
    std::copy_if(eepromPhy().writes().begin(), eepromPhy().writes().end(),
                 std::back_inserter(writes),
                 [number](const MdioWrite& write) { return write.number == number; });
    return writes;
  }
};

// ---------------------------------------------------------------------------
// Detection.

TEST_F(PhyEepromTest, APhyAtTheDefaultI2cAddressIsFoundWithOneRead) {
  Start(kI2cEepromPhyBoard);
  HWX_PHY_EEPROM_INFO info{};
  // The message mask is on only around the detection, so the text compared below comes from that
  // one call.
  HwxEnableDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH);
  EXPECT_EQ(HwxGetPhyEepromInfo(handle_, &info), HWX_STATUS_SUCCESS);
  HwxEnableDebugPrint(0);
  EXPECT_EQ(i2cReads, (std::vector<UINT8>{0xBE}));
  EXPECT_TRUE(info.Detected);
  EXPECT_EQ(info.Size, kEepromSize);
  EXPECT_EQ(handle_->PhyInfo.PhyAddress, 0xBEu);
  EXPECT_EQ(HwxGetPhyAddress(handle_), 0xBEu) << "the board's PHY address is the I2C one";
  EXPECT_EQ(Messages(HWX_DEBUG_MASK_ADAPTER_ATTACH), "Detected Cortina PHY at address 0x00BE\n");
}

TEST_F(PhyEepromTest, APhyElsewhereOnI2cIsFoundAfterTheDefaultAndTheEvenAddressesBelowIt) {
  hwxsim::EepromPhyConfig config;
  config.i2cAddress = 0x40;
  Start(kI2cEepromPhyBoard, config);
  UINT32 size = 0;
  EXPECT_EQ(HwxGetPhyEepromSize(handle_, &size), HWX_STATUS_SUCCESS);
  std::vector<UINT8> expected = {0xBE};
  // The default address comes first, then 0x00, 0x02 and so on up to 0x40, where the PHY answers
  // and the search stops. That is 1 + 33 = 34 reads.
  for (UINT8 address = 0; address <= 0x40; address += 2) expected.push_back(address);
  EXPECT_EQ(i2cReads, expected);
  EXPECT_EQ(i2cReads.size(), 34u);
  EXPECT_EQ(size, kEepromSize);
  EXPECT_EQ(handle_->PhyInfo.PhyAddress, 0x40u);
}

TEST_F(PhyEepromTest, APhyFoundOverMdioKeepsItsAddress) {
  Start(kMdioEepromPhyBoard);
  // Address 2 is deliberately not the PHY's, so finding kEepromPhyAddress afterwards shows that
  // the search stored it.
  ASSERT_EQ(HwxSetPhyAddress(handle_, 2), HWX_STATUS_SUCCESS);
  HWX_PHY_EEPROM_INFO info{};
  EXPECT_EQ(HwxGetPhyEepromInfo(handle_, &info), HWX_STATUS_SUCCESS);
  EXPECT_EQ(handle_->PhyInfo.PhyAddress, kEepromPhyAddress);
  EXPECT_EQ(HwxGetPhyAddress(handle_), kEepromPhyAddress);
  EXPECT_TRUE(i2cReads.empty());
}

TEST_F(PhyEepromTest, AnMdioSearchThatFindsNoPhyLeavesThePhyAddressAsItWas) {
  Start(kMdioEepromPhyBoard);
  // Another PHY answers at the EEPROM PHY's address from now on.
  hwxsim::NvrPhyConfig other;
  other.address = kEepromPhyAddress;
  hwxsim::NvrPhy stranger(other);
  model_->mdio(0).Attach(stranger);
  // A value that the failing search has to put back: probing moves through other addresses, and 3
  // must still be there when it gives up.
  ASSERT_EQ(HwxSetPhyAddress(handle_, 3), HWX_STATUS_SUCCESS);
  HwxEnableDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH);
  HWX_PHY_EEPROM_INFO info{};
  EXPECT_EQ(HwxGetPhyEepromInfo(handle_, &info), HWX_STATUS_INVALID_PARAMETER);
  HwxEnableDebugPrint(0);
  EXPECT_EQ(HwxGetPhyAddress(handle_), 3u);
  EXPECT_FALSE(info.Detected);
  EXPECT_EQ(Messages(HWX_DEBUG_MASK_ADAPTER_ATTACH), "Unable to detect Cortina PHY!\n");
}

// ---------------------------------------------------------------------------
// Bytes.

TEST_F(PhyEepromTest, BytesAreReadAndWrittenUnderOwnership) {
  hwxsim::EepromPhyConfig config;
  config.eeprom = {0x11, 0x22, 0x33};
  Start(kI2cEepromPhyBoard, config);
  RecordOwnership();
  UINT8 value = 0;
  EXPECT_EQ(HwxReadPhyEeprom8(handle_, 2, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0x33);
  EXPECT_EQ(HwxWritePhyEeprom8(handle_, 0x1234, 0xC3), HWX_STATUS_SUCCESS);
  EXPECT_EQ(eepromPhy().eeprom()[0x1234], 0xC3);
  // Each entry pairs taken (true) or given back (false) with the number of EEPROM commands issued
  // by then. The read holds the flash across command 1 and the write across command 2, with a
  // hand-back between them.
  EXPECT_EQ(ownership(),
            (std::vector<OwnershipCall>{{true, 0}, {false, 1}, {true, 1}, {false, 2}}));
  EXPECT_FALSE(handle_->PhyInfo.FlashInfo.FlashAcquired);
}

TEST_F(PhyEepromTest, AWriteAtOrPastTheSizeNeverReachesThePhy) {
  Start(kMdioEepromPhyBoard);
  // The size itself, one past it, and the largest 32-bit offset. None may lead to an EEPROM
  // command, which the count of zero below confirms.
  for (const UINT32 offset : {kEepromSize, kEepromSize + 1, 0xFFFFFFFFu})
    EXPECT_EQ(HwxWritePhyEeprom8(handle_, offset, 0x77), HWX_STATUS_INVALID_PARAMETER) << offset;
  EXPECT_EQ(EepromCommands(), 0u);
  EXPECT_EQ(HwxWritePhyEeprom8(handle_, kEepromSize - 1, 0x77), HWX_STATUS_SUCCESS);
  EXPECT_EQ(eepromPhy().eeprom()[kEepromSize - 1], 0x77);
}

// Lambdas without captures convert to the plain function pointer in Access, which lets the read
// and the write share one loop and differ only in the status they must return.
struct NeverDoneCase {
  const char* Name;
  HWX_STATUS (*Access)(HWX_ADAPTER_HANDLE);
  HWX_STATUS Status;
};

TEST_F(PhyEepromTest, AByteWhoseDoneBitNeverSetsFailsAfter500Polls) {
  const NeverDoneCase cases[] = {
      {"read",
       [](HWX_ADAPTER_HANDLE h) {
         UINT8 value = 0;
         return HwxReadPhyEeprom8(h, 9, &value);
       },
       HWX_STATUS_EEPROM_READ_FAILED},
      {"write", [](HWX_ADAPTER_HANDLE h) { return HwxWritePhyEeprom8(h, 9, 1); },
       HWX_STATUS_EEPROM_WRITE_FAILURE},
  };
  Start(kMdioEepromPhyBoard);
  UINT32 size = 0;
  // Runs the detection while the done bit still works, so the loop below measures nothing but the
  // byte access.
  ASSERT_EQ(HwxGetPhyEepromSize(handle_, &size), HWX_STATUS_SUCCESS);
  eepromPhy().NeverDone(true);
  for (const NeverDoneCase& c : cases) {
    SCOPED_TRACE(c.Name);
    statusReads = 0;
    const uint64_t before = Now();
    EXPECT_EQ(c.Access(handle_), c.Status);
    EXPECT_EQ(statusReads, 500);
    // 500 polls have 499 gaps between them, which at 1 ms each gives the lower bound.
    EXPECT_GE(Now() - before, 499 * kMillisecond);
  }
}

// ---------------------------------------------------------------------------
// Images.

// Ownership is given back every 512 bytes: the write takes the PHY flash,
// clears byte 0, writes bytes 1 on and byte 0 last; the read reads from 0.
TEST_F(PhyEepromTest, AnImageRoundTripGivesOwnershipBackEvery512Bytes) {
  Start(kMdioEepromPhyBoard);
  UINT32 size = 0;
  ASSERT_EQ(HwxGetPhyEepromSize(handle_, &size), HWX_STATUS_SUCCESS);
  RecordOwnership();
  std::vector<UINT8> image = Pattern(1300);
  EXPECT_EQ(HwxWritePhyEepromImage(handle_, image.data(), 1300, FALSE, nullptr),
            HWX_STATUS_SUCCESS);
  // The clearing of byte 0 counts as the first command, then come bytes 1 to 1299 and byte 0
  // again: 1 + 1299 + 1 = 1301. Ownership therefore changes hands at 512 and 1024 and ends at
  // 1301.
  EXPECT_EQ(ownership(),
            (std::vector<OwnershipCall>{
                {true, 0}, {false, 512}, {true, 512}, {false, 1024}, {true, 1024}, {false, 1301}}));
  EXPECT_TRUE(std::equal(image.begin(), image.end(), eepromPhy().eeprom().begin()));
  EXPECT_EQ(
      WritesTo(EepromPhy::kWriteEnable),
      (std::vector<MdioWrite>{{0, EepromPhy::kWriteEnable, 1}, {0, EepromPhy::kWriteEnable, 0}}));
  EXPECT_EQ(WritesTo(EepromPhy::kImageWritten),
            (std::vector<MdioWrite>{{0, EepromPhy::kImageWritten, 0xD232}}));
  EXPECT_EQ(eepromPhy().reloads(), 1u);

  RecordOwnership();
  // The command count keeps running from the write, so the read's figures are relative to this
  // value. A read has no clearing step and takes exactly 1300 commands.
  const size_t before = EepromCommands();
  std::vector<UINT8> read(1300, 0);
  EXPECT_EQ(_HwxCortinaReadPhyEepromImage(handle_, read.data(), 1300, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(read, image);
  EXPECT_EQ(ownership(), (std::vector<OwnershipCall>{{true, before},
                                                     {false, before + 512},
                                                     {true, before + 512},
                                                     {false, before + 1024},
                                                     {true, before + 1024},
                                                     {false, before + 1300}}));
}

TEST_F(PhyEepromTest, AnImageRoundTripOverI2cReportsItsProgress) {
  Start(kI2cEepromPhyBoard);
  UINT32 size = 0;
  ASSERT_EQ(HwxGetPhyEepromSize(handle_, &size), HWX_STATUS_SUCCESS);
  std::vector<UINT8> image = Pattern(600);
  // The progress callback is a plain function pointer, so the lambda cannot capture. A static
  // vector can be named without a capture, but it keeps its content and has to be cleared before
  // each use.
  static std::vector<UINT32> seen;
  seen.clear();
  EXPECT_EQ(_HwxCortinaWritePhyEepromImage(handle_, image.data(), 600, TRUE,
                                           [](UINT32 percentage) { seen.push_back(percentage); }),
            HWX_STATUS_SUCCESS);
  // The figures match 256 and 512 of 600 bytes rounded down, 42 and 85, followed by 100 on
  // completion. The read below reports before each block instead, so it starts with 0 and does not
  // reach 100.
  EXPECT_EQ(seen, (std::vector<UINT32>{42, 85, 100}));
  std::vector<UINT8> read(600);
  seen.clear();
  EXPECT_EQ(_HwxCortinaReadPhyEepromImage(handle_, read.data(), 600,
                                          [](UINT32 percentage) { seen.push_back(percentage); }),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(read, image);
  EXPECT_EQ(seen, (std::vector<UINT32>{0, 42, 85}));
}

TEST_F(PhyEepromTest, AWriteThatFailsPartWayLeavesTheImageInvalid) {
  hwxsim::EepromPhyConfig config;
  config.eeprom = std::vector<uint8_t>(1000, 0xEE);
  Start(kMdioEepromPhyBoard, config);
  eepromPhy().FailWriteAt(700);
  std::vector<UINT8> image = Pattern(1000);
  EXPECT_EQ(HwxWritePhyEepromImage(handle_, image.data(), 1000, FALSE, nullptr),
            HWX_STATUS_EEPROM_WRITE_FAILURE);
  const std::array<uint8_t, EepromPhy::kEepromBytes>& eeprom = eepromPhy().eeprom();
  EXPECT_EQ(eeprom[0], 0x00) << "the image stays marked invalid";
  // Bytes 1 to 699 were written before the fault at 700, and the rest keep the old 0xEE. Byte 0 is
  // written last, so the failure leaves it at the zero it was cleared to.
  EXPECT_TRUE(std::equal(image.begin() + 1, image.begin() + 700, eeprom.begin() + 1));
  EXPECT_TRUE(std::all_of(eeprom.begin() + 700, eeprom.begin() + 1000,
                          [](uint8_t byte) { return byte == 0xEE; }));
  EXPECT_EQ(WritesTo(EepromPhy::kWriteEnable).back().value, 0);
  // The failed write still writes this register once and still switches write enable off; only the
  // reload is left out.
  EXPECT_EQ(WritesTo(EepromPhy::kImageWritten).size(), 1u);
  EXPECT_EQ(eepromPhy().reloads(), 0u) << "a failed write does not reload";
  EXPECT_FALSE(handle_->PhyInfo.FlashInfo.FlashAcquired);
}

TEST_F(PhyEepromTest, AnEraseInvalidatesTheImage) {
  hwxsim::EepromPhyConfig config;
  config.eeprom = {0xA5, 0x01, 0x02};
  Start(kI2cEepromPhyBoard, config);
  UINT32 size = 0;
  ASSERT_EQ(HwxGetPhyEepromSize(handle_, &size), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxErasePhyEeprom(handle_), HWX_STATUS_SUCCESS);
  // The erase works by clearing byte 0, which marks the image invalid; byte 1 keeps its old value.
  EXPECT_EQ(eepromPhy().eeprom()[0], 0x00);
  EXPECT_EQ(eepromPhy().eeprom()[1], 0x01);
}

// Runs the same body once for the I2C board and once for the MDIO board, with the board as the
// parameter.
class PhyEepromBoardTest : public PhyEepromTest, public ::testing::WithParamInterface<Board> {};

TEST_P(PhyEepromBoardTest, TheFirmwareVersionIsThePhys) {
  hwxsim::EepromPhyConfig config;
  config.firmwareVersion = 0x0512;
  Start(GetParam(), config);
  UINT32 size = 0;
  ASSERT_EQ(HwxGetPhyEepromSize(handle_, &size), HWX_STATUS_SUCCESS);
  UINT16 version = 0;
  EXPECT_EQ(HwxGetPhyFirmwareVersion(handle_, &version), HWX_STATUS_SUCCESS);
  EXPECT_EQ(version, 0x0512);
}

INSTANTIATE_TEST_SUITE_P(Boards, PhyEepromBoardTest,
                         ::testing::Values(kI2cEepromPhyBoard, kMdioEepromPhyBoard),
                         [](const auto& info) {
                           // GoogleTest needs a different name for each parameter, so the two
                           // boards must not share a Device number.
                           return casenames::Hex("Device", info.param.Device);
                         });

}  // namespace
}  // namespace phyflashtest
