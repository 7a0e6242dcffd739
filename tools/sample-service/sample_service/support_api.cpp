/*
 * Takes a signed, encrypted report through a fixed series of checks: header form, known key,
 * signature over the body as received, content type, decryption, JSON object. The first failed
 * check ends the request, and a POST is recorded whether it is accepted or refused. Refusals made
 * before the key is found go out as plain JSON; later ones are encrypted with that key. Flaws in
 * the content of a readable report do not refuse it: they are stored beside it and the answer is
 * still 200.
 */
#include "sample_service/support_api.h"

#include <array>
#include <charconv>
#include <regex>

#include "helpers/crypto_helper.h"
#include "sample_service/api_answers.h"

namespace lorvane::sample {
namespace {

enum class Kind { Text, Integer };

struct ReportField {
  std::string_view key;
  Kind kind;
};

// The report's keys in the order the client writes them.
constexpr std::array<ReportField, 12> kReportFields{{
    {"platform", Kind::Text},
    {"product_id", Kind::Integer},
    {"device_hash", Kind::Text},
    {"user_id", Kind::Integer},
    {"apptype", Kind::Text},
    {"app_version", Kind::Text},
    {"language", Kind::Text},
    {"ui_language_code", Kind::Text},
    {"os_version", Kind::Text},
    {"os_language", Kind::Text},
    {"start_time", Kind::Integer},
    {"end_time", Kind::Integer},
}};

struct SignatureHeader {
  std::int64_t time = 0;
  std::string keyIdentifier;
  std::string digest;
};

// Needs the whole value to fit the form, so a space after a comma or an uppercase digest already
// gives nullopt.
std::optional<SignatureHeader> parseSignature(const std::string& value) {
  static const std::regex kForm("^([0-9]{1,19}),([a-z0-9]{11}),([0-9a-f]{32})$");
  std::smatch match;
  if (!std::regex_match(value, match, kForm)) return std::nullopt;
  SignatureHeader header;
  const std::string time = match[1].str();
  const auto [end, error] = std::from_chars(time.data(), time.data() + time.size(), header.time);
  // Nineteen digits can pass the pattern and still not fit: 9999999999999999999 is above the
  // 64-bit maximum of 9223372036854775807, which from_chars reports as an error.
  if (error != std::errc()) return std::nullopt;
  header.keyIdentifier = match[2].str();
  header.digest = match[3].str();
  return header;
}

// `item` points into the collection that cryptoItems() gives and owns nothing, so it is valid only
// as long as that collection.
struct SigningKey {
  int productId = 0;
  const CryptoItem* item = nullptr;
};

std::optional<SigningKey> keyFor(std::string_view keyIdentifier) {
  for (const auto& [productId, item] : CryptoHelper::cryptoItems()) {
    if (item.keyIdentifier == keyIdentifier) return SigningKey{productId, &item};
  }
  return std::nullopt;
}

// The answer the client decrypts with the key it signed with.
Response encryptedEnvelope(const nlohmann::ordered_json& envelopeValue, const CryptoItem& key, int httpStatus) {
  Response response = Response::text(httpStatus, CryptoHelper::encrypt(envelopeValue.dump(), key.secretKey));
  return response;
}

// An integer may be signed or unsigned; 5.0 and "5" both fail as Integer.
bool hasKind(const nlohmann::ordered_json& value, Kind kind) {
  return kind == Kind::Text ? value.is_string() : value.is_number_integer();
}

}  // namespace

// Works in two stages: presence, type and unknown keys first, then order and values, which are
// looked at only when the first stage found nothing. An empty object therefore yields twelve "is
// missing" messages and no others.
std::vector<std::string> reportProblems(const nlohmann::ordered_json& report, int signingProductId) {
  std::vector<std::string> problems;
  if (!report.is_object()) return {"the report is not a JSON object"};
  // ordered_json iterates in insertion order, so this list shows the keys as the client wrote
  // them.
  std::vector<std::string> keys;
  for (const auto& [key, value] : report.items()) keys.push_back(key);
  for (const auto& field : kReportFields) {
    const auto found = report.find(std::string(field.key));
    if (found == report.end()) {
      problems.push_back("\"" + std::string(field.key) + "\" is missing");
    } else if (!hasKind(*found, field.kind)) {
      problems.push_back("\"" + std::string(field.key) + "\" must be " +
                         (field.kind == Kind::Text ? "a text" : "an integer"));
    }
  }
  for (const auto& key : keys) {
    const bool known = std::any_of(kReportFields.begin(), kReportFields.end(),
                                   [&key](const ReportField& field) { return field.key == key; });
    if (!known) problems.push_back("\"" + key + "\" is not a key of the report");
  }
  // From here each expected key is present with its right type and no other key exists, so
  // kReportFields[i] stays in range and the get calls below cannot throw over a type.
  if (problems.empty()) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] != kReportFields[i].key) {
        problems.push_back("the keys are out of order: \"" + keys[i] + "\" where \"" +
                           std::string(kReportFields[i].key) + "\" belongs");
        // One displaced key shifts those after it, so only the first mismatch is told:
        // "product_id" sent before "platform" gives a single message.
        break;
      }
    }
    static const std::regex kDeviceHash("^[0-9a-f]{32}$");
    if (!std::regex_match(report["device_hash"].get<std::string>(), kDeviceHash)) {
      problems.push_back("\"device_hash\" must be 32 lowercase hexadecimal digits");
    }
    if (report["product_id"].get<std::int64_t>() != signingProductId) {
      problems.push_back("\"product_id\" is not the product of the signing key (" + std::to_string(signingProductId) +
                         ")");
    }
    // Equal times pass.
    if (report["end_time"].get<std::int64_t>() < report["start_time"].get<std::int64_t>()) {
      problems.push_back("\"end_time\" is before \"start_time\"");
    }
  }
  return problems;
}

