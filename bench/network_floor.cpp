// The tray program's network stack and nothing else: libcurl with OpenSSL, initialised, one
// HTTPS answer read and its connection kept, as a poll leaves them. Its memory is the floor under
// what the tray program's network part can cost.
//   bench_network_floor <https address> <CA file>
#include <curl/curl.h>
#include <unistd.h>

#include <cstdio>

namespace {

std::size_t Discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_network_floor <https address> <CA file>\n");
    return 2;
  }
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return 1;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return 1;
  curl_easy_setopt(curl, CURLOPT_URL, argv[1]);
  curl_easy_setopt(curl, CURLOPT_CAINFO, argv[2]);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Discard);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  const CURLcode result = curl_easy_perform(curl);
  if (result != CURLE_OK) {
    std::fprintf(stderr, "%s\n", curl_easy_strerror(result));
    return 1;
  }
  std::puts("ready");
  std::fflush(stdout);
  pause();
  curl_easy_cleanup(curl);
  curl_global_cleanup();
  return 0;
}
