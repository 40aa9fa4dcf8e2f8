#pragma once

#include "serial/ComPorts.h"

#include <termios.h>

#include <cstdint>

// Each setter edits one line setting of a termios record. A value outside the tool's tables
// leaves the record as it was and gives false.
bool SetDataBits(termios& record, std::uint8_t dataBits);
// code is a TStopBitsCode. Reads the character size already in the record: 1.5 stop bits exist
// only on 5-bit characters.
bool SetStopBits(termios& record, std::uint8_t code);
// code is a TParityCode.
bool SetParity(termios& record, std::uint8_t code);

// Raw bytes both ways: no echo, no translation, no flow control, receiver on, modem lines
// ignored, and a read that needs one byte. Character frame and speeds stay as they are.
void MakeTransparent(termios& record);

// Bits one character takes on the line: start bit, data bits, parity bit, stop bits (1.5 on a
// 5-bit character with CSTOPB).
double CharacterBits(const termios& record);

// Whether two records give the same character frame (size, parity, stop bits). Input flags are
// left out: drivers change them on their own.
bool SameCharacterFrame(const termios& a, const termios& b);
