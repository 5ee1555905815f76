#pragma once
// The channel's signed files made without the kit: signatures by the openssl command line, the
// envelope's JSON, base64 and key ids by Python's json, base64 and hashlib.

#include <map>
#include <string>
#include <vector>

#include "openssl_cli.h"
#include "test_support.h"

namespace tov::gamekit::testing {

// An openssl key whose public text is asked of openssl once.
class ChannelKey {
public:
    explicit ChannelKey(const std::string& pemPath) : key_(pemPath), publicText_(key_.publicKeyText()) {}

    const std::string& publicText() const { return publicText_; }
    const std::string& pemPath() const { return key_.pemPath(); }
    std::string sign(const std::string& message) const { return key_.sign(message); }

private:
    OpensslKey key_;
    std::string publicText_;
};

// {"signed": base64(payload), "signatures": [{"key": sha256(X||Y), "signature": base64(DER)}...]}
// with each key's signature of `payload` as openssl makes it. `scratch` is a folder for the files
// handed to Python.
inline std::string envelopeOf(const std::string& scratch, const std::string& payload,
                              const std::vector<const ChannelKey*>& keys) {
    static int counter = 0;
    const std::string base = scratch + "/envelope-" + std::to_string(++counter);
    writeFile(base + ".payload", payload);
    std::string arguments = shellQuoted(base + ".payload");
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string signature = base + "." + std::to_string(i) + ".sig";
        writeFile(signature, keys[i]->sign(payload));
        arguments += " " + keys[i]->publicText() + " " + shellQuoted(signature);
    }
    return runPython(R"(
import base64, hashlib, json, sys
payload = open(sys.argv[1], "rb").read()
pairs = zip(sys.argv[2::2], sys.argv[3::2])
print(json.dumps({"signed": base64.b64encode(payload).decode(),
                  "signatures": [{"key": hashlib.sha256(bytes.fromhex(key)).hexdigest(),
                                  "signature": base64.b64encode(open(sig, "rb").read()).decode()}
                                 for key, sig in pairs]}))
)", arguments).output;
}

// The payload of a keys document.
inline std::string keysPayload(const std::string& game, unsigned long long version, const std::string& expires,
                               const std::vector<const ChannelKey*>& keys) {
    std::string json = "{\"game\": \"" + game + "\", \"version\": " + std::to_string(version) + ", \"expires\": \"" +
                       expires + "\", \"keys\": [";
    for (std::size_t i = 0; i < keys.size(); ++i) json += (i ? ", \"" : "\"") + keys[i]->publicText() + "\"";
    return json + "]}";
}

// Python's reading of the payload of the signed file at `path`, base64 decoded.
inline std::string payloadOfFile(const std::string& path) {
    return runPython("import base64, json, sys; sys.stdout.buffer.write(base64.b64decode(json.load(open(sys.argv[1]))['signed']))",
                     shellQuoted(path))
        .output;
}

}  // namespace tov::gamekit::testing
