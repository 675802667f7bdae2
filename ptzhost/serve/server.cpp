// One io_context for everything: the line, the camera core, its timers,
// every front-end and the signals. No thread, no lock; each driver instance
// is called from this loop only, so calls never overlap.
#include "server.h"

#include <csignal>

#include <boost/asio.hpp>

#include "control_front_end.h"
#include "fleet.h"
#include "front_end_registry.h"
#include "panel_front_end.h"
#include "timers.h"

namespace jvc::ptzhost::serve {

namespace {

namespace asio = boost::asio;

// The line of serve_line.h as the core's line port: each write is answered
// on the loop, after it returned.
class ServeLinePort final : public LinePort {
public:
    ServeLinePort(ServeLine &line, asio::io_context &io) : line_(line), io_(io) {}

    void write(std::vector<std::uint8_t> frame, std::function<void(bool)> done) override {
        bool ok = false;
        try {
            ok = line_.write(frame.data(), frame.size());
        } catch (const std::exception &e) {
            // Standard output took no more: nothing can be written any more.
            gone_ = true;
            asio::post(io_, [this, why = std::string(e.what())] {
                if (listener_) listener_(LineEvent::kGone, why);
            });
        }
        asio::post(io_, [done = std::move(done), ok] { done(ok); });
    }

    bool up() const override { return up_ && !gone_; }

    void watch(LineListener listener) override {
        listener_ = std::move(listener);
        line_.watch(io_, [this](LineEvent event, const std::string &why) {
            up_ = event == LineEvent::kBack;
            if (listener_) listener_(event, why);
        });
    }

    void drain(std::function<void()> done) override { asio::post(io_, std::move(done)); }

    void unwatch() override { line_.unwatch(); }

private:
    ServeLine &line_;
    asio::io_context &io_;
    LineListener listener_;
    bool up_ = true;
    bool gone_ = false;
};

}  // namespace

int runServer(const ServeOptions &options, const DriverApi &api, const Capabilities &capabilities,
              ServeLine &line, std::ostream &log) {
    asio::io_context io;
    std::unique_ptr<Timers> timers = makeAsioTimers(io);
    ServeLinePort port(line, io);
    int status = 0;
    Fleet fleet(options.cameras, api, capabilities, port, *timers, log, [&](int code) {
        status = code;
        io.stop();
    });

    std::size_t connections = 0;
    FrontEndContext context{io, fleet, options, capabilities, log, connections};
    std::vector<std::unique_ptr<FrontEnd>> frontEnds;
    auto add = [&frontEnds](std::unique_ptr<FrontEnd> frontEnd) {
        if (frontEnd) frontEnds.push_back(std::move(frontEnd));
    };
    add(makeControlFrontEnd(context));
    add(makePanelFrontEnd(context));
    for (const FrontEndRow &row : frontEndRows()) add(row.make(context));

    fleet.start();
    for (auto &frontEnd : frontEnds) frontEnd->start();

    // serve is ending, whatever the reason: the front-ends take no more.
    bool frontEndsStopped = false;
    fleet.listen([&](const FleetEvent &event) {
        if (event.kind != FleetEventKind::kStopping || frontEndsStopped) return;
        frontEndsStopped = true;
        for (auto &frontEnd : frontEnds) frontEnd->stop();
    });

    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&fleet](boost::system::error_code error, int number) {
        if (!error) fleet.beginStop(number == SIGINT ? "SIGINT" : "SIGTERM");
    });

    for (;;) {
        try {
            io.run();
            break;
        } catch (const std::exception &e) {
            fleet.failed(e.what());
        } catch (...) {
            fleet.failed("stopped by an unexpected failure");
        }
    }
    return status;
}

}  // namespace jvc::ptzhost::serve
