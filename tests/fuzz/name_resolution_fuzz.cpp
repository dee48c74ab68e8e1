// Name resolution against a small fixed tree in a temporary directory: the
// typed name runs relative to the tree (the current directory while it
// runs) or, when it begins with '/', below the tree's own path; a name
// whose ".." would climb out of the tree is skipped, so nothing outside it
// is looked up. The result differs from the typed spelling in the case of
// a to z only, names an entry exactly when it says so, that entry lies in
// the tree, an exact spelling is taken as it stands, a second resolution
// changes nothing, and the tree stays as it was: nothing is ever created.
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "files/name_resolution.h"

namespace {

namespace fs = std::filesystem;

int homeDirectory = -1;  // where the fuzzer was started, to return to

[[noreturn]] void fail(const char* what, std::string_view typed) {
    if (homeDirectory >= 0 && ::fchdir(homeDirectory) != 0) std::perror("fchdir");
    std::fprintf(stderr, "name resolution property broken: %s\ntyped:", what);
    for (unsigned char c : typed)
        std::fprintf(stderr, " %02x", c);
    std::fprintf(stderr, "\n");
    std::abort();
}

[[noreturn]] void setupFailed(const char* what) {
    std::perror(what);
    std::abort();
}

// Entries that differ in case only, a file where a directory is looked
// for, a directory link, a dangling link and a name beyond ASCII.
class Tree {
public:
    Tree() {
        char pattern[] = "/tmp/memokit-fuzz-names-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) setupFailed("mkdtemp");
        root_ = fs::canonical(pattern).string();
        for (const char* dir : {"data", "Sub", "Sub/Deep", "Dir", "DIR"}) {
            if (::mkdir((root_ + "/" + dir).c_str(), 0755) != 0) setupFailed("mkdir");
        }
        for (const char* file : {"MEMO.DBT", "both.dbt", "BOTH.DBT", "Mixed.Dbt", "mixed.DBT", "lower.dbt",
                                 "caf\xc3\xa9.dbt", "SUB", "a,b", "data/X.DBT", "Sub/Deep/NOTE.TXT", "Dir/x.dbt",
                                 "DIR/X.DBT"}) {
            std::ofstream(root_ + "/" + file) << file;
        }
        // Links only lead deeper (LINK is Sub/Deep), so a ".." after one
        // stays inside the tree as long as the typed name's ".." do.
        if (::symlink("Sub/Deep", (root_ + "/LINK").c_str()) != 0 ||
            ::symlink("missing", (root_ + "/GHOST").c_str()) != 0 ||
            ::symlink("MEMO.DBT", (root_ + "/FileLink").c_str()) != 0) {
            setupFailed("symlink");
        }
        snapshot_ = snapshot();
    }
    ~Tree() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    const std::string& root() const { return root_; }
    bool unchanged() const { return snapshot() == snapshot_; }

private:
    // Every entry with its type, size and change times.
    std::vector<std::string> snapshot() const {
        std::vector<std::string> entries;
        const auto describe = [&entries](const std::string& path) {
            struct stat info {};
            if (::lstat(path.c_str(), &info) != 0) return;
            entries.push_back(path + " " + std::to_string(info.st_mode) + " " + std::to_string(info.st_size) + " " +
                              std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + " " +
                              std::to_string(info.st_ctim.tv_sec) + "." + std::to_string(info.st_ctim.tv_nsec));
        };
        describe(root_);
        for (const auto& entry : fs::recursive_directory_iterator(root_))
            describe(entry.path().string());
        std::sort(entries.begin(), entries.end());
        return entries;
    }

    std::string root_;
    std::vector<std::string> snapshot_;
};

const Tree& tree() {
    static const Tree instance;
    return instance;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// False when a ".." of the name would leave the tree.
bool staysInside(std::string_view name) {
    int depth = 0;
    while (!name.empty()) {
        const std::size_t slash = name.find('/');
        const std::string_view component = name.substr(0, slash);
        if (component == "..") {
            if (--depth < 0) return false;
        } else if (!component.empty() && component != ".") {
            ++depth;
        }
        name = slash == std::string_view::npos ? std::string_view{} : name.substr(slash + 1);
    }
    return true;
}

bool insideTree(const std::string& path) {
    if (path.empty()) return false;
    // The directory that holds the entry (the entry itself when the path ends in '/').
    std::string directory = path.back() == '/' ? path : path.substr(0, path.rfind('/') + 1);
    if (directory.empty()) directory = ".";
    char* real = ::realpath(directory.c_str(), nullptr);
    if (real == nullptr) return false;
    const std::string resolved = real;
    std::free(real);
    const std::string& root = tree().root();
    return resolved == root || resolved.starts_with(root + "/");
}

bool entryExists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Runs the resolution with the tree as the current directory.
class InsideTree {
public:
    InsideTree() {
        if (::chdir(tree().root().c_str()) != 0) setupFailed("chdir");
    }
    ~InsideTree() {
        if (::fchdir(homeDirectory) != 0) setupFailed("fchdir");
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    homeDirectory = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (homeDirectory < 0) setupFailed("open .");
    tree();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string typed(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 300));
    const std::string_view name = std::string_view(typed).substr(0, typed.find('\0'));
    if (!staysInside(name)) return 0;
    if (!typed.empty() && typed.front() == '/') typed = tree().root() + typed;
    const std::string spelling = typed.substr(0, typed.find('\0'));

    InsideTree here;
    const memokit::ResolvedName resolved = memokit::resolveFileName(typed);
    if (!sameIgnoringCase(resolved.path, spelling)) fail("the result differs from the typed name beyond case", typed);
    if (resolved.exists != entryExists(resolved.path)) fail("exists does not tell whether the entry is there", typed);
    if (entryExists(spelling) && (resolved.path != spelling || !resolved.exists)) {
        fail("an exact spelling was not taken as it stands", typed);
    }
    if (resolved.exists && !insideTree(resolved.path)) fail("the entry found lies outside the tree", typed);
    const memokit::ResolvedName again = memokit::resolveFileName(resolved.path);
    if (again.path != resolved.path || again.exists != resolved.exists) fail("a second resolution changed it", typed);
    if (!tree().unchanged()) fail("the tree changed", typed);
    return 0;
}
