// The Editor page's keystroke to the page's computed style: the value typed in the grid
// (the model's SetEditText, its 250 ms preview delay included) until headless Chromium showing a
// local site reports the new computed style; median and 95th percentile over the edits. Starts
// its own bare X server. Prints figures; asserts nothing.
//   edit_view_bench [EDITS]   (default 50; needs npm ci and Debian's chromium)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchDesktop.h"
#include "tests/views/EditViewBrowserHost.h"

namespace {

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1) + 0.5));
    return values[index];
}

}  // namespace

int main(int argc, char** argv) {
    const int edits = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    bench::BenchDesktop desktop;
    if (!desktop.Start("edit-view-bench")) {
        std::fprintf(stderr, "%s\n", desktop.Error().c_str());
        return 1;
    }

    int code = 0;
    {
        edittest::EditViewBrowserHost host;
        std::string log;
        const Json::Value result =
            host.Started() ? host.Run(std::string(GLIMMORA_SOURCE_DIR) + "/tests/views/browser/edit-view.js",
                                      {"bench", std::to_string(edits)}, log, 120000 + edits * 10000)
                           : Json::Value();
        if (!result.isObject() || !result["ok"].asBool()) {
            std::fprintf(stderr, "the run failed:\n%s\n", log.c_str());
            code = 1;
        } else {
            std::vector<double> times;
            for (const Json::Value& t : result["times"])
                times.push_back(t.asDouble());
            std::printf(
                "keystroke to computed style in Chromium, %zu edits (250 ms preview delay included)\n",
                times.size());
            std::printf("  median %.1f ms, p95 %.1f ms, min %.1f ms, max %.1f ms\n", Percentile(times, 0.5),
                        Percentile(times, 0.95), *std::min_element(times.begin(), times.end()),
                        *std::max_element(times.begin(), times.end()));
        }
    }
    return code;
}
