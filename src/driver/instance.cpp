// Creating and releasing instances.
#include <cstdlib>
#include <cstring>

#include "driver/driver_instance.h"
#include "driver/parameter_reader.h"

namespace {

constexpr std::int32_t kDefaultAddress = 1;

}  // namespace

extern "C" MORLDLL_API DriverInstance *MORLDLL_CALL morldll_init(void *context, void *reservedA,
                                                                 const char *parameters,
                                                                 SendFunction send,
                                                                 void *reservedB) {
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
    instance->motion = jvc::MotionState{0, 0, 0, 0};
    instance->address = kDefaultAddress;

    jvc::ParameterReader reader;
    for (reader.start(parameters); reader.valid(); reader.advance()) {
        if (std::strcmp(reader.name(), "address") == 0) instance->address = reader.intValue();
    }
    return instance;
}

extern "C" MORLDLL_API void MORLDLL_CALL morldll_release(DriverInstance *handle) {
    std::free(handle);
}
