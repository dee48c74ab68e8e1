// memocheck: holds a dBase III Plus table's memo pointers against its memo
// file and reports what is broken, the old text no memo uses, and every
// shift of the memos against their pointers with the memoshift repairs.
// Both files are only ever read.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/page_buffer.h"
#include "core/shell_quoting.h"
#include "files/mapped_window.h"
#include "files/name_resolution.h"
#include "files/memo_file.h"
#include "files/open_file.h"
#include "memocheck/arguments.h"
#include "memocheck/check_report.h"
#include "memocheck/flags_ahead.h"
#include "memocheck/memo_analysis.h"
#include "memocheck/repair_run.h"
#include "memocheck/table_header.h"
#include "program/command_files.h"
#include "program/command_main.h"
#include "program/output_name.h"
#include "program/output_stream.h"
#include "program/progress_bar.h"
#include "program/stop_signals.h"

namespace memokit::memocheck {
namespace {

constexpr const char* PROGRAM = "memocheck";
constexpr int EXIT_CLEAN = 0;
constexpr int EXIT_PROBLEMS = 1;
constexpr std::size_t TABLE_CHUNK = 1 << 20;
// Small enough that the bytes a read brings are still in the cache when they
// are looked at.
constexpr std::size_t MEMO_CHUNK = 256 << 10;

// Up to `count` bytes at `offset`; fewer only at the file's end.
std::size_t readAt(const OpenFile& file, char* buffer, std::size_t count, int64_t offset) {
    const IoResult got = file.readAt(offset, buffer, count);
    if (got.error != 0) throw FailureStop{OpenFile::readFailureCode(got.error), file.path()};
    return got.done;
}

TableHeader readHeader(const OpenFile& table) {
    std::string bytes(TABLE_HEADER_SIZE, '\0');
    bytes.resize(readAt(table, bytes.data(), bytes.size(), 0));
    if (bytes.size() == static_cast<std::size_t>(TABLE_HEADER_SIZE)) {
        const std::size_t length = static_cast<std::size_t>(declaredHeaderLength(bytes));
        if (length > bytes.size()) {
            bytes.resize(length);
            bytes.resize(readAt(table, bytes.data(), length, 0));
        }
    }
    HeaderResult parsed = parseTableHeader(bytes);
    if (!parsed.header) throw Refusal{shellEscaped(table.path()) + ": not a dBase III Plus table: " + parsed.error};
    return std::move(*parsed.header);
}

// A file cut while it was read: what was read no longer tells what it holds.
[[noreturn]] void refuseShortened(const OpenFile& file, int64_t read, int64_t length) {
    throw Refusal{shellEscaped(file.path()) + ": the file got shorter while it was read (" + std::to_string(read) +
                  " of " + std::to_string(length) + " bytes): check it again"};
}

// The same for a file read through a mapping, which tells only that it
// is shorter now: as far as it still goes.
[[noreturn]] void refuseCut(const OpenFile& file, int64_t length) {
    refuseShortened(file, std::min(file.length(), length), length);
}

void writeReport(const StopSignals& stops, const std::string& text) {
    OutputStream out(STDOUT_FILENO, stops);
    out.append(text);
    out.flush();
}

// The check of `memo` against the table's records.
CheckResult analyse(const OpenFile& table, int64_t tableSize, const TableHeader& header, uint64_t held,
                    const OpenFile& memo, const StopSignals& stops) {
    const uint64_t records = std::min<uint64_t>(header.recordCount, held);
    const std::vector<int> memoFields = header.memoFields();
    const int64_t memoSize = memo.length();
    if (const uint64_t blocks = MemoAnalysis::blocksOf(memoSize); blocks > MemoAnalysis::MOST_BLOCKS) {
        throw Refusal{shellEscaped(memo.path()) + ": " + std::to_string(blocks) + " blocks, more than the " +
                      std::to_string(MemoAnalysis::MOST_BLOCKS) + " that a memo file's header can count"};
    }
    MemoAnalysis analysis(memoSize, header.recordCount, held);
    analysis.expectPointers(records * memoFields.size());
    const auto recordLength = static_cast<std::size_t>(header.recordLength);
    const int64_t tableBytes = static_cast<int64_t>(records * recordLength);
    ProgressBar progress(STDERR_FILENO, tableBytes + memoSize, table.path());
    // The memo file's blocks past the first piece are scanned on a thread of
    // their own from now on, while the records are read.
    FlagsAhead ahead(memo, static_cast<int64_t>(MEMO_CHUNK) / BLOCK_SIZE, memoSize / BLOCK_SIZE);

    const std::size_t perChunk = std::max<std::size_t>(1, TABLE_CHUNK / recordLength);
    // On a page boundary: the kernel's copy into a buffer a few bytes off one is
    // a quarter or more slower.
    PageBuffer buffer(std::max(perChunk * recordLength, MEMO_CHUNK));
    uint64_t record = 0;
    while (record < records) {
        stops.check();
        const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(perChunk, records - record));
        const int64_t offset = header.headerLength + static_cast<int64_t>(record * recordLength);
        const std::size_t read = readAt(table, buffer.data(), want * recordLength, offset);
        if (read < want * recordLength) refuseShortened(table, offset + static_cast<int64_t>(read), tableSize);
        for (std::size_t i = 0; i < want; ++i) {
            const std::string_view bytes(buffer.data() + i * recordLength, recordLength);
            const bool deleted = bytes[0] == DELETED_MARK;
            const auto number = static_cast<uint32_t>(record + i + 1);
            analysis.addRecord(deleted);
            for (std::size_t f = 0; f < memoFields.size(); ++f) {
                const FieldDescriptor& field = header.fields[static_cast<std::size_t>(memoFields[f])];
                analysis.addField(number, deleted, static_cast<uint16_t>(f),
                                  bytes.substr(static_cast<std::size_t>(field.offset), MEMO_FIELD_LENGTH));
            }
        }
        record += want;
        progress.update(static_cast<int64_t>(record * recordLength));
    }

