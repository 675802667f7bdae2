/*
 * Writes frames to a line one at a time, tells the caller how each went, and can open the line
 * again after a loss. openLinePort gives a port that only prints, or an AsyncLine that owns a
 * shared PortState. There a frame goes from writes_ to the connection, whose output queue is then
 * polled until it is empty; a write or queue that stalls for the write timeout ends in lose. lose
 * fails what waits and may start retry, which ends in take like the first open. No lock guards
 * this state, so calls and handlers must not run at the same time on different threads.
 */
#include "async_line.h"

#include <algorithm>
#include <chrono>
#include <deque>

#include <boost/asio.hpp>

#include "connection.h"
#include "errors.h"
#include "frame_output.h"
#include "line_name.h"

namespace jvc::ptzhost::serve {

namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using std::chrono::milliseconds;

using Done = std::function<void(bool)>;

// Stands in for a line by printing each frame. Callbacks are posted, so a caller is never called
// back from inside its own write or drain. The listener is dropped because this port reports no
// loss.
class DryPort final : public LinePort {
public:
    DryPort(asio::io_context &io, std::ostream &out) : io_(io), output_(out, nullptr, false) {}

    void write(std::vector<std::uint8_t> frame, Done done) override {
        output_.frame(frame.data(), frame.size());
        if (done) asio::post(io_, [done = std::move(done)] { done(true); });
    }
    bool up() const override { return true; }
    void watch(LineListener) override {}
    void drain(std::function<void()> done) override {
        if (done) asio::post(io_, std::move(done));
    }
    void unwatch() override {}

private:
    asio::io_context &io_;
    FrameOutput output_;
};

// The shortest and longest look at an output queue that is not empty yet.
constexpr auto kQueueLookMin = milliseconds(1);
constexpr auto kQueueLookMax = milliseconds(10);

// What the port does, shared with its handlers so that one that runs after
// the port has gone finds it closed.
class PortState : public std::enable_shared_from_this<PortState> {
public:
    // The options are copied because each reconnect uses them again. io and diagnostics are held
    // by reference and must outlive the state and its handlers.
    PortState(asio::io_context &io, const LineOptions &options, bool reconnect, bool quiet, std::ostream &out,
              std::ostream &diagnostics)
        : io_(io),
          options_(options),
          reconnect_(reconnect),
          quiet_(quiet),
          printer_(out, nullptr, false),
          diagnostics_(diagnostics),
          writeTimer_(io),
          queueTimer_(io),
          retryTimer_(io) {}

    // The first open: io runs until the line is open or has failed.
    void openFirst() {
        bool finished = false;
        std::string failure;
        // The callback writes to locals of this frame, so the function may not return while the
        // open is still pending.
        opening_ = openConnection(
            io_, options_,
            [this, &finished, &failure](std::shared_ptr<Connection> connection, const std::string &why) {
                finished = true;
                failure = why;
                if (connection) take(std::move(connection));
            });
        // run_one also runs other handlers waiting on this io_context, and returns 0 when it is
        // stopped or out of work.
        while (!finished && io_.run_one() > 0) {
        }
        // A loop that ran out (stopped from outside) leaves the open behind:
        // its answer must not come to this frame later.
        if (!finished) opening_->cancel();
        opening_.reset();
        // A context that ran out of work stays stopped, and a later run would return at once
        // without this restart.
        if (io_.stopped()) io_.restart();
        if (!finished) throw HostError("the line did not open");
        if (!connection_) throw HostError(failure);
    }

    void write(std::vector<std::uint8_t> frame, Done done) {
        // After close the frame is dropped and done is not called; on a line that is merely down,
        // done gets false through the loop.
        if (closed_) return;
        if (!connection_) {
            if (done) asio::post(io_, [done = std::move(done)] { done(false); });
            return;
        }
        writes_.push_back({std::move(frame), std::move(done)});
        // The front entry is the one being written. A size of 1 means nothing was under way; with
        // 2 or more, the running write's handler starts the next.
        if (writes_.size() == 1) startWrite();
    }

    bool up() const { return connection_ != nullptr; }

    void watch(LineListener listener) { listener_ = std::move(listener); }

    void drain(std::function<void()> done) {
        if (!done || closed_) return;
        // A line that is down has nothing left to wait for, so the drain is answered rather than
        // held until a reconnect.
        if (!connection_ || (writes_.empty() && connection_->queued() == 0)) {
            asio::post(io_, std::move(done));
            return;
        }
        drains_.push_back(std::move(done));
        lookAtQueue();
    }

    // Ends reconnecting as well as the reports. A connection that is up stays up and still takes
    // writes, but its loss is then final.
    void unwatch() {
        listener_ = {};
        unwatched_ = true;
        retryTimer_.cancel();
        if (opening_) opening_->cancel();
        opening_.reset();
    }

