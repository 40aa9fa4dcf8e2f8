/*
 * Turns the arguments of the simulated slave into its settings and holds the help text.
 * ParseSlaveCommandLine() goes through the arguments once, from left to right, and passes each
 * value to a small helper that checks it and stores or returns the result. The helpers refuse bad
 * input by throwing std::invalid_argument, which the parser catches and turns into the Error text.
 * After an error the result still holds whatever was read before it, so callers should look at
 * Error first.
 */
#include "tools/slave/SlaveCommandLine.h"

#include "settings/IntegerText.h"

#include <map>
#include <stdexcept>

namespace {

// Both limits are allowed values. Text that is no number and a number out of range get the same
// message: "300" for an address gives "an address must be a number from 1 to 247, not '300'".
int Number(const std::string& text, int low, int high, const std::string& what)
{
    // Builds the exception but does not throw it, so the text is put together only when a check
    // fails.
    const auto refusal = [&] {
        return std::invalid_argument(what + " must be a number from " + std::to_string(low) + " to "
                                     + std::to_string(high) + ", not '" + text + "'");
    };
    std::int32_t value = 0;
    try {
        value = StrToInt(text);
    } catch (const EConvertError&) {
        throw refusal();
    }
    if (value < low || value > high)
        throw refusal();
    return value;
}

// Adds to the list without clearing it, which lets a repeated option extend it. Items ahead of a
// refused one have already been added by then.
void AddAddresses(const std::string& list, std::vector<std::uint8_t>& addresses)
{
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        // After the last comma find() returns npos, and substr() cuts the huge length down to the
        // rest of the text. "1,17" gives "1" from 0, then "17" from 2.
        const std::string item = list.substr(start, comma - start);
        // The limit of 247 also keeps the cast to one byte from losing anything.
        addresses.push_back(static_cast<std::uint8_t>(Number(item, 1, 247, "an address")));
        if (comma == std::string::npos)
            return;
        start = comma + 1;
    }
}

void SetRange(const std::string& text, TSimSlaveOptions& options)
{
    const std::size_t dash = text.find('-');
    if (dash == std::string::npos)
        throw std::invalid_argument("the register range is FIRST-LAST, not '" + text + "'");
    // The first number becomes the lower limit of the second, so "10-5" is refused while "10-10"
    // serves a single item. The order of these two statements matters for that.
    options.FirstRegister = Number(text.substr(0, dash), 0, 65535, "the first register");
    options.LastRegister =
        Number(text.substr(dash + 1), options.FirstRegister, 65535, "the last register");
}

// TABLE=FIRST-LAST, TABLE one of the four tables' names.
void SetTableRange(const std::string& text, TSimSlaveOptions& options)
{
    // These names also stand in the message below and in SlaveUsage(); a change here has to be
    // made there too.
    static const std::map<std::string, TSlaveTable> tables = {
        {"coils", CoilTable},
        {"discrete-inputs", DiscreteInputTable},
        {"holding-registers", HoldingTable},
        {"input-registers", InputRegisterTable}};
    const std::size_t equals = text.find('=');
    const auto table = tables.find(text.substr(0, equals));
    // The search for the dash starts at the equals sign because table names contain dashes
    // themselves. In "discrete-inputs=0-99" the sign is at 15 and the dash found is at 17, not the
    // one at 8.
    const std::size_t dash = text.find('-', equals == std::string::npos ? 0 : equals);
    // Without an equals sign the whole text was looked up as a name, so that case has to be
    // refused even if a name matched. The test also guards the use of table->second below.
    if (equals == std::string::npos || table == tables.end() || dash == std::string::npos)
        throw std::invalid_argument("a map is TABLE=FIRST-LAST with TABLE one of coils, "
                                    "discrete-inputs, holding-registers, input-registers, not '"
                                    + text + "'");
    TServedRange range;
    range.First = Number(text.substr(equals + 1, dash - equals - 1), 0, 65535, "the first item");
    range.Last = Number(text.substr(dash + 1), range.First, 65535, "the last item");
    // Stored only when both numbers are good. Naming the same table again replaces its range.
    options.TableRanges[table->second] = range;
}

// "crc:6" becomes a bad CRC with N = 6. N starts at 1, so 0 is refused.
TScheduledFault Fault(const std::string& text)
{
    static const std::map<std::string, TFaultKind> kinds = {
        {"crc", TFaultKind::BadCrc},         {"address", TFaultKind::WrongAddress},
        {"truncate", TFaultKind::Truncated}, {"garbage", TFaultKind::Garbage},
        {"silence", TFaultKind::Silence},    {"exception", TFaultKind::Exception}};
    const std::size_t colon = text.find(':');
    const auto kind = kinds.find(text.substr(0, colon));
    if (colon == std::string::npos || kind == kinds.end())
        throw std::invalid_argument("a fault is KIND:N with KIND one of crc, address, truncate, "
                                    "garbage, silence, exception, not '"
                                    + text + "'");
    return {kind->second, Number(text.substr(colon + 1), 1, 1000000, "a fault's N")};
}

