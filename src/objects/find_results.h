// Working out which handles a search delivers, from the search state and
// the certificate directory.
#pragma once

#include <cstdint>
#include <vector>

#include "pkcs11/cryptoki.h"

// A match operation tests listed certificate N and, on a match, appends
// its handles to the results.
using MatchOperation = void (*)(std::vector<CK_OBJECT_HANDLE>& found, int32_t number);

// Calls the match operation once per listed certificate number, in
// directory order.
void _find(MatchOperation match, std::vector<CK_OBJECT_HANDLE>& found);

void _by_issuer(std::vector<CK_OBJECT_HANDLE>& found, int32_t number);
void _by_subject(std::vector<CK_OBJECT_HANDLE>& found, int32_t number);
void _by_value(std::vector<CK_OBJECT_HANDLE>& found, int32_t number);

// Every handle the current search delivers, in delivery order: directory
// order, a certificate's key (where keys are wanted) right after it.
std::vector<CK_OBJECT_HANDLE> montarResultados();

// The same in the compatible profile: the objects of each listed number,
// once per number, in the order certificate, private key, public key, that
// answer every entry of the template with its value.
std::vector<CK_OBJECT_HANDLE> montarResultadosCompat();
