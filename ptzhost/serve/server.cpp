// One io_context for everything: the line, the camera core, its timers,
// every front-end and the signals. No thread, no lock; each driver instance
// is called from this loop only, so calls never overlap.
#include "server.h"

#include <csignal>

#include <boost/asio.hpp>

#include "async_line.h"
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
    // First, before anything else is on the loop: a line that does not
    // open ends the run with its one message.
    const std::unique_ptr<LinePort> linePort =
        openLinePort(io, line, options.reconnect, options.quiet, out, log);
    LinePort &port = *linePort;
    std::unique_ptr<Timers> timers = makeAsioTimers(io);
    int status = 0;
    Fleet fleet(options.cameras, api, capabilities, port, *timers, log, [&](int code) {
        status = code;
        io.stop();
    });

    std::size_t connections = 0;
    FrontEndContext context{io, fleet, options, capabilities, log, connections};
    ConnectionGate gate(*timers, connections);
    AuthFailures failures(*timers);
    const ClientGuards guards{gate, failures};
    std::vector<std::unique_ptr<FrontEnd>> frontEnds;
    auto add = [&frontEnds](std::unique_ptr<FrontEnd> frontEnd) {
        if (frontEnd) frontEnds.push_back(std::move(frontEnd));
    };
    add(makeControlFrontEnd(context, guards));
    add(makePanelFrontEnd(context, guards));
    for (const FrontEndRow &row : frontEndRows()) add(row.make(context));

    // The signals are caught before the front-ends say where they listen:
    // a SIGTERM right after that is a stop, never the default kill.
    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&fleet](boost::system::error_code error, int number) {
        if (!error) fleet.beginStop(number == SIGINT ? "SIGINT" : "SIGTERM");
    });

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
