/*
 * Turns a finished CheckResult into a text report for a person or one JSON document, building each
 * as a string and returning it without printing or keeping state. Both walk the result in nearly
 * the same order and take field names from ReportNames. Both get their repair commands from
 * repairCommands, so the text and the JSON list the same chain of steps. Names and raw bytes from
 * the checked table pass through an escaping helper first: shell escaping or hex for the text,
 * jsonString for the JSON. The JSON is put together by hand from finished pieces, so each helper
 * must return a complete value and the caller decides where commas go.
 */
#include "memocheck/check_report.h"

#include <cstdio>

#include "core/shell_quoting.h"
#include "program/count_words.h"

namespace memokit::memocheck {

namespace {

// An index past the end of the table gives "?" instead of reading outside the vector, so a problem
// with an odd field number can still be reported.
std::string fieldName(const ReportNames& names, uint16_t field) {
    if (field < names.memoFields.size()) return names.memoFields[field];
    return "?";
}

// The field's name from the table as the text report shows it.
std::string shownFieldName(const ReportNames& names, uint16_t field) { return shellEscaped(fieldName(names, field)); }

// The field's bytes as they can be shown on one line: printable ones as
// themselves, every other one as \xNN.
std::string shownBytes(std::string_view bytes) {
    // The quote and the backslash are escaped along with the unprintable bytes, so the closing
    // quote is unmistakable and a shown \x always starts an escape. The bytes 41 22 00 come out as
    // "A\x22\x00".
    std::string shown = "\"";
    for (char c : bytes) {
        // Where char is signed, a byte such as E9 is negative. Without the cast it would fail the
        // range test in the same way, but would then print as FFFFFFE9 instead of two digits.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 32 && byte <= 126 && c != '"' && c != '\\') {
            shown += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        }
    }
    return shown + "\"";
}

// Both ends belong to the range: 7 and 7 give "block 7", 7 and 9 give "blocks 7 to 9", which are
// three blocks.
std::string blockRange(uint64_t from, uint64_t to) {
    return from == to ? "block " + std::to_string(from)
                      : "blocks " + std::to_string(from) + " to " + std::to_string(to);
}

// Works in two passes over the kind. Problems of the table or memo file as a whole return from the
// first switch, and the rest fall through its default to get the "record N FIELD: " prefix. A new
// kind belongs in just one of the two switches; in neither, it prints the bare prefix.
std::string problemLine(const Problem& problem, const CheckResult& result, const ReportNames& names) {
    using Kind = Problem::Kind;
    const std::string block = "block " + std::to_string(problem.block);
    switch (problem.kind) {
        // The meaning of problem.extra changes with the kind: here it is the number of records
        // held, elsewhere a block number, a block count or a memo count. Each case must read it as
        // the check filled it in for that kind.
        case Kind::ShortRecordCount:
            return "table: the header counts " + countWords(result.recordsInHeader, "record", "records") +
                   ", the file holds " + std::to_string(problem.extra);
        case Kind::NextFreeTooLow:
            return "memo header: next free " + block + " is not above block " + std::to_string(problem.extra) +
                   ", where the highest memo in use ends";
        case Kind::NextFreeBeyondFile:
            // The next free block number doubles as a count, since blocks are numbered from 0:
            // next free block 50 means blocks 0 to 49, so 50 blocks in use.
            return "memo header: next free " + block + ": " + countWords(problem.block, "block", "blocks") +
                   " in use, the file holds " + std::to_string(problem.extra);
        case Kind::LostTail:
            return "memo file: its end is lost: " + countWords(static_cast<uint64_t>(problem.extra), "memo", "memos") +
                   " from " + block + " on lie beyond " +
                   (result.memoBlocks == 0 ? std::string("the memo file, which has no blocks")
                                           : "its last block, " + std::to_string(result.memoBlocks - 1));
        default: break;
    }
    std::string line = "record " + std::to_string(problem.record) + " " + shownFieldName(names, problem.field);
    if (problem.deleted) line += " (deleted)";
    line += ": ";
    switch (problem.kind) {
        case Kind::NotABlockNumber: return line + "not a block number: " + shownBytes(problem.text);
        case Kind::ZeroBlock: return line + block + ": its memo is a zero block (lost)";
        case Kind::NotAMemoStart: return line + block + " is not the start of a memo: no memo ends before it";
        case Kind::BrokenMemo:
            return line + "the memo from " + block + " runs into a zero or garbage block, block " +
                   std::to_string(problem.extra) + ", before its end";
        case Kind::BeyondFile:
            // A negative extra marks a memo file with no blocks. Any other value, 0 included, is
            // the number of its last block.
            return line + block + " lies beyond the memo file" +
                   (problem.extra < 0 ? ", which has no blocks"
                                      : ", whose last block is " + std::to_string(problem.extra));
        case Kind::Shared:
            return line + block + " is also the memo of record " + std::to_string(problem.otherRecord) + " " +
                   shownFieldName(names, problem.otherField);
        case Kind::Overlap:
            return line + block + " lies inside the memo of record " + std::to_string(problem.otherRecord) + " " +
                   shownFieldName(names, problem.otherField) + " (up to block " + std::to_string(problem.extra) + ")";
        case Kind::NoEnd: return line + "the memo from " + block + " has no end before the file's end";
        case Kind::Misalignment:
            return line + block + " is shifted: its memo lies at block " + std::to_string(problem.extra);
        default: return line;
    }
}

// Only the name is quoted here. The value goes in as it stands, so it must already be valid JSON:
// a number, null, a list, an object or the result of jsonString. Pass false for comma on the last
// member of an object, as JSON allows no trailing comma.
void jsonField(std::string& out, std::string_view name, const std::string& value, bool comma = true) {
    out += jsonString(name);
    out += ": ";
    out += value;
    if (comma) out += ", ";
}

// The two overloads keep signed and unsigned 64-bit values exact. A 32-bit argument would fit both
// equally well and not compile, which is why callers widen record numbers with uint64_t{...}.
std::string number(uint64_t value) { return std::to_string(value); }
std::string number(int64_t value) { return std::to_string(value); }

// Writes the members that every kind has, in the same order, then those of the kind in question.
// Values that do not apply are null, so a reader can rely on the common keys being there.
std::string problemJson(const Problem& problem, const ReportNames& names) {
    using Kind = Problem::Kind;
    // Problems of a whole file carry NO_RECORD. Their field index then means nothing, so record
    // and field become null together.
    const bool ofRecord = problem.record != NO_RECORD;
    std::string out = "{";
    jsonField(out, "kind", jsonString(problemKindName(problem.kind)));
    jsonField(out, "record", ofRecord ? number(uint64_t{problem.record}) : "null");
    jsonField(out, "field", ofRecord ? jsonString(fieldName(names, problem.field)) : "null");
    // In these two kinds there is no block to name: one is about the table's record count, the
    // other about a pointer whose text is not a number.
    const bool hasBlock = problem.kind != Kind::NotABlockNumber && problem.kind != Kind::ShortRecordCount;
    jsonField(out, "block", hasBlock ? number(problem.block) : "null");
    // Written without a comma because some kinds add nothing more. Each case below that does add
    // members therefore starts with its own ", ".
    jsonField(out, "deleted", problem.deleted ? "true" : "false", false);
    switch (problem.kind) {
        case Kind::ShortRecordCount:
            out += ", ";
            jsonField(out, "records_held", number(problem.extra), false);
            break;
        case Kind::NextFreeTooLow:
            out += ", ";
            jsonField(out, "highest_end", number(problem.extra), false);
            break;
        case Kind::NotABlockNumber:
            out += ", ";
            jsonField(out, "text", jsonString(problem.text), false);
            break;
        case Kind::BeyondFile:
            out += ", ";
            // Unlike the text report, which puts a negative value into words, the JSON passes it
            // on as a number, so a negative last_block stands for a memo file without blocks.
            jsonField(out, "last_block", number(problem.extra), false);
            break;
        // The two kinds share their members except for other_end, which only an overlap has. The
        // comma after other_field depends on the kind for that reason.
        case Kind::Shared:
        case Kind::Overlap:
            out += ", ";
            jsonField(out, "other_record", number(uint64_t{problem.otherRecord}));
            jsonField(out, "other_field", jsonString(fieldName(names, problem.otherField)),
                      problem.kind == Kind::Overlap);
            if (problem.kind == Kind::Overlap) jsonField(out, "other_end", number(problem.extra), false);
            break;
        case Kind::Misalignment:
            out += ", ";
            jsonField(out, "memo_at", number(problem.extra), false);
            break;
        case Kind::NextFreeBeyondFile:
            out += ", ";
            jsonField(out, "file_blocks", number(problem.extra), false);
            break;
        case Kind::LostTail:
            out += ", ";
            jsonField(out, "memos", number(problem.extra), false);
            break;
        case Kind::BrokenMemo:
            out += ", ";
            jsonField(out, "broken_at", number(problem.extra), false);
            break;
        case Kind::ZeroBlock:
        case Kind::NotAMemoStart:
        case Kind::NoEnd: break;
    }
    return out + "}";
}

}  // namespace

