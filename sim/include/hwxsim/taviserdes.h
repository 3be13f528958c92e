// The SerDes and fibre side of the simulated 1G controllers' ports: the
// fibre link partner and the registers that reach it, the link mode of the
// server generations, the Leskar interconnect window of the chipset parts
// and T130, the t125's mPHY window and the 8-bit control windows.
//
// - A fibre or SerDes port (by device ID before T121; on T121 to t127 a
//   port whose link mode, CTRL_EXT bits 23:22, is 1 (1000BASE-KX) or 3
//   (SerDes)) faces a partner that sends light (signal) and, when it
//   negotiates, configuration words with its ability word. Before T121 the
//   link runs on TXCW (0x178; bit 31 auto-negotiation) and RXCW (0x180,
//   read-only: bit 30 synchronised, bit 29 the partner sends configuration
//   words, bits 15:0 its word): it is up once synchronised (signal, CTRL bit
//   3 clear) with CTRL bit 6 (set link up) forced, or with auto-negotiation
//   complete (the partner's time after TXCW or link reset started it). On
//   the fibre IDs CTRL bit 19 reads the signal (on T104 and T105: set on
//   loss of signal). From T121 on it runs on the PCS: PCS_CFG (0x4200) bit 3
//   enables it, CTRL_EXT bit 7 powers the cage down; PCS_LCTL (0x4208): bit
//   16 auto-negotiation (bit 17 restarts it and clears itself), bit 5 forces
//   the link to bit 0, else without auto-negotiation CTRL bit 6 brings it
//   up once synchronised. PCS_LSTS (0x420C, read-only): bit 0 link, bits 2
//   and 3 1000 Mb/s full duplex, bit 16 auto-negotiation complete; PCS_LPAB
//   (0x421C) the partner's word once negotiated; PCS_ANADV (0x4218)
//   storage. On every fibre or SerDes port STATUS bits 0, 1 and 7 show the
//   link (full duplex, up, 1000 Mb/s), and PCS_LSTS and PCS_LPAB follow a
//   TXCW link too.
// - Leskar (chipset parts and T130, 0x0034): bits 20:16 pick one of 32
//   16-bit interconnect registers; a write with bit 21 reads it into bits
//   15:0, without bit 21 writes bits 15:0 to it.
// - mPHY (t125): MPHY_CTRL (0x0024) bits 15:0 the mPHY address, bit 30
//   access enabled (a write without it disables access: bit 31 reads set),
//   never busy; 0x0E10 the data of the addressed mPHY register while access
//   is enabled.
// - 8-bit control windows (0x0024 on T111-T115, T121-t124 and t126; on T121
//   also 0x5B44, 0x5B48, 0x5B4C): a write stores bits 7:0 at the byte
//   offset in bits 15:8 and reads back with bit 31 (ready).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "hwxsim/registerfile.h"

namespace hwxsim {

class DeviceModel;
struct TaviConfig;
struct TaviGeneration;
namespace machinefile {
class Entry;
}

// Whether the generation is one of the server generations (T121 to t127),
// which have link modes, a PCS and I2C.
bool IsTaviServer(const TaviGeneration& generation);

// Whether the device ID is one of a fibre or SerDes part (before T121).
bool IsTaviFibreDevice(uint16_t device);

// A server port's link mode at power-up (CTRL_EXT bits 23:22).
enum class TaviMedia : uint8_t { kCopper = 0, kKx = 1, kSgmii = 2, kSerdes = 3 };

// The far end of a fibre or SerDes link.
struct TaviFibrePartner {
  bool signal = true;      // light on the fibre
  bool negotiates = true;  // sends configuration words
  uint16_t ability = 0x01A0;  // full duplex, pause, asymmetric pause
  uint64_t autonegotiationNanoseconds = 0;
};

class TaviSerdes {
 public:
  static constexpr uint64_t kTxcw = 0x0178;
  static constexpr uint64_t kRxcw = 0x0180;
  static constexpr uint64_t kPcsConfiguration = 0x4200;
  static constexpr uint64_t kPcsLinkControl = 0x4208;
  static constexpr uint64_t kPcsLinkStatus = 0x420C;
  static constexpr uint64_t kPcsAdvertisement = 0x4218;
  static constexpr uint64_t kPcsPartnerAbility = 0x421C;
  static constexpr uint64_t kLeskar = 0x0034;
  static constexpr uint64_t kMphyControl = 0x0024;
  static constexpr uint64_t kMphyData = 0x0E10;

  // Throws std::invalid_argument for media on a generation without link
  // modes, or for more media than ports.
  TaviSerdes(DeviceModel& model, const TaviGeneration& generation, const TaviConfig& config,
             uint8_t ports);
  ~TaviSerdes();

  // CTRL_EXT's value at reset: the port's link mode.
  uint32_t CtrlExtReset(uint8_t port) const;
  void Define(uint8_t port, RegisterFile& registers);

  // The test's side.
  void SetPartner(uint8_t port, const TaviFibrePartner& partner);
  // A burst of invalid symbols: the port's next reads of RXCW that find it
  // synchronised also show bit 27 (invalid symbol).
  void SendInvalidSymbols(uint8_t port, unsigned reads);
  uint16_t leskar(uint8_t port, unsigned number) const;
  uint32_t mphy(uint8_t port, uint16_t address) const;
  // Holds the mPHY control register's busy bit (t125) set or lets it go.
  void SetMphyBusy(uint8_t port, bool busy);
  uint8_t window(uint8_t port, uint64_t offset, uint8_t byte) const;
  // The port loops frames back on this side: the SerDes through control
  // window 0x0024 byte 4 bit 4 (the driver writes 0x410 to set it, 0x400 to
  // clear it), the Leskar interconnect through register 3 bits 13:12 (any
  // of 01b, 10b, 11b), or t125's mPHY in Tolvar mode (MPHY_CTRL bit 28)
  // with mPHY register 0x0004 bits 22:21 set.
  bool Looped(uint8_t port) const;

 private:
  struct Port;
  enum class Path { kNone, kConfigWords, kPcs };

  Path PathOf(const Port& port) const;
  bool Synchronised(const Port& port) const;
  bool Negotiated(const Port& port, bool enabled) const;
  bool Link(const Port& port) const;
  uint32_t PcsStatus(const Port& port) const;
  void DefineLink(Port& port);
  void DefineWindows(Port& port);
  void DefineWindow(Port& port, uint64_t window);
  uint64_t Now() const;

  DeviceModel& model_;
  const TaviGeneration& generation_;
  bool fibre_;   // the device ID's ports are fibre or SerDes ports
  bool optics_;  // and have optics, whose signal CTRL bit 19 tells
  bool board2500_;  // the 2.5G-capable backplane board
  std::vector<std::unique_ptr<Port>> ports_;
};

// The "media" setting: a server card's link mode per port, port 0 first
// ("copper", "sgmii", "serdes" or "1000base-kx"; copper for ports not given).
void ReadTaviMedia(const machinefile::Entry& entry, TaviConfig& config);

}  // namespace hwxsim
