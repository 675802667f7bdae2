// The control panel drawn as text: each element's id in a cell at its
// position, one cell per 32 units of pos.
#ifndef JVC_PTZHOST_PANEL_GRID_H
#define JVC_PTZHOST_PANEL_GRID_H

#include <string>
#include <vector>

#include "capabilities.h"

namespace jvc::ptzhost {

constexpr int kPanelCell = 32;

// However far apart the positions, the grid stays this small, and a cell's
// text this short.
constexpr int kMaxPanelRows = 24;
constexpr int kMaxPanelColumns = 16;
constexpr std::size_t kMaxCellText = 24;

// The rows of the grid, without trailing spaces. The grid starts at the
// leftmost column and the top row in use; ids that share a cell are joined
// with "/", escaped and cut to kMaxCellText. Elements whose pos cannot be
// read are left out (the info action lists them). Elements beyond
// kMaxPanelRows rows or kMaxPanelColumns columns are left off too, and a
// last row says how many. No elements: no rows.
std::vector<std::string> drawPanel(const std::vector<PanelElement> &elements);

}  // namespace jvc::ptzhost

#endif
