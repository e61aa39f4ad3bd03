#include "base/Error.h"
#include "base/OutputFile.h"
#include "tests/TempFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace morvelin {
namespace {

using test::TempFolder;

// Runs `work` in a child process that starts as a program does, with every signal at its default
// and none blocked, and gives the child's wait status. The child ends with 0 when `work`
// returns.
template <typename Work> int inChild(Work work) {
    const pid_t pid = fork();
    if (pid == 0) {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) {
            std::signal(signal, SIG_DFL);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        work();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// A signal that ends the program while it writes takes the temporary with it, and GDAL's side
// files beside it, and still ends the program as that signal does (a shell sees 128 + N).
TEST(GuardedOutputs, ASignalRemovesEveryTemporaryAndEndsTheProgramAsItWould) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const TempFolder folder;
        const int status = inChild([&] {
            guardOutputs();
            PendingOutput first(folder / "a.tif");
            PendingOutput second(folder / "b.dat");
            first.write("II*", 3);
            close(open((first.temporaryPath() + ".ovr.tmp").c_str(), O_CREAT | O_WRONLY, 0600));
            // A committed output is the user's file now, and stays.
            PendingOutput done(folder / "c.png");
            done.write("png", 3);
            done.commit();
            raise(signal);
            _exit(0);
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << strsignal(signal);
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(folder.names(), std::vector<std::string>{"c.png"}) << strsignal(signal);
    }
}

// A signal the program was started with ignored (nohup, a background job of a script) stays
// ignored: the write goes on and completes.
TEST(GuardedOutputs, ASignalIgnoredFromTheStartStaysIgnored) {
    const TempFolder folder;
    const int status = inChild([&] {
        std::signal(SIGHUP, SIG_IGN);
        guardOutputs();
        PendingOutput output(folder / "a.dat");
        raise(SIGHUP);
        output.write("x", 1);
        output.commit();
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"a.dat"});
}

// Past the limit on a file's size, a write fails with the system's reason instead of SIGXFSZ
// ending the program, and the temporary goes.
TEST(GuardedOutputs, AFileSizeLimitGivesTheSystemsReason) {
    const TempFolder folder;
    const TempFolder messages;
    const std::string message = messages / "message";
    const int status = inChild([&] {
        guardOutputs();
        const rlimit limit{512, 512};
        setrlimit(RLIMIT_FSIZE, &limit);
        try {
            writeFileAtomically(folder / "big.dat", std::vector<std::uint8_t>(4096, 7));
        } catch (const Error& error) {
            const std::string text = error.what();
            const int fd = open(message.c_str(), O_CREAT | O_WRONLY, 0600);
            (void)!write(fd, text.data(), text.size());
            close(fd);
            _exit(1);
        }
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream in(message);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "Cannot write \"" + folder.path() + "/big.dat\": File too large.");
    EXPECT_EQ(folder.names(), std::vector<std::string>{});
}

} // namespace
} // namespace morvelin
