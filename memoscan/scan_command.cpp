#include "memoscan/scan_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "core/answer_items.h"
#include "core/failure.h"
#include "core/failure_text.h"
#include "core/number_format.h"
#include "core/shell_quoting.h"
#include "files/channel_table.h"
#include "files/memo_file.h"
#include "memoscan/block_pass.h"
#include "memoscan/block_scan.h"
#include "memoscan/scan_listing.h"
#include "memoscan/scan_rules.h"
#include "printer/printer_channel.h"
#include "printer/printer_device.h"
#include "program/command_files.h"
#include "program/command_main.h"
#include "program/command_options.h"
#include "program/count_words.h"
#include "program/number_argument.h"
#include "program/output_stream.h"
#include "program/progress_bar.h"
#include "program/stop_signals.h"

namespace memokit::memoscan {

namespace {

constexpr const char* PROGRAM = "memoscan";

constexpr const char* HELP = R"(Usage: memoscan                    the dialogue, on an 80x25 terminal
       memoscan FILE... [OPTION]...  the command-line mode, no terminal needed

Shows the 512-byte blocks of dBase III Plus memo files (.DBT) as text, prints
them, and cleanses them in place: behind a block's first end-of-memo byte (26)
a second 26 and zeros to the block's end. Block 0, the header, is never
written.

Without arguments the program asks on the screen for the file, the first and
the last block, whether to erase garbage data and whether to print. Keys: the
printable characters, Backspace or Left arrow, Esc (clears the line), Enter;
F1 closes the files and ends the program at any time.

With FILE arguments every block of each file is listed on standard output as
the screen shows it (UTF-8, LF line ends), with a line "==> FILE <==" before
each file when there are several; a summary per file goes to standard error.
The bytes after the last whole block (where many files keep their last memo)
follow as a short last block under a header such as
  ======> 12 (a short last block: 300 bytes)
--to may name it, and --erase cleanses it within its bytes. A missing FILE is
reported (53) and never created; - is refused: a file is needed, not a pipe.
  --from N        first block (default 0)
  --to N          last block (default the file's last, a short one included)
                  N is read as in the dialogue: 12, 1.5, 2E3, &H1F
  --erase         cleanse every block of the range in place
  --dry-run       with --erase: write nothing, tell what would change
  --print         send the listing to the printer as well
  --quiet         no listing on standard output
  -h, --help      show this text and exit
  -V, --version   show the version and exit

Environment: MEMOKIT_PRINTER names a file, FIFO or device for the printer;
without it the listing goes to the default print queue through lp.

Exit status: 0 when all went well; the failure code of the first failure,
such as 53 file not found, 61 disk full, 75 access denied, 6 a number out of
range; 2 for a usage error or a block range outside a file; 1 when the
dialogue cannot start (no terminal, or one smaller than 80x24); 128+n after
signal n.

See memoscan(1) for the details.
)";

struct ScanOptions {
    std::vector<std::string> files;
    std::optional<float> from;
    std::optional<float> to;
    bool erase = false;
    bool dryRun = false;
    bool print = false;
    bool quiet = false;
};

// The printer failed while a file was listed; reported as the printer's.
struct PrinterFailure {
    int code;
};

// What a scan of one file did, for its summary line.
struct ScanCounts {
    std::int64_t scanned = 0;
    std::int64_t cleansed = 0;  // blocks the rule wrote (or would write)
    std::int64_t changed = 0;   // bytes whose value changed (or would)
};

// ---------------------------------------------------------------------------
// The block pass's steps and sink for the command line.

// A stop signal acts at the next step outside a block's read and cleansing,
// once the cleansing of every block passed is in the file.
class CommandSteps final : public RunSteps {
public:
    explicit CommandSteps(const StopSignals& stops) : stops_(stops) {}
    void attach(BlockPass& pass) { pass_ = &pass; }
    void step(int) override {
        if (held_ || stops_.pending() == 0) return;
        if (pass_ != nullptr) pass_->flushWrites();
        stops_.check();
    }
    void failingAt(int) override {}
    void holdAbort() override { held_ = true; }
    void releaseAbort() override { held_ = false; }

private:
    const StopSignals& stops_;
    BlockPass* pass_ = nullptr;
    bool held_ = false;
};

// Each block into the listing, to the printer and into the counts. The
// listing is written out only when the cleansing of its blocks is in the
// file; a failure found in a later merged write takes the blocks from the
// failing one on back out of the listing and the counts.
class ListingSink final : public BlockSink {
public:
    ListingSink(const ScanOptions& options, OutputStream& out, PrinterChannel& printer, ProgressBar& bar,
                ScanCounts& counts)
        : options_(options), out_(out), printer_(printer), bar_(bar), counts_(counts) {}

