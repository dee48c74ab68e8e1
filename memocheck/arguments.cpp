#include "memocheck/arguments.h"

#include "core/shell_quoting.h"

namespace memokit::memocheck {

const char* const USAGE = "usage: memocheck TABLE.DBF [--memo FILE] [--json]\n";

const char* const HELP =
    "usage: memocheck TABLE.DBF [--memo FILE] [--json]\n"
    "\n"
    "Checks a dBase III Plus table's memo pointers against its memo file (.DBT)\n"
    "and reads both files only. Reports pointers that are not block numbers, lie\n"
    "beyond the memo file or on its header, memos that are shared, overlap or have\n"
    "no end, a next free block that is too low, a record count the file does not\n"
    "hold, the blocks no memo uses with the old text in them, and a shift of the\n"
    "memos against their pointers with the memoshift command that repairs it.\n"
    "\n"
    "  --memo FILE    the memo file (default: the table's name with .DBT, in any case)\n"
    "  --json         the report as one JSON document\n"
    "  -h, --help     this text\n"
    "  -V, --version  the version\n"
    "\n"
    "Exit status: 0 no problem, 1 problems found, 2 a usage error or a file of\n"
    "another kind, otherwise the failure code of a file fault (53 file not found).\n"
    "\n"
    "See memocheck(1) for the details.\n";

ParsedArguments parseArguments(const std::vector<std::string>& words) {
    Arguments arguments;
    bool haveTable = false;
    bool optionsEnd = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (!optionsEnd && word.size() > 1 && word[0] == '-') {
            if (word == "--") {
                optionsEnd = true;
            } else if (word == "--help" || word == "-h") {
                arguments.help = true;
            } else if (word == "--version" || word == "-V") {
                arguments.version = true;
            } else if (word == "--json") {
                arguments.json = true;
            } else if (word == "--memo" || word.rfind("--memo=", 0) == 0) {
                std::string value;
                if (word == "--memo") {
                    if (i + 1 == words.size()) return {std::nullopt, "--memo needs a file name"};
                    value = words[++i];
                } else {
                    value = word.substr(7);
                }
                if (value.empty()) return {std::nullopt, "--memo needs a file name"};
                if (arguments.memo) return {std::nullopt, "--memo is given twice"};
                arguments.memo = value;
            } else {
                return {std::nullopt, "unknown option " + shellEscaped(word)};
            }
            continue;
        }
        if (haveTable) return {std::nullopt, "one table only: " + shellEscaped(word) + " is one too many"};
        if (word.empty()) return {std::nullopt, "the table's name is empty"};
        arguments.table = word;
        haveTable = true;
    }
    if (!haveTable && !arguments.help && !arguments.version) return {std::nullopt, "no table given"};
    return {arguments, {}};
}

std::string memoNameFor(const std::string& table) {
    const std::size_t slash = table.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = table.rfind('.');
    // A leading dot ("./", ".hidden") is no extension.
    if (dot == std::string::npos || dot <= start) return table + ".DBT";
    return table.substr(0, dot) + ".DBT";
}

}  // namespace memokit::memocheck
