// The 25G external PHY's SBus on a simulated 25G board: register access and
// its time-out, the processors' interrupts, firmware uploads with their CRC
// checks and what a failing one leaves behind, versions and KR training
// logs. PF 0's PHY is device 0 of MDIO port 0.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dalvadaptertest.h"
#include "hwx/hwx.h"
#include "hwxsim/fhophy.h"
#include "hwxsim/fhophysbus.h"
#include "module5/dalv_fho_i.h"

namespace {

using hwxsim::FhoProcessor;
using hwxsim::FhoSbusStage;

// Start() gives this device ID to the simulated card. The dispatch-table tests use the same ID for
// their 25G PHY case.
constexpr UINT16 k25GBoard = 0x7408;
// What the test card's processors should hold after an upload.
const std::vector<uint16_t> kSbusImage = {0x1111, 0x2222, 0x3333, 0x4444};
// Six distinct words, so a missing, repeated or exchanged word shows in the memory comparison. The
// failing-word test loads this image into both processors, where it cannot be mistaken for the
// SBus master's own image.
const std::vector<uint16_t> kSerdesImage = {0xA001, 0xA002, 0xA003, 0xA004, 0xA005, 0xA006};

// The upload callback gets a percentage and no context argument, so its calls are collected in
// this shared vector. It has to be cleared before each upload whose progress is checked, or the
// values of the previous upload are compared too.
std::vector<UINT32> progress;
void RecordProgress(UINT32 percent) { progress.push_back(percent); }

// Start() has to run before phy() or sbus(), because it builds the card they look into. Tests act
// through the returned handle and check through sbus(), which shows the state of the simulated
// device itself.
class DalvFhoSbusTest : public dalvtest::DalvAdapterTest {
 protected:
  HWX_ADAPTER_HANDLE Start() {
    hwxsim::T401Config config;
    config.device = k25GBoard;
    // Versions and builds come back as separate interrupt answers and, joined by the version call,
    // as 0x01020304 and 0x05060708.
    config.phyFirmware.sbus = {.version = 0x0102, .build = 0x0304, .image = kSbusImage};
    config.phyFirmware.serdes = {.version = 0x0506, .build = 0x0708, .image = kSerdesImage};
    Build(config);
    return Open();
  }
  hwxsim::FhoPhy& phy() { return *model().phys().fhoPhy(0, 0); }
  hwxsim::FhoPhySbus& sbus() { return phy().sbus(); }
};

// Each value is compared in the simulated register before it is read back through the driver. A
// write checked only by the driver's own read would pass if both went to the same wrong receiver
// or register.
TEST_F(DalvFhoSbusTest, RegistersOfEveryReceiverRoundTrip) {
  struct Case {
    UINT8 receiver;
    UINT8 reg;
    UINT32 value;
  };
  // The two 16-bit halves of each value differ, so lost or exchanged halves are noticed:
  // 0x89ABCDEF would come back as 0xCDEF89AB.
  const Case cases[] = {
      {0xFD, 0x05, 0x89ABCDEF}, {0xFF, 0x20, 0x00010002}, {1, 0x10, 0xFFFF0000}, {4, 0xFF, 0x1234}};
  HWX_ADAPTER_HANDLE handle = Start();
  ASSERT_NE(handle, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "receiver " << int{c.receiver});
    ASSERT_EQ(_HwxDalvFhoWriteSbusIndirect32(handle, c.receiver, c.reg, c.value),
              HWX_STATUS_SUCCESS);
    EXPECT_EQ(sbus().Register(c.receiver, c.reg), c.value);
    UINT32 read = 0;
    ASSERT_EQ(_HwxDalvFhoReadSbusIndirect32(handle, c.receiver, c.reg, &read), HWX_STATUS_SUCCESS);
    EXPECT_EQ(read, c.value);
  }
  // Other PHYs of the port are not reached.
  EXPECT_EQ(model().phys().fhoPhy(0, 1)->sbus().Register(0xFD, 0x05), 0u);
}

