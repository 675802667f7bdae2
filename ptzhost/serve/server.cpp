// One io_context for everything: the line, the camera core, its timers,
// every front-end and the signals. No thread, no lock; each driver instance
// is called from this loop only, so calls never overlap.
#include "server.h"

#include <csignal>
#include <functional>

#include <boost/asio.hpp>

#include "async_line.h"
#include "errors.h"
#include "run_signals.h"
#include "control_front_end.h"
#include "fleet.h"
#include "output_sink.h"
#include "front_end_registry.h"
#include "panel_front_end.h"
#include "timers.h"

namespace jvc::ptzhost::serve {

namespace {

namespace asio = boost::asio;

}  // namespace

int runServer(const ServeOptions &options, const DriverApi &api, const Capabilities &capabilities,
              const LineOptions &line, int outputFd, std::ostream &log, [[maybe_unused]] const Reread &reread) {
    asio::io_context io;
    // The printed frames: never waited on, never the end of the run.
    OutputSink sink(io, outputFd, log);
    std::ostream out(&sink);
    // The signals are caught from the start: one that comes while the line
    // opens (a slow connect, an RFC 2217 server that does not answer) ends
    // the opening, and serve with it, before anything is sent; once the
    // cameras are there, it is a stop (fleet.beginStop). SIGHUP, which ends
    // ptzhost's other commands, reloads the cameras here and is waited for
    // again.
    asio::signal_set caught(io, SIGINT, SIGTERM);
#if defined(SIGHUP)
    caught.add(SIGHUP);
#endif
    Fleet *running = nullptr;
    int signalWhileOpening = 0;
    std::function<void(boost::system::error_code, int)> onSignal = [&](boost::system::error_code error,
                                                                       int number) {
        if (error) return;
#if defined(SIGHUP)
        if (number == SIGHUP) {
            if (running != nullptr)
                reloadServe(*running, options, reread, log);
            else
                log << "serve: SIGHUP while the line opens: no cameras to reload yet\n";
            caught.async_wait(onSignal);
            return;
        }
#endif
        if (running != nullptr) {
            running->beginStop(number == SIGINT ? "SIGINT" : "SIGTERM");
            return;
        }
        signalWhileOpening = number;
        io.stop();
    };
    caught.async_wait(onSignal);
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
    sink.finish();
    return status;
}

}  // namespace jvc::ptzhost::serve
