// A simulated machine with one drive, an open handle to it and a scripted ATA answer, for the
// tests of the pass-through requests.
#pragma once

#include "platform/Platform.h"
#include "sim/Drive.h"
#include "sim/DriveProfile.h"
#include "support/SimMachine.h"

#include <windows.h>
#include <winioctl.h>
#include <ntddscsi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

inline std::vector<uint8_t> Bytes(const void* data, size_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(p, p + length);
}

inline std::vector<uint8_t> Bytes(const sim::AtaRegisters& registers) { return Bytes(&registers, sizeof registers); }

// 512 bytes that no two offsets of a page share by accident.
inline std::vector<uint8_t> Page(uint8_t seed = 0) {
    std::vector<uint8_t> page(512);
    for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return page;
}

// One malformed variant of a valid request and the error Windows fails it with.
template <class Request>
struct Refusal {
    const char* what;
    void (*spoil)(Request& request, DWORD& inLength, DWORD& outLength);
    DWORD error;
};

class PassThroughTest : public SimMachineTest {
protected:
    static constexpr const char* kPath = "\\\\.\\PhysicalDrive0";

    void SetUp() override {
        UseMachine("[drive]\npath = \\\\.\\PhysicalDrive0\n");
        drive_ = Machine().FindAs<sim::Drive>(kPath);
        ASSERT_NE(drive_, nullptr);
        handle_ = platform::Api().OpenDevice(kPath, GENERIC_READ | GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(handle_, INVALID_HANDLE_VALUE);
    }

    void TearDown() override {
        if (handle_ != INVALID_HANDLE_VALUE) platform::Api().CloseDevice(handle_);
        SimMachineTest::TearDown();
    }

    sim::Drive& Drive() { return *drive_; }
    const std::vector<sim::AtaRecord>& AtaLog() { return drive_->AtaLog(); }

    // The IDENTIFY page the drive's own model answers with (no TestAnswer set).
    std::vector<uint8_t> ModelIdentifyPage() {
        const sim::AtaPage page = sim::BuildIdentifyPage(drive_->Profile());
        return std::vector<uint8_t>(page.begin(), page.end());
    }

    // The drive was sent exactly one command, this one.
    void ExpectReceived(const sim::AtaRegisters& current, sim::DataPhase phase, uint32_t length,
                        bool is48Bit = false, const sim::AtaRegisters& previous = {}) {
        ASSERT_EQ(AtaLog().size(), 1u);
        const sim::AtaRecord& record = AtaLog()[0];
        EXPECT_EQ(Bytes(record.current), Bytes(current));
        EXPECT_EQ(Bytes(record.previous), Bytes(previous));
        EXPECT_EQ(record.is48Bit, is48Bit);
        EXPECT_EQ(record.phase, phase);
        EXPECT_EQ(record.length, length);
    }

    // Sends one request with the same buffer for input and output; answers 0 on success, else
    // the error. `returned_` receives the byte count.
    DWORD Send(DWORD code, void* buffer, DWORD inLength, DWORD outLength) {
        returned_ = 0xFFFFFFFF;
        if (platform::Api().DeviceIoControl(handle_, code, buffer, inLength, buffer, outLength, &returned_, nullptr))
            return 0;
        return platform::Api().GetLastError();
    }
    template <class Request>
    DWORD Send(DWORD code, Request& request) {
        return Send(code, &request, sizeof request, sizeof request);
    }

    // From now on the drive answers every command with these registers and, for a read, with
    // the first `count` bytes of `data` (all of them by default).
    void Answer(sim::AtaRegisters current, sim::AtaRegisters previous = {}, std::vector<uint8_t> data = {},
                size_t count = SIZE_MAX) {
        drive_->TestAnswer = [=](sim::AtaExchange& exchange) {
            exchange.currentOut = current;
            exchange.previousOut = previous;
            exchange.ioctlError = 0;
            exchange.bytesReturned = 0;
            if (exchange.phase != sim::DataPhase::In) return;
            std::fill(exchange.data.begin(), exchange.data.end(), 0);
            const size_t n = std::min({count, data.size(), exchange.data.size()});
            std::copy_n(data.begin(), n, exchange.data.begin());
            exchange.bytesReturned = static_cast<uint32_t>(n);
        };
    }

    // The drive sees the command but its driver fails the request with `error`.
    void FailWith(DWORD error) {
        drive_->TestAnswer = [error](sim::AtaExchange& exchange) { exchange.ioctlError = error; };
    }

    // Keeps the data of every command the drive is sent.
    void CaptureData(std::vector<uint8_t>& captured, sim::AtaRegisters current = {0, 0, 0, 0, 0, 0, 0x50, 0}) {
        drive_->TestAnswer = [&captured, current](sim::AtaExchange& exchange) {
            captured = exchange.data;
            exchange.currentOut = current;
            exchange.ioctlError = 0;
        };
    }

    // Sends each spoiled variant of `make()`: every one fails with its error, returns no bytes
    // and reaches no drive.
    template <class Request, class Make>
    void ExpectRefusals(DWORD code, Make make, std::initializer_list<Refusal<Request>> refusals) {
        for (const Refusal<Request>& refusal : refusals) {
            Request request = make();
            DWORD inLength = sizeof request, outLength = sizeof request;
            refusal.spoil(request, inLength, outLength);
            EXPECT_EQ(Send(code, &request, inLength, outLength), refusal.error) << refusal.what;
            EXPECT_EQ(returned_, 0u) << refusal.what;
        }
        EXPECT_TRUE(AtaLog().empty()) << "a refused request reached the drive";
    }

    DWORD returned_ = 0;

private:
    sim::Drive* drive_ = nullptr;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