TEST_F(DalvFhoSbusTest, AnOperationThatStaysBusyTimesOutAndTheNextOneRuns) {
  HWX_ADAPTER_HANDLE handle = Start();
  ASSERT_NE(handle, nullptr);
  // Just one operation sticks in its execute stage. The timed-out write must not reach the
  // register, which therefore still reads 0.
  sbus().StickBusy(FhoSbusStage::Execute, 1);
  EXPECT_EQ(_HwxDalvFhoWriteSbusIndirect32(handle, 0xFD, 9, 0x55), HWX_STATUS_TIMEOUT);
  EXPECT_EQ(sbus().Register(0xFD, 9), 0u);
  // The next waits out the stuck one's busy bits and starts anyway.
  EXPECT_EQ(_HwxDalvFhoWriteSbusIndirect32(handle, 0xFD, 9, 0x66), HWX_STATUS_SUCCESS);
  EXPECT_EQ(sbus().Register(0xFD, 9), 0x66u);
  sbus().StickBusy(FhoSbusStage::Execute, hwxsim::FhoPhySbus::kForever);
  // The marker shows that a read that times out leaves the caller's variable alone.
  UINT32 read = 0xDEAD;
  EXPECT_EQ(_HwxDalvFhoReadSbusIndirect32(handle, 0xFD, 9, &read), HWX_STATUS_TIMEOUT);
  EXPECT_EQ(read, 0xDEADu);
}

