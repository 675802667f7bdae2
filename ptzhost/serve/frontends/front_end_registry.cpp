#include "front_end_registry.h"

#include "pelco/pelco_front_end.h"

namespace jvc::ptzhost::serve {

// One row per front-end; each comes from its own folder.
const std::vector<FrontEndRow> &frontEndRows() {
    static const std::vector<FrontEndRow> rows = {
        pelco::frontEndRow(),
    };
    return rows;
}

}  // namespace jvc::ptzhost::serve
