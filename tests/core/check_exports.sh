#!/bin/bash
# The module exports exactly the 68 Cryptoki 2.20 functions, all under the
# version node TARVENPKCS11, and nothing else.
set -eu
lib=$1
[ -f "$lib" ] || { echo "no such library: $lib"; exit 1; }
expected="C_CancelFunction C_CloseAllSessions C_CloseSession C_CopyObject C_CreateObject
C_Decrypt C_DecryptDigestUpdate C_DecryptFinal C_DecryptInit C_DecryptUpdate
C_DecryptVerifyUpdate C_DeriveKey C_DestroyObject C_Digest C_DigestEncryptUpdate
C_DigestFinal C_DigestInit C_DigestKey C_DigestUpdate C_Encrypt C_EncryptFinal
C_EncryptInit C_EncryptUpdate C_Finalize C_FindObjects C_FindObjectsFinal
C_FindObjectsInit C_GenerateKey C_GenerateKeyPair C_GenerateRandom
C_GetAttributeValue C_GetFunctionList C_GetFunctionStatus C_GetInfo
C_GetMechanismInfo C_GetMechanismList C_GetObjectSize C_GetOperationState
C_GetSessionInfo C_GetSlotInfo C_GetSlotList C_GetTokenInfo C_Initialize C_InitPIN
C_InitToken C_Login C_Logout C_OpenSession C_SeedRandom C_SetAttributeValue
C_SetOperationState C_SetPIN C_Sign C_SignEncryptUpdate C_SignFinal C_SignInit
C_SignRecover C_SignRecoverInit C_SignUpdate C_UnwrapKey C_Verify C_VerifyFinal
C_VerifyInit C_VerifyRecover C_VerifyRecoverInit C_VerifyUpdate C_WaitForSlotEvent
C_WrapKey"
want=$(echo $expected | tr ' ' '\n' | sort)
# Defined dynamic symbols (section index not UND), excluding the version node itself.
defined=$(readelf --dyn-syms -W "$lib" | awk 'NR>3 && $7 != "UND" && $8 != "" {print $8}')
got=$(echo "$defined" | grep -v '^TARVENPKCS11$' | sed 's/@.*//' | sort)
if [ "$want" != "$got" ]; then
  echo "exported symbols differ from the 68 Cryptoki functions:"
  diff -u <(echo "$want") <(echo "$got") 2>/dev/null || { echo "want:"; echo "$want"; echo "got:"; echo "$got"; }
  exit 1
fi
count=$(echo "$got" | wc -l)
[ "$count" -eq 68 ] || { echo "expected 68 symbols, got $count"; exit 1; }
# Every one of them is bound to TARVENPKCS11.
bad=$(echo "$defined" | grep -v '^TARVENPKCS11$' | grep -v '@@TARVENPKCS11$' || true)
if [ -n "$bad" ]; then echo "not under TARVENPKCS11:"; echo "$bad"; exit 1; fi
echo "68 functions under TARVENPKCS11"
