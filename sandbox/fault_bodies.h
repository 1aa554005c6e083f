// Bodies of the size faults, made piece by piece while they are sent, so the service holds
// neither a huge body nor its inflated form.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sandbox {

// A body of a known size; the piece holding an offset is made on demand.
class StreamedBody {
 public:
  virtual ~StreamedBody() = default;
  virtual std::size_t size() const = 0;
  // The bytes from `offset` to the end of the piece that holds it (never empty below size()).
  virtual std::string_view piece(std::size_t offset) = 0;
};

// A JSON array of tweets of at least `bytes` bytes, all of one length, ids falling.
class LargeTimeline : public StreamedBody {
 public:
  explicit LargeTimeline(std::size_t bytes);
  std::size_t size() const override { return count_ * (tweetLength_ + 1) + 1; }
  std::string_view piece(std::size_t offset) override;

 private:
  std::string tweet(std::size_t index) const;

  std::string date_;
  std::size_t tweetLength_ = 0;
  std::size_t count_ = 0;
  std::string current_;
};

// A gzip stream of spaces that inflates to `inflated` bytes (rounded up to whole MiB): one
// compressed MiB, ended by a full flush so it stands alone, repeated; about 1 KiB per MiB.
class GzipBomb : public StreamedBody {
 public:
  explicit GzipBomb(std::size_t inflated);
  std::size_t size() const override {
    return header_.size() + block_.size() * count_ + trailer_.size();
  }
  std::string_view piece(std::size_t offset) override;

 private:
  std::string header_;
  std::string block_;
  std::size_t count_ = 0;
  std::string trailer_;
};

}  // namespace sandbox
