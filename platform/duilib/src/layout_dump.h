// Beside each page snapshot, the window's named, visible controls and where they are, so that a driver
// outside the process (a test clicking with the X server's pointer) knows where to click.
#pragma once

#include <string>

namespace DuiLib {
class CPaintManagerUI;

// Writes the file (a path the C++ runtime opens: a host path on Linux, a Windows path on Windows):
//   {"client":[W,H],"controls":[{"name":N,"class":C,"rect":[L,T,R,B],"enabled":E,"selected":S},...]}
// rectangles in client pixels; controls inside a hidden container are left out. A failure is told on stderr.
void WriteLayoutDump(CPaintManagerUI* pManager, const std::string& path);
}  // namespace DuiLib
