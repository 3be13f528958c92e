// Module 3: the 10G family's entry points and its branding table.
#include "module3/module3.h"

#include <memory>

#include "branding_i.h"
#include "devicegen_i.h"
#include "hwbus_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxids.h"
#include "hwx/hwxpci.h"
#include "hwxmoduletable_i.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_heaprecord_i.h"
#include "module3/merx_i.h"
#include "module3/merx_virt.h"
#include "os_i.h"

namespace {

// The module's integrity code: it reports it, and its entry gives it the registry.
constexpr UINT32 kValidityCode = 0x4D4F4433;

// The configuration dwords that hold a function's identity.
constexpr UINT32 kIdentityDwords = 16;

// Used in two columns of the branding table. As the vendor ID it stands in each row except the
// default one; as the subsystem vendor ID it marks the maker's own boards, where subsystem 0x0001
// is mostly the dual-port board and 0x0002 the single-port one.
constexpr UINT16 kVendor = HWX_MAKER_VENDOR_ID;
// Fills both subsystem columns of the rows that take any board of a device. Such a row also fits
// the boards that have rows of their own, so it has to stay below them. For device 0x7310 the
// maker's subsystem 0x0001 gives the dual-port name, the card firm's 0x0D00 gives the mezzanine
// name, and another board falls through to the plain network connection name.
constexpr UINT16 kAnySubsystem = HWX_ANY_SUBSYSTEM_ID;
// Each row of the table uses this value, so the revision never decides a name. A row for one
// particular revision would have to go above the row that covers the same board at any revision,
// or it would not be reached.
constexpr UINT8 kAnyRevision = HWX_ANY_REVISION_ID;

}  // namespace

