// OpenSC's pkcs11-tool against a service that refuses: when C_Sign answers
// the refusal, pkcs11-tool signs again in parts (C_SignInit, C_SignUpdate,
// C_SignFinal). That second signature goes to the service as well, is
// refused as well, and pkcs11-tool fails without writing a signature file;
// in both profiles.
#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "sign/sign_support.h"
#include "support/test_certs.h"

namespace {

TEST(Pkcs11ToolRefusal, NoSignatureFromARefusal) {
  for (const bool compat : {false, true}) {
    SCOPED_TRACE(compat ? "compatible profile" : "strict profile");
    TempHome home;
    FakeNotifySend notify;
    put_user_certificate(home);
    if (compat) home.write_config("perfil", "compat\n");
    SigningService service(signing(
        R"({"post": [{"json": {"id": 57}, "times": 2}], "status": [{"json": {"status": "RECUSADO",)"
        R"( "desafioAssinado": null}, "times": 2}]})"));
    const std::string in = home.home() + "/in";
    const std::string sig = home.home() + "/sig";
    write_file(in, test_data(51));

    int status = -1;
    const std::string out =
        run_shell(std::string(TOOL_ENV) + PKCS11_TOOL + " --module " + OMBRELIN_FASTPOLL_MODULE_PATH +
                " --sign --id 0500000000000000 -m RSA-PKCS -i " + in + " -o " + sig,
            status);
    EXPECT_NE(status, 0) << out;
    EXPECT_NE(out.find("C_SignFinal"), std::string::npos) << out;
    EXPECT_NE(out.find("CKR_FUNCTION_CANCELED"), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(sig)) << read_file(sig).size() << " bytes written";
    // Both tries asked the user, with the same request.
    const auto posts = requests_of(service, "POST ");
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].bytes, posts[1].bytes);
  }
}

}  // namespace
