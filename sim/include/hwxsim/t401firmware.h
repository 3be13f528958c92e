// The simulated 40G controller's firmware: one per card, at the far end of
// every admin queue of the card (hwxsim/adminqueue.h), its commands rows of
// a table by opcode.
//
// - 0x0001 its version (T401Config::firmware); 0x0002-0x0004 and 0x0110 are
//   kept (Kept); 0x0004 binds the tools queue to the PF in P+0.
// - 0x0008/0x0009 the NVM resource (resource 1): one holder, a lease in P+4
//   (3,000 ms to read, 180,000 ms to write) that lapses by itself; while
//   another holds it, EBUSY with the time left in P+4.
// - 0x000A/0x000B the function's and the device's capability records; a
//   buffer too short for them answers ENOMEM with the bytes needed in
//   datalen. Both report RSS (capability 64) with a 512-entry table.
// - 0x0107/0x0108 the PF's LAN and port addresses (flags 0x50).
// - 0x0200 the PF's switch elements in one page (a 16-byte header, then 16
//   bytes an element): its port's MAC (SEID 2 + port), the PF (16 + PF,
//   uplink its VSI), its VSI (512 + PF, uplink the MAC or the VEB) and,
//   once 0x0230 made one over the VSI, that VEB. 0x0210-0x0212, 0x0230,
//   0x0232, 0x0243, 0x0250, 0x0251 and 0x0254 are the embedded switch's
//   (hwxsim/t401switch.h).
// - 0x0206/0x0207 receive-control registers; 0xFF03, 0xFF04, 0xFF07 any
//   register of the PF. Every register the firmware writes for the host is
//   logged ("aq-register-write").
// - 0x0B00/0x0B01 UDP tunnel filters: 16 a card, the new filter's index in
//   P+2. 0x0B02/0x0B03 a VSI's RSS key and table (hwxsim/t401rss.h).
// - 0x0900-0x0906 the alternate RAM (2,048 dwords; address 0xFFFFFFFF names
//   none); write-done answers that a reset is needed after writes, and
//   closes a pending partitioning (T401Config::partitioningPending), which
//   needs a reset too.
// - 0x06xx per port: PHY abilities, configuration (pause, link restart),
//   the MAC configuration (0x0603: the largest frame, P+0, into 0x1E2140
//   bits 31:16), link restart, link information with its 0x0607 events,
//   loopback, PHY debug. A port with a cable or plug (hwxsim/t401lan.h)
//   has the link the cable makes. PHY debug (0x0622, flags in P+0) is kept
//   per port: bit 4 takes the PHY link away from the firmware on the PF's
//   port, with bit 5 on every port; flags without bit 4 give the PF's port
//   back, and every port an all-ports request took. Each request answered
//   OK is logged (phyDebugRequests); a refused one (the fault `aq_error`)
//   changes nothing; a restart gives every port back.
// - 0x0701 NVM read, 0x0702 erase, 0x0703 update, 0x0704/0x0705 the
//   feature-configuration records and immediate fields (t401nvm.cpp).
// - 0x0802 a message to one of the PF's VFs, on its VF admin queue
//   (hwxsim/t401vf.h).
// - 0x0803 with flag 0x2000 is echoed: after the answer, an event of
//   0x0803 with the command's cookies and retval 0 on the queue it came on.
// - Any other opcode is answered OK unchanged, unless a test scripts it.
//
// Without a valid bank, or while dead, the firmware answers nothing and
// posts no event.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "hwxsim/adminqueue.h"
#include "hwxsim/clock.h"
#include "hwxsim/firmwareparts.h"
#include "hwxsim/ports.h"

