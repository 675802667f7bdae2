// The camera core of serve ("the fleet"): the driver instances, which
// client owns which motion, the stop policy (a client that ends, a lapsed
// hold, a signal, the line lost and back), the feed of the line scheduler
// and the line's state. It knows nothing of sockets, HTTP or protocol text:
// front-ends turn their protocol into intents and the fleet's events back
// into their protocol.
//
// Everything here runs on serve's one event loop; nothing blocks.
#ifndef JVC_PTZHOST_SERVE_CORE_FLEET_H
#define JVC_PTZHOST_SERVE_CORE_FLEET_H

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "camera_changes.h"
#include "capabilities.h"
#include "driver_library.h"
#include "fleet_events.h"
#include "intent.h"
#include "line_port.h"
#include "line_scheduler.h"
#include "serve_config.h"
#include "timers.h"

namespace jvc::ptzhost::serve {

// The part of the fleet a front-end sees.
class CameraCore {
public:
    virtual ~CameraCore() = default;

    // A new client; who names it in messages ("control client
    // 127.0.0.1:50514", "visca udp 127.0.0.1:52000").
    virtual ClientId join(const std::string &who) = 0;
    // The client has gone (closed, reset, hung up, its last will): the
    // motions it owns are stopped, and standard error says so with why.
    virtual void leave(ClientId client, const std::string &why) = 0;
    // The motions the client owns are stopped (a lapsed lease, a hold
    // limit); the client stays.
    virtual void stopOwnedBy(ClientId client, const std::string &why) = 0;

    // The cameras by number. A number stays with its camera (its name) for
    // the whole run: a reload adds cameras after the others, and a camera
    // it removes keeps its number and configuration but is not present
    // (findCamera does not find it, act refuses it with kNoCamera). The
    // list and presets change only on the event kCameras.
    virtual const std::vector<CameraConfig> &cameras() const = 0;
    virtual bool present(std::size_t camera) const { return camera < cameras().size(); }
    // A present camera by name.
    virtual std::optional<std::size_t> findCamera(std::string_view name) const = 0;

    // Carries out one intent for camera (0-based) on behalf of client.
    // done, when given, is called once what it sent has left (see OnWire);
    // not called when it is refused.
    virtual Outcome act(ClientId client, std::size_t camera, const Intent &intent, OnWire done = {}) = 0;
    // Every camera, whoever owns it: an operator taking control.
    virtual void stopAll(ClientId client, const std::string &why) = 0;

    virtual bool lineUp() const = 0;
    virtual bool stopping() const = 0;
    // Who owns a motion of a camera; 0 when it is at rest.
    virtual ClientId owner(std::size_t camera, Motion motion) const = 0;

    // Events from now on, until the returned id is given to unlisten.
    virtual std::size_t listen(FleetListener listener) = 0;
    virtual void unlisten(std::size_t id) = 0;
};

// The core itself. One instance per camera, made by start(); every driver
// call and every frame goes through here.
class Fleet final : public CameraCore {
public:
    // finished(status) is called once, when the fleet has ended: after a
    // signal's stops are on the wire (0), a line gone for good (1), or
    // giving up after failures (1). The fleet calls the driver no more.
    Fleet(std::vector<CameraConfig> cameras, const DriverApi &api, const Capabilities &capabilities,
          LinePort &line, Timers &timers, std::ostream &log, std::function<void(int status)> finished);
    ~Fleet() override;
    Fleet(const Fleet &) = delete;
    Fleet &operator=(const Fleet &) = delete;

    // Creates the driver instances and starts watching the line. Throws
    // HostError when the driver creates no instance.
    void start();

