// Loopback helpers for tests that need a port of their own, and a real proxy: tinyproxy with
// basic authentication.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>

// posix_spawnp is given this process's environment, so tinyproxy sees the same variables the test
// has.
extern char** environ;

namespace quillory::test {

// A loopback port that nothing listens on at the moment.
inline int FreePort() {
  // sin_port is left at zero, so bind lets the kernel choose a port; getsockname then reads back
  // the port it chose.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("no free port");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

// True when a TCP connect to the loopback port succeeds, that is, when something is listening
// there.
inline bool Accepts(int APort) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(APort));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// tinyproxy on a free loopback port, asking for basic authentication.
class TTinyproxy {
 public:
  TTinyproxy(const std::string& AUser, const std::string& APassword) {
    // The directory name carries the process id, so test processes running at the same time each
    // get their own config and log.
    FDirectory =
        std::filesystem::temp_directory_path() / ("quillory-proxy-" + std::to_string(::getpid()));
    std::filesystem::create_directories(FDirectory);
    // The port is free when chosen but may be taken before tinyproxy binds it: try again.
    for (int attempt = 0; attempt < 5 && !FPid; ++attempt) Start(AUser, APassword);
    if (!FPid) throw std::runtime_error("tinyproxy did not start");
  }
  ~TTinyproxy() {
    // A zero FPid means no tinyproxy is running, so there is nothing to signal or reap.
    if (FPid) {
      ::kill(FPid, SIGTERM);
      ::waitpid(FPid, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(FDirectory, ignored);
  }

  int Port() const { return FPort; }
  // Reads the whole log file; a missing file yields an empty string.
  std::string Log() const {
    std::ifstream in(FDirectory / "tinyproxy.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  void Start(const std::string& AUser, const std::string& APassword) {
    // Each attempt takes a new port and rewrites the config file, so a retry does not reuse a port
    // that was already taken.
    FPort = FreePort();
    const std::filesystem::path config = FDirectory / "tinyproxy.conf";
    // The config allows only loopback clients and requires basic authentication with the given
    // user and password; its log goes into the directory at Connect level.
    std::ofstream(config) << "Port " << FPort << "\nListen 127.0.0.1\nTimeout 30\n"
                          << "MaxClients 8\nAllow 127.0.0.1\nBasicAuth " << AUser << ' '
                          << APassword << "\nLogFile \"" << (FDirectory / "tinyproxy.log").string()
                          << "\"\nLogLevel Connect\n";
    const std::string configText = config.string();
    const char* argv[] = {"tinyproxy", "-d", "-c", configText.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // tinyproxy's stdout goes to /dev/null; its stderr stays with the test.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed =
        ::posix_spawnp(&pid, "tinyproxy", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) throw std::runtime_error("tinyproxy cannot be run");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      // Once tinyproxy has exited, waitpid has already reaped it, so this attempt leaves FPid at
      // zero and returns.
      if (::waitpid(pid, nullptr, WNOHANG) == pid) return;  // the port was taken
      // A successful connect is taken as the sign that tinyproxy is ready.
      if (Accepts(FPort)) {
        FPid = pid;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }

  std::filesystem::path FDirectory;
  int FPort = 0;
  // Zero until an attempt succeeds; the destructor signals and reaps only a nonzero pid.
  pid_t FPid = 0;
};

}  // namespace quillory::test
