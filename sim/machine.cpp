/*
 * Ties a simulated machine together from its file tree, physical memory, cards and drivers, and
 * answers the lookups made on it. AddCard files a card under its slot, then AddFunction publishes
 * each of its functions in the sysfs tree and makes the memory look at its map again.
 * Configuration accesses find a function through FindFunction, while state calls go to the model
 * of each card. ScopedMachine makes one machine the host and register route of the process and
 * puts the former ones back when it ends.
 */
#include "hwxsim/machine.h"

#include <ostream>
#include <stdexcept>

#include "hwxsim/width.h"
#include "simhost.h"
#include "sysfs.h"

namespace hwxsim {
namespace {

// /dev/mem: mmap at file offset = physical address.
class PhysicalMemoryFile : public FileNode {
 public:
  explicit PhysicalMemoryFile(PhysicalMemory& memory)
      : FileNode(NodeType::Special, 0640), memory_(memory) {}
  void* Mmap(size_t length, int protection, int flags, off_t offset) override {
    return memory_.Map(length, protection, flags, static_cast<uint64_t>(offset));
  }

 private:
  PhysicalMemory& memory_;
};

constexpr const char* kProcDevices = "Character devices:\n  1 mem\n\nBlock devices:\n";

// The function number is left out, so two functions of one card share a slot.
bool SameSlot(PciAddress a, PciAddress b) {
  return a.segment == b.segment && a.bus == b.bus && a.device == b.device;
}

// Segment, bus and device of a location as one number.
uint32_t SlotKey(PciAddress address) {
  // The device takes the low 5 bits, the bus the next 8 and the segment the 16 above, so slots
  // with a device below 32 never share a key: 0000:03:02 gives 3 << 5 | 2 = 98.
  return uint32_t{address.segment} << 13 | uint32_t{address.bus} << 5 | address.device;
}

}  // namespace

Machine::Machine()
    : memory_(std::make_unique<PhysicalMemory>(*this)), host_(std::make_unique<SimHost>(*this)) {
  files_.Add("/dev/mem", std::make_shared<PhysicalMemoryFile>(*memory_));
  files_.WriteFile("/proc/devices", kProcDevices).set_permissions(0444);
  files_.MakeDirectory("/sys/bus/pci/devices");
  files_.MakeDirectory("/sys/devices");
  AddPciBusDirectories(files_);
  networkDrivers_ = std::make_unique<OsNetworkDrivers>(*this);
  kernelDriver_ = std::make_unique<KernelSupportDriver>(*this);
  socketRequests_ = [this](int, unsigned long request, void* argument) {
    return networkDrivers_->Request(request, argument);
  };
}

// A refused allocation size never outlives the machine that set it.
Machine::~Machine() { RefuseAllocations(0); }

// An unset variable gives null and an empty one gives "". The pointer belongs to the stored
// string, so it must not be kept across a change of that variable.
const char* Machine::Getenv(const std::string& name) const {
  const auto variable = environment_.find(name);
  return variable == environment_.end() ? nullptr : variable->second.c_str();
}

// The name and slot checks come before anything is stored, so a card they refuse leaves the
// machine as it was.
Card& Machine::AddCard(std::string name, PciAddress location, std::unique_ptr<DeviceModel> model,
                       const std::vector<PciFunctionSpec>& functions) {
  if (FindCard(name) != nullptr) throw std::invalid_argument("card name taken: " + name);
  for (const auto& card : cards_)
    if (SameSlot(card->location(), location))
      throw std::invalid_argument("location " + location.ToString() + " taken by card " +
                                  card->name());
  cards_.push_back(std::make_unique<Card>(*this, std::move(name), location, std::move(model)));
  // The cards are held through pointers, so this reference and the entry in slots_ stay valid when
  // cards_ grows.
  Card& card = *cards_.back();
  slots_[SlotKey(card.location())] = &card;
  cardBuses_[BusKey(card.location().segment, card.location().bus)] = true;
  for (const PciFunctionSpec& spec : functions) AddFunction(card, spec);
  return card;
}

PciFunction& Machine::AddFunction(Card& card, const PciFunctionSpec& spec) {
  std::shared_ptr<PciFunction> function = card.AddFunction(spec);
  AddPciFunctionToSysfs(files_, function);
  memory_->Invalidate();
  return *function;
}

// Undoes AddFunction for one function. The card stays in cards_ and slots_ even when it has no
// function left, so its name and location remain taken.
void Machine::RemoveFunction(PciAddress address) {
  for (const auto& card : cards_) {
    if (!SameSlot(card->location(), address) || card->function(address.function) == nullptr)
      continue;
    RemovePciFunctionFromSysfs(files_, address);
    card->RemoveFunction(address.function);
    memory_->Invalidate();
    return;
  }
  throw std::invalid_argument("no function at " + address.ToString());
}

Card* Machine::FindCard(std::string_view name) const {
  for (const auto& card : cards_)
    if (card->name() == name) return card.get();
  return nullptr;
}

PciFunction* Machine::FindFunction(PciAddress address) const {
  if (!MayHoldCard(address.segment, address.bus)) return nullptr;
  const auto card = slots_.find(SlotKey(address));
  return card == slots_.end() ? nullptr : card->second->function(address.function);
}

DirectoryNode& Machine::FunctionDirectory(PciAddress address) {
  // Checked first, since MakeDirectory would otherwise make a directory for a function that no
  // card has.
  if (FindFunction(address) == nullptr)
    throw std::invalid_argument("no function at " + address.ToString());
  return files_.MakeDirectory(PciFunctionDirectory(address));
}

void Machine::SetEnableAttribute(PciAddress address, std::string_view name) {
  for (const auto& card : cards_) {
    if (!SameSlot(card->location(), address)) continue;
    for (const auto& function : card->functions()) {
      if (function->number() != address.function) continue;
      SetPciEnableAttribute(files_, function, name);
      return;
    }
  }
  throw std::invalid_argument("no function at " + address.ToString());
}

void Machine::BindDriver(PciAddress address, const std::string& driver) {
  FunctionDirectory(address);  // throws when there is no such function
  BindPciDriver(files_, address, driver);
}

void Machine::UnbindDriver(PciAddress address) {
  FunctionDirectory(address);  // throws when there is no such function
  UnbindPciDriver(files_, address);
}

void Machine::AddSlot(const std::string& name, PciAddress location) {
  AddPciSlot(files_, name, location);
}

// With no function at the address the read gives all ones, as a PCI bus does when no device
// answers; a probe of the vendor id sees an empty slot.
uint32_t Machine::ConfigRead(PciAddress address, size_t offset, unsigned width) const {
  const PciFunction* function = FindFunction(address);
  if (function == nullptr) return AllOnes(width);
  return function->ConfigRead(offset, width);
}

void Machine::ConfigWrite(PciAddress address, size_t offset, unsigned width, uint32_t value) {
  if (PciFunction* function = FindFunction(address)) function->ConfigWrite(offset, width, value);
}

std::shared_ptr<FileNode> Machine::CharacterDevice(unsigned major) const {
  const auto driver = characterDevices_.find(major);
  return driver == characterDevices_.end() ? nullptr : driver->second;
}

void Machine::LoadState(const std::filesystem::path& folder) {
  for (const auto& card : cards_) card->model().LoadState(folder);
}

void Machine::KeepState(const std::filesystem::path& folder) {
  for (const auto& card : cards_) card->model().KeepState(folder);
}

// A handler replaces the default outright: the cards are then not switched off here. Without one
// each card loses power and the program runs on.
void Machine::LosePower() {
  if (powerLoss_) {
    powerLoss_();
    return;
  }
  for (const auto& card : cards_) card->SetPowered(false);
}

void Machine::WriteOperationLog(std::ostream& out) const {
  for (const Operation& operation : log_.entries()) {
    // std::hex stays set on a stream, so std::dec must come back before the width and the next
    // entry's time. The int{} conversions print byte-sized fields as numbers, not characters.
    out << "time=" << operation.time << " device=" << operation.device
        << " function=" << int{operation.function} << " kind=" << operation.kind
        << " bar=" << int{operation.bar} << std::hex << " address=0x" << operation.address
        << " value=0x" << operation.value << std::dec << " width=" << operation.width
        << " failed=" << (operation.failed ? 1 : 0);
    // For a program run the address field is an index into the recorded runs; an index past their
    // end gets no argv.
    if (operation.kind == OperationKind("program-run") &&
        operation.address < programs_.runs().size()) {
      out << " argv=";
      const char* separator = "";
      for (const std::string& argument : programs_.runs()[operation.address]) {
        out << separator << argument;
        separator = " ";
      }
    }
    out << '\n';
  }
}

void Machine::SaveState(const std::filesystem::path& folder) {
  for (const auto& card : cards_) card->model().SaveState(folder);
}

hwx::HwxHost& Machine::host() { return *host_; }

// The former host and route are saved here, so nested scopes must end in reverse order, as local
// variables do.
ScopedMachine::ScopedMachine(Machine& machine)
    : previousHost_(hwx::HwxSetHost(&machine.host())), previousRoute_(Global_HwxRegisterRoute) {
  Global_HwxRegisterRoute = &machine.route();
}

ScopedMachine::~ScopedMachine() {
  Global_HwxRegisterRoute = previousRoute_;
  hwx::HwxSetHost(previousHost_);
}

}  // namespace hwxsim
