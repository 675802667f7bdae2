#include "front_end_registry.h"

namespace jvc::ptzhost::serve {

// One row per front-end; each comes from its own folder.
const std::vector<FrontEndRow> &frontEndRows() {
    static const std::vector<FrontEndRow> rows = {
    };
    return rows;
}

}  // namespace jvc::ptzhost::serve
