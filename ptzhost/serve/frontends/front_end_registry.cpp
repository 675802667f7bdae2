#include "front_end_registry.h"

#include "pelco/pelco_front_end.h"
#include "visca/visca_front_end.h"
#ifdef PTZHOST_WITH_MQTT
#  include "mqtt/mqtt_front_end.h"
#endif
#ifdef PTZHOST_WITH_ONVIF
#  include "onvif/onvif_front_end.h"
#endif

namespace jvc::ptzhost::serve {

// One row per front-end; each comes from its own folder.
const std::vector<FrontEndRow> &frontEndRows() {
    static const std::vector<FrontEndRow> rows = {
        pelco::frontEndRow(),
        visca::frontEndRow(),
#ifdef PTZHOST_WITH_MQTT
        mqtt::frontEndRow(),
#endif
#ifdef PTZHOST_WITH_ONVIF
        onvifFrontEndRow(),
#endif
    };
    return rows;
}

}  // namespace jvc::ptzhost::serve
