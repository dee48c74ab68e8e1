// Location numbers of memoshift's steps, as the failure report names them.
// Each number is fixed: new steps get new numbers, none is ever reused.
#pragma once

namespace memokit::memoshift {

enum ShiftLocation : int {
    // Set-up: 100-170, the title screen both programs share
    // Dialogue
    LOC_NAME_AT = 200,
    LOC_NAME_QUESTION = 210,
    LOC_NAME_ANSWER = 220,
    LOC_NAME_CHECK = 230,
    LOC_OPEN_SOURCE = 240,
    LOC_OPEN_OUTPUT = 250,
    LOC_BLOCK_COUNT = 260,
    LOC_COUNT_AT = 270,
    LOC_COUNT_ROW = 280,
    LOC_MODE_AT = 290,
    LOC_MODE_QUESTION = 300,
    LOC_MODE_ANSWER = 310,
    LOC_MODE_INSERT_TEST = 320,
    LOC_MODE_DELETE_TEST = 330,
    LOC_MODE_CHECK = 340,
    LOC_AFTER_AT = 350,
    LOC_AFTER_QUESTION = 360,
    LOC_AFTER_ANSWER = 370,
    LOC_QUANTITY_AT = 380,
    LOC_QUANTITY_QUESTION = 390,
    LOC_QUANTITY_ANSWER = 400,
    LOC_PROCESSING_COLORS = 410,
    LOC_PROCESSING_AT = 420,
    LOC_PROCESSING = 430,
    LOC_SHIFT = 440,
    // Block copy
    LOC_EMPTY_OUTPUT = 500,
    LOC_LEADING_LIMIT = 510,
    LOC_LEADING_COPY = 520,  // its reads
    LOC_LEADING_WRITE = 525,
    LOC_LEADING_END = 530,
    LOC_MODE_TEST = 540,
    LOC_GAP_LIMIT = 550,
    LOC_INSERT_ZEROS = 560,
    LOC_DELETE_BLOCKS = 570,
    LOC_TRAILING_LIMIT = 580,
    LOC_TRAILING_COPY = 590,  // its reads
    LOC_TRAILING_WRITE = 595,
    LOC_TRAILING_END = 600,
    // Finishing routine
    LOC_FINISH_COLORS = 700,
    LOC_FINISH_CLOSE = 710,
};

}  // namespace memokit::memoshift
