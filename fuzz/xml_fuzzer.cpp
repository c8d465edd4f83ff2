#include "quorvel/soap/soap_envelope.hpp"
#include "quorvel/soap/xml_document.hpp"

#include "support.hpp"

// Reads the input into values, and writes those again as a server's answer would.
void quorvel::fuzz::Fuzz(std::string_view input) {
  qvXMLDocument document(input);
  document.SerializationFormat = 0;
  document.AddVar("changed", true);
  document.AsString();

  const qvSOAPEnvelope request(input);
  qvSOAPEnvelope answer;
  answer.Action = request.Action + "Response";
  answer.NameSpace = request.NameSpace;
  answer.VarList = request.VarList;
  answer.AsString();
}
