#include "tests/support/XInput.h"

#include <cstdio>

#include "tests/support/ChildProcess.h"

namespace testutil {

bool XInput::Run(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    ChildProcess::Options options;
    options.environment = {"DISPLAY=" + m_display};
    options.searchPath = true;
    options.outputFile = "/dev/null";
    ChildProcess tool(args, options);
    return tool.WaitExit() == 0;
}

bool XInput::MoveTo(int x, int y) {
    // No --sync: it waits for a motion, and there is none when the pointer is already there.
    // The move is done before the next xdotool run starts (each run ends with a round trip).
    return Run({"mousemove", std::to_string(x), std::to_string(y)});
}

bool XInput::Click(int x, int y, int button, int count) {
    return MoveTo(x, y) &&
           Run({"click", "--repeat", std::to_string(count), "--delay", "60", std::to_string(button)});
}

bool XInput::ClickRect(const std::string& rect, int button, int count) {
    int x, y, w, h;
    return ParseRect(rect, x, y, w, h) && Click(x + w / 2, y + h / 2, button, count);
}

bool XInput::Type(const std::string& text) {
    return Run({"type", "--delay", "30", "--", text});
}

bool XInput::Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"key", "--delay", "60"};
    args.insert(args.end(), keys.begin(), keys.end());
    return Run(args);
}

bool XInput::ParseRect(const std::string& rect, int& x, int& y, int& w, int& h) {
    char end = 0;
    return std::sscanf(rect.c_str(), "%d,%d,%d,%d%c", &x, &y, &w, &h, &end) == 4 && w > 0 && h > 0;
}

}  // namespace testutil