// "[HOST:]PORT", HOST a name, an IPv4 address or an IPv6 address in brackets.
TSlaveEndpoint Endpoint(const std::string& text, TTcpLink link)
{
    TSlaveEndpoint endpoint;
    endpoint.Link = link;
    std::string port = text;
    // The last colon splits off the port, since an IPv6 address has colons of its own:
    // "[::1]:1502" gives the host "::1" and the port 1502. Text without a colon is a port alone,
    // and Host keeps its default.
    if (const std::size_t colon = text.rfind(':'); colon != std::string::npos) {
        endpoint.Host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (endpoint.Host.size() >= 2 && endpoint.Host.front() == '['
            && endpoint.Host.back() == ']')
            endpoint.Host = endpoint.Host.substr(1, endpoint.Host.size() - 2);
        // Tested after the brackets are gone, so "[]:1502" is refused just like ":1502".
        if (endpoint.Host.empty())
            throw std::invalid_argument("the TCP address is [HOST:]PORT, not '" + text + "'");
    }
    // 0 is accepted on purpose: it asks for any free port.
    endpoint.Port = static_cast<std::uint16_t>(Number(port, 0, 65535, "the TCP port"));
    return endpoint;
}

} // namespace

TSlaveCommandLine ParseSlaveCommandLine(const std::vector<std::string>& arguments,
                                        const std::string& defaultLink)
{
    TSlaveCommandLine line;
    // Stands until --link replaces it.
    line.Link = defaultLink;
    bool addressGiven = false;
    bool linkGiven = false;
    // Covers the loop and the check after it, so every refusal ends up in Error. The first one
    // stops the parsing, and later arguments are not looked at.
    try {
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            // A copy, because the part from the equals sign on is cut off below while the argument
            // itself is still needed for a message.
            std::string option = arguments[i];
            std::string value;
            bool hasValue = false;
            // Only long options are split, and at the first equals sign: "--map=coils=0-99" gives
            // the value "coils=0-99". Short options take their value from the next argument.
            if (const std::size_t equals = option.find('=');
                option.starts_with("--") && equals != std::string::npos) {
                value = option.substr(equals + 1);
                option.resize(equals);
                hasValue = true;
            }
            // Fetches the option's value, moving i past the next argument if none came with an
            // equals sign. It must be called just once per option, as a second call would swallow
            // another argument.
            const auto next = [&]() -> const std::string& {
                if (!hasValue) {
                    if (i + 1 >= arguments.size())
                        throw std::invalid_argument(option + " needs a value");
                    value = arguments[++i];
                }
                return value;
            };
            if (option == "-h" || option == "--help") {
                // Parsing goes on after this, so a bad argument further on still sets Error.
                line.Help = true;
            } else if (option == "--version") {
                line.Version = true;
            } else if (option == "-a" || option == "--address") {
                // The first --address drops the default address 1, later ones add to the list: "-a
                // 17" serves 17 alone, "-a 1 -a 17" serves both.
                if (!addressGiven)
                    line.Options.Addresses.clear();
                addressGiven = true;
                AddAddresses(next(), line.Options.Addresses);
            } else if (option == "-r" || option == "--registers") {
                // A repeated range replaces the earlier one.
                SetRange(next(), line.Options);
            } else if (option == "-m" || option == "--map") {
                SetTableRange(next(), line.Options);
            } else if (option == "-l" || option == "--latency") {
                line.Options.LatencyMs = Number(next(), 0, 60000, "the latency");
            } else if (option == "-b" || option == "--baud") {
                line.Options.BaudRate = Number(next(), 50, 4000000, "the baud rate");
            } else if (option == "-f" || option == "--fault") {
                // The order given is kept, because the first fault that is due wins.
                line.Options.Faults.push_back(Fault(next()));
            } else if (option == "--link") {
                line.Link = next();
                linkGiven = true;
                if (line.Link.empty())
                    throw std::invalid_argument("--link needs a path");
            } else if (option == "--tcp" || option == "--rtu-tcp") {
                // Either option fills line.Tcp, so this also refuses the same option given twice.
                if (line.Tcp)
                    throw std::invalid_argument("--tcp and --rtu-tcp are given once, not both");
                line.Tcp = Endpoint(next(),
                                    option == "--tcp" ? TTcpLink::ModbusTcp : TTcpLink::RtuOverTcp);
            } else {
                // next() has not been called here, so i still points at the option, which is shown
                // as it was typed.
                throw std::invalid_argument("unknown option '" + arguments[i] + "'");
            }
        }
        // Checked after the loop because the two options may come in either order. The default
        // link does not count, which is why linkGiven is kept apart from line.Link.
        if (line.Tcp && linkGiven)
            throw std::invalid_argument("--link names the pseudo-terminal's link, which a slave "
                                        "on TCP has not");
    } catch (const std::invalid_argument& refused) {
        line.Error = refused.what();
    }
    return line;
}

