/*
 * Gives each camera its Pelco address and auxiliary numbers from its settings, and turns a frame's
 * address byte back into a camera. fromCameras throws on the first bad or clashing value, so a
 * finished book has distinct addresses. Entries stand in the order of the cameras, which lets find
 * return a camera index.
 */
#include "pelco_addresses.h"

#include <string>

#include "errors.h"
#include "user_text.h"

namespace jvc::ptzhost::serve::pelco {

namespace {

// The range is checked for a written value only; a missing key gives the fallback as it is.
int setting(const CameraConfig &camera, const char *key, int fallback, int low, int high) {
    const auto found = camera.settings.find(key);
    if (found == camera.settings.end()) return fallback;
    const IntegerText read = readInteger(found->second, low, high, false);
    if (read.status != IntegerText::kOk)
        throw UsageError(camera.where + ": camera " + camera.name + ": " + key + " " +
                         inQuotes(found->second) + " is not a number from " + std::to_string(low) + " to " +
                         std::to_string(high));
    return static_cast<int>(read.value);
}

}  // namespace

AddressBook AddressBook::fromCameras(const std::vector<CameraConfig> &cameras) {
    AddressBook book;
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        const CameraConfig &camera = cameras[i];
        Entry entry;
        entry.address = setting(camera, "pelco_address", camera.address, 0, kMaxPelcoAddress);
        entry.choices.switchAAux = setting(camera, "pelco_switch_a", 1, 1, kMaxAux);
        entry.choices.switchBAux = setting(camera, "pelco_switch_b", 2, 1, kMaxAux);
        // The defaults count too: pelco_switch_a = 2 with no pelco_switch_b gives 2 and 2 and is
        // refused. Mapper::map tests switch A first, so with equal numbers switch B could not be
        // reached.
        if (entry.choices.switchAAux == entry.choices.switchBAux)
            throw UsageError(camera.where + ": camera " + camera.name +
                             ": pelco_switch_a and pelco_switch_b are both " +
                             std::to_string(entry.choices.switchAAux));
        for (std::size_t j = 0; j < i; ++j) {
            if (book.entries_[j].address == entry.address)
                throw UsageError(camera.where + ": cameras " + cameras[j].name + " and " + camera.name +
                                 " both answer Pelco address " + std::to_string(entry.address) +
                                 "; give one of them another pelco_address");
        }
        book.entries_.push_back(entry);
    }
    return book;
}

std::optional<std::size_t> AddressBook::find(Protocol protocol, std::uint8_t addressByte) const {
    if (protocol == Protocol::kD && addressByte == kSyncD) return std::nullopt;
    // Reckoned as int, so Pelco-P FFh becomes 256 instead of wrapping to 0.
    const int address = protocol == Protocol::kD ? addressByte : addressByte + 1;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].address == address) return i;
    }
    return std::nullopt;
}

}  // namespace jvc::ptzhost::serve::pelco
