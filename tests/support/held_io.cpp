// A library the tests preload into a program to see and to hold its writes
// to regular files (never its standard output or error):
//   MEMOKIT_WRITE_LOG=FILE  each write is logged to FILE as "OFFSET LENGTH".
//   MEMOKIT_HOLD_DIR=DIR    the first write waits, with DIR/held made, until
//                           DIR/release exists: what another process does
//                           meanwhile happens within the program's run.
//                           An opening of a FIFO for writing only counts
//                           as a write (the output FIFO's opening).
//   MEMOKIT_HOLD_READ_OF=FILE, MEMOKIT_HOLD_READ_FROM=OFFSET
//                           instead of the first write, the first read of
//                           FILE (the same file: device and inode) at
//                           OFFSET or beyond waits, as above.
//   MEMOKIT_SYNC_LOG=FILE   each fsync or fdatasync is logged to FILE as
//                           "fsync file", "fdatasync directory" and so on.
// A shared writable mapping of a regular file is refused (ENODEV, as on a
// file system without mappings), so that every change to a file comes as
// a write seen here.
//   MEMOKIT_SHORT_SUBMIT=1  io_uring_submit hands the kernel all but the last
//                           request it was given (as a kernel short of
//                           memory may take fewer); that one stays queued.
// Built without the sanitizers; it calls the next definition of each call.
#include <dlfcn.h>
#include <liburing.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::atomic<bool> heldOnce{false};

bool isWatched(int fd) {
    if (fd <= STDERR_FILENO) return false;
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// Raw system calls: the library's own writes must not come back here.
void rawAppend(const char* path, const std::string& text) {
    const long fd = ::syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    (void)::syscall(SYS_write, fd, text.data(), text.size());
    (void)::syscall(SYS_close, fd);
}

void holdOnce() {
    const char* dir = std::getenv("MEMOKIT_HOLD_DIR");
    if (dir != nullptr && !heldOnce.exchange(true)) {
        rawAppend((std::string(dir) + "/held").c_str(), "");
        const std::string release = std::string(dir) + "/release";
        struct stat info {};
        while (::stat(release.c_str(), &info) != 0) {
            const timespec pause{0, 2'000'000};
            ::nanosleep(&pause, nullptr);
        }
    }
}

void beforeWrite(int fd, long long offset, unsigned long long length) {
    if (!isWatched(fd)) return;
    const int saved = errno;
    if (const char* log = std::getenv("MEMOKIT_WRITE_LOG")) {
        rawAppend(log, std::to_string(offset) + " " + std::to_string(length) + "\n");
    }
    if (std::getenv("MEMOKIT_HOLD_READ_OF") == nullptr) holdOnce();
    errno = saved;
}

void beforeRead(int fd, long long offset) {
    const char* file = std::getenv("MEMOKIT_HOLD_READ_OF");
    const char* from = std::getenv("MEMOKIT_HOLD_READ_FROM");
    if (file == nullptr || heldOnce.load() || offset < (from != nullptr ? std::atoll(from) : 0)) return;
    const int saved = errno;
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) == 0 && ::stat(file, &named) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino) {
        holdOnce();
    }
    errno = saved;
}

void beforeOpen(const char* path, int flags) {
    if ((flags & O_ACCMODE) != O_WRONLY) return;
    const int saved = errno;
    struct stat info {};
    if (::stat(path, &info) == 0 && S_ISFIFO(info.st_mode)) holdOnce();
    errno = saved;
}

template <class F>
F next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    static const auto real = next<int (*)(const char*, int, ...)>("open");
    va_list more;
    va_start(more, flags);
    const mode_t mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(more, mode_t) : 0;
    va_end(more);
    beforeOpen(path, flags);
    return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    static const auto real = next<int (*)(const char*, int, ...)>("open64");
    va_list more;
    va_start(more, flags);
    const mode_t mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(more, mode_t) : 0;
    va_end(more);
    beforeOpen(path, flags);
    return real(path, flags, mode);
}

