// The 25G PHY's reset and its Yorl RAM on a simulated 25G board: the reset
// map and the GPIO pins, the Yorl RAM written and read back with the PHY's
// CRC, and the module upload from bare code or from a PHY firmware image.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fhotest.h"
#include "hwx/hwx.h"
#include "module5/dalv_fho_i.h"

namespace {

using fhotest::kDevice;
using fhotest::kFuses;
using fhotest::kResetControl;
using fhotest::Progress;
using fhotest::RecordProgress;
using hwxsim::T401PhyDebugRequest;

constexpr UINT32 kPhyFirmwareModuleBytes = 0x20000;

class FhoMicroTest : public fhotest::FhoTest {
 protected:
  void WritePhy(uint16_t number, uint16_t value, uint8_t mdioPort = 0) {
    model().phys().fhoPhy(mdioPort, 0)->Write(kDevice, number, value, machine_.clock());
  }
};

std::vector<UINT16> Pattern(size_t words, UINT16 seed) {
  std::vector<UINT16> image(words);
  for (size_t word = 0; word < words; ++word) image[word] = static_cast<UINT16>(seed + 7 * word);
  return image;
}

std::vector<UINT8> Bytes(const std::vector<UINT16>& words) {
  std::vector<UINT8> bytes(2 * words.size());
  std::memcpy(bytes.data(), words.data(), bytes.size());
  return bytes;
}

TEST_F(FhoMicroTest, ResetTypesWriteTheirMapOrPulseTheGpioPin) {
  HWX_ADAPTER_HANDLE handle = Start();
  ASSERT_NE(handle, nullptr);
  struct Case {
    UINT16 type;
    HWX_STATUS status;
    UINT16 control;  // 0xF404 afterwards
    UINT16 fuses;    // 0 when the PHY powered up again
  };
  const Case cases[] = {
      {15, HWX_STATUS_SUCCESS, 0xE000, 0x7}, {9, HWX_STATUS_SUCCESS, 0x4000, 0x7},
      {5, HWX_STATUS_SUCCESS, 0x6000, 0x7},  {4, HWX_STATUS_SUCCESS, 0x2000, 0x7},
      {2, HWX_STATUS_SUCCESS, 0x8000, 0x7},  {8, HWX_STATUS_SUCCESS, 0, 0},
      {0, HWX_STATUS_INVALID_PARAMETER, 0x1111, 0x7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    WritePhy(kResetControl, 0x1111);
    WritePhy(kFuses, 0x7);
    EXPECT_EQ(_HwxDalvFhoResetPhyEx(handle, c.type), c.status);
    EXPECT_EQ(Micro().resetControl(), c.control);
    EXPECT_EQ(Micro().fuses(), c.fuses);
  }
  // The dispatch table's reset is type 15.
  EXPECT_EQ(HwxResetPhy(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Micro().resetControl(), 0xE000);
  // A pin that is no GPIO output is refused before it is driven.
  HwxWriteMacRegister32(handle, 0x88140, 0);
  WritePhy(kFuses, 0x7);
  EXPECT_EQ(_HwxDalvFhoResetPhyViaGpio(handle), HWX_STATUS_ADAPTER_RESET_FAILED);
  EXPECT_EQ(Micro().fuses(), 0x7);
}

TEST_F(FhoMicroTest, GpioResetOfHighMdioPortsUsesPin17) {
  hwxsim::T401Config config;
  config.mdioPortNum = 2;
  HWX_ADAPTER_HANDLE handle = Start(config);
  ASSERT_NE(handle, nullptr);
  WritePhy(kFuses, 0x7, 0);
  WritePhy(kFuses, 0x7, 2);
  EXPECT_EQ(_HwxDalvFhoResetPhyEx(handle, 8), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model().phys().fhoPhy(2, 0)->micro().fuses(), 0);
  EXPECT_EQ(model().phys().fhoPhy(0, 0)->micro().fuses(), 0x7);
  EXPECT_TRUE(model().io().level(17));
}

TEST_F(FhoMicroTest, YorlRoundTripThroughTheDeviceApi) {
  HWX_ADAPTER_HANDLE handle = Start();
  ASSERT_NE(handle, nullptr);
  UINT16 blankCrc = 0;
  ASSERT_EQ(HwxReadPhyRegister16Ex(handle, kDevice, 0xF847, &blankCrc), HWX_STATUS_SUCCESS);
  // Smaller than the NVM's PHY firmware module: bare code.
  const std::vector<UINT16> code = Pattern(1000, 0x100);
  std::vector<UINT8> bytes = Bytes(code);
  ASSERT_EQ(HwxUploadPhyFirmwareModule(handle, HWX_FW_MODULE_YORL, bytes.data(),
                                       static_cast<UINT32>(bytes.size()), RecordProgress),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(Progress(), (std::vector<UINT32>{0, 20, 40, 60, 80}));
  EXPECT_TRUE(std::equal(code.begin(), code.end(), Micro().ram().begin()));
  EXPECT_EQ(Micro().resetControl(), 0);
  EXPECT_EQ(Requests(), (std::vector<T401PhyDebugRequest>{{0, 0x30}, {0, 0x00}}));

  std::vector<UINT16> ram(0x8000);
  UINT32 size = 0;
  ASSERT_EQ(_HwxDalvFhoDownloadYorlFirmware(handle, ram.data(), &size), HWX_STATUS_SUCCESS);
  EXPECT_EQ(size, 0x8000u);
  EXPECT_EQ(ram, Micro().ram());
  UINT16 crc = 0;
  ASSERT_EQ(HwxReadPhyRegister16Ex(handle, kDevice, 0xF847, &crc), HWX_STATUS_SUCCESS);
  EXPECT_EQ(crc, Micro().crc());
  EXPECT_NE(crc, blankCrc);
  // No path fills the download slot.
  EXPECT_EQ(HwxDownloadPhyFirmwareModule(handle, HWX_FW_MODULE_YORL, bytes.data(), &size),
            HWX_STATUS_NOT_IMPLEMENTED);
}

TEST_F(FhoMicroTest, YorlUploadRefusalsAndFailures) {
  HWX_ADAPTER_HANDLE handle = Start();
  ASSERT_NE(handle, nullptr);
  std::vector<UINT16> image = Pattern(0x8001, 0x2000);
  WritePhy(kResetControl, 0x1111);
  EXPECT_EQ(_HwxDalvFhoUploadYorlFirmware(handle, image.data(), 0x8001, TRUE, nullptr),
            HWX_STATUS_FLASH_IMAGE_BAD);
  EXPECT_EQ(_HwxDalvFhoUploadYorlFirmware(handle, nullptr, 10, TRUE, nullptr),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxDalvFhoUploadYorlFirmware(handle, image.data(), 0, TRUE, nullptr),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Micro().resetControl(), 0x1111);
  EXPECT_EQ(Micro().ram()[0], 0);

  // The MDIO bus stops partway: the failing word's status is the answer,
  // and the PHY is left held in reset.
  model().io().HoldBusyAfter(200);
  const HWX_STATUS status =
      _HwxDalvFhoUploadYorlFirmware(handle, image.data(), 1000, TRUE, RecordProgress);
  model().io().HoldBusy(false);
  EXPECT_NE(status, HWX_STATUS_SUCCESS);
  const auto written = static_cast<size_t>(
      std::mismatch(image.begin(), image.begin() + 1000, Micro().ram().begin()).first -
      image.begin());
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, 1000u);
  EXPECT_EQ(Progress().back(), 0u);
  EXPECT_EQ(Micro().resetControl(), 0x6000);

  // A RAM that reads busy for good is no failure.
  model().phys().StickYorlBusy(true);
  EXPECT_EQ(_HwxDalvFhoUploadYorlFirmware(handle, image.data(), 3, FALSE, nullptr),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(Micro().ram()[2], image[2]);
}

TEST_F(FhoMicroTest, TransferParametersByBytes) {
  HWX_ADAPTER_HANDLE handle = Start();
  ASSERT_NE(handle, nullptr);
  const struct {
    UINT16 source;
    UINT32 destination;
    UINT16 size;
    std::vector<uint16_t> registers;  // 0xF860-0xF866
  } cases[] = {
      {0x1234, 0x5678, 0x9ABC, {0x9A, 0xBC, 0x56, 0x78, 0x12, 0x34, 0}},
      {0x00FF, 0x1FF00, 0x0100, {0x01, 0x00, 0xFF, 0x00, 0x00, 0xFF, 1}},
  };
  for (const auto& c : cases) {
    Phy().Reset();
    ASSERT_EQ(_HwxDalvFhoSetEepromAccessParameters(handle, c.source, c.destination, c.size),
              HWX_STATUS_SUCCESS);
    std::vector<uint16_t> registers;
    for (uint16_t number = 0xF860; number <= 0xF866; ++number)
      registers.push_back(Phy().Peek(kDevice, number));
    EXPECT_EQ(registers, c.registers) << c.destination;
  }
}

// A PHY firmware image of the NVM module's size: word k (1-3) points at the
// header of the SBus master, SerDes and Yorl module relative to itself; the
// header holds the module's length in words with the header.
struct ModuleLayout {
  UINT32 header[3];
  UINT16 length[3];
};

std::vector<UINT16> PhyFirmwareImage(const ModuleLayout& layout) {
  std::vector<UINT16> image = Pattern(kPhyFirmwareModuleBytes / 2, 0x5000);
  for (UINT32 k = 0; k < 3; ++k) {
    image[1 + k] = static_cast<UINT16>(layout.header[k] - (1 + k));
    if (layout.header[k] < image.size()) image[layout.header[k]] = layout.length[k];
  }
  return image;
}

// What a module's upload left: the Yorl RAM's first words, or the SBus
// master's or the SerDes' instruction memory.
std::vector<UINT16> Loaded(hwxsim::FhoPhy& phy, HWX_FW_MODULE_TYPE type, size_t words) {
  switch (type) {
    case HWX_FW_MODULE_SBUS:
      return phy.sbus().Memory(hwxsim::FhoProcessor::SbusMaster);
    case HWX_FW_MODULE_SERDES:
      return phy.sbus().Memory(hwxsim::FhoProcessor::Serdes);
    default:
      return {phy.micro().ram().begin(), phy.micro().ram().begin() + words};
  }
}

TEST_F(FhoMicroTest, EachModuleFromAPhyFirmwareImageAndAsBareCode) {
  HWX_ADAPTER_HANDLE handle = Start();
  ASSERT_NE(handle, nullptr);
  // Headers at 0x40, 0x800 and 0x1000; 20, 40 and 500 words of code.
  const ModuleLayout layout = {{0x40, 0x800, 0x1000}, {23, 43, 502}};
  const std::vector<UINT16> image = PhyFirmwareImage(layout);
  std::vector<UINT8> bytes = Bytes(image);
  const struct {
    HWX_FW_MODULE_TYPE type;
    UINT32 code;  // its first word in the image
    UINT32 words;
  } cases[] = {
      {HWX_FW_MODULE_SBUS, 0x43, 20},
      {HWX_FW_MODULE_SERDES, 0x803, 40},
      {HWX_FW_MODULE_YORL, 0x1002, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const std::vector<UINT16> code(image.begin() + c.code, image.begin() + c.code + c.words);
    for (const bool located : {true, false}) {
      SCOPED_TRACE(located ? "located" : "bare");
      Phy().Reset();
      const size_t requests = Requests().size();
      std::vector<UINT8> bare = Bytes(code);
      UINT8* upload = located ? bytes.data() : bare.data();
      const auto size = static_cast<UINT32>(located ? bytes.size() : bare.size());
      ASSERT_EQ(HwxUploadPhyFirmwareModule(handle, c.type, upload, size, nullptr),
                HWX_STATUS_SUCCESS);
      EXPECT_EQ(Loaded(Phy(), c.type, c.words), code);
      const std::vector<T401PhyDebugRequest> sent = Requests();
      EXPECT_EQ(std::vector<T401PhyDebugRequest>(sent.begin() + requests, sent.end()),
                (std::vector<T401PhyDebugRequest>{{0, 0x30}, {0, 0x00}}));
    }
  }
  // A failed upload is the answer, with link management given back.
  model().phys().MismatchPhyCrc(hwxsim::FhoProcessor::SbusMaster, true);
  EXPECT_EQ(HwxUploadPhyFirmwareModule(handle, HWX_FW_MODULE_SBUS, bytes.data(),
                                       static_cast<UINT32>(bytes.size()), nullptr),
            HWX_STATUS_FIRMWARE_CRC_FAILED);
  EXPECT_EQ(Requests().back(), (T401PhyDebugRequest{0, 0x00}));

  UINT8* module = nullptr;
  UINT32 words = 0;
  ASSERT_EQ(_HwxDalvFhoGetUcodeModuleFromBuffer(HWX_FW_MODULE_SERDES, bytes.data(),
                                                static_cast<UINT32>(bytes.size()), &module, &words),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(module, bytes.data() + 2 * 0x803);
  EXPECT_EQ(words, 40u);
}

TEST_F(FhoMicroTest, ModulesOutsideTheImageAreRefusedBeforeAnyPhyWrite) {
  HWX_ADAPTER_HANDLE handle = Start();
  ASSERT_NE(handle, nullptr);
  const struct {
    const char* name;
    ModuleLayout layout;
  } cases[] = {
      {"header past the image", {{0x40, 0x800, 0x10002}, {20, 40, 502}}},
      {"module past the image", {{0x40, 0x800, 0xFF00}, {20, 40, 0x101}}},
      {"length shorter than the header", {{0x40, 0x800, 0x1000}, {20, 40, 1}}},
  };
  WritePhy(kResetControl, 0x1111);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<UINT8> bytes = Bytes(PhyFirmwareImage(c.layout));
    EXPECT_EQ(HwxUploadPhyFirmwareModule(handle, HWX_FW_MODULE_YORL, bytes.data(),
                                         static_cast<UINT32>(bytes.size()), nullptr),
              HWX_STATUS_FLASH_IMAGE_BAD);
  }
  EXPECT_TRUE(Requests().empty());
  EXPECT_EQ(Micro().resetControl(), 0x1111);
  EXPECT_EQ(Micro().ram()[0], 0);

  // A module type without a pointer: refused when located, and with debug
  // mode on and off around it as bare code.
  std::vector<UINT8> bytes = Bytes(PhyFirmwareImage({{0x40, 0x800, 0x1000}, {20, 40, 502}}));
  const auto other = static_cast<HWX_FW_MODULE_TYPE>(3);
  EXPECT_EQ(HwxUploadPhyFirmwareModule(handle, other, bytes.data(),
                                       static_cast<UINT32>(bytes.size()), nullptr),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_TRUE(Requests().empty());
  EXPECT_EQ(HwxUploadPhyFirmwareModule(handle, other, bytes.data(), 100, nullptr),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Requests(), (std::vector<T401PhyDebugRequest>{{0, 0x30}, {0, 0x00}}));
}

}  // namespace