    // SIGINT, SIGTERM or a failure: no new work; the stops for every camera
    // left moving go out first, then the instances are released.
    void beginStop(const std::string &why);
    // The camera list and presets of a reloaded configuration, matched by
    // name (see camera_changes.h): a camera removed, or changed, has what
    // it moves stopped first (its stops go out at its old settings) and
    // waiting presets dropped; a changed or added one gets a new driver
    // instance; presets are taken in place; the holds on other cameras
    // are left as they are. The front-end keys of a camera that stays are
    // kept as they were (the front-ends read them at start). Each change
    // is one "serve: reload: " line on the log, then kCameras goes to the
    // listeners when anything changed. What changed; nothing when serve is
    // ending. Throws HostError when the driver creates no instance for a
    // camera (the cameras handled before stay as handled).
    std::vector<CameraChange> reload(const std::vector<CameraConfig> &cameras);
    // A handler failed in a way nobody expected: stop what moves, then end
    // with status 1; failures that keep coming end at once.
    void failed(const std::string &why);

    ClientId join(const std::string &who) override;
    void leave(ClientId client, const std::string &why) override;
    void stopOwnedBy(ClientId client, const std::string &why) override;
    const std::vector<CameraConfig> &cameras() const override { return configs_; }
    bool present(std::size_t camera) const override;
    std::optional<std::size_t> findCamera(std::string_view name) const override;
    Outcome act(ClientId client, std::size_t camera, const Intent &intent, OnWire done = {}) override;
    void stopAll(ClientId client, const std::string &why) override;
    bool lineUp() const override { return !lineLost_; }
    bool stopping() const override { return stopping_; }
    ClientId owner(std::size_t camera, Motion motion) const override;
    std::size_t listen(FleetListener listener) override;
    void unlisten(std::size_t id) override;

    const Capabilities &capabilities() const { return capabilities_; }
    // Names of the cameras some client keeps moving, "hall, lobby".
    std::string movingCameras() const;
    // How many frames were written since start.
    std::uint64_t framesWritten() const { return framesWritten_; }
    // The status given to finished, once finished.
    bool finished() const { return finished_; }

private:
    struct Camera;
    struct Waiter;
    static std::int32_t MORLDLL_CALL transmit(void *context, const std::uint8_t *bytes, std::int32_t length);
    Outcome perform(ClientId client, Camera &camera, const Intent &intent);
    void setOwner(Camera &camera, Motion motion, ClientId client);
    void hold(ClientId client, Camera &camera, Motion motion, std::chrono::milliseconds holdFor);
    void releaseLater(ClientId client, Camera &camera, const std::string &button,
                      std::chrono::milliseconds after);
    void runRelease(Camera &camera, const std::string &button);
    void stopCamera(Camera &camera, bool panTilt, bool lensA, bool lensB, const std::string &why);
    void pump();
    void written(const ScheduledFrame &frame);
    void dropped(const ScheduledFrame &frame);
    void settleWaiters(std::size_t camera, bool written);
    void onLineEvent(LineEvent event, const std::string &why);
    void finishWhenDrained();
    void finish(int status);
    void emit(const FleetEvent &event);
    void releaseInstances();
    Camera &makeCamera(std::size_t slot);
    Camera *current(std::size_t slot) const;
    void retire(std::size_t slot, const std::string &why);

    std::vector<CameraConfig> configs_;
    const DriverApi &api_;
    const Capabilities &capabilities_;
    LinePort &line_;
    Timers &timers_;
    std::ostream &log_;
    std::function<void(int)> finishedHandler_;
    LineScheduler scheduler_;
    std::vector<std::string> buttons_;
    // The cameras as the scheduler numbers them: one per driver instance
    // made, never removed, so that frames still waiting for an instance
    // let go (a camera removed or changed) keep their place.
    std::vector<std::unique_ptr<Camera>> cameras_;
    // Per camera number (configs_), the index in cameras_ of its instance;
    // nothing while it is not present.
    std::vector<std::optional<std::size_t>> slots_;
    std::map<ClientId, std::string> clients_;
    std::map<std::size_t, FleetListener> listeners_;
    std::size_t lastListener_ = 0;
    ClientId lastClient_ = 0;
    TimerId pacer_ = 0;
    bool writing_ = false;
    bool draining_ = false;
    bool stopping_ = false;
    bool released_ = false;
    bool lineLost_ = false;
    bool finished_ = false;
    int exitCode_ = 0;
    int failures_ = 0;
    std::uint64_t framesWritten_ = 0;
};

}  // namespace jvc::ptzhost::serve

#endif
