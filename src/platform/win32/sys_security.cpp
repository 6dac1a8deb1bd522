// Security descriptors: the privileges that let a process set owners and audit
// data, asked for once per process.
#include <windows.h>

#include "platform/sys.h"

static bool privilegesTried;
static bool securityPrivilegeEnabled;

static bool enablePrivilege(HANDLE token, const char* name) {
  TOKEN_PRIVILEGES privileges;
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!LookupPrivilegeValueA(NULL, name, &privileges.Privileges[0].Luid)) return false;
  // The call succeeds even when the privilege was not assigned: only error 0 says it was.
  return AdjustTokenPrivileges(token, FALSE, &privileges, 0, NULL, NULL) && GetLastError() == ERROR_SUCCESS;
}

static void enablePrivileges() {
  if (privilegesTried) return;
  privilegesTried = true;
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return;
  securityPrivilegeEnabled = enablePrivilege(token, "SeSecurityPrivilege");
  enablePrivilege(token, "SeRestorePrivilege");
  CloseHandle(token);
}

bool sysSetFileSecurity(const char* nameA, const WideChar* nameW, const byte* descriptor, size_t size) {
  if (!isWideApiAvailable()) return true;
  enablePrivileges();
  SECURITY_INFORMATION mask = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  if (securityPrivilegeEnabled) mask |= SACL_SECURITY_INFORMATION;
  PSECURITY_DESCRIPTOR sd = (PSECURITY_DESCRIPTOR)descriptor;
  return (useWideName(nameW) ? SetFileSecurityW((LPCWSTR)nameW, mask, sd) : SetFileSecurityA(nameA, mask, sd)) != 0;
}

bool sysHasStreams() { return isWideApiAvailable() != 0; }
