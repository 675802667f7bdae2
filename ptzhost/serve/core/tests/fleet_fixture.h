// What the camera core's tests share: the real driver, and a line that
// takes every frame at once and answers on the next turn of the fake clock.
#ifndef JVC_PTZHOST_SERVE_CORE_TESTS_FLEET_FIXTURE_H
#define JVC_PTZHOST_SERVE_CORE_TESTS_FLEET_FIXTURE_H

#include <functional>
#include <utility>
#include <vector>

#include "capabilities.h"
#include "driver_library.h"
#include "line_port.h"
#include "serve_config.h"
#include "timers.h"

namespace jvc::ptzhost::serve {

// A camera as the configuration names it.
inline CameraConfig camera(const char *name, int address) {
    CameraConfig config;
    config.name = name;
    config.address = address;
    return config;
}

inline const DriverLibrary &realDriver() {
    static const DriverLibrary library(FLEET_TEST_DRIVER);
    return library;
}

// Takes every frame at once and answers on the next turn of the clock;
// lost, it answers every write with false.
class FakeLine final : public LinePort {
public:
    explicit FakeLine(FakeTimers &timers) : timers_(timers) {}

    void write(std::vector<std::uint8_t> frame, std::function<void(bool)> done) override {
        ++writesStarted;
        const bool ok = up_;
        if (ok) written.push_back({timers_.now(), frame});
        timers_.at(timers_.now(), [done = std::move(done), ok] { done(ok); });
    }
    bool up() const override { return up_; }
    void watch(LineListener listener) override { listener_ = std::move(listener); }
    void drain(std::function<void()> done) override { timers_.at(timers_.now(), std::move(done)); }
    void unwatch() override { listener_ = nullptr; }

    void lose(LineEvent event) {
        up_ = false;
        if (listener_) listener_(event, "unplugged");
    }
    void back() {
        up_ = true;
        if (listener_) listener_(LineEvent::kBack, "");
    }
    std::vector<std::vector<std::uint8_t>> frames() const {
        std::vector<std::vector<std::uint8_t>> out;
        for (const auto &[when, bytes] : written) out.push_back(bytes);
        return out;
    }

    std::vector<std::pair<CoreTime, std::vector<std::uint8_t>>> written;
    int writesStarted = 0;

private:
    FakeTimers &timers_;
    LineListener listener_;
    bool up_ = true;
};

inline Capabilities capabilitiesOf(const DriverApi &api) {
    return readCapabilities(api.getCapabilities(nullptr));
}

}  // namespace jvc::ptzhost::serve

#endif
