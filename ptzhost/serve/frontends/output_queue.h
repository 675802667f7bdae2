// What waits to be written to one client, in order. A byte stream takes
// everything that waits in one write; a message stream one message at a
// time. While much waits, the client's input is left unread (a client that
// pipelines its commands is answered at the pace it reads); one that lets
// a megabyte wait (a subscriber that reads nothing) is cut off.
#ifndef JVC_PTZHOST_SERVE_FRONTENDS_OUTPUT_QUEUE_H
#define JVC_PTZHOST_SERVE_FRONTENDS_OUTPUT_QUEUE_H

#include <cstddef>
#include <deque>
#include <string>

namespace jvc::ptzhost::serve {

constexpr std::size_t kMaxWaitingOutput = 1 << 20;
constexpr std::size_t kPauseReadingAt = 64 * 1024;

// How a client that was cut off is told of in the log: "control client 3
// was cut off: ...".
constexpr const char *kCutOffReason = "was cut off: a megabyte of output waited unread";

class OutputQueue {
public:
    explicit OutputQueue(std::size_t maxWaiting = kMaxWaitingOutput, std::size_t pauseAt = kPauseReadingAt)
        : maxWaiting_(maxWaiting), pauseAt_(pauseAt) {}

    // false, with nothing added, when more than maxWaiting bytes wait
    // already: the client is to be cut off.
    bool push(std::string piece);
    // Starts a write of everything that waits, joined; empty when nothing
    // waits or a write is under way.
    const std::string &takeAll();
    // Starts a write of the first piece alone (a message stream).
    const std::string &takeOne();
    // The write begun has ended.
    void written();

    bool writing() const { return writing_; }
    // Nothing waits and nothing is being written.
    bool idle() const { return !writing_ && pieces_.empty(); }
    // Whether the client's input is to be left unread for now.
    bool full() const { return bytes_ >= pauseAt_; }
    std::size_t waiting() const { return bytes_; }

private:
    std::size_t maxWaiting_;
    std::size_t pauseAt_;
    std::deque<std::string> pieces_;
    std::string inFlight_;
    std::size_t bytes_ = 0;  // queued and in flight
    bool writing_ = false;
};

}  // namespace jvc::ptzhost::serve

#endif
