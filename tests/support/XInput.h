// Real pointer and key input on an X display, as a user gives it: xdotool's XTest events, which
// reach the window under the pointer or with the keyboard focus like a mouse and keyboard do.
// Coordinates are the screen's. Every call waits for xdotool to finish (bounded).
#pragma once

#include <string>
#include <vector>

namespace testutil {

class XInput {
public:
    explicit XInput(std::string display) : m_display(std::move(display)) {}

    bool Click(int x, int y, int button = 1, int count = 1);
    // The centre of a "x,y,w,h" rectangle as the probe writes them.
    bool ClickRect(const std::string& rect, int button = 1, int count = 1);
    bool MoveTo(int x, int y);
    // Types text character by character.
    bool Type(const std::string& text);
    // Presses key combinations in turn: "ctrl+s", "Return", "Down".
    bool Keys(const std::vector<std::string>& keys);

    // "x,y,w,h" into its numbers; false when it is no rectangle.
    static bool ParseRect(const std::string& rect, int& x, int& y, int& w, int& h);

private:
    bool Run(std::vector<std::string> args);
    std::string m_display;
};

}  // namespace testutil
