// The file operations of the native build (the packer on a Linux build machine, the tests).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "gamekit/platform/kit_file.h"

namespace tov::gamekit {
namespace {

// The Windows codes that isNotExist looks for, so callers test "missing" the same way everywhere.
std::uint32_t portableCode(int errnoValue) {
    // A missing file and a missing folder on the way map to the two Windows codes; any other errno
    // gets code 0.
    if (errnoValue == ENOENT) return kErrorFileNotFound;
    if (errnoValue == ENOTDIR) return kErrorPathNotFound;
    return 0;
}

Error systemError(const std::string& operation, int errnoValue) {
    Error error(operation + ": " + std::strerror(errnoValue), portableCode(errnoValue));
    // A used-up quota (EDQUOT) counts as a full disk like ENOSPC, so both reach the player as
    // diskFull; every other failure is fileSystem.
    if (errnoValue == ENOSPC || errnoValue == EDQUOT) return std::move(error).withKind(ErrorKind::diskFull);
    return std::move(error).withKind(ErrorKind::fileSystem);
}

}  // namespace

Result<KitFile> KitFile::open(const std::string& path, Mode mode) {
    // Append has no O_CREAT, so a missing file fails to open, and no O_APPEND: the end is sought
    // once below instead. Lock opens read-write and creates without truncating, so an existing
    // lock file keeps its content.
    const int flags = mode == Mode::Read        ? O_RDONLY
                      : mode == Mode::CreateNew ? O_WRONLY | O_CREAT | O_EXCL
                      : mode == Mode::Append    ? O_WRONLY
                      : mode == Mode::Lock      ? O_RDWR | O_CREAT
                                                : O_WRONLY | O_CREAT | O_TRUNC;
    // The usual mode under the user's umask, since a release archive is meant to be shared; a new
    // private file (a signing key) for its owner alone.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode == Mode::CreateNew ? 0600 : 0666);
    // Only an opened Append file is positioned at its end. errno is saved before close, which may
    // change it, and the descriptor is closed so a failed seek leaks nothing.
    if (fd >= 0 && mode == Mode::Append && ::lseek(fd, 0, SEEK_END) < 0) {
        const int error = errno;
        ::close(fd);
        return systemError("seek " + path, error);
    }
    // Checked after the Append branch, which runs only when the open succeeded.
    if (fd < 0) return systemError("open " + path, errno);
    return KitFile(path, fd);
}

Result<bool> KitFile::tryLock() {
    // flock locks belong to the open file, so a second open of the same path in this process also
    // conflicts; LOCK_NB makes the call return at once instead of waiting.
    if (::flock(int(handle_), LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EWOULDBLOCK) return false;
    return systemError("lock " + path_, errno);
}

// A read interrupted by a signal (EINTR) is retried; a short read is returned as it is, so a
// caller wanting a set count loops until it gets 0.
Result<std::size_t> KitFile::read(void* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(int(handle_), buffer, size);
        if (got >= 0) return std::size_t(got);
        if (errno != EINTR) return systemError("read " + path_, errno);
    }
}

// Loops over partial writes: for 10000 bytes of which the first call puts 4096, the pointer moves
// 4096 on and 5904 remain. EINTR retries the same bytes.
Error KitFile::write(const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t put = ::write(int(handle_), bytes, size);
        if (put < 0) {
            if (errno == EINTR) continue;
            return systemError("write " + path_, errno);
        }
        bytes += put;
        size -= std::size_t(put);
    }
    return {};
}

Error KitFile::seek(std::uint64_t offset) {
    if (::lseek(int(handle_), off_t(offset), SEEK_SET) < 0) return systemError("seek " + path_, errno);
    return {};
}

Result<std::uint64_t> KitFile::size() {
    struct stat status;
    if (::fstat(int(handle_), &status) != 0) return systemError("size of " + path_, errno);
    return std::uint64_t(status.st_size);
}

Error KitFile::flush() {
    // fsync returns once the file's data has reached the device, which is what lets
    // writeFileReplacing rename after it.
    if (::fsync(int(handle_)) != 0) return systemError("flush " + path_, errno);
    return {};
}

Error KitFile::close() {
    if (handle_ == kNoHandle) return {};
    const int fd = int(handle_);
    // Marked closed before ::close, so a second close returns success at once even when this one
    // failed.
    handle_ = kNoHandle;
    if (::close(fd) != 0) return systemError("close " + path_, errno);
    return {};
}

Error renameReplacing(const std::string& from, const std::string& to) {
    // std::rename replaces an existing target in one step and fails across file systems.
    if (std::rename(from.c_str(), to.c_str()) != 0) return systemError("rename " + from + " " + to, errno);
    return {};
}

Result<bool> sameFile(const std::string& a, const std::string& b) {
    struct stat first, second;
    // stat follows symbolic links, so identity is the device and inode of what the path finally
    // names. A missing path (ENOENT, ENOTDIR) gives false rather than an error.
    if (::stat(a.c_str(), &first) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return false;
        return systemError("status of " + a, errno);
    }
    if (::stat(b.c_str(), &second) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return false;
        return systemError("status of " + b, errno);
    }
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::string folderOf(const std::string& path) {
    // For "a/b/c.txt" this gives "a/b", for "c.txt" ".", for "/c.txt" "/".
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string joinPath(const std::string& folder, std::string_view name) {
    // A folder already ending in '/' gets no second one: "/" and "x" give "/x", "a" and "x" give
    // "a/x".
    if (!folder.empty() && folder.back() == '/') return folder + std::string(name);
    return folder + "/" + std::string(name);
}

Error removeFile(const std::string& path) {
    // A missing file fails with ENOENT, which portableCode turns into kErrorFileNotFound for
    // isNotExist.
    if (::unlink(path.c_str()) != 0) return systemError("remove " + path, errno);
    return {};
}

Result<std::uint64_t> freeDiskSpace(const std::string& folder) {
    struct statvfs volume {};
    if (statvfs(folder.c_str(), &volume) != 0) return systemError("free space of " + folder, errno);
    // f_bavail counts the blocks an unprivileged process may still use, in units of f_frsize: 1000
    // blocks of 4096 bytes give 4096000 bytes.
    return std::uint64_t(volume.f_bavail) * std::uint64_t(volume.f_frsize);
}

}  // namespace tov::gamekit
