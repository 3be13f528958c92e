// Starts the simulated machine of a simulation program (TARN-sim, sim-lspci)
// before main: HWX_SIM_MACHINE names the machine file, HWX_SIM_STATE the
// folder where the device models keep their NVM between runs. The machine is
// installed as the host and the register route for the life of the process,
// with its operation log off unless the machine file asks for an export of
// it; the cards write their NVM through to the state folder as it is
// programmed, and a power loss of the machine kills the process.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "hwxsim/machine.h"
#include "hwxsim/machinefile.h"

extern char** environ;

namespace {

// The machine is never destroyed: streams the program leaves open are
// flushed through it after every static destructor has run.
hwxsim::Machine* Global_LaunchedMachine = nullptr;
const char* Global_StateFolder = nullptr;
// Where the operation log is exported, when the machine file asks for it.
std::filesystem::path Global_LogExport;

[[noreturn]] void Refuse(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(2);
}

void SaveStateAtExit() {
  try {
    Global_LaunchedMachine->SaveState(Global_StateFolder);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "hwxsim: cannot save the machine's state in %s: %s\n", Global_StateFolder,
                 error.what());
  }
}

void ExportLog() {
  std::ofstream out(Global_LogExport, std::ios::trunc);
  Global_LaunchedMachine->WriteOperationLog(out);
  out.flush();
  if (!out)
    std::fprintf(stderr, "hwxsim: cannot export the operation log to %s\n",
                 Global_LogExport.c_str());
}

// The log records only the kinds the export asks for: the others are muted.
void RecordForExport(hwxsim::Machine& machine) {
  const std::optional<hwxsim::OperationLogExport>& logExport = machine.logExport();
  hwxsim::OperationLog& log = machine.log();
  if (!logExport) {
    // No one reads the log: recording it would cost a full update millions
    // of entries.
    log.SetRecording(false);
    return;
  }
  Global_LogExport = std::filesystem::absolute(logExport->file);
  for (const std::string_view name : hwxsim::kOperationKindNames) {
    const hwxsim::OperationKind kind = hwxsim::OperationKind::Named(name);
    if (std::find(logExport->kinds.begin(), logExport->kinds.end(), kind) == logExport->kinds.end())
      log.Mute(kind);
  }
  std::atexit(ExportLog);
}

void CopyEnvironment(hwxsim::Machine& machine) {
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view entry(*variable);
    const size_t equals = entry.find('=');
    if (equals != std::string_view::npos)
      machine.SetEnv(std::string(entry.substr(0, equals)), std::string(entry.substr(equals + 1)));
  }
}

bool Launch() {
  const char* machineFile = std::getenv("HWX_SIM_MACHINE");
  if (machineFile == nullptr || *machineFile == '\0')
    Refuse("hwxsim: HWX_SIM_MACHINE is not set; it names the machine file to run on");
  std::unique_ptr<hwxsim::Machine> machine;
  try {
    machine = hwxsim::LoadMachineFile(machineFile);
  } catch (const hwxsim::MachineFileError& error) {
    Refuse(error.what());
  }
  CopyEnvironment(*machine);
  RecordForExport(*machine);
  Global_StateFolder = std::getenv("HWX_SIM_STATE");
  if (Global_StateFolder != nullptr && *Global_StateFolder != '\0') {
    try {
      machine->LoadState(Global_StateFolder);
    } catch (const std::exception& error) {
      Refuse(std::string("hwxsim: cannot load the machine's state from ") + Global_StateFolder +
             ": " + error.what());
    }
    // From here on the parts' NVM reaches the folder as they program it: a
    // run that is killed, or loses power, leaves it as the parts had it.
    try {
      machine->KeepState(Global_StateFolder);
    } catch (const std::exception& error) {
      Refuse(std::string("hwxsim: cannot keep the machine's state in ") + Global_StateFolder +
             ": " + error.what());
    }
    std::atexit(SaveStateAtExit);
  }
  // A power loss ends the program at once, as it ends a real machine: no
  // exit handler runs and nothing buffered is written. The operation log is
  // exported first: it tells what the parts had done by then.
  machine->SetPowerLossHandler([] {
    if (!Global_LogExport.empty()) ExportLog();
    kill(getpid(), SIGKILL);
  });
  Global_LaunchedMachine = machine.release();
  hwx::HwxSetHost(&Global_LaunchedMachine->host());
  Global_HwxRegisterRoute = &Global_LaunchedMachine->route();
  return true;
}

const bool Global_Launched = Launch();

}  // namespace
