/*
 * Builds large response bodies that are produced on demand from an offset instead of being held
 * whole. LargeTimeline is a JSON array of equally long tweets, so the tweet covering any offset
 * follows by division; GzipBomb is one compressed MiB of spaces repeated count_ times between a
 * fixed gzip header and trailer. A sender asks size() and then calls piece() with growing offsets.
 * LargeTimeline's views point into current_, so each stays valid only until its next piece() call.
 */
#include "fault_bodies.h"

#include <zlib.h>

#include <cstdint>
#include <ctime>
#include <stdexcept>

#include "json_writer.h"
#include "text.h"

namespace sandbox {

namespace {

constexpr std::int64_t kFirstId = 900000000000000000;  // 18 digits for every index used
constexpr std::size_t kMiB = 1u << 20;

void appendLittleEndian(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

LargeTimeline::LargeTimeline(std::size_t bytes) : date_(serviceDate(std::time(nullptr))) {
  // Tweet 0 measures all of them, since date and user are fixed and ids have equal width.
  tweetLength_ = tweet(0).size();
  // One tweet more than bytes divided by the piece length: with tweets of 400 bytes and bytes
  // 1000, count_ is 1000 / 401 + 1 = 3 and size() 3 * 401 + 1 = 1204, at least what was asked.
  count_ = bytes / (tweetLength_ + 1) + 1;
}

std::string LargeTimeline::tweet(std::size_t index) const {
  const std::int64_t id = kFirstId - static_cast<std::int64_t>(index);
  JsonWriter w;
  w.beginObject()
      .member("created_at", date_)
      .member("id", id)
      .member("id_str", std::to_string(id))
      .member("text", "A very long timeline, to see how much of it a client is willing to hold.")
      .member("source", "web")
      .member("truncated", false)
      .member("favorited", false)
      .member("retweeted", false)
      .member("retweet_count", std::int64_t{0})
      .key("user")
      .beginObject()
      .member("id", std::int64_t{4242})
      .member("id_str", "4242")
      .member("name", "Bulk Sender")
      .member("screen_name", "bulk")
      .member("created_at", date_)
      .endObject()
      .endObject();
  return w.take();
}

std::string_view LargeTimeline::piece(std::size_t offset) {
  // Piece i is "[" or "," and tweet i; the last piece is "]".
  const std::size_t index = offset / (tweetLength_ + 1);
  // The closing bracket sits at offset count_ * (tweetLength_ + 1), the last byte.
  if (index >= count_) return "]";
  current_.assign(1, index == 0 ? '[' : ',');
  current_ += tweet(index);
  // With 400-byte tweets, offset 500 lies in piece 1 (a comma and tweet 1) and is served from its
  // byte 99, 500 % 401.
  return std::string_view(current_).substr(offset % (tweetLength_ + 1));
}

// Rounds up to whole MiB: 1,500,000 bytes gives count_ 2.
GzipBomb::GzipBomb(std::size_t inflated) : count_((inflated + kMiB - 1) / kMiB) {
  const std::string spaces(kMiB, ' ');
  z_stream z{};
  // Negative window bits ask for raw deflate with no zlib wrapper, since the gzip header and
  // trailer below frame it.
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&z, kMiB) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(spaces.data()));
  z.avail_in = static_cast<uInt>(spaces.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // The full flush ends the output on a byte boundary with no references back into earlier data,
  // so copies can follow one another; the avail_in check makes sure the whole MiB went in with
  // this one call.
  const int rc = deflate(&z, Z_FULL_FLUSH);
  const std::size_t produced = out.size() - z.avail_out;
  deflateEnd(&z);
  if (rc != Z_OK || z.avail_in != 0) throw std::runtime_error("deflate failed");
  block_ = out.substr(0, produced);

  // gzip member header: deflate, no flags, no time, unknown system.
  header_ = std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  // An empty final block with fixed codes, then the CRC and the length of the whole input.
  trailer_ = std::string("\x03\x00", 2);
  const uLong blockCrc =
      crc32(0L, reinterpret_cast<const Bytef*>(spaces.data()), static_cast<uInt>(spaces.size()));
  uLong crc = 0;
  // crc32_combine appends the CRC of one MiB count_ times, giving the CRC of the whole inflated
  // stream without producing it.
  for (std::size_t i = 0; i < count_; ++i) crc = crc32_combine(crc, blockCrc, kMiB);
  appendLittleEndian(trailer_, static_cast<std::uint32_t>(crc));
  appendLittleEndian(trailer_, static_cast<std::uint32_t>(count_ * kMiB));
}

std::string_view GzipBomb::piece(std::size_t offset) {
  if (offset < header_.size()) return std::string_view(header_).substr(offset);
  offset -= header_.size();
  // Each copy of the block is served from the position inside it that the offset falls on.
  if (offset < block_.size() * count_)
    return std::string_view(block_).substr(offset % block_.size());
  offset -= block_.size() * count_;
  // Offsets past the trailer get an empty view.
  return offset < trailer_.size() ? std::string_view(trailer_).substr(offset) : std::string_view();
}

}  // namespace sandbox