namespace hwxsim {

class T401Model;
struct T401Link;

// Who manages a port's PHY link: the firmware, or the host after a PHY
// debug request for that port or for every port.
enum class T401PhyDebug { Off, Single, All };

// A PHY debug request as the firmware took it: the PF it came from and its
// flags.
struct T401PhyDebugRequest {
  uint8_t function;
  uint8_t flags;
  bool operator==(const T401PhyDebugRequest&) const = default;
};

// A scripted answer of an opcode: its return code, parameters (nothing:
// the command's own), buffer and datalen (nothing: the command's own), for
// the next count commands.
struct T401Script {
  uint16_t retval = 0;
  std::optional<std::array<uint8_t, AdminDescriptor::kParams>> params = {};
  std::vector<uint8_t> buffer = {};
  uint64_t count = AdminQueueFaults::kForever;
  std::optional<uint16_t> datalen = {};
};

class T401Firmware {
 public:
  // Return codes.
  static constexpr uint16_t kEperm = 1;
  static constexpr uint16_t kEnoent = 2;
  static constexpr uint16_t kEagain = 8;
  static constexpr uint16_t kEnomem = 9;
  static constexpr uint16_t kEacces = 10;
  static constexpr uint16_t kEbusy = 12;
  static constexpr uint16_t kEinval = 14;

  static constexpr uint32_t kAlternateDwords = 2048;
  // The reset a whole-NVM update needs, named in its last event (global).
  static constexpr uint8_t kWholeNvmReset = 5;

  explicit T401Firmware(T401Model& model);
  ~T401Firmware();
  T401Firmware(const T401Firmware&) = delete;
  T401Firmware& operator=(const T401Firmware&) = delete;

  // The answer to a command that came on queue.
  AdminAnswer Answer(const AdminCommand& command, AdminQueue& queue);
  // A reset or power-up: the resource and the event requests forgotten,
  // the links restarted.
  void Restart();

  // Test side.
  void Script(uint16_t opcode, T401Script script) { scripts_[opcode] = std::move(script); }
  // The last command of a kept opcode (0x0002-0x0004, 0x0110).
  std::optional<AdminCommand> Kept(uint16_t opcode) const;
  std::span<const uint32_t> alternateRam() const { return alternate_; }
  // The function that holds the NVM resource (nothing: free or lapsed).
  std::optional<uint8_t> resourceHolder() const;
  // Whether the firmware answers (a valid bank, not dead).
  bool answering() const;
  // A port's PHY debug state, and every PHY debug request taken so far.
  T401PhyDebug phyDebug(uint8_t port) const;
  // The PF's LAN address: as 0x0108 wrote it, else as configured, else
  // 02:1f:3a:40:<bus>:<pf>.
  MacAddress LanAddress(uint8_t function) const;
  const std::vector<T401PhyDebugRequest>& phyDebugRequests() const { return phyDebugRequests_; }

