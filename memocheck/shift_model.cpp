#include "memocheck/shift_model.h"

#include <algorithm>
#include <array>
#include <limits>
#include <set>

namespace memokit::memocheck {

namespace {

// Costs of the choice of shifts: a pointer its shift leaves without a whole
// memo, a change of shift (a damage), and a last shift that the header's
// next free block does not bear out (or a saving when it does). A change
// needs more than one pointer it places, or one at the file's end that the
// header bears out; a lone misfit stays a misfit.
constexpr int64_t MISFIT = 10;
constexpr int64_t CHANGE = 12;
constexpr int64_t HEADER_DISAGREES = 10;
constexpr int64_t HEADER_AGREES = 6;
// A change by blocks too many where a run of exactly that many zero blocks,
// garbage or doubled blocks lies between the memos: what memoshift or a bad
// copy inserts, plainly there.
constexpr int64_t CHANGE_AT_ZEROS = 4;
// What a change costs at the least beyond the state it leaves: the choice
// looks at the cheaper states first and stops where none can do better.
constexpr int64_t CHEAPEST_CHANGE = std::min(CHANGE, CHANGE_AT_ZEROS);
static_assert(MISFIT >= 0 && CHEAPEST_CHANGE >= 0);
constexpr int64_t INFINITE = std::numeric_limits<int64_t>::max() / 4;
// The shifts followed at once: 0 and those that place the most misplaced pointers.
constexpr std::size_t STATES = 10;
// Of them, at most this many for the lengths of runs of junk blocks.
constexpr std::size_t RUN_STATES = 3;
// Places of a repair tried, at most.
constexpr int64_t PLACES_TRIED = 4096;

// The shift of each pointer, as an index into the shifts followed.
using Path = std::vector<uint8_t>;

// Ascending. Records gathered stretch by stretch come as a few runs, each
// ascending or descending: those are merged in time that grows with their
// length (a shift can hold half a million records in doubt); any other
// order is sorted.
void sortRecords(std::vector<uint32_t>& records) {
    constexpr std::size_t FEW_RUNS = 16;
    std::array<std::size_t, FEW_RUNS + 1> ends{};
    std::size_t runs = 0;
    for (std::size_t from = 0; from < records.size();) {
        if (runs == FEW_RUNS) {
            std::sort(records.begin(), records.end());
            return;
        }
        std::size_t to = from + 1;
        if (to < records.size() && records[to] < records[from]) {
            while (to < records.size() && records[to] <= records[to - 1])
                ++to;
            std::reverse(records.begin() + static_cast<std::ptrdiff_t>(from),
                         records.begin() + static_cast<std::ptrdiff_t>(to));
        } else {
            while (to < records.size() && records[to] >= records[to - 1])
                ++to;
        }
        ends[runs++] = to;
        from = to;
    }
    for (std::size_t r = 1; r < runs; ++r)
        std::inplace_merge(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(ends[r - 1]),
                           records.begin() + static_cast<std::ptrdiff_t>(ends[r]));
}

// A step of the shift path where no junk lies near and every state but the
// cheapest costs more than a misfit beyond it (see choosePath): every
// change costs CHANGE, so the cheapest state stays (a misfit costs less
// than any change), and the cheapest change into any other state is the
// one from it, when it may change there: any other costs more than that
// change with a misfit, so neither a tie with it nor the order of equal
// changes comes into play; else the change from the one state that may
// put the pointer so low, or from any. Against staying, a change wins a tie.
struct PlainStep {
    std::size_t k;
    const int* shifts;
    int64_t here;       // the pointer's block
    int64_t before;     // the block of the pointer before
    std::size_t c;      // the cheapest state, of equal ones the first
    int64_t enterAfter;  // the lowest place a change may put a pointer after
    std::size_t lowest;  // the state that may change to it
    int64_t enterAfterOther;  // the lowest place any other state may change to
};
static_assert(MISFIT < CHANGE);

void plainStep(const PlainStep& step, const int64_t* __restrict best, const int64_t* __restrict placed,
               const int64_t* __restrict endBefore, int64_t* __restrict next, int64_t* __restrict nextPlaced,
               uint8_t* __restrict stepBack) {
    const std::size_t k = step.k;
    const std::size_t c = step.c;
    const int* const shifts = step.shifts;
    const int64_t before = step.before;
    const int64_t cheapestCost = best[c];
    const int64_t cheapestEnd = endBefore[c];
    const int64_t cheapestLast = before - shifts[c];
    const int64_t cheapestPlaced = placed[c];
    for (std::size_t s = 0; s < k; ++s) {
        const int64_t at = step.here - shifts[s];
        int64_t cost = INFINITE;
        int64_t last = 0;
        std::size_t from = 0;
        if (at >= 1) {
            const bool fit = cheapestEnd < at;  // fits(i - 1, c, at)
            if (s == c || fit || at > cheapestPlaced) {
                cost = cheapestCost + (fit ? 0 : MISFIT) + (s == c ? 0 : CHANGE);
                last = fit ? cheapestLast : cheapestPlaced;
                from = c;
            } else if (at > step.enterAfter) {
                // Where no other state may change this low, only `lowest` may.
                const bool one = at <= step.enterAfterOther;
                for (std::size_t t = one ? step.lowest : 0; t < (one ? step.lowest + 1 : k); ++t) {
                    if (t == s || best[t] >= INFINITE) continue;
                    const bool fits = endBefore[t] < at;
                    const int64_t leaves = fits ? before - shifts[t] : placed[t];
                    const int64_t changed = best[t] + (fits ? 0 : MISFIT) + CHANGE;
                    if (at > leaves && changed < cost) {  // of equal changes, the first state's
                        cost = changed;
                        last = leaves;
                        from = t;
                    }
                }
            }
            if (s != c && best[s] < cost) {
                const bool stays = endBefore[s] < at;
                const int64_t stayed = best[s] + (stays ? 0 : MISFIT);
                if (stayed < cost) {
                    cost = stayed;
                    last = stays ? before - shifts[s] : placed[s];
                    from = s;
                }
            }
        }
        next[s] = cost;
        nextPlaced[s] = last;
        stepBack[s] = static_cast<uint8_t>(from);
    }
}

static_assert(MAX_MEMO_BLOCKS <= INT16_MAX);

struct Reading {
    int64_t whole_ = 0;  // memos read whole
    std::vector<bool> whole;     // per distinct pointer block
    std::vector<bool> inserted;  // it reads a zero block the repairs inserted
    std::vector<int16_t> span;   // the blocks its memo takes after its first (fewer than MAX_MEMO_BLOCKS), -1 when it has no end
    std::vector<bool> runsIntoInserted;  // its memo reads on into inserted zero blocks
};

class Model {
public:
    Model(const BlockMap& map, const std::vector<PointerRef>& pointers, std::optional<uint32_t> nextFree,
          const std::vector<uint32_t>& firstWords, const std::function<void()>& boundary)
        : boundary_(boundary),
          map_(map),
          base_(map),
          n_(map.size()),
          pointers_(pointers),
          nextFree_(nextFree),
          firstWords_(firstWords),
          reaches_(memoReaches(map)) {
        p_.reserve(pointers.size());
        first_.reserve(pointers.size() + 1);
        for (std::size_t i = 0; i < pointers.size(); ++i) {
            const auto block = static_cast<int64_t>(std::min<uint64_t>(pointers[i].block, INT64_MAX / 4));
            if (p_.empty() || block != p_.back()) {
                p_.push_back(block);
                first_.push_back(static_cast<uint32_t>(i));
            }
        }
        first_.push_back(static_cast<uint32_t>(pointers.size()));
        for (int64_t block : p_) {
            if (block < n_ + 4 * MAX_MEMO_BLOCKS) highest_ = std::max(highest_, block);
        }
        auto junk = [&](int64_t b) { return (map.at(b) & DIRTY) || doubledDistance(map.at(b)) != 0; };
        for (int64_t b = 1; b < n_; ++b) {
            if (!junk(b)) continue;
            const int64_t from = b;
            while (b < n_ && junk(b))
                ++b;
            zeroRuns_.emplace_back(from, b - from);
        }
    }

    // Runs of zero blocks, garbage or doubled blocks behind the last memo
    // (as state `k` places it, whole) came in behind every pointer: with
    // them the header's count tells the shift of `k`.
    bool junkBehindTells(std::size_t k, int64_t told) const {
        if (told >= shifts_[k] || !fits(m() - 1, k, n_)) return false;
        const int64_t end = p_[m() - 1] - shifts_[k] + reach(m() - 1, k) - 1;
        int64_t behind = 0;
        for (auto run = std::upper_bound(zeroRuns_.begin(), zeroRuns_.end(),
                                         std::make_pair(end, std::numeric_limits<int64_t>::max()));
             run != zeroRuns_.end(); ++run)
            behind += run->second;
        return told + behind == shifts_[k];
    }

    // A run of exactly `count` such blocks starts in (after, before).
    bool zeroRunBetween(int64_t after, int64_t before, int64_t count) const {
        auto run = std::lower_bound(zeroRuns_.begin(), zeroRuns_.end(), std::make_pair(after + 1, int64_t{0}));
        for (; run != zeroRuns_.end() && run->first < before; ++run) {
            if (run->second == count) return true;
        }
        return false;
    }

    ShiftPlan plan();

private:
    std::size_t m() const { return p_.size(); }
    int64_t limit(std::size_t i, int shift) const { return i + 1 < m() ? p_[i + 1] - shift : n_; }
    // The blocks of the memo that starts at `at` and ends clean, 0 for none.
    int64_t reachAt(int64_t at) const {
        if (at < 1 || at >= n_) return 0;
        const uint16_t reach = reaches_[static_cast<std::size_t>(at)];
        return reach == NO_CLEAN_END ? 0 : reach;
    }
    int64_t reach(std::size_t i, std::size_t k) const { return reachAt(p_[i] - shifts_[k]); }
    bool wholeAt(std::size_t i, int shift, int64_t limit) const {
        const int64_t at = p_[i] - shift;
        const int64_t reach = reachAt(at);
        return reach != 0 && at + reach - 1 < limit;
    }
    // Pointer i's memo whole at a shift up to `near` blocks from `around`, other than `around` itself.
    bool wholeNear(std::size_t i, int around, int near) const {
        for (int k = -near; k <= near; ++k) {
            if (k != 0 && wholeAt(i, around + k, limit(i, around + k))) return true;
        }
        return false;
    }
    bool fits(std::size_t i, std::size_t k, int64_t limit) const {
        const int64_t reach = this->reach(i, k);
        return reach != 0 && p_[i] - shifts_[k] + reach - 1 < limit;
    }
    bool fitsOwn(std::size_t i, std::size_t k) const { return fits(i, k, limit(i, shifts_[k])); }
    bool headerLike(int64_t block) const {
        if (block < 0 || block >= static_cast<int64_t>(firstWords_.size())) return false;
        const int64_t word = firstWords_[static_cast<std::size_t>(block)];
        return word > highest_ && word <= highest_ + MAX_MEMO_BLOCKS + 8 * MAX_SHIFT;
    }
    void records(std::size_t i, std::vector<uint32_t>& out) const {
        for (std::size_t r = first_[i]; r < first_[i + 1]; ++r)
            out.push_back(pointers_[r].record);
    }

