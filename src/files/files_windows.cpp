// The file-system services on Windows, with UTF-8 paths turned into UTF-16
// for the wide API (a narrow path would be read in the ANSI code page).
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>

#include "files/files.h"
#include "text/windows_text.h"

namespace files {
namespace {

struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

// How long a replace waits for readers of the old file to let go.
constexpr DWORD kReplaceWaitMs = 1000;

error::Status Fail(const char* op, const std::string& path) {
  return error::Errorf("%s %s: %s", op, path, text::LastErrorText());
}

}  // namespace

Lookup LookUp(const std::string& path) {
  if (GetFileAttributesW(text::Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES) {
    return Lookup::kExists;
  }
  const DWORD err = GetLastError();
  return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? Lookup::kMissing
                                                                     : Lookup::kOther;
}

error::Status MakeDirectories(const std::string& path, int /*perms*/) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/' && path[i] != '\\') continue;
    const std::string prefix = path.substr(0, i);
    if (prefix.size() == 2 && prefix[1] == ':') continue;  // a drive
    if (CreateDirectoryW(text::Widen(prefix).c_str(), nullptr)) continue;
    const DWORD attrs = GetFileAttributesW(text::Widen(prefix).c_str());
    if (GetLastError() == ERROR_ALREADY_EXISTS || attrs != INVALID_FILE_ATTRIBUTES) {
      if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) continue;
    }
    return Fail("mkdir", prefix);
  }
  return {};
}

error::Status ChangeDirectory(const std::string& path) {
  if (!SetCurrentDirectoryW(text::Widen(path).c_str())) return Fail("chdir", path);
  return {};
}

error::Result<std::string> ReadAll(const std::string& path) {
  Handle file;
  // Shared for deletion too, so that a writer can rename over it meanwhile.
  file.h = CreateFileW(text::Widen(path).c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file.h == INVALID_HANDLE_VALUE) return std::unexpected(Fail("open", path).error());
  std::string content;
  char buf[65536];
  DWORD n = 0;
  for (;;) {
    if (!ReadFile(file.h, buf, sizeof buf, &n, nullptr)) {
      return std::unexpected(Fail("read", path).error());
    }
    if (n == 0) break;
    content.append(buf, n);
  }
  return content;
}

error::Status WriteAtomically(const std::string& path, std::string_view bytes,
                              int /*perms*/) {
  const size_t slash = path.find_last_of("/\\");
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  static std::atomic<unsigned> counter{0};
  const std::string temp = dir + "." + base + ".tmp-" +
                           std::to_string(GetCurrentProcessId()) + "-" +
                           std::to_string(counter++);
  const std::wstring wtemp = text::Widen(temp);
  {
    Handle file;
    file.h = CreateFileW(wtemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file.h == INVALID_HANDLE_VALUE) return Fail("open", temp);
    while (!bytes.empty()) {
      DWORD n = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1 << 20));
      if (!WriteFile(file.h, bytes.data(), chunk, &n, nullptr)) {
        auto failed = Fail("write", path);
        CloseHandle(file.h);
        file.h = INVALID_HANDLE_VALUE;
        DeleteFileW(wtemp.c_str());
        return failed;
      }
      bytes.remove_prefix(n);
    }
    if (!FlushFileBuffers(file.h)) {
      auto failed = Fail("sync", path);
      CloseHandle(file.h);
      file.h = INVALID_HANDLE_VALUE;
      DeleteFileW(wtemp.c_str());
      return failed;
    }
  }
  // A reader holding the old file open (even one that allows deletion) keeps
  // Windows from replacing it; readers hold it only for a moment, so the
  // replace is tried again for a while before it counts as failed.
  const std::wstring wpath = text::Widen(path);
  DWORD pause_ms = 1;
  for (DWORD waited_ms = 0;; waited_ms += pause_ms, pause_ms = std::min<DWORD>(pause_ms * 2, 64)) {
    if (MoveFileExW(wtemp.c_str(), wpath.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return {};
    }
    const DWORD err = GetLastError();
    if ((err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION) ||
        waited_ms >= kReplaceWaitMs) {
      auto failed = Fail("rename", path);
      DeleteFileW(wtemp.c_str());
      return failed;
    }
    Sleep(pause_ms);
  }
}

error::Result<std::string> HomeDirectory() {
  const std::string home = Getenv("USERPROFILE");
  if (home.empty()) return error::Errorf("%%USERPROFILE%% is not defined");
  return home;
}

namespace {

error::Result<std::string> KnownFolder(REFKNOWNFOLDERID id, const char* name) {
  wchar_t* path = nullptr;
  const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
  std::wstring value = SUCCEEDED(result) && path != nullptr ? path : L"";
  CoTaskMemFree(path);
  if (FAILED(result)) {
    return error::Errorf("unable to find the %s folder: %s", name,
                         text::ErrorText(static_cast<DWORD>(result)));
  }
  return text::Narrow(value);
}

}  // namespace

error::Result<std::string> UserCacheDirectory() {
  return KnownFolder(FOLDERID_LocalAppData, "local application data");
}

error::Result<std::string> DocumentsDirectory() {
  return KnownFolder(FOLDERID_Documents, "Documents");
}

std::string Getenv(const char* name) {
  const std::wstring wname = text::Widen(name);
  const DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) return "";
  std::wstring value(n, L'\0');
  const DWORD m = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
  value.resize(m);
  return text::Narrow(value);
}

}  // namespace files