// These strings are the values of "kind" in the JSON, so changing one changes the output format
// for whoever reads it. They are literals, so the returned view stays valid for the whole run.
std::string_view problemKindName(Problem::Kind kind) {
    using Kind = Problem::Kind;
    switch (kind) {
        case Kind::ShortRecordCount: return "short_record_count";
        case Kind::NextFreeTooLow: return "next_free_too_low";
        case Kind::NotABlockNumber: return "not_a_block_number";
        case Kind::NextFreeBeyondFile: return "next_free_beyond_file";
        case Kind::LostTail: return "lost_tail";
        case Kind::ZeroBlock: return "zero_block";
        case Kind::NotAMemoStart: return "not_a_memo_start";
        case Kind::BrokenMemo: return "broken_memo";
        case Kind::BeyondFile: return "beyond_file";
        case Kind::Shared: return "shared";
        case Kind::Overlap: return "overlap";
        case Kind::NoEnd: return "no_end";
        case Kind::Misalignment: return "misalignment";
    }
    // Reached only for a value that is none of the listed enumerators. The switch has no default,
    // so that a compiler which warns of unhandled enumerators can point to a new kind.
    return "problem";
}

// Meant for names that a program will parse as operands. Where the reports only mention a name,
// they call shellEscaped directly, since a leading '-' does no harm there.
std::string shellQuoted(std::string_view word) {
    // A name that starts with '-' would be taken for an option where the
    // command is pasted: "./" in front keeps it the same file.
    if (word.starts_with('-')) return shellEscaped("./" + std::string(word));
    return shellEscaped(word);
}

