/*
 * Defines the shared poll records and a counter step from INT32_MAX to INT32_MIN.
 */
#include "modbus/MB_Variables.h"

TMBSettings MBSettings;
TMBStatistics MBStatistics;
std::int32_t AttemptIndex = 0;

void Increment(std::int32_t& counter)
{
    counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(counter) + 1u);
}
