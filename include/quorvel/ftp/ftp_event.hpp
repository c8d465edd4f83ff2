#pragma once

#include "quorvel/host/events.hpp"

namespace quorvel {

/// What an FTP client reports to its callback.
struct FTPEvent {
  enum : int {
    // Failures, with a text or NIL. If a socket has an error code of its own, that is reported instead.
    ConnectFailed = 12001,   ///< A control or passive data connection, or a TLS handshake.
    ReceiveFailed = 12002,   ///< No reply could be read.
    SendFailed = 12003,      ///< A command was not sent.
    AcceptFailed = 12004,    ///< An active data connection.
    UploadFailed = 12005,    ///< Or aborted.
    DownloadFailed = 12006,  ///< Or aborted. Also reported for an empty file or listing, which succeeds.

    // Replies, with their text, unless said otherwise.
    Connect = 12050,     ///< The greeting; also announces a passive data connection.
    Auth = 12051,        ///< Also announces the handshake of a data connection.
    Protection = 12052,  ///< To PBSZ and PROT.
    Command = 12053,     ///< With the command that is about to be sent; a password is masked.
    Closing = 12054,     ///< With NIL.
    Login = 12055,
    SetDirectory = 12056,
    GetDirectory = 12057,
    CreateDirectory = 12058,
    DeleteDirectory = 12059,
    List = 12060,
    Retrieve = 12061,
    Store = 12062,
    Type = 12063,
    Port = 12064,
    Passive = 12065,
    Delete = 12066,
    Rename = 12067,

    // Progress, with a sentence for the user.
    Accept = 12068,  ///< Before and after an active data connection is accepted.
    Receiving = 12069,
    Received = 12070,
    Sending = 12071,
    Sent = 12072,
  };
};

/// The application event as which an object of the user interface gets every `FTPEvent`.
inline constexpr int ftpAppEvent = userEventBase + 12001;

}  // namespace quorvel