std::string jsonString(std::string_view bytes) {
    std::string out = "\"";
    // Every value passed in is at most 0x2029, so four hex digits are enough and the six
    // characters with their terminator fit the buffer. A code point above 0xffff would need a
    // surrogate pair and must not come here.
    auto escape = [&out](unsigned value) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", value);
        out += escaped;
    };
    // Goes on by whole UTF-8 sequences, not by bytes, so the tests below see code points. Each
    // round moves on by at least one byte, which is what ends the loop.
    for (std::size_t at = 0; at < bytes.size();) {
        char32_t codePoint = 0;
        const std::size_t length = utf8SequenceAt(bytes, at, codePoint);
        if (length == 0) {
            // No UTF-8: the byte as the Latin-1 character of its value.
            escape(static_cast<unsigned char>(bytes[at]));
            at += 1;
            continue;
        }
        if (codePoint == '"' || codePoint == '\\') {
            out += '\\';
            out += static_cast<char>(codePoint);
        } else if (codePoint < 0x20 || (codePoint >= 0x7f && codePoint <= 0x9f) || codePoint == 0x2028 ||
                   codePoint == 0x2029) {
            escape(static_cast<unsigned>(codePoint));  // controls, and the line breaks JavaScript takes as such
        } else {
            // The original bytes of the sequence are copied, so characters of any length, those
            // above 0xffff included, need no escape.
            out.append(bytes.substr(at, length));
        }
        at += length;
    }
    return out + "\"";
}

// An insertion of 2 blocks after block 17 gives "memoshift OLD.DBT --insert 2 --after 17". With an
// empty output the -o option is left out altogether and memoshift picks its own output name.
std::string repairCommand(const Edit& edit, std::string_view memo, std::string_view output) {
    std::string command = "memoshift " + shellQuoted(memo) + (edit.insert ? " --insert " : " --delete ") +
                          std::to_string(edit.count) + " --after " + std::to_string(edit.after);
    if (!output.empty()) command += " -o " + shellQuoted(output);
    return command;
}

