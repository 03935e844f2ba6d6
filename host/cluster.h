// Cluster support: whether this machine belongs to a cluster, and the cluster group that serves
// a host name.
//
// Both answer from host.conf (see host/admin.h): [Cluster] Member is "yes" or "no" (also
// "true"/"false", "1"/"0", in any case); [ClusterGroups] maps a host name, exactly as given, to
// the name of the group that serves it. A machine without these keys is not clustered and no
// host name has a group. Both are thread-safe.
#pragma once

#include "host/export.h"

// Answers non-zero when the query worked, with *clustered 1 for a member of a cluster and 0
// otherwise. Answers 0, leaving *clustered alone, for a null argument and when [Cluster]
// Member holds another text, which is said once on standard error.
SRMHOST_API int IsMachineClusterConfigured(int* clustered);

// Answers non-zero when hostName is served by a cluster group, whose name is then written to
// groupName, NUL-terminated; groupName holds 1024 bytes. Answers 0, leaving groupName alone,
// for a null argument, a host name without a group, or a group name that does not fit.
SRMHOST_API int IsGetGroupNameFromFQDN(const char* hostName, char* groupName);
