#pragma once

#include "serial/ByteString.h"

#include <cstdint>
#include <string>

// The serial device object. It shows nothing and throws nothing: every failure is a false
// result or a false Connected flag.
class TComPort {
public:
    static constexpr std::uint32_t MAXDWORD = 0xFFFFFFFFu;
    // Bound of a read that its interval does not end, and of a write the line does not take.
    static constexpr int ReadBoundMs = 1000;
    static constexpr int WriteBoundMs = 1000;
    static constexpr std::size_t ReadSize = 512;

    TComPort() = default;
    ~TComPort();
    TComPort(const TComPort&) = delete;
    TComPort& operator=(const TComPort&) = delete;

    void SetPortName(const std::string& name);
    std::string GetPortName() const { return PortName; }
    bool Open();
    void Close();
    void SetParams(std::uint32_t baudRate, std::uint8_t dataBits, std::uint8_t stopBits,
                   std::uint8_t parity);
    void SetReadInterval(std::uint32_t interval);
    bool WriteBytes(const ByteString& bytes);
    bool ReadBytes(ByteString& bytes);

    std::uint32_t GetReadInterval() const { return ReadInterval; }
    // The device path a port name designates ("COM1" is /dev/ttyS0), or empty for no device.
    static std::string DevicePath(const std::string& name);

    bool Connected = false;

private:
    bool OpenDevice(const std::string& name);
    bool SetupBuffers();
    void ReleaseDevice();

    int Handle = -1;
    std::string PortName;
    std::uint32_t ReadInterval = 0;
};
