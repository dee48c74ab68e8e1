// The printer stream: text items, number items and ends of line, broken
// into lines of PRINTER_WIDTH characters, every byte checked, a fault ending
// the program. An item goes to the device in one hand-over with its line
// breaks; the column follows exactly the bytes that were printed.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "printer/printer_device.h"

namespace memokit {

inline constexpr int PRINTER_WIDTH = 80;

class PrinterChannel {
public:
    explicit PrinterChannel(std::unique_ptr<PrinterDevice> device) : device_(std::move(device)) {}

    // Line-fit rule: an item that does not fit into the rest of the line
    // starts on a new one (no exception for column 0); at column 80 a CR LF
    // follows at once. An empty item sends nothing.
    void printString(std::string_view text);
    // formatNumber of the value, as a text item.
    void printNumber(float value);
    // CR LF; the column becomes 0.
    void printEndOfLine();

    // Characters sent since the last end of line.
    int column() const { return column_; }
    // Hands the run's output over (the program end calls it); never fails.
    bool finish() noexcept { return device_->finish(); }
    // What the print queue lists the job as (the program and its file).
    void setJobTitle(std::string title) { device_->setJobTitle(std::move(title)); }
    // The file the printer must not be (PrinterDevice::keepOff).
    void keepOff(std::string path) { device_->keepOff(std::move(path)); }
    // What the print queue said when it refused the job, or nothing.
    std::string failureMessage() const { return device_->failureMessage(); }
    // What runs while the printer takes nothing (the abort key's poll).
    void setWaitHook(PrinterWaitHook hook) { device_->setWaitHook(std::move(hook)); }
    // Drops the job under way (a stop signal); from any thread.
    void cancel() noexcept { device_->cancel(); }

private:
    class Output;
    void deliver(const Output& output);

    std::unique_ptr<PrinterDevice> device_;
    int column_ = 0;
};

}  // namespace memokit
