#include "picture_cache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <stdexcept>

namespace quillory::shell {

QString PictureExtension(const std::string& url) {
  const auto dot = url.rfind('.');
  if (dot == std::string::npos) return {};
  const std::string tail = url.substr(dot + 1);
  if (tail.empty() || tail.size() > 5) return {};
  for (char c : tail) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return {};
  }
  return QStringLiteral(".") + QString::fromStdString(tail);
}

QString PicturePath(const QString& imagesDir, std::int64_t userId, const std::string& url) {
  return imagesDir + QStringLiteral("/") + QString::number(userId) + PictureExtension(url);
}

QImage CachedPicture(const QString& imagesDir, std::int64_t userId, const std::string& url,
                     const PictureFetch& fetch) {
  const QString path = PicturePath(imagesDir, userId, url);
  if (QFileInfo::exists(path)) {
    QImage cached(path);
    if (!cached.isNull()) return cached;
    // A damaged or foreign file would otherwise cost every later tweet of this author.
    QFile::remove(path);
  }
  if (!QDir().mkpath(imagesDir)) {
    throw std::runtime_error("Cannot create the picture directory " + imagesDir.toStdString());
  }
  if (!fetch) throw std::runtime_error("No way to download the picture " + url);
  const std::string body = fetch(url);
  if (body.size() > kMaxPictureBytes) {
    throw std::runtime_error("The picture " + url + " is larger than 2 MiB");
  }
  const QImage picture =
      QImage::fromData(QByteArray::fromRawData(body.data(), static_cast<qsizetype>(body.size())));
  if (picture.isNull()) throw std::runtime_error("The picture " + url + " does not decode");
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(body.data(), static_cast<qint64>(body.size())) !=
          static_cast<qint64>(body.size()) ||
      !file.commit()) {
    throw std::runtime_error("Cannot save the picture " + path.toStdString());
  }
  return picture;
}

QImage AuthorPicture(const QString& imagesDir, std::int64_t userId, const std::string& url,
                     const PictureFetch& fetch) noexcept {
  try {
    return CachedPicture(imagesDir, userId, url, fetch);
  } catch (...) {
    return {};
  }
}

}  // namespace quillory::shell
