// The open-with-retries frame of the path overloads, against a drive that refuses opens.
#include "AtaTestSupport.h"

#include <stdexcept>
#include <thread>

namespace {

const OpenRetries kFourTries = {4, 3.0, "DiskDevice-Identify(CreateFile) Exception Error : ",
                                 "DiscDevice-Identify(Identify)"};

class AtaOpenFrame : public SimMachineTest {
protected:
    // A drive at kDrivePath that refuses its first `failures` opens with error 32.
    DiskDevice& Start(int failures) {
        UseMachine("[drive]\npath = \\\\.\\PhysicalDrive0\nopen-error = 32\nopen-failures = " +
                   std::to_string(failures) + "\n");
        device_ = std::make_unique<DiskDevice>("");
        return *device_;
    }
    void TearDown() override {
        device_.reset();
        SimMachineTest::TearDown();
    }

    MessageLog log = {{"from before", LogColor::Info}};
    int steps = 0;
    HANDLE stepHandle = INVALID_HANDLE_VALUE;

private:
    std::unique_ptr<DiskDevice> device_;
};

TEST_F(AtaOpenFrame, FourFailedOpensGiveResult10InNoRealTime) {
    DiskDevice& device = Start(4);
    const double clockBefore = Machine().Clock().Seconds();
    const ULONGLONG realBefore = ::GetTickCount64();

    // Off the user-interface thread the waits pump no messages, so the real time spent is the
    // frame's own: on this thread each of the wait's 1800 slices would also ask the window
    // server for messages, which on a loaded machine alone can take seconds.
    uint8_t result = 0;
    std::thread([&] {
        result = device.OnOpenDrive(kDrivePath, &log, kFourTries, [&](HANDLE) -> uint8_t {
            ++steps;
            return ResultCode::ExecutionPass;
        });
    }).join();

    EXPECT_EQ(result, ResultCode::OpenDeviceFailed);
    EXPECT_EQ(steps, 0);
    EXPECT_EQ(Machine().OpenAttempts(), 4);
    EXPECT_DOUBLE_EQ(Machine().Clock().Seconds() - clockBefore, 9.0) << "three waits of 3 s";
    // Half the simulated 9 s: a real wait fails it.
    EXPECT_LT(::GetTickCount64() - realBefore, 4500u);

    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log[0].Text, "from before") << "a failed open keeps the caller's lines";
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(log[i].Text.rfind("CreateFile Error Code : <32> -- ", 0), 0u) << log[i].Text;
        EXPECT_EQ(log[i].Color, LogColor::Error);
    }
    EXPECT_EQ(log[5].Text, "CreateFile Retry Count : 3");
    EXPECT_EQ(log[6].Text, std::string("Device Path : ") + kDrivePath);
    EXPECT_EQ(log[6].Color, LogColor::Error);
}

TEST_F(AtaOpenFrame, SuccessOnTheFourthClearsTheLogAndClosesTheHandle) {
    DiskDevice& device = Start(3);
    const uint8_t result = device.OnOpenDrive(kDrivePath, &log, kFourTries, [&](HANDLE drive) -> uint8_t {
        ++steps;
        stepHandle = drive;
        EXPECT_EQ(Machine().OpenHandleCount(), 1u);
        PushMessage(&log, "step", LogColor::Trace);
        return 41;
    });
    EXPECT_EQ(result, 41) << "the step's result";
    EXPECT_EQ(steps, 1);
    EXPECT_NE(stepHandle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Texts(log), std::vector<std::string>{"step"}) << "no line of the failed opens is left";
    EXPECT_EQ(Machine().OpenHandleCount(), 0u);
    EXPECT_EQ(Machine().OpenAttempts(), 4);
}

TEST_F(AtaOpenFrame, ExceptionInTheStepIsResult119AndTheHandleIsClosed) {
    DiskDevice& device = Start(0);
    const uint8_t result = device.OnOpenDrive(kDrivePath, &log, kFourTries, [&](HANDLE) -> uint8_t {
        throw std::runtime_error("broken page");
    });
    EXPECT_EQ(result, ResultCode::ExceptionOccur);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].Text.rfind("DiscDevice-Identify(Identify) Exception Error : Error Code : <", 0), 0u)
        << log[0].Text;
    EXPECT_EQ(Machine().OpenHandleCount(), 0u);
}

// An open that raises: the platform table with a throwing OpenDevice in force.
HANDLE WINAPI ThrowingOpen(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
    throw std::runtime_error("open raised");
}

TEST_F(AtaOpenFrame, ExceptionWhileOpeningIsResult119WithThePath) {
    DiskDevice& device = Start(0);
    const platform::Ops& simOps = platform::Api();
    platform::Ops ops = simOps;
    ops.OpenDevice = &ThrowingOpen;
    platform::Install(ops);
    const uint8_t result = device.OnOpenDrive(kDrivePath, &log, kFourTries, [&](HANDLE) -> uint8_t {
        ++steps;
        return 1;
    });
    platform::Install(simOps);
    EXPECT_EQ(result, ResultCode::ExceptionOccur);
    EXPECT_EQ(steps, 0);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1].Text.rfind("DiskDevice-Identify(CreateFile) Exception Error : Error Code : <", 0), 0u)
        << log[1].Text;
    EXPECT_EQ(log[2].Text, std::string("Device Path : ") + kDrivePath);
    EXPECT_EQ(log[2].Color, LogColor::Error);
}

// Each operation quotes its own open line whole; the S.M.A.R.T. table's reads "Error Code : "
// where the others read "Exception Error : ".
TEST_F(AtaOpenFrame, OperationsQuoteTheirOwnOpenLine) {
    DiskDevice& device = Start(0);
    log.clear();
    const platform::Ops& simOps = platform::Api();
    platform::Ops ops = simOps;
    ops.OpenDevice = &ThrowingOpen;
    platform::Install(ops);
    _ATA_TARGET target;
    _IDENTIFY identify;
    std::vector<_SMART_ATTRIBUTE_DATA> rows;
    MessageLog smartLog;
    const uint8_t identifyResult = device.Identify(kDrivePath, &log, target, 0, 0, 0, &identify);
    const uint8_t smartResult = device.GetSmartAttributeData(kDrivePath, &smartLog, target, &rows, 13, 256, 22);
    platform::Install(simOps);
    EXPECT_EQ(identifyResult, ResultCode::ExceptionOccur);
    EXPECT_EQ(smartResult, ResultCode::ExceptionOccur);
    ASSERT_EQ(log.size(), 2u);
    ASSERT_EQ(smartLog.size(), 2u);
    EXPECT_EQ(log[0].Text.rfind("DiskDevice-Identify(CreateFile) Exception Error : Error Code : <", 0), 0u)
        << log[0].Text;
    EXPECT_EQ(smartLog[0].Text.rfind("DiskDevice-GetSmartAttributeData(CreateFile) Error Code : Error Code : <", 0), 0u)
        << smartLog[0].Text;
}

}  // namespace
