// How the session server's boxes name a remote site's server and say why talking to it failed:
// the server as the user configured it, with the port in use, and the reason that the link,
// the system or the server gave, cleaned for a box.
#pragma once

#include <string>

#include "server/ConnectionTypeManager.h"

class IFtpBase;

// The port a link uses for a record's port: 0 or less means the protocol's default.
int EffectivePort(int port, int protocol);

// "host:port" of the record's server, as a box shows it.
std::string ShownServer(const ConnectionRecord& record);

// text, then the reason of the link's last failure in a paragraph of its own (nothing more when
// there is no link or it gave no reason).
std::string WithFailureReason(const std::string& text, const IFtpBase* link);
// text, then reason in a paragraph of its own unless empty.
std::string WithReason(const std::string& text, const std::string& reason);