// Steps count from 1: the first intermediate file is NEWMEMO-1.DBT.
std::string stepOutput(std::size_t step) { return "NEWMEMO-" + std::to_string(step) + ".DBT"; }

std::vector<std::string> repairCommands(const std::vector<Edit>& repairs, std::string_view memo) {
    std::vector<std::string> commands;
    for (std::size_t i = 0; i < repairs.size(); ++i) {
        // Command i reads what command i - 1 wrote, so the numbers must match: three repairs go
        // from the memo to NEWMEMO-1, from that to NEWMEMO-2, and the last reads NEWMEMO-2 and has
        // no -o. A single repair reads the memo itself and gets no -o either. The commands work
        // only when run in this order.
        const std::string source = i == 0 ? std::string(memo) : stepOutput(i);
        commands.push_back(repairCommand(repairs[i], source, i + 1 < repairs.size() ? stepOutput(i + 1) : ""));
    }
    return commands;
}

namespace {

// " 5" or "s 1, 2", to follow "record": the records, the first 20 of them
// shown.
std::string recordList(const std::vector<uint32_t>& records) {
    constexpr std::size_t SHOWN = 20;
    std::string out = records.size() == 1 ? " " : "s ";
    for (std::size_t i = 0; i < records.size() && i < SHOWN; ++i)
        out += (i > 0 ? ", " : "") + std::to_string(records[i]);
    // With 23 records, the first 20 are listed and " and 3 more" follows, which keeps a line
    // readable when a shift touches a large part of the table.
    if (records.size() > SHOWN) out += " and " + std::to_string(records.size() - SHOWN) + " more";
    return out;
}

// Lists every record, with no limit like the one in recordList, since a program reading the JSON
// needs them all.
std::string recordsJson(const std::vector<uint32_t>& records) {
    std::string out = "[";
    for (std::size_t i = 0; i < records.size(); ++i)
        out += (i > 0 ? ", " : "") + std::to_string(records[i]);
    return out + "]";
}

// Blocks too many or missing: a count and the records in doubt, or null.
template <typename Counted>
void countedBlocksJson(std::string& out, std::string_view name, const std::optional<Counted>& counted) {
    // The key is written even when there is nothing to tell, so the document has the same keys for
    // each table.
    if (!counted) {
        jsonField(out, name, "null");
        return;
    }
    std::string value = "{";
    jsonField(value, "count", number(counted->count));
    jsonField(value, "records_in_doubt", recordsJson(counted->recordsInDoubt), false);
    jsonField(out, name, value + "}");
}

// Prints the command that shows the blocks around an uncertain place, so that a person can decide
// by looking at the text in them.
std::string memoscanCommand(const Shift& shift, std::string_view memo) {
    return "memoscan " + shellQuoted(memo) + " --from " + std::to_string(shift.showFrom) + " --to " +
           std::to_string(shift.showTo);
}

// Builds one paragraph for a shift: the first line says where the pointers and memos part and by
// how much, and the indented lines below give the place of the damage, the repair and the records
// that may suffer.
std::string shiftText(const Shift& shift, const ReportNames& names) {
    const std::string blocks = countWords(static_cast<uint64_t>(shift.count()), "block", "blocks");
    std::string out = "shift: from block " + std::to_string(shift.fromBlock) + " (record " +
                      std::to_string(shift.record) + " " + shownFieldName(names, shift.field) + ") on, " + blocks +
                      (shift.insert() ? " lost" : " too many");
    // The shift's own size and the total offset of the memos after it can differ when several
    // shifts follow each other. The total is told only then: with shift 1 and stretchShift 3 the
    // note reads "(in all the memos lie 3 blocks below their pointers)".
    if (shift.stretchShift != shift.shift) {
        // countWords is given an unsigned count, so the sign is taken off first and comes back as
        // the word "below" or "above".
        const auto all = static_cast<uint64_t>(shift.stretchShift < 0 ? -shift.stretchShift : shift.stretchShift);
        out += shift.stretchShift == 0 ? " (the memos lie at their pointers again)"
                                       : " (in all the memos lie " + countWords(all, "block", "blocks") +
                                             (shift.stretchShift > 0 ? " below" : " above") + " their pointers)";
    }
    out += "\n  the damage lies after a block from " + std::to_string(shift.afterLow) + " to " +
           std::to_string(shift.afterHigh);
    // Continues the line about the damage after a semicolon, which is why the line break is added
    // only after this block.
    if (shift.repair) {
        out += "; the repair " + std::string(shift.insert() ? "inserts " : "leaves out ") + blocks + " after block " +
               std::to_string(shift.repair->after);
    }
    out += "\n";
    if (shift.uncertain) {
        out += "  uncertain: other places fit as well; after the repair the memo of record" +
               recordList(shift.recordsInDoubt) +
               " may be a neighbour's; the blocks: " + memoscanCommand(shift, names.memo) + "\n";
    }
    // With uncertain set, the sentence above has already listed these records. Without a repair
    // they are listed further down, in words that do not speak of a time after the repair.
    if (!shift.uncertain && shift.repair && !shift.recordsInDoubt.empty()) {
        out += "  in doubt: after the repair the memo of record" + recordList(shift.recordsInDoubt) +
               " may be a neighbour's or none\n";
    }
    if (!shift.recordsLost.empty()) {
        out += "  lost: the memo of record" + recordList(shift.recordsLost) + " lay in the lost blocks\n";
    }
    // A shift without a repair carries the reason in noRepair, which is printed here and given as
    // "no_repair" in the JSON.
    if (!shift.repair) {
        out += "  no safe repair is known: " + shift.noRepair + "\n";
        if (!shift.recordsInDoubt.empty()) {
            out +=
                "  in doubt: the memo of record" + recordList(shift.recordsInDoubt) + " may be a neighbour's or none\n";
        }
    }
    return out;
}

// The command is optional: with a null pointer the key is left out, not set to null, and the comma
// after count goes with it.
std::string editJson(const Edit& edit, const std::string* command) {
    std::string out = "{";
    jsonField(out, "mode", edit.insert ? "\"insert\"" : "\"delete\"");
    jsonField(out, "after", number(edit.after));
    jsonField(out, "count", number(edit.count), command != nullptr);
    if (command) jsonField(out, "command", jsonString(*command), false);
    return out + "}";
}

// The command is only handed on to the repair object inside, and has no effect when the shift has
// no repair.
std::string shiftJson(const Shift& shift, const ReportNames& names, const std::string* command) {
    std::string out = "{";
    jsonField(out, "from_block", number(shift.fromBlock));
    jsonField(out, "shift", std::to_string(shift.shift));
    jsonField(out, "stretch_shift", std::to_string(shift.stretchShift));
    jsonField(out, "record", number(uint64_t{shift.record}));
    jsonField(out, "field", jsonString(fieldName(names, shift.field)));
    jsonField(out, "after_range", "[" + number(shift.afterLow) + ", " + number(shift.afterHigh) + "]");
    jsonField(out, "uncertain", shift.uncertain ? "true" : "false");
    jsonField(out, "records_in_doubt", recordsJson(shift.recordsInDoubt));
    jsonField(out, "records_lost", recordsJson(shift.recordsLost));
    // The range is given only for an uncertain shift, the same condition under which the text
    // report prints the memoscan command.
    jsonField(out, "show_blocks",
              shift.uncertain ? "[" + number(shift.showFrom) + ", " + number(shift.showTo) + "]" : "null");
    // Exactly one of "repair" and "no_repair" is not null, so a reader can test either of them.
    jsonField(out, "repair", shift.repair ? editJson(*shift.repair, command) : "null");
    jsonField(out, "no_repair", shift.repair ? "null" : jsonString(shift.noRepair), false);
    return out + "}";
}

// A list of JSON values, one per line.
std::string jsonList(const std::vector<std::string>& items) {
    // Without this case an empty list would be spread over two lines. The items themselves must be
    // finished JSON values, as they are joined unchanged.
    if (items.empty()) return "[]";
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i > 0 ? ",\n  " : "\n  ") + items[i];
    return out + "\n ]";
}

}  // namespace

