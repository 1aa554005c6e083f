// The author-picture cache: one file per author under "images", named by the author's id, fetched
// once and kept. The picture address is outside input, so it only contributes a short extension.
// Pictures are decoded as QImage, so all of this may run off the interface thread.
#pragma once

#include <QImage>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

namespace quillory::shell {

// Downloads an address and returns the body; throws on any failure.
using PictureFetch = std::function<std::string(const std::string& url)>;

inline constexpr std::size_t kMaxPictureBytes = 2 * 1024 * 1024;

// The address's extension: a dot and 1 to 5 letters or digits at its end; otherwise empty.
QString PictureExtension(const std::string& url);

// images/<user id><extension>
QString PicturePath(const QString& imagesDir, std::int64_t userId, const std::string& url);

// The author's picture from the cache, or downloaded, decoded and then cached. A cached file that
// does not decode is dropped and fetched again; a body that does not decode is not cached. Creates
// the directory when it is missing. Throws, naming the reason, when there is no picture.
QImage CachedPicture(const QString& imagesDir, std::int64_t userId, const std::string& url,
                     const PictureFetch& fetch);

// The same, but a null image instead of any failure: a card without its author's picture is
// still shown.
QImage AuthorPicture(const QString& imagesDir, std::int64_t userId, const std::string& url,
                     const PictureFetch& fetch) noexcept;

}  // namespace quillory::shell
