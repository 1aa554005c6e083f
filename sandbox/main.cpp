// quillory-sandbox: a local HTTPS service speaking the microblogging API for tests and demos.
// Prints one line of JSON (port, CA file, keys, accounts, admin token) and serves until
// SIGTERM or SIGINT.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "options.h"
#include "server.h"

int main(int argc, char** argv) {
  sandbox::Options options;
  try {
    options = sandbox::parseOptions(argc, argv);
  } catch (const std::invalid_argument& e) {
    if (*e.what() != '\0') std::cerr << "quillory-sandbox: " << e.what() << "\n";
    std::cerr << sandbox::usage();
    return 2;
  }

  // Signals are taken by one thread with sigwait; every other thread starts with them blocked.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a client that goes away must not end the service

  try {
    std::error_code ec;
    std::filesystem::create_directories(options.stateDir, ec);
    if (ec) throw std::runtime_error("cannot create " + options.stateDir + ": " + ec.message());

    sandbox::Service service(std::move(options));
    service.bind();
    std::cout << service.startLine() << std::endl;

    std::atomic<bool> finished{false};
    std::thread waiter([&service, &finished, stopSignals] {
      int signal = 0;
      sigwait(&stopSignals, &signal);
      // A signal may come before the listener runs, when stopping it does nothing yet: keep
      // asking until it has ended.
      while (!finished) {
        service.stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    const bool ok = service.run();
    finished = true;
    kill(getpid(), SIGTERM);  // wakes the waiter when the listener ended by itself
    waiter.join();
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "quillory-sandbox: " << e.what() << "\n";
    return 1;
  }
}
