// memocheck: holds a dBase III Plus table's memo pointers against its memo
// file and reports what is broken, the old text no memo uses, and the first
// shift of the memos against their pointers with its memoshift repair.
// Both files are only ever read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/failure_text.h"
#include "core/file_descriptor.h"
#include "core/posix_io.h"
#include "files/errno_codes.h"
#include "files/name_resolution.h"
#include "memocheck/arguments.h"
#include "memocheck/check_report.h"
#include "memocheck/memo_analysis.h"
#include "memocheck/table_header.h"
#include "program/command_main.h"
#include "program/progress_bar.h"

namespace memokit::memocheck {
namespace {

constexpr int EXIT_CLEAN = 0;
constexpr int EXIT_PROBLEMS = 1;
constexpr int EXIT_OTHER_KIND = 2;
constexpr std::size_t TABLE_CHUNK = 1 << 20;
constexpr std::size_t MEMO_CHUNK = 4 << 20;

// A file fault: its failure code and the file it happened on.
struct FileFault {
    int code;
    std::string path;
};

void writeAll(int fd, const std::string& text) {
    const IoResult written = writeFully(fd, text.data(), text.size(), -1);
    if (written.done < text.size()) {
        throw FileFault{written.error != 0 ? failureCodeForErrno(written.error, FileRequest::Write) : FAIL_DISK_FULL,
                        fd == STDOUT_FILENO ? "standard output" : "standard error"};
    }
}

struct InputFile {
    FileDescriptor fd;
    std::string path;
    int64_t size = 0;
};

// Opens an existing file for reading only, found by the name rule; nothing
// is ever created.
InputFile openInput(const std::string& typed) {
    const ResolvedName name = resolveFileName(typed);
    if (!name.exists) {
        const std::size_t slash = name.path.rfind('/');
        struct stat info {};
        const bool directoryThere =
            slash == std::string::npos ||
            (::stat(name.path.substr(0, slash + 1).c_str(), &info) == 0 && S_ISDIR(info.st_mode));
        throw FileFault{directoryThere ? FAIL_FILE_NOT_FOUND : FAIL_PATH_NOT_FOUND, typed};
    }
    InputFile file;
    file.path = name.path;
    file.fd = FileDescriptor(::open(name.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!file.fd.isOpen()) throw FileFault{failureCodeForErrno(errno, FileRequest::Open), name.path};
    struct stat info {};
    if (::fstat(file.fd.get(), &info) != 0) throw FileFault{failureCodeForErrno(errno, FileRequest::Length), name.path};
    if (S_ISDIR(info.st_mode)) throw FileFault{FAIL_ACCESS_DENIED, name.path};
    file.size = info.st_size;
    // Both files are read from start to end. A hint only: refused, it changes nothing.
    (void)adviseSequentialReading(file.fd.get());
    return file;
}

// Up to `count` bytes at `offset`; fewer only at the file's end.
std::size_t readAt(const InputFile& file, char* buffer, std::size_t count, int64_t offset) {
    const IoResult got = readFully(file.fd.get(), buffer, count, offset);
    if (got.error != 0) throw FileFault{failureCodeForErrno(got.error, FileRequest::Read), file.path};
    return got.done;
}

// The table is of another kind than memocheck checks.
struct OtherKind {
    std::string message;
};

TableHeader readHeader(const InputFile& table) {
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
    if (!parsed.header) throw OtherKind{table.path + ": not a dBase III Plus table: " + parsed.error};
    return std::move(*parsed.header);
}

int check(const Arguments& arguments) {
    const InputFile table = openInput(arguments.table);
    const TableHeader header = readHeader(table);
    const uint64_t held = header.recordsHeld(static_cast<uint64_t>(table.size));
    const uint64_t records = std::min<uint64_t>(header.recordCount, held);
    const std::vector<int> memoFields = header.memoFields();
    if (memoFields.empty()) {
        writeAll(STDOUT_FILENO, arguments.json ? noMemoFieldsJson(table.path, records, header.recordCount)
                                               : noMemoFieldsText(table.path, records));
        return EXIT_CLEAN;
    }
    const InputFile memo = openInput(arguments.memo ? *arguments.memo : memoNameFor(table.path));

    ReportNames names{table.path, memo.path, {}};
    for (int index : memoFields)
        names.memoFields.push_back(header.fields[static_cast<std::size_t>(index)].name);

    MemoAnalysis analysis(memo.size, header.recordCount, held);
    analysis.expectPointers(records * memoFields.size());
    CheckResult result;
    {
        const auto recordLength = static_cast<std::size_t>(header.recordLength);
        const int64_t tableBytes = static_cast<int64_t>(records * recordLength);
        ProgressBar progress(STDERR_FILENO, tableBytes + memo.size, table.path);

        const std::size_t perChunk = std::max<std::size_t>(1, TABLE_CHUNK / recordLength);
        std::unique_ptr<char[]> buffer(new char[std::max(perChunk * recordLength, MEMO_CHUNK)]);
        uint64_t record = 0;
        while (record < records) {
            const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(perChunk, records - record));
            const int64_t offset = header.headerLength + static_cast<int64_t>(record * recordLength);
            const std::size_t got = readAt(table, buffer.get(), want * recordLength, offset) / recordLength;
            for (std::size_t i = 0; i < got; ++i) {
                const std::string_view bytes(buffer.get() + i * recordLength, recordLength);
                const bool deleted = bytes[0] == DELETED_MARK;
                const auto number = static_cast<uint32_t>(record + i + 1);
                analysis.addRecord(deleted);
                for (std::size_t f = 0; f < memoFields.size(); ++f) {
                    const FieldDescriptor& field = header.fields[static_cast<std::size_t>(memoFields[f])];
                    analysis.addField(number, deleted, static_cast<uint16_t>(f),
                                      bytes.substr(static_cast<std::size_t>(field.offset), MEMO_FIELD_LENGTH));
                }
            }
            record += got;
            progress.update(static_cast<int64_t>(record * recordLength));
            if (got < want) break;  // the file got shorter while it was read
        }

        int64_t offset = 0;
        while (offset < memo.size) {
            // Up to the length the check counts blocks by, should the file grow meanwhile.
            const auto want = static_cast<std::size_t>(std::min<int64_t>(MEMO_CHUNK, memo.size - offset));
            const std::size_t got = readAt(memo, buffer.get(), want, offset);
            if (got == 0) break;
            analysis.addMemoBytes(std::string_view(buffer.get(), got));
            offset += static_cast<int64_t>(got);
            progress.update(tableBytes + offset);
        }
        result = analysis.finish();
    }

    if (result.dbase4Block) {
        throw OtherKind{memo.path + ": block " + std::to_string(*result.dbase4Block) +
                        " carries the dBase IV block header (FF FF 08 00): a dBase IV memo file, not dBase III Plus"};
    }
    writeAll(STDOUT_FILENO, arguments.json ? jsonReport(result, names) : textReport(result, names));
    return result.problems.empty() ? EXIT_CLEAN : EXIT_PROBLEMS;
}

int run(int argc, char** argv) {
    const ParsedArguments parsed = parseArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.arguments) {
        writeError("memocheck: " + parsed.error);
        writeError(std::string(USAGE).substr(0, std::string(USAGE).size() - 1));
        return EXIT_OTHER_KIND;
    }
    try {
        if (parsed.arguments->help) {
            writeAll(STDOUT_FILENO, HELP);
            return EXIT_CLEAN;
        }
        if (parsed.arguments->version) {
            writeAll(STDOUT_FILENO, std::string("memocheck (memokit) ") + MEMOKIT_VERSION + "\n");
            return EXIT_CLEAN;
        }
        return check(*parsed.arguments);
    } catch (const FileFault& fault) {
        writeError(failureLine("memocheck", fault.code, 0, fault.path));
        return fault.code;
    } catch (const OtherKind& other) {
        writeError("memocheck: " + other.message);
        return EXIT_OTHER_KIND;
    } catch (const FailureStop& stop) {
        writeError(failureLine("memocheck", stop.code, 0, ""));
        return stop.code;
    } catch (const std::bad_alloc&) {
        writeError(failureLine("memocheck", FAIL_OUT_OF_MEMORY, 0, ""));
        return FAIL_OUT_OF_MEMORY;
    }
}

}  // namespace
}  // namespace memokit::memocheck

int main(int argc, char** argv) { return memokit::memocheck::run(argc, argv); }
