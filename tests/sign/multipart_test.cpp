// Signing in parts with a token key, in both profiles: C_SignUpdate gathers
// the parts and C_SignFinal signs them through the service exactly as
// C_Sign signs their concatenation, with C_Sign's answers; a refusal or a
// failure is answered as such, never with a made-up value.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <string>
#include <vector>

#include "sign/sign_support.h"

namespace {

std::string script(const std::string& status_replies, int posts = 1) {
  return R"({"post": [{"json": {"id": 57}, "times": )" + std::to_string(posts) +
         R"(}], "status": [)" + status_replies + "]}";
}

const std::string kRefused = R"({"json": {"status": "RECUSADO", "desafioAssinado": null}})";

// The challenge of the last signature request the service received.
std::string last_challenge(const SigningService& service) {
  const auto posts = requests_of(service, "POST ");
  if (posts.empty()) return "<none>";
  rapidjson::Document body;
  body.Parse(split_request(posts.back().bytes).body.c_str());
  if (!body.IsObject() || !body.HasMember("desafio")) return "<broken>";
  return body["desafio"].GetString();
}

class MultiPart : public ::testing::TestWithParam<SignProfile> {};

// The request of the parts is byte for byte the request of their
// concatenation, and the signature verifies.
TEST_P(MultiPart, SameRequestAsSinglePart) {
  CK_RSA_PKCS_PSS_PARAMS pss{CKM_SHA256, CKG_MGF1_SHA256, 32};
  const struct {
    const char* name;
    CK_MECHANISM_TYPE mechanism;
    CK_RSA_PKCS_PSS_PARAMS* pss;
    std::size_t size;
    std::vector<std::size_t> parts;
  } cases[] = {
      {"PKCS #1 v1.5, three parts", CKM_RSA_PKCS, nullptr, 51, {1, 30, 20}},
      {"PKCS #1 v1.5, one part", CKM_RSA_PKCS, nullptr, 51, {51}},
      {"PSS, byte by byte", CKM_RSA_PKCS_PSS, &pss, 32, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SignSetup s(GetParam());
    SigningService service(signing(script(accepted() + "," + accepted(), 2)));
    const std::string data = test_data(c.size);
    ASSERT_EQ(s.sign_init(c.mechanism, c.pss), CKR_OK);
    ASSERT_EQ(s.sign(data), CKR_OK);

    ASSERT_EQ(s.sign_init(c.mechanism, c.pss), CKR_OK);
    ASSERT_EQ(s.update(parts_of(data, c.parts)), CKR_OK);
    EXPECT_EQ(requests_of(service, "POST ").size(), 1u);  // nothing sent by the updates
    EXPECT_EQ(s.final(), CKR_OK);
    EXPECT_EQ(s.length, 256u);
    EXPECT_TRUE(verifies(data, s.signature, c.pss));

    const auto posts = requests_of(service, "POST ");
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[1].bytes, posts[0].bytes);
    EXPECT_EQ(s.notify.calls().size(), 2u);
    EXPECT_EQ(s.messages(), std::vector<std::string>{});
    EXPECT_EQ(s.final(), CKR_OPERATION_NOT_INITIALIZED);  // the operation is over
  }
}

// Whatever ends the exchange without a signature is C_SignFinal's answer,
// with C_Sign's log lines: nothing is written into the caller's buffer,
// the length is the stated 256, the operation is over.
TEST_P(MultiPart, FailuresAreAnswered) {
  const struct {
    const char* name;
    std::string script;
    CK_RV rv;
    std::vector<std::string> messages;
  } cases[] = {
      {"refused", script(kRefused), CKR_FUNCTION_CANCELED, {}},
      {"never decided", script(waiting(20)), CKR_FUNCTION_CANCELED,
       {"Retornando CKR_FUNCTION_CANCELED depois de receber 20 vezes AGUARDANDO."}},
      {"request not taken", R"({"post": [{"json": {"ID": 57}}]})", CKR_FUNCTION_FAILED,
       {"JSON recebido nao veio com id:", R"({"ID":57})", "Erro ao enviar pedido de assinatura."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SignSetup s(GetParam());
    SigningService service(signing(c.script));
    ASSERT_EQ(s.sign_init(), CKR_OK);
    ASSERT_EQ(s.update({"Documento ", "assinado"}), CKR_OK);
    EXPECT_EQ(s.final(), c.rv);
    EXPECT_EQ(s.length, 256u);
    EXPECT_EQ(s.signature, std::string(256, '\xEE'));
    EXPECT_EQ(requests_of(service, "POST ").size(), 1u);
    EXPECT_EQ(s.messages(), c.messages);
    EXPECT_EQ(s.final(), CKR_OPERATION_NOT_INITIALIZED);
  }
}

// A length query and a short buffer are answered before anything is sent
// and keep the operation, its data and its PSS parameters; the compatible
// profile tells the length needed.
TEST_P(MultiPart, LengthBeforeAnythingIsSent) {
  SignSetup s(GetParam());
  SigningService service(signing(script(accepted())));
  CK_RSA_PKCS_PSS_PARAMS pss{CKM_SHA384, CKG_MGF1_SHA384, 48};
  ASSERT_EQ(s.sign_init(CKM_RSA_PKCS_PSS, &pss), CKR_OK);
  const std::string data = test_data(48);
  ASSERT_EQ(s.update(parts_of(data, {40, 8})), CKR_OK);

  CK_ULONG length = 7;
  EXPECT_EQ(s.module->C_SignFinal(1, nullptr, &length), CKR_OK);
  EXPECT_EQ(length, 256u);
  EXPECT_EQ(s.final(255), CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(s.length, GetParam() == SignProfile::kCompat ? 256u : 255u);
  CK_BYTE out[256];
  EXPECT_EQ(s.module->C_SignFinal(1, out, nullptr), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(s.module->C_SignFinal(2, nullptr, &length), CKR_SESSION_HANDLE_INVALID);
  EXPECT_TRUE(service.requests().empty());
  EXPECT_TRUE(s.notify.calls().empty());

  EXPECT_EQ(s.final(), CKR_OK);
  EXPECT_TRUE(verifies(data, s.signature, &pss));
  rapidjson::Document body;
  body.Parse(split_request(requests_of(service, "POST ").at(0).bytes).body.c_str());
  ASSERT_TRUE(body.IsObject());
  EXPECT_STREQ(body["algoritmoHash"].GetString(), "SHA2_384");
  EXPECT_STREQ(body["tipoPadding"].GetString(), "PSS_SALT_LEN_MD");
}

// The service cannot sign nothing: a C_SignFinal with no part given is
// refused as C_Sign refuses empty data, before anything is sent, and the
// operation stays for the parts still to come.
TEST_P(MultiPart, NothingGathered) {
  SignSetup s(GetParam());
  SigningService service(signing(script(kRefused)));
  ASSERT_EQ(s.sign_init(), CKR_OK);
  CK_ULONG length = 0;
  EXPECT_EQ(s.module->C_SignFinal(1, nullptr, &length), CKR_DATA_LEN_RANGE);
  EXPECT_EQ(s.final(), CKR_DATA_LEN_RANGE);
  EXPECT_TRUE(service.requests().empty());
  EXPECT_EQ(s.messages(), std::vector<std::string>{});
  ASSERT_EQ(s.update({"x"}), CKR_OK);
  EXPECT_EQ(s.final(), CKR_FUNCTION_CANCELED);
  EXPECT_EQ(last_challenge(service), base64("x"));
}

// The parts are bounded as C_Sign's data is: up to 64 KiB in all. The part
// that would pass it is refused and ends the operation, since the data
// without it must never be signed.
TEST_P(MultiPart, GatheredDataIsBounded) {
  const std::string data = test_data(65536);
  {
    SignSetup s(GetParam());
    SigningService service(signing(script(kRefused)));
    ASSERT_EQ(s.sign_init(), CKR_OK);
    ASSERT_EQ(s.update(parts_of(data, {4096})), CKR_OK);
    EXPECT_EQ(s.final(), CKR_FUNCTION_CANCELED);
    EXPECT_EQ(last_challenge(service), base64(data));
  }
  SignSetup s(GetParam());
  SigningService service(signing(script(kRefused)));
  ASSERT_EQ(s.sign_init(), CKR_OK);
  ASSERT_EQ(s.update(parts_of(data, {4096})), CKR_OK);
  EXPECT_EQ(s.update({"y"}), CKR_DATA_LEN_RANGE);
  EXPECT_EQ(s.messages(), std::vector<std::string>{
                              "Desafio de 65537 bytes excede o limite de 65536 bytes."});
  EXPECT_EQ(s.final(), CKR_OPERATION_NOT_INITIALIZED);
  EXPECT_TRUE(service.requests().empty());
}

// The parts belong to their operation: closing the session, or a C_Sign
// that signs its own data, drops them; C_Finalize keeps them with the
// operation.
TEST_P(MultiPart, PartsLiveWithTheirOperation) {
  const struct {
    const char* name;
    void (*between)(SignSetup&);
    std::string signed_data;
  } cases[] = {
      {"C_CloseSession",
       [](SignSetup& s) {
         ASSERT_EQ(s.module->C_CloseSession(1), CKR_OK);
         ASSERT_EQ(s.sign_init(), CKR_OK);
       },
       "def"},
      {"C_CloseAllSessions",
       [](SignSetup& s) {
         ASSERT_EQ(s.module->C_CloseAllSessions(1), CKR_OK);
         s.module.open_session();
         ASSERT_EQ(s.sign_init(), CKR_OK);
       },
       "def"},
      {"C_Sign",
       [](SignSetup& s) {
         ASSERT_EQ(s.sign("own"), CKR_FUNCTION_CANCELED);
         ASSERT_EQ(s.sign_init(), CKR_OK);
       },
       "def"},
      {"C_Finalize", [](SignSetup& s) {
         ASSERT_EQ(s.module->C_Finalize(nullptr), CKR_OK);
         ASSERT_EQ(s.module->C_Initialize(nullptr), CKR_OK);
       },
       "abcdef"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SignSetup s(GetParam());
    SigningService service(signing(script(kRefused + "," + kRefused, 2)));
    ASSERT_EQ(s.sign_init(), CKR_OK);
    ASSERT_EQ(s.update({"abc"}), CKR_OK);
    c.between(s);
    ASSERT_EQ(s.update({"def"}), CKR_OK);
    EXPECT_EQ(s.final(), CKR_FUNCTION_CANCELED);
    EXPECT_EQ(last_challenge(service), base64(c.signed_data));
  }
}

// While C_SignFinal waits for the service the application's other threads
// are answered, and the sign family is kept off the signature it performs.
TEST_P(MultiPart, FinalWaitsWithoutTheLock) {
  SignSetup s(GetParam());
  SigningService service(slow_acceptance());
  ASSERT_EQ(s.sign_init(), CKR_OK);
  const std::string data = test_data(35);
  ASSERT_EQ(s.update({data}), CKR_OK);
  SignatureInBackground signer(service, [&s] { return s.final(); });

  std::string copy = data;
  CK_BYTE* bytes = reinterpret_cast<CK_BYTE*>(copy.data());
  CK_BYTE other[256];
  CK_ULONG other_len = sizeof other;
  EXPECT_EQ(s.module->C_SignUpdate(1, bytes, copy.size()), CKR_OPERATION_ACTIVE);
  EXPECT_EQ(s.module->C_SignFinal(1, other, &other_len), CKR_OPERATION_ACTIVE);
  EXPECT_EQ(s.module->C_Sign(1, bytes, copy.size(), other, &other_len), CKR_OPERATION_ACTIVE);
  CK_TOKEN_INFO token{};
  EXPECT_EQ(s.module->C_GetTokenInfo(1, &token), CKR_OK);
  EXPECT_FALSE(signer.done());

  EXPECT_EQ(signer.finish(), CKR_OK);
  EXPECT_TRUE(verifies(data, s.signature));
  EXPECT_EQ(requests_of(service, "POST ").size(), 1u);
  EXPECT_EQ(s.sign_init(), CKR_OK);
}

INSTANTIATE_TEST_SUITE_P(Profiles, MultiPart,
                         ::testing::Values(SignProfile::kStrict, SignProfile::kCompat),
                         [](const auto& info) { return std::string(profile_name(info.param)); });

}  // namespace
