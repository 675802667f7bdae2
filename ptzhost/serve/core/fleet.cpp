// Who owns a motion: the client that last set it going. Whoever sets it
// back to rest clears it. Every way a client ends goes through leave() or
// stopOwnedBy(), which stop what it owns; the line lost and back, a signal
// and a failure stop everything the core knows to be moving.
#include "fleet.h"

#include <algorithm>
#include <cstring>

#include "camera/frame_catalogue.h"
#include "driver_session.h"
#include "frame_check.h"
#include "errors.h"
#include "frame_decoder.h"

namespace jvc::ptzhost::serve {

namespace {

constexpr std::size_t kMotions = 3;
// Discrete frames one camera may have waiting: a minute of presets at 9600
// baud is over 7,000; this is about a quarter of a second.
constexpr std::uint64_t kMaxWaitingDiscrete = 32;

std::size_t motionIndex(Motion motion) { return static_cast<std::size_t>(motion); }

bool isArrow(const std::string &id) { return id == "NORTH" || id == "SOUTH" || id == "EAST" || id == "WEST"; }

// The motion whose frames come on an axis of the scheduler.
std::optional<std::size_t> axisIndex(FrameAxis axis) {
    if (axis == FrameAxis::kDiscrete) return std::nullopt;
    return static_cast<std::size_t>(axis);
}

Outcome refused(Refusal refusal, std::string why) { return Outcome{refusal, std::move(why)}; }

// Whether an intent's frames wait in order (presets, switches, the menu)
// rather than replace the waiting frame of a motion.
bool sendsDiscrete(const Intent &intent) {
    switch (intent.kind) {
    case IntentKind::kPresetRecall:
    case IntentKind::kPresetStore:
    case IntentKind::kSwitch: return true;
    case IntentKind::kExecute: return intent.code != MORLDLL_CMD_LENS_A && intent.code != MORLDLL_CMD_LENS_B;
    case IntentKind::kPress:
    case IntentKind::kRelease:
    case IntentKind::kTap: return !isArrow(intent.button);
    case IntentKind::kDrive:
    case IntentKind::kLens:
    case IntentKind::kStop: return false;
    }
    return false;
}

// The command code of a named command with a number ("preset1"), from the
// frame catalogue's names.
std::optional<std::int32_t> numberedCommand(const std::string &name) {
    for (const NamedCommand &command : kNamedCommands) {
        if (name == command.name && command.argument == NamedCommand::kNumber) return command.code;
    }
    return std::nullopt;
}

}  // namespace

// An act waiting for its frames to leave: per scheduler axis the serial of
// the newest frame it submitted, and how many discrete frames had been
// submitted up to its own.
struct Fleet::Waiter {
    std::uint64_t axisSerial[kMotionAxes] = {};
    std::uint64_t discreteSerial = 0;
    OnWire done;
};

struct Fleet::Camera {
    Fleet *fleet = nullptr;
    std::size_t index = 0;  // the scheduler's number
    std::size_t slot = 0;   // the camera's number (configs_)
    DriverInstance *instance = nullptr;
    ClientId owners[kMotions] = {};
    TimerId holds[kMotions] = {};
    struct Release {
        ClientId client = 0;
        TimerId timer = 0;
    };
    std::map<std::string, Release> releases;  // pending releases of taps, by button
    // Per scheduler axis, while the line is lost: whether a frame of it was
    // dropped, and the stop that was dropped last when a stop was the last
    // (the driver then thinks the camera stopped, and would send nothing).
    bool owed[kMotionAxes] = {};
    std::optional<std::vector<std::uint8_t>> owedStop[kMotionAxes];
    // Frames submitted and written, for the waiters.
    std::uint64_t axisSubmitted[kMotionAxes] = {};
    std::uint64_t axisWritten[kMotionAxes] = {};
    std::uint64_t discreteSubmitted = 0;
    std::uint64_t discreteWritten = 0;
    std::vector<Waiter> waiters;
    // The serial of the frame handed to the line and not yet answered.
    std::uint64_t inFlightSerial = 0;
};

Fleet::Fleet(std::vector<CameraConfig> cameras, const DriverApi &api, const Capabilities &capabilities,
             LinePort &line, Timers &timers, std::ostream &log, std::function<void(int)> finished)
    : configs_(std::move(cameras)),
      api_(api),
      capabilities_(capabilities),
      line_(line),
      timers_(timers),
      log_(log),
      finishedHandler_(std::move(finished)),
      scheduler_(announcedLineSettings(capabilities), 0),
      buttons_(capabilities.buttonIds()),
      slots_(configs_.size()) {}

Fleet::~Fleet() {
    line_.unwatch();
    timers_.cancel(pacer_);
    for (auto &camera : cameras_) {
        for (TimerId hold : camera->holds) timers_.cancel(hold);
        for (auto &[button, release] : camera->releases) timers_.cancel(release.timer);
    }
    releaseInstances();
}

// A driver instance for the camera of that number, at its configuration's
// settings, with a place of its own in the scheduler.
Fleet::Camera &Fleet::makeCamera(std::size_t slot) {
    auto camera = std::make_unique<Camera>();
    camera->fleet = this;
    camera->slot = slot;
    const std::string parameters =
        "<parameter name='address'>" + std::to_string(configs_[slot].address) + "</parameter>";
    camera->instance = api_.init(camera.get(), nullptr, parameters.c_str(), &Fleet::transmit, nullptr);
    if (camera->instance == nullptr)
        throw HostError("the driver created no instance for camera " + configs_[slot].name);
    camera->index = scheduler_.addCamera();
    cameras_.push_back(std::move(camera));
    slots_[slot] = cameras_.size() - 1;
    return *cameras_.back();
}

Fleet::Camera *Fleet::current(std::size_t slot) const {
    if (slot >= slots_.size() || !slots_[slot]) return nullptr;
    return cameras_[*slots_[slot]].get();
}

bool Fleet::present(std::size_t camera) const { return current(camera) != nullptr; }

void Fleet::start() {
    for (std::size_t i = 0; i < configs_.size(); ++i) makeCamera(i);
    // Two cameras at one address are one camera with two motion states:
    // allowed (a test bench may want it), but said.
    for (std::size_t i = 0; i < configs_.size(); ++i) {
        for (std::size_t j = i + 1; j < configs_.size(); ++j) {
            if (configs_[i].address == configs_[j].address)
                log_ << "serve: warning: cameras " << configs_[i].name << " and " << configs_[j].name
                     << " have the same address " << configs_[i].address
                     << "; the camera there gets the frames of both" << std::endl;
        }
    }
    line_.watch([this](LineEvent event, const std::string &why) { onLineEvent(event, why); });
}

// A frame the driver hands over goes to the scheduler; the line is written
// only from pump(), never from inside a driver call.
std::int32_t MORLDLL_CALL Fleet::transmit(void *context, const std::uint8_t *bytes, std::int32_t length) {
    auto *camera = static_cast<Camera *>(context);
    // A pointer or a length the driver got wrong is not read at all.
    if (camera == nullptr || !acceptableFrame(bytes, length)) return -1;
    Fleet &fleet = *camera->fleet;
    if (fleet.released_) return -1;
    try {
        fleet.scheduler_.submit(camera->index, bytes, static_cast<std::size_t>(length));
        const FrameKind kind = classifyFrame(bytes, static_cast<std::size_t>(length));
        if (const auto axis = axisIndex(kind.axis)) {
            ++camera->axisSubmitted[*axis];
        } else {
            ++camera->discreteSubmitted;
        }
        return 0;
    } catch (...) {
        return -1;
    }
}

ClientId Fleet::join(const std::string &who) {
    const ClientId id = ++lastClient_;
    clients_[id] = who;
    return id;
}

void Fleet::leave(ClientId client, const std::string &why) {
    stopOwnedBy(client, why);
    // The releases of its taps run now, as stops do.
    for (auto &camera : cameras_) {
        std::vector<std::string> buttons;
        for (const auto &[button, release] : camera->releases) {
            if (release.client == client) buttons.push_back(button);
        }
        for (const std::string &button : buttons) runRelease(*camera, button);
    }
    pump();
    clients_.erase(client);
}

void Fleet::stopOwnedBy(ClientId client, const std::string &why) {
    if (client == 0 || released_) return;
    std::string stopped;
    for (auto &camera : cameras_) {
        const bool panTilt = camera->owners[motionIndex(Motion::kPanTiltZoom)] == client;
        const bool lensA = camera->owners[motionIndex(Motion::kLensA)] == client;
        const bool lensB = camera->owners[motionIndex(Motion::kLensB)] == client;
        if (!panTilt && !lensA && !lensB) continue;
        stopCamera(*camera, panTilt, lensA, lensB, why);
        stopped += (stopped.empty() ? "" : ", ") + configs_[camera->slot].name;
    }
    if (stopped.empty()) return;
    log_ << "serve: " << why << ": stopping " << stopped << std::endl;
    pump();
}

std::optional<std::size_t> Fleet::findCamera(std::string_view name) const {
    for (std::size_t i = 0; i < configs_.size(); ++i) {
        if (configs_[i].name == name && present(i)) return i;
    }
    return std::nullopt;
}

ClientId Fleet::owner(std::size_t camera, Motion motion) const {
    const Camera *found = current(camera);
    return found != nullptr ? found->owners[motionIndex(motion)] : 0;
}

std::size_t Fleet::listen(FleetListener listener) {
    listeners_[++lastListener_] = std::move(listener);
    return lastListener_;
}

void Fleet::unlisten(std::size_t id) { listeners_.erase(id); }

void Fleet::emit(const FleetEvent &event) {
    // A listener may unlisten itself or others while it is told.
    std::vector<std::size_t> ids;
    for (const auto &[id, listener] : listeners_) ids.push_back(id);
    for (std::size_t id : ids) {
        const auto found = listeners_.find(id);
        if (found != listeners_.end()) found->second(event);
    }
}

Outcome Fleet::act(ClientId client, std::size_t index, const Intent &intent, OnWire done) {
    if (stopping_ || released_) return refused(Refusal::kStopping, "the server is stopping");
    if (index >= configs_.size()) return refused(Refusal::kNoCamera, "no such camera");
    if (!present(index))
        return refused(Refusal::kNoCamera,
                       "camera " + configs_[index].name + " was removed from the configuration");
    const bool stopsOnly = intent.kind == IntentKind::kStop ||
                           (intent.kind == IntentKind::kDrive && intent.pan == 0 && intent.tilt == 0 &&
                            intent.zoom == 0) ||
                           (intent.kind == IntentKind::kLens && intent.value == 0);
    // While the line is lost nothing new is started; a stop is carried out
    // all the same, and goes out when the line is back.
    if (lineLost_ && !stopsOnly) return refused(Refusal::kLineLost, "the line is lost");
    Camera &camera = *current(index);
    // Discrete frames are never dropped; a camera that has too many waiting
    // takes no more until they have gone out.
    if (sendsDiscrete(intent) && camera.discreteSubmitted - camera.discreteWritten >= kMaxWaitingDiscrete)
        return refused(Refusal::kBusy, "camera busy");
    const Outcome outcome = perform(client, camera, intent);
    if (outcome && done) {
        Waiter waiter;
        std::copy(std::begin(camera.axisSubmitted), std::end(camera.axisSubmitted), waiter.axisSerial);
        waiter.discreteSerial = camera.discreteSubmitted;
        waiter.done = std::move(done);
        camera.waiters.push_back(std::move(waiter));
    }
    pump();
    settleWaiters(camera.index, true);  // what sent nothing, or only what has left already
    return outcome;
}

Outcome Fleet::perform(ClientId client, Camera &camera, const Intent &intent) {
    DriverInstance *const instance = camera.instance;
    const CameraConfig &config = configs_[camera.slot];
    switch (intent.kind) {
    case IntentKind::kDrive: {
        api_.movePtz(instance, intent.pan, intent.tilt, intent.zoom);
        const bool moving = intent.pan != 0 || intent.tilt != 0 || intent.zoom != 0;
        setOwner(camera, Motion::kPanTiltZoom, moving ? client : 0);
        hold(client, camera, Motion::kPanTiltZoom, moving ? intent.holdFor : std::chrono::milliseconds(0));
        return {};
    }
    case IntentKind::kLens: {
        const Motion motion = intent.lens == Lens::kA ? Motion::kLensA : Motion::kLensB;
        const std::int32_t code = intent.lens == Lens::kA ? MORLDLL_CMD_LENS_A : MORLDLL_CMD_LENS_B;
        const std::int32_t result = api_.execute(instance, code, intent.value);
        if (result != MORLDLL_OK)
            return refused(Refusal::kDriverRefused, "the driver refused it: " + executeResultWords(result));
        setOwner(camera, motion, intent.value != 0 ? client : 0);
        hold(client, camera, motion, intent.value != 0 ? intent.holdFor : std::chrono::milliseconds(0));
        return {};
    }
    case IntentKind::kStop:
        stopCamera(camera, true, camera.owners[motionIndex(Motion::kLensA)] != 0,
                   camera.owners[motionIndex(Motion::kLensB)] != 0, "stopped by another client");
        return {};
    case IntentKind::kPresetRecall:
    case IntentKind::kPresetStore: {
        if (intent.preset < kMinPreset || intent.preset > kMaxPreset)
            return refused(Refusal::kOutOfRange, "preset " + std::to_string(intent.preset) + " is out of range (" +
                                                     std::to_string(kMinPreset) + " to " +
                                                     std::to_string(kMaxPreset) + ")");
        const bool recall = intent.kind == IntentKind::kPresetRecall;
        const auto setting = config.settings.find(recall ? "recall" : "store");
        const std::string name =
            setting != config.settings.end() ? setting->second : (recall ? "preset1" : "preset2");
        const std::optional<std::int32_t> code = numberedCommand(name);
        if (!code) return refused(Refusal::kUnknown, "no command " + name + " for a preset");
        const std::int32_t result = api_.execute(instance, *code, intent.preset);
        if (result != MORLDLL_OK)
            return refused(Refusal::kDriverRefused, "the driver refused it: " + executeResultWords(result));
        return {};
    }
    case IntentKind::kSwitch: {
        const std::int32_t code = intent.which == Switch::kA
                                      ? (intent.on ? MORLDLL_CMD_SWITCH_A_ON : MORLDLL_CMD_SWITCH_A_OFF)
                                      : (intent.on ? MORLDLL_CMD_SWITCH_B_ON : MORLDLL_CMD_SWITCH_B_OFF);
        const std::int32_t result = api_.execute(instance, code, 0);
        if (result != MORLDLL_OK)
            return refused(Refusal::kDriverRefused, "the driver refused it: " + executeResultWords(result));
        return {};
    }
    case IntentKind::kExecute: {
        const std::int32_t result = api_.execute(instance, intent.code, intent.value);
        if (result != MORLDLL_OK)
            return refused(Refusal::kDriverRefused, "the driver refused it: " + executeResultWords(result));
        if (intent.code == MORLDLL_CMD_LENS_A || intent.code == MORLDLL_CMD_LENS_B) {
            const Motion motion = intent.code == MORLDLL_CMD_LENS_A ? Motion::kLensA : Motion::kLensB;
            setOwner(camera, motion, intent.value != 0 ? client : 0);
            hold(client, camera, motion, intent.value != 0 ? intent.holdFor : std::chrono::milliseconds(0));
        }
        return {};
    }
    case IntentKind::kPress:
    case IntentKind::kRelease:
    case IntentKind::kTap: {
        if (std::find(buttons_.begin(), buttons_.end(), intent.button) == buttons_.end())
            return refused(Refusal::kUnknown, "no button " + intent.button);
        const bool press = intent.kind != IntentKind::kRelease;
        // A release from a client whose arrow another has taken over since
        // leaves the new owner's motion alone.
        const ClientId owner = camera.owners[motionIndex(Motion::kPanTiltZoom)];
        if (!press && isArrow(intent.button) && owner != 0 && owner != client) return {};
        api_.handleEvent(instance, intent.button.c_str(), press ? "press" : "release");
        if (isArrow(intent.button)) setOwner(camera, Motion::kPanTiltZoom, press ? client : 0);
        if (intent.kind == IntentKind::kTap) releaseLater(client, camera, intent.button, intent.holdFor);
        return {};
    }
    }
    return refused(Refusal::kUnknown, "an intent the core does not know");
}

// The new owner takes the motion over; the one before is told.
void Fleet::setOwner(Camera &camera, Motion motion, ClientId client) {
    ClientId &owner = camera.owners[motionIndex(motion)];
    const ClientId before = owner;
    owner = client;
    if (before != client) {
        timers_.cancel(camera.holds[motionIndex(motion)]);
        camera.holds[motionIndex(motion)] = 0;
    }
    if (before != 0 && client != 0 && before != client) {
        FleetEvent event;
        event.kind = FleetEventKind::kTakenOver;
        event.camera = camera.slot;
        event.motion = motion;
        event.client = before;
        emit(event);
    }
}

// A motion that ends by itself: each new drive of the same client renews
// it; another client's drive, or a stop, ends the hold.
void Fleet::hold(ClientId client, Camera &camera, Motion motion, std::chrono::milliseconds holdFor) {
    TimerId &timer = camera.holds[motionIndex(motion)];
    timers_.cancel(timer);
    timer = 0;
    if (holdFor.count() <= 0 || client == 0) return;
    const std::size_t index = camera.index;
    timer = timers_.at(timers_.now() + holdFor, [this, client, index, motion] {
        Camera &held = *cameras_[index];
        held.holds[motionIndex(motion)] = 0;
        if (stopping_ || released_ || held.instance == nullptr || held.owners[motionIndex(motion)] != client)
            return;
        const std::string who = clients_.count(client) ? clients_[client] : "a client";
        stopCamera(held, motion == Motion::kPanTiltZoom, motion == Motion::kLensA, motion == Motion::kLensB,
                   "its hold ran out");
        log_ << "serve: the hold of " << who << " ran out: stopping " << configs_[held.slot].name
             << std::endl;
        pump();
    });
}

// A tap: the release after its time, unless another client took the arrow
// over meanwhile. A newer tap of the same button replaces the older one, so
// a camera holds at most one pending release per button.
void Fleet::releaseLater(ClientId client, Camera &camera, const std::string &button,
                         std::chrono::milliseconds after) {
    const auto before = camera.releases.find(button);
    if (before != camera.releases.end()) timers_.cancel(before->second.timer);
    const std::size_t index = camera.index;
    Camera::Release &release = camera.releases[button];
    release.client = client;
    release.timer = timers_.at(timers_.now() + after, [this, index, button] {
        runRelease(*cameras_[index], button);
        pump();
    });
}

void Fleet::runRelease(Camera &camera, const std::string &button) {
    const auto found = camera.releases.find(button);
    if (found == camera.releases.end()) return;
    const ClientId client = found->second.client;
    timers_.cancel(found->second.timer);
    camera.releases.erase(found);
    if (stopping_ || released_) return;
    if (isArrow(button) && camera.owners[motionIndex(Motion::kPanTiltZoom)] != client) return;
    api_.handleEvent(camera.instance, button.c_str(), "release");
    if (isArrow(button)) setOwner(camera, Motion::kPanTiltZoom, 0);
}

void Fleet::stopCamera(Camera &camera, bool panTilt, bool lensA, bool lensB, const std::string &why) {
    const auto stopped = [&](Motion motion) {
        ClientId &owner = camera.owners[motionIndex(motion)];
        if (owner != 0) {
            FleetEvent event;
            event.kind = FleetEventKind::kStopped;
            event.camera = camera.slot;
            event.motion = motion;
            event.client = owner;
            event.text = why;
            owner = 0;
            emit(event);
        }
        timers_.cancel(camera.holds[motionIndex(motion)]);
        camera.holds[motionIndex(motion)] = 0;
    };
    // An instance let go (a camera removed or changed) has sent its stops
    // already and owns nothing.
    const bool driver = camera.instance != nullptr;
    if (panTilt) {
        if (driver) api_.movePtz(camera.instance, 0, 0, 0);
        stopped(Motion::kPanTiltZoom);
    }
    if (lensA) {
        if (driver) api_.execute(camera.instance, MORLDLL_CMD_LENS_A, 0);
        stopped(Motion::kLensA);
    }
    if (lensB) {
        if (driver) api_.execute(camera.instance, MORLDLL_CMD_LENS_B, 0);
        stopped(Motion::kLensB);
    }
}

void Fleet::stopAll(ClientId client, const std::string &why) {
    if (released_) return;
    const std::string moving = movingCameras();
    for (auto &camera : cameras_) {
        stopCamera(*camera, true, camera->owners[motionIndex(Motion::kLensA)] != 0,
                   camera->owners[motionIndex(Motion::kLensB)] != 0, why);
    }
    const auto who = clients_.find(client);
    log_ << "serve: " << (who != clients_.end() ? who->second + " " : std::string()) << why << ": "
         << (moving.empty() ? std::string("no camera was moving") : "stopping " + moving) << std::endl;
    pump();
}

std::string Fleet::movingCameras() const {
    std::string moving;
    for (const auto &camera : cameras_) {
        const bool any = std::any_of(std::begin(camera->owners), std::end(camera->owners),
                                     [](ClientId owner) { return owner != 0; });
        if (any) moving += (moving.empty() ? "" : ", ") + configs_[camera->slot].name;
    }
    return moving;
}

// The next frame goes to the line when the line has answered the one
// before and the scheduler lets it start; nothing waits on the loop.
void Fleet::pump() {
    if (released_ || writing_) return;
    const CoreTime now = timers_.now();
    std::optional<ScheduledFrame> frame = scheduler_.next(now);
    if (frame) {
        Camera &camera = *cameras_[frame->camera];
        const FrameKind kind = classifyFrame(frame->bytes.data(), frame->bytes.size());
        const auto axis = axisIndex(kind.axis);
        camera.inFlightSerial = axis ? camera.axisSubmitted[*axis] : camera.discreteWritten + 1;
        writing_ = true;
        std::vector<std::uint8_t> bytes = frame->bytes;
        line_.write(std::move(bytes), [this, frame = *frame](bool ok) {
            writing_ = false;
            if (released_) return;
            if (ok) {
                written(frame);
            } else {
                dropped(frame);
            }
            pump();
        });
        return;
    }
    if (scheduler_.pending()) {
        if (pacer_ == 0) {
            pacer_ = timers_.at(scheduler_.freeAt(), [this] {
                pacer_ = 0;
                pump();
            });
        }
    } else if (stopping_) {
        finishWhenDrained();
    }
}

void Fleet::written(const ScheduledFrame &frame) {
    Camera &camera = *cameras_[frame.camera];
    const FrameKind kind = classifyFrame(frame.bytes.data(), frame.bytes.size());
    if (const auto axis = axisIndex(kind.axis)) {
        camera.axisWritten[*axis] = std::max(camera.axisWritten[*axis], camera.inFlightSerial);
    } else {
        ++camera.discreteWritten;
    }
    ++framesWritten_;
    FleetEvent event;
    event.kind = FleetEventKind::kFrame;
    event.camera = camera.slot;
    event.bytes = frame.bytes;
    event.words = decodeFrame(frame.bytes.data(), frame.bytes.size()).words;
    emit(event);
    settleWaiters(frame.camera, true);
}

// A frame the line did not take never reaches the camera, neither now nor
// later: what it owes the camera is written down for when the line is back.
void Fleet::dropped(const ScheduledFrame &frame) {
    lineLost_ = true;
    scheduler_.notWritten(frame);
    Camera &camera = *cameras_[frame.camera];
    const FrameKind kind = classifyFrame(frame.bytes.data(), frame.bytes.size());
    if (const auto axis = axisIndex(kind.axis)) {
        camera.axisWritten[*axis] = std::max(camera.axisWritten[*axis], camera.inFlightSerial);
        camera.owed[*axis] = true;
        if (kind.stop) {
            camera.owedStop[*axis] = frame.bytes;
        } else {
            // The driver thinks it moves, and stopping it sends its own stop.
            camera.owedStop[*axis].reset();
        }
    } else {
        ++camera.discreteWritten;
    }
    settleWaiters(frame.camera, false);
}

// Waiters whose frames have all left (or were replaced by newer ones that
// left) are told, in the order they came.
void Fleet::settleWaiters(std::size_t index, bool written) {
    if (index >= cameras_.size()) return;
    Camera &camera = *cameras_[index];
    std::vector<OnWire> ready;
    for (auto it = camera.waiters.begin(); it != camera.waiters.end();) {
        bool left = camera.discreteWritten >= it->discreteSerial;
        for (std::size_t axis = 0; axis < kMotionAxes; ++axis)
            left = left && camera.axisWritten[axis] >= it->axisSerial[axis];
        if (left) {
            ready.push_back(std::move(it->done));
            it = camera.waiters.erase(it);
        } else {
            ++it;
        }
    }
    for (OnWire &done : ready) {
        if (done) done(written);
    }
}

// The camera may have missed stops while the line was gone: every motion
// still owned is stopped (its owner has to start it again), and so is
// every axis a frame was dropped for, the stop first of all.
void Fleet::onLineEvent(LineEvent event, const std::string &why) {
    if (released_) return;
    if (event == LineEvent::kLost) {
        lineLost_ = true;
        FleetEvent lost;
        lost.kind = FleetEventKind::kLineLost;
        lost.text = why;
        emit(lost);
        return;
    }
    if (event == LineEvent::kGone) {
        lineLost_ = true;
        const std::string moving = movingCameras();
        log_ << "ptzhost: serve: line lost: " << why
             << (moving.empty()
                     ? std::string("; no camera was moving")
                     : "; the stops could not be sent, these cameras may still be moving: " + moving)
             << std::endl;
        FleetEvent lost;
        lost.kind = FleetEventKind::kLineLost;
        lost.text = why;
        emit(lost);
        finish(1);
        return;
    }
    lineLost_ = false;
    std::string stopping;
    for (auto &camera : cameras_) {
        const bool owesPanTilt = camera->owed[static_cast<std::size_t>(FrameAxis::kPanTilt)] ||
                                 camera->owed[static_cast<std::size_t>(FrameAxis::kZoom)];
        const bool owesLensA = camera->owed[static_cast<std::size_t>(FrameAxis::kLensA)];
        const bool owesLensB = camera->owed[static_cast<std::size_t>(FrameAxis::kLensB)];
        const bool panTilt = camera->owners[motionIndex(Motion::kPanTiltZoom)] != 0 || owesPanTilt;
        const bool lensA = camera->owners[motionIndex(Motion::kLensA)] != 0 || owesLensA;
        const bool lensB = camera->owners[motionIndex(Motion::kLensB)] != 0 || owesLensB;
        if (!panTilt && !lensA && !lensB) continue;
        stopping += (stopping.empty() ? "" : ", ") + configs_[camera->slot].name;
        stopCamera(*camera, panTilt, lensA, lensB, "the line came back");
        for (std::size_t axis = 0; axis < kMotionAxes; ++axis) {
            if (camera->owedStop[axis]) {
                scheduler_.submit(camera->index, camera->owedStop[axis]->data(), camera->owedStop[axis]->size());
                ++camera->axisSubmitted[axis];
            }
            camera->owedStop[axis].reset();
            camera->owed[axis] = false;
        }
    }
    log_ << "serve: line back: "
         << (stopping.empty() ? std::string("no camera was moving") : "stopping " + stopping) << std::endl;
    FleetEvent back;
    back.kind = FleetEventKind::kLineBack;
    emit(back);
    pump();
}

void Fleet::beginStop(const std::string &why) {
    if (stopping_ || released_) return;
    stopping_ = true;
    const std::string moving = movingCameras();
    // Only the stops go out now: presets, switches and menu frames still
    // waiting are dropped, so that serve ends within moments.
    std::size_t dropped = 0;
    for (auto &camera : cameras_) {
        const std::size_t count = scheduler_.dropDiscrete(camera->index);
        camera->discreteWritten += count;
        dropped += count;
    }
    if (dropped > 0) log_ << "serve: " << why << ": dropping " << dropped << " waiting frames" << std::endl;
    for (auto &camera : cameras_) {
        for (auto &[button, release] : camera->releases) timers_.cancel(release.timer);
        camera->releases.clear();
        stopCamera(*camera, true, camera->owners[motionIndex(Motion::kLensA)] != 0,
                   camera->owners[motionIndex(Motion::kLensB)] != 0, why);
    }
    log_ << "serve: " << why << ": "
         << (moving.empty() ? std::string("no camera was moving") : "stopping " + moving) << std::endl;
    FleetEvent event;
    event.kind = FleetEventKind::kStopping;
    event.text = why;
    emit(event);
    pump();
}

// The camera of that number lets go of its instance: waiting presets and
// menu frames are dropped, what it moves is stopped (the stops keep their
// place in the scheduler, at the instance's settings), and it is not
// present until it is made again.
void Fleet::retire(std::size_t slot, const std::string &why) {
    Camera *camera = current(slot);
    if (camera == nullptr) return;
    const std::size_t dropped = scheduler_.dropDiscrete(camera->index);
    camera->discreteWritten += dropped;
    if (dropped > 0)
        log_ << "serve: " << why << ": dropping " << dropped << " waiting frames of " << configs_[slot].name
             << std::endl;
    settleWaiters(camera->index, false);
    for (auto &[button, release] : camera->releases) timers_.cancel(release.timer);
    camera->releases.clear();
    stopCamera(*camera, true, camera->owners[motionIndex(Motion::kLensA)] != 0,
               camera->owners[motionIndex(Motion::kLensB)] != 0, why);
    api_.release(camera->instance);
    camera->instance = nullptr;
    slots_[slot].reset();
}

std::vector<CameraChange> Fleet::reload(const std::vector<CameraConfig> &cameras) {
    if (stopping_ || released_) return {};
    std::vector<CameraConfig> before;
    for (std::size_t i = 0; i < configs_.size(); ++i) {
        if (present(i)) before.push_back(configs_[i]);
    }
    const std::vector<CameraChange> changes = diffCameras(before, cameras);
    const auto numberOf = [this](const std::string &name) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < configs_.size(); ++i) {
            if (configs_[i].name == name) return i;
        }
        return std::nullopt;
    };
    const auto newConfig = [&cameras](const std::string &name) -> const CameraConfig & {
        return *std::find_if(cameras.begin(), cameras.end(),
                             [&name](const CameraConfig &camera) { return camera.name == name; });
    };
    const auto moving = [this](std::size_t slot) {
        const Camera *camera = current(slot);
        return camera != nullptr && std::any_of(std::begin(camera->owners), std::end(camera->owners),
                                                [](ClientId owner) { return owner != 0; });
    };
    std::string said;
    for (const CameraChange &change : changes) {
        std::string line = describe(change);
        const std::optional<std::size_t> found = numberOf(change.name);
        switch (change.kind) {
        case CameraChangeKind::kRemoved: {
            if (moving(*found)) line += ": stopping it";
            retire(*found, "camera " + change.name + " was removed");
            break;
        }
        case CameraChangeKind::kChanged: {
            const CameraConfig &now = newConfig(change.name);
            if (moving(*found))
                line += ": stopping it at address " + std::to_string(configs_[*found].address) + " first";
            retire(*found, "camera " + change.name + " changed");
            configs_[*found].address = now.address;
            configs_[*found].where = now.where;
            makeCamera(*found);
            break;
        }
        case CameraChangeKind::kPresets: {
            const CameraConfig &now = newConfig(change.name);
            CameraConfig &config = configs_[*found];
            config.presets = now.presets;
            config.presetNumbers = now.presetNumbers;
            for (const char *key : {"recall", "store"}) {
                const auto setting = now.settings.find(key);
                if (setting != now.settings.end()) {
                    config.settings[key] = setting->second;
                } else {
                    config.settings.erase(key);
                }
            }
            break;
        }
        case CameraChangeKind::kRestart: break;
        case CameraChangeKind::kAdded: {
            // A name seen before keeps its number; a new one comes after
            // every other.
            std::size_t slot = configs_.size();
            if (found) {
                slot = *found;
                configs_[slot] = newConfig(change.name);
            } else {
                configs_.push_back(newConfig(change.name));
                slots_.emplace_back();
            }
            makeCamera(slot);
            break;
        }
        }
        log_ << "serve: reload: " << line << std::endl;
        said += (said.empty() ? "" : "; ") + line;
        if (change.kind == CameraChangeKind::kAdded || change.kind == CameraChangeKind::kChanged) {
            const std::size_t slot = *numberOf(change.name);
            for (std::size_t other = 0; other < configs_.size(); ++other) {
                if (other != slot && present(other) && configs_[other].address == configs_[slot].address)
                    log_ << "serve: warning: cameras " << configs_[other].name << " and " << change.name
                         << " have the same address " << configs_[slot].address
                         << "; the camera there gets the frames of both" << std::endl;
            }
        }
    }
    pump();
    if (!changes.empty()) {
        FleetEvent event;
        event.kind = FleetEventKind::kCameras;
        event.text = said;
        emit(event);
    }
    return changes;
}

