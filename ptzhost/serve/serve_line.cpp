/*
 * Writes frames to the line and notices when it is lost. The dry line only prints; the real one
 * writes, then prints, and a timer looks at it between writes. A failure on either path drops the
 * line, posts the news to the loop and, when reconnecting, starts a chain of delayed attempts to
 * open it again. Watching and retrying share one timer, so at most one of them is pending. The
 * news and the retries need watch() to have been called first.
 */
#include "serve_line.h"

#include <boost/asio.hpp>

#include "frame_output.h"
#include "serial_line.h"

namespace jvc::ptzhost::serve {

namespace {

namespace asio = boost::asio;

// How often an idle line is looked at: a loss is seen within this, even
// when nobody drives a camera.
constexpr std::chrono::milliseconds kWatchEvery{100};

class DryLine : public ServeLine {
public:
    explicit DryLine(std::ostream &out) : output_(out, nullptr, false) {}
    bool write(const std::uint8_t *bytes, std::size_t length) override {
        output_.frame(bytes, length);
        return true;
    }

private:
    FrameOutput output_;
};

class WatchedLine : public ServeLine {
public:
    WatchedLine(const LineOptions &options, bool reconnect, bool quiet, std::ostream &out,
                std::ostream &diagnostics)
        : options_(options),
          reconnect_(reconnect),
          printer_(out, nullptr, false),
          quiet_(quiet),
          diagnostics_(diagnostics),
          line_(openLine(options)) {}

    bool write(const std::uint8_t *bytes, std::size_t length) override {
        // Empty from a loss until a retry succeeds; frames written in between are dropped.
        if (!line_) return false;
        try {
            line_->writeAll(bytes, length);
        } catch (const HostError &e) {
            // A line that takes no more, whatever the reason, is no line to
            // drive cameras on: it is treated as lost.
            lose(e.what());
            return false;
        }
        // After writeAll, so a frame the line refused is not shown as sent.
        if (!quiet_) printer_.frame(bytes, length);
        return true;
    }

    void watch(asio::io_context &io, LineListener listener) override {
        io_ = &io;
        listener_ = std::move(listener);
        timer_ = std::make_unique<asio::steady_timer>(io);
        armWatch();
    }

    void unwatch() override {
        timer_.reset();
        listener_ = {};
        io_ = nullptr;
    }

private:
    // Sets one look ahead; a look that finds the line in order sets the next, so the chain ends by
    // itself once the line is lost.
    void armWatch() {
        if (!timer_) return;
        timer_->expires_after(kWatchEvery);
        timer_->async_wait([this](boost::system::error_code error) {
            // error comes first: a wait cancelled by unwatch() or armRetry() must not go on to
            // touch the line.
            if (error || !line_) return;
            try {
                line_->watchFor(0);
            } catch (const HostError &e) {
                lose(e.what());
                return;
            }
            armWatch();
        });
    }

    void lose(const std::string &why) {
        // A second failure after the first finds no line and is not told again.
        if (!line_) return;
        line_.reset();
        if (!io_) return;
        const LineEvent event = reconnect_ ? LineEvent::kLost : LineEvent::kGone;
        if (reconnect_) diagnostics_ << "line lost: " << why << std::endl;
        // Told on the loop, not from inside a write the server is making.
        asio::post(*io_, [this, event, why] {
            // Checked when it runs: unwatch() may have emptied listener_ since the post.
            if (listener_) listener_(event, why);
        });
        if (reconnect_) armRetry(0);
    }

    // attempt counts the failures since the loss: the first wait is reconnectDelay(0), after one
    // failed opening reconnectDelay(1), and a new loss starts at 0 again.
    void armRetry(unsigned attempt) {
        if (!timer_) return;
        timer_->cancel();
        timer_->expires_after(reconnectDelay(attempt));
        timer_->async_wait([this, attempt](boost::system::error_code error) {
            if (error) return;
            try {
                line_ = openLine(options_);
            } catch (const std::exception &) {
                // Not there yet: try again after the next delay.
                armRetry(attempt + 1);
                return;
            }
            diagnostics_ << "line back" << std::endl;
            armWatch();
            // Called directly: this already runs on the loop, outside write().
            if (listener_) listener_(LineEvent::kBack, std::string());
        });
    }

    LineOptions options_;
    bool reconnect_;
    FrameOutput printer_;
    bool quiet_;
    std::ostream &diagnostics_;
    std::unique_ptr<Line> line_;
    asio::io_context *io_ = nullptr;
    LineListener listener_;
    std::unique_ptr<asio::steady_timer> timer_;
};

}  // namespace

std::unique_ptr<ServeLine> openServeLine(const LineOptions &options, bool reconnect, bool quiet,
                                         std::ostream &out, std::ostream &diagnostics) {
    // The dry line prints each frame even when quiet is set; reconnect and diagnostics play no
    // part in it.
    if (options.name == "-") return std::make_unique<DryLine>(out);
    return std::make_unique<WatchedLine>(options, reconnect, quiet, out, diagnostics);
}

}  // namespace jvc::ptzhost::serve
