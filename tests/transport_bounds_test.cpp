// The transport's bounds against a service that misbehaves after a normal start: an answer that
// trickles, a huge answer and a compression bomb end with errors that say which bound was passed,
// while the memory taken stays far below the answer's size; a cancel from another thread ends the
// request in flight, connecting included, and every later one until it is reset.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <simdjson.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>

#include "peak_memory.h"
#include "transport_support.h"
#include "wait_for.h"

namespace quillory {
namespace {

using namespace quillory::test;

// Faults the service has not yet used up.
std::size_t PendingFaults() {
  simdjson::dom::parser parser;
  const std::string state = Admin().state();
  return simdjson::dom::array(parser.parse(state)["faults"]).size();
}

class TBoundsTest : public ::testing::Test {
 protected:
  void SetUp() override { UseSandbox(FHTTP); }
  void TearDown() override { Admin().clearFaults(); }

  // The message of the connection failure AURL ends in.
  std::string FailureOf(const std::string& AURL) {
    try {
      FHTTP.Get(AURL, false, FProxy);
    } catch (const ETwitterHTTPConnectionException& e) {
      return e.what();
    }
    return "(no failure)";
  }

  TTwitterApplicationDetails FDetails = SandboxApplication();
  TTwitterProxyDetails FProxy;
  TTwitterHTTP FHTTP{FDetails};
};

TEST_F(TBoundsTest, EachBoundEndsTheAnswerWithItsOwnError) {
  const std::string address = Rest("statuses/public_timeline.json");
  struct Case {
    const char* Fault;
    long TimeoutMs;
    std::string Expected;
  } cases[] = {
      // Two bytes a second for ten minutes: above the low-speed limit, so only the deadline ends
      // it.
      {"kind=trickle&rate=2&trickle_ms=600000", 2000,
       "The service did not answer within 2 s: " + address},
      {"kind=large&bytes=1073741824", 60000,
       "The service's answer is larger than 16 MiB: " + address},
      // About 1 MB on the wire, 1 GiB once inflated.
      {"kind=bomb&bytes=1073741824", 60000,
       "The service's answer is larger than 16 MiB: " + address},
  };
  for (const Case& c : cases) {
    TTwitterHTTPSettings settings = FHTTP.Settings();
    settings.TimeoutMs = c.TimeoutMs;
    FHTTP.SetSettings(settings);
    Admin().injectFault(c.Fault);
    std::string message;
    // The query (which could hold secrets) stays out of the message.
    const std::size_t growth =
        test::PeakGrowth([&] { message = FailureOf(address + "?count=5&key=hidden"); });
    EXPECT_EQ(message, c.Expected) << c.Fault;
    EXPECT_EQ(FHTTP.HTTP().ResponseCode(), 200) << c.Fault;
    EXPECT_LT(growth, test::kCappedAnswerPeak) << c.Fault;
    std::printf("[ figures ] %s: peak memory growth %zu KiB\n", c.Fault, growth / 1024);
  }
  // A normal answer under the same bounds.
  EXPECT_EQ(FHTTP.Get(address, false, FProxy).front(), '[');
}

// A TLS peer that takes the connection and never answers the handshake.
class TSilentPeer {
 public:
  TSilentPeer() {
    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(FListen, 4) != 0 ||
        ::getsockname(FListen, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen");
    }
    FPort = ntohs(address.sin_port);
  }
  ~TSilentPeer() {
    if (FPeer >= 0) ::close(FPeer);
    ::close(FListen);
  }
  std::string URL() const { return "https://127.0.0.1:" + std::to_string(FPort) + "/"; }
  // True once a client has connected.
  bool Connected() {
    if (FPeer < 0) {
      pollfd p{FListen, POLLIN, 0};
      if (::poll(&p, 1, 0) == 1) FPeer = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
    }
    return FPeer >= 0;
  }

 private:
  int FListen = -1;
  int FPeer = -1;
  int FPort = 0;
};

TEST_F(TBoundsTest, CancelEndsTheRequestInFlightAndEveryLaterOne) {
  const std::string timeline = Rest("statuses/public_timeline.json");
  TSilentPeer silent;
  struct Case {
    const char* What;
    std::string URL;
    std::function<bool()> UnderWay;
  } cases[] = {
      // The stall outlasts every other limit of the request: only the cancel can end it early.
      {"body stalled", timeline,
       [] { return PendingFaults() == 0; }},  // the service took the fault: the answer started
      {"TLS handshake unanswered", silent.URL(), [&silent] { return silent.Connected(); }},
  };
  for (const Case& c : cases) {
    if (c.URL == timeline) Admin().injectFault("kind=stall&stall_ms=120000");
    auto outcome = std::async(std::launch::async, [&] { return FailureOf(c.URL); });
    ASSERT_TRUE(test::waitFor(c.UnderWay, std::chrono::seconds(20))) << c.What;
    FHTTP.Cancel();
    ASSERT_EQ(outcome.wait_for(std::chrono::seconds(20)), std::future_status::ready) << c.What;
    EXPECT_EQ(outcome.get(), "The request was cancelled") << c.What;

    // Later requests fail at once, before anything is sent.
    EXPECT_EQ(FailureOf(timeline), "The request was cancelled") << c.What;
    EXPECT_EQ(FHTTP.HTTP().ResponseCode(), -1) << c.What;
    FHTTP.ResetCancel();
    EXPECT_EQ(FHTTP.Get(timeline, false, FProxy).front(), '[') << c.What;
  }
}

}  // namespace
}  // namespace quillory
