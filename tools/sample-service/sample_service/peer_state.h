// What the peers of the client share with the control path: the fault
// switches, the sign-ins, the decrypted installation reports and the bodies
// the log store received. One per service; it outlives the routes that use it.
#pragma once

#include "sample_service/peer_faults.h"
#include "sample_service/record_list.h"
#include "sample_service/sign_in_registry.h"

namespace lorvane::sample {

struct PeerState {
  FaultSwitches faults;
  SignInRegistry signIns;
  RecordList reports;     // the support API's installation reports, decrypted
  RecordList logRecords;  // the log store's request bodies

  void reset() {
    faults.clearAll();
    signIns.reset();
    reports.clear();
    logRecords.clear();
  }
};

}  // namespace lorvane::sample
