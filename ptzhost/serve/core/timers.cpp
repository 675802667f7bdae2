/*
 * Runs one-shot callbacks at set times, either on an Asio event loop or against a clock moved by
 * hand. Both kinds keep waiting timers in a map keyed by a rising id, and drop the entry before
 * calling back, so a callback can set or cancel timers freely.
 */
#include "timers.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

namespace jvc::ptzhost::serve {

namespace {

class AsioTimers final : public Timers {
public:
    explicit AsioTimers(boost::asio::io_context &io) : io_(io) {}
    ~AsioTimers() override {
        *alive_ = false;
        for (auto &[id, timer] : timers_) timer->cancel();
    }

    CoreTime now() const override { return CoreClock::now(); }

    TimerId at(CoreTime when, std::function<void()> fn) override {
        const TimerId id = ++last_;
        auto timer = std::make_shared<boost::asio::steady_timer>(io_, when);
        timers_[id] = timer;
        // The handler shares the alive flag because a completed wait may still be queued when this
        // object is destroyed; the flag must be read before any member.
        timer->async_wait([this, id, fn = std::move(fn), alive = alive_](boost::system::error_code error) {
            if (error || !*alive) return;
            // A cancel that comes after the wait has completed cannot turn its result into an
            // error, so a missing map entry is what stops the callback.
            if (timers_.erase(id) == 0) return;
            fn();
        });
        return id;
    }

    void cancel(TimerId id) override {
        const auto found = timers_.find(id);
        if (found == timers_.end()) return;
        found->second->cancel();
        timers_.erase(found);
    }

private:
    boost::asio::io_context &io_;
    TimerId last_ = 0;
    std::map<TimerId, std::shared_ptr<boost::asio::steady_timer>> timers_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

public:
    AsioTimers(const AsioTimers &) = delete;
    AsioTimers &operator=(const AsioTimers &) = delete;
};

}  // namespace

std::unique_ptr<Timers> makeAsioTimers(boost::asio::io_context &io) { return std::make_unique<AsioTimers>(io); }

TimerId FakeTimers::at(CoreTime when, std::function<void()> fn) {
    const TimerId id = ++last_;
    pending_[id] = Pending{when, std::move(fn)};
    return id;
}

void FakeTimers::advance(std::chrono::nanoseconds by) {
    const CoreTime until = now_ + by;
    for (;;) {
        auto next = pending_.end();
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            // The strict comparison lets the lowest id, the one set first, win between equal
            // times.
            if (it->second.when <= until && (next == pending_.end() || it->second.when < next->second.when))
                next = it;
        }
        if (next == pending_.end()) break;
        // An overdue timer fires without moving the clock back.
        if (next->second.when > now_) now_ = next->second.when;
        std::function<void()> fn = std::move(next->second.fn);
        pending_.erase(next);
        fn();
    }
    now_ = until;
}

}  // namespace jvc::ptzhost::serve
