#include "printer/printer_channel.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/number_format.h"

namespace memokit {

// The bytes of one item with the column that each one leaves behind when it
// is printed, so that a failure mid-item leaves the column of the last byte
// that went out. A CR leaves the column alone; its LF sets it to 0.
class PrinterChannel::Output {
public:
    explicit Output(int column) : column_(column) {}

    void character(char c) {
        add(c, ++column_);
        if (column_ == PRINTER_WIDTH) endOfLine();
    }
    void endOfLine() {
        add('\r', column_);
        add('\n', 0);
        column_ = 0;
    }
    int column() const { return column_; }
    const std::string& bytes() const { return bytes_; }
    int columnAfter(std::size_t count, int before) const { return count == 0 ? before : columns_[count - 1]; }

private:
    void add(char c, int column) {
        bytes_ += c;
        columns_.push_back(static_cast<uint8_t>(column));
    }

    int column_;
    std::string bytes_;
    std::vector<uint8_t> columns_;
};

void PrinterChannel::printString(std::string_view text) {
    if (text.empty()) return;
    Output output(column_);
    if (column_ + static_cast<int64_t>(text.size()) > PRINTER_WIDTH) output.endOfLine();
    for (char c : text)
        output.character(c);
    deliver(output);
}

void PrinterChannel::printNumber(float value) { printString(formatNumber(value)); }

void PrinterChannel::printEndOfLine() {
    Output output(column_);
    output.endOfLine();
    deliver(output);
}

void PrinterChannel::deliver(const Output& output) {
    const PrinterSendResult result = device_->send(output.bytes());
    if (result.failureCode == 0) {
        column_ = output.column();
        return;
    }
    column_ = output.columnAfter(std::min(result.sent, output.bytes().size()), column_);
    runTimeFailure(result.failureCode);
}

}  // namespace memokit
