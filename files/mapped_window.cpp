#include "files/mapped_window.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace memokit {

namespace {

constexpr uintptr_t NO_FAULT = UINTPTR_MAX;

// The live windows as the SIGBUS handler sees them: an address range each
// (0 when free or not yet mapped) and the lowest faulting page. A signal
// handler can reach nothing but such a table; it is the one global state of
// the mapping, set up and torn down with the windows.
struct Slot {
    std::atomic<bool> used{false};
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};
    std::atomic<uintptr_t> lowestFault{NO_FAULT};
};
constexpr int SLOTS = 16;
Slot slots[SLOTS];

std::mutex guardMutex;  // the windows' count and the handler's set-up
int liveWindows = 0;
struct sigaction previousAction {};
uintptr_t pageBytes = 4096;

uintptr_t pageSize() {
    static const auto size = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

void onBusError(int signal, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    const int savedErrno = errno;
    // Only the kernel's own report of a fault (a positive code) names an
    // address; one sent by a process (kill, sigqueue) is never a window's.
    const int lookedAt = info->si_code > 0 ? SLOTS : 0;
    for (int i = 0; i < lookedAt; ++i) {
        Slot& slot = slots[i];
        const uintptr_t begin = slot.begin.load(std::memory_order_relaxed);
        if (begin == 0 || address < begin || address >= slot.end.load(std::memory_order_relaxed)) continue;
        const uintptr_t page = address & ~(pageBytes - 1);
        // A private page of zeros over the one the file could not give: the
        // access that faulted completes, and later ones find memory there.
        // The system call itself, which is safe in a signal handler.
        const long mapped = ::syscall(SYS_mmap, page, pageBytes, PROT_READ | PROT_WRITE,
                                      MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == -1) break;
        uintptr_t lowest = slot.lowestFault.load(std::memory_order_relaxed);
        while (page < lowest && !slot.lowestFault.compare_exchange_weak(lowest, page, std::memory_order_relaxed)) {
        }
        errno = savedErrno;
        return;
    }
    errno = savedErrno;
    // Not a window's page: what was there before acts on it.
    if ((previousAction.sa_flags & SA_SIGINFO) != 0 && previousAction.sa_sigaction != nullptr) {
        previousAction.sa_sigaction(signal, info, context);
        return;
    }
    if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN) {
        previousAction.sa_handler(signal);
        return;
    }
    // Ignored when a process sends it, as before (a fault the kernel
    // delivers all the same).
    if (previousAction.sa_handler == SIG_IGN && info->si_code <= 0) return;
    // The default action: back to it, and the access runs again and ends
    // the program as it would have without windows; a signal that a
    // process sent comes again once this handler returns.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    ::sigemptyset(&byDefault.sa_mask);
    ::sigaction(SIGBUS, &byDefault, nullptr);
    if (info->si_code <= 0) ::raise(SIGBUS);
}

// A free slot, with the handler set up for the first window; -1 when the
// table is full or the handler cannot be set up (errno set).
int claimSlot() {
    const std::lock_guard<std::mutex> lock(guardMutex);
    int found = -1;
    for (int i = 0; i < SLOTS && found < 0; ++i) {
        if (!slots[i].used.load(std::memory_order_relaxed)) found = i;
    }
    if (found < 0) {
        errno = EBUSY;
        return -1;
    }
    if (liveWindows == 0) {
        pageBytes = pageSize();
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        ::sigemptyset(&action.sa_mask);
        if (::sigaction(SIGBUS, &action, &previousAction) != 0) return -1;
    }
    ++liveWindows;
    slots[found].used.store(true, std::memory_order_relaxed);
    return found;
}

void releaseSlot(int slot) {
    const std::lock_guard<std::mutex> lock(guardMutex);
    slots[slot].begin.store(0, std::memory_order_relaxed);
    slots[slot].end.store(0, std::memory_order_relaxed);
    slots[slot].used.store(false, std::memory_order_relaxed);
    if (--liveWindows == 0) {
        // Left as it is when someone has set another action since.
        struct sigaction current {};
        if (::sigaction(SIGBUS, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) != 0 &&
            current.sa_sigaction == onBusError) {
            ::sigaction(SIGBUS, &previousAction, nullptr);
        }
    }
}

}  // namespace

bool MappedWindow::cover(int64_t offset, std::size_t count) {
    if (covers(offset, count) && faultedAt() < 0) return true;
    const auto page = static_cast<int64_t>(pageSize());
    if (offset < 0 || count > SIZE - static_cast<std::size_t>(page)) {
        errno = EINVAL;
        return false;
    }
    int64_t start = offset - offset % static_cast<int64_t>(SIZE);
    if (offset + static_cast<int64_t>(count) > start + static_cast<int64_t>(SIZE)) start = offset - offset % page;
    const int protection = access_ == Access::Read ? PROT_READ : PROT_READ | PROT_WRITE;
    if (base_ == nullptr) {
        slot_ = claimSlot();
        if (slot_ < 0) return false;
        void* mapped = ::mmap(nullptr, SIZE, protection, MAP_SHARED, fd_, start);
        if (mapped == MAP_FAILED) {
            const int error = errno;
            releaseSlot(slot_);
            slot_ = -1;
            errno = error;
            return false;
        }
        base_ = static_cast<char*>(mapped);
        slots[slot_].lowestFault.store(NO_FAULT, std::memory_order_relaxed);
        slots[slot_].end.store(reinterpret_cast<uintptr_t>(base_) + SIZE, std::memory_order_relaxed);
        slots[slot_].begin.store(reinterpret_cast<uintptr_t>(base_), std::memory_order_relaxed);
    } else {
        // In place of the present stretch, zero pages of faults included.
        if (::mmap(base_, SIZE, protection, MAP_SHARED | MAP_FIXED, fd_, start) == MAP_FAILED) {
            const int error = errno;
            unmap();
            errno = error;
            return false;
        }
        slots[slot_].lowestFault.store(NO_FAULT, std::memory_order_relaxed);
    }
    start_ = start;
    length_ = static_cast<int64_t>(SIZE);
    return true;
}

int64_t MappedWindow::faultedAt() const {
    if (base_ == nullptr) return -1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const uintptr_t lowest = slots[slot_].lowestFault.load(std::memory_order_relaxed);
    if (lowest == NO_FAULT) return -1;
    return start_ + static_cast<int64_t>(lowest - reinterpret_cast<uintptr_t>(base_));
}

void MappedWindow::unmap() {
    if (base_ == nullptr) return;
    slots[slot_].begin.store(0, std::memory_order_relaxed);
    // Fails only for a range that is not a mapping, which this one is.
    (void)::munmap(base_, SIZE);
    releaseSlot(slot_);
    base_ = nullptr;
    slot_ = -1;
    start_ = 0;
    length_ = 0;
}

bool MappedWindow::store(int64_t offset, const char* data, std::size_t count) {
    const Slot& slot = slots[slot_];
    char* to = at(offset);
    const uintptr_t page = pageBytes;
    while (count > 0) {
        const std::size_t room = page - (reinterpret_cast<uintptr_t>(to) & (page - 1));
        const std::size_t n = std::min(count, room);
        std::memcpy(to, data, n);
        // The handler runs on this thread, within the copy: what it
        // recorded is seen here, and no store of the next page comes first.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (slot.lowestFault.load(std::memory_order_relaxed) != NO_FAULT) return false;
        to += n;
        data += n;
        count -= n;
    }
    return true;
}

}  // namespace memokit
