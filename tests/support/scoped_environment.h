// Sets environment variables for the life of the object and restores them afterwards.
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace quillory::test {

// Unlike ScopedEnv, it can only set values, not unset them. On destruction each name gets its
// earlier value back, or is unset if it had none.
class TScopedEnvironment {
 public:
  explicit TScopedEnvironment(const std::map<std::string, std::string>& AValues) {
    for (const auto& [name, value] : AValues) {
      const char* old = std::getenv(name.c_str());
      // The old value is saved before it is overwritten; map keys are unique, so each name is
      // saved once.
      FSaved[name] = old ? std::optional<std::string>(old) : std::nullopt;
      ::setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~TScopedEnvironment() {
    for (const auto& [name, value] : FSaved) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  TScopedEnvironment(const TScopedEnvironment&) = delete;
  TScopedEnvironment& operator=(const TScopedEnvironment&) = delete;

 private:
  std::map<std::string, std::optional<std::string>> FSaved;
};

}  // namespace quillory::test
