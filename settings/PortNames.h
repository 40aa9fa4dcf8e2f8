#pragma once

#include <string>
#include <vector>

// Serial devices present now: adapters by their stable /dev/serial/by-id names where those
// exist, then any /dev/ttyUSB*, /dev/ttyACM*, /dev/ttyAMA* that no such name points at.
std::vector<std::string> SerialDevicesPresent(const std::string& deviceRoot = "/dev");

// Where the simulated slave (mbtester-slave) keeps its link to its pseudo-terminal by default:
// "$XDG_RUNTIME_DIR/mbtester-slave", or "/tmp/mbtester-slave-<uid>" without a runtime folder.
std::string SimulatedSlaveLink();

// The port lists' entries: "COM1" to "COM30" first, so every position keeps its meaning, then
// the devices present, then SimulatedSlaveLink() while a simulated slave keeps it (a link left
// dangling by one that did not end cleanly is not offered).
std::vector<std::string> PortListEntries(const std::string& deviceRoot = "/dev");