TEST_F(DalvFhoSbusTest, InterruptsAnswerTheirDataOrTheirFailure) {
  HWX_ADAPTER_HANDLE handle = Start();
  ASSERT_NE(handle, nullptr);
  sbus().SetTrainingLog(0, 0xD003, 0x123D);
  sbus().SetTrainingLog(0, 0xD002, 0x1200);
  const HWX_FHO_INTERRUPT_DATA& log = Global_FhoInterrupt[1];
  struct Case {
    const char* name;
    UINT8 receiver;
    HWX_FHO_INTERRUPT_DATA info;
    UINT16 data;
    HWX_STATUS status;
    UINT16 answer;
  };
  const Case cases[] = {
      {"SBus master version", 0xFD, Global_FhoInterrupt[4], 0, HWX_STATUS_SUCCESS, 0x0102},
      {"SBus master build, with data", 0xFD, Global_FhoInterrupt[5], 0x42, HWX_STATUS_SUCCESS,
       0x0304},
      {"SerDes build", 1, Global_FhoInterrupt[3], 0, HWX_STATUS_SUCCESS, 0x0708},
      {"expected answer", 1, log, 0xD003, HWX_STATUS_SUCCESS, 0x123D},
      {"unexpected answer, still given", 1, log, 0xD002, HWX_STATUS_IO_FAILURE, 0x1200},
      {"the Yorl takes none", 1, {HWX_FW_MODULE_YORL, 0, 0, 0}, 0, 1, 0xEEEE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The marker is set again for each row, so an answer left over from the previous row cannot
    // pass. The Yorl row expects it back unchanged.
    UINT16 answer = 0xEEEE;
    EXPECT_EQ(_HwxDalvFhoGetDataFromSbusInterface(handle, c.receiver, c.info, c.data, &answer),
              c.status);
    EXPECT_EQ(answer, c.answer);
  }
  // The SBus master's request carries the data in its high half and starts
  // through register 7.
  EXPECT_EQ(sbus().Register(0xFD, 2), 0x00420001u);
  EXPECT_EQ(sbus().Register(0xFD, 7), 1u);
  // The SerDes request holds 0x3D in its high half and the data in its low half. It is still the
  // 0xD002 request, so the Yorl row after it put no new request here.
  EXPECT_EQ(sbus().Register(1, 3), 0x3D0000u | 0xD002);
  // An answer that stays busy for every read.
  sbus().StickBusy(FhoSbusStage::Interrupt, 1);
  UINT16 answer = 0xEEEE;
  EXPECT_EQ(_HwxDalvFhoGetDataFromSbusInterface(handle, 0xFD, Global_FhoInterrupt[5], 0, &answer),
            HWX_STATUS_TIMEOUT);
  EXPECT_EQ(answer, 0xEEEE);
}

TEST_F(DalvFhoSbusTest, UploadsFillTheProcessorsMemoryAndTheirChecksDecide) {
  std::vector<UINT16> large(800);
  // The ramp gives every word its own value, so memory filled in the wrong order differs from the
  // image. With 800 words the callback is called at 0 and 50; the short images give just 0.
  for (size_t index = 0; index < large.size(); ++index) large[index] = static_cast<UINT16>(index);
  std::vector<UINT16> fiveWords = kSbusImage;
  fiveWords.push_back(0x5555);
  std::vector<UINT16> serdesWrong = kSerdesImage;
  // One flipped bit, 0xA006 to 0xA007, keeps the length right and leaves the mismatch to the
  // processor's check alone.
  serdesWrong[5] ^= 1;
  struct Case {
    const char* name;
    HWX_FW_MODULE_TYPE module;
    std::vector<UINT16> image;
    HWX_STATUS status;
    std::vector<uint16_t> memory;
    std::vector<UINT32> progress;
  };
  const Case cases[] = {
      {"SBus master, an odd last word not sent", HWX_FW_MODULE_SBUS, fiveWords, HWX_STATUS_SUCCESS,
       kSbusImage, {0}},
      {"SBus master, its check answering 0", HWX_FW_MODULE_SBUS, large,
       HWX_STATUS_FIRMWARE_CRC_FAILED, large, {0, 50}},
      {"SerDes", HWX_FW_MODULE_SERDES, kSerdesImage, HWX_STATUS_SUCCESS, kSerdesImage, {0}},
      {"SerDes, memory not matching", HWX_FW_MODULE_SERDES, serdesWrong, HWX_STATUS_IO_FAILURE,
       serdesWrong, {0}},
  };
  HWX_ADAPTER_HANDLE handle = Start();
  ASSERT_NE(handle, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    progress.clear();
    std::vector<UINT16> image = c.image;
    EXPECT_EQ(_HwxDalvFhoUploadFirmwareIndirect(handle, c.module, image.data(),
                                                static_cast<UINT32>(image.size()), &RecordProgress),
              c.status);
    const FhoProcessor processor =
        c.module == HWX_FW_MODULE_SBUS ? FhoProcessor::SbusMaster : FhoProcessor::Serdes;
    // Memory and running state are compared for failing rows too: a failed check comes after the
    // words are written, so the new image stays in memory and the processor runs.
    EXPECT_EQ(sbus().Memory(processor), c.memory);
    EXPECT_TRUE(sbus().Running(processor));
    EXPECT_EQ(progress, c.progress);
  }
  // The SBus master's memory goes with error correction on; the SerDes' core
  // interrupt is enabled.
  EXPECT_EQ(sbus().Register(0xFD, 0x16), 0xC0000u);
  EXPECT_EQ(sbus().Register(0xFF, 0x0B), 0xC0000u);
  EXPECT_EQ(sbus().Register(0xFF, 8), 0u);

  UINT16 word = 0;
  // The size is taken after the loop, when the memory holds the 800-word image. The two refused
  // calls below must leave it at that size.
  const size_t written = sbus().Memory(FhoProcessor::SbusMaster).size();
  EXPECT_EQ(_HwxDalvFhoUploadFirmwareIndirect(handle, HWX_FW_MODULE_YORL, &word, 2, nullptr), 1u);
  EXPECT_EQ(_HwxDalvFhoUploadFirmwareIndirect(handle, HWX_FW_MODULE_SBUS, nullptr, 2, nullptr), 1u);
  EXPECT_EQ(sbus().Memory(FhoProcessor::SbusMaster).size(), written);
}

// The images match here and the simulated check is made to fail regardless. Each processor has its
// own failure status: a CRC failure for the SBus master, an I/O failure for the SerDes.
TEST_F(DalvFhoSbusTest, ACheckFailingWhateverTheMemoryFailsTheUpload) {
  HWX_ADAPTER_HANDLE handle = Start();
  ASSERT_NE(handle, nullptr);
  sbus().MismatchCrc(FhoProcessor::SbusMaster, true);
  sbus().MismatchCrc(FhoProcessor::Serdes, true);
  std::vector<UINT16> image = kSbusImage;
  EXPECT_EQ(_HwxDalvFhoUploadFirmwareIndirect(handle, HWX_FW_MODULE_SBUS, image.data(), 4, nullptr),
            HWX_STATUS_FIRMWARE_CRC_FAILED);
  image = kSerdesImage;
  EXPECT_EQ(
      _HwxDalvFhoUploadFirmwareIndirect(handle, HWX_FW_MODULE_SERDES, image.data(), 6, nullptr),
      HWX_STATUS_IO_FAILURE);
}

// A word write that fails leaves the processor running on what it had, its
// memory closed, and answers the word's failure.
TEST_F(DalvFhoSbusTest, AFailingWordWriteStartsTheProcessorAgain) {
  struct Case {
    HWX_FW_MODULE_TYPE module;
    FhoProcessor processor;
  };
  const Case cases[] = {{HWX_FW_MODULE_SBUS, FhoProcessor::SbusMaster},
                        {HWX_FW_MODULE_SERDES, FhoProcessor::Serdes}};
  HWX_ADAPTER_HANDLE handle = Start();
  ASSERT_NE(handle, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "module " << c.module);
    // One write carries two image words, so six words need three writes. Three configuration
    // writes and the first word write pass, the fifth operation sticks, and memory ends with
    // 0xA001 and 0xA002.
    std::vector<UINT16> image = kSerdesImage;
    // The configuration's three writes and the first word pass.
    sbus().StickBusy(FhoSbusStage::Execute, 1, 4);
    EXPECT_EQ(_HwxDalvFhoUploadFirmwareIndirect(handle, c.module, image.data(),
                                                static_cast<UINT32>(image.size()), nullptr),
              HWX_STATUS_TIMEOUT);
    EXPECT_EQ(sbus().Memory(c.processor), (std::vector<uint16_t>{0xA001, 0xA002}));
    EXPECT_TRUE(sbus().Running(c.processor));
  }
  // A configuration that fails is answered before any word.
  sbus().StickBusy(FhoSbusStage::Execute, 1);
  std::vector<UINT16> image = kSbusImage;
  EXPECT_EQ(_HwxDalvFhoUploadFirmwareIndirect(handle, HWX_FW_MODULE_SBUS, image.data(), 4, nullptr),
            HWX_STATUS_TIMEOUT);
  // The memory still holds the two words left by the loop above, which shows that the failed
  // configuration neither cleared nor wrote it.
  EXPECT_EQ(sbus().Memory(FhoProcessor::SbusMaster), (std::vector<uint16_t>{0xA001, 0xA002}));
  EXPECT_TRUE(sbus().Running(FhoProcessor::SbusMaster));
}