// Rows are tried in order: a board's own rows come before its device's row
// for any board; device IDs without a row of their own (the FPGA boards) get
// the default row.
const std::array<ADAPTER_NAME_LOOKUP_TABLE_ENTRY, MODULE3_BRANDING_ROW_COUNT>
    Global_Module3AdapterLookupTable = {{
        // The card.
        {kVendor, HWX_T312_SFP_DEVICE_ID, HWX_CARD_SUBSYSTEM_VENDOR_ID, HWX_CARD_SUBSYSTEM_ID,
         kAnyRevision, 0, 0, "Varek(R) T312 10 Gigabit SFP+ Mezzanine Card", "T312"},
        // The maker's own adapters: a dual-port and a single-port board per device.
        {kVendor, 0x7301, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T311 10 Gigabit SFP+ Dual Port Server Adapter", "T311"},
        {kVendor, 0x7301, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T311 10 Gigabit SFP+ Single Port Server Adapter", "T311"},
        {kVendor, 0x7302, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T311 10 Gigabit SFP+ Dual Port Server Adapter", "T311"},
        {kVendor, 0x7302, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T311 10 Gigabit SFP+ Single Port Server Adapter", "T311"},
        {kVendor, 0x7303, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T311 10 Gigabit SFP+ Dual Port Server Adapter", "T311"},
        {kVendor, 0x7303, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T311 10 Gigabit SFP+ Single Port Server Adapter", "T311"},
        {kVendor, 0x7304, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T311 10 Gigabit SFP+ Dual Port Server Adapter", "T311"},
        {kVendor, 0x7304, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T311 10 Gigabit SFP+ Single Port Server Adapter", "T311"},
        {kVendor, 0x7305, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T311 10 Gigabit SFP+ Dual Port Server Adapter", "T311"},
        {kVendor, 0x7305, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T311 10 Gigabit SFP+ Single Port Server Adapter", "T311"},
        {kVendor, 0x7306, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T311 10 Gigabit SFP+ Dual Port Server Adapter", "T311"},
        {kVendor, 0x7306, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T311 10 Gigabit SFP+ Single Port Server Adapter", "T311"},
        {kVendor, 0x7307, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T311 10 Gigabit 10GBASE-T Dual Port Server Adapter", "T311"},
        {kVendor, 0x7307, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T311 10 Gigabit 10GBASE-T Single Port Server Adapter", "T311"},
        {kVendor, 0x7308, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T311 10 Gigabit 10GBASE-T Dual Port Server Adapter", "T311"},
        {kVendor, 0x7308, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T311 10 Gigabit 10GBASE-T Single Port Server Adapter", "T311"},
        {kVendor, 0x7309, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T311 10 Gigabit CX4 Dual Port Server Adapter", "T311"},
        {kVendor, 0x7309, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T311 10 Gigabit CX4 Single Port Server Adapter", "T311"},
        {kVendor, 0x730A, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T311 10 Gigabit CX4 Dual Port Server Adapter", "T311"},
        {kVendor, 0x730A, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T311 10 Gigabit CX4 Single Port Server Adapter", "T311"},
        {kVendor, 0x730B, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T311 10 Gigabit Backplane Dual Port Server Adapter", "T311"},
        {kVendor, 0x730B, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T311 10 Gigabit Backplane Single Port Server Adapter", "T311"},
        {kVendor, 0x730C, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T311 10 Gigabit Backplane Dual Port Server Adapter", "T311"},
        {kVendor, 0x730C, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T311 10 Gigabit Backplane Single Port Server Adapter", "T311"},
        {kVendor, 0x7310, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit Backplane Dual Port Server Adapter", "T312"},
        {kVendor, 0x7310, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit Backplane Single Port Server Adapter", "T312"},
        {kVendor, 0x7311, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit Backplane Dual Port Server Adapter", "T312"},
        {kVendor, 0x7311, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit Backplane Single Port Server Adapter", "T312"},
        {kVendor, HWX_T312_SFP_DEVICE_ID, kVendor, HWX_MAKER_T312_SUBSYSTEM_ID, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit SFP+ Dual Port Server Adapter", "T312"},
        {kVendor, HWX_T312_SFP_DEVICE_ID, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit SFP+ Single Port Server Adapter", "T312"},
        {kVendor, 0x7313, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit Backplane Dual Port Server Adapter", "T312"},
        {kVendor, 0x7313, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit Backplane Single Port Server Adapter", "T312"},
        {kVendor, 0x7314, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit Backplane Dual Port Server Adapter", "T312"},
        {kVendor, 0x7314, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit Backplane Single Port Server Adapter", "T312"},
        {kVendor, 0x7315, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit Backplane Dual Port Server Adapter", "T312"},
        {kVendor, 0x7315, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit Backplane Single Port Server Adapter", "T312"},
        {kVendor, 0x7316, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit Backplane Dual Port Server Adapter", "T312"},
        {kVendor, 0x7316, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit Backplane Single Port Server Adapter", "T312"},
        {kVendor, 0x7317, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit Backplane Dual Port Server Adapter", "T312"},
        {kVendor, 0x7317, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit Backplane Single Port Server Adapter", "T312"},
        {kVendor, 0x7318, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit CX4 Dual Port Server Adapter", "T312"},
        {kVendor, 0x7318, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit CX4 Single Port Server Adapter", "T312"},
        {kVendor, 0x7319, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit 10GBASE-T Dual Port Server Adapter", "T312"},
        {kVendor, 0x7319, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit 10GBASE-T Single Port Server Adapter", "T312"},
        {kVendor, 0x731A, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit 10GBASE-T Dual Port Server Adapter", "T312"},
        {kVendor, 0x731A, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit 10GBASE-T Single Port Server Adapter", "T312"},
        {kVendor, 0x731B, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit SFP+ Dual Port Server Adapter", "T312"},
        {kVendor, 0x731B, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit SFP+ Single Port Server Adapter", "T312"},
        {kVendor, 0x731C, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit SFP+ Dual Port Server Adapter", "T312"},
        {kVendor, 0x731C, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit SFP+ Single Port Server Adapter", "T312"},
        {kVendor, 0x731D, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit SFP+ Dual Port Server Adapter", "T312"},
        {kVendor, 0x731D, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit SFP+ Single Port Server Adapter", "T312"},
        {kVendor, 0x731E, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit SFP+ Dual Port Server Adapter", "T312"},
        {kVendor, 0x731E, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit SFP+ Single Port Server Adapter", "T312"},
        {kVendor, 0x7320, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit SFP+ Dual Port Server Adapter", "T312"},
        {kVendor, 0x7320, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit SFP+ Single Port Server Adapter", "T312"},
        {kVendor, 0x7321, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit SFP+ LCO Dual Port Server Adapter", "T312"},
        {kVendor, 0x7321, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit SFP+ LCO Single Port Server Adapter", "T312"},
        {kVendor, 0x7322, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit QSFP+ Dual Port Server Adapter", "T312"},
        {kVendor, 0x7322, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit QSFP+ Single Port Server Adapter", "T312"},
        {kVendor, 0x7323, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit SFP+ Fixed Speed Dual Port Server Adapter", "T312"},
        {kVendor, 0x7323, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit SFP+ Fixed Speed Single Port Server Adapter", "T312"},
        {kVendor, 0x7340, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T314 10 Gigabit Dual Port Server Adapter", "T314"},
        {kVendor, 0x7340, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T314 10 Gigabit Single Port Server Adapter", "T314"},
        {kVendor, 0x7341, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T314 10 Gigabit Dual Port Server Adapter", "T314"},
        {kVendor, 0x7341, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T314 10 Gigabit Single Port Server Adapter", "T314"},
        {kVendor, 0x7342, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T314 10 Gigabit Dual Port Server Adapter", "T314"},
        {kVendor, 0x7342, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T314 10 Gigabit Single Port Server Adapter", "T314"},
        {kVendor, 0x7343, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T314 10 Gigabit Dual Port Server Adapter", "T314"},
        {kVendor, 0x7343, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T314 10 Gigabit Single Port Server Adapter", "T314"},
        {kVendor, 0x7344, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T314 10 Gigabit Dual Port Server Adapter", "T314"},
        {kVendor, 0x7344, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T314 10 Gigabit Single Port Server Adapter", "T314"},
        {kVendor, 0x7350, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T315 10 Gigabit Dual Port Server Adapter", "T315"},
        {kVendor, 0x7350, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T315 10 Gigabit Single Port Server Adapter", "T315"},
        {kVendor, 0x7351, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T315 10 Gigabit Dual Port Server Adapter", "T315"},
        {kVendor, 0x7351, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T315 10 Gigabit Single Port Server Adapter", "T315"},
        {kVendor, 0x7352, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T315 10 Gigabit Dual Port Server Adapter", "T315"},
        {kVendor, 0x7352, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T315 10 Gigabit Single Port Server Adapter", "T315"},
        {kVendor, 0x7353, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T315 10 Gigabit Dual Port Server Adapter", "T315"},
        {kVendor, 0x7353, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T315 10 Gigabit Single Port Server Adapter", "T315"},
        {kVendor, 0x7360, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T315EM-x 10 Gigabit Backplane Dual Port Server Adapter", "T315EM-x"},
        {kVendor, 0x7360, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T315EM-x 10 Gigabit Backplane Single Port Server Adapter", "T315EM-x"},
        {kVendor, 0x7361, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T315EM-x 10 Gigabit Backplane Dual Port Server Adapter", "T315EM-x"},
        {kVendor, 0x7361, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T315EM-x 10 Gigabit Backplane Single Port Server Adapter", "T315EM-x"},
        {kVendor, 0x7362, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T315EM-x 10 Gigabit Backplane Dual Port Server Adapter", "T315EM-x"},
        {kVendor, 0x7362, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T315EM-x 10 Gigabit Backplane Single Port Server Adapter", "T315EM-x"},
        {kVendor, 0x7363, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T315EM-x 10 Gigabit SFP+ Dual Port Server Adapter", "T315EM-x"},
        {kVendor, 0x7363, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T315EM-x 10 Gigabit SFP+ Single Port Server Adapter", "T315EM-x"},
        {kVendor, 0x7364, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T315EM-x 10 Gigabit 10GBASE-T Dual Port Server Adapter", "T315EM-x"},
        {kVendor, 0x7364, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T315EM-x 10 Gigabit 10GBASE-T Single Port Server Adapter", "T315EM-x"},
        {kVendor, 0x7365, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T315EM-x 10 Gigabit 10GBASE-T Dual Port Server Adapter", "T315EM-x"},
        {kVendor, 0x7365, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T315EM-x 10 Gigabit 10GBASE-T Single Port Server Adapter", "T315EM-x"},
        {kVendor, 0x7370, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T315EM-a 10 Gigabit Backplane Dual Port Server Adapter", "T315EM-a"},
        {kVendor, 0x7370, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T315EM-a 10 Gigabit Backplane Single Port Server Adapter", "T315EM-a"},
        {kVendor, 0x7371, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T315EM-a 10 Gigabit Backplane Dual Port Server Adapter", "T315EM-a"},
        {kVendor, 0x7371, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T315EM-a 10 Gigabit Backplane Single Port Server Adapter", "T315EM-a"},
        {kVendor, 0x7372, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T315EM-a 10 Gigabit SFP+ Dual Port Server Adapter", "T315EM-a"},
        {kVendor, 0x7372, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T315EM-a 10 Gigabit SFP+ Single Port Server Adapter", "T315EM-a"},
        {kVendor, 0x7373, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T315EM-a 10 Gigabit Backplane Dual Port Server Adapter", "T315EM-a"},
        {kVendor, 0x7373, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T315EM-a 10 Gigabit Backplane Single Port Server Adapter", "T315EM-a"},
        {kVendor, 0x7374, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T315EM-a 10 Gigabit Backplane Dual Port Server Adapter", "T315EM-a"},
        {kVendor, 0x7374, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T315EM-a 10 Gigabit Backplane Single Port Server Adapter", "T315EM-a"},
        {kVendor, 0x7375, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T315EM-a 10 Gigabit 10GBASE-T Dual Port Server Adapter", "T315EM-a"},
        {kVendor, 0x7375, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T315EM-a 10 Gigabit 10GBASE-T Single Port Server Adapter", "T315EM-a"},
        {kVendor, 0x7376, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T315EM-a 10 Gigabit SFP+ Dual Port Server Adapter", "T315EM-a"},
        {kVendor, 0x7376, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T315EM-a 10 Gigabit SFP+ Single Port Server Adapter", "T315EM-a"},
        {kVendor, 0x7377, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T315EM-a 10 Gigabit SFP+ Dual Port Server Adapter", "T315EM-a"},
        {kVendor, 0x7377, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T315EM-a 10 Gigabit SFP+ Single Port Server Adapter", "T315EM-a"},
        {kVendor, 0x7378, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T315EM-a 10 Gigabit SFP+ Dual Port Server Adapter", "T315EM-a"},
        {kVendor, 0x7378, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T315EM-a 10 Gigabit SFP+ Single Port Server Adapter", "T315EM-a"},
        {kVendor, 0x7379, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T315EM-a 10 Gigabit 10GBASE-T Dual Port Server Adapter", "T315EM-a"},
        {kVendor, 0x7379, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T315EM-a 10 Gigabit 10GBASE-T Single Port Server Adapter", "T315EM-a"},
        {kVendor, 0x737A, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T315EM-a 10 Gigabit 10GBASE-T Dual Port Server Adapter", "T315EM-a"},
        {kVendor, 0x737A, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T315EM-a 10 Gigabit 10GBASE-T Single Port Server Adapter", "T315EM-a"},
        {kVendor, 0x737B, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T315EM-a 10 Gigabit Dual Port Server Adapter", "T315EM-a"},
        {kVendor, 0x737B, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T315EM-a 10 Gigabit Single Port Server Adapter", "T315EM-a"},
        {kVendor, 0x737C, kVendor, 0x0001, kAnyRevision, 0, 0,
         "Varek(R) T315EM-a 10 Gigabit Dual Port Server Adapter", "T315EM-a"},
        {kVendor, 0x737C, kVendor, 0x0002, kAnyRevision, 0, 0,
         "Varek(R) T315EM-a 10 Gigabit Single Port Server Adapter", "T315EM-a"},
        // The card firm's other mezzanine cards on the T312.
        {kVendor, 0x7310, HWX_CARD_SUBSYSTEM_VENDOR_ID, 0x0D00, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit Backplane Mezzanine Card", "T312"},
        {kVendor, 0x7311, HWX_CARD_SUBSYSTEM_VENDOR_ID, 0x0D01, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit Backplane Mezzanine Card", "T312"},
        {kVendor, 0x7313, HWX_CARD_SUBSYSTEM_VENDOR_ID, 0x0D02, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit Backplane Mezzanine Card", "T312"},
        {kVendor, 0x7314, HWX_CARD_SUBSYSTEM_VENDOR_ID, 0x0D03, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit Backplane Mezzanine Card", "T312"},
        {kVendor, 0x7315, HWX_CARD_SUBSYSTEM_VENDOR_ID, 0x0D04, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit Backplane Mezzanine Card", "T312"},
        {kVendor, 0x7316, HWX_CARD_SUBSYSTEM_VENDOR_ID, 0x0D05, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit Backplane Mezzanine Card", "T312"},
        {kVendor, 0x7317, HWX_CARD_SUBSYSTEM_VENDOR_ID, 0x0D06, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit Backplane Mezzanine Card", "T312"},
        {kVendor, 0x7318, HWX_CARD_SUBSYSTEM_VENDOR_ID, 0x0D07, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit CX4 Mezzanine Card", "T312"},
        {kVendor, 0x7319, HWX_CARD_SUBSYSTEM_VENDOR_ID, 0x0D08, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit 10GBASE-T Mezzanine Card", "T312"},
        {kVendor, 0x731A, HWX_CARD_SUBSYSTEM_VENDOR_ID, 0x0D09, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit 10GBASE-T Mezzanine Card", "T312"},
        {kVendor, 0x731B, HWX_CARD_SUBSYSTEM_VENDOR_ID, 0x0D0A, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit SFP+ Mezzanine Card", "T312"},
        {kVendor, 0x731C, HWX_CARD_SUBSYSTEM_VENDOR_ID, 0x0D0B, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit SFP+ Mezzanine Card", "T312"},
        {kVendor, 0x731D, HWX_CARD_SUBSYSTEM_VENDOR_ID, 0x0D0C, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit SFP+ Mezzanine Card", "T312"},
        {kVendor, 0x731E, HWX_CARD_SUBSYSTEM_VENDOR_ID, 0x0D0D, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit SFP+ Mezzanine Card", "T312"},
        {kVendor, 0x7320, HWX_CARD_SUBSYSTEM_VENDOR_ID, 0x0D0E, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit SFP+ Mezzanine Card", "T312"},
        {kVendor, 0x7321, HWX_CARD_SUBSYSTEM_VENDOR_ID, 0x0D0F, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit SFP+ LCO Mezzanine Card", "T312"},
        // Any other board of a device.
        {kVendor, 0x7301, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T311 10 Gigabit SFP+ Network Connection", "T311"},
        {kVendor, 0x7302, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T311 10 Gigabit SFP+ Network Connection", "T311"},
        {kVendor, 0x7303, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T311 10 Gigabit SFP+ Network Connection", "T311"},
        {kVendor, 0x7304, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T311 10 Gigabit SFP+ Network Connection", "T311"},
        {kVendor, 0x7305, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T311 10 Gigabit SFP+ Network Connection", "T311"},
        {kVendor, 0x7306, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T311 10 Gigabit SFP+ Network Connection", "T311"},
        {kVendor, 0x7307, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T311 10 Gigabit 10GBASE-T Network Connection", "T311"},
        {kVendor, 0x7308, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T311 10 Gigabit 10GBASE-T Network Connection", "T311"},
        {kVendor, 0x7309, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T311 10 Gigabit CX4 Network Connection", "T311"},
        {kVendor, 0x730A, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T311 10 Gigabit CX4 Network Connection", "T311"},
        {kVendor, 0x730B, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T311 10 Gigabit Backplane Network Connection", "T311"},
        {kVendor, 0x730C, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T311 10 Gigabit Backplane Network Connection", "T311"},
        {kVendor, 0x7310, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit Backplane Network Connection", "T312"},
        {kVendor, 0x7311, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit Backplane Network Connection", "T312"},
        {kVendor, HWX_T312_SFP_DEVICE_ID, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit SFP+ Network Connection", "T312"},
        {kVendor, 0x7313, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit Backplane Network Connection", "T312"},
        {kVendor, 0x7314, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit Backplane Network Connection", "T312"},
        {kVendor, 0x7315, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit Backplane Network Connection", "T312"},
        {kVendor, 0x7316, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit Backplane Network Connection", "T312"},
        {kVendor, 0x7317, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit Backplane Network Connection", "T312"},
        {kVendor, 0x7318, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit CX4 Network Connection", "T312"},
        {kVendor, 0x7319, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit 10GBASE-T Network Connection", "T312"},
        {kVendor, 0x731A, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit 10GBASE-T Network Connection", "T312"},
        {kVendor, 0x731B, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit SFP+ Network Connection", "T312"},
        {kVendor, 0x731C, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit SFP+ Network Connection", "T312"},
        {kVendor, 0x731D, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit SFP+ Network Connection", "T312"},
        {kVendor, 0x731E, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit SFP+ Network Connection", "T312"},
        {kVendor, 0x7320, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit SFP+ Network Connection", "T312"},
        {kVendor, 0x7321, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit SFP+ LCO Network Connection", "T312"},
        {kVendor, 0x7322, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit QSFP+ Network Connection", "T312"},
        {kVendor, 0x7323, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit SFP+ Fixed Speed Network Connection", "T312"},
        {kVendor, 0x7330, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit Virtual Function", "T312"},
        {kVendor, 0x7331, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T312 10 Gigabit Virtual Function", "T312"},
        {kVendor, 0x7340, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T314 10 Gigabit Network Connection", "T314"},
        {kVendor, 0x7341, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T314 10 Gigabit Network Connection", "T314"},
        {kVendor, 0x7342, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T314 10 Gigabit Network Connection", "T314"},
        {kVendor, 0x7343, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T314 10 Gigabit Network Connection", "T314"},
        {kVendor, 0x7344, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T314 10 Gigabit Network Connection", "T314"},
        {kVendor, 0x7348, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T314 10 Gigabit Virtual Function", "T314"},
        {kVendor, 0x7349, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T314 10 Gigabit Virtual Function", "T314"},
        {kVendor, 0x7350, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T315 10 Gigabit Network Connection", "T315"},
        {kVendor, 0x7351, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T315 10 Gigabit Network Connection", "T315"},
        {kVendor, 0x7352, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T315 10 Gigabit Network Connection", "T315"},
        {kVendor, 0x7353, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T315 10 Gigabit Network Connection", "T315"},
        {kVendor, 0x7358, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T315 10 Gigabit Virtual Function", "T315"},
        {kVendor, 0x7359, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T315 10 Gigabit Virtual Function", "T315"},
        {kVendor, 0x7360, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T315EM-x 10 Gigabit Backplane Network Connection", "T315EM-x"},
        {kVendor, 0x7361, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T315EM-x 10 Gigabit Backplane Network Connection", "T315EM-x"},
        {kVendor, 0x7362, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T315EM-x 10 Gigabit Backplane Network Connection", "T315EM-x"},
        {kVendor, 0x7363, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T315EM-x 10 Gigabit SFP+ Network Connection", "T315EM-x"},
        {kVendor, 0x7364, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T315EM-x 10 Gigabit 10GBASE-T Network Connection", "T315EM-x"},
        {kVendor, 0x7365, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T315EM-x 10 Gigabit 10GBASE-T Network Connection", "T315EM-x"},
        {kVendor, 0x7368, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T315EM-x 10 Gigabit Virtual Function", "T315EM-x"},
        {kVendor, 0x7369, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T315EM-x 10 Gigabit Virtual Function", "T315EM-x"},
        {kVendor, 0x7370, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T315EM-a 10 Gigabit Backplane Network Connection", "T315EM-a"},
        {kVendor, 0x7371, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T315EM-a 10 Gigabit Backplane Network Connection", "T315EM-a"},
        {kVendor, 0x7372, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T315EM-a 10 Gigabit SFP+ Network Connection", "T315EM-a"},
        {kVendor, 0x7373, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T315EM-a 10 Gigabit Backplane Network Connection", "T315EM-a"},
        {kVendor, 0x7374, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T315EM-a 10 Gigabit Backplane Network Connection", "T315EM-a"},
        {kVendor, 0x7375, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T315EM-a 10 Gigabit 10GBASE-T Network Connection", "T315EM-a"},
        {kVendor, 0x7376, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T315EM-a 10 Gigabit SFP+ Network Connection", "T315EM-a"},
        {kVendor, 0x7377, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T315EM-a 10 Gigabit SFP+ Network Connection", "T315EM-a"},
        {kVendor, 0x7378, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T315EM-a 10 Gigabit SFP+ Network Connection", "T315EM-a"},
        {kVendor, 0x7379, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T315EM-a 10 Gigabit 10GBASE-T Network Connection", "T315EM-a"},
        {kVendor, 0x737A, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T315EM-a 10 Gigabit 10GBASE-T Network Connection", "T315EM-a"},
        {kVendor, 0x737B, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T315EM-a 10 Gigabit Network Connection", "T315EM-a"},
        {kVendor, 0x737C, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T315EM-a 10 Gigabit Network Connection", "T315EM-a"},
        {kVendor, 0x7380, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T315EM-a 10 Gigabit Virtual Function", "T315EM-a"},
        {kVendor, 0x7381, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) T315EM-a 10 Gigabit Virtual Function", "T315EM-a"},
        // The default row.
        {0xFFFF, 0xFFFF, kAnySubsystem, kAnySubsystem, kAnyRevision, 0, 0,
         "Varek(R) 10 Gigabit Network Connection", ""},

    }};

// ---------------------------------------------------------------------------
// Entry points.

BOOLEAN HwxIsActiveModule3() { return TRUE; }

// Returns the same constant that Global_HwxModuleEntry3 is built with. Keep both uses on
// kValidityCode: if one were changed alone, the code the module reports and the code the registry
// holds for it would no longer agree.
UINT32 HwxGetValidityCodeModule3() { return kValidityCode; }

// This does no work and reports success, so a caller going through the modules can carry on. No
// device is added or looked up here; details of a virtual device are fetched one location at a
// time through HwxModuleGetDeviceInformationModule3.
HWX_STATUS HwxModuleScanForVirtualDevicesModule3() { return HWX_STATUS_SUCCESS; }

// Decides by device ID alone: it fetches the device's record and looks for its ID in
// MODULE3_ANVM_DEVICE_IDS. Vendor, subsystem and revision play no part, and neither does
// HwxIsSupportedDeviceModule3, so the answer is about the ID and does not show that the module can
// drive the device. FALSE covers a null location and a failed lookup as well as an ID that is not
// listed.
BOOLEAN HwxIsAnvmSupportedByAdapterFamilyModule3(const HWX_DEVICE_LOCATION* location) {
  // Has to come before the lookup below, which takes the location by value and so dereferences
  // this pointer.
  if (location == nullptr) return FALSE;
  // Value-initialised, so the fields start at zero and nothing indeterminate can be compared with
  // the list.
  HWX_DEVICE device{};
  // Without a record there is no ID to compare. The failure is folded into FALSE, so a caller that
  // needs the reason has to ask HwxGetDeviceInformation itself.
  if (HwxGetDeviceInformation(*location, &device) != HWX_STATUS_SUCCESS) return FALSE;
  // A plain walk that stops at the first match, so the order of the list does not matter and a
  // repeated ID does no harm. Supporting another device takes only a new entry in the list.
  for (const UINT16 id : MODULE3_ANVM_DEVICE_IDS)
    if (device.DeviceId == id) return TRUE;
  // Reached when the whole list has been walked without a match, which would also be the outcome
  // for an empty list.
  return FALSE;
}

// Serves virtual functions only: the request goes straight to the virtual-device lookup and there
// is no path here for a physical adapter. The location comes by value, so it cannot be null, while
// device is handed on unchecked.
HWX_STATUS HwxModuleGetDeviceInformationModule3(HWX_DEVICE_LOCATION location, HWX_DEVICE* device) {
  // The status is passed back unchanged, so what a caller sees for a location that is no virtual
  // device is decided by the callee.
  return _HwxMerxGetVirtualDeviceInformation(location, device);
}

// Finds a name from IDs the caller already has, without reaching for the device. It uses the same
// table as HwxGetDeviceBrandingStringModule3, so the two draw on the same names. Unlike that
// method it does not first test whether the module supports the device; a caller who needs that
// test can pass the same record to _HwxIsSupportedDeviceModule3FromVendorInfo.
HWX_STATUS _HwxGetDeviceBrandingStringModule3FromVendorInfo(
    const HWX_ADAPTER_VENDOR_INFO* vendorInfo, CHAR* buffer, UINT32* length) {
  // The order of the table's rows matters here. IDs of 0x7301 with the maker's subsystem 0x0002
  // meet the single-port row before the row for any board of 0x7301. An ID of 0x7330 has only an
  // any-board row, which names a virtual function. An ID with no row at all ends at the default
  // row, whose short name is empty. Buffer and length go through untouched, so their rules are
  // those of the table lookup.
  return _HwxGetDeviceBrandingStringFromVendorInfoTable(vendorInfo, buffer, length,
                                                        Global_Module3AdapterLookupTable);
}

// Reads the function's PCI identity and lets _HwxMerxGetMacTypeFromPci turn it into a MAC type.
// The result is set to 0 before anything can fail, so after an error the caller finds 0 and not an
// old value. macType itself must therefore be a valid pointer, even in a call whose location is
// null.
HWX_STATUS _HwxGetMacTypeFromPciModule3(const HWX_DEVICE_LOCATION* location,
                                        HWX_MAC_TYPE* macType) {
  *macType = 0;
  // This is checked ahead of the allocation, so a null location has a status of its own and is not
  // mistaken for a device that could not be read.
  if (location == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The record lives on the heap and belongs to this local owner, so each return below releases it
  // without a separate free.
  HeapRecord<PCI_DEVICE> pci = AllocateRecord<PCI_DEVICE>();
  // A failed allocation is reported with the PCI slot status, so that code does not prove that the
  // location was wrong.
  if (pci == nullptr) return HWX_STATUS_INVALID_PCI_SLOT;
  // The record is filled as raw dwords: 16 of 4 bytes each make 64 bytes, the size of the standard
  // PCI configuration header. PCI_DEVICE must be at least that large and laid out like the header,
  // or the read would run past the record or put IDs in the wrong fields. The count cannot be cut
  // much, as the subsystem IDs sit at offset 0x2C, which is dword 11.
  const HWX_STATUS status =
      HwxGetPciDeviceInformation(*location, reinterpret_cast<UINT32*>(pci.get()), kIdentityDwords);
  // The type is worked out only from a complete read. After a failure the record may hold no
  // usable IDs, so the 0 stored at the start is left in place.
  if (status == HWX_STATUS_SUCCESS) *macType = _HwxMerxGetMacTypeFromPci(pci.get());
  // The read's own status is returned, which lets a caller tell a device that could not be reached
  // from one whose type came out as 0.
  return status;
}

// Answers the support question from IDs alone, for callers who hold a vendor record and no
// location. It builds a PCI record by hand and gives it to _HwxIsVorMerxDevice, the same test that
// HwxIsSupportedDeviceModule3 ends with, so both methods follow one rule. vendorInfo is read
// without a check and must not be null.
BOOLEAN _HwxIsSupportedDeviceModule3FromVendorInfo(const HWX_ADAPTER_VENDOR_INFO* vendorInfo) {
  // A full PCI record is needed because the shared test takes one, although only five of its
  // fields are filled in here.
  HeapRecord<PCI_DEVICE> pci = AllocateRecord<PCI_DEVICE>();
  // Running out of memory also gives FALSE, so this answer can mean that the question could not be
  // settled, and not only that the device is foreign.
  if (pci == nullptr) return FALSE;
  // These five assignments carry over the whole identity: vendor, device, revision and the two
  // subsystem IDs. The names differ between the two records: SubVendor becomes SubsystemVendorId
  // and SubDevice becomes SubsystemId. If the test comes to depend on another header field, that
  // field has to be filled here too, or the two support methods will start to disagree.
  pci->VendorId = vendorInfo->Vendor;
  pci->DeviceId = vendorInfo->Device;
  pci->RevisionId = vendorInfo->Revision;
  pci->SubsystemVendorId = vendorInfo->SubVendor;
  pci->SubsystemId = vendorInfo->SubDevice;
  // The test sees only a pointer to the record, which is released as soon as this method returns.
  return _HwxIsVorMerxDevice(pci.get());
}

// Turns a location into a PCI identity and then tests that identity. There are three ways to get
// it: a virtual function's is built from its device record, another device known by a library
// location has it copied from its device record, and a plain PCI location has its header read. The
// branding and initialisation entry points both call this first, so a change here alters which
// devices they accept.
BOOLEAN HwxIsSupportedDeviceModule3(const HWX_DEVICE_LOCATION* location) {
  // Both records are allocated before any check, although a plain PCI location never uses this
  // one. The owners release them on each return, including the early one.
  HeapRecord<HWX_DEVICE> device = AllocateRecord<HWX_DEVICE>();
  HeapRecord<PCI_DEVICE> pci = AllocateRecord<PCI_DEVICE>();
  // One test covers a bad argument and both allocations. It has to stand before the branches,
  // since each of them dereferences the location and at least one of the records. A caller cannot
  // tell a null location, a lack of memory and an unsupported device apart, as all three give
  // FALSE.
  if (location == nullptr || device == nullptr || pci == nullptr) return FALSE;
  // The kind of location decides where the identity comes from. A library location is resolved
  // through HwxGetDeviceInformation, and only after that succeeds is it asked whether the device
  // is virtual, because both inner branches read the device record.
  if (HwxIsDeviceLocationAHwxDeviceLocation(location)) {
    // A virtual function's identity is its record's: it has no header.
    if (HwxGetDeviceInformation(*location, device.get()) != HWX_STATUS_SUCCESS) {
      // Not a device: the record stays zero.
    } else if (_HwxMerxVirtIsVirtualDevice(location)) {
      *pci = _HwxPciIdentityOf(*device);
    } else {
      // Here the device is not a virtual function, so the helper is given the device record and
      // fills in the PCI record from it. The virtual branch assigns the whole PCI record instead.
      _HwxGetPciDeviceFromHwxDevice(device.get(), pci.get());
    }
  } else {
    // A plain PCI location needs no device record: its header goes straight into the PCI record,
    // with the same 16-dword read and the same demands on the layout of PCI_DEVICE as in
    // _HwxGetMacTypeFromPciModule3.
    HwxGetPciDeviceInformation(*location, reinterpret_cast<UINT32*>(pci.get()), kIdentityDwords);
  }
  // All the branches meet here, so one test judges physical, virtual and plain PCI identities
  // alike. A location that could not be resolved brings a zero record to the same test and has no
  // exit of its own.
  return _HwxIsVorMerxDevice(pci.get());
}

// Names the device at a location in two steps: it makes sure the device belongs to this module,
// then searches the module's table. When the first step says no, buffer and length are left as the
// caller passed them.
HWX_STATUS HwxGetDeviceBrandingStringModule3(const HWX_DEVICE_LOCATION* location, CHAR* buffer,
                                             UINT32* length) {
  // This check must come before the table search. The table ends in a default row, so without the
  // check a device of another family could be given the general 10 Gigabit name instead of being
  // turned down. A null location ends here too, because the support test answers FALSE for it.
  if (!HwxIsSupportedDeviceModule3(location)) return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
  // The search starts from the location this time, but the table is the one used for vendor
  // records. A name added or corrected there therefore reaches both ways of asking.
  return _HwxGetDeviceBrandingStringFromModuleTable(location, buffer, length,
                                                    Global_Module3AdapterLookupTable);
}

// Checks that the device is this module's, then hands it to one of two initialisers, for a virtual
// function or for a physical adapter. This method opens nothing and does not write to handle; what
// the caller finds there after a success comes from the initialiser that ran. The device record
// and the flags are passed along without being looked at.
HWX_STATUS HwxInitializeAdapterModule3(HWX_DEVICE_LOCATION location, const HWX_DEVICE* device,
                                       HWX_ADAPTER_HANDLE* handle, UINT32 initFlags) {
  // The location is a by-value parameter, so its address is never null and the null case of the
  // support test cannot arise. FALSE can still come from a failed allocation inside that test, and
  // it is then reported as an unsupported device. Since nothing has been set up yet, there is
  // nothing to undo on this return.
  if (!HwxIsSupportedDeviceModule3(&location)) return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
  // Asked after the support test, so only accepted devices are sorted. The virtual case has to
  // leave here: a virtual function has its own queue registers and reaches shared ones through its
  // parent, which the physical adapter's initialiser is not given any sign of.
  if (_HwxMerxVirtIsVirtualDevice(&location))
    return _HwxMerxVirtInitializeAdapter(location, device, handle, initFlags);
  // Any supported device that is not virtual comes here, whether its location was a library one or
  // a plain PCI one. Both initialisers take the same four arguments and their status is returned
  // unchanged, so a caller need not know which of them ran.
  return _HwxMerxInitializeAdapter(location, device, handle, initFlags);
}

// The module's entry in the registry; the registry asks it about the
// alternate NVM interface second.
extern const HWX_MODULE_ENTRY Global_HwxModuleEntry3 = {HWX_MODULE_ROW(3), kValidityCode, 1};
