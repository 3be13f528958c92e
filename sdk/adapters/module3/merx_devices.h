// The 10G family's device-ID list: every PCI device ID of the family (all
// under the maker's vendor ID) with its shared MAC type, the media it stands
// for where a generation decides the media by device ID, and the per-device
// flags that single out entries elsewhere in the shared code.
#pragma once

#include <array>

#include "hwx/hwxids.h"
#include "module3/merx_type.h"

// Per-device flags.
enum merx_device_flags : UINT32 {
  // Flow-control auto-negotiation is supported on copper media.
  MERX_DEVICE_COPPER_FC_AUTONEG = 0x1,
  // Fixed fibre: no flow-control auto-negotiation.
  MERX_DEVICE_FIXED_FIBER_NO_FC_AUTONEG = 0x2,
  // A link-down speed field means 10 Mb/s.
  MERX_DEVICE_LINK_DOWN_SPEED_10M = 0x4,
  // The port instance comes from NVM word 0x45.
  MERX_DEVICE_INSTANCE_FROM_NVM = 0x8,
  // The copper PHY's over-temperature state is checked.
  MERX_DEVICE_COPPER_OVERTEMP_CHECK = 0x10,
  // Direct-attach modules have no initialisation sequence.
  MERX_DEVICE_NO_DA_INIT_SEQUENCE = 0x20,
  // The port's 1G copper PHY sits inside the chip and runs under firmware.
  MERX_DEVICE_INTERNAL_1G_COPPER_PHY = 0x40,
  // An external PHY with its firmware in a flash behind it.
  MERX_DEVICE_EXTERNAL_PHY_FLASH = 0x80,
  // An external PHY with its firmware in an EEPROM behind it.
  MERX_DEVICE_EXTERNAL_PHY_EEPROM = 0x100,
  // T311 fixed optics: the physical layer is the board's, not the link
  // mode's: 10GBASE-SR, 10GBASE-LR or SFP+ direct attach.
  MERX_DEVICE_PHY_LAYER_SR = 0x200,
  MERX_DEVICE_PHY_LAYER_LR = 0x400,
  MERX_DEVICE_PHY_LAYER_DA = 0x800,
  // A reported link up is confirmed from the copper PHY's auto-negotiation
  // status.
  MERX_DEVICE_VALIDATE_LINK = 0x1000,
  // The SFP+ port whose fibre external loopback is set in the analog core.
  MERX_DEVICE_SFP_EXTERNAL_LOOPBACK = 0x2000,
  // The XAUI port: external loopback needs nothing of the port.
  MERX_DEVICE_XAUI = 0x4000,
  // The quad-port board: its LED control keeps the blink mode in bits 15..8.
  MERX_DEVICE_QUAD_PORT = 0x8000,
  // The generation's FPGA board (T314, T315).
  MERX_DEVICE_FPGA = 0x10000,
  // A T315 copper board whose LEDs sit in the PHY.
  MERX_DEVICE_PHY_LEDS = 0x20000,
};

struct merx_device {
  UINT16 device_id;
  merx_mac_type mac_type;
  // merx_media_type_unknown where the generation does not key the media on
  // the device ID, and for the boards that have no media of their own.
  merx_media_type media;
  UINT32 flags;
};

constexpr UINT32 MERX_DEVICE_COUNT = 72;