    // Past its first piece the memo file is read through a mapped window, a
    // few MiB at a time: no copy of its bytes into the buffer, which is most
    // of what reading it costs. The first piece is read (for a small file
    // the mapping costs more than the copy), and so is every piece where the
    // file cannot be mapped.
    MappedWindow window = memo.window(MappedWindow::Access::Read);
    bool mapping = true;
    bool mapped = false;  // some piece was
    int64_t offset = 0;
    int64_t hole = -1;  // the next hole, as last asked: data up to it needs no asking again
    while (offset < memoSize) {
        stops.check();
        if (offset >= hole) {
            // A hole is zeros that need no reading (a sparse 64 GiB file is
            // mostly holes).
            const int64_t data = std::min(memo.dataStart(offset), memoSize);
            if (data > offset) {
                analysis.addZeroBytes(static_cast<uint64_t>(data - offset));
                offset = data;
                ahead.done(offset / BLOCK_SIZE);
                progress.update(tableBytes + offset);
                continue;
            }
            hole = memo.dataEnd(offset);
            if (hole <= offset) hole = memoSize;  // none known: read on to the end
        }
        // Up to the length the check counts blocks by, should the file grow meanwhile,
        // and to the next hole.
        const int64_t until = std::min({offset + static_cast<int64_t>(MEMO_CHUNK), memoSize, hole});
        const auto want = static_cast<std::size_t>(until - offset);
        mapping = mapping && (offset == 0 || window.cover(offset, want));
        if (mapping && offset > 0) {
            mapped = true;
            const std::string_view bytes(window.at(offset), want);
            const ScannedBlock* scanned =
                offset % BLOCK_SIZE == 0 ? ahead.scanned(offset / BLOCK_SIZE, static_cast<int64_t>(want) / BLOCK_SIZE)
                                         : nullptr;
            if (scanned != nullptr) {
                analysis.addMemoBytes(bytes, scanned);
            } else {
                analysis.addMemoBytes(bytes);
            }
            // Pages the file no longer holds read as zeros: it was cut.
            if (window.faultedAt() >= 0) refuseCut(memo, memoSize);
            offset += static_cast<int64_t>(want);
            ahead.done(offset / BLOCK_SIZE);
            progress.update(tableBytes + offset);
            continue;
        }
        const std::size_t got = readAt(memo, buffer.data(), want, offset);
        if (got == 0) break;
        analysis.addMemoBytes(std::string_view(buffer.data(), got));
        offset += static_cast<int64_t>(got);
        ahead.done(offset / BLOCK_SIZE);
        progress.update(tableBytes + offset);
    }
    if (offset < memoSize) refuseShortened(memo, offset, memoSize);
    // A file cut inside a mapped page reads as zeros behind its end without
    // a fault: cut while it was mapped, it is shorter now.
    if (mapped && memo.length() < memoSize) refuseCut(memo, memoSize);
    buffer = PageBuffer();  // its room goes to the check's last steps
    window.unmap();
    // A stop that came during the last read acts before the check's last
    // steps, one during them at the repair planning's boundaries or right
    // after them: before the report.
    stops.check();
    CheckResult result = analysis.finish([&stops] { stops.check(); });
    stops.check();

