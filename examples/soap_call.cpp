// Calls a SOAP operation, and prints the values of its answer, or its fault with exit status 1.
//
//     soap_call URL ACTION [NAME=VALUE ...]

#include <iostream>
#include <span>

#include <quorvel/quorvel.hpp>

using namespace quorvel;

namespace {

// One line for each simple value, under its path: "order.lines[2]=5".
void Print(const std::string& path, const Value& value) {
  if (const auto structure = value.AsObject<qvComplexType>()) {
    for (const Parameter& member : structure->VarList) Print(path + '.' + member.name, member.value);
  } else if (value.isArray() && !value.AsArray().empty()) {
    int position = 0;
    for (const Value& item : value.AsArray()) {
      // A structure in an array is the item {name, structure, attribute text}.
      const bool isEntry = item.isArray() && item.AsArray().size() == 3 && item.AsArray()[1].isObject();
      Print(path + '[' + std::to_string(++position) + ']', isEntry ? item.AsArray()[1] : item);
    }
  } else {
    std::cout << path << '=' << value << '\n';
  }
}

int Usage() {
  std::cerr << "usage: soap_call URL ACTION [NAME=VALUE ...]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc < 3) return Usage();
  const auto call = QVSOAPENVELOPE().New();
  for (const char* argument : std::span(argv + 3, argv + argc)) {
    const auto [name, value, found] = text::Cut(argument, "=");
    if (!found || name.empty()) return Usage();
    call->AddVar(name, value);
  }

  const auto answer = call->Execute(argv[1], argv[2]);
  for (const Parameter& entry : answer->VarList) Print(entry.name, entry.value);
  answer->Payload->Erase();
  if (answer->Action.empty()) std::cerr << "soap_call: the answer holds no SOAP envelope\n";
  return answer->Action.empty() || answer->Action == "Fault" ? 1 : 0;
} catch (const std::exception& error) {
  std::cerr << "soap_call: " << error.what() << '\n';
  return 1;
}
