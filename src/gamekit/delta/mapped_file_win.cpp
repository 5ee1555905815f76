// Mapped files of the Windows build: CreateFileMapping over the file, one view of all of it.
#include <windows.h>

#include <algorithm>
#include <vector>

#include "gamekit/delta/mapped_file.h"
#include "gamekit/platform/kit_file.h"
#include "gamekit/platform/windows_path.h"
#include "win/system_error.h"
#include "win/unique_handle.h"
#include "win/utf16.h"

namespace tov::gamekit {
namespace {

struct ViewTraits {
    using pointer = void*;
    static pointer empty() { return nullptr; }
    static void close(pointer view) { UnmapViewOfFile(view); }
};
using UniqueView = UniqueHandle<ViewTraits>;

// The zeros that take a new file's blocks are written in pieces of this size.
constexpr std::uint64_t kZeroFillBytes = std::uint64_t(1) << 20;

}  // namespace

struct MappedFile::Handles {
    UniqueFileHandle file;
    UniqueKernelHandle mapping;
    UniqueView view;
};

MappedFile::MappedFile(std::string path, std::unique_ptr<Handles> handles, char* data, std::uint64_t size)
    : path_(std::move(path)), handles_(std::move(handles)), data_(data), size_(size) {}
MappedFile::MappedFile(MappedFile&&) noexcept = default;
MappedFile& MappedFile::operator=(MappedFile&&) noexcept = default;
MappedFile::~MappedFile() = default;

namespace {

// Maps all of `file` (of `size` bytes; an empty file has no mapping, which Windows refuses).
Result<char*> mapAll(const std::string& path, HANDLE file, std::uint64_t size, bool writable,
                     UniqueKernelHandle& mapping, UniqueView& view) {
    if (size == 0) return static_cast<char*>(nullptr);
    mapping.reset(CreateFileMappingW(file, nullptr, writable ? PAGE_READWRITE : PAGE_READONLY, DWORD(size >> 32),
                                     DWORD(size & 0xffffffffu), nullptr));
    if (!mapping) return systemError("map " + path, GetLastError());
    view.reset(MapViewOfFile(mapping.get(), writable ? FILE_MAP_WRITE : FILE_MAP_READ, 0, 0, SIZE_T(size)));
    if (!view) return systemError("map a view of " + path, GetLastError());
    return static_cast<char*>(view.get());
}

// Writes zeros over the first `size` bytes of `file`: the blocks then exist.
Error fillWithZeros(const std::string& path, HANDLE file, std::uint64_t size) {
    const std::vector<char> zeros(std::size_t(std::min<std::uint64_t>(size, kZeroFillBytes)));
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return writeError("reserve space for " + path, GetLastError());
    for (std::uint64_t done = 0; done < size;) {
        const DWORD piece = DWORD(std::min<std::uint64_t>(size - done, zeros.size()));
        DWORD written = 0;
        if (!WriteFile(file, zeros.data(), piece, &written, nullptr)) return writeError("reserve space for " + path, GetLastError());
        if (written == 0) return writeError("reserve space for " + path, ERROR_DISK_FULL);
        done += written;
    }
    return {};
}

// Gives the new file its size with every block of it taken on the disk. Writes into a view of a
// file whose blocks do not exist yet (a sparse file, as Wine makes them) would fault when the disk
// fills, and end the game; a failure here is an error instead.
Error reserveSpace(const std::string& path, HANDLE file, std::uint64_t size) {
    // Windows takes the clusters at once; Wine has no such call, so its result is not relied on.
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = LONGLONG(size);
    (void)SetFileInformationByHandle(file, FileAllocationInfo, &allocation, sizeof allocation);
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = LONGLONG(size);
    if (!SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end)) return writeError("size " + path, GetLastError());
    FILE_STANDARD_INFO standard{};
    if (GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) &&
        std::uint64_t(standard.AllocationSize.QuadPart) >= size) {
        return {};
    }
    return fillWithZeros(path, file, size);
}

}  // namespace

Result<MappedFile> MappedFile::openRead(const std::string& path) {
    Result<std::wstring> wide = windowsPath(path);
    if (!wide) return Error("open " + path + ": " + wide.error().text());
    auto handles = std::make_unique<Handles>();
    handles->file.reset(CreateFileW(wide->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handles->file) return systemError("open " + path, GetLastError());
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handles->file.get(), &size)) return systemError("size of " + path, GetLastError());
    Result<char*> data = mapAll(path, handles->file.get(), std::uint64_t(size.QuadPart), false, handles->mapping, handles->view);
    if (!data) return data.error();
    return MappedFile(path, std::move(handles), *data, std::uint64_t(size.QuadPart));
}

Result<MappedFile> MappedFile::createWritable(const std::string& path, std::uint64_t size) {
    Result<std::wstring> wide = windowsPath(path);
    if (!wide) return Error("open " + path + ": " + wide.error().text());
    auto handles = std::make_unique<Handles>();
    handles->file.reset(CreateFileW(wide->c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handles->file) return writeError("open " + path, GetLastError());
    if (Error e = checkDiskSpace(folderOf(path), size)) return e;
    if (Error e = reserveSpace(path, handles->file.get(), size)) return e;
    Result<char*> data = mapAll(path, handles->file.get(), size, true, handles->mapping, handles->view);
    if (!data) return data.error();
    return MappedFile(path, std::move(handles), *data, size);
}

Error MappedFile::flush() {
    if (!handles_) return {};
    if (handles_->view && !FlushViewOfFile(handles_->view.get(), 0)) return systemError("flush " + path_, GetLastError());
    if (!FlushFileBuffers(handles_->file.get())) return systemError("flush " + path_, GetLastError());
    return {};
}

Error MappedFile::close() {
    if (!handles_) return {};
    Error failure;
    if (handles_->view && !UnmapViewOfFile(handles_->view.release())) failure = systemError("unmap " + path_, GetLastError());
    handles_->mapping.reset();
    if (!CloseHandle(handles_->file.release()) && !failure) failure = systemError("close " + path_, GetLastError());
    handles_.reset();
    data_ = nullptr;
    return failure;
}

}  // namespace tov::gamekit