    if (result.dbase4Block) {
        throw Refusal{shellEscaped(memo.path()) + ": block " + std::to_string(*result.dbase4Block) +
                      " carries the dBase IV block header (FF FF 08 00): a dBase IV memo file, not dBase III Plus"};
    }
    return result;
}

// memoshift's copy counts the block after which in single precision:
// exact up to 2^24.
constexpr int64_t EXACT_BLOCKS = int64_t{1} << 24;

int check(const Arguments& arguments, const StopSignals& stops) {
    const OpenFile table = openForReading(arguments.table);
    const int64_t tableSize = table.length();
    const TableHeader header = readHeader(table);
    const uint64_t held = header.recordsHeld(static_cast<uint64_t>(tableSize));
    const uint64_t records = std::min<uint64_t>(header.recordCount, held);
    const std::vector<int> memoFields = header.memoFields();
    if (memoFields.empty()) {
        writeReport(stops, arguments.json ? noMemoFieldsJson(table.path(), records, header.recordCount)
                                          : noMemoFieldsText(table.path(), records));
        return EXIT_CLEAN;
    }
    OpenFile memo = openForReading(arguments.memo ? *arguments.memo : memoNameFor(table.path()));
    // Both files are read from start to end.
    table.adviseSequentialReading();
    memo.adviseSequentialReading();
    if (arguments.repair) {
        for (const std::string& input : {table.path(), memo.path()}) {
            if (memoshift::designatesFile(*arguments.repair, input)) {
                throw Refusal{"the repair's output '" + shellEscaped(*arguments.repair) + "' is " +
                              shellEscaped(input) + ", which is only ever read"};
            }
        }
        // The output is read back to be checked: what is no file (a FIFO, a
        // device) is refused before anything is written to it.
        struct stat info {};
        const ResolvedName output = resolveFileName(*arguments.repair);
        if (output.exists && ::stat(output.path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) &&
            !S_ISDIR(info.st_mode)) {
            throw FailureStop{FAIL_ILLEGAL_ARGUMENT, *arguments.repair};
        }
    }

    ReportNames names{table.path(), memo.path(), {}};
    for (int index : memoFields)
        names.memoFields.push_back(header.fields[static_cast<std::size_t>(index)].name);

    const CheckResult result = analyse(table, tableSize, header, held, memo, stops);
    if (!arguments.repair) {
        writeReport(stops, arguments.json ? jsonReport(result, names) : textReport(result, names));
        return result.problems.empty() ? EXIT_CLEAN : EXIT_PROBLEMS;
    }

    // --repair: the repairs run into the output, which is then checked.
    std::string why;
    if (result.problems.empty()) {
        why = "nothing to repair";
    } else if (result.repairs.empty()) {
        why = result.shifts.empty() ? "no repair that moves blocks is known for these problems"
                                    : "no safe repair is known";
    } else if (std::any_of(result.repairs.begin(), result.repairs.end(),
                           [](const Edit& edit) { return edit.after >= EXACT_BLOCKS; })) {
        why = "a repair lies beyond block " + std::to_string(EXACT_BLOCKS) + ", where the block copy cannot count";
    }
    if (!why.empty()) {
        const std::string note = "repair: " + why + "; " + shellEscaped(*arguments.repair) + " is not written";
        writeReport(stops, arguments.json
                               ? jsonReport(result, names, "{\"output\": null, \"why_not\": " + jsonString(why) + "}")
                               : textReport(result, names) + note + "\n");
        return result.problems.empty() ? EXIT_CLEAN : EXIT_PROBLEMS;
    }
    const OpenFile repaired =
        openForReading(runRepairs(memo, result.memoLength, result.repairs, *arguments.repair, stops));
    // The output as the name rules found or made it (fixed.dbt makes FIXED.DBT).
    const std::string writtenAs = resolveFileName(*arguments.repair).path;
    ReportNames repairedNames = names;
    repairedNames.memo = writtenAs;
    const CheckResult again = analyse(table, tableSize, header, held, repaired, stops);
    if (arguments.json) {
        std::string check = jsonReport(again, repairedNames);
        check.pop_back();  // the newline
        writeReport(stops, jsonReport(result, names,
                                      "{\"output\": " + jsonString(writtenAs) +
                                          ", \"repairs\": " + std::to_string(result.repairs.size()) +
                                          ", \"check\": " + check + "}"));
    } else {
        const std::string runs =
            result.repairs.size() == 1 ? "1 repair" : std::to_string(result.repairs.size()) + " repairs";
        writeReport(stops, textReport(result, names) + "repaired: " + shellEscaped(writtenAs) + " written (" +
                               runs + " run); its check:\n" + textReport(again, repairedNames));
    }
    return again.problems.empty() ? EXIT_CLEAN : EXIT_PROBLEMS;
}

// The runner tells a table of another kind (a Refusal: status 2), file
// faults and the rest.
int run(const Arguments& arguments, const StopSignals& stops) {
    try {
        return check(arguments, stops);
    } catch (const FailureStop&) {
        stops.check();  // a request a stop interrupted is the stop's
        throw;
    }
}

}  // namespace
}  // namespace memokit::memocheck

int main(int argc, char** argv) {
    using namespace memokit;
    memocheck::Arguments arguments;
    return runCommandLine({memocheck::PROGRAM, memocheck::HELP, memocheck::OPTIONS},
                          std::span<char* const>(argv + 1, argc - 1), [&](const CommandLine& line) -> CommandWork {
                              arguments = memocheck::readArguments(line);
                              return [&arguments](StopSignals& stops) { return memocheck::run(arguments, stops); };
                          });
}