TEST_F(DalvFhoSbusTest, VersionsOfEachModule) {
  HWX_ADAPTER_HANDLE handle = Start();
  ASSERT_NE(handle, nullptr);
  // The Yorl version comes from a PHY register and not from an SBus interrupt, so it is planted
  // here. It lands in the high half of the result, with 0 as the build: 0x0A0B0000.
  ASSERT_EQ(HwxWritePhyRegister16Ex(handle, 31, 0, 0x0A0B), HWX_STATUS_SUCCESS);
  struct Case {
    HWX_FW_MODULE_TYPE module;
    HWX_STATUS status;
    UINT32 version;
  };
  const Case cases[] = {
      {HWX_FW_MODULE_SBUS, HWX_STATUS_SUCCESS, 0x01020304},
      {HWX_FW_MODULE_SERDES, HWX_STATUS_SUCCESS, 0x05060708},
      {HWX_FW_MODULE_YORL, HWX_STATUS_SUCCESS, 0x0A0B0000},
      {HWX_FW_MODULE_COUNT, 1, 0xEEEEEEEE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "module " << c.module);
    UINT32 version = 0xEEEEEEEE;
    EXPECT_EQ(_HwxDalvFhoGetFirmwareVersionEx(handle, c.module, &version), c.status);
    EXPECT_EQ(version, c.version);
  }
  // The build's interrupt never answers.
  sbus().StickBusy(FhoSbusStage::Interrupt, 1, 1);
  // The first interrupt, for the version, passes and the second sticks. The call fails, yet the
  // version is already stored while the build keeps its marker.
  UINT16 version = 0;
  UINT16 build = 0xEEEE;
  EXPECT_EQ(_HwxDalvFhoGetFirmwareVersionSerdes(handle, &version, &build), HWX_STATUS_TIMEOUT);
  EXPECT_EQ(version, 0x0506);
  EXPECT_EQ(build, 0xEEEE);
}

