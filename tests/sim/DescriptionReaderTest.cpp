// The description reader on its own: portable, so it runs natively under the sanitizers too.
#include "sim/Description.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

const std::string kFixtures = std::string(QB_SOURCE_DIR) + "/tests/fixtures";

// The bytes of the file that the `page` key of a one-section description names.
std::vector<uint8_t> PageBytes(const std::string& value) {
    std::vector<sim::DescriptionSection> sections = sim::ParseDescription("[drive]\npage = " + value + "\n", "description");
    sim::SectionReader reader(sections.at(0), "description", kFixtures);
    return reader.FileBytes("page");
}

std::string Refusal(const std::string& value) {
    try {
        PageBytes(value);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "accepted";
}

}  // namespace

TEST(DescriptionFiles, NamedRelativeToTheDescription) {
    EXPECT_EQ(PageBytes("kr256-identify.bin").size(), 512u);
}

// Found by fuzzing: a folder opened as a file threw the stream's own error, which named no line,
// and an empty name was read past its end.
TEST(DescriptionFiles, ValueThatNamesNoReadableFileIsAnErrorOfItsLine) {
    EXPECT_EQ(Refusal(""), "description:2: [drive] 'page' names no file");
    EXPECT_EQ(Refusal("."), "description:2: [drive] cannot read " + kFixtures + "/.");
    EXPECT_EQ(Refusal("no-such.bin"), "description:2: [drive] cannot read " + kFixtures + "/no-such.bin");
}
