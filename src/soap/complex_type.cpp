#include "quorvel/soap/complex_type.hpp"

#include <utility>

namespace quorvel {
namespace {

constexpr std::string_view className = "qvComplexType";

// The saved form is {name, attribute text, cargo, members}, and each member {name, value, attribute text}.
// Formats are left out: a peer may write this form, and a format can make a text count as markup.
std::shared_ptr<Object> Restore(const Value& saved) {
  const Array& fields = saved.AsArray();
  if (fields.size() != 4) return nullptr;
  auto structure = QVCOMPLEXTYPE().New(fields[0].AsText(), fields[1].AsText());
  structure->Cargo = fields[2];
  for (const Value& item : fields[3].AsArray()) {
    const Array& member = item.AsArray();
    if (member.size() != 3) return nullptr;
    structure->AddVar(member[0].AsText(), member[1], OptionalText(member[2]));
  }
  return structure;
}

// At load time, since a session file may be read before any structure has been made.
[[maybe_unused]] const bool isRegistered = (RegisterDataClass(std::string(className), Restore), true);

}  // namespace

qvComplexType::qvComplexType(std::optional<std::string_view> name, std::string_view attrib,
                             std::shared_ptr<qvPayload> payload) {
  Reset(name, attrib, std::move(payload));
}

qvComplexType& qvComplexType::Reset(std::optional<std::string_view> name, std::string_view attrib,
                                    std::shared_ptr<qvPayload> payload) {
  const auto lock = LockParameters();
  Name = name.value_or("Struct");
  Attrib = attrib;
  Payload = std::move(payload);
  VarList.clear();
  return *this;
}

std::string_view qvComplexType::DataClassName() const { return className; }

Value qvComplexType::Save() const {
  const auto lock = LockParameters();
  Array members;
  for (const Parameter& member : VarList) {
    members.emplace_back(Array{member.name, member.value, member.attrib});
  }
  return Array{Name, Attrib, Cargo, std::move(members)};
}

}  // namespace quorvel
