/*
 * Drives a TTcpPort against a far end on loopback and checks that it keeps to the habits of a
 * serial port: reads end by silence, by their bound or by a complete answer, late bytes are
 * dropped before a write, and a lost connection is made again by the next write. The TcpPortLink
 * fixture connects and accepts before each test, while the TcpPortOpen tests cover names and
 * connects that fail. Several tests measure time or write from a second thread, so their
 * intervals, pauses and limits depend on one another and must be changed together.
 */
#include "support/TcpFarEnd.h"
#include "tcp/TcpPorts.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The values wrap at 256, and as 37 is odd none repeats within 256 bytes, so a lost or swapped
// byte shows. The seed tells bursts apart: Burst(3) is 11, 48, 85 and Burst(3, 1) is 1, 38, 75.
ByteString Burst(std::size_t count, std::uint8_t seed = 11)
{
    ByteString bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 37 + seed);
    return bytes;
}

ByteString Joined(ByteString first, const ByteString& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Answers of four bytes, whose first tells whose they are: 0xEE answers another request.
TAnswerSoFar FourByteAnswers(const ByteString& soFar)
{
    TAnswerSoFar result;
    // Skips whole foreign answers only, so the subtraction cannot go below zero. For EE 1 2 3 01 7
    // it gives Foreign 4 and Length 4: the wanted answer is complete once eight bytes are there. A
    // foreign answer still arriving is not skipped until its fourth byte has come.
    while (soFar.size() - result.Foreign >= 4 && soFar[result.Foreign] == 0xEE)
        result.Foreign += 4;
    result.Length = 4;
    return result;
}

// A loopback socket bound to a port but not listening: a connect there is refused, and no
// other program can take the port meanwhile.
class TClosedPort {
public:
    TClosedPort()
    {
        Socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port in address is 0, so the system picks a free one, which getsockname then reports
        // in network byte order.
        bind(Socket, reinterpret_cast<sockaddr*>(&address), length);
        getsockname(Socket, reinterpret_cast<sockaddr*>(&address), &length);
        Port = ntohs(address.sin_port);
    }
    ~TClosedPort() { close(Socket); }

    int Socket = -1;
    std::uint16_t Port = 0;
};

class TcpPortLink : public testing::Test {
protected:
    void SetUp() override
    {
        // SetPortName connects at once. The system completes a loopback connect while it waits in
        // the listener's queue, so Accept can follow on the same thread. A failed assertion here
        // keeps the test body from running.
        Port.SetPortName(Far.Name());
        ASSERT_TRUE(Port.Connected) << DescribeConnectFault(Port.GetOpenFault());
        ASSERT_TRUE(Far.Accept());
    }

    // Declared before Port, so it is built first and outlives it.
    TTcpFarEnd Far;
    TTcpPort Port;
};

TEST_F(TcpPortLink, CarriesEveryByteValueBothWays)
{
    ByteString all(256);
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<std::uint8_t>(i);
    ASSERT_TRUE(Port.WriteBytes(all));
    EXPECT_EQ(Far.Read(256), all);

    Port.SetReadInterval(20);
    ASSERT_TRUE(Far.Write(all));
    ByteString read;
    ASSERT_TRUE(Port.ReadBytes(read));
    EXPECT_EQ(read, all);
    EXPECT_EQ(Port.GetOpenFault().Kind, TConnectFailure::None);
    EXPECT_EQ(Port.Link(), TTcpLink::ModbusTcp);
}

TEST_F(TcpPortLink, AnswerThatCameAfterItsReadIsDiscardedBeforeTheNextWrite)
{
    // These five bytes play the late answer. WriteBytes has to drop them, so the read below
    // returns the six bytes of the new answer and not eleven.
    ASSERT_TRUE(Far.Write(Burst(5)));
    ASSERT_TRUE(Port.WriteBytes(Burst(8, 1)));
    ASSERT_EQ(Far.Read(8), Burst(8, 1));
    ASSERT_TRUE(Far.Write(Burst(6, 3)));
    Port.SetReadInterval(20);
    ByteString read;
    ASSERT_TRUE(Port.ReadBytes(read));
    EXPECT_EQ(read, Burst(6, 3));
}

// As on a serial line: MAXDWORD takes what has come, 0 reads until the bound, and a silence
// ends an interval read before the bound.
TEST_F(TcpPortLink, ReadIntervalsEndReadsAsOnASerialLine)
{
    // The write discards this burst; the next one is what the two reads have to deliver between
    // them.
    ASSERT_TRUE(Far.Write(Burst(5)));
    ASSERT_TRUE(Port.WriteBytes(Burst(1)));
    ASSERT_TRUE(Far.Write(Burst(5)));
    // The bytes are in flight on loopback; the read all waits for none of them.
    Port.SetReadInterval(TTcpPort::MAXDWORD);
    ByteString read;
    const auto start = Clock::now();
    ASSERT_TRUE(Port.ReadBytes(read));
    // Half the bound leaves room for a slow machine and still proves that the read did not wait it
    // out.
    EXPECT_LT(Clock::now() - start, milliseconds(TTcpPort::ReadBoundMs / 2));

    Port.SetReadInterval(0);
    ASSERT_TRUE(Far.Write(Burst(3)));
    const auto bounded = Clock::now();
    ByteString rest;
    ASSERT_TRUE(Port.ReadBytes(rest));
    // With interval 0 no silence ends the read, so it lasts for the bound even though its bytes
    // came early.
    EXPECT_GE(Clock::now() - bounded, milliseconds(TTcpPort::ReadBoundMs));
    // The first read may have caught none, some or all of its five bytes, so only the two reads
    // together have a fixed content.
    EXPECT_EQ(Joined(read, rest), Joined(Burst(5), Burst(3)));
}

TEST_F(TcpPortLink, AnAnswerInPiecesIsReadWholePastAShortInterval)
{
    Port.SetReadInterval(5);
    ASSERT_TRUE(Port.WriteBytes(Burst(1)));
    const ByteString answer = Burst(20);
    // A gateway passing an answer on as it comes off its line: a pause longer than the interval.
    std::thread gateway([&] {
        Far.Write(ByteString(answer.begin(), answer.begin() + 7));
        // 30 ms is six times the interval, so by silence alone the read would end with seven
        // bytes; the known length of 20 keeps it going.
        std::this_thread::sleep_for(milliseconds(30));
        Far.Write(ByteString(answer.begin() + 7, answer.end()));
    });
    ByteString read;
    TReadTiming timing;
    const TAnswerScan twenty = [](const ByteString&) { return TAnswerSoFar{0, 20}; };
    // EXPECT and not ASSERT: a fatal failure would return before join, and destroying a thread
    // that can still be joined ends the whole test program.
    EXPECT_TRUE(Port.AwaitAnswer(0, read, twenty, timing));
    gateway.join();
    EXPECT_EQ(read, answer);
    // Below the 30 ms of the pause, because the reader may notice the first piece late and then
    // measures a shorter gap.
    EXPECT_GE(timing.LargestGapUs, 25'000);
    EXPECT_GE(timing.TurnaroundUs, 0);
}

TEST_F(TcpPortLink, WithoutTheAnswersLengthThePauseEndsTheRead)
{
    Port.SetReadInterval(5);
    ASSERT_TRUE(Port.WriteBytes(Burst(1)));
    std::thread gateway([&] {
        Far.Write(Burst(7));
        // ReadBytes is given no length, so 5 ms of silence end it after seven bytes; the three
        // bytes after the long pause come too late for it.
        std::this_thread::sleep_for(milliseconds(60));
        Far.Write(Burst(3));
    });
    ByteString read;
    EXPECT_TRUE(Port.ReadBytes(read));
    gateway.join();
    EXPECT_EQ(read, Burst(7));
}

TEST_F(TcpPortLink, AnswersToOtherRequestsAreDroppedAndTheReadGoesOn)
{
    Port.SetReadInterval(5);
    ASSERT_TRUE(Port.WriteBytes(Burst(1)));
    // Two whole foreign answers, so Foreign reaches 8. They arrive 40 ms before the real one, and
    // neither they nor the silence after them may end the read.
    const ByteString stale = {0xEE, 1, 2, 3, 0xEE, 4, 5, 6};
    const ByteString answer = {0x01, 7, 8, 9};
    std::thread slave([&] {
        Far.Write(stale);
        std::this_thread::sleep_for(milliseconds(40));
        Far.Write(answer);
    });
    ByteString read;
    TReadTiming timing;
    EXPECT_TRUE(Port.AwaitAnswer(0, read, FourByteAnswers, timing));
    slave.join();
    EXPECT_EQ(read, answer);
    // The turnaround is the answer's, not the stale bytes'.
    EXPECT_GE(timing.TurnaroundUs, 30'000);
}

TEST_F(TcpPortLink, AStaleAnswerAloneIsNoAnswerAndTheReadWaitsForItsBound)
{
    Port.SetReadInterval(5);
    ASSERT_TRUE(Port.WriteBytes(Burst(1)));
    ASSERT_TRUE(Far.Write({0xEE, 1, 2, 3}));
    ByteString read;
    TReadTiming timing;
    const auto start = Clock::now();
    // True with nothing read: a missing answer is not a lost connection, for which reads return
    // false. The caller has to ask timing whether an answer came.
    EXPECT_TRUE(Port.AwaitAnswer(0, read, FourByteAnswers, timing));
    EXPECT_GE(Clock::now() - start, milliseconds(TTcpPort::ReadBoundMs));
    EXPECT_TRUE(read.empty());
    EXPECT_FALSE(timing.HasAnswer());
}

// As on a serial line: the stop descriptor ends a response delay of 30 s at once, and leaves the
// connection standing.
TEST_F(TcpPortLink, TheStopDescriptorEndsTheResponseDelayAtOnce)
{
    const int stop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ASSERT_GE(stop, 0);
    Port.SetStopDescriptor(stop);
    Port.SetReadInterval(20);
    ASSERT_TRUE(Port.WriteBytes(Burst(8, 1)));
    // Two bytes of a four-byte answer, so the read cannot end because its answer is complete.
    ASSERT_TRUE(Far.Write({0x01, 7}));
    const auto start = Clock::now();
    std::thread stopper([stop] {
        const std::uint64_t one = 1;
        EXPECT_EQ(write(stop, &one, sizeof one), ssize_t(sizeof one));
    });
    ByteString read;
    TReadTiming timing;
    EXPECT_TRUE(Port.AwaitAnswer(30'000, read, FourByteAnswers, timing));
    stopper.join();
    // A loose limit for slow machines, yet far below the delay of 30 s that the stop has to cut
    // short.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(Port.Connected);
    EXPECT_FALSE(Port.GoneSince());

    std::uint64_t count = 0;
    // The event stays readable until its count is taken, and would end the next wait at once as
    // well. The global read is named in full because the local variable read hides it.
    ASSERT_EQ(::read(stop, &count, sizeof count), ssize_t(sizeof count));
    ASSERT_TRUE(Port.WriteBytes(Burst(8, 1)));
    ASSERT_TRUE(Far.Write({0x01, 7, 8, 9}));
    EXPECT_TRUE(Port.AwaitAnswer(50, read, FourByteAnswers, timing));
    EXPECT_EQ(read, (ByteString{0x01, 7, 8, 9}));
    // The port has to let go of the descriptor before it is closed, since the system may give the
    // same number to another file.
    Port.SetStopDescriptor(-1);
    close(stop);
}

TEST_F(TcpPortLink, ADroppedConnectionIsGoneUntilTheNextWriteMakesItAgain)
{
    Port.SetReadInterval(5);
    Far.CloseClient();
    ByteString read;
    EXPECT_FALSE(Port.ReadBytes(read));
    ASSERT_TRUE(Port.GoneSince());
    // Connected stays true through a dropped connection: it tells that the port is open, while
    // GoneSince tells that the far end is lost.
    EXPECT_TRUE(Port.Connected);
    // A second read fails too, as reading does not connect again; the write below does.
    EXPECT_FALSE(Port.ReadBytes(read));

    ASSERT_TRUE(Port.WriteBytes(Burst(8)));
    ASSERT_TRUE(Far.Accept());
    EXPECT_EQ(Far.Read(8), Burst(8));
    EXPECT_FALSE(Port.GoneSince());
    ASSERT_TRUE(Port.ReopenedAt());
    ASSERT_TRUE(Far.Write(Burst(4)));
    ASSERT_TRUE(Port.ReadBytes(read));
    EXPECT_EQ(read, Burst(4));
}

// A slave restarted between two polls: the write finds the old connection closed and makes a
// new one before it writes.
TEST_F(TcpPortLink, AConnectionDroppedWhileIdleIsMadeAgainByTheWriteThatFindsIt)
{
    // No read comes between the close and the write, so WriteBytes has to notice the lost
    // connection by itself.
    Far.CloseClient();
    ASSERT_TRUE(Port.WriteBytes(Burst(8)));
    ASSERT_TRUE(Far.Accept());
    EXPECT_EQ(Far.Read(8), Burst(8));
    EXPECT_FALSE(Port.GoneSince());
    EXPECT_TRUE(Port.ReopenedAt());
}

TEST_F(TcpPortLink, WhileNothingListensTheConnectionStaysGoneAndWritesFail)
{
    Far.CloseClient();
    // With the listener gone as well, the attempt to connect again is refused, and that fault
    // replaces the one from opening.
    Far.CloseListener();
    EXPECT_FALSE(Port.WriteBytes(Burst(8)));
    EXPECT_TRUE(Port.GoneSince());
    EXPECT_FALSE(Port.ReopenedAt());
    EXPECT_EQ(Port.GetOpenFault().Kind, TConnectFailure::Refused);
    EXPECT_FALSE(Port.WriteBytes(Burst(8)));
    EXPECT_TRUE(Port.Connected);
}

TEST_F(TcpPortLink, LineSettingsChangeNothingAndCloseEndsTheConnection)
{
    // Baud rate, data bits and the like have no meaning on this link; the call must leave the open
    // connection usable.
    Port.SetParams(9600, 7, 2, 2);
    EXPECT_TRUE(Port.Connected);
    ASSERT_TRUE(Port.WriteBytes(Burst(3)));
    EXPECT_EQ(Far.Read(3), Burst(3));
    Port.Close();
    EXPECT_FALSE(Port.Connected);
    EXPECT_TRUE(Far.ClientClosed());
    // After Close a write must not connect again, unlike after a connection that the far end
    // dropped.
    EXPECT_FALSE(Port.WriteBytes(Burst(3)));
    ByteString read;
    EXPECT_FALSE(Port.ReadBytes(read));
}

TEST_F(TcpPortLink, SetPortNameWithTheSameNameConnectsAgain)
{
    // Setting the same name is no empty operation: the old connection ends and the far end has a
    // second one to accept.
    Port.SetPortName(Far.Name());
    ASSERT_TRUE(Port.Connected);
    EXPECT_TRUE(Far.ClientClosed());
    ASSERT_TRUE(Far.Accept());
    ASSERT_TRUE(Port.WriteBytes(Burst(2)));
    EXPECT_EQ(Far.Read(2), Burst(2));
}

TEST(TcpPortOpen, ARefusedConnectSaysSo)
{
    const TClosedPort closed;
    TTcpPort port;
    const std::string name = "rtu+tcp://127.0.0.1:" + std::to_string(closed.Port);
    port.SetPortName(name);
    EXPECT_FALSE(port.Connected);
    EXPECT_EQ(port.GetOpenFault().Kind, TConnectFailure::Refused);
    EXPECT_EQ(port.GetOpenFault().Where, "127.0.0.1:" + std::to_string(closed.Port));
    EXPECT_EQ(port.Link(), TTcpLink::RtuOverTcp);
    EXPECT_FALSE(port.WriteBytes(Burst(1)));
    port.SetReadInterval(20);
    // The interval does not take hold on a port that failed to open, so it still reads as 0.
    EXPECT_EQ(port.GetReadInterval(), 0u);
}

TEST(TcpPortOpen, AnUnknownHostSaysSo)
{
    TTcpPort port;
    // The top-level name "invalid" is reserved and never resolves. Without a name server the
    // lookup fails differently, but that counts as UnknownHost too.
    port.SetPortName("tcp://no-such-host.invalid:502");
    EXPECT_FALSE(port.Connected);
    EXPECT_EQ(port.GetOpenFault().Kind, TConnectFailure::UnknownHost)
        << DescribeConnectFault(port.GetOpenFault());
    EXPECT_EQ(port.GetOpenFault().Host, "no-such-host.invalid");
}

TEST(TcpPortOpen, ANameThatDoesNotParseIsRefusedWithTheReason)
{
    TTcpPort port;
    port.SetPortName("tcp://plc:70000");
    EXPECT_FALSE(port.Connected);
    EXPECT_EQ(port.GetOpenFault().Kind, TConnectFailure::BadName);
    EXPECT_EQ(DescribeConnectFault(port.GetOpenFault()),
              "\"tcp://plc:70000\" is no TCP port: the port must be a number from 1 to 65535, "
              "not \"70000\". Write tcp://HOST:PORT or rtu+tcp://HOST:PORT.");
}

TEST(TcpPortOpen, AHostThatNeverAcceptsTimesOutWithinTheBound)
{
    const TFullListener full;
    TTcpPort port;
    const auto start = Clock::now();
    port.SetPortName(full.Name());
    const auto took = Clock::now() - start;
    EXPECT_FALSE(port.Connected);
    EXPECT_EQ(port.GetOpenFault().Kind, TConnectFailure::TimedOut);
    // Nothing accepts or refuses the connect, so only the bound ends it. The two seconds allowed
    // on top are for a slow machine.
    EXPECT_GE(took, milliseconds(ConnectBoundMs));
    EXPECT_LT(took, milliseconds(ConnectBoundMs + 2000));
}

// Closing the window while it connects: the stop descriptor ends the host's lookup or the connect
// at once, not at the bound.
TEST(TcpPortOpen, TheStopDescriptorEndsTheLookupAndTheConnect)
{
    const TFullListener full;
    // The numeric address needs no name lookup, so the stop meets the connect; "localhost" has to
    // be looked up first, so the stop meets the lookup.
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        // Starting at 1 makes the event readable before the port connects, so no second thread is
        // needed to give the stop.
        const int stop = eventfd(1, EFD_CLOEXEC | EFD_NONBLOCK);
        ASSERT_GE(stop, 0);
        TTcpPort port;
        port.SetStopDescriptor(stop);
        const auto start = Clock::now();
        port.SetPortName("tcp://" + std::string(host) + ":" + std::to_string(full.Port()));
        EXPECT_LT(Clock::now() - start, milliseconds(ConnectBoundMs));
        EXPECT_FALSE(port.Connected);
        EXPECT_EQ(port.GetOpenFault().Kind, TConnectFailure::Other);
        // ECANCELED tells a stop apart from other failures of the same kind.
        EXPECT_EQ(port.GetOpenFault().Error, ECANCELED);
        close(stop);
    }

    // Stopped at the lookup, the port never reaches a far end that would take it.
    TTcpFarEnd far;
    const int stop = eventfd(1, EFD_CLOEXEC | EFD_NONBLOCK);
    ASSERT_GE(stop, 0);
    TTcpPort port;
    port.SetStopDescriptor(stop);
    port.SetPortName("tcp://localhost:" + std::to_string(far.Port()));
    EXPECT_FALSE(port.Connected);
    // This far end does listen, so an attempt to connect would succeed and be accepted here; 200
    // ms without one show that the stop came first.
    EXPECT_FALSE(far.Accept(milliseconds(200)));
    close(stop);
}

} // namespace
