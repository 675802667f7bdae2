// What one Pelco frame asks, in the same words for Pelco-D and Pelco-P,
// and what it asks of one camera as the core's intents.
//
// A standard frame is the whole state of the stick and the lens keys: the
// directions it names move, everything else it leaves at rest, so a frame
// with no motion bit is the stop. An extended frame (the low bit of CMD2,
// or of DATA2 in Pelco-P) carries one command and a number.
#ifndef JVC_PTZHOST_SERVE_FRONTENDS_PELCO_PELCO_COMMAND_H
#define JVC_PTZHOST_SERVE_FRONTENDS_PELCO_PELCO_COMMAND_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "intent.h"
#include "pelco_reader.h"

namespace jvc::ptzhost::serve::pelco {

struct Command {
    enum Kind {
        kMotion,       // a standard frame
        kPresetStore,  // extended 03h: set preset
        kPresetClear,  // extended 05h
        kPresetGo,     // extended 07h: go to preset
        kAuxOn,        // extended 09h: set auxiliary
        kAuxOff,       // extended 0Bh: clear auxiliary
        kZoomSpeed,    // extended 25h: 0 (slowest) to 3
        kFocusSpeed,   // extended 27h: 0 (slowest) to 3
        kOther,        // any other extended command, or one in a form not known
    };
    Kind kind = kMotion;
    // kMotion: each -1, 0 or +1. Pan right, tilt up, zoom tele, focus far
    // and iris open are +1; two opposite bits together are 0.
    int pan = 0, tilt = 0, zoom = 0, focus = 0, iris = 0;
    // kMotion: 0 to 63 (bytes above 3Fh count as 3Fh), turbo apart.
    int panSpeed = 0, tiltSpeed = 0;
    bool turbo = false;  // Pelco-D pan speed FFh, Pelco-P 40h
    // The preset, auxiliary or speed number (DATA2 / DATA4).
    int number = 0;
    std::uint8_t code = 0;  // the extended command byte, for kOther
};

Command decode(const Frame &frame);

// Preset numbers that Pelco keyboards and recorders use for functions of a
// Pelco dome rather than for a position: 33 flip, 34 pan zero (ZoneMinder's
// "home"), 92 and 93 the limit stops, 94 remote reset, 95 the dome's menu,
// 96 to 99 the scans. Setting or going to one of them sends nothing; so does
// any number outside 1 to 99.
bool isSpecialPreset(int number);

// The per-camera choices of the Pelco front-end.
struct CameraChoices {
    int switchAAux = 1;  // the auxiliary number that sets switch A
    int switchBAux = 2;  // and switch B
};

// The driver demands of Pelco speeds: the speed's share of its range (0 to
// 3Fh, zoom and focus 0 to 3) is its share of the driver's demand range,
// whose nearest-speed rule then picks one of its four speeds. A speed of 0
// with its direction bit set still moves, at the slowest speed; 3Fh and
// turbo are the fastest.
std::int32_t panDemand(int direction, int speed, bool turbo);
std::int32_t tiltDemand(int direction, int speed);
// Zoom and focus speeds 0 to 3 (extended 25h and 27h).
std::int32_t zoomDemand(int direction, int speed);
std::int32_t focusDemand(int direction, int speed);

constexpr int kDefaultLensSpeed = 3;  // zoom and focus before any 25h or 27h: the fastest

// Turns the commands of one input into intents, remembering per camera what
// this input has set moving. A motion group (pan/tilt/zoom, lens A, lens B)
// gets its intent whenever the frame asks it to move and once when it falls
// back to rest; a stop repeated while at rest sends nothing, so an idle
// keyboard's stream of stops does not stop what another client drives.
class Mapper {
public:
    std::vector<Intent> map(std::size_t camera, const Command &command, const CameraChoices &choices = {});

    // Whether this input has anything moving, on any camera.
    bool moving() const;
    // The motions were stopped elsewhere (a hold limit, the line back): all
    // at rest again.
    void forgetMotions();

private:
    struct State {
        Intent drive = driveIntent(0, 0, 0);
        std::int32_t lensA = 0, lensB = 0;
        int zoomSpeed = kDefaultLensSpeed;
        int focusSpeed = kDefaultLensSpeed;
    };
    std::map<std::size_t, State> cameras_;
};

}  // namespace jvc::ptzhost::serve::pelco

#endif