    void chooseShifts(const std::vector<uint8_t>& fit0);
    Path choosePath();
    Shift placeRepair(const Path& path, std::size_t j, std::size_t aStart, std::size_t bEnd);
    std::optional<Shift> insideLastMemo(const Path& path) const;
    std::optional<std::array<Shift, 2>> runsApart(const Shift& shift, std::size_t aStart, std::size_t bEnd) const;
    std::optional<std::size_t> lostBeforeTheEnd(const Path& path, std::size_t j) const;
    void lastMemoMoved(Path& path, const std::vector<uint8_t>& fit0);
    // The memo pointer i finds under state `k` is one that another pointer
    // reads whole where its own state on `path` puts it.
    bool readByAnother(const Path& path, std::size_t i, std::size_t k) const {
        const int64_t at = p_[i] - shifts_[k];
        for (std::size_t t = 0; t < shifts_.size(); ++t) {
            const auto r = std::lower_bound(p_.begin(), p_.end(), at + shifts_[t]);
            if (r == p_.end() || *r != at + shifts_[t]) continue;
            const auto q = static_cast<std::size_t>(r - p_.begin());
            if (q != i && path[q] == t && fitsOwn(q, t)) return true;
        }
        return false;
    }
    // A memo read from `at` runs clean, without an end, to the file's end:
    // the file was cut inside it, which a lost tail explains.
    bool runsToFileEnd(int64_t at) const {
        if (at < 1 || at >= n_) return false;
        int64_t x = at;
        while (x < n_ && !(map_.at(x) & (DIRTY | HAS_END)))
            ++x;
        return x == n_;
    }
    // The length of the run of zero or garbage blocks that breaks a memo
    // starting at `at`, which reads on behind it to an end before `limit`;
    // 0 when no such memo starts there (behind an end, or right behind garbage).
    int64_t junkInsideMemoAt(int64_t at, int64_t limit) const {
        if (at < 1 || at >= n_ || (map_.at(at) & (ZERO | DIRTY | NO_START))) return 0;
        if (!base_.startsMemo(at) && !(map_.at(at - 1) & DIRTY)) return 0;
        int64_t x = at;
        while (x < n_ && !(map_.at(x) & (DIRTY | HAS_END)))
            ++x;
        if (x >= n_ || !(map_.at(x) & DIRTY)) return 0;
        const int64_t runFrom = x;
        while (x < n_ && (map_.at(x) & DIRTY) && x - runFrom < MAX_SHIFT)
            ++x;
        if (x >= n_ || (map_.at(x) & DIRTY) || base_.memoEnd(x, limit) < 0) return 0;
        return x - runFrom;
    }
    Reading read(const std::vector<Edit>& edits) const;
    std::optional<ExtraBlocks> extraBlocks() const;
    std::vector<uint32_t> misfitsInDoubt(const std::vector<uint8_t>& fit0) const;
    std::vector<uint32_t> lostBeforeInDoubt(const Path& path, int64_t told) const;
    std::optional<MissingBlocks> missingBlocks(const Path& path) const;
    void verify(ShiftPlan& plan);
    void boundary() const {
        if (boundary_) boundary_();
    }

    const std::function<void()>& boundary_;
    const BlockMap& map_;
    MapView base_;
    int64_t n_;
    const std::vector<PointerRef>& pointers_;
    std::optional<uint32_t> nextFree_;
    const std::vector<uint32_t>& firstWords_;
    std::vector<int64_t> p_;           // the distinct pointer blocks, ascending
    std::vector<uint32_t> first_;      // index into pointers_ of each one's first pointer
    int64_t highest_ = 0;
    std::vector<int> shifts_;          // the shifts followed; shifts_[0] is 0
    // Runs of zero, garbage or doubled blocks: first block and length, ascending.
    std::vector<std::pair<int64_t, int64_t>> zeroRuns_;
    // Per block: the memo that starts there (see memoReaches).
    std::vector<uint16_t> reaches_;
    // The last stretch takes the shift that puts its memo at the end of a
    // file that a writer left, not a cut.
    bool writersEndMoved_ = false;
    // Then the pointers beyond the end before the last one, [first, second),
    // and the lowest place of the loss that the memos read into the last
    // one tell.
    std::pair<std::size_t, std::size_t> lostBeforeTheLast_{0, 0};
    int64_t writersEndLowest_ = 0;
};

void Model::chooseShifts(const std::vector<uint8_t>& fit0) {
    std::array<int64_t, 2 * MAX_SHIFT + 1> support{};
    // Counted per pointer in lanes the compiler vectorises, added up now and then.
    constexpr std::size_t SHIFTS = 2 * MAX_SHIFT + 1;
    constexpr int64_t ADDED_UP_EVERY = 1 << 15;
    std::array<uint16_t, SHIFTS> counted{};
    int64_t countedPointers = 0;
    const auto addUp = [&] {
        for (std::size_t j = 0; j < SHIFTS; ++j) {
            if (j != MAX_SHIFT) support[j] += counted[j];  // d = 0 is not a new shift
        }
        counted.fill(0);
        countedPointers = 0;
    };
    for (std::size_t i = 0; i < m(); ++i) {
        if (fit0[i]) continue;
        if (i + 1 < m() && p_[i] - MAX_SHIFT >= 1 && p_[i] + MAX_SHIFT < n_) {
            // Inside the file, with a next pointer: at p - d a whole memo that
            // ends before the next pointer's block, p' - d, is one whose
            // length is at most the gap between the pointers.
            const auto gap = static_cast<uint16_t>(std::min<int64_t>(p_[i + 1] - p_[i], MAX_MEMO_BLOCKS));
            const uint16_t* reach = reaches_.data() + (p_[i] + MAX_SHIFT);  // at d = -MAX_SHIFT
            for (std::size_t j = 0; j < SHIFTS; ++j) {
                // NOT_A_START and NO_CLEAN_END wrap round to the top.
                counted[j] += static_cast<uint16_t>(*(reach - j) - 1) < gap;
            }
            if (++countedPointers == ADDED_UP_EVERY) addUp();
            continue;
        }
        for (int d = -MAX_SHIFT; d <= MAX_SHIFT; ++d) {
            if (d != 0 && wholeAt(i, d, limit(i, d))) ++support[static_cast<std::size_t>(d + MAX_SHIFT)];
        }
    }
    addUp();
    std::vector<int> order;
    for (int d = -MAX_SHIFT; d <= MAX_SHIFT; ++d) {
        if (d != 0 && support[static_cast<std::size_t>(d + MAX_SHIFT)] > 0) order.push_back(d);
    }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int64_t sa = support[static_cast<std::size_t>(a + MAX_SHIFT)];
        const int64_t sb = support[static_cast<std::size_t>(b + MAX_SHIFT)];
        if (sa != sb) return sa > sb;
        if (std::abs(a) != std::abs(b)) return std::abs(a) < std::abs(b);
        return a > b;
    });
    // The shift that the header's next free block tells for the file's end
    // is followed whatever the pointers say.
    shifts_ = {0};
    if (nextFree_ && *nextFree_ > 0) {
        const int64_t told = static_cast<int64_t>(*nextFree_) - n_;
        if (told != 0 && told >= -MAX_SHIFT && told <= MAX_SHIFT) shifts_.push_back(static_cast<int>(told));
    }
    // A run of zero blocks, garbage or doubled blocks moves the memos behind
    // it by its length, from the start (or, the header's shift holding at
    // the end, to it): such a shift is followed when a pointer fits it,
    // though chance fits of far shifts in a long file may count more.
    std::vector<int> alongRuns;
    auto runShift = [&](int64_t d) {
        if (d == 0 || d < -MAX_SHIFT || d > MAX_SHIFT) return;
        const auto s = static_cast<int>(d);
        if (support[static_cast<std::size_t>(s + MAX_SHIFT)] == 0) return;
        if (std::find(shifts_.begin(), shifts_.end(), s) != shifts_.end()) return;
        if (std::find(alongRuns.begin(), alongRuns.end(), s) != alongRuns.end()) return;
        alongRuns.push_back(s);
    };
    // Runs a block or two apart are one: garbage holds sectors that read
    // as text.
    constexpr int64_t APART = 2;
    for (std::size_t r = 0; r < zeroRuns_.size();) {
        const int64_t from = zeroRuns_[r].first;
        int64_t to = from + zeroRuns_[r].second;
        while (++r < zeroRuns_.size() && zeroRuns_[r].first - to <= APART)
            to = zeroRuns_[r].first + zeroRuns_[r].second;
        runShift(from - to);
        if (shifts_.size() > 1) runShift(shifts_[1] + (to - from));
    }
    std::stable_sort(alongRuns.begin(), alongRuns.end(), [&](int a, int b) {
        return support[static_cast<std::size_t>(a + MAX_SHIFT)] > support[static_cast<std::size_t>(b + MAX_SHIFT)];
    });
    for (std::size_t r = 0; r < alongRuns.size() && r < RUN_STATES; ++r)
        shifts_.push_back(alongRuns[r]);
    for (int d : order) {
        if (std::find(shifts_.begin(), shifts_.end(), d) != shifts_.end()) continue;
        if (shifts_.size() == STATES) break;
        shifts_.push_back(d);
    }
}

