// Decoding any bytes as an install job must not crash, hang or grow without bound. Beyond that:
// a syntax error leaves the record as it was, decoded texts are always valid UTF-8, and a status
// report made from a decoded job reads back as JSON with the same version.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/job.h"
#include "base/status_record.h"
#include "base/utf8.h"

namespace {

bool validUtf8(const std::string& text) { return tov::utf8::replaceInvalid(text) == text; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    tov::job before;
    before.Version = "before";
    before.stage = "stage";
    tov::job record = before;
    const tov::Error error = tov::decodeJob(bytes, record);
    if (error && error.text().rfind("invalid installation job: ", 0) == 0) {
        if (!(record == before)) std::abort();
        return 0;
    }
    if (record.stage != before.stage) std::abort();
    for (const std::string* text : {&record.Archive, &record.SHA256, &record.ExecutableSHA256, &record.Target,
                                    &record.Version, &record.Ack, &record.Status}) {
        if (!validUtf8(*text)) std::abort();
    }
    if (error) return 0;

    (void)tov::validateJob(record);
    const std::string status = tov::encodeStatus(tov::kPhasePreparing, bytes, record);
    if (!validUtf8(status)) std::abort();
    tov::job readBack;
    if (tov::decodeJob(status, readBack) || readBack.Version != record.Version) std::abort();
    return 0;
}
