// What the probe build says of the program's windows, as lines for the whole-program tests: every
// shown window with its class, name, text and place on the screen, the Editor page's grid rows,
// the Files page's tree items and the Editor page's state. Places are screen rectangles
// "x,y,w,h", so that a test can point and click at them from outside the program.
#pragma once

#include <string>
#include <vector>

class CMainFrame;

namespace probe {

// "win <depth> <class>|<name>|<text>|<x,y,w,h>|<enabled>|<focused>" for every shown top-level
// window and every shown window inside it; a choice's text is its selected item, a password
// field's a '*' for each character it holds.
std::vector<std::string> DescribeWindows();
// "row <index> <kind> <depth> <enabled> <selected>|<name>|<value>|<name rect>|<value rect>" for
// every row the grid shows now (rectangles clipped to the grid's client area; "-" when outside it).
std::vector<std::string> DescribeGrid(CMainFrame& frame);
// "item <depth> <bold>|<text>|<rect>" for every expanded item of the Files page's tree.
std::vector<std::string> DescribeTree(CMainFrame& frame);
// "editor <tab>|<session>|<file>|<modified>|<filter>|<local path>": the active tab's index and
// what the Editor page shows.
std::string DescribeEditor(CMainFrame& frame);
// The grid's state in one line: "gridstate <ready> <lines> <top> <selected> <shown>": ready 1 once
// the sheet is loaded, filtered and laid out; its lines (-1 while they are being counted), the line
// at the top, the selected row's line (-1: none) and the lines on the screen (0 while the sheet
// loads). "gridstate -" without a grid.
std::string DescribeGridState(CMainFrame& frame);
// "tool <id> <enabled> <checked>|<short help>|<rect>" for every button of the Editor page's tool
// bar (separators left out).
std::vector<std::string> DescribeTools(CMainFrame& frame);

}  // namespace probe
