#pragma once

// Gives every window of the process the tool's icon, in the sizes the desktop picks from.
void SetProgramIcon();
