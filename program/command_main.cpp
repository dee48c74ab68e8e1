#include "program/command_main.h"

#include <unistd.h>

#include <cstdio>
#include <new>
#include <optional>
#include <system_error>

#include "core/failure.h"
#include "core/failure_text.h"
#include "core/posix_io.h"
#include "core/shell_quoting.h"
#include "files/errno_codes.h"
#include "program/command_files.h"
#include "program/output_stream.h"

namespace memokit {

namespace {
// Nothing was done: the set-up of the signals or of their watcher failed.
constexpr int START_REFUSED = 1;

// The text of --help or --version on standard output; a write that fails is
// told and ends the program with its code, as any failure of standard
// output does.
int writeText(const CommandProgram& program, const std::string& text) {
    const IoResult written = writeFully(STDOUT_FILENO, text.data(), text.size(), -1);
    if (written.done == text.size()) return 0;
    const int code = written.error != 0 ? failureCodeForErrno(written.error, FileRequest::Write) : FAIL_DISK_FULL;
    writeError(commandFailureLine(program.name, "standard output", code));
    return code;
}
}  // namespace

void writeError(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

bool hasOption(const CommandLine& line, std::string_view name) {
    for (const GivenOption& given : line.options) {
        if (given.name == name) return true;
    }
    return false;
}

int runCommandLine(const CommandProgram& program, std::span<char* const> arguments,
                   const std::function<CommandWork(const CommandLine&)>& prepare) {
    CommandWork work;
    try {
        const CommandLine line = parseCommandLine(arguments, program.options);
        if (hasOption(line, "help")) return writeText(program, program.help);
        if (hasOption(line, "version")) {
            return writeText(program, std::string(program.name) + " (memokit) " + MEMOKIT_VERSION + "\n");
        }
        work = prepare(line);
    } catch (const UsageError& error) {
        reportUsageError(program.name, error.message);
        return USAGE_ERROR;
    } catch (const FailureStop& failure) {
        // A number beyond its range: the stop names the argument.
        writeError(commandFailureLine(program.name, failure.file, failure.code));
        return failure.code;
    }

    std::optional<StopSignals> stops;
    try {
        stops.emplace();
    } catch (const FailureStop&) {
        writeError(std::string(program.name) + ": cannot start: the signal set-up failed");
        return START_REFUSED;
    } catch (const std::system_error& error) {
        writeError(std::string(program.name) + ": cannot start: " + error.what());
        return START_REFUSED;
    }
    try {
        try {
            const int status = work(*stops);
            // A stop that came after the work's last boundary: the work is
            // done, but the program still ends by the signal, as a shell
            // that sent it expects (a script loop stops).
            if (const int late = stops->settle()) StopSignals::dieBy(late);
            return status;
        } catch (const SignalStop& stop) {
            // Unwound: temporary files are gone, the bar is erased.
            StopSignals::dieBy(stop.signal);
        }
    } catch (const Refusal& refusal) {
        writeError(std::string(program.name) + ": " + refusal.message);
        return USAGE_ERROR;
    } catch (const OutputFailure& failure) {
        writeError(commandFailureLine(program.name, "standard output", failure.code));
        return failure.code;
    } catch (const FailureStop& failure) {
        writeError(commandFailureLine(program.name, failure.file.empty() ? "" : shellEscaped(failure.file),
                                      failure.code, failureReasonFor(failure.code, failure.file)));
        return failure.code;
    } catch (const std::bad_alloc&) {
        writeError(commandFailureLine(program.name, "", FAIL_OUT_OF_MEMORY));
        return FAIL_OUT_OF_MEMORY;
    }
}

}  // namespace memokit
