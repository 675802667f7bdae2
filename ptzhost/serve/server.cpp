// One io_context for everything: the line, the camera core, its timers,
// every front-end and the signals. No thread, no lock; each driver instance
// is called from this loop only, so calls never overlap.
#include "server.h"

#include <csignal>

#include <boost/asio.hpp>

#include "async_line.h"
#include "errors.h"
#include "run_signals.h"
#include "control_front_end.h"
#include "fleet.h"
#include "front_end_registry.h"
#include "panel_front_end.h"
#include "timers.h"

namespace jvc::ptzhost::serve {

namespace {

namespace asio = boost::asio;

}  // namespace

int runServer(const ServeOptions &options, const DriverApi &api, const Capabilities &capabilities,
              const LineOptions &line, std::ostream &out, std::ostream &log) {
    asio::io_context io;
    // The signals are caught from the start: one that comes while the line
    // opens (a slow connect, an RFC 2217 server that does not answer) ends
    // the opening, and serve with it, before anything is sent; once the
    // cameras are there, it is a stop (fleet.beginStop).
    asio::signal_set caught(io, SIGINT, SIGTERM);
    Fleet *running = nullptr;
    int signalWhileOpening = 0;
    caught.async_wait([&](boost::system::error_code error, int number) {
        if (error) return;
        if (running != nullptr) {
            running->beginStop(number == SIGINT ? "SIGINT" : "SIGTERM");
            return;
        }
        signalWhileOpening = number;
        io.stop();
    });
    // One that came before the set took them over waits in run_signals.
    const auto endIfSignalled = [&signalWhileOpening] {
        const int pending = signals::pending();
        const int signal = signalWhileOpening != 0                     ? signalWhileOpening
                           : pending == SIGINT || pending == SIGTERM ? pending
                                                                     : 0;
        if (signal != 0) throw Interrupted(signal, " while the line was opening: nothing was sent");
    };
    endIfSignalled();

    // First, before anything else is on the loop: a line that does not
    // open ends the run with its one message.
    std::unique_ptr<LinePort> linePort;
    try {
        linePort = openLinePort(io, line, options.reconnect, options.quiet, out, log);
    } catch (const HostError &) {
        endIfSignalled();  // the opening was ended by the signal
        throw;
    }
    endIfSignalled();
    LinePort &port = *linePort;
    std::unique_ptr<Timers> timers = makeAsioTimers(io);
    int status = 0;
    Fleet fleet(options.cameras, api, capabilities, port, *timers, log, [&](int code) {
        status = code;
        io.stop();
    });
    running = &fleet;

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
