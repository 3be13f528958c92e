// The simulated 100G FPGA controller ("fpga-100g" in machine files): one PF
// function or more (device ID 0x7C00), each with its PF number and a 32 MB
// BAR 0 whose registers lie below 8 MB; undefined offsets are storage.
//
// - Identity and status: 0x9E880 bits 2:0 the PF number, 0x75750 bit 0
//   debug mode, 0x16A454 (bit 3: the interrupt-throttle granularity),
//   0xB8180 bits 5:0 the reset poll limit (10 at power-up), 0xB612C.
// - Resets: a write to 0xB8190 (in the log as its "mmio-write") of 1
//   (core) or 2 (global) stops every
//   admin queue and clears 0xB6008 bits 3 and 4 (the firmware ready) for
//   the reset's time, a global reset also keeping 0xB8188 bits 1:0 busy.
//   The PF reset, 0x91000 bit 0, stops the PF's queue and clears itself.
// - The admin queue (hwxsim/adminqueue.h) at 0x80000-0x80480 per PF,
//   answered by the card's firmware (Fpga100gFirmware below): the version
//   (0x0001) and the queue shutdown (0x0003, kept as sent); other opcodes
//   are answered OK.
// - Receive-queue contexts at 0x280000 + 4 x queue + 0x2000 x dword are
//   storage.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hwx/hwxids.h"
#include "hwxsim/adminqueue.h"
#include "hwxsim/devicemodel.h"
#include "hwxsim/machinefile.h"
#include "hwxsim/pci.h"
#include "hwxsim/registerfile.h"

namespace hwxsim {

namespace fpga100g {
constexpr uint64_t kBar0Bytes = 0x2000000;
constexpr uint64_t kRegisterWindow = 0x800000;

constexpr uint64_t kPfNumber = 0x9E880;
constexpr uint64_t kDebugMode = 0x75750;
constexpr uint64_t kInterruptGranularity = 0x16A454;
constexpr uint64_t kResetControl = 0xB8180;
constexpr uint32_t kDefaultPollLimit = 10;
constexpr uint64_t kResetStatus = 0xB8188;
constexpr uint32_t kGlobalResetBusy = 0x3;
constexpr uint64_t kNvmLoadStatus = 0xB6008;
constexpr uint32_t kFirmwareReady = 1u << 3 | 1u << 4;
constexpr uint64_t kPfReset = 0x91000;
constexpr uint32_t kPfResetBit = 1u << 0;
constexpr uint64_t kResetTrigger = 0xB8190;
constexpr uint32_t kCoreReset = 1;
constexpr uint32_t kGlobalReset = 2;
constexpr uint64_t kFlushRead = 0xB612C;
constexpr uint64_t kReceiveContext = 0x280000;  // + 4 x queue + 0x2000 x dword

constexpr uint64_t kCoreResetNanoseconds = 10'000'000;
constexpr uint64_t kGlobalResetNanoseconds = 50'000'000;
constexpr uint64_t kPfResetNanoseconds = 100'000;

constexpr AdminQueueRegisters kAdminQueue = {
    .sendBaseLow = 0x80000, .sendBaseHigh = 0x80100, .sendLength = 0x80200,
    .sendHead = 0x80300, .sendTail = 0x80400, .receiveBaseLow = 0x80080,
    .receiveBaseHigh = 0x80180, .receiveLength = 0x80280, .receiveHead = 0x80380,
    .receiveTail = 0x80480, .lengthMask = 0x3FF, .enable = 0x80000000, .headMask = 0x3FF};

// The return code an error event carries unless its fault names one.
constexpr uint16_t kEinval = 14;
}  // namespace fpga100g

// The versions the version command (0x0001) reports.
struct Fpga100gFirmwareVersion {
  uint8_t major = 1;
  uint8_t minor = 0;
  uint8_t apiMajor = 0;
  uint8_t apiMinor = 5;
};

struct Fpga100gConfig {
  // The PF number of each function, function 0 first.
  std::vector<uint8_t> pfs = {0};
  Fpga100gFirmwareVersion firmware = {};
};

class Fpga100gModel;

// The card's firmware: answers each PF's admin queue from its own command
// table.
class Fpga100gFirmware {
 public:
  explicit Fpga100gFirmware(Fpga100gModel& model) : model_(model) {}

