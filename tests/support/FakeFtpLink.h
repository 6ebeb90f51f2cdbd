// An in-memory remote site behind the link interface, for tests of the cache logic: files by
// remote path with their time, and switches that make listings, transfers or logins fail.
#pragma once

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/base/StringHelpers.h"
#include "core/remote/FtpBase.h"

class FakeFtpLink : public IFtpBase {
public:
    struct File {
        std::string content;
        int64_t time = 0;
    };

    std::map<std::string, File> files;    // remote path -> file
    std::set<std::string> failingLists;   // folders whose listing fails (the link stays logged in)
    std::set<std::string> droppingLists;  // folders whose listing drops the connection
    bool serverDown = false;              // Reconnect fails
    bool dropOnDownload = false;          // a download drops the connection
    int failingUploads = 0;               // that many uploads fail (dropping the connection)
    std::vector<std::string> calls;       // "LIST x", "RETR x", "STOR x", "RECONNECT"

    FakeFtpLink() { m_loggedIn = 1; }

    void SetLoggedIn(bool loggedIn) { m_loggedIn = loggedIn ? 1 : 0; }

    int Connect(const char*, int) override { return serverDown ? 0 : 1; }
    int Login(const char*, const char*) override {
        m_loggedIn = serverDown ? 0 : 1;
        return m_loggedIn;
    }
    int Reconnect(const char*, const char*) override {
        calls.push_back("RECONNECT");
        m_loggedIn = serverDown ? 0 : 1;
        return m_loggedIn;
    }
    int Disconnect() override {
        m_loggedIn = 0;
        return 1;
    }
    int GetType() override { return 1; }

    int List(const char* folder, FtpFileTimeMap& out) override {
        calls.push_back(std::string("LIST ") + folder);
        if (!m_loggedIn)
            return 0;
        std::string prefix = folder;
        if (droppingLists.count(prefix)) {
            droppingLists.erase(prefix);
            m_loggedIn = 0;
            return 0;
        }
        if (failingLists.count(prefix))
            return 0;
        if (prefix == ".")
            prefix.clear();
        for (const auto& [path, file] : files) {
            if (path.compare(0, prefix.size(), prefix) != 0)
                continue;
            const std::string rest = path.substr(prefix.size());
            if (!rest.empty() && rest.find('/') == std::string::npos)
                out[base::ToLowerCopy(rest)] = file.time;
        }
        return 1;
    }

    int Download(const char* local, const char* remote) override {
        calls.push_back(std::string("RETR ") + remote);
        if (!m_loggedIn)
            return 0;
        if (dropOnDownload) {
            m_loggedIn = 0;
            return 0;
        }
        auto it = files.find(remote);
        if (it == files.end())
            return 0;
        std::ofstream(local, std::ios::binary | std::ios::trunc) << it->second.content;
        return 1;
    }

    int Upload(const char* local, const char* remote) override {
        calls.push_back(std::string("STOR ") + remote);
        if (!m_loggedIn)
            return 0;
        if (failingUploads > 0) {
            --failingUploads;
            m_loggedIn = 0;
            return 0;
        }
        std::ifstream in(local, std::ios::binary);
        files[remote].content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return 1;
    }
};
