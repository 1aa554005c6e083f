// A quillory-sandbox of the benchmark's own on a free loopback port, stopped at the end.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "sandbox_client.h"

// The child started by posix_spawn gets this process's environment through environ.
extern char** environ;

namespace quillory::bench {

class OwnSandbox {
 public:
  // binary must be a path: posix_spawn, unlike posix_spawnp, does not search PATH.
  explicit OwnSandbox(const std::string& binary) {
    state_ = std::filesystem::temp_directory_path() /
             ("quillory-bench-sandbox-" + std::to_string(::getpid()));
    std::filesystem::create_directories(state_);
    int out[2];
    // O_CLOEXEC keeps both pipe ends out of the child; only the copy dup2'd onto fd 1 survives
    // exec.
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Port 0 lets the sandbox pick a free port, which is then learned from its start line.
    std::vector<std::string> args = {
        binary, "--state", state_.string(), "--port", "0", "--tweets-per-minute", "0"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
      ::close(out[0]);
      pid_ = -1;
      throw std::runtime_error("cannot start the sandbox");
    }
    // Its start line, within 10 seconds.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The time left is recomputed on every pass, so all reads together wait at most 10 seconds.
    while (line.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd fd{out[0], POLLIN, 0};
      char buffer[4096];
      ssize_t n = 0;
      if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0 ||
          (n = ::read(out[0], buffer, sizeof buffer)) <= 0) {
        ::close(out[0]);
        throw std::runtime_error("the sandbox printed no start line");
      }
      line.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    // Only the first line is parsed; anything read after its newline is discarded.
    info_ = quillory::test::parseSandboxInfo(line.substr(0, line.find('\n')));
  }
  // SIGTERM, then waitpid to reap the child; the error_code overload of remove_all keeps the
  // destructor from throwing.
  ~OwnSandbox() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(state_, ec);
  }
  // Copying is deleted, so no two objects ever signal and reap the same child.
  OwnSandbox(const OwnSandbox&) = delete;
  OwnSandbox& operator=(const OwnSandbox&) = delete;

  const quillory::test::SandboxInfo& info() const { return info_; }

 private:
  std::filesystem::path state_;
  pid_t pid_ = -1;
  quillory::test::SandboxInfo info_;
};

}  // namespace quillory::bench