  AdminAnswer Answer(const AdminCommand& command);
  // The last command of the opcode, as sent.
  std::optional<AdminCommand> Kept(uint16_t opcode) const;
  // A dead firmware answers nothing.
  void SetDead(bool dead) { dead_ = dead; }
  void Restart() { kept_.clear(); }

 private:
  using Handler = AdminAnswer (Fpga100gFirmware::*)(const AdminCommand&);
  static Handler Find(uint16_t opcode);
  AdminAnswer Version(const AdminCommand& command);
  AdminAnswer Keep(const AdminCommand& command);

  Fpga100gModel& model_;
  bool dead_ = false;
  std::map<uint16_t, AdminCommand> kept_;
};

class Fpga100gModel : public DeviceModel {
 public:
  // Throws std::invalid_argument, naming what is wrong, for a configuration
  // no card of the family can have.
  explicit Fpga100gModel(const Fpga100gConfig& config);
  ~Fpga100gModel() override;

  uint32_t MmioRead(PciFunction& function, int bar, uint64_t offset, unsigned width) override;
  void MmioWrite(PciFunction& function, int bar, uint64_t offset, unsigned width,
                 uint32_t value) override;
  void PowerChanged(bool powered) override;

  const Fpga100gConfig& config() const { return config_; }
  RegisterFile& registers(uint8_t function) { return *registers_.at(function); }
  AdminQueue& adminQueue(uint8_t function) { return *queues_.at(function); }
  AdminQueueFaults& adminQueueFaults() { return adminFaults_; }
  Fpga100gFirmware& firmware() { return firmware_; }

  // Starts a core or global reset (0xB8190's values 1 and 2).
  void StartReset(uint32_t kind);
  // Posts an event on every PF's receive queue.
  void PostEvent(const AdminEvent& event);

  // Fault knobs.
  void KillFirmware(bool dead) { firmware_.SetDead(dead); }
  void HoldResetBusy(bool hold) { resetBusyHeld_ = hold; }
  void HoldFirmwareNotReady(bool hold) { firmwareNotReady_ = hold; }
  void StickPfReset(bool stuck) { pfResetStuck_ = stuck; }
  // The send base-low register reads back inverted.
  void MismatchBaseReadback(bool on) { baseMismatch_ = on; }
  // The send head register reads the ring's entry count.
  void OverrunSendHead(bool on) { headOverrun_ = on; }

 private:
  void DefineRegisters(uint8_t function);

  Fpga100gConfig config_;
  std::vector<std::unique_ptr<RegisterFile>> registers_;
  AdminQueueFaults adminFaults_;
  Fpga100gFirmware firmware_;
  std::vector<std::unique_ptr<AdminQueue>> queues_;
  uint32_t resetBusy_ = 0;  // 0xB8188's busy bits while a global reset runs
  bool ready_ = true;
  bool resetBusyHeld_ = false;
  bool firmwareNotReady_ = false;
  bool pfResetStuck_ = false;
  bool baseMismatch_ = false;
  bool headOverrun_ = false;
};

// Throws std::invalid_argument, naming what is wrong, for a configuration no
// card of the family can have.
void CheckFpga100gConfig(const Fpga100gConfig& config);
// A PF's function: IDs, configuration size, BAR 0 and PCI Express.
FunctionDescription Fpga100gFunction(const Fpga100gConfig& config, PciAddress location,
                                     uint8_t function);
// Adds a card with a function per PF.
Card& AddFpga100gCard(Machine& machine, std::string name, PciAddress location,
                      const Fpga100gConfig& config = {});

// The machine-file model "fpga-100g".
std::unique_ptr<DeviceModel> CreateFpga100gModel(const CardDescription& card);
void ReadFpga100gSettings(const machinefile::Entry& settings, CardDescription& card);
FaultAction ReadFpga100gFault(const machinefile::Entry& fault, std::string_view name,
                              const CardDescription& card);

}  // namespace hwxsim
