#include "memoshift/shift_command.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <optional>
#include <string>

#include "core/answer_items.h"
#include "core/failure.h"
#include "core/failure_text.h"
#include "core/number_format.h"
#include "core/shell_quoting.h"
#include "files/channel_name.h"
#include "files/channel_table.h"
#include "files/memo_file.h"
#include "files/name_resolution.h"
#include "program/atomic_output.h"
#include "program/block_copy.h"
#include "program/output_name.h"
#include "program/shift_request.h"
#include "program/command_files.h"
#include "program/command_main.h"
#include "program/command_options.h"
#include "program/count_words.h"
#include "program/number_argument.h"
#include "program/progress_bar.h"
#include "program/stop_signals.h"

namespace memokit::memoshift {

namespace {

constexpr const char* PROGRAM = "memoshift";

constexpr const char* HELP = R"(Usage: memoshift                    the dialogue, on an 80x25 terminal
       memoshift SOURCE (--insert Q | --delete Q) --after K [-o OUTPUT]
                                    the command-line mode, no terminal needed

Writes a copy of a dBase III Plus memo file (.DBT) with Q zero blocks inserted
after block K, or the Q blocks after block K left out. The source is never
changed, and nothing inside the copy is adjusted for the moved blocks.

Without arguments the program asks on the screen for the source, insert or
delete, the block K and the quantity Q, and writes NEWMEMO.DBT in the current
directory. Keys: the printable characters, Backspace or Left arrow, Esc
(clears the line), Enter; F1 closes the files and ends the program at any
time.

With arguments it runs without a terminal:
  --insert Q      insert Q zero blocks after block K
  --delete Q      leave out the Q blocks after block K
  --after K       the block after which; -1 means before block 0
                  K is taken as typed (fractions and signs kept), Q rounded
                  half to even; both are read as in the dialogue: 2, 1.5, &H10
  -o, --output OUTPUT
                  the file to write (default NEWMEMO.DBT in the current
                  directory); it appears whole when the copy is complete, or
                  stays as it was; it keeps the owner, group and permission
                  bits of the file it replaces where that is allowed, never
                  set-user-ID, set-group-ID or sticky
  --no-sync       do not wait until the output is on disk before saying it
                  is written (faster; a crash soon after may lose it)
  -h, --help      show this text and exit
  -V, --version   show the version and exit
A summary goes to standard error. A missing SOURCE is reported (53) and never
created; a SOURCE that is the output in any spelling or link is refused.

Exit status: 0 when all went well; the failure code of a failure, such as 53
file not found, 61 disk full, 75 access denied, 6 a number out of range; 2 for
a usage error; 1 when the dialogue cannot start (no terminal, or one smaller
than 80x24); 128+n after signal n.

See memoshift(1) for the details.
)";

struct ShiftOptions {
    std::string source;
    std::string output = OUTPUT_NAME;
    ShiftMode mode = ShiftMode::Insert;
    // Copies: the command line they come from is gone when the copy runs.
    std::optional<GivenOption> quantity;
    std::optional<GivenOption> after;
    bool sync = true;
};

// "12 blocks and 100 bytes (6244 bytes)", "7 blocks (3584 bytes)".
std::string describeLength(std::int64_t bytes) {
    const MemoFile file{bytes};
    std::string text = countWords(file.blockCount(), "block", "blocks");
    const std::int64_t tail = bytes - file.blockCount() * BLOCK_SIZE;
    if (tail != 0) text += " and " + countWords(tail, "byte", "bytes");
    return text + " (" + countWords(bytes, "byte", "bytes") + ")";
}

ShiftOptions readOptions(const CommandLine& line) {
    ShiftOptions options;
    int modes = 0;
    for (const GivenOption& given : line.options) {
        if (given.name == "insert" || given.name == "delete") {
            ++modes;
            options.mode = given.name == "insert" ? ShiftMode::Insert : ShiftMode::Delete;
            options.quantity = given;
        } else if (given.name == "after") {
            options.after = given;
        } else if (given.name == "no-sync") {
            options.sync = false;
        } else if (given.name == "output") {
            options.output = given.value;
        }
    }
    if (line.operands.empty()) throw UsageError{"no source file given"};
    if (line.operands.size() > 1)
        throw UsageError{"one source file only, not also " + shellEscapedAlways(line.operands[1])};
    if (modes == 0) throw UsageError{"--insert Q or --delete Q is needed"};
    if (modes > 1) throw UsageError{"either --insert or --delete, not both"};
    if (!options.after) throw UsageError{"--after K is needed"};
    if (options.output.empty()) throw UsageError{"the output name is empty"};
    if (parseChannelName(options.output).isBuiltInDevice()) {
        throw UsageError{"the output " + shellEscapedAlways(options.output) + " is a device name"};
    }
    options.source = line.operands.front();
    refuseStandardInput(options.source);
    refuseStandardInput(options.output);
    if (!fitsChannelName(options.source) || !fitsChannelName(options.output)) {
        throw UsageError{"a file name is longer than 255 bytes"};
    }
    // Both numbers are read before anything is opened: a usage error or a
    // number out of range leaves every file alone.
    numberArgument(options.quantity->spelling, options.quantity->value);
    numberArgument(options.after->spelling, options.after->value);
    if (designatesFile(options.source, options.output)) {
        throw UsageError{"the source " + shellEscapedAlways(options.source) + " is the output file"};
    }
    return options;
}

// The dialogue's conversions: K stored as a single, Q rounded half to even
// into 16 bits; beyond either range code 6.
ShiftRequest requestFor(const ShiftOptions& options) {
    ShiftRequest request;
    request.fileName = options.source;
    request.mode = options.mode;
    request.afterBlock = singleArgument(*options.after);
    request.quantity = integerArgument(*options.quantity);
    return request;
}

// The copy counts K's whole blocks down and up from the single, within the
// source and a block either side: a K that the single holds as another
// count there (16777217 as 16777216, 2.99999999 as 3) would shift the
// blocks after another block than the one typed.
void refuseInexactBlock(const ShiftOptions& options, const ShiftRequest& request) {
    const long double typed = numberArgument(options.after->spelling, options.after->value);
    const long double held = request.afterBlock;
    const long double last = static_cast<long double>(request.blockCount) + 1;
    const auto counted = [&](long double blocks) { return std::clamp<long double>(blocks, -1, last); };
    if (counted(std::floor(held)) != counted(std::floor(typed)) ||
        counted(std::ceil(held)) != counted(std::ceil(typed))) {
        throw Refusal{options.after->spelling + " " + shellEscaped(options.after->value) +
                      " is held in single precision as " + formatNumberTrimmed(request.afterBlock) +
                      ", another block of " + shellEscaped(options.source) +
                      " (every whole block is exact up to 16777216, beyond it every second up to 33554432, "
                      "every fourth up to 67108864 and so on); nothing is written"};
    }
}

// The copy's steps: a stop signal acts at the next one, and the bar moves on.
class CommandCopySteps final : public RunSteps {
public:
    CommandCopySteps(const StopSignals& stops, ProgressBar& bar) : stops_(stops), bar_(bar) {}
    void step(int) override { stops_.check(); }
    void failingAt(int) override {}
    void progress(std::int64_t done) override { bar_.update(done); }

private:
    const StopSignals& stops_;
    ProgressBar& bar_;
};

// K past the source's last whole block: the copy is still made as asked (the
// zero blocks after the whole source, or only what lies behind K left out),
// but it is seldom what was meant.
void warnBeyondLastBlock(const ShiftOptions& options, const ShiftRequest& request) {
    const auto last = static_cast<std::int64_t>(request.blockCount) - 1;
    std::string line = std::string(PROGRAM) + ": " + shellEscaped(options.source) + ": warning: block " +
                       formatNumberTrimmed(request.afterBlock) + " lies beyond the last whole block, " +
                       (last < 0 ? "none" : std::to_string(last)) + ": ";
    if (request.mode == ShiftMode::Insert) {
        line += "the zero blocks go at the file's end";
    } else {
        line += "only the bytes behind it, if any, are left out";
    }
    writeError(line);
}

// The copy into a temporary file, put in place of the output when complete.
int runCopy(const ShiftOptions& options, ShiftRequest request, StopSignals& stops) {
    std::string failedFile = options.source;
    std::string sourcePath;
    try {
        ChannelTable channels;
        openExistingChannel(channels, SOURCE_CHANNEL, options.source);
        OpenFile& source = channels.file(SOURCE_CHANNEL);
        sourcePath = source.path();
        const std::int64_t sourceLength = source.length();
        request.blockCount = static_cast<double>(MemoFile{sourceLength}.blockCount());
        refuseInexactBlock(options, request);
        // (Nothing to insert or leave out: the copy is plain either way.)
        if (source.isRegularFile() && sourceLength > 0 && request.quantity > 0 &&
            static_cast<double>(request.afterBlock) > request.blockCount - 1) {
            warnBeyondLastBlock(options, request);
        }

        failedFile = options.output;
        AtomicOutput output(options.output, options.sync);
        output.openOn(channels, OUTPUT_CHANNEL);
        OpenFile& out = channels.file(OUTPUT_CHANNEL);

        const std::int64_t inserted =
            request.mode == ShiftMode::Insert ? std::max<std::int64_t>(request.quantity, 0) * BLOCK_SIZE : 0;
        ProgressBar bar(STDERR_FILENO, sourceLength + inserted, options.source);
        CommandCopySteps steps(stops, bar);
        const std::int64_t end = shiftBlocks(source, out, request, steps);
        // A terminal takes the copy unseen and can tell neither its length
        // nor a position: code 5.
        if (out.isBuiltInDevice()) runTimeFailure(FAIL_ILLEGAL_ARGUMENT);
        // A source cut short or grown meanwhile gave a copy of neither
        // state: it fails, and the old output stays.
        const std::int64_t lengthAfter = source.length();
        if (lengthAfter != sourceLength) {
            bar.erase();
            writeError(commandFailureLine(PROGRAM, shellEscaped(options.source), FAIL_ILLEGAL_ARGUMENT,
                                          "its length changed during the copy, from " +
                                              countWords(sourceLength, "byte", "bytes") + " to " +
                                              std::to_string(lengthAfter)));
            return FAIL_ILLEGAL_ARGUMENT;
        }
        const std::int64_t written = out.isRegularFile() ? out.length() : end;
        channels.clear();
        output.commit();
        bar.erase();

        // The name as the programs' name rules found or made it (new.dbt makes NEW.DBT).
        const std::string writtenAs = shellEscaped(resolveFileName(parseChannelName(options.output).typed).path);
        const std::string sourceName = shellEscaped(options.source);
        std::string line = std::string(PROGRAM) + ": " + writtenAs + " written: " + describeLength(written);
        const std::string after = " after block " + formatNumberTrimmed(request.afterBlock);
        if (request.mode == ShiftMode::Insert) {
            line += request.quantity > 0 ? "; " + countWords(request.quantity, "zero block", "zero blocks") +
                                               " inserted" + after + " of " + sourceName
                                         : "; a plain copy of " + sourceName + ", nothing inserted";
        } else {
            const std::int64_t dropped = std::max<std::int64_t>(sourceLength - written, 0);
            line += dropped > 0 ? "; " + describeLength(dropped) + " of " + sourceName + " left out" + after
                                : "; a plain copy of " + sourceName + ", nothing left out";
        }
        writeError(line);
        return 0;
    } catch (const FailureStop& failure) {
        stops.check();  // a request a stop interrupted is the stop's
        // A read of the source during the copy names the source; anything
        // else then is the output's (never its temporary name).
        const bool onSource = !failure.file.empty() && failure.file == sourcePath;
        const std::string& file = onSource ? options.source : failedFile;
        writeError(commandFailureLine(PROGRAM, shellEscaped(file), failure.code, failureReasonFor(failure.code, file)));
        return failure.code;
    }
}

}  // namespace

int runShiftCommand(std::span<char* const> arguments) {
    ShiftOptions options;
    ShiftRequest request;
    return runCommandLine({PROGRAM, HELP, OPTIONS}, arguments, [&](const CommandLine& line) -> CommandWork {
        options = readOptions(line);
        request = requestFor(options);
        return [&options, &request](StopSignals& stops) { return runCopy(options, request, stops); };
    });
}

}  // namespace memokit::memoshift
