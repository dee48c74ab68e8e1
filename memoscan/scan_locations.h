// Location numbers of memoscan's steps, as the failure report names them.
// Each number is fixed: new steps get new numbers, none is ever reused.
#pragma once

namespace memokit::memoscan {

enum ScanLocation : int {
    // Set-up: 100-170, the title screen both programs share
    // Dialogue
    LOC_NAME_AT = 200,
    LOC_NAME_QUESTION = 210,
    LOC_NAME_ANSWER = 220,
    LOC_OPEN_FILE = 230,
    LOC_COUNT_AT = 240,
    LOC_COUNT = 250,
    LOC_RANGE_LINE = 260,
    LOC_START_AT = 270,
    LOC_START_QUESTION = 280,
    LOC_START_ANSWER = 290,
    LOC_START_CHECK = 300,
    LOC_FINISH_AT = 310,
    LOC_FINISH_QUESTION = 320,
    LOC_FINISH_ANSWER = 330,
    LOC_FINISH_CHECK = 340,
    LOC_ERASE_AT = 350,
    LOC_ERASE_QUESTION = 360,
    LOC_ERASE_ANSWER = 370,
    LOC_PRINT_AT = 380,
    LOC_PRINT_QUESTION = 390,
    LOC_PRINT_ANSWER = 400,
    LOC_PROCESSING_AT = 410,
    LOC_PROCESSING = 420,
    LOC_PROCESSING_GAP = 430,
    LOC_SCAN = 440,
    LOC_HAND_OVER_PRINT_JOB = 445,
    LOC_CLOSE_FILES = 450,
    LOC_END = 460,
    // Block scan
    LOC_BLOCK_TEST = 500,
    LOC_SUSPEND_TRAP = 510,
    LOC_SEEK_BLOCK = 520,
    LOC_READ_BYTE = 540,
    LOC_MAP_BYTE = 550,
    LOC_ERASE_TEST = 560,
    LOC_APPEND_CHAR = 570,
    LOC_SWITCH_ON_TRAP = 590,
    LOC_SHOW_HEADER = 600,
    LOC_SHOW_LINE = 610,
    LOC_SHOW_GAP = 620,
    LOC_PRINT_TEST = 630,
    LOC_NEXT_BLOCK = 640,
    // Cleansing
    LOC_FILL_COUNT = 700,
    LOC_FILL_TEXT = 710,
    LOC_REMEMBER_POSITION = 720,
    LOC_WRITE_END_MARK = 730,
    LOC_WRITE_FILL = 740,
    LOC_SEEK_BEHIND_MARK = 750,
    // Printing
    LOC_PRINT_HEADER = 800,
    LOC_PRINT_LINE = 810,
    LOC_PRINT_GAP = 820,
};

}  // namespace memokit::memoscan
