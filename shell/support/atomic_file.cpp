/*
 * Replaces a file by writing the content into a freshly created hidden temporary file in the
 * target's own directory. That file is flushed, given the old file's mode and renamed over the
 * target, so the swap happens inside one file system. A guard deletes the temporary file on every
 * failure before the rename, and fail turns an errno into the translated exception.
 */
#include "atomic_file.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_descriptor.h"
#include "messages.h"

namespace quillory::shell {
namespace {

[[noreturn]] void fail(const std::filesystem::path& APath, const char* AWhat, int AError) {
  throw std::runtime_error(
      Subst(Tr("Cannot write \"%1\": %2: %3"), {APath.string(), AWhat, std::strerror(AError)}));
}

}  // namespace

void writeFileAtomically(const std::filesystem::path& APath, std::string_view AContent) {
  std::error_code ec;
  std::filesystem::path target = APath;
  // When resolving the link fails, target stays APath and the rename replaces the link itself.
  if (std::filesystem::is_symlink(APath, ec)) {
    const auto resolved = std::filesystem::weakly_canonical(APath, ec);
    if (!ec) target = resolved;
  }
  const std::filesystem::path dir =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  std::filesystem::create_directories(dir, ec);
  if (ec)
    throw std::runtime_error(Subst(Tr("Cannot create \"%1\": %2"), {dir.string(), ec.message()}));

  // Created like any new file (0666 less the umask); an existing file's bits are copied below.
  std::random_device random;
  std::filesystem::path tmpPath;
  platform::TUniqueFd fd(-1);
  // O_EXCL makes a clash with an existing name fail with EEXIST, which draws a new random name.
  // Any other error, or EEXIST after attempt 100, gives up.
  for (int attempt = 0; fd.Get() < 0; ++attempt) {
    tmpPath = dir / ('.' + target.filename().string() + "." + std::to_string(::getpid()) + "." +
                     std::to_string(random()) + ".tmp");
    fd =
        platform::TUniqueFd(::open(tmpPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.Get() < 0 && (errno != EEXIST || attempt > 100))
      fail(APath, "creating a temporary file", errno);
  }
  struct TTempGuard {
    const std::filesystem::path& Path;
    bool Keep = false;
    ~TTempGuard() {
      if (!Keep) ::unlink(Path.c_str());
    }
  } guard{tmpPath};

  struct stat old {};
  // This happens only when the target already exists. The mask keeps the permission bits together
  // with the setuid, setgid and sticky bits.
  if (::stat(target.c_str(), &old) == 0 && ::fchmod(fd.Get(), old.st_mode & 07777) != 0)
    fail(APath, "setting permissions", errno);

  const char* data = AContent.data();
  std::size_t left = AContent.size();
  // write may store fewer bytes than asked or be interrupted, so the loop advances by what was
  // written and retries on EINTR.
  while (left > 0) {
    const ssize_t n = ::write(fd.Get(), data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(APath, "writing", errno);
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd.Get()) != 0) fail(APath, "flushing", errno);
  if (::close(fd.Release()) != 0) fail(APath, "closing", errno);
  if (::rename(tmpPath.c_str(), target.c_str()) != 0) fail(APath, "replacing", errno);
  guard.Keep = true;

  // The rename itself reaches the disk only with the directory.
  platform::TUniqueFd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Errors here are not reported, because the file has already been replaced.
  if (dirFd.Get() >= 0) ::fsync(dirFd.Get());
}

}  // namespace quillory::shell
