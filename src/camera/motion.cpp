// Continuous motion.
//
// Device quirks this file carries:
//  - One direction at a time: pan takes precedence over tilt, and both over
//    zoom. With pan and tilt both demanded only the pan frame goes out; the
//    tilt is remembered as non-zero.
//  - Pan and tilt share one stop frame: the motion state keeps the stop
//    that fits the last direction sent (pan stop after a pan frame, tilt
//    stop after a tilt frame). It goes out on the call in which pan and
//    tilt are both 0 while either was non-zero before. Changing direction
//    sends the new direction with no stop in between.
//  - Zoom has its own stop, sent first on the call in which zoom falls to 0.
//    A zoom demand is acted on only while pan and tilt are idle and were idle
//    on the previous call.
//  - Nothing is suppressed when a demand repeats: every call with a live
//    pan, tilt or zoom demand re-sends its direction frame.
#include "camera/camera_control.h"

#include "camera/speed_table.h"

namespace jvc {

void movePtz(const Line &line, MotionState &state, std::int32_t pan, std::int32_t tilt, std::int32_t zoom) {
    // The frames of this call are built first and sent only after the state
    // is stored: a host that calls back from its transmit function then sees
    // the new state and its call ends, and one that releases the instance
    // there is never written to afterwards.
    Frame frames[2];
    int count = 0;

    // The zoom stop goes first; the call then goes on as one with zoom idle
    // before and after.
    if (state.lastZoom != 0 && zoom == 0) buildFrame(frames[count++], line.address, FrameId::kZoomStop);

    // Pan before tilt, tilt before the shared stop, all of them before zoom.
    // While pan or tilt is demanded, or was on the previous call, a zoom
    // demand is only remembered, as passed.
    if (pan != 0) {
        const Quantised p = panSpeedByte(pan);
        state.lastPan = p.value;
        state.lastTilt = tiltSpeedByte(tilt).value;
        state.lastZoom = zoom;
        state.stop = FrameId::kPanStop;
        buildFrame(frames[count++], line.address, pan < 0 ? FrameId::kPanWest : FrameId::kPanEast,
                   p.speedByte);
    } else if (tilt != 0) {
        const Quantised t = tiltSpeedByte(tilt);
        state.lastPan = 0;
        state.lastTilt = t.value;
        state.lastZoom = zoom;
        state.stop = FrameId::kTiltStop;
        buildFrame(frames[count++], line.address, tilt < 0 ? FrameId::kTiltSouth : FrameId::kTiltNorth,
                   t.speedByte);
    } else if ((state.lastPan | state.lastTilt) != 0) {
        state.lastPan = 0;
        state.lastTilt = 0;
        state.lastZoom = zoom;
        buildFrame(frames[count++], line.address, state.stop);
    } else if (zoom != 0) {
        // Zoom, only with pan and tilt idle on this call and the last.
        const Quantised z = zoomSpeedByte(zoom);
        state.lastZoom = z.value;
        buildFrame(frames[count++], line.address, zoom < 0 ? FrameId::kZoomNegative : FrameId::kZoomPositive,
                   z.speedByte);
    } else {
        state.lastZoom = 0;
    }

    for (int i = 0; i < count; ++i) transmit(line, frames[i]);
}

}  // namespace jvc
