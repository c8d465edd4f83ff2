// Logging in, and the commands that need no data connection.

#include "quorvel/ftp/ftp_client.hpp"
#include "quorvel/host/text.hpp"

#include "ftp/reply_texts.hpp"

namespace quorvel {
namespace {

constexpr int maxLoginRounds = 16;
constexpr Hundredths notReadyPause = 100;

}  // namespace

// Needs the server's greeting in `responseCode_`, because the last reply decides each step. A
// usual login goes from 220 through USER to 331, and through PASS to 230.
bool qvFTPClient::Login(std::string_view user, std::string_view password, std::string_view account) {
  const std::string userCommand = text::Concat("USER ", user);
  const std::string passwordCommand = text::Concat("PASS ", password);
  const std::string accountCommand = text::Concat("ACCT ", account);
  // All three commands are checked before the first is sent, so a bad account name can't stop a
  // login halfway.
  if (!Admit(userCommand) || !Admit(passwordCommand) || !Admit(accountCommand)) return false;

  const auto answer = [this](std::string_view command) {
    // Further 220 replies belong to a greeting in several parts, and would otherwise be taken for
    // the answer to this command.
    return Ask(command, FTPEvent::Login) && SkipReplies("220", FTPEvent::Login);
  };
  const auto takeStep = [&] {
    if (responseCode_ == "220" || responseCode_ == "234") return answer(userCommand);
    if (responseCode_ == "331" || responseCode_ == "336") return answer(passwordCommand);
    if (responseCode_ == "332") return answer(accountCommand);
    if (responseCode_ != "120") return false;
    Sleep(notReadyPause);
    return GetResponse(FTPEvent::Login);
  };
  // The bound matters for a server that keeps answering 120 or asks for the same thing again and
  // again.
  for (int round = 0; responseCode_ != "230" && responseCode_ != "232"; ++round) {
    if (round == maxLoginRounds || !takeStep()) return false;
  }
  // The reply may be that of a connection which has ended since.
  return oControl || LoseReply(FTPEvent::ReceiveFailed, "No connection.");
}

bool qvFTPClient::SetProtection(std::string_view level) {
  // The protocol wants PBSZ before PROT. Only a missing reply to it stops us here; the code that
  // counts is the one for PROT.
  if (level == "P" && !Ask("PBSZ 0", FTPEvent::Protection)) return false;
  return Ask(text::Concat("PROT ", level), FTPEvent::Protection, "200");
}

bool qvFTPClient::SetType(std::string_view type) {
  return Ask(text::Concat("TYPE ", type), FTPEvent::Type, "200");
}

std::optional<std::string> qvFTPClient::GetCurrentDirectory() {
  if (!Ask("PWD", FTPEvent::GetDirectory, "257")) return std::nullopt;
  return detail::QuotedPath(response_);
}

bool qvFTPClient::SetCurrentDirectory(std::optional<std::string_view> directory) {
  // Without a directory this moves up to the parent.
  if (directory) return Ask(text::Concat("CWD ", *directory), FTPEvent::SetDirectory, "250");
  // RFC 959 gives both codes for success, in different places.
  return Ask("CDUP", FTPEvent::SetDirectory) && (responseCode_ == "250" || responseCode_ == "200");
}

bool qvFTPClient::CreateDirectory(std::string_view name) {
  return Ask(text::Concat("MKD ", name), FTPEvent::CreateDirectory, "257");
}

bool qvFTPClient::DeleteDirectory(std::string_view name) {
  return Ask(text::Concat("RMD ", name), FTPEvent::DeleteDirectory, "250");
}

bool qvFTPClient::DeleteFile(std::string_view name) {
  return Ask(text::Concat("DELE ", name), FTPEvent::Delete, "250");
}

bool qvFTPClient::RenameFile(std::string_view oldName, std::string_view newName) {
  if (text::IsBlank(oldName) || text::IsBlank(newName) || oldName == newName) return false;
  const std::string second = text::Concat("RNTO ", newName);
  // RNTO is checked before RNFR goes out, so that the server is not left waiting for the second
  // half of a rename that we would refuse to send.
  return Admit(second) && Ask(text::Concat("RNFR ", oldName), FTPEvent::Rename, "350") &&
         Ask(second, FTPEvent::Rename, "250");
}

}  // namespace quorvel
