// Stands in for the program the installer waits for and starts again. With FAKE_PROGRAM_WAIT_FOR
// set it runs until that file exists (at most a minute); otherwise it writes its working folder
// and arguments, one a line, to the file FAKE_PROGRAM_RECORD and ends.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    if (const char* waitFor = std::getenv("FAKE_PROGRAM_WAIT_FOR")) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (::access(waitFor, F_OK) != 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return 0;
    }
    const char* record = std::getenv("FAKE_PROGRAM_RECORD");
    if (!record)
        return 3;
    const std::string temp = std::string(record) + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary);
        char cwd[4096] = {};
        out << (::getcwd(cwd, sizeof cwd) ? cwd : "?") << "\n";
        for (int i = 1; i < argc; ++i)
            out << argv[i] << "\n";
    }
    return std::rename(temp.c_str(), record) == 0 ? 0 : 4;
}