inline constexpr std::array<merx_device, MERX_DEVICE_COUNT> merx_device_list = [] {
  constexpr merx_media_type kBackplane = merx_media_type_backplane;
  constexpr merx_media_type kFiber = merx_media_type_fiber;
  constexpr merx_media_type kCopper = merx_media_type_copper;
  constexpr merx_media_type kCx4 = merx_media_type_cx4;
  constexpr merx_media_type kNone = merx_media_type_unknown;
  constexpr UINT32 kCopperFc = MERX_DEVICE_COPPER_FC_AUTONEG;
  constexpr UINT32 kFixedFiber = MERX_DEVICE_FIXED_FIBER_NO_FC_AUTONEG;
  constexpr UINT32 kDown10M = MERX_DEVICE_LINK_DOWN_SPEED_10M;
  constexpr UINT32 kInternal1G = MERX_DEVICE_INTERNAL_1G_COPPER_PHY;
  constexpr UINT32 kPhyFlash = MERX_DEVICE_EXTERNAL_PHY_FLASH;
  constexpr UINT32 kPhyEeprom = MERX_DEVICE_EXTERNAL_PHY_EEPROM;
  constexpr UINT32 kLayerSr = MERX_DEVICE_PHY_LAYER_SR;
  return std::array<merx_device, MERX_DEVICE_COUNT>{{
      // T311
      {0x7301, merx_mac_T311EB, kFiber, kLayerSr},
      {0x7302, merx_mac_T311EB, kFiber, kLayerSr},
      {0x7303, merx_mac_T311EB, kFiber, MERX_DEVICE_NO_DA_INIT_SEQUENCE},
      {0x7304, merx_mac_T311EB, kFiber, kLayerSr},
      {0x7305, merx_mac_T311EB, kFiber, MERX_DEVICE_PHY_LAYER_LR},
      {0x7306, merx_mac_T311EB, kFiber, MERX_DEVICE_PHY_LAYER_DA},
      {0x7307, merx_mac_T311EB, kCopper, 0},
      {0x7308, merx_mac_T311EB, kCopper, MERX_DEVICE_VALIDATE_LINK},
      {0x7309, merx_mac_T311EB, kCx4, 0},
      {0x730A, merx_mac_T311EB, kCx4, 0},
      {0x730B, merx_mac_T311EB, kBackplane, 0},
      {0x730C, merx_mac_T311EB, kBackplane, 0},
      // T312
      {HWX_T312_BACKPLANE_DEVICE_ID, merx_mac_T312EB, kBackplane, 0},
      {0x7311, merx_mac_T312EB, kBackplane, MERX_DEVICE_XAUI},
      {HWX_T312_SFP_DEVICE_ID, merx_mac_T312EB, kFiber, MERX_DEVICE_SFP_EXTERNAL_LOOPBACK},
      {0x7313, merx_mac_T312EB, kBackplane, 0},
      {0x7314, merx_mac_T312EB, kBackplane, 0},
      {0x7315, merx_mac_T312EB, kBackplane, 0},
      {0x7316, merx_mac_T312EB, kBackplane, 0},
      {0x7317, merx_mac_T312EB, kBackplane, 0},
      {HWX_T312_CX4_DEVICE_ID, merx_mac_T312EB, kCx4, 0},
      {HWX_T312_COPPER_DEVICE_ID, merx_mac_T312EB, kCopper,
       kCopperFc | MERX_DEVICE_COPPER_OVERTEMP_CHECK},
      {0x731A, merx_mac_T312EB, kCopper, kCopperFc},
      {0x731B, merx_mac_T312EB, kFiber, 0},
      {0x731C, merx_mac_T312EB, kFiber, 0},
      {0x731D, merx_mac_T312EB, kFiber, 0},
      {0x731E, merx_mac_T312EB, kFiber, 0},
      {HWX_T312_FPGA_DEVICE_ID, merx_mac_T312EB, kFiber, 0},
      {0x7320, merx_mac_T312EB, kFiber, MERX_DEVICE_QUAD_PORT},
      {HWX_T312_LCO_DEVICE_ID, merx_mac_T312EB, merx_media_type_fiber_lco, 0},
      {HWX_T312_QSFP_DEVICE_ID, merx_mac_T312EB, merx_media_type_fiber_qsfp, 0},
      {HWX_T312_FIXED_FIBER_DEVICE_ID, merx_mac_T312EB, merx_media_type_fiber_fixed, 0},
      {0x7330, merx_mac_T312_vf, kNone, 0},
      {0x7331, merx_mac_T312_vf, kNone, 0},
      // T314
      {0x7340, merx_mac_T314, kNone, kCopperFc},
      {0x7341, merx_mac_T314, kNone, kCopperFc},
      {0x7342, merx_mac_T314, kNone, kCopperFc},
      {0x7343, merx_mac_T314, kNone, 0},
      {0x7344, merx_mac_T314, kNone, MERX_DEVICE_FPGA},
      {0x7348, merx_mac_T314_vf, kNone, 0},
      {0x7349, merx_mac_T314_vf, kNone, 0},
      // T315
      {0x7350, merx_mac_T315, kNone, kCopperFc | MERX_DEVICE_PHY_LEDS},
      {0x7351, merx_mac_T315, kNone, kCopperFc | MERX_DEVICE_PHY_LEDS},
      {0x7352, merx_mac_T315, kNone, 0},
      {0x7353, merx_mac_T315, kNone, MERX_DEVICE_FPGA},
      {0x7358, merx_mac_T315_vf, kNone, 0},
      {0x7359, merx_mac_T315_vf, kNone, 0},
      // T315EM_x: backplane KR, KX4, KR 2; SFP; 10G and 1G copper; FPGA board
      {0x7360, merx_mac_T315EM_x, kBackplane, 0},
      {0x7361, merx_mac_T315EM_x, kBackplane, 0},
      {0x7362, merx_mac_T315EM_x, kBackplane, 0},
      {0x7363, merx_mac_T315EM_x, kFiber, kPhyEeprom},
      {0x7364, merx_mac_T315EM_x, kCopper, kCopperFc | kPhyFlash},
      {0x7365, merx_mac_T315EM_x, kCopper, kCopperFc},
      {0x7366, merx_mac_T315EM_x, kNone, MERX_DEVICE_FPGA},
      {0x7368, merx_mac_T315EM_x_vf, kNone, 0},
      {0x7369, merx_mac_T315EM_x_vf, kNone, 0},
      // T315EM_a: backplane KR, KR 1G; SFP; SGMII 1 and 2; 10G copper; fibre 1
      // and 2; SFP 2; firmware PHY 1 and 2; two plain IDs; FPGA board
      {0x7370, merx_mac_T315EM_a, kBackplane, MERX_DEVICE_INSTANCE_FROM_NVM},
      {0x7371, merx_mac_T315EM_a, kBackplane, 0},
      {0x7372, merx_mac_T315EM_a, kFiber, kFixedFiber},
      {0x7373, merx_mac_T315EM_a, kBackplane, 0},
      {0x7374, merx_mac_T315EM_a, kBackplane, 0},
      {0x7375, merx_mac_T315EM_a, kCopper, kCopperFc | kPhyFlash},
      {0x7376, merx_mac_T315EM_a, kFiber, kFixedFiber},
      {0x7377, merx_mac_T315EM_a, kFiber, kFixedFiber},
      {0x7378, merx_mac_T315EM_a, kFiber, kFixedFiber | kPhyEeprom},
      {0x7379, merx_mac_T315EM_a, kCopper, kCopperFc | kDown10M | kInternal1G},
      {0x737A, merx_mac_T315EM_a, kCopper, kCopperFc | kDown10M | kInternal1G},
      {0x737B, merx_mac_T315EM_a, kNone, 0},
      {0x737C, merx_mac_T315EM_a, kNone, 0},
      {0x737D, merx_mac_T315EM_a, kNone, MERX_DEVICE_FPGA},
      {0x7380, merx_mac_T315EM_a_vf, kNone, 0},
      {0x7381, merx_mac_T315EM_a_vf, kNone, 0},
  }};
}();

// The list's entry for a device ID; nullptr when the family has no such ID.
constexpr const merx_device* merx_find_device(UINT16 device_id) {
  for (const merx_device& device : merx_device_list)
    if (device.device_id == device_id) return &device;
  return nullptr;
}

// The shared MAC type of a device ID; merx_mac_unknown for an ID outside the
// family.
constexpr merx_mac_type merx_device_mac_type(UINT16 device_id) {
  const merx_device* device = merx_find_device(device_id);
  return device != nullptr ? device->mac_type : merx_mac_unknown;
}

// The media a device ID stands for; merx_media_type_unknown where it stands
// for none.
constexpr merx_media_type merx_device_media(UINT16 device_id) {
  const merx_device* device = merx_find_device(device_id);
  return device != nullptr ? device->media : merx_media_type_unknown;
}

// Whether the device ID carries every bit of flag.
constexpr bool merx_device_has_flag(UINT16 device_id, merx_device_flags flag) {
  const merx_device* device = merx_find_device(device_id);
  return device != nullptr && (device->flags & flag) == flag;
}