TEST_F(DalvFhoSbusTest, TrainingLogsComeFromTheLinesSerdes) {
  HWX_ADAPTER_HANDLE handle = Start();
  ASSERT_NE(handle, nullptr);
  constexpr UINT8 kLine = 2;
  // Each address answers itself with its low byte replaced by an index;
  // lane 0 answers something else.
  UINT16 index = 0;
  // The low half of the address's high byte is inverted: 0xD108 answers 0xDE08. Distinct addresses
  // keep distinct answers, so a field filled from the wrong address is noticed.
  const auto value = [](UINT16 address) { return static_cast<UINT16>(address ^ 0x0F00); };
  std::vector<UINT16> addresses;
  for (UINT16 i = 0; i < 3; ++i)
    for (UINT16 offset = 0x08; offset <= 0x0F; ++offset) addresses.push_back(0xD000 + 0x100 * i + offset);
  for (UINT16 j = 0; j < 8; ++j) addresses.push_back(0xD300 + j);
  for (UINT16 address : {0xD002, 0xD003, 0xD004, 0xD005, 0xD006}) addresses.push_back(address);
  for (UINT16 address : addresses) {
    sbus().SetTrainingLog(kLine, address, value(address));
    sbus().SetTrainingLog(0, address, ++index);
  }
  HWX_KR_TRAINING_LOGS logs;
  // Filling the record with 0xEE makes the fields the call does not write recognisable. The local
  // InitializeRequests and ResetStats are checked for it below.
  std::memset(&logs, 0xEE, sizeof logs);
  EXPECT_EQ(_HwxDalvFhoGetKrTrainingLogs(handle, kLine, &logs), HWX_STATUS_SUCCESS);
  for (UINT16 i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Each of the three indexes has its own block of addresses, 0x100 apart. Remote counters sit
    // at offsets 8, 9, 0xC and 0xD, local ones at 0xA, 0xB, 0xE and 0xF.
    const UINT16 base = 0xD000 + 0x100 * i;
    EXPECT_EQ(logs.RemoteStats.Stats.IncrementRequests[i], value(base + 0x08));
    EXPECT_EQ(logs.RemoteStats.Stats.DecrementRequests[i], value(base + 0x09));
    EXPECT_EQ(logs.RemoteStats.Stats.MinResponses[i], value(base + 0x0C));
    EXPECT_EQ(logs.RemoteStats.Stats.MaxResponses[i], value(base + 0x0D));
    EXPECT_EQ(logs.LocalStats.Stats.IncrementRequests[i], value(base + 0x0A));
    EXPECT_EQ(logs.LocalStats.Stats.DecrementRequests[i], value(base + 0x0B));
    EXPECT_EQ(logs.LocalStats.Stats.MinResponses[i], value(base + 0x0E));
    EXPECT_EQ(logs.LocalStats.Stats.MaxResponses[i], value(base + 0x0F));
  }
  for (UINT16 j = 0; j < 8; ++j) EXPECT_EQ(logs.LastRemoteRequset[j], value(0xD300 + j));
  EXPECT_EQ(logs.RemoteStats.InitializeRequests, value(0xD004));
  EXPECT_EQ(logs.RemoteStats.PresetRequests, value(0xD005));
  EXPECT_EQ(logs.LocalStats.PresetRequests, value(0xD006));
  EXPECT_EQ(logs.RxMetrics, value(0xD003));
  EXPECT_EQ(logs.LastLocalRequest, value(0xD002));
  EXPECT_EQ(logs.LocalStats.InitializeRequests, 0xEEEE);
  EXPECT_EQ(logs.ResetStats, 0xEE);
  // The last request asked is the last one of the order.
  EXPECT_EQ(sbus().Register(kLine + 1, 3), 0x3D0000u | 0xD002);
}

}  // namespace
