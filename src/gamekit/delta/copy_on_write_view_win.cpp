// Copy-on-write views of the Windows build: a PAGE_WRITECOPY mapping, viewed with FILE_MAP_COPY.
#include <windows.h>

#include "base/utf8.h"
#include "gamekit/delta/copy_on_write_view.h"
#include "win/system_error.h"
#include "win/unique_handle.h"
#include "win/utf16.h"

namespace tov::gamekit {
namespace {

// Lets UniqueHandle own a mapped view, with null as the empty value and UnmapViewOfFile as the
// release.
struct ViewTraits {
    using pointer = void*;
    static pointer empty() { return nullptr; }
    static void close(pointer view) { UnmapViewOfFile(view); }
};
using UniqueView = UniqueHandle<ViewTraits>;

}  // namespace

// Members are destroyed in reverse order, so the view is unmapped before the mapping and then the
// file handle are closed.
struct CopyOnWriteView::Handles {
    UniqueFileHandle file;
    UniqueKernelHandle mapping;
    UniqueView view;
};

CopyOnWriteView::CopyOnWriteView(std::unique_ptr<Handles> handles, char* data, std::uint64_t size)
    : handles_(std::move(handles)), data_(data), size_(size) {}
CopyOnWriteView::CopyOnWriteView(CopyOnWriteView&&) noexcept = default;
CopyOnWriteView& CopyOnWriteView::operator=(CopyOnWriteView&&) noexcept = default;
CopyOnWriteView::~CopyOnWriteView() = default;

Result<CopyOnWriteView> CopyOnWriteView::open(const std::string& path) {
    // Refuses a path with an embedded NUL or with bytes that are not valid UTF-8, since either
    // would not survive the conversion to a UTF-16 C string unchanged.
    if (path.find('\0') != std::string::npos || utf8::replaceInvalid(path) != path) {
        return Error("open " + path + ": not a valid path");
    }
    auto handles = std::make_unique<Handles>();
    // Read access only, shared for reading, writing and deletion, so a file that another process
    // holds open, such as a running executable, can still be opened.
    handles->file.reset(CreateFileW(toUtf16(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handles->file) return systemError("open " + path, GetLastError());
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handles->file.get(), &size)) return systemError("size of " + path, GetLastError());
    // An empty file is returned without a mapping, because a file mapping cannot be created over
    // zero bytes.
    if (size.QuadPart == 0) return CopyOnWriteView(std::move(handles), nullptr, 0);
    // Sizes of 0 map the whole file, and PAGE_WRITECOPY is accepted on a handle that was opened
    // for reading only.
    handles->mapping.reset(CreateFileMappingW(handles->file.get(), nullptr, PAGE_WRITECOPY, 0, 0, nullptr));
    if (!handles->mapping) return systemError("map " + path, GetLastError());
    // FILE_MAP_COPY makes each page that is written private to the process, so the file on disk
    // never changes.
    handles->view.reset(MapViewOfFile(handles->mapping.get(), FILE_MAP_COPY, 0, 0, 0));
    if (!handles->view) return systemError("map a view of " + path, GetLastError());
    char* data = static_cast<char*>(handles->view.get());
    return CopyOnWriteView(std::move(handles), data, std::uint64_t(size.QuadPart));
}

}  // namespace tov::gamekit
