/*
 * Picks RTU or Modbus TCP for framing, scanning and classifying. Frame must come first for each
 * request, since over Modbus TCP the other two match answers against the transaction identifier it
 * stored last.
 */
#include "modbus/Framing.h"

#include "modbus/TcpFrames.h"

ByteString TFraming::Frame(const ByteString& request)
{
    if (Kind == TKind::Rtu)
        return WithModbusCRC(request);
    // Counted up before use, so the first request carries 1.
    return WithMbapHeader(++LastTransaction, request);
}

TAnswerSoFar TFraming::Scan(const ByteString& soFar) const
{
    if (Kind == TKind::Rtu)
        return {0, ResponseLength(soFar)};
    return MbapAnswerSoFar(LastTransaction, soFar);
}

void TFraming::Classify(bool readSucceeded, const ByteString& bytes, std::uint8_t address,
                        std::uint8_t function, TMBFrame& frame) const
{
    if (Kind == TKind::Rtu)
        ClassifyResponse(readSucceeded, bytes, address, function, frame);
    else
        ClassifyMbapResponse(readSucceeded, bytes, LastTransaction, address, function, frame);
}