    void block(const ScannedBlock& b, BlockPass& pass) override {
        // Only a cleansing written later can take a block back: a failure
        // is always at a block with a cleansing to write.
        if (b.cleansed) unflushed_.push_back({b.sequence, out_.size(), counts_});
        ++counts_.scanned;
        if (options_.dryRun) {
            // What the rule would do to the bytes as they are; a block
            // already clean would not be written.
            const BlockCleansing plan = planCleansing(b.bytes.data(), b.offset, true, static_cast<int>(b.bytes.size()));
            const int changed = plan.cleanse ? changedByCleansing(b.bytes.data(), plan) : 0;
            if (changed > 0) {
                ++counts_.cleansed;
                counts_.changed += changed;
            }
        } else if (b.cleansed) {
            ++counts_.cleansed;
            counts_.changed += b.changedBytes;
        }
        if (!options_.quiet) {
            out_.advance(listing_.block(out_.room(LISTING_BLOCK_MAX), b.number, b.bytes));
            if (out_.size() >= OutputStream::FLUSH_AT) flush(pass);
        }
        if (options_.print) {
            pass.flushWrites();  // a printer can wait
            unflushed_.clear();
            printBlock(b.number, b.display());
        }
        bar_.update(counts_.scanned * BLOCK_SIZE);
    }

    // The pass has written the cleansing of every block so far: none of
    // them can fail any more.
    void runDone() override { unflushed_.clear(); }

    void stopBefore(std::uint64_t sequence) override {
        for (const Unflushed& u : unflushed_) {
            if (u.sequence >= sequence) {
                out_.truncate(u.listingSize);
                counts_ = u.counts;
                break;
            }
        }
        unflushed_.clear();
    }

    void flush(BlockPass& pass) {
        pass.flushWrites();
        unflushed_.clear();
        out_.flush();
    }

private:
    struct Unflushed {
        std::uint64_t sequence;
        std::size_t listingSize;  // the listing before the block
        ScanCounts counts;        // the counts before the block
    };

    void printBlock(float block, std::string_view display) {
        try {
            printer_.printString("======>");
            printer_.printNumber(block);
            if (display.size() < static_cast<std::size_t>(BLOCK_SIZE)) {
                // A short block's rows start on a line of their own, 80 to a
                // line, as the listing lays them out.
                printer_.printString(shortBlockNote(display.size()));
                printer_.printEndOfLine();
                for (std::size_t at = 0; at < display.size(); at += PRINTER_WIDTH)
                    printer_.printString(display.substr(at, PRINTER_WIDTH));
                if (printer_.column() != 0) printer_.printEndOfLine();
                printer_.printEndOfLine();
                return;
            }
            printer_.printString(display);
            printer_.printEndOfLine();
            printer_.printEndOfLine();
        } catch (const FailureStop& failure) {
            throw PrinterFailure{failure.code};
        }
    }

    const ScanOptions& options_;
    OutputStream& out_;
    PrinterChannel& printer_;
    ProgressBar& bar_;
    ScanCounts& counts_;
    ListingWriter listing_;
    std::vector<Unflushed> unflushed_;
};

// ---------------------------------------------------------------------------

class ScanCommand {
public:
    ScanCommand(const ScanOptions& options, StopSignals& stops)
        : options_(options),
          stops_(stops),
          out_(STDOUT_FILENO, stops),
          printer_(makeSystemPrinter()),
          // A bar would mix with a listing on the same terminal, or with a
          // pager drawing there from a pipe.
          barFd_(listingMayShareTheTerminal() ? -1 : STDERR_FILENO) {
        // The job's title as the dialogue gives it, the program and the
        // file; of many files the first and how many more, so that a long
        // list does not make a title the queue cuts or refuses.
        std::string title = std::string(PROGRAM) + ": " + options_.files.front();
        if (options_.files.size() > 1) {
            title +=
                " and " + countWords(static_cast<std::int64_t>(options_.files.size() - 1), "more file", "more files");
        }
        printer_.setJobTitle(title);
    }

    int run() {
        int status = 0;
        const bool several = options_.files.size() > 1;
        try {
            for (const std::string& name : options_.files) {
                if (several && !options_.quiet) {
                    out_.append(fileHeader(name));
                    out_.append("\n");
                }
                const int fileStatus = scanFile(name);
                if (status == 0) status = fileStatus;
            }
            out_.flush();
        } catch (const SignalStop&) {
            // A listing cut short by a stop signal is never queued.
            printer_.cancel();
            throw;
        }
        if (options_.print && !printer_.finish()) {
            std::string reason = "the print queue refused the job";
            if (const std::string said = printer_.failureMessage(); !said.empty()) reason += ": " + escapedText(said);
            writeError(commandFailureLine(PROGRAM, "the printer", FAIL_PRINTER_TIMEOUT, reason));
            if (status == 0) status = FAIL_PRINTER_TIMEOUT;
        }
        return status;
    }

private:
    // A printer set to the very file that is scanned would append the
    // listing to it.
    static void refusePrinterBeing(const OpenFile& memo) {
        const char* printer = std::getenv(PRINTER_VARIABLE);
        struct stat named {};
        struct stat scanned {};
        if (printer == nullptr || *printer == '\0' || !memo.isRegularFile() || ::stat(printer, &named) != 0 ||
            ::stat(memo.path().c_str(), &scanned) != 0) {
            return;
        }
        if (named.st_dev == scanned.st_dev && named.st_ino == scanned.st_ino) {
            throw Refusal{std::string(PRINTER_VARIABLE) + "=" + shellEscapedAlways(printer) +
                          " is this file: the printed listing would be written into it"};
        }
    }

