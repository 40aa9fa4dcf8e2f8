/*
 * Checks how a time of day is written for different locales, in three stages. One pair of slots
 * goes from a QLocale through TimeRuleFor to the finished texts, another turns bare patterns into
 * a rule, and the last formats fixed times with rules built by hand, so a failure points at the
 * stage that broke. Qt Test runs a slot once for each row of its _data partner, and QFETCH reads
 * the columns by name and type.
 */
#include "ui/TimeOfDay.h"

#include <QLocale>
#include <QTest>

// Lets a rule travel as a column of the data tables, through addColumn and QFETCH.
Q_DECLARE_METATYPE(TTimeRule)

char* toString(const TTimeRule& rule)
{
    // QCOMPARE calls this overload to print both rules when they differ, and frees the returned
    // buffer itself. The two designators go in with a single arg call, so a "%6" inside the first
    // is not taken for a place marker.
    return QTest::toString(QStringLiteral("{zero %1, sep '%2', 12h %3, first %4, '%5'/'%6'}")
                               .arg(rule.LeadingZero)
                               .arg(rule.Separator)
                               .arg(rule.TwelveHour)
                               .arg(rule.DesignatorFirst)
                               .arg(rule.AmDesignator, rule.PmDesignator));
}

namespace {

// The defaults describe a 24-hour rule. Its designators are expected to stay "am" and "pm" even
// where the patterns table passes "AM" and "PM" beside a pattern that shows none.
TTimeRule Rule(bool leadingZero, const QString& separator, bool twelveHour = false,
               bool designatorFirst = false, const QString& am = QStringLiteral("am"),
               const QString& pm = QStringLiteral("pm"))
{
    // Filled by position: exchanging two of the flags would still compile.
    return {leadingZero, separator, twelveHour, designatorFirst, am, pm};
}

} // namespace

class TimeOfDayTest : public QObject {
    Q_OBJECT
private slots:
    void realLocalesGiveTheirTimeOfDay_data();
    void realLocalesGiveTheirTimeOfDay();
    void patternsGiveRules_data();
    void patternsGiveRules();
    void formatsFixedTimes_data();
    void formatsFixedTimes();
};

void TimeOfDayTest::realLocalesGiveTheirTimeOfDay_data()
{
    // clang-format off
    QTest::addColumn<QString>("locale");
    // The same time twelve hours apart: 9:05:03 shows whether the hour gets a leading zero,
    // 21:05:03 whether the clock counts to 12 or to 24.
    QTest::addColumn<QString>("morning");
    QTest::addColumn<QString>("evening");

    QTest::newRow("de_DE: 24-hour with leading zero") << "de_DE" << "09:05:03" << "21:05:03";
    QTest::newRow("es_ES: 24-hour without leading zero, no time zone") << "es_ES" << "9:05:03"
                                                                       << "21:05:03";
    QTest::newRow("fi_FI: dot separator") << "fi_FI" << "9.05.03" << "21.05.03";
    QTest::newRow("en_US: designator last") << "en_US" << "9:05:03 AM" << "9:05:03 PM";
    QTest::newRow("en_AU: designator in the pattern's upper case") << "en_AU" << "9:05:03 AM"
                                                                   << "9:05:03 PM";
    QTest::newRow("ko_KR: designator first, plain separator")
        << "ko_KR" << QString::fromUtf8("오전 9:05:03") << QString::fromUtf8("오후 9:05:03");
    QTest::newRow("ja_JP: long time in words keeps the colon") << "ja_JP" << "9:05:03"
                                                               << "21:05:03";
    QTest::newRow("zh_CN: time zone before the time is dropped") << "zh_CN" << "09:05:03"
                                                                 << "21:05:03";
    // clang-format on
}

void TimeOfDayTest::realLocalesGiveTheirTimeOfDay()
{
    QFETCH(QString, locale);
    QFETCH(QString, morning);
    QFETCH(QString, evening);
    const TTimeRule rule = TimeRuleFor(QLocale(locale));
    QCOMPARE(FormatTimeOfDay(rule, 9, 5, 3), morning);
    QCOMPARE(FormatTimeOfDay(rule, 21, 5, 3), evening);
}

