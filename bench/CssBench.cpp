// Parse and write throughput and peak memory of the CSS model on large published style sheets,
// beside postcss and Lightning CSS on the same files. Prints figures and ratios; asserts nothing.
//   css_bench [FILE...]      (default: the published sheets under node_modules)
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "css/CCSSParser.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

long RssKB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double OurThroughput(const std::string& text) {
    using clock = std::chrono::steady_clock;
    for (int i = 0; i < 3; ++i)
        CCSSParser().Parse(nullptr, text);
    int rounds = 0;
    const auto start = clock::now();
    double elapsed = 0;
    while (elapsed < 1.0 || rounds < 3) {
        CCSSParser doc;
        doc.Parse(nullptr, text);
        ++rounds;
        elapsed = std::chrono::duration<double>(clock::now() - start).count();
    }
    return text.size() * static_cast<double>(rounds) / elapsed / 1e6;
}

// Write throughput under the default formatting (0x39), in MB of input written per second.
double OurWriteThroughput(const std::string& text) {
    using clock = std::chrono::steady_clock;
    CCSSParser doc;
    doc.Parse(nullptr, text);
    doc.flags = 0x39;
    std::string out;
    for (int i = 0; i < 3; ++i)
        doc.FormatDocument(out);
    int rounds = 0;
    const auto start = clock::now();
    double elapsed = 0;
    while (elapsed < 1.0 || rounds < 3) {
        doc.FormatDocument(out);
        ++rounds;
        elapsed = std::chrono::duration<double>(clock::now() - start).count();
    }
    return text.size() * static_cast<double>(rounds) / elapsed / 1e6;
}

// Parse and write together, each round a fresh document written under the default formatting.
double OurParseWriteThroughput(const std::string& text) {
    using clock = std::chrono::steady_clock;
    std::string out;
    auto round = [&text, &out] {
        CCSSParser doc;
        doc.Parse(nullptr, text);
        doc.flags = 0x39;
        doc.FormatDocument(out);
    };
    for (int i = 0; i < 3; ++i)
        round();
    int rounds = 0;
    const auto start = clock::now();
    double elapsed = 0;
    while (elapsed < 1.0 || rounds < 3) {
        round();
        ++rounds;
        elapsed = std::chrono::duration<double>(clock::now() - start).count();
    }
    return text.size() * static_cast<double>(rounds) / elapsed / 1e6;
}

// Geometric mean of the positive values; 0 when there are none.
double GeometricMean(const std::vector<double>& values) {
    double logs = 0;
    size_t count = 0;
    for (double v : values) {
        if (v > 0) {
            logs += std::log(v);
            ++count;
        }
    }
    return count ? std::exp(logs / count) : 0;
}

// Peak memory of one parse, in a fresh process (this program run with --peak FILE): its
// maximum RSS less the RSS before parsing.
long PeakOfOneParse(const std::string& file) {
    const std::string text = ReadAll(file);
    const long before = RssKB();
    CCSSParser doc;
    doc.Parse(nullptr, text);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss - before;
}

long OurPeakKB(const char* self, const std::string& file) {
    const std::string command = "'" + std::string(self) + "' --peak '" + file + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    long peak = -1;
    if (std::fscanf(pipe, "%ld", &peak) != 1)
        peak = -1;
    pclose(pipe);
    return peak;
}