    bool listingMayShareTheTerminal() const {
        if (options_.quiet) return false;
        struct stat info {};
        return ::isatty(STDOUT_FILENO) == 1 || (::fstat(STDOUT_FILENO, &info) == 0 && S_ISFIFO(info.st_mode));
    }

    int scanFile(const std::string& name) {
        ScanCounts counts;
        bool began = false;
        int status = 0;
        std::optional<std::pair<std::int64_t, std::int64_t>> cut;  // the length at the start, and after
        bool cutUnderWrites = false;  // and the erase's writes may have lengthened it again
        try {
            if (!fitsChannelName(name)) throw Refusal{"the name is longer than 255 bytes"};
            ChannelTable channels;
            openExistingChannel(channels, MEMO_CHANNEL, name);
            OpenFile& memo = channels.file(MEMO_CHANNEL);
            if (options_.print) refusePrinterBeing(memo);
            const std::int64_t length = memo.length();
            const MemoFile file{length};
            const auto [from, to] = checkedRange(file);
            from_ = from;
            began = true;
            try {
                scanRange(memo, name, from, to, counts);
            } catch (const FailureStop& failure) {
                // A block that can no longer be read or written, the file
                // having got shorter meanwhile: said so, not as a bad argument.
                if (failure.code == FAIL_ILLEGAL_ARGUMENT && memo.isRegularFile()) {
                    const std::int64_t now = memo.length();
                    if (now < length || memo.cutUnderWrites()) cut.emplace(length, now);
                    cutUnderWrites = memo.cutUnderWrites();
                }
                throw;
            }
        } catch (const FailureStop& failure) {
            stops_.check();  // a request a stop interrupted is the stop's
            status = failure.code;
            out_.flush();
            if (began && failure.code == FAIL_OVERFLOW) {
                writeError(commandFailureLine(PROGRAM, shellEscaped(name), failure.code, beyondPositions(counts)));
            } else if (cut && failure.code == FAIL_ILLEGAL_ARGUMENT && cutUnderWrites) {
                // What it was cut to is not known: a cleansing written behind
                // the cut lengthened it again, up to that write's end.
                writeError(commandFailureLine(PROGRAM, shellEscaped(name), failure.code,
                                              "it was cut during the erase, from " +
                                                  countWords(cut->first, "byte", "bytes") +
                                                  "; cleansings written behind the cut may have lengthened it "
                                                  "again, to the " +
                                                  std::to_string(cut->second) + " it has now"));
            } else if (cut && failure.code == FAIL_ILLEGAL_ARGUMENT) {
                writeError(commandFailureLine(PROGRAM, shellEscaped(name), failure.code,
                                              "it got shorter during the scan, from " +
                                                  countWords(cut->first, "byte", "bytes") + " to " +
                                                  std::to_string(cut->second)));
            } else {
                writeError(commandFailureLine(PROGRAM, shellEscaped(name), failure.code,
                                              failureReasonFor(failure.code, name)));
            }
        } catch (const PrinterFailure& failure) {
            stops_.check();
            status = failure.code;
            out_.flush();
            // Why the printer could not be reached, when it is known.
            writeError(commandFailureLine(PROGRAM, "the printer, listing " + shellEscaped(name), failure.code,
                                          escapedText(printer_.failureMessage())));
        } catch (const Refusal& refusal) {
            // Told for this file; the next one still runs.
            status = USAGE_ERROR;
            writeError(std::string(PROGRAM) + ": " + shellEscaped(name) + ": " + refusal.message);
        }
        if (began) {
            out_.flush();
            writeError(summary(name, counts));
        }
        return status;
    }

