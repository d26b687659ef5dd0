/*
 * Checks that msgbox::Show hands every request to whichever function is installed and that Replace
 * swaps that function. The recorder answers from a script and logs each box it is shown.
 */
#include "system/MessageBox.h"

#include <gtest/gtest.h>

#include "support/MessageBoxRecorder.h"

namespace {

using testsupport::MessageBoxRecorder;

TEST(MessageBoxes, EveryBoxReachesTheFunctionInForceAndGetsItsAnswer) {
    MessageBoxRecorder& recorder = MessageBoxRecorder::Instance();
    recorder.Reset();
    // Two scripted answers. Once they are spent, a box with buttons gets kFirstButton and a box
    // without buttons gets IDOK.
    recorder.Script({msgbox::kFirstButton + 1, 0});

    msgbox::Request question;
    question.caption = L"Information";
    question.text = L"Go on?";
    question.icon = msgbox::Icon::Question;
    question.buttons = {L"Yes", L"No"};
    msgbox::Request plain;
    plain.caption = L"Error FS 002";
    plain.icon = msgbox::Icon::Error;

    EXPECT_EQ(msgbox::Show(question), msgbox::kFirstButton + 1);  // scripted
    EXPECT_EQ(msgbox::Show(plain), 0);                            // scripted: closed
    EXPECT_EQ(msgbox::Show(question), msgbox::kFirstButton);      // script spent: first button
    EXPECT_EQ(msgbox::Show(plain), IDOK);

    const auto boxes = recorder.Boxes();
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].text, L"Go on?");
    EXPECT_EQ(boxes[1].caption, L"Error FS 002");
    recorder.Reset();
}

int AlwaysTwo(const msgbox::Request&) { return 2; }

// Replace returns the function it displaces, and nullptr puts back ShowOnScreen. The recorder is
// installed again last, so later tests still record.
TEST(MessageBoxes, ReplaceHandsBackThePreviousFunction) {
    const msgbox::Function recorder = msgbox::Replace(&AlwaysTwo);
    EXPECT_EQ(msgbox::Show({}), 2);
    EXPECT_EQ(msgbox::Replace(recorder), &AlwaysTwo);
    EXPECT_EQ(msgbox::Replace(nullptr), recorder);  // nullptr restores the production one
    EXPECT_EQ(msgbox::Replace(recorder), &msgbox::ShowOnScreen);
}

}  // namespace