Path Model::choosePath() {
    const std::size_t k = shifts_.size();
    // Per state, on the stack: the cost of the best path to it after the
    // pointer before and after this one, and where the last memo that path
    // reads whole lies: a change of shift cannot put a memo at or before it.
    std::array<std::array<int64_t, STATES>, 2> costs{};
    std::array<std::array<int64_t, STATES>, 2> places{};
    int64_t* best = costs[0].data();
    int64_t* next = costs[1].data();
    int64_t* placed = places[0].data();
    int64_t* nextPlaced = places[1].data();
    costs[0].fill(INFINITE);
    // The state each one came from, per pointer: half a byte each.
    static_assert(STATES <= 16);
    std::vector<uint8_t> back((m() * k + 1) / 2, 0);
    const auto cameFrom = [&](std::size_t i, std::size_t s) {
        const std::size_t at = i * k + s;
        return static_cast<std::size_t>(back[at / 2] >> (at % 2 * 4) & 15);
    };
    std::array<uint8_t, STATES> stepBack{};
    for (std::size_t s = 0; s < k; ++s) {
        if (p_[0] - shifts_[s] >= 1) best[s] = shifts_[s] == 0 ? 0 : CHANGE;
    }
    // The states from the cheapest path on (of equal ones the first), and
    // the first run of junk blocks that may lie between two pointers' places.
    std::vector<std::size_t> cheapest(k);
    for (std::size_t s = 0; s < k; ++s)
        cheapest[s] = s;
    std::size_t run = 0;
    // Per state, the block where the memo of the pointer before ends (none:
    // past every place), which it fits when a state places this one after it.
    std::array<int64_t, STATES> endBefore{};
    for (std::size_t i = 1; i < m(); ++i) {
        // A state can change to one that places this pointer after its
        // place for the pointer before, fit or not: the lowest such place.
        int64_t enterAfter = INFINITE;
        // Inside the file every shift's place is: the reaches read straight.
        const bool inside = p_[i - 1] - MAX_SHIFT >= 1 && p_[i - 1] + MAX_SHIFT < n_;
        const uint16_t* around = inside ? reaches_.data() + p_[i - 1] : nullptr;
        // The cheapest state (of equal ones the first) and what the next
        // cheapest costs; the state that may change to the lowest place, and
        // the lowest place any other may change to; the ends only for the
        // states a path reaches (no change leaves any other).
        std::size_t c = k;
        int64_t second = INFINITE;
        std::size_t lowest = k;
        int64_t enterAfterOther = INFINITE;
        for (std::size_t from = 0; from < k; ++from) {
            if (best[from] >= INFINITE) continue;
            const uint16_t near = inside ? around[-shifts_[from]] : 0;
            const int64_t reach = inside ? (near == NO_CLEAN_END ? 0 : near) : this->reach(i - 1, from);
            endBefore[from] = reach != 0 ? p_[i - 1] - shifts_[from] + reach - 1 : INFINITE;
            const int64_t enter = std::min(endBefore[from], placed[from]);
            if (enter < enterAfter) {
                enterAfterOther = enterAfter;
                enterAfter = enter;
                lowest = from;
            } else {
                enterAfterOther = std::min(enterAfterOther, enter);
            }
            if (c == k || best[from] < best[c]) {
                if (c != k) second = std::min(second, best[c]);
                c = from;
            } else {
                second = std::min(second, best[from]);
            }
        }
        while (run < zeroRuns_.size() && zeroRuns_[run].first <= p_[i - 1] - MAX_SHIFT)
            ++run;
        const bool junkNear = run < zeroRuns_.size() && zeroRuns_[run].first < p_[i] + MAX_SHIFT;
        const int64_t cheapestChange = junkNear ? CHEAPEST_CHANGE : CHANGE;
        // Most steps need no search.
        if (c != k && !junkNear && second > best[c] + MISFIT) {
            plainStep({k, shifts_.data(), p_[i], p_[i - 1], c, enterAfter, lowest, enterAfterOther}, best, placed,
                      endBefore.data(), next, nextPlaced, stepBack.data());
        } else {
        bool sorted = false;
        for (std::size_t s = 0; s < k; ++s) {
            const int64_t at = p_[i] - shifts_[s];
            next[s] = INFINITE;
            stepBack[s] = 0;
            if (at < 1) continue;
            // No state reaches this one: none may change to it.
            if (best[s] >= INFINITE && at <= enterAfter) continue;
            const auto consider = [&](std::size_t from) {
                const bool fit = endBefore[from] < at;  // fits(i - 1, from, at)
                const int64_t last = fit ? p_[i - 1] - shifts_[from] : placed[from];
                if (from != s && at <= last) return;
                int64_t change = 0;
                if (from != s) {
                    const int64_t inserted = shifts_[from] - shifts_[s];
                    change = inserted > 0 && junkNear && zeroRunBetween(p_[i - 1] - shifts_[from], at, inserted)
                                 ? CHANGE_AT_ZEROS
                                 : CHANGE;
                }
                const int64_t cost = best[from] + (fit ? 0 : MISFIT) + change;
                // Of equal paths, the one that changes last: the old shift
                // holds as long as the pointers allow it (of equal changes,
                // the first state's).
                const std::size_t held = stepBack[s];
                if (cost < next[s] || (cost == next[s] && from != s && (held == s || from < held))) {
                    next[s] = cost;
                    nextPlaced[s] = last;
                    stepBack[s] = static_cast<uint8_t>(from);
                }
            };
            if (at > enterAfter) {
                // Nearly in order from the last step that looked.
                for (std::size_t a = 1; a < k && !sorted; ++a) {
                    for (std::size_t b = a; b > 0 && std::pair(best[cheapest[b]], cheapest[b]) <
                                                        std::pair(best[cheapest[b - 1]], cheapest[b - 1]);
                         --b)
                        std::swap(cheapest[b], cheapest[b - 1]);
                }
                sorted = true;
                // No change beats or ties what staying costs at the most.
                const int64_t stayAtMost = best[s] < INFINITE ? best[s] + MISFIT : INFINITE;
                for (std::size_t from : cheapest) {
                    if (best[from] >= INFINITE || best[from] + cheapestChange > std::min(next[s], stayAtMost)) break;
                    if (from != s) consider(from);
                }
            }
            // Staying costs at least the path so far, and a change wins a tie.
            if (best[s] < next[s]) consider(s);
        }
        }
        if (k % 2 == 0) {
            for (std::size_t s = 0; s < k; s += 2)
                back[(i * k + s) / 2] = static_cast<uint8_t>(stepBack[s] | stepBack[s + 1] << 4);
        } else {
            for (std::size_t s = 0; s < k; ++s) {
                const std::size_t at = i * k + s;
                back[at / 2] = static_cast<uint8_t>(back[at / 2] | stepBack[s] << (at % 2 * 4));
            }
        }
        std::swap(best, next);
        std::swap(placed, nextPlaced);
    }
    std::size_t last = 0;
    int64_t lastCost = INFINITE;
    for (std::size_t s = 0; s < k; ++s) {
        if (best[s] >= INFINITE) continue;
        int64_t cost = best[s] + (fits(m() - 1, s, n_) ? 0 : MISFIT);
        if (shifts_[s] != 0 && nextFree_ && *nextFree_ > 0) {
            const int64_t told = static_cast<int64_t>(*nextFree_) - n_;
            cost += told != shifts_[s] && !junkBehindTells(s, told) ? HEADER_DISAGREES : -HEADER_AGREES;
        }
        if (cost < lastCost) {
            lastCost = cost;
            last = s;
        }
    }
    Path path(m());
    for (std::size_t i = m(); i-- > 0;) {
        path[i] = static_cast<uint8_t>(last);
        last = cameFrom(i, last);
    }
    return path;
}

