// The support API's installation report: an encrypted body signed in the
// "X-Encrypt" header. The service finds the key by the identifier in the
// signature, checks the signature, decrypts the report and keeps it for the
// control path, and answers with an encrypted envelope, as the client
// decrypts every answer with the same key.
#pragma once

#include "sample_service/peer_faults.h"
#include "sample_service/record_list.h"
#include "sample_service/route_table.h"

namespace lorvane::sample {

inline constexpr std::string_view kCollectionsPath = "/base/support/v2/client/collections";

Response answerInstallationReport(const Request& request, Fault fault, RecordList& reports);

// What is wrong with a decrypted report: keys missing, extra or out of
// order, values of the wrong type, a device hash of another form, a product
// id that is not the signing key's. Empty when it is as the client must send it.
std::vector<std::string> reportProblems(const nlohmann::ordered_json& report, int signingProductId);

}  // namespace lorvane::sample
