// The author-picture cache: one file per author under "images", named by the author's id and a
// digest of the picture's address, so that a new address fetches the new picture (and replaces
// the old file). The address is outside input: besides the digest it only contributes a short
// extension. The cache is bounded: PrunePictures removes pictures unused for long and the least
// recently used beyond a size. Pictures are decoded as QImage, so all of this may run off the
// interface thread.
#pragma once

#include <QDateTime>
#include <QImage>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace quillory::shell {

// Downloads an address and returns the body; throws on any failure.
using PictureFetch = std::function<std::string(const std::string& url)>;

inline constexpr std::size_t kMaxPictureBytes = 2 * 1024 * 1024;
inline constexpr std::chrono::days kPictureMaxUnused{30};
inline constexpr std::uint64_t kPictureCacheBytes = 32 * 1024 * 1024;

// The address's extension: a dot and 1 to 5 letters or digits at its end; otherwise empty.
QString PictureExtension(const std::string& url);

// images/<user id>-<16 hex digits of the address's SHA-256><extension>
QString PicturePath(const QString& imagesDir, std::int64_t userId, const std::string& url);

// The author's picture from the cache (marked as used now), or downloaded, decoded and then
// cached in place of the author's earlier pictures. A cached file that
// does not decode is dropped and fetched again; a body that does not decode is not cached. Creates
// the directory when it is missing. Throws, naming the reason, when there is no picture.
QImage CachedPicture(const QString& imagesDir, std::int64_t userId, const std::string& url,
                     const PictureFetch& fetch);

// Removes the pictures unused (by their modification time) for longer than AMaxUnused before
// ANow, then the least recently used until the rest take at most AMaxBytes.
void PrunePictures(const QString& imagesDir, const QDateTime& ANow,
                   std::chrono::hours AMaxUnused = kPictureMaxUnused,
                   std::uint64_t AMaxBytes = kPictureCacheBytes);

}  // namespace quillory::shell
