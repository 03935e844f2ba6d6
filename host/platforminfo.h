// The host's configuration lookups and the client the process works for.
//
// Values come from host.conf below the host home (see host/admin.h), read afresh at every
// lookup. The focus client is [Client] Name, else this machine's host name; a client's host
// name is [Clients] <client name>, and for the focus client [Client] HostName, else this
// machine's host name. Every function is thread-safe.
#pragma once

#include "host/export.h"

class SRMHOST_API HXPlatformInfo {
 public:
  HXPlatformInfo() = default;
  ~HXPlatformInfo() = default;

  // Writes the key's number to value and answers non-zero when the key is set to a decimal
  // number that fits in 32 bits. Otherwise answers 0 and leaves value as it was; a value that
  // is set but is not such a number is said once on standard error and in the debug log,
  // naming the file and the line that set it.
  int getNumber(const char* section, const char* key, unsigned long* value) const;
  // The same for an octal number (a mode: "640", "0640") of at most most; a value that is set
  // but is not such a number is said the same way and taken as not set.
  int getOctal(const char* section, const char* key, unsigned long* value,
               unsigned long most) const;

  // Writes the host name of the named client into buffer, NUL-terminated, and answers
  // non-zero. Answers 0, leaving buffer as it was, for an unknown client or a null argument,
  // and when the name with its NUL does not fit in size bytes.
  int getClientHostName(const char* client, char* buffer, int size) const;
};

// Lives around host calls that need the host's base services; nothing else is asked of it.
class SRMHOST_API HXPI_Base {
 public:
  HXPI_Base() = default;
  ~HXPI_Base() = default;
};

class SRMHOST_API HXPI_Focus {
 public:
  // The name of the client that the process works for; the text stays valid until the calling
  // thread asks again. The argument is accepted for the host's signature and has no effect.
  static const char* getFocusClientName(bool refresh);
};
