/*
 * Encrypts and decrypts data with AES-256-GCM under a 32-octet key kept either in the Secret
 * Service, stored there as base64, or in a private key file. DataProtection picks the source once:
 * from its options, then from the QUILLORY_KEY_SOURCE variable, and otherwise by trying the Secret
 * Service first and falling back to the file. Sealing creates the key of that source when none
 * exists yet. Opening reads the source from the sealed blob's own header and never creates a key.
 * Each sealed blob is a version octet, a source octet, a 12-octet nonce, the ciphertext and a
 * 16-octet tag, and the two header octets are authenticated too.
 */
#include "data_protection.h"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "xdg_dirs.h"

namespace quillory::platform {

namespace fs = std::filesystem;

namespace {

// Written as the first octet of every sealed blob; unprotect rejects a blob that starts with any
// other value.
constexpr std::uint8_t kFormatVersion = 1;
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kHeaderSize = 2;  // version, key source
// The key file's name inside the key directory; createKeyFile also uses it as the prefix of its
// temporary name.
constexpr const char* kKeyFileName = "data-protection.key";

using Key = std::array<std::uint8_t, kKeySize>;

// A key that wipes itself when it goes away.
struct SecretKey {
  Key bytes{};
  // Set only once bytes holds a complete key that was read or decoded; keyOf tests it to decide
  // whether to fetch the key again.
  bool present = false;
  ~SecretKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
  // Used when a key file read fails part way, so octets already copied into bytes are wiped and
  // the key counts as absent.
  void clear() {
    OPENSSL_cleanse(bytes.data(), bytes.size());
    present = false;
  }
};

// The item is found by one string attribute, purpose; the entry with a nullptr name ends the
// attribute list.
const SecretSchema* keySchema() {
  static const SecretSchema schema = {
      "org.quillory.DataProtection",
      SECRET_SCHEMA_NONE,
      {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

constexpr const char* kPurpose = "token-key";

// 32 octets take 4 * ((32 + 2) / 3) = 44 characters. The extra octet leaves room for the NUL that
// EVP_EncodeBlock writes, and the resize to its returned length drops it.
std::string base64Encode(const Key& key) {
  std::string out(4 * ((key.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), key.data(),
                                static_cast<int>(key.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

bool base64DecodeKey(std::string_view text, Key& key) {
  // Anything but 44 characters is rejected before decoding; the 48-octet buffer is more than the
  // 33 octets that 44 characters decode to.
  if (text.size() != 4 * ((kKeySize + 2) / 3)) {
    return false;
  }
  std::array<unsigned char, 48> buf{};
  const int n = EVP_DecodeBlock(buf.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  // 32 octets encode to 44 characters with one "=" of padding; DecodeBlock counts it.
  const bool ok = n == static_cast<int>(kKeySize) + 1 && text.back() == '=';
  if (ok) {
    std::memcpy(key.data(), buf.data(), kKeySize);
  }
  // The buffer is wiped whether or not the text was a key.
  OPENSSL_cleanse(buf.data(), buf.size());
  return ok;
}

// --- Secret Service, every call bounded by a timeout on its own main context ---------------

struct GHashTableDeleter {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};

std::unique_ptr<GHashTable, GHashTableDeleter> keyAttributes() {
  // No destroy functions are given, because keys and values are string constants that the table
  // must not free.
  std::unique_ptr<GHashTable, GHashTableDeleter> attrs(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(attrs.get(), const_cast<char*>("purpose"), const_cast<char*>(kPurpose));
  return attrs;
}

struct PendingCall {
  // Set by onLookup or onStore; runBounded keeps iterating its context until this turns true.
  bool done = false;
  gchar* password = nullptr;  // lookup result
  gboolean stored = FALSE;    // store result
  GError* error = nullptr;
};

// Returning G_SOURCE_REMOVE makes the deadline fire at most once; cancelling makes the pending
// call complete with an error.
gboolean cancelOnTimeout(gpointer cancellable) {
  g_cancellable_cancel(static_cast<GCancellable*>(cancellable));
  return G_SOURCE_REMOVE;
}

// Runs an async libsecret call on a private main context until it finishes or the deadline
// cancels it. Without a session bus address we do not even try: GLib would otherwise attempt
// to autolaunch a bus.
template <typename Start>
bool runBounded(std::chrono::milliseconds timeout, PendingCall& call, Start start) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!bus || !*bus) {
    return false;
  }
  GMainContext* context = g_main_context_new();
  // Made the thread default before start runs, so the async call delivers its completion to this
  // private context and the loop below can dispatch it.
  g_main_context_push_thread_default(context);
  GCancellable* cancellable = g_cancellable_new();
  GSource* timer = g_timeout_source_new(static_cast<guint>(timeout.count()));
  g_source_set_callback(timer, cancelOnTimeout, cancellable, nullptr);
  g_source_attach(timer, context);
  start(cancellable);
  while (!call.done) {
    // Blocks until the next event; only the call's callback, including one caused by the timer's
    // cancellation, ends the wait.
    g_main_context_iteration(context, TRUE);
  }
  // The timer is removed before the cancellable it points to is released.
  g_source_destroy(timer);
  g_source_unref(timer);
  g_object_unref(cancellable);
  // Let libsecret finish any cleanup it queued on this context.
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  // A failed or cancelled call leaves an error set and returns false; freeing that error is left
  // to the caller.
  return call.error == nullptr;
}

void onLookup(GObject*, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<PendingCall*>(data);
  call->password = secret_password_lookup_finish(result, &call->error);
  call->done = true;
}

void onStore(GObject*, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<PendingCall*>(data);
  call->stored = secret_password_store_finish(result, &call->error);
  call->done = true;
}

enum class LookupResult { Found, Missing, Unreachable };

// Missing means the service answered and has no matching item. Unreachable covers no bus, a
// timeout, any error, and an item that is not a 44-character key.
LookupResult secretServiceLookup(std::chrono::milliseconds timeout, SecretKey& key) {
  PendingCall call;
  auto attrs = keyAttributes();
  const bool ok = runBounded(timeout, call, [&](GCancellable* cancellable) {
    secret_password_lookupv(keySchema(), attrs.get(), cancellable, onLookup, &call);
  });
  if (!ok) {
    if (call.error) {
      g_error_free(call.error);
    }
    if (call.password) {
      secret_password_free(call.password);
    }
    return LookupResult::Unreachable;
  }
  if (!call.password) {
    return LookupResult::Missing;
  }
  const bool decoded = base64DecodeKey(call.password, key.bytes);
  secret_password_free(call.password);  // wipes it
  key.present = decoded;
  // An item that is not one of our keys is treated as unusable, not overwritten.
  return decoded ? LookupResult::Found : LookupResult::Unreachable;
}

// Stores the base64 key under the same purpose attribute in the default collection; it succeeds
// only when the call finished without error and libsecret reported it stored.
bool secretServiceStore(std::chrono::milliseconds timeout, const Key& key) {
  PendingCall call;
  auto attrs = keyAttributes();
  std::string encoded = base64Encode(key);
  const bool ok = runBounded(timeout, call, [&](GCancellable* cancellable) {
    secret_password_storev(keySchema(), attrs.get(), SECRET_COLLECTION_DEFAULT,
                           "Quillory data protection key", encoded.c_str(), cancellable, onStore,
                           &call);
  });
  // The encoded copy of the key is wiped once the call is over, whether it succeeded or not.
  OPENSSL_cleanse(encoded.data(), encoded.size());
  if (call.error) {
    g_error_free(call.error);
  }
  return ok && call.stored;
}

// --- Key file ------------------------------------------------------------------------------

bool readAll(int fd, std::uint8_t* out, std::size_t size, std::size_t& got) {
  // Reads up to size + 1 octets but copies only the first size into out. A longer file therefore
  // drives got to size + 1: a 33-octet key file gives got 33 and fails the exact-length test.
  got = 0;
  while (got < size + 1) {
    std::array<std::uint8_t, kKeySize + 1> buf{};
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    if (n == 0) {
      break;
    }
    for (ssize_t i = 0; i < n && got < size + 1; ++i, ++got) {
      if (got < size) {
        out[got] = buf[static_cast<std::size_t>(i)];
      }
    }
    OPENSSL_cleanse(buf.data(), buf.size());
  }
  return true;
}

enum class FileResult { Found, Missing, Broken };

FileResult readKeyFile(const fs::path& file, SecretKey& key) {
  // O_NOFOLLOW makes a symlink at the key path fail to open, and that counts as Broken, not
  // Missing.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    return errno == ENOENT ? FileResult::Missing : FileResult::Broken;
  }
  struct stat st {};
  std::size_t got = 0;
  // A key is taken only from a regular file owned by the effective user and exactly 32 octets
  // long.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            readAll(fd, key.bytes.data(), kKeySize, got) && got == kKeySize;
  if (ok && (st.st_mode & 077) != 0) {
    // Someone widened the mode; narrow it again rather than keep a readable key.
    ok = ::fchmod(fd, 0600) == 0;
  }
  ::close(fd);
  if (!ok) {
    // Wipes any octets that readAll already copied into the key.
    key.clear();
    return FileResult::Broken;
  }
  key.present = true;
  return FileResult::Found;
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
  // Loops over short writes and retries on EINTR.
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ensurePrivateDirectory(const fs::path& dir) {
  std::error_code ec;
  // Mode 0700 is set only on a directory this call creates; an existing directory is used as it
  // is.
  if (!fs::exists(dir, ec)) {
    fs::create_directories(dir, ec);
    if (ec) {
      return false;
    }
    ::chmod(dir.c_str(), 0700);
  }
  return fs::is_directory(dir, ec);
}

void syncDirectory(const fs::path& dir) {
  // Best effort: a failure to open or sync the directory is ignored.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// Creates the key file atomically: the key is written and synced under a temporary name and
// then linked into place, which fails when another process got there first; then its key wins.
FileResult createKeyFile(const fs::path& file, SecretKey& key) {
  if (!ensurePrivateDirectory(file.parent_path())) {
    return FileResult::Broken;
  }
  Key fresh{};
  if (RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) != 1) {
    return FileResult::Broken;
  }
  std::string tmpl = (file.parent_path() / (std::string(kKeyFileName) + ".XXXXXX")).string();
  const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);  // O_EXCL, mode 0600
  if (fd < 0) {
    OPENSSL_cleanse(fresh.data(), fresh.size());
    return FileResult::Broken;
  }
  // The key is synced before the link, so its octets are on disk before the final name that
  // exposes them exists.
  const bool written =
      ::fchmod(fd, 0600) == 0 && writeAll(fd, fresh.data(), fresh.size()) && ::fsync(fd) == 0;
  ::close(fd);
  OPENSSL_cleanse(fresh.data(), fresh.size());
  bool linked = false;
  if (written) {
    // EEXIST means a key file already sits at the path; it is treated as success, and that file's
    // key is the one read below.
    linked = ::link(tmpl.c_str(), file.c_str()) == 0 || errno == EEXIST;
  }
  ::unlink(tmpl.c_str());
  if (!linked) {
    return FileResult::Broken;
  }
  // Syncs the directory so the new link is kept; readKeyFile then loads whichever file is at the
  // path, ours or the one that was there first.
  syncDirectory(file.parent_path());
  return readKeyFile(file, key);
}

fs::path defaultKeyDirectory() { return DataHome() / "quillory"; }

// Only the exact values file and secret-service select a source; an unset or any other value
// leaves Automatic.
KeySource sourceFromEnvironment() {
  const char* v = std::getenv("QUILLORY_KEY_SOURCE");
  if (!v) {
    return KeySource::Automatic;
  }
  const std::string_view s(v);
  if (s == "file") {
    return KeySource::KeyFile;
  }
  if (s == "secret-service") {
    return KeySource::SecretService;
  }
  return KeySource::Automatic;
}

// --- AES-256-GCM ---------------------------------------------------------------------------

struct CipherDeleter {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter>;

std::vector<std::uint8_t> seal(const Key& key, KeySource source,
                               std::span<const std::uint8_t> plain) {
  // Size is header + nonce + plaintext + tag; for 5 plaintext octets that is 2 + 12 + 5 + 16 = 35.
  std::vector<std::uint8_t> out(kHeaderSize + kNonceSize + plain.size() + kTagSize);
  out[0] = kFormatVersion;
  // The source octet lets unprotect pick the same key later without resolving again.
  out[1] = static_cast<std::uint8_t>(source);
  std::uint8_t* nonce = out.data() + kHeaderSize;
  if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1) {
    throw DataProtectionError("Cannot protect data: no random numbers available");
  }
  Cipher ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  std::uint8_t* body = nonce + kNonceSize;
  // The two header octets go in as additional authenticated data with no output buffer. An empty
  // plaintext skips the body update, and the tag is written straight after the ciphertext because
  // the GCM final step emits no octets.
  const bool ok =
      ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize),
                          nullptr) == 1 &&
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) == 1 &&
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, out.data(), static_cast<int>(kHeaderSize)) == 1 &&
      (plain.empty() || EVP_EncryptUpdate(ctx.get(), body, &len, plain.data(),
                                          static_cast<int>(plain.size())) == 1) &&
      EVP_EncryptFinal_ex(ctx.get(), body + plain.size(), &len) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                          body + plain.size()) == 1;
  if (!ok) {
    throw DataProtectionError("Cannot protect data: the cipher failed");
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> openSealed(const Key& key,
                                                    std::span<const std::uint8_t> sealed) {
  // Needs at least 30 octets, which unprotect checks first; a 35-octet blob yields a 5-octet body.
  const std::size_t bodySize = sealed.size() - kHeaderSize - kNonceSize - kTagSize;
  const std::uint8_t* nonce = sealed.data() + kHeaderSize;
  const std::uint8_t* body = nonce + kNonceSize;
  std::vector<std::uint8_t> tag(body + bodySize, body + bodySize + kTagSize);
  std::vector<std::uint8_t> plain(bodySize);
  Cipher ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  // The header is fed in again as additional data, so a changed version or source octet fails the
  // tag check in DecryptFinal.
  const bool ok =
      ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize),
                          nullptr) == 1 &&
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) == 1 &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, sealed.data(), static_cast<int>(kHeaderSize)) ==
          1 &&
      (bodySize == 0 ||
       EVP_DecryptUpdate(ctx.get(), plain.data(), &len, body, static_cast<int>(bodySize)) == 1) &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize),
                          tag.data()) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), plain.data() + bodySize, &len) == 1;
  if (!ok) {
    // Never hand out octets that did not authenticate.
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::nullopt;
  }
  return plain;
}

}  // namespace

