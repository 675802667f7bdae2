// The library's C boundary: the eight entry points a host resolves by name,
// and nothing else is exported. Each checks its arguments first, then hands
// the camera code what it needs. The library is built without exceptions,
// so none can cross this boundary, and it allocates only the instance.
#include <cstdlib>
#include <cstring>

#include "jvc_tk_c676.h"

#include "camera/camera_control.h"
#include "driver/device_description.h"
#include "driver/driver_instance.h"
#include "driver/parameter_reader.h"

#if defined(_WIN32)
#  include <windows.h>
#endif

namespace {

constexpr std::int32_t kDefaultAddress = 1;

// A copy of where the instance's frames go, taken before anything is sent:
// the camera code never reads the instance itself.
jvc::Line lineOf(const DriverInstance &instance) {
    return jvc::Line{instance.send, instance.sendContext, jvc::addressByte(instance.address)};
}

}  // namespace

extern "C" {

MORLDLL_API DriverInstance *MORLDLL_CALL morldll_init(void *context, void *reservedA, const char *parameters,
                                                      SendFunction send, void *reservedB) {
    (void)reservedA;
    (void)reservedB;
    // An instance that could never transmit is refused.
    if (send == nullptr) return nullptr;

    // The C allocator keeps the library free of the C++ runtime, and a failed
    // allocation becomes a null handle rather than an exception.
    auto *instance = static_cast<DriverInstance *>(std::malloc(sizeof(DriverInstance)));
    if (instance == nullptr) return nullptr;
    instance->sendContext = context;
    instance->send = send;
    instance->motion = jvc::MotionState{0, 0, 0, jvc::FrameId::kPanStop};
    instance->address = kDefaultAddress;

    jvc::ParameterReader reader;
    for (reader.start(parameters); reader.valid(); reader.advance()) {
        if (std::strcmp(reader.name(), "address") == 0) instance->address = reader.intValue();
    }
    return instance;
}

MORLDLL_API void MORLDLL_CALL morldll_release(DriverInstance *handle) { std::free(handle); }

MORLDLL_API const char *const *MORLDLL_CALL morldll_getModelList(void *reserved) {
    (void)reserved;
    return jvc::kModelList;
}

MORLDLL_API const void *MORLDLL_CALL morldll_getIcon(void *reservedA, int32_t reservedB, void *reservedC) {
    (void)reservedA;
    (void)reservedB;
    (void)reservedC;
    return nullptr;
}

MORLDLL_API const char *MORLDLL_CALL morldll_getCapabilities(void *reserved) {
    (void)reserved;
    return jvc::kCapabilityDocument;
}

MORLDLL_API int32_t MORLDLL_CALL morldll_movePtz(DriverInstance *handle, int32_t pan, int32_t tilt,
                                                 int32_t zoom) {
    if (handle == nullptr) return 0;
    jvc::movePtz(lineOf(*handle), handle->motion, pan, tilt, zoom);
    return 0;
}

MORLDLL_API int32_t MORLDLL_CALL morldll_execute(DriverInstance *handle, int32_t command, int32_t value) {
    if (handle == nullptr) return MORLDLL_ERR_BAD_COMMAND;
    return jvc::execute(lineOf(*handle), command, value);
}

MORLDLL_API void MORLDLL_CALL morldll_handleEvent(DriverInstance *handle, const char *elementId,
                                                  const char *action) {
    if (handle == nullptr || elementId == nullptr || action == nullptr) return;
    jvc::handleEvent(lineOf(*handle), handle->motion, elementId, action);
}

}  // extern "C"

#if defined(_WIN32)
// Windows load and unload notification: nothing to set up or tear down.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
#endif
