/*
 * Runs node on a test script as a child process with piped input and output, in its own process
 * group and found through PATH. Stopping goes through ChildProcess::Stop with one grace period,
 * used both by Stop and by the destructor.
 */
#include "tests/support/NodeScript.h"

namespace testutil {

namespace {

// How long a script gets to end by itself, and then after TERM.
constexpr int kGraceMs = 5000;

ChildProcess::Options NodeOptions(const std::vector<std::string>& environment) {
    ChildProcess::Options options;
    options.environment = environment;
    options.pipeInput = true;
    options.pipeOutput = true;
    options.ownGroup = true;
    options.searchPath = true;
    return options;
}

std::vector<std::string> NodeCommand(const std::string& script, const std::vector<std::string>& args) {
    // The script path comes right after "node", so args reach the script as its own arguments.
    std::vector<std::string> command{"node", script};
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

}  // namespace

NodeScript::NodeScript(const std::string& script, const std::vector<std::string>& args,
                       const std::vector<std::string>& environment)
    : m_process(NodeCommand(script, args), NodeOptions(environment)) {}

std::optional<int> NodeScript::Stop() {
    return m_process.Stop(kGraceMs);
}

}  // namespace testutil