  // Fault knobs: someone else holds the NVM resource for that long
  // (nothing: let go; kForever: for good); the next count receive-control
  // commands answer EAGAIN; the firmware is dead.
  static constexpr uint64_t kForever = UINT64_MAX;
  void HoldResource(std::optional<uint64_t> nanoseconds);
  void AnswerRxControlEagain(uint64_t count) { rxControlEagain_ = count; }
  void SetDead(bool dead) { dead_ = dead; }
  void StickPartitioning(bool stuck) { partitioningStuck_ = stuck; }
  bool partitioningPending() const { return partitioningPending_; }
  // The security revision exemption the PFs' capabilities report from now
  // on.
  void DisableSecRev(bool disabled) { secRevDisabled_ = disabled; }
  // Fault knobs: 0x0200 answers EINVAL; its header reports more elements
  // than the page holds; the tunnel commands answer EINVAL.
  void RefuseSwitchConfig(bool refuse) { switchConfigRefused_ = refuse; }
  void OverflowSwitchConfig(bool overflow) { switchConfigOverflow_ = overflow; }
  void RefuseTunnels(bool refuse) { tunnelsRefused_ = refuse; }
  // Fault knob: before each NVM event, an event of another command and one
  // of the same command at another offset.
  void PostOtherNvmEventsFirst(bool first) { otherNvmEventsFirst_ = first; }
  // Fault knobs: the 0x0803 echo posts no event; its event's cookie_low is
  // one more than the command's.
  void WithholdEcho(bool withhold) { echoWithheld_ = withhold; }
  void MisstampEcho(bool wrong) { echoWrongCookie_ = wrong; }
  // Fault knob: after that many more accepted update commands (0x0703),
  // every later one answers EINVAL and changes nothing (nothing: accepted).
  void RefuseUpdatesAfter(std::optional<uint64_t> accepted) { updatesLeft_ = accepted; }
  // Fault knob: a shadow-RAM commit writes the RAM back into the valid bank,
  // whose validity stays as it was (the bank does not change).
  void KeepBankOnCommit(bool keep) { commitKeepsBank_ = keep; }
  // Fault knob: the firmware's next count flash erases (or programs) of its
  // NVM work change nothing while its commands answer success.
  enum class FlashOperation { kErase, kProgram };
  void LoseFlashOperations(FlashOperation operation, uint64_t count) {
    (operation == FlashOperation::kErase ? erasesLost_ : programsLost_) = count;
  }
  // Fault knob: a shadow-RAM commit programs only the new bank's control
  // byte (valid), neither erasing nor writing the rest of the bank.
  void CommitWithoutWriting(bool unwritten) { commitUnwritten_ = unwritten; }
  // Fault knob: the slot power goes off after that many more flash
  // operations of the firmware's NVM work (each erase step and each program
  // counts one; nothing: never). The operation that meets the loss and every
  // later one are not done.
  void LosePowerAfterFlashOperations(std::optional<uint64_t> operations) {
    powerLossAfter_ = operations;
  }
  // Fault knob: the next count flash operations of the firmware's NVM work
  // find the flash busy (kForever: every one). Such an operation and the
  // rest of its command's flash work are not done, and the command's event
  // answers EBUSY.
  void AnswerFlashBusy(uint64_t count) { busyOperations_ = count; }
  // The card lost its power: the flash work under way is not done.
  void PowerOff() { ++powerOffs_; }
  // Fault knob: the NVM resource is leased that many milliseconds to read
  // and to write (nothing: the usual leases).
  void ShortenLease(std::optional<uint64_t> milliseconds) { resource_.Shorten(milliseconds); }
  // Fault knob: the restart after an installed firmware image lasts that
  // much longer (0xB8188 busy, 0xB6008 not ready).
  void LengthenImageRestart(uint64_t nanoseconds) { imageRestartLonger_ = nanoseconds; }
  // The UDP port of each tunnel filter in use, by index.
  static constexpr uint8_t kTunnelFilters = 16;
  const std::map<uint8_t, uint16_t>& tunnels() const { return tunnels_; }
  // A PF's switch elements' SEIDs.
  static uint16_t MacSeid(uint8_t port) { return static_cast<uint16_t>(2 + port); }
  static uint16_t PfSeid(uint8_t function) { return static_cast<uint16_t>(16 + function); }
  static uint16_t VsiSeid(uint8_t function) { return static_cast<uint16_t>(512 + function); }
  static uint16_t VebSeid(uint8_t function) { return static_cast<uint16_t>(288 + function); }

  // Test side: a port's link becomes link (its PHY abilities its pause
  // bits, as at power-up) and restarts (an event when it was up and when it
  // comes up).
  void SetLink(uint8_t port, const T401Link& link);
  // The port's link for its cable: what it offers; the speed it is up at
  // now (0: down); the cable's link may have changed (an event to the PF
  // that asked for them).
  LinkOffer Offer(uint8_t port) const;
  uint64_t LinkMegabits(uint8_t port) const;
  void CabledLinkChanged(uint8_t port);
  // Fault knob: the port's link is down while held and restarts after.
  void HoldLinkDown(uint8_t port, bool hold);
  // The port's MAC link status register (0x1E2420 + 4 x port)
  // from its stored word: bit 30 the link up, bits 29:27 its speed's code
  // (the second chip's codes for its speeds); the other bits as stored.
  uint32_t LinkStatusWord(uint8_t port, uint32_t stored) const;

 private:
  struct Port;
  using Handler = AdminAnswer (T401Firmware::*)(const AdminCommand&, AdminQueue&);
  // The handler of an opcode's row (null: none).
  static Handler Find(uint16_t opcode);

