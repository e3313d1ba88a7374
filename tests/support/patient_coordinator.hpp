#pragma once
// For one scope, coordinator requests that give up only after a minute,
// beyond any wait of the tests: a call that returns within such a wait
// cannot have waited for a silent coordinator's request to fail, and a test
// about a cap or an answer is not failed by a short one-shot bound that a
// busy machine outlasts.
#include <chrono>

#include "coordinator/http.hpp"

namespace testing_support {

class PatientCoordinator {
 public:
  PatientCoordinator() : usual_(coordinator::timeouts()) {
    coordinator::Timeouts patient = usual_;
    patient.request = std::chrono::minutes(1);
    coordinator::set_timeouts(patient);
  }
  ~PatientCoordinator() { coordinator::set_timeouts(usual_); }
  PatientCoordinator(const PatientCoordinator&) = delete;
  PatientCoordinator& operator=(const PatientCoordinator&) = delete;

 private:
  coordinator::Timeouts usual_;
};

}  // namespace testing_support
