// Running a program where files may only be read: as an ordinary user, or
// in a private mount namespace in which a directory is mounted read-only.
// Each gives the words to put in front of the program's path, or nothing
// when this machine does not allow it (the test is then skipped).
#pragma once

#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "support/pty_session.h"

namespace memokit::test {

// The user an ordinary run drops to when the tests run as root.
inline constexpr const char* NOBODY_ID = "65534";

inline bool prefixWorks(std::vector<std::string> prefix, const std::string& cwd) {
    prefix.push_back("true");
    PtySession::Options opts;
    opts.cwd = cwd;
    const RunResult result = runToExit(std::move(prefix), opts);
    return result.status == 0;
}

// As the user running the tests, or, for root (who may write any file), as
// nobody through setpriv. `cwd` must be reachable for that user.
inline std::optional<std::vector<std::string>> ordinaryUserPrefix(const std::string& cwd) {
    if (::geteuid() != 0) return std::vector<std::string>{};
    std::vector<std::string> prefix{"setpriv", std::string("--reuid=") + NOBODY_ID, std::string("--regid=") + NOBODY_ID,
                                    "--clear-groups", "--"};
    if (!prefixWorks(prefix, cwd)) return std::nullopt;
    return prefix;
}

// In a private mount namespace of the program's own, where `directory`
// (relative to `cwd`) is bound onto itself read-only; nothing outside sees
// the mount. The directory must hold its files before the program starts.
inline std::optional<std::vector<std::string>> readOnlyDirectoryPrefix(const std::string& cwd,
                                                                       const std::string& directory) {
    // The directory comes in as $0, the program and its arguments as $@.
    const std::string mountAndRun = "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && exec \"$@\"";
    // An ordinary user may mount in a user namespace of its own.
    for (const bool ownUserNamespace : {false, true}) {
        std::vector<std::string> prefix{"unshare", "--mount", "--propagation", "private"};
        if (ownUserNamespace) prefix.push_back("--map-root-user");
        prefix.insert(prefix.end(), {"sh", "-c", mountAndRun, directory});
        if (prefixWorks(prefix, cwd)) return prefix;
    }
    return std::nullopt;
}

}  // namespace memokit::test
