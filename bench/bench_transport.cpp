// Requests per second through the transport against a loopback HTTPS server: each request gets a
// fresh request object, yet connections and TLS sessions are reused; beside it the same request on
// a new connection every time, which is what the reuse saves.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "Twitter_HTTP.h"

namespace {

using namespace quillory;

namespace fs = std::filesystem;

// A self-signed certificate for 127.0.0.1 and its key, as PEM files in ADirectory.
void MakeCertificate(const fs::path& ADirectory) {
  // A P-256 EC key; the same key is put into the certificate and then signs it, which makes the
  // certificate self-signed.
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* certificate = X509_new();
  if (!key || !certificate) throw std::runtime_error("no certificate");
  // Value 2 means X.509 v3, the version that can carry the subjectAltName extension added below.
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
  // Valid from one minute ago to one hour ahead: the backdating covers small clock differences,
  // and every benchmark must finish within the hour.
  X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
  X509_set_pubkey(certificate, key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer equals subject, so cert.pem is both the server's certificate and the CA file that
  // CAFile() gives clients to trust.
  X509_set_issuer_name(certificate, name);
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* san =
      X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1");
  X509_add_ext(certificate, san, -1);
  X509_EXTENSION_free(san);
  X509_sign(certificate, key, EVP_sha256());
  FILE* out = std::fopen((ADirectory / "cert.pem").c_str(), "w");
  PEM_write_X509(out, certificate);
  std::fclose(out);
  out = std::fopen((ADirectory / "key.pem").c_str(), "w");
  PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(out);
  X509_free(certificate);
  EVP_PKEY_free(key);
}

// The process id in the name keeps parallel benchmark runs from overwriting each other's key
// files.
fs::path CertificateDirectory() {
  const fs::path directory =
      fs::temp_directory_path() / ("quillory-bench-" + std::to_string(::getpid()));
  fs::create_directories(directory);
  MakeCertificate(directory);
  return directory;
}

class TServer {
 public:
  // FDirectory is declared before FServer, so the certificate files exist before SSLServer loads
  // them; swapping the two fields would break startup.
  TServer()
      : FDirectory(CertificateDirectory()),
        FServer((FDirectory / "cert.pem").c_str(), (FDirectory / "key.pem").c_str()) {
    FServer.Get("/1/statuses/home_timeline.json",
                [](const httplib::Request&, httplib::Response& res) {
                  // 2048 spaces followed by "[]" make a 2050-byte body that is still a valid empty
                  // JSON array.
                  res.set_content(std::string(2048, ' ') + "[]", "application/json");
                });
    // As production servers do; otherwise small answers wait for delayed acknowledgements.
    FServer.set_tcp_nodelay(true);
    // The server binds to a free port and returns it; URL() builds the request address from it.
    FPort = FServer.bind_to_any_port("127.0.0.1");
    // The loop below waits until the listener runs, so the first request cannot race the server's
    // start.
    FThread = std::thread([this] { FServer.listen_after_bind(); });
    while (!FServer.is_running()) std::this_thread::yield();
  }
  // stop() must come before join(), or listen_after_bind never returns; the files are removed only
  // after the server is gone.
  ~TServer() {
    FServer.stop();
    FThread.join();
    fs::remove_all(FDirectory);
  }
  std::string CAFile() const { return (FDirectory / "cert.pem").string(); }
  std::string URL() const {
    return "https://127.0.0.1:" + std::to_string(FPort) + "/1/statuses/home_timeline.json?count=20";
  }

 private:
  fs::path FDirectory;
  httplib::SSLServer FServer;
  int FPort = 0;
  std::thread FThread;
};

// A function-local static: the server starts on first use, all three benchmarks share it, and it
// is torn down at exit.
TServer& Server() {
  static TServer server;
  return server;
}

// One TTwitterHTTP serves every iteration, so its connection can be reused; ASigned chooses
// whether each request is signed with the key and secret.
void Get(benchmark::State& state, bool ASigned) {
  TTwitterApplicationDetails details;
  details.SetApiKey("key");
  details.SetApiSecret("secret");
  TTwitterHTTP http(details);
  TTwitterHTTPSettings settings;
  settings.CAFile = Server().CAFile();
  http.SetSettings(settings);
  const TTwitterProxyDetails proxy;
  const std::string url = Server().URL();
  // DoNotOptimize keeps the response from being discarded as unused.
  for (auto _ : state) benchmark::DoNotOptimize(http.Get(url, ASigned, proxy));
  // With items set to iterations, the report shows requests per second.
  state.SetItemsProcessed(state.iterations());
}

void BM_TransportGet(benchmark::State& state) { Get(state, false); }
// Wall-clock time also counts the server thread's work and the waits on the socket, not just this
// thread's CPU time.
BENCHMARK(BM_TransportGet)->UseRealTime();

void BM_TransportSignedGet(benchmark::State& state) { Get(state, true); }
BENCHMARK(BM_TransportSignedGet)->UseRealTime();

void BM_NewConnectionEachGet(benchmark::State& state) {
  const TTwitterProxyDetails proxy;
  TTwitterHTTPSettings settings;
  settings.CAFile = Server().CAFile();
  const std::string url = Server().URL();
  for (auto _ : state) {
    // Built inside the loop, so each iteration's connection setup falls within the measured time.
    TTwitterHTTPRequest request(url, proxy, settings);
    benchmark::DoNotOptimize(request.Get());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NewConnectionEachGet)->UseRealTime();

}  // namespace

// Defines main, which runs every registered benchmark.
BENCHMARK_MAIN();