    // The end of the port: a line that is up closes gracefully.
    void close() {
        // Unlike lose, this drops the waiting writes and drains without calling them back.
        unwatch();
        closed_ = true;
        writeTimer_.cancel();
        queueTimer_.cancel();
        writes_.clear();
        drains_.clear();
        if (connection_) connection_->close(true);
        connection_.reset();
    }

private:
    struct Write {
        std::vector<std::uint8_t> frame;
        Done done;
    };

    void take(std::shared_ptr<Connection> connection) {
        connection_ = std::move(connection);
        // Used only for comparison, so that a late notice from an earlier connection does not take
        // down the present one.
        Connection *taken = connection_.get();
        connection_->watch([self = shared_from_this(), taken](const std::string &why) {
            if (self->connection_.get() == taken) self->lose(why);
        });
    }

    void startWrite() {
        // Timer and write handler carry the same serial, and whichever acts first moves it on.
        // Cancelling alone is not enough: a timer handler that is already queued still runs
        // without an error.
        const unsigned serial = ++writeSerial_;
        writeTimer_.expires_after(milliseconds(options_.writeTimeoutMs));
        writeTimer_.async_wait([self = shared_from_this(), serial](const error_code &error) {
            if (error || self->closed_ || serial != self->writeSerial_ || !self->connection_) return;
            self->lose(self->timedOut());
        });
        Connection *writing = connection_.get();
        // The entry stays at the front until the handler runs; adding to the back of a deque
        // leaves references to it valid.
        connection_->write(writes_.front().frame, [self = shared_from_this(), serial,
                                                   writing](const std::optional<std::string> &failure) {
            if (self->closed_ || serial != self->writeSerial_ || self->connection_.get() != writing) return;
            ++self->writeSerial_;  // the timer is for this write alone
            self->writeTimer_.cancel();
            if (failure) {
                self->lose(*failure);
                return;
            }
            Write written = std::move(self->writes_.front());
            self->writes_.pop_front();
            if (!self->quiet_) self->printer_.frame(written.frame.data(), written.frame.size());
            self->lookAtQueue();
            if (!self->writes_.empty()) self->startWrite();
            // Called last because it may write again. Before the check above, a write made here on
            // an empty queue would start itself and then be started a second time.
            if (written.done) written.done(true);
        });
    }

    std::string timedOut() const {
        return "write to " + connection_->name() + " timed out after " +
               std::to_string(options_.writeTimeoutMs) + " ms: " + connection_->stuckWords() +
               " (--write-timeout)";
    }

    // Bytes taken but still on our side are looked at until they have
    // gone: then the drains are answered; when none goes for the write
    // timeout, the line is lost.
    void lookAtQueue() {
        // One look runs at a time, and later calls lean on it.
        if (queueLooking_ || !connection_) return;
        const std::size_t queued = connection_->queued();
        if (queued == 0) {
            // Frames still in writes_ hold the drains back; the handler of the next write comes
            // here again.
            if (writes_.empty()) answerDrains();
            return;
        }
        queueLooking_ = true;
        lastGone_ = gone(queued);
        lastProgress_ = std::chrono::steady_clock::now();
        armQueueLook(queued);
    }

    // Bytes that have left our side: 100 sent with 30 queued gives 70. If 50 more are taken while
    // 20 leave, 150 less 60 gives 90, which shows progress although the queue grew. The test keeps
    // the unsigned difference from wrapping.
    std::uint64_t gone(std::size_t queued) const {
        const std::uint64_t sent = connection_->sent();
        return sent > queued ? sent - queued : 0;
    }

    void armQueueLook(std::size_t queued) {
        const auto wire = std::chrono::duration_cast<milliseconds>(wireTime(options_.settings, queued));
        // The wait follows the time the queued bytes need, within limits: 0 ms becomes 1, 4 stays
        // 4 and 250 becomes 10.
        queueTimer_.expires_after(std::clamp<milliseconds>(wire, kQueueLookMin, kQueueLookMax));
        queueTimer_.async_wait([self = shared_from_this()](const error_code &error) {
            if (error || self->closed_) return;
            self->queueLooking_ = false;
            if (!self->connection_) return;
            const std::size_t now = self->connection_->queued();
            const auto at = std::chrono::steady_clock::now();
            if (now == 0) {
                if (self->writes_.empty()) self->answerDrains();
                return;
            }
            // Progress is bytes that have gone since the last look, however
            // many came meanwhile.
            const std::uint64_t gone = self->gone(now);
            if (gone > self->lastGone_) self->lastProgress_ = at;
            self->lastGone_ = gone;
            // Measured from the last progress, so a long queue that keeps moving may take longer
            // than the timeout in total.
            if (at - self->lastProgress_ >= milliseconds(self->options_.writeTimeoutMs)) {
                self->lose(self->timedOut());
                return;
            }
            self->queueLooking_ = true;
            self->armQueueLook(now);
        });
    }

    void answerDrains() {
        std::vector<std::function<void()>> drains;
        drains.swap(drains_);
        for (auto &done : drains) asio::post(io_, std::move(done));
    }

