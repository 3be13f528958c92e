// Every fault knob and card setting of a machine file, each in a small
// machine file of machines/, shown through the public diagnostics entry it
// breaks: the entry's answer with the knob, and without it (the file with
// the knob's entry taken out).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "casenames.h"
#include "knobstest.h"
#include "machinefiles.h"

namespace knobstest {
namespace {

std::filesystem::path Machines() {
  return std::filesystem::path(std::getenv("HWX_TEST_DATA")) / "machines";
}

std::string Read(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string Hex(HWX_STATUS status) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", status);
  return text;
}

// What an entry answered, as text: its status, and what it reports besides.
using Entry = std::function<std::string(DIAX_ADAPTER_NODE*)>;

template <HWX_STATUS (*kTest)(DIAX_ADAPTER_NODE*)>
std::string Plain(DIAX_ADAPTER_NODE* node) {
  return Hex(kTest(node));
}

template <HWX_STATUS (*kTest)(DIAX_ADAPTER_NODE*, DIAX_STOP_FLAG*)>
std::string Stoppable(DIAX_ADAPTER_NODE* node) {
  DIAX_STOP_FLAG stop = 0;
  return Hex(kTest(node, &stop));
}

// The status and the quality grade (9: every pair good), or "no quality"
// when the entry leaves it alone.
std::string CableQuality(DIAX_ADAPTER_NODE* node) {
  constexpr UINT32 kUntouched = 0xEE;
  UINT32 quality = kUntouched;
  const HWX_STATUS status = DiaxGetCableQuality(node, &quality, nullptr);
  return Hex(status) +
         (quality == kUntouched ? " no quality" : " quality " + std::to_string(quality));
}

// CableQuality with the whole seconds of virtual time it took.
std::string TimedCableQuality(DIAX_ADAPTER_NODE* node) {
  const UINT64 start = HwxGetTimeStamp();
  const std::string answer = CableQuality(node);
  const UINT64 milliseconds = (HwxGetTimeStamp() - start) / HwxGetTimeStampsPerMillisecond();
  return answer + " in " + std::to_string(milliseconds / 1000) + " s";
}

// The family's flash test through its slot (the front end's entry runs only
// a flash behind a memory BAR).
std::string FlashSlot(DIAX_ADAPTER_NODE* node) {
  return Hex(node->FunctionTable.DiaxFuncTestFlash(node));
}

// A loopback test of a few verified frames.
template <HWX_STATUS (*kTest)(DIAX_ADAPTER_NODE*, HWX_LINK_SETTINGS*, UINT16, void*,
                              DIAX_STOP_FLAG*, DIAX_TXRX_PARAMETERS)>
std::string Loopback(DIAX_ADAPTER_NODE* node) {
  DIAX_TXRX_PARAMETERS block{};
  block.PacketsToSend = 8;
  block.PacketSize = 1008;
  block.PacketFormat = 0xFFFFFFFFFF020000;
  block.VerifyReceiveData = TRUE;
  block.PacketVerifyPercentage = 100;
  block.AcceptBroadcastPackets = TRUE;
  DIAX_STOP_FLAG stop = 0;
  return Hex(kTest(node, nullptr, 0, nullptr, &stop, block));
}

// The family's EEPROM test as its slot runs it, without the front end's
// adapter reset first.
std::string EepromSlot(DIAX_ADAPTER_NODE* node) {
  return Hex(node->FunctionTable.DiaxFuncTestEeprom(node));
}

// The family's register test as its slot runs it (no adapter reset first):
// its status and the register it names.
std::string RegistersSlot(DIAX_ADAPTER_NODE* node) {
  UINT32 failed = 0;
  DIAX_STOP_FLAG stop = 0;
  const HWX_STATUS status = node->FunctionTable.DiaxFuncTestAdapterRegisters(node, &failed, &stop);
  return Hex(status) + " register " + Hex(failed);
}

std::string HardwareAlarm(DIAX_ADAPTER_NODE* node) { return Hex(DiaxCheckHwAlarm(node, nullptr)); }

std::string Revision(DIAX_ADAPTER_NODE* node) {
  return "revision " + std::to_string(DiaxGetDeviceInfoStruct(node)->RevisionId);
}

struct KnobRow {
  // The machine file, machines/<name>.json.
  const char* name;
  // The knob's place in the file: without it the card is sound (for the
  // entry).
  const char* knob;
  Entry entry;
  std::string withKnob;
  std::string without;
};

const std::string kPassed = Hex(HWX_STATUS_SUCCESS);

const KnobRow kRows[] = {
    {"interrupts", "/cards/0/faults", Plain<DiaxTestAdapterInterrupt>,
     Hex(DIAX_INTERRUPT_TEST_FAILED), kPassed},
    {"msix-vectors", "/cards/0/faults/0", Plain<DiaxTestAdapterMsiXInterrupt>, kPassed,
     Hex(DIAX_INTERRUPT_TEST_FAILED)},
    {"frozen-msi", "/cards/0/faults", Plain<DiaxTestAdapterInterrupt>,
     Hex(DIAX_INTERRUPT_TEST_FAILED), kPassed},
    {"frozen-msix", "/cards/0/faults", Plain<DiaxTestAdapterMsiXInterrupt>,
     Hex(DIAX_INTERRUPT_TEST_FAILED), kPassed},
    {"cable-pairs", "/cards/0/faults", CableQuality, "0x0 quality 0", "0x0 quality 9"},
    {"spoiled-cable-tests", "/cards/0/faults", CableQuality, "0x0 quality 0", "0x0 quality 9"},
    {"endless-cable-test", "/cards/0/faults", CableQuality,
     Hex(DIAX_CABLE_DIAGNOSTIC_FAILURE) + " no quality", "0x0 quality 9"},
    {"packet-memory-stuck-bits", "/cards/0/faults", Stoppable<DiaxTestFifo>,
     Hex(DIAX_FIFO_TEST_FAILED), kPassed},
    {"packet-memory-misread", "/cards/0/faults", Stoppable<DiaxTestMemoryShorts>,
     Hex(DIAX_FIFO_TEST_FAILED), kPassed},
    {"ecc-ignored", "/cards/0/faults", Stoppable<DiaxTestEcc>, Hex(DIAX_FIFO_TEST_FAILED), kPassed},
    {"eeprom-present-hidden", "/cards/0/faults", Plain<DiaxTestEeprom>,
     Hex(DIAX_EEPROM_TEST_FAILED), kPassed},
    {"fan-failure", "/cards/0/faults", Plain<DiaxTestFanFailure>, Hex(DIAX_FAN_FAILED), kPassed},
    {"sfp-module", "/cards/0/settings/modules", Stoppable<DiaxTestForLink>, kPassed,
     Hex(DIAX_LINK_TEST_FAILED)},
    {"phy-identifier", "/cards/0/settings/phy_identifier", HardwareAlarm,
     Hex(HWX_STATUS_NOT_IMPLEMENTED), kPassed},
    {"revision", "/cards/0/settings/revision", Revision, "revision 2", "revision 1"},
    {"nl-i2c-stuck", "/cards/0/faults", CableQuality,
     Hex(HWX_STATUS_NOT_IMPLEMENTED) + " no quality",
     Hex(HWX_STATUS_INVALID_MAC_REGISTER) + " no quality"},
    {"nl-i2c-fails", "/cards/0/faults", CableQuality,
     Hex(HWX_STATUS_NOT_IMPLEMENTED) + " no quality",
     Hex(HWX_STATUS_INVALID_MAC_REGISTER) + " no quality"},
    {"nl-never-adapts", "/cards/0/faults", Stoppable<DiaxTestForLink>, Hex(DIAX_LINK_TEST_FAILED),
     kPassed},
    {"t301-cause-bit-silent", "/cards/0/faults", Plain<DiaxTestAdapterInterrupt>,
     Hex(DIAX_INTERRUPT_TEST_FAILED), kPassed},
    {"tavi-endless-cable-test", "/cards/0/faults", CableQuality,
     Hex(DIAX_CABLE_DIAGNOSTIC_FAILURE) + " quality 9", "0x0 quality 9"},
    {"tavi-spoiled-cable-tests", "/cards/0/faults", CableQuality, "0x0 quality 0",
     "0x0 quality 9"},
    {"tavi-cable-pulses-lost", "/cards/0/faults", CableQuality,
     Hex(DIAX_CABLE_DIAGNOSTIC_FAILURE) + " quality 0", "0x0 quality 9"},
    {"tavi-cable-setup-never-done", "/cards/0/faults", TimedCableQuality, "0x0 quality 9 in 5 s",
     "0x0 quality 9 in 4 s"},
    {"tavi-phy-stuck-bits", "/cards/0/faults", Plain<DiaxTestPhyPowerDown>,
     Hex(DIAX_PHY_REGISTER_TEST_FAILED), kPassed},
    {"tavi-packet-memory-stuck-bits", "/cards/0/faults", Stoppable<DiaxTestFifo>,
     Hex(DIAX_FIFO_TEST_FAILED), kPassed},
    {"switch-host-nvm", "/cards/0/settings/flash/nvm", FlashSlot, kPassed,
     Hex(DIAX_FLASH_TEST_FAILED)},
    {"pelo-phy-loopback-refused", "/cards/0/faults", Loopback<DiaxTestPhyLoopback>,
     Hex(DIAX_LOOPBACK_MODE_NOT_SET), kPassed},
    {"pelo-mac-loopback-refused", "/cards/0/faults", Loopback<DiaxTestMacLoopback>,
     Hex(DIAX_EXPECTED_PACKET_NOT_RECEIVED), kPassed},
    {"t601-phy-loopback-stuck", "/cards/0/faults", Loopback<DiaxTestPhyLoopback>,
     Hex(DIAX_EXPECTED_PACKET_NOT_RECEIVED), kPassed},
    {"t401-nvm-checksum", "/cards/0/faults", EepromSlot, Hex(DIAX_EEPROM_TEST_FAILED),
     kPassed},
    {"t401-copper-phy-stuck-bits", "/cards/0/faults", RegistersSlot,
     Hex(DIAX_REGISTER_TEST_FAILED) + " register 0x0", "0x0 register 0xFFFFFFFF"},
};

class KnobTableTest : public KnobFileTest, public ::testing::WithParamInterface<KnobRow> {};

TEST_P(KnobTableTest, TheKnobShowsThroughTheEntryItBreaks) {
  const KnobRow& row = GetParam();
  const std::filesystem::path path = Machines() / (std::string(row.name) + ".json");
  const std::string text = Read(path);
  DIAX_ADAPTER_NODE* node = OpenNode(text, path);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(row.entry(node), row.withKnob);
  node = OpenNode(machinefiles::Changed(text, {{row.knob, machinefiles::kRemove}}), path);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(row.entry(node), row.without) << "without " << row.knob;
}

INSTANTIATE_TEST_SUITE_P(Knobs, KnobTableTest, ::testing::ValuesIn(kRows), casenames::ByName{});

}  // namespace
}  // namespace knobstest
