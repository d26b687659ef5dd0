/*
 * Checks the result-code table and the lookups on it: each row of ErrorCodeTable sits at the index
 * it holds and has a message, FindErrorCode finds chosen rows by index with their exact messages
 * and codes, and ResultText joins a row's message and code into one line. An index past the table
 * finds no row, and ResultText then reports the number as unknown with an empty code.
 */
#include "diskdevice/ResultCodes.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(ResultCodes, EveryRowHoldsItsOwnIndexAndAMessage) {
    for (unsigned i = 0; i < kErrorCodeTableSize; ++i) {
        // The index held must equal the position, so looking a row up by index and reading it by
        // position agree.
        EXPECT_EQ(ErrorCodeTable[i].Index, int(i));
        EXPECT_GT(std::strlen(ErrorCodeTable[i].Message), 0u) << i;
    }
}

TEST(ResultCodes, SpotRows) {
    struct Row { unsigned index; const char* message; const char* code; };
    // Messages and codes are compared character for character, so any edit to a row's text fails
    // here; an empty Code is an expected value for some rows.
    for (const Row row : {Row{0, "Execution Fail", "FF01"}, Row{1, "Execution Pass", "0000"},
                          Row{10, "Open Device Failed", "F201"}, Row{119, "Exception Occur", "C0FF"},
                          Row{27, "Format Disk Wait Vloume Timeout", ""}, Row{171, "Patton Not Found!", ""},
                          Row{170, "IOCTL_SCSI_PASS_THROUGH_DIRECT - SCSI Status Error", "F907"},
                          Row{178, "Get Hardware Model and Version Failed", "C013"},
                          Row{70, "Save Buffer Data Open File Failed", "F201"},
                          Row{206, "Work Order Number Not Match", ""},
                          Row{207, "Secure Erase Failed - User Password Still Set", ""},
                          Row{208, "Secure Erase Refused - Drive Password Already Set", ""},
                          Row{209, "Secure Erase Refused - Drive Changed", ""},
                          Row{210, "Secure Erase Refused - Security Not Supported", ""},
                          Row{211, "Secure Erase Refused - Password Attempts Expired", ""},
                          Row{212, "Secure Erase Failed - Drive Locked With The User Password", ""},
                          Row{213, "Secure Erase Not Verified - Drive May Still Be Erasing", ""},
                          Row{214, "Secure Erase Refused - Password Setting Cannot Be Sent", ""},
                          Row{215, "Secure Erase Not Verified - Password Kept Or Security State Stale", ""}}) {
        const _ERROR_CODE_ENTRY* entry = FindErrorCode(row.index);
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->Message, row.message);
        EXPECT_STREQ(entry->Code, row.code);
    }
    // Two rows may share a message, so a message does not identify one row.
    EXPECT_STREQ(ErrorCodeTable[89].Message, ErrorCodeTable[151].Message);
}

TEST(ResultCodes, TextOfAResult) {
    // The row's message, then " - Error Code = ", then its code.
    EXPECT_EQ(ResultText(ResultCode::OpenDeviceFailed), "Open Device Failed - Error Code = F201");
    // Past the last row FindErrorCode returns null instead of a row.
    EXPECT_EQ(FindErrorCode(216), nullptr);
    EXPECT_EQ(FindErrorCode(255), nullptr);
    // An unknown result keeps its number in the text and leaves nothing after "Error Code = ".
    EXPECT_EQ(ResultText(255), "Unknown Result 255 - Error Code = ");
}
