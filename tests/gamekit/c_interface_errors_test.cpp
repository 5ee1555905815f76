// The C interface's errors: what a C caller learns from a failure of the kit is its kind as a
// code, the server's status and the text, also when the kind sits on a wrapped cause, and a
// failure without room for its error still returns its code.

#include <gtest/gtest.h>

#include <stdexcept>

#include "base/error.h"
#include "c_errors.h"
#include "gamekit_c.h"

namespace {

using tov::Error;
using tov::ErrorKind;
using tov::gamekit_c::fail;
using tov::gamekit_c::guarded;

struct ErrorOut {
    gamekit_error* error = nullptr;
    ~ErrorOut() { gamekit_error_free(error); }
};

TEST(CInterfaceErrors, EachKindArrivesAsItsCodeWithTextAndStatus) {
    const struct {
        Error error;
        gamekit_code code;
        const char* name;
        std::uint32_t httpStatus;
    } cases[] = {
        {Error("plain"), GAMEKIT_ERROR_OTHER, "other", 0},
        {Error("stopped").withKind(ErrorKind::cancelled), GAMEKIT_ERROR_CANCELLED, "cancelled", 0},
        {Error("late").withKind(ErrorKind::timedOut), GAMEKIT_ERROR_TIMED_OUT, "timed out", 0},
        {Error("reset").withKind(ErrorKind::network), GAMEKIT_ERROR_NETWORK, "network", 0},
        {Error("answered 503").withKind(ErrorKind::httpStatus, 503), GAMEKIT_ERROR_HTTP_STATUS, "http status", 503},
        {Error("bad signature").withKind(ErrorKind::untrusted), GAMEKIT_ERROR_UNTRUSTED, "untrusted", 0},
        {Error("bad hash").withKind(ErrorKind::corrupt), GAMEKIT_ERROR_CORRUPT, "corrupt", 0},
        {Error("full").withKind(ErrorKind::diskFull), GAMEKIT_ERROR_DISK_FULL, "disk full", 0},
        {Error("denied").withKind(ErrorKind::fileSystem), GAMEKIT_ERROR_FILE_SYSTEM, "file system", 0},
        {Error("bad key").withKind(ErrorKind::invalidInput), GAMEKIT_ERROR_INVALID_INPUT, "invalid input", 0},
        {Error("no launcher").withKind(ErrorKind::launcherMissing), GAMEKIT_ERROR_LAUNCHER_MISSING, "launcher missing",
         0},
        // A kit error that wraps its cause keeps the cause's kind and status.
        {Error::wrapping("the manifest could not be downloaded", Error("404").withKind(ErrorKind::httpStatus, 404)),
         GAMEKIT_ERROR_HTTP_STATUS, "http status", 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.text());
        ErrorOut out;
        EXPECT_EQ(fail(c.error, &out.error), c.code);
        ASSERT_NE(out.error, nullptr);
        EXPECT_EQ(gamekit_error_code(out.error), c.code);
        EXPECT_STREQ(gamekit_error_text(out.error), c.error.text().c_str());
        EXPECT_EQ(gamekit_error_http_status(out.error), c.httpStatus);
        EXPECT_STREQ(gamekit_code_name(c.code), c.name);
    }
}

TEST(CInterfaceErrors, ACallerThatAsksForNoErrorGetsTheCodeAlone) {
    EXPECT_EQ(fail(Error("x").withKind(ErrorKind::corrupt), nullptr), GAMEKIT_ERROR_CORRUPT);
}

TEST(CInterfaceErrors, AnExceptionEndsTheCallAsAFailureInsteadOfCrossingIntoC) {
    ErrorOut out;
    out.error = reinterpret_cast<gamekit_error*>(&out);  // stale: cleared before the call
    EXPECT_EQ(guarded(&out.error, []() -> gamekit_code { throw std::runtime_error("boom"); }), GAMEKIT_ERROR_OTHER);
    ASSERT_NE(out.error, nullptr);
    EXPECT_STREQ(gamekit_error_text(out.error), "unexpected failure: boom");

    ErrorOut none;
    none.error = reinterpret_cast<gamekit_error*>(&none);
    EXPECT_EQ(guarded(&none.error, []() -> gamekit_code { return GAMEKIT_OK; }), GAMEKIT_OK);
    EXPECT_EQ(none.error, nullptr);
}

}  // namespace
