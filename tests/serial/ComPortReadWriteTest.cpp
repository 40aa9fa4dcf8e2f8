/*
 * Exercises a port's reads and writes on a pseudo-terminal, with the test playing the far end on
 * the master side. The tables cover where a read ends: at the 512-byte size, after a quiet
 * interval, at the bound or on a hang-up. The other tests cover order: a write discards stale
 * input and waits for silence, and AwaitAnswer then collects the reply until its told length is
 * in. Where both ends must act at once, the far end runs in a thread that is joined before its
 * results are compared.
 */
#include "serial/ComPorts.h"
#include "serial/PtyPair.h"
#include "support/NamedRow.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

// Distinct, non-repeating within 256 bytes, so a lost or reordered byte shows.
ByteString Burst(std::size_t count, std::uint8_t seed = 11)
{
    ByteString bytes(count);
    // 37 is odd and so shares no factor with 256, which makes the sequence run through all byte
    // values before it repeats. With seed 11 it starts 11, 48, 85. Other seeds shift it, so bursts
    // in one test can be told apart.
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 37 + seed);
    return bytes;
}

class ComPortLine : public testing::Test {
protected:
    void SetUp() override
    {
        Port.SetPortName(Pair.SlavePath());
        ASSERT_TRUE(Port.Connected);
    }

    ByteString Read(std::uint32_t interval)
    {
        // The interval stays set on the port, so a test that mixes this helper with direct calls
        // to ReadBytes inherits the last one used here.
        Port.SetReadInterval(interval);
        ByteString bytes;
        // Silence is a success with no bytes; a failed read is kept for a line that is gone.
        EXPECT_TRUE(Port.ReadBytes(bytes));
        return bytes;
    }

    TPtyPair Pair;
    TComPort Port;
};

struct TReadRow : TNamedRow {
    std::uint32_t Interval;
    std::size_t Queued;
    // Must not exceed Queued, since the test uses it as an offset into the queued bytes.
    std::size_t FirstRead;
};

class ReadEnd : public ComPortLine, public testing::WithParamInterface<TReadRow> {};

// Every row returns at all: the ones that wait end at the read bound. What the first read left
// comes, in order, in the next.
TEST_P(ReadEnd, ReturnsThePrefixAndLeavesTheRestQueued)
{
    const TReadRow& row = GetParam();
    const ByteString queued = Burst(row.Queued);
    ASSERT_TRUE(Pair.WriteMaster(queued));

    const ByteString first = Read(row.Interval);
    EXPECT_EQ(first, ByteString(queued.begin(), queued.begin() + row.FirstRead));
    // MAXDWORD takes what is queued without waiting. After 512 of 600 bytes it must find the other
    // 88, and after a full first read nothing.
    const ByteString rest = Read(TComPort::MAXDWORD);
    EXPECT_EQ(rest, ByteString(queued.begin() + row.FirstRead, queued.end()));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, ReadEnd, testing::Values(
    TReadRow{"read_all_returns_what_is_queued", TComPort::MAXDWORD, 5, 5},
    TReadRow{"read_all_with_nothing_queued_returns_nothing", TComPort::MAXDWORD, 0, 0},
    TReadRow{"read_all_takes_512_of_600", TComPort::MAXDWORD, 600, 512},
    TReadRow{"interval_read_returns_a_queued_burst", 20, 5, 5},
    TReadRow{"interval_read_of_silence_ends_at_the_bound_empty", 20, 0, 0},
    TReadRow{"interval_read_takes_512_of_600", 20, 600, 512},
    TReadRow{"interval_beyond_the_bound_ends_at_the_bound", 5000, 5, 5},
    TReadRow{"interval_0_reads_until_the_bound", 0, 100, 100},
    TReadRow{"interval_0_of_silence_ends_at_the_bound_empty", 0, 0, 0},
    TReadRow{"interval_0_ends_at_512", 0, 600, 512}),
    TRowName());
// clang-format on

TEST_F(ComPortLine, AResponseThatComesWhileTheReadWaitsIsRead)
{
    const ByteString request = Burst(8, 1);
    const ByteString response = Burst(25, 2);
    std::thread slave([&] {
        // The reply depends on the whole request arriving intact; otherwise nothing is sent and
        // the comparison after the join fails.
        if (Pair.ReadMaster(request.size()) == request)
            Pair.WriteMaster(response);
    });
    Port.SetReadInterval(20);
    ASSERT_TRUE(Port.WriteBytes(request));
    ByteString bytes;
    EXPECT_TRUE(Port.ReadBytes(bytes));
    slave.join();
    EXPECT_EQ(bytes, response);
}

