// Which attributes each object answers and where each value comes from: one
// table per object kind and profile. C_GetAttributeValue answers from it,
// and the compatible profile's search matches against it, so that a search
// finds an object exactly when reading the attribute would give the value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "objects/cert_values.h"
#include "objects/handles.h"
#include "pkcs11/cryptoki.h"

enum class Source : uint8_t {
  // Worked out from the handle alone.
  kUlong,           // the row's constant as a CK_ULONG
  kBool,            // the row's constant as a CK_BBOOL
  kNumber,          // the certificate number, as CKA_ID
  kEmpty,           // an empty value (dates that are not set)
  kSignMechanisms,  // the profile's signing mechanisms, a CK_MECHANISM_TYPE array
  // Worked out from the certificate.
  kLabel,
  kFileContent,     // the certificate file byte for byte
  kIssuer,
  kSubject,
  kSerial,          // the serial's magnitude, as OpenSSL holds it
  kSerialDer,       // the serial as a DER INTEGER
  kModulusWindow,   // 256 bytes of the public key bit string from byte 9
  kRsaModulus,
  kRsaExponent,
  kModulusBits,
  kPublicKeyInfo,   // DER of the SubjectPublicKeyInfo
  // Not answered with a value.
  kUntouched,       // the entry is left as it is, and that is no error
  kSensitive,       // key material, which never leaves the service
};

struct AttributeRow {
  CK_ATTRIBUTE_TYPE type;
  Source source;
  CK_ULONG constant;
};

// What a type the table does not hold answers: CKR_ATTRIBUTE_TYPE_INVALID,
// the caller's length kept or set to CK_UNAVAILABLE_INFORMATION.
enum class Absent : uint8_t { kLengthKept, kLengthUnavailable };

struct AttributeTable {
  const AttributeRow* rows;
  std::size_t count;
  Absent absent;
};

// The table of an object kind in the profile the module initialized with.
// The strict profile has no public keys: its public-key table is empty.
const AttributeTable& attribute_table(ObjectKind kind);

// The row of a type, or null when the object does not have it.
const AttributeRow* find_row(const AttributeTable& table, CK_ATTRIBUTE_TYPE type);

// Whether the value follows from the handle alone, without the certificate.
bool from_handle(Source source);

enum class Outcome : uint8_t {
  kValue,
  kNotHeld,     // this object has no such value (an RSA value of a non-RSA key)
  kUnreadable,  // OpenSSL could not produce it from the certificate
};

struct AttributeValue {
  Outcome outcome;
  std::string bytes;
};

// The value of a row for certificate number N. `cert` may be null for a
// source that follows from the handle. Not for kFileContent, kUntouched
// and kSensitive, which the callers handle themselves.
AttributeValue attribute_value(const AttributeRow& row, CK_ULONG number, const Certificado* cert);
