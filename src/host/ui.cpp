/*
 * Keeps one user interface for the whole process behind a guard; while none is set, a caller gets
 * a new plain UserInterface on each call.
 */
#include "quorvel/host/ui.hpp"

#include "platform/guarded.hpp"
#include "platform/immortal.hpp"

namespace quorvel {
namespace {

Guarded<std::shared_ptr<UserInterface>>& Installed() {
  static Immortal<Guarded<std::shared_ptr<UserInterface>>> installed;
  return *installed;
}

}  // namespace

void SetUserInterface(std::shared_ptr<UserInterface> ui) { Installed().Set(std::move(ui)); }

std::shared_ptr<UserInterface> CurrentUserInterface() {
  auto ui = Installed().Get();
  return ui ? ui : std::make_shared<UserInterface>();
}

}  // namespace quorvel
