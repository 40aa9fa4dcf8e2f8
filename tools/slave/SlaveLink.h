#pragma once

#include <string>

// Makes folder for the user alone (mode 0700) unless it exists; an existing one must be a folder,
// not a link, of the user's own that no one else may enter: in a shared folder such as /tmp
// another user may have made it first. Returns why it is unfit, empty when it is fit.
std::string MakePrivateFolder(const std::string& folder);

// Points path at target. An earlier symbolic link there (left by a slave that did not end
// cleanly) is replaced; anything else is refused. Returns why it failed, empty on success.
std::string PlaceLink(const std::string& path, const std::string& target);
// Removes path if it still points at target: another slave may have taken it over since.
void RemoveLink(const std::string& path, const std::string& target);
