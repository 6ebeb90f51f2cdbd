/*
 * Tracks a horizontal mouse drag and turns it into steps. A press captures the mouse and records
 * x. Each move turns the distance since the last sent position into whole steps for the callback.
 * A release or a lost capture ends the drag.
 */
#include "views/model/ValueEditDrag.h"

bool CDragCtrlModel::OnLeftDown(int x) {
    if (m_captured)
        return false;
    m_captured = true;
    m_dragging = 1;
    m_lastX = x;
    return true;
}

int CDragCtrlModel::OnMouseMove(int x) {
    if (!m_captured || !m_dragging)
        return 0;
    // Integer division truncates toward zero, so 3 pixels right gives 1 step and 3 pixels left
    // gives -1. m_lastX only moves when a step is sent, so a 1-pixel move is kept and counts
    // toward the next move.
    const int steps = (x - m_lastX) / kPixelsPerStep;
    if (steps == 0)
        return 0;
    m_lastX = x;
    if (m_onChange)
        m_onChange(steps);
    return steps;
}

bool CDragCtrlModel::OnLeftUp() {
    if (!m_captured)
        return false;
    m_captured = false;
    m_dragging = 0;
    return true;
}

void CDragCtrlModel::OnCaptureLost() {
    m_captured = false;
    m_dragging = 0;
}
