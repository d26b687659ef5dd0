// Pages built in tests: IDENTIFY pages field by field, and a 512-byte page that sits right
// against no-access memory on both sides, so that a decoder reading outside it faults.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string>

// An IDENTIFY page with ATA string order (first character in the high byte of each word).
class IdentifyPageBuilder {
public:
    IdentifyPageBuilder& Text(size_t offset, size_t length, const std::string& text, char pad = ' ') {
        for (size_t i = 0; i < length; ++i)
            bytes[offset + (i ^ 1)] = static_cast<uint8_t>(i < text.size() ? text[i] : pad);
        return *this;
    }
    IdentifyPageBuilder& Word(size_t word, uint16_t value) {
        bytes[2 * word] = static_cast<uint8_t>(value);
        bytes[2 * word + 1] = static_cast<uint8_t>(value >> 8);
        return *this;
    }
    IdentifyPageBuilder& SetBit(size_t word, unsigned bit) {
        return Word(word, static_cast<uint16_t>(WordAt(word) | 1u << bit));
    }
    IdentifyPageBuilder& Value(size_t offset, uint64_t value, size_t length) {
        for (size_t i = 0; i < length; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
        return *this;
    }
    IdentifyPageBuilder& Serial(const std::string& s) { return Text(20, 20, s); }
    IdentifyPageBuilder& FirmwareRevision(const std::string& s) { return Text(46, 8, s, '\0'); }
    IdentifyPageBuilder& Model(const std::string& s, char pad = ' ') { return Text(54, 40, s, pad); }
    IdentifyPageBuilder& MaxLba28(uint32_t lba) { return Value(120, lba, 4); }
    IdentifyPageBuilder& MaxLba48(uint64_t lba) { return Value(200, lba, 8).SetBit(83, 10); }
    IdentifyPageBuilder& FirmwareVersion(const std::string& s) { return Text(340, 8, s, '\0'); }

    uint16_t WordAt(size_t word) const { return static_cast<uint16_t>(bytes[2 * word] | bytes[2 * word + 1] << 8); }
    std::span<const uint8_t, 512> Page() const { return std::span<const uint8_t, 512>(bytes, 512); }

    uint8_t bytes[512] = {};
};

// 512 bytes with a no-access page before and after them.
class GuardedPage {
public:
    GuardedPage() {
        // No access, one readable memory page, no access.
        base_ = static_cast<uint8_t*>(::VirtualAlloc(nullptr, 3 * kPage, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS));
        DWORD old = 0;
        ::VirtualProtect(base_ + kPage, kPage, PAGE_READWRITE, &old);
    }
    ~GuardedPage() { ::VirtualFree(base_, 0, MEM_RELEASE); }
    GuardedPage(const GuardedPage&) = delete;
    GuardedPage& operator=(const GuardedPage&) = delete;

    // The page placed against the end of the readable memory, or against its start.
    std::span<const uint8_t, 512> AtEnd(const uint8_t* content) { return Place(base_ + 2 * kPage - 512, content); }
    std::span<const uint8_t, 512> AtStart(const uint8_t* content) { return Place(base_ + kPage, content); }

private:
    static constexpr size_t kPage = 4096;
    std::span<const uint8_t, 512> Place(uint8_t* at, const uint8_t* content) {
        std::memset(base_ + kPage, 0, kPage);
        std::memcpy(at, content, 512);
        return std::span<const uint8_t, 512>(at, 512);
    }
    uint8_t* base_ = nullptr;
};
