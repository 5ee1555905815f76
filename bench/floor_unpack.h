#pragma once
// The platform's floor for an install's heavy work: the same work that unpack does, done bare.
// It hashes the archive with CNG, inflates its two entries with zlib into two new files in the
// given folder, flushes and closes them, and hashes the extracted game back from disk. No checks,
// no error texts: whatever unpack takes beyond this is the cost of its checks and its structure.
// FloorUnpack.exe runs it alone, AlternatingUnpack.exe in turn with unpack.
//
// It walks the local headers from the start of the archive and takes each entry's end from the
// end of its Deflate stream, as the benchmark's release (Deflate, no data descriptors) allows.

#include <windows.h>
#include <bcrypt.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace tov::bench::bare {

constexpr DWORD kBufferSize = 1 << 20;
constexpr int kRawDeflate = -15;
constexpr int kEntries = 2;
constexpr DWORD kLocalHeaderLength = 30;
inline constexpr wchar_t kGameName[] = L"Tovellark.exe";

struct Hash {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    Hash() {
        BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
        BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0);
    }
    ~Hash() {
        BCryptDestroyHash(hash);
        BCryptCloseAlgorithmProvider(algorithm, 0);
    }
    void add(const char* data, DWORD length) {
        BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data)), length, 0);
    }
    std::string hex() {
        unsigned char value[32];
        BCryptFinishHash(hash, value, sizeof value, 0);
        std::string text;
        for (unsigned char byte : value) {
            text.push_back("0123456789abcdef"[byte >> 4]);
            text.push_back("0123456789abcdef"[byte & 15]);
        }
        return text;
    }
};

inline std::string hashFrom(HANDLE file, std::vector<char>& buffer) {
    Hash hash;
    DWORD got = 0;
    while (ReadFile(file, buffer.data(), kBufferSize, &got, nullptr) && got > 0) hash.add(buffer.data(), got);
    return hash.hex();
}

inline void seek(HANDLE file, ULONGLONG offset) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
}

inline unsigned fieldAt(const unsigned char* bytes, int at, int width) {
    unsigned value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | bytes[at + i];
    return value;
}

// Inflates the entry whose local header lies at `offset` into folder\name; returns where the
// next local header lies.
inline ULONGLONG inflateEntry(HANDLE archive, ULONGLONG offset, const std::wstring& folder, std::vector<char>& in,
                       std::vector<char>& out) {
    unsigned char header[kLocalHeaderLength];
    DWORD got = 0;
    seek(archive, offset);
    ReadFile(archive, header, sizeof header, &got, nullptr);
    const unsigned nameLength = fieldAt(header, 26, 2);
    const unsigned extraLength = fieldAt(header, 28, 2);
    std::string name(nameLength, '\0');
    ReadFile(archive, name.data(), nameLength, &got, nullptr);
    const ULONGLONG dataStart = offset + kLocalHeaderLength + nameLength + extraLength;
    seek(archive, dataStart);

    const std::wstring path = folder + L"\\" + std::wstring(name.begin(), name.end());
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    z_stream stream{};
    inflateInit2(&stream, kRawDeflate);
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (stream.avail_in == 0) {
            if (!ReadFile(archive, in.data(), kBufferSize, &got, nullptr) || got == 0) break;
            stream.next_in = reinterpret_cast<Bytef*>(in.data());
            stream.avail_in = got;
        }
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = kBufferSize;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) break;
        DWORD written = 0;
        WriteFile(file, out.data(), kBufferSize - stream.avail_out, &written, nullptr);
    }
    const ULONGLONG next = dataStart + stream.total_in;
    inflateEnd(&stream);
    FlushFileBuffers(file);
    CloseHandle(file);
    return next;
}

struct Digests {
    std::string archive;
    std::string game;
};

// Does the whole work on `archive`, writing into `folder`, which must exist and be empty.
inline Digests unpack(const std::wstring& archivePath, const std::wstring& folder) {
    std::vector<char> in(kBufferSize), out(kBufferSize);
    Digests digests;
    HANDLE archive = CreateFileW(archivePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (archive == INVALID_HANDLE_VALUE) return digests;
    digests.archive = hashFrom(archive, in);
    ULONGLONG offset = 0;
    for (int entry = 0; entry < kEntries; ++entry) offset = inflateEntry(archive, offset, folder, in, out);
    CloseHandle(archive);

    const std::wstring gamePath = folder + L"\\" + kGameName;
    HANDLE game = CreateFileW(gamePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    digests.game = hashFrom(game, in);
    CloseHandle(game);
    return digests;
}

}  // namespace tov::bench::bare
