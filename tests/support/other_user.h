// Work done by another, unprivileged user: a forked child that takes the user nobody's ids.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

// The user nobody's ids, when the process is root and the user exists: only root can act as
// another user. *why receives the reason otherwise.
inline bool nobodysIds(uid_t* uid, gid_t* gid, std::string* why) {
  if (geteuid() != 0) {
    *why = "acting as another user needs root";
    return false;
  }
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) {
    *why = "there is no user nobody";
    return false;
  }
  *uid = nobody->pw_uid;
  *gid = nobody->pw_gid;
  return true;
}

// Runs work in a child process as nobody and answers whether it answered true. The child
// drops root for good before work runs. It is forked without the process's fork handlers
// (_Fork), so that it may be called where they would wait (inside a write of the debug log, from
// an override); no other thread of the process may be at work meanwhile.
inline bool asNobody(const std::function<bool()>& work) {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string why;
  if (!nobodysIds(&uid, &gid, &why)) return false;
  const pid_t pid = _Fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const bool dropped =
        setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0 && geteuid() == uid;
    _exit(dropped && work() ? 0 : 1);
  }
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
