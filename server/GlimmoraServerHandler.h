// What the windows hear from the session server: clients joining and leaving, sessions ending,
// the listener starting and stopping, files changing and the page's element picker results.
// Calls arrive on whatever thread the event happens, sometimes under a session or server lock:
// an implementation posts to its window and returns at once; it never blocks, shows a window
// or waits for the user-interface thread.
#pragma once

#include "server/GlimmoraServer.h"

class CGlimmoraServerHandler {
public:
    using SessionRef = CGlimmoraServer::SessionRef;

    // A page (or, with CGlimmoraServer::LocalClientId, a local file) joined the session.
    virtual void OnClientJoined(const SessionRef& session, int clientId) = 0;
    virtual void OnClientLeft(const SessionRef& session, int clientId) = 0;
    // The session left the session list; it is deleted later.
    virtual void OnSessionRemoved(const SessionRef& session) = 0;
    virtual void OnServerStarted(bool listening) = 0;
    virtual void OnServerStopped() = 0;
    // fullPath: the file on this computer; relativePath: its path in the site, beginning "/".
    virtual void OnFileModified(const SessionRef& session, const char* fullPath,
                                const char* relativePath) = 0;
    // The change of that file did not reach the site's server (the user was told); it is sent
    // when the file changes again. Heard after OnFileModified of the same change.
    virtual void OnUploadFailed(const SessionRef& session, const char* fullPath, const char* relativePath) {
        (void)session;
        (void)fullPath;
        (void)relativePath;
    }
    virtual void OnApplyFilter(const SessionRef& session, const char* selectorText) = 0;
    virtual void OnCreateRule(const SessionRef& session, const char* selectorText) = 0;

protected:
    ~CGlimmoraServerHandler() = default;
};
