/*
 * Takes a TCP port name apart into link, host and port, and joins host and port again for display.
 * The scheme picks the link, then a leading '[' decides between the bracketed IPv6 form and the
 * plain one. Both parsers share the port check, and whichever step fails first writes the reason.
 */
#include "tcp/TcpName.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

constexpr const char* ModbusTcpScheme = "tcp://";
constexpr const char* RtuOverTcpScheme = "rtu+tcp://";
// The longest name the DNS carries.
constexpr std::size_t LongestHostName = 253;

bool StartsWithScheme(const std::string& name, const std::string& scheme)
{
    // The size check comes first because std::equal reads as many characters of name as scheme
    // has. Only name's characters are lowered, so scheme must be in lower case.
    return name.size() >= scheme.size()
           && std::equal(scheme.begin(), scheme.end(), name.begin(), [](char a, char b) {
                  return a == std::tolower(static_cast<unsigned char>(b));
              });
}

bool IsHostNameCharacter(char c)
{
    // The cast matters: isalnum is undefined for a negative char, which a byte above 127 can be.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

bool IsIpv6Address(const std::string& text)
{
    in6_addr address{};
    return inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

std::optional<std::uint16_t> PortNumber(const std::string& text, std::string& reason)
{
    if (text.empty()) {
        reason = "no port number follows the ':'";
        return std::nullopt;
    }
    unsigned number = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    // from_chars stops at the first character that is no digit, so "502x" leaves stop short of
    // end. "70000" fits an unsigned and fails by the range instead.
    if (error != std::errc() || stop != end || number < 1 || number > 65535) {
        reason = "the port must be a number from 1 to 65535, not \"" + text + "\"";
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(number);
}

// "[ADDRESS]" or "[ADDRESS]:PORT".
bool ParseBracketed(const std::string& rest, TTcpName& parsed, std::string& reason)
{
    const std::size_t close = rest.find(']');
    if (close == std::string::npos) {
        reason = "the IPv6 address lacks its closing ']'";
        return false;
    }
    // For "[::1]:502", close is 4, so the host is the 3 characters from index 1, "::1", and ":502"
    // is left after it.
    parsed.Host = rest.substr(1, close - 1);
    if (!IsIpv6Address(parsed.Host)) {
        reason = "\"" + parsed.Host + "\" in brackets is no IPv6 address";
        return false;
    }
    const std::string after = rest.substr(close + 1);
    // Without a port, parsed keeps its default, 502.
    if (after.empty())
        return true;
    if (after[0] != ':') {
        reason = "only ':' and a port may follow the ']'";
        return false;
    }
    const auto port = PortNumber(after.substr(1), reason);
    if (port)
        parsed.Port = *port;
    return port.has_value();
}

// "HOST" or "HOST:PORT", HOST a name or an IPv4 address.
bool ParsePlain(const std::string& rest, TTcpName& parsed, std::string& reason)
{
    const std::size_t colon = rest.find(':');
    // A second colon can't belong to HOST:PORT, and without brackets the port could not be told
    // from the address.
    if (colon != std::string::npos && rest.find(':', colon + 1) != std::string::npos) {
        reason = "an IPv6 address goes in brackets, as in tcp://[::1]:502";
        return false;
    }
    // With no colon, npos makes substr take the whole rest.
    parsed.Host = rest.substr(0, colon);
    if (parsed.Host.empty()) {
        reason = "no host is named";
        return false;
    }
    if (parsed.Host.size() > LongestHostName
        || !std::all_of(parsed.Host.begin(), parsed.Host.end(), IsHostNameCharacter)) {
        reason = "\"" + parsed.Host + "\" is no host name or address";
        return false;
    }
    if (colon == std::string::npos)
        return true;
    const auto port = PortNumber(rest.substr(colon + 1), reason);
    if (port)
        parsed.Port = *port;
    return port.has_value();
}

} // namespace

std::optional<TTcpLink> TcpLinkOf(const std::string& name)
{
    if (StartsWithScheme(name, ModbusTcpScheme))
        return TTcpLink::ModbusTcp;
    if (StartsWithScheme(name, RtuOverTcpScheme))
        return TTcpLink::RtuOverTcp;
    return std::nullopt;
}

std::optional<TTcpName> ParseTcpName(const std::string& name, std::string& reason)
{
    const auto link = TcpLinkOf(name);
    if (!link) {
        reason = "it begins with neither tcp:// nor rtu+tcp://";
        return std::nullopt;
    }
    TTcpName parsed;
    parsed.Link = *link;
    const char* scheme = *link == TTcpLink::ModbusTcp ? ModbusTcpScheme : RtuOverTcpScheme;
    const std::string rest = name.substr(std::char_traits<char>::length(scheme));
    // An empty rest goes to ParsePlain, which reports that no host is named.
    const bool parses = !rest.empty() && rest[0] == '[' ? ParseBracketed(rest, parsed, reason)
                                                        : ParsePlain(rest, parsed, reason);
    if (!parses)
        return std::nullopt;
    reason.clear();
    return parsed;
}

std::string HostAndPort(const std::string& host, std::uint16_t port)
{
    // Parsed names and IPv4 addresses hold no colon, so one marks IPv6: "::1" and 502 give
    // "[::1]:502".
    const bool ipv6 = host.find(':') != std::string::npos;
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}
