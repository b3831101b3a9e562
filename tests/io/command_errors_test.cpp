// The complaints that do not end the call: a command not understood, and the
// count of bad answers that logs a caller off.
#include <gtest/gtest.h>

#include "host/call.h"
#include "host/users.h"
#include "io/command_errors.h"
#include "io/prompts.h"
#include "tests/common/testing.h"

using namespace testing_support;

namespace {

class CommandErrorsTest : public ::testing::Test {
protected:
    temp_dir dir;
    inside_dir here{dir.path};
};

TEST_F(CommandErrorsTest, TenthBadAnswerLogsOffTheCaller) {
    reset_door({});
    count_input_error(0);
    for (int i = 1; i < 10; ++i) {
        count_input_error(10);
        EXPECT_FALSE(call.logoff_pending) << i;
    }
    count_input_error(10);
    EXPECT_TRUE(call.logoff_pending);
}

TEST_F(CommandErrorsTest, CommandNotUnderstoodNamesTheWordAndDropsTypeAhead) {
    reset_door({});
    remote_caller caller;
    prompts.command_word = "ZZ";
    prompts.pending_command = "R 5";
    users.rec.expert_mode = 'Y';
    command_not_understood();
    EXPECT_EQ(caller.received(), "\r\n(ZZ) not understood.  Type (X) for menu, (?) for help.\r\n");
    EXPECT_TRUE(prompts.pending_command.empty());
}

}  // namespace
