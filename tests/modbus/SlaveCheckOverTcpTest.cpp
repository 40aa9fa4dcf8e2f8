// The check and the raw send over both TCP links, through a real port to the simulated slave on
// loopback: the requests go out framed as the link frames them, and the probes that the link
// makes meaningless are not run, with the reason, rather than failed.
#include "modbus/MBPort.h"
#include "modbus/RawRequest.h"
#include "modbus/SlaveCheck.h"
#include "modbus/TcpFrames.h"
#include "support/NamedRow.h"
#include "tests/modbus/CheckVerdicts.h"
#include "tests/modbus/HexBytes.h"
#include "tools/slave/SlaveTcp.h"

#include <gtest/gtest.h>

namespace {

// Link is what the slave serves and CheckLink what the check is told; both must name the same link
// for a row to make sense.
struct TLinkRow : TNamedRow {
    TTcpLink Link;
    TCheckLink CheckLink;
    TVerdicts Expected;
};

const char* const NoCharacterTimesText =
    "Does not apply over TCP, which carries no character times to the master";

// Both links lose the probes that measure silence on the line. Modbus TCP also loses the silence
// and broadcast probes, which RTU over TCP, still carrying RTU frames, is expected to pass.
TEST(CheckOverTcp, NamesTheProbesThatDoNotApply)
{
    const TLinkRow rows[] = {
        {{"modbus_tcp"},
         TTcpLink::ModbusTcp,
         TCheckLink::ModbusTcp,
         PassBut({{"silence", NotRun},
                  {"timing-silence-before", NotRun},
                  {"timing-gap", NotRun},
                  {"timing-after-answer", NotRun},
                  {"write-broadcast", NotRun}})},
        {{"rtu_over_tcp"},
         TTcpLink::RtuOverTcp,
         TCheckLink::RtuOverTcp,
         PassBut({{"timing-silence-before", NotRun},
                  {"timing-gap", NotRun},
                  {"timing-after-answer", NotRun}})},
    };
    for (const TLinkRow& row : rows) {
        SCOPED_TRACE(row.Name);
        // Declared before the port, so the port is destroyed first and the slave outlives the
        // connection to it.
        TSimTcpSlaveThread slave(row.Link);
        TMBPort port;
        port.SetPortName(slave.Name());
        ASSERT_TRUE(port.Connected());
        port.SetReadInterval(5);
        TPollPort line = PollPortOf(port);
        TCheckInputs inputs;
        inputs.Link = row.CheckLink;
        inputs.Writes = true;
        // First item and count: registers 10 to 19 and coils 10 to 25 are the ones the write
        // probes may change.
        inputs.WritableRegisters = {10, 10};
        inputs.WritableCoils = {10, 16};
        TSlaveCheck check(inputs);
        std::vector<ByteString> sent;
        TLineHooks hooks = RealLineHooks();
        // Only the hook that receives frames is replaced; the others stay real, so waits and times
        // are genuine. The sent frames are copied for the header check below.
        hooks.AddFrame = [&sent](TFrameDirection direction, const TMBFrame& frame) {
            if (direction == TX)
                sent.push_back(frame.Raw);
        };
        // A check that never finishes but keeps sending leaves the loop once its requests pass the
        // bound.
        while (!check.Finished() && check.Requests() <= check.RequestBound())
            check.Step(line, hooks);

        const std::vector<TProbeResult> results = check.Results();
        EXPECT_EQ(VerdictDifferences(results, row.Expected), "");
        if (row.CheckLink == TCheckLink::ModbusTcp) {
            EXPECT_EQ(ResultOf(results, "silence-crc").Found,
                      "Does not apply over Modbus TCP, which has no CRC");
            // The first request, 01 01 00 00 00 01, behind the first transaction's header.
            ASSERT_FALSE(sent.empty());
            // Transaction 00 01, protocol 00 00, then length 00 06, which counts the six bytes
            // from the unit address on. No CRC follows.
            EXPECT_EQ(Hex(sent.front()), "00 01 00 00 00 06 01 01 00 00 00 01");
        }
        EXPECT_EQ(ResultOf(results, "timing-gap").Found, NoCharacterTimesText);
        // Turnaround can still be measured over TCP, but its figures vary from run to run, so only
        // the start of the text is compared.
        EXPECT_TRUE(ResultOf(results, "timing-turnaround").Found.starts_with("Minimum "));
        // The write probes worked on these coils, so the pattern still being there shows that they
        // put the old values back.
        for (int item = 10; item < 26; ++item) {
            EXPECT_EQ(slave.Slave().Coil(1, item), TSimSlave::CoilPattern(1, item))
                << "coil " << item;
        }
    }
}

// The link left at its default needs a character time, and the constructor refuses 0. Changing
// nothing but the link makes the same inputs acceptable.
TEST(CheckOverTcp, ModbusTcpNeedsNoCharacterTimeButTheSerialLineDoes)
{
    TCheckInputs inputs;
    inputs.CharacterTimeUs = 0;
    EXPECT_THROW(TSlaveCheck{inputs}, std::invalid_argument);
    inputs.Link = TCheckLink::ModbusTcp;
    EXPECT_NO_THROW(TSlaveCheck{inputs});
}

TEST(RawSendOverModbusTcp, FramesTheTypedBytesBehindTheHeaderAndDecodesTheAnswer)
{
    TSimTcpSlaveThread slave(TTcpLink::ModbusTcp);
    TMBPort port;
    port.SetPortName(slave.Name());
    ASSERT_TRUE(port.Connected());
    TPollPort line = PollPortOf(port);

    // The CRC asked for has no place in Modbus TCP.
    const ByteString frame = RawFrame(line, Bytes("01 03 00 00 00 02"), true);
    // The length is 6, the typed bytes alone; a CRC would have made it 8.
    EXPECT_EQ(Hex(frame), "00 01 00 00 00 06 01 03 00 00 00 02");
    const TRawResult result = SendRaw(line, frame, 0, RealLineHooks());

    ASSERT_TRUE(result.Exchange.Answered());
    EXPECT_EQ(result.Exchange.Answer.ErrorCode, NoFrameError);
    // Expected values come from the slave's own pattern for unit 1, registers 0 and 1, the two
    // that the request reads.
    const std::uint16_t first = TSimSlave::Pattern(1, 0);
    const std::uint16_t second = TSimSlave::Pattern(1, 1);
    // The decoder sees the answer without its TCP header: address, function, byte count 4, then
    // each register high byte first.
    EXPECT_EQ(result.Decoded.Bytes,
              (ByteString{1, 3, 4, std::uint8_t(first >> 8), std::uint8_t(first),
                          std::uint8_t(second >> 8), std::uint8_t(second)}));
    EXPECT_FALSE(result.Decoded.CrcPresent);
    ASSERT_FALSE(result.Decoded.Readings.empty());
    EXPECT_EQ(result.Decoded.Readings.front().Role, TFrameRole::Answer);
    // The decoder classifies the bytes itself, and must agree with the verdict of the exchange
    // above.
    EXPECT_EQ(result.Decoded.Classification.ErrorCode, NoFrameError);
}

} // namespace
