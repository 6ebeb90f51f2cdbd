// The Files page's decisions without the toolkit: the session server's news, by session id,
// turned into what the page's tree shows (a page that joins brings its session's name and sheets,
// one that leaves takes its id away, a session that ends takes its node), and the filter line's
// text turned into the tree's pattern. It is the page's SessionNotices target.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/SessionNoticeTarget.h"

class CGlimmoraServer;

// What the page reads of a session.
class ISessionDirectory {
public:
    // The session's site name and its style sheets, copies taken under the server's locks;
    // false when the server no longer lists it.
    virtual bool ReadSession(uint64_t sessionId, std::string& name, std::vector<std::string>& files) = 0;

protected:
    ~ISessionDirectory() = default;
};

class GlimmoraSessionDirectory : public ISessionDirectory {
public:
    explicit GlimmoraSessionDirectory(CGlimmoraServer& server) : m_server(server) {}
    bool ReadSession(uint64_t sessionId, std::string& name, std::vector<std::string>& files) override;

private:
    CGlimmoraServer& m_server;
};

// The page's tree as the model changes it.
class IFilesPageView {
public:
    virtual void AddSession(uint64_t sessionId, const std::string& name, int clientId,
                            const std::vector<std::string>& files) = 0;
    virtual void RemoveClient(uint64_t sessionId, int clientId) = 0;
    virtual void RemoveSession(uint64_t sessionId) = 0;
    virtual void SetFilterText(const std::string& text) = 0;

protected:
    ~IFilesPageView() = default;
};

class FilesPageModel : public ISessionNoticeTarget {
public:
    // Neither is owned; both outlive the model.
    FilesPageModel(ISessionDirectory& sessions, IFilesPageView& view) : m_sessions(sessions), m_view(view) {}

    // The filter line's text changed; the clear button empties it (the window then reports the
    // change).
    void OnFilterText(const std::string& text) { m_view.SetFilterText(text); }

    // ISessionNoticeTarget
    void OnPageEventsWaiting(PageEventQueue& queue) override;
    void OnClientLeft(uint64_t sessionId, int clientId) override;
    void OnSessionRemoved(uint64_t sessionId) override;

private:
    void OnJoined(uint64_t sessionId, int clientId);

    ISessionDirectory& m_sessions;
    IFilesPageView& m_view;
};
