/*
 * Runs the scripted signing service as a child process. The constructor writes a config.json built
 * from ServiceOptions into a fresh temporary directory, spawns the service script with stderr sent
 * to service.err, and waits until the service creates its ready file. The service records each
 * request as numbered files under requests/, which requests() reads back. The destructor stops the
 * process and removes the directory.
 */
#include "support/signing_service.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "support/temp_home.h"
#include "support/test_network.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// A phase with an empty certificate or tls takes the value from the options; commas are placed
// between entries by checking whether out is still empty.
std::string phases_json(const ServiceOptions& o) {
  std::string out;
  for (const ServiceOptions::Phase& phase : o.phases) {
    const std::string& name = phase.certificate.empty() ? o.certificate : phase.certificate;
    out += std::string(out.empty() ? "" : ",") +
           "{\"connections\":" + std::to_string(phase.connections) +
           ",\"certificate\":" + json_string(test_pki(name + ".pem")) +
           ",\"key\":" + json_string(test_pki(name + ".key")) +
           ",\"tls\":" + json_string(phase.tls.empty() ? o.tls : phase.tls) + "}";
  }
  return "[" + out + "]";
}

// Key numbers become JSON strings because JSON object keys must be strings; replies is pasted in
// raw, so it must already be valid JSON.
std::string config_json(const ServiceOptions& o, const std::string& dir) {
  std::string keys;
  for (const auto& [number, file] : o.keys)
    keys += (keys.empty() ? "" : ",") + json_string(std::to_string(number)) + ":" + json_string(file);
  return "{\"listen\":[\"127.0.0.1\"," OMBRELIN_TEST_SERVICE_PORT "],"
         "\"certificate\":" + json_string(test_pki(o.certificate + ".pem")) +
         ",\"key\":" + json_string(test_pki(o.certificate + ".key")) +
         ",\"tls\":" + json_string(o.tls) +
         ",\"silent\":" + (o.silent ? "true" : "false") +
         ",\"never_accept\":" + (o.never_accept ? "true" : "false") +
         ",\"reset_on_accept\":" + (o.reset_on_accept ? "true" : "false") +
         ",\"handshake_alert\":" + json_string(o.handshake_alert) +
         ",\"session_cache\":" + (o.session_cache ? "true" : "false") +
         ",\"phases\":" + phases_json(o) +
         ",\"record\":" + json_string(dir + "/requests") +
         ",\"ready\":" + json_string(dir + "/ready") +
         ",\"keys\":{" + keys + "}" +
         ",\"replies\":" + o.replies + "}";
}

}  // namespace

std::string json_string(const std::string& text) {
  static const char* const kHex = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string test_pki(const std::string& name) { return std::string(OMBRELIN_TEST_PKI) + "/" + name; }

SigningService::SigningService(const ServiceOptions& options) {
  // Done before spawning, so the child is started after the test network has been entered.
  enter_test_network();
  std::string pattern = (fs::temp_directory_path() / "ombrelin-service-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  dir_ = pattern;
  fs::create_directories(dir_ + "/requests");
  const std::string config = dir_ + "/config.json";
  write_file(config, config_json(options, dir_));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 2 of the child goes to service.err, which the start-up failure message below
  // reports.
  posix_spawn_file_actions_addopen(&actions, 2, (dir_ + "/service.err").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const char* argv[] = {OMBRELIN_PYTHON, OMBRELIN_SIGNING_SERVICE, config.c_str(), nullptr};
  const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr,
                                  const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start the signing service");

  // Polls every 10 ms for the ready file, for at most 20 seconds, checking each time whether the
  // child has already exited.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(dir_ + "/ready")) {
    const bool exited = waitpid(pid_, nullptr, WNOHANG) == pid_;
    if (exited || std::chrono::steady_clock::now() > give_up) {
      const std::string err = read_file(dir_ + "/service.err");
      // A child that has already exited was reaped by waitpid above; otherwise it is stopped and
      // reaped here, and the directory is removed, because a constructor that throws never runs
      // the destructor.
      if (!exited) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
      }
      std::error_code ignored;
      fs::remove_all(dir_, ignored);
      throw std::runtime_error("the signing service did not start: " + err);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

SigningService::~SigningService() {
  // pid_ stays -1 only when construction failed; otherwise SIGTERM is sent and the child reaped,
  // so it does not linger.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

std::vector<RecordedRequest> SigningService::requests() const {
  std::vector<RecordedRequest> out;
  // Requests are numbered from 1 with no gaps, and reading stops at the first number without a
  // .req file; each request's .sni, .at and .resumed files sit beside it.
  for (int n = 1; fs::exists(dir_ + "/requests/" + std::to_string(n) + ".req"); ++n) {
    const std::string base = dir_ + "/requests/" + std::to_string(n);
    out.push_back({read_file(base + ".sni"), read_file(base + ".req"),
                   std::stod(read_file(base + ".at")), read_file(base + ".resumed") == "1"});
  }
  return out;
}
