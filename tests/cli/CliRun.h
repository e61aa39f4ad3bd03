#pragma once

// Runs morvelin-cli itself, as a shell would but without one: the arguments as bytes, any name
// the file system allows.

#include "tests/TempFile.h"

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace morvelin::test {

struct CliRun {
    int status;
    std::string out;
    std::string err;
};

inline std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the program with the arguments and `input` on standard input. `prepare` runs in the
// child before the program starts (async-signal-safe calls only): a limit on the size of files
// or on the address space, standard output on another file.
inline CliRun cli(const std::vector<std::string>& arguments, const std::string& input = "",
                  void (*prepare)() = nullptr) {
    const TempFolder io;
    const std::string in = io.file("in", std::vector<std::uint8_t>(input.begin(), input.end()));
    const std::string out = io.path("out");
    const std::string err = io.path("err");
    std::vector<std::string> words{MORVELIN_CLI};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int inFd = open(in.c_str(), O_RDONLY);
        const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(inFd, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        if (prepare) {
            prepare();
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readAll(out), readAll(err)};
}

inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace morvelin::test
