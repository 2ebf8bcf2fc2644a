// What C_Sign answers for each status reply of the service, and the checks
// it makes before anything is sent. The fast-polling module paces the
// queries 50 ms apart; pacing_test.cpp covers the real interval.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <memory>
#include <string>
#include <vector>

#include "sign/sign_support.h"

namespace {

// The fake service answers the one POST with id 57 and then serves the status replies in the order
// given.
std::string script(const std::string& status_replies) {
  return R"({"post": [{"json": {"id": 57}}], "status": [)" + status_replies + "]}";
}

// The body goes out as raw text, not as JSON, so the service can also serve empty, truncated or
// malformed bodies.
std::string body_reply(const std::string& body) { return R"({"body": )" + json_string(body) + "}"; }

std::string accepted_with(const std::string& desafio) {
  return body_reply(R"({"status":"ACEITO","desafioAssinado":)" + json_string(desafio) + "}");
}

// Status queries are the GET requests; the POST is the signature request itself.
std::size_t status_queries(const SigningService& service) { return requests_of(service, "GET ").size(); }

// The signature comes back after three waiting answers: four queries, all
// for the request's id, and a signature that verifies with the user's
// certificate.
TEST(SignOutcome, AcceptedAfterThreeWaiting) {
  CK_RSA_PKCS_PSS_PARAMS pss{CKM_SHA256, CKG_MGF1_SHA256, 32};
  const struct {
    const char* name;
    CK_MECHANISM_TYPE mechanism;
    CK_RSA_PKCS_PSS_PARAMS* pss;
    // The PSS case signs 32 bytes, the size of a SHA-256 digest, which is the hash its parameters
    // name.
    std::size_t data_size;
  } cases[] = {
      {"PKCS #1 v1.5", CKM_RSA_PKCS, nullptr, 51},
      {"PSS", CKM_RSA_PKCS_PSS, &pss, 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SignSetup s;
    // Three AGUARDANDO replies followed by ACEITO means the fourth query is the last one.
    SigningService service(signing(script(waiting(3) + "," + accepted())));
    ASSERT_EQ(s.sign_init(c.mechanism, c.pss), CKR_OK);
    const std::string data = test_data(c.data_size);

    EXPECT_EQ(s.sign(data), CKR_OK);
    EXPECT_EQ(s.length, 256u);
    EXPECT_TRUE(verifies(data, s.signature, c.pss));
    const auto queries = requests_of(service, "GET ");
    ASSERT_EQ(queries.size(), 4u);
    // Only the request line, up to the first CRLF, is compared; the 57 in the path is the id from
    // the POST reply.
    for (const auto& query : queries)
      EXPECT_EQ(query.bytes.substr(0, query.bytes.find("\r\n")),
                "GET /lumavault-api/api/drivers/assinatura/57 HTTP/1.1");
    EXPECT_EQ(s.messages(), std::vector<std::string>{});
    // A C_Sign that returns a signature ends the operation, so the same call right after finds
    // nothing to continue.
    EXPECT_EQ(s.sign(data), CKR_OPERATION_NOT_INITIALIZED);  // the operation is over
  }
}

TEST(SignOutcome, RefusedEndsAtOnce) {
  SignSetup s;
  SigningService service(signing(script(R"({"json": {"status": "RECUSADO", "desafioAssinado": null}})")));
  ASSERT_EQ(s.sign_init(), CKR_OK);
  EXPECT_EQ(s.sign(test_data(20)), CKR_FUNCTION_CANCELED);
  EXPECT_EQ(s.length, 256u);
  // The buffer still holds 256 bytes of 0xEE, so nothing was written into it on refusal.
  EXPECT_EQ(s.signature, std::string(256, '\xEE'));
  // RECUSADO is final: one query and no further polling.
  EXPECT_EQ(status_queries(service), 1u);
  EXPECT_EQ(s.messages(), std::vector<std::string>{});
  EXPECT_EQ(s.sign(test_data(20)), CKR_OPERATION_NOT_INITIALIZED);
}

// Every unusable reply ends the operation with its message, the reply as an
// entry of its own, 256 as the length and nothing in the caller's buffer.
TEST(SignOutcome, UnusableStatusReply) {
  const std::string too_long = base64(std::string(257, 'x'));
  const struct {
    const char* name;
    std::string body;
    CK_RV rv;
    // The message is null only for the one case that succeeds, and the loop checks messages only
    // for failures.
    const char* message;
  } cases[] = {
      {"empty", "", CKR_FUNCTION_FAILED, "Erro no JSON recebido na consulta do pedido de assinatura:"},
      {"array", R"(["ACEITO"])", CKR_FUNCTION_FAILED,
       "Erro no JSON recebido na consulta do pedido de assinatura:"},
      {"trailing text", R"({"status":"RECUSADO","desafioAssinado":null} x)", CKR_FUNCTION_FAILED,
       "Erro no JSON recebido na consulta do pedido de assinatura:"},
      {"deeply nested", std::string(100000, '['), CKR_FUNCTION_FAILED,
       "Erro no JSON recebido na consulta do pedido de assinatura:"},
      {"deeply nested object", R"({"status":"ACEITO","desafioAssinado":"AAAA","x":)" +
                                   std::string(100000, '[') + std::string(100000, ']') + "}",
       CKR_OK, nullptr},
      {"no desafioAssinado", R"({"status":"AGUARDANDO"})", CKR_FUNCTION_FAILED,
       "JSON nao veio com status ou desafioAssinado:"},
      {"no status", R"({"desafioAssinado":"AAAA"})", CKR_FUNCTION_FAILED,
       "JSON nao veio com status ou desafioAssinado:"},
      {"status a number", R"({"status":1,"desafioAssinado":"AAAA"})", CKR_FUNCTION_FAILED,
       "JSON com status ou desafioAssinado de tipo inesperado:"},
      {"status null", R"({"status":null,"desafioAssinado":"AAAA"})", CKR_FUNCTION_FAILED,
       "JSON com status ou desafioAssinado de tipo inesperado:"},
      {"accepted, signature a number", R"({"status":"ACEITO","desafioAssinado":5})",
       CKR_FUNCTION_FAILED, "JSON com status ou desafioAssinado de tipo inesperado:"},
      {"accepted, empty signature", R"({"status":"ACEITO","desafioAssinado":""})",
       CKR_FUNCTION_FAILED, "Assinatura recebida veio vazia:"},
      {"accepted, not Base64", R"({"status":"ACEITO","desafioAssinado":"AA*A"})",
       CKR_FUNCTION_FAILED, "Assinatura recebida nao esta em Base64:"},
      {"accepted, Base64 on two lines", R"({"status":"ACEITO","desafioAssinado":"AAAA\nAAAA"})",
       CKR_FUNCTION_FAILED, "Assinatura recebida nao esta em Base64:"},
      {"accepted, Base64 cut short", R"({"status":"ACEITO","desafioAssinado":"AAAAA"})",
       CKR_FUNCTION_FAILED, "Assinatura recebida nao esta em Base64:"},
      {"accepted, padding inside", R"({"status":"ACEITO","desafioAssinado":"AA==AAAA"})",
       CKR_FUNCTION_FAILED, "Assinatura recebida nao esta em Base64:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SignSetup s;
    SigningService service(signing(script(body_reply(c.body))));
    ASSERT_EQ(s.sign_init(), CKR_OK);
    EXPECT_EQ(s.sign(test_data(20)), c.rv);
    // Every case, the unusable ones included, stops after the first query; an unusable reply is
    // not retried.
    EXPECT_EQ(status_queries(service), 1u);
    // Only the deeply nested object succeeds, because its nesting sits in an unused member after a
    // valid status and signature.
    if (c.rv != CKR_OK) {
      EXPECT_EQ(s.length, 256u);
      EXPECT_EQ(s.signature, std::string(256, '\xEE'));
      // The log holds the message and then the raw body as a separate entry; for the empty case
      // that second entry is "".
      EXPECT_EQ(s.messages(), (std::vector<std::string>{c.message, c.body}));
    }
    // A failure ends the operation just as a success does.
    EXPECT_EQ(s.sign(test_data(20)), CKR_OPERATION_NOT_INITIALIZED);
  }
}

// The signature is decoded whole, then copied: as much as the caller's
// length shows room for, and the length reports what was written.
TEST(SignOutcome, SignatureAgainstTheCallersBuffer) {
  const struct {
    const char* name;
    std::string signature;
    CK_ULONG capacity;
    CK_RV rv;
  } cases[] = {
      {"shorter than 256", std::string("\x00\x01\x02", 3), 256, CKR_OK},
      {"exactly 256", std::string(256, '\x7F'), 256, CKR_OK},
      {"512 into room for 512", std::string(512, '\x42'), 512, CKR_OK},
      {"257 into 256", std::string(257, '\x42'), 256, CKR_BUFFER_TOO_SMALL},
      {"513 into 512", std::string(513, '\x42'), 512, CKR_BUFFER_TOO_SMALL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SignSetup s;
    SigningService service(signing(script(accepted_with(base64(c.signature)))));
    ASSERT_EQ(s.sign_init(), CKR_OK);
    EXPECT_EQ(s.sign(test_data(20), c.capacity), c.rv);
    if (c.rv == CKR_OK) {
      // On success the length is the decoded size, such as 3 for the first case, not the fixed
      // 256.
      EXPECT_EQ(s.length, c.signature.size());
      EXPECT_EQ(s.signature, c.signature);
      EXPECT_EQ(s.messages(), std::vector<std::string>{});
    } else {
      // On overflow the length reports 256, not the signature's real size.
      EXPECT_EQ(s.length, 256u);
      // Only the first min(256, capacity) bytes are compared: for 513 into 512 that is 256 bytes,
      // which must all still be 0xEE.
      EXPECT_EQ(s.signature.substr(0, std::min<std::size_t>(256, c.capacity)),
                std::string(std::min<std::size_t>(256, c.capacity), '\xEE'));
      // The message gives both sizes, for example 257 and 256, so the log shows how far the
      // signature overran the buffer.
      EXPECT_EQ(s.messages(), std::vector<std::string>{
                                  "Assinatura recebida com " + std::to_string(c.signature.size()) +
                                  " bytes nao cabe no espaco de " + std::to_string(c.capacity) +
                                  " bytes da aplicacao."});
    }
  }
}

// Status texts the module does not know are not final, and count toward
// the twenty queries like "AGUARDANDO".
TEST(SignOutcome, UnknownStatusesAreCounted) {
  // Status texts are matched exactly, so lowercase "aceito" is unknown and its signature is
  // ignored.
  const std::string other = R"({"json": {"status": "aceito", "desafioAssinado": "AAAA"}, "times": )";
  const struct {
    const char* name;
    std::string replies;
    CK_RV rv;
    std::size_t queries;
    std::vector<std::string> messages;
  } cases[] = {
      {"twenty unknown", other + "20}", CKR_FUNCTION_CANCELED, 20,
       {"Retornando CKR_FUNCTION_CANCELED depois de 20 consultas sem resposta final."}},
      {"ten waiting, ten unknown", waiting(10) + "," + other + "10}", CKR_FUNCTION_CANCELED, 20,
       {"Retornando CKR_FUNCTION_CANCELED depois de 20 consultas sem resposta final."}},
      {"twenty waiting", waiting(20), CKR_FUNCTION_CANCELED, 20,
       {"Retornando CKR_FUNCTION_CANCELED depois de receber 20 vezes AGUARDANDO."}},
      {"accepted on the twentieth", waiting(10) + "," + other + "9}," + accepted(), CKR_OK, 20, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SignSetup s;
    // More replies than the module may ask for: a twenty-first query would
    // be answered, and counted.
    SigningService service(signing(script(c.replies + "," + waiting(5))));
    ASSERT_EQ(s.sign_init(), CKR_OK);
    EXPECT_EQ(s.sign(test_data(20)), c.rv);
    // Every case stops at 20 queries; in the last one, 10 waiting plus 9 unknown make 19, so
    // ACEITO arrives on the twentieth.
    EXPECT_EQ(status_queries(service), c.queries);
    // The message singles out twenty AGUARDANDO; any unknown status among them gives the more
    // general one.
    EXPECT_EQ(s.messages(), c.messages);
  }
}

// Asking for the length, or failing a check, leaves the operation and its
// PSS parameters for the next C_Sign.
TEST(SignOutcome, LengthQueryAndBadArgumentsKeepTheOperation) {
  SignSetup s;
  SigningService service(signing(script(accepted())));
  CK_RSA_PKCS_PSS_PARAMS pss{CKM_SHA384, CKG_MGF1_SHA384, 48};
  ASSERT_EQ(s.sign_init(CKM_RSA_PKCS_PSS, &pss), CKR_OK);
  std::string data = test_data(48);
  CK_BYTE* bytes = reinterpret_cast<CK_BYTE*>(data.data());

  CK_ULONG length = 7;
  // With a null output buffer, C_Sign only reports the length, replacing the 7 with 256.
  EXPECT_EQ(s.module->C_Sign(1, bytes, data.size(), nullptr, &length), CKR_OK);
  EXPECT_EQ(length, 256u);
  CK_BYTE out[256];
  // Zero-length data is refused as a bad argument, the same as a null data pointer or a null
  // length pointer.
  EXPECT_EQ(s.module->C_Sign(1, bytes, 0, out, &length), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(s.module->C_Sign(1, nullptr, data.size(), out, &length), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(s.module->C_Sign(1, bytes, data.size(), out, nullptr), CKR_ARGUMENTS_BAD);
  // A handle with no open session is refused after the operation on session 1 is found, and that
  // operation stays.
  EXPECT_EQ(s.module->C_Sign(2, bytes, data.size(), out, &length), CKR_SESSION_HANDLE_INVALID);
  // None of these calls reached the service.
  EXPECT_TRUE(service.requests().empty());

  EXPECT_EQ(s.sign(data), CKR_OK);
  // The next C_Sign still uses the SHA-384 PSS parameters given at init.
  EXPECT_TRUE(verifies(data, s.signature, &pss));
}

// A buffer below 256 bytes is refused before the user is asked anything;
// the caller's length stays as it was and so does the operation.
TEST(SignOutcome, SmallBufferRefusedBeforeAnythingIsSent) {
  SignSetup s;
  SigningService service(signing(script(accepted())));
  ASSERT_EQ(s.sign_init(), CKR_OK);
  const std::string data = test_data(51);

  EXPECT_EQ(s.sign(data, 255), CKR_BUFFER_TOO_SMALL);
  // The caller's 255 is left as it was, and nothing is sent or notified.
  EXPECT_EQ(s.length, 255u);
  EXPECT_TRUE(service.requests().empty());
  EXPECT_TRUE(s.notify.calls().empty());

  EXPECT_EQ(s.sign(data), CKR_OK);
  EXPECT_TRUE(verifies(data, s.signature));
}

// Challenges are sent whole up to 64 KiB; a longer one is refused before
// anything is sent, and the operation stays.
TEST(SignOutcome, ChallengeLength) {
  // A refusal ends each exchange after one query, so only the POST body matters here.
  const std::string refused = R"({"json": {"status": "RECUSADO", "desafioAssinado": null}})";
  const struct {
    std::size_t size;
    CK_RV rv;
  } cases[] = {
      {2000, CKR_FUNCTION_CANCELED},
      {65536, CKR_FUNCTION_CANCELED},
      {65537, CKR_DATA_LEN_RANGE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    SignSetup s;
    SigningService service(signing(script(refused)));
    ASSERT_EQ(s.sign_init(), CKR_OK);
    const std::string data = test_data(c.size);
    EXPECT_EQ(s.sign(data), c.rv);
    const auto posts = requests_of(service, "POST ");
    if (c.rv == CKR_DATA_LEN_RANGE) {
      EXPECT_TRUE(posts.empty());
      EXPECT_EQ(s.messages(), std::vector<std::string>{
                                  "Desafio de 65537 bytes excede o limite de 65536 bytes."});
      // The refused size left the operation in place; a short challenge then reaches the service
      // and is refused there.
      EXPECT_EQ(s.sign(test_data(20)), CKR_FUNCTION_CANCELED);  // still there
      continue;
    }
    ASSERT_EQ(posts.size(), 1u);
    rapidjson::Document body;
    body.Parse(split_request(posts[0].bytes).body.c_str());
    ASSERT_TRUE(body.IsObject());
    // The challenge is the Base64 of the whole data; even 65536 bytes are sent without truncation.
    EXPECT_EQ(body["desafio"].GetString(), base64(data));
  }
}

// The request carries the parameters given to C_SignInit, even when the
// caller's structure has changed or is gone by the time C_Sign runs.
TEST(SignOutcome, PssParametersAsGivenAtInit) {
  SignSetup s;
  SigningService service(signing(script(accepted())));
  // The parameters live on the heap so they can be overwritten and freed before C_Sign runs.
  auto pss = std::make_unique<CK_RSA_PKCS_PSS_PARAMS>(
      CK_RSA_PKCS_PSS_PARAMS{CKM_SHA256, CKG_MGF1_SHA256, 32});
  ASSERT_EQ(s.sign_init(CKM_RSA_PKCS_PSS, pss.get()), CKR_OK);
  // A copy of what init received, kept for verification once the original is gone.
  const CK_RSA_PKCS_PSS_PARAMS given = *pss;
  *pss = CK_RSA_PKCS_PSS_PARAMS{CKM_MD5, CKG_MGF1_SHA1, 3};
  // The caller's structure is freed, so C_Sign can only use what C_SignInit took from it.
  pss.reset();

  const std::string data = test_data(32);
  EXPECT_EQ(s.sign(data), CKR_OK);
  EXPECT_TRUE(verifies(data, s.signature, &given));
  rapidjson::Document body;
  body.Parse(split_request(requests_of(service, "POST ").at(0).bytes).body.c_str());
  ASSERT_TRUE(body.IsObject());
  // CKM_SHA256 is sent as SHA2_256, not the MD5 written after init.
  EXPECT_STREQ(body["algoritmoHash"].GetString(), "SHA2_256");
  // The salt of 32, equal to the SHA-256 digest length, is sent as PSS_SALT_LEN_MD.
  EXPECT_STREQ(body["tipoPadding"].GetString(), "PSS_SALT_LEN_MD");
}

// The checks come first and change nothing; none reaches the service.
TEST(SignOutcome, ChecksInOrder) {
  SignSetup s;
  SigningService service(signing(script(accepted())));
  std::string data = test_data(20);
  CK_BYTE* bytes = reinterpret_cast<CK_BYTE*>(data.data());
  CK_BYTE out[256];
  CK_ULONG length = sizeof out;

  EXPECT_EQ(s.module->C_Sign(1, bytes, data.size(), out, &length), CKR_OPERATION_NOT_INITIALIZED);
  // With no signing operation at all, even the unknown session 2 gets
  // CKR_OPERATION_NOT_INITIALIZED; the operation check comes before the handle check.
  EXPECT_EQ(s.module->C_Sign(2, bytes, data.size(), out, &length), CKR_OPERATION_NOT_INITIALIZED);
  CK_MECHANISM encrypt{CKM_RSA_PKCS, nullptr, 0};
  // Handle 3 is the encryption key; signing started after this is joined to the encryption.
  ASSERT_EQ(s.module->C_EncryptInit(1, &encrypt, 3), CKR_OK);
  ASSERT_EQ(s.sign_init(), CKR_OK);  // signing and encryption together
  // A signature joined to an encryption is not available through C_Sign.
  EXPECT_EQ(s.module->C_Sign(1, bytes, data.size(), out, &length), CKR_OPERATION_NOT_INITIALIZED);
  // C_SignFinal ends the signing half of the joined pair; the encryption is ended separately
  // below.
  ASSERT_EQ(s.module->C_SignFinal(1, out, &length), CKR_OK);
  // Each call overwrites length, so it is reset before reusing out.
  length = sizeof out;
  ASSERT_EQ(s.module->C_EncryptFinal(1, out, &length), CKR_OK);
  length = sizeof out;

  ASSERT_EQ(s.sign_init(), CKR_OK);
  // C_Finalize does not end the signing operation, as 909 shows.
  ASSERT_EQ(s.module->C_Finalize(nullptr), CKR_OK);
  EXPECT_EQ(s.module->C_Sign(1, bytes, data.size(), out, &length), CKR_CRYPTOKI_NOT_INITIALIZED);
  ASSERT_EQ(s.module->C_Initialize(nullptr), CKR_OK);
  // Session 2 is now judged by its handle, because an operation exists on session 1.
  EXPECT_EQ(s.module->C_Sign(2, bytes, data.size(), out, &length), CKR_SESSION_HANDLE_INVALID);
  EXPECT_TRUE(service.requests().empty());
  // The operation started at 903 is still there after C_Finalize, C_Initialize and every refused
  // call.
  EXPECT_EQ(s.sign(data), CKR_OK);  // the operation survived them all
}

}  // namespace
