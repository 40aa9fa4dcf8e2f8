#include "serial/LineSettings.h"

bool SetDataBits(termios& record, std::uint8_t dataBits)
{
    tcflag_t size = 0;
    switch (dataBits) {
    case 5: size = CS5; break;
    case 6: size = CS6; break;
    case 7: size = CS7; break;
    case 8: size = CS8; break;
    default: return false;
    }
    record.c_cflag = (record.c_cflag & ~CSIZE) | size;
    return true;
}

bool SetStopBits(termios& record, std::uint8_t code)
{
    // CSTOPB means 1.5 stop bits on a 5-bit character and 2 on any other, so two stop bits
    // on 5 bits cannot be had, and 1.5 only there.
    const bool fiveBits = (record.c_cflag & CSIZE) == CS5;
    bool twoStopBits = false;
    switch (code) {
    case OneStopBit: twoStopBits = false; break;
    case OneAndHalfStopBits:
        if (!fiveBits)
            return false;
        twoStopBits = true;
        break;
    case TwoStopBits:
        if (fiveBits)
            return false;
        twoStopBits = true;
        break;
    default: return false;
    }
    record.c_cflag = twoStopBits ? (record.c_cflag | CSTOPB) : (record.c_cflag & ~CSTOPB);
    return true;
}

bool SetParity(termios& record, std::uint8_t code)
{
    // Mark and space are a fixed parity bit (CMSPAR): PARODD selects mark.
    tcflag_t parity = 0;
    switch (code) {
    case NoParity: parity = 0; break;
    case OddParity: parity = PARENB | PARODD; break;
    case EvenParity: parity = PARENB; break;
    case MarkParity: parity = PARENB | CMSPAR | PARODD; break;
    case SpaceParity: parity = PARENB | CMSPAR; break;
    default: return false;
    }
    record.c_cflag = (record.c_cflag & ~(PARENB | PARODD | CMSPAR)) | parity;
    return true;
}

void MakeTransparent(termios& record)
{
    record.c_iflag &=
        ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IXON | IXOFF | IXANY);
    record.c_oflag &= ~OPOST;
    record.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    record.c_cflag &= ~CRTSCTS;
    record.c_cflag |= CREAD | CLOCAL;
    // One byte completes a read; VMIN 0 would make "no data" look like a hang-up.
    record.c_cc[VMIN] = 1;
    record.c_cc[VTIME] = 0;
}

double CharacterBits(const termios& record)
{
    int dataBits = 8;
    switch (record.c_cflag & CSIZE) {
    case CS5: dataBits = 5; break;
    case CS6: dataBits = 6; break;
    case CS7: dataBits = 7; break;
    default: break;
    }
    const double parityBits = (record.c_cflag & PARENB) ? 1 : 0;
    double stopBits = 1;
    if (record.c_cflag & CSTOPB)
        stopBits = dataBits == 5 ? 1.5 : 2;
    return 1 + dataBits + parityBits + stopBits;
}

bool SameCharacterFrame(const termios& a, const termios& b)
{
    constexpr tcflag_t frame = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
    return (a.c_cflag & frame) == (b.c_cflag & frame);
}
