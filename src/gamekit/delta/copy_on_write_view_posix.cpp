// Copy-on-write views of the native build: a private mapping.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gamekit/delta/copy_on_write_view.h"

namespace tov::gamekit {

// Owns the descriptor and the mapping, and the destructor releases whichever of them was set, so
// each early return in open frees what had been acquired so far.
struct CopyOnWriteView::Handles {
    int fd = -1;
    void* view = nullptr;
    std::size_t viewSize = 0;
    ~Handles() {
        if (view != nullptr) munmap(view, viewSize);
        if (fd >= 0) ::close(fd);
    }
};

CopyOnWriteView::CopyOnWriteView(std::unique_ptr<Handles> handles, char* data, std::uint64_t size)
    : handles_(std::move(handles)), data_(data), size_(size) {}
CopyOnWriteView::CopyOnWriteView(CopyOnWriteView&&) noexcept = default;
CopyOnWriteView& CopyOnWriteView::operator=(CopyOnWriteView&&) noexcept = default;
CopyOnWriteView::~CopyOnWriteView() = default;

Result<CopyOnWriteView> CopyOnWriteView::open(const std::string& path) {
    // Builds the message from the step, the path and errno's text, so it must be called right
    // after the failing call, before anything else can change errno.
    const auto failed = [&path](const char* step) { return Error(std::string(step) + " " + path + ": " + std::strerror(errno)); };
    auto handles = std::make_unique<Handles>();
    handles->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (handles->fd < 0) return failed("open");
    struct stat status {};
    if (fstat(handles->fd, &status) != 0) return failed("size of");
    if (!S_ISREG(status.st_mode)) return Error("open " + path + ": not a regular file");
    const std::uint64_t size = std::uint64_t(status.st_size);
    // An empty file gets no mapping, because mmap refuses a length of 0; data() is then null and
    // size() is 0.
    if (size == 0) return CopyOnWriteView(std::move(handles), nullptr, 0);
    // MAP_PRIVATE with write access over a read-only descriptor gives copy-on-write pages: writes
    // stay in process memory and never reach the file.
    void* view = mmap(nullptr, std::size_t(size), PROT_READ | PROT_WRITE, MAP_PRIVATE, handles->fd, 0);
    if (view == MAP_FAILED) return failed("map");
    handles->view = view;
    handles->viewSize = std::size_t(size);
    return CopyOnWriteView(std::move(handles), static_cast<char*>(view), size);
}

}  // namespace tov::gamekit
