// A scripted station at the far end of a port's cable: it links like any
// port (the speeds and time to link up of its configuration), records every
// frame that reaches it, echoes frames as a responder would (to the frame's
// source, from its own address: the addresses swapped for a frame addressed
// to it), every one or only the next n, sends given frames at given virtual
// times, and plays a PTP master or slave. A frame it sends while the port at
// the far end shows no link, or after its cable was pulled, is lost.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "hwxsim/clock.h"
#include "hwxsim/frames.h"
#include "hwxsim/ports.h"

namespace hwxsim {

struct StationConfig {
  MacAddress address = {0x02, 0x5A, 0x00, 0x00, 0x00, 0x01};
  uint32_t speeds = kLinkSpeed10G | kLinkSpeed1G;
  uint64_t upNanoseconds = 10000000;  // restart to link up (kNeverUp: never)
};

// IEEE 1588 version 2 messages as the diagnostics build them and the
// station's PTP roles send them: EtherType 0x88F7, the 34-byte PTP header
// (message type in the low nibble of its first byte, the sequence id at 30
// in little-endian order), a 20-byte IPv4 and a 20-byte TCP header, then an
// 8-byte little-endian time.
namespace ptp {
constexpr uint16_t kPtpEtherType = 0x88F7;
constexpr uint8_t kSync = 0;
constexpr uint8_t kDelayRequest = 1;
constexpr uint8_t kFollowUp = 8;
constexpr uint8_t kDelayResponse = 9;
std::vector<uint8_t> Message(const MacAddress& destination, const MacAddress& source, uint8_t type,
                             uint16_t sequence, uint64_t time);
// Readers of a frame from its destination address on; the type, sequence
// and time of a frame that IsPtp.
bool IsPtp(const std::vector<uint8_t>& bytes);
uint8_t Type(const std::vector<uint8_t>& bytes);
uint16_t Sequence(const std::vector<uint8_t>& bytes);
uint64_t Time(const std::vector<uint8_t>& bytes);
}  // namespace ptp

class Station final : public PortEndpoint {
 public:
  // A frame from its destination address on, without its FCS.
  struct Frame {
    uint64_t time = 0;  // virtual time it reached the station or left it
    std::vector<uint8_t> bytes;
    bool badFcs = false;
  };

  Station(VirtualClock& clock, StationConfig config) : clock_(&clock), config_(config) {}

  const StationConfig& config() const { return config_; }
  // A new configuration, for the next time the station is plugged.
  void Configure(const StationConfig& config) { config_ = config; }
  // Echo every frame from now on, or only the next count (0: none, as at
  // the start).
  void EchoAll() { echoesLeft_.reset(); }
  void EchoFirst(uint64_t count) { echoesLeft_ = count; }
  // Sends the frame at the virtual time (a time already passed: at the next
  // advance of the clock).
  void SendAt(uint64_t time, std::vector<uint8_t> bytes, bool badFcs = false);
  // What reached the station, in order; the frames it sent (echoes
  // included) that reached the far end's receive side; those that were
  // lost.
  const std::vector<Frame>& received() const { return received_; }
  const std::vector<Frame>& delivered() const { return delivered_; }
  uint64_t lost() const { return lost_; }
  void ClearRecords();

  // The station's own clock for its PTP roles: it reads value now and grows
  // by unitsPerNanosecond every nanosecond (1: nanoseconds, 1,000,000:
  // femtoseconds); 0 at first.
  void SetPtpClock(uint64_t value, uint64_t unitsPerNanosecond = 1);
  uint64_t PtpClock() const;
  // As a PTP master: from one interval on, a Sync to destination every
  // interval (sequence ids from 1) and 10 us later its Follow_Up with the
  // clock's time when the Sync left; each Delay_Req answered with a
  // Delay_Resp of its sequence id and the time it arrived. As a slave: a
  // Delay_Req after each Follow_Up, with its sequence id. Both answer to
  // the message's source. EndPtp ends either role.
  void ActAsPtpMaster(const MacAddress& destination, uint64_t intervalNanoseconds);
  void ActAsPtpSlave();
  void EndPtp();

  // Its end of the cable: it never restarts; its link is the cable's. A
  // frame that reaches it meets its receive faults, then is recorded,
  // echoed while echoes are left and answered in its PTP role.
  LinkOffer Offer() const override { return {config_.speeds, 0, config_.upNanoseconds}; }
  uint32_t LinkSpeed() const override;
  void Receive(const hwxsim::Frame& frame) override;
  void LinkChanged() override {}

 private:
  enum class PtpRole { kNone, kMaster, kSlave };
  void TakePtp(const std::vector<uint8_t>& bytes);
  void ScheduleSync(uint64_t time);
  void Emit(hwxsim::Frame frame);

  VirtualClock* clock_;
  StationConfig config_;
  std::optional<uint64_t> echoesLeft_ = 0;  // nothing: every frame
  std::vector<Frame> received_;
  std::vector<Frame> delivered_;
  uint64_t lost_ = 0;
  uint64_t clockBase_ = 0;
  uint64_t clockAt_ = 0;
  uint64_t clockUnits_ = 1;
  PtpRole ptp_ = PtpRole::kNone;
  MacAddress ptpDestination_{};
  uint64_t ptpInterval_ = 0;
  uint16_t ptpSequence_ = 0;
  std::optional<VirtualClock::EventId> nextSync_;
};

// Plugs the station that slot keeps (made there the first time; later its
// configuration replaced, its script and records kept) at the far end of a
// cable from end. Throws std::invalid_argument for an end that has a cable
// already.
Station& AttachStation(std::unique_ptr<Station>& slot, PortEndpoint& end, VirtualClock& clock,
                       const StationConfig& config, Cable cable);

}  // namespace hwxsim