Shift Model::placeRepair(const Path& path, std::size_t j, std::size_t aStart, std::size_t bEnd) {
    const std::size_t to = path[j];
    const std::size_t from = j > 0 ? path[j - 1] : 0;
    const int d = shifts_[from];
    const int d2 = shifts_[to];
    Shift shift;
    shift.fromBlock = static_cast<uint64_t>(p_[j]);
    shift.record = pointers_[first_[j]].record;
    shift.field = pointers_[first_[j]].field;
    shift.shift = d2 - d;
    shift.stretchShift = d2;
    const bool insert = shift.insert();
    const int64_t count = shift.count();

    // The last pointer before the change that only the old shift places,
    // and the first after it that only the new one does: the damage lies
    // between them.
    std::optional<std::size_t> lo;
    for (std::size_t q = j; q-- > aStart;) {
        if (fitsOwn(q, from) && !fitsOwn(q, to)) {
            lo = q;
            break;
        }
    }
    // A memo that another pointer reads where the old shift puts it may
    // be that record's: a pointer that finds it only under the new shift
    // (its own memo lost with the blocks) bears out nothing.
    auto readOld = [&](std::size_t q) {
        const int64_t at = p_[q] - d2 + d;
        const auto end = p_.begin() + static_cast<std::ptrdiff_t>(bEnd);
        const auto r = std::lower_bound(p_.begin() + static_cast<std::ptrdiff_t>(aStart), end, at);
        return r != end && *r == at && fitsOwn(static_cast<std::size_t>(r - p_.begin()), from);
    };
    std::size_t hi = bEnd - 1;
    for (std::size_t q = j; q < bEnd; ++q) {
        if (q >= lostBeforeTheLast_.first && q < lostBeforeTheLast_.second) continue;
        if (fitsOwn(q, to) && !fitsOwn(q, from) && !readOld(q)) {
            hi = q;
            break;
        }
    }
    int64_t low;
    if (lo) {
        // Its memo may be the one lost, and what it reads another's.
        low = p_[*lo] - d - 1;
    } else if (aStart > 0) {
        low = p_[aStart] - d;
    } else {
        low = insert ? 0 : -1;  // blocks may have come in front of the header
    }
    int64_t high = p_[hi] - d2 - 1 - (insert ? 0 : count);
    high = std::max<int64_t>(high, -1);
    if (writersEndMoved_ && bEnd == m()) low = std::max(low, writersEndLowest_);
    low = std::min(low, high);
    shift.afterLow = low;
    shift.afterHigh = high;
    low = std::max(low, high - PLACES_TRIED);

    // Each place read as the repair leaves it: the memos it leaves whole,
    // then what it removes (zero blocks, garbage, a doubled run rather than
    // memo text or the header).
    const std::size_t qFrom = lo ? *lo : aStart;
    const std::size_t qTo = hi;
    // The memos before the change stay where they are: a place that leaves
    // out memo text from one that reads to its end, or puts zero blocks
    // inside it, is no repair.
    std::vector<std::pair<int64_t, int64_t>> kept;
    for (std::size_t q = qFrom; q < j; ++q) {
        const int64_t at = p_[q] - d;
        if (at < 1 || at >= n_ || !base_.startsMemo(at)) continue;
        // Zero blocks go in anywhere but inside a memo whole before the next
        // pointer's block (one that runs on into it may have lost its end).
        const int64_t end = base_.memoEnd(at, insert ? limit(q, d) : n_);
        if (end >= 0) kept.emplace_back(at, end);
    }
    auto insideKept = [&](int64_t after) {
        for (const auto& [from, to] : kept) {
            if (after >= from && after < to) return true;
        }
        return false;
    };
    auto cutsKept = [&](int64_t after) {
        for (const auto& [from, to] : kept) {
            if (insert) continue;
            for (int64_t x = std::max(after + 1, from); x <= std::min(after + count, to); ++x) {
                if (!(map_.at(x) & DIRTY) && doubledDistance(map_.at(x)) == 0) return true;
            }
        }
        return false;
    };
    // Last, how many memos end right before the next one starts, as
    // writers lay them out. Before that, for a loss, whether the block behind the place was written right
    // after the one in front of it (-1), as the bytes a writer's buffer left
    // behind its memo's end tell: then no block of a longer memo was lost
    // between them; or not (1), which a loss shows, but a memo written anew
    // in place too: only one such place among the best tells.
    struct Place {
        int64_t after, whole, outside, junk, tight, written;
    };
    std::vector<Place> places;
    for (int64_t after = low; after <= high; ++after) {
        if (cutsKept(after)) continue;
        MapView view(map_);
        view.apply({after, count, insert});
        Place place{after, 0, insert && insideKept(after) ? 0 : 1, 0, 0, 0};
        if (insert) {
            const WrittenAfter written = map_.writtenAfter(after + 1);
            // A memo written anew in place shows another block's bytes, and
            // so does the block after it: only a block between two that
            // show neither (the one behind written right after it) counts.
            const bool alone = map_.writtenAfter(after + 2) == WrittenAfter::THE_BLOCK_BEFORE &&
                               map_.writtenAfter(after) != WrittenAfter::ANOTHER;
            place.written = written == WrittenAfter::THE_BLOCK_BEFORE     ? -1
                            : written == WrittenAfter::ANOTHER && alone ? 1
                                                                        : 0;
        }
        for (std::size_t q = qFrom; q <= qTo && q < m(); ++q) {
            if (q >= lostBeforeTheLast_.first && q < lostBeforeTheLast_.second) continue;
            const int64_t at = p_[q] - d;
            const int64_t limit = q + 1 < m() ? p_[q + 1] - d : view.size();
            if (!view.startsMemo(at)) continue;
            const int64_t end = view.memoEnd(at, limit);
            place.whole += end >= 0;
            place.tight += end >= 0 && end == limit - 1;
        }
        if (!insert) {
            for (int64_t x = after + 1; x <= after + count && x < n_; ++x) {
                const uint8_t flags = map_.at(x);
                const int doubled = doubledDistance(flags);
                if (headerLike(x)) {
                    place.junk -= 2;
                } else if ((flags & DIRTY) || (doubled > 0 && count % doubled == 0)) {
                    ++place.junk;
                }
            }
        }
        places.push_back(place);
    }
    if (places.empty()) {
        shift.noRepair = "every place would cut memo text out of a memo before it";
        return shift;
    }
    {
        int64_t mostWhole = std::numeric_limits<int64_t>::min();
        int64_t mostJunk = std::numeric_limits<int64_t>::min();
        for (const Place& place : places)
            mostWhole = std::max(mostWhole, place.whole);
        for (const Place& place : places) {
            if (place.whole == mostWhole) mostJunk = std::max(mostJunk, place.junk);
        }
        const auto among = [&](const Place& place) { return place.whole == mostWhole && place.junk == mostJunk; };
        const auto others = std::count_if(places.begin(), places.end(),
                                          [&](const Place& place) { return among(place) && place.written > 0; });
        for (Place& place : places) {
            if (place.written > 0 && (others > 1 || !among(place))) place.written = 0;
        }
    }
    Place best = *std::max_element(places.begin(), places.end(), [](const Place& a, const Place& b) {
        if (a.whole != b.whole) return a.whole < b.whole;
        if (a.junk != b.junk) return a.junk < b.junk;
        if (a.tight != b.tight) return a.tight < b.tight;
        if (a.written != b.written) return a.written < b.written;
        if (a.outside != b.outside) return a.outside < b.outside;
        // The highest of equal ones: the memos before it keep what their
        // pointers read now, so that no repair can make them worse.
        return a.after < b.after;
    });
    // A loss in the last stretch, borne out by one pointer alone: the
    // others that fit its shift read there the memo another pointer reads
    // under the old one (records never share a memo), or old text between
    // the memos of two neighbouring pointers that read whole, as edited
    // files hold it, which a lost memo's pointer finds by chance. When the
    // place found moves or declares lost two or more memos that read whole
    // where they are now, the loss may as well lie right behind the last of
    // those memos; if that place leaves at most one memo fewer whole, the
    // blocks cannot tell the two apart, and it is taken: it leaves every
    // memo that reads whole now where it is.
    const int64_t placedFirst = best.after;
    bool behindWhole = false;
    if (insert && bEnd == m()) {
        auto oldText = [&](std::size_t q) {
            const int64_t at = p_[q] - d2;
            const auto behind = std::upper_bound(p_.begin(), p_.end(), at + d);
            if (behind == p_.begin() || *std::prev(behind) == at + d) return false;
            const auto r2 = static_cast<std::size_t>(behind - p_.begin());
            const std::size_t r1 = r2 - 1;
            if (r1 < aStart || r2 > q || !fitsOwn(r1, from) || !fitsOwn(r2, from)) return false;
            return p_[r1] - d + reach(r1, from) - 1 < at;
        };
        int bearing = 0;
        for (std::size_t q = j; q < bEnd && bearing < 2; ++q)
            bearing += fitsOwn(q, to) && !fitsOwn(q, from) && !readOld(q) && !oldText(q);
        int64_t lastWhole = -1;
        for (std::size_t q = qFrom; q < m(); ++q) {
            if (fitsOwn(q, from)) {
                lastWhole = p_[q] - d + reach(q, from) - 1;
            } else if (q >= j) {
                break;
            }
        }
        // The memos a place leaves whole, and how many of those that read
        // whole now it moves or declares lost.
        struct Left {
            int64_t whole = 0;
            int64_t moved = 0;
        };
        auto leftBy = [&](int64_t after) {
            MapView view(map_);
            view.apply({after, count, insert});
            Left left;
            for (std::size_t q = qFrom; q < m(); ++q) {
                const int64_t at = p_[q] - d;
                left.whole += view.startsMemo(at) && view.memoEnd(at, q + 1 < m() ? p_[q + 1] - d : view.size()) >= 0;
                left.moved += fitsOwn(q, from) && view.source(at) != at;
            }
            return left;
        };
        if (bearing <= 1 && lastWhole > best.after && lastWhole < n_) {
            const Left found = leftBy(best.after);
            if (found.moved >= 2 && leftBy(lastWhole).whole + 1 >= found.whole) {
                behindWhole = true;
                best.after = lastWhole;
                shift.afterHigh = std::max(shift.afterHigh, lastWhole);
            }
        }
    }
    shift.repair = Edit{best.after, count, insert};
    // Places that leave as many memos whole, keep as clear of the memos
    // before and take out as much junk are
    // as good by what the blocks can tell (the layout only leans one way):
    // the memos between them may be a neighbour's after the repair.
    int64_t doubtLow = best.after;
    int64_t doubtHigh = best.after;
    for (const Place& place : places) {
        if (place.whole != best.whole || place.outside != best.outside || place.junk != best.junk) continue;
        doubtLow = std::min(doubtLow, place.after);
        doubtHigh = std::max(doubtHigh, place.after);
    }
    if (behindWhole) doubtLow = std::min(doubtLow, placedFirst);
    const int64_t bestLow = best.after;
    // Only a run of zero blocks, garbage or a doubled run, left out whole,
    // tells the place for sure; any other repair leaves the memos whose
    // pointers lie in the damage's range in doubt. So does part of a
    // longer doubled run: more blocks came in than the shift tells (a loss
    // elsewhere made up the rest), and the copies left may lie in a memo.
    bool partOfADoubledRun = false;
    if (!insert && best.after + 1 < map_.size() && doubledDistance(map_.at(best.after + 1)) != 0) {
        auto run = std::upper_bound(zeroRuns_.begin(), zeroRuns_.end(),
                                    std::make_pair(best.after + 1, std::numeric_limits<int64_t>::max()));
        partOfADoubledRun = run != zeroRuns_.begin() && (--run)->first + run->second > best.after + 1 &&
                            run->second > count;
    }
    if (insert || best.junk < count || partOfADoubledRun) {
        const int64_t rangeTo = shift.afterHigh + (insert ? count : 0);
        for (std::size_t q = qFrom; q <= qTo && q < m(); ++q) {
            const int64_t at = p_[q] - d;
            if (at > shift.afterLow && at <= rangeTo) records(q, shift.recordsInDoubt);
        }
    }
    // Blocks left out of which some are junk and some are not: the junk
    // run is shorter than the blocks too many, so the rest came in
    // elsewhere, possibly before the range, anywhere in the stretch since
    // the last change, whose memos may then read a neighbour's.
    if (!insert && best.junk < count) {
        for (std::size_t q = aStart; q <= qTo && q < m(); ++q) {
            if (p_[q] - d <= shift.afterHigh + count) records(q, shift.recordsInDoubt);
        }
        // Or with the run of junk where the stretch begins, some of it text
        // that reads as the end of the memo right in front of the run.
        if (aStart > 0) {
            auto run = std::upper_bound(zeroRuns_.begin(), zeroRuns_.end(),
                                        std::make_pair(p_[aStart] - d, std::numeric_limits<int64_t>::max()));
            if (run != zeroRuns_.begin()) {
                --run;
                for (std::size_t q = aStart; q-- > 0 && p_[q] + MAX_SHIFT + MAX_MEMO_BLOCKS >= run->first;) {
                    const int own = shifts_[path[q]];
                    if (fitsOwn(q, path[q]) && p_[q] - own + reach(q, path[q]) == run->first)
                        records(q, shift.recordsInDoubt);
                }
            }
        }
    }
    // Blocks lost behind a run of zero blocks or garbage in the same
    // stretch: the run may have come in as a damage of its own, more
    // blocks lost than the shift tells, and the memos from the last such
    // run to the range may lie off by it.
    if (insert) {
        const int64_t stretchFrom = aStart < j ? p_[aStart] - d : 1;
        auto run = std::upper_bound(zeroRuns_.begin(), zeroRuns_.end(),
                                    std::make_pair(shift.afterLow, std::numeric_limits<int64_t>::max()));
        // Those that read no memo now, or fit a few blocks off as well (the
        // other damage's count is not known).
        auto offBy = [&](std::size_t q, int stretch) {
            constexpr int NEAR = 8;
            return !wholeAt(q, stretch, limit(q, stretch)) || wholeNear(q, stretch, NEAR);
        };
        if (run != zeroRuns_.begin() && (--run)->first >= stretchFrom) {
            for (std::size_t q = aStart; q < j; ++q) {
                const int64_t at = p_[q] - d;
                if (at >= run->first && at <= shift.afterLow && offBy(q, d))
                    records(q, shift.recordsInDoubt);
            }
            // So is the memo the run came into: it reads on without an
            // end into the run, which the repair leaves in it.
            const auto owner = std::lower_bound(p_.begin() + static_cast<std::ptrdiff_t>(aStart),
                                                p_.begin() + static_cast<std::ptrdiff_t>(j), run->first + d);
            if (owner != p_.begin() + static_cast<std::ptrdiff_t>(aStart)) {
                const auto q = static_cast<std::size_t>(owner - p_.begin()) - 1;
                const int64_t at = p_[q] - d;
                bool runsIn = at >= 1 && base_.startsMemo(at);
                for (int64_t x = at; runsIn && x < run->first; ++x)
                    runsIn = !(map_.at(x) & (DIRTY | HAS_END));
                if (runsIn && offBy(q, d)) records(q, shift.recordsInDoubt);
            }
        }
        // The stretch begins where blocks came in, a run of zero blocks or
        // garbage in front of its memos: the loss may lie before that run
        // instead, and the memos in front of it may lie as many blocks
        // further up as were lost, reading a neighbour's where they are.
        if (aStart > 0 && aStart < j) {
            const int before = shifts_[path[aStart - 1]];
            const int64_t lastBefore = p_[aStart - 1] - before;
            const auto junk = std::lower_bound(zeroRuns_.begin(), zeroRuns_.end(),
                                               std::make_pair(lastBefore + 1, int64_t{0}));
            if (d < before && junk != zeroRuns_.end() && junk->first < stretchFrom) {
                for (std::size_t q = aStart; q-- > 0;) {
                    const int own = shifts_[path[q]];
                    const int further = own + static_cast<int>(count);
                    if (wholeAt(q, own, limit(q, own)) && !wholeAt(q, further, limit(q, further))) break;
                    records(q, shift.recordsInDoubt);
                }
            }
        }
        // Likewise a run behind the range, in the stretch the shift holds
        // for: the memos between the range and that run may lie further off.
        const int64_t stretchTo = bEnd < m() ? p_[bEnd] - d2 : n_;
        auto behind = std::upper_bound(zeroRuns_.begin(), zeroRuns_.end(),
                                       std::make_pair(shift.afterHigh, std::numeric_limits<int64_t>::max()));
        if (behind != zeroRuns_.end() && behind->first < stretchTo) {
            for (std::size_t q = j; q < bEnd; ++q) {
                if (p_[q] - d2 < behind->first + behind->second && offBy(q, d2))
                    records(q, shift.recordsInDoubt);
            }
        }
    }
    // The last shift, where the header's next free block tells another:
    // the last memos that fit the header's shift as well may lie there,
    // some of the blocks having come in behind the loss.
    if (bEnd == m() && nextFree_ && *nextFree_ > 0) {
        const int64_t told = static_cast<int64_t>(*nextFree_) - n_;
        if (told != d2 && told >= -MAX_SHIFT && told <= MAX_SHIFT) {
            for (std::size_t q = bEnd; q-- > j;) {
                if (p_[q] >= n_) continue;
                if (!wholeAt(q, static_cast<int>(told), limit(q, static_cast<int>(told)))) break;
                records(q, shift.recordsInDoubt);
            }
        }
    }
    if (doubtHigh > doubtLow) {
        const int64_t doubtTo = doubtHigh + (insert ? count : 0);
        bool between = false;
        for (std::size_t q = qFrom; q <= qTo && q < m(); ++q) {
            const int64_t at = p_[q] - d;
            if (at > doubtLow && at <= doubtTo) {
                between = true;
                records(q, shift.recordsInDoubt);
            }
        }
        if (between) {
            shift.uncertain = true;
            shift.showFrom = std::max<int64_t>(doubtLow + 1, 0);
            shift.showTo = std::min(doubtHigh + (insert ? 1 : count), n_ - 1);
        }
    }
    sortRecords(shift.recordsInDoubt);
    shift.recordsInDoubt.erase(std::unique(shift.recordsInDoubt.begin(), shift.recordsInDoubt.end()),
                               shift.recordsInDoubt.end());
    if (insert) {
        for (std::size_t q = qFrom; q <= qTo && q < m(); ++q) {
            const int64_t at = p_[q] - d;
            if (at > bestLow && at <= bestLow + count) records(q, shift.recordsLost);
        }
    }
    return shift;
}

