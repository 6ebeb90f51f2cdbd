// A small local site for the browser tests, served by Debian's nginx on one free port of both
// 127.0.0.1 and 127.0.0.2 (the second address stands in for this computer as a phone on the
// local network reaches it). "index.html" links two style sheets, "css/main.css" and
// "css/layout.css", and carries the script tag of the HTTP resource server; "control.html" is a
// bare page from which a browser without a driver opens the others. Both load "report.js" (the
// pages' report script, tests/support/page-report.js) first.
//
//   testutil::LocalSite site(resources.GetPort());
//   ASSERT_TRUE(site.Running()) << site.Error();
//   chromium.Open("one", site.PageUrl("index.html", reports.Port(), "one"));
#pragma once

#include <memory>
#include <string>

#include "tests/support/HttpTestServers.h"
#include "tests/support/TempFolder.h"

namespace testutil {

class LocalSite {
public:
    // The sheets' rules as the site starts.
    static constexpr const char* kMainCss = "h1 { color: rgb(10, 20, 30); }\n.note { margin-left: 3px; }\n";
    static constexpr const char* kLayoutCss = ".box { padding-top: 1px; }\n";

    explicit LocalSite(int resourcePort);
    // The same site written into folder (an existing folder, without a trailing '/') and served
    // from there: a remote account's home, say.
    LocalSite(int resourcePort, const std::string& folder);

    bool Running() const { return m_nginx && m_nginx->Running(); }
    std::string Error() const { return m_nginx ? m_nginx->ErrorText() : "no site"; }
    // The site's folder, without a trailing '/'.
    const std::string& Folder() const { return m_root; }
    // The site's key as its pages report it: "HOST:PORT".
    std::string Base(const std::string& host = "127.0.0.1") const;
    std::string Url(const std::string& path, const std::string& host = "127.0.0.1") const;
    // The address of page ("index.html", "control.html") reporting as name to the PageReports
    // server on reportPort.
    std::string PageUrl(const std::string& page, int reportPort, const std::string& name,
                        const std::string& host = "127.0.0.1") const;

private:
    TempFolder m_folder;
    std::string m_root;
    std::unique_ptr<testsupport::NginxServer> m_nginx;
};

}  // namespace testutil