struct DataProtection::Impl {
  DataProtectionOptions options;
  // The requested source after the environment has been consulted; Automatic here means resolve
  // decides.
  KeySource source = KeySource::Automatic;
  // Each source keeps its own cached key, so blobs sealed under either source can be opened.
  SecretKey serviceKey;
  SecretKey fileKey;
  // Holds the first resolution for the object's lifetime, so later changes in what is available do
  // not move it.
  std::optional<KeySource> resolved;

  fs::path keyFile() const {
    // An empty keyDirectory option falls back to the quillory directory under DataHome().
    const fs::path dir =
        options.keyDirectory.empty() ? defaultKeyDirectory() : options.keyDirectory;
    return dir / kKeyFileName;
  }

  // The key of a source; with create, made (and kept) when there is none yet.
  const SecretKey* keyOf(KeySource s, bool create) {
    if (s == KeySource::SecretService) {
      // An absent key is looked up again on every call, each lookup bounded by the timeout.
      if (!serviceKey.present) {
        const auto r = secretServiceLookup(options.secretServiceTimeout, serviceKey);
        // Only a clean miss creates a key; an unreachable service or an item that did not decode
        // is left alone.
        if (r == LookupResult::Missing && create) {
          Key fresh{};
          if (RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) == 1 &&
              secretServiceStore(options.secretServiceTimeout, fresh)) {
            // Read it back: if another process stored its key at the same moment, both of
            // us end up using the one that stayed.
            secretServiceLookup(options.secretServiceTimeout, serviceKey);
          }
          OPENSSL_cleanse(fresh.data(), fresh.size());
        }
      }
      return serviceKey.present ? &serviceKey : nullptr;
    }
    // Only a Missing file leads to creation; a Broken one, such as a wrong owner or length, makes
    // this return null.
    if (!fileKey.present) {
      const auto r = readKeyFile(keyFile(), fileKey);
      if (r == FileResult::Missing && create) {
        createKeyFile(keyFile(), fileKey);
      }
    }
    return fileKey.present ? &fileKey : nullptr;
  }

  KeySource resolve() {
    if (resolved) {
      return *resolved;
    }
    if (source != KeySource::Automatic) {
      resolved = source;
    } else {
      // Use the Secret Service when it answers (and can keep our key); otherwise the file.
      resolved =
          keyOf(KeySource::SecretService, true) ? KeySource::SecretService : KeySource::KeyFile;
    }
    return *resolved;
  }
};

