// Saves a picture of the monitor window with a few dozen rows of traffic (default
// /tmp/monitor.png, or the path given).
#include "ui/MonitorForm.h"

#include <QApplication>
#include <QPixmap>

namespace {

// Builds request and answer frames by hand, adds them to the window in pairs (first argument 0 for
// the request, 1 for the answer) and writes a grab of the window to an image file. Twenty good
// answers come first, then one pair for each kind of failure.
TMBFrame Frame(ByteString raw, std::uint8_t errorCode = 0, std::uint8_t exceptionCode = 0)
{
    TMBFrame frame;
    frame.ErrorCode = errorCode;
    frame.Raw = std::move(raw);
    frame.ExceptionCode = exceptionCode;
    return frame;
}

ByteString WithCrc(ByteString bytes)
{
    // The CRC is taken before the insert, so it covers the payload alone.
    const ByteString crc = ModbusCRC(bytes);
    bytes.insert(bytes.end(), crc.begin(), crc.end());
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    // Must precede QApplication, which picks its platform when constructed; a platform already set
    // is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    TMonitors window;
    window.show();

    const ByteString request = WithCrc(BuildRequest(1, 3, 0, 5));
    for (std::uint8_t poll = 0; poll < 20; ++poll) {
        window.AddFrame(0, Frame(request));
        window.AddFrame(1, Frame(WithCrc({0x01, 0x03, 0x0A, 0x00, poll, 0x00, 0x02, 0x00, 0x03,
                                          0x00, 0x04, 0xFF, 0xFE})));
    }
    window.AddFrame(0, Frame(request));
    window.AddFrame(1, Frame({}, 1));
    window.AddFrame(0, Frame(request));
    window.AddFrame(1, Frame(WithCrc({0x01, 0x83, 0x02}), 0, 2));
    window.AddFrame(0, Frame(request));
    // Skips WithCrc: two zeros fill the CRC's place, and error code 5 goes with them.
    window.AddFrame(1, Frame({0x01, 0x03, 0x0A, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04,
                              0x00, 0x05, 0x00, 0x00},
                             5));
    QCoreApplication::processEvents();

    const QString path =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/monitor.png");
    return window.grab().save(path) ? 0 : 1;
}