ssize_t pread(int fd, void* out, size_t count, off_t offset) {
    static const auto real = next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    beforeRead(fd, offset);
    return real(fd, out, count, offset);
}

ssize_t pread64(int fd, void* out, size_t count, off_t offset) {
    static const auto real = next<ssize_t (*)(int, void*, size_t, off_t)>("pread64");
    beforeRead(fd, offset);
    return real(fd, out, count, offset);
}

ssize_t write(int fd, const void* data, size_t count) {
    static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    beforeWrite(fd, ::lseek(fd, 0, SEEK_CUR), count);
    return real(fd, data, count);
}

ssize_t pwrite(int fd, const void* data, size_t count, off_t offset) {
    static const auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    beforeWrite(fd, offset, count);
    return real(fd, data, count, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t count, off_t offset) {
    static const auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
    beforeWrite(fd, offset, count);
    return real(fd, data, count, offset);
}

ssize_t pwritev(int fd, const struct iovec* parts, int count, off_t offset) {
    static const auto real = next<ssize_t (*)(int, const struct iovec*, int, off_t)>("pwritev");
    unsigned long long length = 0;
    for (int i = 0; i < count; ++i)
        length += parts[i].iov_len;
    beforeWrite(fd, offset, length);
    return real(fd, parts, count, offset);
}

ssize_t copy_file_range(int in, off_t* inOffset, int out, off_t* outOffset, size_t count, unsigned flags) {
    static const auto real = next<ssize_t (*)(int, off_t*, int, off_t*, size_t, unsigned)>("copy_file_range");
    beforeWrite(out, outOffset != nullptr ? *outOffset : ::lseek(out, 0, SEEK_CUR), count);
    return real(in, inOffset, out, outOffset, count, flags);
}

namespace {
void noteSync(const char* call, int fd) {
    const char* log = std::getenv("MEMOKIT_SYNC_LOG");
    if (log == nullptr) return;
    const int saved = errno;
    struct stat info {};
    const char* kind = ::fstat(fd, &info) != 0 ? "unknown"
                       : S_ISDIR(info.st_mode) ? "directory"
                       : S_ISREG(info.st_mode) ? "file"
                                               : "other";
    rawAppend(log, std::string(call) + " " + kind + "\n");
    errno = saved;
}
}  // namespace

int fsync(int fd) {
    static const auto real = next<int (*)(int)>("fsync");
    noteSync("fsync", fd);
    return real(fd);
}

int fdatasync(int fd) {
    static const auto real = next<int (*)(int)>("fdatasync");
    noteSync("fdatasync", fd);
    return real(fd);
}

namespace {
bool refusedMapping(int prot, int flags, int fd) {
    if ((prot & PROT_WRITE) == 0 || (flags & MAP_TYPE) != MAP_SHARED || !isWatched(fd)) return false;
    errno = ENODEV;
    return true;
}
}  // namespace

void* mmap(void* address, size_t length, int prot, int flags, int fd, off_t offset) {
    static const auto real = next<void* (*)(void*, size_t, int, int, int, off_t)>("mmap");
    if (refusedMapping(prot, flags, fd)) return MAP_FAILED;
    return real(address, length, prot, flags, fd, offset);
}

void* mmap64(void* address, size_t length, int prot, int flags, int fd, off_t offset) {
    static const auto real = next<void* (*)(void*, size_t, int, int, int, off_t)>("mmap64");
    if (refusedMapping(prot, flags, fd)) return MAP_FAILED;
    return real(address, length, prot, flags, fd, offset);
}

int io_uring_submit(struct io_uring* ring) {
    static const auto real = next<int (*)(struct io_uring*)>("io_uring_submit");
    const unsigned queued = ring->sq.sqe_tail - ring->sq.sqe_head;
    if (std::getenv("MEMOKIT_SHORT_SUBMIT") == nullptr || queued < 2) return real(ring);
    ring->sq.sqe_tail -= 1;
    const int taken = real(ring);
    ring->sq.sqe_tail += 1;
    return taken;
}

}  // extern "C"
