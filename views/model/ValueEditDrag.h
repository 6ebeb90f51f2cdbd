// The drag control's state: a press captures the mouse, every two pixels of horizontal movement
// make one step for the unit control, a release (or a lost capture) ends the drag.
#pragma once

#include <functional>

class CDragCtrlModel {
public:
    static constexpr int kPixelsPerStep = 2;

    // Hears the signed step count of each move.
    explicit CDragCtrlModel(std::function<void(int steps)> onChange) : m_onChange(std::move(onChange)) {}

    // True when the press started a drag (the window captures the mouse and repaints).
    bool OnLeftDown(int x);
    // The steps sent for this move (0: none).
    int OnMouseMove(int x);
    // True when a drag ended (the window releases the mouse and repaints).
    bool OnLeftUp();
    void OnCaptureLost();

    bool IsCaptured() const { return m_captured; }
    // Also the index of the icon shown: 0 idle, 1 dragging.
    int Dragging() const { return m_dragging; }

private:
    std::function<void(int)> m_onChange;
    bool m_captured = false;
    int m_dragging = 0;
    int m_lastX = 0;
};
