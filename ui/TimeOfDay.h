#pragma once

#include <QString>
#include <QStringView>

#include <chrono>
#include <climits>
#include <cstdint>

class QLocale;

// How the time of day is written: the locale's long time format reduced to hour, minutes and
// seconds, without date, fractions or time zone.
struct TTimeRule {
    bool LeadingZero = true;
    QString Separator = QStringLiteral(":");
    bool TwelveHour = false;
    bool DesignatorFirst = false;
    QString AmDesignator = QStringLiteral("am");
    QString PmDesignator = QStringLiteral("pm");

    bool operator==(const TTimeRule&) const = default;
};

// Takes Qt's time pattern syntax (h/hh/H/HH, AP/ap/Ap, quoted literals).
TTimeRule TimeRuleFromPatterns(QStringView longPattern, QStringView shortPattern,
                               const QString& amText, const QString& pmText);
TTimeRule TimeRuleFor(const QLocale& locale);

QString FormatTimeOfDay(const TTimeRule& rule, int hour, int minute, int second);

// A local wall-clock instant to the millisecond, with the zone offset it was read under.
struct TLocalTime {
    // Days since 1970-01-01 in local time.
    std::int32_t Day = 0;
    std::int32_t MsOfDay = 0;
    std::int16_t UtcOffsetMinutes = 0;

    int SecondOfDay() const { return MsOfDay / 1000; }
};

// The time's whole second, as FormatTimeOfDay above writes it.
QString FormatTimeOfDay(const TTimeRule& rule, const TLocalTime& time);

// The local time, now or at an instant. The conversion to local time reads the zone data, so
// it runs once per second of wall time, however many rows arrive within that second.
class TTimeOfDayClock {
public:
    TLocalTime Now();
    TLocalTime At(std::chrono::system_clock::time_point at);

private:
    std::int64_t CachedEpochSecond = INT64_MIN;
    std::int32_t CachedOffsetSeconds = 0;
};