DataProtection::DataProtection(DataProtectionOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  // An explicit source in the options takes precedence over the environment variable.
  impl_->source = impl_->options.source == KeySource::Automatic ? sourceFromEnvironment()
                                                                : impl_->options.source;
}

DataProtection::~DataProtection() = default;

std::vector<std::uint8_t> DataProtection::protect(std::span<const std::uint8_t> plain) {
  const KeySource source = impl_->resolve();
  // Resolving comes first and the key is fetched with create, so the first seal may write a new
  // key to the Secret Service or the key file.
  const SecretKey* key = impl_->keyOf(source, true);
  if (!key) {
    throw DataProtectionError(source == KeySource::SecretService
                                  ? "Cannot protect data: the Secret Service holds no usable key"
                                  : "Cannot protect data: no usable key file at '" +
                                        impl_->keyFile().string() + "'");
  }
  return seal(key->bytes, source, plain);
}

std::optional<std::vector<std::uint8_t>> DataProtection::unprotect(
    std::span<const std::uint8_t> sealed) {
  // A blob shorter than 30 octets cannot hold the header, nonce and tag.
  if (sealed.size() < kHeaderSize + kNonceSize + kTagSize || sealed[0] != kFormatVersion) {
    return std::nullopt;
  }
  // The source comes from the blob, not from resolve, so blobs sealed under the source this object
  // did not pick still open.
  const auto source = static_cast<KeySource>(sealed[1]);
  if (source != KeySource::SecretService && source != KeySource::KeyFile) {
    return std::nullopt;
  }
  // create is false: opening never makes a key, and a missing key gives nullopt.
  const SecretKey* key = impl_->keyOf(source, false);
  if (!key) {
    return std::nullopt;
  }
  return openSealed(key->bytes, sealed);
}

// Under Automatic the first call goes through resolve, and that can create the Secret Service key.
KeySource DataProtection::effectiveSource() { return impl_->resolve(); }

// Returns only the path; the file need not exist.
fs::path DataProtection::keyFilePath() const { return impl_->keyFile(); }

bool DataProtection::secretServiceReachable(std::chrono::milliseconds timeout) {
  SecretKey probe;
  // A service with no matching item counts as reachable, while an item that fails to decode counts
  // as unreachable; the probe key is wiped when it goes out of scope.
  return secretServiceLookup(timeout, probe) != LookupResult::Unreachable;
}

}  // namespace quillory::platform
