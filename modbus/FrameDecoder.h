#pragma once

#include "modbus/RtuFrames.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Whether typed bytes end with a CRC: Auto takes the last two bytes for one when they match, or
// when no layout fits the bytes as they stand.
enum class TCrcPresence : std::uint8_t { Auto, Present, Absent };

// One field of a frame: where it lies and what it says.
struct TFrameField {
    std::string Name;
    std::size_t Offset = 0;
    std::size_t Length = 0;
    std::string Value;
};

enum class TFrameRole : std::uint8_t { Request, Answer, Exception };

// One way to read the bytes: a request, an answer or an exception of a function.
struct TFrameReading {
    TFrameRole Role = TFrameRole::Request;
    std::uint8_t Function = 0;
    std::string Title;
    std::vector<TFrameField> Fields;
    // What the protocol would refuse in it, such as a quantity beyond its limit.
    std::vector<std::string> Notes;
};

struct TDecodedFrame {
    ByteString Bytes;
    bool CrcPresent = false;
    bool CrcGood = false;
    // The CRC that the bytes before the CRC (or all of them, without one) need.
    ByteString ExpectedCrc;
    // Every reading whose layout fits the bytes' length; empty for a function this tool does
    // not speak or a length that fits no layout. 05 and 06 give one reading, as a request and
    // its echo are alike.
    std::vector<TFrameReading> Readings;
    // The bytes as the poll would classify them, had they come in answer to PollAddress and
    // PollFunction.
    TMBFrame Classification;
    std::uint8_t PollAddress = 0;
    std::uint8_t PollFunction = 0;
};

// pollAddress and pollFunction default to the frame's own address and function (without the
// exception bit), so that the classification shows the faults the bytes carry by themselves.
TDecodedFrame DecodeFrame(const ByteString& bytes, TCrcPresence crc = TCrcPresence::Auto,
                          std::optional<std::uint8_t> pollAddress = {},
                          std::optional<std::uint8_t> pollFunction = {});

// The decoding as plain lines: the CRC, each reading with its fields and notes, and the
// classification.
std::string DecodedText(const TDecodedFrame& frame);

// "0 (no fault)", "5 (CRC)".
std::string ClassificationText(const TMBFrame& frame);

// A device identification object's name ("VendorName"), or null for one the protocol does not
// name.
const char* DeviceObjectName(std::uint8_t id);
// " (on)" for a run indicator of FF, " (off)" for 00, else nothing.
const char* RunIndicatorText(std::uint8_t run);

// Bytes a slave sent as text, as plain ASCII: printable characters as they are, a backslash as
// "\\", every other byte as "\xNN", so that no byte can pass for markup or a control sequence.
std::string PrintableText(const ByteString& bytes);
