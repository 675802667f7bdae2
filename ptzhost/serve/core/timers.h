// Time as the camera core sees it: a clock to read and one-shot timers on
// the event loop. serve gives it Asio's steady timers; the tests give it a
// fake clock that they move by hand.
#ifndef JVC_PTZHOST_SERVE_CORE_TIMERS_H
#define JVC_PTZHOST_SERVE_CORE_TIMERS_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace boost::asio {
class io_context;
}

namespace jvc::ptzhost::serve {

using CoreClock = std::chrono::steady_clock;
using CoreTime = CoreClock::time_point;
using TimerId = std::uint64_t;  // 0: no timer

class Timers {
public:
    virtual ~Timers() = default;
    virtual CoreTime now() const = 0;
    // Calls fn on the event loop at when (at once, but not from inside
    // this call, when when has passed), unless cancelled first.
    virtual TimerId at(CoreTime when, std::function<void()> fn) = 0;
    // Forgets a timer; an id that has fired or is 0 is ignored.
    virtual void cancel(TimerId id) = 0;
};

// The event loop's steady timers.
std::unique_ptr<Timers> makeAsioTimers(boost::asio::io_context &io);

// A clock that moves only when told: advance() fires, in time order, every
// timer that falls due, and the timers those set on the way.
class FakeTimers final : public Timers {
public:
    CoreTime now() const override { return now_; }
    TimerId at(CoreTime when, std::function<void()> fn) override;
    void cancel(TimerId id) override { pending_.erase(id); }
    void advance(std::chrono::nanoseconds by);
    // Fires what is due now (timers set for the present).
    void runDue() { advance(std::chrono::nanoseconds(0)); }
    std::size_t pending() const { return pending_.size(); }

private:
    struct Pending {
        CoreTime when;
        std::function<void()> fn;
    };
    CoreTime now_ = CoreTime(std::chrono::hours(1));
    TimerId last_ = 0;
    std::map<TimerId, Pending> pending_;
};

}  // namespace jvc::ptzhost::serve

#endif
