// Bus information, the function number, the PCI-X read byte count, bus
// mastering and no-snoop.
#include <gtest/gtest.h>

#include <vector>

#include "casenames.h"
#include "gorvmactest.h"
#include "module0/gorv_regs.h"

namespace {

using namespace gorvmactest;

// Checks what the MAC code finds out about its bus and how it changes bus settings: type, speed,
// width and function number, the PCI-X read byte count, PCI Express mastering and no-snoop. Most
// routines decide by hw_.bus.type, so the tests set that field themselves and then look at the
// log. Each setting is tried on its own bus and on another one, where nothing may be written. The
// log is cleared after the presets, so that their own writes do not count.
struct BusCase {
  UINT16 device;
  UINT32 port;
  GORV_STATUS (*info)(gorv_hw*);
  void (*lan_id)(gorv_hw*);
  gorv_bus_type type;
  gorv_bus_speed speed;
  gorv_bus_width width;
  UINT16 func;
};

class GorvBusTest : public GorvMacTest, public ::testing::WithParamInterface<BusCase> {};

TEST_P(GorvBusTest, TheBusAndTheFunctionNumber) {
  const BusCase& test = GetParam();
  SetUp(Card(test.device), test.port);
  // The bus information routine gets the function number through this pointer, so it has to be in
  // place before the call.
  hw_.mac.ops.set_lan_id = test.lan_id;
  // A value that no row expects, so the function number must really be written, also where it is
  // 0.
  hw_.bus.func = 7;
  EXPECT_EQ(test.info(&hw_), GORV_OK);
  EXPECT_EQ(hw_.bus.type, test.type);
  EXPECT_EQ(hw_.bus.speed, test.speed);
  EXPECT_EQ(hw_.bus.width, test.width);
  EXPECT_EQ(hw_.bus.func, test.func);
}

// The first two rows share one routine and differ only in the card and its way to the function
// number, so type, speed and width must come from the card's state. The PCI Express row expects
// speed and width to be reported as unknown.
INSTANTIATE_TEST_SUITE_P(
    Buses, GorvBusTest,
    ::testing::Values(
        // STATUS of the PCI-X parts: PCI-X mode at 133 MHz, 64 bits.
        BusCase{kT101, 1, gorv_get_bus_info_pci_generic, gorv_set_lan_id_multi_port_pci,
                gorv_bus_type_pcix, gorv_bus_speed_133, gorv_bus_width_64, 1},
        BusCase{kT102, 0, gorv_get_bus_info_pci_generic, gorv_set_lan_id_single_port,
                gorv_bus_type_pci, gorv_bus_speed_33, gorv_bus_width_32, 0},
        BusCase{kT111, 1, gorv_get_bus_info_pcie_generic, gorv_set_lan_id_multi_port_pcie,
                gorv_bus_type_pci_express, gorv_bus_speed_unknown, gorv_bus_width_unknown, 1}),
    [](const auto& info) { return casenames::Hex("Device", info.param.device); });

TEST_F(GorvMacTest, AMultiPortPciFunctionNumberNeedsAMultiFunctionHeader) {
  hwxsim::TaviConfig config = Card(kT101);
  // One port leaves the card with a single-function header. The old number 3 must then be replaced
  // by 0 and not kept.
  config.ports = 1;
  SetUp(config);
  hw_.bus.func = 3;
  gorv_set_lan_id_multi_port_pci(&hw_);
  EXPECT_EQ(hw_.bus.func, 0);
}

// The PCI-X capability's command word (read byte count in bits 3:2) and its
// status's high word (the device's largest in bits 6:5).
constexpr size_t kPciXCommand = 0xE6;
// Two bytes above the start of the status, so its bits 22:21 appear here as bits 6:5.
constexpr size_t kPciXStatusHigh = 0xEA;

TEST_F(GorvMacTest, TheReadByteCountIsLoweredToTheDevicesLargest) {
  SetUp(Card(kT101));
  hw_.bus.type = gorv_bus_type_pcix;
  hwxsim::ConfigSpace& space = card().function(0)->config();
  // Both fields count 512 bytes shifted left by their value. 0x000C asks for 4 KB (11b) and status
  // 0x0043 allows 2 KB (10b), so 0x0008 is written; 0x0008 already matches and causes no write.
  // 0x000D with 0x0023 goes down to 1 KB as 0x0005, with bit 0 kept.
  struct Row {
    UINT16 command;
    UINT16 status;
    std::vector<UINT16> written;
  };
  const Row rows[] = {{0x000C, 0x0043, {0x0008}},
                      {0x000C, 0x0063, {0x0008}},  // 4 KB designed counts as 2 KB
                      {0x0008, 0x0043, {}},
                      {0x000D, 0x0023, {0x0005}}};
  for (const Row& row : rows) {
    space.Set(kPciXCommand, 2, row.command);
    space.Set(kPciXStatusHigh, 2, row.status);
    ClearLog();
    gorv_pcix_mmrbc_workaround_generic(&hw_);
    std::vector<UINT16> written;
    // Only writes to the command word are collected; an empty list means that it was left alone.
    for (const hwxsim::Operation& op :
         machine_.log().Select(hwxsim::OperationKind("config-write")))
      if (op.address == kPciXCommand) written.push_back(static_cast<UINT16>(op.value));
    EXPECT_EQ(written, row.written) << row.command << " " << row.status;
  }
  // Not on a PCI-X bus: nothing read or written.
  hw_.bus.type = gorv_bus_type_pci;
  // A 4 KB request would be lowered on PCI-X, so only the bus type can hold the write back here.
  space.Set(kPciXCommand, 2, 0x000C);
  ClearLog();
  gorv_pcix_mmrbc_workaround_generic(&hw_);
  EXPECT_TRUE(machine_.log().Select(hwxsim::OperationKind("config-write")).empty());
}

TEST_F(GorvMacTest, MasterDisableWaitsForPendingRequests) {
  SetUp(Card(kT111));
  hw_.bus.type = gorv_bus_type_pci_express;
  EXPECT_EQ(gorv_disable_pcie_master(&hw_), GORV_OK);
  EXPECT_NE(Reg(GORV_CTRL) & GORV_CTRL_GIO_MASTER_DISABLE, 0u);
  EXPECT_EQ(gorv_enable_pcie_master_generic(&hw_), GORV_OK);
  EXPECT_EQ(Reg(GORV_CTRL) & GORV_CTRL_GIO_MASTER_DISABLE, 0u);

  model().HoldMasterRequests(true);
  ClearLog();
  EXPECT_EQ(gorv_disable_pcie_master(&hw_), GORV_ERR_MASTER_PENDING);
  const std::vector<uint64_t> reads = Reads();
  // Exactly 800 polls of STATUS before the wait is given up with GORV_ERR_MASTER_PENDING.
  EXPECT_EQ(std::count(reads.begin(), reads.end(), GORV_STATUS_REG), 800);
  model().HoldMasterRequests(false);

  // Other buses have nothing to wait for.
  hw_.bus.type = gorv_bus_type_pcix;
  // CTRL is cleared and the log emptied after it, so the check below sees just what the two calls
  // write, which must be nothing.
  CardWrite(GORV_CTRL, 0);
  ClearLog();
  EXPECT_EQ(gorv_disable_pcie_master(&hw_), GORV_OK);
  EXPECT_EQ(gorv_enable_pcie_master_generic(&hw_), GORV_OK);
  EXPECT_TRUE(Writes().empty());
}

TEST_F(GorvMacTest, NoSnoopBitsOnPciExpressOnly) {
  SetUp(Card(kT111));
  // 0x15 and 0x2A are opposite patterns in the low six bits, so the change has to clear the old
  // bits as well as set the new ones, and keep the upper 26.
  CardWrite(GORV_GCR, 0xFFFFFFC0 | 0x15);
  hw_.bus.type = gorv_bus_type_pci_express;
  gorv_set_pcie_no_snoop_generic(&hw_, 0x2A);
  EXPECT_EQ(Reg(GORV_GCR), 0xFFFFFFC0 | 0x2Au);
  ClearLog();
  // A mask of 0 means no change and not "clear all", so it causes no write even on PCI Express.
  gorv_set_pcie_no_snoop_generic(&hw_, 0);
  hw_.bus.type = gorv_bus_type_pci;
  gorv_set_pcie_no_snoop_generic(&hw_, 0x3F);
  EXPECT_TRUE(Writes().empty());
}

}  // namespace
