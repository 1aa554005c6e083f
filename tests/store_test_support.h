// Helpers shared by the registry, data-protection and token-store tests.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>

#include "support/wait_for.h"

namespace quillory::test {

// A fresh directory below the system's temp directory, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quillory-store-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
      throw std::runtime_error("mkdtemp failed");
    }
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// True when any regular file below dir (or dir itself, if a file) contains needle.
inline bool anyFileContains(const std::filesystem::path& dir, const std::string& needle) {
  if (std::filesystem::is_regular_file(dir)) {
    return readFile(dir).find(needle) != std::string::npos;
  }
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (e.is_regular_file() && readFile(e.path()).find(needle) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Runs body in a child process; returns its pid. The child exits 0 when body returns, 1 when
// it throws. Only for code that has started no threads (no GLib/D-Bus in the parent).
inline pid_t runInChild(const std::function<void()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int rc = 0;
    try {
      body();
    } catch (const std::exception& e) {
      // Store errors never carry a secret; the message tells a failing run's cause.
      std::fprintf(stderr, "child %d: %s\n", static_cast<int>(::getpid()), e.what());
      rc = 1;
    } catch (...) {
      rc = 1;
    }
    ::_exit(rc);
  }
  return pid;
}

// Holds child processes at wait() until the parent calls open(), so they start together.
class StartGate {
 public:
  StartGate() {
    if (::pipe(fds_) != 0) {
      throw std::runtime_error("pipe failed");
    }
  }
  ~StartGate() { open(); }
  StartGate(const StartGate&) = delete;
  StartGate& operator=(const StartGate&) = delete;
  // In a child: blocks until the parent opens the gate (the pipe reaches its end).
  void wait() {
    closeFd(fds_[1]);
    char c;
    while (::read(fds_[0], &c, 1) < 0 && errno == EINTR) {
    }
  }
  void open() {
    closeFd(fds_[1]);
    closeFd(fds_[0]);
  }

 private:
  static void closeFd(int& fd) {
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
  }
  int fds_[2] = {-1, -1};
};

inline int waitExit(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) {
    return -1;
  }
  if (WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

}  // namespace quillory::test
