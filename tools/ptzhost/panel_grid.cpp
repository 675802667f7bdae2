/*
 * Draws the panel from a map of (row, column) to joined ids, in several passes. Elements are first
 * grouped and counted by cell; then the top left corner in use is found, and measured from there
 * each cell is either kept or left off. Rows are written last, because all cells are as wide as
 * the longest kept text.
 */
#include "panel_grid.h"

#include <algorithm>
#include <map>
#include <utility>

#include "user_text.h"

namespace jvc::ptzhost {

namespace {

std::string centred(const std::string &text, std::size_t width) {
    // Text wider than the cell gets no padding, as the unsigned subtraction would wrap. An odd
    // space goes to the right: "ab" in a width of 5 has one space before it and two after.
    const std::size_t space = width > text.size() ? width - text.size() : 0;
    return std::string(space / 2, ' ') + text + std::string(space - space / 2, ' ');
}

}  // namespace

std::vector<std::string> drawPanel(const std::vector<PanelElement> &elements) {
    std::map<std::pair<int, int>, std::string> cells;  // (row, column) -> ids
    std::map<std::pair<int, int>, std::size_t> counts;  // (row, column) -> elements
    for (const PanelElement &element : elements) {
        if (!element.position) continue;
        // The row comes from the second number of the position and the column from the first: (70,
        // 40) lands in row 40 / 32 = 1, column 70 / 32 = 2.
        const auto cell = std::make_pair(element.position->second / kPanelCell,
                                         element.position->first / kPanelCell);
        ++counts[cell];
        std::string &text = cells[cell];
        text += (text.empty() ? "" : "/") + element.id;
    }
    if (cells.empty()) return {};

    int firstRow = cells.begin()->first.first;
    int firstColumn = cells.begin()->first.second;
    // The map is sorted by row first, so its first key gives the top row but not always the
    // leftmost column.
    for (const auto &[cell, text] : cells) {
        firstRow = std::min(firstRow, cell.first);
        firstColumn = std::min(firstColumn, cell.second);
    }
    int lastRow = firstRow, lastColumn = firstColumn;
    std::size_t width = 0;
    std::size_t leftOff = 0;
    for (auto &[cell, text] : cells) {
        // With a first row of 2, rows 2 to 25 fit and row 26 is left off. Such a cell adds all its
        // elements to the count and does not widen the grid.
        if (cell.first - firstRow >= kMaxPanelRows || cell.second - firstColumn >= kMaxPanelColumns) {
            leftOff += counts[cell];
            continue;
        }
        // Replaced in the map before it is measured, so the width fits the text that is drawn.
        text = escaped(text, kMaxCellText);
        lastRow = std::max(lastRow, cell.first);
        lastColumn = std::max(lastColumn, cell.second);
        width = std::max(width, text.size());
    }

    std::vector<std::string> rows;
    for (int row = firstRow; row <= lastRow; ++row) {
        std::string line;
        for (int column = firstColumn; column <= lastColumn; ++column) {
            if (column != firstColumn) line += ' ';
            const auto found = cells.find({row, column});
            // An empty cell is two wider than the text to make up for the brackets.
            line += found == cells.end() ? std::string(width + 2, ' ')
                                         : "[" + centred(found->second, width) + "]";
        }
        // If the line were all spaces the search would give npos, and npos + 1 wraps to 0, which
        // erases the whole line. A row with no elements between used rows therefore stays as an
        // empty string.
        line.erase(line.find_last_not_of(' ') + 1);
        rows.push_back(line);
    }
    if (leftOff > 0)
        rows.push_back("(" + std::to_string(leftOff) +
                       (leftOff == 1 ? " element lies" : " elements lie") + " beyond " +
                       std::to_string(kMaxPanelRows) + " rows or " +
                       std::to_string(kMaxPanelColumns) + " columns: left off the grid)");
    return rows;
}

}  // namespace jvc::ptzhost
