// The server generations' PF/VF mailboxes.
#include "tavimbx.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "hwxsim/tavi.h"

namespace hwxsim {
namespace {

constexpr std::array<std::string_view, 3> kWithMailboxes = {"T122", "t124", "t125"};

}  // namespace

bool TaviMailboxes::Has(const TaviGeneration& generation) {
  return std::find(kWithMailboxes.begin(), kWithMailboxes.end(), generation.name) !=
         kWithMailboxes.end();
}

TaviMailboxes::TaviMailboxes(TaviModel& model, const TaviGeneration& generation, uint8_t ports)
    : model_(model), present_(Has(generation)), ports_(ports) {}

TaviMailboxes::~TaviMailboxes() = default;

void TaviMailboxes::Define(uint8_t port, RegisterFile& registers) {
  if (!present_) return;
  auto& mailboxes = ports_.at(port);
  mailboxes = std::make_unique<Mailboxes>(model_, port, tavimbx::kLayout);
  mailboxes->Attach(registers);
  for (unsigned vf = 0; vf < tavimbx::kMailboxes; ++vf) {
    RegisterFile& own = mailboxes->vfRegisters(vf);
    own.Define({.offset = tavimbx::kVfStatus, .writable = 0});
    own.OnRead(tavimbx::kVfStatus, [&own, &registers](uint64_t offset) {
      own.Poke(offset, registers.Read(TaviModel::kStatus, 4));
    });
  }
}

}  // namespace hwxsim
