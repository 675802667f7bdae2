// One Pelco input (a serial line, one TCP connection) as one client of the
// camera core: the bytes it brings go through the reader and the mapper to
// the camera each frame is for. No I/O and no clock of its own: the
// front-end hands over the bytes and the time, and asks when the hold
// limit is due.
#ifndef JVC_PTZHOST_SERVE_FRONTENDS_PELCO_PELCO_SESSION_H
#define JVC_PTZHOST_SERVE_FRONTENDS_PELCO_PELCO_SESSION_H

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "fleet.h"
#include "pelco_addresses.h"
#include "pelco_command.h"
#include "pelco_reader.h"

namespace jvc::ptzhost::serve::pelco {

class Session {
public:
    using Clock = std::chrono::steady_clock;

    // who names the input in messages ("pelco line /dev/ttyUSB1", "pelco
    // tcp 127.0.0.1:40122"). hold: 0 holds a motion until its stop;
    // otherwise the input's motions stop when no frame for one of serve's
    // cameras has come for that long.
    Session(CameraCore &core, const AddressBook &book, std::string who, std::chrono::milliseconds hold,
            std::ostream &log);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    void receive(const std::uint8_t *bytes, std::size_t length, Clock::time_point now);

    // When the hold limit lapses, while something this input set is moving.
    std::optional<Clock::time_point> holdDeadline() const;
    // Stops the input's motions when the hold limit has lapsed by now.
    void checkHold(Clock::time_point now);

    // The input has ended ("hung up", "closed the connection"): its motions
    // stop, and standard error says "serve: WHO WHY: stopping NAME". Once;
    // the destructor ends it as "closed" when nobody did.
    void end(const std::string &why);

    ClientId client() const { return client_; }
    const ReaderCounts &counts() const { return reader_.counts(); }
    const std::string &who() const { return who_; }

private:
    void act(std::size_t camera, const Intent &intent);

    CameraCore &core_;
    const AddressBook &book_;
    std::string who_;
    std::chrono::milliseconds hold_;
    std::ostream &log_;
    ClientId client_ = 0;
    Reader reader_;
    Mapper mapper_;
    std::optional<Clock::time_point> lastFrame_;
    bool toldSkipped_ = false;
    std::string lastRefusal_;
    std::vector<Frame> frames_;
};

}  // namespace jvc::ptzhost::serve::pelco

#endif
