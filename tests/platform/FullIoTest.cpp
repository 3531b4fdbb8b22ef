#include "platform/FullIo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace morvellan {
namespace {

using namespace std::chrono_literals;

std::atomic<int> signalsCaught{0};

void CountSignal(int)
{
    ++signalsCaught;
}

// SIGUSR1 interrupts blocking calls (no SA_RESTART) while the test runs: a read or write cut
// short returns EINTR, or the bytes it moved so far.
class Interrupting : public ::testing::Test {
protected:
    void SetUp() override
    {
        struct sigaction action {};
        action.sa_handler = CountSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous_), 0);
        signalsCaught = 0;
        ASSERT_EQ(::pipe(pipe_), 0);
    }
    void TearDown() override
    {
        for (int& fd : pipe_)
            if (fd >= 0)
                ::close(fd);
        ::sigaction(SIGUSR1, &previous_, nullptr);
    }

    // Runs transfer on a thread of its own and sends that thread signals while it is busy;
    // feed, on this thread, does the other end's part in between.
    template <class Transfer, class Feed>
    IoDone interrupted(Transfer transfer, Feed feed)
    {
        std::atomic<bool> finished{false};
        IoDone done;
        std::thread worker([&] {
            done = transfer();
            finished = true;
        });
        const pthread_t target = worker.native_handle();
        for (int round = 0; !finished && round < 2000; ++round) {
            std::this_thread::sleep_for(2ms); // long enough for the call to block again
            ::pthread_kill(target, SIGUSR1);
            feed(round);
        }
        worker.join();
        return done;
    }

    int pipe_[2] = {-1, -1};

private:
    struct sigaction previous_ {};
};

// A read that a signal cuts short, and a pipe that hands over its bytes piece by piece, still
// give the whole of what was asked.
TEST_F(Interrupting, ReadFullGetsEveryByteThroughSignalsAndPieces)
{
    const std::string sent = "0123456789abcdefghij";
    std::string got(sent.size(), '\0');
    std::size_t fed = 0;
    const IoDone done = interrupted([&] { return ReadFull(pipe_[0], got.data(), got.size()); },
                                    [&](int round) {
                                        if (round % 3 == 2 && fed < sent.size()) // a few signals per piece
                                            fed += static_cast<std::size_t>(::write(pipe_[1], &sent[fed], 1));
                                    });
    EXPECT_EQ(done.error, 0);
    EXPECT_EQ(done.bytes, sent.size());
    EXPECT_EQ(got, sent);
    EXPECT_GT(signalsCaught.load(), static_cast<int>(sent.size()));
}

// A write larger than the pipe holds blocks; a signal then makes it return the part it wrote.
// WriteFull goes on from there, so the reader sees every byte once and in order.
TEST_F(Interrupting, WriteFullGoesOnAfterPartialWrites)
{
    std::string sent(1 << 20, '\0');
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<char>(i * 7 + i / 251);
    std::string got;
    const IoDone done = interrupted([&] { return WriteFull(pipe_[1], sent.data(), sent.size()); },
                                    [&](int) {
                                        char piece[16384];
                                        const ssize_t n = ::read(pipe_[0], piece, sizeof piece);
                                        if (n > 0)
                                            got.append(piece, static_cast<std::size_t>(n));
                                    });
    EXPECT_EQ(done.error, 0);
    EXPECT_EQ(done.bytes, sent.size());
    ::close(pipe_[1]); // the reader below ends with the stream, whatever was written
    pipe_[1] = -1;
    char rest[65536];
    for (ssize_t n; got.size() < sent.size() && (n = ::read(pipe_[0], rest, sizeof rest)) > 0;)
        got.append(rest, static_cast<std::size_t>(n));
    EXPECT_TRUE(got == sent) << "the reader got " << got.size() << " bytes, not the ones written";
    EXPECT_GT(signalsCaught.load(), 0);
}

// What the callers tell apart: the end of the stream in the middle (bytes so far, no error), a
// non-blocking pipe that is full (EAGAIN, with the bytes it took), a real error.
TEST(FullIo, TellsTheEndANotReadyPipeAndAnErrorApart)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::write(ends[1], "abcd", 4), 4);
    ::close(ends[1]);
    char buffer[16];
    IoDone done = ReadFull(ends[0], buffer, sizeof buffer);
    EXPECT_EQ(done.bytes, 4u);
    EXPECT_EQ(done.error, 0);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    ::close(ends[0]);

    ASSERT_EQ(::pipe2(ends, O_NONBLOCK), 0);
    const std::size_t capacity = static_cast<std::size_t>(::fcntl(ends[1], F_GETPIPE_SZ));
    const std::string big(capacity + 4096, 'x');
    done = WriteFull(ends[1], big.data(), big.size());
    EXPECT_EQ(done.bytes, capacity);
    EXPECT_EQ(done.error, EAGAIN);
    ::close(ends[0]);
    ::close(ends[1]);

    done = ReadFull(ends[0], buffer, sizeof buffer); // closed by now
    EXPECT_EQ(done.bytes, 0u);
    EXPECT_EQ(done.error, EBADF);
}

TEST(FullIo, PreadFullReadsFromItsOffsetToTheEndOfTheFile)
{
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const int fd = ::fileno(file);
    ASSERT_EQ(::write(fd, "0123456789", 10), 10);
    char buffer[16] = {};
    const IoDone done = PreadFull(fd, buffer, sizeof buffer, 6);
    EXPECT_EQ(done.bytes, 4u);
    EXPECT_EQ(done.error, 0);
    EXPECT_EQ(std::string(buffer, done.bytes), "6789");
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 10); // its own position is left where it was
    std::fclose(file);
}

} // namespace
} // namespace morvellan
