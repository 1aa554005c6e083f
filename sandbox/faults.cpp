/*
 * Parses fault specifications and keeps the active faults for request handlers to draw on.
 * parseFault turns the name/value fields parsed by parseForm into a Fault, range-checking each
 * value and throwing std::invalid_argument on anything unknown or out of range. Faults keeps a
 * list under one mutex: add assigns ids, take hands out the first matching fault and uses up its
 * count, and pause lets a handler wait for a fault's duration unless clear or shutdown wakes it
 * early. Both list and take return copies, so callers never hold references into the list.
 */
#include "faults.h"

#include <algorithm>
#include <stdexcept>

#include "text.h"

namespace sandbox {

namespace {

struct KindName {
  FaultKind kind;
  const char* name;
};
// Both faultKindName and the kind= lookup in parseFault go through this one table.
constexpr KindName kKinds[] = {
    {FaultKind::Status, "status"},     {FaultKind::Delay, "delay"}, {FaultKind::Stall, "stall"},
    {FaultKind::Drop, "drop"},         {FaultKind::Reset, "reset"}, {FaultKind::NotJson, "notjson"},
    {FaultKind::Truncate, "truncate"}, {FaultKind::Large, "large"}, {FaultKind::Trickle, "trickle"},
    {FaultKind::Bomb, "bomb"},
};

// Throws for text that is not an integer or lies outside lo to hi; every range passed here fits an
// int.
int intValue(const std::string& name, const std::string& text, std::int64_t lo, std::int64_t hi) {
  const auto v = parseInt64(text);
  if (!v || *v < lo || *v > hi) throw std::invalid_argument("bad " + name + ": " + text);
  return static_cast<int>(*v);
}

}  // namespace

const char* faultKindName(FaultKind kind) {
  for (const auto& k : kKinds) {
    if (k.kind == kind) return k.name;
  }
  return "?";
}

Fault parseFault(std::string_view spec) {
  Fault f;
  bool haveKind = false, haveCount = false, havePath = false, haveBytes = false;
  for (const auto& field : parseForm(spec)) {
    const auto& [name, value] = field;
    if (name == "kind") {
      // The lambda reads field.second rather than value because C++17 lambdas cannot capture
      // structured bindings.
      const auto it = std::find_if(std::begin(kKinds), std::end(kKinds),
                                   [&](const KindName& k) { return field.second == k.name; });
      if (it == std::end(kKinds)) throw std::invalid_argument("unknown fault kind: " + value);
      f.kind = it->kind;
      haveKind = true;
    } else if (name == "status") {
      // The range check comes first, then only the codes listed below are accepted; a repeated
      // field simply overwrites the earlier value.
      f.status = intValue(name, value, 100, 599);
      static const int kAllowed[] = {304, 400, 401, 403, 404, 420, 500, 502, 503};
      if (std::find(std::begin(kAllowed), std::end(kAllowed), f.status) == std::end(kAllowed)) {
        throw std::invalid_argument("status not offered: " + value);
      }
    } else if (name == "count") {
      f.remaining = intValue(name, value, 1, 1000000);
      haveCount = true;
    } else if (name == "path") {
      if (value.empty() || value[0] != '/') throw std::invalid_argument("path must start with /");
      f.path = value;
      havePath = true;
    } else if (name == "delay_ms") {
      f.delayMs = intValue(name, value, 0, 600000);
    } else if (name == "stall_ms") {
      f.stallMs = intValue(name, value, 0, 3600000);
    } else if (name == "bytes") {
      f.largeBytes = static_cast<std::size_t>(intValue(name, value, 1, 1 << 30));
      haveBytes = true;
    } else if (name == "rate") {
      f.trickleRate = intValue(name, value, 1, 1 << 20);
    } else if (name == "trickle_ms") {
      f.trickleMs = intValue(name, value, 0, 3600000);
    } else {
      throw std::invalid_argument("unknown fault parameter: " + name);
    }
  }
  if (!haveKind) throw std::invalid_argument("a fault needs kind=");
  // A path fault with no count gets -1, which take never counts down, so it stays until clear.
  if (havePath && !haveCount) f.remaining = -1;
  // A bomb given no bytes= inflates to 1 GiB.
  if (f.kind == FaultKind::Bomb && !haveBytes) f.largeBytes = 1u << 30;
  return f;
}

int Faults::add(Fault fault) {
  std::lock_guard lock(mutex_);
  // Ids come from nextId_ in increasing order and are not reused, not even after clear.
  fault.id = nextId_++;
  faults_.push_back(std::move(fault));
  return faults_.back().id;
}

void Faults::clear() {
  {
    std::lock_guard lock(mutex_);
    faults_.clear();
    // Counting clears lets pause tell that one happened while it waited.
    ++cleared_;
  }
  wake_.notify_all();
}

std::vector<Fault> Faults::list() const {
  std::lock_guard lock(mutex_);
  return faults_;
}

std::optional<Fault> Faults::take(std::string_view path) {
  std::lock_guard lock(mutex_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    // Faults are checked in the order added; an empty path matches every request, otherwise the
    // fault's path must be a prefix of the request path.
    if (!it->path.empty() && path.substr(0, it->path.size()) != it->path) continue;
    // The copy is made before the decrement, so the caller sees the count as it stood; erasing is
    // harmless because the function returns at once.
    Fault hit = *it;
    if (it->remaining > 0 && --it->remaining == 0) faults_.erase(it);
    return hit;
  }
  return std::nullopt;
}

bool Faults::pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  const std::uint64_t cleared = cleared_;
  // wait_for checks the predicate before sleeping, so after shutdown it returns at once; comparing
  // with the snapshot means only a clear during this wait ends it early.
  wake_.wait_for(lock, duration, [&] { return stopping_ || cleared_ != cleared; });
  // False only on shutdown; a timeout or a clear both give true.
  return !stopping_;
}

void Faults::shutdown() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
}

}  // namespace sandbox