TEST_F(ComPortLine, BytesThatComeAfterAReadComeFirstInTheNext)
{
    ASSERT_TRUE(Pair.WriteMaster(Burst(7, 3)));
    EXPECT_EQ(Read(20), Burst(7, 3));
    ASSERT_TRUE(Pair.WriteMaster(Burst(4, 4)));
    // Two separate writes must come out of one read as a single run of ten bytes, the older four
    // first.
    ASSERT_TRUE(Pair.WriteMaster(Burst(6, 5)));
    ByteString expected = Burst(4, 4);
    const ByteString second = Burst(6, 5);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(Read(20), expected);
}

TEST_F(ComPortLine, InputWaitingBeforeAWriteIsDiscarded)
{
    ASSERT_TRUE(Pair.WriteMaster(Burst(9, 6)));
    // The nine bytes must have reached the port's side before the write. Bytes still on their way
    // would arrive after the discard and be read below as fresh input.
    ASSERT_TRUE(Pair.WaitForPortInput());
    ASSERT_TRUE(Port.WriteBytes(Burst(8, 1)));
    EXPECT_EQ(Pair.ReadMaster(8), Burst(8, 1));
    EXPECT_TRUE(Read(TComPort::MAXDWORD).empty());
    ASSERT_TRUE(Pair.WriteMaster(Burst(5, 7)));
    EXPECT_EQ(Read(20), Burst(5, 7));
}

// Answers whose length their third byte tells, as Modbus answers do; none is shorter than five.
std::size_t SevenOnceTold(const ByteString& soFar)
{
    // Zero stands for a length not yet known; the reader asks again as more bytes come.
    return soFar.size() >= 3 ? 7 : 0;
}

// A USB adapter can hand over an answer's first byte alone, and the rest a latency tick later.
TEST_F(ComPortLine, AnAnswersFirstByteAloneWaitsForTheRest)
{
    const ByteString answer = Burst(7, 8);
    std::thread farEnd([&] {
        Pair.WriteMaster({answer[0]});
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Pair.WriteMaster(ByteString(answer.begin() + 1, answer.end()));
    });
    // One millisecond is far below the 20 ms gap, so a read ended by the interval alone would
    // return just the first byte.
    Port.SetReadInterval(1);
    ByteString bytes;
    TReadTiming timing;
    EXPECT_TRUE(Port.AwaitAnswer(0, bytes, SevenOnceTold, timing));
    farEnd.join();
    EXPECT_EQ(bytes, answer);
}

