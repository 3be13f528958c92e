// The 1G family's device-ID list: every PCI device ID of the family (all
// under the maker's vendor ID) with its shared MAC type, the media of the
// fiber and SerDes boards, and the per-device flags that single out entries
// elsewhere in the shared code.
#pragma once

#include <algorithm>
#include <array>

#include "module0/gorv_type.h"

// Per-device flags.
enum gorv_device_flags : UINT32 {
  // CTRL_EXT bit 17 is set when the MAC is initialised.
  GORV_DEVICE_CTRL_EXT_BIT17 = 0x1,
  // An FPGA board of its generation.
  GORV_DEVICE_FPGA = 0x2,
  // A chipset part whose LAN is enabled by bit 0 of register 0x0028.
  GORV_DEVICE_LAN_ENABLE_0028 = 0x4,
  // A chipset part whose PHY needs tuning.
  GORV_DEVICE_PHY_TUNING = 0x8,
  // A low-power chipset part.
  GORV_DEVICE_LOW_POWER = 0x10,
  // The SGMII part whose reset skips the flush.
  GORV_DEVICE_SGMII_RESET_NO_FLUSH = 0x20,
  // A board with one transmit and one receive queue.
  GORV_DEVICE_SINGLE_QUEUE = 0x40,
  // A virtual function of a server port.
  GORV_DEVICE_VIRTUAL_FUNCTION = 0x80,
  // A board whose transmit and receive unit switches clear bit 12 of
  // register 0x02814.
  GORV_DEVICE_CLEAR_2814_BIT12 = 0x100,
  // The t125 backplane board that links at 1000BASE-KX only.
  GORV_DEVICE_BACKPLANE_KX = 0x200,
  // The t125 backplane board that may link at 2.5G.
  GORV_DEVICE_BACKPLANE_2500 = 0x400,
  // The FPGA board whose PHY loopback stays PHY loopback.
  GORV_DEVICE_FPGA_PHY_LOOPBACK = 0x800,
  // The FPGA board that loops externally at 100 Mb/s (other FPGA boards at
  // 10 Mb/s).
  GORV_DEVICE_FPGA_EXTERNAL_100 = 0x1000,
  // The T126 whose flash is blank: written whole, without modules.
  GORV_DEVICE_BLANK_FLASH = 0x2000,
  // The board whose parts carry the manageability engine that the
  // manageability tests need.
  GORV_DEVICE_MANAGEABILITY = 0x4000,
  // The T121 board whose Tripgate block is always there for diagnostics:
  // the Tripgate tests switch it on themselves and give it a second after
  // each step.
  GORV_DEVICE_TRIPGATE_FORCED = 0x8000,
};

// The copper board whose 1000 Mb/s external loopback is a plain link reset
// advertising 1000 full.
constexpr UINT16 GORV_DEV_ID_EXTERNAL_LOOPBACK_1000 = 0x1B01;

struct gorv_device {
  UINT16 device_id;
  gorv_mac_type mac_type;
  // Fiber or internal SerDes for the boards that are; unknown for the rest,
  // whose family decides their media.
  gorv_media_type media;
  UINT32 flags;
};

constexpr UINT32 GORV_DEVICE_COUNT = 173;

