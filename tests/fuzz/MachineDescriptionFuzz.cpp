// Machine-description files: sections of `key = value` lines, and the reader of every kind of
// section. Each section is read on its own, as the machine reads it, so that a refused section
// does not hide the ones after it.
#include "FuzzCheck.h"

#include "sim/Description.h"
#include "sim/DriveDescription.h"
#include "sim/LibraryDescription.h"
#include "sim/NodeDescription.h"
#include "sim/PciFunction.h"
#include "sim/UsbDescription.h"
#include "sim/VolumeDescription.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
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

// --- each kind of section: read it, check what came out, describe it in a line ---------------

// A timeline's times are seconds, never the same twice; `plugged` agrees with the start it implies.
void CheckTimeline(const sim::PlugTimeline& timeline, bool pluggedAtStart) {
    for (const std::optional<double>& at : {timeline.plugAt, timeline.unplugAt})
        FUZZ_CHECK(!at || (std::isfinite(*at) && *at >= 0));
    FUZZ_CHECK(!timeline.plugAt || !timeline.unplugAt || *timeline.plugAt != *timeline.unplugAt);
    FUZZ_CHECK(timeline.Empty() || pluggedAtStart == timeline.StartsPlugged());
}

std::string ReadDrive(sim::SectionReader& reader) {
    const sim::DriveDescription drive = sim::ReadDriveDescription(reader);
    for (const std::string& path : drive.paths) FUZZ_CHECK(!path.empty());
    const sim::DriveProfile& p = drive.profile;
    FUZZ_CHECK(p.model.size() <= 40 && p.serial.size() <= 20 && p.firmware.size() <= 8);
    FUZZ_CHECK(p.additionalProductId.size() <= 8);
    FUZZ_CHECK(p.attributes.size() <= sim::kSmartEntryCount && p.thresholds.size() <= sim::kSmartEntryCount);
    for (const auto& [word, value] : p.identifyWords) FUZZ_CHECK(word >= 0 && word <= 254);
    for (const sim::SmartAttribute& a : p.attributes) FUZZ_CHECK(a.raw <= 0xFFFFFFFFFFFFu);
    FUZZ_CHECK(std::isfinite(p.commandSeconds) && p.commandSeconds >= 0);
    FUZZ_CHECK(std::isfinite(p.eraseSeconds) && p.eraseSeconds >= 0);
    for (const sim::AtaFault& f : drive.faults) {
        FUZZ_CHECK(!f.times || *f.times >= 1);
        FUZZ_CHECK(f.kind != sim::FaultKind::BadChecksum || f.sum != 0);
        FUZZ_CHECK(f.kind != sim::FaultKind::IoctlError || f.ioctlError != 0);
        FUZZ_CHECK(std::isfinite(f.seconds) && f.seconds >= 0);
        FUZZ_CHECK(f.from >= 1);
        FUZZ_CHECK(f.kind != sim::FaultKind::OtherPage || f.page.has_value());
    }
    CheckTimeline(drive.timeline, drive.plugged);
    FUZZ_CHECK(drive.maker.firmwareName.size() <= 8);
    for (const std::string& field : drive.maker.infoFields) FUZZ_CHECK(field.size() <= sim::kInfoFieldLength);
    for (const auto& [request, error] : drive.identity.failures)
        FUZZ_CHECK(request == sim::storagerequest::ScsiAddress || request == sim::storagerequest::StorageDescriptor ||
                   request == sim::storagerequest::DeviceNumber);
    if (drive.storage.geometry)
        for (size_t i = 1; i < 4; ++i) FUZZ_CHECK((*drive.storage.geometry)[i] >= 0 && (*drive.storage.geometry)[i] <= 0xFFFFFFFF);
    std::ostringstream out;
    out << p.model << '|' << p.serial << '|' << p.lba48 << '|' << p.attributes.size() << '|' << drive.faults.size() << '|'
        << drive.maker.present << '|' << drive.identity.busType;
    return out.str();
}

std::string ReadNode(sim::SectionReader& reader) {
    const sim::NodeDescription node = sim::ReadNodeDescription(reader);
    FUZZ_CHECK(!node.id.empty() && node.idLine >= reader.Line());
    // Properties come in the order of the key table, each of its own kind.
    size_t next = 0;
    for (const sim::NodeDescription::Property& property : node.properties) {
        while (next < std::size(sim::kNodePropertyKeys) && sim::kNodePropertyKeys[next].code != property.code) ++next;
        FUZZ_CHECK(next < std::size(sim::kNodePropertyKeys) && sim::kNodePropertyKeys[next].type == property.type);
        ++next;
        for (const std::string& item : property.strings)
            FUZZ_CHECK(!item.empty() && item.front() != ' ' && item.back() != ' ' && item.find(',') == std::string::npos);
    }
    for (const sim::NodeDescription::Fault& fault : node.faults) FUZZ_CHECK(!fault.call.empty());
    std::ostringstream out;
    out << node.id << '|' << node.parent << '|' << node.properties.size() << '|' << node.resources.size() << '|'
        << node.faults.size() << '|' << node.disk << '|' << node.scsiAddress.has_value();
    return out.str();
}

std::string ReadPci(sim::SectionReader& reader) {
    reader.Take("node");
    const std::unique_ptr<sim::PciFunction> f = sim::PciFunctionFromDescription(reader);
    FUZZ_CHECK(f && f->device <= 31 && f->function <= 7);
    // Only the address bits of the base registers (0x10 to 0x27) can be written.
    for (size_t i = 0; i < f->writable.size(); ++i) FUZZ_CHECK(f->writable[i] == 0 || (i >= 0x10 && i < 0x28));
    std::ostringstream out;
    out << int(f->bus) << ':' << int(f->device) << '.' << int(f->function) << '|' << std::hex << f->Dword(0);
    return out.str();
}

