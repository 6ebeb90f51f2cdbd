// Registered message names: a process-wide table that gives each message name one number,
// the same number for every caller, so that senders and receivers agree on it without a header
// of shared constants. Numbers come from 0xC000 up; the toolkit's own event numbers stay far below.
#pragma once

#include <string>

namespace platform {

// The number of the named message, registered on first use; 0 for an empty name or when
// the table is full (0xC000..0xFFFF). Thread-safe.
int RegisterMessageName(const std::string& name);

}  // namespace platform
