#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace morvelin {

// Whether an output may take the place of a file that is already there.
enum class Existing { Replace, Keep };

// A file being written under a temporary name in the target's own folder, so that the target
// either keeps what it held or gets the whole new file, never part of it. Write to
// temporaryPath(), then commit(); the temporary is removed unless it was committed.
class PendingOutput {
public:
    // Creates the temporary; throws an Error naming the target when that fails. A target that
    // exists and is not a regular file (a device, a FIFO) is refused: renaming onto it would
    // replace the device itself rather than write to it.
    explicit PendingOutput(const std::string& target);
    ~PendingOutput();
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    const std::string& target() const { return target_; }
    const std::string& temporaryPath() const { return temporary_; }
    // The temporary's descriptor, open for writing until commit().
    int descriptor() const { return fd_; }

    // Writes all of `size` bytes at the temporary's current end; throws an Error on failure.
    void write(const void* data, std::size_t size);
    // Flushes the temporary to the disk and renames it onto the target; throws an Error naming
    // the target and the system's reason when any step fails. With Existing::Keep a file that
    // is already at the target stays, and the commit fails with "File exists", even when the
    // file appeared while this one was being written.
    void commit(Existing existing = Existing::Replace);

private:
    [[noreturn]] void fail(int error) const;

    std::string target_;
    std::string temporary_;
    int fd_ = -1;
    bool committed_ = false;
    int slot_ = -1; // where a signal finds the temporary to remove it
};

// Makes the program's outputs safe against limits and signals, once, early in main: a write past
// the file-size limit fails with EFBIG ("File too large"), reported like any failed write,
// instead of SIGXFSZ ending the program with its temporaries in place; and SIGINT, SIGTERM and
// SIGHUP remove every temporary being written (GDAL's side files beside it too) before the
// program ends as that signal ends it.
void guardOutputs();

// Writes `bytes` as the whole of the file at `path`, through a PendingOutput.
void writeFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes,
                         Existing existing = Existing::Replace);
void writeFileAtomically(const std::string& path, const std::uint8_t* bytes, std::size_t size,
                         Existing existing = Existing::Replace);

// Throws an Error when `output` names the same file as `input` (same device and inode), so that
// writing it would destroy the input.
void refuseSameFile(const std::string& input, const std::string& output);

} // namespace morvelin
