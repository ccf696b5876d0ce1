#pragma once

#include <string>

namespace kvtopcua {

// The server's certificate folders below the state directory:
//   pki/own/cert.der, pki/own/key.der   the server's certificate and key (made on first start,
//                                       the key 0600)
//   pki/trusted/                        client certificates (DER) the administrator trusts
//   pki/issuers/, pki/revoked/          issuer certificates and revocation lists
//   pki/rejected/                       client certificates refused, kept to be trusted by moving
//                                       them to pki/trusted/
class TCertificateStore {
  public:
    explicit TCertificateStore(std::string stateDir);

    // Makes the folders, and the certificate and key when there are none; reads both. False with
    // `error` when a folder cannot be made or a file cannot be made or read.
    bool Prepare(const std::string& applicationUri, const std::string& hostName,
                 std::string& error);

    const std::string& Certificate() const { return FCertificate; }
    const std::string& PrivateKey() const { return FKey; }
    std::string Folder(const char* name) const { return FStateDir + "/pki/" + name; }

    // Keeps a refused client certificate in pki/rejected/, named by its SHA-1 thumbprint;
    // returns the file's path.
    std::string KeepRejected(const std::string& der) const;

  private:
    std::string FStateDir;
    std::string FCertificate;  // DER
    std::string FKey;          // DER
};

// The file's whole content; false when it cannot be read.
bool ReadWhole(const std::string& path, std::string& content);
// Writes the content to a new file beside it, then renames it over: a failure leaves the old
// one whole. `mode` for the new file.
bool WriteAtomically(const std::string& path, const std::string& content, unsigned mode);

}  // namespace kvtopcua