namespace gorv_device_data {

// A run of consecutive device IDs of one MAC type.
struct id_run {
  UINT16 first;
  UINT16 last;
  gorv_mac_type mac_type;
};

inline constexpr std::array runs = {
    id_run{0x1901, 0x1901, gorv_T103},         id_run{0x1902, 0x1903, gorv_T104},
    id_run{0x1904, 0x1907, gorv_T105},         id_run{0x1908, 0x190C, gorv_T101},
    id_run{0x1910, 0x1911, gorv_T106},         id_run{0x1912, 0x1914, gorv_T106_rev_3},
    id_run{0x1918, 0x191A, gorv_T107},         id_run{0x1920, 0x1926, gorv_T107_rev_3},
    id_run{0x1930, 0x1932, gorv_T102},         id_run{0x1933, 0x1936, gorv_T102_rev_2},
    id_run{0x1938, 0x1939, gorv_T108},         id_run{0x193A, 0x193A, gorv_T108_rev_2},
    id_run{0x1A00, 0x1A0B, gorv_T111},         id_run{0x1A10, 0x1A13, gorv_T112},
    id_run{0x1A18, 0x1A1A, gorv_T113},         id_run{0x1A1C, 0x1A1E, gorv_T114},
    id_run{0x1A1F, 0x1A1F, gorv_T115},         id_run{0x1A30, 0x1A33, gorv_t130lan},
    id_run{0x1C00, 0x1C07, gorv_jsh4lan},      id_run{0x1C10, 0x1C1B, gorv_jsh5lan},
    id_run{0x1C20, 0x1C25, gorv_jsh6lan},      id_run{0x1C30, 0x1C35, gorv_vnqlan},
    id_run{0x1C38, 0x1C39, gorv_vnq7lan},      id_run{0x1C40, 0x1C47, gorv_vnq_wkr},
    id_run{0x1C50, 0x1C58, gorv_vnq_wks},      id_run{0x1B00, 0x1B06, gorv_T121},
    id_run{0x1B10, 0x1B18, gorv_T122},         id_run{0x1B1A, 0x1B1B, gorv_vfadapt},
    id_run{0x1B20, 0x1B2C, gorv_T123},         id_run{0x1B30, 0x1B37, gorv_t124},
    id_run{0x1B3A, 0x1B3B, gorv_vfadapt_t124}, id_run{0x1B40, 0x1B43, gorv_t125},
    id_run{0x1B50, 0x1B59, gorv_t126},         id_run{0x1B5C, 0x1B5E, gorv_t127},
};

// IDs that share a media or a flag.
struct id_group {
  UINT16 first;
  UINT16 last;
  gorv_media_type media;
  UINT32 flags;
};

inline constexpr std::array groups = {
    // Fiber boards.
    id_group{0x1901, 0x1901, gorv_media_type_fiber, 0},
    id_group{0x1903, 0x1903, gorv_media_type_fiber, 0},
    id_group{0x1905, 0x1905, gorv_media_type_fiber, 0},
    id_group{0x1909, 0x1909, gorv_media_type_fiber, 0},
    id_group{0x1911, 0x1911, gorv_media_type_fiber, 0},
    id_group{0x1913, 0x1913, gorv_media_type_fiber, 0},
    id_group{0x1919, 0x1919, gorv_media_type_fiber, 0},
    id_group{0x1921, 0x1921, gorv_media_type_fiber, 0},
    id_group{0x1A03, 0x1A05, gorv_media_type_fiber, 0},
    id_group{0x1A11, 0x1A12, gorv_media_type_fiber, 0},
    // SerDes boards.
    id_group{0x1922, 0x1923, gorv_media_type_internal_serdes, 0},
    id_group{0x1A06, 0x1A07, gorv_media_type_internal_serdes, 0},
    id_group{0x1A09, 0x1A09, gorv_media_type_internal_serdes, 0},
    id_group{0x1A13, 0x1A13, gorv_media_type_internal_serdes, 0},
    id_group{0x1A33, 0x1A33, gorv_media_type_internal_serdes, 0},
    // Flags.
    id_group{0x1924, 0x1925, gorv_media_type_unknown, GORV_DEVICE_CTRL_EXT_BIT17},
    id_group{0x1A0B, 0x1A0B, gorv_media_type_unknown, GORV_DEVICE_FPGA},
    id_group{0x1C24, 0x1C25, gorv_media_type_unknown, GORV_DEVICE_FPGA},
    id_group{0x1C00, 0x1C01, gorv_media_type_unknown, GORV_DEVICE_LAN_ENABLE_0028},
    id_group{0x1C34, 0x1C34, gorv_media_type_unknown, GORV_DEVICE_PHY_TUNING},
    id_group{0x1C44, 0x1C47, gorv_media_type_unknown, GORV_DEVICE_LOW_POWER},
    id_group{0x1B06, 0x1B06, gorv_media_type_unknown, GORV_DEVICE_FPGA},
    id_group{0x1B18, 0x1B18, gorv_media_type_unknown, GORV_DEVICE_FPGA},
    id_group{0x1B2C, 0x1B2C, gorv_media_type_unknown, GORV_DEVICE_FPGA},
    id_group{0x1B37, 0x1B37, gorv_media_type_unknown, GORV_DEVICE_FPGA},
    id_group{0x1B41, 0x1B41, gorv_media_type_unknown, GORV_DEVICE_FPGA},
    id_group{0x1B58, 0x1B58, gorv_media_type_unknown, GORV_DEVICE_FPGA},
    id_group{0x1B59, 0x1B59, gorv_media_type_unknown, GORV_DEVICE_BLANK_FLASH},
    id_group{0x1B25, 0x1B25, gorv_media_type_unknown, GORV_DEVICE_SGMII_RESET_NO_FLUSH},
    id_group{0x1A01, 0x1A01, gorv_media_type_unknown, GORV_DEVICE_SINGLE_QUEUE},
    id_group{0x1A08, 0x1A0A, gorv_media_type_unknown, GORV_DEVICE_SINGLE_QUEUE},
    id_group{0x1B1A, 0x1B1B, gorv_media_type_unknown, GORV_DEVICE_VIRTUAL_FUNCTION},
    id_group{0x1B3A, 0x1B3B, gorv_media_type_unknown, GORV_DEVICE_VIRTUAL_FUNCTION},
    id_group{0x1B03, 0x1B03, gorv_media_type_unknown, GORV_DEVICE_CLEAR_2814_BIT12},
    id_group{0x1B42, 0x1B42, gorv_media_type_unknown, GORV_DEVICE_BACKPLANE_KX},
    id_group{0x1B43, 0x1B43, gorv_media_type_unknown, GORV_DEVICE_BACKPLANE_2500},
    id_group{0x1C24, 0x1C24, gorv_media_type_unknown, GORV_DEVICE_FPGA_PHY_LOOPBACK},
    id_group{0x1B37, 0x1B37, gorv_media_type_unknown, GORV_DEVICE_FPGA_EXTERNAL_100},
    id_group{0x1A18, 0x1A18, gorv_media_type_unknown, GORV_DEVICE_MANAGEABILITY},
    id_group{0x1B05, 0x1B05, gorv_media_type_unknown, GORV_DEVICE_TRIPGATE_FORCED},
};

}  // namespace gorv_device_data