// Runs the node script and reads the number after "key": in its output; -1 on failure.
double Reference(const std::string& tool, const std::string& mode, const std::string& file, const char* key) {
    const std::string command = "node '" GLIMMORA_SOURCE_DIR "/bench/css-reference.mjs' " + tool + " " +
                                mode + " '" + file + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    std::string out;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, got);
    if (pclose(pipe) != 0)
        return -1;
    const size_t at = out.find(std::string("\"") + key + "\":");
    return at == std::string::npos ? -1 : std::atof(out.c_str() + at + std::string(key).size() + 3);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--peak") {
        std::printf("%ld\n", PeakOfOneParse(argv[2]));
        return 0;
    }
    char selfPath[4096] = {0};
    const ssize_t len = readlink("/proc/self/exe", selfPath, sizeof selfPath - 1);
    const std::string self = len > 0 ? std::string(selfPath, len) : std::string(argv[0]);
    std::vector<std::string> files(argv + 1, argv + argc);
    if (files.empty()) {
        const std::string modules = GLIMMORA_SOURCE_DIR "/node_modules/";
        files = {modules + "bootstrap/dist/css/bootstrap.css",
                 modules + "bootstrap/dist/css/bootstrap.min.css",
                 modules + "bulma/css/bulma.css",
                 modules + "bulma/css/bulma.min.css",
                 modules + "semantic-ui-css/semantic.css",
                 modules + "semantic-ui-css/semantic.min.css",
                 modules + "uikit/dist/css/uikit.css",
                 modules + "uikit/dist/css/uikit.min.css",
                 modules + "bootstrap-icons/font/bootstrap-icons.css",
                 modules + "bootstrap-icons/font/bootstrap-icons.min.css",
                 modules + "materialize-css/dist/css/materialize.css",
                 modules + "materialize-css/dist/css/materialize.min.css",
                 modules + "tachyons/css/tachyons.css",
                 modules + "tachyons/css/tachyons.min.css",
                 modules + "animate.css/animate.css",
                 modules + "animate.css/animate.min.css",
                 modules + "font-awesome/css/font-awesome.css",
                 modules + "font-awesome/css/font-awesome.min.css"};
        // One large sheet: the first three sheets one after another, eight times over.
        const std::string large = "/tmp/css-bench-large.css";
        std::ofstream out(large, std::ios::binary);
        for (int i = 0; i < 8; ++i)
            for (size_t k = 0; k < 3; ++k)
                out << ReadAll(files[k]) << "\n";
        files.push_back(large);
        // One rule of many selectors: writing it is linear in their number.
        const std::string selectors = "/tmp/css-bench-selectors.css";
        std::ofstream many(selectors, std::ios::binary);
        for (int i = 0; i < 8000; ++i)
            many << (i ? ",\n" : "") << ".s" << i << " a:hover";
        many << " { color: red }\n";
        files.push_back(selectors);
    }
    std::printf("%-24s %7s  %-5s | %9s %9s %9s | %9s %9s | %8s %8s %8s %6s\n", "file", "KB", "", "ours MB/s",
                "postcss", "lightning", "ours/pcss", "ours/ltn", "ours KB", "pcss KB", "ltn KB", "KB/KB");
    // Ratios per file, for the geometric means.
    std::vector<double> parsePcss, parseLtn, writePcss, writeLtn, bothPcss, bothLtn, memory;
    auto ratio = [](double ours, double theirs) { return theirs > 0 ? ours / theirs : 0; };
    for (const auto& file : files) {
        const std::string text = ReadAll(file);
        const std::string name = file.substr(file.find_last_of('/') + 1);
        const double ours = OurThroughput(text);
        const double pcss = Reference("postcss", "throughput", file, "mbps");
        // Lightning CSS's one figure (its transform) stands beside each of ours.
        const double ltn = Reference("lightningcss", "throughput", file, "mbps");
        const long ourPeak = OurPeakKB(self.c_str(), file);
        const double pcssPeak = Reference("postcss", "peak", file, "peakKB");
        const double ltnPeak = Reference("lightningcss", "peak", file, "peakKB");
        const double perInput = text.empty() ? 0 : ourPeak / (text.size() / 1024.0);
        std::printf("%-24s %7zu  %-5s | %9.1f %9.1f %9.1f | %9.2f %9.2f | %8ld %8.0f %8.0f %6.2f\n",
                    name.c_str(), text.size() / 1024, "parse", ours, pcss, ltn, ratio(ours, pcss),
                    ratio(ours, ltn), ourPeak, pcssPeak, ltnPeak, perInput);
        const double oursWrite = OurWriteThroughput(text);
        const double pcssWrite = Reference("postcss", "write", file, "mbps");
        std::printf("%-24s %7s  %-5s | %9.1f %9.1f %9.1f | %9.2f %9.2f |\n", "", "", "write", oursWrite,
                    pcssWrite, ltn, ratio(oursWrite, pcssWrite), ratio(oursWrite, ltn));
        const double oursBoth = OurParseWriteThroughput(text);
        const double pcssBoth = Reference("postcss", "parsewrite", file, "mbps");
        std::printf("%-24s %7s  %-5s | %9.1f %9.1f %9.1f | %9.2f %9.2f |\n", "", "", "p+w", oursBoth,
                    pcssBoth, ltn, ratio(oursBoth, pcssBoth), ratio(oursBoth, ltn));
        std::fflush(stdout);
        parsePcss.push_back(ratio(ours, pcss));
        parseLtn.push_back(ratio(ours, ltn));
        writePcss.push_back(ratio(oursWrite, pcssWrite));
        writeLtn.push_back(ratio(oursWrite, ltn));
        bothPcss.push_back(ratio(oursBoth, pcssBoth));
        bothLtn.push_back(ratio(oursBoth, ltn));
        memory.push_back(perInput);
    }
    std::printf("geometric mean over %zu files:\n", files.size());
    std::printf("  parse        ours/postcss %6.2f  ours/lightning %6.2f\n", GeometricMean(parsePcss),
                GeometricMean(parseLtn));
    std::printf("  write        ours/postcss %6.2f  ours/lightning %6.2f\n", GeometricMean(writePcss),
                GeometricMean(writeLtn));
    std::printf("  parse+write  ours/postcss %6.2f  ours/lightning %6.2f\n", GeometricMean(bothPcss),
                GeometricMean(bothLtn));
    std::printf("  peak memory of a parse per KB of input %6.2f\n", GeometricMean(memory));
    std::printf(
        "MB/s: MB of the input per second. parse: reading the text into a tree. write: writing a parsed tree "
        "back\n"
        "(ours under the default formatting 0x39, postcss stringify). p+w: both, from the text to the text\n"
        "written. Lightning CSS has no separate parse or print call in its JavaScript API: its one figure\n"
        "is its transform (parse and print, no minify), beside each of ours.\n"
        "KB: peak resident memory of one parse in a fresh process, less the memory before it; KB/KB: ours\n"
        "per KB of input.\n");
    return 0;
}