// A last change borne out only by pointers beyond the file's end, all of
// them beyond it, is a loss before the last memos, not a lost tail, when
// the header's next free block tells exactly that many blocks lost, the
// file ends as a writer leaves it (whole blocks, or a short last block
// right after an end byte) with a memo's end, and the memos the shift finds
// lie behind every memo the pointers before read: blocks that no pointer
// reaches now.
std::optional<std::size_t> Model::lostBeforeTheEnd(const Path& path, std::size_t j) const {
    const int shift = shifts_[path[j]];
    if (!nextFree_ || static_cast<int64_t>(*nextFree_) - n_ != shift || shift <= 0) return std::nullopt;
    if (n_ < 1 || !(map_.at(n_ - 1) & HAS_END) || map_.endCut()) return std::nullopt;
    // Pointers beyond the end right before the change read nothing under
    // either shift: their memos may have lain in the lost blocks.
    std::size_t from = j;
    while (from > 0 && p_[from - 1] >= n_ && path[from - 1] == path[j - 1])
        --from;
    // From there on, first those whose memos went with the lost blocks (no
    // memo under the shift either), fewer of them than the pointers that
    // then each find a memo under it; inside the file, pointers that fit
    // either way tell nothing.
    std::size_t found = from;
    while (found < m() && p_[found] >= n_ && !fitsOwn(found, path[j]))
        ++found;
    if (found == m() || found - from > m() - found) return std::nullopt;
    // As many lost as found (one and one, most often) is what a file cut
    // at a block boundary shows too, unless its end is a writer's.
    if (found > from && found - from >= m() - found && !map_.endWritten()) return std::nullopt;
    for (std::size_t q = found; q < m(); ++q) {
        const std::size_t state = q < j ? path[j] : path[q];
        if (p_[q] < n_ || shifts_[state] != shift || !fitsOwn(q, state)) return std::nullopt;
    }
    // The pointer right before them that reads the very memo the first of
    // them finds under the shift is one whose own memo went with the lost
    // blocks (records never share a memo): it bounds nothing. Only at a
    // writer's end: a file cut at a block boundary reads the same with
    // that memo its own, whole, and nothing lost before it.
    int64_t readUpTo = 0;
    const int64_t first = p_[found] - shift;
    for (std::size_t q = 0; q < from; ++q) {
        if (p_[q] >= n_) return std::nullopt;  // a pointer beyond the end that the shift leaves there
        const int64_t at = p_[q] - shifts_[path[q]];
        if (!fitsOwn(q, path[q]) || (q + 1 == from && at == first && map_.endWritten())) continue;
        readUpTo = std::max(readUpTo, at + reach(q, path[q]) - 1);
    }
    if (first <= readUpTo) return std::nullopt;
    return from;
}

// Blocks lost right before the last memo, with the end of the memo before
// it: no shift finds the last memo, since no end byte comes before it now.
// When no shift was found, the header's next free block tells exactly how
// many blocks are missing, the file ends as a writer leaves it, the last
// pointer finds no memo where it points and, that many blocks before, memo
// text that runs clean to its first end byte in the file's last block,
// behind every memo the pointers before read whole: the last memo lies
// there, and its stretch takes that shift.
void Model::lastMemoMoved(Path& path, const std::vector<uint8_t>& fit0) {
    if (!nextFree_ || n_ < 2 || map_.endCut() || !(map_.at(n_ - 1) & HAS_END)) return;
    for (std::size_t q = 0; q < m(); ++q) {
        if (path[q] != 0) return;
    }
    const int64_t told = static_cast<int64_t>(*nextFree_) - n_;
    if (told < 1 || told > MAX_SHIFT) return;
    const auto k = std::find(shifts_.begin(), shifts_.end(), static_cast<int>(told));
    if (k == shifts_.end()) return;
    const std::size_t last = m() - 1;
    if (fit0[last]) return;
    const int64_t at = p_[last] - told;
    if (at < 1 || at >= n_ || (map_.at(at) & (ZERO | NO_START | DIRTY)) || base_.memoEnd(at, n_) != n_ - 1) return;
    // Unless the file ends as a writer of short last blocks leaves it (a cut
    // file almost never does), it may as well have been cut inside a memo
    // that no record keeps, or right behind one: then the text in front of
    // that block, back to the block after an end byte, must open at a
    // pointer (the memo whose end went with the lost blocks and that now
    // runs on into it); where an end byte comes right in front, a pointer
    // must open the memo there too (a record whose own memo went with the
    // lost blocks: records never share a memo).
    if (!map_.endWritten()) {
        int64_t open = at;
        while (open > 1 && !(map_.at(open - 1) & (HAS_END | ZERO | DIRTY)))
            --open;
        if (!std::binary_search(p_.begin(), p_.end(), open)) return;
    }
    // Pointers beyond the end before it had their memos in the lost blocks:
    // no more of them than the one that finds its memo, or the file may as
    // well have been cut. A file that ends as a writer of short last blocks
    // leaves it was hardly cut: its last memo is the one the highest pointer
    // and the header's next free block tell, so a memo read before that runs
    // into it lost its end, or is that pointer's own, lost, memo (records
    // never share a memo).
    const bool writersEnd = map_.endWritten();
    std::size_t lost = 0;
    int64_t lowest = 0;
    for (std::size_t q = 0; q < last; ++q) {
        if (fit0[q] && p_[q] + reachAt(p_[q]) - 1 >= at) {
            // Its memo lost its end, or is that pointer's own, lost, memo;
            // unless it finds a memo that many blocks lower too that no
            // pointer reads where it is: it may lie behind the loss as well.
            const int64_t lower = p_[q] - told;
            const auto other = std::lower_bound(p_.begin(), p_.end(), lower);
            const bool readThere = other != p_.end() && *other == lower && fit0[static_cast<std::size_t>(other - p_.begin())];
            if (!writersEnd || (wholeAt(q, static_cast<int>(told), limit(q, static_cast<int>(told))) && !readThere))
                return;
            // Where another pointer reads what it would find there (records
            // never share a memo), it lies in front of the loss: its memo's
            // first block, or its own memo lay in the lost blocks.
            if (readThere) lowest = std::max(lowest, p_[q] < at ? p_[q] : lower);
        }
        lost += p_[q] >= n_;
    }
    if (lost > 1) return;
    // They join its stretch; at the end a writer left, what such a pointer
    // finds under the shift is chance, which neither bounds a place of the
    // loss nor counts for one.
    std::size_t from = last;
    while (from > 0 && p_[from - 1] >= n_)
        --from;
    if (writersEnd) {
        writersEndMoved_ = true;
        lostBeforeTheLast_ = {from, last};
        writersEndLowest_ = lowest;
    }
    for (std::size_t q = from; q <= last; ++q)
        path[q] = static_cast<uint8_t>(k - shifts_.begin());
}

