// The links, hashtags and mentions in a status's text, found the way the service found them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace sandbox {

struct EntitySpan {
  std::size_t start, end;          // code points, end exclusive (the entities' indices)
  std::size_t byteStart, byteEnd;  // the same in the UTF-8 text
};

struct Entities {
  std::vector<EntitySpan> urls;
  std::vector<EntitySpan> tags;      // with the "#"
  std::vector<EntitySpan> mentions;  // with the "@"; any name, known or not
};

Entities scanEntities(std::string_view text);

}  // namespace sandbox
