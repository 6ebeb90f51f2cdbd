/*
 * Writes a small static site into a folder and serves it with nginx: the constructor writes two
 * style sheets, a copy of the report script and two pages, and only then starts the server on the
 * finished folder. The other methods build addresses from the server's port, Base as the
 * "HOST:PORT" key and PageUrl with the report port and name as query parameters.
 */
#include "tests/support/LocalSite.h"

namespace testutil {

LocalSite::LocalSite(int resourcePort) : LocalSite(resourcePort, std::string()) {}

LocalSite::LocalSite(int resourcePort, const std::string& folder)
    : m_root(folder.empty() ? m_folder / "site" : folder) {
    const std::string report = "<script src=\"report.js\"></script>\n";
    WriteFile(m_root + "/css/main.css", kMainCss);
    WriteFile(m_root + "/css/layout.css", kLayoutCss);
    WriteFile(m_root + "/report.js",
              ReadFile(std::string(GLIMMORA_SOURCE_DIR) + "/tests/support/page-report.js"));
    WriteFile(m_root + "/index.html",
              "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>site</title>\n" + report +
                  "<link rel=\"stylesheet\" href=\"css/main.css\">\n"
                  "<link rel=\"stylesheet\" href=\"css/layout.css\">\n"
                  "<script type=\"text/javascript\" src=\"http://localhost:" +
                  std::to_string(resourcePort) +
                  "/glimmora.js\"></script>\n"
                  "</head><body><h1>Title</h1><p class=\"note\">Note</p>"
                  "<div class=\"box\">Box</div></body></html>\n");
    WriteFile(m_root + "/control.html",
              "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>control</title>\n" + report +
                  "</head><body>control</body></html>\n");
    // Started last, so nginx serves a folder whose files are all written.
    m_nginx = std::make_unique<testsupport::NginxServer>(m_root);
}

std::string LocalSite::Base(const std::string& host) const {
    return host + ":" + std::to_string(m_nginx->HttpPort());
}

std::string LocalSite::Url(const std::string& path, const std::string& host) const {
    return m_nginx->HttpUrl(path, host);
}

std::string LocalSite::PageUrl(const std::string& page, int reportPort, const std::string& name,
                               const std::string& host) const {
    // For page "index.html", report port 4000 and name "one" the path is
    // "/index.html?report=4000&name=one"; name goes in as given.
    return Url("/" + page + "?report=" + std::to_string(reportPort) + "&name=" + name, host);
}

}  // namespace testutil
