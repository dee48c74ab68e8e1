#include "memocheck/check_report.h"

#include <cstdio>

#include "core/shell_quoting.h"
#include "program/count_words.h"

namespace memokit::memocheck {

namespace {

std::string fieldName(const ReportNames& names, uint16_t field) {
    if (field < names.memoFields.size()) return names.memoFields[field];
    return "?";
}

// The field's name from the table as the text report shows it.
std::string shownFieldName(const ReportNames& names, uint16_t field) { return shellEscaped(fieldName(names, field)); }

// The field's bytes as they can be shown on one line: printable ones as
// themselves, every other one as \xNN.
std::string shownBytes(std::string_view bytes) {
    std::string shown = "\"";
    for (char c : bytes) {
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

std::string blockRange(uint64_t from, uint64_t to) {
    return from == to ? "block " + std::to_string(from)
                      : "blocks " + std::to_string(from) + " to " + std::to_string(to);
}

std::string problemLine(const Problem& problem, const CheckResult& result, const ReportNames& names) {
    using Kind = Problem::Kind;
    const std::string block = "block " + std::to_string(problem.block);
    switch (problem.kind) {
        case Kind::ShortRecordCount:
            return "table: the header counts " + countWords(result.recordsInHeader, "record", "records") +
                   ", the file holds " + std::to_string(problem.extra);
        case Kind::NextFreeTooLow:
            return "memo header: next free " + block + " is not above block " + std::to_string(problem.extra) +
                   ", where the highest memo in use ends";
        default: break;
    }
    std::string line = "record " + std::to_string(problem.record) + " " + shownFieldName(names, problem.field);
    if (problem.deleted) line += " (deleted)";
    line += ": ";
    switch (problem.kind) {
        case Kind::NotABlockNumber: return line + "not a block number: " + shownBytes(problem.text);
        case Kind::BlockZero: return line + "block 0 is the memo file's header, not a memo";
        case Kind::BeyondFile:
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

void jsonField(std::string& out, std::string_view name, const std::string& value, bool comma = true) {
    out += jsonString(name);
    out += ": ";
    out += value;
    if (comma) out += ", ";
}

std::string number(uint64_t value) { return std::to_string(value); }
std::string number(int64_t value) { return std::to_string(value); }

std::string problemJson(const Problem& problem, const ReportNames& names) {
    using Kind = Problem::Kind;
    const bool ofRecord = problem.record != NO_RECORD;
    std::string out = "{";
    jsonField(out, "kind", jsonString(problemKindName(problem.kind)));
    jsonField(out, "record", ofRecord ? number(uint64_t{problem.record}) : "null");
    jsonField(out, "field", ofRecord ? jsonString(fieldName(names, problem.field)) : "null");
    const bool hasBlock = problem.kind != Kind::NotABlockNumber && problem.kind != Kind::ShortRecordCount;
    jsonField(out, "block", hasBlock ? number(problem.block) : "null");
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
            jsonField(out, "last_block", number(problem.extra), false);
            break;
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
        case Kind::BlockZero:
        case Kind::NoEnd: break;
    }
    return out + "}";
}

}  // namespace

std::string_view problemKindName(Problem::Kind kind) {
    using Kind = Problem::Kind;
    switch (kind) {
        case Kind::ShortRecordCount: return "short_record_count";
        case Kind::NextFreeTooLow: return "next_free_too_low";
        case Kind::NotABlockNumber: return "not_a_block_number";
        case Kind::BlockZero: return "block_zero";
        case Kind::BeyondFile: return "beyond_file";
        case Kind::Shared: return "shared";
        case Kind::Overlap: return "overlap";
        case Kind::NoEnd: return "no_end";
        case Kind::Misalignment: return "misalignment";
    }
    return "problem";
}

std::string shellQuoted(std::string_view word) { return shellEscaped(word); }

std::string jsonString(std::string_view bytes) {
    std::string out = "\"";
    auto escape = [&out](unsigned value) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", value);
        out += escaped;
    };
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
            out.append(bytes.substr(at, length));
        }
        at += length;
    }
    return out + "\"";
}

std::string repairCommand(const Misalignment& misalignment, std::string_view memo) {
    return "memoshift " + shellQuoted(memo) + (misalignment.insert() ? " --insert " : " --delete ") +
           std::to_string(misalignment.count()) + " --after " + std::to_string(misalignment.after);
}

std::string textReport(const CheckResult& result, const ReportNames& names) {
    std::string out = shellEscaped(names.table) + ": " + countWords(result.recordsChecked, "record", "records");
    if (result.deletedRecords > 0) out += " (" + std::to_string(result.deletedRecords) + " deleted)";
    out += ", " + countWords(result.memos, "memo", "memos") + ", " +
           countWords(result.problems.size(), "problem", "problems") + ", " +
           countWords(result.unreferencedBlocks, "unreferenced block", "unreferenced blocks") + " with " +
           countWords(result.unreferencedTextBytes, "printable byte", "printable bytes") + "\n";
    for (const Problem& problem : result.problems)
        out += problemLine(problem, result, names) + "\n";
    for (const UnreferencedRange& range : result.unreferenced) {
        out += "unreferenced " + blockRange(range.from, range.to) + ": " +
               countWords(range.textBytes, "printable byte", "printable bytes") + " of old text\n";
    }
    if (result.unreferencedEmptyBlocks > 0) {
        out += countWords(result.unreferencedEmptyBlocks, "unreferenced block", "unreferenced blocks") +
               " without printable bytes\n";
    }
    if (const auto& m = result.misalignment) {
        const std::string blocks = countWords(static_cast<uint64_t>(m->count()), "block", "blocks");
        out += "misalignment: from block " + std::to_string(m->fromBlock) + " (record " + std::to_string(m->record) +
               " " + shownFieldName(names, m->field) + ") the memos lie " + blocks +
               (m->insert() ? " below their pointers: " + blocks + " lost\n"
                            : " above their pointers: " + blocks + " too many\n");
        out += "  the shift began after a block from " + std::to_string(m->afterLow) + " to " +
               std::to_string(m->afterHigh);
        if (m->withinMemo) {
            out += " (wide: the memo before block " + std::to_string(m->fromBlock) +
                   " reads on into the shifted blocks, so the shift began inside it; the repair keeps its first "
                   "block)";
        } else if (m->inPlaceAtBoth > 0) {
            out += " (wide: " + countWords(m->inPlaceAtBoth, "pointer", "pointers") + " before block " +
                   std::to_string(m->fromBlock) +
                   " fit both with and without the shift; the repair takes them as unshifted)";
        }
        out += "\n  repair: " + repairCommand(*m, names.memo) + "\n";
        out += "  only the first shift is reported: check the repaired file again\n";
    }
    return out;
}

std::string jsonReport(const CheckResult& result, const ReportNames& names) {
    std::string out = "{";
    jsonField(out, "table", jsonString(names.table));
    jsonField(out, "memo", jsonString(names.memo));
    jsonField(out, "records", number(result.recordsChecked));
    jsonField(out, "records_in_header", number(result.recordsInHeader));
    jsonField(out, "deleted_records", number(result.deletedRecords));
    std::string fields = "[";
    for (std::size_t i = 0; i < names.memoFields.size(); ++i) {
        if (i > 0) fields += ", ";
        fields += jsonString(names.memoFields[i]);
    }
    jsonField(out, "memo_fields", fields + "]");
    jsonField(out, "memos", number(result.memos));
    jsonField(out, "memo_blocks", number(result.memoBlocks));
    jsonField(out, "next_free_block", result.nextFree ? number(uint64_t{*result.nextFree}) : "null");
    out += "\n \"problems\": [";
    for (std::size_t i = 0; i < result.problems.size(); ++i) {
        out += i > 0 ? ",\n  " : "\n  ";
        out += problemJson(result.problems[i], names);
    }
    out += result.problems.empty() ? "],\n " : "\n ],\n ";
    out += "\"unreferenced\": [";
    for (std::size_t i = 0; i < result.unreferenced.size(); ++i) {
        const UnreferencedRange& range = result.unreferenced[i];
        out += i > 0 ? ",\n  " : "\n  ";
        out += "{\"from\": " + number(range.from) + ", \"to\": " + number(range.to) +
               ", \"text_bytes\": " + number(range.textBytes) + "}";
    }
    out += result.unreferenced.empty() ? "],\n " : "\n ],\n ";
    jsonField(out, "unreferenced_blocks", number(result.unreferencedBlocks));
    jsonField(out, "unreferenced_text_bytes", number(result.unreferencedTextBytes));
    jsonField(out, "unreferenced_empty_blocks", number(result.unreferencedEmptyBlocks));
    out += "\n ";
    if (const auto& m = result.misalignment) {
        std::string value = "{";
        jsonField(value, "from_block", number(m->fromBlock));
        jsonField(value, "shift", std::to_string(m->shift));
        jsonField(value, "record", number(uint64_t{m->record}));
        jsonField(value, "field", jsonString(fieldName(names, m->field)));
        jsonField(value, "after_range", "[" + number(m->afterLow) + ", " + number(m->afterHigh) + "]");
        jsonField(value, "in_place_at_both", number(m->inPlaceAtBoth));
        jsonField(value, "within_memo", m->withinMemo ? "true" : "false");
        std::string repair = "{";
        jsonField(repair, "mode", m->insert() ? "\"insert\"" : "\"delete\"");
        jsonField(repair, "after", number(m->after));
        jsonField(repair, "count", std::to_string(m->count()));
        jsonField(repair, "command", jsonString(repairCommand(*m, names.memo)), false);
        jsonField(value, "repair", repair + "}", false);
        jsonField(out, "misalignment", value + "}", false);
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

std::string noMemoFieldsJson(const std::string& table, uint64_t records, uint64_t recordsInHeader) {
    std::string out = "{";
    jsonField(out, "table", jsonString(table));
    jsonField(out, "memo", "null");
    jsonField(out, "records", number(records));
    jsonField(out, "records_in_header", number(recordsInHeader));
    jsonField(out, "memo_fields", "[]");
    jsonField(out, "memos", "0");
    jsonField(out, "problems", "[]");
    jsonField(out, "unreferenced", "[]");
    jsonField(out, "misalignment", "null", false);
    return out + "}\n";
}

}  // namespace memokit::memocheck