// Blocks too many that no one place leaves out as junk alone may have come
// in as two runs of zero blocks, garbage or doubled blocks, with no pointer
// (or none the shift tells apart) between them: two runs inside the
// damage's range whose lengths add up to the count, left out each, leave
// more memos whole than the one repair. Then they are two shifts.
std::optional<std::array<Shift, 2>> Model::runsApart(const Shift& shift, std::size_t aStart,
                                                     std::size_t bEnd) const {
    if (shift.insert()) return std::nullopt;
    const int64_t count = shift.count();
    auto junk = [&](int64_t x) { return (map_.at(x) & DIRTY) || doubledDistance(map_.at(x)) != 0; };
    if (shift.repair) {
        bool allJunk = true;
        for (int64_t x = shift.repair->after + 1; x <= shift.repair->after + count && x < n_ && allJunk; ++x)
            allJunk = junk(x);
        if (allJunk) return std::nullopt;
    }
    const int64_t from = shift.afterLow + 1;
    const int64_t to = shift.afterHigh + count;  // the last block the damage may hold
    // Each pair is a reading of the whole file: a few.
    constexpr std::size_t RUNS_LOOKED_AT = 8;
    constexpr int PAIRS_READ = 4;
    std::vector<std::pair<int64_t, int64_t>> runs;
    for (auto run = std::lower_bound(zeroRuns_.begin(), zeroRuns_.end(), std::make_pair(from, int64_t{0}));
         run != zeroRuns_.end() && run->first + run->second - 1 <= to && runs.size() < RUNS_LOOKED_AT; ++run)
        runs.push_back(*run);
    if (runs.size() < 2) return std::nullopt;
    const int64_t single = shift.repair ? read({*shift.repair}).whole_ : read({}).whole_;
    int64_t best = single;
    std::optional<std::pair<std::size_t, std::size_t>> pair;
    int pairsRead = 0;
    for (std::size_t a = 0; a < runs.size(); ++a) {
        for (std::size_t b = a + 1; b < runs.size() && pairsRead < PAIRS_READ; ++b) {
            if (runs[a].second + runs[b].second != count) continue;
            ++pairsRead;
            const int64_t whole = read({Edit{runs[b].first - 1, runs[b].second, false},
                                        Edit{runs[a].first - 1, runs[a].second, false}})
                                      .whole_;
            if (whole > best) {
                best = whole;
                pair = std::make_pair(a, b);
            }
        }
    }
    if (!pair) return std::nullopt;
    const int d = shift.stretchShift - shift.shift;  // the shift before the change
    std::array<Shift, 2> parts;
    int before = d;
    for (std::size_t k = 0; k < 2; ++k) {
        const auto& [runFrom, length] = runs[k == 0 ? pair->first : pair->second];
        Shift& part = parts[k];
        // The first pointer whose memo lies behind the run.
        std::size_t q = aStart;
        while (q + 1 < bEnd && p_[q] - before < runFrom)
            ++q;
        part.fromBlock = static_cast<uint64_t>(p_[q]);
        part.record = pointers_[first_[q]].record;
        part.field = pointers_[first_[q]].field;
        part.shift = static_cast<int>(-length);
        part.stretchShift = before - static_cast<int>(length);
        part.afterLow = part.afterHigh = runFrom - 1;
        part.repair = Edit{runFrom - 1, length, false};
        before = part.stretchShift;
    }
    return parts;
}

// Blocks inserted into the last memo move no pointer: the memo itself reads
// on through a run of zero or garbage blocks to text that ends it.
std::optional<Shift> Model::insideLastMemo(const Path& path) const {
    const std::size_t last = m() - 1;
    const int d = shifts_[path[last]];
    const int64_t at = p_[last] - d;
    if (at < 1 || at >= n_ || !base_.startsMemo(at)) return std::nullopt;
    int64_t x = at;
    while (x < n_ && !(map_.at(x) & (DIRTY | HAS_END)))
        ++x;
    if (x >= n_ || !(map_.at(x) & DIRTY)) return std::nullopt;
    const int64_t runFrom = x;
    while (x < n_ && (map_.at(x) & DIRTY) && x - runFrom < MAX_SHIFT)
        ++x;
    const int64_t count = x - runFrom;
    if (x >= n_ || (map_.at(x) & DIRTY) || base_.memoEnd(x, n_) < 0) return std::nullopt;
    Shift shift;
    shift.fromBlock = static_cast<uint64_t>(x);
    shift.record = pointers_[first_[last]].record;
    shift.field = pointers_[first_[last]].field;
    shift.shift = static_cast<int>(-count);
    shift.stretchShift = d;
    shift.afterLow = shift.afterHigh = runFrom - 1;
    shift.repair = Edit{runFrom - 1, count, false};
    return shift;
}

// Blocks the header does not count, that no shift explains: inserted
// blocks move the memos behind them by up to their count, so from the last
// pointer backwards each one whose memo fits up to that further on too (or
// reads no memo now) is in doubt, up to the first that only fits where it
// is; that one too when a memo could go on there (the last memo read on
// into blocks that came inside it).
std::optional<ExtraBlocks> Model::extraBlocks() const {
    if (!nextFree_ || *nextFree_ == 0 || static_cast<int64_t>(*nextFree_) >= n_) return std::nullopt;
    // A header that counts no further than the highest pointer is wrong
    // itself: it tells nothing of blocks that came in.
    if (static_cast<int64_t>(*nextFree_) <= highest_) return std::nullopt;
    const int64_t extra = n_ - static_cast<int64_t>(*nextFree_);
    if (extra > MAX_SHIFT) return std::nullopt;
    ExtraBlocks blocks;
    blocks.count = static_cast<uint64_t>(extra);
    for (std::size_t i = m(); i-- > 0;) {
        if (p_[i] >= n_) continue;
        // Blocks that came in before this memo, some or all of them.
        bool further = !wholeAt(i, 0, limit(i, 0));
        bool couldGoOn = false;
        // More came in, where blocks were lost as well: a run of zero
        // blocks or garbage before the memo may have moved it by the run's
        // length.
        const auto run = std::lower_bound(zeroRuns_.begin(), zeroRuns_.end(), std::make_pair(p_[i], int64_t{0}));
        const int64_t runLength = run != zeroRuns_.begin() ? std::prev(run)->second : 0;
        const int64_t furthest = runLength <= MAX_SHIFT ? std::max(extra, runLength) : extra;
        for (int64_t k = 1; k <= furthest && !further; ++k) {
            if (k > extra && k != runLength) continue;
            const int shift = static_cast<int>(-k);
            const int64_t at = p_[i] + k;
            const bool text = at < n_ && !(map_.at(at) & (ZERO | DIRTY | NO_START)) &&
                              base_.memoEnd(at, limit(i, shift)) >= 0;
            // A memo right behind garbage starts there as well as behind an end.
            further = wholeAt(i, shift, limit(i, shift)) || (text && (map_.at(at - 1) & DIRTY));
            // Or a memo starts there and reads on through a run of zero or
            // garbage blocks to text that ends it: blocks came in in front
            // of the memo and inside it, no more than the header misses.
            const int64_t inside = text ? 0 : junkInsideMemoAt(at, limit(i, shift));
            couldGoOn = couldGoOn || text || (inside > 0 && k + inside <= extra);
        }
        if (further || couldGoOn) records(i, blocks.recordsInDoubt);
        if (!further) break;
    }
    if (blocks.recordsInDoubt.empty()) return std::nullopt;
    sortRecords(blocks.recordsInDoubt);
    return blocks;
}

// Memos not found at their pointers inside the file, and no shift that
// explains them: damages that undo each other (blocks lost and as many
// inserted), so the memos between them lie shifted, and some fit by
// chance. Every pointer from the first misfit to the last is in doubt, and
// before the first each one whose memo fits a few blocks either way as
// well, up to one that fits only where it is.
std::vector<uint32_t> Model::misfitsInDoubt(const std::vector<uint8_t>& fit0) const {
    constexpr int NEAR = 8;
    std::optional<std::size_t> first;
    std::size_t last = 0;
    for (std::size_t i = 0; i < m(); ++i) {
        if (fit0[i] || p_[i] >= n_) continue;
        if (!first) first = i;
        last = i;
    }
    std::vector<uint32_t> out;
    if (!first) return out;
    for (std::size_t i = *first; i <= last; ++i)
        records(i, out);
    for (std::size_t i = *first; i-- > 0;) {
        records(i, out);
        if (!wholeNear(i, 0, NEAR)) break;
    }
    // Behind the last misfit likewise: a second damage there may have
    // brought the memos back to their pointers, and the ones between read
    // a neighbour's that fits as well.
    for (std::size_t i = last + 1; i < m() && p_[i] < n_; ++i) {
        if (!wholeNear(i, 0, NEAR)) break;
        records(i, out);
    }
    sortRecords(out);
    return out;
}

