/*
 * Hands each PHY register access to whichever of four parts claims it, and falls back to Peek and
 * Poke for a register that none of them claims.
 */
#include "hwxsim/fhophy.h"

#include <array>

#include "hwxsim/fhophyfifo.h"
#include "hwxsim/fhophyline.h"
#include "hwxsim/fhophymicro.h"
#include "hwxsim/fhophysbus.h"

namespace hwxsim {

// config_ has to be ready before the parts are built, as FhoPhyLine's constructor reads it.
FhoPhy::FhoPhy(const FhoPhyConfig& config)
    : config_(config),
      micro_(std::make_unique<FhoPhyMicro>(*this)),
      sbus_(std::make_unique<FhoPhySbus>(*this)),
      line_(std::make_unique<FhoPhyLine>(*this)),
      fifo_(std::make_unique<FhoPhyFifo>(*this)) {}

FhoPhy::~FhoPhy() = default;

// The first part to claim a register wins, so the array order would settle an overlap.
FhoPhy::Part* FhoPhy::Owner(unsigned device, uint16_t number) {
  const std::array<Part*, 4> parts = {micro_.get(), sbus_.get(), line_.get(), fifo_.get()};
  for (Part* part : parts)
    if (part->Owns(device, number)) return part;
  return nullptr;
}

uint16_t FhoPhy::Read(unsigned device, uint16_t number, VirtualClock& time) {
  Part* owner = Owner(device, number);
  return owner != nullptr ? owner->Read(device, number, time) : Peek(device, number);
}

void FhoPhy::Write(unsigned device, uint16_t number, uint16_t value, VirtualClock& time) {
  if (Part* owner = Owner(device, number))
    owner->Write(device, number, value, time);
  else
    Poke(device, number, value);
}

void FhoPhy::Reset() {
  storage_.clear();
  micro_->Reset();
  sbus_->Reset();
  line_->Reset();
  fifo_->Reset();
}

}  // namespace hwxsim