void Fleet::failed(const std::string &why) {
    log_ << "ptzhost: serve: " << why << std::endl;
    exitCode_ = 1;
    // Failures that keep coming leave nothing to trust: the run ends.
    constexpr int kMaxFailures = 3;
    if (++failures_ >= kMaxFailures) {
        const std::string moving = movingCameras();
        log_ << "ptzhost: serve: giving up"
             << (moving.empty() ? std::string() : "; these cameras may still be moving: " + moving)
             << std::endl;
        finish(1);
        return;
    }
    beginStop("after that failure");
}

// Every stop handed to the line; once the last has left our side, the
// instances go and serve ends.
void Fleet::finishWhenDrained() {
    if (draining_ || finished_) return;
    const CoreTime now = timers_.now();
    if (now < scheduler_.freeAt()) {
        if (pacer_ == 0) {
            pacer_ = timers_.at(scheduler_.freeAt(), [this] {
                pacer_ = 0;
                finishWhenDrained();
            });
        }
        return;
    }
    draining_ = true;
    line_.drain([this] {
        if (lineLost_) {
            log_ << "ptzhost: serve: the line is lost: the stops could not be sent; every camera released"
                 << std::endl;
            finish(1);
        } else {
            log_ << "serve: stops on the wire; every camera released" << std::endl;
            finish(exitCode_);
        }
    });
}

void Fleet::finish(int status) {
    if (finished_) return;
    finished_ = true;
    exitCode_ = status;
    releaseInstances();
    timers_.cancel(pacer_);
    pacer_ = 0;
    for (auto &camera : cameras_) {
        std::vector<OnWire> left;
        for (Waiter &waiter : camera->waiters) left.push_back(std::move(waiter.done));
        camera->waiters.clear();
        for (OnWire &done : left) {
            if (done) done(false);
        }
    }
    if (finishedHandler_) finishedHandler_(status);
}

void Fleet::releaseInstances() {
    if (released_) return;
    released_ = true;
    for (auto &camera : cameras_) {
        if (camera->instance != nullptr) api_.release(camera->instance);
        camera->instance = nullptr;
    }
}

}  // namespace jvc::ptzhost::serve