    // The dialogue's checks, reaching every byte: a start and a finish whose
    // blocks begin inside the file (unlike the dialogue's rangeLimit), the
    // finish not below the start. The last block may be short: the file's
    // tail after its whole blocks, or the end of a range that starts at a
    // fraction. Without --to the range runs to the file's end.
    std::pair<float, float> checkedRange(const MemoFile& file) const {
        if (file.blockCount() == 0) throw Refusal{"the file holds no whole block (0 blocks)"};
        const float from = options_.from.value_or(0.0F);
        const float to = options_.to.value_or(lastBlockStart(file));
        if (from < 0 || !beginsInside(from, file)) {
            throw Refusal{"start block " + formatNumberTrimmed(from) + " is outside the file's blocks " +
                          describeBlocks(file)};
        }
        if (to < from) {
            throw Refusal{"finish block " + formatNumberTrimmed(to) + " is below the start block " +
                          formatNumberTrimmed(from)};
        }
        if (!beginsInside(to, file)) {
            throw Refusal{"finish block " + formatNumberTrimmed(to) + " is outside the file's blocks " +
                          describeBlocks(file)};
        }
        return {from, to};
    }

    static std::string describeBlocks(const MemoFile& file) {
        const std::int64_t tail = file.length - file.blockCount() * BLOCK_SIZE;
        if (tail == 0) return "0 to " + std::to_string(file.lastBlock());
        return "0 to " + std::to_string(file.blockCount()) + " (block " + std::to_string(file.blockCount()) +
               " is a short last block of " + countWords(tail, "byte", "bytes") + ")";
    }

    // The dialogue's block pass; a dry run scans without erasing and counts
    // what erasing would do.
    void scanRange(OpenFile& memo, const std::string& name, float from, float to, ScanCounts& counts) {
        const double blocks = std::floor(static_cast<double>(to) - from) + 1;
        ProgressBar bar(barFd_, static_cast<std::int64_t>(blocks * BLOCK_SIZE), name);
        CommandSteps steps(stops_);
        ListingSink sink(options_, out_, printer_, bar, counts);
        BlockPass pass(memo, steps, sink);
        pass.allowShortLastBlock();
        pass.readOnAcrossWaits();
        steps.attach(pass);
        pass.run(from, to, options_.erase && !options_.dryRun);
        sink.flush(pass);
    }

    // A block whose first byte lies past 2 GiB has no position a memo file's
    // channel can hold (they are signed 32-bit): the scan stops there.
    std::string beyondPositions(const ScanCounts& c) const {
        float first = from_;
        for (std::int64_t i = 0; i < c.scanned; ++i)
            first += 1;
        std::string reason = "blocks from " + formatNumberTrimmed(first) +
                             " on lie beyond the 2 GiB that a memo file's positions reach; ";
        if (c.scanned == 0) return reason + "no block was scanned";
        float last = first - 1;
        return reason + "blocks " + formatNumberTrimmed(from_) + " to " + formatNumberTrimmed(last) + " were " +
               (options_.quiet ? "scanned" : "listed");
    }

    std::string summary(const std::string& name, const ScanCounts& c) const {
        std::string line = std::string(PROGRAM) + ": " + shellEscaped(name) + ": " +
                           countWords(c.scanned, "block", "blocks") + " scanned";
        if (!options_.erase) return line;
        if (options_.dryRun) {
            return line + ", " + std::to_string(c.cleansed) + " would be cleansed, " +
                   countWords(c.changed, "byte", "bytes") + " would change (dry run: nothing written)";
        }
        return line + ", " + std::to_string(c.cleansed) + " cleansed, " + countWords(c.changed, "byte", "bytes") +
               " changed";
    }

    const ScanOptions& options_;
    StopSignals& stops_;
    OutputStream out_;
    PrinterChannel printer_;
    int barFd_;
    float from_ = 0;  // the range's first block, in the file being scanned
};

// The options, checked; the numbers as the dialogue reads them.
ScanOptions readOptions(const CommandLine& line) {
    ScanOptions options;
    for (const GivenOption& given : line.options) {
        if (given.name == "from") {
            options.from = singleArgument(given);
        } else if (given.name == "to") {
            options.to = singleArgument(given);
        } else if (given.name == "erase") {
            options.erase = true;
        } else if (given.name == "dry-run") {
            options.dryRun = true;
        } else if (given.name == "print") {
            options.print = true;
        } else if (given.name == "quiet") {
            options.quiet = true;
        }
    }
    if (options.dryRun && !options.erase) throw UsageError{"--dry-run needs --erase"};
    options.files = line.operands;
    if (options.files.empty()) throw UsageError{"no memo file given"};
    for (const std::string& file : options.files)
        refuseStandardInput(file);
    return options;
}

}  // namespace

int runScanCommand(std::span<char* const> arguments) {
    ScanOptions options;
    return runCommandLine({PROGRAM, HELP, OPTIONS}, arguments, [&](const CommandLine& line) -> CommandWork {
        options = readOptions(line);
        return [&options](StopSignals& stops) {
            ScanCommand command(options, stops);
            return command.run();
        };
    });
}

}  // namespace memokit::memoscan