// Whoever holds the port ends its waits through the stop descriptor: a response delay of 30 s
// ends at once, the read with what came; drained, the descriptor stops nothing.
TEST_F(ComPortLine, TheStopDescriptorEndsTheResponseDelayAtOnce)
{
    using namespace std::chrono_literals;
    const int stop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ASSERT_GE(stop, 0);
    Port.SetStopDescriptor(stop);
    Port.SetReadInterval(20);
    ASSERT_TRUE(Port.WriteBytes(Burst(8, 1)));
    ASSERT_TRUE(Pair.WriteMaster(Burst(3, 2)));
    const auto start = std::chrono::steady_clock::now();
    // An eventfd stays readable until it is read, so the stop counts even if this write lands
    // before the port has begun to wait.
    std::thread stopper([stop] {
        const std::uint64_t one = 1;
        EXPECT_EQ(write(stop, &one, sizeof one), ssize_t(sizeof one));
    });
    ByteString bytes;
    TReadTiming timing;
    EXPECT_TRUE(Port.AwaitAnswer(30'000, bytes, SevenOnceTold, timing));
    stopper.join();
    // Far below the 30 s delay, yet loose enough for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    // Whether the three bytes are picked up depends on when the stop arrives, so both results
    // pass, but not a part of them.
    EXPECT_TRUE(bytes.empty() || bytes == Burst(3, 2));

    std::uint64_t count = 0;
    // Reading sets the eventfd's counter back to zero. Without this the next AwaitAnswer would be
    // stopped as well.
    ASSERT_EQ(read(stop, &count, sizeof count), ssize_t(sizeof count));
    ASSERT_TRUE(Port.WriteBytes(Burst(8, 1)));
    ASSERT_TRUE(Pair.WriteMaster(Burst(7, 3)));
    EXPECT_TRUE(Port.AwaitAnswer(50, bytes, SevenOnceTold, timing));
    EXPECT_EQ(bytes, Burst(7, 3));
    // Taken from the port before the close, as the system may give the same number to another
    // file.
    Port.SetStopDescriptor(-1);
    close(stop);
}

// The request waits until the line has been quiet for a frame's silence, 29 ms at 1200 baud,
// and what came meanwhile is not read as its answer.
TEST_F(ComPortLine, ARequestWaitsUntilTheLineFallsSilent)
{
    Port.SetParams(1200, 8, OneStopBit, NoParity);
    Port.SetReadInterval(20);
    const ByteString request = Burst(8, 1);
    const ByteString answer = Burst(7, 9);
    std::atomic<bool> talkedOver = false;
    std::thread farEnd([&] {
        // Twenty bytes at least 5 ms apart keep the line busy for some 100 ms, with gaps well
        // below the 29 ms of silence the request needs.
        for (int i = 0; i < 20; ++i) {
            Pair.WriteMaster({0xEE});
            pollfd line{Pair.MasterFd(), POLLIN, 0};
            // A zero timeout only looks: input on the master at this point means the request was
            // sent too early. Once set, the flag stays set.
            talkedOver = talkedOver || poll(&line, 1, 0) == 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (Pair.ReadMaster(request.size()) == request)
            Pair.WriteMaster(answer);
    });
    // The port must have seen noise before it is asked to write; on a line with nothing received
    // yet the request may go at once.
    ASSERT_TRUE(Pair.WaitForPortInput());
    ASSERT_TRUE(Port.WriteBytes(request));
    ByteString bytes;
    TReadTiming timing;
    EXPECT_TRUE(Port.AwaitAnswer(0, bytes, SevenOnceTold, timing));
    farEnd.join();
    EXPECT_FALSE(talkedOver) << "the request went out while the far end was still sending";
    EXPECT_EQ(bytes, answer);
}

TEST_F(ComPortLine, AFrameLargerThanTheLineBufferIsWrittenWhole)
{
    const ByteString frame = Burst(200000);
    ByteString received;
    // The reader has to run alongside the write, since the line cannot hold the whole frame and
    // the write would stall.
    std::thread farEnd([&] { received = Pair.ReadMaster(frame.size()); });
    EXPECT_TRUE(Port.WriteBytes(frame));
    farEnd.join();
    EXPECT_EQ(received, frame);
}

TEST_F(ComPortLine, AWriteTheLineDoesNotTakeFailsAtTheBound)
{
    // Nobody reads the master here, so a mebibyte fills the line and the write has to give up.
    // That is a failed write, not a lost port.
    EXPECT_FALSE(Port.WriteBytes(Burst(1 << 20)));
    EXPECT_TRUE(Port.Connected);
}

struct THangUpRow : TNamedRow {
    std::uint32_t Interval;
    std::size_t QueuedBefore;
};

class HangUp : public ComPortLine, public testing::WithParamInterface<THangUpRow> {};

TEST_P(HangUp, FailsReadsAndWritesButKeepsConnected)
{
    ASSERT_TRUE(Pair.WriteMaster(Burst(GetParam().QueuedBefore)));
    Pair.CloseMaster();
    Port.SetReadInterval(GetParam().Interval);
    // The byte put in beforehand shows that a failed read empties the buffer. This holds too for
    // the row whose five bytes were sent before the hang-up.
    ByteString bytes{0xAA};
    EXPECT_FALSE(Port.ReadBytes(bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(Port.WriteBytes({0x01, 0x03}));
    EXPECT_TRUE(Port.Connected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, HangUp, testing::Values(
    THangUpRow{"read_all", TComPort::MAXDWORD, 0},
    THangUpRow{"interval", 20, 0},
    THangUpRow{"interval_0", 0, 0},
    THangUpRow{"interval_with_bytes_sent_before_the_hang_up", 20, 5}),
    TRowName());
// clang-format on

TEST_F(ComPortLine, AHangUpWhileTheReadWaitsFailsTheRead)
{
    // Interval 0 keeps the read waiting up to the bound, which leaves time for the close to fall
    // inside the wait.
    Port.SetReadInterval(0);
    std::thread unplug([&] { Pair.CloseMaster(); });
    ByteString bytes;
    EXPECT_FALSE(Port.ReadBytes(bytes));
    unplug.join();
    EXPECT_TRUE(bytes.empty());
}

} // namespace
