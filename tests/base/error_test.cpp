/*
 * Checks Error and Result. An empty Error means success, and wrapping keeps the cause reachable
 * along with its kind unless a new kind is given. A fixed set of system codes counts as not-exist,
 * and a Result holds either a value or an Error.
 */
#include "base/error.h"
#include "base/result.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

TEST(Error, EmptyIsSuccessAndWrappingKeepsTheCauseReachable) {
    EXPECT_FALSE(Error());
    Error cause("new game did not confirm startup");
    Error wrapped = Error::wrapping("previous game restored: " + cause.text(), cause);
    ASSERT_TRUE(wrapped);
    ASSERT_NE(wrapped.cause(), nullptr);
    EXPECT_EQ(wrapped.cause()->text(), "new game did not confirm startup");
    // hasInChain compares whole error texts along the chain, not substrings: the next line's text
    // contains x but does not match it.
    EXPECT_TRUE(wrapped.hasInChain("new game did not confirm startup"));
    EXPECT_FALSE(Error("startup failed (x); restore failed (y)").hasInChain("x"));
}

TEST(Error, KindTravelsThroughWrappingUnlessGivenAgain) {
    EXPECT_EQ(Error("x").kind(), ErrorKind::other);
    Error refused = Error("the server answered HTTP 404 Not Found").withKind(ErrorKind::httpStatus, 404);
    EXPECT_EQ(refused.kind(), ErrorKind::httpStatus);
    EXPECT_EQ(refused.httpStatus(), 404u);
    Error wrapped = Error::wrapping("check failed", refused);
    EXPECT_EQ(wrapped.kind(), ErrorKind::httpStatus);
    EXPECT_EQ(wrapped.httpStatus(), 404u);
    Error rekinded = Error::wrapping("delta failed", refused).withKind(ErrorKind::corrupt);
    EXPECT_EQ(rekinded.kind(), ErrorKind::corrupt);
    // Giving a new kind drops the HTTP status to 0, while the cause keeps its own kind and status.
    EXPECT_EQ(rekinded.httpStatus(), 0u);
    EXPECT_EQ(rekinded.cause()->kind(), ErrorKind::httpStatus);
}

TEST(Error, NotExistCodes) {
    // Of the codes tried, only 2, 3 and 53 count as not-exist. An empty Error does not count
    // either.
    for (std::uint32_t code : {2u, 3u, 53u}) EXPECT_TRUE(isNotExist(Error("x", code))) << code;
    for (std::uint32_t code : {0u, 5u, 32u, 87u}) EXPECT_FALSE(isNotExist(Error("x", code))) << code;
    EXPECT_FALSE(isNotExist(Error()));
}

TEST(Result, HoldsValueOrError) {
    Result<int> good(5);
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, 5);
    Result<int> bad(Error("unexpected EOF"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "unexpected EOF");
}

}  // namespace
}  // namespace tov
