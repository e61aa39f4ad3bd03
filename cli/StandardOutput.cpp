/*
 * Replaces std::cout's buffer with a 64 KiB streambuf that writes straight to file descriptor 1
 * and keeps the errno of the first write that failed. standardOutputFailure flushes through this
 * buffer and through stdio. It then reports the kept reason, falling back to errno and then to
 * EIO.
 */
#include "cli/StandardOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <unistd.h>

namespace morvelin::cli {

namespace {

class StandardOutput : public std::streambuf {
public:
    StandardOutput() { setp(buffer_, buffer_ + sizeof buffer_); }
    int error() const { return error_; }

protected:
    // A full buffer is emptied first. If that write fails, eof is returned and c is dropped.
    int_type overflow(int_type c) override {
        if (sync() != 0) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    int sync() override {
        const char* next = pbase();
        while (next < pptr()) {
            const ssize_t written =
                ::write(STDOUT_FILENO, next, static_cast<std::size_t>(pptr() - next));
            // A write interrupted by a signal is retried; any other failure, or a write of zero
            // bytes, stops the loop.
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                if (error_ == 0) {
                    // Only the first failure is kept. A zero-byte write sets no errno, so EIO is
                    // recorded for it.
                    error_ = written < 0 ? errno : EIO;
                }
                // The buffer is reset even on failure, dropping the unwritten bytes, so later
                // output does not write them again.
                setp(buffer_, buffer_ + sizeof buffer_);
                return -1;
            }
            next += written;
        }
        setp(buffer_, buffer_ + sizeof buffer_);
        return 0;
    }

private:
    char buffer_[std::size_t{64} << 10];
    int error_ = 0;
};

// Never destroyed: std::cout flushes through it once more when the program exits, after the
// destructors of every static object have run.
StandardOutput& standardOutput() {
    static auto* const output = new StandardOutput;
    return *output;
}

} // namespace

void useOwnStandardOutput() {
    std::cout.rdbuf(&standardOutput());
}

std::string standardOutputFailure() {
    std::cout.flush();
    if (std::cout && std::fflush(stdout) == 0 && !std::ferror(stdout)) {
        return {};
    }
    const int kept = standardOutput().error();
    const int error = kept != 0 ? kept : errno != 0 ? errno : EIO;
    return std::string("Cannot write the standard output: ") + std::strerror(error) + ".";
}

} // namespace morvelin::cli
