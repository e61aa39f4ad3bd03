#include "bench/Launcher.h"

#include <cstdint>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace morvelin::bench {

namespace {

bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t done = write(fd, p, size);
        if (done <= 0) {
            return false;
        }
        p += done;
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

bool readAll(int fd, void* data, std::size_t size) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t done = read(fd, p, size);
        if (done <= 0) {
            return false;
        }
        p += done;
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

bool writeText(int fd, const std::string& text) {
    const auto size = static_cast<std::uint32_t>(text.size());
    return writeAll(fd, &size, sizeof size) && writeAll(fd, text.data(), text.size());
}

bool readText(int fd, std::string& text) {
    std::uint32_t size = 0;
    if (!readAll(fd, &size, sizeof size)) {
        return false;
    }
    text.resize(size);
    return readAll(fd, text.data(), size);
}

// The launcher's side: a command as a count and its words, answered by the status, the peak
// memory in kilobytes and the output.
void serve(int in, int out) {
    for (std::uint32_t count = 0; readAll(in, &count, sizeof count);) {
        std::vector<std::string> command(count);
        for (std::string& word : command) {
            readText(in, word);
        }
        std::int32_t status = -1;
        std::int64_t kilobytes = -1;
        std::string text;
        int pipeFds[2];
        if (!command.empty() && pipe(pipeFds) == 0) {
            const pid_t pid = fork();
            if (pid == 0) {
                dup2(pipeFds[1], 1);
                close(pipeFds[0]);
                std::vector<char*> args;
                for (std::string& word : command) {
                    args.push_back(word.data());
                }
                args.push_back(nullptr);
                execv(args[0], args.data());
                _exit(127);
            }
            close(pipeFds[1]);
            char chunk[4096];
            for (ssize_t got; (got = read(pipeFds[0], chunk, sizeof chunk)) > 0;) {
                text.append(chunk, static_cast<std::size_t>(got));
            }
            close(pipeFds[0]);
            int wstatus = 0;
            rusage usage{};
            if (wait4(pid, &wstatus, 0, &usage) == pid) {
                kilobytes = usage.ru_maxrss;
                status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
            }
        }
        writeAll(out, &status, sizeof status);
        writeAll(out, &kilobytes, sizeof kilobytes);
        writeText(out, text);
    }
}

int toLauncher = -1;
int fromLauncher = -1;

} // namespace

void startLauncher() {
    int to[2];
    int from[2];
    if (pipe(to) != 0 || pipe(from) != 0) {
        return;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(to[1]);
        close(from[0]);
        serve(to[0], from[1]);
        _exit(0);
    }
    close(to[0]);
    close(from[1]);
    toLauncher = to[1];
    fromLauncher = from[0];
}

Measured runMeasured(const std::vector<std::string>& command) {
    Measured measured;
    const auto count = static_cast<std::uint32_t>(command.size());
    if (toLauncher < 0 || !writeAll(toLauncher, &count, sizeof count)) {
        return measured;
    }
    for (const std::string& word : command) {
        writeText(toLauncher, word);
    }
    std::int32_t status = -1;
    std::int64_t kilobytes = -1;
    if (readAll(fromLauncher, &status, sizeof status) &&
        readAll(fromLauncher, &kilobytes, sizeof kilobytes) &&
        readText(fromLauncher, measured.output)) {
        measured.status = status;
        measured.peakMegabytes = kilobytes < 0 ? -1 : static_cast<double>(kilobytes) / 1024.0;
    }
    return measured;
}

} // namespace morvelin::bench
