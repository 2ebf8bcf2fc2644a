// OpenSSH (Debian's openssh-client and openssh-server) with the token as
// its PKCS #11 provider, in both profiles: ssh-keygen -D prints the token's
// public keys, and ssh -I logs in with one of them to a loopback sshd of
// the test's own. In the strict profile OpenSSH finds the keys through the
// certificates, after the module refused its search for public-key
// objects; in the compatible one it finds the public-key objects as well,
// and must still list each key once.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "apps/app_support.h"

namespace {

namespace fs = std::filesystem;

// The machine's own user namespace, not one the test network made for an
// unprivileged user: uid 0 in it is the machine's root.
bool machine_user_namespace() {
  std::ifstream map("/proc/self/uid_map");
  unsigned long inside = 1, outside = 1, count = 0;
  map >> inside >> outside >> count;
  return inside == 0 && outside == 0 && count == 4294967295UL;
}

// The base64 blob of an "ssh-rsa AAAA... comment" line.
std::string key_blob(const std::string& line) {
  std::istringstream in(line);
  std::string type, blob;
  in >> type >> blob;
  return type + " " + blob;
}

class OpenSsh : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    owner.issue(12, "A1B", "RADIZ RERAV");
    cert = &owner.issue(4711, "C511223344556677", "Segundo Titular");
    if (GetParam()) owner.compat_profile();
  }

  // The OpenSSH form of certificate c's public key, as ssh-keygen converts
  // it from the certificate's key.
  std::string ssh_public_key(const TokenCert& c) const {
    const AppResult converted =
        run_app({APP_SSH_KEYGEN, "-i", "-m", "PKCS8", "-f", write_public_key_pem(c, owner.work())});
    EXPECT_EQ(converted.status, 0) << converted.output;
    return key_blob(converted.output);
  }

  TokenOwner owner;
  const TokenCert* cert = nullptr;
};

TEST_P(OpenSsh, SshKeygenPrintsEachKeyOfTheTokenOnce) {
  const AppResult listed = run_app({APP_SSH_KEYGEN, "-D", OMBRELIN_MODULE_PATH});
  ASSERT_EQ(listed.status, 0) << listed.output;
  EXPECT_EQ(occurrences(listed.output, "ssh-rsa "), owner.certs().size()) << listed.output;
  for (const TokenCert& c : owner.certs())
    EXPECT_EQ(occurrences(listed.output, ssh_public_key(c) + " "), 1u) << listed.output;
}

// sshd with a configuration of the test's own, on a free loopback port,
// letting in the user who runs the test with the token's key alone.
TEST_P(OpenSsh, SshLogsInWithTheTokensKey) {
  SigningService service(owner.accepting_service());
  // An unprivileged user's test network is a user namespace where the test
  // is root to sshd, yet cannot become sshd's privilege-separation user.
  if (geteuid() == 0 && !machine_user_namespace()) GTEST_SKIP() << "sshd needs the machine's root";
  const TempDir sshd;
  const int port = free_port();
  const passwd* user = getpwuid(geteuid());
  ASSERT_NE(user, nullptr);
  // sshd run by root separates privileges into this directory, which
  // Debian's service unit makes at boot.
  if (geteuid() == 0) fs::create_directories("/run/sshd");
  const AppResult host_key =
      run_app({APP_SSH_KEYGEN, "-q", "-t", "ed25519", "-N", "", "-f", sshd / "host_key"});
  ASSERT_EQ(host_key.status, 0) << host_key.output;
  write_file(sshd / "authorized_keys", ssh_public_key(*cert) + "\n");
  write_file(sshd / "sshd_config", "ListenAddress 127.0.0.1\n"
                                   "Port " + std::to_string(port) + "\n"
                                   "HostKey " + sshd / "host_key" + "\n"
                                   "PidFile " + sshd / "sshd.pid" + "\n"
                                   "AuthorizedKeysFile " + sshd / "authorized_keys" + "\n"
                                   "AuthenticationMethods publickey\n"
                                   "PermitRootLogin prohibit-password\n"
                                   "UsePAM no\n"
                                   "StrictModes no\n");
  // sshd re-executes itself, so it wants its absolute path.
  BackgroundApp server({APP_SSHD, "-D", "-e", "-f", sshd / "sshd_config"});
  ASSERT_TRUE(server.wait_listening(port)) << server.output();

  const AppResult login = run_app(
      {APP_SSH, "-F", "/dev/null", "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=no", "-o",
       "UserKnownHostsFile=/dev/null", "-p", std::to_string(port),
       "-I", OMBRELIN_FASTPOLL_MODULE_PATH, std::string(user->pw_name) + "@127.0.0.1", "echo",
       "ok"});
  EXPECT_EQ(login.status, 0) << login.output << server.output() << owner.home().log();
  EXPECT_NE(login.output.find("ok\n"), std::string::npos) << login.output;
  EXPECT_EQ(service.requests().size(), 2u);  // one signature request, one status query
}

INSTANTIATE_TEST_SUITE_P(Profiles, OpenSsh, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Compatible" : "Strict";
                         });

}  // namespace
