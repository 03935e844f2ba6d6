// Where the host keeps its files.
#pragma once

#include <string>

namespace srmhost {

// The host home without a trailing separator (see host/admin.h for how it is chosen). Empty
// when there is none the host may use: the fallback folder exists but is not a folder of the
// user's own, which is said once on standard error.
std::string hostHome();

// Opens the directory of a home that hostHome() answered, for the calls on its entries, and
// makes it when it is absent. A home that was set or named by the environment is the user's
// choice: it may be or pass through a symbolic link, and it is made with its parents (0755).
// The fallback is made 0700 and used only as a real folder of the user's own that no other user
// may write to; otherwise EPERM, and why is said once on standard error. An empty home is
// EPERM too. Answers 0 or the errno value of the failure.
int openHostHome(const std::string& home, int* directoryFd);

}  // namespace srmhost
