#pragma once

#include <string>

// Points path at target. An earlier symbolic link there (left by a slave that did not end
// cleanly) is replaced; anything else is refused. Returns why it failed, empty on success.
std::string PlaceLink(const std::string& path, const std::string& target);
// Removes path if it still points at target: another slave may have taken it over since.
void RemoveLink(const std::string& path, const std::string& target);
