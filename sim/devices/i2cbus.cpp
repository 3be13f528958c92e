#include "hwxsim/i2cbus.h"

namespace hwxsim {

I2cBus::I2cBus(unsigned masters) : masters_(masters) {}

void I2cBus::Drive(unsigned master, bool clock, bool data, VirtualClock& time) {
  Settle(time.Now());
  masters_.at(master) = {clock, data};
  Settle(time.Now());
}

bool I2cBus::clockLine(VirtualClock& time) {
  Settle(time.Now());
  return clock_;
}

bool I2cBus::dataLine(VirtualClock& time) {
  Settle(time.Now());
  return data_;
}

void I2cBus::HoldDataLow(bool held, VirtualClock& time) {
  Settle(time.Now());
  dataHeld_ = held;
  Settle(time.Now());
}

bool I2cBus::ClockLevel(uint64_t now) const {
  if (now < clockHeldUntil_) return false;
  for (const Outputs& master : masters_)
    if (!master.clock) return false;
  return true;
}

bool I2cBus::DataLevel() const {
  if (!deviceData_ || dataHeld_) return false;
  for (const Outputs& master : masters_)
    if (!master.data) return false;
  return true;
}

// A data change is decoded under the clock level it happened at, before a
// clock edge that came with it.
void I2cBus::Settle(uint64_t now) {
  const bool data = DataLevel();
  if (data != data_) {
    data_ = data;
    if (clock_) data ? Stop() : Start();
  }
  const bool clock = ClockLevel(now);
  if (clock == clock_) return;
  clock_ = clock;
  if (clock) {
    Rise(data_);
  } else {
    Fall(now);
  }
  data_ = DataLevel();
}

void I2cBus::Start() {
  state_ = State::Receive;
  selected_ = nullptr;
  addressing_ = true;
  acknowledgeBit_ = false;
  bit_ = 0;
  byte_ = 0;
  deviceData_ = true;
}

void I2cBus::Stop() {
  state_ = State::Idle;
  selected_ = nullptr;
  deviceData_ = true;
}

// The receiver samples on the rising edge: the device takes the master's
// bits, the master takes the device's bits and then gives its acknowledge.
void I2cBus::Rise(bool data) {
  if (state_ == State::Receive && !acknowledgeBit_ && bit_ < 8) {
    byte_ = static_cast<uint8_t>(byte_ << 1 | (data ? 1 : 0));
    ++bit_;
  } else if (state_ == State::Transmit && !acknowledgeBit_) {
    ++bit_;
  } else if (state_ == State::Transmit) {
    acknowledged_ = !data;
  }
}

// The transmitter changes the data line while the clock is low.
void I2cBus::Fall(uint64_t now) {
  if (state_ == State::Receive) FallWhileReceiving(now);
  if (state_ == State::Transmit) FallWhileTransmitting();
}

void I2cBus::FallWhileReceiving(uint64_t now) {
  if (acknowledgeBit_) {
    EndAcknowledge(now);
    return;
  }
  if (bit_ < 8) return;
  if (addressing_) {
    reading_ = (byte_ & 1) != 0;
    for (I2cDevice* device : devices_)
      if (selected_ == nullptr && device->Address(byte_)) selected_ = device;
    acknowledged_ = selected_ != nullptr;
  } else {
    acknowledged_ = selected_ != nullptr && selected_->Receive(byte_);
  }
  deviceData_ = !acknowledged_;
  acknowledgeBit_ = true;
}

void I2cBus::EndAcknowledge(uint64_t now) {
  deviceData_ = true;
  acknowledgeBit_ = false;
  bit_ = 0;
  byte_ = 0;
  if (!acknowledged_) {
    state_ = State::Ignore;
    return;
  }
  clockHeldUntil_ = now + selected_->StretchNanoseconds();
  if (addressing_ && reading_) {
    state_ = State::Transmit;
    byte_ = selected_->Transmit();
    SendBit();
  }
  addressing_ = false;
}

void I2cBus::FallWhileTransmitting() {
  if (!acknowledgeBit_ && bit_ < 8) {
    SendBit();
  } else if (!acknowledgeBit_) {
    deviceData_ = true;  // the master's acknowledge bit
    acknowledgeBit_ = true;
  } else if (acknowledged_) {
    acknowledgeBit_ = false;
    bit_ = 0;
    byte_ = selected_->Transmit();
    SendBit();
  } else {
    acknowledgeBit_ = false;
    state_ = State::Ignore;  // the master wants no more
  }
}

void I2cBus::SendBit() { deviceData_ = (byte_ >> (7 - bit_) & 1) != 0; }

}  // namespace hwxsim
