/*
 * Gives the rest of the program one port over a variant that holds either a serial or a TCP link,
 * and passes each operation on to the link held at that moment. Choose selects both link and
 * framing from a port name; the constructor stops there, while SetPortName goes on to give the
 * link its name. A poll gets at the port through PollPortOf, whose functions refer back to it, so
 * a link replaced later is followed without building them again.
 */
#include "modbus/MBPort.h"

#include "tcp/TcpName.h"

TFraming::TKind FramingFor(const std::string& name)
{
    return TcpLinkOf(name) == TTcpLink::ModbusTcp ? TFraming::TKind::ModbusTcp
                                                  : TFraming::TKind::Rtu;
}

TMBPort::TMBPort(const std::string& name)
{
    Choose(name);
}

// The link a new kind of name needs replaces the old one, which closes with it.
void TMBPort::Choose(const std::string& name)
{
    const bool tcp = TcpLinkOf(name).has_value();
    // Only a change of kind replaces the link; from one TCP name to another the same object stays.
    // A new link starts from its defaults, so a read interval, line settings or stop descriptor
    // given to the old one must be set again.
    if (tcp && !Tcp())
        Link.emplace<TTcpPort>();
    else if (!tcp && !Serial())
        Link.emplace<TComPort>();
    // Assigned in place, so the Framing pointer in a TPollPort stays valid. An unchanged kind
    // keeps the framing object and its state.
    if (FramingFor(name) != Frames.GetKind())
        Frames = TFraming(FramingFor(name));
}

void TMBPort::SetPortName(const std::string& name)
{
    // Must come first, so that the visit below reaches the link this name needs.
    Choose(name);
    std::visit([&name](auto& link) { link.SetPortName(name); }, Link);
}

std::string TMBPort::GetPortName() const
{
    return std::visit([](const auto& link) { return link.GetPortName(); }, Link);
}

bool TMBPort::Open()
{
    return std::visit([](auto& link) { return link.Open(); }, Link);
}

void TMBPort::Close()
{
    std::visit([](auto& link) { link.Close(); }, Link);
}

bool TMBPort::Connected() const
{
    return std::visit([](const auto& link) { return link.Connected; }, Link);
}

void TMBPort::SetParams(std::uint32_t baudRate, std::uint8_t dataBits, std::uint8_t stopBits,
                        std::uint8_t parity)
{
    std::visit([&](auto& link) { link.SetParams(baudRate, dataBits, stopBits, parity); }, Link);
}

void TMBPort::SetReadInterval(std::uint32_t interval)
{
    std::visit([interval](auto& link) { link.SetReadInterval(interval); }, Link);
}

std::uint32_t TMBPort::GetReadInterval() const
{
    return std::visit([](const auto& link) { return link.GetReadInterval(); }, Link);
}

void TMBPort::SetStopDescriptor(int fd)
{
    std::visit([fd](auto& link) { link.SetStopDescriptor(fd); }, Link);
}

bool TMBPort::WriteBytes(const ByteString& bytes)
{
    return std::visit([&bytes](auto& link) { return link.WriteBytes(bytes); }, Link);
}

bool TMBPort::ReadBytes(ByteString& bytes)
{
    return std::visit([&bytes](auto& link) { return link.ReadBytes(bytes); }, Link);
}

bool TMBPort::AwaitAnswer(std::int32_t waitMs, ByteString& bytes, const TAnswerScan& scan,
                          TReadTiming& timing)
{
    if (TTcpPort* tcp = Tcp())
        return tcp->AwaitAnswer(waitMs, bytes, scan, timing);
    // The variant has two alternatives, so Serial() is not null here. The serial link takes only
    // the length part of the scan.
    return Serial()->AwaitAnswer(waitMs, bytes, AnswerLengthOf(scan), timing);
}

std::string TMBPort::OpenFaultText() const
{
    // Each link has a fault type of its own with its own describing function, so the kind is asked
    // for here.
    if (const TTcpPort* tcp = Tcp())
        return DescribeConnectFault(tcp->GetOpenFault());
    return DescribeOpenFault(Serial()->GetOpenFault());
}

std::optional<TMBPort::TWallClock::time_point> TMBPort::GoneSince() const
{
    return std::visit([](const auto& link) { return link.GoneSince(); }, Link);
}

std::optional<TMBPort::TWallClock::time_point> TMBPort::ReopenedAt() const
{
    return std::visit([](const auto& link) { return link.ReopenedAt(); }, Link);
}

std::unique_ptr<TMBPort> MakePort(const std::string& name)
{
    return std::make_unique<TMBPort>(name);
}

TPollPort PollPortOf(TMBPort& port)
{
    TPollPort poll;
    poll.WriteBytes = [&port](const ByteString& bytes) { return port.WriteBytes(bytes); };
    poll.ReadBytes = [&port](ByteString& bytes) { return port.ReadBytes(bytes); };
    poll.AwaitAnswer = [&port](std::int32_t waitMs, ByteString& bytes, const TAnswerScan& scan,
                               TReadTiming& timing) {
        return port.AwaitAnswer(waitMs, bytes, scan, timing);
    };
    poll.Framing = &port.Framing();
    return poll;
}
