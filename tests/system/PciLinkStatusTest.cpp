/*
 * Runs TMyIo's PCI helpers on hand-built configuration bytes. A 256-byte space holds a capability
 * list that the link-status reader must walk, and three class bytes are read by the AHCI, RAID and
 * ATA checks. Each table row gives what the call should return and, for the link, the speed and
 * width it writes. The row's label is attached to every failing expectation, so the broken case is
 * named.
 */
#include "system/MyIo.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>

namespace {

using Config = std::array<uint8_t, 256>;

// Configuration space with the capability pointer and raw (offset, byte) pairs.
Config Space(uint8_t pointer, std::initializer_list<std::pair<int, uint8_t>> bytes) {
    // The space is value-initialised, so every byte not named is zero, and a capability whose next
    // pointer is left unset ends the list.
    Config config{};
    config[0x34] = pointer;
    for (const auto& [offset, value] : bytes) config[offset] = value;
    return config;
}

TEST(PciLinkStatus, WalksTheCapabilityListAndStopsOnAMalformedOne) {
    struct Case {
        const char* what;
        Config config;
        int found;
        int speed;
        int width;
    };
    // The express capability (id 0x10) keeps a little-endian link status word at its own offset
    // plus 0x12: speed is the low four bits and width is bits 4-9. In row one the express entry at
    // 0x70 has 0x43 at 0x82, giving speed 3 and width 4. In row two, 0x0202 at 0x72 gives speed 2
    // and width 0x20.
    const Case cases[] = {
        {"express third in the list",
         Space(0x40, {{0x40, 0x01}, {0x41, 0x50}, {0x50, 0x05}, {0x51, 0x70}, {0x70, 0x10}, {0x82, 0x43}}), 1, 3, 4},
        {"width bits 4-9, low bits of the pointer ignored",
         Space(0x63, {{0x60, 0x10}, {0x72, 0x02}, {0x73, 0x02}}), 1, 2, 0x20},
        {"no capabilities", Space(0x00, {}), 0, -1, -1},
        {"next pointer 0xFF", Space(0x40, {{0x40, 0x01}, {0x41, 0xFF}}), 0, -1, -1},
        {"a cycle", Space(0x40, {{0x40, 0x01}, {0x41, 0x50}, {0x50, 0x05}, {0x51, 0x40}}), 0, -1, -1},
        {"express at 0xF8: its link status lies past 256 bytes", Space(0xF8, {{0xF8, 0x10}}), 0, -1, -1},
        {"express at 0xEC still fits", Space(0xEC, {{0xEC, 0x10}, {0xFE, 0x11}}), 1, 1, 1},
        // Any other capability needs only its two bytes: one in the last dword leads on.
        {"power management at 0xFC leads to express at 0x40",
         Space(0xFC, {{0xFC, 0x01}, {0xFD, 0x40}, {0x40, 0x10}, {0x52, 0x42}}), 1, 2, 4},
        {"msi at 0xF0, then power management at 0xF8, then express at 0x60",
         Space(0xF0, {{0xF0, 0x05}, {0xF1, 0xF8}, {0xF8, 0x01}, {0xF9, 0x60}, {0x60, 0x10}, {0x72, 0x83}, {0x73, 0x01}}),
         1, 3, 0x18},
        {"a pointer into the header", Space(0x40, {{0x40, 0x01}, {0x41, 0x10}, {0x10, 0x10}}), 0, -1, -1},
    };
    for (const Case& c : cases) {
        // Both start at -1, so the rows that expect no match also check that the outputs are left
        // untouched.
        int speed = -1, width = -1;
        EXPECT_EQ(TMyIo::PciGetLinkStatus(c.config.data(), &speed, &width), c.found) << c.what;
        EXPECT_EQ(speed, c.speed) << c.what;
        EXPECT_EQ(width, c.width) << c.what;
    }
    const Config express = cases[0].config;
    // Null output pointers are accepted: the first row's space, read with nowhere to write, still
    // reports 1.
    EXPECT_EQ(TMyIo::PciGetLinkStatus(express.data(), nullptr, nullptr), 1);
}

TEST(PciClassTests, AhciAlsoPassesAsAtaAndOtherClassesPassNothing) {
    struct Case {
        uint8_t cls, sub, iface;
        int ahci, raid, ata;
    };
    // Class 0x01 with subclass 0x06 counts as ATA whatever its interface, but as AHCI only with
    // interface 0x01. Subclass 0x04 is RAID alone, and a different class matches nothing.
    const Case cases[] = {
        {0x01, 0x06, 0x01, 1, 0, 1}, {0x01, 0x06, 0x00, 0, 0, 1}, {0x01, 0x01, 0x8A, 0, 0, 1},
        {0x01, 0x05, 0x20, 0, 0, 1}, {0x01, 0x04, 0x00, 0, 1, 0}, {0x01, 0x08, 0x02, 0, 0, 0},
        {0x02, 0x06, 0x01, 0, 0, 0}, {0x00, 0x00, 0x00, 0, 0, 0},
    };
    for (const Case& c : cases) {
        pci_cfg cfg;
        cfg.header[11] = c.cls;
        cfg.header[10] = c.sub;
        cfg.header[9] = c.iface;
        // The bytes are cast to int, because uint8_t would stream as characters.
        SCOPED_TRACE(testing::Message() << int(c.cls) << "/" << int(c.sub) << "/" << int(c.iface));
        EXPECT_EQ(TMyIo::PciIsAhci(cfg), c.ahci);
        EXPECT_EQ(TMyIo::PciIsRaid(cfg), c.raid);
        EXPECT_EQ(TMyIo::PciIsAta(cfg), c.ata);
    }
}

}  // namespace