    // The line is gone: what waits is dropped, never sent later.
    void lose(const std::string &why) {
        if (!connection_ || closed_) return;
        connection_->close(false);
        connection_.reset();
        // Makes the handler of the write under way stale, so it cannot pop from a queue that has
        // been emptied.
        ++writeSerial_;
        writeTimer_.cancel();
        queueTimer_.cancel();
        // The cancelled look returns on its error before it clears this flag; left set, it would
        // keep the next connection's queue from being looked at.
        queueLooking_ = false;
        for (Write &write : writes_) {
            if (write.done) asio::post(io_, [done = std::move(write.done)] { done(false); });
        }
        writes_.clear();
        // Drains are answered on a loss too, since nothing is left that could still go out.
        answerDrains();
        const bool again = reconnect_ && !unwatched_;
        if (reconnect_) diagnostics_ << "line lost: " << why << std::endl;
        const LineEvent event = again ? LineEvent::kLost : LineEvent::kGone;
        // Told on the loop, not from inside a write the core is making.
        asio::post(io_, [self = shared_from_this(), event, why] {
            if (!self->closed_ && self->listener_) self->listener_(event, why);
        });
        if (again) retry(0);
    }

    // Each failed open arms the timer again with a higher attempt number for reconnectDelay. The
    // attempts have no limit; unwatch or close ends them.
    void retry(unsigned attempt) {
        retryTimer_.expires_after(reconnectDelay(attempt));
        retryTimer_.async_wait([self = shared_from_this(), attempt](const error_code &error) {
            if (error || self->closed_ || self->unwatched_) return;
            self->opening_ =
                openConnection(self->io_, self->options_,
                               [self, attempt](std::shared_ptr<Connection> connection, const std::string &) {
                                   self->opening_.reset();
                                   // The port may have been let go while the open was under way.
                                   // The new connection is then closed here, as nothing else will
                                   // take it.
                                   if (self->closed_ || self->unwatched_) {
                                       if (connection) connection->close(false);
                                       return;
                                   }
                                   if (!connection) {
                                       // Not there yet: try again after the next delay.
                                       self->retry(attempt + 1);
                                       return;
                                   }
                                   self->take(std::move(connection));
                                   self->diagnostics_ << "line back" << std::endl;
                                   // Told after take, so the listener finds the line up and can
                                   // write from inside the call.
                                   if (self->listener_) self->listener_(LineEvent::kBack, std::string());
                               });
        });
    }

    asio::io_context &io_;
    LineOptions options_;
    bool reconnect_;
    bool quiet_;
    FrameOutput printer_;
    std::ostream &diagnostics_;
    // Null while the line is down; up() reports just that.
    std::shared_ptr<Connection> connection_;
    std::shared_ptr<Opening> opening_;
    LineListener listener_;
    std::deque<Write> writes_;
    std::vector<std::function<void()>> drains_;
    asio::steady_timer writeTimer_;
    asio::steady_timer queueTimer_;
    asio::steady_timer retryTimer_;
    unsigned writeSerial_ = 0;
    bool queueLooking_ = false;
    std::uint64_t lastGone_ = 0;
    std::chrono::steady_clock::time_point lastProgress_{};
    bool unwatched_ = false;
    bool closed_ = false;
};

// Pending handlers hold the state as well, so letting go of state_ would not end it. The
// destructor's close cancels the timers and releases the connection.
class AsyncLine final : public LinePort {
public:
    explicit AsyncLine(std::shared_ptr<PortState> state) : state_(std::move(state)) {}
    ~AsyncLine() override { state_->close(); }

    void write(std::vector<std::uint8_t> frame, Done done) override {
        state_->write(std::move(frame), std::move(done));
    }
    bool up() const override { return state_->up(); }
    void watch(LineListener listener) override { state_->watch(std::move(listener)); }
    void drain(std::function<void()> done) override { state_->drain(std::move(done)); }
    void unwatch() override { state_->unwatch(); }

private:
    std::shared_ptr<PortState> state_;
};

}  // namespace

// Blocks while it runs io until the line is open, and throws HostError if it does not open. The
// name and the RS-485 option are checked first, so a usage error comes before any open is tried.
std::unique_ptr<LinePort> openLinePort(asio::io_context &io, const LineOptions &options, bool reconnect,
                                       bool quiet, std::ostream &out, std::ostream &diagnostics) {
    if (options.name == "-") return std::make_unique<DryPort>(io, out);
    const LineName name = parseLineName(options.name);  // UsageError for a malformed name
    if (name.kind != LineKind::kDevice && options.rs485)
        throw UsageError("--rs485 is for a local device; on " + options.name +
                         " the converter switches the direction");
    // The state must be in a shared_ptr before openFirst, because take calls shared_from_this.
    auto state = std::make_shared<PortState>(io, options, reconnect, quiet, out, diagnostics);
    state->openFirst();
    return std::make_unique<AsyncLine>(std::move(state));
}

}  // namespace jvc::ptzhost::serve