Reading Model::read(const std::vector<Edit>& edits) const {
    // Each reading is a pass over every pointer: a stop acts before it.
    boundary();
    MapView view(map_);
    for (const Edit& edit : edits)
        view.apply(edit);
    Reading reading;
    reading.whole.resize(m());
    reading.inserted.resize(m());
    reading.span.assign(m(), -1);
    reading.runsIntoInserted.assign(m(), 0);
    // Where the edited file is the unedited one moved as a whole, from the
    // block before a memo to its end, the memo reads as it reads there.
    const std::vector<MapView::Piece>& pieces = view.keepPieces();
    std::size_t piece = 0;
    for (std::size_t i = 0; i < m(); ++i) {
        const int64_t at = p_[i];
        if (at >= view.size()) continue;
        while (pieces[piece].to <= at)
            ++piece;
        const MapView::Piece& here = pieces[piece];
        const int64_t source = here.source + (at - here.from);
        if (here.source >= 0 && at - 1 >= here.from && source < n_ && (at == 1) == (source == 1) &&
            (source == 1 || !(map_.at(source - 1) & ZERO))) {
            const uint16_t reach = reaches_[static_cast<std::size_t>(source)];
            if (reach == NOT_A_START) continue;
            if (reach != NO_CLEAN_END && at + reach <= here.to) {
                const int64_t end = at + reach - 1;
                reading.whole[i] = end < (i + 1 < m() ? p_[i + 1] : view.size());
                reading.whole_ += reading.whole[i];
                reading.span[i] = static_cast<int16_t>(end - at);
                continue;
            }
        }
        const bool starts = view.startsMemo(at);
        reading.whole[i] = starts && view.memoEnd(at, i + 1 < m() ? p_[i + 1] : view.size()) >= 0;
        reading.whole_ += reading.whole[i];
        reading.inserted[i] = view.inserted(at);
        if (starts) {
            const int64_t end = view.memoEnd(at, view.size());
            if (end >= 0) {
                reading.span[i] = static_cast<int16_t>(end - at);
            } else if (!view.edits().empty()) {
                int64_t stop = at;
                while (stop < view.size() && !(view.at(stop) & (DIRTY | HAS_END)))
                    ++stop;
                reading.runsIntoInserted[i] = stop < view.size() && view.inserted(stop);
            }
        }
    }
    return reading;
}

// The first pointer whose memo `before` reads whole and `after` does not,
// or that `before` reads as a memo to its end and `after` not at all: memos
// that `after` declares lost in its inserted blocks aside.
std::optional<std::size_t> worse(const Reading& before, const Reading& after) {
    for (std::size_t i = 0; i < before.whole.size(); ++i) {
        if (after.inserted[i] || after.runsIntoInserted[i]) continue;
        if (before.whole[i] && !after.whole[i]) return i;
        if (before.span[i] >= 0 && after.span[i] < 0) return i;
    }
    return std::nullopt;
}

void Model::verify(ShiftPlan& plan) {
    // The repairs in the order they run: each one's place counts blocks of
    // the file as the ones before it left it, which the order from the end
    // backwards keeps unchanged.
    std::vector<Shift*> planned;
    for (Shift& shift : plan.shifts) {
        if (shift.repair) planned.push_back(&shift);
    }
    std::sort(planned.begin(), planned.end(),
              [](const Shift* a, const Shift* b) { return a->repair->after > b->repair->after; });
    if (plan.shifts.size() > MOST_DAMAGES_REPAIRED) {
        for (Shift* shift : planned) {
            shift->noRepair = std::to_string(plan.shifts.size()) + " damages, more than the " +
                              std::to_string(MOST_DAMAGES_REPAIRED) +
                              " repairs are planned for: the memo file may not be the table's";
            shift->repair.reset();
        }
        return;
    }
    auto editsOf = [](const std::vector<Shift*>& shifts, const Shift* without) {
        std::vector<Edit> edits;
        for (const Shift* shift : shifts) {
            if (shift != without) edits.push_back(*shift->repair);
        }
        return edits;
    };
    auto explain = [&](const Reading& before, const Reading& after) -> std::string {
        if (const auto i = worse(before, after)) {
            return "it would leave the memo of record " + std::to_string(pointers_[first_[*i]].record) + " worse";
        }
        // The last memo put back at the end its writer left may cost the
        // memo a lost memo's pointer read there: as many whole is enough.
        if (after.whole_ < before.whole_ || (after.whole_ == before.whole_ && !writersEndMoved_))
            return "it would leave no more memos whole at their pointers";
        return "";
    };
    const Reading damaged = read({});
    // A repair that leaves out memo text (blocks that are not zero, garbage
    // or a doubled run) from inside a memo that reads to its end cuts it.
    for (auto shift = planned.begin(); shift != planned.end();) {
        const Edit& edit = *(*shift)->repair;
        std::optional<std::size_t> cut;
        for (std::size_t i = 0; i < m() && !edit.insert && !cut; ++i) {
            const int64_t end = p_[i] + damaged.span[i];
            if (damaged.span[i] < 0 || p_[i] > edit.after || edit.after >= end) continue;
            for (int64_t x = edit.after + 1; x <= std::min(end, edit.after + edit.count) && !cut; ++x) {
                const uint8_t flags = map_.at(x);
                if (!(flags & DIRTY) && doubledDistance(flags) == 0) cut = i;
            }
        }
        if (cut) {
            (*shift)->noRepair =
                "it would cut memo text out of the memo of record " + std::to_string(pointers_[first_[*cut]].record);
            (*shift)->repair.reset();
            shift = planned.erase(shift);
        } else {
            ++shift;
        }
    }
    // A repair whose place is not known may not excuse itself by memos it
    // declares lost when they read whole at their pointers now: a single
    // one may be a neighbour's that a lost memo's pointer finds, but two
    // or more, at least half as many as the memos it brings back, say that
    // the shift may have been placed in front of memos that lie right.
    for (auto shift = planned.begin(); shift != planned.end();) {
        std::optional<uint32_t> excused;
        if ((*shift)->uncertain) {
            const Reading alone = read({*(*shift)->repair});
            int64_t declared = 0;
            int64_t gained = 0;
            for (std::size_t i = 0; i < m(); ++i) {
                if (damaged.whole[i] && (alone.inserted[i] || alone.runsIntoInserted[i])) {
                    if (!excused) excused = pointers_[first_[i]].record;
                    ++declared;
                }
                gained += alone.whole[i] && !damaged.whole[i];
            }
            if (declared < 2 || 2 * declared <= gained) excused.reset();
        }
        if (excused) {
            (*shift)->noRepair = "its place is not known, and it would declare lost memos that read whole now, the first "
                                 "of record " + std::to_string(*excused);
            (*shift)->repair.reset();
            shift = planned.erase(shift);
        } else {
            ++shift;
        }
    }
    if (planned.size() > 1) {
        const Reading all = read(editsOf(planned, nullptr));
        std::vector<Shift*> kept;
        for (Shift* shift : planned) {
            const std::string why = explain(read(editsOf(planned, shift)), all);
            if (why.empty()) {
                kept.push_back(shift);
            } else {
                shift->noRepair = why + " than the other repairs alone";
                shift->repair.reset();
            }
        }
        planned = kept;
    }
    const std::string why = explain(damaged, read(editsOf(planned, nullptr)));
    if (!why.empty()) {
        for (Shift* shift : planned) {
            shift->noRepair = planned.size() > 1 ? why + " (the repairs together)" : why;
            shift->repair.reset();
        }
        planned.clear();
    }
    for (const Shift* shift : planned)
        plan.repairs.push_back(*shift->repair);
}

// Blocks lost inside the file, as many as the header tells (`told`), read
// the same as blocks lost at its end, or as none: the memos behind such a
// loss would read a neighbour's. From the last pointer inside the file
// backwards, every one that fits that shift too (or no memo now) is in
// doubt, up to the first that only fits where it is; that one too when a
// memo could start there but for the end byte before it, which such a
// loss takes with it.
std::vector<uint32_t> Model::lostBeforeInDoubt(const Path& path, int64_t told) const {
    std::vector<uint32_t> out;
    // Some of those blocks may have been lost further up and the
    // rest later: a memo that fits a shift of a few blocks, up to
    // the count, may lie off as well (a damage inside a file takes
    // a few blocks; a cut end, many).
    constexpr int NEAR = 4;
    const auto toldShift = static_cast<int>(told);
    const int fewer = std::min(toldShift, NEAR);
    // Against the shift of the last stretch, when one was found.
    int base = 0;
    for (std::size_t i = m(); i-- > 0;) {
        if (p_[i] >= n_) continue;
        if (shifts_.size() > 1) base = shifts_[path[i]];
        break;
    }
    auto considered = [&](int k) { return k <= fewer || k == toldShift; };
    // Or more blocks lost and a run of zero blocks or garbage come
    // in before the memo: it may lie that run's length further on.
    std::vector<uint32_t> runsBefore(zeroRuns_.size() + 1, 0);  // run lengths up to NEAR, as bits
    for (std::size_t r = 0; r < zeroRuns_.size(); ++r) {
        const int64_t length = zeroRuns_[r].second;
        runsBefore[r + 1] = runsBefore[r] | (length <= NEAR ? 1u << length : 0u);
    }
    // And blocks that came in behind it let more be lost before it
    // than the header misses.
    std::vector<int64_t> junkBehind(zeroRuns_.size() + 1, 0);
    for (std::size_t r = zeroRuns_.size(); r-- > 0;)
        junkBehind[r] = junkBehind[r + 1] + zeroRuns_[r].second;
    auto fitsLost = [&](std::size_t i) {
        const auto before = std::lower_bound(zeroRuns_.begin(), zeroRuns_.end(),
                                             std::make_pair(p_[i] - base, int64_t{0}));
        const auto r = static_cast<std::size_t>(before - zeroRuns_.begin());
        const int64_t more = std::min<int64_t>(toldShift + junkBehind[r], NEAR);
        for (int k = 1; k <= std::max<int64_t>(toldShift, more); ++k) {
            if ((considered(k) || k <= more) && wholeAt(i, base + k, limit(i, base + k))) return true;
        }
        const uint32_t lengths = runsBefore[r];
        for (int k = 1; k <= NEAR; ++k) {
            if ((lengths >> k & 1u) && wholeAt(i, base - k, limit(i, base - k))) return true;
        }
        return false;
    };
    auto couldStart = [&](std::size_t i) {
        for (int k = 1; k <= toldShift; ++k) {
            const int64_t at = p_[i] - base - k;
            if (considered(k) && at >= 1 && at < n_ && !(map_.at(at) & (ZERO | DIRTY | NO_START)) &&
                base_.memoEnd(at, limit(i, base + k)) >= 0)
                return true;
        }
        return false;
    };
    // The memos that the pointers named read were the header's count of
    // blocks lost before them: one that reads whole where it is proves
    // nothing when a later pointer may own it (records never share a memo).
    std::set<int64_t> claimed;
    for (std::size_t i = m(); i-- > 0;) {
        if (p_[i] >= n_) continue;
        if (shifts_.size() > 1 && shifts_[path[i]] != base) break;
        const bool here = wholeAt(i, base, limit(i, base));
        if (here && !fitsLost(i) && !claimed.count(p_[i] - base)) {
            if (couldStart(i)) records(i, out);
            break;
        }
        records(i, out);
        if (wholeAt(i, base + toldShift, limit(i, base + toldShift))) claimed.insert(p_[i] - base - toldShift);
    }
    sortRecords(out);
    return out;
}

