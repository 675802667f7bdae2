// A fresh instance on a recording host for every test.
#ifndef JVC_TESTS_DRIVER_FIXTURE_H
#define JVC_TESTS_DRIVER_FIXTURE_H

#include <gtest/gtest.h>

#include "driver_under_test.h"
#include "support/call_steps.h"
#include "support/frames.h"
#include "support/recording_host.h"

namespace jvc_test {

class DriverFixture : public ::testing::Test {
protected:
    void SetUp() override { open(nullptr); }
    void TearDown() override { close(); }

    // Replaces the instance by one made with this parameter text.
    void open(const char *parameters) {
        close();
        handle = driver().init(&host, nullptr, parameters, &RecordingHost::send, nullptr);
        ASSERT_NE(handle, nullptr);
    }
    void close() {
        if (handle != nullptr) driver().release(handle);
        handle = nullptr;
    }

    // The frames the calls since the last take() sent; clears the record.
    std::vector<Bytes> take() {
        std::vector<Bytes> out = host.sent();
        host.clear();
        return out;
    }

    void move(int32_t pan, int32_t tilt, int32_t zoom) {
        EXPECT_EQ(driver().movePtz(handle, pan, tilt, zoom), 0);
    }
    int32_t execute(int32_t command, int32_t value) { return driver().execute(handle, command, value); }
    void event(const char *id, const char *action) { driver().handleEvent(handle, id, action); }

    // Makes the calls on this instance, each checked against its frames.
    void run(const std::vector<CallStep> &steps) { runSteps(driver(), handle, host, steps); }

    RecordingHost host;
    DriverInstance *handle = nullptr;
};

}  // namespace jvc_test

#endif