std::string ReadVolume(sim::SectionReader& reader) {
    const sim::VolumeDescription v = sim::ReadVolumeDescription(reader);
    // A volume has a letter, a device name or both; a system partition has its device name.
    FUZZ_CHECK(!v.root.empty() || !v.deviceName.empty());
    FUZZ_CHECK(v.root.empty() ||
               (v.root.size() == 3 && std::isupper(static_cast<unsigned char>(v.root[0])) && v.root.substr(1) == ":\\"));
    FUZZ_CHECK(v.deviceName.empty() || (v.deviceName.starts_with("\\Device\\") && v.deviceName.size() > 8));
    FUZZ_CHECK(!v.systemPartition || !v.deviceName.empty());
    FUZZ_CHECK(v.availableBytes <= v.totalFreeBytes && v.totalFreeBytes <= v.totalBytes);
    FUZZ_CHECK(v.driveType <= sim::drivetype::Ramdisk && v.driveType != 1);
    for (uint32_t disk : v.disks) FUZZ_CHECK(disk <= 0xFFFF);
    CheckTimeline(v.timeline, v.timeline.StartsPlugged());
    return v.root + '|' + v.deviceName + '|' + std::to_string(v.systemPartition) + '|' +
           std::to_string(v.totalBytes) + '|' + std::to_string(v.disks.size());
}

std::string ReadLibrary(sim::SectionReader& reader) {
    const sim::LibraryDescription library = sim::ReadLibraryDescription(reader);
    FUZZ_CHECK(!library.name.empty());
    return library.name + '|' + std::to_string(library.exports ? library.exports->size() : 0);
}

std::string ReadUsbController(sim::SectionReader& reader) {
    const sim::UsbControllerDescription controller = sim::ReadUsbControllerDescription(reader);
    FUZZ_CHECK(controller.number >= 0 && controller.number <= 9);
    return std::to_string(controller.number) + '|' + controller.driverKey;
}

std::string ReadUsbHub(sim::SectionReader& reader) {
    const sim::UsbHubDescription hub = sim::ReadUsbHubDescription(reader);
    FUZZ_CHECK(!hub.name.empty() && hub.ports <= 255);
    return hub.name + '|' + std::to_string(hub.ports);
}

std::string ReadUsbPort(sim::SectionReader& reader) {
    const sim::UsbPortDescription description = sim::ReadUsbPortDescription(reader);
    const sim::UsbPort& port = description.port;
    FUZZ_CHECK(port.deviceDescriptor.size() == 18);
    // The language list is string 0.
    FUZZ_CHECK(port.strings.count({0, 0}) == 1);
    for (const auto& [request, error] : port.faults) FUZZ_CHECK(error > 0);
    return description.hub + '|' + std::to_string(description.number) + '|' + std::to_string(port.strings.size());
}

// Every kind of section a machine description may hold (sim/Machine.cpp), with its reader.
const std::map<std::string, std::function<std::string(sim::SectionReader&)>> kReaders = {
    {"drive", ReadDrive},     {"node", ReadNode},       {"pci", ReadPci},
    {"volume", ReadVolume},   {"library", ReadLibrary}, {"usb-controller", ReadUsbController},
    {"usb-hub", ReadUsbHub},  {"usb-port", ReadUsbPort},
};

// Every refusal names the description and the line.
std::string Refusal(const std::runtime_error& e) {
    const std::string what = e.what();
    if (what.rfind(kSource + ":", 0) != 0) std::fprintf(stderr, "error text: %s\n", what.c_str());
    FUZZ_CHECK(what.rfind(kSource + ":", 0) == 0);
    return "error: " + what;
}

// Reads every section as the machine does and describes what came out of each, or its error.
std::string Read(const std::string& text) {
    std::vector<sim::DescriptionSection> sections;
    try {
        sections = sim::ParseDescription(text, kSource);
    } catch (const std::runtime_error& e) {
        return Refusal(e);
    }
    CheckSections(sections, text);
    std::ostringstream out;
    for (sim::DescriptionSection& section : sections) {
        // A value with a slash could name any file of the machine: only the fixtures are read.
        std::erase_if(section.entries, [](const sim::DescriptionEntry& e) { return e.value.find('/') != std::string::npos; });
        sim::SectionReader reader(section, kSource, kBaseDir);
        try {
            const auto kind = kReaders.find(section.type);
            if (kind == kReaders.end()) reader.Fail(section.line, "unknown section");
            const std::string read = kind->second(reader);
            reader.Finish();
            out << section.type << ": " << read;
        } catch (const std::runtime_error& e) {
            out << Refusal(e);
        }
        out << '\n';
    }
    return out.str();
}

}  // namespace

// Before any input: a description with one section of every kind reads without a refusal, each
// kind through its own reader, so that no kind is turned away before its reader runs.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::ifstream file(QB_SOURCE_DIR "/tests/fuzz/seeds/files/every-section.machine", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    FUZZ_CHECK(!text.empty());
    const std::string read = Read(text);
    std::istringstream lines(read);
    std::set<std::string> kinds;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("error: ", 0) == 0) std::fprintf(stderr, "%s\n", line.c_str());
        const std::string kind = line.substr(0, line.find(':'));
        FUZZ_CHECK(kReaders.count(kind) == 1);
        kinds.insert(kind);
    }
    FUZZ_CHECK(kinds.size() == kReaders.size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::ExactCopy copy(data, size);
    const std::string text(reinterpret_cast<const char*>(copy.data()), copy.size());
    const std::string first = Read(text);
    FUZZ_CHECK(Read(text) == first);
    return 0;
}
