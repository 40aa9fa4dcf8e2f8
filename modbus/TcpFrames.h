#pragma once

#include "modbus/RtuFrames.h"
#include "serial/ByteString.h"
#include "tcp/AnswerScan.h"

#include <cstddef>
#include <cstdint>

// Modbus TCP frames each request and answer behind an MBAP header instead of a CRC: the
// transaction identifier (echoed by the answer), the protocol identifier 0, the number of bytes
// that follow the length field, and the unit identifier, all 16-bit fields high byte first.
inline constexpr std::size_t MbapHeaderSize = 7;
// The shortest answer: the header, then a function code and an exception code.
inline constexpr std::size_t ShortestMbapAnswer = MbapHeaderSize + 2;

// The request as it goes on the wire: request is BuildRequest's (address, function, fields),
// whose address becomes the unit identifier.
ByteString WithMbapHeader(std::uint16_t transaction, const ByteString& request);

// How the bytes read so far stand against the request of transaction: whole answers with
// another identifier at their start are foreign; the length is that of the answer after them
// as its header tells (or of a foreign one still coming, to be dropped once whole).
TAnswerSoFar MbapAnswerSoFar(std::uint16_t transaction, const ByteString& soFar);

// Classifies the result of one read as the answer to the request of transaction, into frame
// (overwritten completely). Foreign answers at the start are not taken: Raw holds what follows
// them, and without it there is no answer. A protocol identifier other than 0, or a length field
// that disagrees with the bytes, is a LengthError, as are fewer than ShortestMbapAnswer bytes;
// a unit identifier other than address is an AddressError; the function, exception and data
// rules are RTU's.
void ClassifyMbapResponse(bool readSucceeded, const ByteString& bytes, std::uint16_t transaction,
                          std::uint8_t address, std::uint8_t function, TMBFrame& frame);
