// What the session server's previews cost, for tests that hold a change to one walk of its
// document and one look at the session list. Reads counts the server keeps to itself.
#pragma once

#include <cstdint>

#include "server/GlimmoraServer.h"

struct ServerCounters {
    // How many times previews have walked a whole document.
    static uint64_t SheetWalks(const CGlimmoraServer& server) { return server.m_sheetWalks; }
    // How many times the session list has been looked at (a find or a snapshot).
    static uint64_t SessionLookups(const CGlimmoraServer& server) { return server.m_sessions.m_lookups; }
};
