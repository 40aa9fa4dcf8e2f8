// The fault soak by hand: modbus_fault_soak [POLLS] (default 100000). Exit status 1 on any
// counter that differs from what the slave injected.

#include "support/FaultSoak.h"

#include <cstdlib>

int main(int argc, char** argv)
{
    const int polls = argc > 1 ? std::atoi(argv[1]) : 100000;
    return RunFaultSoak(polls) ? 0 : 1;
}
