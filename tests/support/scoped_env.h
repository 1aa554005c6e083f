// Sets environment variables for one test and puts the old values back afterwards.
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace quillory::test {

class ScopedEnv {
 public:
  // A value of nullopt unsets the variable.
  explicit ScopedEnv(const std::map<std::string, std::optional<std::string>>& AValues) {
    for (const auto& [name, value] : AValues) {
      const char* old = std::getenv(name.c_str());
      FSaved[name] = old ? std::optional<std::string>(old) : std::nullopt;
      Set(name, value);
    }
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : FSaved) Set(name, value);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  static void Set(const std::string& AName, const std::optional<std::string>& AValue) {
    if (AValue)
      ::setenv(AName.c_str(), AValue->c_str(), 1);
    else
      ::unsetenv(AName.c_str());
  }

  std::map<std::string, std::optional<std::string>> FSaved;
};

}  // namespace quillory::test
