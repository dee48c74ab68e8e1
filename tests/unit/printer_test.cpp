// The printer stream's line rules, against a device that records every
// byte and can fail at a chosen one.
#include "printer/printer_channel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/failure.h"
#include "core/number_format.h"
#include "file_test_support.h"
#include "support/case_names.h"

namespace memokit {
namespace {

using test::failureCodeOf;

const std::string CRLF = "\r\n";

// Takes bytes one by one and stops at the chosen one, returning how many it took and the code. The
// channel has to work out its column from that count.
class FakePrinter : public PrinterDevice {
public:
    PrinterSendResult send(std::string_view bytes) override {
        ++handOvers;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // The index is compared with the size of `printed`, so clearing `printed` starts the
            // count again. After moveToColumn, failAt 0 means the first byte of the next item.
            if (failAt >= 0 && printed.size() == static_cast<std::size_t>(failAt)) return {i, failureCode};
            printed += bytes[i];
        }
        return {bytes.size(), 0};
    }
    std::string printed;
    int handOvers = 0;
    long failAt = -1;  // index in the whole stream of the first byte that fails
    int failureCode = 0;
};

class PrinterChannelTest : public ::testing::Test {
protected:
    PrinterChannelTest() {
        auto device = std::make_unique<FakePrinter>();
        // The pointer is taken before ownership moves into the channel. It stays usable only as
        // long as `printer` lives.
        fake = device.get();
        printer = std::make_unique<PrinterChannel>(std::move(device));
    }
    // Brings the printer to `column` with a run of '.'.
    void moveToColumn(int column) {
        // Starts from column 0 and takes a column below 80, since a run of 80 would break the line
        // and leave column 0. Column 0 sends nothing, so handOvers stays 0 there and becomes 1
        // otherwise.
        if (column > 0) printer->printString(std::string(column, '.'));
        fake->printed.clear();
        ASSERT_EQ(printer->column(), column);
    }
    FakePrinter* fake;
    std::unique_ptr<PrinterChannel> printer;
};

TEST_F(PrinterChannelTest, ABlockComesOutAsNineLines) {
    std::string line;
    for (int i = 0; i < 512; ++i)
        line += static_cast<char>(i % 3 == 0 ? 175 : 'a' + i % 26);
    printer->printString("======>");
    printer->printNumber(0);
    printer->printString(line);
    printer->printEndOfLine();
    printer->printEndOfLine();

    // The 512 characters do not fit behind the heading, so a CR LF closes the first line. Six full
    // rows take 480 characters and break by themselves.
    std::string expected = "======>" + formatNumber(0) + CRLF;
    for (int row = 0; row < 6; ++row)
        expected += line.substr(row * 80, 80) + CRLF;
    // The last 32 characters are ended by the first printEndOfLine, and the second makes an empty
    // line: 1 + 6 + 1 + 1 = 9.
    expected += line.substr(480) + CRLF + CRLF;
    EXPECT_EQ(fake->printed, expected);
    EXPECT_EQ(printer->column(), 0);
}

struct FitCase {
    int column;
    int length;
    bool newLineFirst;
};

class LineFitTest : public PrinterChannelTest, public ::testing::WithParamInterface<FitCase> {};

// Expected stream built from the rule: a CR LF first when column + n > 80,
// then the characters with a CR LF after each one that reaches column 80.
TEST_P(LineFitTest, BreaksWhereTheRuleSays) {
    // The expected stream is worked out one character at a time, apart from the channel's own
    // code. For column 10 and length 512 it starts with a CR LF, holds six full rows and ends in
    // column 32.
    const FitCase& c = GetParam();
    moveToColumn(c.column);
    const std::string item(c.length, 'x');
    printer->printString(item);

    std::string expected = c.newLineFirst ? CRLF : "";
    int column = c.newLineFirst ? 0 : c.column;
    for (char ch : item) {
        expected += ch;
        if (++column == PRINTER_WIDTH) {
            expected += CRLF;
            column = 0;
        }
    }
    EXPECT_EQ(fake->printed, expected);
    EXPECT_EQ(printer->column(), column);
    // The count includes the run of dots from moveToColumn when there was one. The item itself
    // goes to the device in a single send, together with the CR LFs before and inside it.
    EXPECT_EQ(fake->handOvers, c.column > 0 ? 2 : 1) << "one hand-over per item";
}

INSTANTIATE_TEST_SUITE_P(Items, LineFitTest,
                         ::testing::Values(FitCase{75, 7, true},    // 75 + 7 > 80: a new line first
                                           FitCase{70, 10, false},  // exactly the rest: CR LF after it
                                           FitCase{79, 1, false}, FitCase{79, 2, true},
                                           FitCase{0, 80, false},  // a full line at column 0
                                           FitCase{0, 81, true},   // too long: an empty line before it
                                           FitCase{0, 512, true}, FitCase{10, 512, true}, FitCase{0, 1, false},
                                           FitCase{40, 40, false}),
                         [](const auto& info) {
                             // googletest wants unique names of letters, digits and underscores,
                             // so no two cases may share both column and length.
                             return "column_" + std::to_string(info.param.column) + "_length_" +
                                    std::to_string(info.param.length);
                         });

TEST_F(PrinterChannelTest, AnEmptyItemSendsNothing) {
    moveToColumn(79);
    printer->printString("");
    EXPECT_EQ(fake->printed, "");
    // The one hand-over is the run of dots; the empty item does not reach the device at all.
    EXPECT_EQ(fake->handOvers, 1);
    EXPECT_EQ(printer->column(), 79);
}

TEST_F(PrinterChannelTest, EndOfLineSendsCrLfAndGoesBackToColumnZero) {
    moveToColumn(33);
    printer->printEndOfLine();
    printer->printEndOfLine();
    EXPECT_EQ(fake->printed, CRLF + CRLF);
    EXPECT_EQ(printer->column(), 0);
}

TEST_F(PrinterChannelTest, ANumberIsItsConsoleFormatAsATextItem) {
    for (float value : {0.0f, 3.0f, -1.0f, 0.5f, 1234567.0f}) {
        SCOPED_TRACE(value);
        const std::string text = formatNumber(value);
        // A text of 3 characters starts at column 77 and 77 + 3 = 80 still fits, so the CR LF
        // follows it. That leaves column 0, which the next moveToColumn needs.
        moveToColumn(PRINTER_WIDTH - static_cast<int>(text.size()));
        printer->printNumber(value);
        EXPECT_EQ(fake->printed, text + CRLF);  // it fits exactly
        // One column further the same text gives 78 + 3 = 81, so the CR LF comes first. The text
        // then stands alone on the new line, and printEndOfLine brings the column back to 0 for
        // the next value.
        moveToColumn(PRINTER_WIDTH - static_cast<int>(text.size()) + 1);
        printer->printNumber(value);
        EXPECT_EQ(fake->printed, CRLF + text);  // one column too few
        printer->printEndOfLine();
    }
}

TEST_F(PrinterChannelTest, BytesGoOutUntranslated) {
    std::string all;
    // The 255 bytes include CR, LF and the other control characters. Inside an item each of them
    // counts as one column: every full piece of 80 bytes gets its CR LF, and the last piece of 15
    // gets none.
    for (int b = 1; b < 256; ++b)
        all += static_cast<char>(b);
    std::string expected;
    for (std::size_t at = 0; at < all.size(); at += 80) {
        printer->printString(all.substr(at, 80));
        expected += all.substr(at, 80) + (at + 80 <= all.size() ? CRLF : "");
    }
    EXPECT_EQ(fake->printed, expected);
}

struct FaultCase {
    const char* description;
    int startColumn;
    int length;
    long failAt;  // index in the item's own bytes
    int code;
    int columnAfter;
};

class PrinterFaultTest : public PrinterChannelTest, public ::testing::WithParamInterface<FaultCase> {};

// The bytes before the failing one stay printed, and the column is the one
// they left: a CR does not end the line, only the LF after it does.
TEST_P(PrinterFaultTest, StopsAtTheFailingByteWithItsCode) {
    const FaultCase& c = GetParam();
    // The dots must be out before the fault is set, or they could meet it themselves. Clearing
    // `printed` also makes failAt count from the item's first byte, including any CR LF the
    // channel adds.
    moveToColumn(c.startColumn);
    fake->failAt = c.failAt;
    fake->failureCode = c.code;
    const std::string item(c.length, 'x');
    EXPECT_EQ(failureCodeOf([&] { printer->printString(item); }), c.code) << c.description;
    EXPECT_EQ(fake->printed.size(), static_cast<std::size_t>(c.failAt)) << c.description;
    EXPECT_EQ(printer->column(), c.columnAfter) << c.description;
}

// For 81 characters at column 0 the stream is CR LF at 0 and 1, 80 characters at 2 to 81, and CR
// LF at 82 and 83. Byte 84 is thus the last character, and the column is 0 when it fails. A fault
// at the CR or LF of a break leaves the column as it was before the break.
INSTANTIATE_TEST_SUITE_P(
    Faults, PrinterFaultTest,
    ::testing::Values(FaultCase{"out of paper at the first byte", 0, 10, 0, FAIL_OUT_OF_PAPER, 0},
                      FaultCase{"error in the middle of the item", 0, 10, 4, FAIL_DEVICE_IO, 4},
                      FaultCase{"time-out at the CR of the automatic break", 0, 80, 80, FAIL_PRINTER_TIMEOUT, 80},
                      FaultCase{"time-out at the LF of the automatic break", 0, 80, 81, FAIL_PRINTER_TIMEOUT, 80},
                      FaultCase{"the byte after the automatic break", 0, 81, 84, FAIL_OUT_OF_PAPER, 0},
                      FaultCase{"CR of the line-fit break", 75, 7, 0, FAIL_OUT_OF_PAPER, 75},
                      FaultCase{"LF of the line-fit break", 75, 7, 1, FAIL_DEVICE_IO, 75},
                      FaultCase{"first character after the line-fit break", 75, 7, 2, FAIL_DEVICE_IO, 0}),
    [](const auto& info) { return test::caseName(info.param.description); });

TEST_F(PrinterChannelTest, AFailingEndOfLineKeepsTheColumn) {
    moveToColumn(20);
    // Byte 0 is the CR and byte 1 the LF, so only the CR gets out.
    fake->failAt = 1;
    fake->failureCode = FAIL_OUT_OF_PAPER;
    EXPECT_EQ(failureCodeOf([&] { printer->printEndOfLine(); }), FAIL_OUT_OF_PAPER);
    EXPECT_EQ(fake->printed, "\r");
    EXPECT_EQ(printer->column(), 20);
}

}  // namespace
}  // namespace memokit
