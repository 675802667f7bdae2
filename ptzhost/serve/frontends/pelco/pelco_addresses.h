// Which camera a Pelco frame is for.
//
// Each camera answers its pelco_address ([[camera]] key; by default its
// line address), the number the keyboard or the recorder shows for it:
//   - a Pelco-D frame carries that number as its address byte (1 is 01h);
//     FFh is never an address, it is the sync byte;
//   - a Pelco-P frame carries it less one, since Pelco-P devices count from
//     0 (keyboard camera 1 sends 00h).
// So pelco_address 0 is reachable by Pelco-D only, 255 and 256 by Pelco-P
// only.
#ifndef JVC_PTZHOST_SERVE_FRONTENDS_PELCO_PELCO_ADDRESSES_H
#define JVC_PTZHOST_SERVE_FRONTENDS_PELCO_PELCO_ADDRESSES_H

#include <cstddef>
#include <optional>
#include <vector>

#include "pelco_command.h"
#include "pelco_reader.h"
#include "serve_config.h"

namespace jvc::ptzhost::serve::pelco {

constexpr int kMaxPelcoAddress = 256;
constexpr int kMaxAux = 8;

class AddressBook {
public:
    // Reads pelco_address, pelco_switch_a and pelco_switch_b of every camera.
    // Throws UsageError naming the camera's table for a value out of range,
    // and for two cameras that answer the same address.
    static AddressBook fromCameras(const std::vector<CameraConfig> &cameras);

    // The camera (an index into the cameras) a frame is for; none when no
    // camera of serve has that address.
    std::optional<std::size_t> find(Protocol protocol, std::uint8_t addressByte) const;
    const CameraChoices &choices(std::size_t camera) const { return entries_.at(camera).choices; }
    int address(std::size_t camera) const { return entries_.at(camera).address; }

private:
    struct Entry {
        int address = 0;
        CameraChoices choices;
    };
    std::vector<Entry> entries_;
};

}  // namespace jvc::ptzhost::serve::pelco

#endif