// Only the summary line is always there; each later section appears when it has something to tell.
// The repair commands come last, so they can be copied from the end of the output.
std::string textReport(const CheckResult& result, const ReportNames& names) {
    std::string out = shellEscaped(names.table) + ": " + countWords(result.recordsChecked, "record", "records");
    if (result.deletedRecords > 0) out += " (" + std::to_string(result.deletedRecords) + " deleted)";
    out += ", " + countWords(result.memos, "memo", "memos");
    if (result.emptyFields > 0) out += ", " + countWords(result.emptyFields, "empty memo field", "empty memo fields");
    out += ", " + countWords(result.problems.size(), "problem", "problems") + ", " +
           countWords(result.unreferencedBlocks, "unreferenced block", "unreferenced blocks") + " with " +
           countWords(result.unreferencedTextBytes, "printable byte", "printable bytes") + "\n";
    for (const Problem& problem : result.problems)
        out += problemLine(problem, result, names) + "\n";
    for (const UnreferencedRange& range : result.unreferenced) {
        out += "unreferenced " + blockRange(range.from, range.to) + ": " +
               countWords(range.textBytes, "printable byte", "printable bytes") + " of old text\n";
    }
    // Unless the first line said it already: every unreferenced block empty.
    if (result.unreferencedEmptyBlocks > 0 && result.unreferencedEmptyBlocks < result.unreferencedBlocks) {
        out += countWords(result.unreferencedEmptyBlocks, "unreferenced block", "unreferenced blocks") +
               " without printable bytes\n";
    }
    if (const auto& tail = result.lostTail) {
        // The tail's fileBlocks is a count, so its last block is one less: 40 blocks end at block
        // 39.
        out += "lost tail: the memo of record" + recordList(tail->records) + " lay beyond block " +
               std::to_string(tail->fileBlocks - 1) + ", where the file now ends; no shift brings them back\n";
        if (!tail->recordsInDoubt.empty()) {
            out += "  in doubt: were blocks lost before them instead, the memo of record" +
                   recordList(tail->recordsInDoubt) + " may be a neighbour's or none\n";
        }
    }
    if (const auto& extra = result.extraBlocks) {
        out += "blocks too many: the file holds " + countWords(extra->count, "block", "blocks") +
               " more than its header tells, and no shift explains them; in doubt: the memo of record" +
               recordList(extra->recordsInDoubt) + " may read blocks that came in\n";
    }
    if (const auto& missing = result.missingBlocks) {
        out += "blocks missing: the header counts " + countWords(missing->count, "block", "blocks") +
               " beyond the file, and no pointer lies there; in doubt: were they lost among the last memos, the "
               "memo of record" + recordList(missing->recordsInDoubt) + " may be a neighbour's or none\n";
    }
    if (!result.misfitsInDoubt.empty()) {
        out += "in doubt: no shift explains the memos not found at their pointers; the memo of record" +
               recordList(result.misfitsInDoubt) + " may be a neighbour's or none\n";
    }
    for (const MemoInDoubt& copy : result.copiedMemos) {
        // Here otherBlock is the block whose bytes were found again, in the memo of otherRecord,
        // and block is where this record's pointer leads.
        out += "doubled block: record " + std::to_string(copy.record) + " " + shownFieldName(names, copy.field) +
               (copy.deleted ? " (deleted)" : "") + ": block " + std::to_string(copy.block) +
               " holds the bytes of block " + std::to_string(copy.otherBlock) + ", the memo of record " +
               std::to_string(copy.otherRecord) + " " + shownFieldName(names, copy.otherField) +
               "; in doubt: its memo may be that copy, not its own\n";
    }
    for (const MemoInDoubt& rest : result.brokenMemoRests) {
        // The same structure as for doubled blocks, but otherBlock now means the first of the junk
        // blocks and not a block of the other memo's text. The JSON calls it "junk_from" for that
        // reason.
        out += "behind junk: record " + std::to_string(rest.record) + " " + shownFieldName(names, rest.field) +
               (rest.deleted ? " (deleted)" : "") + ": block " + std::to_string(rest.block) +
               " lies right behind the zero or garbage blocks from block " + std::to_string(rest.otherBlock) +
               " that break the memo of record " + std::to_string(rest.otherRecord) + " " +
               shownFieldName(names, rest.otherField) + "; in doubt: its memo may be the rest of that one\n";
    }
    for (const Shift& shift : result.shifts)
        out += shiftText(shift, names);
    // Taken from result.repairs, the edits in the order to run them, and not from the repairs kept
    // in the single shifts, which only say where each one belongs.
    const std::vector<std::string> commands = repairCommands(result.repairs, names.memo);
    for (const std::string& command : commands)
        out += "repair: " + command + "\n";
    // The check has to name the file that the last command writes, and that command has no -o. If
    // repairCommands gave its last step an output name, this line would have to follow.
    if (!commands.empty()) {
        out += "  then check the repaired copy: memocheck " + shellQuoted(names.table) + " --memo NEWMEMO.DBT\n";
    }
    return out;
}