Response answerInstallationReport(const Request& request, Fault fault, RecordList& reports) {
  if (request.method != "POST") return Response::methodNotAllowed("POST");
  nlohmann::ordered_json entry = {{"host", request.hostHeader}, {"signature", request.header("x-encrypt")}};
  // Captures `entry` by reference, so the record holds whatever was learned up to the refusal: a
  // bad header leaves no key identifier, a bad signature leaves the product id too.
  const auto turnDown = [&](int httpStatus, const std::string& why, const CryptoItem* key) {
    entry["accepted"] = false;
    entry["error"] = why;
    reports.add(entry);
    const auto answer = envelopeJson(nullptr, httpStatus, why);
    // With the key known the refusal travels encrypted like any answer.
    if (key) return encryptedEnvelope(answer, *key, httpStatus);
    return orderedJson(answer, httpStatus);
  };

  const auto signature = parseSignature(request.header("x-encrypt"));
  if (!signature) return turnDown(400, "the X-Encrypt header must be \"<seconds>,<key identifier>,<md5 hex>\"", nullptr);
  entry["key_identifier"] = signature->keyIdentifier;
  entry["signed_at"] = signature->time;
  const auto key = keyFor(signature->keyIdentifier);
  if (!key) return turnDown(401, "unknown key identifier '" + signature->keyIdentifier + "'", nullptr);
  entry["product_id"] = key->productId;

  // Rebuilds the full header value from the still encrypted body, the path and the time the client
  // stated, then compares it as one string. This comes before decryption, so a body with a wrong
  // signature is never decrypted.
  const std::string expected = CryptoHelper::signatureAt(request.body, key->item->keyIdentifier,
                                                         key->item->secretKey, request.path, signature->time);
  if (expected != request.header("x-encrypt")) return turnDown(401, "the signature does not match the body", key->item);
  if (auto problem = jsonContentTypeProblem(request); !problem.empty()) return turnDown(400, problem, key->item);

  std::string plain;
  try {
    plain = CryptoHelper::decrypt(request.body, key->item->secretKey);
  } catch (const std::exception& e) {
    return turnDown(400, std::string("the body does not decrypt: ") + e.what(), key->item);
  }
  // With exceptions turned off, a syntax error comes back as a discarded value, which the next
  // line turns into a 400.
  auto report = nlohmann::ordered_json::parse(plain, nullptr, false);
  if (report.is_discarded() || !report.is_object()) {
    entry["plain_text"] = plain;
    return turnDown(400, "the decrypted body is not a JSON object", key->item);
  }

  entry["accepted"] = true;
  // Must run before the move below, which empties `report`.
  entry["problems"] = reportProblems(report, key->productId);
  entry["report"] = std::move(report);
  const std::size_t sequence = reports.add(entry);

  // Placed after the record is added, so the report counts as accepted although the client gets a
  // body it cannot decrypt.
  if (fault == Fault::Undecryptable) {
    return Response::text(200, "this answer is not a cipher text");
  }
  return encryptedEnvelope(envelopeJson({{"report_id", sequence}}), *key->item, 200);
}

}  // namespace lorvane::sample