  AdminAnswer Version(const AdminCommand& command, AdminQueue& queue);
  AdminAnswer Keep(const AdminCommand& command, AdminQueue& queue);
  AdminAnswer BindTools(const AdminCommand& command, AdminQueue& queue);
  AdminAnswer RequestResource(const AdminCommand& command, AdminQueue& queue);
  AdminAnswer ReleaseResource(const AdminCommand& command, AdminQueue& queue);
  AdminAnswer Capabilities(const AdminCommand& command, AdminQueue& queue);
  AdminAnswer ReadMacs(const AdminCommand& command, AdminQueue& queue);
  AdminAnswer WriteMac(const AdminCommand& command, AdminQueue& queue);
  AdminAnswer RxControl(const AdminCommand& command, AdminQueue& queue);
  AdminAnswer DebugRegister(const AdminCommand& command, AdminQueue& queue);
  AdminAnswer Alternate(const AdminCommand& command, AdminQueue& queue);
  AdminAnswer PhyAbilities(const AdminCommand& command, AdminQueue& queue);
  AdminAnswer PhyConfig(const AdminCommand& command, AdminQueue& queue);
  AdminAnswer LinkRestart(const AdminCommand& command, AdminQueue& queue);
  AdminAnswer MacConfig(const AdminCommand& command, AdminQueue& queue);
  AdminAnswer LinkStatus(const AdminCommand& command, AdminQueue& queue);
  AdminAnswer PortSetting(const AdminCommand& command, AdminQueue& queue);
  void TakePhyDebug(const AdminCommand& command);
  AdminAnswer SwitchConfig(const AdminCommand& command, AdminQueue& queue);
  AdminAnswer Switch(const AdminCommand& command, AdminQueue& queue);
  // A message to one of the PF's VFs (hwxsim/t401vf.h).
  AdminAnswer SendToVf(const AdminCommand& command, AdminQueue& queue);
  // The peer-message echo (t401echo.cpp).
  AdminAnswer Echo(const AdminCommand& command, AdminQueue& queue);
  AdminAnswer AddTunnel(const AdminCommand& command, AdminQueue& queue);
  AdminAnswer DeleteTunnel(const AdminCommand& command, AdminQueue& queue);
  // A VSI's RSS key and table (t401rss.cpp).
  AdminAnswer RssKey(const AdminCommand& command, AdminQueue& queue);
  AdminAnswer RssTable(const AdminCommand& command, AdminQueue& queue);
  // Writes a PF's register for the host, logged.
  void WriteRegister(uint8_t function, uint32_t offset, uint32_t value);
  void LogRegisterWrite(uint8_t function, uint32_t offset, uint32_t value);
  AdminAnswer NvmRead(const AdminCommand& command, AdminQueue& queue);
  AdminAnswer NvmErase(const AdminCommand& command, AdminQueue& queue);
  AdminAnswer NvmUpdate(const AdminCommand& command, AdminQueue& queue);
  AdminAnswer NvmConfigRead(const AdminCommand& command, AdminQueue& queue);
  AdminAnswer NvmConfigWrite(const AdminCommand& command, AdminQueue& queue);
  std::optional<AdminAnswer> Scripted(const AdminCommand& command);
  std::vector<FirmwareCapability> DeviceCapabilities() const;

  bool HoldsWrite(uint8_t function) const;
  // A port's link: restart, the link information answer, the event.
  void RestartLink(uint8_t port);
  // The port's PHY configuration as its link has it at power-up.
  static void TakeLinkConfiguration(Port& port);
  // The link a port of the board has when `links` does not name it: the
  // copper PHY boards' 10GBASE-T (1000BASE-T on 0x7447), the 25G PHY
  // boards' 25GBASE-SR, the others' default.
  static T401Link RoleLink(uint16_t device);

