#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "quorvel/host/ui.hpp"

namespace quorvel::test {

/// A user, for the length of a scope, who gives one answer to every question of the internet service.
class ScriptedUser {
  struct Interface : UserInterface {
    std::optional<InternetAnswer> InternetErrorDlg(const InternetProblem& problem) override {
      asked.push_back(problem.errorCode != 0 ? problem.errorCode : problem.statusCode);
      return answer;
    }

    std::optional<InternetAnswer> answer;
    std::vector<int> asked;
  };

 public:
  explicit ScriptedUser(std::optional<InternetAnswer> answer) {
    interface_->answer = std::move(answer);
    SetUserInterface(interface_);
  }
  ~ScriptedUser() { SetUserInterface(nullptr); }
  ScriptedUser(const ScriptedUser&) = delete;
  ScriptedUser& operator=(const ScriptedUser&) = delete;

  /// The error, or else the status, of each question so far.
  const std::vector<int>& Asked() const { return interface_->asked; }

 private:
  std::shared_ptr<Interface> interface_ = std::make_shared<Interface>();
};

}  // namespace quorvel::test