// Writes its keys in a fixed order, with null or an empty list for whatever was not found. The
// repaired argument is pasted in unquoted, so the caller must pass a complete JSON value. A key
// added here belongs in noMemoFieldsJson too.
std::string jsonReport(const CheckResult& result, const ReportNames& names, const std::string& repaired) {
    std::string out = "{";
    jsonField(out, "table", jsonString(names.table));
    jsonField(out, "memo", jsonString(names.memo));
    jsonField(out, "records", number(result.recordsChecked));
    jsonField(out, "records_in_header", number(result.recordsInHeader));
    jsonField(out, "deleted_records", number(result.deletedRecords));
    std::string fields = "[";
    for (std::size_t i = 0; i < names.memoFields.size(); ++i) {
        if (i > 0) fields += ", ";
        // The order is that of the memo field index, and a name is quoted as JSON without shell
        // escaping, so a reader gets the table's own spelling.
        fields += jsonString(names.memoFields[i]);
    }
    jsonField(out, "memo_fields", fields + "]");
    jsonField(out, "memos", number(result.memos));
    jsonField(out, "empty_memo_fields", number(result.emptyFields));
    jsonField(out, "memo_blocks", number(result.memoBlocks));
    jsonField(out, "next_free_block", result.nextFree ? number(uint64_t{*result.nextFree}) : "null");
    std::vector<std::string> items;
    for (const Problem& problem : result.problems)
        items.push_back(problemJson(problem, names));
    // Starts a new line before each larger member. As jsonField has just left ", " at the end,
    // this makes a comma, a blank and a line break, which the loop at the end tidies up.
    out += "\n ";
    jsonField(out, "problems", jsonList(items));
    // The same vector serves several lists in turn, so it has to be emptied before each one or the
    // earlier items would be written again.
    items.clear();
    for (const UnreferencedRange& range : result.unreferenced) {
        items.push_back("{\"from\": " + number(range.from) + ", \"to\": " + number(range.to) +
                        ", \"text_bytes\": " + number(range.textBytes) + "}");
    }
    out += "\n ";
    jsonField(out, "unreferenced", jsonList(items));
    out += "\n ";
    jsonField(out, "unreferenced_blocks", number(result.unreferencedBlocks));
    jsonField(out, "unreferenced_text_bytes", number(result.unreferencedTextBytes));
    jsonField(out, "unreferenced_empty_blocks", number(result.unreferencedEmptyBlocks));
    out += "\n ";
    if (const auto& tail = result.lostTail) {
        std::string value = "{";
        jsonField(value, "from_block", number(tail->fromBlock));
        jsonField(value, "memos", number(tail->memos));
        jsonField(value, "file_blocks", number(tail->fileBlocks));
        jsonField(value, "records", recordsJson(tail->records));
        jsonField(value, "records_in_doubt", recordsJson(tail->recordsInDoubt), false);
        jsonField(out, "lost_tail", value + "}");
    } else {
        jsonField(out, "lost_tail", "null");
    }
    countedBlocksJson(out, "extra_blocks", result.extraBlocks);
    countedBlocksJson(out, "missing_blocks", result.missingBlocks);
    jsonField(out, "misfits_in_doubt", recordsJson(result.misfitsInDoubt));
    // A record whose memo may be another's: the other record, field and block under keys of their own.
    const auto pairList = [&](const std::vector<MemoInDoubt>& pairs, const char* recordKey, const char* fieldKey,
                              const char* blockKey) {
        // Both lists have the same shape, and the three key names passed in tell a reader what the
        // other record is: the source of a copy or the memo that broke off.
        std::vector<std::string> list;
        for (const MemoInDoubt& pair : pairs) {
            std::string value = "{";
            jsonField(value, "record", number(uint64_t{pair.record}));
            jsonField(value, "field", jsonString(fieldName(names, pair.field)));
            jsonField(value, "deleted", pair.deleted ? "true" : "false");
            jsonField(value, "block", number(pair.block));
            jsonField(value, recordKey, number(uint64_t{pair.otherRecord}));
            jsonField(value, fieldKey, jsonString(fieldName(names, pair.otherField)));
            jsonField(value, blockKey, number(pair.otherBlock), false);
            list.push_back(value + "}");
        }
        return jsonList(list);
    };
    out += "\n ";
    jsonField(out, "copied_memos", pairList(result.copiedMemos, "copy_of_record", "copy_of_field", "copy_of_block"));
    out += "\n ";
    jsonField(out, "broken_memo_rests",
              pairList(result.brokenMemoRests, "rest_of_record", "rest_of_field", "junk_from"));
    // No command goes with the repairs in this list. In a chain each command depends on the step
    // before it, so the commands stand under "repairs", where the order is plain.
    items.clear();
    for (const Shift& shift : result.shifts)
        items.push_back(shiftJson(shift, names, nullptr));
    out += "\n ";
    jsonField(out, "shifts", jsonList(items));
    const std::vector<std::string> commands = repairCommands(result.repairs, names.memo);
    items.clear();
    // repairCommands returns one command per repair in the same order, so one index serves both
    // vectors.
    for (std::size_t i = 0; i < result.repairs.size(); ++i)
        items.push_back(editJson(result.repairs[i], &commands[i]));
    out += "\n ";
    jsonField(out, "repairs", jsonList(items));
    out += "\n ";
    jsonField(out, "repaired", repaired);
    out += "\n ";
    if (!result.shifts.empty()) {
        // The first shift, as callers of the one-shift report read it: its
        // repair with the command that runs it on the memo file alone.
        const Shift& first = result.shifts.front();
        // This command is built for the memo file itself and without -o, as if the first shift
        // were the only one. It can differ from the first entry of "repairs", which writes
        // NEWMEMO-1.DBT when more steps follow. It is a named variable because shiftJson takes its
        // address.
        const std::string command = first.repair ? repairCommand(*first.repair, names.memo) : "";
        jsonField(out, "misalignment", shiftJson(first, names, first.repair ? &command : nullptr), false);
    } else {
        jsonField(out, "misalignment", "null", false);
    }
    // Lines end without the blank the field separator leaves.
    for (std::size_t at; (at = out.find(", \n")) != std::string::npos;)
        out.erase(at + 1, 1);
    return out + "}\n";
}

