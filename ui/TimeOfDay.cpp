/*
 * Writes times of day in a locale's style and turns clock instants into local day and time.
 * TimeRuleFromPatterns cuts the locale's patterns into tokens and draws a TTimeRule from them,
 * which FormatTimeOfDay applies without reading a pattern again. TTimeOfDayClock works apart from
 * the rules and yields the TLocalTime that the second FormatTimeOfDay takes. At updates a cached
 * UTC offset, so threads sharing one clock would need a lock.
 */
#include "ui/TimeOfDay.h"

#include <QDateTime>
#include <QLocale>

#include <vector>

namespace {

// One field of a time pattern (Letter set, Text as written) or a run of literal text.
struct TPatternToken {
    // Null marks literal text; AppendLiteral and ReadSeparator tell the two kinds apart by it.
    QChar Letter;
    QString Text;
};

// Rounds towards minus infinity, so instants before 1970 fall in the second and day they are in.
std::int64_t FloorDivide(std::int64_t value, std::int64_t divisor)
{
    // The divisor must be positive. With 1000, both -1 and -1000 give -1, where plain division
    // would turn -1 into 0.
    return value >= 0 ? value / divisor : (value - divisor + 1) / divisor;
}

bool IsFieldLetter(QChar c)
{
    // z and t count as fields although no rule reads them, so they are not taken for literal text.
    return QStringView(u"hHmszatA").contains(c);
}

bool IsDesignator(QChar letter)
{
    return letter == u'a' || letter == u'A';
}

// Cuts a pattern into fields and literal runs: "h:mm AP" gives h, ":", mm, a space and AP. It
// keeps only a view, so the pattern's text must outlive the reader.
class TPatternReader {
public:
    explicit TPatternReader(QStringView pattern) : Pattern(pattern) {}

    std::vector<TPatternToken> Tokens()
    {
        while (Position < Pattern.size()) {
            if (Pattern[Position] == u'\'')
                ReadQuoted();
            else if (IsFieldLetter(Pattern[Position]))
                ReadField();
            else
                AppendLiteral(Pattern[Position++]);
        }
        return Result;
    }

private:
    bool QuoteAt(qsizetype index) const
    {
        return index < Pattern.size() && Pattern[index] == u'\'';
    }

    // '' stands for one quote, inside quoted text or outside it.
    void ReadQuoted()
    {
        if (QuoteAt(Position + 1)) {
            AppendLiteral(u'\'');
            Position += 2;
            return;
        }
        ++Position;
        // 'o''clock' gives o'clock. If the closing quote is missing, the rest of the pattern is
        // literal.
        while (Position < Pattern.size()) {
            if (!QuoteAt(Position)) {
                AppendLiteral(Pattern[Position++]);
            } else if (QuoteAt(Position + 1)) {
                AppendLiteral(u'\'');
                Position += 2;
            } else {
                ++Position;
                return;
            }
        }
    }

    // A run of one letter is one field, so "hhmm" gives hh and mm. Text keeps the run's length and
    // case, from which the leading zero and the designator's case are read later.
    void ReadField()
    {
        const QChar letter = Pattern[Position];
        const qsizetype start = Position;
        while (Position < Pattern.size() && Pattern[Position] == letter)
            ++Position;
        // AP, ap, Ap and aP are one designator field.
        if (IsDesignator(letter) && Position - start == 1 && Position < Pattern.size()
            && (Pattern[Position] == u'p' || Pattern[Position] == u'P'))
            ++Position;
        Result.push_back({letter, Pattern.sliced(start, Position - start).toString()});
    }

    // Neighbouring literal characters, quoted or not, join into one token. ReadSeparator relies on
    // this when it expects the minutes two tokens after the hour.
    void AppendLiteral(QChar c)
    {
        if (Result.empty() || !Result.back().Letter.isNull())
            Result.push_back({});
        Result.back().Text += c;
    }

    QStringView Pattern;
    qsizetype Position = 0;
    std::vector<TPatternToken> Result;
};

qsizetype HourField(const std::vector<TPatternToken>& tokens)
{
    for (qsizetype i = 0; i < qsizetype(tokens.size()); ++i)
        if (tokens[i].Letter == u'h' || tokens[i].Letter == u'H')
            return i;
    return -1;
}

qsizetype DesignatorField(const std::vector<TPatternToken>& tokens)
{
    for (qsizetype i = 0; i < qsizetype(tokens.size()); ++i)
        if (IsDesignator(tokens[i].Letter))
            return i;
    return -1;
}

// The case of the designator follows the field as Qt does: AP upper, ap lower, Ap or aP as the
// locale writes it.
QString DesignatorText(const QString& field, const QString& text, const char* fallback)
{
    // The fallback is not adapted to the field's case: AP without a locale text still gives "am"
    // or "pm".
    if (text.isEmpty())
        return QString::fromLatin1(fallback);
    if (field == u"AP" || field == u"A")
        return text.toUpper();
    if (field == u"ap" || field == u"a")
        return text.toLower();
    return text;
}

// Takes the text between hour and minutes, ":" from "H:mm". If they touch, as in "Hmm", or there
// is no hour, the rule keeps the separator it had.
void ReadSeparator(const std::vector<TPatternToken>& tokens, TTimeRule& rule)
{
    const qsizetype hour = HourField(tokens);
    if (hour >= 0 && hour + 2 < qsizetype(tokens.size()) && tokens[hour + 1].Letter.isNull()
        && tokens[hour + 2].Letter == u'm')
        rule.Separator = tokens[hour + 1].Text;
}

} // namespace

