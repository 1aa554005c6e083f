// Ownership of one open file descriptor: closed once, when its owner goes.
#pragma once

#include <unistd.h>

#include <utility>

namespace quillory::platform {

class TUniqueFd {
 public:
  explicit TUniqueFd(int AFd = -1) : FFd(AFd) {}
  TUniqueFd(TUniqueFd&& AOther) noexcept : FFd(AOther.Release()) {}
  TUniqueFd& operator=(TUniqueFd&& AOther) noexcept {
    if (this != &AOther) Reset(AOther.Release());
    return *this;
  }
  TUniqueFd(const TUniqueFd&) = delete;
  TUniqueFd& operator=(const TUniqueFd&) = delete;
  ~TUniqueFd() { Reset(); }

  int Get() const { return FFd; }
  explicit operator bool() const { return FFd >= 0; }
  // Hands the descriptor over to the caller, who closes it.
  int Release() { return std::exchange(FFd, -1); }
  // Closes the descriptor held, if any, and holds AFd instead.
  void Reset(int AFd = -1) {
    if (FFd >= 0) ::close(FFd);
    FFd = AFd;
  }

 private:
  int FFd;
};

}  // namespace quillory::platform
