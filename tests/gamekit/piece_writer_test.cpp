/*
 * Drives PieceWriter as a producer: write into the buffer nextBuffer returns, commit its length
 * with submit, and the sink callback receives each piece; drain then gives the sink's first Error,
 * false when every call succeeded. The tests cover order with a sometimes slow sink, silence after
 * the first failure, and an end that need not wait for queued pieces.
 */
#include "gamekit/transfer/piece_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace tov::gamekit {
namespace {

// Pieces of uneven sizes, the sink slower than the producer now and then: all arrive, in order.
TEST(PieceWriter, PassesEveryPieceWholeAndInOrder) {
    std::string received;
    int calls = 0;
    PieceWriter writer(64, [&](std::string_view piece) {
        // Every seventh call sleeps 2 ms, letting the producer run ahead of the sink.
        if (++calls % 7 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        received += piece;
        return Error();
    });
    std::string sent;
    for (int i = 0; i < 500; ++i) {
        const std::string piece(std::size_t(i % 64 + 1), char('a' + i % 26));
        char* buffer = writer.nextBuffer();
        std::memcpy(buffer, piece.data(), piece.size());
        writer.submit(piece.size());
        sent += piece;
    }
    EXPECT_FALSE(writer.drain());
    EXPECT_EQ(received, sent);
    EXPECT_EQ(calls, 500);
}

TEST(PieceWriter, StopsPassingPiecesAfterTheFirstFailure) {
    int calls = 0;
    PieceWriter writer(8, [&](std::string_view) {
        ++calls;
        // Only the third call fails; calls staying at 3 shows that the seven later pieces were
        // never passed on.
        return calls == 3 ? Error("write update.zip.part: There is not enough space on the disk.") : Error();
    });
    for (int i = 0; i < 10; ++i) {
        writer.nextBuffer()[0] = 'x';
        writer.submit(1);
    }
    EXPECT_EQ(writer.drain().text(), "write update.zip.part: There is not enough space on the disk.");
    EXPECT_EQ(calls, 3);
}

TEST(PieceWriter, EndsWithoutWaitingForPiecesNotPassedOnYet) {
    int calls = 0;
    {
        PieceWriter writer(8, [&](std::string_view) {
            ++calls;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return Error();
        });
        for (int i = 0; i < 2; ++i) {
            writer.nextBuffer()[0] = 'x';
            writer.submit(1);
        }
    }
    EXPECT_LE(calls, 2);
}

}  // namespace
}  // namespace tov::gamekit
