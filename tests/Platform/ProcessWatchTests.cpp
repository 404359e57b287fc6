#include "Platform/ProcessWatch.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

// A relaunched copy waits here for the copy that started it. That copy is not its child, and
// once it has ended its own parent may not have collected it yet: it must count as ended then.
TEST(ProcessWatch, waitsForTheEndOfAProcessThatIsNotCollectedYet) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Lives until the test closes its end of the pipe.
        char byte;
        ::close(pipeEnds[1]);
        (void)!::read(pipeEnds[0], &byte, 1);
        ::_exit(0);
    }
    ::close(pipeEnds[0]);

    EXPECT_FALSE(waitForProcessEnd(child, 20)) << "the child still runs";

    ::close(pipeEnds[1]);  // the child ends and stays uncollected
    EXPECT_TRUE(waitForProcessEnd(child, 5000));

    ASSERT_EQ(::waitpid(child, nullptr, 0), child);  // gone altogether now
    EXPECT_TRUE(waitForProcessEnd(child, 5000));
    EXPECT_TRUE(waitForProcessEnd(0, 5000)) << "no id: nothing to wait for";
}
