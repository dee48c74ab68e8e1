// A program run with the held_io library preloaded: its writes to files are
// logged, and its first one waits until the test releases it, so that what
// the test does meanwhile (a signal, a change to the file) happens within
// the run.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace memokit::test {

class HeldWrites {
public:
    // The library's files go into a folder of their own, outside the test's.
    explicit HeldWrites(bool hold = true) : hold_(hold) {
        std::string templ = (std::filesystem::temp_directory_path() / "memokit-held-XXXXXX").string();
        if (::mkdtemp(templ.data()) != nullptr) dir_ = templ;
    }
    ~HeldWrites() {
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }
    HeldWrites(const HeldWrites&) = delete;
    HeldWrites& operator=(const HeldWrites&) = delete;
    // The environment for the run. The sanitizers' runtime accepts a library
    // loaded before it.
    std::vector<std::string> env() const {
        std::vector<std::string> entries{std::string("LD_PRELOAD=") + HELD_IO_PATH,
                                         "MEMOKIT_WRITE_LOG=" + (dir_ / "log").string(),
                                         "MEMOKIT_SYNC_LOG=" + (dir_ / "syncs").string()};
        if (hold_) entries.push_back("MEMOKIT_HOLD_DIR=" + dir_.string());
        if (!readOf_.empty()) {
            entries.push_back("MEMOKIT_HOLD_READ_OF=" + readOf_.string());
            entries.push_back("MEMOKIT_HOLD_READ_FROM=" + std::to_string(readFrom_));
        }
        const char* asan = std::getenv("ASAN_OPTIONS");
        entries.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") +
                          "verify_asan_link_order=0");
        return entries;
    }
    // The first read of `file` at `from` or beyond waits instead of the first write.
    void holdReadOf(const std::filesystem::path& file, long long from) {
        hold_ = true;
        readOf_ = std::filesystem::absolute(file);
        readFrom_ = from;
    }
    // Whether the first write is waiting, within `ms`.
    bool waitHeld(int ms = 5000) const {
        for (int waited = 0; waited < ms; waited += 2) {
            if (std::filesystem::exists(dir_ / "held")) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    void release() const { std::ofstream(dir_ / "release").put('\n'); }
    // Every write logged so far: offset and length.
    std::vector<std::pair<long long, long long>> writes() const {
        std::vector<std::pair<long long, long long>> found;
        std::ifstream log(dir_ / "log");
        long long offset = 0;
        long long length = 0;
        while (log >> offset >> length)
            found.emplace_back(offset, length);
        return found;
    }
    // The sync requests so far, one "fdatasync file" and so on each.
    std::vector<std::string> syncs() const {
        std::vector<std::string> found;
        std::ifstream log(dir_ / "syncs");
        for (std::string line; std::getline(log, line);)
            found.push_back(line);
        return found;
    }
    void clear() const {
        std::error_code ignored;
        std::filesystem::remove(dir_ / "log", ignored);
    }

private:
    std::filesystem::path dir_;
    bool hold_;
    std::filesystem::path readOf_;
    long long readFrom_ = 0;
};

}  // namespace memokit::test