std::string noMemoFieldsText(const std::string& table, uint64_t records) {
    return shellEscaped(table) + ": " + countWords(records, "record", "records") +
           ", no memo fields: nothing to check\n";
}

// Has the same keys in the same order as jsonReport, so a reader can treat both documents alike;
// the two must be changed together. Everything about memos is 0, null or an empty list, and the
// whole document stands on one line.
std::string noMemoFieldsJson(const std::string& table, uint64_t records, uint64_t recordsInHeader) {
    std::string out = "{";
    jsonField(out, "table", jsonString(table));
    // Null, not an empty string, tells a reader that no memo file belongs to this table.
    jsonField(out, "memo", "null");
    jsonField(out, "records", number(records));
    jsonField(out, "records_in_header", number(recordsInHeader));
    jsonField(out, "deleted_records", "0");
    jsonField(out, "memo_fields", "[]");
    jsonField(out, "memos", "0");
    jsonField(out, "empty_memo_fields", "0");
    jsonField(out, "memo_blocks", "0");
    jsonField(out, "next_free_block", "null");
    jsonField(out, "problems", "[]");
    jsonField(out, "unreferenced", "[]");
    jsonField(out, "unreferenced_blocks", "0");
    jsonField(out, "unreferenced_text_bytes", "0");
    jsonField(out, "unreferenced_empty_blocks", "0");
    jsonField(out, "lost_tail", "null");
    jsonField(out, "extra_blocks", "null");
    jsonField(out, "missing_blocks", "null");
    jsonField(out, "misfits_in_doubt", "[]");
    jsonField(out, "copied_memos", "[]");
    jsonField(out, "broken_memo_rests", "[]");
    jsonField(out, "shifts", "[]");
    jsonField(out, "repairs", "[]");
    jsonField(out, "repaired", "null");
    jsonField(out, "misalignment", "null", false);
    return out + "}\n";
}

}  // namespace memokit::memocheck
