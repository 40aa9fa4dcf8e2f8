// The port of either link: chosen by its name, framed as its name asks, and polled through the
// engine against the far end of a connection that the test plays.
#include "modbus/MBPort.h"
#include "serial/PtyPair.h"
#include "support/PollRecord.h"
#include "support/TcpFarEnd.h"
#include "tests/modbus/HexBytes.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// The scheme alone chooses the link and is matched whatever its case. A TCP name with a bad port
// number still gives a TCP port, and a name without a scheme, even an empty one, gives a serial
// port with RTU framing.
TEST(MakePort, TheNameChoosesTheLinkAndItsFraming)
{
    const struct {
        const char* Name;
        bool Tcp;
        TFraming::TKind Framing;
    } rows[] = {
        {"tcp://127.0.0.1:1502", true, TFraming::TKind::ModbusTcp},
        {"TCP://plc", true, TFraming::TKind::ModbusTcp},
        {"rtu+tcp://gateway:4001", true, TFraming::TKind::Rtu},
        {"tcp://bad:port", true, TFraming::TKind::ModbusTcp},
        {"COM1", false, TFraming::TKind::Rtu},
        {"/dev/ttyUSB0", false, TFraming::TKind::Rtu},
        {"", false, TFraming::TKind::Rtu},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        const auto port = MakePort(row.Name);
        EXPECT_EQ(port->Tcp() != nullptr, row.Tcp);
        EXPECT_EQ(port->HasLineSettings(), !row.Tcp);
        EXPECT_EQ(port->Framing().GetKind(), row.Framing);
        EXPECT_FALSE(port->Connected());
        // The poll works on the port's own framing object, not on a copy, so the port has to
        // outlive what PollPortOf returns.
        EXPECT_EQ(PollPortOf(*port).Framing, &port->Framing());
    }
}

TEST(MBPort, SetPortNameTakesTheLinkItsNameDesignates)
{
    TPtyPair pair;
    TTcpFarEnd far;
    TMBPort port;
    port.SetPortName(pair.SlavePath());
    ASSERT_TRUE(port.Connected());
    ASSERT_TRUE(port.Serial());

    // The same port object goes from serial to TCP by its name alone, with no close or open in
    // between.
    port.SetPortName(far.Name());
    ASSERT_TRUE(port.Connected());
    ASSERT_TRUE(port.Tcp());
    EXPECT_EQ(port.GetPortName(), far.Name());
    EXPECT_EQ(port.Framing().GetKind(), TFraming::TKind::ModbusTcp);
    ASSERT_TRUE(far.Accept());

    // The serial port was let go when the link changed: it opens again.
    port.SetPortName(pair.SlavePath());
    EXPECT_TRUE(port.Connected());
    // Going back to serial must also end the TCP connection, which the far end sees from its side.
    EXPECT_TRUE(far.ClientClosed());
}

TEST(MBPort, ItsOpenFaultIsTheLinksSentence)
{
    // One port takes all three names in turn, so each new name must also replace the fault text of
    // the one before.
    TMBPort port;
    port.SetPortName("tcp://plc:0");
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(port.OpenFaultText(), "\"tcp://plc:0\" is no TCP port: the port must be a number "
                                    "from 1 to 65535, not \"0\". Write tcp://HOST:PORT or "
                                    "rtu+tcp://HOST:PORT.");
    port.SetPortName("");
    EXPECT_EQ(port.OpenFaultText(), "No port is chosen: choose one in the list.");
    // Nothing is expected to listen on port 1 of the loopback address, so the connection is
    // refused; only that part of the sentence is compared.
    port.SetPortName("tcp://127.0.0.1:1");
    EXPECT_NE(port.OpenFaultText().find("refused the connection"), std::string::npos);
}

// One poll of register 10 at address 1 through the port, one attempt, with the far end's
// answers made by a thread of the test while the poll waits.
class TcpPoll : public testing::Test {
protected:
    // Setting the name already connects, and the far end can accept only after that. A failed
    // assertion here keeps the test body from running.
    void SetUp() override
    {
        Port.SetPortName(Far.Name());
        ASSERT_TRUE(Port.Connected());
        ASSERT_TRUE(Far.Accept());
        Port.SetReadInterval(5);
    }

