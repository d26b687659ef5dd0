// A `[node]` section of a machine description (docs/simulated-machine.md) as plain values: the
// node's place in the tree, its properties, resources and scripted faults, and the drive or
// adapter it is. Pure code, so that the reader is also built natively for fuzzing.
#pragma once

#include "sim/Description.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// Names of the configuration-manager and SetupAPI calls that faults refer to.
namespace treecall {
inline constexpr const char* Connect = "connect";
inline constexpr const char* Locate = "locate";
inline constexpr const char* Reenumerate = "reenumerate";
inline constexpr const char* Child = "child";
inline constexpr const char* Sibling = "sibling";
inline constexpr const char* Parent = "parent";
inline constexpr const char* DeviceId = "device-id";
inline constexpr const char* Status = "status";
inline constexpr const char* Property = "property";
inline constexpr const char* FirstLogConf = "first-log-conf";
inline constexpr const char* NextResDes = "next-res-des";
inline constexpr const char* ResDesData = "res-des-data";
inline constexpr const char* ClassDevs = "class-devs";
inline constexpr const char* EnumDeviceInfo = "enum-device-info";
inline constexpr const char* ClassImageList = "class-image-list";
inline constexpr const char* ClassImageIndex = "class-image-index";
}  // namespace treecall

// The registry types of the properties a section can name (REG_SZ, REG_DWORD, REG_MULTI_SZ).
namespace nodeproperty {
inline constexpr uint32_t Text = 1;
inline constexpr uint32_t Number = 4;
inline constexpr uint32_t List = 7;
}  // namespace nodeproperty

// The keys of a section that set a property: its CM_DRP_ code and registry type.
struct NodePropertyKey {
    const char* key;
    uint32_t code;
    uint32_t type;
};
inline constexpr NodePropertyKey kNodePropertyKeys[] = {
    {"description", 0x01, nodeproperty::Text},
    {"hardware-ids", 0x02, nodeproperty::List},
    {"compatible-ids", 0x03, nodeproperty::List},
    {"service", 0x05, nodeproperty::Text},
    {"class", 0x08, nodeproperty::Text},
    {"class-guid", 0x09, nodeproperty::Text},
    {"driver", 0x0A, nodeproperty::Text},
    {"config-flags", 0x0B, nodeproperty::Number},
    {"manufacturer", 0x0C, nodeproperty::Text},
    {"friendly-name", 0x0D, nodeproperty::Text},
    {"location", 0x0E, nodeproperty::Text},
    {"physical-object-name", 0x0F, nodeproperty::Text},
    {"capabilities", 0x10, nodeproperty::Number},
    {"ui-number", 0x11, nodeproperty::Number},
    {"upper-filters", 0x12, nodeproperty::List},
    {"lower-filters", 0x13, nodeproperty::List},
    {"bus-number", 0x16, nodeproperty::Number},
    {"enumerator", 0x17, nodeproperty::Text},
    {"legacy-bus-type", 0x15, nodeproperty::Number},
    {"device-type", 0x1A, nodeproperty::Number},
    {"address", 0x1D, nodeproperty::Number},
};

struct NodeDescription {
    struct Property {
        uint32_t code = 0;
        uint32_t type = nodeproperty::Text;
        std::string text;                  // Text
        std::vector<std::string> strings;  // List: the comma-separated items, trimmed, empty ones left out
        uint32_t number = 0;               // Number
    };
    struct Resource {
        enum Kind { Io, Memory, Memory24, Irq } kind = Io;
        uint64_t first = 0;  // the irq for Irq
        uint64_t last = 0;
    };
    struct Fault {
        std::string call;  // one of treecall
        uint32_t code = 0;
        int times = -1;  // -1: always
    };

    std::string id;  // not empty
    int idLine = 0;
    std::string parent;  // empty: below the root
    std::optional<uint32_t> status;
    std::optional<uint32_t> problem;
    std::vector<Property> properties;  // in the order of kNodePropertyKeys
    std::vector<Resource> resources;
    std::vector<Fault> faults;
    std::string disk;  // the path of the [drive] this disk node is, if any
    std::optional<std::array<uint8_t, 4>> scsiAddress;  // port, path, target, lun of an adapter
};

NodeDescription ReadNodeDescription(SectionReader& section);

}  // namespace sim
