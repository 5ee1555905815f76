#pragma once
// Keys and signatures made by the openssl command line, independent of the kit's own code.

#include <string>

#include "test_support.h"

namespace tov::gamekit::testing {

class OpensslKey {
public:
    // Makes a new P-256 key at `pemPath`, as a game developer would with openssl.
    explicit OpensslKey(std::string pemPath) : pem_(std::move(pemPath)) {
        runCommand("openssl ecparam -name prime256v1 -genkey -out " + shellQuoted(pem_) + " 2>/dev/null");
    }

    // The key that is already at `pemPath`.
    static OpensslKey existing(std::string pemPath) { return OpensslKey(std::move(pemPath), 0); }

    const std::string& pemPath() const { return pem_; }

    // The 128 hexadecimal digits of X and Y: the last 64 bytes of openssl's DER public key.
    std::string publicKeyText() const {
        return runCommand("openssl ec -in " + shellQuoted(pem_) +
                          " -pubout -outform DER 2>/dev/null | tail -c 64 | od -An -v -tx1 | tr -d ' \\n'")
            .output;
    }

    // openssl's DER signature of `message`.
    std::string sign(const std::string& message) const {
        const std::string input = pem_ + ".message";
        writeFile(input, message);
        return runCommand("openssl dgst -sha256 -sign " + shellQuoted(pem_) + " " + shellQuoted(input)).output;
    }

    // True when openssl accepts `signature` of the file at `path` with this key's public half.
    bool verifies(const std::string& path, const std::string& signaturePath) const {
        const std::string publicPem = pem_ + ".pub";
        runCommand("openssl ec -in " + shellQuoted(pem_) + " -pubout -out " + shellQuoted(publicPem) + " 2>/dev/null");
        return runCommand("openssl dgst -sha256 -verify " + shellQuoted(publicPem) + " -signature " +
                          shellQuoted(signaturePath) + " " + shellQuoted(path) + " >/dev/null 2>&1")
                   .exitCode == 0;
    }

private:
    OpensslKey(std::string pemPath, int) : pem_(std::move(pemPath)) {}

    std::string pem_;
};

}  // namespace tov::gamekit::testing
