// The simulated host controllers and hubs answer the hub requests byte for byte and refuse
// malformed ones as the Windows drivers do.
#include "sim/Usb.h"

#include "platform/Platform.h"
#include "support/SimMachine.h"

#include <gtest/gtest.h>
#include <winioctl.h>
#include <usbioctl.h>

#include <vector>

namespace {

// Every test gets the same machine: controller 2 with driver key KEY and root hub HUB, a two-port
// HUB, and on port 1 a device with driver key PORTKEY and product AB. Port 2 stays empty, which
// the refusal cases rely on.
class UsbHubTest : public SimMachineTest {
protected:
    void SetUp() override {
        UseMachine(R"(
[usb-controller]
number = 2
driver = KEY
root-hub = HUB

[usb-hub]
name = HUB
ports = 2

[usb-port]
hub = HUB
port = 1
driver = PORTKEY
product = AB
)");
    }

    // Sends `buffer` as input and output, as the hub requests are sent.
    bool Send(const char* path, DWORD code, std::vector<uint8_t>& buffer, DWORD& returned, DWORD inLength = ~0u) {
        const platform::Ops& api = platform::Api();
        HANDLE handle = api.OpenDevice(path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(handle, INVALID_HANDLE_VALUE);
        returned = 0;
        // The same buffer is both input and output. An inLength of ~0u sends the whole buffer,
        // while a smaller value sends a short input and still leaves the full buffer as room for
        // the answer.
        const bool ok = api.DeviceIoControl(handle, code, buffer.data(), inLength == ~0u ? DWORD(buffer.size()) : inLength,
                                            buffer.data(), DWORD(buffer.size()), &returned, nullptr);
        // Read before the handle is closed, so the close call cannot replace the request's own
        // error.
        error_ = api.GetLastError();
        api.CloseDevice(handle);
        return ok;
    }
    DWORD error_ = 0;
};

std::vector<uint8_t> PortRequest(size_t size, uint32_t port) {
    std::vector<uint8_t> buffer(size, 0);
    // Byte 0 is the low byte of the ConnectionIndex that leads the port requests.
    buffer[0] = uint8_t(port);
    return buffer;
}

TEST_F(UsbHubTest, NameRequestsTellTheLengthFirstThenTheName) {
    // Six bytes hold the length field but not the whole name. The call still succeeds and writes
    // the length needed, which a caller uses to size a second call.
    std::vector<uint8_t> small(6, 0);
    DWORD returned = 0;
    ASSERT_TRUE(Send("\\\\.\\HCD2", IOCTL_GET_HCD_DRIVERKEY_NAME, small, returned));
    EXPECT_EQ(returned, 6u);
    EXPECT_EQ(small[0], 4 + 2 * 4);  // the fixed part, "KEY" and its terminator

    // Filled with 0xEE so any byte left unwritten would show. Twelve bytes is exactly the length
    // reported above: four for the length, then K, E, Y and a terminator as UTF-16.
    std::vector<uint8_t> whole(12, 0xEE);
    ASSERT_TRUE(Send("\\\\.\\HCD2", IOCTL_GET_HCD_DRIVERKEY_NAME, whole, returned));
    EXPECT_EQ(returned, 12u);
    EXPECT_EQ(whole, (std::vector<uint8_t>{12, 0, 0, 0, 'K', 0, 'E', 0, 'Y', 0, 0, 0}));

    std::vector<uint8_t> tooSmall(5, 0);
    // Five bytes are below the six of the fixed structure (a four-byte length and one wide
    // character), so the request fails instead of reporting a length.
    EXPECT_FALSE(Send("\\\\.\\HCD2", IOCTL_USB_GET_ROOT_HUB_NAME, tooSmall, returned));
    EXPECT_EQ(error_, DWORD(ERROR_INSUFFICIENT_BUFFER));

    std::vector<uint8_t> key = PortRequest(32, 1);
    ASSERT_TRUE(Send("\\\\.\\HUB", IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, key, returned));
    // Eight fixed bytes (ConnectionIndex and the length), then PORTKEY's seven characters and
    // terminator as UTF-16: 8 + 2 * 8 = 24.
    EXPECT_EQ(returned, 8u + 2 * 8);
    EXPECT_EQ(key[0], 1);  // ConnectionIndex stays
    EXPECT_EQ(key[8], 'P');
}

TEST_F(UsbHubTest, RefusesMalformedPortRequests) {
    struct Case {
        const char* what;
        DWORD code;
        std::vector<uint8_t> buffer;
        DWORD inLength;
        DWORD error;
    };
    // A size of 34 fails the size check while 35 passes it, so port 0 and port 3 reach the port
    // check instead. The descriptor request sends 11 of its 20 bytes, one short of its 12-byte
    // header.
    const Case cases[] = {
        {"connection information too small", IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, PortRequest(34, 1), 34,
         ERROR_INSUFFICIENT_BUFFER},
        {"port 0", IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, PortRequest(35, 0), 35, ERROR_INVALID_PARAMETER},
        {"port beyond the hub", IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, PortRequest(35, 3), 35,
         ERROR_INVALID_PARAMETER},
        {"name without its fixed part", IOCTL_USB_GET_NODE_CONNECTION_NAME, PortRequest(9, 1), 9,
         ERROR_INSUFFICIENT_BUFFER},
        {"driver key of an empty port", IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, PortRequest(10, 2), 10,
         ERROR_INVALID_PARAMETER},
        {"descriptor request without its header", IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION,
         PortRequest(20, 1), 11, ERROR_INSUFFICIENT_BUFFER},
        {"descriptor of an empty port", IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, PortRequest(20, 2), 20,
         ERROR_DEVICE_NOT_CONNECTED},
        {"node information too small", IOCTL_USB_GET_NODE_INFORMATION, PortRequest(75, 0), 75,
         ERROR_INSUFFICIENT_BUFFER},
        {"a code hubs do not know", IOCTL_GET_HCD_DRIVERKEY_NAME, PortRequest(20, 1), 20, ERROR_INVALID_FUNCTION},
    };
    // Taken by value because Send writes into the buffer and the table is const.
    for (Case c : cases) {
        DWORD returned = 7;
        EXPECT_FALSE(Send("\\\\.\\HUB", c.code, c.buffer, returned, c.inLength)) << c.what;
        EXPECT_EQ(error_, c.error) << c.what;
        EXPECT_EQ(returned, 0u) << c.what;
    }
}

TEST_F(UsbHubTest, DescriptorsComeAsTheDeviceHoldsThemCutToWhatWasAskedFor) {
    // String 1 (the product) in English, asked for with room for 255 bytes but wLength 4.
    std::vector<uint8_t> request = PortRequest(12 + 255, 1);
    request[6] = 1;     // wValue: index 1
    request[7] = 3;     // string descriptor
    request[8] = 0x09;  // wIndex: language 0x0409
    request[9] = 0x04;
    request[10] = 4;    // wLength
    DWORD returned = 0;
    // The answer is cut to wLength. The product string is 6 bytes (a 2-byte header and "AB" as
    // UTF-16), and only its first 4 follow the 12-byte request header.
    ASSERT_TRUE(Send("\\\\.\\HUB", IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, request, returned));
    EXPECT_EQ(returned, 12u + 4u);
    EXPECT_EQ(std::vector<uint8_t>(request.begin() + 12, request.begin() + 16), (std::vector<uint8_t>{6, 3, 'A', 0}));

    // A string the device does not have: it stalls the request.
    request = PortRequest(12 + 255, 1);
    request[6] = 9;
    request[7] = 3;
    request[10] = 255;
    EXPECT_FALSE(Send("\\\\.\\HUB", IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, request, returned));
    EXPECT_EQ(error_, DWORD(ERROR_GEN_FAILURE));
}

// Each description must be refused with std::runtime_error: a port on an undeclared hub, port 3 of
// a two-port hub, controller number 10, and a faulted port on a hub given no 'ports' line.
TEST(UsbHubDescription, RefusesPortsOfUnknownHubsAndPortNumbers) {
    EXPECT_THROW(sim::Machine::FromText("[usb-port]\nhub = NOHUB\nport = 1\n"), std::runtime_error);
    EXPECT_THROW(sim::Machine::FromText("[usb-hub]\nname = H\nports = 2\n[usb-port]\nhub = H\nport = 3\n"),
                 std::runtime_error);
    EXPECT_THROW(sim::Machine::FromText("[usb-controller]\nnumber = 10\n"), std::runtime_error);
    EXPECT_THROW(sim::Machine::FromText("[usb-hub]\nname = H\n[usb-port]\nhub = H\nport = 1\nfault = reset 31\n"),
                 std::runtime_error);
}

}  // namespace
