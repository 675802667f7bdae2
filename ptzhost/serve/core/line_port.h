// The line as the camera core sees it: a frame handed over without
// waiting, an answer when the line has taken it, and word when the line is
// lost or back. Pacing is not the line's job: the scheduler decides when a
// frame starts, from the wire time of the one before; the line writes at
// once what it is given and says when it has taken it.
#ifndef JVC_PTZHOST_SERVE_CORE_LINE_PORT_H
#define JVC_PTZHOST_SERVE_CORE_LINE_PORT_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace jvc::ptzhost::serve {

// kLost: the line went away and is being tried again; kBack: it is open
// again; kGone: it went away and nobody tries again (no --reconnect).
enum class LineEvent { kLost, kBack, kGone };

using LineListener = std::function<void(LineEvent, const std::string &why)>;

class LinePort {
public:
    virtual ~LinePort() = default;

    // Starts writing one frame and returns at once. done is called later on
    // the event loop (never from inside write): true once the line has taken
    // every byte, false when the line is lost (then or before) and the frame
    // was dropped. A dropped frame is never sent later. One write at a time:
    // the core waits for done before the next.
    virtual void write(std::vector<std::uint8_t> frame, std::function<void(bool written)> done) = 0;

    // Whether the line is open now.
    virtual bool up() const = 0;

    // Lost, back and gone from now on, called on the event loop.
    virtual void watch(LineListener listener) = 0;

    // Calls done once the frames taken so far have left our side (the
    // device's output queue or our socket's unsent bytes are empty), or at
    // once when the line is lost. Never blocks.
    virtual void drain(std::function<void()> done) = 0;

    // Ends the watch and any reconnecting; the line closes with the object.
    virtual void unwatch() = 0;
};

}  // namespace jvc::ptzhost::serve

#endif
