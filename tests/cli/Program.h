#pragma once

// Runs a program in a child process, without a shell, and gives its status and both outputs.
// A limit on the child's address space, when given, is set in the child alone.

#include "tests/TempFile.h"
#include "tests/geo/GeoTools.h"

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace morvelin::test {

inline std::string readText(const std::string& path) {
    const std::vector<std::uint8_t> bytes = bytesOf(path);
    return {bytes.begin(), bytes.end()};
}

inline Ran runProgram(const std::vector<std::string>& command, rlim_t addressSpace = 0) {
    const TempFolder io;
    const std::string out = io.path("out");
    const std::string err = io.path("err");
    const pid_t pid = fork();
    if (pid == 0) {
        const int nullFd = open("/dev/null", O_RDONLY);
        const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(nullFd, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        if (addressSpace != 0) {
            const rlimit limit{addressSpace, addressSpace};
            setrlimit(RLIMIT_AS, &limit);
        }
        std::vector<char*> argv;
        for (const std::string& a : command) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readText(out), readText(err)};
}

} // namespace morvelin::test
