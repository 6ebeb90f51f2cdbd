// Parse and write throughput and peak memory of the CSS model on large published style sheets,
// beside postcss and Lightning CSS on the same files, and beside the goals: parse and
// parse+write at least 5x Lightning CSS and 10x postcss, a parse's peak memory at most 4x the
// input, on every sheet. Prints figures, ratios and the sheets that miss a goal; asserts nothing.
//   css_bench [--trials N] [FILE...]   (default: the published sheets under node_modules, 2 trials)
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "css/CCSSParser.h"

namespace {

constexpr double kSeconds = 0.5;  // per trial of ours
constexpr double kParseSpeedVsPostcss = 10, kParseSpeedVsLightning = 5, kPeakPerInput = 4;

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

// Each round a fresh document, its blocks taken from and given back to one pool, as the sheet
// loader's documents are.
double OurThroughput(const std::string& text) {
    using clock = std::chrono::steady_clock;
    const auto pool = std::make_shared<CssBlockPool>();
    auto read = [&text, &pool] {
        CCSSParser doc;
        doc.blockPool = pool;
        doc.Parse(nullptr, text);
    };
    for (int i = 0; i < 3; ++i)
        read();
    int rounds = 0;
    const auto start = clock::now();
    double elapsed = 0;
    while (elapsed < kSeconds || rounds < 3) {
        read();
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
    while (elapsed < kSeconds || rounds < 3) {
        doc.FormatDocument(out);
        ++rounds;
        elapsed = std::chrono::duration<double>(clock::now() - start).count();
    }
    return text.size() * static_cast<double>(rounds) / elapsed / 1e6;
}

// Parse and write together, each round a fresh document (from one pool, as above) written under
// the default formatting.
double OurParseWriteThroughput(const std::string& text) {
    using clock = std::chrono::steady_clock;
    std::string out;
    const auto pool = std::make_shared<CssBlockPool>();
    auto round = [&text, &out, &pool] {
        CCSSParser doc;
        doc.blockPool = pool;
        doc.Parse(nullptr, text);
        doc.flags = 0x39;
        doc.FormatDocument(out);
    };
    for (int i = 0; i < 3; ++i)
        round();
    int rounds = 0;
    const auto start = clock::now();
    double elapsed = 0;
    while (elapsed < kSeconds || rounds < 3) {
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

// The anonymous memory (heap and stacks, not code) resident, from /proc/self/smaps_rollup in KB:
// counted from the page tables (the RSS figures of /proc/self/status are kept per CPU and may lag
// by a few hundred KB); -1 when missing. Read without the heap, so that reading it changes nothing.
long AnonymousKB() {
    char buffer[4096];
    const int fd = open("/proc/self/smaps_rollup", O_RDONLY);
    if (fd < 0)
        return -1;
    const ssize_t got = read(fd, buffer, sizeof buffer - 1);
    close(fd);
    if (got <= 0)
        return -1;
    buffer[got] = '\0';
    const char* at = std::strstr(buffer, "\nAnonymous:");
    return at ? std::atol(at + 11) : -1;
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

// The same beyond a baseline (this program run with --net-peak FILE): the heap and stack memory
// the parse holds when it ends (its peak but for its brief working room) less what was held
// before it, counted from the page tables, after a small sheet was parsed and freed so that the
// heap's own records are in place. Code is not counted: its pages do not grow with the sheet.
long NetPeakOfOneParse(const std::string& file) {
    const std::string text = ReadAll(file);
    CCSSParser().Parse(nullptr,
                       "/* a */ @charset \"utf-8\"; @media (min-width: 1px) { .a, .b:hover { color: "
                       "red; margin: 0 auto; background: url(data:x) } } @font-face { src: url(a.woff) }");
    malloc_trim(0);
    AnonymousKB();  // its own first call touches pages
    const long before = AnonymousKB();
    CCSSParser doc;
    doc.Parse(nullptr, text);
    const long after = AnonymousKB();
    return before < 0 || after < 0 ? -1 : after - before;
}

long OurPeakKB(const char* self, const char* mode, const std::string& file) {
    const std::string command = "'" + std::string(self) + "' " + mode + " '" + file + "'";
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

// The best (highest) of the figures; a failed run (negative) counts only when all fail.
double Best(const std::vector<double>& figures) {
    return figures.empty() ? -1 : *std::max_element(figures.begin(), figures.end());
}

// A figure beside its goal: '*' after it when it misses.
std::string Marked(double value, double goal, bool atMost, const char* format = "%8.2f") {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    const bool miss = value < 0 || (atMost ? value > goal : value < goal);
    return std::string(text) + (miss ? "*" : " ");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--peak") {
        std::printf("%ld\n", PeakOfOneParse(argv[2]));
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--net-peak") {
        std::printf("%ld\n", NetPeakOfOneParse(argv[2]));
        return 0;
    }
    int trials = 2;
    if (argc >= 3 && std::string(argv[1]) == "--trials") {
        trials = std::max(1, std::atoi(argv[2]));
        argv += 2;
        argc -= 2;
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
    std::printf(
        "goals on every sheet: parse and p+w ours/pcss >= %.0f and ours/ltn >= %.0f, a parse's net peak "
        "memory <= %.0f KB/KB; '*' marks a miss. Best of %d trials.\n",
        kParseSpeedVsPostcss, kParseSpeedVsLightning, kPeakPerInput, trials);
    std::printf("%-24s %7s  %-5s | %9s %9s %9s | %9s %9s | %8s %8s %8s %8s | %6s %6s\n", "file", "KB", "",
                "ours MB/s", "postcss", "lightning", "ours/pcss", "ours/ltn", "ours KB", "net KB", "pcss KB",
                "ltn KB", "KB/KB", "net");
    // Ratios per file, for the geometric means.
    std::vector<double> parsePcss, parseLtn, writePcss, writeLtn, bothPcss, bothLtn, memory, netMemory;
    std::vector<std::string> misses;
    auto ratio = [](double ours, double theirs) { return theirs > 0 ? ours / theirs : 0; };
    for (const auto& file : files) {
        const std::string text = ReadAll(file);
        const std::string name = file.substr(file.find_last_of('/') + 1);
        // Each trial runs ours and theirs one after another, so that both meet the same load.
        std::vector<double> ours, pcss, ltn, oursWrite, pcssWrite, oursBoth, pcssBoth;
        for (int t = 0; t < trials; ++t) {
            ours.push_back(OurThroughput(text));
            pcss.push_back(Reference("postcss", "throughput", file, "mbps"));
            // Lightning CSS's one figure (its transform) stands beside each of ours.
            ltn.push_back(Reference("lightningcss", "throughput", file, "mbps"));
            oursWrite.push_back(OurWriteThroughput(text));
            pcssWrite.push_back(Reference("postcss", "write", file, "mbps"));
            oursBoth.push_back(OurParseWriteThroughput(text));
            pcssBoth.push_back(Reference("postcss", "parsewrite", file, "mbps"));
        }
        const double ltnBest = Best(ltn);
        const long ourPeak = OurPeakKB(self.c_str(), "--peak", file);
        const long ourNetPeak = OurPeakKB(self.c_str(), "--net-peak", file);
        const double pcssPeak = Reference("postcss", "peak", file, "peakKB");
        const double ltnPeak = Reference("lightningcss", "peak", file, "peakKB");
        const double kb = text.size() / 1024.0;
        const double perInput = text.empty() ? 0 : ourPeak / kb;
        const double netPerInput = text.empty() ? 0 : ourNetPeak / kb;
        const double parseVsPcss = ratio(Best(ours), Best(pcss)), parseVsLtn = ratio(Best(ours), ltnBest);
        const double bothVsPcss = ratio(Best(oursBoth), Best(pcssBoth)),
                     bothVsLtn = ratio(Best(oursBoth), ltnBest);
        std::printf("%-24s %7zu  %-5s | %9.1f %9.1f %9.1f | %s %s | %8ld %8ld %8.0f %8.0f | %6.2f %s\n",
                    name.c_str(), text.size() / 1024, "parse", Best(ours), Best(pcss), ltnBest,
                    Marked(parseVsPcss, kParseSpeedVsPostcss, false).c_str(),
                    Marked(parseVsLtn, kParseSpeedVsLightning, false).c_str(), ourPeak, ourNetPeak, pcssPeak,
                    ltnPeak, perInput, Marked(netPerInput, kPeakPerInput, true, "%6.2f").c_str());
        std::printf("%-24s %7s  %-5s | %9.1f %9.1f %9.1f | %9.2f %9.2f |\n", "", "", "write", Best(oursWrite),
                    Best(pcssWrite), ltnBest, ratio(Best(oursWrite), Best(pcssWrite)),
                    ratio(Best(oursWrite), ltnBest));
        std::printf("%-24s %7s  %-5s | %9.1f %9.1f %9.1f | %s %s |\n", "", "", "p+w", Best(oursBoth),
                    Best(pcssBoth), ltnBest, Marked(bothVsPcss, kParseSpeedVsPostcss, false).c_str(),
                    Marked(bothVsLtn, kParseSpeedVsLightning, false).c_str());
        std::fflush(stdout);
        auto note = [&](const char* what, double value, double goal, bool atMost) {
            if (value < 0 || (atMost ? value > goal : value < goal)) {
                char line[160];
                std::snprintf(line, sizeof line, "%s: %s %.2f (goal %s %.0f)", name.c_str(), what, value,
                              atMost ? "<=" : ">=", goal);
                misses.push_back(line);
            }
        };
        note("parse ours/postcss", parseVsPcss, kParseSpeedVsPostcss, false);
        note("parse ours/lightning", parseVsLtn, kParseSpeedVsLightning, false);
        note("p+w ours/postcss", bothVsPcss, kParseSpeedVsPostcss, false);
        note("p+w ours/lightning", bothVsLtn, kParseSpeedVsLightning, false);
        note("net peak KB/KB", netPerInput, kPeakPerInput, true);
        parsePcss.push_back(parseVsPcss);
        parseLtn.push_back(parseVsLtn);
        writePcss.push_back(ratio(Best(oursWrite), Best(pcssWrite)));
        writeLtn.push_back(ratio(Best(oursWrite), ltnBest));
        bothPcss.push_back(bothVsPcss);
        bothLtn.push_back(bothVsLtn);
        memory.push_back(perInput);
        netMemory.push_back(netPerInput);
    }
    std::printf("sheets that miss a goal: %s\n", misses.empty() ? "none" : "");
    for (const std::string& miss : misses)
        std::printf("  %s\n", miss.c_str());
    std::printf("geometric mean over %zu files:\n", files.size());
    std::printf("  parse        ours/postcss %6.2f  ours/lightning %6.2f\n", GeometricMean(parsePcss),
                GeometricMean(parseLtn));
    std::printf("  write        ours/postcss %6.2f  ours/lightning %6.2f\n", GeometricMean(writePcss),
                GeometricMean(writeLtn));
    std::printf("  parse+write  ours/postcss %6.2f  ours/lightning %6.2f\n", GeometricMean(bothPcss),
                GeometricMean(bothLtn));
    std::printf("  peak memory of a parse per KB of input %6.2f, net %6.2f\n", GeometricMean(memory),
                GeometricMean(netMemory));
    std::printf(
        "MB/s: MB of the input per second. parse: reading the text into a tree. write: writing a parsed tree "
        "back\n"
        "(ours under the default formatting 0x39, postcss stringify). p+w: both, from the text to the text\n"
        "written. Lightning CSS has no separate parse or print call in its JavaScript API: its one figure\n"
        "is its transform (parse and print, no minify), beside each of ours.\n"
        "KB: peak resident memory of one parse in a fresh process, less the memory before it; KB/KB: ours\n"
        "per KB of input. net: the heap and stack memory the parsed tree holds beyond a baseline, in a\n"
        "process that parsed a small sheet first, counted from the page tables (code pages, which do not\n"
        "grow with the sheet, left out); the memory goal is read on it.\n");
    return 0;
}
