#pragma once

#include <string>
#include <vector>

// Serial devices present now: adapters by their stable /dev/serial/by-id names where those
// exist, then any /dev/ttyUSB*, /dev/ttyACM*, /dev/ttyAMA* that no such name points at.
std::vector<std::string> SerialDevicesPresent(const std::string& deviceRoot = "/dev");

// Where the simulated slave (mbtester-slave) keeps its link to its pseudo-terminal by default:
// "$XDG_RUNTIME_DIR/mbtester-slave", or "mbtester-slave" in SimulatedSlaveFolder() without a
// runtime folder.
std::string SimulatedSlaveLink();
// The folder of the user's own that the slave makes for its link when XDG_RUNTIME_DIR is unset,
// "/tmp/mbtester-<uid>": in /tmp itself another user could take the name first. Empty while
// XDG_RUNTIME_DIR is set.
std::string SimulatedSlaveFolder();

// The port lists' entries: "COM1" to "COM30" first, so every position keeps its meaning, then
// the devices present, then SimulatedSlaveLink() while a simulated slave of this user keeps it:
// the link and the pseudo-terminal it leads to belong to the user (a link left dangling by a
// slave that did not end cleanly, or one that another user planted, is not offered).
std::vector<std::string> PortListEntries(const std::string& deviceRoot = "/dev");
