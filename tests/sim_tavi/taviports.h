// A "tavi" card's ports as the tests of this folder reach them: a register
// of a port's function by the memory BAR or through the I/O BAR's address
// and data ports.
#pragma once

#include <cstdint>

#include "hwxsim/machine.h"
#include "hwxsim/tavi.h"

struct TaviPorts {
  explicit TaviPorts(hwxsim::Card& card) : card(card), model(card.model<hwxsim::TaviModel>()) {}

  uint32_t Read(uint64_t offset, uint8_t port = 0) {
    return model.HandleRead(*card.function(port), 0, offset, 4);
  }
  void Write(uint64_t offset, uint32_t value, uint8_t port = 0) {
    model.HandleWrite(*card.function(port), 0, offset, 4, value);
  }
  void WriteIo(uint64_t offset, uint32_t value, uint8_t port = 0) {
    model.HandleWrite(*card.function(port), 2, hwxsim::TaviModel::kIoAddress, 4,
                      static_cast<uint32_t>(offset));
    model.HandleWrite(*card.function(port), 2, hwxsim::TaviModel::kIoData, 4, value);
  }

  hwxsim::Card& card;
  hwxsim::TaviModel& model;
};
