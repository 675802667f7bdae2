// Continuous motion.
//
// Device quirks this file carries:
//  - One direction at a time: pan takes precedence over tilt, and both over
//    zoom. With pan and tilt both demanded only the pan frame goes out; the
//    tilt is remembered as non-zero.
//  - Pan and tilt share one stop frame: the motion state keeps the stop
//    command that fits the last direction sent (pan stop after a pan frame,
//    tilt stop after a tilt frame). It goes out on the call in which pan and
//    tilt are both 0 while either was non-zero before. Changing direction
//    sends the new direction with no stop in between.
//  - Zoom has its own stop, sent first on the call in which zoom falls to 0.
//    A zoom demand is acted on only while pan and tilt are idle and were idle
//    on the previous call.
//  - Nothing is suppressed when a demand repeats: every call with a live
//    pan, tilt or zoom demand re-sends its direction frame.
#include "camera/motion.h"

#include "camera/camera_frame.h"
#include "camera/speed_table.h"
#include "driver/driver_instance.h"

namespace jvc {
namespace {

// The zoom stop goes out first; the call then goes on as one with zoom idle
// before and after. Kept out of line, so that the common call, which sends
// one frame or none, has nothing to keep across the host's transmit call.
[[gnu::noinline]] std::int32_t stopZoomThenMove(DriverInstance &instance, std::int32_t pan, std::int32_t tilt) {
    sendShort(instance, kZoomStop);
    instance.motion.lastZoom = 0;
    return movePtz(instance, pan, tilt, 0);
}

}  // namespace

std::int32_t movePtz(DriverInstance &instance, std::int32_t pan, std::int32_t tilt, std::int32_t zoom) {
    MotionState &state = instance.motion;

    if (state.lastZoom != 0 && zoom == 0) return stopZoomThenMove(instance, pan, tilt);

    // Pan before tilt, tilt before the shared stop, all of them before zoom.
    // While pan or tilt is demanded, or was on the previous call, a zoom
    // demand is only remembered, as passed. Each branch stores the motion
    // state first and sends its one frame last.
    if (pan != 0) {
        const Quantised p = panSpeedByte(pan);
        state.lastPan = p.value;
        state.lastTilt = tiltSpeedByte(tilt).value;
        state.lastZoom = zoom;
        state.stopCode = kPanStop;
        sendLong(instance, kGroupControl, pan < 0 ? kPanWest : kPanEast, p.speedByte);
    } else if (tilt != 0) {
        const Quantised t = tiltSpeedByte(tilt);
        state.lastPan = 0;
        state.lastTilt = t.value;
        state.lastZoom = zoom;
        state.stopCode = kTiltStop;
        sendLong(instance, kGroupControl, tilt < 0 ? kTiltSouth : kTiltNorth, t.speedByte);
    } else if ((state.lastPan | state.lastTilt) != 0) {
        state.lastPan = 0;
        state.lastTilt = 0;
        state.lastZoom = zoom;
        sendShort(instance, state.stopCode);
    } else if (zoom != 0) {
        // Zoom, only with pan and tilt idle on this call and the last.
        const Quantised z = zoomSpeedByte(zoom);
        state.lastZoom = z.value;
        sendLong(instance, kGroupControl, zoom < 0 ? kZoomNegative : kZoomPositive, z.speedByte);
    } else {
        state.lastZoom = 0;
    }
    return 0;
}

}  // namespace jvc

extern "C" MORLDLL_API int32_t MORLDLL_CALL morldll_movePtz(DriverInstance *handle, int32_t pan,
                                                            int32_t tilt, int32_t zoom) {
    return handle == nullptr ? 0 : jvc::movePtz(*handle, pan, tilt, zoom);
}
