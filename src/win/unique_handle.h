#pragma once
// Owners of Windows handles: one move-only template, and one alias per close function and per
// "empty" value. There is no copy, because two copies would close the handle twice.

#include <windows.h>

namespace tov {

template <class Traits>
class UniqueHandle {
public:
    using pointer = typename Traits::pointer;

    UniqueHandle() = default;
    explicit UniqueHandle(pointer value) : value_(value) {}
    UniqueHandle(UniqueHandle&& other) noexcept : value_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    pointer get() const { return value_; }
    bool valid() const { return value_ != Traits::empty(); }
    explicit operator bool() const { return valid(); }

    // Gives up ownership without closing.
    pointer release() {
        const pointer value = value_;
        value_ = Traits::empty();
        return value;
    }

    void reset(pointer value = Traits::empty()) {
        if (valid()) Traits::close(value_);
        value_ = value;
    }

private:
    pointer value_ = Traits::empty();
};

namespace handle_traits {

// Processes, threads, events, timers: empty is null.
struct Kernel {
    using pointer = HANDLE;
    static pointer empty() { return nullptr; }
    static void close(pointer h) { CloseHandle(h); }
};

// Files from CreateFileW: empty is INVALID_HANDLE_VALUE.
struct File {
    using pointer = HANDLE;
    static pointer empty() { return INVALID_HANDLE_VALUE; }
    static void close(pointer h) { CloseHandle(h); }
};

// Directory searches from FindFirstFileExW.
struct Find {
    using pointer = HANDLE;
    static pointer empty() { return INVALID_HANDLE_VALUE; }
    static void close(pointer h) { FindClose(h); }
};

// Buffers that the system allocated with LocalAlloc (FormatMessageW).
struct LocalMemory {
    using pointer = HLOCAL;
    static pointer empty() { return nullptr; }
    static void close(pointer h) { LocalFree(h); }
};

// An initialised process attribute list; its memory is owned elsewhere.
struct AttributeList {
    using pointer = LPPROC_THREAD_ATTRIBUTE_LIST;
    static pointer empty() { return nullptr; }
    static void close(pointer list) { DeleteProcThreadAttributeList(list); }
};

}  // namespace handle_traits

using UniqueKernelHandle = UniqueHandle<handle_traits::Kernel>;
using UniqueFileHandle = UniqueHandle<handle_traits::File>;
using UniqueFindHandle = UniqueHandle<handle_traits::Find>;
using UniqueLocalMemory = UniqueHandle<handle_traits::LocalMemory>;
using UniqueAttributeList = UniqueHandle<handle_traits::AttributeList>;

}  // namespace tov
