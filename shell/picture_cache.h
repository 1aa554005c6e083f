// The author-picture cache: one file per author under "images", named by the author's id, fetched
// once and kept. The picture address is outside input, so it only contributes a short extension.
#pragma once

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

// The cached picture's path; downloads and saves it first when no file is there. A failed download
// leaves no file behind. Creates the directory when it is missing.
QString CachedPicture(const QString& imagesDir, std::int64_t userId, const std::string& url,
                      const PictureFetch& fetch);

}  // namespace quillory::shell
