#pragma once

#include <QTest>

// Waits while the event loop runs until the condition holds, bounded by the clock: QTest::qWaitFor
// counts down a QDeadlineTimer. QTRY_VERIFY and QTRY_COMPARE count loop turns instead, so turns
// that block stretch their bound many times over, and a failure waits that long again.
#define MB_TRY_VERIFY(condition, timeoutMs)                                                        \
    do {                                                                                           \
        if (!QTest::qWaitFor([&] { return bool(condition); }, timeoutMs))                          \
            QVERIFY2(condition, "still false after " #timeoutMs " ms");                            \
    } while (false)

#define MB_TRY_COMPARE(actual, expected, timeoutMs)                                                \
    do {                                                                                           \
        (void)QTest::qWaitFor([&] { return (actual) == (expected); }, timeoutMs);                  \
        QCOMPARE(actual, expected);                                                                \
    } while (false)
