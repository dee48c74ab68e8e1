// Running a program where files may only be read: as an ordinary user, or
// in a private mount namespace in which a directory is mounted read-only.
// Each gives the words to put in front of the program's path, or nothing
// when this machine does not allow it (the test is then skipped).
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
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

// Copies of the programs in a directory of their own under the temporary
// directory, open to every user, made once per test program and removed at
// its end: the build folder may lie where only its owner may go (a checkout
// under /root, mode 0700).
class ReachableCopies {
public:
    ~ReachableCopies() {
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }
    // The copy's path; empty when none can be made.
    std::string copyOf(const std::string& program) {
        namespace fs = std::filesystem;
        if (const auto found = copies_.find(program); found != copies_.end()) return found->second;
        std::error_code error;
        if (dir_.empty()) {
            std::string templ = (fs::temp_directory_path(error) / "memokit-programs-XXXXXX").string();
            if (error || ::mkdtemp(templ.data()) == nullptr) return {};
            dir_ = templ;
            fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec, error);
            if (error) return {};
        }
        const fs::path copy = dir_ / fs::path(program).filename();
        fs::copy_file(program, copy, fs::copy_options::overwrite_existing, error);
        if (error) return {};
        fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec, error);
        if (error) return {};
        return copies_[program] = copy.string();
    }

private:
    std::filesystem::path dir_;
    std::map<std::string, std::string> copies_;
};

// The program where another user can run it: for root, who drops to nobody,
// a reachable copy (empty when none can be made); else the program itself.
inline std::string reachableProgram(const std::string& program) {
    if (::geteuid() != 0) return program;
    static ReachableCopies copies;
    return copies.copyOf(program);
}

// Why a test that runs a program as another user is skipped.
inline constexpr const char* NO_ORDINARY_USER =
    "cannot run as an ordinary user here (no setpriv, no user nobody, or the test's directory or a copy of the "
    "program out of that user's reach)";

// As the user running the tests, or, for root (who may write any file), as
// nobody through setpriv. `cwd` must be reachable for that user; the program
// run behind the prefix is reachableProgram's.
inline std::optional<std::vector<std::string>> ordinaryUserPrefix(const std::string& cwd) {
    if (::geteuid() != 0) return std::vector<std::string>{};
    std::vector<std::string> prefix{"setpriv", std::string("--reuid=") + NOBODY_ID, std::string("--regid=") + NOBODY_ID,
                                    "--clear-groups", "--"};
    if (!prefixWorks(prefix, cwd)) return std::nullopt;
    // The programs' copies, tried once: a test then fails for what the
    // program does, never for where the checkout lives.
    std::vector<std::string> tried = prefix;
    const std::string program = reachableProgram(MEMOSCAN_PATH);
    if (program.empty()) return std::nullopt;
    tried.insert(tried.end(), {program, "--version"});
    PtySession::Options opts;
    opts.cwd = cwd;
    if (runToExit(std::move(tried), opts).status != 0) return std::nullopt;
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
