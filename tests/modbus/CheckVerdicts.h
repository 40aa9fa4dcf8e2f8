/*
 * Lets a test state the verdicts of a whole run by its exceptions, and look up single results.
 * ProbeIds is the base: PassBut walks it to give each probe a verdict, and VerdictDifferences
 * holds the results against that map, then compares their order with ProbeIds, because a map sorts
 * by id and cannot keep the check's order. ResultOf also serves while a check is still running,
 * when a probe may have no result yet.
 */
#pragma once

// The verdicts a check is expected to give, written as "pass, but for these", and compared so
// that a failure names each probe that differs with what it found.

#include "modbus/SlaveCheck.h"

#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

using TVerdicts = std::map<std::string, TVerdict>;

// Every probe of the check, in its order.
inline const std::vector<std::string>& ProbeIds()
{
    // VerdictDifferences compares this list with the results as a whole, so a probe added to the
    // check, removed or moved there must change here in the same way.
    static const std::vector<std::string> ids = {"function-01",
                                                 "function-02",
                                                 "function-03",
                                                 "function-04",
                                                 "map-01",
                                                 "map-02",
                                                 "map-03",
                                                 "map-04",
                                                 "function-05",
                                                 "function-06",
                                                 "function-15",
                                                 "function-16",
                                                 "function-17",
                                                 "function-43-14",
                                                 "exception-01",
                                                 "exception-02-01",
                                                 "exception-02-02",
                                                 "exception-02-03",
                                                 "exception-02-04",
                                                 "exception-03-zero-01",
                                                 "exception-03-over-01",
                                                 "exception-03-zero-02",
                                                 "exception-03-over-02",
                                                 "exception-03-zero-03",
                                                 "exception-03-over-03",
                                                 "exception-03-zero-04",
                                                 "exception-03-over-04",
                                                 "silence-crc",
                                                 "silence-address",
                                                 "limit-01",
                                                 "limit-02",
                                                 "limit-03",
                                                 "limit-04",
                                                 "timing-turnaround",
                                                 "timing-silence-before",
                                                 "timing-gap",
                                                 "timing-after-answer",
                                                 "write-before",
                                                 "write-06",
                                                 "write-16",
                                                 "write-05",
                                                 "write-15",
                                                 "write-broadcast",
                                                 "write-restore"};
    return ids;
}

// Being constexpr at namespace scope, these are local to each source that includes the header, so
// they need no inline.
constexpr TVerdict Pass = TVerdict::Pass;
constexpr TVerdict Fail = TVerdict::Fail;
constexpr TVerdict Unsupported = TVerdict::NotSupported;
constexpr TVerdict NotRun = TVerdict::NotRun;

// Every probe passes but those whose id begins with one of the prefixes given, which get the
// verdict beside it; a later prefix overrides an earlier one.
inline TVerdicts PassBut(std::initializer_list<std::pair<std::string, TVerdict>> exceptions)
{
    TVerdicts verdicts;
    for (const std::string& id : ProbeIds()) {
        verdicts[id] = Pass;
        // There is no break, so the last matching prefix wins: with "function" as Fail and then
        // "function-17" as NotSupported, function-17 ends as NotSupported and the other functions
        // as Fail. A short prefix reaches far: "function-1" takes in 15, 16 and 17. One that
        // matches no probe changes nothing and goes unnoticed.
        for (const auto& [prefix, verdict] : exceptions)
            if (id.starts_with(prefix))
                verdicts[id] = verdict;
    }
    return verdicts;
}

// Empty when the results give exactly the verdicts expected, in the check's order; otherwise a
// line for each probe that differs.
inline std::string VerdictDifferences(const std::vector<TProbeResult>& results,
                                      const TVerdicts& expected)
{
    std::string text;
    std::vector<std::string> ids;
    for (const TProbeResult& result : results) {
        ids.push_back(result.Id);
        // Looked up with find, since the map is const and an id it lacks needs a message of its
        // own.
        const auto wanted = expected.find(result.Id);
        if (wanted == expected.end())
            text += result.Id + ": not expected\n";
        else if (wanted->second != result.Verdict)
            text += result.Id + ": " + VerdictName(result.Verdict) + ", not "
                    + VerdictName(wanted->second) + " (" + result.Found + ")\n";
    }
    // Catches what the loop cannot see: a probe that is missing, comes twice or is out of place.
    // Results that lack only write-restore, for example, add no line above but differ here, so a
    // check that has not given all its results does not compare as equal.
    if (ids != ProbeIds())
        text += "the probes are not the check's, in its order\n";
    return text;
}

// Returns the first result with that id. The reference points into the caller's vector and holds
// only until that vector changes or goes away, so it must not be kept across further steps of a
// check.
inline const TProbeResult& ResultOf(const std::vector<TProbeResult>& results, const std::string& id)
{
    for (const TProbeResult& result : results)
        if (result.Id == id)
            return result;
    // An id without a result gives this shared empty one and no error. A loop can therefore wait
    // for a probe's exchanges before the probe has come, but a mistyped id looks just like a probe
    // that has not.
    static const TProbeResult none;
    return none;
}
