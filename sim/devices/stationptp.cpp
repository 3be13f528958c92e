// The scripted station's PTP roles: its own clock, the master that sends
// Sync and Follow_Up every interval and answers each Delay_Req, and the
// slave that sends a Delay_Req after each Follow_Up. Messages are laid out
// as the diagnostics build them (station.h).
#include <algorithm>
#include <cstring>

#include "hwxsim/station.h"

namespace hwxsim {
namespace {

constexpr size_t kPtpOffset = 14;
constexpr size_t kIpOffset = kPtpOffset + 34;
constexpr size_t kTcpOffset = kIpOffset + 20;
constexpr size_t kTimeOffset = kTcpOffset + 20;
constexpr size_t kMessageBytes = kTimeOffset + 8;
constexpr size_t kSequenceOffset = kPtpOffset + 30;
constexpr uint8_t kPtpVersion = 2;
constexpr uint8_t kIpV4Header = 0x45;
constexpr uint8_t kTcpProtocol = 6;
constexpr uint8_t kTcpHeaderWords = 0x50;
constexpr uint64_t kFollowUpNanoseconds = 10000;  // from a Sync to its Follow_Up

uint64_t Little(const std::vector<uint8_t>& bytes, size_t offset, size_t count) {
  uint64_t value = 0;
  for (size_t index = count; index-- > 0;)
    value = value << 8 | (offset + index < bytes.size() ? bytes[offset + index] : 0);
  return value;
}

void PutLittle(std::vector<uint8_t>& bytes, size_t offset, uint64_t value, size_t count) {
  for (size_t index = 0; index < count; ++index) bytes[offset + index] = value >> 8 * index & 0xFF;
}

}  // namespace

namespace ptp {

std::vector<uint8_t> Message(const MacAddress& destination, const MacAddress& source, uint8_t type,
                             uint16_t sequence, uint64_t time) {
  std::vector<uint8_t> bytes(kMessageBytes, 0);
  std::copy(destination.begin(), destination.end(), bytes.begin());
  std::copy(source.begin(), source.end(), bytes.begin() + kMacAddressBytes);
  bytes[12] = kPtpEtherType >> 8;
  bytes[13] = kPtpEtherType & 0xFF;
  bytes[kPtpOffset] = type;
  bytes[kPtpOffset + 1] = kPtpVersion;
  PutLittle(bytes, kSequenceOffset, sequence, 2);
  bytes[kIpOffset] = kIpV4Header;
  bytes[kIpOffset + 3] = kMessageBytes - kIpOffset;  // total length, big-endian
  bytes[kIpOffset + 9] = kTcpProtocol;
  bytes[kTcpOffset + 12] = kTcpHeaderWords;
  PutLittle(bytes, kTimeOffset, time, 8);
  return bytes;
}

bool IsPtp(const std::vector<uint8_t>& bytes) {
  return bytes.size() > kSequenceOffset + 1 && bytes[12] == kPtpEtherType >> 8 &&
         bytes[13] == (kPtpEtherType & 0xFF);
}
uint8_t Type(const std::vector<uint8_t>& bytes) { return bytes[kPtpOffset] & 0x0F; }
uint16_t Sequence(const std::vector<uint8_t>& bytes) {
  return static_cast<uint16_t>(Little(bytes, kSequenceOffset, 2));
}
uint64_t Time(const std::vector<uint8_t>& bytes) { return Little(bytes, kTimeOffset, 8); }

}  // namespace ptp

void Station::SetPtpClock(uint64_t value, uint64_t unitsPerNanosecond) {
  clockUnits_ = unitsPerNanosecond;
  clockBase_ = value;
  clockAt_ = clock_->Now();
}

uint64_t Station::PtpClock() const {
  return clockBase_ + (clock_->Now() - clockAt_) * clockUnits_;
}

void Station::ActAsPtpMaster(const MacAddress& destination, uint64_t intervalNanoseconds) {
  EndPtp();
  ptp_ = PtpRole::kMaster;
  ptpDestination_ = destination;
  ptpInterval_ = intervalNanoseconds;
  ScheduleSync(clock_->Now() + intervalNanoseconds);
}

void Station::ActAsPtpSlave() {
  EndPtp();
  ptp_ = PtpRole::kSlave;
}

void Station::EndPtp() {
  ptp_ = PtpRole::kNone;
  if (nextSync_) clock_->Cancel(*nextSync_);
  nextSync_.reset();
}

// Each Sync leaves from the station's clock; its Follow_Up carries the time
// it left.
void Station::ScheduleSync(uint64_t time) {
  nextSync_ = clock_->Schedule(time, [this] {
    const uint16_t sequence = ++ptpSequence_;
    const uint64_t sent = PtpClock();
    Emit(
        {.bytes = ptp::Message(ptpDestination_, config_.address, ptp::kSync, sequence, 0)});
    clock_->ScheduleAfter(kFollowUpNanoseconds, [this, sequence, sent] {
      if (ptp_ == PtpRole::kMaster)
        Emit({.bytes = ptp::Message(ptpDestination_, config_.address, ptp::kFollowUp,
                                        sequence, sent)});
    });
    ScheduleSync(clock_->Now() + ptpInterval_);
  });
}

// The master answers a Delay_Req with the time it arrived; the slave asks
// for the delay after each Follow_Up. Both answer to the message's source.
void Station::TakePtp(const std::vector<uint8_t>& bytes) {
  if (ptp_ == PtpRole::kNone || !ptp::IsPtp(bytes)) return;
  const uint8_t type = ptp::Type(bytes);
  MacAddress source;
  std::copy_n(bytes.begin() + kMacAddressBytes, kMacAddressBytes, source.begin());
  const uint16_t sequence = ptp::Sequence(bytes);
  if (ptp_ == PtpRole::kMaster && type == ptp::kDelayRequest)
    Emit({.bytes = ptp::Message(source, config_.address, ptp::kDelayResponse, sequence,
                                PtpClock())});
  if (ptp_ == PtpRole::kSlave && type == ptp::kFollowUp)
    Emit({.bytes = ptp::Message(source, config_.address, ptp::kDelayRequest, sequence, 0)});
}

}  // namespace hwxsim
