// Encryption and signing of the requests that the support API expects
// encrypted: AES-128-CBC with PKCS#7 padding for the body, an MD5 signature
// for the "X-Encrypt" header, and the per-product key table.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace lorvane {

// One key entry issued by the service.
struct CryptoItem {
  // 11 lowercase letters and digits; names the key to the server and travels
  // in the clear inside the signature.
  std::string keyIdentifier;
  // 16 letters and digits: the AES key, the initialisation vector and the
  // shared secret of the signature at once. Never leaves the client.
  std::string secretKey;
};

class CryptoHelper {
 public:
  // The product id whose key entry this client uses.
  static constexpr int kProductId = 460;

  // Product id -> key entry, built once from the build settings.
  static const std::map<int, CryptoItem>& cryptoItems();
  // The entry for a product id; fails with "CryptoItem not found".
  static const CryptoItem& cryptoItem(int productId);

  // Base64 (standard alphabet, padded, one line) of the AES-128-CBC cipher
  // text of the UTF-8 plain text. "" yields "" whatever the key. A key that
  // is not 16 characters fails with "The secret key length must equal 16".
  static std::string encrypt(std::string_view plainText, std::string_view secretKey);
  // The reverse of encrypt. "" yields "". Fails with a plain error on a bad
  // key, on text that is not Base64, on a length that is not whole blocks and
  // on bad padding. Malformed UTF-8 in the plain text becomes U+FFFD.
  static std::string decrypt(std::string_view cipherText, std::string_view secretKey);

  // The "X-Encrypt" header value for a request body sent to url, signed at
  // the current time: "<seconds>,<keyIdentifier>,<md5 hex>". Never fails.
  static std::string signature(std::string_view body, std::string_view keyIdentifier,
                               std::string_view secretKey, std::string_view url);
  // The same at a given Unix time in whole seconds.
  static std::string signatureAt(std::string_view body, std::string_view keyIdentifier,
                                 std::string_view secretKey, std::string_view url,
                                 std::int64_t unixSeconds);
};

}  // namespace lorvane