void TimeOfDayTest::patternsGiveRules_data()
{
    // clang-format off
    QTest::addColumn<QString>("longPattern");
    QTest::addColumn<QString>("shortPattern");
    QTest::addColumn<QString>("amText");
    QTest::addColumn<QString>("pmText");
    QTest::addColumn<TTimeRule>("expected");

    QTest::newRow("HH asks for leading zeros") << "HH:mm:ss t" << "HH:mm" << "AM" << "PM"
                                               << Rule(true, ":");
    QTest::newRow("H does without") << "H:mm:ss" << "H:mm" << "AM" << "PM" << Rule(false, ":");
    // The designators come in lower case and AP raises them; the ap row below does the reverse.
    QTest::newRow("hh with designator: 12-hour with leading zero")
        << "hh:mm:ss AP" << "hh:mm AP" << "am" << "pm" << Rule(true, ":", true, false, "AM", "PM");
    QTest::newRow("designator before the hour comes first")
        << "AP h:mm:ss" << "AP h:mm" << "AM" << "PM" << Rule(false, ":", true, true, "AM", "PM");
    QTest::newRow("ap lowers the designator")
        << "h:mm:ss ap" << "h:mm ap" << "AM" << "PM" << Rule(false, ":", true, false, "am", "pm");
    // The mixed pair would reveal a change of case in either direction.
    QTest::newRow("Ap keeps the locale's designator")
        << "h:mm:ss Ap" << "h:mm Ap" << "a.m." << "P.M."
        << Rule(false, ":", true, false, "a.m.", "P.M.");
    QTest::newRow("locale without designators gets am and pm")
        << "h:mm:ss AP" << "h:mm AP" << "" << "" << Rule(false, ":", true, false, "am", "pm");
    // Counting the quoted h or AP would make this a 12-hour rule. The dot comes from the short
    // pattern, although the long one has colons.
    QTest::newRow("quoted letters are no fields")
        << "'h' HH:mm:ss 'AP'" << "'h' HH.mm" << "AM" << "PM" << Rule(true, ".");
    // Inside the quotes a doubled quote stands for one quote character, so what lies between HH
    // and mm reads as space, h, space, quote.
    QTest::newRow("quoted separator, doubled quote")
        << "HH:mm:ss" << "HH' h '''mm" << "AM" << "PM" << Rule(true, " h '");
    QTest::newRow("separator comes from the short pattern")
        << "H'h'mm'm'ss's'" << "H:mm" << "AM" << "PM" << Rule(false, ":");
    QTest::newRow("hour without designator is a 24-hour clock")
        << "Bh:mm:ss [t]" << "Bh:mm" << "AM" << "PM" << Rule(false, ":");
    // clang-format on
}

void TimeOfDayTest::patternsGiveRules()
{
    QFETCH(QString, longPattern);
    QFETCH(QString, shortPattern);
    QFETCH(QString, amText);
    QFETCH(QString, pmText);
    QFETCH(TTimeRule, expected);
    QCOMPARE(TimeRuleFromPatterns(longPattern, shortPattern, amText, pmText), expected);
}

void TimeOfDayTest::formatsFixedTimes_data()
{
    // clang-format off
    QTest::addColumn<TTimeRule>("rule");
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<int>("second");
    QTest::addColumn<QString>("expected");

    const TTimeRule last = Rule(false, ":", true, false, "AM", "PM");
    const TTimeRule first = Rule(false, ":", true, true, "AM", "PM");
    // A 12-hour clock has no hour 0: hours 0 and 12 both show as 12, and only the designator tells
    // them apart. From 13 on, 12 is taken off.
    QTest::newRow("midnight shows as 12 am") << last << 0 << 0 << 0 << "12:00:00 AM";
    QTest::newRow("last second of the morning") << last << 11 << 59 << 59 << "11:59:59 AM";
    QTest::newRow("noon is pm") << last << 12 << 0 << 0 << "12:00:00 PM";
    QTest::newRow("13 shows as 1") << last << 13 << 1 << 2 << "1:01:02 PM";
    QTest::newRow("23 shows as 11") << last << 23 << 59 << 59 << "11:59:59 PM";
    QTest::newRow("designator first, one space after") << first << 0 << 7 << 9 << "AM 12:07:09";
    QTest::newRow("24-hour midnight with zeros") << Rule(true, ":") << 0 << 0 << 0 << "00:00:00";
    QTest::newRow("24-hour midnight without zeros") << Rule(false, ":") << 0 << 0 << 0
                                                    << "0:00:00";
    // Only the hour follows LeadingZero; minute 5 and second 9 are padded even when it is false.
    QTest::newRow("minutes and seconds always two digits") << Rule(false, ".") << 23 << 5 << 9
                                                           << "23.05.09";
    // clang-format on
}

void TimeOfDayTest::formatsFixedTimes()
{
    QFETCH(TTimeRule, rule);
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(int, second);
    QFETCH(QString, expected);
    QCOMPARE(FormatTimeOfDay(rule, hour, minute, second), expected);
}

// No widget is used, so this runs without a display. The moc output is included afterwards because
// the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TimeOfDayTest)
#include "TimeOfDayTest.moc"
