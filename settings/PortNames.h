#pragma once

#include <string>
#include <vector>

// Serial devices present now: adapters by their stable /dev/serial/by-id names where those
// exist, then any /dev/ttyUSB*, /dev/ttyACM*, /dev/ttyAMA* that no such name points at.
std::vector<std::string> SerialDevicesPresent(const std::string& deviceRoot = "/dev");

// The port lists' entries: "COM1" to "COM30" first, so every position keeps its meaning, then
// the devices present.
std::vector<std::string> PortListEntries(const std::string& deviceRoot = "/dev");
