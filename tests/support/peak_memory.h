// The peak memory a piece of work takes, read from the kernel's account of this process.
#pragma once

#include <cstddef>
#include <fstream>
#include <stdexcept>
#include <string>

namespace quillory::test {

// The most memory a request refused at the 16 MiB body cap may take, far below the gigabyte its
// answer would: the body, its growth and the transfer's buffers. A sanitizer's quarantine keeps
// freed memory resident, so those builds are allowed more.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr std::size_t kCappedAnswerPeak = std::size_t{512} << 20;
#else
inline constexpr std::size_t kCappedAnswerPeak = std::size_t{128} << 20;
#endif

// A "VmRSS"/"VmHWM"-style line of /proc/self/status, in bytes.
inline std::size_t ProcessStatusBytes(const std::string& AName) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(AName + ":", 0) == 0) return std::stoull(line.substr(AName.size() + 1)) * 1024;
  }
  throw std::runtime_error("no " + AName + " in /proc/self/status");
}

// How far the resident memory of this process rose above its level before AWork while AWork
// ran: the high-water mark is reset first (Linux 4.0 and later).
template <typename TWork>
std::size_t PeakGrowth(TWork&& AWork) {
  {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
    if (!reset.flush()) throw std::runtime_error("cannot reset the peak memory mark");
  }
  const std::size_t before = ProcessStatusBytes("VmRSS");
  AWork();
  const std::size_t peak = ProcessStatusBytes("VmHWM");
  return peak > before ? peak - before : 0;
}

}  // namespace quillory::test