// Every device ID, in the order of the runs, with its groups' media and
// flags.
inline constexpr std::array<gorv_device, GORV_DEVICE_COUNT> gorv_device_list = [] {
  std::array<gorv_device, GORV_DEVICE_COUNT> list{};
  size_t count = 0;
  for (const auto& run : gorv_device_data::runs)
    for (UINT32 id = run.first; id <= run.last; ++id) {
      for (size_t i = 0; i < count; ++i)
        if (list.at(i).device_id == id) throw "every device ID is listed once";
      list.at(count++) = {static_cast<UINT16>(id), run.mac_type, gorv_media_type_unknown, 0};
    }
  if (count != GORV_DEVICE_COUNT) throw "the runs hold every device ID";
  for (const auto& group : gorv_device_data::groups)
    for (UINT32 id = group.first; id <= group.last; ++id) {
      auto* device = std::find_if(list.begin(), list.end(),
                                  [&](const gorv_device& d) { return d.device_id == id; });
      if (device == list.end()) throw "a group names listed IDs only";
      if (group.media != gorv_media_type_unknown) device->media = group.media;
      device->flags |= group.flags;
    }
  return list;
}();

// The entry of a device ID; nullptr for an ID of no 1G controller.
constexpr const gorv_device* gorv_find_device(UINT16 device_id) {
  const auto* device = std::find_if(gorv_device_list.begin(), gorv_device_list.end(),
                                    [&](const gorv_device& d) { return d.device_id == device_id; });
  return device != gorv_device_list.end() ? device : nullptr;
}

// Whether the device ID carries the flag.
constexpr bool gorv_device_has(UINT16 device_id, gorv_device_flags flag) {
  const gorv_device* device = gorv_find_device(device_id);
  return device != nullptr && (device->flags & flag) != 0;
}
