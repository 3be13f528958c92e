#include "hwxsim/genericmodel.h"

#include "hwxsim/machinefile.h"
#include "hwxsim/pci.h"

namespace hwxsim {

uint32_t GenericModel::MmioRead(PciFunction& function, int bar, uint64_t offset, unsigned width) {
  return registers(function.number(), bar).Read(offset, width);
}

void GenericModel::MmioWrite(PciFunction& function, int bar, uint64_t offset, unsigned width,
                             uint32_t value) {
  registers(function.number(), bar).Write(offset, width, value);
}

std::unique_ptr<DeviceModel> CreateGenericModel(const CardDescription& card) {
  auto model = std::make_unique<GenericModel>();
  for (const FunctionDescription& function : card.functions) {
    for (const RegisterDescription& entry : function.registers) {
      RegisterSpec spec;
      spec.offset = entry.offset;
      spec.reset = entry.value;
      spec.writable = entry.writable;
      model->registers(function.spec.function, entry.bar).Define(spec);
    }
  }
  return model;
}

}  // namespace hwxsim