// The header counts blocks beyond the file, and no pointer lies there:
// they were lost before the memos that fit that many blocks off as well.
std::optional<MissingBlocks> Model::missingBlocks(const Path& path) const {
    if (!nextFree_ || static_cast<int64_t>(*nextFree_) <= n_) return std::nullopt;
    const int64_t told = static_cast<int64_t>(*nextFree_) - n_;
    if (told > MAX_SHIFT || p_.back() >= n_) return std::nullopt;
    MissingBlocks blocks;
    blocks.count = static_cast<uint64_t>(told);
    blocks.recordsInDoubt = lostBeforeInDoubt(path, told);
    if (blocks.recordsInDoubt.empty()) return std::nullopt;
    return blocks;
}

ShiftPlan Model::plan() {
    ShiftPlan plan;
    if (m() == 0) return plan;
    std::vector<uint8_t> fit0(m());
    bool allFit = true;
    for (std::size_t i = 0; i < m(); ++i) {
        fit0[i] = wholeAt(i, 0, limit(i, 0));
        allFit = allFit && fit0[i];
    }
    if (allFit) {
        plan.extraBlocks = extraBlocks();
        plan.missingBlocks = missingBlocks(Path(m(), 0));
        return plan;
    }

    boundary();
    chooseShifts(fit0);
    boundary();
    Path path(m(), 0);
    if (shifts_.size() > 1) path = choosePath();

    // A change that no pointer inside the file bears out (only pointers
    // beyond its end, or one whose memo the file's cut end explains, as a
    // lost tail leaves them) is none.
    for (bool changed = true; changed;) {
        boundary();
        changed = false;
        std::size_t start = m();
        for (std::size_t j = m(); j-- > 0;) {
            const std::size_t before = j > 0 ? path[j - 1] : 0;
            if (path[j] == before) continue;
            // For the last shift, where the header's next free block counts
            // more blocks lost than it (which no block that came in
            // explains), a pointer that finds under it the memo another
            // pointer reads whole where its own shift puts it bears out
            // nothing (records never share a memo), and one pointer alone
            // is no more than chance.
            const bool headerDisagrees = start == m() && nextFree_ && *nextFree_ > 0 &&
                                         static_cast<int64_t>(*nextFree_) - n_ > shifts_[path[j]];
            int bearing = 0;
            for (std::size_t q = j; q < start && bearing < 2; ++q) {
                if (p_[q] < n_ && fitsOwn(q, path[j]) && !fitsOwn(q, before) &&
                    !runsToFileEnd(p_[q] - shifts_[before]))
                    bearing += !headerDisagrees ? 2 : readByAnother(path, q, path[j]) ? 0 : 1;
            }
            bool borne = bearing >= 2;
            if (!borne && start == m()) {
                // The stretch then takes in the pointers beyond the end before it.
                if (const auto from = lostBeforeTheEnd(path, j)) {
                    for (std::size_t q = *from; q < j; ++q)
                        path[q] = path[j];
                    j = *from;
                    borne = true;
                }
            }
            if (!borne) {
                for (std::size_t q = j; q < start; ++q)
                    path[q] = static_cast<uint8_t>(before);
                changed = true;
                break;
            }
            start = j;
        }
    }

    lastMemoMoved(path, fit0);
    std::vector<std::size_t> changes;
    for (std::size_t j = 0; j < m(); ++j) {
        if (path[j] != (j > 0 ? path[j - 1] : 0)) changes.push_back(j);
    }
    // The change each shift stands for (a change read as two runs of junk
    // blocks gives two).
    std::vector<std::size_t> changeOf;
    for (std::size_t c = 0; c < changes.size(); ++c) {
        boundary();
        const std::size_t aStart = c > 0 ? changes[c - 1] : 0;
        const std::size_t bEnd = c + 1 < changes.size() ? changes[c + 1] : m();
        Shift shift = placeRepair(path, changes[c], aStart, bEnd);
        if (auto apart = runsApart(shift, aStart, bEnd)) {
            for (Shift& part : *apart) {
                plan.shifts.push_back(std::move(part));
                changeOf.push_back(c);
            }
        } else {
            plan.shifts.push_back(std::move(shift));
            changeOf.push_back(c);
        }
    }
    if (auto inLast = insideLastMemo(path)) plan.shifts.push_back(std::move(*inLast));
    verify(plan);
    // Without its repair a shift leaves every memo from the damage on where
    // the pointers do not find it: all of them are in doubt, also those
    // before the change that lie after the lowest place of the damage (they
    // may read a neighbour's memo that fits by chance).
    for (std::size_t s = 0; s < changeOf.size(); ++s) {
        boundary();
        const std::size_t c = changeOf[s];
        Shift& shift = plan.shifts[s];
        if (shift.repair) continue;
        shift.recordsInDoubt.clear();
        std::size_t from = m();
        for (std::size_t q = 0; q < m(); ++q) {
            if (q >= changes[c] || p_[q] - shifts_[path[q]] > shift.afterLow) {
                from = std::min(from, q);
                records(q, shift.recordsInDoubt);
            }
        }
        // Two damages may read as this one, the other before its range:
        // before it, each memo that reads none now or fits a few blocks off
        // as well, up to one that fits only where it is.
        constexpr int NEAR = 8;
        for (std::size_t q = from; q-- > 0;) {
            const int own = shifts_[path[q]];
            if (wholeAt(q, own, limit(q, own)) && !wholeNear(q, own, NEAR)) break;
            records(q, shift.recordsInDoubt);
        }
        sortRecords(shift.recordsInDoubt);
        shift.recordsInDoubt.erase(std::unique(shift.recordsInDoubt.begin(), shift.recordsInDoubt.end()),
                                   shift.recordsInDoubt.end());
    }

    // A pointer inside the file whose memo its stretch's shift does not
    // find, left a misfit: a second damage may lie next to it (a loss that
    // blocks coming in further on made up for), and the memos right in
    // front of it may lie off as well, fitting where they are by chance. It
    // is in doubt after the repair of the next shift, and so is each memo
    // up to a few blocks before it that fits a few blocks off as well, up
    // to one that fits only where it is, and that one too.
    if (!changes.empty()) {
        constexpr int NEAR = 8;
        std::vector<uint32_t> lost;
        for (const Shift& shift : plan.shifts)
            lost.insert(lost.end(), shift.recordsLost.begin(), shift.recordsLost.end());
        std::sort(lost.begin(), lost.end());
        // A memo the repairs cut (blocks lost inside it, zero blocks put in
        // their place) is told of as such.
        const Reading repaired = read(plan.repairs);
        std::size_t c = 0;
        std::size_t walked = 0;  // the walks back stop here: the pointers before are named or fit only there
        for (std::size_t i = 0; i < m(); ++i) {
            while (c + 1 < changes.size() && changes[c] <= i)
                ++c;
            const int own = shifts_[path[i]];
            if (p_[i] >= n_ || p_[i] - own >= n_ || fitsOwn(i, path[i]) || repaired.inserted[i] ||
                repaired.runsIntoInserted[i] ||
                std::binary_search(lost.begin(), lost.end(), pointers_[first_[i]].record))
                continue;
            // A memo that zero blocks came into reads on into them; garbage
            // may begin or end with text that reads as memo text.
            int64_t x = std::max<int64_t>(p_[i] - own, 1);
            while (x < n_ && !(map_.at(x) & (DIRTY | HAS_END)))
                ++x;
            if (x < n_ && (map_.at(x) & ZERO)) continue;
            std::vector<uint32_t>& named = plan.shifts[c].recordsInDoubt;
            records(i, named);
            for (std::size_t q = i; q-- > walked && p_[q] - shifts_[path[q]] + NEAR >= p_[i] - own;) {
                records(q, named);
                if (!wholeNear(q, shifts_[path[q]], NEAR)) break;
            }
            walked = i + 1;
        }
        for (std::size_t k = 0; k < changes.size(); ++k) {
            std::vector<uint32_t>& named = plan.shifts[k].recordsInDoubt;
            sortRecords(named);
            named.erase(std::unique(named.begin(), named.end()), named.end());
        }
    }

    if (nextFree_ && static_cast<int64_t>(*nextFree_) > n_) {
        LostTail tail;
        tail.fileBlocks = static_cast<uint64_t>(n_);
        for (std::size_t i = 0; i < m(); ++i) {
            if (p_[i] < n_ || (shifts_.size() > 1 && fitsOwn(i, path[i]))) continue;
            // Behind a loss the shift brings inside the file: its memo lay
            // in the lost blocks.
            if (shifts_.size() > 1 && p_[i] - shifts_[path[i]] < n_) continue;
            if (tail.memos == 0) tail.fromBlock = static_cast<uint64_t>(p_[i]);
            tail.memos += first_[i + 1] - first_[i];
            records(i, tail.records);
        }
        const int64_t told = static_cast<int64_t>(*nextFree_) - n_;
        if (tail.memos > 0 && told <= MAX_SHIFT) tail.recordsInDoubt = lostBeforeInDoubt(path, told);
        if (tail.memos > 0) plan.lostTail = std::move(tail);
    }
    if (plan.shifts.empty() && !plan.lostTail) plan.extraBlocks = extraBlocks();
    if (plan.shifts.empty() && !plan.lostTail) plan.missingBlocks = missingBlocks(path);
    // Blocks too many explain what the last memos read, not misfits further up.
    if (plan.shifts.empty() && !plan.lostTail) plan.misfitsInDoubt = misfitsInDoubt(fit0);
    return plan;
}

}  // namespace

ShiftPlan planShifts(const BlockMap& map, const std::vector<PointerRef>& pointers, std::optional<uint32_t> nextFree,
                     const std::vector<uint32_t>& firstWords, const std::function<void()>& boundary) {
    return Model(map, pointers, nextFree, firstWords, boundary).plan();
}

}  // namespace memokit::memocheck