    // answer: the bytes the far end sends back for the request it read.
    TMBFrame Poll(const std::function<ByteString(const ByteString& request)>& answer)
    {
        // PollOnce waits for its answer in the calling thread, so the far end needs a thread of
        // its own. It reads 12 bytes: a header of 7, then the function, two bytes of start and two
        // of count.
        std::thread farEnd([&] { Far.Write(answer(Far.Read(12))); });
        TPollInputs inputs;
        inputs.First = 10;
        inputs.Second = 1;
        TPollRecord polled;
        const TPollReports reports = polled.Reports(TPollRecord::TSleep::None);
        TPollPort line = PollPortOf(Port);
        std::int32_t attempt = 0;
        PollOnce(line, inputs, reports, Statistics, attempt);
        // The thread uses answer by reference, so it has to end before this call returns.
        farEnd.join();
        Sent = polled.Sent;
        return polled.Shown;
    }

    // Members are destroyed in reverse order, so the port goes before its far end.
    TTcpFarEnd Far;
    TMBPort Port;
    TMBFrame Sent;
    TMBStatistics Statistics;
};

// The answer carries the request's own header fields but for those changed.
ByteString AnswerTo(const ByteString& request, const std::string& afterTransaction)
{
    // The first two bytes are the transaction identifier, copied because the port chose it. The
    // caller's text supplies the rest, from the protocol identifier on.
    ByteString answer(request.begin(), request.begin() + 2);
    const ByteString rest = Bytes(afterTransaction);
    answer.insert(answer.end(), rest.begin(), rest.end());
    return answer;
}

TEST_F(TcpPoll, AStaleAnswerBeforeTheRightOneIsDropped)
{
    const TMBFrame shown = Poll([](const ByteString& request) {
        // The stale frame carries transaction 0 while the request has 1. Both frames leave in one
        // write, so the port has to find the border between them from the length field: 6 bytes up
        // to its end, then 5 more.
        ByteString stale = Bytes("00 00 00 00 00 05 01 03 02 77 77");
        const ByteString right = AnswerTo(request, "00 00 00 05 01 03 02 12 34");
        stale.insert(stale.end(), right.begin(), right.end());
        return stale;
    });
    EXPECT_EQ(Hex(Sent.Raw), "00 01 00 00 00 06 01 03 00 0A 00 01");
    EXPECT_EQ(shown.ErrorCode, NoFrameError);
    EXPECT_EQ(Hex(shown.Raw), "00 01 00 00 00 05 01 03 02 12 34");
    EXPECT_EQ(Hex(shown.Data), "02 12 34");
}

TEST_F(TcpPoll, AStaleAnswerAloneCountsAsNoAnswer)
{
    const TMBFrame shown =
        Poll([](const ByteString&) { return Bytes("00 09 00 00 00 05 01 03 02 12 34"); });
    // Transaction 9 is dropped and nothing is left. The frame shows LengthError, but the
    // statistics count a missing answer instead of a length error.
    EXPECT_EQ(shown.ErrorCode, LengthError);
    EXPECT_TRUE(shown.Raw.empty());
    EXPECT_EQ(Statistics.NoAnswer, 1);
    EXPECT_EQ(Statistics.LengthErrors, 0);
}

TEST_F(TcpPoll, AnotherUnitIdentifierIsAnAddressError)
{
    // The transaction matches, so the frame is taken as the answer; only then does unit 7 in place
    // of 1 matter.
    const TMBFrame shown = Poll(
        [](const ByteString& request) { return AnswerTo(request, "00 00 00 05 07 03 02 12 34"); });
    EXPECT_EQ(shown.ErrorCode, AddressError);
    EXPECT_EQ(Statistics.AddressErrors, 1);
}

TEST_F(TcpPoll, AProtocolIdentifierOtherThanZeroIsALengthError)
{
    const TMBFrame shown = Poll(
        [](const ByteString& request) { return AnswerTo(request, "00 01 00 05 01 03 02 12 34"); });
    EXPECT_EQ(shown.ErrorCode, LengthError);
    EXPECT_EQ(Statistics.LengthErrors, 1);
}

TEST_F(TcpPoll, ALengthFieldBeyondTheBytesIsALengthError)
{
    // A length of 9 promises 15 bytes in all, but 11 arrive. Those 11 are still shown.
    const TMBFrame shown = Poll(
        [](const ByteString& request) { return AnswerTo(request, "00 00 00 09 01 03 02 12 34"); });
    EXPECT_EQ(shown.ErrorCode, LengthError);
    EXPECT_EQ(Statistics.LengthErrors, 1);
    EXPECT_EQ(shown.Raw.size(), 11u);
}

} // namespace
