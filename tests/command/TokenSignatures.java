// Signs a file through the token with SunPKCS11, as a Java application
// would, and verifies each signature with Java's own RSA provider against
// the key entry's certificate.
//
// usage: java TokenSignatures CONFIG ALIAS DATA OUTDIR
//
// For each algorithm it prints "ALGORITHM PROVIDER verified" or
// "ALGORITHM PROVIDER NOT verified", and writes the signature to
// OUTDIR/ALGORITHM.sig; an algorithm that fails prints
// "ALGORITHM failed: EXCEPTION".
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.KeyStore;
import java.security.PrivateKey;
import java.security.Provider;
import java.security.Security;
import java.security.Signature;
import java.security.cert.Certificate;
import java.security.spec.AlgorithmParameterSpec;
import java.security.spec.MGF1ParameterSpec;
import java.security.spec.PSSParameterSpec;

public class TokenSignatures {
  public static void main(String[] args) throws Exception {
    Provider token = Security.getProvider("SunPKCS11").configure(args[0]);
    KeyStore store = KeyStore.getInstance("PKCS11", token);
    store.load(null, null);  // protected authentication path: no PIN
    PrivateKey key = (PrivateKey) store.getKey(args[1], null);
    Certificate cert = store.getCertificate(args[1]);
    byte[] data = Files.readAllBytes(Path.of(args[2]));

    sign(token, "SHA256withRSA", null, key, cert, data, args[3]);
    sign(token, "RSASSA-PSS",
        new PSSParameterSpec("SHA-256", "MGF1", MGF1ParameterSpec.SHA256, 32, 1), key, cert,
        data, args[3]);
  }

  static void sign(Provider token, String algorithm, AlgorithmParameterSpec params,
      PrivateKey key, Certificate cert, byte[] data, String outdir) {
    try {
      Signature signer = Signature.getInstance(algorithm, token);
      if (params != null) signer.setParameter(params);
      signer.initSign(key);
      signer.update(data);
      byte[] signature = signer.sign();
      Files.write(Path.of(outdir, algorithm + ".sig"), signature);

      // Java's own provider checks it: the token only signs.
      Signature verifier = Signature.getInstance(algorithm, "SunRsaSign");
      if (params != null) verifier.setParameter(params);
      verifier.initVerify(cert.getPublicKey());
      verifier.update(data);
      System.out.println(algorithm + " " + signer.getProvider().getName()
          + (verifier.verify(signature) ? " verified" : " NOT verified"));
    } catch (Exception e) {
      System.out.println(algorithm + " failed: " + e);
    }
  }
}
