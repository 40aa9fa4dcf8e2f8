/*
 * Reads, changes and restores a terminal's line record through the TCGETS2 and TCSETS2 requests. A
 * speed change starts from the current record and alters only its speed fields, so the character
 * format set before survives. Snapshots carry the record as raw bytes, which keeps the kernel type
 * out of the interface.
 */
#include "serial/BaudRate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstring>

namespace {

struct TStandardRate {
    std::uint32_t Rate;
    unsigned Code;
};

constexpr TStandardRate StandardRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

unsigned SpeedCode(std::uint32_t baudRate)
{
    for (const TStandardRate& standard : StandardRates)
        if (standard.Rate == baudRate)
            return standard.Code;
    return BOTHER;
}

// SaveLineRecord copies a whole termios2 into Record without a check at run time.
static_assert(sizeof(termios2) <= sizeof(TLineSnapshot::Record));
static_assert(alignof(termios2) <= alignof(TLineSnapshot));

} // namespace

bool SetLineSpeed(int fd, std::uint32_t baudRate)
{
    if (baudRate == 0)
        return false;
    termios2 record{};
    if (ioctl(fd, TCGETS2, &record) != 0)
        return false;
    const unsigned code = SpeedCode(baudRate);
    // The output code sits in the CBAUD bits, the input code in the same bits shifted by IBSHIFT.
    // Both are cleared first, since OR-ing onto an old code would mix the two.
    record.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    record.c_cflag |= code | (code << IBSHIFT);
    // With BOTHER, the kernel takes the rates from these two fields.
    record.c_ispeed = baudRate;
    record.c_ospeed = baudRate;
    return ioctl(fd, TCSETS2, &record) == 0;
}

std::chrono::nanoseconds CharacterTime(std::uint32_t baudRate, double bits)
{
    if (baudRate == 0)
        return std::chrono::nanoseconds(0);
    // Ten bits at 9600 baud give 1041666 ns, the fraction being cut off.
    return std::chrono::nanoseconds(static_cast<std::int64_t>(bits * 1e9 / baudRate));
}

bool GetLineSpeed(int fd, TLineSpeed& speed)
{
    termios2 record{};
    if (ioctl(fd, TCGETS2, &record) != 0)
        return false;
    speed.Input = record.c_ispeed;
    speed.Output = record.c_ospeed;
    return true;
}

bool SaveLineRecord(int fd, TLineSnapshot& snapshot)
{
    termios2 record{};
    if (ioctl(fd, TCGETS2, &record) != 0)
        return false;
    std::memcpy(snapshot.Record, &record, sizeof record);
    return true;
}

bool RestoreLineRecord(int fd, const TLineSnapshot& snapshot)
{
    termios2 record{};
    // Record has no initial value, so the snapshot must come from a successful SaveLineRecord.
    std::memcpy(&record, snapshot.Record, sizeof record);
    return ioctl(fd, TCSETS2, &record) == 0;
}
