#include "helpers/crypto_helper.h"

#include <glib.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "generated/build_settings.h"
#include "platform/base64.h"
#include "platform/clock.h"
#include "platform/g_ref_ptr.h"

namespace lorvane {
namespace {

constexpr std::size_t kKeyLength = 16;  // AES-128: the key and the IV are 16 bytes

// The key entries are build settings; a production build with a malformed
// secret should stop here, not at the first report it tries to send.
constexpr bool isLowerAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
constexpr bool isAlnum(char c) { return isLowerAlnum(c) || (c >= 'A' && c <= 'Z'); }
constexpr bool isKeyIdentifier(std::string_view s) {
  return s.size() == 11 && std::all_of(s.begin(), s.end(), isLowerAlnum);
}
constexpr bool isSecretKey(std::string_view s) {
  return s.size() == kKeyLength && std::all_of(s.begin(), s.end(), isAlnum);
}
static_assert(isKeyIdentifier(settings::kKey459Id) && isKeyIdentifier(settings::kKey460Id),
              "key identifiers must be 11 lowercase letters and digits");
static_assert(isSecretKey(settings::kKey459Secret) && isSecretKey(settings::kKey460Secret),
              "secret keys must be 16 letters and digits");

struct CipherContextDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

enum class Direction { kEncrypt = 1, kDecrypt = 0 };

// The shared cipher set-up: AES-128-CBC, PKCS#7, the key doubling as the IV.
// The key must be 16 characters. A key of 16 characters that are not all
// ASCII would give more than 16 UTF-8 bytes, which is no AES-128 key, so it is
// refused with the same message rather than cut short.
CipherContext makeCipher(std::string_view secretKey, Direction direction) {
  const bool ascii = std::all_of(secretKey.begin(), secretKey.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (secretKey.size() != kKeyLength || !ascii) throw std::runtime_error("The secret key length must equal 16");

  CipherContext ctx(EVP_CIPHER_CTX_new());
  const auto* key = reinterpret_cast<const unsigned char*>(secretKey.data());
  if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key, key,
                                static_cast<int>(direction)) != 1) {
    throw std::runtime_error("The cipher could not be set up");
  }
  return ctx;  // padding is PKCS#7 by default
}

// Runs the whole input through the cipher. EVP takes int lengths, so the input
// goes in slices; the output never exceeds the input plus one block.
std::string runCipher(EVP_CIPHER_CTX* ctx, std::string_view input, const char* failure) {
  constexpr std::size_t kSlice = 1 << 20;
  const int blockSize = EVP_CIPHER_CTX_block_size(ctx);
  std::string output(input.size() + static_cast<std::size_t>(blockSize), '\0');
  auto* out = reinterpret_cast<unsigned char*>(output.data());
  std::size_t written = 0;
  for (std::size_t offset = 0; offset < input.size(); offset += kSlice) {
    const int sliceLength = static_cast<int>(std::min(kSlice, input.size() - offset));
    int length = 0;
    if (EVP_CipherUpdate(ctx, out + written, &length,
                         reinterpret_cast<const unsigned char*>(input.data() + offset), sliceLength) != 1) {
      throw std::runtime_error(failure);
    }
    written += static_cast<std::size_t>(length);
  }
  int length = 0;
  if (EVP_CipherFinal_ex(ctx, out + written, &length) != 1) throw std::runtime_error(failure);
  written += static_cast<std::size_t>(length);
  output.resize(written);
  return output;
}

// Copies valid UTF-8 as is and puts U+FFFD in place of each byte that does
// not start a valid sequence. NUL bytes are text here, not terminators.
std::string toValidUtf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    const char* end = nullptr;
    g_utf8_validate_len(bytes.data(), bytes.size(), &end);
    const auto validLength = static_cast<std::size_t>(end - bytes.data());
    text.append(bytes.substr(0, validLength));
    bytes.remove_prefix(validLength);
    if (bytes.empty()) break;
    if (bytes.front() == '\0') {
      text.push_back('\0');
    } else {
      text.append("\xEF\xBF\xBD");
    }
    bytes.remove_prefix(1);
  }
  return text;
}

bool isWhiteSpace(gunichar c) {
  // GLib's test leaves out the vertical tab, NEL and the byte-order mark.
  return g_unichar_isspace(c) || c == 0x0B || c == 0x85 || c == 0xFEFF;
}

