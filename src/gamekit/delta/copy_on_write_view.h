#pragma once
// A whole file mapped copy-on-write: it reads as the file, and a page written to becomes the
// process's own copy while the file stays as it is. The rewrite of a previous executable writes
// into such a view, so the private memory that a rewritten delta costs is the pages whose
// references moved, not the executable's size.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tov::gamekit {

class CopyOnWriteView {
public:
    // An existing file; others may still read it (a running executable included).
    static Result<CopyOnWriteView> open(const std::string& path);

    CopyOnWriteView(CopyOnWriteView&&) noexcept;
    CopyOnWriteView& operator=(CopyOnWriteView&&) noexcept;
    ~CopyOnWriteView();

    std::string_view bytes() const { return {data_, std::size_t(size_)}; }
    char* data() { return data_; }
    std::uint64_t size() const { return size_; }

private:
    struct Handles;  // the system's file and mapping
    CopyOnWriteView(std::unique_ptr<Handles> handles, char* data, std::uint64_t size);

    std::unique_ptr<Handles> handles_;
    char* data_ = nullptr;
    std::uint64_t size_ = 0;
};

}  // namespace tov::gamekit
