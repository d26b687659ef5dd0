/*
 * Checks the simulated device tree from two sides. A machine description whose node lines break a
 * rule is refused with a std::runtime_error, and the message begins with the description's name
 * and line. A machine loaded through UseMachine answers the configuration manager calls reached
 * through platform::Api() as the real ones do, down to buffer-size results and the count of open
 * log-configuration and resource-descriptor handles.
 */
#include "sim/DeviceTree.h"
#include "sim/Machine.h"
#include "platform/Platform.h"
#include "support/SimMachine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

namespace {

// Adds nothing to SimMachineTest; the TEST_F cases below get UseMachine from it.
class DeviceTreeTest : public SimMachineTest {};

TEST(DeviceTreeDescription, FaultsNameTheLine) {
    // Each pair is a description with one faulty line, and a part of the message that must name
    // that fault.
    const std::pair<const char*, const char*> cases[] = {
        {"[node]\nclass = HDC\n", "a node needs an id"},
        {"[node]\nid = A\nparent = NOWHERE\n", "no node NOWHERE"},
        {"[node]\nid = A\n[node]\nid = a\n", "two nodes share the id"},
        {"[node]\nid = A\nui-number = three\n", "'ui-number' is not a number"},
        {"[node]\nid = A\nresource = io 0x1F0\n", "'resource' takes"},
        {"[node]\nid = A\nfault = childs 5\n", "'fault' takes"},
        {"[node]\nid = A\nscsi-address = 1 2 3\n", "'scsi-address' takes"},
        {"[node]\nid = A\ndisk = \\\\.\\PhysicalDrive0\n", "no device opens by"},
        {"[node]\nid = A\ncolour = red\n", "unknown key 'colour'"},
    };
    for (const auto& [text, message] : cases) {
        try {
            // The third argument names the description in errors, and every message must begin
            // with that name followed by a colon.
            sim::Machine::FromText(text, ".", "tree.machine");
            ADD_FAILURE() << "accepted: " << text;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
            // rfind from position 0 can only match at the very start, so this checks for a prefix.
            EXPECT_EQ(std::string(e.what()).rfind("tree.machine:", 0), 0u) << e.what();
        }
    }
}

TEST_F(DeviceTreeTest, PropertiesAndIdsAnswerAsTheConfigurationManagerDoes) {
    UseMachine("[node]\nid = ROOT\\ABC\nservice = disk\n");
    const platform::Ops& api = platform::Api();
    DEVINST node = 0;
    // The node's id was written in upper case, so finding it by a lower-case id shows that lookup
    // ignores case.
    ASSERT_EQ(api.CM_Locate_DevNode_ExA(&node, const_cast<char*>("root\\abc"), 0, nullptr), CR_SUCCESS);

    char buffer[8] = {};
    ULONG type = 0, length = 4;
    // length claims 4 bytes although buffer holds 8. "disk" needs 5 with its terminator, so the
    // call copies nothing and reports the size it needs in length.
    EXPECT_EQ(api.CM_Get_DevNode_Registry_Property_ExA(node, CM_DRP_SERVICE, &type, buffer, &length, 0, nullptr),
              CONFIGRET(CR_BUFFER_SMALL));
    EXPECT_EQ(length, 5u);  // "disk" and its terminator
    // The second call offers all 8 bytes, which is enough.
    length = sizeof buffer;
    EXPECT_EQ(api.CM_Get_DevNode_Registry_Property_ExA(node, CM_DRP_SERVICE, &type, buffer, &length, 0, nullptr),
              CONFIGRET(CR_SUCCESS));
    EXPECT_EQ(type, ULONG(REG_SZ));
    EXPECT_STREQ(buffer, "disk");
    // The node has no manufacturer line, so that property is missing rather than empty.
    EXPECT_EQ(api.CM_Get_DevNode_Registry_Property_ExA(node, CM_DRP_MFG, &type, buffer, &length, 0, nullptr),
              CONFIGRET(CR_NO_SUCH_VALUE));

    // An id as long as the buffer comes without its terminator; a longer one comes as far as the
    // buffer holds it, unterminated, with CR_BUFFER_SMALL.
    char id[9];
    // Filling with '#' makes every byte the call leaves alone visible afterwards.
    std::memset(id, '#', sizeof id);
    // ROOT\ABC is 8 characters, so a buffer of 8 takes it exactly and the call still succeeds; the
    // ninth byte stays '#'.
    EXPECT_EQ(api.CM_Get_Device_ID_ExA(node, id, 8, 0, nullptr), CONFIGRET(CR_SUCCESS));
    EXPECT_EQ(std::string(id, 9), "ROOT\\ABC#");
    std::memset(id, '#', sizeof id);
    EXPECT_EQ(api.CM_Get_Device_ID_ExA(node, id, 5, 0, nullptr), CONFIGRET(CR_BUFFER_SMALL));
    EXPECT_EQ(std::string(id, 9), "ROOT\\####");
    EXPECT_EQ(api.CM_Get_Device_ID_ExA(node, id, 9, 0, nullptr), CONFIGRET(CR_SUCCESS));
    EXPECT_STREQ(id, "ROOT\\ABC");
}

TEST_F(DeviceTreeTest, HandlesAreCountedUntilReleased) {
    // The two resource lines become the allocated configuration's descriptors, with the I/O range
    // before the IRQ, in the order the walk below finds them.
    sim::Machine& machine = UseMachine("[node]\nid = ROOT\\IDE\nresource = io 0x1F0 0x1F7\nresource = irq 14\n");
    const platform::Ops& api = platform::Api();
    const DEVINST node = machine.Tree().HandleOf("ROOT\\IDE");
    LOG_CONF logConf = 0;
    ASSERT_EQ(api.CM_Get_First_Log_Conf_Ex(&logConf, node, ALLOC_LOG_CONF, nullptr), CR_SUCCESS);
    RES_DES first = 0, second = 0;
    RESOURCEID type = 0;
    ASSERT_EQ(api.CM_Get_Next_Res_Des_Ex(&first, logConf, ResType_All, &type, 0, nullptr), CR_SUCCESS);
    EXPECT_EQ(type, RESOURCEID(ResType_IO));
    // The walk goes from descriptor to descriptor: the first comes from the log conf, and each
    // later one comes from the descriptor before it.
    ASSERT_EQ(api.CM_Get_Next_Res_Des_Ex(&second, first, ResType_All, &type, 0, nullptr), CR_SUCCESS);
    EXPECT_EQ(type, RESOURCEID(ResType_IRQ));
    RES_DES none = 0;
    EXPECT_EQ(api.CM_Get_Next_Res_Des_Ex(&none, second, ResType_All, &type, 0, nullptr), CR_NO_MORE_RES_DES);
    // Three handles are open, the log conf and two descriptors; the failed third lookup opened
    // none.
    EXPECT_EQ(machine.Tree().OpenHandles().size(), 3u);

    api.CM_Free_Res_Des_Handle(first);
    api.CM_Free_Res_Des_Handle(second);
    api.CM_Free_Log_Conf_Handle(logConf);
    // A log conf handle that is already freed is no longer known, so freeing it again is refused.
    EXPECT_EQ(api.CM_Free_Log_Conf_Handle(logConf), CONFIGRET(CR_INVALID_LOG_CONF));
    EXPECT_TRUE(machine.Tree().OpenHandles().empty());

    // A device without resources has no allocated configuration.
    EXPECT_EQ(api.CM_Get_First_Log_Conf_Ex(&logConf, 1, ALLOC_LOG_CONF, nullptr), CONFIGRET(CR_NO_MORE_LOG_CONF));
}

}  // namespace