  // The LLDP agent's frames on the port's receive path.
  void AnnounceLldp(uint8_t port);
  void LinkChanged(uint8_t port);
  std::array<uint8_t, AdminDescriptor::kParams> LinkParams(uint8_t port) const;
  bool LinkUp(uint8_t port) const;
  // The link's speed code now (0: down).
  uint8_t LinkSpeedCode(uint8_t port) const;

  // The NVM's helpers (t401nvm.cpp), which the OS driver's channel shares.
  friend class T401DriverNvm;
  // An area of the NVM: where it starts (below the shadow RAM's size in the
  // RAM, beyond it in the flash) and its size.
  struct Area {
    uint32_t start;
    uint32_t bytes;
    bool inFlash;  // located in 4 KB units of the flash
  };
  std::optional<Area> Locate(uint16_t pointer) const;
  // A module's size and the free area that stages its updates.
  struct Staging {
    uint32_t bytes;
    uint16_t freeArea;
  };
  std::optional<Staging> StagingOf(uint16_t pointer) const;
  std::vector<uint8_t> ReadNvm(uint32_t address, size_t bytes) const;
  uint64_t Program(uint64_t after, uint32_t address, std::vector<uint8_t> bytes);
  uint64_t Erase(uint64_t after, uint32_t address, uint32_t bytes);
  // One command's flash work: whether an operation of it found the flash
  // busy (its later operations are then not done).
  struct FlashWork {
    bool busy = false;
  };
  // The flash work of a new command (or OS-driver request) begins.
  void BeginFlashWork() { work_ = std::make_shared<FlashWork>(); }
  // Whether a flash operation of the work, scheduled before powerOffs power
  // losses, takes place; lost counts the operations the knob loses.
  bool FlashOperationTakes(FlashWork& work, uint64_t powerOffs, uint64_t& lost);
  uint64_t CommitShadowRam(uint64_t after);
  bool FlatNvm() const;
  // How far from now new flash work may start: after the work under way.
  uint64_t FlashStart() const;
  // An update's or erase's answer: the command ends at once, its event
  // follows when its flash work (ending busy from now) is done.
  AdminAnswer FlashWorkAnswer(const AdminCommand& command, AdminQueue& queue, uint64_t busy,
                              AdminEvent event, std::function<void()> then = {});
  void PostNvmEvent(AdminQueue& queue, const AdminEvent& event);

  T401Model& model_;
  std::map<uint16_t, T401Script> scripts_;
  std::map<uint16_t, AdminCommand> kept_;
  std::vector<uint32_t> alternate_;
  bool alternateWritten_ = false;
  NvmResourceLease resource_;
  uint64_t rxControlEagain_ = 0;
  bool commitKeepsBank_ = false;
  bool commitUnwritten_ = false;
  uint64_t erasesLost_ = 0;
  uint64_t programsLost_ = 0;
  std::optional<uint64_t> powerLossAfter_;
  uint64_t busyOperations_ = 0;
  uint64_t powerOffs_ = 0;
  std::shared_ptr<FlashWork> work_ = std::make_shared<FlashWork>();
  // The bank the last commit made valid (nothing: none since power-up).
  std::optional<uint8_t> committedBank_;
  bool dead_ = false;
  bool partitioningPending_ = false;
  bool partitioningStuck_ = false;
  bool secRevDisabled_ = false;
  std::vector<Port> ports_;
  std::map<uint8_t, std::array<uint8_t, 6>> macs_;  // written by 0x0108
  std::map<uint8_t, uint16_t> tunnels_;
  std::vector<T401PhyDebugRequest> phyDebugRequests_;
  bool switchConfigRefused_ = false;
  bool switchConfigOverflow_ = false;
  bool tunnelsRefused_ = false;
  bool otherNvmEventsFirst_ = false;
  bool echoWithheld_ = false;
  bool echoWrongCookie_ = false;
  std::optional<uint64_t> updatesLeft_;
  uint64_t imageRestartLonger_ = 0;
  uint64_t flashFreeAt_ = 0;  // when the flash work under way ends
  uint64_t restarts_ = 0;     // events of NVM work from before a restart are not posted
};

}  // namespace hwxsim
