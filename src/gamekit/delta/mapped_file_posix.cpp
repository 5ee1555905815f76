// Mapped files of the native build (the packer's check of its own deltas, the tests): mmap.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gamekit/delta/mapped_file.h"
#include "gamekit/platform/kit_file.h"

namespace tov::gamekit {
namespace {

Error systemError(const std::string& operation, int errnoValue) {
    Error error(operation + ": " + std::strerror(errnoValue),
                errnoValue == ENOENT ? kErrorFileNotFound : errnoValue == ENOTDIR ? kErrorPathNotFound : 0);
    if (errnoValue == ENOSPC || errnoValue == EDQUOT) return std::move(error).withKind(ErrorKind::diskFull);
    return error;
}

// Gives the new file its size with every block of it taken: writes into a view of blocks that
// the disk cannot give would end the process with SIGBUS.
Error reserveSpace(const std::string& path, int fd, std::uint64_t size) {
    if (size == 0) return {};
    const int failure = posix_fallocate(fd, 0, off_t(size));
    return failure == 0 ? Error() : systemError("reserve space for " + path, failure);
}

}  // namespace

struct MappedFile::Handles {
    int fd = -1;
    void* view = nullptr;
    std::size_t viewSize = 0;
    ~Handles() {
        if (view != nullptr) munmap(view, viewSize);
        if (fd >= 0) ::close(fd);
    }
};

MappedFile::MappedFile(std::string path, std::unique_ptr<Handles> handles, char* data, std::uint64_t size)
    : path_(std::move(path)), handles_(std::move(handles)), data_(data), size_(size) {}
MappedFile::MappedFile(MappedFile&&) noexcept = default;
MappedFile& MappedFile::operator=(MappedFile&&) noexcept = default;
MappedFile::~MappedFile() = default;

namespace {

Result<char*> mapAll(const std::string& path, int fd, std::uint64_t size, bool writable, void*& view) {
    if (size == 0) return static_cast<char*>(nullptr);
    view = mmap(nullptr, std::size_t(size), writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        view = nullptr;
        return systemError("map " + path, errno);
    }
    return static_cast<char*>(view);
}

}  // namespace

Result<MappedFile> MappedFile::openRead(const std::string& path) {
    auto handles = std::make_unique<Handles>();
    handles->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (handles->fd < 0) return systemError("open " + path, errno);
    struct stat status {};
    if (fstat(handles->fd, &status) != 0) return systemError("size of " + path, errno);
    if (!S_ISREG(status.st_mode)) return Error("open " + path + ": not a regular file");
    const std::uint64_t size = std::uint64_t(status.st_size);
    handles->viewSize = std::size_t(size);
    Result<char*> data = mapAll(path, handles->fd, size, false, handles->view);
    if (!data) return data.error();
    return MappedFile(path, std::move(handles), *data, size);
}

Result<MappedFile> MappedFile::createWritable(const std::string& path, std::uint64_t size) {
    auto handles = std::make_unique<Handles>();
    handles->fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (handles->fd < 0) return systemError("open " + path, errno);
    if (Error e = checkDiskSpace(folderOf(path), size)) return e;
    if (Error e = reserveSpace(path, handles->fd, size)) return e;
    handles->viewSize = std::size_t(size);
    Result<char*> data = mapAll(path, handles->fd, size, true, handles->view);
    if (!data) return data.error();
    return MappedFile(path, std::move(handles), *data, size);
}

Error MappedFile::flush() {
    if (!handles_) return {};
    if (handles_->view != nullptr && msync(handles_->view, handles_->viewSize, MS_SYNC) != 0) {
        return systemError("flush " + path_, errno);
    }
    if (fsync(handles_->fd) != 0) return systemError("flush " + path_, errno);
    return {};
}

Error MappedFile::close() {
    if (!handles_) return {};
    Error failure;
    if (handles_->view != nullptr && munmap(handles_->view, handles_->viewSize) != 0) failure = systemError("unmap " + path_, errno);
    handles_->view = nullptr;
    if (::close(handles_->fd) != 0 && !failure) failure = systemError("close " + path_, errno);
    handles_->fd = -1;
    handles_.reset();
    data_ = nullptr;
    return failure;
}

}  // namespace tov::gamekit
