#pragma once
// A whole file mapped into memory. The pages belong to the file, not to the process: reading a
// mapped executable of hundreds of megabytes, or producing a new one into a mapped output, adds no
// private memory, so the delta's apply stays flat whatever the executables' size.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"

namespace tov::gamekit {

class MappedFile {
public:
    // An existing file, read-only; others may still read it (a running executable included).
    static Result<MappedFile> openRead(const std::string& path);
    // A new file of exactly `size` bytes (an existing one is replaced), mapped for writing. Its
    // blocks are taken on the disk before it is mapped, so writing into it never faults; a disk
    // without room is an error of kind ErrorKind::diskFull. After a failure the file may be left,
    // for the caller to remove.
    static Result<MappedFile> createWritable(const std::string& path, std::uint64_t size);

    MappedFile(MappedFile&&) noexcept;
    MappedFile& operator=(MappedFile&&) noexcept;
    ~MappedFile();

    std::string_view bytes() const { return {data_, std::size_t(size_)}; }
    // Writable only for a file made by createWritable.
    char* data() { return data_; }
    std::uint64_t size() const { return size_; }
    const std::string& path() const { return path_; }

    // Pushes the written pages and the file to the disk.
    Error flush();
    // Unmaps and closes now, reporting what a destructor would have to swallow.
    Error close();

private:
    struct Handles;  // the system's file and mapping
    MappedFile(std::string path, std::unique_ptr<Handles> handles, char* data, std::uint64_t size);

    std::string path_;
    std::unique_ptr<Handles> handles_;
    char* data_ = nullptr;
    std::uint64_t size_ = 0;
};

}  // namespace tov::gamekit
