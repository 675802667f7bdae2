// One open line on serve's event loop: a local device, a TCP connection
// (raw, or RFC 2217 as a layer over it) or a UDP socket, written to and
// watched with Asio, never waited for. The line port (async_line.cpp) keeps
// one at a time and makes a new one when the line comes back.
#ifndef JVC_PTZHOST_SERVE_LINE_CONNECTION_H
#define JVC_PTZHOST_SERVE_LINE_CONNECTION_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "open_line.h"

namespace jvc::ptzhost::serve {

using LineBytes = std::vector<std::uint8_t>;

class Connection {
public:
    // Why the line went away, in the words "line lost: WHY" gives.
    using Lost = std::function<void(const std::string &why)>;
    // Empty once every byte was taken; otherwise why the line is lost.
    using Written = std::function<void(const std::optional<std::string> &failure)>;

    virtual ~Connection() = default;

    // Lost from now on, called once on the loop; a loss seen before is
    // told at once (on the loop as well).
    virtual void watch(Lost lost) = 0;

    // Writes every byte of one frame; written is called on the loop, never
    // from inside write. Frames are written in the order given.
    virtual void write(LineBytes bytes, Written written) = 0;

    // The bytes taken but not yet gone from our side (the device's output
    // queue, the socket's unsent bytes); 0 when the system cannot tell.
    virtual std::size_t queued() = 0;

    // Every byte handed to the system so far, Telnet's own included: with
    // queued(), how many have gone.
    virtual std::uint64_t sent() const = 0;

    // Closes. gracefully: the line was not lost, and what was sent is given
    // its chance to arrive (a TCP converter is told nothing more comes and
    // given a moment to finish); this may wait, so it is only for the end
    // of the run. No callback is called after close.
    virtual void close(bool gracefully) = 0;

    // "the device takes no more bytes" or "the far side takes no more bytes",
    // for the message of --write-timeout.
    virtual const char *stuckWords() const = 0;

    // The name the line goes by in messages.
    virtual const std::string &name() const = 0;
};

// An open that is under way; cancel() ends it and its callback is then
// never called.
class Opening {
public:
    virtual ~Opening() = default;
    virtual void cancel() = 0;
};

// The connection, or why it did not open (a HostError's message the first
// time).
using Opened = std::function<void(std::shared_ptr<Connection> connection, const std::string &failure)>;

// Opens the line options names on io: a device at once (its open does not
// wait), a network line with Asio's resolver, connect and timers, within
// --connect-timeout, then, for RFC 2217, the negotiation of the settings
// within --connect-timeout again. opened is called on the loop. options
// must have been checked already (a name that parses, no --rs485 on a
// network line).
std::shared_ptr<Opening> openConnection(boost::asio::io_context &io, const LineOptions &options,
                                        Opened opened);

}  // namespace jvc::ptzhost::serve

#endif
