#pragma once

// Polls a libmodbus slave POLLS times through the real port and poll engine while the slave
// spoils its answers on a schedule; prints the counters beside what the schedule injected and
// tells whether every one is exact.
bool RunFaultSoak(int polls);