TTimeRule TimeRuleFromPatterns(QStringView longPattern, QStringView shortPattern,
                               const QString& amText, const QString& pmText)
{
    TTimeRule rule;
    const std::vector<TPatternToken> tokens = TPatternReader(longPattern).Tokens();
    const qsizetype hour = HourField(tokens);
    if (hour >= 0)
        rule.LeadingZero = tokens[hour].Text.size() >= 2;
    const qsizetype designator = DesignatorField(tokens);
    if (designator >= 0) {
        // The designator decides on twelve hours, not the letter h, which Qt also uses for 0 to 23
        // when no designator is present.
        rule.TwelveHour = true;
        // In "AP h:mm" the designator is token 0 and the hour token 2, so it goes first. Without
        // an hour field, hour is -1 and the designator goes last.
        rule.DesignatorFirst = designator < hour;
        rule.AmDesignator = DesignatorText(tokens[designator].Text, amText, "am");
        rule.PmDesignator = DesignatorText(tokens[designator].Text, pmText, "pm");
    }
    // Some locales spell the long time in words ("AP h시 m분 s초", "H時mm分ss秒"); the short
    // pattern keeps the plain separator that the time is written with.
    ReadSeparator(TPatternReader(shortPattern).Tokens(), rule);
    return rule;
}

TTimeRule TimeRuleFor(const QLocale& locale)
{
    return TimeRuleFromPatterns(locale.timeFormat(QLocale::LongFormat),
                                locale.timeFormat(QLocale::ShortFormat), locale.amText(),
                                locale.pmText());
}

QString FormatTimeOfDay(const TTimeRule& rule, int hour, int minute, int second)
{
    // In twelve-hour form 0 and 12 both show as 12, and 13 as 1. The designator is chosen from the
    // unchanged hour, so 13, 5, 9 can read "1:05:09 pm".
    int shownHour = hour;
    if (rule.TwelveHour)
        shownHour = hour % 12 == 0 ? 12 : hour % 12;
    QString text = QString::number(shownHour).rightJustified(rule.LeadingZero ? 2 : 1, u'0')
                   + rule.Separator + QString::number(minute).rightJustified(2, u'0')
                   + rule.Separator + QString::number(second).rightJustified(2, u'0');
    if (!rule.TwelveHour)
        return text;
    const QString& designator = hour < 12 ? rule.AmDesignator : rule.PmDesignator;
    return rule.DesignatorFirst ? designator + u' ' + text : text + u' ' + designator;
}

QString FormatTimeOfDay(const TTimeRule& rule, const TLocalTime& time)
{
    const int second = time.SecondOfDay();
    // 45296 splits into 12, 34 and 56.
    return FormatTimeOfDay(rule, second / 3600, second / 60 % 60, second % 60);
}

TLocalTime TTimeOfDayClock::Now()
{
    return At(std::chrono::system_clock::now());
}

TLocalTime TTimeOfDayClock::At(std::chrono::system_clock::time_point at)
{
    constexpr std::int64_t MsPerDay = 86'400'000;
    const std::int64_t epochMs =
        std::chrono::floor<std::chrono::milliseconds>(at.time_since_epoch()).count();
    const std::int64_t epochSecond = FloorDivide(epochMs, 1000);
    // The offset is looked up again only when the second changes, so calls within one second share
    // a lookup, and a daylight saving change is still met at the second it takes effect.
    if (epochSecond != CachedEpochSecond) {
        CachedEpochSecond = epochSecond;
        CachedOffsetSeconds = QDateTime::fromSecsSinceEpoch(epochSecond).offsetFromUtc();
    }
    // The offset is added before the day is split off, so the day is the local one: 22:00 UTC on
    // day 0 at three hours ahead is 90,000,000 ms, which gives day 1 and 3,600,000 ms, or 01:00.
    const std::int64_t localMs = epochMs + std::int64_t{CachedOffsetSeconds} * 1000;
    const std::int64_t day = FloorDivide(localMs, MsPerDay);
    // FloorDivide keeps the milliseconds between 0 and 86,399,999, before 1970 too.
    return {std::int32_t(day), std::int32_t(localMs - day * MsPerDay),
            std::int16_t(CachedOffsetSeconds / 60)};
}
