// What a reloaded configuration changes in the camera list, camera by
// camera, matched by name: a camera added, one removed, one whose driver
// settings (its address) changed and so is a new camera at the same name,
// one whose presets (named presets, the recall and store commands) changed
// and are taken in place, and the front-end keys of a camera, which the
// front-ends read at start only.
#ifndef JVC_PTZHOST_SERVE_CORE_CAMERA_CHANGES_H
#define JVC_PTZHOST_SERVE_CORE_CAMERA_CHANGES_H

#include <string>
#include <vector>

#include "serve_config.h"

namespace jvc::ptzhost::serve {

enum class CameraChangeKind {
    kAdded,
    kRemoved,
    kChanged,  // the driver's settings: stopped at the old ones, then made anew
    kPresets,  // presets, recall or store: taken in place
    kRestart,  // front-end keys of the camera (visca, pelco_address...): not taken until a restart
};

struct CameraChange {
    CameraChangeKind kind = CameraChangeKind::kAdded;
    std::string name;
    // Said after the name: "address 3 to 6", "presets door = 5, hall = 7",
    // "visca_address, pelco_address".
    std::string detail;
};

// In the order of before (removed, changed, presets, keys), then the
// cameras added in the order of after.
std::vector<CameraChange> diffCameras(const std::vector<CameraConfig> &before,
                                      const std::vector<CameraConfig> &after);

// Whether two configurations of one camera give the driver the same
// settings (an instance made for one serves the other).
bool sameDriverSettings(const CameraConfig &a, const CameraConfig &b);

// Whether a key of a camera's table is one the core reads at every act
// (recall, store) rather than a front-end's.
bool isPresetKey(const std::string &key);

// One line of the log for a change, without "serve: ": "camera hall added
// (address 5)".
std::string describe(const CameraChange &change);

}  // namespace jvc::ptzhost::serve

#endif
