#pragma once

#include <QString>
#include <QStringView>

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

// Seconds since local midnight, now. The conversion to local time reads the zone data, so it
// runs once per second of wall time, however many rows arrive within that second.
class TTimeOfDayClock {
public:
    int SecondOfDay();

private:
    std::int64_t CachedEpochSecond = -1;
    int CachedSecondOfDay = 0;
};
