#include "picture_cache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <filesystem>
#include <stdexcept>

namespace quillory::shell {
namespace {

// The name filters of every file the cache may hold for a user: this layout and the older one
// named by the id alone.
QStringList UserFiles(std::int64_t userId) {
  const QString id = QString::number(userId);
  return {id + QStringLiteral("-*"), id + QStringLiteral(".*"), id};
}

// Marks a picture as used now; the cache's bounds release the least recently used first.
void Touch(const QString& path) {
  std::error_code ignored;
  std::filesystem::last_write_time(QFile::encodeName(path).toStdString(),
                                   std::filesystem::file_time_type::clock::now(), ignored);
}

}  // namespace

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
  const QByteArray digest =
      QCryptographicHash::hash(QByteArray::fromStdString(url), QCryptographicHash::Sha256)
          .toHex()
          .left(16);
  return imagesDir + QStringLiteral("/") + QString::number(userId) + QStringLiteral("-") +
         QString::fromLatin1(digest) + PictureExtension(url);
}

QImage CachedPicture(const QString& imagesDir, std::int64_t userId, const std::string& url,
                     const PictureFetch& fetch) {
  const QString path = PicturePath(imagesDir, userId, url);
  if (QFileInfo::exists(path)) {
    QImage cached(path);
    if (!cached.isNull()) {
      Touch(path);
      return cached;
    }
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
  // The author's picture at an earlier address is not shown any more.
  const QDir dir(imagesDir);
  const QString kept = QFileInfo(path).fileName();
  for (const QString& name : dir.entryList(UserFiles(userId), QDir::Files)) {
    if (name != kept) QFile::remove(dir.filePath(name));
  }
  return picture;
}

void PrunePictures(const QString& imagesDir, const QDateTime& ANow, std::chrono::hours AMaxUnused,
                   std::uint64_t AMaxBytes) {
  // Most recently used first.
  const QFileInfoList files = QDir(imagesDir).entryInfoList(QDir::Files, QDir::Time);
  const QDateTime oldest =
      ANow.addSecs(-std::chrono::duration_cast<std::chrono::seconds>(AMaxUnused).count());
  std::uint64_t total = 0;
  for (const QFileInfo& file : files) {
    const bool stale = file.lastModified() < oldest;
    if (stale || total + static_cast<std::uint64_t>(file.size()) > AMaxBytes) {
      QFile::remove(file.filePath());
    } else {
      total += static_cast<std::uint64_t>(file.size());
    }
  }
}

}  // namespace quillory::shell
