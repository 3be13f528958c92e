// The library's module table in tests: a copy of it installed for a test,
// in whose rows the test puts test families in place of modules. The
// library's own table is back when the copy goes.
#pragma once

#include "hwxmodules_i.h"

namespace moduletable {

class ScopedModuleTable {
 public:
  ScopedModuleTable() { Global_ModuleEntryPoints = &rows_; }
  ~ScopedModuleTable() { Global_ModuleEntryPoints = &Global_ModuleEntryPointTable; }
  ScopedModuleTable(const ScopedModuleTable&) = delete;
  ScopedModuleTable& operator=(const ScopedModuleTable&) = delete;

  HWX_MODULE_ENTRY_POINTS& operator[](UINT32 module) { return rows_[module]; }

 private:
  HWX_MODULE_TABLE rows_ = Global_ModuleEntryPointTable;
};

}  // namespace moduletable
