/*
 * Compares two lists of camera configurations and puts the differences into words. diffCameras
 * looks each camera up by name in the other list and compares address, presets and front-end keys
 * separately, so one camera can yield several changes. isPresetKey divides the settings table:
 * recall and store count as presets, other keys as front-end keys, so no key is reported under
 * both. The detail text is made during the comparison; describe only wraps it in a sentence.
 */
#include "camera_changes.h"

#include <map>
#include <set>

namespace jvc::ptzhost::serve {

namespace {

// The pointer leads into cameras and holds only while that vector is left alone. With duplicate
// names the first one wins.
const CameraConfig *named(const std::vector<CameraConfig> &cameras, const std::string &name) {
    for (const CameraConfig &camera : cameras) {
        if (camera.name == name) return &camera;
    }
    return nullptr;
}

std::string presetsText(const CameraConfig &camera) {
    std::string text;
    for (const auto &[name, number] : camera.presets)
        text += (text.empty() ? "" : ", ") + name + " = " + std::to_string(number);
    // Follows the named presets: door at 5 and recall set to preset1 give "door = 5, recall =
    // preset1".
    for (const char *key : {"recall", "store"}) {
        const auto found = camera.settings.find(key);
        if (found != camera.settings.end())
            text += (text.empty() ? "" : ", ") + std::string(key) + " = " + found->second;
    }
    return text.empty() ? "none" : text;
}

// The front-end keys whose values differ, "pelco_address, visca".
std::string frontEndKeysChanged(const CameraConfig &a, const CameraConfig &b) {
    // The union of both tables, so that a key added or taken away is seen too, and each key is
    // named once.
    std::set<std::string> keys;
    for (const auto &[key, value] : a.settings) keys.insert(key);
    for (const auto &[key, value] : b.settings) keys.insert(key);
    std::string changed;
    for (const std::string &key : keys) {
        if (isPresetKey(key)) continue;
        const auto x = a.settings.find(key);
        const auto y = b.settings.find(key);
        // Presence is compared first, so y is dereferenced only when both tables have the key.
        const bool same = (x == a.settings.end()) == (y == b.settings.end()) &&
                          (x == a.settings.end() || x->second == y->second);
        if (!same) changed += (changed.empty() ? "" : ", ") + key;
    }
    return changed;
}

bool samePresets(const CameraConfig &a, const CameraConfig &b) {
    if (a.presets != b.presets) return false;
    for (const char *key : {"recall", "store"}) {
        const auto x = a.settings.find(key);
        const auto y = b.settings.find(key);
        // A key written out on one side only is a difference, even if its value equals the default
        // Fleet::perform falls back on.
        if ((x == a.settings.end()) != (y == b.settings.end())) return false;
        if (x != a.settings.end() && x->second != y->second) return false;
    }
    return true;
}

std::string frontEndKeysOf(const CameraConfig &camera) {
    std::string keys;
    for (const auto &[key, value] : camera.settings) {
        if (!isPresetKey(key)) keys += (keys.empty() ? "" : ", ") + key;
    }
    return keys;
}

}  // namespace

bool isPresetKey(const std::string &key) { return key == "recall" || key == "store"; }

// Has to cover whatever Fleet::makeCamera passes to the driver, now the address alone; otherwise a
// reload would keep an instance with old settings.
bool sameDriverSettings(const CameraConfig &a, const CameraConfig &b) { return a.address == b.address; }

std::vector<CameraChange> diffCameras(const std::vector<CameraConfig> &before,
                                      const std::vector<CameraConfig> &after) {
    std::vector<CameraChange> changes;
    for (const CameraConfig &old : before) {
        const CameraConfig *now = named(after, old.name);
        if (now == nullptr) {
            changes.push_back(
                {CameraChangeKind::kRemoved, old.name, "address " + std::to_string(old.address)});
            continue;
        }
        if (!sameDriverSettings(old, *now))
            changes.push_back(
                {CameraChangeKind::kChanged, old.name,
                 "address " + std::to_string(old.address) + " to " + std::to_string(now->address)});
        if (!samePresets(old, *now))
            changes.push_back({CameraChangeKind::kPresets, old.name, presetsText(*now)});
        const std::string keys = frontEndKeysChanged(old, *now);
        if (!keys.empty()) changes.push_back({CameraChangeKind::kRestart, old.name, keys});
    }
    for (const CameraConfig &now : after) {
        // A renamed camera matches on neither side, so it comes out as removed and then added.
        if (named(before, now.name) != nullptr) continue;
        changes.push_back({CameraChangeKind::kAdded, now.name, "address " + std::to_string(now.address)});
        // No presets change is needed here, as Fleet::reload takes an added camera's whole
        // configuration.
        const std::string keys = frontEndKeysOf(now);
        if (!keys.empty()) changes.push_back({CameraChangeKind::kRestart, now.name, keys});
    }
    return changes;
}

std::string describe(const CameraChange &change) {
    const std::string camera = "camera " + change.name;
    switch (change.kind) {
    case CameraChangeKind::kAdded: return camera + " added (" + change.detail + ")";
    case CameraChangeKind::kRemoved: return camera + " removed (" + change.detail + ")";
    case CameraChangeKind::kChanged: return camera + " changed (" + change.detail + ")";
    case CameraChangeKind::kPresets: return camera + " presets changed (" + change.detail + ")";
    case CameraChangeKind::kRestart:
        return camera + ": " + change.detail +
               " needs a restart; the front-ends keep what they read at start";
    }
    return camera;
}

}  // namespace jvc::ptzhost::serve
