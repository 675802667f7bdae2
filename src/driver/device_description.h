// The constant description of the device: model list and capability document.
#ifndef JVC_DRIVER_DEVICE_DESCRIPTION_H
#define JVC_DRIVER_DEVICE_DESCRIPTION_H

namespace jvc {

extern const char *const kModelList[];
extern const char kCapabilityDocument[];

}  // namespace jvc

#endif
