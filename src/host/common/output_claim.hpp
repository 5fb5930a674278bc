#pragma once
// The files the writer keeps beside a destination while it writes, and how runs tell whose they
// are. A temporary file is ".NAME.PID-XXXXXXXX.tmp", named after the process that writes it and
// locked (flock) by it until it is renamed or removed; a growing file's side file is "NAME.part",
// locked the same way. A lock held is another program writing NAME; a temporary file neither
// locked nor of a process still running was left by a run that was killed, and is removed.
#include <string>

namespace nd::host {

// A new temporary name for `path`, in its folder.
std::string TempNameFor(const std::string& path);

// Where a growing file is written until it replaces `path`.
std::string SideNameFor(const std::string& path);

// Looks at the other files of `path` in its folder, `own` (this writer's, locked already)
// passed over: empty when this run may write `path`, else why not ("another program is writing
// this file"). Temporary files of this user's runs no longer running are removed on the way.
std::string ClaimOutput(const std::string& path, const std::string& own);

// True when another open file holds a lock on `path` (a regular file of this user).
bool LockedByOther(const std::string& path);

}  // namespace nd::host