std::string SlaveUsage(const std::string& defaultLink)
{
    // The limits, defaults and names in this text are written out by hand. They have to be changed
    // together with the Number() calls above, the defaults in TSimSlaveOptions and the limits the
    // slave applies. The text is in two pieces only because defaultLink is joined in between them.
    return "Usage: mbtester-slave [OPTION]...\n"
           "A Modbus RTU slave on a pseudo-terminal, to poll with mbtester. It prints the\n"
           "device to open and keeps a symbolic link to it, which mbtester lists among its ports.\n"
           "With --tcp or --rtu-tcp it serves over TCP instead and prints the port name to open,\n"
           "such as tcp://127.0.0.1:1502.\n"
           "It reads coils (01), discrete inputs (02), holding registers (03) and input\n"
           "registers (04) and writes coils (05, 15) and holding registers (06, 16). Other\n"
           "functions get exception 01, items outside the range exception 02, and exception 03\n"
           "goes to a quantity outside the protocol's limits (01/02 2000, 03/04 125, 15 1968,\n"
           "16 123) or a byte count that does not fit it, and to an 05 value other than FF00 or\n"
           "0000. 17 (Report Server ID) reports the address as the server id, FF (running) and\n"
           "\"mbtester-slave\"; 43/14 (Read Device Identification) gives the basic objects:\n"
           "vendor \"MB Tester TOLVEM\", product \"mbtester-slave\" and the version (conformity\n"
           "81: by stream, read codes 1 to 3, or one object at a time, code 4).\n"
           "At address A the tables start as:\n"
           "  holding register R  (R + 1000 * (A - 1)) mod 65536: address 1 shows R itself\n"
           "  input register R    that + 30000, mod 65536: address 1 shows 30000 + R\n"
           "  coil C              on when C + A is even: at address 1 the odd coils\n"
           "  discrete input I    on when I + A - 1 is a multiple of 3: at address 1 0, 3, 6...\n"
           "Writes change them until the slave ends.\n"
           "\n"
           "  -a, --address LIST     slave addresses served, 1..247: a comma list, or the option\n"
           "                         repeated (default 1), e.g. -a 1,17 or -a 1 -a 17\n"
           "  -r, --registers FIRST-LAST\n"
           "                         the items served in each of the four tables\n"
           "                         (default 0-9999)\n"
           "  -m, --map TABLE=FIRST-LAST\n"
           "                         the items of one table instead; TABLE is coils,\n"
           "                         discrete-inputs, holding-registers or input-registers;\n"
           "                         repeat for more, e.g. -m coils=0-99\n"
           "  -l, --latency MS       wait before answering (default 0)\n"
           "  -b, --baud RATE        send answers at this line rate, a character of 10 bits at a\n"
           "                         time (default: at once)\n"
           "  -f, --fault KIND:N     every Nth reply goes wrong; KIND is crc (bad CRC), address\n"
           "                         (another slave's address), truncate (the first 3 bytes\n"
           "                         only), garbage (random bytes of the answer's length),\n"
           "                         silence (no answer) or exception (exception 04); repeat for\n"
           "                         more, the first due one wins. Replies are counted over all\n"
           "                         addresses\n"
           "      --link PATH        the symbolic link (default "
           + defaultLink
           + ")\n"
             "      --tcp [HOST:]PORT  serve Modbus TCP there instead of a pseudo-terminal; HOST\n"
             "                         a name or address, an IPv6 one in brackets (default\n"
             "                         127.0.0.1), PORT 0 for any free one. Modbus TCP has no\n"
             "                         CRC: crc, truncate and garbage faults send a protocol\n"
             "                         identifier of 1 instead\n"
             "      --rtu-tcp [HOST:]PORT\n"
             "                         serve RTU frames raw over TCP there, as a transparent\n"
             "                         gateway passes them\n"
             "  -h, --help             show this and exit\n"
             "      --version          show the version and exit\n"
             "\n"
             "Over TCP one client is served at a time: another one waits until it leaves, its\n"
             "requests unanswered until then.\n"
             "Ends on Ctrl+C (SIGINT) or SIGTERM and removes its link.\n";
}
