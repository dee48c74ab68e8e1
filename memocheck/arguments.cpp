/*
 * Turns the parsed command line into checked settings, and derives a memo file's name from a
 * table's name. The first rule broken ends the reading with a UsageError, so a caller that gets an
 * Arguments back holds one non-empty table name and, where given, non-empty memo and repair names.
 * Nothing here opens a file. When no memo was named the field stays unset, and the default name
 * has to be asked for separately.
 */
#include "memocheck/arguments.h"

#include "core/shell_quoting.h"
#include "files/channel_name.h"

namespace memokit::memocheck {

const char* const HELP =
    "usage: memocheck TABLE.DBF [--memo FILE] [--json] [--repair OUT]\n"
    "\n"
    "Checks a dBase III Plus table's memo pointers against its memo file (.DBT)\n"
    "and reads both files only. Reports pointers that are not block numbers, lie\n"
    "beyond the memo file or on its header, memos that are shared, overlap or have\n"
    "no end, a next free block that is too low, a record count the file does not\n"
    "hold, the blocks no memo uses with the old text in them, and every shift of\n"
    "the memos against their pointers (blocks lost or inserted) with the memoshift\n"
    "commands that repair them, tried on the file before they are offered.\n"
    "\n"
    "  --memo FILE    the memo file (default: the table's name with .DBT, in any case)\n"
    "  --json         the report as one JSON document\n"
    "  --repair OUT   run the repairs through memoshift's block copy into OUT (the\n"
    "                 table and the memo file are never written), then check OUT\n"
    "  -h, --help     this text\n"
    "  -V, --version  the version\n"
    "\n"
    "Exit status: 0 no problem (with --repair: in OUT), 1 problems found, 2 a usage\n"
    "error or a file of another kind, otherwise the failure code of a file fault\n"
    "(53 file not found).\n"
    "\n"
    "See memocheck(1) for the details.\n";

Arguments readArguments(const CommandLine& line) {
    Arguments arguments;
    // Options are taken in the order given, before the operands are looked at, so a bad option is
    // reported ahead of a missing table. Help and version match no case here and leave the result
    // unchanged.
    for (const GivenOption& given : line.options) {
        if (given.name == "memo") {
            if (given.value.empty()) throw UsageError{"option '" + given.spelling + "' needs a file name"};
            if (arguments.memo) throw UsageError{"option '" + given.spelling + "' is given twice"};
            arguments.memo = given.value;
        } else if (given.name == "json") {
            // Given twice it says the same thing, so a repeat is accepted, unlike a second file
            // name.
            arguments.json = true;
        } else if (given.name == "repair") {
            if (given.value.empty()) throw UsageError{"option '" + given.spelling + "' needs a file name"};
            if (arguments.repair) throw UsageError{"option '" + given.spelling + "' is given twice"};
            arguments.repair = given.value;
        }
    }
    if (line.operands.empty()) throw UsageError{"no table given"};
    if (line.operands.size() > 1) throw UsageError{"one table only, not also " + shellEscapedAlways(line.operands[1])};
    arguments.table = line.operands.front();
    if (arguments.table.empty()) throw UsageError{"the table's name is empty"};
    constexpr std::string_view FILES = "a table or a memo file, which are read at offsets";
    refuseStandardInput(arguments.table, FILES);
    // A name derived from the table's ends in .DBT and so can't be a bare "-"; only one that was
    // typed needs the check.
    if (arguments.memo) refuseStandardInput(*arguments.memo, FILES);
    // A longer name would be cut to this length, as the other programs' names
    // are, and another file written than the one named.
    if (arguments.repair && arguments.repair->size() > MAX_NAME_LENGTH) {
        throw UsageError{"the repair's output name is longer than 255 bytes"};
    }
    // An unset optional compares unequal to any string, so this is false without --repair.
    if (arguments.repair == "-") {
        throw UsageError{"'-' (standard output) cannot be the repair's output, which is read back to be checked; ./- "
                         "names a file called -"};
    }
    return arguments;
}

std::string memoNameFor(const std::string& table) {
    // The slash bounds the search to the last component: in "data.v1/CUST" the last dot is at 4,
    // before the component's start at 8, so .DBT is appended and the directory's name stays whole.
    const std::size_t slash = table.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = table.rfind('.');
    // A leading dot ("./", ".hidden") is no extension.
    if (dot == std::string::npos || dot <= start) return table + ".DBT";
    // Drops the last dot and what follows it: "CUST.OLD.DBF" gives "CUST.OLD.DBT", and "CUST."
    // gives "CUST.DBT".
    return table.substr(0, dot) + ".DBT";
}

}  // namespace memokit::memocheck
