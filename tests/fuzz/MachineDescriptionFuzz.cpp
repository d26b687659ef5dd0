// Machine-description files: sections of `key = value` lines, and the [drive] reader of them.
#include "FuzzCheck.h"

#include "sim/Description.h"
#include "sim/DriveProfile.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace {

const std::string kSource = "fuzz.machine";
// Page files are looked up beside the fixtures, so that a value may name a real page.
const std::string kBaseDir = QB_SOURCE_DIR "/tests/fixtures";

bool Trimmed(const std::string& text) {
    return text.empty() || (!std::isspace(static_cast<unsigned char>(text.front())) &&
                            !std::isspace(static_cast<unsigned char>(text.back())));
}

bool Lowercase(const std::string& text) {
    for (unsigned char c : text)
        if (std::tolower(c) != c) return false;
    return true;
}

// The sections, checked against the text they came from.
void CheckSections(const std::vector<sim::DescriptionSection>& sections, const std::string& text) {
    const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    int last = 0;
    for (const sim::DescriptionSection& section : sections) {
        FUZZ_CHECK(section.line > last && section.line <= lines);
        FUZZ_CHECK(Trimmed(section.type) && Lowercase(section.type));
        last = section.line;
        for (const sim::DescriptionEntry& entry : section.entries) {
            FUZZ_CHECK(entry.line > last && entry.line <= lines);
            last = entry.line;
            FUZZ_CHECK(Trimmed(entry.key) && Lowercase(entry.key));
            FUZZ_CHECK(entry.key.find('=') == std::string::npos);
            FUZZ_CHECK(entry.key.find('\n') == std::string::npos && entry.value.find('\n') == std::string::npos);
            FUZZ_CHECK(Trimmed(entry.value) && !entry.used);
        }
    }
}

void CheckProfile(const sim::DriveProfile& p) {
    FUZZ_CHECK(p.model.size() <= 40 && p.serial.size() <= 20 && p.firmware.size() <= 8);
    FUZZ_CHECK(p.additionalProductId.size() <= 8);
    FUZZ_CHECK(p.attributes.size() <= sim::kSmartEntryCount && p.thresholds.size() <= sim::kSmartEntryCount);
    for (const auto& [word, value] : p.identifyWords) FUZZ_CHECK(word >= 0 && word <= 254);
    for (const sim::SmartAttribute& a : p.attributes) FUZZ_CHECK(a.raw <= 0xFFFFFFFFFFFFu);
    FUZZ_CHECK(std::isfinite(p.commandSeconds) && p.commandSeconds >= 0);
}

void CheckFault(const sim::AtaFault& f) {
    FUZZ_CHECK(!f.times || *f.times >= 1);
    FUZZ_CHECK(f.kind != sim::FaultKind::BadChecksum || f.sum != 0);
    FUZZ_CHECK(f.kind != sim::FaultKind::IoctlError || f.ioctlError != 0);
    FUZZ_CHECK(std::isfinite(f.seconds) && f.seconds >= 0);
}

// Reads every section as the machine does and describes what came out, or the error.
std::string Read(const std::string& text) {
    std::ostringstream out;
    try {
        std::vector<sim::DescriptionSection> sections = sim::ParseDescription(text, kSource);
        CheckSections(sections, text);
        for (sim::DescriptionSection& section : sections) {
            // A value with a slash could name any file of the machine: only the fixtures are read.
            std::erase_if(section.entries, [](const sim::DescriptionEntry& e) {
                return e.value.find('/') != std::string::npos;
            });
            sim::SectionReader reader(section, kSource, kBaseDir);
            if (section.type != "drive") reader.Fail(section.line, "unknown section");
            reader.TakeAll("path");
            const sim::DriveProfile profile = sim::ReadDriveProfile(reader);
            CheckProfile(profile);
            const std::vector<sim::AtaFault> faults = sim::ReadAtaFaults(reader);
            for (const sim::AtaFault& fault : faults) CheckFault(fault);
            reader.Finish();
            out << profile.model << '|' << profile.serial << '|' << profile.lba48 << '|'
                << profile.attributes.size() << '|' << faults.size() << '\n';
        }
    } catch (const std::runtime_error& e) {
        // Every refusal names the description and the line.
        const std::string what = e.what();
        if (what.rfind(kSource + ":", 0) != 0) std::fprintf(stderr, "error text: %s\n", what.c_str());
        FUZZ_CHECK(what.rfind(kSource + ":", 0) == 0);
        out << "error: " << what;
    }
    return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::ExactCopy copy(data, size);
    const std::string text(reinterpret_cast<const char*>(copy.data()), copy.size());
    const std::string first = Read(text);
    FUZZ_CHECK(Read(text) == first);
    return 0;
}
