/*
 * Applies kTransformMask to each byte, reading and writing by index.
 */
#include "core/fixed_results.h"

void xor_transform(const CK_BYTE* in, CK_ULONG len, CK_BYTE* out) {
  for (CK_ULONG i = 0; i < len; ++i) out[i] = in[i] ^ kTransformMask;
}