// Strips white space (Unicode's, not only ASCII's) from both ends.
std::string_view trimWhiteSpace(std::string_view text) {
  while (!text.empty()) {
    const gunichar c = g_utf8_get_char_validated(text.data(), static_cast<gssize>(text.size()));
    if (c >= 0xFFFFFFFE || !isWhiteSpace(c)) break;
    text.remove_prefix(static_cast<std::size_t>(g_utf8_next_char(text.data()) - text.data()));
  }
  while (!text.empty()) {
    const char* last = g_utf8_find_prev_char(text.data(), text.data() + text.size());
    if (!last) break;
    const auto lastLength = static_cast<gssize>(text.data() + text.size() - last);
    const gunichar c = g_utf8_get_char_validated(last, lastLength);
    if (c >= 0xFFFFFFFE || !isWhiteSpace(c) || g_utf8_next_char(last) != text.data() + text.size()) break;
    text.remove_suffix(static_cast<std::size_t>(lastLength));
  }
  return text;
}

// The path component of an address, still percent-encoded. GLib refuses some
// addresses (a port out of range, a broken %-escape); a signature never fails,
// so those are split by the generic pattern of RFC 3986, appendix B.
std::string pathOf(std::string_view url) {
  const std::string address(url);
  char* rawPath = nullptr;
  const bool split = g_uri_split(address.c_str(), G_URI_FLAGS_ENCODED, nullptr, nullptr, nullptr, nullptr,
                                 &rawPath, nullptr, nullptr, nullptr);
  const GUniquePtr<char> path(rawPath);
  if (split) return path ? path.get() : "";

  std::string_view rest = url.substr(0, url.find_first_of("?#"));
  const std::size_t schemeEnd = rest.find_first_of(":/");
  if (schemeEnd != std::string_view::npos && schemeEnd > 0 && rest[schemeEnd] == ':') rest.remove_prefix(schemeEnd + 1);
  if (rest.starts_with("//")) {
    const std::size_t authorityEnd = rest.find('/', 2);
    rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
  }
  return std::string(rest);
}

std::string md5Hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &digestLength, EVP_md5(), nullptr) != 1) {
    throw std::runtime_error("MD5 is not available");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(digestLength * 2);
  for (unsigned int i = 0; i < digestLength; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0x0F]);
  }
  return hex;
}

}  // namespace

const std::map<int, CryptoItem>& CryptoHelper::cryptoItems() {
  static const std::map<int, CryptoItem> items{
      {459, {std::string(settings::kKey459Id), std::string(settings::kKey459Secret)}},
      {460, {std::string(settings::kKey460Id), std::string(settings::kKey460Secret)}},
  };
  return items;
}

const CryptoItem& CryptoHelper::cryptoItem(int productId) {
  const auto& items = cryptoItems();
  const auto found = items.find(productId);
  if (found == items.end()) throw std::runtime_error("CryptoItem not found");
  return found->second;
}

std::string CryptoHelper::encrypt(std::string_view plainText, std::string_view secretKey) {
  if (plainText.empty()) return "";
  const CipherContext ctx = makeCipher(secretKey, Direction::kEncrypt);
  const std::string cipher = runCipher(ctx.get(), plainText, "The text could not be encrypted");
  return encodeBase64(cipher);
}

std::string CryptoHelper::decrypt(std::string_view cipherText, std::string_view secretKey) {
  if (cipherText.empty()) return "";
  const CipherContext ctx = makeCipher(secretKey, Direction::kDecrypt);
  // The strict decoder: GLib's skips characters it does not know.
  const auto bytes = decodeBase64(cipherText);
  if (!bytes) throw std::runtime_error("The cipher text is not valid Base64");
  const std::size_t length = bytes->size();
  if (length == 0 || length % kKeyLength != 0) {
    throw std::runtime_error("The cipher text length must be a multiple of 16");
  }
  // The final step checks the PKCS#7 padding; wrong padding usually also
  // means a wrong key.
  const std::string plain = runCipher(
      ctx.get(), std::string_view(reinterpret_cast<const char*>(bytes->data()), length),
      "The cipher text has bad padding");
  return toValidUtf8(plain);
}

std::string CryptoHelper::signature(std::string_view body, std::string_view keyIdentifier,
                                    std::string_view secretKey, std::string_view url) {
  return signatureAt(body, keyIdentifier, secretKey, url, unixSeconds());
}

std::string CryptoHelper::signatureAt(std::string_view body, std::string_view keyIdentifier,
                                      std::string_view secretKey, std::string_view url,
                                      std::int64_t unixSeconds) {
  const std::string time = std::to_string(unixSeconds);
  std::string hashed;
  hashed.append(pathOf(url)).append("POST").append(trimWhiteSpace(body));
  hashed.append(time).append(keyIdentifier).append(secretKey);
  return time + "," + std::string(keyIdentifier) + "," + md5Hex(hashed);
}

}  // namespace lorvane
